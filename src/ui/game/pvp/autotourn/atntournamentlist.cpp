/*
 * Shows the tournaments known to the mission service as a sorted, selectable list with a panel of
 * details for the chosen one. List::Refill compares the frame list with the current tournaments,
 * removes and adds items, hands each entry its record and sorts. A selection comes back through
 * List::OnNotify, which passes the id to the detail panel and then to the parent. The panel keeps
 * just the id and reads the record again at each refill, so it needs a set message before the
 * refill that shows a new tournament. The procedures at the end turn frame messages into calls on
 * these controls.
 */
#include "base/rtl/array.h"
#include "base/rtl/log.h"
#include "base/rtl/time.h"
#include "const/constkey.h"
#include "const/consttext.h"
#include "controls/ctlframelist.h"
#include "controls/ctlmarkupctl.h"
#include "controls/ctltext.h"
#include "controls/ctlview.h"
#include "event/frame/frameapi.h"
#include "event/frame/frameinput.h"
#include "text/coded.h"
#include "ui/controls/uictlscroll.h"
#include "ui/game/controls/gmctlselection.h"
#include "ui/game/party/ptsearch.h"
#include "ui/game/party/ptsearchparts.h"
#include "ui/game/pvp/autotourn/atnmain.h"
#include "ui/game/pvp/autotourn/atntourn.h"
#include "ui/game/screen/gmctlbase.h"
#include "ui/root/uiart.h"

#include <algorithm>

namespace atntournamentlist {

constexpr uint32_t VIEW_STYLES = 0x20000, CONTENT_STYLES = CTL_FRAMELIST_STYLE_FIT_WIDTH;
constexpr uint32_t DETAIL_STYLES = 0x300, TITLE_STYLES = 0x20300, REGISTERED_STYLES = 0x20300;
constexpr uint32_t TITLE_EFFECTS = 64, REGISTERED_TEXT_STYLE = 2, DETAIL_TITLE_TEXT_STYLE = 8;
constexpr uint32_t TEXT_REGISTERED = 65453, TEXT_EXTRA = 63452, TEXT_FEE = 69946;
constexpr uint32_t TEXT_TITLE = 61756;
constexpr uint32_t COLOR_PLAIN = 0xFFF0F0F0, COLOR_SELECTED = 0xFFFFEAB8;
constexpr float ENTRY_HEIGHT = 32.0f;

// ---- Detail panel ----

class Detail final : public CGmStackCtl {
  public:
    // The children start without content; Refill writes it. Since a creation can fail, later code
    // looks each child up and tests for 0.
    void OnCreate(void* const*) override {
        for (uint32_t code :
             {ATN_DETAIL_CHILD_DESCRIPTION, ATN_DETAIL_CHILD_EXTRA, ATN_DETAIL_CHILD_FEE,
              ATN_DETAIL_CHILD_SIZE, ATN_DETAIL_CHILD_SCHEDULE})
            FrameCreate(FrameId(), 0, code, CtlTextMlProc, nullptr, nullptr);
        if (const uint32_t title =
                FrameCreate(FrameId(), 0, ATN_DETAIL_CHILD_TITLE, CtlTextProc, nullptr, nullptr))
            FrameSetTextStyle(title, DETAIL_TITLE_TEXT_STYLE);
    }
    // Storing the id changes nothing on screen; the sender has to follow with a refill, as
    // List::OnSelected does.
    void Set(uint32_t id) { m_id = id; }
    void Refill() {
        AtnTournament t;
        // Id 0 means no selection and skips the lookup. In that case, and for an id the service no
        // longer knows, the children are hidden and the old texts stay unread.
        const bool known = m_id && AtnSvc().getTournament(m_id, &t);
        // Relies on the detail child codes lying between 0 and ATN_DETAIL_CHILD_SCHEDULE. This
        // shows them all first; SetMarkup may hide single ones again below.
        for (uint32_t code = 0; code <= ATN_DETAIL_CHILD_SCHEDULE; ++code)
            if (const uint32_t c = FrameGetChild(FrameId(), code))
                FrameShow(c, known);
        if (!known)
            return;
        // An extra value of 0 gives null, which makes SetMarkup hide the text instead of showing a
        // zero.
        SetMarkup(ATN_DETAIL_CHILD_EXTRA,
                  t.extra ? TextEncode(TEXT_EXTRA, TEXT_PARAM_NUM1, t.extra, 0) : nullptr);
        SetMarkup(ATN_DETAIL_CHILD_FEE,
                  TextEncode(TEXT_FEE, TEXT_PARAM_NUM1, t.fee, TEXT_PARAM_CODED1,
                             TextEncodeId(ConstTournamentGetTicketName(t.ticket)), 0));
        SetMarkup(ATN_DETAIL_CHILD_DESCRIPTION, AtnFormatDescription(t));
        if (const uint32_t title = FrameGetChild(FrameId(), ATN_DETAIL_CHILD_TITLE))
            CtlTextSetCodedText(
                title, TextEncode(TEXT_TITLE, TEXT_PARAM_CODED1, TextEncodeId(t.name),
                                  TEXT_PARAM_CODED1 + 1,
                                  ConstTimeFormatDate(TimeUnixToFileTime(t.startTime), false), 0));
        SetMarkup(ATN_DETAIL_CHILD_SIZE, AtnFormatSize(t));
        SetMarkup(ATN_DETAIL_CHILD_SCHEDULE, AtnFormatSchedule(t));
        FrameInvalidateLayout(FrameId());
    }

