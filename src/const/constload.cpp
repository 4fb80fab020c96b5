/*
 * Loads the binary constant file into tables in memory and serves their rows by table id and
 * index. A load parses and checks the whole file in a separate state, resolves the lists that
 * point from one table into another, and only then replaces the shared state and builds the
 * derived orders. A file that is refused or cannot be read leaves the shared state empty, not as
 * it was before. The lookups rely on what the loader has checked, and a row that does not exist
 * gives null and is logged once per table until the log flags are reset.
 */
#include "const/const_local.h"

#include "const/consttext.h"

#include "base/rtl/bytes.h"
#include "base/rtl/crc.h"
#include "base/rtl/err.h"
#include "base/rtl/handle.h"
#include "base/rtl/log.h"
#include "base/util/file.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Field widths of a stored record: tokens "w" or "w*n" (w 1, 2 or 4) separated by blanks.
constexpr uint32_t ConstLayoutBytes(const char* layout) {
    // Adds width times repeat for each token: "4*10 1*4" gives 40 + 4 = 44. The text itself is not
    // checked, so a layout may hold nothing but such tokens and blanks. DecodeRecords reads the
    // same notation and must stay in step with this.
    uint32_t bytes = 0;
    while (*layout) {
        if (*layout == ' ') {
            ++layout;
            continue;
        }
        const uint32_t width = uint32_t(*layout++ - '0');
        uint32_t repeat = 1;
        if (*layout == '*') {
            ++layout;
            repeat = 0;
            while (*layout >= '0' && *layout <= '9')
                repeat = repeat * 10 + uint32_t(*layout++ - '0');
        }
        bytes += width * repeat;
    }
    return bytes;
}

// Describes one table of the file: how a record is stored, how large it is in memory and how many
// records are accepted.
struct ConstTableDesc {
    // Equal to the entry's position in s_constTables, which is indexed by id.
    uint32_t id;
    const char* name;
    const char* layout;
    uint32_t memBytes; // in memory; larger than the stored record where a pointer follows
    // A file with more records is refused, which also bounds the memory a table can take.
    uint32_t maxCount;
};

// The tokens follow the fields of ConstSkillData in order and add up to 160 bytes. DecodeRecords
// copies each field to the same offset it has in the file, so the struct may have no padding
// between them.
constexpr const char* LAYOUT_SKILL = "4*10 1*4 4 1*8 2*2 4*2 4*3 4*3 4*4 4*2 4*6 4*2 4*3";
static_assert(ConstLayoutBytes(LAYOUT_SKILL) == sizeof(ConstSkillData));
static_assert(ConstLayoutBytes("4*31") == sizeof(ConstMissionClientData));
// The pointer must lie behind the stored fields. If it overlapped them, writing the resolved
// pointer would destroy part of the record, perhaps the very count and first words it came from.
static_assert(offsetof(ConstMissionChapterData, worlds) >= ConstLayoutBytes("4*5"));
static_assert(offsetof(ConstItemFormula, ingredients) >= ConstLayoutBytes("4*5"));
static_assert(offsetof(ConstItemBook, list) >= ConstLayoutBytes("4*7"));
static_assert(offsetof(ConstItemPvpItem, values) >= ConstLayoutBytes("4*9"));
static_assert(offsetof(ConstItemPvpUnlock, values) >= ConstLayoutBytes("4*10"));

