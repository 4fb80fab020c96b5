#!/usr/bin/python3
"""The fight scenario of the servers (combat.py), driven through the client's side of the
wire: the messages the client sends about skills, attacks and items, and what comes back."""
import json
import os
import struct
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import combat  # noqa: E402
import world_servers as ws  # noqa: E402
from world_servers_test import WorldFixture, messages  # noqa: E402

SKILLS = [1, 2, 3]


def as_float(word):
    return struct.unpack("<f", struct.pack("<I", word))[0]


class FightScenario(WorldFixture):
    def setUp(self):
        super().setUp()
        # The stand-in world lacks what a fight needs: a profession's skills and a weapon.
        self.world.data["professions"] = [{"id": 1, "skills": SKILLS}]
        self.world.data["items"] = [
            {"index": 0, "kind": "weapon", "name_text": 98100, "item_type": 27,
             "model_file": 0xB0300, "value": 50},
            {"index": 2, "kind": "armor", "name_text": 98102, "item_type": 0,
             "model_file": 0xB0302, "value": 40}]
        self.world.data["merchant"]["wares"] = ["0", "2"]
        self.world.data["starting_gold"] = 100
        for c in self.world.characters:
            c["profession"] = 1
        # Two monsters, as the built world has.
        self.world.agents += [dict(a) for a in self.world.agents if a["kind"] == "monster"]
        combat.configure(self.world)

    def enter(self):
        chan = self.auth()
        entry = self.entry_value(chan)
        char = self.world.characters[0]
        chan.send(ws.A_NAME_REQUEST, [8, char["name"]])
        chan.expect(ws.S_RESULT)
        chan.send(ws.A_GAME_LOGIN, [9, 2, 0, 0, 0, 0])
        _, server = chan.expect(ws.S_GAME_SERVER)
        explorable = self.world.maps["explorable"]
        self.assertEqual(server[2], explorable["mission"], "the character stands there")
        game = self.game(0, server[2], entry, char["id"])
        game.expect(ws.C_MAP_ENTRY)
        game.send(ws.G_MAP_READY, [])
        seen, bar = game.expect(combat.C_SKILL_BAR_LOAD)
        self.assertEqual(bar[1], SKILLS + [0] * 5)
        creates = [v for v in messages(seen, ws.C_AGENT_CREATE) if v[0] != ws.PLAYER_AGENT]
        monsters, self.merchant = creates[1:], creates[0][0]
        teams = dict(messages(seen, combat.C_AGENT_SET_TEAM))
        self.assertEqual(teams, {monsters[0][0]: combat.MONSTER_TEAM,
                                 monsters[1][0]: combat.MONSTER_TEAM,
                                 self.merchant: combat.NEUTRAL_TEAM})
        # In front of the spawn, one behind the other.
        sx, sy = explorable["spawn"]
        ahead = [as_float(m[4][0]) - sx for m in monsters]
        self.assertEqual(ahead, [combat.MONSTER_AHEAD, combat.MONSTER_AHEAD + combat.MONSTER_STEP])
        seen, gold = game.expect(combat.C_GOLD_ADD)
        self.assertEqual(gold, [combat.INVENTORY, 100])
        self.assertEqual(messages(seen, combat.C_INVENTORY_CREATE), [[combat.INVENTORY, 0]])
        # The upgrade the player carries, in the backpack's last slot.
        seen, placed = game.expect(combat.C_ITEM_PLACE)
        upgrade = messages(seen, combat.C_ITEM_NEW)[-1]
        self.assertEqual((upgrade[0], upgrade[2]), (combat.UPGRADE_ITEM, combat.ITEM_TYPE_UPGRADE))
        self.assertEqual(placed, [combat.INVENTORY, combat.UPGRADE_ITEM, combat.BACKPACK,
                                  combat.BACKPACK_SLOTS - 1])
        return game, bar[0], [m[0] for m in monsters]

    def test_skills_kill_the_monster_whose_drop_is_picked_up_and_equipped(self):
        game, player, (monster, second) = self.enter()
        # A skill the bar lacks is refused; the first skill is cast on the monster and lands.
        game.send(combat.G_SKILL_USE_ON_TARGET, [player, 9, 0, monster])
        game.send(combat.G_SKILL_USE_ON_TARGET, [player, SKILLS[0], 0, monster])
        seen, cast = game.expect(combat.C_AGENT_VALUE_FROM)
        self.assertEqual(cast, [combat.V_SKILL_ACTIVATE, player, monster, SKILLS[0]])
        self.assertEqual(as_float(messages(seen, combat.C_AGENT_FLOAT)[-1][2]),
                         combat.CAST_SECONDS)
        _, hit = game.expect(combat.C_AGENT_FLOAT_FROM)
        self.assertEqual(hit[:3], [combat.F_DAMAGE, monster, player])
        self.assertLess(as_float(hit[3]), 0.0)
        self.assertEqual([e["skill"] for e in self.logged("game", "skill refused")], [9])
        # An attack goes on until the monster dies; then it stops and the monster drops.
        game.send(combat.G_CORE_ACTION, [monster, 0])
        game.send(combat.G_CORE_ACTION, [second, 0])  # one attack at a time
        seen, flags = game.expect(combat.C_AGENT_STATE_FLAGS)
        self.assertEqual(flags, [monster, combat.STATUS_DEAD])
        kinds = [v[0] for i, v in seen if i in (combat.C_AGENT_VALUE, combat.C_AGENT_VALUE_FROM)
                 and v[1] == player]
        self.assertIn(combat.V_ATTACK, kinds)
        self.assertIn(combat.V_HIT, kinds)
        self.assertEqual(kinds[-1], combat.V_ATTACK_STOP)
        health = [as_float(v[2]) for v in messages(seen, combat.C_AGENT_FLOAT)
                  if v[0] == combat.F_HEALTH]
        self.assertEqual(health[-1], 0.0)
        seen, drop = game.expect(ws.C_AGENT_CREATE)
        item = messages(seen, combat.C_ITEM_NEW)[0]
        self.assertEqual((drop[1], drop[2]), (item[0], combat.AGENTDEF_ITEM))
        self.assertEqual(item[7] & combat.ITEM_FLAG_WEAPON_READY, combat.ITEM_FLAG_WEAPON_READY)
        # A dead monster is no target any more.
        game.send(combat.G_CORE_ACTION, [monster, 0])
        # Picked up into the backpack, then put on: the weapon slot of the agent shows it.
        game.send(combat.G_PICK_UP, [drop[0], 0])
        _, placed = game.expect(combat.C_ITEM_PLACE)
        self.assertEqual(placed, [combat.INVENTORY, item[0], combat.BACKPACK, 0])
        game.send(combat.G_ITEM_USE, [item[0]])
        _, moved = game.expect(combat.C_ITEM_MOVE)
        self.assertEqual(moved, [combat.INVENTORY, item[0], combat.EQUIP_BAG,
                                 combat.EQUIP_SLOT_WEAPON])
        _, slot = game.expect(combat.C_AGENT_EQUIP_SLOT)
        self.assertEqual(slot, [player, combat.EQUIP_SLOT_WEAPON, item[0]])
        self.assertEqual(len(self.logged("game", "attack")), 1)
        # The second monster dies too, and drops nothing more.
        game.send(combat.G_CORE_ACTION, [second, 0])
        _, flags = game.expect(combat.C_AGENT_STATE_FLAGS)
        self.assertEqual(flags, [second, combat.STATUS_DEAD])
        # The bar's checked use (what its keys send) names the skill and the target.
        game.send(combat.G_SKILL_CHECKED_USE, [SKILLS[1], 0, second, 0])
        _, cast = game.expect(combat.C_AGENT_VALUE_FROM)
        self.assertEqual(cast, [combat.V_SKILL_ACTIVATE, player, 0, SKILLS[1]])
        self.assertEqual(len(self.logged("game", "drop")), 1)

    def test_the_merchant_sells_and_buys_for_gold(self):
        game, _, _ = self.enter()
        game.send(combat.G_NPC_ACTION, [self.merchant, 0])
        seen, sell_page = game.expect(combat.C_VENDOR_OPEN)
        self.assertEqual(messages(seen, combat.C_VENDOR_AGENT), [[self.merchant]])
        goods = [combat.WARE_ITEM_BASE, combat.WARE_ITEM_BASE + 2]
        self.assertEqual(messages(seen, combat.C_LIST_APPEND), [[[0] + goods]])
        self.assertEqual(messages(seen, combat.C_VENDOR_ITEMS)[0][0], combat.TRANSACTION_BUY)
        self.assertEqual(sell_page[0], combat.TRANSACTION_SELL)
        # Refused: a wrong price (the sword costs twice its value), something the merchant
        # lacks, selling what the player lacks.
        for kind, give, give_items, take, take_items in [
                (combat.TRANSACTION_BUY, 50, [], 0, [goods[0]]),
                (combat.TRANSACTION_BUY, 100, [], 0, [0x999]),
                (combat.TRANSACTION_SELL, 0, [goods[1]], 40, [])]:
            game.send(combat.G_TRANSACT, [kind, give, give_items, take, take_items])
        # A count missing for the item bought, or two of a single item, is declined.
        for counts in ([], [2], [1, 1]):
            game.send(combat.G_TRANSACT_COUNTED,
                      [combat.TRANSACTION_BUY, 80, [], [], 0, [goods[1]], counts])
        # The vest for 80 of the 100 gold, counted as the buy page sends it; then no gold left
        # for the sword.
        game.send(combat.G_TRANSACT_COUNTED,
                  [combat.TRANSACTION_BUY, 80, [], [], 0, [goods[1]], [1]])
        seen, done = game.expect(combat.C_VENDOR_DONE)
        self.assertEqual(done, [combat.TRANSACTION_BUY])
        self.assertEqual(messages(seen, combat.C_GOLD_SUB), [[combat.INVENTORY, 80]])
        vest = messages(seen, combat.C_ITEM_PLACE)[0][1]
        self.assertEqual(messages(seen, combat.C_ITEM_NEW)[0][:2], [vest, 0xB0302])
        game.send(combat.G_TRANSACT, [combat.TRANSACTION_BUY, 100, [], 0, [goods[0]]])
        # Selling the vest brings its value, 40, back.
        game.send(combat.G_TRANSACT, [combat.TRANSACTION_SELL, 0, [vest], 40, []])
        seen, gold = game.expect(combat.C_GOLD_ADD)
        self.assertEqual(gold, [combat.INVENTORY, 40])
        self.assertEqual(messages(seen, combat.C_ITEM_DELETE), [[0, vest]])
        self.assertEqual(len(self.logged("game", "declined")), 7)
        self.assertEqual([e["gold"] for e in self.logged("game", "sold")], [60])

    def test_an_upgrade_request_is_logged_with_its_words(self):
        game, _, _ = self.enter()
        # The upgrade as its target: the server asks for the slot word.
        game.send(combat.G_UPGRADE_TARGET, [combat.INVENTORY, combat.UPGRADE_ITEM])
        _, slot = game.expect(combat.C_UPGRADE_SLOT)
        self.assertEqual(slot[:2], [0, combat.UPGRADE_SLOT_WORD])
        game.send(combat.G_UPGRADE_TARGET, [combat.INVENTORY, 0x101])
        game.send(combat.G_UPGRADE_APPLY, [6, 0x102])
        logged = self.logged("game", "upgrade")
        while len(logged) < 3:
            logged = self.logged("game", "upgrade")
        self.assertEqual([(e["id"], e["fields"]) for e in logged],
                         [(0x87, [combat.INVENTORY, combat.UPGRADE_ITEM]),
                          (0x87, [combat.INVENTORY, 0x101]), (0x86, [6, 0x102])])


if __name__ == "__main__":
    unittest.main(verbosity=2)
