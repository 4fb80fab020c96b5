// The smaller constant tables: texts built into the program for when the text archive cannot
// be used, the text files and secured texts of the text system, the store catalogue, names of
// chapters and character terms, countries and states, account features, observer and
// tournament names, guild services, emblems and tabards, effect, glow, aura and marker
// records, streak classes, feats, download manifests and licence agreements. Out of range,
// every lookup answers null, 0 or the empty text TEXTSTRS.
#pragma once

#include "text/strcache.h"

#include <cstdint>

constexpr uint32_t TEXTEMBS = 72;
constexpr uint32_t TEXTEMB_COLUMNS = 11;
constexpr uint32_t TEXT_LANGUAGES = 18;
constexpr uint32_t CONST_COUNTRIES = 196;
constexpr uint32_t CONST_STATES = 61;
constexpr uint32_t ACCOUNT_FEATURES = 132;
constexpr uint32_t GUILD_SERVICES = 15;
constexpr uint32_t CONST_STORE_ITEMS = 100;
constexpr uint32_t CONST_FEAT_TEXTS = 209;
constexpr uint32_t CONST_MANIFESTS = 3;
constexpr uint32_t CONST_AURAS = 44;
constexpr uint32_t CHAR_MISSION_MEDAL_NONE = 0;

struct ConstStoreItem {
    uint32_t id;
    uint32_t category; // lowest byte
    uint32_t value0;
    uint32_t text[2];
    uint32_t value1;
    uint32_t text2;
    uint32_t file[4];
};
static_assert(sizeof(ConstStoreItem) == 44);

struct ConstEffectData {
    uint32_t id;
    uint32_t file;
    uint32_t value;
    uint32_t flags;
};
static_assert(sizeof(ConstEffectData) == 16);

struct ConstGlowData {
    uint32_t id;
    uint8_t color[4];
};
static_assert(sizeof(ConstGlowData) == 8);

struct ConstNpcBangData {
    uint32_t id;
    uint32_t file;
    uint32_t value[2];
};
static_assert(sizeof(ConstNpcBangData) == 16);

struct ConstAuraData {
    uint32_t id;
    uint32_t file;
    uint32_t flags;
};
static_assert(sizeof(ConstAuraData) == 12);

struct ConstStreakClass {
    uint32_t a;
    float b;
    uint32_t c;
    float d;
};
static_assert(sizeof(ConstStreakClass) == 16);

struct ConstFeatData {
    uint32_t id;
    uint32_t value;
    uint32_t text;
    uint32_t value2;
};
static_assert(sizeof(ConstFeatData) == 16);

struct ConstFeatText {
    uint32_t key;
    uint32_t text[4];
};
static_assert(sizeof(ConstFeatText) == 20);

struct ConstEula {
    uint32_t territory; // equal to its index
    uint32_t count;
    uint32_t text[TEXTEMB_COLUMNS];
};
static_assert(sizeof(ConstEula) == 52);

constexpr uint32_t CONST_FONTS = 120;
constexpr uint32_t CONST_FONT_LISTS = 13;
constexpr uint32_t CONST_TEXT_STYLES = 15;

// A list of words in the constant file.
struct ConstWordList {
    uint32_t count;
    uint32_t first;
};

struct ConstFontData {
    uint32_t code[4]; // 0..8, 0..2, 0..7, 0..1
    uint32_t size[2];
    ConstWordList list[CONST_FONT_LISTS];
};
static_assert(sizeof(ConstFontData) == 128);

struct ConstTextStyle {
    uint32_t id;
    uint32_t value;
    uint32_t flags;
    uint32_t level[3];
    ConstWordList list;
};
static_assert(sizeof(ConstTextStyle) == 32);

// Embedded texts: the row in the user's language (from the ANSI code page and the user's
// language); never null, "" out of range.
const char* ConstTxtEmbGetText(uint32_t row);
// The language column for an OS code-page id and language id (survey.h's numbering).
uint32_t ConstTxtEmbGetColumn(int codePageId, int language);
const char* ConstTxtEmbGetTextInColumn(uint32_t row, uint32_t column);

// The 99 file ids of a language's string tables; null out of range or when not loaded.
const uint32_t* ConstTextGetFileIds(uint32_t language);
// The secured-text bit set, one bit per text id below TEXTSTRS (bit id & 7 of byte id / 8);
// null while no constant file is loaded.
const uint8_t* ConstTextGetDefaultGroup();