// memBytes 0: the same as stored.
constexpr ConstTableDesc s_constTables[] = {
    {0, nullptr, nullptr, 0, 0},
    {CONST_TABLE_POOL, "word pool", "4", 0, 1u << 22},
    {CONST_TABLE_SKILL, "skill", LAYOUT_SKILL, 0, SKILLS},
    {CONST_TABLE_ATTRIB, "attribute", "4*5", 0, CHAR_ATTRIBS},
    {CONST_TABLE_TITLE, "title", "4*2", 0, TITLES},
    {CONST_TABLE_HERO, "hero", "4*6", 0, HEROES},
    {CONST_TABLE_MISSION_CHAPTER, "mission chapter", "4*5", sizeof(ConstMissionChapterData),
     CHAPTERS},
    {CONST_TABLE_MISSION, "mission", "4*31", 0, MISSIONS},
    {CONST_TABLE_WORLD_MISSIONS, "world missions", "4*2", 0, CHAPTERS},
    {CONST_TABLE_WORLD, "world", "4*12", 0, WORLDS},
    {CONST_TABLE_WORLD_MAP, "world map", "4*6", 0, WORLD_MAP_WORLDS},
    {CONST_TABLE_ITEM_FORMULA, "item formula", "4*5", sizeof(ConstItemFormula), ITEM_FORMULAS},
    {CONST_TABLE_ITEM_INGREDIENT, "item ingredient", "4*4", 0, ITEM_FORMULAS * 4},
    {CONST_TABLE_ITEM_ELEMENT, "item element", "4*3", 0, ITEM_ELEMENTS},
    {CONST_TABLE_ITEM_ATTRIBUTE, "item attribute", "4", 0, ITEM_ATTRIBUTES},
    {CONST_TABLE_ITEM_DESCRIPTION, "item description", "4", 0, ITEM_DESCRIPTIONS},
    {CONST_TABLE_ITEM_COLOR, "item colour", "4", 0, ITEM_COLORS},
    {CONST_TABLE_ITEM_COLOR_MATERIAL, "item colour on material", "1*5", 0,
     ITEM_MATERIALS* ITEM_COLORS},
    {CONST_TABLE_ITEM_BOOK, "item book", "4*7", sizeof(ConstItemBook), ITEM_BOOKS},
    {CONST_TABLE_ITEM_STARTER, "starter item", "4*2", 0,
     MISSION_CHAPTER_COUNT* ITEM_STARTER_TYPES* CHAR_PROFESSIONS},
    {CONST_TABLE_ITEM_PVP_ITEM, "PvP item", "4*9", sizeof(ConstItemPvpItem), ITEM_PVP_ITEM_COUNT},
    {CONST_TABLE_ITEM_PVP_UNLOCK, "PvP unlock", "4*10", sizeof(ConstItemPvpUnlock),
     ITEM_PVP_UNLOCK_COUNT},
    {CONST_TABLE_KEY_INFO, "control key", "4*2", 0, 170},
    {CONST_TABLE_KEY_NAME, "key name", "4", 0, 117},
    {CONST_TABLE_SEALED_DECK, "sealed deck", "4*4", 0, 10},
    {CONST_TABLE_COLOR_INFO, "colour list", "4*4", 0, 4 * CHAR_PROFESSIONS},
    {CONST_TABLE_COLOR_HAIR0, "hair colour", "1*5", 0, 243},
    {CONST_TABLE_COLOR_HAIR1, "hair colour", "1*5", 0, 243},
    {CONST_TABLE_COLOR_HAIR_FLAGS, "hair colour flag", "4", 0, 243},
    {CONST_TABLE_COLOR_SKIN0, "skin colour", "1*5", 0, 161},
    {CONST_TABLE_COLOR_SKIN1, "skin colour", "1*5", 0, 161},
    {CONST_TABLE_COLOR_SKIN_FLAGS, "skin colour flag", "4", 0, 161},
    {CONST_TABLE_COMPOSITE, "composite texture list", "4*10", 0, CHAR_PROFESSIONS * 2 * 6},
    {CONST_TABLE_COSTUME_BODY, "body costume", "4*41", 0, 23},
    {CONST_TABLE_COSTUME_HAT, "hat costume", "4*11", 0, 59},
    {CONST_TABLE_TEXT_FILE_IDS, "text files", "4*99", 0, 18},
    {CONST_TABLE_SECURED_TEXT, "secured text", "4", 0, (TEXTSTRS + 31) / 32},
    {CONST_TABLE_STORE, "store item", "4*11", 0, 100},
    {CONST_TABLE_CHAR_TEXT, "character term", "4", 0, 102},
    {CONST_TABLE_COUNTRY_NAME, "country", "4", 0, 196},
    {CONST_TABLE_STATE_NAME, "state", "4", 0, 61},
    {CONST_TABLE_OBSERVE_CATEGORY, "observer category", "4", 0, 10},
    {CONST_TABLE_TOURNAMENT_TICKET, "tournament ticket", "4", 0, 32},
    {CONST_TABLE_GUILD_EMBLEM, "guild emblem", "4", 0, 174},
    {CONST_TABLE_TABARD_PAIR, "tabard pair", "4*2", 0, 9},
    {CONST_TABLE_TABARD_PATTERN, "tabard pattern", "4", 0, 32},
    {CONST_TABLE_EFFECT, "effect", "4*4", 0, EFFECTS},
    {CONST_TABLE_GLOW, "glow", "4 1*4", 0, 11},
    {CONST_TABLE_NPC_BANG, "NPC marker", "4*4", 0, 8},
    {CONST_TABLE_AURA, "aura", "4*3", 0, 44},
    {CONST_TABLE_EFFECT_PAIR, "effect pair", "4*2", 0, 4096},
    {CONST_TABLE_STREAK, "streak class", "4*4", 0, 12},
    {CONST_TABLE_FEAT, "feat", "4*4", 0, 13},
    {CONST_TABLE_FEAT_TEXT, "feat text", "4*5", 0, 209},
    {CONST_TABLE_MANIFEST, "manifest", "4*2", 0, 3},
    {CONST_TABLE_EULA, "licence agreement", "4*13", 0, 7},
    {CONST_TABLE_FONT, "font", "4*32", 0, 120},
    {CONST_TABLE_TEXT_STYLE, "text style", "4*8", 0, 15},
    {CONST_TABLE_FONT_DEFAULTS, "font defaults", "4", 0, 256},
    {CONST_TABLE_TEXT_EMB, "embedded text translation", "4*4", 0, TEXTEMBS* TEXTEMB_COLUMNS},
    {CONST_TABLE_TEXT_EMB_BYTES, "embedded text byte", "1", 0, 1u << 20},
};
// Together with the order check below, this ties each id to its own description; a new table needs
// an entry at the position of its id.
static_assert(std::size(s_constTables) == CONST_TABLE_TERM);
constexpr bool ConstTablesInOrder() {
    // Entry 0 is a placeholder, as 0 is not a table id, so the check starts at 1.
    for (uint32_t i = 1; i < CONST_TABLE_TERM; ++i)
        if (s_constTables[i].id != i)
            return false;
    return true;
}
static_assert(ConstTablesInOrder());

