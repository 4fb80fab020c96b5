/*
 * Drives the auto-complete edit with characters, keys, mouse and focus changes, and checks its
 * text, the shown item codes and the selections it asks for. Every edit gets AcSkinProc on top,
 * which records selections and can answer the class query with its own placement. Both work
 * through file-level state that SetUp resets, apart from the placement values, which count only
 * while the override is on. Expected codes follow insertion order: Abbey 0, Able 1, Cat 2, as the
 * second "abbey" is a duplicate.
 */
#include "controls/ctleditac.h"

#include "os/osinput.h"
#include "controls/ctl_test_util.h"
#include "controls/ctledit.h"
#include "controls/ctlframelist.h"
#include "controls/ctlseltext.h"
#include "controls/ctlview.h"

using namespace ctltest;

namespace {

// Selections asked of the edit (message 77), and a skin that changes the list's placement.
std::vector<std::pair<uint32_t, uint32_t>> s_acSelections;
CtlEditAutoCompleteClasses s_acClasses;
bool s_acOverride;

// Selections are recorded and passed on, so the edit still acts on them; an overridden class query
// stops here, with the defaults replaced.
int AcSkinProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    if (hdr->msgId == CTL_EDIT_MSG_SET_SELECTION) {
        const auto& s = *static_cast<const CtlEditSelection*>(p1);
        s_acSelections.push_back({s.cursorIndex, s.selectionTermIndex});
    } else if (hdr->msgId == CTL_EDITAUTOCOMPLETE_MSG_GET_CLASSES && s_acOverride) {
        *static_cast<CtlEditAutoCompleteClasses*>(p2) = s_acClasses;
        return 1;
    }
    return FrameCallBaseProc(hdr, p1, p2);
}

// Accepts every IME command. The edit code is given its address, so it has static storage, and
// TearDown uninstalls it.
constexpr CtlEditImeProcs AC_TEST_IME = {
    .sendImeCommand = [](uint32_t, uint32_t, uint32_t) { return true; }};

class CtlEditAcTest : public CtlTest {
  protected:
    void SetUp() override {
        CtlTest::SetUp();
        CtlEditImeInstall(&AC_TEST_IME);
        s_acSelections.clear();
        s_acOverride = false;
    }
    void TearDown() override {
        CtlEditImeInstall(nullptr);
        CtlTest::TearDown();
    }
    uint32_t Edit(uint32_t styles = 0, float y = 300) {
        const uint32_t id = Ctl(CtlEditAutoCompleteProc, styles, 10, y, 200, 24, nullptr, 5);
        FrameAddClass(id, AcSkinProc, 0);
        return id;
    }
    // Takes a string with an explicit size because the packed buffer has zeros inside it.
    static void Set(uint32_t id, std::u16string packed) {
        CtlEditAutoCompleteSetCandidates(id, packed.data(), uint32_t(packed.size()));
    }
    static std::u16string Text(uint32_t id) {
        char16_t buffer[64] = {};
        CtlEditGetText(id, 64, buffer);
        return buffer;
    }
    // Characters go through the input system to the focused frame, so a test sets the focus first.
    static void Type(const char16_t* text) {
        for (const char16_t* p = text; *p; ++p)
            InputTest::Key(EVENT_APP_CHAR, *p);
    }
    static void Tap(uint32_t key) {
        Down(key);
        Up(key);
    }
    static uint32_t List(uint32_t id) { return FrameGetChild(id, 0); }
    // The codes of the shown items, in list order.
    static std::vector<uint32_t> Shown(uint32_t id) {
        std::vector<uint32_t> codes;
        const uint32_t list = List(id);
        if (!list)
            return codes;
        uint32_t item = 0, code = 0;
        CtlFrameListGetRelatedShownItem(list, CTL_FRAMELIST_REL_FIRST, 0, &item, &code);
        while (item) {
            codes.push_back(code);
            // Moves on by the code just found; a zero item marks the end.
            CtlFrameListGetRelatedShownItem(list, CTL_FRAMELIST_REL_NEXT, code, &item, &code);
        }
        return codes;
    }
};

using Codes = std::vector<uint32_t>;
// The length must be given, or the constructor would stop at the first zero: 6 + 5 + 6 + 4 = 21.
const std::u16string AC_ABBEY_ABLE(u"Abbey\0Able\0abbey\0Cat\0", 21);

} // namespace

