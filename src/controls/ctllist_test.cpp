/*
 * Drives the multi-column list through its messages and input, and checks rows, hits, selection,
 * scrolling, decoded texts and drawing. The main fixture creates a list under a parent whose proc
 * writes the list's notifications to a shared log as strings, and a skin class above the list
 * answers its metrics from a shared record. A usual test sets the metrics, makes the list, inserts
 * rows, runs the layout again, builds the content and then compares. The logs and the metrics are
 * globals, so they must be cleared before they are compared. Coordinates grow upward: in a list
 * 100 high whose rows are 20 high, row 0 covers y 80 to 100.
 */
#include "controls/ctllist.h"

#include "os/osinput.h"
#include "controls/ctl_test_util.h"
#include "controls/ctldef.h"
#include "controls/ctlscroll.h"
#include "controls/ctltext_test_util.h"
#include "event/frame/frameapi.h"
#include "event/frame/framecontent.h"
#include "event/frame/frameinput_test_util.h"

#include <string>
#include <vector>

namespace ctllist_test {

// Entries read "id text": "17 2" is a selection notification for row 2, and "8 2,0 v102" a press
// on row 2, column 0, whose value is 102.
std::vector<std::string> s_listLog;
// Copied out whenever the list asks for its metrics, so a test sets the fields it needs before it
// calls Make.
CtlListMetrics s_metrics{};

// Turns a notification into a log entry and then passes the message on to the base proc, so
// logging doesn't replace the normal handling.
int ListParentProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    if (hdr->msgId == FRAME_MSG_NOTIFY) {
        const auto& n = *static_cast<const FrameNotify*>(p1);
        std::string line;
        switch (n.notifyId) {
        case CTL_LIST_NOTIFY_SELECTION:
        case CTL_LIST_NOTIFY_ROW_REMOVING:
            // For these two ids the row number itself travels in the pointer parameter, so it is
            // converted and not dereferenced.
            line = std::to_string(reinterpret_cast<intptr_t>(n.param1));
            break;
        case CTL_LIST_NOTIFY_PRESS: {
            const auto& p = *static_cast<const CtlListNotifyPress*>(n.param1);
            line = std::to_string(p.row) + "," + std::to_string(p.column) + " v" +
                   std::to_string(p.value);
            break;
        }
        case CTL_LIST_NOTIFY_HOT_ENTER:
        case CTL_LIST_NOTIFY_HOT_LEAVE: {
            const auto& h = *static_cast<const CtlListNotifyHot*>(n.param1);
            line = std::to_string(h.row) + "," + std::to_string(h.column);
            break;
        }
        case CTL_LIST_NOTIFY_ACTIVATE:
        case CTL_LIST_NOTIFY_CONTEXT:
            // Here the parameter points to a record, unlike the bare row number of the selection
            // notification.
            line = std::to_string(static_cast<const CtlListActivate*>(n.param1)->row);
            break;
        // An id without a case still reaches the log with an empty text, so an unexpected
        // notification from the list makes an exact comparison fail.
        default:
            break;
        }
        // Code 4 is the child code that Make gives the list. A list created with another code
        // would leave no entries.
        if (n.notifyId >= FRAME_NOTIFY_EX && n.code == 4)
            s_listLog.push_back(std::to_string(n.notifyId) + " " + line);
    }
    return FrameCallBaseProc(hdr, p1, p2);
}

// A skin class answering the list's metrics.
int MetricsSkinProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    if (hdr->msgId == CTL_LIST_MSG_GET_METRICS) {
        *static_cast<CtlListMetrics*>(p2) = s_metrics;
        // Returning here, without calling the base proc, makes this class's answer the final one.
        return 1;
    }
    return FrameCallBaseProc(hdr, p1, p2);
}

// Records the elements the list asks its classes to build, as "element/value".
std::vector<std::string> s_elements;

// Only listens: the request goes on to the classes below, so the list builds the same elements
// with or without the spy.
int ElementSpyProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    if (hdr->msgId == FRAME_MSG_BUILD_ELEMENT) {
        const auto& e = *static_cast<const FrameMsgBuildElement*>(p1);
        s_elements.push_back(std::to_string(e.element) + "/" + std::to_string(e.value));
    }
    return FrameCallBaseProc(hdr, p1, p2);
}