// A list field of a table: where its {count, first} pair sits, the table it points into and,
// when the record keeps one, where the resolved pointer goes (-1: none).
struct ConstRefDesc {
    // Table whose records hold the list field.
    uint32_t table;
    // Byte offset of the count word in a record; the word with the first index follows 4 bytes
    // later.
    uint32_t countOffset;
    // Table the list runs through. Count and first are in records of that table, not in bytes.
    uint32_t target;
    // Byte offset in the record as it is in memory, so it can lie past the stored size.
    int32_t pointerOffset;
};

// A table appears once for each of its lists. The colour list's pairs appear twice each, because
// one pair indexes two parallel tables and has to fit in both. Composite lists are missing here
// since they store boundaries instead of a count; CheckTables bounds them.
constexpr ConstRefDesc s_constRefs[] = {
    {CONST_TABLE_MISSION_CHAPTER, offsetof(ConstMissionChapterData, worldCount), CONST_TABLE_POOL,
     offsetof(ConstMissionChapterData, worlds)},
    {CONST_TABLE_WORLD_MISSIONS, 0, CONST_TABLE_POOL, -1},
    {CONST_TABLE_WORLD_MAP, 0, CONST_TABLE_POOL, -1},
    {CONST_TABLE_WORLD_MAP, 8, CONST_TABLE_POOL, -1},
    {CONST_TABLE_WORLD_MAP, 16, CONST_TABLE_POOL, -1},
    {CONST_TABLE_ITEM_FORMULA, offsetof(ConstItemFormula, ingredientCount),
     CONST_TABLE_ITEM_INGREDIENT, offsetof(ConstItemFormula, ingredients)},
    {CONST_TABLE_ITEM_BOOK, offsetof(ConstItemBook, listCount), CONST_TABLE_POOL,
     offsetof(ConstItemBook, list)},
    {CONST_TABLE_ITEM_PVP_ITEM, offsetof(ConstItemPvpItem, valueCount), CONST_TABLE_POOL,
     offsetof(ConstItemPvpItem, values)},
    {CONST_TABLE_ITEM_PVP_UNLOCK, offsetof(ConstItemPvpUnlock, valueCount), CONST_TABLE_POOL,
     offsetof(ConstItemPvpUnlock, values)},
    {CONST_TABLE_SEALED_DECK, 0, CONST_TABLE_POOL, -1},
    {CONST_TABLE_SEALED_DECK, 8, CONST_TABLE_POOL, -1},
    {CONST_TABLE_COLOR_INFO, 0, CONST_TABLE_COLOR_HAIR0, -1},
    {CONST_TABLE_COLOR_INFO, 0, CONST_TABLE_COLOR_HAIR1, -1},
    {CONST_TABLE_COLOR_INFO, 8, CONST_TABLE_COLOR_SKIN0, -1},
    {CONST_TABLE_COLOR_INFO, 8, CONST_TABLE_COLOR_SKIN1, -1},
    {CONST_TABLE_MANIFEST, 0, CONST_TABLE_POOL, -1},
    {CONST_TABLE_TEXT_STYLE, 24, CONST_TABLE_POOL, -1},
    {CONST_TABLE_TEXT_EMB, 8, CONST_TABLE_TEXT_EMB_BYTES, -1},
    {CONST_TABLE_FONT, 24, CONST_TABLE_POOL, -1},
    {CONST_TABLE_FONT, 32, CONST_TABLE_POOL, -1},
    {CONST_TABLE_FONT, 40, CONST_TABLE_POOL, -1},
    {CONST_TABLE_FONT, 48, CONST_TABLE_POOL, -1},
    {CONST_TABLE_FONT, 56, CONST_TABLE_POOL, -1},
    {CONST_TABLE_FONT, 64, CONST_TABLE_POOL, -1},
    {CONST_TABLE_FONT, 72, CONST_TABLE_POOL, -1},
    {CONST_TABLE_FONT, 80, CONST_TABLE_POOL, -1},
    {CONST_TABLE_FONT, 88, CONST_TABLE_POOL, -1},
    {CONST_TABLE_FONT, 96, CONST_TABLE_POOL, -1},
    {CONST_TABLE_FONT, 104, CONST_TABLE_POOL, -1},
    {CONST_TABLE_FONT, 112, CONST_TABLE_POOL, -1},
    {CONST_TABLE_FONT, 120, CONST_TABLE_POOL, -1},
};

// The tables in use. Row pointers handed out by the lookups point into its buffers and end with
// the next load or unload.
ConstState s_const;
// One flag per table, set once a missing row has been logged, so that a lookup repeated many times
// does not flood the log.
std::atomic<bool> s_constRangeLogged[CONST_TABLE_TERM];

