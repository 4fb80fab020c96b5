// The frame procedure of the guild windows' objects: UI messages and the messages the class
// owns go to the object's handlers, everything else to the game UI object's dispatch and on to
// the lower classes.
#pragma once

#include "ui/controls/uictlinstance.h"

#include <cstdint>

constexpr uint32_t GUILD_UI_MSG_FIRST = 0x10000001;

class CGuildCtl : public CUiCtl {
  public:
    virtual void OnUiMsg(uint32_t /*msg*/, const void* /*payload*/) {}
    // Whether a message from FRAME_MSG_EX up is the class's own.
    virtual bool OwnsMsg(uint32_t /*msg*/) const { return false; }
    virtual int OnUserMsg(uint32_t /*msg*/, void* /*p1*/, void* /*p2*/) { return 0; }
};

template <class T> int GuildCtlProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    if (hdr->msgId >= FRAME_MSG_EX && hdr->param && *hdr->param) {
        auto* obj = static_cast<T*>(CUiCtl::GetInstance(hdr));
        if (hdr->msgId >= GUILD_UI_MSG_FIRST) {
            obj->OnUiMsg(hdr->msgId, p1);
            return 0;
        }
        if (obj->OwnsMsg(hdr->msgId))
            return obj->OnUserMsg(hdr->msgId, p1, p2);
    }
    return UiCtlProc<T>(hdr, p1, p2);
}
