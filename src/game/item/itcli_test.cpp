/*
 * Drives the item client by injecting server messages and checks the outcome in three places: the
 * public accessors, the record behind ItemCliGetContext, and what leaves the client as notices,
 * log lines and calls to the parts beside it. The inventory, timer, market and file-table
 * operations are replaced by a fake that writes one text line per call into a shared list, so
 * tests compare both which operations ran and in what order. The fixture swaps the operations in
 * and out around each test. Its helpers build the wire messages, and the item type tests need none
 * of this and run on plain tables.
 */
#include "game/item/itcli.h"

#include <cmath>
#include <string>
#include <vector>

#include "text/coded.h"
#include "game/item/itcli_local.h"
#include "tests/const/const_writer.h"
#include "tests/svc/item_fake.h"
#include "tests/svc/svc_kit.h"

namespace {

using svckit::Msg;
using svckit::NoticeRecorder;

// Ids shared by the helpers and the expected call lines: the 7 in "takeOut 7 2" is this inventory,
// the 2 is the item.
constexpr uint32_t INV = 7;
constexpr uint32_t BAG_BASIC = 20;
constexpr uint32_t BAG_EQUIP = 21;

// Builds a code word as GetModifier reads it: id from bit 20 up, value in bits 8..17, a byte
// below. CodeWord(603, 40) is 603 << 20 | 0x2800. Bits 18 and 19 stay clear, and a value above
// 0x3FF is cut by the mask rather than spilling into them.
uint32_t CodeWord(uint32_t id, uint32_t value10, uint32_t byteValue = 0) {
    return id << 20 | (value10 & 0x3FF) << 8 | (byteValue & 0xFF);
}
// The 18-bit value takes the place of both the 10-bit value and the byte, so the reader must know
// by the id which layout a word has: 0x2ABCD read with GetModifier would give 0x2AB.
uint32_t CodeWord18(uint32_t id, uint32_t value18) {
    return id << 20 | (value18 & 0x3FFFF);
}

// Only the id must be given; tests name the fields they care about and take the rest from here.
// The formula is in wire form, 0 for none and otherwise formula + 1, so 6 here reads back as 5.
// The file id defaults to a non-zero value because zero is logged.
struct General {
    uint32_t id, fileId = 0x1000, type = 2, flags = 0, formula = 0, formulaArg = 0, value = 0;
};

// Writes the nine words in the field order of ItemGeneral, which is the order the handlers read.
// Variant 1 and dye 0x0203 are fixed and have no field in General;
// GeneralMessagesCreateThenChangeItems expects exactly these two.
Msg& AddGeneral(Msg& m, const General& g) {
    return m.U(g.id)
        .U(g.fileId)
        .U(g.type)
        .U(1)
        .U(0x0203)
        .U(g.formula)
        .U(g.formulaArg)
        .U(g.flags)
        .U(g.value);
}

// The code goes out as a counted list without a terminator, since the client appends that itself
// and refuses words that already end with one. An empty code is a valid detail.
Msg& AddDetail(Msg& m, uint32_t def, uint32_t qty, const std::u16string& name,
               const std::vector<uint32_t>& code) {
    m.U(def).U(qty).Str(name).List(uint32_t(code.size()));
    for (uint32_t w : code)
        m.U(w);
    return m;
}

// Gives each test a context with the fake operations installed and the item notices watched. Tests
// that need bags call Inventory() first, then create items with Gen or Detailed, then place them,
// because a message naming an unknown inventory, bag or item is dropped.
class ItemCliTest : public svckit::SvcTest {
  protected:
    void SetUp() override {
        SvcTest::SetUp();
        // The call list lives outside the fixture, so lines of an earlier test would otherwise
        // show up in this one's comparisons.
        itemfake::Calls().clear();
        // The record was made with the installed operations; they must also free it.
        m_installedOps = &ItemCliGetOps();
        ItemCliSetOps(itemfake::Ops());
        // A second argument gives the number of words compared through Notice::words; notices
        // watched without one are read through Notice::value.
        ui.Watch(UI_MSG_ITEM_CHANGED);
        ui.Watch(UI_MSG_ITEM_DELETED);
        ui.Watch(UI_MSG_ITEM_SRV161A);
        ui.Watch(UI_MSG_ITEM_SRV161B);
        ui.Watch(UI_MSG_ITEM_SRV139);
        ui.Watch(UI_MSG_ITEM_SRV13F, 2);
        ui.Watch(UI_MSG_ITEM_SRV15F);
        ui.Watch(UI_MSG_ITEM_SRV158, 3);
        ui.Watch(UI_MSG_ITEM_SRV167, 5);
        ui.Watch(UI_MSG_ITEM_SRV16E, 5);
        // Names must be coded texts to be kept; a plain string would be logged and leave
        // m_nameData empty.
        m_name = TextEncodeId(1234);
    }
    // The order matters: the installed operations return before the base class tears down, so that
    // neither the fake nor the failing record is in place while it runs. The failing record is put
    // in only afterwards.
    void TearDown() override {
        ItemCliSetOps(m_installedOps);
        SvcTest::TearDown();
        ItemCliSetOps(nullptr);
        itemfake::Calls().clear();
    }
    // Borrowed from the client, never freed here; it is read in SetUp before the fake replaces it.
    const ItemCliOps* m_installedOps = nullptr;

    // Dereferences without a check, so it may be used only on a thread that has a record.
    static ItemCliContext& Ctx() { return *ItemCliGetContext(); }
    // True means the message was taken in, not that it had an effect: the bad-data test sends its
    // dropped messages through here too. A failed ASSERT returns from this helper only, and the
    // calling test goes on.
    static void In(const Msg& m) { ASSERT_TRUE(svckit::Inject(m)) << "message " << m.Id(); }
    // 0x162 creates or refreshes; pass 0x163 to replace the item's record instead, which raises no
    // change notice.
    static void Gen(const General& g, uint32_t msgId = 0x162) {
        Msg m(msgId);
        In(AddGeneral(m, g));
    }
    // One message with both the general record and the detail. 0x165 refreshes a known item, 0x166
    // replaces it. Not static because the name comes from the fixture.
    void Detailed(const General& g, uint32_t def, uint32_t qty,
                  const std::vector<uint32_t>& code = {}, uint32_t msgId = 0x165) {
        Msg m(msgId);
        AddGeneral(m, g);
        In(AddDetail(m, def, qty, m_name, code));
    }
    // The player's inventory with a basic bag of `slots` slots in bag slot 0 and an equipment
    // bag.
    static void Inventory(uint32_t slots = 5) {
        In(Msg(0x147).U(INV).U(0));
        // The words are inventory, bag type, bag slot, bag id, slot count and the id of the bag
        // item, 0 for a bag that is no item.
        In(Msg(0x142).U(INV).U(ITEM_BAG_TYPE_BASIC).U(0).U(BAG_BASIC).U(slots).U(0));
        In(Msg(0x142).U(INV).U(ITEM_BAG_TYPE_EQUIP).U(0).U(BAG_EQUIP).U(ITEM_EQUIP_SLOTS).U(0));
    }
    static void Place(uint32_t item, uint32_t bag, uint32_t slot) {
        In(Msg(0x141).U(INV).U(item).U(bag).U(slot));
    }
    // Keeps arrival order and duplicates, and gathers from the start of the test, so comparing the
    // whole list also proves how many notices came.
    static std::vector<uint32_t> Ids(uint32_t msgId) {
        std::vector<uint32_t> out;
        for (const svckit::Notice& n : NoticeRecorder::Of(msgId))
            out.push_back(uint32_t(n.value));
        return out;
    }
    // Gives the item ids of one bag by slot, with 0 for an empty slot. The first size is the
    // buffer offered to the client; the second cuts it to the count returned, so the result's
    // length is checked along with its content.
    static std::vector<uint32_t> BagInfo(int32_t bagSlot) {
        std::vector<uint32_t> ids(32);
        ids.resize(ItemCliGetBagInfo(bagSlot, ids.data(), uint32_t(ids.size())));
        return ids;
    }
    // Matches a whole line and ignores order and repetition. Compare itemfake::Calls() itself
    // where those matter.
    static bool Called(const std::string& line) {
        for (const std::string& c : itemfake::Calls())
            if (c == line)
                return true;
        return false;
    }

