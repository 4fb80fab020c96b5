// The compressor's decoder on hostile streams, with and without an old version to code against,
// and a round trip of the same bytes through the coder.
#include "base/compress/compress.h"
#include "fuzz_input.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    qvfuzz::Input in(data, size);
    const uint32_t mode = in.U8();
    // The caller keeps the stored length; a hostile one is bounded by the buffer it is given.
    const uint32_t outputBytes = 1 + (in.U32() & 0x3FFF);
    size_t oldBytes = 0;
    const uint8_t* old = nullptr;
    if (mode & 1)
        old = in.Take(in.U16(), &oldBytes);
    size_t streamBytes = 0;
    const uint8_t* stream = in.Rest(&streamBytes);

    if (streamBytes <= outputBytes) {
        std::unique_ptr<uint8_t[]> output(new uint8_t[outputBytes]);
        std::vector<uint8_t> compressed(stream, stream + streamBytes);
        CmpDecompress(output.get(), outputBytes, compressed.empty() ? nullptr : compressed.data(),
                      uint32_t(compressed.size()), oldBytes ? old : nullptr, uint32_t(oldBytes));
    }

    // Whatever the coder makes of the same bytes decodes back to them.
    if (streamBytes && (mode & 6) == 6) {
        std::vector<uint8_t> packed(streamBytes);
        uint32_t packedBytes = 0;
        CmpCompress(packed.data(), &packedBytes, stream, uint32_t(streamBytes),
                    oldBytes ? old : nullptr, uint32_t(oldBytes), 0);
        if (!packedBytes || packedBytes > streamBytes)
            std::abort();
        std::vector<uint8_t> back(streamBytes);
        if (!CmpDecompress(back.data(), uint32_t(streamBytes), packed.data(), packedBytes,
                           oldBytes ? old : nullptr, uint32_t(oldBytes)) ||
            std::memcmp(back.data(), stream, streamBytes) != 0)
            std::abort();
    }
    return 0;
}
