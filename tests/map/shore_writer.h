// Writes Shore chunks byte by byte: the header, each chain's flags, height, alpha, frequency,
// points and texture name index, and the end record.
#pragma once

#include "tests/map/map_writer.h"

#include <string>
#include <utility>
#include <vector>

namespace maptest {

struct ShoreChainW {
    bool loop = false;
    float height = 11, alpha = 1, frequency = 0;
    std::vector<std::pair<float, float>> points;
    uint32_t texture = 0;
};

inline std::string ShoreChunk(const std::vector<ShoreChainW>& chains, uint32_t version = 3,
                              bool endRecord = true) {
    Writer w;
    w.U32(0x53484F52).U32(version).U32(uint32_t(chains.size()));
    for (const ShoreChainW& c : chains) {
        w.U32(c.loop ? 1 : 0).F32(c.height).F32(c.alpha).F32(c.frequency);
        w.U32(uint32_t(c.points.size()));
        for (const auto& [x, y] : c.points)
            w.F32(x).F32(y);
        w.U32(c.texture);
    }
    if (endRecord)
        w.U8(255).U32(0);
    return w.Str();
}

} // namespace maptest
