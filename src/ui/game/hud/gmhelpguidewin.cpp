// The help guide window: a wiki search box, five fixed links and groups of links to what the
// player deals with right now (quests, the own character, recent skills and maps, the guild).

#include "ui/game/hud/gmhelpguide.h"

#include "base/rtl/array.h"
#include "base/rtl/log.h"
#include "base/rtl/str.h"
#include "base/rtl/upcall.h"
#include "base/util/url.h"
#include "controls/ctlbutton.h"
#include "controls/ctldef.h"
#include "controls/ctledit.h"
#include "controls/ctlframelist.h"
#include "controls/ctlseltext.h"
#include "controls/ctltext.h"
#include "controls/ctlview.h"
#include "event/frame/frameapi.h"
#include "text/coded.h"
#include "game/char/chcliapi.h"
#include "game/char/chclinote.h"
#include "const/const.h"
#include "const/consttext.h"
#include "game/guild/gucliapi.h"
#include "game/mission/mscliapi.h"
#include "ui/controls/uictlbtn.h"
#include "ui/controls/uictldrop.h"
#include "ui/controls/uictledit.h"
#include "ui/controls/uictlinstance.h"
#include "ui/controls/uictllink.h"
#include "ui/controls/uictlscroll.h"
#include "ui/controls/uictlsmall.h"
#include "ui/game/screen/gmctlbase.h"
#include "ui/game/quest/questlog.h"
#include "ui/root/uiutil.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <string>
#include <vector>

