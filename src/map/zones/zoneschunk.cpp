/*
 * Loads a map's zone records into a MapZones, and turns their stripped form into the bloated form
 * that the loader reads. Both functions move one cursor forward through records in a fixed order
 * (1 definitions, 2 ground cover, 3 zones, 4 coverage, 255 end) and give up at the first mismatch.
 * The stripped form has no coverage record, so ZonesExpand rebuilds the zones in a temporary
 * MapZones and writes out the coverage that results. Later records lean on earlier ones: cover
 * entries index the names gathered with the definitions, and zones refer to definitions by id.
 */
#include "base/rtl/err.h"
#include "base/rtl/log.h"
#include "base/rtl/str.h"
#include "map/chunk/mschunk.h"
#include "map/zones/zones.h"
#include "map/zones/zones_local.h"

#include <cmath>
#include <cstring>

namespace {

using Cursor = MsReader;

void Put(CArray<uint8_t>* out, const uint8_t* p, size_t n) {
    out->AddArray(p, uint32_t(n));
}

bool ReadDefinitionValues(Cursor* c, uint32_t* n, uint32_t* m, std::vector<uint8_t>* values) {
    if (!c->U32(n) || !c->U32(m))
        return false;
    // With n = 2 and m = 1 this is 58 bytes. The sum is made in 64 bits because counts taken from
    // the data could wrap 32, and it is checked before anything is copied.
    const uint64_t bytes = uint64_t(*n) * 25 + uint64_t(*m) * 8;
    if (bytes > c->Left())
        return false;
    values->assign(c->p, c->p + bytes);
    c->p += bytes;
    return true;
}

} // namespace