    std::u16string m_name;
};

// ---- Item types ----

TEST(ItemTypeTest, TypeTableAnswers) {
    // TEXTSTRS stands for no text and equip slot 9 for a type that is not worn. Types 46 and 300
    // get the same full set of defaults, so a type far outside the listed ones must still be
    // answered.
    struct Case {
        uint32_t type, equipSlot, useKind, nameText, labelText;
    } cases[] = {
        {0, 2, 4, 37284, TEXTSTRS},      {1, 0, 1, TEXTSTRS, 34036},
        {3, 9, 0, TEXTSTRS, 956},        {12, 1, 2, 37294, 952},
        {13, 6, 64, 37295, TEXTSTRS},    {29, 9, 0, 37320, 51773},
        {43, 9, 0, 69414, TEXTSTRS},     {44, 7, 128, 89031, TEXTSTRS},
        {45, 8, 256, 89032, TEXTSTRS},   {46, 9, 0, TEXTSTRS, TEXTSTRS},
        {300, 9, 0, TEXTSTRS, TEXTSTRS},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        // Two functions answer the equip slot and must agree for each type.
        EXPECT_EQ(ItemGetTypeEquipSlot(c.type), c.equipSlot);
        EXPECT_EQ(ItemCliGetTypeEquipSlot(c.type), c.equipSlot);
        EXPECT_EQ(ItemTypeGetUseKind(c.type), c.useKind);
        EXPECT_EQ(ItemTypeGetNameText(c.type), c.nameText);
        EXPECT_EQ(ItemTypeGetLabelText(c.type), c.labelText);
    }
}

// A target equal to the base type matches at once. Otherwise the target selects one group bit,
// which must be set in the base type's mask: target 37 is bit 0x20, and type 22 has 0x365 = 0x200
// + 0x100 + 0x40 + 0x20 + 0x4 + 0x1, so it matches, while target 38 with bit 0x8 does not.
TEST(ItemTypeTest, UpgradeTargetsNameGroupsThroughTheBaseTypesBits) {
    struct Case {
        uint32_t target, baseType;
        bool match;
    } cases[] = {
        {5, 5, true},    // the type itself
        {0, 44, true},   // 0x2 of 0x2
        {0, 2, false},   // 0x1e9 lacks 0x2
        {40, 2, true},   // 0x1
        {37, 22, true},  // 0x20 of 0x365
        {38, 22, false}, // 0x8 not in 0x365
        {39, 12, true},  // 0x10 of 0x351
        {41, 22, true},  // 0x4 of 0x365
        {7, 12, false},  // no group
    };
    for (const Case& c : cases)
        EXPECT_EQ(ItemTypeMatchesUpgradeTarget(c.target, c.baseType), c.match)
            << c.target << " on " << c.baseType;
}

// A component must carry exactly one kind bit. `strict` adds conditions on the base's flags: kind
// 0x10000 on type 2 with flags 0x42 is refused when strict and accepted when not, and accepted
// when strict once 0x400 joins them (0x442). Base flags 0x4000 and 0x8000 refuse their kind even
// without strict.
TEST(ItemTypeTest, ComponentFlagsFollowTheBaseTypeAndFlags) {
    struct Case {
        uint32_t component, baseType, baseFlags;
        bool strict, accepts;
    } cases[] = {
        {0x10000 | 0x100000, 2, 0, true, false}, // two kinds fit nothing
        {0, 2, 0, true, false},
        {0x4000000, 22, 0, true, false},        // base lacks 0x8000000
        {0x4000000, 22, 0x8000000, true, true}, // 0x40 of 0x365
        {0x4000000, 4, 0x8000000, true, false}, // 0x182 lacks 0x40
        {0x10000, 2, 0, true, true},            // 0x80 of 0x1e9
        {0x10000, 2, 0x42, true, false},
        {0x10000, 2, 0x42, false, true},
        {0x10000, 2, 0x442, true, true},
        {0x10000, 2, 0x4000, false, false},
        {0x10000, 12, 0, true, false},  // 0x351 lacks 0x80
        {0x100000, 12, 0, true, false}, // 0x200 without base 0x400
        {0x100000, 12, 0x400, true, true},
        {0x100000, 12, 0, false, true},
        {0x100000, 12, 0x8000, false, false},
        {0x100000, 2, 0, true, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ItemTypeAcceptsComponentFlags(c.component, c.baseType, c.baseFlags, c.strict),
                  c.accepts)
            << std::hex << c.component << " on " << std::dec << c.baseType << " flags " << std::hex
            << c.baseFlags;
}

// The target is read from code word 603, so a component without detail, such as item 6, has none
// to compare and is refused with a log line. Item 5 carries the same flag and word as item 2 and
// fails by its type alone.
TEST_F(ItemCliTest, UpgradeNeedsAComponentWhoseTargetFitsTheBase) {
    Detailed({.id = 1, .type = 2}, 0, 1);
    Detailed({.id = 2, .type = 8, .flags = 0x10000}, 0, 1, {CodeWord(603, 40)});
    Detailed({.id = 3, .type = 8, .flags = 0x10000}, 0, 1, {CodeWord(603, 0)});
    Detailed({.id = 4, .type = 8, .flags = 0x10000}, 0, 1, {CodeWord(603, 2)});
    Detailed({.id = 5, .type = 9, .flags = 0x10000}, 0, 1, {CodeWord(603, 40)});
    Gen({.id = 6, .type = 8, .flags = 0x10000});
    EXPECT_TRUE(ItemCliCanUpgrade(1, 2));  // group 40 is bit 0x1 of 0x1e9
    EXPECT_FALSE(ItemCliCanUpgrade(1, 3)); // group 0 is not
    EXPECT_TRUE(ItemCliCanUpgrade(1, 4));  // the base's own type
    EXPECT_FALSE(ItemCliCanUpgrade(1, 5)); // not a component
    EXPECT_FALSE(ItemCliCanUpgrade(1, 6));
    EXPECT_TRUE(svckit::LogCapture::Has("componentItem->IsDetailHigh()"));
    In(Msg(0x15E).U(2).U(4)); // a category the base does not have
    EXPECT_FALSE(ItemCliCanUpgrade(1, 2));
    // The refusal follows the current categories and is not remembered: with 4 on both items the
    // same pair fits again.
    In(Msg(0x15E).U(1).U(4));
    EXPECT_TRUE(ItemCliCanUpgrade(1, 2));
}

// ---- Items ----

TEST_F(ItemCliTest, GeneralMessagesCreateThenChangeItems) {
    // Bit 31 of the file id is a request and is not stored: 0x80001234 is kept as 0x1234, which
    // the fake writes in decimal as 4660.
    Gen({.id = 100, .fileId = 0x80001234, .type = 5, .flags = 0x80, .value = 50});
    EXPECT_TRUE(NoticeRecorder::Of(UI_MSG_ITEM_CHANGED).empty()) << "a new item is no change";
    ASSERT_TRUE(ItemCliValidate(100));
    const ItemData* data = ItemCliGetData(100);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->fileId, 0x1234u);
    EXPECT_EQ(data->type, 5);
    EXPECT_EQ(data->variant, 1);
    EXPECT_EQ(data->dye, 0x0203);
    EXPECT_EQ(data->value, 50u);
    EXPECT_EQ(data->flags, 0x80u);
    EXPECT_EQ(ItemCliGetQuantity(100), 1u);
    EXPECT_EQ(ItemCliGetFormula(100), ITEM_FORMULAS);
    EXPECT_EQ(ItemCliGetFormulaArg(100), 0u);
    EXPECT_FALSE(ItemCliIsPlainSingle(100)) << "flag 0x80";
    EXPECT_TRUE(Called("files 100 4660")) << "bit 31 asks for the file";

    // The same id again is a refresh, so this time one notice comes. Formula 6 on the wire reads
    // back as 5, and the flags are replaced rather than merged: 0x80 is gone and the item counts
    // as a plain single.
    Gen({.id = 100, .fileId = 0x1234, .type = 5, .formula = 6, .formulaArg = 3});
    EXPECT_EQ(Ids(UI_MSG_ITEM_CHANGED), std::vector<uint32_t>{100});
    EXPECT_EQ(ItemCliGetFormula(100), 5u);
    EXPECT_EQ(ItemCliGetFormulaArg(100), 3u);
    EXPECT_TRUE(ItemCliIsPlainSingle(100));

    // A composite item's file is not tracked.
    itemfake::Calls().clear();
    // Bit 31 is set here as well, so only the composite flag can hold the request back.
    Gen({.id = 101, .fileId = 0x80000055, .flags = ITEM_FLAG_COMPOSITE});
    EXPECT_TRUE(itemfake::Calls().empty());
    EXPECT_TRUE(ItemCliTestFlag4(101));
}

TEST_F(ItemCliTest, ItemIdsGrowTheTableUpToABound) {
    // Ids index the table directly, so id 5000 needs 5001 entries, and those in between stay null
    // and must be answered like unknown items.
    Gen({.id = 5000});
    EXPECT_TRUE(ItemCliValidate(5000));
    EXPECT_FALSE(ItemCliValidate(4999));
    EXPECT_EQ(Ctx().itemTable.size(), 5001u);
    // The bound itself is the first id refused, and the refusal must come before the table grows.
    Gen({.id = ITEM_CLI_MAX_ITEM_ID});
    EXPECT_FALSE(ItemCliValidate(ITEM_CLI_MAX_ITEM_ID));
    EXPECT_EQ(Ctx().itemTable.size(), 5001u);
    EXPECT_TRUE(svckit::LogCapture::Has("past the table's bound"));
    EXPECT_EQ(ItemCliGetData(4999), nullptr);
    EXPECT_EQ(ItemCliGetQuantity(4999), 0u);
}

TEST_F(ItemCliTest, DetailBringsCodeNamesAndModifiers) {
    Gen({.id = 30, .type = 2, .flags = 0x40});
    EXPECT_EQ(ItemCliGetDamageType(30), 14u) << "no detail yet: the default";
    EXPECT_TRUE(svckit::LogCapture::Has("ptr->IsDetailHigh()"));
    uint32_t def = 99;
    EXPECT_FALSE(ItemCliGetItemDefAlt(30, &def));
    EXPECT_EQ(def, 0u);

    // The words cover the edges of the lookup: 587 occurs twice and the first value, 3, must win
    // over 9; the 592 word has bit 18 set, just above its value, which must reach neither the
    // value nor the id.
    const std::vector<uint32_t> code = {CodeWord(587, 3),         CodeWord(592, 0x3FF) | 1u << 18,
                                        CodeWord18(598, 0x2ABCD), CodeWord(606, 7),
                                        CodeWord18(590, 0x123),   CodeWord(587, 9)};
    Msg m(0x164);
    m.U(30);
    In(AddDetail(m, 4242, 0x10005, m_name, code));
    EXPECT_TRUE(ItemCliGetItemDefAlt(30, &def));
    EXPECT_EQ(def, 4242u);
    EXPECT_FALSE(ItemCliGetItemDef(30, &def)) << "flag 0x40 reads through the other one";
    EXPECT_EQ(ItemCliGetQuantity(30), 5u) << "low 16 bits";
    EXPECT_EQ(ItemCliGetDamageType(30), 3u) << "the first word with the id";
    EXPECT_EQ(ItemCliGetModifier592(30), 0x3FFu);
    EXPECT_EQ(ItemCliGetModifier598(30), 0x2ABCDu);
    EXPECT_EQ(ItemCliGetModifier606(30), 7u);
    EXPECT_EQ(ItemCliGetModifier648(30), 0u);
    EXPECT_EQ(ItemCliGetModifier603(30), 46u) << "only components";
    uint32_t components = 0;
    EXPECT_EQ(ItemCliGetColorComponents(30, &components), 0x123u);
    EXPECT_EQ(components, 0x123u);
    // The book comes from word 647, which this code does not have; ITEM_BOOKS is the answer for no
    // book.
    EXPECT_EQ(ItemCliGetBookIndex(30), ITEM_BOOKS);
    uint32_t count = 0;
    const uint32_t* words = ItemCliGetCode(30, &count);
    ASSERT_EQ(count, code.size() + 1);
    EXPECT_EQ(words[count - 1], ITEM_CODE_TERMINATOR);
    const ItemClient::CItem* item = ItemFind(Ctx(), 30);
    EXPECT_EQ(item->m_nameData, m_name);
    // The suffix is the fake composer's, showing that the quantity had been stored before the
    // names were composed.
    EXPECT_EQ(item->m_name, m_name + u" x5");
    EXPECT_EQ(item->m_nameSingle, m_name);
    EXPECT_TRUE(item->m_description.empty());

    // A price composes the names again.
    In(Msg(0x159).U(30).U(77));
    EXPECT_EQ(item->m_description, u"price");
    EXPECT_EQ(Ids(UI_MSG_ITEM_CHANGED), std::vector<uint32_t>{30});
    // A quantity change composes name and description, not the single piece's name.
    In(Msg(0x13C).U(30).U(0x20008));
    EXPECT_EQ(ItemCliGetQuantity(30), 8u);
    EXPECT_EQ(item->m_name, m_name + u" x8");
    // The list still holds the earlier notice, so the quantity change added exactly one.
    EXPECT_EQ(Ids(UI_MSG_ITEM_CHANGED), (std::vector<uint32_t>{30, 30}));
}

TEST_F(ItemCliTest, RepeatedGeneralKeepsPlacePriceAndSetMaskButDropsDetail) {
    Inventory();
    Detailed({.id = 40}, 1, 3);
    Place(40, BAG_BASIC, 2);
    In(Msg(0x14A).U(INV).U(1).U(40).U(0));
    // Written straight into the record, so the check after the refresh does not depend on what the
    // fake does with an equip set.
    ItemFind(Ctx(), 40)->m_equipSetMask = 0x2;
    In(Msg(0x159).U(40).U(900));
    In(Msg(0x13D).U(40).Str(u"mine"));
    EXPECT_TRUE(ItemCliTestDetailFlag(40));

    // The refresh drops all that came with the detail, so the quantity 3 falls back to 1, while
    // the slot, the price and the set mask, which this message does not carry, must survive.
    Gen({.id = 40, .type = 4});
    const ItemClient::CItem* item = ItemFind(Ctx(), 40);
    EXPECT_EQ(ItemCliGetItemBagIndex(40), 0u);
    // This accessor gives the slot number in a basic bag as well; ItemCliGetEquipSlot would answer
    // ITEM_EQUIP_SLOTS for the same item.
    EXPECT_EQ(ItemCliGetEquipSlotOf(40), 2u);
    EXPECT_EQ(ItemCliGetItemByte78(40), 0x2u);
    EXPECT_EQ(item->m_price, 900u);
    EXPECT_FALSE(item->IsDetailHigh());
    EXPECT_FALSE(item->m_customText.has_value());
    EXPECT_EQ(item->m_category, ITEM_CATEGORY_NONE);
    EXPECT_EQ(ItemCliGetQuantity(40), 1u);
}

// One long session in which each step starts from the bags the previous one left, so inserting or
// moving a step changes the expected contents further down.
TEST_F(ItemCliTest, ItemsBagsAndInventoriesFollowAScriptedSession) {
    Inventory();
    ASSERT_TRUE(ItemCliHasPlayerInventory());
    EXPECT_EQ(ItemCliGetPlayerInventory(), INV);
    EXPECT_EQ(ItemCliGetBagSlotId(0), BAG_BASIC);
    EXPECT_EQ(ItemCliGetBagSlotCount(0), 5u);
    EXPECT_EQ(ItemCliGetBagSlotId(-1), 0u);
    EXPECT_EQ(ItemCliGetBagSlotId(3), 0u);

    Detailed({.id = 1, .type = 2}, 10, 1);
    Detailed({.id = 2, .type = 12}, 11, 1);
    Detailed({.id = 3, .type = 11}, 10, 4);
    Place(1, BAG_EQUIP, 0);
    Place(2, BAG_BASIC, 3);
    Place(3, BAG_BASIC, 1);
    EXPECT_EQ(BagInfo(0), (std::vector<uint32_t>{0, 3, 0, 2, 0}));
    EXPECT_EQ(ItemCliGetBagUsedCount(0), 2u);
    EXPECT_EQ(ItemCliGetEquipSlot(1), 0u);
    EXPECT_EQ(ItemCliGetEquipSlot(2), ITEM_EQUIP_SLOTS) << "a basic bag is no equip slot";
    EXPECT_EQ(ItemCliGetItemBagIndex(1), ITEM_BAG_SLOTS) << "the equipment bag's slot";
    EXPECT_EQ(ItemCliGetItemInventory(2), INV);
    // Starts at a value the call never gives, so the checks prove that the state is written for a
    // filled slot (1) and for an empty one (0).
    uint32_t state = 9;
    EXPECT_EQ(ItemCliGetEquippedItem(INV, 0, &state), 1u);
    EXPECT_EQ(state, 1u);
    EXPECT_EQ(ItemCliGetEquippedItem(INV, 1, &state), 0u);
    EXPECT_EQ(state, 0u);

    // Moves and swaps.
    In(Msg(0x14E).U(INV).U(2).U(BAG_BASIC).U(4));
    EXPECT_EQ(BagInfo(0), (std::vector<uint32_t>{0, 3, 0, 0, 2}));
    // The swap crosses bags: item 3 goes from basic slot 1 to equipment slot 0, and item 1 takes
    // its place.
    In(Msg(0x155).U(INV).U(3).U(1));
    EXPECT_EQ(BagInfo(0), (std::vector<uint32_t>{0, 1, 0, 0, 2}));
    EXPECT_EQ(ItemCliGetEquipSlot(3), 0u);

    // Definitions in bag-slot then slot order.
    EXPECT_EQ(ItemCliEnumInventoryItems(10, 0), 1u);
    EXPECT_EQ(ItemCliEnumInventoryItems(11, 0), 2u);
    // Item 3 has definition 10 too, but since the swap it lies in the equipment bag, which this
    // search does not count; item 1 is the only match.
    EXPECT_EQ(ItemCliEnumInventoryItems(10, 1), 0u);
    EXPECT_EQ(ItemCliEnumInventoryItems(77, 0), 0u);

    // Gold.
    In(Msg(0x143).U(INV).U(500));
    // 0x143 and 0x144 add to carried and stored gold, 0x152 and 0x153 take from them: 500 - 200
    // leaves 300 and 1000 - 1 leaves 999.
    In(Msg(0x152).U(INV).U(200));
    In(Msg(0x144).U(INV).U(1000));
    In(Msg(0x153).U(INV).U(1));
    EXPECT_EQ(ItemCliGetGold(), 300u);
    EXPECT_EQ(ItemCliGetStorageGold(), 999u);

    // Equip sets: the second item of a two-handed first is reported as none.
    Gen({.id = 5, .type = 2, .flags = ITEM_DATA_FLAG_TWO_HANDED});
    In(Msg(0x14A).U(INV).U(2).U(3).U(2));
    uint32_t pair[2];
    ItemCliGetEquipSet(2, pair);
    EXPECT_EQ(pair[0], 3u);
    EXPECT_EQ(pair[1], 2u);
    In(Msg(0x14A).U(INV).U(2).U(5).U(2));
    ItemCliGetEquipSet(2, pair);
    EXPECT_EQ(pair[0], 5u);
    EXPECT_EQ(pair[1], 0u);
    In(Msg(0x14B).U(INV).U(2));
    // Despite its name this reads the active equip set, which 0x14B has just set to 2.
    EXPECT_EQ(ItemCliGetInventoryWord33(), 2u);

    // A bag item in use in bag slot 1, then back into a bag.
    Gen({.id = 8, .type = ITEM_TYPE_BAG});
    // The words are inventory, bag slot, bag id, slot count and bag item. Item 8 is not in any
    // bag's slots now; it belongs to the inventory through the bag it is.
    In(Msg(0x149).U(INV).U(1).U(30).U(10).U(8));
    EXPECT_EQ(ItemCliGetBagSlotId(1), 30u);
    EXPECT_EQ(ItemCliGetBagItem(1), 8u);
    EXPECT_EQ(ItemCliGetItemInventory(8), INV);
    uint32_t bagSlot = 0, used = 9;
    ItemCliGetBagItemSlot(8, &bagSlot, &used);
    EXPECT_EQ(bagSlot, 1u);
    EXPECT_EQ(used, 0u);
    // Bag 30 leaves bag slot 1 and its item goes into slot 0 of the basic bag, which is still
    // free. An item no longer used as a bag answers ITEM_BAG_SLOTS.
    In(Msg(0x157).U(INV).U(8).U(BAG_BASIC).U(0));
    EXPECT_EQ(ItemCliGetBagSlotId(1), 0u);
    EXPECT_EQ(BagInfo(0), (std::vector<uint32_t>{8, 1, 0, 0, 2}));
    ItemCliGetBagItemSlot(8, &bagSlot, &used);
    EXPECT_EQ(bagSlot, ITEM_BAG_SLOTS);

    // Deletion takes the item out of its bag first.
    In(Msg(0x161).U(0).U(2));
    EXPECT_EQ(Ids(UI_MSG_ITEM_DELETED), std::vector<uint32_t>{2});
    EXPECT_FALSE(ItemCliValidate(2));
    EXPECT_EQ(BagInfo(0), (std::vector<uint32_t>{8, 1, 0, 0, 0}));
    EXPECT_TRUE(Called("takeOut 7 2"));

    // The inventory goes; its items stay but belong to none.
    In(Msg(0x148).U(INV));
    EXPECT_FALSE(ItemCliHasPlayerInventory());
    EXPECT_TRUE(ItemCliValidate(1));
    EXPECT_EQ(ItemCliGetItemInventory(1), 0u);
    EXPECT_EQ(ItemCliGetItemBagIndex(1), ITEM_BAG_SLOTS);
    EXPECT_FALSE(ItemFind(Ctx(), 1)->IsInInventory());
    EXPECT_EQ(ItemCliGetGold(), 0u);
}

TEST_F(ItemCliTest, ListItemsTakesBasicBagsFirstThenTheEquipmentBag) {
    Inventory(10);
    for (uint32_t id = 1; id <= 8; ++id)
        Gen({.id = id});
    Place(1, BAG_BASIC, 4);
    Place(2, BAG_BASIC, 0);
    Place(3, BAG_BASIC, 9);
    for (uint32_t id = 4; id <= 8; ++id)
        Place(id, BAG_EQUIP, id - 4);
    uint32_t ids[10] = {}, count = 0;
    ItemCliListItems(INV, 10, ids, &count);
    // Basic slots 0, 4 and 9 give 2, 1 and 3, so the order is by slot and not by id or time of
    // placing; the equipment slots 0..4 follow.
    EXPECT_EQ(std::vector<uint32_t>(ids, ids + count),
              (std::vector<uint32_t>{2, 1, 3, 4, 5, 6, 7, 8}));
    // The limit counts across both bags: three basic items leave room for one from the equipment
    // bag.
    ItemCliListItems(INV, 4, ids, &count);
    EXPECT_EQ(std::vector<uint32_t>(ids, ids + count), (std::vector<uint32_t>{2, 1, 3, 4}));
    // The count still holds 4 from the call before, so an unknown inventory must write 0.
    ItemCliListItems(99, 4, ids, &count);
    EXPECT_EQ(count, 0u);
}

TEST_F(ItemCliTest, ReplacedItemLeavesItsBagAndTheMarketWithoutAChangeNotice) {
    Inventory();
    Detailed({.id = 50}, 1, 1);
    Place(50, BAG_BASIC, 1);
    // This makes item 50 the override item, and the next message puts it in equip set 0. Both keep
    // plain pointers to the record that the replacement frees.
    In(Msg(0x154).U(INV).U(50));
    In(Msg(0x14A).U(INV).U(0).U(50).U(0));
    itemfake::Calls().clear();

    Detailed({.id = 50, .type = 7}, 2, 1, {}, 0x166);
    EXPECT_TRUE(NoticeRecorder::Of(UI_MSG_ITEM_CHANGED).empty());
    // The item must leave its inventory while the old record still exists, and the market entry
    // goes with it. A refresh by 0x162 or 0x165 would keep its place.
    EXPECT_EQ(itemfake::Calls(), (std::vector<std::string>{"takeOut 7 50", "marketRemove 50"}));
    EXPECT_EQ(BagInfo(0), (std::vector<uint32_t>{0, 0, 0, 0, 0}));
    EXPECT_EQ(ItemCliGetBagUsedCount(0), 0u);
    const ItemClient::CInventory* inv = Ctx().playerInventory;
    EXPECT_EQ(inv->m_overrideItem, nullptr) << "no pointer to the freed record stays";
    EXPECT_EQ(inv->m_equipSets[0].items[0], nullptr);
    EXPECT_EQ(ItemCliGetData(50)->type, 7);
    EXPECT_TRUE(ItemFind(Ctx(), 50)->IsDetailHigh());

    // 0x163 without a detail, for an item in no bag.
    Gen({.id = 50, .type = 9}, 0x163);
    EXPECT_TRUE(NoticeRecorder::Of(UI_MSG_ITEM_CHANGED).empty());
    EXPECT_FALSE(ItemFind(Ctx(), 50)->IsDetailHigh());
}

TEST_F(ItemCliTest, ABagRecreatedUnderItsIdLeavesNoStalePointers) {
    Inventory();
    Gen({.id = 1});
    Gen({.id = 2, .type = ITEM_TYPE_BAG});
    Place(1, BAG_BASIC, 0);
    // The same bag id again, now with a bag item: the old bag and its slot go first.
    In(Msg(0x142).U(INV).U(ITEM_BAG_TYPE_BASIC).U(0).U(BAG_BASIC).U(3).U(2));
    // Three slots instead of five show that the bag was built anew and not reused with its old
    // size.
    EXPECT_EQ(ItemCliGetBagSlotCount(0), 3u);
    EXPECT_EQ(ItemCliGetBagItem(0), 2u);
    EXPECT_EQ(ItemCliGetItemBagIndex(1), ITEM_BAG_SLOTS);
    EXPECT_FALSE(ItemFind(Ctx(), 1)->IsInInventory());
    EXPECT_EQ(ItemCliGetItemInventory(2), INV);
    // Deleting the bag item clears the bag's pointer to it.
    In(Msg(0x161).U(0).U(2));
    EXPECT_EQ(ItemCliGetBagItem(0), 0u);
    // A freed bag index is reused by the next bag.
    ItemCliContext& ctx = Ctx();
    // The first BagCreate below must append. That holds because the recreated basic bag took back
    // the index its predecessor freed, leaving no free index; a step added above that frees a bag
    // would break the checks.
    const size_t bags = ctx.bagArray.size();
    ItemClient::CBag* bag = BagCreate(ctx);
    BagDelete(ctx, bag);
    ItemClient::CBag* again = BagCreate(ctx);
    EXPECT_EQ(again, ctx.bagArray[bags].get());
    EXPECT_EQ(ctx.bagArray.size(), bags + 1);
    // Reset empties the record in place, so the reference taken above stays usable.
    ItemCliReset();
    EXPECT_TRUE(ctx.bagArray.empty());
    EXPECT_TRUE(ctx.itemTable.empty());
    EXPECT_TRUE(Called("reset"));
}

TEST_F(ItemCliTest, AnItemOfADetachedBagLeavesItsSlotWhenItChanges) {
    Inventory();
    Gen({.id = 1});
    Place(1, BAG_BASIC, 3);
    In(Msg(0x151).U(INV).U(BAG_BASIC));
    EXPECT_EQ(ItemCliGetBagSlotId(0), 0u);
    // Detaching takes the bag from its inventory only. It stays in the bag table with its id and
    // its item pointers.
    const ItemClient::CBag* bag = BagFind(Ctx(), BAG_BASIC);
    ASSERT_NE(bag, nullptr);
    ASSERT_EQ(bag->m_items[3], ItemFind(Ctx(), 1)) << "a detached bag keeps its items";
    // In an attached bag this refresh would keep the item's place. Here no inventory holds the
    // item, so the slot and the count must be cleared by the client itself.
    Gen({.id = 1});
    EXPECT_EQ(bag->m_items[3], nullptr);
    EXPECT_EQ(bag->m_itemCount, 0u);
    // The bag must not reach the freed record when the table is emptied.
    In(Msg(0x161).U(0).U(1));
    ItemCliReset();
    EXPECT_FALSE(ItemCliValidate(1));
}

TEST_F(ItemCliTest, BadServerDataIsLoggedAndDropped) {
    // The cases rely on this state: item 1 has detail and fills slot 0 of two, and item 2 has no
    // detail and lies in no bag.
    Inventory(2);
    Detailed({.id = 1}, 1, 1);
    Gen({.id = 2});
    Place(1, BAG_BASIC, 0);
    itemfake::Calls().clear();
    // Each message breaks one rule and names a piece of the log line expected for it. The first
    // asks for slot 2 in a bag whose last slot is 1. As none may change anything, the cases do not
    // depend on their order.
    struct Case {
        Msg msg;
        const char* log;
    } cases[] = {
        {Msg(0x141).U(INV).U(2).U(BAG_BASIC).U(2), "slot past the bag's slots"},
        {Msg(0x141).U(INV).U(2).U(BAG_BASIC).U(0), "!bagParent->GetItem(slot)"},
        {Msg(0x141).U(INV).U(1).U(BAG_BASIC).U(1), "already lies in a bag"},
        {Msg(0x141).U(INV).U(2).U(99).U(0), "bag"},
        {Msg(0x141).U(99).U(2).U(BAG_BASIC).U(0), "inventory"},
        {Msg(0x141).U(INV).U(77).U(BAG_BASIC).U(0), "item"},
        {Msg(0x142).U(INV).U(ITEM_BAG_TYPE_EQUIP).U(0).U(40).U(9).U(0), "!m_bagEquip"},
        {Msg(0x142).U(INV).U(ITEM_BAG_TYPE_BASIC).U(0).U(41).U(9).U(0), "!m_bag[bagSlot]"},
        {Msg(0x149).U(INV).U(30).U(42).U(9).U(2), "bagSlot < ITEM_BAG_SLOTS"},
        {Msg(0x14A).U(INV).U(4).U(1).U(0), "set < ITEM_PLAYER_EQUIP_SETS"},
        {Msg(0x14A).U(INV).U(0).U(1).U(66), "item"},
        {Msg(0x14B).U(INV).U(9), "set < ITEM_PLAYER_EQUIP_SETS"},
        {Msg(0x14F).U(INV).U(0).U(7), "basic bag slots"},
        {Msg(0x155).U(INV).U(1).U(1), "swapped with itself"},
        {Msg(0x155).U(INV).U(1).U(2), "item2->IsInInventory()"},
        {Msg(0x150).U(INV).U(2), "ITEM_FLAG_INTERNAL_INVENTORY"},
        {Msg(0x157).U(INV).U(2).U(BAG_BASIC).U(1), "ITEM_BAG_SLOT_BASIC_LAST"},
        {Msg(0x13B).U(0xFFFFFFFF).U(0).Str(u"a").Str(u"b").Str(u"c").Str(u"d"),
         "book row or column"},
        {Msg(0x147).U(INV).U(1), "!inventory"},
        {Msg(0x15C).U(6).U(1), "six lists"},
        {Msg(0x13C).U(2).U(5), "item->IsDetailHigh()"},
        {Msg(0x138).U(2).U(1).F(1), "item->IsDetailHigh()"},
        {Msg(0x15E).U(99).U(1), "item"},
        {Msg(0x145).U(99), "inventory"},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.msg.Id());
        // Without this, a "dropped" line of an earlier case would satisfy the checks of the next.
        svckit::LogCapture::lines.clear();
        In(c.msg);
        EXPECT_TRUE(svckit::LogCapture::Has("dropped")) << c.log;
        EXPECT_TRUE(svckit::LogCapture::Has(c.log)) << c.log;
    }
    // front() is evaluated only when the expectation fails, which is when the list has a line to
    // show.
    EXPECT_TRUE(itemfake::Calls().empty()) << itemfake::Calls().front();
    EXPECT_EQ(BagInfo(0), (std::vector<uint32_t>{1, 0}));
    EXPECT_EQ(ItemCliGetPlayerInventory(), INV);

