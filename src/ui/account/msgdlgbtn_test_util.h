// Test helper: whether a frame is the game's question box.
#pragma once

#include "controls/dialog/dlgmsg.h"
#include "event/frame/frame.h"
#include "ui/account/msgdlgbtn.h"
#include "ui/controls/uictldlg.h"

#include <gtest/gtest.h>

// The game's message dialog: the engine's dialog with the game's buttons and the window look.
inline ::testing::AssertionResult IsGameMessageDialog(uint32_t box) {
    if (!box)
        return ::testing::AssertionFailure() << "no box";
    if (!FrameHasClass(box, DlgMsgButtonProc) || !FrameHasClass(box, UiCtlDlgProc))
        return ::testing::AssertionFailure() << "not the game's message dialog";
    return ::testing::AssertionSuccess();
}

// The game's message dialog with a yes and a no button and no other.
inline ::testing::AssertionResult IsGameQuestion(uint32_t box) {
    if (const ::testing::AssertionResult dialog = IsGameMessageDialog(box); !dialog)
        return dialog;
    if (!FrameGetChild(box, DLG_MSG_CHILD_YES) || !FrameGetChild(box, DLG_MSG_CHILD_NO))
        return ::testing::AssertionFailure() << "no yes and no buttons";
    if (FrameGetChild(box, DLG_MSG_CHILD_OK) || FrameGetChild(box, DLG_MSG_CHILD_CANCEL))
        return ::testing::AssertionFailure() << "a button besides yes and no";
    return ::testing::AssertionSuccess();
}
