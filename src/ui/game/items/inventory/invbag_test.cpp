/*
 * Checks the bag pane, the bag bar and the trash against a fake inventory kept in file-level maps.
 * A test fills the maps first and then creates a pane or bar, which reads its bags through the
 * installed record of function pointers. From there the test sends notices, double-clicks, drops
 * or cell notifications. What comes out lands in two lists: requests to the service go to the item
 * world's sent list, while screen messages, window notifications and the calls worth tracing go to
 * s_bagHeard. Taking a list empties it, so a check covers what happened since the one before, in
 * exact order.
 */
#include "ui/game/items/inventory/invbag.h"

#include "base/rtl/handle.h"
#include "base/util/file.h"
#include "controls/dialog/dlgmsg.h"
#include "event/frame/frame_local.h"
#include "event/frame/frame_seams_test_util.h"
#include "event/frame/frameapi.h"
#include "event/frame/frameinput.h"
#include "game/item/itinv.h"
#include "game/trade/trdcliapi.h"
#include "pref/pref.h"
#include "ui/account/msgdlgbtn.h"
#include "ui/controls/uictl_test_util.h"
#include "ui/controls/uictlbtn.h"
#include "ui/game/items/controls/uictlitemimage.h"
#include "ui/game/items/gmitem_test_util.h"
#include "ui/game/items/inventory/invbags.h"
#include "ui/game/items/inventory/invslot.h"
#include "ui/game/items/inventory/invtrash.h"

#include <map>
#include <string>
#include <vector>

namespace {
namespace invbagtest {

using gmitemtest::GmItemWorld;
using gmitemtest::Item;
using BagLines = std::vector<std::string>;

constexpr uint32_t PLAYER_INVENTORY = 1; // the item world's

// The bags of the player's inventory: the bag item and the items of each cell.
struct FakeBag {
    // 0 means the bag has no bag item; such a bag can still have cells, as {0, {0, 0}} does in the
    // test of the pane's end.
    uint32_t bagItem = 0;
    // The item id of each cell, by cell index; 0 is an empty cell.
    std::vector<uint32_t> cells;
    uint32_t claimedCells = UINT32_MAX; // a count that differs from the cells given
};
// Keyed by bag slot. A slot without an entry has no bag: its item, cell count and contents all
// read as 0.
std::map<uint32_t, FakeBag> s_bags;
std::map<uint32_t, uint32_t> s_marks;
std::vector<TradeItem> s_offer;
// Indexed by OS key, holding the action that key triggers: s_remap[40] = 179 makes key 40 open bag
// 1. An entry of 0 is an unbound key.
uint32_t s_remap[INV_KEY_REMAP_COUNT];
BagLines s_bagHeard;

// Appends one formatted line to s_bagHeard. The fakes and the frame procs share the list, so the
// order of their lines is part of what the tests compare. vsnprintf cuts a line at 127 characters.
void BagHeard(const char* format, ...) {
    char line[128];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof(line), format, args);
    va_end(args);
    s_bagHeard.push_back(line);
}

// Looks the slot up with find, not operator[], so that asking about a bag does not create it. A
// negative slot turns into a huge key, which no test fills, and gives null.
const FakeBag* Bag(int32_t slot) {
    auto it = s_bags.find(uint32_t(slot));
    return it == s_bags.end() ? nullptr : &it->second;
}

// The lambdas capture nothing, since they must convert to plain function pointers; that is why the
// state they work on sits at file level. The designated initializers have to keep the order of the
// fields in InvBagProcs.
const InvBagProcs s_bagProcs = {
    .bagItem = [](int32_t slot) { return Bag(slot) ? Bag(slot)->bagItem : 0u; },
    .bagCellCount =
        [](int32_t slot) {
            const FakeBag* b = Bag(slot);
            // A claimed count wins over the real number of cells, so a test can report 100000
            // cells for a bag that holds none.
            return !b                              ? 0u
                   : b->claimedCells != UINT32_MAX ? b->claimedCells
                                                   : uint32_t(b->cells.size());
        },
    .bagCells =
        [](int32_t slot, uint32_t* ids, uint32_t max) {
            const FakeBag* b = Bag(slot);
            uint32_t n = 0;
            // Copies no more than max ids and returns how many it wrote, which can be fewer than
            // bagCellCount reports. A missing bag writes nothing and gives 0.
            for (; b && n < max && n < b->cells.size(); ++n)
                ids[n] = b->cells[n];
            return n;
        },
    .itemMark = [](uint32_t item) { return s_marks.count(item) ? s_marks[item] : 0u; },
    .putBagInUse =
        [](uint32_t item, int32_t slot) {
            // Recorded in the item world's sent list and not in s_bagHeard, as are the four
            // requests below. Each returns true, so the caller sees its request accepted.
            gmitemtest::Sent("72 %u %d", item, slot);
            return true;
        },
    .swapBags =
        [](int32_t a, int32_t b) {
            gmitemtest::Sent("7B %d %d", a, b);
            return true;
        },
    .useOnPage =
        [](uint32_t item, uint32_t page, int32_t slot, uint32_t cell) {
            gmitemtest::Sent("6E %u %u %d %u", item, page, slot, cell);
            return true;
        },
    .directUse =
        [](uint32_t item) {
            gmitemtest::Sent("85 %u", item);
            return true;
        },
    .destroy =
        [](uint32_t item) {
            gmitemtest::Sent("70 %u", item);
            return true;
        },
    .itemName =
        [](uint32_t item, uint32_t flags) {
            BagHeard("name %u flags %u", item, flags);
            // Gives each item its own text. The base of 7000 here and 8000 for keys keeps the two
            // apart for ids below 1000: item 100 encodes 7100, key 40 encodes 8040.
            return TextEncode(7000 + item, 0);
        },
    .tradeOffer =
        [](uint32_t* count, const TradeItem** items) {
            *count = uint32_t(s_offer.size());
            *items = s_offer.data();
        },
    .keyRemap =
        [](unsigned count, uint32_t* table) {
            // Copies the first count entries; count must not exceed INV_KEY_REMAP_COUNT, the
            // length of s_remap.
            for (unsigned i = 0; i < count; ++i)
                table[i] = s_remap[i];
        },
    .enumOsKeys =
        [](uint32_t action, unsigned* index, uint32_t* osKey) {
            // Works as an iterator: it starts at *index and leaves *index just past the key it
            // found. With key 40 bound to action 179, a call from 0 gives key 40 and index 41, and
            // the next call returns false if no later key has that action.
            for (unsigned k = *index; k < INV_KEY_REMAP_COUNT; ++k)
                if (s_remap[k] == action) {
                    *osKey = k;
                    *index = k + 1;
                    return true;
                }
            return false;
        },
    .keyText =
        [](uint32_t osKey) {
            BagHeard("key text %u", osKey);
            return TextEncode(8000 + osKey, 0);
        },
    .cursorPicture = [](uint32_t picture, uint32_t dye) -> HANDLE {
        // Returns no texture. The pick-up test still expects a drag to start, so a missing picture
        // must not stop it.
        BagHeard("picture %u dye %u", picture, dye);
        return nullptr;
    },
    .pickupSound = [](bool dye) { BagHeard("sound %s", dye ? "dye" : "tool"); },
    .artFile = [](uint32_t) { return 0u; },
};

// Stands for the window that holds the pane or the bar. Both report to it with the codes 6 and 7,
// so the lines look alike and the test must know which of them it created.
int BagParentProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    if (hdr->msgId == FRAME_MSG_NOTIFY && p1) {
        const auto* n = static_cast<const FrameNotify*>(p1);
        // Lower codes are swallowed without a line, so they do not disturb the exact comparisons.
        // The parameter is printed as a number, as the pane and the bar pass a small value in it
        // and not an address.
        if (n->notifyId >= 6)
            BagHeard("notify %u %u", n->notifyId, uint32_t(reinterpret_cast<uintptr_t>(n->param1)));
        return 0;
    }
    return FrameCallBaseProc(hdr, p1, p2);
}