    // A code that already ends with a terminator leaves the item without detail.
    Msg m(0x164);
    m.U(2);
    In(AddDetail(m, 5, 1, m_name, {CodeWord(587, 1), ITEM_CODE_TERMINATOR}));
    EXPECT_FALSE(ItemFind(Ctx(), 2)->IsDetailHigh());
    // A name that is no coded text is not kept.
    m = Msg(0x164);
    m.U(2);
    In(AddDetail(m, 5, 1, u"plain", {}));
    // Only the name is lost here; the rest of the detail is accepted, unlike the code with a
    // terminator, which leaves the item without any.
    EXPECT_TRUE(ItemFind(Ctx(), 2)->IsDetailHigh());
    EXPECT_TRUE(ItemFind(Ctx(), 2)->m_nameData.empty());
    EXPECT_TRUE(svckit::LogCapture::Has("not a coded text"));
}

TEST_F(ItemCliTest, FileIdZeroIsLoggedAndTheItemKept) {
    Gen({.id = 3, .fileId = 0, .type = 4});
    EXPECT_TRUE(svckit::LogCapture::Has("FileId=0, type=4"));
    EXPECT_TRUE(ItemCliValidate(3));
    Detailed({.id = 4, .fileId = 0, .type = 6}, 1, 1);
    // The line for a detailed message prints the item id, 4, as the name.
    EXPECT_TRUE(svckit::LogCapture::Has("FileId=0, item name=4. type=6"));
    EXPECT_TRUE(ItemCliValidate(4));
}