namespace gmhelpguidewin {

// ---- Window ----

constexpr uint32_t WIN_CHILD_SEARCH = 0, WIN_CHILD_EDIT = 1, WIN_CHILD_DIVIDER = 2,
                   WIN_CHILD_VIEW = 3;
constexpr uint32_t SEARCH_STYLES = 0x20100, EDIT_STYLES = 0x100, DIVIDER_STYLES = 0x2100,
                   VIEW_STYLES = 0x20100;
constexpr uint32_t TEXT_SEARCH = 70138;
constexpr float SEARCH_MIN_WIDTH = 100, EDIT_GAP = 3;
constexpr uint32_t PLACE_DIVIDER = 0x121, PLACE_VIEW = 0x160;
constexpr uint32_t URL_ID_WIKI_DEFAULT = 20;

// ---- Content ----

constexpr uint32_t CONTENT_CHILD_LINKS = 0, CONTENT_CHILD_GROUPS = 1,
                   CONTENT_CHILD_HEADING_LINKS = 2, CONTENT_CHILD_HEADING_GROUPS = 3;
constexpr uint32_t LIST_STYLES = 0x300, HEADING_STYLES = 0x80300, HEADING_TEXT_STYLE = 8;
constexpr uint32_t TEXT_HEADING_LINKS = 69096, TEXT_HEADING_GROUPS = 70163;
constexpr uint32_t PLACE_ROW = 0x130;
constexpr float GROUPS_GAP = 12;
// Given to the groups of list 1. The fixed links group goes without it, so it gets no header and
// the player can't collapse it.
constexpr uint32_t GROUP_STYLE_HEADED = 0x1000;

// ---- Entry group ----

constexpr uint32_t GROUP_CHILD_HEADER = 0, GROUP_CHILD_ENTRIES = 1;
constexpr uint32_t HEADER_STYLES = 0x300;
constexpr uint32_t ENTRY_STYLES = 0x1000;
constexpr uint32_t PLACE_HEADER = 0x114;
constexpr float ENTRY_INDENT = 18;
// Stands in wherever a name or type text is missing, so the entry is still made with a valid
// caption.
constexpr uint32_t HG_TEXT_NONE = 3;
constexpr uint32_t HG_TEXT_GUILD_NAME = 8;
constexpr uint32_t TEXT_PROFESSION = 70157;
constexpr uint32_t TEXT_MISSION = 70139;
// Fewer than the memory holds, because FillRecentSkills leaves out skills on the bar and needs
// spares to fill the list.
constexpr uint32_t RECENT_SKILLS_SHOWN = 10;
constexpr uint32_t SKILL_BAR_SLOTS = 8;

// Indexed by group type, so the order must follow the HELP_GROUP values.
constexpr uint32_t s_groupHeaderText[HELP_ENTRY_GROUP_TYPES] = {69095, 70159, 70160,
                                                                70161, 70162, 69096};

// The caption's text id, and the URL id handed to the link with UI_WEBLINK_MSG_SET_URL.
struct FixedLink {
    uint32_t text;
    uint32_t urlId;
};
constexpr FixedLink s_fixedLinks[] = {
    {69093, 4}, {69091, 5}, {70158, 19}, {69090, 3}, {91435, 39},
};

// Groups of list 1, in their order.
constexpr uint32_t s_listedGroups[] = {HELP_GROUP_QUESTS, HELP_GROUP_OWN_CHARACTER,
                                       HELP_GROUP_RECENT_SKILLS, HELP_GROUP_RECENT_MAPS,
                                       HELP_GROUP_GUILD};

// This list and the next two are what a group walks through to register. A refresh message must
// stand in one of them and also be accepted by RefreshesGroup, or the group won't register for it.
constexpr uint32_t s_questMsgs[] = {QUEST_UI_MSG_ADDED, QUEST_UI_MSG_REMOVED,
                                    QUEST_UI_MSG_OBJECTIVE_ADDED};
constexpr uint32_t s_guildMsgs[] = {
    UI_MSG_GUILD_ALLIANCE_CHANGED,
    UI_MSG_GUILD_ALLIANCE_REMOVED,
    UI_MSG_GUILD_ALLIANCE_CLEARED,
    UI_MSG_GUILD_INFO,
    UI_MSG_GUILD_RESET,
    UI_MSG_GUILD_LOADED,
    UI_MSG_GUILD_INVITE_ADDED,
    UI_MSG_GUILD_INVITE_REMOVED,
};
constexpr uint32_t s_ownMsgs[] = {UI_MSG_HELP_RECENT_MISSIONS, UI_MSG_HELP_RECENT_SKILLS,
                                  UI_MSG_CHAR_SKILLBAR_RESET, UI_MSG_CHAR_PROFESSIONS};

// Which groups a refresh message rebuilds; the two agent messages only for the controlled
// agent.
bool RefreshesGroup(uint32_t msg, uint32_t type) {
    // One message may rebuild two groups: UI_MSG_CHAR_SKILLBAR_RESET changes the own character's
    // links and also which recent skills are left out. The fixed links fall to the default and are
    // never rebuilt by a message.
    switch (type) {
    case HELP_GROUP_QUESTS:
        return std::find(std::begin(s_questMsgs), std::end(s_questMsgs), msg) !=
               std::end(s_questMsgs);
    case HELP_GROUP_GUILD:
        return std::find(std::begin(s_guildMsgs), std::end(s_guildMsgs), msg) !=
               std::end(s_guildMsgs);
    case HELP_GROUP_RECENT_MAPS:
        return msg == UI_MSG_HELP_RECENT_MISSIONS;
    case HELP_GROUP_RECENT_SKILLS:
        return msg == UI_MSG_HELP_RECENT_SKILLS || msg == UI_MSG_CHAR_SKILLBAR_RESET;
    case HELP_GROUP_OWN_CHARACTER:
        return msg == UI_MSG_CHAR_PROFESSIONS || msg == UI_MSG_CHAR_SKILLBAR_RESET;
    default:
        return false;
    }
}

// These messages carry an agent id in the first word of their parameter, which OnUiMsg checks
// before rebuilding.
bool IsAgentMsg(uint32_t msg) {
    return msg == UI_MSG_CHAR_PROFESSIONS || msg == UI_MSG_CHAR_SKILLBAR_RESET;
}

// Tells the group procedure which messages to route to OnUiMsg, whatever the type of the receiving
// group; OnUiMsg then narrows it to its own type.
bool IsRefreshMsg(uint32_t msg) {
    for (uint32_t type = 0; type < HELP_ENTRY_GROUP_TYPES; ++type)
        if (RefreshesGroup(msg, type))
            return true;
    return false;
}

// The services the guide reads; tests install their own.
uint32_t DefTypeOfMission(uint32_t mission, uint32_t* name) {
    // For an unknown mission the name is left untouched, so callers must set it to 0 beforehand.
    const ConstMissionClientData* m = ConstMissionGet(mission);
    if (!m)
        return HELP_MISSION_TYPE_UNKNOWN;
    if (name)
        *name = m->name;
    return m->mapType;
}
uint32_t DefSkillName(uint32_t skill) {
    // 0 means no name; CreateEntryForSkill turns it into HG_TEXT_NONE.
    const ConstSkillData* s = ConstSkillGet(skill);
    return s ? s->name : 0;
}
// Null ends the member loop in FillGuild.
const char16_t* DefMemberName(uint32_t* cursor) {
    const GuildCliMember* m = GuildCliEnumMembers(cursor);
    return m ? m->memberName : nullptr;
}
bool DefSkillBarSlot(uint32_t agent, uint32_t slot, uint32_t* skill) {
    // The slot query wants a place for this second value, but the guide has no use for it. The
    // skill is zeroed first so that a query that writes nothing reads as an empty slot.
    uint32_t copy = 0;
    *skill = 0;
    CharCliSkillBarGetSlot(agent, slot, skill, &copy);
    return *skill != 0;
}

constexpr HelpGuideSvcProcs s_svcDefaults = {
    .challengeEnum = CharCliChallengeEnum,
    .challengeGetInfo = CharCliChallengeGetInfo,
    .objectiveEnum = CharCliObjectiveEnum,
    .missionGetId = MissionCliGetMissionId,
    .missionGetMap = MissionCliGetMap,
    .guildEnumAlliance = GuildCliEnumAlliance,
    .guildGetName = GuildCliGetGuildName,
    .guildNextMember = DefMemberName,
    .agentGetControlled = CharCliAgentGetControlled,
    .agentGetPrimary = CharCliAgentGetPrimaryProfession,
    .agentGetSecondary = CharCliAgentGetSecondaryProfession,
    .skillBarSlot = DefSkillBarSlot,
    .skillName = DefSkillName,
    .professionName = ConstCharGetProfessionName,
    .missionType = DefTypeOfMission,
    .launchUrl = UiLaunchUrlString,
};
// Initialised at compile time, so the default services are in place before any dynamic initialiser
// runs.
constinit CUpcall<HelpGuideSvcProcs> s_svc(&s_svcDefaults);
const HelpGuideSvcProcs& Svc() {
    return s_svc.Get();
}

// Collapsed groups stay collapsed in every later guide until the program ends.
constexpr uint32_t ALL_GROUPS_OPEN = (1u << HELP_ENTRY_GROUP_TYPES) - 1;
// One bit for each group type, set while the group is open. With six types it starts as 0x3F, and
// collapsing type 2 leaves 0x3B. It lives outside the frames so that a newly created group can
// pick up the last state.
uint32_t s_groupTypeOpenBits = ALL_GROUPS_OPEN;

// Takes the low 32 bits of a message parameter, undoing AsParam.
uint32_t Word(const void* p) {
    return uint32_t(reinterpret_cast<uintptr_t>(p));
}
// Carries a small number in a pointer-sized message parameter; the result must never be
// dereferenced.
void* AsParam(uint32_t v) {
    return reinterpret_cast<void*>(uintptr_t(v));
}

// A coded text from a service is used only when it is a whole, non-empty coded string.
bool UsableCoded(const char16_t* coded) {
    // The null and empty tests come first, so the validator only sees a string with content.
    return coded && coded[0] && TextValidateCoded(coded);
}

// Sorting: by the decoded captions, digits as numbers; b goes before a when a sorts after it.
int HelpEntryCompareByText(uint32_t a, uint32_t b) {
    CArray<char16_t> ta(32), tb(32);
    FrameSendMsg(a, UI_WEBLINK_MSG_GET_TEXT, &ta, nullptr);
    FrameSendMsg(b, UI_WEBLINK_MSG_GET_TEXT, &tb, nullptr);
    // The comparison takes bare pointers without lengths, so both texts need a terminator.
    ta.Add(u'\0');
    tb.Add(u'\0');
    // Folds the result to 1 or 0: "B" against "A" gives 1, while "A" against "B" and two equal
    // captions give 0.
    return CtlTextSelectableCompare(ta.Ptr(), tb.Ptr()) > 0 ? 1 : 0;
}

uint32_t PageAvailable(uint32_t entry) {
    // Preset to 0, so an entry that does not answer counts as having no page.
    uint32_t available = 0;
    FrameSendMsg(entry, UI_WEBLINK_MSG_GET_AVAILABLE, &available, nullptr);
    return available;
}

// Lays a child out in the margins, or measures it into used when that is given.
void PlaceIn(uint32_t child, uint32_t placement, Rect2f* m, Coord2f* used) {
    // A child that was not created, or is already gone, is skipped and takes no room from the
    // margins.
    if (!child)
        return;
    // The used pointer alone picks the mode, which lets one Place routine serve both passes.
    if (used)
        FrameMeasureInMargins(child, placement, m, used, nullptr);
    else
        FrameLayoutInMargins(child, placement, m, nullptr);
}

// Measuring and laying out run the same placement; only measuring reports the space used.
class CHelpPlacedCtl : public CUiCtl {
  public:
    void OnLayout(const FrameMsgRectChanged* m) override {
        if (m)
            Place(m->clientSize, nullptr);
    }
    void OnMeasure(const FrameMsgMeasure* m) override {
        if (!m || !m->result)
            return;
        // Starts at zero, so a control without children measures 0 by 0.
        Coord2f used{0, 0};
        Place(Coord2f{m->w, m->h}, &used);
        *m->result = used;
    }

