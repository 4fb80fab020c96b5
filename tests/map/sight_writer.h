// Writes expanded Sight chunk payloads: models of convex solids, placements with their
// world-to-model matrices, and a tree of nodes laid out in index order.
#pragma once

#include "tests/map/map_writer.h"

#include <array>
#include <cmath>
#include <vector>

namespace maptest {

struct SightSolidW {
    uint32_t flags = 8;
    std::vector<std::array<float, 4>> planes; // a x + b y + c z + d <= 0 inside
};

struct SightPlacementW {
    uint32_t model = 0; // index into the models
    std::array<float, 12> matrix{};
    uint32_t key = 0xFFFFFFFF;
};

struct SightNodeW {
    int32_t child0 = -1, child1 = -1; // indices of later nodes, -1 for none
    float split = 0;
    std::vector<uint32_t> placements;
};

// A box of half sizes (hx, hy, hz) around the model's origin.
inline SightSolidW SightBox(float hx, float hy, float hz, uint32_t flags = 8) {
    SightSolidW s;
    s.flags = flags;
    s.planes = {{{1, 0, 0, -hx}}, {{-1, 0, 0, -hx}}, {{0, 1, 0, -hy}},
                {{0, -1, 0, -hy}}, {{0, 0, 1, -hz}}, {{0, 0, -1, -hz}}};
    return s;
}

// The matrix taking world points into the space of a model centred at c and turned by
// `angle` about z.
inline std::array<float, 12> SightMatrix(float cx, float cy, float cz, float angle = 0) {
    const float c = std::cos(angle), s = std::sin(angle);
    return {{c, s, 0, -(c * cx + s * cy), -s, c, 0, -(-s * cx + c * cy), 0, 0, 1, -cz}};
}

struct SightChunkW {
    std::vector<std::vector<SightSolidW>> models;
    std::vector<SightPlacementW> placements;
    std::vector<SightNodeW> nodes;
    uint32_t signature = 0x53474854, version = 2;
    uint32_t placementPad = 0; // extra bytes in the placement record

    Bytes Node(std::vector<uint32_t>* offsets) const {
        offsets->clear();
        uint32_t at = 0;
        for (const SightNodeW& n : nodes) {
            offsets->push_back(at);
            at += 16 + 4 * uint32_t(n.placements.size());
        }
        Writer w;
        for (const SightNodeW& n : nodes) {
            w.U32(n.child0 < 0 ? 0 : (*offsets)[size_t(n.child0)]);
            w.U32(n.child1 < 0 ? 0 : (*offsets)[size_t(n.child1)]);
            w.F32(n.split).U32(uint32_t(n.placements.size()));
            for (uint32_t p : n.placements)
                w.U32(p);
        }
        return w.b;
    }

    std::string Str() const {
        std::vector<uint32_t> nodeOffsets, modelOffsets;
        Writer m;
        for (const auto& model : models) {
            modelOffsets.push_back(uint32_t(m.b.size()));
            const uint32_t head = uint32_t(m.b.size());
            m.U32(uint32_t(model.size()));
            for (size_t i = 0; i < model.size(); ++i)
                m.U32(0);
            for (size_t i = 0; i < model.size(); ++i) {
                const uint32_t at = uint32_t(m.b.size());
                for (int k = 0; k < 4; ++k)
                    m.b[head + 4 + 4 * i + size_t(k)] = uint8_t(at >> (8 * k));
                m.U32(model[i].flags).U32(uint32_t(model[i].planes.size()));
                for (const auto& p : model[i].planes)
                    m.F32(p[0]).F32(p[1]).F32(p[2]).F32(p[3]);
            }
        }
        Writer w;
        w.U32(signature).U32(version);
        size_t at = w.Begin(0);
        w.Raw(Node(&nodeOffsets));
        w.End(at);
        at = w.Begin(1);
        for (const SightPlacementW& p : placements) {
            w.U32(p.model < modelOffsets.size() ? modelOffsets[p.model] : p.model);
            for (float f : p.matrix)
                w.F32(f);
            w.U32(p.key);
        }
        for (uint32_t i = 0; i < placementPad; ++i)
            w.U8(0);
        w.End(at);
        at = w.Begin(2);
        w.Raw(m.b);
        w.End(at);
        w.End(w.Begin(255));
        return w.Str();
    }
};

} // namespace maptest
