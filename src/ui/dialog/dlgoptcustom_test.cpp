#include "ui/dialog/dlgoptcustom.h"

#include "controls/ctlbutton.h"
#include "controls/ctlview.h"
#include "event/frame/frame_seams_test_util.h"
#include "event/frame/frameapi.h"
#include "event/frame/framenonclient.h"
#include "pref/pref.h"
#include "text/coded.h"
#include "ui/dialog/dlg_test_util.h"
#include "ui/dialog/dlgoptutil.h"
#include "ui/game/screen/gmreact.h"
#include "ui/game/screen/gmview.h"

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

namespace {

// The placement of window j is looked up at this code plus j, so window 2 is expected at 202.
constexpr uint32_t FIRST_FREE = 200;

// The game screen's answer to the page's query.
struct Reply {
    // Parallel arrays: index i of each describes the same window.
    std::vector<uint32_t> codes, flags, prefs;
    uint32_t parent = 0;
};
// The query gets pointers into these vectors, so they must not be resized while a page is open.
Reply s_reply;
// When false the query stays as the page zeroed it, with a count of 0.
bool s_answer = true;

int ScreenProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    if (hdr->msgId == DLG_CUSTOMIZE_MSG_QUERY && p2 && s_answer) {
        auto& q = *static_cast<DlgCustomizeQuery*>(p2);
        q.parentFrame = s_reply.parent;
        q.count = uint32_t(s_reply.codes.size());
        q.codes = s_reply.codes.data();
        q.flags = s_reply.flags.data();
        q.prefs = s_reply.prefs.data();
        q.firstFreeCode = FIRST_FREE;
    }
    return FrameCallBaseProc(hdr, p1, p2);
}

// The game screen's own answer: its reaction to the UI messages, given the message's first
// parameter as the game screen's frame procedure gives every UI message's record.
static_assert(sizeof(GmViewCustomization) == sizeof(DlgCustomizeQuery));
// GmViewReact writes a GmViewCustomization into memory that the page declared as
// DlgCustomizeQuery, so the fields of the two must lie at the same offsets although some names
// differ.
static_assert(offsetof(GmViewCustomization, codeCount) == offsetof(DlgCustomizeQuery, count));
static_assert(offsetof(GmViewCustomization, alwaysShown) == offsetof(DlgCustomizeQuery, flags));
static_assert(offsetof(GmViewCustomization, firstFreeCode) ==
              offsetof(DlgCustomizeQuery, firstFreeCode));
int GameScreenProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    if (hdr->msgId == DLG_CUSTOMIZE_MSG_QUERY && p1)
        GmViewReact(hdr->frameId, hdr->msgId, p1);
    return FrameCallBaseProc(hdr, p1, p2);
}

class DlgCustomizeTest : public DlgTest {
  protected:
    void SetUp() override {
        DlgTest::SetUp();
        s_answer = true;
        m_screen = FrameCreate(m_parent, 0, 1, ScreenProc, nullptr, nullptr);
        FrameRegisterMsg(m_screen, DLG_CUSTOMIZE_MSG_QUERY);
        // Windows 10 and 11 exist, 12 does not; 13 names a preference that does not exist.
        for (uint32_t code : {10u, 11u, 13u})
            FrameCreate(m_screen, 0, code, ScreenProc, nullptr, nullptr);
        // Four windows that differ in one point each: 10 is ordinary, 11 may not have a switch, 12
        // has no frame, and 13 has the unusable preference 500.
        s_reply = {
            {10, 11, 12, 13}, {0, DLG_CUSTOMIZE_WINDOW_NO_SWITCH, 0, 0}, {5, 6, 7, 500}, m_screen};
    }
    void TearDown() override {
        // Some tests destroy the page themselves and leave m_page set, hence the validity check.
        if (m_page && FrameIsValid(m_page))
            FrameDestroy(m_page);
        DlgTest::TearDown();
    }
    void Open() {
        m_page = FrameCreate(m_parent, 0, 4, DlgCustomizeProc, nullptr, nullptr);
        // A failed assertion here leaves only Open, not the test that called it.
        ASSERT_NE(m_page, 0u);
        FrameSetRect(m_page, {0, 0}, {500, 400});
        FrameLayoutRun();
    }
    uint32_t Child(uint32_t code) const { return FrameGetChild(m_page, code); }
    // The switches hang under the view's inner page, not under m_page, and are coded by
    // preference. The result is 0 when the window has no switch.
    uint32_t Switch(uint32_t pref) const {
        return FrameGetChild(CtlViewGetPage(Child(DLG_CUSTOMIZE_SWITCHES)), pref);
    }
    bool Enabled(uint32_t code) const { return FrameIsEnabled(Child(code)); }
    void Click(uint32_t frame) { FrameSendMsg(frame, CTLBTN_MSG_CLICK, nullptr, nullptr); }
    static void Move(uint32_t pref, float dx) {
        PrefWindow w{};
        PrefGetWindow(pref, &w);
        w.flags |= PREF_WINDOW_LEFT | PREF_WINDOW_BOTTOM;
        // The right edge moves 10 further than the left, so the width changes too: a dx of 5 adds
        // 5 to left and 15 to right.
        w.left += dx, w.right += dx + 10;
        PrefSetWindow(pref, &w);
    }
    uint32_t m_screen = 0, m_page = 0;
};

