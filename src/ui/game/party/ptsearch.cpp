/*
 * Runs the party search window: it builds the header, checks, description, buttons and tabbed
 * pages, and turns clicks and game messages into service calls and refreshes. The pages report
 * selections, which are kept one per list; together with the active list they decide which buttons
 * are shown and enabled, and apart from Close a button acts only in that state. PtSearchProc is
 * the entry: it sends UI messages to OnUiMsg and the rest to the control base. State is set up
 * before the window registers for messages, and registration ends before its closing is announced.
 */
#include "ui/game/party/ptsearch.h"

#include "base/rtl/array.h"
#include "base/rtl/log.h"
#include "controls/ctlbutton.h"
#include "controls/ctlpage.h"
#include "controls/ctltext.h"
#include "event/frame/frameapi.h"
#include "pref/pref.h"
#include "text/coded.h"
#include "ui/controls/uictlbtn.h"
#include "ui/controls/uictlpage.h"
#include "ui/game/chat/gmchat.h"
#include "ui/game/party/ptsearchparts.h"
#include "ui/game/party/ptutil.h"
#include "ui/game/screen/gmcontext.h"
#include "ui/game/screen/gmctlbase.h"

#include <algorithm>
#include <iterator>

namespace ptsearch {

constexpr uint32_t HEADER_STYLES = 0x100;
constexpr uint32_t CHECK_STYLES = 0x8100;
constexpr uint32_t DESCRIPTION_STYLES = 0x100;
constexpr uint32_t BUTTON_STYLES = 0x20100;
constexpr uint32_t TABS_STYLES = 0;
constexpr uint32_t MISSION_FLAG_NO_HEROES = 0x4000000;
constexpr uint32_t REFUSAL_LISTING_A = 62, REFUSAL_LISTING_B = 72;
constexpr float BUTTON_MIN_WIDTH = 100.0f;
constexpr float DESCRIPTION_WIDTH = 400.0f;
constexpr uint32_t TEXT_EMPTY = 100298;

constexpr uint32_t TEXT_HEADER_LEADER = 52135;
constexpr uint32_t TEXT_HEADER_MEMBER = 57317;
constexpr uint32_t TEXT_HEADER_MEMBER_NO_DESCRIPTION = 57764;
constexpr uint32_t TEXT_HEADER_NO_LISTING = 57318;
constexpr uint32_t TEXT_HEADER_HEROES = 57769;
constexpr uint32_t TEXT_HEADER_HENCHMEN_LEADER = 57766;
constexpr uint32_t TEXT_HEADER_HENCHMEN_MEMBER = 57767;
constexpr uint32_t TEXT_SHOW_ALL = 57829;
constexpr uint32_t TEXT_OWN_LISTING = 53637;
constexpr uint32_t PAGE_TEXTS[PT_SEARCH_LISTS] = {52140, 52139, 52138};

struct ButtonRow {
    uint32_t code;
    uint32_t caption;
};
// In creation order.
constexpr ButtonRow BUTTONS[] = {
    {PT_SEARCH_CHILD_ACCEPT, 1219},    {PT_SEARCH_CHILD_ADD_HENCHMAN, 57765},
    {PT_SEARCH_CHILD_ADD_HERO, 57768}, {PT_SEARCH_CHILD_DECLINE, 1220},
    {PT_SEARCH_CHILD_CLOSE, 40},       {PT_SEARCH_CHILD_ASK, 1210},
    {PT_SEARCH_CHILD_REMOVE, 1209},    {PT_SEARCH_CHILD_CANCEL, 1211},
    {PT_SEARCH_CHILD_WHISPER, 39926},  {PT_SEARCH_CHILD_REPORT, 77606},
};
// The buttons that the masks govern.
constexpr uint32_t MASK_BITS = 9;
// Bottom row: from the left edge rightwards, then from the right edge leftwards.
constexpr uint32_t LEFT_BUTTONS[] = {PT_SEARCH_CHILD_WHISPER, PT_SEARCH_CHILD_REPORT};
// Each button in BUTTONS appears in exactly one of these two rows; a new button needs an entry
// here or there, or Arrange never places it. Close comes first and so takes the right edge.
constexpr uint32_t RIGHT_BUTTONS[] = {PT_SEARCH_CHILD_CLOSE,        PT_SEARCH_CHILD_REMOVE,
                                      PT_SEARCH_CHILD_ADD_HENCHMAN, PT_SEARCH_CHILD_ADD_HERO,
                                      PT_SEARCH_CHILD_ASK,          PT_SEARCH_CHILD_CANCEL,
                                      PT_SEARCH_CHILD_DECLINE,      PT_SEARCH_CHILD_ACCEPT};

// With the party message set, which carries the henchmen of the own party too.
constexpr uint32_t UI_MESSAGES[] = {
    PT_SEARCH_MSG_QUERY,           PT_SEARCH_MSG_HENCHMAN_ADDED, PT_SEARCH_MSG_HENCHMAN_REMOVED,
    PT_SEARCH_MSG_HERO_DATA_ADDED, PT_SEARCH_MSG_OWN_PARTY_SET,  PT_SEARCH_MSG_REFUSAL,
    PT_MSG_LEADER_CHANGED,         PT_SEARCH_MSG_RESET,          PT_SEARCH_MSG_BIT_A_SET,
    PT_SEARCH_MSG_BITS_CLEARED,    PT_SEARCH_MSG_BIT_B_SET,      PT_SEARCH_MSG_CHANGED,
    PT_SEARCH_MSG_PREF_FLAG,
};

void* Word(uintptr_t v) {
    return reinterpret_cast<void*>(v);
}
uint32_t WordOf(const void* p) {
    return uint32_t(reinterpret_cast<uintptr_t>(p));
}

// Takes the place of the parties page where parties are not allowed: every message goes to the
// base proc. The page still exists, so heroes and henchmen keep the page numbers 1 and 2.
int EmptyPageProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    return FrameCallBaseProc(hdr, p1, p2);
}

