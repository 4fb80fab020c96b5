/*
 * Runs the alliance page of the guild window as nested frames: the page holds a list, the list a
 * category for each standing, and a category an entry for each guild. Alliance entries travel down
 * as messages carrying a pointer to the record, while selection and activation travel up as
 * notifications. The page keeps the selected guild, the question being asked and the transaction
 * under way. Which buttons are shown and enabled is worked out by free functions without state,
 * both when the buttons are refreshed and again when one is pressed.
 */
#include "ui/game/guild/gualliance.h"

#include "os/survey.h"
#include "base/rtl/log.h"
#include "base/rtl/str.h"
#include "controls/ctlbutton.h"
#include "controls/ctlframelist.h"
#include "controls/ctlmarkupctl.h"
#include "controls/ctltext.h"
#include "controls/dialog/dlgmsg.h"
#include "event/frame/frameapi.h"
#include "event/frame/frameinput.h"
#include "text/coded.h"
#include "const/constkey.h"
#include "game/guild/gucliapi.h"
#include "ui/controls/uictlbtn.h"
#include "ui/controls/uictlsmall.h"
#include "ui/game/controls/gmctlselection.h"
#include "ui/game/guild/controls/uictltabard.h"
#include "ui/game/guild/guctl.h"
#include "ui/game/guild/guinvite.h"
#include "ui/game/guild/guroster.h"
#include "ui/game/guild/guwindow.h"
#include "ui/root/uigame.h"
#include "ui/root/uistate.h"

#include <algorithm>
#include <cstring>
#include <iterator>

namespace gualliance {
namespace {

constexpr uint32_t CHILD_STYLES = 0;
constexpr uint32_t LIST_STYLES = 256, TABARD_STYLES = 0x6100, BUTTON_STYLES = 0x20100;
constexpr uint32_t COLOR_TITLE = 0xFFF0F0F0, COLOR_SELECTED = 0xFFFFEAB8;
constexpr uint32_t TEXT_EFFECTS = 16, TEXT_STYLE_SMALL = 2, TEXT_STYLE_TITLE = 7;
constexpr uint32_t TEXT_FACTION = 34456, TEXT_JOINED_INVITED = 31678, TEXT_JOINED = 566;
constexpr uint32_t TEXT_GUILD_TITLE = 510;
constexpr uint32_t TEXT_HEADER_COUNT = 33692;
constexpr uint32_t TEXT_NO_TEXT = 100298;
constexpr uint32_t TEXT_CONFIRM_KICK = 612, TEXT_CONFIRM_LEAVE = 597, TEXT_CONFIRM_CANCEL = 1850;
constexpr uint32_t STANDINGS = 4;
// Indexed by standing. Slot 0 serves any value that ValidStanding refuses.
constexpr uint32_t HEADER_TEXTS[STANDINGS] = {TEXT_NO_TEXT, 506, 505, 504};
constexpr uint32_t TEXT_HINT_NOT_LEADER = 33164, TEXT_HINT_NO_TABARD = 33165,
                   TEXT_HINT_NO_FACTION = 33162, TEXT_HINT = 514;
constexpr float BUTTON_WIDTH = 150.0f;
// Enough for any alliance; only bounds a walk of the service's list.
constexpr uint32_t MAX_ALLIANCE_ENTRIES = 0x10000;

// Packs a number or a flag into a message parameter; the receiver turns it back and must not read
// through it. False becomes a null pointer, which MAY_INVITE tests for.
void* Word(uintptr_t value) {
    return reinterpret_cast<void*>(value);
}
// Relies on the standings being numbered upwards from invited to leader with no other value
// between them.
bool ValidStanding(uint32_t standing) {
    return standing >= GUILD_STANDING_INVITED && standing <= GUILD_STANDING_LEADER;
}

// A guild's name or tag from the service, cut to its field.
template <uint32_t N> struct GuildText {
    char16_t text[N + 1] = {};
    // A null source leaves the text empty, so callers can pass on what the service returns without
    // a test. Where a missing name must be told from an empty one, the raw pointer has to be
    // checked first.
    explicit GuildText(const char16_t* source) {
        if (source)
            StrCopy(text, source, N);
    }
};
using GuildName = GuildText<GUILD_NAME_CHARS>;
using GuildTag = GuildText<GUILD_TAG_CHARS>;

// Returns 1 when the first item belongs after the second, which puts the names in rising order.
// The item code is the guild index the entry was added under. A guild without a name compares as
// an empty text and so comes first.
int GuildNameSort(uint32_t itemA, uint32_t itemB) {
    const GuildWindowSvcProcs& svc = GuildWindowSvc();
    const GuildName a(svc.GetGuildName(FrameGetCode(itemA)));
    const GuildName b(svc.GetGuildName(FrameGetCode(itemB)));
    return StrCmp(a.text, b.text) > 0;
}
// Leading guild first, then members, then invited guilds.
int StandingSort(uint32_t itemA, uint32_t itemB) {
    // The code of a category frame is its standing. The higher number goes first, so a leader
    // category stands before an invited one.
    return FrameGetCode(itemB) > FrameGetCode(itemA);
}

// ---- Allied guild entry ----

class CAllianceMember : public CGuildCtl {
  public:
    // The children come first, then the form, and the data last, because Set finds its texts and
    // tabard by child code and skips those that do not exist.
    void OnCreate(void* const* record) override {
        const auto* entry = static_cast<const GuildCliAllianceEntry*>(record[0]);
        const uint32_t f = FrameId();
        if (const uint32_t select =
                FrameCreate(f, CHILD_STYLES, GUILD_ALLIANCE_MEMBER_CHILD_SELECTION,
                            SelectionHighlightProc, nullptr, u"Selection"))
            FrameSetLayer(select, -1);
        // Hidden to begin with; GuildShowTabard, called from RefreshRecord, deals with it once the
        // guild is known.
        if (const uint32_t tabard = FrameCreate(f, CHILD_STYLES, GUILD_ALLIANCE_MEMBER_CHILD_TABARD,
                                                UiTabardCtlProc, nullptr, u"Tabard"))
            FrameShow(tabard, false);
        for (uint32_t code :
             {GUILD_ALLIANCE_MEMBER_CHILD_FACTION, GUILD_ALLIANCE_MEMBER_CHILD_TITLE,
              GUILD_ALLIANCE_MEMBER_CHILD_JOIN_DATE}) {
            static constexpr const char16_t* names[] = {u"TxtFaction", u"TxtTitle", u"TxtJoinDate"};
            // The name is picked by the distance from the faction code, so the three codes must
            // follow each other in the order of the names.
            const uint32_t text = FrameCreate(f, CHILD_STYLES, code, CtlTextProc, nullptr,
                                              names[code - GUILD_ALLIANCE_MEMBER_CHILD_FACTION]);
            if (!text)
                continue;
            CtlTextSetEffects(text, TEXT_EFFECTS);
            if (code == GUILD_ALLIANCE_MEMBER_CHILD_TITLE) {
                FrameSetTextStyle(text, TEXT_STYLE_TITLE);
                CtlTextSetColor(text, &COLOR_TITLE);
            } else {
                FrameSetTextStyle(text, TEXT_STYLE_SMALL);
            }
        }
        FrameApplyForm(f, u"GuildAllianceMember");
        FrameRegisterMsg(f, UI_MSG_GUILD_RECORD_EXT);
        FrameRegisterMsg(f, UI_MSG_GUILD_RECORD);
        // Without a record the entry stays blank until a MSG_SET brings one.
        if (entry)
            Set(*entry);
    }

