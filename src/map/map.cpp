/*
 * Loads, installs and drives the map held in the current property context's slot. Loading turns a
 * file name into an archive id, tries the expanded stream, and when that fails expands the stored
 * stream, writes it back and tries once more. The finished map goes into the slot, where the later
 * calls find it. The file store and the preferences belong to the process instead and outlive a
 * map. A frame update passes one camera through sound, environment, visibility, terrain, props and
 * zones, in an order where later steps use what earlier ones worked out.
 */
#include "map/map.h"

#include "base/rtl/err.h"
#include "base/rtl/log.h"
#include "base/rtl/prop.h"
#include "base/rtl/str.h"
#include "base/util/file.h"
#include "map/environment/env.h"
#include "map/environment/envlight.h"
#include "map/mapdrawing.h"
#include "map/mapparams.h"
#include "map/mapvis.h"
#include "map/props/props.h"
#include "map/shore/shore.h"
#include "map/sound/mapsound.h"
#include "map/terrain/terrain.h"
#include "map/water/water.h"
#include "map/zones/zones.h"

#include <atomic>
#include <cmath>

namespace {

constexpr uint32_t MAP_DESTROY_SOUND_FADE_MS = 500;

// ---------------------------------------------------------------------------------------------
// The default store: streams of the default archive.

bool ArchiveRead(uint32_t fileId, uint8_t stream, const uint8_t** data, uint32_t* bytes,
                 uintptr_t* token) {
    HFile file = FileOpenById(nullptr, fileId, stream, FILE_OPEN_READ, nullptr);
    if (!file)
        return false;
    void* contents = FileLock(file, bytes);
    // An empty stream counts as unreadable. A lock that gave a pointer but no bytes is still
    // undone before the handle closes.
    if (!contents || !*bytes) {
        if (contents)
            FileUnlock(file, contents);
        HandleClose(file);
        return false;
    }
    *data = static_cast<const uint8_t*>(contents);
    *token = reinterpret_cast<uintptr_t>(file);
    // On success the file stays open and locked, since the caller reads the locked memory itself.
    // The token carries the handle to ArchiveRelease.
    return true;
}

// Ends what a successful ArchiveRead began. The lock goes first, because it needs the handle still
// open.
void ArchiveRelease(uintptr_t token, const uint8_t* data) {
    HFile file = reinterpret_cast<HFile>(token);
    FileUnlock(file, const_cast<uint8_t*>(data));
    HandleClose(file);
}

bool ArchiveWrite(uint32_t fileId, uint8_t stream, const uint8_t* data, uint32_t bytes) {
    HFile file = FileOpenById(nullptr, fileId, stream, FILE_OPEN_WRITE, nullptr);
    if (!file)
        return false;
    FileWrite(file, data, bytes);
    HandleClose(file);
    return true;
}

const MapFileStore ARCHIVE_STORE = {
    .read = ArchiveRead, .release = ArchiveRelease, .write = ArchiveWrite};

// State of the process, shared by every property context.
struct MapState {
    // Read by expansions on the file client's thread as well as by the map's own.
    std::atomic<const MapFileStore*> store{&ARCHIVE_STORE};
    // Indexed by the MAP_PREF_ values: visibility debug off, reflections 2, texture quality 2,
    // high detail off.
    uint32_t prefs[4] = {0, 2, 2, 0};
};
MapState s_map;

void RefName(const char16_t* name, char* out, unsigned chars) {
    MapFileRefName(name, out, chars);
}

// Only overwrites the slot. The map that was there is not destroyed, so the caller has to deal
// with it.
void SetCurrent(MapData* map) {
    PropContext* context = PropContextGet();
    ASSERT(context);
    context->slots[PROP_SLOT_MAP] = reinterpret_cast<uintptr_t>(map);
}

MapData* Current() {
    return reinterpret_cast<MapData*>(PropContextGetSlot(PROP_SLOT_MAP));
}

// For calls that make no sense without a map; those that may run without one use Current and test
// for null.
MapData* Require() {
    MapData* map = Current();
    ASSERTMSG(map, "map");
    return map;
}

// The zones follow the camera and take the cells the visibility grid lets through.
void UpdateZones(MapData* map, const float eye[3], const float target[3]) {
    if (!map->zones)
        return;
    // Filled from the visibility grid, so UpdateVisibility has to run earlier in the same frame.
    ZoneVisBits vis;
    MapVisZoneBits(&vis);
    ZonesUpdate(map->zones, Coord3f{eye[0], eye[1], eye[2]},
                Coord3f{target[0], target[1], target[2]}, &vis);
}

// The visibility test for the eye against the environment's water level; it decides whether
// the water is drawn. A map fresh from creation or a snapshot counts everything as visible.
// True when the visible window or the trace changed.
bool UpdateVisibility(MapData* map, const float eye[3]) {
    bool changed = false, water = false;
    MapVisUpdate(map, eye, MapVisWaterZ(map), &changed, &water);
    if (water)
        map->renderFlags |= 2;
    else
        map->renderFlags &= ~2u;
    // Bit 0 is set at the end of MapUpdate, so this happens on a map's first update only. It does
    // not alter the returned flag, which is why MapUpdate tests the same bit again before flushing
    // the terrain.
    if (!(map->updateFlags & 1))
        MapVisMarkAllVisible();
    return changed;
}

// The props follow the camera as far as the environment lets it see, in the cells the
// visibility grid lets through.
void UpdateProps(MapData* map, const float eye[3], const float target[3]) {
    if (!map->props)
        return;
    // With an environment the distance depends on the fog scale in use; without one the props' own
    // distance serves.
    const float distance =
        map->environment ? EnvGetViewDistance(map->environment, map->environment->fogScaleInUse)
                         : map->props->viewDistance;
    PropsVisBits vis;
    MapVisPropsBits(&vis);
    PropsUpdate(map->props, Coord3f{eye[0], eye[1], eye[2]},
                Coord3f{target[0], target[1], target[2]}, distance, vis);
}

// The shore follows the eye; the strips sink with the water below its rest level.
void UpdateShore(MapData* map, float seconds, const float eye[3]) {
    if (map->shore)
        ShoreUpdate(map->shore, seconds, map->water ? WaterGetAltitude(map->water) : 0.0f,
                    Coord3f{eye[0], eye[1], eye[2]});
}

// The terrain's light constants and the shore's colour follow the environment's light.
void HandLights(MapData* map) {
    EnvLightRecord light;
    // Without an environment or a current light, neither terrain nor shore is handed anything.
    if (!map->environment || !EnvGetLightParams(map->environment, ENV_LIGHT_PARAMS_CURRENT, &light))
        return;
    const Coord3f sun = EnvGetSunDirection(map->environment);
    if (map->terrain) {
        const float direction[3] = {sun.x, sun.y, sun.z};
        TerrainSetLightConstants(map->terrain, EnvLightColorWord(light.sun), light.sunIntensity,
                                 EnvLightColorWord(light.ambient), light.ambientIntensity,
                                 direction);
    }
    if (map->shore) {
        // The shore takes its colours as bytes in blue, green, red order, while the terrain takes
        // packed words.
        const uint8_t diffuse[3] = {light.sun.b, light.sun.g, light.sun.r};
        const uint8_t ambient[3] = {light.ambient.b, light.ambient.g, light.ambient.r};
        ShoreSetLight(map->shore, sun, diffuse, light.sunIntensity, ambient,
                      light.ambientIntensity);
    }
}

void PlaceListener(const MapData* map, const float eye[3], const float target[3],
                   const float viewDir[3], float distance) {
    float position[3];
    MapListenerPosition(map->cinematic != 0, eye, target, viewDir, distance, position);
    MapSoundPlaceListener(position, viewDir);
}

} // namespace

