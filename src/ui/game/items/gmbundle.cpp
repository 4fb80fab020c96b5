/*
 * Keeps one child button in step with whether the controlled character carries a bundle. The state
 * is read once on creation; after that the equipped and dropped notices drive it, and both paths
 * end in SetBundleState. A click only asks the character service to drop, and the handler itself
 * leaves the button alone. Character calls go through the table behind s_bundleProcs.
 */
#include "ui/game/items/gmbundle.h"

#include "controls/ctlbutton.h"
#include "event/frame/frameapi.h"
#include "event/frame/frameinput.h"
#include "text/coded.h"
#include "game/char/chcliapi.h"
#include "ui/controls/uictlbtn.h"
#include "ui/game/screen/gmctlbase.h"

namespace gmbundle {

constexpr uint32_t BUTTON_STYLES = 0x20380;
constexpr uint32_t TEXT_DROP = 762;
constexpr uint32_t FADE_FROM_SOURCE = 4;

struct GmBundle : CUiCtl {
    uint32_t m_frame = 0;
    uint32_t m_bundle = 0; // the carried bundle, 0 for none

    void OnCreate(void* const* record) override;
    void OnLayout(const FrameMsgRectChanged* r) override;
};

const GmBundleProcs s_bundleDefaults = {
    .controlledAgent = CharCliAgentGetControlled,
    .carriedBundle = CharCliAgentGetCarriedBundle,
    .dropBundle = CharCliControlledDropBundle,
};
const GmBundleProcs* s_bundleProcs = &s_bundleDefaults;

// The id is stored on every call, but the button reacts only when carrying starts or stops: going
// from bundle 5 to bundle 9 updates m_bundle without replaying the fade.
void SetBundleState(GmBundle* b, uint32_t bundle) {
    const bool was = b->m_bundle != 0, is = bundle != 0;
    b->m_bundle = bundle;
    const uint32_t button = FrameGetChild(b->m_frame, GM_BUNDLE_CHILD_BUTTON);
    if (!button || was == is)
        return;
    // Enabling switches at once while the opacity takes its time, so a button that is fading out
    // is already disabled.
    FrameEnable(button, is);
    FrameFadeOpacity(button, is ? 0.0f : 1.0f, is ? 1.0f : 0.0f, GM_BUNDLE_FADE_SECONDS,
                     FADE_FROM_SOURCE);
}

// Whether the notice is about the player's own character.
bool IsOwn(uintptr_t agent) {
    const uint32_t own = s_bundleProcs->controlledAgent();
    // With no controlled agent nothing matches, not even a notice whose agent is 0.
    return own && agent == own;
}

void GmBundle::OnCreate(void* const*) {
    m_frame = FrameId();
    FrameSetMouseFlags(m_frame, 0, ~0u);
    const uint32_t button =
        FrameCreate(m_frame, BUTTON_STYLES, GM_BUNDLE_CHILD_BUTTON, UiCtlBtnProc,
                    const_cast<char16_t*>(TextEncodeId(TEXT_DROP)), nullptr);
    // Hidden and disabled matches m_bundle being 0, so the SetBundleState call below sees a real
    // change if a bundle is already carried.
    if (button) {
        FrameEnable(button, false);
        FrameSetOpacity(button, 0.0f);
    }
    const uint32_t own = s_bundleProcs->controlledAgent();
    SetBundleState(this, own ? s_bundleProcs->carriedBundle(own) : 0);
    FrameRegisterMsg(m_frame, UI_MSG_CHAR_BUNDLE_EQUIPPED);
    FrameRegisterMsg(m_frame, UI_MSG_CHAR_BUNDLE_DROPPED);
}
void GmBundle::OnLayout(const FrameMsgRectChanged* r) {
    if (r)
        if (const uint32_t button = FrameGetChild(m_frame, GM_BUNDLE_CHILD_BUTTON))
            FrameSetRect(button, Coord2f{0, 0}, r->clientSize);
}

} // namespace gmbundle

using namespace gmbundle;

void GmBundleInstall(const GmBundleProcs* procs) {
    // The table is kept by pointer and must outlive its use.
    s_bundleProcs = procs ? procs : &s_bundleDefaults;
}

int GmBundleProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    if (GmBundle* b = GmCtlFind<GmBundle>(hdr)) {
        switch (hdr->msgId) {
        case UI_MSG_CHAR_BUNDLE_EQUIPPED:
            if (const auto* m = static_cast<const UiMsgBundleEquipped*>(p1); m && IsOwn(m->agent))
                SetBundleState(b, uint32_t(m->item));
            return 0;
        case UI_MSG_CHAR_BUNDLE_DROPPED:
            if (const auto* m = static_cast<const UiMsgBundleDropped*>(p1); m && IsOwn(m->agent))
                SetBundleState(b, 0);
            return 0;
        case FRAME_MSG_NOTIFY: {
            const auto* n = static_cast<const FrameNotify*>(p1);
            // The code is the child's id, here 0, so the notify id has to match as well.
            if (n && n->code == GM_BUNDLE_CHILD_BUTTON && n->notifyId == CTLBTN_NOTIFY_CLICK) {
                s_bundleProcs->dropBundle();
                return 0;
            }
            break;
        }
        case FRAME_MSG_MEASURE:
            if (const auto* m = static_cast<const FrameMsgMeasure*>(p1)) {
                const uint32_t button = FrameGetChild(b->m_frame, GM_BUNDLE_CHILD_BUTTON);
                const Coord2f size = button ? FrameMeasure(button, Coord2f{m->w, m->h}) : Coord2f{};
                // At least the offered width, with the button's height: 200 offered to an 80 by 24
                // button gives 200 by 24, and 50 offered gives 80 by 24.
                if (m->result)
                    *m->result = Coord2f{m->w > size.x ? m->w : size.x, size.y};
            }
            return 1;
        default:
            break;
        }
    }
    return UiCtlProc<GmBundle>(hdr, p1, p2);
}
