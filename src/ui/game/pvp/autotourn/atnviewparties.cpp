/*
 * Shows the parties of one tournament instance, grouped into sections, under a detail panel, a
 * status line, two drop-downs and buttons. The Parties view takes messages for tournament,
 * instance, filter and refresh and passes them on to PartyList. On refresh, PartyList has
 * AtnPlaceParties arrange the parties, makes a Section for each section number it meets and sends
 * it the parties, and the Section makes a PartyEntry for each. User choices go to the parent as
 * notifications, and the view changes only when the matching message arrives. The tournament has
 * to be set before the instance, because the instance message forwards both ids.
 */
#include "base/rtl/array.h"
#include "base/rtl/log.h"
#include "controls/ctlbutton.h"
#include "controls/ctldropdown.h"
#include "controls/ctlframelist.h"
#include "controls/ctltext.h"
#include "controls/ctlview.h"
#include "event/frame/frameapi.h"
#include "text/coded.h"
#include "ui/controls/uictlbtn.h"
#include "ui/controls/uictldrop.h"
#include "ui/controls/uictllist.h"
#include "ui/controls/uictlscroll.h"
#include "ui/controls/uictlsmall.h"
#include "ui/game/party/ptsearch.h"
#include "ui/game/party/ptsearchparts.h"
#include "ui/game/pvp/autotourn/atnmain.h"
#include "ui/game/pvp/autotourn/atntourn.h"
#include "ui/game/screen/gmctlbase.h"
#include "ui/root/uiart.h"

#include <algorithm>
#include <cstdio>
#include <utility>

