/*
 * Checks the item slot on two levels. The rules that need no frame (display word, upgrade sound
 * and mode, cursor, drag verdict) are called directly with tables of cases over a fake item world.
 * The live slot is built inside a pane and driven with mouse, drag and broadcast messages, while
 * the pane and a screen frame write what reaches them as short text lines into one shared log.
 * Tests compare that log, and the world's own log of sends and sounds, with the exact lines in
 * order. Taking a log empties it, so an expectation covers only what happened since the last take.
 */
#include "ui/game/items/inventory/invslot.h"

#include "base/util/file.h"
#include "event/frame/frame_local.h"
#include "event/frame/frame_seams_test_util.h"
#include "event/frame/frameapi.h"
#include "event/frame/framecursor.h"
#include "event/frame/frameinput.h"
#include "game/item/itinv.h"
#include "ui/controls/uictl_test_util.h"
#include "ui/game/items/controls/uictlitemimage.h"
#include "ui/game/items/gmitem_test_util.h"

#include <string>
#include <vector>

namespace {
namespace invslottest {

using gmitemtest::GmItemWorld;
using gmitemtest::Item;
using Sent = std::vector<std::string>;

constexpr uint32_t ARMOR = 24; // a type with an equip slot in the item world

// What the slot's parent and the game screen heard.
std::vector<std::string> s_heard;

// Adds one printf-style line to the log. vsnprintf cuts a line that does not fit the 128 bytes,
// and push_back copies the buffer into a string, so the local array may go away.
void Heard(const char* format, ...) {
    char line[128];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof(line), format, args);
    va_end(args);
    s_heard.push_back(line);
}

// Turns the slot's notifications into log lines and answers them with 0. Ids below
// INV_SLOT_NOTIFY_BOOK_PAGE are swallowed without a line, and all other messages go to the base
// procedure.
int ParentProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    if (hdr->msgId == FRAME_MSG_NOTIFY && p1) {
        const auto* n = static_cast<const FrameNotify*>(p1);
        // Some notifications carry a plain number in the pointer itself, such as the item id of a
        // use, so the pointer is read back as a 32-bit number for the last branch.
        const uint32_t word = uint32_t(reinterpret_cast<uintptr_t>(n->param1));
        // A move without its record does not match here and falls to the last branch, where it is
        // logged as "notify 10 0" instead of being read through null.
        if (n->notifyId == INV_SLOT_NOTIFY_MOVE && n->param1) {
            const auto* m = static_cast<const InvSlotMove*>(n->param1);
            Heard("move %u ask %u", m->itemId, m->askQuantity);
        } else if (n->notifyId == INV_SLOT_NOTIFY_CLICK ||
                   n->notifyId == INV_SLOT_NOTIFY_DOUBLE_CLICK) {
            const auto* c = static_cast<const Coord2f*>(n->param1);
            // A missing point is logged as -1 -1, which no click in these tests produces.
            Heard("%s %.0f %.0f", n->notifyId == INV_SLOT_NOTIFY_CLICK ? "click" : "double",
                  c ? c->x : -1.f, c ? c->y : -1.f);
        } else if (n->notifyId == INV_SLOT_NOTIFY_BOOK_PAGE) {
            // Only the presence of the drag's data is logged, because a pointer value would differ
            // from run to run.
            Heard("page %s", n->param1 ? "data" : "none");
        } else if (n->notifyId >= INV_SLOT_NOTIFY_BOOK_PAGE) { // not the frame system's own
            Heard("notify %u %u", n->notifyId, word);
        }
        return 0;
    }
    return FrameCallBaseProc(hdr, p1, p2);
}

// Logs the uses that the slot hands to the game screen. The order of the ids differs by line: a
// dye line names the dye first, while salvage and upgrade lines name the target first.
int ScreenProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    switch (hdr->msgId) {
    case UI_MSG_INV_DYE: {
        const auto* m = static_cast<const InvDyeMsg*>(p1);
        Heard("dye %u on %u", uint32_t(m->dyeItemId), uint32_t(m->itemId));
        return 0;
    }
    case UI_MSG_INV_SALVAGE: {
        const auto* m = static_cast<const InvSalvageMsg*>(p1);
        Heard("salvage %u with %u", uint32_t(m->targetItemId), uint32_t(m->kitItemId));
        return 0;
    }
    case UI_MSG_INV_UPGRADE: {
        const auto* m = static_cast<const InvUpgradeMsg*>(p1);
        Heard("upgrade mode %u %u with %u", uint32_t(m->mode), uint32_t(m->targetItemId),
              uint32_t(m->upgradeItemId));
        return 0;
    }
    default:
        return FrameCallBaseProc(hdr, p1, p2);
    }
}

// Packs a number into a pointer-sized message parameter, the reverse of the cast in ParentProc.
void* W(uint32_t v) {
    return reinterpret_cast<void*>(uintptr_t(v));
}

