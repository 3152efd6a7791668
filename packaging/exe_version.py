#!/usr/bin/env python3
"""Prints the version of a Windows executable as four numbers, a.b.c.d: the
product version of the fixed part of its version resource, which the build
writes from the one version the project has. Packages take their version from
here, so a package can never name another version than the program it holds.

--set a.b.c.d rewrites the file and product version of the fixed part in place
(the package tests make an older release from a copy of the staged program)."""
import struct
import sys

# The resource's key, UTF-16 with its terminator; the fixed part follows on
# the next 32-bit boundary (offsets are relative to the resource, which
# starts on one, and the key starts 6 bytes into it).
KEY = 'VS_VERSION_INFO\0'.encode('utf-16-le')
SIGNATURE = 0xFEEF04BD


def fixed_info_offset(data):
    at = data.find(KEY)
    if at < 0 or data.find(KEY, at + 1) >= 0:
        raise ValueError('no single version resource')
    start = at - 6
    offset = start + ((6 + len(KEY) + 3) & ~3)
    if struct.unpack_from('<I', data, offset)[0] != SIGNATURE:
        raise ValueError('version resource without its fixed part')
    return offset


def main():
    args = sys.argv[1:]
    if len(args) not in (1, 3) or (len(args) == 3 and args[1] != '--set'):
        sys.exit('usage: exe_version.py FILE.exe [--set a.b.c.d]')
    with open(args[0], 'rb') as f:
        data = bytearray(f.read())
    try:
        offset = fixed_info_offset(data)
    except ValueError as error:
        sys.exit(f'{args[0]}: {error}')
    if len(args) == 1:
        # dwFileVersionMS/LS, then dwProductVersionMS/LS: each a pair of 16-bit numbers.
        ms, ls = struct.unpack_from('<II', data, offset + 16)
        print(f'{ms >> 16}.{ms & 0xFFFF}.{ls >> 16}.{ls & 0xFFFF}')
        return
    numbers = [int(n) for n in args[2].split('.')]
    if len(numbers) != 4 or any(not 0 <= n <= 0xFFFF for n in numbers):
        sys.exit(f'not a version of four 16-bit numbers: {args[2]}')
    ms, ls = numbers[0] << 16 | numbers[1], numbers[2] << 16 | numbers[3]
    struct.pack_into('<IIII', data, offset + 8, ms, ls, ms, ls)
    with open(args[0], 'wb') as f:
        f.write(data)


if __name__ == '__main__':
    main()
