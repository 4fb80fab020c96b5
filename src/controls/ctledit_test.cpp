/*
 * Drives real edit frames with typed characters, keys, mouse presses and messages, and checks the
 * text, the notifications, the drawn pieces and the requests to the input method that come out.
 * The fixture puts a recording input method in place and resets the clipboard before a test, then
 * hands over to small helpers that create, type into and read an edit. Records gather in
 * file-level or shared vectors, so a test clears them just before the step it wants to judge.
 * Gaining the focus selects the whole text unless a style forbids it, which is why most tests set
 * the caret after the focus. Multi-line tests draw between keys, because the keys work from the
 * line ranges of the last layout.
 */
#include "controls/ctledit.h"

#include "os/clipboard.h"
#include "controls/ctl_test_util.h"
#include "controls/ctledit_local.h"
#include "controls/ctlscroll.h"

using namespace ctltest;

namespace {

// Request codes in the order they were sent, without their arguments. It lives outside the fixture
// because the procedure table holds a plain function pointer, so the lambda cannot capture
// anything.
std::vector<uint32_t> s_editImeRequests;
constexpr CtlEditImeProcs EDIT_TEST_IME = {
    .sendImeCommand = [](uint32_t request, uint32_t, uint32_t) {
        s_editImeRequests.push_back(request);
        // Reports the request as accepted, unlike the default procedures, which fail each call.
        return true;
    }};

class CtlEditTest : public CtlTest {
  protected:
    void SetUp() override {
        CtlTest::SetUp();
        // The vector outlives a test, so requests of an earlier one would otherwise show up in the
        // exact comparisons.
        s_editImeRequests.clear();
        CtlEditImeInstall(&EDIT_TEST_IME);
        ClipboardInstall(nullptr);
        // Copy tests read the clipboard afterwards; without this reset, text copied by an earlier
        // test could pass for their result.
        ClipboardSetText(u"");
    }
    void TearDown() override {
        // Takes the recording table out again, so that later tests outside this fixture do not
        // append to the vector.
        CtlEditImeInstall(nullptr);
        CtlTest::TearDown();
    }
    // Places the edit at (10, 10) in the parent. Its insets of 4 leave 192 by 16 for the text at
    // the default size, which is where the sizes passed to Draw and the 10 + 4 in the mouse tests
    // come from.
    uint32_t Edit(uint32_t styles, float w = 200, float h = 24) {
        const uint32_t id = Ctl(CtlEditProc, styles, 10, 10, w, h, nullptr, ++m_code);
        FrameSetMouseFlags(id, FRAME_MOUSE_LEFT, 0);
        return id;
    }
    static std::u16string Text(uint32_t id) {
        // Zeroed, so the result is a terminated string even if nothing is written. It bounds what
        // can be compared to 255 characters, which is why the 300-character text is never read
        // through here.
        char16_t buffer[256] = {};
        CtlEditGetText(id, 256, buffer);
        return buffer;
    }
    // Needs the edit to have the focus, since no frame id is passed. The terminating zero ends the
    // loop and is not sent.
    static void Type(const char16_t* text) {
        // Application characters go straight to the focus frame.
        for (const char16_t* p = text; *p; ++p)
            InputTest::Key(EVENT_APP_CHAR, *p);
    }
    // The modifiers go with the press alone and are CTL_EDIT_MOD_ bits: 2 is Ctrl, 4 is Shift, and
    // 6 is both.
    static void Key(uint32_t key, uint32_t modifiers = 0) {
        Down(key, modifiers);
        Up(key);
    }
    // Reduces the recorded notifications to their ids, in order of arrival, so that a test can
    // compare the whole sequence and catch extra ones too.
    std::vector<uint32_t> Ids() const {
        std::vector<uint32_t> ids;
        for (const CtlNote& n : s_ctlNotes)
            ids.push_back(n.id);
        return ids;
    }
    // Incremented before use, so the first edit gets child code 1 and several edits of one test
    // never share a code.
    uint32_t m_code = 0;
};

// Creates edits like CtlEditProc and keeps the last one's object, to look at its text block.
const CtlEditObj* s_spiedEdit;
// Lets the real procedure handle the message first, because the object is there to be read only
// after its creation. The pointer kept is valid no longer than the frame, so a test must not use
// it after destroying the edit.
int CtlEditSpyProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    const int result = CtlEditProc(hdr, p1, p2);
    if (hdr->msgId == FRAME_MSG_CREATE)
        s_spiedEdit = reinterpret_cast<const CtlEditObj*>(*hdr->param);
    return result;
}

