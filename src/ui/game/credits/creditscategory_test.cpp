/*
 * Drives the credits window and its entries through real frames: sample records are loaded,
 * messages are delivered by hand, and the resulting children, texts and rectangles are read back.
 * The fixture swaps in a clock that the tests advance themselves, so the roll can be stopped just
 * short of its end and then pushed past it. Decoded texts are mostly handed straight to an entry,
 * which makes splitting and refilling independent of when a decode would finish. One test replaces
 * the decoder instead, to record what an entry asks for.
 */
#include "ui/game/credits/creditscategory.h"

#include "base/rtl/time.h"
#include "controls/ctldropdown.h"
#include "controls/ctlframelist.h"
#include "controls/ctltext.h"
#include "controls/ctlview.h"
#include "event/frame/frame_seams_test_util.h"
#include "event/frame/frameapi.h"
#include "event/frame/frametext.h"
#include "const/const.h"
#include "const/consttext.h"
#include "ui/controls/uictledit_test_util.h"
#include "tests/const/const_writer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {
namespace creditscategorytest {

constexpr uint32_t NONE = CREDITS_TEXT_NONE;

// Credits records: section 2 with two records, section 3 with three, section 6 with one.
class CreditsTest : public uiskintest::UiCtlTextTest {
  protected:
    void SetUp() override {
        UiCtlTextTest::SetUp();
        // The context clock has to be in place before a window is created, since the roll reads
        // its starting time in OnCreate. From then on time moves through TimeContextAdvance.
        TimeUseContextClock();
        TimeContextSet(130000000000000000ull, 1000);
        consttest::ConstFileWriter w = consttest::SampleWriter();
        // The words of a record are its section, then the ids of title, subtitle, lines and pairs.
        // Each title id starts with its section's digit, so 31 is the second record of section 3
        // and a wrong entry shows up by its number.
        w.Add(53, 20,
              {consttest::Rec().Words({2, 20, NONE, NONE, NONE}),
               consttest::Rec().Words({2, 21, NONE, NONE, NONE}),
               consttest::Rec().Words({3, 30, NONE, NONE, NONE}),
               consttest::Rec().Words({3, 31, NONE, NONE, NONE}),
               consttest::Rec().Words({3, 32, NONE, NONE, NONE}),
               consttest::Rec().Words({6, 60, NONE, NONE, NONE})});
        const consttest::Bytes file = w.Write();
        ASSERT_TRUE(ConstLoad(file.data(), uint32_t(file.size())));
    }
    // Undoes SetUp in reverse, so the next test does not inherit the records or the clock.
    void TearDown() override {
        ConstUnload();
        TimeUseOsClock();
        UiCtlTextTest::TearDown();
    }
    // The section is sent as the pointer's value, which is how the window's procedure reads it.
    static void Set(uint32_t window, uint32_t section) {
        FrameSendMsg(window, CREDITS_CATEGORY_MSG_SET, reinterpret_cast<void*>(uintptr_t(section)),
                     nullptr);
    }
    // For the interactive form alone: there the list is the page of a view. In a roll the child
    // under this code is already the list.
    static uint32_t InteractiveList(uint32_t window) {
        return CtlViewGetPage(FrameGetChild(window, CREDITS_CATEGORY_CHILD_LIST));
    }
    // The first-record titles of the list's entries, in list order.
    static std::vector<uint32_t> Titles(uint32_t list) {
        std::vector<uint32_t> titles;
        // Item codes come from the record cursor and need not be consecutive, so gaps are skipped
        // and not taken as the end.
        for (uint32_t code = 1; code < 16; ++code)
            if (const uint32_t item = CtlFrameListGetItemFrameId(list, code)) {
                CArray<char16_t> coded(16);
                CtlTextGetCodedText(FrameGetChild(item, CREDITS_ENTRY_CHILD_TITLE), &coded);
                // A title is recognised by comparing its coded text with the coded form of the six
                // sample ids. An entry whose title matches none of them adds nothing to the
                // result.
                for (uint32_t t : {20u, 21u, 30u, 31u, 32u, 60u})
                    if (coded.Count() && std::u16string(coded.Ptr()) == TextEncodeId(t))
                        titles.push_back(t);
            }
        return titles;
    }
    // Stands in for a finished decode. The value is the tag of the block, that is, its first child
    // code.
    static void Decoded(uint32_t entry, uint32_t value, const char16_t* text) {
        FrameMsgTextDecoded d{value, text};
        Deliver(entry, FRAME_MSG_TEXT_DECODED, &d, nullptr);
    }
    // Returns "-" for a child that does not exist, so a missing child can be told from one with an
    // empty text.
    static std::u16string Shown(uint32_t entry, uint32_t code) {
        const uint32_t child = FrameGetChild(entry, code);
        if (!child)
            return u"-";
        CArray<char16_t> text(16);
        CtlTextGetDecodedText(child, &text);
        return text.Count() ? std::u16string(text.Ptr()) : std::u16string();
    }
    // Turns position and size into edges. As y grows upward, y1 is the upper edge.
    static Rect2f RectOf(uint32_t frame) {
        Coord2f pos{}, size{}, parent{};
        FrameGetRect(frame, &pos, &size, &parent, nullptr);
        return {pos.x, pos.y, pos.x + size.x, pos.y + size.y};
    }
    // The words are given in record order. The default width of 400 puts the middle, where the
    // pairs meet, at 200. Another call overwrites m_record, which does not disturb an earlier
    // entry, as that one took what it needed when it was created.
    uint32_t Entry(const std::vector<uint32_t>& words, float w = 400) {
        m_record = ConstFeatText{words[0], {words[1], words[2], words[3], words[4]}};
        return Ctl(CreditsEntryProc, 0, 0, 0, w, 300, &m_record, 9);
    }
    ConstFeatText m_record{};
};

} // namespace creditscategorytest
} // namespace

