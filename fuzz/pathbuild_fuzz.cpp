// The path map build over hostile segment sets: outlines come from map files (collision and
// prop outlines), so coordinates may be anything, collinear, repeated or crossing. The first
// byte chooses raw floats (NaN, infinities, huge values) or a small integer grid where
// repeats, overlaps and crossings are common; the first point is the seed. With its top bit
// set, the input is instead a list of outline points (path maps, portals, seeds) for the whole
// driver, or, with bit 0x40 as well, a small terrain of heights with start and portal points
// for the flood, trace and build.
#include "agent/path/pathbuild.h"
#include "agent/path/pathdecomp.h"
#include "agent/path/pathflood.h"
#include "fuzz_input.h"

#include <cmath>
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

void PathFuzzDriver(qvfuzz::Input* in, bool raw) {
    std::vector<PathBuildPoint> points;
    while (in->Left() && points.size() < 256) {
        PathBuildPoint p{};
        p.x = float(PathFuzzCoord(in, raw));
        p.y = float(PathFuzzCoord(in, raw));
        p.pathMap = in->U8() & 3;
        p.flags = in->U8();
        p.pairId = uint16_t(in->U8() & 7);
        p.otherPathMap = uint16_t(in->U8() & 3);
        points.push_back(p);
    }
    PathBuildData data;
    if (!PathConvertPoints(points.data(), uint32_t(points.size()), &data))
        return;
    CArray<uint8_t> out;
    uint32_t built;
    PathDataWrite(in->U8() & 3, data, nullptr, &out, &built);
}

void PathFuzzFlood(qvfuzz::Input* in, bool raw) {
    const uint32_t w = in->U8() % 24, h = in->U8() % 24;
    std::vector<float> heights(size_t(w) * h);
    for (float& v : heights)
        v = float(int8_t(in->U8())) * 4.0f;
    std::vector<Coord2f> starts, portals;
    for (uint32_t n = in->U8() % 4; n-- > 0;)
        starts.push_back({float(PathFuzzCoord(in, raw)) * 4.0f + 1000.0f,
                          float(PathFuzzCoord(in, raw)) * 4.0f + 1000.0f});
    for (uint32_t n = in->U8() % 5; n-- > 0;)
        portals.push_back({float(PathFuzzCoord(in, raw)) * 4.0f + 1000.0f,
                           float(PathFuzzCoord(in, raw)) * 4.0f + 1000.0f});
    const PathFloodInput flood{in->U8() & 3,
                               (in->U8() & 1) != 0,
                               w,
                               h,
                               heights.data(),
                               0.0f,
                               96.0f * float(h),
                               starts.data(),
                               uint32_t(starts.size()),
                               portals.data(),
                               uint32_t(portals.size())};
    PathBuildData data;
    if (!PathFloodTerrain(flood, &data.segments))
        return;
    for (const Coord2f& s : starts)
        if (std::fabs(s.x) < PATH_START_LIMIT && std::fabs(s.y) < PATH_START_LIMIT)
            data.seeds.Add(PathStartSeed(s));
    CArray<uint8_t> out;
    uint32_t built;
    PathDataWrite(0, data, nullptr, &out, &built);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    qvfuzz::Input in(data, size);
    const uint32_t mode = in.U8();
    const bool raw = (mode & 1) != 0;
    if (mode & 0x80) {
        if (mode & 0x40)
            PathFuzzFlood(&in, raw);
        else
            PathFuzzDriver(&in, raw);
        return 0;
    }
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