void MapListenerPosition(bool cinematic, const float eye[3], const float target[3],
                         const float viewDir[3], float distance, float out[3]) {
    // Behind the target by the view vector, at most 360 units, so that what the camera looks at
    // is heard from near it.
    const float back = distance > 360.0f ? 360.0f : distance;
    // The cap is in map units only if viewDir has length 1. With the true eye to target distance,
    // a target 300 ahead puts the listener at the eye, and one 500 ahead puts it 140 in front of
    // the eye.
    for (int i = 0; i < 3; ++i)
        out[i] = cinematic ? eye[i] : target[i] - viewDir[i] * back;
}

// Null brings back the archive store. Only the pointer is kept, so the store must outlive its use,
// including by an expansion running on another thread.
void MapSetFileStore(const MapFileStore* store) {
    s_map.store.store(store ? store : &ARCHIVE_STORE);
}

MapData* MapGetCurrent() {
    return Current();
}

bool MapIsCreated() {
    return Current() != nullptr;
}

// Returns a map that the caller owns and that is not yet current, or null when both attempts fail.
MapData* MapLoadFile(const char16_t* fileName, uint32_t type, CMsProgress* progress) {
    if (!StrCmp(fileName, u"(null)")) {
        MapData* map = MapDataCreate(type, MapDims{6144, 6144}, progress);
        ASSERTMSG(map, "map");
        return map;
    }
    char ref[800];
    RefName(fileName, ref, sizeof ref);
    const uint32_t fileId = ExtractArchiveFileId(fileName, nullptr);
    if (!fileId) {
        // Playback silences the error messages but not the failure itself.
        if (!MapIsPlayback())
            LogMsg(LOG_ERROR, "Map '%s' is not an archive file", ref);
        return nullptr;
    }
    // Taken once, so that each stream is released to the store that read it.
    const MapFileStore* store = s_map.store.load();
    // The first pass tries the expanded stream and, if it is missing or does not load, makes a new
    // one; the second pass tries that.
    for (int attempt = 0; attempt < 2; ++attempt) {
        const uint8_t* data;
        uint32_t bytes;
        uintptr_t token;
        if (store->read(fileId, MAP_STREAM_BLOATED, &data, &bytes, &token)) {
            MapData* map = MapDataLoad(type, fileName, bytes, data, progress);
            store->release(token, data);
            if (map)
                return map;
        }
        // A second failure ends the search, so a file whose expansion never loads cannot keep the
        // loop going.
        if (attempt == 1)
            break;
        LogMsg(LOG_INFO, "Map file '%s' failed to load.  Attempting to re-bloat.", ref);
        if (!store->read(fileId, MAP_STREAM_STORED, &data, &bytes, &token))
            break;
        CArray<uint8_t> out(256);
        CMsProgress quiet;
        // The expanded bytes in `out` are not used here: the next pass reads them back from the
        // store. The stored stream is released whatever the result.
        const bool expanded = MapBloatToArchive(fileId, type, bytes, data, &out, &quiet);
        store->release(token, data);
        if (!expanded)
            break;
    }
    if (!MapIsPlayback())
        LogMsg(LOG_ERROR, "Map '%s' failed to load", ref);
    return nullptr;
}

