/*
 * Builds the renderer models for flat quads, single images, nine-slices and patterned outlines.
 * FrameModelInstall hooks the quad and art builders and the cache clearing into the frame system's
 * seams, and must run before those seams are used for drawing. An art call gets its texture from a
 * cache keyed by file name, wraps it in a material, hands vertices and indices to the renderer and
 * then releases its own hold on the material. Textures stay cached until IFrameArtCacheClear.
 * Failure to load art passes through as a null material and ends in no model.
 */
#include "event/frame/framemodel.h"

#include "base/rtl/array.h"
#include "base/rtl/log.h"
#include "base/rtl/str.h"
#include "event/frame/frame_seams.h"
#include "event/frame/frameimagelist.h"

#include <cmath>
#include <span>

namespace {

// The entry owns its copy of the name and one reference to the texture; both are given up in
// IFrameArtCacheClear.
struct ArtCacheEntry {
    uint32_t hash;
    char16_t* name;
    HANDLE texture;
};
CArray<ArtCacheEntry> s_artCache{32};

// Added to the texture flags of every art the layer calls draw.
constexpr uint32_t ART_FLAGS = 0x180;

HANDLE ArtTexture(const char16_t* artFilename) {
    const uint32_t hash = StrHashI(artFilename);
    for (const ArtCacheEntry& entry : s_artCache) {
        // The hash is a cheap first filter. The names are compared as well, because two different
        // names can share a hash.
        if (entry.hash == hash && !StrCmpI(entry.name, artFilename)) {
            ASSERTMSG(entry.texture, "ptr->texture");
            return entry.texture;
        }
    }
    HANDLE texture = FrameRendererGet().grTextureLoad(artFilename, FRAME_ART_TEXTURE_FLAGS);
    // An art file that cannot be loaded draws nothing rather than ending the program.
    if (!texture) {
        // The failure is not cached, so the next request for the same art tries to load it, and
        // logs, again.
        LogMsg(LOG_ERROR, u"Frame: cannot load art %s", artFilename);
        return nullptr;
    }
    // One more for the terminating null. The cache needs its own copy because the entry outlives
    // this call and the caller's string may not.
    const unsigned chars = StrLen(artFilename) + 1;
    char16_t* name = static_cast<char16_t*>(MemAlloc(chars * sizeof(char16_t), 0, MEM_HERE));
    StrCopy(name, artFilename, chars);
    s_artCache.Add(ArtCacheEntry{hash, name, texture});
    return texture;
}

FrameModel* Make(const FrameModelVertex* v, unsigned nv, const uint16_t* idx, unsigned ni,
                 HANDLE material) {
    // A model the renderer refuses (no material: its art could not be loaded or made) draws
    // nothing rather than ending the program; the renderer has said why.
    return FrameRendererGet().grModelCreate(v, nv, idx, ni, material, FRAME_MODEL_RENDER_LAYER,
                                            FRAME_MODEL_DEBUG_ID);
}

// One axis of a nine-slice: four grid lines and their texture coordinates.
void GridAxis(float p0, float p1, float near, float far, float artSize, float pos[4], float tex[4],
              bool flipTex) {
    // Half a texel, so that the outer edges sample the centre of the border texels and not beyond
    // the art. For 64 texels h is 0.0078125.
    const float h = 0.5f / artSize;
    if (p1 < p0) { // given right to left: the insets mirror
        near = -near;
        far = -far;
    }
    pos[0] = p0;
    pos[1] = p0 + near;
    pos[2] = p1 - far;
    pos[3] = p1;
    tex[0] = h;
    // Squeezes the inset's share of the art into the range h to 1 - h. An inset of 16 on 64 texels
    // gives 0.25 * 0.984375 + 0.0078125 = 0.25390625.
    tex[1] = (std::fabs(near) / artSize) * (1 - 2 * h) + h;
    tex[2] = (1 - std::fabs(far) / artSize) * (1 - 2 * h) + h;
    tex[3] = 1 - h;
    // The insets overlap when the rectangle is smaller than their sum. Both inner lines then meet
    // at a point that divides the length in the ratio of the insets: length 30 with insets 20 and
    // 40 splits at 10. The middle slice vanishes and the corners are cut off, not squashed. The
    // test for a zero sum guards the division.
    const bool crossed = p1 >= p0 ? pos[1] > pos[2] : pos[1] < pos[2];
    if (crossed && (near + far) != 0) {
        const float split = p0 + (p1 - p0) * near / (near + far);
        pos[1] = pos[2] = split;
        tex[1] = std::fabs(split - p0) / artSize;
        tex[2] = 1 - std::fabs(p1 - split) / artSize;
    }
    if (flipTex) {
        for (float& t : std::span<float>(tex, 4))
            t = 1 - t;
    }
}

} // namespace