  protected:
    // Protected, so outside code can't delete a control through this type.
    ~CHelpPlacedCtl() = default;
    // The used pointer is null when laying out and set when measuring. An override must take the
    // same steps in both modes, or the measured size won't match the layout.
    virtual void Place(Coord2f size, Coord2f* used) = 0;
};

// One group of links: an optional header that folds it, and a list of web link entries. Entries
// without a page stay in the list but are hidden, and m_availablePageCount counts those that have
// one. The parent is told only when that count leaves or reaches zero, and it shows or hides the
// whole group accordingly.
class CHelpEntryGroupFrame : public CHelpPlacedCtl {
  public:
    void OnCreate(void* const* record) override {
        // The type arrives as the item parameter that AddGroup passes. A missing record is turned
        // into an out-of-range type, so both cases end in the same refusal.
        const uint32_t type = record ? Word(record[0]) : HELP_ENTRY_GROUP_TYPES;
        const uint32_t f = FrameId();
        if (type >= HELP_ENTRY_GROUP_TYPES) {
            LogMsg(LOG_ERROR, "Help guide: group type %u out of range; the group stays empty",
                   unsigned(type));
            return;
        }
        // Must be set before Open, Refresh and RegisterIf run, since they all read it. After a
        // refusal it keeps its out-of-range start value, which makes OnUiMsg and OnNotify do
        // nothing.
        m_groupType = type;
        const bool open = Open();
        if (FrameTestStyles(f, GROUP_STYLE_HEADED)) {
            if (const uint32_t header = FrameCreate(f, HEADER_STYLES, GROUP_CHILD_HEADER,
                                                    UiCtlGroupHeaderProc, nullptr, nullptr)) {
                // The header starts in the remembered state, matching the visibility given to the
                // list below.
                FrameSendMsg(header, UI_GROUP_HEADER_MSG_SET_OPEN, AsParam(open), nullptr);
                FrameSendMsg(header, UI_GROUP_HEADER_MSG_SET_NAME,
                             const_cast<char16_t*>(TextEncodeId(HG_TEXT_NONE)), nullptr);
            }
        }
        if (const uint32_t list = FrameCreate(f, LIST_STYLES, GROUP_CHILD_ENTRIES, CtlFrameListProc,
                                              nullptr, nullptr)) {
            FrameShow(list, open);
            // Quests and guild names are sorted by caption. The other groups keep the order they
            // were filled in, which for recent skills and maps means newest first.
            const bool sorted = type == HELP_GROUP_QUESTS || type == HELP_GROUP_GUILD;
            CtlFrameListSetSortHandler(list, sorted ? HelpEntryCompareByText : nullptr);
        }
        // The first fill happens here, without waiting for a message; the registrations below
        // cover later changes.
        Refresh();
        if (const uint32_t header = FrameGetChild(f, GROUP_CHILD_HEADER))
            FrameSendMsg(header, UI_GROUP_HEADER_MSG_SET_NAME,
                         const_cast<char16_t*>(TextEncodeId(s_groupHeaderText[type])), nullptr);
        // Tries the three lists in turn, and RegisterIf keeps what concerns this type. A recent
        // maps group ends up registered for UI_MSG_HELP_RECENT_MISSIONS alone.
        for (uint32_t msg : s_questMsgs)
            RegisterIf(msg);
        for (uint32_t msg : s_guildMsgs)
            RegisterIf(msg);
        for (uint32_t msg : s_ownMsgs)
            RegisterIf(msg);
    }

    bool HasPages() const { return m_availablePageCount != 0; }

    void OnUiMsg(uint32_t msg, const void* p1) {
        if (m_groupType >= HELP_ENTRY_GROUP_TYPES || !RefreshesGroup(msg, m_groupType))
            return;
        if (IsAgentMsg(msg)) {
            const uint32_t controlled = Svc().agentGetControlled();
            // The first word of the parameter is the agent the message is about. Without a
            // parameter or a controlled agent there is nothing to match, and the entries stay as
            // they are.
            if (!p1 || !controlled || static_cast<const uintptr_t*>(p1)[0] != uintptr_t(controlled))
                return;
        }
        Refresh();
    }

