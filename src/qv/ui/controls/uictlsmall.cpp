/*
 * Implements three frame procedures that handle a few messages themselves and hand the remaining
 * ones to the base procedure. The hint box draws its frame and close button on separate layers,
 * from image lists that the whole class shares between class init and class term. The shy text
 * keeps a heap state in its frame parameter and fades when hover messages or a new watched code
 * change whether the pointer is in the sibling. The shy panel stores nothing and compares the old
 * and new hovered frames of each message.
 */
#include "qv/ui/controls/uictlsmall.h"

#include "base/rtl/handle.h"
#include "engine/controls/ctltext.h"
#include "engine/frame/frameapi.h"
#include "engine/frame/framecontent.h"
#include "engine/frame/frameinput.h"
#include "engine/frame/framenonclient.h"
#include "qv/ui/controls/uictlart.h"
#include "qv/ui/controls/uictlclose.h"

namespace {
namespace uictlsmall {

// ---- Hint box ----

constexpr uint32_t ART_HINT = 151817;
constexpr uint32_t ART_HINT_WARNING = 151819;
constexpr uint32_t ART_HINT_SECOND = 344369;
constexpr uint32_t ART_CLOSE_STANDARD = 151818;
constexpr uint32_t ART_CLOSE_OTHER = 151820; // the warning and second looks

constexpr unsigned LAYER_FRAME = 1;
constexpr unsigned LAYER_CLOSE = 2;
// The masks are 1 shifted by the layer number: layer 1 gives 0x2 and layer 2 gives 0x4. Change a
// layer and its mask together.
constexpr uint32_t MASK_FRAME = 0x2;
constexpr uint32_t MASK_CLOSE = 0x4;

// The close button: 16 x 16, 2 in from the right and 10 down from the top.
constexpr float CLOSE_RIGHT = 2, CLOSE_LEFT = 18, CLOSE_TOP = 10, CLOSE_BOTTOM = 26;

// These values index both the frame art table and the close image lists, and LOOKS sizes the two
// arrays, so a new look needs an entry in each.
enum : uint32_t { LOOK_STANDARD, LOOK_WARNING, LOOK_SECOND, LOOKS };

struct HintState {
    HANDLE closeImages[LOOKS] = {};
};
HintState s_hint;

// The warning flag is tested first, so it wins when both look flags are set.
uint32_t Look(uint32_t flags) {
    if (flags & UI_HINT_WARNING)
        return LOOK_WARNING;
    return (flags & UI_HINT_SECOND_LOOK) ? LOOK_SECOND : LOOK_STANDARD;
}

HANDLE CloseImageList(uint32_t fileId) {
    return UiCtlArtImageList(0, 7, 18, Coord2u{16, 16}, Coord2u{32, 16}, fileId, 2);
}

void HintUpdateContent(const FrameMsgHdr* hdr, const FrameUpdateContentParams& p) {
    const uint32_t look = Look(hdr->flags);
    const Rect2f& r = p.outerRect;
    if (p.layerMask & MASK_FRAME) {
        static constexpr uint32_t s_art[LOOKS] = {ART_HINT, ART_HINT_WARNING, ART_HINT_SECOND};
        UiCtlArtGrid(hdr->frameId, r, s_art[look], Coord2u{32, 32}, UI_ART_TEX, LAYER_FRAME);
    }
    // The list may be null, in which case the box is drawn without its button.
    if ((p.layerMask & MASK_CLOSE) && (hdr->flags & UI_HINT_CLOSE) && s_hint.closeImages[look]) {
        uint32_t click = 0, track = 0;
        IFrameNonclientGetElements(FrameGetPointer(hdr->frameId), &click, &track);
        // The button is lit while it is either pressed or pointed at; the comparison yields image
        // 1 for lit and 0 for plain.
        const uint32_t image = (click == FRAME_ELEMENT_CLOSE || track == FRAME_ELEMENT_CLOSE);
        // Y grows upwards, so the button is measured down from y1. In a 200 x 100 box it covers x
        // 182 to 198 and y 74 to 90, the same area HintHitTest accepts.
        const Rect2f rect{r.x1 - CLOSE_LEFT, r.y1 - CLOSE_BOTTOM, r.x1 - CLOSE_RIGHT,
                          r.y1 - CLOSE_TOP};
        FrameSetLayerImage(hdr->frameId, rect, s_hint.closeImages[look], image, LAYER_CLOSE,
                           nullptr);
    }
}

// Writes the result only on a hit, so elsewhere the caller's value stands. The low edges are
// inside and the high edges outside.
void HintHitTest(const FrameMsgHitTest& hit) {
    const float x = hit.point.x, y = hit.point.y, w = hit.size.x, h = hit.size.y;
    if (x >= w - CLOSE_LEFT && x < w - CLOSE_RIGHT && y >= h - CLOSE_BOTTOM && y < h - CLOSE_TOP)
        *hit.result = int(FRAME_ELEMENT_CLOSE);
}

// ---- Shy controls ----

// Whether the frame under the pointer is the watched frame or one of its descendants.
bool PointerIn(uint32_t watched, uint32_t under) {
    return watched && under && FrameIsValid(under) && FrameIsDescendant(watched, under);
}

// The flag records the direction of the last fade, which lets ShyTextUpdate start a new one only
// when the state changes.
struct ShyText {
    int32_t watchedCode = -1;
    bool faint = false;
};

uint32_t WatchedFrame(uint32_t frameId, const ShyText& shy) {
    if (shy.watchedCode < 0)
        return 0;
    // The sibling is looked up afresh on each use, so it may be created or replaced after its code
    // was set. Zero stands for no frame and makes PointerIn false.
    const uint32_t parent = FrameGetParent(frameId);
    return parent ? FrameGetChild(parent, uint32_t(shy.watchedCode)) : 0;
}

void ShyTextUpdate(uint32_t frameId, ShyText* shy, uint32_t under) {
    const bool in = PointerIn(WatchedFrame(frameId, *shy), under);
    // Moves within the sibling, or wholly outside it, end here; without this test each hover
    // message would restart the fade.
    if (in == shy->faint)
        return;
    shy->faint = in;
    if (in)
        FrameFadeOpacity(frameId, 1.0f, UI_SHY_TEXT_FAINT, UI_SHY_TEXT_FADE_OUT, 0);
    else
        FrameFadeOpacity(frameId, UI_SHY_TEXT_FAINT, 1.0f, UI_SHY_TEXT_FADE_IN, 0);
}

ShyText* ShyTextOf(const FrameMsgHdr* hdr) {
    return reinterpret_cast<ShyText*>(*hdr->param);
}

uint32_t Word(const void* p) {
    // Keeps the low 32 bits. A code of -1 arrives as 0xFFFFFFFF and becomes -1 again when cast to
    // int32_t.
    return uint32_t(reinterpret_cast<uintptr_t>(p));
}

} // namespace uictlsmall
} // namespace

int UiCtlHintProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    using namespace uictlsmall;
    switch (hdr->msgId) {
    case FRAME_MSG_CLASS_INIT:
        s_hint.closeImages[LOOK_STANDARD] = CloseImageList(ART_CLOSE_STANDARD);
        s_hint.closeImages[LOOK_WARNING] = CloseImageList(ART_CLOSE_OTHER);
        // Each look's slot holds the result of its own request, even where two looks share the
        // art, because class term closes slot by slot.
        s_hint.closeImages[LOOK_SECOND] = CloseImageList(ART_CLOSE_OTHER);
        break;
    case FRAME_MSG_CLASS_TERM:
        for (HANDLE& list : s_hint.closeImages)
            list = HandleCloseSafe(list);
        break;
    case FRAME_MSG_UPDATE_CONTENT:
        HintUpdateContent(hdr, *static_cast<const FrameUpdateContentParams*>(p1));
        break;
    // With a close button the last inset grows from 12 to 26, which is CLOSE_BOTTOM, so the
    // content starts below the button.
    case FRAME_MSG_GET_INSETS:
        *static_cast<FrameInsets*>(p2) =
            FrameInsets{10, 12, 10, (hdr->flags & UI_HINT_CLOSE) ? 26.0f : 12.0f};
        return 0;
    case FRAME_MSG_HIT_TEST:
        // A closable box answers the hit test itself and the base is not asked; without the flag
        // the base decides.
        if (hdr->flags & UI_HINT_CLOSE) {
            HintHitTest(*static_cast<const FrameMsgHitTest*>(p1));
            return 0;
        }
        break;
    case FRAME_MSG_NONCLIENT_STATE:
        // The press and tracking state affects just the button image, so only that layer's mask is
        // passed.
        UiCtlCloseStateChanged(hdr->frameId, p1, MASK_CLOSE);
        break;
    default:
        break;
    }
    return FrameCallBaseProc(hdr, p1, p2);
}

int UiCtlTextShyProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    using namespace uictlsmall;
    switch (hdr->msgId) {
    case FRAME_MSG_GET_BASE_CLASS:
        static_cast<FrameBaseQuery*>(p1)->baseProc = CtlTextProc;
        return 0;
    case FRAME_MSG_CREATE:
        *hdr->param = reinterpret_cast<uintptr_t>(new ShyText);
        FrameRegisterMsg(hdr->frameId, FRAME_MSG_HOVER_FRAME);
        return 0;
    case FRAME_MSG_DESTROY:
        delete ShyTextOf(hdr);
        *hdr->param = 0;
        return 0;
    case FRAME_MSG_HOVER_FRAME:
        if (ShyText* shy = ShyTextOf(hdr))
            ShyTextUpdate(hdr->frameId, shy, Word(p1));
        break;
    case UI_TEXT_SHY_MSG_SET_WATCHED:
        if (ShyText* shy = ShyTextOf(hdr)) {
            shy->watchedCode = int32_t(Word(p1));
            // Applies the new code against the present pointer position, since a resting pointer
            // may send no hover message for a while.
            ShyTextUpdate(hdr->frameId, shy, FrameGetUnderMouse());
        }
        return 0;
    default:
        break;
    }
    return FrameCallBaseProc(hdr, p1, p2);
}

int UiCtlShyPanelProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    using namespace uictlsmall;
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE:
        FrameSetOpacity(hdr->frameId, UI_SHY_PANEL_FAINT);
        FrameRegisterMsg(hdr->frameId, FRAME_MSG_HOVER_FRAME);
        return 0;
    case FRAME_MSG_HOVER_FRAME: {
        // The first parameter is the frame now under the pointer and the second the one before.
        // Moving between the panel and its children leaves both true and starts no fade.
        const bool in = PointerIn(hdr->frameId, Word(p1));
        const bool was = PointerIn(hdr->frameId, Word(p2));
        if (in && !was)
            FrameFadeOpacity(hdr->frameId, UI_SHY_PANEL_FAINT, 1.0f, UI_SHY_PANEL_FADE, 0);
        else if (!in && was)
            FrameFadeOpacity(hdr->frameId, 1.0f, UI_SHY_PANEL_FAINT, UI_SHY_PANEL_FADE, 0);
        break;
    }
    default:
        break;
    }
    return FrameCallBaseProc(hdr, p1, p2);
}
