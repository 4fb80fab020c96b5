/*
 * Draws a row of steps, one per creation state, and lets a left click on a step change the state.
 * CStateBar creates the CStateItem children with child codes equal to their states; its Update
 * reads the state from the shared context, sends it to each item and sends the scene a camera
 * mode. Update runs at creation, after a click and on the two registered messages. An item holds
 * its own state and the current one; when they match it shows its label and asks for more width,
 * so the bar lays the row out again.
 */
#include "ui/char/create/crstatebar.h"

#include "base/rtl/err.h"
#include "base/util/file.h"
#include "controls/ctltext.h"
#include "event/frame/frameapi.h"
#include "event/frame/framecontent.h"
#include "event/frame/frameinput.h"
#include "text/coded.h"
#include "ui/controls/uictlart.h"
#include "ui/controls/uictlinstance.h"
#include "ui/char/create/crcontext.h"
#include "ui/root/uipregame.h"
#include "ui/root/uiutil.h"

namespace {
namespace crstatebar {

constexpr uint32_t SOUND_CLICK = 175328;
constexpr uint32_t ITEM_STYLES = 256;
constexpr uint32_t ITEM_TEXT_STYLE = 8;
constexpr int32_t ITEM_LAYER = 1;
constexpr uint32_t LABEL_STYLES = 0x20300;
constexpr uint32_t LABEL_TEXT_STYLE = 7;
constexpr float STEP = 32.0f;
constexpr float LABEL_DROP = 9.0f;
// Text ids indexed by creation state, so their order must follow the CREATE_STATE values.
constexpr uint32_t LABELS[CREATE_STATES] = {348, 349, 351, 346, 347, 350};
// The step marks: four 32 by 32 images in a 64 by 64 art; the current step's strip.
constexpr uint32_t ART_MARKS = 144533;
constexpr Coord2u MARKS_DIMS{64, 64}, MARK_SIZE{32, 32};
constexpr Coord2u MARK_STEP{0, 32}; // image 2: a step
constexpr Coord2u MARK_DONE{32, 0}; // image 1: a step already passed
constexpr uint32_t ART_STRIP = 164424;
constexpr Coord2u STRIP_DIMS{64, 32};
// Width of a drawn cap and the margin beside the label; the strip's 64 columns are cut as 16 + 32
// + 16.
constexpr float CAP = 16;
constexpr uint32_t LAYER_MASK_ART = 0x3;

class CStateItem : public CUiCtl {
  public:
    void OnCreate(void* const* record) override {
        const auto* params = static_cast<const CrStateItemParams*>(record[0]);
        ASSERTMSG(params, "msg.createParam");
        if (!params)
            return;
        ASSERTMSG(params->state < CREATE_STATES, "createParam.state < CREATE_STATES");
        ASSERTMSG(params->layoutType < CR_STATE_LAYOUT_TYPES,
                  "createParam.layoutType < LAYOUT_TYPES");
        // Keeps m_state a valid index into LABELS even if execution goes on past the assertion.
        m_state = params->state < CREATE_STATES ? params->state : 0;
        const uint32_t label =
            FrameCreate(FrameId(), LABEL_STYLES, CR_STATE_ITEM_CHILD_LABEL, CtlTextProc,
                        const_cast<char16_t*>(TextEncodeId(LABELS[m_state])), nullptr);
        if (label) {
            FrameSetTextStyle(label, LABEL_TEXT_STYLE);
            FrameShow(label, false);
        }
    }
    // The current step grows by its label's width: a label 50 wide gives 82, which leaves 16 on
    // both sides of the text.
    void OnMeasure(const FrameMsgMeasure* m) override {
        Coord2f size{STEP, STEP};
        if (Current())
            if (const uint32_t label = Label())
                size.x += FrameMeasure(label, Coord2f{m->w, m->h}).x;
        *m->result = size;
    }
    void OnLayout(const FrameMsgRectChanged* r) override {
        const uint32_t label = Label();
        if (!label)
            return;
        const Coord2f size = FrameMeasure(label, r->clientSize);
        FrameSetRect(
            label,
            Coord2f{(r->clientSize.x - size.x) / 2, (r->clientSize.y - STEP) / 2 + LABEL_DROP},
            size);
    }
    void OnUpdateContent(const FrameUpdateContentParams* p) override {
        if (!p || !(p->layerMask & LAYER_MASK_ART))
            return;
        const uint32_t frame = FrameId();
        const Coord2f size = p->size;
        const float y0 = (size.y - STEP) / 2;
        if (Current()) {
            // Left cap, a centre reaching 16 past the label, and a right cap to the edge.
            const uint32_t label = Label();
            const float labelWidth = label ? FrameMeasure(label, size).x : 0;
            // For a label 50 wide in an item 82 wide, the centre would end at 82, so it is held at
            // 66 to leave room for the right cap. In an item 120 wide it ends at 82 and the cap is
            // stretched over the other 38.
            const float centreEnd =
                CAP + labelWidth + CAP < size.x - CAP ? CAP + labelWidth + CAP : size.x - CAP;
            const UiArtTex tex = UI_ART_TEX;
            UiCtlArtPart(frame, Rect2f{0, y0, CAP, y0 + STEP}, ART_STRIP, STRIP_DIMS, Coord2u{0, 0},
                         Coord2u{16, 32}, tex, 0);
            UiCtlArtPart(frame, Rect2f{CAP, y0, centreEnd, y0 + STEP}, ART_STRIP, STRIP_DIMS,
                         Coord2u{16, 0}, Coord2u{32, 32}, tex, 0);
            UiCtlArtPart(frame, Rect2f{centreEnd, y0, size.x, y0 + STEP}, ART_STRIP, STRIP_DIMS,
                         Coord2u{48, 0}, Coord2u{16, 32}, tex, 0);
            return;
        }
        const float x0 = (size.x - STEP) / 2;
        const Rect2f square{x0, y0, x0 + STEP, y0 + STEP};
        UiCtlArtPart(frame, square, ART_MARKS, MARKS_DIMS, MARK_STEP, MARK_SIZE, UI_ART_TEX, 0);
        // The passed mark goes over the step mark. The second test rejects a current value that is
        // not a state.
        if (m_state < m_current && m_current < CREATE_STATES)
            UiCtlArtPart(frame, square, ART_MARKS, MARKS_DIMS, MARK_DONE, MARK_SIZE, UI_ART_TEX, 1);
    }
    void SetCurrent(uint32_t state) {
        m_current = state;
        if (const uint32_t label = Label())
            FrameShow(label, Current());
        // Both are needed: the art changes, and so does the measured width, which depends on
        // Current().
        FrameInvalidateContent(FrameId());
        FrameInvalidateLayout(FrameId());
    }

