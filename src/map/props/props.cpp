/*
 * Turns an expanded Props chunk into the in-memory set of a map's placed models, and creates,
 * destroys and searches such sets. The import reads its records in a fixed order, props first,
 * because the key and texture records name props by index. Filing the props in the cell grid comes
 * last, once every record has been read; a failure after the header check destroys the half-built
 * set and gives null.
 */
#include "map/props/props.h"
#include "map/props/props_local.h"

#include "base/rtl/log.h"
#include "base/rtl/str.h"
#include "map/chunk/mschunk.h"

#include <algorithm>
#include <cstring>

namespace {

uint32_t ModelDataFor(MapProps* p, const std::u16string& name) {
    // Compared without case, so props naming the same file share one entry; the index stays valid
    // as the vector grows.
    for (uint32_t i = 0; i < p->modelData.size(); ++i)
        if (!StrCmpI(p->modelData[i].fileName.c_str(), name.c_str()))
            return i;
    p->modelData.push_back(PropModelData{name});
    return uint32_t(p->modelData.size() - 1);
}

// Opens the next expanded record of `whole` as `record` when it has the tag and fits.
bool PropsRecord(MsReader* whole, uint8_t tag, MsReader* record) {
    uint32_t bytes;
    if (!MsChunkReadTag(MAP_STAGE_BLOATED, &whole->p, whole->end, tag, &bytes))
        return false;
    *record = {whole->p, whole->p + bytes};
    whole->p += bytes;
    return true;
}

} // namespace

MapProps* PropsCreate(const float mapRect[4]) {
    MapProps* p = new MapProps;
    for (int i = 0; i < 4; ++i)
        p->mapRect[i] = mapRect[i];
    p->viewDistance = PropsViewDistance();
    PropsPartitionCreate(p);
    return p;
}

void PropsDestroy(MapProps* props) {
    if (props)
        PropsReleaseModels(props);
    delete props;
}

int32_t PropsFindByKey(const MapProps* p, uint32_t key) {
    // Paired with index 0, the search lands on the first entry with the key. Equal keys keep chunk
    // order, so of (7, 3) and (7, 1) stored in that order, prop 3 is found.
    auto it = std::lower_bound(p->keys.begin(), p->keys.end(), std::make_pair(key, 0u));
    return it != p->keys.end() && it->first == key ? int32_t(it->second) : -1;
}

