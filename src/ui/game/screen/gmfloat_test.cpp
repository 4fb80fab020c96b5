#include "ui/game/screen/gmfloat.h"

#include "base/rtl/log.h"
#include "controls/dialog/dlgmsg.h"
#include "event/frame/frame_local.h"
#include "event/frame/frame_seams.h"
#include "event/frame/frameapi.h"
#include "text/coded.h"
#include "game/char/chcliapi.h"
#include "game/mission/mscliapi.h"
#include "pref/pref.h"
#include "ui/game/screen/gmapi.h"
#include "ui/game/screen/gminput.h"
#include "ui/game/screen/gmview.h"
#include "ui/account/msgdlgbtn.h"
#include "ui/root/ui_test_util.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace gmfloattest {

// The preferences and keys the windows see, and what they were told.
struct Float {
    // The fakes are plain function pointers and cannot capture a fixture, so what they share with
    // the tests has to be static. A preference with no entry here reads as hidden, and `count`
    // tells "never stored" from "stored as false".
    static inline std::map<uint32_t, bool> visible; // window preferences' visibility
    // What the fake hands out as remembered placement. Writes go to `saved` instead, so saving a
    // window cannot change what a later opening reads.
    static inline std::map<uint32_t, PrefWindow> windows;
    static inline std::map<uint32_t, PrefWindow> saved;
    static inline std::map<uint32_t, uint32_t> osKeys; // control key -> first OS key
    static inline std::set<uint32_t> startMenuItems;
    static inline std::vector<std::pair<uint32_t, uintptr_t>> creates; // code, create parameter
    static inline std::vector<std::pair<uint32_t, uint32_t>> messages; // code, message
    static inline std::vector<std::u16string> logs;
    // Keyed by frame pointer because the nonclient seams receive a `Frame*`; `Title` and `Hotkey`
    // translate from the frame id.
    static inline std::map<Frame*, std::u16string> titles, hotkeys;

    static void Reset() {
        visible.clear();
        windows.clear();
        saved.clear();
        osKeys.clear();
        startMenuItems.clear();
        creates.clear();
        messages.clear();
        logs.clear();
        titles.clear();
        hotkeys.clear();
    }
    static void Log(uint32_t, const char16_t* text) { logs.push_back(text); }
};

// Stands in for the windows' own procedures. At creation p1 points at the slot holding the create
// parameter, hence the second dereference; a null p1 is recorded as 0. Messages 70 to 83 are
// logged with the receiver's child code, and each message still goes on to the base procedure,
// whose result is returned.
int DialogProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    if (hdr->msgId == FRAME_MSG_CREATE)
        Float::creates.push_back({FrameGetCode(hdr->frameId),
                                  p1 ? reinterpret_cast<uintptr_t>(*static_cast<void**>(p1)) : 0});
    else if (hdr->msgId >= 70 && hdr->msgId <= 83)
        Float::messages.push_back({FrameGetCode(hdr->frameId), hdr->msgId});
    return FrameCallBaseProc(hdr, p1, p2);
}

// Starts from the table in force, so `CharCliPetGet` and `HeroCommanderSlot` keep their current
// functions until the pet test replaces them.
GmFloatSvcProcs MakeSvc() {
    GmFloatSvcProcs s = GmFloatSvc();
    // `count` comes first because `operator[]` would insert an entry, and a test checks that a row
    // without kept visibility leaves none behind.
    s.PrefGetWindowVisible = [](uint32_t p) {
        return Float::visible.count(p) && Float::visible[p];
    };
    s.PrefSetWindowVisible = [](uint32_t p, bool v) { Float::visible[p] = v; };
    s.PrefGetWindow = [](uint32_t p, PrefWindow* w) {
        *w = Float::windows.count(p) ? Float::windows[p] : PrefWindow{};
    };
    // Copies the frame's position unchanged into the preference layout, so a saved width can be
    // compared directly with the one the window was opened with.
    s.PrefGetWindowForFrame = [](uint32_t, const FramePosition* pos, PrefWindow* w) {
        *w = {pos->anchorFlags, pos->left, pos->bottom, pos->right, pos->top};
    };
    s.PrefSetWindow = [](uint32_t p, const PrefWindow* w) { Float::saved[p] = *w; };
    // Leaves the enumeration index alone and gives the same OS key on each call, which is enough
    // for a label made from the first bound key. An unbound key returns false and leaves `*osKey`
    // untouched.
    s.FrameEnumOsKeys = [](uint32_t key, unsigned*, uint32_t* osKey) {
        if (!Float::osKeys.count(key))
            return false;
        *osKey = Float::osKeys[key];
        return true;
    };
    s.ConstKeyGetText = [](uint32_t osKey) { return osKey == 65 ? u"A" : u"?"; };
    return s;
}

