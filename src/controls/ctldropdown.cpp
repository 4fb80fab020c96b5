/*
 * Implements a control that shows one selected item and opens a popup list frame to pick another.
 * Frame messages reach Proc, which keeps one heap-allocated DropList per frame; the CtlDropList
 * functions at the end wrap those messages for callers. Each added text is sent off for decoding,
 * and FRAME_MSG_TEXT_DECODED later completes the item, sorts the list if a comparison is set and
 * refreshes the size. Whether the list is open is not stored: it is open while the popup child
 * exists. Open fills the popup with one row per item in item order, so a popup row number serves
 * directly as an item index.
 */
#include "controls/ctldropdown.h"

#include "os/osinput.h"
#include "base/rtl/array.h"
#include "base/rtl/err.h"
#include "base/rtl/mem.h"
#include "controls/ctlcommon.h"
#include "controls/ctldef.h"
#include "controls/ctllist.h"
#include "event/frame/frameapi.h"
#include "event/frame/framecontent.h"
#include "event/frame/frameinput.h"
#include "event/frame/frametext.h"

#include <algorithm>
#include <new>

namespace {
namespace ctldropdown {

// Marks an item whose decoded text has not arrived; as the largest 32-bit value it stays clear of
// real offsets into the text.
constexpr uint32_t UNDECODED = 0xFFFFFFFFu;
constexpr unsigned TYPEAHEAD_MAX = 32;
constexpr float TYPEAHEAD_SECONDS = 1;
constexpr float MAX_DROP_HEIGHT = 2000;
constexpr uint32_t POPUP_STYLES = 0x128;
constexpr float BUTTON_INSET = 16;

// Sharing the counter means two requests get different ids, even from different lists, until it
// wraps at 32 bits.
uint32_t s_nextDecodeId; // one counter for every drop-down list

// One entry, owned by its DropList through a raw pointer. The text array holds the coded text
// first and, once decoded, the readable text behind it starting at offset. The coded part is kept
// because the popup rows and a language change both need it again.
struct Item {
    uint32_t decodeId = 0;
    uint32_t offset = UNDECODED;
    uint32_t data = 0;
    CArray<char16_t> text{128};
    uint32_t enabled = 1;
};

// State of one control, reached through the frame's instance parameter from Create until
// FRAME_MSG_DESTROY. The selection is an index into items, or -1 for none, so whatever reorders or
// empties items must also correct it.
struct DropList {
    uint32_t frameId = 0;
    CArray<Item*> items{8};
    char16_t typeahead[TYPEAHEAD_MAX] = {};
    // Number of characters held in typeahead, which has no terminator; the timer message sets it
    // back to 0.
    uint32_t typed = 0;
    float maxDropHeight = MAX_DROP_HEIGHT;
    int32_t selection = -1;
    CtlDropListSortFunc sortFunc = nullptr;
};

void* W(intptr_t v) {
    return reinterpret_cast<void*>(v);
}
int32_t Count(const DropList& d) {
    return int32_t(d.items.Count());
}
bool Valid(const DropList& d, int32_t index) {
    return index >= 0 && index < Count(d);
}
// Returns null until the item is decoded, so callers must test it. The pointer goes into the
// item's own array and should not be kept across an append or truncate.
const char16_t* Shown(const Item& item) {
    return item.offset != UNDECODED ? &item.text[item.offset] : nullptr;
}
uint32_t Popup(const DropList& d) {
    return FrameGetChild(d.frameId, CTL_DROPLIST_CODE_LIST);
}
void Notify(const DropList& d, uint32_t id) {
    FrameNotifyParent(d.frameId, id, nullptr, nullptr);
}

// The fresh id makes a late reply to an earlier request match no item, so text from before a
// language change cannot land in the new one.
void RequestDecode(DropList* d, Item* item) {
    item->decodeId = s_nextDecodeId++;
    item->offset = UNDECODED;
    FrameTextDecode(d->frameId, item->text.Ptr(), item->decodeId);
}

void AddItem(DropList* d, const char16_t* text, uint32_t data, bool enabled) {
    ASSERTMSG(text, "text");
    auto* item = new (MemAlloc(sizeof(Item), MEM_FLAG_ZERO, MEM_HERE)) Item{};
    item->data = data;
    item->enabled = enabled;
    CtlTextAppend(&item->text, text);
    // The item joins the list before its decode is requested, because the reply handler finds
    // items by walking the list; a reply arriving during the request would otherwise find nothing.
    d->items.Add(item);
    RequestDecode(d, item);
}

// Items were built with placement new on MemAlloc memory, so each needs an explicit destructor
// call and then MemFree. The selection is left alone; a caller that keeps the list must reset it.
void FreeItems(DropList* d) {
    for (Item* item : d->items) {
        item->~Item();
        MemFree(item);
    }
    d->items.Clear();
}

// Items without a decoded text never order against another. The selection stays on its
// item. An insertion sort: lists are short, and it stays sound for any comparison.
void Sort(DropList* d) {
    ASSERTMSG(d->sortFunc, "prop->sortFunc");
    // The item is remembered by pointer, since its index may change while items move.
    const Item* selected = Valid(*d, d->selection) ? d->items[unsigned(d->selection)] : nullptr;
    const auto before = [d](const Item* a, const Item* b) {
        // An undecoded item compares as equal to its neighbours and so also stops a move past it:
        // in c, undecoded, a, the last item stays put. Every decode sorts again while a comparison
        // is set, so the order is complete once the last text has arrived.
        return Shown(*a) && Shown(*b) && d->sortFunc(Shown(*a), a->data, Shown(*b), b->data);
    };
    for (unsigned i = 1; i < d->items.Count(); ++i) {
        Item* moving = d->items[i];
        unsigned j = i;
        while (j > 0 && before(moving, d->items[j - 1])) {
            d->items[j] = d->items[j - 1];
            --j;
        }
        d->items[j] = moving;
    }
    // For b, c, a with b selected at 0, an ascending sort gives a, b, c and the selection becomes
    // 1. No notification is sent, as the chosen item is still the same.
    if (selected) {
        for (unsigned i = 0; i < d->items.Count(); ++i) {
            if (d->items[i] == selected)
                d->selection = int32_t(i);
        }
    }
}

// Does nothing when the list is already closed, so callers need not check. The owner's closed
// notification is not sent here but in Proc, when the popup reports that it is being destroyed.
void Close(DropList* d) {
    const uint32_t popup = Popup(*d);
    if (!popup)
        return;
    // Mirrors the registration in Open and tests the same style, so the two must change together.
    if (FrameTestStyles(d->frameId, CTL_STYLE_TAB_STOP))
        FrameKeyUnregister(d->frameId);
    FrameDestroy(popup);
}

// Requires that no popup exists. It does not tell the owner: the key and mouse paths send the
// opened notification themselves, while CTL_DROPLIST_MSG_OPEN opens without one.
void Open(DropList* d) {
    ASSERTMSG(!Popup(*d), "!FrameGetChild(frameId, CTL_LIST)");
    // The skin starts zeroed, so if nothing fills it in, popupProc is null and the standard popup
    // procedure is used.
    CtlDropListSkin skin{};
    FrameSendMsg(d->frameId, CTL_DROPLIST_MSG_POPUP_SKIN, nullptr, &skin);
    const uint32_t popup =
        FrameCreate(d->frameId, POPUP_STYLES, CTL_DROPLIST_CODE_LIST,
                    skin.popupProc ? skin.popupProc : CtlDropListPopupProc, nullptr, nullptr);
    if (!popup || !FrameIsValid(popup))
        return;
    // Added on top of whichever popup procedure was chosen, so a popup supplied by the skin
    // follows the mouse too.
    FrameAddClass(popup, CtlDropListHoverProc, 0);
    const bool singleLine = FrameTestStyles(d->frameId, CTL_DROPLIST_STYLE_SINGLE_LINE) != 0;
    // Rows must go in item order, because hits and selections pass between popup and items as bare
    // indexes. Each row gets the coded text from the start of the array, so an item still waiting
    // for its decode has a row as well.
    for (Item* item : d->items) {
        CtlListItem row{};
        row.fieldMask = CtlListItem::FIELD_TEXT | CtlListItem::FIELD_STATE;
        row.text = item->text.Ptr();
        row.state = (item->enabled ? 0 : CTL_LIST_STATE_DISABLED) |
                    (singleLine ? CTL_LIST_STATE_SINGLE_LINE : 0);
        FrameSendMsg(popup, CTL_LIST_MSG_INSERT_ROW, &row, nullptr);
    }
    if (d->selection >= 0)
        FrameSendMsg(popup, CTL_LIST_MSG_SET_SELECTION, W(d->selection), nullptr);
    if (FrameTestStyles(d->frameId, CTL_STYLE_TAB_STOP))
        FrameKeyRegister(d->frameId, 1);
    // The popup gets its position and size in Place, which runs on FRAME_MSG_RECT_CHANGED, hence
    // the request for a new layout.
    FrameInvalidateLayout(d->frameId);
}

// Choosing the current index again is a no-op, so the owner hears of real changes only. The new
// index is stored before the notification, so an owner that asks for the selection while handling
// it reads the new value.
void Select(DropList* d, int32_t index, bool notify) {
    if (index == d->selection)
        return;
    d->selection = index;
    FrameInvalidateContent(d->frameId);
    if (notify)
        FrameNotifyParent(d->frameId, CTL_DROPLIST_NOTIFY_SELECTION,
                          CtlDropListSelectionParam(index), nullptr);
    if (const uint32_t popup = Popup(*d))
        FrameSendMsg(popup, CTL_LIST_MSG_SET_SELECTION, W(index), nullptr);
}

// Takes a mouse position in the control's coordinates and converts it to the popup's. Returns -1
// when the list is closed or the hit test reports no row.
int32_t PopupRowAt(const DropList& d, const FrameMsgMouse& m) {
    const uint32_t popup = Popup(d);
    if (!popup)
        return -1;
    const Coord2f p = FrameConvertPoint(d.frameId, Coord2f{m.x, m.y}, popup);
    int32_t row = -1, column = -1;
    CtlListHitTest hit{p.x, p.y, &row, &column};
    FrameSendMsg(popup, CTL_LIST_MSG_HIT_TEST, &hit, nullptr);
    return row;
}

// Ignores case for A to Z only, by adding 32: 'B' is 66 and 'b' is 98. A text shorter than the
// prefix fails at its terminator, before anything behind it is read.
bool StartsWith(const char16_t* text, const char16_t* prefix, uint32_t count) {
    const auto lower = [](char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c; };
    for (uint32_t i = 0; i < count; ++i) {
        if (!text[i] || lower(text[i]) != lower(prefix[i]))
            return false;
    }
    return true;
}

// Selects the first item from the top that starts with everything typed so far. With Apple, Beta,
// Bali, typing B selects index 1 and then A selects index 2. Without a match the selection stays
// as it is.
void Typeahead(DropList* d, uint32_t key) {
    if (d->typed < TYPEAHEAD_MAX)
        d->typeahead[d->typed++] = key == KEY_SPACE ? u' ' : char16_t(key);
    int32_t found = d->selection;
    for (int32_t i = 0; i < Count(*d); ++i) {
        char16_t buffer[TYPEAHEAD_MAX] = {};
        // An item not yet decoded yields an empty string, which cannot match because at least one
        // character has been typed.
        CtlDropListGetItemText(d->frameId, i, TYPEAHEAD_MAX, buffer);
        if (StartsWith(buffer, d->typeahead, d->typed)) {
            found = i;
            break;
        }
    }
    // Each key sets the timer again, and when it fires the typed text is dropped and the next key
    // starts a new word. The selection comes last because its notification runs the owner's code.
    FrameSetTimer(d->frameId, 0, TYPEAHEAD_SECONDS);
    Select(d, found, true);
}

// True when the key was consumed.
bool Key(DropList* d, uint32_t key) {
    const bool open = Popup(*d) != 0;
    switch (key) {
    case KEY_ESCAPE:
    case KEY_ENTER:
    case KEY_PAD_ENTER:
        if (!open)
            return false;
        Close(d);
        return true;
    case KEY_DOWN:
    case KEY_RIGHT:
        if (!open) {
            Open(d);
            Notify(*d, CTL_DROPLIST_NOTIFY_OPENED);
        } else if (Count(*d)) {
            // Stops at the last item: with 3 items and index 2, min(3, 2) gives 2 and Select
            // ignores it. With nothing selected, moving forward starts at the first item and
            // moving back starts at the last. The count test keeps an empty list from producing an
            // index.
            Select(d, d->selection < 0 ? 0 : std::min(d->selection + 1, Count(*d) - 1), true);
        }
        return true;
    case KEY_UP:
    case KEY_LEFT:
        if (!open)
            return false;
        if (Count(*d))
            Select(d, d->selection < 0 ? Count(*d) - 1 : std::max(d->selection - 1, 0), true);
        return true;
    default:
        if (!open || !FrameTestStyles(d->frameId, CTL_STYLE_TAB_STOP))
            return false;
        Typeahead(d, key);
        return true;
    }
}

// rect: the control's outer rect in its client coordinates.
void Place(DropList* d, const Rect2f& rect) {
    const uint32_t popup = Popup(*d);
    if (!popup)
        return;
    CtlDropListSkin skin{};
    FrameSendMsg(d->frameId, CTL_DROPLIST_MSG_POPUP_SKIN, nullptr, &skin);
    const float width = rect.x1 - rect.x0;
    // The popup is measured with the drop height as its limit, and the height it answers decides
    // where it goes.
    const float h = FrameMeasure(popup, Coord2f{width, d->maxDropHeight}).y;
    Coord2f pos{rect.x0 + skin.left, rect.y0 - h + skin.top};
    // The popup goes on the y0 side unless its origin would be negative in frame 0's coordinates.
    // For y0 = 0, y1 = 20, h = 150 and no skin offsets it starts at -150; if the control sits at
    // 100 in frame 0, unscaled, that is -50, so it is placed from y1 at 20 instead.
    if (FrameConvertPoint(d->frameId, pos, 0).y < 0)
        pos = Coord2f{rect.x0 + skin.left, rect.y1 + skin.bottom};
    // Left and right move the two edges separately: for a width of 100, left 2 and right -2 give a
    // popup 96 wide starting 2 in.
    FrameSetRect(popup, pos, Coord2f{width - skin.left + skin.right, h});
}

void Create(const FrameMsgHdr* hdr, void* p1) {
    auto* d = new (MemAlloc(sizeof(DropList), MEM_FLAG_ZERO, MEM_HERE)) DropList{};
    // The instance is stored in the frame before items are added, so messages that arrive while
    // they are being added already find it.
    d->frameId = hdr->frameId;
    *hdr->param = reinterpret_cast<uintptr_t>(d);
    // The creation parameter points to a pointer, which may be null for no initial items. It leads
    // to strings laid end to end and closed by an empty one: "Red", "Green", "" gives two items
    // with data 0, and the first is then selected without a notification.
    if (const auto* texts = static_cast<const char16_t*>(*static_cast<void* const*>(p1))) {
        while (*texts) {
            AddItem(d, texts, 0, true);
            while (*texts)
                ++texts;
            ++texts;
        }
    }
    d->selection = Count(*d) ? 0 : -1;
    FrameRegisterMsg(d->frameId, FRAME_MSG_LANGUAGE);
}

int Proc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    // These messages are handled before the instance is looked up, since FRAME_MSG_CREATE is what
    // makes it.
    switch (hdr->msgId) {
    case FRAME_MSG_GET_BASE_CLASS:
        static_cast<FrameBaseQuery*>(p1)->baseProc = CtlDefProc;
        return FrameCallBaseProc(hdr, p1, p2);
    case FRAME_MSG_CREATE:
        Create(hdr, p1);
        return 0;
    default:
        break;
    }
    // Before creation and after destruction there is no instance, and the message goes straight to
    // the base class.
    auto* d = CtlInstance<DropList>(hdr);
    if (!d)
        return FrameCallBaseProc(hdr, p1, p2);
    switch (hdr->msgId) {
    case FRAME_MSG_BUILD_ELEMENT: {
        const auto& b = *static_cast<const FrameMsgBuildElement*>(p1);
        if (b.element != 0)
            break;
        const Rect2f& r = b.rect;
        // The button is a square as wide as the control is high: a 100 by 20 rect gives a button
        // from 80 to 100 and a field from 0 to 80. Its colour depends on the popup, which is why
        // opening and closing invalidate the content.
        const float h = r.y1 - r.y0;
        CtlBuildSolidQuad(d->frameId, Rect2f{r.x1 - h, r.y0, r.x1, r.y1}, b.layer,
                          Popup(*d) ? 0xFF8080FF : 0xFF404040, nullptr);
        CtlBuildSolidQuad(d->frameId, Rect2f{r.x0, r.y0, r.x1 - h, r.y1}, b.layer, 0xFF202020,
                          nullptr);
        return 1;
    }
    case FRAME_MSG_UPDATE_CONTENT: {
        const auto& c = *static_cast<const FrameUpdateContentParams*>(p1);
        // The text is drawn by sending a message to the control itself, so a class above it can
        // draw differently; the default is the CTL_DROPLIST_MSG_DRAW_TEXT case below. Nothing is
        // drawn for a selected item that is still undecoded; its decode invalidates the content
        // again.
        if (Valid(*d, d->selection)) {
            if (const char16_t* text = Shown(*d->items[unsigned(d->selection)]))
                FrameSendMsgText(d->frameId, CTL_DROPLIST_MSG_DRAW_TEXT, text, 0xFFFFFFFFu,
                                 Rect2f{0, 0, c.size.x, c.size.y}, 0, 0, 0, nullptr, 0);
        }
        break;
    }
    case FRAME_MSG_DESTROY:
        FreeItems(d);
        d->~DropList();
        MemFree(d);
        *hdr->param = 0;
        return 0;
    case FRAME_MSG_GET_INSETS:
        static_cast<FrameInsets*>(p2)->right = BUTTON_INSET;
        return 1;
    case FRAME_MSG_KEY_DOWN:
        if (Key(d, static_cast<const FrameMsgKey*>(p1)->key))
            return 1;
        break;
    case FRAME_MSG_FOCUS:
        // A null parameter means the focus was lost, and the popup does not outlive it.
        if (!p1)
            Close(d);
        FrameInvalidateContent(d->frameId);
        break;
    case FRAME_MSG_MOUSE_DOWN:
        if (static_cast<const FrameMsgMouse*>(p1)->button == FRAME_MOUSE_BUTTON_LEFT) {
            if (Popup(*d)) {
                Close(d);
            } else {
                Open(d);
                Notify(*d, CTL_DROPLIST_NOTIFY_OPENED);
            }
        }
        break;
    case FRAME_MSG_MOUSE_MOVE: {
        const auto& m = *static_cast<const FrameMsgMouse*>(p1);
        // Dragging with the left button held only moves the popup's highlight; the control's own
        // selection changes on release.
        if ((m.buttonState & FRAME_MOUSE_LEFT) && Popup(*d)) {
            const int32_t row = PopupRowAt(*d, m);
            if (row >= 0)
                FrameSendMsg(Popup(*d), CTL_LIST_MSG_SET_SELECTION, W(row), nullptr);
        }
        break;
    }
    case FRAME_MSG_MOUSE_UP: {
        const auto& m = *static_cast<const FrameMsgMouse*>(p1);
        if (m.button != FRAME_MOUSE_BUTTON_LEFT || !Popup(*d))
            break;
        // Releasing over no row leaves the popup open, so a plain click on the control opens the
        // list and keeps it open.
        const int32_t row = PopupRowAt(*d, m);
        // A disabled item is shown but cannot be chosen: as over no row.
        if (Valid(*d, row) && d->items[unsigned(row)]->enabled) {
            // The id is copied because the owner may destroy the control in response to the
            // notification, which frees d; the frame is therefore checked through the copy before
            // d is used again.
            const uint32_t frameId = d->frameId;
            Select(d, row, true);
            if (!FrameIsValid(frameId))
                return 0;
            Close(d);
        }
        break;
    }
    case FRAME_MSG_NOTIFY: {
        const auto& n = *static_cast<const FrameNotify*>(p1);
        if (n.code != CTL_DROPLIST_CODE_LIST || n.frameId != Popup(*d))
            break;
        // Reporting the close from here covers each way the popup can go, not only a call to
        // Close.
        if (n.notifyId == FRAME_NOTIFY_CREATED || n.notifyId == FRAME_NOTIFY_DESTROYING) {
            if (n.notifyId == FRAME_NOTIFY_DESTROYING)
                Notify(*d, CTL_DROPLIST_NOTIFY_CLOSED);
            FrameInvalidateContent(d->frameId);
            FrameInvalidateLayout(d->frameId);
        } else if (n.notifyId == CTL_LIST_NOTIFY_ACTIVATE ||
                   n.notifyId == CTL_LIST_NOTIFY_CONTEXT) {
            const int32_t row = static_cast<const CtlListActivate*>(n.param1)->row;
            const uint32_t frameId = d->frameId;
            if (Valid(*d, row))
                Select(d, row, true);
            // The popup closes even if the reported row matches no item, provided the control
            // still exists.
            if (FrameIsValid(frameId))
                Close(d);
        }
        break;
    }
    case FRAME_MSG_SHOW:
        if (!p1)
            Close(d);
        break;
    case FRAME_MSG_RECT_CHANGED:
        Place(d, static_cast<const FrameMsgRectChanged*>(p1)->outerRect);
        break;
    case FRAME_MSG_MEASURE: {
        auto* m = static_cast<FrameMsgMeasure*>(p1);
        const float line = FrameGetTextHeight(d->frameId);
        // The width is that of the widest decoded item rather than the selected one, so choosing
        // another item does not resize the control. It is at least one line height, which is also
        // what an empty list gets.
        float width = line;
        for (const Item* item : d->items) {
            if (const char16_t* text = Shown(*item))
                width = MathMax(width,
                                FrameMeasureText(d->frameId, text, Rect2f{0, 0, m->w, m->h}, 0).x);
        }
        *m->result = Coord2f{width, line};
        return 1;
    }
    case FRAME_MSG_TEXT_STYLE:
        FrameInvalidateContent(d->frameId);
        FrameUpdateSize(d->frameId);
        break;
    case FRAME_MSG_TEXT_DECODED: {
        const auto& t = *static_cast<const FrameMsgTextDecoded*>(p1);
        for (Item* item : d->items) {
            if (item->decodeId != t.value)
                continue;
            ASSERTMSG(item->offset == UNDECODED, "ptr->offset == (unsigned)-1");
            // The offset is taken before the append, when the count is still the length of the
            // coded part: if that fills 6 entries, the decoded text starts at 6.
            item->offset = item->text.Count();
            CtlTextAppend(&item->text, t.text);
            if (d->sortFunc)
                Sort(d);
            FrameInvalidateContent(d->frameId);
            FrameUpdateSize(d->frameId);
            // An id belongs to one item, and the loop must not go on after Sort has rearranged the
            // array it walks.
            break;
        }
        break;
    }
    case FRAME_MSG_TIMER:
        d->typed = 0;
        break;
    case FRAME_MSG_LANGUAGE:
        // Cuts every item back to its coded text before the first new request, so a sort set off
        // by an early reply never compares texts of two languages.
        for (Item* item : d->items) {
            if (item->offset != UNDECODED)
                item->text.Truncate(item->offset);
            item->offset = UNDECODED;
        }
        for (Item* item : d->items)
            RequestDecode(d, item);
        break;
    case CTL_DROPLIST_MSG_ADD_ITEM:
    case CTL_DROPLIST_MSG_ADD_ITEM_DISABLED: {
        const auto& rec = *static_cast<const CtlDropListItemRec*>(p1);
        AddItem(d, rec.text, rec.data, hdr->msgId == CTL_DROPLIST_MSG_ADD_ITEM);
        return 1;
    }
    case CTL_DROPLIST_MSG_CLEAR:
        // Closing comes first, so the popup never shows rows whose items are gone. The selection
        // then becomes -1 without a selection notification.
        Close(d);
        FreeItems(d);
        d->selection = -1;
        FrameInvalidateContent(d->frameId);
        FrameUpdateSize(d->frameId);
        return 1;
    case CTL_DROPLIST_MSG_CLOSE:
        Close(d);
        return 1;
    case CTL_DROPLIST_MSG_GET_COUNT:
        *static_cast<uint32_t*>(p1) = uint32_t(Count(*d));
        return 1;
    case CTL_DROPLIST_MSG_GET_SELECTION:
        *static_cast<int32_t*>(p1) = d->selection;
        return 1;
    case CTL_DROPLIST_MSG_GET_ITEM_TEXT: {
        const auto& rec = *static_cast<const CtlDropListTextRec*>(p1);
        // The length includes the terminator: with length 4, "Green" is copied as "Gre". A bad
        // index or an undecoded item gives an empty string, while a null buffer or zero length
        // writes nothing.
        if (!rec.buffer || !rec.length)
            return 1;
        const char16_t* text =
            Valid(*d, rec.index) ? Shown(*d->items[unsigned(rec.index)]) : nullptr;
        uint32_t n = 0;
        for (; text && text[n] && n + 1 < rec.length; ++n)
            rec.buffer[n] = text[n];
        rec.buffer[n] = 0;
        return 1;
    }
    case CTL_DROPLIST_MSG_GET_ITEM_DATA: {
        auto& rec = *static_cast<CtlDropListDataRec*>(p1);
        // Unlike the text request, this one requires a valid index; -1 has no special meaning
        // here.
        ASSERTMSG(Valid(*d, rec.index), "msg->index < prop->items.Count()");
        rec.data = d->items[unsigned(rec.index)]->data;
        return 1;
    }
    case CTL_DROPLIST_MSG_OPEN:
        if (!Popup(*d)) {
            Open(d);
            // Taking the focus lets the later loss of it close the popup.
            if (FrameTestStyles(d->frameId, CTL_STYLE_TAB_STOP))
                FrameSetFocus(d->frameId);
        }
        return 1;
    case CTL_DROPLIST_MSG_SET_MAX_HEIGHT:
        d->maxDropHeight = *static_cast<const float*>(p1);
        if (Popup(*d))
            FrameInvalidateLayout(d->frameId);
        return 1;
    case CTL_DROPLIST_MSG_SET_SELECTION: {
        int32_t index = int32_t(reinterpret_cast<intptr_t>(p1));
        ASSERTMSG(index == -1 || Valid(*d, index),
                  "selection == (unsigned)-1 || selection < prop->items.Count()");
        // Here -1 stands for the last item, not for none: with 5 items it selects index 4. Only on
        // an empty list does it remain -1. The owner made this change itself, so it is not
        // notified.
        if (index == -1)
            index = Count(*d) - 1;
        Select(d, index, false);
        return 1;
    }
    case CTL_DROPLIST_MSG_SET_SORT_FUNC: {
        const auto func = reinterpret_cast<CtlDropListSortFunc>(p1);
        // Setting the same comparison again does not sort, and setting null keeps the present
        // order and ends sorting on later decodes.
        const bool sortNow = func && func != d->sortFunc;
        d->sortFunc = func;
        if (sortNow) {
            Sort(d);
            FrameInvalidateContent(d->frameId);
        }
        return 1;
    }
    case CTL_DROPLIST_MSG_SET_ITEM_DATA: {
        const auto& rec = *static_cast<const CtlDropListDataRec*>(p1);
        ASSERTMSG(rec.index == -1 || Valid(*d, rec.index),
                  "msg.index == (unsigned)-1 || msg.index < prop->items.Count()");
        // As for the selection, -1 means the last item, and on an empty list nothing is written.
        // The list is not sorted again here, so a comparison that uses the data sees the new value
        // at the next sort.
        const int32_t index = rec.index == -1 ? Count(*d) - 1 : rec.index;
        if (Valid(*d, index))
            d->items[unsigned(index)]->data = rec.data;
        return 1;
    }
    case CTL_DROPLIST_MSG_DRAW_TEXT: {
        const auto& t = *static_cast<const FrameMsgText*>(p1);
        FrameLayerTextRec rec{t.text, t.rect, t.word1, nullptr};
        FrameSetLayerTextEx(d->frameId, &rec);
        return 1;
    }
    default:
        break;
    }
    return FrameCallBaseProc(hdr, p1, p2);
}

// A list control with its background, element 0, replaced by a solid quad; everything else is left
// to the list class.
int PopupProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    if (hdr->msgId == FRAME_MSG_GET_BASE_CLASS) {
        static_cast<FrameBaseQuery*>(p1)->baseProc = CtlListProc;
        return FrameCallBaseProc(hdr, p1, p2);
    }
    if (hdr->msgId == FRAME_MSG_BUILD_ELEMENT) {
        const auto& b = *static_cast<const FrameMsgBuildElement*>(p1);
        if (b.element == 0) {
            CtlBuildSolidQuad(hdr->frameId, b.rect, b.layer, 0xFF000000, b.outModel);
            return 1;
        }
    }
    return FrameCallBaseProc(hdr, p1, p2);
}

