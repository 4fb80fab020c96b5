"""The loopback world's file server: the packet protocol of the client's file downloads.

A file goes out in its stored form: the compressed buffer the full archive holds, or the data
itself (compressed bytes equal to output bytes), which the client then copies unchanged. A file
in the world's download folder (DIR/download/<decimal file id>) is sent as it is instead.
"""
import binascii
import os
import struct
import threading

import archive

PACKET_HEAD = 4
MAX_PACKET = 32772
DATA_PAYLOAD = 1456  # a data packet of 1,460 bytes stays out of the client's assembly buffer
PREAMBLE_BYTES = 21

# Packet types.
T_HELLO_CLIENT, T_HELLO, T_REQUEST, T_HEADER, T_DATA = 0, 2, 3, 5, 6
T_ACK, T_KEEPALIVE, T_CANCEL, T_WINDOW = 7, 8, 15, 16


class FileError(Exception):
    pass


def check_value(file_id, data):
    """CRC-32 of the file followed by its id, as one computation."""
    return binascii.crc32(struct.pack("<I", file_id), binascii.crc32(data)) & 0xFFFFFFFF


TABLE_BASE_ID = 0x1001
PROFILE_FILE_ID = 1
# The dependency table the server makes when the world has none: an id no world file takes.
MADE_TABLE_FILE_ID = 0x00F01001


class Served:
    """One file as the server sends it: stored bytes, their length once expanded, the check."""

    def __init__(self, stored, output_bytes, check):
        self.stored, self.output_bytes, self.check = stored, output_bytes, check


class FileStore:
    """The files the client may ask for, by file id: the world's download folder first, then
    the full archive. Makes the dependency table (every file its own base, no dependencies)
    when the world has none."""

    def __init__(self, world):
        files = world.data.get("files", {})
        settings = files if isinstance(files, dict) else {}
        listed = files if isinstance(files, list) else []
        self.crcs = {int(f["id"]): int(f["crc32"]) for f in listed if "crc32" in f}
        self.program_file_id = int(settings.get("program", 0)) or 1
        self.hello_word = int(settings.get("hello_word", 0))
        self.folder = os.path.join(world.dir, settings.get("download_dir", "download"))
        archives = world.data.get("archives", {})
        self.full = self._open(world.dir, archives.get("full"))
        self.client = self._open(world.dir, archives.get("client"))
        self.extra = {}  # file id -> bytes, for tests
        self.lock = threading.Lock()
        self.table_file_id = int(settings.get("table", 0))
        self.made_table = None
        if not self.table_file_id:
            self.table_file_id = MADE_TABLE_FILE_ID
            self.made_table = self._make_table()

    @staticmethod
    def _open(folder, name):
        if not name:
            return None
        path = os.path.join(folder, name)
        return archive.Archive(path) if os.path.isfile(path) else None

    def _pairs(self, arch):
        """(file id, base id) of every file of an archive: linked ids name one file, the
        lowest its base and the highest its current version."""
        by_entry = {}
        for file_id, index in arch.files.items():
            if file_id & 0x80000000:
                continue  # an old version kept as a delta base
            by_entry.setdefault(index, []).append(file_id)
        return sorted((max(ids), min(ids)) for ids in by_entry.values())

    def _make_table(self):
        words = [0]
        if self.full:
            for file_id, base_id in self._pairs(self.full):
                words += [file_id, base_id, 0]
        return struct.pack("<%dI" % len(words), *words)

    def client_port(self):
        """The port the client's archive names for file and game servers ("File" /
        "ClientPort" in the profile of file id 1), 0 when it names none."""
        arch = self.client or self.full
        stored = arch.stream(PROFILE_FILE_ID) if arch else None
        if stored is None or not stored.raw:
            return 0
        section = ""
        for line in stored.stored.decode("utf-8", "replace").splitlines():
            line = line.strip()
            if line.startswith("[") and line.endswith("]"):
                section = line[1:-1].strip().lower()
            elif section == "file" and "=" in line:
                key, _, value = line.partition("=")
                if key.strip().lower() == "clientport" and value.strip().isdigit():
                    port = int(value.strip())
                    return port if 0 < port < 65536 else 0
        return 0

    def missing_from_client(self):
        """Base ids of the files the full archive has and the client's archive lacks."""
        if not self.full or not self.client:
            return []
        have = set(self.client.files)
        return sorted(base for file_id, base in self._pairs(self.full) if file_id not in have)

    def add(self, file_id, data):
        with self.lock:
            self.extra[file_id] = bytes(data)

    def get(self, file_id):
        """What to send for a file id, or None when the world lacks it."""
        with self.lock:
            data = self.extra.get(file_id)
        if data is None and file_id == self.table_file_id and self.made_table is not None:
            data = self.made_table
        path = os.path.join(self.folder, str(file_id))
        if data is None and file_id > 0 and os.path.isfile(path):
            with open(path, "rb") as f:
                data = f.read()
        if data is not None:
            return Served(data, len(data), check_value(file_id, data))
        stored = self.full.stream(file_id) if self.full else None
        if stored is None or not stored.stored:
            return None
        if stored.raw:
            return Served(stored.stored, stored.output_bytes,
                          check_value(file_id, stored.stored))
        crc = self.crcs.get(file_id)
        if crc is None:
            return None  # a compressed file whose content's CRC the world does not give
        return Served(stored.stored, stored.output_bytes,
                      binascii.crc32(struct.pack("<I", file_id), crc) & 0xFFFFFFFF)


