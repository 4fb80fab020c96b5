// File-server packets: a hostile byte stream from the current file server walked by the
// client's packet parser, delivered in pieces of sizes the input chooses, with a request layer
// that wants some of the files and refuses the rest.
#include "base/rtl/mem.h"
#include "fuzz_input.h"
#include "net/filecli/fcsrv.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

uint32_t s_wantMask;

void OnServer(uint32_t, uint32_t, uint32_t) {}
void OnCancelReply(uint32_t) {}
uint32_t OnFileReceived(uint32_t fileId, uint32_t, uint32_t, uint32_t compressed, void* data) {
    // Every byte the parser hands up must be readable.
    volatile uint8_t sum = 0;
    for (uint32_t i = 0; i < compressed; ++i)
        sum = uint8_t(sum + static_cast<const uint8_t*>(data)[i]);
    MemFree(data);
    return (s_wantMask >> (fileId & 7)) & 1;
}

const FcSrvUpcalls s_upcalls = {
    .onServer = OnServer,
    .onCancelReply = OnCancelReply,
    .onFileReceived = OnFileReceived,
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    qvfuzz::Input in(data, size);
    // First byte: which files are wanted; second: the piece size (0: all at once).
    s_wantMask = in.U8();
    const uint32_t piece = in.U8();
    size_t n = 0;
    const uint8_t* stream = in.Rest(&n);
    std::vector<uint32_t> pieces;
    if (piece)
        for (size_t at = 0, i = 0; at < n; ++i) {
            const uint32_t len = 1 + (piece * (uint32_t(i) + 1)) % 1500;
            pieces.push_back(len);
            at += len;
        }
    FcSrvFeedForTest(&s_upcalls, stream, uint32_t(n), pieces.data(), uint32_t(pieces.size()));
    return 0;
}
