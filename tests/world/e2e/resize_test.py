"""The game window follows its size: on a 1280 x 1024 display the log-in screen fills the whole
window, a window the player makes smaller stays that size and is drawn all over with its
interface laid out anew, Alt+Enter covers the display and comes back to the player's size."""

import os
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import e2e_session  # noqa: E402
from e2e_session import Session, wait_until  # noqa: E402

DISPLAY = (1280, 1024)
SMALLER = (900, 650)


def black_share(picture, box):
    """The share of the box's pixels that nothing was drawn into (black)."""
    values = list(picture.crop(box).getdata())
    return sum(1 for v in values if max(v) < 4) / float(len(values))


def quarters(width, height):
    return [(x, y, x + width // 2, y + height // 2)
            for x in (0, width // 2) for y in (0, height // 2)]


class ResizeTest(unittest.TestCase):
    def setUp(self):
        self.session = Session("resize", screen=DISPLAY)
        self.addCleanup(self.session.stop)
        self.session.start()

    def tearDown(self):
        self.assertEqual(self.session.log_faults(), [],
                         "qv's log shows a missing service or an assertion")

    def window(self):
        """The game window's id (the visible window of qv's process)."""
        return self.session.game_window()

    def size(self):
        s = self.session
        window = self.window()
        if window is None:
            return None
        out = subprocess.run(["xdotool", "getwindowgeometry", "--shell", window],
                             stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True,
                             env=dict(os.environ, DISPLAY=s.display)).stdout
        values = dict(line.split("=", 1) for line in out.split() if "=" in line)
        if "WIDTH" not in values or "HEIGHT" not in values:
            return None
        return int(values["WIDTH"]), int(values["HEIGHT"])

    def settled(self, what, size):
        """Waits for the window to have `size` and its picture to stop changing, and checks
        that every quarter of it is drawn."""
        s = self.session
        wait_until(what + " at %dx%d" % size, lambda: self.size() == size)
        s._stable = None

        # The start-up screen, a box on black, holds still too: the screen is awaited drawn
        # all over (the wait's picture is saved when it times out).
        def drawn(picture):
            return all(black_share(picture, box) < 0.02 for box in quarters(*size))
        picture = s.wait_screen(what + " drawn all over", lambda p: s.stable(p) and drawn(p))
        self.assertEqual(self.size(), size, what + ": the window did not keep its size")
        return picture

    def test_window_follows_its_size(self):
        s = self.session
        whole = self.settled("log-in screen", DISPLAY)
        s.resize_window(*SMALLER)
        smaller = self.settled("smaller window", SMALLER)
        # Laid out for the new size, not cut out of the old picture.
        self.assertTrue(e2e_session.changed(whole.crop((0, 0) + SMALLER), smaller,
                                            (0, 0) + SMALLER, share=0.05))
        s.key("alt+Return")
        self.settled("full screen", DISPLAY)
        s.key("alt+Return")
        self.settled("windowed again", SMALLER)


if __name__ == "__main__":
    unittest.main()
