/*
 * Drives a real page through fake child notifications and checks what it asks for, fades and tells
 * its parent. The fixture swaps in a recording procs table and a recording fade before a page is
 * made, so creation is captured too. Page sets the access answers and builds the page, ChildNotify
 * plays the part of a button or the carousel, and the tests compare the recorded lists. Those
 * lists are shared globals, cleared in SetUp and again within a test where steps must be told
 * apart.
 */
#include "ui/char/uiplaystyle.h"

#include "controls/ctlbutton.h"
#include "event/frame/frame_seams.h"
#include "event/frame/frameapi.h"
#include "ui/controls/uictl_test_util.h"
#include "ui/char/uicarousel.h"
#include "ui/char/uicarousel_test_util.h"

#include <vector>

namespace {
namespace uiplaystyletest {

using ctltest::CtlNote;
using ctltest::s_ctlNotes;

// One recorded fade. The duration is left out, so the tests do not pin it.
struct Fade {
    uint32_t frame;
    float from, to;
    uint32_t flag;
    bool operator==(const Fade&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Fade& f) {
    return os << "{" << f.frame << ": " << f.from << " -> " << f.to << ", " << f.flag << "}";
}
std::vector<Fade> s_fades;
void (*s_hostFade)(Frame*, float, float, float, uint32_t) = nullptr;

uint32_t s_pvm = 0, s_pvp = 0;
std::vector<std::pair<uint32_t, bool>> s_materials; // {art, enabled}
std::vector<uint32_t> s_sounds;

// The lambdas capture nothing, as they must to become plain function pointers; that is why the
// answers and records are globals.
const UiPlayStyleProcs s_recording = {
    .ChapterAccess = [] { return s_pvm; },
    .PvpChapterAccess = [] { return s_pvp; },
    .CardMaterial = [](uint32_t art, bool enabled) -> HANDLE {
        s_materials.push_back({art, enabled});
        return nullptr; // nothing for the page to close
    },
    .PlaySound = [](uint32_t id) { s_sounds.push_back(id); },
};

UiCardSelectGfxProcs CardGfx() {
    return carouseltest::QuietGfx();
}

class UiPlayStyleTest : public uiskintest::UiCtlTextSkinTest {
  protected:
    void SetUp() override {
        UiCtlTextSkinTest::SetUp();
        s_fades.clear();
        s_materials.clear();
        s_sounds.clear();
        s_pvm = s_pvp = 0;
        FrameSeams& seams = FrameSeamsGet();
        s_hostFade = seams.contentFade;
        // Records in place of fading, so no opacity changes here. The frame id is stored because
        // FrameGetChild gives ids to compare it with.
        seams.contentFade = [](Frame* frame, float from, float to, float, uint32_t flag) {
            s_fades.push_back({IFrameGetId(frame), from, to, flag});
        };
        // Static, so the pointer handed over stays valid after SetUp returns.
        static const UiCardSelectGfxProcs s_gfx = CardGfx();
        UiCardSelectGfxInstall(&s_gfx);
        UiPlayStyleInstall(&s_recording);
    }
    void TearDown() override {
        // The frames go first, while the recording tables are still installed; the defaults come
        // back after that.
        FrameDestroy(m_parent);
        UiPlayStyleInstall(nullptr);
        UiCardSelectGfxInstall(nullptr);
        UiCtlTextSkinTest::TearDown();
    }
    // The answers are set before the frame is made because OnCreate reads them. The last argument,
    // 2, is the page's child code and reappears as the first field of the expected parent notes.
    uint32_t Page(uint32_t pvm, uint32_t pvp) {
        s_pvm = pvm;
        s_pvp = pvp;
        return Ctl(UiPlayStyleProc, 0, 0, 0, 800, 600, nullptr, 2);
    }
    static void ChildNotify(uint32_t page, uint32_t code, uint32_t id, void* p1) {
        // Built as if the child with this code had sent it, which reaches OnNotify without real
        // mouse input.
        FrameNotify n{FrameGetChild(page, code), code, id, p1, nullptr};
        Deliver(page, FRAME_MSG_NOTIFY, &n, nullptr);
    }
    static void Focus(uint32_t page, uint32_t card, bool focused) {
        UiCardSelectNote note{focused ? 1u : 0u, card};
        ChildNotify(page, UI_PLAYSTYLE_CHILD_CARDS, CARDSELECT_NOTIFY_HOT, &note);
    }
    static uint32_t Selected(uint32_t page) {
        // 7 is neither card index, so a message left unanswered cannot pass for a selected card.
        uint32_t selected = 7;
        FrameSendMsg(FrameGetChild(page, UI_PLAYSTYLE_CHILD_CARDS), CARDSELECT_MSG_GET_SELECTED,
                     nullptr, &selected);
        return selected;
    }
    // Filters by id, so other notifications in the shared list do not disturb the comparison.
    static std::vector<CtlNote> Confirms() {
        std::vector<CtlNote> out;
        for (const CtlNote& n : s_ctlNotes)
            if (n.id == UI_PLAYSTYLE_NOTIFY_CONFIRM)
                out.push_back(n);
        return out;
    }
};

} // namespace uiplaystyletest
} // namespace

using namespace uiplaystyletest;

TEST_F(UiPlayStyleTest, AccessGreysCardsAndChoosesThePreselection) {
    struct Case {
        uint32_t pvm, pvp;
        uint32_t selected;
    };
    // Pvm wins when both are accessible, pvp is chosen when it stands alone, and with neither the
    // carousel stays without a selection.
    const Case cases[] = {
        {1, 1, 0},
        {1, 0, 0},
        {0, 1, 1},
        {0, 0, CARDSELECT_NONE},
    };
    for (const Case& c : cases) {
        s_materials.clear();
        s_ctlNotes.clear();
        const uint32_t page = Page(c.pvm, c.pvp);
        // Also pins the order: one request per card, pvm first, with the access value reduced to a
        // bool.
        EXPECT_EQ(s_materials, (std::vector<std::pair<uint32_t, bool>>{{164471, c.pvm != 0},
                                                                       {164473, c.pvp != 0}}));
        EXPECT_EQ(Selected(page), c.selected) << c.pvm << c.pvp;
        // Next confirms whatever the carousel holds, even nothing.
        ChildNotify(page, UI_PLAYSTYLE_CHILD_NEXT, CTLBTN_NOTIFY_CLICK, nullptr);
        EXPECT_EQ(Confirms(),
                  (std::vector<CtlNote>{{2, UI_PLAYSTYLE_NOTIFY_CONFIRM, c.selected, 0}}));
        // Each case builds a page with the same code, so the old one goes before the next is made.
        FrameDestroy(page);
    }
    // The sounds are not cleared between cases: four cases with one Next click each leave four
    // entries.
    EXPECT_EQ(s_sounds, (std::vector<uint32_t>(4, 175328)));
}

TEST_F(UiPlayStyleTest, NoteOfALockedCardFadesWithFocusAndIsKept) {
    const uint32_t page = Page(0, 1);
    struct Step {
        const char* what;
        uint32_t card;
        bool focused;
        std::vector<Fade> fades; // frame 0 stands for the pvm note
    };
    // The steps run on one page and depend on their order. The flag is 4 just for the focus that
    // creates the note and 0 when it returns, and card 9 is dropped by the range check.
    const Step steps[] = {
        {"accessible card", 1, true, {}},       {"locked card", 0, true, {{0, 0, 1, 4}}},
        {"away", 0, false, {{0, 1, 0, 0}}},     {"back", 0, true, {{0, 0, 1, 0}}},
        {"accessible card away", 1, false, {}}, {"no such card", 9, true, {}},
    };
    for (const Step& s : steps) {
        s_fades.clear();
        Focus(page, s.card, s.focused);
        // Looked up anew at each step, since the note does not exist until the locked card is
        // first focused.
        const uint32_t note = FrameGetChild(page, UI_PLAYSTYLE_CHILD_PVM_NOTE);
        std::vector<Fade> want = s.fades;
        for (Fade& f : want)
            f.frame = note;
        EXPECT_EQ(s_fades, want) << s.what;
    }
    // The note outlives its fade-out, while the accessible pvp card never got one.
    EXPECT_NE(FrameGetChild(page, UI_PLAYSTYLE_CHILD_PVM_NOTE), 0u);
    EXPECT_EQ(FrameGetChild(page, UI_PLAYSTYLE_CHILD_PVP_NOTE), 0u);
}

TEST_F(UiPlayStyleTest, BackAndKeptSelectionTellTheParent) {
    const uint32_t page = Page(1, 1);
    // The fields are flag, then index: both concern card 1, first dropped, then kept.
    UiCardSelectNote drop{0, 1}, keep{1, 1};
    ChildNotify(page, UI_PLAYSTYLE_CHILD_CARDS, CARDSELECT_NOTIFY_SELECT, &drop);
    EXPECT_TRUE(Confirms().empty());
    ChildNotify(page, UI_PLAYSTYLE_CHILD_CARDS, CARDSELECT_NOTIFY_SELECT, &keep);
    EXPECT_EQ(Confirms().size(), 1u);
    // A selection kept on the carousel confirms silently; the click sound belongs to the two
    // buttons.
    EXPECT_TRUE(s_sounds.empty());
    s_ctlNotes.clear();
    ChildNotify(page, UI_PLAYSTYLE_CHILD_BACK, CTLBTN_NOTIFY_CLICK, nullptr);
    // The whole list is compared, so Back must send exactly one note and no confirmation with it.
    EXPECT_EQ(s_ctlNotes, (std::vector<CtlNote>{{2, UI_PLAYSTYLE_NOTIFY_BACK, 0, 0}}));
    EXPECT_FALSE(FrameIsEnabled(page));
    EXPECT_EQ(s_sounds, (std::vector<uint32_t>{175328}));
}
