/*
 * Runs the inventory window, its equipment pane and the visibility toggles in real frames, with
 * the game services replaced by small functions over the s_inv globals. The fixture installs those
 * tables before it creates the host frame, and Window() then makes the window under that host. A
 * test sets the globals, calls Window(), sends keys, messages, child notifications or broadcasts,
 * and compares Panes(), frame state or the lines drained by TakeInvHeard(). The host, the
 * preference store, the visibility sender and the probe classes share one log, so a test drains it
 * before the step it wants to measure. The visibility table test needs no frames and runs without
 * the fixture.
 */
#include "ui/game/items/inventory/inv.h"

#include "event/frame/frame_local.h"
#include "event/frame/frameapi.h"
#include "event/frame/frameinput.h"
#include "game/char/chclinote.h"
#include "game/guild/gucliapi.h"
#include "game/item/itinv.h"
#include "pref/pref.h"
#include "ui/controls/uictl_test_util.h"
#include "ui/controls/uictlbtn.h"
#include "ui/controls/uictldrop.h"
#include "ui/game/agents/gmagentdoll.h"
#include "ui/game/items/gmitem_test_util.h"
#include "ui/game/items/inventory/invbag.h"
#include "ui/game/items/inventory/invbags.h"
#include "ui/game/items/inventory/invequipment.h"
#include "ui/game/items/inventory/invslot.h"
#include "ui/game/items/inventory/invvisibilitystatus.h"
#include "ui/game/skills/templates/templatesstoragemenu.h"

#include <map>
#include <string>
#include <vector>

namespace {
namespace invwindowtest {

using gmitemtest::GmItemWorld;
using gmitemtest::Item;
using InvLines = std::vector<std::string>;

// The equip tests rely on agent 50 resolving to inventory 1 and agent 60 to inventory 2. Agent 61
// exists only to have a name that is no coded text.
constexpr uint32_t INV_TEST_PLAYER = 50, INV_TEST_HERO = 60, INV_TEST_PLAYER_INVENTORY = 1,
                   INV_TEST_HERO_INVENTORY = 2, INV_TEST_BAD_NAME = 61;

// Lines in the order they were heard; tests compare whole vectors, so an extra line or a changed
// order fails them.
InvLines s_invHeard;
std::map<uint32_t, uint32_t> s_invBagItems; // bag slot -> bag item
// inventory -> nine {item, state}
std::map<uint32_t, std::array<std::pair<uint32_t, uint32_t>, ITEM_EQUIP_SLOTS>> s_invEquipped;
// Read again by the pane whenever a guild notice arrives. The cape test uses 20 as the state that
// shows the cape and 19 as one that does not.
uint32_t s_invGuildState = 0;
bool s_invPvp = false;
uint32_t s_invVisMask = 0;
// The remembered bag as its slot plus one, with 0 for none: 2 stands for the bag in slot 1.
uint32_t s_invPrefBag = 0;
uint32_t s_invAggregateOpen = 0;
uint32_t s_invRosterAgent = 0; // 0: the roster leaves the asked word alone

// Formats one line into the log. vsnprintf cuts it at 127 characters, and push_back copies it into
// a string, so the local buffer may go away.
void InvHeard(const char* format, ...) {
    char line[128];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof(line), format, args);
    va_end(args);
    s_invHeard.push_back(line);
}
// Hands over the lines heard since the last call and leaves the log empty. Called without using
// the result, it drops the noise of the steps before.
InvLines TakeInvHeard() {
    InvLines heard;
    heard.swap(s_invHeard);
    return heard;
}
// Puts a plain number into the pointer-sized parameter of a message.
void* InvWord(uintptr_t v) {
    return reinterpret_cast<void*>(v);
}

// Bag services in which a bag has two cells, both empty, and every request succeeds. The stacking
// test measures a grid of two cells, so the count here and the one there must change together.
const InvBagProcs s_invBagProcs = {
    .bagItem =
        [](int32_t slot) {
            // The presence check comes before operator[], which would insert a zero entry for a
            // missing slot; bagCellCount looks only at presence and would then report two cells
            // where there is no bag.
            return s_invBagItems.count(uint32_t(slot)) ? s_invBagItems[uint32_t(slot)] : 0u;
        },
    .bagCellCount = [](int32_t slot) { return s_invBagItems.count(uint32_t(slot)) ? 2u : 0u; },
    .bagCells =
        [](int32_t, uint32_t* ids, uint32_t max) {
            // Clears as many ids as the caller has room for and reports them all as written, so
            // the cells come out empty.
            for (uint32_t i = 0; i < max; ++i)
                ids[i] = 0;
            return max;
        },
    .itemMark = [](uint32_t) { return 0u; },
    .putBagInUse = [](uint32_t, int32_t) { return true; },
    .swapBags = [](int32_t, int32_t) { return true; },
    .useOnPage = [](uint32_t, uint32_t, int32_t, uint32_t) { return true; },
    .directUse = [](uint32_t) { return true; },
    .destroy = [](uint32_t) { return true; },
    .itemName = [](uint32_t, uint32_t) -> const char16_t* { return nullptr; },
    .tradeOffer =
        [](uint32_t* count, const TradeItem** items) {
            *count = 0;
            *items = nullptr;
        },
    .keyRemap =
        [](unsigned count, uint32_t* table) {
            for (unsigned i = 0; i < count; ++i)
                table[i] = 0;
        },
    .enumOsKeys = [](uint32_t, unsigned*, uint32_t*) { return false; },
    .keyText = [](uint32_t) -> const char16_t* { return nullptr; },
    .cursorPicture = [](uint32_t, uint32_t) -> HANDLE { return nullptr; },
    .pickupSound = [](bool) {},
    .artFile = [](uint32_t) { return 0u; },
};

// The own guild is 7, which is how the cape test's notices {7, 20} and {3, 20} differ. Items and
// their states come from s_invEquipped.
const InvEquipmentProcs s_invEquipProcs = {
    .equippedItem =
        [](uint32_t inventory, uint32_t slot, uint32_t* state) {
            auto it = s_invEquipped.find(inventory);
            // An inventory no test filled, or a slot past the nine, counts as empty. find adds no
            // entry to the map, and the state is written on this path too, so the caller gets a
            // defined word.
            if (it == s_invEquipped.end() || slot >= ITEM_EQUIP_SLOTS) {
                *state = 0;
                return 0u;
            }
            *state = it->second[slot].second;
            return it->second[slot].first;
        },
    .guildState = [] { return s_invGuildState; },
    .ownGuild = [] { return 7u; },
    .isPvpCharacter = [] { return s_invPvp; },
    .onOutpost = [] { return true; },
    .background = [](bool) -> HANDLE { return nullptr; },
};

// send only logs, in hexadecimal, and leaves s_invVisMask as it was. A chosen state therefore does
// not become the current one until a test says so.
const InvVisProcs s_invVisProcs = {
    .mask = [] { return s_invVisMask; },
    .send = [](uint32_t value, uint32_t mask) { InvHeard("visibility %x %x", value, mask); },
    .artFile = [](uint32_t) { return 0u; },
};

// The hero roster: answers its agent and hears nothing else.
int InvTestRosterProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    if (hdr->msgId == INV_ROSTER_MSG_GET_AGENT && p1 && s_invRosterAgent)
        *static_cast<uint32_t*>(p1) = s_invRosterAgent;
    return FrameCallBaseProc(hdr, p1, p2);
}

