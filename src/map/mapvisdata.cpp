/*
 * Parses two map payloads from memory: height records that raise the tops of visibility cells, and
 * static light records. The height loader walks each referenced record once without writing, so
 * that applying a chunk later can walk the same bytes and ignore the result. Lights collect in a
 * container that also holds the drawing's pointer, released together with it.
 */
#include "map/mapvisdata.h"

#include "base/rtl/bytes.h"
#include "base/rtl/log.h"
#include "map/chunk/mschunk.h"
#include "map/mapdrawing.h"

#include <cmath>
#include <cstring>

namespace {

constexpr uint32_t CELLS = 256;

// Walks a chunk record's runs; `cells` may be null for a dry run. False when the runs do not
// fit the data or do not end exactly after the last block.
bool Walk(const MapVisData* vis, uint32_t offset, MapVisCell* cells) {
    const uint8_t* p = vis->heights.Ptr() + offset;
    const uint8_t* end = vis->heights.End();
    float base, step;
    if (!MsReadF32(&p, end, &base) || !MsReadF32(&p, end, &step))
        return false;
    uint32_t cell = 0;
    int32_t previous = -1;
    auto apply = [&](uint8_t b) {
        // Byte 0 leaves the cell alone. Smaller z is higher: with base 0 and step -10 a byte of 5
        // gives -50, which replaces a top of 0 but not one of -60.
        if (cells && b) {
            const float z = base + float(b) * step;
            if (cells[cell].top > z)
                cells[cell].top = z;
        }
        ++cell;
    };
    while (cell < CELLS) {
        uint8_t b;
        if (!MsReadU8(&p, end, &b))
            return false;
        apply(b);
        // Two equal bytes are followed by a count of further repeats, present even when it is 0:
        // 5, 5, 253 covers 2 + 253 = 255 cells.
        if (int32_t(b) == previous) {
            uint8_t count;
            if (!MsReadU8(&p, end, &count) || cell + count > CELLS)
                return false;
            for (uint32_t k = 0; k < count; ++k)
                apply(b);
            // No byte equals -1, so the value after a run needs a pair of its own before a count
            // is read.
            previous = -1;
        } else {
            previous = b;
        }
    }
    return cell == CELLS;
}

uint32_t Entry(const MapVisData* vis, uint32_t index) {
    return ByteLoadLe32(vis->heights.Ptr() + size_t(index) * 4);
}

} // namespace

MapVisData* MapVisDataLoad(const MapParams& params, uint32_t bytes, const void* data) {
    const uint8_t* p = static_cast<const uint8_t*>(data);
    const uint8_t* end = p ? p + bytes : p;
    uint8_t tag[4];
    uint32_t version, n;
    float margin;
    if (!p || !MsReadBytes(&p, end, tag, 4) || std::memcmp(tag, "VISD", 4) ||
        !MsReadU32(&p, end, &version) || version != 0 || !MsReadF32(&p, end, &margin) ||
        !MsReadU32(&p, end, &n) || uint32_t(end - p) < n)
        return nullptr;
    // The table must fit the data before the sizes become integers: a huge rectangle would not.
    const double cols = std::ceil(double((params.x1 - params.x0) / 3072.0f));
    const double rows = std::ceil(double((params.y1 - params.y0) / 3072.0f));
    // Negated as a whole so that a NaN from a broken rectangle is refused too.
    if (!(cols >= 0 && rows >= 0 && cols * rows * 4 <= double(n)))
        return nullptr;
    MapVisData* vis = new MapVisData;
    vis->cols = uint32_t(cols);
    vis->rows = uint32_t(rows);
    vis->margin = margin;
    vis->heights.Assign(p, n);
    const uint64_t entries = uint64_t(vis->cols) * vis->rows;
    bool ok = entries * 4 <= n;
    for (uint32_t i = 0; ok && i < entries; ++i) {
        // Offsets count from the start of the height bytes, table included; 0xFFFFFFFF marks a
        // chunk without a record.
        const uint32_t offset = Entry(vis, i);
        ok = offset == 0xFFFFFFFF || (offset < n && Walk(vis, offset, nullptr));
    }
    if (!ok) {
        delete vis;
        return nullptr;
    }
    // Reached only once the whole payload has passed, so a refused one does not touch the margin
    // in use.
    MapVisSetMargin(margin);
    return vis;
}

void MapVisDataApply(const MapVisData* vis, uint32_t cx, uint32_t cy, MapVisCell cells[256]) {
    if (!vis || cx >= vis->cols || cy >= vis->rows)
        return;
    const uint32_t offset = Entry(vis, cx + vis->cols * cy);
    if (offset != 0xFFFFFFFF)
        Walk(vis, offset, cells);
}

void MapVisDataDestroy(MapVisData* vis) {
    delete vis;
}

MapLight* MapLightsCreate() {
    return new MapLight;
}

bool MapLightsLoad(MapLight* lights, uint32_t bytes, const void* data) {
    const uint8_t* p = static_cast<const uint8_t*>(data);
    const uint8_t* end = p ? p + bytes : p;
    uint8_t tag[4], version;
    uint16_t count;
    // The room for all records is checked before the first is added: a refused payload leaves the
    // lights unchanged.
    if (!p || !MsReadBytes(&p, end, tag, 4) || std::memcmp(tag, "LITE", 4) ||
        !MsReadU8(&p, end, &version) || version != 2 || !MsReadU16(&p, end, &count) ||
        size_t(end - p) < size_t(count) * 24)
        return false;
    for (uint32_t i = 0; i < count; ++i, p += 24) {
        MapLightRecord r;
        r.x = float(int32_t(ByteLoadLe32(p)));
        r.y = float(int32_t(ByteLoadLe32(p + 4)));
        r.z = float(int32_t(ByteLoadLe32(p + 8)));
        r.nearDistance = float(ByteLoadLe32(p + 12));
        r.farDistance = float(ByteLoadLe32(p + 16));
        std::memcpy(r.color, p + 20, 3);
        // The byte spans -30 to 29.765625; 128 gives 128 * 0.234375 - 30 = 0.
        r.intensity = float(p[23]) * 0.234375f - 30.0f;
        MapLightsAdd(lights, r);
    }
    return true;
}

uint32_t MapLightsAdd(MapLight* lights, const MapLightRecord& record) {
    return lights->lights.Add(record);
}

void MapLightsDestroy(MapLight* lights) {
    if (!lights)
        return;
    MapDrawReleaseLights(lights->drawing);
    delete lights;
}
