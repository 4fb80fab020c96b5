// The re-authentication panel: tells the player that a feature needs the account credentials
// again and offers a button that opens the account prompt box. The button stays disabled while
// the prompt is open.
#pragma once

#include "event/frame/frame.h"

#include <cstdint>

enum : uint32_t {
    UI_REAUTH_CHILD_BUTTON = 0,
    UI_REAUTH_CHILD_TEXT = 1,
    UI_REAUTH_CHILD_PROMPT = 2,
};

// No create parameter, no class messages, no notifications of its own.
int UiReauthProc(const FrameMsgHdr* hdr, void* param1, void* param2);

// The account prompt box it opens (frame, child code) -> the box, 0 when none was made; the
// box notifies its parent with 6 when the player cancels it. The default is the error boxes'
// account prompt (UiErrorShowRetry). Null puts the default back.
// Only tests install their own. The default, `DEFAULT_PROCS` in `uireauth.cpp`, calls the real
// services.
struct UiReauthProcs {
    uint32_t (*UiErrorShowRetry)(uint32_t frame, uint32_t childCode);
};
void UiReauthInstall(const UiReauthProcs* procs);
