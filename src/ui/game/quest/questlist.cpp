/*
 * Lists quests on two levels: a quest list holds a sorted frame list of groups, and each group
 * holds a header and a sorted frame list of entries, one per quest tag. Requests travel down as
 * frame messages, while clicks and decoded names travel up as notifications, each level turning
 * them into its own. A click ends in the list, which moves the selection and then tells its
 * parent. Names and titles may be decoded after their frames exist, so each decode notice sorts
 * that item again. Whether a group is open is kept outside the frames, by title.
 */
#include "base/rtl/array.h"
#include "base/rtl/log.h"
#include "base/rtl/str.h"
#include "controls/ctlframelist.h"
#include "controls/ctlmarkupctl.h"
#include "event/frame/frameapi.h"
#include "event/frame/frameinput.h"
#include "text/coded.h"
#include "ui/controls/uictlinstance.h"
#include "ui/game/screen/gmctlbase.h"
#include "ui/controls/uictlsmall.h"
#include "ui/game/controls/gmctlselection.h"
#include "ui/game/quest/questlog.h"

#include <string>
#include <vector>

namespace questlist {

constexpr uint32_t GROUPS_STYLES = 0x380, ENTRIES_STYLES = 0x300, NAME_STYLES = 0x2000;
constexpr uint32_t NAME_OPTIONS = 64;
constexpr uint32_t COLOR_NAME = 0xfff0f0f0, COLOR_SELECTED = 0xffffeab8;
constexpr uint32_t ENTRY_CHILD_SELECTION = 0, ENTRY_CHILD_NAME = 1;
constexpr uint32_t GROUP_NOTIFY_CHOSEN = 7;   // p1: const QuestTag*
constexpr uint32_t GROUP_NOTIFY_RESORT = 11;  // the title decoded
// Has the same number as GROUP_NOTIFY_CHOSEN; the two do not clash because groups read the entry
// codes and the list reads the group codes.
constexpr uint32_t ENTRY_NOTIFY_CLICKED = 7;
constexpr uint32_t ENTRY_NOTIFY_DECODED = 8;

// Entry messages.
enum : uint32_t {
    ENTRY_MSG_DESELECT = 70,
    ENTRY_MSG_SELECT = 71,
    ENTRY_MSG_IS_GUIDE = 72,   // p2: uint32_t*
    ENTRY_MSG_GET_NAME = 73,   // p2: CArray<char16_t>* decoded
    ENTRY_MSG_GET_TAG = 74,    // p2: QuestTag*
    ENTRY_MSG_REFRESH = 75,
};
// Group messages.
enum : uint32_t {
    // The numbers overlap with the entry messages, so a message means something only together with
    // the kind of frame it is sent to.
    GROUP_MSG_CLEAR_SELECTION = 70,
    GROUP_MSG_ADD = 72,           // p1: const QuestTag*
    GROUP_MSG_IS_EMPTY = 73,      // p2: uint32_t*
    GROUP_MSG_GET_TITLE = 74,     // p2: CArray<char16_t>* decoded
    GROUP_MSG_GET_SELECTED = 75,  // p2: QuestTag*
    GROUP_MSG_REMOVE = 77,        // p1: const QuestTag*
    GROUP_MSG_SELECT = 78,        // p1: const QuestTag*; answers whether the group holds it
};

// Create parameter of a group. It lives only in the caller's scope during creation, so the group
// copies what it needs.
struct GroupParam {
    const char16_t* title; // coded
    uint32_t sortCode;
};

// Groups keep their expanded state by title for the whole run.
std::vector<std::pair<std::u16string, bool>> s_expanded;
// Compares the characters of the title, not the pointer, and adds an unknown title as expanded.
// The result points into the vector, so it must be used at once: the next new title may move the
// elements.
bool* ExpandedSlot(const char16_t* title) {
    for (auto& e : s_expanded)
        if (e.first == title)
            return &e.second;
    s_expanded.push_back({title, true});
    return &s_expanded.back().second;
}

// Asks a frame for a number. The value starts at 0, so a frame that does not answer reads as 0.
uint32_t Out(uint32_t frame, uint32_t msg) {
    uint32_t v = 0;
    FrameSendMsg(frame, msg, nullptr, &v);
    return v;
}

// ---- Entry ----

class CQuestEntry : public CUiCtl {
  public:
    // Without a valid tag the entry stays at QUEST_TAG_NONE and shows an empty name. The name is
    // filled in last, when the text child exists.
    void OnCreate(void* const* record) override {
        const auto* tag = record ? static_cast<const QuestTag*>(record[0]) : nullptr;
        if (tag && QuestTagValid(*tag))
            m_tag = *tag;
        const uint32_t f = FrameId();
        FrameCreate(f, 0, ENTRY_CHILD_SELECTION, SelectionHighlightProc, nullptr, u"Selection");
        if (const uint32_t n =
                FrameCreate(f, NAME_STYLES, ENTRY_CHILD_NAME, CtlTextMlProc, nullptr, u"TxtName")) {
            (void)NAME_OPTIONS;
            SetColor(n, COLOR_NAME);
        }
        FrameApplyForm(f, u"GmQuestLog-Entry");
        // Only challenges have info that can change later. The tag is not changed after creation,
        // so the same test in OnDestroy undoes exactly this registration.
        if (m_tag.questType == QUEST_TYPE_CHALLENGE)
            FrameRegisterMsg(f, QUEST_UI_MSG_INFO);
        Refresh();
    }
    void OnDestroy() override {
        if (m_tag.questType == QUEST_TYPE_CHALLENGE)
            FrameUnregisterMsg(FrameId(), QUEST_UI_MSG_INFO);
    }
    // Reads the name from the quest service again each time, so it serves both creation and later
    // info messages.
    void Refresh() {
        if (const uint32_t n = FrameGetChild(FrameId(), ENTRY_CHILD_NAME))
            CtlTextMlSetCodedText(n, Name());
    }
    // Asks the service on each call instead of keeping the flag; a quest that is no challenge, or
    // that the service does not know, is no guide.
    bool Guide() const {
        if (m_tag.questType != QUEST_TYPE_CHALLENGE)
            return false;
        CharCliChallengeInfo info = {};
        return QuestSvc().challengeGetInfo(uint32_t(m_tag.code), &info) &&
               (info.flags & QUEST_FLAG_GUIDE);
    }
    void Select(bool on) {
        if (const uint32_t s = FrameGetChild(FrameId(), ENTRY_CHILD_SELECTION))
            FrameSendMsg(s, GM_SELECTION_MSG_SET_SELECTED, reinterpret_cast<void*>(uintptr_t(on)),
                         nullptr);
        if (const uint32_t n = FrameGetChild(FrameId(), ENTRY_CHILD_NAME))
            SetColor(n, on ? COLOR_SELECTED : COLOR_NAME);
    }
    const QuestTag& Tag() const { return m_tag; }
    // Does not select anything itself: the click goes up through the group to the list, which
    // alone can clear the selection in the other groups.
    void OnMouseDown(const FrameMsgMouse* m) override {
        if (m && m->button == FRAME_MOUSE_BUTTON_LEFT)
            FrameNotifyParent(FrameId(), ENTRY_NOTIFY_CLICKED, &m_tag, nullptr);
    }
    void OnMouseOver(bool over) override {
        if (const uint32_t s = FrameGetChild(FrameId(), ENTRY_CHILD_SELECTION))
            FrameSendMsg(s, GM_SELECTION_MSG_SET_HIGHLIGHTED,
                         reinterpret_cast<void*>(uintptr_t(over)), nullptr);
    }
    // Passes the text child's decode notice on with the tag, from which the group finds the item
    // to sort again.
    void OnNotify(const FrameNotify* n) override {
        if (n && n->code == ENTRY_CHILD_NAME && n->notifyId == CTL_TEXTML_NOTIFY_DECODED)
            FrameNotifyParent(FrameId(), ENTRY_NOTIFY_DECODED, &m_tag, nullptr);
    }
    void OnLayout(const FrameMsgRectChanged* m) override {
        if (!m)
            return;
        for (uint32_t code : {ENTRY_CHILD_SELECTION, ENTRY_CHILD_NAME})
            if (const uint32_t c = FrameGetChild(FrameId(), code))
                FrameSetRect(c, Coord2f{0, 0}, m->clientSize);
    }
    // The name alone decides the size, since the selection frame is stretched to whatever the
    // entry gets.
    void OnMeasure(const FrameMsgMeasure* m) override {
        if (!m || !m->result)
            return;
        const uint32_t n = FrameGetChild(FrameId(), ENTRY_CHILD_NAME);
        *m->result = n ? FrameMeasure(n, Coord2f{m->w, 0}) : Coord2f{0, 0};
    }