MapProps* PropsImport(const float mapRect[4], uint32_t bytes, const void* data,
                      const char16_t* deps, bool keepPathData) {
    if (!data)
        return nullptr;
    std::vector<std::u16string> names;
    // Names stand back to back, each ended by a zero, and an empty one ends the list; a null list
    // gives no names.
    for (const char16_t* n = deps; n && *n; n += StrLen(n) + 1)
        names.emplace_back(n);
    MsReader whole{static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + bytes};
    MsReader r{};
    uint32_t signature;
    uint8_t version;
    if (!whole.U32(&signature) || !whole.U8(&version) || signature != PROPS_SIGNATURE ||
        (version != 17 && version != 18))
        return nullptr;
    MapProps* p = PropsCreate(mapRect);
    auto fail = [p]() {
        PropsDestroy(p);
        return nullptr;
    };
    uint16_t count;
    // 48 is the size of a prop without footprint: 2 for the name index, 44 for eleven floats and 2
    // single bytes. A count the record cannot hold is refused before memory is reserved for it.
    if (!PropsRecord(&whole, 0, &r) || !r.U16(&count) || r.Left() < size_t(count) * 48)
        return fail();
    p->props.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        uint16_t nameIndex;
        uint8_t flags, points;
        Prop prop{};
        prop.index = i;
        float radius;
        if (!r.U16(&nameIndex) || nameIndex >= names.size())
            return fail();
        // Up is stored before forward, unlike in Prop.
        float* fields[] = {&prop.position.x, &prop.position.y, &prop.position.z, &prop.up.x,
                           &prop.up.y,       &prop.up.z,       &prop.forward.x,  &prop.forward.y,
                           &prop.forward.z,  &prop.scale,      &radius};
        for (float* f : fields)
            if (!r.F32(f))
                return fail();
        if (!r.U8(&flags) || !r.U8(&points) || r.Left() < size_t(points) * 8)
            return fail();
        prop.flags = flags;
        prop.opacity = 1.0f;
        prop.fadeHold = 1.5f;
        prop.key = -1;
        prop.modelData = ModelDataFor(p, names[nameIndex]);
        const float modelRadius = p->modelData[prop.modelData].radius * prop.scale;
        // A stored radius wins, then the model's scaled one. An entry just added has radius 0, so
        // a stored 0 then gives 200.
        prop.radius = radius != 0 ? radius : modelRadius != 0 ? modelRadius : 200.0f;
        prop.footprintCount = points;
        prop.footprintFirst = p->vertexArray.Count();
        for (uint32_t k = 0; k < points; ++k) {
            Coord2f v;
            r.F32(&v.x);
            r.F32(&v.y);
            p->vertexArray.Add(v);
        }
        p->props.push_back(prop);
    }

    uint32_t n;
    // The product is taken in 64 bits: in 32, a count of 178956971 would wrap to 8 bytes and pass.
    if (!PropsRecord(&whole, 1, &r) || !r.U32(&n) || r.Left() < uint64_t(n) * 24)
        return fail();
    if (keepPathData && n) {
        p->pathPoints.SetCount(n);
        std::memcpy(static_cast<void*>(p->pathPoints.Ptr()), r.p, size_t(n) * 24);
    }
    r.p += size_t(n) * 24;
    if (!PropsRecord(&whole, 2, &r) || !r.U32(&n) || r.Left() < uint64_t(n) * 2)
        return fail();
    for (uint32_t i = 0; i < n; ++i) {
        uint16_t v;
        r.U16(&v);
        if (keepPathData)
            p->pathProps.Add(v);
    }
    if (!PropsRecord(&whole, 3, &r) || !r.U32(&n) || r.Left() < uint64_t(n) * 8)
        return fail();
    for (uint32_t i = 0; i < n; ++i) {
        Coord2f v;
        r.F32(&v.x);
        r.F32(&v.y);
        if (keepPathData)
            p->portalPoints.Add(v);
    }

    if (!PropsRecord(&whole, 4, &r) || !r.U16(&count) || r.Left() < size_t(count) * 4)
        return fail();
    for (uint32_t i = 0; i < count; ++i) {
        uint16_t key, index;
        r.U16(&key);
        r.U16(&index);
        if (index >= p->props.size())
            return fail();
        p->keys.emplace_back(key, index);
        Prop& prop = p->props[index];
        prop.key = key;
        if (!(prop.flags & 0x04))
            prop.flags |= 0x10;
    }
    std::stable_sort(p->keys.begin(), p->keys.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });

    // This record is optional, so its tag is peeked at first; without it the end record must come
    // next.
    if (whole.p < whole.end && *whole.p == 6) {
        if (!PropsRecord(&whole, 6, &r))
            return fail();
        uint8_t zero;
        if (!r.U8(&zero) || zero != 0 || !r.U16(&count) || r.Left() < size_t(count) * 4)
            return fail();
        for (uint32_t i = 0; i < count; ++i) {
            uint16_t index, name;
            r.U16(&index);
            r.U16(&name);
            if (index >= p->props.size())
                return fail();
            // Unlike a model name, a texture name index out of range is accepted and leaves the
            // name empty.
            p->props[index].textureName = name < names.size() ? names[name] : std::u16string();
        }
    }
    if (!PropsRecord(&whole, 255, &r))
        return fail();
    for (uint32_t i = 0; i < p->props.size(); ++i)
        if (!PropsPartitionInsert(p, i)) {
            // Logged before fail(), which frees the prop whose radius is printed.
            LogMsg(LOG_ERROR, "Props: prop %u's radius %g covers too many cells", i,
                   double(p->props[i].radius));
            return fail();
        }
    return p;
}