// Stacked on a bag bar place: hears the hotkey it is given.
int HotkeyRecorderProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    // Records the key and then passes the message on, so the place still handles it as it would
    // without the recorder.
    if (hdr->msgId == INV_SLOT_MSG_SET_HOTKEY)
        BagHeard("place %u key %u", FrameGetCode(hdr->frameId),
                 uint32_t(reinterpret_cast<uintptr_t>(p1)));
    return FrameCallBaseProc(hdr, p1, p2);
}

// The game screen and the equipment pane: hears the requests; answers the target agent.
uint32_t s_bagTargetAgent = 0;
// Receives the broadcasts for which SetUp registers the screen frame. Move and use carry their
// record in p1, while the target question is answered through p2.
int BagScreenProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    switch (hdr->msgId) {
    case UI_MSG_INV_ITEM_MOVE: {
        const auto* m = static_cast<const InvItemMoveMsg*>(p1);
        BagHeard("move %u to %u cell %u ask %u", uint32_t(m->itemId), uint32_t(m->bagSlot),
                 uint32_t(m->cell), uint32_t(m->askQuantity));
        return 0;
    }
    case UI_MSG_INV_ITEM_USE: {
        const auto* m = static_cast<const InvItemUseMsg*>(p1);
        BagHeard("use %u on %u", uint32_t(m->itemId), uint32_t(m->agentId));
        return 0;
    }
    case UI_MSG_INV_TARGET_AGENT:
        // With 0 the record is left untouched, so the sender's preset of the own agent stands, as
        // if no pane showed a character.
        if (s_bagTargetAgent)
            static_cast<UiMsgInvTargetAgent*>(p2)->agent = s_bagTargetAgent;
        return 0;
    default:
        return FrameCallBaseProc(hdr, p1, p2);
    }
}

// Packs a number into a message parameter; the result is not an address and must not be
// dereferenced.
void* BagW(uint32_t v) {
    return reinterpret_cast<void*>(uintptr_t(v));
}

