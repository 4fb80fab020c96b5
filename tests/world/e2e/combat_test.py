"""The real qv in a fight against the loopback world's monster, driven with real input events.

The servers play their fight scenario (servers/combat.py): the first character stands in the
explorable area with a monster in front of it. Each test checks what the servers received,
the screen against references in references/, and qv's log (no missing service, no
assertion), and that qv ends with exit code 0."""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from e2e_session import ScenarioSession, changed, screen_matches, wait_until  # noqa: E402
import session_test  # noqa: E402

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "servers"))
from combat import UPGRADE_ITEM, UPGRADE_SLOT_WORD  # noqa: E402

# Gaps of the client a session into a map still meets (see session_test.py).
KNOWN_GAPS = session_test.KNOWN_GAPS
OCCASIONAL_GAPS = session_test.OCCASIONAL_GAPS

# Where things are on the 1024 x 768 screen in the world's layout (builder/gen_forms.py):
# the skill bar's eight slots of 50 across the foot of the screen, from x 312.
SKILL_SLOT_Y, SKILL_SLOT_X0, SKILL_SLOT_STEP = 733, 337, 50
# The drop lies nearer than the monster and to the left of the player's figure.
DROP = (397, 370)
# The inventory window in the middle of the screen: the bag bar's second place (the backpack,
# bag slot 1); once the backpack is open, its first cell (the window grows down to the screen's
# foot).
BACKPACK_PLACE = (296, 491)
BACKPACK_FIRST_CELL = (430, 574)
# Boxes that change when the inventory opens, and when the backpack opens in it.
INVENTORY_BOX = (220, 100, 800, 400)
BACKPACK_BOX = (410, 550, 620, 750)
# With the backpack open: its last cell (the upgrade the player carries) and the equipment's
# weapon slot, at the equipment pane's right.
BACKPACK_LAST_CELL = (594, 724)
WEAPON_SLOT = (772, 224)
# On the doll, above the figure's right shoulder: only the blade of a weapon in its hand
# reaches there.
BLADE_BOX = (470, 208, 490, 244)
# The merchant's window: its first ware, and its buy button.
FIRST_WARE = (200, 336)
BUY_BUTTON = (90, 726)
# Its sell page's tab, the page's first item (the backpack's first slot) and its sell button; the
# figure of the carried gold at the top of the sell page, and the whole window.
SELL_TAB = (106, 283)
FIRST_ITEM_TO_SELL = (230, 396)
SELL_BUTTON = (105, 723)
CARRIED_GOLD_BOX = (200, 316, 256, 340)
MERCHANT_BOX = (15, 260, 450, 750)
# Above the standing monster's back, to the right of the player's figure (and clear of the name
# plates and of the monster behind it): only its body, tipped up by its death sequence, reaches
# there.
MONSTER_BOX = (606, 342, 624, 354)
# Above the right shoulder of the player's figure, beside its head: only the arm, raised by a cast
# or a blow, reaches there.
CAST_BOX = (524, 366, 536, 392)
# The player's figure in the middle of the screen.
FIGURE_BOX = (480, 370, 545, 475)
# Where the pointer rests between clicks: the sky, over no agent and no window.
AWAY = (960, 120)


