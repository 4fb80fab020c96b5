/*
 * Turns the chunks of a RIFF map container into the objects of a MapData, makes default objects
 * for an empty map, and converts a container from one stage to the next. Each chunk kind has a row
 * of create, load, bloat and destroy procedures in s_chunkInfo, and each map type has an ordered
 * list of kinds that the public functions walk. Map parameters come second in each list because
 * later kinds take their bounds and flags from them. Teardown runs the same list backwards. The
 * path, sight and path engine kinds forward to a replaceable record, s_agentChunks.
 */
#include "map/mapdata.h"

#include "base/rtl/err.h"
#include "base/rtl/log.h"
#include "base/rtl/prop.h"
#include "base/rtl/str.h"
#include "base/util/file.h"
#include "base/util/riff.h"
#include "event/event.h"
#include "map/collision/collision.h"
#include "map/cubemap/cubemap.h"
#include "map/environment/env.h"
#include "map/environment/envscene.h"
#include "map/locations/locations.h"
#include "map/mapdeps.h"
#include "map/mapdrawing.h"
#include "map/mapparams.h"
#include "map/mapvisdata.h"
#include "map/occluders/occluders.h"
#include "map/props/props.h"
#include "map/shore/shore.h"
#include "map/sound/mapsound.h"
#include "map/terrain/terrain.h"
#include "map/water/water.h"
#include "map/zones/zones.h"

namespace {

// Indexed by stage number, so the order must follow the stage values; MapDataReportChunk checks
// the range before it reads this.
const char* const s_stageText[MAP_STAGES] = {"Raw", "Stripped", "Bloated"};
// Indexed by chunk type: a kind's payload first, then the twin chunk that lists the files it
// depends on.
const char* const s_typeText[MAP_CHUNK_TYPES] = {"Data", "Dependencies"};

// ---------------------------------------------------------------------------------------------
// Kinds whose objects this client does not build yet: creating leaves the member empty, and a
// chunk present in the file cannot be read, so the map is refused rather than half shown.

bool UnbuiltCreate(MapDims, uint32_t, uint32_t, CMsProgress*, MapData*) {
    // MapDataLoad and MapDataCreate ignore what a create procedure returns, so false here does not
    // stop the map; the member just stays null.
    return false;
}

// Also the fallback when an installed agent record has no load procedure. False makes MapDataLoad
// report the chunk as corrupt and drop the whole map.
bool UnbuiltLoad(uint32_t, const char16_t*, uint32_t, uint32_t, const void*, const char16_t*,
                 CMsProgress*, MapData*) {
    return false;
}

// Fallback when an installed agent record has no bloat procedure. A target below Bloated succeeds
// with nothing written, which makes MapDataBloat copy the source chunk unchanged; a Bloated target
// fails the conversion.
bool UnbuiltBloat(uint32_t targetStage, uint32_t, uint32_t, const void*, const char16_t*,
                  MapBloatState*, CMsProgress*, CArray<uint8_t>*) {
    return targetStage != MAP_STAGE_BLOATED;
}

// ---------------------------------------------------------------------------------------------
// The agent layer's chunk kinds, reached through one installed record.

bool NullAgentCreate(MapDims, uint32_t, uint32_t, CMsProgress*, MapData*) {
    // Silent on purpose of the flow: a file without agent chunks still loads with the null record
    // in place, and no warning is logged for it.
    return false;
}

// The flag is set once per process and is not cleared by installing or resetting a record, so the
// line appears at most once however many maps fail.
void NullAgentWarn() {
    static bool s_warned;
    if (!s_warned) {
        s_warned = true;
        LogMissingService("Map: the agent layer's chunk procedures are not installed");
    }
}

// Reached when the file does hold an agent chunk, or names for one, and no record is installed;
// the map is then refused.
bool NullAgentLoad(uint32_t, const char16_t*, uint32_t, uint32_t, const void*, const char16_t*,
                   CMsProgress*, MapData*) {
    NullAgentWarn();
    return false;
}

bool NullAgentBloat(uint32_t targetStage, uint32_t, uint32_t, const void*, const char16_t*,
                    MapBloatState*, CMsProgress*, CArray<uint8_t>*) {
    // Lower stages need no agent code: returning true with an empty output leaves the plain copy
    // to MapDataBloat.
    if (targetStage != MAP_STAGE_BLOATED)
        return true;
    NullAgentWarn();
    return false;
}

// No destroy procedure is needed, since neither create nor load here makes an object.
const MapChunkProcs NULL_AGENT_PROCS = {
    .create = NullAgentCreate, .load = NullAgentLoad, .bloat = NullAgentBloat, .destroy = nullptr};
const MapAgentChunks NULL_AGENT_CHUNKS = {
    .path = NULL_AGENT_PROCS, .sight = NULL_AGENT_PROCS, .pathEngine = NULL_AGENT_PROCS};
// Not null at any time: MapDataSetAgentChunks replaces null with the null record, so the wrappers
// below can dereference it unchecked. It is read again on each call, so the record that loads a
// map has to stay installed until that map is destroyed.
const MapAgentChunks* s_agentChunks = &NULL_AGENT_CHUNKS;

// The procedures the agent layer installed for a kind (the object members are its own).
const MapChunkProcs* AgentProcs(uint32_t kind) {
    // The callers use the result without a null test, so they may pass only these three kinds.
    switch (kind) {
    case MAP_CHUNK_PATH:
        return &s_agentChunks->path;
    case MAP_CHUNK_SIGHT:
        return &s_agentChunks->sight;
    case MAP_CHUNK_PATHENGINE:
        return &s_agentChunks->pathEngine;
    default:
        return nullptr;
    }
}

// A record without a create procedure counts as having nothing to create; the member stays as it
// was.
bool AgentCreate(uint32_t kind, MapDims dims, uint32_t type, uint32_t stage, CMsProgress* pr,
                 MapData* map) {
    const MapChunkProcs* procs = AgentProcs(kind);
    return procs->create ? procs->create(dims, type, stage, pr, map) : false;
}

// The procedure table holds plain function pointers whose signatures carry no kind, so each agent
// kind needs its own four functions with the kind fixed inside. Each one looks up the current
// record when called, not when the table is built. A null load or bloat member falls back to the
// Unbuilt versions, and a null destroy member does nothing.
#define AGENT_KIND_PROCS(NAME, KIND)                                                               \
    bool NAME##Create(MapDims dims, uint32_t type, uint32_t stage, CMsProgress* pr,                \
                      MapData* map) {                                                              \
        return AgentCreate(KIND, dims, type, stage, pr, map);                                      \
    }                                                                                              \
    bool NAME##Load(uint32_t stage, const char16_t* name, uint32_t type, uint32_t bytes,           \
                    const void* data, const char16_t* deps, CMsProgress* pr, MapData* map) {       \
        const MapChunkProcs* procs = AgentProcs(KIND);                                             \
        return procs->load ? procs->load(stage, name, type, bytes, data, deps, pr, map)            \
                           : UnbuiltLoad(stage, name, type, bytes, data, deps, pr, map);           \
    }                                                                                              \
    bool NAME##Bloat(uint32_t target, uint32_t type, uint32_t bytes, const void* data,             \
                     const char16_t* deps, MapBloatState* state, CMsProgress* pr,                  \
                     CArray<uint8_t>* out) {                                                       \
        const MapChunkProcs* procs = AgentProcs(KIND);                                             \
        return procs->bloat ? procs->bloat(target, type, bytes, data, deps, state, pr, out)        \
                            : UnbuiltBloat(target, type, bytes, data, deps, state, pr, out);       \
    }                                                                                              \
    void NAME##Destroy(uint32_t stage, MapData* map) {                                             \
        const MapChunkProcs* procs = AgentProcs(KIND);                                             \
        if (procs->destroy)                                                                        \
            procs->destroy(stage, map);                                                            \
    }

