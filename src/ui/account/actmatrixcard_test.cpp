/*
 * Drives the security-card dialog through its frames and checks the marks, the answer field, the
 * notifications and the layout. The mapping and the shuffle are tested as plain functions; the
 * other tests use ActCardTest, which builds the dialog under a host frame with Card and then
 * reaches children by their codes. Clicks are simulated by notifying the parent from the button's
 * frame, so they pass through the same OnNotify handlers as real ones. Card must be called first
 * in each fixture test, because the lookups start from m_dlg.
 */
#include "ui/account/actmatrixcard.h"

#include "base/rtl/random.h"
#include "controls/ctlbutton.h"
#include "controls/ctledit.h"
#include "controls/ctltext.h"
#include "event/frame/frameapi.h"
#include "event/frame/frame_seams.h"
#include "event/frame/frameinput.h"
#include "text/coded.h"
#include "ui/account/act_test_util.h"

#include <algorithm>
#include <string>
#include <vector>

namespace {
namespace actmatrixcardtest {

using acttest::HearingProc;
using acttest::s_heard;

class ActCardTest : public acttest::ActTest {
  protected:
    void SetUp() override {
        ActTest::SetUp();
        acttest::s_textNotify = ACT_CARD_NOTIFY_ANSWER;
        // A fixed seed makes the keypad orders the same on every run.
        RandomSetSeed(7, 11);
    }
    uint32_t Card(std::vector<uint32_t> cells) {
        // The dialog receives a raw pointer to these numbers, so they are held in a member that
        // outlives the creation.
        m_cells = std::move(cells);
        m_host = Ctl(HearingProc, 0, 0, 0, 600, 700);
        m_dlg = FrameCreate(m_host, 0, 12, ActDlgMatrixCardProc, m_cells.data(), nullptr);
        FrameSetRect(m_dlg, Coord2f{0, 0}, Coord2f{400, 650});
        // Runs the layout now, so that the keypad and its keys have their rectangles before a test
        // reads them.
        FrameLayoutRun();
        return m_dlg;
    }
    uint32_t Child(uint32_t code) const { return FrameGetChild(m_dlg, code); }
    uint32_t Cell(uint32_t code) const {
        return FrameGetChild(Child(ACT_CARD_CHILD_CARD), code);
    }
    uint32_t Key(uint32_t code) const { return FrameGetChild(Child(ACT_CARD_CHILD_KEYPAD), code); }
    // Sent from the key's own frame, so the keypad sees the key's child code, which is the digit
    // or ACT_KEYPAD_CHILD_CLEAR.
    void Press(uint32_t key) { FrameNotifyParent(Key(key), CTLBTN_NOTIFY_CLICK, nullptr, nullptr); }
    std::u16string Answer() const {
        // Larger than the field's limit of 32, so a text that ran past it would show up in the
        // size checks instead of being cut to fit.
        char16_t text[64] = {};
        FrameSendMsg(Child(ACT_CARD_CHILD_ANSWER), CTL_EDIT_MSG_GET_TEXT,
                     reinterpret_cast<void*>(uintptr_t(64)), text);
        return text;
    }
    bool ConfirmEnabled() const { return FrameIsEnabled(Child(ACT_CARD_CHILD_CONFIRM)); }
    // Reads the text from child 0 of the cell, and gives an empty string when it holds none.
    static std::u16string Coded(uint32_t cell) {
        CArray<char16_t> out;
        CtlTextGetCodedText(FrameGetChild(cell, 0), &out);
        return out.Count() ? std::u16string(out.Ptr()) : std::u16string();
    }
    // Encodes the expected text just as the cells do, with id 8, so that coded strings are
    // compared with coded strings.
    static std::u16string Literal(const char16_t* text) {
        return TextEncode(8, TEXT_PARAM_LITERAL1, text, 0u);
    }