bool PartiesAllowed() {
    const PtSvcProcs& svc = PtSvc();
    return PtSearchPartiesAllowed(svc.missionType(), svc.maxPartySize(),
                                  PtSearchSvc().maxPlayers());
}
// Needs both a mission without the no-heroes flag and at least one pool entry; a null first entry
// counts as an empty pool.
bool HeroesEnabled() {
    return !(PtSvc().missionFlags() & MISSION_FLAG_NO_HEROES) && PtSearchSvc().heroPoolAt(0);
}
bool HenchmenEnabled() {
    uint32_t cursor = 0;
    return PtSearchSvc().henchmanEnum(&cursor) != 0;
}
// The leader's name, coded; empty when the party has no known leader.
void LeaderName(CArray<char16_t>* out) {
    // Party 0 is the own party, and its player 0 is taken as the leader. A missing player, a
    // missing or empty name and a name that fails validation all end in the empty text, so the
    // callers get a coded string they can pass on as a parameter.
    const PartyPlayer* leader = PtSvc().player(0, 0);
    const char16_t* name = leader ? PtSearchSvc().playerName(leader->playerId) : nullptr;
    if (name && name[0] && TextValidateCoded(name))
        TextBufferAppendCoded(out, name);
    else
        TextBufferEncodeId(out, TEXT_EMPTY);
}

// The window's control object. The state of the buttons is not stored: RefreshButtons derives it
// anew from the services and the fields below, so a handler that changes one of these inputs has
// to call it.
class Search final : public CUiCtl {
  public:
    void OnCreate(void* const*) override;
    void OnDestroy() override;
    void OnNotify(const FrameNotify* n) override {
        if (n)
            OnChildNotify(*n);
    }
    void OnLayout(const FrameMsgRectChanged* m) override {
        PtSearchArrange(m, [this](Coord2f size, Coord2f* used) { Arrange(size, used); });
    }
    // After the lower classes: the page's own size replaces theirs.
    void OnMeasured(const FrameMsgMeasure* m) {
        PtSearchMeasure(m, [this](Coord2f size, Coord2f* used) { Arrange(size, used); });
    }
    int OnUiMsg(uint32_t msgId, void* p1);

  private:
    uint32_t Child(uint32_t code) const { return FrameGetChild(FrameId(), code); }
    uint32_t Tabs() const { return Child(PT_SEARCH_CHILD_TABS); }
    uint32_t Page(uint32_t list) const {
        const uint32_t tabs = Tabs();
        return tabs ? CtlPageGetPageFrame(tabs, int32_t(list)) : 0;
    }

    void CreateChildren();
    void SetTabEnabled(uint32_t list, bool enabled);
    bool TabEnabled(uint32_t list) const;
    void EnsureShownTabEnabled();
    void SwitchTo(uint32_t list);
    void SendOwnSize();
    void RefreshButtons();
    void RefreshHeader();
    void RefreshShowAll();
    void RefreshOwnListing();
    void OnChildNotify(const FrameNotify& n);
    void OnPageNotify(const CtlPageNotify& n);
    void PressDefault();
    void Ask();
    void Post(uint32_t reference);
    void Arrange(Coord2f size, Coord2f* used);

    // The selected id of each list, 0 for none. The slots outlive a tab change, and an id has
    // meaning only together with its list, which is why handlers check m_activeList before using
    // it.
    uint32_t m_selection[PT_SEARCH_LISTS] = {};
    // Stays below PT_SEARCH_LISTS because SwitchTo, its only writer after construction, rejects
    // larger values; m_selection and DEFAULTS are indexed with it unchecked.
    uint32_t m_activeList = PT_SEARCH_LIST_PARTIES;
    uint32_t m_ownSize = 0;
    bool m_tabEnabled[PT_SEARCH_LISTS] = {};
};