// Supplies two sibling frames: m_window is the parent of the panes and bars and hears their
// notifications, and m_screen hears the broadcast requests. Pane and Bar must be called after the
// test has filled s_bags, because the contents are read on creation.
class InvBagTest : public uiskintest::UiCtlTextSkinTest {
  protected:
    // The file-level state outlives a test, so it is cleared here. The fakes go in before any
    // frame of a test exists, so a new pane or bar finds them.
    void SetUp() override {
        UiCtlTextSkinTest::SetUp();
        GmCtlItemImageInstall(&gmitemtest::s_itemImageProcs);
        InvBagInstall(&s_bagProcs);
        s_bags.clear();
        s_marks.clear();
        s_offer.clear();
        s_bagHeard.clear();
        s_bagTargetAgent = 0;
        for (uint32_t& k : s_remap)
            k = 0;
        m_window = FrameCreate(m_parent, 0, 50, BagParentProc, nullptr, nullptr);
        FrameSetRect(m_window, Coord2f{0, 0}, Coord2f{400, 400});
        m_screen = FrameCreate(m_parent, 0, 51, BagScreenProc, nullptr, nullptr);
        // A broadcast reaches the frames registered for its message. Without this loop the screen
        // would hear no move, use or target request.
        for (uint32_t msg : {uint32_t(UI_MSG_INV_ITEM_MOVE), uint32_t(UI_MSG_INV_ITEM_USE),
                             uint32_t(UI_MSG_INV_TARGET_AGENT)})
            FrameRegisterMsg(m_screen, msg);
    }
    void TearDown() override {
        // A test that stops in the middle of a drag would otherwise leave it running for the next
        // one. It is cancelled while the frames and the fakes are still in place.
        if (FrameIsDragging())
            FrameDragCancel();
        InvBagInstall(nullptr);
        GmCtlItemImageInstall(nullptr);
        UiCtlTextSkinTest::TearDown();
    }
    // Creates a pane for bagSlot, which travels as the create parameter. The size of 211 by 106 is
    // what InvBagMeasure gives for two rows of five cells, and the layout run places the cells
    // before the test looks at them.
    uint32_t Pane(uint32_t bagSlot, uint32_t styles = 0) {
        const uint32_t pane = FrameCreate(m_window, styles, 10, InvBagProc, BagW(bagSlot), nullptr);
        FrameSetRect(pane, Coord2f{0, 0}, Coord2f{211, 106});
        FrameLayoutRun();
        return pane;
    }
    uint32_t Bar() {
        const uint32_t bar = FrameCreate(m_window, 0, 11, InvBagsProc, nullptr, nullptr);
        FrameLayoutRun();
        return bar;
    }
    // Asks the cell control itself for its item, so the result shows what the pane gave the cell
    // and not what the fake bag holds. 0 is an empty cell.
    static uint32_t CellItem(uint32_t pane, uint32_t cell) {
        return uint32_t(FrameSendMsg(FrameGetChild(pane, INV_BAG_CELL_CODE + cell),
                                     GM_CTL_ITEM_MSG_GET_ITEM, nullptr, nullptr));
    }
    static void Notice(uint32_t msg, std::vector<uintptr_t> words) {
        FrameBroadcastMsg(msg, words.data(), nullptr);
    }
    // Broadcasts a typed notice. Receivers get the address of this call's own copy, so they may
    // not keep the pointer after the broadcast.
    template <class Record> static void Notice(uint32_t msg, Record notice) {
        FrameBroadcastMsg(msg, &notice, nullptr);
    }
    // Returns the target's answer to the drop. The tests expect 3 from a bag cell that takes an
    // item, 4 from the trash and 0 for a refusal.
    static int DragOnto(uint32_t target, uint32_t kind, uint32_t item, uint32_t modifiers = 0) {
        return gmitemtest::DragItemOnto(target, kind, item, modifiers);
    }
    // Sends the mouse-down message straight to the frame with the double-click mark set, so no
    // pointer position or earlier click is needed.
    static void DoubleClick(uint32_t frame) {
        FrameMsgMouse m{};
        m.button = FRAME_MOUSE_BUTTON_LEFT;
        m.doubleClick = 1;
        m.over = 1;
        IFrameSend(IFrameFromId(frame), FRAME_MSG_MOUSE_DOWN, &m, nullptr);
    }
    // Swapping with an empty list hands the lines over and clears the record in one step. Calling
    // it and dropping the result discards the noise of a setup step.
    static BagLines TakeBagHeard() {
        BagLines heard;
        heard.swap(s_bagHeard);
        return heard;
    }
    // As a fixture member it is built before SetUp runs and destroyed after TearDown, so the fake
    // items outlive every frame of the test.
    GmItemWorld m_world;
    uint32_t m_window = 0, m_screen = 0;
};

} // namespace invbagtest
} // namespace

using namespace invbagtest;

// The expected sizes follow from a cell pitch of 41 by 50 with a margin of 6: five columns are 5 *
// 41 + 6 = 211 wide and two rows 2 * 50 + 6 = 106 high. A width of 500 fits 12 columns, 498 wide.
// Continuous panes drop the margin in height and do not count the row shared with the previous
// bag: 8 cells before leave offset 3, 3 + 12 cells fill three rows, and two of them count, giving
// 100.
TEST(InvBagGrid, MeasureAndPlaceCells) {
    struct Case {
        uint32_t styles;
        float width;
        uint32_t cells, before;
        uint32_t columns, offset;
        float w, h;
    } cases[] = {
        {0, 0, 10, 0, 5, 0, 211, 106},
        {0, 500, 12, 7, 5, 0, 211, 156}, // a fixed pane ignores width and the bags before it
        {0, 0, 0, 0, 5, 0, 211, 1},      // no row: height 1
        {INV_BAG_STYLE_FIT_WIDTH, 500, 12, 0, 12, 0, 498, 56},
        {INV_BAG_STYLE_FIT_WIDTH, 100, 12, 0, 5, 0, 211, 156}, // at least five columns
        {INV_BAG_STYLE_FIT_WIDTH | INV_BAG_STYLE_CONTINUOUS, 0, 12, 8, 5, 3, 211, 100},
        {INV_BAG_STYLE_CONTINUOUS, 0, 2, 3, 5, 3, 211, 1}, // fits in the continued row
        {INV_BAG_STYLE_CONTINUOUS, 0, 10, 20, 5, 0, 211, 100},
    };
    for (const Case& c : cases) {
        const InvBagGrid g = InvBagMeasure(c.styles, c.width, c.cells, c.before);
        EXPECT_EQ(g.columns, c.columns) << c.styles << " " << c.cells;
        EXPECT_EQ(g.offset, c.offset) << c.styles << " " << c.cells;
        EXPECT_FLOAT_EQ(g.size.x, c.w) << c.styles << " " << c.cells;
        EXPECT_FLOAT_EQ(g.size.y, c.h) << c.styles << " " << c.cells;
    }
    // A fixed pane: rows from the top, 4 units below it; the sixth cell starts row two.
    const InvBagGrid fixed = InvBagMeasure(0, 0, 10, 0);
    // Column 4 starts at 4 + 4 * 41 = 168. The first row lies 52 below the pane's top, at 106 - 52
    // = 54, and the next one 50 lower.
    EXPECT_EQ(InvBagCellPos(0, fixed, 106, 0), (Coord2f{4, 54}));
    EXPECT_EQ(InvBagCellPos(0, fixed, 106, 4), (Coord2f{168, 54}));
    EXPECT_EQ(InvBagCellPos(0, fixed, 106, 5), (Coord2f{4, 4}));
    // A continued pane: its first cells sit level with the previous bag's last row.
    const uint32_t cont = INV_BAG_STYLE_CONTINUOUS;
    const InvBagGrid next = InvBagMeasure(cont, 0, 12, 8);
    // Offset 3 puts cell 0 in column 3, at x = 4 + 3 * 41 = 127. Its y equals the pane's height,
    // so it is drawn above the pane, beside the last cells of the bag before it. Cell 2 is the
    // fifth place counted from 0 and wraps to column 0.
    EXPECT_EQ(InvBagCellPos(cont, next, 100, 0), (Coord2f{127, 100}));
    EXPECT_EQ(InvBagCellPos(cont, next, 100, 2), (Coord2f{4, 50}));
    const InvBagGrid first = InvBagMeasure(cont, 0, 10, 0);
    // With offset 0 there is no shared row, so cell 0 starts inside the pane, at 100 - 50.
    EXPECT_EQ(InvBagCellPos(cont, first, 100, 0), (Coord2f{4, 50}));
}