// The characters of the block past the text's end that are not zero.
uint32_t StaleChars(const CtlEditObj& e) {
    uint32_t stale = 0;
    // Starts at the count and runs to the allocated size, reading through the raw pointer because
    // these elements lie outside the array's valid range.
    for (uint32_t i = e.text.Count(); i < e.text.Alloc(); ++i)
        stale += e.text.Ptr()[i] != 0;
    return stale;
}

// The edit keeps caret and anchor to itself: the tests type a marker to see where they are.

} // namespace

// A table of styles with typed input and the text that must remain. Tabs become spaces where
// whitespace is allowed, both case styles together capitalize the start of a word, and NUMERIC
// with ALPHA still drops spaces.
TEST_F(CtlEditTest, FilterRulesByStyle) {
    struct Case {
        uint32_t styles;
        const char16_t* typed;
        const char16_t* text;
    } cases[] = {
        {CTL_EDIT_STYLE_MULTIWORD | CTL_EDIT_STYLE_ALPHA, u"  ab  cd ", u"ab cd"},
        {CTL_EDIT_STYLE_LOWER_CASE | CTL_EDIT_STYLE_UPPER_CASE, u"hELLO wORLD", u"Hello World"},
        {CTL_EDIT_STYLE_LOWER_CASE, u"AbC", u"abc"},
        {CTL_EDIT_STYLE_UPPER_CASE, u"AbC", u"ABC"},
        {0, u"a\tb", u"a b"},
        {CTL_EDIT_STYLE_NUMERIC, u"a1 2b", u"12"},
        {CTL_EDIT_STYLE_NUMERIC | CTL_EDIT_STYLE_ALPHA, u"\u00e91\u0436 x", u"\u00e91\u0436x"},
        {CTL_EDIT_STYLE_NO_WHITESPACE, u"a b\tc", u"abc"},
    };
    for (const Case& c : cases) {
        const uint32_t id = Edit(c.styles);
        FrameSetFocus(id);
        Type(c.typed);
        // The style bits are printed on failure, since they are what tells the cases apart.
        EXPECT_EQ(Text(id), c.text) << c.styles;
        FrameDestroy(id);
    }
}

// The input has nine characters. Leading spaces are dropped and double ones reduced, which gives
// "ab cd " while typing; the length and the text both leave out the last space, so the length is 5
// and not 6.
TEST_F(CtlEditTest, MultiwordKeepsOneTrailingSpaceButReportsWithoutIt) {
    const uint32_t id = Edit(CTL_EDIT_STYLE_MULTIWORD | CTL_EDIT_STYLE_ALPHA);
    FrameSetFocus(id);
    Type(u"  ab  cd ");
    EXPECT_EQ(CtlEditGetTextLength(id), 5u);
    EXPECT_EQ(Text(id), u"ab cd");
}

// The same three characters give three results: the line feed is kept, dropped, or turned into a
// space as a tab is.
TEST_F(CtlEditTest, LineFeedsStayOnlyInMultiLineEditsThatAllowThem) {
    const uint32_t multi = Edit(CTL_EDIT_STYLE_MULTILINE, 200, 100);
    FrameSetFocus(multi);
    Type(u"a\nb");
    EXPECT_EQ(Text(multi), u"a\nb");
    const uint32_t noNewline = Edit(CTL_EDIT_STYLE_MULTILINE | CTL_EDIT_STYLE_NO_NEWLINE, 200, 100);
    FrameSetFocus(noNewline);
    Type(u"a\nb");
    EXPECT_EQ(Text(noNewline), u"ab");
    const uint32_t single = Edit(0);
    FrameSetFocus(single);
    Type(u"a\nb");
    EXPECT_EQ(Text(single), u"a b");
}

TEST_F(CtlEditTest, LimitCutsTheTextAndRefusesOrReplaces) {
    const uint32_t id = Edit(0);
    CtlEditSetText(id, u"abcdef");
    // The limit counts the terminator, so 4 leaves room for three characters and "abcdef" is cut
    // to "abc". The number travels in the pointer parameter itself.
    FrameSendMsg(id, CTL_EDIT_MSG_SET_MAX_CHARS, reinterpret_cast<void*>(4), nullptr);
    EXPECT_EQ(Text(id), u"abc");
    FrameSetFocus(id);
    // Collapses the selection made by the focus; otherwise "d" would replace the whole text
    // instead of meeting the limit.
    CtlEditSetSelection(id, 3, 3);
    Type(u"d");
    EXPECT_EQ(Text(id), u"abc");
    CtlEditSetSelection(id, 0, 2); // "ab" selected
    // The selected characters go before the limit matters: "abc" loses "ab", and "X" then fits in
    // front of "c".
    Type(u"X");
    EXPECT_EQ(Text(id), u"Xc");
}