// Copies the bytes instead of casting, so the address needs no alignment and may belong to a
// record of some other type.
uint32_t LoadWord(const std::byte* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

// Returns false in every case, so a check can log and fail in one statement. Table 0 means that
// the fault concerns the file as a whole.
bool Refuse(const char* why, uint32_t table, uint32_t value) {
    // An id read from the file may be past the last table, so the name is looked up only for known
    // ids.
    if (table)
        LogMsg(LOG_ERROR, "Constants: constant file refused: %s (table %u, %s, value %u)", why,
               table, table < CONST_TABLE_TERM ? s_constTables[table].name : "unknown", value);
    else
        LogMsg(LOG_ERROR, "Constants: constant file refused: %s (value %u)", why, value);
    return false;
}

// Stored fields to native ones, each at its running offset.
void DecodeRecords(const uint8_t* src, uint32_t count, const char* layout, uint32_t stride,
                   std::byte* dst) {
    // Source records are packed one after another, while the decoded ones lie a stride apart.
    // Stored numbers are little-endian and become native here, so later code can read the tables
    // as ordinary structs.
    for (uint32_t r = 0; r < count; ++r) {
        std::byte* out = dst + size_t(r) * stride;
        uint32_t at = 0;
        for (const char* p = layout; *p;) {
            if (*p == ' ') {
                ++p;
                continue;
            }
            const uint32_t width = uint32_t(*p++ - '0');
            uint32_t repeat = 1;
            if (*p == '*') {
                ++p;
                repeat = 0;
                while (*p >= '0' && *p <= '9')
                    repeat = repeat * 10 + uint32_t(*p++ - '0');
            }
            // The same offset serves both sides: a field keeps its place, and whatever the struct
            // adds behind the stored fields is left untouched.
            for (uint32_t i = 0; i < repeat; ++i, at += width) {
                if (width == 4) {
                    const uint32_t v = ByteLoadLe32(src + at);
                    std::memcpy(out + at, &v, 4);
                } else if (width == 2) {
                    const uint16_t v = ByteLoadLe16(src + at);
                    std::memcpy(out + at, &v, 2);
                } else {
                    std::memcpy(out + at, src + at, 1);
                }
            }
        }
        // After the last token the offset equals the stored record size, which leads to the next
        // record.
        src += at;
    }
}

// Checks that each list stays inside its target table and stores a pointer where the record has
// room for one. All tables must be decoded first, since a list may point to a table that comes
// later in the file.
bool ResolveRefs(ConstState& state) {
    for (const ConstRefDesc& ref : s_constRefs) {
        ConstTableData& table = state.tables[ref.table];
        const ConstTableData& target = state.tables[ref.target];
        for (uint32_t r = 0; r < table.count; ++r) {
            std::byte* rec = table.data.get() + size_t(r) * table.stride;
            const uint32_t count = LoadWord(rec + ref.countOffset);
            const uint32_t first = LoadWord(rec + ref.countOffset + 4);
            // The sum is made in 64 bits. In 32 bits, first 0xFFFFFFFF with count 2 would wrap to
            // 1 and pass.
            if (uint64_t(first) + count > target.count)
                return Refuse("a list reaches outside its table", ref.table, r);
            // An empty list gets a null pointer. The others point into the target's heap buffer,
            // which stays where it is when ConstLoad moves the state, so the pointers remain good.
            if (ref.pointerOffset >= 0) {
                const std::byte* p =
                    count ? target.data.get() + size_t(first) * target.stride : nullptr;
                std::memcpy(rec + ref.pointerOffset, &p, sizeof p);
            }
        }
    }
    return true;
}

// The conversions of a printf format in order, each from its '%' to its conversion letter
// ("%%" takes no argument and is left out); a '%' left open at the end counts as it stands.
std::vector<std::string> ConstFormatConversions(const char* text, size_t length) {
    // Cuts out the text of each conversion: "%-5u of 10%%" gives the single entry "%-5u".
    // CheckTables compares such lists, so a difference in width or flags counts as much as a
    // different letter.
    std::vector<std::string> conversions;
    for (size_t i = 0; i < length; ++i) {
        if (text[i] != '%')
            continue;
        size_t j = i + 1;
        // strchr also finds the terminating zero of its set, hence the separate test that the
        // character is not zero.
        while (j < length && text[j] && std::strchr("-+ #0123456789.*hlLqjzZtwI", text[j]))
            ++j;
        // Only two adjacent percent signs make the escape. Moving to the second one keeps it from
        // starting a conversion of its own.
        if (j == i + 1 && j < length && text[j] == '%') {
            i = j;
            continue;
        }
        // Includes the conversion letter, or stops at the end of the text when there is none.
        const size_t end = j < length ? j + 1 : length;
        conversions.emplace_back(text + i, end - i);
        // The loop's own increment then lands on the first character after the conversion.
        i = end - 1;
    }
    return conversions;
}

// Rules beyond the lists' bounds that the lookups rely on.
bool CheckTables(ConstState& state) {
    // Needs ResolveRefs to have passed: the pool and text bytes are read below through lists whose
    // bounds it has checked.
    const ConstTableData& pool = state.tables[CONST_TABLE_POOL];
    const uint32_t* words = reinterpret_cast<const uint32_t*>(pool.data.get());
    const uint32_t missions = state.tables[CONST_TABLE_MISSION].count;
    const ConstTableData& wm = state.tables[CONST_TABLE_WORLD_MISSIONS];
    for (uint32_t c = 0; c < wm.count; ++c) {
        const ConstListRef* ref = reinterpret_cast<const ConstListRef*>(wm.data.get()) + c;
        // BuildOrders uses these ids as indexes into the mission table without another test.
        for (uint32_t i = 0; i < ref->count; ++i)
            if (words[ref->first + i] >= missions)
                return Refuse("a world mission is not in the mission table",
                              CONST_TABLE_WORLD_MISSIONS, words[ref->first + i]);
    }
    const ConstTableData& manifest = state.tables[CONST_TABLE_MANIFEST];
    for (uint32_t k = 0; k < manifest.count; ++k) {
        const ConstListRef* ref = reinterpret_cast<const ConstListRef*>(manifest.data.get()) + k;
        // Equal neighbours are refused too, so a manifest holds no duplicates. Lists with no entry
        // or one pass as they are.
        for (uint32_t i = 1; i < ref->count; ++i)
            if (words[ref->first + i] <= words[ref->first + i - 1])
                return Refuse("a manifest is not in ascending order", CONST_TABLE_MANIFEST, k);
    }
    const ConstTableData& feats = state.tables[CONST_TABLE_FEAT_TEXT];
    // Equal keys are allowed here, as several feat texts may share one; only a step down is
    // refused.
    for (uint32_t i = 1; i < feats.count; ++i)
        if (LoadWord(feats.data.get() + size_t(i) * feats.stride) <
            LoadWord(feats.data.get() + size_t(i - 1) * feats.stride))
            return Refuse("the feat texts are not sorted by key", CONST_TABLE_FEAT_TEXT, i);
    const ConstTableData& eula = state.tables[CONST_TABLE_EULA];
    // With this a territory can be used directly as the row number.
    for (uint32_t i = 0; i < eula.count; ++i)
        if (LoadWord(eula.data.get() + size_t(i) * eula.stride) != i)
            return Refuse("a licence agreement's territory is not its index", CONST_TABLE_EULA, i);
    // Translations replace a built-in English row in one of the other language columns; a zero
    // byte inside one would cut it short.
    const ConstTableData& emb = state.tables[CONST_TABLE_TEXT_EMB];
    const ConstTableData& embBytes = state.tables[CONST_TABLE_TEXT_EMB_BYTES];
    for (uint32_t i = 0; i < emb.count; ++i) {
        const std::byte* rec = emb.data.get() + size_t(i) * emb.stride;
        const uint32_t row = LoadWord(rec), column = LoadWord(rec + 4);
        // Column 0 holds the English text, which a translation must not replace. The bounds also
        // keep the index that BuildOrders computes inside its array.
        if (row >= TEXTEMBS || column == 0 || column >= TEXTEMB_COLUMNS)
            return Refuse("a translation names no embedded text", CONST_TABLE_TEXT_EMB, i);
        // The record holds row, column, byte count and first byte. The text has no terminator of
        // its own, so its length goes along with it.
        const std::byte* text = embBytes.data.get() + LoadWord(rec + 12);
        if (std::memchr(text, 0, LoadWord(rec + 8)))
            return Refuse("a translation holds a zero byte", CONST_TABLE_TEXT_EMB, i);
        // Several rows are printf formats: a translation must ask for the same arguments, in
        // the same order, as the English text the callers format with.
        const char* english = ConstTxtEmbGetTextInColumn(row, 0);
        // Lists of different length differ as well, so a missing or an extra argument is also
        // refused.
        if (ConstFormatConversions(reinterpret_cast<const char*>(text), LoadWord(rec + 8)) !=
            ConstFormatConversions(english, std::strlen(english)))
            return Refuse("a translation's format differs from the English text's",
                          CONST_TABLE_TEXT_EMB, i);
    }
    // Component c of a composite list owns words bounds[c] to bounds[c + 1] after `first`: its
    // rectangles, four words each.
    const ConstTableData& comp = state.tables[CONST_TABLE_COMPOSITE];
    // A record is the word `first` followed by nine boundaries. Boundaries 0, 4, 12 give component
    // 0 one rectangle and component 1 two.
    for (uint32_t r = 0; r < comp.count; ++r) {
        const std::byte* rec = comp.data.get() + size_t(r) * comp.stride;
        const uint32_t first = LoadWord(rec);
        uint32_t previous = 0;
        for (uint32_t b = 0; b < 9; ++b) {
            const uint32_t bound = LoadWord(rec + 4 + 4 * b);
            // Equal boundaries are fine and mean a component without rectangles.
            if (bound < previous)
                return Refuse("composite boundaries go down", CONST_TABLE_COMPOSITE, r);
            if (bound % 4)
                return Refuse("a composite list holds a partial rectangle", CONST_TABLE_COMPOSITE,
                              r);
            previous = bound;
        }
        // The boundaries never go down, so the last one is the largest and checking it covers the
        // whole list.
        if (uint64_t(first) + previous > pool.count)
            return Refuse("a list reaches outside its table", CONST_TABLE_COMPOSITE, r);
    }
    return true;
}

// Fills an empty state from the file's bytes. The header comes first, then each table entry with
// its records, then the rules between tables. On failure the state may be half filled, and the
// caller has to drop it.
bool Parse(const uint8_t* data, uint32_t bytes, ConstState& state) {
    // The header words are read below without further tests, so its length has to be known first.
    if (!data || bytes < CONST_FILE_HEADER_BYTES)
        return Refuse("shorter than its header", 0, bytes);
    if (ByteLoadLe32(data) != CONST_FILE_MAGIC)
        return Refuse("not a constant file", 0, ByteLoadLe32(data));
    if (ByteLoadLe32(data + 4) != CONST_FILE_VERSION)
        return Refuse("unknown version", 0, ByteLoadLe32(data + 4));
    const uint32_t tableCount = ByteLoadLe32(data + 8);
    // Catches a file that was cut short or has extra bytes at its end.
    if (ByteLoadLe32(data + 12) != bytes)
        return Refuse("length differs from the header's", 0, bytes);
    // Covers everything behind the header, that is the entries and the records. The header's own
    // words are not part of the sum.
    if (CrcCompute(0, data + CONST_FILE_HEADER_BYTES, bytes - CONST_FILE_HEADER_BYTES) !=
        ByteLoadLe32(data + 16))
        return Refuse("checksum mismatch", 0, ByteLoadLe32(data + 16));
    // Id 0 is not used, so there can be at most CONST_TABLE_TERM - 1 different tables. The second
    // test makes sure that all entries lie inside the file before the loop reads them.
    if (tableCount >= CONST_TABLE_TERM ||
        uint64_t(tableCount) * CONST_FILE_ENTRY_BYTES > bytes - CONST_FILE_HEADER_BYTES)
        return Refuse("too many tables", 0, tableCount);

    for (uint32_t t = 0; t < tableCount; ++t) {
        const uint8_t* entry = data + CONST_FILE_HEADER_BYTES + t * CONST_FILE_ENTRY_BYTES;
        const uint32_t id = ByteLoadLe32(entry);
        const uint32_t recordBytes = ByteLoadLe32(entry + 4);
        const uint32_t count = ByteLoadLe32(entry + 8);
        const uint32_t offset = ByteLoadLe32(entry + 12);
        if (id == 0 || id >= CONST_TABLE_TERM)
            return Refuse("unknown table", id, t);
        const ConstTableDesc& desc = s_constTables[id];
        ConstTableData& table = state.tables[id];
        // A table not seen yet still has stride 0, and a decoded one never has.
        if (table.stride)
            return Refuse("table given twice", id, t);
        // The file's record size must be the one the layout describes, since DecodeRecords steps
        // by the layout and not by this number.
        if (recordBytes != ConstLayoutBytes(desc.layout))
            return Refuse("wrong record size", id, recordBytes);
        if (count > desc.maxCount)
            return Refuse("too many records", id, count);
        // Records may not start inside the header, and the end is computed in 64 bits so that a
        // large offset cannot wrap. Tables may come in any order.
        if (offset < CONST_FILE_HEADER_BYTES ||
            uint64_t(offset) + uint64_t(count) * recordBytes > bytes)
            return Refuse("records outside the file", id, offset);
        // From here on the stride is the size in memory, which can be larger than the stored
        // record.
        table.stride = desc.memBytes ? desc.memBytes : recordBytes;
        table.count = count;
        // Zeroed, so a pointer field behind the stored part is null until it is resolved. The
        // extra byte gives even a table without records a buffer.
        table.data.reset(new std::byte[size_t(count) * table.stride + 1]());
        DecodeRecords(data + offset, count, desc.layout, table.stride, table.data.get());
    }
    // A table absent from the file is not an error: it becomes an empty one. It still gets its
    // stride, because ConstRowRaw compares that with the size its caller expects.
    for (uint32_t id = 1; id < CONST_TABLE_TERM; ++id) {
        ConstTableData& table = state.tables[id];
        if (!table.stride) {
            table.stride = s_constTables[id].memBytes ? s_constTables[id].memBytes
                                                      : ConstLayoutBytes(s_constTables[id].layout);
            table.data.reset(new std::byte[1]());
        }
    }
    // The order matters, as CheckTables follows lists that ResolveRefs has bounded.
    return ResolveRefs(state) && CheckTables(state);
}

// Builds the sorted and indexed views that the file does not hold. It appends to the vectors, so
// it has to run once on a fresh state, and it trusts the ids and bounds that Parse has checked.
void BuildOrders(ConstState& state) {
    const ConstTableData& wm = state.tables[CONST_TABLE_WORLD_MISSIONS];
    const ConstTableData& pool = state.tables[CONST_TABLE_POOL];
    const ConstTableData& missions = state.tables[CONST_TABLE_MISSION];
    for (uint32_t c = 0; c < wm.count; ++c) {
        const ConstListRef* ref = reinterpret_cast<const ConstListRef*>(wm.data.get()) + c;
        const uint32_t* ids = reinterpret_cast<const uint32_t*>(pool.data.get()) + ref->first;
        // Turns each mission id into a pointer to its record and keeps the order of the list.
        for (uint32_t i = 0; i < ref->count; ++i)
            state.worldMissions[c].push_back(reinterpret_cast<const ConstMissionClientData*>(
                missions.data.get() + size_t(ids[i]) * missions.stride));
    }
    const ConstTableData& attribs = state.tables[CONST_TABLE_ATTRIB];
    for (uint32_t a = 0; a < attribs.count; ++a)
        state.attribByProfession.push_back(
            reinterpret_cast<const ConstAttribData*>(attribs.data.get()) + a);
    // The vector is complete by now, so its address no longer changes while it is sorted.
    ConstAttribSortByProfession(state.attribByProfession.data(),
                                uint32_t(state.attribByProfession.size()));
    const ConstTableData& emb = state.tables[CONST_TABLE_TEXT_EMB];
    const ConstTableData& embBytes = state.tables[CONST_TABLE_TEXT_EMB_BYTES];
    // One string for each row and column, empty where there is no translation. The index is row
    // times TEXTEMB_COLUMNS plus column.
    state.textEmb.assign(TEXTEMBS * TEXTEMB_COLUMNS, std::string());
    for (uint32_t i = 0; i < emb.count; ++i) {
        const std::byte* rec = emb.data.get() + size_t(i) * emb.stride;
        const char* text = reinterpret_cast<const char*>(embBytes.data.get()) + LoadWord(rec + 12);
        // Assigned with an explicit length, as the bytes in the table run on into the next text.
        // If two records name the same cell, the later one stays.
        state.textEmb[LoadWord(rec) * TEXTEMB_COLUMNS + LoadWord(rec + 4)].assign(
            text, LoadWord(rec + 8));
    }
    // The secured texts as bytes for the text layer, whatever the host's byte order; ids past
    // the stored words are not secured.
    const ConstTableData& secured = state.tables[CONST_TABLE_SECURED_TEXT];
    // One bit per text id, rounded up to whole bytes. The bytes start at zero, which means not
    // secured.
    state.securedBits.assign((TEXTSTRS + 7) / 8, 0);
    for (uint32_t w = 0; w < secured.count; ++w) {
        const uint32_t word = LoadWord(secured.data.get() + size_t(w) * 4);
        // The lowest byte goes first: word 0x04030201 becomes 1, 2, 3, 4. The second condition
        // cuts off the bytes of the last word that lie past the last text id.
        for (uint32_t b = 0; b < 4 && w * 4 + b < state.securedBits.size(); ++b)
            state.securedBits[w * 4 + b] = uint8_t(word >> (8 * b));
    }
    // Store records by category byte.
    const ConstTableData& store = state.tables[CONST_TABLE_STORE];
    // Sorts indexes and leaves the records in place, so a store row keeps its number.
    for (uint32_t i = 0; i < store.count; ++i)
        state.storeOrder.push_back(i);
    auto category = [&store](uint32_t i) {
        // The category is the low byte of the record's second word; the upper bits are masked off
        // and do not affect the order.
        return LoadWord(store.data.get() + size_t(i) * store.stride + 4) & 0xFF;
    };
    // A stable sort keeps the file's order within a category.
    std::stable_sort(state.storeOrder.begin(), state.storeOrder.end(),
                     [&](uint32_t x, uint32_t y) { return category(x) < category(y); });
    // Groups the sorted indexes into half-open runs, one for each category present. Categories 1,
    // 1, 3 give the runs 0 to 2 and 2 to 3.
    for (uint32_t i = 0; i < store.count; ++i) {
        if (i == 0 || category(state.storeOrder[i]) != category(state.storeOrder[i - 1]))
            state.storeRuns.push_back({i, i + 1});
        else
            state.storeRuns.back().end = i + 1;
    }
}

// Sets up a state in which all tables are empty but have a stride and a buffer, so lookups work as
// usual and simply find no row.
void ClearState() {
    s_const = ConstState{};
    for (uint32_t id = 1; id < CONST_TABLE_TERM; ++id) {
        ConstTableData& table = s_const.tables[id];
        table.stride = s_constTables[id].memBytes ? s_constTables[id].memBytes
                                                  : ConstLayoutBytes(s_constTables[id].layout);
        table.data.reset(new std::byte[1]());
    }
}

} // namespace

