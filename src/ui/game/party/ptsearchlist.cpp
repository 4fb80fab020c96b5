/*
 * Shows the party search listings grouped by category, and the form in which the player words an
 * own listing. A broadcast reaches PartyList, which turns it into private messages to a Category,
 * which in turn addresses its Entry items; clicks travel back up as notifications until PartyList
 * reports the selection to its parent. Entries read the listing afresh from PtSearchSvc by id,
 * while the marks A and B, the own flag and the selected flag live in the entry. A category
 * decides what is hidden and keeps the counts by which PartyList shows or hides it.
 */
#include "ui/game/party/ptsearch.h"

#include "base/rtl/array.h"
#include "base/rtl/log.h"
#include "controls/ctldropdown.h"
#include "controls/ctledit.h"
#include "controls/ctlframelist.h"
#include "controls/ctlimage.h"
#include "controls/ctlmarkupctl.h"
#include "controls/ctltext.h"
#include "controls/ctlview.h"
#include "event/frame/frameapi.h"
#include "event/frame/frameinput.h"
#include "text/coded.h"
#include "ui/controls/uictldrop.h"
#include "ui/controls/uictledit.h"
#include "ui/controls/uictllist.h"
#include "ui/controls/uictlscroll.h"
#include "ui/controls/uictlsmall.h"
#include "ui/controls/uictltip.h"
#include "ui/game/controls/gmctlselection.h"
#include "ui/game/party/ptsearchparts.h"
#include "ui/game/party/ptutil.h"
#include "ui/game/screen/gmctlbase.h"
#include "ui/root/uiart.h"

#include <algorithm>
#include <iterator>

namespace ptsearchlist {

// ---- Shared ----

constexpr uint32_t NO_CATEGORY = PT_SEARCH_CATEGORIES;

// Word and WordOf carry a plain number through the void* parameters of frame messages: Word(41)
// arrives as WordOf(p1) == 41. The receiver must not dereference it, and 0 arrives as null, which
// is how several messages say "none" or "off".
void* Word(uintptr_t v) {
    return reinterpret_cast<void*>(v);
}
uint32_t WordOf(const void* p) {
    return uint32_t(reinterpret_cast<uintptr_t>(p));
}
// The id a create value points to; 0 when there is none.
uint32_t IdOf(void* const* record) {
    // The create value is the first element of the record and points to the id rather than being
    // it; both levels may be null.
    const auto* id = record ? static_cast<const uint32_t*>(record[0]) : nullptr;
    return id ? *id : 0;
}

// Sends a frame message to every item of a frame list.
void SendToItems(uint32_t list, uint32_t msgId, void* p1) {
    PtSearchForEachItem(list,
                        [&](uint32_t frame, uint32_t) { FrameSendMsg(frame, msgId, p1, nullptr); });
}

// ---- Listing entry ----

enum : uint32_t {
    // EntryClassMsg accepts 70 to 77 as one range, so the messages here have to keep values inside
    // it. The same numbers mean other things to a Category, so it matters which frame a message
    // goes to.
    ENTRY_MSG_DESELECT = CTL_FRAMELIST_ITEM_MSG_DESELECT, // 70
    ENTRY_MSG_SELECT = CTL_FRAMELIST_ITEM_MSG_SELECT,     // 71
    ENTRY_MSG_SIZE = 72,                                  // p1: own party size
    ENTRY_MSG_OWN = 73,                                   // p1: flag
    ENTRY_MSG_REFRESH = PT_SEARCH_ENTRY_MSG_REFRESH,
    ENTRY_MSG_STATE = PT_SEARCH_ENTRY_MSG_STATE,
    ENTRY_MSG_CHANGED = 76,                                // p1: change bits
    ENTRY_MSG_GET = 77,                                    // p1: PtSearchEntryState*
    ENTRY_NOTIFY_CLICK = CTL_FRAMELIST_ITEM_NOTIFY_SELECT, // 7
    ENTRY_NOTIFY_DOUBLE_CLICK = 8,
};
// Both marks can be set at once, giving 3. The filter and the sort order look at these bits.
constexpr uint32_t STATE_A = 0x1, STATE_B = 0x2;
constexpr float ENTRY_HEIGHT = 24.0f;
constexpr float TOOLTIP_WIDTH = 400.0f;
constexpr uint32_t OWNER_STYLES = 0x80300, OWNER_TEXT_STYLE_TOOLTIP = 8;
constexpr uint32_t STATUS_STYLES = 0x300;
constexpr uint32_t MARKUP_STYLES = 0x2300, MARKUP_STYLES_TOOLTIP = 0x300;
constexpr uint32_t COLOR_OWN_SELECTED = 0xFFB4B4B4, COLOR_SELECTED = 0xFFFFEAB8;
constexpr uint32_t COLOR_OWN = 0xFFA0A0A0, COLOR_PLAIN = 0xFFF0F0F0;
constexpr uint32_t TEXT_SIZE_TOOLTIP = 57778;
constexpr uint32_t TEXT_DESCRIPTION = 57736, TEXT_DESCRIPTION_TOOLTIP = 57775;
constexpr uint32_t TEXT_OUTER_PLAIN = 8;
constexpr uint32_t TEXT_OUTER_OWN_MODE = 64898;
constexpr uint32_t TEXT_OUTER_MODE = 64056, TEXT_OUTER_MODE_SHARED = 64057;
constexpr uint32_t TEXT_DISTRICT_SAME = 52270, TEXT_DISTRICT_SAME_FILTERED = 57762;
constexpr uint32_t TEXT_DISTRICT = 52269, TEXT_DISTRICT_FILTERED = 57761;
constexpr uint32_t TEXT_DISTRICT_TOOLTIP = 57776;
constexpr uint32_t TEXT_OWNER_LINE = 1222;
constexpr uint32_t TEXT_NONE = 100298;
constexpr uint32_t TEXT_STATUS_BOTH = 57772, TEXT_STATUS_A = 57770, TEXT_STATUS_B = 57771;
constexpr uint32_t TIP_FLAGS = PT_SEARCH_ENTRY_STYLE_TOOLTIP;

// One listing, either as a line in a category or, with the tooltip style, as the tooltip of such a
// line. The line has the icon and the highlight, the tooltip has the status text, and the methods
// that fill a child do nothing when it is absent.
class Entry final : public CUiCtl {
  public:
    void OnCreate(void* const* record) override;
    void OnDestroy() override { FrameUnregisterMsg(FrameId(), PT_SEARCH_MSG_TEXTS_CHANGED); }
    void OnMouseDown(const FrameMsgMouse* m) override;
    void OnMoved(const FrameMsgMoved*) override;
    void OnLayout(const FrameMsgRectChanged* m) override {
        PtSearchArrange(m, [this](Coord2f size, Coord2f* used) { Arrange(size, used); });
    }
    // After the lower classes: the entry's own size replaces theirs; a tooltip keeps its width.
    void OnMeasured(const FrameMsgMeasure* m) {
        // For a tooltip, an offered width of 600 is cut to 400 before the texts are measured,
        // while 300 stays 300; a line is measured at the width it is given.
        PtSearchMeasure(m, [this](Coord2f size, Coord2f* used) {
            if (Tooltip())
                size.x = std::min(size.x, TOOLTIP_WIDTH);
            Arrange(size, used);
        });
    }
    int OnClassMsg(uint32_t msgId, void* p1);

  private:
    bool Tooltip() const { return FrameTestStyles(FrameId(), PT_SEARCH_ENTRY_STYLE_TOOLTIP); }
    uint32_t Child(uint32_t code) const { return FrameGetChild(FrameId(), code); }
    // Without the first test, an entry with id 0 would count as own whenever ownListing() gives 0.
    bool Own() const { return m_searchId && m_searchId == PtSearchSvc().ownListing(); }
    bool Read(PtSearchListing* out) const;
    void RefreshColours();
    void RefreshSize(const PtSearchListing& l);
    void RefreshDescription(const PtSearchListing& l);
    void RefreshDistrict(const PtSearchListing& l);
    void RefreshState();
    void RefreshOwner(const PtSearchListing& l);
    void RefreshTooltip();
    void Refresh(bool tooltip);
    void Arrange(Coord2f size, Coord2f* used);

