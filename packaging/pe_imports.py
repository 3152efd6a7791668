#!/usr/bin/env python3
"""Checks that every program file of a staged folder can find the libraries
it imports on a plain Windows 10: each one is staged beside the executable
(the application folder, where Windows looks first) or is a library every
64-bit Windows has.

    pe_imports.py FOLDER   exits 0 when every import is found, else prints
                           one line per missing one and exits 1
    pe_imports.py --list FILE   prints the libraries FILE imports, one a line

A library found nowhere makes the program fail to start, or worse, Windows
goes on to search the working folder and PATH, and loads whatever file of
that name is planted there. The Visual C++ runtime (msvcp140.dll,
vcruntime140.dll...) and MinGW's (libstdc++-6.dll...) are not part of
Windows: a program file built against one needs it staged. Both the import
table and the delay-load table count: a delay-loaded library missing fails
later, at its first call."""
import os
import struct
import sys

from pe_files import E_LFANEW, is_pe

IMPORT_DIRECTORY, DELAY_IMPORT_DIRECTORY = 1, 13
IMPORT_DESCRIPTOR_SIZE, DELAY_DESCRIPTOR_SIZE = 20, 32
DELAY_RVA_BASED = 0x1  # dlattrRva: the delay descriptor holds RVAs, not addresses

# Libraries in System32 of every 64-bit Windows 10 and later, lowercase.
# Only what a desktop program of this kind can use; add to it when a program
# file needs another, after checking that Windows 10 has it.
WINDOWS_LIBRARIES = {
    'advapi32.dll', 'bcrypt.dll', 'cfgmgr32.dll', 'comctl32.dll', 'comdlg32.dll', 'crypt32.dll',
    'd2d1.dll', 'd3d11.dll', 'd3d12.dll', 'd3d9.dll', 'd3dcompiler_47.dll', 'dbghelp.dll',
    'dcomp.dll', 'dnsapi.dll', 'dwmapi.dll', 'dwrite.dll', 'dxgi.dll', 'gdi32.dll', 'gdiplus.dll',
    'imm32.dll', 'iphlpapi.dll', 'kernel32.dll', 'kernelbase.dll', 'msi.dll', 'msimg32.dll',
    'msvcrt.dll', 'ncrypt.dll', 'ntdll.dll', 'ole32.dll', 'oleacc.dll', 'oleaut32.dll',
    'opengl32.dll', 'powrprof.dll', 'propsys.dll', 'psapi.dll', 'rpcrt4.dll', 'rstrtmgr.dll',
    'secur32.dll', 'setupapi.dll', 'shcore.dll', 'shell32.dll', 'shlwapi.dll', 'ucrtbase.dll',
    'user32.dll', 'userenv.dll', 'uxtheme.dll', 'version.dll', 'winhttp.dll', 'wininet.dll',
    'winmm.dll', 'wintrust.dll', 'ws2_32.dll', 'wtsapi32.dll',
}
# API sets: names Windows resolves itself, never files looked up on disk.
API_SET_PREFIXES = ('api-ms-win-', 'ext-ms-win-')


def imports(path):
    """The names of the libraries PATH imports, in table order, import table first."""
    with open(path, 'rb') as f:
        data = f.read()
    pe = int.from_bytes(data[E_LFANEW:E_LFANEW + 4], 'little')
    sections_count, optional_size = struct.unpack_from('<xxHxxxxxxxxxxxxH', data, pe + 4)
    optional = pe + 24
    magic = struct.unpack_from('<H', data, optional)[0]
    if magic == 0x20B:  # PE32+
        image_base = struct.unpack_from('<Q', data, optional + 24)[0]
        directories, directories_count = optional + 112, struct.unpack_from('<I', data, optional + 108)[0]
    elif magic == 0x10B:  # PE32
        image_base = struct.unpack_from('<I', data, optional + 28)[0]
        directories, directories_count = optional + 96, struct.unpack_from('<I', data, optional + 92)[0]
    else:
        raise ValueError(f'unknown optional header 0x{magic:x}')
    sections = [struct.unpack_from('<8xIIII', data, optional + optional_size + 40 * i)
                for i in range(sections_count)]

    def offset(rva):
        for virtual_size, address, raw_size, raw_at in sections:
            if address <= rva < address + max(virtual_size, raw_size):
                return rva - address + raw_at
        raise ValueError(f'address 0x{rva:x} in no section')

    def name_at(rva):
        at = offset(rva)
        return data[at:data.index(b'\0', at)].decode('ascii')

    def directory(index):
        """The table's file offset and end, or None when the file has none."""
        if index >= directories_count:
            return None
        rva, size = struct.unpack_from('<II', data, directories + 8 * index)
        return (offset(rva), offset(rva) + size) if rva else None

    # Each table ends at an all-zero entry, or at the end its directory entry gives.
    names = []
    table = directory(IMPORT_DIRECTORY)
    for at in range(*table, IMPORT_DESCRIPTOR_SIZE) if table else ():
        if data[at:at + IMPORT_DESCRIPTOR_SIZE] == bytes(IMPORT_DESCRIPTOR_SIZE):
            break
        names.append(name_at(struct.unpack_from('<12xI', data, at)[0]))
    table = directory(DELAY_IMPORT_DIRECTORY)
    for at in range(*table, DELAY_DESCRIPTOR_SIZE) if table else ():
        if data[at:at + DELAY_DESCRIPTOR_SIZE] == bytes(DELAY_DESCRIPTOR_SIZE):
            break
        attributes, name = struct.unpack_from('<II', data, at)
        names.append(name_at(name if attributes & DELAY_RVA_BASED else name - image_base))
    return names


def is_windows_library(name):
    name = name.lower()
    return name in WINDOWS_LIBRARIES or name.startswith(API_SET_PREFIXES)


def main():
    args = sys.argv[1:]
    if len(args) == 2 and args[0] == '--list':
        for name in imports(args[1]):
            print(name)
        return
    if len(args) != 1:
        sys.exit('usage: pe_imports.py FOLDER | --list FILE')
    top = args[0]
    staged = {name.lower() for name in os.listdir(top) if os.path.isfile(os.path.join(top, name))}
    missing = []
    for folder, _, files in os.walk(top):
        for name in sorted(files):
            path = os.path.join(folder, name)
            if os.path.islink(path) or not is_pe(path):
                continue
            rel = os.path.relpath(path, top)
            try:
                needed = imports(path)
            except (ValueError, IndexError, struct.error) as error:
                missing.append(f'{rel}: cannot read its imports ({error})')
                continue
            missing += [f'{rel} imports {lib}, neither staged beside the executable nor a Windows library'
                        for lib in needed if lib.lower() not in staged and not is_windows_library(lib)]
    for line in sorted(missing):
        print(line)
    sys.exit(1 if missing else 0)


if __name__ == '__main__':
    main()