// Fixture for a list under a logging parent. The helpers wrap one message each, and those that
// read a value back start it with something the list wouldn't answer, so a message that went
// unhandled shows up in the expectation.
class CtlListTest : public inputtest::InputTest {
  protected:
    void SetUp() override {
        InputTest::SetUp();
        // With false, texts can be read and drawn right after an insert. Tests about late decoding
        // install it again with true and deliver the texts themselves.
        ctltest::InstallText(false);
        s_listLog.clear();
        // A spacing set by an earlier test would otherwise shift the columns of the next one.
        s_metrics = CtlListMetrics{};
        m_parent = FrameCreate(0, 0, 1, ListParentProc, nullptr, nullptr);
        FrameSetRect(m_parent, Coord2f{0, 0}, Coord2f{800, 600});
    }
    // Creates the list with code 4 and lays it out once while it has no rows. A test that inserts
    // rows and needs the scroll bar must run the layout again. The create record may be null,
    // which gives a single column.
    uint32_t Make(uint32_t styles, const CtlListCreate* create, Coord2f size) {
        const uint32_t list = FrameCreate(m_parent, styles, 4, CtlListProc,
                                          const_cast<CtlListCreate*>(create), nullptr);
        // Added after creation, so the skin sits above the list's own proc and sees the metrics
        // query first.
        FrameAddClass(list, MetricsSkinProc, 0);
        FrameSetRect(list, Coord2f{0, 0}, size);
        FrameLayoutRun();
        return list;
    }
    // One row of texts; state bit 0 disables it.
    static void Insert(uint32_t list, std::vector<std::u16string> texts, uint32_t state = 0,
                       int32_t at = -1, uint32_t value = 0) {
        // The message carries no count: the list takes one record per column, so the caller must
        // pass as many texts as the list has columns.
        std::vector<CtlListItem> items(texts.size());
        for (size_t i = 0; i < texts.size(); ++i) {
            items[i] = CtlListItem{};
            // A negative position leaves the index field out of the mask, which appends the row.
            // From 0 on, the row is inserted before the one now at that index.
            items[i].fieldMask = CtlListItem::FIELD_TEXT | CtlListItem::FIELD_STATE |
                                 CtlListItem::FIELD_VALUE |
                                 (at >= 0 ? uint32_t(CtlListItem::FIELD_INDEX) : 0u);
            // The texts were passed by value, which gives writable buffers that stay alive until
            // the message returns.
            items[i].text = texts[i].data();
            items[i].state = state;
            items[i].index = at;
            items[i].value = value;
        }
        FrameSendMsg(list, CTL_LIST_MSG_INSERT_ROW, items.data(), nullptr);
    }
    static std::u16string Text(uint32_t list, int32_t row, uint32_t column = 0) {
        // The question mark tells a message that wrote nothing from a cell whose text is empty,
        // which is what an undecoded cell answers.
        char16_t buffer[32] = u"?";
        CtlListItem get{};
        get.fieldMask = CtlListItem::FIELD_TEXT;
        // The index picks the row even though the mask names only the text; the mask says which
        // fields to read back.
        get.index = row;
        get.column = column;
        get.text = buffer;
        get.textLength = 32;
        FrameSendMsg(list, CTL_LIST_MSG_GET_ITEM, &get, nullptr);
        return buffer;
    }
    static int32_t Selection(uint32_t list) {
        // Starts at -2 because -1 is a real answer, meaning that no row is selected.
        int32_t sel = -2;
        FrameSendMsg(list, CTL_LIST_MSG_GET_SELECTION, &sel, nullptr);
        return sel;
    }
    static int32_t Top(uint32_t list) {
        int32_t top = -2;
        FrameSendMsg(list, CTL_LIST_MSG_GET_TOP_ROW, &top, nullptr);
        return top;
    }
    // Sends the content update directly, with every mask bit set and both rects covering the whole
    // frame, so that the list draws at once and the results can be checked right after.
    static void Build(uint32_t list) {
        Coord2f size{0, 0};
        FrameGetRect(list, nullptr, &size, nullptr, nullptr);
        FrameUpdateContentParams p{0xFFFFFFFFu, size, Rect2f{0, 0, size.x, size.y},
                                   Rect2f{0, 0, size.x, size.y}};
        IFrameSend(IFrameFromId(list), FRAME_MSG_UPDATE_CONTENT, &p, nullptr);
    }
    static CtlListCellRef Hit(uint32_t list, float x, float y) {
        // Starts at -9 because a miss is reported as -1 in both row and column.
        CtlListCellRef ref{-9, -9};
        CtlListHitTest h{x, y, &ref.row, &ref.column};
        FrameSendMsg(list, CTL_LIST_MSG_HIT_TEST, &h, nullptr);
        return ref;
    }
    uint32_t m_parent = 0;
};

