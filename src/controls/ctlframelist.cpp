/*
 * Runs a frame whose children form a list of items, plus a second class that adds a single
 * selection on top of it. The functions at the end pack their arguments into messages, which
 * ListProc answers by walking and reordering the child frames themselves, so the frame tree is the
 * item store and items are addressed by child code. SelectProc names the list class as its base,
 * updates the selection where a message affects it, and passes list work down. Selection changes
 * call out to items and the parent, which may destroy the list, so the selection helpers report
 * whether it survived.
 */
#include "controls/ctlframelist.h"

#include "base/rtl/array.h"
#include "base/rtl/err.h"
#include "base/rtl/mem.h"
#include "controls/ctlcommon.h"
#include "event/frame/frameapi.h"

#include <new>

namespace {
namespace ctlframelist {

// Added to the caller's styles for each item that ListProc creates.
constexpr uint32_t ITEM_STYLES = 0x300;
constexpr unsigned ITEMS_RESERVE = 50;

struct List {
    uint32_t frameId;
    // When null, Arrange stacks the items itself.
    CtlFrameListArrangeHandler arrange;
    // When null, Measure adds up the item sizes itself.
    CtlFrameListMeasureHandler measure;
    // sort(a, b) returns true when a belongs after b. It must return false for equal items, or the
    // merge in SortAll would swap them and lose its stability. Null means the order is left as it
    // stands.
    CtlFrameListSortHandler sort;
};

struct Selection {
    uint32_t frameId;
    bool hasSelection;
    // Meaningful only while hasSelection is true; SelectClear leaves the old code here.
    uint32_t code;
};

uint32_t First(uint32_t list) {
    return FrameGetRelative(list, FRAME_REL_FIRST_CHILD, 0);
}
uint32_t Last(uint32_t list) {
    return FrameGetRelative(list, FRAME_REL_LAST_CHILD, 0);
}
uint32_t Next(uint32_t list, uint32_t item) {
    return FrameGetRelative(list, FRAME_REL_NEXT_CHILD, item);
}
uint32_t Prev(uint32_t list, uint32_t item) {
    return FrameGetRelative(list, FRAME_REL_PREV_CHILD, item);
}
// Stops early at the end of the list and returns 0. Passing 0 in gives 0 back, which lets SortAll
// chain two calls without a check between them.
uint32_t Advance(uint32_t list, uint32_t item, unsigned steps) {
    for (unsigned i = 0; i < steps && item; ++i)
        item = Next(list, item);
    return item;
}

// The item of a code that the caller says exists.
uint32_t Required(uint32_t list, uint32_t code, const char* what) {
    const uint32_t item = FrameGetChild(list, code);
    ASSERTMSG(item, what);
    return item;
}

// Collects the items that take part in layout, in child order. Hidden items are left out unless
// the keep-hidden style is set, in which case they go on occupying their space.
void Gather(const List& l, CArray<uint32_t>* items) {
    items->Reallocate(ITEMS_RESERVE, 0);
    const bool keepHidden = FrameTestStyles(l.frameId, CTL_FRAMELIST_STYLE_KEEP_HIDDEN) != 0;
    for (uint32_t c = First(l.frameId); c; c = Next(l.frameId, c)) {
        if (keepHidden || FrameIsShown(c))
            items->Add(c);
    }
}

void Arrange(const List& l, Coord2f size) {
    CArray<uint32_t> items;
    Gather(l, &items);
    // A handler takes over the whole layout. The array is a local of this call, so the handler
    // must not hold on to it.
    if (l.arrange) {
        l.arrange(items, size);
        return;
    }
    // Stacking starts at the full height and works down, so the first child gets the highest y.
    // With a height of 100 and items 30 and 20 high, they are placed at y 70 and y 50. Items that
    // do not fit run into negative y.
    float y = size.y;
    for (uint32_t item : items) {
        const float h = FrameMeasure(item, Coord2f{size.x, 0}).y;
        y -= h;
        FrameSetRect(item, Coord2f{0, y}, Coord2f{size.x, h});
    }
}

void Measure(const List& l, FrameMsgMeasure* m) {
    CArray<uint32_t> items;
    Gather(l, &items);
    // The handler must fill in m->result itself, as the code that writes it below is skipped.
    if (l.measure) {
        l.measure(items, m);
        return;
    }
    // The result is the widest item by the sum of the heights. For an offered width of 200 and
    // items of 80x20 and 120x30 that is 120x50 with the fit-width style, and 200x50 without it.
    Coord2f out{0, 0};
    for (uint32_t item : items) {
        const Coord2f s = FrameMeasure(item, Coord2f{m->w, 0});
        out.x = MathMax(out.x, s.x);
        out.y += s.y;
    }
    if (!FrameTestStyles(l.frameId, CTL_FRAMELIST_STYLE_FIT_WIDTH))
        out.x = m->w;
    *m->result = out;
}

// Moves one item whose key changed to its sorted place.
void Resort(const List& l, uint32_t x) {
    // The other items must already be in order, since each walk stops at the first neighbour that
    // does not have to be passed. With ascending keys 1, 9, 3, 5 and x being 9, the forward walk
    // passes 3 and 5, and x is put after 5. If x need not go forward, the same is tried backward.
    const uint32_t list = l.frameId;
    const uint32_t n = Next(list, x);
    if (n && l.sort(x, n)) {
        uint32_t p = n;
        for (uint32_t f = Next(list, p); f && l.sort(x, f); f = Next(list, f))
            p = f;
        // A second argument of 0 puts x directly after p; 1, as used below, puts it directly
        // before.
        FrameReorder(x, 0, p);
    } else {
        uint32_t q = Prev(list, x);
        // Already in place: returning here also spares the list a new layout.
        if (!q || !l.sort(q, x))
            return;
        for (uint32_t r = Prev(list, q); r && l.sort(r, x); r = Prev(list, r))
            q = r;
        FrameReorder(x, 1, q);
    }
    FrameInvalidateLayout(list);
}

// A stable bottom-up merge sort of the child list in place.
void SortAll(const List& l) {
    ASSERTMSG(l.sort, "m_sortHandler");
    const uint32_t list = l.frameId;
    bool changed = false;
    unsigned pairs;
    // Each pass merges neighbouring runs of length run, then the length doubles. For 3, 1, 2 the
    // first pass gives 1, 3, 2 in two pairs, and the second merges 1, 3 with 2 into 1, 2, 3 as one
    // pair, which ends the loop.
    for (unsigned run = 1;; run *= 2) {
        pairs = 0;
        for (uint32_t p = First(list); p;) {
            // The left run goes from p up to q and the right run from q up to r. Near the end of
            // the list q or r is 0; with no right run both are 0 and the merge loop is skipped.
            uint32_t q = Advance(list, p, run);
            const uint32_t r = Advance(list, q, run);
            // Items taken from the right run are moved in front of p, so the left run still ends
            // directly before q. Hence p reaching q means the left run is used up, and q reaching
            // r means the right one is.
            while (p != q && q != r) {
                if (l.sort(p, q)) {
                    // The successor must be read before the move, because afterwards the one
                    // following q is p.
                    const uint32_t s = Next(list, q);
                    FrameReorder(q, 1, p);
                    q = s;
                    changed = true;
                } else {
                    p = Next(list, p);
                }
            }
            p = r;
            ++pairs;
        }
        // One pair or none means this pass covered the whole list in a single merge, so it is
        // sorted. An empty list leaves here with 0 pairs.
        if (pairs <= 1)
            break;
    }
    if (changed)
        FrameInvalidateLayout(list);
}

// Tries both ends before a step by step search, so an item that belongs at an end needs few
// comparisons. The new item may itself be the first or last child, so it is not compared with
// itself. One that ties with the first item goes in front of it.
void PlaceNew(const List& l, uint32_t item) {
    const uint32_t list = l.frameId;
    const uint32_t first = First(list);
    if (first != item && !l.sort(item, first)) {
        FrameReorder(item, 1, first);
        FrameInvalidateLayout(list);
        return;
    }
    const uint32_t last = Last(list);
    if (last == item || l.sort(last, item)) {
        // The item belongs before the last one, or is the last one, so Resort walks from its
        // present place.
        Resort(l, item);
        return;
    }
    FrameReorder(item, 0, last);
    FrameInvalidateLayout(list);
}

// Finds a neighbour or an end of the list and reports its frame and code. The sibling code is
// used, and must exist, for the next and previous relations only.
void Related(const List& l, const CtlFrameListRelated& r, bool shownOnly) {
    const uint32_t list = l.frameId;
    uint32_t item = 0;
    bool forward = true;
    switch (r.relation) {
    case CTL_FRAMELIST_REL_NEXT:
        item = Next(list, Required(list, r.siblingCode, "siblingFrameId"));
        break;
    case CTL_FRAMELIST_REL_PREV:
        item = Prev(list, Required(list, r.siblingCode, "siblingFrameId"));
        forward = false;
        break;
    case CTL_FRAMELIST_REL_FIRST:
        item = First(list);
        break;
    case CTL_FRAMELIST_REL_LAST:
        item = Last(list);
        forward = false;
        break;
    default:
        ErrAssertFail("No valid case for switch variable 'msg.relation'", __FILE__, __LINE__);
    }
    // Hidden items are skipped in the direction of the search: backward from the last or previous
    // item, forward otherwise. Running off the list leaves item 0.
    while (shownOnly && item && !FrameIsShown(item))
        item = forward ? Next(list, item) : Prev(list, item);
    if (r.outFrameId)
        *r.outFrameId = item;
    // A missing item gives code 0 as well, so the frame id is the surer test for whether something
    // was found.
    if (r.outCode)
        *r.outCode = item ? FrameGetCode(item) : 0;
}

void MoveItem(const List& l, const CtlFrameListMove& m) {
    const uint32_t list = l.frameId;
    const uint32_t item = Required(list, m.code, "itemFrameId");
    switch (m.relation) {
    case CTL_FRAMELIST_REL_NEXT:
        FrameReorder(item, 0, Required(list, m.siblingCode, "siblingFrameId"));
        break;
    case CTL_FRAMELIST_REL_PREV:
        FrameReorder(item, 1, Required(list, m.siblingCode, "siblingFrameId"));
        break;
    case CTL_FRAMELIST_REL_FIRST:
        // With no sibling the sense turns round: after nothing is the front of the list, before
        // nothing is the end.
        FrameReorder(item, 0, 0);
        break;
    case CTL_FRAMELIST_REL_LAST:
        FrameReorder(item, 1, 0);
        break;
    default:
        ErrAssertFail("No valid case for switch variable 'msg.relation'", __FILE__, __LINE__);
    }
    FrameInvalidateLayout(list);
}

// Messages about a single item carry its code in the pointer argument itself; this reads it back,
// and W does the reverse.
uintptr_t Word(const void* p) {
    return reinterpret_cast<uintptr_t>(p);
}

int ListProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    if (hdr->msgId == FRAME_MSG_CREATE) {
        // The slot must be empty, or an earlier List would be lost when it is overwritten.
        ASSERTMSG(!*hdr->param, "!m_list");
        auto* l = new (MemAlloc(sizeof(List), MEM_FLAG_ZERO, MEM_HERE)) List{};
        l->frameId = hdr->frameId;
        *hdr->param = reinterpret_cast<uintptr_t>(l);
        return 0;
    }
    auto* l = CtlInstance<List>(hdr);
    // Messages that find no instance in the slot are ignored.
    if (!l)
        return 0;
    const uint32_t list = l->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_DESTROY:
        // The memory is released without running a destructor, which is fine while List holds
        // plain values; a member that owns something would need an explicit destructor call here.
        MemFree(l);
        *hdr->param = 0;
        return 0;
    case FRAME_MSG_NOTIFY: {
        const auto& n = *static_cast<const FrameNotify*>(p1);
        // Extended item notifications go on to the list's parent wrapped in one list notification;
        // lower ids end here. The parent gets a pointer to a local copy, valid for the duration of
        // the call.
        if (n.notifyId >= FRAME_NOTIFY_EX) {
            FrameNotify copy = n;
            FrameNotifyParent(list, CTL_FRAMELIST_NOTIFY_ITEM, &copy, nullptr);
        }
        return 0;
    }
    case FRAME_MSG_RECT_CHANGED:
        Arrange(*l, static_cast<const FrameMsgRectChanged*>(p1)->clientSize);
        return 0;
    case FRAME_MSG_MEASURE:
        Measure(*l, static_cast<FrameMsgMeasure*>(p1));
        return 1;
    case CTL_FRAMELIST_MSG_CLEAR:
        FrameDestroyChildren(list);
        return 1;
    case CTL_FRAMELIST_MSG_ADD_ITEM: {
        const auto& a = *static_cast<const CtlFrameListAddRecord*>(p1);
        const uint32_t item =
            FrameCreate(list, a.styles | ITEM_STYLES, a.code, a.proc, a.param, nullptr);
        // Placement is skipped if creation gave no frame or one that is no longer valid. The id is
        // reported to the caller either way.
        if (item && FrameIsValid(item) && l->sort)
            PlaceNew(*l, item);
        if (p2)
            *static_cast<uint32_t*>(p2) = item;
        return 1;
    }
    case CTL_FRAMELIST_MSG_REMOVE_ITEM:
        FrameDestroy(Required(list, uint32_t(Word(p1)), "itemFrameId"));
        return 1;
    case CTL_FRAMELIST_MSG_GET_RELATED:
    case CTL_FRAMELIST_MSG_GET_RELATED_SHOWN:
        Related(*l, *static_cast<const CtlFrameListRelated*>(p1),
                hdr->msgId == CTL_FRAMELIST_MSG_GET_RELATED_SHOWN);
        return 1;
    case CTL_FRAMELIST_MSG_GET_ITEM_FRAME:
        ASSERTMSG(p2, "itemFrameId");
        *static_cast<uint32_t*>(p2) = FrameGetChild(list, uint32_t(Word(p1)));
        return 1;
    case CTL_FRAMELIST_MSG_GET_ITEM_RECT: {
        ASSERTMSG(p2, "itemRect");
        const uint32_t item = Required(list, uint32_t(Word(p1)), "itemFrameId");
        Coord2f pos{0, 0}, size{0, 0};
        FrameGetRect(item, &pos, &size, nullptr, nullptr);
        // Only the corner is converted, from the list's coordinates to those of frame 0; the size
        // is added unchanged. A corner converted to 110, 220 with size 50x30 gives the rectangle
        // 110, 220, 160, 250.
        const Coord2f root = FrameConvertPoint(list, pos, 0);
        *static_cast<Rect2f*>(p2) = Rect2f{root.x, root.y, root.x + size.x, root.y + size.y};
        return 1;
    }
    case CTL_FRAMELIST_MSG_IS_EMPTY:
        ASSERTMSG(p2, "isEmpty");
        *static_cast<bool*>(p2) = First(list) == 0;
        return 1;
    case CTL_FRAMELIST_MSG_IS_ITEM_SHOWN:
        ASSERTMSG(p2, "isShown");
        *static_cast<bool*>(p2) = FrameIsShown(Required(list, uint32_t(Word(p1)), "itemFrameId"));
        return 1;
    case CTL_FRAMELIST_MSG_MOVE_ITEM:
        MoveItem(*l, *static_cast<const CtlFrameListMove*>(p1));
        return 1;
    case CTL_FRAMELIST_MSG_SORT:
        if (l->sort)
            SortAll(*l);
        return 1;
    case CTL_FRAMELIST_MSG_RESORT_ITEM: {
        const uint32_t item = Required(list, uint32_t(Word(p1)), "itemFrameId");
        if (l->sort)
            Resort(*l, item);
        return 1;
    }
    case CTL_FRAMELIST_MSG_SET_ARRANGE_HANDLER: {
        const auto h = reinterpret_cast<CtlFrameListArrangeHandler>(p1);
        if (h != l->arrange) {
            l->arrange = h;
            FrameInvalidateLayout(list);
        }
        return 1;
    }
    case CTL_FRAMELIST_MSG_SET_MEASURE_HANDLER: {
        const auto h = reinterpret_cast<CtlFrameListMeasureHandler>(p1);
        if (h != l->measure) {
            l->measure = h;
            FrameUpdateSize(list);
        }
        return 1;
    }
    case CTL_FRAMELIST_MSG_SET_SORT_HANDLER: {
        const auto h = reinterpret_cast<CtlFrameListSortHandler>(p1);
        // A new handler sorts the list at once, while clearing it keeps the present order. Setting
        // the same handler again does nothing, so when its criteria change the sort message is
        // needed.
        if (h != l->sort) {
            l->sort = h;
            if (h)
                SortAll(*l);
        }
        return 1;
    }
    case CTL_FRAMELIST_MSG_SHOW_ITEM: {
        const auto& s = *static_cast<const CtlFrameListShow*>(p1);
        const uint32_t item = Required(list, s.code, "itemFrameId");
        // Must be read before FrameShow, since the difference decides whether the list needs a new
        // size and layout. With the keep-hidden style the item holds its space and neither is
        // needed.
        const bool was = FrameIsShown(item);
        FrameShow(item, s.show != 0);
        if (was != (s.show != 0) && !FrameTestStyles(list, CTL_FRAMELIST_STYLE_KEEP_HIDDEN)) {
            FrameUpdateSize(list);
            FrameInvalidateLayout(list);
        }
        return 1;
    }
    default:
        return 0;
    }
}

