/*
 * Lays textured decals over the terrain or over prop surfaces and adds their models to the frame.
 * Most setters record a change and mark the overlay out of date; MapOverlaysCollect later fetches
 * new geometry where needed, animates the layers and appends the models. Renderer access goes
 * through a replaceable service table whose defaults draw nothing. An overlay lives by its handle,
 * while the map's set holds plain pointers to it, so either may go first and each unlinks itself
 * from the other.
 */
#include "mapdraw/mapoverlay.h"

#include "base/rtl/err.h"
#include "base/rtl/log.h"
#include "base/rtl/upcall.h"
#include "map/map.h"
#include "map/mapdata.h"
#include "map/terrain/terrain.h"
#include "mapdraw/terraindraw.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

namespace {

constexpr uint32_t MAP_OVERLAY_KEY = HANDLE_KEY('o', 'v', 'r', 'l');
constexpr double MAP_OVERLAY_TWO_PI = 6.283185307179586;

// SIZED marks a square around the position rather than a given rectangle. OUT_OF_DATE asks the
// next collection for new geometry. DISABLED keeps the overlay and its model but leaves it out of
// the frame.
enum : uint32_t {
    MAP_OVERLAY_SIZED = 0x1,
    MAP_OVERLAY_OUT_OF_DATE = 0x2,
    MAP_OVERLAY_DISABLED = 0x4,
};

// Two flags, so that a missing renderer and missing prop surfaces are reported independently of
// each other.
std::atomic<bool> s_overlayNoGr{false}, s_overlayNoProps{false};

void MapOverlayMissing() {
    if (UpcallFirstMiss(&s_overlayNoGr))
        LogMissingService("Map overlays: no renderer to draw them");
}
uintptr_t MapOverlayNullMaterial(uint32_t, const uintptr_t*, const uint32_t*, const uint32_t*,
                                 const int32_t*) {
    MapOverlayMissing();
    return 0;
}
uintptr_t MapOverlayNullModel(uintptr_t, uintptr_t) {
    MapOverlayMissing();
    return 0;
}
// False means the model did not take the geometry, which sends MapOverlayRebuild on to closing the
// model and making another.
bool MapOverlayNullSetGeoset(uintptr_t, uintptr_t) {
    return false;
}
void MapOverlayNullSetMaterial(uintptr_t, uintptr_t) {}
void MapOverlayNullColor(uintptr_t, uint32_t) {}
void MapOverlayNullWorld(uintptr_t, const float[3][4]) {}
void MapOverlayNullTexture(uintptr_t, uint32_t, const MapOverlayTexture&) {}
uintptr_t MapOverlayNullDuplicate(uintptr_t) {
    MapOverlayMissing();
    return 0;
}
void MapOverlayNullClose(uintptr_t) {}
bool MapOverlayNullProp(const AgentPoint&, float, uintptr_t*, uint32_t*, bool*) {
    if (UpcallFirstMiss(&s_overlayNoProps))
        LogMissingService("Map overlays: no prop surfaces to lay them on");
    return false;
}

constexpr MapOverlayGrServices s_overlayNull = {
    .materialCreate = MapOverlayNullMaterial,
    .modelCreate = MapOverlayNullModel,
    .modelSetGeoset = MapOverlayNullSetGeoset,
    .modelSetMaterial = MapOverlayNullSetMaterial,
    .modelSetColor = MapOverlayNullColor,
    .modelSetWorldTransform = MapOverlayNullWorld,
    .modelSetTextureTransform = MapOverlayNullTexture,
    .duplicate = MapOverlayNullDuplicate,
    .close = MapOverlayNullClose,
    .propGeometry = MapOverlayNullProp,
};
// Initialised at compile time, so the defaults are in place before any run-time initialiser can
// ask for them.
constinit CUpcall<MapOverlayGrServices> s_overlayGr(&s_overlayNull);

const MapOverlayGrServices& MapOverlayGr() {
    return s_overlayGr.Get();
}

struct MapOverlayLayer {
    uintptr_t texture;
    uint32_t flags;
    float params[MAP_OVERLAY_PARAMS];
    // What the model holds in this layer's slot: a steady overlay is not placed again each
    // frame.
    MapOverlayTexture placed;
    // While false, the bytes in placed mean nothing and the next animation step sends the
    // placement whatever it is.
    bool isPlaced;
};
// Six floats and no padding: memcmp would otherwise compare bytes that nobody set.
static_assert(sizeof(MapOverlayTexture) == 6 * sizeof(float), "compared as bytes");

// Starting values for every layer, in the order of the parameter indices. MapOverlaySetParams
// replaces single entries.
constexpr float MAP_OVERLAY_INITIAL[MAP_OVERLAY_PARAMS] = {0.5f, 0.0f, 0.5f,      0.1f,
                                                           0.0f, 2.0f, 0.7853982f};

} // namespace