def packet(seq, kind, body=b""):
    size = PACKET_HEAD + len(body)
    if size > MAX_PACKET:
        raise FileError("packet too long")
    return struct.pack("<BBH", seq, kind, size) + body


class _Peer:
    def __init__(self, sock, first):
        self.sock, self.buf = sock, first

    def take(self, n):
        while len(self.buf) < n:
            chunk = self.sock.recv(65536)
            if not chunk:
                raise EOFError("client closed")
            self.buf += chunk
        out, self.buf = self.buf[:n], self.buf[n:]
        return out


def serve(sock, first, store, log, conn_id):
    """One file-server connection; first holds the bytes already read."""
    peer = _Peer(sock, first)
    preamble = peer.take(PREAMBLE_BYTES)
    if preamble[0] != 1 or preamble[1:5] != bytes(4):
        raise FileError("bad preamble")
    seq, kind, size = struct.unpack_from("<BBH", preamble, 5)
    if kind != T_HELLO_CLIENT or size != 16:
        raise FileError("bad client hello")
    program = struct.unpack_from("<I", preamble, 9)[0]
    log.write("file", conn_id, "connect", program=program)
    last_seq = seq
    hello = struct.pack("<IIIIIII", store.hello_word, store.table_file_id,
                        store.program_file_id, 0, 0, 0, store.program_file_id)
    sock.sendall(packet(last_seq, T_HELLO, hello))
    while True:
        head = peer.take(PACKET_HEAD)
        seq, kind, size = struct.unpack("<BBH", head)
        if size < PACKET_HEAD or size > MAX_PACKET:
            raise FileError("bad packet size %d" % size)
        body = peer.take(size - PACKET_HEAD)
        last_seq = seq
        if kind == T_REQUEST:
            if len(body) % 8 or not 1 <= len(body) // 8 <= 16:
                raise FileError("bad request packet")
            entries = [struct.unpack_from("<II", body, 8 * i) for i in range(len(body) // 8)]
            log.write("file", conn_id, "request", files=[e[0] for e in entries],
                      delta=[e[1] for e in entries])
            for file_id, _delta in entries:
                send_file(sock, last_seq, store, file_id, log, conn_id)
        elif kind == T_ACK:
            log.write("file", conn_id, "ack", bytes=struct.unpack_from("<I", body)[0]
                      if len(body) >= 4 else None)
        elif kind == T_KEEPALIVE:
            log.write("file", conn_id, "keepalive")
        elif kind == T_CANCEL:
            log.write("file", conn_id, "cancel")
            sock.sendall(packet(last_seq, T_CANCEL, struct.pack("<I", 0)))
        elif kind == T_WINDOW:
            window = struct.unpack_from("<II", body)[1] if len(body) >= 8 else None
            log.write("file", conn_id, "window", window=window)
        else:
            raise FileError("unexpected packet type %d" % kind)


def send_file(sock, seq, store, file_id, log, conn_id):
    served = store.get(file_id)
    if served is None:
        # Nothing to send: the client waits and, in time, asks another server.
        log.write("file", conn_id, "missing", file=file_id)
        return
    data = served.stored
    header = struct.pack("<IIII", file_id, served.output_bytes, len(data), served.check)
    out = [packet(seq, T_HEADER, header)]
    for at in range(0, len(data), DATA_PAYLOAD):
        out.append(packet(seq, T_DATA, data[at:at + DATA_PAYLOAD]))
    sock.sendall(b"".join(out))
    log.write("file", conn_id, "sent", file=file_id, bytes=len(data),
              output=served.output_bytes)
