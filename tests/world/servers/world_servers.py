#!/usr/bin/python3
"""The loopback world's servers: authentication, game and files, in one process on 127.0.0.1.

Usage: world_servers.py [--world DIR] [--auth-port N] [--game-port N] [--log FILE]
                        [--client-config FILE] [--client-archive FILE] [--stdin-eof]
                        [--dump-entry MAP] [--scenario combat] [--hostile SEED]

--world DIR        the world builder's output (world.json, full.dat); without it the small
                   world.json beside this script.
--auth-port N      the authentication server's port (0, the default: a free port).
--game-port N      the game and file servers' port. The client reaches game servers and file
                   servers on one port of its own configuration, so both listen here and tell
                   each connection apart by its first bytes. By default the port the client's
                   archive names (its "File" / "ClientPort" setting), else a free port.
--log FILE         one JSON line for every message the servers receive ("-": standard error).
--client-config F  writes what the client needs to reach these servers (see README.md).
--client-archive F the copy of the client's archive that qv will use: the game port (by
                   default then a free one) is written into it, so that worlds run side by side.
--dump-entry MAP   prints the wire bytes of what a client entering that map ("outpost",
                   "explorable") with the first character receives, one message a line, and ends.
--scenario combat  the fight scenario (combat.py): the characters stand in the explorable area,
                   whose files the client then has, with a monster in front of the spawn.
--stdin-eof        ends when standard input closes (a parent holding a pipe).
--hostile SEED     what the servers send is bent by hostile.py (field values at their
                   extremes, replies dropped, repeated, held back or refused, connections hung
                   up), drawn from SEED; never without the flag.

Once listening, prints one JSON line on standard output: {"auth": port, "game": port,
"file": port, "key_params": hex}. Runs until SIGTERM, SIGINT or SIGHUP.
"""
import argparse
import hashlib
import json
import os
import signal
import socket
import struct
import sys
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import archive  # noqa: E402
import crowd  # noqa: E402
import combat  # noqa: E402
import authdata  # noqa: E402
import creation  # noqa: E402
import fileserver  # noqa: E402
import hostile  # noqa: E402
import movement  # noqa: E402
import msgstream  # noqa: E402
import played  # noqa: E402
import protocol  # noqa: E402
import social  # noqa: E402
import trade  # noqa: E402
import store  # noqa: E402
from msgstream import ProtocolError  # noqa: E402

AUTH_IN = msgstream.Codec(protocol.AUTH_CLIENT)
AUTH_OUT = msgstream.Codec(protocol.AUTH_SERVER)
GAME_IN = msgstream.Codec(protocol.GAME_CLIENT)
GAME_OUT = msgstream.Codec(protocol.GAME_SERVER)

# Authentication channel ids.
A_KEEPALIVE, A_HELLO, A_VERSION, A_DELETE, A_SUMMARY, A_NAME_REQUEST = 0, 1, 2, 7, 9, 10
A_DISTRICT_COUNTS, A_LOGOUT, A_SYSINFO, A_LANGUAGE, A_FILTER_CRC = 11, 13, 15, 22, 35
A_GAME_LOGIN_EXTRA, A_GAME_LOGIN, A_PORTAL_LOGIN = 37, 41, 56
A_STORE_REQUESTS = (29, 36, 39, 43, 45, 48, 51, 52, 53)
A_DATA_PIECE, A_DATA_BEGIN = 32, 33
S_SESSION_READY, S_RESULT, S_CHARACTER, S_GAME_SERVER = 1, 3, 7, 9
S_ACCOUNT_REPLY, S_EMAIL_STATUS, S_AUTH_DATA, S_FILTER_PIECE = 17, 20, 22, 23
S_DISTRICT_COUNTS = 26

# Game channel ids.
G_LEAVE, G_PERF_REPLY, G_CHAT = 9, 11, 107
G_CREATE_CHARACTER, G_MAP_READY, G_LANGUAGES, G_MAP_LOADED = 0x92, 0x90, 0x99, 0x98
G_FILES_DONE = 0x8F
G_MOVES = {0x44: "path", 0x45: "move", 0x4E: "position", 0x4F: "point"}
C_DISCONNECT, C_PLAYER_FLAGS = 11, 0x174
C_MISSION_BITS = 0x95
C_GUILD_LOADED = 0x11F
C_AGENT_TIME_ADVANCE, C_AGENT_TIME_SET, C_AGENT_CREATE = 31, 32, 33
C_AGENT_NOTIFY, C_AGENT_MOVE_TO, C_AGENT_TELEPORT = 35, 42, 45
C_NPC_CLASS, C_PLAYER_DATA, C_PROFESSIONS = 0x56, 0x59, 0xB8
C_SKILLS_OWNED = 0xDC  # {bit words}: bit = a skill the character holds
# A value of an agent ([kind, agent, value]; kind 36 its level) and the character's statistics
# (15 words: 0 its experience, 9 its level).
C_AGENT_VALUE, V_LEVEL = 0xA0, 36
C_STATS, STATS, STAT_LEVEL = 0xEA, 15, 9
C_TEXT_APPEND, C_CHAT_PLAYER = 0x5D, 0x5E
C_CREATED, C_REFUSED = 0x18E, 0x191
C_MAP_READY, C_MAP_INFO, C_MAP_ENTRY, C_TRAVEL_ORDER = 0x18F, 0x19F, 0x1AA, 0x1AB
C_MANIFEST_DATA, C_MANIFEST_DONE, C_MANIFEST_PHASE = 0x19C, 0x19D, 0x19E
MANIFEST_PHASE_FILES = 1

# Errors the servers answer with (the client shows its own text for each).
ERROR_NONE = 0
ERROR_BAD_LOGIN = 5
ERROR_NO_CHARACTER = 9
ERROR_NAME_TAKEN = 12

