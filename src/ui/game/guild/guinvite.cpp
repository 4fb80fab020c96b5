/*
 * Shows guild invitations, the announcement and the guild history, and turns the player's clicks
 * into guild requests. Each frame procedure at the end binds a frame to one of the classes through
 * GuildCtlProc; the two page procedures only build children and pick a form. Contents come from
 * GuildWindowSvc at creation and afterwards from broadcasts the frame registers for. Invitation
 * entries report selection and activation to their list, which alone starts transactions. It
 * remembers their numbers to hold the buttons back until a failure message or the invitation's
 * removal releases them.
 */
#include "ui/game/guild/guinvite.h"

#include "os/survey.h"
#include "base/rtl/array.h"
#include "base/rtl/log.h"
#include "controls/ctlbutton.h"
#include "controls/ctledit.h"
#include "controls/ctlframelist.h"
#include "controls/ctlmarkupctl.h"
#include "controls/ctltext.h"
#include "event/frame/frameapi.h"
#include "event/frame/frameinput.h"
#include "text/coded.h"
#include "const/constkey.h"
#include "game/guild/gucliapi.h"
#include "ui/controls/uictlbtn.h"
#include "ui/controls/uictledit.h"
#include "ui/game/controls/gmctlselection.h"
#include "ui/game/guild/guctl.h"
#include "ui/game/guild/guroster.h"
#include "ui/game/guild/guwindow.h"
#include "ui/root/uistate.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace guinvite {
namespace {

constexpr uint32_t COLOR_TITLE = 0xFFF0F0F0, COLOR_SELECTED = 0xFFFFEAB8;
constexpr uint32_t TEXT_EFFECTS = 16;
constexpr uint32_t TEXT_STYLE_SMALL = 2, TEXT_STYLE_TITLE = 8;
constexpr uint32_t CHILD_STYLES = 0;
constexpr uint32_t CREATE_TITLE_STYLES = 0x80000;
constexpr uint32_t TEXT_CREATE_TITLE = 526, TEXT_CREATE = 527;
// Indexed by invitation kind, so the order has to follow the kind constants. CInvitationList
// checks the kind against GUILD_INVITE_KINDS before it reads this.
constexpr uint32_t HEADER_TEXTS[GUILD_INVITE_KINDS] = {517, 530, 27727};
constexpr uint32_t TEXT_ACCEPT_GUEST = 518, TEXT_ACCEPT = 528, TEXT_DECLINE = 529;
constexpr uint32_t TEXT_GUILD_TITLE = 510, TEXT_INVITER = 522;
constexpr uint32_t TEXT_HOURS_LEFT = 519, TEXT_MINUTES_LEFT = 520;
constexpr uint32_t TIME_TIMER = 0;
// The remaining time counts in whole minutes, so a look every half minute keeps the shown value at
// most about 30 seconds behind.
constexpr float TIME_TIMER_SECONDS = 30.0f;
constexpr uint32_t MS_PER_MINUTE = 60000;

// Packs a number or flag into a pointer-sized message parameter. The receiver converts it back; it
// must not be dereferenced.
void* Word(uintptr_t value) {
    return reinterpret_cast<void*>(value);
}

// Texts of an invitation copied out of their fields, which the server need not terminate.
template <size_t N> struct Field {
    // One element more than the field, all zero at first, so the copy is terminated even when the
    // field is full to its last character.
    char16_t text[N + 1] = {};
    // Taking the array by reference makes the compiler check the length: a field of another size
    // does not compile, and the memcpy cannot run past the source.
    explicit Field(const char16_t (&field)[N]) { std::memcpy(text, field, sizeof field); }
};

// Accepts frame 0, so callers can pass the result of a child lookup without testing it.
void SetText(uint32_t frame, const char16_t* coded) {
    if (frame)
        CtlTextSetCodedText(frame, coded);
}

// ---- Invitation entry ----

class CInvitation : public CGuildCtl {
  public:
    // The creation record holds a pointer to the invitation, which is read only during this call.
    // Slot and kind are kept, and later refreshes ask the service by slot, so the entry does not
    // rely on that pointer afterwards. A null record leaves the entry without children.
    void OnCreate(void* const* record) override {
        const auto* invite = static_cast<const GuildCliInvite*>(record[0]);
        if (!invite)
            return;
        m_code = invite->slot;
        m_kind = invite->kind;
        const uint32_t f = FrameId();
        if (const uint32_t guild = FrameCreate(f, CHILD_STYLES, GUILD_INVITATION_CHILD_GUILD,
                                               CtlTextProc, nullptr, u"TxtGuild")) {
            CtlTextSetEffects(guild, TEXT_EFFECTS);
            CtlTextSetColor(guild, &COLOR_TITLE);
        }
        if (const uint32_t inviter = FrameCreate(f, CHILD_STYLES, GUILD_INVITATION_CHILD_INVITER,
                                                 CtlTextProc, nullptr, u"TxtInviter"))
            FrameSetTextStyle(inviter, TEXT_STYLE_SMALL);
        // Only guest invitations run out by the clock here. The time child, the first RefreshTime
        // and the timer all depend on this same kind test and have to stay together.
        if (m_kind == GUILD_INVITE_KIND_GUEST)
            if (const uint32_t time = FrameCreate(f, CHILD_STYLES, GUILD_INVITATION_CHILD_TIME,
                                                  CtlTextProc, nullptr, u"TxtTime"))
                FrameSetTextStyle(time, TEXT_STYLE_SMALL);
        if (const uint32_t select = FrameCreate(f, CHILD_STYLES, GUILD_INVITATION_CHILD_SELECT,
                                                SelectionHighlightProc, nullptr, u"Select"))
            FrameSetLayer(select, -1);
        FrameApplyForm(f, u"GuildInvitation");
        Field<GUILD_NAME_CHARS> name(invite->guildName);
        Field<GUILD_TAG_COPY_CHARS> tag(invite->tag);
        Field<GUILD_NAME_CHARS> inviter(invite->inviterName);
        // Names and tag go in as literal parameters, so they are inserted as plain characters and
        // not read as coded text.
        SetText(Child(GUILD_INVITATION_CHILD_GUILD),
                TextEncode(TEXT_GUILD_TITLE, TEXT_PARAM_LITERAL1, name.text,
                           TEXT_PARAM_LITERAL1 + 1u, tag.text, 0u));
        CArray<char16_t> date;
        // The date is itself a coded text. It is copied into a local array first, and the outer
        // text then takes it as a coded parameter in second place, after the literal name.
        TextBufferAppendCoded(&date, ConstTimeFormatDate(TimeFromPacked(invite->value1), false));
        SetText(Child(GUILD_INVITATION_CHILD_INVITER),
                TextEncode(TEXT_INVITER, TEXT_PARAM_LITERAL1, inviter.text, TEXT_PARAM_CODED1 + 1u,
                           date.Ptr(), 0u));
        if (m_kind == GUILD_INVITE_KIND_GUEST) {
            // The first refresh is forced because m_shown is still all zero and says nothing about
            // what the child displays.
            RefreshTime(*invite, true);
            FrameSetTimer(f, TIME_TIMER, TIME_TIMER_SECONDS);
        }
    }

