/*
 * Drives the candidate and reading windows with hand-built input-method records and checks the
 * state of their child controls, their measured sizes and what they draw. A record goes in as one
 * frame message; results are read back by querying the children, and user choices are imitated by
 * sending a child's notification to its parent. Whatever the windows send outward lands in two
 * recording lists, which the fixture empties before each test. The last test takes the longer
 * path, from an input-method event through the edit control to the candidate window it creates.
 */
#include "controls/ctlime.h"

#include "os/osinput.h"
#include "base/rtl/array.h"
#include "controls/ctl_test_util.h"
#include "controls/ctlbutton.h"
#include "controls/ctledit.h"
#include "controls/ctlframelist.h"
#include "controls/ctlscroll.h"
#include "controls/ctlseltext.h"
#include "controls/ctltext.h"
#include "controls/ctltext_test_util.h"

#include <cstring>

using namespace ctltest;

namespace {

// Holds request code and first argument in sending order; the third argument of the command is
// dropped.
std::vector<std::pair<uint32_t, uint32_t>> s_imeRequests;
std::vector<uint32_t> s_imeKeys;

// Answers true every time, so these tests cover accepted requests only.
constexpr CtlEditImeProcs IME_TEST_PROCS = {
    .sendImeCommand = [](uint32_t request, uint32_t arg1, uint32_t) {
        s_imeRequests.push_back({request, arg1});
        return true;
    }};

// Value-initialised, so every entry except keyDown stays null.
OsInputWindowProcs ImeTestWindow() {
    OsInputWindowProcs w{};
    w.keyDown = [](uint32_t vk) { s_imeKeys.push_back(vk); };
    return w;
}
// Installed by address, so it needs static lifetime to outlast each test that uses it.
const OsInputWindowProcs s_imeWindow = ImeTestWindow();

// A candidate record as the input method sends it: eight words, then the packed texts.
struct ImeCandRecord {
    // Owns the texts that msg.data points to. Moving a record keeps the vector's heap buffer and
    // so the pointer; a copy's msg.data would still point into the source record.
    std::vector<uint8_t> bytes;
    FrameMsgImeCandidates msg;
};
// The texts contain embedded terminators, so callers must pass an explicit length: ten one-letter
// texts are 20 units, giving a byte count of 40. Built from the bare literal, the string would end
// at the first terminator.
ImeCandRecord Candidates(uint32_t layout, uint32_t count, uint32_t first, int32_t selection,
                         uint32_t start, uint32_t pageSize, uint32_t curPageSize,
                         std::u16string texts) {
    ImeCandRecord r;
    // The two spare bytes keep data() usable for empty texts and are not part of the byte count in
    // the last word.
    r.bytes.resize(texts.size() * 2 + 2); // never empty
    if (!texts.empty())
        std::memcpy(r.bytes.data(), texts.data(), texts.size() * 2);
    // The order must match the header words of the message. A selection of -1 travels as
    // 0xFFFFFFFF.
    const uint32_t words[8] = {layout, count,    first,       uint32_t(selection),
                               start,  pageSize, curPageSize, uint32_t(texts.size() * 2)};
    std::memcpy(r.msg.header, words, sizeof words);
    r.msg.data = r.bytes.data();
    return r;
}

class CtlImeTest : public CtlTest {
  protected:
    void SetUp() override {
        CtlTest::SetUp();
        s_imeRequests.clear();
        s_imeKeys.clear();
        CtlEditImeInstall(&IME_TEST_PROCS);
        OsInputSetWindowProcs(&s_imeWindow);
    }
    // The recorders come out before the base teardown, the reverse of the setup order.
    void TearDown() override {
        OsInputSetWindowProcs(nullptr);
        CtlEditImeInstall(nullptr);
        CtlTest::TearDown();
    }
    // The width of 400 is relied on by the side by side layout test, which expects the counter to
    // end there.
    uint32_t Window() { return Ctl(CtlImeCandProc, 0, 10, 10, 400, 30); }
    static void Show(uint32_t id, ImeCandRecord& r) {
        FrameSendMsg(id, CTL_IMECAND_MSG_SET_CANDIDATES, &r.msg, nullptr);
    }
    // Slots 0 to 9 map to child codes 2 to 11, ending just below CTL_IMECAND_CHILD_TERM.
    static uint32_t Item(uint32_t id, unsigned slot) {
        return FrameGetChild(id, CTL_IMECAND_CHILD_FIRST + slot);
    }
    // An unanswered query would also read as 0, the number the tenth slot shows, so a check for 0
    // alone proves little.
    static int32_t Number(uint32_t item) {
        CtlTextSelectableNumber n{0, 0};
        FrameSendMsg(item, CTL_TEXTSELECTABLE_MSG_GET_NUMBER, nullptr, &n);
        return n.number;
    }
    // Converting from the pointer stops at the first terminator.
    static std::u16string Text(uint32_t item) {
        CArray<char16_t> text(16);
        CtlTextSelectableGetText(item, &text);
        return text.Ptr();
    }
    static bool Flag(uint32_t item, uint32_t msg) {
        bool value = false;
        FrameSendMsg(item, msg, nullptr, &value);
        return value;
    }
    // A counter without text yields an empty array, which is reported as an empty string instead
    // of reading through its pointer.
    static std::u16string Counter(uint32_t id) {
        CArray<char16_t> text(16);
        CtlTextGetDecodedText(FrameGetChild(id, CTL_IMECAND_CHILD_COUNTER), &text);
        return text.Count() ? text.Ptr() : u"";
    }
    // Stands in for real mouse input: the parent gets the notification as if the child had sent
    // it, with p1 carrying a plain integer.
    static void Notify(uint32_t child, uint32_t notifyId, uintptr_t p1 = 0) {
        FrameNotifyParent(child, notifyId, reinterpret_cast<void*>(p1), nullptr);
    }
};

} // namespace