  private:
    static void SetColor(uint32_t text, uint32_t color) {
        FrameSendMsg(text, CTL_TEXTML_MSG_SET_TEXT_COLOR, &color, nullptr);
    }
    // Gives the coded name, or an empty text when there is nothing usable to show. The result may
    // point to text owned by the quest service or the encoder, so it is meant to be handed on at
    // once, as Refresh does.
    const char16_t* Name() const {
        if (m_tag.questType == QUEST_TYPE_MISSION)
            return TextEncodeId(QUEST_TEXT_MISSION_NAME);
        CharCliChallengeInfo info = {};
        // The order of the tests counts: the info is filled by the call in the second one, and the
        // summary must be known to be non-null before its first character is read.
        if (m_tag.questType != QUEST_TYPE_CHALLENGE ||
            !QuestSvc().challengeGetInfo(uint32_t(m_tag.code), &info) ||
            !info.summary || !info.summary[0] || !TextValidateCoded(info.summary))
            return u"";
        // With this flag the summary is not shown bare but put as a parameter into a format text.
        if (info.flags & QUEST_FLAG_NAME_FORMATTED)
            return TextEncode(QUEST_TEXT_NAME_FORMAT, TEXT_PARAM_CODED1, info.summary, 0);
        return info.summary;
    }
    QuestTag m_tag = QUEST_TAG_NONE;
};


// Sort handler for the entries of a group, by guide state and decoded name. The added terminators
// make even an empty array a valid string, which is what a name not yet decoded gives; its decode
// notice later sorts the entry again.
int EntryAfter(uint32_t a, uint32_t b) {
    CArray<char16_t> na(32), nb(32);
    FrameSendMsg(a, ENTRY_MSG_GET_NAME, nullptr, &na);
    FrameSendMsg(b, ENTRY_MSG_GET_NAME, nullptr, &nb);
    na.Add(u'\0');
    nb.Add(u'\0');
    return QuestEntryAfter(Out(a, ENTRY_MSG_IS_GUIDE) != 0, na.Ptr(),
                           Out(b, ENTRY_MSG_IS_GUIDE) != 0, nb.Ptr());
}

// ---- Entry group ----

class CQuestGroup : public CGmColumnCtl {
  public:
    void OnCreate(void* const* record) override {
        const auto* p = record ? static_cast<const GroupParam*>(record[0]) : nullptr;
        const char16_t* title = p && p->title ? p->title : u"";
        // StrLen leaves out the terminator, so it is added by hand; the title is later used as a
        // plain string, also as the key of the expanded state.
        m_title.AddArray(title, StrLen(title));
        m_title.Add(u'\0');
        m_sortCode = p ? p->sortCode : 0;
        const uint32_t f = FrameId();
        const uint32_t header = FrameCreate(f, 0, QUEST_GROUP_CHILD_HEADER, UiCtlGroupHeaderProc,
                                            m_title.Ptr(), nullptr);
        const uint32_t list =
            FrameCreate(f, ENTRIES_STYLES, QUEST_GROUP_CHILD_LIST, CtlFrameListProc, nullptr,
                        nullptr);
        if (list)
            CtlFrameListSetSortHandler(list, EntryAfter);
        // A group that was removed and is now made again under the same title comes back open or
        // closed as it was left.
        const bool expanded = *ExpandedSlot(m_title.Ptr());
        if (header)
            FrameSendMsg(header, UI_GROUP_HEADER_MSG_SET_OPEN,
                         reinterpret_cast<void*>(uintptr_t(expanded)), nullptr);
        if (list)
            FrameShow(list, expanded);
    }
    uint32_t List() const { return FrameGetChild(FrameId(), QUEST_GROUP_CHILD_LIST); }
    // Gives the entry's frame, or 0 when the list is missing, the tag has no entry code or the
    // entry is not there.
    uint32_t Find(const QuestTag& tag) const {
        uint32_t code = 0;
        return List() && QuestEntryCode(tag, &code) ? CtlFrameListGetItemFrameId(List(), code) : 0;
    }
    // Adding a tag that is already listed does nothing, so callers need not check for duplicates.
    void Add(const QuestTag& tag) {
        uint32_t code = 0;
        if (!List() || !QuestEntryCode(tag, &code) || CtlFrameListGetItemFrameId(List(), code))
            return;
        // The entry copies the tag in its OnCreate, so the caller's tag need not outlive this
        // call.
        CtlFrameListAddItem(List(), 0, code, QuestEntryProcLocal(), const_cast<QuestTag*>(&tag));
    }
    void Remove(const QuestTag& tag) {
        uint32_t code = 0;
        if (!List() || !QuestEntryCode(tag, &code) || !CtlFrameListGetItemFrameId(List(), code))
            return;
        // Forget the selection while the entry can still be found; after the removal m_selected
        // would name a frame that is gone.
        if (m_selected == Find(tag))
            m_selected = 0;
        FrameSendMsg(List(), CTL_FRAMELIST_MSG_REMOVE_ITEM, reinterpret_cast<void*>(uintptr_t(code)),
                     nullptr);
    }
    // Looks the entry up before it clears anything, so a tag that this group does not hold leaves
    // its selection alone. The result tells the list whether to go on to the next group.
    bool Select(const QuestTag& tag) {
        const uint32_t e = Find(tag);
        if (!e)
            return false;
        ClearSelection();
        m_selected = e;
        FrameSendMsg(e, ENTRY_MSG_SELECT, nullptr, nullptr);
        return true;
    }
    void ClearSelection() {
        // The id may have outlived its frame, so it is checked before a message is sent to it.
        if (m_selected && FrameIsValid(m_selected))
            FrameSendMsg(m_selected, ENTRY_MSG_DESELECT, nullptr, nullptr);
        m_selected = 0;
    }
    // Leaves the output untouched when nothing is selected, so the result must be checked.
    bool Selected(QuestTag* out) const {
        if (!m_selected || !FrameIsValid(m_selected))
            return false;
        FrameSendMsg(m_selected, ENTRY_MSG_GET_TAG, nullptr, out);
        return true;
    }
    // A group without a list counts as empty, which lets the quest list drop it.
    bool Empty() const { return !List() || CtlFrameListIsEmpty(List()); }
    uint32_t SortCode() const { return m_sortCode; }
    // Asks the header for the decoded title, while m_title holds the coded one. Sorting needs the
    // decoded form.
    void Title(CArray<char16_t>* out) const {
        if (const uint32_t h = FrameGetChild(FrameId(), QUEST_GROUP_CHILD_HEADER))
            FrameSendMsg(h, UI_GROUP_HEADER_MSG_GET_NAME, nullptr, out);
    }
    bool Expanded() const { return *ExpandedSlot(m_title.Ptr()); }
    uint32_t EntryCount() const {
        uint32_t n = 0, frame = 0, code = 0;
        if (!List())
            return 0;
        CtlFrameListGetRelatedItem(List(), CTL_FRAMELIST_REL_FIRST, 0, &frame, &code);
        while (frame) {
            ++n;
            CtlFrameListGetRelatedItem(List(), CTL_FRAMELIST_REL_NEXT, code, &frame, &code);
        }
        return n;
    }
    // Walks from the first entry: index 2 takes two steps and gives the third. An index past the
    // end runs out of items and gives 0. The walk starts over on each call, so reading all entries
    // by index takes quadratic time.
    uint32_t EntryAt(uint32_t index) const {
        uint32_t frame = 0, code = 0;
        if (!List())
            return 0;
        CtlFrameListGetRelatedItem(List(), CTL_FRAMELIST_REL_FIRST, 0, &frame, &code);
        for (; frame && index; --index)
            CtlFrameListGetRelatedItem(List(), CTL_FRAMELIST_REL_NEXT, code, &frame, &code);
        return frame;
    }
    void OnNotify(const FrameNotify* n) override {
        if (!n)
            return;
        if (n->code == QUEST_GROUP_CHILD_HEADER) {
            if (n->notifyId == UI_GROUP_HEADER_NOTIFY_OPEN) {
                // The header passes its new state in the pointer itself: non-null means open. It
                // is stored first, then the list is shown or hidden, and the layout is renewed
                // because the height of the group changes with it.
                const bool open = n->param1 != nullptr;
                *ExpandedSlot(m_title.Ptr()) = open;
                if (List())
                    FrameShow(List(), open);
                FrameInvalidateLayout(FrameId());
            } else if (n->notifyId == UI_GROUP_HEADER_NOTIFY_NAME_DECODED) {
                FrameNotifyParent(FrameId(), GROUP_NOTIFY_RESORT, nullptr, nullptr);
            }
            return;
        }
        if (n->code != QUEST_GROUP_CHILD_LIST || n->notifyId != CTL_FRAMELIST_NOTIFY_ITEM ||
            !n->param1)
            return;
        // The frame list wraps an item's own notification in its parameter, so the entry's id and
        // tag are one level further in.
        const FrameNotify& item = *static_cast<const FrameNotify*>(n->param1);
        if (!item.param1)
            return;
        // A copy, because the parameter points to the tag inside the entry, and a handler further
        // up may remove that entry.
        const QuestTag tag = *static_cast<const QuestTag*>(item.param1);
        if (item.notifyId == ENTRY_NOTIFY_CLICKED) {
            FrameNotifyParent(FrameId(), GROUP_NOTIFY_CHOSEN, const_cast<QuestTag*>(&tag), nullptr);
        } else if (item.notifyId == ENTRY_NOTIFY_DECODED) {
            uint32_t code = 0;
            if (List() && QuestEntryCode(tag, &code))
                FrameSendMsg(List(), CTL_FRAMELIST_MSG_RESORT_ITEM,
                             reinterpret_cast<void*>(uintptr_t(code)), nullptr);
        }
    }

