#!/usr/bin/env python3
"""Build ids, in every binary and in every dump.

    build_ids_test.py BUILD_DIR BREAKPAD_TOOLS_DIR OBJDUMP

Reads the records with tools of their own (binutils' objdump for the PE
files, Breakpad's minidump_dump for a dump), not with Quillet's code:
- every staged binary has a CodeView (RSDS) record naming <binary>.pdb, and
  a time stamp taken from its id;
- the same code linked twice has one id, other code another;
- a dump that the real Quillet writes under Wine, at a crash the replay
  asks for, names each of our modules' ids as its binary on disk has them.
"""

import calendar
import glob
import os
import re
import subprocess
import sys
import tempfile
import time
import unittest

BUILD, TOOLS, OBJDUMP = sys.argv[1:4]
STAGE = os.path.join(BUILD, 'app')
# The request that starts the stand-in application's run, then its crash.
REPLAY = ['dev.flutter.pigeon.FirebaseCoreHostApi.initializeCore ', 'crash access-violation']


def staged_binaries():
    return sorted(glob.glob(os.path.join(STAGE, '*.exe')) + glob.glob(os.path.join(STAGE, '*.dll')) +
                  [os.path.join(STAGE, 'data', 'app.so')])


class PeRecord:
    """What objdump says of a PE file: its CodeView record and time stamp."""

    def __init__(self, path):
        text = subprocess.run([OBJDUMP, '-p', path], check=True, capture_output=True, text=True,
                              env=dict(os.environ, TZ='UTC')).stdout
        found = re.search(r'\(format RSDS signature ([0-9a-f]{32}) age (\d+) pdb (.*)\)', text)
        # The GUID as symbol servers write it (its first three fields as
        # numbers), without the dashes.
        self.signature = found and found.group(1)
        self.age = found and int(found.group(2))
        self.pdb = found and found.group(3)
        stamp = re.search(r'^Time/Date\s+(.*)$', text, re.M).group(1).strip()
        self.time_stamp = calendar.timegm(time.strptime(stamp, '%a %b %d %H:%M:%S %Y'))

    def breakpad_id(self):
        """The id as Breakpad and symbol servers write it: the GUID, then
        the age."""
        return self.signature.upper() + format(self.age, 'X')


class StagedBinariesTest(unittest.TestCase):
    def test_each_carries_a_record_naming_its_pdb_and_a_stamp_from_its_id(self):
        binaries = staged_binaries()
        self.assertGreater(len(binaries), 3)
        for path in binaries:
            with self.subTest(os.path.relpath(path, STAGE)):
                record = PeRecord(path)
                self.assertIsNotNone(record.signature, 'no CodeView record')
                self.assertEqual(record.pdb,
                                 os.path.splitext(os.path.basename(path))[0] + '.pdb')
                self.assertEqual(record.time_stamp, int(record.signature[:8], 16))

    def test_the_same_code_has_one_id_and_other_code_another(self):
        probes = os.path.join(BUILD, 'tests', 'system', 'build_id_probes')
        ids = {name: PeRecord(os.path.join(probes, name, 'build_id_probe.exe')).signature
               for name in ('same', 'again', 'other')}
        self.assertIsNotNone(ids['same'])
        self.assertEqual(ids['same'], ids['again'])
        self.assertNotEqual(ids['same'], ids['other'])


def minidump_modules(dump):
    """(code file, debug identifier, debug file) of each module, as
    minidump_dump prints them."""
    text = subprocess.run([os.path.join(TOOLS, 'minidump_dump'), dump], capture_output=True,
                          text=True, errors='replace').stdout
    modules = []
    for block in text.split('MDRawModule')[1:]:
        field = lambda name: (re.search(r'^\s*\(' + name + r'\)\s*= "?([^"\n]*)"?$', block, re.M)
                              or [None, ''])[1]
        modules.append((field('code_file'), field('debug_identifier'), field('debug_file')))
    return modules


class DumpTest(unittest.TestCase):
    def test_a_dump_written_under_wine_names_each_of_our_modules_build(self):
        crashes = glob.glob(os.path.join(BUILD, 'wineprefix', 'drive_c', 'users', '*', 'AppData',
                                         'Local', 'Quillet', 'crashes'))
        before = set(glob.glob(os.path.join(crashes[0], '*.dmp'))) if crashes else set()
        with tempfile.TemporaryDirectory() as folder:
            replay = os.path.join(folder, 'replay.txt')
            with open(replay, 'w') as f:
                f.write('\n'.join(REPLAY) + '\n')
            windows = lambda path: 'Z:' + path.replace('/', '\\')
            run = subprocess.run(
                [os.path.join(BUILD, 'wine-run'), windows(os.path.join(STAGE, 'Quillet.exe'))],
                cwd=folder, capture_output=True, text=True, errors='replace', timeout=120,
                env=dict(os.environ, QUILLET_REPLAY=windows(replay),
                         QUILLET_REPLAY_OUT=windows(os.path.join(folder, 'replay-out.txt'))))
        self.assertNotEqual(run.returncode, 0, run.stderr)
        crashes = glob.glob(os.path.join(BUILD, 'wineprefix', 'drive_c', 'users', '*', 'AppData',
                                         'Local', 'Quillet', 'crashes', '*.dmp'))
        new = sorted(set(crashes) - before)
        self.assertEqual(len(new), 1, run.stderr)

        named = {}
        for code_file, identifier, debug_file in minidump_modules(new[0]):
            named[code_file.replace('\\', '/').rsplit('/', 1)[-1].lower()] = (identifier,
                                                                               debug_file)
        # All but the update helper, which runs in a process of its own.
        for path in staged_binaries():
            name = os.path.basename(path).lower()
            if name == 'quilletupdatehelper.exe':
                continue
            with self.subTest(name):
                self.assertIn(name, named, 'not in the dump')
                record = PeRecord(path)
                self.assertEqual(named[name], (record.breakpad_id(), record.pdb))


if __name__ == '__main__':
    unittest.main(argv=sys.argv[:1], verbosity=2)