TEST_F(CtlImeTest, AFullPageIsNumberedOneToNineThenZero) {
    const uint32_t id = Window();
    auto r =
        Candidates(0, 30, 1, 0, 0, 10, 10, std::u16string(u"a\0b\0c\0d\0e\0f\0g\0h\0i\0j\0", 20));
    Show(id, r);
    for (unsigned s = 0; s < 10; ++s) {
        EXPECT_EQ(Number(Item(id, s)), s == 9 ? 0 : int32_t(s + 1)) << s;
        EXPECT_EQ(Text(Item(id, s)), std::u16string(1, char16_t(u'a' + s)));
    }
    // The selection is zero-based and the counter one-based: selection 0 of 30 reads 1/30.
    EXPECT_EQ(Counter(id), u"1/30");
    EXPECT_TRUE(Flag(Item(id, 0), CTL_TEXTSELECTABLE_MSG_GET_SELECTED));
}

TEST_F(CtlImeTest, LastPageFillsItsCandidatesAndCountsBySelectionOrByPage) {
    const uint32_t id = Window();
    // The page starts at 20 and holds 3 of 23 candidates, so selection 21 is slot 21 - 20 = 1.
    // Slots 3 to 9 stay visible but disabled, because the page size is still 10.
    auto r = Candidates(0, 23, 1, 21, 20, 10, 3, std::u16string(u"x\0y\0z\0", 6));
    Show(id, r);
    for (unsigned s = 0; s < 10; ++s) {
        const uint32_t item = Item(id, s);
        EXPECT_TRUE(FrameIsShown(item)) << s;
        EXPECT_EQ(FrameIsEnabled(item), s < 3) << s;
        EXPECT_EQ(Text(item).empty(), s >= 3) << s;
        EXPECT_EQ(Flag(item, CTL_TEXTSELECTABLE_MSG_GET_SELECTED), s == 1) << s;
    }
    const uint32_t next = FrameGetChild(id, CTL_IMECAND_CHILD_NEXT);
    const uint32_t prev = FrameGetChild(id, CTL_IMECAND_CHILD_PREV);
    EXPECT_TRUE(FrameIsShown(next));
    // The page after this one would start at 30, past the 23 candidates, while going back is still
    // possible.
    EXPECT_FALSE(FrameIsEnabled(next));
    EXPECT_TRUE(FrameIsEnabled(prev));
    EXPECT_FALSE(FrameIsShown(FrameGetChild(id, CTL_IMECAND_CHILD_SCROLL)));
    EXPECT_EQ(Counter(id), u"22/23");

    // Without a selection: no page buttons, nothing to choose, the page counted.
    r = Candidates(0, 23, 1, -1, 20, 10, 3, std::u16string(u"x\0y\0z\0", 6));
    Show(id, r);
    // Without a selection the counter shows pages: start 20 with size 10 is page 20 / 10 + 1 = 3,
    // and 23 candidates need 3 pages.
    EXPECT_EQ(Counter(id), u"3/3");
    EXPECT_FALSE(FrameIsShown(next));
    EXPECT_FALSE(FrameIsShown(prev));
    EXPECT_FALSE(Flag(Item(id, 0), CTL_TEXTSELECTABLE_MSG_GET_SELECTABLE));
    // Slot 1 was highlighted by the previous record, so this also proves that a new record clears
    // the old highlight.
    EXPECT_FALSE(Flag(Item(id, 1), CTL_TEXTSELECTABLE_MSG_GET_SELECTED));

    // A smaller page hides the slots past it; no page size gives no counter.
    r = Candidates(0, 4, 1, -1, 0, 0, 0, u"");
    Show(id, r);
    EXPECT_FALSE(FrameIsShown(Item(id, 0)));
    EXPECT_EQ(Counter(id), u"");
}