namespace atnviewparties {

constexpr uint32_t TEXT_BACK = 27, TEXT_CLOSE = 40;
constexpr uint32_t TEXT_STATUS_OPEN = 59860, TEXT_STATUS_REGISTRATION = 59858;
constexpr uint32_t TEXT_STATUS = 73505;
constexpr uint32_t TEXT_INSTANCE = 63059, TEXT_OWN_INSTANCE = 63060, TEXT_INSTANCE_OPEN = 63454;
constexpr uint32_t TEXT_FILTER_STANDINGS = 64053, TEXT_FILTER_MATCHES = 64051;
constexpr uint32_t TEXT_NO_PARTIES_OPEN = 61758, TEXT_NO_PARTIES = 61759;
constexpr uint32_t TEXT_SECTION_ROUND = 73507, TEXT_SECTION_PLAYING = 73509;
constexpr uint32_t TEXT_SECTION_STANDINGS = 73508;
constexpr uint32_t TEXT_NAME_TAG = 2654, TEXT_NAME = 8, TEXT_NAME_NUMBER = 61757;
constexpr uint32_t TEXT_NAME_PHASE = 64873, TEXT_NUMBER = 4, TEXT_NO_RANK = 63455;
constexpr uint32_t TEXT_RESULTS = 59857, TEXT_SCORE = 59855;
constexpr uint32_t TEXT_HEADER_RANK_0 = 59850, TEXT_HEADER_RANK_1 = 59849;
constexpr uint32_t HEADER_TEXT_STYLE = 3;
constexpr uint32_t ATN_HEADER_CHILD_LINE = 0;
// Header titles by entry column: name, rank, results, score, state.
constexpr uint32_t s_headerTexts[5] = {59851, TEXT_HEADER_RANK_0, 59853, 59852, 61754};
constexpr uint32_t CHILD_STYLES = 0x100, BUTTON_STYLES = 0x20100, STATUS_STYLES = 0x80100;
constexpr uint32_t STATUS_TEXT_STYLE = 8, VIEW_STYLES = 0x20000;
constexpr uint32_t SECTION_HEADER_STYLES = 0x300, SECTION_LIST_STYLES = 0x4200;
constexpr uint32_t NAME_STYLES = 0xa0000, COLUMN_STYLES = 0xa4000;
constexpr uint32_t COLOR_PLAIN = 0xFFF0F0F0, COLOR_OUT = 0xFFA0A0A0;
// The filter before one is set; it differs from both values the filter menu offers, 0 and 1.
constexpr uint32_t FILTER_NONE = 2;
constexpr float ENTRY_HEIGHT = 32.0f;
// PartyEntry and PartyHeader both use these widths, so changing one moves the titles and the
// columns together.
constexpr float RANK_WIDTH = 40.0f, STATE_WIDTH = 100.0f, RESULTS_WIDTH = 80.0f,
                SCORE_WIDTH = 80.0f;

// An entry's payload: its section, the phase, its pair slot and the party.
struct PartyShown {
    // The section is 0 during registration, 1 for the current round and 2 for the standings, as
    // AtnPlaceParties assigns them.
    uint32_t section, phase, slot;
    AtnParty party;
};

// The status line's text for a tournament.
const char16_t* StatusText(const AtnTournament& t) {
    // Periods 0 and 5 share one fixed text and period 1 has its own; for the others
    // AtnFormatStatus supplies the inner text.
    if (t.period == 0 || t.period == 5)
        return TextEncodeId(TEXT_STATUS_OPEN);
    if (t.period == 1)
        return TextEncodeId(TEXT_STATUS_REGISTRATION);
    return TextEncode(TEXT_STATUS, TEXT_PARAM_CODED1, AtnFormatStatus(t), 0);
}

// ---- Party entry ----

class PartyEntry final : public CUiCtl {
  public:
    void OnCreate(void* const*) override {
        FrameCreate(FrameId(), NAME_STYLES, ATN_PARTY_CHILD_NAME, CtlTextProc, nullptr, nullptr);
        // Relies on the column codes being consecutive from rank to state; Set walks the same
        // range.
        for (uint32_t code = ATN_PARTY_CHILD_RANK; code <= ATN_PARTY_CHILD_STATE; ++code)
            FrameCreate(FrameId(), COLUMN_STYLES, code, CtlTextProc, nullptr, nullptr);
    }
    // Fills every column from one payload. The section decides which figures are shown and the
    // phase which columns are visible.
    void Set(const PartyShown& s) {
        m_slot = s.slot;
        const AtnParty& p = s.party;
        // Names and tags come from the server as plain text.
        const char16_t* name =
            p.tag && p.tag[0]
                ? TextEncode(TEXT_NAME_TAG, TEXT_PARAM_LITERAL1, p.name ? p.name : u"",
                             TEXT_PARAM_LITERAL1 + 1, p.tag, 0)
                : TextEncode(TEXT_NAME, TEXT_PARAM_LITERAL1, p.name ? p.name : u"", 0);
        // A number takes precedence and is added in any phase. Without one the name gets the phase
        // wording, except during registration, where it stays bare.
        if (p.number)
            name =
                TextEncode(TEXT_NAME_NUMBER, TEXT_PARAM_CODED1, name, TEXT_PARAM_NUM1, p.number, 0);
        else if (s.phase != ATN_PHASE_REGISTRATION)
            name = TextEncode(TEXT_NAME_PHASE, TEXT_PARAM_CODED1, name, 0);
        // Grey applies only to section 2 while the tournament is playing; after the finish the
        // same section is drawn in the plain colour.
        const uint32_t colour =
            s.phase == ATN_PHASE_PLAYING && s.section == 2 ? COLOR_OUT : COLOR_PLAIN;
        // Section 1 shows the figures of the current round; the other sections show those of the
        // whole tournament.
        const bool round = s.section == 1;
        const uint32_t* r = round ? p.round : p.whole;
        const uint32_t* score = round ? p.roundScore : p.wholeScore;
        char16_t digits[16];
        char narrow[16];
        // Padded to at least three digits: 7 becomes 007, while 1234 stays as it is. A 32-bit
        // value has at most ten digits, so the buffer holds it.
        snprintf(narrow, sizeof narrow, "%03u", unsigned(score[0]));
        uint32_t n = 0;
        // The text parameter needs 16-bit characters; digits can be widened one by one. The bound
        // leaves room for the terminator.
        for (; narrow[n] && n + 1 < 16; ++n)
            digits[n] = char16_t(narrow[n]);
        digits[n] = 0;
        // Ordered by child code, because the loop below uses the code as index. The first results
        // number is a sum: with r = {3, 1, 0, 2} the text gets 5, 1 and 0.
        const char16_t* texts[5] = {
            name,
            p.rank ? TextEncode(TEXT_NUMBER, TEXT_PARAM_NUM1, p.rank, 0)
                   : TextEncodeId(TEXT_NO_RANK),
            TextEncode(TEXT_RESULTS, TEXT_PARAM_NUM1, r[0] + r[3], TEXT_PARAM_NUM1 + 1, r[1],
                       TEXT_PARAM_NUM1 + 2, r[2], 0),
            TextEncode(TEXT_SCORE, TEXT_PARAM_NUM1, score[1], TEXT_PARAM_LITERAL1, digits, 0),
            TextEncodeId(AtnPartyStateText(p.state)),
        };
        // During registration only the name is shown. PlaceColumns skips hidden columns, so the
        // name then gets the full width.
        const bool columns = s.phase != ATN_PHASE_REGISTRATION;
        for (uint32_t code = 0; code <= ATN_PARTY_CHILD_STATE; ++code) {
            const uint32_t c = FrameGetChild(FrameId(), code);
            if (!c)
                continue;
            CtlTextSetCodedText(c, texts[code]);
            CtlTextSetColor(c, &colour);
            FrameShow(c, code == ATN_PARTY_CHILD_NAME || columns);
        }
        FrameInvalidateLayout(FrameId());
    }
    uint32_t Slot() const { return m_slot; }
    void OnMeasure(const FrameMsgMeasure* m) override {
        if (m && m->result)
            *m->result = Coord2f{m->w, ENTRY_HEIGHT};
    }
    void OnLayout(const FrameMsgRectChanged* r) override {
        if (!r)
            return;
        CPtSearchPlacer p(FrameId(), r->clientSize, nullptr);
        for (uint32_t edge :
             {FRAME_MARGINS_TOP, FRAME_MARGINS_BOTTOM, FRAME_MARGINS_LEFT, FRAME_MARGINS_RIGHT})
            p.Gap(4, edge);
        PlaceColumns(&p);
    }
    // Rank at the left; state, results and score from the right edge inwards; the name between.
    void PlaceColumns(CPtSearchPlacer* p) const {
        // Each column takes its width plus 2 units from its edge; a missing or hidden one takes
        // nothing.
        auto column = [this, p](uint32_t code, float width, uint32_t edge) {
            const uint32_t c = FrameGetChild(FrameId(), code);
            if (!c || !FrameIsShown(c))
                return;
            FrameMarginsParams w{0x1, Coord2f{width, 0}, {}, {}};
            p->Place(code, FRAME_MARGINS_FILL_HEIGHT | edge, &w);
            p->Gap(width + 2, edge);
        };
        // The calls run from the edges inwards, so state ends up outermost at the right.
        // PartyHeader::OnLayout repeats this order and has to change along with it.
        column(ATN_PARTY_CHILD_RANK, RANK_WIDTH, FRAME_MARGINS_LEFT);
        column(ATN_PARTY_CHILD_STATE, STATE_WIDTH, FRAME_MARGINS_RIGHT);
        column(ATN_PARTY_CHILD_RESULTS, RESULTS_WIDTH, FRAME_MARGINS_RIGHT);
        column(ATN_PARTY_CHILD_SCORE, SCORE_WIDTH, FRAME_MARGINS_RIGHT);
        // Placed last to fill the remainder. An entry 500 wide has 492 after the edge gaps; rank
        // takes 42 and the right columns 102 + 82 + 82 = 266, which leaves 184.
        p->Place(ATN_PARTY_CHILD_NAME, 0x60);
    }