void Search::CreateChildren() {
    const uint32_t f = FrameId();
    FrameCreate(f, HEADER_STYLES, PT_SEARCH_CHILD_HEADER, CtlTextProc, nullptr, nullptr);
    FrameCreate(f, CHECK_STYLES, PT_SEARCH_CHILD_SHOW_ALL, UiCtlBtnProc,
                const_cast<char16_t*>(TextEncodeId(TEXT_SHOW_ALL)), nullptr);
    FrameCreate(f, CHECK_STYLES, PT_SEARCH_CHILD_OWN_LISTING, UiCtlBtnProc,
                const_cast<char16_t*>(TextEncodeId(TEXT_OWN_LISTING)), nullptr);
    FrameCreate(f, DESCRIPTION_STYLES, PT_SEARCH_CHILD_DESCRIPTION, PtSearchDescriptionProc,
                nullptr, nullptr);
    for (const ButtonRow& b : BUTTONS)
        FrameCreate(f, BUTTON_STYLES, b.code, UiCtlBtnProc,
                    const_cast<char16_t*>(TextEncodeId(b.caption)), nullptr);
    const uint32_t tabs =
        FrameCreate(f, TABS_STYLES, PT_SEARCH_CHILD_TABS, UiCtlPageProc, nullptr, nullptr);
    if (!tabs)
        return;
    // Read once so that the page's proc and its enabled flag agree. Later messages re-evaluate
    // only the heroes and henchmen tabs, so the parties tab keeps this answer for the window's
    // life.
    const bool parties = PartiesAllowed();
    const FrameProc procs[PT_SEARCH_LISTS] = {
        parties ? PtSearchPartyListProc : EmptyPageProc,
        PtSearchHeroListProc,
        PtSearchHenchmanListProc,
    };
    // The list number doubles as the page code; the tab control's notifications bring it back and
    // Page looks frames up by it.
    for (uint32_t i = 0; i < PT_SEARCH_LISTS; ++i)
        CtlPageAddPage(tabs, TextEncodeId(PAGE_TEXTS[i]), 0, int32_t(i), procs[i], nullptr);
    SetTabEnabled(PT_SEARCH_LIST_PARTIES, parties);
    SetTabEnabled(PT_SEARCH_LIST_HEROES, HeroesEnabled());
    SetTabEnabled(PT_SEARCH_LIST_HENCHMEN, HenchmenEnabled());
}

void Search::OnCreate(void* const*) {
    CreateChildren();
    GmContext* context = GmContextGet();
    const uint32_t wish = context ? context->partySearchTab : PT_SEARCH_LIST_PARTIES;
    // Starts from the remembered tab and moves on if that one is disabled. With the parties tab
    // remembered and only heroes enabled, a wish of 0 gives tab 1.
    const uint32_t tab = PtSearchNextEnabledTab(wish, m_tabEnabled);
    if (const uint32_t tabs = Tabs())
        FrameSendMsg(tabs, CTL_PAGE_MSG_SELECT, Word(tab), nullptr);
    // Must precede SwitchTo, whose RefreshButtons already passes this size to the rule for the
    // parties' buttons.
    m_ownSize = PtPartySizeWithoutHenchmen(0);
    SwitchTo(tab);
    SendOwnSize();
    RefreshShowAll();
    RefreshOwnListing();
    // Registration waits until the children, selections and size are in place, so the first
    // message finds a complete window. The created broadcast goes out last, when a listener's
    // query is already answered.
    for (uint32_t msg : UI_MESSAGES)
        FrameRegisterMsg(FrameId(), msg);
    PtRegisterPartyMessages(FrameId());
    FrameBroadcastMsg(PT_SEARCH_MSG_CREATED, nullptr, nullptr);
}

void Search::OnDestroy() {
    // Unregister first: a listener of the destroyed broadcast may ask whether a search window is
    // open, and this one must no longer answer.
    for (uint32_t msg : UI_MESSAGES)
        FrameUnregisterMsg(FrameId(), msg);
    PtUnregisterPartyMessages(FrameId());
    FrameBroadcastMsg(PT_SEARCH_MSG_DESTROYED, nullptr, nullptr);
}

void Search::SetTabEnabled(uint32_t list, bool enabled) {
    m_tabEnabled[list] = enabled;
    if (const uint32_t tabs = Tabs())
        FrameSendMsg(tabs, enabled ? CTL_PAGE_MSG_ENABLE_PAGE : CTL_PAGE_MSG_DISABLE_PAGE,
                     Word(list), nullptr);
}

bool Search::TabEnabled(uint32_t list) const {
    return list < PT_SEARCH_LISTS && m_tabEnabled[list];
}

