"""The real qv played against the loopback world on its own display, with real input events.

Each test is one session (one Xvfb, one set of servers, one qv). Each checks what the servers
received, what is on screen against small references in references/, and qv's log: no line of
a stand-in for a missing service and no assertion, and qv ends with exit code 0."""

import hashlib
import math
import os
import struct
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import e2e_session  # noqa: E402
from e2e_session import Session, wait_until  # noqa: E402

# The top right corner's close button (pre-game screens and the game alike).
CLOSE_BUTTON = (1011, 10)
# Character select's Play and Create buttons (the world's layout of the screen).
PLAY_BUTTON = (931, 734)
CREATE_BUTTON = (92, 734)
# Its Rename button, and where the rename dialog stands.
RENAME_BUTTON = (386, 734)
RENAME_BOX = (380, 140, 640, 560)
# A point of character select over no button.
AWAY_FROM_BUTTONS = (60, 400)

# Windows the player opens and closes with a key (their default keys), where each stands in the
# world's layout: the options, the skills (built from the character's professions), the
# character's attributes, and the quest log below its title strip (it lists nothing in the world's
# outpost: only the window's body shows there); and a strip of the world beside them.
WINDOW_KEYS = (("options", "F11", (212, 84, 812, 684)),
               ("skills", "k", (212, 84, 812, 644)),
               ("attributes", "h", (212, 84, 812, 644)),
               ("quest log", "l", (212, 120, 812, 644)))
OUTSIDE_WINDOWS = (0, 300, 200, 700)
# The world map (M) over the whole screen, one world-map unit a pixel: the outpost's location
# tag with its name, and the player's position icon inside the outpost's square.
WORLD_MAP_OUTPOST_BOX = (180, 180, 436, 372)
# A click on the outpost's picture opens its travel panel below and right of it: the name, the
# thumbnail beside the description, the district chooser and the buttons; its Cancel button.
WORLD_MAP_OUTPOST = (300, 318)
TRAVEL_PANEL_BOX = (342, 340, 662, 580)
TRAVEL_PANEL_CANCEL = (578, 543)

# Services that still have no owner, whose stand-ins a session into the outpost reaches. Each is
# a gap of the client, not of the world: a session fails on any other missing-service line, and
# fails when one of these is no longer logged (then it is fixed: take it off this list).
KNOWN_GAPS = ()
# Gaps a session into a map meets only now and then (the summary is asked for when a character's
# summary is refreshed, which depends on when the servers' messages arrive): allowed, not required.
OCCASIONAL_GAPS = ()


def as_float(word):
    return struct.unpack("<f", struct.pack("<I", word & 0xFFFFFFFF))[0]


def moved_away(event, spawn, distance=50.0):
    """A move message (path 0x44 or position 0x4E) whose point lies `distance` from the spawn."""
    x, y = (as_float(w) for w in event["fields"][0])
    return math.hypot(x - spawn[0], y - spawn[1]) >= distance


def portal_user_id(email):
    return hashlib.sha1(("portal user " + email).encode()).digest()[:16].hex()