// Each column takes one spacing, the last one too: 212 - 3 * 4 leaves 200, split into 100, 50 and
// the remaining 50. The columns therefore cover 0 to 100, 104 to 154 and 158 to 208.
TEST_F(CtlListTest, ColumnsSplitTheCellAreaByTheirFractions) {
    s_metrics.columnSpacing = 4;
    const float widths[] = {0.5f, 0.25f};
    CtlListCreate create{3, widths, nullptr};
    const uint32_t list = Make(0, &create, Coord2f{212, 100});
    Insert(list, {u"a", u"b", u"c"});
    Build(list);
    struct Case {
        float x;
        int32_t column;
    };
    // The points lie just inside and just outside those edges. In a gap the row is -1 as well,
    // although y 90 is within row 0.
    for (const Case& c : {Case{0, 0}, Case{99.9f, 0}, Case{103, -1}, Case{104, 1}, Case{157, -1},
                          Case{158, 2}, Case{207.9f, 2}}) {
        const CtlListCellRef ref = Hit(list, c.x, 90);
        EXPECT_EQ(ref.column, c.column) << c.x;
        EXPECT_EQ(ref.row, c.column < 0 ? -1 : 0) << c.x;
    }
    // The texts are drawn in the cells from the top, each at its column's width.
    ASSERT_EQ(ctltest::s_drawn.size(), 3u);
    EXPECT_EQ(ctltest::s_drawn[2].text, u"c");
    // The rect is relative to the cell: the third column starts at x 158, yet its right edge here
    // is its width, 50.
    EXPECT_FLOAT_EQ(ctltest::s_drawn[2].rect.x1, 50);
    EXPECT_FLOAT_EQ(ctltest::s_drawn[2].rect.y1, 20);

    // Without a create record: one column of width 1; {0.5, 0.3} for three leaves 0.2.
    s_metrics.columnSpacing = 0;
    const uint32_t one = Make(0, nullptr, Coord2f{100, 100});
    Insert(one, {u"x"});
    Build(one);
    EXPECT_EQ(Hit(one, 99, 90).column, 0);
    const float w3[] = {0.5f, 0.3f};
    CtlListCreate three{3, w3, nullptr};
    s_metrics.columnSpacing = 0;
    const uint32_t list3 = Make(0, &three, Coord2f{100, 100});
    Insert(list3, {u"a", u"b", u"c"});
    Build(list3);
    // The third column begins at 50 + 30 = 80. The points lie a tenth to either side, so float
    // rounding of the fractions can't decide the outcome.
    EXPECT_EQ(Hit(list3, 79.9f, 90).column, 1);
    EXPECT_EQ(Hit(list3, 80.1f, 90).column, 2);
}

// The header is row 0, so the ten inserted rows have the indices 1 to 10. The top row, however,
// counts scrollable rows only: top 6 puts row 7 directly under the header.
TEST_F(CtlListTest, HeaderStaysOnTopAndPagesAreClamped) {
    std::u16string title = u"title";
    CtlListItem header{};
    header.fieldMask = CtlListItem::FIELD_TEXT;
    header.text = title.data();
    CtlListCreate create{1, nullptr, &header};
    const uint32_t list = Make(CTL_LIST_STYLE_HEADER, &create, Coord2f{100, 100});
    for (int i = 0; i < 10; ++i)
        Insert(list, {u"r" + std::u16string(1, char16_t(u'0' + i))});
    // The layout run in Make came before the rows, so another one is needed for the bar to reflect
    // them.
    FrameLayoutRun();
    // The scroll bar took its width; page rows: header plus four rows fill 100.
    const uint32_t bar = FrameGetChild(list, CTL_LIST_CODE_SCROLL);
    uint32_t size = 0;
    FrameSendMsg(bar, CTL_SCROLL_MSG_GET_SIZE, nullptr, &size);
    EXPECT_EQ(size, 4u);
    // Row 9 can't become the top: with ten rows and four to a page, the last full page starts at
    // 10 - 4 = 6.
    FrameSendMsg(list, CTL_LIST_MSG_SCROLL_TO_ROW, reinterpret_cast<void*>(9), nullptr);
    EXPECT_EQ(Top(list), 6);
    Build(list);
    // Each band is 20 high: the header at 80 to 100, row 7 at 60 to 80 and row 10 at 0 to 20.
    EXPECT_EQ(Hit(list, 5, 85).row, 0) << "the header stays at the top";
    EXPECT_EQ(Hit(list, 5, 65).row, 7);
    EXPECT_EQ(Hit(list, 5, 5).row, 10);
    // The header cannot be selected, by key or by mouse.
    FrameSendMsg(list, CTL_LIST_MSG_SET_SELECTION, reinterpret_cast<void*>(0), nullptr);
    EXPECT_EQ(Selection(list), -1);
    EXPECT_EQ(Text(list, 0), u"title");
}

