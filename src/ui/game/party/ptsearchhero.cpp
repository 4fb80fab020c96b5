/*
 * Shows the heroes and henchmen that can join the party as two lists of one-row entries, in which
 * those already in the party are marked. A list fills itself from the services when created, then
 * registers for broadcasts and turns them into added or removed entries and mark messages. Each
 * entry keeps its marked and selected bits itself and derives its look from them. Clicks travel
 * the other way, from the entry to the frame list around it, and the list passes what the frame
 * list reports on to its own parent. Heroes and henchmen share both classes, and a flag set at
 * construction picks the services used.
 */
#include "ui/game/party/ptsearch.h"

#include "base/rtl/array.h"
#include "base/rtl/log.h"
#include "controls/ctlframelist.h"
#include "controls/ctltext.h"
#include "controls/ctlview.h"
#include "event/frame/frameapi.h"
#include "event/frame/frameinput.h"
#include "text/coded.h"
#include "ui/controls/uictlscroll.h"
#include "ui/game/controls/gmctlselection.h"
#include "ui/game/party/ptsearchparts.h"
#include "ui/game/party/ptutil.h"
#include "ui/game/screen/gmctlbase.h"
#include "ui/root/uiart.h"

#include <algorithm>

namespace ptsearchhero {

// The first two values must stay those of the frame list, which uses them to tell an item about
// its selection. MemberProc tests the whole block as one range from DESELECT to MARK, so a new
// message has to lie inside it or widen that test.
enum : uint32_t {
    MEMBER_MSG_DESELECT = CTL_FRAMELIST_ITEM_MSG_DESELECT,  // 70
    MEMBER_MSG_SELECT = CTL_FRAMELIST_ITEM_MSG_SELECT,      // 71
    MEMBER_MSG_GET_FLAGS = 72,                              // p1: uint32_t*
    MEMBER_MSG_MARK = 73,                                   // p1: flag
    MEMBER_NOTIFY_CLICK = CTL_FRAMELIST_ITEM_NOTIFY_SELECT, // 7
    MEMBER_NOTIFY_DOUBLE_CLICK = 8,
};
// Independent bits, since an entry can be marked, selected, both or neither. They are also what
// PtSearchGetMemberFlags hands out.
constexpr uint32_t FLAG_MARKED = 0x1, FLAG_SELECTED = 0x2;
constexpr uint32_t TEXT_STYLES = 0x80000;
constexpr uint32_t TEXT_NAME_LINE = 1222;
constexpr uint32_t TEXT_MARK = 57760;
constexpr uint32_t TEXT_NONE = 100298;
constexpr uint32_t COLOR_SELECTED_MARKED = 0xFFB4B4B4, COLOR_SELECTED = 0xFFFFEAB8;
constexpr uint32_t COLOR_MARKED = 0xFFA0A0A0, COLOR_PLAIN = 0xFFF0F0F0;
constexpr float ENTRY_HEIGHT = 24.0f;
// Bounds of the passes in FillHeroes. A hero whose value1 lies outside 1 to 10 is not listed by
// it.
constexpr uint32_t PROFESSION_FIRST = 1, PROFESSION_LAST = 10;
constexpr uint32_t VIEW_STYLES = 0x20000;
constexpr uint32_t LIST_STYLES = 0x1C000;

// Carries a plain number in a message's pointer parameter; it must not be dereferenced. Zero
// becomes null, which MEMBER_MSG_MARK takes as "clear".
void* Word(uintptr_t v) {
    return reinterpret_cast<void*>(v);
}
uint32_t WordOf(const void* p) {
    return uint32_t(reinterpret_cast<uintptr_t>(p));
}
// A coded text, or the empty text when there is none or it does not decode.
const char16_t* CodedOrNone(const char16_t* coded, CArray<char16_t>* scratch) {
    // The result is either the caller's text or text built with scratch, so scratch must live
    // until the result has been used.
    if (coded && coded[0] && TextValidateCoded(coded))
        return coded;
    return TextBufferEncodeId(scratch, TEXT_NONE);
}

// ---- Entries ----

class Member : public CUiCtl {
  public:
    // The flag decides what m_id means: a hero id when true, an agent id when false.
    explicit Member(bool hero) : m_hero(hero) {}
    void OnCreate(void* const* record) override {
        // The first word of the record is the address of the id that MemberList::Add passed. It
        // points at a parameter of that call, so the id is copied here and the address is not
        // kept.
        const auto* id = record ? static_cast<const uint32_t*>(record[0]) : nullptr;
        m_id = id ? *id : 0;
        const uint32_t f = FrameId();
        FrameCreate(f, TEXT_STYLES, PT_SEARCH_MEMBER_CHILD_NAME, CtlTextProc, nullptr, nullptr);
        if (const uint32_t mark = FrameCreate(f, TEXT_STYLES, PT_SEARCH_MEMBER_CHILD_MARK,
                                              CtlTextProc, nullptr, nullptr)) {
            CtlTextSetCodedText(mark, TextEncodeId(TEXT_MARK));
            FrameShow(mark, false);
        }
        if (const uint32_t h = FrameCreate(f, 0, PT_SEARCH_MEMBER_CHILD_HIGHLIGHT,
                                           SelectionHighlightProc, nullptr, nullptr))
            FrameSetLayer(h, -1);
        // The text children must exist by now, because SetName and Refresh look them up by child
        // id and skip the ones they don't find.
        SetName();
        Refresh();
    }
    void OnMouseDown(const FrameMsgMouse* m) override {
        // Only a left press with the pointer over the entry counts. The entry does not select
        // itself: it notifies its parent and waits for MEMBER_MSG_SELECT to come back.
        if (m && m->button == FRAME_MOUSE_BUTTON_LEFT && m->over)
            FrameNotifyParent(
                FrameId(), (m->doubleClick & 1) ? MEMBER_NOTIFY_DOUBLE_CLICK : MEMBER_NOTIFY_CLICK,
                nullptr, nullptr);
    }
    void OnMouseOver(bool over) override {
        // Hovering goes straight to the highlight child and leaves m_flags alone, so it cannot
        // disturb the selection.
        if (const uint32_t h = FrameGetChild(FrameId(), PT_SEARCH_MEMBER_CHILD_HIGHLIGHT))
            FrameSendMsg(h, GM_SELECTION_MSG_SET_HIGHLIGHTED, Word(over), nullptr);
    }
    void OnLayout(const FrameMsgRectChanged* m) override {
        if (m)
            Arrange(m->clientSize);
    }
    // After the lower classes: an entry is one row high whatever they answered.
    void OnMeasured(const FrameMsgMeasure* m) {
        if (m && m->result)
            *m->result = Coord2f{m->w, ENTRY_HEIGHT};
    }
    // Returns 1 for a message it handled and 0 otherwise. MemberProc returns that value as its own
    // answer.
    int OnClassMsg(uint32_t msgId, void* p1) {
        switch (msgId) {
        case MEMBER_MSG_DESELECT:
        case MEMBER_MSG_SELECT:
            // Touches only the selected bit so that the mark survives: a marked entry goes from
            // 0x1 to 0x3 when selected and back to 0x1 when deselected.
            m_flags =
                msgId == MEMBER_MSG_SELECT ? (m_flags | FLAG_SELECTED) : (m_flags & ~FLAG_SELECTED);
            Refresh();
            return 1;
        case MEMBER_MSG_GET_FLAGS:
            if (p1)
                *static_cast<uint32_t*>(p1) = m_flags;
            return 1;
        case MEMBER_MSG_MARK:
            // The parameter is a flag and not an address: null clears the mark, any other value
            // sets it.
            m_flags = p1 ? (m_flags | FLAG_MARKED) : (m_flags & ~FLAG_MARKED);
            Refresh();
            return 1;
        default:
            return 0;
        }
    }