// Moves the popup's highlight to the row under the mouse while no button is held; dragging from
// the control is handled in Proc. The control's own selection is not touched, so the owner hears
// nothing until a row is chosen.
int HoverProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    if (hdr->msgId == FRAME_MSG_MOUSE_MOVE) {
        const auto& m = *static_cast<const FrameMsgMouse*>(p1);
        if (!(m.buttonState & (FRAME_MOUSE_LEFT | FRAME_MOUSE_MIDDLE | FRAME_MOUSE_RIGHT))) {
            int32_t row = -1, column = -1;
            CtlListHitTest hit{m.x, m.y, &row, &column};
            FrameSendMsg(hdr->frameId, CTL_LIST_MSG_HIT_TEST, &hit, nullptr);
            if (row >= 0)
                FrameSendMsg(hdr->frameId, CTL_LIST_MSG_SET_SELECTION, W(row), nullptr);
        }
    }
    return FrameCallBaseProc(hdr, p1, p2);
}

} // namespace ctldropdown
} // namespace

int CtlDropListProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    return ctldropdown::Proc(hdr, p1, p2);
}
int CtlDropListPopupProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    return ctldropdown::PopupProc(hdr, p1, p2);
}
int CtlDropListHoverProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    return ctldropdown::HoverProc(hdr, p1, p2);
}