// Four rows of 20 fit in the height of 80, so with ten rows the top row ranges from 0 to 6.
TEST_F(CtlListTest, ScrollBarStepsMoveTheTopRowByVisibleRows) {
    const uint32_t list = Make(0, nullptr, Coord2f{100, 80});
    for (int i = 0; i < 10; ++i)
        Insert(list, {u"row"});
    FrameLayoutRun();
    const uint32_t bar = FrameGetChild(list, CTL_LIST_CODE_SCROLL);
    FrameSendMsg(list, CTL_LIST_MSG_SCROLL_TO_ROW, reinterpret_cast<void*>(2), nullptr);
    Build(list);
    struct Step {
        uint32_t notify;
        intptr_t p1;
        int32_t top;
    };
    // Each step starts from the top row the one before it left, so their order matters. A page
    // down from 2 shows rows 2 to 5 and makes 5 the top. Position 9 is clamped to 6, and a further
    // line down stays there.
    const Step steps[] = {
        {CTL_SCROLL_NOTIFY_PAGE_INC, 0, 5}, {CTL_SCROLL_NOTIFY_PAGE_DEC, 0, 0},
        {CTL_SCROLL_NOTIFY_LINE_INC, 0, 1}, {CTL_SCROLL_NOTIFY_LINE_DEC, 0, 0},
        {CTL_SCROLL_NOTIFY_POSITION, 9, 6}, {CTL_SCROLL_NOTIFY_LINE_INC, 0, 6},
    };
    for (const Step& s : steps) {
        // Plays the bar's part: the list receives the notification as its parent, without any
        // mouse input.
        FrameNotifyParent(bar, s.notify, reinterpret_cast<void*>(s.p1), nullptr);
        Build(list);
        EXPECT_EQ(Top(list), s.top) << s.notify;
        int32_t pos = -1;
        // The list must also write its clamped position back to the bar, or the thumb and the rows
        // would disagree.
        FrameSendMsg(bar, CTL_SCROLL_MSG_GET_POS, nullptr, &pos);
        EXPECT_EQ(pos, s.top);
    }
    // The wheel: up (positive) moves toward row 0.
    FrameMsgMouse wheel{uint32_t(120), 0, 5, 5, 1, 0, 0};
    IFrameSend(IFrameFromId(list), FRAME_MSG_MOUSE_WHEEL, &wheel, nullptr);
    EXPECT_EQ(Top(list), 5);

    // Rows that stack from the bottom: row 0 lowest, the wheel the other way.
    const uint32_t up = Make(CTL_LIST_STYLE_ORIGIN_BOTTOM, nullptr, Coord2f{100, 80});
    for (int i = 0; i < 10; ++i)
        Insert(up, {u"row"});
    FrameLayoutRun();
    Build(up);
    EXPECT_EQ(Hit(up, 5, 5).row, 0);
    // The same positive wheel that took the first list from 6 to 5 takes this one from 0 to 1.
    IFrameSend(IFrameFromId(up), FRAME_MSG_MOUSE_WHEEL, &wheel, nullptr);
    EXPECT_EQ(Top(up), 1);
}

// The selection belongs to the row and not to the index: "d" is selected at 3, is pushed to 4 by
// the insert at 2, and goes to 0 with the move.
TEST_F(CtlListTest, SelectionFollowsInsertsMovesAndRemovals) {
    const uint32_t list = Make(0, nullptr, Coord2f{100, 200});
    for (int i = 0; i < 5; ++i)
        Insert(list, {std::u16string(1, char16_t(u'a' + i))});
    FrameSendMsg(list, CTL_LIST_MSG_SET_SELECTION, reinterpret_cast<void*>(3), nullptr);
    Insert(list, {u"new"}, 0, 2);
    EXPECT_EQ(Selection(list), 4);
    EXPECT_EQ(Text(list, 4), u"d");
    EXPECT_EQ(Text(list, 2), u"new");
    CtlListMoveRow move{4, 0};
    FrameSendMsg(list, CTL_LIST_MSG_MOVE_ROW, &move, nullptr);
    EXPECT_EQ(Selection(list), 0);
    EXPECT_EQ(Text(list, 0), u"d");
    EXPECT_TRUE(s_listLog.empty()) << "none of these notify";

    // Removing the selected row 2 of five: the next candidate below the gap, then upward,
    // then downward, skipping disabled rows.
    struct Case {
        std::vector<uint32_t> disabled; // states of rows 0..4
        int32_t want;
    };
    const Case cases[] = {
        {{0, 0, 0, 0, 0}, 2},
        {{0, 0, 0, 1, 0}, 1},
        {{1, 1, 0, 1, 0}, 3},
    };
    // The wanted index counts after the removal: in the first case old row 3 closes the gap and
    // becomes 2, and in the last one old row 4 becomes 3.
    for (const Case& c : cases) {
        const uint32_t l = Make(0, nullptr, Coord2f{100, 200});
        for (uint32_t state : c.disabled)
            Insert(l, {u"r"}, state);
        FrameSendMsg(l, CTL_LIST_MSG_SET_SELECTION, reinterpret_cast<void*>(2), nullptr);
        s_listLog.clear();
        // Passing -1 removes the selected row. The log must show the removal before the new
        // selection.
        FrameSendMsg(l, CTL_LIST_MSG_REMOVE_ROW, reinterpret_cast<void*>(-1), nullptr);
        EXPECT_EQ(Selection(l), c.want);
        EXPECT_EQ(s_listLog, (std::vector<std::string>{"7 2", "17 " + std::to_string(c.want)}));
        FrameDestroy(l);
    }
    s_listLog.clear();
    FrameSendMsg(list, CTL_LIST_MSG_CLEAR, nullptr, nullptr);
    // The list holds the five rows and the inserted one. Six rows give six entries, so losing the
    // selection adds no notification of its own.
    EXPECT_EQ(s_listLog.size(), 6u);
    EXPECT_EQ(s_listLog.front(), "7 5") << "the last row goes first";
    EXPECT_EQ(Selection(list), -1);
}

