"""The servers' hostile mode (--hostile SEED): what they send is bent the way a faulty or
malicious server could bend it, within whole sessions, so that the client's handling of a bad
server is tried in the order a real session reaches it.

Two kinds of harm, both drawn from the seed, so that a failing run is replayed by its seed:

- field values at their extremes: a message's field replaced by an edge of its kind (integers
  0, 1, the sign bit, all ones; words and vectors also NaN, the infinities and the largest
  float; strings, arrays and groups at their limit and one past it, strings with unpaired
  surrogates, control and format characters; blobs of all ones);
- scripted events: a message dropped (a reply that never comes), sent twice, held back behind
  the next one, refused (a result's code, a game connection ended by the server with a reason),
  the connection hung up, or an agent created twice so that the second create, the player's
  own, finds its id taken.

Every connection draws from its own generator (the seed, the server, the how-many-th
connection of that server), so a session's harm does not depend on how threads interleave.
Each harmful act is written to the servers' log as an event "hostile".
"""
import random
import socket
import struct
import threading

# The game server's "disconnect" (the client leaves with the reason) and agent create.
C_DISCONNECT = 11
C_AGENT_CREATE = 33
CLASS_NPC = 0x20000000
# The authentication server's result of a request: {request, code}.
S_RESULT = 3

INT_EDGES = {1: (0, 1, 0x7F, 0x80, 0xFF),
             2: (0, 1, 0x7FFF, 0x8000, 0xFFFF),
             4: (0, 1, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFE, 0xFFFFFFFF)}
# NaN (quiet, negative, signalling), the infinities, the largest finite float either way, the
# smallest subnormal, negative zero, and 2^24 and -2^31 as floats.
FLOAT_EDGES = (0x7FC00000, 0xFFC00000, 0x7F800001, 0x7F800000, 0xFF800000, 0x7F7FFFFF,
               0xFF7FFFFF, 0x00000001, 0x80000000, 0x4B800000, 0xCF000000)
# Characters a string should never bring harm with.
STRING_UNITS = ("\ud800", "\udfff", "\x00", "\x01", "\x1b", "%", "\uffff", "\u202e", "\x7f",
                "\u0100", "\u8101")
# Result codes a refusal carries (the client has a text for some, none for others).
REFUSAL_CODES = (3, 5, 7, 9, 12, 14, 45, 106, 116, 187, 227, 0xFFFFFFFF)
# Reasons a server gives for ending a game connection.
DISCONNECT_REASONS = (0, 1, 3, 5, 7, 187, 0xFFFFFFFF)

# The messages scripted events pick from: the steps of log-in and character select on the
# authentication server, of map load and play on the game server.
AUTH_STEPS = (1, 3, 7, 9, 17, 20, 22, 23)
GAME_STEPS = (0x18E, 0x18F, 0x190, 0x19C, 0x19D, 0x19E, 0x19F, 0x1AA, 0x1AB, 0x174, 0x59, 0x56,
              0xB8, 31, 32, 33, 35, 42)
AUTH_ACTIONS = ("drop", "repeat", "hold", "refuse", "hangup", "extreme")
GAME_ACTIONS = ("drop", "repeat", "hold", "refuse", "hangup", "extreme", "taken")