using namespace creditscategorytest;

TEST_F(CreditsTest, TheInteractiveWindowListsASectionAndFollowsItsChapterChoice) {
    // 0x1020 contains the 0x1000 bit that selects the interactive form.
    const uint32_t window = Ctl(CreditsCategoryProc, 0x1020, 0, 0, 300, 300, nullptr, 3);
    ASSERT_TRUE(window);
    const uint32_t drop = FrameGetChild(window, CREDITS_CATEGORY_CHILD_CHAPTERS);
    ASSERT_TRUE(drop);
    ASSERT_EQ(CtlDropListGetCount(drop), CREDITS_CATEGORY_CHAPTERS);
    for (uint32_t i = 0; i < CREDITS_CATEGORY_CHAPTERS; ++i)
        EXPECT_EQ(CtlDropListGetItemData(drop, int32_t(i)), i + 1);

    Set(window, 3);
    // Sections count from 1 and list positions from 0, so section 3 is position 2.
    EXPECT_EQ(CtlDropListGetSelection(drop), 2);
    EXPECT_EQ(Titles(InteractiveList(window)), (std::vector<uint32_t>{30, 31, 32}));
    // A section without records empties the list and still shows its chapter.
    Set(window, 5);
    EXPECT_EQ(CtlDropListGetSelection(drop), 4);
    EXPECT_TRUE(CtlFrameListIsEmpty(InteractiveList(window)));
    // Sections beyond the chapters list their records and leave the choice alone.
    Set(window, 6);
    // Still the position of section 5: for section 6 the window logs an error and does not touch
    // the choice.
    EXPECT_EQ(CtlDropListGetSelection(drop), 4);
    EXPECT_EQ(Titles(InteractiveList(window)), std::vector<uint32_t>{60});
    // Section 0 matches no record and no chapter, yet the records of section 6 must be gone.
    Set(window, 0);
    EXPECT_TRUE(CtlFrameListIsEmpty(InteractiveList(window)));

    // Choosing a chapter lists its section.
    CtlDropListSetSelection(drop, 1);
    // Carries just what the window checks, the child's code and the notification id. The section
    // comes from the drop list itself: position 1 holds item data 2.
    FrameNotify n{drop, CREDITS_CATEGORY_CHILD_CHAPTERS, CTL_DROPLIST_NOTIFY_SELECTION, nullptr,
                  nullptr};
    Deliver(window, FRAME_MSG_NOTIFY, &n, nullptr);
    EXPECT_EQ(Titles(InteractiveList(window)), (std::vector<uint32_t>{20, 21}));

    // The chapter choice runs across the top, the list fills the rest.
    FrameLayoutRun();
    // The choice touches the top at 300, the view begins where the choice ends and reaches down to
    // 0, so there is neither a gap nor an overlap.
    const Rect2f d = RectOf(drop), v = RectOf(FrameGetChild(window, CREDITS_CATEGORY_CHILD_LIST));
    EXPECT_FLOAT_EQ(d.y1, 300);
    EXPECT_FLOAT_EQ(v.y1, d.y0);
    EXPECT_FLOAT_EQ(v.y0, 0);
    EXPECT_FLOAT_EQ(v.x1 - v.x0, 300);
}