    // GuildCtlProc asks this before it hands a message to OnUserMsg. A message handled there but
    // not listed here would go on to the UI base dispatch instead.
    bool OwnsMsg(uint32_t msg) const override {
        return msg == CTL_FRAMELIST_ITEM_MSG_SELECT || msg == CTL_FRAMELIST_ITEM_MSG_DESELECT;
    }
    int OnUserMsg(uint32_t msg, void*, void*) override {
        // OwnsMsg lets only the select and deselect messages through, so anything that is not a
        // select is a deselect.
        const bool on = msg == CTL_FRAMELIST_ITEM_MSG_SELECT;
        if (const uint32_t guild = Child(GUILD_INVITATION_CHILD_GUILD))
            CtlTextSetColor(guild, on ? &COLOR_SELECTED : &COLOR_TITLE);
        if (const uint32_t select = Child(GUILD_INVITATION_CHILD_SELECT))
            FrameSendMsg(select, GM_SELECTION_MSG_SET_SELECTED, Word(on), nullptr);
        return 0;
    }

    void OnMouseOver(bool over) override {
        if (const uint32_t select = Child(GUILD_INVITATION_CHILD_SELECT))
            FrameSendMsg(select, GM_SELECTION_MSG_SET_HIGHLIGHTED, Word(over), nullptr);
    }
    void OnMouseDown(const FrameMsgMouse* m) override {
        if (!m || m->button != FRAME_MOUSE_BUTTON_LEFT)
            return;
        // Selection is reported before activation. The list accepts whatever is selected, so a
        // double click in the opposite order could act on the previously chosen invitation.
        FrameNotifyParent(FrameId(), GUILD_INVITATION_NOTIFY_SELECT, nullptr, nullptr);
        if (m->doubleClick)
            FrameNotifyParent(FrameId(), GUILD_INVITATION_NOTIFY_ACTIVATE, nullptr, nullptr);
    }

    void OnTimer(const FrameMsgTimer* t) override {
        if (!t || t->code != TIME_TIMER)
            return;
        // The invitation may already be gone from the service. The last text then stays until the
        // list removes the entry.
        if (const GuildCliInvite* invite = GuildWindowSvc().GetInvite(m_code))
            RefreshTime(*invite, false);
        // Armed again on every tick, whether or not the lookup succeeded, so the countdown goes
        // on.
        FrameSetTimer(FrameId(), TIME_TIMER, TIME_TIMER_SECONDS);
    }

  private:
    uint32_t Child(uint32_t code) const { return FrameGetChild(FrameId(), code); }

    void RefreshTime(const GuildCliInvite& invite, bool force) {
        const GuildInviteTimeShown shown = GuildInvitationTimeShown(
            GuildInvitationMinutesLeft(invite, GuildWindowSvc().ClockMs()));
        // Skips the text update when the display would not change. For example, 119 and 61 minutes
        // left both show as 2 hours.
        if (!force && shown.text == m_shown.text && shown.value == m_shown.value)
            return;
        m_shown = shown;
        SetText(Child(GUILD_INVITATION_CHILD_TIME),
                TextEncode(shown.text, TEXT_PARAM_NUM1, shown.value, 0u));
    }

