// The party windows' command buttons (remove a member or cancel an invitation, leave the
// party, and two that ask the game screen to open other windows) and the mode toggle and
// image push buttons.
#pragma once

#include "event/frame/frame.h"

#include <cstdint>

constexpr uint32_t PARTY_BUTTON_TYPES = 4;
enum : uint32_t {
    PARTY_BUTTON_REMOVE = 0,
    PARTY_BUTTON_LEAVE = 1,
    PARTY_BUTTON_MINIONS = 2,
    PARTY_BUTTON_SEARCH = 3,
};

enum : uint32_t {
    PARTY_BUTTON_MSG_SET_SELECTION = 81, // p1: const PtSelection*
    PARTY_BUTTON_MSG_ACTIVATE = 82,
};
enum : uint32_t {
    PARTY_BUTTON_NOTIFY_ACTION = 9,      // before every action
    PARTY_BUTTON_NOTIFY_VISIBILITY = 10, // the button's visibility may have changed
};

enum : uint32_t {
    UI_MSG_PARTY_MINIONS_TOGGLE = 0x1000019F,
    UI_MSG_PARTY_SEARCH_DESTROYED = 0x100001A5,
    UI_MSG_PARTY_SEARCH_CREATED = 0x100001A7,
    UI_MSG_PARTY_SEARCH_TOGGLE = 0x100001A8,
};

// The remove button's tooltip text and enabled state for a selection.
struct PtRemoveState {
    bool shown;
    bool enabled;
    uint32_t tooltip;
};
struct PtSelection;
PtRemoveState PtRemoveButtonState(const PtSelection& selection);
bool PtLeaveButtonShown();
// The tooltip text a party button of the type shows now.
uint32_t PtPartyButtonTooltip(uint32_t buttonId);

// Create value: the button type.
int PtPartyButtonProc(const FrameMsgHdr* hdr, void* param1, void* param2);

// The mode toggle: its image (0 available, 1 current, 2 unavailable; +3 for the button of
// value 1) and its tooltip.
uint32_t PtModeToggleImage(uint32_t value);
uint32_t PtModeToggleTooltip(uint32_t value);
// Create value: the mode value, 0 or 1.
int PtModeToggleProc(const FrameMsgHdr* hdr, void* param1, void* param2);

// The image push button's image: 8 disabled, 7 pressed, 6 otherwise.
uint32_t PtPushButtonImage(bool enabled, bool pressed);
int PtPushButtonProc(const FrameMsgHdr* hdr, void* param1, void* param2);
