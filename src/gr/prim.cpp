/*
 * Builds simple shapes and solid-colour textures and materials on top of the geoset, model,
 * texture and material calls. The shape builders check their input, fill vertex and 16-bit index
 * arrays and pass them to one helper; the model forms then wrap the geoset with a material.
 * Vertices are repeated wherever faces need different normals or texture coordinates, and
 * triangles are wound to agree with their normals by the right-hand rule. Solid colours become one
 * compressed block that is shared by all mip levels, and by all faces of a cube. Failed checks
 * yield a null handle.
 */
#include "gr/prim.h"

#include "img/imgdxt.h"
#include "img/imgfmt.h"
#include "gr/texop.h"

#include "base/rtl/log.h"

#include <cmath>
#include <numbers>
#include <vector>

namespace {

using Vertex = GrPrimVertex;

constexpr float s_twoPi = 2 * std::numbers::pi_v<float>;

Vertex V(float x, float y, float z, float nx, float ny, float nz, float u, float v) {
    return Vertex{x, y, z, nx, ny, nz, u, v};
}

HGrGeoset Make(const std::vector<Vertex>& vertices, const std::vector<uint16_t>& indices) {
    return GrGeosetCreate(uint32_t(vertices.size()), GR_PRIM_FVF, vertices.data(),
                          uint32_t(indices.size()), indices.data(), 0);
}

// A null handle is refused without a lookup; another must resolve to a material.
bool MaterialLive(HGrMaterial material) {
    if (material && IGrMaterialFromHandle(material))
        return true;
    LogMsg(LOG_ERROR, "Precondition failed: materialPtr");
    return false;
}

// A model of one submodel on the geoset; the geoset handle is closed (the model keeps it).
HGrModel ModelOf(HGrGeoset geoset, HGrMaterial material) {
    // Takes over the geoset handle and closes it even if the model could not be created. A null
    // geoset from a failed builder passes through as a null model.
    if (!geoset)
        return nullptr;
    HGrModel model = GrModelCreate(1, &geoset, &material, nullptr, nullptr);
    HandleClose(geoset);
    return model;
}

// Fewer than 3 rings enclose no area. The upper limit comes from the caller, since a cylinder uses
// about four vertices per ring and a disc one.
bool RingsValid(uint32_t rings, uint32_t most) {
    if (rings < 3) {
        LogMsg(LOG_ERROR, "Precondition failed: rings >= 3");
        return false;
    }
    if (rings > most) {
        LogMsg(LOG_ERROR, "Primitive of %u rings is beyond 16-bit indices (at most %u)", rings,
               most);
        return false;
    }
    return true;
}

} // namespace

