// Render submission: the visible submodels of a render call collected into seventeen sort
// groups, each ordered by its group's rule and written as draw batches into the device's
// queue 2, where the back end finds the ambient colour, the program and material changes and
// one draw record per submodel.
#pragma once

#include "gr/grdevice.h"
#include "gr/model.h"

#include <cstdint>

// Render flags.
constexpr uint32_t GR_RENDER_KEEP_DEPTHS = 0x1; // reuse the nearest depths of the last call
constexpr uint32_t GR_RENDER_LAST_PASS = 0x2;   // only sort group 16, drawn in its own pass

// Sort rules of the groups.
enum : uint32_t {
    GR_SORT_RULE_NONE = 0,
    GR_SORT_RULE_STATE_DEPTH = 1, // by the nearest depths of program and material, ascending
    GR_SORT_RULE_BACK_TO_FRONT = 2,
    GR_SORT_RULE_STATE = 3, // by program, material and snapshot ids
};
uint32_t GrSortGetRule(uint32_t sortGroup);

void GrDeviceRenderModels(HGrDevice device, uint32_t count, const HGrModel* models, uint32_t flags);
// Empties the process-wide nearest-depth tables: every id of the next call is new (tests).
void IGrRenderReset();

// The device's per-layer triangle totals, for tests.
const float* IGrDeviceGetLayerTriangles(HGrDevice device);
