/*
 * Turns a show's particle lists into quads that face the view and hands the renderer one model for
 * them. FireworksDrawCollect drives the work: it makes the drawing record on the first call and
 * stores it in the show, refills when the show's update counter has moved on, then appends the
 * model. A refill builds the quads of a list in scratch vectors and copies them into that list's
 * buffer. The record owns its handles until FireworksDrawRelease closes them.
 */
#include "mapdraw/fireworksdraw.h"

#include "base/rtl/handle.h"
#include "gr/dynset.h"
#include "gr/light.h"
#include "gr/material.h"
#include "gr/model.h"
#include "gr/texturefile.h"
#include "gr/xform.h"
#include "map/environment/fireworks.h"
#include "mapdraw/scenedraw.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Indexed by particle list. The operation also picks the sort order below: 9 for operation 7, 10
// for the others.
constexpr uint32_t FIREWORKS_TEX_OPS[FIREWORKS_LISTS] = {4, 4, 7, 4};

HGrMaterial FireworksDrawMaterial(const std::u16string& texture, uint32_t list) {
    HGrTexture t = GrTextureCreateFromFile(texture.c_str(), 0);
    if (!t)
        return nullptr;
    const uint32_t op = FIREWORKS_TEX_OPS[list], mode = 0x1E2;
    HGrMaterial m = GrMaterialCreate(1, &t, &op, &mode, nullptr, nullptr, 0x1C0, op != 7 ? 10 : 9);
    // The material keeps the texture in use, so the local handle is given up here and the texture
    // goes when the material does.
    HandleClose(t);
    return m;
}

// Returns a record even when a part could not be made. Collect then finds it in the show and does
// not try again every frame.
FireworksDrawing* FireworksDrawMake(const Fireworks& fw) {
    auto* gr = new FireworksDrawing;
    const uint32_t black = 0;
    gr->flash = GrLightCreate(GR_LIGHT_DIRECTIONAL, &black, 0);
    if (gr->flash)
        GrLightSetDirection(gr->flash, Coord3f{0, 0, 1}, false);
    HGrMaterial materials[FIREWORKS_LISTS] = {};
    bool complete = true;
    for (uint32_t k = 0; k < FIREWORKS_LISTS; ++k) {
        gr->buffers[k] = GrDynasetCreate(MAP_GR_FVF_DIFFUSE_TEX1, 0);
        materials[k] = FireworksDrawMaterial(fw.textures[k], k);
        complete = complete && gr->buffers[k] && materials[k];
    }
    // The model needs a buffer and a material for every list, so a single missing texture file
    // means no model at all.
    if (complete)
        gr->model = GrModelCreate(FIREWORKS_LISTS, gr->buffers, materials, nullptr, nullptr);
    for (HGrMaterial m : materials)
        if (m)
            HandleClose(m);
    if (gr->model) {
        // Placed like the sky: positions are relative to the camera.
        GrModelSetLayer(gr->model, MAP_GR_SKY_LAYER);
        // No matrix is passed to the model, so an identity goes on the world stack around the call
        // and the pop restores the caller's transform.
        GrTransformPush(GR_TRANSFORM_WORLD);
        GrTransformIdentity(GR_TRANSFORM_WORLD);
        GrModelSetWorldTransform(gr->model, 0);
        GrTransformPop(GR_TRANSFORM_WORLD);
    }
    return gr;
}

// An empty list locks no storage (a null pointer) but still locks: every lock is unlocked, or
// the next frame's lock fails.
void FireworksDrawFill(HGrDynaset dynaset, const std::vector<FireworksVertex>& vertices,
                       const std::vector<uint16_t>& indices, const Coord3f& min,
                       const Coord3f& max) {
    void* v = GrDynasetLockVertices(dynaset, uint32_t(vertices.size()));
    if (v && !vertices.empty())
        std::memcpy(v, vertices.data(), vertices.size() * sizeof(FireworksVertex));
    GrDynasetUnlockVertices(dynaset, min, max);
    uint16_t* i = GrDynasetLockIndices(dynaset, uint32_t(indices.size()));
    if (i && !indices.empty())
        std::memcpy(i, indices.data(), indices.size() * sizeof(uint16_t));
    GrDynasetUnlockIndices(dynaset);
}