void Search::EnsureShownTabEnabled() {
    if (TabEnabled(m_activeList))
        return;
    // Getting the shown tab back means that no other is enabled; the window then stays on it
    // although it is disabled.
    const uint32_t next = PtSearchNextEnabledTab(m_activeList, m_tabEnabled);
    if (next == m_activeList)
        return;
    if (const uint32_t tabs = Tabs())
        FrameSendMsg(tabs, CTL_PAGE_MSG_SELECT, Word(next), nullptr);
    SwitchTo(next);
}

void Search::SwitchTo(uint32_t list) {
    if (list >= PT_SEARCH_LISTS)
        return;
    // The page gets the address of its own slot and may replace the selection through it, so this
    // has to come before RefreshButtons reads the slot.
    if (const uint32_t page = Page(list))
        FrameSendMsg(page, PT_SEARCH_PAGE_MSG_SELECT, &m_selection[list], nullptr);
    if (GmContext* context = GmContextGet())
        context->partySearchTab = list;
    m_activeList = list;
    RefreshButtons();
    RefreshHeader();
}

void Search::SendOwnSize() {
    for (uint32_t i = 0; i < PT_SEARCH_LISTS; ++i)
        if (const uint32_t page = Page(i))
            FrameSendMsg(page, PT_SEARCH_PAGE_MSG_OWN_SIZE, Word(m_ownSize), nullptr);
}

// Asks the rule for the active list for two bit masks and applies them. Every early exit leaves
// both masks at 0, which hides all the governed buttons: no selection, a listing that can no
// longer be read, or a hero without data.
void Search::RefreshButtons() {
    const PtSearchSvcProcs& svc = PtSearchSvc();
    const uint32_t id = m_selection[m_activeList];
    PtSearchButtons b = {0, 0};
    switch (m_activeList) {
    case PT_SEARCH_LIST_PARTIES: {
        PtSearchListing listing;
        if (!id || !PtSearchReadListing(svc.listing(id), &listing))
            break;
        PtSearchPartyState s = {};
        s.selected = id;
        s.own = svc.ownListing();
        s.leads = PtSvc().leads();
        s.bitA = svc.bitA(id);
        s.bitB = svc.bitB(id);
        // Both sides are widened first, so that a signed and an unsigned 32-bit value cannot match
        // by wraparound: -1 and 4294967295 stay different.
        s.otherDistrict = int64_t(listing.district) != int64_t(svc.district());
        s.ownSize = m_ownSize;
        s.members = listing.members;
        s.maxSize = PtSvc().maxPartySize();
        b = PtSearchPartyButtons(s);
        break;
    }
    case PT_SEARCH_LIST_HEROES: {
        if (!id)
            break;
        const CharCliHeroData* data = svc.heroData(id);
        if (!data) {
            LogMsg(LOG_ERROR, "Party search: hero %u has no hero data", id);
            break;
        }
        // A nonzero agent marks a hero who is already active, which turns the choice from adding
        // to removing.
        b = PtSearchHeroButtons(true, data->agent != 0);
        break;
    }
    case PT_SEARCH_LIST_HENCHMEN:
        b = PtSearchHenchmanButtons(PtSvc().leads(), id != 0, id && PtSvc().henchmanInOwnParty(id));
        break;
    default:
        break;
    }
    for (uint32_t i = 0; i < MASK_BITS; ++i) {
        const uint32_t bit = 1u << i;
        const uint32_t button = Child(PtSearchButtonOfBit(bit));
        if (!button)
            continue;
        // A bit in shown but not in disabled gives a usable button, a bit in both a visible but
        // disabled one. A hidden button is disabled as well, whatever its bit in the other mask
        // says.
        const bool shown = (b.shown & bit) != 0;
        FrameShow(button, shown);
        FrameEnable(button, shown && !(b.disabled & bit));
    }
    FrameInvalidateLayout(FrameId());
}