TEST_F(InvBagTest, PaneShowsItsBagAndFollowsTheNotices) {
    Item(100, ITEM_TYPE_BAG);
    for (uint32_t id : {10u, 11u, 12u, 13u})
        Item(id, 2);
    // The bag, the mark and the trade offer must all be set before the pane is created, since the
    // first checks look at what it read while being built.
    s_bags[1] = {100, {10, 0, 11, 999}}; // 999: an item the service does not know
    s_marks[11] = 1;
    s_offer = {{10, 1}};
    const uint32_t pane = Pane(1);
    // Four cells exist although the last one's item is unknown: a bad id leaves its cell empty and
    // does not shorten the grid.
    ASSERT_EQ(FrameGetChild(pane, INV_BAG_CELL_CODE + 3) != 0, true);
    EXPECT_EQ(FrameGetChild(pane, INV_BAG_CELL_CODE + 4), 0u);
    EXPECT_EQ(CellItem(pane, 0), 10u);
    EXPECT_EQ(CellItem(pane, 2), 11u);
    EXPECT_EQ(CellItem(pane, 3), 0u);
    const uint32_t cell0 = FrameGetChild(pane, INV_BAG_CELL_CODE);
    const uint32_t cell2 = FrameGetChild(pane, INV_BAG_CELL_CODE + 2);
    EXPECT_EQ(InvSlotGetFlags(cell0), 0xA05u);
    EXPECT_EQ(InvSlotGetFlags(cell2), 0xA25u);      // a marked item
    EXPECT_TRUE(InvSlotGetDisplay(cell0) & 0x1000); // offered in the trade

    // Items enter and leave; notices for other bags, inventories or cells are skipped.
    Notice(UI_MSG_ITEM_ADDED_TO_BAG, UiMsgItemInBag{PLAYER_INVENTORY, 12, 1, 1});
    Notice(UI_MSG_ITEM_ADDED_TO_BAG, UiMsgItemInBag{PLAYER_INVENTORY, 13, 2, 3});
    Notice(UI_MSG_ITEM_ADDED_TO_BAG, UiMsgItemInBag{2, 13, 1, 3});
    Notice(UI_MSG_ITEM_ADDED_TO_BAG, UiMsgItemInBag{PLAYER_INVENTORY, 13, 1, 4});
    Notice(UI_MSG_ITEM_ADDED_TO_BAG, UiMsgItemInBag{PLAYER_INVENTORY, 13, 1, 0xFFFFFFFF});
    Notice(UI_MSG_ITEM_ADDED_TO_BAG, UiMsgItemInBag{PLAYER_INVENTORY, 999, 1, 2});
    Notice(UI_MSG_ITEM_REMOVED_FROM_BAG, UiMsgItemInBag{PLAYER_INVENTORY, 10, 1, 0});
    EXPECT_EQ(CellItem(pane, 0), 0u);
    EXPECT_EQ(CellItem(pane, 1), 12u);
    EXPECT_EQ(CellItem(pane, 2), 11u);
    EXPECT_EQ(CellItem(pane, 3), 0u);
    FrameBroadcastMsg(UI_MSG_TRADE_OFFER_ADDED, BagW(12), nullptr);
    EXPECT_TRUE(InvSlotGetDisplay(FrameGetChild(pane, INV_BAG_CELL_CODE + 1)) & 0x1000);

    // An item joining or leaving an equip set changes its mark.
    s_marks[12] = 1;
    Notice(UI_MSG_ITEM_EQUIP_SET_SLOT, UiMsgItemEquipSetSlot{PLAYER_INVENTORY, 12, 1});
    EXPECT_EQ(InvSlotGetFlags(FrameGetChild(pane, INV_BAG_CELL_CODE + 1)), 0xA25u);
    s_marks[11] = 0;
    Notice(UI_MSG_ITEM_EQUIP_SET_SLOT, UiMsgItemEquipSetSlot{PLAYER_INVENTORY, 11, 0});
    EXPECT_EQ(InvSlotGetFlags(cell2), 0xA05u);

    // A content reset reads the bag again.
    s_bags[1].cells = {13, 0, 0, 10};
    Notice(UI_MSG_ITEM_BAG_COMPACTED, UiMsgItemBag{PLAYER_INVENTORY, 1});
    EXPECT_EQ(CellItem(pane, 0), 13u);
    EXPECT_EQ(CellItem(pane, 3), 10u);

    // A new size rebuilds the cells and tells the window.
    s_bags[1].cells = {13, 0, 0, 10, 0, 12};
    // Drops the lines of the steps above, so the check below also proves that the rebuild sends
    // exactly one notification.
    TakeBagHeard();
    Notice(UI_MSG_ITEM_BAG_SIZE, UiMsgItemBagSize{PLAYER_INVENTORY, 1, 6});
    EXPECT_NE(FrameGetChild(pane, INV_BAG_CELL_CODE + 5), 0u);
    EXPECT_EQ(CellItem(pane, 5), 12u);
    EXPECT_EQ(TakeBagHeard(), (BagLines{"notify 7 0"}));
}