TEST_F(CtlEditTest, BackspaceAndDeleteNotifyEvenWhenNothingGoes) {
    const uint32_t id = Edit(0);
    CtlEditSetText(id, u"abc");
    FrameSetFocus(id);
    CtlEditSetSelection(id, 0, 0);
    // Drops the focus notification, so that the comparison below sees the Backspace alone.
    s_ctlNotes.clear();
    Key(KEY_BACKSPACE);
    EXPECT_EQ(Text(id), u"abc");
    // The caret is at 0 and nothing can be removed, yet the parent still gets one change
    // notification. Handlers must therefore not take it as proof that the text differs.
    EXPECT_EQ(Ids(), std::vector<uint32_t>{CTL_EDIT_NOTIFY_CHANGE});
    Key(KEY_DELETE);
    EXPECT_EQ(Text(id), u"bc");
    CtlEditSetSelection(id, 2, 2);
    Key(KEY_BACKSPACE);
    EXPECT_EQ(Text(id), u"b");
}

TEST_F(CtlEditTest, FocusSelectsAllUnlessKeepSelection) {
    const uint32_t id = Edit(0);
    CtlEditSetText(id, u"old");
    s_ctlNotes.clear();
    FrameSetFocus(id);
    // Selecting the text on focus changes no characters and must not add a change notification.
    EXPECT_EQ(Ids(), std::vector<uint32_t>{CTL_EDIT_NOTIFY_FOCUS});
    Type(u"n");
    EXPECT_EQ(Text(id), u"n");

    const uint32_t keep = Edit(CTL_EDIT_STYLE_KEEP_SELECTION);
    CtlEditSetText(keep, u"old");
    // Set before the focus on purpose: the caret at 1 has to survive it, so "x" lands between "o"
    // and "l".
    CtlEditSetSelection(keep, 1, 1);
    FrameSetFocus(keep);
    Type(u"x");
    EXPECT_EQ(Text(keep), u"oxld");
}

TEST_F(CtlEditTest, CaretMovesByCharacterAndWordAndShiftSelects) {
    const uint32_t id = Edit(0);
    CtlEditSetText(id, u"one two  three");
    FrameSetFocus(id);
    // Ends the selection made by the focus and puts the caret at 14. Ctrl+Left then goes to 9,
    // over "three" but not over the two spaces before it.
    Key(KEY_END);
    Key(KEY_LEFT, 2); // word left: before "three"
    Type(u"|");
    EXPECT_EQ(Text(id), u"one two  |three");
    Key(KEY_HOME);
    Key(KEY_RIGHT, 2); // word right: before "two"
    Type(u"|");
    EXPECT_EQ(Text(id), u"one |two  |three");
    // The caret is at 5, just behind the typed bar, so three steps select [5, 8), which is "two".
    // The "2" that replaces it leaves the caret at 6, and two steps left bring it to 4.
    Key(KEY_RIGHT, 4);
    Key(KEY_RIGHT, 4);
    Key(KEY_RIGHT, 4); // shift-select "two"
    Type(u"2");
    EXPECT_EQ(Text(id), u"one |2  |three");
    Key(KEY_LEFT);
    Key(KEY_LEFT);
    Type(u"<");
    EXPECT_EQ(Text(id), u"one <|2  |three");
}

TEST_F(CtlEditTest, ClipboardCopyCutPaste) {
    const uint32_t id = Edit(0);
    CtlEditSetText(id, u"hello world");
    FrameSetFocus(id);
    // Letter keys are addressed by their distance from KEY_A: 2 is C, 21 is V and 23 is X.
    Key(KEY_A, 2);     // select all
    Key(KEY_A + 2, 2); // copy
    // Without this the whole text would still be selected and the paste would replace it rather
    // than append.
    Key(KEY_END);
    Key(KEY_A + 21, 2); // paste
    EXPECT_EQ(Text(id), u"hello worldhello world");
    Key(KEY_HOME);
    Key(KEY_RIGHT, 6); // Ctrl+Shift+Right selects "hello"
    s_ctlNotes.clear();
    Key(KEY_A + 23, 2); // cut
    EXPECT_EQ(Text(id), u"worldhello world");
    EXPECT_EQ(Ids(), std::vector<uint32_t>{CTL_EDIT_NOTIFY_CHANGE});
    CArray<char16_t> clip(16);
    // A word step to the right stops at the start of the next word, index 6, so the cut takes the
    // space along with "hello".
    EXPECT_EQ(std::u16string(ClipboardGetText(64, &clip)), u"hello ");
}