void Search::RefreshHeader() {
    RefreshOwnListing();
    const uint32_t header = Child(PT_SEARCH_CHILD_HEADER);
    if (!header)
        return;
    const bool leads = PtSvc().leads();
    CArray<char16_t> text(64);
    switch (m_activeList) {
    case PT_SEARCH_LIST_PARTIES: {
        if (leads) {
            TextBufferEncodeId(&text, TEXT_HEADER_LEADER);
            break;
        }
        const PtSearchSvcProcs& svc = PtSearchSvc();
        PtSearchListing own;
        const uint32_t ownId = svc.ownListing();
        if (ownId && PtSearchReadListing(svc.listing(ownId), &own)) {
            if (own.description[0])
                TextBufferEncode(&text, TEXT_HEADER_MEMBER, TEXT_PARAM_LITERAL1, own.owner,
                                 TEXT_PARAM_LITERAL1 + 1u, own.description, 0u);
            else
                TextBufferEncode(&text, TEXT_HEADER_MEMBER_NO_DESCRIPTION, TEXT_PARAM_LITERAL1,
                                 own.owner, 0u);
        } else {
            // The leader's name is already coded and goes in as a coded parameter, unlike the
            // listing's owner name above, which is passed as a literal.
            CArray<char16_t> name(32);
            LeaderName(&name);
            TextBufferEncode(&text, TEXT_HEADER_NO_LISTING, TEXT_PARAM_CODED1, name.Ptr(), 0u);
        }
        break;
    }
    case PT_SEARCH_LIST_HEROES:
        TextBufferEncodeId(&text, TEXT_HEADER_HEROES);
        break;
    case PT_SEARCH_LIST_HENCHMEN:
        if (leads) {
            TextBufferEncodeId(&text, TEXT_HEADER_HENCHMEN_LEADER);
        } else {
            CArray<char16_t> name(32);
            LeaderName(&name);
            TextBufferEncode(&text, TEXT_HEADER_HENCHMEN_MEMBER, TEXT_PARAM_CODED1, name.Ptr(), 0u);
        }
        break;
    default:
        return;
    }
    CtlTextSetCodedText(header, text.Ptr());
    FrameInvalidateLayout(FrameId());
}

void Search::RefreshShowAll() {
    const uint32_t check = Child(PT_SEARCH_CHILD_SHOW_ALL);
    if (!check)
        return;
    FrameShow(check, PtSearchSvc().territory() == PT_SEARCH_TERRITORY_FILTERED);
    FrameSendMsg(check, CTLBTN_MSG_SET_CHECKED,
                 Word(PtSearchSvc().prefFlag(PT_SEARCH_PREF_SHOW_ALL) ? 1 : 0), nullptr);
}

void Search::RefreshOwnListing() {
    const bool exists = PtSearchSvc().ownListing() != 0;
    const bool shown = PartiesAllowed() && PtSvc().leads();
    if (const uint32_t check = Child(PT_SEARCH_CHILD_OWN_LISTING)) {
        FrameSendMsg(check, CTLBTN_MSG_SET_CHECKED, Word(exists ? 1 : 0), nullptr);
        FrameShow(check, shown);
    }
    if (const uint32_t description = Child(PT_SEARCH_CHILD_DESCRIPTION)) {
        // Taken before FrameShow below, which would make it false every time. Only a description
        // that is just appearing is emptied (1); a refresh of one already in view sends 0, so
        // words being typed are not emptied by it.
        const bool appearing = shown && !FrameIsShown(description);
        FrameSendMsg(description, PT_SEARCH_DESC_MSG_REFILL, Word(appearing ? 1 : 0), nullptr);
        FrameShow(description, shown);
    }
}

// Sends no more than what differs from the own listing, as PtSearchPostPlan decides. With 'hi' in
// category 1 listed, the same input sends nothing, category 3 with 'hi' only sets the category,
// and new words post text and category together. The reference is the id of the listing being
// asked, or 0 when the post is not an ask.
void Search::Post(uint32_t reference) {
    const PtSearchSvcProcs& svc = PtSearchSvc();
    const uint32_t description = Child(PT_SEARCH_CHILD_DESCRIPTION);
    if (!description)
        return;
    // One more than the limit for the terminator, and zeroed so that it reads as an empty text if
    // the control writes nothing.
    char16_t text[PT_SEARCH_DESCRIPTION_CHARS + 1] = {};
    FrameSendMsg(description, PT_SEARCH_DESC_MSG_GET_TEXT, Word(PT_SEARCH_DESCRIPTION_CHARS + 1),
                 text);
    uint32_t category = 0;
    FrameSendMsg(description, PT_SEARCH_DESC_MSG_GET_CATEGORY, &category, nullptr);
    PtSearchListing own;
    const uint32_t ownId = svc.ownListing();
    const bool exists = ownId && PtSearchReadListing(svc.listing(ownId), &own);
    switch (PtSearchPostPlan(exists ? own.description : nullptr, exists ? own.category : 0, text,
                             category)) {
    case PT_SEARCH_POST_CATEGORY:
        svc.setCategory(category);
        break;
    case PT_SEARCH_POST_LISTING:
        svc.post(category, text, reference);
        break;
    default:
        break;
    }
}

void Search::Ask() {
    const uint32_t id = m_selection[PT_SEARCH_LIST_PARTIES];
    if (m_activeList != PT_SEARCH_LIST_PARTIES || !id)
        return;
    if (PtSearchSvc().ownListing())
        PtSearchSvc().askOrAccept(id);
    else
        Post(id);
}

