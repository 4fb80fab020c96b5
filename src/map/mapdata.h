// Map files: the map record a load produces, the table of chunk kinds with their procedures,
// the map types with their chunk orders, and the drivers that load, create, expand and destroy
// a map held as a chunked container image.
#pragma once

#include "map/chunk/mschunk.h"

#include <cstdint>

enum : uint32_t {
    MAP_CHUNK_HEADER = 0,
    MAP_CHUNK_EDITOR_OLD = 1,
    MAP_CHUNK_TERRAIN = 2,
    MAP_CHUNK_ZONES = 3,
    MAP_CHUNK_PROPS = 4,
    MAP_CHUNK_OBSOLETE_1 = 5,
    MAP_CHUNK_WATER = 6,
    MAP_CHUNK_MISSION = 7,
    MAP_CHUNK_PATH = 8,
    MAP_CHUNK_ENVIRONMENT = 9,
    MAP_CHUNK_LOCATIONS = 10,
    MAP_CHUNK_OBSOLETE_2 = 11,
    MAP_CHUNK_MAP_PARAMETERS = 12,
    MAP_CHUNK_EDITOR = 13,
    MAP_CHUNK_COLLISION = 14,
    MAP_CHUNK_LIGHT = 15,
    MAP_CHUNK_SHORE = 16,
    MAP_CHUNK_SIGHT = 17,
    MAP_CHUNK_SOUND = 18,
    MAP_CHUNK_CUBEMAP = 19,
    MAP_CHUNK_VISDATA = 20,
    MAP_CHUNK_OCCLUDERS = 21,
    MAP_CHUNK_PATHENGINE = 22,
    MAP_CHUNK_KINDS = 23,
};

enum : uint32_t {
    MAP_TYPE_CLIENT = 0,
    MAP_TYPE_EDIT = 1,
    MAP_TYPE_SERVER = 2,
    MAP_TYPE_CLIENT_FULL = 3,
    MAP_TYPES = 4,
};

constexpr uint32_t MAP_CHUNK_FLAG_NO_DEPENDENCIES = 0x1;
constexpr uint32_t MAP_HEADER_SIGNATURE = 0x39871124;
constexpr uint32_t MAP_HEADER_VERSION = 3;
constexpr uint32_t MAP_MISSION_START_TYPES = 3;
constexpr uint32_t CHUNK_DIMS = 3072;

struct MapParams {
    float x0, y0, x1, y1;
    uint32_t flags; // bits 24-31: the map version
    uint32_t identity[4];
};

struct MapStartPoint {
    float x, y;
    float angle; // radians
    uint32_t value;
};

struct MapMission {
    CArray<MapStartPoint> start[MAP_MISSION_START_TYPES] = {
        CArray<MapStartPoint>(16), CArray<MapStartPoint>(16), CArray<MapStartPoint>(16)};
    float eye[3];
    float target[3];
};

struct MapCollision;
struct MapLocations;
struct MapPathObject; // the path front's object, owned by the agent layer
struct MapPathEngine;
struct MapProps;
struct MapSight;
struct MapTerrain;
struct MapCubeMap;
struct MapEnvironment;
struct MapLight;
struct MapOccluders;
struct MapOverlaySet;
struct MapShore;
struct MapSound;
struct MapVisData;
struct MapWater;
struct MapZones;

struct MapData {
    uint32_t type;
    MapParams params;
    MapLocations* locations;
    MapMission mission;
    MapPathObject* path;
    MapPathEngine* pathEngine;
    MapProps* props;
    MapSight* sight;
    MapTerrain* terrain;
    MapCollision* collision;
    uint32_t mapNumber;
    uint32_t frameCounter;
    float lastCamera[9];
    uint32_t cinematic;
    uint32_t updateFlags;
    uint32_t pathTileTexture;
    MapCubeMap* cubeMap;
    MapEnvironment* environment;
    MapLight* light;
    uint32_t renderFlags;
    CArray<uintptr_t> renderModels{64};
    MapOccluders* occluders;
    MapShore* shore;
    MapSound* sound;
    MapVisData* visData;
    MapWater* water;
    MapZones* zones;
    MapOverlaySet* overlays; // made by the map's drawing on first use
};

struct MapBloatState {
    MapParams params;
    MapProps* props;
    MapZones* zones;
    MapTerrain* terrain;
    MapCollision* collision;
};

struct MapDims {
    float x, y;
};

// Chunk procedures as the drivers call them (see MapDataLoad and friends).
using MapChunkCreateProc = bool (*)(MapDims dims, uint32_t type, uint32_t stage,
                                    CMsProgress* progress, MapData* map);
using MapChunkLoadProc = bool (*)(uint32_t stage, const char16_t* fileName, uint32_t type,
                                  uint32_t bytes, const void* data, const char16_t* dependencies,
                                  CMsProgress* progress, MapData* map);
using MapChunkBloatProc = bool (*)(uint32_t targetStage, uint32_t type, uint32_t bytes,
                                   const void* data, const char16_t* dependencies,
                                   MapBloatState* state, CMsProgress* progress,
                                   CArray<uint8_t>* out);
using MapChunkDestroyProc = void (*)(uint32_t stage, MapData* map);

struct MapChunkProcs {
    MapChunkCreateProc create;
    MapChunkLoadProc load;
    MapChunkBloatProc bloat;
    MapChunkDestroyProc destroy;
};

// The chunk kinds that the agent layer owns (path, sight, the outside library's mesh). The map
// layer calls them through this one record; until the agent layer installs it, loading or
// expanding such a chunk fails and creating one leaves the member empty.
struct MapAgentChunks {
    MapChunkProcs path;
    MapChunkProcs sight;
    MapChunkProcs pathEngine;
};
void MapDataSetAgentChunks(const MapAgentChunks* chunks);
void MapDataResetAgentChunksForTest();

const char16_t* MapChunkGetName(uint32_t kind);

MapData* MapDataLoad(uint32_t type, const char16_t* fileName, uint32_t bytes, const void* data,
                     CMsProgress* progress);
MapData* MapDataCreate(uint32_t type, MapDims dims, CMsProgress* progress);
bool MapDataBloat(const char16_t* fileName, uint32_t bytes, const void* data, uint32_t type,
                  uint32_t targetStage, CMsProgress* progress, CArray<uint8_t>* out);
void MapDataDestroy(MapData* map);
void MapDataReportChunk(uint32_t severity, const char16_t* fileName, const char* problem,
                        const char16_t* chunkName, uint32_t stage, uint32_t chunkType);

// True while the calling thread's event context replays an event file; false on threads
// without one (expansions on the file client's thread).
bool MapIsPlayback();

// The reference name of a file in messages: "%#08x" of an archive file id, else the path.
void MapFileRefName(const char16_t* fileName, char* out, unsigned outChars);
