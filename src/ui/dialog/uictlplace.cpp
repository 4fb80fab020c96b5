/*
 * Keeps a control, the window it lies over and that window's preference in step. The window is
 * looked up by child code whenever it is needed, so it may appear after the control or go away.
 * Until a window with a size is found the control waits: it is registered for the frame update,
 * and Sync tries again each frame. A drag arrives as a press that names the element, then moves
 * that reshape the window, then an end message that snaps the control onto the window and saves.
 * An arrow key does the move and the save in one step.
 */
#include "ui/dialog/uictlplace.h"

#include "base/rtl/log.h"
#include "base/rtl/str.h"
#include "controls/ctltext.h"
#include "event/frame/frame_seams.h"
#include "event/frame/frameapi.h"
#include "event/frame/framecontent.h"
#include "event/frame/frameinput.h"
#include "event/frame/framemodel.h"
#include "event/frame/framenonclient.h"
#include "pref/pref.h"
#include "ui/controls/uictlinstance.h"
#include "ui/dialog/dlgoptions.h"
#include "ui/root/uiutil.h"

namespace {
namespace uictlplace {

constexpr uint32_t PLACE_STYLES = 0x20;
// Half the side of a handle's square, which therefore reaches 4 units beyond the control's edge as
// well as into it.
constexpr float HANDLE_REACH = 4;
// Widths 8 apart with equal heights give 64, which is not above the limit, so there is no fill; 6
// apart both ways gives 72 and is filled.
constexpr float SIZE_SLACK_SQ = 64; // squared size difference shown as a fill
// Each mask is the bit of its layer: 0x1 for layer 0 and 0x8 for layer 3. A layer and its mask
// have to change together.
constexpr uint32_t MASK_OUTLINE = 0x1;
constexpr uint32_t MASK_TITLE = 0x8;
constexpr unsigned LAYER_OUTLINE = 0;
constexpr unsigned LAYER_TITLE = 3;
constexpr uint32_t OUTLINE_SOLID = 0xFFFFFFFFu;
// Blended like the outline.
constexpr uint32_t FILL_LAYER_FLAGS = 0x400312;
constexpr uint32_t FILL_MATERIAL_FLAGS = 0x3E0;

// The key handler tests the range from ARROW_DOWN to ARROW_UP, so these codes must stay
// consecutive.
enum : uint32_t { ARROW_DOWN = 28, ARROW_LEFT = 29, ARROW_RIGHT = 30, ARROW_UP = 31 };

struct Place final : CUiCtl {
    void OnCreate(void* const* record) override;

