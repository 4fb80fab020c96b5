// Shore chunks from map files: imported, then walked by a camera that the input moves across
// the map, so that hostile chains run through the cell window, the strips and the animation.
#include "map/mapgr_test_util.h"
#include "map/shore/shore.h"
#include "fuzz_input.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    qvfuzz::Input in(data, size);
    const uint32_t moves = in.U8() & 7;
    Coord3f steps[8];
    for (uint32_t i = 0; i < moves; ++i)
        steps[i] = {float(int32_t(in.U32())), float(int32_t(in.U32())), 0};
    size_t bytes;
    const uint8_t* payload = in.Rest(&bytes);
    mapgrtest::Recorder gr;
    const float rect[4] = {-15360, -15360, 15360, 15360};
    MapShore* shore = ShoreLoad(rect, uint32_t(bytes), payload, u"a.dds\0b.dds\0");
    if (!shore)
        return 0;
    for (uint32_t i = 0; i < moves; ++i) {
        ShoreUpdate(shore, 0.25f, -1, steps[i]);
        CArray<uintptr_t> models(16);
        ShoreGetRenderModels(shore, nullptr, &models);
        if (models.Count() % 2)
            __builtin_trap();
    }
    ShoreDestroy(shore);
    if (gr.OpenAll() || gr.Count("badclose"))
        __builtin_trap();
    return 0;
}