TEST_F(CtlImeTest, ChoicesGoBackToTheInputMethod) {
    const uint32_t id = Window();
    auto r =
        Candidates(0, 30, 1, 10, 10, 10, 10, std::u16string(u"a\0b\0c\0d\0e\0f\0g\0h\0i\0j\0", 20));
    Show(id, r);
    Notify(Item(id, 2), CTL_TEXTSELECTABLE_NOTIFY_ACTIVATE);
    // Slot 2 on a page starting at 10 is candidate 12. The select request must precede the close
    // request.
    EXPECT_EQ(s_imeRequests, (std::vector<std::pair<uint32_t, uint32_t>>{{3, 12}, {2, 0}}));
    Notify(FrameGetChild(id, CTL_IMECAND_CHILD_NEXT), CTLBTN_NOTIFY_CLICK);
    Notify(FrameGetChild(id, CTL_IMECAND_CHILD_PREV), CTLBTN_NOTIFY_CLICK);
    // The page buttons work through key presses, not through input-method requests.
    EXPECT_EQ(s_imeKeys, (std::vector<uint32_t>{0x22, 0x21})); // Page Down, Page Up
}

TEST_F(CtlImeTest, ScrollBarMovesByPagesOfOneLessAndSelectsTheFirstOfThePage) {
    const uint32_t id = Window();
    auto r = Candidates(1, 23, 1, 6, 5, 5, 5, std::u16string(u"a\0b\0c\0d\0e\0", 10));
    Show(id, r);
    const uint32_t bar = FrameGetChild(id, CTL_IMECAND_CHILD_SCROLL);
    ASSERT_TRUE(FrameIsShown(bar));
    EXPECT_FALSE(FrameIsShown(FrameGetChild(id, CTL_IMECAND_CHILD_COUNTER)));
    // Each expected position counts from the record's page start of 5, not from the previous
    // case's result. A page step is the page size less one, so 5 + 4 = 9 and 5 - 4 = 1; a line
    // step is 1.
    struct Case {
        uint32_t notifyId;
        uintptr_t p1;
        uint32_t pos;
    } cases[] = {
        {CTL_SCROLL_NOTIFY_PAGE_INC, 0, 9}, {CTL_SCROLL_NOTIFY_PAGE_DEC, 0, 1},
        {CTL_SCROLL_NOTIFY_LINE_INC, 0, 6}, {CTL_SCROLL_NOTIFY_LINE_DEC, 0, 4},
        {CTL_SCROLL_NOTIFY_POSITION, 2, 2},
    };
    for (const Case& c : cases) {
        s_imeRequests.clear();
        Notify(bar, c.notifyId, c.p1);
        EXPECT_EQ(s_imeRequests, (std::vector<std::pair<uint32_t, uint32_t>>{{4, c.pos}}))
            << c.notifyId;
    }
    // The bar clamps a position past its end; the request carries what it kept.
    s_imeRequests.clear();
    Notify(bar, CTL_SCROLL_NOTIFY_POSITION, 1000);
    // Starts at -1 so that an unanswered query cannot pass for a valid position.
    int32_t pos = -1;
    FrameSendMsg(bar, CTL_SCROLL_MSG_GET_POS, nullptr, &pos);
    ASSERT_EQ(s_imeRequests.size(), 1u);
    EXPECT_EQ(s_imeRequests[0].second, uint32_t(pos));
    EXPECT_LT(pos, 23);
}