// One decal: its shape, its place and the renderer handles it owns. The geoset, material, model
// and layer textures are closed by the destructor, and 0 stands for none.
struct MapOverlay : public CRefObject {
    ~MapOverlay() override;

    // Not owned. Null once the map's set has been destroyed, after which the overlay is no longer
    // collected.
    MapOverlaySet* list = nullptr;
    uint32_t color = 0xFFFFFFFF;
    Coord2f direction{0, 1};
    // Starts out of date, so the first collection that shows the overlay builds its model.
    uint32_t flags = MAP_OVERLAY_OUT_OF_DATE;
    uintptr_t geoset = 0, material = 0, model = 0;
    // Handed back to the geometry queries together with geoset; they update both and report
    // through a flag whether the geometry changed.
    uint32_t geosetKey = 0;
    std::vector<MapOverlayLayer> layers;
    AgentPoint position{0, 0, 0, 0};
    float radius = 0;
    Rect2f rect{0, 0, 0, 0};
    Coord2f textureScale{0, 0};
    float inverseScale = 1.0f;
};

namespace {

MapOverlay* MapOverlayGet(HMapOverlay h) {
    MapOverlay* o = HandleGetObjectT<MapOverlay>(h, MAP_OVERLAY_KEY);
    ASSERTMSG(o, "overlay");
    return o;
}

// Each side is made at least 1 long, which keeps the divisions below finite: x from 5 to 5 becomes
// 5 to 6. The radius is half the diagonal, so 30 by 40 gives 25, and the texture scale is then
// 1/30 and -1/40, one texture across the whole rectangle with y reversed.
void MapOverlayMakeRect(MapOverlay* o, Rect2f rect) {
    ASSERTMSG(MathRectIsValid(rect), "MathRectIsValid(rect)");
    rect.x1 = std::max(rect.x1, rect.x0 + 1);
    rect.y1 = std::max(rect.y1, rect.y0 + 1);
    ASSERTMSG(!MathRectIsEmpty(rect), "!MathRectIsEmpty(rect)");
    const float w = rect.x1 - rect.x0, h = rect.y1 - rect.y0;
    o->flags &= ~MAP_OVERLAY_SIZED;
    o->rect = rect;
    o->radius = std::sqrt(w * w + h * h) / 2;
    o->textureScale = {1 / w, -1 / h};
    o->flags |= MAP_OVERLAY_OUT_OF_DATE;
}

// The size is half the square's edge: 50 gives a rectangle from -50 to 50 and a texture scale of
// 0.01, so the texture spans the 100 units once. NaN is tested separately because it is not less
// than 1; both cases become 1.
void MapOverlayMakeSized(MapOverlay* o, float size) {
    size = size < 1 || std::isnan(size) ? 1.0f : size;
    o->flags |= MAP_OVERLAY_SIZED | MAP_OVERLAY_OUT_OF_DATE;
    o->rect = {-size, -size, size, size};
    o->radius = size;
    o->textureScale = {0.5f / size, 0.5f / size};
}

// Textures and stage settings are fixed in the material, so a changed layer needs a new one. A
// model that already exists is not told here; the caller has to pass the material on.
void MapOverlayBuildMaterial(MapOverlay* o) {
    const uint32_t n = uint32_t(o->layers.size());
    std::vector<uintptr_t> textures(n);
    std::vector<uint32_t> stage(n), ops(n);
    std::vector<int32_t> coords(n);
    for (uint32_t i = 0; i < n; ++i) {
        textures[i] = o->layers[i].texture;
        stage[i] = 7 | (o->layers[i].flags & MAP_OVERLAY_STAGE_FLAG);
        ops[i] = o->layers[i].flags & MAP_OVERLAY_SECOND_OP ? 0x99A : 0x980;
        // Layer i reads texture transform i, the same index MapOverlayAnimate uses when it places
        // the layer.
        coords[i] = int32_t(i);
    }
    const uintptr_t material =
        MapOverlayGr().materialCreate(n, textures.data(), stage.data(), ops.data(), coords.data());
    if (o->material)
        MapOverlayGr().close(o->material);
    o->material = material;
}

// Finishes an overlay whose shape is already set. Textures are duplicated, so the caller keeps and
// closes its own handles; a texture of 0 stays an empty layer, and null layerFlags means no flags.
// The layers must be complete before the material is built from them.
HMapOverlay MapOverlayNew(MapOverlaySet* list, uint32_t count, const uintptr_t* textures,
                          const uint32_t* layerFlags, MapOverlay* o) {
    o->list = list;
    o->inverseScale = 1.0f;
    o->color = 0xFFFFFFFF;
    for (uint32_t i = 0; i < count; ++i) {
        MapOverlayLayer layer{textures[i] ? MapOverlayGr().duplicate(textures[i]) : 0,
                              layerFlags ? layerFlags[i] : 0,
                              {},
                              {},
                              false};
        std::copy(MAP_OVERLAY_INITIAL, MAP_OVERLAY_INITIAL + MAP_OVERLAY_PARAMS, layer.params);
        o->layers.push_back(layer);
    }
    MapOverlayBuildMaterial(o);
    list->overlays.push_back(o);
    return HandleCreate(o, "HMapOverlay", MAP_OVERLAY_KEY, nullptr, nullptr);
}

// A new model, or a new material on the model, holds none of the layers' placements.
void MapOverlayForgetPlacements(MapOverlay* o) {
    for (MapOverlayLayer& l : o->layers)
        l.isPlaced = false;
}

void MapOverlayApplyColor(MapOverlay* o) {
    // Without a model the colour waits in the record until MapOverlayRebuild makes one.
    if (o->model)
        MapOverlayGr().modelSetColor(o->model, o->color);
}

// The geometry under the overlay: false when the surface could not be asked, so the overlay
// keeps what it had.
bool MapOverlayQueryGeometry(MapOverlay* o, MapData* map, bool* changed) {
    const AgentPoint& p = o->position;
    // Off plane 0 the surface comes from the props, which are asked by position and radius alone;
    // the rectangle and direction play no part in that geometry.
    if (p.plane != 0)
        return MapOverlayGr().propGeometry(p, o->radius, &o->geoset, &o->geosetKey, changed);
    if (!map || !map->terrain)
        return false;
    if (o->flags & MAP_OVERLAY_SIZED) {
        *changed = TerrainDrawCircleGeometry(map->terrain, {p.x, p.y, o->radius}, &o->geoset,
                                             &o->geosetKey);
        return true;
    }
    // Turns the rectangle's corners around the position. Direction (0, 1) leaves them as they are,
    // while (1, 0) moves local corner (2, 0) to (0, 2). The direction must have unit length, or
    // the quad changes size with it.
    const float dx = o->direction.x, dy = o->direction.y;
    const Rect2f& r = o->rect;
    const Coord2f local[4] = {{r.x0, r.y0}, {r.x0, r.y1}, {r.x1, r.y1}, {r.x1, r.y0}};
    Coord2f quad[4];
    for (int i = 0; i < 4; ++i)
        quad[i] = {p.x + dy * local[i].x - dx * local[i].y,
                   p.y + dx * local[i].x + dy * local[i].y};
    *changed = TerrainDrawQuadGeometry(map->terrain, quad, &o->geoset, &o->geosetKey);
    return true;
}

void MapOverlayRebuild(MapOverlay* o, MapData* map) {
    bool changed = false;
    // A surface that could not be asked and one that has not changed both leave the current model
    // in use.
    if (!MapOverlayQueryGeometry(o, map, &changed) || !changed)
        return;
    // A walking agent's mark gets new triangles most frames: its model takes them and keeps
    // its material, colour, lift and texture placements, rather than being made again.
    if (o->model && o->geoset && MapOverlayGr().modelSetGeoset(o->model, o->geoset))
        return;
    if (o->model)
        MapOverlayGr().close(o->model);
    o->model = 0;
    // No geometry under the overlay: it stays without a model, and the collection passes over it
    // until a later query finds some.
    if (!o->geoset)
        return;
    o->model = MapOverlayGr().modelCreate(o->geoset, o->material);
    MapOverlayForgetPlacements(o);
    if (!o->model)
        return;
    // Half a unit up (z grows downwards), so that the decal does not fight with the surface.
    const float lift[3][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, -0.5f}};
    MapOverlayGr().modelSetWorldTransform(o->model, lift);
    // White at full alpha needs no call on a new model; other colours have to be sent again
    // because the old model took them with it.
    if (o->color != 0xFFFFFFFF)
        MapOverlayApplyColor(o);
}