// ---- The selection class ----

// The list's parent or items may destroy the list, and with it the selection object, while
// they hear of a change: each step is taken only while the list stays. False once it went.
bool SelectAlive(uint32_t list) {
    return FrameIsValid(list) && !FrameIsDestroying(list);
}

// Returns false once the list is gone; the caller must then leave s alone, as it may have been
// freed.
bool SelectClear(Selection* s) {
    if (!s->hasSelection)
        return true;
    // Cleared before the item and the parent are told, so a call that comes back in from them sees
    // no selection and does not deselect twice. The frame and code are copied to locals because s
    // may not outlive those calls.
    s->hasSelection = false;
    const uint32_t list = s->frameId, code = s->code;
    if (const uint32_t item = FrameGetChild(list, code))
        FrameSendMsg(item, CTL_FRAMELIST_ITEM_MSG_DESELECT, nullptr, nullptr);
    if (!SelectAlive(list))
        return false;
    FrameNotifyParent(list, CTL_FRAMELIST_NOTIFY_DESELECTED,
                      reinterpret_cast<void*>(uintptr_t(code)), nullptr);
    return SelectAlive(list);
}

// Selecting the current code again sends nothing. Otherwise the old item and the parent hear of
// the deselection before the new item and then the parent hear of the selection. The code must
// belong to a shown item.
bool SelectCode(Selection* s, uint32_t code) {
    if (s->hasSelection && s->code == code)
        return true;
    const uint32_t list = s->frameId;
    if (!SelectClear(s))
        return false;
    const uint32_t item = FrameGetChild(list, code);
    ASSERTMSG(item, "selectedCode");
    ASSERTMSG(FrameIsShown(item), "FrameIsShown(itemFrameId)");
    // Stored before the messages go out, so a receiver that asks for the selection gets the new
    // one.
    s->hasSelection = true;
    s->code = code;
    FrameSendMsg(item, CTL_FRAMELIST_ITEM_MSG_SELECT, nullptr, nullptr);
    if (!SelectAlive(list))
        return false;
    FrameNotifyParent(list, CTL_FRAMELIST_NOTIFY_SELECTED, reinterpret_cast<void*>(uintptr_t(code)),
                      nullptr);
    return SelectAlive(list);
}

