/*
 * Shows the guild roster page: members grouped into rank categories that fold, with a tabard and
 * fields for inviting members and guests. CRoster takes UI messages and passes them to
 * CCategoryList, which picks a category by rank; the CMemberCategory there holds the member
 * entries and the counts for its header. Selection and activation climb back the same way as
 * parent notifications, and CCategoryList keeps the one selected member id. Which categories are
 * folded is a bit mask in the guild context, shared through CollapsedMask. The free functions
 * carry the rules for order, header text, hints and invite permission, and GuildCategoryStack
 * gives measuring and layout the same arithmetic.
 */
#include "ui/game/guild/guroster.h"

#include "base/rtl/err.h"
#include "base/rtl/log.h"
#include "base/rtl/str.h"
#include "base/rtl/time.h"
#include "controls/ctlbutton.h"
#include "controls/ctledit.h"
#include "controls/ctlframelist.h"
#include "controls/ctlmarkupctl.h"
#include "controls/dialog/dlgmsg.h"
#include "event/frame/frameapi.h"
#include "text/coded.h"
#include "composite/comptabard.h"
#include "game/guild/gucliapi.h"
#include "game/item/itname.h"
#include "ui/controls/uictlbtn.h"
#include "ui/controls/uictledit.h"
#include "ui/controls/uictlsmall.h"
#include "ui/game/guild/controls/uictltabard.h"
#include "ui/game/items/gmgold.h"
#include "ui/game/guild/guctl.h"
#include "ui/game/guild/gumember.h"
#include "ui/game/guild/guwindow.h"
#include "ui/root/uierror.h"
#include "ui/root/uigame.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <string>

namespace guroster {
namespace {

constexpr uint32_t TEXT_NO_TEXT = 100298;
// Indexed by the result of CategoryCode, so slot 0 serves a rank the window does not know, and the
// order of the rest must follow the rank values.
constexpr uint32_t HEADER_TEXTS[GUILD_RANKS] = {TEXT_NO_TEXT, 35881, 36692, 36696, 36699, 36697};
constexpr uint32_t TEXT_HEADER_TOTAL = 33692;
constexpr uint32_t TEXT_HEADER_ONLINE = 35880;
constexpr uint32_t TEXT_HINT_INVITED_LOW = 36693, TEXT_HINT_INVITED = 516;
constexpr uint32_t TEXT_HINT_GUEST_LOW = 36694, TEXT_HINT_GUEST_NO_HALL = 36695,
                   TEXT_HINT_GUEST = 515;

// clang-format off
constexpr GuildInviteDef s_inviteDef[GUILD_INVITE_TYPES] = {
    {1000, 28231, GUILD_NAME_CHARS,   0, TRANSACTION_INVITE_ALLIANCE, 523},
    {100,  28232, GUILD_PERSON_CHARS, 0, TRANSACTION_INVITE_GUEST,    524},
    {100,  28233, GUILD_PERSON_CHARS, 0, TRANSACTION_INVITE_MEMBER,   525},
};
// clang-format on

constexpr float CATEGORY_INDENT = 16.0f;
// Identifies the roster's timer; OnTimer ignores a firing with another code.
constexpr uint32_t ROSTER_TIMER = 0;
constexpr float ROSTER_TIMER_SECONDS = 60.0f;
constexpr uint32_t CHILD_STYLES = 0;
constexpr uint32_t DIALOG_STYLES = 0xa0;
constexpr char16_t s_plus[] = {CONCAT_LITERAL, u'+', TERM_INTERMEDIATE, TERM_FINAL};

// A category's code in the list: its rank, or 0 for a rank the window does not know.
uint32_t CategoryCode(uint32_t rank) {
    // The result is used as an index into HEADER_TEXTS and as the item key in the category list,
    // so it has to stay below GUILD_RANKS.
    return rank >= 1 && rank < GUILD_RANKS ? rank : 0;
}
bool IsInvitationCategory(uint32_t code) {
    return code == GUILD_RANK_INVITED || code == GUILD_RANK_GUEST;
}
void* Word(uintptr_t value) {
    return reinterpret_cast<void*>(value);
}

// Nonzero means itemA goes below itemB. A member category (order 2) against the leader category
// (order 0) tests 0 < 2 and gives 1, so the leader stays on top. The frame code is the category
// code because FindOrMake adds the item under it.
int CategorySort(uint32_t itemA, uint32_t itemB) {
    return GuildCategoryOrder(FrameGetCode(itemB)) < GuildCategoryOrder(FrameGetCode(itemA));
}

// Entries are added under their member id, so the frame code leads back to the current member
// record rather than to a copy taken when the entry was made.
int MemberSort(uint32_t itemA, uint32_t itemB) {
    const GuildWindowSvcProcs& svc = GuildWindowSvc();
    const GuildCliMember* lhs = svc.GetMember(FrameGetCode(itemA));
    const GuildCliMember* rhs = svc.GetMember(FrameGetCode(itemB));
    // An entry whose member has gone stays where it is until its removal arrives.
    if (!lhs || !rhs)
        return 0;
    return GuildMemberGoesAfter(*lhs, *rhs, svc.ClockMs());
}

// Decides whether the invitation categories are kept while empty. An observer is refused whatever
// rank is reported.
bool ManageAllowed() {
    const GuildWindowSvcProcs& svc = GuildWindowSvc();
    return !svc.IsObserver() && svc.GetOwnRank() >= int32_t(GUILD_RANK_OFFICER);
}

// ---- Invite field ----

class CInviteEdit : public CGuildCtl {
  public:
    // The creation parameter is the invite type itself, packed into a pointer by SetInviteField.
    // It indexes s_inviteDef here and in Typed, Press and Send, so it must be in range before
    // anything else runs.
    void OnCreate(void* const* record) override {
        m_type = uint32_t(reinterpret_cast<uintptr_t>(record[0]));
        ASSERTMSG(m_type < GUILD_INVITE_TYPES, "(unsigned)inviteType < arrsize(s_inviteDef)");
        const GuildInviteDef& def = s_inviteDef[m_type];
        const uint32_t f = FrameId();
        const uint32_t button =
            FrameCreate(f, CHILD_STYLES, GUILD_INVITE_EDIT_CHILD_BUTTON, UiCtlBtnProc,
                        const_cast<char16_t*>(s_plus), u"BtnInvite");
        // The edit starts empty, so the button starts disabled; the edit's change notification
        // enables it once there is text.
        if (button)
            FrameEnable(button, false);
        const uint32_t edit = FrameCreate(f, CHILD_STYLES, GUILD_INVITE_EDIT_CHILD_EDIT,
                                          UiCtlEditProc, nullptr, u"EditInvite");
        if (edit) {
            // The edit's count holds the terminator.
            FrameSendMsg(edit, CTL_EDIT_MSG_SET_MAX_CHARS, Word(def.maxChars), nullptr);
            if (def.hintText)
                FrameSendMsg(edit, CTL_EDIT_MSG_SET_PROMPT,
                             const_cast<char16_t*>(TextEncodeId(def.hintText)), nullptr);
        }
        // The gold display exists only for an invitation that costs something, and the form is
        // chosen to match the children that were created.
        if (def.goldCost) {
            if (const uint32_t gold = FrameCreate(f, CHILD_STYLES, GUILD_INVITE_EDIT_CHILD_GOLD,
                                                  GmGoldProc, nullptr, u"Gold"))
                FrameSendMsg(gold, GM_GOLD_SHOW_MSG_SET_AMOUNT, Word(def.goldCost), nullptr);
            FrameApplyForm(f, u"GuildInviteEdit");
        } else {
            FrameApplyForm(f, u"GuildInviteEdit-NoGold");
        }
    }

