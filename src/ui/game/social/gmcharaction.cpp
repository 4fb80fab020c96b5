/*
 * Runs a button that opens a list of permitted actions as its child and reports the chosen one to
 * its parent. A click travels from the item to the list, which wraps it in its own notification,
 * and on to the button, which reports it and closes the list. In a drag the button gets the mouse
 * messages itself, finds the item under the pointer by its rectangle and reports on release.
 * Whether the menu is open is not stored: it is open while the list child exists. Its destruction
 * comes back to the button as a message that resets the drag and highlight state.
 */
#include "ui/game/social/gmcharaction.h"

#include "base/rtl/math.h"
#include "base/rtl/str.h"
#include "controls/ctlframelist.h"
#include "controls/ctltext.h"
#include "event/frame/frameapi.h"
#include "event/frame/framecontent.h"
#include "event/frame/frameinput.h"
#include "text/coded.h"
#include "ui/controls/uictlbtn.h"
#include "ui/controls/uictlinstance.h"
#include "ui/controls/uictltip.h"
#include "ui/root/uiart.h"

namespace gmcharaction {
namespace {

// Indexed by action, and the ids are not in ascending order: action 0 has text 443, action 1 text
// 439. The order must match the bits of the allowed mask.
constexpr uint32_t ACTION_TEXTS[GM_CHAR_ACTIONS] = {443, 439, 440, 441, 442, 445};
constexpr uint32_t LIST_STYLES = 0x4028;
constexpr uint32_t ITEM_STYLES = 0x20280;
constexpr uint32_t ITEM_EFFECTS = 16;
constexpr uint32_t COLOR_ITEM = 0xFFF0F0F0, COLOR_ITEM_HIGHLIGHT = 0xFFFFEAB8;
constexpr unsigned SELECTION_LAYER = 5;
constexpr uint32_t SELECTION_LAYER_MASK = 1u << SELECTION_LAYER;

// Carries a number in a pointer-sized message parameter; the receiver converts it back and must
// not dereference it.
void* Word(uintptr_t value) {
    return reinterpret_cast<void*>(value);
}

// The upper edges are excluded, so a point on the border between two touching items belongs to
// just one of them.
bool Contains(const Rect2f& r, Coord2f p) {
    return p.x >= r.x0 && p.x < r.x1 && p.y >= r.y0 && p.y < r.y1;
}

// ---- Item ----

class CItem : public CUiCtl {
  public:
    // The create parameter is the coded text, which is handed straight on to the child text.
    void OnCreate(void* const* record) override {
        const auto* coded = record ? static_cast<const char16_t*>(record[0]) : nullptr;
        if (const uint32_t text =
                FrameCreate(FrameId(), ITEM_STYLES, GM_CHAR_ACTION_ITEM_CHILD_TEXT, CtlTextProc,
                            const_cast<char16_t*>(coded), nullptr)) {
            CtlTextSetEffects(text, ITEM_EFFECTS);
            // The item takes the mouse for its text.
            FrameSetMouseFlags(text, 0, ~0u);
        }
        // Comes after the text is created, because it finds the child to give it its normal
        // colour.
        Highlight(false);
    }
    void OnMouseOver(bool over) override { Highlight(over); }
    // Only a release with the pointer still over the item counts as a click. The parent told here
    // is the list, not the button.
    void OnMouseUp(const FrameMsgMouse* m) override {
        if (m && m->button == FRAME_MOUSE_BUTTON_LEFT && m->over)
            FrameNotifyParent(FrameId(), GM_CHAR_ACTION_ITEM_NOTIFY_CLICK, nullptr, nullptr);
    }
    void OnGetClientInsets(FrameInsets* insets) override {
        if (insets)
            *insets = FrameInsets{1, 0, 1, 2};
    }
    // The item is as large as its text within the offered size; without a text the result is left
    // as it came.
    void OnMeasure(const FrameMsgMeasure* m) override {
        if (m && m->result)
            if (const uint32_t text = Text())
                *m->result = FrameMeasure(text, Coord2f{m->w, m->h});
    }
    void OnLayout(const FrameMsgRectChanged* m) override {
        if (m)
            if (const uint32_t text = Text())
                FrameSetRect(text, Coord2f{0, 0}, m->clientSize);
    }
    // Draws only when the selection layer is being rebuilt. An item that is not highlighted adds
    // nothing, which is how the frame disappears after Highlight(false).
    void OnUpdateContent(const FrameUpdateContentParams* p) override {
        if (p && (p->layerMask & SELECTION_LAYER_MASK) && m_highlighted)
            UiArtSetSelectionFrame(FrameId(), p->outerRect, SELECTION_LAYER, false, true, nullptr);
    }
    // Reached from the mouse-over event and from the button's message during a drag. The flag is
    // set before the content is invalidated, so the redraw sees the new state.
    void Highlight(bool on) {
        m_highlighted = on;
        const uint32_t color = on ? COLOR_ITEM_HIGHLIGHT : COLOR_ITEM;
        if (const uint32_t text = Text())
            CtlTextSetColor(text, &color);
        FrameInvalidateContent(FrameId());
    }