    // The invitation's slot, used as the key for looking it up in the service.
    uint32_t m_code = 0;
    uint32_t m_kind = 0;
    GuildInviteTimeShown m_shown{};
};

// ---- Invitation list ----

class CInvitationList : public CGuildCtl {
  public:
    void OnCreate(void* const* record) override {
        // The creation parameter is the kind itself packed into a pointer, as CreateList passes
        // it, not the address of anything.
        const auto kind = uint32_t(reinterpret_cast<uintptr_t>(record[0]));
        // A kind out of range would read past HEADER_TEXTS. Returning here leaves m_valid false,
        // and the message and notification handlers then do nothing.
        if (kind >= GUILD_INVITE_KINDS) {
            LogMsg(LOG_ERROR, "Guild invitations: list of kind %u; it stays empty", kind);
            return;
        }
        m_kind = kind;
        m_valid = true;
        const uint32_t f = FrameId();
        if (const uint32_t header = FrameCreate(f, CHILD_STYLES, GUILD_INVITE_LIST_CHILD_HEADER,
                                                CtlTextProc, nullptr, u"TxtHeader"))
            CtlTextSetCodedText(header, TextEncodeId(HEADER_TEXTS[m_kind]));
        FrameCreate(f, CHILD_STYLES, GUILD_INVITE_LIST_CHILD_LIST, CtlFrameListSelectProc, nullptr,
                    u"ListInvites");
        const uint32_t acceptText =
            m_kind == GUILD_INVITE_KIND_GUEST ? TEXT_ACCEPT_GUEST : TEXT_ACCEPT;
        FrameCreate(f, CHILD_STYLES, GUILD_INVITE_LIST_CHILD_ACCEPT, UiCtlBtnProc,
                    const_cast<char16_t*>(TextEncodeId(acceptText)), u"BtnAccept");
        FrameCreate(f, CHILD_STYLES, GUILD_INVITE_LIST_CHILD_DECLINE, UiCtlBtnProc,
                    const_cast<char16_t*>(TextEncodeId(TEXT_DECLINE)), u"BtnDecline");
        for (uint32_t msg : {UI_MSG_GUILD_OWN_RANK, UI_MSG_GUILD_INVITE_ADDED,
                             UI_MSG_GUILD_INVITE_REMOVED, UI_MSG_GUILD_NOT_ALLOWED})
            FrameRegisterMsg(f, msg);
        // The cursor belongs to the enumeration, which moves it on until it returns null.
        // Invitations of every kind come through here, and Add keeps those of this list.
        uint32_t cursor = 0;
        while (const GuildCliInvite* invite = GuildWindowSvc().EnumInvites(&cursor))
            Add(*invite);
        // Needed even for an empty list, because RefreshButtons is also the place where the form
        // gets applied.
        RefreshButtons();
    }

    void OnUiMsg(uint32_t msg, const void* payload) override {
        if (!m_valid)
            return;
        switch (msg) {
        // The own rank decides whether an alliance invitation can be answered, so the buttons
        // follow it.
        case UI_MSG_GUILD_OWN_RANK:
            RefreshButtons();
            break;
        case UI_MSG_GUILD_INVITE_ADDED:
            if (payload)
                Add(*static_cast<const GuildCliInvite*>(payload));
            RefreshButtons();
            break;
        case UI_MSG_GUILD_INVITE_REMOVED:
            // The payload is the slot number carried in the pointer.
            Remove(uint32_t(reinterpret_cast<uintptr_t>(payload)));
            break;
        case UI_MSG_GUILD_NOT_ALLOWED: {
            // A failure frees what the request held.
            const auto* m = static_cast<const UiMsgGuildNotAllowed*>(payload);
            // Code 0 is not a failure, and the entry then stays held until its invitation is
            // removed. Number 0 must not go further either, since 0 means that nothing is under
            // way in the fields compared below.
            if (!m || !m->code || !m->transaction)
                break;
            const auto txn = uint32_t(m->transaction);
            // Worked case: an accept was started as number 5 for slot 4. A failure with number 5
            // clears both m_acceptTxn and the pending number of slot 4, and the buttons become
            // usable again. A failure of some other window's request matches neither and changes
            // nothing.
            if (m_acceptTxn == txn)
                m_acceptTxn = 0;
            for (auto& pending : m_pending)
                if (pending.second == txn)
                    pending.second = 0;
            RefreshButtons();
            break;
        }
        default:
            break;
        }
    }

    void OnNotify(const FrameNotify* n) override {
        if (!n || !m_valid)
            return;
        if (n->code == GUILD_INVITE_LIST_CHILD_ACCEPT && n->notifyId == CTLBTN_NOTIFY_CLICK) {
            Accept();
        } else if (n->code == GUILD_INVITE_LIST_CHILD_DECLINE &&
                   n->notifyId == CTLBTN_NOTIFY_CLICK) {
            Decline();
        } else if (n->code == GUILD_INVITE_LIST_CHILD_LIST) {
            if (n->notifyId == CTL_FRAMELIST_NOTIFY_SELECTED ||
                n->notifyId == CTL_FRAMELIST_NOTIFY_DESELECTED) {
                RefreshButtons();
            } else if (n->notifyId == CTL_FRAMELIST_NOTIFY_ITEM && n->param1) {
                // The list wraps what its items report: param1 points to the item's own
                // notification, and its notifyId tells an activation from the rest.
                const auto& inner = *static_cast<const FrameNotify*>(n->param1);
                if (inner.notifyId == GUILD_INVITATION_NOTIFY_ACTIVATE) {
                    const uint32_t accept = Child(GUILD_INVITE_LIST_CHILD_ACCEPT);
                    // A double click counts only while the button itself could be pressed. Accept
                    // checks the selection and pending requests but not rank or travel, so these
                    // conditions come in through the button's state.
                    if (accept && FrameIsShown(accept) && FrameIsEnabled(accept))
                        Accept();
                }
            }
        }
    }

  private:
    uint32_t Child(uint32_t code) const { return FrameGetChild(FrameId(), code); }

