// Small drawing helpers shared by the parts of the compass: 3 x 4 transforms built step by
// step, materials from archive art, and flat frame models (quads, indexed lists and dynamic
// models refilled in place) made through the frame renderer. Every builder answers null when
// the renderer refuses a part.
#pragma once

#include "base/rtl/handle.h"
#include "base/rtl/math.h"

#include <cstdint>

struct FrameModel;
struct FrameModelVertex;
struct FrameDynasetVertex;

// A 3 x 4 matrix, row by row; each step multiplies the current matrix on the right, so the
// last step is applied to a point first.
struct CompassXform {
    float m[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
    CompassXform& Rows(const float rows[12]);
    CompassXform& Translate(float x, float y, float z);
    CompassXform& Scale(float x, float y, float z);
    CompassXform& Scale(float s) { return Scale(s, s, s); }
    // Rotation by angle about the axis (0, 0, -1).
    CompassXform& RotateDown(float angle);
    Coord2f Apply(Coord2f p) const;
};

// The art of a file id as a one-layer material; null when it cannot be loaded.
HANDLE CompassMaterial(uint32_t fileId, uint32_t texFlags, uint32_t texOp, uint32_t layerFlags,
                       uint32_t materialFlags, uint32_t sortOrder);
HANDLE CompassTexture(uint32_t fileId, uint32_t texFlags);
// A model of the quad rect with uv0 at its (x0, y1) corner and uv1 at (x1, y0).
FrameModel* CompassQuadModel(const Rect2f& rect, Coord2f uv0, Coord2f uv1, HANDLE material);
// A disc of `rings` rim points about the centre whose texture spans it once (the picture's
// centre at the disc's centre).
FrameModel* CompassDiscModel(Coord3f centre, float radius, unsigned rings, HANDLE material);
FrameModel* CompassListModel(const FrameModelVertex* vertices, unsigned vertexCount,
                             const uint16_t* indices, unsigned indexCount, HANDLE material);
// A dynamic model over the material, empty until filled; each fill replaces its geometry in
// place (false, nothing changed, when the renderer refuses it).
FrameModel* CompassDynamicModel(HANDLE material);
bool CompassFillModel(FrameModel* model, const FrameDynasetVertex* vertices, unsigned vertexCount,
                      const uint16_t* indices, unsigned indexCount, Coord3f min, Coord3f max);
void CompassReleaseModel(FrameModel** model);
void CompassReleaseMaterial(HANDLE* material);
void CompassReleaseTexture(HANDLE* texture);
void CompassSetWorld(FrameModel* model, const CompassXform& xform);
void CompassSetTexXform(FrameModel* model, uint32_t slot, const CompassXform& xform);
void CompassSetColor(FrameModel* model, uint32_t color);
void CompassShow(FrameModel* model, bool shown);
// Puts the model on a content layer of the frame (the layer keeps its own reference).
void CompassDrawModel(uint32_t frameId, FrameModel* model, unsigned layer);
// The colour with its alpha byte scaled by m (0..1).
uint32_t CompassScaleAlpha(uint32_t color, float m);
