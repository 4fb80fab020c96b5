/*
 * Converts and loads the lists of map locations. LocationsBloat rewrites the packed records as
 * four floats each, and LocationsLoad reads that float layout into a MapLocations, so the order of
 * fields written by one must match the order read by the other. Both check the same header and
 * succeed only on reaching tag 255; data that ends without it is refused.
 */
#include "map/locations/locations.h"

#include "base/rtl/err.h"
#include "map/chunk/mschunk.h"

namespace {

bool ReadHeader(const uint8_t** p, const uint8_t* end) {
    uint32_t signature, version;
    return MsReadU32(p, end, &signature) && MsReadU32(p, end, &version) &&
           signature == MAP_LOCATIONS_SIGNATURE && version == 0;
}

} // namespace

MapLocations* LocationsCreate() {
    return new MapLocations;
}

void LocationsDestroy(MapLocations* locations) {
    ASSERTMSG(locations, "locations");
    delete locations;
}

// On failure out keeps what was written so far, so its contents count only when true is returned.
bool LocationsBloat(uint32_t bytes, const void* data, CArray<uint8_t>* out) {
    const uint8_t* p = static_cast<const uint8_t*>(data);
    const uint8_t* end = p ? p + bytes : p;
    if (!p || !ReadHeader(&p, end))
        return false;
    MsWriteU32(out, MAP_LOCATIONS_SIGNATURE);
    MsWriteU32(out, 0);
    uint32_t tag;
    while (MsChunkReadNextTag(MAP_STAGE_STRIP, &p, end, &tag, nullptr)) {
        // The packed form is read without asking for lengths, so an unknown tag cannot be skipped.
        if (tag != 0 && tag != 1 && tag != 255)
            return false;
        uint32_t lengthOffset;
        MsChunkWriteTag(MAP_STAGE_BLOATED, tag, 0, &lengthOffset, out);
        if (tag == 255)
            return true;
        uint16_t count;
        if (!MsReadU16(&p, end, &count))
            return false;
        MsWriteU16(out, count);
        for (uint32_t i = 0; i < count; ++i) {
            float x, y;
            uint8_t angle;
            uint16_t value;
            if (!MsReadF32(&p, end, &x) || !MsReadF32(&p, end, &y) || !MsReadU8(&p, end, &angle) ||
                !MsReadU16(&p, end, &value))
                return false;
            MsWriteF32(out, x);
            MsWriteF32(out, y);
            // The packed order is angle, value; the output order is value, angle. An angle byte of
            // 128 becomes about 3.1416.
            MsWriteF32(out, float(value) * 0.99998474f);
            MsWriteF32(out, float(angle) * 0.024543693f);
        }
        MsChunkPatchLength(MAP_STAGE_BLOATED, lengthOffset, out);
    }
    return false;
}

MapLocations* LocationsLoad(uint32_t bytes, const void* data) {
    const uint8_t* p = static_cast<const uint8_t*>(data);
    const uint8_t* end = p ? p + bytes : p;
    if (!p || !ReadHeader(&p, end))
        return nullptr;
    MapLocations* locations = LocationsCreate();
    uint32_t tag, length;
    while (MsChunkReadNextTag(MAP_STAGE_BLOATED, &p, end, &tag, &length)) {
        if (tag == 255)
            return locations;
        if (tag >= MAP_LOCATION_TYPES)
            break;
        const uint8_t* record = p;
        const uint8_t* recordEnd = p + length;
        uint16_t count;
        // Testing the size once for all records, 16 bytes each, lets the reads below go unchecked.
        if (!MsReadU16(&record, recordEnd, &count) || size_t(recordEnd - record) < count * 16u)
            break;
        CArray<MapLocation>& list = locations->list[tag];
        list.SetCount(list.Count() + count, list.Count());
        for (uint32_t i = 0; i < count; ++i) {
            MapLocation location{};
            MsReadF32(&record, recordEnd, &location.x);
            MsReadF32(&record, recordEnd, &location.y);
            MsReadF32(&record, recordEnd, &location.value);
            MsReadF32(&record, recordEnd, &location.angle);
            // A tag that comes twice adds to its list.
            list.Add(location);
        }
        list.Reallocate(list.Count(), list.Count());
        // Goes by the stated length, so bytes after the last location are skipped.
        p = recordEnd;
    }
    LocationsDestroy(locations);
    return nullptr;
}
