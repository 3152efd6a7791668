#!/usr/bin/env python3
"""Checks a built installer against the validation rules of a per-user
package, reading its tables with msitools' `msiinfo export`:

    msi_rules.py INSTALLER.msi RULE   exits 0 when the package keeps RULE,
                                      else prints each offending row
    msi_rules.py --list               prints every RULE and what it checks

The rules are checked over whole tables, so they hold for any folder,
component or registry value a later change adds."""
import re
import subprocess
import sys

# Standard folders inside the user's profile: a folder the package makes
# below one of them must be removed again (ICE64).
PROFILE_FOLDERS = {
    'AdminToolsFolder', 'AppDataFolder', 'DesktopFolder', 'FavoritesFolder',
    'LocalAppDataFolder', 'MyPicturesFolder', 'NetHoodFolder', 'PersonalFolder',
    'PrintHoodFolder', 'ProgramMenuFolder', 'RecentFolder', 'SendToFolder',
    'StartMenuFolder', 'StartupFolder', 'TemplateFolder',
}
HKCU, HKLM, HKU = 1, 2, 3
REGISTRY_KEY_PATH = 0x4  # Component.Attributes: KeyPath names a Registry row
REMOVE_ON_UNINSTALL = 0x2  # RemoveFile.InstallMode bit
ELEVATION_NOT_REQUIRED = 0x8  # summary information, Word Count
ONLY_DETECT = 0x2  # Upgrade.Attributes: the row finds a product, never removes it


def table(msi, name):
    """The rows of table NAME as dicts (no rows when the table is absent)."""
    done = subprocess.run(['msiinfo', 'export', msi, name], capture_output=True)
    if done.returncode != 0:
        return []
    lines = done.stdout.decode('utf-8').replace('\r\n', '\n').split('\n')
    columns = lines[0].split('\t')
    # Lines 2 and 3 hold the column types and the table's keys.
    return [dict(zip(columns, line.split('\t'))) for line in lines[3:] if line]


def profile_folders_removed(msi):
    directories = {row['Directory']: row['Directory_Parent'] for row in table(msi, 'Directory')}
    removed = {row['DirProperty'] for row in table(msi, 'RemoveFile')
               if not row['FileName'] and int(row['InstallMode']) & REMOVE_ON_UNINSTALL}

    def in_profile(directory):
        seen = set()
        while directory and directory not in seen:
            seen.add(directory)
            if directory in PROFILE_FOLDERS:
                return True
            directory = directories.get(directory)
        return False

    return [f'folder {d} (under {directories[d]}) has no RemoveFile entry removing it on uninstall'
            for d in sorted(directories)
            if d not in PROFILE_FOLDERS and in_profile(d) and d not in removed]


def hkcu_key_paths(msi):
    roots = {row['Registry']: int(row['Root']) for row in table(msi, 'Registry')}
    faults = []
    for row in table(msi, 'Component'):
        if not int(row['Attributes']) & REGISTRY_KEY_PATH:
            faults.append(f"component {row['Component']}: key path {row['KeyPath'] or '(its folder)'} "
                          'is not a registry value')
        elif roots.get(row['KeyPath']) != HKCU:
            faults.append(f"component {row['Component']}: key path {row['KeyPath']} is not under HKCU")
    return faults


def no_allusers(msi):
    return [f"property ALLUSERS={row['Value']}" for row in table(msi, 'Property')
            if row['Property'] == 'ALLUSERS']


def user_registry_only(msi):
    names = {HKLM: 'HKLM', HKU: 'HKU'}
    return [f"registry value {row['Registry']}: {names[int(row['Root'])]}\\{row['Key']} "
            f"(component {row['Component_']})"
            for row in table(msi, 'Registry') if int(row['Root']) in names]


def no_elevation(msi):
    done = subprocess.run(['msiinfo', 'suminfo', msi], capture_output=True, text=True)
    for line in done.stdout.splitlines():
        # msiinfo calls the Word Count property "Source".
        if line.startswith('Source:'):
            if int(line.split()[1]) & ELEVATION_NOT_REQUIRED:
                return []
            return [f'summary information {line.strip()}: elevation required']
    return ['no summary information']


def upgrade_rolls_back(msi):
    """When the package removes older copies, RemoveExistingProducts comes
    right after InstallInitialize: the removal is then part of the install's
    transaction, and a failed install restores the old copy."""
    if not any(not int(row['Attributes'] or 0) & ONLY_DETECT for row in table(msi, 'Upgrade')):
        return []
    sequence = {row['Action']: int(row['Sequence']) for row in table(msi, 'InstallExecuteSequence')
                if row['Sequence']}
    if 'RemoveExistingProducts' not in sequence or 'InstallInitialize' not in sequence:
        return ['the Upgrade table removes older copies, but the execute sequence lacks '
                'RemoveExistingProducts or InstallInitialize']
    start, remove = sequence['InstallInitialize'], sequence['RemoveExistingProducts']
    between = sorted((n, a) for a, n in sequence.items() if start < n < remove)
    if remove < start:
        return [f'RemoveExistingProducts ({remove}) comes before InstallInitialize ({start}): '
                'the old copy is removed in a transaction of its own']
    return [f'{action} ({n}) comes between InstallInitialize ({start}) and RemoveExistingProducts ({remove})'
            for n, action in between]


def command_key_paths(msi):
    """A component writing a shell command (a protocol's or a file type's) keeps
    that command as its key path, so a repair notices when it was rewritten."""
    key_paths = {row['Component']: row['KeyPath'] for row in table(msi, 'Component')}
    return [f"registry value {row['Registry']} ({row['Key']}) is not the key path of its component "
            f"{row['Component_']} ({key_paths.get(row['Component_']) or 'none'})"
            for row in table(msi, 'Registry')
            if re.search(r'\\shell\\[^\\]+\\command$', row['Key'], re.IGNORECASE) and not row['Name']
            and key_paths.get(row['Component_']) != row['Registry']]


RULES = {
    'profile-folders-removed': (profile_folders_removed,
                                'every folder made in the user\'s profile is removed on uninstall (ICE64)'),
    'hkcu-key-paths': (hkcu_key_paths, 'every component has an HKCU registry value as its key path (ICE38, ICE43)'),
    'no-allusers': (no_allusers, 'no ALLUSERS property: the package installs for its user only'),
    'user-registry-only': (user_registry_only, 'no registry value under HKLM or HKU (ICE57)'),
    'no-elevation': (no_elevation, 'the summary information asks for no elevation'),
    'upgrade-rolls-back': (upgrade_rolls_back,
                           'RemoveExistingProducts right after InstallInitialize: a failed upgrade keeps the old copy'),
    'command-key-paths': (command_key_paths, 'every shell command value is its component\'s key path'),
}


def main():
    if sys.argv[1:] == ['--list']:
        for rule, (_, what) in RULES.items():
            print(f'{rule}\t{what}')
        return
    if len(sys.argv) != 3 or sys.argv[2] not in RULES:
        sys.exit('usage: msi_rules.py INSTALLER.msi RULE | msi_rules.py --list')
    faults = RULES[sys.argv[2]][0](sys.argv[1])
    for fault in faults:
        print(fault)
    sys.exit(1 if faults else 0)


if __name__ == '__main__':
    main()
