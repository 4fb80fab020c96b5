/*
 * Builds a panel from a text and a button, and lets a click on the button open a prompt as a third
 * child of the same frame. The button's enabled state follows the prompt: a click disables it, and
 * a failed opening or the prompt's close notification enables it again. The opener is called
 * through a function table shared by the panels and read at click time, so installing another
 * table also affects panels that already exist.
 */
#include "ui/root/uireauth.h"

#include "controls/ctlbutton.h"
#include "controls/ctltext.h"
#include "event/frame/frameapi.h"
#include "text/coded.h"
#include "ui/controls/uictlbtn.h"
#include "ui/controls/uictlinstance.h"
#include "ui/root/uierror.h"

namespace {
namespace uireauth {

constexpr uint32_t BUTTON_STYLES = 0x324000;
constexpr uint32_t TEXT_STYLES = 0x24000;
constexpr uint32_t TEXT_BUTTON = 485;
constexpr uint32_t TEXT_MESSAGE = 484;
constexpr uint32_t PROMPT_CLOSED = 6;

constexpr UiReauthProcs DEFAULT_PROCS{.UiErrorShowRetry = UiErrorShowRetry};
// Holds a copy of the installed table, so the caller's struct may go away after the install; the
// function it points to may not.
UiReauthProcs s_procs = DEFAULT_PROCS;

class CReauth : public CUiCtl {
  public:
    void OnCreate(void* const*) override {
        const uint32_t frameId = FrameId();
        FrameCreate(frameId, BUTTON_STYLES, UI_REAUTH_CHILD_BUTTON, UiCtlBtnProc,
                    const_cast<char16_t*>(TextEncodeId(TEXT_BUTTON)), nullptr);
        FrameCreate(frameId, TEXT_STYLES, UI_REAUTH_CHILD_TEXT, CtlTextProc,
                    const_cast<char16_t*>(TextEncodeId(TEXT_MESSAGE)), nullptr);
    }
    void OnNotify(const FrameNotify* n) override {
        const uint32_t button = FrameGetChild(FrameId(), UI_REAUTH_CHILD_BUTTON);
        if (!button)
            return;
        if (n->code == UI_REAUTH_CHILD_BUTTON && n->notifyId == CTLBTN_NOTIFY_CLICK) {
            // Two tests, because a close notification enables the button while the prompt frame
            // may still exist; a click in that interval is stopped by the child lookup.
            if (!FrameIsEnabled(button) || FrameGetChild(FrameId(), UI_REAUTH_CHILD_PROMPT))
                return; // one prompt at a time
            // Disabled before the opener runs, so that a close reported during the opening is not
            // overwritten by a later disable.
            FrameEnable(button, false);
            // A prompt that could not be opened must not leave the button dead.
            if (!s_procs.UiErrorShowRetry(FrameId(), UI_REAUTH_CHILD_PROMPT))
                FrameEnable(button, true);
        } else if (n->code == UI_REAUTH_CHILD_PROMPT && n->notifyId == PROMPT_CLOSED) {
            FrameEnable(button, true);
        }
    }
    void OnLayout(const FrameMsgRectChanged* r) override {
        const float w = r->clientSize.x, h = r->clientSize.y;
        if (const uint32_t text = FrameGetChild(FrameId(), UI_REAUTH_CHILD_TEXT)) {
            FrameSetSize(text, Coord2f{0.75f * w, 0.5f * h});
            FrameSetPos(text, Coord2f{0.125f * w, 0.45f * h});
        }
        if (const uint32_t button = FrameGetChild(FrameId(), UI_REAUTH_CHILD_BUTTON)) {
            // The button takes its own measured size and is centred: one 100 wide in a panel 400
            // wide gets x = (400 - 100) / 2 = 150.
            const Coord2f size = FrameMeasure(button, Coord2f{w, h});
            FrameSetSize(button, size);
            FrameSetPos(button, Coord2f{(w - size.x) / 2, 0.25f * h});
        }
    }
};

} // namespace uireauth
} // namespace

void UiReauthInstall(const UiReauthProcs* procs) {
    // A null table and a table with a null entry both fall back to the default, so OnNotify can
    // call the entry without checking it.
    uireauth::s_procs = procs && procs->UiErrorShowRetry ? *procs : uireauth::DEFAULT_PROCS;
}

int UiReauthProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    return UiCtlProc<uireauth::CReauth>(hdr, p1, p2);
}