// Presses the button that activating an entry stands for. The tab's first choice wins if it is
// shown and enabled, else the second is tried under the same test: for an active hero Add is
// disabled, so Remove is pressed. The click goes through the button, so the request still comes
// from OnChildNotify and its guard.
void Search::PressDefault() {
    struct Pair {
        uint32_t first, second;
    };
    constexpr Pair DEFAULTS[PT_SEARCH_LISTS] = {
        {PT_SEARCH_CHILD_ASK, PT_SEARCH_CHILD_ACCEPT},
        {PT_SEARCH_CHILD_ADD_HERO, PT_SEARCH_CHILD_REMOVE},
        {PT_SEARCH_CHILD_ADD_HENCHMAN, PT_SEARCH_CHILD_REMOVE},
    };
    const Pair& pair = DEFAULTS[m_activeList];
    uint32_t button = Child(pair.first);
    if (!button || !FrameIsShown(button) || !FrameIsEnabled(button))
        button = Child(pair.second);
    if (button && FrameIsShown(button) && FrameIsEnabled(button))
        FrameSendMsg(button, CTLBTN_MSG_CLICK, nullptr, nullptr);
}

void Search::OnPageNotify(const CtlPageNotify& n) {
    if (n.notifyId == PT_SEARCH_PAGE_NOTIFY_ACTIVATE) {
        PressDefault();
        return;
    }
    if (n.notifyId != PT_SEARCH_PAGE_NOTIFY_SELECT)
        return;
    if (n.code < 0 || uint32_t(n.code) >= PT_SEARCH_LISTS) {
        LogMsg(LOG_ERROR, "Party search: selection from page %d dropped", int(n.code));
        return;
    }
    m_selection[n.code] = WordOf(n.param1);
    // A page in the background may report too; its selection is kept for later, while the buttons
    // go on describing the active list.
    if (uint32_t(n.code) == m_activeList)
        RefreshButtons();
}

// Dispatches by child code. The id read here belongs to the active list, so each request checks
// the list too; a hero id must not reach the service as a listing id.
void Search::OnChildNotify(const FrameNotify& n) {
    const PtSearchSvcProcs& svc = PtSearchSvc();
    const uint32_t id = m_selection[m_activeList];
    // The buttons act only while their refresh shows and enables them, which is exactly
    // when the selection suits their request; any other click does nothing.
    if (n.code <= PT_SEARCH_CHILD_REPORT &&
        (n.notifyId != CTLBTN_NOTIFY_CLICK ||
         (n.code != PT_SEARCH_CHILD_CLOSE &&
          (!FrameIsShown(n.frameId) || !FrameIsEnabled(n.frameId)))))
        return;
    switch (n.code) {
    case PT_SEARCH_CHILD_ACCEPT:
        if (m_activeList == PT_SEARCH_LIST_PARTIES && id)
            svc.askOrAccept(id);
        break;
    case PT_SEARCH_CHILD_ADD_HERO:
        if (m_activeList == PT_SEARCH_LIST_HEROES && id)
            svc.addHero(id);
        break;
    case PT_SEARCH_CHILD_ADD_HENCHMAN:
        if (m_activeList == PT_SEARCH_LIST_HENCHMEN && id)
            svc.addHenchman(id);
        break;
    case PT_SEARCH_CHILD_DECLINE:
    case PT_SEARCH_CHILD_CANCEL:
        if (m_activeList == PT_SEARCH_LIST_PARTIES && id)
            svc.declineOrCancel(id);
        break;
    case PT_SEARCH_CHILD_CLOSE:
        // Closing ends the window before the call returns, so nothing after it may touch a member.
        FrameClose(FrameId());
        break;
    case PT_SEARCH_CHILD_ASK:
        Ask();
        break;
    case PT_SEARCH_CHILD_REMOVE:
        if (!id)
            break;
        if (m_activeList == PT_SEARCH_LIST_HEROES)
            svc.removeHero(id);
        else if (m_activeList == PT_SEARCH_LIST_HENCHMEN)
            PtSvc().removeHenchman(id);
        break;
    case PT_SEARCH_CHILD_WHISPER:
    case PT_SEARCH_CHILD_REPORT: {
        PtSearchListing listing;
        if (m_activeList != PT_SEARCH_LIST_PARTIES || !id ||
            !PtSearchReadListing(svc.listing(id), &listing))
            break;
        if (n.code == PT_SEARCH_CHILD_WHISPER) {
            FrameBroadcastMsg(UI_MSG_START_WHISPER, listing.owner, nullptr);
        } else {
            // Lives on the stack, so a listener can use the report only while the broadcast runs
            // and has to copy a name it keeps.
            UiMsgCharNotice6D report = {.value = 0, .name = listing.owner};
            FrameBroadcastMsg(PT_SEARCH_MSG_REPORT, &report, nullptr);
        }
        break;
    }
    case PT_SEARCH_CHILD_SHOW_ALL:
        if (n.notifyId == CTLBTN_NOTIFY_CHECKED || n.notifyId == CTLBTN_NOTIFY_UNCHECKED)
            svc.setPrefFlag(PT_SEARCH_PREF_SHOW_ALL, n.notifyId == CTLBTN_NOTIFY_CHECKED);
        break;
    case PT_SEARCH_CHILD_OWN_LISTING:
        if (n.notifyId == CTLBTN_NOTIFY_CHECKED)
            Post(0);
        else if (n.notifyId == CTLBTN_NOTIFY_UNCHECKED)
            svc.removeOwn();
        break;
    case PT_SEARCH_CHILD_DESCRIPTION:
        if (n.notifyId == PT_SEARCH_DESC_NOTIFY_ENTER) {
            // The check is set first, since a post from the text field switches the listing on
            // without the check being clicked.
            if (const uint32_t check = Child(PT_SEARCH_CHILD_OWN_LISTING))
                FrameSendMsg(check, CTLBTN_MSG_SET_CHECKED, Word(1), nullptr);
            Post(0);
        } else if (n.notifyId == PT_SEARCH_DESC_NOTIFY_CATEGORY) {
            uint32_t length = 0;
            FrameSendMsg(n.frameId, PT_SEARCH_DESC_MSG_GET_LENGTH, &length, nullptr);
            // With neither a listing nor any text, a choice of category alone stays local and
            // creates no listing.
            if (svc.ownListing() || length)
                Post(0);
        }
        break;
    case PT_SEARCH_CHILD_TABS:
        if (n.notifyId == CTL_PAGE_NOTIFY_SELECTED) {
            const auto page = int32_t(reinterpret_cast<intptr_t>(n.param1));
            if (page >= 0 && uint32_t(page) < PT_SEARCH_LISTS)
                SwitchTo(uint32_t(page));
        } else if (n.notifyId == CTL_PAGE_NOTIFY_PAGE && n.param1) {
            OnPageNotify(*static_cast<const CtlPageNotify*>(n.param1));
        }
        break;
    default:
        break;
    }
}