    bool Selected(uint32_t* code) const {
        const uint32_t list = Child(GUILD_INVITE_LIST_CHILD_LIST);
        return list && CtlFrameListGetSelection(list, code);
    }
    // The pointer leads into m_pending and holds only until Add or Remove changes the vector. The
    // result is null for a code that has no record.
    uint32_t* PendingOf(uint32_t code) {
        for (auto& pending : m_pending)
            if (pending.first == code)
                return &pending.second;
        return nullptr;
    }

    void Add(const GuildCliInvite& invite) {
        // The broadcast reaches the lists of all kinds, so each one picks out its own.
        if (invite.kind != m_kind)
            return;
        const uint32_t list = Child(GUILD_INVITE_LIST_CHILD_LIST);
        // A slot that already has an item is left alone, so an invitation met both in the
        // enumeration and in a message appears once.
        if (!list || CtlFrameListGetItemFrameId(list, invite.slot))
            return;
        // The pending record is made only when the item was created, so the list and m_pending
        // hold the same codes. The item receives the invitation as its creation parameter and
        // copies out what it shows.
        if (CtlFrameListAddItem(list, CHILD_STYLES, invite.slot, GuildInvitationProc,
                                const_cast<GuildCliInvite*>(&invite)))
            m_pending.emplace_back(invite.slot, 0u);
    }

    void Remove(uint32_t code) {
        const uint32_t list = Child(GUILD_INVITE_LIST_CHILD_LIST);
        // Also the way out for removals that concern a list of another kind, since a slot is
        // looked up only among this list's items.
        if (!list || !CtlFrameListGetItemFrameId(list, code))
            return;
        FrameSendMsg(list, CTL_FRAMELIST_MSG_REMOVE_ITEM, Word(code), nullptr);
        for (size_t i = 0; i < m_pending.size(); ++i) {
            if (m_pending[i].first != code)
                continue;
            // An accept answered by the invitation's removal is over.
            if (m_pending[i].second && m_pending[i].second == m_acceptTxn)
                m_acceptTxn = 0;
            m_pending.erase(m_pending.begin() + ptrdiff_t(i));
            break;
        }
        // Runs last, when both the list and m_pending have let go of the code.
        RefreshButtons();
    }

    // Derives the whole button state afresh from service rank, world, selection and pending
    // numbers. Whatever changes one of these has to call it afterwards.
    void RefreshButtons() {
        const GuildWindowSvcProcs& svc = GuildWindowSvc();
        uint32_t code = 0;
        const bool selected = Selected(&code);
        // Null when nothing is selected, which the call below treats the same as having no request
        // under way.
        const uint32_t* pending = selected ? PendingOf(code) : nullptr;
        const GuildInviteButtons b =
            GuildInvitationButtons(m_kind, svc.GetOwnRank(), GuildWorldAllowsTravel(), selected,
                                   pending && *pending, m_acceptTxn != 0);
        const uint32_t accept = Child(GUILD_INVITE_LIST_CHILD_ACCEPT);
        const uint32_t decline = Child(GUILD_INVITE_LIST_CHILD_DECLINE);
        if (accept) {
            FrameShow(accept, b.acceptShown);
            FrameEnable(accept, b.acceptEnabled);
        }
        if (decline) {
            FrameShow(decline, b.declineShown);
            FrameEnable(decline, b.declineEnabled);
        }
        // The rules never show decline without accept, so three forms cover the combinations: both
        // buttons, accept alone, or neither.
        const char16_t* form = b.acceptShown && b.declineShown
                                   ? u"GuildInvitationList-AcceptDecline"
                               : b.acceptShown ? u"GuildInvitationList-Accept"
                                               : u"GuildInvitationList";
        FrameApplyForm(FrameId(), form);
    }

    // The selected invitation, when it is still known and may be answered now.
    const GuildCliInvite* Answerable(uint32_t* code) {
        // The code is written for the caller even when a later check fails; it may be used only if
        // an invitation is returned.
        if (!Selected(code))
            return nullptr;
        const uint32_t* pending = PendingOf(*code);
        if (!pending || *pending)
            return nullptr;
        const GuildCliInvite* invite = GuildWindowSvc().GetInvite(*code);
        // The slot is looked up anew at the moment of the answer, and the kind is compared again,
        // so a slot now holding another kind of invitation is not answered from this list.
        return invite && invite->kind == m_kind ? invite : nullptr;
    }

    void Accept() {
        // One accept at a time for the whole list, whichever invitation it is for. Declining the
        // others remains possible meanwhile.
        if (m_acceptTxn)
            return;
        uint32_t code = 0;
        const GuildCliInvite* invite = Answerable(&code);
        if (!invite)
            return;
        if (m_kind == GUILD_INVITE_KIND_GUEST) {
            // A guest goes to the inviting guild's hall; there is nothing to send.
            UiMsgTravelKey travel;
            // Copies as many bytes as the key has, so the guid must be at least that long. No
            // number is recorded, and the guest invitation can be used again.
            std::memcpy(travel.key, invite->guid, sizeof travel.key);
            FrameBroadcastMsg(UI_MSG_TRAVEL_KEY, &travel, nullptr);
            return;
        }
        // Guest invitations have left by now, so anything that is not a membership here is an
        // alliance invitation.
        const int32_t type = m_kind == GUILD_INVITE_KIND_MEMBERSHIP ? TRANSACTION_ACCEPT_MEMBERSHIP
                                                                    : TRANSACTION_ACCEPT_INVITE;
        Field<GUILD_NAME_CHARS> name(invite->guildName);
        const uint32_t txn = GuildTransactionStart(type, code, name.text);
        // A returned 0 reads as nothing under way, here and in the pending record, so the buttons
        // stay usable.
        m_acceptTxn = txn;
        // Looked up after the transaction has started: a pointer taken earlier would no longer
        // hold if an entry had been added or removed in between.
        if (uint32_t* pending = PendingOf(code))
            *pending = txn;
        RefreshButtons();
    }

