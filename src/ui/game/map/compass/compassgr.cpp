/*
 * Builds transforms, materials and flat models for the compass and hands them to the frame
 * renderer. The usual path loads a texture by file id, wraps it in a material, feeds that to a
 * model builder, then sets the model's matrices and colour and puts it on a frame layer. Failure
 * travels as null: a null texture gives a null material, which gives a null model, which the
 * setters skip. No state is kept here, so results stay with the caller until passed to the
 * matching release function.
 */
#include "ui/game/map/compass/compassgr.h"

#include "base/util/file.h"
#include "event/frame/frameapi.h"
#include "event/frame/frame_seams.h"

#include <cmath>

namespace compassgr {

// Replaces m with m * b, treating both as affine with an implied last row of (0, 0, 0, 1). That
// row is why m's own translation is added in column 3 alone. Scale(2) followed by Translate(3, 0,
// 0) gives m[3] = 0 + 2 * 3 = 6, so x = 1 ends at 2 + 6 = 8, which is 2 * (1 + 3).
void XformMultiply(float m[12], const float b[12]) {
    float r[12];
    for (int row = 0; row < 3; ++row) {
        for (int col = 0; col < 4; ++col) {
            float v = col == 3 ? m[row * 4 + 3] : 0.0f;
            for (int k = 0; k < 3; ++k)
                v += m[row * 4 + k] * b[k * 4 + col];
            r[row * 4 + col] = v;
        }
    }
    // Copied back only now, because every column of a row still reads that row's old values.
    for (int i = 0; i < 12; ++i)
        m[i] = r[i];
}

// Two triangles sharing the diagonal 1-2, both wound clockwise with y up for the corner order in
// CompassQuadModel. Changing either order alone would break the quad.
const uint16_t COMPASS_QUAD_INDICES[6] = {0, 1, 2, 2, 1, 3};

} // namespace compassgr

using namespace compassgr;

CompassXform& CompassXform::Rows(const float rows[12]) {
    XformMultiply(m, rows);
    return *this;
}

CompassXform& CompassXform::Translate(float x, float y, float z) {
    const float t[12] = {1, 0, 0, x, 0, 1, 0, y, 0, 0, 1, z};
    return Rows(t);
}

CompassXform& CompassXform::Scale(float x, float y, float z) {
    const float s[12] = {x, 0, 0, 0, 0, y, 0, 0, 0, 0, z, 0};
    return Rows(s);
}

CompassXform& CompassXform::RotateDown(float angle) {
    // About -z a positive angle turns clockwise in the x-y plane.
    const float c = std::cos(angle), s = std::sin(angle);
    // At a quarter turn c = 0 and s = 1, so (1, 0) goes to (0, -1).
    const float r[12] = {c, s, 0, 0, -s, c, 0, 0, 0, 0, 1, 0};
    return Rows(r);
}

// Takes the point at z = 0 and drops the resulting z, so m[2], m[6] and the third row have no
// effect.
Coord2f CompassXform::Apply(Coord2f p) const {
    return Coord2f{m[0] * p.x + m[1] * p.y + m[3], m[4] * p.x + m[5] * p.y + m[7]};
}

HANDLE CompassTexture(uint32_t fileId, uint32_t texFlags) {
    char16_t path[FILE_ID_PATH_CHARS];
    FileIdToPath(fileId, path);
    return FrameRendererGet().grTextureLoad(path, texFlags);
}

HANDLE CompassMaterial(uint32_t fileId, uint32_t texFlags, uint32_t texOp, uint32_t layerFlags,
                       uint32_t materialFlags, uint32_t sortOrder) {
    HANDLE texture = CompassTexture(fileId, texFlags);
    if (!texture)
        return nullptr;
    HANDLE material =
        FrameRendererGet().grMaterialCreate(texture, texOp, layerFlags, materialFlags, sortOrder);
    // Dropped whether or not the material was made, as the caller never sees this handle and could
    // not release it.
    FrameRendererGet().grTextureRelease(texture);
    return material;
}

FrameModel* CompassListModel(const FrameModelVertex* vertices, unsigned vertexCount,
                             const uint16_t* indices, unsigned indexCount, HANDLE material) {
    // The null check lets a failed CompassMaterial result be passed straight in by the quad and
    // disc builders.
    if (!material || !vertexCount || !indexCount)
        return nullptr;
    return FrameRendererGet().grModelCreate(vertices, vertexCount, indices, indexCount, material,
                                            6, 0);
}