  private:
    static FrameProc QuestEntryProcLocal();
    // Stacks the header and the list and returns the total height; rectangles are set only when
    // place is true. A hidden child takes no room: a header of 20 and a list of 60 give 80 when
    // open and 20 when closed.
    Coord2f Arrange(float w, bool place) override {
        float y = 0;
        for (uint32_t code : {QUEST_GROUP_CHILD_HEADER, QUEST_GROUP_CHILD_LIST}) {
            const uint32_t c = FrameGetChild(FrameId(), code);
            if (!c || !FrameIsShown(c))
                continue;
            const float h = FrameMeasure(c, Coord2f{w, 0}).y;
            if (place)
                FrameSetRect(c, Coord2f{0, Top(y, h)}, Coord2f{w, h});
            y += h;
        }
        return Coord2f{w, y};
    }
    // Coded title with its terminator, also the key of the expanded state.
    CArray<char16_t> m_title{32};
    uint32_t m_sortCode = 0;
    // Frame id of the selected entry, or 0 for none.
    uint32_t m_selected = 0;
};

// Answers the entry messages and leaves the rest to the common control procedure. The object may
// be missing, so queries then write a neutral value rather than leave the output unset.
int EntryProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    CQuestEntry* e = GmCtlFind<CQuestEntry>(hdr);
    switch (hdr->msgId) {
    case QUEST_UI_MSG_INFO:
        // The info message concerns one challenge, so other entries skip it. The code goes through
        // uint32_t first, so it is widened with zeros and not with sign bits before it is compared
        // with the id.
        if (e && p1 && e->Tag().questType == QUEST_TYPE_CHALLENGE &&
            static_cast<const UiMsgChallenge*>(p1)->id == uintptr_t(uint32_t(e->Tag().code)))
            e->Refresh();
        return 0;
    case ENTRY_MSG_DESELECT:
    case ENTRY_MSG_SELECT:
        if (e)
            e->Select(hdr->msgId == ENTRY_MSG_SELECT);
        return 1;
    case ENTRY_MSG_IS_GUIDE:
        if (p2)
            *static_cast<uint32_t*>(p2) = e && e->Guide() ? 1 : 0;
        return 1;
    case ENTRY_MSG_GET_NAME:
        if (!p2)
            return 0;
        // Cleared first, so that an entry without a name frame gives an empty name and not what
        // the caller's array held before.
        static_cast<CArray<char16_t>*>(p2)->Clear();
        if (const uint32_t n = e ? FrameGetChild(hdr->frameId, ENTRY_CHILD_NAME) : 0)
            CtlTextMlGetDecodedText(n, static_cast<CArray<char16_t>*>(p2));
        return 1;
    case ENTRY_MSG_GET_TAG:
        if (p2)
            *static_cast<QuestTag*>(p2) = e ? e->Tag() : QUEST_TAG_NONE;
        return 1;
    case ENTRY_MSG_REFRESH:
        if (e)
            e->Refresh();
        return 1;
    default:
        return UiCtlProc<CQuestEntry>(hdr, p1, p2);
    }
}

