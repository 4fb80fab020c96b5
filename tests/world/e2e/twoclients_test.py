"""Two real qv clients in one world, and the offer panel of character select.

Each client runs on its own display with its own data, against one set of servers; the second
plays the world's second account. Each test checks what the servers received, what is on the
screens and both logs (no missing service, no assertion), and that qv ends with exit code 0."""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from e2e_session import (PeerSession, Session, changed, log_in,  # noqa: E402
                         screen_matches, wait_until)
import session_test  # noqa: E402

CLOSE_BUTTON = (1011, 10)
PLAY_BUTTON = (931, 734)
# Character select's offer panel (the world's layout: top left).
OFFER_PANEL = (102, 30)
STORE_OFFER_REQUEST = 29
# The web page confirmation's cancel button (the world's layout: the middle of the screen).
SITE_CANCEL = (617, 438)
# The party window at the right of the outpost (the world's layout): its name edit (the invite
# row), the join panel that grows below it on the invited player's screen and its accept
# button; the window's box on screen; the chat lines at the left.
PARTY_NAME_EDIT = (885, 381)
INVITE_ROW = (740, 368, 1010, 395)
JOIN_PANEL = (734, 465, 1024, 560)
ACCEPT_BUTTON = (873, 518)
PARTY_WINDOW = (728, 284, 1024, 572)
CHAT_LINES = (40, 560, 360, 690)
# The other player's character straight ahead of the first's camera, the trade button that a
# target player brings up at the top, and the trade window in the middle (the world's layout):
# the prompt's view button, the own gold, the first slot of the own cart, and the submit and
# accept buttons, which move down as the carts fill (the window is as tall as its content).
OTHER_PLAYER = (512, 400)
TRADE_BUTTON = (512, 93)
TRADE_BUTTON_BOX = (440, 80, 590, 106)
TRADE_WINDOW = (228, 44, 716, 600)
TRADE_VIEW = (396, 128)
TRADE_GOLD = (500, 164)
OWN_CART_SLOT = (272, 412)
SUBMIT_WITH_OWN_ITEM = (397, 475)
SUBMIT_WITH_PARTNERS_OFFER = (397, 546)
ACCEPT_BOTH_SUBMITTED = (648, 546)
# The inventory that a trade opens at the right (the world's layout): the bag bar's backpack,
# then the backpack's first two cells; the box that changes when the backpack opens.
BACKPACK_PLACE = (802, 488)
BACKPACK_CELLS = ((797, 545), (838, 545))
BACKPACK_BOX = (770, 510, 990, 730)
TRADE_GOLD_GIVEN = 30
PARTY_INVITE_BY_NAME = 0xA9
PARTY_ACCEPT = 0xA4
ITEM_USE = 0x37
CHANNEL_PARTY = 11