    // These three are just what OnUserMsg can tell apart. It takes whatever is neither MSG_SET nor
    // select for a deselect, so a message added here needs a branch of its own there.
    bool OwnsMsg(uint32_t msg) const override {
        return msg == CTL_FRAMELIST_ITEM_MSG_SELECT || msg == CTL_FRAMELIST_ITEM_MSG_DESELECT ||
               msg == MSG_SET;
    }
    int OnUserMsg(uint32_t msg, void* p1, void*) override {
        if (msg == MSG_SET) {
            if (p1)
                Set(*static_cast<const GuildCliAllianceEntry*>(p1));
            return 0;
        }
        const bool on = msg == CTL_FRAMELIST_ITEM_MSG_SELECT;
        if (const uint32_t title = Child(GUILD_ALLIANCE_MEMBER_CHILD_TITLE))
            CtlTextSetColor(title, on ? &COLOR_SELECTED : &COLOR_TITLE);
        // The title colour and the highlight frame are switched together, as both show the same
        // selected state.
        if (const uint32_t select = Child(GUILD_ALLIANCE_MEMBER_CHILD_SELECTION))
            FrameSendMsg(select, GM_SELECTION_MSG_SET_SELECTED, Word(on), nullptr);
        return 0;
    }

    void OnUiMsg(uint32_t, const void* payload) override {
        // {guild index, record}
        const auto* w = static_cast<const uintptr_t*>(payload);
        // The messages are broadcast for every guild, so the first word is compared and records of
        // other guilds are passed over.
        if (w && w[0] == m_guild)
            RefreshRecord();
    }
    void OnMouseOver(bool over) override {
        if (const uint32_t select = Child(GUILD_ALLIANCE_MEMBER_CHILD_SELECTION))
            FrameSendMsg(select, GM_SELECTION_MSG_SET_HIGHLIGHTED, Word(over), nullptr);
    }
    void OnMouseDown(const FrameMsgMouse* m) override {
        if (!m || m->button != FRAME_MOUSE_BUTTON_LEFT)
            return;
        // Selection goes up before activation. On a double click the page has thus already stored
        // this guild when the activation presses a button for the selected one.
        FrameNotifyParent(FrameId(), CTL_FRAMELIST_ITEM_NOTIFY_SELECT, nullptr, nullptr);
        if (m->doubleClick)
            FrameNotifyParent(FrameId(), GUILD_INVITATION_NOTIFY_ACTIVATE, nullptr, nullptr);
    }

    // Public because the category sends it to an entry. It has the same number as
    // CATEGORY_MSG_ADD, which does not clash because the two go to different kinds of frame.
    static constexpr uint32_t MSG_SET = 72;

  private:
    uint32_t Child(uint32_t code) const { return FrameGetChild(FrameId(), code); }

    void Set(const GuildCliAllianceEntry& entry) {
        // Has to be set before RefreshRecord runs at the end, which asks the service about
        // m_guild.
        m_guild = entry.guildIndex;
        const GuildWindowSvcProcs& svc = GuildWindowSvc();
        if (const uint32_t date = Child(GUILD_ALLIANCE_MEMBER_CHILD_JOIN_DATE)) {
            // A value of 0 means there is no date, and the line is hidden instead of showing one
            // made from 0.
            FrameShow(date, entry.value != 0);
            if (entry.value) {
                CArray<char16_t> when;
                TextBufferAppendCoded(&when,
                                      ConstTimeFormatDate(TimeFromPacked(entry.value), false));
                // The same date is worded differently for an invited guild and for one that has
                // joined. The buffer with the formatted date has to live until the outer text is
                // encoded.
                CtlTextSetCodedText(date, TextEncode(entry.allianceRank == GUILD_STANDING_INVITED
                                                         ? TEXT_JOINED_INVITED
                                                         : TEXT_JOINED,
                                                     TEXT_PARAM_CODED1, when.Ptr(), 0u));
            }
        }
        if (const uint32_t title = Child(GUILD_ALLIANCE_MEMBER_CHILD_TITLE)) {
            // The raw pointers are tested because GuildName would turn null into an empty text,
            // and the title would then be drawn with its parts blank.
            const char16_t* rawName = svc.GetGuildName(m_guild);
            const char16_t* rawTag = svc.GetGuildTag(m_guild);
            // A guild whose record has not come yet shows no title until it does.
            if (rawName && rawTag) {
                const GuildName name(rawName);
                const GuildTag tag(rawTag);
                CtlTextSetCodedText(title,
                                    TextEncode(TEXT_GUILD_TITLE, TEXT_PARAM_LITERAL1, name.text,
                                               TEXT_PARAM_LITERAL1 + 1u, tag.text, 0u));
            } else {
                CtlTextSetCodedText(title, u"");
            }
        }
        RefreshRecord();
    }