// Seconds become milliseconds held to the range of 32 bits: 1.5 gives 1500, -3 gives 0 and 1e12
// gives 4294967295. A standing assignment is taken down before the next begins, and a delay of 0
// leaves the item unassigned, so only the second message causes an "unassign" line.
TEST_F(ItemCliTest, AssignmentsGoThroughTheTimers) {
    Detailed({.id = 9}, 1, 1);
    In(Msg(0x138).U(9).U(44).F(1.5f));
    EXPECT_TRUE(ItemFind(Ctx(), 9)->IsAssigned());
    In(Msg(0x138).U(9).U(45).F(0.0f));
    EXPECT_FALSE(ItemFind(Ctx(), 9)->IsAssigned());
    In(Msg(0x138).U(9).U(46).F(-3.0f));
    In(Msg(0x138).U(9).U(47).F(1e12f));
    EXPECT_EQ(itemfake::Calls(),
              (std::vector<std::string>{"assign 1500 44 9", "unassign 9", "assign 0 45 9",
                                        "assign 0 46 9", "assign 4294967295 47 9"}));
    itemfake::Calls().clear();
    // Set by hand to show that 0x15D clears it. The item is still assigned from the last message
    // above, so its timer is taken down as well.
    ItemFind(Ctx(), 9)->m_data.flags |= ITEM_DATA_FLAG_GROUND;
    In(Msg(0x15D).U(9).U(3));
    EXPECT_EQ(itemfake::Calls(), std::vector<std::string>{"unassign 9"});
    EXPECT_FALSE(ItemCliGetData(9)->flags & ITEM_DATA_FLAG_GROUND);
}