    // Enter in the edit and a click on the button both lead to Press. The answer to the
    // confirmation dialog arrives here too, under the code that Press gave the dialog.
    void OnNotify(const FrameNotify* n) override {
        if (!n)
            return;
        if (n->code == GUILD_INVITE_EDIT_CHILD_EDIT) {
            if (n->notifyId == CTL_EDIT_NOTIFY_CHANGE) {
                if (const uint32_t button = Child(GUILD_INVITE_EDIT_CHILD_BUTTON))
                    FrameEnable(button, !Typed().empty());
            } else if (n->notifyId == CTL_EDIT_NOTIFY_ENTER) {
                Press();
            }
        } else if (n->code == GUILD_INVITE_EDIT_CHILD_BUTTON &&
                   n->notifyId == CTLBTN_NOTIFY_CLICK) {
            Press();
        } else if (n->code == GUILD_INVITE_EDIT_CHILD_CONFIRM) {
            // Yes sends first and then falls to the next test, which removes the dialog for either
            // answer.
            if (n->notifyId == DLG_MSG_NOTIFY_YES)
                Send();
            if (n->notifyId == DLG_MSG_NOTIFY_YES || n->notifyId == DLG_MSG_NOTIFY_NO)
                FrameDestroy(n->frameId);
        }
    }

  private:
    uint32_t Child(uint32_t code) const { return FrameGetChild(FrameId(), code); }

    // Returns the edit's text without a terminator, or an empty string when the edit does not
    // exist.
    std::u16string Typed() const {
        const uint32_t edit = Child(GUILD_INVITE_EDIT_CHILD_EDIT);
        if (!edit)
            return {};
        const uint32_t length = CtlEditGetTextLength(edit);
        // One extra character leaves room for the terminator that the edit writes; the resize
        // below drops it again.
        std::u16string text(length + 1, u'\0');
        CtlEditGetText(edit, length + 1, text.data());
        // The definition's maximum counts the terminator, so one less is usable: with a maximum of
        // 20, a text of 25 characters is cut to 19.
        text.resize(std::min<size_t>(length, s_inviteDef[m_type].maxChars - 1));
        return text;
    }

    // Checks the name and the gold, then either reports the shortage, asks for confirmation or
    // sends at once. Nothing is sent from here while a confirmation is pending; that waits for
    // OnNotify.
    void Press() {
        const std::u16string name = Typed();
        if (name.empty())
            return;
        // Boxes left from an earlier press go first, so the new one does not share its child code
        // with an old one and repeated presses do not pile them up.
        for (uint32_t code : {GUILD_INVITE_EDIT_CHILD_ERROR, GUILD_INVITE_EDIT_CHILD_CONFIRM})
            if (const uint32_t old = Child(code))
                FrameDestroy(old);
        const GuildInviteDef& def = s_inviteDef[m_type];
        const uint32_t gold = GuildWindowSvc().ItemGetGold();
        // This test also guards the unsigned subtraction below. With a cost of 100 and 30 held,
        // the box names 70 as missing; with enough gold the subtraction is not reached.
        if (gold < def.goldCost) {
            const char16_t* missing = ItemCliFormatGold(def.goldCost - gold, 0);
            FrameCreate(FrameId(), DIALOG_STYLES, GUILD_INVITE_EDIT_CHILD_ERROR, UiErrorBoxProc,
                        const_cast<char16_t*>(TextEncode(
                            def.shortGoldText, TEXT_PARAM_CODED1, missing ? missing : u"",
                            TEXT_PARAM_LITERAL1 + 1u, name.c_str(), 0u)),
                        nullptr);
            return;
        }
        // A free invitation, or one without a confirmation text, has nothing to ask and is sent
        // directly.
        if (!def.goldCost || !def.confirmText) {
            Send();
            return;
        }
        const char16_t* cost = ItemCliFormatGold(def.goldCost, 0);
        FrameCreate(
            FrameId(), 0, GUILD_INVITE_EDIT_CHILD_CONFIRM, UiMsgDlgYesNoProc,
            const_cast<char16_t*>(TextEncode(def.confirmText, TEXT_PARAM_CODED1, cost ? cost : u"",
                                             TEXT_PARAM_LITERAL1 + 1u, name.c_str(), 0u)),
            nullptr);
    }

    // Reads the edit itself instead of taking a name, because it is reached both from Press and
    // later from the dialog's answer. An edit emptied in between makes it do nothing.
    void Send() {
        const std::u16string name = Typed();
        if (name.empty())
            return;
        GuildTransactionStart(s_inviteDef[m_type].transaction, 0, name.c_str());
        if (const uint32_t edit = Child(GUILD_INVITE_EDIT_CHILD_EDIT))
            CtlEditSetText(edit, u"");
        // Disabled explicitly, so the button matches the empty edit whether or not setting the
        // text raises a change notification.
        if (const uint32_t button = Child(GUILD_INVITE_EDIT_CHILD_BUTTON))
            FrameEnable(button, false);
    }