    // The part that changes when a guild's record arrives: points and tabard. It is shared by Set
    // and the record messages, and reads the service each time instead of keeping copies.
    void RefreshRecord() {
        const GuildWindowSvcProcs& svc = GuildWindowSvc();
        if (const uint32_t faction = Child(GUILD_ALLIANCE_MEMBER_CHILD_FACTION)) {
            int32_t allegiance = 0, points = 0;
            svc.GetGuildValues(m_guild, &allegiance, &points);
            CtlTextSetCodedText(faction,
                                TextEncode(TEXT_FACTION, TEXT_PARAM_NUM1, uint32_t(points), 0u));
        }
        GuildShowTabard(Child(GUILD_ALLIANCE_MEMBER_CHILD_TABARD), svc.GetTabard(m_guild));
    }

    uint32_t m_guild = 0;
};

// ---- Category of one standing ----

enum : uint32_t {
    // The values must stay between the first and the last one named here, as OwnsMsg tests just
    // the range.
    CATEGORY_MSG_CLEAR_SELECTION = 70,
    CATEGORY_MSG_ADD = 72,
    CATEGORY_MSG_IS_EMPTY = 73,
    CATEGORY_MSG_REMOVE = 74,
    CATEGORY_MSG_UPDATE = 76,
    CATEGORY_MSG_GET_SELECTED = 77, // p1: uint32_t* -> whether a guild is selected
};

class CAllianceCategory : public CGuildCategory {
  public:
    void OnCreate(void* const* record) override {
        // The create parameter is the standing itself, not a pointer. A value out of range becomes
        // 0 and gets the header text of slot 0.
        const auto standing = uint32_t(reinterpret_cast<uintptr_t>(record[0]));
        m_code = ValidStanding(standing) ? standing : 0;
        const uint32_t f = FrameId();
        CArray<char16_t> name;
        GuildAllianceHeader(m_code, 0, &name);
        CreateHeader(name.Ptr());
        // The guild names order the entries; the list is told so before the first one is added.
        if (const uint32_t list = FrameCreate(f, CHILD_STYLES, GUILD_CATEGORY_CHILD_MEMBERS,
                                              CtlFrameListSelectProc, nullptr, nullptr))
            CtlFrameListSetSortHandler(list, GuildNameSort);
        // The hint, the invite field and the messages that refresh them exist in the invited
        // category alone, so the other categories register for nothing here.
        if (m_code == GUILD_STANDING_INVITED) {
            FrameCreate(f, CHILD_STYLES, GUILD_CATEGORY_CHILD_HINT, CtlTextMlProc, nullptr,
                        nullptr);
            for (uint32_t msg : {UI_MSG_GUILD_ALLIANCE_CHANGED, UI_MSG_GUILD_OWN_RANK,
                                 UI_MSG_GUILD_SRV125, UI_MSG_GUILD_SRV129})
                FrameRegisterMsg(f, msg);
            RefreshInvite();
        }
        ApplyCollapsed();
    }

    void OnUiMsg(uint32_t, const void*) override { RefreshInvite(); }
    bool OwnsMsg(uint32_t msg) const override {
        // The range also takes in 71 and 75, which have no meaning here and end in the default
        // branch with 0.
        return msg >= CATEGORY_MSG_CLEAR_SELECTION && msg <= CATEGORY_MSG_GET_SELECTED;
    }

    int OnUserMsg(uint32_t msg, void* p1, void*) override {
        // Meaningful for ADD and UPDATE only. For REMOVE the parameter is a guild index and for
        // GET_SELECTED an output pointer, so entry must not be read there.
        const auto* entry = static_cast<const GuildCliAllianceEntry*>(p1);
        const uint32_t list = Child(GUILD_CATEGORY_CHILD_MEMBERS);
        switch (msg) {
        case CATEGORY_MSG_CLEAR_SELECTION:
            if (list)
                CtlFrameListClearSelection(list);
            return 0;
        case CATEGORY_MSG_ADD:
            // A guild already in the list is not added twice. The count goes up only once the item
            // exists, so it stays equal to the number of entries.
            if (entry && list && !CtlFrameListGetItemFrameId(list, entry->guildIndex) &&
                CtlFrameListAddItem(list, CHILD_STYLES, entry->guildIndex, GuildAllianceMemberProc,
                                    const_cast<GuildCliAllianceEntry*>(entry))) {
                ++m_count;
                RefreshHeader();
            }
            return 0;
        case CATEGORY_MSG_IS_EMPTY:
            return m_count == 0;
        case CATEGORY_MSG_REMOVE: {
            const auto guild = uint32_t(reinterpret_cast<uintptr_t>(p1));
            // The result tells the caller whether the guild was here: 0 changes nothing, 1 means
            // the entry is gone and the header counts one less.
            if (!list || !CtlFrameListGetItemFrameId(list, guild))
                return 0;
            FrameSendMsg(list, CTL_FRAMELIST_MSG_REMOVE_ITEM, Word(guild), nullptr);
            // Keeps the unsigned count from wrapping below 0.
            if (m_count)
                --m_count;
            RefreshHeader();
            return 1;
        }
        case CATEGORY_MSG_UPDATE: {
            const uint32_t item =
                entry && list ? CtlFrameListGetItemFrameId(list, entry->guildIndex) : 0;
            // 0 tells the list that this category does not hold the guild, and it then goes on to
            // move or add it.
            if (!item)
                return 0;
            FrameSendMsg(item, CAllianceMember::MSG_SET, p1, nullptr);
            // The new record may come with another name, so the order is worked out again.
            CtlFrameListSort(list);
            return 1;
        }
        case CATEGORY_MSG_GET_SELECTED: {
            uint32_t code = 0;
            const bool selected = list && CtlFrameListGetSelection(list, &code);
            // The output is written only when something is selected; otherwise it keeps the
            // caller's value.
            if (selected && p1)
                *static_cast<uint32_t*>(p1) = code;
            return selected;
        }
        default:
            return 0;
        }
    }