    void OnNotify(const FrameNotify* n) override {
        if (!n || m_groupType >= HELP_ENTRY_GROUP_TYPES)
            return;
        const uint32_t f = FrameId();
        // The player folded or unfolded the group. The page count is not touched, so a collapsed
        // group with pages keeps its header on screen.
        if (n->code == GROUP_CHILD_HEADER && n->notifyId == UI_GROUP_HEADER_NOTIFY_OPEN) {
            const bool open = Word(n->param1) != 0;
            if (const uint32_t list = Entries())
                FrameShow(list, open);
            if (open)
                s_groupTypeOpenBits |= 1u << m_groupType;
            else
                s_groupTypeOpenBits &= ~(1u << m_groupType);
            // Place gives a hidden list no room, so the group's layout and size both have to be
            // worked out again after the switch.
            FrameInvalidateLayout(f);
            FrameUpdateSize(f);
            return;
        }
        if (n->code != GROUP_CHILD_ENTRIES)
            return;
        // The count is zeroed before the parent is told, so a page query made during that notice
        // already reads no pages. When the group itself is being destroyed the parent is not told.
        if (n->notifyId == FRAME_NOTIFY_DESTROYING) {
            // The entries go with the list; only the count is left to settle.
            if (m_availablePageCount && !FrameIsDestroying(f)) {
                m_availablePageCount = 0;
                FrameNotifyParent(f, HELP_GROUP_NOTIFY_PAGES, AsParam(0), nullptr);
            }
            m_availablePageCount = 0;
            return;
        }
        if (n->notifyId != CTL_FRAMELIST_NOTIFY_ITEM || !n->param1)
            return;
        // The list wraps the entry's own notice: n->frameId is the list, while item.code names the
        // entry inside it.
        const auto& item = *static_cast<const FrameNotify*>(n->param1);
        if (item.notifyId == HELP_ENTRY_NOTIFY_PAGES) {
            // Each notice moves the count by one, so the count relies on entries reporting changes
            // and not repeating a state.
            const bool available = Word(item.param1) != 0;
            if (available)
                CountUp();
            else
                CountDown();
            CtlFrameListShowItem(n->frameId, item.code, available);
        } else if (item.notifyId == UI_WEBLINK_NOTIFY_HOVER && Word(item.param1) == 0) {
            // The caption is decoded: the entry's place in a sorted list may change.
            FrameSendMsg(n->frameId, CTL_FRAMELIST_MSG_RESORT_ITEM, AsParam(item.code), nullptr);
        }
    }

  private:
    void RegisterIf(uint32_t msg) {
        if (RefreshesGroup(msg, m_groupType))
            FrameRegisterMsg(FrameId(), msg);
    }
    // Needs a valid m_groupType, as the type is the shift distance.
    bool Open() const { return (s_groupTypeOpenBits >> m_groupType) & 1; }
    // Looked up on each use rather than stored, so once the list is gone callers get 0 and not a
    // stale id.
    uint32_t Entries() const { return FrameGetChild(FrameId(), GROUP_CHILD_ENTRIES); }

    // The test sees the value before the increment: going from 0 to 1 tells the parent, going from
    // 1 to 2 does not.
    void CountUp() {
        if (m_availablePageCount++ == 0)
            FrameNotifyParent(FrameId(), HELP_GROUP_NOTIFY_PAGES, AsParam(1), nullptr);
    }
    void CountDown() {
        // Without this check the unsigned count would wrap round to 0xFFFFFFFF, and the group
        // would look as if it had pages.
        if (m_availablePageCount == 0) {
            LogMsg(LOG_ERROR, "Help guide: a page went away that was never counted");
            return;
        }
        if (--m_availablePageCount == 0)
            FrameNotifyParent(FrameId(), HELP_GROUP_NOTIFY_PAGES, AsParam(0), nullptr);
    }

    // The header is placed first at full width, then the left margin moves in by 18 so that the
    // entries sit indented below it.
    void Place(Coord2f size, Coord2f* used) override {
        Rect2f m{0, 0, size.x, size.y};
        PlaceIn(FrameGetChild(FrameId(), GROUP_CHILD_HEADER), PLACE_HEADER, &m, used);
        FrameMarginsShrink(ENTRY_INDENT, FRAME_MARGINS_LEFT, &m);
        const uint32_t list = Entries();
        // Skipping a hidden list is what shrinks a collapsed group to its header.
        if (list && FrameIsShown(list))
            PlaceIn(list, PLACE_ROW, &m, used);
    }

    // Empties the list by removing its first entry again and again, and brings the page count down
    // to zero alongside. Refresh depends on both before it fills the group anew.
    void ClearEntries() {
        const uint32_t list = Entries();
        if (!list)
            return;
        // Remembers the last entry removed. If the list still offers that same one as its first,
        // removal did not work and the loop has to stop, or it would run forever.
        for (uint32_t removed = 0;;) {
            uint32_t item = 0, code = 0;
            CtlFrameListGetRelatedItem(list, CTL_FRAMELIST_REL_FIRST, 0, &item, &code);
            if (!item || item == removed)
                break; // empty, or the list kept what it was told to remove
            // Asked before the removal, while the entry is still there to answer. When the last
            // counted page goes, CountDown tells the parent that the group is empty.
            if (PageAvailable(item))
                CountDown();
            FrameSendMsg(list, CTL_FRAMELIST_MSG_REMOVE_ITEM, AsParam(code), nullptr);
            removed = item;
        }
        // The entries' answers and the count disagreed. The count is forced back to zero and the
        // parent informed, so the refill starts from a known state.
        if (m_availablePageCount) {
            LogMsg(LOG_ERROR, "Help guide: %u pages left counted after clearing",
                   unsigned(m_availablePageCount));
            m_availablePageCount = 0;
            FrameNotifyParent(FrameId(), HELP_GROUP_NOTIFY_PAGES, AsParam(0), nullptr);
        }
    }