void ConstAttribSortByProfession(const ConstAttribData** index, uint32_t count) {
    // With no entries, count - 1 below would wrap around.
    if (count < 2)
        return;
    // The order within a profession is the one the game lists attributes in, so the sort is
    // this exact one and no library sort. The smaller side is sorted first and the larger one
    // waits on the stack, which never holds more than one entry per halving.
    struct Range {
        uint32_t lo, hi;
    };
    // Going on with the smaller side at least halves the range for each entry pushed, so 32
    // entries are enough for any 32-bit count.
    Range stack[32];
    unsigned depth = 0;
    auto key = [index](uint32_t i) { return index[i]->profession; };
    uint32_t lo = 0, hi = count - 1;
    for (;;) {
        if (hi > lo) {
            // Takes the middle entry as pivot and parks it at the front; with an even number of
            // entries it is the upper middle. Indexes 0 to 3 give 0 + 4 / 2 = 2. The choice
            // affects the order of equal keys, so it must not change.
            std::swap(index[lo], index[lo + (hi - lo + 1) / 2]);
            const uint32_t pivot = key(lo);
            // Both start one step outside, since the scans move before they look.
            uint32_t left = lo, right = hi + 1;
            for (;;) {
                // The bound is tested before the key, so the scan stops at hi + 1 without reading
                // there. Keys equal to the pivot are passed over in both directions.
                do
                    ++left;
                while (left <= hi && key(left) <= pivot);
                // Stops at the pivot's own place at the latest.
                do
                    --right;
                while (right > lo && key(right) >= pivot);
                if (right < left)
                    break;
                std::swap(index[left], index[right]);
            }
            // The right index now marks the last entry not above the pivot, so this puts the pivot
            // in its final place between the two parts.
            std::swap(index[lo], index[right]);
            // Left part lo .. right - 1, right part left .. hi.
            const bool leftLarger = int64_t(right) - 1 - lo >= int64_t(hi) - left;
            // When the pivot ends at index 0, the left part's upper end wraps around. That range
            // is never used, because the tests below find fewer than two entries in it.
            const Range larger = leftLarger ? Range{lo, right - 1} : Range{left, hi};
            const Range smaller = leftLarger ? Range{left, hi} : Range{lo, right - 1};
            // Parts with fewer than two entries are already sorted and are neither stacked nor
            // visited.
            const bool largerHasTwo = leftLarger ? lo + 1 < right : left < hi;
            const bool smallerHasTwo = leftLarger ? left < hi : lo + 1 < right;
            // The larger part is stacked even when the smaller one needs no work; it is then taken
            // off again at once.
            if (largerHasTwo)
                stack[depth++] = larger;
            if (smallerHasTwo) {
                lo = smaller.lo;
                hi = smaller.hi;
                continue;
            }
        }
        if (depth == 0)
            return;
        // Goes on with the part stacked last.
        --depth;
        lo = stack[depth].lo;
        hi = stack[depth].hi;
    }
}

