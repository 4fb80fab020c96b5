/*
 * Runs the page turning of an open book as a state machine on BookTurn, and turns that state into
 * rectangles to draw. Programmed turns (BookTurnToPage, BookTurnGoTo) and drags (BookTurnPress,
 * BookTurnMove, BookTurnRelease) set targets, while BookTurnStep, called with the time passed,
 * moves the fold towards them and changes the front spread once the fold arrives. The fold
 * position runs from BOOK_WIDTH down to 0 for a forward turn and the other way for a backward one.
 * BookTurnAssignSheets and BookTurnFold then tell the caller which sheet holds which spread and
 * where its halves and shades lie. Functions that return a number other than a hit zone return the
 * sound to play, 0 for none.
 */
#include "ui/game/book/bkturn.h"

#include "spatial/spring.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace bkturn {

constexpr float TURN_SMOOTH_PRESS = 0.15f, TURN_SMOOTH_PROGRAMMED = 0.1f;
constexpr float TURN_SNAP = 1;
// The two limits mirror each other across the book, 179.2 + 332.8 = 512, so a drag in either
// direction completes well before the pointer reaches the far side.
constexpr float RELEASE_BACKWARD_X = 179.2f, RELEASE_FORWARD_X = 332.8f;
constexpr uint32_t QUICK_DRAG_MS = 1000;
// LEAD_SPREADS must stay below FAR_SPREADS, or the jump in BookTurnToPage would land on or behind
// the spread it starts from.
constexpr int32_t FAR_SPREADS = 4, LEAD_SPREADS = 3, SHORT_TURN_SPREADS = 3;
constexpr float FOLD_MIN_WIDTH = 8, SHADE_MAX_WIDTH = 128, SHADE_FADE = 64, SHADE_OFFSET = 20;
constexpr uint32_t CORNERS = 4;

struct Zone {
    float x0, y0, x1, y1;
    uint32_t direction;
};
// The first zone that holds the point wins: the corners before the halves.
constexpr Zone s_zones[BOOK_PAGE_ELEMENTS] = {
    {0, 0, 64, 64, BOOK_TURN_BACKWARD},    {448, 0, 512, 64, BOOK_TURN_FORWARD},
    {0, 386, 64, 450, BOOK_TURN_BACKWARD}, {448, 386, 512, 450, BOOK_TURN_FORWARD},
    {0, 0, 256, 450, BOOK_TURN_BACKWARD},  {256, 0, 512, 450, BOOK_TURN_FORWARD},
};

float ClampX(float x) {
    return std::clamp(x, 0.0f, BOOK_WIDTH);
}

// The sign is tested before the cast, so -1, the mark for no turning page, is refused instead of
// becoming a huge unsigned number.
bool InBook(const BookTurn& t, int32_t page) {
    return page >= 0 && uint32_t(page) < t.m_pageCount;
}

float Nearest(float v) {
    return std::nearbyint(v);
}

} // namespace bkturn

// The rectangles are half open, so x = 256 belongs to the right half only. The point (500, 20)
// lies in zones 1 and 5 and gives 1, the corner. A miss gives BOOK_PAGE_ELEMENTS, the same value
// that dragElement uses for no drag.
uint32_t BookTurnHitZone(float x, float y) {
    for (uint32_t i = 0; i < BOOK_PAGE_ELEMENTS; ++i) {
        const bkturn::Zone& z = bkturn::s_zones[i];
        if (z.x0 <= x && x < z.x1 && z.y0 <= y && y < z.y1)
            return i;
    }
    return BOOK_PAGE_ELEMENTS;
}

