"""The loopback world's file server: the packet protocol of the client's file downloads.

Files are served as they are to be written into the client's archive before expansion (their
download form), stored raw: compressed bytes equal output bytes, which the client copies
unchanged. The world builder writes them as DIR/download/<decimal file id>.
"""
import binascii
import os
import struct
import threading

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


class FileStore:
    """The files the client may ask for, by file id, read from the world's download folder."""

    def __init__(self, world):
        files = world.data.get("files", {})
        self.table_file_id = int(files.get("table", 0))
        self.program_file_id = int(files.get("program", 0)) or 1
        self.hello_word = int(files.get("hello_word", 0))
        self.folder = os.path.join(world.dir, files.get("download_dir", "download"))
        self.extra = {}  # file id -> bytes, for tests
        self.lock = threading.Lock()

    def add(self, file_id, data):
        with self.lock:
            self.extra[file_id] = bytes(data)

    def get(self, file_id):
        with self.lock:
            if file_id in self.extra:
                return self.extra[file_id]
        path = os.path.join(self.folder, str(file_id))
        if file_id <= 0 or not os.path.isfile(path):
            return None
        with open(path, "rb") as f:
            return f.read()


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
    data = store.get(file_id)
    if not data:
        # Nothing to send: the client waits and, in time, asks another server.
        log.write("file", conn_id, "missing", file=file_id)
        return
    header = struct.pack("<IIII", file_id, len(data), len(data), check_value(file_id, data))
    out = [packet(seq, T_HEADER, header)]
    for at in range(0, len(data), DATA_PAYLOAD):
        out.append(packet(seq, T_DATA, data[at:at + DATA_PAYLOAD]))
    sock.sendall(b"".join(out))
    log.write("file", conn_id, "sent", file=file_id, bytes=len(data))
