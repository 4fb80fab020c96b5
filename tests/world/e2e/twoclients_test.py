"""Two real qv clients in one world, and the store opened from character select.

Each client runs on its own display with its own data, against one set of servers; the second
plays the world's second account. Each test checks what the servers received, what is on the
screens and both logs (no missing service, no assertion), and that qv ends with exit code 0."""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from e2e_session import (PeerSession, Session, changed, log_in,  # noqa: E402
                         screen_matches, wait_until)

CLOSE_BUTTON = (1011, 10)
PLAY_BUTTON = (931, 734)
# Character select's offer panel (the world's layout: top left).
OFFER_PANEL = (102, 30)
# The chat window's lines (bottom left of the game screen in the world's layout).
CHAT_BOX = (0, 400, 512, 768)
STORE_OFFER_REQUEST = 29
# Stand-ins that a session into the outpost still reaches (see session_test.py).
KNOWN_GAPS = ("Label: no effective map types",)
OCCASIONAL_GAPS = ("Character summary: the mission service keeps no summary value",)


class TwoClientsTest(unittest.TestCase):
    def setUp(self):
        self.sessions = []
        self.known_gaps = ()

    def start(self, name, host=None, account=None):
        session = Session(name) if host is None else PeerSession(name, host, account)
        self.addCleanup(session.stop)
        self.sessions.append(session)
        session.start()
        return session

    def tearDown(self):
        for s in self.sessions:
            allowed = tuple(self.known_gaps) + (OCCASIONAL_GAPS if self.known_gaps else ())
            faults = [line for line in s.log_faults() if not any(g in line for g in allowed)]
            self.assertEqual(faults, [], "%s: a missing service or an assertion" % s.dir)
            report = os.path.join(s.dir, "data", "Quillvane", "Halcyra.log")
            self.assertFalse(os.path.exists(report), "qv wrote a crash report: " + report)

    def quit(self, session):
        session.click(*CLOSE_BUTTON)
        wait_until("qv to end", lambda: session.qv.poll() is not None)
        self.assertEqual(session.qv.returncode, 0, session.stderr_text()[-3000:])

    def test_store_opens_from_character_select(self):
        """Character select asks for the account's offer and shows its panel; a click on the
        panel opens the store, which asks the servers for the offer and its catalogue, and
        shows its start page."""
        s = self.start("store")
        account = s.manifest["account"]
        log_in(s, account)
        s.wait_message("auth", 53)
        s.wait_screen("character select", lambda p: screen_matches(s, p, "charselect-offer"))
        s.click(*OFFER_PANEL)
        request = s.wait_message("auth", STORE_OFFER_REQUEST)
        self.assertEqual(request["fields"][1], 0)
        s.compare(s.wait_screen("store", lambda p: screen_matches(s, p, "store")), "store")
        self.quit(s)


if __name__ == "__main__":
    unittest.main(verbosity=2)
