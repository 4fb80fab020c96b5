// The character action menu: a name button that opens a small pop-up list of what the player
// may do to one character. A click on the button and then on an action, or a press on the
// button dragged onto an action and released, chooses it; the embedding window hears the
// choice and performs it.
#pragma once

#include "event/frame/frame.h"

#include <cstdint>

// Actions 0..5; GM_CHAR_ACTION_NONE is no action.
enum : uint32_t {
    GM_CHAR_ACTIONS = 6,
    GM_CHAR_ACTION_NONE = 6,
    GM_CHAR_ACTION_MASK = (1u << GM_CHAR_ACTIONS) - 1,
};
constexpr uint32_t GM_CHAR_ACTION_NAME_CHARS = 20;

// Create parameter of GmCharActionProc: the allowed actions (bit n = action n; other bits are
// ignored) and the character's name (cut to 19 characters).
struct GmCharActionCreate {
    uint32_t allowed;
    char16_t name[GM_CHAR_ACTION_NAME_CHARS];
};

enum : uint32_t {
    GM_CHAR_ACTION_CHILD_LIST = 0,
    GM_CHAR_ACTION_NOTIFY_CHOSEN = 9, // p1: the action
    // The button's own message when its list went away.
    GM_CHAR_ACTION_MSG_LIST_CLOSED = 71,
    // Menu items: 70 sets the highlight (p1: on or off); an item notifies 6 when clicked.
    GM_CHAR_ACTION_ITEM_MSG_HIGHLIGHT = 70,
    GM_CHAR_ACTION_ITEM_NOTIFY_CLICK = 6,
    GM_CHAR_ACTION_ITEM_CHILD_TEXT = 0,
};

// Moves shorter than this from the press position do not start a drag.
constexpr float GM_CHAR_ACTION_DRAG_DISTANCE = 4.0f;

// The menu text of an action; 0 for no action.
uint32_t GmCharActionText(uint32_t action);

// A game button; its child 0 is the open list.
int GmCharActionProc(const FrameMsgHdr* hdr, void* param1, void* param2);
// An item of the list; its child code is its action, its create parameter the coded text,
// shown by its child text.
int GmCharActionItemProc(const FrameMsgHdr* hdr, void* param1, void* param2);