// The caller owns the returned material and releases it; the texture stays with the cache. Null
// means that the art could not be loaded.
HANDLE IFrameArtMaterial(const char16_t* artFilename, uint32_t texOp, uint32_t flags) {
    HANDLE texture = ArtTexture(artFilename);
    if (!texture)
        return nullptr;
    if (!(flags & 0x100000))
        flags |= 0x12;
    return FrameRendererGet().grMaterialCreate(texture, texOp, flags, 0x3E0, texOp < 13 ? 0 : 12);
}

// v is swapped against y: uv0.y belongs to the y1 edge and uv1.y to y0. The material remains the
// caller's to release.
FrameModel* IFrameQuadModel(const Rect2f& r, Coord2f uv0, Coord2f uv1, HANDLE material) {
    const FrameModelVertex v[4] = {{r.x0, r.y0, 0, uv0.x, uv1.y},
                                   {r.x1, r.y0, 0, uv1.x, uv1.y},
                                   {r.x0, r.y1, 0, uv0.x, uv0.y},
                                   {r.x1, r.y1, 0, uv1.x, uv0.y}};
    static const uint16_t idx[6] = {0, 2, 1, 1, 2, 3};
    return Make(v, 4, idx, 6, material);
}

FrameModel* IFrameArtModel(const Rect2f& r, const char16_t* artFilename, Coord2u artDims,
                           Coord2u imgPos, Coord2u imgDims, uint32_t texOp, uint32_t flags) {
    // Both dimensions are divisors below, so zero must be stopped here.
    ASSERTMSG(artDims.x && artDims.y, "artDims");
    // Art that cannot be loaded has no material: the renderer refuses a model without one.
    HANDLE material = IFrameArtMaterial(artFilename, texOp, flags);
    const float ax = float(artDims.x), ay = float(artDims.y);
    // Half a texel is trimmed on each side so that filtering does not pull in neighbouring images.
    // An image at 32, 32 wide, in art 128 wide runs from 32.5 / 128 to 63.5 / 128.
    const float u0 = (float(imgPos.x) + 0.5f) / ax, u1 = (float(imgPos.x + imgDims.x) - 0.5f) / ax;
    const float v0 = (float(imgPos.y) + 0.5f) / ay, v1 = (float(imgPos.y + imgDims.y) - 0.5f) / ay;
    const FrameModelVertex v[4] = {{r.x0, r.y0, 0, u0, v1},
                                   {r.x1, r.y0, 0, u1, v1},
                                   {r.x1, r.y1, 0, u1, v0},
                                   {r.x0, r.y1, 0, u0, v0}};
    // The corners go round the rectangle here, unlike in IFrameQuadModel, hence the different
    // indices; the triangles still wind the same way.
    static const uint16_t idx[6] = {0, 2, 1, 0, 3, 2};
    FrameModel* model = Make(v, 4, idx, 6, material);
    FrameRendererGet().grMaterialRelease(material);
    return model;
}

FrameModel* IFrameArtGridModel(const Rect2f& r, const Rect2f& insets, const char16_t* artFilename,
                               Coord2u artDims, uint32_t texOp, uint32_t flags) {
    ASSERTMSG(artDims.x && artDims.y, "artDims");
    HANDLE material = IFrameArtMaterial(artFilename, texOp, flags);
    float xs[4], us[4], ys[4], vs[4];
    GridAxis(r.x0, r.x1, insets.x0, insets.x1, float(artDims.x), xs, us, false);
    // v runs downward: 1 - h at y0, h at y1.
    GridAxis(r.y0, r.y1, insets.y0, insets.y1, float(artDims.y), ys, vs, true);
    FrameModelVertex v[16];
    for (unsigned j = 0; j < 4; ++j)
        for (unsigned i = 0; i < 4; ++i)
            v[j * 4 + i] = FrameModelVertex{xs[i], ys[j], 0, us[i], vs[j]};
    uint16_t idx[54];
    unsigned n = 0;
    for (unsigned j = 0; j < 3; ++j) {
        for (unsigned i = 0; i < 3; ++i) {
            // Rows are four vertices apart. Cell j = 1, i = 2 has the corners 6, 7, 10 and 11;
            // nine cells of six indices fill the 54.
            const uint16_t a = uint16_t(j * 4 + i), b = uint16_t(a + 1), c = uint16_t(a + 4),
                           d = uint16_t(a + 5);
            const uint16_t quad[6] = {a, c, b, b, c, d};
            for (uint16_t q : quad)
                idx[n++] = q;
        }
    }
    FrameModel* model = Make(v, 16, idx, 54, material);
    FrameRendererGet().grMaterialRelease(material);
    return model;
}