const InvWindowProcs s_invWindowProcs = {
    .roster = InvTestRosterProc,
    .header = InvHeaderProc,
    .prefGet = [](uint32_t pref) { return pref == PREF_VALUE_INVENTORY_BAG ? s_invPrefBag : 0u; },
    .prefSet =
        [](uint32_t pref, uint32_t value) {
            // The value is stored as well as logged, so a bag remembered in one step is what the
            // window reads back in a later one.
            if (pref == PREF_VALUE_INVENTORY_BAG)
                s_invPrefBag = value;
            InvHeard("pref %u %u", pref, value);
        },
    .agentName = [](uint32_t agent) -> const char16_t* {
        // The hero has a properly coded name, agent 61 a malformed one, and any other agent none
        // at all, which covers the three answers agentName may give.
        if (agent == INV_TEST_HERO)
            return TextEncode(9060, 0);
        return agent == INV_TEST_BAD_NAME ? u"Plain\x0001name" : nullptr; // not a coded text
    },
};

// The floating-window host: answers whether the all-bags window is open, hears the rest.
int InvTestHostProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    if (hdr->msgId == FRAME_MSG_NOTIFY && p1) {
        const auto* n = static_cast<const FrameNotify*>(p1);
        // Answered through the pointer in param1 and kept out of the log, so that the window's
        // question does not show up among the expected lines.
        if (n->notifyId == INV_NOTIFY_AGGREGATE) {
            *static_cast<uint32_t*>(n->param1) = s_invAggregateOpen;
        } else if (n->notifyId >= FRAME_NOTIFY_EX) {
            // Logs the notification's number and its first parameter: opening bag 4 reads "host 6
            // 4". Lower, built-in notifications are swallowed without a line.
            InvHeard("host %u %u", n->notifyId, uint32_t(reinterpret_cast<uintptr_t>(n->param1)));
        }
        return 0;
    }
    return FrameCallBaseProc(hdr, p1, p2);
}

// Stacked on a toggle's drop-down and its button: hear the rows added and the state set.
int InvTestVisDropProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    if (hdr->msgId == UI_DROPMENU_MSG_ADD_ENTRY) {
        const auto* r = static_cast<const UiDropMenuEntryRecord*>(p1);
        // A row is logged only when its icon parameter equals the state it stands for, so a row
        // with the wrong picture is missing from the log and fails the comparison.
        if (reinterpret_cast<uintptr_t>(r->create.iconParam) == r->userData)
            InvHeard("row %u", r->userData);
    }
    return FrameCallBaseProc(hdr, p1, p2);
}
// Logs the state as it is sent, before the button's own class handles the message.
int InvTestVisButtonProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    if (hdr->msgId == UI_TOGGLE_MSG_SET_VALUE)
        InvHeard("button state %u", uint32_t(reinterpret_cast<uintptr_t>(p1)));
    return FrameCallBaseProc(hdr, p1, p2);
}

// Stacked on an item slot: keeps the last background cell it was given.
std::map<uint32_t, uint32_t> s_invCells;
// SetUp does not clear the map, so a cell should be read only after a step that sets it again.
// Passing the message on lets the slot work as usual.
int InvTestCellProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    if (hdr->msgId == INV_SLOT_MSG_SET_CELL)
        s_invCells[hdr->frameId] = uint32_t(reinterpret_cast<uintptr_t>(p1));
    return FrameCallBaseProc(hdr, p1, p2);
}

// The game screen: hears item use requests.
int InvTestScreenProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    // Logs the item and the agent that is to use it, as in "use 10 on 60", and ends the message
    // here.
    if (hdr->msgId == UI_MSG_INV_ITEM_USE) {
        const auto* m = static_cast<const InvItemUseMsg*>(p1);
        InvHeard("use %u on %u", uint32_t(m->itemId), uint32_t(m->agentId));
        return 0;
    }
    return FrameCallBaseProc(hdr, p1, p2);
}