// Equal corners are accepted, so the box may be flat. The mesh has 26 vertices: two caps of a
// centre and four corners at 0 to 4 and 5 to 9, then four sides of four at 10, 14, 18 and 22.
// Corners are not shared between faces because their normals differ.
HGrGeoset GrBuildBox(const Coord3f& minPoint, const Coord3f& maxPoint) {
    // Written so that NaN fails as well.
    if (!(maxPoint.x >= minPoint.x) || !(maxPoint.y >= minPoint.y) || !(maxPoint.z >= minPoint.z)) {
        LogMsg(LOG_ERROR, "Precondition failed: maxPoint >= minPoint");
        return nullptr;
    }
    const float x0 = minPoint.x, y0 = minPoint.y, z0 = minPoint.z;
    const float x1 = maxPoint.x, y1 = maxPoint.y, z1 = maxPoint.z;
    const float cx = (x0 + x1) * 0.5f, cy = (y1 + y0) * 0.5f;
    // Around the sides, u runs from 0 to 1 in quarters. The edge at x0, y0 therefore appears with
    // u 0 on the first side and u 1 on the last; sharing one value would run the texture backwards
    // across that last side.
    const std::vector<Vertex> v = {
        V(cx, cy, z0, 0, 0, -1, 0, 0),         V(x0, y0, z0, 0, 0, -1, 0, 0.25f),
        V(x1, y0, z0, 0, 0, -1, 0.25f, 0.25f), V(x1, y1, z0, 0, 0, -1, 0.5f, 0.25f),
        V(x0, y1, z0, 0, 0, -1, 0.75f, 0.25f), V(cx, cy, z1, 0, 0, 1, 0, 1),
        V(x0, y0, z1, 0, 0, 1, 0, 0.75f),      V(x1, y0, z1, 0, 0, 1, 0.25f, 0.75f),
        V(x1, y1, z1, 0, 0, 1, 0.5f, 0.75f),   V(x0, y1, z1, 0, 0, 1, 0.75f, 0.75f),
        V(x0, y0, z0, 0, -1, 0, 0, 0.25f),     V(x1, y0, z0, 0, -1, 0, 0.25f, 0.25f),
        V(x0, y0, z1, 0, -1, 0, 0, 0.75f),     V(x1, y0, z1, 0, -1, 0, 0.25f, 0.75f),
        V(x1, y0, z0, 1, 0, 0, 0.25f, 0.25f),  V(x1, y1, z0, 1, 0, 0, 0.5f, 0.25f),
        V(x1, y0, z1, 1, 0, 0, 0.25f, 0.75f),  V(x1, y1, z1, 1, 0, 0, 0.5f, 0.75f),
        V(x1, y1, z0, 0, 1, 0, 0.5f, 0.25f),   V(x0, y1, z0, 0, 1, 0, 0.75f, 0.25f),
        V(x1, y1, z1, 0, 1, 0, 0.5f, 0.75f),   V(x0, y1, z1, 0, 1, 0, 0.75f, 0.75f),
        V(x0, y1, z0, -1, 0, 0, 0.75f, 0.25f), V(x0, y0, z0, -1, 0, 0, 1, 0.25f),
        V(x0, y1, z1, -1, 0, 0, 0.75f, 0.75f), V(x0, y0, z1, -1, 0, 0, 1, 0.75f),
    };
    // Each cap is a fan about its centre. The two fans run in opposite directions because the caps
    // face opposite ways.
    std::vector<uint16_t> i = {0, 2, 1, 0, 3, 2, 0, 4, 3, 0, 1, 4,
                               5, 6, 7, 5, 7, 8, 5, 8, 9, 5, 9, 6};
    // Each side lists its two lower corners, then the two upper ones. From 10 this gives triangles
    // 10, 11, 12 and 12, 11, 13, which share the edge 11-12.
    for (uint16_t s : {10, 14, 18, 22}) {
        const uint16_t q[6] = {
            s, uint16_t(s + 1), uint16_t(s + 2), uint16_t(s + 2), uint16_t(s + 1), uint16_t(s + 3)};
        i.insert(i.end(), q, q + 6);
    }
    return Make(v, i);
}

// Vertex 0 is the centre and 1 to rings form the rim, all facing -z. Variant 1 maps the disc into
// 0 to 1 with v flipped; other values use the cosine and sine directly, from -1 to 1.
HGrModel GrBuildDisc(const Coord3f& centre, float radius, uint32_t rings, uint32_t texVariant,
                     HGrMaterial material) {
    if (!RingsValid(rings, GR_PRIM_MAX_DISC_RINGS) || !MaterialLive(material))
        return nullptr;
    const bool unit = texVariant == 1;
    std::vector<Vertex> v;
    v.reserve(rings + 1);
    v.push_back(V(centre.x, centre.y, centre.z, 0, 0, -1, unit ? 0.5f : 0, unit ? 0.5f : 0));
    const float step = s_twoPi / float(rings);
    float a = 0;
    for (uint32_t i = 0; i < rings; ++i, a += step) {
        const float c = std::cos(a), s = std::sin(a);
        v.push_back(V(centre.x + c * radius, centre.y + s * radius, centre.z, 0, 0, -1,
                      unit ? c * 0.5f + 0.5f : c, unit ? 0.5f - s * 0.5f : s));
    }
    std::vector<uint16_t> idx;
    idx.reserve(size_t(rings) * 3);
    for (uint32_t i = 0; i < rings; ++i) {
        idx.push_back(0);
        // The modulo closes the fan: with 4 rings, the last triangle is 0, 1, 4.
        idx.push_back(uint16_t((i + 1) % rings + 1));
        idx.push_back(uint16_t(i + 1));
    }
    return ModelOf(Make(v, idx), material);
}