// Gives each test a pane at (100, 100) as the slots' parent and a screen frame beside it. The item
// world is a member, so it exists before SetUp runs and is destroyed only after TearDown.
class InvSlotTest : public uiskintest::UiCtlTextSkinTest {
  protected:
    void SetUp() override {
        UiCtlTextSkinTest::SetUp();
        GmCtlItemImageInstall(&gmitemtest::s_itemImageProcs);
        // The log is a global, so lines left by an earlier test have to go before this one starts.
        s_heard.clear();
        m_pane = FrameCreate(m_parent, 0, 50, ParentProc, nullptr, nullptr);
        FrameSetRect(m_pane, Coord2f{100, 100}, Coord2f{300, 300});
        m_screen = FrameCreate(m_parent, 0, 51, ScreenProc, nullptr, nullptr);
        // These are the messages that ScreenProc has cases for; keep the two lists in step.
        for (uint32_t msg : {UI_MSG_INV_DYE, UI_MSG_INV_SALVAGE, UI_MSG_INV_UPGRADE})
            FrameRegisterMsg(m_screen, msg);
        FrameLayoutRun();
    }
    void TearDown() override {
        // A test may end with a drag still running, as the mouse routing test does. It is
        // cancelled first, while the slot and the fake item image calls are still in place.
        if (FrameIsDragging())
            FrameDragCancel();
        GmCtlItemImageInstall(nullptr);
        UiCtlTextSkinTest::TearDown();
    }
    // Makes a slot in the pane and sets it up through its messages, with the flags and the use
    // mask before the item. Every slot gets the same place, so two slots in one test overlap and
    // have to be addressed by their id.
    uint32_t Slot(uint32_t item, uint32_t flags, uint32_t useMask = 0) {
        // The counter gives each slot of a test a child code of its own within the pane.
        const uint32_t id = FrameCreate(m_pane, 0, ++m_code, InvSlotProc, nullptr, nullptr);
        FrameSetRect(id, Coord2f{10, 20}, Coord2f{52, 64});
        FrameLayoutRun();
        FrameSendMsg(id, INV_SLOT_MSG_SET_FLAGS, W(flags), nullptr);
        FrameSendMsg(id, INV_SLOT_MSG_SET_USE_MASK, W(useMask), nullptr);
        FrameSendMsg(id, INV_SLOT_MSG_SET_ITEM, W(item), nullptr);
        return id;
    }
    // Asks the slot about a drag and drops it when answered; returns the answer.
    static int DragOnto(uint32_t slot, uint32_t kind, uint32_t item, uint32_t modifiers = 0) {
        return gmitemtest::DragItemOnto(slot, kind, item, modifiers);
    }
    // Sends a left-button message straight to the slot, without the mouse routing. The coordinates
    // are the slot's own, so (6, 7) here is (16, 27) in the pane.
    static void Mouse(uint32_t slot, uint32_t msg, float x, float y, uint32_t dbl = 0) {
        FrameMsgMouse m{};
        m.button = FRAME_MOUSE_BUTTON_LEFT;
        m.doubleClick = dbl;
        m.x = x;
        m.y = y;
        m.over = 1;
        IFrameSend(IFrameFromId(slot), msg, &m, nullptr);
    }
    // Returns the log and leaves it empty through the swap.
    static std::vector<std::string> TakeHeard() {
        std::vector<std::string> heard;
        heard.swap(s_heard);
        return heard;
    }
    GmItemWorld m_world;
    uint32_t m_pane = 0, m_screen = 0, m_code = 0;
};

} // namespace invslottest
} // namespace

using namespace invslottest;

