// The expansion of the stored Props chunk: compact records widened, byte angles and scale
// converted, and the collision outlines of every prop's model gathered for the path build.
#include "base/rtl/log.h"
#include "base/rtl/str.h"
#include "map/props/props.h"
#include "map/chunk/mschunk.h"

#include <cmath>
#include <cstring>

namespace {

// Answering with a missing file makes PropsBloat fail at the first prop instead of writing a chunk
// without outlines. The static flag limits the message to one per run.
PropOutlineResult NullReadOutline(const std::u16string&, std::vector<PropOutlineVertex>*, float*) {
    static bool s_warned;
    if (!s_warned) {
        s_warned = true;
        LogMissingService("Props: no model system installed to read collision outlines");
    }
    return PROP_OUTLINE_MISSING_FILE;
}

const PropBloatServices NULL_PROP_BLOAT = {.readOutline = NullReadOutline};
const PropBloatServices* s_propBloat = &NULL_PROP_BLOAT;

// 2 for the name index, 12 for the position, 3 angle bytes, then scale code, flags and point
// count: 20. The footprint points that follow are checked separately, once their count is known.
constexpr uint32_t PROP_STRIP_BYTES = 20;
// The name index takes 2 bytes and ten floats come before the radius (position, up, forward,
// scale), so 2 + 40 = 42. Changing the order of the written fields means changing this too.
constexpr uint32_t PROP_RECORD_RADIUS = 42; // offset of the radius in a written record
// Rounding to whole units holds only within this range.
constexpr float PROP_MAX_COORD = float(0x1FFFFF);

// Written to the chunk as raw memory, so the field order is the stored order. The sizes add up to
// 12 + 8 + 4 = 24 with no padding, which the assertion below holds in place.
struct PropPathPointOut {
    float x, y, z;
    uint32_t pathMap, flags;
    uint16_t pair, otherPathMap;
};
static_assert(sizeof(PropPathPointOut) == 24);

// The outline is kept as a range in the shared vertex array, not as a pointer, because that array
// moves as further models are read.
struct PropOutlineCacheEntry {
    std::u16string name;
    uint32_t first = 0, count = 0;
    float radius = 0;
};

// Numbers local to a model become unique in the map by adding the two bases, which grow after each
// placed outline. Path map 0 means the ground and pair 0 means no portal, so neither is ever
// shifted. pathProps is indexed by path map number, and its slot 0 is only filler.
struct PropBloatState {
    uint32_t pathMapBase = 0, pairBase = 0;
    std::vector<PropPathPointOut> ground, propPoints;
    std::vector<uint16_t> pathProps;
    std::vector<PropOutlineCacheEntry> cache;
    std::vector<PropOutlineVertex> vertices, tmp;
};

// 256 steps make a full turn: code 64 is a quarter turn, and 255 stops one step short of the
// whole.
float PropAngle(uint8_t code) {
    return float(code) * (2.0f * 3.14159265358979f / 256.0f);
}

// The perpendicular x, y distance of c from the line through a and b.
float PropLineDistance(const PropOutlineVertex& a, const PropOutlineVertex& b,
                       const PropOutlineVertex& c) {
    const float dx = b.x - a.x, dy = b.y - a.y;
    const float ex = c.x - a.x, ey = c.y - a.y;
    const float length = std::sqrt(dx * dx + dy * dy);
    // When a and b coincide there is no line to divide by, so the plain distance to that point is
    // used.
    if (length == 0)
        return std::sqrt(ex * ex + ey * ey);
    return std::fabs(dx * ey - dy * ex) / length;
}

// Looks the name up without regard to case, so each model is read once however its name is
// spelled. The returned pointer lasts only until the next call that adds an entry, since the cache
// may then move. Null means the file is missing, which fails the expansion.
const PropOutlineCacheEntry* PropOutlineFor(PropBloatState* st, const std::u16string& name) {
    for (const PropOutlineCacheEntry& e : st->cache)
        if (!StrCmpI(e.name.c_str(), name.c_str()))
            return &e;
    PropOutlineCacheEntry e;
    e.name = name;
    std::vector<PropOutlineVertex> read;
    const PropOutlineResult result = s_propBloat->readOutline(name, &read, &e.radius);
    if (result == PROP_OUTLINE_MISSING_FILE)
        return nullptr;
    // A model without collision data is still cached, with no vertices and radius 0, so it is not
    // asked for again. Clearing drops whatever the service may have left behind.
    if (result == PROP_OUTLINE_NONE) {
        read.clear();
        e.radius = 0;
    }
    e.first = uint32_t(st->vertices.size());
    e.count = uint32_t(read.size());
    st->vertices.insert(st->vertices.end(), read.begin(), read.end());
    st->cache.push_back(std::move(e));
    return &st->cache.back();
}

// Keeps the corners of an outline: a run of vertices that stays within 2 units of the line from
// its anchor on is reduced to its ends.
void PropSimplify(const PropOutlineVertex* v, uint32_t n, std::vector<PropOutlineVertex>* out) {
    uint32_t i = 0;
    while (i < n) {
        const PropOutlineVertex& anchor = v[i];
        out->push_back(anchor);
        // Vertices with flag 1 or 2 are kept as they are and never start a run, so the line test
        // does not reach past them.
        if (anchor.flags & 3) {
            ++i;
            continue;
        }
        // j is the vertex that may be dropped, measured against the line from the anchor to the
        // vertex after it. With (0, 0), (50, 0.5), (100, 0), (100, 100), the second lies 0.5 off
        // and goes; the third lies about 70.7 off the diagonal, so it stays and becomes the next
        // anchor. The last vertex is never dropped, as j + 1 must exist.
        uint32_t j = i + 1;
        while (j + 1 < n && v[j].pathMap == anchor.pathMap && v[j].flags == anchor.flags &&
               v[j].pair == anchor.pair && !(v[j].flags & 2) &&
               PropLineDistance(anchor, v[j + 1], v[j]) < 2.0f)
            ++j;
        i = j;
    }
}

struct PropPlacedRecord {
    Coord3f position;
    float scale;
    float fx, fy;
    uint8_t flags;
    const Coord2f* footprint;
    uint32_t footprintCount;
};

// Places one prop's simplified outline in the map and numbers its portals and path maps after
// those already given out. Ground vertices and path map vertices go to separate lists, because the
// ground points are written first. False means a coordinate or a number does not fit, and the
// whole expansion stops.
bool PropBuildOutline(PropBloatState* st, uint32_t index, const PropPlacedRecord& rec,
                      const PropOutlineCacheEntry& model) {
    st->tmp.clear();
    PropSimplify(st->vertices.data() + model.first, model.count, &st->tmp);
    uint32_t maxPair = 0, maxPathMap = 0;
    bool havePrevious = false;
    PropPathPointOut previous{};
    uint8_t previousMap = 0, previousFlags = 0;
    for (const PropOutlineVertex& v : st->tmp) {
        const float s = rec.scale;
        // Model y runs along the prop's forward direction and model x at a right angle to it. With
        // forward (1, 0), the model point (100, 0) lands 100 x scale below the prop in y. Only
        // forward's x and y are used, so a tilt does not lift the outline.
        const float fx = rec.position.x + s * (rec.fy * v.x + rec.fx * v.y);
        const float fy = rec.position.y + s * (rec.fy * v.y - rec.fx * v.x);
        // Written as a negated <= so that a NaN, which fails every comparison, is refused too
        // instead of reaching the rounding.
        if (!(std::fabs(fx) <= PROP_MAX_COORD) || !(std::fabs(fy) <= PROP_MAX_COORD)) {
            LogMsg(LOG_ERROR, "Props: prop %u outline point out of range", index);
            return false;
        }
        PropPathPointOut p{};
        p.x = float(MathRoundToInt(fx));
        p.y = float(MathRoundToInt(fy));
        p.z = rec.position.z + s * v.z;
        // Rounding can bring neighbours together: at scale 0.0078125 a step of 50 units is 0.39
        // and vanishes for a prop on whole units. Such a repeat is skipped, unless the vertex
        // before it ended its outline or belongs to another path map.
        const bool repeat = havePrevious && !(previousFlags & 2) && previousMap == v.pathMap &&
                            previous.x == p.x && previous.y == p.y && previous.z == p.z;
        havePrevious = true;
        previous = p;
        previousMap = v.pathMap;
        previousFlags = v.flags;
        // The maxima are taken before a repeat is skipped, so the bases still move past every
        // number the model uses.
        maxPair = std::max<uint32_t>(maxPair, v.pair);
        maxPathMap = std::max<uint32_t>(maxPathMap, v.pathMap);
        if (repeat)
            continue;
        p.pathMap = v.pathMap ? v.pathMap + st->pathMapBase : 0;
        p.flags = v.flags;
        if (v.pair) {
            const uint32_t pair = v.pair + st->pairBase;
            const uint32_t other = v.otherPathMap ? v.otherPathMap + st->pathMapBase : 0;
            // The pair and the other path map are stored in 16 bits, so a larger sum would wrap
            // onto another portal's number.
            if (pair > 0xFFFF || other > 0xFFFF) {
                LogMsg(LOG_ERROR, "Props: prop %u portal numbers beyond 65535", index);
                return false;
            }
            p.pair = uint16_t(pair);
            p.otherPathMap = uint16_t(other);
            // Flag 4 marks a portal side; PropsBloat later looks for it in the ground points to
            // collect the portal edges.
            p.flags |= 4;
        }
        (v.pathMap ? st->propPoints : st->ground).push_back(p);
    }
    st->tmp.clear();
    // The bases move only after the whole outline is placed, since all its vertices must be
    // shifted by the same amount. A second gate using pair 1 thus gets 1 + 1 = 2.
    st->pairBase += maxPair;
    if (maxPathMap) {
        if (st->pathMapBase + maxPathMap + 1 > 0x10000) {
            LogMsg(LOG_ERROR, "Props: prop %u path maps beyond 65535", index);
            return false;
        }
        // The table grows by one slot per path map of this prop, each naming the prop. If prop 2
        // and then prop 3 bring one path map each, the table ends as 0, 2, 3.
        st->pathProps.resize(st->pathMapBase + maxPathMap + 1, 0);
        for (uint32_t m = st->pathMapBase + 1; m < st->pathProps.size(); ++m)
            st->pathProps[m] = uint16_t(index);
        st->pathMapBase += maxPathMap;
    }
    return true;
}

void PropWriteF32At(CArray<uint8_t>* out, uint32_t at, float value) {
    std::memcpy(out->Ptr() + at, &value, 4); // the buffer is little-endian, as this machine is
}

template <typename T>
void PropWriteRaw(CArray<uint8_t>* out, const std::vector<T>& items) {
    for (const T& item : items) {
        uint8_t bytes[sizeof(T)];
        std::memcpy(bytes, &item, sizeof(T));
        for (uint8_t b : bytes)
            MsWriteU8(out, b);
    }
}

// Copies `count` pairs of u16 words unchanged; the caller has checked that they are there.
void PropCopyPairs(MsReader* r, uint32_t count, CArray<uint8_t>* out) {
    for (uint32_t i = 0; i < count * 4; ++i) {
        uint8_t b;
        r->U8(&b);
        MsWriteU8(out, b);
    }
}

// Records in the stored form start with a bare tag byte and no length. The byte is consumed even
// when it does not match, so the optional record 6 is peeked at instead of being tried with this.
bool PropStripTag(MsReader* r, uint8_t tag) {
    uint8_t found;
    return r->U8(&found) && found == tag;
}

} // namespace

