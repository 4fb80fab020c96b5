/*
 * Draws and runs the light pop-up panel, and a variant of it that wraps one flat button. The panel
 * is built in three layers, fill, border and close button, each rebuilt only when its mask bit is
 * set. The fill colour sits in the frame's param slot and the close button depends on a class
 * flag, while the close images are shared by all panels from class init to class term. The button
 * variant uses the panel as its base and mostly relays: messages go down to the child,
 * notifications come up as its own.
 */
#include "ui/controls/uictltip.h"

#include "base/rtl/err.h"
#include "base/rtl/handle.h"
#include "event/frame/frameapi.h"
#include "event/frame/framecontent.h"
#include "event/frame/frameinput.h"
#include "event/frame/framenonclient.h"
#include "gr/material.h"
#include "gr/prim.h"
#include "ui/controls/uictlart.h"
#include "ui/controls/uictlbtn.h"
#include "ui/controls/uictlclose.h"

namespace {
namespace uictltip {

constexpr uint32_t ART_BORDER = 143005;
constexpr uint32_t ART_BORDER_FILLED = 284000;

constexpr unsigned LAYER_FILL = 0;
constexpr unsigned LAYER_BORDER = 1;
constexpr unsigned LAYER_CLOSE = 2;

// Each mask is 1 shifted by the layer number above it, so a layer that moves needs its mask moved
// too.
constexpr uint32_t MASK_FILL = 0x1;
constexpr uint32_t MASK_BORDER = 0x2;
constexpr uint32_t MASK_CLOSE = 0x4;

constexpr uint32_t FILL_TEX_OP = 7;
constexpr uint32_t FILL_TEX_FLAGS = 18;
constexpr uint32_t FILL_MATERIAL_FLAGS = 0x3E0;

// The close button: 16 x 16, 4 in from the top-right corner.
constexpr float CLOSE_SIZE = 16;
constexpr float CLOSE_MARGIN = 4;

// The tip button's child: the panel's styles less their low bits, plus these.
constexpr uint32_t BTN_STYLE_KEEP_MASK = ~0xFFFu;
constexpr uint32_t BTN_STYLES = 0x280;
constexpr uint32_t BTN_MOUSE_FLAGS = FRAME_MOUSE_LEFT | FRAME_MOUSE_HOVER;
constexpr uint32_t BTN_CODE = 0;

struct TipState {
    HFrameImageList closeImages = nullptr;
};
TipState s_tip;

void BuildFill(uint32_t frameId, const Rect2f& r, uint32_t fill) {
    HGrTexture texture = GrTextureCreateSolidColor(&fill);
    if (!texture)
        return;
    const uint32_t op = FILL_TEX_OP;
    const uint32_t texFlags = FILL_TEX_FLAGS;
    HGrMaterial material =
        GrMaterialCreate(1, &texture, &op, &texFlags, nullptr, nullptr, FILL_MATERIAL_FLAGS, 0);
    // The local texture handle is closed before the material is checked, so the failure path
    // releases it as well.
    HandleClose(texture);
    if (!material)
        return;
    // The fill stops 2 short of each edge: an outer rectangle of 0..100 by 0..50 is filled over
    // 2..98 by 2..48.
    FrameSetLayerModel(frameId, Rect2f{r.x0 + 2, r.y0 + 2, r.x1 - 2, r.y1 - 2}, material,
                       Coord2f{1, 1}, Coord2f{0, 0}, LAYER_FILL, nullptr);
    HandleClose(material);
}

void BuildClose(uint32_t frameId, const Rect2f& r) {
    if (!s_tip.closeImages)
        return;
    // Here y grows upwards, so y1 is the top. For a 200 x 100 panel at the origin the button
    // covers x 180..196 and y 80..96.
    const float x1 = r.x1 - CLOSE_MARGIN, y1 = r.y1 - CLOSE_MARGIN;
    FrameSetLayerImage(frameId, Rect2f{x1 - CLOSE_SIZE, y1 - CLOSE_SIZE, x1, y1}, s_tip.closeImages,
                       UiCtlCloseImage(frameId), LAYER_CLOSE, nullptr);
}

void UpdateContent(const FrameMsgHdr* hdr, const FrameUpdateContentParams& p) {
    // The slot holds the colour itself, not a pointer to it. Only the top byte decides whether
    // there is a fill: 0x00FFFFFF counts as none, 0x01000000 as one.
    const uint32_t fill = uint32_t(*hdr->param);
    const Rect2f& r = p.outerRect;
    if ((p.layerMask & MASK_FILL) && (fill >> 24))
        BuildFill(hdr->frameId, r, fill);
    // The border art depends on the fill too, so a change between no fill and some fill concerns
    // both layers.
    if (p.layerMask & MASK_BORDER)
        UiCtlArtGrid(hdr->frameId, r, (fill >> 24) ? ART_BORDER_FILLED : ART_BORDER,
                     Coord2u{32, 32}, UI_ART_TEX, LAYER_BORDER);
    if ((p.layerMask & MASK_CLOSE) && (hdr->flags & UI_TIP_CLOSE))
        BuildClose(hdr->frameId, r);
}

FrameInsets Insets(uint32_t flags) {
    // The order is left, bottom, right, top. The top inset of 20 is the close button's 16 plus its
    // margin of 4, which keeps content below the button.
    return FrameInsets{7, 9, 7, (flags & UI_TIP_CLOSE) ? 20.0f : 9.0f};
}

void HitTest(const FrameMsgHitTest& hit) {
    const float x = hit.point.x, y = hit.point.y;
    const float w = hit.size.x, h = hit.size.y;
    // This must describe the same square as BuildClose, worked out from the size instead of a
    // rectangle. The far edges are exclusive: at width 200, x = 180 hits and x = 196 misses.
    // Outside the square the result is left untouched.
    const float x0 = w - CLOSE_MARGIN - CLOSE_SIZE, y0 = h - CLOSE_MARGIN - CLOSE_SIZE;
    if (x >= x0 && x < w - CLOSE_MARGIN && y >= y0 && y < h - CLOSE_MARGIN)
        *hit.result = int(FRAME_ELEMENT_CLOSE);
}

// The tip button's child: the game button with its flat look from creation on.
int FlatBtnProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    if (hdr->msgId == FRAME_MSG_GET_BASE_CLASS) {
        static_cast<FrameBaseQuery*>(p1)->baseProc = UiCtlBtnProc;
        static_cast<FrameBaseQuery*>(p1)->baseFlags = UI_BTN_FLAT;
        return 0;
    }
    return FrameCallBaseProc(hdr, p1, p2);
}

} // namespace uictltip
} // namespace

int UiCtlTipProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    using namespace uictltip;
    switch (hdr->msgId) {
    case FRAME_MSG_CLASS_INIT:
        // The image list is shared by the class, so a second init without a term in between would
        // lose the first list; the assertion catches that.
        ASSERTMSG(!s_tip.closeImages, "!s_closeImgList");
        s_tip.closeImages = UiCtlCloseImageListCreate();
        break;
    case FRAME_MSG_CLASS_TERM:
        s_tip.closeImages = HandleCloseSafe(s_tip.closeImages);
        break;
    case FRAME_MSG_UPDATE_CONTENT:
        UpdateContent(hdr, *static_cast<const FrameUpdateContentParams*>(p1));
        break;
    case FRAME_MSG_GET_INSETS:
        *static_cast<FrameInsets*>(p2) = Insets(hdr->flags);
        return 0;
    case FRAME_MSG_HIT_TEST:
        // Hit tests end here with or without a close button; the base procedure does not see them.
        if (hdr->flags & UI_TIP_CLOSE)
            HitTest(*static_cast<const FrameMsgHitTest*>(p1));
        return 0;
    case FRAME_MSG_NONCLIENT_STATE:
        // The close image is chosen while the layer is being built, so a state change is passed on
        // with the mask of just that layer.
        UiCtlCloseStateChanged(hdr->frameId, p1, MASK_CLOSE);
        break;
    case UI_TIP_MSG_SET_FILL:
        UiCtlSetFillColor(hdr, p1);
        break;
    default:
        break;
    }
    return FrameCallBaseProc(hdr, p1, p2);
}

int UiCtlTipButtonProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    using namespace uictltip;
    const uint32_t frameId = hdr->frameId;
    const uint32_t msgId = hdr->msgId;
    // Tested before the switch, so these messages reach neither the cases below nor the base
    // procedure. Without a button the answer is 0.
    if (msgId >= FRAME_MSG_EX) {
        const uint32_t button = FrameGetChild(frameId, BTN_CODE);
        return button ? FrameSendMsg(button, msgId, p1, p2) : 0;
    }
    switch (msgId) {
    case FRAME_MSG_GET_BASE_CLASS:
        static_cast<FrameBaseQuery*>(p1)->baseProc = UiCtlTipProc;
        return 0;
    case FRAME_MSG_CREATE:
        // Panel styles 0x12345 give the button 0x12280: the low 12 bits are dropped, then 0x280 is
        // added. The panel's own create parameter is handed on to the button.
        FrameCreate(frameId, (hdr->styles & BTN_STYLE_KEEP_MASK) | BTN_STYLES, BTN_CODE,
                    FlatBtnProc, *static_cast<void* const*>(p1), nullptr);
        break;
    case FRAME_MSG_ENABLE: {
        const bool enable = reinterpret_cast<uintptr_t>(p1) != 0;
        const uint32_t button = FrameGetChild(frameId, BTN_CODE);
        if (button)
            FrameEnable(button, enable);
        // Panel and button are switched together, and the full mask replaces all mouse flags: left
        // button and hover when enabled, none when disabled. A missing button has id 0 and is
        // skipped.
        for (uint32_t id : {frameId, button}) {
            if (!id)
                continue;
            if (enable)
                FrameSetMouseFlags(id, BTN_MOUSE_FLAGS, ~0u);
            else
                FrameSetMouseFlags(id, 0, ~0u);
        }
        break;
    }
    case FRAME_MSG_GET_INSETS: {
        // The base must run first, as it fills in the panel's insets that are then reduced by 2 on
        // each side: 7, 9, 7, 9 becomes 5, 7, 5, 7.
        const int result = FrameCallBaseProc(hdr, p1, p2);
        auto& in = *static_cast<FrameInsets*>(p2);
        in = FrameInsets{in.left - 2, in.bottom - 2, in.right - 2, in.top - 2};
        return result;
    }
    case FRAME_MSG_NOTIFY: {
        const auto& n = *static_cast<const FrameNotify*>(p1);
        // Only the panel's own button is relayed, and only from FRAME_NOTIFY_EX up. The
        // notification is sent again under the panel's id, so the parent sees the panel as its
        // sender.
        if (n.notifyId >= FRAME_NOTIFY_EX && n.frameId == FrameGetChild(frameId, BTN_CODE))
            FrameNotifyParent(frameId, n.notifyId, n.param1, n.param2);
        break;
    }
    case FRAME_MSG_MEASURE: {
        const auto& m = *static_cast<const FrameMsgMeasure*>(p1);
        const uint32_t button = FrameGetChild(frameId, BTN_CODE);
        // The panel reports the size its button wants for the space offered; without a button the
        // result is left to the base procedure.
        if (button)
            *m.result = FrameMeasure(button, Coord2f{m.w, m.h});
        break;
    }
    default:
        break;
    }
    return FrameCallBaseProc(hdr, p1, p2);
}
