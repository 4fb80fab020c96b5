#!/usr/bin/python3
"""Writes ui_texts.inc, the English texts of the windows for the loopback world's string files.

Two sources, the first winning:
- ui_words.tsv, the world's table of words: for each text a session shows, the phrase that says
  what it is, with its parameters (%num1%, %str1%, ...) where the window passes them;
- a readable label made from the name a window gives a text id with a constant
  (`constexpr uint32_t TEXT_LOG_IN = 173;` gives {173, "Log in"}, also when several constants
  share a declaration) or as a member of a window's enum (`TEXT_QUIT_QUESTION = 1145,`), so
  that texts the table lacks still show a word rather than nothing.

Run it from the repository root after windows gain texts: tests/world/builder/gen_ui_texts.py;
it lists the constants' texts the table lacks with --missing."""
import pathlib
import re
import sys

from gen_common import emit

# One declaration, possibly of several constants: `constexpr uint32_t A = 1, B = 2;`.
DECLARATION = re.compile(r"constexpr\s+(?:uint32_t|unsigned)\s+([^;{}()]*?);", re.S)
ITEM = re.compile(r"([A-Z][A-Z0-9_]*)\s*=\s*(\d+)\s*$")
# Members of the windows' enums (src/ui only: lower libraries name styles and codes this way).
ENUM_PATTERN = re.compile(r"^\s+([A-Z][A-Z0-9_]*)\s*=\s*(\d+)\s*,", re.M)
NONE = 100298
# What a phrase may hold between two percent signs: the parameters a window can pass. Anything
# else (a lone percent sign, %num7%, %str4%) swallows the rest of the text when it is shown.
PLACEHOLDER = re.compile(r"%(num[1-6]|str[1-3])%", re.I)
# Names that are text styles, limits or rows of other tables, not text ids.
NOT_TEXT = re.compile(r"(^|_)(STYLE|STYLES|EFFECT|EFFECTS|MARK|LAYER|COLOU?R|FLAG|FLAGS|MAX|ROW|"
                      r"COUNT|SIZE|BYTES|CHARS|LIMIT|NESTING|WIDTH|HEIGHT|LINES|KIND|LAYOUT|"
                      r"FIRST|LAST|BASE|INDEX|LANGUAGES|SLOT|FONT|ALIGN|SCALE|MODE|LEN|PREF|FILES|"
                      r"MS|MSG|THROTTLE|CHILD|PARAM|TERM|ID|ITEM)(_|$)")


def label(name):
    words = [w for w in name.split("_") if w]
    text = " ".join(w.lower() for w in words)
    return text[:1].upper() + text[1:]


def text_label(name):
    """The label of a text constant's name (the words after TEXT or TXT), or None when the name
    is not a text's (a name ending in TEXT is a style's or a kind's as often as a text's)."""
    parts = name.split("_")
    marks = [i for i, w in enumerate(parts) if w in ("TEXT", "TXT")]
    if not marks or NOT_TEXT.search(name):
        return None
    return label("_".join(parts[marks[0] + 1:])) or None


def phrase_fault(phrase):
    """Why a phrase cannot be shown as written, or None: every percent sign must belong to a
    parameter the windows pass (%num1%..%num6%, %str1%..%str3%)."""
    rest = PLACEHOLDER.sub("", phrase)
    if "%" in rest:
        return "a percent sign outside %num1%..%num6% and %str1%..%str3%"
    return None


def words(root):
    """The world's table: {id: phrase}. Lines are `id<TAB>phrase`; `#` starts a comment line;
    `\\n` in a phrase is a line break."""
    table = {}
    path = root / "tests/world/builder/ui_words.tsv"
    for number, line in enumerate(path.read_text().splitlines(), 1):
        if not line.strip() or line.startswith("#"):
            continue
        text_id, sep, phrase = line.partition("\t")
        if not sep or not text_id.isdigit() or not phrase:
            sys.exit("%s:%d: not `id<TAB>phrase`" % (path, number))
        fault = phrase_fault(phrase)
        if fault:
            sys.exit("%s:%d: %s" % (path, number, fault))
        if int(text_id) in table:
            sys.exit("%s:%d: text %s twice" % (path, number, text_id))
        table[int(text_id)] = phrase
    return table


def labels(root):
    found = {}
    sources = [path for path in sorted((root / "src").rglob("*"))
               if path.suffix in (".cpp", ".h") and not path.name.endswith("_test.cpp")]

    def add(name, value):
        text_id = int(value)
        text = text_label(name)
        if text and 12 <= text_id < NONE and text_id not in found:
            found[text_id] = text

    # The constants first, so that an id both forms name keeps the constant's label.
    for path in sources:
        for m in DECLARATION.finditer(path.read_text(errors="replace")):
            for item in m.group(1).split(","):
                named = ITEM.match(item.strip())
                if named:
                    add(*named.groups())
    for path in sources:
        if (root / "src/ui") in path.parents:
            for m in ENUM_PATTERN.finditer(path.read_text(errors="replace")):
                add(*m.groups())
    return found


def main():
    root = pathlib.Path(__file__).resolve().parents[3]
    table = words(root)
    found = labels(root)
    if "--missing" in sys.argv:
        for text_id in sorted(set(found) - set(table)):
            print("%d\t%s" % (text_id, found[text_id]))
        return
    texts = dict(found)
    texts.update(table)
    out = ["// Made by gen_ui_texts.py from ui_words.tsv and the windows' text constants; "
           "do not edit.\n"]
    for text_id in sorted(texts):
        text = texts[text_id].replace("\\", "\\\\").replace('"', '\\"').replace("\\\\n", "\\n")
        out.append('{%d, "%s"},\n' % (text_id, text))
    emit(root / "tests/world/builder/ui_texts.inc", "".join(out),
         "%d texts (%d from the table)" % (len(texts), len(table)))

if __name__ == "__main__":
    main()