    uint32_t m_type = 0;
};

// ---- Member category ----

enum : uint32_t {
    CATEGORY_MSG_CLEAR_SELECTION = 70,
    CATEGORY_MSG_IS_EMPTY = 72,
    CATEGORY_MSG_ADD = 73,
    // Adds without touching the header. It suits filling the list in bulk, where
    // CATEGORY_MSG_HEADER afterwards updates each header once instead of once per member.
    CATEGORY_MSG_ADD_QUIET = 74,
    CATEGORY_MSG_HEADER = 75,
    CATEGORY_MSG_REMOVE = 76,
    CATEGORY_MSG_UPDATE = 77,
    CATEGORY_MSG_SELECT_FIRST = 78,
    CATEGORY_MSG_REFRESH_TIMES = 79,
};

// One rank's category: a header, a member list and, for the invited and guest ranks, a hint and
// perhaps an invite field. The two counters mirror the member list, so entries must come and go
// through Add and Remove, and a status change must pass through Update.
class CMemberCategory : public CGuildCategory {
  public:
    void OnCreate(void* const* record) override {
        // Set before anything else, since the header text, the fold bit and the invite rules below
        // all depend on it.
        m_code = CategoryCode(uint32_t(reinterpret_cast<uintptr_t>(record[0])));
        const uint32_t f = FrameId();
        CArray<char16_t> name;
        // The category is still empty, and a total of 0 makes GuildCategoryHeader give the plain
        // name without counts.
        GuildCategoryHeader(m_code, 0, 0, &name);
        CreateHeader(name.Ptr());
        if (const uint32_t list = FrameCreate(f, CHILD_STYLES, GUILD_CATEGORY_CHILD_MEMBERS,
                                              CtlFrameListProc, nullptr, nullptr))
            CtlFrameListSetSortHandler(list, MemberSort);
        // Only these categories have something that depends on the player's own rank and the
        // guild's state, so only they register for the messages that trigger a refresh.
        if (IsInvitationCategory(m_code)) {
            FrameCreate(f, CHILD_STYLES, GUILD_CATEGORY_CHILD_HINT, CtlTextMlProc, nullptr,
                        nullptr);
            FrameRegisterMsg(f, UI_MSG_GUILD_OWN_RANK);
            FrameRegisterMsg(f, UI_MSG_GUILD_SRV129);
            RefreshInvite();
        }
        // Comes last because it hides children that already exist; one created afterwards would
        // show in a folded category.
        ApplyCollapsed();
    }

    // Each message registered in OnCreate calls for the same refresh, which reads the current
    // values itself, so id and payload are not needed.
    void OnUiMsg(uint32_t, const void*) override { RefreshInvite(); }
    bool OwnsMsg(uint32_t msg) const override {
        // Ownership is a plain range test, so a new category message must have a value between
        // these two bounds, or a bound must move with it.
        return msg >= CATEGORY_MSG_CLEAR_SELECTION && msg <= CATEGORY_MSG_REFRESH_TIMES;
    }

    // The meaning of p1 depends on the message: a member record for adding and updating, a bare
    // member id for removing, a clock value for refreshing times. The cast below is therefore only
    // dereferenced in the cases that carry a record. For removing and updating, the result tells
    // the list whether this category held the member.
    int OnUserMsg(uint32_t msg, void* p1, void*) override {
        const auto* member = static_cast<const GuildCliMember*>(p1);
        switch (msg) {
        case CATEGORY_MSG_CLEAR_SELECTION:
            if (const uint32_t list = Child(GUILD_CATEGORY_CHILD_MEMBERS))
                CtlFrameListClearSelection(list);
            return 0;
        case CATEGORY_MSG_IS_EMPTY:
            // A nonzero answer lets CGuildCategoryList::RemoveIfEmpty take the category out of the
            // list.
            return m_total == 0;
        case CATEGORY_MSG_ADD:
        case CATEGORY_MSG_ADD_QUIET:
            if (member)
                Add(*member);
            if (msg == CATEGORY_MSG_ADD)
                RefreshHeader();
            return 0;
        case CATEGORY_MSG_HEADER:
            RefreshHeader();
            return 0;
        case CATEGORY_MSG_REMOVE:
            return Remove(uint32_t(reinterpret_cast<uintptr_t>(p1)));
        case CATEGORY_MSG_UPDATE:
            return member ? Update(*member) : 0;
        case CATEGORY_MSG_REFRESH_TIMES:
            // p1 carries the clock value read once by the category list, so every entry works out
            // its time against the same moment.
            ForEachEntry([p1](uint32_t entry) {
                FrameSendMsg(entry, GUILD_MEMBER_MSG_REFRESH_TIME, p1, nullptr);
            });
            return 0;
        default:
            return 0;
        }
    }

    void OnNotify(const FrameNotify* n) override {
        // The header's fold notification is handled by the base class; once it has claimed one,
        // nothing is left to do here.
        if (!n || OnHeaderNotify(n))
            return;
        if (n->code == GUILD_CATEGORY_CHILD_MEMBERS) {
            const uint32_t list = n->frameId;
            uint32_t key = 0;
            // The key is the member id under which Add filed the entry. It goes up to the category
            // list, which remembers it and clears the selection in the other categories.
            if (n->notifyId == CTL_FRAMELIST_NOTIFY_SELECTED &&
                CtlFrameListGetSelection(list, &key))
                FrameNotifyParent(FrameId(), GUILD_LIST_NOTIFY_SELECT, Word(key), nullptr);
            else if (n->notifyId == CTL_FRAMELIST_NOTIFY_ITEM && n->param1 &&
                     static_cast<const FrameNotify*>(n->param1)->notifyId ==
                         GUILD_MEMBER_NOTIFY_ACTIVATE)
                FrameNotifyParent(FrameId(), GUILD_LIST_NOTIFY_ACTIVATE, nullptr, nullptr);
        }
    }

  private:
    // The bits live in the guild context and not in this frame, so a category that is removed and
    // made again finds its fold state there.
    uint32_t* CollapsedMask() const override {
        return &GuildGetContext()->collapsedMemberCategories;
    }

    // Walks the entries in list order. The callback must not remove the entry it is given, because
    // the next one is looked up from that entry's key.
    template <class F> void ForEachEntry(F&& f) {
        const uint32_t list = Child(GUILD_CATEGORY_CHILD_MEMBERS);
        if (!list)
            return;
        uint32_t frame = 0, code = 0;
        CtlFrameListGetRelatedItem(list, CTL_FRAMELIST_REL_FIRST, 0, &frame, &code);
        while (frame) {
            const uint32_t current = code;
            f(frame);
            // Cleared before the lookup, so a call that finds no next entry and leaves the outputs
            // alone ends the loop instead of repeating the last frame.
            frame = 0;
            CtlFrameListGetRelatedItem(list, CTL_FRAMELIST_REL_NEXT, current, &frame, &code);
        }
    }