void CtlDropListAddItem(uint32_t frameId, const char16_t* text, uint32_t data) {
    ASSERTMSG(text, "text");
    CtlDropListItemRec rec{text, data};
    FrameSendMsg(frameId, CTL_DROPLIST_MSG_ADD_ITEM, &rec, nullptr);
}
void CtlDropListAddItemDisabled(uint32_t frameId, const char16_t* text, uint32_t data) {
    ASSERTMSG(text, "text");
    CtlDropListItemRec rec{text, data};
    FrameSendMsg(frameId, CTL_DROPLIST_MSG_ADD_ITEM_DISABLED, &rec, nullptr);
}
void CtlDropListClose(uint32_t frameId) {
    FrameSendMsg(frameId, CTL_DROPLIST_MSG_CLOSE, nullptr, nullptr);
}
uint32_t CtlDropListGetCount(uint32_t frameId) {
    uint32_t count = 0;
    FrameSendMsg(frameId, CTL_DROPLIST_MSG_GET_COUNT, &count, nullptr);
    return count;
}
// Starts from -1, so a frame that does not answer the message reads as having no selection.
int32_t CtlDropListGetSelection(uint32_t frameId) {
    int32_t selection = -1;
    FrameSendMsg(frameId, CTL_DROPLIST_MSG_GET_SELECTION, &selection, nullptr);
    return selection;
}
void CtlDropListGetItemText(uint32_t frameId, int32_t index, uint32_t length, char16_t* buffer) {
    CtlDropListTextRec rec{index, length, buffer};
    FrameSendMsg(frameId, CTL_DROPLIST_MSG_GET_ITEM_TEXT, &rec, nullptr);
}
uint32_t CtlDropListGetItemData(uint32_t frameId, int32_t index) {
    CtlDropListDataRec rec{index, 0};
    FrameSendMsg(frameId, CTL_DROPLIST_MSG_GET_ITEM_DATA, &rec, nullptr);
    return rec.data;
}
bool CtlDropListIsOpen(uint32_t frameId) {
    ASSERTMSG(frameId, "frameId");
    return FrameGetChild(frameId, CTL_DROPLIST_CODE_LIST) != 0;
}
void CtlDropListOpen(uint32_t frameId) {
    FrameSendMsg(frameId, CTL_DROPLIST_MSG_OPEN, nullptr, nullptr);
}
// The cast only fits the message signature; the control reads the height and does not write
// through the pointer.
void CtlDropListSetMaxHeight(uint32_t frameId, const float* height) {
    FrameSendMsg(frameId, CTL_DROPLIST_MSG_SET_MAX_HEIGHT, const_cast<float*>(height), nullptr);
}
void CtlDropListSetSelection(uint32_t frameId, int32_t index) {
    // The index travels in the pointer value itself, widened through intptr_t so that -1 keeps its
    // sign.
    FrameSendMsg(frameId, CTL_DROPLIST_MSG_SET_SELECTION, reinterpret_cast<void*>(intptr_t(index)),
                 nullptr);
}
void CtlDropListSetSortFunc(uint32_t frameId, CtlDropListSortFunc func) {
    FrameSendMsg(frameId, CTL_DROPLIST_MSG_SET_SORT_FUNC, reinterpret_cast<void*>(func), nullptr);
}
void CtlDropListSetItemData(uint32_t frameId, int32_t index, uint32_t data) {
    CtlDropListDataRec rec{index, data};
    FrameSendMsg(frameId, CTL_DROPLIST_MSG_SET_ITEM_DATA, &rec, nullptr);
}
