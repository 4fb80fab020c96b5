#!/usr/bin/python3
"""The crowd of walking agents that `world_servers.py --agents N` adds to the outpost."""
import math
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import crowd  # noqa: E402
import world_servers as ws  # noqa: E402


def floats(words):
    return [ws.struct.unpack("<f", ws.struct.pack("<I", w))[0] for w in words]


class CrowdTest(unittest.TestCase):
    def test_entry_creates_every_agent_once_and_sends_each_one_move(self):
        """However many agents: each is created once at its own spot within the disc and told
        once to walk, so that the entry grows with the crowd, not with its square."""
        for count in (1, 10, 500):
            with self.subTest(count=count):
                world = ws.World("")
                world.agents.extend(crowd.agents(world, count))
                sent = ws.entry_messages(world, "outpost")
                creates = [v for i, v in sent if i == ws.C_AGENT_CREATE]
                moves = [v for i, v in sent if i == ws.C_AGENT_MOVE_TO]
                # The player, the merchant and the crowd.
                self.assertEqual(len(creates), count + 2)
                numbers = [v[0] for v in creates]
                self.assertEqual(len(set(numbers)), len(numbers))
                spots = {tuple(floats(v[4])) for v in creates[2:]}
                self.assertEqual(len(spots), count)
                sx, sy = world.maps["outpost"]["spawn"]
                for x, y in spots:
                    self.assertLessEqual(math.hypot(x - sx, y - sy), crowd.RADIUS + 1e-3)
                self.assertEqual(sorted(v[0] for v in moves), sorted(numbers[2:]))

    def test_no_crowd_without_agents_or_on_an_unknown_map(self):
        world = ws.World("")
        self.assertEqual(crowd.agents(world, 0), [])
        self.assertEqual(crowd.agents(world, 5, map_key="nowhere"), [])

    def test_frame_time_asked_once_a_second_only_with_a_crowd(self):
        world = ws.World("")
        ticks = range(ws.TICK_MS, 5001, ws.TICK_MS)
        self.assertFalse(any(crowd.asks_frame_time(world, t) for t in ticks))
        world.crowd = 10
        self.assertEqual([t for t in ticks if crowd.asks_frame_time(world, t)],
                         [1000, 2000, 3000, 4000, 5000])
        # The query is a message of the game server's own table, without fields.
        self.assertTrue(ws.GAME_OUT.encode(crowd.PERF_QUERY, []))


if __name__ == "__main__":
    unittest.main(verbosity=2)