    void OnNotify(const FrameNotify* n) override {
        // The header gets the first look, and what it takes is not handled again below.
        if (!n || OnHeaderNotify(n))
            return;
        if (n->code == GUILD_CATEGORY_CHILD_MEMBERS) {
            uint32_t guild = 0;
            // A selected notification with nothing selected sends nothing: the other branch asks
            // for a different notification id. The guild index is read from the list, not from the
            // notification.
            if (n->notifyId == CTL_FRAMELIST_NOTIFY_SELECTED &&
                CtlFrameListGetSelection(n->frameId, &guild))
                FrameNotifyParent(FrameId(), GUILD_ALLIANCE_LIST_NOTIFY_SELECT, Word(guild),
                                  nullptr);
            else if (n->notifyId == CTL_FRAMELIST_NOTIFY_ITEM && n->param1 &&
                     static_cast<const FrameNotify*>(n->param1)->notifyId ==
                         GUILD_INVITATION_NOTIFY_ACTIVATE)
                FrameNotifyParent(FrameId(), GUILD_ALLIANCE_LIST_NOTIFY_ACTIVATE, nullptr, nullptr);
        }
    }

  private:
    uint32_t* CollapsedMask() const override {
        // The mask belongs to the guild context, not to this frame, so a category made anew finds
        // its collapsed state again.
        return &GuildGetContext()->collapsedAllianceCategories;
    }
    // Called after each add and remove, because the count is part of the title from two guilds up.
    void RefreshHeader() {
        CArray<char16_t> name;
        GuildAllianceHeader(m_code, m_count, &name);
        SetHeaderName(name.Ptr());
    }
    void RefreshInvite() {
        if (m_code != GUILD_STANDING_INVITED)
            return;
        const GuildWindowSvcProcs& svc = GuildWindowSvc();
        // An observer gets neither hint nor invite field; both stay as they were created.
        if (svc.IsObserver())
            return;
        const bool leader = svc.IsAllianceLeader();
        // Guild 0 asks for the own guild, both here and in GetGuildValues below.
        const uint32_t state = svc.GetGuildState(0);
        int32_t allegiance = 0, points = 0;
        svc.GetGuildValues(0, &allegiance, &points);
        if (const uint32_t hint = Child(GUILD_CATEGORY_CHILD_HINT))
            CtlTextMlSetCodedText(hint,
                                  TextEncodeId(GuildAllianceHintText(leader, state, allegiance)));
        // Hint and permission come from the same three values, so the field is allowed exactly
        // when the hint is the plain TEXT_HINT and not one naming what is missing.
        SetInviteField(GuildAllianceInviteAllowed(leader, state, allegiance),
                       GUILD_INVITE_ALLIANCE);
    }

    uint32_t m_count = 0;
};

// ---- Category list ----

constexpr uint32_t STANDING_CODES[] = {GUILD_STANDING_LEADER, GUILD_STANDING_MEMBER,
                                       GUILD_STANDING_INVITED};

// Spreads the guilds over categories made on demand and taken away once empty. The invited
// category is the exception: it stays while the player may invite, since it carries the invite
// field.
class CAllianceList : public CGuildCategoryList {
  public:
    bool OwnsMsg(uint32_t msg) const override {
        // Tests the range only, so ADD has to remain the lowest and CLEAR the highest of the list
        // messages.
        return msg >= GUILD_ALLIANCE_LIST_MSG_ADD && msg <= GUILD_ALLIANCE_LIST_MSG_CLEAR;
    }
    int OnUserMsg(uint32_t msg, void* p1, void*) override {
        const auto* entry = static_cast<const GuildCliAllianceEntry*>(p1);
        switch (msg) {
        // Both do the same work, since AddOrUpdate finds out by itself whether the guild is
        // already listed.
        case GUILD_ALLIANCE_LIST_MSG_ADD:
        case GUILD_ALLIANCE_LIST_MSG_UPDATE:
            if (entry)
                AddOrUpdate(*entry);
            return 0;
        case GUILD_ALLIANCE_LIST_MSG_REMOVE:
            RemoveGuild(uint32_t(reinterpret_cast<uintptr_t>(p1)));
            return 0;
        case GUILD_ALLIANCE_LIST_MSG_CLEAR_SELECT:
            m_selected = 0;
            ClearSelections(0);
            return 0;
        case GUILD_ALLIANCE_LIST_MSG_MAY_INVITE:
            // The flag was packed by Word, so any pointer other than null means yes. It is stored
            // first because RemoveGuild reads it later to decide whether the empty invited
            // category stays.
            m_mayInvite = p1 != nullptr;
            if (m_mayInvite)
                FindOrMake(GUILD_STANDING_INVITED);
            else
                RemoveIfEmpty(GUILD_STANDING_INVITED);
            return 0;
        case GUILD_ALLIANCE_LIST_MSG_GET_SELECTED: {
            uint32_t guild = 0;
            // Asks the categories in the order leader, member, invited, and the first one with a
            // selection wins. Hidden categories are skipped, so a guild out of sight does not
            // count as selected; 0 means none.
            for (uint32_t code : STANDING_CODES) {
                const uint32_t category = Find(code);
                if (category && FrameIsShown(category) &&
                    FrameSendMsg(category, CATEGORY_MSG_GET_SELECTED, &guild, nullptr))
                    break;
                guild = 0;
            }
            // The answer is also remembered, so asking brings the list's own idea of the selection
            // up to date.
            m_selected = guild;
            if (p1)
                *static_cast<uint32_t*>(p1) = guild;
            return 0;
        }
        case GUILD_ALLIANCE_LIST_MSG_CLEAR:
            m_selected = 0;
            if (const uint32_t list = List())
                FrameSendMsg(list, CTL_FRAMELIST_MSG_CLEAR, nullptr, nullptr);
            // Clearing took the invited category away too, and a player who may invite needs it
            // back even with no guild in it.
            if (m_mayInvite)
                FindOrMake(GUILD_STANDING_INVITED);
            return 0;
        default:
            return 0;
        }
    }

  private:
    const Kind& GetKind() const override {
        static constexpr Kind kind{GuildAllianceCategoryProc,    STANDING_CODES,
                                   std::size(STANDING_CODES),    StandingSort,
                                   CATEGORY_MSG_CLEAR_SELECTION, CATEGORY_MSG_IS_EMPTY};
        return kind;
    }

