/*
 * Draws a square two-state toggle in layers and keeps its state in two flag bits plus one icon
 * value. The owner sets that state through three class messages, while the mouse sets the
 * highlight and flips the on bit. Both paths end in FrameInvalidateContent, and the following
 * content update reads the members afresh to pick its elements. A left press also notifies the
 * parent; the messages change the toggle silently, so an owner can set it without hearing an echo.
 */
#include "event/frame/frameapi.h"
#include "event/frame/framecontent.h"
#include "event/frame/frameinput.h"
#include "ui/controls/uictlbtn.h"
#include "ui/controls/uictlinstance.h"

namespace {
namespace uictltoggle {

constexpr uint32_t FLAG_HIGHLIGHT = 0x1;
constexpr uint32_t FLAG_ON = 0x2;
constexpr uint32_t ELEMENT_BACK_ON = 1;
constexpr uint32_t ELEMENT_BACK_OFF = 2;
constexpr uint32_t ELEMENT_HIGHLIGHT = 3;
constexpr uint32_t ELEMENT_ICON_ON = 4;
constexpr uint32_t ELEMENT_ICON_OFF = 5;
constexpr float SIDE_MAX = 24;

class CToggle : public CUiCtl {
  public:
    // An unchanged flag word returns early, so repeating a message or a hover costs no redraw.
    void SetFlag(uint32_t flag, bool on) {
        const uint32_t flags = on ? (m_flags | flag) : (m_flags & ~flag);
        if (flags == m_flags)
            return;
        m_flags = flags;
        FrameInvalidateContent(FrameId());
    }
    void SetValue(uint32_t value) {
        if (value == m_value)
            return;
        m_value = value;
        FrameInvalidateContent(FrameId());
    }

    void OnCreate(void* const*) override {
        // A passive toggle gives up its mouse flags and is driven by messages; OnUpdateContent
        // leaves out its background too.
        if (FrameTestStyles(FrameId(), UI_TOGGLE_STYLE_PASSIVE))
            FrameSetMouseFlags(FrameId(), 0, 0xFFFFFFFFu);
    }
    void OnMouseOver(bool over) override { SetFlag(FLAG_HIGHLIGHT, over); }
    void OnMouseDown(const FrameMsgMouse* m) override {
        if (m->button != FRAME_MOUSE_BUTTON_LEFT)
            return;
        const uint32_t frameId = FrameId();
        // A flip is a change by nature, so it skips SetFlag's comparison. The notice comes last,
        // when the new state is already stored for a parent that asks.
        m_flags ^= FLAG_ON;
        FrameInvalidateContent(frameId);
        FrameNotifyParent(frameId, (m_flags & FLAG_ON) ? UI_TOGGLE_NOTIFY_ON : UI_TOGGLE_NOTIFY_OFF,
                          nullptr, nullptr);
    }
    void OnMeasure(const FrameMsgMeasure* m) override {
        // No room given means no limit.
        float side = SIDE_MAX;
        // The side is the smallest of 24 and the given sizes: 40 x 18 measures 18 x 18, and 0 x 0
        // measures 24 x 24.
        if (m->w > 0)
            side = MathMin(side, m->w);
        if (m->h > 0)
            side = MathMin(side, m->h);
        *m->result = Coord2f{side, side};
    }
    void OnUpdateContent(const FrameUpdateContentParams* p) override {
        const uint32_t frameId = FrameId();
        const bool on = m_flags & FLAG_ON;
        const Rect2f& rect = p->clientRect;
        if ((p->layerMask & 0x1) && !FrameTestStyles(frameId, UI_TOGGLE_STYLE_PASSIVE))
            FrameBuildElement(frameId, on ? ELEMENT_BACK_ON : ELEMENT_BACK_OFF, 0, rect, 0,
                              nullptr);
        if (p->layerMask & 0x2)
            FrameBuildElement(frameId, on ? ELEMENT_ICON_ON : ELEMENT_ICON_OFF, m_value, rect, 1,
                              nullptr);
        // The pointer is asked as well because UI_TOGGLE_MSG_SET_HIGHLIGHT shares the hover's bit
        // and can clear it while the pointer is still over the toggle.
        if ((p->layerMask & 0x4) && !on &&
            ((m_flags & FLAG_HIGHLIGHT) || FrameIsMouseOver(frameId)))
            FrameBuildElement(frameId, ELEMENT_HIGHLIGHT, 0, rect, 2, nullptr);
    }

  private:
    uint32_t m_flags = 0;
    uint32_t m_value = 0;
};

// The message parameter is a number carried in a pointer and is not dereferenced; nonzero means
// on.
bool OnOff(void* p) {
    return reinterpret_cast<uintptr_t>(p) != 0;
}

} // namespace uictltoggle
} // namespace

int UiCtlToggleProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    using namespace uictltoggle;
    switch (hdr->msgId) {
    case UI_TOGGLE_MSG_SET_HIGHLIGHT:
        static_cast<CToggle*>(CUiCtl::GetInstance(hdr))->SetFlag(FLAG_HIGHLIGHT, OnOff(p1));
        return 0;
    case UI_TOGGLE_MSG_SET_VALUE:
        static_cast<CToggle*>(CUiCtl::GetInstance(hdr))
            ->SetValue(uint32_t(reinterpret_cast<uintptr_t>(p1)));
        return 0;
    case UI_TOGGLE_MSG_SET_ON:
        static_cast<CToggle*>(CUiCtl::GetInstance(hdr))->SetFlag(FLAG_ON, OnOff(p1));
        return 0;
    default:
        return UiCtlProc<CToggle>(hdr, p1, p2);
    }
}