int Search::OnUiMsg(uint32_t msgId, void* p1) {
    switch (msgId) {
    case PT_SEARCH_MSG_QUERY:
        if (p1)
            *static_cast<uint32_t*>(p1) = 1;
        return 1;
    case PT_SEARCH_MSG_HENCHMAN_ADDED:
    case PT_SEARCH_MSG_HENCHMAN_REMOVED:
        // Adding and removing share this branch because the service is asked afresh and the
        // message's content is not used. The flag has to be updated before EnsureShownTabEnabled
        // reads it: the last henchman leaving can disable the shown tab.
        SetTabEnabled(PT_SEARCH_LIST_HENCHMEN, HenchmenEnabled());
        EnsureShownTabEnabled();
        return 0;
    case PT_SEARCH_MSG_HERO_DATA_ADDED:
        SetTabEnabled(PT_SEARCH_LIST_HEROES, HeroesEnabled());
        EnsureShownTabEnabled();
        return 0;
    case PT_SEARCH_MSG_REFUSAL:
        // The user's click may have left the check in a state that was then refused, so it is set
        // back to whether an own listing exists. The refill carries 0 and so does not ask for the
        // text to be emptied.
        if (const auto* m = static_cast<const UiMsgPartyNotice*>(p1);
            m && (m->code == REFUSAL_LISTING_A || m->code == REFUSAL_LISTING_B)) {
            if (const uint32_t check = Child(PT_SEARCH_CHILD_OWN_LISTING))
                FrameSendMsg(check, CTLBTN_MSG_SET_CHECKED,
                             Word(PtSearchSvc().ownListing() ? 1 : 0), nullptr);
            if (const uint32_t description = Child(PT_SEARCH_CHILD_DESCRIPTION))
                FrameSendMsg(description, PT_SEARCH_DESC_MSG_REFILL, Word(0), nullptr);
        }
        return 0;
    case PT_MSG_LEADER_CHANGED:
    case PT_SEARCH_MSG_RESET:
        RefreshButtons();
        RefreshHeader();
        return 0;
    case PT_SEARCH_MSG_CHANGED: {
        const auto* m = static_cast<const UiMsgPartySearchChanged*>(p1);
        const PartySearchEntry* entry = m ? m->entry : nullptr;
        if (!entry)
            return 0;
        if (m_activeList == PT_SEARCH_LIST_PARTIES &&
            entry->index == m_selection[PT_SEARCH_LIST_PARTIES])
            RefreshButtons();
        if (entry->index == PtSearchSvc().ownListing())
            RefreshHeader();
        return 0;
    }
    case PT_SEARCH_MSG_BIT_A_SET:
    case PT_SEARCH_MSG_BIT_B_SET:
        if (const auto* m = static_cast<const UiMsgPartySearchAsk*>(p1);
            m && m_activeList == PT_SEARCH_LIST_PARTIES &&
            m->entry == m_selection[PT_SEARCH_LIST_PARTIES])
            RefreshButtons();
        return 0;
    case PT_SEARCH_MSG_BITS_CLEARED:
        if (const auto* m = static_cast<const UiMsgPartySearchEntry*>(p1);
            m && m_activeList == PT_SEARCH_LIST_PARTIES &&
            m->entry == m_selection[PT_SEARCH_LIST_PARTIES])
            RefreshButtons();
        return 0;
    case PT_SEARCH_MSG_PREF_FLAG: {
        const auto* change = static_cast<const PrefChangeMsg*>(p1);
        // The value in the message is not used; RefreshShowAll reads it from the service. The
        // parties page is then told to filter its entries again.
        if (change && change->pref == PT_SEARCH_PREF_SHOW_ALL) {
            RefreshShowAll();
            if (const uint32_t page = Page(PT_SEARCH_LIST_PARTIES))
                FrameSendMsg(page, PT_SEARCH_PAGE_MSG_REFILTER, nullptr, nullptr);
        }
        return 0;
    }
    case PT_SEARCH_MSG_OWN_PARTY_SET:
        RefreshButtons();
        return 0;
    default:
        break;
    }
    // The party message set: only the own party's changes count.
    uint32_t party = 0;
    // Party 0 is the own party; changes in others are ignored. The new size goes to the pages and
    // then into the buttons. With 5 own players, a listing of 4 exceeds a maximum of 8; after one
    // leaves, 4 + 4 fits and accepting is enabled.
    if (PtIsPartyMessage(msgId) && PtPartyOfMessage(msgId, p1, &party) && party == 0) {
        m_ownSize = PtPartySizeWithoutHenchmen(0);
        SendOwnSize();
        RefreshButtons();
    }
    return 0;
}

