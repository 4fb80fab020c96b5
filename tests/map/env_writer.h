// Writes Environment chunks byte by byte: one or two entries per table, the base, zones, tags
// and polygons.
#pragma once

#include "map/environment/env.h"
#include "tests/map/map_writer.h"

#include <array>
#include <string>
#include <vector>

namespace maptest {

struct EZone {
    std::array<uint16_t, 8> indices;
    int32_t x, y;
    uint32_t inner, outer;
};

struct EChunkOptions {
    uint32_t version = 16;
    uint8_t waterKind = 1;
    uint8_t windElevation = 0;
    uint8_t sunAngle = 64;
    uint16_t cloudName = 0xFFFF;
    std::array<uint16_t, 8> base = {1, 1, 1, 1, 0, 1, 1, 1};
    // The water's colours A and B (alpha in the top byte): with both alphas 0 nothing is drawn.
    uint32_t waterColorA = 0xC080B0D0, waterColorB = 0x60808080;
    // The first water entry's level (the second's is -40), what the water reflects and its
    // pattern texture (an index into the chunk's names; 0xFFFF none).
    float waterHeight = 0;
    uint32_t waterFlags = ENV_WATER_REFLECT_ALL;
    uint16_t waterPattern = 0xFFFF;
    std::vector<EZone> zones;
    std::vector<std::array<uint16_t, 3>> tags; // tag, environment index, flags
    bool withTags = true;
    std::vector<std::pair<uint16_t, std::vector<std::pair<float, float>>>> polygons;
    bool withPolygons = false;
};

inline std::string EnvChunk(const EChunkOptions& o) {
    Writer w;
    w.U32(0x92991030).U32(o.version);
    const bool sky16 = (o.version >> 16) != 0;
    // Two entries per table: entry 0 neutral, entry 1 distinct.
    w.U8(0).U16(2);
    for (int e = 0; e < 2; ++e)
        w.U8(128).U8(0).U32(1600).U8(64).U8(128).U16(e ? o.cloudName : 0xFFFF);
    w.U8(1).U16(2);
    for (int e = 0; e < 2; ++e)
        w.U8(0).U8(255).U8(0).U8(255).U8(255).U8(255);
    w.U8(2).U16(2);
    for (int e = 0; e < 2; ++e)
        w.U8(0x80)
            .U8(0x80)
            .U8(0x60)
            .U32(5000)
            .U32(e ? 9000 : 15000)
            .U32(uint32_t(-1000))
            .U32(uint32_t(-1000));
    w.U8(3).U16(2);
    for (int e = 0; e < 2; ++e)
        w.U8(200).U8(200).U8(255).U8(179).U8(128).U8(255).U8(255).U8(204);
    w.U8(4).U16(1).U16(0xFFFF);
    w.U8(5).U16(2);
    for (int e = 0; e < 2; ++e) {
        w.U8(255).U16(0xFFFF).U16(0xFFFF).U16(0xFFFF).U16(0xFFFF).U8(0).U16(32768).U16(65535).U8(0);
        if (sky16)
            w.U8(128);
    }
    w.U8(6).U16(2);
    for (int e = 0; e < 2; ++e) {
        w.U8(o.waterKind).U32(o.waterFlags).F32(e ? -40.0f : o.waterHeight);
        for (int k = 0; k < 9; ++k)
            w.F32(1.0f);
        w.U32(o.waterColorA).U32(o.waterColorB).U16(e ? 0xFFFF : o.waterPattern).U16(0xFFFF);
    }
    w.U8(7).U16(2);
    for (int e = 0; e < 2; ++e)
        w.U8(0).U8(o.windElevation).U8(0).U8(0);
    w.U8(8);
    for (uint16_t i : o.base)
        w.U16(i);
    w.U8(o.sunAngle);
    w.U8(9).U16(uint32_t(o.zones.size()));
    for (const EZone& z : o.zones) {
        for (uint16_t i : z.indices)
            w.U16(i);
        w.U32(uint32_t(z.x)).U32(uint32_t(z.y)).U32(z.inner).U32(z.outer);
    }
    if (o.withTags) {
        w.U8(11).U16(uint32_t(o.tags.size()));
        for (auto& t : o.tags)
            w.U16(t[0]).U16(t[1]).U8(t[2]);
    }
    if (o.withPolygons) {
        w.U8(12).U16(uint32_t(o.polygons.size()));
        for (auto& p : o.polygons) {
            w.U8(uint32_t(p.second.size())).U16(p.first);
            for (auto& v : p.second)
                w.F32(v.first).F32(v.second);
        }
    }
    w.U8(0xFF);
    return w.Str();
}

} // namespace maptest