bool MapBloatToArchive(uint32_t fileId, uint32_t type, uint32_t bytes, const void* data,
                       CArray<uint8_t>* out, CMsProgress* progress) {
    // Cleared first, so a failed expansion does not leave the caller with bytes from an earlier
    // one.
    out->Clear();
    char16_t path[FILE_ID_PATH_CHARS];
    FileIdToPath(fileId, path);
    if (!MapDataBloat(path, bytes, data, type, MAP_STAGE_BLOATED, progress, out))
        return false;
    // When the write is refused, `out` still holds the expanded map although the result is false.
    if (!s_map.store.load()->write(fileId, MAP_STREAM_BLOATED, out->Ptr(), out->Count())) {
        if (!MapIsPlayback()) {
            char ref[32];
            RefName(path, ref, sizeof ref);
            LogMsg(LOG_ERROR, "Map '%s' could not be opened for writing", ref);
        }
        return false;
    }
    return true;
}

// Refuses a zero id or empty input before any work, then expands as a client map with the caller's
// progress callback and drops the bytes once they are written.
bool MapBloatFile(uint32_t fileId, uint32_t bytes, const void* data, MsProgressProc callback,
                  uintptr_t user) {
    if (!fileId || !bytes || !data)
        return false;
    CMsProgress progress(callback, user);
    CArray<uint8_t> out(256);
    return MapBloatToArchive(fileId, MAP_TYPE_CLIENT, bytes, data, &out, &progress);
}

bool MapBloatTerrainTexture(uint32_t bytes, const void* data, CArray<uint8_t>* out) {
    if (!out)
        return false;
    // Empty input also empties the output, so that old contents are not taken for a tile.
    if (!bytes || !data) {
        out->Clear();
        return false;
    }
    return TerrainExpandTile(bytes, data, out);
}

// Puts a new map in the slot and destroys the one before it. A file that does not load gives the
// default map, so a true result does not mean that the named file was loaded.
bool MapCreate(const char16_t* fileName, MsProgressProc callback, uintptr_t user) {
    ASSERTMSG(fileName, "filename");
    MapVisReset();
    CMsProgress progress(callback, user);
    MapData* map = MapLoadFile(fileName, MAP_TYPE_CLIENT, &progress);
    if (!map) {
        if (!MapIsPlayback())
            LogMsg(LOG_ERROR, "Creating default map");
        // The failed load may have moved the first progress along, so the default map reports from
        // zero through a new one.
        CMsProgress fresh(callback, user);
        fresh.Set(0.0f);
        map = MapDataCreate(MAP_TYPE_CLIENT, MapDims{6144, 6144}, &fresh);
        ASSERTMSG(map, "map");
    }
    // The old map goes only after its successor is complete, so both are in memory for a while.
    if (MapData* previous = Current())
        MapDataDestroy(previous);
    SetCurrent(map);
    return true;
}

