// Water chunks from map files and hostile environment water values: the chunk is read, then a
// few frames run with values and device metrics from the input, so that broken numbers reach
// the technique choice, the generated textures, the matrices and the reflection sizing. The
// environment's texture names change between frames, and the last frame may go undrawn, as the
// input says.
#include "base/rtl/handle.h"
#include "fuzz_input.h"
#include "gr/devframe.h"
#include "gr/device_hooks.h"
#include "gr/geoset.h"
#include "gr/grcmd.h"
#include "gr/grdevice.h"
#include "gr/material.h"
#include "gr/model.h"
#include "gr/texture.h"
#include "map/mapdrawing.h"
#include "map/water/water.h"
#include "mapdraw/maprender.h"
#include "mapdraw/waterdraw.h"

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

// The device's answers: each bit refuses one material validation, in the order asked.
uint32_t s_waterFuzzRefused = 0;

uint32_t WaterFuzzEntry(uint32_t, uint32_t bytes, void* records) {
    uint32_t result = DDI_OK;
    uint32_t left = bytes;
    for (const DdiCmdHead* r = static_cast<const DdiCmdHead*>(records); r;
         r = DdiCmdNext(r, &left)) {
        result = DDI_OK;
        if (r->type == DDI_CMD_VALIDATE_MATERIAL) {
            if (s_waterFuzzRefused & 1)
                result = DDI_ERR_UNSUPPORTED;
            s_waterFuzzRefused >>= 1;
        }
    }
    return result;
}

bool WaterFuzzFinite(const CArray<GrMatrix>& list) {
    for (const GrMatrix& m : list)
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 4; ++c)
                if (!std::isfinite(m.m[r][c]))
                    return false;
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    qvfuzz::Input in(data, size);
    const uint32_t height = in.U16(), width = in.U16(), caps = in.U32(), memory = in.U32();
    s_waterFuzzRefused = in.U8() & 31;
    // Frame count in the low bits; above them, the frame before which the pattern and the
    // perturbation names change, and whether the last update is left undrawn.
    const uint32_t frameBits = in.U8();
    const uint32_t frames = frameBits & 7;
    const uint32_t renameAt = (frameBits >> 3) & 7;
    const bool lastUndrawn = (frameBits >> 6) & 1;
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

    // A device over a layer that answers by the input, with the input's metrics.
    GrDeviceHooksReset();
    IGrMaterialInstall();
    IGrTextureInstall();
    IGrGeosetInstall();
    IGrModelInstall();
    GrDdiResetChoice();
    const DdiEntryProc saved = GrDdiGetEntry(GR_INTERFACE_D3D9);
    GrDdiSetEntry(GR_INTERFACE_D3D9, WaterFuzzEntry);
    HGrDevice device = GrDeviceCreate(GR_INTERFACE_D3D9, 0, nullptr);
    if (!device)
        __builtin_trap();
    const uint32_t id = IGrDeviceGetDefaultId();
    IGrDeviceSetMode(id, GR_MODE_WINDOWED, false);
    const uint32_t metrics[4][2] = {{GR_METRIC_WIDTH, width},
                                    {GR_METRIC_HEIGHT, height},
                                    {GR_METRIC_CAPS, caps},
                                    {GR_METRIC_VIDEO_MEMORY, memory}};
    for (const auto& m : metrics)
        IGrDeviceSetMetric(id, GR_MODE_WINDOWED, m[0], m[1], false);
    MapDrawInstall(&MapRenderDrawing());
    const uint32_t open = HandleGetStats().allocCount;

    std::u16string names;
    for (int i = 0; i < 32; ++i)
        names += u"noise" + std::u16string(1, char16_t(u'A' + i)) + u'\0';
    MapWater* water = WaterCreateFromChunk(uint32_t(bytes), payload, names.c_str());
    if (!water)
        __builtin_trap();
    const float point[3] = {0, 0, 0};
    for (uint32_t f = 0; f < frames; ++f) {
        // Names no file has, the pattern's or the perturbation's, the other emptied: the change
        // remakes the drawing at its next draw.
        if (f == renameAt) {
            const bool named = (frameBits >> 7) & 1;
            WaterSetPatternName(water, named ? u"" : u"fuzzwaves.dds");
            WaterSetPerturbationName(water, named ? u"fuzzbumps.dds" : u"");
        }
        uint32_t wanted = 0;
        WaterUpdate(water, dt[f], point, Coord3f{0.6f, 0, 0.8f}, 0xFFFFFFFF, params[f], &wanted);
        if (!std::isfinite(WaterGetAltitude(water)) || wanted > 1)
            __builtin_trap();
        if (lastUndrawn && f + 1 == frames)
            break;
        WaterDrawPrepare(water);
        CArray<uintptr_t> models(4);
        WaterDrawCollect(water, &models);
        // As the map's passes do, the models are bound to the view before they are drawn.
        for (uintptr_t m : models)
            GrModelSetTransformRef(reinterpret_cast<HGrModel>(m));
        WaterDrawRenderReflection(water, models.Count(), models.Ptr());
        // The frame ends before the next update may change the models drawn in it.
        GrDeviceEndFrame(nullptr);
        const WaterDrawing* d = water->drawing;
        if (d && d->model) {
            const CIGrModel* m = IGrModelFromHandle(reinterpret_cast<HGrModel>(d->model));
            if (!WaterFuzzFinite(m->m_textureTransform) ||
                !WaterFuzzFinite(m->m_perturbationTransform) ||
                !WaterFuzzFinite(m->m_combinedTransform))
                __builtin_trap();
        }
    }
    unsigned count = 0;
    const float* constants = nullptr;
    IGrDeviceGetShaderConstants(id, &count, &constants);
    for (unsigned i = 0; i < 4 * count; ++i)
        if (!std::isfinite(constants[i]))
            __builtin_trap();
    WaterDestroy(water);
    // Everything the water made went with it.
    if (HandleGetStats().allocCount != open)
        __builtin_trap();
    MapDrawInstall(nullptr);
    HandleClose(device);
    GrDdiSetEntry(GR_INTERFACE_D3D9, saved);
    GrDdiResetChoice();
    GrDeviceHooksReset();
    return 0;
}
