// Test helpers of the path modules: loading chunks built by the path writer.
#pragma once

#include "agent/path/pathdata.h"
#include "tests/map/path_writer.h"

namespace pathtest {

inline const uint32_t IDENTITY[4] = {1, 2, 3, 4};

inline PathState* Import(const std::string& chunk) {
    return PathDataImport(IDENTITY, chunk.data(), uint32_t(chunk.size()), nullptr);
}

// A free w x h grid of 100-unit cells from the origin, with the given cells blocked.
inline maptest::Grid MakeGrid(int w, int h, std::vector<std::pair<int, int>> blocked = {}) {
    maptest::Grid g{w, h, 100.0f, 0.0f, 0.0f, std::vector<uint8_t>(size_t(w) * h, 0), {}};
    for (auto& b : blocked)
        g.blocked[size_t(b.second) * w + b.first] = 1;
    return g;
}

inline AgentPoint Pt(float x, float y, uint32_t plane = 0) {
    return AgentPoint{x, y, plane, 0};
}

} // namespace pathtest