TEST_F(CtlEditTest, PasswordEditRefusesCopyAndShowsStars) {
    const uint32_t id = Edit(CTL_EDIT_STYLE_PASSWORD);
    CtlEditSetText(id, u"secret");
    FrameSetFocus(id);
    Key(KEY_A, 2);
    Key(KEY_A + 2, 2);
    CArray<char16_t> clip(16);
    // The copy must leave the clipboard as SetUp left it, even though the whole text is selected.
    EXPECT_EQ(std::u16string(ClipboardGetText(64, &clip)), u"");
    Key(KEY_END);
    s_ctlDrawn.clear();
    Draw(id, 0x40, 200, 24);
    ASSERT_EQ(s_ctlDrawn.size(), 1u);
    // One star for each of the six characters; the real text must not reach the drawing.
    EXPECT_EQ(s_ctlDrawn[0].text, u"******");
}

TEST_F(CtlEditTest, EmptyEditWithPromptCopiesThePrompt) {
    const uint32_t id = Edit(0);
    FrameSendMsg(id, CTL_EDIT_MSG_SET_PROMPT, const_cast<char16_t*>(u"Name"), nullptr);
    FrameSetFocus(id);
    // There is neither text nor selection here, so the copy falls back to the prompt, the same
    // string that is drawn in place of the text.
    Key(KEY_A + 2, 2);
    CArray<char16_t> clip(16);
    EXPECT_EQ(std::u16string(ClipboardGetText(64, &clip)), u"Name");
    const auto drawn = Draw(id, 0x40, 200, 24);
    ASSERT_EQ(drawn.size(), 1u);
    EXPECT_EQ(drawn[0].text, u"Name");
}

TEST_F(CtlEditTest, KeysNotifyEnterEscapeAndTab) {
    const uint32_t id = Edit(0);
    FrameSetFocus(id);
    s_ctlNotes.clear();
    Key(KEY_ENTER);
    Key(KEY_PAD_ENTER);
    Key(KEY_ESCAPE);
    Key(KEY_TAB);
    // Both Enter keys give the same notification, and the releases sent by Key add none.
    EXPECT_EQ(Ids(), (std::vector<uint32_t>{CTL_EDIT_NOTIFY_ENTER, CTL_EDIT_NOTIFY_ENTER,
                                            CTL_EDIT_NOTIFY_ESCAPE, CTL_EDIT_NOTIFY_TAB}));
}

// The parent destroys the edit inside the change notification, while the edit is still handling
// the character. The typing code then has to stop without touching its object again, which is what
// the false result of CtlEditTypeChar tells its callers.
TEST_F(CtlEditTest, HandlerThatDestroysTheEditStopsItCleanly) {
    const uint32_t id = Edit(0);
    FrameSetFocus(id);
    inputtest::s_on = nullptr;
    // Static because the handler is passed as a plain function and so cannot capture a local
    // variable.
    static uint32_t s_victim;
    s_victim = id;
    FrameAddClass(
        m_parent,
        [](const FrameMsgHdr* hdr, void* p1, void* p2) {
            if (hdr->msgId == FRAME_MSG_NOTIFY &&
                static_cast<const FrameNotify*>(p1)->notifyId == CTL_EDIT_NOTIFY_CHANGE)
                FrameDestroy(s_victim);
            // Passes the message on, so the classes beneath this one still see it.
            return FrameCallBaseProc(hdr, p1, p2);
        },
        0);
    Type(u"a");
    EXPECT_FALSE(FrameIsValid(id));
}