    void AddOrUpdate(const GuildCliAllianceEntry& entry) {
        // A guild whose record has not come yet has no index to show it by.
        if (!entry.guildIndex)
            return;
        // A standing no category stands for is logged, and the guild's old entry goes too, so it
        // does not stay on show under a standing it no longer has.
        if (!ValidStanding(entry.allianceRank)) {
            LogMsg(LOG_ERROR, "Guild alliance: guild %u of standing %u not shown", entry.guildIndex,
                   entry.allianceRank);
            RemoveGuild(entry.guildIndex);
            return;
        }
        const uint32_t current = Find(entry.allianceRank);
        // The category of the present standing is tried first, and a result other than 0 means the
        // guild was there and is updated in place. For an invited guild that has joined, the
        // member category answers 0; the guild is then removed from the invited one and added
        // here.
        if (current && FrameSendMsg(current, CATEGORY_MSG_UPDATE,
                                    const_cast<GuildCliAllianceEntry*>(&entry), nullptr))
            return;
        // New, or its standing changed: it moves to the category of the new one.
        RemoveGuild(entry.guildIndex);
        if (const uint32_t category = FindOrMake(entry.allianceRank))
            FrameSendMsg(category, CATEGORY_MSG_ADD, const_cast<GuildCliAllianceEntry*>(&entry),
                         nullptr);
    }

    // Asks each category instead of looking up the standing, because the service's record may
    // already carry the new standing while the entry still sits under the old one.
    void RemoveGuild(uint32_t guild) {
        for (uint32_t code : STANDING_CODES) {
            const uint32_t category = Find(code);
            if (!category || !FrameSendMsg(category, CATEGORY_MSG_REMOVE, Word(guild), nullptr))
                continue;
            // A guild that merely moves to another category loses its selection here as well,
            // which is why the page fetches the selection again after each change.
            if (m_selected == guild)
                m_selected = 0;
            if (!(m_mayInvite && code == GUILD_STANDING_INVITED))
                RemoveIfEmpty(code);
        }
    }

    // Last answer the page sent with MAY_INVITE; false until then, so an empty invited category is
    // not held on to.
    bool m_mayInvite = false;
};

// ---- Page ----

constexpr uint32_t BUTTON_ORDER[] = {GUILD_ALLIANCE_BTN_TRAVEL, GUILD_ALLIANCE_BTN_LEAVE_HALL,
                                     GUILD_ALLIANCE_BTN_LEAVE, GUILD_ALLIANCE_BTN_KICK,
                                     GUILD_ALLIANCE_BTN_CANCEL_INVITE};

// Ties the list to the buttons. Service messages are passed to the list, and the buttons are then
// worked out again from the selection and from what the service says at that moment.
class CAlliancePage : public CGuildCtl {
  public:
    void OnCreate(void* const*) override {
        const uint32_t f = FrameId();
        // The list is created before FillList and the other refresh steps below, which find it by
        // its child code.
        const uint32_t list = FrameCreate(f, LIST_STYLES, GUILD_ALLIANCE_CHILD_LIST,
                                          GuildAllianceListProc, nullptr, nullptr);
        if (const uint32_t tabard = FrameCreate(f, TABARD_STYLES, GUILD_ALLIANCE_CHILD_TABARD,
                                                UiTabardCtlProc, nullptr, nullptr))
            FrameSetLayer(tabard, -1);
        Button(GUILD_ALLIANCE_BTN_CANCEL_INVITE, 509);
        Button(GUILD_ALLIANCE_BTN_KICK, 507);
        Button(GUILD_ALLIANCE_BTN_LEAVE, 565);
        // The two travel buttons depend on where the player is when the page is created. Later
        // code asks whether the child exists and does not test the place again.
        if (GuildInGuildHall())
            Button(GUILD_ALLIANCE_BTN_LEAVE_HALL, 512);
        if (GuildWorldAllowsTravel())
            Button(GUILD_ALLIANCE_BTN_TRAVEL, 508);
        FillList();
        if (list)
            FrameSendMsg(list, GUILD_ALLIANCE_LIST_MSG_MAY_INVITE, Word(MayInvite()), nullptr);
        RefreshButtons();
        RefreshIncoming();
        FetchSelection();
        RefreshLeaderTabard();
        for (uint32_t msg :
             {UI_MSG_GUILD_ALLIANCE_CHANGED, UI_MSG_GUILD_ALLIANCE_REMOVED,
              UI_MSG_GUILD_ALLIANCE_CLEARED, UI_MSG_GUILD_OWN_RANK, UI_MSG_GUILD_RECORD_EXT,
              UI_MSG_GUILD_RECORD, UI_MSG_GUILD_INVITE_ADDED, UI_MSG_GUILD_INVITE_REMOVED,
              UI_MSG_GUILD_NOT_ALLOWED})
            FrameRegisterMsg(f, msg);
    }

    void OnUiMsg(uint32_t msg, const void* payload) override {
        const uint32_t list = List();
        const GuildWindowSvcProcs& svc = GuildWindowSvc();
        switch (msg) {
        case UI_MSG_GUILD_ALLIANCE_CHANGED: {
            const auto* entry = static_cast<const GuildCliAllianceEntry*>(payload);
            if (!entry || !list)
                break;
            // ADD is also right for a guild already shown, as the list updates it or moves it to
            // its new category.
            FrameSendMsg(list, GUILD_ALLIANCE_LIST_MSG_ADD,
                         const_cast<GuildCliAllianceEntry*>(entry), nullptr);
            // A change to the own guild's entry can change whether it leads the alliance, and with
            // that the right to invite.
            if (entry->guildIndex && entry->guildIndex == svc.GetOwnGuildId())
                FrameSendMsg(list, GUILD_ALLIANCE_LIST_MSG_MAY_INVITE, Word(MayInvite()), nullptr);
            if (entry->allianceRank == GUILD_STANDING_LEADER)
                RefreshLeaderTabard();
            // Moving an entry may have dropped the selection in the list. The buttons are
            // refreshed even when the selection is the same, because the selected guild's standing
            // may be what changed.
            FetchSelection();
            RefreshButtons();
            break;
        }
        case UI_MSG_GUILD_ALLIANCE_REMOVED:
            // The payload is the guild index itself, not a pointer to one, so it goes on to the
            // list unchanged.
            if (list)
                FrameSendMsg(list, GUILD_ALLIANCE_LIST_MSG_REMOVE, const_cast<void*>(payload),
                             nullptr);
            FetchSelection();
            RefreshButtons();
            break;
        case UI_MSG_GUILD_ALLIANCE_CLEARED:
            // The service drops its guilds without naming them: the list starts again from
            // what it still holds.
            m_selected = 0;
            if (list) {
                // The selection is cleared while the entries still exist, then the entries go.
                // FillList below adds what the service still lists.
                FrameSendMsg(list, GUILD_ALLIANCE_LIST_MSG_CLEAR_SELECT, nullptr, nullptr);
                FrameSendMsg(list, GUILD_ALLIANCE_LIST_MSG_CLEAR, nullptr, nullptr);
            }
            FillList();
            RefreshLeaderTabard();
            RefreshButtons();
            break;
        case UI_MSG_GUILD_OWN_RANK:
            if (list)
                FrameSendMsg(list, GUILD_ALLIANCE_LIST_MSG_MAY_INVITE, Word(MayInvite()), nullptr);
            RefreshButtons();
            break;
        case UI_MSG_GUILD_RECORD_EXT:
        case UI_MSG_GUILD_RECORD: {
            // Both carry a UiMsgGuildRecord.
            const auto* m = static_cast<const UiMsgGuildRecord*>(payload);
            // The guild must not be 0, since 0 is also what stands for no leader.
            if (m && m->guild && m->guild == svc.GetAllianceLeader())
                RefreshLeaderTabard();
            break;
        }
        case UI_MSG_GUILD_SRV137:
            // The own guild's tabard changed: the page shows it when the own guild leads.
            RefreshLeaderTabard();
            break;
        case UI_MSG_GUILD_INVITE_ADDED:
        case UI_MSG_GUILD_INVITE_REMOVED:
            RefreshIncoming();
            break;
        case UI_MSG_GUILD_NOT_ALLOWED:
            if (const auto* m = static_cast<const UiMsgGuildNotAllowed*>(payload);
                m && m_transactionId && m->transaction == m_transactionId) {
                m_transactionId = 0;
                RefreshButtons();
            }
            break;
        default:
            break;
        }
    }

