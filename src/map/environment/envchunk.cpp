/*
 * Turns the environment chunk of a map into a MapEnvironment. The eight property tables are
 * located first, then each record, the base and then every zone, picks one entry per table by
 * index and Fill decodes the entries into its settings. Sections must come in tag order, because
 * one cursor in Reader moves through them all and later sections refer to zones already read. Each
 * read is checked against the end of the data, and a failure gives null with nothing left
 * allocated.
 */
#include "base/rtl/str.h"
#include "map/environment/env.h"
#include "map/chunk/mschunk.h"

#include <cmath>
#include <cstring>

namespace {

constexpr float TWO_PI = 6.2831855f;

// A view into the chunk's own bytes, not a copy, so the data must stay in place until the import
// ends.
struct Table {
    const uint8_t* data = nullptr;
    uint32_t count = 0;
    uint32_t size = 0;
};

struct Reader {
    const uint8_t* p;
    const uint8_t* end;
    std::vector<std::u16string> names;
    Table tables[8];

    bool Tag(uint8_t tag) {
        uint8_t found;
        return MsReadU8(&p, end, &found) && found == tag;
    }
    bool ReadTable(uint8_t tag, uint32_t size, Table* t) {
        // The cursor moves past the entries only once all of them are known to fit, so Fill can
        // later index the table without further bounds checks.
        uint16_t count;
        if (!Tag(tag) || !MsReadU16(&p, end, &count) || size_t(end - p) < size_t(count) * size)
            return false;
        *t = Table{p, count, size};
        p += size_t(count) * size;
        return true;
    }
    // Index 0xFFFF means no name and succeeds with an empty string; other indices must lie within
    // the dependency list.
    bool Name(uint16_t index, std::u16string* out) const {
        if (index == 0xFFFF) {
            out->clear();
            return true;
        }
        if (index >= names.size())
            return false;
        *out = names[index];
        return true;
    }
};

// Assembled byte by byte, so it works at unaligned addresses and reads little-endian on any host:
// bytes 34 12 give 0x1234.
uint16_t U16(const uint8_t* p) {
    return uint16_t(p[0] | p[1] << 8);
}
uint32_t U32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
float F32(const uint8_t* p) {
    const uint32_t bits = U32(p);
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}
EnvColor Rgb(const uint8_t* p) {
    return EnvColor{p[0], p[1], p[2], 0xFF};
}
EnvColor Rgba(const uint8_t* p) {
    return EnvColor{p[0], p[1], p[2], p[3]};
}

// Fills a record from eight table indices; false when an index or a name is out of range.
bool Fill(const Reader& r, const uint8_t* indices, EnvRecord* rec) {
    // The order must match the table tags 0 to 7, since g selects both the table and the bit.
    static const uint32_t BITS[8] = {ENV_GROUP_CLOUDS, ENV_GROUP_SCREEN, ENV_GROUP_FOG,
                                     ENV_GROUP_LIGHT,  ENV_GROUP_SPARE,  ENV_GROUP_SKY,
                                     ENV_GROUP_WATER,  ENV_GROUP_WIND};
    EnvSettings& s = rec->settings;
    rec->groups = 0;
    for (int g = 0; g < 8; ++g) {
        const uint16_t index = U16(indices + 2 * g);
        // Index 0 needs an entry as well, so an empty table makes every record fail.
        if (index >= r.tables[g].count)
            return false;
        // Entry 0 serves as the default: its values are still copied below, but the group isn't
        // marked as overridden.
        if (index)
            rec->groups |= BITS[g];
        const uint8_t* e = r.tables[g].data + size_t(index) * r.tables[g].size;
        switch (g) {
        case 0:
            s.cloudOpacity = e[0] / 256.0f, s.cloudBand = e[1] / 256.0f;
            s.cloudAltitude = float(U32(e + 2));
            // The byte spreads the scale from 1 to just under 16: 0 gives 1 and 128 gives 8.5.
            s.cloudTexScale = 1 + e[6] * 15 / 256.0f, s.cloudSpeed = e[7] / 256.0f;
            if (!r.Name(U16(e + 8), &s.cloudTexture))
                return false;
            break;
        case 1:
            s.screenLevel = e[0] / 256.0f, s.screenValue2 = e[1] / 256.0f;
            s.screenValue3 = e[2] / 256.0f, s.screenTint = Rgb(e + 3);
            break;
        case 2:
            s.fogColor = Rgb(e);
            s.fogStart = float(U32(e + 3)), s.fogEnd = float(U32(e + 7));
            s.hazeStart = float(int32_t(U32(e + 11))), s.hazeEnd = float(int32_t(U32(e + 15)));
            break;
        case 3:
            s.ambientColor = Rgb(e), s.ambientIntensity = e[3] / 256.0f;
            s.sunColor = Rgb(e + 4), s.sunIntensity = e[7] / 256.0f;
            break;
        case 4: {
            // Any negative value counts as no name here, not just 0xFFFF.
            const int16_t name = int16_t(U16(e));
            if (!r.Name(name < 0 ? 0xFFFF : uint16_t(name), &s.spareName))
                return false;
            break;
        }
        case 5:
            s.sky[0] = e[0] / 256.0f;
            for (int k = 0; k < 3; ++k)
                s.skyTextures[k].clear();
            for (int k = 0; k < 4; ++k)
                if (!r.Name(U16(e + 1 + 2 * k), &s.skyTextures[k]))
                    return false;
            s.sky[2] = e[9] / 256.0f;
            // Maps 0 to -1, 32768 to 0 and 65535 to just under 1.
            s.sky[3] = U16(e + 10) / 32768.0f - 1, s.sky[4] = U16(e + 12) / 32768.0f - 1;
            s.sky[5] = e[14] / 256.0f;
            // The shorter entry has no byte 15, so reading it there would run into the next entry
            // or past the table.
            s.sky[1] = r.tables[5].size == 16 ? e[15] / 256.0f : 0.0f;
            break;
        case 6:
            // Kinds above 3 reject the whole chunk, and flag bits outside the known mask are
            // dropped.
            if (e[0] > 3)
                return false;
            s.waterKind = e[0], s.waterFlags = U32(e + 1) & ENV_WATER_REFLECT_ALL;
            s.waterHeight = F32(e + 5);
            for (int k = 0; k < 9; ++k)
                s.water[k] = F32(e + 9 + 4 * k);
            s.waterColorA = Rgba(e + 45), s.waterColorB = Rgba(e + 49);
            if (!r.Name(U16(e + 53), &s.waterTextures[0]) ||
                !r.Name(U16(e + 55), &s.waterTextures[1]))
                return false;
            break;
        default: {
            s.windAzimuth = e[0] * TWO_PI / 256.0f;
            float elevation = e[1] * TWO_PI / 256.0f;
            // Angles past a quarter turn become negative: byte 64 stays a quarter turn, while 192
            // becomes minus a quarter turn.
            if (elevation > TWO_PI / 4)
                elevation -= TWO_PI;
            s.windElevation = elevation;
            s.windTurbulence = e[2] / 256.0f, s.windStrength = e[3] * 1000 / 256.0f;
            break;
        }
        }
    }
    return true;
}

} // namespace