  protected:
    // Freed as the kind its procedure made.
    ~Member() = default;

  private:
    // Builds one coded line from two parameters, profession first and name second. It runs once,
    // from OnCreate, so the line is not rebuilt when marks or selection change.
    void SetName() {
        const uint32_t line = FrameGetChild(FrameId(), PT_SEARCH_MEMBER_CHILD_NAME);
        if (!line)
            return;
        const PtSearchSvcProcs& svc = PtSearchSvc();
        // The parameters may point into these buffers, so they have to outlive the
        // TextBufferEncode calls below.
        CArray<char16_t> profession(16), name(16), text(48);
        if (m_hero) {
            const CharCliHeroData* data = svc.heroData(m_id);
            // Without hero data the entry stays in the list with its name text unset.
            if (!data) {
                LogMsg(LOG_ERROR, "Party search: hero %u has no hero data; not named", m_id);
                return;
            }
            const char16_t* prof = CodedOrNone(
                svc.professionText(data->value1, data->value2, data->level), &profession);
            // One element longer than the field, so the copy ends in a zero even when the name
            // fills the field completely.
            char16_t own[std::extent_v<decltype(CharCliHeroData::name)> + 1] = {};
            std::copy(std::begin(data->name), std::end(data->name), own);
            // A hero with a name of its own shows it as literal text; an empty one falls back to
            // the coded text for the hero id. Either way it fills the second parameter of the
            // line.
            if (own[0])
                TextBufferEncode(&text, TEXT_NAME_LINE, TEXT_PARAM_CODED1, prof,
                                 TEXT_PARAM_LITERAL1 + 1u, own, 0u);
            else
                TextBufferEncode(&text, TEXT_NAME_LINE, TEXT_PARAM_CODED1, prof,
                                 TEXT_PARAM_CODED1 + 1u,
                                 TextBufferEncodeId(&name, svc.heroNameText(data->hero)), 0u);
        } else {
            // The name needs its own scratch buffer. Profession and name can both fall back to the
            // empty text, and both must be intact when the line is encoded.
            CArray<char16_t> scratch(8);
            const char16_t* prof = CodedOrNone(svc.agentProfessionText(m_id), &profession);
            TextBufferEncode(&text, TEXT_NAME_LINE, TEXT_PARAM_CODED1, prof, TEXT_PARAM_CODED1 + 1u,
                             CodedOrNone(svc.agentName(m_id), &scratch), 0u);
        }
        CtlTextSetCodedText(line, text.Ptr());
    }
    // Derives the whole look from m_flags and keeps nothing else, so it must run after each change
    // of the flags.
    void Refresh() {
        const bool selected = (m_flags & FLAG_SELECTED) != 0;
        const bool marked = (m_flags & FLAG_MARKED) != 0;
        // For example, flags 0x0 give COLOR_PLAIN, 0x1 COLOR_MARKED, 0x2 COLOR_SELECTED and 0x3
        // COLOR_SELECTED_MARKED.
        const uint32_t name = selected ? (marked ? COLOR_SELECTED_MARKED : COLOR_SELECTED)
                                       : (marked ? COLOR_MARKED : COLOR_PLAIN);
        const uint32_t markColour = selected ? COLOR_SELECTED_MARKED : COLOR_MARKED;
        if (const uint32_t line = FrameGetChild(FrameId(), PT_SEARCH_MEMBER_CHILD_NAME))
            CtlTextSetColor(line, &name);
        if (const uint32_t mark = FrameGetChild(FrameId(), PT_SEARCH_MEMBER_CHILD_MARK)) {
            CtlTextSetColor(mark, &markColour);
            FrameShow(mark, marked);
        }
        if (const uint32_t h = FrameGetChild(FrameId(), PT_SEARCH_MEMBER_CHILD_HIGHLIGHT))
            FrameSendMsg(h, GM_SELECTION_MSG_SET_SELECTED, Word(selected ? 1 : 0), nullptr);
        // Arrange places the mark only while it is shown, so an entry whose mark has just appeared
        // needs a new layout.
        FrameInvalidateLayout(FrameId());
    }
    // One rectangle is narrowed from step to step, so the order counts. In a row 24 high the
    // highlight is given 2 units less at top and bottom, which leaves 20; the texts are inset by a
    // further 2 there and by 4 at the sides.
    void Arrange(Coord2f size) {
        Rect2f m{0, 0, size.x, size.y};
        FrameMarginsShrink(2, FRAME_MARGINS_TOP | FRAME_MARGINS_BOTTOM, &m);
        if (const uint32_t h = FrameGetChild(FrameId(), PT_SEARCH_MEMBER_CHILD_HIGHLIGHT))
            FrameLayoutInMargins(h, 0x60, &m, nullptr);
        FrameMarginsShrink(2, FRAME_MARGINS_TOP | FRAME_MARGINS_BOTTOM, &m);
        FrameMarginsShrink(4, FRAME_MARGINS_LEFT | FRAME_MARGINS_RIGHT, &m);
        const uint32_t mark = FrameGetChild(FrameId(), PT_SEARCH_MEMBER_CHILD_MARK);
        // A hidden mark is left out of the layout, and the name is placed after it.
        if (mark && FrameIsShown(mark))
            FrameLayoutInMargins(mark, 0x8A, &m, nullptr);
        if (const uint32_t line = FrameGetChild(FrameId(), PT_SEARCH_MEMBER_CHILD_NAME))
            FrameLayoutInMargins(line, 0x22, &m, nullptr);
    }