TEST_F(CreditsTest, TheRollRisesByElapsedTimeAndEndsTheWindowWhenPast) {
    // Section 4 has no records, so its list is 0 high and the roll lasts for the window's height
    // alone. Section 3 adds the height of three entries.
    for (uint32_t section : {3u, 4u}) {
        // The style lacks the 0x1000 bit, which makes this a roll without a chapter choice.
        const uint32_t window = Ctl(CreditsCategoryProc, 0x80, 0, 0, 300, 100, nullptr, 2);
        ASSERT_TRUE(window);
        EXPECT_FALSE(FrameGetChild(window, CREDITS_CATEGORY_CHILD_CHAPTERS));
        Set(window, section);
        FrameLayoutRun();
        const uint32_t list = FrameGetChild(window, CREDITS_CATEGORY_CHILD_LIST);
        // Read before any tick, while the list is still at its starting place.
        const Rect2f r = RectOf(list), win = RectOf(window); // the roll fills its parent
        // The list waits below the window's lower edge.
        EXPECT_FLOAT_EQ(r.y1, 0) << section;
        EXPECT_FLOAT_EQ(r.x1 - r.x0, win.x1 - win.x0);
        // Taken from the real rectangles and not from the 100 asked for, since the window may be
        // given another height.
        const float distance = (win.y1 - win.y0) + (r.y1 - r.y0);
        EXPECT_EQ(section == 4, r.y1 - r.y0 == 0);
        // One long pause moves the whole way at once.
        const uint32_t justShort = uint32_t(distance * 1000 / CREDITS_ROLL_SPEED) - 20;
        // Stops 20 ms early, which at 16 units a second is 0.32 units before the end, so the
        // window must still be there.
        TimeContextAdvance(justShort);
        Deliver(window, FRAME_MSG_UPDATE, nullptr, nullptr);
        ASSERT_TRUE(FrameIsValid(window)) << section;
        // 40 ms more end 20 ms, or 0.32 units, past the distance. The margin on both sides absorbs
        // rounding to whole milliseconds.
        TimeContextAdvance(40);
        Deliver(window, FRAME_MSG_UPDATE, nullptr, nullptr);
        EXPECT_FALSE(FrameIsValid(window)) << section;
    }
}

