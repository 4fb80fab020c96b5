/*
 * Collects the current map's drawable models into lists and binds them to their views, mirrors the
 * scene for the water's reflection, and makes stills and a path tile debug texture. Renderer calls
 * go through one installed record whose default draws nothing. The passes share the map record:
 * MapRenderUpdate comes first, because the passes read the camera from lastCamera, then
 * MapPrepareReflection, then MapRender. MapRender leaves the rendering to its caller, while the
 * reflection and the still render their own lists. Those two borrow renderModels, which has to be
 * empty when they start and is empty again when they end.
 */
#include "mapdraw/maprender.h"

#include "base/rtl/err.h"
#include "base/rtl/log.h"
#include "base/rtl/upcall.h"
#include "map/environment/env.h"
#include "map/map.h"
#include "map/mapparams.h"
#include "map/mapquery.h"
#include "map/mapvis.h"
#include "map/occluders/occluders.h"
#include "map/props/props.h"
#include "map/shore/shore.h"
#include "map/terrain/terrain.h"
#include "map/water/water.h"
#include "map/zones/zones.h"
#include "mapdraw/cubemapdraw.h"
#include "mapdraw/envlightdraw.h"
#include "mapdraw/envoutdraw.h"
#include "mapdraw/fireworksdraw.h"
#include "mapdraw/mapoverlay.h"
#include "mapdraw/propsdraw.h"
#include "mapdraw/shoredraw.h"
#include "mapdraw/skydraw.h"
#include "mapdraw/terraindraw.h"
#include "mapdraw/visdraw.h"
#include "mapdraw/waterdraw.h"
#include "model/mdlmtls.h"
#include "model/mdlplace.h"
#include "model/postproc/postproc.h"
#include "mapdraw/zonesdraw.h"

#include <atomic>
#include <vector>

