#!/usr/bin/python3
"""Two players trade in the loopback world: each carries gold and an item of its own, a trade
action on the other's agent opens the trade, offers are made, refused where they cannot be
kept, submitted, accepted, and the items and gold change hands. Driven through the client's
side of the wire."""
import os
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import combat  # noqa: E402
import social  # noqa: E402
import social_test  # noqa: E402
import trade  # noqa: E402
import world_servers as ws  # noqa: E402
from world_servers_test import WorldFixture, messages  # noqa: E402


class TradeTest(WorldFixture):
    enter = social_test.TwoPlayers.enter

    def setUp(self):
        super().setUp()
        # The stand-in world lacks what players carry: items and gold.
        self.world.data["items"] = [
            {"index": 0, "kind": "weapon", "item_type": 27, "model_file": 0x1000,
             "name_text": 98300, "value": 50},
            {"index": 2, "kind": "armor", "item_type": 0, "model_file": 0x1001,
             "name_text": 98302, "value": 40},
            {"index": 3, "kind": "bag", "item_type": 3, "model_file": 0x1002,
             "name_text": 98303, "value": 10}]
        self.world.data["starting_gold"] = 100

    def stocked(self, game):
        """The inventory a player is given on entering: (gold, the item's id)."""
        seen, gold = game.expect(combat.C_GOLD_ADD)
        # The backpack holds the world's bag as its item, announced before it: the client opens
        # a pane only on a bag slot that holds a bag item.
        backpack = [v for v in messages(seen, combat.C_BAG_CREATE)
                    if v[2] == combat.BACKPACK_SLOT][0]
        self.assertIn(backpack[5], [v[0] for v in messages(seen, combat.C_ITEM_NEW)])
        seen, placed = game.expect(combat.C_ITEM_PLACE)
        self.assertEqual(placed[2], combat.BACKPACK)
        return gold[1], placed[1]

    @staticmethod
    def until(game, msg_id, match=lambda values: True):
        while True:
            values = game.expect(msg_id)[1]
            if match(values):
                return values

    def answer(self, game, request, values, expected):
        game.send(request, values)
        self.assertEqual(self.until(game, trade.T_ANSWER), [expected], hex(request))

    def test_an_item_and_gold_change_hands_once_both_accept(self):
        first, second = social.accounts(self.world.data)
        _, a_game, a_char, a_agent = self.enter(first)
        a_gold, a_item = self.stocked(a_game)
        _, b_game, b_char, b_agent = self.enter(second)
        seen, _ = social_test.TwoPlayers.agent_created(a_game, b_agent)
        b_player = messages(seen, ws.C_PLAYER_DATA)[-1][0]
        # B meets A before its own inventory arrives.
        seen, _ = social_test.TwoPlayers.agent_created(b_game, a_agent)
        a_player = messages(seen, ws.C_PLAYER_DATA)[-1][0]
        b_gold, b_item = self.stocked(b_game)
        self.assertEqual(a_gold, self.world.data["starting_gold"])
        self.assertNotEqual(a_item, b_item)

        # A's trade action on B's agent: A's window opens, B is asked.
        a_game.send(trade.G_TARGET_ACTION, [b_agent])
        self.assertEqual(self.until(a_game, trade.T_OPENED), [b_player])
        self.assertEqual(self.until(b_game, trade.T_ASKED), [a_player])
        b_game.send(trade.G_TRADE_SEEN, [a_player])

        # Offers: only what one carries, once; B hears how many items A offers.
        self.answer(a_game, trade.G_TRADE_ADD, [b_item, 1], trade.REFUSED)
        for quantity in (0, 2, 0xFFFFFFFF):  # each item is a single one
            self.answer(a_game, trade.G_TRADE_ADD, [a_item, quantity], trade.REFUSED)
        self.answer(a_game, trade.G_TRADE_ADD, [a_item, 1], trade.GRANTED)
        self.answer(a_game, trade.G_TRADE_ADD, [a_item, 1], trade.REFUSED)
        self.assertEqual(self.until(b_game, trade.T_STATUS), [0, 1])
        # Accepting before both submitted, or submitting more gold than one has, is refused.
        self.answer(b_game, trade.G_TRADE_ACCEPT, [], trade.REFUSED)
        self.answer(a_game, trade.G_TRADE_SUBMIT, [a_gold + 1], trade.REFUSED)
        self.answer(a_game, trade.G_TRADE_SUBMIT, [30], trade.GRANTED)
        # B sees A's offer, then its own flags: the trade is open, B has not submitted. A first
        # offer clears nothing (the client would warn of a changed offer).
        seen, offered = b_game.expect(trade.T_PARTNER_ITEM)
        self.assertEqual(offered, [a_item, 1])
        self.assertEqual(messages(seen, trade.T_PARTNER_CLEARED), [])
        # The offered item's record comes first: B's client names what it is offered.
        self.assertEqual([v[0] for v in messages(seen, combat.C_ITEM_NEW)], [a_item])
        self.assertEqual(self.until(b_game, trade.T_FLAGS), [trade.FLAG_OPEN])
        # A withdraws and submits again: B hears of it, and sees the offer afresh.
        self.answer(a_game, trade.G_TRADE_WITHDRAW, [], trade.GRANTED)
        self.until(b_game, trade.T_PARTNER_WITHDREW)
        self.answer(a_game, trade.G_TRADE_SUBMIT, [30], trade.GRANTED)
        self.until(b_game, trade.T_PARTNER_CLEARED)
        self.assertEqual(self.until(b_game, trade.T_PARTNER_ITEM), [a_item, 1])
        self.assertEqual(self.until(b_game, trade.T_FLAGS), [trade.FLAG_OPEN])
        self.answer(b_game, trade.G_TRADE_ADD, [b_item, 1], trade.GRANTED)
        self.answer(b_game, trade.G_TRADE_SUBMIT, [0], trade.GRANTED)
        self.assertEqual(self.until(a_game, trade.T_PARTNER_ITEM), [b_item, 1])
        self.assertEqual(self.until(a_game, trade.T_FLAGS),
                         [trade.FLAG_OPEN | trade.FLAG_SUBMITTED])

        # Both accept: the trade ends on both sides, then the items and gold move.
        self.answer(a_game, trade.G_TRADE_ACCEPT, [], trade.GRANTED)
        self.answer(b_game, trade.G_TRADE_ACCEPT, [], trade.GRANTED)
        for game, gave, got, gold in ((a_game, a_item, b_item, (combat.C_GOLD_SUB, 30)),
                                      (b_game, b_item, a_item, (combat.C_GOLD_ADD, 30))):
            game.expect(trade.T_DONE)
            changes = {}
            wanted = {combat.C_ITEM_DELETE, combat.C_ITEM_NEW, combat.C_ITEM_PLACE, gold[0]}
            while not wanted <= changes.keys():
                msg_id, values = game.receive()
                changes[msg_id] = values
            self.assertEqual(changes[combat.C_ITEM_DELETE], [0, gave])
            self.assertEqual(changes[combat.C_ITEM_NEW][0], got)
            self.assertEqual(changes[combat.C_ITEM_PLACE][1:3], [got, combat.BACKPACK])
            self.assertEqual(changes[gold[0]], [combat.INVENTORY, gold[1]])
        traded = {r["to"]: r for r in self.logged("game", "traded")}
        self.assertEqual(traded[b_char["name"]]["now_gold"], a_gold - 30)
        self.assertEqual(traded[b_char["name"]]["now_items"], [b_item])
        self.assertEqual(traded[a_char["name"]]["now_items"], [a_item])

        # The trade is over: a request about it is not answered, and a new trade can start.
        b_game.send(trade.G_TARGET_ACTION, [a_agent])
        self.assertEqual(self.until(b_game, trade.T_OPENED), [a_player])

    def test_a_cancel_closes_both_sides(self):
        first, second = social.accounts(self.world.data)
        _, a_game, _, a_agent = self.enter(first)
        _, b_game, _, b_agent = self.enter(second)
        a_game.send(trade.G_TARGET_ACTION, [b_agent])
        self.until(a_game, trade.T_OPENED)
        self.until(b_game, trade.T_ASKED)
        # A second trade with a player who trades already is refused without a word.
        a_game.send(trade.G_TARGET_ACTION, [b_agent])
        self.assertEqual(len(self.logged("game", "trade refused")), 1)
        self.answer(b_game, trade.G_TRADE_CANCEL, [], trade.GRANTED)
        self.assertEqual(self.until(a_game, trade.T_ANSWER), [trade.CANCELLED])
        self.assertEqual(len(self.logged("game", "trade cancelled")), 1)