// A time that is no number or infinite names no delay: the assignment is dropped with one line,
// and an assignment that stands is kept.
TEST_F(ItemCliTest, AssignmentsOfATimeOfNoNumberAreDropped) {
    Detailed({.id = 9}, 1, 1);
    In(Msg(0x138).U(9).U(44).F(1.5f));
    itemfake::Calls().clear();
    for (float seconds : {NAN, INFINITY, -INFINITY}) {
        svckit::LogCapture::lines.clear();
        In(Msg(0x138).U(9).U(45).F(seconds));
        EXPECT_EQ(svckit::LogCapture::lines.size(), 1u) << seconds;
        EXPECT_TRUE(svckit::LogCapture::Has("dropped")) << seconds;
        EXPECT_TRUE(itemfake::Calls().empty()) << seconds << ": " << itemfake::Calls().front();
        // The time has to be checked before the standing timer is touched, or a bad message would
        // cancel a good assignment.
        EXPECT_TRUE(ItemFind(Ctx(), 9)->IsAssigned()) << seconds;
    }
}

TEST_F(ItemCliTest, WithoutTheOperationsNothingIsReportedAsDone) {
    // Null puts in the failing record: its assignment fails, its composition gives no names and
    // its gold operation changes nothing. The client must not set flags or names on its own
    // account.
    ItemCliSetOps(nullptr);
    Detailed({.id = 9}, 1, 1);
    In(Msg(0x138).U(9).U(44).F(1.5f));
    EXPECT_FALSE(ItemFind(Ctx(), 9)->IsAssigned()) << "no timer, no assignment";
    EXPECT_TRUE(ItemFind(Ctx(), 9)->m_name.empty());
    In(Msg(0x147).U(INV).U(0));
    In(Msg(0x143).U(INV).U(5));
    EXPECT_EQ(ItemCliGetGold(), 0u);
}