TEST_F(CtlEditTest, SingleLineScrollsInStepsOf80AndBackToTheStart) {
    const uint32_t id = Edit(0, 100, 24); // 92 wide inside its insets
    // Characters are 10 wide here, so the text measures 300. The caret at index 10 stands at 100,
    // past the width of 92, and one step of 80 brings it back to 20.
    CtlEditSetText(id, u"012345678901234567890123456789");
    CtlEditSetSelection(id, 10, 10); // the caret 8 past the right edge
    auto drawn = Draw(id, 0x40, 92, 16);
    ASSERT_EQ(drawn.size(), 1u);
    EXPECT_FLOAT_EQ(drawn[0].rect.x0, -80);
    // At the end the text only goes as far as its end needs.
    CtlEditSetSelection(id, 30, 30);
    drawn = Draw(id, 0x40, 92, 16);
    ASSERT_EQ(drawn.size(), 1u);
    // Whole steps of 80 would reach 240, but the scroll is held to 300 - 92 = 208, which puts the
    // end of the text exactly on the right edge.
    EXPECT_FLOAT_EQ(drawn[0].rect.x0, 92 - 300);
    CtlEditSetSelection(id, 0, 0);
    drawn = Draw(id, 0x40, 92, 16);
    ASSERT_EQ(drawn.size(), 1u);
    EXPECT_FLOAT_EQ(drawn[0].rect.x0, 0);
    // A text narrower than the field never scrolls.
    const uint32_t narrow = Edit(0, 100, 24);
    CtlEditSetText(narrow, u"abc");
    drawn = Draw(narrow, 0x40, 92, 16);
    ASSERT_EQ(drawn.size(), 1u);
    EXPECT_FLOAT_EQ(drawn[0].rect.x0, 0);
}

namespace {

// Records the caret element instead of building it.
std::vector<Rect2f> s_carets;
// Element 1 is the caret. Answering 1 without calling the base keeps it from being built, while
// other elements pass through as usual.
int CaretSkinProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    if (hdr->msgId == FRAME_MSG_BUILD_ELEMENT) {
        const auto& add = *static_cast<const FrameMsgBuildElement*>(p1);
        if (add.element == 1) {
            s_carets.push_back(add.rect);
            return 1;
        }
    }
    return FrameCallBaseProc(hdr, p1, p2);
}

} // namespace

TEST_F(CtlEditTest, CaretStepsInsideOnlyWhereItWouldLeaveTheFrame) {
    const uint32_t id = Edit(0, 100, 24); // insets of 4: the frame reaches 4 past the text area
    FrameAddClass(id, CaretSkinProc, 0);
    CtlEditSetText(id, u"abcdefghi"); // 90 wide, narrower than the 92 inside
    const float s = FrameGetScale();
    // Test the caret at the text's start, and at its end, close to the right edge.
    const struct {
        uint32_t caret;
        // Given in the coordinates of the text area: with insets of 4 around 92 by 16, the full
        // frame runs from -4 to 96 and from -4 to 20.
        Rect2f frame;
        Rect2f expected;
    } cases[] = {
        {0, Rect2f{-4, -4, 96, 20}, Rect2f{-s, 0, s, 16}},
        {0, Rect2f{0, 0, 92, 16}, Rect2f{0, 0, 2 * s, 16}},
        {9, Rect2f{-4, -4, 96, 20}, Rect2f{90 - s, 0, 90 + s, 16}},
        {9, Rect2f{0, 0, 90, 16}, Rect2f{90 - 2 * s, 0, 90, 16}},
    };
    for (const auto& c : cases) {
        CtlEditSetSelection(id, c.caret, c.caret);
        // Cleared on every round, so the size check proves that one content update built exactly
        // one caret.
        s_carets.clear();
        FrameUpdateContentParams p{0x1F0, Coord2f{92, 16}, Rect2f{0, 0, 92, 16}, c.frame};
        FrameSendContent(id, &p);
        ASSERT_EQ(s_carets.size(), 1u);
        EXPECT_EQ(s_carets[0], c.expected) << c.caret << " in " << c.frame;
    }
}

TEST_F(CtlEditTest, ClickPlacesTheCaretAtTheNearestBoundary) {
    const uint32_t id = Edit(0, 200, 24);
    CtlEditSetText(id, u"abcdef");
    FrameSetFocus(id); // a click that focuses the edit selects everything
    Move(10 + 4 + 23, 20);
    // Boundaries lie 10 apart, so 23 is nearer to 20 than to 30 and the caret goes to index 2. The
    // later click at 36 goes to 40, index 4, behind "ab|c".
    Press(0, 10 + 4 + 23, 20, 1); // 23 into the text: nearer the boundary after "ab"
    Release(0, 10 + 4 + 23, 20, 0);
    Type(u"|");
    EXPECT_EQ(Text(id), u"ab|cdef");
    Move(10 + 4 + 36, 20);
    Press(0, 10 + 4 + 36, 20, 1); // 36: nearer the boundary after "abcd" with the bar
    Release(0, 10 + 4 + 36, 20, 0);
    Type(u"^");
    EXPECT_EQ(Text(id), u"ab|c^def");
}