namespace {

// ---- The renderer's null ----

std::atomic<bool> s_mapNoGrLogged;

// The one flag is shared by the null calls that should have drawn, made or shown something, so
// together they log a single line. The view, occluder and binding calls stay silent.
void MapGrNullWarn() {
    if (UpcallFirstMiss(&s_mapNoGrLogged))
        LogMissingService("Map: no renderer installed (nothing drawn)");
}
void MapGrNullVoid() {}
void MapGrNullLookAt(const Coord3f&, const Coord3f&, const Coord3f&) {}
// Both outputs are filled because MapRenderModelView passes its uninitialised locals straight on
// to ModelViewSet. The direction is a unit vector, not zero.
void MapGrNullRay(Coord3f* origin, Coord3f* direction) {
    *origin = Coord3f{0, 0, 0};
    *direction = Coord3f{0, 0, 1};
}
void MapGrNullCorners(uint32_t, const Coord3f*) {}
void MapGrNullModels(uint32_t, const uintptr_t*) {}
void MapGrNullTarget(uintptr_t) {}
void MapGrNullClear(uint32_t, uint32_t) {}
void MapGrNullRender(uint32_t, const uintptr_t*) {
    MapGrNullWarn();
}
// The 0 means that no texture was made; MapCreatePathTileTexture takes it as failure and leaves
// the display off.
uintptr_t MapGrNullTexture(uint32_t, uint32_t, const uint16_t*) {
    MapGrNullWarn();
    return 0;
}
uintptr_t MapGrNullDebugModel(uint32_t, const Coord3f*, uint32_t, const uint16_t*, uint32_t) {
    MapGrNullWarn();
    return 0;
}

void MapGrNullPresent() {
    MapGrNullWarn();
}

// Each member has a function, so callers go through the record without testing for null. A member
// added to MapGrProcs needs an entry here too.
constexpr MapGrProcs MAP_NULL_GR = {
    .viewPush = MapGrNullVoid,
    .viewPop = MapGrNullVoid,
    .viewLookAt = MapGrNullLookAt,
    .screenCentreRay = MapGrNullRay,
    .setOccluders = MapGrNullCorners,
    .bindView = MapGrNullModels,
    .setActiveLightZone = MapGrNullModels,
    .setRenderTarget = MapGrNullTarget,
    .clear = MapGrNullClear,
    .renderModels = MapGrNullRender,
    .flush = MapGrNullVoid,
    .textureCreate565 = MapGrNullTexture,
    .debugModelCreate = MapGrNullDebugModel,
    .close = MapGrNullTarget,
    .present = MapGrNullPresent,
};
// Constant initialisation makes the null record usable before any dynamic initialiser runs.
constinit CUpcall<MapGrProcs> s_mapFrontGr(&MAP_NULL_GR);

// Callers fetch the record afresh at each use instead of keeping a reference, so a newly installed
// record takes effect with the next call.
const MapGrProcs& MapRenderGr() {
    return s_mapFrontGr.Get();
}

// For entry points that cannot work without a map. MapRenderPresent asks MapGetCurrent itself, as
// it may present with no map.
MapData* MapRenderRequire() {
    MapData* map = MapGetCurrent();
    ASSERTMSG(map, "map");
    return map;
}

// lastCamera holds nine floats: the eye at 0 to 2, the target at 3 to 5 and the up vector at 6 to
// 8. MapRenderSnapshot relies on the same layout when it passes saved, saved + 3 and saved + 6.
Coord3f MapRenderEye(const MapData* map) {
    return Coord3f{map->lastCamera[0], map->lastCamera[1], map->lastCamera[2]};
}
Coord3f MapRenderTarget(const MapData* map) {
    return Coord3f{map->lastCamera[3], map->lastCamera[4], map->lastCamera[5]};
}
Coord3f MapRenderUp(const MapData* map) {
    return Coord3f{map->lastCamera[6], map->lastCamera[7], map->lastCamera[8]};
}

// Binds the tail of a list from index `first`, so that models added after a change of view get the
// new view and earlier ones keep theirs. With 7 models and first 5, the last two are bound. The
// comparison also keeps the unsigned subtraction from wrapping and skips an empty call.
void MapRenderBind(const CArray<uintptr_t>& models, uint32_t first) {
    if (models.Count() > first)
        MapRenderGr().bindView(models.Count() - first, models.Ptr() + first);
}

void MapRenderAppend(const std::vector<uintptr_t>& from, CArray<uintptr_t>* to) {
    if (!from.empty())
        to->AddArray(from.data(), uint32_t(from.size()));
}

// The models' level-of-detail camera follows the view through the screen centre.
void MapRenderModelView() {
    Coord3f origin, direction;
    MapRenderGr().screenCentreRay(&origin, &direction);
    ModelViewSet(origin.x, origin.y, origin.z, direction.x, direction.y, direction.z);
}

// Has to run before the pass's bindings, which are culled with these corners. A count of 0 is sent
// as well, so that the occluders of an earlier pass do not stay in force.
void MapRenderOccluders(MapData* map) {
    std::vector<Coord3f> corners;
    uint32_t count = 0;
    if (map->occluders)
        OccludersCollect(map->occluders, MapRenderEye(map), &corners, &count);
    MapRenderGr().setOccluders(count, corners.data());
}

// The zones' props are listed by the update; a render before the first update, or after a
// detail change that dropped them, draws no zone props that frame.
bool MapRenderZonesReady(const MapData* map) {
    return map->zones && !map->zones->map.propsInvalid;
}

float MapRenderWind(const MapData* map) {
    return map->environment ? EnvGetWindStrength(map->environment) : 0.0f;
}

// ---- Collections that other parts of the map front fill in ----

// The visibility grid's rows of visible chunks for a view (0 main, 1 the water reflection);
// null counts every chunk of the terrain window as visible. What the water reflects need not
// be seen directly, so the reflection takes every chunk.
const uint32_t* MapRenderTerrainVisRows(MapData*, uint32_t view) {
    return view == 0 ? MapVisGetLevel(MAP_VIS_BLOCK, MAP_VIS_LEVELS - 1, nullptr) : nullptr;
}
// The map overlays' models (ground decals), collected while render flag 0 is set.
void MapRenderCollectOverlays(MapData* map, float seconds, CArray<uintptr_t>* models) {
    MapOverlaysCollect(MapOverlayListOf(map), map, seconds, models);
}
// The shore's wave strips, collected while water is visible, in the chunks the grid sees.
void MapRenderCollectShore(MapData* map, CArray<uintptr_t>* models) {
    if (map->shore)
        ShoreDraw(map->shore, MapRenderTerrainVisRows(map, 0), models);
}
// The visibility grid's debug line model, with the visibility debug preference at 1.
void MapRenderCollectVisDebugLines(MapData*, CArray<uintptr_t>* models) {
    MapVisAddDebugLines(models);
}
// The visibility grid's debug image model, with the visibility debug preference at 1.
void MapRenderCollectVisDebugImage(MapData*, CArray<uintptr_t>* models) {
    MapVisAddDebugImage(models);
}
// The occluders' own debug models exist only in development builds: nothing is collected.
void MapRenderCollectOccluderDebug(MapData*, CArray<uintptr_t>*) {}
// The environment's sky, cloud layer and fireworks models for a camera position.
void MapRenderCollectSky(MapData* map, const Coord3f& eye, CArray<uintptr_t>* models) {
    if (map->environment) {
        SkyDrawCollect(map->environment, eye, models);
        FireworksDrawCollect(map->environment->fireworks, models);
    }
}
// The water surface's model, while water is visible.
void MapRenderCollectWater(MapData* map, CArray<uintptr_t>* models) {
    if (map->water)
        WaterDrawCollect(map->water, models);
}
// Renders the reflected models into the water's reflection texture.
void MapRenderWaterReflection(MapData* map, uint32_t count, const uintptr_t* models) {
    if (map->water)
        WaterDrawRenderReflection(map->water, count, models);
}
// Selects one of the environment's light zones (0 default, 2 the sky's).
void MapRenderSelectLightZone(MapData* map, uint32_t zone) {
    if (map->environment)
        EnvSetLightZone(map->environment, zone);
}

// The environment asks for it and the water's technique has a reflection to render into.
bool MapRenderWantsReflection(const MapData* map) {
    return map->environment && map->environment->reflectionWanted && map->water &&
           WaterDrawReflects(map->water);
}

// The map's first present comes inside its update: the environment's results of that update
// reach the renderer before the frame is shown.
void MapRenderPresent() {
    if (MapData* map = MapGetCurrent())
        EnvOutputDraw(map->environment);
    MapRenderGr().present();
}
uintptr_t MapRenderDebugModel(uint32_t vertexCount, const Coord3f* positions, uint32_t indexCount,
                              const uint16_t* indices, uint32_t colour) {
    return MapRenderGr().debugModelCreate(vertexCount, positions, indexCount, indices, colour);
}
void MapRenderClose(uintptr_t handle) {
    MapRenderGr().close(handle);
}

// What the map calls back for: the present, debug models, and the release of the drawings that the
// drawing modules attach to its parts.
constexpr MapDrawProcs MAP_RENDER_DRAWING = {
    .present = MapRenderPresent,
    .debugModelCreate = MapRenderDebugModel,
    .close = MapRenderClose,
    .releaseFireworks = FireworksDrawRelease,
    .releaseLights = MapLightsDrawRelease,
    .releaseShore = ShoreDrawRelease,
    .releaseSky = SkyDrawRelease,
    .releaseEnvLights = EnvLightsDrawRelease,
    .releaseVisDebug = MapVisDebugDrawRelease,
    .releaseOverlays = MapOverlayListDestroy,
    .releaseWater = WaterDrawRelease,
    .releaseZones = ZonesDrawRelease,
    .releaseProps = PropsDrawRelease,
    .releaseTerrain = TerrainDrawRelease,
    .releaseCubeMaps = CubeMapDrawRelease,
    .releaseEnvOutput = EnvOutputDrawRelease,
};

} // namespace