    uint32_t m_selected = 0;
    // The marks are read from the service once, at creation; from then on only ENTRY_MSG_STATE
    // changes them.
    uint32_t m_state = 0;
    uint32_t m_searchId = 0;
    uint32_t m_ownSize = 0;
    // ENTRY_MSG_OWN changes this without redrawing, so the sender has to follow up with a refresh
    // if colours and texts are to change.
    bool m_own = false;
};

// The listing is looked up by id at each call, so an entry can outlive its record. On false, *out
// must not be used; callers keep the text they already show.
bool Entry::Read(PtSearchListing* out) const {
    if (m_searchId && PtSearchReadListing(PtSearchSvc().listing(m_searchId), out))
        return true;
    LogMsg(LOG_ERROR, "Party search: listing %u is gone; its entry is not refreshed", m_searchId);
    return false;
}

// Id, marks, ownership and party size are taken first, because the closing Refresh builds colours
// and texts from them, and the children have to exist by then to receive them.
void Entry::OnCreate(void* const* record) {
    m_searchId = IdOf(record);
    const uint32_t f = FrameId();
    const bool tip = Tooltip();
    const PtSearchSvcProcs& svc = PtSearchSvc();
    m_state = (svc.bitA(m_searchId) ? STATE_A : 0) | (svc.bitB(m_searchId) ? STATE_B : 0);
    m_own = Own();
    m_ownSize = PtPartySizeWithoutHenchmen(0);
    if (!tip) {
        if (const uint32_t icon =
                FrameCreate(f, 0, PT_SEARCH_ENTRY_CHILD_ICON, CtlImgProc, nullptr, nullptr))
            FrameShow(icon, false);
        if (const uint32_t h = FrameCreate(f, 0, PT_SEARCH_ENTRY_CHILD_HIGHLIGHT,
                                           SelectionHighlightProc, nullptr, nullptr))
            FrameSetLayer(h, -1);
    }
    if (const uint32_t owner = FrameCreate(f, OWNER_STYLES, PT_SEARCH_ENTRY_CHILD_OWNER,
                                           CtlTextProc, nullptr, nullptr);
        owner && tip)
        FrameSetTextStyle(owner, OWNER_TEXT_STYLE_TOOLTIP);
    if (tip)
        FrameCreate(f, STATUS_STYLES, PT_SEARCH_ENTRY_CHILD_STATUS, CtlTextProc, nullptr, nullptr);
    for (uint32_t code : {PT_SEARCH_ENTRY_CHILD_SIZE, PT_SEARCH_ENTRY_CHILD_DISTRICT,
                          PT_SEARCH_ENTRY_CHILD_DESCRIPTION}) {
        const uint32_t text = FrameCreate(f, tip ? MARKUP_STYLES_TOOLTIP : MARKUP_STYLES, code,
                                          CtlTextMlProc, nullptr, nullptr);
        // The texts of a line give up their mouse flags so that a press on them reaches the
        // entry's OnMouseDown.
        if (text && !tip)
            FrameSetMouseFlags(text, 0, ~0u);
    }
    if (tip)
        FrameAddClass(f, UiCtlTipProc, 0);
    FrameRegisterMsg(f, PT_SEARCH_MSG_TEXTS_CHANGED);
    Refresh(true);
}

// Picks one of four colours: selected and own, selected, own, or plain. The children receive the
// address of a local variable, so they have to read the colour before the call returns.
void Entry::RefreshColours() {
    const bool own = m_own;
    const uint32_t colour =
        m_selected ? (own ? COLOR_OWN_SELECTED : COLOR_SELECTED) : (own ? COLOR_OWN : COLOR_PLAIN);
    if (const uint32_t h = Child(PT_SEARCH_ENTRY_CHILD_HIGHLIGHT))
        FrameSendMsg(h, GM_SELECTION_MSG_SET_SELECTED, Word(m_selected), nullptr);
    if (const uint32_t owner = Child(PT_SEARCH_ENTRY_CHILD_OWNER))
        CtlTextSetColor(owner, &colour);
    for (uint32_t code : {PT_SEARCH_ENTRY_CHILD_SIZE, PT_SEARCH_ENTRY_CHILD_DISTRICT,
                          PT_SEARCH_ENTRY_CHILD_DESCRIPTION})
        if (const uint32_t text = Child(code))
            FrameSendMsg(text, CTL_TEXTML_MSG_SET_TEXT_COLOR, const_cast<uint32_t*>(&colour),
                         nullptr);
}

// PtSearchSizeText chooses the wording, and m_own and m_ownSize matter only for that choice. Three
// numbers fill the slots: with 3 members, a largest party of 8 and a second value of 1, they hold
// 3, 8 and 1 in that order. A tooltip wraps the finished text into another one.
void Entry::RefreshSize(const PtSearchListing& l) {
    const uint32_t child = Child(PT_SEARCH_ENTRY_CHILD_SIZE);
    if (!child)
        return;
    const bool tip = Tooltip();
    const uint32_t id =
        PtSearchSizeText(m_own, m_ownSize, l.members, PtSvc().maxPartySize(), l.second, tip);
    CArray<char16_t> text(32);
    TextBufferEncode(&text, id, TEXT_PARAM_NUM1, l.members, TEXT_PARAM_NUM1 + 1u,
                     PtSvc().maxPartySize(), TEXT_PARAM_NUM1 + 2u, l.second, 0u);
    if (tip) {
        CArray<char16_t> outer(48);
        TextBufferEncode(&outer, TEXT_SIZE_TOOLTIP, TEXT_PARAM_CODED1, text.Ptr(), 0u);
        CtlTextMlSetCodedText(child, outer.Ptr());
    } else {
        CtlTextMlSetCodedText(child, text.Ptr());
    }
}

// Works in two layers: the words left after filtering go into a part, and the part goes into an
// outer text chosen by the lowest flag bit. With that bit set and no words, the outer text stands
// alone, which for the own listing is 64898; with neither words nor bit, the child is hidden.
void Entry::RefreshDescription(const PtSearchListing& l) {
    const uint32_t child = Child(PT_SEARCH_ENTRY_CHILD_DESCRIPTION);
    if (!child)
        return;
    const bool mode = (l.flags & 1) != 0;
    FrameShow(child, l.description[0] || mode);
    // The owner's words are censored at the player's chat filter level.
    char16_t words[PT_SEARCH_DESCRIPTION_CHARS];
    std::copy(std::begin(l.description), std::end(l.description), words);
    PtSearchSvc().filterText(words, PtSearchSvc().chatFilterLevel());
    words[PT_SEARCH_DESCRIPTION_CHARS - 1] = 0;
    CArray<char16_t> part(48);
    if (words[0])
        TextBufferEncode(&part, Tooltip() ? TEXT_DESCRIPTION_TOOLTIP : TEXT_DESCRIPTION,
                         TEXT_PARAM_LITERAL1, words, 0u);
    uint32_t outer = TEXT_OUTER_PLAIN;
    if (mode)
        outer = m_own ? TEXT_OUTER_OWN_MODE
                      : (PtSvc().modeFlag() ? TEXT_OUTER_MODE_SHARED : TEXT_OUTER_MODE);
    CArray<char16_t> text(64);
    if (part.Count())
        TextBufferEncode(&text, outer, TEXT_PARAM_CODED1, part.Ptr(), 0u);
    else
        TextBufferEncodeId(&text, outer);
    CtlTextMlSetCodedText(child, text.Ptr());
}

// Chooses among four texts by two questions: whether the listing shares the player's district and
// language, and whether the territory is the filtered one. The own listing never counts as "same",
// so outside the filtered territory it shows 52269.
void Entry::RefreshDistrict(const PtSearchListing& l) {
    const uint32_t child = Child(PT_SEARCH_ENTRY_CHILD_DISTRICT);
    if (!child)
        return;
    const PtSearchSvcProcs& svc = PtSearchSvc();
    const bool filtered = svc.territory() == PT_SEARCH_TERRITORY_FILTERED;
    // Both sides are widened to 64 bits, so a signed and an unsigned value are compared by number:
    // -1 and 4294967295 stay different, where a 32-bit comparison would call them equal.
    const bool same = !m_own && int64_t(l.district) == int64_t(svc.district()) &&
                      int64_t(l.language) == int64_t(svc.language());
    const uint32_t id = same ? (filtered ? TEXT_DISTRICT_SAME_FILTERED : TEXT_DISTRICT_SAME)
                             : (filtered ? TEXT_DISTRICT_FILTERED : TEXT_DISTRICT);
    const bool tip = Tooltip();
    CArray<char16_t> language(16), text(48);
    TextBufferEncodeId(&language, svc.languageName(l.language, tip));
    TextBufferEncode(&text, id, TEXT_PARAM_CODED1, language.Ptr(), TEXT_PARAM_NUM1, l.district, 0u);
    if (tip) {
        CArray<char16_t> outer(64);
        TextBufferEncode(&outer, TEXT_DISTRICT_TOOLTIP, TEXT_PARAM_CODED1, text.Ptr(), 0u);
        CtlTextMlSetCodedText(child, outer.Ptr());
    } else {
        CtlTextMlSetCodedText(child, text.Ptr());
    }
}

// The icon stands for either mark, the status text for the exact combination: state 3 gives 57772,
// 1 gives 57770, 2 gives 57771, and 0 hides it. The listing is read only when there is a text to
// show, for the owner's name.
void Entry::RefreshState() {
    if (const uint32_t icon = Child(PT_SEARCH_ENTRY_CHILD_ICON))
        FrameShow(icon, m_state != 0);
    const uint32_t status = Child(PT_SEARCH_ENTRY_CHILD_STATUS);
    if (!status)
        return;
    uint32_t id = 0;
    switch (m_state & (STATE_A | STATE_B)) {
    case STATE_A | STATE_B:
        id = TEXT_STATUS_BOTH;
        break;
    case STATE_A:
        id = TEXT_STATUS_A;
        break;
    case STATE_B:
        id = TEXT_STATUS_B;
        break;
    default:
        break;
    }
    FrameShow(status, id != 0);
    PtSearchListing l;
    if (id && Read(&l))
        CtlTextSetCodedText(status, TextEncode(id, TEXT_PARAM_LITERAL1, l.owner, 0u));
}

// The profession text is validated before it is embedded as coded text, and TEXT_NONE takes its
// place when it is null or fails the check. The owner's name goes in as a literal, not as coded
// text.
void Entry::RefreshOwner(const PtSearchListing& l) {
    const uint32_t owner = Child(PT_SEARCH_ENTRY_CHILD_OWNER);
    if (!owner)
        return;
    const char16_t* profession = PtSearchSvc().professionText(l.primary, l.secondary, l.level);
    CArray<char16_t> text(48);
    TextBufferEncode(&text, TEXT_OWNER_LINE, TEXT_PARAM_CODED1,
                     profession && TextValidateCoded(profession) ? profession
                                                                 : TextEncodeId(TEXT_NONE),
                     TEXT_PARAM_LITERAL1 + 1u, l.owner, 0u);
    CtlTextSetCodedText(owner, text.Ptr());
}

// The tooltip is another entry: same procedure, same id, but with the tooltip style, so it builds
// itself in OnCreate and asks the service for the marks then. Entries with that style return at
// once, otherwise each would set up a tooltip of its own.
void Entry::RefreshTooltip() {
    if (Tooltip() || !m_searchId)
        return;
    const uint32_t id = m_searchId;
    FrameSetTooltip(FrameId(), TIP_FLAGS, PtSearchPartyEntryProc, &id, sizeof(id));
}

// If the listing is gone, the texts stay as they are, while colours, state and layout are still
// handled. ENTRY_MSG_CHANGED passes false because it renews the tooltip itself afterwards.
void Entry::Refresh(bool tooltip) {
    RefreshColours();
    PtSearchListing l;
    if (Read(&l)) {
        RefreshSize(l);
        RefreshDescription(l);
        RefreshDistrict(l);
        RefreshOwner(l);
    }
    RefreshState();
    if (tooltip)
        RefreshTooltip();
    FrameInvalidateLayout(FrameId());
}

// Serves both passes: used is null when the children are laid out and points to the result when
// the entry is measured. A tooltip goes through the same placements in both, a line only in
// layout.
void Entry::Arrange(Coord2f size, Coord2f* used) {
    CPtSearchPlacer p(FrameId(), size, used);
    if (Tooltip()) {
        p.Place(PT_SEARCH_ENTRY_CHILD_OWNER, 0x130);
        p.Place(PT_SEARCH_ENTRY_CHILD_STATUS, 0x130);
        p.Gap(FrameGetTextHeight(FrameId()), FRAME_MARGINS_TOP);
        p.Place(PT_SEARCH_ENTRY_CHILD_SIZE, 0x130);
        p.Place(PT_SEARCH_ENTRY_CHILD_DISTRICT, 0x130);
        p.Place(PT_SEARCH_ENTRY_CHILD_DESCRIPTION, 0x130);
        return;
    }
    // The height is set without looking at the children: offered a width of 80 or 300, a line
    // answers 80x24 or 300x24.
    if (used)
        *used = Coord2f{size.x, ENTRY_HEIGHT};
    if (used)
        return;
    // Placed before the shrinking, so the highlight gets the full area of the entry; what follows
    // sits in a smaller one, 292x20 for a line of 300x24.
    p.Place(PT_SEARCH_ENTRY_CHILD_HIGHLIGHT, 0x60);
    p.Shrink(2, FRAME_MARGINS_TOP | FRAME_MARGINS_BOTTOM);
    p.Shrink(4, FRAME_MARGINS_LEFT | FRAME_MARGINS_RIGHT);
    p.Place(PT_SEARCH_ENTRY_CHILD_ICON, 0x86);
    p.Gap(2, FRAME_MARGINS_LEFT);
    // The widths 200, 50 and 60 also stand in HeaderRow::Arrange; changing them on one side alone
    // moves the titles off their columns.
    FrameMarginsParams owner = PtSearchWidth(200), sizeText = PtSearchWidth(50),
                       district = PtSearchWidth(60);
    p.Place(PT_SEARCH_ENTRY_CHILD_OWNER, 0xC4, &owner);
    p.Gap(2, FRAME_MARGINS_LEFT);
    p.Place(PT_SEARCH_ENTRY_CHILD_SIZE, 0xC4, &sizeText);
    p.Place(PT_SEARCH_ENTRY_CHILD_DISTRICT, 0xC4, &district);
    p.Place(PT_SEARCH_ENTRY_CHILD_DESCRIPTION, 0x60);
}

// Only a left press over the entry counts. The lowest bit of doubleClick turns the notice into 8,
// which PtSearchPassListNotify answers by selecting and activating; otherwise 7 goes to the frame
// list as its usual selection notice.
void Entry::OnMouseDown(const FrameMsgMouse* m) {
    if (Tooltip() || !m || m->button != FRAME_MOUSE_BUTTON_LEFT || !m->over)
        return;
    FrameNotifyParent(FrameId(),
                      (m->doubleClick & 1) ? ENTRY_NOTIFY_DOUBLE_CLICK : ENTRY_NOTIFY_CLICK,
                      nullptr, nullptr);
}

// The tooltip's placement depends on the half of the screen in which the entry's centre lies: on a
// screen 1000 wide, an entry from 600 to 900 has its centre at 750, past 500, and takes 3 and 12.
// A centre exactly in the middle counts as left.
void Entry::OnMoved(const FrameMsgMoved*) {
    if (Tooltip())
        return;
    const Rect2f r = FrameGetOuterRect(FrameId());
    const bool right = (r.x0 + r.x1) * 0.5f > FrameGetScreenSize().x * 0.5f;
    FrameSetTooltipPlacement(FrameId(), right ? 3 : 5, right ? 12 : 10, Coord2f{0, 0});
}

int Entry::OnClassMsg(uint32_t msgId, void* p1) {
    switch (msgId) {
    case ENTRY_MSG_DESELECT:
    case ENTRY_MSG_SELECT:
        m_selected = msgId == ENTRY_MSG_SELECT ? 1 : 0;
        RefreshColours();
        return 1;
    case ENTRY_MSG_SIZE: {
        m_ownSize = WordOf(p1);
        PtSearchListing l;
        if (Read(&l))
            RefreshSize(l);
        return 1;
    }
    case ENTRY_MSG_OWN:
        m_own = p1 != nullptr;
        return 1;
    case ENTRY_MSG_REFRESH:
        Refresh(true);
        return 1;
    case ENTRY_MSG_STATE:
        // Of the four words, the third holds bits to set and the fourth bits to clear. Clearing
        // comes first, so a bit named in both ends up set: state 1 with set 2 and clear 0 becomes
        // 3, and state 3 with set 0 and clear 3 becomes 0.
        if (const auto* w = static_cast<const uint32_t*>(p1)) {
            m_state = (m_state & ~w[3]) | w[2];
            RefreshState();
            RefreshTooltip();
        }
        return 1;
    case ENTRY_MSG_CHANGED: {
        const uint32_t bits = WordOf(p1);
        PtSearchListing l;
        // Bits that name neither size nor flags, 0 included, redo the entry as a whole; otherwise
        // only the named parts are rebuilt.
        if (!(bits & (PT_SEARCH_CHANGE_SIZE | PT_SEARCH_CHANGE_FLAGS))) {
            Refresh(false);
        } else if (Read(&l)) {
            if (bits & PT_SEARCH_CHANGE_SIZE)
                RefreshSize(l);
            if (bits & PT_SEARCH_CHANGE_FLAGS)
                RefreshDescription(l);
        }
        RefreshTooltip();
        return 1;
    }
    case ENTRY_MSG_GET:
        if (auto* out = static_cast<PtSearchEntryState*>(p1))
            *out = {m_state, m_own, m_selected != 0};
        return 1;
    case PT_SEARCH_MSG_TEXTS_CHANGED: {
        PtSearchListing l;
        if (Read(&l))
            RefreshDescription(l);
        return 0;
    }
    default:
        return 0;
    }
}

bool EntryClassMsg(uint32_t msgId) {
    return (msgId >= ENTRY_MSG_DESELECT && msgId <= ENTRY_MSG_GET) ||
           msgId == PT_SEARCH_MSG_TEXTS_CHANGED;
}

// ---- Category ----

enum : uint32_t {
    // PtSearchCategoryProc takes ADD to COUNTS as one range, so a new message needs a value
    // between the two or a new upper bound. Records are read by position, so sender and receiver
    // have to change together.
    CATEGORY_MSG_ADD = 70,      // p1: listing
    CATEGORY_MSG_ADD_BULK = 71, // p1: listing
    CATEGORY_MSG_OWN = 72,      // p1: own listing id
    CATEGORY_MSG_OWN_SIZE = 73, // p1: own party size
    CATEGORY_MSG_SORT = 74,
    CATEGORY_MSG_SHOWN = 75,        // p1: uint32_t*
    CATEGORY_MSG_REMOVE = 76,       // p1: search id, p2: bool* removed
    CATEGORY_MSG_SELECT_FIRST = 77, // p1: uint32_t* or null
    CATEGORY_MSG_STATE = 78,        // p1: uint32_t[3] {id, set, clear}
    CATEGORY_MSG_SELECT = 79,       // p1: search id or 0
    CATEGORY_MSG_CHANGED_ALL = 80,  // p1: change bits
    CATEGORY_MSG_REFILTER = 81,
    CATEGORY_MSG_CHANGED = 82, // p1: uint32_t[2] {id, bits}, p2: bool* found
    CATEGORY_MSG_COUNTS = 83,  // p1: uint32_t[2] {total, shown}
    // PtSearchPassListNotify sends a category's notices with the PT_SEARCH_PAGE_NOTIFY codes, so
    // these two values have to agree with them for PartyList to recognise the notices.
    CATEGORY_NOTIFY_ACTIVATE = 6,
    CATEGORY_NOTIFY_SELECT = 7, // p1: search id, 0 when the selection went
};
constexpr uint32_t CATEGORY_HEADER_STYLES = 0x300;
constexpr uint32_t CATEGORY_LIST_STYLES = 0x4200;
constexpr uint32_t TEXT_TITLE_FILTERED = 57885, TEXT_TITLE = 57884;

uint32_t EntryState(uint32_t entry) {
    PtSearchEntryState s = {};
    FrameSendMsg(entry, ENTRY_MSG_GET, &s, nullptr);
    return s.bits;
}

// Answers 1 when the second item belongs before the first. A listing that is gone is compared with
// 0 in place of its value. The marks come from the entries, so an entry must have its new state
// before a sort.
int SortEntries(uint32_t itemA, uint32_t itemB) {
    const PtSearchSvcProcs& svc = PtSearchSvc();
    const PartySearchEntry* a = svc.listing(FrameGetCode(itemA));
    const PartySearchEntry* b = svc.listing(FrameGetCode(itemB));
    const uint32_t sa = EntryState(itemA), sb = EntryState(itemB);
    return PtSearchSecondFirst(PtSearchGroup(sa & STATE_A, sa & STATE_B), a ? a->j : 0,
                               PtSearchGroup(sb & STATE_A, sb & STATE_B), b ? b->j : 0)
               ? 1
               : 0;
}

// A header over a frame list whose items are entries, coded by listing id. The two counts are kept
// in step with adding, removing and filtering, because the title and the category's visibility in
// PartyList depend on them.
class Category final : public CUiCtl {
  public:
    void OnCreate(void* const* record) override;
    void OnNotify(const FrameNotify* n) override;
    void OnLayout(const FrameMsgRectChanged* m) override {
        PtSearchArrange(m, [this](Coord2f size, Coord2f* used) { Arrange(size, used); });
    }
    // After the lower classes: the category's own size replaces theirs.
    void OnMeasured(const FrameMsgMeasure* m) {
        PtSearchMeasure(m, [this](Coord2f size, Coord2f* used) { Arrange(size, used); });
    }
    int OnClassMsg(uint32_t msgId, void* p1, void* p2);

