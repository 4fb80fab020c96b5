/*
 * Answers lookups about character appearance, dye and team colours, composite textures and
 * costumes. Small tables are compiled in here, while larger ones are read row by row through
 * ConstRow, ConstWord and ConstPoolWords, so those lookups depend on the loader having filled and
 * checked them. Appearance lookups convert between one flat choice number and a chapter plus an
 * index, in both directions. Colour lookups turn packed values or five-byte records into a
 * ColorAdjust, and a dye mix passes through RGB averaging on the way. Bad arguments are mostly
 * logged and answered with a fallback such as 0, null or the neutral adjustment. No changeable
 * state is kept here.
 */
#include "const/constchar.h"

#include "base/rtl/math.h"
#include "base/rtl/time.h"
#include "const/const_local.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace {

constexpr float CONST_PI = 3.14159265358979323846f;

// The position in entry is the index within the chapter and the value is the flat choice. Slots
// from count onward are zero-filled, which looks like choice 0, so readers must stop at count. In
// the three tables below, each count equals the matching cell of s_appearanceCount; change both
// together.
struct AppearanceList {
    uint8_t count;
    uint8_t entry[16];
};
using AppearanceLists = AppearanceList[2]; // chapter 1, chapter 2

// [kind 0, 1, 2, 7][chapter][sex][profession - 1]
constexpr uint8_t s_appearanceCount[4][3][2][10] = {
    {
        {{9, 11, 10, 11, 12, 11, 0, 0, 0, 0}, {16, 13, 11, 15, 13, 12, 0, 0, 0, 0}},
        {{7, 7, 7, 7, 7, 7, 7, 7, 0, 0}, {7, 7, 7, 7, 7, 8, 7, 7, 0, 0}},
        {{8, 8, 8, 8, 8, 8, 0, 0, 10, 8}, {8, 8, 8, 8, 8, 8, 0, 0, 9, 9}},
    },
    {
        {{8, 7, 5, 11, 8, 10, 0, 0, 0, 0}, {8, 7, 5, 11, 8, 10, 0, 0, 0, 0}},
        {{8, 8, 5, 11, 8, 10, 7, 7, 0, 0}, {8, 8, 5, 11, 8, 10, 7, 7, 0, 0}},
        {{16, 16, 16, 16, 16, 16, 0, 0, 16, 16}, {16, 16, 16, 16, 16, 16, 0, 0, 16, 16}},
    },
    {
        {{9, 10, 12, 9, 8, 9, 0, 0, 0, 0}, {10, 10, 10, 11, 10, 9, 0, 0, 0, 0}},
        {{9, 8, 8, 8, 8, 9, 8, 9, 0, 0}, {10, 10, 10, 10, 10, 10, 10, 10, 0, 0}},
        {{9, 9, 10, 10, 9, 9, 0, 0, 11, 12}, {9, 9, 8, 11, 9, 9, 0, 0, 13, 11}},
    },
    {
        {{8, 7, 7, 7, 6, 9, 0, 0, 0, 0}, {8, 7, 7, 7, 6, 9, 0, 0, 0, 0}},
        {{7, 7, 6, 6, 6, 6, 6, 7, 0, 0}, {7, 7, 6, 6, 6, 6, 6, 7, 0, 0}},
        {{8, 8, 8, 8, 8, 8, 0, 0, 8, 8}, {8, 8, 8, 8, 8, 8, 0, 0, 8, 8}},
    },
};