class GmFloatTest : public UiInteractiveTest {
  protected:
    // The order matters: the fakes are in place before the frames exist, and the seams are copied
    // before two of them are overwritten, so teardown can restore the whole set. `m_svc`,
    // `m_procs` and `m_viewSvc` are members, so they stay alive as long as they are installed.
    void SetUp() override {
        UiInteractiveTest::SetUp();
        Float::Reset();
        m_svc = MakeSvc();
        GmFloatSvcInstall(&m_svc);
        for (FrameProc& proc : m_procs.procs)
            proc = DialogProc;
        GmFloatProcsInstall(&m_procs);
        m_viewSvc = GmViewSvc();
        m_viewSvc.GmStartMenuIsItemAvailable = [](uint32_t i) {
            return Float::startMenuItems.count(i) > 0;
        };
        GmViewSvcInstall(&m_viewSvc);
        LogAddHandler(Float::Log);
        m_seams = FrameSeamsGet();
        FrameSeamsGet().nonclientSetTitle = [](Frame* f, const char16_t* t) {
            Float::titles[f] = t ? t : u"";
        };
        FrameSeamsGet().nonclientSetHotkeyLabel = [](Frame* f, const char16_t* t) {
            Float::hotkeys[f] = t ? t : u"";
        };
        m_root = FrameCreate(0, 0, 0, FrameCallBaseProc, nullptr, u"Root");
        m_view = FrameCreate(m_root, 0, 6, FrameCallBaseProc, nullptr, u"GmView");
        // The array has no initializer, and teardown reads all of it.
        memset(m_hidden, 0, sizeof(m_hidden));
    }
    // Hidden controls are shown again first, because that call needs the view. The frames go next,
    // while the fakes are still installed, so whatever the windows do on destruction reaches
    // `Float` and not the real preferences.
    void TearDown() override {
        for (uint32_t code = 0; code < CONTROL_DIRECTLY_MAPPED_TERM; ++code)
            if (m_hidden[code])
                GmViewSetControlHidden(m_view, code, true, SHOW_TYPE_WORLD_MAP);
        if (FrameIsValid(m_root))
            FrameDestroy(m_root);
        LogRemoveHandler(Float::Log);
        FrameSeamsGet() = m_seams;
        GmViewSvcInstall(nullptr);
        GmFloatProcsInstall(nullptr);
        GmFloatSvcInstall(nullptr);
        UiInteractiveTest::TearDown();
    }
    // Frame id of window `index`, or 0 when it is closed, so the result also serves as the "is
    // open" test.
    uint32_t Dialog(uint32_t index) {
        return FrameGetChild(m_view, GMVIEW_CHILD_FLOATING_FIRST + index);
    }
    // Collects the open indexes from the view's children. Comparing the whole set checks that the
    // expected windows are open and also that no other window is.
    std::set<uint32_t> Open() {
        std::set<uint32_t> open;
        for (uint32_t i = 0; i < GMFLOAT_DIALOGS; ++i)
            if (Dialog(i))
                open.insert(i);
        return open;
    }

    // A frame whose title was never set and one whose title was set to null or empty both read as
    // an empty string here.
    std::u16string Title(uint32_t id) { return Float::titles[IFrameFromId(id)]; }
    std::u16string Hotkey(uint32_t id) { return Float::hotkeys[IFrameFromId(id)]; }

    FrameSeams m_seams;
    GmFloatSvcProcs m_svc;
    GmFloatProcs m_procs = {};
    GmViewSvcProcs m_viewSvc;
    uint32_t m_root = 0, m_view = 0;
    // Indexed by child code. A test that hides a control for `SHOW_TYPE_WORLD_MAP` must set its
    // entry, or the hide is not undone in teardown.
    bool m_hidden[CONTROL_DIRECTLY_MAPPED_TERM];
};

