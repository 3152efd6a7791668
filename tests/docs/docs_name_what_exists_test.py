#!/usr/bin/env python3
"""The documents name only what exists. README.md, CONTRIBUTING.md (when
there) and docs/*.md are read, their backticked names and their sh and bat
blocks, and each of these is checked:

- a path in the tree (it may end in a wildcard or name a folder);
- a make target (`make <target>`), against the Makefile;
- a QUILLET_ environment variable, against the tree's code and scripts;
- a command a block runs: a file of the tree, a program on this machine's
  PATH (scripts/setup installs what the documents use), a shell builtin, or
  one of the few programs of another machine listed below;
- a registry key (HKCU\\..., HKLM\\...) and a value named with its type
  (`Name` (REG_...)): Quillet's own must be in the code or the installer's
  template; Windows' own are listed below.

    docs_name_what_exists_test.py SOURCE_DIR

Prints one line per name that does not exist and exits 1; exits 0 when all
do. Paths in a build tree (build/, build-coverage/, ...: the folders
CMakePresets.json's presets build in) are what a build makes, and are not
checked: this test runs inside those trees, before later steps of the same
run (the coverage report) make their files.
"""

import glob
import json
import os
import re
import shlex
import shutil
import sys

# Programs the documents run on another machine than this one.
OTHER_MACHINES = {
    'reg': 'Windows',
    'msiexec': 'Windows',
    'curl': 'the release machine, where a feed is fetched',
}
BUILTINS = {'cd', 'read', 'umask', 'export', 'set', 'exit', 'source', '.', 'eval', 'for', 'do',
            'done', 'if', 'then', 'fi', 'while'}
# Keys of Windows itself that the documents tell an administrator to set.
WINDOWS_KEYS = {'software\\microsoft\\windows\\windows error reporting\\localdumps\\quillet.exe'}
WINDOWS_VALUES = {'DumpFolder', 'DumpType'}
REGISTRY_ROOTS = ('HKCU\\', 'HKLM\\', 'HKEY_CURRENT_USER\\', 'HKEY_LOCAL_MACHINE\\')


def build_trees(source):
    """The top-level folders the configure presets build in."""
    with open(os.path.join(source, 'CMakePresets.json'), encoding='utf-8') as file:
        presets = json.load(file).get('configurePresets', [])
    folders = {preset.get('binaryDir', '') for preset in presets}
    return {folder.split('/')[1] for folder in folders if folder.startswith('${sourceDir}/')}


def top_level(source):
    return {name for name in os.listdir(source) if not name.startswith('.git')} - build_trees(source)


def documents(source):
    names = ['README.md', 'CONTRIBUTING.md'] + sorted(glob.glob('docs/*.md', root_dir=source))
    return [name for name in names if os.path.exists(os.path.join(source, name))]


def make_targets(source):
    with open(os.path.join(source, 'Makefile'), encoding='utf-8') as makefile:
        text = makefile.read()
    return set(re.findall(r'^([A-Za-z][\w-]*):', text, re.M))


def source_text(source):
    """Every tracked text outside the documents, for variables and keys."""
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


def spans_and_blocks(text):
    """(line number, backticked span) and (line number, language, command line)."""
    spans, commands = [], []
    language, pending, start = None, '', 0
    for number, line in enumerate(text.splitlines(), 1):
        fence = re.match(r'\s*```(\w*)\s*$', line)
        if fence:
            language = None if language is not None else fence.group(1)
            continue
        if language is None:
            spans += [(number, span) for span in re.findall(r'`([^`\n]+)`', line)]
        elif language in ('sh', 'bat'):
            if not pending:
                start = number
            pending += line.strip()
            if pending.endswith('\\') and language == 'sh':
                pending = pending[:-1] + ' '
                continue
            commands.append((start, language, pending))
            pending = ''
    return spans, commands


def commands_of(line):
    """The programs a shell line runs: the first word of each of its commands."""
    try:
        words = list(shlex.shlex(line, posix=True, punctuation_chars=True))
    except ValueError:
        words = line.split()
    starts, redirected = True, False
    for word in words:
        if word and set(word) <= set('<>'):
            redirected = True  # a file's name follows, not a command
        elif redirected:
            redirected = False
        elif word and set(word) <= set('();<>|&'):
            starts = True
        elif starts and not re.match(r'^[A-Za-z_][A-Za-z0-9_]*=', word):
            starts = word in ('!', '{', '}', '[')
            if not starts and not re.match(r'^[-$0-9"\'\]]', word):
                yield word


def path_missing(source, tops, name):
    path = name.split(' ')[0].rstrip('.,;:')
    first = path.split('/')[0]
    if '/' not in path or first not in tops or '<' in path or '$' in path:
        return None
    return None if glob.glob(os.path.join(source, path)) else path


def registry_keys(name):
    """The keys a text names, below their root, in lower case."""
    roots = '|'.join(re.escape(root) for root in REGISTRY_ROOTS)
    return [key.rstrip('\\').lower() for key in re.findall(rf'(?:{roots})([^\s"`\']+)', name)]


def main():
    source = os.path.abspath(sys.argv[1])
    tops = top_level(source)
    targets = make_targets(source)
    code = source_text(source)
    # C++ writes a backslash twice; the installer's template and scripts once.
    code_keys = code.replace('\\\\', '\\').lower()
    missing = []
    for document in documents(source):
        with open(os.path.join(source, document), encoding='utf-8') as file:
            text = file.read()
        spans, commands = spans_and_blocks(text)
        names = spans + [(number, line) for number, _, line in commands]
        for number, name in names:
            where = f'{document}:{number}: '
            for target in re.findall(r'\bmake ([a-z][\w-]*)', name):
                if target not in targets:
                    missing.append(where + f'make target "{target}"')
            for variable in re.findall(r'\bQUILLET_[A-Z0-9_]+', name):
                if variable not in code:
                    missing.append(where + f'environment variable "{variable}"')
            for word in re.findall(r'(?:^|\s)((?:scripts|packaging|fuzz|bench|tests)/[\w./*-]+)', name):
                path = path_missing(source, tops, word)
                if path:
                    missing.append(where + f'path "{path}"')
            for key in registry_keys(name):
                if key not in WINDOWS_KEYS and key not in code_keys:
                    missing.append(where + f'registry key "{key}"')
        for number, name in spans:
            path = path_missing(source, tops, name)
            if path and not any(path in line for line in missing):
                missing.append(f'{document}:{number}: path "{path}"')
        for number, line in enumerate(text.splitlines(), 1):
            for value in re.findall(r'`([\w ]+)` \(REG_', line):
                if value not in WINDOWS_VALUES and not re.search(rf'\b{re.escape(value)}\b', code):
                    missing.append(f'{document}:{number}: registry value "{value}"')
        for number, language, line in commands:
            for program in commands_of(line):
                known = (program in BUILTINS or program in OTHER_MACHINES or
                         program.startswith('build/') or program.startswith('./') or
                         ('/' in program and os.path.exists(os.path.join(source, program))) or
                         ('/' not in program and language == 'sh' and shutil.which(program)))
                if not known:
                    missing.append(f'{document}:{number}: command "{program}"')
    for line in dict.fromkeys(missing):
        print(line)
    print(f'{len(missing)} names the documents give do not exist' if missing else
          'every name the documents give exists')
    return 1 if missing else 0


if __name__ == '__main__':
    sys.exit(main())
