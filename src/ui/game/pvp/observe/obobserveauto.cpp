/*
 * Builds a small panel with two options, an auto camera check box and a toggle, and keeps both in
 * step with stored preferences. Creation reads the state through ObSvc() and sets the ticks. Later
 * clicks come back as child notifications, which OnChildNotify turns into service calls. Layout
 * and measuring look the children up by their codes, so a child that failed to create simply takes
 * no room. The proc at the end answers the base class query and the measure message itself and
 * leaves the rest to the shared control proc.
 */
#include "ui/game/pvp/observe/obobserveauto.h"

#include "controls/ctlbutton.h"
#include "event/frame/frameapi.h"
#include "text/coded.h"
#include "ui/controls/uictlbtn.h"
#include "ui/controls/uictlinstance.h"
#include "ui/game/pvp/observe/obgame.h"
#include "ui/root/uiart.h"

#include <algorithm>

namespace obobserveauto {

constexpr uint32_t TEXT_AUTO_CAMERA = 828;
constexpr uint32_t CHECK_STYLES = 0x8300, TOGGLE_STYLES = 0x300;
constexpr uint32_t PANEL_CLASS_FLAGS = 4;

void* Word(uintptr_t v) {
    return reinterpret_cast<void*>(v);
}

class ObserveAuto final : public CUiCtl {
  public:
    // The panel background sits under the panel.
    static void OnAttach(FrameBaseQuery* query) {
        query->baseProc = UiArtPanelProc;
        query->baseFlags = PANEL_CLASS_FLAGS;
    }
    void OnCreate(void* const*) override {
        const uint32_t f = FrameId();
        const ObSvcProcs& svc = ObSvc();
        // The box starts ticked only if the camera's own setting and the preference are both on;
        // with either one off it stays clear.
        if (const uint32_t check =
                FrameCreate(f, CHECK_STYLES, OB_CAMERA_CHILD_AUTO, UiCtlBtnProc,
                            const_cast<char16_t*>(TextEncodeId(TEXT_AUTO_CAMERA)), nullptr);
            check && svc.camGetModeSetting(OB_CAMERA_MODE_AUTO) &&
            svc.prefGetFlag(OB_PREF_OBSERVE_CAMERA))
            FrameSendMsg(check, CTLBTN_MSG_SET_CHECKED, Word(1), nullptr);
        // The second option is the small two-state button: a check box in the toggle's art.
        if (const uint32_t toggle =
                FrameCreate(f, TOGGLE_STYLES | CTLBTN_STYLE_CHECKBOX, OB_CAMERA_CHILD_OPTION,
                            CtlBtnProc, nullptr, nullptr)) {
            FrameAddClass(toggle, UiArtToggleButtonProc, 0);
            if (svc.prefGetFlag(OB_PREF_OBSERVE_OPTION))
                FrameSendMsg(toggle, CTLBTN_MSG_SET_CHECKED, Word(1), nullptr);
        }
    }
    void OnNotify(const FrameNotify* n) override {
        if (n)
            OnChildNotify(*n);
    }
    void OnLayout(const FrameMsgRectChanged* m) override {
        if (m)
            Arrange(m->clientSize);
    }
    // After the lower classes have measured.
    void OnMeasured(const FrameMsgMeasure* m) {
        // Replaces what the base classes measured: the width is fixed, and the height is that of
        // the stacked children.
        if (m && m->result)
            *m->result = Coord2f{OB_CAMERA_PANEL_WIDTH, StackedHeight(Coord2f{m->w, m->h})};
    }

  private:
    void OnChildNotify(const FrameNotify& n) {
        const ObSvcProcs& svc = ObSvc();
        if (n.code == OB_CAMERA_CHILD_AUTO) {
            // Other notifications from the check box must stop here, or they would be taken for an
            // untick, since anything but CHECKED gives 0 below.
            if (n.notifyId != CTLBTN_NOTIFY_CHECKED && n.notifyId != CTLBTN_NOTIFY_UNCHECKED)
                return;
            const uint32_t on = n.notifyId == CTLBTN_NOTIFY_CHECKED ? 1 : 0;
            // The server hears of it before the camera changes.
            svc.sendObserveFlag(on);
            svc.camSetMode(OB_CAMERA_MODE_AUTO, on != 0);
            svc.prefSetFlag(OB_PREF_OBSERVE_CAMERA, on);
        } else if (n.code == OB_CAMERA_CHILD_OPTION) {
            if (n.notifyId == CTLBTN_NOTIFY_CHECKED)
                svc.prefSetFlag(OB_PREF_OBSERVE_OPTION, 1);
            else if (n.notifyId == CTLBTN_NOTIFY_UNCHECKED)
                svc.prefSetFlag(OB_PREF_OBSERVE_OPTION, 0);
        }
    }
    float StackedHeight(Coord2f available) const {
        float height = 0;
        for (uint32_t code : {OB_CAMERA_CHILD_AUTO, OB_CAMERA_CHILD_OPTION})
            if (const uint32_t child = FrameGetChild(FrameId(), code))
                height += FrameMeasure(child, available).y;
        return height;
    }
    // Stacks the children downwards from the top edge, as frame y grows upwards. In a height of
    // 60, children 20 and 16 high land at y 40 and y 24.
    void Arrange(Coord2f size) {
        float top = size.y;
        for (uint32_t code : {OB_CAMERA_CHILD_AUTO, OB_CAMERA_CHILD_OPTION}) {
            const uint32_t child = FrameGetChild(FrameId(), code);
            if (!child)
                continue;
            const Coord2f want = FrameMeasure(child, size);
            top -= want.y;
            FrameSetRect(child, Coord2f{0, top}, want);
        }
    }
};

} // namespace obobserveauto

int ObObserveAutoProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    using obobserveauto::ObserveAuto;
    switch (hdr->msgId) {
    case FRAME_MSG_GET_BASE_CLASS:
        ObserveAuto::OnAttach(static_cast<FrameBaseQuery*>(p1));
        return 0;
    // Measuring takes its own route so that OnMeasured runs after the base classes and its result
    // stands.
    case FRAME_MSG_MEASURE:
        return UiCtlMeasureAfterBase<ObserveAuto>(hdr, p1, p2);
    default:
        return UiCtlProc<ObserveAuto>(hdr, p1, p2);
    }
}
