// The water effects a controlled character shows where it stands in the map's water: the splash
// as it steps in and the ripple that follows it, with the ripple's sequences for moving and
// resting. The maps' water is of kind 1: the explorable area's (clear) at its ground's level and
// the outpost's in its pond, so the effects of kind 1 are asked for.
#include "tests/world/builder/world_build.h"
#include "tests/world/builder/world_ids.h"
#include "tests/world/builder/world_model.h"
#include "tests/world/builder/world_picture.h"

#include <string>

namespace world {

namespace {

// Numbers the character views ask for.
constexpr uint32_t FILE_WATER_SPLASH = 43043;
constexpr uint32_t FILE_WATER_RIPPLE = 42631;
constexpr uint32_t SEQ_RIPPLE_MOVING = 0x58EF8DB8;
constexpr uint32_t SEQ_RIPPLE_RESTING = 0xC45A93E0;

} // namespace

void BuildWaterEffects(World* w) {
    Canvas foam(32, 32, {200, 225, 240, 255});
    foam.Noise(31, 12);
    w->Put(FILE_WATER_TEXTURE, "picture", "water effect texture", foam.Tga());

    // Thin sheets at the water line, small enough to stay under a character's feet.
    ModelDef splash;
    splash.texture = FILE_WATER_TEXTURE;
    splash.mesh.Box(0, 0, -1, 12, 12, 1, 0);
    splash.sequences = {{0, 0, 600, false}};
    PutModel(w, FILE_WATER_SPLASH, "water splash", splash);

    ModelDef ripple;
    ripple.texture = FILE_WATER_TEXTURE;
    ripple.mesh.Box(0, 0, -0.5f, 16, 16, 0.5f, 0);
    ripple.sequences = {{SEQ_RIPPLE_MOVING, 0, 1000, true}, {SEQ_RIPPLE_RESTING, 1000, 2000, true}};
    PutModel(w, FILE_WATER_RIPPLE, "water ripple", ripple);
}

} // namespace world