TEST_F(CtlListTest, CellTextsArriveLaterAndAgainAfterALanguageChange) {
    ctltest::InstallText(true);
    const uint32_t list = Make(0, nullptr, Coord2f{100, 200});
    Insert(list, {u"one"}, 0, -1, 11);
    Insert(list, {u"two"}, 0, -1, 22);
    EXPECT_EQ(Text(list, 0), u"");
    CtlListItem find{};
    find.fieldMask = CtlListItem::FIELD_TEXT;
    std::u16string two = u"two";
    find.text = two.data();
    // The search writes its result into the index of the same record, and -1 means that no row
    // matched.
    FrameSendMsg(list, CTL_LIST_MSG_FIND_ROW, &find, nullptr);
    EXPECT_EQ(find.index, -1) << "an undecoded cell never matches";
    // An undecoded cell measures 3 high and draws a black line, no text.
    ctltest::s_drawn.clear();
    Build(list);
    EXPECT_TRUE(ctltest::s_drawn.empty());

    ctltest::DeliverAll();
    EXPECT_EQ(Text(list, 1), u"TWO");
    FrameSendMsg(list, CTL_LIST_MSG_FIND_ROW, &find, nullptr);
    EXPECT_EQ(find.index, 1) << "matched by the coded text";
    // The mask alone chooses what is compared: the record still points at "two", which would match
    // row 1, but the value 11 finds row 0.
    find.fieldMask = CtlListItem::FIELD_VALUE;
    find.value = 11;
    FrameSendMsg(list, CTL_LIST_MSG_FIND_ROW, &find, nullptr);
    EXPECT_EQ(find.index, 0);

    FrameMsgLanguage lang{1, 0};
    // The change drops the decoded texts at once and asks for each cell's text again, hence an
    // empty text and two pending requests.
    IFrameSend(IFrameFromId(list), FRAME_MSG_LANGUAGE, &lang, nullptr);
    EXPECT_EQ(Text(list, 1), u"");
    EXPECT_EQ(ctltest::s_pending.size(), 2u);
    ctltest::DeliverAll();
    EXPECT_EQ(Text(list, 0), u"ONE");
    // A short buffer is filled and terminated.
    char16_t small[3] = u"??";
    CtlListItem get{};
    get.fieldMask = CtlListItem::FIELD_TEXT;
    get.text = small;
    // The length counts the terminator, so three characters hold two of "ONE".
    get.textLength = 3;
    FrameSendMsg(list, CTL_LIST_MSG_GET_ITEM, &get, nullptr);
    EXPECT_EQ(std::u16string(small), u"ON");
}

// The later set carries a null text that its mask doesn't name. Were it copied regardless, the
// cell would lose both the pending result and the coded text that a language change needs.
TEST_F(CtlListTest, ACellKeepsItsTextWhenLaterSetsNameOtherFields) {
    ctltest::InstallText(true);
    const uint32_t list = Make(0, nullptr, Coord2f{100, 200});
    Insert(list, {u"one"});
    // A state change while the decode is pending: the decoded text still lands.
    CtlListItem set{};
    set.fieldMask = CtlListItem::FIELD_STATE;
    set.index = 0;
    set.state = CTL_LIST_STATE_SINGLE_LINE;
    FrameSendMsg(list, CTL_LIST_MSG_SET_ITEM, &set, nullptr);
    ctltest::DeliverAll();
    EXPECT_EQ(Text(list, 0), u"ONE");
    // And a language change decodes it again.
    FrameMsgLanguage lang{1, 0};
    IFrameSend(IFrameFromId(list), FRAME_MSG_LANGUAGE, &lang, nullptr);
    EXPECT_EQ(Text(list, 0), u"");
    // One request for the one cell shows that its coded text outlived the state change.
    ASSERT_EQ(ctltest::s_pending.size(), 1u);
    ctltest::DeliverAll();
    EXPECT_EQ(Text(list, 0), u"ONE");
}

