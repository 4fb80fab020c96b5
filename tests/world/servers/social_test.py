#!/usr/bin/python3
"""Two players in the loopback world: the second account, players seeing each other in a map,
their moves, chat lines and whispers relayed; the store's offer. Driven through the client's
side of the wire."""
import os
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import social  # noqa: E402
import store  # noqa: E402
import world_servers as ws  # noqa: E402
from world_servers_test import WorldFixture, login, messages  # noqa: E402


class TwoPlayers(WorldFixture):
    def enter(self, account, char_id=None):
        """Logs the account in and enters the outpost with its first character: (auth channel,
        game channel, the character, the player's own agent id)."""
        auth = self.auth()
        user = social.user_id_of(account["email"])
        token = ws.portal_token(user, account["account_name"])
        seen, (_, error) = login(auth, self.world, user=user, token=token)
        self.assertEqual(error, ws.ERROR_NONE)
        listed = [v[3] for v in messages(seen, ws.S_CHARACTER)]
        self.assertEqual(listed, [c["name"] for c in account["characters"]])
        entry = messages(seen, ws.S_ACCOUNT_REPLY)[0][5]
        char = self.world.character(listed[0])
        game = self.game(0, self.world.maps["outpost"]["mission"], entry,
                         char["id"] if char_id is None else char_id)
        game.expect(ws.C_MAP_READY)
        game.send(ws.G_MAP_READY, [])
        _, notify = game.expect(ws.C_AGENT_NOTIFY)
        return auth, game, char, notify[0]

    @staticmethod
    def agent_created(game, agent):
        """What the connection received up to the creation of that agent; its record."""
        everything = []
        while True:
            seen, record = game.expect(ws.C_AGENT_CREATE)
            everything += seen
            if record[0] == agent:
                return everything, record

    def test_each_account_logs_in_with_its_own_characters_and_no_other(self):
        first, second = social.accounts(self.world.data)
        self.enter(first)
        self.enter(second)
        # A token issued for one account does not open the other.
        wrong = ws.portal_token(social.user_id_of(second["email"]), first["account_name"])
        _, (_, error) = login(self.auth(), self.world, user=social.user_id_of(second["email"]),
                              token=wrong)
        self.assertEqual(error, ws.ERROR_BAD_LOGIN)

    def test_players_in_one_map_see_each_other_move_and_talk(self):
        first, second = social.accounts(self.world.data)
        a_auth, a_game, a_char, a_agent = self.enter(first)
        b_auth, b_game, b_char, b_agent = self.enter(second)
        self.assertNotEqual(a_agent, b_agent)
        # Each is told of the other: the player record, then its agent (B beside A).
        seen, b_seen_by_a = self.agent_created(a_game, b_agent)
        self.assertEqual(messages(seen, ws.C_PLAYER_DATA)[-1][6], b_char["name"])
        seen, a_seen_by_b = self.agent_created(b_game, a_agent)
        self.assertEqual(messages(seen, ws.C_PLAYER_DATA)[-1][6], a_char["name"])
        self.assertNotEqual(a_seen_by_b[4], b_seen_by_a[4], "both stand on one spot")

        # A walks: B sees A's agent walk there.
        point = [ws.f32_bits(250.0), ws.f32_bits(40.0)]
        a_game.send(0x4F, [point, 0])
        move = b_game.expect(ws.C_AGENT_MOVE_TO)[1]
        while move[0] != a_agent:
            move = b_game.expect(ws.C_AGENT_MOVE_TO)[1]
        self.assertEqual(move[1], point)

        # A line for everyone: A sees it as its own (player 0), B as A's (A's player id).
        a_game.send(ws.G_CHAT, [0, "!hello Bea"])
        _, text = b_game.expect(ws.C_TEXT_APPEND)
        self.assertIn("hello Bea", text[0])
        self.assertNotIn("!", text[0])
        _, said = b_game.expect(ws.C_CHAT_PLAYER)
        self.assertEqual(said[1], social.CHANNEL_ALL)
        self.assertNotEqual(said[0], 0)
        _, own = a_game.expect(ws.C_CHAT_PLAYER)
        self.assertEqual(own, [0, social.CHANNEL_ALL])

        # A whisper reaches the named player's authentication connection, and no one else's.
        b_game.send(ws.G_CHAT, [0, '"%s,psst' % a_char["name"].upper()])
        _, whisper = a_auth.expect(social.S_TEXT_NOTICE)
        self.assertEqual(whisper[1:], [b_char["name"], "psst"])
        # A whisper to nobody in the world is not relayed but echoed as a plain line.
        b_game.send(ws.G_CHAT, [0, '"Nobody Here,psst'])
        b_game.expect(ws.C_TEXT_APPEND)

        # B leaves: A's client drops B's agent.
        b_game.send(ws.G_LEAVE, [])
        gone = a_game.expect(social.C_AGENT_DESTROY)[1]
        self.assertEqual(gone, [b_agent])

    @staticmethod
    def until(game, msg_id, match=lambda values: True):
        while True:
            values = game.expect(msg_id)[1]
            if match(values):
                return values

    def party_of(self, game, party_id):
        """The members of a party as the next rebuild of it tells them."""
        self.until(game, social.P_BUILD, lambda v: v == [party_id])
        members = []
        while True:
            msg_id, values = game.receive()
            if msg_id == social.P_BUILT:
                return members
            if msg_id == social.P_PLAYER:
                members.append(values[1])

    def test_a_party_forms_from_an_invitation_and_talks_on_its_channel(self):
        first, second = social.accounts(self.world.data)
        a_auth, a_game, a_char, _ = self.enter(first)
        b_auth, b_game, b_char, _ = self.enter(second)
        # Once players meet, each leads a party of its own.
        a_own = self.until(a_game, social.P_OWN_PARTY)
        self.assertEqual(a_own[1], 1)
        b_own = self.until(b_game, social.P_OWN_PARTY)
        # A knows B's party before any invitation names it, and so does B of A's.
        self.assertEqual(len(self.party_of(a_game, b_own[0])), 1)
        self.assertEqual(len(self.party_of(b_game, a_own[0])), 1)

        # Only a leader's invitation by name counts, and a name in any case finds the player.
        a_game.send(social.G_PARTY_INVITE_NAME, [b_char["name"].lower()])
        self.assertEqual(self.until(a_game, social.P_INVITED), [b_own[0]])
        self.assertEqual(self.until(b_game, social.P_INVITING), [a_own[0]])
        # An invitation B never received cannot be accepted by A.
        a_game.send(social.G_PARTY_ACCEPT, [b_own[0]])
        b_game.send(social.G_PARTY_ACCEPT, [a_own[0]])
        self.assertEqual(self.until(b_game, social.P_INVITING_GONE), [a_own[0]])
        self.assertEqual(self.until(a_game, social.P_INVITED_GONE), [b_own[0]])
        # Both learn that B joined A's party (a player added, not a rebuild, so that the
        # windows that list the party hear of it), and B that it is B's own, led by A.
        b_player = self.until(a_game, social.P_PLAYER, lambda v: v[0] == a_own[0])[1]
        self.assertEqual(self.until(b_game, social.P_PLAYER, lambda v: v[0] == a_own[0]),
                         [a_own[0], b_player, 0])
        self.assertEqual(self.until(b_game, social.P_OWN_PARTY), [a_own[0], 0])

        # A party line reaches the other member with the sender's player id.
        b_game.send(ws.G_CHAT, [0, "#on my way"])
        self.assertIn("on my way", self.until(a_game, ws.C_TEXT_APPEND)[0])
        said = self.until(a_game, ws.C_CHAT_PLAYER)
        self.assertEqual(said[1], social.CHANNEL_PARTY)
        self.assertNotEqual(said[0], 0)
        # Only A's one invitation was logged, the accepted one.
        self.assertEqual([r["to"] for r in self.logged("game", "party invite")], [b_char["name"]])

    def test_a_lone_player_has_no_party_and_a_connection_without_character_id_is_named(self):
        first, second = social.accounts(self.world.data)
        # The client's game connection may carry a zero character id: the log-in's character
        # stands in for it, so the other player sees its name.
        _, a_game, a_char, a_agent = self.enter(first, char_id="00" * 16)
        a_game.send(ws.G_CHAT, [0, "!alone"])
        seen, _ = a_game.expect(ws.C_CHAT_PLAYER)
        self.assertEqual(messages(seen, social.P_OWN_PARTY), [], "no party before players meet")
        _, b_game, _, _ = self.enter(second)
        seen, _ = self.agent_created(b_game, a_agent)
        self.assertEqual(messages(seen, ws.C_PLAYER_DATA)[-1][6], a_char["name"])

    def test_the_offer_query_answers_its_flags(self):
        auth = self.auth()
        login(auth, self.world)
        auth.send(store.A_OFFER_QUERY, [31])
        seen, result = auth.expect(ws.S_RESULT)
        self.assertEqual(result, [31, ws.ERROR_NONE])
        self.assertEqual(messages(seen, store.S_OFFER_VALUE), [[31, store.OFFER_FLAGS]])


if __name__ == "__main__":
    unittest.main(verbosity=2)
