// The zones of a map: polygons that scatter placed models by their definitions. This holds the
// zone list with each polygon's edge tree and coverage bitmap, the definitions and the
// ground-cover list, and the Zones chunk in its stored and expanded forms.
#pragma once

#include "base/rtl/array.h"
#include "base/rtl/math.h"

#include "spatial/partition.h"

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

constexpr uint32_t ZONES_SIGNATURE = 0x59220320;
constexpr uint32_t ZONES_VERSION = 10;
constexpr uint32_t ZONE_MAX_VERTICES = 100;
constexpr float ZONE_SQUARE = 192.0f;

enum : uint8_t {
    ZONE_COVER_OUTSIDE = 0,
    ZONE_COVER_BORDER = 1,
    ZONE_COVER_INSIDE = 3,
};

struct ZoneBspNode {
    float sx, sy, dx, dy;
    int32_t front, back;
};

struct Zone {
    uint32_t defId; // 0: none
    uint8_t seed;
    float waterLevel;
    uint32_t firstVertex;
    uint32_t vertexCount;
    int32_t root;
    uint32_t coverageOffset;
    int32_t bounds[4]; // x0, y0, x1, y1 in squares
};

constexpr uint32_t ZONE_LEVEL_COUNT = 5;
constexpr uint32_t ZONE_SLOTS_PER_CHUNK = 5;
constexpr uint32_t ZONE_PATTERN_COUNT = 5;

// One layer of a definition: what one kind of placement looks like. Its models are the
// definition's model entries [firstModel, firstModel + modelCount).
struct ZoneLayer {
    uint32_t level;
    uint32_t fadeClass;
    float fadeStart;
    float radius;
    float spacing;
    float density;
    float scale;
    uint32_t pattern;
    uint32_t modelCount;
    uint32_t firstModel;
    const struct ZoneModelEntry* models; // the layer's first model entry
};

struct ZoneModelEntry {
    float probability; // cumulative within its layer
    uint32_t flags;
    std::u16string name;
    uintptr_t record = 0;       // the model record, made on first use
    float impostorDistance = 0; // filled with the model record
    float top = 0;              // the model's top height, with the record
    bool fadeExempt = false;    // never faded for hiding the view, with the record
};

struct ZoneDef {
    uint32_t id;
    std::u16string name; // definitions read from map files have none
    uint32_t layerCount;
    uint32_t modelCount;
    std::vector<uint8_t> values; // the layer and model values as stored (25 n + 8 m bytes)
    std::vector<std::u16string> models;
    std::vector<ZoneLayer> layers;
    std::vector<ZoneModelEntry> entries;
    uint32_t refCount = 0;
};

// A placed model of the zone map (levels 1-4), or a ground-cover placement of level 0 whose
// model word is its cluster index. Each prop stored in a cell takes a new stamp (0 once its cell
// is cleared); the drawing makes a placed prop's model for its stamp, from its layer's model
// entry, lit flag, place and scale.
struct ZoneProp {
    uintptr_t model = 0;
    uint32_t stamp = 0;
    bool lit = false; // its point reads fully lit on the terrain's light map
    float scale = 1.0f;
    uint8_t mipLevel = 0;
    uint8_t modelIndex = 0;
    Coord3f position{0, 0, 0};
    Coord3f forward{0, 0, 0};
    Coord3f up{0, 0, 0};
    float occlusionHold = 1.5f;
    float opacity = 1.0f;
    const ZoneLayer* layer = nullptr;
    int32_t animStamp = -1;
};

// One level of the zone map: a window of cells that follows the camera, held in a ring.
struct ZoneLevel {
    int32_t active[4] = {0, 0, 0, 0}; // half-open, in cells; all zero when empty
    int32_t bounds[4] = {0, 0, 0, 0};
    uint32_t width = 0, height = 0;
    std::vector<uint32_t> cells; // cell words: count << 29 | slot mask << 24 | run index
    int32_t origin[2] = {0, 0};
    int32_t ring[2] = {0, 0};
};