MapZones* ZonesCreateFromData(const float mapRect[4], uint32_t mapFlags, uint32_t bytes,
                              const void* data, const char16_t* deps) {
    if (!data)
        return nullptr;
    MapZones* z = ZonesCreate(mapRect, mapFlags);
    Cursor c{static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + bytes};
    const char16_t* dep = deps ? deps : u"";
    // This function owns z until it succeeds, so every failure from here on must leave through
    // fail.
    auto fail = [z]() {
        ZonesDestroy(z);
        return nullptr;
    };
    uint32_t signature, version, length;
    if (!c.U32(&signature) || !c.U32(&version) || signature != ZONES_SIGNATURE ||
        version != ZONES_VERSION)
        return fail();

    // Definitions, with their model names from the dependency list.
    uint32_t count;
    // The smallest definition is an id and two counts, 12 bytes, so an impossible count is refused
    // before the loop.
    if (!MsChunkReadTag(MAP_STAGE_BLOATED, &c.p, c.end, 1, &length) || !c.U32(&count) ||
        uint64_t(count) * 12 > c.Left())
        return fail();
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t id, n, m;
        std::vector<uint8_t> values;
        if (!c.U32(&id) || !ReadDefinitionValues(&c, &n, &m, &values))
            return fail();
        std::vector<std::u16string> models;
        for (uint32_t k = 0; k < m; ++k) {
            // deps is a run of null-terminated names closed by an empty one. dep advances across
            // all definitions, so their order decides which names each one gets.
            if (!*dep)
                return fail(); // more models than names
            models.emplace_back(dep);
            // Repeats are kept, because cover indices count the models of all definitions in
            // order: after definitions with 2 models and 1 model, index 2 is the second
            // definition's.
            z->names.emplace_back(dep);
            dep += StrLen(dep) + 1;
        }
        // A definition that does not describe one, or a second one with the same id.
        if (!ZonesCreateDef(z, id, nullptr, n, m, values.data(), models))
            return fail();
    }

    // Ground-cover models.
    uint8_t coverCount;
    // Four-byte name indices come first, then four-bit codes packed two to a byte, so 3 covers
    // take 12 + 2 bytes. Checking both here lets the loop read indices without testing each.
    if (!MsChunkReadTag(MAP_STAGE_BLOATED, &c.p, c.end, 2, &length) || !c.U8(&coverCount) ||
        c.Left() < size_t(coverCount) * 4 + (coverCount + 1u) / 2)
        return fail();
    const uint8_t* codes = c.p + size_t(coverCount) * 4;
    uint32_t cluster = 1;
    for (uint32_t i = 0; i < coverCount; ++i) {
        uint32_t index;
        c.U32(&index);
        if (index >= z->names.size())
            return fail();
        // The ground-cover table finds names without case.
        const std::u16string& name = z->names[index];
        if (ZonesFindCover(z, name))
            continue;
        // Odd entries use the high half of a byte: i = 3 reads it from codes[1]. Skipped
        // duplicates still advance i, which keeps the codes in step, but they use up no cluster
        // number.
        const uint8_t code = uint8_t((codes[i / 2] >> (4 * (i % 2))) & 0xF);
        z->cover.push_back(ZoneCover{name, cluster++, code});
    }
    c.p = codes + (coverCount + 1u) / 2;

    // Zones.
    if (!MsChunkReadTag(MAP_STAGE_BLOATED, &c.p, c.end, 3, &length) || !c.U32(&count))
        return fail();
    struct Pending {
        uint32_t zone;
        uint64_t end;
    };
    std::vector<Pending> coverageEnds;
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t defId, v, offset;
        uint8_t seed;
        float water;
        int32_t bounds[4];
        if (!c.U32(&defId) || !c.U8(&seed) || !c.F32(&water) || !c.U32(&v) ||
            uint64_t(v) * 8 > c.Left())
            return fail();
        std::vector<Coord2f> vertices(v);
        for (Coord2f& p : vertices) {
            c.F32(&p.x);
            c.F32(&p.y);
        }
        if (!c.U32(&offset))
            return fail();
        for (int32_t& b : bounds) {
            uint32_t u;
            if (!c.U32(&u))
                return fail();
            b = int32_t(u);
        }
        // An oversized zone is dropped without failing the load. The test comes after all its
        // fields are read, so the cursor already stands at the next zone.
        if (v > ZONE_MAX_VERTICES) {
            LogMsg(LOG_ERROR, "Zone vertex count exceeded 100");
            continue;
        }
        // The coverage bitmap the zone points at must be a real one: checked once the coverage
        // record is read.
        const int64_t width = int64_t(bounds[2]) - bounds[0];
        const int64_t height = int64_t(bounds[3]) - bounds[1];
        // A bitmap takes height * width / 4 bytes, so bounds 0, 0, 16, 8 with offset 100 end at
        // byte 132. The caps on both sides keep that product well inside 64 bits.
        if (width < 0 || height < 0 || width % 4 || width > 0x100000 || height > 0x100000)
            return fail();
        // A zone names a definition of this chunk, or none.
        ZoneDef* def = defId < z->defs.size() ? z->defs[defId].get() : nullptr;
        if (defId && !def)
            return fail();
        if (!ZonesAddZone(z, defId, seed, std::round(water), v, vertices.data(), offset, bounds))
            return fail();
        if (def)
            ++def->refCount;
        coverageEnds.push_back(
            {uint32_t(z->zones.size() - 1), uint64_t(offset) + uint64_t(height * width / 4)});
    }

    // Coverage.
    if (!MsChunkReadTag(MAP_STAGE_BLOATED, &c.p, c.end, 4, &length))
        return fail();
    z->coverage.Assign(c.p, length);
    c.p += length;
    for (const Pending& p : coverageEnds)
        if (p.end > z->coverage.Count())
            return fail();

    if (!MsChunkReadTag(MAP_STAGE_BLOATED, &c.p, c.end, 255, &length))
        return fail();
    // Runs once all records are in place; the caller then owns z.
    ZonesMapPrepare(z);
    return z;
}