// Needs a model. Everything is worked out from the absolute time t rather than from the last
// frame, so skipped frames do not make an animation drift.
void MapOverlayAnimate(MapOverlay* o, double t) {
    for (uint32_t i = 0; i < o->layers.size(); ++i) {
        MapOverlayLayer& l = o->layers[i];
        // The colour belongs to the whole model, so with several pulsing layers the last one
        // decides; MapOverlayValidate therefore wants their settings equal. An alpha of 200 at
        // factor 0.75 is sent as 150, and the stored colour stays untouched for the next frame.
        if (l.flags & MAP_OVERLAY_OPACITY_PULSE) {
            const float factor = MapOverlayOpacityFactor(l.params[MAP_OVERLAY_PULSE_DEPTH],
                                                         l.params[MAP_OVERLAY_PULSE_PHASE],
                                                         l.params[MAP_OVERLAY_PULSE_FREQUENCY], t);
            const uint32_t alpha = uint32_t(MathRoundToInt(float(o->color >> 24) * factor));
            MapOverlayGr().modelSetColor(o->model, (o->color & 0xFFFFFF) | std::min(alpha, 255u)
                                                                               << 24);
        }
        Coord2f d = o->direction;
        // Replaces the overlay's own direction for this layer. The rate is in radians per second:
        // at pi/4 a full turn takes 8 seconds, starting from (0, 1).
        if (l.flags & MAP_OVERLAY_SPIN) {
            const double a = t * double(l.params[MAP_OVERLAY_SPIN_RATE]);
            d = {float(std::sin(a)), float(std::cos(a))};
        }
        // These scales turn world units into texture coordinates, so a larger value draws a
        // smaller image.
        float sx = o->inverseScale * o->textureScale.x, sy = o->inverseScale * o->textureScale.y;
        if (l.flags & MAP_OVERLAY_SIZE_PULSE) {
            const float f = MapOverlaySizeFactor(l.params[MAP_OVERLAY_SIZE_DEPTH],
                                                 l.params[MAP_OVERLAY_SIZE_PHASE],
                                                 l.params[MAP_OVERLAY_SIZE_FREQUENCY], t);
            sx *= f;
            sy *= f;
        }
        // A sized overlay's rectangle is symmetric, so its centre is the position itself.
        const Coord2f centre = {o->position.x + (o->rect.x0 + o->rect.x1) / 2,
                                o->position.y + (o->rect.y0 + o->rect.y1) / 2};
        const MapOverlayTexture placement{{sx, sy}, d, centre};
        // Compared bit for bit: a difference such as 0 against -0 costs one extra call and nothing
        // more.
        if (l.isPlaced && !memcmp(&placement, &l.placed, sizeof placement))
            continue;
        MapOverlayGr().modelSetTextureTransform(o->model, i, placement);
        l.placed = placement;
        l.isPlaced = true;
    }
}