    bool m_hero;
    uint32_t m_id = 0;
    uint32_t m_flags = 0;
};

// A type per kind, constructible without arguments, lets the procedure templates tell hero entries
// from henchman entries.
class HeroEntry final : public Member {
  public:
    HeroEntry() : Member(true) {}
};
class HenchmanEntry final : public Member {
  public:
    HenchmanEntry() : Member(false) {}
};

// The entry's own messages are answered here if the object exists. Otherwise they take the normal
// route, as all remaining messages do.
template <class T> int MemberProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    if (hdr->msgId >= MEMBER_MSG_DESELECT && hdr->msgId <= MEMBER_MSG_MARK)
        if (T* member = GmCtlFind<T>(hdr))
            return member->OnClassMsg(hdr->msgId, p1);
    // Measuring runs the base classes first so that OnMeasured has the last word on the height.
    if (hdr->msgId == FRAME_MSG_MEASURE)
        return UiCtlMeasureAfterBase<T>(hdr, p1, p2);
    return UiCtlProc<T>(hdr, p1, p2);
}

// ---- Lists ----

constexpr uint32_t HERO_MESSAGES[] = {
    PT_SEARCH_MSG_HERO_ACTIVATED, PT_SEARCH_MSG_HERO_DEACTIVATED, PT_SEARCH_MSG_HERO_DATA_ADDED,
    PT_SEARCH_MSG_OWN_PARTY_SET,  PT_SEARCH_MSG_HERO_CHANGED_A,   PT_SEARCH_MSG_HERO_CHANGED_B,
};
// OnCreate and OnDestroy walk the same table, which keeps registering and unregistering paired. A
// message added here also needs a case in OnHenchmanMsg and a number that the test in ListProc
// lets through.
constexpr uint32_t HENCHMAN_MESSAGES[] = {
    PT_SEARCH_MSG_HENCHMAN_ADDED, PT_SEARCH_MSG_HENCHMAN_REMOVED, PT_SEARCH_MSG_OWN_PARTY_SET,
    PT_MSG_HENCHMAN_ADDED,        PT_MSG_HENCHMAN_REMOVED,        PT_MSG_HENCHMEN_CLEARED,
};