  private:
    uint32_t Text() const { return FrameGetChild(FrameId(), GM_CHAR_ACTION_ITEM_CHILD_TEXT); }

    bool m_highlighted = false;
};

// ---- Button ----

class CButton : public CUiCtl {
  public:
    // Without a create parameter no action is allowed, and a press then never opens a list.
    void OnCreate(void* const* record) override {
        const auto* create = record ? static_cast<const GmCharActionCreate*>(record[0]) : nullptr;
        if (!create)
            return;
        // Drops the bits above action 5: 0xC0 becomes 0, 0xFF becomes 0x3F.
        m_allowed = create->allowed & GM_CHAR_ACTION_MASK;
        // The caller's name need not end within its field.
        StrCopy(m_name, create->name, GM_CHAR_ACTION_NAME_CHARS);
    }

    // A press toggles the menu. Either way it starts a new gesture: the position is kept in client
    // coordinates and an earlier drag is forgotten.
    void OnMouseDown(const FrameMsgMouse* m) override {
        if (!m || m->button != FRAME_MOUSE_BUTTON_LEFT)
            return;
        if (const uint32_t list = List()) {
            FrameDestroy(list);
        } else if (m_allowed) {
            Open();
        }
        m_press = Coord2f{m->x, m->y};
        m_dragging = false;
    }

    void OnMouseMove(const FrameMsgMouse* m) override {
        if (!m || !(m->buttonState & FRAME_MOUSE_LEFT) || !List())
            return;
        if (!m_dragging) {
            // Compares squares, so no root is needed: a move of 2.5 by 2.5 gives 12.5, below 16,
            // and is still no drag. Once a drag has begun the distance is not tested again, so
            // moving back near the press point still updates the highlight.
            const float dx = m->x - m_press.x, dy = m->y - m_press.y;
            if (dx * dx + dy * dy < GM_CHAR_ACTION_DRAG_DISTANCE * GM_CHAR_ACTION_DRAG_DISTANCE)
                return;
        }
        SetHighlighted(ActionAt(Coord2f{m->x, m->y}));
        m_dragging = true;
    }

    // The release of the press that opened the menu has no drag behind it, so it chooses nothing
    // and leaves the list open for a click on an item.
    void OnMouseUp(const FrameMsgMouse* m) override {
        if (!m || m->button != FRAME_MOUSE_BUTTON_LEFT || !m_dragging || !List())
            return;
        const uint32_t action = ActionAt(Coord2f{m->x, m->y});
        if (action < GM_CHAR_ACTIONS)
            FrameNotifyParent(FrameId(), GM_CHAR_ACTION_NOTIFY_CHOSEN, Word(action), nullptr);
    }

    void OnNotify(const FrameNotify* n) override {
        if (!n || n->code != GM_CHAR_ACTION_CHILD_LIST)
            return;
        if (n->notifyId == FRAME_NOTIFY_DESTROYING) {
            // When the button itself is going away, its list goes with it and there is no state
            // left worth resetting.
            if (!FrameIsDestroying(FrameId()))
                FrameSendMsg(FrameId(), GM_CHAR_ACTION_MSG_LIST_CLOSED, nullptr, nullptr);
            return;
        }
        if (n->notifyId != CTL_FRAMELIST_NOTIFY_ITEM || !n->param1)
            return;
        // The list passes on the item's own notification as its first parameter; the item's child
        // code in it is the action.
        const auto& inner = *static_cast<const FrameNotify*>(n->param1);
        if (inner.notifyId != GM_CHAR_ACTION_ITEM_NOTIFY_CLICK || inner.code >= GM_CHAR_ACTIONS)
            return;
        // The parent's handler may destroy this button, so the id is copied first and checked
        // before any member is used again.
        const uint32_t frame = FrameId();
        FrameNotifyParent(frame, GM_CHAR_ACTION_NOTIFY_CHOSEN, Word(inner.code), nullptr);
        if (FrameIsValid(frame))
            if (const uint32_t list = List())
                FrameDestroy(list);
    }

    void OnLayout(const FrameMsgRectChanged*) override {
        const uint32_t list = List();
        if (!list)
            return;
        // The list takes its measured size and is moved by its full height: at 40 high it covers y
        // -40 to 0, ending where the button's client area begins.
        const Coord2f size = FrameMeasure(list, Coord2f{0, 0});
        FrameSetRect(list, Coord2f{0, -size.y}, size);
    }

    // The items are gone, so a highlight kept from them would name a frame that no longer exists,
    // and a release must not report an action.
    void ListClosed() {
        m_highlighted = GM_CHAR_ACTION_NONE;
        m_dragging = false;
        FrameInvalidateLayout(FrameId());
    }

