/*
 * Drives the book's turning logic with fixed input and checks the spreads, the fold, the sheets
 * and the sounds it answers. Most tests open a book of a few spreads with OpenAt, start a drag or
 * a programmed turn, then step the spring at a sixtieth of a second, either for a set count of
 * steps or through Settle until nothing moves. The expected numbers sit on the edges of the rules,
 * so a changed threshold shows up as a failed case. Hit zones and fold geometry are plain
 * functions and are checked without a book.
 */
#include "ui/game/book/bkturn.h"

#include <gtest/gtest.h>

namespace {

// Opens a book already at rest. The page count has to be set before the jump, since a count of 0
// refuses each page and would leave the front at -1.
BookTurn OpenAt(uint32_t pageCount, int32_t front) {
    BookTurn t;
    t.m_pageCount = pageCount;
    BookTurnGoTo(&t, front, true);
    return t;
}

// Runs the spring until the turn has settled; answers the sounds heard on the way.
std::vector<uint32_t> Settle(BookTurn* t) {
    std::vector<uint32_t> sounds;
    // Both tests are needed: a cancelled drag has equal pages while its fold still moves. The
    // comparison of positions is exact, so it relies on the step snapping onto the target. The cap
    // of 10000 steps, some 167 seconds of book time, makes a turn that never settles fail instead
    // of hang.
    for (int i = 0; i < 10000 && (t->m_pageFront != t->m_pageTarget || t->position != t->target);
         ++i)
        if (const uint32_t s = BookTurnStep(t, 1.0f / 60))
            sounds.push_back(s);
    return sounds;
}

// Corners are 64 by 64 and win over the halves: x 63.9 is still a corner, 64 is the left half. The
// right corners begin at 512 - 64 = 448, the lower ones at 450 - 64 = 386. The far edges 512 and
// 450 already lie outside.
TEST(BookTurn, HitZonesPutCornersBeforeHalves) {
    struct Case {
        float x, y;
        uint32_t element;
    } cases[] = {
        {0, 0, 0},       {63.9f, 63.9f, 0}, {64, 10, 4},      {448, 0, 1},
        {511.9f, 63, 1}, {10, 386, 2},      {500, 449.9f, 3}, {255.9f, 200, 4},
        {256, 200, 5},   {512, 200, 6},     {-1, 200, 6},     {100, 450, 6},
    };
    for (const Case& c : cases)
        EXPECT_EQ(BookTurnHitZone(c.x, c.y), c.element) << c.x << "," << c.y;
}

// The last spread of five has nothing to turn forward to and the first nothing backward. A refused
// press must leave dragElement at its value for none, or a later move would count as a drag.
TEST(BookTurn, PressesAtTheEndsOrDuringATurnAreIgnored) {
    BookTurn last = OpenAt(5, 4);
    EXPECT_FALSE(BookTurnPress(&last, 400, 200, 0));
    BookTurn first = OpenAt(5, 0);
    EXPECT_FALSE(BookTurnPress(&first, 100, 200, 0));
    EXPECT_FALSE(BookTurnPress(&first, 100, 460, 0)); // outside every zone
    BookTurnGoTo(&first, 2, false);
    EXPECT_FALSE(BookTurnPress(&first, 400, 200, 0));
    EXPECT_EQ(first.dragElement, BOOK_PAGE_ELEMENTS);
}

// The thresholds are 0.65 and 0.35 of the width: 512 * 0.65 = 332.8 and 512 * 0.35 = 179.2.
// Landing exactly on one cancels. A drag of 999 ms is still quick, one of 1000 ms is slow.
TEST(BookTurn, ReleaseDecidesBetweenCompletingAndCancelling) {
    struct Case {
        float pressX, pressY, releaseX, releaseY;
        uint32_t releaseMs;
        int32_t target;
        uint32_t sound;
    } cases[] = {
        // A click on a corner turns one spread.
        {500, 10, 500, 10, 100, 3, BOOK_SOUND_TURN},
        {10, 10, 10, 10, 100, 1, BOOK_SOUND_TURN},
        // Halves: forward completes left of 332.8, backward right of 179.2.
        {300, 200, 300, 200, 100, 3, BOOK_SOUND_TURN},
        {400, 200, 400, 200, 100, 2, BOOK_SOUND_TURN_SLOW},
        {400, 200, 332.8f, 200, 100, 2, BOOK_SOUND_TURN_SLOW},
        {400, 200, 332.7f, 200, 100, 3, BOOK_SOUND_TURN},
        {100, 200, 179.2f, 200, 100, 2, BOOK_SOUND_TURN_SLOW},
        {100, 200, 179.3f, 200, 100, 1, BOOK_SOUND_TURN},
        // A slow drag completes with the other sound; releasing outside the book counts as a half.
        {400, 200, 100, 200, 1000, 3, BOOK_SOUND_TURN_SLOW},
        {400, 200, 100, 600, 999, 3, BOOK_SOUND_TURN},
        // A corner pressed and released on another corner decides by x alone.
        {500, 10, 500, 440, 100, 2, BOOK_SOUND_TURN_SLOW},
    };
    for (const Case& c : cases) {
        // Spread 2 of five leaves room both ways, so the target tells the outcome: 3 is a
        // completed forward turn, 1 a completed backward turn, 2 a cancelled one.
        BookTurn t = OpenAt(5, 2);
        // Pressing at 5000 rather than 0 makes the release measure the time since the press: a
        // click released at 5100 must count as 100 ms.
        ASSERT_TRUE(BookTurnPress(&t, c.pressX, c.pressY, 5000));
        EXPECT_EQ(BookTurnRelease(&t, c.releaseX, c.releaseY, 5000 + c.releaseMs), c.sound)
            << c.pressX << " -> " << c.releaseX;
        EXPECT_EQ(t.m_pageTarget, c.target) << c.pressX << " -> " << c.releaseX;
        EXPECT_FALSE(BookTurnDragging(t));
        Settle(&t);
        EXPECT_EQ(t.m_pageFront, c.target);
        // A cancelled page lies flat at its edge again.
        EXPECT_EQ(t.position, t.target);
    }
}

TEST(BookTurn, DragFollowsTheMouseWithinTheBook) {
    BookTurn t = OpenAt(5, 0);
    ASSERT_TRUE(BookTurnPress(&t, 480, 200, 0));
    // A forward turn starts with the page flat at the right edge, not under the mouse at 480; the
    // spring brings it there.
    EXPECT_EQ(t.position, BOOK_WIDTH);
    EXPECT_EQ(t.turningPage, 1);
    EXPECT_EQ(t.direction, BOOK_TURN_FORWARD);
    BookTurnMove(&t, -40);
    EXPECT_EQ(t.target, 0);
    BookTurnMove(&t, 900);
    EXPECT_EQ(t.target, BOOK_WIDTH);
    BookTurnMove(&t, 200);
    for (int i = 0; i < 600; ++i)
        BookTurnStep(&t, 1.0f / 60);
    // The page stays under the mouse while the drag lasts.
    EXPECT_EQ(t.position, 200);
    // Even after ten seconds the front spread has not advanced: only a release may complete a
    // dragged turn.
    EXPECT_EQ(t.m_pageFront, 0);
}

// From 7 to 0 the book first jumps to 3, then turns three times under one long sound. From 2 to 0
// is too short for a jump or the long sound, so each of its two steps is heard.
TEST(BookTurn, ProgrammedTurnsStepSpreadByStep) {
    struct Case {
        int32_t from, to;
        int32_t frontAfterJump;
        std::vector<uint32_t> sounds; // at the start, then on each further step
    } cases[] = {
        {7, 0, 3, {BOOK_SOUND_TURN_LONG}}, {2, 0, 2, {BOOK_SOUND_TURN, BOOK_SOUND_TURN}},
        {0, 3, 0, {BOOK_SOUND_TURN_LONG}}, {0, 9, 6, {BOOK_SOUND_TURN_LONG}},
        {4, 5, 4, {BOOK_SOUND_TURN}},
    };
    for (const Case& c : cases) {
        BookTurn t = OpenAt(10, c.from);
        std::vector<uint32_t> sounds = {BookTurnToPage(&t, c.to)};
        EXPECT_EQ(t.m_pageFront, c.frontAfterJump) << c.from << " -> " << c.to;
        int turns = 0;
        for (int i = 0; i < 10000 && t.m_pageFront != c.to; ++i) {
            const int32_t before = t.m_pageFront;
            if (const uint32_t s = BookTurnStep(&t, 1.0f / 60))
                sounds.push_back(s);
            // Counts changes of the front spread after the jump, so a step that skips a spread
            // fails here even if the book ends on the right one.
            turns += t.m_pageFront != before;
        }
        EXPECT_EQ(t.m_pageFront, c.to);
        EXPECT_EQ(turns, std::abs(c.to - c.frontAfterJump));
        EXPECT_EQ(sounds, c.sounds) << c.from << " -> " << c.to;
    }
}

TEST(BookTurn, PagesOutsideTheBookAreRefused) {
    BookTurn t = OpenAt(3, 1);
    // With three spreads the valid pages are 0 to 2, so 3 is the first one past the end.
    EXPECT_EQ(BookTurnToPage(&t, 3), 0u);
    EXPECT_EQ(BookTurnToPage(&t, -1), 0u);
    EXPECT_EQ(BookTurnGoTo(&t, 7, true), 0u);
    EXPECT_EQ(t.m_pageFront, 1);
    EXPECT_EQ(t.m_pageTarget, 1);
    BookTurn closed; // no book: a count of 0
    EXPECT_EQ(BookTurnGoTo(&closed, 0, true), 0u);
    EXPECT_EQ(closed.m_pageFront, -1);
}

TEST(BookTurn, RedirectedTurnKeepsTheFold) {
    BookTurn t = OpenAt(10, 5);
    BookTurnGoTo(&t, 6, false);
    for (int i = 0; i < 3; ++i)
        BookTurnStep(&t, 1.0f / 60);
    // Three steps leave the fold in mid-air, which the two asserts confirm; a redirect must change
    // only the goal, or the page would visibly jump.
    const float fold = t.position;
    ASSERT_GT(fold, 0);
    ASSERT_LT(fold, BOOK_WIDTH);
    BookTurnGoTo(&t, 8, false);
    EXPECT_EQ(t.position, fold);
    EXPECT_EQ(t.m_pageTarget, 8);
}

TEST(BookTurn, TurnRedirectedToTheSpreadAtRestFoldsBack) {
    // Runs once forward and once backward, because the turn starts from a different edge in each
    // direction.
    for (const int32_t away : {6, 4}) {
        BookTurn t = OpenAt(10, 5);
        BookTurnGoTo(&t, away, false);
        const float start = t.position;
        for (int i = 0; i < 3; ++i)
            BookTurnStep(&t, 1.0f / 60);
        const float fold = t.position;
        ASSERT_NE(fold, start);
        BookTurnToPage(&t, 5);
        EXPECT_EQ(t.position, fold) << away;
        Settle(&t);
        // The turning spread lies flat at its starting edge: nothing of it is drawn.
        EXPECT_EQ(t.m_pageFront, 5);
        EXPECT_EQ(t.position, start) << away;
        const BookFold f = BookTurnFold(t.position, false, t.direction);
        EXPECT_FALSE(f.left.shown || f.right.shown || f.shadeA.shown || f.shadeB.shown) << away;
    }
}

// With no time passed a fold 100 away stays put, while one only 0.5 away is put onto its target.
TEST(BookTurn, ZeroElapsedTimeOnlySnaps) {
    BookTurn t = OpenAt(5, 1);
    t.position = 100, t.target = 0, t.velocity = -50;
    BookTurnStep(&t, 0);
    EXPECT_EQ(t.position, 100);
    t.position = 0.5f;
    BookTurnStep(&t, 0);
    EXPECT_EQ(t.position, 0);
}

TEST(BookTurn, SheetsKeepTheirSpreadsAcrossATurn) {
    BookTurn t = OpenAt(5, 0);
    BookSheet sheets[BOOK_SHEETS] = {{1, -1}, {0, -1}};
    bool changed[BOOK_SHEETS];
    ASSERT_TRUE(BookTurnAssignSheets(t, sheets, changed));
    EXPECT_EQ(sheets[0].page, -1);
    EXPECT_EQ(sheets[1].page, 0);
    EXPECT_EQ(sheets[1].resting, 1u);
    EXPECT_FALSE(changed[0]);
    EXPECT_TRUE(changed[1]);

    // During the turn the second sheet must keep spread 0 and report no change, while the first
    // loads spread 1 as the turning one.
    BookTurnGoTo(&t, 1, false);
    ASSERT_TRUE(BookTurnAssignSheets(t, sheets, changed));
    EXPECT_EQ(sheets[0].page, 1);
    EXPECT_EQ(sheets[0].resting, 0u);
    EXPECT_TRUE(changed[0]);
    EXPECT_FALSE(changed[1]);
    Settle(&t);
    // The turned spread comes to rest on the sheet that already shows it: nothing reloads.
    ASSERT_TRUE(BookTurnAssignSheets(t, sheets, changed));
    EXPECT_EQ(sheets[0].page, 1);
    EXPECT_EQ(sheets[0].resting, 1u);
    EXPECT_EQ(sheets[1].page, -1);
    EXPECT_FALSE(changed[0]);
    EXPECT_TRUE(changed[1]);
}

TEST(BookTurn, FoldGeometry) {
    // At rest the position of 123 has no effect: both pages lie flat and no shade is drawn.
    const BookFold rest = BookTurnFold(123, true, BOOK_TURN_FORWARD);
    EXPECT_TRUE(rest.left.shown && rest.right.shown);
    EXPECT_FALSE(rest.shadeA.shown || rest.shadeB.shown);
    EXPECT_EQ(rest.left.x, 0.5f);
    EXPECT_EQ(rest.right.x, 256);

    const BookFold none = BookTurnFold(200, false, BOOK_TURN_NONE);
    EXPECT_FALSE(none.left.shown || none.right.shown || none.shadeA.shown);

    // Forward at 300: w = 106, fold at 406; A leads, mirrored.
    const BookFold fwd = BookTurnFold(300, false, BOOK_TURN_FORWARD);
    // The width is half the uncovered part, (512 - 300) / 2 = 106, and the fold lies that far
    // right of the page edge, 300 + 106 = 406.
    EXPECT_EQ(fwd.left.x, 300.5f);
    EXPECT_EQ(fwd.left.w, 106);
    EXPECT_EQ(fwd.right.x, 406);
    EXPECT_EQ(fwd.right.scrollX, 106 - 256);
    EXPECT_EQ(fwd.mirror, 1u);
    EXPECT_EQ(fwd.shadeA.x, 406 - 106 + 0.5f);
    EXPECT_EQ(fwd.shadeB.x, 405.5f);
    EXPECT_EQ(fwd.shadeA.w, 106);
    EXPECT_FLOAT_EQ(fwd.opacity, 1);

    // Backward at 60: w = 30, B leads, and the shades fade near the spine.
    const BookFold back = BookTurnFold(60, false, BOOK_TURN_BACKWARD);
    // Backward the width is half the position, 60 / 2 = 30.
    EXPECT_EQ(back.mirror, 0u);
    EXPECT_EQ(back.shadeB.x, 30 - 30 + 0.5f);
    EXPECT_EQ(back.shadeA.x, 29.5f);
    EXPECT_FLOAT_EQ(back.opacity, 40.0f / 64);

    // Narrow folds hide everything; the shade is never wider than 128.
    const BookFold thin = BookTurnFold(500, false, BOOK_TURN_FORWARD);
    // The width here is only (512 - 500) / 2 = 6.
    EXPECT_FALSE(thin.left.shown || thin.right.shown || thin.shadeA.shown || thin.shadeB.shown);
    EXPECT_EQ(BookTurnFold(0, false, BOOK_TURN_FORWARD).shadeA.w, 128);
    EXPECT_EQ(BookTurnFold(0, false, BOOK_TURN_FORWARD).opacity, 0);
}

} // namespace
