// The play-style page of the pre-game scene: a role-playing card and a player-versus-player
// card on a carousel, with Back and Next. A card the account has no access to is greyed, and a
// note says why while it is focused.
#pragma once

#include "base/rtl/handle.h"
#include "event/frame/frame.h"

#include <cstdint>

enum : uint32_t {
    UI_PLAYSTYLE_CHILD_TITLE = 1,
    UI_PLAYSTYLE_CHILD_CARDS = 2,
    UI_PLAYSTYLE_CHILD_BACK = 3,
    UI_PLAYSTYLE_CHILD_NEXT = 4,
    UI_PLAYSTYLE_CHILD_PVM_NOTE = 5,
    UI_PLAYSTYLE_CHILD_PVP_NOTE = 6,
    // Notifications to the parent.
    UI_PLAYSTYLE_NOTIFY_BACK = 6,
    UI_PLAYSTYLE_NOTIFY_CONFIRM = 7, // p1: the selected card (CARDSELECT_NONE for none)
    UI_PLAYSTYLE_CARD_PVM = 0,
    UI_PLAYSTYLE_CARD_PVP = 1,
};

// What the page asks of others; the defaults ask the mission client for the chapter access.
// Only tests install their own. The default is `s_defaults` in `uiplaystyle.cpp`.
struct UiPlayStyleProcs {
    uint32_t (*ChapterAccess)();
    uint32_t (*PvpChapterAccess)();
    // The card's material from its art (greyed when not enabled); the caller closes it.
    HANDLE (*CardMaterial)(uint32_t fileId, bool enabled);
    void (*PlaySound)(uint32_t fileId);
};
void UiPlayStyleInstall(const UiPlayStyleProcs* procs); // null: the defaults

int UiPlayStyleProc(const FrameMsgHdr* hdr, void* param1, void* param2);
