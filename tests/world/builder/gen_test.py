#!/usr/bin/python3
"""The generators of the world's tables: what they read from the sources, and that the tables
in the tree are what they make from today's sources."""
import pathlib
import subprocess
import sys
import tempfile
import unittest

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))

import gen_forms  # noqa: E402
import gen_ui_art  # noqa: E402
import gen_ui_texts  # noqa: E402


def tree(files):
    """A temporary source tree: {relative path: text}."""
    root = tempfile.TemporaryDirectory()
    for name, text in files.items():
        path = pathlib.Path(root.name) / name
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_text(text)
    return root


class TextsTest(unittest.TestCase):
    def test_reads_every_text_of_a_declaration_and_skips_what_is_no_text(self):
        with tree({"src/ui/a.cpp": "constexpr uint32_t TEXT_BACK = 27, TEXT_NEXT = 28, "
                                   "TEXT_TITLE = 379;\n"
                                   "constexpr uint32_t MAN_TEXT_SKILLS = 54206;\n"
                                   "constexpr uint32_t TITLE_TEXT_STYLE = 10, CARD_TEXTURE = 99;\n"
                                   "constexpr uint32_t MISSION_TYPE_NO_TEXT = 20;\n",
                   "src/ui/b.cpp": "enum : uint32_t {\n    TEXT_QUIT_QUESTION = 1145,\n};\n"}) as root:
            found = gen_ui_texts.labels(pathlib.Path(root))
        self.assertEqual(found, {27: "Back", 28: "Next", 379: "Title", 54206: "Skills",
                                 1145: "Quit question"})

    def test_the_table_holds_phrases_with_the_parameters_windows_pass(self):
        table = gen_ui_texts.words(HERE.parents[2])
        cases = {458: "Level %num1%", 1643: "%str1%: %str2%", 451: "Play", 27: "Back",
                 447: "Create character", 705: "Level %num1%", 825: "%str1% %num1%",
                 826: "%str1%/%str2% %num1%"}
        for text_id, phrase in cases.items():
            self.assertEqual(table[text_id], phrase)
        self.assertIn("%str1%", table[1240])
        self.assertIn("%str2%", table[1240])

    def test_a_phrase_holds_only_parameters_a_window_can_fill(self):
        cases = {"Level %num1%": None, "%str1%: %str2%": None, "%NUM6% of %Str3%": None,
                 "100 percent": None,
                 "%str1%%": "percent", "%num7% gold": "percent", "%str4%": "percent",
                 "50% more": "percent", "%str1": "percent"}
        for phrase, fault in cases.items():
            with self.subTest(phrase=phrase):
                found = gen_ui_texts.phrase_fault(phrase)
                if fault is None:
                    self.assertIsNone(found)
                else:
                    self.assertIn(fault, found)
        with tree({"tests/world/builder/ui_words.tsv": "858\t%str1%%\n"}) as root:
            with self.assertRaises(SystemExit):
                gen_ui_texts.words(pathlib.Path(root))


class ArtTest(unittest.TestCase):
    def test_a_texture_or_a_capture_is_a_picture_and_a_text_is_not(self):
        with tree({"src/ui/c.cpp": "constexpr uint32_t BAND_TEXTURE = 200570;\n"
                                   "constexpr uint32_t GM_CTL_SKILL_CAPTURE_ART = 85012;\n"
                                   "constexpr uint32_t ART_TEXT_STYLE = 134000;\n"
                                   "constexpr uint32_t ART_BODY_SIZE_X = 293020;\n"
                                   "constexpr uint32_t ART_SIZE = 134001;\n"}) as root:
            found = gen_ui_art.pictures(pathlib.Path(root))
        self.assertEqual(sorted(found), [85012, 200570, 293020])


def placed(line, design, parent):
    """(x, y, w, h) of a form line with a fixed size inside a parent, as the client places it: a
    letter keeps its edge's distance, both letters of a pair stretch, neither keeps the centre."""
    x, y, w, h, letters = line.split(",")[:5]
    x, y, w, h = int(x), int(y), int(w), int(h)
    out = []
    for pos, size, near, far, dv, pv in ((x, w, "L", "R", design[0], parent[0]),
                                         (y, h, "T", "B", design[1], parent[1])):
        if near in letters and far in letters:
            size = max(1, size + pv - dv)
        if near in letters:
            out.append((pos, size))
        elif far in letters:
            out.append((pos + pv - dv, size))
        else:
            out.append((size // 2 + pv // 2 + pos - dv // 2 - size // 2, size))
    return out[0][0], out[1][0], out[0][1], out[1][1]


class FormsTest(unittest.TestCase):
    def test_the_travel_panel_reads_from_its_title_down_to_its_buttons(self):
        # Rows from the top; the names of a row share its band. A stack of the names in
        # alphabetical order put the buttons at the top and the title at the foot.
        top = [("TxtTitle",), ("ImgThumb", "BorderThumb", "TabardAlliance", "TxtDesc")]
        buttons = [("BtnTravel", "BtnCancel")]
        ports = [("GapPorts",), ("TxtPorts",), ("ListPorts",)]
        cases = {
            "GmMapInfo": top + [("District",)] + buttons,
            "GmMapInfo-UsingPortList": top + ports + [("District",)] + buttons,
            "GmMapInfo-GuildHall": top + buttons,
        }
        made = gen_forms.layouts(HERE.parents[2])
        for form, rows in cases.items():
            with self.subTest(form=form):
                (width, height), lines = made[form]
                boxes = {}
                for name, line in lines.items():
                    x, y, w, h = (int(v) for v in line.split(",")[:4])
                    self.assertTrue(w > 0 and h > 0 and x + w <= width and y + h <= height,
                                    "%s lies outside the panel" % name)
                    boxes[name] = (y, y + h)
                self.assertEqual(sorted(boxes), sorted(n for row in rows for n in row))
                for above, below in zip(rows, rows[1:]):
                    self.assertLessEqual(max(boxes[n][1] for n in above),
                                         min(boxes[n][0] for n in below), (above, below))

    def test_the_game_screens_bars_stay_over_the_skill_bar_at_every_size(self):
        design, lines = gen_forms.HAND["GmView"]
        for screen in ((1024, 768), (1280, 720), (1366, 768), (1920, 1080), (2560, 1440)):
            bar_x, bar_y, bar_w, _ = placed(lines["SkillBar"], design, screen)
            for name in ("SkillWarmup", "StatHealth", "StatEnergy", "LevelProgress"):
                with self.subTest(screen=screen, name=name):
                    x, y, w, h = placed(lines[name], design, screen)
                    self.assertGreaterEqual(x, bar_x)
                    self.assertLessEqual(x + w, bar_x + bar_w)
                    self.assertLessEqual(y + h, bar_y)
                    self.assertGreater(y, bar_y - 80)


class UpToDateTest(unittest.TestCase):
    def test_the_tables_in_the_tree_match_their_generators(self):
        for script in ("gen_ui_texts.py", "gen_ui_art.py", "gen_forms.py"):
            run = subprocess.run([sys.executable, str(HERE / script), "--check"],
                                 capture_output=True, text=True)
            self.assertEqual(run.returncode, 0, run.stderr)


if __name__ == "__main__":
    unittest.main()
