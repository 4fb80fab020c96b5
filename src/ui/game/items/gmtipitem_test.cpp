/*
 * Tests the item tooltip controls against a table of fake game services. The fixture clears the
 * maps below and installs the table; a test fills the maps, creates a tooltip with Tip and reads
 * the coded text back from its child frames. Calls to the fake composer are logged in s_composed,
 * so a test can check which items were composed and with what arguments. The maps are shared state
 * that the fakes read at call time, so a value must be in place before the tooltip is created or
 * the change message is broadcast.
 */
#include "ui/game/items/gmtipitem.h"

#include "controls/ctlmarkupctl.h"
#include "event/frame/frameapi.h"
#include "text/coded.h"
#include "const/const.h"
#include "game/item/itcli.h"
#include "ui/controls/uictledit_test_util.h"

#include <map>
#include <string>
#include <vector>

namespace {
namespace gmtipitemtest {

// The arguments of one GetTooltipText call. The defaulted equality lets a test compare the whole
// log with an expected vector, which checks count, order and values at once.
struct Composed {
    uint32_t item, flags, quantity, value;
    bool operator==(const Composed&) const = default;
};
std::vector<Composed> s_composed;
std::map<uint32_t, std::u16string> s_descs; // item -> description literal ("" for none)
std::map<uint32_t, uint32_t> s_inventory;   // item -> inventory
std::map<uint32_t, uint32_t> s_carrier;     // inventory -> agent
std::map<uint32_t, uint32_t> s_level;       // known agent -> level
std::map<uint32_t, uint32_t> s_quantity;
// GetElement hands out the address of this one record whatever the id, so a test changes the
// element's flags here before it creates the tooltip.
ConstItemElement s_element{0, 0, 0};

// Only the last digit goes into the name: item 7 gives "Item7", and so would item 17. Items used
// together in a test need different last digits to be told apart.
std::u16string Name(uint32_t item) {
    return u"Item" + std::u16string(1, char16_t(u'0' + item % 10));
}
// The fakes and the expected values both pass through this function, so the checks compare coded
// text with coded text.
const char16_t* Literal(const std::u16string& text) {
    return TextEncode(1, TEXT_PARAM_LITERAL1, text.c_str(), 0);
}

const GmTipItemProcs s_tipTestProcs = {
    .GetTooltipText =
        [](uint32_t item, uint32_t flags, uint32_t quantity, uint32_t value, const char16_t** name,
           const char16_t** desc) {
            // Logged before the texts are built, so the entries stand in the order of the calls.
            s_composed.push_back({item, flags, quantity, value});
            // Static because the caller receives raw pointers into these strings after the lambda
            // has returned. The next call overwrites them, so the pointers hold only until then.
            static std::u16string nameText, descText;
            nameText = Literal(Name(item));
            // An item with no entry gets an empty one from operator[], and an empty description is
            // reported as a null pointer rather than as an empty literal.
            descText = s_descs[item].empty() ? u"" : Literal(s_descs[item]);
            *name = nameText.c_str();
            *desc = descText.empty() ? nullptr : descText.c_str();
            return true;
        },
    .GetPvpItemName =
        [](uint32_t, uint32_t, const char16_t** name, const char16_t** desc) {
            *name = *desc = nullptr;
            // This fake reports failure with null texts, which the last test uses to see what a
            // tooltip shows when its composition fails.
            return false;
        },
    .UnlockGet =
        [](uint32_t, uint32_t, const char16_t** name, uintptr_t* value) {
            *name = nullptr;
            *value = 0;
            return false;
        },
    .GetElementName = [](uint32_t) { return Literal(u"Element"); },
    .GetElement = [](uint32_t) -> const ConstItemElement* { return &s_element; },
    .GetQuantity = [](uint32_t item) { return s_quantity[item]; },
    .GetName = [](uint32_t item, uint32_t, uint32_t) { return Literal(Name(item)); },
    .GetItemInventory =
        [](uint32_t item) { return s_inventory.count(item) ? s_inventory[item] : 0u; },
    .InventoryGetAgent =
        [](uint32_t inventory) { return s_carrier.count(inventory) ? s_carrier[inventory] : 0u; },
    .IsAgentKnown = [](uint32_t agent) { return s_level.count(agent) != 0; },
    .GetLevel = [](uint32_t agent) { return s_level.count(agent) ? s_level[agent] : 0u; },
};

class GmTipItemTest : public uiskintest::UiCtlTextTest {
  protected:
    // The maps and the element outlive a single test, so they are reset here. The fake table goes
    // in after the base fixture is up, and TearDown takes it out before the base fixture goes
    // down.
    void SetUp() override {
        UiCtlTextTest::SetUp();
        s_composed.clear();
        s_descs.clear();
        s_inventory.clear();
        s_carrier.clear();
        s_level.clear();
        s_quantity.clear();
        s_element = {0, 0, 0};
        GmTipItemSetProcs(&s_tipTestProcs);
    }
    void TearDown() override {
        GmTipItemSetProcs(nullptr);
        UiCtlTextTest::TearDown();
    }
    // Each tooltip gets a fresh child code, 11 for the first in a test, so several can be open
    // side by side. The create pointer goes through as it is: null, a struct, or a number cast to
    // a pointer, as the element tooltip takes it.
    uint32_t Tip(FrameProc proc, const void* create, uint32_t styles = 0) {
        return Ctl(proc, styles, 0, 0, 300, 200, create, ++m_code);
    }
    // Gives an empty string when the control holds no text, so a comparison fails plainly instead
    // of reading from an empty array.
    static std::u16string Coded(uint32_t id, uint32_t code) {
        CArray<char16_t> text(32);
        CtlTextMlGetCodedText(FrameGetChild(id, code), &text);
        return text.Count() ? std::u16string(text.Ptr()) : std::u16string();
    }
    // The tooltip's own measure of its texts, without the frame around them.
    static Coord2f MeasureContent(uint32_t id, float w, float h) {
        Coord2f result{0, 0};
        FrameMsgMeasure m{w, h, &result};
        Deliver(id, FRAME_MSG_MEASURE, &m, nullptr);
        return result;
    }
    uint32_t m_code = 10;
};

} // namespace gmtipitemtest
} // namespace

