#!/usr/bin/env python3
"""Checks the include and link graph of src/ against the layer table in docs/architecture.md.

Fails on an include or a declared link that goes up or sideways, on a module's private
_local.h included from another module, and on a folder whose sources no library builds. Every
file's library is read from its path. Reports declared links that no include uses.
Run: scripts/layercheck.py [repo root]
"""
import os
import re
import sys

ROOT = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), '..'))
SRC = os.path.join(ROOT, 'src')


def read(path):
    with open(path, encoding='utf-8') as f:
        return f.read()


def parse_layers():
    """The table between the layer-table markers: | library | layer | may also use |."""
    text = read(os.path.join(ROOT, 'docs', 'architecture.md'))
    m = re.search(r'<!-- layers -->(.*?)<!-- /layers -->', text, re.S)
    if not m:
        sys.exit('layercheck: docs/architecture.md has no layer table')
    layers, extra = {}, {}
    for line in m.group(1).splitlines():
        cells = [c.strip().strip('`') for c in line.strip().strip('|').split('|')]
        if len(cells) < 3 or not cells[1].isdigit():
            continue
        layers[cells[0]] = int(cells[1])
        extra[cells[0]] = {x.strip().strip('`') for x in cells[2].split(',') if x.strip() not in ('', '-')}
    return layers, extra


def parse_libraries():
    """Library -> (folders, declared deps) from the qv_add_library calls of src/CMakeLists.txt."""
    text = read(os.path.join(SRC, 'CMakeLists.txt'))
    text = re.sub(r'#[^\n]*', '', text)
    libs = {}
    for m in re.finditer(r'qv_add_library\(\s*(\w+)(.*?)\)', text, re.S):
        name = 'qv_' + m.group(1)
        words = m.group(2).split()
        dirs, deps, key = [], [], None
        for w in words:
            if w in ('DIRS', 'DEPS', 'TEST_DEPS', 'EXCLUDE', 'NO_UNITY', 'TEST_GROUPS'):
                key = w
            elif key == 'DIRS':
                dirs.append(w)
            elif key == 'DEPS' and w.startswith('qv_'):
                deps.append(w)
        libs[name] = (dirs, deps)
    # Links added beside the helper.
    # Libraries declared without the helper: their folders come from their sources below.
    for m in re.finditer(r'\badd_library\(\s*(qv_\w+)\s+STATIC\b', text):
        libs.setdefault(m.group(1), ([], []))
    for m in re.finditer(r'target_link_libraries\(\s*(qv_\w+)\s+(?:PRIVATE|PUBLIC)\s+([^)]*)\)', text):
        if m.group(1) in libs:
            libs[m.group(1)][1].extend(w for w in m.group(2).split() if w.startswith('qv_'))
    for m in re.finditer(r'target_sources\(\s*(qv_\w+)\s+PRIVATE\s+([^)]*)\)', text):
        if m.group(1) in libs:
            for src in re.findall(r'\$\{QV_SOURCE_ROOT\}/(\S+)', m.group(2)):
                libs[m.group(1)][0].append(os.path.dirname(src))
    return libs


def library_of_path(rel_dir):
    """A folder's library, read from its path: src/platform/<name>/... is qv_platform_<name>,
    src/<name>/... is qv_<name>."""
    parts = rel_dir.split('/')
    if parts[0] == 'platform' and len(parts) > 1:
        return 'qv_platform_' + parts[1]
    return 'qv_' + parts[0]


def main():
    layers, extra = parse_layers()
    libs = parse_libraries()
    errors, notes = [], []
    owner = {}
    for lib, (dirs, _) in libs.items():
        if lib.endswith('_tests'):
            continue
        if lib not in layers:
            errors.append(f'{lib}: not in the layer table of docs/architecture.md')
        for d in dirs:
            owner[d] = lib
            if library_of_path(d) != lib:
                errors.append(f'{lib}: folder src/{d} belongs by its path to {library_of_path(d)}')

    def allowed(frm, to):
        return to == frm or to in extra.get(frm, ()) or layers.get(to, 99) < layers.get(frm, -1)

    for lib, (_, deps) in libs.items():
        for dep in deps:
            if dep in layers and lib in layers and not allowed(lib, dep):
                errors.append(f'{lib} links {dep}: layer {layers[dep]} is not below {layers[lib]}')

    used = {lib: set() for lib in libs}
    include_re = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)
    for dirpath, _, files in os.walk(SRC):
        rel_dir = os.path.relpath(dirpath, SRC)
        if rel_dir == '.':
            continue
        # A folder a library does not list still belongs to it by its path (headers alone).
        lib = owner.get(rel_dir) or library_of_path(rel_dir)
        if rel_dir not in owner and any(f.endswith('.cpp') for f in files):
            errors.append(f'src/{rel_dir}: no library builds its sources '
                          f'(add it to the folders of {lib})')
        if lib not in libs:
            if any(f.endswith(('.cpp', '.h')) for f in files):
                errors.append(f'src/{rel_dir}: {lib} is not a library of src/CMakeLists.txt')
            continue
        for f in files:
            if not f.endswith(('.cpp', '.h')):
                continue
            is_test = f.endswith(('_test.cpp', '_test_util.h'))
            for inc in include_re.findall(read(os.path.join(dirpath, f))):
                inc_dir = os.path.dirname(inc)
                to = owner.get(inc_dir)
                if to is None and inc_dir and os.path.isdir(os.path.join(SRC, inc_dir)):
                    to = library_of_path(inc_dir)
                if to is None:
                    continue
                where = f'src/{rel_dir}/{f}'
                private = inc_dir != rel_dir and not rel_dir.startswith(inc_dir + '/')
                if inc.endswith('_local.h') and private and not is_test:
                    errors.append(f'{where}: includes {inc}, private to src/{inc_dir}')
                if to == lib:
                    continue
                if is_test:
                    continue
                used[lib].add(to)
                if not allowed(lib, to):
                    errors.append(f'{where}: includes {inc} ({to}, layer {layers.get(to)}) '
                                  f'from {lib} (layer {layers.get(lib)})')
                elif to not in libs[lib][1] and to in libs:
                    errors.append(f'{where}: includes {inc} but {lib} does not link {to}')

    for lib, (_, deps) in libs.items():
        for dep in sorted(set(deps) - used[lib]):
            notes.append(f'{lib} links {dep} but includes none of its headers')

    for n in notes:
        print('note:', n)
    for e in errors:
        print('error:', e)
    print(f'layer check: {len(libs)} libraries, {len(errors)} errors, {len(notes)} unused links')
    return 1 if errors else 0


if __name__ == '__main__':
    sys.exit(main())
