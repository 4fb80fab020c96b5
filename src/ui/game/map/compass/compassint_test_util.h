// A world for the compass's flag parts with no map kind, heroes, party, flags or agents, whose
// commands go nowhere: tests and fuzz targets copy it and replace what they watch.
#pragma once

#include "ui/game/map/compass/compassint.h"

#include <cmath>

inline CompassIntProcs CompassIntQuietProcs() {
    CompassIntProcs p{};
    p.clockMs = [] { return 1u; };
    p.inOutpost = [] { return false; };
    p.partyHasHelpers = [] { return false; };
    p.partyStateBit7 = [] { return false; };
    p.heroCount = [] { return 0u; };
    p.hero = [](uint32_t, uint32_t*, AgentPoint*) { return false; };
    p.agentName = [](uint32_t) -> const char16_t* { return nullptr; };
    p.partyFlagPoint = [] { return AgentPoint{INFINITY, INFINITY, 0, 0}; };
    p.sendHeroFlag = [](uint32_t, const AgentPoint&) {};
    p.sendPartyFlag = [](const AgentPoint&) {};
    p.sendDrawing = [](uint32_t, uint32_t, const int32_t*, const int32_t*) {};
    p.agentPosition = [](uint32_t, Coord2f*) { return false; };
    p.groundUnderScreen = [](Coord2f, AgentPoint*) { return false; };
    p.flagGhostShow = [](uint32_t, const AgentPoint&) {};
    p.flagGhostRemove = [](uint32_t) {};
    p.playSound = [](uint32_t) {};
    p.frameVisible = [](uint32_t) { return false; };
    p.invalidate = [](uint32_t) {};
    return p;
}