// The prompt to stop observing is the game's message dialog with its yes and no buttons, and
// nothing of another box's (an OK button, styles of its own).
TEST_F(GmFloatTest, TheLeaveObservePromptIsTheGamesMessageDialogWithYesAndNo) {
    GmViewLeaveObservePrompt(m_view);
    // The prompt's child code lies beyond the floating windows, whose codes run from 18 to 74 (18
    // + 56), so `Open` does not see it.
    const uint32_t box = FrameGetChild(m_view, 87);
    ASSERT_TRUE(box);
    EXPECT_TRUE(FrameHasClass(box, DlgMsgButtonProc));
    // The mask drops the low twelve bits, so the comparison covers just the styles above them.
    EXPECT_EQ(FrameTestStyles(box, ~0xFFFu), 0x254000u);
    EXPECT_TRUE(FrameGetChild(box, DLG_MSG_CHILD_YES));
    EXPECT_TRUE(FrameGetChild(box, DLG_MSG_CHILD_NO));
    EXPECT_FALSE(FrameGetChild(box, DLG_MSG_CHILD_OK));
    FrameDestroy(box);
}

TEST_F(GmFloatTest, TheTableNamesEachWindowAndItsRememberedPlace) {
    struct Case {
        uint32_t index;
        const char16_t* name;
        uint32_t classFlags, styles, flags, title, key, item, pref;
    };
    // The expected values are literals, not the GMFLOAT_ names, so renumbering a constant fails
    // here too: 100298 is no title, 298 no key, 17 no item and 102 no preference. Rows 25 and 55
    // share a name and differ in their class flags, so a name does not identify a row.
    const Case cases[] = {
        {0, u"AgentCommander0", 0x63, 0x20, 0x1, 100298, 220, 17, 51},
        {8, u"Attributes", 0x59, 0x20, 0x1, 706, 138, 1, 54},
        {20, u"InvAuxiliary", 0x41, 0x0, 0x20, 802, 298, 17, 65},
        {25, u"NPCInteract", 0x1, 0x20, 0x0, 100298, 298, 17, 102},
        {28, u"PartyMinions", 0x59, 0x20, 0x3, 88052, 253, 17, 93},
        {49, u"TempltLoadSkill", 0x59, 0x20, 0x0, 50526, 210, 17, 85},
        {55, u"NPCInteract", 0x41, 0x20, 0x0, 100298, 298, 17, 102},
        {56, u"Vote", 0x0, 0x30, 0x0, 100298, 298, 17, 102},
    };
    for (const Case& c : cases) {
        const GmFloatDialog& d = GmFloatGetDialog(c.index);
        EXPECT_EQ(std::u16string(d.name), c.name) << c.index;
        EXPECT_EQ(d.classFlags, c.classFlags) << c.index;
        EXPECT_EQ(d.styles, c.styles) << c.index;
        EXPECT_EQ(d.flags, c.flags) << c.index;
        EXPECT_EQ(d.title, c.title) << c.index;
        EXPECT_EQ(d.key, c.key) << c.index;
        EXPECT_EQ(d.item, c.item) << c.index;
        EXPECT_EQ(d.pref, c.pref) << c.index;
    }
    // The seven template kinds map in order onto adjacent windows: kind 0 is window 46 and kind 6
    // is window 52.
    const uint32_t templates[] = {46, 47, 48, 49, 50, 51, 52};
    for (uint32_t kind = 0; kind < GMFLOAT_TEMPLATE_KINDS; ++kind)
        EXPECT_EQ(GmTemplatesDialogToWindow(kind), templates[kind]) << kind;
}

