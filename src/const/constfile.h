// The constant file: the game's constant tables as one file of the data archive, in a format
// of this program's own. Everything is little-endian.
//
//   header (32 bytes): magic "QVCT", version (1), table count, file bytes, CRC-32 of the bytes
//       after the header, three reserved words (0)
//   directory: one 16-byte entry per table: table id, record bytes, record count, offset
//   records: each table's records back to back, fields in the order of their record in
//       const.h (and the other constant headers), without padding, floats as IEEE singles
//
// A table may be absent (it is then empty) or hold fewer records than its full count; it may
// not hold more, repeat a table id, name an unknown id or a record size other than its own, or
// reach outside the file. List fields are a {count, first} pair into another table (most into
// the word pool, table 1); every pair must lie inside its table. A file that breaks any rule is
// refused whole.
#pragma once

#include <cstdint>

// The archive file id of the constant file: outside the range of the game's own content ids.
constexpr uint32_t CONST_FILE_ID = 0x51560001;

constexpr uint32_t CONST_FILE_MAGIC = 0x54435651; // "QVCT"
constexpr uint32_t CONST_FILE_VERSION = 1;
constexpr uint32_t CONST_FILE_HEADER_BYTES = 32;
constexpr uint32_t CONST_FILE_ENTRY_BYTES = 16;

enum ConstTableId : uint32_t {
    CONST_TABLE_POOL = 1, // u32 words that list fields point into
    CONST_TABLE_SKILL = 2,
    CONST_TABLE_ATTRIB = 3,
    CONST_TABLE_TITLE = 4,
    CONST_TABLE_HERO = 5,
    CONST_TABLE_MISSION_CHAPTER = 6,
    CONST_TABLE_MISSION = 7,
    CONST_TABLE_WORLD_MISSIONS = 8, // per chapter {count, first} of mission ids in the pool
    CONST_TABLE_WORLD = 9,
    CONST_TABLE_WORLD_MAP = 10, // per world 0..6 three {count, first}: chunks, parchment, satellite
    CONST_TABLE_ITEM_FORMULA = 11,
    CONST_TABLE_ITEM_INGREDIENT = 12,
    CONST_TABLE_ITEM_ELEMENT = 13,
    CONST_TABLE_ITEM_ATTRIBUTE = 14,
    CONST_TABLE_ITEM_DESCRIPTION = 15,
    CONST_TABLE_ITEM_COLOR = 16,
    CONST_TABLE_ITEM_COLOR_MATERIAL = 17, // [material][colour] five-byte colours
    CONST_TABLE_ITEM_BOOK = 18,
    CONST_TABLE_ITEM_STARTER = 19, // [chapter - 1][type][profession] {item, companion}
    CONST_TABLE_ITEM_PVP_ITEM = 20,
    CONST_TABLE_ITEM_PVP_UNLOCK = 21,
    CONST_TABLE_KEY_INFO = 22,    // per control key {short text, long name}
    CONST_TABLE_KEY_NAME = 23,    // per engine key a text
    CONST_TABLE_SEALED_DECK = 24, // per profession 1..10 {count, first} regular, then elite
    CONST_TABLE_COLOR_INFO = 25,  // [race][profession] {count, first} hair, then skin
    CONST_TABLE_COLOR_HAIR0 = 26, // five-byte colours, sex 0
    CONST_TABLE_COLOR_HAIR1 = 27,
    CONST_TABLE_COLOR_HAIR_FLAGS = 28,
    CONST_TABLE_COLOR_SKIN0 = 29,
    CONST_TABLE_COLOR_SKIN1 = 30,
    CONST_TABLE_COLOR_SKIN_FLAGS = 31,
    CONST_TABLE_COMPOSITE = 32, // [profession][sex][blit id] {first, nine word boundaries}
    CONST_TABLE_COSTUME_BODY = 33,
    CONST_TABLE_COSTUME_HAT = 34,
    CONST_TABLE_TEXT_FILE_IDS = 35, // per language 99 file ids
    CONST_TABLE_SECURED_TEXT = 36,  // u32 words of the secured-text bit set
    CONST_TABLE_STORE = 37,
    CONST_TABLE_CHAR_TEXT = 38, // the character terms' texts, in the order of consttext.h
    CONST_TABLE_COUNTRY_NAME = 39,
    CONST_TABLE_STATE_NAME = 40,
    CONST_TABLE_OBSERVE_CATEGORY = 41,
    CONST_TABLE_TOURNAMENT_TICKET = 42,
    CONST_TABLE_GUILD_EMBLEM = 43,
    CONST_TABLE_TABARD_PAIR = 44,
    CONST_TABLE_TABARD_PATTERN = 45,
    CONST_TABLE_EFFECT = 46,
    CONST_TABLE_GLOW = 47,
    CONST_TABLE_NPC_BANG = 48,
    CONST_TABLE_AURA = 49,
    CONST_TABLE_EFFECT_PAIR = 50,
    CONST_TABLE_STREAK = 51,
    CONST_TABLE_FEAT = 52,
    CONST_TABLE_FEAT_TEXT = 53, // sorted by key
    CONST_TABLE_MANIFEST = 54,  // per kind {count, first} of ascending file ids in the pool
    CONST_TABLE_EULA = 55,
    CONST_TABLE_FONT = 56,           // 13 {count, first} lists into the pool after six words
    CONST_TABLE_TEXT_STYLE = 57,     // one {count, first} list after six words
    CONST_TABLE_FONT_DEFAULTS = 58,  // the words used with the fonts at start-up
    CONST_TABLE_TEXT_EMB = 59,       // translations {row, column, count, first} into table 60
    CONST_TABLE_TEXT_EMB_BYTES = 60, // the translations' 8-bit text, without terminators
    CONST_TABLE_TERM                 // one past the last id
};

// The stored record size and the largest record count of a table id; false for an unknown id.
bool ConstFileTableShape(uint32_t table, uint32_t* recordBytes, uint32_t* maxCount);