using namespace gmtipitemtest;

TEST_F(GmTipItemTest, ShowsTheComposedTitleAndDescription) {
    s_descs[7] = u"Sharp";
    const GmTipItemCreate create = {7, GM_TIP_ITEM_ALL_PARTS};
    const uint32_t id = Tip(GmTipItemProc, &create);
    EXPECT_EQ(Coded(id, GM_TIP_ITEM_CHILD_TITLE), Literal(Name(7)));
    EXPECT_EQ(Coded(id, GM_TIP_ITEM_CHILD_DESC), Literal(u"Sharp"));
    // One entry proves that title and description come from a single composition. The 255 is the
    // part mask passed on; quantity and value stay 0 for a plain item tooltip.
    EXPECT_EQ(s_composed, (std::vector<Composed>{{7, 255, 0, 0}}));
    EXPECT_EQ(FrameGetMouseFlags(FrameGetChild(id, GM_TIP_ITEM_CHILD_TITLE)), 0u);

    // Without a description the text is the empty text; without an item nothing is composed.
    const GmTipItemCreate bare = {8, GM_TIP_ITEM_ALL_PARTS};
    EXPECT_EQ(Coded(Tip(GmTipItemProc, &bare), GM_TIP_ITEM_CHILD_DESC),
              std::u16string(TextEncodeId(1)));
    s_composed.clear();
    const GmTipItemCreate none = {0, GM_TIP_ITEM_ALL_PARTS};
    EXPECT_EQ(FrameGetChild(Tip(GmTipItemProc, &none), GM_TIP_ITEM_CHILD_TITLE), 0u);
    EXPECT_EQ(FrameGetChild(Tip(GmTipItemProc, nullptr), GM_TIP_ITEM_CHILD_TITLE), 0u);
    EXPECT_TRUE(s_composed.empty());
}

