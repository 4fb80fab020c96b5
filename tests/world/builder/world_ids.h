// The ids of the loopback world: archive files, texts, missions, professions, skills, items.
// Ids that the client's windows ask for by number keep the number the windows use; the world's
// own content takes file ids from WORLD_FILE_BASE and texts from WORLD_TEXT_BASE, ranges no
// window names.
#pragma once

#include <cstdint>

namespace world {

// ---- Files ----
constexpr uint32_t WORLD_FILE_BASE = 0x000B0000;
// String files: 98 of 1024 texts each hold every text id below 100298.
constexpr uint32_t FILE_STRINGS_FIRST = WORLD_FILE_BASE + 0x100;
constexpr uint32_t STRING_FILES = 98;
constexpr uint32_t TEXTS_PER_FILE = 1024;
constexpr uint32_t TEXT_NONE = 100298;

// Maps and their pictures.
constexpr uint32_t FILE_MAP_OUTPOST = WORLD_FILE_BASE + 0x1000;
constexpr uint32_t FILE_MAP_EXPLORABLE = WORLD_FILE_BASE + 0x1001;
constexpr uint32_t FILE_TILE_GRASS = WORLD_FILE_BASE + 0x1010;
constexpr uint32_t FILE_TILE_ROCK = WORLD_FILE_BASE + 0x1011;
constexpr uint32_t FILE_TILE_PATH = WORLD_FILE_BASE + 0x1012;
constexpr uint32_t FILE_COMPASS_OUTPOST = WORLD_FILE_BASE + 0x1020;
constexpr uint32_t FILE_COMPASS_EXPLORABLE = WORLD_FILE_BASE + 0x1021;
// The world map of world 0: its detail chunks and parchment tiles (+ row * columns + column)
// and its one satellite picture.
constexpr uint32_t FILE_WORLDMAP_CHUNK_FIRST = WORLD_FILE_BASE + 0x1030;
constexpr uint32_t FILE_WORLDMAP_PARCHMENT_FIRST = WORLD_FILE_BASE + 0x1038;
constexpr uint32_t FILE_WORLDMAP_SATELLITE = WORLD_FILE_BASE + 0x103F;

// Models.
constexpr uint32_t FILE_PROP_TREE = WORLD_FILE_BASE + 0x2000;
constexpr uint32_t FILE_PROP_ROCK = WORLD_FILE_BASE + 0x2001;
constexpr uint32_t FILE_PROP_PORTAL = WORLD_FILE_BASE + 0x2002;
constexpr uint32_t FILE_MONSTER_MODEL = WORLD_FILE_BASE + 0x2100;
constexpr uint32_t FILE_MERCHANT_MODEL = WORLD_FILE_BASE + 0x2110;
constexpr uint32_t FILE_WEAPON_SWORD = WORLD_FILE_BASE + 0x2200;
constexpr uint32_t FILE_WEAPON_STAFF = WORLD_FILE_BASE + 0x2201;
constexpr uint32_t FILE_ARMOR_VEST = WORLD_FILE_BASE + 0x2210;
constexpr uint32_t FILE_BAG_MODEL = WORLD_FILE_BASE + 0x2220;
constexpr uint32_t FILE_GOLD_MODEL = WORLD_FILE_BASE + 0x2230;
constexpr uint32_t FILE_WATER_TEXTURE = WORLD_FILE_BASE + 0x2240;
constexpr uint32_t FILE_WATER_PATTERN = WORLD_FILE_BASE + 0x2241; // the outpost's pond
// The item views' own models: the plate under an item on the ground, the effect where one appears.
constexpr uint32_t FILE_ITEM_GROUND_MARKER = 23098;
constexpr uint32_t FILE_ITEM_SPAWN_EFFECT = 84584;
// The ghost a character's view spawns where a skill ends or is interrupted.
constexpr uint32_t FILE_SKILL_END_GHOST = 22223;
// Composite characters: the skeleton and parts of each profession.
constexpr uint32_t FILE_CHAR_FIRST = WORLD_FILE_BASE + 0x3000;

// Item and skill icons.
constexpr uint32_t FILE_ICON_FIRST = WORLD_FILE_BASE + 0x4000;

// Sounds and music.
constexpr uint32_t FILE_SOUND_CLICK = WORLD_FILE_BASE + 0x5000;
constexpr uint32_t FILE_SOUND_STEP = WORLD_FILE_BASE + 0x5001;
constexpr uint32_t FILE_SOUND_MONSTER = WORLD_FILE_BASE + 0x5002;
constexpr uint32_t FILE_SOUND_PORTAL = WORLD_FILE_BASE + 0x5003;
constexpr uint32_t FILE_MUSIC_TRACK = WORLD_FILE_BASE + 0x5010;

// ---- Texts (ids below 100298 that no window names) ----
constexpr uint32_t WORLD_TEXT_BASE = 98000;
constexpr uint32_t TEXT_PROFESSION_NAME = WORLD_TEXT_BASE;        // + profession
constexpr uint32_t TEXT_PROFESSION_ABBREV = WORLD_TEXT_BASE + 20; // + profession
constexpr uint32_t TEXT_ATTRIBUTE_NAME = WORLD_TEXT_BASE + 40;    // + attribute
constexpr uint32_t TEXT_ATTRIBUTE_DESC = WORLD_TEXT_BASE + 60;    // + attribute
constexpr uint32_t TEXT_SKILL_NAME = WORLD_TEXT_BASE + 100;       // + skill
constexpr uint32_t TEXT_SKILL_CONCISE = WORLD_TEXT_BASE + 120;    // + skill
constexpr uint32_t TEXT_SKILL_DESC = WORLD_TEXT_BASE + 140;       // + skill
constexpr uint32_t TEXT_MISSION_NAME = WORLD_TEXT_BASE + 200;     // + mission
constexpr uint32_t TEXT_MISSION_DESC = WORLD_TEXT_BASE + 220;     // + mission
constexpr uint32_t TEXT_ITEM_NAME = WORLD_TEXT_BASE + 300;        // + item index
constexpr uint32_t TEXT_MONSTER_NAME = WORLD_TEXT_BASE + 400;
constexpr uint32_t TEXT_MERCHANT_NAME = WORLD_TEXT_BASE + 401;
constexpr uint32_t TEXT_CHAPTER_NAME = WORLD_TEXT_BASE + 410;
constexpr uint32_t TEXT_CHAT_LINE = WORLD_TEXT_BASE + 420; // a player's line: sender, said text
constexpr uint32_t TEXT_KEY_FIRST = WORLD_TEXT_BASE + 500; // + engine key (117) and control keys

// ---- Game values ----
constexpr uint32_t PROFESSION_VANGUARD = 1;
constexpr uint32_t PROFESSION_LOREKEEPER = 2;
constexpr uint32_t WORLD_PROFESSIONS = 2;
constexpr uint32_t ATTRIBUTES_PER_PROFESSION = 3;
constexpr uint32_t WORLD_SKILLS = 12; // skills 1..12; 0 is the empty slot
constexpr uint32_t CHAPTER_WORLD = 1; // the campaign the world's maps belong to
constexpr uint32_t WORLD_INDEX = 0;   // the world (continent) of both maps
constexpr uint32_t MISSION_OUTPOST = 1;
constexpr uint32_t MISSION_EXPLORABLE = 2;
// The outpost's map type is one of the towns' and outposts' kinds that the world map draws with
// a picture (list 11) and a character's summary counts as an outpost; type 0 is neither.
constexpr uint32_t MAP_TYPE_OUTPOST = 1;
constexpr uint32_t MAP_TYPE_EXPLORABLE = 2;

} // namespace world