// A pane closes itself when its own bag is removed or takes part in a swap, on either side of the
// pair. A notice for another bag or another inventory leaves it open.
TEST_F(InvBagTest, PaneEndsWithItsBagAndCapsTheCellCount) {
    struct Case {
        uint32_t msg;
        std::vector<uintptr_t> words;
        bool stays;
    } cases[] = {
        {UI_MSG_ITEM_BAG_REMOVED, {PLAYER_INVENTORY, 2}, true},
        {UI_MSG_ITEM_BAG_REMOVED, {2, 1}, true}, // a hero's bag
        {UI_MSG_ITEM_BAG_REMOVED, {PLAYER_INVENTORY, 1}, false},
        {UI_MSG_ITEM_BAGS_SWAPPED, {PLAYER_INVENTORY, 0, 2}, true},
        {UI_MSG_ITEM_BAGS_SWAPPED, {PLAYER_INVENTORY, 0, 1}, false},
        {UI_MSG_ITEM_BAGS_SWAPPED, {PLAYER_INVENTORY, 1, 3}, false},
    };
    s_bags[1] = {0, {0, 0}};
    for (const Case& c : cases) {
        // Each case needs a fresh pane, since the closing ones destroy theirs.
        const uint32_t pane = Pane(1);
        // The two notices have different records, and a third word exists just in the swap cases,
        // so the message decides which record is built.
        if (c.msg == UI_MSG_ITEM_BAGS_SWAPPED)
            Notice(c.msg, UiMsgItemBagsSwapped{c.words[0], c.words[1], c.words[2]});
        else
            Notice(c.msg, UiMsgItemBag{c.words[0], c.words[1]});
        EXPECT_EQ(FrameIsValid(pane), c.stays) << c.msg << " " << c.words[1];
        if (FrameIsValid(pane))
            FrameDestroy(pane);
    }
    // The service's count is not trusted beyond what a bag can have.
    s_bags[2].claimedCells = 100000;
    const uint32_t big = Pane(2);
    EXPECT_NE(FrameGetChild(big, INV_BAG_CELL_CODE + ITEM_INV_MAX_BAG_SLOTS - 1), 0u);
    EXPECT_EQ(FrameGetChild(big, INV_BAG_CELL_CODE + ITEM_INV_MAX_BAG_SLOTS), 0u);
    EXPECT_EQ(CellItem(big, 0), 0u);
    // A bag slot out of range shows nothing.
    const uint32_t none = Pane(ITEM_BAG_SLOTS + 4);
    EXPECT_EQ(FrameGetChild(none, INV_BAG_CELL_CODE), 0u);
}

TEST_F(InvBagTest, PaneTurnsCellGesturesIntoRequests) {
    Item(10, 2).quantity = 5;
    Item(11, 2).quantity = 1;
    gmitemtest::FakeItem& potion = Item(12, 2);
    potion.canUse = true;
    Item(13, ITEM_TYPE_BAG);
    Item(14, 2); // fits no case
    // Cell 0 stays empty as the drop target; cells 1 to 3 hold the usable item, the bag and the
    // item that no double-click rule takes.
    s_bags[2] = {0, {0, 12, 13, 14}};
    const uint32_t pane = Pane(2);
    const uint32_t cell0 = FrameGetChild(pane, INV_BAG_CELL_CODE);
    // Both drops ask for a quantity, but a stack of 1 leaves nothing to choose: item 10 with
    // quantity 5 gives ask 1, item 11 gives ask 0. A move without a chosen cell carries 255.
    EXPECT_EQ(DragOnto(cell0, INV_DRAG_ITEM, 10, INV_SLOT_MODIFIER_ASK_QUANTITY), 3);
    EXPECT_EQ(DragOnto(cell0, INV_DRAG_ITEM, 11, INV_SLOT_MODIFIER_ASK_QUANTITY), 3);
    InvSlotMove here = {10, 0};
    FrameSendMsg(pane, INV_BAG_MSG_MOVE_HERE, &here, nullptr);
    EXPECT_EQ(TakeBagHeard(), (BagLines{"move 10 to 2 cell 0 ask 1", "move 11 to 2 cell 0 ask 0",
                                        "move 10 to 2 cell 255 ask 0"}));

    // Nobody answers the target question yet, so the use goes to the own agent, 50. After the next
    // line sets an answer, the same gesture names agent 60, so the pane asks anew at each use.
    DoubleClick(FrameGetChild(pane, INV_BAG_CELL_CODE + 1));
    s_bagTargetAgent = 60; // the equipment pane shows a hero
    DoubleClick(FrameGetChild(pane, INV_BAG_CELL_CODE + 1));
    DoubleClick(FrameGetChild(pane, INV_BAG_CELL_CODE + 3));
    EXPECT_EQ(TakeBagHeard(), (BagLines{"use 12 on 50", "use 12 on 60"}));
    // A bag is put in use instead of used; -1 leaves the choice of the slot to the server.
    DoubleClick(FrameGetChild(pane, INV_BAG_CELL_CODE + 2));
    EXPECT_EQ(GmItemWorld::TakeSent(), (std::vector<std::string>{"72 13 -1"}));

    // The cell sends the item and the page, and the pane adds the rest: its bag slot, 2, and the
    // cell index, which is the sender's child code less INV_BAG_CELL_CODE, 5 - 2 = 3.
    uint32_t page[2] = {12, 3};
    FrameNotifyParent(FrameGetChild(pane, INV_BAG_CELL_CODE + 3), INV_SLOT_NOTIFY_BOOK_PAGE, page,
                      nullptr);
    EXPECT_EQ(GmItemWorld::TakeSent(), (std::vector<std::string>{"6E 12 3 2 3"}));
}

