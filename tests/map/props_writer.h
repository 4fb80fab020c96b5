// Writes stored (Stripped) Props chunk payloads: compact prop records with byte angles and a
// scale code, their footprint offsets, keys and texture pairs.
#pragma once

#include "tests/map/map_writer.h"

#include <utility>
#include <vector>

namespace maptest {

// Turns a list of props into one chunk payload string. Str writes the header and prop count, then
// each prop with its footprint inline, then the tagged records that follow, in the order the
// vectors hold them.
struct StripPropW {
    uint16_t name = 0;
    float x = 0, y = 0, z = 0;
    uint8_t angles[3] = {0, 0, 0};
    uint8_t scaleCode = 128;
    uint8_t flags = 0;
    std::vector<std::pair<int16_t, int16_t>> footprint;
};

struct StripPropsW {
    std::vector<StripPropW> props;
    std::vector<std::pair<uint16_t, uint16_t>> keys;
    bool textures = false;
    std::vector<std::pair<uint16_t, uint16_t>> texturePairs;
    uint8_t version = 18;

    std::string Str() const {
        Writer w;
        w.U32(0x39583392).U8(version).U8(0).U16(uint32_t(props.size()));
        for (const StripPropW& p : props) {
            w.U16(p.name).F32(p.x).F32(p.y).F32(p.z);
            w.U8(p.angles[0]).U8(p.angles[1]).U8(p.angles[2]).U8(p.scaleCode).U8(p.flags);
            // The count goes out through U8, so a footprint must stay within 255 pairs; four pairs
            // give a count of 4 and eight 16-bit values.
            w.U8(uint32_t(p.footprint.size()));
            for (const auto& [dx, dy] : p.footprint)
                w.U16(uint16_t(dx)).U16(uint16_t(dy));
        }
        // Written even without keys, as tag 4 and a zero count.
        w.U8(4).U16(uint32_t(keys.size()));
        for (const auto& [key, index] : keys)
            w.U16(key).U16(index);
        // The flag alone decides: set with no pairs it still writes a record with count 0, and
        // unset it drops any pairs.
        if (textures) {
            w.U8(6).U8(0).U16(uint32_t(texturePairs.size()));
            for (const auto& [index, name] : texturePairs)
                w.U16(index).U16(name);
        }
        w.U8(255);
        return w.Str();
    }
};

} // namespace maptest