MISSION_CHANNEL_ALL = 1
PLAIN_GAME_LOGIN = 11
PLAYER_AGENT = 1
PLAYER_ID = 1
AGENTDEF_CHAR = 1  # agents with a character object: players, NPCs, monsters
CLASS_NPC, CLASS_PLAYER = 0x20000000, 0x30000000
NOTIFY_TAKE_CONTROL, NOTIFY_NEW_OWN = 1, 2
TICK_MS = 100
PATROL_TURN_MS = 4000
FILETIME_UNIX_DIFF = 11644473600
NO_LOCATION = 0x6E657762
ACCOUNT_VALUE_SLOTS, BASE_SLOTS = 1, 2  # a summary without a district


def utf16(text):
    return text.encode("utf-16-le")


def client_sha1(data):
    """SHA-1 as the client's digests write it: each of the five words least significant byte
    first."""
    d = hashlib.sha1(data).digest()
    return b"".join(d[i:i + 4][::-1] for i in range(0, 20, 4))


def portal_token(user_id, account):
    """The token the log-in library stand-in issues: SHA-1 of user id and account name."""
    return client_sha1(user_id + utf16(account[:64]))[:16]


def net_addr(host, port):
    """The client's 24-byte IPv4 address record: family, port and address in network order."""
    return (struct.pack("<H", 2) + struct.pack(">H", port) + socket.inet_aton(host)
            + bytes(16)).hex()


def filetime_now():
    return int((time.time() + FILETIME_UNIX_DIFF) * 10_000_000)


def coded_value(value):
    """A number in coded words: base 0x7F00, most significant digit first."""
    digits = []
    while True:
        digits.append(value % 0x7F00)
        value //= 0x7F00
        if not value:
            break
    digits.reverse()
    return "".join(chr(0x8000 | (0x100 + d)) for d in digits[:-1]) + chr(0x100 + digits[-1])


# Parameter kinds of a coded text: a player the receiver names (%str1%), a literal (%str2%).
PARAM_PLAYER_1, PARAM_LITERAL_2 = 13, 8


def coded_chat(text_id, player_id, text):
    """A player's chat line as the game server sends it: the world's line text with the sender
    as a player reference, which the receiving client turns into that player's name, and the
    said text as a literal; without a line text, the said text alone."""
    said = "".join(chr(max(ord(c), 10)) for c in text[:100]) + chr(1)
    if not text_id:
        return chr(0x100) + chr(3) + said
    return (coded_id(text_id) + chr(0x100 + PARAM_PLAYER_1) + coded_value(player_id)
            + chr(0x100 + PARAM_LITERAL_2) + said)


def manifest_bytes(ids):
    """A manifest of file ids: the count, the first id, then each next id as a delta code."""
    ids = sorted(set(ids))
    out = bytearray(struct.pack("<HI", len(ids), ids[0] if ids else 0))
    for prev, cur in zip(ids, ids[1:]):
        step = cur - prev
        if step <= 254:
            out.append(step - 1)
        elif step - 255 <= 0xFFFF:
            out += bytes([254]) + struct.pack("<H", step - 255)
        else:
            out += bytes([255]) + struct.pack("<I", step)
    return bytes(out)


def coded_id(text_id):
    """A coded text naming one string by its id (0: no text)."""
    return coded_value(text_id) if text_id else ""


def f32_bits(value):
    return struct.unpack("<I", struct.pack("<f", value))[0]


def chapter_masks(chapters):
    """Access masks that grant a chapter bit mask: chapters 1 to 3 are bits 0 to 2 of the
    first mask, chapter 4 bit 17 of the second."""
    a = sum(1 << (c - 1) for c in (1, 2, 3) if chapters >> c & 1)
    b = (1 << 17) if chapters >> 4 & 1 else 0
    return a, b


def level_of(character):
    """A character's level: 1 unless the world says otherwise."""
    return int((character or {}).get("level", 1))


def character_summary(c):
    """A version-6 character summary: looks (profession, sex), chapter, level and the map the
    character stands in; no equipment."""
    appearance = (int(c.get("profession", 0)) & 0xF) << 20 | (int(c.get("sex", 0)) & 1)
    chapter = int(c.get("campaign", 1)) & 0xF
    level = level_of(c) & 0x1F
    secondary = int(c.get("secondary", 0)) & 0xF
    bits = chapter | level << 4 | secondary << 10 | 1 << 14
    return (struct.pack("<HHIIIIIII", 6, int(c.get("mission", 0)) & 0xFFFF, NO_LOCATION,
                        appearance, 0, 0, 0, 0, bits) + bytes([0]) + bytes(4)).hex()