class ExchangeTest(unittest.TestCase):
    """Whether an accepted trade can be carried out, without a world."""

    class Side:
        def __init__(self, items, gold):
            self.stock = trade.Stock(gold)
            self.stock.items = {item: (0, slot) for slot, item in enumerate(items)}

    def test_items_move_only_where_they_fit_and_gold_only_where_it_is(self):
        full = list(range(1, combat.BACKPACK_SLOTS + 1))
        cases = [
            # (A's items, A's offer, B's items, B's offer, A's gold offered, possible)
            ("room on both sides", [1], [1], [2], [2], 0, True),
            ("a full backpack takes nothing", [100], [100], full, [], 0, False),
            ("a full backpack that gives one takes one", [100], [100], full, [1], 0, True),
            ("more gold than A has", [1], [], [2], [], 51, False),
            ("an offered item A no longer holds", [1], [7], [2], [], 0, False),
        ]
        for name, a_items, a_offer, b_items, b_offer, gold, possible in cases:
            a, b = self.Side(a_items, 50), self.Side(b_items, 0)
            t = trade.Trade(a, b)
            t.sides[a].items = [(i, 1) for i in a_offer]
            t.sides[a].gold = gold
            t.sides[b].items = [(i, 1) for i in b_offer]
            self.assertEqual(trade.Trades.can_exchange(t), possible, name)


if __name__ == "__main__":
    unittest.main(verbosity=2)