// The selected item is about to be hidden or removed, or gave the selection up.
bool SelectRelease(Selection* s) {
    if (!s->hasSelection)
        return true;
    const uint32_t list = s->frameId;
    const uint32_t selected = FrameGetChild(list, s->code);
    // Must run while the item is still in the list, because the search starts from it. The nearest
    // shown item after it is preferred, then the nearest before it. If none is shown, the
    // selection is simply cleared.
    if (selected && FrameTestStyles(list, CTL_FRAMELIST_STYLE_SELECT_NEIGHBOUR)) {
        uint32_t other = Next(list, selected);
        while (other && !FrameIsShown(other))
            other = Next(list, other);
        if (!other) {
            other = Prev(list, selected);
            while (other && !FrameIsShown(other))
                other = Prev(list, other);
        }
        if (other)
            return SelectCode(s, FrameGetCode(other));
    }
    return SelectClear(s);
}

int SelectProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    switch (hdr->msgId) {
    case FRAME_MSG_GET_BASE_CLASS:
        // This makes FrameCallBaseProc lead to ListProc for whatever is not finished here.
        static_cast<FrameBaseQuery*>(p1)->baseProc = CtlFrameListProc;
        return 0;
    case FRAME_MSG_CREATE: {
        auto* s = new (MemAlloc(sizeof(Selection), MEM_FLAG_ZERO, MEM_HERE)) Selection{};
        s->frameId = hdr->frameId;
        *hdr->param = reinterpret_cast<uintptr_t>(s);
        return 0;
    }
    default:
        break;
    }
    auto* s = CtlInstance<Selection>(hdr);
    if (!s)
        return FrameCallBaseProc(hdr, p1, p2);
    switch (hdr->msgId) {
    case FRAME_MSG_DESTROY:
        MemFree(s);
        *hdr->param = 0;
        return 0;
    case FRAME_MSG_NOTIFY: {
        const auto& n = *static_cast<const FrameNotify*>(p1);
        // The select and release notifications from items are consumed here, so they do not reach
        // the list's parent as item notifications.
        if (n.notifyId == CTL_FRAMELIST_ITEM_NOTIFY_SELECT) {
            SelectCode(s, n.code);
            return 1;
        }
        if (n.notifyId == CTL_FRAMELIST_ITEM_NOTIFY_RELEASE) {
            // A release from an item that is not selected has no effect on the selection.
            if (s->hasSelection && s->code == n.code)
                SelectRelease(s);
            return 1;
        }
        break;
    }
    case CTL_FRAMELIST_MSG_CLEAR:
        if (!SelectClear(s))
            return 0;
        break;
    case CTL_FRAMELIST_MSG_REMOVE_ITEM:
        // The selection moves off the item first, then the base destroys it. When the list went
        // away meanwhile, s must not be used and the base must not be called.
        if (s->hasSelection && s->code == uint32_t(Word(p1)) && !SelectRelease(s))
            return 0;
        break;
    case CTL_FRAMELIST_MSG_SHOW_ITEM: {
        const auto& show = *static_cast<const CtlFrameListShow*>(p1);
        if (!show.show && s->hasSelection && s->code == show.code && !SelectRelease(s))
            return 0;
        break;
    }
    case CTL_FRAMELIST_MSG_ADD_ITEM: {
        // The base runs first, so the new item exists when the children are looked at.
        const int result = FrameCallBaseProc(hdr, p1, p2);
        const uint32_t list = s->frameId;
        // The same nonzero first and last child means the list holds exactly one item. Without the
        // check for 0, an empty list would pass as well, as both ends are then 0.
        if (FrameTestStyles(list, CTL_FRAMELIST_STYLE_AUTO_SELECT) && First(list) &&
            First(list) == Last(list))
            SelectCode(s, FrameGetCode(First(list)));
        return result;
    }
    case CTL_FRAMELIST_MSG_CLEAR_SELECTION:
        SelectClear(s);
        return 1;
    case CTL_FRAMELIST_MSG_GET_SELECTION:
        ASSERTMSG(p2, "selection");
        *static_cast<CtlFrameListSelection*>(p2) = CtlFrameListSelection{s->hasSelection, s->code};
        return 1;
    case CTL_FRAMELIST_MSG_SET_SELECTION:
        SelectCode(s, uint32_t(Word(p1)));
        return 1;
    default:
        break;
    }
    return FrameCallBaseProc(hdr, p1, p2);
}