FrameModel* IFrameOutlineModel(const Rect2f& r, uint32_t color, uint32_t mask) {
    uint32_t texels[32 * 32];
    for (unsigned y = 0; y < 32; ++y)
        for (unsigned x = 0; x < 32; ++x)
            texels[y * 32 + x] = (mask >> x) & 1 ? color : 0;
    HANDLE texture = FrameRendererGet().grTextureCreate(FRAME_GR_FORMAT_ARGB8888, 32, 32,
                                                        FRAME_ART_TEXTURE_FLAGS, texels);
    HANDLE material = FrameRendererGet().grMaterialCreate(texture, 7, 0x400312, 0x3E0, 0);
    if (texture)
        FrameRendererGet().grTextureRelease(texture);
    // One texel per unit of length: an edge of 100 repeats the pattern 3.125 times, whatever the
    // size of the rectangle.
    const float w = std::fabs(r.x1 - r.x0) / 32, h = std::fabs(r.y1 - r.y0) / 32;
    const FrameModelVertex v[8] = {
        {r.x0, r.y0, 0, 0, 0}, {r.x1, r.y0, 0, w, 0}, {r.x0, r.y1, 0, 0, 0}, {r.x1, r.y1, 0, w, 0},
        {r.x0, r.y0, 0, 0, 0}, {r.x0, r.y1, 0, h, 0}, {r.x1, r.y0, 0, 0, 0}, {r.x1, r.y1, 0, h, 0}};
    // Each triple repeats its last vertex, making an edge and not a filled triangle. The corners
    // exist twice because the vertical edges need u to run along y.
    static const uint16_t idx[12] = {0, 1, 1, 2, 3, 3, 4, 5, 5, 6, 7, 7};
    FrameModel* model = Make(v, 8, idx, 12, material);
    FrameRendererGet().grMaterialRelease(material);
    return model;
}

void IFrameArtCacheClear() {
    // The entries hold the cache's handles and name pointers, so these are released before the
    // array is emptied. Later requests load the art afresh.
    for (ArtCacheEntry& entry : s_artCache) {
        FrameRendererGet().grTextureRelease(entry.texture);
        MemFree(entry.name);
    }
    s_artCache.Reallocate(0, 0);
}

unsigned IFrameArtCacheCount() {
    return s_artCache.Count();
}

void FrameModelInstall() {
    FrameSeams& seams = FrameSeamsGet();
    seams.modelQuad = [](const Rect2f& rect, HANDLE material, Coord2f uvOrigin, Coord2f uvSize,
                         uint32_t color) {
        if (material)
            return IFrameQuadModel(rect, uvOrigin,
                                   Coord2f{uvOrigin.x + uvSize.x, uvOrigin.y + uvSize.y}, material);
        // A flat colour: a material over a texture of that colour.
        HANDLE texture = FrameRendererGet().grTextureCreateSolid(color);
        // This material is made here and so released here, whereas one passed in by the caller is
        // left alone.
        HANDLE flat = FrameRendererGet().grMaterialCreate(texture, 7, 0, 0x3E0, 0);
        if (texture)
            FrameRendererGet().grTextureRelease(texture);
        FrameModel* model = IFrameQuadModel(rect, Coord2f{0, 0}, Coord2f{1, 1}, flat);
        FrameRendererGet().grMaterialRelease(flat);
        return model;
    };
    seams.modelArt = [](const Rect2f& rect, const char16_t* artFilename, Coord2u artDims,
                        Coord2u imgPos, Coord2u imgDims, uint32_t texOp, uint32_t texFlags,
                        const Rect2f* insets) {
        // With insets the whole art is sliced and imgPos and imgDims are ignored; without them
        // they select the part to draw.
        if (insets)
            return IFrameArtGridModel(rect, *insets, artFilename, artDims, texOp,
                                      texFlags | ART_FLAGS);
        return IFrameArtModel(rect, artFilename, artDims, imgPos, imgDims, texOp,
                              texFlags | ART_FLAGS);
    };
    seams.modelCacheClear = IFrameArtCacheClear;
}
