/*
 * Turns the map's visibility and light data into renderer objects and hands the renderer's culled
 * view back to the visibility grid. The debug models are rebuilt only when the display's build
 * number has moved on, and are kept in a drawing stored with the display. Lights are made once per
 * record and kept in a drawing stored with the records. Each drawing owns its handles until its
 * release function closes them.
 */
#include "mapdraw/visdraw.h"

#include "base/rtl/err.h"
#include "base/rtl/handle.h"
#include "base/rtl/log.h"
#include "base/rtl/math.h"
#include "gr/geoset.h"
#include "gr/gridcull.h"
#include "gr/light.h"
#include "gr/material.h"
#include "gr/model.h"
#include "gr/prim.h"
#include "gr/texop.h"
#include "gr/texture.h"
#include "map/map.h"
#include "map/mapdata.h"
#include "map/mapvis.h"
#include "map/mapvisdata.h"

#include <cstring>
#include <vector>

namespace {

// Models are kept and passed as plain integers, with 0 for none; this and the next function
// convert between the two forms.
HANDLE MapVisDrawHandle(uintptr_t h) {
    return reinterpret_cast<HANDLE>(h);
}
uintptr_t MapVisDrawWord(HANDLE h) {
    return reinterpret_cast<uintptr_t>(h);
}

// The image is small and changes every frame it is shown: a new texture and quad each time.
uintptr_t MapVisDrawImage(uintptr_t model, const uint16_t* texels, uint32_t dims) {
    // The old model goes first, even if making the new one then fails, so the caller must replace
    // its stored handle with the result, 0 included.
    if (model)
        HandleClose(MapVisDrawHandle(model));
    uint8_t* level[1] = {reinterpret_cast<uint8_t*>(const_cast<uint16_t*>(texels))};
    HGrTexture texture = GrTextureCreate(level, 5, Coord2u{dims, dims}, 1, 0);
    if (!texture)
        return 0;
    const uint32_t op = GR_TEXOP_LOAD, flags = 0;
    HGrMaterial material = GrMaterialCreate(1, &texture, &op, &flags, nullptr, nullptr, 0, 0);
    // Drops the local handle whether or not the material was made; from here on the code counts on
    // the material to hold the texture.
    HandleClose(texture);
    if (!material)
        return 0;
    // The lower left quarter of the screen.
    HGrModel quad = GrBuildQuadModel(Rect2f{0.0f, 0.5f, 0.5f, 1.0f}, 0.0f, 0, material);
    HandleClose(material);
    return MapVisDrawWord(quad);
}

// Each line becomes a thin upright ribbon of the line's colour.
uintptr_t MapVisDrawLines(uintptr_t model, const MapVisLineVertex* v, uint32_t count) {
    if (model)
        HandleClose(MapVisDrawHandle(model));
    struct Vertex {
        float x, y, z;
        uint32_t color;
        float u, v;
    };
    static_assert(sizeof(Vertex) == 24);
    // Two vertices make a line, so an odd last one is ignored. Each line takes four ribbon
    // vertices and indices are 16-bit: 16383 lines give 65532 vertices, the most whole ribbons
    // that fit. Lines past that are left out.
    const uint32_t lines = count / 2 > 16383 ? 16383 : count / 2;
    if (!lines)
        return 0;
    std::vector<Vertex> vertices;
    std::vector<uint16_t> indices;
    vertices.reserve(size_t(lines) * 4);
    indices.reserve(size_t(lines) * 6);
    for (uint32_t i = 0; i < lines; ++i) {
        const MapVisLineVertex& a = v[2 * i];
        const MapVisLineVertex& b = v[2 * i + 1];
        // Must be read before the four pushes, as it is the index of this ribbon's first corner.
        // The third line has base 8 and gets the triangles 8, 9, 10 and 8, 10, 11.
        const uint16_t base = uint16_t(vertices.size());
        // The corners run a low, b low, b high, a high, which the index pattern below relies on.
        // The ribbon reaches 4 units either side of the line in z, so it is 8 tall.
        vertices.push_back({a.x, a.y, a.z - 4, a.color, 0, 0});
        vertices.push_back({b.x, b.y, b.z - 4, b.color, 0, 0});
        vertices.push_back({b.x, b.y, b.z + 4, b.color, 0, 0});
        vertices.push_back({a.x, a.y, a.z + 4, a.color, 0, 0});
        for (uint16_t k : {0, 1, 2, 0, 2, 3})
            indices.push_back(uint16_t(base + k));
    }
    HGrGeoset geoset = GrGeosetCreate(uint32_t(vertices.size()), 0x109, vertices.data(),
                                      uint32_t(indices.size()), indices.data(), 0);
    const uint32_t white = 0xFFFFFFFF;
    HGrMaterial material = GrMaterialCreateSolidColor(&white);
    // Either object may have failed alone, so whichever exists is closed before giving up.
    if (!geoset || !material) {
        if (geoset)
            HandleClose(geoset);
        if (material)
            HandleClose(material);
        return 0;
    }
    HANDLE g[1] = {geoset};
    HGrModel m = GrModelCreate(1, g, &material, nullptr, nullptr);
    HandleClose(geoset);
    HandleClose(material);
    return MapVisDrawWord(m);
}

void MapVisDrawClose(uintptr_t h) {
    HandleClose(MapVisDrawHandle(h));
}

// The display's models, brought to its last build.
MapVisDebugDrawing* MapVisDrawDebug() {
    // A count of 0 means nothing has been built yet, so no drawing is allocated.
    const uint32_t builds = MapVisDebugBuilds();
    if (!builds)
        return nullptr;
    MapVisDebugDrawing* d = MapVisGetDebugDrawing();
    if (!d) {
        d = new MapVisDebugDrawing;
        MapVisSetDebugDrawing(d);
    }
    // A new drawing starts at build 0 while builds is non-zero here, so its first pass always
    // makes the models.
    if (d->builds != builds) {
        const CArray<MapVisLineVertex>& lines = MapVisDebugLines();
        d->image = MapVisDrawImage(d->image, MapVisDebugTexels(), MAP_VIS_DEBUG_DIMS);
        d->lines = MapVisDrawLines(d->lines, lines.Ptr(), lines.Count());
        // Recorded even if a model came back as 0, so a failed one is not tried again until the
        // next build.
        d->builds = builds;
    }
    return d;
}

// An omni light of the record's colour bytes and intensity, placed and ranged; none when the
// renderer made none.
HGrLight MapLightDrawCreate(const MapLightRecord& r) {
    uint32_t color = 0;
    // Copies three colour bytes only; the fourth keeps the zero set above.
    std::memcpy(&color, r.color, 3);
    HGrLight light = GrLightCreate(GR_LIGHT_OMNI, &color, r.intensity);
    if (!light)
        return nullptr;
    GrLightSetColor(light, &color, r.intensity);
    GrLightSetPosition(light, Coord3f{r.x, r.y, r.z}, false);
    GrLightSetRange(light, r.nearDistance, r.farDistance);
    return light;
}

} // namespace

