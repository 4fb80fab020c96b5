// Model combining: a composite character is built from several part models that all hang on
// one skeleton. Their geometries are merged into one, material by material, so that the
// composite draws as one renderer geoset per material and detail level; the skeleton is cut
// down to the transforms still used and re-encoded as a matrix-stack program.
#pragma once

#include "base/rtl/handle.h"
#include "model/mdlload.h"

#include <cstdint>

// A composite's skeleton: its bones name their parents instead of a pop count.
constexpr uint32_t MODEL_SKELETON_FLAG_COMPOSITED = MODEL_SKELETON_FLAG_FILE_BIT0;
constexpr unsigned MDL_COMBINE_BLIT_IDS = 6;
constexpr unsigned MDL_COMBINE_MAX_TRANSFORM_IDS = 4;
constexpr unsigned MDL_COMBINE_MAX_STAGES = 16;

// Merges the part geometries into `combined` (empty, name and flags set by the caller; its
// flag MODEL_GEOMETRY_FLAG_COMBINED drops the materials of missing blit textures and the
// skeleton's own action points). The skeleton, a per-model copy, and its lineage copies are
// rewritten in place. outPartWords gets each part's file flag word, 0 for a part whose
// signatures do not fit the skeleton. The combined renderer geosets are created here.
// False, with one log line, when the parts' data cannot be combined: the combined geometry is
// then left empty and the skeleton unchanged.
bool MdlCombineGeometry(ModelGeometry* combined, unsigned partCount,
                        const ModelGeometry* const* parts, ModelSkeleton* skeleton,
                        const HANDLE* blitTextures, uint32_t* outPartWords);