TEST_F(CtlImeTest, HostileRecordsAreCutNeverOverrun) {
    const uint32_t id = Window();
    // Pages larger than the window, fewer texts than promised, a text without terminator.
    auto r = Candidates(0, 99, 1, 5, 0, 40, 40, std::u16string(u"ab\0cd", 5));
    // Only ten slots exist, so a page of 40 fills those ten. The second text ends where the byte
    // count ends, and slots without a text come out empty.
    Show(id, r);
    EXPECT_EQ(Text(Item(id, 0)), u"ab");
    EXPECT_EQ(Text(Item(id, 1)), u"cd");
    EXPECT_EQ(Text(Item(id, 2)), u"");
    EXPECT_TRUE(FrameIsShown(Item(id, 9)));
    // An odd byte count and a null text pointer.
    r = Candidates(0, 3, 1, 0, 0, 3, 3, std::u16string(u"a\0", 2));
    // Three bytes hold one whole character and half of the terminator; the character must survive.
    r.msg.header[7] = 3;
    Show(id, r);
    EXPECT_EQ(Text(Item(id, 0)), u"a");
    // The byte count still says 3 here, so the null pointer itself has to be checked for.
    r.msg.data = nullptr;
    Show(id, r);
    EXPECT_EQ(Text(Item(id, 0)), u"");
    // More candidates on the page than the page holds: cut to the page, nothing hidden selected.
    r = Candidates(0, 9, 1, 0, 0, 3, 3, std::u16string(u"a\0b\0c\0", 6));
    Show(id, r);
    // Establishes a highlight first; otherwise the checks after the next record could not show
    // that a stale one is cleared.
    ASSERT_TRUE(Flag(Item(id, 0), CTL_TEXTSELECTABLE_MSG_GET_SELECTED));
    // Selection 4 is among the six candidates promised but outside the page of two, so its slot is
    // hidden and must not be highlighted.
    r = Candidates(0, 9, 1, 4, 0, 2, 6, std::u16string(u"a\0b\0c\0d\0e\0f\0", 12));
    Show(id, r);
    for (unsigned s = 0; s < 10; ++s)
        EXPECT_FALSE(Flag(Item(id, s), CTL_TEXTSELECTABLE_MSG_GET_SELECTED)) << s;
    EXPECT_FALSE(FrameIsShown(Item(id, 4)));
    // A selection past the page highlights nothing.
    r = Candidates(0, 3, 1, 2000000000, 0, 3, 3, std::u16string(u"a\0b\0c\0", 6));
    Show(id, r);
    for (unsigned s = 0; s < 3; ++s)
        EXPECT_FALSE(Flag(Item(id, s), CTL_TEXTSELECTABLE_MSG_GET_SELECTED));
}

TEST_F(CtlImeTest, SideBySideLayoutRunsLeftToRightBeforeTheTrailingControls) {
    InstallText(false);
    const uint32_t id = Window();
    auto r = Candidates(0, 3, 1, -1, 0, 3, 3, std::u16string(u"a\0bb\0ccc\0", 9));
    Show(id, r);
    // Layout is forced here so that the rectangles read below reflect the new record.
    FrameInvalidateLayout(id);
    FrameLayoutRun();
    // Lets a first slot at x = 0 pass the strict comparison.
    float left = -1;
    for (unsigned s = 0; s < 3; ++s) {
        Coord2f pos{0, 0}, size{0, 0};
        FrameGetRect(Item(id, s), &pos, &size, nullptr, nullptr);
        EXPECT_GT(pos.x, left) << s;
        left = pos.x;
    }
    Coord2f pos{0, 0}, size{0, 0};
    FrameGetRect(FrameGetChild(id, CTL_IMECAND_CHILD_COUNTER), &pos, &size, nullptr, nullptr);
    EXPECT_EQ(pos.x + size.x, 400);
}

TEST_F(CtlImeTest, ReadingWindowMeasuresAtLeastFourLines) {
    InstallText(false);
    const uint32_t id = Ctl(CtlImeReadingProc, 0, 10, 10, 100, 100);
    // Sizes exclude the frame's insets. The expected numbers take 8 per character and 20 per line.
    // Stacked readings have a minimum width of 20, which "ab" at 16 falls short of; side by side,
    // the widths add up with a gap of 3 and no such minimum. With no readings the window still
    // keeps one line of height.
    struct Case {
        uint32_t layout;
        std::u16string texts;
        uint32_t count;
        Coord2f size;
    } cases[] = {
        // One reading 16 wide and 20 high, three missing lines, three gaps of 2.
        {0, std::u16string(u"ab\0", 3), 1, {20, 20 + 3 * 20 + 6}},
        {0, std::u16string(u"abcd\0ab\0a\0a\0a\0", 15), 5, {32, 5 * 20 + 8}},
        {1, std::u16string(u"ab\0cde\0", 7), 2, {16 + 24 + 3, 20}},
        {1, u"", 0, {0, 20}},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes(c.texts.size() * 2 + 2);
        if (!c.texts.empty())
            std::memcpy(bytes.data(), c.texts.data(), c.texts.size() * 2);
        FrameMsgImeReading msg{{c.layout, c.count, 0, uint32_t(c.texts.size() * 2)}, bytes.data()};
        FrameSendMsg(id, CTL_IMEREADING_MSG_SET_READINGS, &msg, nullptr);
        const Coord2f inner = FrameMeasure(id, Coord2f{500, 500});
        // The frame adds its insets {3, 2, 3, 2}.
        EXPECT_EQ(inner, (Coord2f{c.size.x + 6, c.size.y + 4})) << c.count;
    }
}