// [profession - 1] {chapter 1, chapter 2}
constexpr AppearanceLists s_hairColor[10] = {
    {{8, {5, 2, 0, 6, 3, 1, 4, 7}},
     {16, {8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23}}},
    {{8, {7, 8, 4, 0, 2, 3, 9, 10}},
     {16, {11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26}}},
    {{5, {5, 6, 3, 7, 1}}, {16, {8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23}}},
    {{11, {3, 2, 4, 8, 6, 1, 7, 0, 11, 10, 9}},
     {16, {12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27}}},
    {{8, {8, 7, 9, 10, 5, 11, 12, 13}},
     {16, {14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29}}},
    {{10, {10, 0, 4, 2, 11, 12, 1, 13, 6, 5}},
     {16, {14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29}}},
    {{7, {0, 1, 2, 3, 4, 5, 6}}, {0, {}}},
    {{7, {0, 1, 2, 3, 4, 5, 6}}, {0, {}}},
    {{0, {}}, {16, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}}},
    {{0, {}}, {16, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}}},
};
// An entry may repeat a choice named elsewhere. For profession 1, choice 0 lies under the chapter
// 0 count of 8 and also sits at index 5 of chapter 1. For profession 5, choice 6 is in both
// chapter 1 and chapter 2. Mapping an index to a choice and back can therefore land in an earlier
// chapter.
constexpr AppearanceLists s_skinColor[10] = {
    {{7, {8, 9, 10, 11, 12, 0, 13}}, {8, {14, 15, 16, 17, 18, 19, 20, 21}}},
    {{7, {7, 8, 9, 10, 11, 0, 12}}, {8, {13, 14, 15, 16, 17, 18, 19, 20}}},
    {{6, {7, 8, 9, 10, 11, 0}}, {8, {12, 13, 14, 15, 16, 17, 18, 19}}},
    {{6, {7, 8, 9, 10, 11, 0}}, {8, {12, 13, 14, 15, 16, 17, 18, 19}}},
    {{6, {6, 7, 8, 9, 10, 0}}, {8, {11, 12, 13, 14, 15, 16, 17, 6}}},
    {{6, {9, 10, 11, 12, 13, 0}}, {8, {14, 15, 16, 17, 18, 19, 20, 21}}},
    {{6, {0, 1, 2, 3, 4, 5}}, {0, {}}},
    {{7, {0, 1, 2, 3, 4, 5, 6}}, {0, {}}},
    {{0, {}}, {8, {0, 1, 2, 3, 4, 5, 6, 7}}},
    {{0, {}}, {8, {0, 1, 2, 3, 4, 5, 6, 7}}},
};
// [profession - 1][sex]
constexpr AppearanceLists s_hairStyle[10][2] = {
    {{{9, {9, 10, 11, 12, 13, 14, 15, 16, 17}}, {9, {18, 0, 19, 20, 21, 22, 23, 24, 25}}},
     {{10, {10, 11, 12, 13, 14, 15, 16, 17, 18, 19}}, {9, {20, 21, 22, 23, 24, 25, 26, 27, 28}}}},
    {{{8, {10, 11, 12, 13, 14, 15, 16, 17}}, {9, {18, 19, 20, 21, 22, 23, 24, 25, 26}}},
     {{10, {10, 11, 12, 13, 14, 15, 16, 17, 18, 19}}, {9, {20, 21, 22, 23, 24, 25, 26, 27, 28}}}},
    {{{8, {0, 12, 13, 14, 15, 16, 17, 18}}, {10, {0, 19, 20, 21, 22, 23, 24, 25, 26, 27}}},
     {{10, {10, 11, 12, 13, 14, 15, 4, 16, 17, 18}}, {8, {19, 20, 21, 4, 22, 23, 24, 25}}}},
    {{{8, {9, 10, 11, 12, 13, 14, 15, 16}}, {10, {17, 18, 19, 20, 21, 22, 23, 24, 25, 26}}},
     {{10, {11, 12, 13, 14, 15, 16, 17, 18, 19, 20}},
      {11, {21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31}}}},
    {{{8, {8, 9, 10, 11, 12, 13, 14, 15}}, {9, {16, 17, 18, 19, 20, 21, 22, 23, 24}}},
     {{10, {10, 11, 12, 13, 14, 15, 16, 17, 18, 19}}, {9, {20, 21, 22, 23, 24, 25, 26, 27, 28}}}},
    {{{9, {9, 10, 11, 12, 13, 14, 15, 16, 17}}, {9, {18, 19, 20, 21, 22, 23, 24, 25, 26}}},
     {{10, {9, 10, 11, 12, 13, 14, 15, 16, 17, 18}}, {9, {19, 20, 21, 22, 23, 24, 25, 26, 27}}}},
    {{{8, {0, 1, 2, 3, 4, 5, 6, 7}}, {0, {}}}, {{10, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}}, {0, {}}}},
    {{{9, {0, 1, 2, 3, 4, 5, 6, 7, 8}}, {0, {}}}, {{10, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}}, {0, {}}}},
    {{{0, {}}, {11, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}}},
     {{0, {}}, {13, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}}}},
    {{{0, {}}, {12, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}}},
     {{0, {}}, {11, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}}}},
};

constexpr uint8_t s_heightDefault[10] = {24, 27, 24, 28, 30, 30, 7, 7, 16, 16};
constexpr uint8_t s_heightBySex[2][10] = {{26, 27, 28, 27, 25, 27, 8, 9, 11, 12},
                                          {29, 29, 26, 32, 29, 28, 10, 10, 13, 11}};
constexpr uint8_t s_professionValue[10] = {22, 21, 20, 20, 18, 22, 6, 7, 8, 8};

// The array length is the length of the cycle, so adding or removing an entry also shifts which
// one is current in other weeks.
constexpr uint32_t s_rotationA[] = {12, 130, 25, 24, 131, 129, 23, 132, 128};
constexpr uint32_t s_rotationB[] = {28, 9, 14, 92, 6, 30};

struct TeamColor {
    uint32_t primary, secondary, name;
    ColorAdjust adjust;
};
// Row n belongs to colour id n + 1, because id 0 is refused by Team.
constexpr TeamColor s_teamColor[COLOR_COUNT_TEAM] = {
    {0xFF0000FF, 0xFF99CCFF, 2174, {0, 1, 3.89f, 0.59f, 1}},
    {0xFFFF0000, 0xFFFF9999, 2175, {0, 1, 0, 1.01f, 1}},
    {0xFFFFFF00, 0xFFFFFF99, 2176, {0, 1, 1.05f, 1.18f, 1.08f}},
    {0xFF00FFFF, 0xFF99FFFF, 2177, {0, 1, 3, 0.73f, 1}},
    {0xFFFF00FF, 0xFFFF99FF, 2178, {0, 1, 4.68f, 0.66f, 1.09f}},
    {0xFF00FF00, 0xFF99FF99, 2179, {0, 1, 1.89f, 0.73f, 1}},
    {0xFF606060, 0xFFCCCCCC, 2180, {0, 1, 0, 0, 1}},
};