    void Add(const GuildCliMember& member) {
        const uint32_t list = Child(GUILD_CATEGORY_CHILD_MEMBERS);
        // A member already listed is left alone. Otherwise the same id arriving twice would raise
        // the counts without adding a second entry.
        if (!list || CtlFrameListGetItemFrameId(list, member.memberId))
            return;
        const uint32_t entry =
            CtlFrameListAddItem(list, CHILD_STYLES, member.memberId, GuildMemberProc,
                                const_cast<GuildCliMember*>(&member));
        if (!entry)
            return;
        // Counted only once the entry exists. With 4 members of whom 1 is online, adding one with
        // a nonzero status gives 5 and 2.
        ++m_total;
        if (member.status)
            ++m_online;
        ASSERTMSG(m_online <= m_total, "m_countOnline <= m_countTotal");
    }

    // Returns 1 if the member was in this category and 0 if not; the category list uses the answer
    // to know where the member was.
    int Remove(uint32_t key) {
        const uint32_t list = Child(GUILD_CATEGORY_CHILD_MEMBERS);
        const uint32_t entry = list ? CtlFrameListGetItemFrameId(list, key) : 0;
        if (!entry)
            return 0;
        // Asked before the removal, because the entry holds the status that was counted and is
        // gone afterwards. The member record may already carry a different one.
        const bool online = FrameSendMsg(entry, GUILD_MEMBER_MSG_IS_ONLINE, nullptr, nullptr);
        FrameSendMsg(list, CTL_FRAMELIST_MSG_REMOVE_ITEM, Word(key), nullptr);
        ASSERTMSG(m_total, "m_countTotal");
        --m_total;
        if (online) {
            ASSERTMSG(m_online, "m_countOnline");
            --m_online;
        }
        RefreshHeader();
        return 1;
    }

    // Returns 0 when the member has no entry here, which makes the category list move it to the
    // category of its rank.
    int Update(const GuildCliMember& member) {
        const uint32_t list = Child(GUILD_CATEGORY_CHILD_MEMBERS);
        const uint32_t entry = list ? CtlFrameListGetItemFrameId(list, member.memberId) : 0;
        if (!entry)
            return 0;
        // The old status has to be read before GUILD_MEMBER_MSG_SET replaces it; the difference
        // between old and new is what moves the online count.
        const bool was = FrameSendMsg(entry, GUILD_MEMBER_MSG_IS_ONLINE, nullptr, nullptr);
        FrameSendMsg(entry, GUILD_MEMBER_MSG_SET, const_cast<GuildCliMember*>(&member), nullptr);
        const bool now = member.status != 0;
        // Only a change of state counts. With 3 of 8 online, a member going offline gives 2 of 8,
        // while an update that leaves the status as it was changes neither number.
        if (was && !now) {
            ASSERTMSG(m_online, "m_countOnline");
            --m_online;
        } else if (!was && now) {
            ++m_online;
        }
        ASSERTMSG(m_online <= m_total, "m_countOnline <= m_countTotal");
        // Status, time offline and name all take part in MemberSort, so an update to any of them
        // can change the entry's place.
        CtlFrameListSort(list);
        RefreshHeader();
        return 1;
    }

    void RefreshHeader() {
        CArray<char16_t> name;
        GuildCategoryHeader(m_code, m_online, m_total, &name);
        SetHeaderName(name.Ptr());
    }

    // Brings the hint and the invite field in line with the player's rank and the guild's state.
    // For an observer both are left as they are.
    void RefreshInvite() {
        if (!IsInvitationCategory(m_code))
            return;
        const GuildWindowSvcProcs& svc = GuildWindowSvc();
        if (svc.IsObserver())
            return;
        const int32_t rank = svc.GetOwnRank();
        const uint32_t state = svc.GetGuildState(0);
        if (const uint32_t hint = Child(GUILD_CATEGORY_CHILD_HINT))
            CtlTextMlSetCodedText(hint, TextEncodeId(GuildCategoryHintText(m_code, rank, state)));
        // This call ends in a size update even if the field itself stays as it is, so the height
        // of the hint text set above is taken into account too.
        SetInviteField(GuildCategoryInviteAllowed(m_code, rank, state),
                       m_code == GUILD_RANK_INVITED ? GUILD_INVITE_MEMBER : GUILD_INVITE_GUEST);
    }

    // Number of entries in the member list; a failed or repeated add does not count.
    uint32_t m_total = 0;
    // Number of those entries whose status is nonzero; it must not exceed m_total.
    uint32_t m_online = 0;
};

// ---- Category list ----

constexpr uint32_t CATEGORY_CODES[] = {5, 4, 3, 1, 2, 0};

// Holds the categories and sends each member to the one for its rank. Removal, header and time
// refreshes and selection clearing walk CATEGORY_CODES, so a code missing from that table would
// not be reached by them.
class CCategoryList : public CGuildCategoryList {
  public:
    bool OwnsMsg(uint32_t msg) const override {
        return msg >= GUILD_LIST_MSG_ADD && msg <= GUILD_LIST_MSG_REFRESH_TIMES;
    }