  private:
    // One routine serves measuring and placing so the two cannot drift apart. The placer gets used
    // only when measuring; when placing, the returned size stays zero.
    Coord2f Arrange(Coord2f size, bool place) override {
        Coord2f used{0, 0};
        CPtSearchPlacer p(FrameId(), size, place ? nullptr : &used);
        const float line = FrameGetTextHeight(FrameId());
        p.Place(ATN_DETAIL_CHILD_TITLE, 0x130);
        // The blank line belongs to the description, so it is left out when that is hidden and the
        // schedule moves up.
        if (Shown(ATN_DETAIL_CHILD_DESCRIPTION)) {
            p.Place(ATN_DETAIL_CHILD_DESCRIPTION, 0x130);
            p.Gap(line, FRAME_MARGINS_TOP);
        }
        for (uint32_t code : {ATN_DETAIL_CHILD_SCHEDULE, ATN_DETAIL_CHILD_SIZE,
                              ATN_DETAIL_CHILD_EXTRA, ATN_DETAIL_CHILD_FEE})
            p.Place(code, 0x130);
        return used;
    }
    bool Shown(uint32_t code) const {
        const uint32_t c = FrameGetChild(FrameId(), code);
        return c && FrameIsShown(c);
    }
    // Null means there is nothing to say and hides the child; other text shows it again, so a
    // child hidden for one tournament returns for the next.
    void SetMarkup(uint32_t code, const char16_t* coded) {
        const uint32_t c = FrameGetChild(FrameId(), code);
        if (!c)
            return;
        FrameShow(c, coded != nullptr);
        if (coded)
            CtlTextMlSetCodedText(c, coded);
    }
    uint32_t m_id = 0;
};

// ---- Tournament entry ----

class Entry final : public CUiCtl {
  public:
    void OnCreate(void* const*) override {
        if (const uint32_t select = FrameCreate(FrameId(), 0, ATN_ENTRY_CHILD_HIGHLIGHT,
                                                SelectionHighlightProc, nullptr, nullptr))
            FrameSetLayer(select, -1);
        if (const uint32_t title = FrameCreate(FrameId(), TITLE_STYLES, ATN_ENTRY_CHILD_TITLE,
                                               CtlTextProc, nullptr, nullptr)) {
            CtlTextSetEffects(title, TITLE_EFFECTS);
            CtlTextSetColor(title, &COLOR_PLAIN);
        }
    }
    // The record is only read during the call; the entry keeps nothing of it but the id.
    void Set(const AtnTournament& t) {
        m_id = t.id;
        if (const uint32_t title = FrameGetChild(FrameId(), ATN_ENTRY_CHILD_TITLE))
            CtlTextSetCodedText(title, TextEncodeId(t.name));
    }
    // The mark's existence is the state: there is no separate flag, and OnLayout looks for the
    // child too. Calling this twice with the same value neither makes a second mark nor destroys a
    // missing one.
    void SetRegistered(bool registered) {
        const uint32_t mark = FrameGetChild(FrameId(), ATN_ENTRY_CHILD_REGISTERED);
        if (registered && !mark) {
            if (const uint32_t text =
                    FrameCreate(FrameId(), REGISTERED_STYLES, ATN_ENTRY_CHILD_REGISTERED,
                                CtlTextProc, nullptr, nullptr)) {
                FrameSetTextStyle(text, REGISTERED_TEXT_STYLE);
                CtlTextSetCodedText(text, TextEncodeId(TEXT_REGISTERED));
            }
        } else if (!registered && mark) {
            FrameDestroy(mark);
        }
        FrameInvalidateLayout(FrameId());
    }
    void SetSelected(bool selected) {
        const uint32_t colour = selected ? COLOR_SELECTED : COLOR_PLAIN;
        if (const uint32_t title = FrameGetChild(FrameId(), ATN_ENTRY_CHILD_TITLE))
            CtlTextSetColor(title, &colour);
        if (const uint32_t select = FrameGetChild(FrameId(), ATN_ENTRY_CHILD_HIGHLIGHT))
            FrameSendMsg(select, GM_SELECTION_MSG_SET_SELECTED, AtnWord(selected), nullptr);
    }
    uint32_t Id() const { return m_id; }
    // Bit 0 of doubleClick tells the second press of a double click, which reports activation in
    // place of another selection. List::OnNotify receives the activation wrapped in the list's
    // item notification.
    void OnMouseDown(const FrameMsgMouse* m) override {
        if (!m || m->button != FRAME_MOUSE_BUTTON_LEFT)
            return;
        FrameNotifyParent(FrameId(),
                          (m->doubleClick & 1) ? uint32_t(ATN_ENTRY_NOTIFY_ACTIVATE)
                                               : uint32_t(CTL_FRAMELIST_ITEM_NOTIFY_SELECT),
                          nullptr, nullptr);
    }
    void OnMouseOver(bool over) override {
        if (const uint32_t select = FrameGetChild(FrameId(), ATN_ENTRY_CHILD_HIGHLIGHT))
            FrameSendMsg(select, GM_SELECTION_MSG_SET_HIGHLIGHTED, AtnWord(over), nullptr);
    }
    void OnMeasure(const FrameMsgMeasure* m) override {
        if (m && m->result)
            *m->result = Coord2f{m->w, ENTRY_HEIGHT};
    }
    void OnLayout(const FrameMsgRectChanged* r) override {
        if (!r)
            return;
        // Gaps add up: the highlight lies 2 units inside the top and bottom edges, the title 4
        // units inside them and 4 from the sides.
        CPtSearchPlacer p(FrameId(), r->clientSize, nullptr);
        p.Gap(2, FRAME_MARGINS_TOP);
        p.Gap(2, FRAME_MARGINS_BOTTOM);
        p.Place(ATN_ENTRY_CHILD_HIGHLIGHT, 0x60);
        p.Gap(2, FRAME_MARGINS_TOP);
        p.Gap(2, FRAME_MARGINS_BOTTOM);
        p.Gap(4, FRAME_MARGINS_LEFT);
        p.Gap(4, FRAME_MARGINS_RIGHT);
        // The mark is placed before the title because the title fills whatever room is left; in
        // the other order they would overlap.
        if (FrameGetChild(FrameId(), ATN_ENTRY_CHILD_REGISTERED)) {
            p.Place(ATN_ENTRY_CHILD_REGISTERED, 0x89);
            p.Gap(2, FRAME_MARGINS_RIGHT);
        }
        p.Place(ATN_ENTRY_CHILD_TITLE, 0x60);
    }