TEST_F(CreditsTest, AnEntryShowsTitleSubtitleLinesAndPairsMeetingInTheMiddle) {
    // Both block ids are set, so a pairs text stays in the pair block whatever its length.
    const uint32_t entry = Entry({3, 30, 31, 40, 41});
    ASSERT_TRUE(entry);
    CArray<char16_t> coded(16);
    CtlTextGetCodedText(FrameGetChild(entry, CREDITS_ENTRY_CHILD_TITLE), &coded);
    EXPECT_EQ(std::u16string(coded.Ptr()), TextEncodeId(30));
    EXPECT_TRUE(FrameGetChild(entry, CREDITS_ENTRY_CHILD_SUBTITLE));

    // The quoted token keeps its semicolon, so this text makes three lines and not four.
    Decoded(entry, CREDITS_ENTRY_CHILD_LINE, u"one;\"two;three\";four");
    Decoded(entry, CREDITS_ENTRY_CHILD_PAIR, u"Left;Right;Odd");
    const char16_t* lines[] = {u"one", u"two;three", u"four"};
    for (uint32_t i = 0; i < 3; ++i)
        EXPECT_EQ(Shown(entry, CREDITS_ENTRY_CHILD_LINE + i), lines[i]);
    // One past the last line, to show that no extra child was made.
    EXPECT_EQ(Shown(entry, CREDITS_ENTRY_CHILD_LINE + 3), u"-");
    EXPECT_EQ(Shown(entry, CREDITS_ENTRY_CHILD_PAIR), u"Left");
    EXPECT_EQ(Shown(entry, CREDITS_ENTRY_CHILD_PAIR + 1), u"Right");
    // The third entry has an even offset, so it belongs to the left column and stands there
    // without a partner.
    EXPECT_EQ(Shown(entry, CREDITS_ENTRY_CHILD_PAIR + 2), u"Odd");

    FrameLayoutRun();
    // Stacked from the top: title, subtitle, lines; then the pairs meet at x = 200.
    float top = 300;
    // Codes 0 to 4 are the title, the subtitle and the three lines. Each must begin exactly where
    // the one before ended, and be centred on 200, half the entry's width.
    for (uint32_t code : {0u, 1u, 2u, 3u, 4u}) {
        const Rect2f r = RectOf(FrameGetChild(entry, code));
        EXPECT_FLOAT_EQ(r.y1, top) << code;
        EXPECT_NEAR((r.x0 + r.x1) / 2, 200, 0.5f) << code;
        top = r.y0;
    }
    const Rect2f left = RectOf(FrameGetChild(entry, CREDITS_ENTRY_CHILD_PAIR));
    const Rect2f right = RectOf(FrameGetChild(entry, CREDITS_ENTRY_CHILD_PAIR + 1));
    const Rect2f odd = RectOf(FrameGetChild(entry, CREDITS_ENTRY_CHILD_PAIR + 2));
    EXPECT_FLOAT_EQ(left.x1, 200);
    EXPECT_FLOAT_EQ(right.x0, 200);
    EXPECT_FLOAT_EQ(left.y1, top);
    EXPECT_FLOAT_EQ(right.y1, top);
    // The odd entry forms the second row of the left column: it ends at the middle too, and hangs
    // directly below the first.
    EXPECT_FLOAT_EQ(odd.x1, 200);
    EXPECT_FLOAT_EQ(odd.y1, left.y0);

    // Measured: the stack plus the taller column, at least both columns wide.
    const Coord2f m = FrameMeasure(entry, {400, 1000});
    // The left column has two rows and is the taller one, so the lower edge of its last entry
    // marks the full height. 300 is the entry's upper edge.
    EXPECT_NEAR(m.y, 300 - odd.y0, 0.5f);
    // At least, not exactly: a stack wider than both columns together would set the width.
    EXPECT_GE(m.x, (left.x1 - left.x0) + (right.x1 - right.x0));

    // A shorter text after a language change drops the surplus.
    Decoded(entry, CREDITS_ENTRY_CHILD_LINE, u"only");
    Decoded(entry, CREDITS_ENTRY_CHILD_PAIR, u"A;B");
    // Codes 2 and 3 show both halves of a refill: the first child is reused with the new text, the
    // next is destroyed.
    EXPECT_EQ(Shown(entry, CREDITS_ENTRY_CHILD_LINE), u"only");
    EXPECT_EQ(Shown(entry, CREDITS_ENTRY_CHILD_LINE + 1), u"-");
    EXPECT_EQ(Shown(entry, CREDITS_ENTRY_CHILD_PAIR + 1), u"B");
    EXPECT_EQ(Shown(entry, CREDITS_ENTRY_CHILD_PAIR + 2), u"-");
    // A decoded text for no block changes nothing.
    Decoded(entry, 7, u"x;y");
    // 7 lies inside the range of line codes but is not a block's first code, so it is no valid tag
    // and must not create a child.
    EXPECT_EQ(Shown(entry, 7), u"-");
}