    // Adds one link and returns its frame id, or 0 when there is no list or the item could not be
    // made. The Fill methods then set the target that fits their kind of link, and skip that step
    // on 0.
    uint32_t CreateEntry(const char16_t* caption) {
        const uint32_t list = Entries();
        if (!list)
            return 0;
        // Codes keep rising across refreshes, so a new entry does not take the code of one that
        // was just removed.
        const uint32_t item =
            CtlFrameListAddItem(list, ENTRY_STYLES, m_nextEntryCode++, UiCtlWebLinkProc, nullptr);
        if (!item)
            return 0;
        // Counts what the entry reports now, before the caller gives it a target. When setting the
        // target changes the answer, the entry's notice reaches OnNotify, which adjusts the count
        // and shows or hides it.
        const bool available = PageAvailable(item) != 0;
        if (available)
            CountUp();
        CtlFrameListShowItem(list, FrameGetCode(item), available);
        FrameSendMsg(item, UI_WEBLINK_MSG_SET_CAPTION, const_cast<char16_t*>(caption), nullptr);
        return item;
    }

    void CreateEntryForSkill(uint32_t skill) {
        // An id out of range is dropped without a log line.
        if (skill >= SKILLS)
            return;
        const uint32_t name = Svc().skillName(skill);
        if (const uint32_t e = CreateEntry(TextEncodeId(name ? name : HG_TEXT_NONE)))
            FrameSendMsg(e, UI_WEBLINK_MSG_SET_SKILL, AsParam(skill), nullptr);
    }

    void CreateEntryForProfession(uint32_t profession) {
        if (profession >= CHAR_PROFESSIONS)
            return;
        const uint32_t name = Svc().professionName(profession);
        // The profession's name is itself a coded text, nested as a parameter in the caption.
        const char16_t* caption = TextEncode(TEXT_PROFESSION, TEXT_PARAM_CODED1,
                                             TextEncodeId(name ? name : HG_TEXT_NONE), 0);
        if (const uint32_t e = CreateEntry(caption))
            FrameSendMsg(e, UI_WEBLINK_MSG_SET_PROFESSION, AsParam(profession), nullptr);
    }

    void CreateEntryForWikiMission(uint32_t missionId, uint32_t missionMap) {
        // Checked before the lookup, and both bounds matter: the id must be below MISSIONS and the
        // kind either outpost or game.
        if (missionId >= MISSIONS || missionMap > MISSION_MAP_GAME) {
            LogMsg(LOG_ERROR, "Help guide: map %u (kind %u) out of range; no entry",
                   unsigned(missionId), unsigned(missionMap));
            return;
        }
        // Stays 0 when the mission is unknown, which selects HG_TEXT_NONE in the caption below.
        uint32_t name = 0;
        const uint32_t missionType = Svc().missionType(missionId, &name);
        bool log = false;
        uint32_t typeText = HelpMissionTypeText(missionType, missionMap, &log);
        // A missing type text is only reported. The entry is still created, with HG_TEXT_NONE in
        // place of the type.
        if (log)
            LogMsg(LOG_ERROR,
                   "CHelpEntryGroupFrame::CreateEntryForWikiMission() ERROR: There's no type "
                   "string for missionId %u and missionMap (%u)",
                   unsigned(missionId), unsigned(missionMap));
        const char16_t* caption =
            TextEncode(TEXT_MISSION, TEXT_PARAM_CODED1, TextEncodeId(name ? name : HG_TEXT_NONE),
                       TEXT_PARAM_CODED1 + 1, TextEncodeId(typeText), 0);
        if (const uint32_t e = CreateEntry(caption)) {
            UiWebLinkMap map{missionId, missionMap};
            FrameSendMsg(e, UI_WEBLINK_MSG_SET_MAP, &map, nullptr);
        }
    }

    // Lists the quests in the log, then the current map if there is at least one mission
    // objective.
    void FillQuests() {
        const HelpGuideSvcProcs& svc = Svc();
        uint32_t cursor = 0;
        // The service moves the cursor along, and a negative id ends the walk.
        for (int32_t id; (id = svc.challengeEnum(&cursor)) >= 0;) {
            CharCliChallengeInfo info{};
            // The info starts zeroed, so a name that was not filled in is null and fails
            // UsableCoded. A bad quest costs only its own entry; the loop goes on with the next.
            if (!svc.challengeGetInfo(uint32_t(id), &info) || !UsableCoded(info.name)) {
                LogMsg(LOG_ERROR, "Help guide: quest %d has no usable name; not listed", int(id));
                continue;
            }
            if (const uint32_t e = CreateEntry(info.name))
                FrameSendMsg(e, UI_WEBLINK_MSG_SET_QUEST, AsParam(uint32_t(id)), nullptr);
        }
        // A single call is enough, because only the existence of an objective matters. The link
        // goes to the map, not to the objective.
        uint32_t objective = 0;
        if (svc.objectiveEnum(&objective) >= 0)
            CreateEntryForWikiMission(svc.missionGetId(), svc.missionGetMap());
    }

    // Adds the guilds of the alliance first and then the members, through one shared list of
    // names. A name that turns up twice, even once as a guild and once as a member, gets one
    // entry.
    void FillGuild() {
        const HelpGuideSvcProcs& svc = Svc();
        std::vector<std::u16string> names;
        auto add = [&](const char16_t* name) {
            if (!name || !name[0])
                return; // an unknown guild or member has no page to link to
            // An own copy, kept for comparing with the names that later service calls return.
            std::u16string n(name);
            if (std::find(names.begin(), names.end(), n) != names.end())
                return;
            // The name goes in as a literal because it is plain text, not a coded string.
            const char16_t* caption =
                TextEncode(HG_TEXT_GUILD_NAME, TEXT_PARAM_LITERAL1, n.c_str(), 0);
            if (const uint32_t e = CreateEntry(caption))
                FrameSendMsg(e, UI_WEBLINK_MSG_SET_GUILD, const_cast<char16_t*>(n.c_str()),
                             nullptr);
            names.push_back(std::move(n));
        };
        // Null asks for the first guild, and each entry then leads to the next until null comes
        // back.
        for (const GuildCliAllianceEntry* guild = svc.guildEnumAlliance(nullptr); guild;
             guild = svc.guildEnumAlliance(guild))
            add(svc.guildGetName(guild->guildIndex));
        uint32_t cursor = 0;
        while (const char16_t* member = svc.guildNextMember(&cursor))
            add(member);
    }