TEST_F(GmFloatTest, ShowOpensActivatesRebuildsAndClosesByIndex) {
    struct Case {
        const char* what;
        uint32_t index;
        bool openBefore, shown;
        uintptr_t param;
        bool openAfter, sameFrame;
        size_t creates;
        int visibility; // stored visibility of the row's preference, -1 none
    };
    // Showing an open window without a parameter keeps its frame, while a parameter forces a new
    // one, since the parameter is delivered at creation. For the rebuilt row the recorded creation
    // is code 26 (8 + 18) with parameter 7. Closing a window that is already closed still stores
    // "not visible".
    const Case cases[] = {
        {"open a closed window", 8, false, true, 0, true, false, 1, 1},
        {"open an open window: front only", 8, true, true, 0, true, true, 0, 1},
        {"open an open window with a parameter: rebuilt", 8, true, true, 7, true, false, 1, 1},
        {"close an open window", 8, true, false, 0, false, false, 0, 0},
        {"close a closed window: preference only", 13, false, false, 0, false, false, 0, 0},
        {"a row without a kept visibility", 11, false, true, 0, true, false, 1, -1},
        {"closing it stores nothing", 11, true, false, 0, false, false, 0, -1},
    };
    for (const Case& c : cases) {
        FrameDestroyChildren(m_view);
        Float::Reset();
        const uint32_t before = c.openBefore ? GmViewShowDialog(m_view, c.index, true, nullptr) : 0;
        // Clears what the preparatory opening recorded, so the creation count and the stored
        // visibility come from the call under test alone.
        Float::Reset();
        const uint32_t got =
            GmViewShowDialog(m_view, c.index, c.shown, reinterpret_cast<void*>(c.param));
        EXPECT_EQ(Dialog(c.index) != 0, c.openAfter) << c.what;
        EXPECT_EQ(got, Dialog(c.index)) << c.what;
        // Frame ids are comparable just when the window was open both before and after; in the
        // other cases one of the two is 0.
        if (c.openBefore && c.openAfter) {
            EXPECT_EQ(got == before, c.sameFrame) << c.what;
        }
        // Fatal on a mismatch, because the next check indexes the first creation.
        ASSERT_EQ(Float::creates.size(), c.creates) << c.what;
        if (c.creates) {
            EXPECT_EQ(Float::creates[0], std::make_pair(c.index + 18, c.param)) << c.what;
        }
        const uint32_t pref = GmFloatGetDialog(c.index).pref;
        if (c.visibility < 0) {
            EXPECT_EQ(Float::visible.count(pref), 0u) << c.what;
        } else {
            EXPECT_EQ(Float::visible[pref], c.visibility != 0) << c.what;
        }
    }
    // Toggling follows whether the window exists.
    FrameDestroyChildren(m_view);
    // The first toggle returns the new frame and the second returns 0, as the window was there to
    // be closed.
    EXPECT_NE(GmViewToggleDialog(m_view, 17, nullptr), 0u);
    EXPECT_EQ(GmViewToggleDialog(m_view, 17, nullptr), 0u);
    EXPECT_EQ(Dialog(17), 0u);
}

TEST_F(GmFloatTest, NewWindowsGetTitleHotkeyShowStateAndPlacement) {
    Float::osKeys[138] = 65; // Attributes' key is bound; Inventory's (139) is not
    // Anchored at the left and bottom, so a width or height of 0 moves the far edges.
    Float::windows[54] = {PREF_WINDOW_LEFT | PREF_WINDOW_BOTTOM, 10, 20, 110, 220};
    Float::windows[62] = {PREF_WINDOW_LEFT | PREF_WINDOW_BOTTOM, 10, 20, 110, 220};
    // Set before the window exists, so the test shows that creation itself honours the hide mask.
    // The code is 35, the first floating code 18 plus window 17.
    GmViewSetControlHidden(m_view, 18 + 17, false, SHOW_TYPE_WORLD_MAP);
    m_hidden[18 + 17] = true;

    const uint32_t attributes = GmViewShowDialog(m_view, 8, true, nullptr);
    const uint32_t inventory = GmViewShowDialog(m_view, 17, true, nullptr);
    ASSERT_TRUE(attributes && inventory);
    EXPECT_EQ(Title(attributes), TextEncodeId(706));
    EXPECT_EQ(Hotkey(attributes), u"A");
    EXPECT_EQ(Title(inventory), u"") << "no title id";
    EXPECT_EQ(Hotkey(inventory), u"") << "a key without an OS key shows no label";
    EXPECT_TRUE(FrameIsShown(attributes));
    EXPECT_FALSE(FrameIsShown(inventory)) << "a code hidden by a show type is created hidden";

    // Attributes keeps its stored size (class 0x59); Inventory sizes itself (class 0x41).
    FramePosition pos = {};
    // Class flags 0x59 contain 0x8 and 0x10, so Attributes takes both extents from the preference:
    // 110 - 10 = 100 wide and 220 - 20 = 200 high. Inventory's 0x41 contains neither, so the same
    // stored rectangle leaves it with zero size.
    FrameGetPosition(attributes, &pos);
    EXPECT_FLOAT_EQ(pos.right - pos.left, 100.0f);
    EXPECT_FLOAT_EQ(pos.top - pos.bottom, 200.0f);
    FrameGetPosition(inventory, &pos);
    EXPECT_FLOAT_EQ(pos.right - pos.left, 0.0f);
    EXPECT_FLOAT_EQ(pos.top - pos.bottom, 0.0f);

    // A key remap relabels the open windows.
    Float::osKeys[139] = 65;
    // The binding changed after the window opened, and its label stays empty until this call.
    GmViewRefreshDialogLabels(m_view);
    EXPECT_EQ(Hotkey(inventory), u"A");

    // The placement travels from the frame's position through the fake `PrefGetWindowForFrame`
    // into `saved`, keeping the width of 100.
    GmViewSavePlacement(attributes, 54);
    ASSERT_EQ(Float::saved.count(54), 1u);
    EXPECT_FLOAT_EQ(Float::saved[54].right - Float::saved[54].left, 100.0f);
}