// Gives the shared state with its tables set up even when nothing has been loaded yet.
ConstState& ConstGetState() {
    // Both ClearState and a successful load give the pool a stride, so 0 means that neither has
    // happened.
    if (!s_const.tables[CONST_TABLE_POOL].stride)
        ClearState();
    return s_const;
}

// Reports the record size as stored in the file, not the one in memory. For an unknown table it
// returns false and leaves both outputs unwritten.
bool ConstFileTableShape(uint32_t table, uint32_t* recordBytes, uint32_t* maxCount) {
    if (table == 0 || table >= CONST_TABLE_TERM)
        return false;
    *recordBytes = ConstLayoutBytes(s_constTables[table].layout);
    *maxCount = s_constTables[table].maxCount;
    return true;
}

// Replaces the tables by those in the given bytes. The data is copied while decoding, so the
// caller may release it afterwards. On failure the previous tables are gone as well.
bool ConstLoad(const void* data, uint32_t bytes) {
    ConstState fresh;
    if (!Parse(static_cast<const uint8_t*>(data), bytes, fresh)) {
        ClearState();
        return false;
    }
    fresh.loaded = true;
    // Comes before the two build steps: the skill indexes take no argument and so need the new
    // tables to be in the shared state already.
    s_const = std::move(fresh);
    BuildOrders(s_const);
    ConstSkillBuildIndexes();
    ConstResetLogOnce();
    return true;
}

