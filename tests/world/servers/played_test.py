#!/usr/bin/python3
"""The player the servers play themselves (played.py), met by a client through the wire: it
stands in the outpost, greets, walks, talks now and then, answers a whisper, joins the
client's party and trades an item and gold."""
import os
import sys
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import combat  # noqa: E402
import played  # noqa: E402
import social  # noqa: E402
import social_test  # noqa: E402
import trade  # noqa: E402
import trade_test  # noqa: E402
import world_servers as ws  # noqa: E402
from world_servers_test import WorldFixture, messages  # noqa: E402

PLAYED_NAME = "Wren Hollow"


class PlayedPlayerTest(WorldFixture):
    enter = social_test.TwoPlayers.enter
    stocked = trade_test.TradeTest.stocked
    until = staticmethod(trade_test.TradeTest.until)
    answer = trade_test.TradeTest.answer

    def setUp(self):
        # Its life runs fast here: a walk and a line of its own within the test.
        for name, seconds in (("TICK_SECONDS", 0.05), ("WALK_SECONDS", 0.2),
                              ("SAY_SECONDS", 0.4), ("GREET_SECONDS", 0.05),
                              ("ANSWER_SECONDS", 0.05)):
            self.addCleanup(setattr, played, name, getattr(played, name))
            setattr(played, name, seconds)
        super().setUp()
        self.world.data["items"] = [
            {"index": 0, "kind": "weapon", "item_type": 27, "model_file": 0x1000,
             "name_text": 98300, "value": 50},
            {"index": 2, "kind": "armor", "item_type": 0, "model_file": 0x1001,
             "name_text": 98302, "value": 40},
            {"index": 3, "kind": "bag", "item_type": 3, "model_file": 0x1002,
             "name_text": 98303, "value": 10}]
        self.world.data["starting_gold"] = 100
        account = {"email": "played@world.test", "password": "-", "account_name": "played",
                   "played_by_servers": True,
                   "characters": [{"name": PLAYED_NAME, "profession": 2, "mission": 1}]}
        self.world.data["other_accounts"].append(account)
        self.world.characters.append(dict(account["characters"][0], account=account["email"],
                                          id=ws.World.character_id(PLAYED_NAME)))
        self.servers.start_played()

    def test_a_client_meets_it_and_plays_every_social_window_with_it(self):
        first = social.accounts(self.world.data)[0]
        auth, game, char, agent = self.enter(first)
        # Its character where it stands, ahead of the spawn and to the side of the way to the
        # portal, then a greeting by the player's first name on the channel for everyone.
        seen, record = game.expect(ws.C_PLAYER_DATA)
        self.assertEqual(record[6], PLAYED_NAME)
        played_player, played_agent = record[0], record[1]
        self.assertGreaterEqual(played_player, social.PLAYED_PLAYER_FIRST)
        seen, created = game.expect(ws.C_AGENT_CREATE)
        self.assertEqual(created[0], played_agent)
        gold, item = self.stocked(game)
        # On a busy machine a line of its own may come first (its life runs fast here).
        heard = []
        while not any("Well met" in s for s in heard) and len(heard) < 5:
            seen, line = game.expect(ws.C_CHAT_PLAYER)
            self.assertEqual(line, [played_player, social.CHANNEL_ALL])
            heard.append(messages(seen, ws.C_TEXT_APPEND)[-1][0])
        self.assertIn("Well met, " + char["name"].split()[0], heard[-1])
        # It walks, and says a line of its own now and then.
        self.until(game, ws.C_AGENT_MOVE_TO, lambda v: v[0] == played_agent)
        self.assertTrue(self.logged("game", "walk"))
        said = self.played_events("chat relayed", 2)
        self.assertEqual(said[-1]["to"], [char["name"]])

        # A whisper to it is answered with a whisper, which reaches the client through its
        # authentication connection.
        game.send(ws.G_CHAT, [0, '"%s,hello there' % PLAYED_NAME])
        _, whisper = auth.expect(social.S_TEXT_NOTICE)
        self.assertEqual(whisper[1], PLAYED_NAME)
        self.assertIn(char["name"].split()[0], whisper[2])

        # Invited by name, it joins the client's party.
        game.send(social.G_PARTY_INVITE_NAME, [PLAYED_NAME])
        its_party = self.until(game, social.P_INVITED)[0]
        self.assertEqual(its_party, social.PARTY_ID_BASE + played_player)
        joined = self.until(game, social.P_PLAYER, lambda v: v[1] == played_player)
        self.assertNotEqual(joined[0], its_party)
        self.assertEqual([e["party"] for e in self.logged("game", "party joined")], [joined[0]])

        # Asked to trade, it offers its item and gold and accepts once the client submitted;
        # the client accepts and the goods change hands.
        game.send(trade.G_TARGET_ACTION, [played_agent])
        self.assertEqual(self.until(game, trade.T_OPENED), [played_player])
        seen, offered = game.expect(trade.T_PARTNER_ITEM)
        its_item = offered[0]
        self.assertEqual(self.until(game, trade.T_FLAGS), [trade.FLAG_OPEN])
        self.answer(game, trade.G_TRADE_ADD, [item, 1], trade.GRANTED)
        self.answer(game, trade.G_TRADE_SUBMIT, [5], trade.GRANTED)
        self.played_events("trade accepted")
        self.answer(game, trade.G_TRADE_ACCEPT, [], trade.GRANTED)
        game.expect(trade.T_DONE)
        _, placed = game.expect(combat.C_ITEM_PLACE)
        self.assertEqual(placed[1], its_item)
        traded = {r["conn"]: r for r in self.logged("game", "traded")}
        self.assertEqual((traded["played"]["gold"], traded["played"]["now_items"]),
                         (played.TRADE_GOLD, [item]))
        mine = next(r for c, r in traded.items() if c != "played")
        self.assertEqual((mine["now_gold"], mine["now_items"]),
                         (gold - 5 + played.TRADE_GOLD, [its_item]))

    def played_events(self, event, count=1, timeout=5.0):
        """The played player's log records of one kind, once there are `count` of them."""
        deadline = time.monotonic() + timeout
        while True:
            found = [e for e in self.logged("game", event) if e["conn"] == "played"]
            if len(found) >= count:
                return found
            self.assertLess(time.monotonic(), deadline, "no %d %r" % (count, event))
            time.sleep(0.01)


if __name__ == "__main__":
    unittest.main(verbosity=2)
