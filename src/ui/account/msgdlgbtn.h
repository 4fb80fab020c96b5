// The game's message dialog: the engine's message dialog whose buttons and text view use the
// game's own button and view classes. Windows make their message boxes with it as the class
// (and add UiCtlDlgProc for the window look).
#pragma once

#include "event/frame/frame.h"

int DlgMsgButtonProc(const FrameMsgHdr* hdr, void* param1, void* param2);