// Pulse depths must lie above 0 and at most at 1, and frequencies must not be negative; NaN fails
// these comparisons too. Layers that pulse the opacity must agree in their first three parameters.
void MapOverlayValidate(const MapOverlay* o) {
    const MapOverlayLayer* pulse = nullptr;
    bool valid = true;
    for (const MapOverlayLayer& l : o->layers) {
        const float* p = l.params;
        if (l.flags & MAP_OVERLAY_OPACITY_PULSE) {
            valid = valid && p[MAP_OVERLAY_PULSE_DEPTH] > 0 && p[MAP_OVERLAY_PULSE_DEPTH] <= 1 &&
                    p[MAP_OVERLAY_PULSE_FREQUENCY] >= 0;
            if (pulse)
                valid = valid && std::equal(p, p + 3, pulse->params);
            pulse = &l;
        }
        if (l.flags & MAP_OVERLAY_SIZE_PULSE)
            valid = valid && p[MAP_OVERLAY_SIZE_DEPTH] > 0 && p[MAP_OVERLAY_SIZE_DEPTH] <= 1 &&
                    p[MAP_OVERLAY_SIZE_FREQUENCY] >= 0;
    }
    ASSERTMSG(valid, "validated");
}

} // namespace

MapOverlay::~MapOverlay() {
    if (model)
        MapOverlayGr().close(model);
    if (geoset)
        MapOverlayGr().close(geoset);
    if (material)
        MapOverlayGr().close(material);
    for (const MapOverlayLayer& l : layers)
        if (l.texture)
            MapOverlayGr().close(l.texture);
    // The set may already be gone. Removing the entry keeps the other overlays in order, which is
    // the order their models are added to the frame.
    if (list) {
        auto& v = list->overlays;
        v.erase(std::remove(v.begin(), v.end(), this), v.end());
    }
}