  private:
    uint32_t m_id = 0;
};

// ---- Tournament list ----

// Codes are tournament ids; unknown ones sort last.
int SortByStart(uint32_t itemA, uint32_t itemB) {
    // Answers 1 when itemA belongs after itemB and 0 otherwise, so it is not a three-way
    // comparison.
    AtnTournament a, b;
    const bool knownA = AtnSvc().getTournament(FrameGetCode(itemA), &a);
    const bool knownB = AtnSvc().getTournament(FrameGetCode(itemB), &b);
    // With one tournament unknown, only an unknown A beside a known B gives 1; two unknown ones
    // count as in order.
    if (!knownA || !knownB)
        return knownA ? 0 : (knownB ? 1 : 0);
    // The arguments are swapped on purpose: if A starts at 200 and B at 100, B comes before A and
    // the result is 1. Equal items give 0 and stay put.
    return AtnListBefore(b, a) ? 1 : 0;
}

class List final : public CGmStackCtl {
  public:
    void OnCreate(void* const*) override {
        CtlViewContent content = {CONTENT_STYLES, CtlFrameListSelectProc, nullptr};
        if (const uint32_t view = FrameCreate(FrameId(), VIEW_STYLES, ATN_LIST_CHILD_VIEW,
                                              UiCtlViewProc, &content, nullptr))
            FrameAddClass(view, UiArtPanelProc, 0);
        // The handler is set before any item exists; Refill relies on it when it calls
        // CtlFrameListSort.
        if (const uint32_t list = Items())
            CtlFrameListSetSortHandler(list, SortByStart);
        FrameCreate(FrameId(), DETAIL_STYLES, ATN_LIST_CHILD_DETAIL, AutoTournDetailProc, nullptr,
                    nullptr);
    }
    // The frame list lives inside the scrolling view, so it is fetched through the view. Callers
    // test for 0.
    uint32_t Items() const {
        return PtSearchViewList(FrameGetChild(FrameId(), ATN_LIST_CHILD_VIEW));
    }
    void Refill();
    void SendRegistered();
    void OnNotify(const FrameNotify* n) override;