  private:
    uint32_t List() const { return FrameGetChild(FrameId(), PT_SEARCH_CATEGORY_CHILD_LIST); }
    uint32_t Item(uint32_t id) const {
        const uint32_t list = List();
        return list && id ? CtlFrameListGetItemFrameId(list, id) : 0;
    }
    bool Hidden(uint32_t entry, uint32_t id) const;
    void Add(const PartySearchEntry* entry, bool title);
    bool Remove(uint32_t id);
    void Filter(uint32_t id);
    void Refilter();
    void RefreshTitle();
    void OnListNotify(const FrameNotify& n);
    void Arrange(Coord2f size, Coord2f* used);

    uint32_t m_category = 0;
    uint32_t m_own = 0;
    uint32_t m_ownSize = 0;
    uint32_t m_countTotal = 0;
    // Entries that pass the filter, never more than m_countTotal; a value below the total makes
    // the title show both numbers.
    uint32_t m_countUnfiltered = 0;
    // Set only while the selection is cleared from above. It must be false again before an entry
    // is removed, or the lost selection would go unreported.
    bool m_clearing = false;
};

void Category::OnCreate(void* const* record) {
    m_category = IdOf(record);
    const uint32_t f = FrameId();
    // The header takes the coded title itself as its create parameter.
    const char16_t* title = TextEncodeId(PtSearchCategoryTitle(m_category));
    const uint32_t header =
        FrameCreate(f, CATEGORY_HEADER_STYLES, PT_SEARCH_CATEGORY_CHILD_HEADER,
                    UiCtlGroupHeaderProc, const_cast<char16_t*>(title), nullptr);
    const uint32_t list = FrameCreate(f, CATEGORY_LIST_STYLES, PT_SEARCH_CATEGORY_CHILD_LIST,
                                      CtlFrameListSelectProc, nullptr, nullptr);
    const uint32_t pref = PtSearchCategoryPref(m_category);
    // The preference stores the closed state, so an unset flag means open, and a category without
    // a preference starts open. OnNotify writes it with the same inversion.
    const bool open = !pref || !PtSearchSvc().prefFlag(pref);
    if (header)
        FrameSendMsg(header, UI_GROUP_HEADER_MSG_SET_OPEN, Word(open ? 1 : 0), nullptr);
    if (list) {
        // The entries take the clicks, not the list between them.
        FrameSetMouseFlags(list, 0, ~0u);
        FrameShow(list, open);
    }
    m_own = PtSearchSvc().ownListing();
    m_ownSize = PtPartySizeWithoutHenchmen(0);
    RefreshTitle();
}

// A listing that cannot be read is reported as not hidden. The marks are asked from the entry and
// not from the service, so a change of state has to reach the entry before the filter runs.
bool Category::Hidden(uint32_t entry, uint32_t id) const {
    const PtSearchSvcProcs& svc = PtSearchSvc();
    PtSearchListing l;
    if (!PtSearchReadListing(svc.listing(id), &l))
        return false;
    const uint32_t state = EntryState(entry);
    return PtSearchHidden(svc.territory(), state & STATE_A, state & STATE_B,
                          svc.prefFlag(PT_SEARCH_PREF_SHOW_ALL), l.language, svc.language());
}

void Category::Add(const PartySearchEntry* entry, bool title) {
    const uint32_t list = List();
    if (!entry || !list)
        return;
    uint32_t id = entry->index;
    // The id is the item's code in the list, so it has to be unique and not 0; an unfit listing is
    // logged and skipped before any count changes.
    if (!id || Item(id)) {
        LogMsg(LOG_ERROR, "Party search: listing %u is not listed twice or as 0", id);
        return;
    }
    const uint32_t item = CtlFrameListAddItem(list, 0, id, PtSearchPartyEntryProc, &id);
    if (!item)
        return;
    ++m_countTotal;
    FrameSendMsg(item, ENTRY_MSG_OWN, Word(id == m_own ? 1 : 0), nullptr);
    FrameSendMsg(item, ENTRY_MSG_SIZE, Word(m_ownSize), nullptr);
    // A new item is taken to be shown, so only the hidden case needs a call, and only the other
    // case raises the second count: five listings with two hidden give 5 and 3.
    if (Hidden(item, id))
        CtlFrameListShowItem(list, id, false);
    else
        ++m_countUnfiltered;
    if (title)
        RefreshTitle();
}

// Answers false for a listing that is not here, which lets PartyList try one category after
// another. When the selected entry goes, m_clearing is false, so the list's deselection notice
// passes up to PartyList.
bool Category::Remove(uint32_t id) {
    const uint32_t item = Item(id);
    if (!item)
        return false;
    // Asked before the removal, as the item cannot be asked afterwards; it decides whether the
    // unfiltered count goes down too.
    const bool shown = CtlFrameListIsItemShown(List(), id);
    FrameSendMsg(List(), CTL_FRAMELIST_MSG_REMOVE_ITEM, Word(id), nullptr);
    if (m_countTotal)
        --m_countTotal;
    else
        LogMsg(LOG_ERROR, "Party search: category %u lost a listing it did not count", m_category);
    if (shown && m_countUnfiltered)
        --m_countUnfiltered;
    RefreshTitle();
    return true;
}

// The count moves only when the entry's visibility really flips: from 3 shown of 5, hiding one
// gives 2, and a repeated call leaves it at 2.
void Category::Filter(uint32_t id) {
    const uint32_t item = Item(id);
    if (!item)
        return;
    const bool shown = CtlFrameListIsItemShown(List(), id);
    const bool show = !Hidden(item, id);
    if (shown == show)
        return;
    CtlFrameListShowItem(List(), id, show);
    if (show)
        ++m_countUnfiltered;
    else if (m_countUnfiltered)
        --m_countUnfiltered;
    RefreshTitle();
}

// Examines all entries after something they share has changed, such as the show-all preference. It
// counts from zero instead of adjusting, so the result does not depend on the former count.
void Category::Refilter() {
    const uint32_t list = List();
    if (!list)
        return;
    uint32_t shown = 0;
    PtSearchForEachItem(list, [&](uint32_t frame, uint32_t code) {
        const bool show = !Hidden(frame, code);
        CtlFrameListShowItem(list, code, show);
        shown += show ? 1 : 0;
    });
    m_countUnfiltered = shown;
    RefreshTitle();
}

// With 3 of 5 entries passing the filter, the text with both numbers gets 3 and 5; with 5 of 5,
// the plain text gets only 5. The total sits in the second number slot in both.
void Category::RefreshTitle() {
    const uint32_t header = FrameGetChild(FrameId(), PT_SEARCH_CATEGORY_CHILD_HEADER);
    if (!header)
        return;
    CArray<char16_t> title(16), text(48);
    TextBufferEncodeId(&title, PtSearchCategoryTitle(m_category));
    if (m_countUnfiltered < m_countTotal)
        TextBufferEncode(&text, TEXT_TITLE_FILTERED, TEXT_PARAM_CODED1, title.Ptr(),
                         TEXT_PARAM_NUM1, m_countUnfiltered, TEXT_PARAM_NUM1 + 1u, m_countTotal,
                         0u);
    else
        TextBufferEncode(&text, TEXT_TITLE, TEXT_PARAM_CODED1, title.Ptr(), TEXT_PARAM_NUM1 + 1u,
                         m_countTotal, 0u);
    FrameSendMsg(header, UI_GROUP_HEADER_MSG_SET_NAME, const_cast<char16_t*>(text.Ptr()), nullptr);
}

void Category::OnListNotify(const FrameNotify& n) {
    // A selection cleared from above is known there; one that went with its entry is not.
    PtSearchPassListNotify(FrameId(), n, m_clearing);
}

int Category::OnClassMsg(uint32_t msgId, void* p1, void* p2) {
    const uint32_t list = List();
    switch (msgId) {
    case CATEGORY_MSG_ADD:
    case CATEGORY_MSG_ADD_BULK:
        Add(static_cast<const PartySearchEntry*>(p1), msgId == CATEGORY_MSG_ADD);
        return 1;
    case CATEGORY_MSG_OWN: {
        // The order matters: the marks are cleared, the old own entry loses its flag, the new one
        // gets it, and the refresh comes last because ENTRY_MSG_OWN only stores. If old and new
        // are the same listing, the flag ends up set. m_own is overwritten at the end, since the
        // old id is still needed to find the old entry.
        const uint32_t own = WordOf(p1);
        const uint32_t clear[4] = {0, 0, 0, STATE_A | STATE_B};
        if (list) {
            SendToItems(list, ENTRY_MSG_STATE, const_cast<uint32_t*>(clear));
            if (const uint32_t old = Item(m_own))
                FrameSendMsg(old, ENTRY_MSG_OWN, nullptr, nullptr);
            if (const uint32_t now = Item(own))
                FrameSendMsg(now, ENTRY_MSG_OWN, Word(1), nullptr);
            SendToItems(list, ENTRY_MSG_REFRESH, nullptr);
        }
        m_own = own;
        return 1;
    }
    case CATEGORY_MSG_OWN_SIZE:
        m_ownSize = WordOf(p1);
        if (list)
            SendToItems(list, ENTRY_MSG_SIZE, p1);
        return 1;
    case CATEGORY_MSG_SORT:
        if (list)
            CtlFrameListSetSortHandler(list, SortEntries);
        return 1;
    case CATEGORY_MSG_SHOWN:
        if (p1)
            *static_cast<uint32_t*>(p1) = m_countUnfiltered;
        return 1;
    case CATEGORY_MSG_REMOVE: {
        const bool removed = Remove(WordOf(p1));
        if (p2)
            *static_cast<bool*>(p2) = removed;
        return 1;
    }
    case CATEGORY_MSG_SELECT_FIRST: {
        uint32_t frame = 0, code = 0;
        // Looks at shown items only, so a filtered entry is not picked; the answer is 0 when the
        // list is empty or filtered out entirely.
        if (list)
            CtlFrameListGetRelatedShownItem(list, CTL_FRAMELIST_REL_FIRST, 0, &frame, &code);
        if (frame)
            CtlFrameListSetSelection(list, code);
        if (p1)
            *static_cast<uint32_t*>(p1) = frame ? code : 0;
        return 1;
    }
    case CATEGORY_MSG_STATE: {
        const auto* w = static_cast<const uint32_t*>(p1);
        const uint32_t item = w ? Item(w[0]) : 0;
        if (!item) {
            LogMsg(LOG_ERROR, "Party search: no entry for listing %u in category %u", w ? w[0] : 0,
                   m_category);
            return 1;
        }
        // State first, then filter, then sort: both later steps ask the entry for its marks. The
        // set and clear words move to the places where the entry reads them.
        const uint32_t record[4] = {0, 0, w[1], w[2]};
        FrameSendMsg(item, ENTRY_MSG_STATE, const_cast<uint32_t*>(record), nullptr);
        Filter(w[0]);
        if (list)
            CtlFrameListSort(list);
        return 1;
    }
    case CATEGORY_MSG_SELECT: {
        const uint32_t id = WordOf(p1);
        if (!list)
            return 1;
        // An id that is 0, absent or filtered out leads to an empty selection. The flag keeps that
        // quiet, because PartyList clears the old category in the middle of a change and would
        // otherwise pass a short-lived 0 to its parent.
        if (id && Item(id) && CtlFrameListIsItemShown(list, id)) {
            CtlFrameListSetSelection(list, id);
        } else {
            m_clearing = true;
            CtlFrameListClearSelection(list);
            m_clearing = false;
        }
        return 1;
    }
    case CATEGORY_MSG_CHANGED_ALL:
        if (list)
            SendToItems(list, ENTRY_MSG_CHANGED, p1);
        return 1;
    case CATEGORY_MSG_REFILTER:
        Refilter();
        return 1;
    case CATEGORY_MSG_CHANGED: {
        const auto* w = static_cast<const uint32_t*>(p1);
        const uint32_t item = w ? Item(w[0]) : 0;
        if (item)
            FrameSendMsg(item, ENTRY_MSG_CHANGED, Word(w[1]), nullptr);
        if (p2)
            *static_cast<bool*>(p2) = item != 0;
        return 1;
    }
    case CATEGORY_MSG_COUNTS:
        if (auto* out = static_cast<uint32_t*>(p1)) {
            out[0] = m_countTotal;
            out[1] = m_countUnfiltered;
        }
        return 1;
    default:
        return 0;
    }
}

void Category::Arrange(Coord2f size, Coord2f* used) {
    CPtSearchPlacer p(FrameId(), size, used);
    p.Place(PT_SEARCH_CATEGORY_CHILD_HEADER, 0x130);
    p.Place(PT_SEARCH_CATEGORY_CHILD_LIST, 0x160);
}

void Category::OnNotify(const FrameNotify* n) {
    if (!n)
        return;
    if (n->code == PT_SEARCH_CATEGORY_CHILD_LIST) {
        OnListNotify(*n);
    } else if (n->code == PT_SEARCH_CATEGORY_CHILD_HEADER &&
               n->notifyId == UI_GROUP_HEADER_NOTIFY_OPEN) {
        const bool open = n->param1 != nullptr;
        if (const uint32_t pref = PtSearchCategoryPref(m_category))
            PtSearchSvc().setPrefFlag(pref, !open);
        if (const uint32_t list = List())
            FrameShow(list, open);
        // Showing or hiding the list changes the category's height, so the size is worked out
        // anew.
        FrameUpdateSize(FrameId());
    }
}

// ---- Party list ----

constexpr uint32_t HEADER_ROW_TEXT_STYLE = 3;
constexpr uint32_t VIEW_STYLES = 0x20000;
constexpr uint32_t CONTENT_STYLES = 0x4000;
constexpr uint32_t COLUMN_TEXTS[4] = {47766, 47767, 47768, 47769};
constexpr uint32_t COLUMN_STYLES[4] = {0x82000, 0x84000, 0x84000, 0x82000};
// One table serves registering in OnCreate and unregistering in OnDestroy, so the two stay
// matched; a further broadcast for OnClassMsg has to be added here to arrive.
constexpr uint32_t LIST_MESSAGES[] = {
    PT_SEARCH_MSG_ADDED,     PT_SEARCH_MSG_RESET,     PT_SEARCH_MSG_REMOVED,
    PT_SEARCH_MSG_CHANGED,   PT_SEARCH_MSG_BIT_A_SET, PT_SEARCH_MSG_BITS_CLEARED,
    PT_SEARCH_MSG_BIT_B_SET,
};

// The column titles above the listings.
class HeaderRow final : public CUiCtl {
  public:
    void OnCreate(void* const*) override {
        const uint32_t f = FrameId();
        FrameSetTextStyle(f, HEADER_ROW_TEXT_STYLE);
        FrameCreate(f, 0, 0, UiCtlDividerProc, nullptr, nullptr);
        for (uint32_t i = 0; i < 4; ++i)
            FrameCreate(f, COLUMN_STYLES[i], i + 1, CtlTextProc,
                        const_cast<char16_t*>(TextEncodeId(COLUMN_TEXTS[i])), nullptr);
    }
    void OnLayout(const FrameMsgRectChanged* m) override {
        PtSearchArrange(m, [this](Coord2f size, Coord2f* used) { Arrange(size, used); });
    }
    // After the lower classes: the row's own size replaces theirs.
    void OnMeasured(const FrameMsgMeasure* m) {
        PtSearchMeasure(m, [this](Coord2f size, Coord2f* used) { Arrange(size, used); });
    }