TEST_F(CtlEditAcTest, CandidatesAreUniqueIgnoringCaseAndKeepTheirItemsWhenSetAgain) {
    const uint32_t id = Edit();
    Set(id, AC_ABBEY_ABLE);
    FrameSetFocus(id);
    // Matches no candidate but still opens the list; the hidden items can be found by code.
    Type(u"x");
    const uint32_t list = List(id);
    ASSERT_NE(list, 0u);
    const uint32_t abbey = CtlFrameListGetItemFrameId(list, 0);
    const uint32_t able = CtlFrameListGetItemFrameId(list, 1);
    EXPECT_NE(abbey, 0u);
    EXPECT_NE(able, 0u);
    EXPECT_NE(CtlFrameListGetItemFrameId(list, 2), 0u); // Cat
    EXPECT_EQ(CtlFrameListGetItemFrameId(list, 3), 0u); // "abbey" was Abbey again

    // Another order and other case must reach the same candidates, so the item frames stay the
    // same.
    Set(id, std::u16string(u"ABLE\0cat\0Abbey\0", 15));
    EXPECT_EQ(CtlFrameListGetItemFrameId(list, 0), abbey);
    EXPECT_EQ(CtlFrameListGetItemFrameId(list, 1), able);
    Set(id, std::u16string(u"Abbey\0Dog", 9)); // the last string ends with the buffer
    EXPECT_EQ(CtlFrameListGetItemFrameId(list, 0), abbey);
    EXPECT_EQ(CtlFrameListGetItemFrameId(list, 1), 0u);
    EXPECT_EQ(CtlFrameListGetItemFrameId(list, 2), 0u);
    // Dog gets the next unused code, 3, although 1 and 2 have just become free.
    EXPECT_NE(CtlFrameListGetItemFrameId(list, 3), 0u);
}

TEST_F(CtlEditAcTest, TypingFiltersAndCompletesWithTheFirstShownItem) {
    const uint32_t id = Edit();
    Set(id, AC_ABBEY_ABLE);
    FrameSetFocus(id);
    Type(u"a");
    EXPECT_EQ(Text(id), u"Abbey");
    EXPECT_EQ(Shown(id), (Codes{0, 1}));
    // Forgets the selection made for "a", so the check below sees only what "b" caused.
    s_acSelections.clear();
    Type(u"b"); // replaces the completed part: "Ab"
    EXPECT_EQ(Shown(id), (Codes{0, 1}));
    EXPECT_EQ(Text(id), u"Abbey");
    ASSERT_FALSE(s_acSelections.empty());
    EXPECT_EQ(s_acSelections.back(), (std::pair<uint32_t, uint32_t>{5, 2}));
    Type(u"b"); // "Abb"
    EXPECT_EQ(Shown(id), (Codes{0}));
    EXPECT_EQ(Text(id), u"Abbey");
    // The longer the typed part, the shorter the selected rest: now only "ey".
    EXPECT_EQ(s_acSelections.back(), (std::pair<uint32_t, uint32_t>{5, 3}));

    // Shorter text: more items, no completion.
    Tap(KEY_BACKSPACE); // the completed part
    EXPECT_EQ(Text(id), u"Abb");
    Tap(KEY_BACKSPACE);
    EXPECT_EQ(Text(id), u"Ab");
    EXPECT_EQ(Shown(id), (Codes{0, 1}));
    Tap(KEY_BACKSPACE);
    EXPECT_EQ(Text(id), u"A");
    EXPECT_EQ(Shown(id), (Codes{0, 1}));

    // An emptied text closes the list.
    Tap(KEY_BACKSPACE);
    EXPECT_EQ(List(id), 0u);
}

TEST_F(CtlEditAcTest, UpAndDownStepThroughTheShownItemsAndBackToTheTypedText) {
    const uint32_t id = Edit();
    Set(id, AC_ABBEY_ABLE);
    FrameSetFocus(id);
    Type(u"a");
    Tap(KEY_BACKSPACE); // "A", nothing completed
    ASSERT_EQ(Text(id), u"A");
    Tap(KEY_DOWN);
    EXPECT_EQ(Text(id), u"Abbey");
    Tap(KEY_DOWN);
    EXPECT_EQ(Text(id), u"Able");
    // The third Down leaves the last shown item and returns to the typed text.
    Tap(KEY_DOWN);
    EXPECT_EQ(Text(id), u"A");
    uint32_t code = 0;
    EXPECT_FALSE(CtlFrameListGetSelection(List(id), &code));
    // With nothing selected, Up enters from the bottom.
    Tap(KEY_UP);
    EXPECT_EQ(Text(id), u"Able");
    Tap(KEY_UP);
    EXPECT_EQ(Text(id), u"Abbey");
    Tap(KEY_UP);
    EXPECT_EQ(Text(id), u"A");
}

