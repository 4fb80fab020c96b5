// The path map build over hostile segment sets: outlines come from map files (collision and
// prop outlines), so coordinates may be anything, collinear, repeated or crossing. The first
// byte chooses raw floats (NaN, infinities, huge values) or a small integer grid where
// repeats, overlaps and crossings are common; the first point is the seed.
#include "engine/map/path/pathdecomp.h"
#include "fuzz_input.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

double PathFuzzCoord(qvfuzz::Input* in, bool raw) {
    if (raw) {
        const uint32_t bits = in->U32();
        float f;
        std::memcpy(&f, &bits, 4);
        return f;
    }
    return double(int8_t(in->U8())) * 8.0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    qvfuzz::Input in(data, size);
    const bool raw = (in.U8() & 1) != 0;
    PathBuildSeed seed{};
    seed.x = PathFuzzCoord(&in, raw);
    seed.y = PathFuzzCoord(&in, raw);
    std::vector<PathBuildSegment> segs;
    while (in.Left() && segs.size() < 256) {
        double c[4];
        for (double& v : c)
            v = PathFuzzCoord(&in, raw);
        if (c[1] < c[3] || (c[1] == c[3] && c[0] < c[2])) {
            std::swap(c[0], c[2]);
            std::swap(c[1], c[3]);
        }
        segs.push_back({c[0], c[1], c[2], c[3], c[2] - c[0], c[3] - c[1], 0, -1, 0});
    }
    CArray<uint8_t> out;
    PathBuildMap(0, segs.data(), uint32_t(segs.size()), &seed, 1, &out);
    return 0;
}
