#!/usr/bin/env python3
"""The documents' test itself, on small trees of its own: a file that a build
tree gets only later in the same run (`make coverage` runs the native tests,
this one among them, before it writes its report) is no missing name, while
a missing file elsewhere, or in a folder that only looks like a build tree,
still is.

    docs_name_what_exists_fixture_test.py SOURCE_DIR
"""

import json
import os
import subprocess
import sys
import tempfile

PRESETS = {'version': 3, 'configurePresets': [
    {'name': 'windows', 'binaryDir': '${sourceDir}/build'},
    {'name': 'native', 'hidden': True},
    {'name': 'coverage', 'inherits': 'native', 'binaryDir': '${sourceDir}/build-coverage'}]}

# What the tree holds (folders), what README.md names, and the line the test
# prints for it (None: every name exists).
CASES = [
    ('the coverage report, made after the tests', ['build-coverage/profiles'],
     '`build-coverage/html/index.html`', None),
    ('the staged program of a tree not built yet', ['build'], '`build/app/Quillet.exe`', None),
    ('a script that is not there', ['scripts'], 'Run `scripts/coverage`.',
     'README.md:1: path "scripts/coverage"'),
    ('a folder that only looks like a build tree', ['build-notes'], '`build-notes/plan.md`',
     'README.md:1: path "build-notes/plan.md"'),
]


def main():
    test = os.path.join(os.path.abspath(sys.argv[1]), 'tests', 'docs',
                        'docs_name_what_exists_test.py')
    failures = 0
    for name, folders, text, expected in CASES:
        with tempfile.TemporaryDirectory() as tree:
            for folder in folders:
                os.makedirs(os.path.join(tree, folder))
            with open(os.path.join(tree, 'CMakePresets.json'), 'w') as f:
                json.dump(PRESETS, f)
            open(os.path.join(tree, 'Makefile'), 'w').close()
            with open(os.path.join(tree, 'README.md'), 'w') as f:
                f.write(text + '\n')
            done = subprocess.run([sys.executable, test, tree], capture_output=True, text=True)
        lines = done.stdout.splitlines()[:-1]  # the last line is the count
        passed = (done.returncode, lines) == ((0, []) if expected is None else (1, [expected]))
        failures += not passed
        print(f'{"PASS" if passed else "FAIL"} {name}' +
              ('' if passed else f': exit {done.returncode}, {done.stdout}{done.stderr}'))
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())