void FireworksDrawRefill(const Fireworks& fw, FireworksDrawing* gr) {
    // Stamped with the show's counter, so a second collection in the same update skips the refill.
    gr->filled = true;
    gr->filledUpdate = fw.updates;
    if (gr->flash) {
        GrLightSetDirection(gr->flash, fw.flashDirection, false);
        GrLightSetColor(gr->flash, &fw.flashColor, fw.flashIntensity);
    }
    std::vector<FireworksVertex> vertices;
    std::vector<uint16_t> indices;
    for (uint32_t k = 0; k < FIREWORKS_LISTS; ++k) {
        if (!gr->buffers[k])
            continue;
        FireworksDrawBillboards(fw, k, &vertices, &indices);
        FireworksDrawFill(gr->buffers[k], vertices, indices, fw.boundsMin, fw.boundsMax);
    }
}

} // namespace

void FireworksDrawRelease(FireworksDrawing* drawing) {
    if (!drawing)
        return;
    if (drawing->model)
        HandleClose(drawing->model);
    for (HGrDynaset b : drawing->buffers)
        if (b)
            HandleClose(b);
    if (drawing->flash)
        HandleClose(drawing->flash);
    delete drawing;
}

void FireworksDrawBillboards(const Fireworks& fw, uint32_t list,
                             std::vector<FireworksVertex>* vertices,
                             std::vector<uint16_t>* indices) {
    vertices->clear();
    indices->clear();
    if (list >= FIREWORKS_LISTS)
        return;
    const Coord3f& V = fw.view;
    // Right is horizontal and up is the cross product of view and right. For view (0, 1, 0) right
    // is (1, 0, 0) and up is (0, 0, -1).
    Coord3f R = FireworksUnit({V.y, -V.x, 0});
    // Looking straight up or down leaves no horizontal right: take x.
    if (R.x == 0 && R.y == 0)
        R = {1, 0, 0};
    Coord3f U;
    MathCrossProduct(&U, V, R);
    // Halved because the corners lie on both sides of the centre, which makes the particle's size
    // the full edge length.
    R = {R.x / 2, R.y / 2, R.z / 2};
    U = {U.x / 2, U.y / 2, U.z / 2};
    const auto& particles = fw.lists[list];
    const size_t drawn = std::min<size_t>(particles.size(), FIREWORKS_MAX_DRAWN);
    for (size_t n = 0; n < drawn; ++n) {
        const FireworksParticle& p = particles[n];
        // A lifetime of zero or less counts as finished. With sizes 10 to 30 and age 1 of 4, t is
        // 0.25 and the size 15.
        const float t = std::clamp(p.lifetime > 0 ? p.age / p.lifetime : 1.0f, 0.0f, 1.0f);
        const float s = p.startSize + (p.endSize - p.startSize) * t;
        const float a = FireworksParticleAlpha(p);
        // The fade is floored to a whole 255th before it scales the colour's own alpha: 0x80 at a
        // fade of 0.5 gives 128 * 127 / 255, cut to 63.
        const uint32_t alpha = uint32_t(float(p.color >> 24) * std::floor(a * 255) / 255.0f);
        const uint32_t color = alpha << 24 | (p.color & 0xFFFFFF);
        const Coord3f& c = p.position;
        auto corner = [&](float su, float sr, float u, float v) {
            vertices->push_back({c.x + s * (su * U.x + sr * R.x), c.y + s * (su * U.y + sr * R.y),
                                 c.z + s * (su * U.z + sr * R.z), color, u, v});
        };
        corner(1, -1, 0, 0);
        corner(1, 1, 1, 0);
        corner(-1, 1, 1, 1);
        corner(-1, -1, 0, 1);
        // Particle 1 starts at vertex 4 and gives 4, 5, 7 and 7, 5, 6. Indices have 16 bits, so
        // FIREWORKS_MAX_DRAWN must not exceed 16384.
        const uint16_t i = uint16_t(n * 4);
        for (uint16_t idx : {i, uint16_t(i + 1), uint16_t(i + 3), uint16_t(i + 3), uint16_t(i + 1),
                             uint16_t(i + 2)})
            indices->push_back(idx);
    }
}

void FireworksDrawCollect(Fireworks* fw, CArray<uintptr_t>* models) {
    if (!fw)
        return;
    if (!fw->drawing)
        fw->drawing = FireworksDrawMake(*fw);
    FireworksDrawing* gr = fw->drawing;
    if (!gr->filled || gr->filledUpdate != fw->updates)
        FireworksDrawRefill(*fw, gr);
    if (gr->model)
        models->Add(reinterpret_cast<uintptr_t>(gr->model));
}
