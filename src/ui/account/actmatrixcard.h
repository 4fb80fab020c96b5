// The security-card challenge: an empty card with the three cells the server asks for marked
// 1, 2 and 3, an answer field and an on-screen keypad whose digit keys change places at every
// layout. The answer goes to the parent, which sends it to the server.
#pragma once

#include "event/frame/frame.h"

#include <cstdint>

enum : uint32_t {
    ACT_CARD_CHILD_TITLE = 0,
    ACT_CARD_CHILD_CANCEL = 1,
    ACT_CARD_CHILD_CONFIRM = 2,
    ACT_CARD_CHILD_ANSWER = 3,
    ACT_CARD_CHILD_INSTRUCTIONS = 4,
    ACT_CARD_CHILD_CARD = 5,
    ACT_CARD_CHILD_KEYPAD = 6,
};
// Notifications to the parent.
enum : uint32_t {
    ACT_CARD_NOTIFY_CANCEL = 6,
    ACT_CARD_NOTIFY_ANSWER = 7, // p1: the answer text, valid during the call only
};
// Keypad: children 0..9 are the digit keys, 10 the clear key; notify 6 (p1 = digit), 7 clear.
constexpr uint32_t ACT_KEYPAD_DIGITS = 10;
constexpr uint32_t ACT_KEYPAD_CHILD_CLEAR = 10;
enum : uint32_t {
    ACT_KEYPAD_NOTIFY_DIGIT = 6,
    ACT_KEYPAD_NOTIFY_CLEAR = 7,
};
// Card cells: child code = row x 10 + column; row 0 and column 0 are the headers.
constexpr uint32_t MATRIX_ROW_COUNT = 10;
constexpr uint32_t MATRIX_COLUMN_COUNT = 10;
enum : uint32_t {
    ACT_CELL_MSG_HEADER = 70, // p1: the character
    ACT_CELL_MSG_ASKED = 71,  // p1: the character
};
enum : uint32_t {
    ACT_CELL_PLAIN = 0,
    ACT_CELL_HEADER = 1,
    ACT_CELL_ASKED = 2,
};
constexpr uint32_t ACT_CARD_CELLS_ASKED = 3;
constexpr uint32_t ACT_CARD_ANSWER_CHARS = 32;
// The keypad appends while the field holds at most this many characters.
constexpr uint32_t ACT_CARD_KEYPAD_LIMIT = 30;

// Create parameter: points to the three requested cell numbers (u32, 0..80 of the 9 x 9 body).
int ActDlgMatrixCardProc(const FrameMsgHdr* hdr, void* param1, void* param2);

// The card cell that shows a requested cell number; false for a number past the card's body.
bool ActMatrixCellCode(uint32_t number, uint32_t* code);
// The digit keys' order for one layout: from 0..9, position i swapped with RandomRange (0, 9).
void ActMatrixShuffle(uint32_t order[ACT_KEYPAD_DIGITS]);
// A cell's type (ACT_CELL_*), for the card's drawing; ACT_CELL_PLAIN for an unknown frame.
uint32_t ActMatrixCellType(uint32_t cell);