    // Nonzero exactly while registered for FRAME_MSG_UPDATE; change it through SetWaiting only.
    uint32_t waiting = 0;
    uint32_t clientCode = 0;
    bool hasClient = false; // false when created without a parameter
    // The element named by the last nonclient state. While it is FRAME_ELEMENT_NONE, Moved ignores
    // moves of the control.
    uint32_t dragElement = FRAME_ELEMENT_NONE;
    uint32_t frame = 0;
    uint32_t pref = PREF_WINDOWS; // PREF_WINDOWS: none
    // The preference as it stood when the control was created; a caption press with bit 0 set
    // writes it back.
    PrefWindow saved{};
};

// Null while the frame has no instance attached, which is why the message handler tests p before
// using it.
Place* PlaceOf(const FrameMsgHdr* hdr) {
    return hdr->param && *hdr->param ? static_cast<Place*>(CUiCtl::GetInstance(hdr)) : nullptr;
}

bool HasPref(const Place& p) {
    return p.pref < PREF_WINDOWS;
}

// Looked up afresh on each call, so no stale id is kept. 0 means there is no window at the moment,
// and the callers then do nothing or go on waiting.
uint32_t Client(const Place& p) {
    if (!p.hasClient)
        return 0;
    const uint32_t parent = FrameGetParent(p.frame);
    return parent ? FrameGetChild(parent, p.clientCode) : 0;
}

uint32_t Anchors(uint32_t client, Coord2f pos, Coord2f size, Coord2f parentSize) {
    return UiCalcAnchorFlags(pos, size, parentSize,
                             FrameTestStyles(client, UI_PLACE_CLIENT_STYLE_NO_CENTRE) != 0);
}

// The centre of a handle element of rect r (4..11).
Coord2f HandlePoint(uint32_t element, const Rect2f& r) {
    // y grows upwards: y1 is the top edge and y0 the bottom one.
    const float mx = (r.x0 + r.x1) / 2, my = (r.y0 + r.y1) / 2;
    switch (element) {
    case FRAME_ELEMENT_TOP_LEFT:
        return {r.x0, r.y1};
    case FRAME_ELEMENT_TOP_RIGHT:
        return {r.x1, r.y1};
    case FRAME_ELEMENT_BOTTOM_RIGHT:
        return {r.x1, r.y0};
    case FRAME_ELEMENT_BOTTOM_LEFT:
        return {r.x0, r.y0};
    case FRAME_ELEMENT_TOP:
        return {mx, r.y1};
    case FRAME_ELEMENT_RIGHT:
        return {r.x1, my};
    case FRAME_ELEMENT_BOTTOM:
        return {mx, r.y0};
    // FRAME_ELEMENT_LEFT, but any number outside the handles would land here too, so callers pass
    // only TOP_LEFT to LEFT.
    default:
        return {r.x0, my};
    }
}

Rect2f HandleSquare(uint32_t element, const Rect2f& r) {
    const Coord2f c = HandlePoint(element, r);
    return {c.x - HANDLE_REACH, c.y - HANDLE_REACH, c.x + HANDLE_REACH, c.y + HANDLE_REACH};
}

// Registers or unregisters only when the state changes, so that the two calls stay paired however
// often Sync runs.
void SetWaiting(Place* p, bool waiting) {
    if (bool(p->waiting) == waiting)
        return;
    p->waiting = waiting;
    if (waiting)
        FrameRegisterMsg(p->frame, FRAME_MSG_UPDATE);
    else
        FrameUnregisterMsg(p->frame, FRAME_MSG_UPDATE);
}

void Sync(Place* p) {
    bool matched = false;
    if (const uint32_t client = Client(*p)) {
        Coord2f pos{}, size{}, parentSize{};
        FrameGetRect(client, &pos, &size, &parentSize, nullptr);
        // One positive side is enough to count as a size. A window that is 0 by 0 has not been
        // laid out yet, and the control goes on waiting for it.
        if (size.x > 0 || size.y > 0) {
            FrameSetRectAnchored(p->frame, pos, size, Anchors(client, pos, size, parentSize));
            matched = true;
        }
    }
    SetWaiting(p, !matched);
}

// Stores the client's position, not the control's, since the client may have taken a different
// size from the one dragged. Without a client or a valid preference nothing is written.
void Save(const Place& p) {
    const uint32_t client = Client(p);
    if (!client || !HasPref(p))
        return;
    FramePosition position{};
    FrameGetPosition(client, &position);
    PrefWindow window{};
    PrefGetWindowForFrame(p.pref, &position, &window);
    PrefSetWindow(p.pref, &window);
}

void Place::OnCreate(void* const* record) {
    const auto* param = record ? static_cast<const UiCtlPlaceCreate*>(record[0]) : nullptr;
    Place* p = this;
    p->frame = FrameId();
    // hasClient stays false, so Client returns 0 and the control just waits.
    if (!param) {
        LogMsg(LOG_ERROR, "UI: a placement control was made without its window");
    } else {
        p->clientCode = param->clientCode;
        p->hasClient = true;
        // With a number out of range pref keeps the value PREF_WINDOWS: the control still follows
        // and moves its window, but it neither saves nor restores.
        if (param->pref < PREF_WINDOWS)
            p->pref = param->pref;
        else
            LogMsg(LOG_ERROR, "UI: a placement control names window preference %u", param->pref);
    }
    // Taken at creation, before this control can change the preference, so that a restore has the
    // starting place.
    if (HasPref(*p))
        PrefGetWindow(p->pref, &p->saved);
    Sync(p);
    FrameRegisterMsg(p->frame, UI_MSG_PLACEMENT_DESTROY);
    FrameRegisterMsg(p->frame, UI_MSG_OPTIONS_SHOW_PLACEMENT);
    FrameRegisterMsg(p->frame, UI_MSG_PREF_WINDOW_CHANGED);
}

void HitTest(const FrameMsgHitTest& hit) {
    const Rect2f r{0, 0, hit.size.x, hit.size.y};
    const float x = hit.point.x, y = hit.point.y;
    // Handles come before the caption because their squares overlap it, and where squares overlap
    // on a small control the lowest element number wins. In a 200 x 100 control the point (4, 96)
    // is still the top left handle, while (4.5, 95.5) is the caption. A point outside both leaves
    // the result untouched.
    for (uint32_t e = FRAME_ELEMENT_TOP_LEFT; e <= FRAME_ELEMENT_LEFT; ++e) {
        const Rect2f sq = HandleSquare(e, r);
        if (x >= sq.x0 && x <= sq.x1 && y >= sq.y0 && y <= sq.y1) {
            *hit.result = int(e);
            return;
        }
    }
    if (x >= r.x0 && x < r.x1 && y >= r.y0 && y < r.y1)
        *hit.result = int(FRAME_ELEMENT_CAPTION);
}

void Nudge(Place* p, uint32_t key) {
    const uint32_t client = Client(*p);
    if (!client)
        return;
    const float step = FrameGetScale();
    Coord2f pos{}, size{}, parentSize{};
    FrameGetRect(client, &pos, &size, &parentSize, nullptr);
    switch (key) {
    case ARROW_DOWN:
        pos.y -= step;
        break;
    case ARROW_LEFT:
        pos.x -= step;
        break;
    case ARROW_RIGHT:
        pos.x += step;
        break;
    default:
        pos.y += step;
        break;
    }
    // Worked out from the new position, as the anchors depend on where the window lies in its
    // parent.
    const uint32_t anchors = Anchors(client, pos, size, parentSize);
    FrameSetRectAnchored(client, pos, size, anchors);
    // The control gets the same rectangle and anchors as its window, so the two stay matched
    // without a Sync.
    FrameSetRectAnchored(p->frame, pos, size, anchors);
    Save(*p);
}

void NonclientState(Place* p, const FrameMsgNonclientState& s) {
    if (!Client(*p))
        return;
    // A release reports FRAME_ELEMENT_NONE and must not take the focus.
    if (s.click != FRAME_ELEMENT_NONE)
        FrameSetFocus(p->frame);
    if ((s.value & 1) && s.click == FRAME_ELEMENT_CAPTION && HasPref(*p)) {
        // Back to where the window was when customisation began, but as shown or hidden as now.
        const bool visible = PrefGetWindowVisible(p->pref);
        PrefSetWindow(p->pref, &p->saved);
        PrefSetWindowVisible(p->pref, visible);
    }
    // Tells Moved which edges to hold during the drag; the release sets it back to
    // FRAME_ELEMENT_NONE and so ends the gesture.
    p->dragElement = s.click;
    FrameInvalidateContentLayers(p->frame, MASK_OUTLINE);
}

void Moved(Place* p, const FrameMsgMoved& m) {
    const uint32_t client = Client(*p);
    // The control also moves when it snaps onto its window or follows a nudge; only the player's
    // drag of a handle or the caption reshapes the window, or a window asking for less room than
    // its form gave it would shrink as soon as the customisation page opens.
    if (p->waiting || !client || p->dragElement == FRAME_ELEMENT_NONE)
        return;
    const float w = m.size.x, h = m.size.y;
    // The client chooses its own size within the dragged room; 0 on an axis means it has no wish
    // there and takes the control's size.
    Coord2f s = FrameMeasure(client, Coord2f{w, h});
    if (s.x == 0)
        s.x = w;
    if (s.y == 0)
        s.y = h;
    // A handle on the left or at the bottom keeps the client's opposite edge where it is.
    const uint32_t e = p->dragElement;
    const bool left =
        e == FRAME_ELEMENT_TOP_LEFT || e == FRAME_ELEMENT_BOTTOM_LEFT || e == FRAME_ELEMENT_LEFT;
    const bool top =
        e == FRAME_ELEMENT_TOP_LEFT || e == FRAME_ELEMENT_TOP_RIGHT || e == FRAME_ELEMENT_TOP;
    // With the control at (10, 20), 200 x 100, and a client asking for 120 x 60, a left handle
    // gives x = 10 + 200 - 120 = 90 and holds the right edge at 210. A top handle keeps y = 20,
    // the bottom edge; the other elements give y = 20 + 100 - 60 = 60 and hold the top at 120.
    const Coord2f pos{left ? m.pos.x + w - s.x : m.pos.x, top ? m.pos.y : m.pos.y + h - s.y};
    FrameSetRectAnchored(client, pos, s, Anchors(client, pos, s, m.parentSize));
    FrameInvalidateContentLayers(p->frame, MASK_OUTLINE);
}

// Takes over the caller's reference to the model and releases it once the layer has been set. A
// null model, from a failed creation, draws nothing.
void PutTinted(uint32_t frame, FrameModel* model, uint32_t color, unsigned layer) {
    if (!model)
        return;
    FrameRendererGet().modelSetColor(model, color);
    FrameSetLayerModels(frame, 1, &model, layer);
    FrameRendererGet().modelRelease(model);
}

void PutFill(uint32_t frame, const Rect2f& rect, uint32_t color, unsigned layer) {
    const FrameRendererProcs& gr = FrameRendererGet();
    HANDLE texture = gr.grTextureCreateSolid(0xFFFFFFFFu);
    if (!texture)
        return;
    HANDLE material = gr.grMaterialCreate(texture, 7, FILL_LAYER_FLAGS, FILL_MATERIAL_FLAGS, 0);
    // The texture is only needed to make the material, so it is released here, before the test
    // that may return early.
    gr.grTextureRelease(texture);
    if (!material)
        return;
    PutTinted(frame, IFrameQuadModel(rect, Coord2f{0, 0}, Coord2f{1, 1}, material), color, layer);
    gr.grMaterialRelease(material);
}

void Draw(const Place& p, const FrameUpdateContentParams& u) {
    const uint32_t client = Client(p);
    if (!client)
        return;
    if (u.layerMask & MASK_OUTLINE) {
        Coord2f pos{}, size{}, cpos{}, csize{};
        FrameGetRect(p.frame, &pos, &size, nullptr, nullptr);
        FrameGetRect(client, &cpos, &csize, nullptr, nullptr);
        // The client's rectangle in the control's own coordinates. With the control at (10, 20)
        // and a 120 x 60 client at (90, 20) the outline runs from (80, 0) to (200, 60), so a drag
        // shows the size the client really took.
        const Rect2f r{cpos.x - pos.x, cpos.y - pos.y, cpos.x - pos.x + csize.x,
                       cpos.y - pos.y + csize.y};
        uint32_t click = 0, track = 0;
        IFrameNonclientGetElements(FrameGetPointer(p.frame), &click, &track);
        const bool hot = FrameIsMouseOver(p.frame);
        const uint32_t color =
            hot ? UI_PLACE_COLOR_HOT : (track ? UI_PLACE_COLOR_TRACKED : UI_PLACE_COLOR_IDLE);
        PutTinted(p.frame, IFrameOutlineModel(r, 0xFFFFFFFFu, OUTLINE_SOLID), color, LAYER_OUTLINE);
        const float dw = csize.x - size.x, dh = csize.y - size.y;
        if (dw * dw + dh * dh > SIZE_SLACK_SQ)
            PutFill(p.frame, u.outerRect, UI_PLACE_COLOR_FILL, LAYER_OUTLINE);
        if (hot)
            for (uint32_t e = FRAME_ELEMENT_TOP_LEFT; e <= FRAME_ELEMENT_LEFT; ++e)
                PutTinted(
                    p.frame,
                    IFrameOutlineModel(HandleSquare(e, u.outerRect), 0xFFFFFFFFu, OUTLINE_SOLID),
                    color, LAYER_OUTLINE);
    }
    if (u.layerMask & MASK_TITLE) {
        const char16_t* title = FrameGetTitle(client);
        if (title && *title) {
            const Rect2f& o = u.outerRect;
            CtlTextLayerText(
                p.frame, title, StrLen(title), Rect2f{o.x0 + 1, o.y0 + 1, o.x1 + 1, o.y1 + 1}, 0,
                FRAME_TEXT_STYLE_DEFAULT, 0, UI_PLACE_COLOR_HOT, nullptr, nullptr, LAYER_TITLE);
        }
    }
}

} // namespace uictlplace
} // namespace

