// Whole model files made into drawable models: the renderer model and its material sets are
// built from hostile geometry and skeleton data, then animated (spawning the sub-models its
// events name), re-styled, collected and asked for collisions and shown with an inspection
// overlay; the same bytes are then read as a collision stream.
#include "gr/model.h"
#include "model/mdlcollide.h"
#include "model/mdloverlay.h"
#include "model/mdlmodel.h"
#include "fuzz_input.h"
#include "fuzz_model_setup.h"
#include "tests/archive/archive_fixture.h"

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    qvfuzz::ModelRendererSetUp();
    qvfuzz::Input in(data, size);
    const uint32_t variant = in.U8();
    const uint32_t level = in.U8();
    size_t bytes = 0;
    const uint8_t* rest = in.Rest(&bytes);
    archtest::Disk().Reset();
    archtest::SetFile("/mem/f/m.mdl", std::vector<uint8_t>(rest, rest + bytes));
    HModel h = ModelCreate(u"/mem/f/m.mdl", {0, 0, 0}, 0, nullptr);
    CArray<HGrModel> list{8};
    ModelAdvanceTime(0.05f);
    ModelPrepareRender(h, 0.05f, &list, 0);
    ModelAddMaterialVariant(h, variant);
    ModelSetMaterialLevel(h, level % 4);
    ModelSetOpacity(h, 100);
    // The inspection overlay of the kind the input names, read from the same file.
    ModelSetEffect(h, variant % 11);
    ModelAdvanceTime(0.5f);
    ModelPrepareRender(h, 0.5f, &list, 0);
    float dist = 1000, height = 0;
    uint32_t layer = 0;
    ModelIntersectRay(h, {0, 0, -100}, {0, 0, 1}, 0, &dist, &layer);
    ModelQueryHeight(h, {0, 0, 0}, 1, 2, &height);
    HandleClose(h);
    // The same bytes as a collision stream.
    if (HFile file = ModelLoadCollisionData(u"/mem/f/m.mdl", nullptr)) {
        uint32_t value = 0, flags = 0;
        CArray<uint8_t> points, records;
        ModelReadCollisionData(file, &value, &flags, &points, &records);
        CArray<uint32_t> planeFlags, planeCounts;
        CArray<float> planes;
        ModelReadPlanes(file, &planeFlags, &planeCounts, &planes);
        HandleClose(file);
    }
    ModelShutdown();
    return 0;
}