    // Works like Accept but leaves m_acceptTxn alone. Each decline holds only its own invitation,
    // so several can be under way at once, even beside an accept of another one.
    void Decline() {
        uint32_t code = 0;
        const GuildCliInvite* invite = Answerable(&code);
        if (!invite)
            return;
        const int32_t type = m_kind == GUILD_INVITE_KIND_MEMBERSHIP ? TRANSACTION_DECLINE_MEMBERSHIP
                                                                    : TRANSACTION_DECLINE_INVITE;
        Field<GUILD_NAME_CHARS> name(invite->guildName);
        const uint32_t txn = GuildTransactionStart(type, code, name.text);
        if (uint32_t* pending = PendingOf(code))
            *pending = txn;
        RefreshButtons();
    }

    // Meaningful only while m_valid is true.
    uint32_t m_kind = 0;
    bool m_valid = false;
    // Number of the accept under way for this list, 0 for none. The same number stands in the
    // pending record of its invitation.
    uint32_t m_acceptTxn = 0;
    // {item code, transaction under way for it (0 none)}
    std::vector<std::pair<uint32_t, uint32_t>> m_pending;
};

// ---- Announcement ----

constexpr uint32_t TEXT_MOTD_TITLE = 580, TEXT_EDIT = 18, TEXT_SUBMIT = 23, TEXT_CANCEL = 24;
constexpr uint32_t TEXT_AUTHOR = 579, TEXT_EDITING = 578;
constexpr uint32_t ANNOUNCEMENT_CHARS = GUILD_ANNOUNCEMENT_CHARS;

// A text from the service or a peer, cut to the announcement's length.
std::u16string Bounded(const char16_t* text, size_t max) {
    if (!text)
        return {};
    size_t n = 0;
    // The limit is tested before the character is read, so a text without a terminator is never
    // read at or past max. With a max of 3, "abcde" becomes "abc".
    while (n < max && text[n])
        ++n;
    return std::u16string(text, n);
}

// Has two modes. While reading, the field is read-only and follows the service; while editing, it
// belongs to the user and incoming announcements are not shown. SetMode is the one place that
// switches, and it checks the rank each time.
class CMotd : public CGuildCtl {
  public:
    void OnCreate(void* const*) override {
        const uint32_t f = FrameId();
        if (const uint32_t title = FrameCreate(f, CHILD_STYLES, GUILD_MOTD_CHILD_TITLE, CtlTextProc,
                                               nullptr, u"TxtTitle")) {
            FrameSetTextStyle(title, TEXT_STYLE_TITLE);
            CtlTextSetCodedText(title, TextEncodeId(TEXT_MOTD_TITLE));
        }
        FrameCreate(f, CHILD_STYLES, GUILD_MOTD_CHILD_BTN_EDIT, UiCtlBtnProc,
                    const_cast<char16_t*>(TextEncodeId(TEXT_EDIT)), u"BtnEdit");
        FrameCreate(f, CHILD_STYLES, GUILD_MOTD_CHILD_BTN_SUBMIT, UiCtlBtnProc,
                    const_cast<char16_t*>(TextEncodeId(TEXT_SUBMIT)), u"BtnSubmit");
        FrameCreate(f, CHILD_STYLES, GUILD_MOTD_CHILD_BTN_CANCEL, UiCtlBtnProc,
                    const_cast<char16_t*>(TextEncodeId(TEXT_CANCEL)), u"BtnCancel");
        if (const uint32_t edit = FrameCreate(f, CHILD_STYLES, GUILD_MOTD_CHILD_EDIT, UiCtlEditProc,
                                              nullptr, u"EditMessage"))
            FrameSendMsg(edit, CTL_EDIT_MSG_SET_MAX_CHARS, Word(ANNOUNCEMENT_CHARS), nullptr);
        FrameCreate(f, CHILD_STYLES, GUILD_MOTD_CHILD_AUTHOR, CtlTextProc, nullptr, u"TxtAuthor");
        FrameApplyForm(f, u"GuildMotd");
        FrameRegisterMsg(f, UI_MSG_GUILD_ANNOUNCEMENT);
        FrameRegisterMsg(f, UI_MSG_GUILD_OWN_RANK);
        const GuildWindowSvcProcs& svc = GuildWindowSvc();
        // The current text is filled in before the mode is set, since no message repeats an
        // announcement that arrived before this frame existed.
        Show(svc.GetAnnouncement(), svc.GetAnnouncementAuthor());
        SetMode(false);
    }

    void OnUiMsg(uint32_t msg, const void* payload) override {
        if (msg == UI_MSG_GUILD_ANNOUNCEMENT) {
            // What the officer is typing is kept.
            const auto* m = static_cast<const UiMsgGuildAnnouncement*>(payload);
            if (m && !m_editing)
                Show(m->text, m->author);
        } else if (msg == UI_MSG_GUILD_OWN_RANK) {
            // Losing the rank while typing drops the draft and puts the service's text back. Any
            // other rank change keeps the mode and only lets the buttons follow.
            if (m_editing && !MayEdit())
                Cancel();
            else
                SetMode(m_editing);
        }
    }