def name_edit_at(picture):
    """The party window's name edit: the first dark bar in the edit's column from the invite
    row's top (it lies a row lower on some runs), or None before the window is drawn."""
    x = PARTY_NAME_EDIT[0]
    top = bottom = None
    for row in range(INVITE_ROW[1], INVITE_ROW[3] + 40):
        if max(picture.getpixel((x, row))[:3]) < 90:
            top = row if top is None else top
            bottom = row
        elif top is not None:
            break
    return (x, (top + bottom) // 2) if top is not None else None


# Stand-ins that a session into the outpost still reaches: the same as the one-client sessions'.
KNOWN_GAPS = session_test.KNOWN_GAPS
OCCASIONAL_GAPS = session_test.OCCASIONAL_GAPS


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

    def test_offer_panel_opens_the_store_site(self):
        """Character select asks for the account's offer and shows its panel (its reference); a
        click on the panel asks before opening the store's web page (reference
        `charselect-store-site`: the confirmation over character select); no screen of the game
        changes, so the in-game store asks the servers for nothing; qv ends cleanly."""
        s = self.start("offer")
        account = s.manifest["account"]
        log_in(s, account)
        s.wait_message("auth", 53)
        s.compare(s.wait_screen("character select",
                                lambda p: screen_matches(s, p, "charselect-offer")),
                  "charselect-offer")
        s.click(*OFFER_PANEL)
        # The pointer off the store's button, which it would keep lit.
        s.xdotool("mousemove", "--sync", *session_test.AWAY_FROM_BUTTONS)
        s.compare(s.wait_screen("the store site's confirmation",
                                lambda p: screen_matches(s, p, "charselect-store-site")),
                  "charselect-store-site")
        store = [e for e in s.server_events() if e.get("server") == "auth"
                 and e.get("event") == "msg" and e.get("id") == STORE_OFFER_REQUEST]
        self.assertEqual(store, [])
        # The confirmation holds the screen until it is answered.
        s.click(*SITE_CANCEL)
        self.quit(s)

    def play(self, session, account):
        """From the log-in screen into the outpost with the account's first character."""
        log_in(session, account)
        # The other account's character select shows its own character.
        reference = "charselect" if account == session.manifest["account"] else "charselect-other"
        session.compare(session.wait_screen(
            "character select", lambda p: screen_matches(session, p, reference)), reference)
        readies = self.map_readies(session)
        session.click(*PLAY_BUTTON)
        name = account["characters"][0]["name"]
        session.wait_event("the game log-in of " + name,
                           lambda e: e.get("event") == "game login" and e.get("character") == name)
        wait_until(name + " in the outpost", lambda: self.map_readies(session) > readies)

    @staticmethod
    def map_readies(session):
        return sum(1 for e in session.server_events()
                   if e.get("server") == "game" and e.get("id") == 0x90)

    def say(self, session, line):
        """Opens the chat edit, types the line and sends it; returns the servers' record."""
        session.key("Return")
        session.type_text(line)
        session.key("Return")
        return session.wait_event("the line " + line, lambda e: e.get("server") == "game"
                                  and e.get("id") == 107 and e["fields"][1] == line)

    def test_two_clients_see_each_other_and_talk(self):
        """Two accounts play into one outpost, each on its own display: the servers show each
        client the other's character (both screens against their references), relay a line
        for everyone from the first to the second and a whisper from the second to the
        first; the first invites the second from its party window, whose window then shows
        the invitation; the second accepts with a click and both party windows show the party
        of two (references `two-a-party`, `two-b-party`); a party line from the second shows on
        the first's screen; the first trades an item and gold to the second (see `trade`); both
        clients end cleanly."""
        self.known_gaps = KNOWN_GAPS
        a = self.start("two-a")
        second = a.manifest["other_accounts"][0]
        b = self.start("two-b", host=a, account=second)
        first = a.manifest["account"]
        a_name, b_name = first["characters"][0]["name"], second["characters"][0]["name"]
        self.play(a, first)
        self.play(b, second)
        for viewer, player in ((a_name, b_name), (b_name, a_name)):
            a.wait_event("%s shown to %s" % (player, viewer),
                         lambda e: e.get("event") == "player shown" and e.get("player") == player)
        a_sees_b = a.wait_screen("a sees b", lambda p: screen_matches(a, p, "two-a"))
        a.compare(a_sees_b, "two-a")
        b.compare(b.wait_screen("b sees a", lambda p: screen_matches(b, p, "two-b")), "two-b")

        self.say(a, "!hello " + b_name)
        a.wait_event("the line relayed", lambda e: e.get("event") == "chat relayed"
                     and e.get("to") == [b_name])
        # The whisper key opens the whisper tab with its name edit; Return moves on to the
        # message, and the line goes out as a whisper to that name.
        b.key("Return")
        b.type_text('"')
        b.type_text(a_name)
        b.key("Return")
        b.type_text("psst")
        b.key("Return")
        b.wait_event("the whisper line", lambda e: e.get("id") == 107
                     and e["fields"][1] == '"%s,psst' % a_name)
        a.wait_event("the whisper", lambda e: e.get("event") == "whisper"
                     and e.get("to") == a_name)

        # A invites B by name from the party window; B's window shows the invitation.
        # The party window comes once the players met; a click before it finds the world.
        # It may already be there when A first sees B, and its rows settle a little later on
        # some runs: the click goes to the edit where it is drawn once the window is still.
        row = a.wait_screen("a's party name edit", lambda p: name_edit_at(p) is not None
                            and a.stable(p, seconds=1.0))
        before = b.screenshot()
        a.click(*name_edit_at(row))
        a.type_text(b_name)
        a.key("Return")
        invite = a.wait_message("game", PARTY_INVITE_BY_NAME)
        self.assertEqual(invite["fields"], [b_name])
        a.wait_event("the invitation", lambda e: e.get("event") == "party invite"
                     and e.get("to") == b_name)
        b.wait_screen("the invitation on b's screen", lambda p: changed(before, p, JOIN_PANEL))

        # B accepts with a click: one party of two, in the party window on both screens.
        b.click(*ACCEPT_BUTTON)
        accept = b.wait_message("game", PARTY_ACCEPT)
        b.wait_event("b joined", lambda e: e.get("event") == "party joined"
                     and e.get("party") == accept["fields"][0])
        a.compare(a.wait_screen("a's party of two", lambda p: screen_matches(
            a, p, "two-a-party", PARTY_WINDOW)), "two-a-party", PARTY_WINDOW)
        b.compare(b.wait_screen("b's party of two", lambda p: screen_matches(
            b, p, "two-b-party", PARTY_WINDOW)), "two-b-party", PARTY_WINDOW)

        # A party line from B reaches A alone and shows on A's screen.
        before = a.screenshot()
        self.say(b, "#party time")
        a.wait_event("the party line", lambda e: e.get("event") == "chat relayed"
                     and e.get("channel") == CHANNEL_PARTY and e.get("to") == [a_name])
        a.wait_screen("the party line on a's screen", lambda p: changed(before, p, CHAT_LINES))

        self.trade(a, b, a_name, b_name)
        self.quit(b)
        self.quit(a)
        faults = [e for e in a.server_events()
                  if e.get("event") in ("refused", "error", "trade refused")]
        self.assertEqual(faults, [])

    def trade(self, a, b, a_name, b_name):
        """A clicks B's character and the trade button: A's trade window opens, B is asked
        and views the trade; the inventory opens beside each trade window and each player opens
        its backpack; A drags its item into its cart and offers gold, both submit (references
        `two-a-trade`, `two-b-trade`: the item in A's cart and in B's view of A's offer) and
        accept; the servers move the item and the gold and both windows close. B then uses the
        item where the servers put it in its backpack: B's own client holds it there."""
        def traded_by(name):
            return lambda e: e.get("event") == "traded" and e.get("to") == name

        before = a.screenshot()
        a.click(*OTHER_PLAYER)
        a.wait_screen("the trade button", lambda p: changed(before, p, TRADE_BUTTON_BOX))
        before, before_a = b.screenshot(), a.screenshot()
        a.click(*TRADE_BUTTON)
        a.wait_event("the trade", lambda e: e.get("event") == "trade started"
                     and e.get("partner") == b_name)
        # Each click waits for the window it goes to: a click before it is drawn is lost.
        prompt = b.wait_screen("the trade prompt", lambda p: changed(before, p, TRADE_WINDOW))
        b.click(*TRADE_VIEW)
        a.wait_screen("a's trade window", lambda p: changed(before_a, p, TRADE_WINDOW))
        b.wait_screen("b's trade window", lambda p: changed(prompt, p, TRADE_WINDOW))
        for s in (a, b):
            before = s.screenshot()
            s.click(*BACKPACK_PLACE)
            s.wait_screen("the backpack",
                          lambda p, before=before: changed(before, p, BACKPACK_BOX))

        # A drags its item out of the backpack into its cart: the servers hear it offered.
        stock = {e["conn"]: e["items"] for e in a.server_events() if e.get("event") == "stock"}
        offer = self.drag(a, BACKPACK_CELLS[0], OWN_CART_SLOT)
        a_item = offer["item"]
        self.assertIn([a_item], list(stock.values()))
        b_item = next(items[0] for items in stock.values() if items != [a_item])
        a.click(*TRADE_GOLD)
        a.type_text(str(TRADE_GOLD_GIVEN))
        before_b = b.screenshot()
        a.click(*SUBMIT_WITH_OWN_ITEM)
        a.wait_event("a's offer", lambda e: e.get("event") == "trade submitted"
                     and e.get("gold") == TRADE_GOLD_GIVEN and e.get("items") == [a_item])
        # B's buttons move below A's offer once it is drawn: a click before that is lost.
        b.wait_screen("a's offer on b's screen", lambda p: changed(before_b, p, TRADE_WINDOW)
                      and b.stable(p, seconds=1.0))
        b.click(*SUBMIT_WITH_PARTNERS_OFFER)
        b.wait_event("b's offer", lambda e: e.get("event") == "trade submitted"
                     and e.get("gold") == 0)
        # The pointers off the submit buttons: a button that takes a new caption under a still
        # pointer is drawn lit in some runs and not in others.
        for s in (a, b):
            s.xdotool("mousemove", "--sync", *session_test.AWAY_FROM_BUTTONS)
        for s, reference in ((a, "two-a-trade"), (b, "two-b-trade")):
            s.compare(s.wait_screen(reference, lambda p, s=s, r=reference: screen_matches(
                s, p, r, TRADE_WINDOW)), reference, TRADE_WINDOW)
        open_a, open_b = a.screenshot(), b.screenshot()
        a.click(*ACCEPT_BOTH_SUBMITTED)
        a.wait_event("a accepts", lambda e: e.get("event") == "trade accepted")
        b.click(*ACCEPT_BOTH_SUBMITTED)
        gave, got = a.wait_event("a's side", traded_by(b_name)), a.wait_event(
            "b's side", traded_by(a_name))
        start = a.manifest["starting_gold"]
        self.assertEqual((gave["items"], gave["gold"], gave["now_gold"], gave["now_items"]),
                         ([a_item], TRADE_GOLD_GIVEN, start - TRADE_GOLD_GIVEN, []))
        self.assertEqual((got["now_gold"], got["now_items"]),
                         (start + TRADE_GOLD_GIVEN, sorted([a_item, b_item])))
        # The finished trade closes both windows.
        a.wait_screen("a's trade closed", lambda p: changed(open_a, p, TRADE_WINDOW))
        b.wait_screen("b's trade closed", lambda p: changed(open_b, p, TRADE_WINDOW))
        # The item is in B's backpack, after B's own: a double-click there uses it.
        self.double_click(b, BACKPACK_CELLS[1])
        use = b.wait_message("game", ITEM_USE)
        self.assertEqual(use["fields"][0], a_item)

    @staticmethod
    def drag(session, start, end):
        """Presses on `start`, moves far enough to lift what lies there, carries it to `end` and
        lets go; returns the servers' record of the offer it made."""
        session.xdotool("mousemove", "--sync", *start)
        session.xdotool("mousedown", 1)
        session.xdotool("mousemove", "--sync", start[0] - 8, start[1] - 8)
        session.xdotool("mousemove", "--sync", *end)
        wait_until("the pointer on the cart", lambda: session.pointer() == end)
        session.xdotool("mouseup", 1)
        return session.wait_event("the offer", lambda e: e.get("event") == "trade offer")

    @staticmethod
    def double_click(session, point):
        session.xdotool("mousemove", "--sync", *point)
        wait_until("the pointer on the cell", lambda: session.pointer() == point)
        session.xdotool("click", "--repeat", 2, "--delay", 80, 1)


if __name__ == "__main__":
    unittest.main(verbosity=2)
