// Skills, attributes, titles, heroes, missions, worlds and items.
#include "const/const_local.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace {

// Maps a stored index to a cost. Indices 0 to 10 stand for themselves; after that the steps widen,
// so 11 gives 15 and 17 gives 200. The last entry is -1, so callers must be ready for a negative
// value.
constexpr int32_t s_energyTable[ENERGY_COSTS] = {0,  1,  2,  3,  4,  5,  6,   7,   8, 9,
                                                 10, 15, 25, 40, 60, 90, 135, 200, -1};

template <class T> const T* Row(uint32_t table, uint32_t index) {
    return ConstRow<T>(table, index);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Skills

const ConstSkillData* ConstSkillGet(uint32_t skill) {
    return Row<ConstSkillData>(CONST_TABLE_SKILL, skill);
}

// The pointer refers to a static table, so it stays valid when the constant file is unloaded.
const int32_t* ConstSkillGetEnergy(uint32_t index) {
    if (index >= ENERGY_COSTS) {
        ConstLogBadArg("energy index", index);
        return nullptr;
    }
    return &s_energyTable[index];
}

// Draws a straight line that is low at level 0 and high at level 15, and continues it past 15.
// With low 10, high 40 and level 12 the step is 30 * 12 / 15 = 24, giving 34. The result is kept
// within 0..INT32_MAX.
int32_t ConstSkillInterpolate(uint32_t level, int32_t low, int32_t high) {
    // Stored numbers may be anything: the sum is kept in 64 bits and clamped.
    const float step = float(int64_t(high) - low) * float(level) / 15.0f;
    // Converting a double outside the int64_t range is undefined, so the step is bounded first.
    // The bound of 8e9 is wide enough not to alter the result: even added to the lowest or highest
    // int32_t it still ends beyond the final limits.
    const double rounded = std::clamp(std::nearbyint(double(step)), -8e9, 8e9);
    const int64_t value = low + int64_t(rounded);
    return value < 0 ? 0 : value > INT32_MAX ? INT32_MAX : int32_t(value);
}

// Returns a mask in which bit i marks bar[i] as clashing with the skill to be placed. A skill
// without a record gives 0, and bar entries without one are passed over.
uint32_t ConstSkillGetBarConflicts(uint32_t skill, uint32_t slot, const uint32_t bar[8]) {
    const ConstSkillData* placed = ConstSkillGet(skill);
    if (!placed)
        return 0;
    uint32_t conflicts = 0;
    uint32_t limited = 0;
    // Running from slot 7 down decides which skills are marked once the limit of three is reached.
    // With limited skills in slots 1, 4 and 6 and another being placed in slot 0, slots 6 and 4
    // are counted but slot 1 is the one marked.
    for (uint32_t i = 8; i-- > 0;) {
        const uint32_t c = bar[i];
        const ConstSkillData* other = ConstSkillGet(c);
        if (!other)
            continue;
        // A second copy is a clash unless the skill is repeatable. This test does not exempt the
        // target slot, unlike the two that follow.
        if (c == skill && !(placed->flags & SKILLFLAG_REPEATABLE)) {
            conflicts |= 1u << i;
            continue;
        }
        // The flag must be set on both skills. The target slot is exempt, so one elite can take
        // another's place.
        if ((placed->flags & other->flags & SKILLFLAG_ELITE) && i != slot) {
            conflicts |= 1u << i;
            continue;
        }
        // The first two matches do not skip ahead; they still go on to the title test below.
        if ((placed->flags & other->flags & SKILLFLAG_LIMITED_THREE) && i != slot) {
            if (++limited >= 3) {
                conflicts |= 1u << i;
                continue;
            }
        }
        // Titles 5 and 6 exclude each other whichever of the two is being placed.
        if ((placed->title == 5 && other->title == 6) || (placed->title == 6 && other->title == 5))
            conflicts |= 1u << i;
    }
    return conflicts;
}

bool ConstSkillTypeInSet(uint32_t type) {
    return type == 3 || type == 15 || type == 16 || type == 20;
}

// Builds two sorted views of the skill table. They hold pointers into the table's own memory, so
// they must be rebuilt whenever that table is loaded again, and not used after it is freed.
void ConstSkillBuildIndexes() {
    ConstState& state = ConstGetState();
    const ConstTableData& skills = state.tables[CONST_TABLE_SKILL];
    state.skillByProfession.clear();
    for (uint32_t s = 0; s < skills.count; ++s)
        state.skillByProfession.push_back(
            reinterpret_cast<const ConstSkillData*>(skills.data.get()) + s);
    // Copied before sorting, so both views start from table order.
    state.skillByAttribute = state.skillByProfession;
    // The stable sort keeps skills of the same profession in table order, which a plain sort would
    // not promise.
    std::stable_sort(state.skillByProfession.begin(), state.skillByProfession.end(),
                     [](const ConstSkillData* a, const ConstSkillData* b) {
                         return a->profession < b->profession;
                     });
    std::stable_sort(state.skillByAttribute.begin(), state.skillByAttribute.end(),
                     [](const ConstSkillData* a, const ConstSkillData* b) {
                         return a->attribute < b->attribute;
                     });
}

// Skills of one profession lie next to each other in the returned array. It belongs to the
// constant state and lasts until the index is rebuilt; use the count, not the pointer, to tell
// whether it is empty.
const ConstSkillData* const* ConstSkillByProfession(uint32_t* count) {
    const ConstState& state = ConstGetState();
    *count = uint32_t(state.skillByProfession.size());
    return state.skillByProfession.data();
}

const ConstSkillData* const* ConstSkillByAttribute(uint32_t* count) {
    const ConstState& state = ConstGetState();
    *count = uint32_t(state.skillByAttribute.size());
    return state.skillByAttribute.data();
}

// ---------------------------------------------------------------------------------------------
// Attributes, titles, heroes

const ConstAttribData* ConstAttribGet(uint32_t attribute) {
    return Row<ConstAttribData>(CONST_TABLE_ATTRIB, attribute);
}

// An unknown attribute gives CHAR_PROFESSIONS, one past the valid professions, so check the result
// before using it as an index.
uint32_t ConstAttribGetProfession(uint32_t attribute) {
    const ConstAttribData* a = ConstAttribGet(attribute);
    return a ? a->profession : CHAR_PROFESSIONS;
}

uint32_t ConstAttribGetName(uint32_t attribute) {
    const ConstAttribData* a = ConstAttribGet(attribute);
    return a ? a->name : TEXTSTRS;
}

uint32_t ConstAttribGetDescription(uint32_t attribute) {
    const ConstAttribData* a = ConstAttribGet(attribute);
    return a ? a->description : TEXTSTRS;
}

bool ConstAttribIsPrimary(uint32_t attribute) {
    const ConstAttribData* a = ConstAttribGet(attribute);
    return a && a->primary;
}

// Steps through a profession's attributes, one per call. Start with a cursor of 0 and pass the
// same one back until CHAR_ATTRIBS is returned. If the run fills positions 4 to 6, the first call
// moves the cursor to 4 and leaves it at 5; the fourth finds it at 7 and ends.
uint32_t ConstAttribNextOfProfession(uint32_t profession, uint32_t* cursor) {
    const std::vector<const ConstAttribData*>& sorted = ConstGetState().attribByProfession;
    const uint32_t count = uint32_t(sorted.size());
    if (*cursor == 0) {
        // The binary search relies on attribByProfession being sorted by profession.
        const auto it = std::lower_bound(
            sorted.begin(), sorted.end(), profession,
            [](const ConstAttribData* a, uint32_t p) { return a->profession < p; });
        *cursor = uint32_t(it - sorted.begin());
    }
    if (*cursor >= count || sorted[*cursor]->profession != profession)
        return CHAR_ATTRIBS;
    // Moving on after the read also means a run at position 0 leaves the cursor at 1, so the next
    // call does not start the search again.
    return sorted[(*cursor)++]->attribute;
}

const ConstTitleClientData* ConstTitleGet(uint32_t title) {
    return Row<ConstTitleClientData>(CONST_TABLE_TITLE, title);
}

const ConstHeroClientData* ConstHeroGet(uint32_t hero) {
    return Row<ConstHeroClientData>(CONST_TABLE_HERO, hero);
}

// When the hero has no record the function returns false and leaves both outputs untouched.
bool ConstHeroGetTexts(uint32_t hero, uint32_t* name, uint32_t* description) {
    const ConstHeroClientData* record = ConstHeroGet(hero);
    if (!record)
        return false;
    // The record's fourth word names the hero, its sixth describes it.
    *name = record->text[0];
    *description = record->text[2];
    return true;
}

// ---------------------------------------------------------------------------------------------
// Missions and worlds

const ConstMissionChapterData* ConstMissionGetChapterData(uint32_t chapter) {
    return Row<ConstMissionChapterData>(CONST_TABLE_MISSION_CHAPTER, chapter);
}

const ConstMissionClientData* ConstMissionGet(uint32_t mission) {
    return Row<ConstMissionClientData>(CONST_TABLE_MISSION, mission);
}

const ConstMissionClientData* const* ConstMissionGetWorldMissions(uint32_t chapter,
                                                                  uint32_t* count) {
    *count = 0;
    if (chapter >= CHAPTERS) {
        ConstLogBadArg("chapter", chapter);
        return nullptr;
    }
    const std::vector<const ConstMissionClientData*>& list = ConstGetState().worldMissions[chapter];
    *count = uint32_t(list.size());
    // An empty list gives null, the same as a bad chapter, but without a log entry.
    return list.empty() ? nullptr : list.data();
}

const ConstWorldData* ConstWorldGet(uint32_t world) {
    return Row<ConstWorldData>(CONST_TABLE_WORLD, world);
}

namespace {

// kind 0 chunks, 1 parchment, 2 satellite.
uint32_t WorldMapFile(uint32_t world, uint32_t x, uint32_t y, uint32_t kind) {
    // A return of 0 means there is no file. A world number out of range is logged, while a valid
    // world without map lists gives 0 silently.
    if (world >= WORLDS) {
        ConstLogBadArg("world", world);
        return 0;
    }
    if (world >= WORLD_MAP_WORLDS)
        return 0;
    const ConstWorldData* data = ConstWorldGet(world);
    // The row holds three list references, in the same order as kind.
    const ConstListRef(*lists)[3] = Row<ConstListRef[3]>(CONST_TABLE_WORLD_MAP, world);
    if (!data || !lists)
        return 0;
    const uint32_t cx = kind == 0   ? data->chunkCX
                        : kind == 1 ? data->parchmentCX
                                    : data->satelliteCX;
    const uint32_t cy = kind == 0   ? data->chunkCY
                        : kind == 1 ? data->parchmentCY
                                    : data->satelliteCY;
    // Each coordinate is checked by itself, because an x past the row's end would otherwise pick
    // an entry from the next row. If both are wrong, x is the one logged.
    if (x >= cx || y >= cy) {
        ConstLogBadArg("world-map chunk", x >= cx ? x : y);
        return 0;
    }
    uint32_t count = 0;
    const uint32_t* files = ConstPoolWords((*lists)[kind], &count);
    // Files are stored row by row: with cx = 4, x = 3 and y = 2 the offset is 11. The product is
    // taken in 64 bits so that large sizes cannot wrap round to a valid entry.
    const uint64_t offset = uint64_t(y) * cx + x;
    // The list can be shorter than the stated grid. An empty one also stops here, before files is
    // read.
    if (offset >= count) {
        ConstLogBadArg("world-map chunk entry", uint32_t(offset));
        return 0;
    }
    return files[offset];
}

} // namespace

uint32_t ConstWorldMapGetChunkFile(uint32_t world, uint32_t x, uint32_t y) {
    return WorldMapFile(world, x, y, 0);
}

uint32_t ConstWorldMapGetParchmentFile(uint32_t world, uint32_t x, uint32_t y) {
    return WorldMapFile(world, x, y, 1);
}

uint32_t ConstWorldMapGetSatelliteFile(uint32_t world, uint32_t x, uint32_t y) {
    return WorldMapFile(world, x, y, 2);
}

// ---------------------------------------------------------------------------------------------
// Items

const ConstItemFormula* ConstItemGetFormula(uint32_t formula) {
    return Row<ConstItemFormula>(CONST_TABLE_ITEM_FORMULA, formula);
}

const ConstItemElement* ConstItemGetElement(uint32_t element) {
    return Row<ConstItemElement>(CONST_TABLE_ITEM_ELEMENT, element);
}

uint32_t ConstItemGetAttribute(uint32_t attribute) {
    return ConstWord(CONST_TABLE_ITEM_ATTRIBUTE, attribute, 0);
}

const ConstItemBook* ConstItemGetBook(uint32_t book) {
    return Row<ConstItemBook>(CONST_TABLE_ITEM_BOOK, book);
}

uint32_t ConstItemGetColor(uint32_t color) {
    return ConstWord(CONST_TABLE_ITEM_COLOR, color, 0);
}

const ConstItemColor5* ConstItemGetColorMaterial(uint32_t color, uint32_t material) {
    // Both parts are checked before they are combined, since a colour that is too large would land
    // among the next material's rows.
    if (color >= ITEM_COLORS || material >= ITEM_MATERIALS) {
        ConstLogBadArg(color >= ITEM_COLORS ? "item colour" : "item material",
                       color >= ITEM_COLORS ? color : material);
        return nullptr;
    }
    return Row<ConstItemColor5>(CONST_TABLE_ITEM_COLOR_MATERIAL, material * ITEM_COLORS + color);
}

uint32_t ConstItemGetDescription(uint32_t description) {
    return ConstWord(CONST_TABLE_ITEM_DESCRIPTION, description, TEXTSTRS);
}

// Returns the first word of the matching pair and, if asked, passes back the second through
// companion, which may be null. Companion is cleared at the start, so it reads 0 after a failure.
uint32_t ConstItemGetStarter(uint32_t chapter, uint32_t profession, uint32_t type,
                             uint32_t* companion) {
    if (companion)
        *companion = 0;
    // Chapters count from 1 here, while types and professions count from 0.
    if (chapter == 0 || chapter > MISSION_CHAPTER_COUNT || profession >= CHAR_PROFESSIONS ||
        type >= ITEM_STARTER_TYPES) {
        // Packs the three arguments into one decimal number for the log: chapter 2, type 3 and
        // profession 5 become 20305.
        ConstLogBadArg("starter item", chapter * 10000 + type * 100 + profession);
        return 0;
    }
    // Profession varies fastest, then type, then chapter. Chapter 1, type 0 starts at row 0, and
    // type 1 starts CHAR_PROFESSIONS rows later.
    const uint32_t index =
        ((chapter - 1) * ITEM_STARTER_TYPES + type) * CHAR_PROFESSIONS + profession;
    const uint32_t(*pair)[2] = Row<uint32_t[2]>(CONST_TABLE_ITEM_STARTER, index);
    if (!pair)
        return 0;
    if (companion)
        *companion = (*pair)[1];
    return (*pair)[0];
}

const ConstItemPvpItem* ConstItemPvpGetItem(uint32_t index) {
    return Row<ConstItemPvpItem>(CONST_TABLE_ITEM_PVP_ITEM, index);
}

const ConstItemPvpUnlock* ConstItemPvpGetUnlock(uint32_t unlockIndex) {
    return Row<ConstItemPvpUnlock>(CONST_TABLE_ITEM_PVP_UNLOCK, unlockIndex);
}