TEST_F(InvBagTest, PaneDoubleClickPicksItemsUpForUse) {
    // A double-click ends in one of three ways here: the item is lifted into a drag, it is used at
    // once through directUse, or nothing happens. The item type decides, and for type 29 the tool
    // kind as well. The dye case passes its own id, 20, for the picture's colour, while type 21
    // takes the same picture with 0.
    constexpr uint32_t PICK = 0x1000000;
    struct Case {
        uint32_t type, tool;
        uint32_t liftedKind; // 0: no drag starts
        BagLines heard;
        std::vector<std::string> sent;
    } cases[] = {
        {8, INV_TOOL_NONE, INV_DRAG_UPGRADE, {"picture 0 dye 0"}, {}},
        {9, INV_TOOL_NONE, 0, {}, {"85 20"}},
        {43, INV_TOOL_NONE, 0, {}, {"85 20"}},
        {10, INV_TOOL_NONE, INV_DRAG_DYE, {"picture 1 dye 20", "sound dye"}, {}},
        {21, INV_TOOL_NONE, INV_DRAG_TYPE21, {"picture 1 dye 0"}, {}},
        {29, 1, INV_DRAG_TOOL, {"picture 2 dye 0", "sound tool"}, {}},
        {29, 3, INV_DRAG_SALVAGE_KIT, {"sound tool"}, {}},
        {29, 7, 0, {}, {"85 20"}},
        {29, 4, INV_DRAG_TOOL, {"picture 0 dye 0", "sound tool"}, {}},
        {29, INV_TOOL_NONE, 0, {}, {}}, // a tool without its kind: refused, logged
        {2, INV_TOOL_NONE, 0, {}, {}},
    };
    for (const Case& c : cases) {
        gmitemtest::FakeItem& item = Item(20, c.type, PICK);
        item.modifier606 = c.tool;
        s_bags[0] = {0, {0, 20}};
        const uint32_t pane = Pane(0);
        const uint32_t cell = FrameGetChild(pane, INV_BAG_CELL_CODE + 1);
        DoubleClick(cell);
        // The exact lists also prove what must be absent, such as a sound for the upgrade case or
        // a picture for the salvage kit.
        EXPECT_EQ(TakeBagHeard(), c.heard) << c.type << " " << c.tool;
        EXPECT_EQ(GmItemWorld::TakeSent(), c.sent) << c.type << " " << c.tool;
        // A case with a kind other than 0 must leave both a running drag and the lifted flag on
        // the source cell; the others must leave neither.
        EXPECT_EQ(FrameIsDragging(), c.liftedKind != 0) << c.type << " " << c.tool;
        EXPECT_EQ((InvSlotGetFlags(cell) & INV_SLOT_LIFTED) != 0, c.liftedKind != 0);
        if (FrameIsDragging()) {
            // Cancelled while the pane still exists, because the pane is what passes the end of
            // the drag on to the window as notification 6.
            FrameDragCancel();
            EXPECT_EQ(TakeBagHeard(), (BagLines{"notify 6 0"})); // the pane tells the window
        }
        FrameDestroy(pane);
    }
}

// What a drop on a bar place does depends on the dropped item and on the place. Here places 0 to 2
// have bags and places 3 and 4 are empty, and the table relies on that. Equipped items send their
// request directly, with their equip slot (0 or 1) in the line, while other items and unused bags
// on an occupied place become a move request to the screen.
TEST_F(InvBagTest, BarDropsBagsAndItems) {
    Item(100, ITEM_TYPE_BAG).bagSlot = 0; // the backpack, in use in bag slot 0
    gmitemtest::FakeItem& full = Item(101, ITEM_TYPE_BAG);
    full.bagSlot = 1;
    full.held = 4;
    Item(102, ITEM_TYPE_BAG).bagSlot = 2; // empty, in use
    Item(103, ITEM_TYPE_BAG);             // not in use
    gmitemtest::FakeItem& sword = Item(10, 2);
    sword.equipSlot = 0;
    sword.inventory = 1;
    gmitemtest::FakeItem& heroSword = Item(11, 2);
    heroSword.equipSlot = 1;
    heroSword.inventory = 2;
    Item(12, 2).quantity = 1;
    Item(13, 2).quantity = 9;
    s_bags[0] = {100, {}};
    s_bags[1] = {101, {}};
    s_bags[2] = {102, {}};
    struct Case {
        uint32_t place, item, modifiers;
        std::vector<std::string> sent;
        BagLines heard;
    } cases[] = {
        {1, 102, 0, {"84 102 1 255"}, {}}, // an empty bag in use into an occupied place
        {1, 101, 0, {"7B 1 1"}, {}},       // a bag that holds items is exchanged
        {0, 101, 0, {"7B 1 0"}, {}},
        {3, 102, 0, {"7B 2 3"}, {}}, // an empty place: the bags exchange places
        {3, 103, 0, {"72 103 3"}, {}},
        {1, 103, 0, {}, {"move 103 to 1 cell 255 ask 0"}},
        {2, 10, 0, {"sound 1", "56 0 1002 255"}, {}},
        {2, 11, 0, {"sound 1", "57 60 1 1002 255"}, {}},
        {1, 12, INV_SLOT_MODIFIER_ASK_QUANTITY, {}, {"move 12 to 1 cell 255 ask 0"}},
        {1, 13, INV_SLOT_MODIFIER_ASK_QUANTITY, {}, {"move 13 to 1 cell 255 ask 1"}},
    };
    const uint32_t bar = Bar();
    for (const Case& c : cases) {
        const uint32_t kind = gmitemtest::Find(c.item)->data.type == ITEM_TYPE_BAG
                                  ? INV_DRAG_BAG_ITEM
                                  : INV_DRAG_ITEM;
        // The second field is the wish to ask for a quantity, so the modifier becomes 0 or 1. The
        // stack size still has its say: item 12 with quantity 1 ends with ask 0, item 13 with 9
        // keeps ask 1.
        InvSlotMove move = {c.item, c.modifiers ? 1u : 0u};
        // Notifies the bar in the name of its place, which skips the drag and tests just the bar's
        // decision.
        FrameNotifyParent(FrameGetChild(bar, c.place), INV_SLOT_NOTIFY_MOVE, &move, nullptr);
        EXPECT_EQ(GmItemWorld::TakeSent(), c.sent) << c.place << " " << c.item << " " << kind;
        EXPECT_EQ(TakeBagHeard(), c.heard) << c.place << " " << c.item;
    }
}