// Runs of k prop records handed out from pool k; freed runs are reused last in, first out.
struct ZonePool {
    std::vector<ZoneProp> props;
    std::vector<uint32_t> freeRuns;
};

struct MapZones;
// What fills a cell entering a level's window and what makes and drops the ground-cover
// cluster of a level-0 block. Null procedures leave cells empty and blocks without clusters.
struct ZoneCellProcs {
    void (*populate)(MapZones* zones, uint32_t level, int32_t cx, int32_t cy, uintptr_t user);
    void (*buildCluster)(MapZones* zones, uint32_t cluster, int32_t cx, int32_t cy, uintptr_t user);
    uintptr_t user;
};

// The bits of the visibility grid for the camera's 32-tile block, per grid level: the main
// view's and the reflection's, each (400 >> level) bits a row in ((400 >> level) + 31) / 32
// words a row, 25 blocks around the camera's.
struct ZoneVisBits {
    const uint32_t* normal[ZONE_LEVEL_COUNT];
    const uint32_t* reflect[ZONE_LEVEL_COUNT];
    uint32_t wordCount[ZONE_LEVEL_COUNT]; // words in each bitmap of the level
};

enum : uint32_t {
    ZONE_CLUSTER_FLAG_ALPHA = 0x1,         // drawn with the alpha program
    ZONE_CLUSTER_FLAG_MULTITEXTURED = 0x2, // the terrain light map is its second texture
};

// The ground cover of one 4 x 4 block of level-0 cells, drawn as one model. Each build of a
// block's cluster takes a new stamp (0: no props); the drawing remakes the block's model when
// the stamp it made it for has moved on.
struct ZoneCluster {
    float centre[2] = {0, 0};
    float meanZ = 0;
    float lightOffset[2] = {0, 0};  // the corner of the terrain chunk holding the block, negated
    int32_t block[2] = {0, 0};      // the block's first cell
    int32_t lightChunk[2] = {0, 0}; // the terrain chunk of its light map, rows from the top
    uint32_t stamp = 0;
    uint8_t alpha = 0;
};

struct ZoneMap {
    bool hasLevels = false;
    uint32_t detail = 1;
    Coord3f camera{0, 0, 0};
    Coord3f lookAt{0, 0, 0};
    Coord3f viewDir{0, 0, 0};
    float viewDistance = 0;
    bool propsInvalid = true;
    bool occlusionFadeOff = false;
    float windPhase = 0;
    std::vector<ZoneProp*> visibleProps[2];   // main view, reflection view
    std::vector<uint32_t> visibleClusters[2]; // cluster record indices
    ZoneLevel levels[ZONE_LEVEL_COUNT];
    ZonePool pools[ZONE_SLOTS_PER_CHUNK + 1];
    std::vector<ZoneCluster> clusters;
    ZoneCellProcs procs{
        .populate = nullptr,
        .buildCluster = nullptr,
        .user = 0,
    };
    // Preparations of the ground cover (the drawing remakes its atlas when this moves on) and
    // cluster builds (the stamps).
    uint32_t coverChanges = 0;
    uint32_t clusterBuilds = 0;
    // Cells stored or cleared (the drawing brings its prop models up to date when this moves
    // on) and props stored (the stamps).
    uint32_t propChanges = 0;
    uint32_t propBuilds = 0;
};

struct ZoneCover {
    std::u16string name;
    uint32_t cluster;
    uint8_t sizeCode;
};

struct ZonePartitionOwner;
// What the drawing keeps with the zones (the ground cover's atlas, geometry and cluster
// models): made above the map at the first draw, released with the zones through the map's
// drawing record.
struct ZonesDrawing;

// What the zones know of a model file of a level 1-4 layer, read once from its collision data.
struct ZoneModelRecord {
    std::u16string name;
    float radius = 0;
    float top = 0;
    float fadeDistance = 3000; // 3000 to 16000
    bool fadeExempt = false;
};

