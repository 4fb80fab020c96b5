"""The real qv in a fight against the loopback world's monster, driven with real input events.

The servers play their fight scenario (servers/combat.py): the first character stands in the
explorable area with a monster in front of it. Each test checks what the servers received,
the screen against references in references/, and qv's log (no missing service, no
assertion), and that qv ends with exit code 0."""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from e2e_session import ScenarioSession, wait_until  # noqa: E402
import session_test  # noqa: E402

# Gaps of the client a session into a map still meets (see session_test.py).
KNOWN_GAPS = session_test.KNOWN_GAPS
OCCASIONAL_GAPS = session_test.OCCASIONAL_GAPS


class CombatTest(unittest.TestCase):
    def setUp(self):
        self.session = ScenarioSession(self.id().split(".")[-1], "combat", archive="full.dat")
        self.addCleanup(self.session.stop)
        self.session.start()
        self.manifest = self.session.manifest
        self.account = self.manifest["account"]

    def tearDown(self):
        allowed = KNOWN_GAPS + OCCASIONAL_GAPS
        faults = [line for line in self.session.log_faults()
                  if not any(gap in line for gap in allowed)]
        self.assertEqual(faults, [], "qv's log shows a missing service or an assertion")
        report = os.path.join(self.session.dir, "data", "Quillvane", "Halcyra.log")
        self.assertFalse(os.path.exists(report), "qv wrote a crash report: " + report)

    # ---- Steps ----

    def enter_the_fight(self):
        """Log-in, character select, Play: the first character enters the explorable area
        and the servers put the monster before it."""
        s = self.session
        s.wait_screen("log-in screen", lambda p: s.stable(p, 1.0))
        s.type_text(self.account["email"])
        s.key("Tab")
        s.type_text(self.account["password"])
        s.key("Return")
        s.wait_message("auth", 56)
        s.wait_screen("character select", lambda p: s.stable(p, 1.0))
        s.click(*session_test.PLAY_BUTTON)
        explorable = self.manifest["maps"]["explorable"]
        connect = s.wait_event("the game connection",
                               lambda e: e.get("server") == "game" and e.get("event") == "connect")
        self.assertEqual(connect["mission"], explorable["mission"])
        s.wait_message("game", 0x90)
        fight = s.wait_event("the fight", lambda e: e.get("event") == "fight")
        self.assertTrue(fight["monster"])
        self.assertTrue(fight["skills"])
        s.wait_screen("the explorable area", lambda p: s.stable(p, 1.5))
        return fight

    def quit_with_close_button(self):
        s = self.session
        s.click(*session_test.CLOSE_BUTTON)
        wait_until("qv to end", lambda: s.qv.poll() is not None)
        self.assertEqual(s.qv.returncode, 0, s.stderr_text()[-3000:])

    # ---- Tests ----

    def test_target_skill_attack_and_death(self):
        """The target key picks the monster; skill key 1 casts the bar's first skill on it;
        the interact key attacks it until it dies."""
        s = self.session
        fight = self.enter_the_fight()
        monster, skills = fight["monster"], fight["skills"]
        s.press("Tab")
        s.press("1")
        used = s.wait_event("the first skill", lambda e: e.get("event") == "skill")
        self.assertEqual((used["skill"], used["target"]), (skills[0], monster))
        use = s.wait_event("the skill message", lambda e: e.get("server") == "game"
                           and e.get("id") == 0x1F)
        self.assertEqual(use["fields"][3], monster)
        s.press("space")
        attack = s.wait_event("the attack", lambda e: e.get("event") == "attack")
        self.assertEqual(attack["target"], monster)
        s.wait_event("the monster's death", lambda e: e.get("event") == "death")
        self.quit_with_close_button()
        text = s.stderr_text()
        self.assertNotIn("shows nothing", text)


if __name__ == "__main__":
    unittest.main(verbosity=2)