def skill_slot(index):
    return SKILL_SLOT_X0 + SKILL_SLOT_STEP * index, SKILL_SLOT_Y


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
        s.wait_screen("log-in screen", lambda p: screen_matches(s, p, "login"))
        s.type_text(self.account["email"])
        s.key("Tab")
        s.type_text(self.account["password"])
        s.key("Return")
        s.wait_message("auth", 56)
        # The log-in screen stays still while the log-in is answered: only character select
        # itself says that Play is there to be clicked.
        s.wait_screen("character select", lambda p: screen_matches(s, p, "charselect"))
        s.click(*session_test.PLAY_BUTTON)
        explorable = self.manifest["maps"]["explorable"]
        connect = s.wait_event("the game connection",
                               lambda e: e.get("server") == "game" and e.get("event") == "connect")
        self.assertEqual(connect["mission"], explorable["mission"])
        s.wait_message("game", 0x90)
        fight = s.wait_event("the fight", lambda e: e.get("event") == "fight")
        self.assertEqual(len(fight["monsters"]), 2)
        self.assertTrue(fight["skills"])
        s.wait_screen("the explorable area", lambda p: s.stable(p, 1.5))
        return fight

    def quit_with_close_button(self):
        s = self.session
        s.click(*session_test.CLOSE_BUTTON)
        wait_until("qv to end", lambda: s.qv.poll() is not None)
        self.assertEqual(s.qv.returncode, 0, s.stderr_text()[-3000:])

    def wait_screen_of(self, what, reference):
        s = self.session
        if os.environ.get("QV_E2E_UPDATE_REFERENCES") == "1":
            picture = s.wait_screen(what, lambda p: s.stable(p, 1.5))
        else:
            def matches(p):
                try:
                    s.compare(p, reference)
                    return True
                except AssertionError:
                    return False
            picture = s.wait_screen(what, matches)
        s.compare(picture, reference)

    # ---- Tests ----

    def test_skills_kill_the_monster_whose_drop_is_picked_up_and_equipped(self):
        """The target key picks the nearest monster; the bar's second skill (a blow at a foe),
        first by a click on its slot, then by its key, is cast on it until it dies; it drops
        the world's weapon. A click on the drop picks it up; the inventory key opens the
        inventory, a click on the backpack opens it, and a double-click on the weapon there
        puts it on."""
        s = self.session
        fight = self.enter_the_fight()
        monster, skills = fight["monsters"][0], fight["skills"]
        alive = s.screenshot()
        s.press("Tab")
        for blow in range(1, 4):
            # Each blow once the last has landed: the bar takes one skill at a time.
            if blow == 1:
                standing = s.screenshot()
                s.click(*skill_slot(1))
                # Off the bar, so that the slot's tooltip is not in the pictures.
                s.xdotool("mousemove", "--sync", *AWAY)
                s.wait_screen("the cast's raised arm",
                              lambda p: changed(standing, p, CAST_BOX))
            else:
                s.press("2")
            wait_until("blow %d" % blow, lambda: len(
                [e for e in s.events("damage") if e.get("target") == monster]) >= blow)
        s.wait_event("the monster's death", lambda e: e.get("event") == "death")
        s.wait_screen("the monster's death sequence", lambda p: changed(alive, p, MONSTER_BOX))
        drop = s.wait_event("the drop", lambda e: e.get("event") == "drop")
        uses = [e["fields"] for e in s.server_events()
                if e.get("server") == "game" and e.get("id") == 0x4D]
        self.assertEqual(len(uses), 3)
        self.assertTrue(all(u[0] == skills[1] and u[2] == monster for u in uses), uses)
        self.assertTrue(drop["item"])
        self.wait_screen_of("the fallen monster", "combat-fallen")

        s.click(*DROP)
        taken = s.wait_event("the pick-up", lambda e: e.get("event") == "picked up")
        self.assertEqual(taken["item"], drop["item"])
        pick = s.wait_message("game", 0x46)
        self.assertEqual(pick["fields"][0], drop["agent"])

        before = s.screenshot()
        s.press("i")
        s.wait_screen("the inventory", lambda p: changed(before, p, INVENTORY_BOX))
        before = s.screenshot()
        s.click(*BACKPACK_PLACE)
        s.wait_screen("the backpack", lambda p: changed(before, p, BACKPACK_BOX))
        s.xdotool("mousemove", *BACKPACK_FIRST_CELL)
        wait_until("the pointer on the cell", lambda: s.pointer() == BACKPACK_FIRST_CELL)
        unarmed = s.screenshot()
        s.xdotool("click", "--repeat", 2, "--delay", 80, 1)
        equipped = s.wait_event("the weapon put on", lambda e: e.get("event") == "equipped")
        self.assertEqual(equipped["item"], drop["item"])
        use = s.wait_message("game", 0x37)
        self.assertEqual(use["fields"][0], drop["item"])
        s.wait_screen("the blade in the doll's hand", lambda p: changed(unarmed, p, BLADE_BOX))
        self.wait_screen_of("the weapon on the doll", "combat-equipped")

        # The upgrade, picked up by a double-click, goes with the pointer onto the weapon: the
        # game server hears the weapon as its target (0x87), names the slot (0x16E) and hears
        # the upgrade for it (0x86).
        s.xdotool("mousemove", *BACKPACK_LAST_CELL)
        wait_until("the pointer on the upgrade", lambda: s.pointer() == BACKPACK_LAST_CELL)
        s.xdotool("click", "--repeat", 2, "--delay", 80, 1)
        s.click(*WEAPON_SLOT)
        target = s.wait_event("the upgrade's target", lambda e: e.get("event") == "upgrade"
                              and e.get("id") == 0x87)
        self.assertEqual(target["fields"][1], drop["item"])
        applied = s.wait_event("the upgrade applied", lambda e: e.get("event") == "upgrade"
                               and e.get("id") == 0x86)
        self.assertEqual(applied["fields"], [UPGRADE_SLOT_WORD, UPGRADE_ITEM])

        # With the inventory closed again, the target key picks the other monster and the
        # interact key attacks it: the figure raises its sword arm for the blow.
        s.xdotool("mousemove", "--sync", *AWAY)
        before = s.screenshot()
        s.press("i")
        s.wait_screen("the inventory closed", lambda p: changed(before, p, FIGURE_BOX))
        s.press("Tab")
        before = s.screenshot()
        s.press("space")
        attack = s.wait_event("the attack", lambda e: e.get("event") == "attack")
        self.assertEqual(attack["target"], fight["monsters"][1])
        s.wait_screen("the attack's raised arm", lambda p: changed(before, p, CAST_BOX))
        self.quit_with_close_button()

    def test_the_merchant_window_opens_with_its_goods(self):
        """The key that targets the nearest person picks the merchant; the interact key
        opens its window with the goods to buy; a click on the first and one on the buy
        button buy it. The sell page's tab shows the carried items; a click on the first and
        one on the sell button sell it, and the carried gold's figure changes."""
        s = self.session
        self.enter_the_fight()
        s.press("v")
        s.press("space")
        merchant = s.wait_event("the merchant", lambda e: e.get("event") == "merchant")
        self.assertTrue(merchant["goods"])
        talk = s.wait_event("the talk", lambda e: e.get("server") == "game"
                            and e.get("id") in (0x3A, 0x40))
        self.assertTrue(talk["fields"][0])
        self.wait_screen_of("the merchant's window", "combat-merchant")

        # The first ware chosen and bought: the buy page names its quantity (0x54) and pays
        # twice its value.
        s.click(*FIRST_WARE)
        s.click(*BUY_BUTTON)
        bought = s.wait_event("the purchase", lambda e: e.get("event") == "bought")
        buy = s.wait_message("game", 0x54)
        kind, gold, _, _, _, items, counts = buy["fields"]
        self.assertEqual((kind, items, counts), (1, [merchant["goods"][0]], [1]))
        self.assertEqual(gold, bought["price"])
        self.assertEqual(bought["gold"], self.manifest["starting_gold"] - gold)

        # The sell page lists the backpack (the upgrade and the purchase); selling its first
        # item asks for the item's value (0x51, kind 11) and the gold shown grows by that.
        before = s.screenshot()
        s.click(*SELL_TAB)
        s.xdotool("mousemove", "--sync", *AWAY)
        s.wait_screen("the sell page", lambda p: changed(before, p, MERCHANT_BOX))
        self.wait_screen_of("the sell page", "combat-sell")
        before = s.screenshot()
        s.click(*FIRST_ITEM_TO_SELL)
        s.click(*SELL_BUTTON)
        s.xdotool("mousemove", "--sync", *AWAY)
        sold = s.wait_event("the sale", lambda e: e.get("event") == "sold")
        sale = s.wait_message("game", 0x51)
        self.assertIn(sold["item"], (bought["item"], UPGRADE_ITEM))
        self.assertEqual(sale["fields"], [11, 0, [sold["item"]], sold["price"], []])
        self.assertEqual(sold["gold"], bought["gold"] + sold["price"])
        s.wait_screen("the carried gold's new figure",
                      lambda p: changed(before, p, CARRIED_GOLD_BOX))
        self.assertEqual(s.events("declined"), [])
        self.quit_with_close_button()


if __name__ == "__main__":
    unittest.main(verbosity=2)