// A placement handed to the path and sight builds. The file name is the definition's.
struct ZonePlacement {
    const char16_t* fileName;
    Coord3f position;
    Coord3f forward;
    Coord3f up;
    float size; // the model's radius times the scale
    float scale;
};

// While the placements are collected: where they go and which cells were collected.
struct ZonePlacementCollector {
    CArray<ZonePlacement>* out;
    bool skipZeroSize;
    uint64_t count; // placements appended
    std::unordered_set<uint64_t> cells;
};

struct MapZones {
    float mapRect[4] = {};
    uint32_t mapFlags = 0;
    // Definitions by id; entry 0 is always empty. Released ids are reused last in, first out.
    std::vector<std::unique_ptr<ZoneDef>> defs;
    std::vector<uint32_t> freeIds;
    uint32_t defChanges = 0;
    std::vector<std::u16string> names; // every model name the definitions consumed, in order
    std::vector<ZoneCover> cover;
    std::vector<Zone> zones;
    CArray<Coord2f> vertices;
    CArray<ZoneBspNode> nodes;
    CArray<uint8_t> coverage;
    // Every zone over its polygon's bounding rect, in cells of 16 tiles.
    std::unique_ptr<CPartition> partition;
    std::vector<std::unique_ptr<ZonePartitionOwner>> owners;
    uintptr_t environment = 0;
    uintptr_t terrain = 0;
    ZoneMap map;
    // The model records of placed layer models, by lower-cased file name.
    std::vector<std::unique_ptr<ZoneModelRecord>> modelRecords;
    std::unordered_map<std::u16string, uint32_t> modelByName;
    ZonePlacementCollector* collector = nullptr;
    std::vector<uint32_t> popZones; // the zones of the cell being populated
    bool warnedPlacement = false;   // a placement refused for bad data was logged
    ZonesDrawing* drawing = nullptr;
};

// The cell sizes, reaches and cut-off distances of the zone map's levels for a detail factor.
float ZoneCellSize(uint32_t level);
float ZoneReach(uint32_t level, uint32_t detail);
int32_t ZoneHalfSize(uint32_t level, uint32_t detail);
float ZoneCutOff(uint32_t level, uint32_t detail);

MapZones* ZonesCreate(const float mapRect[4], uint32_t mapFlags);
void ZonesDestroy(MapZones* zones);
// The detail factor of zone maps created afterwards (0 means 1): 2 in high-detail mode.
void ZonesSetDetail(uint32_t factor);
uint32_t ZonesGetDetail();
void ZonesSetTerrain(MapZones* zones, uintptr_t terrain);
void ZonesSetEnvironment(MapZones* zones, uintptr_t environment);
void ZonesSetOcclusionFade(MapZones* zones, bool enabled);
// The procedures that fill cells and build clusters; a zone map starts with the zones' own
// population (ZonesPopulateCell, ZonesBuildCluster). Tests put their own in.
void ZonesSetCellProcs(MapZones* zones, const ZoneCellProcs& procs);

// Definitions. Creating one returns its id, or 0 when the layers do not describe one (model
// counts that do not add up, a scale variation outside 0..0.5, an unknown pattern) or the id is
// taken. Id 0 asks for a free id.
uint32_t ZonesCreateDef(MapZones* zones, uint32_t id, const char16_t* name, uint32_t layerCount,
                        uint32_t modelCount, const uint8_t* values,
                        const std::vector<std::u16string>& names);
const ZoneDef* ZonesGetDef(const MapZones* zones, uint32_t id);
// Releases every definition no zone uses.
void ZonesReleaseUnusedDefs(MapZones* zones);

// Enters a zone in the zone partition over its polygon's bounding rect (ZonesAddZone does).
void ZonesEnterPartition(MapZones* zones, uint32_t index);
// The zones whose polygon holds the point, in chunk order.
void ZonesFindAt(const MapZones* zones, Coord2f point, std::vector<uint32_t>* out);

