/*
 * Holds a map's zone definitions and zones, and finds the zones that contain a point. A definition
 * arrives as packed arrays, is checked and split into layers, and is stored under its id; each
 * layer's radius picks its grid level, and that level's reach sets where its props start to fade.
 * Zones name their definition by id and count as references to it, and a definition is released
 * only at a count of zero. Zones are entered in a spatial partition once their vertices are
 * stored, and point lookups use it or, without one, scan the zones.
 */
#include "map/zones/zones.h"
#include "map/zones/zones_local.h"

#include "base/rtl/err.h"
#include "base/rtl/log.h"
#include "base/rtl/str.h"
#include "map/mapdrawing.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>

namespace {

constexpr float ZONE_BASE_REACH[ZONE_LEVEL_COUNT] = {1920, 4416, 7296, 12288, 15360};
// Extra cells added to each half-size beyond the whole cells that fit in the reach.
constexpr int32_t ZONE_PAD[ZONE_LEVEL_COUNT] = {4, 1, 1, 1, 1};
// Distance before the reach at which fading starts, indexed by a layer's fade class.
constexpr float ZONE_FADE_SPAN[3] = {500, 1000, 2000};
constexpr unsigned ZONE_PARTITION_TILES = 16;

// Process-wide, read when a zone map is made.
uint32_t s_zoneDetail = 1;

// Copies the bytes because the packed floats may be unaligned: the one-byte patterns shift the
// arrays behind them, so with one layer and one model the probability sits at offset 25.
float ReadF32At(const uint8_t* p) {
    float v;
    std::memcpy(&v, p, 4);
    return v;
}

uint32_t ReadU32At(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

} // namespace

// Cells double in size with each level: 96, 192, 384, 768 and 1536 units.
float ZoneCellSize(uint32_t level) {
    return 96.0f * float(1u << level);
}

// Level 0 leaves the base table from detail 2 on: it reaches 7680 there, not 2 x 1920 = 3840.
float ZoneReach(uint32_t level, uint32_t detail) {
    if (level == 0 && detail >= 2)
        return float(detail) * 3840.0f;
    return float(detail) * ZONE_BASE_REACH[level];
}

// In cells, not units. Level 1 at detail 1: 4416 / 192 = 23 whole cells, plus 1 of padding, gives
// 24.
int32_t ZoneHalfSize(uint32_t level, uint32_t detail) {
    return int32_t(std::floor(ZoneReach(level, detail) / ZoneCellSize(level))) + ZONE_PAD[level];
}

// One cell short of the half-size. At detail 1, level 1 gives 23 x 192 = 4416, equal to its reach,
// while level 0 with its wider padding gives (20 + 4 - 1) x 96 = 2208, past its reach of 1920.
float ZoneCutOff(uint32_t level, uint32_t detail) {
    return float(ZoneHalfSize(level, detail) - 1) * ZoneCellSize(level);
}

// Zero is stored as 1, since every reach is multiplied by this factor and would otherwise be 0.
void ZonesSetDetail(uint32_t factor) {
    s_zoneDetail = factor ? factor : 1;
}

uint32_t ZonesGetDetail() {
    return s_zoneDetail;
}

// Stores the handle only; no cell is refilled here.
void ZonesSetTerrain(MapZones* zones, uintptr_t terrain) {
    ASSERTMSG(zones, "zones");
    zones->terrain = terrain;
}

void ZonesSetEnvironment(MapZones* zones, uintptr_t environment) {
    ASSERTMSG(zones, "zones");
    zones->environment = environment;
}

void ZonesSetOcclusionFade(MapZones* zones, bool enabled) {
    ASSERTMSG(zones, "zones");
    zones->map.occlusionFadeOff = !enabled;
}

void ZonesSetCellProcs(MapZones* zones, const ZoneCellProcs& procs) {
    ASSERTMSG(zones, "zones");
    zones->map.procs = procs;
}

// Returns the id used, or 0 when refused. The caller must supply 25 * n + 8 * m readable bytes in
// values, as only the number of names is checked against m. Passing id 0 asks for a free id. A
// definition with zero models is logged but still accepted.
uint32_t ZonesCreateDef(MapZones* z, uint32_t id, const char16_t* name, uint32_t n, uint32_t m,
                        const uint8_t* values, const std::vector<std::u16string>& names) {
    ASSERTMSG(z, "zones");
    // Counted before the checks, so a refused definition also moves this number.
    ++z->defChanges;
    if (!m)
        LogMsg(LOG_INFO, "Zones: Zone id #%d has zero models", int(id));
    if (names.size() != m)
        return 0;
    // The stored arrays, one field after another: fade classes, radii, spacings, densities,
    // scale variations, patterns (bytes), model counts; then probabilities and flags.
    const uint8_t* fade = values;
    const uint8_t* radius = fade + 4 * size_t(n);
    const uint8_t* spacing = radius + 4 * size_t(n);
    const uint8_t* density = spacing + 4 * size_t(n);
    const uint8_t* scale = density + 4 * size_t(n);
    const uint8_t* pattern = scale + 4 * size_t(n);
    const uint8_t* counts = pattern + size_t(n);
    const uint8_t* probability = counts + 4 * size_t(n);
    const uint8_t* flags = probability + 4 * size_t(m);
    auto def = std::make_unique<ZoneDef>();
    def->name = name ? name : u"";
    def->layerCount = n;
    def->modelCount = m;
    def->values.assign(values, values + 25 * size_t(n) + 8 * size_t(m));
    def->models = names;
    // Running sum of model counts, in 64 bits so that huge counts cannot wrap around and pass the
    // check against m.
    uint64_t first = 0;
    for (uint32_t i = 0; i < n; ++i) {
        ZoneLayer layer{};
        layer.fadeClass = ReadU32At(fade + 4 * i);
        layer.radius = ReadF32At(radius + 4 * i);
        layer.spacing = ReadF32At(spacing + 4 * i);
        layer.density = ReadF32At(density + 4 * i);
        layer.scale = ReadF32At(scale + 4 * i);
        layer.pattern = pattern[i];
        layer.modelCount = ReadU32At(counts + 4 * i);
        layer.firstModel = uint32_t(first);
        first += layer.modelCount;
        // The scale test is written negated so that NaN fails it too.
        if (!(layer.scale >= 0 && layer.scale <= 0.5f) || layer.pattern >= ZONE_PATTERN_COUNT ||
            first > m)
            return 0;
        // The population draws a model index of 8 bits and places props by these values: a
        // layer whose values are not finite, or whose radius is negative, places nothing sane.
        if (layer.modelCount > ZONE_MAX_LAYER_MODELS || !std::isfinite(layer.radius) ||
            layer.radius < 0 || !std::isfinite(layer.spacing) || !std::isfinite(layer.density)) {
            LogMsg(LOG_ERROR, "Zones: zone id #%d has a layer that cannot be placed (%u models)",
                   int(id), unsigned(layer.modelCount));
            return 0;
        }
        // The first level whose limit exceeds the radius wins; the limits are 9.6, 19.2, 38.4 and
        // 76.8, and larger radii stay on the last level. Radius 5 gives level 0, 10 gives level 1,
        // 45 gives level 3.
        layer.level = ZONE_LEVEL_COUNT - 1;
        for (uint32_t l = 0; l < ZONE_LEVEL_COUNT; ++l)
            if (layer.radius < 9.6f * float(1u << l)) {
                layer.level = l;
                break;
            }
        const float reach = ZoneReach(layer.level, z->map.detail);
        // An unknown fade class takes the middle span of 1000.
        const float span = ZONE_FADE_SPAN[layer.fadeClass < 3 ? layer.fadeClass : 1];
        // Never earlier than half the reach. At detail 1, level 1 with class 0 starts at 4416 -
        // 500 = 3916; level 0 with class 2 would start at 1920 - 2000 = -80 and gets 960 instead.
        layer.fadeStart = std::max(reach / 2, reach - span);
        def->layers.push_back(layer);
    }
    // The layers together must claim every model, not just stay within m.
    if (first != m)
        return 0;
    for (uint32_t k = 0; k < m; ++k) {
        ZoneModelEntry e;
        e.probability = ReadF32At(probability + 4 * k);
        e.flags = ReadU32At(flags + 4 * k);
        e.name = names[k];
        def->entries.push_back(e);
    }
    // Done only after the last push_back, since a growing vector may move its entries and leave
    // these pointers dangling.
    for (ZoneLayer& layer : def->layers)
        layer.models = def->entries.data() + layer.firstModel;
    if (!id) {
        if (!z->freeIds.empty()) {
            id = z->freeIds.back();
            z->freeIds.pop_back();
        } else {
            // Slot 0 is reserved because id 0 means "none", so automatic ids start at 1.
            id = uint32_t(std::max<size_t>(z->defs.size(), 1));
        }
    }
    // Ids index the array: one far beyond the definitions a chunk can hold is refused.
    if (id >= (1u << 20))
        return 0;
    if (z->defs.size() <= id)
        z->defs.resize(size_t(id) + 1);
    // A taken id is refused and the earlier definition stays.
    if (z->defs[id])
        return 0;
    def->id = id;
    z->defs[id] = std::move(def);
    return id;
}

// Null for id 0, for ids past the array and for empty slots.
const ZoneDef* ZonesGetDef(const MapZones* z, uint32_t id) {
    return id && id < z->defs.size() ? z->defs[id].get() : nullptr;
}

void ZonesReleaseUnusedDefs(MapZones* z) {
    for (uint32_t id = 1; id < z->defs.size(); ++id) {
        if (!z->defs[id] || z->defs[id]->refCount)
            continue;
        z->defs[id].reset();
        z->freeIds.push_back(id);
        ++z->defChanges;
    }
}

// Without levels, neither the partition nor the level windows are made, and ZonesFindAt scans the
// zones.
MapZones* ZonesCreateObject(const float mapRect[4], uint32_t mapFlags, bool withLevels) {
    MapZones* z = new MapZones;
    for (int i = 0; i < 4; ++i)
        z->mapRect[i] = mapRect[i];
    z->mapFlags = mapFlags;
    z->defs.resize(1);
    if (!withLevels)
        return z;
    // The partition covers whole cells from the map's left and top edges; a map too large or
    // not finite goes without one and its lookups scan the zones.
    const float cell = float(ZONE_PARTITION_TILES) * 96.0f;
    // Rounded up to whole cells of 1536 units: a map 12288 wide takes 8.
    const float w = std::ceil((mapRect[2] - mapRect[0]) / cell);
    const float h = std::ceil((mapRect[3] - mapRect[1]) / cell);
    if (w >= 1 && w < 256 && h >= 1 && h < 256) {
        z->partition = std::make_unique<CPartition>();
        z->partition->SetOwnerOffset(offsetof(ZonePartitionOwner, owner));
        z->partition->Create(
            Rect2f{mapRect[0], mapRect[3] - h * cell, mapRect[0] + w * cell, mapRect[3]},
            ZONE_PARTITION_TILES);
    }
    ZonesMapCreate(z);
    return z;
}

MapZones* ZonesCreate(const float mapRect[4], uint32_t mapFlags) {
    return ZonesCreateObject(mapRect, mapFlags, true);
}

void ZonesDestroy(MapZones* z) {
    ASSERTMSG(z, "zones");
    // Definitions no zone uses go first; the others must outlast ZonesMapDestroy, because stored
    // props point to their layers. The second release then frees those whose count the loop below
    // brought to zero.
    ZonesReleaseUnusedDefs(z);
    for (const Zone& zone : z->zones)
        if (ZoneDef* def = zone.defId < z->defs.size() ? z->defs[zone.defId].get() : nullptr) {
            ASSERTMSG(def->refCount, "def->refCount");
            --def->refCount;
        }
    if (z->partition)
        z->partition->Destroy();
    // The drawing's cluster models go before the cells they were made from.
    MapDrawReleaseZones(z->drawing);
    z->drawing = nullptr;
    ZonesMapDestroy(z);
    ZonesReleaseUnusedDefs(z);
    // A definition still present here has a reference that no zone accounted for.
    for (size_t id = 1; id < z->defs.size(); ++id)
        ASSERTMSG(!z->defs[id], "!*ptr");
    delete z;
}

// Call after the zone and its vertices are stored. The bounding box is entered, not the outline,
// so lookups must still test the point against the zone.
void ZonesEnterPartition(MapZones* z, uint32_t index) {
    if (!z->partition)
        return;
    const Zone& zone = z->zones[index];
    // Starts inverted, so a zone without vertices keeps x0 > x1 and is not inserted.
    Rect2f r{INFINITY, INFINITY, -INFINITY, -INFINITY};
    for (uint32_t i = 0; i < zone.vertexCount; ++i) {
        const Coord2f& v = z->vertices[zone.firstVertex + i];
        r.x0 = std::min(r.x0, v.x);
        r.y0 = std::min(r.y0, v.y);
        r.x1 = std::max(r.x1, v.x);
        r.y1 = std::max(r.y1, v.y);
    }
    // Allocated singly so that its address stays fixed for the partition's tags while the owners
    // vector grows.
    auto owner = std::make_unique<ZonePartitionOwner>();
    owner->zone = index;
    if (r.x0 <= r.x1 && r.y0 <= r.y1)
        z->partition->InsertRect(owner.get(), r);
    z->owners.push_back(std::move(owner));
}

// Replaces the contents of out with zone indices in ascending order, whichever path is taken.
void ZonesFindAt(const MapZones* z, Coord2f p, std::vector<uint32_t>* out) {
    out->clear();
    if (!z->partition) {
        for (uint32_t i = 0; i < z->zones.size(); ++i)
            if (ZonePointInside(z, z->zones[i], p))
                out->push_back(i);
        return;
    }
    const CPartition& partition = *z->partition;
    const Rect2f& world = partition.World();
    const float cx = std::floor((p.x - world.x0) / partition.CellSize());
    // Rows count down from the top edge. In a world from -6144 to 6144 with cells of 1536, the
    // point (96, 96) falls in column 4, row 3.
    const float cy = std::floor((world.y1 - p.y) / partition.CellSize());
    // Compared as floats before the casts, since converting a negative, oversized or NaN value to
    // unsigned is undefined.
    if (!(cx >= 0 && cy >= 0 && cx < float(partition.Dims().x) && cy < float(partition.Dims().y)))
        return;
    // A zone is entered once in each cell it covers: one cell lists it at most once.
    const IPartition::Cell* cell = partition.CellAt(unsigned(cx), unsigned(cy));
    for (IPartition::Tag* tag = cell->tags.Head(); tag; tag = cell->tags.Next(tag)) {
        const uint32_t index = static_cast<ZonePartitionOwner*>(tag->owner)->zone;
        if (ZonePointInside(z, z->zones[index], p))
            out->push_back(index);
    }
    // Restores the order in which zones were added, which matters because the first zone to fill a
    // cell's slots keeps them.
    std::sort(out->begin(), out->end());
}