uint32_t BookTurnGoTo(BookTurn* t, int32_t page, bool immediate) {
    if (!t || !bkturn::InBook(*t, page))
        return 0;
    t->m_pageTarget = page;
    // A programmed turn ends a running drag, otherwise BookTurnStep would keep waiting for the
    // release.
    t->dragElement = BOOK_PAGE_ELEMENTS;
    // This has to be read before target changes. A fold under way keeps its position and is only
    // sent elsewhere, while one at rest starts from the edge of its direction.
    const bool moving = t->target != t->position;
    if (immediate) {
        t->position = t->target = 0;
        t->m_pageFront = page;
        t->turningPage = -1;
        t->direction = BOOK_TURN_NONE;
    } else if (page > t->m_pageFront) {
        t->target = 0;
        if (!moving)
            t->position = BOOK_WIDTH;
        t->direction = BOOK_TURN_FORWARD;
        t->turningPage = t->m_pageFront + 1;
    } else if (page < t->m_pageFront) {
        t->target = BOOK_WIDTH;
        if (!moving)
            t->position = 0;
        t->direction = BOOK_TURN_BACKWARD;
        t->turningPage = t->m_pageFront - 1;
    } else if (moving && t->turningPage != -1) {
        // Sent back to the spread at rest while a turn is shown: the fold returns to the edge
        // it started from, as a cancelled drag does, instead of finishing a turn that no step
        // follows (which would leave the next spread drawn over the one at rest).
        t->target = t->direction == BOOK_TURN_FORWARD ? BOOK_WIDTH : 0;
    }
    t->flags &= ~BOOK_TURN_FLAG_STEP_SOUND;
    uint32_t sound = 0;
    if (!immediate) {
        // A turn of one or two spreads sounds at every spread: from 0 to 2 the first sound is
        // returned here and the second by BookTurnStep through the flag. From three spreads on, a
        // single long sound covers the whole turn.
        if (std::abs(page - t->m_pageFront) < bkturn::SHORT_TURN_SPREADS) {
            t->flags |= BOOK_TURN_FLAG_STEP_SOUND;
            sound = BOOK_SOUND_TURN;
        } else {
            sound = BOOK_SOUND_TURN_LONG;
        }
    }
    t->smoothTime = bkturn::TURN_SMOOTH_PROGRAMMED;
    return sound;
}

uint32_t BookTurnToPage(BookTurn* t, int32_t page) {
    if (!t || !bkturn::InBook(*t, page))
        return 0;
    // A far turn first jumps to three spreads before its goal and animates the rest: from 0 to 10
    // it jumps to 7, then turns to 8, 9 and 10. The jump also sets position equal to target, so
    // the second call starts from a fresh edge.
    if (page - t->m_pageFront >= bkturn::FAR_SPREADS)
        BookTurnGoTo(t, page - bkturn::LEAD_SPREADS, true);
    else if (t->m_pageFront - page >= bkturn::FAR_SPREADS)
        BookTurnGoTo(t, page + bkturn::LEAD_SPREADS, true);
    return BookTurnGoTo(t, page, false);
}

uint32_t BookTurnStep(BookTurn* t, float dt) {
    if (!t)
        return 0;
    if (t->position != t->target) {
        SpringDamper1 spring;
        // The velocity is kept in BookTurn between calls, so the spring runs on smoothly when the
        // target moves during a drag.
        spring.smoothTime = t->smoothTime;
        spring.value[0] = t->position;
        spring.target[0] = t->target;
        spring.velocity[0] = t->velocity;
        spring.Update(dt);
        t->position = spring.value[0];
        t->velocity = spring.velocity[0];
        // A spring only creeps towards its target, and the tests for an arrived fold compare for
        // exact equality, so the last unit is closed here.
        if (std::fabs(t->position - t->target) < bkturn::TURN_SNAP)
            t->position = t->target;
    }
    // A held page is never committed, even when its fold has caught up with the pointer; that
    // waits for BookTurnRelease to clear dragElement.
    if (t->m_pageFront == t->m_pageTarget || t->dragElement != BOOK_PAGE_ELEMENTS ||
        t->position != t->target)
        return 0;
    const bool forward = t->m_pageTarget > t->m_pageFront;
    const int32_t next = t->m_pageFront + (forward ? 1 : -1);
    if (!bkturn::InBook(*t, next)) {
        // A target outside the book (the count shrank under a turn): stop where we are.
        t->m_pageTarget = t->m_pageFront;
        t->turningPage = -1;
        return 0;
    }
    t->m_pageFront = next;
    if (t->m_pageFront == t->m_pageTarget) {
        t->turningPage = -1;
        return 0;
    }
    // More spreads to go: the fold returns to its starting edge and the next page begins to turn.
    t->position = forward ? BOOK_WIDTH : 0;
    t->target = forward ? 0 : BOOK_WIDTH;
    t->turningPage = t->m_pageFront + (forward ? 1 : -1);
    return (t->flags & BOOK_TURN_FLAG_STEP_SOUND) ? uint32_t(BOOK_SOUND_TURN) : 0u;
}

