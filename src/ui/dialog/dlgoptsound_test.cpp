/*
 * Drives the sound page through its own controls while a fake sound system supplies what the page
 * reads. The fixture resets the shared fake state and installs the fake procedures before each
 * test, so a test sets its starting values in s_snd first and opens the page afterwards. Changes
 * made by the page leave by another route and are checked in the calls recorded by UiRec and in
 * the preferences. Messages and notifications are sent straight to the frames, with no mouse input
 * involved.
 */
#include "ui/dialog/dlgoptsound.h"

#include "controls/ctlbutton.h"
#include "controls/ctlslider.h"
#include "event/frame/frameapi.h"
#include "event/frame/frameinput.h"
#include "pref/pref.h"
#include "ui/dialog/dlg_test_util.h"
#include "ui/dialog/dlgoptions.h"
#include "ui/dialog/dlgoptutil.h"

namespace {

// The sound system the page reads.
struct SndState {
    // Indexed by sound category, which is not the order of the sliders: 0 feeds background, 1
    // effects, 2 interface, 3 music and 4 dialog. The five values differ, so a slider that reads
    // the wrong category shows a wrong number.
    float volumes[5] = {0.5f, 0.25f, 0.125f, 0.75f, 1.0f};
    int32_t quality = 2;
    // focus is the inverse of the mute-in-background switch: false here makes that switch start
    // ticked.
    bool focus = false, hw3d = true, eax = true, stereo = true;
    bool supportsHw3d = true, supportsEax = true;
    uint32_t deviceType = 1, musicLib = 0;
    int restarts = 0;
};
// Kept at file scope because the procedure table holds plain function pointers: only lambdas
// without captures convert to them, so they need a global to read.
SndState s_snd;

// A category above 4 answers 0 instead of reading past the end of the volumes.
const DlgOptSoundProcs s_sndProcs = {
    .SndGetVolume = [](uint32_t c) { return c < 5 ? s_snd.volumes[c] : 0.0f; },
    .SndGetQuality = [] { return s_snd.quality; },
    .SndGetGlobalFocus = [] { return s_snd.focus; },
    .SndGetHardware3d = [] { return s_snd.hw3d; },
    .SndGetEax = [] { return s_snd.eax; },
    .SndGetOptimizeStereo = [] { return s_snd.stereo; },
    .SndDeviceSupportsHardware3d = [] { return s_snd.supportsHw3d; },
    .SndDeviceSupportsEax = [] { return s_snd.supportsEax; },
    .SndGetDeviceType = [] { return s_snd.deviceType; },
    .SndGetMusicLibStatus = [] { return s_snd.musicLib; },
    .SndRestartDevice =
        [] {
            // The restart also changes a volume, the quality and the stereo flag, so a page that
            // kept values read before the restart would fail the restore test.
            ++s_snd.restarts;
            s_snd.volumes[3] = 0.333f;
            s_snd.quality = 3;
            s_snd.stereo = false;
        },
};

class DlgOptSoundTest : public DlgTest {
  protected:
    void SetUp() override {
        DlgTest::SetUp();
        // Tests overwrite the shared state freely; without this reset one test's values would leak
        // into the next.
        s_snd = SndState{};
        DlgOptSoundInstall(&s_sndProcs);
    }
    void TearDown() override {
        // m_page keeps its number after a test destroys the page itself, and stays 0 when no page
        // was opened, so both cases are ruled out before destroying. The page goes while the fake
        // procedures are still installed.
        if (m_page && FrameIsValid(m_page))
            FrameDestroy(m_page);
        DlgOptSoundInstall(nullptr);
        DlgTest::TearDown();
    }
    void Open() { m_page = FrameCreate(m_parent, 0, 5, DlgOptSoundProc, nullptr, nullptr); }
    uint32_t Child(uint32_t code) const { return FrameGetChild(m_page, code); }
    bool Checked(uint32_t code) const { return DlgOptIsChecked(Child(code)); }
    bool Enabled(uint32_t code) const { return FrameIsEnabled(Child(code)); }
    void Click(uint32_t code) { FrameSendMsg(Child(code), CTLBTN_MSG_CLICK, nullptr, nullptr); }
    uint32_t m_page = 0;
};

TEST_F(DlgOptSoundTest, ControlsShowTheSoundSystem) {
    // Master is filled from its preference, while the other volumes are the fake's fractions times
    // 100: 0.125 for the interface gives 12.
    PrefStoreValue(PREF_VALUE_VOL_MASTER, 40, false);
    s_snd.volumes[3] = 0.999f; // truncated, not rounded
    Open();
    struct Case {
        uint32_t code;
        int32_t value;
    };
    const Case cases[] = {{DLG_OPT_SOUND_MASTER, 40},     {DLG_OPT_SOUND_MUSIC, 99},
                          {DLG_OPT_SOUND_BACKGROUND, 50}, {DLG_OPT_SOUND_EFFECT, 25},
                          {DLG_OPT_SOUND_DIALOG, 100},    {DLG_OPT_SOUND_UI, 12},
                          {DLG_OPT_SOUND_QUALITY, 2}};
    for (const Case& c : cases)
        EXPECT_EQ(CtlSliderGetValue(Child(c.code)), c.value) << c.code;
    EXPECT_TRUE(Checked(DLG_OPT_SOUND_MUTE_IN_BACKGROUND));
    EXPECT_TRUE(Checked(DLG_OPT_SOUND_STEREO));
    EXPECT_TRUE(Checked(DLG_OPT_SOUND_EAX));
    ASSERT_NE(Child(DLG_OPT_SOUND_DEVICE), 0u);
    ASSERT_NE(Child(DLG_OPT_SOUND_MUSIC_LIB), 0u);
}

TEST_F(DlgOptSoundTest, ThreeDeeAndReverbSwitchesFollowWhatTheDeviceSupports) {
    struct Case {
        const char* what;
        bool supportsHw3d, hw3d, supportsEax, eax;
        bool hwEnabled, hwChecked, eaxEnabled, eaxChecked;
    };
    // Reverb depends on 3-D being both supported and on. A device without reverb only disables the
    // reverb switch and leaves its tick, whereas missing or disabled 3-D also clears the tick.
    const Case cases[] = {
        {"all on", true, true, true, true, true, true, true, true},
        {"no reverb on the device", true, true, false, true, true, true, false, true},
        {"3-D off", true, false, true, true, true, false, false, false},
        {"no 3-D on the device", false, true, true, true, false, false, false, false},
    };
    for (const Case& c : cases) {
        s_snd.supportsHw3d = c.supportsHw3d, s_snd.hw3d = c.hw3d;
        s_snd.supportsEax = c.supportsEax, s_snd.eax = c.eax;
        // Each row opens a new page, because the switches take their state from the fake as the
        // page is built.
        Open();
        EXPECT_EQ(Enabled(DLG_OPT_SOUND_HARDWARE_3D), c.hwEnabled) << c.what;
        EXPECT_EQ(Checked(DLG_OPT_SOUND_HARDWARE_3D), c.hwChecked) << c.what;
        EXPECT_EQ(Enabled(DLG_OPT_SOUND_EAX), c.eaxEnabled) << c.what;
        EXPECT_EQ(Checked(DLG_OPT_SOUND_EAX), c.eaxChecked) << c.what;
        FrameDestroy(m_page);
    }
}

TEST_F(DlgOptSoundTest, ClearingThreeDeeClearsReverbButKeepsItsPreference) {
    // Flag 54 holds the reverb choice and flag 56 the 3-D one. Clearing 3-D must change only 56,
    // so the player's reverb choice survives while its switch is shown cleared.
    PrefStoreFlag(54, 1, false);
    Open();
    Click(DLG_OPT_SOUND_HARDWARE_3D);
    EXPECT_FALSE(Checked(DLG_OPT_SOUND_EAX));
    EXPECT_FALSE(Enabled(DLG_OPT_SOUND_EAX));
    EXPECT_EQ(PrefGetFlag(54), 1u);
    EXPECT_EQ(PrefGetFlag(56), 0u);
    EXPECT_TRUE(UiRec::Called("SndSetHardware3d(0)"));
    EXPECT_FALSE(UiRec::Called("SndSetEax(0)"));
    // Ticked again on a device without reverb: reverb stays off.
    s_snd.supportsEax = false;
    // Support was withdrawn while the page was open, so this click passes only if the page asks
    // the device again instead of using an answer from when it was built.
    Click(DLG_OPT_SOUND_HARDWARE_3D);
    EXPECT_FALSE(Enabled(DLG_OPT_SOUND_EAX));
    EXPECT_EQ(PrefGetFlag(56), 1u);
}

TEST_F(DlgOptSoundTest, ChangesActOnTheSoundSystemAndStoreTheirPreference) {
    struct Case {
        uint32_t code;
        int32_t value; // slider value; -1 for a click on the switch
        const char* call;
        uint32_t pref;
        bool flag;
        uint32_t stored;
    };
    // The rows share one page and run in order. The reverb row relies on 3-D still being on, so a
    // row that switches 3-D off must not come before it.
    const Case cases[] = {
        {DLG_OPT_SOUND_MASTER, 30, "SndSetMasterVolume(30)", 39, false, 30},
        {DLG_OPT_SOUND_MUSIC, 10, "SndSetVolume(3,10)", 27, false, 10},
        {DLG_OPT_SOUND_BACKGROUND, 20, "SndSetVolume(0,20)", 24, false, 20},
        {DLG_OPT_SOUND_EFFECT, 60, "SndSetVolume(1,60)", 26, false, 60},
        {DLG_OPT_SOUND_DIALOG, 70, "SndSetVolume(4,70)", 25, false, 70},
        {DLG_OPT_SOUND_UI, 80, "SndSetVolume(2,80)", 28, false, 80},
        {DLG_OPT_SOUND_QUALITY, 4, "SndSetQuality(4)", 19, false, 4},
        // Ticked at first: a click clears them.
        {DLG_OPT_SOUND_MUTE_IN_BACKGROUND, -1, "SndSetGlobalFocus(1)", 55, true, 1},
        {DLG_OPT_SOUND_STEREO, -1, "SndSetOptimizeStereo(0)", 78, true, 0},
        {DLG_OPT_SOUND_EAX, -1, "SndSetEax(0)", 54, true, 0},
    };
    Open();
    for (const Case& c : cases) {
        // Dropping earlier calls makes each row prove its own call, not one left by a previous
        // row.
        UiRec::calls.clear();
        if (c.value < 0) {
            Click(c.code);
        } else {
            CtlSliderSetValue(Child(c.code), c.value);
            // The page reacts to the notification, so the test sends it itself after setting the
            // value.
            FrameNotifyParent(Child(c.code), CTL_SLIDER_NOTIFY_CHANGED, nullptr, nullptr);
        }
        EXPECT_TRUE(UiRec::Called(c.call)) << c.call;
        // Flags and values are separate sets of preferences, so the row says which getter its
        // number belongs to.
        EXPECT_EQ(c.flag ? PrefGetFlag(c.pref) : PrefGetValue(c.pref), c.stored) << c.call;
    }
}

TEST_F(DlgOptSoundTest, RestoreDefaultsCopiesTheSoundSystemIntoThePreferences) {
    s_snd.volumes[0] = 0.5f;
    PrefStoreValue(PREF_VALUE_VOL_MASTER, 10, false);
    PrefStoreFlag(78, 1, false);
    Open();
    // Sends the notification the page would get from the button. The page must restart the device
    // first and read it afterwards: music goes from 0.75 to 0.333 and is stored as 33.
    FrameNotifyParent(Child(DLG_OPT_SOUND_DEFAULTS), CTLBTN_NOTIFY_CLICK, nullptr, nullptr);
    EXPECT_EQ(s_snd.restarts, 1);
    EXPECT_EQ(PrefGetValue(PREF_VALUE_VOL_MASTER), 100u); // whatever the sound system says
    EXPECT_EQ(PrefGetValue(PREF_VALUE_VOL_MUSIC), 33u);
    EXPECT_EQ(PrefGetValue(24), 50u);
    EXPECT_EQ(PrefGetValue(PREF_VALUE_SOUND_QUALITY), 3u);
    EXPECT_EQ(PrefGetFlag(78), 0u);
    // The controls read the new state.
    EXPECT_EQ(CtlSliderGetValue(Child(DLG_OPT_SOUND_MASTER)), 100);
    EXPECT_EQ(CtlSliderGetValue(Child(DLG_OPT_SOUND_MUSIC)), 33);
    EXPECT_FALSE(Checked(DLG_OPT_SOUND_STEREO));
}

TEST_F(DlgOptSoundTest, OutOfRangeAnswersOfTheSoundSystemArePulledIntoTheSliders) {
    s_snd.volumes[1] = 7.5f;
    s_snd.volumes[2] = -1.0f;
    // NaN fails every ordered comparison, so a plain range check can let it through; the slider
    // must still end at 0.
    s_snd.volumes[4] = __builtin_nanf("");
    s_snd.quality = 99;
    Open();
    EXPECT_EQ(CtlSliderGetValue(Child(DLG_OPT_SOUND_EFFECT)), 100);
    EXPECT_EQ(CtlSliderGetValue(Child(DLG_OPT_SOUND_UI)), 0);
    EXPECT_EQ(CtlSliderGetValue(Child(DLG_OPT_SOUND_DIALOG)), 0);
    EXPECT_EQ(CtlSliderGetValue(Child(DLG_OPT_SOUND_QUALITY)), 4);
}

TEST_F(DlgOptSoundTest, MusicLibraryStatusShowsAnIconWithATipOnlyForKnownStates) {
    struct Case {
        uint32_t status;
        bool icon;
    };
    // Only 1 to 3 are known states; 0, 4 and 77 check both edges and a far value.
    const Case cases[] = {{0, false}, {1, true}, {2, true}, {3, true}, {4, false}, {77, false}};
    for (const Case& c : cases) {
        s_snd.musicLib = c.status;
        const uint32_t status =
            FrameCreate(m_parent, 0, 9, DlgOptMusicLibStatusProc, nullptr, nullptr);
        const uint32_t icon = FrameGetChild(status, 0);
        EXPECT_EQ(icon != 0, c.icon) << c.status;
        FrameDestroy(status);
    }
}

TEST_F(DlgOptSoundTest, TheOptionsWindowShowsThisPageByDefault) {
    // Clears what earlier tests may have left in the options window before its page table is
    // checked.
    DlgOptionsResetForTest();
    const uint32_t window = DlgOptionsCreate(m_parent, 0x20);
    ASSERT_NE(window, 0u);
    EXPECT_EQ(DlgOptionsPages().page[DLG_OPTIONS_PAGE_SOUND], DlgOptSoundProc);
    FrameDestroy(window);
}

} // namespace
