"""Reads the files of a data archive as they are stored, for the file server.

The header, the master file table, the hash directory and each file's stream 0: its stored
bytes (a compressed buffer, or the data itself) and the length it decompresses to. Nothing
is decompressed: the file server sends stored bytes, which the client decompresses itself.
"""
import binascii
import struct

SIGNATURE = 0x1A434832 + 1
MFT_SIGNATURE = 0x1A74664D
ENTRY_BYTES = 24
FIRST_FILE = 16
FLAG_USED, FLAG_FIRST = 1, 2
RECORD_UNCOMPRESSED = 0x8001


class ArchiveError(Exception):
    pass


class StoredFile:
    def __init__(self, stored, output_bytes):
        self.stored = stored  # the bytes to send (compressed buffer or the data)
        self.output_bytes = output_bytes  # the data's length once decompressed

    @property
    def raw(self):
        return len(self.stored) == self.output_bytes


class Archive:
    def __init__(self, path):
        with open(path, "rb") as f:
            self.data = f.read()
        d = self.data
        if len(d) < 32:
            raise ArchiveError("shorter than its header")
        sig, header_bytes, block, crc = struct.unpack_from("<IIII", d, 0)
        if sig != SIGNATURE or header_bytes < 32 or block == 0 or block & (block - 1):
            raise ArchiveError("not an archive")
        if binascii.crc32(d[:12]) != crc:
            raise ArchiveError("header checksum")
        mft_offset, mft_bytes = struct.unpack_from("<QI", d, 16)
        if mft_offset + mft_bytes > len(d) or mft_bytes % ENTRY_BYTES or mft_bytes < 16 * 24:
            raise ArchiveError("master file table out of the file")
        mft = d[mft_offset:mft_offset + mft_bytes]
        if struct.unpack_from("<I", mft, 0)[0] != MFT_SIGNATURE:
            raise ArchiveError("master file table signature")
        self.entries = [struct.unpack_from("<QIHBBII", mft, ENTRY_BYTES * i)
                        for i in range(mft_bytes // ENTRY_BYTES)]
        dir_offset, dir_size = self.entries[2][0], self.entries[2][1]
        directory = d[dir_offset:dir_offset + dir_size]
        self.files = {}
        for at in range(0, len(directory) - 7, 8):
            file_id, index = struct.unpack_from("<II", directory, at)
            if file_id and index and not index & 0x80000000 and index < len(self.entries):
                self.files[file_id] = index

    def ids(self):
        return sorted(self.files)

    def stream(self, file_id, number=0):
        """The stored form of one stream of a file, or None when the archive lacks it."""
        index = self.files.get(file_id)
        seen = set()
        while index and index not in seen and FIRST_FILE <= index < len(self.entries):
            seen.add(index)
            offset, size, extra, flags, stream, next_stream, crc = self.entries[index]
            if not flags & FLAG_USED:
                return None
            if stream == number:
                return self._stored(offset, size, extra, crc)
            index = next_stream
        return None

    def _stored(self, offset, size, extra, crc):
        if offset + size > len(self.data) or extra > size:
            raise ArchiveError("stream out of the file")
        stored = self.data[offset:offset + size]
        if size and binascii.crc32(stored) != crc:
            raise ArchiveError("stream checksum")
        body, trailer = stored[:size - extra], stored[size - extra:]
        output = len(body)
        at = 0
        while at + 4 <= len(trailer):
            length, kind = struct.unpack_from("<HH", trailer, at)
            if length < 4 or at + length > len(trailer):
                raise ArchiveError("stream trailer")
            if kind == RECORD_UNCOMPRESSED and length == 8:
                value = struct.unpack_from("<I", trailer, at + 4)[0]
                if value:
                    output = value
            elif kind & 0x8000:
                raise ArchiveError("unknown stream record")
            at += length
        return StoredFile(bytes(body), output)


def set_client_port(path, port, file_id=1):
    """Rewrites the "File" / "ClientPort" profile of a client's archive in place, so that a
    copy of the world can run on ports of its own. The profile's stream must stay within its
    run of blocks; the stream's and the master file table's checksums are renewed."""
    arch = Archive(path)
    index = arch.files.get(file_id)
    if not index:
        raise ArchiveError("the archive has no profile file")
    text = b"[File]\r\nClientPort=%d\r\n" % port
    data = bytearray(arch.data)
    block = struct.unpack_from("<I", data, 8)[0]
    mft_offset, mft_bytes = struct.unpack_from("<QI", data, 16)
    while index:
        at = mft_offset + ENTRY_BYTES * index
        offset, size, extra, flags, stream, next_stream, crc = struct.unpack_from(
            "<QIHBBII", data, at)
        if stream == 0:
            break
        index = next_stream
    else:
        raise ArchiveError("the profile has no stream 0")
    run = ((size + block - 1) // block) * block if size else 0
    if extra or len(text) > run:
        raise ArchiveError("the profile's stream cannot be rewritten in place")
    data[offset:offset + len(text)] = text
    struct.pack_into("<QIHBBII", data, at, offset, len(text), 0, flags, stream, next_stream,
                     binascii.crc32(text))
    mft = bytes(data[mft_offset:mft_offset + mft_bytes])
    checksum = binascii.crc32(mft[96:], binascii.crc32(mft[:72]))
    struct.pack_into("<I", data, mft_offset + ENTRY_BYTES * 3 + 20, checksum)
    with open(path, "r+b") as f:
        f.write(data)