void MapOverlaySetGrServices(const MapOverlayGrServices* services) {
    s_overlayGr.Install(services);
}
const MapOverlayGrServices& MapOverlayDefaults() {
    return s_overlayGr.Null();
}

// Makes the set on first use. It starts with the map's current camera, so the first collection
// does not take the difference from an empty one for a movement.
MapOverlaySet* MapOverlayListOf(MapData* map) {
    if (!map->overlays) {
        MapOverlaySet* list = new MapOverlaySet;
        std::copy(map->lastCamera, map->lastCamera + 9, list->camera);
        map->overlays = list;
    }
    return map->overlays;
}

// Clearing the back-pointers keeps a handle closed later from reaching into the freed vector.
MapOverlaySet::~MapOverlaySet() {
    if (!overlays.empty())
        LogMsg(LOG_ERROR, "Map overlays: %u still open when the map went",
               unsigned(overlays.size()));
    // Their handles stay open with the caller; the overlays only leave the list.
    for (MapOverlay* o : overlays)
        o->list = nullptr;
}

void MapOverlayListDestroy(MapOverlaySet* list) {
    delete list;
}

// Without a set there is nothing to mark, and overlays made afterwards start out of date anyway.
void MapOverlaysSetRebuild(MapData* map) {
    if (map->overlays)
        map->overlays->rebuild = 1;
}

void MapOverlaysCollect(MapOverlaySet* list, MapData* map, float seconds,
                        CArray<uintptr_t>* renderModels) {
    bool moved = false;
    // Any change in the nine camera values makes the overlays shown this frame ask for their
    // geometry again.
    for (int i = 0; i < 9; ++i)
        moved |= list->camera[i] != map->lastCamera[i];
    if (moved) {
        std::copy(map->lastCamera, map->lastCamera + 9, list->camera);
        list->rebuild = 1;
    }
    // The clock is shared by all overlays of the set and returns to zero while there are none.
    list->time += double(seconds);
    if (list->overlays.empty())
        list->time = 0;
    for (MapOverlay* o : list->overlays) {
        // A hidden overlay keeps its OUT_OF_DATE flag, so changes made meanwhile are picked up in
        // the first frame it shows. The test reads the stored alpha, not the pulsed one.
        if ((o->flags & MAP_OVERLAY_DISABLED) || !(o->color >> 24))
            continue;
        if ((o->flags & MAP_OVERLAY_OUT_OF_DATE) || list->rebuild) {
            o->flags &= ~MAP_OVERLAY_OUT_OF_DATE;
            MapOverlayRebuild(o, map);
        }
        if (o->model) {
            MapOverlayAnimate(o, list->time);
            renderModels->Add(o->model);
        }
    }
    // Cleared after the loop, since the overlays in it all read the same flag.
    list->rebuild = 0;
}