TEST_F(ItemCliTest, ForwardedValuesReachTheWindows) {
    In(Msg(0x139).U(12));
    // Of the two 0x13F messages only the one with 3 gives a notice, and that carries 0 in place of
    // the 3.
    In(Msg(0x13F).U(2).U(5));
    In(Msg(0x13F).U(3).U(6));
    // 0x15F is passed on only when both words are equal and not zero, so (4, 4) is the single one
    // of the three to arrive.
    In(Msg(0x15F).U(4).U(4));
    In(Msg(0x15F).U(0).U(0));
    In(Msg(0x15F).U(4).U(5));
    In(Msg(0x158).U(1).U(2).U(3));
    // The first word decides: zero deletes the item in the second word, as other tests do.
    // Otherwise nothing is deleted, and the notice is 161B when both words are equal and 161A for
    // a second word of 0.
    In(Msg(0x161).U(8).U(8));
    In(Msg(0x161).U(9).U(0));
    // The eight bytes are two little-endian words, 1 and 2. They follow the first two words in the
    // notice, and places without data read as 0, as the empty 0x16E shows.
    In(Msg(0x167).U(1).U(2).U(2).Blob({1, 0, 0, 0, 2, 0, 0, 0}));
    In(Msg(0x16E).U(3).U(4).Data({}));
    EXPECT_EQ(Ids(UI_MSG_ITEM_SRV139), std::vector<uint32_t>{12});
    ASSERT_EQ(NoticeRecorder::Of(UI_MSG_ITEM_SRV13F).size(), 1u);
    EXPECT_EQ(NoticeRecorder::Of(UI_MSG_ITEM_SRV13F)[0].words, (std::vector<uintptr_t>{0, 6}));
    EXPECT_EQ(Ids(UI_MSG_ITEM_SRV15F), std::vector<uint32_t>{4});
    EXPECT_EQ(NoticeRecorder::Of(UI_MSG_ITEM_SRV158)[0].words, (std::vector<uintptr_t>{1, 2, 3}));
    EXPECT_EQ(Ids(UI_MSG_ITEM_SRV161B), std::vector<uint32_t>{8});
    EXPECT_EQ(Ids(UI_MSG_ITEM_SRV161A), std::vector<uint32_t>{9});
    EXPECT_TRUE(NoticeRecorder::Of(UI_MSG_ITEM_DELETED).empty());
    EXPECT_EQ(NoticeRecorder::Of(UI_MSG_ITEM_SRV167)[0].words,
              (std::vector<uintptr_t>{1, 2, 1, 2, 0}));
    EXPECT_EQ(NoticeRecorder::Of(UI_MSG_ITEM_SRV16E)[0].words,
              (std::vector<uintptr_t>{3, 4, 0, 0, 0}));
}