    int OnUserMsg(uint32_t msg, void* p1, void*) override {
        const auto* member = static_cast<const GuildCliMember*>(p1);
        switch (msg) {
        case GUILD_LIST_MSG_ADD:
        case GUILD_LIST_MSG_ADD_QUIET:
            // The category is made on demand, so a rank without members takes no room in the list
            // until its first member arrives.
            if (member)
                if (const uint32_t category = FindOrMake(CategoryCode(member->rank)))
                    FrameSendMsg(category,
                                 msg == GUILD_LIST_MSG_ADD ? CATEGORY_MSG_ADD
                                                           : CATEGORY_MSG_ADD_QUIET,
                                 p1, nullptr);
            return 0;
        case GUILD_LIST_MSG_HEADERS:
            for (uint32_t code : CATEGORY_CODES)
                if (const uint32_t category = Find(code))
                    FrameSendMsg(category, CATEGORY_MSG_HEADER, nullptr, nullptr);
            return 0;
        case GUILD_LIST_MSG_REMOVE:
            RemoveKey(uint32_t(reinterpret_cast<uintptr_t>(p1)));
            return 0;
        case GUILD_LIST_MSG_UPDATE: {
            if (!member)
                return 0;
            // Uses Find and not FindOrMake: if the category does not exist, the member cannot be
            // in it. A member listed nowhere passes through the same branch, where RemoveKey finds
            // nothing and the add then creates its entry.
            const uint32_t category = Find(CategoryCode(member->rank));
            if (!category || !FrameSendMsg(category, CATEGORY_MSG_UPDATE, p1, nullptr)) {
                // The rank changed: the member moves to the category of the new one.
                RemoveKey(member->memberId);
                // Reuses the add case, which makes the category if needed and refreshes its
                // header, while RemoveKey has already refreshed the old one.
                OnUserMsg(GUILD_LIST_MSG_ADD, p1, nullptr);
            }
            return 0;
        }
        case GUILD_LIST_MSG_RESET:
            // The selected member goes with the cleared list, so its id must not be reported any
            // longer.
            m_selected = 0;
            if (const uint32_t list = List())
                FrameSendMsg(list, CTL_FRAMELIST_MSG_CLEAR, nullptr, nullptr);
            return 0;
        case GUILD_LIST_MSG_MANAGE:
            // A non-null p1 means the player may manage invitations. Then the invited and guest
            // categories exist even without members, since they carry the invite fields; otherwise
            // they are dropped unless someone is in them.
            m_manage = p1 != nullptr;
            for (uint32_t code : {GUILD_RANK_INVITED, GUILD_RANK_GUEST}) {
                if (m_manage)
                    FindOrMake(code);
                else
                    RemoveIfEmpty(code);
            }
            return 0;
        case GUILD_LIST_MSG_GET_SELECTED:
            // The answer goes through the caller's pointer, and 0 stands for no selection.
            if (p1)
                *static_cast<uint32_t*>(p1) = m_selected;
            return 0;
        case GUILD_LIST_MSG_REFRESH_TIMES: {
            const uintptr_t now = GuildWindowSvc().ClockMs();
            for (uint32_t code : CATEGORY_CODES)
                if (const uint32_t category = Find(code))
                    FrameSendMsg(category, CATEGORY_MSG_REFRESH_TIMES, Word(now), nullptr);
            return 0;
        }
        default:
            return 0;
        }
    }

  private:
    const Kind& GetKind() const override {
        // Gives the base class what differs between lists: how to build, order, query and clear
        // categories. It is static because GetKind returns a reference that must outlive the call.
        static constexpr Kind kind{GuildMemberCategoryProc,      CATEGORY_CODES,
                                   std::size(CATEGORY_CODES),    CategorySort,
                                   CATEGORY_MSG_CLEAR_SELECTION, CATEGORY_MSG_IS_EMPTY};
        return kind;
    }
    // The caller has only a member id, and after a rank change the old rank is no longer known, so
    // each category is asked in turn.
    void RemoveKey(uint32_t key) {
        for (uint32_t code : CATEGORY_CODES) {
            const uint32_t category = Find(code);
            // An answer of 0 means the member was not in that category, so neither the selection
            // nor the category is touched.
            if (!category || !FrameSendMsg(category, CATEGORY_MSG_REMOVE, Word(key), nullptr))
                continue;
            if (m_selected == key)
                m_selected = 0;
            // The invitation categories stay while the player may invite into them.
            if (!(m_manage && IsInvitationCategory(code)))
                RemoveIfEmpty(code);
        }
    }

    // Last value received with GUILD_LIST_MSG_MANAGE; RemoveKey reads it to spare an invitation
    // category that has just become empty.
    bool m_manage = false;
};

// ---- Roster page ----

class CRoster : public CGuildCtl {
  public:
    // Fills the list from the members already known, then registers for changes. Members are added
    // quietly, so the header pass after the loop is what puts the counts on the categories.
    void OnCreate(void* const*) override {
        const uint32_t f = FrameId();
        const uint32_t list = FrameCreate(f, CHILD_STYLES, GUILD_ROSTER_CHILD_MEMBERS,
                                          GuildCategoryListProc, nullptr, u"Members");
        const uint32_t tabard = FrameCreate(f, CHILD_STYLES, GUILD_ROSTER_CHILD_TABARD,
                                            GuildTabardFrameProc, nullptr, u"Tabard");
        if (tabard)
            FrameSetLayer(tabard, -1);
        FrameApplyForm(f, u"GuildRoster");
        const GuildWindowSvcProcs& svc = GuildWindowSvc();
        uint32_t cursor = 0;
        while (const GuildCliMember* member = svc.EnumMembers(&cursor))
            FrameSendMsg(list, GUILD_LIST_MSG_ADD_QUIET, const_cast<GuildCliMember*>(member),
                         nullptr);
        FrameSendMsg(list, GUILD_LIST_MSG_HEADERS, nullptr, nullptr);
        FrameSendMsg(list, GUILD_LIST_MSG_MANAGE, Word(ManageAllowed()), nullptr);
        ShowTabard();
        // Registered once the list is filled, so from here on the roster follows single changes
        // instead of enumerating again.
        for (uint32_t msg :
             {UI_MSG_GUILD_OWN_RANK, UI_MSG_GUILD_RECORD_EXT, UI_MSG_GUILD_MEMBER_ADDED,
              UI_MSG_GUILD_MEMBER_REMOVED, UI_MSG_GUILD_MEMBER_UPDATED})
            FrameRegisterMsg(f, msg);
        FrameSetTimer(f, ROSTER_TIMER, ROSTER_TIMER_SECONDS);
    }

    // Each firing refreshes the offline times and arms the timer for another 60 seconds; without
    // the second step this handler would not ask for a further one.
    void OnTimer(const FrameMsgTimer* t) override {
        if (!t || t->code != ROSTER_TIMER)
            return;
        if (const uint32_t list = List())
            FrameSendMsg(list, GUILD_LIST_MSG_REFRESH_TIMES, nullptr, nullptr);
        FrameSetTimer(FrameId(), ROSTER_TIMER, ROSTER_TIMER_SECONDS);
    }