    // Lists remembered skills that are not on the bar, newest first, up to RECENT_SKILLS_SHOWN.
    void FillRecentSkills() {
        const HelpGuideSvcProcs& svc = Svc();
        uint32_t skills[HELP_RECENT_SKILLS_MAX];
        const uint32_t count = HelpGuideGetRecentSkills(skills, HELP_RECENT_SKILLS_MAX);
        const uint32_t agent = svc.agentGetControlled();
        uint32_t bar[SKILL_BAR_SLOTS] = {};
        // Without a controlled agent there is no bar to compare with, and nothing is left out.
        if (agent)
            for (uint32_t slot = 0; slot < SKILL_BAR_SLOTS; ++slot)
                svc.skillBarSlot(agent, slot, &bar[slot]);
        uint32_t made = 0;
        // With 12 remembered and 3 of them on the bar, 9 are listed; with 18 remembered and 3 on
        // the bar, the list stops at 10.
        for (uint32_t i = 0; i < count && made < RECENT_SKILLS_SHOWN; ++i) {
            // Skills on the bar already have links in the own character group.
            if (agent && std::find(std::begin(bar), std::end(bar), skills[i]) != std::end(bar))
                continue;
            CreateEntryForSkill(skills[i]);
            ++made;
        }
    }

    // Primary profession, secondary profession, then the skill bar from slot 0 up; this group is
    // not sorted, so that is the order shown.
    void FillOwnCharacter() {
        const HelpGuideSvcProcs& svc = Svc();
        const uint32_t agent = svc.agentGetControlled();
        // With no agent the group stays empty, so its parent hides it.
        if (!agent)
            return;
        // Profession 0 means there is none, and no entry is made.
        if (const uint32_t primary = svc.agentGetPrimary(agent))
            CreateEntryForProfession(primary);
        if (const uint32_t secondary = svc.agentGetSecondary(agent))
            CreateEntryForProfession(secondary);
        for (uint32_t slot = 0; slot < SKILL_BAR_SLOTS; ++slot) {
            uint32_t skill = 0;
            if (svc.skillBarSlot(agent, slot, &skill) && skill)
                CreateEntryForSkill(skill);
        }
    }

    // Rebuilds the group from scratch. Clearing comes first, because the Fill methods only add and
    // would otherwise double both the entries and the page count.
    void Refresh() {
        ClearEntries();
        switch (m_groupType) {
        case HELP_GROUP_QUESTS:
            FillQuests();
            break;
        case HELP_GROUP_GUILD:
            FillGuild();
            break;
        case HELP_GROUP_RECENT_MAPS: {
            HelpRecentMission maps[HELP_RECENT_MISSIONS_MAX];
            const uint32_t count = HelpGuideGetRecentMissions(maps, HELP_RECENT_MISSIONS_MAX);
            for (uint32_t i = 0; i < count; ++i)
                CreateEntryForWikiMission(maps[i].missionId, maps[i].missionMap);
            break;
        }
        case HELP_GROUP_RECENT_SKILLS:
            FillRecentSkills();
            break;
        case HELP_GROUP_OWN_CHARACTER:
            FillOwnCharacter();
            break;
        default:
            // Serves the fixed links. An out-of-range type doesn't get here, since OnCreate and
            // OnUiMsg both return before calling Refresh.
            for (const FixedLink& link : s_fixedLinks)
                if (const uint32_t e = CreateEntry(TextEncodeId(link.text)))
                    FrameSendMsg(e, UI_WEBLINK_MSG_SET_URL, AsParam(link.urlId), nullptr);
            break;
        }
    }

    // One past the last type marks a group that was not set up.
    uint32_t m_groupType = HELP_ENTRY_GROUP_TYPES;
    uint32_t m_nextEntryCode = 0;
    // Entries that currently have a page. It should change through CountUp and CountDown, so that
    // the parent hears of each switch between none and some.
    uint32_t m_availablePageCount = 0;
};

// The scrolled part of the window: a heading and a list with the fixed links, then a heading and a
// list with the groups that follow the game. It keeps no page state of its own, but shows or hides
// each group by what the group reports.
class CHelpContent : public CHelpPlacedCtl {
  public:
    void OnCreate(void* const*) override {
        const uint32_t f = FrameId();
        const uint32_t links =
            FrameCreate(f, LIST_STYLES, CONTENT_CHILD_LINKS, CtlFrameListProc, nullptr, nullptr);
        const uint32_t groups =
            FrameCreate(f, LIST_STYLES, CONTENT_CHILD_GROUPS, CtlFrameListProc, nullptr, nullptr);
        Heading(CONTENT_CHILD_HEADING_LINKS, TEXT_HEADING_LINKS);
        Heading(CONTENT_CHILD_HEADING_GROUPS, TEXT_HEADING_GROUPS);
        if (links) {
            FrameSendMsg(links, CTL_FRAMELIST_MSG_CLEAR, nullptr, nullptr);
            AddGroup(links, HELP_GROUP_LINKS, 0);
        }
        if (groups) {
            FrameSendMsg(groups, CTL_FRAMELIST_MSG_CLEAR, nullptr, nullptr);
            // The order in s_listedGroups is the order on screen.
            for (uint32_t type : s_listedGroups)
                AddGroup(groups, type, GROUP_STYLE_HEADED);
        }
    }
    // Both lists pass on their items' notices wrapped in their own, so the inner one names the
    // group and n->frameId tells which list holds it.
    void OnNotify(const FrameNotify* n) override {
        if (!n || (n->code != CONTENT_CHILD_LINKS && n->code != CONTENT_CHILD_GROUPS) ||
            n->notifyId != CTL_FRAMELIST_NOTIFY_ITEM || !n->param1)
            return;
        const auto& group = *static_cast<const FrameNotify*>(n->param1);
        if (group.notifyId == HELP_GROUP_NOTIFY_PAGES)
            CtlFrameListShowItem(n->frameId, group.code, Word(group.param1) != 0);
    }

