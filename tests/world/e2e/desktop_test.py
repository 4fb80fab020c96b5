"""The real qv where players run it: on displays of other sizes than the client's default, and
under a window manager that resizes the game window and takes it to full screen and back.

Each test is one session (e2e_session.py). The game window fills a display without a window
manager, so each screen's reference is the one of that size (`login@1280x1024.png` ...); under
the window manager the window's own picture is compared with the reference of its size."""

import os
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import session_test  # noqa: E402  (its helpers; its tests are not collected here)
import travel_test  # noqa: E402
import e2e_session  # noqa: E402
from e2e_session import Session, wait_until  # noqa: E402

# Points of the world's layout at 1024 x 768 and the edges they keep their distance from as the
# screen grows (the world's forms: character select's Play button is anchored to the right and
# bottom, the close button to the right and top).
PLAY_BUTTON = (session_test.PLAY_BUTTON, "RB")
CLOSE_BUTTON = (session_test.CLOSE_BUTTON, "RT")
# Where the window manager's session puts the game window's client area.
WINDOW_PLACE = (16, 16)


def anchored(point, size):
    """Where a point of the default layout lies in a window of `size`."""
    (x, y), anchors = point
    width, height = size
    return (x + width - 1024 if "R" in anchors else x, y + height - 768 if "B" in anchors else y)


class DesktopTest(unittest.TestCase):
    """The road through every screen whose layout follows the display's size (log-in,
    character select, the outpost with a window open over it and closed again, the close
    button) at a display size. The walk into the explorable area shows the same game screen
    as the outpost; it is played at the default size (first_hour_test.py)."""

    in_game = True
    known_gaps = ()
    tearDown = session_test.SessionTest.tearDown
    log_in = session_test.SessionTest.log_in
    show_login = session_test.SessionTest.show_login
    _matches = session_test.SessionTest._matches

    def start(self, screen, window_manager=False):
        self.session = Session(self.id().split(".")[-1], screen=screen,
                               window_manager=window_manager)
        self.addCleanup(self.session.stop)
        self.session.start()
        self.account = self.session.manifest["account"]
        return self.session

    def close(self, origin, size):
        x, y = anchored(CLOSE_BUTTON, size)
        self.session.click(origin[0] + x, origin[1] + y)
        self.wait_ended()

    def wait_ended(self):
        """qv ends, with 0."""
        s = self.session
        wait_until("qv to end", lambda: s.qv.poll() is not None)
        self.assertEqual(s.qv.returncode, 0, s.stderr_text()[-3000:])

    def play_at(self, screen):
        s = self.start(screen)
        self.log_in()
        s.compare(s.wait_screen("character select", lambda p: self._matches(p, "charselect")),
                  "charselect")
        s.click(*anchored(PLAY_BUTTON, screen))
        s.wait_message("game", 0x90)
        outpost = s.wait_screen("outpost", lambda p: self._matches(p, "outpost"))
        s.compare(outpost, "outpost")
        # A window opened over the world: the options (F11), laid out for this size.
        s.key("F11")
        s.compare(s.wait_screen("options", lambda p: self._matches(p, "outpost-options")),
                  "outpost-options")
        s.key("F11")
        s.wait_screen("options closed", lambda p: self._matches(p, "outpost"))
        self.close((0, 0), screen)

    def test_800x600(self):
        self.play_at((800, 600))

    def test_1280x1024(self):
        self.play_at((1280, 1024))

    def test_1920x1080(self):
        self.play_at((1920, 1080))

    def test_window_manager_resizes_and_toggles_full_screen(self):
        """Under a window manager on a 1280 x 1024 display: the game window resized to
        800 x 600 keeps that size and is drawn whole; Alt+Enter takes it to full screen (the
        whole display, drawn whole) and back to its 800 x 600 place while the player is in
        the outpost; resized again to 1024 x 768 it is drawn whole at that size; the forward
        key still walks the player; the window manager's close ends qv with 0.

        Resized by the window manager the window becomes an ordinary framed one, and the game
        shows its own window buttons (the close box at the top right) only in full screen and
        in a window without a frame: the framed window's screens have references of their own
        (`<name>-wm`), as has full screen, whose buttons the framed window lacks."""
        screen = (1280, 1024)
        s = self.start(screen, window_manager=True)
        # Placed whole on the screen: under the window manager's frame the window's first
        # column would lie off the screen.
        s.resize_window(800, 600, at=WINDOW_PLACE)
        self.wait_window("log-in screen", "login-wm")
        # Typed keys go to the window under the pointer.
        x, y, width, height = s.window_geometry()
        s.xdotool("mousemove", "--sync", x + width // 2, y + height // 2)
        s.type_text(self.account["email"])
        s.key("Tab")
        s.type_text(self.account["password"])
        s.key("Return")
        e2e_session.wait_charselect(s, s.wait_message("auth", 56))
        self.wait_window("character select", "charselect-wm")
        play = anchored(PLAY_BUTTON, (width, height))
        s.click(x + play[0], y + play[1])
        s.wait_message("game", 0x90)
        self.wait_window("outpost", "outpost-wm")

        # Under this window manager the game's own moves of its window land a pixel up and left
        # of where they were asked (the frame's border): the window is told by its size.
        s.key("alt+Return")
        wait_until("full screen", lambda: s.window_geometry()[2:] == screen)
        self.wait_window("outpost in full screen", "outpost-wm")
        s.key("alt+Return")
        wait_until("the window again", lambda: s.window_geometry()[2:] == (800, 600))
        self.wait_window("outpost in the window", "outpost-wm")

        s.resize_window(1024, 768)
        self.wait_window("outpost at 1024 x 768", "outpost-wm")
        start = s.server_events()[-1]["t"]
        x, y, width, height = s.window_geometry()
        s.xdotool("mousemove", "--sync", x + width // 2, y + height // 2)
        s.hold_key("w", 1.0)
        s.wait_event("a move of the player", lambda e: travel_test.is_move(e, start))
        # The framed window has no close box of the game's: the window manager closes it, as
        # its key (Ctrl+Alt+Escape) does to the window under the pointer.
        s.key("ctrl+alt+Escape")
        self.wait_ended()

    def wait_window(self, what, reference):
        """Waits until the game window's own picture matches the reference of its size, and
        compares it once more (which saves it, and makes the reference when references are
        being made)."""
        s = self.session
        last = []

        def matches():
            last[:] = [s.window_shot()]
            if os.environ.get("QV_E2E_UPDATE_REFERENCES") == "1":
                return s.ready_for_reference(last[0], reference)
            try:
                s.compare(last[0], reference)
                return True
            except AssertionError:
                return False
        try:
            wait_until(what, matches, interval=0.2)
        finally:
            if last:
                s.save(last[0], "wait-" + what.replace(" ", "-"))
        s.compare(last[0], reference)


if __name__ == "__main__":
    unittest.main(verbosity=2)