// Hue, saturation, lightness, lowest and highest offset; the scale is 1.
struct GuildColor {
    float hue, saturation, lightness, lowest, highest;
};
constexpr GuildColor s_guildColor[COLOR_COUNT_GUILD] = {
    {0, 1, 1, -0.4f, 0.4f},
    {0.6f, 1, 1, -0.1f, 0.3f},
    {0.73f, 0.8f, 0.7f, -0.15f, 0.3f},
    {0.96f, 1, 0.5f, -0.1f, 0.7f},
    {1.41f, 1, 0.2f, -1, 0.1f},
    {1.8f, 0.6f, 1, -0.1f, 0.3f},
    {0.9f, 1, 1, 0.1f, 0.5f},
    {2.78f, 0.8f, 0.8f, -0.1f, 0.35f},
    {4.16f, 1, 1, -0.3f, 0.3f},
    {3.84f, 0.9f, 0.8f, -0.5f, 0},
    {3.42f, 1, 1, -0.1f, 0.6f},
    {5.32f, 0.8f, 0.4f, -0.3f, 0.3f},
    {4.83f, 0.8f, 0.69f, -0.1f, 0.5f},
    {5.55f, 1, 0.15f, -0.4f, 0.7f},
    {5.9f, 0.8f, 0.6f, -0.05f, 0.5f},
    {0, 0, 1, -0.2f, 0.6f},
};

// The packed item colour's fields: shift, width, min, max.
struct PackedField {
    uint32_t shift, width;
    float min, max;
};
// Rows follow the order offset, scale, hue, saturation, lightness, which ConstItemColorUnpack
// relies on when it pairs them with its output pointers. Together the fields fill bits 0 to 15
// without gaps.
constexpr PackedField s_packedField[5] = {
    {14, 2, -0.25f, 0}, {12, 2, 0.5f, 1.25f}, {7, 5, 0, 6.2831855f},
    {2, 5, 0, 2.214f},  {0, 2, 1.0f, 1.3f},
};

constexpr uint32_t s_dyeChoice[8] = {9, 2, 3, 4, 5, 6, 7, 8};

// Indexed by part type. A texture record has boundaries for components 0 to 7, so the value 8
// names no list in it.
constexpr uint8_t s_components[COMPOSITE_PART_TYPES] = {8, 8, 8, 3, 6, 4, 5, 7, 7, 7,
                                                        0, 0, 2, 2, 6, 3, 4, 2, 5, 1};
// Blit ids 3 to 5 are accepted but have zero size, although s_format gives them a format. A caller
// must be ready for zero dimensions from a valid id.
constexpr uint32_t s_dims[COMPOSITE_BLIT_IDS][2] = {{512, 256}, {512, 512}, {256, 128},
                                                       {0, 0},     {0, 0},     {0, 0}};
constexpr uint32_t s_format[COMPOSITE_BLIT_IDS] = {15, 19, 19, 23, 23, 23};

// Must pass before any table is indexed with profession - 1. Those tables have ten rows, so
// CHAR_PROFESSIONS can't go above 11 without extending them. It logs the refusal itself, so
// callers that log as well produce two entries for one bad profession.
bool ProfessionOk(uint32_t profession) {
    if (profession == CHAR_PROFESSION_NONE || profession >= CHAR_PROFESSIONS) {
        ConstLogBadArg("profession", profession);
        return false;
    }
    return true;
}

// Squeezes the sparse kind values into the dense first dimension of s_appearanceCount. A kind
// without a row gives -1, which ConstCharGetAppearanceCount turns into a count of 0 without
// logging.
int KindRow(uint32_t kind) {
    switch (kind) {
    case CHAR_APPEARANCE_FACE:
        return 0;
    case CHAR_APPEARANCE_HAIR_COLOR:
        return 1;
    case CHAR_APPEARANCE_HAIR_STYLE:
        return 2;
    case CHAR_APPEARANCE_SKIN_COLOR:
        return 3;
    default:
        return -1;
    }
}

// Expects a checked profession and sex. Callers dereference the result without a null test, so
// they must pass chapter 1 or 2; chapter 0 has no list because its choices equal its indices.
const AppearanceList* ChapterList(uint32_t kind, uint32_t chapter, uint32_t profession,
                                  uint32_t sex) {
    if (chapter < 1 || chapter > 2)
        return nullptr;
    if (kind == CHAR_APPEARANCE_HAIR_COLOR)
        return &s_hairColor[profession - 1][chapter - 1];
    if (kind == CHAR_APPEARANCE_SKIN_COLOR)
        return &s_skinColor[profession - 1][chapter - 1];
    // Kinds other than the two colours end up here, so a face must not be passed in. Hair style is
    // the one table of the three that depends on sex.
    return &s_hairStyle[profession - 1][sex][chapter - 1];
}

// Splits a flat choice into chapter and index by trying chapter 0, then 1, then 2, so a repeated
// choice resolves to the earliest. Hair colour 10 for profession 1 is not below the chapter 0
// count of 8 and not in chapter 1, but is entry 2 of chapter 2, giving chapter 2, index 2. Refused
// arguments and unmatched choices write index but leave chapter as it was, so callers must set
// chapter before the call.
void Resolve(uint32_t kind, uint32_t choice, uint32_t profession, uint32_t sex, uint32_t* index,
             uint32_t* chapter) {
    if (!ProfessionOk(profession) || sex > 1) {
        if (sex > 1)
            ConstLogBadArg("sex", sex);
        *index = 0;
        return;
    }
    // 31 is the highest choice found in the lists; anything larger is treated as choice 0.
    const uint32_t c = choice > 31 ? 0 : choice;
    // For professions 7 to 10 each colour list sits in a single chapter and its entries count up
    // from 0, so the choice already is the index. Reordering those rows would break this shortcut.
    // Hair styles take the general search instead.
    if (kind != CHAR_APPEARANCE_HAIR_STYLE && profession >= 7) {
        *chapter = profession <= 8 ? 1 : 2;
        *index = c;
        return;
    }
    // A chapter 0 count of 0 fails this test for any choice, which sends professions without that
    // chapter on to the lists.
    if (c < ConstCharGetAppearanceCount(kind, 0, profession, sex)) {
        *chapter = 0;
        *index = c;
        return;
    }
    for (uint32_t ch = 1; ch <= 2; ++ch) {
        const AppearanceList* list = ChapterList(kind, ch, profession, sex);
        for (uint32_t i = 0; i < list->count; ++i) {
            if (list->entry[i] == c) {
                *chapter = ch;
                *index = i;
                return;
            }
        }
    }
    *index = c;
}