  private:
    uint32_t List() const { return FrameGetChild(FrameId(), GM_CHAR_ACTION_CHILD_LIST); }

    void Open() {
        const uint32_t list = FrameCreate(FrameId(), LIST_STYLES, GM_CHAR_ACTION_CHILD_LIST,
                                          CtlFrameListProc, nullptr, nullptr);
        if (!list)
            return;
        FrameAddClass(list, UiCtlTipProc, 0);
        // Each action becomes the code of its item, so the other methods read the action directly
        // from the item. A mask of 0x25 adds items 0, 2 and 5, in that order.
        for (uint32_t action = 0; action < GM_CHAR_ACTIONS; ++action) {
            if (!(m_allowed & (1u << action)))
                continue;
            // The buffer lasts for one pass only; the item gives the text to its child while it is
            // being created.
            CArray<char16_t> text;
            TextBufferEncode(&text, ACTION_TEXTS[action], TEXT_PARAM_LITERAL1, m_name, 0u);
            CtlFrameListAddItem(list, 0, action, GmCharActionItemProc, text.Ptr());
        }
        m_highlighted = GM_CHAR_ACTION_NONE;
        // OnLayout gives the new list its size and place.
        FrameInvalidateLayout(FrameId());
    }

    // The action whose item lies under a point of the button's client area.
    uint32_t ActionAt(Coord2f point) const {
        const uint32_t list = List();
        if (!list)
            return GM_CHAR_ACTION_NONE;
        // Item rectangles are not relative to the button, so the origin of its client area is
        // added before they are compared.
        const Rect2f client = FrameGetClientRect(FrameId());
        const Coord2f screen{point.x + client.x0, point.y + client.y0};
        uint32_t item = 0, code = 0;
        CtlFrameListGetRelatedItem(list, CTL_FRAMELIST_REL_FIRST, 0, &item, &code);
        while (item) {
            if (code < GM_CHAR_ACTIONS && Contains(FrameGetOuterRect(item), screen))
                return code;
            // The code is both the starting point and an output of the call, so it is copied.
            // Clearing the item ends the loop when the call finds no next one.
            const uint32_t current = code;
            item = 0;
            CtlFrameListGetRelatedItem(list, CTL_FRAMELIST_REL_NEXT, current, &item, &code);
        }
        return GM_CHAR_ACTION_NONE;
    }

    // Tells only the old and the new item, and nothing when the action is unchanged.
    // GM_CHAR_ACTION_NONE equals the action count, so the range checks skip it on either side.
    void SetHighlighted(uint32_t action) {
        if (action == m_highlighted)
            return;
        const uint32_t list = List();
        if (m_highlighted < GM_CHAR_ACTIONS)
            if (const uint32_t old = CtlFrameListGetItemFrameId(list, m_highlighted))
                FrameSendMsg(old, GM_CHAR_ACTION_ITEM_MSG_HIGHLIGHT, Word(0), nullptr);
        m_highlighted = action;
        if (action < GM_CHAR_ACTIONS)
            if (const uint32_t item = CtlFrameListGetItemFrameId(list, action))
                FrameSendMsg(item, GM_CHAR_ACTION_ITEM_MSG_HIGHLIGHT, Word(1), nullptr);
    }

    uint32_t m_highlighted = GM_CHAR_ACTION_NONE;
    uint32_t m_allowed = 0;
    Coord2f m_press{};
    bool m_dragging = false;
    char16_t m_name[GM_CHAR_ACTION_NAME_CHARS] = {};
};

} // namespace
} // namespace gmcharaction

uint32_t GmCharActionText(uint32_t action) {
    return action < GM_CHAR_ACTIONS ? gmcharaction::ACTION_TEXTS[action] : 0;
}

int GmCharActionProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    using gmcharaction::CButton;
    switch (hdr->msgId) {
    case FRAME_MSG_GET_BASE_CLASS: {
        auto* q = static_cast<FrameBaseQuery*>(p1);
        q->baseProc = UiCtlBtnProc;
        // The button has no caption of its own: the name is in the menu's texts.
        q->baseCreateParam = nullptr;
        return 0;
    }
    case GM_CHAR_ACTION_MSG_LIST_CLOSED:
        // The instance slot is tested first, so the message is ignored when there is no button
        // object.
        if (hdr->param && *hdr->param)
            static_cast<CButton*>(CUiCtl::GetInstance(hdr))->ListClosed();
        return 0;
    default:
        break;
    }
    return UiCtlProc<CButton>(hdr, p1, p2);
}

int GmCharActionItemProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    using gmcharaction::CItem;
    switch (hdr->msgId) {
    case GM_CHAR_ACTION_ITEM_MSG_HIGHLIGHT:
        if (hdr->param && *hdr->param)
            static_cast<CItem*>(CUiCtl::GetInstance(hdr))->Highlight(p1 != nullptr);
        return 0;
    default:
        break;
    }
    return UiCtlProc<CItem>(hdr, p1, p2);
}
