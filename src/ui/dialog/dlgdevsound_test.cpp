#include "ui/dialog/dlgdevsound.h"

#include "base/rtl/log.h"
#include "controls/ctlslider.h"
#include "controls/ctltext.h"
#include "event/frame/frameapi.h"
#include "event/frame/frameform.h"
#include "ui/controls/uictldlg.h"
#include "ui/dialog/dlg_test_util.h"
#include "ui/dialog/dlgdevtext.h"
#include "ui/game/screen/gminput.h"

#include <string>
#include <vector>

namespace {
namespace dlgdevsoundtest {

struct Settings {
    float rolloff, minFactor, maxFactor, distance;
    bool operator==(const Settings&) const = default;
};
// One entry per call to the sound system, so an empty list proves that nothing was tuned.
std::vector<Settings> s_settings;

// The table holds plain function pointers, which only a lambda without captures converts to; that
// is why the record is a global.
const DlgDevSoundProcs s_soundProcs = {
    .SndSet3dSettings =
        [](float r, float mn, float mx, float d) {
            s_settings.push_back({r, mn, mx, d});
        },
};

class DlgDevSoundTest : public DlgTest {
  protected:
    void SetUp() override {
        // The base goes first because it creates the parent frame that Open needs.
        DlgTest::SetUp();
        DlgDevSoundResetForTest();
        DlgDevSoundInstall(&s_soundProcs);
        s_settings.clear();
    }
    void TearDown() override {
        // The dialog goes while the recorder is still installed and before the base destroys the
        // parent. Null then puts the real operation back for later tests.
        if (m_dialog && FrameIsValid(m_dialog))
            FrameDestroy(m_dialog);
        DlgDevSoundInstall(nullptr);
        DlgDevSoundResetForTest();
        DlgTest::TearDown();
    }
    // Overwrites m_dialog, so a test that opens twice must destroy or remember the first frame
    // itself.
    void Open() { m_dialog = FrameCreate(m_parent, 0x20, 16, DlgDevSoundProc, nullptr, nullptr); }
    uint32_t Child(uint32_t code) const { return FrameGetChild(m_dialog, code); }
    std::u16string Text(uint32_t code) const {
        CArray<char16_t> text;
        CtlTextGetDecodedText(Child(code), &text);
        // The result is copied into a string before the local array is released.
        return text.Ptr();
    }
    // Acts as a user's drag: the value is set first, because the dialog reads it from the slider
    // and not from the notice. The notice is raised by hand, and the tests count on one per move.
    void Move(uint32_t code, int32_t value) {
        CtlSliderSetValue(Child(code), value);
        FrameNotifyParent(Child(code), CTL_SLIDER_NOTIFY_CHANGED, nullptr, nullptr);
    }
    uint32_t m_dialog = 0;
};

TEST_F(DlgDevSoundTest, OpensWithTheSharedValuesInEveryRow) {
    Open();
    ASSERT_TRUE(m_dialog);
    struct Case {
        uint32_t slider;
        int32_t value;
        const char16_t* label;
        const char16_t* shown;
    };
    // The last entry is category 22, the end of the table: slider 15 + 66 = 81, with label 80 and
    // value text 82.
    const Case cases[] = {
        {DLG_DEV_SOUND_ROLLOFF, 100, u"FallOff", u"1.00"},
        {DLG_DEV_SOUND_MINIMUM, 30, u"MinDist", u"30%"},
        {DLG_DEV_SOUND_MAXIMUM, 1200, u"MaxDist", u"1200%"},
        {DLG_DEV_SOUND_DISTANCE, 90, u"DefDist", u"90'"},
        {DLG_DEV_SOUND_CATEGORY_FIRST, 0, u"default", u"0"},
        {DLG_DEV_SOUND_CATEGORY_FIRST + 3 * 22, 0, u"speech", u"0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.slider);
        EXPECT_EQ(CtlSliderGetValue(Child(c.slider)), c.value);
        EXPECT_EQ(Text(c.slider - 1), c.label);
        EXPECT_EQ(Text(c.slider + 1), c.shown);
    }
    // 30% and 1200% of the starting 90 feet.
    EXPECT_EQ(Text(DLG_DEV_SOUND_DEF_MIN_TEXT), u"DefMinDist: 27.00'");
    EXPECT_EQ(Text(DLG_DEV_SOUND_DEF_MAX_TEXT), u"DefMaxDist: 1080.00'");
    // Opening tunes nothing; only a moved slider does.
    EXPECT_TRUE(s_settings.empty());
}

TEST_F(DlgDevSoundTest, TheFormPlacesEachRowUnderThePrevious) {
    Open();
    const FrameDlgSpec* form = FrameFormFind(u"GmView-DlgDevSound");
    ASSERT_NE(form, nullptr);
    ASSERT_EQ(form->ctlCount, DLG_DEV_SOUND_CONTROLS);
    struct Case {
        uint32_t code;
        int16_t x, y;
        uint16_t width;
    };
    // Row n, counted from 0, sits at 24 + 24 n. Code 11 closes the fourth row at 96, the derived
    // texts take 120 and 144, and the categories run from 168 to 168 + 528 = 696.
    const Case cases[] = {
        {0, 20, 24, 64},
        {1, 84, 24, 256},
        {2, 340, 24, 64},
        {11, 340, 96, 64},
        {12, 20, 120, 192},
        {13, 20, 144, 192},
        {14, 20, 168, 64},
        {81, 84, 168 + 22 * 24, 256},
        {82, 340, 168 + 22 * 24, 64},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        const FrameCtlSpec* line = nullptr;
        // The form names a range in a table of controls, so the line is looked up by key within
        // that range and its place in it does not matter.
        for (unsigned i = form->firstCtl; i < unsigned(form->firstCtl + form->ctlCount); ++i)
            if (FrameFormCtl(i)->key == c.code)
                line = FrameFormCtl(i);
        ASSERT_NE(line, nullptr);
        EXPECT_EQ(line->x, c.x);
        EXPECT_EQ(line->y, c.y);
        EXPECT_EQ(line->width, c.width);
        EXPECT_EQ(line->height, 24);
    }
    // The window sits at the origin, as wide as a row and as high as its 29 rows plus 48.
    FrameLayoutRun();
    // The position starts at -1, so reading 0 proves that the call wrote it.
    Coord2f pos{-1, -1}, size{};
    FrameGetRect(m_dialog, &pos, &size, nullptr, nullptr);
    EXPECT_EQ(pos.x, 0.0f);
    EXPECT_EQ(pos.y, 0.0f);
    EXPECT_EQ(size.x, 404.0f);
    EXPECT_EQ(size.y, 29 * 24 + 48.0f);

    // Laid out, each control sits at its numbers within the window (give or take what its
    // border takes), and every slider ends inside it.
    const Rect2f window = FrameGetClientRect(m_dialog);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        const Rect2f r = FrameGetClientRect(Child(c.code));
        EXPECT_NEAR(r.x0 - window.x0, c.x, 8.0f);
        // Width 256 picks out the sliders among the cases.
        if (c.width == 256) {
            EXPECT_LE(r.x0 + c.width, window.x1);
        }
    }
}

TEST_F(DlgDevSoundTest, ModelSlidersStoreTheirValueAndTuneTheDevice) {
    Open();
    struct Case {
        uint32_t slider;
        int32_t value;
        const char16_t* shown;
        Settings settings;
        const char16_t* defMin;
        const char16_t* defMax;
    };
    // Each case starts from the previous one's values.
    const Case cases[] = {
        {DLG_DEV_SOUND_ROLLOFF,
         250,
         u"2.50",
         {2.5f, 0.3f, 12.0f, 1080.0f},
         u"DefMinDist: 27.00'",
         u"DefMaxDist: 1080.00'"},
        {DLG_DEV_SOUND_MINIMUM,
         45,
         u"45%",
         {2.5f, 0.45f, 12.0f, 1080.0f},
         u"DefMinDist: 40.50'",
         u"DefMaxDist: 1080.00'"},
        {DLG_DEV_SOUND_MAXIMUM,
         1,
         u"1%",
         {2.5f, 0.45f, 0.01f, 1080.0f},
         u"DefMinDist: 40.50'",
         u"DefMaxDist: 0.90'"},
        {DLG_DEV_SOUND_DISTANCE,
         500,
         u"500'",
         {2.5f, 0.45f, 0.01f, 6000.0f},
         u"DefMinDist: 225.00'",
         u"DefMaxDist: 5.00'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.slider);
        // Cleared per case, so the size of 1 below counts this move's call alone.
        s_settings.clear();
        Move(c.slider, c.value);
        EXPECT_EQ(Text(c.slider + 1), c.shown);
        ASSERT_EQ(s_settings.size(), 1u);
        // The factors come from float divisions such as 45 / 100, so they are compared with a
        // tolerance of a few representable steps.
        EXPECT_FLOAT_EQ(s_settings[0].rolloff, c.settings.rolloff);
        EXPECT_FLOAT_EQ(s_settings[0].minFactor, c.settings.minFactor);
        EXPECT_FLOAT_EQ(s_settings[0].maxFactor, c.settings.maxFactor);
        EXPECT_FLOAT_EQ(s_settings[0].distance, c.settings.distance);
        // The last case moves both texts at once: 45% of 500 is 225.00 and 1% of 500 is 5.00. The
        // rolloff case leaves both alone.
        EXPECT_EQ(Text(DLG_DEV_SOUND_DEF_MIN_TEXT), c.defMin);
        EXPECT_EQ(Text(DLG_DEV_SOUND_DEF_MAX_TEXT), c.defMax);
    }
    const DlgDevSoundState& s = DlgDevSoundGetState();
    EXPECT_EQ(s.rolloff, 250u);
    EXPECT_EQ(s.minimum, 45u);
    EXPECT_EQ(s.maximum, 1u);
    EXPECT_EQ(s.distance, 500u);
}

TEST_F(DlgDevSoundTest, ACategorySliderChangesOnlyItsOwnText) {
    Open();
    // Slider 30, with its label at 29 and its value text at 31.
    const uint32_t slider = DLG_DEV_SOUND_CATEGORY_FIRST + 3 * 5;
    Move(slider, -1234);
    EXPECT_EQ(Text(slider + 1), u"-1234");
    EXPECT_EQ(DlgDevSoundGetState().attenuation[5], -1234);
    // Category values are stored without reaching the sound system.
    EXPECT_TRUE(s_settings.empty());
    for (uint32_t j = 0; j < DLG_DEV_SOUND_CATEGORIES; ++j) {
        if (j != 5) {
            EXPECT_EQ(Text(DLG_DEV_SOUND_CATEGORY_FIRST + 3 * j + 1), u"0") << j;
        }
    }
    EXPECT_EQ(Text(DLG_DEV_SOUND_DEF_MIN_TEXT), u"DefMinDist: 27.00'");
    // Labels and value texts are not sliders: their notices change nothing.
    FrameNotifyParent(Child(slider + 1), CTL_SLIDER_NOTIFY_CHANGED, nullptr, nullptr);
    FrameNotifyParent(Child(slider - 1), CTL_SLIDER_NOTIFY_CHANGED, nullptr, nullptr);
    // These two entries are the ones a missing remainder test would hit: (31 - 15) / 3 is 5 and
    // (29 - 15) / 3 is 4.
    EXPECT_EQ(DlgDevSoundGetState().attenuation[5], -1234);
    EXPECT_EQ(DlgDevSoundGetState().attenuation[4], 0);
}

TEST_F(DlgDevSoundTest, ReopeningShowsTheValuesLeftByTheLastDialog) {
    Open();
    Move(DLG_DEV_SOUND_MAXIMUM, 5000);
    // The lowest attenuation allowed, so the end of the range must survive the clamp and the
    // reopening.
    Move(DLG_DEV_SOUND_CATEGORY_FIRST + 3 * 22, -4000);
    FrameDestroy(m_dialog);
    Open();
    EXPECT_EQ(CtlSliderGetValue(Child(DLG_DEV_SOUND_MAXIMUM)), 5000);
    EXPECT_EQ(Text(DLG_DEV_SOUND_MAXIMUM + 1), u"5000%");
    EXPECT_EQ(CtlSliderGetValue(Child(DLG_DEV_SOUND_CATEGORY_FIRST + 3 * 22)), -4000);
    // 5000% of 90 feet.
    EXPECT_EQ(Text(DLG_DEV_SOUND_DEF_MAX_TEXT), u"DefMaxDist: 4500.00'");
}

std::vector<std::u16string> s_logged;
void CaptureLog(uint32_t, const char16_t* text) {
    s_logged.push_back(text);
}

TEST_F(DlgDevSoundTest, ASecondDialogIsLoggedAndClosingBothLetsTheNextOpenQuietly) {
    s_logged.clear();
    ASSERT_TRUE(LogAddHandler(CaptureLog));
    auto complaints = [] {
        size_t n = 0;
        // Counts just the lines with this phrase, so unrelated log output does not disturb the
        // test.
        for (const std::u16string& line : s_logged)
            n += line.find(u"a second sound dialog") != std::u16string::npos;
        return n;
    };
    Open();
    const uint32_t first = m_dialog;
    EXPECT_EQ(complaints(), 0u);
    // Code 18 keeps the second dialog apart from the first, which has 16 under the same parent.
    m_dialog = FrameCreate(m_parent, 0x20, 18, DlgDevSoundProc, nullptr, nullptr);
    const uint32_t second = m_dialog;
    ASSERT_TRUE(second);
    EXPECT_EQ(complaints(), 1u);
    // Both show the shared values.
    EXPECT_EQ(Text(DLG_DEV_SOUND_MAXIMUM + 1), u"1200%");
    FrameDestroy(first);
    FrameDestroy(second);
    m_dialog = 0;
    Open();
    // Still 1: both destructions took the instance count back to zero, so this opening counts as a
    // first one.
    EXPECT_EQ(complaints(), 1u);
    LogRemoveHandler(CaptureLog);
}

// The game screen's game-master keys 36 and 37 toggle the two tools.
class DlgDevKeysTest : public DlgDevSoundTest {
  protected:
    void SetUp() override {
        DlgDevSoundTest::SetUp();
        // Starts from the existing service table and replaces a single entry. The copy is a member
        // because its address stays installed until TearDown.
        m_input = GmInputSvc();
        // A lambda without captures cannot reach the fixture, so the answer comes from a static
        // that a test can change midway.
        m_input.MissionIsGameMaster = [] { return s_gameMaster; };
        GmInputInstall(&m_input);
        s_gameMaster = 1;
    }
    void TearDown() override {
        GmInputInstall(nullptr);
        DlgDevSoundTest::TearDown();
    }
    static inline uint32_t s_gameMaster = 0;
    GmInputProcs m_input;
};

TEST_F(DlgDevKeysTest, GameMasterKeysToggleTheTools) {
    constexpr uint32_t GM = 6;
    EXPECT_TRUE(GmViewGameMasterKey(m_parent, 36, GM));
    const uint32_t sound = FrameGetChild(m_parent, 16);
    ASSERT_TRUE(sound);
    EXPECT_TRUE(FrameHasClass(sound, DlgDevSoundProc));
    EXPECT_TRUE(FrameHasClass(sound, UiCtlDlgProc));
    EXPECT_TRUE(FrameTestStyles(sound, 0x20));
    EXPECT_TRUE(GmViewGameMasterKey(m_parent, 37, GM));
    const uint32_t text = FrameGetChild(m_parent, 17);
    ASSERT_TRUE(text);
    EXPECT_TRUE(FrameHasClass(text, DlgDevTextProc));
    EXPECT_TRUE(FrameHasClass(text, UiCtlDlgProc));
    // The same keys again close what they opened. Alive also counts a frame being destroyed as
    // gone, so the check does not depend on when the destruction finishes.
    EXPECT_TRUE(GmViewGameMasterKey(m_parent, 36, GM));
    EXPECT_TRUE(GmViewGameMasterKey(m_parent, 37, GM));
    EXPECT_FALSE(Alive(sound));
    EXPECT_FALSE(Alive(text));
    // Without game-master rights, or with other modifiers, the keys are not these tools.
    EXPECT_FALSE(GmViewGameMasterKey(m_parent, 36, 4));
    s_gameMaster = 0;
    EXPECT_FALSE(GmViewGameMasterKey(m_parent, 36, GM));
    // The refused key must not have created a dialog either.
    EXPECT_FALSE(FrameGetChild(m_parent, 16));
}

} // namespace dlgdevsoundtest
} // namespace
