#!/usr/bin/env python3
"""The layer check on a small made-up tree: it must name each fault and pass a sound tree."""
import os
import subprocess
import sys
import tempfile

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'scripts', 'layercheck.py')

DOC = """<!-- layers -->
| library | layer | may also use |
|---|---|---|
| `qv_base` | 1 | - |
| `qv_os` | 2 | - |
| `qv_gr` | 3 | `qv_img` |
| `qv_img` | 3 | - |
| `qv_net` | 3 | - |
<!-- /layers -->
"""

CMAKE = """qv_add_library(base DIRS base)
qv_add_library(os DIRS os DEPS qv_base)
qv_add_library(img DIRS img DEPS qv_os qv_base)
qv_add_library(gr DIRS gr DEPS qv_img qv_os qv_base)
qv_add_library(net DIRS net DEPS {net_deps})
"""


def run(files, net_deps='qv_os qv_base'):
    with tempfile.TemporaryDirectory() as root:
        os.makedirs(os.path.join(root, 'docs'))
        with open(os.path.join(root, 'docs', 'architecture.md'), 'w') as f:
            f.write(DOC)
        os.makedirs(os.path.join(root, 'src'))
        with open(os.path.join(root, 'src', 'CMakeLists.txt'), 'w') as f:
            f.write(CMAKE.format(net_deps=net_deps))
        for path, text in files.items():
            full = os.path.join(root, 'src', path)
            os.makedirs(os.path.dirname(full), exist_ok=True)
            with open(full, 'w') as f:
                f.write(text)
        done = subprocess.run([sys.executable, SCRIPT, root], capture_output=True, text=True)
        return done.returncode, done.stdout


SOUND = {
    'base/b.h': '',
    'os/o.h': '#include "base/b.h"\n',
    'os/o_local.h': '',
    'os/o.cpp': '#include "os/o_local.h"\n',
    'img/i.h': '#include "os/o.h"\n',
    'gr/g.cpp': '#include "img/i.h"\n#include "base/b.h"\n',  # allowed sideways use
    'net/n.cpp': '#include "os/o.h"\n',
    'net/n_test.cpp': '#include "os/o_local.h"\n',  # a test may reach into a module
}


def main():
    failures = []
    checks = [0]

    def expect(cond, what):
        checks[0] += 1
        if not cond:
            failures.append(what)

    code, out = run(SOUND)
    expect(code == 0 and 'error:' not in out, 'sound tree passes:\n' + out)
    expect('qv_net links qv_base but includes none' in out, 'unused link is reported:\n' + out)

    cases = [
        ('upward include', {'base/b.h': '#include "os/o.h"\n'}, 'src/base/b.h: includes os/o.h'),
        ('sideways include', {'net/n.cpp': '#include "img/i.h"\n'}, 'src/net/n.cpp: includes img/i.h'),
        ('private header', {'img/i.cpp': '#include "os/o_local.h"\n'},
         'src/img/i.cpp: includes os/o_local.h, private to src/os'),
        ('undeclared link', {'net/n.cpp': '#include "base/b.h"\n'}, None),
        # A folder its library does not list: headers alone are still checked by their path,
        # and sources there would be built by no library.
        ('unlisted header folder', {'base/extra/e.h': '#include "os/o.h"\n'},
         'src/base/extra/e.h: includes os/o.h (qv_os, layer 2) from qv_base (layer 1)'),
        ('unlisted source folder', {'os/extra/e.cpp': '#include "base/b.h"\n'},
         'src/os/extra: no library builds its sources'),
    ]
    for what, change, message in cases:
        files = dict(SOUND)
        files.update(change)
        deps = 'qv_os' if what == 'undeclared link' else 'qv_os qv_base'
        code, out = run(files, deps)
        if message is None:
            message = 'includes base/b.h but qv_net does not link qv_base'
        expect(code == 1 and message in out, f'{what} fails with "{message}":\n{out}')

    code, out = run(SOUND, 'qv_img qv_os qv_base')
    expect(code == 1 and 'qv_net links qv_img: layer 3 is not below 3' in out,
           'sideways link fails:\n' + out)

    # A folder listed under a library its path does not name.
    global CMAKE
    saved = CMAKE
    CMAKE = saved.replace('DIRS net ', 'DIRS net gr/extra ')
    code, out = run(SOUND)
    CMAKE = saved
    expect(code == 1 and 'qv_net: folder src/gr/extra belongs by its path to qv_gr' in out,
           'a folder outside its library\'s path fails:\n' + out)

    for f in failures:
        print('FAILED:', f)
    print(f'{checks[0] - len(failures)} passed, {len(failures)} failed')
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())