TEST_F(GmFloatTest, AMissingWindowModuleCreatesNothingAndLogsOnce) {
    // Changes the table after it was installed and does not install it again, so the test relies
    // on the installed table being read at each opening.
    m_procs.procs[39] = nullptr;
    EXPECT_EQ(GmViewShowDialog(m_view, 39, true, nullptr), 0u);
    EXPECT_EQ(GmViewShowDialog(m_view, 39, true, nullptr), 0u);
    EXPECT_EQ(Open(), std::set<uint32_t>{});
    // At most one, not exactly one: two failed openings must not log twice, and the single message
    // may already have been given before this test.
    EXPECT_LE(Float::logs.size(), 1u);
    EXPECT_TRUE(Float::visible[79]) << "the wish to see it is still remembered";
}

TEST_F(GmFloatTest, CloseAllSparesTheTradeWindowAndNpcCloseTakesBoth) {
    for (uint32_t i : {8u, 17u, 25u, 53u, 55u})
        GmViewShowDialog(m_view, i, true, nullptr);
    // Child code 12 is below the floating range, so the chat frame does not appear in `Open`, but
    // `DialogProc` still records what it receives.
    const uint32_t chat = FrameCreate(m_view, 0, 12, DialogProc, nullptr, u"Chat");
    ASSERT_NE(chat, 0u);
    GmViewCloseNpcDialogs(m_view);
    EXPECT_EQ(Open(), (std::set<uint32_t>{8, 17, 53}));
    Float::messages.clear();
    GmViewCloseAllDialogs(m_view);
    EXPECT_EQ(Open(), std::set<uint32_t>{53});
    // The whole list is compared: one message 70 to the chat and none in the recorded range to the
    // windows being closed.
    EXPECT_EQ(Float::messages, (std::vector<std::pair<uint32_t, uint32_t>>{{12, 70}}));
}

TEST_F(GmFloatTest, StartMenuItemsToggleTheirWindowsWhenAvailable) {
    // Start-menu item and window index. The two numberings are independent: item 1 opens window 8,
    // item 0 window 19.
    const std::pair<uint32_t, uint32_t> items[] = {{0, 19},  {1, 8},   {2, 10},  {4, 13},
                                                   {5, 14},  {6, 16},  {7, 17},  {9, 23},
                                                   {10, 26}, {14, 29}, {15, 39}, {16, 41}};
    for (auto [item, window] : items) {
        FrameDestroyChildren(m_view);
        Float::startMenuItems.clear();
        EXPECT_EQ(GmViewOpenStartMenuItem(m_view, item), 0u) << item;
        EXPECT_EQ(Open(), std::set<uint32_t>{}) << "unavailable item " << item;
        Float::startMenuItems.insert(item);
        const uint32_t opened = GmViewOpenStartMenuItem(m_view, item);
        EXPECT_NE(opened, 0u) << item;
        EXPECT_EQ(opened, Dialog(window)) << item;
        EXPECT_EQ(Open(), std::set<uint32_t>{window}) << item;
        GmViewOpenStartMenuItem(m_view, item);
        EXPECT_EQ(Open(), std::set<uint32_t>{}) << "second press closes " << item;
    }
    // Item 17 is the "no item" value. It is marked available here, so the 0 that comes back cannot
    // be due to the availability check.
    Float::startMenuItems.insert(17);
    EXPECT_EQ(GmViewOpenStartMenuItem(m_view, 17), 0u);
    EXPECT_EQ(GmViewOpenStartMenuItem(m_view, 0xffffffffu), 0u);
}

