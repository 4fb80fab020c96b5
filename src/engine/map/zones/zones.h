// The zones of a map: polygons that scatter placed models by their definitions. This holds the
// zone list with each polygon's edge tree and coverage bitmap, the definitions and the
// ground-cover list, and the Zones chunk in its stored and expanded forms.
#pragma once

#include "base/rtl/array.h"
#include "base/rtl/math.h"

#include "engine/services/partition.h"

#include <cstdint>
#include <memory>
#include <string>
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
// model word is its cluster index.
struct ZoneProp {
    uintptr_t model = 0;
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

struct ZoneCluster {
    uintptr_t model = 0;
    float alpha = 0;
    uint32_t flags = 0;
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
    ZoneCellProcs procs{nullptr, nullptr, 0};
};

struct ZoneCover {
    std::u16string name;
    uint32_t cluster;
    uint8_t sizeCode;
};

struct ZonePartitionOwner;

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

// The models layer's calls for the zone map's placed models, installed by the assembly. The
// default has no models: it appends nothing and logs once.
struct ZonesModelServices {
    // Advances the model by `seconds` and appends its renderer models (mode 0 main view, 2 the
    // water reflection).
    void (*prepareRender)(uintptr_t model, float seconds, CArray<uintptr_t>* models, uint32_t mode);
    void (*setOpacity)(uintptr_t model, uint32_t opacity);
    void (*release)(uintptr_t model);
    // Whether the ray from origin along the unit direction meets the renderer model within the
    // distance.
    bool (*intersectRay)(uintptr_t grModel, const Coord3f& origin, const Coord3f& direction,
                         float distance);
};
void ZonesSetModelServices(const ZonesModelServices* services);

// The zone map: per frame, before rendering, with the camera and its look-at point. `vis` gives
// the visibility grid's bits for the camera's block; null counts every cell as seen by both
// views.
void ZonesUpdate(MapZones* zones, const Coord3f& camera, const Coord3f& lookAt,
                 const ZoneVisBits* vis);
// Appends the renderer models of a view's visible sets (0 main, 1 water reflection), advancing
// each prop's animation once per frame stamp and fading props by distance and for hiding the
// view.
void ZonesPrepareRender(MapZones* zones, uint32_t view, float seconds, float windStrength,
                        uint32_t frameStamp, CArray<uintptr_t>* models);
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