TEST_F(CreditsTest, ASinglePairWithoutLinesIsACentredLineAndEmptyRecordsTakeNoRoom) {
    // The lines id is NONE, the condition under which a single pair entry may become a line.
    const uint32_t entry = Entry({3, NONE, NONE, NONE, 41});
    // The trailing semicolon yields no second token, so this counts as one entry.
    Decoded(entry, CREDITS_ENTRY_CHILD_PAIR, u"Solo;");
    EXPECT_EQ(Shown(entry, CREDITS_ENTRY_CHILD_LINE), u"Solo");
    EXPECT_EQ(Shown(entry, CREDITS_ENTRY_CHILD_PAIR), u"-");
    FrameLayoutRun();
    // Centred on 200 like any line; as half a pair it would end there instead.
    const Rect2f r = RectOf(FrameGetChild(entry, CREDITS_ENTRY_CHILD_LINE));
    EXPECT_NEAR((r.x0 + r.x1) / 2, 200, 0.5f);
    // Growing to two entries makes a pair again and leaves no line behind, and back.
    Decoded(entry, CREDITS_ENTRY_CHILD_PAIR, u"A;B");
    EXPECT_EQ(Shown(entry, CREDITS_ENTRY_CHILD_LINE), u"-");
    EXPECT_EQ(Shown(entry, CREDITS_ENTRY_CHILD_PAIR), u"A");
    Decoded(entry, CREDITS_ENTRY_CHILD_PAIR, u"C");
    // Back to one entry: the line is made anew, and both A and B have to go from the pair block.
    EXPECT_EQ(Shown(entry, CREDITS_ENTRY_CHILD_LINE), u"C");
    EXPECT_EQ(Shown(entry, CREDITS_ENTRY_CHILD_PAIR), u"-");

    const uint32_t empty = Entry({3, NONE, NONE, NONE, NONE});
    // No ids means no children, and with nothing to place neither the stack nor the columns take
    // up any size.
    const Coord2f m = FrameMeasure(empty, {400, 1000});
    EXPECT_EQ(m.x, 0);
    EXPECT_EQ(m.y, 0);
    // An entry made without a record stays empty.
    const uint32_t bare = Ctl(CreditsEntryProc, 0, 0, 0, 400, 300, nullptr, 10);
    // The frame itself is still created; it just has no children.
    ASSERT_TRUE(bare);
    EXPECT_FALSE(FrameGetChild(bare, CREDITS_ENTRY_CHILD_TITLE));
}

TEST_F(CreditsTest, ARollTickedBeforeItsFirstLayoutStartsRollingOnceLaidOut) {
    // The game screen creates the roll and fills it; an update tick can come before the
    // layout pass that places the list.
    const uint32_t window = FrameCreate(m_parent, 0x80, 2, CreditsCategoryProc, nullptr, nullptr);
    ASSERT_TRUE(window);
    Set(window, 3);
    // This second passes before the first layout. It must not count towards the roll, neither now
    // nor in the tick after the layout.
    TimeContextAdvance(1000);
    Deliver(window, FRAME_MSG_UPDATE, nullptr, nullptr);
    // Before the layout the distance is still 0, so a roll that moved now would count as finished
    // and destroy the window.
    ASSERT_TRUE(FrameIsValid(window));
    FrameLayoutRun();
    const Rect2f r = RectOf(FrameGetChild(window, CREDITS_CATEGORY_CHILD_LIST));
    const Rect2f win = RectOf(window);
    // Computed from the resting rectangles before the list moves, the same sum the window makes:
    // its own height plus the list's.
    const float distance = (win.y1 - win.y0) + (r.y1 - r.y0);
    // The whole distance is rolled from the first layout on: a second lifts the list's upper
    // edge 16 units above the window's lower edge.
    TimeContextAdvance(1000);
    Deliver(window, FRAME_MSG_UPDATE, nullptr, nullptr);
    FrameLayoutRun();
    // Both outer rectangles are read after the scroll, and the gap between the list's upper edge
    // and the window's lower edge shows how far the list has risen. One second gives 16; had the
    // earlier second been counted, it would be 32.
    const Rect2f listOnScreen = FrameGetOuterRect(FrameGetChild(window, CREDITS_CATEGORY_CHILD_LIST));
    EXPECT_FLOAT_EQ(listOnScreen.y1 - FrameGetOuterRect(window).y0, CREDITS_ROLL_SPEED);
    // One second is already rolled and is taken off, then 20 ms more to stop just before the end.
    TimeContextAdvance(uint32_t(distance * 1000 / CREDITS_ROLL_SPEED) - 1000 - 20);
    Deliver(window, FRAME_MSG_UPDATE, nullptr, nullptr);
    ASSERT_TRUE(FrameIsValid(window));
    TimeContextAdvance(40);
    Deliver(window, FRAME_MSG_UPDATE, nullptr, nullptr);
    EXPECT_FALSE(FrameIsValid(window));
}