// What the zones read of model files and of the terrain's light map. The default reads
// nothing: no collision data, nothing lit (logged once).
// Installed by `MapDrawInit` (`mapdraw/zonesdraw.cpp`); tests install their own. The default is
// `ZMD_NULL_MODELS` in `zonemodels.cpp`.
struct ZonesModelServices {
    // The model file's collision records (16 bytes each: u32 kind, f32 a, f32 b, u32 unused)
    // and the type word of its class; false when the file has no collision data.
    bool (*readCollision)(const char16_t* fileName, uint32_t* typeWord, CArray<uint8_t>* records);
    // Whether the terrain's light map reads fully lit at the point.
    bool (*pointLit)(uintptr_t terrain, float x, float y);
};
// Fields left null in the record take the default's (nothing made, logged once).
void ZonesSetModelServices(const ZonesModelServices* services);

// The atlas of textures of the sizes (w, h): positions per texture and the atlas size. False
// (logged) when they do not fit one 2048 x 2048 atlas: all at (0, 0), the atlas 2048 x 2048.
bool ZonesPackAtlas(uint32_t count, const uint32_t (*sizes)[2], uint32_t (*positions)[2],
                    uint32_t atlas[2]);

// The zone map: per frame, before rendering, with the camera and its look-at point. `vis` gives
// the visibility grid's bits for the camera's block; null counts every cell as seen by both
// views.
void ZonesUpdate(MapZones* zones, const Coord3f& camera, const Coord3f& lookAt,
                 const ZoneVisBits* vis);
// A visible prop to draw and how far its animation moves on this time.
struct ZonePropStep {
    ZoneProp* prop;
    float step;
};
// The props a view draws (0 main, 1 water reflection), each prop's animation moving on once per
// frame stamp (the main view leaves out props past their level's cut-off), and moves the wind
// on; the drawing draws them, fades them (ZonesFadeProp) and adds the visible clusters.
void ZonesPrepareRender(MapZones* zones, uint32_t view, float seconds, float windStrength,
                        uint32_t frameStamp, std::vector<ZonePropStep>* props);
// Whether a prop of the main view fades for hiding the view when its models meet the ray from
// the camera to the look-at point (it is near, tall, not exempt and its circle meets the ray).
bool ZonesPropMayHide(const MapZones* zones, const ZoneProp* prop);
// A main-view prop's fade for `seconds`: by distance, or for hiding the view while `hides`.
void ZonesFadeProp(MapZones* zones, ZoneProp* prop, float seconds, bool hides);
// Stores the k props of a populated cell in slot order; slotTaken marks the slots they fill.
void ZonesStoreCell(MapZones* zones, uint32_t level, int32_t cx, int32_t cy, uint32_t count,
                    const ZoneProp* props, const bool slotTaken[ZONE_SLOTS_PER_CHUNK]);
// A cell of a level's window: its prop count, first prop (null when empty) and slot mask.
uint32_t ZonesReadCell(MapZones* zones, uint32_t level, int32_t cx, int32_t cy, ZoneProp** first,
                       uint32_t* slotMask);
// Adds a zone; a coverage offset of -1 computes the coverage. False for fewer than 3 vertices
// or a coverage that cannot be computed (vertices not finite, a bitmap out of range).
bool ZonesAddZone(MapZones* zones, uint32_t defId, uint8_t seed, float waterLevel,
                  uint32_t vertexCount, const Coord2f* vertices, int64_t coverageOffset,
                  const int32_t bounds[4]);

uint8_t ZoneCellCoverage(const MapZones* zones, const Zone& zone, uint32_t level, int32_t cx,
                         int32_t cy);
bool ZonePointInside(const MapZones* zones, const Zone& zone, Coord2f p);
bool ZoneDiscInside(const MapZones* zones, const Zone& zone, Coord2f p, float radius);
void ZoneSegmentTest(const MapZones* zones, const Zone& zone, Coord2f start, Coord2f direction,
                     bool* some, bool* all);

