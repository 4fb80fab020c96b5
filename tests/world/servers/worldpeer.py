"""The client's side of the loopback world's protocols, for tests of the servers.

The same wire code as the servers (msgstream, msgwire), playing the client: connect headers,
the key exchange, messages of both channels, and the file-server packets.
"""
import os
import socket
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import fileserver  # noqa: E402
import msgstream  # noqa: E402
import protocol  # noqa: E402

BUILD = 41207
PROGRAM = 1


def auth_header():
    return struct.pack("<IIII", msgstream.AUTH_HEADER_WORD, BUILD, PROGRAM, 4)


def game_header(map_value, mission, entry, char_id, fourth=0, fifth=0, sixth=0):
    return (struct.pack("<IIIIII", msgstream.GAME_HEADER_WORD, BUILD, PROGRAM, map_value,
                        mission, fourth) + bytes.fromhex(entry) + bytes.fromhex(char_id)
            + struct.pack("<II", fifth, sixth))


class Channel:
    """A message connection of the client: sends client messages, receives server ones."""

    def __init__(self, port, header, params, send_table, recv_table, timeout=10):
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=timeout)
        self.sock.sendall(header)
        enc, dec = msgstream.client_handshake(self.sock, params)
        self.conn = msgstream.MsgConn(self.sock, enc, dec, msgstream.Codec(send_table),
                                      msgstream.Codec(recv_table))

    def send(self, msg_id, values):
        self.conn.send(msg_id, values)

    def receive(self):
        return self.conn.receive()

    def expect(self, msg_id):
        """Messages up to and including the first one with this id; (list of all, its values)."""
        seen = []
        while True:
            got = self.receive()
            seen.append(got)
            if got[0] == msg_id:
                return seen, got[1]

    def close(self):
        self.sock.close()


def auth_channel(port, params):
    return Channel(port, auth_header(), params, protocol.AUTH_CLIENT, protocol.AUTH_SERVER)


def game_channel(port, params, header):
    return Channel(port, header, params, protocol.GAME_CLIENT, protocol.GAME_SERVER)


class FilePeer:
    """The client's side of the file-server packets."""

    def __init__(self, port, timeout=10):
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=timeout)
        self.seq = 0xF1
        self.sock.sendall(bytes([1]) + bytes(4) + struct.pack("<BBHIII", self.seq, 0, 16,
                                                               PROGRAM, 0, 0))
        self.buf = b""

    def _take(self, n):
        while len(self.buf) < n:
            chunk = self.sock.recv(65536)
            if not chunk:
                raise EOFError("server closed")
            self.buf += chunk
        out, self.buf = self.buf[:n], self.buf[n:]
        return out

    def packet(self):
        seq, kind, size = struct.unpack("<BBH", self._take(4))
        return seq, kind, self._take(size - 4)

    def send(self, kind, body=b""):
        self.sock.sendall(fileserver.packet(self.seq, kind, body))

    def request(self, entries):
        self.seq = (self.seq + 1) & 0xFF
        self.send(fileserver.T_REQUEST, b"".join(struct.pack("<II", f, d) for f, d in entries))

    def receive_file(self):
        """(file id, data, check value) of the next file sent."""
        seq, kind, body = self.packet()
        if kind != fileserver.T_HEADER:
            raise ValueError("expected a file header, got type %d" % kind)
        file_id, output, compressed, check = struct.unpack_from("<IIII", body)
        data = b""
        while len(data) < compressed:
            seq, kind, body = self.packet()
            if kind != fileserver.T_DATA:
                raise ValueError("expected file data, got type %d" % kind)
            data += body
        if output != compressed:
            raise ValueError("compressed download")
        return file_id, data, check

    def close(self):
        self.sock.close()