// The cap at zRange[1] faces +z and the one at zRange[0] faces -z. The model form relies on the
// null result for a bad ring count.
HGrGeoset GrBuildCylinder(const Coord2f& centre, float radius, const float zRange[2],
                          uint32_t rings) {
    if (!RingsValid(rings, GR_PRIM_MAX_CYLINDER_RINGS))
        return nullptr;
    const float z0 = zRange[0], z1 = zRange[1];
    // Shares the v range between side and caps by the angle of the rim seen from the middle. A
    // half height equal to the radius gives L = 0.25, so the side spans 0.25 to 0.75; at zero
    // height both rims meet at 0.5.
    const float L = std::atan2(std::fabs(z1 - z0) / 2, radius) / std::numbers::pi_v<float>;
    const float vTop = 0.5f + L, vBottom = 0.5f - L;
    struct Rim {
        float c, s, u, x, y;
    };
    // One entry more than rings: the last repeats the first position with u 1 instead of 0, so the
    // texture does not run backwards across the final segment.
    std::vector<Rim> rim(rings + 1);
    const float step = s_twoPi / float(rings);
    float a = 0;
    for (uint32_t i = 0; i <= rings; ++i, a += step) {
        // The seam closes exactly.
        const float angle = i == rings ? 0.0f : a;
        const float c = std::cos(angle), s = std::sin(angle);
        rim[i] = Rim{c, s, float(i) / float(rings), centre.x + c * radius, centre.y + s * radius};
    }
    std::vector<Vertex> v;
    v.reserve(size_t(rings) * 4 + 6);
    // The index arithmetic below depends on this order: top centre 0, top rim from 1, bottom
    // centre rings + 2, bottom rim from rings + 3, then side pairs from 2 * rings + 4, top before
    // bottom.
    v.push_back(V(centre.x, centre.y, z1, 0, 0, 1, 0.5f, 1));
    for (const Rim& r : rim)
        v.push_back(V(r.x, r.y, z1, 0, 0, 1, r.u, vTop));
    v.push_back(V(centre.x, centre.y, z0, 0, 0, -1, 0.5f, 0));
    for (const Rim& r : rim)
        v.push_back(V(r.x, r.y, z0, 0, 0, -1, r.u, vBottom));
    for (const Rim& r : rim) {
        v.push_back(V(r.x, r.y, z1, r.c, r.s, 0, r.u, vTop));
        v.push_back(V(r.x, r.y, z0, r.c, r.s, 0, r.u, vBottom));
    }
    std::vector<uint16_t> idx;
    idx.reserve(size_t(rings) * 12);
    auto tri = [&idx](uint32_t p, uint32_t q, uint32_t r) {
        idx.push_back(uint16_t(p));
        idx.push_back(uint16_t(q));
        idx.push_back(uint16_t(r));
    };
    for (uint32_t j = 0; j < rings; ++j)
        tri(0, j + 1, j + 2);
    // The last two corners are swapped compared with the top fan, so the bottom faces down.
    for (uint32_t j = 0; j < rings; ++j)
        tri(rings + 2, rings + j + 4, rings + j + 3);
    for (uint32_t k = 0; k < rings; ++k) {
        // With 8 rings the first side quad starts at 20 and the last at 34, whose r + 3 is 37, the
        // last of the 38 vertices.
        const uint32_t r = 2 * rings + 4 + 2 * k;
        tri(r, r + 1, r + 2);
        tri(r + 2, r + 1, r + 3);
    }
    return Make(v, idx);
}

HGrModel GrBuildCylinderModel(const Coord2f& centre, float radius, const float zRange[2],
                              uint32_t rings, HGrMaterial material) {
    // Checked before the geoset is built, so a refused material leaves no geoset handle to close.
    if (!MaterialLive(material))
        return nullptr;
    return ModelOf(GrBuildCylinder(centre, radius, zRange, rings), material);
}