  private:
    Coord2f Arrange(Coord2f size, bool place) override;
    void ToDetail(uint32_t msg, uintptr_t p1 = 0) {
        if (const uint32_t d = FrameGetChild(FrameId(), ATN_LIST_CHILD_DETAIL))
            FrameSendMsg(d, msg, AtnWord(p1), nullptr);
    }
    void OnSelected(uint32_t id) {
        AtnTournament t;
        // A selection names a tournament only while the mission service still knows it.
        m_selected = id && AtnSvc().getTournament(id, &t) ? id : 0;
        // The id has to reach the panel before the refill, or the panel would show the previous
        // tournament again.
        ToDetail(ATN_DETAIL_MSG_SET, m_selected);
        ToDetail(ATN_DETAIL_MSG_REFILL);
        FrameNotifyParent(FrameId(), ATN_LIST_NOTIFY_SELECTED, AtnWord(m_selected), nullptr);
    }
    // Copies the codes out first so that callers can remove items afterwards; the walk finds the
    // next item by the current code, which a removal would invalidate.
    void CollectCodes(uint32_t list, CArray<uint32_t>* codes) const {
        uint32_t item = 0, code = 0;
        CtlFrameListGetRelatedItem(list, CTL_FRAMELIST_REL_FIRST, 0, &item, &code);
        // The cap of 0x10000 steps ends the walk even if the links should run in a circle.
        for (uint32_t n = 0; item && n < 0x10000; ++n) {
            codes->Add(code);
            // Cleared before the query, so a query that finds no next item and writes nothing ends
            // the loop.
            item = 0;
            CtlFrameListGetRelatedItem(list, CTL_FRAMELIST_REL_NEXT, code, &item, &code);
        }
    }