    void OnNotify(const FrameNotify* n) override {
        if (!n)
            return;
        if (n->code == GUILD_ALLIANCE_CHILD_LIST) {
            if (n->notifyId == GUILD_ALLIANCE_LIST_NOTIFY_SELECT) {
                m_selected = uint32_t(reinterpret_cast<uintptr_t>(n->param1));
                RefreshButtons();
            } else if (n->notifyId == GUILD_ALLIANCE_LIST_NOTIFY_ACTIVATE) {
                // A double click acts through the first of these buttons that is shown. If that
                // one is disabled nothing happens, and the next is not tried in its place.
                for (uint32_t code : {GUILD_ALLIANCE_BTN_LEAVE_HALL, GUILD_ALLIANCE_BTN_TRAVEL}) {
                    const uint32_t button = Child(code);
                    if (!button || !FrameIsShown(button))
                        continue;
                    if (FrameIsEnabled(button))
                        Press(code);
                    break;
                }
            }
        } else if (n->code == GUILD_ALLIANCE_CHILD_CONFIRM) {
            // Confirm reads m_confirmType, so it has to run before the lines below reset it.
            if (n->notifyId == DLG_MSG_NOTIFY_YES)
                Confirm();
            if (n->notifyId == DLG_MSG_NOTIFY_YES || n->notifyId == DLG_MSG_NOTIFY_NO) {
                m_confirmType = 0;
                FrameDestroy(n->frameId);
            }
        } else if (n->code >= GUILD_ALLIANCE_BTN_KICK && n->code <= GUILD_ALLIANCE_BTN_TRAVEL &&
                   n->notifyId == CTLBTN_NOTIFY_CLICK) {
            Press(n->code);
        }
    }

    void OnLayout(const FrameMsgRectChanged* m) override {
        if (!m)
            return;
        // Heights count from the bottom, so things are stacked from the top by subtracting. In a
        // page 400 high, a tabard of 128 is placed at 272 and buttons of 20 below it at 252, 232
        // and so on.
        const Coord2f size = m->clientSize;
        // The buttons stand in a column on the right under the tabard; the lists take the rest.
        const float left = std::max(size.x - BUTTON_WIDTH, 0.0f);
        float top = 0;
        if (const uint32_t tabard = Child(GUILD_ALLIANCE_CHILD_TABARD)) {
            const float h = FrameMeasure(tabard, Coord2f{BUTTON_WIDTH, 0}).y;
            FrameSetRect(tabard, Coord2f{left, size.y - h}, Coord2f{BUTTON_WIDTH, h});
            top = h;
        }
        for (uint32_t code : BUTTON_ORDER) {
            const uint32_t button = Child(code);
            // A hidden button takes up no room and the next one moves up. RefreshButtons therefore
            // asks for a new layout each time.
            if (!button || !FrameIsShown(button))
                continue;
            const float h = FrameMeasure(button, Coord2f{BUTTON_WIDTH, 0}).y;
            FrameSetRect(button, Coord2f{left, size.y - top - h}, Coord2f{BUTTON_WIDTH, h});
            top += h;
        }
        float listTop = 0;
        if (const uint32_t invites = Child(GUILD_ALLIANCE_CHILD_INVITES)) {
            // The invitations take the top of the left part, cut to the page's height, and the
            // alliance list gets what remains, down to nothing.
            const float h = std::min(FrameMeasure(invites, Coord2f{left, 0}).y, size.y);
            FrameSetRect(invites, Coord2f{0, size.y - h}, Coord2f{left, h});
            listTop = h;
        }
        if (const uint32_t list = List())
            FrameSetRect(list, Coord2f{0, 0}, Coord2f{left, std::max(size.y - listTop, 0.0f)});
    }

  private:
    uint32_t Child(uint32_t code) const { return FrameGetChild(FrameId(), code); }
    uint32_t List() const { return Child(GUILD_ALLIANCE_CHILD_LIST); }
    static bool MayInvite() {
        const GuildWindowSvcProcs& svc = GuildWindowSvc();
        return !svc.IsObserver() && svc.IsAllianceLeader();
    }

    // The order of the calls does not decide the order on screen; OnLayout goes by BUTTON_ORDER.
    // The text id is turned into coded text, which is the button's create parameter.
    void Button(uint32_t code, uint32_t text) {
        FrameCreate(FrameId(), BUTTON_STYLES, code, UiCtlBtnProc,
                    const_cast<char16_t*>(TextEncodeId(text)), nullptr);
    }

