// A made-up mission, map, explored area and marker list for the tests of the compass's
// minimap and markers: one state that a test sets and one record that reads it.
#pragma once

#include "const/const.h"
#include "game/mission/mscliapi.h"
#include "ui/game/map/compass/compassmarker.h"

#include <map>
#include <vector>

namespace compassfake {

struct World {
    ConstMissionClientData mission{};
    float mapRect[4] = {0, 0, 24576, 24576};
    bool observer = false;
    CharCliMapDims dims{0, 0};
    std::vector<uint32_t> bits;
    std::map<uint32_t, CharCliMarker> markers;
    // Null: no picture can be read, and the world map has no chunk files.
    bool (*load)(uint32_t file, CArray<uint8_t>* blocks, Coord2u* dims) = nullptr;
    uint32_t (*chunkFile)(uint32_t world, uint32_t x, uint32_t y) = nullptr;
    int textures = 0; // ring textures made
    int icons = 0;    // marker icons asked for
    // The icon of a marker's file and team colour; null: none can be loaded.
    HANDLE (*icon)(uint32_t file, uint32_t team) = nullptr;
};

inline World& TheWorld() {
    static World world;
    return world;
}

// Resets the state and installs the record.
inline World& Install() {
    static const CompassMapProcs procs = {
        .mission = [] { return static_cast<const ConstMissionClientData*>(&TheWorld().mission); },
        .mapRect =
            [](float r[4]) {
                for (int i = 0; i < 4; ++i)
                    r[i] = TheWorld().mapRect[i];
            },
        .mapKind = [] { return uint32_t(MISSION_MAP_GAME); },
        .world = [] { return 1u; },
        .isObserver = [] { return TheWorld().observer; },
        .missionFlags = [] { return 0u; },
        .chunkFile =
            [](uint32_t world, uint32_t x, uint32_t y) {
                return TheWorld().chunkFile ? TheWorld().chunkFile(world, x, y) : 0u;
            },
        .loadDxt1 =
            [](uint32_t file, CArray<uint8_t>* blocks, Coord2u* dims) {
                return TheWorld().load && TheWorld().load(file, blocks, dims);
            },
        .ringMaterial =
            [](const uint8_t*, Coord2u) {
                ++TheWorld().textures;
                return HANDLE(nullptr);
            },
        .exploredDims = [] { return TheWorld().dims; },
        .exploredBits = [](uint32_t* words) -> const uint32_t* {
            *words = uint32_t(TheWorld().bits.size());
            return TheWorld().bits.empty() ? nullptr : TheWorld().bits.data();
        },
        .markerEnum =
            [](uint32_t* index, CharCliMarker* out) {
                auto it = TheWorld().markers.lower_bound(*index);
                if (it == TheWorld().markers.end())
                    return false;
                *out = it->second;
                *index = it->first + 1;
                return true;
            },
        .markerGet =
            [](uint32_t id, CharCliMarker* out) {
                auto it = TheWorld().markers.find(id);
                if (it == TheWorld().markers.end())
                    return false;
                *out = it->second;
                return true;
            },
        .iconTexture =
            [](uint32_t file, uint32_t team) {
                ++TheWorld().icons;
                return TheWorld().icon ? TheWorld().icon(file, team) : HANDLE(nullptr);
            },
    };
    TheWorld() = World{};
    CompassMapInstall(&procs);
    return TheWorld();
}

} // namespace compassfake