TEST_F(ItemCliTest, BookTextsFillRowsAndColumnsOnDemand) {
    In(Msg(0x13B).U(3).U(2).Str(u"one").Str(u"two").Str(u"three").Str(u"four"));
    // Row and column are indices, so row 3 needs four rows and column 2 needs three cells. Only
    // the named row gets cells; the others stay empty.
    ASSERT_EQ(Ctx().bookTextTable.size(), 4u);
    EXPECT_TRUE(Ctx().bookTextTable[0].empty());
    ASSERT_EQ(Ctx().bookTextTable[3].size(), 3u);
    // Word 647 links the item to row 3 of the table.
    Detailed({.id = 12, .type = 9}, 1, 1, {CodeWord18(647, 3)});
    const char16_t* texts[4];
    ASSERT_TRUE(ItemCliGetBookPageText(12, 2, texts));
    EXPECT_EQ(std::u16string(texts[0]), u"one");
    EXPECT_EQ(std::u16string(texts[3]), u"four");
    // Column 1 exists but was never filled, so either a refusal or an empty text is accepted. The
    // text is read only after a true result.
    EXPECT_FALSE(ItemCliGetBookPageText(12, 1, texts) && *texts[0]);
    // Column 3 is past the row's end. The call fails but still points the texts at empty strings,
    // so a caller may read them.
    EXPECT_FALSE(ItemCliGetBookPageText(12, 3, texts));
    EXPECT_EQ(std::u16string(texts[0]), u"");
}