void* W(uintptr_t v) {
    return reinterpret_cast<void*>(v);
}

} // namespace ctlframelist
} // namespace

int CtlFrameListProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    return ctlframelist::ListProc(hdr, p1, p2);
}
int CtlFrameListSelectProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    return ctlframelist::SelectProc(hdr, p1, p2);
}

// The new item's id is written through the second message argument; it stays 0 if nothing answers
// the message.
uint32_t CtlFrameListAddItem(uint32_t listId, uint32_t styles, uint32_t code, FrameProc proc,
                             void* param) {
    CtlFrameListAddRecord add{styles, code, proc, param};
    uint32_t item = 0;
    FrameSendMsg(listId, CTL_FRAMELIST_MSG_ADD_ITEM, &add, &item);
    return item;
}
// Either output pointer may be null if the caller does not need that value.
void CtlFrameListGetRelatedItem(uint32_t listId, uint32_t relation, uint32_t siblingCode,
                                uint32_t* outFrameId, uint32_t* outCode) {
    CtlFrameListRelated r{relation, siblingCode, outFrameId, outCode};
    FrameSendMsg(listId, CTL_FRAMELIST_MSG_GET_RELATED, &r, nullptr);
}
void CtlFrameListGetRelatedShownItem(uint32_t listId, uint32_t relation, uint32_t siblingCode,
                                     uint32_t* outFrameId, uint32_t* outCode) {
    CtlFrameListRelated r{relation, siblingCode, outFrameId, outCode};
    FrameSendMsg(listId, CTL_FRAMELIST_MSG_GET_RELATED_SHOWN, &r, nullptr);
}
uint32_t CtlFrameListGetItemFrameId(uint32_t listId, uint32_t code) {
    uint32_t item = 0;
    FrameSendMsg(listId, CTL_FRAMELIST_MSG_GET_ITEM_FRAME, ctlframelist::W(code), &item);
    return item;
}
Rect2f CtlFrameListGetItemRect(uint32_t listId, uint32_t code) {
    Rect2f rect{0, 0, 0, 0};
    FrameSendMsg(listId, CTL_FRAMELIST_MSG_GET_ITEM_RECT, ctlframelist::W(code), &rect);
    return rect;
}
bool CtlFrameListIsEmpty(uint32_t listId) {
    bool empty = false;
    FrameSendMsg(listId, CTL_FRAMELIST_MSG_IS_EMPTY, nullptr, &empty);
    return empty;
}
bool CtlFrameListIsItemShown(uint32_t listId, uint32_t code) {
    bool shown = false;
    FrameSendMsg(listId, CTL_FRAMELIST_MSG_IS_ITEM_SHOWN, ctlframelist::W(code), &shown);
    return shown;
}
void CtlFrameListMoveItem(uint32_t listId, uint32_t code, uint32_t relation, uint32_t siblingCode) {
    CtlFrameListMove m{code, relation, siblingCode};
    FrameSendMsg(listId, CTL_FRAMELIST_MSG_MOVE_ITEM, &m, nullptr);
}
void CtlFrameListSort(uint32_t listId) {
    FrameSendMsg(listId, CTL_FRAMELIST_MSG_SORT, nullptr, nullptr);
}
void CtlFrameListSetMeasureHandler(uint32_t listId, CtlFrameListMeasureHandler handler) {
    FrameSendMsg(listId, CTL_FRAMELIST_MSG_SET_MEASURE_HANDLER, reinterpret_cast<void*>(handler),
                 nullptr);
}
// Passing null turns sorting off.
void CtlFrameListSetSortHandler(uint32_t listId, CtlFrameListSortHandler handler) {
    FrameSendMsg(listId, CTL_FRAMELIST_MSG_SET_SORT_HANDLER, reinterpret_cast<void*>(handler),
                 nullptr);
}
void CtlFrameListShowItem(uint32_t listId, uint32_t code, bool show) {
    CtlFrameListShow s{code, show};
    FrameSendMsg(listId, CTL_FRAMELIST_MSG_SHOW_ITEM, &s, nullptr);
}
void CtlFrameListClearSelection(uint32_t listId) {
    FrameSendMsg(listId, CTL_FRAMELIST_MSG_CLEAR_SELECTION, nullptr, nullptr);
}
// The code is written even when the result is false, and may then be that of an earlier selection.
// A list of the plain class does not answer this message, which gives false and code 0.
bool CtlFrameListGetSelection(uint32_t listId, uint32_t* outCode) {
    CtlFrameListSelection sel{0, 0};
    FrameSendMsg(listId, CTL_FRAMELIST_MSG_GET_SELECTION, nullptr, &sel);
    if (outCode)
        *outCode = sel.code;
    return sel.hasSelection != 0;
}
void CtlFrameListSetSelection(uint32_t listId, uint32_t code) {
    FrameSendMsg(listId, CTL_FRAMELIST_MSG_SET_SELECTION, ctlframelist::W(code), nullptr);
}