TEST_F(InvBagTest, BarFollowsTheBagsAndTellsTheWindow) {
    Item(100, ITEM_TYPE_BAG);
    Item(101, ITEM_TYPE_BAG);
    s_bags[0] = {100, {}};
    s_bags[3] = {101, {}};
    const uint32_t bar = Bar();
    auto placeItem = [&](uint32_t place) {
        return uint32_t(
            FrameSendMsg(FrameGetChild(bar, place), GM_CTL_ITEM_MSG_GET_ITEM, nullptr, nullptr));
    };
    EXPECT_EQ(placeItem(0), 100u);
    EXPECT_EQ(placeItem(3), 101u);
    EXPECT_EQ(InvSlotGetFlags(FrameGetChild(bar, 1)), 7u);
    // The fake bags are not changed to match, so s_bags[0] still names item 100. The places can
    // exchange their items just if the bar acts on the notice itself and does not read the bags
    // again. The same holds for the removal and the new bag below.
    Notice(UI_MSG_ITEM_BAGS_SWAPPED, UiMsgItemBagsSwapped{PLAYER_INVENTORY, 0, 3});
    EXPECT_EQ(placeItem(0), 101u);
    EXPECT_EQ(placeItem(3), 100u);
    Notice(UI_MSG_ITEM_BAG_REMOVED, UiMsgItemBag{PLAYER_INVENTORY, 0});
    Notice(UI_MSG_ITEM_BAG_SLOT, UiMsgItemBagSlot{PLAYER_INVENTORY, 2, 100});
    Notice(UI_MSG_ITEM_BAG_SLOT, UiMsgItemBagSlot{PLAYER_INVENTORY, 4, 999}); // an unknown bag item
    Notice(UI_MSG_ITEM_BAG_SLOT, UiMsgItemBagSlot{PLAYER_INVENTORY, 9, 101}); // not a carried bag
    // Slot 12 is no place of the bar, so the swap is dropped whole and place 2 keeps item 100.
    Notice(UI_MSG_ITEM_BAGS_SWAPPED, UiMsgItemBagsSwapped{PLAYER_INVENTORY, 2, 12});
    EXPECT_EQ(placeItem(0), 0u);
    EXPECT_EQ(placeItem(2), 100u);
    EXPECT_EQ(placeItem(4), 0u);

    FrameNotifyParent(FrameGetChild(bar, 2), INV_SLOT_NOTIFY_CLICK, nullptr, nullptr);
    // The parameter is the item held over the place, but the bar reports the place: the window
    // hears 3, not 100.
    FrameNotifyParent(FrameGetChild(bar, 3), INV_SLOT_NOTIFY_SPRING_OPEN, BagW(100), nullptr);
    EXPECT_EQ(TakeBagHeard(), (BagLines{"notify 6 2", "notify 7 3"}));

    // The parameter is a bag slot. The open bag's place shows 3 in its low two display bits, the
    // others 1.
    FrameSendMsg(bar, INV_BAGS_MSG_SET_OPEN, BagW(2), nullptr);
    EXPECT_EQ(InvSlotGetDisplay(FrameGetChild(bar, 2)) & 3, 3u); // the open bag's cell shows
    EXPECT_EQ(InvSlotGetDisplay(FrameGetChild(bar, 1)) & 3, 1u);
}