// The first word of a payload: an id, or the id that a record starts with.
uint32_t FirstWord(const void* p1) {
    // A missing payload gives 0, which Add ignores and Item answers with 0.
    return p1 ? *static_cast<const uint32_t*>(p1) : 0;
}

// The list frame holds one child, the view with id 0, and the frame list inside it is looked up on
// each use. Entries are addressed by their hero or agent id, so 0 cannot be a valid id.
class MemberList : public CUiCtl {
  public:
    explicit MemberList(bool heroes) : m_heroes(heroes) {}
    void OnDestroy() override {
        if (m_heroes)
            for (uint32_t msg : HERO_MESSAGES)
                FrameUnregisterMsg(FrameId(), msg);
        else
            for (uint32_t msg : HENCHMAN_MESSAGES)
                FrameUnregisterMsg(FrameId(), msg);
    }
    // The order matters: entries need the view to be added to, and marks need the entries to be
    // sent to.
    void OnCreate(void* const*) override {
        CtlViewContent content = {LIST_STYLES, CtlFrameListSelectProc, nullptr};
        if (const uint32_t view =
                FrameCreate(FrameId(), VIEW_STYLES, 0, UiCtlViewProc, &content, nullptr))
            FrameAddClass(view, UiArtPanelProc, 0);
        if (m_heroes) {
            FillHeroes();
            for (uint32_t msg : HERO_MESSAGES)
                FrameRegisterMsg(FrameId(), msg);
        } else {
            FillHenchmen();
            for (uint32_t msg : HENCHMAN_MESSAGES)
                FrameRegisterMsg(FrameId(), msg);
        }
        RefreshMarks();
    }
    void OnNotify(const FrameNotify* n) override {
        if (n && n->code == 0)
            OnListNotify(*n);
    }
    void OnLayout(const FrameMsgRectChanged* m) override {
        if (const uint32_t view = FrameGetChild(FrameId(), 0); view && m)
            FrameSetRect(view, Coord2f{0, 0}, m->clientSize);
    }
    // Questions from the page are answered with 1. Broadcasts return 0 even when acted on, and
    // ListProc hands that answer to PtSearchHandled.
    int OnClassMsg(uint32_t msgId, void* p1) {
        switch (msgId) {
        case PT_SEARCH_PAGE_MSG_SELECT: {
            if (!p1) {
                LogMsg(LOG_ERROR, "Party search: selection asked without a word");
                return 1;
            }
            // The answer is 0 when there is no list or nothing is selected. That is unambiguous,
            // because Add refuses id 0.
            uint32_t code = 0;
            const uint32_t list = List();
            *static_cast<uint32_t*>(p1) = list && CtlFrameListGetSelection(list, &code) ? code : 0;
            return 1;
        }
        // Accepted without any effect, as these lists have neither a listing size nor a filter to
        // update.
        case PT_SEARCH_PAGE_MSG_OWN_SIZE:
        case PT_SEARCH_PAGE_MSG_REFILTER:
            return 1;
        default:
            break;
        }
        if (m_heroes)
            OnHeroMsg(msgId, p1);
        else
            OnHenchmanMsg(msgId, p1);
        return 0;
    }