  private:
    void Heading(uint32_t code, uint32_t text) {
        if (const uint32_t h = FrameCreate(FrameId(), HEADING_STYLES, code, CtlTextProc,
                                           const_cast<char16_t*>(TextEncodeId(text)), nullptr))
            FrameSetTextStyle(h, HEADING_TEXT_STYLE);
    }
    void AddGroup(uint32_t list, uint32_t type, uint32_t styles) {
        // One counter serves both lists, so a group's code is unique across the whole content.
        const uint32_t code = m_nextGroupCode++;
        const uint32_t group =
            CtlFrameListAddItem(list, styles, code, GmHelpGuideGroupProc, AsParam(type));
        if (!group)
            return;
        // The group filled itself while it was being created, so its state is asked for outright
        // here and does not depend on notices sent during that time. No answer leaves 0, and the
        // group is hidden.
        uint32_t pages = 0;
        FrameSendMsg(group, HELP_GROUP_MSG_HAS_PAGES, &pages, nullptr);
        CtlFrameListShowItem(list, code, pages != 0);
    }
    void Place(Coord2f size, Coord2f* used) override {
        Rect2f m{0, 0, size.x, size.y};
        auto row = [&](uint32_t code) {
            PlaceIn(FrameGetChild(FrameId(), code), PLACE_ROW, &m, used);
        };
        row(CONTENT_CHILD_HEADING_LINKS);
        row(CONTENT_CHILD_LINKS);
        // The gap has to show up in the measured size, so measuring uses the call that also adds
        // to used; laying out only moves the margin. Treating the two alike would make the
        // measured height 12 too small.
        if (used)
            FrameMarginsConsume(GROUPS_GAP, FRAME_MARGINS_TOP, &m, used);
        else
            FrameMarginsShrink(GROUPS_GAP, FRAME_MARGINS_TOP, &m);
        row(CONTENT_CHILD_HEADING_GROUPS);
        row(CONTENT_CHILD_GROUPS);
    }
    uint32_t m_nextGroupCode = 0;
};

// The outer window: search button and edit field in one row, a divider, and a view that scrolls
// the content.
class CHelpGuideWindow : public CUiCtl {
  public:
    void OnCreate(void* const*) override {
        const uint32_t f = FrameId();
        if (const uint32_t button =
                FrameCreate(f, SEARCH_STYLES, WIN_CHILD_SEARCH, UiCtlBtnProc,
                            const_cast<char16_t*>(TextEncodeId(TEXT_SEARCH)), nullptr))
            FrameSetClassFlags(button, UiCtlBtnProc, UI_BTN_FLAT, 0);
        FrameCreate(f, EDIT_STYLES, WIN_CHILD_EDIT, UiCtlEditProc, nullptr, nullptr);
        FrameCreate(f, DIVIDER_STYLES, WIN_CHILD_DIVIDER, UiCtlDividerProc, nullptr, nullptr);
        if (const uint32_t view =
                FrameCreate(f, VIEW_STYLES, WIN_CHILD_VIEW, UiCtlViewProc, nullptr, nullptr)) {
            // The view creates the content frame from this procedure, which brings CHelpContent
            // and its groups to life.
            const CtlViewContent content{0, GmHelpGuideContentProc, nullptr};
            CtlViewSetContent(view, &content);
        }
    }
    void OnNotify(const FrameNotify* n) override {
        if (!n)
            return;
        // Both ways to search run through the button: Enter in the edit field sends it a click,
        // and the click notice is what calls Search.
        if (n->code == WIN_CHILD_SEARCH && n->notifyId == CTLBTN_NOTIFY_CLICK)
            Search();
        else if (n->code == WIN_CHILD_EDIT && n->notifyId == CTL_EDIT_NOTIFY_ENTER)
            if (const uint32_t button = FrameGetChild(FrameId(), WIN_CHILD_SEARCH))
                FrameSendMsg(button, CTLBTN_MSG_CLICK, nullptr, nullptr);
    }
    void OnLayout(const FrameMsgRectChanged* m) override {
        if (!m)
            return;
        const float w = m->clientSize.x, h = m->clientSize.y;
        const uint32_t f = FrameId();
        Coord2f bs{0, 0};
        if (const uint32_t button = FrameGetChild(f, WIN_CHILD_SEARCH)) {
            // The button gets its natural size but at least SEARCH_MIN_WIDTH, and sits against the
            // right edge. In a window 300 wide, a button that measures 80 is widened to 100 and
            // starts at x 200.
            bs = FrameMeasure(button, Coord2f{0, 0});
            bs.x = std::max(bs.x, SEARCH_MIN_WIDTH);
            FrameSetRect(button, Coord2f{w - bs.x, 0}, bs);
        }
        if (const uint32_t edit = FrameGetChild(f, WIN_CHILD_EDIT)) {
            const Coord2f es = FrameMeasure(edit, Coord2f{0, 0});
            // Centred on the button's height: a button 24 high and a field 20 high put the field
            // at y 2. The width stops at 0 when the window is narrower than the button and the
            // gap.
            FrameSetRect(edit, Coord2f{0, bs.y / 2 - es.y / 2},
                         Coord2f{std::max(w - bs.x - EDIT_GAP, 0.0f), es.y});
        }
        Rect2f margins{0, 0, w, h};
        // The search row starts at y 0, which is the bottom edge here, so its height comes off the
        // bottom margin. The divider goes before the view because both are placed in the same
        // margins.
        FrameMarginsShrink(bs.y, FRAME_MARGINS_BOTTOM, &margins);
        if (const uint32_t divider = FrameGetChild(f, WIN_CHILD_DIVIDER))
            FrameLayoutInMargins(divider, PLACE_DIVIDER, &margins, nullptr);
        if (const uint32_t view = FrameGetChild(f, WIN_CHILD_VIEW))
            FrameLayoutInMargins(view, PLACE_VIEW, &margins, nullptr);
    }