// Row 1 is disabled throughout: keys skip it and a press on it does nothing, yet hovering still
// reports it.
TEST_F(CtlListTest, KeysAndTheMouseSelectWithNotifications) {
    const uint32_t list = Make(0, nullptr, Coord2f{100, 200});
    Insert(list, {u"a"}, 0, -1, 100);
    Insert(list, {u"b"}, 1, -1, 101);
    Insert(list, {u"c"}, 0, -1, 102);
    Build(list);
    ASSERT_EQ(FrameSetFocus(list), list);
    // Cleared after taking the focus, so the entries below come from the keys alone.
    s_listLog.clear();
    for (uint32_t key : {KEY_DOWN, KEY_DOWN, KEY_DOWN, KEY_UP, KEY_TAB}) {
        Down(key);
        Up(key);
    }
    // Down goes from no selection to row 0, then past row 1 to row 2. At the end it stays on 2 but
    // notifies again, and the closing Tab likewise reports row 0 once more.
    EXPECT_EQ(s_listLog, (std::vector<std::string>{"17 0", "17 2", "17 2", "17 0", "17 0"}));

    // Rows are 20 high from the top: row 1 (disabled) at 160..180, row 2 at 140..160.
    s_listLog.clear();
    FrameMsgMouse down{0, 0, 10, 150, 1, FRAME_MOUSE_LEFT, 0};
    IFrameSend(IFrameFromId(list), FRAME_MSG_MOUSE_DOWN, &down, nullptr);
    FrameMsgMouse up{0, 0, 10, 150, 1, 0, 0};
    IFrameSend(IFrameFromId(list), FRAME_MSG_MOUSE_UP, &up, nullptr);
    FrameMsgMouse disabled{0, 0, 10, 170, 1, FRAME_MOUSE_LEFT, 0};
    IFrameSend(IFrameFromId(list), FRAME_MSG_MOUSE_DOWN, &disabled, nullptr);
    // A click gives selection, press and activation, in this order. The press on disabled row 1
    // adds no entry and leaves row 2 selected.
    EXPECT_EQ(s_listLog, (std::vector<std::string>{"17 2", "8 2,0 v102", "10 2"}));
    EXPECT_EQ(Selection(list), 2);

    // Hovering from one cell to the next: leave before enter.
    s_listLog.clear();
    // 190 enters row 0 and 170 crosses to row 1. 170.5 is still the same cell and logs nothing. 10
    // is below the last row, so there is a leave without an enter.
    for (float y : {190.0f, 170.0f, 170.5f, 10.0f}) {
        FrameMsgMouse move{5, 0, 10, y, 1, 0, 0};
        IFrameSend(IFrameFromId(list), FRAME_MSG_MOUSE_MOVE, &move, nullptr);
    }
    EXPECT_EQ(s_listLog, (std::vector<std::string>{"18 0,0", "19 0,0", "18 1,0", "19 1,0"}));
}

// Uses the input helpers in place of messages sent straight to the list, so finding the frame
// under the mouse and moving the focus are covered too.
TEST_F(CtlListTest, ClickThroughTheWindowSelectsAndActivates) {
    const uint32_t list = Make(CTL_STYLE_TAB_STOP, nullptr, Coord2f{100, 200});
    Insert(list, {u"a"});
    Insert(list, {u"b"});
    FrameLayoutRun();
    Build(list);
    s_listLog.clear();
    Press(0, 10, 170, FRAME_MOUSE_LEFT); // row 1: 160..180 from the list's bottom at 0
    Release(0, 10, 170, 0);
    EXPECT_EQ(Selection(list), 1);
    EXPECT_EQ(FrameGetFocus(), list);
    EXPECT_EQ(s_listLog, (std::vector<std::string>{"17 1", "8 1,0 v0", "10 1"}));
    FrameEnable(list, false);
    s_listLog.clear();
    // Aims at row 0, an enabled and unselected row that would log a selection if the list itself
    // weren't disabled.
    Press(0, 10, 190, FRAME_MOUSE_LEFT);
    Release(0, 10, 190, 0);
    EXPECT_TRUE(s_listLog.empty()) << "a disabled list hears no clicks";
}