def _raw_fields(fields, values, out):
    """The wire bytes of the values, with no limit checked (a hostile value may pass one)."""
    for field, value in zip(fields, values):
        kind = field[0]
        if kind == "int":
            out += (value & 0xFFFFFFFF).to_bytes(4, "little")[:field[1]]
        elif kind == "u32s":
            vals = value if isinstance(value, list) else [value]
            out += b"".join(struct.pack("<I", v & 0xFFFFFFFF) for v in vals)
        elif kind == "bytes":
            out += bytes.fromhex(value)
        elif kind == "str":
            units = value.encode("utf-16-le", errors="surrogatepass")
            out += struct.pack("<H", len(units) // 2) + units
        elif kind == "arr":
            out += struct.pack("<H", len(value))
            out += b"".join((v & ((1 << 8 * field[2]) - 1)).to_bytes(field[2], "little")
                            for v in value)
        elif kind == "group":
            out += bytes([len(value) & 0xFF])
            for item in value:
                _raw_fields(field[2], item, out)


def encode_raw(codec, msg_id, values):
    out = bytearray(struct.pack("<H", msg_id))
    _raw_fields(codec.fields[msg_id], values, out)
    return bytes(out)


def _default_value(field):
    kind = field[0]
    if kind == "int":
        return 0
    if kind == "u32s":
        return 0 if field[1] == 1 else [0] * field[1]
    if kind == "bytes":
        return "00" * field[1]
    if kind == "str":
        return ""
    return []


def extreme_value(rng, field):
    """An edge of the field's kind; a string, array or group at its limit or past it."""
    kind = field[0]
    if kind == "int":
        return rng.choice(INT_EDGES[field[1]])
    if kind == "u32s":
        pick = lambda: rng.choice(FLOAT_EDGES + INT_EDGES[4])  # noqa: E731
        return pick() if field[1] == 1 else [pick() for _ in range(field[1])]
    if kind == "bytes":
        return rng.choice(("ff", "00", "80")) * field[1]
    if kind == "str":
        limit = field[1]
        length = rng.choice((limit - 1, limit, limit + 1, 0))
        return "".join(rng.choice(STRING_UNITS + ("A",) * 4) for _ in range(max(length, 0)))
    if kind == "arr":
        limit, size = field[1], field[2]
        count = rng.choice((limit, limit + 1, 0))
        edges = INT_EDGES[size] if size in INT_EDGES else (0, 0xFF)
        return [rng.choice(edges) for _ in range(count)]
    if kind == "group":
        count = min(rng.choice((field[1], field[1] + 1, 0xFF)), 0xFF)
        return [[extreme_value(rng, f) for f in field[2]] for _ in range(count)]
    raise ValueError(kind)


class ConnPlan:
    """What one connection suffers: scripted events (a message id and its how-many-th sending,
    and an act) and a share of messages with one field at an extreme."""

    def __init__(self, rng, server):
        self.rng = rng
        steps, actions = (AUTH_STEPS, AUTH_ACTIONS) if server == "auth" else (GAME_STEPS,
                                                                             GAME_ACTIONS)
        self.events = {}
        for _ in range(rng.choice((0, 1, 1, 2))):
            step, nth, act = rng.choice(steps), rng.choice((1, 1, 1, 2, 3)), rng.choice(actions)
            if act == "taken":
                # Only an agent's create can find its id taken: the first is the player's own.
                step, nth = C_AGENT_CREATE, 1
            self.events[(step, nth)] = act
        # Which message ids carry extremes, and how often: most sessions a few, some none.
        self.extreme_share = rng.choice((0.0, 0.0, 0.02, 0.05, 0.15))
        self.extreme_ids = {}
        self.counts = {}

    def next_act(self, msg_id):
        n = self.counts.get(msg_id, 0) + 1
        self.counts[msg_id] = n
        act = self.events.get((msg_id, n))
        if act:
            return act
        if msg_id not in self.extreme_ids:
            self.extreme_ids[msg_id] = self.rng.random() < 0.3
        if self.extreme_ids[msg_id] and self.rng.random() < self.extreme_share:
            return "extreme"
        return None


class HostileConn:
    """Stands in for a message connection (msgstream.MsgConn) and bends what it sends."""

    def __init__(self, inner, plan, server, conn_id, log):
        self.inner, self.plan, self.server, self.conn_id, self.log = (inner, plan, server,
                                                                      conn_id, log)
        self.held = []
        self.lock = threading.Lock()

    def receive(self):
        return self.inner.receive()

    def send_many(self, messages):
        for msg_id, values in messages:
            self.send(msg_id, values)

    def _note(self, act, msg_id, **fields):
        self.log.write(self.server, self.conn_id, "hostile", act=act, id=msg_id, **fields)

    def _put(self, data):
        inner = self.inner
        inner.sock.sendall(inner.enc.update(data))

    def send(self, msg_id, values):
        codec = self.inner.send_codec
        with self.lock:
            act = self.plan.next_act(msg_id)
            data = codec.encode(msg_id, values)
            out = []
            if act == "drop":
                self._note(act, msg_id)
            elif act == "repeat":
                self._note(act, msg_id)
                out = [data, data]
            elif act == "hold":
                # Sent after the next message (never, when none follows).
                self._note(act, msg_id)
                self.held.append(data)
                return
            elif act == "refuse":
                out = [self._refusal(codec, msg_id, values, data)]
            elif act == "hangup":
                self._note(act, msg_id)
                try:
                    self.inner.sock.shutdown(socket.SHUT_RDWR)
                except OSError:
                    pass
                return
            elif act == "extreme":
                out = [self._extreme(codec, msg_id, values)]
            elif act == "taken" and msg_id == C_AGENT_CREATE and values:
                # The same agent id made before: the real create finds it taken.
                first = list(values)
                first[1] = CLASS_NPC
                self._note(act, msg_id, agent=values[0])
                out = [codec.encode(msg_id, first), data]
            else:
                out = [data]
            out += self.held
            self.held = []
            for d in out:
                self._put(d)

    def _refusal(self, codec, msg_id, values, data):
        rng = self.plan.rng
        if self.server == "auth":
            if msg_id == S_RESULT:
                code = rng.choice(REFUSAL_CODES)
                self._note("refuse", msg_id, code=code)
                return codec.encode(msg_id, [values[0], code])
            # Any other step of the log-in: its request fails in its place.
            self._note("refuse", msg_id, code="dropped")
            return b""
        reason = rng.choice(DISCONNECT_REASONS)
        self._note("refuse", msg_id, reason=reason)
        return codec.encode(C_DISCONNECT, [reason])

    def _extreme(self, codec, msg_id, values):
        fields = codec.fields[msg_id]
        if not fields:
            return codec.encode(msg_id, values)
        rng = self.plan.rng
        values = list(values) + [_default_value(f) for f in fields[len(values):]]
        at = rng.randrange(len(fields))
        values[at] = extreme_value(rng, fields[at])
        self._note("extreme", msg_id, field=at)
        return encode_raw(codec, msg_id, values)


class Hostile:
    """The seed's plans for every connection the servers take."""

    def __init__(self, seed, log):
        self.seed, self.log = seed, log
        self.lock = threading.Lock()
        self.connections = {}

    def wrap(self, server, msg, conn_id):
        with self.lock:
            n = self.connections.get(server, 0) + 1
            self.connections[server] = n
        rng = random.Random("%d/%s/%d" % (self.seed, server, n))
        plan = ConnPlan(rng, server)
        self.log.write(server, conn_id, "hostile plan", seed=self.seed, nth=n,
                       events=["%#x#%d %s" % (k[0], k[1], v) for k, v in plan.events.items()],
                       extreme_share=plan.extreme_share)
        return HostileConn(msg, plan, server, conn_id, self.log)
