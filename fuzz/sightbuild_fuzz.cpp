// The sight build over hostile model planes and placements: solids with any flag, plane count
// and float (NaN and infinities included), placed anywhere at any scale. What the build writes
// must load again and answer a query.
#include "map/chunk/mschunk.h"
#include "agent/sight/sight.h"
#include "agent/sight/sightbuild.h"
#include "fuzz_input.h"
#include "tests/map/sight_models.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

// Reads up to three solids for each of two models, up to 39 placements and one segment from the
// input, builds a sight chunk from them and loads it back. The build reaches the models through
// s_fuzzModels, whose model callbacks belong to the shared fakes that each run refills. A build
// that returns false ends the run quietly, but one that succeeds must give a chunk that SightLoad
// accepts.
float SightFuzzFloat(qvfuzz::Input* in) {
    const uint32_t bits = in->U32();
    float f;
    // Copying the bits lets any pattern through: 0x3F800000 gives 1.0 and 0x7F800000 gives
    // infinity.
    std::memcpy(&f, &bits, 4);
    return f;
}

Coord3f SightFuzzPoint(qvfuzz::Input* in) {
    const float x = SightFuzzFloat(in), y = SightFuzzFloat(in);
    return {x, y, SightFuzzFloat(in)};
}

bool SightFuzzNoZones(MapZones*, std::vector<SightSourcePlacement>*) {
    return false;
}

const SightBuildServices s_fuzzModels = {
    .openCollision = maptest::SightFakeOpen,
    .readPlanes = maptest::SightFakePlanes,
    .closeCollision = maptest::SightFakeClose,
    .orientation = maptest::SightFakeOrientation,
    .zonePlacements = SightFuzzNoZones,
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    qvfuzz::Input in(data, size);
    SightSetBuildServices(&s_fuzzModels);
    // The fakes outlive a call, so they are emptied first. Otherwise solids from the previous
    // input would pile up and a failure could not be repeated from its own input.
    maptest::SightFakes() = {};
    const char16_t* names[2] = {u"a.mdl", u"b.mdl"};
    for (const char16_t* name : names) {
        std::vector<maptest::SightSolidW>& solids = maptest::SightFakes().files[name];
        const uint32_t count = in.U8() % 4;
        for (uint32_t s = 0; s < count; ++s) {
            maptest::SightSolidW solid;
            solid.flags = in.U8();
            const uint32_t planes = in.U8() % 72;
            for (uint32_t p = 0; p < planes; ++p)
                solid.planes.push_back({{SightFuzzFloat(&in), SightFuzzFloat(&in),
                                         SightFuzzFloat(&in), SightFuzzFloat(&in)}});
            solids.push_back(solid);
        }
    }
    std::vector<SightSourcePlacement> placements(in.U8() % 40);
    for (SightSourcePlacement& p : placements) {
        // Both names were filled above, so a placement refers to a model the fakes hold, perhaps
        // one with no solids.
        p.fileName = names[in.U8() % 2];
        p.position = SightFuzzPoint(&in);
        p.forward = SightFuzzPoint(&in);
        p.up = SightFuzzPoint(&in);
        p.scale = SightFuzzFloat(&in);
        p.key = in.U8();
    }
    const Coord3f from = SightFuzzPoint(&in), to = SightFuzzPoint(&in);
    const float rect[4] = {0, 0, 6144, 6144};
    CArray<uint8_t> chunk(256);
    MsWriteU32(&chunk, SIGHT_SIGNATURE);
    MsWriteU32(&chunk, SIGHT_VERSION);
    if (SightBuild(rect, placements, &chunk)) {
        // The chunk is closed here with five bytes, 255 and four zeros, after what the build
        // appended and before the reader sees it.
        const uint8_t end[] = {255, 0, 0, 0, 0};
        chunk.AddArray(end, 5);
        MapSight* sight = SightLoad(rect, rect, chunk.Count(), chunk.Ptr());
        if (!sight)
            abort(); // the build wrote what its own reader refuses
        float distance;
        // The answers are ignored; the queries run only to walk the loaded data, with two
        // different masks and with radius 0 and 10.
        SightQueryLine(sight, from, to, 0, &distance, 0);
        SightQueryLine(sight, from, to, 0xC, &distance, 10);
        SightDestroy(sight);
    }
    SightSetBuildServices(nullptr);
    return 0;
}