    std::vector<uint32_t> m_cells;
    uint32_t m_host = 0, m_dlg = 0;
};

TEST(ActMatrixCell, NumbersMapIntoTheCardBody) {
    // The numbers sit at the edges: 8 ends the first body row and 9 starts the second, so the code
    // jumps from 19 to 21 over a row header; 80 is the last cell and 81 the first one past it.
    const struct {
        uint32_t number;
        bool onCard;
        uint32_t code;
    } cases[] = {
        {0, true, 11}, {8, true, 19}, {9, true, 21}, {40, true, 55}, {80, true, 99},
        {81, false, 0}, {100, false, 0}, {0xFFFFFFFF, false, 0},
    };
    for (const auto& c : cases) {
        uint32_t code = 0;
        EXPECT_EQ(ActMatrixCellCode(c.number, &code), c.onCard) << c.number;
        // The code is compared only on success, since a rejected number leaves it unwritten.
        if (c.onCard) {
            EXPECT_EQ(code, c.code) << c.number;
        }
    }
}

TEST(ActMatrixKeypad, ShuffleIsAPermutationThatMoves) {
    RandomSetSeed(3, 5);
    uint32_t first[ACT_KEYPAD_DIGITS];
    ActMatrixShuffle(first);
    bool moved = false;
    // Many rounds are compared with the first order, so a single chance repeat does not fail the
    // test.
    for (int round = 0; round < 20; ++round) {
        uint32_t order[ACT_KEYPAD_DIGITS];
        ActMatrixShuffle(order);
        std::vector<uint32_t> sorted(order, order + ACT_KEYPAD_DIGITS);
        std::sort(sorted.begin(), sorted.end());
        // Once sorted, a permutation of 0 to 9 has each value at its own index; a lost or doubled
        // digit would break that.
        for (uint32_t i = 0; i < ACT_KEYPAD_DIGITS; ++i)
            ASSERT_EQ(sorted[i], i);
        moved |= !std::equal(order, order + ACT_KEYPAD_DIGITS, first);
    }
    EXPECT_TRUE(moved);
}

TEST_F(ActCardTest, MarksHeadersAndTheAskedCells) {
    // The first, middle and last body cells, which map to codes 11, 55 and 99.
    Card({0, 40, 80});
    const struct {
        uint32_t code;
        uint32_t type;
        const char16_t* text;
    } cells[] = {
        {1, ACT_CELL_HEADER, u"A"}, {9, ACT_CELL_HEADER, u"I"},   {10, ACT_CELL_HEADER, u"1"},
        {90, ACT_CELL_HEADER, u"9"}, {11, ACT_CELL_ASKED, u"1"}, {55, ACT_CELL_ASKED, u"2"},
        {99, ACT_CELL_ASKED, u"3"},  {0, ACT_CELL_PLAIN, nullptr}, {12, ACT_CELL_PLAIN, nullptr},
    };
    for (const auto& c : cells) {
        ASSERT_TRUE(Cell(c.code)) << c.code;
        EXPECT_EQ(ActMatrixCellType(Cell(c.code)), c.type) << c.code;
        // Plain cells have no expected text in the table, so only their type is checked.
        if (c.text) {
            EXPECT_EQ(Coded(Cell(c.code)), Literal(c.text)) << c.code;
        }
    }
}

TEST_F(ActCardTest, CellsPastTheCardMarkNothing) {
    Card({81, 0xFFFFFFFF, 5});
    uint32_t asked = 0;
    for (uint32_t code = 0; code < 100; ++code)
        asked += ActMatrixCellType(Cell(code)) == ACT_CELL_ASKED;
    EXPECT_EQ(asked, 1u);
    // Number 5 is row 0, column 5 of the body, code 1 x 10 + 6 = 16. It is third in the list and
    // keeps the label 3 although the two before it are skipped.
    EXPECT_EQ(ActMatrixCellType(Cell(16)), uint32_t(ACT_CELL_ASKED));
    EXPECT_EQ(Coded(Cell(16)), Literal(u"3"));
}

TEST_F(ActCardTest, KeypadFillsTheFieldUpToItsLimitAndClears) {
    Card({1, 2, 3});
    EXPECT_FALSE(ConfirmEnabled());
    Press(4);
    Press(2);
    EXPECT_EQ(Answer(), u"42");
    EXPECT_TRUE(ConfirmEnabled());
    // Two digits are already in, so 29 of these presses are accepted and the other 11 are ignored.
    for (int i = 0; i < 40; ++i)
        Press(7);
    // The last digit is accepted at a length of 30, which makes 31.
    EXPECT_EQ(Answer().size(), size_t(ACT_CARD_KEYPAD_LIMIT + 1));
    Press(ACT_KEYPAD_CHILD_CLEAR);
    EXPECT_EQ(Answer(), u"");
    EXPECT_FALSE(ConfirmEnabled());
}

TEST_F(ActCardTest, TypedInputStopsAtTheFieldsLimit) {
    Card({1, 2, 3});
    const uint32_t answer = Child(ACT_CARD_CHILD_ANSWER);
    FrameSetFocus(answer);
    for (int i = 0; i < 40; ++i) {
        FrameMsgChar msg{char16_t(u'0' + i % 10), 0, 0};
        // Characters go straight to the edit control and bypass AppendDigit, so here the control's
        // own limit of 32 applies, one more than the keypad can reach.
        IFrameSend(IFrameFromId(answer), FRAME_MSG_CHAR, &msg, nullptr);
    }
    EXPECT_EQ(Answer().size(), size_t(ACT_CARD_ANSWER_CHARS));
    // Typing reaches UpdateConfirm only through the field's change notification, so this also
    // covers that path.
    EXPECT_TRUE(ConfirmEnabled());
    // The keypad adds nothing to a full field.
    Press(5);
    EXPECT_EQ(Answer().size(), size_t(ACT_CARD_ANSWER_CHARS));
}

TEST_F(ActCardTest, ConfirmHandsTheAnswerOverAndEmptiesTheField) {
    Card({1, 2, 3});
    Press(9);
    Press(0);
    FrameNotifyParent(Child(ACT_CARD_CHILD_CONFIRM), CTLBTN_NOTIFY_CLICK, nullptr, nullptr);
    ASSERT_EQ(s_heard.size(), 1u);
    EXPECT_EQ(s_heard[0].id, uint32_t(ACT_CARD_NOTIFY_ANSWER));
    // By now Confirm has wiped its buffer, so this comparison needs the text as it was during the
    // notification.
    EXPECT_EQ(s_heard[0].text, u"90");
    EXPECT_EQ(Answer(), u"");
    EXPECT_FALSE(ConfirmEnabled());
    FrameNotifyParent(Child(ACT_CARD_CHILD_CANCEL), CTLBTN_NOTIFY_CLICK, nullptr, nullptr);
    ASSERT_EQ(s_heard.size(), 2u);
    EXPECT_EQ(s_heard[1].id, uint32_t(ACT_CARD_NOTIFY_CANCEL));
}

TEST_F(ActCardTest, EveryLayoutMovesTheDigitsButNotTheClearKey) {
    Card({1, 2, 3});
    const auto where = [&](uint32_t key) {
        Coord2f pos{};
        FrameGetRect(Key(key), &pos, nullptr, nullptr, nullptr);
        return pos;
    };
    const Coord2f clear = where(ACT_KEYPAD_CHILD_CLEAR);
    std::vector<float> first;
    for (uint32_t d = 0; d < ACT_KEYPAD_DIGITS; ++d)
        first.push_back(where(d).x * 1000 + where(d).y);
    bool moved = false;
    for (int round = 0; round < 5 && !moved; ++round) {
        // A new width each round makes the rectangle differ, so that the keypad is laid out again.
        FrameSetRect(Child(ACT_CARD_CHILD_KEYPAD), Coord2f{0, 0}, Coord2f{150.0f + round, 200});
        FrameLayoutRun();
        const Coord2f now = where(ACT_KEYPAD_CHILD_CLEAR);
        // The clear key's x is one key step and does not depend on the keypad's size. Its y is
        // counted from the height, so it is not compared.
        EXPECT_FLOAT_EQ(now.x, clear.x);
        for (uint32_t d = 0; d < ACT_KEYPAD_DIGITS; ++d)
            moved |= where(d).x * 1000 + where(d).y != first[d];
    }
    EXPECT_TRUE(moved);
}

// Header and asked cells lay a colour under their text; plain cells show the card alone.
TEST_F(ActCardTest, HeaderAndAskedCellsDrawTheirColourBehindTheText) {
    Card({0, 40, 80});
    static std::vector<unsigned> s_layers;
    FrameSeams& seams = FrameSeamsGet();
    // Static, like s_layers, because the replacement must be a lambda without captures to convert
    // to a plain function pointer.
    static void (*s_add)(Frame*, unsigned, unsigned, FrameModel* const*) = nullptr;
    s_add = seams.contentAddModels;
    seams.contentAddModels = [](Frame* frame, unsigned layer, unsigned count,
                                FrameModel* const* models) {
        s_layers.push_back(layer);
        // Passes the call on, so drawing still happens while the layers are recorded.
        s_add(frame, layer, count, models);
    };
    const struct {
        uint32_t code;
        bool colour;
    } cells[] = {{1, true}, {90, true}, {11, true}, {99, true}, {0, false}, {12, false}};
    for (const auto& c : cells) {
        s_layers.clear();
        // Mask 0x1 asks for layer 0 alone, the one CellProc fills with the colour.
        FrameUpdateContentParams p{0x1, Coord2f{25, 25}, Rect2f{0, 0, 25, 25},
                                   Rect2f{0, 0, 25, 25}};
        FrameSendContent(Cell(c.code), &p);
        // A coloured cell must add to layer 0 exactly once, and a plain one must add nothing.
        EXPECT_EQ(s_layers, c.colour ? std::vector<unsigned>{0} : std::vector<unsigned>{})
            << c.code;
    }
    // The seam is shared state, so it is put back for later tests. The checks in the loop are
    // EXPECTs, which do not end the test early.
    seams.contentAddModels = s_add;
}

} // namespace actmatrixcardtest
} // namespace