TEST_F(DlgCustomizeTest, WindowsGetPlacementsAndSwitchesAsTheReplySays) {
    PrefSetWindowVisible(5, false);
    Open();
    struct Case {
        uint32_t pref;
        bool hasSwitch;
    };
    const Case cases[] = {{5, true}, {6, false}, {7, false}, {500, false}};
    // The remainder brings the out-of-range 500 down to a code that a switch could have, so a
    // wrongly made one would be found.
    for (const Case& c : cases)
        EXPECT_EQ(Switch(c.pref % PREF_WINDOWS) != 0, c.hasSwitch) << c.pref;
    EXPECT_FALSE(DlgOptIsChecked(Switch(5)));
    // One placement per usable window, the missing one included.
    for (uint32_t j = 0; j < 3; ++j)
        EXPECT_NE(FrameGetChild(m_screen, FIRST_FREE + j), 0u) << j;
    // The window with preference 500 gets no placement, so the fourth code stays free.
    EXPECT_EQ(FrameGetChild(m_screen, FIRST_FREE + 3), 0u);
    EXPECT_FALSE(Enabled(DLG_CUSTOMIZE_UNDO));

    FrameDestroy(m_page);
    for (uint32_t j = 0; j < 3; ++j)
        EXPECT_FALSE(Alive(FrameGetChild(m_screen, FIRST_FREE + j))) << j;
}

TEST_F(DlgCustomizeTest, WithoutAnAnswerThePageIsEmpty) {
    s_answer = false;
    Open();
    EXPECT_EQ(Switch(5), 0u);
    EXPECT_EQ(FrameGetChild(m_screen, FIRST_FREE), 0u);
    EXPECT_FALSE(Enabled(DLG_CUSTOMIZE_DEFAULTS));
    EXPECT_FALSE(Enabled(DLG_CUSTOMIZE_UNDO));
}

TEST_F(DlgCustomizeTest, TheGameScreenAnswersTheQuery) {
    // Silences the fixture's screen, which also receives the broadcast and would otherwise write
    // its own answer into the same record.
    s_answer = false;
    const uint32_t game = FrameCreate(m_parent, 0, 2, GameScreenProc, nullptr, nullptr);
    FrameRegisterMsg(game, DLG_CUSTOMIZE_MSG_QUERY);
    GmViewCustomization windows{};
    GmViewGetCustomization(game, &windows);
    // Only one of the game screen's windows that may be hidden is there: it gets its switch.
    uint32_t shown = 0;
    // Stops at the first window that may be hidden; the bound keeps the search inside the arrays,
    // and the assertion below catches a search that found none.
    while (shown < windows.codeCount && windows.alwaysShown[shown])
        ++shown;
    ASSERT_LT(shown, windows.codeCount);
    FrameCreate(game, 0, windows.codes[shown], GameScreenProc, nullptr, nullptr);
    Open();
    EXPECT_NE(Switch(windows.prefs[shown]), 0u);
    EXPECT_NE(FrameGetChild(game, windows.firstFreeCode), 0u);
    // Placements are expected for the full list although one window exists: with a count of n the
    // last one sits at the first free code plus n - 1.
    EXPECT_NE(FrameGetChild(game, windows.firstFreeCode + windows.codeCount - 1), 0u);
    FrameDestroy(m_page);
    FrameDestroy(game);
}

