#!/usr/bin/env python3
"""Writes the portable archive: a folder zipped so that it unpacks into one
top folder (not a spray of files into the user's Downloads).

Entries are sorted and carry a fixed timestamp (SOURCE_DATE_EPOCH, else
1980-01-01) and fixed modes, so the same folder gives the same bytes."""
import os
import sys
import time
import zipfile

ZIP_EPOCH = 315532800  # 1980-01-01, the earliest time a zip entry can hold


def main():
    if len(sys.argv) != 4:
        sys.exit('usage: portable_zip.py FOLDER TOP_FOLDER_NAME OUT.zip')
    src, top, out = sys.argv[1:]
    epoch = int(os.environ.get('SOURCE_DATE_EPOCH', str(ZIP_EPOCH)))
    stamp = time.gmtime(max(epoch, ZIP_EPOCH))[:6]
    part = out + '.part'
    with zipfile.ZipFile(part, 'w', zipfile.ZIP_DEFLATED, compresslevel=9) as z:
        for root, dirs, files in os.walk(src):
            dirs.sort()
            rel = os.path.relpath(root, src)
            folder = top if rel == '.' else f'{top}/{rel.replace(os.sep, "/")}'
            info = zipfile.ZipInfo(folder + '/', stamp)
            info.external_attr = (0o40755 << 16) | 0x10  # Unix mode; MS-DOS directory bit
            z.writestr(info, b'')
            for name in sorted(files):
                info = zipfile.ZipInfo(f'{folder}/{name}', stamp)
                info.external_attr = 0o100644 << 16
                info.compress_type = zipfile.ZIP_DEFLATED
                with open(os.path.join(root, name), 'rb') as f:
                    z.writestr(info, f.read())
    # Only a complete archive takes the name.
    os.replace(part, out)


if __name__ == '__main__':
    main()
