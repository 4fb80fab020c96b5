/*
 * Extends the plain edit, its base class, with per-frame candidate state kept in the frame's
 * parameter slot. A packed buffer arrives by message and is merged into a hash table that ignores
 * case; a text change then opens, filters or closes a child list and may complete the text. Items
 * answer through notifications that the list wraps in its own, and the item code ties a table
 * entry to its list item. Calls into the frame system can destroy the edit or the list, and with
 * the edit its state, so ids are checked again before that state is used.
 */
#include "controls/ctleditac.h"

#include "os/osinput.h"
#include "base/rtl/array.h"
#include "base/rtl/err.h"
#include "base/rtl/hash.h"
#include "base/rtl/log.h"
#include "base/rtl/mem.h"
#include "base/rtl/str.h"
#include "controls/ctlcommon.h"
#include "controls/ctledit.h"
#include "controls/ctlframelist.h"
#include "controls/ctlseltext.h"
#include "controls/ctlview.h"
#include "event/frame/frameapi.h"
#include "event/frame/frameinput.h"

#include <new>

namespace {
namespace ctleditac {

// The list is looked up by this child code each time, so no list id is stored that could go stale.
constexpr uint32_t CHILD_CANDIDATE_LIST = 0;
constexpr uint32_t LIST_STYLES = 0x20128;
// Select on hover, single line, activate on release, created hidden.
constexpr uint32_t ITEM_STYLES = 0xE001;
constexpr unsigned CANDIDATE_SLOTS = 8;
constexpr unsigned CANDIDATE_MAX_SLOTS = 1024;

// One string of the set, owned by the table that links it. The text keeps its terminator because
// it is hashed and compared as a C string.
struct Candidate {
    CArray<char16_t> text{128};
    // Matches the owner's mark while the candidate is current; SetCandidates uses a mismatch to
    // find the ones to drop.
    bool mark = false;
    // Counted up from nextCode and not handed out again when a candidate is dropped, so an open
    // list can't confuse a new item with a removed one.
    uint32_t code = 0;
    CHashLink hashLink;
};

// State of one edit, allocated on FRAME_MSG_CREATE and freed by Destroy on FRAME_MSG_DESTROY.
struct AutoComplete {
    uint32_t frameId = 0;
    // The text at the last change, read before any completion was put in. Typed compares lengths
    // with it, and Step restores it.
    CArray<char16_t> typed{128};
    uint32_t nextCode = 0;
    CHashTable<Candidate> candidates;
    bool mark = false;
};

uint32_t List(const AutoComplete& a) {
    return FrameGetChild(a.frameId, CHILD_CANDIDATE_LIST);
}

// The edit's whole text with its terminator.
void EditText(uint32_t frameId, CArray<char16_t>* out) {
    const uint32_t length = CtlEditGetTextLength(frameId);
    // One more than the length leaves room for the terminator; the first character is zeroed so
    // the array is a valid string even if nothing is written.
    out->SetCount(length + 1);
    (*out)[0] = 0;
    CtlEditGetText(frameId, length + 1, out->Ptr());
    // Trims to what really came back, so Count() - 1 is the true length for callers.
    out->SetCount(StrLen(out->Ptr()) + 1);
}

// The shown text of an item, with its terminator.
void ItemText(uint32_t itemId, CArray<char16_t>* out) {
    out->Clear();
    CtlTextSelectableGetText(itemId, out);
    // An item without text yields a lone terminator, which lets callers read text[0] and Count() -
    // 1 without a check.
    if (!out->Count())
        out->Add(0);
}

bool BeginsWith(const char16_t* text, const char16_t* prefix) {
    const unsigned length = StrLen(prefix);
    return StrLen(text) >= length && StrCmpI(text, prefix, length) == 0;
}

// Hash and comparison both ignore case and must stay that way together, or "abbey" and "Abbey"
// could land in different slots and both be kept. Returns null when there is no match.
Candidate* Find(const AutoComplete& a, const char16_t* text) {
    return a.candidates.FindByHash(
        StrHashI(text), [text](const Candidate* c) { return StrCmpI(c->text.Ptr(), text) == 0; });
}

void AddItem(uint32_t list, const Candidate& c, FrameProc itemProc) {
    CtlFrameListAddItem(list, ITEM_STYLES, c.code, itemProc, const_cast<char16_t*>(c.text.Ptr()));
}

CtlEditAutoCompleteClasses Classes(uint32_t frameId) {
    CtlEditAutoCompleteClasses classes{.itemProc = CtlTextSelectableProc,
                                       .listProc = CtlViewProc,
                                       .xOffset = 0,
                                       .extraWidth = 0,
                                       .gapAbove = 0,
                                       .offsetBelow = 0,
                                       .maxHeight = 100.0f};
    // The defaults are filled in first, so a class above need only change the fields it cares
    // about. As this runs other procedures, callers check their frames afterwards.
    FrameSendMsg(frameId, CTL_EDITAUTOCOMPLETE_MSG_GET_CLASSES, nullptr, &classes);
    return classes;
}

void Place(const AutoComplete& a) {
    const uint32_t list = List(a);
    if (!list)
        return;
    const CtlEditAutoCompleteClasses classes = Classes(a.frameId);
    // Asking for the classes may have closed the list.
    if (!FrameIsValid(list))
        return;
    // The list is a child: its place is in the edit's client coordinates.
    const Rect2f client = FrameGetClientRect(a.frameId);
    const Coord2f size{client.x1 - client.x0, client.y1 - client.y0};
    // With a client width of 192, an xOffset of 5 and an extraWidth of 10 the list is 197 wide; it
    // can't become negative.
    const float width = MathMax(0.0f, size.x - classes.xOffset + classes.extraWidth);
    const float height = FrameMeasure(list, Coord2f{width, classes.maxHeight}).y;
    // y grows upwards, so the list's top edge lands at offsetBelow: for an offset of 2 and a
    // height of 40 its origin is at -38.
    Coord2f at{classes.xOffset, classes.offsetBelow - height};
    // A list that would hang off the bottom of the screen goes above the edit.
    if (FrameConvertPoint(a.frameId, at, 0).y < 0)
        at.y = size.y + classes.gapAbove;
    FrameSetRect(list, at, Coord2f{width, height});
}

// Creates the list and adds every candidate unfiltered; each item is shown or hidden once its
// decoded text is reported to ItemNotify. There must be no open list.
void Open(AutoComplete* a) {
    ASSERTMSG(!FrameGetChild(a->frameId, CHILD_CANDIDATE_LIST),
              "!FrameGetChild(m_frameId, CHILD_CANDIDATE_LIST)");
    const uint32_t frameId = a->frameId;
    const CtlEditAutoCompleteClasses classes = Classes(frameId);
    if (!FrameIsValid(frameId))
        return;
    // The outer frame is a view and the selectable item list is handed to it as its page; list
    // calls still go to the view's id.
    CtlViewContent page{0, CtlFrameListSelectProc, nullptr};
    const uint32_t list =
        FrameCreate(frameId, LIST_STYLES, CHILD_CANDIDATE_LIST, classes.listProc, &page, nullptr);
    if (!list || !FrameIsValid(list))
        return;
    FrameSetLayer(list, -1);
    for (Candidate* c = a->candidates.Head(); c; c = a->candidates.Next(c)) {
        AddItem(list, *c, classes.itemProc);
        // If the list has gone, the edit and the state behind a may have gone too, so the loop
        // must not advance.
        if (!FrameIsValid(list))
            return;
    }
    CtlFrameListSetSortHandler(list, CtlTextSelectableSortHandler);
    Place(*a);
}

void Close(const AutoComplete& a) {
    if (const uint32_t list = List(a))
        FrameDestroy(list);
}

// Mark and sweep: flips the mark, stamps each string of the buffer on its old or new candidate,
// then removes those with the old mark. From Abbey 0, Able 1, Cat 2, the buffer "Abbey", "Dog"
// keeps 0, drops 1 and 2 and adds Dog as 3. Survivors keep their item frames.
void SetCandidates(AutoComplete* a, const CtlEditAutoCompleteCandidates& set) {
    const bool mark = !a->mark;
    const uint32_t list = List(*a);
    FrameProc itemProc = nullptr;
    if (list)
        itemProc = Classes(a->frameId).itemProc;
    CArray<char16_t> one(128);
    uint32_t at = 0;
    // A null buffer or a zero length skips the loop, and the sweep below then empties the set.
    while (set.strings && at < set.length) {
        // Each string ends at its terminator or at the end of the buffer, whichever is first.
        uint32_t end = at;
        while (end < set.length && set.strings[end])
            ++end;
        const uint32_t count = end - at;
        if (count) {
            one.Clear();
            one.AddArray(set.strings + at, count);
            one.Add(0);
            // A repeated string only refreshes the mark; the first spelling and its code stay.
            if (Candidate* c = Find(*a, one.Ptr())) {
                c->mark = mark;
            } else {
                auto* added =
                    new (MemAlloc(sizeof(Candidate), MEM_FLAG_ZERO, MEM_HERE)) Candidate{};
                added->text.AddArray(one.Ptr(), one.Count());
                added->mark = mark;
                added->code = a->nextCode++;
                a->candidates.Add(added, StrHashI(added->text.Ptr()));
                if (list && FrameIsValid(list))
                    AddItem(list, *added, itemProc);
            }
        }
        // Steps over the terminator; after a last string without one this passes length and ends
        // the loop.
        at = end + 1;
    }
    for (Candidate* c = a->candidates.Head(); c;) {
        // Fetched first because c may be freed below.
        Candidate* next = a->candidates.Next(c);
        if (c->mark != mark) {
            // The item leaves the list before its candidate is freed, since it was created with a
            // pointer to the candidate's text.
            if (list && FrameIsValid(list) && CtlFrameListGetItemFrameId(list, c->code))
                FrameSendMsg(list, CTL_FRAMELIST_MSG_REMOVE_ITEM,
                             reinterpret_cast<void*>(uintptr_t(c->code)), nullptr);
            a->candidates.Remove(c);
            c->~Candidate();
            MemFree(c);
        }
        c = next;
    }
    a->mark = mark;
    if (list && FrameIsValid(list))
        Place(*a);
}

// Shows each decoded item exactly when its text begins with prefix.
void Filter(const AutoComplete& a, uint32_t list, const char16_t* prefix) {
    CArray<char16_t> text(128);
    for (Candidate* c = a.candidates.Head(); c; c = a.candidates.Next(c)) {
        const uint32_t item = CtlFrameListGetItemFrameId(list, c->code);
        if (!item)
            continue;
        ItemText(item, &text);
        // Text that is not decoded yet can't be judged; ItemNotify decides on the item when it is.
        if (!text[0])
            continue;
        CtlFrameListShowItem(list, c->code, BeginsWith(text.Ptr(), prefix));
    }
}

// Reacts to a change: closes, filters or opens the list, then completes the text if it grew. The
// old typed text is needed for that test, so it is replaced last.
void Typed(AutoComplete* a) {
    const uint32_t frameId = a->frameId;
    CArray<char16_t> text(128);
    EditText(frameId, &text);
    const unsigned length = text.Count() - 1;
    if (!length && !FrameTestStyles(frameId, CTL_EDITAUTOCOMPLETE_STYLE_SHOW_ALL)) {
        Close(*a);
    } else if (FrameHasFocus(frameId)) {
        if (const uint32_t list = List(*a)) {
            Filter(*a, list, text.Ptr());
            Place(*a);
        } else {
            Open(a);
        }
        if (!FrameIsValid(frameId))
            return;
        const uint32_t list = List(*a);
        // Only longer text is completed. Otherwise a Backspace from "Abb" to "Ab" would bring the
        // deleted letters straight back.
        if (list && length > StrLen(a->typed.Ptr())) {
            uint32_t item = 0, code = 0;
            CtlFrameListGetRelatedShownItem(list, CTL_FRAMELIST_REL_FIRST, 0, &item, &code);
            if (item) {
                CArray<char16_t> itemText(128);
                ItemText(item, &itemText);
                const unsigned itemLength = itemText.Count() - 1;
                // Also stops an item without decoded text, whose length is 0, from wiping what was
                // typed.
                if (itemLength >= length) {
                    CtlEditSetText(frameId, itemText.Ptr());
                    // The cursor goes to the end and the selection reaches back to the typed part:
                    // "Ab" completed to "Abbey" gives 5 and 2, so the next character replaces
                    // "bey".
                    CtlEditSetSelection(frameId, itemLength, length);
                }
            }
        } else if (list) {
            CtlFrameListClearSelection(list);
        }
    }
    // Takes the copy read at the top, not the completed text now in the edit.
    a->typed.Clear();
    a->typed.AddArray(text.Ptr(), text.Count());
}

// Walks a ring made of the shown items and the typed text. With Abbey and Able shown, Down gives
// Abbey, Able, the typed text and Abbey again; Up runs the other way.
void Step(AutoComplete* a, bool forward) {
    const uint32_t list = List(*a);
    if (!list)
        return;
    uint32_t item = 0, code = 0, selected = 0;
    if (CtlFrameListGetSelection(list, &selected)) {
        CtlFrameListGetRelatedShownItem(list,
                                        forward ? CTL_FRAMELIST_REL_NEXT : CTL_FRAMELIST_REL_PREV,
                                        selected, &item, &code);
        // Stepping past either end deselects and restores the typed text.
        if (!item) {
            CtlFrameListClearSelection(list);
            CtlEditSetText(a->frameId, a->typed.Ptr());
            return;
        }
    } else {
        CtlFrameListGetRelatedShownItem(
            list, forward ? CTL_FRAMELIST_REL_FIRST : CTL_FRAMELIST_REL_LAST, 0, &item, &code);
        if (!item)
            return;
    }
    CtlFrameListSetSelection(list, code);
    CArray<char16_t> text(128);
    ItemText(item, &text);
    CtlEditSetText(a->frameId, text.Ptr());
    // Setting the text can lead to a change that closes the list or clears its selection, so both
    // are asked for again before scrolling.
    if (!FrameIsValid(list) || !CtlFrameListGetSelection(list, &selected))
        return;
    Rect2f rect = CtlFrameListGetItemRect(list, selected);
    const Rect2f page = FrameGetClientRect(CtlViewGetPage(list));
    // Makes the rect relative to the page's origin: an item at y 120 to 140 in a page starting at
    // 100 becomes 20 to 40.
    rect = Rect2f{rect.x0 - page.x0, rect.y0 - page.y0, rect.x1 - page.x0, rect.y1 - page.y0};
    CtlViewScrollToRect(list, rect);
}

void ItemNotify(AutoComplete* a, const FrameNotify& n) {
    const uint32_t list = List(*a);
    CArray<char16_t> text(128);
    if (n.notifyId == CTL_TEXTSELECTABLE_NOTIFY_ACTIVATE) {
        // The text is copied out first, as closing the list destroys the item.
        ItemText(n.frameId, &text);
        CtlEditSetText(a->frameId, text.Ptr());
        CtlEditSetSelection(a->frameId, text.Count() - 1, 0);
        Close(*a);
    } else if (n.notifyId == CTL_TEXTSELECTABLE_NOTIFY_TEXT_DECODED && !n.param1) {
        // The item was sorted before its text was known, so it is resorted, then filtered against
        // the edit's text, and the list is placed again for its new height.
        FrameSendMsg(list, CTL_FRAMELIST_MSG_RESORT_ITEM,
                     reinterpret_cast<void*>(uintptr_t(n.code)), nullptr);
        if (!FrameIsValid(n.frameId))
            return;
        ItemText(n.frameId, &text);
        CArray<char16_t> typed(128);
        EditText(a->frameId, &typed);
        CtlFrameListShowItem(list, n.code, BeginsWith(text.Ptr(), typed.Ptr()));
        Place(*a);
    }
}

// Empties the table before the state goes, as the table holds candidates allocated one by one.
// Nothing may use a after this.
void Destroy(AutoComplete* a) {
    while (Candidate* c = a->candidates.Head()) {
        a->candidates.Remove(c);
        c->~Candidate();
        MemFree(c);
    }
    a->~AutoComplete();
    MemFree(a);
}

int Proc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    switch (hdr->msgId) {
    case FRAME_MSG_GET_BASE_CLASS:
        static_cast<FrameBaseQuery*>(p1)->baseProc = CtlEditProc;
        return FrameCallBaseProc(hdr, p1, p2);
    case FRAME_MSG_CREATE: {
        ASSERTMSG(!*hdr->param, "!*hdr.param");
        auto* a = new (MemAlloc(sizeof(AutoComplete), MEM_FLAG_ZERO, MEM_HERE)) AutoComplete{};
        a->frameId = hdr->frameId;
        // A lone terminator makes typed an empty string rather than an empty array, so Ptr() can
        // be read at once.
        a->typed.Add(0);
        a->candidates.Initialize(LINK_OFFSET(Candidate, hashLink), CANDIDATE_SLOTS);
        a->candidates.SetMaxSlots(CANDIDATE_MAX_SLOTS);
        *hdr->param = reinterpret_cast<uintptr_t>(a);
        return 0;
    }
    default:
        break;
    }
    auto* a = CtlInstance<AutoComplete>(hdr);
    // Messages before creation and after destruction find no state and go to the plain edit.
    if (!a)
        return FrameCallBaseProc(hdr, p1, p2);
    const uint32_t frameId = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_DESTROY:
        Destroy(a);
        *hdr->param = 0;
        return 0;
    case CTL_EDITAUTOCOMPLETE_MSG_SET_CANDIDATES:
        ASSERTMSG(p1, "candidates");
        SetCandidates(a, *static_cast<const CtlEditAutoCompleteCandidates*>(p1));
        return 1;
    case FRAME_MSG_KEY_DOWN: {
        // The arrows are consumed even with no open list, so the base class doesn't see them.
        const uint32_t key = static_cast<const FrameMsgKey*>(p1)->key;
        if (key == KEY_DOWN || key == KEY_UP) {
            Step(a, key == KEY_DOWN);
            return 1;
        }
        break;
    }
    case FRAME_MSG_NOTIFY_SELF: {
        const auto& n = *static_cast<const FrameNotify*>(p1);
        if (n.frameId == frameId && n.notifyId == CTL_EDIT_NOTIFY_CHANGE) {
            Typed(a);
            if (!FrameIsValid(frameId))
                return 0;
        }
        break;
    }
    case FRAME_MSG_NOTIFY: {
        const auto& n = *static_cast<const FrameNotify*>(p1);
        // The list reports with its own code and passes the item's original notification in
        // param1; only that inner one says what happened.
        if (n.code == CHILD_CANDIDATE_LIST && n.frameId == List(*a) &&
            n.notifyId == CTL_FRAMELIST_NOTIFY_ITEM && n.param1) {
            ItemNotify(a, *static_cast<const FrameNotify*>(n.param1));
            if (!FrameIsValid(frameId))
                return 0;
        }
        break;
    }
    case FRAME_MSG_FOCUS: {
        // The base class handles the focus change first and may destroy the edit, hence the check
        // before the list is touched.
        const int result = FrameCallBaseProc(hdr, p1, p2);
        if (!FrameIsValid(frameId))
            return result;
        if (!p1)
            Close(*a);
        else if (FrameTestStyles(frameId, CTL_EDITAUTOCOMPLETE_STYLE_SHOW_ALL) && !List(*a))
            Open(a);
        return result;
    }
    case FRAME_MSG_RECT_CHANGED: {
        const int result = FrameCallBaseProc(hdr, p1, p2);
        if (FrameIsValid(frameId))
            Place(*a);
        return result;
    }
    default:
        break;
    }
    return FrameCallBaseProc(hdr, p1, p2);
}

} // namespace ctleditac
} // namespace

int CtlEditAutoCompleteProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    return ctleditac::Proc(hdr, p1, p2);
}

// SetCandidates copies each string, so the buffer need only live for this call.
void CtlEditAutoCompleteSetCandidates(uint32_t frameId, const char16_t* strings, uint32_t length) {
    CtlEditAutoCompleteCandidates set{strings, 0, length};
    FrameSendMsg(frameId, CTL_EDITAUTOCOMPLETE_MSG_SET_CANDIDATES, &set, nullptr);
}