  private:
    void Arrange(Coord2f size, Coord2f* used) {
        CPtSearchPlacer p(FrameId(), size, used);
        p.Place(0, 0x21);
        // Takes the place of the icon column, which has no title.
        p.Gap(38, FRAME_MARGINS_LEFT);
        FrameMarginsParams w1 = PtSearchWidth(200), w2 = PtSearchWidth(50), w3 = PtSearchWidth(60);
        p.Place(1, 0xC4, &w1);
        p.Gap(2, FRAME_MARGINS_LEFT);
        p.Place(2, 0xC4, &w2);
        p.Gap(2, FRAME_MARGINS_LEFT);
        p.Place(3, 0xC4, &w3);
        p.Gap(2, FRAME_MARGINS_LEFT);
        p.Place(4, 0x60);
    }
};

int HeaderRowProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    if (hdr->msgId == FRAME_MSG_MEASURE)
        return UiCtlMeasureAfterBase<HeaderRow>(hdr, p1, p2);
    return UiCtlProc<HeaderRow>(hdr, p1, p2);
}

// Holds the one selection shared by all categories. Each category's frame list has a selection of
// its own, so the old one has to be cleared when another category takes over.
class PartyList final : public CUiCtl {
  public:
    void OnCreate(void* const*) override;
    void OnDestroy() override {
        for (uint32_t msg : LIST_MESSAGES)
            FrameUnregisterMsg(FrameId(), msg);
    }
    void OnNotify(const FrameNotify* n) override {
        // The outer list wraps a category's notice in its own, so the inner one, with the category
        // number as its code, is what gets handled.
        if (n && n->code == PT_SEARCH_LIST_CHILD_VIEW && n->notifyId == CTL_FRAMELIST_NOTIFY_ITEM &&
            n->param1)
            OnCategoryNotify(*static_cast<const FrameNotify*>(n->param1));
    }
    void OnLayout(const FrameMsgRectChanged* m) override {
        PtSearchArrange(m, [this](Coord2f size, Coord2f* used) { Arrange(size, used); });
    }
    int OnClassMsg(uint32_t msgId, void* p1);