AGENT_KIND_PROCS(Path, MAP_CHUNK_PATH)
AGENT_KIND_PROCS(Sight, MAP_CHUNK_SIGHT)
AGENT_KIND_PROCS(PathEngine, MAP_CHUNK_PATHENGINE)

// ---------------------------------------------------------------------------------------------
// Header, parameters, mission, collision and locations.

void AssertBloated(uint32_t stage) {
    // The load and destroy procedures understand only the expanded layout. Their stage comes from
    // the map type's row in s_mapTypes, not from the file.
    ASSERTMSG(stage == MAP_STAGE_BLOATED, "No valid case for switch variable 'stage'");
}

bool HeaderLoad(uint32_t, const char16_t*, uint32_t, uint32_t bytes, const void* data,
                const char16_t*, CMsProgress*, MapData*) {
    // Data can be null: MapDataLoad also calls load procedures when a kind has dependency names
    // but no payload. The two 32-bit values need 8 bytes; anything after them is ignored.
    if (!data || bytes < 8)
        return false;
    const uint8_t* p = static_cast<const uint8_t*>(data);
    uint32_t signature, version;
    // The read moves p past the signature, so the end of the same 8 bytes is p + 8 for the first
    // read and p + 4 for the second.
    MsReadU32(&p, p + 8, &signature);
    MsReadU32(&p, p + 4, &version);
    if (signature != MAP_HEADER_SIGNATURE)
        return false;
    // Logged with both numbers, because the caller reports no more than a corrupt chunk. The
    // header is first in each list, so a wrong version stops the load before another kind is
    // parsed.
    if (version != MAP_HEADER_VERSION) {
        LogMsg(LOG_ERROR, "Map incorrect header version (found %u, expected %u)", version,
               MAP_HEADER_VERSION);
        return false;
    }
    return true;
}

// For a new map the bounds come from the requested size; for a loaded one this runs only when the
// file has no parameters chunk.
bool ParamsCreate(MapDims dims, uint32_t, uint32_t, CMsProgress*, MapData* map) {
    MapParamsInit(&map->params, dims);
    return true;
}

bool ParamsLoad(uint32_t, const char16_t* name, uint32_t, uint32_t bytes, const void* data,
                const char16_t*, CMsProgress*, MapData* map) {
    return MapParamsLoad(&map->params, name, bytes, data);
}

bool ParamsBloat(uint32_t target, uint32_t, uint32_t bytes, const void* data, const char16_t*,
                 MapBloatState* state, CMsProgress*, CArray<uint8_t>* out) {
    // No parameters are kept at lower stages, which works because the terrain, zones and props
    // procedures return early there too and do not read them.
    if (target != MAP_STAGE_BLOATED)
        return true;
    if (data)
        out->AddArray(static_cast<const uint8_t*>(data), bytes);
    // Parsed into the shared state as well as copied, since the terrain, zones and props
    // expansions that follow need the bounds and flags. A payload that fails to parse ends the
    // conversion. The literal stands where the map's file name goes during a normal load.
    return MapParamsLoad(&state->params, u"FILT", bytes, data);
}

bool MissionCreate(MapDims, uint32_t, uint32_t, CMsProgress*, MapData* map) {
    MapMissionInit(&map->mission);
    return true;
}

bool MissionLoad(uint32_t, const char16_t*, uint32_t, uint32_t bytes, const void* data,
                 const char16_t*, CMsProgress*, MapData* map) {
    return MapMissionLoad(&map->mission, bytes, data);
}

bool CollisionChunkCreate(MapDims, uint32_t, uint32_t, CMsProgress*, MapData* map) {
    // A map holds one object per kind; making a second would leak the first, so create and load
    // both insist on an empty member.
    ASSERT(!map->collision);
    map->collision = CollisionCreate();
    return true;
}

bool CollisionChunkLoad(uint32_t stage, const char16_t*, uint32_t, uint32_t bytes, const void* data,
                        const char16_t*, CMsProgress*, MapData* map) {
    AssertBloated(stage);
    ASSERT(!map->collision);
    map->collision = CollisionLoad(bytes, data, false);
    // A null object means the payload was not accepted. Nothing is left behind for the caller to
    // free, which matters because MapDataLoad does not call destroy for the kind that failed.
    return map->collision != nullptr;
}

bool CollisionChunkBloat(uint32_t target, uint32_t type, uint32_t bytes, const void* data,
                         const char16_t*, MapBloatState* state, CMsProgress*,
                         CArray<uint8_t>* out) {
    if (target != MAP_STAGE_BLOATED)
        return true;
    // The server chunk list has no collision entry, so a server map does not get here through
    // MapDataBloat.
    ASSERTMSG(type != MAP_TYPE_SERVER, "Cannot bloat server collision data");
    if (data)
        out->AddArray(static_cast<const uint8_t*>(data), bytes);
    ASSERT(!state->collision);
    // The stored bytes are the same at both stages; parsing them proves them readable and leaves
    // the object in the state for later bloat procedures, which receive the same state.
    // MapDataBloat frees it at the end.
    state->collision = CollisionLoad(bytes, data, true);
    return state->collision != nullptr;
}