// Reads the constant file from the archive and loads it. Each way of failing logs an error and
// leaves the tables empty.
bool ConstLoadFromArchive() {
    uint32_t error = 0;
    HFile file = FileOpenById(nullptr, CONST_FILE_ID, 0, FILE_OPEN_READ, &error);
    if (!file) {
        LogMsg(LOG_ERROR, "Constants: constant file %#x could not be opened (error %u)",
               CONST_FILE_ID, error);
        ClearState();
        return false;
    }
    uint32_t bytes = 0;
    void* data = FileLock(file, &bytes);
    const bool ok = data && ConstLoad(data, bytes);
    // Only the failed read is handled here, since ConstLoad logs and clears by itself when it
    // refuses the data.
    if (!data) {
        LogMsg(LOG_ERROR, "Constants: constant file %#x could not be read", CONST_FILE_ID);
        ClearState();
    }
    // Unlocked after ConstLoad has finished with the bytes and before the file is closed.
    if (data)
        FileUnlock(file, data);
    HandleClose(file);
    return ok;
}

void ConstUnload() {
    ClearState();
    // The tables are gone: the first miss in what is loaded next is news again.
    ConstResetLogOnce();
}

// Reads the state directly and does not set up the empty tables.
bool ConstIsLoaded() {
    return s_const.loaded;
}