HMapOverlay MapOverlayCreateRect(MapData* map, const Rect2f& rect, uint32_t layerCount,
                                 const uintptr_t* textures, const uint32_t* layerFlags) {
    // The new overlay lies at the origin on plane 0 until MapOverlaySetPosition moves it.
    MapOverlay* o = new MapOverlay;
    MapOverlayMakeRect(o, rect);
    return MapOverlayNew(MapOverlayListOf(map), layerCount, textures, layerFlags, o);
}

HMapOverlay MapOverlayCreate(MapData* map, float size, uint32_t layerCount,
                             const uintptr_t* textures, const uint32_t* layerFlags) {
    MapOverlay* o = new MapOverlay;
    MapOverlayMakeSized(o, size);
    return MapOverlayNew(MapOverlayListOf(map), layerCount, textures, layerFlags, o);
}

HMapOverlay MapOverlayCreateRect(const Rect2f& rect, uint32_t layerCount, const uintptr_t* textures,
                                 const uint32_t* layerFlags) {
    // The forms without a map work on the current one, which must exist.
    MapData* map = MapGetCurrent();
    ASSERTMSG(map, "map");
    return MapOverlayCreateRect(map, rect, layerCount, textures, layerFlags);
}

HMapOverlay MapOverlayCreate(float size, uint32_t layerCount, const uintptr_t* textures,
                             const uint32_t* layerFlags) {
    MapData* map = MapGetCurrent();
    ASSERTMSG(map, "map");
    return MapOverlayCreate(map, size, layerCount, textures, layerFlags);
}

void MapOverlaySetPosition(HMapOverlay h, const AgentPoint& point, const Coord2f& direction) {
    MapOverlay* o = MapOverlayGet(h);
    // An exact comparison, so a caller may set the same place every frame without causing a
    // geometry query.
    if (point.x == o->position.x && point.y == o->position.y && point.plane == o->position.plane &&
        direction.x == o->direction.x && direction.y == o->direction.y)
        return;
    o->position = point;
    o->direction = direction;
    o->flags |= MAP_OVERLAY_OUT_OF_DATE;
}

void MapOverlaySetRect(HMapOverlay h, const Rect2f& rect) {
    MapOverlayMakeRect(MapOverlayGet(h), rect);
}

void MapOverlaySetSize(HMapOverlay h, float size) {
    MapOverlayMakeSized(MapOverlayGet(h), size);
}

void MapOverlaySetScale(HMapOverlay h, float scale) {
    ASSERTMSG(scale <= 1.0f, "scale <= 1.0f");
    MapOverlay* o = MapOverlayGet(h);
    // Stored inverted because it multiplies the texture scale: 0.5 becomes 2, which draws the
    // image at half its size inside the same geometry.
    o->inverseScale = 1 / scale;
    o->flags |= MAP_OVERLAY_OUT_OF_DATE;
}

void MapOverlaySetColor(HMapOverlay h, uint32_t color) {
    MapOverlay* o = MapOverlayGet(h);
    if (o->color == color)
        return;
    o->color = color;
    // Goes straight to the model; the geometry does not depend on the colour, so the overlay is
    // not marked out of date.
    MapOverlayApplyColor(o);
}

void MapOverlaySetAlpha(HMapOverlay h, uint8_t alpha) {
    MapOverlay* o = MapOverlayGet(h);
    // Replaces the top byte alone: alpha 0x80 on 0xFFAABBCC gives 0x80AABBCC.
    MapOverlaySetColor(h, (o->color & 0xFFFFFF) | uint32_t(alpha) << 24);
}