  private:
    uint32_t List() const {
        return PtSearchViewList(FrameGetChild(FrameId(), PT_SEARCH_LIST_CHILD_VIEW));
    }
    uint32_t CategoryFrame(uint32_t category) const {
        const uint32_t list = List();
        return list && category < PT_SEARCH_CATEGORIES ? CtlFrameListGetItemFrameId(list, category)
                                                       : 0;
    }
    void ShowCategory(uint32_t category);
    void ShowCategories();
    void Add(const PartySearchEntry* entry, bool bulk);
    void Remove(uint32_t id);
    void Changed(const PartySearchEntry* entry, uint32_t bits);
    void SetState(uint32_t id, uint32_t set, uint32_t clear);
    void OnCategoryNotify(const FrameNotify& n);
    void Arrange(Coord2f size, Coord2f* used);

    uint32_t m_selected = 0;
    uint32_t m_selectedCategory = NO_CATEGORY;
};

// Categories are created hidden, then filled, then given their sort handlers, then shown where
// they have something to show. The first selection has to come after that, because it skips hidden
// categories.
void PartyList::OnCreate(void* const*) {
    const uint32_t f = FrameId();
    FrameCreate(f, 0, PT_SEARCH_LIST_CHILD_HEADER, HeaderRowProc, nullptr, nullptr);
    CtlViewContent content = {CONTENT_STYLES, CtlFrameListProc, nullptr};
    if (const uint32_t view = FrameCreate(f, VIEW_STYLES, PT_SEARCH_LIST_CHILD_VIEW, UiCtlViewProc,
                                          &content, nullptr))
        FrameAddClass(view, UiArtPanelProc, 0);
    const uint32_t list = List();
    if (!list)
        return;
    // Items are added in display order but keep the category number as their code, so
    // CategoryFrame can address them without knowing the order.
    for (uint32_t position = 0; position < PT_SEARCH_CATEGORIES; ++position) {
        uint32_t category = PtSearchCategoryAt(position);
        if (CtlFrameListAddItem(list, 0, category, PtSearchCategoryProc, &category))
            CtlFrameListShowItem(list, category, false);
    }
    const PtSearchSvcProcs& svc = PtSearchSvc();
    uint32_t cursor = 0;
    while (const PartySearchEntry* entry = svc.enumListings(&cursor))
        Add(entry, true);
    for (uint32_t c = 0; c < PT_SEARCH_CATEGORIES; ++c)
        if (const uint32_t frame = CategoryFrame(c))
            FrameSendMsg(frame, CATEGORY_MSG_SORT, nullptr, nullptr);
    ShowCategories();
    // Takes the first shown listing of the first category that offers one, going by category
    // number rather than display position. The loop ends as soon as m_selected is set, be it by
    // the assignment below or by OnCategoryNotify.
    for (uint32_t c = 0; c < PT_SEARCH_CATEGORIES && !m_selected; ++c) {
        const uint32_t frame = CategoryFrame(c);
        if (!frame || !CtlFrameListIsItemShown(list, c))
            continue;
        uint32_t id = 0;
        FrameSendMsg(frame, CATEGORY_MSG_SELECT_FIRST, &id, nullptr);
        if (id) {
            m_selected = id;
            m_selectedCategory = c;
        }
    }
    for (uint32_t msg : LIST_MESSAGES)
        FrameRegisterMsg(f, msg);
}