  private:
    // One past the single slot until Set stores the slot of a party.
    uint32_t m_slot = ATN_SLOT_SINGLE + 1;
};

// ---- Section ----

class Section final : public CGmStackCtl {
  public:
    // The header starts with a placeholder name; SetKind gives it the real one, or hides it.
    void OnCreate(void* const*) override {
        FrameCreate(FrameId(), SECTION_HEADER_STYLES, ATN_SECTION_CHILD_HEADER,
                    UiCtlGroupHeaderProc, AtnCoded(TextEncodeId(ATN_TEXT_NONE)), nullptr);
        FrameCreate(FrameId(), SECTION_LIST_STYLES, ATN_SECTION_CHILD_LIST, CtlFrameListProc,
                    nullptr, nullptr);
    }
    void Add(const PartyShown& s) {
        const uint32_t list = FrameGetChild(FrameId(), ATN_SECTION_CHILD_LIST);
        if (!list)
            return;
        // Entries are told apart by their order, not their code.
        if (const uint32_t e =
                CtlFrameListAddItem(list, 0, m_count + 1, AutoTournPartyEntryProc, nullptr)) {
            // The entry procedure listens for this same message id, so one id carries the payload
            // from PartyList to the section and on to the entry. The payload is read during the
            // call.
            FrameSendMsg(e, ATN_SECTION_MSG_ADD, const_cast<PartyShown*>(&s), nullptr);
            // Counted only after the item was made, so codes run from 1 without holes.
            ++m_count;
        }
    }
    void Clear() {
        if (const uint32_t list = FrameGetChild(FrameId(), ATN_SECTION_CHILD_LIST))
            FrameSendMsg(list, CTL_FRAMELIST_MSG_CLEAR, nullptr, nullptr);
        // Reset together with the list so that the next entry gets code 1 again.
        m_count = 0;
    }
    // Has to run before the user can fold the section, because the kind selects the stored flag.
    void SetKind(uint32_t kind, uint32_t phase) {
        m_kind = kind;
        const uint32_t header = FrameGetChild(FrameId(), ATN_SECTION_CHILD_HEADER);
        const uint32_t list = FrameGetChild(FrameId(), ATN_SECTION_CHILD_LIST);
        // Kind 0 has no header, so it could never be unfolded; its list is shown whatever the
        // preferences say.
        if (kind == 0) {
            if (header)
                FrameShow(header, false);
            if (list)
                FrameShow(list, true);
        } else {
            const uint32_t text = kind == 1                    ? TEXT_SECTION_ROUND
                                  : phase == ATN_PHASE_PLAYING ? TEXT_SECTION_PLAYING
                                                               : TEXT_SECTION_STANDINGS;
            // The preference stores collapsed, not open, so a flag of 0 means the section is open.
            // Pref reads m_kind, which is why the kind is stored first.
            const bool open = !AtnSvc().prefGetFlag(Pref());
            if (header) {
                FrameShow(header, true);
                FrameSendMsg(header, UI_GROUP_HEADER_MSG_SET_NAME, AtnCoded(TextEncodeId(text)),
                             nullptr);
                FrameSendMsg(header, UI_GROUP_HEADER_MSG_SET_OPEN, AtnWord(open), nullptr);
            }
            if (list)
                FrameShow(list, open);
        }
        FrameInvalidateLayout(FrameId());
    }
    void OnNotify(const FrameNotify* n) override {
        // Folding is saved only for kinds 1 and 2, which have a preference of their own; the
        // starting kind 3 is turned away here as well.
        if (!n || n->code != ATN_SECTION_CHILD_HEADER ||
            n->notifyId != UI_GROUP_HEADER_NOTIFY_OPEN || m_kind == 0 || m_kind > 2)
            return;
        const bool open = n->param1 != nullptr;
        // Inverted again for storing: opening writes 0, closing writes 1.
        AtnSvc().prefSetFlag(Pref(), open ? 0 : 1);
        if (const uint32_t list = FrameGetChild(FrameId(), ATN_SECTION_CHILD_LIST))
            FrameShow(list, open);
        FrameInvalidateLayout(FrameId());
        // The section is itself an item of the outer list, and folding changes its height, so its
        // size has to be worked out anew besides its inner layout.
        FrameUpdateSize(FrameId());
    }

