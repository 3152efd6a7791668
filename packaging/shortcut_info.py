#!/usr/bin/env python3
"""Prints the target and the working folder a Windows shortcut (.lnk) holds,
one `key=value` a line (the package tests check the Start-menu shortcut)."""
import struct
import sys

HAS_ID_LIST, HAS_LINK_INFO, IS_UNICODE = 0x01, 0x02, 0x80
# The optional strings, in file order, with the flag bit that announces each.
STRINGS = [(0x04, 'name'), (0x08, 'relative_path'), (0x10, 'working_dir'),
           (0x20, 'arguments'), (0x40, 'icon_location')]


def read_shortcut(path):
    with open(path, 'rb') as f:
        data = f.read()
    if len(data) < 76 or struct.unpack_from('<I', data, 0)[0] != 0x4C:
        raise ValueError('not a shell link')
    flags = struct.unpack_from('<I', data, 20)[0]
    pos = 76
    info = {}
    if flags & HAS_ID_LIST:
        pos += 2 + struct.unpack_from('<H', data, pos)[0]
    if flags & HAS_LINK_INFO:
        size, _header, link_flags, _volume, base = struct.unpack_from('<IIIII', data, pos)
        if link_flags & 1:  # VolumeIDAndLocalBasePath
            end = data.index(b'\0', pos + base)
            info['target'] = data[pos + base:end].decode('latin-1')
        pos += size
    for bit, key in STRINGS:
        if flags & bit:
            count = struct.unpack_from('<H', data, pos)[0]
            pos += 2
            width = 2 if flags & IS_UNICODE else 1
            raw = data[pos:pos + width * count]
            pos += width * count
            # Wine counts the terminating NUL in the length.
            info[key] = raw.decode('utf-16-le' if width == 2 else 'latin-1').rstrip('\0')
    return info


if __name__ == '__main__':
    if len(sys.argv) != 2:
        sys.exit('usage: shortcut_info.py FILE.lnk')
    for key, value in read_shortcut(sys.argv[1]).items():
        print(f'{key}={value}')