void PartyList::ShowCategory(uint32_t category) {
    const uint32_t frame = CategoryFrame(category);
    if (!frame)
        return;
    uint32_t shown = 0;
    FrameSendMsg(frame, CATEGORY_MSG_SHOWN, &shown, nullptr);
    CtlFrameListShowItem(List(), category, shown > 0);
}

void PartyList::ShowCategories() {
    for (uint32_t c = 0; c < PT_SEARCH_CATEGORIES; ++c)
        ShowCategory(c);
}

// A category number out of range finds no frame, and the listing is logged and left out.
// Visibility is checked afterwards, since a first shown listing makes an empty category appear.
void PartyList::Add(const PartySearchEntry* entry, bool bulk) {
    if (!entry)
        return;
    const uint32_t category = entry->e;
    const uint32_t frame = CategoryFrame(category);
    if (!frame) {
        LogMsg(LOG_ERROR, "Party search: listing %u names category %u; not listed", entry->index,
               category);
        return;
    }
    FrameSendMsg(frame, bulk ? CATEGORY_MSG_ADD_BULK : CATEGORY_MSG_ADD,
                 const_cast<PartySearchEntry*>(entry), nullptr);
    ShowCategory(category);
}

// Asks the categories in turn instead of going by the record: after a change of category the
// record names the new one while the entry still sits in the old one.
void PartyList::Remove(uint32_t id) {
    for (uint32_t c = 0; c < PT_SEARCH_CATEGORIES; ++c) {
        const uint32_t frame = CategoryFrame(c);
        bool removed = false;
        if (frame)
            FrameSendMsg(frame, CATEGORY_MSG_REMOVE, Word(id), &removed);
        if (removed) {
            ShowCategory(c);
            return;
        }
    }
}

// First tries to refresh the entry in place. If the category changed, or the entry is not where
// the record says, it is removed and added afresh. When another player's listing moves from
// category 0 to 2, for instance, category 2 does not find it, so it is taken out of 0 and added to
// 2.
void PartyList::Changed(const PartySearchEntry* entry, uint32_t bits) {
    if (!entry)
        return;
    // Only the own listing's changes say what changed; another listing is found again below.
    if (entry->index != PtSearchSvc().ownListing())
        bits &= ~(PT_SEARCH_CHANGE_CATEGORY | PT_SEARCH_CHANGE_FLAGS);
    bool found = false;
    if (const uint32_t frame = CategoryFrame(entry->e)) {
        uint32_t record[2] = {entry->index, bits};
        FrameSendMsg(frame, CATEGORY_MSG_CHANGED, record, &found);
    }
    if ((bits & PT_SEARCH_CHANGE_CATEGORY) || !found) {
        // Asked before Remove, whose lost-selection notice sets m_selected to 0. The selection is
        // put back only if it was cleared that way, and it stays empty if the new entry is
        // filtered out.
        const bool selected = entry->index == m_selected;
        Remove(entry->index);
        Add(entry, false);
        if (selected && m_selected == 0)
            if (const uint32_t frame = CategoryFrame(entry->e))
                FrameSendMsg(frame, CATEGORY_MSG_SELECT, Word(entry->index), nullptr);
    }
    if (bits & PT_SEARCH_CHANGE_FLAGS)
        for (uint32_t c = 0; c < PT_SEARCH_CATEGORIES; ++c)
            if (const uint32_t frame = CategoryFrame(c))
                FrameSendMsg(frame, CATEGORY_MSG_CHANGED_ALL, Word(PT_SEARCH_CHANGE_FLAGS),
                             nullptr);
}