  private:
    Coord2f Arrange(Coord2f size, bool place) override {
        Coord2f used{0, 0};
        CPtSearchPlacer p(FrameId(), size, place ? nullptr : &used);
        p.Place(ATN_SECTION_CHILD_HEADER, 0x130);
        p.Place(ATN_SECTION_CHILD_LIST, 0x130);
        return used;
    }
    // Anything but kind 1 maps to the standings flag, so callers rule out kind 0 beforehand.
    uint32_t Pref() const {
        return m_kind == 1 ? ATN_PREF_ROUND_COLLAPSED : ATN_PREF_STANDING_COLLAPSED;
    }
    // Kind 3 stands for not set yet.
    uint32_t m_kind = 3;
    // Number of entries, and also the code of the last one.
    uint32_t m_count = 0;
};

// ---- Column header ----

// The column titles over the party entries, laid out with the entries' column widths.
class PartyHeader final : public CUiCtl {
  public:
    void OnCreate(void* const*) override {
        FrameCreate(FrameId(), 0, ATN_HEADER_CHILD_LINE, UiCtlDividerProc, nullptr, nullptr);
        for (uint32_t i = 0; i < 5; ++i) {
            const uint32_t code = ATN_PARTY_CHILD_NAME + i;
            // Title i belongs to entry column i and gets child code i + 1, so the name column,
            // code 0, does not collide with the line.
            if (const uint32_t t =
                    FrameCreate(FrameId(), code == ATN_PARTY_CHILD_RANK ? 0x82000 : 0x84000,
                                HeaderCode(code), CtlTextProc, nullptr, nullptr)) {
                FrameSetTextStyle(t, HEADER_TEXT_STYLE);
                CtlTextSetCodedText(t, TextEncodeId(s_headerTexts[i]));
            }
        }
    }
    // Only type 1 changes the rank title; every other value, including the 0 sent for an unknown
    // tournament, gives the default one.
    void SetType(uint32_t type) {
        if (const uint32_t t = FrameGetChild(FrameId(), HeaderCode(ATN_PARTY_CHILD_RANK)))
            CtlTextSetCodedText(t,
                                TextEncodeId(type == 1 ? TEXT_HEADER_RANK_1 : TEXT_HEADER_RANK_0));
    }
    void OnMeasure(const FrameMsgMeasure* m) override {
        // The row is as high as one line of text plus 6 units, at whatever width it is offered.
        if (m && m->result)
            *m->result = Coord2f{m->w, FrameGetTextHeight(FrameId()) + 6};
    }
    void OnLayout(const FrameMsgRectChanged* r) override {
        if (!r)
            return;
        CPtSearchPlacer p(FrameId(), r->clientSize, nullptr);
        p.Place(ATN_HEADER_CHILD_LINE, 0x121);
        for (uint32_t edge : {FRAME_MARGINS_LEFT, FRAME_MARGINS_RIGHT})
            p.Gap(4, edge);
        // Unlike the entries' version this does not test visibility, because PartyList hides the
        // header as a whole when the columns are hidden.
        auto column = [&p](uint32_t code, float width, uint32_t edge) {
            FrameMarginsParams w{0x1, Coord2f{width, 0}, {}, {}};
            p.Place(HeaderCode(code), FRAME_MARGINS_FILL_HEIGHT | edge, &w);
            p.Gap(width + 2, edge);
        };
        column(ATN_PARTY_CHILD_RANK, RANK_WIDTH, FRAME_MARGINS_LEFT);
        column(ATN_PARTY_CHILD_STATE, STATE_WIDTH, FRAME_MARGINS_RIGHT);
        column(ATN_PARTY_CHILD_RESULTS, RESULTS_WIDTH, FRAME_MARGINS_RIGHT);
        column(ATN_PARTY_CHILD_SCORE, SCORE_WIDTH, FRAME_MARGINS_RIGHT);
        p.Place(HeaderCode(ATN_PARTY_CHILD_NAME), 0x60);
    }
    // Header child codes: the entry's column code + 1 (0 is the separator line).
    static uint32_t HeaderCode(uint32_t column) { return column + 1; }
};

// ---- Party list ----

class PartyList final : public CGmStackCtl {
  public:
    void OnCreate(void* const*) override {
        // The view's content is a frame list whose items are the sections; each section holds a
        // list of entries in turn.
        CtlViewContent content = {CTL_FRAMELIST_STYLE_FIT_WIDTH, CtlFrameListProc, nullptr};
        if (const uint32_t view = FrameCreate(FrameId(), VIEW_STYLES, ATN_PARTYLIST_CHILD_VIEW,
                                              UiCtlViewProc, &content, nullptr))
            FrameAddClass(view, UiArtPanelProc, 0);
        CtlViewContent text = {0, CtlTextProc, nullptr};
        if (const uint32_t view = FrameCreate(FrameId(), VIEW_STYLES, ATN_PARTYLIST_CHILD_EMPTY,
                                              UiCtlViewProc, &text, nullptr))
            FrameAddClass(view, UiArtPanelProc, 0);
        // Hidden until Refresh knows the phase and whether there are parties.
        if (const uint32_t header = FrameCreate(FrameId(), 0, ATN_PARTYLIST_CHILD_HEADER,
                                                AutoTournPartyHeaderProc, nullptr, nullptr))
            FrameShow(header, false);
    }
    // Switches to another tournament or instance and drops the old sections at once. The new
    // parties appear only with the next Refresh.
    void Set(uint32_t tournament, uint32_t instance) {
        m_tournId = tournament;
        m_instance = instance;
        if (const uint32_t list = Sections())
            FrameSendMsg(list, CTL_FRAMELIST_MSG_CLEAR, nullptr, nullptr);
        AtnTournament t;
        if (const uint32_t header = FrameGetChild(FrameId(), ATN_PARTYLIST_CHILD_HEADER))
            FrameSendMsg(header, ATN_HEADER_MSG_TYPE,
                         AtnWord(AtnSvc().getTournament(tournament, &t) ? t.type : 0), nullptr);
    }
    // Only stored; the parties are arranged by it at the next Refresh.
    void SetFilter(uint32_t filter) { m_filter = filter; }
    void Refresh();

