// Flag markers the game screen plants on the ground (where the player sent companions, for
// instance): one ghost per flag index that stays until it is replaced or hidden.
#pragma once

#include "map/mappoint.h"

#include <cstdint>

struct CGhost;

constexpr uint32_t AV_FLAGS = 8;

// Shows the flag's ghost on the ground at the point, replacing the one it had; while the views
// are suspended the flag only loses its old ghost. A flag index out of range is refused (logged).
void AvFlagShow(uint32_t flag, const AgentPoint& point);
// True when the flag had a ghost.
bool AvFlagHide(uint32_t flag);
CGhost* AvFlagGetGhost(uint32_t flag);
// Forgets the flags (their ghosts go with the ghost module's shutdown).
void AvFlagShutdown();
