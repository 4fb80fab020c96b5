"""The real qv walks from the outpost's spawn to its portal, with the keys and with the mouse,
travels to the explorable area (whose files it fetches from the file server, its archive lacking
them), and leaves the game for character select the way a player does.

Each test is one session (e2e_session.py); each checks what the servers received, what is on
screen and qv's log, and that qv ends with exit code 0."""

import math
import os
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "servers"))
import movement  # noqa: E402
import session_test  # noqa: E402  (its helpers; its tests are not collected here)
from e2e_session import Session, set_camera_distance, wait_until  # noqa: E402

# The quit key (F12 by default) asks whether to quit; in a map its middle button returns to
# character select.
QUIT_KEY = "F12"


def move_target(event):
    """Where a move message of the player heads (a walk in a direction, to a point, a report)."""
    return movement.move_target(event["id"], event["fields"])


def is_move(event, after=0.0):
    return (event.get("server") == "game" and event.get("event") == "msg"
            and event.get("id") in (0x44, 0x45, 0x4E) and event.get("t", 0) >= after)


class TravelTest(unittest.TestCase):
    def setUp(self):
        self.session = Session(self.id().split(".")[-1])
        self.addCleanup(self.session.stop)
        self.session.start()
        self.account = self.session.manifest["account"]
        self.outpost = self.session.manifest["maps"]["outpost"]
        self.explorable = self.session.manifest["maps"]["explorable"]

    def tearDown(self):
        session_test.SessionTest.tearDown(self)
        # The explorable area's tiles arrive from the file server and are expanded on arrival;
        # an expansion that does not begin with the download is said in the log.
        mismatches = [line for line in self.session.stderr_text().splitlines()
                      if "Bloating mismatch" in line]
        self.assertEqual(mismatches, [], "a downloaded file expanded into something else")

    log_in = session_test.SessionTest.log_in
    show_login = session_test.SessionTest.show_login
    quit_with_close_button = session_test.SessionTest.quit_with_close_button
    _matches = session_test.SessionTest._matches
    known_gaps = ()
    in_game = True

    def enter_outpost(self):
        s = self.session
        self.log_in()
        s.wait_screen("character select", lambda p: self._matches(p, "charselect"))
        s.click(*session_test.PLAY_BUTTON)
        s.wait_message("game", 0x90)
        s.wait_screen("outpost", lambda p: self._matches(p, "outpost"))
        # The player's character is in the world once the servers have spawned it.
        return s.server_events()[-1]["t"]

    def wait_travel_and_explorable(self):
        """The servers order the travel; the client connects to the explorable area's game
        server, fetches the files its archive lacks from the file server and enters."""
        s = self.session
        travel = s.wait_event("the travel order", lambda e: e.get("event") == "travel")
        self.assertEqual(travel["to"], "explorable")
        connect = s.wait_event(
            "the explorable area's game connection",
            lambda e: e.get("server") == "game" and e.get("event") == "connect"
            and e.get("mission") == self.explorable["mission"])
        wanted = set(self.session.manifest["explorable_files"])
        requested = set()

        def all_requested():
            requested.clear()
            for e in s.server_events():
                if e.get("server") == "file" and e.get("event") == "request":
                    requested.update(e["files"])
            return wanted <= requested
        wait_until("the explorable area's files requested", all_requested)
        wait_until("the explorable area's files sent", lambda: wanted <= {
            e["file"] for e in s.server_events()
            if e.get("server") == "file" and e.get("event") == "sent"})
        # Only what the archive lacks is fetched.
        self.assertLessEqual(requested, wanted | {0xF01001})
        s.wait_event("the explorable area ready", lambda e: e.get("server") == "game"
                     and e.get("conn") == connect["conn"] and e.get("id") == 0x90)
        set_camera_distance(s)
        s.compare(s.wait_screen("explorable", lambda p: self._matches(p, "explorable")),
                  "explorable")

    def leave_to_character_select(self):
        """The quit key's question, answered with its character-select button: the game
        connection ends and character select comes back, still logged in."""
        s = self.session
        start = s.server_events()[-1]["t"]
        s.key(QUIT_KEY)

        def asked(picture):
            # The question's buttons are the game's (gold), where the world behind is grey.
            r, g, b = picture.getpixel(QUIT_YES)
            return r >= g >= b and r > b + 24 and self._matches(picture, "quitquestion")
        s.compare(s.wait_screen("quit question", asked), "quitquestion")
        s.click(*QUIT_TO_CHARACTERS)
        s.wait_event("the game connection closed", lambda e: e.get("server") == "game"
                     and e.get("event") == "closed" and e.get("t", 0) >= start)
        s.compare(s.wait_screen("character select again",
                                lambda p: self._matches(p, "charselect")), "charselect")
        # Still logged in: no second log-in of the account.
        self.assertEqual(len([e for e in s.server_events() if e.get("id") == 56
                              and e.get("server") == "auth"]), 1)

    def test_keys_walk_through_the_portal(self):
        """The forward key walks the player the way the camera looks (the spawn's facing,
        towards the portal) until the servers move it through the portal."""
        s = self.session
        start = self.enter_outpost()
        spawn = (self.outpost["spawn"]["x"], self.outpost["spawn"]["y"])
        portal = (self.outpost["portal"]["x"], self.outpost["portal"]["y"])
        s.xdotool("keydown", "w")
        try:
            first = s.wait_event("a move of the player", lambda e: is_move(e, start))
            x, y = move_target(first)
            heading = math.atan2(y - spawn[1], x - spawn[0])
            toward = math.atan2(portal[1] - spawn[1], portal[0] - spawn[0])
            self.assertLess(abs(heading - toward), math.radians(10),
                            "the first move heads %.0f degrees, the portal lies at %.0f"
                            % (math.degrees(heading), math.degrees(toward)))
            s.wait_event("the travel order", lambda e: e.get("event") == "travel")
        finally:
            # Held on, the key would keep the walking camera, which zooms in by itself.
            s.xdotool("keyup", "w")
        self.wait_travel_and_explorable()
        self.leave_to_character_select()
        self.quit_with_close_button()

    def test_click_walks_through_the_portal(self):
        """A click on the ground walks the player to the clicked point; the left button held
        over the ground ahead walks it on into the portal."""
        s = self.session
        start = self.enter_outpost()
        spawn = (self.outpost["spawn"]["x"], self.outpost["spawn"]["y"])
        s.click(*GROUND_AHEAD)
        first = s.wait_event("a walk to the clicked point", lambda e: is_move(e, start))
        x, y = move_target(first)
        # The camera looks along the spawn's facing (+x): a point straight ahead on screen
        # lies ahead of the player on the ground.
        self.assertGreater(x - spawn[0], 100)
        self.assertLess(abs(y - spawn[1]), 0.25 * (x - spawn[0]))

        # The left button held over the ground walks the player towards the pointer.
        s.xdotool("mousedown", 1)
        try:
            s.wait_event("the travel order", lambda e: e.get("event") == "travel")
        finally:
            s.xdotool("mouseup", 1)
        self.wait_travel_and_explorable()
        self.quit_with_close_button()


# Screen points of the world's layout (1024x768): the ground straight ahead of the player, and
# a point of the quit question's first button beside its word, and the middle of its
# character-select button.
GROUND_AHEAD = (512, 300)
QUIT_YES = (345, 429)
QUIT_TO_CHARACTERS = (512, 429)


if __name__ == "__main__":
    unittest.main(verbosity=2)