  private:
    Coord2f Arrange(Coord2f size, bool place) override {
        Coord2f used{0, 0};
        for (uint32_t code : {ATN_PARTYLIST_CHILD_VIEW, ATN_PARTYLIST_CHILD_EMPTY}) {
            // The party view and the empty text are alternatives over the same area, so each gets
            // a fresh placer with the full room. Only the party view gives up space for the column
            // header.
            CPtSearchPlacer p(FrameId(), size, place ? nullptr : &used);
            if (code == ATN_PARTYLIST_CHILD_VIEW)
                p.Place(ATN_PARTYLIST_CHILD_HEADER, 0x130);
            p.Place(code, 0x60);
        }
        return used;
    }
    uint32_t Sections() const {
        return PtSearchViewList(FrameGetChild(FrameId(), ATN_PARTYLIST_CHILD_VIEW));
    }

    uint32_t m_tournId = 0;
    uint32_t m_instance = 0;
    uint32_t m_phase = ATN_PHASE_UNKNOWN;
    uint32_t m_filter = FILTER_NONE;
};

// Rebuilds all sections from the current data, so entries and sections keep no state across it
// except the fold flags in the preferences.
void PartyList::Refresh() {
    const uint32_t list = Sections();
    if (list)
        FrameSendMsg(list, CTL_FRAMELIST_MSG_CLEAR, nullptr, nullptr);
    AtnTournament t;
    // The list was cleared before this, so a tournament that is gone leaves no stale entries
    // behind.
    if (!m_tournId || !AtnSvc().getTournament(m_tournId, &t))
        return;
    m_phase = AtnPhaseOf(t);
    CArray<AtnParty> parties(32);
    AtnGetParties(m_tournId, m_instance, &parties);
    CArray<AtnPlacement> placed(32);
    // The placements refer to parties by index, so the array must stay unchanged until the loop is
    // done.
    AtnPlaceParties(parties, m_phase, m_filter, &placed);
    // Without a list the loop is skipped, but the header and the empty text below are still
    // brought up to date.
    for (uint32_t i = 0; list && i < placed.Count(); ++i) {
        const AtnPlacement& a = placed[i];
        // The section number doubles as the item code. For sections 1, 1, 2 the first party
        // creates section 1, the second finds it and the third creates section 2; a section
        // without parties never gets a frame.
        uint32_t section = CtlFrameListGetItemFrameId(list, a.section);
        if (!section) {
            section = CtlFrameListAddItem(list, 0, a.section, AutoTournPartyCategoryProc, nullptr);
            // Order matters: AutoTournPartyCategoryProc reads these as kind and then phase. The
            // section reads them during the send, so a local array is enough.
            const uint32_t kind[2] = {a.section, m_phase};
            if (section)
                FrameSendMsg(section, ATN_SECTION_MSG_KIND, const_cast<uint32_t*>(kind), nullptr);
        }
        PartyShown shown{a.section, m_phase, a.slot, parties[a.index]};
        if (section)
            FrameSendMsg(section, ATN_SECTION_MSG_ADD, &shown, nullptr);
    }
    // Taken from the party list itself, not from the placements, so the empty text appears only if
    // the instance really has no parties.
    const bool any = parties.Count() != 0;
    if (const uint32_t header = FrameGetChild(FrameId(), ATN_PARTYLIST_CHILD_HEADER))
        FrameShow(header, any && m_phase != ATN_PHASE_REGISTRATION);
    if (const uint32_t view = FrameGetChild(FrameId(), ATN_PARTYLIST_CHILD_VIEW))
        FrameShow(view, any);
    if (const uint32_t empty = FrameGetChild(FrameId(), ATN_PARTYLIST_CHILD_EMPTY)) {
        FrameShow(empty, !any);
        // The text control sits inside the view, which is why it is fetched as the view's content.
        if (const uint32_t text = PtSearchViewList(empty))
            CtlTextSetCodedText(text, TextEncodeId(m_phase == ATN_PHASE_REGISTRATION
                                                       ? TEXT_NO_PARTIES_OPEN
                                                       : TEXT_NO_PARTIES));
    }
    FrameInvalidateLayout(FrameId());
}

// ---- Parties view ----

class Parties final : public CGmStackCtl {
  public:
    void OnCreate(void* const*) override {
        const uint32_t f = FrameId();
        FrameCreate(f, CHILD_STYLES, ATN_PARTIES_CHILD_DETAIL, AutoTournDetailProc, nullptr,
                    nullptr);
        FrameCreate(f, BUTTON_STYLES, ATN_PARTIES_CHILD_BACK, UiCtlBtnProc,
                    AtnCoded(TextEncodeId(TEXT_BACK)), nullptr);
        FrameCreate(f, BUTTON_STYLES, ATN_PARTIES_CHILD_CLOSE, UiCtlBtnProc,
                    AtnCoded(TextEncodeId(TEXT_CLOSE)), nullptr);
        if (const uint32_t status = FrameCreate(f, STATUS_STYLES, ATN_PARTIES_CHILD_STATUS,
                                                CtlTextProc, nullptr, nullptr))
            FrameSetTextStyle(status, STATUS_TEXT_STYLE);
        FrameCreate(f, CHILD_STYLES, ATN_PARTIES_CHILD_INSTANCE, UiCtlDropListProc, nullptr,
                    nullptr);
        // The menu button carries the matches title from the start; its entries are added when the
        // menu asks for them.
        UiDropMenuCreate menu = {UiCtlBtnProc, AtnCoded(TextEncodeId(TEXT_FILTER_MATCHES))};
        FrameCreate(f, CHILD_STYLES, ATN_PARTIES_CHILD_FILTER, UiCtlDropMenuProc, &menu, nullptr);
        FrameCreate(f, 0, ATN_PARTIES_CHILD_LIST, AutoTournPartyListProc, nullptr, nullptr);
    }
    void OnExMsg(uint32_t msgId, void* p1);
    void OnNotify(const FrameNotify* n) override;