void MapOverlaySetParams(HMapOverlay h, uint32_t count, const MapOverlayParam* params) {
    MapOverlay* o = MapOverlayGet(h);
    for (uint32_t i = 0; i < count; ++i) {
        const MapOverlayParam* ptr = &params[i];
        ASSERTMSG(ptr->layerIndex < o->layers.size(), "ptr->layerIndex < m_layerArray.Count()");
        ASSERTMSG(ptr->param < MAP_OVERLAY_PARAMS, "ptr->param < MAP_OVERLAY_PARAMS");
        o->layers[ptr->layerIndex].params[ptr->param] = ptr->value;
    }
    // Checked after the whole batch, so layers that must agree can be changed together in one
    // call.
    MapOverlayValidate(o);
}

void MapOverlaySetLayer(HMapOverlay h, uint32_t layerIndex, uintptr_t texture) {
    MapOverlay* o = MapOverlayGet(h);
    ASSERTMSG(layerIndex < o->layers.size(), "layerIndex < m_layerArray.Count()");
    // Duplicated before the old texture is closed, so passing the texture the layer already holds
    // works.
    const uintptr_t copy = texture ? MapOverlayGr().duplicate(texture) : 0;
    if (o->layers[layerIndex].texture)
        MapOverlayGr().close(o->layers[layerIndex].texture);
    o->layers[layerIndex].texture = copy;
    MapOverlayBuildMaterial(o);
    // The live model gets the new material at once. Its placements are forgotten below, and the
    // next animation step sends them again.
    if (o->model)
        MapOverlayGr().modelSetMaterial(o->model, o->material);
    MapOverlayForgetPlacements(o);
    o->flags |= MAP_OVERLAY_OUT_OF_DATE;
}

// Returns a duplicate that the caller has to close, or 0 for a layer without a texture.
uintptr_t MapOverlayGetLayer(HMapOverlay h, uint32_t layerIndex) {
    MapOverlay* o = MapOverlayGet(h);
    ASSERTMSG(layerIndex < o->layers.size(), "layerIndex < m_layerArray.Count()");
    const uintptr_t t = o->layers[layerIndex].texture;
    return t ? MapOverlayGr().duplicate(t) : 0;
}

void MapOverlayDisable(HMapOverlay h) {
    MapOverlayGet(h)->flags |= MAP_OVERLAY_DISABLED;
}

void MapOverlayEnable(HMapOverlay h) {
    MapOverlayGet(h)->flags &= ~MAP_OVERLAY_DISABLED;
}

// A snapshot of the record. The model and material handles in it are not duplicated and still
// belong to the overlay, so the caller must not close them.
MapOverlayState MapOverlayGetState(HMapOverlay h) {
    const MapOverlay* o = MapOverlayGet(h);
    return {o->color,        o->flags,        o->radius, o->rect,
            o->textureScale, o->inverseScale, o->model,  o->material};
}

// Swings between 1 and 1 - depth. The phase is added to the time, so it counts in seconds, not
// radians. Depth 0.5, frequency 1 and phase 0 give 0.75 at time 0 and 0.5 at time 0.25.
float MapOverlayOpacityFactor(float depth, float phase, float frequency, double time) {
    const double s = std::sin(MAP_OVERLAY_TWO_PI * double(frequency) * (time + double(phase)));
    return float(1.0 - (s + 1.0) * double(depth) / 2.0);
}

// The reciprocal of the opacity curve, because it multiplies a texture scale and the drawn size is
// its inverse. Depth 0.5 at the top of the wave gives 2 / (2 - 1) = 2, an image of half size; at
// the bottom the factor is 1.
float MapOverlaySizeFactor(float depth, float phase, float frequency, double time) {
    const double s = std::sin(MAP_OVERLAY_TWO_PI * double(frequency) * (time + double(phase)));
    return float(2.0 / (2.0 - (s + 1.0) * double(depth)));
}