const MapDrawProcs& MapRenderDrawing() {
    return MAP_RENDER_DRAWING;
}

void MapGrInstall(const MapGrProcs* procs) {
    s_mapFrontGr.Install(procs);
}

void MapRenderUpdate(float seconds, const float eye[3], const float target[3], const float up[3],
                     float viewDir[3]) {
    MapData* map = MapRenderRequire();
    // The visibility grid takes the renderer's view before MapUpdate, so that this update culls
    // with it.
    MapVisDrawView(map, eye);
    MapUpdate(seconds, eye, target, up, viewDir);
    EnvOutputDraw(map->environment);
}

// Mirrors the camera in the water's surface, collects what may be reflected into renderModels,
// binds it in two groups (the scene, then the sky) and renders both into the water's texture. The
// lights, terrain constants and water are brought up to date even when no reflection follows.
void MapPrepareReflection(float seconds, uint32_t extraCount, const uintptr_t* extra) {
    MapData* map = MapRenderRequire();
    // The map's lights shine from the first frame on, reflected or not.
    MapLightsDraw(map->light);
    EnvLightsDraw(map->environment);
    TerrainDrawConstants(map->terrain);
    // The water's last update is played before the pass asks whether it reflects.
    if (map->water)
        WaterDrawPrepare(map->water);
    // Leaves before the viewPush below, so push and pop stay paired.
    if (!(map->renderFlags & MAP_RENDER_WATER) || !MapRenderWantsReflection(map))
        return;
    const uint32_t flags = map->environment->current.waterFlags;
    // At 0 only the sky is reflected. At 1 the terrain joins if its water flag is set. At 2 the
    // extra models, the props with the zones, and the terrain each follow their own flag. At 3
    // they are taken whatever the flags say.
    const uint32_t pref = MapGetPref(MAP_PREF_REFLECTIONS);
    MapRenderGr().viewPush();
    const float h = map->water ? WaterGetAltitude(map->water) : 0.0f;
    const Coord3f eye = MapRenderEye(map), target = MapRenderTarget(map);
    // A fixed unit vector, used for both mirrored views in place of the camera's own up vector.
    const Coord3f down{0, 0, -1};
    // A height z mirrored in the surface at h becomes 2h - z. With the water at -100, an eye at
    // -500 goes to 300 and a target at 0 goes to -200; x and y stay.
    MapRenderGr().viewLookAt(Coord3f{eye.x, eye.y, 2 * h - eye.z},
                             Coord3f{target.x, target.y, 2 * h - target.z}, down);
    // Follows the look-at, because the centre ray is asked for under the current view.
    MapRenderModelView();

    CArray<uintptr_t>& models = map->renderModels;
    // The list is shared with MapRenderSnapshot; leftovers would be bound and rendered as part of
    // the reflection.
    ASSERTMSG(!models.Count(), "!map->renderModels.Count()");
    if (pref > 1) {
        if (extraCount && extra && ((flags & ENV_WATER_REFLECT_EXTRA) || pref == 3))
            models.AddArray(extra, extraCount);
        if ((flags & ENV_WATER_REFLECT_PROPS) || pref == 3) {
            if (map->props) {
                std::vector<uintptr_t> props;
                // Waiting changes to the props are applied before PropsDrawPrepareRender collects
                // their models, so this pass already shows them. Pass 1 is the reflection and 0
                // the main view; no second list is asked for here.
                PropsDrawShowVisMode(map->props);
                PropsDrawShowLooks(map->props);
                PropsDrawShowRenderTarget(map->props,
                                          reinterpret_cast<uintptr_t>(PostProcGetRenderTarget(3)));
                PropsDrawPrepareRender(map->props, 1, seconds, map->frameCounter, &props, nullptr);
                MapRenderAppend(props, &models);
            }
            if (MapRenderZonesReady(map))
                ZonesDrawCollect(map->zones, 1, seconds, MapRenderWind(map), map->frameCounter,
                                 &models);
        }
    }
    if (((pref > 0 && (flags & ENV_WATER_REFLECT_TERRAIN)) || pref == 3) && map->terrain)
        TerrainDrawCollect(map->terrain, MapRenderTerrainVisRows(map, 1), &models);
    MapRenderOccluders(map);
    MapRenderBind(models, 0);

    // Marks where the sky starts, so that the second bind leaves the scene's models with the
    // mirrored view they already have.
    const uint32_t skyFirst = models.Count();
    // The sky's view drops the eye's x and y but keeps its height and direction, so the sky does
    // not shift as the camera travels. An eye at (1000, 1000) looking at (1500, 1000) becomes (0,
    // 0) looking at (500, 0).
    MapRenderGr().viewLookAt(Coord3f{0, 0, 2 * h - eye.z},
                             Coord3f{target.x - eye.x, target.y - eye.y, 2 * h - target.z}, down);
    MapRenderCollectSky(map, eye, &models);
    MapRenderBind(models, skyFirst);

    // One call can render both groups, since each model carries the view it was bound with.
    MapRenderWaterReflection(map, models.Count(), models.Ptr());
    models.Clear();
    MapRenderGr().viewPop();
}

