// Props chunks from map files: the stored form expanded (with a fixed model outline standing in
// for the model layer) and imported, and the input imported as an expanded chunk too; imported
// props are then listed around a camera and hit with a ray.
#include "map/props/props.h"
#include "fuzz_input.h"

#include <cstddef>
#include <cstdint>

namespace {

PropOutlineResult FuzzOutline(const std::u16string& name, std::vector<PropOutlineVertex>* v,
                              float* radius) {
    if (name == u"none.mdl")
        return PROP_OUTLINE_NONE;
    *v = {{0, 8, 1, 1, 0, 0, 0}, {0, 0, 0, 0, 50, 0.5f, 0}, {0, 2, 0, 0, 100, 0, 0},
          {1, 0x10, 1, 0, 0, 0, -20}, {2, 2, 3, 1, 10, 0, -20}};
    *radius = 40;
    return PROP_OUTLINE_READ;
}

const PropBloatServices FUZZ_BLOAT = {.readOutline = FuzzOutline};
const char16_t FUZZ_DEPS[] = u"a.mdl\0none.mdl\0tex.dds\0";
const float FUZZ_RECT[4] = {0, 0, 12288, 12288};

void Exercise(MapProps* p, float x, float y) {
    PropsUpdate(p, {x, y, -300}, {x + 500, y + 200, 0}, 30000, {});
    std::vector<PropsRenderItem> render;
    PropsPrepareRender(p, 0, 0.02f, 1, &render);
    for (const PropsRenderItem& item : render) {
        const uintptr_t model = p->props[item.index].model;
        PropsSetRenderModels(p, item.index, &model, 1);
    }
    for (uint32_t index : p->firstList)
        if (p->props[index].model)
            PropsUpdateOpacity(0.02f, &p->props[index], PropsFadeWantsRay(p, p->props[index]));
    float distance = 25000;
    uint32_t index, layer;
    PropsIntersectRay(p, {x, y, -300}, {0.8f, 0.6f, 0}, &distance, &index, &layer);
    for (uint32_t i = 0; i < p->props.size() && i < 64; ++i)
        PropsIntersectBounds(p, i, {x, y, -300}, {0.8f, 0.6f, 0}, 25000);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    qvfuzz::Input in(data, size);
    const float x = float(in.U16()) - 1000.0f, y = float(in.U16()) - 1000.0f;
    size_t bytes;
    const uint8_t* payload = in.Rest(&bytes);
    PropsSetBloatServices(&FUZZ_BLOAT);
    CArray<uint8_t> out;
    if (PropsBloat(uint32_t(bytes), payload, FUZZ_DEPS, nullptr, &out)) {
        // Keys and texture pairs pass through the expansion unchecked; the import refuses those
        // that name no prop.
        if (MapProps* p = PropsImport(FUZZ_RECT, out.Count(), out.Ptr(), FUZZ_DEPS, true)) {
            Exercise(p, x, y);
            PropsDestroy(p);
        }
    }
    if (MapProps* p = PropsImport(FUZZ_RECT, uint32_t(bytes), payload, FUZZ_DEPS, true)) {
        Exercise(p, x, y);
        PropsDestroy(p);
    }
    PropsSetBloatServices(nullptr);
    return 0;
}