    void FillList() {
        const uint32_t list = List();
        if (!list)
            return;
        const GuildWindowSvcProcs& svc = GuildWindowSvc();
        const GuildCliAllianceEntry* entry = nullptr;
        for (uint32_t i = 0; i < MAX_ALLIANCE_ENTRIES; ++i) {
            // Each call gets the entry returned before it, null to begin with, and null back ends
            // the walk.
            entry = svc.EnumAlliance(entry);
            if (!entry)
                break;
            FrameSendMsg(list, GUILD_ALLIANCE_LIST_MSG_ADD,
                         const_cast<GuildCliAllianceEntry*>(entry), nullptr);
        }
    }

    void FetchSelection() {
        uint32_t guild = 0;
        if (const uint32_t list = List())
            FrameSendMsg(list, GUILD_ALLIANCE_LIST_MSG_GET_SELECTED, &guild, nullptr);
        // The buttons are refreshed only when the selection differs. Callers that changed
        // something else have to refresh them on their own.
        if (guild != m_selected) {
            m_selected = guild;
            RefreshButtons();
        }
    }

    void RefreshLeaderTabard() {
        const GuildWindowSvcProcs& svc = GuildWindowSvc();
        const uint32_t leader = svc.GetAllianceLeader();
        // Without a leading guild a null design is passed, so the last leader's tabard is not left
        // standing.
        GuildShowTabard(Child(GUILD_ALLIANCE_CHILD_TABARD),
                        leader ? svc.GetTabard(leader) : nullptr);
    }

    void RefreshIncoming() {
        const bool want = GuildWindowSvc().GetInviteCount(GUILD_INVITE_KIND_ALLIANCE) != 0;
        const uint32_t invites = Child(GUILD_ALLIANCE_CHILD_INVITES);
        // Acts only when the wish and the child disagree. With one already there or none wanted it
        // returns, and further invitations bring no new form or layout here.
        if (want && !invites)
            FrameCreate(FrameId(), CHILD_STYLES, GUILD_ALLIANCE_CHILD_INVITES,
                        GuildInvitationListProc, Word(GUILD_INVITE_KIND_ALLIANCE), u"InviteList");
        else if (!want && invites)
            FrameDestroy(invites);
        else
            return;
        FrameApplyForm(FrameId(), want ? u"GuildAlliance-IncomingInvites" : u"GuildAlliance");
        FrameUpdateSize(FrameId());
    }

    GuildAllianceInputs Inputs() const {
        const GuildWindowSvcProcs& svc = GuildWindowSvc();
        GuildAllianceInputs in{};
        // False without a selection and while a transaction runs. Every enabled flag depends on
        // it, so a second request cannot start from a button before the first is answered.
        in.ready = m_selected && !m_transactionId;
        in.leader = svc.IsAllianceLeader();
        // The first test keeps an empty selection from matching an own guild index of 0.
        in.own = m_selected && m_selected == svc.GetOwnGuildId();
        in.word = m_selected ? svc.GetAllianceRank(m_selected) : 0;
        in.state = m_selected ? svc.GetGuildState(m_selected) : 0;
        in.rank = svc.GetOwnRank();
        in.leaveHallExists = Child(GUILD_ALLIANCE_BTN_LEAVE_HALL) != 0;
        in.travelExists = Child(GUILD_ALLIANCE_BTN_TRAVEL) != 0;
        return in;
    }

    // Shown and enabled are indexed by button code. The size update follows because OnLayout skips
    // hidden buttons.
    void RefreshButtons() {
        const GuildAllianceButtonsShown b = GuildAllianceButtons(Inputs());
        for (uint32_t code : BUTTON_ORDER)
            if (const uint32_t button = Child(code)) {
                FrameShow(button, b.shown[code]);
                FrameEnable(button, b.enabled[code]);
            }
        FrameUpdateSize(FrameId());
    }

    void Press(uint32_t code) {
        // Worked out again instead of trusting the button's look, because the guild's standing or
        // the player's rank may have changed since the last refresh.
        const GuildAllianceButtonsShown b = GuildAllianceButtons(Inputs());
        if (code >= GUILD_ALLIANCE_BUTTONS || !b.shown[code] || !b.enabled[code])
            return;
        const GuildWindowSvcProcs& svc = GuildWindowSvc();
        switch (code) {
        case GUILD_ALLIANCE_BTN_LEAVE_HALL:
            FrameBroadcastMsg(UI_MSG_TRAVEL_RETURN, nullptr, nullptr);
            break;
        case GUILD_ALLIANCE_BTN_TRAVEL:
            // Without a guid there is no place to travel to and nothing is broadcast. The copy
            // takes as many bytes as the key has, so the guid must be at least that long.
            if (const uint8_t* guid = svc.GetAllianceGuid(m_selected)) {
                UiMsgTravelKey travel;
                std::memcpy(travel.key, guid, sizeof travel.key);
                FrameBroadcastMsg(UI_MSG_TRAVEL_KEY, &travel, nullptr);
            }
            break;
        case GUILD_ALLIANCE_BTN_KICK:
            Ask(TRANSACTION_ALLIANCE_KICK, TEXT_CONFIRM_KICK, true);
            break;
        case GUILD_ALLIANCE_BTN_LEAVE:
            Ask(TRANSACTION_ALLIANCE_LEAVE, TEXT_CONFIRM_LEAVE, false);
            break;
        case GUILD_ALLIANCE_BTN_CANCEL_INVITE:
            Ask(TRANSACTION_CANCEL_ALLIANCE_INVITE, TEXT_CONFIRM_CANCEL, true);
            break;
        default:
            break;
        }
    }

    void Ask(int32_t type, uint32_t text, bool withName) {
        // Only one question stands at a time: a new one replaces the old under the same child
        // code.
        if (const uint32_t old = Child(GUILD_ALLIANCE_CHILD_CONFIRM))
            FrameDestroy(old);
        // The answer acts on the guild the question named, whatever is selected by then.
        m_confirmType = type;
        m_confirmGuild = m_selected;
        const GuildName name(GuildWindowSvc().GetGuildName(m_selected));
        // The name has to live until the text with it is encoded. Leaving needs no name, as the
        // question is about the own guild.
        const char16_t* message =
            withName ? TextEncode(text, TEXT_PARAM_LITERAL1, name.text, 0u) : TextEncodeId(text);
        FrameCreate(FrameId(), 0, GUILD_ALLIANCE_CHILD_CONFIRM, UiMsgDlgYesNoProc,
                    const_cast<char16_t*>(message), nullptr);
    }

