// Occluders chunks from map files: imported, then collected around a camera that the input
// places, so that hostile counts and centres run through the search tree.
#include "map/occluders/occluders.h"
#include "fuzz_input.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    qvfuzz::Input in(data, size);
    const Coord3f camera{float(int32_t(in.U32())), float(int32_t(in.U32())), 0};
    size_t bytes;
    const uint8_t* payload = in.Rest(&bytes);
    MapOccluders* set = OccludersLoad(uint32_t(bytes), payload);
    if (!set)
        return 0;
    std::vector<Coord3f> points;
    uint32_t count;
    OccludersCollect(set, camera, &points, &count);
    if (points.size() != size_t(count) * OCCLUDER_CORNERS)
        __builtin_trap();
    OccludersDestroy(set);
    return 0;
}