// Defined here because the group class creates entries before EntryProc has been declared.
FrameProc CQuestGroup::QuestEntryProcLocal() {
    return EntryProc;
}

int GroupProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    CQuestGroup* g = GmCtlFind<CQuestGroup>(hdr);
    // Valid only for the messages that carry a tag: for QUEST_GROUP_MSG_GET_ENTRY p1 is an index,
    // so the pointer must not be read before the switch.
    const QuestTag* tag = static_cast<const QuestTag*>(p1);
    switch (hdr->msgId) {
    case GROUP_MSG_CLEAR_SELECTION:
        if (g)
            g->ClearSelection();
        return 1;
    case GROUP_MSG_ADD:
        if (g && tag)
            g->Add(*tag);
        return 1;
    case GROUP_MSG_IS_EMPTY:
        if (p2)
            *static_cast<uint32_t*>(p2) = !g || g->Empty() ? 1 : 0;
        return 1;
    case GROUP_MSG_GET_TITLE:
        if (g && p2)
            g->Title(static_cast<CArray<char16_t>*>(p2));
        return 1;
    case GROUP_MSG_GET_SELECTED:
        if (!p2)
            return 0;
        // The answer tells whether the output was written; the quest list stops at the first group
        // that says yes.
        return g && g->Selected(static_cast<QuestTag*>(p2)) ? 1 : 0;
    case QUEST_GROUP_MSG_GET_SORT:
        if (p2)
            *static_cast<uint32_t*>(p2) = g ? g->SortCode() : 0;
        return 1;
    case GROUP_MSG_REMOVE:
        if (g && tag)
            g->Remove(*tag);
        return 1;
    case GROUP_MSG_SELECT:
        return g && tag && g->Select(*tag) ? 1 : 0;
    case QUEST_GROUP_MSG_GET_ENTRIES:
        if (p2)
            *static_cast<uint32_t*>(p2) = g ? g->EntryCount() : 0;
        return 1;
    // Gives two results: the entry's frame id as the answer and its tag in p2. Without p2, or with
    // an index past the end, the answer is 0.
    case QUEST_GROUP_MSG_GET_ENTRY: {
        const uint32_t e = g ? g->EntryAt(uint32_t(reinterpret_cast<uintptr_t>(p1))) : 0;
        if (!e || !p2)
            return 0;
        FrameSendMsg(e, ENTRY_MSG_GET_TAG, nullptr, p2);
        return int(e);
    }
    case QUEST_GROUP_MSG_IS_EXPANDED:
        if (p2)
            *static_cast<uint32_t*>(p2) = g && g->Expanded() ? 1 : 0;
        return 1;
    default:
        return UiCtlProc<CQuestGroup>(hdr, p1, p2);
    }
}