TEST_F(CreditsTest, AnEntryAsksForItsBlockTextsAtCreationAndAgainOnALanguageChange) {
    // Decodes are held back, so what the entry asks for is what it asks for.
    static std::vector<std::u16string> s_asked;
    // The list is static because the replacement decoder is a plain function pointer: a lambda
    // without captures can reach static data but not locals. Being static it also outlives a run,
    // hence the clearing.
    s_asked.clear();
    // The text procedures are shared by the whole test program, so the originals are kept here and
    // put back at the end.
    const FrameFontTextProcs saved = frametest::TestFontText();
    frametest::TestFontText().textDecode = [](const char16_t* coded,
                                              void (*)(uintptr_t, const char16_t*), uintptr_t) {
        s_asked.push_back(coded);
    };
    // Nothing is ever pending while decodes are held back, so cancelling has nothing to do.
    frametest::TestFontText().textCancelDecodes = [](void (*)(uintptr_t, const char16_t*),
                                                     uintptr_t) {};
    struct Case {
        uint32_t lines, pairs;
    };
    // The four combinations of a present and an absent block text.
    const Case cases[] = {{40, 41}, {40, NONE}, {NONE, 41}, {NONE, NONE}};
    for (const Case& c : cases) {
        std::vector<std::u16string> once;
        // Lines before pairs, the order in which an entry asks; the comparison below is sensitive
        // to it.
        for (uint32_t id : {c.lines, c.pairs})
            if (id != NONE)
                once.push_back(TextEncodeId(id));
        s_asked.clear();
        // Title and subtitle are left out so that the recorded requests can come from the two
        // blocks alone.
        const uint32_t entry = Entry({3, NONE, NONE, c.lines, c.pairs});
        ASSERT_TRUE(entry);
        EXPECT_EQ(s_asked, once) << c.lines << " " << c.pairs;
        // Cleared between the two checks, so the language change has to ask for the same texts
        // again in full and not merely add to the first request.
        s_asked.clear();
        Deliver(entry, FRAME_MSG_LANGUAGE, nullptr, nullptr);
        EXPECT_EQ(s_asked, once) << c.lines << " " << c.pairs;
        FrameDestroy(entry);
    }
    frametest::TestFontText() = saved;
}

TEST_F(CreditsTest, TitleSubtitleAndEntriesKeepTheirOwnMargins) {
    const uint32_t entry = Entry({3, 30, 31, 40, NONE});
    // The line child exists only once a text has been decoded, unlike title and subtitle, which
    // are made with the entry.
    Decoded(entry, CREDITS_ENTRY_CHILD_LINE, u"one");
    struct Case {
        uint32_t code;
        float left, top, right, bottom;
    };
    // Written as left, top, right, bottom, while FrameInsets is filled as left, bottom, right,
    // top. The title's {0, 64, 0, 16} therefore appears here as 0, 16, 0, 64.
    const Case cases[] = {{CREDITS_ENTRY_CHILD_TITLE, 0, 16, 0, 64},
                          {CREDITS_ENTRY_CHILD_SUBTITLE, 0, 8, 0, 32},
                          {CREDITS_ENTRY_CHILD_LINE, 4, 4, 4, 4}};
    for (const Case& c : cases) {
        const uint32_t child = FrameGetChild(entry, c.code);
        ASSERT_TRUE(child) << c.code;
        // Read back from the frame, so this also covers the choice of insets by child code.
        const FrameInsets in = FrameGetClientInsets(child);
        EXPECT_EQ(in.left, c.left) << c.code;
        EXPECT_EQ(in.top, c.top) << c.code;
        EXPECT_EQ(in.right, c.right) << c.code;
        EXPECT_EQ(in.bottom, c.bottom) << c.code;
        EXPECT_TRUE(FrameTestStyles(child, CTLTEXT_STYLE_SINGLE_LINE)) << c.code;
    }
}
