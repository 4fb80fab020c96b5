"""The README's short start, played by the real qv in the plain world (no scenario): log in,
choose a character, the outpost with the player the servers play (a whisper, a party, a
trade), the merchant, the world map, the portal, and a fight with a skill and an attack whose
drop is picked up.

Each step is checked on the wire (the servers' log) and on screen: against a reference where a
window shows its words, else by the box that must change. qv's log holds no missing service
and no assertion, and qv ends with exit code 0."""

import os
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import combat_test  # noqa: E402  (its screen points of the fight; its tests are not collected)
import session_test  # noqa: E402
import twoclients_test  # noqa: E402
from e2e_session import Session, changed, log_in, screen_matches, wait_until  # noqa: E402

KNOWN_GAPS = session_test.KNOWN_GAPS
OCCASIONAL_GAPS = session_test.OCCASIONAL_GAPS

# Where things are on the 1024 x 768 screen in the outpost (the world's layout): the played
# player's row in the party window (it walks about, so it is chosen there), and the merchant
# standing still on the left.
PLAYED_PLAYER_IN_PARTY = (824, 364)
MERCHANT = (192, 345)
# The world map's title and hint at the foot of the screen, below the skill bar.
WORLD_MAP_TITLE_BOX = (400, 750, 624, 768)
SKILL_BAR_BOX = (312, 708, 712, 758)
AWAY = combat_test.AWAY
# The trade window down to its buttons (the chat lines below it change with the played
# player's talk).
TRADE_BOX = (228, 44, 716, 575)
# The nearer waiting hound with its name, right of the player's figure in the explorable area.
HOUND_BOX = (575, 300, 680, 395)


def bright_share(picture, box):
    """The share of the box's pixels with a bright channel: the skill bar's icons over the dark
    of a loading screen."""
    values = list(picture.crop(box).getdata())
    return sum(1 for v in values if max(v) > 120) / float(len(values))