TEST_F(ItemCliTest, BookItemsAskForTheirBooksFiles) {
    consttest::ConstFileWriter w;
    consttest::AddSampleItems(w);
    const consttest::Bytes file = w.Write();
    ASSERT_TRUE(ConstLoad(file.data(), uint32_t(file.size())));
    // Book 0 lists files 11, 12 and 13 and has its own file 0x8000.
    Detailed({.id = 60, .type = 43}, 1, 1, {CodeWord18(647, 0)});
    // ITEM_BOOKS names no book, so this item asks for nothing, and neither does item 62, which
    // names book 0 but is not of type 43. Item 63 names a book the loaded data does not have and
    // is logged. One request remains, with the book's own file 0x8000 last, as 32768.
    Detailed({.id = 61, .type = 43}, 1, 1, {CodeWord18(647, ITEM_BOOKS)});
    Detailed({.id = 62, .type = 9}, 1, 1, {CodeWord18(647, 0)});
    Detailed({.id = 63, .type = 43}, 1, 1, {CodeWord18(647, 5)});
    EXPECT_EQ(itemfake::Calls(), std::vector<std::string>{"files 60 11 12 13 32768"});
    EXPECT_TRUE(svckit::LogCapture::Has("names book 5"));
    EXPECT_EQ(std::u16string(ItemCliGetElementName(0)), std::u16string(TextEncodeId(2457)));
    ConstUnload();
}

TEST_F(ItemCliTest, EquipSpecNeedsARecordAndSaneUnlockCounts) {
    Inventory();
    In(Msg(0x160).U(INV).List(1).U(0).U(5).U(2).U(1).U(2).U(3).U(4));
    EXPECT_TRUE(itemfake::Calls().empty() || !Called("spec 7 1 2")) << "no record yet";
    // Added by hand because none of the messages sent here creates it, and 0x160 passes its
    // entries on only when the inventory has one.
    Ctx().playerInventory->m_equipSpec = std::make_unique<ItemEquipSpec>();
    In(Msg(0x160).U(INV).List(1).U(0).U(5).U(2).U(1).U(2).U(3).U(4));
    EXPECT_TRUE(Called("spec 7 1 2"));
    // The third word of an entry is its unlock count. The first entry's 2 is accepted as before,
    // while the second entry's 4 is past ITEM_UPGRADE_SLOTS.
    svckit::LogCapture::lines.clear();
    In(Msg(0x160).U(INV).List(2).U(0).U(5).U(2).U(1).U(2).U(3).U(4).U(1).U(5).U(4).U(1).U(2).U(3).U(
        4));
    EXPECT_TRUE(svckit::LogCapture::Has("unlockCount <= ITEM_UPGRADE_SLOTS"));
}

// Nothing has been created, so each accessor must answer without an item or inventory. "None" is
// often a bound such as ITEM_BAG_SLOTS and not 0, since 0 is a valid slot.
TEST_F(ItemCliTest, AccessorsWithoutRecordsAnswerDefaults) {
    EXPECT_FALSE(ItemCliValidate(1));
    EXPECT_EQ(ItemCliGetItemBagIndex(1), ITEM_BAG_SLOTS);
    EXPECT_EQ(ItemCliGetEquipSlot(1), ITEM_EQUIP_SLOTS);
    EXPECT_EQ(ItemCliGetItemCategory(1), ITEM_CATEGORY_NONE);
    EXPECT_EQ(ItemCliGetBookIndex(1), ITEM_BOOKS);
    EXPECT_EQ(ItemCliGetItemInventory(1), 0u);
    EXPECT_FALSE(ItemCliHasPlayerInventory());
    EXPECT_EQ(ItemCliGetGold(), 0u);
    EXPECT_EQ(ItemCliGetBagSlotCount(0), 0u);
    EXPECT_EQ(ItemCliGetBagSlotCount(21), 0u);
    EXPECT_TRUE(svckit::LogCapture::Has("bagSlot < ITEM_BAG_SLOTS"));
    uint32_t state = 5;
    EXPECT_EQ(ItemCliGetEquippedItem(1, 9, &state), 0u);
    EXPECT_EQ(state, 0u);
    EXPECT_TRUE(svckit::LogCapture::Has("slot < ITEM_EQUIP_SLOTS"));
    // 4 is the last carried bag slot. The argument is signed, so -1 must be refused on its own and
    // not only by the upper bound.
    EXPECT_TRUE(ItemCliIsCarriedBag(4));
    EXPECT_FALSE(ItemCliIsCarriedBag(5));
    EXPECT_FALSE(ItemCliIsCarriedBag(-1));
    EXPECT_NE(ItemCliGetElementName(0), nullptr);
}

} // namespace