// The record tells which category holds the entry. Visibility is checked afterwards because a
// changed mark can hide the category's last shown listing or bring one back.
void PartyList::SetState(uint32_t id, uint32_t set, uint32_t clear) {
    const PartySearchEntry* entry = PtSearchSvc().listing(id);
    if (!entry) {
        LogMsg(LOG_ERROR, "Party search: state of unknown listing %u dropped", id);
        return;
    }
    const uint32_t frame = CategoryFrame(entry->e);
    if (!frame)
        return;
    uint32_t record[3] = {id, set, clear};
    FrameSendMsg(frame, CATEGORY_MSG_STATE, record, nullptr);
    ShowCategory(entry->e);
}

// Keeps the selection single. A loss counts only when it comes from the category that holds the
// selection. A gain first clears the old category quietly, then sets both fields and tells the
// parent: going from listing 41 in category 1 to 52 in category 3 yields one notice, with 52.
void PartyList::OnCategoryNotify(const FrameNotify& n) {
    const uint32_t category = n.code;
    if (n.notifyId == CATEGORY_NOTIFY_ACTIVATE) {
        FrameNotifyParent(FrameId(), PT_SEARCH_PAGE_NOTIFY_ACTIVATE, nullptr, nullptr);
        return;
    }
    if (n.notifyId != CATEGORY_NOTIFY_SELECT)
        return;
    const uint32_t id = WordOf(n.param1);
    if (!id) {
        if (category != m_selectedCategory)
            return;
        m_selected = 0;
        m_selectedCategory = NO_CATEGORY;
    } else {
        if (m_selectedCategory != category && m_selectedCategory < PT_SEARCH_CATEGORIES)
            if (const uint32_t old = CategoryFrame(m_selectedCategory))
                FrameSendMsg(old, CATEGORY_MSG_SELECT, nullptr, nullptr);
        m_selected = id;
        m_selectedCategory = category;
    }
    FrameNotifyParent(FrameId(), PT_SEARCH_PAGE_NOTIFY_SELECT, Word(m_selected), nullptr);
}

// Page messages answer 1 and broadcasts 0. The form of p1 depends on the message: a pointer for
// the answer, a plain number, an array of pointer-sized words or a message struct.
int PartyList::OnClassMsg(uint32_t msgId, void* p1) {
    const auto* words = static_cast<const uintptr_t*>(p1);
    switch (msgId) {
    case PT_SEARCH_PAGE_MSG_SELECT:
        if (!p1) {
            LogMsg(LOG_ERROR, "Party search: selection asked without a word");
            return 1;
        }
        *static_cast<uint32_t*>(p1) = m_selected;
        return 1;
    case PT_SEARCH_PAGE_MSG_OWN_SIZE:
        for (uint32_t c = 0; c < PT_SEARCH_CATEGORIES; ++c)
            if (const uint32_t frame = CategoryFrame(c))
                FrameSendMsg(frame, CATEGORY_MSG_OWN_SIZE, p1, nullptr);
        return 1;
    case PT_SEARCH_PAGE_MSG_REFILTER:
        for (uint32_t c = 0; c < PT_SEARCH_CATEGORIES; ++c)
            if (const uint32_t frame = CategoryFrame(c))
                FrameSendMsg(frame, CATEGORY_MSG_REFILTER, nullptr, nullptr);
        ShowCategories();
        return 1;
    case PT_SEARCH_MSG_ADDED:
        Add(static_cast<const PartySearchEntry*>(p1), false);
        return 0;
    case PT_SEARCH_MSG_RESET: {
        const uintptr_t own = words ? words[0] : 0;
        for (uint32_t c = 0; c < PT_SEARCH_CATEGORIES; ++c)
            if (const uint32_t frame = CategoryFrame(c)) {
                // This clears the marks, so the filter that runs next sees the entries without
                // them.
                FrameSendMsg(frame, CATEGORY_MSG_OWN, Word(own), nullptr);
                FrameSendMsg(frame, CATEGORY_MSG_REFILTER, nullptr, nullptr);
            }
        ShowCategories();
        return 0;
    }
    case PT_SEARCH_MSG_REMOVED:
        if (words)
            Remove(uint32_t(words[0]));
        return 0;
    case PT_SEARCH_MSG_CHANGED:
        if (const auto* m = static_cast<const UiMsgPartySearchChanged*>(p1))
            Changed(m->entry, uint32_t(m->changes));
        return 0;
    case PT_SEARCH_MSG_BIT_A_SET:
        // The clear word is 0, so the other mark stays as it is.
        if (const auto* m = static_cast<const UiMsgPartySearchAsk*>(p1))
            SetState(uint32_t(m->entry), STATE_A, 0);
        return 0;
    case PT_SEARCH_MSG_BIT_B_SET:
        if (const auto* m = static_cast<const UiMsgPartySearchAsk*>(p1))
            SetState(uint32_t(m->entry), STATE_B, 0);
        return 0;
    case PT_SEARCH_MSG_BITS_CLEARED:
        if (const auto* m = static_cast<const UiMsgPartySearchEntry*>(p1))
            SetState(uint32_t(m->entry), 0, STATE_A | STATE_B);
        return 0;
    default:
        return 0;
    }
}

// Two placers work on the same area: the first moves the column titles in by the view's left
// inset, so they line up with the view's content; the second starts again without that inset,
// skips the header's height and gives the rest to the view. Below a header 20 high, the view
// begins 20 down.
void PartyList::Arrange(Coord2f size, Coord2f* used) {
    CPtSearchPlacer p(FrameId(), size, used);
    const uint32_t view = FrameGetChild(FrameId(), PT_SEARCH_LIST_CHILD_VIEW);
    if (view)
        p.Gap(FrameGetClientInsets(view).left, FRAME_MARGINS_LEFT);
    p.Place(PT_SEARCH_LIST_CHILD_HEADER, 0x130);
    CPtSearchPlacer rest(FrameId(), size, used);
    rest.Gap(0, FRAME_MARGINS_TOP);
    if (const uint32_t header = FrameGetChild(FrameId(), PT_SEARCH_LIST_CHILD_HEADER))
        rest.Gap(FrameGetDesiredSize(header).y, FRAME_MARGINS_TOP);
    rest.Place(PT_SEARCH_LIST_CHILD_VIEW, 0x60);
}

// ---- Description ----

constexpr uint32_t EDIT_STYLES = 0x20000;
constexpr uint32_t DROP_STYLES = 0x2300;
constexpr uint32_t TEXT_PROMPT = 57316;
constexpr uint32_t DEFAULT_CATEGORY = 1;

// Edits the text and category of the own listing. The values are fetched through the GET messages
// and set back with REFILL; nothing is written to the service from here.
class Description final : public CUiCtl {
  public:
    void OnCreate(void* const*) override {
        const uint32_t f = FrameId();
        if (const uint32_t edit = FrameCreate(f, EDIT_STYLES, PT_SEARCH_DESC_CHILD_EDIT,
                                              UiCtlEditProc, nullptr, nullptr)) {
            FrameSendMsg(edit, CTL_EDIT_MSG_SET_MAX_CHARS, Word(PT_SEARCH_DESCRIPTION_CHARS),
                         nullptr);
            FrameSendMsg(edit, CTL_EDIT_MSG_SET_PROMPT,
                         const_cast<char16_t*>(TextEncodeId(TEXT_PROMPT)), nullptr);
        }
        if (const uint32_t drop = FrameCreate(f, DROP_STYLES, PT_SEARCH_DESC_CHILD_CATEGORY,
                                              UiCtlDropListProc, nullptr, nullptr))
            for (uint32_t position = 0; position < PT_SEARCH_CATEGORIES; ++position) {
                // Items go in by display position with the category number as their data, so
                // Category reads the number back and Select goes the other way through
                // PtSearchCategoryPosition.
                const uint32_t category = PtSearchCategoryAt(position);
                CtlDropListAddItem(drop, TextEncodeId(PtSearchCategoryTitle(category)), category);
            }
        Refill(false);
    }

    void OnNotify(const FrameNotify* n) override {
        if (!n)
            return;
        if (n->code == PT_SEARCH_DESC_CHILD_EDIT && n->notifyId == CTL_EDIT_NOTIFY_ENTER)
            FrameNotifyParent(FrameId(), PT_SEARCH_DESC_NOTIFY_ENTER, nullptr, nullptr);
        else if (n->code == PT_SEARCH_DESC_CHILD_CATEGORY &&
                 n->notifyId == CTL_DROPLIST_NOTIFY_SELECTION)
            FrameNotifyParent(FrameId(), PT_SEARCH_DESC_NOTIFY_CATEGORY, Word(Category()), nullptr);
    }
    void OnLayout(const FrameMsgRectChanged* m) override {
        PtSearchArrange(m, [this](Coord2f size, Coord2f* used) { Arrange(size, used); });
    }
    // After the lower classes: the description's own size replaces theirs.
    void OnMeasured(const FrameMsgMeasure* m) {
        PtSearchMeasure(m, [this](Coord2f size, Coord2f* used) { Arrange(size, used); });
    }