// May be called without a map; the sounds are then still told to stop.
void MapDestroy() {
    MapVisReleaseDebug();
    // Every sound fades as the map goes, the emitters' and whatever else the world set playing.
    MapSoundProcs().stopAll(MAP_DESTROY_SOUND_FADE_MS);
    // The slot is emptied after the destruction, so that Current gives null from then on and a
    // second call destroys nothing.
    if (MapData* map = Current()) {
        MapDataDestroy(map);
        SetCurrent(nullptr);
    }
}

// The number is part of the map record and goes when the map is replaced or destroyed.
void MapSetId(uint32_t mapId) {
    Require()->mapNumber = mapId;
}

// A map without water gives 0, the same as water lying at height 0.
float MapGetWaterAltitude() {
    const MapData* map = Require();
    return map->water ? WaterGetAltitude(map->water) : 0.0f;
}

uint32_t MapGetId() {
    return Require()->mapNumber;
}

void MapGetRect(float rect[4]) {
    const MapParams& p = Require()->params;
    rect[0] = p.x0;
    rect[1] = p.y0;
    rect[2] = p.x1;
    rect[3] = p.y1;
}

// Needs a current map. viewDir is an output: the unit vector from eye to target, which the
// environment and the listener also use.
void MapUpdate(float seconds, const float eye[3], const float target[3], const float up[3],
               float viewDir[3]) {
    MapData* map = Require();
    ++map->frameCounter;
    if (map->sound)
        MapSoundUpdate(map->sound, target[0], target[1]);
    float v[3] = {target[0] - eye[0], target[1] - eye[1], target[2] - eye[2]};
    const float d = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    // When eye and target coincide the direction is zero rather than a division by zero. For an
    // offset of (30, 40, 0) d is 50 and the direction (0.6, 0.8, 0).
    for (int i = 0; i < 3; ++i)
        viewDir[i] = d > 0 ? v[i] / d : 0.0f;
    if (map->environment) {
        EnvAdvanceFireworks(map->environment, seconds, viewDir);
        EnvUpdate(map->environment, map->water, seconds, target, viewDir);
    }
    UpdateShore(map, seconds, eye);
    // Comes after the environment's update and before the props and zones, which read the grid
    // this call brings up to date.
    const bool visChanged = UpdateVisibility(map, eye);
    MapGrPresentOnce(map);
    HandLights(map);
    if (map->terrain) {
        TerrainUpdateCamera(map->terrain, eye, 1);
        // The first update flushes even if the visibility test reported no change.
        if (!(map->updateFlags & 1) || visChanged)
            TerrainFlush(map->terrain);
    }
    UpdateProps(map, eye, target);
    UpdateZones(map, eye, target);
    PlaceListener(map, eye, target, viewDir, d);
    // Eye in 0 to 2, target in 3 to 5, up in 6 to 8, the layout of lastCamera.
    float camera[9];
    for (int i = 0; i < 3; ++i) {
        camera[i] = eye[i];
        camera[3 + i] = target[i];
        camera[6 + i] = up[i];
    }
    bool changed = false;
    for (int i = 0; i < 9; ++i)
        changed |= camera[i] != map->lastCamera[i];
    if (changed) {
        for (int i = 0; i < 9; ++i)
            map->lastCamera[i] = camera[i];
    }
    // Set only now, because UpdateVisibility and the terrain flush both need to see it clear on
    // the first update.
    map->updateFlags |= 1;
    if (s_map.prefs[MAP_PREF_VIS_DEBUG] == 1)
        MapVisBuildDebug(map);
}

// Moves the listener to the eye from the next update on, and changes zones, terrain budget and map
// sound at once. Without a map it does nothing, and a map created later is not told.
void MapBeginCinematic() {
    if (MapData* map = Current()) {
        map->cinematic = 1;
        if (map->zones)
            ZonesSetOcclusionFade(map->zones, false);
        if (map->terrain)
            TerrainSetBudget(map->terrain, 1);
        if (map->sound)
            MapSoundSetEnabled(map->sound, false, true);
    }
}

void MapEndCinematic() {
    if (MapData* map = Current()) {
        map->cinematic = 0;
        if (map->zones)
            ZonesSetOcclusionFade(map->zones, true);
        if (map->terrain) {
            // The budget becomes 0 and updates resume whatever they were before the cinematic, so
            // a caller who wants other settings has to make them again.
            TerrainSetBudget(map->terrain, 0);
            TerrainSetUpdates(map->terrain, true);
        }
        if (map->sound)
            MapSoundSetEnabled(map->sound, true, true);
    }
}

