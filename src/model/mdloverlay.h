// Inspection overlays: the kind a model shows (ModelSetEffect) and the overlay built from its
// file's collision data, planes, paths and bounds.
#pragma once

#include "model/mdlmodel.h"

#include <cstdint>

constexpr uint32_t MODEL_EFFECT_KINDS = 10;
constexpr uint32_t MODEL_EFFECT_DEBUG_ID = 0xD0000000;
// The overlay shares the model's skinning transforms.
constexpr uint32_t MODEL_FLAG_EFFECT_SKINNED = 0x400;
// Path point flag: no segment starts here (MODEL_FLAG_COLLISION_END ends a path).
constexpr uint8_t MODEL_PATH_NO_SEGMENT = 0x01;

// Closes the current overlay, stores the kind and builds it; kinds 0 and above 10 show none.
void ModelSetEffect(HModel model, uint32_t kind);
// Builds the overlay of the stored kind (after the model's renderer objects were rebuilt).
void ModelEffectBuild(CModel* model);
// The colour of a plane group by its flags word.
uint32_t ModelPlaneGroupColor(uint32_t flags);
// The polygon of plane `which` of a group (four floats a plane: normal, distance): a square of
// half-size 100000 about the plane's point, clipped by the group's other planes. The point
// count, 0 for a plane not in normal form or clipped away.
unsigned ModelPlanePolygon(const float* planes, unsigned count, unsigned which, Coord3f* out,
                           unsigned capacity);