  private:
    Coord2f Arrange(Coord2f size, bool place) override;
    uint32_t Child(uint32_t code) const { return FrameGetChild(FrameId(), code); }
    void ToDetail(uint32_t msg, uintptr_t p1 = 0) {
        if (const uint32_t d = Child(ATN_PARTIES_CHILD_DETAIL))
            FrameSendMsg(d, msg, AtnWord(p1), nullptr);
    }
    void ToList(uint32_t msg, void* p1 = nullptr) {
        if (const uint32_t d = Child(ATN_PARTIES_CHILD_LIST))
            FrameSendMsg(d, msg, p1, nullptr);
    }
    // Tells whether the tournament has vanished and, if so, asks the parent to leave the view:
    // back if that button is visible, otherwise close. Callers return at once on true, since the
    // parent has already been told to move on.
    bool Gone() {
        AtnTournament t;
        if (AtnSvc().getTournament(m_tournId, &t))
            return false;
        const uint32_t back = Child(ATN_PARTIES_CHILD_BACK);
        FrameNotifyParent(FrameId(),
                          back && FrameIsShown(back) ? ATN_PARTIES_NOTIFY_BACK
                                                     : ATN_PARTIES_NOTIFY_CLOSE,
                          nullptr, nullptr);
        return true;
    }
    void RebuildInstances();
    void ShowFilter() {
        // During registration the parties are in a single section, so there is nothing for the
        // filter to switch; the same goes for a tournament without instances.
        if (const uint32_t filter = Child(ATN_PARTIES_CHILD_FILTER))
            FrameShow(filter, m_phase != ATN_PHASE_REGISTRATION && m_instanceCount != 0);
    }