  protected:
    // Freed as the kind its procedure made.
    ~MemberList() = default;

  private:
    uint32_t List() const { return PtSearchViewList(FrameGetChild(FrameId(), 0)); }
    uint32_t Item(uint32_t id) const {
        const uint32_t list = List();
        // Returns the entry's frame, or 0 when the list is missing, the id is 0 or the id is not
        // listed.
        return list && id ? CtlFrameListGetItemFrameId(list, id) : 0;
    }
    void Add(uint32_t id) {
        const uint32_t list = List();
        // Refusing listed ids makes Add repeatable: data arriving again for a known hero does not
        // create a second entry.
        if (!list || !id || Item(id))
            return;
        // The id serves twice, as the item's code, by which Item finds it again, and as the
        // creation parameter that Member::OnCreate reads.
        CtlFrameListAddItem(list, 0, id,
                            m_heroes ? PtSearchHeroEntryProc : PtSearchHenchmanEntryProc, &id);
    }
    // Meant for ids that should be listed, so a missing entry is logged. RefreshMarks looks
    // entries up itself and skips missing ones silently.
    void Mark(uint32_t id, bool marked) {
        if (const uint32_t item = Item(id))
            FrameSendMsg(item, MEMBER_MSG_MARK, Word(marked ? 1 : 0), nullptr);
        else
            LogMsg(LOG_ERROR, "Party search: no entry for %u to mark", id);
    }
    // Walks the whole pool once per profession, which groups the heroes by profession and keeps
    // pool order within a group. A pool with value1 of 3, 1, 3 adds the second hero, then the
    // first, then the third.
    void FillHeroes() {
        const PtSearchSvcProcs& svc = PtSearchSvc();
        for (uint32_t profession = PROFESSION_FIRST; profession <= PROFESSION_LAST; ++profession)
            for (uint32_t i = 0;; ++i) {
                const CharCliHeroData* data = svc.heroPoolAt(i);
                if (!data)
                    break;
                if (data->value1 == profession)
                    Add(data->hero);
            }
    }
    void FillHenchmen() {
        uint32_t cursor = 0;
        // The service advances the cursor itself, and agent 0 ends the loop.
        while (const uint32_t agent = PtSearchSvc().henchmanEnum(&cursor))
            Add(agent);
    }
    static void Unmark(uint32_t list) {
        PtSearchForEachItem(list, [](uint32_t frame, uint32_t) {
            FrameSendMsg(frame, MEMBER_MSG_MARK, nullptr, nullptr);
        });
    }
    // Clears every mark before setting the current ones; otherwise members that have left the
    // party would stay marked. Selection is not touched.
    void RefreshMarks() {
        const uint32_t list = List();
        if (!list)
            return;
        Unmark(list);
        if (m_heroes) {
            for (uint32_t i = 0;; ++i) {
                const CharCliActiveHero* active = PtSearchSvc().activeHeroAt(i);
                if (!active)
                    break;
                if (const uint32_t item = Item(active->hero))
                    FrameSendMsg(item, MEMBER_MSG_MARK, Word(1), nullptr);
            }
            return;
        }
        const PtSvcProcs& svc = PtSvc();
        // Index 0 is the same party that the henchman messages in OnHenchmanMsg are filtered by.
        const uint32_t count = svc.henchmanCount(0);
        for (uint32_t n = 0; n < count; ++n) {
            const uint32_t* agent = svc.henchmanAgent(0, n);
            if (!agent)
                break;
            if (const uint32_t item = Item(*agent))
                FrameSendMsg(item, MEMBER_MSG_MARK, Word(1), nullptr);
        }
    }
    void OnHeroMsg(uint32_t msgId, const void* p1) {
        switch (msgId) {
        case PT_SEARCH_MSG_HERO_ACTIVATED:
            Mark(FirstWord(p1), true);
            break;
        case PT_SEARCH_MSG_HERO_DEACTIVATED:
            Mark(FirstWord(p1), false);
            break;
        case PT_SEARCH_MSG_HERO_DATA_ADDED:
            // A hero added this way starts unmarked; the mark comes with a later activation or a
            // refresh.
            Add(FirstWord(p1));
            break;
        case PT_SEARCH_MSG_OWN_PARTY_SET:
            RefreshMarks();
            break;
        default:
            break;
        }
    }
    void OnHenchmanMsg(uint32_t msgId, const void* p1) {
        // Only the two search window messages carry plain words. The PT_MSG cases below read the
        // same pointer as their own record types, so words must not be used there.
        const auto* words = static_cast<const uintptr_t*>(p1);
        switch (msgId) {
        case PT_SEARCH_MSG_HENCHMAN_ADDED:
            if (words)
                Add(uint32_t(words[0]));
            break;
        case PT_SEARCH_MSG_HENCHMAN_REMOVED: {
            const uint32_t agent = words ? uint32_t(words[0]) : 0;
            // The id is checked first, so the frame list is asked to remove only items it has. An
            // empty payload gives 0 and ends in the log as well.
            if (Item(agent))
                FrameSendMsg(List(), CTL_FRAMELIST_MSG_REMOVE_ITEM, Word(agent), nullptr);
            else
                LogMsg(LOG_ERROR, "Party search: removal of unlisted henchman %u dropped", agent);
            break;
        }
        case PT_SEARCH_MSG_OWN_PARTY_SET:
            RefreshMarks();
            break;
        case PT_MSG_HENCHMAN_ADDED:
            // Joins in other parties are ignored, as is a record without a member. A henchman who
            // is not listed is skipped without a log entry.
            if (const auto* m = static_cast<const UiMsgPartyHeroJoined*>(p1);
                m && m->party == 0 && m->hero)
                if (const uint32_t item = Item(m->hero->agent))
                    FrameSendMsg(item, MEMBER_MSG_MARK, Word(1), nullptr);
            break;
        case PT_MSG_HENCHMAN_REMOVED:
            if (const auto* m = static_cast<const UiMsgPartyMemberLeft*>(p1); m && m->party == 0)
                if (const uint32_t item = Item(uint32_t(m->member)))
                    FrameSendMsg(item, MEMBER_MSG_MARK, nullptr, nullptr);
            break;
        case PT_MSG_HENCHMEN_CLEARED:
            // Removes the marks but keeps the entries, since the henchmen can still be picked.
            if (const auto* m = static_cast<const UiMsgPartyIndex*>(p1); m && m->party == 0)
                if (const uint32_t list = List())
                    Unmark(list);
            break;
        default:
            break;
        }
    }
    void OnListNotify(const FrameNotify& n) { PtSearchPassListNotify(FrameId(), n, false); }