TEST_F(GmFloatTest, CreationReopensRememberedWindows) {
    struct Case {
        const char* what;
        uint32_t index;
        bool visible, itemAvailable, reopened;
    };
    // The commander row has item 17 and lacks the reopen flag, so it stays closed even with 17
    // marked available. The minions row has the same item, but its flags 0x3 include the reopen
    // bit 0x2.
    const Case cases[] = {
        {"remembered, item available", 8, true, true, true},
        {"remembered, item unavailable", 8, true, false, false},
        {"not remembered", 8, false, true, false},
        {"commander: kept but never reopened", 0, true, true, false},
        {"minions: reopened without an item", 28, true, false, true},
        {"no kept visibility", 11, true, true, false},
    };
    for (const Case& c : cases) {
        FrameDestroyChildren(m_view);
        Float::Reset();
        const GmFloatDialog& d = GmFloatGetDialog(c.index);
        // Written for rows that keep no visibility as well, to show that a stored "visible" alone
        // does not reopen such a window.
        Float::visible[d.pref] = c.visible;
        if (c.itemAvailable)
            Float::startMenuItems.insert(d.item);
        GmViewReopenDialogs(m_view);
        EXPECT_EQ(Open(), c.reopened ? std::set<uint32_t>{c.index} : std::set<uint32_t>{})
            << c.what;
    }
}

TEST_F(GmFloatTest, WindowNotificationsFollowTheRules) {
    GmViewShowDialog(m_view, 17, true, nullptr);
    GmViewShowDialog(m_view, 19, true, nullptr);
    uint32_t answer = 7;
    // Notification 8 is a question answered through `data`; starting from 7 proves that the 1 was
    // written.
    GmViewDialogNotify(m_view, 17, 8, &answer);
    EXPECT_EQ(answer, 1u);
    Float::messages.clear();
    // Notifications 2 and 3 of window 19 arrive at the inventory, child code 35 (18 + 17), as
    // messages 70 and 71.
    GmViewDialogNotify(m_view, 19, 2, nullptr);
    GmViewDialogNotify(m_view, 19, 3, nullptr);
    EXPECT_EQ(Float::messages, (std::vector<std::pair<uint32_t, uint32_t>>{{35, 70}, {35, 71}}));
    // From the inventory, 7 closes window 19 and stores it as not visible, 9 opens window 21, and
    // 1 closes the inventory itself.
    GmViewDialogNotify(m_view, 17, 7, nullptr);
    EXPECT_EQ(Open(), std::set<uint32_t>{17});
    EXPECT_FALSE(Float::visible[64]);
    GmViewDialogNotify(m_view, 17, 9, nullptr);
    EXPECT_EQ(Open(), (std::set<uint32_t>{17, 21}));
    GmViewDialogNotify(m_view, 17, 1, nullptr);
    EXPECT_EQ(Open(), std::set<uint32_t>{21});
    EXPECT_FALSE(Float::visible[62]) << "a close request forgets the window";
    // One past the last index: it must be ignored and leave the open windows as they are.
    GmViewDialogNotify(m_view, GMFLOAT_DIALOGS, 1, nullptr);
    EXPECT_EQ(Open(), std::set<uint32_t>{21});

    // Item creation opens for a player-versus-player character on an outpost only.
    struct PvpCase {
        bool pvp;
        uint32_t mapKind;
        bool opens;
    } pvpCases[] = {{true, MISSION_MAP_OUTPOST, true},
                    {false, MISSION_MAP_OUTPOST, false},
                    {true, MISSION_MAP_GAME, false}};
    GmInputProcs input = GmInputSvc();
    for (const PvpCase& c : pvpCases) {
        // Static because the lambdas below cannot capture the loop variable; it is reassigned for
        // each case.
        static PvpCase s_case;
        s_case = c;
        input.IsPvpCharacter = [] { return s_case.pvp; };
        m_viewSvc.GetMission = [](GmViewMission* m) { m->mapKind = s_case.mapKind; };
        GmInputInstall(&input);
        GmViewSvcInstall(&m_viewSvc);
        GmViewDialogNotify(m_view, 17, 10, nullptr);
        EXPECT_EQ(Dialog(DLG_PVP_ITEM_CREATE) != 0, c.opens) << c.pvp << " " << c.mapKind;
        // Closes the window again so that the next case starts without it.
        if (const uint32_t pvp = Dialog(DLG_PVP_ITEM_CREATE))
            FrameDestroy(pvp);
    }
    GmInputInstall(nullptr);

    // The game view hands its floating windows' notifications on by window.
    GmViewShowDialog(m_view, 19, true, nullptr);
    answer = 0;
    // The notification is routed by child code: the inventory was closed above, yet one carrying
    // its code is still answered. Window 19 was opened again first, so it is open as it was for
    // the first question.
    const FrameNotify fromInventory = {0, GMVIEW_CHILD_FLOATING_FIRST + 17, 8, &answer, nullptr};
    GmViewNotify(m_view, fromInventory);
    EXPECT_EQ(answer, 1u);
    const FrameNotify close = {0, GMVIEW_CHILD_FLOATING_FIRST + 21, 1, nullptr, nullptr};
    GmViewNotify(m_view, close);
    EXPECT_EQ(Open(), std::set<uint32_t>{19});
}