const ConstFontData* ConstFontGet(uint32_t index);
// The words of a list of a font or text style; null with count 0 when empty.
const uint32_t* ConstFontGetList(const ConstWordList& list, uint32_t* count);
const uint32_t* ConstFontGetDefaults(uint32_t* count);
const ConstTextStyle* ConstTxtStyleGet(uint32_t index);

const ConstStoreItem* ConstStoreGet(uint32_t index);
uint32_t ConstStoreGetCategoryCount();
// The category's run in the category-sorted order; false out of range.
bool ConstStoreGetCategory(uint32_t category, uint32_t* first, uint32_t* end);
// The record at a position of the category-sorted order.
const ConstStoreItem* ConstStoreGetSorted(uint32_t position);
uint32_t ConstStoreGetSlotCount(uint32_t kind, uint32_t type);

uint32_t ConstChapterGetTitle(uint32_t chapter);
uint32_t ConstChapterGetLabel(uint32_t chapter);
uint32_t ConstChapterGetName(uint32_t chapter);

uint32_t ConstCharGetConditionName(uint32_t condition);
uint32_t ConstCharGetDamageName(uint32_t damage);
uint32_t ConstCharGetDamageName2(uint32_t damage);
uint32_t ConstCharGetFactionName(uint32_t faction);
uint32_t ConstCharGetKindName(uint32_t kind);
uint32_t ConstCharGetKindSlayingName(uint32_t kind);
// Medal 1..3.
uint32_t ConstCharGetMissionMedalName(uint32_t medal);
uint32_t ConstCharGetProfessionName(uint32_t profession);
uint32_t ConstCharGetProfessionNameAlt(uint32_t profession);
uint32_t ConstCharGetProfessionAbbrev(uint32_t profession);
// The chapter a profession comes from; 0 out of range.
uint32_t ConstCharGetProfessionChapter(uint32_t profession);

// Two-letter codes (null beyond the table) and name texts (0 beyond it).
const char16_t* ConstCountryGetCode(uint32_t index);
uint32_t ConstCountryGetName(uint32_t index);
const char16_t* ConstStateGetCode(uint32_t index);
uint32_t ConstStateGetName(uint32_t index);

uint32_t ConstAccountGetFeatureText(uint32_t accountFeature);
uint32_t ConstObserveGetCategoryName(uint32_t category);
uint32_t ConstObserveGetTypeName(uint32_t type);
uint32_t ConstTournamentGetTicketName(uint32_t ticketType);
// The status text of a tournament: state and its two numbers.
const char16_t* ConstTournamentFormatStatus(uint32_t state, uint32_t number1, uint32_t number2);

// False (cost 0) out of range.
bool ConstGuildGetService(uint32_t service, uint32_t* cost, uint32_t* flag);
uint32_t ConstGuildGetEmblemCount();
uint32_t ConstGuildGetValidEmblemCount();
uint32_t ConstGuildGetEmblemFile(uint32_t index);
uint32_t ConstGuildGetTabardPairCount();
void ConstGuildGetTabardPairFiles(uint32_t index, uint32_t* first, uint32_t* second);
uint32_t ConstGuildGetTabardPatternCount();
uint32_t ConstGuildGetTabardPatternFile(uint32_t index);

const ConstEffectData* ConstEffectGet(uint32_t index);
// False (both 0) out of range.
bool ConstEffectGetPair(uint32_t index, uint32_t* first, uint32_t* second);
const ConstGlowData* ConstGlowGet(uint32_t index);
const ConstNpcBangData* ConstNpcBangGet(uint32_t index);
const ConstAuraData* ConstAuraGet(uint32_t index);
const ConstStreakClass* ConstStreakGetClass(uint32_t index);
const ConstFeatData* ConstFeatGet(uint32_t index);
// With *cursor 0 finds the first record of the key; each call returns the next record of that
// key, then null.
const ConstFeatText* ConstFeatFind(uint32_t key, uint32_t* cursor);

// The ascending file ids of a start-up manifest (kind 0..2); null with count 0 otherwise.
const uint32_t* ConstManifestGet(uint32_t kind, uint32_t* count);
uint32_t ConstManifestGetSize();
const ConstEula* ConstEulaGet(uint32_t index);
