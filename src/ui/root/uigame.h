// The "Game" frame under the root, which holds the screens of the current phase. Its
// procedure is the UI state machine: UI messages from the services and notifications from its
// children destroy the screens of one phase and create those of the next.
#pragma once

#include "base/rtl/math.h"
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

// What opening a map does besides the state machine's own services: the music's state
// variables back to quiet, and one render of the map from the start point with every texture
// made ready, so that the first frames do not wait for them. The defaults call the sound
// system, the map, the models and the renderer; tests install recorders; null puts them back.
// Only tests install their own. The default is `s_mapOpenDefaults` in `uigame.cpp`.
struct UiGameMapOpenProcs {
    void (*SndSetStateVariables)(int32_t state, int32_t argument);
    void (*WarmUpRender)(const Coord3f& eye, const Coord3f& target);
};
void UiGameMapOpenInstall(const UiGameMapOpenProcs* procs);

// Whether the player is leaving the game (bit 3 of the module flags).
bool UiGameIsLeaving();

// Tests: the module flags, the pending request, and forgetting the module state (all but
// the count of Game frames).
uint32_t UiGameFlagsForTest();
UiTravelRequest UiGamePendingForTest();
void UiGameResetForTest();
