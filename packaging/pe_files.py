#!/usr/bin/env python3
"""Lists every Windows program file (PE image) under a folder, whatever its
name or place: a file that starts with "MZ" and has the "PE\\0\\0" signature
at the offset its DOS header names (e_lfanew).

    pe_files.py FOLDER   prints the relative paths, sorted, one a line

Signing goes by this, not by extension: application control judges every
image a process loads, and an engine's AOT library (data/app.so) is one."""
import os
import sys

E_LFANEW = 0x3C  # where the DOS header keeps the PE signature's offset


def is_pe(path):
    with open(path, 'rb') as f:
        header = f.read(E_LFANEW + 4)
        if len(header) < E_LFANEW + 4 or header[:2] != b'MZ':
            return False
        f.seek(int.from_bytes(header[E_LFANEW:], 'little'))
        return f.read(4) == b'PE\0\0'


def main():
    if len(sys.argv) != 2:
        sys.exit('usage: pe_files.py FOLDER')
    top = sys.argv[1]
    found = []
    for folder, _, files in os.walk(top):
        for name in files:
            path = os.path.join(folder, name)
            # Links are not followed: only the folder's own files are signed.
            if not os.path.islink(path) and is_pe(path):
                found.append(os.path.relpath(path, top))
    for rel in sorted(found):
        if '\n' in rel:
            sys.exit(f'pe_files.py: a file name holds a line break: {rel!r}')
        print(rel)


if __name__ == '__main__':
    main()