void CollisionChunkDestroy(uint32_t stage, MapData* map) {
    AssertBloated(stage);
    // Stricter than the other destroy procedures: a map that got past this kind must own a
    // collision object, from create or from load.
    ASSERT(map->collision);
    CollisionDestroy(map->collision);
    map->collision = nullptr;
}

bool LocationsChunkCreate(MapDims, uint32_t, uint32_t, CMsProgress*, MapData* map) {
    ASSERT(!map->locations);
    map->locations = LocationsCreate();
    return true;
}

bool LocationsChunkLoad(uint32_t stage, const char16_t*, uint32_t, uint32_t bytes, const void* data,
                        const char16_t*, CMsProgress*, MapData* map) {
    AssertBloated(stage);
    ASSERT(!map->locations);
    map->locations = LocationsLoad(bytes, data);
    return map->locations != nullptr;
}

bool LocationsChunkBloat(uint32_t target, uint32_t, uint32_t bytes, const void* data,
                         const char16_t*, MapBloatState*, CMsProgress*, CArray<uint8_t>* out) {
    if (target != MAP_STAGE_BLOATED)
        return true;
    // The expansion goes straight to the output and no object is kept in the state.
    return LocationsBloat(bytes, data, out);
}

void LocationsChunkDestroy(uint32_t stage, MapData* map) {
    AssertBloated(stage);
    LocationsDestroy(map->locations);
    map->locations = nullptr;
}

// The zones place their props on the terrain: whichever of the two comes second links them.
void LinkZonesTerrain(MapZones* zones, MapTerrain* terrain) {
    // Called after either side changes. Zones come before terrain in the client and edit lists, so
    // the terrain is still null at the first call and the real link is made when the terrain
    // arrives. A null terrain clears the link.
    if (zones)
        ZonesSetTerrain(zones, reinterpret_cast<uintptr_t>(terrain));
}

bool TerrainChunkCreate(MapDims, uint32_t type, uint32_t, CMsProgress*, MapData* map) {
    // Bounds and flags are taken from the parameters and not from the dims argument, so the
    // parameters must already be filled in.
    ASSERTMSG(type != MAP_TYPE_SERVER, "Client cannot create server maps");
    ASSERT(!map->terrain);
    const MapParams& p = map->params;
    // The result may be null and callers ignore the return value, which is why the destroy
    // procedure tests the member.
    map->terrain = TerrainCreate(TerrainRect{p.x0, p.y0, p.x1, p.y1}, p.flags);
    LinkZonesTerrain(map->zones, map->terrain);
    return map->terrain != nullptr;
}

bool TerrainChunkLoad(uint32_t stage, const char16_t*, uint32_t type, uint32_t bytes,
                      const void* data, const char16_t* deps, CMsProgress* progress, MapData* map) {
    AssertBloated(stage);
    ASSERT(!map->terrain);
    // These two map types are refused here, so one that carries a terrain chunk fails to load and
    // is reported as corrupt.
    if (type == MAP_TYPE_EDIT || type == MAP_TYPE_CLIENT_FULL)
        return false;
    const MapParams& p = map->params;
    // MapDataLoad passes null when the kind has no dependency names, and the import is given an
    // empty string in its place.
    map->terrain = TerrainImport(TerrainRect{p.x0, p.y0, p.x1, p.y1}, p.flags, bytes, data,
                                 deps ? deps : u"", progress);
    LinkZonesTerrain(map->zones, map->terrain);
    return map->terrain != nullptr;
}

bool TerrainChunkBloat(uint32_t target, uint32_t type, uint32_t bytes, const void* data,
                       const char16_t* deps, MapBloatState* state, CMsProgress* progress,
                       CArray<uint8_t>* out) {
    if (target != MAP_STAGE_BLOATED)
        return true;
    ASSERTMSG(type != MAP_TYPE_SERVER, "Clients cannot bloat server maps");
    const MapParams& p = state->params;
    const TerrainRect rect{p.x0, p.y0, p.x1, p.y1};
    // Expansion and import each take half of this chunk's share of the progress. With 19 client
    // kinds a chunk is 1/19, about 5.3 percent, so each half is about 2.6 percent.
    progress->PushTask(0.5f);
    if (!TerrainBloat(rect, bytes, data, progress, out))
        return false;
    progress->PopTask();
    progress->PushTask(0.5f);
    ASSERT(!state->terrain);
    // Imports the bytes just written rather than the source, which both checks the expansion and
    // yields a terrain object for the rest of the conversion.
    state->terrain =
        TerrainImport(rect, p.flags, out->Count(), out->Ptr(), deps ? deps : u"", progress);
    if (!state->terrain)
        return false;
    // Zones come earlier in the client list, so they are already in the state and get their
    // terrain here.
    LinkZonesTerrain(state->zones, state->terrain);
    progress->PopTask();
    return true;
}

void TerrainChunkDestroy(uint32_t stage, MapData* map) {
    AssertBloated(stage);
    // Empty when TerrainCreate gave nothing; the zones then hold no terrain link to clear.
    if (!map->terrain)
        return;
    TerrainDestroy(map->terrain);
    map->terrain = nullptr;
    // Teardown runs backwards, so the zones outlive the terrain by a few kinds. Clearing the link
    // keeps them from holding a pointer to freed memory in the meantime.
    LinkZonesTerrain(map->zones, nullptr);
}

// Fixes the order the other modules expect: low x, low y, high x, high y. A map of 6144 by 6144
// centred on the origin gives -3072, -3072, 3072, 3072.
void MapRectOf(const MapParams& p, float rect[4]) {
    rect[0] = p.x0, rect[1] = p.y0, rect[2] = p.x1, rect[3] = p.y1;
}

bool ZonesChunkCreate(MapDims, uint32_t, uint32_t, CMsProgress*, MapData* map) {
    ASSERT(!map->zones);
    float rect[4];
    MapRectOf(map->params, rect);
    map->zones = ZonesCreate(rect, map->params.flags);
    // Usually passes a null terrain, since the terrain kind comes later; the call covers a list
    // with the opposite order.
    LinkZonesTerrain(map->zones, map->terrain);
    return true;
}

bool ZonesChunkLoad(uint32_t stage, const char16_t*, uint32_t, uint32_t bytes, const void* data,
                    const char16_t* deps, CMsProgress*, MapData* map) {
    AssertBloated(stage);
    ASSERT(!map->zones);
    float rect[4];
    MapRectOf(map->params, rect);
    map->zones = ZonesCreateFromData(rect, map->params.flags, bytes, data, deps);
    LinkZonesTerrain(map->zones, map->terrain);
    return map->zones != nullptr;
}