// The reverse of Resolve: hair colour, profession 1, chapter 2, index 2 reads the third list entry
// and gives choice 10. Refused arguments give 0, which is also a real choice.
uint32_t MapChoice(uint32_t kind, uint32_t index, uint32_t chapter, uint32_t profession,
                   uint32_t sex) {
    if (chapter >= CHAR_APPEARANCE_CHAPTERS || !ProfessionOk(profession) || sex > 1) {
        ConstLogBadArg("appearance chapter", chapter);
        return 0;
    }
    // Here the choice is the index itself, and keeping it below the chapter's count is up to the
    // caller.
    if (chapter == 0)
        return index;
    const AppearanceList* list = ChapterList(kind, chapter, profession, sex);
    // Without this test an index past count would read zero filler as choice 0, and one past 15
    // would leave the array.
    if (index >= list->count) {
        ConstLogBadArg("appearance index", index);
        return 0;
    }
    return list->entry[index];
}

// Chapter 0 names the choices below its count; the other chapters name theirs in their lists.
uint32_t ChoiceCount(uint32_t kind, uint32_t profession, uint32_t sex) {
    if (!ProfessionOk(profession) || sex > 1) {
        if (sex > 1)
            ConstLogBadArg("sex", sex);
        return 0;
    }
    // Takes the highest choice plus one rather than adding up the chapters, since lists can repeat
    // choices. Skin colours of profession 5 start at 6, rise to 11 through entry 10 and to 18
    // through entry 17, while the plain sum of the chapters would be 20.
    uint32_t count = ConstCharGetAppearanceCount(kind, 0, profession, sex);
    for (uint32_t ch = 1; ch < CHAR_APPEARANCE_CHAPTERS; ++ch) {
        const AppearanceList* list = ChapterList(kind, ch, profession, sex);
        for (uint32_t i = 0; i < list->count; ++i)
            count = std::max<uint32_t>(count, list->entry[i] + 1u);
    }
    return count;
}

// The reference to an array of exactly ten makes the compiler reject a table of another length.
uint32_t ProfessionTable(const uint8_t (&table)[10], uint32_t profession) {
    return ProfessionOk(profession) ? table[profession - 1] : 0;
}

// Finds a list in two steps: the info row for race and profession holds a hair reference and a
// skin reference, and sex then picks the table that reference points into. The same reference
// serves both sexes, so their tables must stay parallel. The returned pointer is the first of
// count consecutive records.
const ConstItemColor5* ColorList(uint32_t race, uint32_t sex, uint32_t profession, uint32_t* count,
                                 bool skin) {
    *count = 0;
    if (race >= CHAR_COLOR_RACES || sex >= CHAR_APPEARANCE_SEXES ||
        profession >= CHAR_PROFESSIONS) {
        // The log value packs the arguments: race 2, sex 1, profession 3 appears as 223. The
        // digits can be split cleanly only while the smaller parts are in range.
        ConstLogBadArg("colour list", race * 100 + sex * 20 + profession);
        return nullptr;
    }
    const ConstListRef(*info)[2] =
        ConstRow<ConstListRef[2]>(CONST_TABLE_COLOR_INFO, race * CHAR_PROFESSIONS + profession);
    if (!info)
        return nullptr;
    const ConstListRef& ref = (*info)[skin ? 1 : 0];
    const uint32_t table = skin ? (sex ? CONST_TABLE_COLOR_SKIN1 : CONST_TABLE_COLOR_SKIN0)
                                : (sex ? CONST_TABLE_COLOR_HAIR1 : CONST_TABLE_COLOR_HAIR0);
    // The loader checked the list against both sexes' tables.
    if (!ref.count)
        return nullptr;
    *count = ref.count;
    return ConstRow<ConstItemColor5>(table, ref.first);
}

// Id 0 is refused before the subtraction could wrap, and ids above COLOR_COUNT_TEAM share the last
// row. The getters built on this thus use their fallback for id 0 alone.
const TeamColor* Team(uint32_t colorId) {
    if (colorId == 0) {
        ConstLogBadArg("team colour", colorId);
        return nullptr;
    }
    return &s_teamColor[std::min(colorId, COLOR_COUNT_TEAM) - 1];
}