    uint32_t m_instanceCount = 0;
    // Instances count from 1, and 0 means none chosen yet. The drop-down row is this number minus
    // 1.
    uint32_t m_instance = 0;
    uint32_t m_phase = ATN_PHASE_UNKNOWN;
    uint32_t m_tournId = 0;
};

// Refills the instance drop-down from m_instanceCount and m_phase, so both have to be up to date
// before the call.
void Parties::RebuildInstances() {
    const uint32_t drop = Child(ATN_PARTIES_CHILD_INSTANCE);
    if (!drop)
        return;
    FrameSendMsg(drop, CTL_DROPLIST_MSG_CLEAR, nullptr, nullptr);
    FrameShow(drop, m_instanceCount != 0);
    const uint32_t own = AtnSvc().ownInstance(m_tournId);
    for (uint32_t i = 1; i <= m_instanceCount; ++i) {
        // The registration text wins over the own-instance text. After registration, with 3
        // instances and own instance 2, only the second row is marked as the player's own.
        const uint32_t text = m_phase == ATN_PHASE_REGISTRATION ? TEXT_INSTANCE_OPEN
                              : i == own                        ? TEXT_OWN_INSTANCE
                                                                : TEXT_INSTANCE;
        CtlDropListAddItem(drop, TextEncode(text, TEXT_PARAM_NUM1, i, 0), i);
    }
    // Clearing the list lost its selection, so it is restored; a number beyond the count selects
    // nothing.
    if (m_instance >= 1 && m_instance <= m_instanceCount)
        CtlDropListSetSelection(drop, int32_t(m_instance - 1));
}

void Parties::OnExMsg(uint32_t msgId, void* p1) {
    switch (msgId) {
    case ATN_PARTIES_MSG_SHOW_BACK:
        if (const uint32_t back = Child(ATN_PARTIES_CHILD_BACK))
            FrameShow(back, p1 != nullptr);
        FrameInvalidateLayout(FrameId());
        break;
    case ATN_PARTIES_MSG_REFRESH: {
        // Needs both a tournament and an instance. Gone may already have sent the parent away, so
        // nothing is touched after it returns true.
        if (!m_tournId || !m_instance || Gone())
            return;
        ToList(ATN_PARTYLIST_MSG_REFRESH);
        ToDetail(ATN_DETAIL_MSG_REFILL);
        // Gone keeps its copy of the record to itself, so it is read again for the status line.
        AtnTournament t;
        if (AtnSvc().getTournament(m_tournId, &t))
            if (const uint32_t status = Child(ATN_PARTIES_CHILD_STATUS))
                CtlTextSetCodedText(status, StatusText(t));
        break;
    }
    case ATN_PARTIES_MSG_INSTANCE: {
        const uint32_t instance = AtnWordOf(p1);
        // Instance 0 has no row: the subtraction below would turn it into row -1, so the message
        // is dropped and the old instance stays.
        if (!instance) {
            LogMsg(LOG_ERROR, "AutoTourn: instance 0 asked for; ignored");
            return;
        }
        m_instance = instance;
        // The number may arrive before its row exists. It is kept all the same, and
        // RebuildInstances selects the row once the count reaches it.
        if (const uint32_t drop = Child(ATN_PARTIES_CHILD_INSTANCE);
            drop && instance <= CtlDropListGetCount(drop))
            CtlDropListSetSelection(drop, int32_t(instance - 1));
        // Lent to the list only for the send: its procedure reads tournament and instance in this
        // order.
        uint32_t key[2] = {m_tournId, m_instance};
        ToList(ATN_PARTYLIST_MSG_SET, key);
        break;
    }
    case ATN_PARTIES_MSG_FILTER:
        // Written to the preferences first, so the choice outlives this view; the list then keeps
        // its own copy for the next refresh.
        AtnSvc().prefSetValue(ATN_PREF_FILTER, AtnWordOf(p1));
        ToList(ATN_PARTYLIST_MSG_FILTER, p1);
        break;
    case ATN_PARTIES_MSG_UPDATED: {
        if (!m_tournId || Gone())
            return;
        ToDetail(ATN_DETAIL_MSG_REFILL);
        AtnTournament t;
        if (!AtnSvc().getTournament(m_tournId, &t))
            return;
        const uint32_t phase = AtnPhaseOf(t);
        // Compared before the stored values are overwritten. Rebuilding clears the drop-down, so
        // it is done only if the phase or the number of instances differs.
        const bool changed = phase != m_phase || t.instanceCount != m_instanceCount;
        m_instanceCount = t.instanceCount;
        if (phase != m_phase) {
            m_phase = phase;
            ShowFilter();
        }
        if (changed)
            RebuildInstances();
        break;
    }
    case ATN_PARTIES_MSG_TOURNAMENT: {
        m_tournId = AtnWordOf(p1);
        ToDetail(ATN_DETAIL_MSG_SET, m_tournId);
        AtnTournament t;
        const bool known = AtnSvc().getTournament(m_tournId, &t);
        // An unknown tournament gives no instances, and with a count of 0 both drop-downs are
        // hidden below.
        m_instanceCount = known ? t.instanceCount : 0;
        m_phase = known ? AtnPhaseOf(t) : ATN_PHASE_UNKNOWN;
        // Both calls read the count and the phase, so they have to follow the assignments above.
        RebuildInstances();
        ShowFilter();
        break;
    }
    default:
        break;
    }
}

// Passes the user's actions up without acting on them; the parent decides and answers with
// messages to OnExMsg.
void Parties::OnNotify(const FrameNotify* n) {
    if (!n)
        return;
    switch (n->code) {
    case ATN_PARTIES_CHILD_BACK:
        if (n->notifyId == CTLBTN_NOTIFY_CLICK)
            FrameNotifyParent(FrameId(), ATN_PARTIES_NOTIFY_BACK, nullptr, nullptr);
        break;
    case ATN_PARTIES_CHILD_CLOSE:
        if (n->notifyId == CTLBTN_NOTIFY_CLICK)
            FrameNotifyParent(FrameId(), ATN_PARTIES_NOTIFY_CLOSE, nullptr, nullptr);
        break;
    case ATN_PARTIES_CHILD_INSTANCE:
        if (n->notifyId == CTL_DROPLIST_NOTIFY_SELECTION) {
            const int32_t row = CtlDropListSelectionOf(n->param1);
            // A negative row means no selection, and a row past the count is ignored. Row 2 is
            // reported as instance 3.
            if (row >= 0 && uint32_t(row) < m_instanceCount)
                FrameNotifyParent(FrameId(), ATN_PARTIES_NOTIFY_INSTANCE, AtnWord(row + 1),
                                  nullptr);
        }
        break;
    case ATN_PARTIES_CHILD_FILTER:
        // The entries are added each time the menu asks. Their user data is what AtnPlaceParties
        // takes as filter: 1 lists parties singly, 0 keeps opponents in pairs.
        if (n->notifyId == UI_DROPMENU_NOTIFY_FILL) {
            for (auto [value, text] :
                 {std::pair{1u, TEXT_FILTER_STANDINGS}, std::pair{0u, TEXT_FILTER_MATCHES}}) {
                UiDropMenuEntryRecord entry = {.userData = value,
                                               .create = {.entryProc = nullptr,
                                                          .iconProc = nullptr,
                                                          .iconParam = nullptr,
                                                          .text = TextEncodeId(text)}};
                FrameSendMsg(n->frameId, UI_DROPMENU_MSG_ADD_ENTRY, &entry, nullptr);
            }
        } else if (n->notifyId == UI_DROPMENU_NOTIFY_CHOSEN) {
            // The chosen entry's user data is the filter value.
            const uint32_t filter = UiDropMenuChosenData(n->param1);
            FrameNotifyParent(FrameId(), ATN_PARTIES_NOTIFY_FILTER, AtnWord(filter), nullptr);
        }
        break;
    default:
        break;
    }
}

Coord2f Parties::Arrange(Coord2f size, bool place) {
    Coord2f used{0, 0};
    CPtSearchPlacer p(FrameId(), size, place ? nullptr : &used);
    const float line = FrameGetTextHeight(FrameId());
    p.Place(ATN_PARTIES_CHILD_DETAIL, 0x130);
    p.Gap(line, FRAME_MARGINS_TOP);
    // The tallest visible control sets the height for the whole row, so the status text and the
    // drop-downs line up.
    float row = 0;
    for (uint32_t code :
         {ATN_PARTIES_CHILD_STATUS, ATN_PARTIES_CHILD_INSTANCE, ATN_PARTIES_CHILD_FILTER})
        if (const uint32_t c = Child(code); c && FrameIsShown(c))
            row = std::max(row, FrameGetDesiredSize(c).y);
    // Saved because each control placed in the row takes its share of the room away.
    const Rect2f top = p.Rect();
    FrameMarginsParams rowHeight{0x8, Coord2f{0, row}, {}, {}};
    p.Place(ATN_PARTIES_CHILD_FILTER, 0x98, &rowHeight);
    p.Place(ATN_PARTIES_CHILD_INSTANCE, 0x98, &rowHeight);
    p.Place(ATN_PARTIES_CHILD_STATUS, 0x94, &rowHeight);
    // Gives the full width back, after which the gap removes the row as a band from the top: with
    // a row of 24 and a text line of 16 that is 24 + 8 = 32 units.
    p.Rect() = top;
    p.Gap(row + line / 2, FRAME_MARGINS_TOP);
    AtnPlaceButtonRow(&p, FrameId(), ATN_PARTIES_CHILD_CLOSE, ATN_PARTIES_CHILD_BACK);
    // Comes last because the party list takes all the room that remains.
    p.Place(ATN_PARTIES_CHILD_LIST, 0x60);
    return used;
}

} // namespace atnviewparties

int AutoTournPartiesProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    using atnviewparties::Parties;
    // Works by range, so the message ids from show-back to tournament must stay contiguous, and a
    // new one has to lie between them to reach OnExMsg.
    if (hdr->msgId >= ATN_PARTIES_MSG_SHOW_BACK && hdr->msgId <= ATN_PARTIES_MSG_TOURNAMENT &&
        hdr->param && *hdr->param) {
        GmCtlFind<Parties>(hdr)->OnExMsg(hdr->msgId, p1);
        return 1;
    }
    return UiCtlProc<Parties>(hdr, p1, p2);
}

int AutoTournPartyHeaderProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    using atnviewparties::PartyHeader;
    // Once the control exists, this one message is handled here and everything else goes to
    // UiCtlProc.
    if (hdr->msgId == ATN_HEADER_MSG_TYPE && hdr->param && *hdr->param) {
        GmCtlFind<PartyHeader>(hdr)->SetType(AtnWordOf(p1));
        return 1;
    }
    return UiCtlProc<PartyHeader>(hdr, p1, p2);
}

int AutoTournPartyListProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    using atnviewparties::PartyList;
    if (hdr->param && *hdr->param) {
        PartyList* list = nullptr;
        switch (hdr->msgId) {
        case ATN_PARTYLIST_MSG_REFRESH:
            GmCtlFind<PartyList>(hdr)->Refresh();
            return 1;
        case ATN_PARTYLIST_MSG_SET:
            list = GmCtlFind<PartyList>(hdr);
            // The key is two words, tournament and instance; without one the list stays as it is,
            // yet the message counts as handled.
            if (const auto* key = static_cast<const uint32_t*>(p1))
                list->Set(key[0], key[1]);
            return 1;
        case ATN_PARTYLIST_MSG_FILTER:
            GmCtlFind<PartyList>(hdr)->SetFilter(AtnWordOf(p1));
            return 1;
        default:
            break;
        }
    }
    return UiCtlProc<PartyList>(hdr, p1, p2);
}

int AutoTournPartyCategoryProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    using atnviewparties::PartyShown;
    using atnviewparties::Section;
    if (hdr->param && *hdr->param) {
        switch (hdr->msgId) {
        case ATN_SECTION_MSG_ADD:
            // The payload is cast without any check, so senders must pass a PartyShown.
            if (p1)
                GmCtlFind<Section>(hdr)->Add(*static_cast<const PartyShown*>(p1));
            return 1;
        case ATN_SECTION_MSG_CLEAR:
            GmCtlFind<Section>(hdr)->Clear();
            return 1;
        case ATN_SECTION_MSG_KIND:
            // Expects two words, section kind and phase, as PartyList::Refresh builds them.
            if (const auto* k = static_cast<const uint32_t*>(p1))
                GmCtlFind<Section>(hdr)->SetKind(k[0], k[1]);
            return 1;
        default:
            break;
        }
    }
    return UiCtlProc<Section>(hdr, p1, p2);
}

int AutoTournPartyEntryProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    using atnviewparties::PartyEntry;
    using atnviewparties::PartyShown;
    // Sent by Section::Add right after it creates the entry; until then the entry has columns but
    // no texts.
    if (hdr->msgId == ATN_SECTION_MSG_ADD && hdr->param && *hdr->param) {
        if (p1)
            GmCtlFind<PartyEntry>(hdr)->Set(*static_cast<const PartyShown*>(p1));
        return 1;
    }
    return UiCtlProc<PartyEntry>(hdr, p1, p2);
}
