#!/usr/bin/python3
"""A loopback server for the message connection tests, written apart from the client's C++.

It listens on 127.0.0.1, prints "PORT PARAMS" (PARAMS: the 136-byte key-exchange block, hex,
holding the peer's own public value), accepts one client and plays a scenario:

  talk     the handshake, then checks the client's "hi" message, answers with three messages
           (the last one byte per TCP segment) and waits for the client's "bye"
  lie      after the handshake, a string whose length runs far past its capacity
  unknown  after the handshake, a message id the client does not know
  refuse   refuses the handshake with code 1234
  badseed  a seed packet one byte short

Each scenario ends by printing one line: "ok" when the client did what was expected, "closed"
when the client hung up as it should after bad input, or what went wrong.
"""
import os
import secrets
import socket
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import msgcrypto  # noqa: E402
import msgwire  # noqa: E402

HI = ("10 int4 str8", [0x01020304, "hi"])
BYE = ("10 int4 str8", [99, "bye"])
REPLIES = [
    ("2 int4 str8", [7, "pong"]),
    ("3 int1 {int2 str4}3", [255, [[1, "ab"], [2, ""]]]),
    ("4 arr8*2", [[1, 2, 3]]),
]


def recv_exact(conn, n):
    data = b""
    while len(data) < n:
        chunk = conn.recv(n - len(data))
        if not chunk:
            raise EOFError("client closed after %d of %d bytes" % (len(data), n))
        data += chunk
    return data


def wait_close(conn):
    try:
        while conn.recv(4096):
            pass
    except ConnectionResetError:
        pass
    return "closed"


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


def expect_message(conn, dec, message):
    want = msgwire.encode(*message)
    got = dec.update(recv_exact(conn, len(want)))
    if got != want:
        raise ValueError("client sent %s, expected %s" % (got.hex(), want.hex()))


def play(conn, scenario, prime, y):
    if scenario == "refuse":
        conn.sendall(bytes([2, 6]) + struct.pack("<I", 1234))
        return wait_close(conn)
    if scenario == "badseed":
        recv_exact(conn, 2)
        conn.sendall(bytes([1, 21]) + bytes(19))
        return wait_close(conn)
    enc, dec = handshake(conn, prime, y)
    expect_message(conn, dec, HI)
    if scenario == "lie":
        conn.sendall(enc.update(struct.pack("<HIH", 2, 1, 0xFFFF) + b"a" * 64))
        return wait_close(conn)
    if scenario == "unknown":
        conn.sendall(enc.update(struct.pack("<HI", 77, 0)))
        return wait_close(conn)
    replies = b"".join(msgwire.encode(*r) for r in REPLIES)
    last = len(replies) - len(msgwire.encode(*REPLIES[-1]))
    conn.sendall(enc.update(replies[:last]))
    conn.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    for b in replies[last:]:
        conn.sendall(enc.update(bytes([b])))
    expect_message(conn, dec, BYE)
    return "ok"


def main():
    scenario, prime_hex, generator = sys.argv[1], sys.argv[2], int(sys.argv[3])
    prime = int.from_bytes(bytes.fromhex(prime_hex), "little")
    y = secrets.randbelow(prime - 3) + 2
    params = struct.pack("<II", 1, generator) + prime.to_bytes(64, "little")
    params += pow(generator, y, prime).to_bytes(64, "little")
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.bind(("127.0.0.1", 0))
    listener.listen(1)
    listener.settimeout(20)
    print(listener.getsockname()[1], params.hex(), flush=True)
    conn, _ = listener.accept()
    conn.settimeout(20)
    try:
        result = play(conn, scenario, prime, y)
    except Exception as e:  # reported to the test as its result line
        result = "error: %s" % e
    conn.close()
    print(result, flush=True)


if __name__ == "__main__":
    main()