    void OnUiMsg(uint32_t msg, const void* payload) override {
        const uint32_t list = List();
        if (!list)
            return;
        switch (msg) {
        // A change of the player's own rank can grant or take away the right to manage, so the
        // invitation categories are made or dropped again.
        case UI_MSG_GUILD_OWN_RANK:
            FrameSendMsg(list, GUILD_LIST_MSG_MANAGE, Word(ManageAllowed()), nullptr);
            break;
        case UI_MSG_GUILD_RECORD_EXT:
            // Records of other guilds arrive under the same message and must not change the tabard
            // shown here.
            if (const auto* m = static_cast<const UiMsgGuildRecord*>(payload);
                m && m->guild == GuildWindowSvc().GetOwnGuildId())
                ShowTabard();
            break;
        case UI_MSG_GUILD_MEMBER_ADDED:
            // The payload is the member record itself.
            if (const auto* member = static_cast<const GuildCliMember*>(payload))
                FrameSendMsg(list, GUILD_LIST_MSG_ADD, const_cast<GuildCliMember*>(member),
                             nullptr);
            break;
        case UI_MSG_GUILD_MEMBER_REMOVED:
            // Here the payload pointer is the member id itself and not an address. It is passed on
            // unread, and the list turns it back into a number.
            FrameSendMsg(list, GUILD_LIST_MSG_REMOVE, const_cast<void*>(payload), nullptr);
            break;
        case UI_MSG_GUILD_MEMBER_UPDATED:
            // Unlike the added message, this payload is a structure that points to the member
            // record.
            if (const auto* m = static_cast<const UiMsgGuildMemberUpdated*>(payload);
                m && m->member)
                FrameSendMsg(list, GUILD_LIST_MSG_UPDATE, const_cast<GuildCliMember*>(m->member),
                             nullptr);
            break;
        default:
            break;
        }
    }

  private:
    uint32_t List() const { return FrameGetChild(FrameId(), GUILD_ROSTER_CHILD_MEMBERS); }
    // With no tabard known for the guild, GuildShowTabard hides the frame, so the page shows no
    // leftover design.
    void ShowTabard() {
        GuildShowTabard(FrameGetChild(FrameId(), GUILD_ROSTER_CHILD_TABARD),
                        GuildWindowSvc().GetTabard(0));
    }
};

} // namespace
} // namespace guroster

// Position from the top of the list, which CategorySort compares. It is kept apart from the rank
// values so that the display order can change without touching them.
uint32_t GuildCategoryOrder(uint32_t rank) {
    switch (rank) {
    case GUILD_RANK_LEADER:
        return 0;
    case GUILD_RANK_OFFICER:
        return 1;
    case GUILD_RANK_MEMBER:
        return 2;
    case GUILD_RANK_INVITED:
        return 3;
    case GUILD_RANK_GUEST:
        return 4;
    default:
        return GUILD_CATEGORY_OTHER;
    }
}

// Adds the time since the record arrived to the minutes it reported. With 5 minutes reported and a
// record received 90500 ms ago, the result is 90 + 300 = 390 seconds. A report of 0 minutes counts
// as unknown and returns 0, however old the record is.
uint32_t GuildMemberSecondsOffline(const GuildCliMember& member, uint32_t nowMs) {
    if (!member.minutesOffline)
        return 0;
    // The clock wraps; the difference in unsigned arithmetic stays right across the wrap.
    const uint64_t seconds =
        uint64_t((nowMs - member.receivedAt) / 1000) + uint64_t(member.minutesOffline) * 60;
    // The sum is held in 64 bits and capped here. 100000000 minutes would be 6000000000 seconds,
    // which does not fit, so UINT32_MAX is returned instead of a small wrapped number.
    return seconds > UINT32_MAX ? UINT32_MAX : uint32_t(seconds);
}

// Returns true if lhs belongs below rhs. Online members come first, then offline ones with a known
// time from shorter to longer, then those without one; names settle ties. Two equal members give
// false both ways, as a sort needs.
bool GuildMemberGoesAfter(const GuildCliMember& lhs, const GuildCliMember& rhs, uint32_t nowMs) {
    const bool lhsOnline = lhs.status != 0, rhsOnline = rhs.status != 0;
    // When just one is online, lhs goes below exactly if the online one is rhs.
    if (lhsOnline != rhsOnline)
        return rhsOnline;
    if (!lhsOnline) {
        const bool lhsKnown = lhs.minutesOffline != 0, rhsKnown = rhs.minutesOffline != 0;
        if (lhsKnown != rhsKnown)
            return rhsKnown;
        // Both times are known at this point. They are compared by unit and count and not by raw
        // seconds, so two times that split alike are a tie and the names decide.
        if (lhsKnown) {
            TimeUnitCount a{}, b{};
            TimeSplitUnits(GuildMemberSecondsOffline(lhs, nowMs), &a);
            TimeSplitUnits(GuildMemberSecondsOffline(rhs, nowMs), &b);
            if (a.unit != b.unit)
                return a.unit > b.unit;
            if (a.count != b.count)
                return a.count > b.count;
        }
    }
    // Names from the server need not be terminated within their field.
    char16_t a[GUILD_PERSON_CHARS + 1] = {}, b[GUILD_PERSON_CHARS + 1] = {};
    // Each buffer is zeroed and one character longer than the name limit, so a name that fills its
    // field still ends in a terminator for StrCmp.
    std::memcpy(a, lhs.characterName, sizeof lhs.characterName);
    std::memcpy(b, rhs.characterName, sizeof rhs.characterName);
    return StrCmp(a, b) > 0;
}

// Writes coded header text in one of three forms: the name alone, the name with the total for
// invited players, or the name with online and total. For officers with 2 of 5 online, the last
// form receives 2 and then 5.
void GuildCategoryHeader(uint32_t rank, uint32_t online, uint32_t total, CArray<char16_t>* out) {
    using namespace guroster;
    const uint32_t code = CategoryCode(rank);
    const uint32_t header = HEADER_TEXTS[code];
    // There is one leader at the head of this rule set's order and no name for an unknown rank, so
    // neither gets counts; an empty category shows its plain name as well.
    if (code == GUILD_RANK_LEADER || code == 0 || !total) {
        TextBufferEncodeId(out, header);
        return;
    }
    // The name is encoded into a buffer of its own first, because the header text takes it as a
    // coded parameter.
    CArray<char16_t> name;
    TextBufferEncodeId(&name, header);
    if (code == GUILD_RANK_INVITED)
        TextBufferEncode(out, TEXT_HEADER_TOTAL, TEXT_PARAM_CODED1, name.Ptr(), TEXT_PARAM_NUM1,
                         total, 0u);
    else
        TextBufferEncode(out, TEXT_HEADER_ONLINE, TEXT_PARAM_CODED1, name.Ptr(), TEXT_PARAM_NUM1,
                         online, TEXT_PARAM_NUM1 + 1u, total, 0u);
}