bool BookTurnDragging(const BookTurn& t) {
    return t.dragElement != BOOK_PAGE_ELEMENTS;
}

bool BookTurnPress(BookTurn* t, float x, float y, uint32_t nowMs) {
    // Refused while a turn still has spreads to commit. A cancelled drag that is springing back
    // has target and front equal, so it can be gripped again.
    if (!t || t->m_pageTarget != t->m_pageFront)
        return false;
    const uint32_t element = BookTurnHitZone(x, y);
    if (element >= BOOK_PAGE_ELEMENTS)
        return false;
    const bool forward = bkturn::s_zones[element].direction == BOOK_TURN_FORWARD;
    if (forward ? !bkturn::InBook(*t, t->m_pageFront + 1) : t->m_pageFront <= 0)
        return false;
    t->position = forward ? BOOK_WIDTH : 0;
    t->turningPage = t->m_pageFront + (forward ? 1 : -1);
    t->smoothTime = bkturn::TURN_SMOOTH_PRESS;
    // Only the fold follows the pointer; m_pageTarget stays on the front spread until the release
    // decides the turn.
    t->target = bkturn::ClampX(x);
    t->direction = forward ? BOOK_TURN_FORWARD : BOOK_TURN_BACKWARD;
    t->dragElement = element;
    t->pressTimeMs = nowMs;
    return true;
}

void BookTurnMove(BookTurn* t, float x) {
    if (t && BookTurnDragging(*t))
        t->target = bkturn::ClampX(x);
}

uint32_t BookTurnRelease(BookTurn* t, float x, float y, uint32_t nowMs) {
    if (!t || !BookTurnDragging(*t))
        return 0;
    uint32_t element = BookTurnHitZone(x, y);
    // Outside the book the point counts as the half on its side. Indexes 4 and 5 are no corners,
    // so such a release cannot pass for a click on one.
    if (element >= BOOK_PAGE_ELEMENTS)
        element = x < BOOK_PAGE_WIDTH ? 4 : 5;
    const bool forward = t->direction == BOOK_TURN_FORWARD;
    // Press and release in the same corner count as a click and complete the turn without any
    // distance. Otherwise the pointer must have passed the limit of its direction.
    const bool complete = (t->dragElement < bkturn::CORNERS && t->dragElement == element) ||
                          (!forward && x > bkturn::RELEASE_BACKWARD_X) ||
                          (forward && x < bkturn::RELEASE_FORWARD_X);
    if (complete) {
        t->m_pageTarget = t->m_pageFront + (forward ? 1 : -1);
        t->target = forward ? 0 : BOOK_WIDTH;
    } else {
        t->m_pageTarget = t->m_pageFront;
        t->target = forward ? BOOK_WIDTH : 0;
    }
    // The page count may have shrunk during the drag, so the goal is tested again and the fold
    // goes back to its starting edge.
    if (!bkturn::InBook(*t, t->m_pageTarget)) {
        t->m_pageTarget = t->m_pageFront;
        t->target = forward ? BOOK_WIDTH : 0;
    }
    t->dragElement = BOOK_PAGE_ELEMENTS;
    // The unsigned difference stays right when the clock wraps: pressed at 0xFFFFFF00 and released
    // at 0x100 gives 512 ms.
    return complete && nowMs - t->pressTimeMs < bkturn::QUICK_DRAG_MS ? BOOK_SOUND_TURN
                                                                      : BOOK_SOUND_TURN_SLOW;
}

