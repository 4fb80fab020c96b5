#!/usr/bin/python3
"""Writes ui_texts.inc: a readable label for each text id that the windows name with a constant
(`constexpr uint32_t TEXT_LOG_IN = 173;` gives {173, "Log in"}; in a window's enum,
`TEXT_QUIT_QUESTION = 1145,` gives {1145, "Quit question"}), so that the loopback world's
string files show the windows' buttons and captions with words. Run it from the repository root
after windows gain texts: tests/world/builder/gen_ui_texts.py"""
import pathlib
import re

PATTERN = re.compile(r"constexpr\s+(?:uint32_t|unsigned)\s+(?:UI_|GM_)?TE?XT_([A-Z0-9_]+)\s*=\s*(\d+)\s*;")
# Members of the windows' enums (src/ui only: lower libraries name styles and codes this way).
ENUM_PATTERN = re.compile(r"^\s+(?:UI_|GM_)?TE?XT_([A-Z0-9_]+)\s*=\s*(\d+)\s*,", re.M)
NONE = 100298
# Names that are text styles, limits or rows of other tables, not text ids.
NOT_TEXT = re.compile(r"(^|_)(STYLE|STYLES|EFFECT|EFFECTS|MARK|LAYER|COLOU?R|FLAG|FLAGS|MAX|ROW|"
                      r"COUNT|SIZE|BYTES|CHARS|LIMIT|NESTING|WIDTH|HEIGHT|LINES|KIND|LAYOUT|"
                      r"FIRST|LAST|BASE|INDEX|LANGUAGES|SLOT|FONT|ALIGN|SCALE|MODE|LEN|PREF|FILES|"
                      r"MS|MSG|THROTTLE)(_|$)")

# Texts whose constants the pattern above does not read (several in one declaration, or a name
# without TEXT_): the trade window's, the party buttons', the form of a character's name (its
# one parameter), the merchant's pages (their tabs and buttons), the plain number forms that
# gold displays, counts and figures are written with, and the one that shows a literal text.
HAND = {
    4: "%num1%", 5: "-%num1%", 8: "%str1%",
    19: "Decline", 35: "Accept", 1099: "Trade with %str1%", 1100: "Received", 1101: "Given",
    1102: "Change offer", 1103: "Your partner waits", 1104: "Partner's offer",
    1105: "Partner changes the offer", 1106: "Your offer", 1107: "Submit offer",
    1108: "%str1% asks to trade", 1109: "View", 1113: "Trade cancelled",
    1212: "Leave", 2729: "%str1%", 73528: "Partner composes an offer",
    964: "Buy", 965: "Choose a ware to buy", 1043: "Your gold", 1044: "Quantity", 1045: "Sell",
    1046: "Choose an item to sell", 36303: "Sell %str1%?",
}


def label(name):
    words = [w for w in name.split("_") if w]
    text = " ".join(w.lower() for w in words)
    return text[:1].upper() + text[1:]


def main():
    root = pathlib.Path(__file__).resolve().parents[3]
    found = {}
    sources = [path for path in sorted((root / "src").rglob("*"))
               if path.suffix in (".cpp", ".h") and not path.name.endswith("_test.cpp")]
    # The constants first, so that an id both forms name keeps the constant's label.
    passes = [(PATTERN, sources),
              (ENUM_PATTERN, [path for path in sources if (root / "src/ui") in path.parents])]
    for pattern, paths in passes:
        for path in paths:
            for m in pattern.finditer(path.read_text(errors="replace")):
                text_id = int(m.group(2))
                if NOT_TEXT.search(m.group(1)) or text_id < 12:
                    continue
                if text_id < NONE and text_id not in found:
                    found[text_id] = label(m.group(1))
    # The hand-written texts name their parameters, which a constant's name cannot.
    found.update(HAND)
    out = root / "tests/world/builder/ui_texts.inc"
    with out.open("w") as f:
        f.write("// Made by gen_ui_texts.py from the windows' text constants; do not edit.\n")
        for text_id in sorted(found):
            f.write('{%d, "%s"},\n' % (text_id, found[text_id].replace('"', "")))
    print(f"{len(found)} texts written to {out}")


if __name__ == "__main__":
    main()