// The level is found through a chain of lookups: item 7 lies in inventory 2, that belongs to agent
// 60, and agent 60 has level 15. A break in the chain gives 0, and so does leaving out the style.
TEST_F(GmTipItemTest, ComposesForTheCarriersLevelWhenAsked) {
    s_inventory = {{7, 2}};
    s_carrier = {{2, 60}, {3, 61}};
    s_level = {{60, 15}};
    s_inventory[9] = 3; // carried by an agent that is not known
    struct Case {
        uint32_t item, styles, level;
    } cases[] = {
        {7, GM_TIP_ITEM_STYLE_CARRIER_LEVEL, 15},
        {7, 0, 0},
        {8, GM_TIP_ITEM_STYLE_CARRIER_LEVEL, 0}, // in no inventory
        {9, GM_TIP_ITEM_STYLE_CARRIER_LEVEL, 0},
    };
    for (const Case& c : cases) {
        s_composed.clear();
        const GmTipItemCreate create = {c.item, GM_TIP_ITEM_ALL_PARTS};
        Tip(GmTipItemProc, &create, c.styles);
        // An assertion that ends the test, because the next line indexes the first entry.
        ASSERT_EQ(s_composed.size(), 1u);
        EXPECT_EQ(s_composed[0].value, c.level) << c.item << " " << c.styles;
    }
}

TEST_F(GmTipItemTest, MeasuresTitleGapAndDescriptionWithinTheWidthLimit) {
    s_descs[7] = u"Sharp";
    const GmTipItemCreate create = {7, GM_TIP_ITEM_ALL_PARTS};
    const uint32_t tip = Tip(GmTipItemProc, &create);
    // The children are measured on their own first, so the expected heights follow the font
    // instead of being fixed numbers.
    const Coord2f title = Measure(FrameGetChild(tip, GM_TIP_ITEM_CHILD_TITLE), 400, 1000);
    const Coord2f desc = Measure(FrameGetChild(tip, GM_TIP_ITEM_CHILD_DESC), 400, 1000);
    ASSERT_GT(title.y, 0.0f);
    ASSERT_GT(desc.y, 0.0f);
    // The 5 is the gap between title and description.
    EXPECT_EQ(MeasureContent(tip, 1000, 1000).y, title.y + 5 + desc.y);
    // The height given is never exceeded.
    EXPECT_EQ(MeasureContent(tip, 1000, title.y + 2).y, title.y + 2);
    // An empty description adds no gap.
    CtlTextMlSetCodedText(FrameGetChild(tip, GM_TIP_ITEM_CHILD_DESC), u"");
    EXPECT_EQ(MeasureContent(tip, 1000, 1000).y, title.y);

    // A description of 120 wide letters wants more room than the limit allows, so the width comes
    // out as exactly the maximum. When 250 is offered, the smaller offer binds.
    s_descs[6] = std::u16string(120, u'w');
    const GmTipItemCreate wide = {6, GM_TIP_ITEM_ALL_PARTS};
    const uint32_t long_ = Tip(GmTipItemProc, &wide);
    EXPECT_EQ(MeasureContent(long_, 1000, 1000).x, GM_TIP_ITEM_MAX_WIDTH);
    EXPECT_LE(MeasureContent(long_, 250, 1000).x, 250.0f);

    // A pair puts half a line between its two items.
    s_descs[8] = u"Blunt";
    const GmTipItemValueCreate pair = {7, 8, GM_TIP_ITEM_ALL_PARTS};
    const uint32_t both = Tip(GmTipItemPairProc, &pair);
    const float line = FrameGetTextHeight(both);
    // Both items have a one-word description, so the height measured for item 7 stands for item 8
    // as well and is simply doubled.
    EXPECT_EQ(MeasureContent(both, 1000, 1000).y, 2 * (title.y + 5 + desc.y) + line * 0.5f);
}

