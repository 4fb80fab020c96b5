/*
 * Turns map rectangles into renderer models. Vertices come from the gmmapgeom helpers, go into
 * geosets that share one vertex format, and are then joined with materials into a model. Handles
 * created on the way are closed before a builder returns, so the caller ends up owning the
 * returned model or geoset, while materials passed in stay the caller's to close. The ring can
 * also be reshaped later: a fresh geoset is built and swapped into the existing model.
 */
#include "ui/game/map/gmmapmodels.h"

#include "base/rtl/handle.h"
#include "gr/geoset.h"
#include "img/imgfmt.h"
#include "gr/material.h"
#include "gr/model.h"
#include "gr/texture.h"
#include "gr/vertex.h"
#include "gr/xform.h"
#include "ui/game/map/gmmapgeom.h"

#include <vector>

namespace gmmapmodels {

constexpr uint32_t VERTEX_FVF = GR_FVF_POSITION | GR_FVF_TEXCOORD0;
static_assert(VERTEX_FVF == 0x101);
// Triangles 0-1-2 and 2-1-3 share the edge from 1 to 2, so the vertex helpers must put vertices 0
// and 3 at opposite corners.
constexpr uint16_t QUAD_INDICES[6] = {0, 1, 2, 2, 1, 3};

constexpr uint32_t BORDER_TEXTURE_FLAGS = 32;
constexpr uint32_t BORDER_TEXOP = 15;
constexpr uint32_t BORDER_LAYER_WORD = 0x9A;
constexpr uint32_t MATERIAL_FLAGS = 0x3E0;
constexpr uint32_t BORDER_SORT = 15;

// Consumes the geoset, closing it whether or not the model could be made. A create call's result
// can therefore be passed straight in, null included. The material is not closed.
HGrModel SingleModel(HGrGeoset geoset, HGrMaterial material) {
    if (!geoset)
        return nullptr;
    HGrModel model = GrModelCreate(1, &geoset, &material, nullptr, nullptr);
    HandleClose(geoset);
    return model;
}

HGrMaterial BorderMaterial() {
    const Coord2u dims = {GM_MAP_BORDER_TEXELS, GM_MAP_BORDER_TEXELS};
    std::vector<uint8_t> texels(size_t(dims.x) * dims.y);
    // The value depends on the row alone, so the fade runs along v and is constant along u.
    for (uint32_t row = 0; row < dims.y; ++row)
        for (uint32_t col = 0; col < dims.x; ++col)
            texels[size_t(row) * dims.x + col] = GmMapBorderTexel(row);
    uint8_t* levels[1] = {texels.data()};
    HGrTexture texture = GrTextureCreate(levels, GR_FORMAT_L8, dims, 1, BORDER_TEXTURE_FLAGS);
    if (!texture)
        return nullptr;
    HGrMaterial material = GrMaterialCreate(1, &texture, &BORDER_TEXOP, &BORDER_LAYER_WORD, nullptr,
                                            nullptr, MATERIAL_FLAGS, BORDER_SORT);
    HandleClose(texture);
    return material;
}

} // namespace gmmapmodels

HGrModel GmMapBuildQuadModel(const Rect2f& rect, HGrMaterial material, const Coord2f& uvScale) {
    GmMapVertex v[4];
    GmMapQuadVertices(rect, uvScale, v);
    return gmmapmodels::SingleModel(
        GrGeosetCreate(4, gmmapmodels::VERTEX_FVF, v, 6, gmmapmodels::QUAD_INDICES, 0), material);
}

HGrModel GmMapBuildTileGridModel(const Rect2f& rect, Coord2u grid, Coord2u texels, uint32_t inset,
                                 const HGrMaterial* materials) {
    // Multiplied in 64 bits, because 0x10000 x 0x10000 would wrap to 0 in 32 bits.
    const uint64_t count = uint64_t(grid.x) * grid.y;
    if (!materials || !count || count > 0x10000)
        return nullptr;
    std::vector<HGrGeoset> geosets;
    geosets.reserve(size_t(count));
    bool ok = true;
    for (uint32_t r = 0; r < grid.y && ok; ++r) {
        for (uint32_t c = 0; c < grid.x && ok; ++c) {
            GmMapVertex v[4];
            HGrGeoset g = nullptr;
            if (GmMapTileVertices(rect, grid, texels, inset, {c, r}, v))
                g = GrGeosetCreate(4, gmmapmodels::VERTEX_FVF, v, 6, gmmapmodels::QUAD_INDICES, 0);
            // One refused tile ends both loops and gives up the whole model. Skipping it would
            // shift the later geosets against the materials, which are matched by index.
            ok = g != nullptr;
            if (g)
                geosets.push_back(g);
        }
    }
    HGrModel model = nullptr;
    if (ok) {
        model = GrModelCreate(uint32_t(count), geosets.data(), materials, nullptr, nullptr);
    }
    // Runs on success and failure alike, so a grid abandoned halfway releases the tiles already
    // made.
    for (HGrGeoset g : geosets)
        HandleClose(g);
    return model;
}

HGrGeoset GmMapBuildBorderGeoset(const Rect2f& inner, float width, const Rect2f& outer) {
    GmMapVertex v[GM_MAP_BORDER_VERTICES];
    GmMapBorderVertices(inner, width, outer, v);
    return GrGeosetCreate(GM_MAP_BORDER_VERTICES, gmmapmodels::VERTEX_FVF, v, GM_MAP_BORDER_INDICES,
                          g_gmMapBorderIndices, 0);
}

HGrModel GmMapBuildBorderModel(const Rect2f& inner, float width, const Rect2f& outer) {
    HGrMaterial material = gmmapmodels::BorderMaterial();
    if (!material)
        return nullptr;
    HGrModel model =
        gmmapmodels::SingleModel(GmMapBuildBorderGeoset(inner, width, outer), material);
    HandleClose(material);
    if (model) {
        GrTransformIdentity(GR_TRANSFORM_WORLD);
        GrModelSetWorldTransform(model, 0);
    }
    return model;
}

bool GmMapUpdateBorderModel(HGrModel model, const Rect2f& inner, float width, const Rect2f& outer) {
    if (!model)
        return false;
    HGrGeoset geoset = GmMapBuildBorderGeoset(inner, width, outer);
    if (!geoset)
        return false;
    GrModelSetGeoset(model, 0, geoset);
    HandleClose(geoset);
    return true;
}
