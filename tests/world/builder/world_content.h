// What the loopback world holds, as tables the constant file, the string files and the manifest
// share: professions with their attributes, skills, items, the two maps, the monster and the
// merchant. All names are made up for this world.
#pragma once

#include "tests/world/builder/world_ids.h"

#include <cstdint>

namespace world {

struct ProfessionDef {
    uint32_t id;
    const char* name;
    const char* abbrev;
    uint32_t attributes[ATTRIBUTES_PER_PROFESSION]; // the first is the primary attribute
    const char* attributeNames[ATTRIBUTES_PER_PROFESSION];
};

inline constexpr ProfessionDef PROFESSIONS[WORLD_PROFESSIONS] = {
    {PROFESSION_VANGUARD, "Vanguard", "Vg", {0, 1, 2}, {"Valor", "Blades", "Bulwark"}},
    {PROFESSION_LOREKEEPER, "Lorekeeper", "Lk", {3, 4, 5}, {"Insight", "Embers", "Mending"}},
};

struct SkillDef {
    uint32_t id;
    const char* name;
    const char* concise;
    uint32_t profession;
    uint32_t attribute;
    uint32_t type;        // skill type word
    uint32_t energyIndex; // into the energy cost table
    float activation;     // seconds
    uint32_t recharge;    // seconds
};

inline constexpr SkillDef SKILLS_DEF[WORLD_SKILLS] = {
    {1, "Rallying Cry", "Allies near you move faster.", PROFESSION_VANGUARD, 0, 4, 2, 0, 20},
    {2, "Cleave", "A heavy blow that strikes for extra damage.", PROFESSION_VANGUARD, 1, 1, 1,
     0.75f, 6},
    {3, "Shield Wall", "You block the next attack.", PROFESSION_VANGUARD, 2, 5, 2, 0, 12},
    {4, "Lunge", "Close the distance and strike.", PROFESSION_VANGUARD, 1, 1, 1, 0.5f, 8},
    {5, "Second Wind", "Heal yourself for a small amount.", PROFESSION_VANGUARD, 0, 5, 3, 1.0f,
     30},
    {6, "Iron Stance", "You cannot be knocked down for a while.", PROFESSION_VANGUARD, 2, 5, 2,
     0, 15},
    {7, "Ember Bolt", "Hurl a bolt of fire at a foe.", PROFESSION_LOREKEEPER, 4, 6, 3, 2.0f, 5},
    {8, "Kindle", "Set a foe on fire.", PROFESSION_LOREKEEPER, 4, 6, 2, 1.0f, 10},
    {9, "Mend Wounds", "Heal an ally.", PROFESSION_LOREKEEPER, 5, 6, 3, 1.0f, 4},
    {10, "Clarity", "You gain energy over time.", PROFESSION_LOREKEEPER, 3, 5, 1, 0, 20},
    {11, "Ward of Ash", "Allies in the area take less damage.", PROFESSION_LOREKEEPER, 5, 7, 4,
     2.0f, 30},
    {12, "Quiet Mind", "Your next spell casts faster.", PROFESSION_LOREKEEPER, 3, 5, 2, 0, 15},
};

struct ItemDef {
    uint32_t index; // the world's own item number (servers make agent and item ids)
    const char* kind;
    const char* name;
    uint32_t itemType; // the item service's type (2 axe-like, 26 staff, 0 chest, 3 bag, 20 coins)
    uint32_t modelFile;
    uint32_t value; // merchant price in gold
};

inline constexpr ItemDef ITEMS[] = {
    {0, "weapon", "Plain Sword", 27, FILE_WEAPON_SWORD, 50},
    {1, "weapon", "Ash Staff", 26, FILE_WEAPON_STAFF, 50},
    {2, "armor", "Leather Vest", 0, FILE_ARMOR_VEST, 40},
    {3, "bag", "Small Bag", 3, FILE_BAG_MODEL, 10},
    {4, "gold", "Gold Coins", 20, FILE_GOLD_MODEL, 1},
};
inline constexpr uint32_t WORLD_ITEMS = sizeof(ITEMS) / sizeof(ITEMS[0]);

// Map geometry: both maps cover 0..MAP_SIZE on both axes (game units); their terrain is 2 x 2
// chunks of 32 steps.
inline constexpr float MAP_SIZE = 6144.0f;

struct SpawnDef {
    float x, y;
    float facing; // radians
};

inline constexpr SpawnDef OUTPOST_SPAWN = {1900.0f, 3072.0f, 0.0f};
inline constexpr SpawnDef EXPLORABLE_SPAWN = {1300.0f, 3072.0f, 0.0f};
// The portal in the outpost that leads to the explorable area, and its trigger radius.
inline constexpr float PORTAL_X = 4700.0f;
inline constexpr float PORTAL_Y = 3072.0f;
inline constexpr float PORTAL_RADIUS = 250.0f;
// The merchant stands in the outpost, the monsters roam the explorable area.
inline constexpr SpawnDef MERCHANT_SPAWN = {2500.0f, 3700.0f, 4.71f};
inline constexpr SpawnDef MONSTER_SPAWNS[] = {{3500.0f, 3400.0f, 3.14f}, {4000.0f, 2600.0f, 1.57f}};
// Two more wait, still, where the portal brings a player into the explorable area: in front of
// its spawn and a little to the right, clear of the player's figure and within the target
// key's reach.
inline constexpr SpawnDef MONSTER_WAITING[] = {{1650.0f, 2922.0f, 3.14f}, {1800.0f, 2922.0f, 3.14f}};

// The world map of world 0, in its own units: 2 x 2 detail chunks of 512 (and as many parchment
// tiles) hold its bounds; one satellite picture covers them all.
inline constexpr uint32_t WORLDMAP_CHUNKS = 2;
inline constexpr uint32_t WORLDMAP_WIDTH = 1024, WORLDMAP_HEIGHT = 768;

// A figure's parts are painted into its armour texture (blit texture 1, 512 x 512 texels), each
// composite component into a square of its own on the top row; the parts' meshes read that
// texture there.
inline constexpr uint32_t FIGURE_BLIT_ID = 1;
inline constexpr uint32_t FIGURE_BLIT_TEXELS = 512;
inline constexpr uint32_t FIGURE_PART_TEXELS = 64;
struct TexelRect {
    uint32_t x0, y0, x1, y1;
};
inline constexpr TexelRect FigurePartRect(uint32_t component) {
    return {component * FIGURE_PART_TEXELS, 0, (component + 1) * FIGURE_PART_TEXELS,
            FIGURE_PART_TEXELS};
}

} // namespace world
