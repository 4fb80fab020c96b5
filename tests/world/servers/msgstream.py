"""The enciphered message connection of both message channels, server side.

The connect header, the key exchange, then messages in the catalogue notation in both
directions. Written apart from the client's C++ code (see tests/net for the peers it grew from).
"""
import os
import secrets
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "net"))
import msgcrypto  # noqa: E402
import msgwire  # noqa: E402

AUTH_HEADER_BYTES = 16
GAME_HEADER_BYTES = 64
AUTH_HEADER_WORD = 0x000C0400
GAME_HEADER_WORD = 0x000C0500

# The client's own group: a 512-bit prime and generator 2. Only the server's value is ours.
PRIME = int.from_bytes(bytes([
    0x07, 0xCB, 0x73, 0xA7, 0x62, 0xB4, 0x02, 0xBD, 0x63, 0xD1, 0x58, 0xA8, 0xFE,
    0xEF, 0x2D, 0xD4, 0x93, 0x32, 0x94, 0x95, 0x51, 0xAA, 0x7B, 0xF6, 0xF4, 0x41,
    0x06, 0xF6, 0x6E, 0x03, 0x33, 0x84, 0x57, 0x0F, 0xAC, 0xB6, 0x61, 0x46, 0x2B,
    0x29, 0x58, 0x87, 0x67, 0xE2, 0xCF, 0x27, 0x80, 0x55, 0x75, 0xA4, 0x6B, 0xCB,
    0x70, 0x34, 0x98, 0xCE, 0xB4, 0x4E, 0xD8, 0xF4, 0xA3, 0xE8, 0x9C, 0xE3,
]), "little")
GENERATOR = 2
MAX_STRUCT_ITEMS = 128


class ProtocolError(Exception):
    pass


class KeyPair:
    """The servers' side of the key exchange: a private value drawn for this run only."""

    def __init__(self, prime=PRIME, generator=GENERATOR):
        self.prime, self.generator = prime, generator
        self.private = secrets.randbelow(prime - 3) + 2
        self.public = pow(generator, self.private, prime)

    def params(self):
        """The 136-byte block the client needs: version, generator, prime, our public value."""
        return (struct.pack("<II", 1, self.generator) + self.prime.to_bytes(64, "little")
                + self.public.to_bytes(64, "little"))


def recv_exact(conn, n):
    data = b""
    while len(data) < n:
        chunk = conn.recv(n - len(data))
        if not chunk:
            raise EOFError("peer closed after %d of %d bytes" % (len(data), n))
        data += chunk
    return data


def server_handshake(conn, keys):
    """Reads the client's public value, answers with a seed; returns the two cipher streams."""
    kind, size = recv_exact(conn, 2)
    if kind != 0 or size < 3 or size > 66:
        raise ProtocolError("bad key packet %d %d" % (kind, size))
    client_public = int.from_bytes(recv_exact(conn, size - 2), "little")
    if not 1 < client_public < keys.prime - 1:
        raise ProtocolError("client public value out of range")
    shared = pow(client_public, keys.private, keys.prime).to_bytes(64, "little")
    seed = secrets.token_bytes(20)
    key = bytes(a ^ b for a, b in zip(shared[:20], seed))
    conn.sendall(bytes([1, 22]) + seed)
    return msgcrypto.stream(key), msgcrypto.stream(key)


def client_handshake(conn, params):
    """The client's side, for tests: params is the servers' 136-byte block."""
    version, generator = struct.unpack_from("<II", params, 0)
    if version != 1:
        raise ProtocolError("bad parameter block")
    prime = int.from_bytes(params[8:72], "little")
    server_public = int.from_bytes(params[72:136], "little")
    x = secrets.randbelow(prime - 3) + 2
    public = pow(generator, x, prime).to_bytes(64, "little").rstrip(b"\0") or b"\0"
    public += bytes((-len(public)) % 4)
    conn.sendall(bytes([0, 2 + len(public)]) + public)
    kind, size = recv_exact(conn, 2)
    if kind != 1 or size != 22:
        raise ProtocolError("refused: %d %d" % (kind, size))
    seed = recv_exact(conn, 20)
    shared = pow(server_public, x, prime).to_bytes(64, "little")
    key = bytes(a ^ b for a, b in zip(shared[:20], seed))
    return msgcrypto.stream(key), msgcrypto.stream(key)


class Codec:
    """Parsed layouts of one direction of one channel, by message id."""

    def __init__(self, table):
        self.table = table
        self.fields = {i: msgwire.parse("%d %s" % (i, t))[1] for i, t in table.items()}

    def encode(self, msg_id, values):
        if msg_id not in self.table:
            raise ValueError("no layout for message %d" % msg_id)
        return msgwire.encode("%d %s" % (msg_id, self.table[msg_id]), values)

    def decode(self, buf, pos=0):
        """One message from buf at pos: (id, values, end), or None when it is not all there."""
        reader = _Reader(buf, pos)
        try:
            msg_id = reader.u(2)
            if msg_id not in self.fields:
                raise ProtocolError("unknown message %d" % msg_id)
            values = _decode_fields(reader, self.fields[msg_id])
        except _Short:
            return None
        return msg_id, values, reader.pos


class _Short(Exception):
    pass


class _Reader:
    def __init__(self, buf, pos):
        self.buf, self.pos = buf, pos

    def take(self, n):
        if self.pos + n > len(self.buf):
            raise _Short()
        out = self.buf[self.pos:self.pos + n]
        self.pos += n
        return out

    def u(self, n):
        return int.from_bytes(self.take(n), "little")


def _decode_fields(reader, fields):
    values = []
    for field in fields:
        kind = field[0]
        if kind == "int":
            values.append(reader.u(field[1]))
        elif kind == "u32s":
            vals = [reader.u(4) for _ in range(field[1])]
            values.append(vals[0] if field[1] == 1 else vals)
        elif kind == "bytes":
            values.append(reader.take(field[1]).hex())
        elif kind == "str":
            n = reader.u(2)
            if n >= field[1]:
                raise ProtocolError("string of %d in a field of %d" % (n, field[1]))
            values.append(reader.take(2 * n).decode("utf-16-le", errors="surrogatepass"))
        elif kind == "arr":
            n = reader.u(2)
            if n > field[1]:
                raise ProtocolError("array of %d in a field of %d" % (n, field[1]))
            values.append([reader.u(field[2]) for _ in range(n)])
        elif kind == "group":
            n = reader.u(1)
            if n > field[1]:
                raise ProtocolError("%d items in a group of %d" % (n, field[1]))
            values.append([_decode_fields(reader, field[2]) for _ in range(n)])
    return values


class MsgConn:
    """One enciphered message connection: sends encoded messages, yields received ones."""

    def __init__(self, sock, enc, dec, send_codec, recv_codec):
        self.sock, self.enc, self.dec = sock, enc, dec
        self.send_codec, self.recv_codec = send_codec, recv_codec
        self.buf = b""

    def send(self, msg_id, values):
        self.sock.sendall(self.enc.update(self.send_codec.encode(msg_id, values)))

    def send_many(self, messages):
        data = b"".join(self.send_codec.encode(i, v) for i, v in messages)
        self.sock.sendall(self.enc.update(data))

    def receive(self):
        """The next message (id, values); EOFError when the peer hangs up."""
        while True:
            got = self.recv_codec.decode(self.buf)
            if got is not None:
                msg_id, values, end = got
                self.buf = self.buf[end:]
                return msg_id, values
            chunk = self.sock.recv(65536)
            if not chunk:
                raise EOFError("peer closed")
            self.buf += self.dec.update(chunk)
