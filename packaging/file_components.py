#!/usr/bin/env python3
"""Writes the installer's file list: a wixl fragment with the component group
"AppFiles" under INSTALLDIR, holding every file of a staged program folder, so
the installer follows whatever the build stages.

One component per folder: a per-user component keeps an HKCU value as its key
path, and a RemoveFolder entry so that uninstalling leaves no empty folder.
Ids and component GUIDs derive from the relative path, so every build of the
same folder gives the same tables."""
import hashlib
import os
import sys
import uuid
from xml.sax.saxutils import quoteattr



def product_settings():
    """The NAME=value lines of product.conf beside this file."""
    settings = {}
    with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), 'product.conf')) as f:
        for line in f:
            line = line.strip()
            if line and not line.startswith('#'):
                name, _, value = line.partition('=')
                settings[name] = value
    return settings


PRODUCT = product_settings()
# Derived from the upgrade code, so a product's component codes never change
# (that would orphan the components of installed copies) and another
# product's never meet them.
GUID_NAMESPACE = uuid.UUID(PRODUCT['UPGRADE_CODE'])
KEY = rf"Software\{PRODUCT['VENDOR']}\{PRODUCT['PRODUCT_NAME']}\Components"


def ident(prefix, rel):
    return prefix + hashlib.sha1(rel.encode('utf-8')).hexdigest()[:32].upper()


def emit_folder(out, components, stage, rel, depth):
    """Appends the component of folder `rel` (relative to `stage`, '' for
    itself), then its subfolders; collects the component ids."""
    pad = '  ' * depth
    path = os.path.join(stage, rel)
    entries = sorted(os.listdir(path))
    files = [e for e in entries if os.path.isfile(os.path.join(path, e))]
    folders = [e for e in entries if os.path.isdir(os.path.join(path, e))]
    component = ident('c', rel)
    components.append(component)
    guid = str(uuid.uuid5(GUID_NAMESPACE, 'dir:' + rel)).upper()
    out.append(f'{pad}<Component Id="{component}" Guid="{guid}" Win64="yes">')
    out.append(f'{pad}  <RegistryValue Root="HKCU" Key={quoteattr(KEY)} '
               f'Name={quoteattr(rel.replace(os.sep, chr(92)) or ".")} Type="integer" '
               'Value="1" KeyPath="yes"/>')
    # A folder is made only when something asks for it: an empty one (the
    # engine needs data\flutter_assets even so) would be left out.
    out.append(f'{pad}  <CreateFolder/>')
    out.append(f'{pad}  <RemoveFolder Id="{ident("r", rel)}" On="uninstall"/>')
    for name in files:
        file_rel = os.path.join(rel, name)
        source = '$(var.StageDir)/' + file_rel.replace(os.sep, '/')
        out.append(f'{pad}  <File Id="{ident("f", file_rel)}" Name={quoteattr(name)} '
                   f'Source={quoteattr(source)}/>')
    out.append(f'{pad}</Component>')
    for name in folders:
        folder_rel = os.path.join(rel, name)
        out.append(f'{pad}<Directory Id="{ident("d", folder_rel)}" Name={quoteattr(name)}>')
        emit_folder(out, components, stage, folder_rel, depth + 1)
        out.append(f'{pad}</Directory>')


def main():
    if len(sys.argv) != 2:
        sys.exit('usage: file_components.py STAGED_FOLDER > files.wxs')
    out = ['<?xml version="1.0" encoding="utf-8"?>',
           '<!-- Written by packaging/file_components.py. -->',
           '<Wix xmlns="http://schemas.microsoft.com/wix/2006/wi">',
           '  <Fragment>',
           '    <DirectoryRef Id="INSTALLDIR">']
    components = []
    emit_folder(out, components, sys.argv[1], '', 3)
    out += ['    </DirectoryRef>', '    <ComponentGroup Id="AppFiles">']
    out += [f'      <ComponentRef Id="{c}"/>' for c in components]
    out += ['    </ComponentGroup>', '  </Fragment>', '</Wix>']
    sys.stdout.write('\n'.join(out) + '\n')


if __name__ == '__main__':
    main()
