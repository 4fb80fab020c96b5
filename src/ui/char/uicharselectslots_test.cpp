/*
 * Checks the slot list and the screen's value-only choices, mostly through tables of inputs and
 * expected results. Entry and Slots build the input, with Slots going through UiChSlotsFetch so
 * that its lists have the name order and padding the other functions rely on. Names flattens a
 * list into one string, so a single comparison covers order, content and number of slots. The sort
 * test uses Facts, driven by a tag byte, while the real summary decoding has its own test at the
 * end.
 */
#include "ui/char/uicharselectslots.h"

#include "base/rtl/bytes.h"
#include "base/rtl/str.h"
#include "const/consttext.h"
#include "game/mission/mscliaccess.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {
namespace uicharselectslotstest {

// Everything not set here is zero, including dataBytes. The tag lands in the first data byte,
// where Facts reads it.
GcCharacter Entry(const char16_t* name, uint32_t absent = 0, uint8_t tag = 0) {
    GcCharacter e{};
    e.status = absent;
    StrCopy(e.name, name, GC_CHAR_NAME_CHARS);
    e.data[0] = tag;
    return e;
}

// The names may be given in any order; the fetch sorts them and adds empty slots up to capacity.
std::vector<UiChSlot> Slots(std::initializer_list<const char16_t*> names, uint32_t capacity) {
    std::vector<GcCharacter> entries;
    for (const char16_t* n : names)
        entries.push_back(Entry(n));
    std::vector<UiChSlot> slots;
    UiChSlotsFetch(entries.data(), uint32_t(entries.size()), capacity, &slots);
    return slots;
}

std::u16string Names(const std::vector<UiChSlot>& slots) {
    std::u16string out;
    for (const UiChSlot& s : slots) {
        // An empty slot prints as a dash, so padding and gaps between characters show up in the
        // expected strings.
        out += UiChSlotUsed(s) ? s.entry.name : u"-";
        out += u',';
    }
    return out;
}

TEST(UiChSlotsTest, FetchKeepsPresentCharactersByNameThenEmptySlots) {
    std::vector<GcCharacter> entries = {Entry(u"Mira"), Entry(u"Gone", 3600), Entry(u"Abel"),
                                        Entry(u""), Entry(u"Zed")};
    // A name without a terminator is cut to fit.
    for (uint32_t i = 0; i < GC_CHAR_NAME_CHARS; ++i)
        entries[4].name[i] = u'Z';
    std::vector<UiChSlot> slots;
    UiChSlotsFetch(entries.data(), uint32_t(entries.size()), 5, &slots);
    // Gone is dropped for its nonzero status and the fourth entry for its empty name. Three
    // characters remain, and capacity 5 adds two empty slots.
    EXPECT_EQ(Names(slots), u"Abel,Mira,ZZZZZZZZZZZZZZZZZZZ,-,-,");
    for (const UiChSlot& s : slots)
        EXPECT_EQ(s.order, -1);

    // More characters than capacity are all kept.
    UiChSlotsFetch(entries.data(), uint32_t(entries.size()), 1, &slots);
    EXPECT_EQ(slots.size(), 3u);
    // A null array is not read despite the count of 4, so only the two padding slots appear.
    UiChSlotsFetch(nullptr, 4, 2, &slots);
    EXPECT_EQ(Names(slots), u"-,-,");
}

TEST(UiChSlotsTest, SavedOrderGivesIndexesAndFillsTheRest) {
    struct Case {
        std::vector<uint8_t> saved;
        uint32_t slots;
        std::vector<int32_t> orders;
        bool consistent;
    };
    // In the {2} case slot 0 takes index 1, and the other two slots fill in with 0 and 2. That is
    // still consistent, because a short order is not an error. In the last case 255 asks for index
    // 254 of two slots, so both bytes are refused and the slots fall back to 0 and 1.
    const Case cases[] = {
        {{}, 3, {0, 1, 2}, true},
        {{3, 1, 2}, 3, {2, 0, 1}, true},
        {{2}, 3, {1, 0, 2}, true},
        // Index named twice: the second slot takes the lowest free index.
        {{2, 2, 1}, 3, {1, 2, 0}, false},
        // Out of range.
        {{9, 1}, 3, {1, 0, 2}, false},
        // A zero byte ends the order; bytes past the slot count are not read.
        {{2, 0, 1}, 3, {1, 0, 2}, true},
        {{1, 2, 3, 200}, 3, {0, 1, 2}, true},
        {{255, 255}, 2, {0, 1}, false},
    };
    for (const Case& c : cases) {
        // No names are passed, so all the slots are empty: orders are given to empty slots just as
        // to characters.
        std::vector<UiChSlot> slots = Slots({}, c.slots);
        EXPECT_EQ(UiChSlotsApplySaved(c.saved.data(), uint32_t(c.saved.size()), &slots),
                  c.consistent);
        std::vector<int32_t> orders;
        for (const UiChSlot& s : slots)
            orders.push_back(s.order);
        EXPECT_EQ(orders, c.orders);
    }
}

// Takes the facts from the tag instead of decoding a summary, so the sort test can combine stale
// and PvP freely.
UiChSummaryFacts Facts(const GcCharacter& e) {
    // Tag bit 0: stale summary; bit 1: PvP.
    return {!(e.data[0] & 1), (e.data[0] & 2) != 0};
}

TEST(UiChSlotsTest, SortModes) {
    // The tags make Bo current, Al stale, Cy a current PvP character and Di a stale PvP one. The
    // fetch sorts them as Al, Bo, Cy, Di, which is the order the saved bytes below refer to.
    std::vector<GcCharacter> entries = {Entry(u"Bo", 0, 0), Entry(u"Al", 0, 1), Entry(u"Cy", 0, 2),
                                        Entry(u"Di", 0, 3)};
    struct Case {
        uint32_t mode;
        std::vector<uint8_t> saved;
        std::u16string names;
        bool consistent;
        std::vector<uint8_t> resave;
    };
    // For {5, 5}, Al takes index 4 and Bo's repeated 5 is refused. Bo, Cy, Di and the empty slot
    // then fill 0 to 3, which puts the empty slot ahead of Al. The rewritten bytes list Al, Bo,
    // Cy, Di as 5, 1, 2, 3. Mode 77 shows that an unknown mode uses the saved order.
    const Case cases[] = {
        {UICH_SORT_NAME, {4, 3}, u"Al,Bo,Cy,Di,-,", true, {}},
        // PvP first, stale summaries and then empty slots last.
        {UICH_SORT_PVP_FIRST, {}, u"Cy,Bo,Di,Al,-,", true, {}},
        {UICH_SORT_SAVED, {4, 3, 2, 1}, u"Di,Cy,Bo,Al,-,", true, {}},
        // Rewritten in the name order the bytes are read in.
        {UICH_SORT_SAVED, {5, 5}, u"Bo,Cy,Di,-,Al,", false, {5, 1, 2, 3}},
        {77, {2, 1}, u"Bo,Al,Cy,Di,-,", true, {}},
    };
    for (const Case& c : cases) {
        std::vector<UiChSlot> slots;
        UiChSlotsFetch(entries.data(), uint32_t(entries.size()), 5, &slots);
        // Starts non-empty to show that the sort clears it in every mode, even when there is
        // nothing to save again.
        std::vector<uint8_t> resave = {9};
        EXPECT_EQ(
            UiChSlotsSort(c.mode, c.saved.data(), uint32_t(c.saved.size()), Facts, &slots, &resave),
            c.consistent)
            << c.mode;
        EXPECT_EQ(resave, c.resave) << c.mode;
        EXPECT_EQ(Names(slots), c.names) << c.mode;
    }
}

TEST(UiChSlotsTest, SavedBytesStopAtFirstEmptySlot) {
    std::vector<UiChSlot> slots = Slots({u"A", u"B"}, 4);
    const uint8_t saved[] = {2, 1};
    std::vector<uint8_t> resave;
    // The facts callback may be null here, since the saved order never asks for facts.
    UiChSlotsSort(UICH_SORT_SAVED, saved, 2, nullptr, &slots, &resave);
    EXPECT_EQ(Names(slots), u"B,A,-,-,");
    // After the sort B holds index 0 and A index 1, giving 1 and 2; the empty third slot ends the
    // bytes although it has an order too.
    EXPECT_EQ(UiChSlotsSavedBytes(slots), (std::vector<uint8_t>{1, 2}));
}

TEST(UiChSlotsTest, DeletionDropsTheCharactersIndex) {
    // Saved: Gone at 2, A at 0, B at 1, C at 3 (Gone sorted first when it existed).
    const uint8_t saved[] = {3, 1, 2, 4};
    const std::vector<UiChSlot> after = Slots({u"A", u"B", u"C"}, 4);
    EXPECT_EQ(UiChSlotsSavedAfterDelete(u"Gone", saved, 4, after), (std::vector<uint8_t>{1, 2, 4}));
    // Without a name to remove, the nameless entry at the front stays and ends the bytes before
    // any are written.
    EXPECT_EQ(UiChSlotsSavedAfterDelete(nullptr, saved, 4, after), (std::vector<uint8_t>{}));
}

TEST(UiChSlotsTest, PreferenceHoldsBytesInAWideString) {
    const std::vector<uint8_t> bytes = {3, 1, 2};
    const std::vector<char16_t> pref = UiChSavedOrderToPref(bytes);
    // The bytes 3 and 1 share the first character, low half first. The 2 shares the second with
    // the ending zero, and a zero character closes the string.
    EXPECT_EQ(pref, (std::vector<char16_t>{0x0103, 0x0002, 0x0000}));
    EXPECT_EQ(UiChSavedOrderFromPref(pref.data(), uint32_t(pref.size())), bytes);
    // An even number of bytes needs a padding zero besides the ending one, so two zero characters
    // follow.
    EXPECT_EQ(UiChSavedOrderToPref({1, 2}), (std::vector<char16_t>{0x0201, 0, 0}));
    EXPECT_EQ(UiChSavedOrderFromPref(nullptr, 9), std::vector<uint8_t>{});
    // Unterminated: read no further than told.
    const char16_t raw[] = {0x0504, 0x0706};
    // The limit counts characters, not bytes: one character yields both 4 and 5, and the second is
    // not read.
    EXPECT_EQ(UiChSavedOrderFromPref(raw, 1), (std::vector<uint8_t>{4, 5}));
}

TEST(UiChSlotsTest, AccountRestrictionText) {
    struct Case {
        uint32_t info;
        uint16_t v68, v70;
        uint32_t text;
    };
    // The rows overlap on purpose to pin the precedence: 10 wins over both values, while 11 is not
    // a suspension word and lets value 68 win over value 70.
    const Case cases[] = {
        {10, 1, 1, 59770}, {12, 0, 0, 59770}, {11, 1, 1, 82857}, {0, 0, 1, 91381}, {0, 0, 0, 123}};
    for (const Case& c : cases)
        EXPECT_EQ(UiChAccountRestrictionText(c.info, c.v68, c.v70), c.text) << c.info;
}

TEST(UiChSlotsTest, CharacterRestrictionText) {
    struct Case {
        UiChRestrictionInput in;
        uint32_t text;
        uint32_t named;
    };
    // In the third row only bit 2 is set, so chapter 3 is refused and named. Chapter 40 has no bit
    // in a 32-bit mask, so even a full mask does not admit it. The last row ignores the
    // character's own chapter 1 and its PvE bit, and names chapter 4.
    const Case cases[] = {
        {{3, 0, UICH_PROFESSION_NONE, 0, 0, 0}, 0, 0},
        {{3, 0, 1, 1u << 3, 0, 0}, 0, 0},
        {{3, 0, 1, 1u << 2, 0, 0}, 459, 3},
        {{0, 0, 1, 0, 0, 0}, 85984, 0},
        {{6, 0, 1, 0, 0, 0}, 1260, 0},
        {{40, 0, 1, 0xffffffff, 0, 0}, 1260, 0},
        // PvP characters: the profession's chapter against the PvP access.
        {{1, 1, 2, 1u << 1, 1u << 4, 4}, 0, 0},
        {{1, 1, 2, 1u << 1, 0, 4}, 459, 4},
    };
    for (const Case& c : cases) {
        // Starts at 99 so that the expected zeros prove the function writes the output even when
        // it returns early.
        uint32_t named = 99;
        EXPECT_EQ(UiChCharacterRestrictionText(c.in, &named), c.text) << c.in.chapter;
        EXPECT_EQ(named, c.named);
    }
}

// The mission client's masks against the restriction: a core profession (chapter 0) plays on
// any account that owns a chapter, a PvP character by the account's PvP access.
TEST(UiChSlotsTest, CoreProfessionsPlayOnAnyOwnedChapter) {
    struct Case {
        const char* name;
        uint64_t accessA;
        uint32_t pvp, profession;
        uint32_t text;
    };
    const Case cases[] = {
        {"PvP, core profession, first chapter and its PvP", 0x9, 1, 1, 0},
        {"PvP, core profession, PvP of the first chapter only", 0x8, 1, 1, 0},
        {"PvP, core profession, the first chapter without its PvP", 0x1, 1, 1, 85984},
        {"PvP, profession of the second chapter, only the first's PvP", 0x9, 1, 7, 459},
        {"role-playing, chapter 0 character, first chapter", 0x1, 0, 1, 0},
    };
    for (const Case& c : cases) {
        // The chapter stays 0 for every row, so the role-playing case tests bit 0 of the PvE mask.
        // PvP rows use the profession's chapter instead.
        UiChRestrictionInput in{};
        in.pvp = c.pvp;
        in.profession = c.profession;
        in.professionChapter = ConstCharGetProfessionChapter(c.profession);
        // Both masks come from the same access value, so a row can hold a chapter without its PvP,
        // as 0x1 does.
        in.pveAccess = MissionCliChapterAccessFromMasks(c.accessA, 0);
        in.pvpAccess = MissionCliPvpChapterAccessFromMasks(c.accessA, 0);
        uint32_t named = 0;
        EXPECT_EQ(UiChCharacterRestrictionText(in, &named), c.text) << c.name;
    }
}

TEST(UiChSlotsTest, Buttons) {
    struct Case {
        UiChButtonInput in;
        UiChButtonState out;
    };
    // Input fields run enabled, restrictedAccount, selected, charCount, slotCapacity. The full
    // list blocks only creating, and the disabled screen still shows the play button because that
    // follows the selection alone. The last row has a selection but a count of 0, which turns off
    // editing and nothing else.
    const Case cases[] = {
        {{true, false, true, 2, 4}, {true, true, true, true, true}},
        {{true, false, false, 2, 4}, {false, true, false, true, false}},
        // Every slot used.
        {{true, false, true, 4, 4}, {true, false, true, true, true}},
        {{true, true, true, 2, 4}, {true, false, true, true, false}},
        {{false, false, true, 2, 4}, {true, false, false, false, false}},
        {{true, false, true, 0, 2}, {true, true, false, true, true}},
    };
    for (const Case& c : cases) {
        const UiChButtonState s = UiChButtons(c.in);
        EXPECT_EQ(s.playShown, c.out.playShown);
        EXPECT_EQ(s.createEnabled, c.out.createEnabled);
        EXPECT_EQ(s.editEnabled, c.out.editEnabled);
        EXPECT_EQ(s.accountEnabled, c.out.accountEnabled);
        EXPECT_EQ(s.playEnabled, c.out.playEnabled);
    }
}

TEST(UiChSlotsTest, SummaryFactsComeFromTheStoredBytes) {
    // A whole current summary: the PvP flag is bit 9 of the word at 28.
    auto withSummary = [](uint32_t bytes, uint32_t bits) {
        GcCharacter e = Entry(u"A");
        ByteStoreLe16(e.data, 6);
        ByteStoreLe32(e.data + 28, bits);
        e.dataBytes = bytes;
        return e;
    };
    struct Case {
        GcCharacter entry;
        bool current, pvp;
    };
    // Length 20 ends before the flag word at 28, and 200 is refused before any decoding. Both rows
    // have the PvP bit set, so the false results show that it is ignored when decoding fails.
    const Case cases[] = {
        {withSummary(37, 1 | 1u << 9), true, true},
        {withSummary(37, 1), true, false},
        // A length past the record's bytes, and a record cut short.
        {withSummary(200, 1 | 1u << 9), false, false},
        {withSummary(20, 1 | 1u << 9), false, false},
    };
    for (const Case& c : cases) {
        const UiChSummaryFacts f = UiChSummaryFactsOf(c.entry);
        EXPECT_EQ(f.current, c.current) << c.entry.dataBytes;
        EXPECT_EQ(f.pvp, c.pvp) << c.entry.dataBytes;
    }
}

} // namespace uicharselectslotstest
} // namespace
