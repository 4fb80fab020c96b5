// The compressor's decoder on hostile streams, with and without an old version to code against,
// through either build of its fast loop (with BMI2 where the processor has it, and without): it
// must give the plain test decoder's result, and its bytes on success.
// (Round trips through the coder are the compressor's own tests: the coder allocates its tables
// per call, which would slow every run here.)
#include "base/compress/compress.h"
#include "base/compress/compress_local.h"
#include "fuzz_input.h"
#include "tests/compress/cmp_ref_decoder.h"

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
    // Room for several blocks, so that a block may repeat or change the previous one's codes.
    const uint32_t outputBytes = 1 + (in.U32() & 0xFFFF);
    size_t oldBytes = 0;
    const uint8_t* old = nullptr;
    if (mode & 1)
        old = in.Take(in.U16(), &oldBytes);
    size_t streamBytes = 0;
    const uint8_t* stream = in.Rest(&streamBytes);

    if (streamBytes <= outputBytes) {
        CmpDecodeAllowBmi2(!(mode & 2));
        std::unique_ptr<uint8_t[]> output(new uint8_t[outputBytes]);
        std::vector<uint8_t> compressed(stream, stream + streamBytes);
        const bool ok =
            CmpDecompress(output.get(), outputBytes, compressed.empty() ? nullptr : compressed.data(),
                          uint32_t(compressed.size()), oldBytes ? old : nullptr, uint32_t(oldBytes));
        CmpDecodeAllowBmi2(true);
        std::vector<uint8_t> want(outputBytes);
        const bool wantOk = cmptest::RefDecoder::Decompress(
            want.data(), outputBytes, compressed.data(), compressed.size(), old, oldBytes);
        if (ok != wantOk || (ok && std::memcmp(want.data(), output.get(), outputBytes) != 0))
            std::abort();
    }

    return 0;
}
