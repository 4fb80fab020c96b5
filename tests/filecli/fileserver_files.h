// What the download tests and benchmarks serve from the loopback file server: files named by
// a seed, their check values (CRC-32 over the bytes and the file id, computed with zlib), the
// loopback name of the first file server, and a server loop that answers every request.
#pragma once

#include "tests/filecli/fileserver_peer.h"

#include <zlib.h>

#include <atomic>
#include <functional>
#include <string>

namespace fspeer {

constexpr uint32_t SERVER_TABLE_ID = 0x9001;
constexpr uint32_t SERVER_PROGRAM_ID = 0x9100;
constexpr size_t SERVER_CHUNK = 32000; // file data per packet, below the client's packet limit

inline Bytes SeededContent(uint32_t seed, size_t bytes) {
    Bytes out(bytes);
    uint32_t x = seed;
    for (uint8_t& b : out) {
        x = x * 214013 + 2531011;
        b = uint8_t(x >> 16);
    }
    return out;
}

inline uint32_t FileCheckValue(uint32_t fileId, const Bytes& data) {
    uLong crc = crc32(0, data.data(), uInt(data.size()));
    Bytes id;
    Put32(&id, fileId);
    return uint32_t(crc32(crc, id.data(), 4));
}

// The resolver that sends the first file server's name to 127.0.0.1.
inline uint32_t ResolveFileServer1(const char* host, uint32_t capacity, uint32_t* addrs) {
    if (std::string(host) != "File1.files.test" || !capacity)
        return 0;
    addrs[0] = 0x7F000001;
    return 1;
}

// Accepts the client, says hello and sends every requested file stored as it is, until the
// client hangs up. `content` gives a file's bytes; `check` may change its check value.
// A client that dropped the connection in the middle of a file (it found the server too
// slow) is accepted again, so that it is not left waiting for a server that stopped.
inline void ServeFiles(Peer* peer, const std::function<Bytes(uint32_t)>& content,
                       const std::function<uint32_t(uint32_t, uint32_t)>& check,
                       std::atomic<uint32_t>* served) {
    for (bool broken = true; broken && peer->Accept();) {
        broken = false;
        peer->Read(21);
        uint8_t seq = 0xF1;
        peer->Send(Hello(seq, 0, SERVER_TABLE_ID, SERVER_PROGRAM_ID));
        for (;;) {
            const Peer::Received p = peer->ReadPacket();
            if (p.type == 0xFF)
                break;
            seq = p.sequence;
            if (p.type != 3)
                continue;
            for (size_t at = 0; at + 8 <= p.body.size(); at += 8) {
                const uint32_t fileId = Get32(p.body, at);
                const Bytes data = content(fileId);
                uint32_t value = FileCheckValue(fileId, data);
                if (check)
                    value = check(fileId, value);
                broken |= !peer->Send(Cat(
                    {FileHeader(seq, fileId, uint32_t(data.size()), uint32_t(data.size()), value),
                     FileData(seq, data, SERVER_CHUNK)}));
                if (served)
                    served->fetch_add(1);
            }
        }
    }
}

} // namespace fspeer
