// The turning of the page-turning book: which spread rests, which one is turning, where the
// fold is, and how presses, drags and programmed turns move them. Kept apart from the frames
// so that the book frame only feeds it input and time and lays out what it answers.
#pragma once

#include <cstdint>

constexpr float BOOK_WIDTH = 512, BOOK_HEIGHT = 450, BOOK_PAGE_WIDTH = 256;
constexpr uint32_t BOOK_PAGE_ELEMENTS = 6;
constexpr uint32_t BOOK_TURN_BACKWARD = 0, BOOK_TURN_FORWARD = 1, BOOK_TURN_NONE = 2;
constexpr uint32_t BOOK_TURN_FLAG_STEP_SOUND = 0x1;
constexpr uint32_t BOOK_SHEETS = 2;

enum : uint32_t {
    BOOK_SOUND_TURN = 332789,      // a short programmed turn, each of its steps, a quick drag
    BOOK_SOUND_TURN_LONG = 332791, // a programmed turn of three or more spreads
    BOOK_SOUND_TURN_SLOW = 332785, // a cancelled or slow drag
};

struct BookTurn {
    float smoothTime = 0.15f;
    float position = 0;
    float target = 0;
    float velocity = 0;
    uint32_t flags = 0;
    uint32_t direction = BOOK_TURN_NONE;
    uint32_t dragElement = BOOK_PAGE_ELEMENTS;
    uint32_t pressTimeMs = 0;
    int32_t turningPage = -1;
    uint32_t m_pageCount = 0;
    int32_t m_pageFront = -1;
    int32_t m_pageTarget = -1;
};

struct BookSheet {
    uint32_t resting;
    int32_t page;
};

// The page element under a point in book coordinates; BOOK_PAGE_ELEMENTS for none.
uint32_t BookTurnHitZone(float x, float y);

// Each call answers the sound file id to play, 0 for none.
// Heads for a spread; a page outside the book is refused (0, nothing changes).
uint32_t BookTurnGoTo(BookTurn* t, int32_t page, bool immediate);
// As BookTurnGoTo, but a far page is first jumped to three spreads before it.
uint32_t BookTurnToPage(BookTurn* t, int32_t page);
// Moves the fold by the spring and steps the spreads.
uint32_t BookTurnStep(BookTurn* t, float dt);

// A drag with the left button; the press answers whether a drag started.
bool BookTurnPress(BookTurn* t, float x, float y, uint32_t nowMs);
void BookTurnMove(BookTurn* t, float x);
uint32_t BookTurnRelease(BookTurn* t, float x, float y, uint32_t nowMs);
bool BookTurnDragging(const BookTurn& t);

// Puts the turning and the resting spread on the two sheets; changed[i] is set when sheet i
// shows another spread than before. False (and nothing changed) when both would share one.
bool BookTurnAssignSheets(const BookTurn& t, BookSheet sheets[BOOK_SHEETS],
                          bool changed[BOOK_SHEETS]);

struct BookFoldRect {
    bool shown = false;
    float x = 0, y = 0, w = 0, h = 0;
    float scrollX = 0;
};
// Where a sheet puts its two pages and the two fold shades (A and B) for a fold position.
struct BookFold {
    BookFoldRect left, right, shadeA, shadeB;
    uint32_t mirror = 0;
    float opacity = 1;
};
BookFold BookTurnFold(float position, bool resting, uint32_t direction);