    void Confirm() {
        const int32_t type = m_confirmType;
        const uint32_t guild = m_confirmGuild;
        // Each of the three would make the request wrong: no question asked, no guild named, or
        // another transaction begun while the dialog stood open.
        if (!type || !guild || m_transactionId)
            return;
        const GuildWindowSvcProcs& svc = GuildWindowSvc();
        uint32_t txn = 0;
        // Leaving is addressed to the leading guild by name, not to the selected guild, which is
        // the own one.
        if (type == TRANSACTION_ALLIANCE_LEAVE) {
            const GuildName leading(svc.GetGuildName(svc.GetAllianceLeader()));
            txn = GuildTransactionStart(type, 0, leading.text);
        } else {
            const GuildName name(svc.GetGuildName(guild));
            // A kick sends the guild index along with the name; cancelling an invitation sends 0
            // and goes by the name.
            txn = GuildTransactionStart(type, type == TRANSACTION_ALLIANCE_KICK ? guild : 0,
                                        name.text);
        }
        // Any id but 0 disables the buttons until the matching message arrives, hence the refresh
        // right after.
        m_transactionId = txn;
        RefreshButtons();
    }

    // Guild index, 0 for none. It copies the list's selection and is brought into line by
    // notifications and FetchSelection.
    uint32_t m_selected = 0;
    uint32_t m_transactionId = 0;
    // Type and guild of the open question. They are kept apart from m_selected, which may change
    // while the dialog is open.
    int32_t m_confirmType = 0;
    uint32_t m_confirmGuild = 0;
};

} // namespace
} // namespace gualliance

GuildAllianceButtonsShown GuildAllianceButtons(const GuildAllianceInputs& in) {
    GuildAllianceButtonsShown b{};
    // With nothing selected the standing word is 0, so a leader sees this button, disabled because
    // ready is false. For the own guild it is hidden.
    b.shown[GUILD_ALLIANCE_BTN_KICK] = in.leader && !in.own && in.word != GUILD_STANDING_INVITED;
    b.enabled[GUILD_ALLIANCE_BTN_KICK] = in.ready;
    // Needs the own guild selected and the player to hold its leader rank. When that guild also
    // leads the alliance, the button is shown but disabled.
    b.shown[GUILD_ALLIANCE_BTN_LEAVE] = in.own && in.rank == int32_t(GUILD_RANK_LEADER);
    b.enabled[GUILD_ALLIANCE_BTN_LEAVE] = in.ready && in.word != GUILD_STANDING_LEADER;
    b.shown[GUILD_ALLIANCE_BTN_LEAVE_HALL] = in.leaveHallExists && in.own;
    b.enabled[GUILD_ALLIANCE_BTN_LEAVE_HALL] = in.ready;
    b.shown[GUILD_ALLIANCE_BTN_CANCEL_INVITE] = in.leader && in.word == GUILD_STANDING_INVITED;
    b.enabled[GUILD_ALLIANCE_BTN_CANCEL_INVITE] = in.ready;
    // Gives way to the leave button when the own guild is selected in its hall, so the two do not
    // appear together. Elsewhere travel is offered for the own guild too.
    b.shown[GUILD_ALLIANCE_BTN_TRAVEL] = in.travelExists && !(in.own && in.leaveHallExists);
    b.enabled[GUILD_ALLIANCE_BTN_TRAVEL] =
        in.ready && in.state >= GUILD_STATE_HALL && in.word != GUILD_STANDING_INVITED;
    return b;
}

void GuildAllianceHeader(uint32_t standing, uint32_t count, CArray<char16_t>* out) {
    using namespace gualliance;
    const uint32_t header = HEADER_TEXTS[ValidStanding(standing) ? standing : 0];
    // None or one guild gives the bare title. From 2 up, the title is encoded first and then
    // placed with the number into the counting text.
    if (count <= 1) {
        TextBufferEncodeId(out, header);
        return;
    }
    CArray<char16_t> name;
    TextBufferEncodeId(&name, header);
    TextBufferEncode(out, TEXT_HEADER_COUNT, TEXT_PARAM_CODED1, name.Ptr(), TEXT_PARAM_NUM1, count,
                     0u);
}

// Names the first condition that is missing, in the order leader, tabard, faction. A leading guild
// with neither tabard nor faction is thus told about the tabard first.
uint32_t GuildAllianceHintText(bool leader, uint32_t ownState, int32_t ownAllegiance) {
    using namespace gualliance;
    if (!leader)
        return TEXT_HINT_NOT_LEADER;
    if (ownState < GUILD_STATE_TABARD)
        return TEXT_HINT_NO_TABARD;
    return uint32_t(ownAllegiance) == GUILD_ALLEGIANCE_NONE ? TEXT_HINT_NO_FACTION : TEXT_HINT;
}

// The same three conditions as the hint above; if one changes, the other has to follow, or the
// hint and the invite field will disagree.
bool GuildAllianceInviteAllowed(bool leader, uint32_t ownState, int32_t ownAllegiance) {
    return leader && ownState >= GUILD_STATE_TABARD &&
           uint32_t(ownAllegiance) != GUILD_ALLEGIANCE_NONE;
}

// The four procedures differ only in the class that GuildCtlProc runs. They stand outside the
// namespace because other frames are created with them by name.
int GuildAlliancePageProc(const FrameMsgHdr* hdr, void* param1, void* param2) {
    return GuildCtlProc<gualliance::CAlliancePage>(hdr, param1, param2);
}
int GuildAllianceListProc(const FrameMsgHdr* hdr, void* param1, void* param2) {
    return GuildCtlProc<gualliance::CAllianceList>(hdr, param1, param2);
}
int GuildAllianceCategoryProc(const FrameMsgHdr* hdr, void* param1, void* param2) {
    return GuildCtlProc<gualliance::CAllianceCategory>(hdr, param1, param2);
}
int GuildAllianceMemberProc(const FrameMsgHdr* hdr, void* param1, void* param2) {
    return GuildCtlProc<gualliance::CAllianceMember>(hdr, param1, param2);
}