// An unknown table counts as empty, without a log entry.
uint32_t ConstTableCount(uint32_t table) {
    return table < CONST_TABLE_TERM ? ConstGetState().tables[table].count : 0;
}

// The table must be a valid id, as only the row index is checked here. The pointer stays valid
// until the next load or unload.
const void* ConstRowRaw(uint32_t table, uint32_t index, uint32_t stride) {
    const ConstTableData& t = ConstGetState().tables[table];
    // A caller with the wrong record type would step through the table with the wrong size and
    // read across records.
    ASSERTMSG(t.stride == stride, "record size of a constant table");
    if (index >= t.count) {
        ConstLogRange(table, index);
        return nullptr;
    }
    return t.data.get() + size_t(index) * t.stride;
}

// Meant for tables whose record is a single word. A missing row is logged by the row lookup and
// gives the caller's own default.
uint32_t ConstWord(uint32_t table, uint32_t index, uint32_t none) {
    const uint32_t* word = ConstRow<uint32_t>(table, index);
    return word ? *word : none;
}

// An empty list gives null and a count of 0, so callers can loop over the count without testing
// the pointer.
const uint32_t* ConstPoolWords(const ConstListRef& ref, uint32_t* count) {
    const ConstTableData& pool = ConstGetState().tables[CONST_TABLE_POOL];
    // The loader checked every list against the pool.
    if (!ref.count || uint64_t(ref.first) + ref.count > pool.count) {
        *count = 0;
        return nullptr;
    }
    *count = ref.count;
    return reinterpret_cast<const uint32_t*>(pool.data.get()) + ref.first;
}

void ConstLogRange(uint32_t table, uint32_t index) {
    // The exchange sets the flag and returns its old value in one step, so only one of several
    // callers at the same moment gets to log.
    if (table < CONST_TABLE_TERM && !s_constRangeLogged[table].exchange(true))
        LogMsg(LOG_ERROR, "Constants: no %s %u (the table holds %u)", s_constTables[table].name,
               index, s_const.tables[table].count);
}

// Not limited to the first time, unlike missing rows: each bad argument is logged.
void ConstLogBadArg(const char* what, uint32_t value) {
    LogMsg(LOG_ERROR, "Constants: %s out of range (%u)", what, value);
}

// Makes the next missing row of every table worth a log entry again; loading and unloading both
// call it.
void ConstResetLogOnce() {
    for (std::atomic<bool>& flag : s_constRangeLogged)
        flag.store(false);
}