def bit_words(ids):
    """A bit set of the wire: 32-bit words, bit i of the set being bit i % 32 of word i // 32."""
    words = []
    for i in ids:
        while len(words) <= i // 32:
            words.append(0)
        words[i // 32] |= 1 << (i % 32)
    return words


class World:
    """What the servers know: the account, its characters, the maps and their agents. Reads
    the world builder's manifest (world.json)."""

    def __init__(self, world_dir):
        path = os.path.join(world_dir, "world.json") if world_dir else os.path.join(HERE,
                                                                                   "world.json")
        with open(path, encoding="utf-8") as f:
            self.data = json.load(f)
        self.dir = os.path.dirname(os.path.abspath(path))
        acct = self.data["account"]
        self.email = acct["email"]
        self.user_id = bytes.fromhex(acct["user_id"]) if "user_id" in acct else \
            hashlib.sha1(b"portal user " + self.email.encode()).digest()[:16]
        self.game_account = acct.get("account_name", self.email)
        self.territory = int(acct.get("territory", 0))
        self.account_info = int(acct.get("account_info", 0))
        # The account's values, (id, value) pairs of 16-bit words: value 1 is the slots the
        # account has beyond the two every account has.
        slots = int(acct.get("character_slots", 0))
        self.account_values = struct.pack("<HH", ACCOUNT_VALUE_SLOTS, max(0, slots - BASE_SLOTS)) \
            if slots else b""
        self.access_a, self.access_b = chapter_masks(int(acct.get("chapter_access", 0)))
        if "access_a" in acct:
            self.access_a = int(acct["access_a"], 16)
        if "access_b" in acct:
            self.access_b = int(acct["access_b"], 16)
        self.characters = []
        self.accounts = social.accounts(self.data)
        for c in [dict(c, account=a["email"]) for a in self.accounts
                  for c in a.get("characters", [])]:
            c.setdefault("id", self.character_id(c["name"]))
            c.setdefault("summary", character_summary(c))
            self.characters.append(c)
        self.maps = self._maps(self.data["maps"])
        self.agents = self._agents()
        self.chat_text_id = int(self.data.get("chat_text_id", 0))
        self.lock = threading.Lock()
        self.next_id = 0x5000
        self.fight = False  # the fight scenario (combat.py)

    @staticmethod
    def summary_of(c):
        return character_summary(c)

    @staticmethod
    def character_id(name):
        return hashlib.sha1(b"character " + name.encode("utf-8")).digest()[:16].hex()

    def _maps(self, maps):
        out = {}
        by_mission = {}
        for key in ("outpost", "explorable", "creation"):
            m = maps.get(key)
            if not isinstance(m, dict):
                continue
            m = dict(m)
            m.setdefault("map_kind", 0 if key != "explorable" else 1)
            spawn = m.get("spawn", [0.0, 0.0])
            m["spawn"] = [spawn["x"], spawn["y"]] if isinstance(spawn, dict) else spawn
            out[key] = m
            by_mission[int(m["mission"])] = key
        for m in out.values():
            portal = m.get("portal")
            if portal and "to" not in portal and "to_mission" in portal:
                portal["to"] = by_mission.get(int(portal["to_mission"]))
        if "creation" not in out:
            # Creation is a map of its own on the server's side only: no file, no agents.
            out["creation"] = {"mission": int(maps.get("creation_mission", 0)),
                               "map_kind": 0, "map_file": 0, "spawn": [0.0, 0.0]}
        return out

    def _agents(self):
        agents = list(self.data.get("agents", []))
        by_mission = {int(m["mission"]): k for k, m in self.maps.items()}
        monster = self.data.get("monster")
        if isinstance(monster, dict):
            # A spawn may name a map of its own, and stand still instead of walking.
            for sp in monster.get("spawns", []):
                mission = int(sp.get("mission", monster["mission"]))
                agents.append({"kind": "monster", "map": by_mission.get(mission),
                               "model_file": monster.get("model_file", 0),
                               "name_text": monster.get("name_text", 0),
                               "level": monster.get("level", 1),
                               "position": [sp["x"], sp["y"]],
                               "patrol": [] if sp.get("still") else [[sp["x"] + 300.0, sp["y"]]]})
        merchant = self.data.get("merchant")
        if isinstance(merchant, dict):
            sp = merchant.get("spawn", {"x": 0.0, "y": 0.0})
            agents.append({"kind": "merchant", "map": by_mission.get(int(merchant["mission"])),
                           "model_file": merchant.get("model_file", 0),
                           "name_text": merchant.get("name_text", 0),
                           "position": [sp["x"], sp["y"]]})
        return agents

    def character(self, name):
        for c in self.characters:
            if c["name"] == name:
                return c
        return None

    def character_by_id(self, char_id):
        for c in self.characters:
            if c["id"] == char_id:
                return c
        return None

    def map_by_mission(self, mission):
        for key, m in self.maps.items():
            if int(m["mission"]) == mission:
                return key, m
        return None, None

    def new_character_id(self):
        with self.lock:
            self.next_id += 1
            return hashlib.sha1(b"character %d" % self.next_id).digest()[:16].hex()


class Log:
    """One JSON line per received message; tests read it to check what the servers got."""

    def __init__(self, path):
        self.lock = threading.Lock()
        self.file = None
        if path == "-":
            self.file = sys.stderr
        elif path:
            self.file = open(path, "a", encoding="utf-8", buffering=1)
        self.start = time.monotonic()

    def write(self, server, conn_id, event, **fields):
        if not self.file:
            return
        record = {"t": round(time.monotonic() - self.start, 4), "server": server,
                  "conn": conn_id, "event": event}
        record.update(fields)
        line = json.dumps(record, ensure_ascii=False)
        with self.lock:
            self.file.write(line + "\n")
            self.file.flush()


def redact(msg_id, values, secret_fields):
    """Credentials (tokens, digests) never reach the log."""
    hidden = secret_fields.get(msg_id, ())
    return [("<hidden>" if i in hidden else v) for i, v in enumerate(values)]


AUTH_SECRETS = {4: (2,), 5: (2, 3), 18: (2,), 25: (2, 3), 56: (2,)}


class Servers:
    def __init__(self, world, log, host="127.0.0.1", hostile_seed=None):
        self.world, self.log, self.host = world, log, host
        self.hostile = None if hostile_seed is None else hostile.Hostile(hostile_seed, log)
        self.keys = msgstream.KeyPair()
        self.files = fileserver.FileStore(world)
        self.conn_counter = 0
        self.lock = threading.Lock()
        self.sessions = {}  # game entry value (hex) -> authentication session state
        self.listeners = []
        self.threads = []
        self.stopping = threading.Event()
        self.game_port = 0
        self.hub = social.Hub()
        self.trades = trade.Trades(world.data, coded_id, self.hub)
        self.played = []

    def start_played(self):
        """The players the servers play themselves (played.py) enter the outpost."""
        for account in played.played_accounts(self.world.data):
            player = played.PlayedPlayer(self, account, None)
            # Its lines name it as the sender, as any player's do.
            player.coded_line = lambda said, p=player: coded_chat(
                self.world.chat_text_id, p.player_id, said)
            player.start()
            self.played.append(player)

    def message_conn(self, server, sock, enc, dec, send_codec, recv_codec, conn_id):
        msg = msgstream.MsgConn(sock, enc, dec, send_codec, recv_codec)
        return self.hostile.wrap(server, msg, conn_id) if self.hostile else msg

    # Listening ------------------------------------------------------------------------
    def listen(self, auth_port, game_port):
        auth = self._listener(auth_port)
        game = self._listener(game_port)
        self.game_port = game.getsockname()[1]
        return auth.getsockname()[1], self.game_port

    def _listener(self, port):
        sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        sock.bind((self.host, port))
        sock.listen(16)
        self.listeners.append(sock)
        t = threading.Thread(target=self._accept, args=(sock,), daemon=True)
        t.start()
        return sock

    def _accept(self, listener):
        while not self.stopping.is_set():
            try:
                conn, _ = listener.accept()
            except OSError:
                return
            with self.lock:
                self.conn_counter += 1
                conn_id = self.conn_counter
            t = threading.Thread(target=self._serve, args=(conn, conn_id), daemon=True)
            t.start()

    def stop(self):
        self.stopping.set()
        for player in self.played:
            player.stop()
        for s in self.listeners:
            try:
                s.close()
            except OSError:
                pass

    # One connection: which server it wants shows in its first bytes ---------------------
    def _serve(self, conn, conn_id):
        conn.settimeout(None)
        server = "?"
        try:
            first = msgstream.recv_exact(conn, 4)
            if first[0] == 1:
                server = "file"
                fileserver.serve(conn, first, self.files, self.log, conn_id)
                return
            word = struct.unpack("<I", first)[0]
            if word == msgstream.AUTH_HEADER_WORD:
                server = "auth"
                header = first + msgstream.recv_exact(conn, msgstream.AUTH_HEADER_BYTES - 4)
                AuthSession(self, conn, conn_id, header).run()
            elif word == msgstream.GAME_HEADER_WORD:
                server = "game"
                header = first + msgstream.recv_exact(conn, msgstream.GAME_HEADER_BYTES - 4)
                GameSession(self, conn, conn_id, header).run()
            else:
                self.log.write("?", conn_id, "refused", first=first.hex())
        except EOFError:
            self.log.write(server, conn_id, "closed")
        except (ProtocolError, fileserver.FileError, ValueError, OSError) as e:
            self.log.write(server, conn_id, "error", error=str(e))
        finally:
            try:
                conn.close()
            except OSError:
                pass


class AuthSession:
    """One connection to the authentication server."""

    def __init__(self, servers, conn, conn_id, header):
        self.servers, self.world, self.log = servers, servers.world, servers.log
        self.sock, self.conn_id = conn, conn_id
        build, program, fourth = struct.unpack_from("<III", header, 4)
        self.log.write("auth", conn_id, "connect", build=build, program=program, value=fourth)
        self.logged_in = False
        self.current = None  # the current character's name
        self.entry = None  # the game entry value of this log-in

    def run(self):
        enc, dec = msgstream.server_handshake(self.sock, self.servers.keys)
        self.msg = self.servers.message_conn("auth", self.sock, enc, dec, AUTH_OUT, AUTH_IN,
                                             self.conn_id)
        while True:
            msg_id, values = self.msg.receive()
            self.log.write("auth", self.conn_id, "msg", id=msg_id,
                           fields=redact(msg_id, values, AUTH_SECRETS))
            handler = self.HANDLERS.get(msg_id)
            if handler:
                handler(self, values)

    def send(self, msg_id, values):
        self.msg.send(msg_id, values)

    def on_version(self, values):
        self.send(S_SESSION_READY, [0x1234567, 0, 0, 0])

    def on_filter_crc(self, values):
        # An empty piece ends the transfer: the client keeps the filter it has.
        self.send(S_FILTER_PIECE, [[]])

    def on_portal_login(self, values):
        req, user_id, token, char_name, _second = values
        w = self.world
        self.email = self.login_account(bytes.fromhex(user_id), bytes.fromhex(token))
        if self.email is None:
            self.log.write("auth", self.conn_id, "login refused")
            self.send(S_RESULT, [req, ERROR_BAD_LOGIN])
            return
        self.logged_in = True
        self.entry = os.urandom(16).hex()
        with self.servers.lock:
            self.servers.sessions[self.entry] = self
        own = self.own_characters()
        chosen = w.character(char_name) if char_name else None
        if (chosen is None or chosen not in own) and own:
            chosen = own[0]
        self.current = chosen["name"] if chosen else None
        self.send_account_reply(req, chosen["id"] if chosen else "00" * 16)
        for c in own:
            self.send_character(req, c)
        self.send(S_AUTH_DATA, [req, []])
        self.send(S_RESULT, [req, ERROR_NONE])

    def login_account(self, user_id, token):
        """The e-mail of the world's account that the log-in names, when its token is the
        one the log-in library issues for it; else None."""
        w = self.world
        for a in w.accounts:
            uid = w.user_id if a is w.accounts[0] else social.user_id_of(a["email"])
            name = w.game_account if a is w.accounts[0] else a.get("account_name", a["email"])
            if user_id == uid and token == portal_token(uid, name):
                return a["email"]
        return None

    def own_characters(self):
        return [c for c in self.world.characters
                if c.get("account", self.world.email) == getattr(self, "email", None)]

    def send_account_reply(self, req, char_id):
        """Territory, the access masks (the chapters the account may play), the game entry
        value that game connections present, and the character id."""
        w = self.world
        self.send(S_ACCOUNT_REPLY, [req, w.territory, 0, w.access_a.to_bytes(8, "little").hex(),
                                    w.access_b.to_bytes(8, "little").hex(),
                                    self.entry or "00" * 16, char_id, w.account_info,
                                    list(w.account_values), 0,
                                    len(self.own_characters())])

    def send_character(self, req, c):
        summary = list(bytes.fromhex(c.get("summary", "")))[:64]
        self.send(S_CHARACTER, [req, c["id"], 0, c["name"], summary])

    def on_delete(self, values):
        req, name = values
        w = self.world
        with w.lock:
            c = w.character(name)
            if c:
                w.characters.remove(c)
        if self.current == name:
            self.current = None
        self.send(S_RESULT, [req, ERROR_NONE if c else ERROR_NO_CHARACTER])

    def on_name_request(self, values):
        req, name = values
        c = self.world.character(name)
        if not c:
            self.send(S_RESULT, [req, ERROR_NO_CHARACTER])
            return
        self.current = name
        self.send_account_reply(req, c["id"])
        self.send(S_RESULT, [req, ERROR_NONE])

    def on_summary(self, values):
        req, name, summary = values
        c = self.world.character(name)
        if c:
            c["summary"] = bytes(summary).hex()
        self.send(S_RESULT, [req, ERROR_NONE if c else ERROR_NO_CHARACTER])

    def on_game_login(self, values):
        req, game_type, mission = values[0], values[1], values[2]
        target = self.choose_mission(game_type, mission)
        self.servers.log.write("auth", self.conn_id, "game login", mission=target,
                               character=self.current)
        self.send(S_GAME_SERVER, [req, game_type, target,
                                  net_addr(self.servers.host, self.servers.game_port), 0])

    def choose_mission(self, game_type, mission):
        """A known mission stays. Mission 0 asks the server to choose: the plain game log-in
        (game type 11) is the hand-over to character creation, anything else goes to the
        current character's last map (creation when there is none)."""
        if mission and self.world.map_by_mission(mission)[1]:
            return mission
        c = self.world.character(self.current) if self.current else None
        if c is None or (game_type == PLAIN_GAME_LOGIN and not mission):
            return int(self.world.maps["creation"]["mission"])
        return int(c.get("mission") or self.world.maps["outpost"]["mission"])

    def on_data_begin(self, values):
        self.upload = authdata.Upload(values[0], values[1])
        self.end_upload()

    def on_data_piece(self, values):
        upload = getattr(self, "upload", None)
        if upload is None or upload.req != values[0]:
            return
        upload.add(values[1])
        self.end_upload()

    def end_upload(self):
        """The account's data is kept once whole; a refused upload is answered with an error."""
        upload = self.upload
        if upload.refused:
            self.send(S_RESULT, [upload.req, ERROR_BAD_LOGIN])
        elif upload.complete:
            self.servers.account_data = bytes(upload.data)
            self.send(S_RESULT, [upload.req, ERROR_NONE])
        else:
            return
        self.upload = None

    def on_store_request(self, values):
        # The store has nothing to offer: every request of it ends at once, without error.
        self.send(S_RESULT, [values[0], ERROR_NONE])

    def on_district_counts(self, values):
        # One district with one player: the district window has something to offer.
        self.send(S_DISTRICT_COUNTS, [values[0], [[0, 1]]])

    def on_logout(self, values):
        self.logged_in = False
        self.current = None

    HANDLERS = {
        A_VERSION: on_version,
        A_FILTER_CRC: on_filter_crc,
        A_PORTAL_LOGIN: on_portal_login,
        A_DELETE: on_delete,
        A_NAME_REQUEST: on_name_request,
        A_SUMMARY: on_summary,
        A_GAME_LOGIN: on_game_login,
        A_GAME_LOGIN_EXTRA: on_game_login,
        A_LOGOUT: on_logout,
        A_DISTRICT_COUNTS: on_district_counts,
        A_DATA_BEGIN: on_data_begin,
        A_DATA_PIECE: on_data_piece,
    }
    HANDLERS.update(dict.fromkeys(A_STORE_REQUESTS, on_store_request))
    HANDLERS.update(store.HANDLERS)


class GameSession:
    """One connection to a game server: one map, one player, its agents."""

    def __init__(self, servers, conn, conn_id, header):
        self.servers, self.world, self.log = servers, servers.world, servers.log
        self.sock, self.conn_id = conn, conn_id
        (_word, build, program, self.map_value, self.mission, self.arg4) = struct.unpack_from(
            "<IIIIII", header, 0)
        self.entry = header[24:40].hex()
        self.char_id = header[40:56].hex()
        self.log.write("game", conn_id, "connect", build=build, program=program,
                       map_value=self.map_value, mission=self.mission, value=self.arg4,
                       character=self.char_id)
        self.map_key, self.map = self.world.map_by_mission(self.mission)
        self.position = None
        self.travelling = False
        self.spawned = False
        self.awaiting_files = False
        self.closed = threading.Event()
        self.patrols = {}  # agent -> the points it walks between
        self.lock = threading.Lock()
        # Every map has its fights; the fight scenario's are in the explorable area.
        fights = self.map_key == "explorable" if self.world.fight else \
            self.map_key not in (None, "creation")
        self.fight = combat.Fight(self, self.log, self.world.data, coded_id) if fights else None
        self.agent_positions = {}  # agent -> where it was created
        self.player_id, self.agent_id = servers.hub.numbers()

    def run(self):
        with self.servers.lock:
            auth = self.servers.sessions.get(self.entry)
        if auth is None or self.map is None:
            # Not a log-in this world issued, or a map it lacks: the client hears why.
            self.log.write("game", self.conn_id, "refused", mission=self.mission)
        enc, dec = msgstream.server_handshake(self.sock, self.servers.keys)
        self.msg = self.servers.message_conn("game", self.sock, enc, dec, GAME_OUT, GAME_IN,
                                             self.conn_id)
        if auth is None or self.map is None:
            self.msg.send(C_DISCONNECT, [ERROR_BAD_LOGIN])
            return
        self.auth = auth
        self.character = self.world.character_by_id(self.char_id)
        if self.character is None and auth.current:
            # A client that names no character in its header plays the one it chose.
            self.character = self.world.character(auth.current)
        if self.map_key == "creation":
            self.enter_creation()
        else:
            self.enter_map()
        try:
            self.receive_loop()
        finally:
            self.closed.set()
            if self.fight:
                self.fight.stop()
            self.servers.trades.leave(self)
            self.servers.hub.leave(self)

    def receive_loop(self):
        while True:
            msg_id, values = self.msg.receive()
            self.log.write("game", self.conn_id, "msg", id=msg_id, fields=values)
            handler = self.HANDLERS.get(msg_id)
            if handler:
                handler(self, values)
            elif msg_id in social.PARTY_REQUESTS:
                self.servers.hub.party_request(self, msg_id, values)
            elif msg_id in trade.REQUESTS:
                self.servers.trades.request(self, msg_id, values)
            elif msg_id in G_MOVES:
                self.on_move(msg_id, values)
            elif self.fight:
                self.fight.handle(msg_id, values)

    def send(self, msg_id, values):
        with self.lock:
            self.msg.send(msg_id, values)

    # Entering --------------------------------------------------------------------------
    def enter_creation(self):
        # The creation screen runs on this connection; nothing is shown until it creates.
        creation.enter(self)

    def enter_map(self):
        m = self.map
        x, y = (float(v) for v in m.get("spawn", [0.0, 0.0]))
        self.position = self.servers.hub.spawn_point(self, x, y)
        missing = self.servers.files.missing_from_client() if int(m.get("map_kind", 0)) else []
        if missing:
            # The map's files come first: the client fetches them and says so with 0x8f.
            self.send(C_MAP_INFO, [self.player_id, int(m["mission"]), int(m.get("map_kind", 0)),
                                   1, 0, 0])
            self.send_manifest(missing, int(m["mission"]))
            self.awaiting_files = True
            return
        self.send_map_entry()

    def send_manifest(self, ids, mission):
        data = manifest_bytes(ids)
        # Phase 1 lists files; phase 0 would list composites, whose files the client looks up.
        self.send(C_MANIFEST_PHASE, [MANIFEST_PHASE_FILES])
        for at in range(0, len(data), 1024):
            self.send(C_MANIFEST_DATA, [list(data[at:at + 1024])])
        self.send(C_MANIFEST_DONE, [0, mission, 1])
        self.log.write("game", self.conn_id, "manifest", files=ids)

    def send_map_entry(self):
        m = self.map
        x, y = self.position
        name = self.character["name"] if self.character else ""
        self.send(C_MAP_ENTRY, [self.player_id, int(m["mission"]), int(m.get("map_kind", 0)), 1, 0,
                                0, int(m["map_file"]), [f32_bits(x), f32_bits(y)],
                                0, 0, 0, name[:19], struct.pack("<Q", filetime_now()).hex()])
        # The character's statistics come before the map is ready: the game screen's experience
        # bar reads them when it is made.
        stats = [0] * STATS
        stats[STAT_LEVEL] = level_of(self.character)
        self.send(C_STATS, stats)
        self.send(C_MAP_READY, [])

    def spawn_agents(self):
        """The player's character (bound to this client and taken control of), then the map's
        NPCs: each kind's class first, then its agents."""
        self.send(C_AGENT_TIME_SET, [0])
        self.send_player(self)
        self.send(C_AGENT_NOTIFY, [self.agent_id, NOTIFY_NEW_OWN | NOTIFY_TAKE_CONTROL])
        # The character's professions, which its skills and attributes windows are built from.
        c = self.character or {}
        self.send(C_PROFESSIONS, [self.agent_id, int(c.get("profession", 0)) & 0xFF,
                         int(c.get("secondary", 0)) & 0xFF, 0])
        # The skills it holds, which its skills window lists.
        self.send(C_SKILLS_OWNED, [bit_words(self.profession_skills())])
        number = PLAYER_AGENT
        classes = {}
        numbers = {}  # kind -> its agents
        for a in self.world.agents:
            if a.get("map") != self.map_key:
                continue
            kind = a.get("kind", "npc")
            if kind not in classes:
                classes[kind] = len(classes)
                self.send(C_NPC_CLASS, [classes[kind], int(a.get("model_file", 0)), 0, 0, 0, 0,
                                        0, int(a.get("level", 1)),
                                        coded_id(int(a.get("name_text", 0)))])
            number += 1
            numbers.setdefault(kind, []).append(number)
            ax, ay = (float(v) for v in a["position"])
            self.agent_positions[number] = (ax, ay)
            self.send(C_AGENT_CREATE, self.agent_record(number, CLASS_NPC + classes[kind], ax, ay))
            patrol = a.get("patrol")
            if patrol:
                self.patrols[number] = [(ax, ay)] + [(float(p[0]), float(p[1])) for p in patrol]
        self.patrol_step(1)
        return numbers

    def profession_skills(self):
        profession = int((self.character or {}).get("profession", 0))
        for p in self.world.data.get("professions", []):
            if int(p.get("id", -1)) == profession:
                return [int(s) for s in p.get("skills", [])]
        return []

    def mission_bits(self):
        """The character's mission bit sets (four of progress, none set, and the world map's):
        every map of the world is on its world map, so that the world map names it."""
        missions = (int(m.get("mission", 0)) for m in self.world.maps.values())
        return [[], [], [], [], bit_words(m for m in missions if m > 0)]

    def send_player(self, player):
        """A player's record and its character's agent where it stands (this connection's own
        player or another one in the same map)."""
        c = (player.character if player is self else self.servers.hub.character_of(player)) or {}
        appearance = (int(c.get("profession", 0)) & 0xF) << 20 | (int(c.get("sex", 0)) & 1)
        self.send(C_PLAYER_DATA, [player.player_id, player.agent_id, appearance,
                                  int(c.get("secondary", 0)), 0, 0, c.get("name", "")[:31]])
        x, y = player.position
        self.send(C_AGENT_CREATE, self.agent_record(player.agent_id,
                                                    CLASS_PLAYER + player.player_id, x, y))
        self.send(C_AGENT_VALUE, [V_LEVEL, player.agent_id, level_of(c)])

    @staticmethod
    def agent_record(agent, class_id, x, y):
        pos = [f32_bits(x), f32_bits(y)]
        return [agent, class_id, AGENTDEF_CHAR, 0, pos, 0, [f32_bits(1.0), 0], 0,
                f32_bits(288.0), f32_bits(1.0), f32_bits(20.0), 0, f32_bits(0.0), 0, 0, 0, 0,
                [0, 0], pos, 0, 0, pos, 0]

    # What the client says ----------------------------------------------------------------
    def on_map_ready(self, values):
        if self.position is None or self.spawned:
            return
        self.spawned = True
        self.send(C_PLAYER_FLAGS, [0])
        self.send(C_MISSION_BITS, self.mission_bits())
        # Nobody of the world is in a guild: the guild data is whole at once, so that the guild
        # window shows what a player without a guild sees (the invitations to join one).
        self.send(C_GUILD_LOADED, [])
        agents = self.spawn_agents()
        self.servers.hub.join(self)
        stock = None
        if not self.world.fight:
            # The plain world's inventory is the trades' and the fight's alike.
            self.servers.trades.stock(self)
            stock = self.stock
        if self.fight:
            self.fight.on_spawned(self.agent_id, agents, self.profession_skills(), stock)
        threading.Thread(target=self.tick, daemon=True).start()

    def tick(self):
        """The server's clock: a time advance every tick keeps the client's predicted world
        running; patrolling agents turn at each end of their way."""
        elapsed = 0
        try:
            while not self.closed.wait(TICK_MS / 1000.0):
                elapsed += TICK_MS
                self.send(C_AGENT_TIME_ADVANCE, [TICK_MS])
                if elapsed % PATROL_TURN_MS == 0:
                    self.patrol_step(elapsed // PATROL_TURN_MS)
                if crowd.asks_frame_time(self.world, elapsed):
                    self.send(crowd.PERF_QUERY, [])
        except OSError:
            pass

    def patrol_step(self, step):
        for number, points in self.patrols.items():
            px, py = points[step % len(points)]
            self.send(C_AGENT_MOVE_TO, [number, [f32_bits(px), f32_bits(py)], 0, 0])

    def on_map_loaded(self, values):
        self.send(C_MAP_READY, [])

    def on_files_done(self, values):
        if self.awaiting_files:
            self.awaiting_files = False
            self.send_map_entry()

    def on_leave(self, values):
        raise EOFError("client left")

    def on_chat(self, values):
        _target, text = values
        if self.servers.hub.chat(self, text, lambda said: coded_chat(
                self.world.chat_text_id, self.player_id, said)):
            return
        text_units = coded_chat(self.world.chat_text_id, self.player_id, text)
        self.send(C_TEXT_APPEND, [text_units])
        self.send(C_CHAT_PLAYER, [0, MISSION_CHANNEL_ALL])

    def on_create(self, values):
        name, appearance = values
        w = self.world
        name = name.strip()
        if not name or w.character(name):
            self.send(C_REFUSED, [ERROR_NAME_TAKEN])
            return
        appearance_word = int.from_bytes(bytes.fromhex(appearance)[:4], "little")
        char = {"name": name, "id": w.new_character_id(),
                "account": getattr(self, "auth", None) and self.auth.email,
                "profession": appearance_word >> 20 & 0xF, "sex": appearance_word & 1,
                "level": 1, "campaign": 1, "mission": int(w.maps["outpost"]["mission"])}
        char["summary"] = character_summary(char)
        with w.lock:
            w.characters.append(char)
        self.log.write("game", self.conn_id, "created", name=name, appearance=appearance_word,
                       character=char["id"])
        # The map the new character starts on: the client travels there to play it.
        self.send(C_CREATED, [char["id"], name, char["mission"],
                              list(bytes.fromhex(char["summary"]))])

    def on_move(self, msg_id, values):
        target = movement.move_target(msg_id, values)
        if target is None or self.map is None or self.travelling:
            return
        x, y = target
        self.position = (x, y)
        if self.spawned:
            # The server agrees with the player's command: its copy walks there too.
            self.send(C_AGENT_MOVE_TO, [self.agent_id, [f32_bits(x), f32_bits(y)], 0, 0])
            self.servers.hub.moved(self, [f32_bits(x), f32_bits(y)])
        portal = self.map.get("portal")
        if portal and movement.passes_within(msg_id, values, (portal["x"], portal["y"]),
                                             portal["radius"]):
            self.travel(portal["to"])

    def travel(self, map_key):
        target = self.world.maps[map_key]
        self.travelling = True
        c = self.character
        if c is not None:
            c["mission"] = int(target["mission"]) if int(target.get("map_kind", 0)) == 0 \
                else c.get("mission")
        self.log.write("game", self.conn_id, "travel", to=map_key)
        self.send(C_TRAVEL_ORDER, [net_addr(self.servers.host, self.servers.game_port),
                                   self.map_value, 0xFD, int(target["mission"]), 0, 0])

    HANDLERS = {
        G_MAP_READY: on_map_ready,
        G_MAP_LOADED: on_map_loaded,
        G_FILES_DONE: on_files_done,
        G_LEAVE: on_leave,
        G_CHAT: on_chat,
        G_CREATE_CHARACTER: on_create,
    }
    HANDLERS.update(creation.HANDLERS)


class _Recorder:
    """Stands in for a message connection: keeps what is sent."""

    def __init__(self):
        self.sent = []

    def send(self, msg_id, values):
        self.sent.append((msg_id, values))


def entry_messages(world, map_key):
    """What the game server sends a client that enters a map with the account's first
    character, up to the map's agents, as (id, values): for checks of the client's handling."""
    servers = Servers(world, Log(""))
    session = GameSession.__new__(GameSession)
    session.servers, session.world, session.log = servers, world, servers.log
    session.conn_id, session.lock = 0, threading.Lock()
    session.player_id, session.agent_id = PLAYER_ID, PLAYER_AGENT
    session.map_key, session.map = map_key, world.maps[map_key]
    session.character = world.characters[0] if world.characters else None
    session.position, session.spawned, session.awaiting_files = None, False, False
    session.travelling, session.closed, session.patrols = False, threading.Event(), {}
    session.fight, session.agent_positions = None, {}
    session.map_value = 0
    session.msg = _Recorder()
    session.closed.set()  # no clock thread
    x, y = (float(v) for v in session.map.get("spawn", [0.0, 0.0]))
    session.position = (x, y)
    session.send_map_entry()
    session.on_map_ready([])
    return session.msg.sent


def write_client_config(path, world, auth_port, keys):
    """What qv needs to reach these servers, in the form qv reads from QV_LOOPBACK: the
    authentication server, the key-exchange block, every host name (the file servers') on
    127.0.0.1, and the portal account with its password as a digest only."""
    acct = world.data["account"]
    lines = [
        "# The loopback world's servers, for qv (QV_LOOPBACK names this file).",
        "authsrv 127.0.0.1:%d" % auth_port,
        "key_params %s" % keys.params().hex(),
        "resolve 127.0.0.1",
        "portal_email %s" % acct["email"],
        "portal_password_sha1 %s" % client_sha1(utf16(acct["password"])).hex(),
        "portal_user_id %s" % world.user_id.hex(),
        "portal_game_account %s" % world.game_account,
    ]
    fd = os.open(path, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600)
    os.fchmod(fd, 0o600)  # a file that was there keeps its mode through os.open
    with os.fdopen(fd, "w", encoding="utf-8") as f:
        f.write("\n".join(lines) + "\n")


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--world", default="")
    parser.add_argument("--auth-port", type=int, default=0)
    parser.add_argument("--game-port", type=int, default=None)
    parser.add_argument("--log", default="")
    parser.add_argument("--client-config", default="")
    parser.add_argument("--client-archive", default="")
    parser.add_argument("--dump-entry", default="", metavar="MAP",
                        help="print the wire bytes of a map entry (one message a line, hex) "
                             "and end")
    parser.add_argument("--scenario", default="", choices=("", "combat"),
                        help="combat: the fight scenario of combat.py")
    parser.add_argument("--no-played", action="store_true",
                        help="no player the servers play themselves (sessions of real clients only)")
    parser.add_argument("--no-roaming", action="store_true",
                        help="no monsters roaming the explorable area (those that wait still "
                             "stay): a session that does not fight sees the same ground each run")
    parser.add_argument("--stdin-eof", action="store_true",
                        help="end when standard input closes (for a parent that holds a pipe)")
    parser.add_argument("--hostile", type=int, default=None, metavar="SEED",
                        help="bend what the servers send (hostile.py), drawn from SEED")
    parser.add_argument("--agents", type=int, default=0, metavar="N",
                        help="N more agents walking to and fro in the outpost (crowd.py)")
    args = parser.parse_args(argv)
    world = World(args.world)
    if args.no_roaming:
        world.agents = [a for a in world.agents
                        if not (a.get("kind") == "monster" and a.get("patrol"))]
    world.agents.extend(crowd.agents(world, args.agents))
    world.crowd = args.agents
    if args.dump_entry:
        for msg_id, values in entry_messages(world, args.dump_entry):
            print(GAME_OUT.encode(msg_id, values).hex())
        return
    servers = Servers(world, Log(args.log), hostile_seed=args.hostile)
    if args.scenario == "combat":
        combat.configure(world)
    elif not args.no_played:
        servers.start_played()
    game_port = args.game_port
    if game_port is None:
        game_port = 0 if args.client_archive else servers.files.client_port()
    auth_port, game_port = servers.listen(args.auth_port, game_port)
    if args.client_archive:
        archive.set_client_port(args.client_archive, game_port)
    if args.client_config:
        write_client_config(args.client_config, world, auth_port, servers.keys)
    print(json.dumps({"auth": auth_port, "game": game_port, "file": game_port,
                      "key_params": servers.keys.params().hex()}), flush=True)
    done = threading.Event()
    for sig in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
        signal.signal(sig, lambda *_: done.set())
    if args.stdin_eof:
        threading.Thread(target=lambda: (sys.stdin.read(), done.set()), daemon=True).start()
    done.wait()
    servers.stop()


if __name__ == "__main__":
    main()