// Appends the frame's models in a fixed order and binds them, but renders nothing. The sky and the
// water come after the rest because they need a view and a light zone of their own. When `clear`
// comes back 0, `clearColor` is left unwritten.
void MapRender(float seconds, CArray<uintptr_t>* models, CArray<uintptr_t>* extra, uint32_t* clear,
               uint32_t* clearColor) {
    ASSERTMSG(models, "models");
    ASSERTMSG(!clear || clearColor, "!clear || clearColor");
    MapData* map = MapRenderRequire();
    const uint32_t visDebug = MapGetPref(MAP_PREF_VIS_DEBUG);
    MapLightsDraw(map->light);
    EnvLightsDraw(map->environment);
    TerrainDrawConstants(map->terrain);
    // A frame drawn without the reflection pass still plays the water's update under the
    // frame's view, not under the sky's pushed below (the highlight projects the sun with it).
    if (map->water)
        WaterDrawPrepare(map->water);

    if (map->props) {
        std::vector<uintptr_t> main, second;
        PropsDrawShowVisMode(map->props);
        PropsDrawShowLooks(map->props);
        PropsDrawShowRenderTarget(map->props,
                                  reinterpret_cast<uintptr_t>(PostProcGetRenderTarget(3)));
        PropsDrawPrepareRender(map->props, 0, seconds, map->frameCounter, &main,
                               extra ? &second : nullptr);
        // The fade steps here and not in the reflection pass, so it advances once a frame even
        // when both passes draw the props. A still passes 0 seconds and leaves it where it was.
        PropsDrawFade(map->props, seconds);
        MapRenderAppend(main, models);
        if (extra)
            MapRenderAppend(second, extra);
    }
    if (MapRenderZonesReady(map))
        ZonesDrawCollect(map->zones, 0, seconds, MapRenderWind(map), map->frameCounter, models);
    if (map->renderFlags & MAP_RENDER_OVERLAYS)
        MapRenderCollectOverlays(map, seconds, models);
    if (map->terrain)
        TerrainDrawCollect(map->terrain, MapRenderTerrainVisRows(map, 0), models);
    if (map->renderFlags & MAP_RENDER_WATER)
        MapRenderCollectShore(map, models);
    if (visDebug == 1)
        MapRenderCollectVisDebugLines(map, models);
    MapCollectPathDisplay(map, models);
    MapRenderCollectOccluderDebug(map, models);

    MapRenderOccluders(map);
    // Binding starts at index 0, so models the caller had already put in either list are bound
    // too.
    MapRenderBind(*models, 0);
    if (extra)
        MapRenderBind(*extra, 0);

    const Coord3f eye = MapRenderEye(map), target = MapRenderTarget(map);
    MapRenderGr().viewPush();
    // Like the reflection's sky view, but not mirrored and with the camera's own up vector: an eye
    // at (1000, 1000, -500) looking at (1500, 1000, 0) gives (0, 0, -500) looking at (500, 0, 0).
    MapRenderGr().viewLookAt(Coord3f{0, 0, eye.z},
                             Coord3f{target.x - eye.x, target.y - eye.y, target.z},
                             MapRenderUp(map));
    const uint32_t skyFirst = models->Count();
    MapRenderCollectSky(map, eye, models);
    // The water goes in behind the sky and before the bind, so it shares the sky's view and light
    // zone.
    if (map->renderFlags & MAP_RENDER_WATER)
        MapRenderCollectWater(map, models);
    MapRenderBind(*models, skyFirst);
    // setActiveLightZone hands the models whichever zone is active at the call, so zone 2 has to
    // be selected first. Zone 0 comes back right after, or later drawing would be lit as the sky
    // is.
    MapRenderSelectLightZone(map, 2);
    if (models->Count() > skyFirst)
        MapRenderGr().setActiveLightZone(models->Count() - skyFirst, models->Ptr() + skyFirst);
    MapRenderSelectLightZone(map, 0);
    MapRenderGr().viewPop();

    // Added after the bindings, so this model gets no view from this function.
    if (visDebug == 1)
        MapRenderCollectVisDebugImage(map, models);

    if (clear) {
        if ((map->renderFlags & MAP_RENDER_WATER) && map->environment) {
            // Packs the fog colour as opaque ARGB: red 0x10, green 0x20 and blue 0x30 give
            // 0xFF102030.
            const EnvColor& c = map->environment->current.fogColor;
            *clearColor = 0xFF000000u | uint32_t(c.r) << 16 | uint32_t(c.g) << 8 | c.b;
            *clear = 1;
        } else {
            *clear = 0;
        }
    }
}