// Sort handler for the groups, by sort code and decoded title. A title not yet decoded compares as
// empty until its notice sorts the group again.
int GroupAfter(uint32_t a, uint32_t b) {
    CArray<char16_t> ta(32), tb(32);
    FrameSendMsg(a, GROUP_MSG_GET_TITLE, nullptr, &ta);
    FrameSendMsg(b, GROUP_MSG_GET_TITLE, nullptr, &tb);
    ta.Add(u'\0');
    tb.Add(u'\0');
    return QuestGroupAfter(Out(a, QUEST_GROUP_MSG_GET_SORT), ta.Ptr(),
                           Out(b, QUEST_GROUP_MSG_GET_SORT), tb.Ptr());
}

// ---- Quest list ----

class CQuestList : public CUiCtl {
  public:
    // The frame list of groups gets child code 0, which Groups and OnNotify rely on.
    void OnCreate(void* const*) override {
        const uint32_t l =
            FrameCreate(FrameId(), GROUPS_STYLES, 0, CtlFrameListProc, nullptr, nullptr);
        if (l)
            CtlFrameListSetSortHandler(l, GroupAfter);
    }
    uint32_t Groups() const { return FrameGetChild(FrameId(), 0); }
    // Files a quest under its group and makes the group when it is the first one in it. Tags that
    // are invalid, have no entry code or name an unknown challenge are left out before a group is
    // made, so none is left empty by them.
    void Add(const QuestTag& tag) {
        const uint32_t groups = Groups();
        if (!groups || !QuestTagValid(tag) || tag.questType == QUEST_TYPE_NONE)
            return;
        uint32_t entryCode = 0;
        if (!QuestEntryCode(tag, &entryCode)) {
            LogMsg(LOG_ERROR, "Quest log: quest %d cannot be listed", tag.code);
            return;
        }
        CharCliChallengeInfo info = {};
        if (tag.questType == QUEST_TYPE_CHALLENGE &&
            !QuestSvc().challengeGetInfo(uint32_t(tag.code), &info)) {
            LogMsg(LOG_ERROR, "Quest log: quest %d is not known; not listed", tag.code);
            return;
        }
        // An empty or invalid region name becomes null. A quest that is no challenge leaves the
        // info zeroed and so has no region and no flags here.
        const char16_t* region =
            info.name && info.name[0] && TextValidateCoded(info.name) ? info.name : nullptr;
        const QuestGroup g = QuestGroupOf(tag, info.flags, region);
        uint32_t group = CtlFrameListGetItemFrameId(groups, g.groupCode);
        if (!group) {
            const GroupParam p = {Title(g), g.sortCode};
            group = CtlFrameListAddItem(groups, 0, g.groupCode, GroupProc,
                                        const_cast<GroupParam*>(&p));
        }
        if (group)
            FrameSendMsg(group, GROUP_MSG_ADD, const_cast<QuestTag*>(&tag), nullptr);
    }
    // Asks every group, so it need not know which one holds the quest, and drops groups that end
    // up empty. It counts down because a removal shifts the groups behind it: after group 2 of 0
    // to 2 goes, 1 and 0 keep their places.
    void Remove(const QuestTag& tag) {
        for (uint32_t i = GroupCount(); i-- > 0;) {
            const uint32_t g = GroupAt(i);
            FrameSendMsg(g, GROUP_MSG_REMOVE, const_cast<QuestTag*>(&tag), nullptr);
            if (Out(g, GROUP_MSG_IS_EMPTY))
                FrameSendMsg(Groups(), CTL_FRAMELIST_MSG_REMOVE_ITEM,
                             reinterpret_cast<void*>(uintptr_t(FrameGetCode(g))), nullptr);
        }
    }
    // Clears every group first, so that at most one entry in the whole list is selected.
    // QUEST_TYPE_NONE therefore just clears, and so does a tag that no group holds.
    void Select(const QuestTag& tag) {
        for (uint32_t i = 0, n = GroupCount(); i < n; ++i)
            FrameSendMsg(GroupAt(i), GROUP_MSG_CLEAR_SELECTION, nullptr, nullptr);
        if (tag.questType == QUEST_TYPE_NONE)
            return;
        for (uint32_t i = 0, n = GroupCount(); i < n; ++i)
            if (FrameSendMsg(GroupAt(i), GROUP_MSG_SELECT, const_cast<QuestTag*>(&tag), nullptr))
                return;
    }
    QuestTag Selected() const {
        for (uint32_t i = 0, n = GroupCount(); i < n; ++i) {
            QuestTag t = QUEST_TAG_NONE;
            if (FrameSendMsg(GroupAt(i), GROUP_MSG_GET_SELECTED, nullptr, &t))
                return t;
        }
        return QUEST_TAG_NONE;
    }
    uint32_t GroupCount() const {
        uint32_t n = 0, frame = 0, code = 0;
        if (!Groups())
            return 0;
        CtlFrameListGetRelatedItem(Groups(), CTL_FRAMELIST_REL_FIRST, 0, &frame, &code);
        while (frame) {
            ++n;
            CtlFrameListGetRelatedItem(Groups(), CTL_FRAMELIST_REL_NEXT, code, &frame, &code);
        }
        return n;
    }
    // Same walk as EntryAt in a group: an index past the end gives 0.
    uint32_t GroupAt(uint32_t index) const {
        uint32_t frame = 0, code = 0;
        if (!Groups())
            return 0;
        CtlFrameListGetRelatedItem(Groups(), CTL_FRAMELIST_REL_FIRST, 0, &frame, &code);
        for (; frame && index; --index)
            CtlFrameListGetRelatedItem(Groups(), CTL_FRAMELIST_REL_NEXT, code, &frame, &code);
        return frame;
    }
    void OnNotify(const FrameNotify* n) override {
        if (!n || n->code != 0 || n->notifyId != CTL_FRAMELIST_NOTIFY_ITEM || !n->param1)
            return;
        const FrameNotify& item = *static_cast<const FrameNotify*>(n->param1);
        // A decoded title may belong elsewhere in the order; the item code says which group to
        // sort again.
        if (item.notifyId == GROUP_NOTIFY_RESORT) {
            FrameSendMsg(Groups(), CTL_FRAMELIST_MSG_RESORT_ITEM,
                         reinterpret_cast<void*>(uintptr_t(item.code)), nullptr);
            return;
        }
        if (item.notifyId != GROUP_NOTIFY_CHOSEN || !item.param1)
            return;
        const QuestTag tag = *static_cast<const QuestTag*>(item.param1);
        // Selects before it notifies, so a parent that asks for the selection in its handler
        // already gets the new quest.
        Select(tag);
        FrameNotifyParent(FrameId(), QUEST_LIST_NOTIFY_CHOSEN, const_cast<QuestTag*>(&tag),
                          nullptr);
    }
    void OnLayout(const FrameMsgRectChanged* m) override {
        // The list gets its own measured height and not that of the client area: content 300 high
        // in an area of 200 still gets 300.
        if (m && Groups())
            FrameSetRect(Groups(), Coord2f{0, 0},
                         Coord2f{m->clientSize.x, FrameMeasure(Groups(), m->clientSize).y});
    }
    void OnMeasure(const FrameMsgMeasure* m) override {
        if (m && m->result && Groups())
            *m->result = FrameMeasure(Groups(), Coord2f{m->w, 0});
    }