class FirstHourTest(unittest.TestCase):
    def setUp(self):
        # Any argument for the servers replaces the sessions' default, which leaves out the
        # player the servers play: this session plays with it.
        self.session = Session("first_hour", server_args=["--agents", "0"])
        self.addCleanup(self.session.stop)
        self.session.start()
        self.manifest = self.session.manifest
        self.account = self.manifest["account"]
        self.me = self.account["characters"][0]["name"]
        played = [a for a in self.manifest["other_accounts"] if a.get("played_by_servers")]
        self.assertEqual(len(played), 1, "the world has one account the servers play")
        self.wren = played[0]["characters"][0]["name"]

    def tearDown(self):
        allowed = KNOWN_GAPS + OCCASIONAL_GAPS
        faults = [line for line in self.session.log_faults()
                  if not any(gap in line for gap in allowed)]
        self.assertEqual(faults, [], "qv's log shows a missing service or an assertion")
        report = os.path.join(self.session.dir, "data", "Quillvane", "Halcyra.log")
        self.assertFalse(os.path.exists(report), "qv wrote a crash report: " + report)

    # ---- Helpers ----

    def played_event(self, what, event, **fields):
        """The first event the played player logged of that kind with those fields."""
        return self.session.wait_event(what, lambda e: e.get("conn") == "played"
                                       and e.get("event") == event
                                       and all(e.get(k) == v for k, v in fields.items()))

    def mine(self, what, event, after=0.0, **fields):
        return self.session.wait_event(what, lambda e: e.get("conn") != "played"
                                       and e.get("event") == event and e.get("t", 0) >= after
                                       and all(e.get(k) == v for k, v in fields.items()))

    def reference(self, what, name, box=None):
        """The screen (or its box) against its reference; while references are made, once the
        box has settled (the played player may walk about behind it)."""
        s = self.session
        if os.environ.get("QV_E2E_UPDATE_REFERENCES") == "1":
            picture = s.wait_screen(what, lambda p: s.stable(p.crop(box) if box else p, 1.5,
                                                             moving=0.02))
        else:
            picture = s.wait_screen(what, lambda p: screen_matches(s, p, name, box))
        s.compare(picture, name, box)

    def step_changes(self, what, box, act):
        """Does `act` and waits until the box on screen changes."""
        s = self.session
        before = s.screenshot()
        act()
        return s.wait_screen(what, lambda p: changed(before, p, box))

    # ---- The short start ----

    def test_the_short_start(self):
        s = self.session
        self.enter_the_outpost()
        self.whisper()
        self.invite()
        self.trade()
        self.merchant()
        self.world_map()
        self.through_the_portal()
        self.fight()
        s.click(*session_test.CLOSE_BUTTON)
        wait_until("qv to end", lambda: s.qv.poll() is not None)
        self.assertEqual(s.qv.returncode, 0, s.stderr_text()[-3000:])
        self.assertNotIn("has no map", s.stderr_text())
        refused = [e for e in s.server_events() if e.get("event") in (
            "refused", "error", "trade refused", "declined", "skill refused")]
        self.assertEqual(refused, [])

    def enter_the_outpost(self):
        """Log-in, character select, Play: the outpost, the skill bar loaded with the
        profession's skills, the played player there and greeting by name."""
        s = self.session
        log_in(s, self.account)
        s.wait_screen("character select", lambda p: screen_matches(s, p, "charselect"))
        s.click(*session_test.PLAY_BUTTON)
        outpost = self.manifest["maps"]["outpost"]
        login = s.wait_event("the game log-in", lambda e: e.get("event") == "game login")
        self.assertEqual((login["mission"], login["character"]), (outpost["mission"], self.me))
        s.wait_message("game", 0x90)
        fight = self.mine("the skill bar", "fight")
        profession = self.account["characters"][0]["profession"]
        skills = next(p["skills"] for p in self.manifest["professions"] if p["id"] == profession)
        self.assertEqual(fight["skills"], skills[:8])
        self.assertEqual(fight["monsters"], [])
        self.mine("the played player shown", "player shown", player=self.wren)
        self.played_event("the greeting", "chat relayed", to=[self.me])
        self.mine("the stock", "stock")
        s.xdotool("mousemove", "--sync", *AWAY)
        s.wait_screen("the skill bar drawn", lambda p: bright_share(p, SKILL_BAR_BOX) > 0.05)
        # The party window of one names the player (the chat lines change with the played
        # player's talk, the skill bar with its glow).
        self.reference("the party window of one", "first-outpost", twoclients_test.PARTY_WINDOW)

    def whisper(self):
        """A whisper to the played player is answered with one."""
        s = self.session
        s.key("Return")
        s.type_text('"')
        s.type_text(self.wren)
        s.key("Return")
        self.step_changes("the answer on screen", twoclients_test.CHAT_LINES, lambda: (
            s.type_text("hello"), s.key("Return"),
            self.mine("the whisper", "whisper", to=self.wren),
            self.played_event("the whisper heard", "whisper heard", sender=self.me),
            self.played_event("the answer", "whisper", to=self.me)))

    def invite(self):
        """The party window's name edit: the played player accepts at once, and the window
        lists the party of two."""
        s = self.session
        row = s.wait_screen("the party window's name edit", lambda p: twoclients_test.name_edit_at(
            p) is not None and s.stable(p, seconds=1.0))
        s.click(*twoclients_test.name_edit_at(row))
        s.type_text(self.wren)
        invite = self.step_changes("the party of two", twoclients_test.PARTY_WINDOW, lambda: (
            s.key("Return"), self.played_event("the party joined", "party joined")))
        self.assertIsNotNone(invite)
        self.assertEqual(s.wait_message("game", twoclients_test.PARTY_INVITE_BY_NAME)["fields"],
                         [self.wren])
        s.xdotool("mousemove", "--sync", *AWAY)
        self.reference("the party window", "first-party", twoclients_test.PARTY_WINDOW)

    def trade(self):
        """A click on the played player (its row in the party window), the trade button: its
        offer (an item and gold) shows in the trade window; both submit and accept, and the
        goods move into the player's backpack."""
        s = self.session
        self.step_changes("the trade button", twoclients_test.TRADE_BUTTON_BOX,
                          lambda: s.click(*PLAYED_PLAYER_IN_PARTY))
        self.step_changes("the trade window", twoclients_test.TRADE_WINDOW,
                          lambda: s.click(*twoclients_test.TRADE_BUTTON))
        self.mine("the trade", "trade started", partner=self.wren)
        self.played_event("its offer", "trade submitted")
        self.step_changes("the backpack", twoclients_test.BACKPACK_BOX,
                          lambda: s.click(*twoclients_test.BACKPACK_PLACE))
        stock = self.mine("the own stock", "stock")
        # An empty offer of one's own takes what the played player gives (the offer of an own
        # item is played by twoclients_test.py).
        s.wait_screen("the offer settled", lambda p: s.stable(p, seconds=1.0, moving=0.02))
        s.click(*twoclients_test.SUBMIT_WITH_PARTNERS_OFFER)
        self.mine("the offer", "trade submitted", gold=0, items=[])
        self.played_event("its acceptance", "trade accepted")
        s.xdotool("mousemove", "--sync", *AWAY)
        self.reference("the trade", "first-trade", TRADE_BOX)
        self.step_changes("the trade closed", twoclients_test.TRADE_WINDOW, lambda: (
            s.click(*twoclients_test.ACCEPT_BOTH_SUBMITTED),
            self.mine("the goods moved", "traded", to=self.wren)))
        mine = self.mine("my side", "traded", to=self.wren)
        theirs = self.played_event("its side", "traded")
        self.assertEqual((mine["items"], mine["gold"]), ([], 0))
        self.assertEqual(len(theirs["items"]), 1)
        self.assertGreater(theirs["gold"], 0)
        self.assertEqual(mine["now_gold"], self.manifest["starting_gold"] + theirs["gold"])
        self.assertEqual(mine["now_items"], sorted(stock["items"] + theirs["items"]))

    def merchant(self):
        """A click on the merchant and the interact key open its window with the goods; the
        first one is bought."""
        s = self.session
        s.click(*MERCHANT)
        s.key("space")
        goods = self.mine("the merchant", "merchant")["goods"]
        self.assertTrue(goods)
        s.xdotool("mousemove", "--sync", *AWAY)
        self.reference("the merchant's window", "first-merchant", combat_test.MERCHANT_BOX)
        s.click(*combat_test.FIRST_WARE)
        s.click(*combat_test.BUY_BUTTON)
        bought = self.mine("the purchase", "bought")
        self.assertEqual(s.wait_message("game", 0x54)["fields"][5], [goods[0]])
        self.assertGreater(bought["price"], 0)
        # Closed before the next key: while it is open its page takes the keys.
        self.step_changes("the merchant's window closed", combat_test.MERCHANT_BOX,
                          lambda: s.key("Escape"))

    def world_map(self):
        """M opens the world map (the world's parchment and the maps' pictures over the screen,
        its title and hint at the foot), M closes it again."""
        s = self.session
        self.step_changes("the world map", WORLD_MAP_TITLE_BOX, lambda: s.key("m"))
        self.step_changes("the world map closed", WORLD_MAP_TITLE_BOX, lambda: s.key("m"))

    def through_the_portal(self):
        """The forward key held walks into the portal: the explorable area, with the two
        hounds waiting before the player."""
        s = self.session
        # The inventory the trade opened closes first: it would hide the hounds.
        self.step_changes("the inventory closed", twoclients_test.BACKPACK_BOX, lambda: s.key("i"))
        s.xdotool("keydown", "w")
        try:
            s.wait_event("the travel order", lambda e: e.get("event") == "travel")
        finally:
            s.xdotool("keyup", "w")
        explorable = self.manifest["maps"]["explorable"]
        connect = s.wait_event("the explorable area", lambda e: e.get("event") == "connect"
                               and e.get("mission") == explorable["mission"])
        self.fight_record = s.wait_event("the hounds", lambda e: e.get("event") == "fight"
                                         and e.get("conn") == connect["conn"])
        self.assertGreaterEqual(len(self.fight_record["monsters"]), 2)
        s.wait_screen("the explorable area", lambda p: s.stable(p, 1.5, moving=0.02))
        # The nearer hound, named, beside the player's figure (others roam further off).
        self.reference("the hounds before the player", "first-hounds", HOUND_BOX)

    def fight(self):
        """Tab targets a hound (the nearest of those waiting); the bar's second skill, by its
        key, each blow once the last has landed, kills it; its drop is picked up with a
        click."""
        s = self.session
        skills = self.fight_record["skills"]
        alive = s.screenshot()
        s.key("Tab")
        s.key("2")
        use = s.wait_message("game", 0x4D)
        monster = use["fields"][2]
        self.assertEqual(use["fields"][0], skills[1])
        self.assertIn(monster, self.fight_record["monsters"])

        def hits():
            return len([e for e in s.server_events() if e.get("event") == "damage"
                        and e.get("target") == monster])

        def dead():
            return any(e.get("event") == "death" and e.get("agent") == monster
                       for e in s.server_events())
        for blow in range(1, 6):
            wait_until("blow %d" % blow, lambda: hits() >= blow or dead())
            if dead():
                break
            s.key("2")
        s.wait_event("the hound's death", lambda e: e.get("event") == "death"
                     and e.get("agent") == monster)
        s.wait_screen("the hound tipped over",
                      lambda p: changed(alive, p, combat_test.MONSTER_BOX))
        drop = s.wait_event("the drop", lambda e: e.get("event") == "drop")
        # The drop may not be drawn yet when the server tells of it, so its going is checked on
        # the wire: a picture taken before it shows would wait for a change that never comes.
        s.click(*combat_test.DROP)
        s.wait_event("the pick-up", lambda e: e.get("event") == "picked up"
                     and e.get("item") == drop["item"])
        self.assertEqual(s.wait_message("game", 0x46)["fields"][0], drop["agent"])

if __name__ == "__main__":
    unittest.main(verbosity=2)