// Moves the map to the still's camera with an update of 0 seconds, runs the reflection and main
// passes, renders the result, then puts the camera back with a second update. The model switches
// and the overlay flag changed on the way are restored before rendering.
void MapRenderSnapshot(const float eye[3], const float target[3], const float up[3],
                       uintptr_t texture) {
    MapData* map = MapRenderRequire();
    float saved[9];
    for (int i = 0; i < 9; ++i)
        saved[i] = map->lastCamera[i];
    // Bit 0 is dropped before both updates of this function, since each jumps to a camera
    // unrelated to the one before.
    map->updateFlags &= ~1u;
    ASSERTMSG(!map->renderModels.Count(), "!map->renderModels.Count()");
    float dir[3];
    MapRenderUpdate(0, eye, target, up, dir);
    // These two switches cover the collecting, so the still shows full models and does not wait
    // for textures. Both are global and have to be released below, or later frames would keep
    // them.
    ModelDisableImpostors(1);
    ModelForceTexturesReady(true);
    MapPrepareReflection(0, 0, nullptr);
    // The reflection pass may have left the models' view at the mirrored camera, so it is set
    // again for the main pass.
    ModelViewSet(eye[0], eye[1], eye[2], dir[0], dir[1], dir[2]);

    // Remembers just this bit, so that the OR below restores overlays that were on and leaves them
    // off if they were off.
    const uint32_t overlays = map->renderFlags & MAP_RENDER_OVERLAYS;
    map->renderFlags &= ~MAP_RENDER_OVERLAYS;
    uint32_t clear = 0, colour = 0;
    MapRender(0, &map->renderModels, nullptr, &clear, &colour);
    map->renderFlags |= overlays;
    ModelDisableImpostors(0);
    ModelForceTexturesReady(false);

    CArray<uintptr_t>& models = map->renderModels;
    if (!texture) {
        // Copies the handles into the type PostProcApply takes, with room for at least one even
        // when nothing was collected.
        CArray<HGrModel> scene(models.Count() ? models.Count() : 1);
        for (uintptr_t m : models)
            scene.Add(reinterpret_cast<HGrModel>(m));
        PostProcApply(scene, nullptr, clear != 0, colour);
    } else {
        MapRenderGr().setRenderTarget(texture);
        // The texture is cleared whether or not MapRender asked for it; without a fog colour,
        // `colour` is still 0.
        MapRenderGr().clear(3, colour);
        MapRenderGr().renderModels(models.Count(), models.Ptr());
        MapRenderGr().flush();
        MapRenderGr().setRenderTarget(0);
    }

    // The overlays follow the drawn surface, which the still's camera may have changed.
    bool moved = false;
    // Compared before the loop below writes the saved camera back, after which no difference would
    // show.
    for (int i = 0; i < 9; ++i)
        moved |= map->lastCamera[i] != saved[i];
    if (moved)
        MapOverlaysSetRebuild(map);
    for (int i = 0; i < 9; ++i)
        map->lastCamera[i] = saved[i];
    map->updateFlags &= ~1u;
    // Emptied before returning, because the next reflection or still asserts an empty list.
    models.Clear();
    MapRenderUpdate(0, saved, saved + 3, saved + 6, dir);
}