TEST_F(CtlEditTest, MultiLineThatFitsNeverScrolls) {
    const uint32_t id = Edit(CTL_EDIT_STYLE_MULTILINE, 200, 100);
    CtlEditSetText(id, u"one\ntwo\nthree");
    // The draw lays out the lines, and the bar is asked for its range and size after that.
    Draw(id, 0x1F0, 192, 92);
    const uint32_t bar = FrameGetChild(id, CTL_EDIT_CHILD_SCROLL);
    ASSERT_NE(bar, 0u);
    // Preset to values the edit would not give, so a message that is not answered fails the test.
    CtlScrollRange range{-1, -1};
    FrameSendMsg(bar, CTL_SCROLL_MSG_GET_RANGE, nullptr, &range);
    EXPECT_EQ(range.min, 0);
    EXPECT_EQ(range.max, 2);
    uint32_t size = 0;
    FrameSendMsg(bar, CTL_SCROLL_MSG_GET_SIZE, nullptr, &size);
    // Three lines in view cover the whole range from 0 to 2, which leaves the bar nowhere to go.
    EXPECT_EQ(size, 3u);
}

TEST_F(CtlEditTest, MultiLineUpAndDownKeepTheRememberedColumn) {
    const uint32_t id = Edit(CTL_EDIT_STYLE_MULTILINE | CTL_EDIT_STYLE_HIDE_SCROLL, 200, 100);
    CtlEditSetText(id, u"abcdef\nab\nabcdefgh");
    FrameSetFocus(id);
    CtlEditSetSelection(id, 4, 4);
    Draw(id, 0x1F0, 192, 92);
    Key(KEY_RIGHT);           // a horizontal move sets the column: after "abcde"
    Draw(id, 0x1F0, 192, 92); // the layout remembers it
    // The caret is behind "abcde", but the line "ab" is shorter, so it stops at that line's end.
    // The column is kept, and the next Down returns to five characters in.
    Key(KEY_DOWN);
    Draw(id, 0x1F0, 192, 92);
    Key(KEY_DOWN);
    Draw(id, 0x1F0, 192, 92);
    Type(u"|");
    EXPECT_EQ(Text(id), u"abcdef\nab\nabcde|fgh");
    Draw(id, 0x1F0, 192, 92);
    // Typing the bar has set a new column, six characters in; "ab" is again too short and the
    // caret goes to its end.
    Key(KEY_UP);
    Draw(id, 0x1F0, 192, 92);
    Type(u"^");
    EXPECT_EQ(Text(id), u"abcdef\nab^\nabcde|fgh");
}

TEST_F(CtlEditTest, MultiLineCtrlEndSetsTheColumnToo) {
    // Two of four lines in view: Ctrl+End takes the caret out of view, and Up then aims at the
    // far end of a line rather than at the column of the last click.
    const uint32_t id = Edit(CTL_EDIT_STYLE_MULTILINE | CTL_EDIT_STYLE_HIDE_SCROLL, 200, 40);
    CtlEditSetText(id, u"abc\nabcdefgh\nab\nabcdefgh");
    FrameSetFocus(id);
    CtlEditSetSelection(id, 0, 0);
    Draw(id, 0x1F0, 192, 32);
    Key(KEY_END, 2);
    Draw(id, 0x1F0, 192, 32);
    Key(KEY_UP);
    Type(u"|");
    // The caret set at 0 would have left a column of 0, and Up would then land at the start of a
    // line. The bar behind "abc" shows that Ctrl+End replaced that column.
    EXPECT_EQ(Text(id), u"abc|\nabcdefgh\nab\nabcdefgh");
}

TEST_F(CtlEditTest, MultiLineKeysBeforeTheNextLayoutStayInTheText) {
    // Keys may come faster than frames: the caret line of the last layout can lie past the
    // end of a text that has since been cut.
    const uint32_t id = Edit(CTL_EDIT_STYLE_MULTILINE | CTL_EDIT_STYLE_HIDE_SCROLL, 200, 100);
    CtlEditSetText(id, u"abcdef\nabcdefgh");
    FrameSetFocus(id);
    CtlEditSetSelection(id, 12, 12);
    Draw(id, 0x1F0, 192, 92);
    Key(KEY_A, 2); // select all
    Key(KEY_DELETE);
    // No draw comes between these keys. The last layout still has the caret line starting at 7,
    // while the text is now empty, so Home has to hold its target to the text's length.
    Key(KEY_HOME);
    Type(u"x");
    EXPECT_EQ(Text(id), u"x");
}