bool ZonesChunkBloat(uint32_t target, uint32_t, uint32_t bytes, const void* data,
                     const char16_t* deps, MapBloatState* state, CMsProgress*,
                     CArray<uint8_t>* out) {
    if (target != MAP_STAGE_BLOATED)
        return true;
    float rect[4];
    MapRectOf(state->params, rect);
    if (!ZonesExpand(rect, state->params.flags, bytes, data, out))
        return false;
    ASSERT(!state->zones);
    // Reads back the expanded bytes, so output that cannot be loaded fails now and not when the
    // map is opened. The object stays in the state so that the terrain can be linked to it.
    state->zones = ZonesCreateFromData(rect, state->params.flags, out->Count(), out->Ptr(), deps);
    LinkZonesTerrain(state->zones, state->terrain);
    return state->zones != nullptr;
}

void ZonesChunkDestroy(uint32_t stage, MapData* map) {
    AssertBloated(stage);
    if (!map->zones)
        return;
    ZonesDestroy(map->zones);
    map->zones = nullptr;
}

bool EnvChunkCreate(MapDims, uint32_t, uint32_t, CMsProgress*, MapData* map) {
    ASSERT(!map->environment);
    float rect[4];
    MapRectOf(map->params, rect);
    map->environment = EnvCreateDefault(rect);
    // Initialised without a water argument, unlike the load path, which hands over the map's
    // water.
    EnvInit(map->environment);
    return true;
}

bool EnvChunkLoad(uint32_t stage, const char16_t*, uint32_t, uint32_t bytes, const void* data,
                  const char16_t* deps, CMsProgress*, MapData* map) {
    AssertBloated(stage);
    ASSERT(!map->environment);
    float rect[4];
    MapRectOf(map->params, rect);
    map->environment = EnvImport(rect, bytes, data, deps);
    // Depends on list order: water and terrain both come before environment, so their members are
    // settled by now. Moving environment ahead of them would initialise it with null water and
    // skip the cloud maps.
    if (map->environment)
        EnvInit(map->environment, map->water);
    // The cloud alpha maps are built from the terrain, so a map without one goes on without them;
    // that is not a failure.
    if (map->environment && map->terrain)
        EnvBuildCloudAlphaMaps(map->environment, map->terrain);
    return map->environment != nullptr;
}

void EnvChunkDestroy(uint32_t stage, MapData* map) {
    AssertBloated(stage);
    if (!map->environment)
        return;
    EnvDestroy(map->environment);
    map->environment = nullptr;
}

bool WaterChunkCreate(MapDims, uint32_t, uint32_t, CMsProgress*, MapData* map) {
    // Has to run before the environment kind, which reads this member while loading.
    ASSERT(!map->water);
    map->water = WaterCreateDefault();
    return true;
}

bool WaterChunkLoad(uint32_t stage, const char16_t*, uint32_t, uint32_t bytes, const void* data,
                    const char16_t* deps, CMsProgress*, MapData* map) {
    AssertBloated(stage);
    ASSERT(!map->water);
    map->water = WaterCreateFromChunk(bytes, data, deps);
    return map->water != nullptr;
}

void WaterChunkDestroy(uint32_t stage, MapData* map) {
    AssertBloated(stage);
    if (!map->water)
        return;
    WaterDestroy(map->water);
    map->water = nullptr;
}

bool LightChunkCreate(MapDims, uint32_t, uint32_t, CMsProgress*, MapData* map) {
    ASSERT(!map->light);
    map->light = MapLightsCreate();
    return true;
}

bool LightChunkLoad(uint32_t stage, const char16_t*, uint32_t, uint32_t bytes, const void* data,
                    const char16_t*, CMsProgress*, MapData* map) {
    AssertBloated(stage);
    ASSERT(!map->light);
    // The object is made first and filled afterwards, so a failed load has to free it here: on
    // failure MapDataLoad destroys only the kinds before this one. The other loaders get null from
    // their factory and have nothing to undo.
    map->light = MapLightsCreate();
    if (MapLightsLoad(map->light, bytes, data))
        return true;
    MapLightsDestroy(map->light);
    map->light = nullptr;
    return false;
}

void LightChunkDestroy(uint32_t stage, MapData* map) {
    AssertBloated(stage);
    MapLightsDestroy(map->light);
    map->light = nullptr;
}

// Visibility heights are optional: a malformed payload leaves the map without them.
bool VisChunkLoad(uint32_t stage, const char16_t* fileName, uint32_t, uint32_t bytes,
                  const void* data, const char16_t*, CMsProgress*, MapData* map) {
    AssertBloated(stage);
    ASSERT(!map->visData);
    map->visData = MapVisDataLoad(map->params, bytes, data);
    // Logged as an error, yet the function returns true, so the load goes on with visData null.
    // Code that uses the heights must allow for that.
    if (!map->visData)
        MapDataReportChunk(LOG_ERROR, fileName, "corrupt", u"VisData", stage, MAP_CHUNK_TYPE_DATA);
    return true;
}

void VisChunkDestroy(uint32_t stage, MapData* map) {
    AssertBloated(stage);
    // The member is null here when the file had no heights or unreadable ones.
    MapVisDataDestroy(map->visData);
    map->visData = nullptr;
}

bool CubeMapChunkCreate(MapDims, uint32_t, uint32_t, CMsProgress*, MapData* map) {
    ASSERT(!map->cubeMap);
    map->cubeMap = CubeMapCreate();
    return true;
}

bool CubeMapChunkLoad(uint32_t stage, const char16_t*, uint32_t, uint32_t bytes, const void* data,
                      const char16_t* deps, CMsProgress*, MapData* map) {
    AssertBloated(stage);
    ASSERT(!map->cubeMap);
    // Deps is handed on as received and is null when the file lists no dependencies for this kind.
    map->cubeMap = CubeMapLoad(bytes, data, deps);
    return map->cubeMap != nullptr;
}

void CubeMapChunkDestroy(uint32_t stage, MapData* map) {
    AssertBloated(stage);
    CubeMapDestroy(map->cubeMap);
    map->cubeMap = nullptr;
}

bool SoundChunkCreate(MapDims, uint32_t, uint32_t, CMsProgress*, MapData* map) {
    ASSERT(!map->sound);
    map->sound = MapSoundCreate();
    return true;
}

bool SoundChunkLoad(uint32_t stage, const char16_t*, uint32_t, uint32_t bytes, const void* data,
                    const char16_t* deps, CMsProgress*, MapData* map) {
    AssertBloated(stage);
    ASSERT(!map->sound);
    map->sound = MapSoundLoad(bytes, data, deps);
    return map->sound != nullptr;
}

