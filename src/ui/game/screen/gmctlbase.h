// Small shared pieces of the game's window objects: the object bound to a frame, or null while
// none is, and a control that lays its children out in one column of a given width.
#pragma once

#include "event/frame/frame.h"
#include "ui/controls/uictlinstance.h"

template <class T> T* GmCtlFind(const FrameMsgHdr* hdr) {
    return hdr->param && *hdr->param ? static_cast<T*>(CUiCtl::GetInstance(hdr)) : nullptr;
}

// Measuring and laying out are one pass: Arrange places the children only when asked to.
// Frames grow upwards: a child `top` units below the column's top edge, `h` tall, stands at
// y = Top(top, h) while placing.
class CGmColumnCtl : public CUiCtl {
  public:
    void OnLayout(const FrameMsgRectChanged* m) override {
        if (!m)
            return;
        m_height = m->clientSize.y;
        Arrange(m->clientSize.x, true);
    }
    void OnMeasure(const FrameMsgMeasure* m) override {
        if (m && m->result)
            *m->result = Arrange(m->w, false);
    }

  protected:
    ~CGmColumnCtl() = default;
    virtual Coord2f Arrange(float w, bool place) = 0;
    float Top(float top, float h) const { return m_height - top - h; }

  private:
    float m_height = 0;
};

// The same for a control that needs its height too: its children stack from the top.
class CGmStackCtl : public CUiCtl {
  public:
    void OnLayout(const FrameMsgRectChanged* m) override {
        if (m)
            Arrange(m->clientSize, true);
    }
    void OnMeasure(const FrameMsgMeasure* m) override {
        if (m && m->result)
            *m->result = Arrange(Coord2f{m->w, m->h}, false);
    }

  protected:
    ~CGmStackCtl() = default;
    virtual Coord2f Arrange(Coord2f size, bool place) = 0;
};