    bool m_heroes;
};

// As with the entries, a type per kind gives the hero and henchman lists separate procedures over
// shared code.
class HeroList final : public MemberList {
  public:
    HeroList() : MemberList(true) {}
};
class HenchmanList final : public MemberList {
  public:
    HenchmanList() : MemberList(false) {}
};

template <class T> int ListProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    // Picks out the page questions and everything from the first search window message upwards,
    // which is how the registered broadcasts reach OnClassMsg. If no object is found, the message
    // takes the normal route.
    const bool own =
        (hdr->msgId >= PT_SEARCH_PAGE_MSG_SELECT && hdr->msgId <= PT_SEARCH_PAGE_MSG_REFILTER) ||
        hdr->msgId >= PT_SEARCH_UI_MSG_FIRST;
    if (own)
        if (T* list = GmCtlFind<T>(hdr)) {
            const int answer = list->OnClassMsg(hdr->msgId, p1);
            return PtSearchHandled(hdr, p1, p2, answer);
        }
    return UiCtlProc<T>(hdr, p1, p2);
}

} // namespace ptsearchhero

// In the result 0x1 means marked and 0x2 selected. The class is checked before sending, because
// another kind of frame could give the same message number a different meaning. On false, flags is
// left as it was.
bool PtSearchGetMemberFlags(uint32_t entry, uint32_t* flags) {
    if (!entry || !flags ||
        !(FrameHasClass(entry, PtSearchHeroEntryProc) ||
          FrameHasClass(entry, PtSearchHenchmanEntryProc)))
        return false;
    FrameSendMsg(entry, ptsearchhero::MEMBER_MSG_GET_FLAGS, flags, nullptr);
    return true;
}

// The procedure is also the identity of the class: Add creates entries with it and
// PtSearchGetMemberFlags recognises them by it, so heroes and henchmen need one each.
int PtSearchHeroEntryProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    return ptsearchhero::MemberProc<ptsearchhero::HeroEntry>(hdr, p1, p2);
}
int PtSearchHenchmanEntryProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    return ptsearchhero::MemberProc<ptsearchhero::HenchmanEntry>(hdr, p1, p2);
}
int PtSearchHeroListProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    return ptsearchhero::ListProc<ptsearchhero::HeroList>(hdr, p1, p2);
}
int PtSearchHenchmanListProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    return ptsearchhero::ListProc<ptsearchhero::HenchmanList>(hdr, p1, p2);
}
