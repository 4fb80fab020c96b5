#!/usr/bin/python3
"""A scriptable loopback server for the transaction layer's session tests.

Written apart from the client's C++ tables: the message layouts below are the protocol's
catalogue notation, encoded with msgwire and decoded here.

Usage: sessionpeer.py auth|game PRIMEHEX GENERATOR
Prints "PORT PARAMSHEX", accepts one client, reads its connect header (16 bytes for auth, 64
for game) and prints "header HEX", runs the key exchange, then answers one line per command
read from standard input:

  send ID TOKENS... | JSON      encodes and sends one message    -> "sent"
  raw HEX                       sends the bytes enciphered        -> "sent"
  expect                        the client's next message         -> "msg ID JSON"
  close                         hangs up                          -> "closed"
  waitclose                     waits for the client to hang up   -> "closed" or "data HEX"
"""
import json
import os
import secrets
import socket
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import msgcrypto  # noqa: E402
import msgwire  # noqa: E402

# What the client sends, by channel.
CLIENT_AUTH = {
    0: "int4", 1: "str32 str32", 2: "int4 blob16", 5: "int4 int4 raw20 raw20 str64",
    7: "int4 str20", 9: "int4 str20 arr64*1", 10: "int4 str20", 11: "int4 int4 int4 int4",
    12: "int4 int4 blob16", 13: "int4", 14: "int4", 15: "arr92*1 blob16", 17: "str256",
    22: "int4", 23: "int4", 24: "int4 str64", 25: "int4 int4 raw20 raw20",
    26: "int4 int4 str20 str20", 27: "int4 blob16 str20", 29: "int4 int4",
    31: "int4 int4 int4 int4 int4 int4 str64 str16 str256 str32 str28 str28 str32 str32 str28"
        " str4 str32 str4 str28 str12 str20 str64",
    32: "int4 arr512*1", 33: "int4 int4", 35: "int4", 36: "int4 str64 str16",
    37: "int4 int4 int4 int4 int4 blob16", 38: "int1", 39: "int4",
    41: "int4 int4 int4 int4 int4 int4", 42: "int4 str20 str20", 43: "int4 arr128*4 arr128*4",
    45: "int4", 48: "int4", 50: "int4 str10", 51: "int4 int4 int4 int4 str18",
    52: "int4 int4 int4", 53: "int4",
    54: "int4 int4 int4 int4 int4 int4 blob256 str32 str64 str64 str28 str4 str4 str12 str8"
        " str32 str28 str64 str64 str10 arr128*4 arr128*4",
    55: "int4 str20 str20", 56: "int4 blob16 blob16 str20 str20",
}
CLIENT_GAME = {9: "", 11: "int4"}


class Stream:
    """Deciphered bytes of the client, read as needed."""

    def __init__(self, conn, dec):
        self.conn, self.dec, self.buf = conn, dec, b""

    def take(self, n):
        while len(self.buf) < n:
            chunk = self.conn.recv(65536)
            if not chunk:
                raise EOFError("client closed")
            self.buf += self.dec.update(chunk)
        out, self.buf = self.buf[:n], self.buf[n:]
        return out

    def u(self, n):
        return int.from_bytes(self.take(n), "little")


def decode_fields(stream, fields):
    values = []
    for field in fields:
        kind = field[0]
        if kind == "int":
            values.append(stream.u(field[1]))
        elif kind == "u32s":
            vals = [stream.u(4) for _ in range(field[1])]
            values.append(vals[0] if field[1] == 1 else vals)
        elif kind == "bytes":
            values.append(stream.take(field[1]).hex())
        elif kind == "str":
            n = stream.u(2)
            if n >= field[1]:
                raise ValueError("string of %d in a field of %d" % (n, field[1]))
            values.append(stream.take(2 * n).decode("utf-16-le"))
        elif kind == "arr":
            n = stream.u(2)
            if n > field[1]:
                raise ValueError("array of %d in a field of %d" % (n, field[1]))
            values.append([stream.u(field[2]) for _ in range(n)])
        else:
            raise ValueError("no groups in client messages")
    return values


def expect(stream, table):
    msg_id = stream.u(2)
    if msg_id not in table:
        raise ValueError("unknown client message %d" % msg_id)
    _, fields = msgwire.parse("%d %s" % (msg_id, table[msg_id]))
    return msg_id, decode_fields(stream, fields)


def recv_exact(conn, n):
    data = b""
    while len(data) < n:
        chunk = conn.recv(n - len(data))
        if not chunk:
            raise EOFError("client closed after %d of %d bytes" % (len(data), n))
        data += chunk
    return data


def handshake(conn, prime, y):
    kind, size = recv_exact(conn, 2)
    if kind != 0 or size < 2 or size > 66:
        raise ValueError("bad client packet %d %d" % (kind, size))
    client_public = int.from_bytes(recv_exact(conn, size - 2), "little")
    shared = pow(client_public, y, prime).to_bytes(64, "little")
    seed = secrets.token_bytes(20)
    key = bytes(a ^ b for a, b in zip(shared[:20], seed))
    conn.sendall(bytes([1, 22]) + seed)
    return msgcrypto.stream(key), msgcrypto.stream(key)


def serve(conn, mode, prime, y, out):
    header = recv_exact(conn, 16 if mode == "auth" else 64)
    out("header " + header.hex())
    enc, dec = handshake(conn, prime, y)
    stream = Stream(conn, dec)
    table = CLIENT_AUTH if mode == "auth" else CLIENT_GAME
    for line in sys.stdin:
        line = line.strip()
        if not line:
            continue
        cmd, _, rest = line.partition(" ")
        try:
            if cmd == "send":
                notation, _, values = rest.partition("|")
                conn.sendall(enc.update(msgwire.encode(notation.strip(), json.loads(values))))
                out("sent")
            elif cmd == "raw":
                conn.sendall(enc.update(bytes.fromhex(rest)))
                out("sent")
            elif cmd == "expect":
                msg_id, values = expect(stream, table)
                out("msg %d %s" % (msg_id, json.dumps(values)))
            elif cmd == "close":
                conn.close()
                out("closed")
                return
            elif cmd == "waitclose":
                extra = stream.buf
                try:
                    while True:
                        chunk = conn.recv(65536)
                        if not chunk:
                            break
                        extra += dec.update(chunk)
                except (ConnectionResetError, socket.timeout):
                    pass
                out("closed" if not extra else "data " + extra.hex())
                return
            else:
                out("error: unknown command " + cmd)
        except Exception as e:  # reported to the test as the command's answer
            out("error: %s" % e)


def main():
    mode, prime_hex, generator = sys.argv[1], sys.argv[2], int(sys.argv[3])
    prime = int.from_bytes(bytes.fromhex(prime_hex), "little")
    y = secrets.randbelow(prime - 3) + 2
    params = struct.pack("<II", 1, generator) + prime.to_bytes(64, "little")
    params += pow(generator, y, prime).to_bytes(64, "little")
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.bind(("127.0.0.1", 0))
    listener.listen(1)
    listener.settimeout(20)

    def out(text):
        print(text, flush=True)

    out("%d %s" % (listener.getsockname()[1], params.hex()))
    try:
        conn, _ = listener.accept()
    except socket.timeout:
        out("error: no client")
        return
    conn.settimeout(20)
    try:
        serve(conn, mode, prime, y, out)
    except Exception as e:
        out("error: %s" % e)
    finally:
        conn.close()


if __name__ == "__main__":
    main()
