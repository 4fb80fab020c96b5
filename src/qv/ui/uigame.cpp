#include "qv/ui/uigame.h"

#include "base/rtl/log.h"
#include "base/rtl/upcall.h"

#include <atomic>

namespace {

std::atomic<bool> s_noScreensLogged;

} // namespace

// The game's screens and the state machine that switches them are not built yet: the frame
// stands empty and passes everything to its base.
int UiGameProc(const FrameMsgHdr* hdr, void* param1, void* param2) {
    if (hdr->msgId == FRAME_MSG_CREATE && UpcallFirstMiss(&s_noScreensLogged))
        LogMsg(LOG_ERROR, "UI: the game screens are not built; the Game frame stays empty");
    return FrameCallBaseProc(hdr, param1, param2);
}