  private:
    bool Current() const { return m_current == m_state; }
    // Looked up on each use; zero means there is no label, and the callers go on without it.
    uint32_t Label() const { return FrameGetChild(FrameId(), CR_STATE_ITEM_CHILD_LABEL); }

    uint32_t m_current = CREATE_STATE_NONE;
    uint32_t m_state = 0;
};

class CStateBar : public CUiCtl {
  public:
    void OnCreate(void* const* record) override {
        m_context = static_cast<CCharCreateContext*>(record[0]);
        ASSERTMSG(m_context, "msg.createParam");
        const uint32_t frame = FrameId();
        for (uint32_t i = 0; i < CREATE_STATES; ++i) {
            // Lives for one pass of the loop; CStateItem copies the state out in OnCreate and
            // keeps no pointer to it.
            CrStateItemParams params{i, i, 1};
            const uint32_t item =
                FrameCreate(frame, ITEM_STYLES, i, CrStateItemProc, &params, nullptr);
            if (!item)
                continue;
            FrameSetTextStyle(item, ITEM_TEXT_STYLE);
            FrameSetLayer(item, ITEM_LAYER);
        }
        FrameRegisterMsg(frame, CR_MSG_STATE);
        FrameRegisterMsg(frame, CR_MSG_PROFESSION);
        Update();
    }
    void OnLayout(const FrameMsgRectChanged* r) override {
        const uint32_t frame = FrameId();
        // The total width must be known before the first step can be placed, hence two loops. A
        // total of 242 in a client 642 wide starts the row at 200.
        Coord2f sizes[CREATE_STATES] = {};
        float total = 0;
        for (uint32_t i = 0; i < CREATE_STATES; ++i)
            if (const uint32_t item = FrameGetChild(frame, i)) {
                sizes[i] = FrameMeasure(item, r->clientSize);
                sizes[i].y = r->clientSize.y;
                total += sizes[i].x;
            }
        float x = (r->clientSize.x - total) / 2;
        for (uint32_t i = 0; i < CREATE_STATES; ++i)
            if (const uint32_t item = FrameGetChild(frame, i)) {
                FrameSetRect(item, Coord2f{x, 0}, sizes[i]);
                x += sizes[i].x;
            }
    }
    void OnNotify(const FrameNotify* n) override {
        // The child code of the clicked step becomes the new state, so codes outside the range of
        // states are dropped first.
        if (!n || n->notifyId != FRAME_NOTIFY_MOUSE_DOWN || n->code >= CREATE_STATES || !m_context)
            return;
        const auto* mouse = static_cast<const FrameMsgMouse*>(n->param1);
        if (mouse && mouse->button != FRAME_MOUSE_BUTTON_LEFT)
            return;
        m_context->SetState(n->code);
        Update();
        UiPlaySoundFile(SOUND_CLICK);
    }
    void Update() {
        if (!m_context)
            return;
        const uint32_t state = m_context->GetState();
        if (state >= CREATE_STATES)
            return;
        const uint32_t frame = FrameId();
        for (uint32_t i = 0; i < CREATE_STATES; ++i)
            if (const uint32_t item = FrameGetChild(frame, i))
                FrameSendMsg(item, CR_STATE_ITEM_MSG_SET_STATE,
                             reinterpret_cast<void*>(uintptr_t(state)), nullptr);
        // The widths of the old and new current steps have changed, so the whole row must be
        // centred again.
        FrameInvalidateLayout(frame);
        // Once set it stays set, and it must be updated before the camera mode below is computed
        // from it.
        if (state >= CREATE_STATE_APPEARANCE)
            m_closeViewSeen = true;
        if (const uint32_t scene = m_context->GetSceneFrame())
            FrameSendMsg(
                scene, PREGAME_MSG_SET_CAMERA_MODE,
                reinterpret_cast<void*>(uintptr_t(CrStateCameraMode(state, m_closeViewSeen))),
                nullptr);
    }

