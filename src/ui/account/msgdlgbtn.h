// The game's message dialog: the engine's message dialog whose buttons and text view use the
// game's own button and view classes. Windows make their message boxes with it as the class
// (and add UiCtlDlgProc for the window look).
#pragma once

#include "event/frame/frame.h"

int DlgMsgButtonProc(const FrameMsgHdr* hdr, void* param1, void* param2);

// The captions of a question's two answers.
constexpr uint32_t DLG_MSG_BUTTON_TEXT_YES = 25, DLG_MSG_BUTTON_TEXT_NO = 26;

// A message box of the game under `parent` at child `code`, an older box of that code destroyed
// first: this class with the window look on top, the coded `message` (null: none yet) shown.
// The styles choose its buttons; their captions are the caller's. 0 when none could be made.
uint32_t DlgMsgButtonCreate(uint32_t parent, uint32_t styles, uint32_t code,
                            const char16_t* message);
// A question of the game: such a box with a yes and a no button (added to the styles), their
// captions the given text ids. It notifies the parent DLG_MSG_NOTIFY_YES or DLG_MSG_NOTIFY_NO.
uint32_t DlgMsgButtonAsk(uint32_t parent, uint32_t styles, uint32_t code, const char16_t* message,
                         uint32_t yesText = DLG_MSG_BUTTON_TEXT_YES,
                         uint32_t noText = DLG_MSG_BUTTON_TEXT_NO);