MapEnvironment* EnvImport(const float mapRect[4], uint32_t bytes, const void* data,
                          const char16_t* deps) {
    if (!data)
        return nullptr;
    Reader r{static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + bytes, {}, {}};
    // The names lie back to back, each ended by a zero, and an empty one closes the list. A name's
    // position is the index the tables use; a null list leaves 0xFFFF as the only valid index.
    for (const char16_t* name = deps; name && *name; name += StrLen(name) + 1)
        r.names.emplace_back(name);
    uint32_t signature, version;
    if (!MsReadU32(&r.p, r.end, &signature) || !MsReadU32(&r.p, r.end, &version) ||
        signature != ENV_SIGNATURE || (version & 0xFFFF) != ENV_VERSION)
        return nullptr;
    // The high half of the version word selects the longer sky entry; only the low half has to
    // match ENV_VERSION.
    const uint32_t skySize = (version >> 16) ? 16 : 15;
    // Entry sizes in tag order. They must cover the offsets Fill reads, for example 57 for water,
    // whose last name starts at byte 55.
    const uint32_t sizes[8] = {10, 6, 19, 8, 2, skySize, 57, 4};
    for (uint8_t tag = 0; tag < 8; ++tag)
        if (!r.ReadTable(tag, sizes[tag], &r.tables[tag]))
            return nullptr;
    // From here on the environment is owned by this function, so every failure must go through
    // fail() to free it.
    MapEnvironment* env = EnvCreateDefault(mapRect);
    auto fail = [env]() {
        EnvDestroy(env);
        return nullptr;
    };
    // The base record is eight two-byte indices followed by one byte for the sun angle.
    if (!r.Tag(8) || r.end - r.p < 17)
        return fail();
    env->base.settings.sunAngle = r.p[16] * TWO_PI / 256.0f;
    if (!Fill(r, r.p, &env->base))
        return fail();
    // Replaces the bits Fill worked out: the base supplies every group, even those taken from
    // entry 0.
    env->base.groups = 0xFFFFFFFF;
    r.p += 17;

    uint16_t count;
    if (!r.Tag(9) || !MsReadU16(&r.p, r.end, &count) || size_t(r.end - r.p) < size_t(count) * 32)
        return fail();
    for (uint32_t i = 0; i < count; ++i, r.p += 32) {
        EnvRecord zone;
        // Zones start from the finished base because Fill doesn't write everything; the sun angle,
        // for one, is inherited this way.
        zone.settings = env->base.settings;
        zone.centreX = float(int32_t(U32(r.p + 16)));
        zone.centreY = float(int32_t(U32(r.p + 20)));
        const float inner = float(U32(r.p + 24)), outer = float(U32(r.p + 28));
        // Radii are kept squared, 100 becoming 10000, in line with the squared distance that
        // polygon zones store below.
        zone.inner = inner * inner;
        zone.outer = outer * outer;
        if (!Fill(r, r.p, &zone))
            return fail();
        env->zones.push_back(std::move(zone));
    }

    if (!r.Tag(11) || !MsReadU16(&r.p, r.end, &count) || size_t(r.end - r.p) < size_t(count) * 5)
        return fail();
    for (uint32_t i = 0; i < count; ++i, r.p += 5) {
        const uint16_t tag = U16(r.p), index = U16(r.p + 2);
        // 0xFFFF addresses the base. It can't clash with a zone, since a 16-bit count allows
        // indices up to 65534 at most.
        EnvRecord* rec = index == 0xFFFF             ? &env->base
                         : index < env->zones.size() ? &env->zones[index]
                                                     : nullptr;
        if (!rec)
            return fail();
        rec->tag = tag;
        rec->disabled = (r.p[4] & 1) != 0;
    }

    // This section is optional, so the tag is peeked at rather than consumed; otherwise the check
    // for the closing tag would miss its byte.
    if (r.p < r.end && *r.p == 12) {
        ++r.p;
        if (!MsReadU16(&r.p, r.end, &count))
            return fail();
        for (uint32_t i = 0; i < count; ++i) {
            uint8_t n;
            uint16_t index;
            if (!MsReadU8(&r.p, r.end, &n) || !MsReadU16(&r.p, r.end, &index) ||
                size_t(r.end - r.p) < size_t(n) * 8 || index >= env->zones.size())
                return fail();
            // Points are appended, so a second entry for the same zone extends its polygon, and
            // the centre is worked out again from all points.
            EnvRecord& zone = env->zones[index];
            for (uint32_t k = 0; k < n; ++k, r.p += 8)
                zone.polygon.push_back(Coord2f{F32(r.p), F32(r.p + 4)});
            // Without points the zone keeps its circle, and the division by the point count below
            // is avoided.
            if (zone.polygon.empty())
                continue;
            float cx = 0, cy = 0;
            for (const Coord2f& q : zone.polygon)
                cx += q.x, cy += q.y;
            // The centre is the mean of the corners and outer the squared distance to the
            // farthest: a square from (0,0) to (2,2) gives (1,1) and 2.
            cx /= float(zone.polygon.size()), cy /= float(zone.polygon.size());
            float outer = 0;
            for (const Coord2f& q : zone.polygon)
                outer = std::fmax(outer, (q.x - cx) * (q.x - cx) + (q.y - cy) * (q.y - cy));
            zone.centreX = cx, zone.centreY = cy, zone.outer = outer;
        }
    }
    if (!r.Tag(0xFF))
        return fail();
    // Gives the getters that read the current settings valid values before any blend has been
    // made.
    env->current = env->base.settings;
    return env;
}