    void OnNotify(const FrameNotify* n) override {
        if (!n)
            return;
        if (n->notifyId == CTLBTN_NOTIFY_CLICK) {
            if (n->code == GUILD_MOTD_CHILD_BTN_EDIT)
                Edit();
            else if (n->code == GUILD_MOTD_CHILD_BTN_SUBMIT)
                Submit();
            else if (n->code == GUILD_MOTD_CHILD_BTN_CANCEL)
                Cancel();
        } else if (n->code == GUILD_MOTD_CHILD_EDIT) {
            // Enter and Escape in the field do the same as the submit and cancel buttons.
            if (n->notifyId == CTL_EDIT_NOTIFY_ENTER)
                Submit();
            else if (n->notifyId == CTL_EDIT_NOTIFY_ESCAPE)
                Cancel();
        }
    }

  private:
    uint32_t Child(uint32_t code) const { return FrameGetChild(FrameId(), code); }
    // Ranks compare as numbers, so this admits officers and every rank above. It asks the service
    // each time, so a changed rank counts at once.
    static bool MayEdit() { return GuildWindowSvc().GetOwnRank() >= int32_t(GUILD_RANK_OFFICER); }

    void Show(const char16_t* text, const char16_t* author) {
        // Cut to one character less than ANNOUNCEMENT_CHARS, the same limit that Submit applies to
        // what it sends.
        const std::u16string shown = Bounded(text, ANNOUNCEMENT_CHARS - 1);
        if (const uint32_t edit = Child(GUILD_MOTD_CHILD_EDIT))
            CtlEditSetText(edit, shown.c_str());
        ShowAuthor(Bounded(author, GUILD_PERSON_CHARS - 1));
    }
    void ShowAuthor(const std::u16string& author) {
        const uint32_t label = Child(GUILD_MOTD_CHILD_AUTHOR);
        if (!label)
            return;
        // Without an author the label is cleared, so the author phrase never appears around an
        // empty name.
        if (author.empty())
            CtlTextSetCodedText(label, u"");
        else
            CtlTextSetCodedText(label,
                                TextEncode(TEXT_AUTHOR, TEXT_PARAM_LITERAL1, author.c_str(), 0u));
    }

    void SetMode(bool editing) {
        // Asking for edit mode without the rank results in reading mode, so m_editing is never set
        // by a player who may not edit.
        m_editing = editing && MayEdit();
        const bool shown = MayEdit();
        const struct {
            uint32_t code;
            bool enabled;
        } buttons[] = {{GUILD_MOTD_CHILD_BTN_EDIT, !m_editing},
                       {GUILD_MOTD_CHILD_BTN_SUBMIT, m_editing},
                       {GUILD_MOTD_CHILD_BTN_CANCEL, m_editing}};
        // The three buttons appear or vanish together with the rank. Among them the mode decides:
        // edit is enabled while reading, submit and cancel while editing.
        for (const auto& b : buttons)
            if (const uint32_t button = Child(b.code)) {
                FrameShow(button, shown);
                FrameEnable(button, b.enabled);
            }
        if (const uint32_t edit = Child(GUILD_MOTD_CHILD_EDIT)) {
            FrameSendMsg(edit, CTL_EDIT_MSG_SET_READ_ONLY, Word(!m_editing), nullptr);
            if (m_editing)
                FrameSetFocus(edit);
        }
    }

    void Edit() {
        if (m_editing || !MayEdit())
            return;
        SetMode(true);
        // Takes the place of the author's name until Cancel or Submit writes that label again.
        if (const uint32_t label = Child(GUILD_MOTD_CHILD_AUTHOR))
            CtlTextSetCodedText(label, TextEncodeId(TEXT_EDITING));
    }

    void Cancel() {
        if (!m_editing)
            return;
        // Leaves edit mode first and then reloads from the service, so an announcement that came
        // in during editing and was held back appears now.
        SetMode(false);
        const GuildWindowSvcProcs& svc = GuildWindowSvc();
        Show(svc.GetAnnouncement(), svc.GetAnnouncementAuthor());
    }

    void Submit() {
        if (!m_editing)
            return;
        std::u16string text;
        if (const uint32_t edit = Child(GUILD_MOTD_CHILD_EDIT)) {
            // The length is capped before the buffer is sized. The buffer gets one element more
            // for the terminator, which the first resize drops again.
            const uint32_t length = std::min(CtlEditGetTextLength(edit), ANNOUNCEMENT_CHARS - 1);
            text.assign(length + 1, u'\0');
            CtlEditGetText(edit, length + 1, text.data());
            text.resize(length);
            // Cuts at the first zero character, in case the field delivered less than it had
            // announced. With a length of 10 and 8 characters written, the text ends up 8 long.
            text.resize(std::char_traits<char16_t>::length(text.c_str()));
        }
        const GuildWindowSvcProcs& svc = GuildWindowSvc();
        // Not numbered: its answer is the announcement the service sends back.
        svc.SendAnnouncement(text.c_str(), 0);
        SetMode(false);
        const char16_t* own = svc.GetOwnName();
        // Shows the player's own name without waiting for the answer. An emptied announcement gets
        // no author.
        ShowAuthor(!text.empty() && own ? Bounded(own, GUILD_PERSON_CHARS - 1) : std::u16string());
    }