// On false, out may already hold the records written before the bad one, so its contents count
// only when the result is true.
bool ZonesExpand(const float mapRect[4], uint32_t mapFlags, uint32_t bytes, const void* data,
                 CArray<uint8_t>* out) {
    if (!data)
        return false;
    Cursor c{static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + bytes};
    uint32_t signature;
    uint8_t version;
    if (!c.U32(&signature) || !c.U8(&version) || signature != ZONES_SIGNATURE ||
        version != ZONES_VERSION)
        return false;
    MsWriteU32(out, ZONES_SIGNATURE);
    MsWriteU32(out, ZONES_VERSION);

    // Definitions: the names are dropped (the models travel in the dependency list).
    uint32_t tag, count, at;
    if (!MsChunkReadTag(MAP_STAGE_STRIP, &c.p, c.end, 1, nullptr) || !c.U32(&count))
        return false;
    // The length is unknown until the definitions are written, so 0 goes in and MsChunkPatchLength
    // fills it in through at.
    MsChunkWriteTag(MAP_STAGE_BLOATED, 1, 0, &at, out);
    MsWriteU32(out, count);
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t id, n, m;
        std::vector<uint8_t> values;
        if (!c.U32(&id))
            return false;
        uint16_t ch;
        do {
            if (!c.U16(&ch))
                return false;
        } while (ch);
        if (!ReadDefinitionValues(&c, &n, &m, &values))
            return false;
        MsWriteU32(out, id);
        MsWriteU32(out, n);
        MsWriteU32(out, m);
        Put(out, values.data(), values.size());
    }
    MsChunkPatchLength(MAP_STAGE_BLOATED, at, out);

    // The ground-cover list is copied as it is.
    uint32_t length;
    // Taken before the tag is read, so that the copy includes the tag and length.
    const uint8_t* recordStart = c.p;
    if (!MsChunkReadNextTag(MAP_STAGE_BLOATED, &c.p, c.end, &tag, &length) || tag != 2)
        return false;
    c.p += length;
    Put(out, recordStart, size_t(c.p - recordStart));

    // Zones, with their coverage computed here.
    if (!MsChunkReadTag(MAP_STAGE_STRIP, &c.p, c.end, 3, nullptr) || !c.U32(&count))
        return false;
    MapZones* z = ZonesCreateObject(mapRect, mapFlags, false);
    // Runs parallel to z->zones: the output loop pairs them by index, so each successful
    // ZonesAddZone must append exactly one zone.
    std::vector<uint32_t> defIds;
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t defId, v;
        uint8_t seed;
        uint16_t waterCode;
        if (!c.U32(&defId) || !c.U8(&seed) || !c.U16(&waterCode) || !c.U32(&v) ||
            uint64_t(v) * 8 > c.Left()) {
            ZonesDestroy(z);
            return false;
        }
        std::vector<Coord2f> vertices(v);
        for (Coord2f& p : vertices) {
            c.F32(&p.x);
            c.F32(&p.y);
        }
        // Spreads the 16-bit code over a range of 50000 in steps of 50000 / 65536: code 0 gives
        // -25000 and code 32768 gives 0.
        const float water = float(waterCode) * 0.762939453125f - 25000.0f;
        // The stripped form stores no offset or bounds; the ones written below are read back from
        // the zone.
        if (!ZonesAddZone(z, defId, seed, water, v, vertices.data(), -1, nullptr)) {
            ZonesDestroy(z);
            return false;
        }
        defIds.push_back(defId);
    }
    MsChunkWriteTag(MAP_STAGE_BLOATED, 3, 0, &at, out);
    MsWriteU32(out, uint32_t(z->zones.size()));
    for (size_t i = 0; i < z->zones.size(); ++i) {
        const Zone& zone = z->zones[i];
        MsWriteU32(out, defIds[i]);
        MsWriteU8(out, zone.seed);
        MsWriteF32(out, zone.waterLevel);
        MsWriteU32(out, zone.vertexCount);
        for (uint32_t k = 0; k < zone.vertexCount; ++k) {
            MsWriteF32(out, z->vertices[zone.firstVertex + k].x);
            MsWriteF32(out, z->vertices[zone.firstVertex + k].y);
        }
        MsWriteU32(out, zone.coverageOffset);
        for (int32_t b : zone.bounds)
            MsWriteU32(out, uint32_t(b));
    }
    MsChunkPatchLength(MAP_STAGE_BLOATED, at, out);
    MsChunkWriteTag(MAP_STAGE_BLOATED, 4, z->coverage.Count(), nullptr, out);
    out->AddArray(z->coverage.Ptr(), z->coverage.Count());
    // The coverage bytes belong to z, so it may go only after they are copied out.
    ZonesDestroy(z);

    recordStart = c.p;
    if (!MsChunkReadNextTag(MAP_STAGE_BLOATED, &c.p, c.end, &tag, &length) || tag != 255)
        return false;
    c.p += length;
    Put(out, recordStart, size_t(c.p - recordStart));
    return true;
}