  private:
    void Search() {
        const uint32_t edit = FrameGetChild(FrameId(), WIN_CHILD_EDIT);
        // The search text is bounded: what the player typed beyond it is not sent.
        char16_t text[HELP_SEARCH_CHARS] = {};
        if (edit) {
            // One more than the length makes room for the terminator: three typed characters ask
            // for four, and a long text is capped at HELP_SEARCH_CHARS.
            const uint32_t length = CtlEditGetTextLength(edit);
            CtlEditGetText(edit, std::min<uint32_t>(length + 1, HELP_SEARCH_CHARS), text);
            // Guarantees a terminated string even when the text was cut to the size of the buffer.
            text[HELP_SEARCH_CHARS - 1] = 0;
        }
        // Starts empty, so a build that writes nothing is noticed below and no empty address is
        // launched.
        char url[URL_OPEN_CHARS] = {};
        // An empty search field opens the default wiki page instead of searching for nothing.
        if (text[0])
            UrlBuildSearch(text, URL_OPEN_CHARS, url);
        else
            UrlBuildDefault(URL_ID_WIKI_DEFAULT, URL_OPEN_CHARS, url);
        if (url[0])
            Svc().launchUrl(url);
        else
            LogMsg(LOG_ERROR, "Help guide: no wiki address to open");
    }
};

} // namespace gmhelpguidewin

using namespace gmhelpguidewin;

// The Fill methods fetch the services when they start, so a new table takes effect with the next
// refresh.
void HelpGuideSvcInstall(const HelpGuideSvcProcs* procs) {
    s_svc.Install(procs);
}

// Picks the text for a map's type and kind, and always returns a usable id. When log is given, it
// is set to true if the table has no text and the caller should report it.
uint32_t HelpMissionTypeText(uint32_t missionType, uint32_t missionMap, bool* log) {
    struct Row {
        // Type 0 gives 70144 for the outpost and 70143 for the game. Type 4 has no game text, so
        // that pair sets log and returns HG_TEXT_NONE.
        uint32_t outpost, game; // 0: no text (logged)
    };
    // clang-format off
    static constexpr Row rows[] = {
        {70144, 70143}, // 0
        {70151, 70150}, // 1
        {0,     70145}, // 2
        {0,     70146}, // 3
        {70147, 0    }, // 4
        {70149, 70148}, // 5
        {70149, 70148}, // 6
        {70149, 70148}, // 7
        {70149, 70148}, // 8
        {70149, 70148}, // 9
        {70152, 0    }, // 10
        {70154, 70153}, // 11
        {70151, 70150}, // 12
        {70155, 0    }, // 13
        {0,     0    }, // 14
        {70142, 0    }, // 15
        {70141, 70140}, // 16
        {0,     0    }, // 17
        {0,     71286}, // 18
        {77604, 0    }, // 19
        {0,     HG_TEXT_NONE}, // 20: no text of its own, and that is expected
    };
    // clang-format on
    uint32_t text = 0;
    // The row is found by the type itself, so rows may not be reordered. A type past the table or
    // an unknown kind leaves the text at 0 and is treated as a gap.
    if (missionType < std::size(rows) && missionMap <= MISSION_MAP_GAME)
        text =
            missionMap == MISSION_MAP_OUTPOST ? rows[missionType].outpost : rows[missionType].game;
    // Decided before the fallback is applied. That is how type 20 as a game, whose entry is
    // HG_TEXT_NONE itself, passes without a report while its outpost side is reported.
    if (log)
        *log = text == 0;
    return text ? text : HG_TEXT_NONE;
}

// Handles class setup, the page query and the refresh messages itself and leaves the rest to the
// common control procedure. The instance g may be null, so it is tested before each use.
int GmHelpGuideGroupProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    auto* g = GmCtlFind<CHelpEntryGroupFrame>(hdr);
    switch (hdr->msgId) {
    case FRAME_MSG_CLASS_INIT:
        // The fold state is reset with the class, not with a single window, so closing and
        // reopening a guide does not by itself unfold the groups.
        s_groupTypeOpenBits = ALL_GROUPS_OPEN;
        return 0;
    case FRAME_MSG_CLASS_TERM:
        s_groupTypeOpenBits = ALL_GROUPS_OPEN;
        return 0;
    case HELP_GROUP_MSG_HAS_PAGES:
        // The answer is written through p1, so without it there is nowhere to put the result, and
        // the query returns 0 instead of 1.
        if (!p1) {
            LogMsg(LOG_ERROR, "Help guide: group asked for its pages without an answer word");
            return 0;
        }
        *static_cast<uint32_t*>(p1) = g && g->HasPages() ? 1 : 0;
        return 1;
    default:
        // Refresh messages end here and are not passed on to the common control procedure.
        if (IsRefreshMsg(hdr->msgId)) {
            if (g)
                g->OnUiMsg(hdr->msgId, p1);
            return 0;
        }
        return UiCtlProc<CHelpEntryGroupFrame>(hdr, p1, p2);
    }
}

int GmHelpGuideContentProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    return UiCtlProc<CHelpContent>(hdr, p1, p2);
}

int GmHelpGuideProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    // The base class is answered directly, so the window gets its dialog behaviour from
    // CtlDefDlgProc; this query does not reach CHelpGuideWindow.
    if (hdr->msgId == FRAME_MSG_GET_BASE_CLASS) {
        if (p1)
            static_cast<FrameBaseQuery*>(p1)->baseProc = CtlDefDlgProc;
        return 0;
    }
    return UiCtlProc<CHelpGuideWindow>(hdr, p1, p2);
}