// The parent of an owner-drawn list: every cell 30 high; the cells drawn are logged.
std::vector<std::pair<int32_t, int32_t>> s_ownerDrawn;
// Three rows of 20 fit in the height of 60. Row 7 is outside the first page, and still exactly one
// band is asked for after it is selected.
TEST_F(CtlListTest, OnlyASelectedRowAsksForItsBandWithValueOne) {
    const float widths[] = {1.0f};
    const CtlListCreate create{1, widths, nullptr};
    const uint32_t list = Make(0, &create, Coord2f{100, 60});
    FrameAddClass(list, ElementSpyProc, 0);
    for (int i = 0; i < 10; ++i)
        Insert(list, {u"row"});
    FrameLayoutRun();
    struct Case {
        int32_t selection;
        std::vector<std::string> want;
    } cases[] = {
        {-1, {}},
        {0, {"1/1"}},
        {7, {"1/1"}},
    };
    for (const Case& c : cases) {
        // The cast through intptr_t keeps -1 intact when it is widened to a pointer.
        FrameSendMsg(list, CTL_LIST_MSG_SET_SELECTION, reinterpret_cast<void*>(intptr_t(c.selection)),
                     nullptr);
        // Cleared after the selection message, so only requests made by the build are compared.
        s_elements.clear();
        Build(list);
        EXPECT_EQ(s_elements, c.want) << c.selection;
    }
}

// Answers the measuring by writing through the size pointer in the record, and checks in each draw
// that the 30 it gave comes back as the cell's height.
int OwnerParentProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    if (hdr->msgId == FRAME_MSG_NOTIFY) {
        const auto& n = *static_cast<const FrameNotify*>(p1);
        if (n.notifyId == CTL_LIST_NOTIFY_MEASURE_CELL) {
            const auto& m = *static_cast<const CtlListNotifyMeasureCell*>(n.param1);
            *m.outSize = Coord2f{m.availWidth / 2, 30};
        } else if (n.notifyId == CTL_LIST_NOTIFY_DRAW_CELL) {
            const auto& d = *static_cast<const CtlListNotifyDrawCell*>(n.param1);
            s_ownerDrawn.emplace_back(d.row, d.column);
            EXPECT_FLOAT_EQ(d.rect.y1, 30);
            EXPECT_NE(d.models, nullptr);
        }
    }
    return FrameCallBaseProc(hdr, p1, p2);
}

TEST_F(CtlListTest, OwnerDrawnCellsAreMeasuredAndDrawnByTheParent) {
    s_ownerDrawn.clear();
    const uint32_t owner = FrameCreate(0, 0, 7, OwnerParentProc, nullptr, nullptr);
    FrameSetRect(owner, Coord2f{0, 0}, Coord2f{400, 400});
    const float widths[] = {0.5f};
    CtlListCreate create{2, widths, nullptr};
    // Created directly, since Make would attach the list to the logging parent. No metrics skin is
    // added either, so borders and spacings stay zero.
    const uint32_t list = FrameCreate(owner, CTL_LIST_STYLE_OWNER_DRAW | CTL_LIST_STYLE_NO_SELECT,
                                      4, CtlListProc, &create, nullptr);
    FrameSetRect(list, Coord2f{0, 0}, Coord2f{100, 100});
    for (int i = 0; i < 5; ++i)
        Insert(list, {u"a", u"b"});
    FrameLayoutRun();
    Build(list);
    // Three rows of 30 fit in 100 (the bar took its width); only they are drawn.
    EXPECT_EQ(s_ownerDrawn, (std::vector<std::pair<int32_t, int32_t>>{
                                {0, 0}, {0, 1}, {1, 0}, {1, 1}, {2, 0}, {2, 1}}));
    // From the top, row 0 covers 70 to 100, row 1 covers 40 to 70 and row 2 covers 10 to 40. The
    // 10 units left over are too few for a fourth row.
    EXPECT_EQ(Hit(list, 5, 45).row, 1);
    FrameSendMsg(list, CTL_LIST_MSG_SET_SELECTION, reinterpret_cast<void*>(1), nullptr);
    EXPECT_EQ(Selection(list), -1) << "nothing is selected in a list without selection";
}

// The parent of an owner-drawn list whose header (row 0) is 50 high and rows 10.
std::vector<int32_t> s_tallHeaderDrawn;
// Gives row 0 a height of its own, so the header can outgrow the list while the other rows still
// fit.
int TallHeaderParentProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    if (hdr->msgId == FRAME_MSG_NOTIFY) {
        const auto& n = *static_cast<const FrameNotify*>(p1);
        if (n.notifyId == CTL_LIST_NOTIFY_MEASURE_CELL) {
            const auto& m = *static_cast<const CtlListNotifyMeasureCell*>(n.param1);
            *m.outSize = Coord2f{10, m.row == 0 ? 50.0f : 10.0f};
        } else if (n.notifyId == CTL_LIST_NOTIFY_DRAW_CELL) {
            s_tallHeaderDrawn.push_back(static_cast<const CtlListNotifyDrawCell*>(n.param1)->row);
        }
    }
    return FrameCallBaseProc(hdr, p1, p2);
}

