// Writes Zones chunks in their stored and expanded forms, byte by byte.
#pragma once

#include "base/rtl/array.h"
#include "base/rtl/math.h"
#include "tests/map/map_writer.h"

#include <string>
#include <vector>

namespace maptest {

// Crossing-count point-in-polygon: the independent answer to the zones' point tests.
inline bool PolygonContains(const std::vector<Coord2f>& poly, Coord2f p) {
    bool inside = false;
    for (size_t i = 0, j = poly.size() - 1; i < poly.size(); j = i++) {
        const Coord2f a = poly[i], b = poly[j];
        if ((a.y > p.y) != (b.y > p.y) && p.x < (b.x - a.x) * (p.y - a.y) / (b.y - a.y) + a.x)
            inside = !inside;
    }
    return inside;
}

// A model file's 16-byte collision record: u32 kind, f32 a, f32 b, u32 unused.
inline void PutCollisionRecord(CArray<uint8_t>* out, uint32_t kind, float a, float b) {
    Writer w;
    w.U32(kind).F32(a).F32(b).U32(0);
    const std::string bytes = w.Str();
    out->AddArray(reinterpret_cast<const uint8_t*>(bytes.data()), uint32_t(bytes.size()));
}

// The stored values of a definition of one level-0 layer (radius 5, pattern 4, density 1) over
// `models` models of even probability, each with the model flags given.
inline std::string ZonesGroundLayerValues(uint32_t models, uint32_t flags) {
    Writer w;
    w.U32(0).F32(5).F32(0).F32(1).F32(0).U8(4).U32(models);
    for (uint32_t k = 0; k < models; ++k)
        w.F32(float(k + 1) / float(models));
    for (uint32_t k = 0; k < models; ++k)
        w.U32(flags);
    return w.Str();
}

struct ZDef {
    uint32_t id, layers, models;
};

struct ZZone {
    uint32_t defId;
    uint8_t seed;
    uint16_t waterCode; // stored form
    float water;        // expanded form
    std::vector<std::pair<float, float>> vertices;
    uint32_t coverageOffset = 0;
    int32_t bounds[4] = {0, 0, 0, 0};
};

// Layer i: fade class i % 3, radius 5 + 40 i (levels 0, 3, 4, ...), spacing 10, density 0.5,
// scale variation 0.25, pattern i % 5; the models shared out evenly, the last layer taking the
// rest; model k has cumulative probability (k + 1) / its layer's count and flags k.
inline void PutDefValues(Writer* w, const ZDef& d) {
    std::vector<uint32_t> counts(d.layers, d.layers ? d.models / d.layers : 0);
    if (d.layers)
        counts.back() += d.models - d.models / d.layers * d.layers;
    for (uint32_t i = 0; i < d.layers; ++i)
        w->U32(i % 3);
    for (uint32_t i = 0; i < d.layers; ++i)
        w->F32(5.0f + 40.0f * float(i));
    for (uint32_t i = 0; i < d.layers; ++i)
        w->F32(10.0f);
    for (uint32_t i = 0; i < d.layers; ++i)
        w->F32(0.5f);
    for (uint32_t i = 0; i < d.layers; ++i)
        w->F32(0.25f);
    for (uint32_t i = 0; i < d.layers; ++i)
        w->U8(i % 5);
    for (uint32_t c : counts)
        w->U32(c);
    for (uint32_t c : counts)
        for (uint32_t k = 0; k < c; ++k)
            w->F32(float(k + 1) / float(c));
    for (uint32_t k = 0; k < d.models; ++k)
        w->U32(k);
}

inline std::string ZonesStored(const std::vector<ZDef>& defs, const std::vector<ZZone>& zones,
                               const std::vector<uint32_t>& coverNames = {}) {
    Writer w;
    w.U32(0x59220320).U8(10);
    w.U8(1).U32(uint32_t(defs.size()));
    for (const ZDef& d : defs) {
        w.U32(d.id);
        for (char16_t ch : std::u16string(u"def"))
            w.U16(ch);
        w.U16(0);
        w.U32(d.layers).U32(d.models);
        PutDefValues(&w, d);
    }
    size_t at = w.Begin(2);
    w.U8(uint32_t(coverNames.size()));
    for (uint32_t n : coverNames)
        w.U32(n);
    for (size_t i = 0; i < (coverNames.size() + 1) / 2; ++i)
        w.U8(0x21);
    w.End(at);
    w.U8(3).U32(uint32_t(zones.size()));
    for (const ZZone& z : zones) {
        w.U32(z.defId).U8(z.seed).U16(z.waterCode).U32(uint32_t(z.vertices.size()));
        for (auto& v : z.vertices)
            w.F32(v.first).F32(v.second);
    }
    at = w.Begin(255);
    w.End(at);
    return w.Str();
}

inline std::string ZonesExpanded(const std::vector<ZDef>& defs, const std::vector<ZZone>& zones,
                                 const std::vector<uint8_t>& coverage,
                                 const std::vector<uint32_t>& coverNames = {}) {
    Writer w;
    w.U32(0x59220320).U32(10);
    size_t at = w.Begin(1);
    w.U32(uint32_t(defs.size()));
    for (const ZDef& d : defs) {
        w.U32(d.id).U32(d.layers).U32(d.models);
        PutDefValues(&w, d);
    }
    w.End(at);
    at = w.Begin(2);
    w.U8(uint32_t(coverNames.size()));
    for (uint32_t n : coverNames)
        w.U32(n);
    for (size_t i = 0; i < (coverNames.size() + 1) / 2; ++i)
        w.U8(0x21);
    w.End(at);
    at = w.Begin(3);
    w.U32(uint32_t(zones.size()));
    for (const ZZone& z : zones) {
        w.U32(z.defId).U8(z.seed).F32(z.water).U32(uint32_t(z.vertices.size()));
        for (auto& v : z.vertices)
            w.F32(v.first).F32(v.second);
        w.U32(z.coverageOffset);
        for (int32_t b : z.bounds)
            w.U32(uint32_t(b));
    }
    w.End(at);
    at = w.Begin(4);
    for (uint8_t b : coverage)
        w.U8(b);
    w.End(at);
    at = w.Begin(255);
    w.End(at);
    return w.Str();
}

} // namespace maptest