// Works without a map, as the values are kept for the process.
void MapSetPref(uint32_t pref, uint32_t value) {
    switch (pref) {
    case MAP_PREF_VIS_DEBUG:
        s_map.prefs[pref] = value;
        break;
    case MAP_PREF_REFLECTIONS:
        ASSERT(value < MAP_PREF_REFLECTIONS_TERM);
        s_map.prefs[pref] = value;
        TerrainSetPref(pref, value);
        break;
    case MAP_PREF_TEX_QUALITY:
        ASSERT(value < MAP_PREF_TEX_QUALITY_TERM);
        s_map.prefs[pref] = value;
        TerrainSetPref(pref, value);
        break;
    case MAP_PREF_HIGH_DETAIL:
        // Compares truth, not value, so going from 1 to 2 calls none of the setters again.
        if ((value ? 1u : 0u) != s_map.prefs[pref]) {
            MapData* map = Current();
            TerrainSetRadiusFactor(value ? 2 : 1);
            EnvSetFogScale(value ? 1.55f : 1.0f);
            ZonesSetDetail(value ? 2 : 1);
            PropsSetDetail(value ? 2.0f : 1.0f);
            TerrainSetDetailFactor(map ? map->terrain : nullptr, value ? 10.0f : 1.0f);
            MapModelSetHighDetail(value != 0);
        }
        // Stored as 0 or 1, which the comparison above relies on.
        s_map.prefs[pref] = value ? 1 : 0;
        break;
    default:
        ASSERTMSG(false, "No valid case for switch variable 'pref'");
    }
}

void MapLogInfo() {
    const MapData* map = Current();
    if (!map) {
        LogMsg(LOG_INFO, "Map info: no map loaded");
        return;
    }
    const MapParams& p = map->params;
    LogMsg(LOG_INFO, "Map info: number %u, type %u, rect (%g, %g)-(%g, %g), %u props, frame %u",
           map->mapNumber, map->type, double(p.x0), double(p.y0), double(p.x1), double(p.y1),
           map->props ? PropsGetCount(map->props) : 0u, map->frameCounter);
    // Texture quality is asked of the terrain, as in MapGetPref; the other three come from the
    // stored values.
    LogMsg(LOG_INFO, "Map info: prefs vis debug %u, reflections %u, texture quality %u, detail %u",
           s_map.prefs[MAP_PREF_VIS_DEBUG], s_map.prefs[MAP_PREF_REFLECTIONS],
           TerrainGetPref(MAP_PREF_TEX_QUALITY), s_map.prefs[MAP_PREF_HIGH_DETAIL]);
}

uint32_t MapGetPref(uint32_t pref) {
    switch (pref) {
    case MAP_PREF_VIS_DEBUG:
    case MAP_PREF_REFLECTIONS:
    case MAP_PREF_HIGH_DETAIL:
        return s_map.prefs[pref];
    case MAP_PREF_TEX_QUALITY:
        return TerrainGetPref(pref);
    default:
        ASSERTMSG(false, "No valid case for switch variable 'pref'");
        return TerrainGetPref(MAP_PREF_TEX_QUALITY);
    }
}

// Does nothing without a map or its terrain, like the two calls after it.
void MapSetTerrainBudget(uint32_t budget) {
    if (MapData* map = Current(); map && map->terrain)
        TerrainSetBudget(map->terrain, budget);
}

void MapSetTerrainUpdates(bool on) {
    if (MapData* map = Current(); map && map->terrain)
        TerrainSetUpdates(map->terrain, on);
}

void MapApplyTerrainPrefs() {
    if (MapData* map = Current(); map && map->terrain)
        TerrainApplyPrefs(map->terrain);
}

void MapGetMissionStartInfo(float eye[3], float target[3]) {
    const MapMission& m = Require()->mission;
    for (int i = 0; i < 3; ++i) {
        eye[i] = m.eye[i];
        target[i] = m.target[i];
    }
}

// The pointer leads into the map's own list and must not be kept beyond the map. An index past the
// end gives null, while a bad type is a caller's error and asserts.
const MapStartPoint* MapGetMissionStartPoint(uint32_t type, uint32_t index) {
    ASSERTMSG(type < MAP_MISSION_START_TYPES, "type < MAP_MISSION_START_TYPES");
    const CArray<MapStartPoint>& list = Require()->mission.start[type];
    return index < list.Count() ? &list[index] : nullptr;
}

uint32_t MapGetMissionStartCount(uint32_t type) {
    ASSERTMSG(type < MAP_MISSION_START_TYPES, "type < MAP_MISSION_START_TYPES");
    return Require()->mission.start[type].Count();
}
