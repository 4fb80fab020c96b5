/*
 * Defines three build steps that ignore their World and add nothing.
 */
#include "tests/world/builder/world_build.h"

namespace world {
void BuildMaps(World*) {}
void BuildCreatures(World*) {}
void BuildSounds(World*) {}
} // namespace world