// Picks the hint by the player's rank first and the guild's state second. An officer of a guild
// below GUILD_STATE_HALL is told about the hall, while a plain member gets the low-rank text
// whatever the state. Other categories give 0.
uint32_t GuildCategoryHintText(uint32_t rank, int32_t ownRank, uint32_t guildState) {
    using namespace guroster;
    if (rank == GUILD_RANK_INVITED)
        return ownRank < int32_t(GUILD_RANK_OFFICER) ? TEXT_HINT_INVITED_LOW : TEXT_HINT_INVITED;
    if (rank == GUILD_RANK_GUEST) {
        if (ownRank <= int32_t(GUILD_RANK_MEMBER))
            return TEXT_HINT_GUEST_LOW;
        return guildState < GUILD_STATE_HALL ? TEXT_HINT_GUEST_NO_HALL : TEXT_HINT_GUEST;
    }
    return 0;
}

// The thresholds must agree with GuildCategoryHintText. RefreshInvite feeds both the same rank and
// state, so a limit changed in one place only would show a hint that contradicts the field.
bool GuildCategoryInviteAllowed(uint32_t rank, int32_t ownRank, uint32_t guildState) {
    if (rank == GUILD_RANK_INVITED)
        return ownRank > int32_t(GUILD_RANK_MEMBER);
    if (rank == GUILD_RANK_GUEST)
        return ownRank >= int32_t(GUILD_RANK_OFFICER) && guildState > GUILD_STATE_HALL - 1;
    return false;
}

// A null tabard hides the frame; otherwise the frame is shown and given the design.
void GuildShowTabard(uint32_t frame, const GuildTabard* tabard) {
    if (!frame)
        return;
    FrameShow(frame, tabard != nullptr);
    if (!tabard)
        return;
    CompositeTabard design;
    static_assert(sizeof design == sizeof *tabard);
    // The bytes are copied because the two types are separate even though their sizes match; the
    // size check above keeps the copy within both.
    std::memcpy(&design, tabard, sizeof design);
    // The request points at a local copy, so the design is only valid until the send returns.
    const UiTabardRequest request{0, &design};
    FrameSendMsg(frame, UI_TABARD_MSG_SET, const_cast<UiTabardRequest*>(&request), nullptr);
}

// Puts the player's own guild tabard on top of the general tabard control. Class setup and
// teardown end here, and messages without a case of their own go on to UiTabardCtlProc, including
// the UI_TABARD_MSG_SET that GuildShowTabard sends to this very frame.
int GuildTabardFrameProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    switch (hdr->msgId) {
    case FRAME_MSG_CLASS_INIT:
    case FRAME_MSG_CLASS_TERM:
        return 0;
    case FRAME_MSG_CREATE: {
        // The control is created first and its result is returned unchanged; the registration only
        // adds the message handled below.
        const int result = UiTabardCtlProc(hdr, p1, p2);
        FrameRegisterMsg(hdr->frameId, UI_MSG_GUILD_SRV137);
        return result;
    }
    case UI_MSG_GUILD_SRV137:
        // An unknown tabard leaves the one shown.
        if (const GuildTabard* own = GuildWindowSvc().GetTabard(0))
            GuildShowTabard(hdr->frameId, own);
        return 0;
    default:
        return UiTabardCtlProc(hdr, p1, p2);
    }
}

// Stacks the visible children from the top and returns the height used, with the gap after the
// last one included. With place false it only measures and size.y is not read; with place true it
// also sets the rectangles. OnMeasure and OnLayout share it so that the reported height fits the
// placement.
float GuildCategoryStack(uint32_t category, Coord2f size, bool place) {
    using namespace guroster;
    static constexpr uint32_t order[] = {GUILD_CATEGORY_CHILD_HEADER, GUILD_CATEGORY_CHILD_HINT,
                                         GUILD_CATEGORY_CHILD_INVITE, GUILD_CATEGORY_CHILD_MEMBERS};
    const float gap = float(FrameGetUiSize());
    const uint32_t invite = FrameGetChild(category, GUILD_CATEGORY_CHILD_INVITE);
    const bool inviteShown = invite && FrameIsShown(invite);
    float top = 0;
    for (uint32_t code : order) {
        const uint32_t child = FrameGetChild(category, code);
        // Hidden children take neither height nor gap, which is how a folded category shrinks to
        // its header.
        if (!child || !FrameIsShown(child))
            continue;
        const float x = code == GUILD_CATEGORY_CHILD_HEADER ? 0.0f : CATEGORY_INDENT;
        const float width = std::max(size.x - x, 0.0f);
        const float h = FrameMeasure(child, Coord2f{width, 0}).y;
        // The y coordinate runs upward from the bottom while top counts downward. In a height of
        // 200, a child 30 high placed after 24 used units gets y = 200 - 24 - 30 = 146.
        if (place)
            FrameSetRect(child, Coord2f{x, size.y - top - h}, Coord2f{width, h});
        top += h;
        // Half a gap between the hint and the invite field below it.
        top += code == GUILD_CATEGORY_CHILD_HINT && inviteShown ? gap / 2 : gap;
    }
    return top;
}

void CGuildCategory::OnLayout(const FrameMsgRectChanged* m) {
    if (m)
        GuildCategoryStack(FrameId(), m->clientSize, true);
}

void CGuildCategory::OnMeasure(const FrameMsgMeasure* m) {
    *m->result = Coord2f{m->w, GuildCategoryStack(FrameId(), Coord2f{m->w, 0}, false)};
}

bool CGuildCategory::Collapsed() const {
    // One bit per category code: code 3 is folded if the mask contains 8. The mask with 31 keeps
    // the shift within a 32-bit value.
    return (*CollapsedMask() >> (m_code & 31)) & 1;
}

void CGuildCategory::CreateHeader(const char16_t* codedName) {
    FrameCreate(FrameId(), 0, GUILD_CATEGORY_CHILD_HEADER, UiCtlGroupHeaderProc,
                const_cast<char16_t*>(codedName), nullptr);
}

void CGuildCategory::SetHeaderName(const char16_t* codedName) {
    if (const uint32_t header = Child(GUILD_CATEGORY_CHILD_HEADER))
        FrameSendMsg(header, UI_GROUP_HEADER_MSG_SET_NAME, const_cast<char16_t*>(codedName),
                     nullptr);
}

namespace guroster {
namespace {
void ShowBody(uint32_t category, bool show) {
    // The header is left out on purpose of this list, since it must stay visible for the player to
    // unfold the category.
    for (uint32_t code :
         {GUILD_CATEGORY_CHILD_INVITE, GUILD_CATEGORY_CHILD_MEMBERS, GUILD_CATEGORY_CHILD_HINT})
        if (const uint32_t child = FrameGetChild(category, code))
            FrameShow(child, show);
    // The stack height counts visible children only, so showing or hiding them has to be followed
    // by a new measurement.
    FrameUpdateSize(category);
}
} // namespace
} // namespace guroster