TEST_F(DlgCustomizeTest, UndoPutsBackTheRecordsOfTheOpening) {
    // Moved before opening, so the opening record is not the default one and undo cannot pass by
    // merely resetting the window.
    Move(6, 5);
    PrefWindow atOpen{};
    PrefGetWindow(6, &atOpen);
    Open();
    EXPECT_TRUE(Enabled(DLG_CUSTOMIZE_DEFAULTS));
    Move(6, 20);
    // After two moves left is 50 past its opening value; undo must go back to the opening, not
    // just one move.
    Move(6, 30);
    EXPECT_TRUE(Enabled(DLG_CUSTOMIZE_UNDO));
    Click(Child(DLG_CUSTOMIZE_UNDO));
    PrefWindow now{};
    PrefGetWindow(6, &now);
    EXPECT_TRUE(PrefWindowEqual(now, atOpen));
    EXPECT_FALSE(Enabled(DLG_CUSTOMIZE_UNDO));
}

TEST_F(DlgCustomizeTest, DefaultsResetEveryWindow) {
    // Windows 5 and 7 are off their defaults when the page opens, so resetting them is itself a
    // change that undo can revert.
    Move(5, 5);
    Move(7, 9);
    Open();
    ASSERT_TRUE(Enabled(DLG_CUSTOMIZE_DEFAULTS));
    Click(Child(DLG_CUSTOMIZE_DEFAULTS));
    for (uint32_t pref : {5u, 6u, 7u})
        EXPECT_TRUE(PrefIsWindowDefault(pref)) << pref;
    EXPECT_FALSE(Enabled(DLG_CUSTOMIZE_DEFAULTS));
    EXPECT_TRUE(Enabled(DLG_CUSTOMIZE_UNDO));
}

TEST_F(DlgCustomizeTest, SwitchesAndPreferencesFollowEachOther) {
    PrefSetWindowVisible(5, true);
    Open();
    ASSERT_TRUE(DlgOptIsChecked(Switch(5)));
    Click(Switch(5));
    EXPECT_FALSE(PrefGetWindowVisible(5));
    // Changed behind the page's back, without a click, so the switch has to follow the preference.
    PrefSetWindowVisible(5, true);
    EXPECT_TRUE(DlgOptIsChecked(Switch(5)));
}

TEST_F(DlgCustomizeTest, ASwitchIsLabelledWithItsWindowsTitle) {
    // Titles come back decoded ("Party"); the switch must be given a coded text that shows it.
    static std::vector<std::u16string> s_asked;
    s_asked.clear();
    FrameFontTextProcs& fontText = frametest::TestFontText();
    const FrameFontTextProcs kept = fontText;
    // A lambda without captures is needed to fit the function pointer, which is why s_asked is
    // static. It notes each coded text and answers at once.
    fontText.textDecode = [](const char16_t* coded, void (*done)(uintptr_t, const char16_t*),
                             uintptr_t param) {
        s_asked.emplace_back(coded);
        done(param, u"Party");
    };
    FrameNonclientInstall(); // the frames' titles
    CArray<char16_t> title;
    FrameSetTitle(FrameGetChild(m_screen, 10), TextBufferAppendLiteral(&title, u"Party"));
    ASSERT_EQ(std::u16string(FrameGetTitle(FrameGetChild(m_screen, 10))), u"Party");
    // Drops the request made for the title itself, leaving only what opening the page asks for.
    s_asked.clear();
    Open();
    fontText.textDecode = kept.textDecode;
    ASSERT_NE(Switch(5), 0u);
    CArray<char16_t> label;
    TextBufferEncode(&label, 8, TEXT_PARAM_LITERAL1, u"Party", 0); // "%str1%"

    EXPECT_NE(std::find(s_asked.begin(), s_asked.end(), std::u16string(label.Ptr())),
              s_asked.end());
    for (const std::u16string& coded : s_asked)
        EXPECT_TRUE(TextValidateCoded(coded.c_str()));
}

} // namespace