TEST_F(CtlListTest, AHeaderTallerThanTheListIsNeitherDrawnNorHit) {
    s_tallHeaderDrawn.clear();
    const uint32_t owner = FrameCreate(0, 0, 7, TallHeaderParentProc, nullptr, nullptr);
    FrameSetRect(owner, Coord2f{0, 0}, Coord2f{400, 400});
    CtlListItem header{};
    CtlListCreate create{1, nullptr, &header};
    const uint32_t list = FrameCreate(owner, CTL_LIST_STYLE_OWNER_DRAW | CTL_LIST_STYLE_HEADER, 4,
                                      CtlListProc, &create, nullptr);
    // The height of 40 is less than the header's 50 but exactly four rows of 10, so row 5 is left
    // out as well.
    FrameSetRect(list, Coord2f{0, 0}, Coord2f{100, 40});
    for (int i = 0; i < 5; ++i)
        Insert(list, {u"a"});
    FrameLayoutRun();
    Build(list);
    // Rows 1 to 4 fill the 40 units from the top; the header has no room.
    EXPECT_EQ(s_tallHeaderDrawn, (std::vector<int32_t>{1, 2, 3, 4}));
    // With the header gone, row 1 takes the top band from 30 to 40, and row 4 ends at the bottom.
    EXPECT_EQ(Hit(list, 5, 35).row, 1);
    EXPECT_EQ(Hit(list, 5, 5).row, 4);
}

using CtlListDeathTest = CtlListTest;

// Each EXPECT_DEATH runs its statement in a child process, so the list here is unchanged and
// serves the next check. The second argument must match the failed assertion's output, which ties
// each death to its own condition.
TEST_F(CtlListDeathTest, HeaderRowCannotBeRemovedOrMoved) {
    std::u16string title = u"t";
    CtlListItem header{};
    header.fieldMask = CtlListItem::FIELD_TEXT;
    header.text = title.data();
    CtlListCreate create{1, nullptr, &header};
    const uint32_t list = Make(CTL_LIST_STYLE_HEADER, &create, Coord2f{100, 100});
    Insert(list, {u"a"});
    EXPECT_DEATH(FrameSendMsg(list, CTL_LIST_MSG_REMOVE_ROW, reinterpret_cast<void*>(0), nullptr),
                 "CTL_LIST_INDEX_HEADER");
    // Row 1 is a valid source, so only the destination, the header's place, can stop the move.
    CtlListMoveRow move{1, 0};
    EXPECT_DEATH(FrameSendMsg(list, CTL_LIST_MSG_MOVE_ROW, &move, nullptr), "msg.dstIndex");
    // With two columns one fraction is read, and 1.5 is more than the whole width of 1 that the
    // columns share, so creation itself fails.
    const float bad[] = {1.5f};
    CtlListCreate tooWide{2, bad, nullptr};
    EXPECT_DEATH(Make(0, &tooWide, Coord2f{10, 10}), "colWidth <= remainingWidth");
}

class CtlListDrawTest : public ctltest::CtlTest {};

// The style fields count only when the mask names them. Here the cell's own colour must reach the
// drawn text in place of a default.
TEST_F(CtlListDrawTest, StyledCellsDrawInTheirOwnColourAndEffects) {
    const uint32_t list = Ctl(CtlListProc, 0, 0, 0, 200, 100);
    CtlListItem items[1] = {};
    items[0].fieldMask = CtlListItem::FIELD_TEXT | CtlListItem::FIELD_STYLE;
    items[0].text = const_cast<char16_t*>(u"styled");
    items[0].textColor = 0xFF112233;
    items[0].textEffects = 0x2;
    FrameSendMsg(list, CTL_LIST_MSG_INSERT_ROW, items, nullptr);
    FrameLayoutRun();
    const auto drawn = Draw(list, 0xFFFFFFFFu, 200, 100);
    ASSERT_EQ(drawn.size(), 1u);
    EXPECT_EQ(drawn[0].text, u"styled");
    EXPECT_EQ(drawn[0].color, 0xFF112233u);
    // Masked to the bit that was set, so other effect bits may be present without failing the
    // check.
    EXPECT_EQ(drawn[0].effects & 0x2, 0x2u);
}

} // namespace ctllist_test
