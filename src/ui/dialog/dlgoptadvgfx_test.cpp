/*
 * Runs the advanced graphics panel against faked services. A panel test sets the state the panel
 * will read, opens the panel under the test parent, drives one control the way a user would, and
 * then compares what the controls show, the service calls recorded in UiRec and the stored
 * preferences. State changed after Open reaches the controls only through the load message.
 * Opening clears the recorded calls and notices, so a check sees only what followed it.
 */
#include "ui/dialog/dlgoptadvgfx.h"

#include "controls/ctlbutton.h"
#include "controls/ctldropdown.h"
#include "controls/ctlslider.h"
#include "event/frame/frameapi.h"
#include "gr/grdevice.h"
#include "ui/dialog/dlg_test_util.h"
#include "ui/dialog/dlgoptutil.h"

#include <cmath>

namespace {

// The state behind the faked reads. Writes made by the panel are only recorded in UiRec and never
// land here: after a recorded MapSetPref(2,1), mapPrefs[2] still answers 3.
struct GfxState {
    // Key 1 answers for reflections and key 2 for terrain; the high-detail test adds key 3. A key
    // that is absent reads as 0, because operator[] inserts it.
    std::map<uint32_t, uint32_t> mapPrefs{{1, 2}, {2, 3}};
    uint32_t shadows = 3;
    int32_t postInitialised = 1;
    int32_t interface = 1;
    // Served to auto-detect. The values differ from the running state above so that the effect is
    // visible: terrain goes from 3 to 2, shadows from 3 to 2 and reflections from 2 to 1.
    PrefDisplayDefaults defaults{0, 1, 1, 2, 2, 1};
};
GfxState s_gfx;

// Plain function pointers cannot carry captured state, so these lambdas capture nothing and answer
// from the global s_gfx. A test can therefore change an answer without installing a new table.
const DlgOptGfxProcs s_gfxProcs = {
    .MapGetPref = [](uint32_t p) { return s_gfx.mapPrefs[p]; },
    .AvPrefGet = [](uint32_t) { return s_gfx.shadows; },
    .PostProcIsInitialized = [] { return s_gfx.postInitialised; },
    .GrDeviceGetInterface = [] { return s_gfx.interface; },
    .PrefGetDisplayDefaults = [](bool, PrefDisplayDefaults* d) { *d = s_gfx.defaults; },
};

class DlgOptAdvGfxTest : public DlgTest {
  protected:
    void SetUp() override {
        DlgTest::SetUp();
        // The state is global, so it is rebuilt for each test; otherwise a changed interface or
        // shadow value would leak into the next one.
        s_gfx = GfxState{};
        DlgOptGfxInstall(&s_gfxProcs);
        UiRec::metrics = {{GR_METRIC_SHADER_LEVEL, 2},
                          {GR_METRIC_TEXTURE_REDUCE, 1},
                          {GR_METRIC_TEXTURE_FILTER, 1},
                          {GR_METRIC_VSYNC, 1}};
        UiRec::modeMetrics[{0, GR_METRIC_GAMMA}] = 0; // 1.0
    }
    void TearDown() override {
        // Some tests destroy their last panel without clearing m_panel, so the validity check
        // keeps it from being destroyed twice. The panel goes before the default services return.
        if (m_panel && FrameIsValid(m_panel))
            FrameDestroy(m_panel);
        DlgOptGfxInstall(nullptr);
        DlgTest::TearDown();
    }
    void Open() {
        m_panel = FrameCreate(m_parent, 0, 0, DlgOptGrAdvancedProc, nullptr, u"Advanced");
        // Building the panel may itself record calls, so both logs are emptied once it exists.
        s_notices.clear();
        UiRec::calls.clear();
    }
    uint32_t Child(uint32_t code) const { return FrameGetChild(m_panel, code); }
    // 0xDEAD is the answer for a list without a selection, so no list item may use it as its data.
    uint32_t Shown(uint32_t code) const { return DlgOptSelectedData(Child(code), 0xDEAD); }
    // Selects by item data rather than by index, then sends the selection notification itself. The
    // notification goes out even when no item matches; the list then keeps whatever selection it
    // had, possibly none.
    void Choose(uint32_t code, uint32_t value) {
        const uint32_t list = Child(code);
        for (uint32_t i = 0; i < CtlDropListGetCount(list); ++i)
            if (CtlDropListGetItemData(list, int32_t(i)) == value)
                CtlDropListSetSelection(list, int32_t(i));
        FrameNotifyParent(list, CTL_DROPLIST_NOTIFY_SELECTION, nullptr, nullptr);
    }
    // Looks for the metric as the middle argument of a recorded SetModeMetric call. The comma on
    // both sides excludes the first and last arguments as well as partial numbers: metric 4
    // matches "(0,4,65404)" but not "(0,14,1)".
    static bool DeviceWrite(uint32_t metric) {
        for (const std::string& c : UiRec::calls)
            if (c.rfind("SetModeMetric(", 0) == 0 &&
                c.find("," + std::to_string(metric) + ",") != std::string::npos)
                return true;
        return false;
    }
    uint32_t m_panel = 0;
};

TEST_F(DlgOptAdvGfxTest, GammaMapsBetweenSliderAndDevice) {
    struct Case {
        int32_t position;
        uint32_t metric;
    };
    // The slider spans 0.5 to 3.5 linearly, 32768 to 229376 in fixed point. Position 166 gives
    // 32768 + 196608 * 166 / 1000 = 65404 after truncation, just under 1.0, which is 65536.
    const Case cases[] = {{0, 32768}, {1000, 229376}, {166, 65404}, {500, 131072}};
    for (const Case& c : cases)
        EXPECT_EQ(DlgOptGammaToMetric(c.position), c.metric) << c.position;
    struct Back {
        uint32_t metric;
        int32_t position;
    };
    // The way back truncates too: (65536 - 32768) * 1000 / 196608 is 166.67, so 166. A metric of 0
    // is read as 1.0 before the range is applied, while 1 is a real value below the range and
    // clamps to 0.
    const Back backs[] = {{0, 166}, {65536, 166}, {131072, 500}, {1, 0}, {0xFFFFFFFF, 1000}};
    for (const Back& b : backs)
        EXPECT_EQ(DlgOptGammaFromMetric(b.metric), b.position) << b.metric;
}

TEST_F(DlgOptAdvGfxTest, LoadShowsTheRunningStateAndNoChoiceForUnknownValues) {
    PrefStoreEnum(PREF_ENUM_FPS_LIMIT, 2, false);
    Open();
    struct Case {
        uint32_t code, shown;
    };
    // The expected values come from three sources: the stored preference for the frame rate, the
    // device metrics for shader and texture, and s_gfx for shadows, terrain and reflections.
    const Case cases[] = {{DLG_OPT_ADV_FPS, 2},         {DLG_OPT_ADV_SHADER, 2},
                          {DLG_OPT_ADV_SHADOWS, 3},     {DLG_OPT_ADV_TERRAIN, 3},
                          {DLG_OPT_ADV_REFLECTIONS, 2}, {DLG_OPT_ADV_TEXTURE, 1}};
    for (const Case& c : cases)
        EXPECT_EQ(Shown(c.code), c.shown) << c.code;
    EXPECT_TRUE(DlgOptIsChecked(Child(DLG_OPT_ADV_FORCE_FILTERING)));
    EXPECT_TRUE(DlgOptIsChecked(Child(DLG_OPT_ADV_VSYNC)));
    EXPECT_TRUE(DlgOptIsChecked(Child(DLG_OPT_ADV_POST_PROCESS)));
    EXPECT_EQ(CtlSliderGetValue(Child(DLG_OPT_ADV_GAMMA)), 166);
    EXPECT_TRUE(FrameIsEnabled(Child(DLG_OPT_ADV_FPS)));
    ASSERT_NE(Child(DLG_OPT_ADV_INTERFACE), 0u);

    // Message 70 reloads: a shader level without an item leaves the list without a choice,
    // and a terrain change with it unchosen leaves that setting alone.
    UiRec::metrics[GR_METRIC_SHADER_LEVEL] = 5;
    // Changed together with the shader level so that the shadow list proves the message did read
    // the state again.
    s_gfx.shadows = 4;
    FrameSendMsg(m_panel, DLG_OPT_ADV_MSG_LOAD, nullptr, nullptr);
    EXPECT_EQ(Shown(DLG_OPT_ADV_SHADER), 0xDEADu);
    EXPECT_EQ(Shown(DLG_OPT_ADV_SHADOWS), 4u);
    Choose(DLG_OPT_ADV_SHADER, 0xBAD); // no item: nothing chosen
    // The notification still applies the panel, so this checks that a list without a choice is
    // skipped rather than having its fallback value pushed to the device.
    EXPECT_FALSE(DeviceWrite(GR_METRIC_SHADER_LEVEL));
}

// The high-detail switch shows the map's running state, as the lists do, not the preference: a
// replay runs at the recorded run's detail (its start record's), which the replaying machine's
// preference need not match; an Apply then keeps that detail and stores it.
TEST_F(DlgOptAdvGfxTest, HighDetailShowsAndKeepsTheDetailTheMapRunsWith) {
    struct Case {
        uint32_t running, preference;
    };
    // The first two cases carry the test, since running state and preference disagree there. With
    // {1, 0} the switch must be ticked and the apply must send MapSetPref(3,1); following the
    // preference would send 0.
    for (const Case c : {Case{1, 0}, Case{0, 1}, Case{1, 1}, Case{0, 0}}) {
        s_gfx.mapPrefs[3] = c.running;
        PrefStoreFlag(84, c.preference, false); // NoLod
        Open();
        EXPECT_EQ(DlgOptIsChecked(Child(DLG_OPT_ADV_NO_LOD)), c.running != 0) << c.preference;
        Choose(DLG_OPT_ADV_REFLECTIONS, 2); // any change applies everything
        EXPECT_TRUE(UiRec::Called("MapSetPref(3," + std::to_string(c.running) + ")"))
            << c.running << " " << c.preference;
        FrameDestroy(m_panel);
        m_panel = 0;
    }
}

TEST_F(DlgOptAdvGfxTest, UnknownShadowsAreNeitherShownNorStored) {
    // A shadow setting that no list holds (the agent views' answer for a preference they lack).
    DlgOptGfxProcs procs = s_gfxProcs;
    procs.AvPrefGet = [](uint32_t) { return DLG_OPT_AV_PREF_UNKNOWN; };
    DlgOptGfxInstall(&procs);
    // A known stored value, so that overwriting it with the unknown answer would show at the end
    // of the test.
    PrefStoreEnum(PREF_ENUM_SHADOW_QUALITY, 3, false);
    Open();
    EXPECT_EQ(Shown(DLG_OPT_ADV_SHADOWS), 0xDEADu);
    Choose(DLG_OPT_ADV_TERRAIN, 1);
    EXPECT_TRUE(UiRec::Called("MapSetPref(2,1)")); // the change itself is applied
    EXPECT_EQ(PrefGetEnum(PREF_ENUM_SHADOW_QUALITY), 3);
}

TEST_F(DlgOptAdvGfxTest, OnlyChangedDeviceSettingsArePushed) {
    struct Case {
        const char* what;
        uint32_t code;
        uint32_t value;  // list value, or slider position for gamma, ignored for the switch
        uint32_t pushed; // the device metric written, 0 for none that can reset the device
    };
    const Case cases[] = {
        {"terrain", DLG_OPT_ADV_TERRAIN, 1, 0},
        {"reflections", DLG_OPT_ADV_REFLECTIONS, 0, 0},
        {"shadows", DLG_OPT_ADV_SHADOWS, 4, 0},
        {"shader", DLG_OPT_ADV_SHADER, 3, GR_METRIC_SHADER_LEVEL},
        {"texture", DLG_OPT_ADV_TEXTURE, 2, GR_METRIC_TEXTURE_REDUCE},
        {"gamma", DLG_OPT_ADV_GAMMA, 500, GR_METRIC_GAMMA},
        {"vsync", DLG_OPT_ADV_VSYNC, 0, GR_METRIC_VSYNC},
    };
    const uint32_t resets[] = {GR_METRIC_SHADER_LEVEL, GR_METRIC_TEXTURE_REDUCE, GR_METRIC_GAMMA,
                               GR_METRIC_VSYNC};
    // Each case opens a fresh panel with empty logs, so a write can only come from that case's own
    // change.
    for (const Case& c : cases) {
        Open();
        if (c.code == DLG_OPT_ADV_GAMMA) {
            CtlSliderSetValue(Child(c.code), int32_t(c.value));
            FrameNotifyParent(Child(c.code), CTL_SLIDER_NOTIFY_CHANGED, nullptr, nullptr);
        } else if (c.code == DLG_OPT_ADV_VSYNC) {
            // The switch opens ticked because the vsync metric starts at 1, so one click turns it
            // off.
            FrameSendMsg(Child(c.code), CTLBTN_MSG_CLICK, nullptr, nullptr);
        } else {
            Choose(c.code, c.value);
        }
        // Checks all four metrics in each case: the shader case needs one write and three
        // absences, the terrain case four absences. The value 0 can mean "none" only while none of
        // these metrics is 0.
        for (uint32_t metric : resets)
            EXPECT_EQ(DeviceWrite(metric), metric == c.pushed) << c.what << " " << metric;
        // Every change stores the rest and tells the page.
        EXPECT_TRUE(UiRec::Called("MapApplyTerrainPrefs")) << c.what;
        const std::vector<Notice> told = {{0, DLG_OPT_ADV_NOTIFY_CHANGED}};
        EXPECT_EQ(s_notices, told) << c.what;
        FrameDestroy(m_panel);
    }
    // Read after the last case, so the shader and gamma choices must also survive the changes made
    // in the panels opened after them.
    EXPECT_EQ(PrefGetValue(PREF_VALUE_FULLSCREEN_GAMMA), 500u);
    EXPECT_EQ(PrefGetEnum(PREF_ENUM_SHADER_QUALITY), 3);
}

TEST_F(DlgOptAdvGfxTest, AutoDetectPushesEverythingWithGammaOne) {
    Open();
    FrameNotifyParent(Child(DLG_OPT_ADV_AUTO_DETECT), CTLBTN_NOTIFY_CLICK, nullptr, nullptr);
    EXPECT_EQ(CtlSliderGetValue(Child(DLG_OPT_ADV_GAMMA)), 166);
    // Gamma 1.0 passes through the slider, so the device gets the value of position 166, which is
    // 65404 and not exactly 65536.
    EXPECT_TRUE(UiRec::Called("SetModeMetric(0,4,65404)"));
    EXPECT_TRUE(UiRec::Called("SetModeMetric(2,15,1)"));
    EXPECT_TRUE(UiRec::Called("SetModeMetric(0,13,1)"));
    EXPECT_TRUE(UiRec::Called("MapSetPref(2,2)"));
    EXPECT_TRUE(UiRec::Called("AvPrefSet(0,2)"));
    EXPECT_TRUE(UiRec::Called("PostProcInitCaps"));
    EXPECT_FALSE(DlgOptIsChecked(Child(DLG_OPT_ADV_NO_LOD)));
    // s_gfx still answers 2 for reflections, so a 1 here can only come from the detected defaults.
    EXPECT_EQ(Shown(DLG_OPT_ADV_REFLECTIONS), 1u);
}

TEST_F(DlgOptAdvGfxTest, PostProcessingSwitchActsOnlyWhereItExists) {
    struct Case {
        int32_t interface;
        bool checkedAtLoad;
        int calls;
    };
    const Case cases[] = {{1, true, 1}, {0, false, 0}};
    for (const Case& c : cases) {
        s_gfx.interface = c.interface;
        // Stored as on before each opening, so the unticked box in the second case is due to the
        // interface and not to the preference.
        PrefStoreFlag(44, 1, false);
        Open();
        EXPECT_EQ(DlgOptIsChecked(Child(DLG_OPT_ADV_POST_PROCESS)), c.checkedAtLoad);
        EXPECT_EQ(Child(DLG_OPT_ADV_INTERFACE) != 0, c.interface == 1);
        FrameSendMsg(Child(DLG_OPT_ADV_POST_PROCESS), CTLBTN_MSG_CLICK, nullptr, nullptr);
        // Counts release and initialisation together, so the check is that one click causes
        // exactly one of them, or neither without the Direct3D 9 layer.
        EXPECT_EQ(UiRec::Count("PostProcRelease") + UiRec::Count("PostProcInitCaps"), c.calls)
            << c.interface;
        FrameDestroy(m_panel);
    }
}

TEST_F(DlgOptAdvGfxTest, FrameRateListIsLockedByTheCommandLine) {
    // Set before the panel opens, so the option is in force when the list is built. The load test
    // covers the opposite case, where the list stays enabled.
    CommandLine({u"-fps=75"});
    Open();
    EXPECT_FALSE(FrameIsEnabled(Child(DLG_OPT_ADV_FPS)));
}

} // namespace
