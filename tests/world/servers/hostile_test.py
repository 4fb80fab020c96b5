#!/usr/bin/python3
"""The servers' hostile mode (hostile.py): what a seed bends, that a seed bends it the same way
again, and that the plain servers bend nothing."""
import math
import os
import struct
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import hostile  # noqa: E402
import msgstream  # noqa: E402
import world_servers as ws  # noqa: E402


class Wire:
    """Stands in for a socket and a cipher: keeps the plain bytes sent."""

    def __init__(self):
        self.data = b""

    def sendall(self, data):
        self.data += data

    def update(self, data):
        return data

    def shutdown(self, how):
        pass


class Log:
    def __init__(self):
        self.events = []

    def write(self, server, conn_id, event, **fields):
        self.events.append(dict(fields, server=server, event=event))


def hostile_conn(seed, server="game"):
    wire = Wire()
    codec = ws.GAME_OUT if server == "game" else ws.AUTH_OUT
    inner = msgstream.MsgConn(wire, wire, wire, codec, None)
    log = Log()
    return hostile.Hostile(seed, log).wrap(server, inner, 1), wire, log


def session_of(seed):
    """What a seed's game connection sends for a map entry (the world's first character)."""
    conn, wire, log = hostile_conn(seed)
    for msg_id, values in ws.entry_messages(ws.World(""), "outpost"):
        conn.send(msg_id, values)
    return wire.data, log.events


class HostileTest(unittest.TestCase):
    def test_a_seed_bends_a_session_the_same_way_again(self):
        bent = 0
        for seed in range(40):
            _data, events = session_of(seed)
            self.assertEqual(session_of(seed)[1], events)
            bent += any(e["event"] == "hostile" for e in events)
        # Most seeds bend something; some leave a connection alone.
        self.assertGreater(bent, 10)
        self.assertLess(bent, 40)

    def test_extremes_reach_each_kind_at_and_past_its_limit(self):
        rng = hostile.random.Random(1)
        strings = [hostile.extreme_value(rng, ("str", 20)) for _ in range(200)]
        self.assertEqual({len(s) for s in strings}, {0, 19, 20, 21})
        self.assertTrue(any("\ud800" in s for s in strings))
        words = [hostile.extreme_value(rng, ("u32s", 1)) for _ in range(400)]
        as_floats = [struct.unpack("<f", struct.pack("<I", w))[0] for w in words]
        self.assertTrue(any(math.isnan(f) for f in as_floats))
        self.assertTrue(any(math.isinf(f) for f in as_floats))
        arrays = [hostile.extreme_value(rng, ("arr", 8, 4)) for _ in range(100)]
        self.assertEqual({len(a) for a in arrays}, {0, 8, 9})
        self.assertEqual({hostile.extreme_value(rng, ("int", 2)) for _ in range(200)},
                         set(hostile.INT_EDGES[2]))

    def test_a_value_past_its_limit_goes_out_as_it_is(self):
        """The client, not the encoder, must refuse it: the bytes carry the whole value."""
        data = hostile.encode_raw(ws.AUTH_OUT, 7, [1, "00" * 16, 0, "N" * 20, []])
        self.assertEqual(struct.unpack_from("<H", data, 2 + 4 + 16 + 4)[0], 20)
        with self.assertRaises(msgstream.ProtocolError):
            ws.AUTH_OUT.decode(data)

    def test_refusals_take_the_place_of_the_step(self):
        """An authentication result refused carries a code; a game step is replaced by the
        server's ending of the connection."""
        conn, wire, log = hostile_conn(0, "auth")
        conn.plan.events = {(ws.S_RESULT, 1): "refuse"}
        conn.send(ws.S_RESULT, [4, 0])
        (msg_id, values, _end) = ws.AUTH_OUT.decode(wire.data)
        self.assertEqual((msg_id, values[0]), (ws.S_RESULT, 4))
        self.assertIn(values[1], hostile.REFUSAL_CODES)
        conn, wire, log = hostile_conn(0, "game")
        conn.plan.events = {(ws.C_MAP_ENTRY, 1): "refuse"}
        conn.plan.extreme_share = 0.0
        for msg_id, values in ws.entry_messages(ws.World(""), "outpost"):
            conn.send(msg_id, values)
        self.assertEqual(wire.data[:2], struct.pack("<H", ws.C_DISCONNECT))

    def test_a_taken_agent_id_comes_before_its_create(self):
        conn, wire, log = hostile_conn(0, "game")
        conn.plan.events = {(ws.C_AGENT_CREATE, 1): "taken"}
        conn.plan.extreme_share = 0.0
        sent = ws.entry_messages(ws.World(""), "outpost")
        player = next(v for i, v in sent if i == ws.C_AGENT_CREATE)
        for msg_id, values in sent:
            conn.send(msg_id, values)
        creates, pos = [], 0
        while pos < len(wire.data):
            msg_id, values, pos = ws.GAME_OUT.decode(wire.data, pos)
            if msg_id == ws.C_AGENT_CREATE:
                creates.append(values)
        self.assertEqual([v[0] for v in creates[:2]], [player[0], player[0]])
        self.assertEqual((creates[0][1], creates[1][1]), (hostile.CLASS_NPC, player[1]))

    def test_the_plain_servers_bend_nothing(self):
        servers = ws.Servers(ws.World(""), ws.Log(""))
        wire = Wire()
        conn = servers.message_conn("game", wire, wire, wire, ws.GAME_OUT, ws.GAME_IN, 1)
        self.assertIsInstance(conn, msgstream.MsgConn)


if __name__ == "__main__":
    unittest.main(verbosity=2)
