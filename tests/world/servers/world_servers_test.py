#!/usr/bin/python3
"""Tests of the loopback world's servers, driven through the client's side of the wire."""
import binascii
import hashlib
import json
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import archive  # noqa: E402
import authdata  # noqa: E402
import creation as creation_server  # noqa: E402
import fileserver  # noqa: E402
import movement  # noqa: E402
import msgstream  # noqa: E402
import world_servers as ws  # noqa: E402
import worldpeer  # noqa: E402

A, G = ws, ws  # message ids live in world_servers


def login(chan, world, char_name="", token=None, req=7, user=None):
    user = user if user is not None else world.user_id
    token = token if token is not None else ws.portal_token(user, world.game_account)
    chan.send(A.A_HELLO, ["tester", "machine"])
    chan.send(A.A_VERSION, [worldpeer.BUILD, "00" * 16])
    chan.expect(A.S_SESSION_READY)
    chan.send(A.A_PORTAL_LOGIN, [req, user.hex(), token.hex(), char_name, ""])
    return chan.expect(A.S_RESULT)


def write_archive(path, files):
    """A small archive: files maps file id -> (stored bytes, decompressed length or None)."""
    block = 512
    count = 16 + len(files)
    streams, entries = [], []
    at = block * 2  # header block, then the table, then the directory and the streams
    directory = b"".join(struct.pack("<II", fid, 16 + i) for i, fid in enumerate(files))
    mft_offset, dir_offset = block, block + ((count * 24 + block - 1) // block) * block
    at = dir_offset + ((len(directory) + block - 1) // block) * block
    for i, (fid, (stored, output)) in enumerate(files.items()):
        data = stored + (struct.pack("<HHI", 8, 0x8001, output) if output else b"")
        entries.append(struct.pack("<QIHBBII", at, len(data), 8 if output else 0, 3, 0, 0,
                                   binascii.crc32(data)))
        streams.append((at, data))
        at += ((len(data) + block - 1) // block) * block
    mft = struct.pack("<IIIIQ", 0x1A74664D, 1, 0, count, 0)
    mft += struct.pack("<QIHBBII", 0, 32, 0, 3, 0, 0, 0)
    mft += struct.pack("<QIHBBII", dir_offset, len(directory), 0, 3, 0, 0,
                       binascii.crc32(directory))
    mft += struct.pack("<QIHBBII", mft_offset, count * 24, 0, 3, 0, 0, 0)
    mft += bytes(24 * 12) + b"".join(entries)
    head = struct.pack("<III", 0x1A434833, 32, block)
    head += struct.pack("<IQII", binascii.crc32(head), mft_offset, len(mft), 0)
    image = bytearray(at)
    image[0:32] = head
    image[mft_offset:mft_offset + len(mft)] = mft
    image[dir_offset:dir_offset + len(directory)] = directory
    for offset, data in streams:
        image[offset:offset + len(data)] = data
    with open(path, "wb") as f:
        f.write(image)


def messages(seen, msg_id):
    return [v for i, v in seen if i == msg_id]


class WorldFixture(unittest.TestCase):
    """The servers in this process, over real loopback sockets."""

    world_dir = None

    def setUp(self):
        self.tmp = tempfile.mkdtemp()
        shutil.copy(os.path.join(self.world_dir or HERE, "world.json"), self.tmp)
        for name in ("full.dat", "client.dat"):
            if self.world_dir:
                shutil.copy(os.path.join(self.world_dir, name), self.tmp)
        os.makedirs(os.path.join(self.tmp, "download"))
        self.log_path = os.path.join(self.tmp, "log.jsonl")
        self.world = ws.World(self.tmp)
        self.servers = ws.Servers(self.world, ws.Log(self.log_path))
        self.auth_port, self.game_port = self.servers.listen(0, 0)
        self.params = self.servers.keys.params()
        self.channels = []

    def tearDown(self):
        for c in self.channels:
            c.close()
        self.servers.stop()
        shutil.rmtree(self.tmp)

    def auth(self):
        c = worldpeer.auth_channel(self.auth_port, self.params)
        self.channels.append(c)
        return c

    def game(self, map_value, mission, entry, char_id):
        c = worldpeer.game_channel(self.game_port, self.params,
                                   worldpeer.game_header(map_value, mission, entry, char_id))
        self.channels.append(c)
        return c

    def logged(self, server=None, event="msg", timeout=5.0):
        """The log's records, once the servers have written the ones a test waits for."""
        deadline = time.monotonic() + timeout
        while True:
            with open(self.log_path, encoding="utf-8") as f:
                records = [json.loads(line) for line in f]
            chosen = [r for r in records if (server is None or r["server"] == server)
                      and r["event"] == event]
            if chosen or time.monotonic() > deadline:
                return chosen
            time.sleep(0.01)

    def entry_value(self, chan):
        seen, _ = login(chan, self.world)
        return messages(seen, A.S_ACCOUNT_REPLY)[0][5]


class ServersInProcess(WorldFixture):
    """The stand-in world: no archives."""

    def test_login_lists_the_characters_and_grants_the_account(self):
        seen, (req, error) = login(self.auth(), self.world)
        self.assertEqual((req, error), (7, 0))
        reply = messages(seen, A.S_ACCOUNT_REPLY)[0]
        self.assertEqual(int.from_bytes(bytes.fromhex(reply[3]), "little"), self.world.access_a)
        self.assertEqual(reply[6], self.world.characters[0]["id"])
        names = [v[3] for v in messages(seen, A.S_CHARACTER)]
        # The account's own characters; another account's are not listed.
        self.assertEqual(names, [c["name"] for c in self.world.data["account"]["characters"]])

    def test_chapter_access_becomes_the_access_masks(self):
        for chapters, masks in ((1 << 1, (1, 0)), (1 << 3, (4, 0)), (1 << 4, (0, 1 << 17)),
                                (0b11110, (7, 1 << 17)), (0, (0, 0))):
            with self.subTest(chapters=chapters):
                self.assertEqual(ws.chapter_masks(chapters), masks)

    def test_login_with_a_wrong_token_or_user_is_refused(self):
        other = b"\2" * 16
        for token, user in ((b"\1" * 16, None),
                            (ws.portal_token(other, self.world.game_account), other)):
            with self.subTest(token=token, user=user):
                seen, result = login(self.auth(), self.world, token=token, user=user)
                self.assertEqual(result[1], ws.ERROR_BAD_LOGIN)
                self.assertFalse(messages(seen, A.S_ACCOUNT_REPLY))

    def test_log_records_messages_and_hides_the_token(self):
        login(self.auth(), self.world)
        records = self.logged("auth")
        ids = [r["id"] for r in records]
        self.assertEqual(ids[:3], [A.A_HELLO, A.A_VERSION, A.A_PORTAL_LOGIN])
        token = ws.portal_token(self.world.user_id, self.world.game_account).hex()
        with open(self.log_path, encoding="utf-8") as f:
            self.assertNotIn(token, f.read())

    def test_delete_name_request_and_play(self):
        chan = self.auth()
        login(chan, self.world)
        name = self.world.characters[0]["name"]
        chan.send(A.A_NAME_REQUEST, [8, name])
        seen, result = chan.expect(A.S_RESULT)
        self.assertEqual(result, [8, 0])
        self.assertEqual(messages(seen, A.S_ACCOUNT_REPLY)[0][6], self.world.characters[0]["id"])
        chan.send(A.A_GAME_LOGIN, [9, 0, 0, 0, 0, 0])
        _, server = chan.expect(A.S_GAME_SERVER)
        self.assertEqual(server[0], 9)
        self.assertEqual(server[2], self.world.maps["outpost"]["mission"])
        # The plain game log-in hands over to character creation.
        chan.send(A.A_GAME_LOGIN, [13, ws.PLAIN_GAME_LOGIN, 0, 0, 0, 0])
        _, server = chan.expect(A.S_GAME_SERVER)
        self.assertEqual(server[2], self.world.maps["creation"]["mission"])
        addr = bytes.fromhex(server[3])
        self.assertEqual(struct.unpack(">H", addr[2:4])[0], self.game_port)
        chan.send(53, [15])
        self.assertEqual(chan.expect(A.S_RESULT)[1], [15, 0])
        chan.send(A.A_DISTRICT_COUNTS, [14, 1, 0, 0])
        self.assertEqual(chan.expect(A.S_DISTRICT_COUNTS)[1], [14, [[0, 1]]])
        chan.send(A.A_DELETE, [10, name])
        self.assertEqual(chan.expect(A.S_RESULT)[1], [10, 0])
        chan.send(A.A_DELETE, [11, name])
        self.assertEqual(chan.expect(A.S_RESULT)[1], [11, ws.ERROR_NO_CHARACTER])
        # Without a character, a game log-in goes to character creation.
        chan.send(A.A_GAME_LOGIN, [12, 1, 0, 0, 0, 0])
        _, server = chan.expect(A.S_GAME_SERVER)
        self.assertEqual(server[2], self.world.maps["creation"]["mission"])

    def test_create_a_character_on_the_creation_server(self):
        chan = self.auth()
        entry = self.entry_value(chan)
        creation = self.world.maps["creation"]["mission"]
        game = self.game(11, creation, entry, "00" * 16)
        # The creation notice names the agent of the character being made; each profession
        # request is answered with that agent's professions, which the client waits for.
        game.expect(creation_server.C_CREATION_OPEN)
        _, value = game.expect(creation_server.C_AGENT_VALUE)
        self.assertEqual(value, [creation_server.V_CREATION_AGENT,
                                 creation_server.CREATION_AGENT, 0])
        game.send(creation_server.G_CREATION_PROFESSION, [1, 3])
        _, professions = game.expect(creation_server.C_PROFESSIONS)
        self.assertEqual(professions, [creation_server.CREATION_AGENT, 3, 0, 0])
        game.send(ws.G_CREATE_CHARACTER, ["New Hero", "0300000000000000"])
        _, created = game.expect(ws.C_CREATED)
        self.assertEqual(created[1], "New Hero")
        game.send(ws.G_CREATE_CHARACTER, ["New Hero", "0300000000000000"])
        game.expect(ws.C_REFUSED)
        # The new character is the account's now: its name request answers its id.
        chan.send(A.A_NAME_REQUEST, [20, "New Hero"])
        seen, result = chan.expect(A.S_RESULT)
        self.assertEqual(result, [20, 0])
        self.assertEqual(messages(seen, A.S_ACCOUNT_REPLY)[0][6], created[0])

    def test_outpost_entry_agents_chat_and_portal(self):
        chan = self.auth()
        entry = self.entry_value(chan)
        char = self.world.characters[0]
        outpost = self.world.maps["outpost"]
        game = self.game(0, outpost["mission"], entry, char["id"])
        _, info = game.expect(ws.C_MAP_ENTRY)
        self.assertEqual((info[1], info[6], info[11]),
                         (outpost["mission"], outpost["map_file"], char["name"]))
        # The character's statistics (its level among them) come before the map is ready.
        seen, _ = game.expect(ws.C_MAP_READY)
        stats = messages(seen, ws.C_STATS)
        self.assertEqual(len(stats), 1)
        self.assertEqual(stats[0][ws.STAT_LEVEL], char.get("level", 1))
        game.send(ws.G_MAP_READY, [])
        seen, player = game.expect(ws.C_AGENT_CREATE)
        self.assertEqual(messages(seen, ws.C_PLAYER_DATA)[0][:2], [ws.PLAYER_ID, player[0]])
        self.assertEqual((player[1], player[2]), (ws.CLASS_PLAYER + ws.PLAYER_ID,
                                                  ws.AGENTDEF_CHAR))
        # Every map of the world is on the character's world map, which then names it.
        bits = messages(seen, ws.C_MISSION_BITS)[0][4]
        for key in ("outpost", "explorable"):
            mission = self.world.maps[key]["mission"]
            self.assertTrue(bits[mission // 32] >> (mission % 32) & 1, key)
        # The guild data is whole (nobody is in a guild) before the player's agent comes.
        self.assertEqual(messages(seen, ws.C_GUILD_LOADED), [[]])
        seen, _ = game.expect(ws.C_AGENT_NOTIFY)
        self.assertEqual(messages(seen, ws.C_AGENT_VALUE),
                         [[ws.V_LEVEL, player[0], char.get("level", 1)]])
        _, professions = game.expect(ws.C_PROFESSIONS)
        self.assertEqual(professions, [player[0], char["profession"], char.get("secondary", 0), 0])
        seen, merchant = game.expect(ws.C_AGENT_CREATE)
        self.assertEqual(messages(seen, ws.C_NPC_CLASS)[0][0], merchant[1] - ws.CLASS_NPC)
        game.send(ws.G_CHAT, [0, "hello world"])
        seen, text = game.expect(ws.C_TEXT_APPEND)
        self.assertIn("hello world", text[0])
        game.expect(ws.C_CHAT_PLAYER)
        portal = outpost["portal"]
        point = [ws.f32_bits(portal["x"]), ws.f32_bits(portal["y"])]
        game.send(0x4F, [point, 0])
        _, order = game.expect(ws.C_TRAVEL_ORDER)
        explorable = self.world.maps["explorable"]
        self.assertEqual(order[3], explorable["mission"])
        game2 = self.game(order[1], order[3], entry, char["id"])
        _, info = game2.expect(ws.C_MAP_ENTRY)
        self.assertEqual(info[1], explorable["mission"])
        # The monster walks its way, and the server's clock runs.
        game2.send(ws.G_MAP_READY, [])
        seen, move = game2.expect(ws.C_AGENT_MOVE_TO)
        self.assertEqual(move[0], 2)
        game2.expect(ws.C_AGENT_TIME_ADVANCE)
        ids = [r["id"] for r in self.logged("game")]
        self.assertIn(ws.G_CHAT, ids)

    def test_client_config_is_private_even_over_a_readable_file(self):
        # The client refuses settings anybody else may read; a file left from before keeps its
        # mode through a plain open.
        path = os.path.join(self.tmp, "client.cfg")
        with open(path, "w", encoding="utf-8") as f:
            f.write("old\n")
        os.chmod(path, 0o644)
        ws.write_client_config(path, self.world, self.auth_port, self.servers.keys)
        self.assertEqual(os.stat(path).st_mode & 0o777, 0o600)

    def test_game_connection_without_a_log_in_is_refused(self):
        game = self.game(0, self.world.maps["outpost"]["mission"], "11" * 16, "22" * 16)
        _, reason = game.expect(ws.C_DISCONNECT)
        self.assertEqual(reason, [ws.ERROR_BAD_LOGIN])

    def test_file_server_sends_files_with_their_check_values(self):
        big = bytes(range(256)) * 40
        with open(os.path.join(self.tmp, "download", "70001"), "wb") as f:
            f.write(big)
        self.servers.files.add(70002, b"tiny")
        peer = worldpeer.FilePeer(self.game_port)
        try:
            seq, kind, hello = peer.packet()
            self.assertEqual(kind, fileserver.T_HELLO)
            self.assertEqual(seq, 0xF1)
            self.assertEqual(struct.unpack_from("<I", hello, 28 - 4)[0],
                             self.servers.files.program_file_id)
            peer.request([(70001, 0), (70002, 0)])
            for want_id, want in ((70001, big), (70002, b"tiny")):
                file_id, data, check = peer.receive_file()
                self.assertEqual((file_id, data), (want_id, want))
                self.assertEqual(check, fileserver.check_value(want_id, want))
        finally:
            peer.close()
        requests = self.logged("file", "request")
        self.assertEqual(requests[0]["files"], [70001, 70002])

    def test_bad_input_closes_only_that_connection(self):
        cases = [b"\x00\x04\x0c\x00" + bytes(12) + bytes([0, 200]),  # key packet too long
                 b"\x09\x09\x09\x09",  # no server starts like this
                 b"\x01" + bytes(4) + struct.pack("<BBH", 0xF1, 3, 16) + bytes(12)]
        for data in cases:
            with self.subTest(data=data.hex()):
                import socket
                s = socket.create_connection(("127.0.0.1", self.game_port), timeout=5)
                s.sendall(data)
                self.assertEqual(s.recv(100), b"")
                s.close()
        seen, result = login(self.auth(), self.world)
        self.assertEqual(result[1], 0)


class ServersWithArchives(WorldFixture):
    """A world with a full archive and a client archive that lacks the explorable map."""

    FULL = {1: (b"[File]\r\nClientPort=17931\r\n", None), 0x100: (b"constants", None),
            0x200: (b"\x10packed", 5000), 0x300: (b"map" * 700, None)}

    def setUp(self):
        tmp = tempfile.mkdtemp()
        with open(os.path.join(HERE, "world.json"), encoding="utf-8") as f:
            manifest = json.load(f)
        manifest["archives"] = {"full": "full.dat", "client": "client.dat"}
        manifest["files"] = [{"id": 0x200, "crc32": 0x12345678}]
        with open(os.path.join(tmp, "world.json"), "w", encoding="utf-8") as f:
            json.dump(manifest, f)
        write_archive(os.path.join(tmp, "full.dat"), self.FULL)
        write_archive(os.path.join(tmp, "client.dat"), {1: self.FULL[1], 0x100: self.FULL[0x100]})
        self.world_dir = tmp
        super().setUp()

    def tearDown(self):
        super().tearDown()
        shutil.rmtree(self.world_dir)

    def test_file_server_serves_the_archive_and_a_table_of_it(self):
        store = fileserver.FileStore(ws.World(self.world_dir))
        self.assertEqual(store.missing_from_client(), [0x200, 0x300])
        self.assertEqual(store.client_port(), 17931)
        peer = worldpeer.FilePeer(self.game_port)
        try:
            _, kind, hello = peer.packet()
            table_id = struct.unpack_from("<I", hello, 4)[0]
            self.assertEqual(table_id, fileserver.MADE_TABLE_FILE_ID)
            peer.request([(table_id, 0), (0x200, 0), (0x300, 0)])
            _, table, check = peer.receive_file()
            words = struct.unpack("<%dI" % (len(table) // 4), table)
            self.assertEqual(words, (0, 1, 1, 0, 0x100, 0x100, 0, 0x200, 0x200, 0, 0x300, 0x300, 0))
            self.assertEqual(check, fileserver.check_value(table_id, table))
            # A compressed stream goes out as stored; its check comes from the manifest's CRC.
            seq, kind, body = peer.packet()
            file_id, output, compressed, check = struct.unpack_from("<IIII", body)
            self.assertEqual((file_id, output, compressed), (0x200, 5000, 7))
            self.assertEqual(check, binascii.crc32(struct.pack("<I", 0x200), 0x12345678))
            self.assertEqual(peer.packet()[2], b"\x10packed")
            self.assertEqual(peer.receive_file()[1], b"map" * 700)
        finally:
            peer.close()

    def test_client_port_rewritten_in_a_copy(self):
        path = os.path.join(self.tmp, "copy.dat")
        shutil.copy(os.path.join(self.world_dir, "client.dat"), path)
        archive.set_client_port(path, 41234)
        copy = archive.Archive(path)
        self.assertEqual(copy.stream(1).stored, b"[File]\r\nClientPort=41234\r\n")
        self.assertEqual(copy.stream(0x100).stored, b"constants")
        # The table's checksum covers it all but its own entry.
        with open(path, "rb") as f:
            image = f.read()
        offset, size = struct.unpack_from("<QI", image, 16)
        mft = image[offset:offset + size]
        self.assertEqual(struct.unpack_from("<I", mft, 3 * 24 + 20)[0],
                         binascii.crc32(mft[96:], binascii.crc32(mft[:72])))

    def test_process_writes_its_game_port_into_the_clients_archive(self):
        path = os.path.join(self.tmp, "qv.dat")
        shutil.copy(os.path.join(self.world_dir, "client.dat"), path)
        proc = subprocess.Popen([sys.executable, os.path.join(HERE, "world_servers.py"),
                                 "--world", self.world_dir, "--client-archive", path,
                                 "--stdin-eof"], stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        line = json.loads(proc.stdout.readline())
        proc.stdin.close()
        proc.stdout.close()
        self.assertEqual(proc.wait(timeout=10), 0)
        self.assertNotEqual(line["game"], 17931)
        self.assertEqual(fileserver.FileStore(ws.World(self.world_dir)).client_port(), 17931)
        self.assertEqual(archive.Archive(path).stream(1).stored,
                         b"[File]\r\nClientPort=%d\r\n" % line["game"])

    def test_explorable_entry_waits_for_the_map_files(self):
        chan = self.auth()
        entry = self.entry_value(chan)
        char = self.world.characters[0]
        explorable = self.world.maps["explorable"]
        game = self.game(0, explorable["mission"], entry, char["id"])
        seen, done = game.expect(ws.C_MANIFEST_DONE)
        self.assertEqual(seen[0][0], ws.C_MAP_INFO)
        data = b"".join(bytes(v[0]) for i, v in seen if i == ws.C_MANIFEST_DATA)
        self.assertEqual(data, ws.manifest_bytes([0x200, 0x300]))
        self.assertEqual(done[:2], [0, explorable["mission"]])
        game.send(ws.G_FILES_DONE, [])
        _, info = game.expect(ws.C_MAP_ENTRY)
        self.assertEqual(info[6], explorable["map_file"])

    def test_coded_ids(self):
        # Values in base 0x7F00, most significant digit first, continued digits marked.
        self.assertEqual([ord(c) for c in ws.coded_id(5)], [0x105])
        self.assertEqual([ord(c) for c in ws.coded_id(98000)], [0x8103, 0x100 + 464])
        self.assertEqual(ws.coded_id(0), "")

    def test_manifest_codes(self):
        # Steps of 1 to 254 take a byte; longer ones a marker and 2 or 4 bytes.
        for ids, want in (([10, 11], "02000a00000000"), ([5, 261], "020005000000fe0100"),
                          ([1, 0x20001], "020001000000ff00000200"), ([7], "010007000000")):
            with self.subTest(ids=ids):
                self.assertEqual(ws.manifest_bytes(ids), bytes.fromhex(want))


class ServersProcess(unittest.TestCase):
    def test_starts_fast_prints_ports_and_writes_the_client_config(self):
        tmp = tempfile.mkdtemp()
        try:
            config = os.path.join(tmp, "client.json")
            start = time.monotonic()
            proc = subprocess.Popen([sys.executable, os.path.join(HERE, "world_servers.py"),
                                     "--client-config", config, "--stdin-eof"],
                                    stdin=subprocess.PIPE, stdout=subprocess.PIPE)
            line = json.loads(proc.stdout.readline())
            elapsed = time.monotonic() - start
            proc.stdin.close()
            proc.stdout.close()
            self.assertEqual(proc.wait(timeout=10), 0)
            self.assertLess(elapsed, 5.0)  # far below in practice; a loaded machine is slow
            self.assertEqual(line["file"], line["game"])
            with open(config, encoding="utf-8") as f:
                text = f.read()
            cfg = dict(ln.split(" ", 1) for ln in text.splitlines() if not ln.startswith("#"))
            self.assertEqual(cfg["authsrv"], "127.0.0.1:%d" % line["auth"])
            self.assertEqual(cfg["key_params"], line["key_params"])
            self.assertEqual(os.stat(config).st_mode & 0o077, 0)
            world = ws.World("")
            password = world.data["account"]["password"]
            self.assertEqual(cfg["portal_password_sha1"],
                             ws.client_sha1(password.encode("utf-16-le")).hex())
            # The client's digest: each word of the standard one least significant byte first.
            self.assertEqual(ws.client_sha1(b"abc")[:8].hex(), "363e99a96a810647")
            self.assertNotIn(password, text)
            params = bytes.fromhex(line["key_params"])
            self.assertEqual(len(params), 136)
            self.assertEqual(int.from_bytes(params[8:72], "little"), msgstream.PRIME)
        finally:
            shutil.rmtree(tmp)

    def test_no_roaming_leaves_out_only_the_monsters_that_walk(self):
        # The stand-in's one monster walks from (600, -200): without roaming it is not there.
        where = struct.pack("<ff", 600.0, -200.0).hex()

        def entry(*flags):
            out = subprocess.run([sys.executable, os.path.join(HERE, "world_servers.py"),
                                  "--dump-entry", "explorable"] + list(flags),
                                 check=True, stdout=subprocess.PIPE, text=True).stdout
            return out.split()
        plain, still = entry(), entry("--no-roaming")
        self.assertTrue(any(where in line for line in plain))
        self.assertFalse(any(where in line for line in still))
        self.assertLess(len(still), len(plain))


class OwnedSkillsTest(unittest.TestCase):
    """The skills the character holds come with its entry into a map, as the bit set the
    client's skills window lists: its profession's skills, and none of another's."""

    def test_entry_names_the_professions_skills(self):
        cases = [
            ("one word", 1, [1, 2, 3, 4, 5, 6]),
            ("beyond the first word", 1, [31, 32, 95]),
            ("no skills", 1, []),
            ("a profession the world lacks", 5, []),
        ]
        for what, profession, skills in cases:
            world = ws.World("")
            world.data["professions"] = [{"id": 1, "skills": skills},
                                         {"id": 2, "skills": [7, 8]}]
            world.characters[0]["profession"] = profession
            sent = ws.entry_messages(world, "outpost")
            owned = messages(sent, ws.C_SKILLS_OWNED)
            self.assertEqual(len(owned), 1, what)
            words = owned[0][0]
            held = [b for b in range(len(words) * 32) if words[b // 32] >> (b % 32) & 1]
            self.assertEqual(held, sorted(skills), what)
            # It fits the message's layout.
            ws.GAME_OUT.encode(ws.C_SKILLS_OWNED, owned[0])


class MoveTargetTest(unittest.TestCase):
    """The point a move message heads for, as the client writes them: a walk in a direction
    carries its start and a displacement (not a point), the others their point."""

    def test_targets(self):
        f = ws.f32_bits
        cases = [
            ("direction", 0x44, [[f(1900.0), f(3072.0)], 0, [f(767.0), f(0.0)], 1], (2667.0, 3072.0)),
            ("direction back", 0x44, [[f(100.0), f(50.0)], 0, [f(-40.0), f(-10.0)], 4], (60.0, 40.0)),
            ("to a point", 0x45, [[f(4185.5), f(3072.0)], 0], (4185.5, 3072.0)),
            ("report", 0x4E, [[f(10.0), f(20.0)], 0], (10.0, 20.0)),
            ("no displacement", 0x44, [[f(1.0), f(2.0)], 0], None),
            ("not a number", 0x45, [[0x7FC00000, f(1.0)], 0], None),
            ("infinite move", 0x44, [[f(1.0), f(2.0)], 0, [0x7F800000, 0], 1], None),
            ("no point", 0x45, [7, 0], None),
            ("empty", 0x4E, [], None),
            ("not a move", 0x90, [[f(1.0), f(2.0)]], None),
        ]
        for what, msg_id, values, want in cases:
            self.assertEqual(movement.move_target(msg_id, values), want, what)


class AccountDataUploadTest(unittest.TestCase):
    """The account's data comes in pieces after a head that gives its size: it is whole once
    the size has arrived, and an upload that overruns or announces too much is refused."""

    def test_uploads(self):
        cases = [
            ("in two pieces", 5, [b"abc", b"de"], True, False),
            ("empty", 0, [], True, False),
            ("not yet whole", 5, [b"abc"], False, False),
            ("overrun", 4, [b"abc", b"de"], False, True),
            ("too large", authdata.MAX_BYTES + 1, [], False, True),
            ("negative", -1, [], False, True),
        ]
        for what, size, pieces, complete, refused in cases:
            upload = authdata.Upload(7, size)
            for piece in pieces:
                upload.add(list(piece))
            self.assertEqual((upload.complete, upload.refused), (complete, refused), what)


if __name__ == "__main__":
    unittest.main()
