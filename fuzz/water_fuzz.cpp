// Water chunks from map files and hostile environment water values: the chunk is read, then a
// few frames run with values and device metrics from the input, so that broken numbers reach
// the technique choice, the generated textures, the matrices and the reflection sizing.
#include "fuzz_input.h"
#include "map/mapdrawing.h"
#include "map/water/water.h"
#include "mapdraw/maprender.h"
#include "mapdraw/waterdraw.h"
#include "mapdraw/watergrdraw_test_util.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace {

float WaterFuzzFloat(qvfuzz::Input& in) {
    const uint32_t bits = in.U32();
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    qvfuzz::Input in(data, size);
    watergrtest::Recorder gr;
    MapDrawInstall(&MapRenderDrawing());
    gr.metrics[WATER_METRIC_HEIGHT] = in.U16();
    gr.metrics[WATER_METRIC_WIDTH] = in.U16();
    gr.metrics[WATER_METRIC_CAPS] = in.U32();
    gr.metrics[WATER_METRIC_MEMORY] = in.U32();
    const uint32_t refused = in.U8();
    for (int i = 0; i < 5; ++i)
        gr.refuse[i] = (refused >> i) & 1;
    const uint32_t frames = in.U8() & 7;
    WaterParams params[8];
    float dt[8];
    for (uint32_t f = 0; f < frames; ++f) {
        WaterParams& p = params[f];
        p.height = WaterFuzzFloat(in);
        p.farDistance = WaterFuzzFloat(in);
        for (float& v : p.values)
            v = WaterFuzzFloat(in);
        p.windX = WaterFuzzFloat(in);
        p.windY = WaterFuzzFloat(in);
        p.colorA = in.U32();
        p.colorB = in.U32();
        dt[f] = WaterFuzzFloat(in);
    }
    size_t bytes;
    const uint8_t* payload = in.Rest(&bytes);
    std::u16string names;
    for (int i = 0; i < 32; ++i)
        names += u"noise" + std::u16string(1, char16_t(u'A' + i)) + u'\0';
    MapWater* water = WaterCreateFromChunk(uint32_t(bytes), payload, names.c_str());
    if (!water)
        __builtin_trap();
    const float point[3] = {0, 0, 0};
    for (uint32_t f = 0; f < frames; ++f) {
        uint32_t wanted = 0;
        WaterUpdate(water, dt[f], point, Coord3f{0.6f, 0, 0.8f}, 0xFFFFFFFF, params[f], &wanted);
        if (!std::isfinite(WaterGetAltitude(water)) || wanted > 1)
            __builtin_trap();
        WaterDrawPrepare(water);
        CArray<uintptr_t> models(4);
        WaterDrawCollect(water, &models);
        WaterDrawRenderReflection(water, models.Count(), models.Ptr());
    }
    for (const watergrtest::Call& c : gr.calls)
        for (float v : c.v)
            if (!std::isfinite(v))
                __builtin_trap();
    WaterDestroy(water);
    MapDrawInstall(nullptr);
    if (gr.OpenAll() || gr.Count("badclose"))
        __builtin_trap();
    return 0;
}