    uint32_t m_selected = 0;
};

// Updates the list in place instead of rebuilding it, which keeps the frames of remaining
// tournaments. With 3, 5, 9 shown and 5, 9, 12 known, item 3 is removed, 12 is added, and 5 and 9
// just get fresh data.
void List::Refill() {
    const uint32_t list = Items();
    if (!list)
        return;
    CArray<AtnTournament> tourns(16);
    AtnListTournaments(&tourns);
    // Must be read before items are added; it decides below whether a first selection is made.
    const bool wasEmpty = CtlFrameListIsEmpty(list);
    CArray<uint32_t> ids(16), shown(16);
    for (uint32_t i = 0; i < tourns.Count(); ++i)
        ids.Add(tourns[i].id);
    // Sorted only for the binary searches below; the visible order comes from CtlFrameListSort.
    std::sort(ids.Ptr(), ids.Ptr() + ids.Count());
    CollectCodes(list, &shown);
    for (uint32_t i = 0; i < shown.Count(); ++i)
        if (!std::binary_search(ids.Ptr(), ids.Ptr() + ids.Count(), shown[i]))
            FrameSendMsg(list, CTL_FRAMELIST_MSG_REMOVE_ITEM, AtnWord(shown[i]), nullptr);
    for (uint32_t i = 0; i < tourns.Count(); ++i) {
        const AtnTournament& t = tourns[i];
        uint32_t item = CtlFrameListGetItemFrameId(list, t.id);
        if (!item)
            item = CtlFrameListAddItem(list, 0, t.id, AutoTournEntryProc, nullptr);
        if (item)
            FrameSendMsg(item, ATN_ENTRY_MSG_SET, const_cast<AtnTournament*>(&t), nullptr);
    }
    CtlFrameListSort(list);
    // Only a list that was empty gets a selection from here, so a later refresh does not override
    // the user's choice. This follows the sort, so the first item is the one with the earliest
    // start.
    if (wasEmpty && tourns.Count()) {
        uint32_t first = 0, code = 0;
        CtlFrameListGetRelatedItem(list, CTL_FRAMELIST_REL_FIRST, 0, &first, &code);
        if (first)
            FrameSendMsg(list, CTL_FRAMELIST_MSG_SET_SELECTION, AtnWord(code), nullptr);
    }
    if (!tourns.Count() && m_selected)
        OnSelected(0);
    // Sent even if the selection is unchanged, because the data of the selected tournament may
    // have changed.
    ToDetail(ATN_DETAIL_MSG_REFILL);
    FrameInvalidateLayout(FrameId());
}

// Goes over every item, not just the registered ones, because a registration that ended has to
// take its mark away.
void List::SendRegistered() {
    const uint32_t list = Items();
    if (!list)
        return;
    CArray<uint32_t> shown(16);
    CollectCodes(list, &shown);
    for (uint32_t i = 0; i < shown.Count(); ++i)
        if (const uint32_t item = CtlFrameListGetItemFrameId(list, shown[i]))
            FrameSendMsg(item, ATN_ENTRY_MSG_REGISTERED,
                         AtnWord(AtnSvc().ownInstance(shown[i]) != 0), nullptr);
}

void List::OnNotify(const FrameNotify* n) {
    if (!n || n->code != ATN_LIST_CHILD_VIEW)
        return;
    // Notifications of single entries arrive wrapped: param1 points to the entry's own
    // notification, which holds the code to test.
    if (n->notifyId == CTL_FRAMELIST_NOTIFY_ITEM) {
        const auto* inner = static_cast<const FrameNotify*>(n->param1);
        if (inner && inner->notifyId == ATN_ENTRY_NOTIFY_ACTIVATE)
            FrameNotifyParent(FrameId(), ATN_LIST_NOTIFY_ACTIVATE, nullptr, nullptr);
    } else if (n->notifyId == CTL_FRAMELIST_NOTIFY_DESELECTED) {
        m_selected = 0;
        FrameNotifyParent(FrameId(), ATN_LIST_NOTIFY_SELECTED, nullptr, nullptr);
    } else if (n->notifyId == CTL_FRAMELIST_NOTIFY_SELECTED) {
        OnSelected(AtnWordOf(n->param1));
    }
}

Coord2f List::Arrange(Coord2f size, bool place) {
    Coord2f used{0, 0};
    CPtSearchPlacer p(FrameId(), size, place ? nullptr : &used);
    const uint32_t detail = FrameGetChild(FrameId(), ATN_LIST_CHILD_DETAIL);
    // The panel is placed first, at its desired height, and the view then fills the rest. With 400
    // units of height a panel of 200 still fits; one of 201 is hidden and the view gets the whole
    // area.
    if (detail) {
        const float h = FrameGetDesiredSize(detail).y;
        // A detail panel taller than half the list's room would crowd the list out.
        const bool fits = h <= size.y / 2;
        FrameShow(detail, fits);
        if (fits) {
            FrameMarginsParams height{0x8, Coord2f{0, h}, {}, {}};
            p.Place(ATN_LIST_CHILD_DETAIL, 0x121, &height);
            p.Gap(FrameGetTextHeight(FrameId()), FRAME_MARGINS_BOTTOM);
        }
    }
    p.Place(ATN_LIST_CHILD_VIEW, 0x60);
    return used;
}

} // namespace atntournamentlist

int AutoTournDetailProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    using atntournamentlist::Detail;
    // The slot behind param holds the control object; while it is empty there is nothing to call,
    // and the message goes on to UiCtlProc.
    if (hdr->param && *hdr->param) {
        if (hdr->msgId == ATN_DETAIL_MSG_SET) {
            GmCtlFind<Detail>(hdr)->Set(AtnWordOf(p1));
            return 1;
        }
        if (hdr->msgId == ATN_DETAIL_MSG_REFILL) {
            GmCtlFind<Detail>(hdr)->Refill();
            return 1;
        }
    }
    return UiCtlProc<Detail>(hdr, p1, p2);
}

int AutoTournEntryProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    using atntournamentlist::Entry;
    if (hdr->param && *hdr->param) {
        switch (hdr->msgId) {
        case ATN_ENTRY_MSG_SET:
            // A missing record is ignored, but the message still counts as handled.
            if (p1)
                GmCtlFind<Entry>(hdr)->Set(*static_cast<const AtnTournament*>(p1));
            return 1;
        case ATN_ENTRY_MSG_REGISTERED:
            // The flag travels as a pointer: null is false, anything else true.
            GmCtlFind<Entry>(hdr)->SetRegistered(p1 != nullptr);
            return 1;
        case CTL_FRAMELIST_ITEM_MSG_DESELECT:
        case CTL_FRAMELIST_ITEM_MSG_SELECT:
            GmCtlFind<Entry>(hdr)->SetSelected(hdr->msgId == CTL_FRAMELIST_ITEM_MSG_SELECT);
            return 1;
        default:
            break;
        }
    }
    return UiCtlProc<Entry>(hdr, p1, p2);
}

int AutoTournListProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    using atntournamentlist::List;
    // The refill and registration messages are separate, so the marks can be renewed without
    // touching the items.
    if (hdr->param && *hdr->param) {
        if (hdr->msgId == ATN_LIST_MSG_REFILL) {
            GmCtlFind<List>(hdr)->Refill();
            return 1;
        }
        if (hdr->msgId == ATN_LIST_MSG_REGISTERED) {
            GmCtlFind<List>(hdr)->SendRegistered();
            return 1;
        }
    }
    return UiCtlProc<List>(hdr, p1, p2);
}