// The judgement answers 4 to accept and 0 to refuse. An empty bag passes whether it is in use or
// not; slot 0 and a bag with held items do not, nor does an unknown id or a drag of another kind.
TEST_F(InvBagTest, TrashAsksBeforeDestroying) {
    gmitemtest::FakeItem& backpack = Item(100, ITEM_TYPE_BAG);
    backpack.bagSlot = 0;
    gmitemtest::FakeItem& full = Item(101, ITEM_TYPE_BAG);
    full.bagSlot = 1;
    full.held = 2;
    Item(102, ITEM_TYPE_BAG).bagSlot = 2;
    Item(103, ITEM_TYPE_BAG);
    Item(10, 2);
    struct Case {
        uint32_t kind, item;
        int want;
    } cases[] = {
        {INV_DRAG_ITEM, 10, 4},      {INV_DRAG_BAG_ITEM, 100, 0}, // never the backpack
        {INV_DRAG_BAG_ITEM, 101, 0},                              // a bag with items
        {INV_DRAG_BAG_ITEM, 102, 4}, {INV_DRAG_BAG_ITEM, 103, 4},
        {INV_DRAG_ITEM, 999, 0},     {INV_DRAG_DYE, 10, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(InvTrashJudge(c.kind, c.item), c.want) << c.kind << " " << c.item;

    const uint32_t bar = Bar();
    const uint32_t trash = FrameGetChild(bar, INV_BAGS_CHILD_TRASH);
    ASSERT_NE(trash, 0u);
    EXPECT_EQ(DragOnto(trash, INV_DRAG_BAG_ITEM, 101), 0);
    // The refused drop must not open the question, or its answer could apply to a bag that the
    // trash turned down.
    EXPECT_EQ(FrameGetChild(trash, INV_TRASH_CHILD_CONFIRM), 0u);
    EXPECT_EQ(DragOnto(trash, INV_DRAG_ITEM, 10), 4);
    const uint32_t ask = FrameGetChild(trash, INV_TRASH_CHILD_CONFIRM);
    ASSERT_NE(ask, 0u);
    // The game's message box: its buttons wear the game's skin.
    EXPECT_TRUE(FrameHasClass(ask, DlgMsgButtonProc));
    EXPECT_TRUE(FrameHasClass(FrameGetChild(ask, DLG_MSG_CHILD_OK), UiCtlBtnProc));
    EXPECT_TRUE(GmItemWorld::TakeSent().empty()); // nothing before the answer
    // Cancelling sends nothing and the same box is then answered with OK, so the one request in
    // the list comes from the OK alone.
    FrameNotifyParent(ask, DLG_MSG_NOTIFY_CANCEL, nullptr, nullptr);
    EXPECT_TRUE(GmItemWorld::TakeSent().empty());
    FrameNotifyParent(ask, DLG_MSG_NOTIFY_OK, nullptr, nullptr);
    EXPECT_EQ(GmItemWorld::TakeSent(), (std::vector<std::string>{"70 10"}));

    // An item that went while the question was open is not asked for.
    EXPECT_EQ(DragOnto(trash, INV_DRAG_BAG_ITEM, 103), 4);
    // Removed after the drop was accepted, so the trash has to look the item up again when the
    // answer arrives.
    gmitemtest::s_items.erase(103);
    FrameNotifyParent(FrameGetChild(trash, INV_TRASH_CHILD_CONFIRM), DLG_MSG_NOTIFY_OK, nullptr,
                      nullptr);
    EXPECT_TRUE(GmItemWorld::TakeSent().empty());
}

TEST_F(InvBagTest, APaneWithoutTheNoHeaderStyleHasTheTitleStripAboveItsCells) {
    Item(100, ITEM_TYPE_BAG);
    s_bags[1] = {100, {0, 0}};
    using uiskintest::Art;
    // The outer rect grown by 3, 5, 3 and 12; the strip is 32 high at its top, 8 in at the sides.
    const Art strip{134732, Rect2f{5, 86, 206, 118}, 0};
    struct Case {
        uint32_t styles;
        bool strip;
    } cases[] = {
        {0, true},
        {INV_BAG_STYLE_FIT_WIDTH, true},
        {INV_BAG_STYLE_NO_HEADER, false},
        {INV_BAG_STYLE_NO_HEADER | INV_BAG_STYLE_FIT_WIDTH | INV_BAG_STYLE_CONTINUOUS, false},
    };
    for (const Case& c : cases) {
        const uint32_t id = Pane(1, c.styles);
        // The strip is 32 high and reaches 12 above the pane, so it covers the pane's top 20
        // units. The inset of 20 keeps the cells below it.
        uiskintest::ExpectInsets(FrameGetClientInsets(id),
                                 FrameInsets{0, 0, 0, c.strip ? 20.0f : 0});
        // The pane of 211 by 106 grows to x -3 to 214 and y -5 to 118. Taking 8 off both sides and
        // the top 32 units gives the rect 5, 86, 206, 118.
        EXPECT_EQ(DrawArt(id, 0x1, 211, 106),
                  c.strip ? std::vector<Art>{strip} : std::vector<Art>{})
            << c.styles;
        // The title is the bag's name, drawn in the strip.
        const std::vector<ctltest::CtlDrawn> title = Draw(id, 0x8, 211, 106);
        // An assertion, so that the test stops before title[0] is read from an empty list.
        ASSERT_EQ(title.size(), c.strip ? 1u : 0u) << c.styles;
        if (c.strip) {
            EXPECT_EQ(title[0].text, std::u16string(FrameGetTitle(id)));
        }
        FrameDestroy(id);
    }
}

TEST_F(InvBagTest, KeyLabelsFollowTheBagKeys) {
    Item(100, ITEM_TYPE_BAG);
    s_bags[1] = {100, {0}};
    s_remap[40] = INV_ACTION_BAG_FIRST + 1; // opens bag 1
    s_remap[41] = INV_ACTION_BAG_FIRST;
    // This is action 182, which is also what 178 + 4 gives for bag slot 4. Place 4 and the pane of
    // bag 4 must therefore check the range and not just add the slot number.
    s_remap[42] = INV_ACTION_BAG_LAST + 1; // not a bag key
    const uint32_t bar = Bar();
    for (uint32_t place = 0; place < INV_BAGS_PLACES; ++place)
        FrameAddClass(FrameGetChild(bar, place), HotkeyRecorderProc, 0);
    TakeBagHeard();
    // On this message the bar reads the key table again and gives each place its key, in the order
    // of the places; 0 tells a place that it has no key.
    IFrameSend(IFrameFromId(bar), FRAME_MSG_KEY_REMAP, nullptr, nullptr);
    EXPECT_EQ(TakeBagHeard(), (BagLines{"place 0 key 41", "place 1 key 40", "place 2 key 0",
                                        "place 3 key 0", "place 4 key 0"}));

    // A carried bag's pane: its bag's name and the text of the key that opens it.
    Pane(1);
    EXPECT_EQ(TakeBagHeard(), (BagLines{"name 100 flags 2", "key text 40"}));
    Pane(5); // not a carried bag: no title, no key
    EXPECT_TRUE(TakeBagHeard().empty());
    // Bag slot 4 has no hotkey: the key of the action after the bag keys (key 42) is not its
    // label.
    Item(101, ITEM_TYPE_BAG);
    s_bags[4] = {101, {0}};
    Pane(4);
    EXPECT_EQ(TakeBagHeard(), (BagLines{"name 101 flags 2"}));
}

namespace {
namespace invbagtest {
// At file level because the replacement loader is a lambda without captures and has no other way
// to record its calls.
std::vector<uint32_t> s_pictureLoads;
} // namespace invbagtest
} // namespace

TEST_F(InvBagTest, TheDefaultArtAndPicturesComeFromTheArchive) {
    // Puts the default services back, so the calls below run the real lookups and not the fakes
    // from SetUp.
    InvBagInstall(nullptr);
    const InvBagProcs& svc = InvBagSvc();
    const uint32_t pane = svc.artFile(INV_ART_PANE), trash = svc.artFile(INV_ART_TRASH);
    EXPECT_NE(pane, 0u);
    EXPECT_NE(trash, 0u);
    EXPECT_NE(pane, trash);
    EXPECT_EQ(svc.artFile(7), 0u);
    FrameRendererProcs& gr = frametest::TestRenderer();
    // Kept because the renderer table is shared; the entry is replaced just for the picture calls.
    const auto load = gr.grTextureLoad;
    gr.grTextureLoad = [](const char16_t* path, uint32_t) {
        s_pictureLoads.push_back(ExtractArchiveFileId(path, nullptr));
        // Returns a real texture, so that cursorPicture has a handle to give back; the archive id
        // taken from the path is what the test compares.
        return FrameHostRenderer()->grTextureCreateSolid(0xFF808080);
    };
    s_pictureLoads.clear();
    for (uint32_t picture :
         {INV_CURSOR_PICTURE_UPGRADE, INV_CURSOR_PICTURE_DYE, INV_CURSOR_PICTURE_TOOL}) {
        HANDLE texture = svc.cursorPicture(picture, 0);
        EXPECT_NE(texture, nullptr) << picture;
        // The caller owns the texture, so each one is closed here.
        HandleCloseSafe(texture);
    }
    // An unknown picture gives null without a load: the count of 3 checked below includes this
    // call.
    EXPECT_EQ(svc.cursorPicture(3, 0), nullptr);
    // Restored before the assertion on the count, since a failing ASSERT leaves the test at once
    // and would keep the fake loader in the shared table.
    gr.grTextureLoad = load;
    ASSERT_EQ(s_pictureLoads.size(), 3u);
    EXPECT_NE(s_pictureLoads[0], s_pictureLoads[1]);
    EXPECT_NE(s_pictureLoads[1], s_pictureLoads[2]);
}