void SoundChunkDestroy(uint32_t stage, MapData* map) {
    AssertBloated(stage);
    MapSoundDestroy(map->sound);
    map->sound = nullptr;
}

bool PropsChunkCreate(MapDims, uint32_t type, uint32_t, CMsProgress*, MapData* map) {
    // Creation is for client-side types; a server map is stopped here even though its list
    // contains props.
    ASSERTMSG(type != MAP_TYPE_SERVER, "Client cannot create server maps");
    ASSERT(!map->props);
    float rect[4];
    MapRectOf(map->params, rect);
    map->props = PropsCreate(rect);
    return true;
}

bool PropsChunkLoad(uint32_t stage, const char16_t*, uint32_t, uint32_t bytes, const void* data,
                    const char16_t* deps, CMsProgress*, MapData* map) {
    AssertBloated(stage);
    ASSERT(!map->props);
    float rect[4];
    MapRectOf(map->params, rect);
    // The last argument is false because a map being played does not need the outlines that
    // PropsChunkBloat asks for with true.
    map->props = PropsImport(rect, bytes, data, deps, false);
    return map->props != nullptr;
}

// The expanded props stay with the expansion, with their outlines, for the path build.
bool PropsChunkBloat(uint32_t target, uint32_t, uint32_t bytes, const void* data,
                     const char16_t* deps, MapBloatState* state, CMsProgress* progress,
                     CArray<uint8_t>* out) {
    if (target != MAP_STAGE_BLOATED)
        return true;
    // Writes the expanded props to the output, which is then imported below. On failure nothing
    // has been added to the state.
    if (!PropsBloat(bytes, data, deps, progress, out))
        return false;
    ASSERT(!state->props);
    float rect[4];
    MapRectOf(state->params, rect);
    state->props = PropsImport(rect, out->Count(), out->Ptr(), deps, true);
    return state->props != nullptr;
}

void PropsChunkDestroy(uint32_t stage, MapData* map) {
    AssertBloated(stage);
    PropsDestroy(map->props);
    map->props = nullptr;
}

bool OccludersChunkCreate(MapDims, uint32_t, uint32_t, CMsProgress*, MapData* map) {
    ASSERT(!map->occluders);
    map->occluders = OccludersCreate();
    return true;
}

bool OccludersChunkLoad(uint32_t stage, const char16_t*, uint32_t, uint32_t bytes, const void* data,
                        const char16_t*, CMsProgress*, MapData* map) {
    AssertBloated(stage);
    ASSERT(!map->occluders);
    map->occluders = OccludersLoad(bytes, data);
    return map->occluders != nullptr;
}

void OccludersChunkDestroy(uint32_t stage, MapData* map) {
    AssertBloated(stage);
    OccludersDestroy(map->occluders);
    map->occluders = nullptr;
}

bool ShoreChunkCreate(MapDims, uint32_t, uint32_t, CMsProgress*, MapData* map) {
    ASSERT(!map->shore);
    // The shore is laid out over the map's bounds, so it too depends on the parameters having been
    // read.
    float rect[4];
    MapRectOf(map->params, rect);
    map->shore = ShoreCreate(rect);
    return true;
}

bool ShoreChunkLoad(uint32_t stage, const char16_t*, uint32_t, uint32_t bytes, const void* data,
                    const char16_t* deps, CMsProgress*, MapData* map) {
    AssertBloated(stage);
    ASSERT(!map->shore);
    float rect[4];
    MapRectOf(map->params, rect);
    map->shore = ShoreLoad(rect, bytes, data, deps);
    return map->shore != nullptr;
}

void ShoreChunkDestroy(uint32_t stage, MapData* map) {
    AssertBloated(stage);
    ShoreDestroy(map->shore);
    map->shore = nullptr;
}

// ---------------------------------------------------------------------------------------------
// The tables.

struct ChunkInfo {
    // Appears in log lines and is returned by MapChunkGetName; chunks in the container are found
    // by number and not by this text.
    const char16_t* name;
    // A null member has a meaning. No create: the chunk is mandatory, and its absence is an error.
    // No load: MapDataLoad asserts if a list contains the kind. No bloat: the payload is copied
    // unchanged to the next stage. No destroy: the kind owns nothing that needs freeing.
    MapChunkProcs procs;
};

// For kind numbers that keep their place in the table but have no procedures.
constexpr MapChunkProcs NO_PROCS = {};

// The position of a row is its kind number: Header is 0, Terrain 2, Map Parameters 12, PathEngine
// 22. Rows must not be moved or removed, because the numbers are part of the chunk tags in map
// files and are used in the lists below.
const ChunkInfo s_chunkInfo[] = {
    {u"Header", {.create = nullptr, .load = HeaderLoad, .bloat = nullptr, .destroy = nullptr}},
    {u"Editor (old)", NO_PROCS},
    {u"Terrain",
     {.create = TerrainChunkCreate,
      .load = TerrainChunkLoad,
      .bloat = TerrainChunkBloat,
      .destroy = TerrainChunkDestroy}},
    {u"Zones",
     {.create = ZonesChunkCreate,
      .load = ZonesChunkLoad,
      .bloat = ZonesChunkBloat,
      .destroy = ZonesChunkDestroy}},
    {u"Props",
     {.create = PropsChunkCreate,
      .load = PropsChunkLoad,
      .bloat = PropsChunkBloat,
      .destroy = PropsChunkDestroy}},
    {u"Obsolete (1)", NO_PROCS},
    {u"Water",
     {.create = WaterChunkCreate,
      .load = WaterChunkLoad,
      .bloat = nullptr,
      .destroy = WaterChunkDestroy}},
    {u"Mission",
     {.create = MissionCreate, .load = MissionLoad, .bloat = nullptr, .destroy = nullptr}},
    {u"Path", {.create = PathCreate, .load = PathLoad, .bloat = PathBloat, .destroy = PathDestroy}},
    {u"Environment",
     {.create = EnvChunkCreate,
      .load = EnvChunkLoad,
      .bloat = nullptr,
      .destroy = EnvChunkDestroy}},
    {u"Locations",
     {.create = LocationsChunkCreate,
      .load = LocationsChunkLoad,
      .bloat = LocationsChunkBloat,
      .destroy = LocationsChunkDestroy}},
    {u"Obsolete (2)", NO_PROCS},
    {u"Map Parameters",
     {.create = ParamsCreate, .load = ParamsLoad, .bloat = ParamsBloat, .destroy = nullptr}},
    {u"Editor", NO_PROCS},
    {u"Collision",
     {.create = CollisionChunkCreate,
      .load = CollisionChunkLoad,
      .bloat = CollisionChunkBloat,
      .destroy = CollisionChunkDestroy}},
    {u"Light",
     {.create = LightChunkCreate,
      .load = LightChunkLoad,
      .bloat = nullptr,
      .destroy = LightChunkDestroy}},
    {u"Shore",
     {.create = ShoreChunkCreate,
      .load = ShoreChunkLoad,
      .bloat = nullptr,
      .destroy = ShoreChunkDestroy}},
    {u"Sight",
     {.create = SightCreate, .load = SightLoad, .bloat = SightBloat, .destroy = SightDestroy}},
    {u"Sound",
     {.create = SoundChunkCreate,
      .load = SoundChunkLoad,
      .bloat = nullptr,
      .destroy = SoundChunkDestroy}},
    {u"CubeMap",
     {.create = CubeMapChunkCreate,
      .load = CubeMapChunkLoad,
      .bloat = nullptr,
      .destroy = CubeMapChunkDestroy}},
    {u"VisData",
     {.create = UnbuiltCreate, .load = VisChunkLoad, .bloat = nullptr, .destroy = VisChunkDestroy}},
    {u"Occluders",
     {.create = OccludersChunkCreate,
      .load = OccludersChunkLoad,
      .bloat = nullptr,
      .destroy = OccludersChunkDestroy}},
    {u"PathEngine",
     {.create = PathEngineCreate,
      .load = PathEngineLoad,
      .bloat = PathEngineBloat,
      .destroy = PathEngineDestroy}},
};
// Catches a missing or extra row, but not two rows that were swapped.
static_assert(sizeof(s_chunkInfo) / sizeof(s_chunkInfo[0]) == MAP_CHUNK_KINDS);