TEST_F(CtlEditTest, MultiLineLowerThanOneLineStillShowsItsFirstLine) {
    // A window shrunk by its user can leave an edit less than a line high.
    const uint32_t id = Edit(CTL_EDIT_STYLE_MULTILINE | CTL_EDIT_STYLE_HIDE_SCROLL, 200, 10);
    CtlEditSetText(id, u"one\ntwo");
    FrameSetFocus(id);
    std::u16string shown;
    // The pieces are joined, so a second visible line would give "onetwo" and an empty display
    // would give nothing; both fail the comparison.
    for (const CtlDrawn& d : Draw(id, 0x1F0, 192, 2))
        shown += d.text;
    EXPECT_EQ(shown, u"one");
    // Moving through it keeps showing one line at a time.
    for (uint32_t key : {KEY_PAGE_DOWN, KEY_DOWN, KEY_PAGE_UP, KEY_UP, KEY_END}) {
        Key(key);
        shown.clear();
        for (const CtlDrawn& d : Draw(id, 0x1F0, 192, 2))
            shown += d.text;
        // Which line shows depends on the key, so either is accepted, but exactly one whole line
        // must be there.
        EXPECT_TRUE(shown == u"one" || shown == u"two") << key;
    }
}

TEST_F(CtlEditTest, InputMethodOpensOnFocusAndComposesTheText) {
    const uint32_t id = Edit(CTL_EDIT_STYLE_ENABLE_IME);
    FrameSetFocus(id);
    EXPECT_EQ(s_editImeRequests, std::vector<uint32_t>{CTL_EDIT_IME_ON});
    EXPECT_EQ(CtlEditGetFocusEdit(), id);
    FrameMsgImeLanguage lang{1, 0x411};
    IFrameSend(IFrameFromId(id), FRAME_MSG_IME_LANGUAGE, &lang, nullptr);
    const char16_t chars[] = u"\u304b\u306a";
    // The run covers [0, 2), both characters. The count of 3 in the next line includes the
    // terminator.
    const CtlEditCompositionRun runs[1] = {{0, 2, 1}};
    FrameMsgImeComposition comp{{2, 2, 0, 1, 0}, chars, 3, runs, 1};
    s_ctlNotes.clear();
    IFrameSend(IFrameFromId(id), FRAME_MSG_IME_COMPOSITION, &comp, nullptr);
    // The composed characters count as text at once, before the composition is completed, and the
    // parent hears of them through a single change notification.
    EXPECT_EQ(Text(id), u"\u304b\u306a");
    EXPECT_EQ(Ids(), std::vector<uint32_t>{CTL_EDIT_NOTIFY_CHANGE});
    // Typing while composing completes the composition first.
    Type(u"x");
    EXPECT_EQ(s_editImeRequests.back(), uint32_t(CTL_EDIT_IME_COMPLETE));
    // Losing the focus cancels the composition and switches the input method off.
    FrameSetFocus(0);
    EXPECT_EQ(CtlEditGetFocusEdit(), 0u);
    // The last request alone is compared, so the switch-off has to come after whatever ends the
    // composition.
    EXPECT_EQ(s_editImeRequests.back(), uint32_t(CTL_EDIT_IME_OFF));
}

TEST_F(CtlEditTest, MalformedCompositionIsDroppedWithoutOverrun) {
    const uint32_t id = Edit(CTL_EDIT_STYLE_ENABLE_IME);
    FrameSetFocus(id);
    CtlEditSetText(id, u"keep");
    FrameMsgImeLanguage lang{1, 0x411};
    IFrameSend(IFrameFromId(id), FRAME_MSG_IME_LANGUAGE, &lang, nullptr);
    // The count given below is 2 and no terminator lies within it, so the composition is refused
    // as a whole and the old text stays.
    const char16_t unterminated[2] = {u'a', u'b'};
    FrameMsgImeComposition comp{{9, 9, 0, 1, 0}, unterminated, 2, nullptr, 0};
    IFrameSend(IFrameFromId(id), FRAME_MSG_IME_COMPOSITION, &comp, nullptr);
    EXPECT_EQ(Text(id), u"keep");
    // Indices beyond the text are held to it.
    const char16_t chars[] = u"ab";
    FrameMsgImeComposition far{{90, 70, 0, 1, 0}, chars, 3, nullptr, 0};
    IFrameSend(IFrameFromId(id), FRAME_MSG_IME_COMPOSITION, &far, nullptr);
    // Drawing makes the display half use the stored indices; 90 and 70 would reach far beyond the
    // two characters if they had not been limited.
    Draw(id, 0xFFFF, 192, 16);
    EXPECT_EQ(Text(id), u"ab");
}