    int OnClassMsg(uint32_t msgId, void* p1, void* p2) {
        const uint32_t edit = FrameGetChild(FrameId(), PT_SEARCH_DESC_CHILD_EDIT);
        switch (msgId) {
        case PT_SEARCH_DESC_MSG_GET_TEXT: {
            auto* buffer = static_cast<char16_t*>(p2);
            const uint32_t chars = WordOf(p1);
            // The buffer needs room for at least the closing zero, which is written first, so the
            // caller gets an empty string when there is no edit control.
            if (!buffer || !chars)
                return 1;
            buffer[0] = 0;
            if (edit)
                CtlEditGetText(edit, chars, buffer);
            return 1;
        }
        case PT_SEARCH_DESC_MSG_GET_LENGTH:
            if (p1)
                *static_cast<uint32_t*>(p1) = edit ? CtlEditGetTextLength(edit) : 0;
            return 1;
        case PT_SEARCH_DESC_MSG_GET_CATEGORY:
            if (p1)
                *static_cast<uint32_t*>(p1) = Category();
            return 1;
        case PT_SEARCH_DESC_MSG_REFILL:
            Refill(p1 != nullptr);
            return 1;
        default:
            return 0;
        }
    }

  private:
    uint32_t Drop() const { return FrameGetChild(FrameId(), PT_SEARCH_DESC_CHILD_CATEGORY); }
    uint32_t Category() const {
        const uint32_t drop = Drop();
        // A missing drop list counts like one without a selection, and both give category 1.
        const int32_t at = drop ? CtlDropListGetSelection(drop) : -1;
        return at >= 0 ? CtlDropListGetItemData(drop, at) : DEFAULT_CATEGORY;
    }
    void Select(uint32_t category) {
        const int32_t position = PtSearchCategoryPosition(category);
        if (const uint32_t drop = Drop(); drop && position >= 0)
            CtlDropListSetSelection(drop, position);
    }
    // An own listing decides the category in either case, and the text too unless empty is set.
    // Without one, typed text stays unless empty is set, and the category falls back to 1 only if
    // empty is set or nothing is selected yet.
    void Refill(bool empty) {
        const uint32_t edit = FrameGetChild(FrameId(), PT_SEARCH_DESC_CHILD_EDIT);
        const uint32_t drop = Drop();
        const PtSearchSvcProcs& svc = PtSearchSvc();
        PtSearchListing own;
        const uint32_t ownId = svc.ownListing();
        if (ownId && PtSearchReadListing(svc.listing(ownId), &own)) {
            if (edit)
                CtlEditSetText(edit, empty ? u"" : own.description);
            Select(own.category);
            return;
        }
        if (empty && edit)
            CtlEditSetText(edit, u"");
        if (empty || (drop && CtlDropListGetSelection(drop) < 0))
            Select(DEFAULT_CATEGORY);
    }
    void Arrange(Coord2f size, Coord2f* used) {
        CPtSearchPlacer p(FrameId(), size, used);
        p.Place(PT_SEARCH_DESC_CHILD_CATEGORY, 0x86);
        p.Place(PT_SEARCH_DESC_CHILD_EDIT, 0x60);
    }
};

} // namespace ptsearchlist

// Turns a frame list's notices into page notices: a selection passes its id on, a deselection
// passes 0 unless it is to stay quiet, and an item's double click becomes a selection followed by
// an activation.
void PtSearchPassListNotify(uint32_t frame, const FrameNotify& n, bool quietDeselect) {
    switch (n.notifyId) {
    case CTL_FRAMELIST_NOTIFY_SELECTED:
        FrameNotifyParent(frame, PT_SEARCH_PAGE_NOTIFY_SELECT, n.param1, nullptr);
        break;
    case CTL_FRAMELIST_NOTIFY_DESELECTED:
        if (!quietDeselect)
            FrameNotifyParent(frame, PT_SEARCH_PAGE_NOTIFY_SELECT, nullptr, nullptr);
        break;
    case CTL_FRAMELIST_NOTIFY_ITEM:
        if (const auto* inner = static_cast<const FrameNotify*>(n.param1);
            inner && inner->notifyId == ptsearchlist::ENTRY_NOTIFY_DOUBLE_CLICK) {
            // Selected first, so a parent that asks for the selection on activation gets the
            // double-clicked entry even if no single click came before.
            CtlFrameListSetSelection(n.frameId, inner->code);
            FrameNotifyParent(frame, PT_SEARCH_PAGE_NOTIFY_ACTIVATE, nullptr, nullptr);
        }
        break;
    default:
        break;
    }
}

// The list lies two levels below the view, as child 0 of its clip frame; a missing level gives 0.
uint32_t PtSearchViewList(uint32_t view) {
    const uint32_t clip = view ? FrameGetChild(view, CTL_VIEW_CODE_CLIP) : 0;
    return clip ? FrameGetChild(clip, 0) : 0;
}

// The class is checked because message numbers are private to a frame class: 77 sent to a category
// would be CATEGORY_MSG_SELECT_FIRST and change its selection. On false, out is untouched.
bool PtSearchGetEntryState(uint32_t entry, PtSearchEntryState* out) {
    if (!entry || !out || !FrameHasClass(entry, PtSearchPartyEntryProc))
        return false;
    FrameSendMsg(entry, ptsearchlist::ENTRY_MSG_GET, out, nullptr);
    return true;
}

bool PtSearchGetCategoryCounts(uint32_t category, uint32_t* total, uint32_t* shown) {
    if (!category || !FrameHasClass(category, PtSearchCategoryProc))
        return false;
    uint32_t counts[2] = {};
    FrameSendMsg(category, ptsearchlist::CATEGORY_MSG_COUNTS, counts, nullptr);
    if (total)
        *total = counts[0];
    if (shown)
        *shown = counts[1];
    return true;
}

// Private messages go to the entry's object and the rest to the common handling. If no object is
// found for the frame, the private ones take the common way too.
int PtSearchPartyEntryProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    using ptsearchlist::Entry;
    if (ptsearchlist::EntryClassMsg(hdr->msgId))
        if (Entry* entry = GmCtlFind<Entry>(hdr)) {
            const int answer = entry->OnClassMsg(hdr->msgId, p1);
            return PtSearchHandled(hdr, p1, p2, answer);
        }
    if (hdr->msgId == FRAME_MSG_MEASURE)
        return UiCtlMeasureAfterBase<Entry>(hdr, p1, p2);
    return UiCtlProc<Entry>(hdr, p1, p2);
}

// A category's answer is returned directly, without PtSearchHandled; its range holds private
// messages and no broadcasts.
int PtSearchCategoryProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    using ptsearchlist::Category;
    if (hdr->msgId >= ptsearchlist::CATEGORY_MSG_ADD &&
        hdr->msgId <= ptsearchlist::CATEGORY_MSG_COUNTS)
        if (Category* category = GmCtlFind<Category>(hdr))
            return category->OnClassMsg(hdr->msgId, p1, p2);
    if (hdr->msgId == FRAME_MSG_MEASURE)
        return UiCtlMeasureAfterBase<Category>(hdr, p1, p2);
    return UiCtlProc<Category>(hdr, p1, p2);
}

// Page messages form one range, while everything from PT_SEARCH_UI_MSG_FIRST upwards is passed on
// without an upper bound; messages the list does not know get 0 from the default case. There is no
// measure branch, as PartyList has no OnMeasured.
int PtSearchPartyListProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    const bool own =
        (hdr->msgId >= PT_SEARCH_PAGE_MSG_SELECT && hdr->msgId <= PT_SEARCH_PAGE_MSG_REFILTER) ||
        hdr->msgId >= PT_SEARCH_UI_MSG_FIRST;
    if (own)
        if (auto* list = GmCtlFind<ptsearchlist::PartyList>(hdr)) {
            const int answer = list->OnClassMsg(hdr->msgId, p1);
            return PtSearchHandled(hdr, p1, p2, answer);
        }
    return UiCtlProc<ptsearchlist::PartyList>(hdr, p1, p2);
}

// GET_TEXT to REFILL is taken as one range, so a further message for the form needs a value inside
// it or a new bound here.
int PtSearchDescriptionProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    using ptsearchlist::Description;
    if (hdr->msgId >= PT_SEARCH_DESC_MSG_GET_TEXT && hdr->msgId <= PT_SEARCH_DESC_MSG_REFILL)
        if (Description* d = GmCtlFind<Description>(hdr))
            return d->OnClassMsg(hdr->msgId, p1, p2);
    if (hdr->msgId == FRAME_MSG_MEASURE)
        return UiCtlMeasureAfterBase<Description>(hdr, p1, p2);
    return UiCtlProc<Description>(hdr, p1, p2);
}