TEST_F(GmFloatTest, TradeCandidatesAreOtherFriendlyPlayersInView) {
    // Agent 100 + n belongs to player n; the local player is 4; agent 103 is an enemy and
    // agent 105 has no view.
    GmApiProcs api = GmApi();
    api.MissionCliGetPlayerId = [] { return 4u; };
    api.AvGetPlayerId = [](uint32_t a) { return a >= 100 ? a - 100 : 0u; };
    GmApiInstall(&api);
    m_viewSvc.AvAgentHasView = [](uint32_t a) { return a != 105; };
    m_viewSvc.AvGetAllegiance = [](uint32_t a) { return a == 103 ? 3u : 1u; };
    GmViewSvcInstall(&m_viewSvc);
    // 101 belongs to player 1 and passes. 104 is the local player's own agent, and 100 and 0 both
    // map to player 0, which stands for no player.
    const std::pair<uint32_t, bool> cases[] = {
        {101, true}, {103, false}, {104, false}, {105, false}, {100, false}, {0, false},
    };
    for (auto [agent, want] : cases)
        EXPECT_EQ(GmIsTradeCandidate(agent), want) << agent;
    GmApiInstall(nullptr);
}

// A prompt viewed into a trade opens the inventory beside it and hides the trade button, as a
// trade opened at once does; a trade that ended lets the button follow the target again.
TEST_F(GmFloatTest, AViewedTradePromptOpensTheInventoryAndHidesTheTradeButton) {
    GmApiProcs api = GmApi();
    api.MissionCliGetPlayerId = [] { return 4u; };
    api.AvGetPlayerId = [](uint32_t a) { return a >= 100 ? a - 100 : 0u; };
    GmApiInstall(&api);
    m_viewSvc.AvAgentHasView = [](uint32_t) { return true; };
    m_viewSvc.AvGetAllegiance = [](uint32_t) { return 1u; };
    GmViewSvcInstall(&m_viewSvc);
    static uint32_t s_target;
    GmInputProcs input = GmInputSvc();
    input.AvGetTarget = [] { return s_target; };
    GmInputInstall(&input);
    // The hide mask holds one bit per show type, so the checks look at this bit and ignore hides
    // made for other reasons.
    const uint8_t single = 1u << SHOW_TYPE_SINGLE;

    GmViewShowDialog(m_view, DLG_TRADE, true, nullptr);
    GmViewDialogNotify(m_view, DLG_TRADE, 7, nullptr);
    EXPECT_EQ(Open(), (std::set<uint32_t>{DLG_INVENTORY, DLG_TRADE}));
    EXPECT_EQ(GmViewGetHideMask(GMVIEW_CHILD_TRADE_BUTTON) & single, single);

    // Run in this order on purpose: the player's own agent leaves the button hidden, another
    // player's agent shows it, and no target hides it again.
    const std::pair<uint32_t, bool> ends[] = {{104, false}, {101, true}, {0, false}};
    for (auto [target, shown] : ends) {
        s_target = target;
        GmViewDialogNotify(m_view, DLG_TRADE, 3, nullptr);
        EXPECT_EQ((GmViewGetHideMask(GMVIEW_CHILD_TRADE_BUTTON) & single) == 0, shown) << target;
    }
    // The last case leaves the button hidden, and teardown undoes just the `SHOW_TYPE_WORLD_MAP`
    // hides, so this bit is cleared here.
    GmViewSetControlHidden(m_view, GMVIEW_CHILD_TRADE_BUTTON, true, SHOW_TYPE_SINGLE);
    GmInputInstall(nullptr);
    GmApiInstall(nullptr);
}

