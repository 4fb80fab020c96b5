// Small shapes the store's controls share: a control whose layout and measuring run the same
// placement steps, and the frame procedure of a control that follows store messages.
#pragma once

#include "event/frame/frame.h"
#include "ui/controls/uictlinstance.h"

#include <cstdint>

// Lays its children out in its client rect, or measures them in the room offered, with one
// Arrange that places (measured null) or measures (measured the size used so far).
class CStoreArranged : public CUiCtl {
  public:
    void OnLayout(const FrameMsgRectChanged* r) override {
        if (!r)
            return;
        Rect2f m{0, 0, r->clientSize.x, r->clientSize.y};
        Arrange(&m, nullptr);
    }
    void OnMeasure(const FrameMsgMeasure* msg) override {
        if (!msg || !msg->result)
            return;
        Rect2f m{0, 0, msg->w, msg->h};
        Coord2f used{0, 0};
        Arrange(&m, &used);
        *msg->result = used;
    }

  protected:
    ~CStoreArranged() = default;
    virtual void Arrange(Rect2f* room, Coord2f* measured) = 0;
};

// The procedure of a control class T whose OnBroadcast(msg, p1) takes the messages `mine`
// names; every other message goes through UiCtlProc.
template <class T>
int StoreFollowerProc(const FrameMsgHdr* hdr, void* p1, void* p2, bool (*mine)(uint32_t)) {
    if (mine(hdr->msgId)) {
        if (hdr->param && *hdr->param)
            static_cast<T*>(CUiCtl::GetInstance(hdr))->OnBroadcast(hdr->msgId, p1);
        return 0;
    }
    return UiCtlProc<T>(hdr, p1, p2);
}