  private:
    CCharCreateContext* m_context = nullptr;
    bool m_closeViewSeen = false;
};

} // namespace crstatebar
} // namespace

// The states in the default branch use the login camera until a later state has been shown; going
// back to them afterwards gives the character select camera instead.
uint32_t CrStateCameraMode(uint32_t state, bool closeViewSeen) {
    switch (state) {
    case CREATE_STATE_APPEARANCE:
        return PREGAME_CAMERA_CREATE_CLOSE;
    case CREATE_STATE_BODY:
        return PREGAME_CAMERA_CREATE_FULL;
    case CREATE_STATE_NAME:
        return PREGAME_CAMERA_CHAR_SELECT;
    default:
        return closeViewSeen ? PREGAME_CAMERA_CHAR_SELECT : PREGAME_CAMERA_LOGIN;
    }
}

int CrStateBarProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    using crstatebar::CStateBar;
    if (hdr->msgId == CR_MSG_STATE || hdr->msgId == CR_MSG_PROFESSION) {
        // Without an instance behind hdr->param there is nothing to update.
        if (hdr->param && *hdr->param)
            static_cast<CStateBar*>(CUiCtl::GetInstance(hdr))->Update();
        return 0;
    }
    return UiCtlProc<CStateBar>(hdr, p1, p2);
}

int CrStateItemProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    using crstatebar::CStateItem;
    if (hdr->msgId == CR_STATE_ITEM_MSG_SET_STATE) {
        // The state travels in the pointer value of p1 itself, so p1 must not be dereferenced.
        if (hdr->param && *hdr->param)
            static_cast<CStateItem*>(CUiCtl::GetInstance(hdr))
                ->SetCurrent(uint32_t(reinterpret_cast<uintptr_t>(p1)));
        return 1;
    }
    return UiCtlProc<CStateItem>(hdr, p1, p2);
}