// The clamp comes before the cast because converting an out-of-range float to uint8_t is
// undefined. In the default rounding mode a tie goes to the even number, so 126.5 gives 126 and
// 127.5 gives 128.
uint8_t RoundByte(float v) {
    const float r = std::nearbyint(v);
    return uint8_t(r < 0 ? 0 : r > 255 ? 255 : r);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Appearance

uint32_t ConstCharGetAppearanceCount(uint32_t kind, uint32_t chapter, uint32_t profession,
                                     uint32_t sex) {
    if (kind >= CHAR_APPEARANCES || chapter >= CHAR_APPEARANCE_CHAPTERS ||
        !ProfessionOk(profession) || sex > 1) {
        // A logged 1203 means kind 1, chapter 2, sex 0, profession 3.
        ConstLogBadArg("appearance", kind * 1000 + chapter * 100 + sex * 20 + profession);
        return 0;
    }
    const int row = KindRow(kind);
    return row < 0 ? 0 : s_appearanceCount[row][chapter][sex][profession - 1];
}

// Works on a hair colour choice, whatever the name suggests. Sex 0 can stand for both because the
// hair colour counts are the same for either sex and the lists have no sex dimension.
void ConstCharGetDefaultAppearance(uint32_t choice, uint32_t profession, uint32_t* index,
                                   uint32_t* chapter) {
    Resolve(CHAR_APPEARANCE_HAIR_COLOR, choice, profession, 0, index, chapter);
}

// Splits a hair style choice. Sex matters here, as it selects different counts and lists.
void ConstCharGetAppearanceDefaults(uint32_t choice, uint32_t profession, uint32_t* index,
                                    uint32_t* chapter, uint32_t sex) {
    Resolve(CHAR_APPEARANCE_HAIR_STYLE, choice, profession, sex, index, chapter);
}

// Splits a skin colour choice; as with hair colour, the counts don't differ by sex, so 0 is
// passed.
void ConstCharResolveAppearance(uint32_t choice, uint32_t profession, uint32_t* index,
                                uint32_t* chapter) {
    Resolve(CHAR_APPEARANCE_SKIN_COLOR, choice, profession, 0, index, chapter);
}

// Undoes ConstCharGetDefaultAppearance, turning a hair colour chapter and index back into a
// choice.
uint32_t ConstCharMapAppearance(uint32_t index, uint32_t chapter, uint32_t profession) {
    return MapChoice(CHAR_APPEARANCE_HAIR_COLOR, index, chapter, profession, 0);
}

// Undoes ConstCharGetAppearanceDefaults for hair styles; pass the same sex to both.
uint32_t ConstCharMapAppearanceType(uint32_t index, uint32_t chapter, uint32_t profession,
                                    uint32_t sex) {
    return MapChoice(CHAR_APPEARANCE_HAIR_STYLE, index, chapter, profession, sex);
}

// Undoes ConstCharResolveAppearance for skin colours.
uint32_t ConstCharMapAppearanceKind(uint32_t index, uint32_t chapter, uint32_t profession) {
    return MapChoice(CHAR_APPEARANCE_SKIN_COLOR, index, chapter, profession, 0);
}

uint32_t ConstCharGetHairColorCount(uint32_t profession) {
    return ChoiceCount(CHAR_APPEARANCE_HAIR_COLOR, profession, 0);
}

uint32_t ConstCharGetHairStyleCount(uint32_t profession, uint32_t sex) {
    return ChoiceCount(CHAR_APPEARANCE_HAIR_STYLE, profession, sex);
}

uint32_t ConstCharGetSkinColorCount(uint32_t profession) {
    return ChoiceCount(CHAR_APPEARANCE_SKIN_COLOR, profession, 0);
}

uint32_t ConstCharGetHeightDefault(uint32_t profession) {
    return ProfessionTable(s_heightDefault, profession);
}

uint32_t ConstCharGetHeightBySex(uint32_t profession, uint32_t sex) {
    // Sex has to be checked first, because it selects the row before ProfessionTable looks at the
    // profession.
    if (sex > 1) {
        ConstLogBadArg("sex", sex);
        return 0;
    }
    return ProfessionTable(s_heightBySex[sex], profession);
}

uint32_t ConstCharGetProfessionValue(uint32_t profession) {
    return ProfessionTable(s_professionValue, profession);
}

// The eight slots map to consecutive ids 28 to 35, so slot 3 gives 31. HEROES marks a refused
// slot.
uint32_t ConstCharGetMercenaryHero(uint32_t slot) {
    if (slot >= 8) {
        ConstLogBadArg("mercenary slot", slot);
        return HEROES;
    }
    return 28 + slot;
}

bool ConstCharTestNonTag(uint32_t code) {
    return code == 0x6E6F6E63 || code == 0x6E6F6E6E;
}

// A week is 7 * 24 * 60 = 10080 minutes, counted from minute 222660. Minute 323460 is week 10, and
// 10 % 9 = 1 selects 130. Earlier minutes wrap in the unsigned subtraction: the result is still a
// table entry, but out of sequence.
uint32_t ConstCharGetWeeklyRotationAAt(uint32_t minutes) {
    const uint32_t week = (minutes - 222660u) / 10080u;
    return s_rotationA[week % std::size(s_rotationA)];
}

// Uses the same week number as rotation A with six entries instead of nine, so a given pair of A
// and B returns after 18 weeks. Change the start minute in both functions or they drift apart.
uint32_t ConstCharGetWeeklyRotationBAt(uint32_t minutes) {
    const uint32_t week = (minutes - 222660u) / 10080u;
    return s_rotationB[week % std::size(s_rotationB)];
}

// Reads the clock on each call. To get A and B for the same moment across a week change, take one
// time and pass it to both At forms.
uint32_t ConstCharGetWeeklyRotationA() {
    return ConstCharGetWeeklyRotationAAt(TimeGetMinutes());
}

uint32_t ConstCharGetWeeklyRotationB() {
    return ConstCharGetWeeklyRotationBAt(TimeGetMinutes());
}

// ---------------------------------------------------------------------------------------------
// Colours

const ConstItemColor5* ConstColorHairGet(uint32_t race, uint32_t sex, uint32_t profession,
                                         uint32_t* count) {
    return ColorList(race, sex, profession, count, false);
}

const ConstItemColor5* ConstColorSkinGet(uint32_t race, uint32_t sex, uint32_t profession,
                                         uint32_t* count) {
    return ColorList(race, sex, profession, count, true);
}

uint32_t ConstColorHairGetFlags(uint32_t index) {
    return ConstWord(CONST_TABLE_COLOR_HAIR_FLAGS, index, 0);
}

uint32_t ConstColorSkinGetFlags(uint32_t index) {
    return ConstWord(CONST_TABLE_COLOR_SKIN_FLAGS, index, 0);
}

uint32_t ConstColorGetTeamPrimary(uint32_t colorId) {
    const TeamColor* t = Team(colorId);
    return t ? t->primary : 0;
}

uint32_t ConstColorGetTeamSecondary(uint32_t colorId) {
    const TeamColor* t = Team(colorId);
    return t ? t->secondary : 0;
}

ColorAdjust ConstColorGetTeamRecord(uint32_t colorId) {
    const TeamColor* t = Team(colorId);
    return t ? t->adjust : COLOR_ADJUST_NEUTRAL;
}

uint32_t ConstColorGetTeamName(uint32_t colorId) {
    const TeamColor* t = Team(colorId);
    return t ? t->name : TEXTSTRS;
}

// The result is set to neutral before the checks, so a caller that ignores false still has a
// defined adjustment.
bool ConstColorGuildGet(const ConstGuildColor& color, ColorAdjust* result) {
    *result = COLOR_ADJUST_NEUTRAL;
    if (color.colorId >= COLOR_COUNT_GUILD || color.brightness >= COLOR_COUNT_GUILD_BRIGHTNESS) {
        ConstLogBadArg("guild colour", color.colorId * 100 + color.brightness);
        return false;
    }
    const GuildColor& g = s_guildColor[color.colorId];
    // Brightness 0 to 15 moves linearly from lowest to highest; the divisor 15 must stay one less
    // than the number of brightness steps. Colour 2 at brightness 5 gives -0.15 + 0.45 * 5 / 15 =
    // 0.
    result->offset = g.lowest + (g.highest - g.lowest) * float(color.brightness) / 15.0f;
    result->scale = 1;
    result->hue = g.hue;
    result->saturation = g.saturation;
    result->lightness = g.lightness;
    return true;
}

bool ConstColorGuildGetPacked(uint32_t packed, ColorAdjust* result) {
    // Checked before the narrowing cast, which would otherwise drop the high bits and read 0x125
    // as 0x25.
    if (packed >= 256) {
        ConstLogBadArg("packed guild colour", packed);
        *result = COLOR_ADJUST_NEUTRAL;
        return false;
    }
    return ConstColorGuildGet(ConstColorGuildUnpack(uint8_t(packed)), result);
}

// The colour goes in the high four bits and the brightness in the low four, so colour 2 at
// brightness 5 becomes 0x25. A refused colour returns 0, which is also the packed form of colour 0
// at brightness 0.
uint8_t ConstColorGuildPack(const ConstGuildColor& color) {
    if (color.colorId >= COLOR_COUNT_GUILD || color.brightness >= COLOR_COUNT_GUILD_BRIGHTNESS) {
        ConstLogBadArg("guild colour", color.colorId * 100 + color.brightness);
        return 0;
    }
    return uint8_t(color.brightness | color.colorId << 4);
}

ConstGuildColor ConstColorGuildUnpack(uint8_t packed) {
    return {uint32_t(packed >> 4), uint32_t(packed & 0xF)};
}

// The two encodings mark an uncoloured item differently. Outside the dye mix class, 0 is a real
// colour whose fields sit at their minimums, such as offset -0.25 and scale 0.5.
bool ConstItemColorIsIdentity(uint32_t packed, uint32_t classFlags) {
    return classFlags & ITEM_CLASS_DYE_MIX ? packed == 0 : packed == ITEM_COLOR_IDENTITY;
}

// The bytes 128, 64, 0, 64, 128 decode to offset 0, scale 1, hue 0, saturation 1 and lightness 1.
// Hue is in radians: byte 64 is a quarter turn.
void ConstItemColorDecodeBytes(const ConstItemColor5& c, ColorAdjust* result) {
    result->offset = (float(c.b[0]) - 128.0f) / 255.0f;
    result->scale = 4.0f * float(c.b[1]) / 256.0f;
    result->hue = 2.0f * float(c.b[2]) * CONST_PI / 256.0f;
    result->saturation = 4.0f * float(c.b[3]) / 256.0f;
    result->lightness = 2.0f * float(c.b[4]) / 256.0f;
}

// Uses the hue, saturation and lightness bytes; the offset and scale bytes play no part.
// Saturation is full from byte 64 upward, and lightness is squeezed into 0.25 to 0.75, which keeps
// dyes away from pure black and white. Output order is blue, green, red.
void ConstItemColorToRgb(const ConstItemColor5& c, uint8_t bgr[3]) {
    const float s = std::min(float(c.b[3]) / 64.0f, 1.0f);
    const float l = float(c.b[4]) / 510.0f + 0.25f;
    const float h = float(c.b[2]) / 255.0f;
    float r, g, b;
    ColorHslToRgb(h, s, l, &r, &g, &b);
    bgr[0] = RoundByte(b * 255.0f);
    bgr[1] = RoundByte(g * 255.0f);
    bgr[2] = RoundByte(r * 255.0f);
}

// Has three paths: bit fields for ordinary classes, one table record for a single dye, and an
// average for a mix. On false the result stays neutral.
bool ConstItemColorUnpack(uint32_t packed, uint32_t classFlags, uint32_t material,
                          ColorAdjust* result) {
    *result = COLOR_ADJUST_NEUTRAL;
    if (!(classFlags & ITEM_CLASS_DYE_MIX)) {
        float* out[5] = {&result->offset, &result->scale, &result->hue, &result->saturation,
                         &result->lightness};
        for (uint32_t f = 0; f < 5; ++f) {
            const PackedField& field = s_packedField[f];
            // Serves as both mask and divisor, so a field of all ones reaches max. In 0x2000 the
            // scale field is 2 of 3 steps: 0.5 + 2 * 0.25 = 1. Bits above 15 are ignored.
            const uint32_t steps = (1u << field.width) - 1;
            const uint32_t n = (packed >> field.shift) & steps;
            *out[f] = field.min + float(n) * ((field.max - field.min) / float(steps));
        }
        return true;
    }
    // For this class 0 means uncoloured, so callers should test ConstItemColorIsIdentity before
    // unpacking.
    if (packed == 0) {
        ConstLogBadArg("dye mix without colour", packed);
        return false;
    }
    if (material >= ITEM_MATERIALS)
        material = 1;
    // A value that fits in four bits is one dye, decoded straight from its record without the
    // scale and saturation increases a mix receives. Ids 14 and 15 do reach the lookup here,
    // whereas the loop below skips them.
    if (packed <= 15) {
        const ConstItemColor5* c = ConstItemGetColorMaterial(packed, material);
        if (!c)
            return false;
        ConstItemColorDecodeBytes(*c, result);
        return true;
    }
    uint8_t rgb[4][3];
    uint32_t n = 0, sum0 = 0, sum1 = 0;
    // Reads four bits at a time from the low end. Skipped digits take no slot, so 0x203 mixes dyes
    // 3 and 2, and a repeated dye weighs more: 0x221 is two parts dye 2 to one part dye 1. The
    // limit on n keeps writes inside rgb.
    for (uint32_t v = packed; v && n < 4; v >>= 4) {
        const uint32_t dye = v & 0xF;
        if (dye < 1 || dye > 13)
            continue;
        const ConstItemColor5* c = ConstItemGetColorMaterial(dye, material);
        if (!c)
            continue;
        ConstItemColorToRgb(*c, rgb[n]);
        // RGB carries only hue, saturation and lightness, so the offset and scale bytes are summed
        // separately.
        sum0 += c->b[0];
        sum1 += c->b[1];
        ++n;
    }
    // A mix that names no dye has nothing to average: it stays neutral.
    if (n == 0) {
        ConstLogBadArg("dye mix without colour", packed);
        return false;
    }
    uint8_t average[3];
    // Relies on the first n rows of rgb being filled without gaps, which is why n advances only
    // after a dye has been converted.
    ColorAverage(n, &rgb[0][0], average);
    float h, s, l;
    // The bytes are ordered blue, green, red, so index 2 is passed as red.
    ColorRgbToHsl(float(average[2]) / 255.0f, float(average[1]) / 255.0f,
                  float(average[0]) / 255.0f, &h, &s, &l);
    ConstItemColor5 mixed;
    mixed.b[0] = uint8_t(sum0 / n);
    // The added 10 raises the decoded scale by about 0.16; the cap stops the sum from wrapping in
    // the byte.
    mixed.b[1] = uint8_t(std::min(10u + sum1 / n, 255u));
    mixed.b[2] = RoundByte(h * 255.0f);
    // Dividing by 4 matches the factor 4 in ConstItemColorDecodeBytes. A saturation of 0.5 becomes
    // 0.6 * 63.75 = 38.25, stored as 38 and decoded as about 0.59.
    mixed.b[3] = RoundByte((s + 0.1f) * 255.0f / 4.0f);
    // The decoder doubles lightness, so 0.5 is stored as 128 and comes back as 1.
    mixed.b[4] = RoundByte(l * 255.0f);
    ConstItemColorDecodeBytes(mixed, result);
    return true;
}

// No entry is 0, so 0 tells the caller the index was past the end; nothing is logged.
uint32_t ConstItemColorGetChoice(uint32_t index) {
    return index < std::size(s_dyeChoice) ? s_dyeChoice[index] : 0;
}

// The first value is in hundredths of a turn, with negatives moved up by one turn: -25 becomes 75,
// or about 4.71 radians. The other two are percentages around 1, so 20 gives 1.2 and -100 gives 0.
void ConstDecodeRotationScale(int8_t a, int8_t b, int8_t c, float out[3]) {
    const int8_t turned = a >= 0 ? a : int8_t(uint8_t(a + 100));
    out[0] = float(turned) * 0.06283185631f;
    out[1] = 1.0f + float(b) * 0.01f;
    out[2] = 1.0f + float(c) * 0.01f;
}

// ---------------------------------------------------------------------------------------------
// Composite textures and costumes

const uint32_t* ConstCompositeGetTextures(uint32_t profession, uint32_t sex, uint32_t blitId,
                                          uint32_t component, uint32_t* count) {
    *count = 0;
    if (profession >= CHAR_PROFESSIONS || sex >= CHAR_APPEARANCE_SEXES ||
        blitId >= COMPOSITE_BLIT_IDS || component >= COMPOSITE_COMPONENTS) {
        ConstLogBadArg("composite texture list",
                       profession * 1000 + sex * 100 + blitId * 10 + component);
        return nullptr;
    }
    // Rows are ordered by profession, then sex, then blit id, with blit id changing fastest. Word
    // 0 is the base position in the pool and the other nine are boundaries relative to it.
    const uint32_t(*rec)[10] = ConstRow<uint32_t[10]>(
        CONST_TABLE_COMPOSITE,
        (profession * CHAR_APPEARANCE_SEXES + sex) * COMPOSITE_BLIT_IDS + blitId);
    if (!rec)
        return nullptr;
    // The loader checked that the boundaries rise and stay inside the pool.
    const uint32_t from = (*rec)[1 + component];
    // A component ends where the next begins, so eight components need nine boundaries. With base
    // 500 and boundaries 0, 3, 7, component 1 has 4 words starting at 503.
    const uint32_t to = (*rec)[2 + component];
    return ConstPoolWords({to - from, (*rec)[0] + from}, count);
}

// An unknown type gives COMPOSITE_COMPONENTS, a value ConstCompositeGetTextures refuses as a
// component.
uint32_t ConstCompositeGetComponent(uint32_t type) {
    if (type >= COMPOSITE_PART_TYPES) {
        ConstLogBadArg("composite part type", type);
        return COMPOSITE_COMPONENTS;
    }
    return s_components[type];
}

void ConstCompositeGetDims(uint32_t blitId, uint32_t* width, uint32_t* height) {
    *width = *height = 0;
    if (blitId >= COMPOSITE_BLIT_IDS) {
        ConstLogBadArg("texture blit id", blitId);
        return;
    }
    *width = s_dims[blitId][0];
    *height = s_dims[blitId][1];
}

uint32_t ConstCompositeGetFormat(uint32_t blitId) {
    if (blitId >= COMPOSITE_BLIT_IDS) {
        ConstLogBadArg("texture blit id", blitId);
        return 0;
    }
    return s_format[blitId];
}

namespace {

// Body record: aura, then four parts per profession index; hat record: aura, one part each.
const uint32_t* CostumeBody(uint32_t set) {
    // Set numbers start at 1 and rows at 0, so set 0 is stopped before the subtraction wraps. The
    // 41 words are one aura plus 10 * 4 parts and must grow if COSTUME_PROFESSIONS exceeds 10.
    const uint32_t(*rec)[41] =
        set >= 1 ? ConstRow<uint32_t[41]>(CONST_TABLE_COSTUME_BODY, set - 1) : nullptr;
    return rec ? *rec : nullptr;
}

const uint32_t* CostumeHat(uint32_t set) {
    const uint32_t(*rec)[11] =
        set >= 1 ? ConstRow<uint32_t[11]>(CONST_TABLE_COSTUME_HAT, set - 1) : nullptr;
    return rec ? *rec : nullptr;
}

} // namespace

// The profession index counts from 0, unlike the profession arguments above that are reduced by
// one. Index 2 with slot 3 reads word 1 + 8 + 3 = 12.
uint32_t ConstCostumeGetBodyPart(uint32_t set, uint32_t slot, uint32_t professionIndex) {
    const uint32_t* rec = CostumeBody(set);
    if (!rec || slot >= 4 || professionIndex >= COSTUME_PROFESSIONS) {
        ConstLogBadArg("body costume", set * 1000 + slot * 100 + professionIndex);
        return 0;
    }
    return rec[1 + professionIndex * 4 + slot];
}

// Compares slot 0 alone, so pass the part from that slot; parts from slots 1 to 3 are not
// searched. The lowest matching set wins, and 0 means no match, since sets start at 1.
uint32_t ConstCostumeFindBodySet(uint32_t part, uint32_t professionIndex) {
    if (professionIndex >= COSTUME_PROFESSIONS)
        return 0;
    for (uint32_t set = 1; set <= COSTUME_BODY_COUNT; ++set) {
        // Checking the table's row count first keeps the scan from requesting rows a shorter table
        // lacks.
        const uint32_t* rec =
            set <= ConstTableCount(CONST_TABLE_COSTUME_BODY) ? CostumeBody(set) : nullptr;
        if (rec && rec[1 + professionIndex * 4] == part)
            return set;
    }
    return 0;
}

uint32_t ConstCostumeGetHat(uint32_t set, uint32_t professionIndex) {
    const uint32_t* rec = CostumeHat(set);
    if (!rec || professionIndex >= COSTUME_PROFESSIONS) {
        ConstLogBadArg("hat costume", set * 100 + professionIndex);
        return 0;
    }
    return rec[1 + professionIndex];
}

// Follows the same scan as ConstCostumeFindBodySet, but a hat has one part per profession index,
// so there is no slot to consider.
uint32_t ConstCostumeFindHatSet(uint32_t part, uint32_t professionIndex) {
    if (professionIndex >= COSTUME_PROFESSIONS)
        return 0;
    for (uint32_t set = 1; set <= COSTUME_HAT_COUNT; ++set) {
        const uint32_t* rec =
            set <= ConstTableCount(CONST_TABLE_COSTUME_HAT) ? CostumeHat(set) : nullptr;
        if (rec && rec[1 + professionIndex] == part)
            return set;
    }
    return 0;
}

// Set 0 or a set without a record gives COSTUME_AURA_NONE, and unlike the part getters this adds
// no log entry of its own.
uint32_t ConstCostumeGetBodyAura(uint32_t set) {
    const uint32_t* rec = CostumeBody(set);
    return rec ? rec[0] : COSTUME_AURA_NONE;
}

uint32_t ConstCostumeGetHatAura(uint32_t set) {
    const uint32_t* rec = CostumeHat(set);
    return rec ? rec[0] : COSTUME_AURA_NONE;
}