// EXPECT_DEATH runs its statement in a child process and matches the error output, so the test
// goes on after the failure. MULTIWORD is refused alone, but earlier tests create it together with
// ALPHA.
TEST_F(CtlEditTest, StyleRulesAreProgrammingErrors) {
    EXPECT_DEATH(Edit(CTL_EDIT_STYLE_ENABLE_IME | CTL_EDIT_STYLE_PASSWORD), "ENABLE_IME");
    EXPECT_DEATH(Edit(CTL_EDIT_STYLE_MULTIWORD), "MULTIWORD");
}

TEST_F(CtlEditTest, ScrollBarPositionShowsThatLineUnlessPastTheLastPage) {
    const uint32_t id = Edit(CTL_EDIT_STYLE_MULTILINE, 200, 100); // 92 high: six lines show
    CtlEditSetText(id, u"l0\nl1\nl2\nl3\nl4\nl5\nl6\nl7\nl8\nl9");
    const uint32_t bar = FrameGetChild(id, CTL_EDIT_CHILD_SCROLL);
    ASSERT_NE(bar, 0u);
    // Draws anew on each call, so the layout takes in the last scroll notification before the
    // first visible line is read.
    const auto firstShown = [&] {
        const auto drawn = Draw(id, 0x40, 192, 92);
        return drawn.empty() ? std::u16string() : drawn[0].text;
    };
    EXPECT_EQ(firstShown(), u"l0");
    CtlScrollRange range{-1, -1};
    FrameSendMsg(bar, CTL_SCROLL_MSG_GET_RANGE, nullptr, &range);
    EXPECT_EQ(range.max, 4); // the last page starts at line 4
    FrameNotifyParent(bar, CTL_SCROLL_NOTIFY_POSITION, reinterpret_cast<void*>(3), nullptr);
    EXPECT_EQ(firstShown(), u"l3");
    FrameNotifyParent(bar, CTL_SCROLL_NOTIFY_POSITION, reinterpret_cast<void*>(8), nullptr);
    EXPECT_EQ(firstShown(), u"l4");
    // The wheel steps a line at a time.
    FrameNotifyParent(bar, CTL_SCROLL_NOTIFY_LINE_DEC, nullptr, nullptr);
    // One line back from 4 and not from the 8 that was asked for: the limited position is the one
    // that counts.
    EXPECT_EQ(firstShown(), u"l3");
}

TEST_F(CtlEditTest, PasswordEditLeavesNoCopyOfOldTextInItsBlock) {
    s_spiedEdit = nullptr;
    const uint32_t id = Ctl(CtlEditSpyProc, CTL_EDIT_STYLE_PASSWORD, 10, 10, 200, 24);
    ASSERT_NE(s_spiedEdit, nullptr);
    const CtlEditObj& e = *s_spiedEdit;
    // Remembered to prove that the block is never reallocated. A move to a larger block could
    // leave the old characters behind in freed memory, where StaleChars cannot look.
    const char16_t* block = e.text.Ptr();
    // A long text first, so that every later step leaves old characters behind.
    const std::u16string longText(300, u'p');
    CtlEditSetText(id, longText.c_str());
    EXPECT_EQ(e.text.Ptr(), block); // reserved up front: the text never moves
    // Seven characters replace 300, so the remaining 293 must be overwritten with zeros and not
    // merely left out of the count.
    CtlEditSetText(id, u"hunter2");
    EXPECT_EQ(Text(id), u"hunter2");
    EXPECT_EQ(StaleChars(e), 0u);

    FrameSetFocus(id);
    CtlEditSetSelection(id, 7, 7);
    Key(KEY_BACKSPACE);
    Key(KEY_BACKSPACE);
    EXPECT_EQ(Text(id), u"hunte");
    EXPECT_EQ(StaleChars(e), 0u);
    // The range [1, 4) of "hunte" goes and one character comes in, so the text shrinks from five
    // to three and two places must be cleared.
    CtlEditSetSelection(id, 1, 4); // "unt" goes with the next character typed
    Type(u"X");
    EXPECT_EQ(Text(id), u"hXe");
    EXPECT_EQ(StaleChars(e), 0u);

    CtlEditSetText(id, longText.c_str());
    FrameSendMsg(id, CTL_EDIT_MSG_SET_MAX_CHARS, reinterpret_cast<void*>(9), nullptr);
    // The limit of 9 includes the terminator, which leaves eight characters.
    EXPECT_EQ(Text(id), u"pppppppp");
    EXPECT_EQ(StaleChars(e), 0u);
    EXPECT_EQ(e.text.Ptr(), block);
}
