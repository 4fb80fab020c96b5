// Model chunks: the parsers of the full geometry and skeleton chunks, and the expanders of
// compact geometry and cloth records, each on hostile bytes. (The expansion of whole stored
// containers, which writes to the archive, is the modelbloat target.)
#include "base/rtl/array.h"
#include "model/mdlcloth.h"
#include "model/mdlfile.h"
#include "model/mdlgeomx.h"
#include "fuzz_input.h"

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    qvfuzz::Input in(data, size);
    const uint32_t mode = in.U8();
    const uint32_t arg = in.U8();
    size_t bytes = 0;
    const uint8_t* rest = in.Rest(&bytes);
    // A copy of exactly the chunk's size, so the parsers' reads past it are caught.
    const std::vector<uint8_t> chunk(rest, rest + bytes);
    static const uint8_t s_none = 0;
    const uint8_t* p = chunk.empty() ? &s_none : chunk.data();
    const uint32_t count = uint32_t(chunk.size());
    switch (mode % 4) {
    case 0: {
        MdlGeometryFile out;
        MdlParseGeometry(p, count, arg, &out);
        break;
    }
    case 1: {
        MdlSkeletonFile out;
        if (MdlParseSkeleton(p, count, &out) == MDL_LOAD_OK)
            MdlSkeletonIsAnimated(p, out);
        break;
    }
    case 2: {
        CArray<uint8_t> full;
        uint32_t classFlags = 0;
        if (MdlDecompExpandGeometry(p, p + count, &full, &classFlags)) {
            MdlGeometryFile out;
            MdlParseGeometry(full.Ptr(), full.Count(), arg, &out);
        }
        break;
    }
    default: {
        CArray<uint8_t> full;
        MdlDecompExpandCloths(p, count, arg & 7, &full);
        break;
    }
    }
    return 0;
}