// The pointer is kept, not the contents, so the services must outlive their use. Null puts the
// default back.
void PropsSetBloatServices(const PropBloatServices* services) {
    s_propBloat = services ? services : &NULL_PROP_BLOAT;
}

// Works in two passes: the first widens the prop records, the second reads the models, fills in
// the radii and gathers path points. Records 1 to 3 are then written from that state before the
// key and texture pairs are copied over. Output is appended as it goes, so after a false return
// out may hold part of a chunk.
bool PropsBloat(uint32_t bytes, const void* data, const char16_t* deps, CMsProgress* progress,
                CArray<uint8_t>* out) {
    if (!data)
        return false;
    std::vector<std::u16string> names;
    // The list ends at an empty name. A null list gives no names, and then any prop at all is
    // refused by the index check.
    for (const char16_t* n = deps; n && *n; n += StrLen(n) + 1)
        names.emplace_back(n);
    MsReader r{static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + bytes};
    uint32_t signature;
    uint8_t version;
    if (!r.U32(&signature) || !r.U8(&version) || signature != PROPS_SIGNATURE ||
        (version != 17 && version != 18))
        return false;
    MsWriteU32(out, PROPS_SIGNATURE);
    MsWriteU8(out, 17);

    uint16_t count;
    if (!PropStripTag(&r, 0) || !r.U16(&count))
        return false;
    uint32_t length;
    MsChunkWriteTag(MAP_STAGE_BLOATED, 0, 0, &length, out);
    MsWriteU16(out, count);
    std::vector<PropPlacedRecord> records(count);
    std::vector<uint32_t> recordAt(count), nameOf(count);
    std::vector<Coord2f> footprints;
    std::vector<uint32_t> footprintFirst(count);
    for (uint32_t i = 0; i < count; ++i) {
        uint16_t name;
        Coord3f pos;
        uint8_t angles[3], scaleCode, flags, points;
        // This one check covers the fixed fields, which is why the reads below ignore their
        // results.
        if (r.Left() < PROP_STRIP_BYTES)
            return false;
        r.U16(&name);
        r.F32(&pos.x);
        r.F32(&pos.y);
        r.F32(&pos.z);
        for (uint8_t& a : angles)
            r.U8(&a);
        r.U8(&scaleCode);
        r.U8(&flags);
        r.U8(&points);
        if (name >= names.size() || r.Left() < size_t(points) * 4)
            return false;
        const float ax = PropAngle(angles[0]), ay = PropAngle(angles[1]), az = PropAngle(angles[2]);
        const float cx = std::cos(ax), sx = std::sin(ax), cy = std::cos(ay), sy = std::sin(ay);
        const float cz = std::cos(az), sz = std::sin(az);
        // With all angles 0, forward is (0, 1, 0) and up is (0, 0, -1). Code 64 in the third angle
        // turns forward to (1, 0, 0) and leaves up alone, as up does not depend on that angle.
        const Coord3f forward{sz * cy - cz * sx * sy, cz * cx, -sz * sy - cz * sx * cy};
        const Coord3f up{-sy * cx, -sx, -cx * cy};
        // Code 0 gives 1/128 = 0.0078125, so a scale is never zero; 128 gives 1.00390625 and 255
        // about 1.992.
        const float scale = float(scaleCode) * (255.0f / 32768.0f) + 1.0f / 128.0f;
        // Taken before anything of the record is written, as the second pass finds the radius by
        // its offset from here.
        recordAt[i] = out->Count();
        nameOf[i] = name;
        MsWriteU16(out, name);
        // The closing 0 holds the radius's place until the model has been read.
        for (float f : {pos.x, pos.y, pos.z, up.x, up.y, up.z, forward.x, forward.y, forward.z,
                        scale, 0.0f})
            MsWriteF32(out, f);
        MsWriteU8(out, flags);
        MsWriteU8(out, points);
        footprintFirst[i] = uint32_t(footprints.size());
        for (uint32_t k = 0; k < points; ++k) {
            uint16_t dx, dy;
            r.U16(&dx);
            r.U16(&dy);
            // The words are signed whole-unit offsets from the prop: 0xFFF6 means -10. The written
            // points are map positions.
            const Coord2f p{pos.x + float(int16_t(dx)), pos.y + float(int16_t(dy))};
            MsWriteF32(out, p.x);
            MsWriteF32(out, p.y);
            footprints.push_back(p);
        }
        records[i] = {pos, scale, forward.x, forward.y, flags, nullptr, points};
    }

    PropBloatState st;
    st.ground.reserve(1024);
    st.propPoints.reserve(1024);
    for (uint32_t i = 0; i < count; ++i) {
        PropPlacedRecord& rec = records[i];
        const PropOutlineCacheEntry* model = PropOutlineFor(&st, names[nameOf[i]]);
        if (!model)
            return false;
        for (uint32_t k = 0; k < rec.footprintCount; ++k) {
            const Coord2f& f = footprints[footprintFirst[i] + k];
            // Footprints join the ground points at height 0 whatever the prop's flags, and flag 2
            // on the last point closes the outline.
            st.ground.push_back({f.x, f.y, 0, 0, k + 1 == rec.footprintCount ? 2u : 0u, 0, 0});
        }
        // Written even for props whose outline is skipped by flag 0x01. This pass only overwrites
        // bytes already there; appending to out here would land inside record 0, which is still
        // open.
        PropWriteF32At(out, recordAt[i] + PROP_RECORD_RADIUS, rec.scale * model->radius);
        if (model->count && !(rec.flags & 0x01) && !PropBuildOutline(&st, i, rec, *model))
            return false;
        if (progress)
            progress->Set(float(i + 1) / float(count));
    }
    MsChunkPatchLength(MAP_STAGE_BLOATED, length, out);

    MsChunkWriteTag(MAP_STAGE_BLOATED, 1, 0, &length, out);
    MsWriteU32(out, uint32_t(st.ground.size() + st.propPoints.size()));
    PropWriteRaw(out, st.ground);
    PropWriteRaw(out, st.propPoints);
    MsChunkPatchLength(MAP_STAGE_BLOATED, length, out);

    MsChunkWriteTag(MAP_STAGE_BLOATED, 2, 0, &length, out);
    MsWriteU32(out, uint32_t(st.pathProps.size()));
    PropWriteRaw(out, st.pathProps);
    MsChunkPatchLength(MAP_STAGE_BLOATED, length, out);

    // A portal side of the ground and the ground point after it form one edge.
    std::vector<Coord2f> portals;
    // Stopping one short keeps the following point within the list. Points of the props' own path
    // maps are left out, so each portal is listed from its ground side only.
    for (size_t i = 0; i + 1 < st.ground.size(); ++i)
        if (st.ground[i].flags & 4) {
            portals.push_back({st.ground[i].x, st.ground[i].y});
            portals.push_back({st.ground[i + 1].x, st.ground[i + 1].y});
        }
    MsChunkWriteTag(MAP_STAGE_BLOATED, 3, 0, &length, out);
    MsWriteU32(out, uint32_t(portals.size()));
    PropWriteRaw(out, portals);
    MsChunkPatchLength(MAP_STAGE_BLOATED, length, out);

    uint16_t keys;
    if (!PropStripTag(&r, 4) || !r.U16(&keys) || r.Left() < size_t(keys) * 4)
        return false;
    MsChunkWriteTag(MAP_STAGE_BLOATED, 4, 0, &length, out);
    MsWriteU16(out, keys);
    PropCopyPairs(&r, keys, out);
    MsChunkPatchLength(MAP_STAGE_BLOATED, length, out);

    // Record 6 may be absent, so its tag is looked at before it is consumed; otherwise the closing
    // tag 255 would be lost.
    if (r.Left() && *r.p == 6) {
        ++r.p;
        uint8_t zero;
        uint16_t pairs;
        if (!r.U8(&zero) || zero != 0 || !r.U16(&pairs) || r.Left() < size_t(pairs) * 4)
            return false;
        MsChunkWriteTag(MAP_STAGE_BLOATED, 6, 0, &length, out);
        MsWriteU8(out, 0);
        MsWriteU16(out, pairs);
        PropCopyPairs(&r, pairs, out);
        MsChunkPatchLength(MAP_STAGE_BLOATED, length, out);
    }
    if (!PropStripTag(&r, 255))
        return false;
    MsChunkWriteTag(MAP_STAGE_BLOATED, 255, 0, &length, out);
    return true;
}