// The quantity is divided by the stack size and rounded down: 250 / 100 gives 2 full stacks and
// 100 / 100 gives 1, both shown with text 1060. With 60 / 100 there is no full stack, and text
// 1061 names just the stack size.
TEST_F(GmTipItemTest, StackLineCountsFullStacks) {
    struct Case {
        uint32_t quantity, stack;
        std::u16string line;
    } cases[] = {
        {250, 100, TextEncode(1060, 10, Literal(Name(7)), 1, 2u, 2, 100u, 0)},
        {100, 100, TextEncode(1060, 10, Literal(Name(7)), 1, 1u, 2, 100u, 0)},
        {60, 100, TextEncode(1061, 10, Literal(Name(7)), 1, 100u, 0)},
    };
    for (const Case& c : cases) {
        s_quantity[7] = c.quantity;
        const GmTipItemValueCreate create = {7, c.stack, GM_TIP_ITEM_ALL_PARTS};
        const uint32_t id = Tip(GmTipItemStackProc, &create);
        EXPECT_EQ(Coded(id, GM_TIP_ITEM_CHILD_DESC2), c.line) << c.quantity;
        EXPECT_EQ(Coded(id, GM_TIP_ITEM_CHILD_TITLE), Literal(Name(7)));
    }
    // A stack size of 0 is refused: the tooltip stays empty.
    const GmTipItemValueCreate zero = {7, 0, GM_TIP_ITEM_ALL_PARTS};
    EXPECT_EQ(FrameGetChild(Tip(GmTipItemStackProc, &zero), GM_TIP_ITEM_CHILD_DESC2), 0u);
}

TEST_F(GmTipItemTest, ItemChangesRecomposeOnlyTheirOwnTexts) {
    const GmTipItemValueCreate pair = {7, 8, GM_TIP_ITEM_ALL_PARTS};
    const uint32_t id = Tip(GmTipItemPairProc, &pair);
    EXPECT_EQ(Coded(id, GM_TIP_ITEM_CHILD_TITLE), Literal(Name(7)));
    EXPECT_EQ(Coded(id, GM_TIP_ITEM_CHILD_TITLE2), Literal(Name(8)));
    // A second tooltip stays open on item 5, so the broadcasts below reach both and show that each
    // reacts to its own items.
    const GmTipItemValueCreate kind = {5, 33, GM_TIP_ITEM_ALL_PARTS};
    Tip(GmTipItemKindProc, &kind);
    // Drops the compositions made while the tooltips were created; what follows counts
    // recompositions alone.
    s_composed.clear();

    FrameBroadcastMsg(UI_MSG_ITEM_CHANGED, reinterpret_cast<void*>(uintptr_t(9)), nullptr);
    EXPECT_TRUE(s_composed.empty());
    s_descs[8] = u"Blunt";
    FrameBroadcastMsg(UI_MSG_ITEM_CHANGED, reinterpret_cast<void*>(uintptr_t(8)), nullptr);
    // A single entry shows that item 7, the other half of the pair, was not composed again.
    EXPECT_EQ(s_composed, (std::vector<Composed>{{8, 255, 0, 0}}));
    EXPECT_EQ(Coded(id, GM_TIP_ITEM_CHILD_DESC2), Literal(u"Blunt"));
    s_composed.clear();
    // The composition value goes where the quantity would.
    FrameBroadcastMsg(UI_MSG_ITEM_CHANGED, reinterpret_cast<void*>(uintptr_t(5)), nullptr);
    EXPECT_EQ(s_composed, (std::vector<Composed>{{5, 255, 33, 0}}));
}

TEST_F(GmTipItemTest, ElementTooltipNamesTheElementAndItsHint) {
    // Bit 0 of the flags picks the hint: 1 gives text 2458, while 0 and 2, which leave that bit
    // clear, give 2457.
    const std::pair<uint32_t, uint32_t> cases[] = {{0, 2457}, {1, 2458}, {2, 2457}};
    for (const auto& [flags, text] : cases) {
        s_element.flags = flags;
        // The element id itself, 12, travels in the create pointer; there is no struct behind it.
        const uint32_t id =
            Tip(GmTipItemElementProc, reinterpret_cast<const void*>(uintptr_t(12)));
        EXPECT_EQ(Coded(id, GM_TIP_ITEM_CHILD_TITLE), Literal(u"Element"));
        EXPECT_EQ(Coded(id, GM_TIP_ITEM_CHILD_DESC), std::u16string(TextEncodeId(text)))
            << flags;
    }
    // Failed compositions leave empty texts rather than stale ones.
    const GmTipItemCreate pvp = {3, GM_TIP_ITEM_ALL_PARTS};
    EXPECT_EQ(Coded(Tip(GmTipItemPvpProc, &pvp), GM_TIP_ITEM_CHILD_TITLE),
              std::u16string(TextEncodeId(1)));
}
