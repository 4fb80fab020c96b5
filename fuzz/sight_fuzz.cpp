// MapSight chunks from map files: imported, then asked about segments that the input places, with
// and without a radius, so that hostile trees, placements and solids run through the queries.
#include "agent/sight/sight.h"
#include "fuzz_input.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    qvfuzz::Input in(data, size);
    float ends[6];
    for (float& e : ends)
        e = float(in.U16()) - 1000.0f;
    const uint32_t mask = in.U8(), key = in.U8(), value = in.U8() % 3;
    size_t bytes;
    const uint8_t* payload = in.Rest(&bytes);
    const float rect[4] = {0, 0, 6144, 6144};
    MapSight* s = SightLoad(rect, rect, uint32_t(bytes), payload);
    if (!s)
        return 0;
    SightSetPlacementEnabled(s, key, value);
    float distance;
    for (float radius : {0.0f, 25.0f})
        SightQueryLine(s, {ends[0], ends[1], ends[2]}, {ends[3], ends[4], ends[5]}, mask, &distance,
                       radius);
    SightDestroy(s);
    return 0;
}