namespace {

// Bounds the tile map's sides, which also keeps their product within 32 bits: 4096 x 4096 is 2^24.
constexpr uint32_t MAP_TILE_TEXTURE_MAX = 4096;

// The smallest power of two not below n: 5 gives 8, and 0 or 1 gives 1. n must not exceed 2^31, or
// the shift reaches 0 and the loop does not end; the caller's limit is far below that.
uint32_t MapRenderPow2(uint32_t n) {
    uint32_t p = 1;
    while (p < n)
        p <<= 1;
    return p;
}

// Zero is ruled out separately, as it would pass the bit test.
bool MapRenderIsPow2(uint32_t n) {
    return n && !(n & (n - 1));
}

// The overlap of [a0, a1) and [b0, b1).
uint64_t MapRenderOverlap(uint64_t a0, uint64_t a1, uint64_t b0, uint64_t b1) {
    // Compared before subtracting, because the unsigned difference of disjoint ranges would wrap.
    // Ranges that merely touch give 0.
    const uint64_t lo = a0 > b0 ? a0 : b0, hi = a1 < b1 ? a1 : b1;
    return hi > lo ? hi - lo : 0;
}

} // namespace

// Scales by area: a texel's red is the blocked share of the ground it covers, on a scale of 0 to
// 15, so a thin blocked strip fades instead of vanishing between texels.
void MapPathTileImage(const uint8_t* tiles, uint32_t tilesX, uint32_t tilesY, uint32_t width,
                      uint32_t height, uint16_t* texels) {
    ASSERTMSG(width >= tilesX && height >= tilesY,
              "dstDims.x >= srcDims.x && dstDims.y >= srcDims.y");
    ASSERTMSG(MapRenderIsPow2(width) && MapRenderIsPow2(height),
              "MathIsPow2(dstDims.x) && MathIsPow2(dstDims.y)");
    // One tile per texel needs no weighing. 0x7800 is 15 << 11, the same red that a texel wholly
    // over tiles of value 1 gets below.
    if (width == tilesX && height == tilesY) {
        for (uint32_t i = 0; i < width * height; ++i)
            texels[i] = tiles[i] ? 0x7800 : 0;
        return;
    }
    // Coordinates scaled by the target's size along each axis, so that every texel and tile
    // edge is a whole number: a texel spans tilesX units across, a tile `width` units.
    const uint64_t area = uint64_t(tilesX) * tilesY;
    for (uint32_t ty = 0; ty < height; ++ty) {
        const uint64_t y0 = uint64_t(ty) * tilesY, y1 = y0 + tilesY;
        for (uint32_t tx = 0; tx < width; ++tx) {
            const uint64_t x0 = uint64_t(tx) * tilesX, x1 = x0 + tilesX;
            uint64_t sum = 0;
            // Starts at the first tile the texel touches and stops at the first one beginning at
            // or past its far edge, so only overlapping tiles are visited.
            for (uint64_t sy = y0 / height; sy < tilesY && sy * height < y1; ++sy) {
                const uint64_t oy = MapRenderOverlap(y0, y1, sy * height, (sy + 1) * height);
                for (uint64_t sx = x0 / width; sx < tilesX && sx * width < x1; ++sx) {
                    const uint64_t ox = MapRenderOverlap(x0, x1, sx * width, (sx + 1) * width);
                    sum += 256 * uint64_t(tiles[sy * tilesX + sx]) * ox * oy;
                }
            }
            // Averages to 256ths of full cover, rounding, then scales to 15, rounding again. With
            // 3 x 1 tiles {1, 0, 1} over 4 x 1 texels, texel 1 spans 3 to 6 and tile 0 spans 0 to
            // 4: the overlap is 1, sum 256, area 3, average 85, and (85 * 15 + 128) / 256 = 5,
            // stored as 0x2800.
            const uint64_t red = ((sum + area / 2) / area * 15 + 128) / 256;
            texels[ty * width + tx] = uint16_t(red << 11);
        }
    }
}

