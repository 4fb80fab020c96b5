#!/usr/bin/python3
"""Writes ui_art.inc: every picture a window names with a constant (`constexpr uint32_t ART_BOX =
134716;`), so that the loopback world's archive holds a generated picture for each. Cursors,
sounds, models and settings files are left out (their constants say so). Run from the repository
root after windows gain art: tests/world/builder/gen_ui_art.py"""
import pathlib
import re

from gen_common import emit

PATTERN = re.compile(r"constexpr\s+uint32_t\s+([A-Z0-9_]+)\s*=\s*(\d{4,6})\s*;")
PICTURE = re.compile(r"(^|_)(ART|TEXTURE|PICTURE|IMAGE|IMAGES|BAND|BACKGROUND|ICON|ICONS|COINS|"
                     r"CARD_FRAME|FRAMES|STRIP|MARKS|BAR|POPUP|INDICATOR)(_|$)")
# Whole words only: TEXTURE is not TEXT, nor CAPTURE CAP. A size is a measure only as the name's
# last word: the dialog class's bodies for resizable windows are ART_BODY_SIZE_X, ART_BODY_SIZE_Y
# and ART_BODY_SIZE_XY.
NOT_PICTURE = re.compile(r"(^|_)(CURSOR|SOUND|FORMS|EFFECTS|MODEL|FLAGS|SORT|LAYER|STYLE|TEXT|KEY|"
                         r"COUNT|MSG|CODE|SEQUENCE|SCALE|CAP)(_|$)|_SIZE$")


def pictures(root):
    """{file id: "name (source)"} of the windows' picture constants under root/src."""
    found = {}
    for sub in ("src/ui", "src/controls"):
        for path in sorted((root / sub).rglob("*")):
            if path.suffix not in (".cpp", ".h") or path.name.endswith("_test.cpp"):
                continue
            for m in PATTERN.finditer(path.read_text(errors="replace")):
                name, file_id = m.group(1), int(m.group(2))
                if PICTURE.search(name) and not NOT_PICTURE.search(name):
                    found.setdefault(file_id, "%s (%s)" % (name.lower(), path.stem))
    return found


def main():
    root = pathlib.Path(__file__).resolve().parents[3]
    found = pictures(root)
    out = ["// Made by gen_ui_art.py from the windows' picture constants; do not edit.\n"]
    out += ['{%d, "%s"},\n' % (file_id, found[file_id]) for file_id in sorted(found)]
    emit(root / "tests/world/builder/ui_art.inc", "".join(out), "%d pictures" % len(found))

if __name__ == "__main__":
    main()