// Sheets that already hold a wanted page are kept and only change their role, so changed marks
// just those that need new content. When a turn from 3 to 4 ends, the sheet with 4 becomes the
// front one unchanged, and the other gets page -1.
bool BookTurnAssignSheets(const BookTurn& t, BookSheet sheets[BOOK_SHEETS],
                          bool changed[BOOK_SHEETS]) {
    int back = -1, front = -1;
    for (int i = 0; i < int(BOOK_SHEETS); ++i) {
        changed[i] = false;
        if (back < 0 && sheets[i].page == t.turningPage)
            back = i;
        if (front < 0 && sheets[i].page == t.m_pageFront)
            front = i;
    }
    if (back < 0)
        back = front == 0 ? 1 : 0;
    if (front < 0)
        front = back == 0 ? 1 : 0;
    // Both searches found one sheet, which means that the turning page is the front page; the
    // sheets are left as they were.
    if (front == back)
        return false;
    const BookSheet want[2] = {{0, t.turningPage}, {1, t.m_pageFront}};
    const int at[2] = {back, front};
    for (int k = 0; k < 2; ++k) {
        BookSheet& s = sheets[at[k]];
        // The comparison needs the old page, so it comes before the sheet is overwritten.
        changed[at[k]] = s.page != want[k].page;
        s = want[k];
    }
    return true;
}

BookFold BookTurnFold(float position, bool resting, uint32_t direction) {
    BookFold f;
    if (resting) {
        f.left = {true, 0.5f, 0, BOOK_PAGE_WIDTH, BOOK_HEIGHT, 0};
        f.right = {true, BOOK_PAGE_WIDTH, 0, BOOK_PAGE_WIDTH, BOOK_HEIGHT, 0};
        return f;
    }
    if (direction != BOOK_TURN_FORWARD && direction != BOOK_TURN_BACKWARD)
        return f;
    const bool forward = direction == BOOK_TURN_FORWARD;
    // w is half the distance travelled, since the lifted strip shows both its sides. With a book
    // 512 wide, a forward turn at 312 gives w = 100 and a crease at 412, so the halves cover 312
    // to 412 and 412 to 512.
    const float w = forward ? (BOOK_WIDTH - position) / 2 : position / 2;
    const float fold = forward ? position + w : w;
    const bool shown = w > bkturn::FOLD_MIN_WIDTH;
    f.left = {shown,       forward ? bkturn::Nearest(position) + 0.5f : 0.5f,
              0,           bkturn::Nearest(w),
              BOOK_HEIGHT, 0};
    f.right = {shown,       bkturn::Nearest(fold), 0, bkturn::Nearest(w),
               BOOK_HEIGHT, w - BOOK_PAGE_WIDTH};
    f.mirror = forward ? 1 : 0;
    float a = 1;
    // The shade fades out near both edges. With a width of 512 it is at half strength at 460, (512
    // - 480) / 64, and at 52, (52 - 20) / 64. Closer to the edge the value drops below 0, hence
    // the clamp.
    if (position + bkturn::SHADE_OFFSET > BOOK_WIDTH - bkturn::SHADE_FADE)
        a = (BOOK_WIDTH - (position + bkturn::SHADE_OFFSET)) / bkturn::SHADE_FADE;
    else if (position - bkturn::SHADE_OFFSET < bkturn::SHADE_FADE)
        a = (position - bkturn::SHADE_OFFSET) / bkturn::SHADE_FADE;
    f.opacity = std::clamp(a, 0.0f, 1.0f);
    const float sw = std::min(w, bkturn::SHADE_MAX_WIDTH);
    BookFoldRect& first = forward ? f.shadeA : f.shadeB;
    BookFoldRect& second = forward ? f.shadeB : f.shadeA;
    // The two shades meet at the crease and overlap there by one unit, which leaves no gap between
    // them. Which of them is shadeA depends on the direction.
    first = {shown, fold - sw + 0.5f, 0, sw, BOOK_HEIGHT, 0};
    second = {shown, fold - 0.5f, 0, sw, BOOK_HEIGHT, 0};
    return f;
}
