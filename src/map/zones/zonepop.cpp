// Zone population: the props a cell of a zone level gets when it enters its window, decided by
// one seeded generator per zone layer, a small noise table, the zone polygons, the terrain and
// the props of the coarser levels around the cell; and the same population run over the whole
// map to hand the placements to the path and sight builds.
#include "base/rtl/err.h"
#include "base/rtl/log.h"
#include "base/rtl/random.h"
#include "map/terrain/terrain.h"
#include "map/zones/zones.h"
#include "map/zones/zones_local.h"

#include <algorithm>
#include <cmath>

namespace {

// Lower corners of the five slots as fractions of the cell. Each slot is a box 0.4 cells wide, and
// the boxes do not overlap, not even with those of neighbouring cells. Slot 0 reaches 0.2 cells
// past the upper y side and slot 1 as far past the upper x side, which is why ZpNeighbourRejects
// also looks at adjoining cells.
constexpr float ZP_SLOT[ZONE_SLOTS_PER_CHUNK][2] = {
    {0.6f, 0.8f}, {0.8f, 0.2f}, {0.4f, 0.4f}, {0.0f, 0.6f}, {0.2f, 0.0f}};
constexpr float ZP_TWO_PI = 6.2831855f;

// A value table of 16 x 16 entries, [row][column].
constexpr float ZP_NOISE[16][16] = {
    {0.0607f, 0.5044f, 0.0287f, 0.6449f, 0.9366f, 0.6452f, 0.6232f, 0.2550f, 0.4150f, 0.0197f,
     0.2829f, 0.0151f, 0.8296f, 0.4967f, 0.9001f, 0.3855f},
    {0.8260f, 0.8870f, 0.5059f, 0.0007f, 0.9588f, 0.4669f, 0.3176f, 0.8010f, 0.1507f, 0.7345f,
     0.3134f, 0.9681f, 0.4908f, 0.9051f, 0.4209f, 0.2831f},
    {0.8239f, 0.2238f, 0.6723f, 0.5786f, 0.1021f, 0.4450f, 0.9774f, 0.4402f, 0.0601f, 0.0001f,
     0.8146f, 0.7065f, 0.2339f, 0.0603f, 0.6804f, 0.0047f},
    {0.0504f, 0.7173f, 0.3066f, 0.2297f, 0.9792f, 0.3121f, 0.9130f, 0.7358f, 0.7350f, 0.0031f,
     0.4273f, 0.8366f, 0.6424f, 0.9750f, 0.7517f, 0.9394f},
    {0.4879f, 0.6982f, 0.5572f, 0.3746f, 0.9147f, 0.0665f, 0.0618f, 0.2859f, 0.6194f, 0.7753f,
     0.0128f, 0.7540f, 0.8851f, 0.6702f, 0.0463f, 0.1983f},
    {0.2238f, 0.2691f, 0.7770f, 0.0006f, 0.2358f, 0.3878f, 0.5813f, 0.1606f, 0.3750f, 0.1143f,
     0.8891f, 0.9503f, 0.8275f, 0.7313f, 0.2632f, 0.0203f},
    {0.4767f, 0.0162f, 0.1824f, 0.6397f, 0.6144f, 0.7920f, 0.5244f, 0.1978f, 0.2423f, 0.7357f,
     0.9890f, 0.3080f, 0.8184f, 0.1633f, 0.6970f, 0.7214f},
    {0.1232f, 0.6777f, 0.9814f, 0.0371f, 0.8081f, 0.5370f, 0.9423f, 0.4055f, 0.8440f, 0.8534f,
     0.0535f, 0.1396f, 0.3668f, 0.9520f, 0.1516f, 0.5431f},
    {0.7414f, 0.1613f, 0.3261f, 0.4239f, 0.9205f, 0.6285f, 0.9007f, 0.6115f, 0.3350f, 0.7022f,
     0.8385f, 0.0352f, 0.6659f, 0.4445f, 0.8046f, 0.5055f},
    {0.7220f, 0.8373f, 0.2951f, 0.1888f, 0.4123f, 0.0536f, 0.5965f, 0.0102f, 0.1659f, 0.7909f,
     0.9141f, 0.7990f, 0.5490f, 0.5227f, 0.2337f, 0.6504f},
    {0.0066f, 0.7916f, 0.1294f, 0.9731f, 0.0575f, 0.0015f, 0.3080f, 0.3616f, 0.6376f, 0.6362f,
     0.6364f, 0.5782f, 0.9566f, 0.6150f, 0.7316f, 0.5220f},
    {0.7208f, 0.3106f, 0.4354f, 0.5064f, 0.9113f, 0.8995f, 0.0416f, 0.9726f, 0.2059f, 0.1462f,
     0.1052f, 0.7022f, 0.7686f, 0.7614f, 0.0000f, 0.3824f},
    {0.9721f, 0.0099f, 0.3964f, 0.0032f, 0.4603f, 0.7563f, 0.7832f, 0.3205f, 0.6875f, 0.6340f,
     0.7505f, 0.4118f, 0.4060f, 0.5276f, 0.5136f, 0.0039f},
    {0.9432f, 0.4697f, 0.0839f, 0.5478f, 0.7322f, 0.0602f, 0.1588f, 0.0335f, 0.7617f, 0.7378f,
     0.5673f, 0.5659f, 0.6901f, 0.4698f, 0.0307f, 0.0386f},
    {0.8381f, 0.8615f, 0.2984f, 0.3056f, 0.7223f, 0.0037f, 0.4518f, 0.3850f, 0.4412f, 0.8482f,
     0.4455f, 0.3593f, 0.8469f, 0.3103f, 0.1348f, 0.7006f},
    {0.0170f, 0.7615f, 0.9713f, 0.8771f, 0.5563f, 0.0118f, 0.5173f, 0.7998f, 0.2819f, 0.9838f,
     0.5867f, 0.9075f, 0.8004f, 0.0873f, 0.6122f, 0.2420f},
};

// One layer of one zone that may fill the cell being populated. The pointers lead into z->zones
// and the zone's definition, so neither may change while the entries are in use.
struct ZpEntry {
    const Zone* zone;
    const ZoneLayer* layer;
    uint8_t coverage;
};

// Null for defId 0, for an id past the table and for an empty table entry; such a zone grows
// nothing.
const ZoneDef* ZpDef(const MapZones* z, const Zone& zone) {
    return zone.defId && zone.defId < z->defs.size() ? z->defs[zone.defId].get() : nullptr;
}

// The zones whose partition cell holds the cell, in chunk order.
void ZpZonesOfCell(const MapZones* z, uint32_t level, int32_t cx, int32_t cy,
                   std::vector<uint32_t>* out) {
    // Without a partition each zone is a candidate, and the coverage test in ZonesPopulateCell
    // does the sorting out.
    out->clear();
    if (!z->partition) {
        for (uint32_t i = 0; i < z->zones.size(); ++i)
            out->push_back(i);
        return;
    }
    const ZoneLevel& lv = z->map.levels[level];
    // A partition cell spans 16 cells of level 0 and one of level 4. At level 2 with bounds[0] =
    // -8, cx = 3 gives 11 >> 2 = 2. The 64-bit difference cannot overflow.
    const int64_t px = (int64_t(cx) - lv.bounds[0]) >> (4 - level);
    // Partition rows count down from the top, so the highest cell row, bounds[3] - 1, is row 0.
    const int64_t py = (int64_t(lv.bounds[3]) - 1 - cy) >> (4 - level);
    const CPartition& partition = *z->partition;
    if (px < 0 || py < 0 || px >= int64_t(partition.Dims().x) || py >= int64_t(partition.Dims().y))
        return;
    const IPartition::Cell* cell = partition.CellAt(unsigned(px), unsigned(py));
    for (IPartition::Tag* tag = cell->tags.Head(); tag; tag = cell->tags.Next(tag))
        out->push_back(static_cast<ZonePartitionOwner*>(tag->owner)->zone);
    // The order matters, because an earlier zone's layers take slots from later ones; sorting
    // makes it independent of the tag order. A zone listed twice would have its layers run twice.
    std::sort(out->begin(), out->end());
    out->erase(std::unique(out->begin(), out->end()), out->end());
}

float ZpDistSq2(const Coord3f& a, const Coord3f& b) {
    const float dx = a.x - b.x, dy = a.y - b.y;
    return dx * dx + dy * dy;
}

// Distance is measured in the plane, without height. A gap of exactly the reach is accepted, and a
// prop without a layer adds no spacing of its own.
bool ZpTooClose(const Coord3f& p, float radius, const ZoneProp& q) {
    const float spacing = q.layer ? q.layer->spacing : 0.0f;
    const float reach = radius + spacing;
    return ZpDistSq2(p, q.position) < reach * reach;
}

// Whether a prop of a coarser level around the cell stands too close to the candidate.
bool ZpNeighbourRejects(MapZones* z, uint32_t level, int32_t cx, int32_t cy, const Coord3f& p,
                        float radius) {
    // Each pass moves one level up, and the coordinates are halved along with it. The coarser
    // levels must already be filled, since only props stored in them can reject anything.
    for (uint32_t l = level + 1; l < ZONE_LEVEL_COUNT; ++l) {
        // Taken before the halving: the low bits tell which quarter of the coarser cell holds the
        // finer one, 0 for low x and low y, 1 for high x and low y.
        const int32_t quadrant = (cx & 1) + 2 * (cy & 1);
        // Halves truncate toward zero: cell -1 is tested against cell 0 of the next level.
        cx /= 2;
        cy /= 2;
        ZoneProp* first;
        uint32_t mask;
        const uint32_t k = ZonesReadCell(z, l, cx, cy, &first, &mask);
        for (uint32_t i = 0; i < k; ++i)
            if (ZpTooClose(p, radius, first[i]))
                return true;
        const ZoneLevel& lv = z->map.levels[l];
        // Slot 0 of the cell one row lower covers x from 0.6 to 1.0 and reaches 0.2 up into this
        // one, so it matters to quarter 1. In the same way slot 1 of the cell at cx - 1 matters to
        // quarter 0. The bounds tests keep the neighbour on the map.
        if (quadrant == 1 && lv.bounds[1] < cy) {
            if (ZonesReadCell(z, l, cx, cy - 1, &first, &mask) && (mask & 1) &&
                ZpTooClose(p, radius, first[0]))
                return true;
        } else if (quadrant == 0 && lv.bounds[0] < cx) {
            if (ZonesReadCell(z, l, cx - 1, cy, &first, &mask) && (mask & 2) &&
                ZpTooClose(p, radius, first[(mask & 1) ? 1 : 0]))
                return true;
        }
    }
    return false;
}

const MapTerrain* ZpTerrain(const MapZones* z) {
    return reinterpret_cast<const MapTerrain*>(z->terrain);
}

// 0 accept, 1 accept and lit, 2 reject. *normal is the terrain normal when it was asked for.
uint32_t ZpTerrainTest(MapZones* z, const Coord3f& p, float radius, float water, uint32_t m,
                       Coord3f* normal) {
    const float* r = z->mapRect;
    // The negated form also rejects a NaN position. The upper sides are excluded.
    if (!(p.x >= r[0] && p.x < r[2] && p.y >= r[1] && p.y < r[3]))
        return 2;
    const MapTerrain* t = ZpTerrain(z);
    if (!t)
        return 0;
    // The tiles under the disc, one tile more to the right and below.
    const float wx0 = std::max(p.x - radius, r[0]), wx1 = std::min(p.x + radius + 96.0f, r[2]);
    // With r[0] = 0, p.x = 200 and radius 10, x runs from 190 to 306, which gives tiles 1 to 3;
    // the disc itself touches only 1 and 2.
    const float wy0 = std::max(p.y - radius - 96.0f, r[1]), wy1 = std::min(p.y + radius, r[3]);
    if (!(wx0 <= wx1 && wy0 <= wy1))
        return 0;
    const float fx0 = std::floor((wx0 - r[0]) / 96.0f), fx1 = std::ceil((wx1 - r[0]) / 96.0f);
    // Tile rows count down from the top of the map, so the larger y gives the smaller row.
    const float fy0 = std::floor((r[3] - wy1) / 96.0f), fy1 = std::ceil((r[3] - wy0) / 96.0f);
    // The terrain's grid bounds the rect: a map rectangle larger than its terrain reads no
    // tile past it.
    const float maxX = float(t->dims.x), maxY = float(t->dims.y);
    // Clamped while still float, as a cast of a negative value to uint32_t is undefined.
    const uint32_t tx0 = uint32_t(std::clamp(fx0, 0.0f, maxX));
    const uint32_t tx1 = uint32_t(std::clamp(fx1, 0.0f, maxX));
    const uint32_t ty0 = uint32_t(std::clamp(fy0, 0.0f, maxY));
    const uint32_t ty1 = uint32_t(std::clamp(fy1, 0.0f, maxY));
    if (tx0 >= tx1 || ty0 >= ty1)
        return 0;
    const Rect2u tiles{tx0, ty0, tx1, ty1};
    uint32_t flagCount = 0;
    const uint32_t* flags = TerrainGetTileTable(t, &flagCount);
    TerrainCursor cur;
    for (TerrainIterTileIds(&cur, t, tiles); !cur.Done(); cur.Next()) {
        const uint8_t id = cur.Byte();
        if (id >= flagCount) {
            // A tile id past the table names no tile kind: nothing grows there.
            return 2;
        }
        const uint32_t f = flags[id];
        // One unsuitable tile under the disc is enough to reject. The first flag bars a model
        // unless the model allows it; the second must be present on each tile if the model asks
        // for it.
        if ((f & 0x2) && !(m & ZONE_MODEL_TILE_2))
            return 2;
        if ((m & ZONE_MODEL_TILE_40) && !(f & 0x40))
            return 2;
    }
    // Heights grow downward, as the up vector (0, 0, -1) in ZonesOrient shows. With water at 0, a
    // deep-water model needs all heights at 120 or more, an at-water or under-water one at 0 or
    // more, and a land model at -16 or less.
    if (!(m & ZONE_MODEL_ANY_WATER))
        for (TerrainIterHeights(&cur, t, tiles); !cur.Done(); cur.Next()) {
            const float h = cur.Height();
            if (m & ZONE_MODEL_DEEP_WATER) {
                if (h < water + 120.0f)
                    return 2;
            } else if (m & (ZONE_MODEL_AT_WATER | ZONE_MODEL_UNDER_WATER)) {
                if (h < water)
                    return 2;
            } else if (h > water - 16.0f) {
                return 2;
            }
        }
    if (m & (ZONE_MODEL_FLAT | ZONE_MODEL_STEEP)) {
        float n[3];
        TerrainPointNormal(t, p.x, p.y, n);
        *normal = Coord3f{n[0], n[1], n[2]};
        // Squares are compared to spare the root. 2.9929 is 1.73 squared, so a flat model needs
        // ground of at most about 30 degrees; 0.332929 is 0.577 squared, so a steep one needs at
        // least about 60. If both flags are set, the flat test is the one used.
        const float side = n[0] * n[0] + n[1] * n[1], up = n[2] * n[2];
        if ((m & ZONE_MODEL_FLAT) ? up < 2.9929001f * side : up > 0.332929f * side)
            return 2;
    }
    // Larger props are never reported as lit, whatever the terrain says.
    if (radius <= 76.8f && ZonesModels()->pointLit(z->terrain, p.x, p.y))
        return 1;
    return 0;
}

Coord3f ZpNormalise(const Coord3f& v) {
    const float s = MathRecipSqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    return Coord3f{v.x * s, v.y * s, v.z * s};
}

Coord3f ZpCross(const Coord3f& a, const Coord3f& b) {
    return Coord3f{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

bool ZpFinite(const Coord3f& v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// The flag is shared by the different messages, so once one is logged the others stay silent too.
void ZpWarnOnce(MapZones* z, const char* what, uint32_t level, int32_t cx, int32_t cy) {
    if (z->warnedPlacement)
        return;
    z->warnedPlacement = true;
    LogMsg(LOG_ERROR, "Zones: %s in cell (%d, %d) of level %u; such placements are skipped", what,
           int(cx), int(cy), unsigned(level));
}

// The cell under population, as ZpPlace needs it for its level rules, its messages and the
// collector.
struct ZpCell {
    uint32_t level;
    int32_t cx, cy;
    bool collected; // collecting, and the cell was collected already
};

// Fills prop record P for a candidate that passed every test. False when the data give it no
// finite place (the slot stays empty).
bool ZpPlace(MapZones* z, const ZpCell& cell, CRandom* rng, const ZpEntry& e, uint32_t index,
             const Coord3f& point, const Coord3f& terrainNormal, bool lit, ZoneProp* P) {
    const ZoneLayer& layer = *e.layer;
    const ZoneModelEntry& model = layer.models[index];
    Coord3f pos = point;
    // A prop at the water takes the zone's water level, not the ground's height. Without terrain
    // the others stand at height 0.
    if (model.flags & ZONE_MODEL_AT_WATER) {
        pos.z = e.zone->waterLevel;
    } else {
        float altitude = 0;
        if (const MapTerrain* t = ZpTerrain(z))
            TerrainQueryAltitude(t, TerrainCircle{pos.x, pos.y, 0}, &altitude, nullptr);
        pos.z = altitude;
    }
    // A non-finite position would reach the fade with a NaN distance.
    if (!ZpFinite(pos)) {
        ZpWarnOnce(z, "a placement without a finite position", cell.level, cell.cx, cell.cy);
        return false;
    }
    *P = ZoneProp{};
    P->position = pos;
    P->mipLevel = uint8_t(layer.level);
    P->modelIndex = uint8_t(index);
    P->layer = &layer;
    Coord3f normal = terrainNormal;
    // A z of 0 means that ZpTerrainTest left the normal unset, which it does unless the model is
    // flat or steep. The normal is fetched only for models whose orientation uses it.
    if (normal.z == 0 && ZpTerrain(z) &&
        (model.flags & (ZONE_MODEL_STEEP | ZONE_MODEL_ALONG_NORMAL | ZONE_MODEL_LEAN))) {
        float n[3];
        TerrainPointNormal(ZpTerrain(z), pos.x, pos.y, n);
        normal = Coord3f{n[0], n[1], n[2]};
    }
    // A prop that a corrupt ground normal would turn into NaN is never stored.
    const float yaw = rng->GetFloat() * ZP_TWO_PI;
    // The yaw is drawn even for models that may ignore it. Later slots draw from the same
    // generator, so adding, dropping or reordering a draw moves the props that follow.
    ZonesOrient(yaw, model.flags, normal, &P->forward, &P->up);
    if (!ZpFinite(P->forward) || !ZpFinite(P->up)) {
        ZpWarnOnce(z, "a placement without a finite orientation", cell.level, cell.cx, cell.cy);
        return false;
    }
    const bool collecting = z->collector != nullptr;
    // Ground cover has no record with a radius: its placements are sized 0, scaled 1.
    float s = 1.0f, size = 0.0f;
    if (cell.level == 0) {
        const ZoneCover* cover = ZonesFindCover(z, model.name);
        P->model = cover ? cover->cluster : 0;
    } else {
        P->lit = lit;
        if (layer.scale != 0) {
            const float r = rng->GetFloat();
            // v lies between -1 and 0 for models that may only shrink, otherwise between -1 and 1.
            const float v = (model.flags & ZONE_MODEL_SCALE_DOWN) ? r - 1.0f : 2.0f * r - 1.0f;
            // Scales are rounded to steps of 0.004. With layer.scale 0.25 and r = 0.61, v is 0.22,
            // 1.055 * 250 = 263.75 rounds to 264, and s is 1.056.
            s = std::round((layer.scale * v + 1.0f) * 250.0f) * 0.004f;
        }
        // The first opacity: by distance alone.
        const ZoneMap& m = z->map;
        const float d = std::sqrt(ZpDistSq2(pos, m.camera));
        const float c = ZoneCutOff(layer.level, m.detail);
        // Falls in a straight line from 1 at fadeStart to 0 at the cut-off: with 100 and 200, a
        // distance of 150 gives 0.5.
        P->opacity =
            d <= layer.fadeStart ? 1.0f : std::clamp((c - d) / (c - layer.fadeStart), 0.0f, 1.0f);
        // clamp lets NaN through; this comparison is false for it, so it becomes 0.
        if (!(P->opacity >= 0.0f && P->opacity <= 1.0f))
            P->opacity = 0.0f;
        P->scale = s;
        const ZoneModelRecord* rec = reinterpret_cast<const ZoneModelRecord*>(model.record);
        size = s * (rec ? rec->radius : 0.0f);
    }
    // A cell can be populated several times while the map is scanned, and hands out its placements
    // only the first time.
    if (collecting && !cell.collected && !(model.flags & ZONE_MODEL_NO_PLACEMENT)) {
        ZonePlacementCollector* col = z->collector;
        if ((!col->skipZeroSize || size != 0) && col->count < ZONE_MAX_PLACEMENTS) {
            col->out->Add(ZonePlacement{model.name.c_str(), pos, P->forward, P->up, size, s});
            ++col->count;
        } else if (col->count >= ZONE_MAX_PLACEMENTS) {
            ++col->count; // past the limit: the whole collection is refused
        }
    }
    return true;
}

// Makes sure the layer's model has its record; false when a level-0 model has no ground-cover
// record (the chunk's model list lacks it).
bool ZpEnsureRecord(MapZones* z, const ZoneLayer& layer, uint32_t index) {
    // The layer is reached through const pointers, but the record is filled in on first use and
    // then serves each later cell. This must run before ZpPlace, which takes the prop's radius
    // from the record.
    ZoneModelEntry& model = const_cast<ZoneModelEntry&>(layer.models[index]);
    if (layer.level == 0)
        return ZonesFindCover(z, model.name) != nullptr;
    if (!model.record) {
        const ZoneModelRecord* rec = ZonesModelRecord(z, model.name);
        model.record = reinterpret_cast<uintptr_t>(rec);
        model.top = rec->top;
        model.fadeExempt = rec->fadeExempt;
        // The layer's fade start caps the model's own fade distance.
        model.impostorDistance = std::min(layer.fadeStart, rec->fadeDistance);
    }
    return true;
}

// Cell (1, 2) at level 3 with zone seed 5 gives 0x12, then 0x1203, then 0x1203005. The placement
// of props rests on this value, so a change to any shift moves them.
uint32_t ZpSeed(int32_t cx, int32_t cy, uint32_t level, uint8_t zoneSeed) {
    uint32_t s = (uint32_t(cx) << 4) ^ uint32_t(cy);
    s = (s << 8) ^ level;
    s = (s << 12) ^ zoneSeed;
    return s;
}

// The casts to uint32_t stop the sign of a negative coordinate from spreading into the level's
// bits.
uint64_t ZpCellKey(uint32_t level, int32_t cx, int32_t cy) {
    return uint64_t(level) << 56 ^ uint64_t(uint32_t(cx)) << 24 ^ uint64_t(uint32_t(cy));
}

} // namespace

// Interpolates between the four table entries around the scaled cell. For ix = 1, iy = 0 and f =
// 0.5 it takes half of 0.0607 and half of 0.5044, giving 0.28255.
float ZonesNoise(int32_t ix, int32_t iy, float f) {
    const float fx = float(ix) * f, fy = float(iy) * f;
    const float x0 = std::floor(fx), y0 = std::floor(fy);
    const float tx = fx - x0, ty = fy - y0;
    // The mask wraps the table in both directions, and for negative values too: -1 becomes 15. At
    // f = 0.5 the pattern therefore repeats every 32 cells.
    const int32_t i0 = int32_t(int64_t(x0) & 15), j0 = int32_t(int64_t(y0) & 15);
    const int32_t i1 = (i0 + 1) & 15, j1 = (j0 + 1) & 15;
    const float a = ZP_NOISE[j0][i0] + (ZP_NOISE[j0][i1] - ZP_NOISE[j0][i0]) * tx;
    const float b = ZP_NOISE[j1][i0] + (ZP_NOISE[j1][i1] - ZP_NOISE[j1][i0]) * tx;
    return a + (b - a) * ty;
}

// Falls back to an upright prop turned by yaw when no flag applies or the normal gives no usable
// direction. The results can be non-finite for a bad normal, which ZpPlace tests for.
void ZonesOrient(float yaw, uint32_t m, const Coord3f& n, Coord3f* forward, Coord3f* up) {
    const float c = float(std::cos(double(yaw))), s = float(std::sin(double(yaw)));
    if (m & ZONE_MODEL_STEEP) {
        // A steep prop stays upright and faces along the level part of the normal. A purely
        // vertical normal has no such part and leaves the facing to yaw.
        if (n.x != 0 || n.y != 0) {
            *forward = ZpNormalise(Coord3f{n.x, n.y, 0});
            *up = Coord3f{0, 0, -1};
            return;
        }
    } else if (m & (ZONE_MODEL_ALONG_NORMAL | ZONE_MODEL_LEAN)) {
        // A leaning model mixes 35 percent of the normal with 65 percent of straight up, (0, 0,
        // -1), so it follows the slope only in part.
        const Coord3f N =
            (m & ZONE_MODEL_ALONG_NORMAL)
                ? n
                : ZpNormalise(Coord3f{0.35f * n.x, 0.35f * n.y, 0.35f * n.z + -0.65f});
        const Coord3f S = ZpNormalise(ZpCross(N, Coord3f{c, s, 0}));
        // S is zero when N points along the yaw direction, as no sideways axis exists then.
        if (S.x != 0 || S.y != 0 || S.z != 0) {
            const Coord3f F = ZpNormalise(ZpCross(S, N));
            *forward = Coord3f{F.y, S.y, N.y};
            *up = Coord3f{F.z, S.z, N.z};
            return;
        }
    }
    *up = Coord3f{0, 0, -1};
    *forward = Coord3f{c, s, 0};
}

// Gathers the layers that apply to the cell, lets them compete for its five slots in order, and
// stores what was placed. The coarser levels around the cell have to be filled first. The result
// depends on the seeds and data and not on the order in which cells of one level are visited.
void ZonesPopulateCell(MapZones* z, uint32_t level, int32_t cx, int32_t cy, uintptr_t) {
    ASSERTMSG(z, "zones");
    ASSERT(level < ZONE_LEVEL_COUNT);
    // popZones is scratch space shared through z, so each call must find it empty and leave it
    // empty.
    ASSERTMSG(z->popZones.empty(), "!m_reusableZoneArray.Count()");
    ZpZonesOfCell(z, level, cx, cy, &z->popZones);
    std::vector<ZpEntry> entries;
    for (uint32_t index : z->popZones) {
        const Zone& zone = z->zones[index];
        const ZoneDef* def = ZpDef(z, zone);
        if (!def)
            continue;
        const uint8_t coverage = ZoneCellCoverage(z, zone, level, cx, cy);
        if (!coverage)
            continue;
        for (const ZoneLayer& layer : def->layers)
            if (layer.level == level && layer.modelCount)
                entries.push_back(ZpEntry{&zone, &layer, coverage});
    }
    // Cleared ahead of the early return below; the entries no longer need it.
    z->popZones.clear();
    if (entries.empty())
        return;
    const float cs = ZoneCellSize(level);
    const float x0 = cs * float(cx), y0 = cs * float(cy);
    ZpCell cell{level, cx, cy, false};
    // Looked up before placing, since the key is added at the end of this same call.
    if (z->collector)
        cell.collected = z->collector->cells.count(ZpCellKey(level, cx, cy)) != 0;

    // A placed prop takes one slot, so count cannot pass the array's size.
    ZoneProp props[ZONE_SLOTS_PER_CHUNK];
    bool taken[ZONE_SLOTS_PER_CHUNK] = {};
    uint32_t count = 0;
    for (const ZpEntry& e : entries) {
        const ZoneLayer& layer = *e.layer;
        const uint8_t zoneSeed = e.zone->seed;
        // The seed does not include the layer, so two layers of one zone start from the same
        // sequence in a cell.
        CRandom rng(ZpSeed(cx, cy, level, zoneSeed));
        const float radius = layer.radius;
        // The room left in a slot's 0.4-cell box once the radius is kept free on both sides. For a
        // cell of 100 and radius 5 it is 30, so slot 2 puts the centre at 45 to 75 and the disc
        // stays within 40 to 80.
        const float jitter = 0.4f * cs - 2.0f * radius;
        // Mixing in the seed makes zones with different seeds read different parts of the noise.
        const int32_t ix = cx ^ int32_t(zoneSeed), iy = cy ^ int32_t(zoneSeed);
        for (uint32_t slot = 0; slot < ZONE_SLOTS_PER_CHUNK; ++slot) {
            // Skipped before any draw, so slots filled by earlier layers change the random
            // sequence of this one.
            if (taken[slot])
                continue;
            float v;
            switch (layer.pattern) {
            case 0:
                v = rng.GetFloat();
                break;
            case 1:
                v = ZonesNoise(ix, iy, 0.5f) + ZonesNoise(ix, iy, 0.125f);
                break;
            case 2:
                v = 2.0f * ZonesNoise(ix, iy, 0.5f);
                break;
            case 3:
                v = 2.5f * ZonesNoise(ix, iy, 0.5f);
                break;
            default: // 4; definitions with other patterns are refused when they are made
                v = 1.0f;
                break;
            }
            // Above 1 the slot stays empty, which leaves gaps in the growth: pattern 3 grows only
            // where the noise is at most 0.4, pattern 2 where it is at most 0.5.
            if (layer.pattern != 4 && v > 1.0f)
                continue;
            // With density 0.8 and v = 0.5 a slot is kept for draws up to 0.4.
            if (rng.GetFloat() > layer.density * v)
                continue;
            // Pattern 4 draws no offset, so its props form a regular grid.
            float dx = jitter, dy = jitter;
            if (layer.pattern != 4) {
                dx = rng.GetFloat() * jitter;
                dy = rng.GetFloat() * jitter;
            }
            const Coord3f point{cs * ZP_SLOT[slot][0] + x0 + (dx + radius),
                                cs * ZP_SLOT[slot][1] + y0 + (dy + radius), 0};
            // In a cell wholly inside the zone the polygon test is left out.
            if (e.coverage != ZONE_COVER_INSIDE &&
                !ZoneDiscInside(z, *e.zone, Coord2f{point.x, point.y}, radius))
                continue;
            if (level < ZONE_LEVEL_COUNT - 1 && ZpNeighbourRejects(z, level, cx, cy, point, radius))
                continue;
            const float r = rng.GetFloat();
            // The probabilities are running totals: with 0.5, 0.8 and 1.0, a draw of 0.6 picks
            // model 1. A draw above them all keeps the last model.
            uint32_t index = layer.modelCount - 1;
            for (uint32_t i = 0; i < layer.modelCount; ++i)
                if (r <= layer.models[i].probability) {
                    index = i;
                    break;
                }
            Coord3f normal{0, 0, 0};
            const uint32_t test = ZpTerrainTest(z, point, radius, e.zone->waterLevel,
                                                layer.models[index].flags, &normal);
            if (test == 2)
                continue;
            if (!ZpEnsureRecord(z, layer, index)) {
                ZpWarnOnce(z, "a ground-cover model missing from the chunk's model list", level, cx,
                           cy);
                continue;
            }
            // On failure count is unchanged, so the next candidate overwrites the record, and the
            // slot stays open to later layers.
            if (!ZpPlace(z, cell, &rng, e, index, point, normal, test & 1, &props[count]))
                continue;
            ++count;
            taken[slot] = true;
        }
    }
    // Marked even when nothing was placed.
    if (z->collector && !cell.collected)
        z->collector->cells.insert(ZpCellKey(level, cx, cy));
    if (count)
        ZonesStoreCell(z, level, cx, cy, count, props, taken);
}

// Runs the population over the whole map, one window at a time, and appends the placements to out.
// The active windows are emptied for the scan and filled again afterwards, also when the result is
// refused. Without levels it succeeds and adds nothing.
bool ZonesGetPlacements(MapZones* z, uint32_t minLevel, bool skipZeroSize,
                        CArray<ZonePlacement>* out) {
    ASSERTMSG(z, "zones");
    ASSERTMSG(minLevel < ZONE_LEVEL_COUNT, "minMipLevel < ZONE_LEVEL_COUNT");
    ASSERTMSG(out, "placementArray");
    ZoneMap& m = z->map;
    if (!m.hasLevels)
        return true;
    const float* r = z->mapRect;
    // The scan covers the map's whole rectangle: one far larger than any terrain is refused
    // rather than scanned for hours.
    if (!(r[2] - r[0] <= ZONE_MAX_MAP_SPAN && r[3] - r[1] <= ZONE_MAX_MAP_SPAN)) {
        LogMsg(LOG_ERROR, "Zones: map rectangle too large to collect placements");
        return false;
    }
    // Lets a refusal cut off only what this call added.
    const uint32_t before = out->Count();
    ZonePlacementCollector collector{out, skipZeroSize, 0, {}};
    // The collector lives on this stack frame, so z->collector must be reset before returning.
    z->collector = &collector;
    int32_t remembered[ZONE_LEVEL_COUNT][4];
    for (int32_t l = ZONE_LEVEL_COUNT - 1; l >= int32_t(minLevel); --l) {
        ZoneLevel& lv = m.levels[l];
        std::copy(lv.active, lv.active + 4, remembered[l]);
        ZonesClearRect(z, uint32_t(l), lv.active);
        std::fill(lv.active, lv.active + 4, 0);
    }
    const ZoneLevel& base = m.levels[minLevel];
    // 64-bit counters, so that stepping past the last column or row cannot overflow.
    for (int64_t y = base.bounds[1]; y < base.bounds[3]; y += base.height)
        for (int64_t x = base.bounds[0]; x < base.bounds[2]; x += base.width) {
            int32_t rect[ZONE_LEVEL_COUNT][4];
            int32_t* r0 = rect[minLevel];
            r0[0] = int32_t(x);
            r0[1] = int32_t(y);
            r0[2] = int32_t(std::min<int64_t>(x + base.width, base.bounds[2]));
            r0[3] = int32_t(std::min<int64_t>(y + base.height, base.bounds[3]));
            for (uint32_t l = minLevel + 1; l < ZONE_LEVEL_COUNT; ++l) {
                const int32_t* p = rect[l - 1];
                const int32_t* b = m.levels[l].bounds;
                // Each coarser rectangle covers the finer one and one cell more on the low sides,
                // where ZpNeighbourRejects looks. Cells 8 up to 16 give (8 >> 1) - 1 = 3 up to (16
                // + 1) >> 1 = 8.
                rect[l][0] = std::max((p[0] >> 1) - 1, b[0]);
                rect[l][1] = std::max((p[1] >> 1) - 1, b[1]);
                rect[l][2] = std::min((p[2] + 1) >> 1, b[2]);
                rect[l][3] = std::min((p[3] + 1) >> 1, b[3]);
            }
            // Coarsest level first, because finer props are rejected against the coarser ones
            // already stored.
            for (int32_t l = ZONE_LEVEL_COUNT - 1; l >= int32_t(minLevel); --l)
                ZonesFillRectAt(z, uint32_t(l), rect[l]);
            for (int32_t l = ZONE_LEVEL_COUNT - 1; l >= int32_t(minLevel); --l)
                ZonesClearRect(z, uint32_t(l), rect[l]);
        }
    // Reset before the windows are refilled, so that the refill hands out nothing.
    z->collector = nullptr;
    for (int32_t l = ZONE_LEVEL_COUNT - 1; l >= int32_t(minLevel); --l) {
        ZonesFillRectAt(z, uint32_t(l), remembered[l]);
        std::copy(remembered[l], remembered[l] + 4, m.levels[l].active);
    }
    m.propsInvalid = true;
    // The count goes one past the limit as soon as a placement no longer fits, so a result of
    // exactly the limit is still accepted.
    if (collector.count > ZONE_MAX_PLACEMENTS) {
        LogMsg(LOG_ERROR, "Zones: more than %u placements; none were handed out",
               unsigned(ZONE_MAX_PLACEMENTS));
        out->SetCount(before);
        return false;
    }
    return true;
}
