// The game's look for the input method's windows: the candidate window and the reading window
// sit in a game border and draw no background of their own; the candidate window pages with
// small game buttons and numbers its candidates in the game's text.
#pragma once

#include "event/frame/frame.h"

int UiCtlImeCandProc(const FrameMsgHdr* hdr, void* param1, void* param2);
int UiCtlImeReadingProc(const FrameMsgHdr* hdr, void* param1, void* param2);
// The next-page and previous-page buttons.
int UiCtlImeNextProc(const FrameMsgHdr* hdr, void* param1, void* param2);
int UiCtlImePrevProc(const FrameMsgHdr* hdr, void* param1, void* param2);
