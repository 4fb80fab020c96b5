// The game's constant tables: skills, professions and attributes, titles, heroes, maps and
// missions, worlds, items and crafting. Their contents are data shared with the server, read
// once at start-up from the constant file in the data archive (constfile.h). Until then, and
// after a refused file, every table is empty: a record lookup answers null and a value lookup
// answers the table's none value (its count), with one log line per table.
#pragma once

#include <cstdint>

// ---------------------------------------------------------------------------------------------
// Counts; a count is also the none value of its index kind.

constexpr uint32_t TEXTSTRS = 100298; // the empty text
constexpr uint32_t SKILLS = 3433;
constexpr uint32_t CHAR_PROFESSIONS = 11;
constexpr uint32_t CHAR_PROFESSION_NONE = 0;
constexpr uint32_t CHAR_ATTRIBS = 51;
constexpr uint32_t TITLES = 48;
constexpr uint32_t HEROES = 38;
constexpr uint32_t MISSIONS = 877;
constexpr uint32_t WORLDS = 9;
constexpr uint32_t WORLD_MAP_WORLDS = 7; // worlds 0..6 have world-map pictures
constexpr uint32_t CHAPTERS = 6;
constexpr uint32_t MISSION_CHAPTER_COUNT = 5;
constexpr uint32_t CHAPTER_GROUPING_CHAPTER_TERM = 6;
constexpr uint32_t EFFECTS = 2077;
constexpr uint32_t ITEM_FORMULAS = 1498;
constexpr uint32_t ITEM_ELEMENTS = 41;
constexpr uint32_t ITEM_ATTRIBUTES = 549;
constexpr uint32_t ITEM_BOOKS = 33;
constexpr uint32_t ITEM_COLORS = 14;
constexpr uint32_t ITEM_MATERIALS = 50;
constexpr uint32_t ITEM_DESCRIPTIONS = 355;
constexpr uint32_t ITEM_STARTER_TYPES = 6;
constexpr uint32_t ITEM_PVP_ITEM_COUNT = 340;
constexpr uint32_t ITEM_PVP_UNLOCK_COUNT = 390;
constexpr uint32_t ENERGY_COSTS = 19;

// Skill flags.
enum : uint32_t {
    SKILLFLAG_COST_B = 0x1,
    SKILLFLAG_TOUCH = 0x2,
    SKILLFLAG_ELITE = 0x4,
    SKILLFLAG_HALF_RANGE = 0x8,
    SKILLFLAG_REPEATABLE = 0x10,
    SKILLFLAG_ITEM_WORDING_A = 0x10000,
    SKILLFLAG_ITEM_WORDING_B = 0x20000,
    SKILLFLAG_LIMITED_THREE = 0x80000,
    SKILLFLAG_VARIANT = 0x400000,
    SKILLFLAG_KEEPS_WALKING = 0x800000,
    SKILLFLAG_NO_TERRITORY = 0x2000000,
};
constexpr uint32_t SKILL_DURATION_UPKEEP = 0x20000;
constexpr uint32_t SKILL_RECHARGE_NEVER = 0x7FFFFFFF;
// Mission flags.
enum : uint32_t {
    MISSION_FLAG_PARTY_WARN = 0x100,
    MISSION_FLAG_WORLD_MAP = 0x10000,
    MISSION_FLAG_TERRITORY = 0x40000,
    MISSION_FLAG_NO_PARTY_WARN = 0x80000,
};

// ---------------------------------------------------------------------------------------------
// Records. The fields up to the first pointer are the stored layout, in order.

struct ConstSkillData {
    uint32_t id;
    uint32_t carried0;
    uint32_t chapter;
    uint32_t type;
    uint32_t flags;
    uint32_t requirement;
    uint32_t carried1[3];
    uint32_t attackCompat;
    uint8_t profession;
    uint8_t attribute;
    uint8_t title;
    uint8_t reserved0;
    uint32_t linkedSkill;
    uint8_t comboState;
    uint8_t targetKind;
    uint8_t carried2;
    uint8_t listed;
    uint8_t costB;
    uint8_t energyIndex;
    uint8_t healthSacrifice;
    uint8_t reserved1;
    uint16_t adrenaline;
    uint16_t reserved2;
    float activation;
    float carried3;
    uint32_t duration0;
    uint32_t duration15;
    uint32_t recharge;
    uint32_t carried4[3];
    uint32_t number1At0;
    uint32_t number1At15;
    uint32_t number2At0;
    uint32_t number2At15;
    float carried5[2];
    uint32_t effects[6];
    uint32_t icon;
    uint32_t iconAlt;
    uint32_t name;
    uint32_t conciseDescription;
    uint32_t description;
};
static_assert(sizeof(ConstSkillData) == 160);