void MapVisDrawView(const MapData* map, const float eye[3]) {
    MapVisView view;
    GrCullRow rows[MAP_CY];
    view.firstRow = MapVisViewFirstRow(map, eye);
    // The range starts at the same row as view.firstRow, so entry i stands for row firstRow + i in
    // both: with firstRow 5, entry 2 is row 7.
    const GrCullRowRange range{view.firstRow, view.firstRow + int32_t(MAP_CY)};
    GrCullGridLines(Coord2f{MAP_VIS_BLOCK_SIZE, MAP_VIS_BLOCK_SIZE}, range, rows, nullptr);
    for (uint32_t i = 0; i < MAP_CY; ++i)
        view.rows[i] = {rows[i].x0, rows[i].x1};
    MapVisSetView(view);
}

// Whichever of this and MapVisAddDebugLines runs first after a build refreshes both models; the
// other then finds them current. The list receives the drawing's own handle, which the next
// refresh closes.
void MapVisAddDebugImage(CArray<uintptr_t>* models) {
    const MapVisDebugDrawing* d = MapVisDrawDebug();
    if (d && d->image)
        models->Add(d->image);
}

void MapVisAddDebugLines(CArray<uintptr_t>* models) {
    const MapVisDebugDrawing* d = MapVisDrawDebug();
    if (d && d->lines)
        models->Add(d->lines);
}

void MapVisDebugDrawRelease(MapVisDebugDrawing* drawing) {
    if (!drawing)
        return;
    if (drawing->image)
        MapVisDrawClose(drawing->image);
    if (drawing->lines)
        MapVisDrawClose(drawing->lines);
    delete drawing;
}

void MapLightsDraw(MapLight* lights) {
    if (!lights)
        return;
    if (!lights->drawing)
        lights->drawing = new MapLightsDrawing;
    CArray<HGrLight>& made = lights->drawing->lights;
    // The count made so far is also the index of the next record, so with three records and one
    // light this makes lights 1 and 2. A failed light is still added, as null, which keeps the
    // indices matched and lets the loop end. Lights already made are not updated if their records
    // change.
    while (made.Count() < lights->lights.Count())
        made.Add(MapLightDrawCreate(lights->lights[made.Count()]));
}

void MapLightsDrawRelease(MapLightsDrawing* drawing) {
    if (!drawing)
        return;
    // Entries may be null where the renderer made no light, so each is tested before closing.
    for (uint32_t i = 0; i < drawing->lights.Count(); ++i)
        if (drawing->lights[i])
            HandleClose(drawing->lights[i]);
    delete drawing;
}