TEST(InvSlotDisplay, WordFromFlagsCellAndState) {
    // The display word has its own bits, which are not the slot flags. Cell 2 in an empty slot
    // gives 1, while cell 13 gives 3 even under an item, and 6 once the slot is inactive. Being
    // lifted or offered gives 0x1000 and drops the bit of cell 2.
    struct Case {
        uint32_t flags, cell;
        bool empty, drop, offered;
        uint32_t want;
    } cases[] = {
        {0, INV_SLOT_CELL_NONE, true, false, false, 0},
        {0, 2, true, false, false, 1},   // an empty slot shows its cell
        {0, 2, false, false, false, 0},  // an item hides it
        {0, 13, false, false, false, 3}, // cells 13 and 16 always show
        {0, 16, true, false, false, 3},
        {INV_SLOT_INACTIVE, 13, false, false, false, 6},
        {INV_SLOT_LIFTED, 2, true, false, false, 0x1000},
        {INV_SLOT_INACTIVE, 2, true, false, true, 0x1000}, // offered hides the cell
        {INV_SLOT_HIGHLIGHT | INV_SLOT_FOREGROUND, INV_SLOT_CELL_NONE, false, false, false, 0x820},
        {INV_SLOT_MARK_A | INV_SLOT_MARK_B | INV_SLOT_MARK_C, 2, false, true, false, 0x9C0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(InvSlotDisplayWord(c.flags, c.cell, c.empty, c.drop, c.offered), c.want)
            << std::hex << c.flags << " cell " << std::dec << c.cell;
}

TEST(InvSlotUpgrade, SoundAndMode) {
    // The mode depends on the flags alone: 0x10000 gives 0, 0x100000 gives 1, 0x4000000 gives 2
    // and no flag gives 3. The sound needs the modifier as well: modifier 2 gives the first
    // upgrade sound with 0x10000 and the next one with 0x100000, but the general sound when
    // neither flag is set.
    struct Case {
        uint32_t modifier, flags, sound, mode;
    } cases[] = {
        {2, 0x10000, GM_ITEM_SOUND_UPGRADE_1, 0},
        {2, 0x100000, GM_ITEM_SOUND_UPGRADE_1 + 1, 1},
        {2, 0x110000, GM_ITEM_SOUND_UPGRADE_1, 0}, // flag 0x10000 wins
        {26, 0x10000, GM_ITEM_SOUND_UPGRADE_10, 0},
        {32, 0x100000, GM_ITEM_SOUND_UPGRADE_1 + 7, 1},
        {36, 0x10000, GM_ITEM_SOUND_UPGRADE_1 + 8, 0},
        {7, 0x10000, GM_ITEM_SOUND_UPGRADE, 0},   // a modifier not listed
        {2, 0x4000000, GM_ITEM_SOUND_UPGRADE, 2}, // neither flag
        {2, 0, GM_ITEM_SOUND_UPGRADE, 3},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(InvSlotUpgradeSound(c.modifier, c.flags), c.sound) << c.modifier;
        EXPECT_EQ(InvSlotUpgradeMode(c.flags), c.mode) << std::hex << c.flags;
    }
}

TEST(InvSlotCursor, FollowsTheAnswer) {
    // An answer of 0 shows the refused cursor. For a salvage kit a nonzero answer is not enough:
    // 11 shows the alternative salvage cursor, 8 and 12 the usual one, and 3 is still shown as
    // refused.
    struct Case {
        uint32_t kind;
        int answer;
        uint32_t want;
    } cases[] = {
        {INV_DRAG_ITEM, 3, INV_CURSOR_ACCEPTED},
        {INV_DRAG_BAG_ITEM, 0, INV_CURSOR_REFUSED},
        {INV_DRAG_DYE, 7, INV_CURSOR_TOOL},
        {INV_DRAG_TYPE21, 0, INV_CURSOR_REFUSED},
        {INV_DRAG_SALVAGE_KIT, 11, INV_CURSOR_SALVAGE_ALT},
        {INV_DRAG_SALVAGE_KIT, 12, INV_CURSOR_SALVAGE},
        {INV_DRAG_SALVAGE_KIT, 8, INV_CURSOR_SALVAGE},
        {INV_DRAG_SALVAGE_KIT, 3, INV_CURSOR_REFUSED},
    };
    for (const Case& c : cases)
        EXPECT_EQ(InvSlotCursorFor(c.kind, c.answer), c.want) << c.kind << " " << c.answer;
}

// Answer 3 accepts a move, 6 uses the item on the equip slot, 8 lets the drop come but ignores it,
// and 0 refuses. A book page is also accepted with 3, but it has no item to report as hovering.
TEST(InvSlotJudge, MovesAndBags) {
    GmItemWorld world;
    Item(10, 2).canUse = false; // a plain item
    gmitemtest::FakeItem& sword = Item(11, 2);
    sword.canUse = true;
    // This matches use mask 0x1 of the equip slot rows, so the sword is answered with 6 there.
    // With INV_SLOT_LOCKED the same slot answers 3, an ordinary move.
    sword.useKind = 0x1;
    Item(12, 2).equipSlot = 2; // worn
    Item(20, ITEM_TYPE_BAG);   // a bag not in use
    gmitemtest::FakeItem& fullBag = Item(21, ITEM_TYPE_BAG);
    // In use as bag 1 and holding three items, so it counts as a full bag: a plain cell refuses
    // it, but on the bag bar it can change places with bag 23.
    fullBag.bagSlot = 1;
    fullBag.held = 3;
    gmitemtest::FakeItem& bag4 = Item(22, ITEM_TYPE_BAG);
    // The bag in place 4 has a rule of its own. It refuses item 10, which cannot be used, and
    // takes item 11, which can.
    bag4.bagSlot = 4;
    gmitemtest::FakeItem& bag2 = Item(23, ITEM_TYPE_BAG);
    bag2.bagSlot = 2;
    constexpr uint32_t CELL = INV_SLOT_TAKES_ITEM;
    constexpr uint32_t BAR =
        INV_SLOT_TAKES_EMPTY_BAG | INV_SLOT_TAKES_FULL_BAG | INV_SLOT_TAKES_ITEM;
    struct Case {
        // The view is item id, flags and use mask. INV_SLOT_NO_EQUIPPED shows why the item
        // matters: worn item 12 is refused by a slot that holds item 10, since that would be a
        // swap, but an empty slot with the same flag takes it.
        InvSlotView slot;
        uint32_t kind, item;
        int want;
        // The item expected back as hovering. It is 0 for the refusals except that of bag 4, which
        // still reports item 10.
        uint32_t hover;
    } cases[] = {
        {{0, CELL, 0}, INV_DRAG_ITEM, 10, 3, 10},
        {{10, CELL, 0}, INV_DRAG_ITEM, 10, 0, 0},  // onto itself
        {{10, 0, 0}, INV_DRAG_ITEM, 11, 0, 0},     // takes no items
        {{0, CELL, 0x1}, INV_DRAG_ITEM, 11, 6, 0}, // used on this equip slot
        {{0, CELL | INV_SLOT_LOCKED, 0x1}, INV_DRAG_ITEM, 11, 3, 11},
        {{10, CELL | INV_SLOT_NO_EQUIPPED, 0}, INV_DRAG_ITEM, 12, 0, 0},
        {{0, CELL | INV_SLOT_NO_EQUIPPED, 0}, INV_DRAG_ITEM, 12, 3, 12},
        {{23, BAR, 0}, INV_DRAG_ITEM, 10, 3, 10}, // into bag 2 from the bag bar
        {{22, BAR, 0}, INV_DRAG_ITEM, 10, 0, 10}, // bag 4 refuses an unusable item
        {{22, BAR, 0}, INV_DRAG_ITEM, 11, 3, 11}, // a usable one goes in
        {{23, 0, 0}, INV_DRAG_ITEM, 10, 8, 0},    // an in-use bag: delivered, ignored
        {{23, 0, 0}, INV_DRAG_ITEM, 23, 8, 0},
        {{0, CELL, 0}, INV_DRAG_BAG_ITEM, 21, 0, 0}, // a full bag into a cell
        {{0, CELL | INV_SLOT_TAKES_EMPTY_BAG, 0}, INV_DRAG_BAG_ITEM, 20, 3, 20},
        {{23, BAR, 0}, INV_DRAG_BAG_ITEM, 21, 3, 21}, // bags swap on the bar
        {{0, 0, 0}, INV_DRAG_BOOK_PAGE, 0, 3, 0},
        {{10, 0, 0}, INV_DRAG_BOOK_PAGE, 0, 0, 0},
        {{10, CELL, 0}, INV_DRAG_TYPE21, 11, 0, 0},
        {{10, CELL, 0}, 99, 11, 0, 0},
    };
    for (const Case& c : cases) {
        // No row expects 77, so a verdict that left the output unwritten would fail the check
        // below.
        uint32_t hover = 77;
        EXPECT_EQ(InvSlotJudge(c.slot, c.kind, c.item, &hover), c.want)
            << "slot " << c.slot.itemId << " kind " << c.kind << " item " << c.item;
        EXPECT_EQ(hover, c.hover) << "slot " << c.slot.itemId << " item " << c.item;
    }
}

TEST(InvSlotJudge, UseOneItemOnAnother) {
    GmItemWorld world;
    Item(10, ARMOR, 0x8000000).inventory = 1; // armour of the player
    Item(11, ARMOR).inventory = 1;
    Item(12, 2).inventory = 1;
    Item(30, ITEM_TYPE_COMPONENT, 0x4000000); // needs a base with 0x8000000
    Item(31, ITEM_TYPE_COMPONENT, 0x10000);
    Item(40, GM_ITEM_TYPE_DYE);
    Item(50, 2); // a tool
    // Pairs of base and component that combine. Bases 11 and 70 are listed with component 30 on
    // purpose: the pair itself is allowed, so only the missing flag 0x8000000 can be what refuses
    // them. Item 70 is never created and serves as the base without data.
    gmitemtest::s_combines = {{10, 30}, {11, 30}, {11, 31}, {70, 30}, {70, 31}};
    struct Case {
        uint32_t slotItem, kind, item;
        int want;
    } cases[] = {
        {10, INV_DRAG_UPGRADE, 30, 2},
        {11, INV_DRAG_UPGRADE, 30, 0}, // the base lacks the flag the
                                       // component needs
        {70, INV_DRAG_UPGRADE, 30, 0}, // nor can a base without data show it
        {70, INV_DRAG_UPGRADE, 31, 2},
        {11, INV_DRAG_UPGRADE, 31, 2},
        {12, INV_DRAG_UPGRADE, 31, 0}, // does not combine
        {11, INV_DRAG_UPGRADE, 11, 0}, // itself
        {11, INV_DRAG_DYE, 40, 7},
        {40, INV_DRAG_DYE, 40, 0}, // a dye is not dyed
        {0, INV_DRAG_DYE, 40, 0},
        {11, INV_DRAG_TOOL, 50, 13},
        {0, INV_DRAG_TOOL, 50, 0},
        {50, INV_DRAG_TOOL, 50, 0},
    };
    for (const Case& c : cases) {
        uint32_t hover = 0;
        EXPECT_EQ(
            InvSlotJudge(InvSlotView{c.slotItem, INV_SLOT_TAKES_ITEM, 0}, c.kind, c.item, &hover),
            c.want)
            << c.slotItem << " kind " << c.kind << " " << c.item;
    }
}

// Answer 11 is given for a target flagged 0x10000 under the plain kit, 12 for the expert's kit or
// for a target that only yields materials, and 0 when the kit cannot be used on it.
TEST(InvSlotJudge, SalvageKits) {
    GmItemWorld world;
    auto& basic = Item(60, 2); // a kit
    (void)basic;
    Item(61, 2).modifier606 = 3; // an expert's kit
    Item(62, 2).modifier606 = 6; // a kit that yields no materials
    struct Case {
        // ITEM_FORMULAS as the formula means that the target has no materials to give. With flag
        // 0x10000 such a target still gets 11 from kit 60, without the flag it gets 0, and with
        // formula 5 and no flag it gets 12.
        uint32_t type, flags, formula, modifier603, kit;
        int want;
    } cases[] = {
        {24, 0x10000, ITEM_FORMULAS, 46, 60, 11},
        {24, 0x10000, ITEM_FORMULAS, 46, 61, 12}, // the expert's kit
        {24, 0, 5, 46, 60, 12},                   // materials only
        {24, 0, 5, 46, 62, 0},                    // no materials from this kit
        {24, 0, ITEM_FORMULAS, 46, 60, 0},        // nothing to salvage
        {24, 0x800000, ITEM_FORMULAS, 46, 60, 0},
        {24, 0x800000 | 0x10000, 5, 46, 60, 11},
        {24, 0x20000 | 0x10000, 5, 46, 60, 11},
        {24, 0x10000000 | 0x10000, 5, 46, 60, 0}, // never salvaged
        {3, 0x10000, 5, 46, 60, 0},               // a bag
        {31, 0x10000, 5, 46, 60, 0},
        {24, 0x10000, 5, 2, 60, 0}, // an upgrade component
        {24, 0x1100 | 0x10000, 5, 46, 60, 11},
    };
    for (const Case& c : cases) {
        // Item 70 is described anew for each row, and the two fields below are set every time, so
        // no row depends on the one before it.
        gmitemtest::FakeItem& target = Item(70, c.type, c.flags);
        target.formula = c.formula;
        target.modifier603 = c.modifier603;
        uint32_t hover = 0;
        // The view has no flags at all: a kit is judged by the target item, and the slot need not
        // accept items for it.
        EXPECT_EQ(InvSlotJudge(InvSlotView{70, 0, 0}, INV_DRAG_SALVAGE_KIT, c.kit, &hover), c.want)
            << "type " << c.type << " flags " << std::hex << c.flags << std::dec << " formula "
            << c.formula << " kit " << c.kit;
    }
    uint32_t hover = 0;
    // A kit dropped on itself is refused.
    EXPECT_EQ(InvSlotJudge(InvSlotView{60, 0, 0}, INV_DRAG_SALVAGE_KIT, 60, &hover), 0);
}

TEST_F(InvSlotTest, DropsReportMovesAndCarryOutUses) {
    Item(10, 2).canUse = false;
    gmitemtest::FakeItem& sword = Item(11, 2);
    sword.canUse = true;
    sword.useKind = 0x1;
    Item(12, ARMOR).inventory = 1;
    Item(13, 2).inventory = 1; // not equipment: dyes mix at once
    Item(40, GM_ITEM_TYPE_DYE);
    Item(50, 2);
    Item(60, 2);
    // Flag 0x100000 is what makes the upgrade line below say mode 1.
    Item(31, ITEM_TYPE_COMPONENT, 0x100000).modifier603 = 5;
    gmitemtest::s_combines = {{12, 31}};
    const uint32_t cell = Slot(0, INV_SLOT_TAKES_ITEM);
    EXPECT_EQ(DragOnto(cell, INV_DRAG_ITEM, 10, INV_SLOT_MODIFIER_ASK_QUANTITY), 3);
    // A refused drag is not dropped, so this one leaves no line in the log.
    EXPECT_EQ(DragOnto(cell, INV_DRAG_BAG_ITEM, 10), 0);
    // The same slot takes both kinds of drop: item 11 matches the mask and is used, while item 10
    // does not and is reported as a move.
    const uint32_t hand = Slot(0, INV_SLOT_TAKES_ITEM, 0x1);
    EXPECT_EQ(DragOnto(hand, INV_DRAG_ITEM, 11), 6);
    EXPECT_EQ(DragOnto(hand, INV_DRAG_ITEM, 10), 3);
    // The middle line is INV_SLOT_NOTIFY_USE (11) for item 11. Only the first drop held the
    // quantity modifier, hence ask 1 and then ask 0.
    EXPECT_EQ(TakeHeard(), (Sent{"move 10 ask 1", "notify 11 11", "move 10 ask 0"}));

    const uint32_t armor = Slot(12, INV_SLOT_TAKES_ITEM);
    EXPECT_EQ(DragOnto(armor, INV_DRAG_DYE, 40), 7);
    EXPECT_EQ(DragOnto(armor, INV_DRAG_TOOL, 50), 13);
    EXPECT_EQ(DragOnto(armor, INV_DRAG_UPGRADE, 31), 2);
    const uint32_t plain = Slot(13, INV_SLOT_TAKES_ITEM);
    EXPECT_EQ(DragOnto(plain, INV_DRAG_DYE, 40), 7);
    // Only the dye on item 12 is passed to the screen. Item 13 gets the same answer 7, but its dye
    // is sent at once and appears in the world's log below as "71 13 1 40".
    EXPECT_EQ(TakeHeard(), (Sent{"dye 40 on 12", "upgrade mode 1 12 with 31"}));
    EXPECT_EQ(GmItemWorld::TakeSent(),
              (Sent{"73 50 12", "sound 3", "sound 8", "71 13 1 40", "sound 2"}));
}

TEST_F(InvSlotTest, RefusesDragsWithoutAKnownItem) {
    Item(10, 2);
    const uint32_t cell = Slot(0, INV_SLOT_TAKES_ITEM);
    EXPECT_EQ(DragOnto(cell, INV_DRAG_ITEM, 99), 0); // unknown
    EXPECT_EQ(DragOnto(cell, INV_DRAG_ITEM, 0), 0);
    InvItemDrag wrongKind = {INV_DRAG_BAG_ITEM, 10}; // the record disagrees with the kind word
    // Starting from -1 shows that the slot itself wrote the refusal, which a start value of 0
    // would hide.
    int answer = -1;
    FrameMsgDrag d{};
    d.dragFlags = INV_DRAG_ITEM;
    d.data = &wrongKind;
    d.acceptedOut = &answer;
    IFrameSend(IFrameFromId(cell), FRAME_MSG_DRAG_OVER, &d, nullptr);
    EXPECT_EQ(answer, 0);
    d.data = nullptr;
    answer = -1;
    IFrameSend(IFrameFromId(cell), FRAME_MSG_DRAG_OVER, &d, nullptr);
    EXPECT_EQ(answer, 0);
    // A drop that comes anyway does nothing.
    d.accepted = 3;
    // The drop claims to have been accepted with 3 but carries no data. The slot must look at the
    // record again and not rely on the earlier answer.
    d.acceptedOut = nullptr;
    IFrameSend(IFrameFromId(cell), FRAME_MSG_DROP, &d, nullptr);
    EXPECT_TRUE(TakeHeard().empty());
    EXPECT_EQ(InvSlotGetDisplay(cell) & 0x800, 0u); // no highlight left behind
}

TEST_F(InvSlotTest, ClickDoubleClickAndDrag) {
    Item(10, 2);
    const uint32_t slot = Slot(10, INV_SLOT_TAKES_ITEM);
    Mouse(slot, FRAME_MSG_MOUSE_DOWN, 5, 5);
    // From (5, 5) to (6, 7) is about 2.2 units, so the press remains a click.
    Mouse(slot, FRAME_MSG_MOUSE_MOVE, 6, 7); // less than 3 units
    Mouse(slot, FRAME_MSG_MOUSE_UP, 6, 7);
    Mouse(slot, FRAME_MSG_MOUSE_DOWN, 5, 5, 1);
    // The click point is moved into the pane's coordinates: (6, 7) plus the slot's place (10, 20)
    // gives (16, 27). The double click is reported on the press, with the point as the slot
    // received it.
    EXPECT_EQ(TakeHeard(), (Sent{"click 16 27", "double 5 5"}));
    EXPECT_FALSE(FrameIsDragging());

    Mouse(slot, FRAME_MSG_MOUSE_DOWN, 5, 5);
    // Exactly 3 units is already enough to start the drag.
    Mouse(slot, FRAME_MSG_MOUSE_MOVE, 8, 5);
    ASSERT_TRUE(FrameIsDragging());
    EXPECT_TRUE(InvSlotGetFlags(slot) & INV_SLOT_LIFTED);
    EXPECT_TRUE(InvSlotGetDisplay(slot) & 0x1000);
    FrameDragCancel();
    EXPECT_FALSE(InvSlotGetFlags(slot) & INV_SLOT_LIFTED);
    Mouse(slot, FRAME_MSG_MOUSE_UP, 8, 5); // no click after a drag
    // This is INV_SLOT_NOTIFY_DRAG_DONE, which also comes when the drag is cancelled.
    EXPECT_EQ(TakeHeard(), (Sent{"notify 12 0"}));

    FrameSendMsg(slot, INV_SLOT_MSG_SET_FLAGS, W(INV_SLOT_TAKES_ITEM | INV_SLOT_LOCKED), nullptr);
    Mouse(slot, FRAME_MSG_MOUSE_DOWN, 5, 5);
    // Fifteen units would lift any unlocked item, so only the lock can hold this one back.
    Mouse(slot, FRAME_MSG_MOUSE_MOVE, 20, 5);
    EXPECT_FALSE(FrameIsDragging()); // a locked item stays
}

TEST_F(InvSlotTest, LeftButtonThroughTheMouseRoutingClicksAndDrags) {
    Item(10, 2);
    const uint32_t slot = Slot(10, INV_SLOT_TAKES_ITEM);
    // The slot sits at (110, 120) on the screen: pane (100, 100) plus (10, 20).
    Press(FRAME_MOUSE_BUTTON_LEFT, 120, 130, FRAME_MOUSE_LEFT);
    Release(FRAME_MOUSE_BUTTON_LEFT, 120, 130, 0);
    // The screen point (120, 130) less the pane's origin (100, 100) gives (20, 30).
    EXPECT_EQ(TakeHeard(), (Sent{"click 20 30"}));
    // The middle button is not the slot's: it neither clicks nor lifts the item.
    Press(FRAME_MOUSE_BUTTON_MIDDLE, 120, 130, FRAME_MOUSE_MIDDLE);
    // Far enough for a drag, so the button alone decides that nothing happens.
    Move(140, 130, FRAME_MOUSE_MIDDLE);
    Release(FRAME_MOUSE_BUTTON_MIDDLE, 140, 130, 0);
    EXPECT_TRUE(TakeHeard().empty());
    EXPECT_FALSE(FrameIsDragging());
    // A left press and a move of more than three units lifts it.
    Press(FRAME_MOUSE_BUTTON_LEFT, 120, 130, FRAME_MOUSE_LEFT);
    Move(130, 130, FRAME_MOUSE_LEFT);
    EXPECT_TRUE(FrameIsDragging());
    EXPECT_TRUE(InvSlotGetFlags(slot) & INV_SLOT_LIFTED);
}

namespace {
namespace invslottest {
// The kind word and the item of the drags that end at a frame.
std::vector<std::pair<uint32_t, uint32_t>> s_ended;
// Added on top of a slot to record how its drags end. An item is recorded only when the kind in
// the data agrees with the kind word of the drag; a mismatch or missing data shows up as item 0.
// Every message is passed on.
int DragEndSpy(const FrameMsgHdr* hdr, void* p1, void* p2) {
    if (hdr->msgId == FRAME_MSG_DRAG_FINISH && p1) {
        const auto* d = static_cast<const FrameMsgDrag*>(p1);
        const auto* data = static_cast<const InvItemDrag*>(d->data);
        s_ended.push_back({d->dragFlags, data && data->kind == d->dragFlags ? data->itemId : 0});
    }
    return FrameCallBaseProc(hdr, p1, p2);
}
} // namespace invslottest
} // namespace

TEST_F(InvSlotTest, DragsCarryTheirKindAndItem) {
    Item(10, 2);
    Item(20, ITEM_TYPE_BAG);
    s_ended.clear();
    // The item's type decides the kind of the drag: the plain item starts INV_DRAG_ITEM and the
    // bag INV_DRAG_BAG_ITEM.
    for (uint32_t item : {10u, 20u}) {
        const uint32_t slot = Slot(item, INV_SLOT_TAKES_ITEM);
        FrameAddClass(slot, DragEndSpy, 0);
        Mouse(slot, FRAME_MSG_MOUSE_DOWN, 5, 5);
        Mouse(slot, FRAME_MSG_MOUSE_MOVE, 5, 8);
        ASSERT_TRUE(FrameIsDragging()) << item;
        // Ending the drag is what brings the message the spy waits for, and it clears the way for
        // the next round's drag.
        FrameDragCancel();
    }
    EXPECT_EQ(s_ended, (std::vector<std::pair<uint32_t, uint32_t>>{{INV_DRAG_ITEM, 10},
                                                                   {INV_DRAG_BAG_ITEM, 20}}));
}

TEST_F(InvSlotTest, BagsDropOnTheBarAndNothingHappensOnABagInUse) {
    Item(20, ITEM_TYPE_BAG); // an empty bag not in use
    gmitemtest::FakeItem& bag2 = Item(23, ITEM_TYPE_BAG);
    bag2.bagSlot = 2;
    const uint32_t place = Slot(0, INV_SLOT_TAKES_EMPTY_BAG | INV_SLOT_TAKES_FULL_BAG);
    EXPECT_EQ(DragOnto(place, INV_DRAG_BAG_ITEM, 20, INV_SLOT_MODIFIER_ASK_QUANTITY), 3);
    EXPECT_EQ(TakeHeard(), (Sent{"move 20 ask 1"}));
    // A slot showing a bag in use answers 8: the drop comes and is ignored.
    const uint32_t shown = Slot(23, 0);
    // The slot has none of the accepting flags, and yet both kinds get 8 because it shows a bag in
    // use. A slot without flags that shows a plain item answers 0.
    for (uint32_t kind : {INV_DRAG_ITEM, INV_DRAG_BAG_ITEM})
        EXPECT_EQ(DragOnto(shown, kind, 20), 8) << kind;
    EXPECT_TRUE(TakeHeard().empty());
    EXPECT_TRUE(GmItemWorld::TakeSent().empty());
}

TEST_F(InvSlotTest, ItemLeavingItsBagEndsItsDrag) {
    Item(10, 2);
    const uint32_t slot = Slot(10, INV_SLOT_TAKES_ITEM);
    Mouse(slot, FRAME_MSG_MOUSE_DOWN, 5, 5);
    Mouse(slot, FRAME_MSG_MOUSE_MOVE, 9, 5);
    ASSERT_TRUE(FrameIsDragging());
    // Differs from the second notice only in the item id, 11 instead of 10, so it must leave the
    // drag alone.
    UiMsgItemInBag other = {1, 11, 0, 3};
    FrameBroadcastMsg(UI_MSG_ITEM_REMOVED_FROM_BAG, &other, nullptr);
    EXPECT_TRUE(FrameIsDragging());
    UiMsgItemInBag left = {1, 10, 0, 3};
    FrameBroadcastMsg(UI_MSG_ITEM_REMOVED_FROM_BAG, &left, nullptr);
    EXPECT_FALSE(FrameIsDragging());
    EXPECT_FALSE(InvSlotGetFlags(slot) & INV_SLOT_LIFTED);
}

TEST_F(InvSlotTest, SpringOpenAfterHoverExceptBag4ForUnusableItems) {
    Item(10, 2);
    gmitemtest::FakeItem& bag4 = Item(22, ITEM_TYPE_BAG);
    bag4.bagSlot = 4;
    gmitemtest::FakeItem& bag2 = Item(23, ITEM_TYPE_BAG);
    bag2.bagSlot = 2;
    constexpr uint32_t BAR =
        INV_SLOT_TAKES_EMPTY_BAG | INV_SLOT_TAKES_FULL_BAG | INV_SLOT_TAKES_ITEM;
    // Bag 23 is opened and bag 22, in place 4, is not, so the log at the end holds a single
    // INV_SLOT_NOTIFY_SPRING_OPEN (9).
    for (uint32_t bag : {23u, 22u}) {
        const uint32_t slot = Slot(bag, BAR);
        InvItemDrag data = {INV_DRAG_ITEM, 10};
        int answer = 0;
        FrameMsgDrag d{};
        d.dragFlags = INV_DRAG_ITEM;
        d.data = &data;
        d.acceptedOut = &answer;
        // The drag enters twice: the notice still comes once.
        IFrameSend(IFrameFromId(slot), FRAME_MSG_DRAG_TARGET, W(1), nullptr);
        // Time advances by 1.5 in all, 1.2 of it after the second entry. The test fixes only that
        // one notice comes within that span, not the exact moment.
        FrameTimerAdvance(0.3f);
        IFrameSend(IFrameFromId(slot), FRAME_MSG_DRAG_TARGET, W(1), nullptr);
        // The target message says only that a drag is over the slot; the item it carries comes
        // with this one.
        IFrameSend(IFrameFromId(slot), FRAME_MSG_DRAG_OVER, &d, nullptr);
        FrameTimerAdvance(0.3f);
        FrameTimerAdvance(0.3f);
        FrameTimerAdvance(0.6f);
        // The drag leaves before the next bag is tried, so its hover does not run on into the next
        // round.
        IFrameSend(IFrameFromId(slot), FRAME_MSG_DRAG_TARGET, W(0), nullptr);
    }
    EXPECT_EQ(TakeHeard(), (Sent{"notify 9 23"}));
}

namespace {
namespace invslottest {
uint32_t s_artAsked = 0;
bool s_secondArt = false;
// The lambdas become plain function pointers and cannot capture anything, which is why the counter
// and the choice of art are globals.
const InvSlotProcs s_artProcs = {
    .backgroundFile =
        [](bool second) {
            ++s_artAsked;
            return second ? 778u : 777u;
        },
    .useSecondArt = [] { return s_secondArt; },
};
} // namespace invslottest
} // namespace

TEST_F(InvSlotTest, SlotsShareTheirBackgroundCells) {
    // Installed before the first slot is made, because that is when the background file is asked
    // for.
    InvSlotInstall(&s_artProcs);
    s_artAsked = 0;
    Item(10, 2);
    const uint32_t empty = Slot(0, INV_SLOT_TAKES_ITEM);
    const uint32_t full = Slot(10, INV_SLOT_TAKES_ITEM);
    EXPECT_EQ(s_artAsked, 1u); // made once for every slot
    for (uint32_t slot : {empty, full})
        FrameSendMsg(slot, INV_SLOT_MSG_SET_CELL, W(2), nullptr);
    EXPECT_EQ(InvSlotGetDisplay(empty), 1u);
    EXPECT_EQ(InvSlotGetDisplay(full), 0u);
    // Forgets what was drawn earlier, so the list holds only the two draws that follow.
    uiskintest::s_images.clear();
    Draw(empty, 1, 52, 64);
    Draw(full, 1, 52, 64);
    EXPECT_EQ(uiskintest::s_images, (std::vector<uint32_t>{2})); // the occupied slot hides it
    FrameDestroy(empty);
    // Both slots have to go before the shared background is released; while one remains, a new
    // slot would not ask for the file again.
    FrameDestroy(full);
    s_secondArt = true;
    const uint32_t again = Slot(0, 0);
    EXPECT_EQ(s_artAsked, 2u); // the last slot released it; the next one makes it anew
    // The last slot goes while the test's functions are still installed, so no background made
    // from them is left for later slots.
    FrameDestroy(again);
    s_secondArt = false;
    InvSlotInstall(nullptr);
}

TEST_F(InvSlotTest, SalvageKitDropStartsTheSalvage) {
    // Flag 0x10000 under the plain kit 60 gives answer 11, as in the first row of the kit table.
    Item(14, ARMOR, 0x10000).inventory = 1;
    Item(60, 2);
    const uint32_t slot = Slot(14, INV_SLOT_TAKES_ITEM);
    EXPECT_EQ(DragOnto(slot, INV_DRAG_SALVAGE_KIT, 60), 11);
    // One drop has two effects: the screen is told the target and the kit, and the world's log
    // shows the request "7E 60 1 14" being sent.
    EXPECT_EQ(TakeHeard(), (Sent{"salvage 14 with 60"}));
    EXPECT_EQ(GmItemWorld::TakeSent(), (Sent{"7E 60 1 14", "sound 3"}));
}

TEST_F(InvSlotTest, ToolDragFollowsTheMouseAndShowsTheAnswer) {
    Item(50, 2);
    const uint32_t slot = Slot(50, INV_SLOT_TAKES_ITEM);
    // INV_DRAG_ITEM is outside the kinds this message may start, so it must have no effect.
    InvSlotToolDrag notATool = {INV_DRAG_ITEM, nullptr};
    FrameSendMsg(slot, INV_SLOT_MSG_TOOL_DRAG, &notATool, nullptr);
    EXPECT_FALSE(FrameIsDragging());
    // The slot keeps a reference of its own to the cursor picture while the drag runs.
    HANDLE picture = IFrameHostTextureCreate(0, 32, 32, 0, nullptr);
    InvSlotToolDrag tool = {INV_DRAG_TOOL, picture};
    FrameSendMsg(slot, INV_SLOT_MSG_TOOL_DRAG, &tool, nullptr);
    // The test gives up its own reference at once; from here on the picture lives only through the
    // slot's.
    HandleClose(picture);
    ASSERT_TRUE(FrameIsDragging());
    FrameSendMsg(slot, INV_SLOT_MSG_TOOL_DRAG, &tool, nullptr); // one tool drag at a time
    EXPECT_TRUE(InvSlotGetFlags(slot) & INV_SLOT_LIFTED);
    for (const auto& [answer, cursor] :
         {std::pair{0, INV_CURSOR_REFUSED}, std::pair{13, INV_CURSOR_TOOL}}) {
        // The drag's source learns the target's answer from the accepted field of this message and
        // picks its cursor from it.
        FrameMsgDrag d{};
        d.dragFlags = INV_DRAG_TOOL;
        d.accepted = answer;
        IFrameSend(IFrameFromId(slot), FRAME_MSG_DRAG_MOVE, &d, nullptr);
        EXPECT_EQ(InvSlotGetCursor(slot), uint32_t(cursor)) << answer;
    }
    FrameDragCancel();
    EXPECT_FALSE(InvSlotGetFlags(slot) & INV_SLOT_LIFTED);
    // The slot still shows item 50, so it returns to the item cursor and not to none.
    EXPECT_EQ(InvSlotGetCursor(slot), uint32_t(INV_CURSOR_ITEM));
    // One line only: the second tool message started no drag that would have to end as well.
    EXPECT_EQ(TakeHeard(), (Sent{"notify 12 0"}));
}

namespace {
namespace invslottest {
std::vector<uint32_t> s_cursorLoads;
} // namespace invslottest
} // namespace

TEST_F(InvSlotTest, CursorsShowTheItemAndTheDragsAnswer) {
    FrameRendererProcs& gr = frametest::TestRenderer();
    // The loader is replaced in the renderer's table itself, so the old one is kept and put back
    // on the last line for the tests that follow.
    const auto load = gr.grTextureLoad;
    gr.grTextureLoad = [](const char16_t* path, uint32_t) {
        const uint32_t file = ExtractArchiveFileId(path, nullptr);
        // The background art is loaded through the same function, and leaving it out keeps the
        // list to cursor pictures.
        if (file != INV_SLOT_BACKGROUND_ART && file != INV_SLOT_BACKGROUND_ART_ALT)
            s_cursorLoads.push_back(file);
        // The file id becomes the colour, so each file gives a different solid texture.
        return FrameHostRenderer()->grTextureCreateSolid(0xFF000000 | file);
    };
    s_cursorLoads.clear();
    Item(14, ARMOR).inventory = 1;
    const uint32_t slot = Slot(14, INV_SLOT_TAKES_ITEM);
    const FrameCursorArt* art = IFrameCursorFrameArt(IFrameFromId(slot));
    ASSERT_NE(art, nullptr);
    EXPECT_NE(art->texture, nullptr);
    EXPECT_EQ(art->hot.x, 7u);
    EXPECT_EQ(art->hot.y, 14u);
    struct Case {
        uint32_t kind;
        int answer;
        uint32_t cursor;
    } cases[] = {
        {INV_DRAG_ITEM, 3, INV_CURSOR_ACCEPTED},
        {INV_DRAG_BAG_ITEM, 0, INV_CURSOR_REFUSED},
        {INV_DRAG_SALVAGE_KIT, 12, INV_CURSOR_SALVAGE},
        {INV_DRAG_SALVAGE_KIT, 11, INV_CURSOR_SALVAGE_ALT},
    };
    for (const Case& c : cases) {
        FrameMsgDrag d{};
        d.dragFlags = c.kind;
        d.accepted = c.answer;
        IFrameSend(IFrameFromId(slot), FRAME_MSG_DRAG_MOVE, &d, nullptr);
        EXPECT_EQ(InvSlotGetCursor(slot), c.cursor);
        art = IFrameCursorFrameArt(IFrameFromId(slot));
        ASSERT_NE(art, nullptr);
        // The pictures for an answer have their hot spot at x 0, and the item cursor at x 7, so
        // this also shows that the item cursor was replaced.
        EXPECT_EQ(art->hot.x, 0u);
    }
    // Each answer shows a picture of its own.
    EXPECT_EQ(s_cursorLoads, (std::vector<uint32_t>{134684, 9075, 8957, 122693, 89821}));
    FrameSendMsg(slot, INV_SLOT_MSG_SET_ITEM, W(0), nullptr);
    art = IFrameCursorFrameArt(IFrameFromId(slot));
    // Without an item the slot may have no cursor record at all or one without a texture; both
    // count as no cursor.
    EXPECT_TRUE(!art || !art->texture);
    gr.grTextureLoad = load;
}