// Hands out the window from the outside in, each Gap taking space off the remaining rectangle; the
// tabs come last and get what is left between the top rows and the button row. Rows that hold
// several children save the rectangle, place the children side by side, put it back and then take
// off the height of the tallest.
void Search::Arrange(Coord2f size, Coord2f* used) {
    CPtSearchPlacer p(FrameId(), size, used);
    const float line = FrameGetTextHeight(FrameId());
    p.Place(PT_SEARCH_CHILD_HEADER, 0x130);
    p.Gap(line, FRAME_MARGINS_TOP);
    const uint32_t own = Child(PT_SEARCH_CHILD_OWN_LISTING);
    if (own && FrameIsShown(own)) {
        // The check and the description share a row as tall as the taller of them.
        const Rect2f row = p.Rect();
        p.Place(PT_SEARCH_CHILD_OWN_LISTING, 0x86);
        FrameMarginsParams width{0x2, Coord2f{DESCRIPTION_WIDTH, 0}, {}, {}};
        p.Place(PT_SEARCH_CHILD_DESCRIPTION, 0xA, &width);
        const float h = std::max(FrameGetDesiredSize(own).y,
                                 FrameGetDesiredSize(Child(PT_SEARCH_CHILD_DESCRIPTION)).y);
        p.Rect() = row;
        p.Gap(h, FRAME_MARGINS_TOP);
    }
    p.Place(PT_SEARCH_CHILD_SHOW_ALL, 0x114);
    p.Gap(line, FRAME_MARGINS_TOP);
    FrameMarginsParams minWidth{0x4, Coord2f{BUTTON_MIN_WIDTH, 0}, {}, {}};
    const Rect2f bottom = p.Rect();
    for (uint32_t code : LEFT_BUTTONS)
        p.Place(code, 0x85, &minWidth);
    for (uint32_t code : RIGHT_BUTTONS)
        p.Place(code, 0x89, &minWidth);
    float buttons = 0;
    for (const ButtonRow& b : BUTTONS)
        if (const uint32_t button = Child(b.code); button && FrameIsShown(button))
            buttons = std::max(buttons, FrameGetDesiredSize(button).y);
    p.Rect() = bottom;
    p.Gap(buttons, FRAME_MARGINS_BOTTOM);
    // Consumed, so that a measure counts the tabs below the rows above them.
    p.Place(PT_SEARCH_CHILD_TABS, 0x160);
}

} // namespace ptsearch

// Messages from PT_SEARCH_UI_MSG_FIRST up go to the object if there is one; without it they fall
// through to the control base like the others. Measuring has its own path because OnMeasured must
// run after the base classes, or their size would replace the page's.
int PtSearchProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    using ptsearch::Search;
    if (hdr->msgId >= PT_SEARCH_UI_MSG_FIRST)
        if (Search* s = GmCtlFind<Search>(hdr)) {
            const int answer = s->OnUiMsg(hdr->msgId, p1);
            return PtSearchHandled(hdr, p1, p2, answer);
        }
    if (hdr->msgId == FRAME_MSG_MEASURE)
        return UiCtlMeasureAfterBase<Search>(hdr, p1, p2);
    return UiCtlProc<Search>(hdr, p1, p2);
}
