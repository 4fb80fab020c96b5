"""The sessions' picture comparison holds what it promises: a screen with a window, a text or a
square of the window missing fails against its reference, and what changes from run to run
passes. The screens are the references themselves, scaled back up to the size they stand for
(a box filter gives the reference back exactly), so every reference kept is tried."""

import glob
import os
import random
import sys
import unittest

from PIL import Image, ImageChops, ImageDraw

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import screencompare  # noqa: E402
from screencompare import CELL_LIMIT, compare  # noqa: E402

REFERENCES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "references")
CELL = 16


def reference(name):
    return Image.open(os.path.join(REFERENCES, name + ".png")).convert("RGB")


def screen_of(expected):
    """The screen a reference stands for: each cell a block of CELL x CELL pixels."""
    return expected.resize((expected.width * CELL, expected.height * CELL), Image.NEAREST)


def all_references():
    return sorted(os.path.basename(p)[:-4] for p in glob.glob(os.path.join(REFERENCES, "*.png")))


def moving(name):
    return screencompare.moving_boxes(name)


class ScreenCompareTest(unittest.TestCase):
    def test_each_reference_matches_its_own_screen(self):
        for name in all_references():
            with self.subTest(reference=name):
                expected = reference(name)
                result = compare(screen_of(expected), expected, moving(name))
                self.assertTrue(result.ok, str(result))
                self.assertEqual(result.mean, 0.0)

    def test_a_black_square_of_64_pixels_over_a_window_fails(self):
        """Wherever a 64 x 64 black square lands (on no grid line in particular) over
        something that is not itself black, in every reference, the comparison fails."""
        tried = 0
        for name in all_references():
            expected = reference(name)
            screen = screen_of(expected)
            free = self._free_cells(name, expected.size)
            for top in range(21, screen.height - 64, 163):
                for left in range(11, screen.width - 64, 149):
                    # The cells the square covers whole: it must stand over what is drawn
                    # (a square over black changes nothing) and outside a moving box.
                    x0, y0 = -(-left // CELL), -(-top // CELL)
                    x1, y1 = (left + 64) // CELL, (top + 64) // CELL
                    covered = [(x, y) for y in range(y0, y1) for x in range(x0, x1)]
                    if not all((x, y) in free and max(expected.getpixel((x, y))) > CELL_LIMIT
                               for x, y in covered):
                        continue
                    damaged = screen.copy()
                    damaged.paste((0, 0, 0), (left, top, left + 64, top + 64))
                    result = compare(damaged, expected, moving(name))
                    self.assertFalse(result.ok, "%s: a square at %d,%d passed" % (name, left, top))
                    tried += 1
        self.assertGreater(tried, 300)

    def test_a_missing_window_fails(self):
        """Real screens of the sessions that differ by one window: character select with and
        without the store site's confirmation, the outpost with and without the party window,
        the explorable area with and without the quit question."""
        for shown, without in (("charselect-store-site", "charselect-offer"),
                               ("two-a-party", "two-a"),
                               ("quitquestion", "explorable"), ("combat-sell", "combat-merchant")):
            with self.subTest(window=shown):
                self.assertFalse(compare(screen_of(reference(without)), reference(shown)).ok)
                self.assertFalse(compare(screen_of(reference(shown)), reference(without)).ok)

    def test_an_empty_text_fails(self):
        """A line of text (the size of the game's labels) that is not drawn fails, on the dark
        ground of a window and on a light one."""
        for ground, ink in (((40, 42, 55), (220, 220, 220)), ((230, 230, 230), (40, 40, 40))):
            for word in ("Create", "Play", "Options"):
                with self.subTest(ground=ground, word=word):
                    screen = Image.new("RGB", (1024, 768), (20, 22, 40))
                    ImageDraw.Draw(screen).rectangle((300, 200, 700, 500), fill=ground)
                    empty = screen.copy()
                    draw = ImageDraw.Draw(screen)
                    # Twice as large as the default bitmap font: about the labels' 12 pixels.
                    label = Image.new("RGB", (60, 12), ground)
                    ImageDraw.Draw(label).text((0, 0), word, fill=ink)
                    label = label.resize((120, 24), Image.NEAREST)
                    screen.paste(label, (417, 305))
                    del draw
                    expected = screen.resize((64, 48), Image.BOX)
                    self.assertTrue(compare(screen, expected).ok)
                    self.assertFalse(compare(empty, expected).ok)

    def test_a_drawing_confined_to_part_of_the_window_fails(self):
        """The game drawn into 1024 x 768 at the lower left of a 1280 x 1024 window, the rest
        black, against the whole window drawn."""
        for name in ("login", "outpost", "charselect"):
            with self.subTest(reference=name):
                whole = screen_of(reference(name)).resize((1280, 1024), Image.BILINEAR)
                expected = whole.resize((80, 64), Image.BOX)
                confined = Image.new("RGB", (1280, 1024))
                confined.paste(screen_of(reference(name)), (0, 1024 - 768))
                self.assertTrue(compare(whole, expected).ok)
                self.assertFalse(compare(confined, expected).ok)

    def test_run_to_run_jitter_passes(self):
        """What differs between two runs of one session: a little noise in every pixel (the
        software rasteriser's rounding), a caret that blinks, a figure that sways in place, a
        few scattered sparkles, and a slight change of shade over the whole screen."""
        rng = random.Random(7)
        # Noise of a standard deviation of 6 levels in every pixel and channel, per size.
        noises = {}
        for name in all_references():
            expected = reference(name)
            base = screen_of(expected)
            width, height = base.size
            with self.subTest(reference=name, jitter="noise"):
                if base.size not in noises:
                    noises[base.size] = Image.merge(
                        "RGB", [Image.effect_noise(base.size, 6) for _ in range(3)])
                noisy = ImageChops.add(base, noises[base.size], 1.0, -128)
                self.assertTrue(compare(noisy, expected, moving(name)).ok)
            with self.subTest(reference=name, jitter="caret"):
                caret = base.copy()
                caret.paste((255, 255, 255), (width // 3, height // 3, width // 3 + 2,
                                              height // 3 + 15))
                self.assertTrue(compare(caret, expected, moving(name)).ok)
            with self.subTest(reference=name, jitter="sway"):
                sway = base.copy()
                figure = sway.crop((width // 2, height // 2, width // 2 + 10, height // 2 + 24))
                sway.paste(figure, (width // 2 + 4, height // 2))
                self.assertTrue(compare(sway, expected, moving(name)).ok)
            with self.subTest(reference=name, jitter="sparkles"):
                sparkles = base.copy()
                for _ in range(12):
                    x, y = rng.randrange(width - 4), rng.randrange(height - 4)
                    sparkles.paste((255, 255, 0), (x, y, x + 4, y + 4))
                self.assertTrue(compare(sparkles, expected, moving(name)).ok)
            with self.subTest(reference=name, jitter="shade"):
                shade = base.point(lambda v: min(255, v + 4))
                self.assertTrue(compare(shade, expected, moving(name)).ok)

    def test_a_moving_box_lets_its_content_move_but_not_vanish(self):
        expected = reference("outpost")
        screen = screen_of(expected)
        box = (0.25, 0.25, 0.5, 0.5)
        left, top = screen.width // 4, screen.height // 4
        moved = screen.copy()
        moved.paste(screen.crop((left, top, left + 64, top + 64)), (left + 96, top + 64))
        self.assertFalse(compare(moved, expected).ok)
        self.assertTrue(compare(moved, expected, [box]).ok)
        gone = screen.copy()
        gone.paste((0, 0, 0), (left, top, screen.width // 2, screen.height // 2))
        self.assertFalse(compare(gone, expected, [box]).ok)

    def _free_cells(self, name, size):
        blocked = set()
        for box in moving(name):
            x0, y0, x1, y1 = screencompare._cells(box, size)
            blocked |= {(x, y) for y in range(y0, y1) for x in range(x0, x1)}
        return {(x, y) for y in range(size[1]) for x in range(size[0])} - blocked


if __name__ == "__main__":
    unittest.main(verbosity=2)