// A case that ends in break goes on to UiCtlProc, which does the common work of a control. The
// base class query, a handled arrow key and the destroy broadcast return at once.
int UiCtlPlaceProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    using namespace uictlplace;
    Place* p = PlaceOf(hdr);
    switch (hdr->msgId) {
    case FRAME_MSG_GET_BASE_CLASS:
        if (p1)
            *static_cast<FrameBaseQuery*>(p1)->styles |= PLACE_STYLES;
        return 0;
    case FRAME_MSG_UPDATE_CONTENT:
        if (p && p1)
            Draw(*p, *static_cast<const FrameUpdateContentParams*>(p1));
        break;
    case FRAME_MSG_HIT_TEST:
        if (p1)
            HitTest(*static_cast<const FrameMsgHitTest*>(p1));
        break;
    case FRAME_MSG_KEY_DOWN:
        if (p && p1) {
            const uint32_t key = static_cast<const FrameMsgKey*>(p1)->key;
            if (key >= ARROW_DOWN && key <= ARROW_UP) {
                Nudge(p, key);
                return 1;
            }
        }
        break;
    case FRAME_MSG_FOCUS:
        FrameInvalidateContent(hdr->frameId);
        break;
    case FRAME_MSG_NONCLIENT_STATE:
        if (p && p1)
            NonclientState(p, *static_cast<const FrameMsgNonclientState*>(p1));
        break;
    case FRAME_MSG_MOVED:
        if (p && p1)
            Moved(p, *static_cast<const FrameMsgMoved*>(p1));
        break;
    case FRAME_MSG_MOVE_END:
    case FRAME_MSG_RESIZE_END:
        if (p) {
            // Sync first snaps the control back onto the size the client settled on; Save then
            // reads the client.
            Sync(p);
            Save(*p);
        }
        break;
    case FRAME_MSG_UPDATE:
        // Only registered while waiting; a stray one finds nothing to do.
        if (p && p->waiting)
            Sync(p);
        break;
    case UI_MSG_PREF_WINDOW_CHANGED:
        // The window's new rectangle is not read here: the control returns to waiting and Sync
        // takes it up at the next frame update.
        if (p && p1 && !p->waiting &&
            static_cast<const PrefWindowChangeMsg*>(p1)->pref == p->pref && HasPref(*p))
            SetWaiting(p, true);
        break;
    case UI_MSG_PLACEMENT_DESTROY:
        FrameDestroy(hdr->frameId);
        // The frame and its instance are gone, so the message must not go on to UiCtlProc.
        return 0;
    case UI_MSG_OPTIONS_SHOW_PLACEMENT:
        // p1 is a flag here and not a pointer to data: any value but null shows the control.
        FrameShow(hdr->frameId, p1 != nullptr);
        break;
    default:
        break;
    }
    return UiCtlProc<Place>(hdr, p1, p2);
}