// Variant 1 gives texture coordinates from 0 to 1 with v 1 at y0 and 0 at y1; other values give -1
// to 1 with v rising along y. The quad faces -z.
HGrGeoset GrBuildQuad(const Rect2f& rect, float depth, uint32_t texVariant) {
    const bool unit = texVariant == 1;
    const float lo = unit ? 0.0f : -1.0f;
    const std::vector<Vertex> v = {
        V(rect.x0, rect.y0, depth, 0, 0, -1, lo, unit ? 1.0f : -1.0f),
        V(rect.x0, rect.y1, depth, 0, 0, -1, lo, unit ? 0.0f : 1.0f),
        V(rect.x1, rect.y0, depth, 0, 0, -1, 1, unit ? 1.0f : -1.0f),
        V(rect.x1, rect.y1, depth, 0, 0, -1, 1, unit ? 0.0f : 1.0f),
    };
    return Make(v, {0, 1, 2, 2, 1, 3});
}

HGrModel GrBuildQuadModel(const Rect2f& rect, float depth, uint32_t texVariant,
                          HGrMaterial material) {
    if (!MaterialLive(material))
        return nullptr;
    return ModelOf(GrBuildQuad(rect, depth, texVariant), material);
}

// Picks the format from the top byte of the colour. DXT1 is used for alpha 0 and 255 and occupies
// just the first 8 bytes; the rest of the block is then left unwritten. A colour such as
// 0x80FF0000 has alpha 128 and takes DXT5, with the alpha half first and the colour half after it.
// At alpha 0 the colour channels are dropped.
void GrBuildColorBlock(const uint32_t* color, uint32_t* format, uint8_t block[16]) {
    const uint32_t alpha = *color >> 24;
    if (alpha == 0) {
        // Both endpoints 0xFFFF and every index 3: transparent black in three-colour mode.
        *format = GR_FORMAT_DXT1;
        for (unsigned i = 0; i < 8; ++i)
            block[i] = 0xFF;
    } else if (alpha == 255) {
        *format = GR_FORMAT_DXT1;
        ImgDxtEncodeSolidColor(block, *color, true);
    } else {
        *format = GR_FORMAT_DXT5;
        ImgDxtEncodeSolidAlpha(block, alpha);
        ImgDxtEncodeSolidColor(block + 8, *color, false);
    }
}

HGrTexture GrTextureCreateSolidColor(const uint32_t* color) {
    return GrTextureCreateSolidColorEx(color, 0);
}

HGrTexture GrTextureCreateSolidColorEx(const uint32_t* color, uint32_t textureFlags) {
    uint8_t block[16];
    uint32_t format;
    GrBuildColorBlock(color, &format, block);
    // Every level reads the same block; the texture copies it.
    uint8_t* levels[3] = {block, block, block};
    // The level pointers lead to this function's stack, so the ownership flag is stripped even if
    // the caller sets it.
    return GrTextureCreate(levels, format, Coord2u{4, 4}, 3,
                           textureFlags & ~uint32_t(GR_TEXTURE_TRANSFER_OWNERSHIP));
}

HGrTextureCube GrTextureCubeCreateSolidColor(const uint32_t* color, uint32_t textureFlags) {
    uint8_t block[16];
    uint32_t format;
    GrBuildColorBlock(color, &format, block);
    uint8_t* levels[3] = {block, block, block};
    // All six faces share one level array, and through it the single block on the stack; the
    // ownership flag is stripped here for the same reason.
    uint8_t** faces[6] = {levels, levels, levels, levels, levels, levels};
    return GrTextureCubeCreate(faces, format, Coord2u{4, 4}, 3,
                               textureFlags & ~uint32_t(GR_TEXTURE_TRANSFER_OWNERSHIP));
}

HGrMaterial GrMaterialCreateSolidColor(const uint32_t* color) {
    return GrMaterialCreateSolidColorEx(color, 0, 0);
}

HGrMaterial GrMaterialCreateSolidColorEx(const uint32_t* color, uint32_t materialFlags,
                                         uint32_t textureFlags) {
    HGrTexture texture = GrTextureCreateSolidColorEx(color, textureFlags);
    if (!texture)
        return nullptr;
    // Alpha 255 replaces what is there; lower values, 0 included, blend by alpha.
    const uint32_t op = (*color >> 24) == 255 ? GR_TEXOP_LOAD : GR_TEXOP_BLEND_ALPHA;
    const uint32_t texFlags = 0;
    HGrMaterial material =
        GrMaterialCreate(1, &texture, &op, &texFlags, nullptr, nullptr, materialFlags, 0);
    // Closed whether or not the material was created, so a failure leaves no texture handle
    // behind.
    HandleClose(texture);
    return material;
}