// Brings a newly built category in line with the stored fold bit, and tells the header so that its
// open state agrees with the body.
void CGuildCategory::ApplyCollapsed() {
    const bool collapsed = Collapsed();
    if (collapsed)
        guroster::ShowBody(FrameId(), false);
    if (const uint32_t header = Child(GUILD_CATEGORY_CHILD_HEADER))
        FrameSendMsg(header, UI_GROUP_HEADER_MSG_SET_OPEN,
                     reinterpret_cast<void*>(uintptr_t(!collapsed)), nullptr);
}

// Returns true only for the header's open or close notification, which tells the caller that it
// has been dealt with. A non-null param1 means opened: for code 4, opening clears bit 16 in the
// mask and closing sets it.
bool CGuildCategory::OnHeaderNotify(const FrameNotify* n) {
    if (n->code != GUILD_CATEGORY_CHILD_HEADER || n->notifyId != UI_GROUP_HEADER_NOTIFY_OPEN)
        return false;
    const uint32_t bit = 1u << (m_code & 31);
    if (n->param1)
        *CollapsedMask() &= ~bit;
    else
        *CollapsedMask() |= bit;
    guroster::ShowBody(FrameId(), n->param1 != nullptr);
    return true;
}

// Makes or destroys the invite field only when the permission differs from what exists, so a
// refresh that changes nothing keeps the text being typed.
void CGuildCategory::SetInviteField(bool allowed, uint32_t inviteType) {
    const uint32_t invite = Child(GUILD_CATEGORY_CHILD_INVITE);
    if (allowed && !invite) {
        const uint32_t made =
            FrameCreate(FrameId(), 0, GUILD_CATEGORY_CHILD_INVITE, GuildInviteEditProc,
                        reinterpret_cast<void*>(uintptr_t(inviteType)), nullptr);
        // A new field would otherwise appear below the header of a folded category.
        if (made && Collapsed())
            FrameShow(made, false);
    } else if (!allowed && invite) {
        FrameDestroy(invite);
    }
    FrameUpdateSize(FrameId());
}

void CGuildCategoryList::OnCreate(void* const*) {
    if (const uint32_t list = FrameCreate(FrameId(), 0, 0, CtlFrameListProc, nullptr, nullptr))
        CtlFrameListSetSortHandler(list, GetKind().sort);
}

// The list control wraps a category's notification in param1, so the sender and the member id are
// taken from the inner one.
void CGuildCategoryList::OnNotify(const FrameNotify* n) {
    if (!n || n->notifyId != CTL_FRAMELIST_NOTIFY_ITEM || !n->param1)
        return;
    const auto& inner = *static_cast<const FrameNotify*>(n->param1);
    if (inner.notifyId == GUILD_LIST_NOTIFY_SELECT) {
        // The inner frame is the category where the selection was made, so it alone keeps its
        // selection.
        ClearSelections(inner.frameId);
        // Stored before the parent is told, so a parent that asks for the selected member while
        // handling the notification gets the new id.
        m_selected = uint32_t(reinterpret_cast<uintptr_t>(inner.param1));
        FrameNotifyParent(FrameId(), GUILD_LIST_NOTIFY_SELECT, inner.param1, nullptr);
    } else if (inner.notifyId == GUILD_LIST_NOTIFY_ACTIVATE) {
        FrameNotifyParent(FrameId(), GUILD_LIST_NOTIFY_ACTIVATE, nullptr, nullptr);
    }
}

void CGuildCategoryList::OnMeasure(const FrameMsgMeasure* m) {
    if (const uint32_t list = List())
        *m->result = FrameMeasure(list, Coord2f{m->w, m->h});
}

uint32_t CGuildCategoryList::Find(uint32_t code) const {
    const uint32_t list = List();
    return list ? CtlFrameListGetItemFrameId(list, code) : 0;
}

// The code is both the key of the list item and the creation parameter, so Find, the sort handler
// and the category itself agree on it. Returns 0 if there is no list or the item could not be
// made.
uint32_t CGuildCategoryList::FindOrMake(uint32_t code) {
    if (const uint32_t found = Find(code))
        return found;
    const uint32_t list = List();
    return list ? CtlFrameListAddItem(list, 0, code, GetKind().categoryProc,
                                      reinterpret_cast<void*>(uintptr_t(code)))
                : 0;
}

// The category answers for itself whether it is empty, and a missing one is skipped, so this may
// be called for a code that is not in the list.
void CGuildCategoryList::RemoveIfEmpty(uint32_t code) {
    const uint32_t category = Find(code);
    if (category && FrameSendMsg(category, GetKind().msgIsEmpty, nullptr, nullptr))
        FrameSendMsg(List(), CTL_FRAMELIST_MSG_REMOVE_ITEM,
                     reinterpret_cast<void*>(uintptr_t(code)), nullptr);
}

// One selection across the categories: every other category drops its own.
void CGuildCategoryList::ClearSelections(uint32_t except) {
    const Kind& kind = GetKind();
    for (size_t i = 0; i < kind.codeCount; ++i)
        if (const uint32_t category = Find(kind.codes[i]))
            if (category != except)
                FrameSendMsg(category, kind.msgClearSelection, nullptr, nullptr);
}

// Gives other code a copy of an invitation's definition. For a type out of range it returns false
// and leaves the output untouched.
bool GuildInviteDefGet(uint32_t inviteType, GuildInviteDef* out) {
    if (inviteType >= GUILD_INVITE_TYPES)
        return false;
    *out = guroster::s_inviteDef[inviteType];
    return true;
}

int GuildRosterProc(const FrameMsgHdr* hdr, void* param1, void* param2) {
    return GuildCtlProc<guroster::CRoster>(hdr, param1, param2);
}
int GuildCategoryListProc(const FrameMsgHdr* hdr, void* param1, void* param2) {
    return GuildCtlProc<guroster::CCategoryList>(hdr, param1, param2);
}
// Handed to the list through CCategoryList::GetKind, so these frames are created by FindOrMake
// with the category code as their parameter.
int GuildMemberCategoryProc(const FrameMsgHdr* hdr, void* param1, void* param2) {
    return GuildCtlProc<guroster::CMemberCategory>(hdr, param1, param2);
}
// Used by SetInviteField, whose creation parameter is the invite type that CInviteEdit::OnCreate
// unpacks.
int GuildInviteEditProc(const FrameMsgHdr* hdr, void* param1, void* param2) {
    return GuildCtlProc<guroster::CInviteEdit>(hdr, param1, param2);
}