struct ChunkEntry {
    // Index into s_chunkInfo.
    uint32_t kind;
    // Read only by MapDataBloat; MapDataLoad looks for the dependency twin whatever the value.
    uint32_t flags;
};

// The order is the order of work, not of numbers: header first to reject wrong files, parameters
// next for the bounds, zones (3) before terrain (2), then water (6) and environment (9), which
// uses both terrain and water. A kind that reads another's member must come after it.
const ChunkEntry s_clientChunks[] = {{0, 0},  {12, 0}, {4, 0},  {3, 0},  {14, 0}, {19, 0}, {2, 0},
                                     {7, 0},  {6, 0},  {8, 0},  {9, 0},  {10, 0}, {15, 0}, {16, 0},
                                     {17, 0}, {18, 0}, {20, 0}, {21, 0}, {22, 0}};
// The client list with the two editor kinds added, 1 after the parameters and 13 at the end, which
// makes 21 entries.
const ChunkEntry s_editChunks[] = {{0, 0},  {12, 0}, {1, 0},  {4, 0},  {3, 0},  {14, 0}, {19, 0},
                                   {2, 0},  {7, 0},  {6, 0},  {8, 0},  {9, 0},  {10, 0}, {15, 0},
                                   {16, 0}, {17, 0}, {18, 0}, {20, 0}, {21, 0}, {22, 0}, {13, 0}};
// Leaves out zones, collision, water, environment and the other kinds a server map does not carry.
// Props and terrain have their dependency twins skipped in conversion, so the output holds no twin
// for them.
const ChunkEntry s_serverChunks[] = {{0, 0},
                                     {12, 0},
                                     {4, MAP_CHUNK_FLAG_NO_DEPENDENCIES},
                                     {2, MAP_CHUNK_FLAG_NO_DEPENDENCIES},
                                     {7, 0},
                                     {8, 0},
                                     {10, 0},
                                     {17, 0},
                                     {22, 0}};

struct MapTypeInfo {
    // Written by hand and used as the only loop bound over the list, so it must be changed
    // together with the list.
    uint32_t count;
    const ChunkEntry* chunks;
    // The stage at which maps of this type are loaded; it is part of each tag looked up, so chunks
    // stored at another stage are not found.
    uint32_t stage;
    // Written to the container that MapDataBloat makes. RiffTypeValid accepts the two values used
    // below and no others.
    uint32_t riffType;
};

// The row number is the map type. The second and fourth rows share the edit list and differ in
// stage alone.
const MapTypeInfo s_mapTypes[MAP_TYPES] = {
    {19, s_clientChunks, MAP_STAGE_BLOATED, 3},
    {21, s_editChunks, MAP_STAGE_RAW, 1},
    {9, s_serverChunks, MAP_STAGE_BLOATED, 1},
    {21, s_editChunks, MAP_STAGE_BLOATED, 1},
};

const ChunkInfo& Info(uint32_t kind) {
    // Guards both the lists above and MapChunkGetName, whose kind comes from outside.
    ASSERTMSG(kind < MAP_CHUNK_KINDS, "ptr->id < arrsize(s_chunkInfo)");
    return s_chunkInfo[kind];
}

// The members must start out null, since the create and load procedures assert that before filling
// them. All 32 render flags start set.
MapData* NewMapData(uint32_t type) {
    MapData* map = new MapData();
    map->type = type;
    map->renderFlags = 0xFFFFFFFF;
    return map;
}

// Frees the overlays and the record itself. Objects made by chunk procedures are not touched, so
// their destroy procedures must have run first.
void FreeMapData(MapData* map) {
    MapDrawReleaseOverlays(map->overlays);
    delete map;
}

// Checks the container before it is opened, so a wrong file costs one log line and nothing to
// clean up.
bool RiffTypeValid(const char16_t* fileName, uint32_t bytes, const void* data) {
    const uint32_t riffType = RiffGetType(bytes, data);
    if (riffType == 1 || riffType == 3)
        return true;
    char ref[800];
    MapFileRefName(fileName, ref, sizeof ref);
    LogMsg(LOG_ERROR, "Map '%s' is not a valid riff type", ref);
    return false;
}

// Reads a chunk's dependency twin into `names` (closed by an empty name). False when the twin
// is corrupt.
bool ReadDependencies(HRiff riff, uint32_t kind, uint32_t stage, CArray<char16_t>* names) {
    // Emptied first because callers reuse one array for all kinds; names left from the previous
    // chunk would otherwise be taken for this one's.
    names->Clear();
    const uint32_t tag = MsChunkTag(kind, MAP_CHUNK_TYPE_DEPENDENCIES, stage);
    uint32_t bytes = 0;
    const void* twin = RiffChunkLock(riff, tag, &bytes);
    // No twin is normal and leaves the array empty, which callers read as "no dependencies".
    if (!twin)
        return true;
    const bool ok = MapPath(bytes, twin, names);
    RiffChunkUnlock(riff, tag);
    // The closing zero also means that a twin without a single name leaves a count of 1, so the
    // kind still counts as present and is loaded rather than created.
    if (ok)
        names->Add(0);
    return ok;
}

} // namespace