FrameModel* CompassQuadModel(const Rect2f& r, Coord2f uv0, Coord2f uv1, HANDLE material) {
    const FrameModelVertex v[4] = {{r.x0, r.y1, 0, uv0.x, uv0.y},
                                   {r.x1, r.y1, 0, uv1.x, uv0.y},
                                   {r.x0, r.y0, 0, uv0.x, uv1.y},
                                   {r.x1, r.y0, 0, uv1.x, uv1.y}};
    return CompassListModel(v, 4, COMPASS_QUAD_INDICES, 6, material);
}

FrameModel* CompassDiscModel(Coord3f centre, float radius, unsigned rings, HANDLE material) {
    constexpr unsigned MAX_RINGS = 64;
    // Fewer than 3 rim points enclose no area, and more than 64 would overrun the two arrays
    // below.
    if (rings < 3 || rings > MAX_RINGS)
        return nullptr;
    FrameModelVertex v[MAX_RINGS + 1];
    uint16_t idx[MAX_RINGS * 3];
    v[0] = FrameModelVertex{centre.x, centre.y, centre.z, 0.5f, 0.5f};
    // The renderer's disc (GrBuildDisc, texture variant 1) as a frame model: the frame renderer
    // makes models from vertex lists only.
    const float step = 6.2831853f / float(rings);
    float a = 0;
    for (unsigned i = 0; i < rings; ++i, a += step) {
        const float c = std::cos(a), s = std::sin(a);
        // The v coordinate runs against y: the topmost rim point (s = 1) gets (0.5, 0), the lowest
        // (0.5, 1).
        v[i + 1] = FrameModelVertex{centre.x + c * radius, centre.y + s * radius, centre.z,
                                    c * 0.5f + 0.5f, 0.5f - s * 0.5f};
        idx[i * 3] = 0;
        // The modulo closes the fan on the first rim vertex. With 4 rim points, i = 3 gives 4 % 4
        // + 1 = 1, so the last triangle is 0, 1, 4 and rounding in the summed angle leaves no gap.
        idx[i * 3 + 1] = uint16_t((i + 1) % rings + 1);
        idx[i * 3 + 2] = uint16_t(i + 1);
    }
    return CompassListModel(v, rings + 1, idx, rings * 3, material);
}

FrameModel* CompassDynamicModel(HANDLE material) {
    if (!material)
        return nullptr;
    return FrameRendererGet().grDynasetModelCreate(material, 6, 0);
}

bool CompassFillModel(FrameModel* model, const FrameDynasetVertex* vertices, unsigned vertexCount,
                      const uint16_t* indices, unsigned indexCount, Coord3f min, Coord3f max) {
    return model && FrameRendererGet().modelSetDynaset(model, vertices, vertexCount, indices,
                                                       indexCount, min, max);
}

// Clears the caller's pointer after releasing, so a repeated call does nothing; the address itself
// must not be null.
void CompassReleaseModel(FrameModel** model) {
    if (*model)
        FrameRendererGet().modelRelease(*model);
    *model = nullptr;
}

void CompassReleaseMaterial(HANDLE* material) {
    if (*material)
        FrameRendererGet().grMaterialRelease(*material);
    *material = nullptr;
}

void CompassReleaseTexture(HANDLE* texture) {
    if (*texture)
        FrameRendererGet().grTextureRelease(*texture);
    *texture = nullptr;
}

void CompassSetWorld(FrameModel* model, const CompassXform& xform) {
    if (model)
        FrameRendererGet().modelSetWorldMatrix(model, xform.m);
}

void CompassSetTexXform(FrameModel* model, uint32_t slot, const CompassXform& xform) {
    if (model)
        FrameRendererGet().modelSetTextureTransform(model, slot, xform.m);
}

void CompassSetColor(FrameModel* model, uint32_t color) {
    if (model)
        FrameRendererGet().modelSetColor(model, color);
}

void CompassShow(FrameModel* model, bool shown) {
    if (model)
        FrameRendererGet().modelShow(model, shown);
}

void CompassDrawModel(uint32_t frameId, FrameModel* model, unsigned layer) {
    if (model)
        FrameSetLayerModels(frameId, 1, &model, layer);
}

// Clamping m keeps the alpha within its byte, since a larger value would lose bits in the shift.
// The product is rounded down: 0xFF at 0.5 is 127.5 and becomes 0x7F. A NaN factor gives alpha 0,
// because fmax picks the 0.
uint32_t CompassScaleAlpha(uint32_t color, float m) {
    const float a = std::floor(float(color >> 24) * std::fmin(std::fmax(m, 0.0f), 1.0f));
    return (uint32_t(a) << 24) | (color & 0xFFFFFF);
}