    bool m_editing = false;
};

// ---- History ----

constexpr uint32_t TEXT_HISTORY_TITLE = 577, TEXT_EVENT = 31279;
constexpr float EVENT_INSET = 4.0f;
// The service keeps far fewer; this only bounds the walk.
constexpr uint32_t MAX_EVENTS = 0x10000;

// One history line: its text with room above and below.
class CHistoryEvent : public CGuildCtl {
  public:
    void OnCreate(void* const* record) override {
        const auto* event = static_cast<const GuildCliEvent*>(record[0]);
        // The text child is created before the event is checked, so layout and measuring find
        // child 0 even in an entry without an event.
        const uint32_t text =
            FrameCreate(FrameId(), CHILD_STYLES, 0, CtlTextMlProc, nullptr, nullptr);
        if (!event || !text)
            return;
        Field<GUILD_TEXT_CHARS> coded(event->text);
        // A text that is not a well-formed coded text shows as an empty line.
        if (!TextValidateCoded(coded.text)) {
            LogMsg(LOG_ERROR, "Guild history: an event's text is not well formed; not shown");
            coded.text[0] = 0;
        }
        CArray<char16_t> date;
        TextBufferAppendCoded(&date, ConstTimeFormatDate(TimeFromPacked(event->date), false));
        CtlTextMlSetCodedText(text, TextEncode(TEXT_EVENT, TEXT_PARAM_CODED1, date.Ptr(),
                                               TEXT_PARAM_CODED1 + 1u, coded.text, 0u));
    }
    void OnLayout(const FrameMsgRectChanged* m) override {
        if (!m)
            return;
        if (const uint32_t text = FrameGetChild(FrameId(), 0))
            FrameSetRect(
                text, Coord2f{0, EVENT_INSET},
                Coord2f{m->clientSize.x, std::max(m->clientSize.y - 2 * EVENT_INSET, 0.0f)});
    }
    void OnMeasure(const FrameMsgMeasure* m) override {
        const uint32_t text = FrameGetChild(FrameId(), 0);
        // Asks the text for its height at the offered width and adds the inset above and below: a
        // text 20 high makes an entry 28 high. It has to match the insets used in OnLayout, or the
        // last line would be cut off.
        const float h = text ? FrameMeasure(text, Coord2f{m->w, 0}).y : 0.0f;
        *m->result = Coord2f{m->w, h + 2 * EVENT_INSET};
    }
};

// Collects the service's stored events once at creation and then appends those that arrive by
// message. Entries are not removed, so the list grows as long as the frame lives.
class CHistory : public CGuildCtl {
  public:
    void OnCreate(void* const*) override {
        const uint32_t f = FrameId();
        if (const uint32_t title = FrameCreate(f, CHILD_STYLES, GUILD_HISTORY_CHILD_TITLE,
                                               CtlTextProc, nullptr, u"TxtTitle")) {
            FrameSetTextStyle(title, TEXT_STYLE_TITLE);
            CtlTextSetCodedText(title, TextEncodeId(TEXT_HISTORY_TITLE));
        }
        FrameCreate(f, CHILD_STYLES, GUILD_HISTORY_CHILD_EVENTS, CtlFrameListProc, nullptr,
                    u"ListEvents");
        FrameApplyForm(f, u"GuildHistory");
        const GuildWindowSvcProcs& svc = GuildWindowSvc();
        // Indices start at 0, and the first null marks the end of the stored events.
        for (uint32_t i = 0; i < MAX_EVENTS; ++i) {
            const GuildCliEvent* event = svc.GetEvent(i);
            if (!event)
                break;
            Append(*event);
        }
        // Append does not look for duplicates, so an event has to arrive either through the walk
        // above or through this message, not both.
        FrameRegisterMsg(f, UI_MSG_GUILD_EVENT);
    }
    void OnUiMsg(uint32_t msg, const void* payload) override {
        if (msg == UI_MSG_GUILD_EVENT && payload)
            Append(*static_cast<const GuildCliEvent*>(payload));
    }

  private:
    void Append(const GuildCliEvent& event) {
        const uint32_t list = FrameGetChild(FrameId(), GUILD_HISTORY_CHILD_EVENTS);
        // The limit counts stored and arriving events together. After 65536 entries further ones
        // are ignored.
        if (!list || m_next >= MAX_EVENTS)
            return;
        // Codes of our own: the list keeps the order of arrival.
        CtlFrameListAddItem(list, CHILD_STYLES, ++m_next, HistoryEventProc,
                            const_cast<GuildCliEvent*>(&event));
    }
    // Frame procedures are plain functions, so this static wrapper ties the template to the entry
    // class. It is private because only Append creates such entries.
    static int HistoryEventProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
        return GuildCtlProc<CHistoryEvent>(hdr, p1, p2);
    }

    // The code given out last. Codes run 1, 2, 3 and so on and are not reused.
    uint32_t m_next = 0;
};

// ---- Pages ----

uint32_t CreateList(uint32_t parent, uint32_t code, uint32_t kind, const char16_t* name) {
    return FrameCreate(parent, CHILD_STYLES, code, GuildInvitationListProc, Word(kind), name);
}

} // namespace
} // namespace guinvite

// Decides visibility by kind and usability by selection and pending requests. With an idle
// invitation selected while another is being accepted, accept is disabled and decline stays
// enabled. The enabled flags do not look at visibility, so a guest list can report decline as
// enabled although it is not shown.
GuildInviteButtons GuildInvitationButtons(uint32_t kind, int32_t ownRank, bool worldAllowsTravel,
                                          bool selected, bool selectedPending, bool acceptPending) {
    GuildInviteButtons b{};
    switch (kind) {
    case GUILD_INVITE_KIND_ALLIANCE:
        b.acceptShown = b.declineShown = ownRank == int32_t(GUILD_RANK_LEADER);
        break;
    case GUILD_INVITE_KIND_GUEST:
        b.acceptShown = worldAllowsTravel;
        break;
    case GUILD_INVITE_KIND_MEMBERSHIP:
        b.acceptShown = b.declineShown = true;
        break;
    default:
        // An unknown kind returns with every flag false, before the enabled flags are worked out.
        return b;
    }
    b.acceptEnabled = selected && !selectedPending && !acceptPending;
    b.declineEnabled = selected && !selectedPending;
    return b;
}