  private:
    // Builds the coded title when a group is made. A given parameter is put into the text; the
    // group for the current map takes the map's name instead, or the plain text when there is no
    // map. Later map changes do not reach a title already built.
    static const char16_t* Title(const QuestGroup& g) {
        if (g.titleParam)
            return TextEncode(g.titleText, TEXT_PARAM_CODED1, g.titleParam, 0);
        if (g.titleText != QUEST_TEXT_GROUP_CURRENT)
            return TextEncodeId(g.titleText);
        const uint32_t map = QuestSvc().currentMapName();
        return map ? TextEncode(g.titleText, TEXT_PARAM_CODED1, TextEncodeId(map), 0)
                   : TextEncodeId(g.titleText);
    }
};

} // namespace questlist
using namespace questlist;

// Entry point for the owner of the list. Without an object, queries answer with no quest, 0 groups
// or frame 0, and changes are ignored.
int QuestListProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    CQuestList* l = GmCtlFind<CQuestList>(hdr);
    const QuestTag* tag = static_cast<const QuestTag*>(p1);
    switch (hdr->msgId) {
    case QUEST_LIST_MSG_ADD:
        if (l && tag)
            l->Add(*tag);
        return 1;
    case QUEST_LIST_MSG_GET_SELECTED:
        if (p2)
            *static_cast<QuestTag*>(p2) = l ? l->Selected() : QUEST_TAG_NONE;
        return 1;
    case QUEST_LIST_MSG_REMOVE:
        if (l && tag)
            l->Remove(*tag);
        return 1;
    case QUEST_LIST_MSG_SELECT:
        if (l && tag)
            l->Select(*tag);
        return 1;
    case QUEST_LIST_MSG_GET_GROUPS:
        if (p2)
            *static_cast<uint32_t*>(p2) = l ? l->GroupCount() : 0;
        return 1;
    case QUEST_LIST_MSG_GET_GROUP:
        // Here p1 is an index and not a tag; the answer is the group's frame id, to which the
        // group messages can then be sent.
        return l ? int(l->GroupAt(uint32_t(reinterpret_cast<uintptr_t>(p1)))) : 0;
    default:
        return UiCtlProc<CQuestList>(hdr, p1, p2);
    }
}