// Works as a toggle: a call while the tiles are shown hides them and returns true. pathTileTexture
// is a shown flag, not a handle, and is set last, so a failure on the way leaves the display off.
bool MapCreatePathTileTexture() {
    MapData* map = MapRenderRequire();
    if (map->pathTileTexture) {
        if (map->terrain) {
            TerrainSetDisplayMode(map->terrain, 0);
            TerrainSetOverlayTexture(map->terrain, 0);
        }
        map->pathTileTexture = 0;
        return true;
    }
    if (!map->terrain)
        return false;
    // Starts at zero so that a query that fills in nothing is caught by the size check below.
    uint32_t dims[2] = {0, 0};
    CArray<uint8_t> tiles(256);
    MapGetPathTileMap(dims, &tiles);
    // The sides are tested before they are multiplied, and the count must match exactly, because
    // MapPathTileImage indexes the tiles by these sizes.
    if (!dims[0] || !dims[1] || dims[0] > MAP_TILE_TEXTURE_MAX || dims[1] > MAP_TILE_TEXTURE_MAX ||
        tiles.Count() != dims[0] * dims[1]) {
        LogMsg(LOG_ERROR, "MapCreatePathTileTexture: no path tile map to show (%u x %u)", dims[0],
               dims[1]);
        return false;
    }
    // The renderer makes no texture narrower than 4 texels: small maps are raised to that.
    const uint32_t rx = MapRenderPow2(dims[0] < 4 ? 4 : dims[0]);
    const uint32_t height = MapRenderPow2(dims[1] < 4 ? 4 : dims[1]);
    // The width is raised to the height when smaller, so the image is never taller than wide: 3 x
    // 9 tiles give 16 x 16, while 20 x 5 give 32 x 8.
    const uint32_t width = rx > height ? rx : height;
    std::vector<uint16_t> texels(size_t(width) * height);
    MapPathTileImage(tiles.Ptr(), dims[0], dims[1], width, height, texels.data());
    const uintptr_t texture = MapRenderGr().textureCreate565(width, height, texels.data());
    if (!texture) {
        LogMsg(LOG_ERROR, "MapCreatePathTileTexture: the texture could not be made");
        return false;
    }
    TerrainSetOverlayTexture(map->terrain, texture); // the terrain keeps a duplicate
    MapRenderGr().close(texture);
    TerrainSetDisplayMode(map->terrain, 1);
    map->pathTileTexture = 1;
    return true;
}