// Keeps the pointer and makes no copy, so the record must outlive its use. Install it before
// loading maps and leave it until they are destroyed; null goes back to the refusing procedures.
void MapDataSetAgentChunks(const MapAgentChunks* chunks) {
    s_agentChunks = chunks ? chunks : &NULL_AGENT_CHUNKS;
}

void MapDataResetAgentChunksForTest() {
    s_agentChunks = &NULL_AGENT_CHUNKS;
}

const char16_t* MapChunkGetName(uint32_t kind) {
    return Info(kind).name;
}

bool MapIsPlayback() {
    // Tests from left to right: the event layer is asked only when a property context exists and
    // its event slot is filled.
    return PropContextGet() && PropContextGetSlot(PROP_SLOT_EVENT) && EventIsPlayback();
}

void MapFileRefName(const char16_t* fileName, char* out, unsigned outChars) {
    // A name that encodes an archive file id is shown as that number, and any other as its text.
    // By printf rules the width of 8 includes the prefix, so id 0x1a2b prints as 0x001a2b. A null
    // name gives empty text.
    const uint32_t fileId = fileName ? ExtractArchiveFileId(fileName, nullptr) : 0;
    if (fileId)
        StrPrintf(out, outChars, "%#08x", fileId);
    else
        StrToUtf8(out, fileName ? fileName : u"", outChars);
}

void MapDataReportChunk(uint32_t severity, const char16_t* fileName, const char* problem,
                        const char16_t* chunkName, uint32_t stage, uint32_t chunkType) {
    // Checked before the playback test, so a bad index is caught even when nothing will be logged.
    ASSERTMSG(stage < MAP_STAGES, "mapStage < arrsize(s_stageText)");
    ASSERTMSG(chunkType < MAP_CHUNK_TYPES, "chunkType < arrsize(s_typeText)");
    if (MapIsPlayback())
        return;
    char ref[800];
    MapFileRefName(fileName, ref, sizeof ref);
    char chunk[128];
    StrToUtf8(chunk, chunkName, sizeof chunk);
    // For a terrain payload that fails to parse, the line ends in: corrupt chunk 'Terrain Bloated
    // Data'.
    LogMsg(severity, "Map '%s' %s chunk '%s %s %s'", ref, problem, chunk, s_stageText[stage],
           s_typeText[chunkType]);
}

// Returns a complete map that the caller releases with MapDataDestroy, or null after logging the
// reason. A failure part of the way through leaves no half-built map.
MapData* MapDataLoad(uint32_t type, const char16_t* fileName, uint32_t bytes, const void* data,
                     CMsProgress* progress) {
    ASSERTMSG(type < MAP_TYPES, "type < MAP_TYPES");
    ASSERT(fileName && bytes && data && progress);
    if (!RiffTypeValid(fileName, bytes, data))
        return nullptr;
    HRiff riff = RiffOpen(RIFF_CREATE_NOCOPY, bytes, data);
    ASSERT(riff);
    const MapTypeInfo& info = s_mapTypes[type];
    MapData* map = NewMapData(type);
    CArray<char16_t> names(128);
    // Equal shares per kind, whatever its size: 1/19 for a client map, 1/9 for a server map.
    const float share = 1.0f / float(info.count);
    bool loaded = true;
    for (uint32_t i = 0; i < info.count; ++i) {
        const uint32_t kind = info.chunks[i].kind;
        const ChunkInfo& chunk = Info(kind);
        ASSERTMSG(chunk.procs.load, "info.load");
        progress->PushTask(share);
        const char* problem = nullptr;
        uint32_t chunkType = MAP_CHUNK_TYPE_DATA;
        if (!ReadDependencies(riff, kind, info.stage, &names)) {
            problem = "corrupt";
            chunkType = MAP_CHUNK_TYPE_DEPENDENCIES;
        } else {
            const uint32_t tag = MsChunkTag(kind, MAP_CHUNK_TYPE_DATA, info.stage);
            uint32_t chunkBytes = 0;
            const void* chunkData = RiffChunkLock(riff, tag, &chunkBytes);
            // Absent means neither payload nor names. Such a kind gets its default object, or is
            // an error if it has no create procedure. With names alone the load procedure still
            // runs and receives null data.
            if (!chunkData && !names.Count()) {
                if (chunk.procs.create) {
                    // Computed afresh for each kind, because the parameters are filled in during
                    // this loop. Bounds of -3072 to 3072 give 6144.
                    const MapDims dims = {map->params.x1 - map->params.x0,
                                          map->params.y1 - map->params.y0};
                    chunk.procs.create(dims, type, info.stage, progress, map);
                } else {
                    problem = "missing";
                }
            } else {
                const bool ok =
                    chunk.procs.load(info.stage, fileName, type, chunkBytes, chunkData,
                                     names.Count() ? names.Ptr() : nullptr, progress, map);
                if (!ok)
                    problem = "corrupt";
            }
            // Done before the problem is handled, so the lock is released on failure too.
            if (chunkData)
                RiffChunkUnlock(riff, tag);
        }
        if (problem) {
            MapDataReportChunk(LOG_ERROR, fileName, problem, chunk.name, info.stage, chunkType);
            // Undoes the kinds before this one, latest first: a failure at i = 4 destroys entries
            // 3, 2, 1 and 0. The failed kind is left out, so its load procedure must clean up
            // after itself. The test decrements after comparing, which lets the unsigned counter
            // stop at zero.
            for (uint32_t j = i; j-- > 0;) {
                const ChunkInfo& earlier = Info(info.chunks[j].kind);
                if (earlier.procs.destroy)
                    earlier.procs.destroy(info.stage, map);
            }
            FreeMapData(map);
            map = nullptr;
            loaded = false;
            break;
        }
        progress->PopTask();
    }
    HandleClose(riff);
    // Runs once all kinds are in place, and not for a map that was refused.
    if (loaded)
        MapParamsFinish(&map->params);
    return map;
}

