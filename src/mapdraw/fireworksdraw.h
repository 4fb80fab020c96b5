// The drawing of a fireworks show: its particles as billboards facing the last update's view,
// refilled into four dynamic buffers once per update, one model on the sky's layer and the flash
// light. The buffers, the model and the light are made at the show's first draw and go with it.
#pragma once

#include "base/rtl/array.h"
#include "gr/bound.h"
#include "gr/dynset.h"
#include "gr/light.h"
#include "map/environment/fireworks.h"

#include <cstdint>
#include <vector>

// The show's buffers (one per particle list), its model and its flash light.
struct FireworksDrawing {
    HGrDynaset buffers[FIREWORKS_LISTS] = {};
    HGrModel model = nullptr;
    HGrLight flash = nullptr;
    // The show's update the buffers and the light were last filled from.
    bool filled = false;
    uint32_t filledUpdate = 0;
};

struct FireworksVertex {
    float x, y, z;
    uint32_t color; // 0xAARRGGBB
    float u, v;
};
static_assert(sizeof(FireworksVertex) == 24);

// Fills the buffers and the flash light from the show, once per update of the show, and
// appends its model (none when the renderer could not make it). Nothing for no show.
void FireworksDrawCollect(Fireworks* fireworks, CArray<uintptr_t>* models);
// Closes what the show's first draw made and deletes the record; the map's drawing record
// calls it when the show ends.
void FireworksDrawRelease(FireworksDrawing* drawing);
// The billboards of one particle list: four corners and two triangles a particle, for at most
// FIREWORKS_MAX_DRAWN particles.
void FireworksDrawBillboards(const Fireworks& fireworks, uint32_t list,
                             std::vector<FireworksVertex>* vertices,
                             std::vector<uint16_t>* indices);
