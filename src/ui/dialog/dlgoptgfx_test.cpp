/*
 * Runs the graphics page against a recorded device and checks its lists, its calls to the device
 * and its dialogs. SetUp fills UiRec with display modes and metrics and installs s_procs, whose
 * answers come from s_state; a test may alter these before Open creates the page. Choices are made
 * as a player would make them, by setting a control and sending its notification to the page. What
 * counts is then the control's state, the recorded calls or the stored preferences.
 */
#include "ui/dialog/dlgoptgfx.h"

#include "controls/ctldropdown.h"
#include "controls/ctlslider.h"
#include "controls/dialog/dlgmsg.h"
#include "event/frame/frameapi.h"
#include "ui/controls/uictlbtn.h"
#include "ui/dialog/dlg_test_util.h"
#include "ui/dialog/dlgoptadvgfx.h"
#include "ui/dialog/dlgoptions.h"
#include "ui/dialog/dlgoptutil.h"
#include "ui/dialog/dlgtimeout.h"

namespace {

// What the page reads about map, shadows and post-processing. SetUp restores these defaults, so a
// change made in one test does not reach the next.
struct GfxPageState {
    uint32_t terrain = 3, reflections = 2, shadows = 3;
    int32_t post = 0;
};
GfxPageState s_state;

// The members are plain function pointers, so the lambdas cannot capture anything and read the
// global s_state instead. Map preference 2 is terrain and 1 is reflections, as in the page's own
// constants.
const DlgOptGfxProcs s_procs = {
    .MapGetPref =
        [](uint32_t p) { return p == 2   ? s_state.terrain
                                : p == 1 ? s_state.reflections
                                         : 0u; },
    .AvPrefGet = [](uint32_t) { return s_state.shadows; },
    .PostProcIsInitialized = [] { return s_state.post; },
    .GrDeviceGetInterface = [] { return int32_t(0); },
    .PrefGetDisplayDefaults = [](bool, PrefDisplayDefaults* d) { *d = PrefDisplayDefaults{}; },
};

class DlgOptGfxTest : public DlgTest {
  protected:
    void SetUp() override {
        DlgTest::SetUp();
        s_state = GfxPageState{};
        DlgOptGfxInstall(&s_procs);
        // Three of the eight modes must be dropped: 640 x 480 is too small, one 1024 x 768 has
        // only 16 bits, and 1600 x 500 is too low. The 75 Hz mode at 24 bits repeats the one at 32
        // bits.
        UiRec::modes = {{640, 480, 32, 60},  {1024, 768, 32, 75}, {1024, 768, 16, 85},
                        {800, 600, 32, 60},  {1024, 768, 32, 60}, {1280, 1024, 24, 60},
                        {1024, 768, 24, 75}, {1600, 500, 32, 60}};
        // Full screen at 1024 x 768, 75 Hz; the caps offer two multisample levels.
        UiRec::mode = 0;
        // Keys are mode and metric. Mode 0 is full screen and 2 is windowed; metrics 10 and 11 are
        // width and height, 8 is the refresh rate and 19 the caps.
        UiRec::modeMetrics = {{{0, 10}, 1024},           {{0, 11}, 768},  {{0, 8}, 75},
                              {{0, 19}, 0x400 | 0x1000}, {{2, 10}, 1024}, {{2, 11}, 768}};
    }
    void TearDown() override {
        // Some tests destroy the page themselves, so the handle is checked first. The page goes
        // before the procedures it reads from are removed.
        if (m_page && FrameIsValid(m_page))
            FrameDestroy(m_page);
        DlgOptGfxInstall(nullptr);
        DlgTest::TearDown();
    }
    void Open() {
        m_page = FrameCreate(m_parent, 0, 1, DlgOptGrProc, nullptr, nullptr);
        // Building the page makes calls of its own; clearing them leaves only what a test causes
        // afterwards.
        UiRec::calls.clear();
    }
    uint32_t Child(uint32_t code) const { return FrameGetChild(m_page, code); }
    int32_t Selection(uint32_t code) const { return CtlDropListGetSelection(Child(code)); }
    // Reads the rates from the items' data, where 0 stands for the default, so the check does not
    // depend on the displayed text.
    std::vector<uint32_t> Rates() const {
        std::vector<uint32_t> rates;
        const uint32_t list = Child(DLG_OPT_GFX_REFRESH);
        for (uint32_t i = 0; i < CtlDropListGetCount(list); ++i)
            rates.push_back(CtlDropListGetItemData(list, int32_t(i)));
        return rates;
    }
    // The page reacts to the notification, not to the selection itself, so both steps are needed.
    void Choose(uint32_t code, int32_t index) {
        CtlDropListSetSelection(Child(code), index);
        FrameNotifyParent(Child(code), CTL_DROPLIST_NOTIFY_SELECTION, nullptr, nullptr);
    }
    uint32_t m_page = 0;
};

TEST_F(DlgOptGfxTest, ModeListGroupsSizesAndFollowsTheDevice) {
    Open();
    // Three windowed entries, then 800x600, 1024x768, 1280x1024 (the rest are too small,
    // too shallow or too short).
    EXPECT_EQ(CtlDropListGetCount(Child(DLG_OPT_GFX_RESOLUTION)), 6u);
    // Rows 0 to 2 are windowed and row 3 is 800 x 600, which puts 1024 x 768 at row 4.
    EXPECT_EQ(Selection(DLG_OPT_GFX_RESOLUTION), 4);
    // 85 is missing because it was reported only at 16 bits, and 75 appears once although two
    // colour depths offer it.
    EXPECT_EQ(Rates(), (std::vector<uint32_t>{0, 60, 75}));
    EXPECT_EQ(CtlDropListGetItemData(Child(DLG_OPT_GFX_REFRESH), Selection(DLG_OPT_GFX_REFRESH)),
              75u);
    EXPECT_TRUE(FrameIsEnabled(Child(DLG_OPT_GFX_REFRESH)));
    // Levels 0, 1 and 3 are offered.
    EXPECT_EQ(CtlDropListGetCount(Child(DLG_OPT_GFX_MULTISAMPLE)), 3u);
}

TEST_F(DlgOptGfxTest, AnAdapterWithoutUsableModesOffersOnlyWindowed) {
    // The first mode is too small and the second too shallow, so no full-screen row is left.
    UiRec::modes = {{640, 480, 32, 60}, {1024, 768, 16, 60}};
    UiRec::mode = 2;
    UiRec::modeMetrics[{0, 19}] = 0;
    UiRec::modeMetrics[{2, 19}] = 0;
    Open();
    EXPECT_EQ(CtlDropListGetCount(Child(DLG_OPT_GFX_RESOLUTION)), 3u);
    EXPECT_EQ(Selection(DLG_OPT_GFX_RESOLUTION), 0);
    EXPECT_EQ(Rates(), std::vector<uint32_t>{0});
    EXPECT_FALSE(FrameIsEnabled(Child(DLG_OPT_GFX_REFRESH)));
    // With no caps in either mode, only the level that needs none remains.
    EXPECT_EQ(CtlDropListGetCount(Child(DLG_OPT_GFX_MULTISAMPLE)), 1u);
}

TEST_F(DlgOptGfxTest, AnAdapterThatNeverEndsItsModeListIsCutOff) {
    // Static, so that the table outlives the test body: TearDown destroys the page only after the
    // body has returned.
    static UiSysProcs s_endless;
    s_endless = *UiRecSys();
    s_endless.GrDeviceEnumDisplayModes = [](uint32_t index, uint32_t* w, uint32_t* h, uint32_t* d,
                                            uint32_t* r) {
        // The enumeration never reports an end, so the page's own limit has to stop it. All the
        // answers are the same mode, which adds one row to the three windowed ones.
        EXPECT_LT(index, DLG_OPT_GFX_MAX_MODES);
        *w = 1024, *h = 768, *d = 32, *r = 60;
        return true;
    };
    UiSysInstall(&s_endless);
    Open();
    EXPECT_EQ(CtlDropListGetCount(Child(DLG_OPT_GFX_RESOLUTION)), 4u);
    EXPECT_EQ(Rates(), (std::vector<uint32_t>{0, 60}));
}

TEST_F(DlgOptGfxTest, DisplayChangesAreConfirmedRevertedOrRefused) {
    struct Case {
        const char* what;
        uint32_t choose;            // resolution index
        // The first answer goes to the Apply that tries the choice, the second to the one inside
        // Revert. A single false therefore refuses the new size but lets the return succeed, while
        // two bring up the alert.
        std::vector<bool> validate; // the device's answers in turn
        bool confirm, error, alert;
        uint32_t answer; // countdown's notification, 0 for none
        int32_t selectedAfter;
        uint32_t modeAfter;
    };
    const Case cases[] = {
        {"new size, kept", 5, {}, true, false, false, DLG_TIMEOUT_NOTIFY_KEEP, 5, 0},
        {"new size, reverted", 5, {}, true, false, false, DLG_TIMEOUT_NOTIFY_REVERT, 4, 0},
        {"windowed needs no confirmation", 0, {}, false, false, false, 0, 0, 2},
        {"refused", 5, {false}, false, true, false, 0, 4, 0},
        {"refused and revert fails", 5, {false, false}, false, true, true, 0, 4, 0},
    };
    for (const Case& c : cases) {
        // The earlier case has changed the device, so each one starts again from full screen at
        // 1024 x 768 and 75 Hz. That is row 4, the row a revert must lead back to.
        UiRec::mode = 0;
        UiRec::modeMetrics[{0, 10}] = 1024, UiRec::modeMetrics[{0, 11}] = 768;
        UiRec::modeMetrics[{0, 8}] = 75;
        // Cleared so that the check for the windowed case below proves that the page set the flag.
        PrefStoreFlag(46, 0, false);
        Open();
        UiRec::validate = c.validate;
        Choose(DLG_OPT_GFX_RESOLUTION, int32_t(c.choose));
        EXPECT_EQ(Child(DLG_OPT_GFX_CONFIRM) != 0, c.confirm) << c.what;
        EXPECT_EQ(Child(DLG_OPT_GFX_ERROR) != 0, c.error) << c.what;
        if (c.error) { // the game's message box: its button wears the game's look
            EXPECT_TRUE(FrameHasClass(FrameGetChild(Child(DLG_OPT_GFX_ERROR), DLG_MSG_CHILD_OK),
                                      UiCtlBtnProc))
                << c.what;
        }
        EXPECT_EQ(UiRec::Called("Alert(1)"), c.alert) << c.what;
        if (c.answer)
            FrameNotifyParent(Child(DLG_OPT_GFX_CONFIRM), c.answer, nullptr, nullptr);
        // For a refusal there is no answer to send: the page must have gone back to row 4 by
        // itself.
        EXPECT_EQ(Selection(DLG_OPT_GFX_RESOLUTION), c.selectedAfter) << c.what;
        EXPECT_EQ(UiRec::mode, c.modeAfter) << c.what;
        if (c.modeAfter == 2) {
            EXPECT_EQ(PrefGetFlag(46), 1u) << c.what;
        }
        FrameDestroy(m_page);
    }
}

TEST_F(DlgOptGfxTest, QualitySliderReadsAndSetsTheBundle) {
    struct Read {
        uint32_t terrain, reflections, shadows;
        int32_t post, position;
    };
    // The third row has the lowest terrain, but post-processing lifts it to 2. The fourth reaches
    // 3 through reflections 3 and shadows 4 alone, and terrain 9 falls back to the lowest
    // position.
    const Read reads[] = {
        {1, 0, 1, 0, 0}, {2, 1, 2, 0, 1}, {1, 0, 1, 1, 2}, {1, 3, 4, 0, 3}, {9, 0, 0, 0, 0}};
    for (const Read& r : reads) {
        s_state = {r.terrain, r.reflections, r.shadows, r.post};
        Open();
        EXPECT_EQ(CtlSliderGetValue(Child(DLG_OPT_GFX_QUALITY)), r.position) << r.terrain;
        FrameDestroy(m_page);
    }
    struct Set {
        int32_t position;
        std::vector<std::string> calls;
    };
    // The calls are samples from each bundle, taken from both modes. For position 0 the metrics 9
    // and 13 carry shader 1 and texture detail 1; for position 3 metric 12 carries filter 1.
    const Set sets[] = {
        {0,
         {"MapSetPref(2,1)", "MapSetPref(1,0)", "SetModeMetric(0,9,1)", "SetModeMetric(2,13,1)",
          "AvPrefSet(0,1)", "PostProcRelease", "MapApplyTerrainPrefs"}},
        {3,
         {"MapSetPref(2,3)", "MapSetPref(1,3)", "SetModeMetric(2,12,1)", "AvPrefSet(0,4)",
          "PostProcInitCaps"}},
    };
    Open();
    for (const Set& s : sets) {
        UiRec::calls.clear();
        CtlSliderSetValue(Child(DLG_OPT_GFX_QUALITY), s.position);
        FrameNotifyParent(Child(DLG_OPT_GFX_QUALITY), CTL_SLIDER_NOTIFY_CHANGED, nullptr, nullptr);
        for (const std::string& call : s.calls)
            EXPECT_TRUE(UiRec::Called(call)) << s.position << " " << call;
    }
    // The last position set was 3, the only bundle that turns this flag on.
    EXPECT_EQ(PrefGetFlag(82), 1u);
}

TEST_F(DlgOptGfxTest, SmallScreensLockTheInterfaceSize) {
    // Exactly the minimum size: the page asks for more than 800 x 600, so this still counts as
    // small.
    UiRec::modeMetrics[{0, 10}] = 800, UiRec::modeMetrics[{0, 11}] = 600;
    Open();
    EXPECT_FALSE(FrameIsEnabled(Child(DLG_OPT_GFX_UI_SIZE)));
    EXPECT_EQ(Selection(DLG_OPT_GFX_UI_SIZE), 0);
}

TEST_F(DlgOptGfxTest, TheOpenPageFollowsANewScreenSize) {
    Open();
    ASSERT_TRUE(FrameIsEnabled(Child(DLG_OPT_GFX_UI_SIZE)));
    // The page takes the size from the device's metrics and not from the message, so these are
    // changed before the broadcast is caused.
    UiRec::modeMetrics[{0, 10}] = 800, UiRec::modeMetrics[{0, 11}] = 600;
    FrameSetScreenSize(801, 601); // a pixel size no other test leaves behind
    EXPECT_FALSE(FrameIsEnabled(Child(DLG_OPT_GFX_UI_SIZE)));
    EXPECT_EQ(Selection(DLG_OPT_GFX_UI_SIZE), 0);
    UiRec::modeMetrics[{0, 10}] = 1024, UiRec::modeMetrics[{0, 11}] = 768;
    // Growing again must unlock the list, which shows that the lock is worked out anew each time.
    FrameSetScreenSize(1025, 769);
    EXPECT_TRUE(FrameIsEnabled(Child(DLG_OPT_GFX_UI_SIZE)));
}

TEST_F(DlgOptGfxTest, AnInputMethodChangeResyncsTheMultisampleList) {
    Open();
    ASSERT_TRUE(FrameIsEnabled(Child(DLG_OPT_GFX_MULTISAMPLE)));
    ASSERT_EQ(Selection(DLG_OPT_GFX_MULTISAMPLE), 0);
    // The device now runs level 3 (the list's third item) and the input method locks it.
    UiRec::modeMetrics[{0, 5}] = 3, UiRec::modeMetrics[{0, 2}] = 1;
    // The cases build on each other: the page stays open, so the first must leave row 0 in place
    // for the second to show a change. In the first the lock is already set, yet the list stays
    // enabled because the message is not about the input method.
    struct Case {
        FrameMsgInputLanguage msg;
        uint32_t lock;
        bool enabled;
        int32_t selected;
    };
    const Case cases[] = {
        {{0, 1}, 1, true, 0},  // another kind of input: the list is left as it was
        {{1, 3}, 1, false, 2}, // the input method: the device's level, locked
        {{3, 3}, 0, true, 2},  // the lock lifted
    };
    for (const Case& c : cases) {
        UiRec::modeMetrics[{0, 2}] = c.lock;
        // A copy, because the case is const and the broadcast takes a pointer that is not.
        FrameMsgInputLanguage msg = c.msg;
        IFrameBroadcast(FRAME_MSG_INPUT_LANGUAGE, &msg, nullptr);
        EXPECT_EQ(FrameIsEnabled(Child(DLG_OPT_GFX_MULTISAMPLE)), c.enabled) << c.msg.newValue;
        EXPECT_EQ(Selection(DLG_OPT_GFX_MULTISAMPLE), c.selected) << c.msg.newValue;
    }
}

// On top of the page: broadcasts what the page listens to while the page is destroyed, after
// its controls have gone and before the page's own object goes.
int BroadcastOnDestroy(const FrameMsgHdr* hdr, void* p1, void* p2) {
    if (hdr->msgId == FRAME_MSG_DESTROY) {
        // The new value 3 is the kind the page reacts to, so the broadcast really reaches its code
        // for the multisample list, which no longer exists by then.
        FrameMsgInputLanguage msg{0, 3};
        IFrameBroadcast(FRAME_MSG_INPUT_LANGUAGE, &msg, nullptr);
        IFrameBroadcast(FRAME_MSG_SCREEN_SIZE, nullptr, nullptr);
    }
    return FrameCallBaseProc(hdr, p1, p2);
}

TEST_F(DlgOptGfxTest, BroadcastsReachingAPageBeingDestroyedDoNoHarm) {
    Open();
    // Added after the page's own procedure, so it sees the destroy message first and can broadcast
    // before passing it on.
    FrameAddClass(m_page, BroadcastOnDestroy, 0);
    FrameDestroy(m_page);
    EXPECT_FALSE(FrameIsValid(m_page));
    FrameMsgInputLanguage msg{0, 3};
    // Once more after the page is gone, when its registration must no longer lead anywhere.
    IFrameBroadcast(FRAME_MSG_INPUT_LANGUAGE, &msg, nullptr);
}

TEST_F(DlgOptGfxTest, TheOptionsWindowUsesThisPageByDefault) {
    // Puts the table of pages back to its defaults, so that a page installed by another test
    // cannot decide the result.
    DlgOptionsResetForTest();
    EXPECT_EQ(DlgOptionsPages().page[DLG_OPTIONS_PAGE_GRAPHICS], DlgOptGrProc);
    EXPECT_NE(FrameGetChild(FrameCreate(m_parent, 0, 3, DlgOptGrProc, nullptr, nullptr),
                            DLG_OPT_GFX_ADVANCED),
              0u);
}

} // namespace