// Pets 501..503 belong to the controlled agent (42), to hero 900 in commander slot 2, and to
// hero 901 without a commander.
// A pet commander keeps its pet and tells it on message 70.
int PetProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    // The create parameter is the pet's agent id carried in a pointer-sized value, not a pointer
    // to be followed.
    if (hdr->msgId == FRAME_MSG_CREATE && p1)
        FrameSetUserData(hdr->frameId, reinterpret_cast<uintptr_t>(*static_cast<void**>(p1)));
    // Writes the pet's id through p2, which lets the closing code find the commander that belongs
    // to a given pet.
    if (hdr->msgId == 70 && p2)
        *static_cast<uint32_t*>(p2) = uint32_t(FrameGetUserData(hdr->frameId));
    return DialogProc(hdr, p1, p2);
}

TEST_F(GmFloatTest, PetCommandersOpenByOwnerAndCloseByPet) {
    m_viewSvc.ControlledAgent = [] { return 42u; };
    GmViewSvcInstall(&m_viewSvc);
    m_svc.CharCliPetGet = [](uint32_t agent) -> const CharCliPetData* {
        // Static, because the caller receives a pointer into the array after the lambda has
        // returned.
        static CharCliPetData pets[] = {{501, 42, nullptr, 0, 0, 0, 0},
                                        {502, 900, nullptr, 0, 0, 0, 0},
                                        {503, 901, nullptr, 0, 0, 0, 0}};
        for (const CharCliPetData& p : pets)
            if (p.agent == agent)
                return &p;
        return nullptr;
    };
    // The slot is written even for a hero without a commander, so a caller that ignored the result
    // would open window 33 for pet 503, where the test expects none.
    m_svc.HeroCommanderSlot = [](uint32_t hero, uint32_t* slot) {
        *slot = 2;
        return hero == 900;
    };
    GmFloatSvcInstall(&m_svc);
    // Window 30 is the player's own pet commander and 31 to 37 belong to the hero slots, so pet
    // 502 of the hero in slot 2 opens 31 + 2 = 33.
    for (uint32_t i = 30; i <= 37; ++i)
        m_procs.procs[i] = PetProc;
    const std::pair<uint32_t, std::set<uint32_t>> cases[] = {
        {501, {30}},
        {502, {33}},
        {503, {}},
        {777, {}},
    };
    for (const auto& [pet, want] : cases) {
        FrameDestroyChildren(m_view);
        GmViewOpenPetCommander(m_view, pet);
        EXPECT_EQ(Open(), want) << pet;
    }
    FrameDestroyChildren(m_view);
    GmViewOpenPetCommander(m_view, 501);
    GmViewOpenPetCommander(m_view, 502);
    // With two commanders open, just the one that reports pet 502 closes; the unknown pet 777 then
    // closes neither.
    GmViewClosePetCommander(m_view, 502);
    EXPECT_EQ(Open(), std::set<uint32_t>{30});
    GmViewClosePetCommander(m_view, 777);
    EXPECT_EQ(Open(), std::set<uint32_t>{30});
}

} // namespace gmfloattest