struct ConstAttribData {
    uint32_t profession; // 11: no profession
    uint32_t attribute;
    uint32_t name;
    uint32_t description;
    uint32_t primary;
};
static_assert(sizeof(ConstAttribData) == 20);

struct ConstTitleClientData {
    uint32_t title;
    uint32_t name;
};
static_assert(sizeof(ConstTitleClientData) == 8);

struct ConstHeroClientData {
    uint32_t hero;
    uint32_t vendorValue;
    uint32_t file;
    uint32_t text[3];
};
static_assert(sizeof(ConstHeroClientData) == 24);

struct ConstMissionChapterData {
    uint32_t portMission; // MISSIONS: none
    uint32_t mission[2];
    uint32_t worldCount;
    uint32_t worldFirst; // in the file's word pool
    const uint32_t* worlds;
};

struct ConstMissionClientData {
    uint32_t chapter;
    uint32_t world;
    uint32_t region;
    uint32_t mapType;
    uint32_t missionFlags;
    uint32_t mapFile;
    uint32_t minPartySize;
    uint32_t maxPartySize;
    uint32_t partySizeBase;
    uint32_t maxPlayers;
    uint32_t factionThreshold;
    uint32_t faction;
    uint32_t rangeLow;
    uint32_t rangeHigh;
    uint32_t challenge;
    uint32_t linkedMission;
    uint32_t iconX;
    uint32_t iconY;
    uint32_t outpostArea[4];
    uint32_t gameArea[4];
    uint32_t compassMapFile;
    uint32_t carried;
    uint32_t observerIcon;
    uint32_t name;
    uint32_t description;
};
static_assert(sizeof(ConstMissionClientData) == 124);

struct ConstWorldData {
    uint32_t carried0;
    uint32_t chunkCX;
    uint32_t chunkCY;
    uint32_t parchmentCX;
    uint32_t parchmentCY;
    uint32_t carried1;
    uint32_t satelliteCX;
    uint32_t satelliteCY;
    uint32_t x0, y0, x1, y1;
};
static_assert(sizeof(ConstWorldData) == 48);

struct ConstItemIngredient {
    uint32_t element;
    uint32_t count;
    float unitValue;
    float weight;
};
static_assert(sizeof(ConstItemIngredient) == 16);

struct ConstItemFormula {
    float materialValue;
    uint32_t goldCost;
    uint32_t pointCost;
    uint32_t ingredientCount;
    uint32_t ingredientFirst;
    const ConstItemIngredient* ingredients;
};

struct ConstItemElement {
    uint32_t name;
    uint32_t flags;
    uint32_t storageSlot; // ITEM_ELEMENTS: none
};
static_assert(sizeof(ConstItemElement) == 12);

// The five-byte colour of a dye on a material.
struct ConstItemColor5 {
    uint8_t b[5];
};
static_assert(sizeof(ConstItemColor5) == 5);

struct ConstItemBook {
    uint32_t book;
    uint32_t value[2];
    uint32_t text;
    uint32_t file;
    uint32_t listCount;
    uint32_t listFirst;
    const uint32_t* list;
};

struct ConstItemPvpItem {
    uint32_t file;
    uint32_t name;
    uint32_t itemType;
    uint32_t iconParam;
    uint32_t profession;
    uint32_t chapter;
    uint32_t flags;
    uint32_t valueCount;
    uint32_t valueFirst;
    const uint32_t* values;
};

struct ConstItemPvpUnlock {
    uint32_t file;
    uint32_t name;
    uint32_t itemType;
    uint32_t chapter;
    uint32_t flags;
    uint32_t listing;
    uint32_t profession;
    uint32_t sortKey;
    uint32_t valueCount;
    uint32_t valueFirst;
    const uint32_t* values;
};

// ---------------------------------------------------------------------------------------------
// Skills

