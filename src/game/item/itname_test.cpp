/*
 * Checks the item name composer and the item client's name calls by comparing rendered coded texts
 * with expected strings. Render writes a text as its id with numbered parameters, so
 * 2357{1:3,10:[500]} is text 2357 holding the number 3 and the nested text 500; an absent text
 * gives none. The first suite hands ItemNameArgs straight to the composer, the second goes through
 * item and PvP records. Compositions share buffers, so texts are rendered before the next call.
 */
#include "game/item/itname.h"

#include "text/coded.h"
#include "game/item/itinv_test_util.h"

namespace {

using itemtest::Code;
using itemtest::LINE_END;
using itemtest::Render;

constexpr uint32_t NAME_BASE = 500;

// Rows are filled by position: seven numbers, the code words, three expected strings. Two swapped
// numbers still compile, so a new row must follow this order exactly.
struct NameCase {
    const char* what;
    uint32_t quantity, type, value, nameFlags, dataFlags, unitValue, price;
    std::vector<uint32_t> code;
    const char* name;
    const char* single;
    const char* description;
};

// Attribute word of item attribute `index`: kind 0 prefix, 1 suffix, 2 upgrade.
uint32_t NameAttrWord(uint32_t index, uint32_t kind) {
    // The index sits above the suffix bit and must stay below 0x10000, or it runs into the upgrade
    // bit. NameAttrWord(1, 1) gives 0x700003 and NameAttrWord(2, 2) gives 0x720004.
    return (7u << 20) | (kind == 2 ? 0x20000u : 0u) | (index << 1) | (kind == 1 ? 1u : 0u);
}

class ItemNameTest : public itemtest::ItemFixture {
  protected:
    ItemNameTexts Compose(const NameCase& c) {
        std::vector<uint32_t> code = c.code;
        // The terminator goes in before the arguments are built, because codeCount includes it and
        // push_back may move the storage that data() points to.
        code.push_back(ITEM_CODE_TERMINATOR);
        const ItemNameArgs args = {TextEncodeId(NAME_BASE),
                                   c.quantity,
                                   c.type,
                                   c.value,
                                   c.nameFlags,
                                   c.dataFlags,
                                   c.unitValue,
                                   c.price,
                                   uint32_t(code.size()),
                                   code.data()};
        ItemNameTexts out{};
        // EXPECT rather than ASSERT, since a fatal assertion needs a function that returns void.
        EXPECT_TRUE(ItemNameCompose(args, &out)) << c.what;
        return out;
    }
};

// Some rows can be worked by hand. Interpolation value 10 of 0..20 lies halfway between 10 and 30
// and gives 20. Quantity 2 times unit value 600 is 1200, shown as 1 platinum and 200 gold. A base
// of 4 gives tiers of 12, 8 and 4, of which type 7 shows just the 12.
TEST_F(ItemNameTest, ComposesKnownNamesAndDescriptions) {
    // clang-format off
    const NameCase cases[] = {
        {"plain", 1, 2, 0, 0, 0, 0, 0, {}, "500", "500", "none"},
        {"quantity", 3, 2, 0, 0, 0, 0, 0, {}, "2357{1:3,10:[500]}", "500", "none"},
        {"forced quantity form", 1, 2, 0, 0x400, 0, 0, 0, {}, "2357{1:1,10:[500]}",
         "2357{1:1,10:[500]}", "none"},
        {"type 20 counts its unit value", 1, 20, 0, 0, 0, 7, 0, {}, "2357{1:7,10:[500]}", "500",
         "none"},
        {"type 17 shows its label and no code line", 1, 17, 0, 0x40, 0, 0, 0, {Code(528, 0, 7)},
         "500", "500", "2461"},
        {"a run without an end word is one line", 1, 2, 0, 0, 0, 0, 0,
         {Code(3), Code(528, 0, 7)}, "500", "500", "2436{10:[2372],1:7} + 2472{10:[2477]}"},
        {"two runs, two lines", 1, 2, 0, 0, 0, 0, 0,
         {Code(528, 0, 7) | LINE_END, Code(557, 0, 4)}, "500", "500",
         "2436{10:[2372],1:7} + 2 + 2436{10:[2383],1:4}"},
        {"two 556 words give one line from the last", 1, 2, 0, 0, 0, 0, 0,
         {Code(556, 5), Code(556, 0x3FB)}, "500", "500", "2430{10:[2071],1:5}"},
        {"a none prefix, then damage 5", 1, 2, 0, 0, 0, 0, 0,
         {NameAttrWord(600, 0), Code(587, 5), LINE_END, NameAttrWord(1, 0), Code(587, 6)},
         "2352{10:[500],11:[4014]}", "2352{10:[500],11:[4014]}", "none"},
        {"no attributes skips the word after", 1, 2, 0, 0x100, 0, 0, 0,
         {NameAttrWord(0, 1), Code(528, 0, 7)}, "500", "500", "none"},
        {"suffix attribute", 2, 2, 0, 0, 0, 0, 0, {NameAttrWord(1, 1)}, "2361{1:2,10:[500],11:[8]}",
         "2355{10:[500],11:[8]}", "none"},
        {"colour 2 on flag 0x400000 colourised", 1, 2, 0, 0x1, 0x400000, 0, 0,
         {Code(528, 0, 7)}, "2370{10:[500]}", "2370{10:[500]}",
         "2370{10:[2436{10:[2372],1:7}]}"},
        {"rare line colours the name", 1, 2, 0, 0x1, 0, 0, 0, {Code(528, 0, 7)},
         "2367{10:[500]}", "2367{10:[500]}", "2364{10:[2436{10:[2372],1:7}]}"},
        {"requirement from code 633", 1, 2, 0, 0, 0, 0, 0, {Code(633, 2, 9), Code(635, 40)},
         "500", "500", "2438{10:[2372],1:40} + 2472{10:[2473{10:[2002],1:9}]}"},
        {"requirement colour", 1, 2, 0, 0x201, 0, 0, 0, {Code(633, 2, 9), Code(635, 40)},
         "2365{10:[500]}", "2365{10:[500]}",
         "2363{10:[2438{10:[2372],1:40}]} + 2369{10:[2472{10:[2473{10:[2002],1:9}]}]}"},
        {"interpolated damage", 1, 2, 10, 0, 0, 0, 0, {Code(573, 30, 10)}, "500", "500",
         "2438{10:[2372],1:20} + 2472{10:[51163]}"},
        {"skill effect", 1, 2, 0, 0, 0, 0, 0, {Code(600, 0, 1)}, "500", "500",
         "8{10:[1101{1:10}]}"},
        {"dye colour 1", 1, 2, 0, 0, 0, 0, 0, {Code(589, 1)}, "2356{10:[500],11:[8{10:[65280]}]}",
         "2356{10:[500],11:[8{10:[65280]}]}",
         "2442{10:[2378],11:[65280]}"},
        {"price shown", 1, 2, 0, 0x8, 0, 0, 1500, {}, "500 + 71729", "500 + 71729",
         "2442{10:[71728],11:[2500{1:1,2:500}]}"},
        {"total value", 2, 2, 0, 0x80, 0x1, 600, 0, {}, "2357{1:2,10:[500]}", "500",
         "2442{10:[2393],11:[2500{1:1,2:200}]}"},
        {"usage label", 1, 8, 0, 0x20, 0, 0, 0, {}, "500", "500", "2455"},
        {"three groups in order", 1, 2, 0, 0, 0, 0, 0,
         {Code(632, 0, 1) | LINE_END, Code(528, 0, 7) | LINE_END, Code(580, 3)}, "500", "500",
         "2464{1:3} + 2 + 2436{10:[2372],1:7} + 2 + 6001"},
        {"kind out of range adds nothing", 1, 2, 0, 0, 0, 0, 0, {Code(8, 12)}, "500", "500",
         "none"},
        {"an upgrade component is named by its upgrade", 1, 8, 0, 0, 0, 0, 0, {NameAttrWord(2, 2)},
         "56261{10:[9]}", "56261{10:[9]}", "none"},
        {"three tiers on an ordinary type", 1, 2, 0, 0, 0, 0, 0, {Code(620, 0, 4)}, "500", "500",
         "2436{10:[2383],1:12} + 2472{10:[51815]} + 2 + 2436{10:[2383],1:8} + 2472{10:[51816]}"
         " + 2 + 2436{10:[2383],1:4} + 2472{10:[51817]}"},
        {"one tier on type 7", 1, 7, 0, 0, 0, 0, 0, {Code(620, 0, 4)}, "500", "500",
         "2436{10:[2383],1:12}"},
        {"two conditions", 1, 2, 0, 0, 0, 0, 0, {Code(631, 2, 1)}, "500", "500",
         "2471{10:[4001]} + 2472{10:[2482]} + 2 + 2471{10:[4002]} + 2472{10:[2482]}"},
        {"upgrade target type", 1, 2, 0, 0, 0, 0, 0, {Code(603, 2)}, "500", "500",
         "37404{10:[37285]}"},
        {"skill at grade 3 from a later word", 1, 2, 0, 0, 0, 0, 0,
         {Code(600, 0, 1), Code(601, 0, 2)}, "500", "500", "8{10:[1101{1:40}]}"},
        {"graded attribute suffix", 1, 2, 0, 0, 0, 0, 0, {NameAttrWord(600, 1), Code(542, 2, 1)},
         "2355{10:[500],11:[8{10:[2443{10:[2002],11:[2394]}]}]}",
         "2355{10:[500],11:[8{10:[2443{10:[2002],11:[2394]}]}]}",
         "2436{10:[2002],1:1} + 2472{10:[2482]}"},
    };
    // clang-format on
    for (const NameCase& c : cases) {
        // The rows run through the same composer one after another, so state left over from one
        // row can show up in a later one.
        const ItemNameTexts texts = Compose(c);
        EXPECT_EQ(Render(texts.name), c.name) << c.what;
        // The single name drops the count but keeps prefix, suffix and colour: quantity 2 with a
        // suffix gives 2361 with the count and 2355 without. Flag 0x400 is the exception and puts
        // the count into both.
        EXPECT_EQ(Render(texts.single), c.single) << c.what;
        EXPECT_EQ(Render(texts.description), c.description) << c.what;
    }
}

TEST_F(ItemNameTest, FormatsGoldAsPlatinumAndGold) {
    // The amount splits at 1000, and the text id depends on which parts are non-zero: both for
    // 1500, platinum alone for 2000, gold alone for 999. Zero still gives a gold text, not an
    // absent one.
    EXPECT_EQ(Render(ItemNameFormatGold(1500, 1)), "2500{1:1,2:500}");
    EXPECT_EQ(Render(ItemNameFormatGold(1500, 0)), "2501{1:1,2:500}");
    EXPECT_EQ(Render(ItemNameFormatGold(2000, 1)), "2499{1:2}");
    EXPECT_EQ(Render(ItemNameFormatGold(999, 1)), "2498{1:999}");
    EXPECT_EQ(Render(ItemCliFormatGold(0, 1)), "2498{1:0}");
}

TEST_F(ItemNameTest, RefusesABaseNameThatIsNoCodedText) {
    const char16_t broken[] = {u'x', 0};
    // The code holds just the terminator, so the refusal can come from nothing but the base name.
    const uint32_t code[] = {ITEM_CODE_TERMINATOR};
    const ItemNameArgs args = {broken, 1, 2, 0, 0, 0, 0, 0, 1, code};
    ItemNameTexts out{};
    EXPECT_FALSE(ItemNameCompose(args, &out));
    EXPECT_EQ(out.name, nullptr);
    EXPECT_TRUE(svckit::LogCapture::Has("base name"));
}

TEST_F(ItemNameTest, ABaseNameTooDeepToNestIsRefusedAndAShallowerOneNamed) {
    const uint32_t code[] = {ITEM_CODE_TERMINATOR};
    const char16_t* base = TextEncodeId(NAME_BASE);
    for (uint32_t depth = 1; depth <= TEXT_MAX_NESTING; ++depth) {
        // Each round wraps the previous base once more, so depth counts the wrappers around text
        // 500.
        base = TextEncode(8, TEXT_PARAM_CODED1, base, 0u);
        const ItemNameArgs args = {base, 2, 2, 0, ITEM_NAME_FLAGS_CACHED, 0, 0, 0, 1, code};
        ItemNameTexts out{};
        // Composing adds nesting of its own, so the base must stay short of the limit: with a
        // limit of 10, depths 1 to 7 would be named and 8 to 10 refused.
        EXPECT_EQ(ItemNameCompose(args, &out), depth < TEXT_MAX_NESTING - 2) << depth;
    }
    EXPECT_TRUE(svckit::LogCapture::Has("nested too deep"));
}

TEST_F(ItemNameTest, HostileCodeWordsNeverLeaveTheirTables) {
    // Every word id with every field at its widest: attribute, kind, colour, condition, type,
    // skill and description indexes far out of their tables.
    std::vector<uint32_t> code;
    for (uint32_t id = 0; id < 660; ++id)
        code.push_back((id << 20) | 0x3FFFF);
    code.push_back(ITEM_CODE_TERMINATOR);
    // 0x7FF turns on all eleven name flags of the header, and value 20 is the top of the
    // interpolation range.
    const ItemNameArgs args = {
        TextEncodeId(NAME_BASE), 5,          45, 20, 0x7FF, 0xFFFFFFFF, 1000, 99,
        uint32_t(code.size()),   code.data()};
    ItemNameTexts out{};
    EXPECT_TRUE(ItemNameCompose(args, &out));
    EXPECT_NE(out.name, nullptr);
    // The wording is left open here; the description only has to be well-formed coded text.
    EXPECT_TRUE(TextValidateCoded(out.description));
}

class ItemCliNameTest : public itemtest::ItemFixture {};

TEST_F(ItemCliNameTest, AnItemKeepsItsComposedNamesAndTheWindowsAskForMore) {
    ItemClient::CItem* item = MakeItem(7, 2);
    ASSERT_NE(item, nullptr);
    // An item exists before its detail is set, and naming it in that state has to give null and a
    // log entry.
    EXPECT_EQ(ItemCliGetName(7, 3, 0), nullptr) << "no detail yet";
    EXPECT_TRUE(svckit::LogCapture::Has("ptr->IsDetailHigh()"));
    // No terminator here, and the count passed on is 1, unlike ItemNameArgs::codeCount, which
    // includes one.
    const uint32_t code[] = {Code(528, 0, 7)};
    ASSERT_TRUE(ItemSetDetail(*ctx, *item, 1, 4, TextEncodeId(NAME_BASE), code, 1));
    // The kept names use every flag of 255: colourised, the rare colour.
    EXPECT_EQ(Render(item->m_name.c_str()), "2367{10:[2357{1:4,10:[500]}]}");
    EXPECT_EQ(Render(item->m_nameSingle.c_str()), "2367{10:[500]}");
    // Quantity 0 stands for the item's own, 4 here. Flags 3 ask for colour and count, which gives
    // the same string as the kept name.
    EXPECT_EQ(Render(ItemCliGetName(7, 3, 0)), "2367{10:[2357{1:4,10:[500]}]}");
    EXPECT_EQ(Render(ItemCliGetName(7, 0, 0)), "500");
    // The caller's 9 replaces the item's 4, and without flag 0x1 the colour is gone.
    EXPECT_EQ(Render(ItemCliGetName(7, 2, 9)), "2357{1:9,10:[500]}");

    item->m_customText = u"mine";
    item->m_data.flags |= 0x40000000;
    // 0x14 is 0x4 for the custom text plus 0x10 for the extra line. Both follow the attribute
    // line, which stays uncoloured because 0x1 is missing.
    EXPECT_EQ(Render(ItemCliGetDescription(7, 0x14, 0)),
              "2436{10:[2372],1:7} + 2 + 2503{7:'mine'} + 2 + 77462");
    const char16_t* name = nullptr;
    const char16_t* description = nullptr;
    ASSERT_TRUE(ItemCliGetTooltipTextSimple(7, 0xFF, 0, &name, &description));
    EXPECT_EQ(Render(name), "2367{10:[2357{1:4,10:[500]}]}");
    EXPECT_EQ(Render(description),
              "2364{10:[2436{10:[2372],1:7}]} + 2 + 2503{7:'mine'} + 2 + 77462");
    // A caller that wants one text passes no place for the other.
    const char16_t* only = nullptr;
    // Covers the item's own count (0) and one given by the caller (1); a null place for either
    // text must be accepted with both.
    for (uint32_t quantity : {0u, 1u}) {
        ASSERT_TRUE(ItemCliGetTooltipText(7, 0xFF, quantity, 0, &only, nullptr)) << quantity;
        EXPECT_NE(only, nullptr) << quantity;
        ASSERT_TRUE(ItemCliGetTooltipText(7, 0xFF, quantity, 0, nullptr, &only)) << quantity;
        EXPECT_NE(only, nullptr) << quantity;
    }
}

TEST_F(ItemCliNameTest, PvpItemsAndUnlocksAreNamedFromTheirRecords) {
    // Sample PvP item 0: name 7100, type 2, flags 1 (dropped), values 21 and 22.
    const char16_t* name = nullptr;
    const char16_t* description = nullptr;
    ASSERT_TRUE(ItemCliGetPvpItemName(0, 0, &name, &description));
    EXPECT_EQ(Render(name), "7100");
    EXPECT_FALSE(ItemCliGetPvpItemName(ITEM_PVP_ITEM_COUNT, 0, &name, &description));
    const uint32_t unlockCode[] = {NameAttrWord(0, 1)};
    // The caller supplies the code words. Attribute 0 as a suffix adds text 7 to the unlock's
    // name, 7200.
    ASSERT_TRUE(ItemCliGetPvpUnlockName(0, 0, 1, unlockCode, &name, &description));
    EXPECT_EQ(Render(name), "2355{10:[7200],11:[7]}");
    uint32_t attribute = 0, value = 0;
    // A false result still fills the places: attribute starts at 0 and ends as the default
    // CHAR_ATTRIBS.
    EXPECT_FALSE(ItemCliGetPvpItemLimits(0, &attribute, &value));
    EXPECT_EQ(attribute, CHAR_ATTRIBS);
    EXPECT_EQ(value, 0u);
}

} // namespace
