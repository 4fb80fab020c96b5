// The "Game" frame under the root, which holds the screens of the current phase. Its
// procedure is the UI state machine: UI messages from the services and notifications from its
// children destroy the screens of one phase and create those of the next.
#pragma once

#include "event/frame/frame.h"
#include "ui/root/uistate.h"

#include <cstdint>

int UiGameProc(const FrameMsgHdr* hdr, void* param1, void* param2);
// A message box with a confirm button, and a question box with yes and no; the create
// parameter is the coded message.
int UiMsgDlgOkProc(const FrameMsgHdr* hdr, void* param1, void* param2);
int UiMsgDlgYesNoProc(const FrameMsgHdr* hdr, void* param1, void* param2);

// Sends the player towards the request: to the party leader while in a party's outpost, else
// through the mission client with the connecting overlay shown.
void UiGameRequestTravel(uint32_t game, const UiTravelRequest& request, uint32_t confirm);

// Whether the player is leaving the game (bit 3 of the module flags).
bool UiGameIsLeaving();

// Tests: the module flags, the pending request, and forgetting the module state (all but
// the count of Game frames).
uint32_t UiGameFlagsForTest();
UiTravelRequest UiGamePendingForTest();
void UiGameResetForTest();