// Builds a map with no file behind it: each kind that has a create procedure makes its default
// object, and the rest, such as the header, are skipped. Progress must not be null.
MapData* MapDataCreate(uint32_t type, MapDims dims, CMsProgress* progress) {
    ASSERTMSG(type < MAP_TYPES, "type < MAP_TYPES");
    const MapTypeInfo& info = s_mapTypes[type];
    MapData* map = NewMapData(type);
    const float share = 1.0f / float(info.count);
    for (uint32_t i = 0; i < info.count; ++i) {
        const ChunkInfo& chunk = Info(info.chunks[i].kind);
        progress->PushTask(share);
        // Results are not looked at; a kind that makes nothing leaves its member null.
        if (chunk.procs.create)
            chunk.procs.create(dims, type, info.stage, progress, map);
        progress->PopTask();
    }
    return map;
}

void MapDataDestroy(MapData* map) {
    ASSERTMSG(map, "map");
    MapParamsClose();
    const MapTypeInfo& info = s_mapTypes[map->type];
    // Backwards through the list, so that objects which use earlier ones go first; the terrain,
    // for example, is gone before the zones.
    for (uint32_t i = info.count; i-- > 0;) {
        const ChunkInfo& chunk = Info(info.chunks[i].kind);
        if (chunk.procs.destroy)
            chunk.procs.destroy(info.stage, map);
    }
    FreeMapData(map);
}

// Rewrites a container for targetStage by reading the chunks of the stage below and storing each
// under its new tag. The same chunk list drives it, so kinds outside the type's list are not
// carried over.
bool MapDataBloat(const char16_t* fileName, uint32_t bytes, const void* data, uint32_t type,
                  uint32_t targetStage, CMsProgress* progress, CArray<uint8_t>* out) {
    ASSERT(fileName && bytes && data && progress);
    ASSERTMSG(type < MAP_TYPES, "mapType < MAP_TYPES");
    ASSERTMSG(targetStage < MAP_STAGES, "mapStage < MAP_STAGES");
    ASSERTMSG(type != MAP_TYPE_EDIT || targetStage == MAP_STAGE_RAW,
              "mapType != MAP_TYPE_EDIT || mapStage == MAP_STAGE_RAW");
    ASSERTMSG(out, "buffer");
    if (!RiffTypeValid(fileName, bytes, data))
        return false;
    const MapTypeInfo& info = s_mapTypes[type];
    // Target 2 (Bloated) reads stage 1 (Stripped). Target 0 reads stage 0, since subtracting from
    // an unsigned zero would wrap around.
    const uint32_t sourceStage = targetStage ? targetStage - 1 : 0;
    HRiff source = RiffOpen(RIFF_CREATE_NOCOPY, bytes, data);
    ASSERT(source);
    HRiff dest = RiffCreate(info.riffType);
    ASSERT(dest);
    // Carries parsed objects from one kind's expansion to the next. It starts zeroed, because the
    // bloat procedures assert that their slot is empty and the cleanup tests for null.
    MapBloatState state{};
    CArray<char16_t> names(128);
    CArray<uint8_t> twin(128);
    const float share = 1.0f / float(info.count);
    bool ok = true;
    for (uint32_t i = 0; i < info.count && ok; ++i) {
        const uint32_t kind = info.chunks[i].kind;
        const ChunkInfo& chunk = Info(kind);
        progress->PushTask(share);
        // Needed here as well as in ReadDependencies, which entries flagged as having no
        // dependencies skip.
        names.Clear();
        if (!(info.chunks[i].flags & MAP_CHUNK_FLAG_NO_DEPENDENCIES) &&
            !ReadDependencies(source, kind, sourceStage, &names)) {
            MapDataReportChunk(LOG_ERROR, fileName, "corrupt", chunk.name, sourceStage,
                               MAP_CHUNK_TYPE_DEPENDENCIES);
            ok = false;
            break;
        }
        const uint32_t sourceTag = MsChunkTag(kind, MAP_CHUNK_TYPE_DATA, sourceStage);
        uint32_t chunkBytes = 0;
        const void* chunkData = RiffChunkLock(source, sourceTag, &chunkBytes);
        // An absent kind that can be created is left out of the result as well; MapDataLoad makes
        // its default object later. One that cannot be created ends the conversion.
        if (!chunkData && !names.Count()) {
            if (!chunk.procs.create) {
                MapDataReportChunk(LOG_ERROR, fileName, "missing", chunk.name, sourceStage,
                                   MAP_CHUNK_TYPE_DATA);
                ok = false;
                break;
            }
            progress->PopTask();
            continue;
        }
        const uint32_t destTag = MsChunkTag(kind, MAP_CHUNK_TYPE_DATA, targetStage);
        CArray<uint8_t>* chunkOut = RiffChunkLockWrite(dest, destTag);
        ASSERT(chunkOut);
        bool result = true;
        if (chunk.procs.bloat)
            result = chunk.procs.bloat(targetStage, type, chunkBytes, chunkData,
                                       names.Count() ? names.Ptr() : nullptr, &state, progress,
                                       chunkOut);
        // The plain copy, for kinds without a bloat procedure and for those that succeeded without
        // writing. Output already written is left alone.
        if (result && !chunkOut->Count() && chunkData)
            chunkOut->AddArray(static_cast<const uint8_t*>(chunkData), chunkBytes);
        RiffChunkUnlockWrite(dest, destTag);
        if (chunkData)
            RiffChunkUnlock(source, sourceTag);
        if (!result) {
            MapDataReportChunk(LOG_ERROR, fileName, "corrupt", chunk.name, sourceStage,
                               MAP_CHUNK_TYPE_DATA);
            ok = false;
            break;
        }
        // The names are stored again under the target stage's tag, otherwise loading the new
        // container would not find them.
        if (names.Count()) {
            const uint32_t twinTag = MsChunkTag(kind, MAP_CHUNK_TYPE_DEPENDENCIES, targetStage);
            CArray<uint8_t>* twinOut = RiffChunkLockWrite(dest, twinTag);
            ASSERT(twinOut);
            MapPathWrite(names.Ptr(), twinOut);
            RiffChunkUnlockWrite(dest, twinTag);
        }
        progress->PopTask();
    }
    // Reached on success and on failure, so objects gathered before an error are freed too. None
    // of them leave this function.
    PropsDestroy(state.props);
    CollisionDestroy(state.collision);
    if (state.terrain)
        TerrainDestroy(state.terrain);
    if (state.zones)
        ZonesDestroy(state.zones);
    // The output array is handed over only here, so a failed conversion writes nothing to it.
    if (ok)
        RiffSave(dest, out);
    HandleClose(source);
    HandleClose(dest);
    return ok;
}