TEST_F(CtlEditAcTest, ClickingAnItemTakesItsTextAndClosesTheList) {
    const uint32_t id = Edit();
    Set(id, AC_ABBEY_ABLE);
    FrameSetFocus(id);
    Type(u"ab");
    // The first Backspace removes only the completed letters, the second the "b".
    Tap(KEY_BACKSPACE);
    Tap(KEY_BACKSPACE); // "A": Abbey and Able shown
    const uint32_t list = List(id);
    // Item rects are meaningful only after a layout.
    FrameLayoutRun();
    const Rect2f r = CtlFrameListGetItemRect(list, 1);
    ASSERT_GT(r.x1, r.x0);
    const float x = (r.x0 + r.x1) / 2, y = (r.y0 + r.y1) / 2;
    Move(x, y);
    Press(0, x, y, 1);
    Release(0, x, y, 0);
    EXPECT_EQ(Text(id), u"Able");
    EXPECT_EQ(List(id), 0u);
    ASSERT_FALSE(s_acSelections.empty());
    // The cursor stands behind "Able" and the other end at 0, so the whole text is selected.
    EXPECT_EQ(s_acSelections.back(), (std::pair<uint32_t, uint32_t>{4, 0}));
}

TEST_F(CtlEditAcTest, ListHangsBelowTheEditUnlessItWouldLeaveTheScreen) {
    s_acOverride = true;
    // Each offset differs, so a mix-up between them would show in the checks.
    s_acClasses = CtlEditAutoCompleteClasses{.itemProc = CtlTextSelectableProc,
                                             .listProc = CtlViewProc,
                                             .xOffset = 5,
                                             .extraWidth = 10,
                                             .gapAbove = 3,
                                             .offsetBelow = 2,
                                             .maxHeight = 100};
    struct Case {
        float editY;
        bool above;
    } cases[] = {{300, false}, {10, true}};
    // At 300 there is room below; at 10 the list's lower edge would fall under 0, and it flips
    // above.
    for (const Case& c : cases) {
        const uint32_t id = Edit(0, c.editY);
        Set(id, AC_ABBEY_ABLE);
        FrameSetFocus(id);
        Type(u"a");
        const uint32_t list = List(id);
        ASSERT_NE(list, 0u);
        FrameLayoutRun();
        Coord2f pos{0, 0}, size{0, 0};
        FrameGetRect(list, &pos, &size, nullptr, nullptr);
        // The edit's client area is 192 by 16 inside its insets of 4.
        EXPECT_EQ(size.x, 192 - 5 + 10);
        EXPECT_GT(size.y, 0);
        EXPECT_EQ(pos.x, 5);
        EXPECT_EQ(pos.y, c.above ? 16 + 3 : 2 - size.y) << c.editY;
        // Losing the focus must close the list, whichever side it was on.
        FrameSetFocus(0);
        EXPECT_EQ(List(id), 0u);
        FrameDestroy(id);
    }
}

TEST_F(CtlEditAcTest, ShowAllOpensOnFocusWithEveryCandidate) {
    const uint32_t id = Edit(CTL_EDITAUTOCOMPLETE_STYLE_SHOW_ALL);
    Set(id, AC_ABBEY_ABLE);
    // The style alone opens nothing; the focus has to arrive.
    EXPECT_EQ(List(id), 0u);
    FrameSetFocus(id);
    EXPECT_EQ(Shown(id), (Codes{0, 1, 2}));
    Type(u"c");
    // The open list is narrowed rather than built again, and the text still completes.
    EXPECT_EQ(Text(id), u"Cat");
    EXPECT_EQ(Shown(id), (Codes{2}));
}

TEST_F(CtlEditAcTest, HostileCandidateBuffersStayInsideTheirLength) {
    const uint32_t id = Edit();
    // No terminator anywhere; the length stops the reader.
    const char16_t raw[4] = {u'a', u'b', u'c', u'd'};
    // Reads just "ab" of the four characters.
    CtlEditAutoCompleteSetCandidates(id, raw, 2);
    // A null buffer with a length counts as an empty set and removes "ab".
    CtlEditAutoCompleteSetCandidates(id, nullptr, 50);
    CtlEditAutoCompleteSetCandidates(id, raw, 0);
    // Three empty strings, none of which becomes a candidate.
    Set(id, std::u16string(u"\0\0\0", 3));
    FrameSetFocus(id);
    Type(u"a");
    // With no candidates left there is nothing to complete.
    EXPECT_EQ(Text(id), u"a");
}
