#!/usr/bin/env python3
"""The documents name only what exists: every path in the tree, make target
and QUILLET_ environment variable that README.md, CONTRIBUTING.md (when
there) and docs/*.md name in backticks is checked against the tree.

    docs_name_what_exists_test.py SOURCE_DIR

Prints one line per name that does not exist and exits 1; exits 0 when all
do. A path may end in a wildcard (tests/update/*_test.cpp) or name a folder.
"""

import glob
import os
import re
import sys

# What a path in the tree starts with: the top-level folders and files.
def top_level(source):
    return {name for name in os.listdir(source) if not name.startswith('.git')} - {'build'}


def documents(source):
    names = ['README.md', 'CONTRIBUTING.md'] + sorted(glob.glob('docs/*.md', root_dir=source))
    return [name for name in names if os.path.exists(os.path.join(source, name))]


def make_targets(source):
    with open(os.path.join(source, 'Makefile'), encoding='utf-8') as makefile:
        text = makefile.read()
    return set(re.findall(r'^([A-Za-z][\w-]*):', text, re.M))


def source_text(source):
    """Every tracked text outside the documents, for environment variables."""
    texts = []
    for folder, folders, files in os.walk(source):
        folders[:] = [f for f in folders if not f.startswith(('.git', 'build'))]
        for name in files:
            if name.endswith('.md'):
                continue
            try:
                with open(os.path.join(folder, name), encoding='utf-8') as file:
                    texts.append(file.read())
            except (UnicodeDecodeError, OSError):
                pass
    return '\n'.join(texts)


def main():
    source = os.path.abspath(sys.argv[1])
    tops = top_level(source)
    targets = make_targets(source)
    code = source_text(source)
    missing = []
    for document in documents(source):
        with open(os.path.join(source, document), encoding='utf-8') as file:
            text = file.read()
        for number, line in enumerate(text.splitlines(), 1):
            for name in re.findall(r'`([^`\n]+)`', line):
                where = f'{document}:{number}: '
                for target in re.findall(r'\bmake ([a-z][\w-]*)', name):
                    if target not in targets:
                        missing.append(where + f'make target "{target}"')
                for variable in re.findall(r'\bQUILLET_[A-Z0-9_]+', name):
                    if variable not in code:
                        missing.append(where + f'environment variable "{variable}"')
                path = name.split(' ')[0].rstrip('.,;:')
                first = path.split('/')[0]
                if '/' not in path or first not in tops or '<' in path or '$' in path:
                    continue
                if not glob.glob(os.path.join(source, path)):
                    missing.append(where + f'path "{path}"')
    for line in missing:
        print(line)
    print(f'{len(missing)} names the documents give do not exist' if missing else
          'every name the documents give exists')
    return 1 if missing else 0


if __name__ == '__main__':
    sys.exit(main())