// Gives each test a host frame, a listening screen frame and freshly reset globals. The window
// itself is left to Window(), because creation already reads the preference and the host's answer.
class InvWindowTest : public uiskintest::UiCtlTextSkinTest {
  protected:
    void SetUp() override {
        // The base comes first, since the frames below are made under its m_parent. The globals
        // are reset here because they outlive a single test.
        UiCtlTextSkinTest::SetUp();
        GmCtlItemImageInstall(&gmitemtest::s_itemImageProcs);
        InvBagInstall(&s_invBagProcs);
        InvEquipmentInstall(&s_invEquipProcs);
        InvVisInstall(&s_invVisProcs);
        InvWindowInstall(&s_invWindowProcs);
        s_invHeard.clear();
        // Slot 3 is left out on purpose: several tests need a carried slot without a bag. The item
        // ids only have to be non-zero.
        s_invBagItems = {{0, 100}, {1, 101}, {2, 102}, {4, 104}};
        s_invEquipped.clear();
        s_invGuildState = 0;
        s_invPvp = false;
        s_invVisMask = 0;
        s_invPrefBag = 0;
        s_invAggregateOpen = 0;
        s_invRosterAgent = 0;
        m_host = FrameCreate(m_parent, 0, 35, InvTestHostProc, nullptr, nullptr);
        FrameSetRect(m_host, Coord2f{0, 0}, Coord2f{500, 700});
        const uint32_t screen = FrameCreate(m_parent, 0, 36, InvTestScreenProc, nullptr, nullptr);
        // The use request reaches only frames registered for it; without this line the screen
        // would hear nothing and no "use" line would be logged.
        FrameRegisterMsg(screen, UI_MSG_INV_ITEM_USE);
    }
    // Takes the service tables out in the reverse order of SetUp, so that the next fixture starts
    // from the defaults.
    void TearDown() override {
        InvWindowInstall(nullptr);
        InvVisInstall(nullptr);
        InvEquipmentInstall(nullptr);
        InvBagInstall(nullptr);
        GmCtlItemImageInstall(nullptr);
        UiCtlTextSkinTest::TearDown();
    }
    // Creates the window from the globals as they stand and runs the layout, so that rectangles
    // can be read at once. It takes child code 0 of the host each time; a test that wants another
    // window destroys the current one first.
    uint32_t Window() {
        m_window = FrameCreate(m_host, 0, 0, InvWindowProc, nullptr, nullptr);
        FrameSetRect(m_window, Coord2f{0, 0}, Coord2f{400, 600});
        FrameLayoutRun();
        return m_window;
    }
    // The bag panes that exist, and which of them are shown: "b" or "b hidden".
    InvLines Panes() const {
        InvLines panes;
        // Goes through the carried slots only, so the fixed children from code 6 up are not
        // listed. Rising codes give a fixed order, such as "0 hidden" before "2".
        for (uint32_t b = 0; b <= INV_BAG_SLOT_LAST_CARRIED; ++b)
            if (const uint32_t pane = FrameGetChild(m_window, b))
                panes.push_back(std::to_string(b) + (FrameIsShown(pane) ? "" : " hidden"));
        return panes;
    }
    uint32_t Pane() const { return FrameGetChild(m_window, INV_CHILD_EQUIPMENT); }
    uint32_t PaneChild(uint32_t code) const { return FrameGetChild(Pane(), code); }
    // Sends the key straight to the window, independent of keyboard focus. The key is an action
    // code such as INV_ACTION_BAG_FIRST + 1, not a key of the keyboard.
    void Key(uint32_t key) const {
        FrameMsgKey k{key, 0, 0};
        IFrameSend(IFrameFromId(m_window), FRAME_MSG_KEY_DOWN, &k, nullptr);
    }
    // Notifies in the name of the bag bar, so the window sees the bar's child code as the source,
    // just as after a click there.
    void FromBar(uint32_t notify, uint32_t bag) const {
        FrameNotifyParent(FrameGetChild(m_window, INV_CHILD_BAGS), notify, InvWord(bag), nullptr);
    }
    GmItemWorld m_world;
    uint32_t m_host = 0, m_window = 0;
};

} // namespace invwindowtest
} // namespace

using namespace invwindowtest;