class SessionTest(unittest.TestCase):
    def setUp(self):
        self.session = Session(self.id().split(".")[-1])
        self.addCleanup(self.session.stop)
        self.session.start()
        self.account = self.session.manifest["account"]

    def tearDown(self):
        known = getattr(self, "known_gaps", ())
        allowed = tuple(known) + (OCCASIONAL_GAPS if getattr(self, "in_game", False) else ())
        faults = [line for line in self.session.log_faults()
                  if not any(gap in line for gap in allowed)]
        self.assertEqual(faults, [], "qv's log shows a missing service or an assertion")
        # A crash or an assertion leaves its report in the data folder.
        report = os.path.join(self.session.dir, "data", "Quillvane", "Halcyra.log")
        self.assertFalse(os.path.exists(report), "qv wrote a crash report: " + report)
        text = self.session.stderr_text()
        fixed = [gap for gap in known if gap not in text]
        self.assertEqual(fixed, [], "no longer logged: take these off KNOWN_GAPS")

    def show_login(self):
        s = self.session
        # The log-in screen is the first screen once the start-up frames are drawn.
        s.compare(s.wait_screen("log-in screen", lambda p: self._matches(p, "login")), "login")

    def log_in(self):
        s = self.session
        self.show_login()
        s.type_text(self.account["email"])
        s.key("Tab")
        s.type_text(self.account["password"])
        s.key("Return")
        login = s.wait_message("auth", 56)
        self.assertEqual(login["fields"][1], portal_user_id(self.account["email"]))
        self.assertEqual(login["fields"][2], "<hidden>")
        e2e_session.wait_charselect(s, login)
        return login

    def quit_with_close_button(self):
        s = self.session
        s.click(*CLOSE_BUTTON)
        wait_until("qv to end", lambda: s.qv.poll() is not None)
        self.assertEqual(s.qv.returncode, 0, s.stderr_text()[-3000:])

    def toggle_window(self, name, key, box, before):
        """The window's key opens it over the world, which is still drawn around it (the
        game's frame keeps the whole screen), and the same key closes it."""
        s = self.session
        s.key(key)
        s.wait_screen(name + " window", lambda p: e2e_session.changed(before, p, box))
        shown = s.screenshot()
        self.assertFalse(e2e_session.changed(before, shown, OUTSIDE_WINDOWS, share=0.05),
                         "the world around the %s window changed" % name)
        s.key(key)
        s.wait_screen(name + " window closed", lambda p: self._matches(p, "outpost"))
        self.assertNotIn("Invalid frustum", s.stderr_text())

    def world_map(self):
        """M shows the world map: the outpost's tag draws its picture and the position icon the
        player's arrow (a tag of a map type without pictures draws a magenta square, an icon
        whose material loses its picture a white one); a click on the outpost opens its travel
        panel, which Cancel closes; M closes the map again."""
        s = self.session
        s.key("m")
        box = WORLD_MAP_OUTPOST_BOX
        shown = s.wait_screen("the world map", lambda p: self._matches(p, "outpost-worldmap", box))
        s.compare(shown, "outpost-worldmap", box)
        s.click(*WORLD_MAP_OUTPOST)
        panel = s.wait_screen("the travel panel",
                              lambda p: self._matches(p, "outpost-travel", TRAVEL_PANEL_BOX))
        s.compare(panel, "outpost-travel", TRAVEL_PANEL_BOX)
        s.click(*TRAVEL_PANEL_CANCEL)
        s.wait_screen("the travel panel closed",
                      lambda p: self._matches(p, "outpost-worldmap", box))
        s.key("m")
        s.wait_screen("the world map closed", lambda p: self._matches(p, "outpost"))

    def _matches(self, picture, reference, box=None):
        if os.environ.get("QV_E2E_UPDATE_REFERENCES") == "1":
            # Making references: the screen that has stopped changing (look at them before
            # committing them).
            return self.session.ready_for_reference(picture, reference)
        try:
            self.session.compare(picture, reference, box)
            return True
        except AssertionError:
            return False

    def test_login_screen_then_quit(self):
        """The log-in screen is shown and its close button ends the program cleanly."""
        self.show_login()
        self.quit_with_close_button()
        # Connected to the authentication server, and nothing of the account sent.
        s = self.session
        self.assertTrue(any(e.get("server") == "auth" and e.get("event") == "connect"
                            for e in s.server_events()))
        self.assertFalse(any(e.get("id") == 56 for e in s.server_events()))

    def test_login_reaches_character_select(self):
        """Typed e-mail and password log the portal account in; the password never reaches
        the servers' log; character select replaces the log-in screen; closing ends with 0."""
        s = self.session
        self.log_in()
        charselect = s.wait_screen("character select", lambda p: self._matches(p, "charselect"))
        s.compare(charselect, "charselect")
        # Rename, between the other buttons, opens its dialog over the characters; Escape
        # closes it again.
        s.click(*RENAME_BUTTON)
        s.wait_screen("rename dialog", lambda p: e2e_session.changed(charselect, p, RENAME_BOX))
        s.key("Escape")
        # The pointer off the Rename button, which it would keep lit.
        s.xdotool("mousemove", "--sync", *AWAY_FROM_BUTTONS)
        s.wait_screen("character select again", lambda p: self._matches(p, "charselect"))
        with open(s.log_path) as f:
            self.assertNotIn(self.account["password"], f.read())
        self.quit_with_close_button()

    def test_create_opens_character_creation(self):
        """Create on character select (the account has free slots) opens character creation
        with its play-style cards; closing ends with 0."""
        s = self.session
        self.log_in()
        s.wait_screen("character select", lambda p: self._matches(p, "charselect"))
        s.click(*CREATE_BUTTON)
        s.compare(s.wait_screen("character creation", lambda p: self._matches(p, "create")),
                  "create")
        self.quit_with_close_button()

    def test_play_enters_the_outpost(self):
        """Play on character select (a click on its button) logs the first character into
        the game: the authentication server hands it the game server of its outpost, the game
        server sees the map loaded and ready, and the outpost is on screen."""
        s = self.session
        self.known_gaps = KNOWN_GAPS
        self.in_game = True
        self.log_in()
        s.wait_screen("character select", lambda p: self._matches(p, "charselect"))
        start = s.server_events()[-1]["t"]
        s.click(*PLAY_BUTTON)
        outpost = self.session.manifest["maps"]["outpost"]
        first = self.account["characters"][0]["name"]
        login = s.wait_event("the game log-in", lambda e: e.get("event") == "game login")
        self.assertEqual((login["mission"], login["character"]), (outpost["mission"], first))
        s.wait_message("auth", 41, after=start)
        connect = s.wait_event("the game connection",
                               lambda e: e.get("server") == "game" and e.get("event") == "connect")
        self.assertEqual(connect["mission"], outpost["mission"])
        s.wait_message("game", 0x90)
        outpost_screen = s.wait_screen("outpost", lambda p: self._matches(p, "outpost"))
        s.compare(outpost_screen, "outpost")
        for name, key, box in WINDOW_KEYS:
            with self.subTest(window=name):
                self.toggle_window(name, key, box, outpost_screen)
        self.world_map()
        # Held forward key: the player walks, and the game server hears where to.
        s.hold_key("w", 1.0)
        spawn = (outpost["spawn"]["x"], outpost["spawn"]["y"])
        moved = s.wait_event("a move of the player", lambda e: e.get("server") == "game"
                             and e.get("id") in (0x44, 0x4E) and moved_away(e, spawn))
        self.assertEqual(moved["server"], "game")
        self.assertFalse(any(e.get("event") in ("refused", "error") for e in s.server_events()))
        self.quit_with_close_button()
        # The game screen's parts refill their models while their content is built, never
        # invalidating it again from inside that build.
        cyclic = [line for line in s.stderr_text().splitlines()
                  if "Cyclical model invalidation" in line]
        self.assertEqual(cyclic, [], "a content build invalidated its own models")


if __name__ == "__main__":
    unittest.main(verbosity=2)