uint32_t GuildInvitationMinutesLeft(const GuildCliInvite& invite, uint32_t nowMs) {
    using namespace guinvite;
    // The clock wraps; the difference in unsigned arithmetic stays right across the wrap.
    const uint64_t elapsed = uint64_t(invite.value2) + (nowMs - invite.receivedAt) / MS_PER_MINUTE;
    // Tested before subtracting, so an expired invitation gives 0 instead of wrapping to a large
    // number.
    return elapsed >= GUILD_GUEST_INVITE_MINUTES ? 0
                                                 : uint32_t(GUILD_GUEST_INVITE_MINUTES - elapsed);
}

GuildInviteTimeShown GuildInvitationTimeShown(uint32_t minutesLeft) {
    using namespace guinvite;
    // Hours are rounded up: 60 minutes show as 1 hour, 61 and 120 as 2, 121 as 3. Below an hour
    // the exact minutes are shown, so the display goes from 1 hour to 59 minutes.
    if (minutesLeft >= 60)
        return {TEXT_HOURS_LEFT, (minutesLeft + 59) / 60};
    return {TEXT_MINUTES_LEFT, minutesLeft};
}

// Builds one of two layouts, depending on whether the player has a guild at creation. It handles
// no later message itself, so a page that already exists keeps its layout when the player joins or
// leaves a guild.
int GuildInvitationPageProc(const FrameMsgHdr* hdr, void* param1, void* param2) {
    using namespace guinvite;
    if (hdr->msgId == FRAME_MSG_CREATE) {
        // The base procedure handles the creation first, and its result is returned whichever
        // layout is built.
        const int result = FrameCallBaseProc(hdr, param1, param2);
        const uint32_t f = hdr->frameId;
        CreateList(f, GUILD_INVITE_PAGE_CHILD_GUEST, GUILD_INVITE_KIND_GUEST, u"InviteGuest");
        // Guild members get only the guest invitations. The text on founding a guild and the
        // membership invitations belong to players without one.
        if (GuildWindowSvc().GetOwnGuildId()) {
            FrameApplyForm(f, u"GuildInviteIncoming-Guilded");
            return result;
        }
        if (const uint32_t title =
                FrameCreate(f, CREATE_TITLE_STYLES, GUILD_INVITE_PAGE_CHILD_CREATE_TITLE,
                            CtlTextProc, nullptr, u"TxtCreateTitle")) {
            FrameSetTextStyle(title, TEXT_STYLE_TITLE);
            CtlTextSetColor(title, &guinvite::COLOR_SELECTED);
            CtlTextSetCodedText(title, TextEncodeId(TEXT_CREATE_TITLE));
        }
        if (const uint32_t create = FrameCreate(f, CHILD_STYLES, GUILD_INVITE_PAGE_CHILD_CREATE,
                                                CtlTextProc, nullptr, u"TxtCreate"))
            CtlTextSetCodedText(create, TextEncodeId(TEXT_CREATE));
        CreateList(f, GUILD_INVITE_PAGE_CHILD_MEMBERSHIP, GUILD_INVITE_KIND_MEMBERSHIP,
                   u"InviteMember");
        FrameApplyForm(f, u"GuildInviteIncoming-Unguilded");
        return result;
    }
    return FrameCallBaseProc(hdr, param1, param2);
}

int GuildStatusPageProc(const FrameMsgHdr* hdr, void* param1, void* param2) {
    using namespace guinvite;
    if (hdr->msgId == FRAME_MSG_CREATE) {
        const int result = FrameCallBaseProc(hdr, param1, param2);
        const uint32_t f = hdr->frameId;
        if (const uint32_t motd = FrameCreate(f, CHILD_STYLES, GUILD_STATUS_CHILD_MOTD,
                                              GuildMotdProc, nullptr, u"MOTD"))
            FrameAddClass(motd, UiCtlBorderProc, 0);
        if (const uint32_t history = FrameCreate(f, CHILD_STYLES, GUILD_STATUS_CHILD_HISTORY,
                                                 GuildHistoryProc, nullptr, u"History"))
            FrameAddClass(history, UiCtlBorderProc, 0);
        FrameApplyForm(f, u"GuildStatus");
        return result;
    }
    return FrameCallBaseProc(hdr, param1, param2);
}

// Expects a kind packed into the creation parameter, whereas GuildInvitationProc below expects a
// pointer to a GuildCliInvite. GuildCtlProc casts the frame's object to the class named here
// without checking, so a frame must keep to the procedure it was created with.
int GuildInvitationListProc(const FrameMsgHdr* hdr, void* param1, void* param2) {
    return GuildCtlProc<guinvite::CInvitationList>(hdr, param1, param2);
}
int GuildInvitationProc(const FrameMsgHdr* hdr, void* param1, void* param2) {
    return GuildCtlProc<guinvite::CInvitation>(hdr, param1, param2);
}
int GuildMotdProc(const FrameMsgHdr* hdr, void* param1, void* param2) {
    return GuildCtlProc<guinvite::CMotd>(hdr, param1, param2);
}
int GuildHistoryProc(const FrameMsgHdr* hdr, void* param1, void* param2) {
    return GuildCtlProc<guinvite::CHistory>(hdr, param1, param2);
}