// The preference is a slot plus one: 2 asks for pane 1, and 4 asks for slot 3, which has no bag. 9
// would mean code 8, the header's, and 0xFFFFFFFF a slot far out of range; both must open nothing
// while the bar and the equipment pane are still made.
TEST_F(InvWindowTest, CreationOpensTheRememberedBagUnlessTheAllBagsWindowIsOpen) {
    struct Case {
        const char* what;
        uint32_t pref, aggregate;
        InvLines panes;
    } cases[] = {
        {"the remembered bag", 2, 0, {"1"}},
        {"no bag remembered", 0, 0, {}},
        {"no bag remembered (22)", 22, 0, {}},
        {"the all-bags window shows only bag 4", 2, 1, {"4"}},
        {"a remembered slot without a bag", 4, 0, {}},
        {"a remembered slot with no pane", 9, 0, {}}, // would meet the fixed children
        {"a hostile preference", 0xFFFFFFFF, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Both globals must be set before Window(), since creation decides which pane to open.
        s_invPrefBag = c.pref;
        s_invAggregateOpen = c.aggregate;
        Window();
        EXPECT_EQ(Panes(), c.panes);
        EXPECT_NE(FrameGetChild(m_window, INV_CHILD_BAGS), 0u);
        EXPECT_NE(Pane(), 0u);
        // Frees child code 0 of the host for the window of the next case.
        FrameDestroy(m_window);
    }
}

TEST_F(InvWindowTest, HotkeysAndTheBagBarOpenBagsAndRememberThem) {
    s_invPrefBag = 0;
    Window();
    // Drops whatever creation logged, so the comparisons below see only the key presses.
    TakeInvHeard();
    Key(INV_ACTION_BAG_FIRST + 1);
    EXPECT_EQ(Panes(), InvLines{"1"});
    // The order is part of the check: the player's choice is announced first (7), then the opened
    // slot 1 (6), then the preference is stored as 1 + 1 = 2.
    EXPECT_EQ(TakeInvHeard(), (InvLines{"host 7 0", "host 6 1", "pref 9 2"}));
    Key(INV_ACTION_BAG_FIRST + 1); // the open bag stays open
    Key(INV_ACTION_BAG_FIRST + 3); // no bag in slot 3
    EXPECT_EQ(Panes(), InvLines{"1"});
    // The two presses together leave one notice that a bag was chosen, and neither opens a pane
    // nor writes the preference.
    EXPECT_EQ(TakeInvHeard(), (InvLines{"host 7 0"}));

    FromBar(INV_BAGS_NOTIFY_OPEN, 4); // bag 4 keeps the all-bags window
    EXPECT_EQ(Panes(), InvLines{"4"});
    // There is no "host 7" line here, unlike after a hotkey, and slot 4 is stored as 5.
    EXPECT_EQ(TakeInvHeard(), (InvLines{"host 6 4", "pref 9 5"}));
    FromBar(INV_BAGS_NOTIFY_OPEN, 4); // clicking the open bag leaves it open
    EXPECT_EQ(Panes(), InvLines{"4"});
    // Whatever the second click logged is dropped unchecked; only the pane matters here.
    TakeInvHeard();

    // The host's messages: select toggles, open does not; both wait while the host is busy.
    FrameSendMsg(m_window, INV_MSG_SELECT_BAG, InvWord(4), nullptr);
    EXPECT_EQ(Panes(), InvLines{});
    FrameSendMsg(m_window, INV_MSG_OPEN_BAG, InvWord(2), nullptr);
    EXPECT_EQ(Panes(), InvLines{"2"});
    s_invAggregateOpen = 1;
    FrameSendMsg(m_window, INV_MSG_OPEN_BAG, InvWord(0), nullptr);
    // Naming the open bag would normally close it. It stays because the host now answers that the
    // all-bags window is open.
    FrameSendMsg(m_window, INV_MSG_SELECT_BAG, InvWord(2), nullptr);
    EXPECT_EQ(Panes(), InvLines{"2"});
    FrameSendMsg(m_window, INV_MSG_AGGREGATE_OPENED, nullptr, nullptr);
    // Pane 4 takes the place of pane 2, being the only one shown beside the all-bags window.
    EXPECT_EQ(Panes(), InvLines{"4"});
    s_invPrefBag = 2; // the last bag chosen before
    // The host's answer is still 1 at this point, so the window has to act on the message itself
    // and read the preference again: 2 gives pane 1.
    FrameSendMsg(m_window, INV_MSG_AGGREGATE_CLOSED, nullptr, nullptr);
    EXPECT_EQ(Panes(), InvLines{"1"});
    s_invPrefBag = 40; // a hostile preference opens nothing
    FrameSendMsg(m_window, INV_MSG_AGGREGATE_CLOSED, nullptr, nullptr);
    // The refused value 40 also leaves the pane that is already open in place.
    EXPECT_EQ(Panes(), InvLines{"1"});
    s_invAggregateOpen = 0;
    FrameSendMsg(m_window, INV_MSG_OPEN_BAG, InvWord(7), nullptr); // no pane for a storage bag
    // Slot 7 has the same number as INV_CHILD_EQUIPMENT, so it must not be taken for a pane's
    // code. The open pane goes and none replaces it.
    EXPECT_EQ(Panes(), InvLines{});
}

// While an item is dragged, resting on the bag bar opens another bag. The pane the drag came from
// holds the source cell, so it is hidden rather than destroyed until the drag ends.
TEST_F(InvWindowTest, SpringOpenKeepsTheDraggedFromPaneUntilTheDragEnds) {
    s_invPrefBag = 1;
    Window();
    ASSERT_EQ(Panes(), InvLines{"0"});
    TakeInvHeard();
    FromBar(INV_BAGS_NOTIFY_SPRING, 2);
    EXPECT_EQ(Panes(), (InvLines{"0 hidden", "2"}));
    FromBar(INV_BAGS_NOTIFY_SPRING, 3); // no bag there
    FromBar(INV_BAGS_NOTIFY_SPRING, 2); // already open
    EXPECT_EQ(Panes(), (InvLines{"0 hidden", "2"}));
    // The end of the drag is reported by the visible pane 2, and the window then removes the
    // hidden pane 0.
    FrameNotifyParent(FrameGetChild(m_window, 2), INV_BAG_NOTIFY_DRAG_DONE, nullptr, nullptr);
    EXPECT_EQ(Panes(), InvLines{"2"});
    s_invAggregateOpen = 1; // the all-bags window blocks it
    FromBar(INV_BAGS_NOTIFY_SPRING, 1);
    EXPECT_EQ(Panes(), InvLines{"2"});
    s_invAggregateOpen = 0;

    // The drag's source is the hidden pane: its cell's drag end takes the pane away.
    FromBar(INV_BAGS_NOTIFY_SPRING, 0);
    ASSERT_EQ(Panes(), (InvLines{"0", "2 hidden"}));
    // A second spring within the same drag hides pane 0 beside the hidden pane 2, so several panes
    // can be waiting for the end at once.
    FromBar(INV_BAGS_NOTIFY_SPRING, 1);
    ASSERT_EQ(Panes(), (InvLines{"0 hidden", "1", "2 hidden"}));
    FrameMsgDrag finish{};
    // The finish goes to the cell inside hidden pane 0, the way a drag ends at its source. Both
    // hidden panes are gone afterwards, not just the one that heard it.
    IFrameSend(IFrameFromId(FrameGetChild(FrameGetChild(m_window, 0), INV_BAG_CELL_CODE)),
               FRAME_MSG_DRAG_FINISH, &finish, nullptr);
    EXPECT_EQ(Panes(), InvLines{"1"});
}

// The open pane is that of slot 1. A swap closes it when either slot named is 1, a removal when
// the slot is 1, and a notice for the hero's inventory leaves it alone even with the same slots.
TEST_F(InvWindowTest, BagNoticesCloseTheOpenPane) {
    struct Case {
        uint32_t msg;
        std::vector<uintptr_t> words;
        bool closes;
    } cases[] = {
        {UI_MSG_ITEM_BAGS_SWAPPED, {INV_TEST_PLAYER_INVENTORY, 1, 2}, true},
        {UI_MSG_ITEM_BAGS_SWAPPED, {INV_TEST_PLAYER_INVENTORY, 0, 1}, true},
        {UI_MSG_ITEM_BAGS_SWAPPED, {INV_TEST_PLAYER_INVENTORY, 0, 2}, false},
        {UI_MSG_ITEM_BAGS_SWAPPED, {INV_TEST_HERO_INVENTORY, 1, 2}, false},
        {UI_MSG_ITEM_BAG_REMOVED, {INV_TEST_PLAYER_INVENTORY, 1}, true},
        {UI_MSG_ITEM_BAG_REMOVED, {INV_TEST_PLAYER_INVENTORY, 2}, false},
    };
    for (const Case& c : cases) {
        // Set anew for each case, because the preference store keeps whatever the window wrote
        // during the case before.
        s_invPrefBag = 2;
        Window();
        if (c.msg == UI_MSG_ITEM_BAGS_SWAPPED) {
            UiMsgItemBagsSwapped n = {c.words[0], c.words[1], c.words[2]};
            FrameBroadcastMsg(c.msg, &n, nullptr);
        } else {
            UiMsgItemBag n = {c.words[0], c.words[1]};
            FrameBroadcastMsg(c.msg, &n, nullptr);
        }
        EXPECT_EQ(Panes(), c.closes ? InvLines{} : InvLines{"1"}) << c.msg << " " << c.words[1];
        FrameDestroy(m_window);
    }
}

// Choosing an agent in the roster has to reach three places: the title, the equipment pane and the
// answer to the bag panes' question whom an item is used on.
TEST_F(InvWindowTest, TheTitleAndThePaneFollowTheRoster) {
    Window();
    EXPECT_EQ(std::u16string(FrameGetTitle(m_window)), std::u16string(TextEncodeId(849)));
    FrameNotifyParent(FrameGetChild(m_window, INV_CHILD_ROSTER), INV_ROSTER_NOTIFY_AGENT,
                      InvWord(INV_TEST_HERO), nullptr);
    // Text 51772 takes two coded parameters, first the plain title and then the character's name;
    // swapping them would make a different text.
    EXPECT_EQ(std::u16string(FrameGetTitle(m_window)),
              std::u16string(TextEncode(51772, TEXT_PARAM_CODED1, TextEncodeId(849),
                                        TEXT_PARAM_CODED1 + 1, TextEncode(9060, 0), 0)));
    // The answer starts as the player, so the hero found there afterwards can only have been
    // written by the window.
    UiMsgInvTargetAgent asked = {.agent = INV_TEST_PLAYER}; // the bag panes ask before use
    FrameBroadcastMsg(UI_MSG_INV_TARGET_AGENT, nullptr, &asked);
    EXPECT_EQ(asked.agent, INV_TEST_HERO);
    // A name the server sent malformed is left out of the title.
    FrameNotifyParent(FrameGetChild(m_window, INV_CHILD_ROSTER), INV_ROSTER_NOTIFY_AGENT,
                      InvWord(INV_TEST_BAD_NAME), nullptr);
    EXPECT_EQ(std::u16string(FrameGetTitle(m_window)), std::u16string(TextEncodeId(849)));
    // The malformed name costs the character its place in the title only; agent 61 is still the
    // one items are used on.
    FrameBroadcastMsg(UI_MSG_INV_TARGET_AGENT, nullptr, &asked);
    EXPECT_EQ(asked.agent, INV_TEST_BAD_NAME);

    // Stored gold may be dropped on the window; other drags get no answer.
    for (uint32_t kind : {INV_DRAG_STORAGE_GOLD, INV_DRAG_GOLD, INV_DRAG_ITEM}) {
        // The answer starts at 0, which shows that for carried gold and items the window leaves
        // the word untouched.
        int answer = 0;
        FrameMsgDrag d{};
        d.dragFlags = kind;
        d.acceptedOut = &answer;
        IFrameSend(IFrameFromId(m_window), FRAME_MSG_DRAG_OVER, &d, nullptr);
        EXPECT_EQ(answer, kind == INV_DRAG_STORAGE_GOLD ? INV_ANSWER_WINDOW : 0) << kind;
    }
    // The equipment pane's buttons reach the host.
    TakeInvHeard();
    // The pane's own notifications are passed to the host under the window's numbers, 9 and 10.
    FrameNotifyParent(Pane(), INV_EQUIP_NOTIFY_EQUIP_SETS, nullptr, nullptr);
    FrameNotifyParent(Pane(), INV_EQUIP_NOTIFY_PVP_ITEM, nullptr, nullptr);
    EXPECT_EQ(TakeInvHeard(), (InvLines{"host 9 0", "host 10 0"}));
    // Presses the real child button, so the whole way from button over pane and window to the host
    // is covered, not just the last step.
    FrameSendMsg(PaneChild(INV_EQUIP_CHILD_EQUIP_SETS), 70, nullptr, nullptr); // a press
    EXPECT_EQ(TakeInvHeard(), (InvLines{"host 9 0"}));
}

TEST_F(InvWindowTest, TheCarriedGoldSitsOnTheFramedBackground) {
    Window();
    const uint32_t gold = PaneChild(INV_EQUIP_CHILD_GOLD);
    ASSERT_TRUE(gold);
    using uiskintest::Art;
    // Expects a single picture stretched over the whole 120 by 24 area, with the insets below
    // keeping the amount off its border.
    EXPECT_EQ(DrawArt(gold, 0x1, 120, 24), (std::vector<Art>{{134698, Rect2f{0, 0, 120, 24}, 0}}));
    uiskintest::ExpectInsets(FrameGetClientInsets(gold), FrameInsets{6, 4, 6, 4});
}

// Swords 10 and 12 and armour 11 are spread over both inventories, and the same slots are then
// checked for the hero and for the player. In the expected rows cell 16 goes with a filled slot,
// while an empty one gets the cell of its place, such as 6 for slot 0.
TEST_F(InvWindowTest, EquipSlotsShowTheCharactersItemsAndTakeDrops) {
    for (uint32_t id : {10u, 12u}) { // swords
        Item(id, 2).canUse = true;
        gmitemtest::s_items[id].useKind = 0x1;
    }
    Item(11, 24).canUse = true; // armour
    gmitemtest::s_items[11].useKind = 0x4;
    s_invEquipped[INV_TEST_PLAYER_INVENTORY][0] = {10, 1};
    s_invEquipped[INV_TEST_PLAYER_INVENTORY][2] = {11, 0}; // equipped but inactive
    s_invEquipped[INV_TEST_HERO_INVENTORY][2] = {12, 1};
    s_invEquipped[INV_TEST_HERO_INVENTORY][3] = {999, 1}; // an item the service does not know
    Window();
    s_invCells.clear();
    // The probes are added after creation, so they miss the cells set then; the choice of an agent
    // below makes the pane send them again.
    for (uint32_t slot = 0; slot < ITEM_EQUIP_SLOTS; ++slot)
        FrameAddClass(PaneChild(INV_EQUIP_CHILD_SLOT + slot), InvTestCellProc, 0);
    struct Want {
        uint32_t slot, item, flags, cell;
    };
    // Checks the item, the flags and the background cell of the slots listed and ignores the
    // others. The caller's name goes into the message, since the same slots are checked several
    // times.
    auto expectSlots = [&](const char* who, std::vector<Want> wants) {
        for (const Want& w : wants) {
            const uint32_t slot = PaneChild(INV_EQUIP_CHILD_SLOT + w.slot);
            EXPECT_EQ(FrameSendMsg(slot, GM_CTL_ITEM_MSG_GET_ITEM, nullptr, nullptr), int(w.item))
                << who << " " << w.slot;
            EXPECT_EQ(InvSlotGetFlags(slot), w.flags) << who << " " << w.slot;
            EXPECT_EQ(s_invCells[slot], w.cell) << who << " " << w.slot;
        }
    };

    // A hero: no own-only children, armour locked.
    FrameSendMsg(Pane(), INV_EQUIP_MSG_SET_AGENT, InvWord(INV_TEST_HERO), nullptr);
    // Slot 3 holds item 999, which the item service does not know, and so looks just like an empty
    // slot. The armour slots 2, 3 and 5 carry 0x100, the lock, which slot 0 does not.
    expectSlots("hero", {{0, 0, 0x80, 6}, {2, 12, 0x100, 16}, {3, 0, 0x100, 3}, {5, 0, 0x100, 5}});
    for (uint32_t code : {1u, 13u, 15u, 17u, 18u, 19u, 20u, 10u, 11u})
        EXPECT_FALSE(FrameIsShown(PaneChild(code))) << code;
    EXPECT_TRUE(FrameIsShown(PaneChild(INV_EQUIP_CHILD_SLOT + 2)));
    const uint32_t hand = PaneChild(INV_EQUIP_CHILD_SLOT);
    TakeInvHeard();
    EXPECT_EQ(gmitemtest::DragItemOnto(hand, INV_DRAG_ITEM, 10), INV_ANSWER_USE);
    EXPECT_EQ(TakeInvHeard(), (InvLines{"use 10 on 60"}));
    // The hero's armour is locked: the drop gets another answer than "use", and no request reaches
    // the screen.
    EXPECT_NE(gmitemtest::DragItemOnto(PaneChild(INV_EQUIP_CHILD_SLOT + 2), INV_DRAG_ITEM, 11),
              INV_ANSWER_USE);
    EXPECT_TRUE(TakeInvHeard().empty());

    // An equip notice refreshes the slots of that item.
    s_invEquipped[INV_TEST_HERO_INVENTORY][0] = {10, 1};
    const std::vector<uintptr_t> words = {INV_TEST_HERO_INVENTORY, 10, 0, 1};
    FrameBroadcastMsg(UI_MSG_ITEM_SLOT_STATE, const_cast<uintptr_t*>(words.data()), nullptr);
    expectSlots("hero after equip", {{0, 10, 0x80, 16}});
    s_invEquipped[INV_TEST_HERO_INVENTORY][0] = {0, 0};
    // This notice names only the item, and the service already reports the slot as empty, so the
    // refresh has to reach the slot that still shows item 10.
    FrameBroadcastMsg(UI_MSG_ITEM_CHANGED, InvWord(10), nullptr);
    expectSlots("hero after unequip", {{0, 0, 0x80, 6}});

    // The player's own character.
    FrameSendMsg(Pane(), INV_EQUIP_MSG_SET_AGENT, InvWord(INV_TEST_PLAYER), nullptr);
    // Item 11 has state 0 and is therefore shown with flag 0x8. Empty slot 4 has no flags, as the
    // player's own armour is not locked.
    expectSlots("own", {{0, 10, 0x80, 16}, {1, 0, 0x80, 7}, {2, 11, 0x8, 16}, {4, 0, 0, 0}});
    for (uint32_t code : {1u, 13u, 15u, 18u, 19u, 20u, 10u, 11u})
        EXPECT_TRUE(FrameIsShown(PaneChild(code))) << code;
    // The player's own items go to the player; the one already there asks nothing.
    EXPECT_EQ(gmitemtest::DragItemOnto(hand, INV_DRAG_ITEM, 12), INV_ANSWER_USE);
    EXPECT_EQ(TakeInvHeard(), (InvLines{"use 12 on 50"}));
    // Item 10 already sits in this slot, so asking to use it there sends nothing.
    FrameNotifyParent(hand, INV_SLOT_NOTIFY_USE, InvWord(10), nullptr);
    EXPECT_TRUE(TakeInvHeard().empty());
}

// The notices only prompt the pane to look; whether there is a cape comes from the guild state
// service, where 20 shows it and 0 and 19 do not.
TEST_F(InvWindowTest, TheCapeFollowsTheGuild) {
    Window();
    const uint32_t cape = PaneChild(INV_EQUIP_CHILD_CAPE);
    const uint32_t vis = PaneChild(INV_EQUIP_CHILD_VIS_FIRST);
    FrameAddClass(cape, InvTestCellProc, 0);
    EXPECT_FALSE(FrameIsShown(vis)) << "no guild, no cape to show";
    s_invGuildState = 20;
    const std::vector<uintptr_t> other = {3, 20};
    FrameBroadcastMsg(UI_MSG_GUILD_SRV129, const_cast<uintptr_t*>(other.data()), nullptr);
    // The service already reports 20 here, so only the guild number 3 in the notice, which is not
    // the own 7, keeps the toggle hidden.
    EXPECT_FALSE(FrameIsShown(vis)) << "another guild's state";
    const std::vector<uintptr_t> own = {7, 20};
    FrameBroadcastMsg(UI_MSG_GUILD_SRV129, const_cast<uintptr_t*>(own.data()), nullptr);
    EXPECT_TRUE(FrameIsShown(vis));
    EXPECT_EQ(s_invCells[cape], INV_EQUIP_CELL_CAPE_GUILD);
    s_invGuildState = 19;
    FrameBroadcastMsg(UI_MSG_GUILD_RESET, nullptr, nullptr);
    EXPECT_FALSE(FrameIsShown(vis));
    EXPECT_EQ(s_invCells[cape], INV_EQUIP_CELL_CAPE);
    // Going to the hero hides the player's own controls and coming back shows them again; the cape
    // toggle must be left out of that while there is no cape.
    FrameSendMsg(Pane(), INV_EQUIP_MSG_SET_AGENT, InvWord(INV_TEST_HERO), nullptr);
    FrameSendMsg(Pane(), INV_EQUIP_MSG_SET_AGENT, InvWord(INV_TEST_PLAYER), nullptr);
    EXPECT_FALSE(FrameIsShown(vis)) << "choosing the player again keeps it hidden";
}

// Toggle i owns bits 2i and 2i + 1 of the mask. For toggle 1, 0xC has both bits and gives state 0,
// 0x4 gives 2, 0x8 gives 4, and 0x3 has neither and gives 3. The table is not uniform: the upper
// bit alone is state 5 for toggle 0 but 4 for the others, and index 4 has no toggle.
TEST(InvVisibility, StatesAndValuesFollowTheTable) {
    struct Case {
        uint32_t index, mask, state;
    } cases[] = {
        {0, 0x3, 0},  {0, 0x1, 2},  {0, 0x2, 5},  {0, 0xFC, 6},
        {1, 0xC, 0},  {1, 0x4, 2},  {1, 0x8, 4},  {1, 0x3, 3},
        {2, 0x30, 1}, {2, 0x10, 2}, {2, 0x20, 4}, {3, 0xC0, 1},
        {3, 0x40, 2}, {3, 0x80, 4}, {3, 0, 3},    {4, 0xFF, INV_VIS_STATE_NONE},
    };
    for (const Case& c : cases)
        EXPECT_EQ(InvVisState(c.index, c.mask), c.state) << c.index << " " << c.mask;
    // One pair of pictures per state, for false and true. States 0 and 1, 3 and 6, and 4 and 5
    // share their pictures.
    const uint32_t icons[][2] = {{0, 1}, {0, 1}, {2, 3}, {6, 7}, {4, 5}, {4, 5}, {6, 7}};
    for (uint32_t state = 0; state < 7; ++state) {
        EXPECT_EQ(InvVisStateIcon(state, false), icons[state][0]) << state;
        EXPECT_EQ(InvVisStateIcon(state, true), icons[state][1]) << state;
    }
    EXPECT_EQ(InvVisStateIcon(INV_VIS_STATE_NONE, true), UINT32_MAX);
    EXPECT_EQ(InvVisStateText(5), 815u);
    EXPECT_EQ(InvVisStateText(INV_VIS_STATE_NONE), 100298u);
    uint32_t value = 99;
    // The way back from state to bits: state 2 of toggle 1 is 0x4. State 5 is no state of that
    // toggle and there is no toggle 7, so both are refused.
    EXPECT_TRUE(InvVisValue(1, 2, &value));
    EXPECT_EQ(value, 0x4u);
    EXPECT_FALSE(InvVisValue(1, 5, &value));
    EXPECT_FALSE(InvVisValue(7, 0, &value));
}

TEST_F(InvWindowTest, VisibilityTogglesSendTheirBitsAndFollowTheMask) {
    s_invVisMask = 0x0C; // helm shown everywhere
    Window();
    const uint32_t helm = PaneChild(INV_EQUIP_CHILD_VIS_FIRST + 1);
    const uint32_t drop = FrameGetChild(helm, INV_VIS_CHILD_DROP);
    ASSERT_NE(drop, 0u);
    auto choose = [&](uint32_t state) {
        FrameNotifyParent(drop, UI_DROPMENU_NOTIFY_CHOSEN, InvWord(state), nullptr);
    };
    TakeInvHeard();
    choose(3);
    choose(2);
    choose(0); // the current state
    choose(5); // no such row for the helm
    // Only the first two choices are sent: state 3 clears both helm bits, state 2 sets the lower
    // one, each with mask c. State 0 is still the current one, as sending does not change the
    // mask.
    EXPECT_EQ(TakeInvHeard(), (InvLines{"visibility 0 c", "visibility 4 c"}));

    // Opening the list offers the four rows of the toggle, each with its state's picture.
    FrameAddClass(drop, InvTestVisDropProc, 0);
    uint32_t button = 0;
    // The button belongs to the drop-down and has to be asked for. Its press notification is what
    // opens the list.
    FrameSendMsg(drop, UI_DROPMENU_MSG_GET_BUTTON, &button, nullptr);
    FrameNotifyParent(button, UI_DROPMENU_BTN_NOTIFY_PRESS, nullptr, nullptr);
    EXPECT_EQ(TakeInvHeard(), (InvLines{"row 0", "row 2", "row 4", "row 3"}));

    // A mask change that touches the helm's bits sets the button's state; others do not.
    FrameAddClass(button, InvTestVisButtonProc, 0);
    for (uintptr_t changed : {0x3u, 0x4u}) {
        const std::vector<uintptr_t> words = {changed, 0x8};
        // The words are the changed bits and the new mask. 0x3 misses the helm's bits 0xC, while
        // 0x4 touches them, and 0x8 then gives state 4. The service still says 0x0C, which would
        // be state 0, so the state must come from the notice.
        FrameBroadcastMsg(UI_MSG_CHAR_STATS_VIS, const_cast<uintptr_t*>(words.data()), nullptr);
    }
    EXPECT_EQ(TakeInvHeard(), (InvLines{"button state 4"}));
}

TEST_F(InvWindowTest, TheOpenPaneStacksAboveTheBarWithItsGap) {
    Window();
    // Measured once without and once with a pane, so the heights of the bar and the equipment pane
    // cancel out and only the pane with its gap remains.
    const Coord2f closed = FrameMeasure(m_window, Coord2f{0, 0});
    FrameSendMsg(m_window, INV_MSG_OPEN_BAG, InvWord(1), nullptr);
    const Coord2f open = FrameMeasure(m_window, Coord2f{0, 0});
    const InvBagGrid grid = InvBagMeasure(0, 0, 2, 0); // the test bags have two cells
    // The pane's title strip takes 20 above its cells.
    EXPECT_FLOAT_EQ(open.y - closed.y, 8 + 20 + grid.size.y);
    // The width is only a lower bound, because the other children may be wider than a small bag.
    EXPECT_GE(open.x, grid.size.x);
}

TEST_F(InvWindowTest, TheHeaderSitsBetweenThePaneAndTheRoster) {
    Window();
    const uint32_t header = FrameGetChild(m_window, INV_CHILD_HEADER);
    ASSERT_NE(header, 0u);
    Coord2f headerPos{}, headerSize{}, panePos{}, paneSize{};
    FrameGetRect(header, &headerPos, &headerSize, nullptr, nullptr);
    FrameGetRect(Pane(), &panePos, &paneSize, nullptr, nullptr);
    EXPECT_FLOAT_EQ(headerSize.y, INV_HEADER_HEIGHT);
    // Accepts either order, so the check holds whichever way y grows; what matters is that the two
    // do not overlap.
    const bool apart =
        headerPos.y >= panePos.y + paneSize.y || panePos.y >= headerPos.y + headerSize.y;
    EXPECT_TRUE(apart) << headerPos.y << " " << panePos.y << " " << paneSize.y;
}

TEST_F(InvWindowTest, TemplatesAndItemCreationAreForPlayerVersusPlayerCharacters) {
    for (bool pvp : {false, true}) {
        // Set before Window(), because the pane decides at creation which controls the character
        // gets.
        s_invPvp = pvp;
        Window();
        const uint32_t menu = PaneChild(INV_EQUIP_CHILD_SAVE_LOAD);
        ASSERT_NE(menu, 0u);
        // The template menu is made for both kinds of character and merely hidden for one, while
        // the item creation button does not exist at all without player versus player.
        EXPECT_EQ(FrameIsShown(menu), pvp);
        EXPECT_TRUE(FrameHasTooltip(menu));
        EXPECT_EQ(PaneChild(INV_EQUIP_CHILD_PVP_ITEM) != 0, pvp);
        for (uint32_t i = 0; i < INV_VIS_TOGGLES; ++i) {
            uint32_t button = 0;
            // The tooltip sits on the button inside the drop-down, so each toggle is asked for
            // that button first; a 0 left in the word fails the check as well.
            FrameSendMsg(
                FrameGetChild(PaneChild(INV_EQUIP_CHILD_VIS_FIRST + i), INV_VIS_CHILD_DROP),
                UI_DROPMENU_MSG_GET_BUTTON, &button, nullptr);
            EXPECT_TRUE(button && FrameHasTooltip(button)) << i;
        }
        FrameDestroy(m_window);
    }
}