const ConstSkillData* ConstSkillGet(uint32_t skill);
// The energy cost of an energy index (-1 for the last entry); null out of range.
const int32_t* ConstSkillGetEnergy(uint32_t index);
// low + (high - low) * level / 15, the quotient in single precision rounded to the nearest
// integer; never below 0.
int32_t ConstSkillInterpolate(uint32_t level, int32_t low, int32_t high);
// Bit i set: bar slot i conflicts with putting the skill into `slot`. Empty slots hold 0.
uint32_t ConstSkillGetBarConflicts(uint32_t skill, uint32_t slot, const uint32_t bar[8]);
// Types whose use does not stop the controlled character's walk.
bool ConstSkillTypeInSet(uint32_t type);
// Fills the profession and attribute orders; the loader calls it.
void ConstSkillBuildIndexes();
// Skill records sorted by profession (or by attribute), count through `count`.
const ConstSkillData* const* ConstSkillByProfession(uint32_t* count);
const ConstSkillData* const* ConstSkillByAttribute(uint32_t* count);

// ---------------------------------------------------------------------------------------------
// Attributes and titles

const ConstAttribData* ConstAttribGet(uint32_t attribute);
// Out of range: CHAR_PROFESSIONS, TEXTSTRS, TEXTSTRS and false.
uint32_t ConstAttribGetProfession(uint32_t attribute);
uint32_t ConstAttribGetName(uint32_t attribute);
uint32_t ConstAttribGetDescription(uint32_t attribute);
bool ConstAttribIsPrimary(uint32_t attribute);
// With *cursor 0 finds the first attribute of `profession`; each call returns one attribute
// id of the profession and advances the cursor, then CHAR_ATTRIBS.
uint32_t ConstAttribNextOfProfession(uint32_t profession, uint32_t* cursor);

const ConstTitleClientData* ConstTitleGet(uint32_t title);
const ConstHeroClientData* ConstHeroGet(uint32_t hero);
// A hero's name and description text ids; false for no such hero.
bool ConstHeroGetTexts(uint32_t hero, uint32_t* name, uint32_t* description);

// ---------------------------------------------------------------------------------------------
// Missions and worlds

const ConstMissionChapterData* ConstMissionGetChapterData(uint32_t chapter);
const ConstMissionClientData* ConstMissionGet(uint32_t mission);
// The mission records of a chapter's worlds; null with *count 0 when there are none.
const ConstMissionClientData* const* ConstMissionGetWorldMissions(uint32_t chapter,
                                                                  uint32_t* count);
const ConstWorldData* ConstWorldGet(uint32_t world);
// The file of a world-map picture chunk; 0 for worlds without pictures and out of range.
uint32_t ConstWorldMapGetChunkFile(uint32_t world, uint32_t x, uint32_t y);
uint32_t ConstWorldMapGetParchmentFile(uint32_t world, uint32_t x, uint32_t y);
uint32_t ConstWorldMapGetSatelliteFile(uint32_t world, uint32_t x, uint32_t y);

// ---------------------------------------------------------------------------------------------
// Items

const ConstItemFormula* ConstItemGetFormula(uint32_t formula);
const ConstItemElement* ConstItemGetElement(uint32_t element);
// Out of range: 0.
uint32_t ConstItemGetAttribute(uint32_t attribute);
const ConstItemBook* ConstItemGetBook(uint32_t book);
// Out of range: 0.
uint32_t ConstItemGetColor(uint32_t color);
const ConstItemColor5* ConstItemGetColorMaterial(uint32_t color, uint32_t material);
// Out of range: TEXTSTRS.
uint32_t ConstItemGetDescription(uint32_t description);
// Chapter 1..5; out of range 0 with companion 0.
uint32_t ConstItemGetStarter(uint32_t chapter, uint32_t profession, uint32_t type,
                             uint32_t* companion);
const ConstItemPvpItem* ConstItemPvpGetItem(uint32_t index);
const ConstItemPvpUnlock* ConstItemPvpGetUnlock(uint32_t unlockIndex);

// ---------------------------------------------------------------------------------------------
// Loading

// Reads the constant file's image; false (with one log line) when it is refused, and then
// every table is empty. A second load replaces the tables.
bool ConstLoad(const void* data, uint32_t bytes);
// Reads the constant file from the default archive.
bool ConstLoadFromArchive();
void ConstUnload();
bool ConstIsLoaded();
// Records present in a table (0 when it is empty).
uint32_t ConstTableCount(uint32_t table);