TEST_F(CtlImeTest, ReadingWindowStacksItsReadingsAndMarksTheSelectedOne) {
    InstallText(false);
    // The insets take 6 from the width and 4 from the height, leaving the 100 by 100 content area
    // used below.
    const uint32_t id = Ctl(CtlImeReadingProc, 0, 10, 10, 106, 104);
    std::u16string texts(u"ab\0cde\0", 7);
    std::vector<uint8_t> bytes(texts.size() * 2);
    std::memcpy(bytes.data(), texts.data(), bytes.size());
    FrameMsgImeReading msg{{0, 2, 1, uint32_t(bytes.size())}, bytes.data()};
    FrameSendMsg(id, CTL_IMEREADING_MSG_SET_READINGS, &msg, nullptr);
    // Drops what was recorded so far, so that only the content update below is counted.
    s_drawn.clear();
    s_ctlLayerModels.clear();
    FrameUpdateContentParams p{0x40, Coord2f{100, 100}, Rect2f{0, 0, 100, 100},
                               Rect2f{-3, -2, 103, 102}};
    FrameSendContent(id, &p);
    ASSERT_EQ(s_drawn.size(), 2u);
    EXPECT_EQ(s_drawn[0].text, u"ab");
    // Stacking starts at the y = 100 edge and goes towards lower y: the first reading covers 80 to
    // 100, then after a gap of 2 the second covers 58 to 78.
    EXPECT_EQ(s_drawn[0].rect, (Rect2f{0, 80, 16, 100}));
    EXPECT_EQ(s_drawn[1].text, u"cde");
    EXPECT_EQ(s_drawn[1].rect, (Rect2f{0, 58, 24, 78}));
    // The selection bar of the second reading.
    EXPECT_NE(std::find(s_ctlLayerModels.begin(), s_ctlLayerModels.end(),
                        std::pair<unsigned, unsigned>{4, 1}),
              s_ctlLayerModels.end());

    // More than twenty readings: the first twenty are kept.
    std::u16string many;
    for (int i = 0; i < 25; ++i)
        many += std::u16string(u"r\0", 2);
    // Resizing may move the buffer, which leaves the earlier message's pointer stale; only the new
    // message may be sent from here on.
    bytes.resize(many.size() * 2);
    std::memcpy(bytes.data(), many.data(), bytes.size());
    FrameMsgImeReading lots{{0, 25, 0, uint32_t(bytes.size())}, bytes.data()};
    FrameSendMsg(id, CTL_IMEREADING_MSG_SET_READINGS, &lots, nullptr);
    // Twenty lines make 400, nineteen gaps 38 and the insets 4, together 442. The limit of 2000
    // leaves room for all 25, so the height shows the cut.
    EXPECT_EQ(FrameMeasure(id, Coord2f{500, 2000}).y, 20 * 20 + 2 * 19 + 4);
}

TEST_F(CtlImeTest, TheEditOpensItsCandidateWindowFromTheInputMethod) {
    const uint32_t edit = Ctl(CtlEditProc, CTL_EDIT_STYLE_ENABLE_IME, 10, 300, 200, 24, nullptr, 3);
    FrameSetFocus(edit);
    auto r = Candidates(0, 2, 1, 0, 0, 2, 2, std::u16string(u"\u4e00\0\u4e8c\0", 4));
    // In the event the texts follow the eight header words directly, with no pointer between: 32
    // bytes of words plus 8 bytes of text.
    std::vector<uint8_t> payload(32 + r.msg.header[7]);
    std::memcpy(payload.data(), r.msg.header, 32);
    std::memcpy(payload.data() + 32, r.bytes.data(), r.msg.header[7]);
    Event(EVENT_IME_CANDIDATES_OPEN, payload.data(), uint32_t(payload.size()));
    const uint32_t window = FrameGetChild(edit, CTL_EDIT_CHILD_CANDIDATES);
    // The child is looked up only after the event, since the edit creates it in response; the
    // checks below need a real frame id.
    ASSERT_NE(window, 0u);
    EXPECT_TRUE(FrameHasClass(window, CtlImeCandProc));
    EXPECT_EQ(Text(Item(window, 1)), u"\u4e8c");
    EXPECT_EQ(Counter(window), u"1/2");
}