// The chunk: the expanded form read into a zones object (null when malformed), and the stored
// form expanded into `out`. `deps` is the chunk's dependency list (names closed by an empty one).
MapZones* ZonesCreateFromData(const float mapRect[4], uint32_t mapFlags, uint32_t bytes,
                              const void* data, const char16_t* deps);
bool ZonesExpand(const float mapRect[4], uint32_t mapFlags, uint32_t bytes, const void* data,
                 CArray<uint8_t>* out);

// ---- Population ----

constexpr uint32_t ZONE_MAX_LAYER_MODELS = 256;
// The model layer's drawing mode of every zone prop.
constexpr uint32_t ZONE_PROP_RENDER_MODE = 8;
// The placements one call may hand out, and the map side it scans: a chunk or a map rectangle
// asking for more is refused (logged), not collected halfway.
constexpr uint64_t ZONE_MAX_PLACEMENTS = uint64_t(1) << 22;
constexpr float ZONE_MAX_MAP_SPAN = 4096.0f * 96.0f;

enum : uint32_t {
    ZONE_MODEL_ANY_WATER = 0x001,
    ZONE_MODEL_NO_PLACEMENT = 0x002,
    ZONE_MODEL_ALONG_NORMAL = 0x004,
    ZONE_MODEL_STEEP = 0x008,
    ZONE_MODEL_FLAT = 0x010,
    ZONE_MODEL_LEAN = 0x020,
    ZONE_MODEL_AT_WATER = 0x040,
    ZONE_MODEL_UNDER_WATER = 0x080,
    ZONE_MODEL_DEEP_WATER = 0x100,
    ZONE_MODEL_TILE_2 = 0x200,
    ZONE_MODEL_TILE_40 = 0x400,
    ZONE_MODEL_SCALE_DOWN = 0x800,
};

// Fills a cell entering its level's window with the props of the zones covering it; the result
// depends only on the cell, the zones, the terrain and the coarser levels' props.
void ZonesPopulateCell(MapZones* zones, uint32_t level, int32_t cx, int32_t cy, uintptr_t user);
// Every placement of levels minLevel..4 over the whole map; the windows are left as they were.
// False (logged, the array as it was) when the map or the placements are too large.
bool ZonesGetPlacements(MapZones* zones, uint32_t minLevel, bool skipZeroSize,
                        CArray<ZonePlacement>* out);
// The value table noise of the placement patterns at (ix, iy) scaled by f.
float ZonesNoise(int32_t ix, int32_t iy, float f);
// The forward and up vectors of a prop turned by yaw (radians) under the model flags on ground
// with the unit normal n.
void ZonesOrient(float yaw, uint32_t flags, const Coord3f& n, Coord3f* forward, Coord3f* up);

// ---- Models and ground cover ----

// The model record of a file (made from its collision data on first use).
const ZoneModelRecord* ZonesModelRecord(MapZones* zones, const std::u16string& fileName);
// The ground-cover record of a file, or null.
const ZoneCover* ZonesFindCover(const MapZones* zones, const std::u16string& fileName);
// Builds the cluster of the level-0 block at (cx, cy), after its cells were populated.
void ZonesBuildCluster(MapZones* zones, uint32_t cluster, int32_t cx, int32_t cy, uintptr_t user);
// The distinct ground-cover records of the level-0 models of the definitions in use, with the
// names as the definitions give them.
void ZonesCoverInUse(const MapZones* zones, std::vector<const ZoneCover*>* covers,
                     std::vector<std::u16string>* names);
// The texture size of a ground-cover size code: 8 x 2^ceil(c/2) wide, 8 x 2^floor(c/2) high.
uint32_t ZonesCoverWidth(uint32_t sizeCode);
uint32_t ZonesCoverHeight(uint32_t sizeCode);
// A cluster's fade for the camera: full inside the level-0 window, fading out over its last 768
// units.
void ZonesClusterFade(const MapZones* zones, ZoneCluster* cluster);
