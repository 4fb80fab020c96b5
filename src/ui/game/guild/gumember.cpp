/*
 * Draws one roster row per guild member with a details tooltip, and decides what the local player
 * may do to that member. A row is created from a member record but keeps just its key, so later
 * steps look the member up again and must cope with one that is gone. A press on the action button
 * runs from the menu's fill notice to the menu builder, then the chosen code goes through a yes/no
 * dialog and ends in a guild transaction; a whisper skips the dialog. The free functions at the
 * end hold the rank and status rules and keep no state of their own.
 */
#include "ui/game/guild/gumember.h"

#include "os/survey.h"
#include "base/rtl/array.h"
#include "base/rtl/handle.h"
#include "base/rtl/log.h"
#include "base/rtl/str.h"
#include "base/rtl/time.h"
#include "controls/ctltext.h"
#include "controls/dialog/dlgmsg.h"
#include "event/frame/frameapi.h"
#include "event/frame/framecontent.h"
#include "event/frame/frameinput.h"
#include "text/coded.h"
#include "const/constkey.h"
#include "game/guild/gucliapi.h"
#include "ui/controls/uictlart.h"
#include "ui/controls/uictlbtn.h"
#include "ui/controls/uictldrop.h"
#include "ui/game/chat/gmchat.h"
#include "ui/game/guild/guctl.h"
#include "ui/game/guild/guroster.h"
#include "ui/game/guild/guwindow.h"
#include "ui/root/uigame.h"

#include <cstring>

namespace gumember {
namespace {

// Indexed by the member's status: 1 gives 494, 2 gives 492 and 3 gives 491. Entry 0 is the same id
// as TEXT_OFFLINE, which also serves values past the end of the table.
constexpr uint32_t STATUS_TEXTS[] = {493, 494, 492, 491};
constexpr uint32_t TEXT_OFFLINE = 493;
constexpr uint32_t COLOR_ACTIVE = 0xFFFFEAB8, COLOR_OFFLINE = 0xFFA0A0A0;
constexpr uint32_t NAME_STYLES = 0x80300, TEXT_EFFECTS = 16;
constexpr uint32_t ACTION_STYLES = 768;
constexpr float ACTION_GAP = 2.0f, STATUS_GAP = 8.0f, STATUS_WIDTH = 100.0f;
constexpr uint32_t TIP_TIMER = 0;
constexpr uint32_t ROOT_FRAME = 1;
constexpr float TIP_TIMER_SECONDS = 30.0f;

// clang-format off
constexpr uint32_t TEXT_WHISPER = 443, TEXT_CANCEL_INVITE = 548, TEXT_PROMOTE = 568,
    TEXT_KICK_GUEST = 563, TEXT_KICK = 562, TEXT_MAKE_LEADER = 561, TEXT_DEMOTE = 560,
    TEXT_DISBAND_ALLIANCE = 1852, TEXT_DISBAND_OTHERS = 641, TEXT_DISBAND = 567, TEXT_LEAVE = 564;
// clang-format on

// Names from the server need not end within their field: every read goes through a copy.
struct Name {
    // One unit longer than the field and zero-filled, so a name that uses the whole field still
    // ends in a terminator after the copy.
    char16_t text[GUILD_PERSON_CHARS + 1] = {};
    // Taking the array by reference keeps its length in the type: sizeof field is the whole field
    // in bytes, where a pointer parameter would give the size of a pointer.
    explicit Name(const char16_t (&field)[GUILD_PERSON_CHARS]) {
        std::memcpy(text, field, sizeof field);
    }
};

// Does not check that the member is online; both callers test the status first.
void Whisper(const GuildCliMember& member) {
    // The chat window takes the name itself as the whisper target.
    Name name(member.characterName);
    // The text lives on this function's stack, so a listener that wants to keep the name has to
    // copy it during the broadcast.
    FrameBroadcastMsg(UI_MSG_START_WHISPER, name.text, nullptr);
}

// ---- Action button ----

constexpr uint32_t FILE_ACTION_ART = 151338;
// A 64 by 32 sheet cut into 32 by 16 images gives two columns and two rows, the 4 of
// ACTION_IMAGES. A change to either size changes that count too.
constexpr Coord2u ACTION_ART_DIMS{64, 32}, ACTION_IMAGE_DIMS{32, 16};
constexpr uint32_t ACTION_IMAGES = 4, ACTION_IMAGE_ENABLED = 0, ACTION_IMAGE_DISABLED = 2;
// Bit 5 of the layer mask, the same layer as ACTION_ART_LAYER, so the two have to change together.
constexpr uint32_t ACTION_ART_MASK = 0x20;
constexpr unsigned ACTION_ART_LAYER = 5;
// Shared by the action buttons: loaded at class init and closed at class term, not per button.
HANDLE s_actionImages = nullptr;

// A toggle, as the drop menu opens on its "on" notice and closes on "off", drawn with the
// entry's own art.
int ActionButtonProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    switch (hdr->msgId) {
    case FRAME_MSG_GET_BASE_CLASS:
        static_cast<FrameBaseQuery*>(p1)->baseProc = UiCtlToggleProc;
        return 0;
    case FRAME_MSG_CLASS_INIT:
        // A list that is already loaded is kept, so a repeated init cannot overwrite its handle
        // and leak it.
        if (!s_actionImages)
            s_actionImages = UiCtlArtImageList(0, 7, 0, ACTION_IMAGE_DIMS, ACTION_ART_DIMS,
                                               FILE_ACTION_ART, ACTION_IMAGES);
        break;
    case FRAME_MSG_CLASS_TERM:
        s_actionImages = HandleCloseSafe(s_actionImages);
        break;
    // Answers with the image size whatever room is offered and does not ask the toggle, so the
    // button measures 32 by 16.
    case FRAME_MSG_MEASURE:
        *static_cast<const FrameMsgMeasure*>(p1)->result =
            Coord2f{float(ACTION_IMAGE_DIMS.x), float(ACTION_IMAGE_DIMS.y)};
        return 1;
    case FRAME_MSG_UPDATE_CONTENT: {
        // The toggle handles the update first and its result is what the caller gets. The art is
        // added afterwards, and only when the mask asks for its layer.
        const int result = FrameCallBaseProc(hdr, p1, p2);
        const auto& c = *static_cast<const FrameUpdateContentParams*>(p1);
        if ((c.layerMask & ACTION_ART_MASK) && s_actionImages)
            FrameSetLayerImage(hdr->frameId, c.clientRect, s_actionImages,
                               FrameIsEnabled(hdr->frameId) ? ACTION_IMAGE_ENABLED
                                                            : ACTION_IMAGE_DISABLED,
                               ACTION_ART_LAYER, nullptr);
        return result;
    }
    default:
        break;
    }
    return FrameCallBaseProc(hdr, p1, p2);
}

// One row of the roster. m_rank is read from the record at creation and decides which children
// exist, so a member who moves from invited to a real rank needs a new entry to gain a status
// text.
class CMemberEntry : public CGuildCtl {
  public:
    // record[0] is the member given at creation. Without one the frame gets no key, no children
    // and no message registration.
    void OnCreate(void* const* record) override {
        const auto* member = static_cast<const GuildCliMember*>(record[0]);
        if (!member)
            return;
        m_key = member->memberId;
        m_rank = member->rank;
        const uint32_t f = FrameId();
        if (const uint32_t name = FrameCreate(f, NAME_STYLES, GUILD_MEMBER_CHILD_NAME, CtlTextProc,
                                              nullptr, nullptr)) {
            CtlTextSetEffects(name, TEXT_EFFECTS);
            // RefreshStatus returns before its colour step when there is no status child, so an
            // invited member's name keeps the text control's default colour.
            if (m_rank != GUILD_RANK_INVITED)
                CtlTextSetColor(name, &COLOR_ACTIVE);
        }
        if (m_rank != GUILD_RANK_INVITED)
            if (const uint32_t status =
                    FrameCreate(f, 0, GUILD_MEMBER_CHILD_STATUS, CtlTextProc, nullptr, nullptr))
                CtlTextSetEffects(status, TEXT_EFFECTS);
        UiDropMenuCreate drop{ActionButtonProc, nullptr};
        FrameCreate(f, ACTION_STYLES, GUILD_MEMBER_CHILD_ACTION, UiCtlDropMenuProc, &drop, nullptr);
        // Hands over the key, not the record: the tip looks the member up by itself and so shows
        // current details.
        FrameSetTooltip(f, 0, GuildMemberTipProc, &m_key, sizeof m_key);
        // Must come after the children are created, because Set finds them by code and skips the
        // ones that are missing.
        Set(*member);
        // A change of the player's own rank can change who may be acted on; OnUiMsg answers by
        // working out the button's enabled state again.
        FrameRegisterMsg(f, UI_MSG_GUILD_OWN_RANK);
    }

    void OnUiMsg(uint32_t, const void*) override { RefreshEnabled(); }
    // 70 and 71 are the list's selection messages to its items.
    bool OwnsMsg(uint32_t msg) const override {
        // The bounds are the first and last values of the enum, 72 and 74. A message added after
        // them is not claimed until the upper bound moves.
        return msg >= GUILD_MEMBER_MSG_IS_ONLINE && msg <= GUILD_MEMBER_MSG_REFRESH_TIME;
    }

    int OnUserMsg(uint32_t msg, void* p1, void*) override {
        switch (msg) {
        case GUILD_MEMBER_MSG_IS_ONLINE:
            // Answers with the state last worked out for the row, not with a new lookup, so it
            // agrees with what the row displays between refreshes.
            return m_shown.online;
        case GUILD_MEMBER_MSG_SET:
            if (p1)
                Set(*static_cast<const GuildCliMember*>(p1));
            return 0;
        case GUILD_MEMBER_MSG_REFRESH_TIME:
            // p1 is the clock value itself cast to a pointer, not an address. The refresh is
            // unforced, so a tick that changes nothing on display costs no text update.
            if (const GuildCliMember* member = Member())
                RefreshStatus(*member, uint32_t(reinterpret_cast<uintptr_t>(p1)), false);
            return 0;
        default:
            return 0;
        }
    }

    void OnNotify(const FrameNotify* n) override {
        if (!n)
            return;
        if (n->code == GUILD_MEMBER_CHILD_ACTION) {
            // The items are built when the menu asks for them, so they follow the ranks and the
            // online state of that moment.
            if (n->notifyId == UI_DROPMENU_NOTIFY_FILL)
                FillMenu(n->frameId);
            else if (n->notifyId == UI_DROPMENU_NOTIFY_CHOSEN)
                Choose(UiDropMenuChosenData(n->param1));
        } else if (n->code == GUILD_MEMBER_CHILD_CONFIRM) {
            // Confirm reads m_pending, so it has to run before the reset below. Either answer
            // closes the dialog; other notices leave it open.
            if (n->notifyId == DLG_MSG_NOTIFY_YES)
                Confirm();
            if (n->notifyId == DLG_MSG_NOTIFY_YES || n->notifyId == DLG_MSG_NOTIFY_NO) {
                m_pending = 0;
                FrameDestroy(n->frameId);
            }
        }
    }

    // Only a left double click counts. The whisper depends on the member being online, but the
    // parent hears of the activation either way.
    void OnMouseDown(const FrameMsgMouse* m) override {
        if (!m || m->button != FRAME_MOUSE_BUTTON_LEFT || !m->doubleClick)
            return;
        const GuildCliMember* member = Member();
        if (member && member->status)
            Whisper(*member);
        FrameNotifyParent(FrameId(), GUILD_MEMBER_NOTIFY_ACTIVATE, nullptr, nullptr);
    }

    // Chooses the tooltip placement by the half of the root frame that holds the row's centre.
    // With a root from 0 to 800, a row from 500 to 700 has its centre at 600, past 400, and takes
    // 3 and 12; a centre of exactly 400 takes 5 and 10.
    void OnMoved(const FrameMsgMoved*) override {
        const Rect2f rect = FrameGetOuterRect(FrameId());
        const Rect2f root = FrameGetOuterRect(ROOT_FRAME);
        const float centre = (rect.x0 + rect.x1) / 2;
        if (centre > (root.x0 + root.x1) / 2)
            FrameSetTooltipPlacement(FrameId(), 3, 12, Coord2f{});
        else
            FrameSetTooltipPlacement(FrameId(), 5, 10, Coord2f{});
    }

    // Places the action at the left, the status at the right and the name between them. In a 300
    // by 20 row an action measured 32 by 16 sits at y 2 and the name starts at 34. The status
    // takes 200 to 300, so the name ends at 192 and is 158 wide.
    void OnLayout(const FrameMsgRectChanged* m) override {
        if (!m)
            return;
        const Coord2f size = m->clientSize;
        float left = 0;
        if (const uint32_t action = Child(GUILD_MEMBER_CHILD_ACTION)) {
            const Coord2f s = FrameMeasure(action, size);
            FrameSetRect(action, Coord2f{0, (size.y - s.y) / 2}, s);
            left = s.x + ACTION_GAP;
        }
        const uint32_t status = Child(GUILD_MEMBER_CHILD_STATUS);
        // An entry without a status child, as for an invited member, gives the whole remaining
        // width to the name.
        const float right = status ? size.x - STATUS_WIDTH : size.x;
        if (status)
            FrameSetRect(status, Coord2f{right, 0}, Coord2f{STATUS_WIDTH, size.y});
        if (const uint32_t name = Child(GUILD_MEMBER_CHILD_NAME)) {
            const float end = status ? right - STATUS_GAP : right;
            // In a narrow row the end can fall left of the start; with a 32 wide action and a
            // status that happens below 142. The width then stops at 0 instead of going negative.
            FrameSetRect(name, Coord2f{left, 0}, Coord2f{end > left ? end - left : 0, size.y});
        }
    }

  private:
    uint32_t Child(uint32_t code) const { return FrameGetChild(FrameId(), code); }
    // Looked up on each call and not stored, since the member can leave while the row exists. The
    // result is null then, and callers test for it.
    const GuildCliMember* Member() const { return GuildWindowSvc().GetMember(m_key); }

    // Fills the row from a record. It does not touch m_key, so the record has to belong to the
    // member the entry was created for.
    void Set(const GuildCliMember& member) {
        if (const uint32_t name = Child(GUILD_MEMBER_CHILD_NAME)) {
            Name shown(member.characterName);
            CtlTextSetText(name, shown.text);
        }
        RefreshEnabled(&member);
        // Forced, because a new entry's zeroed state equals that of an offline member with no
        // known time: the comparison would see no change and the offline text would not be
        // written.
        RefreshStatus(member, GuildWindowSvc().ClockMs(), true);
    }

    // A null argument means the member is looked up here. One that cannot be found leaves the
    // button disabled.
    void RefreshEnabled(const GuildCliMember* member = nullptr) {
        if (!member)
            member = Member();
        if (const uint32_t action = Child(GUILD_MEMBER_CHILD_ACTION))
            FrameEnable(action, member && GuildMemberActionEnabled(*member));
    }

    void RefreshStatus(const GuildCliMember& member, uint32_t nowMs, bool force) {
        const GuildMemberShown shown = GuildMemberShownState(member, nowMs);
        // The status is compared as well, because every online member has the same shown state:
        // going from status 1 to 2 changes the text from 494 to 492 but nothing in m_shown.
        if (!force && shown.online == m_shown.online && shown.unit == m_shown.unit &&
            shown.count == m_shown.count && member.status == m_status)
            return;
        // Stored before the check for a status child, so the online query also works for an
        // invited member, who has none.
        m_shown = shown;
        m_status = member.status;
        const uint32_t status = Child(GUILD_MEMBER_CHILD_STATUS);
        if (!status)
            return;
        const uint32_t* color = shown.online ? &COLOR_ACTIVE : &COLOR_OFFLINE;
        if (shown.online)
            CtlTextSetCodedText(status, TextEncodeId(GuildMemberStatusText(member.status)));
        else if (!shown.count)
            CtlTextSetCodedText(status, TextEncodeId(TEXT_OFFLINE));
        else
            CtlTextSetCodedText(status,
                                ConstTimeFormatElapsed(TimeUnitCount{shown.unit, shown.count}));
        CtlTextSetColor(status, color);
        if (const uint32_t name = Child(GUILD_MEMBER_CHILD_NAME))
            CtlTextSetColor(name, color);
    }

    void FillMenu(uint32_t menu) {
        const GuildCliMember* member = Member();
        if (!member)
            return;
        GuildMenuItem items[GUILD_MEMBER_MENU_MAX];
        const uint32_t count = GuildMemberBuildMenu(*member, items);
        const char16_t* guildName = GuildWindowSvc().GetGuildName(0);
        Name name(member->characterName);
        // No item uses this group value, so the first item gets no separator above it.
        uint32_t group = GUILD_MEMBER_GROUP_NONE;
        for (uint32_t i = 0; i < count; ++i) {
            const GuildMenuItem& item = items[i];
            // A separator goes wherever the group changes: a whisper in group 0 followed by
            // promote and kick in group 2 gets one, after the whisper. This relies on the builder
            // adding items of a group next to each other.
            if (group != GUILD_MEMBER_GROUP_NONE && item.group != group)
                FrameSendMsg(menu, UI_DROPMENU_MSG_ADD_SEPARATOR, nullptr, nullptr);
            group = item.group;
            // Each text is encoded with one name, either the guild's or the member's. A guild name
            // that is not available becomes an empty string, so no null is passed as the literal.
            const char16_t* text =
                TextEncode(item.text, TEXT_PARAM_LITERAL1,
                           item.ownGuildName ? (guildName ? guildName : u"") : name.text, 0u);
            // The action code travels as user data and is what Choose receives when the entry is
            // picked.
            UiDropMenuEntryRecord record{
                .userData = item.code,
                .create = {
                    .entryProc = nullptr, .iconProc = nullptr, .iconParam = nullptr, .text = text}};
            FrameSendMsg(menu,
                         item.disabled ? UI_DROPMENU_MSG_ADD_ENTRY_DISABLED
                                       : UI_DROPMENU_MSG_ADD_ENTRY,
                         &record, nullptr);
        }
    }

    // Carries out a whisper at once, but for a guild action only opens the question. The
    // transaction starts in Confirm.
    void Choose(uint32_t code) {
        const GuildCliMember* member = Member();
        if (!member)
            return;
        if (code == GUILD_MEMBER_ACTION_WHISPER) {
            // Tested again because the member may have gone offline while the menu was open.
            if (member->status)
                Whisper(*member);
            return;
        }
        const uint32_t text = GuildMemberConfirmText(code);
        // A code without a confirmation text is dropped before m_pending changes, so a dialog that
        // is already open keeps its own action.
        if (!text)
            return;
        m_pending = code;
        // The new dialog uses the same child code, so an older one is destroyed first. An entry
        // thus has at most one question open, and m_pending belongs to it.
        if (const uint32_t old = Child(GUILD_MEMBER_CHILD_CONFIRM))
            FrameDestroy(old);
        Name name(member->characterName);
        // Disband and leave concern the player's own guild, so their questions are encoded without
        // a name.
        const bool withName = code != TRANSACTION_DISBAND && code != TRANSACTION_LEAVE;
        const char16_t* message =
            withName ? TextEncode(text, TEXT_PARAM_LITERAL1, name.text, 0u) : TextEncodeId(text);
        FrameCreate(FrameId(), 0, GUILD_MEMBER_CHILD_CONFIRM, UiMsgDlgYesNoProc,
                    const_cast<char16_t*>(message), nullptr);
    }

    void Confirm() {
        const uint32_t code = m_pending;
        // Zero means that nothing awaits an answer.
        if (!code)
            return;
        // These two need no member name, so they go out without a lookup and do not depend on the
        // member record still being there.
        if (code == TRANSACTION_DISBAND || code == TRANSACTION_LEAVE) {
            GuildTransactionStart(int32_t(code), 0, nullptr);
            return;
        }
        // The member may have left while the dialog was open.
        const GuildCliMember* member = Member();
        if (!member)
            return;
        // Transactions go by memberName, while the row, the menu and the dialog show
        // characterName. The two fields can differ, so they are not interchangeable here.
        Name memberName(member->memberName);
        GuildTransactionStart(int32_t(code), 0, memberName.text);
    }

    uint32_t m_key = 0;
    uint32_t m_rank = 0;
    uint32_t m_status = 0;
    GuildMemberShown m_shown{};
    uint32_t m_pending = 0; // the menu code awaiting confirmation
};

// ---- Details tooltip ----

constexpr uint32_t TEXT_TITLE = 8, TEXT_MEMBER_NAME = 559, TEXT_JOINED_GUEST = 553,
                   TEXT_JOINED = 554, TEXT_OTHER_NAME = 555, TEXT_LAST_ONLINE = 38395,
                   TEXT_STATUS_ONLY = 557;
// Refresh addresses the lines by number: 0 title, 1 member name, 2 joining date, 3 third name, 4
// comment, 5 status. The order is also the stacking order.
constexpr uint32_t TIP_CHILDREN = 6;
constexpr uint32_t TIP_CHILD_COMMENT = 4;
// Text children keep this much space above and below.
constexpr float TIP_INSET = 2.0f;

// The tooltip creates its six lines once and afterwards only shows, hides or rewrites them.
// Measuring and placing both go through Stack, so the height it asks for matches the layout.
class CMemberTip : public CGuildCtl {
  public:
    void OnCreate(void* const* record) override {
        // Copied as bytes, which asks no alignment of the source. Without a parameter the key
        // stays 0.
        if (record[0])
            std::memcpy(&m_key, record[0], sizeof m_key);
        for (uint32_t code = 0; code < TIP_CHILDREN; ++code)
            FrameCreate(FrameId(), 0, code, CtlTextProc, nullptr, nullptr);
        FrameRegisterMsg(FrameId(), UI_MSG_GUILD_MEMBER_UPDATED);
        // Needs the lines created above, since it finds them by code.
        Refresh();
        FrameSetTimer(FrameId(), TIP_TIMER, TIP_TIMER_SECONDS);
    }
    void OnUiMsg(uint32_t, const void* payload) override {
        const auto* m = static_cast<const UiMsgGuildMemberUpdated*>(payload);
        const GuildCliMember* member = m ? m->member : nullptr;
        if (member && member->memberId == m_key)
            Refresh();
    }
    void OnTimer(const FrameMsgTimer* t) override {
        if (!t || t->code != TIP_TIMER)
            return;
        Refresh();
        // Arms the next tick, so that the time since last online keeps growing while the tip stays
        // open.
        FrameSetTimer(FrameId(), TIP_TIMER, TIP_TIMER_SECONDS);
    }
    void OnLayout(const FrameMsgRectChanged* m) override {
        if (m)
            Stack(m->clientSize.x, m->clientSize.y, true);
    }
    // The height passed to Stack is 0 because it is used only when placing.
    void OnMeasure(const FrameMsgMeasure* m) override {
        *m->result = Coord2f{m->w, Stack(m->w, 0, false)};
    }

  private:
    // A null text hides the line, and Stack then gives it no room.
    void Set(uint32_t code, const char16_t* coded) {
        const uint32_t child = FrameGetChild(FrameId(), code);
        if (!child)
            return;
        FrameShow(child, coded != nullptr);
        if (coded)
            CtlTextSetCodedText(child, coded);
    }

    float Stack(float w, float h, bool place) {
        float top = 0;
        for (uint32_t code = 0; code < TIP_CHILDREN; ++code) {
            const uint32_t child = FrameGetChild(FrameId(), code);
            if (!child || !FrameIsShown(child))
                continue;
            const float ch = FrameMeasure(child, Coord2f{w, 0}).y;
            top += TIP_INSET;
            if (place)
                FrameSetRect(child, Coord2f{0, h - top - ch}, Coord2f{w, ch});
            top += ch + TIP_INSET;
            // An extra gap sets the names apart from the details below. It goes with the member
            // name line: when that is hidden, the loop has already skipped past this point.
            if (code == 1)
                top += float(FrameGetUiSize());
        }
        return top;
    }

    void Refresh() {
        const GuildWindowSvcProcs& svc = GuildWindowSvc();
        const GuildCliMember* member = svc.GetMember(m_key);
        if (!member) {
            // Hides all the lines, so details of a member who is gone do not stay on display.
            for (uint32_t code = 0; code < TIP_CHILDREN; ++code)
                Set(code, nullptr);
            return;
        }
        Name character(member->characterName), memberName(member->memberName),
            other(member->thirdName);
        Set(0, TextEncode(TEXT_TITLE, TEXT_PARAM_LITERAL1, character.text, 0u));
        // The member name is shown only when it differs from the title, which already holds the
        // character name.
        Set(1, StrCmp(character.text, memberName.text)
                   ? TextEncode(TEXT_MEMBER_NAME, TEXT_PARAM_LITERAL1, memberName.text, 0u)
                   : nullptr);
        const bool guestOrInvited =
            member->rank == GUILD_RANK_INVITED || member->rank == GUILD_RANK_GUEST;
        CArray<char16_t> date;
        TextBufferAppendCoded(&date, ConstTimeFormatDate(TimeFromPacked(member->joinDate), false));
        // The date is encoded text in its own right, so it goes in as a coded parameter and not as
        // a literal.
        Set(2, TextEncode(guestOrInvited ? TEXT_JOINED_GUEST : TEXT_JOINED, TEXT_PARAM_CODED1,
                          date.Ptr(), 0u));
        Set(3, TextEncode(TEXT_OTHER_NAME, TEXT_PARAM_LITERAL1, other.text, 0u));
        if (guestOrInvited) {
            Set(4, nullptr);
            Set(5, nullptr);
        } else {
            // The spare zeroed unit ends a comment that fills its field, as in Name.
            char16_t comment[GUILD_TEXT_CHARS + 1] = {};
            std::memcpy(comment, member->text, sizeof member->text);
            if (const uint32_t child = FrameGetChild(FrameId(), TIP_CHILD_COMMENT)) {
                // The comment is plain text, so it is set directly; Set would treat it as coded.
                // An empty comment hides the line.
                FrameShow(child, comment[0] != 0);
                CtlTextSetText(child, comment);
            }
            CArray<char16_t> status;
            TextBufferEncodeId(&status, GuildMemberStatusText(member->status));
            const uint32_t seconds = GuildMemberSecondsOffline(*member, svc.ClockMs());
            // Zero minutes means that no time is known, and the status then stands alone.
            if (member->minutesOffline) {
                CArray<char16_t> elapsed;
                TextBufferAppendCoded(&elapsed, ConstTimeGetElapsedText(seconds));
                Set(5, TextEncode(TEXT_LAST_ONLINE, TEXT_PARAM_CODED1, status.Ptr(),
                                  TEXT_PARAM_CODED1 + 1u, elapsed.Ptr(), 0u));
            } else {
                Set(5, TextEncode(TEXT_STATUS_ONLY, TEXT_PARAM_CODED1, status.Ptr(), 0u));
            }
        }
        // Lines may have appeared, vanished or changed their height, so the frame's size has to be
        // worked out again.
        FrameUpdateSize(FrameId());
    }

    uint32_t m_key = 0;
};

} // namespace
} // namespace gumember

// Goes by the character name, not by the key or the member name. While the own name is unknown, no
// member counts as the player.
bool GuildMemberIsSelf(const GuildCliMember& member) {
    const char16_t* own = GuildWindowSvc().GetOwnName();
    if (!own)
        return false;
    gumember::Name name(member.characterName);
    return StrCmp(name.text, own) == 0;
}

bool GuildMemberActionEnabled(const GuildCliMember& member) {
    const int32_t own = GuildWindowSvc().GetOwnRank();
    // Online members can be whispered to, lower ranks managed from above GUILD_RANK_MEMBER, and
    // the own entry left or disbanded. The 64-bit comparison matters: a rank of 0xFFFFFFFF stays a
    // huge number instead of turning into -1, so it is not below the player's rank.
    return member.status != 0 ||
           (own > int32_t(GUILD_RANK_MEMBER) && int64_t(member.rank) < int64_t(own)) ||
           GuildMemberIsSelf(member);
}

namespace gumember {
namespace {
// The service lists the own guild in its alliance too, even while it stands alone.
bool LeadsOtherGuilds(const GuildWindowSvcProcs& svc) {
    if (!svc.IsAllianceLeader())
        return false;
    const uint32_t own = svc.GetOwnGuildId();
    // A null argument starts the walk and the previous entry continues it. The first guild other
    // than the own one settles the answer.
    for (const GuildCliAllianceEntry* e = svc.EnumAlliance(nullptr); e; e = svc.EnumAlliance(e))
        if (e->guildIndex != own)
            return true;
    return false;
}
} // namespace
} // namespace gumember

// Adds items in display order, so moving a test moves its menu line. out must have room for
// GUILD_MEMBER_MENU_MAX items.
uint32_t GuildMemberBuildMenu(const GuildCliMember& member, GuildMenuItem* out) {
    using namespace gumember;
    const GuildWindowSvcProcs& svc = GuildWindowSvc();
    const int32_t own = svc.GetOwnRank();
    uint32_t n = 0;
    // Items beyond the limit are dropped instead of written past the array. The longest menus have
    // four: for a leader on an online officer, whisper, kick, make leader and demote.
    auto add = [&](uint32_t group, uint32_t code, uint32_t text, bool disabled, bool guild) {
        if (n < GUILD_MEMBER_MENU_MAX)
            out[n++] = {group, code, text, disabled, guild};
    };
    // The own entry returns from this branch, so it gets no whisper, kick or promotion.
    if (GuildMemberIsSelf(member)) {
        if (own == int32_t(GUILD_RANK_LEADER)) {
            // The leader may disband only a guild he alone carries, and not while it leads
            // an alliance of other guilds.
            if (LeadsOtherGuilds(svc))
                add(0, TRANSACTION_DISBAND, TEXT_DISBAND_ALLIANCE, true, true);
            else if (svc.CountRanksAbove3() > 1)
                add(0, TRANSACTION_DISBAND, TEXT_DISBAND_OTHERS, true, true);
            else
                add(0, TRANSACTION_DISBAND, TEXT_DISBAND, false, true);
        } else if (own == int32_t(GUILD_RANK_MEMBER) || own == int32_t(GUILD_RANK_OFFICER)) {
            add(0, TRANSACTION_LEAVE, TEXT_LEAVE, false, false);
        }
        return n;
    }
    if (member.status)
        add(0, GUILD_MEMBER_ACTION_WHISPER, TEXT_WHISPER, false, false);
    // What follows changes the guild and needs a rank above member. Own rank is signed, so a
    // negative value also stops here.
    if (own <= int32_t(GUILD_RANK_MEMBER))
        return n;
    if (member.rank == GUILD_RANK_INVITED) {
        add(1, TRANSACTION_CANCEL_INVITE, TEXT_CANCEL_INVITE, false, false);
        return n;
    }
    // Needs no comparison with the own rank, which is already known to be above GUILD_RANK_MEMBER
    // at this point.
    if (member.rank == GUILD_RANK_MEMBER)
        add(2, TRANSACTION_PROMOTE, TEXT_PROMOTE, false, false);
    // Ranks are still matched by name inside the comparison, so an unlisted value below the own
    // rank gets no kick.
    if (int64_t(member.rank) < int64_t(own)) {
        if (member.rank == GUILD_RANK_GUEST)
            add(2, TRANSACTION_KICK_GUEST, TEXT_KICK_GUEST, false, false);
        else if (member.rank == GUILD_RANK_MEMBER || member.rank == GUILD_RANK_OFFICER)
            add(2, TRANSACTION_KICK, TEXT_KICK, false, false);
    }
    if (own == int32_t(GUILD_RANK_LEADER) && member.rank > GUILD_RANK_GUEST &&
        member.rank < GUILD_RANK_LEADER) {
        add(2, TRANSACTION_MAKE_LEADER, TEXT_MAKE_LEADER, false, false);
        if (member.rank == GUILD_RANK_OFFICER)
            add(2, TRANSACTION_DEMOTE, TEXT_DEMOTE, false, false);
    }
    return n;
}

// Choose treats 0 as no action, so a new guild action in the menu also needs a case here; without
// one, picking it does nothing.
uint32_t GuildMemberConfirmText(uint32_t code) {
    switch (code) {
    case TRANSACTION_DEMOTE:
        return 608;
    case TRANSACTION_MAKE_LEADER:
        return 609;
    case TRANSACTION_DISBAND:
        return 640;
    case TRANSACTION_KICK_GUEST:
        return 611;
    case TRANSACTION_KICK:
        return 613;
    case TRANSACTION_LEAVE:
        return 614;
    case TRANSACTION_PROMOTE:
        return 615;
    case TRANSACTION_CANCEL_INVITE:
        return 616;
    default:
        return 0;
    }
}

uint32_t GuildMemberStatusText(uint32_t status) {
    using namespace gumember;
    return status < std::size(STATUS_TEXTS) ? STATUS_TEXTS[status] : TEXT_OFFLINE;
}

GuildMemberShown GuildMemberShownState(const GuildCliMember& member, uint32_t nowMs) {
    // Status is tested first, so an online member counts as online even if a time offline is still
    // recorded.
    if (member.status)
        return {true, 0, 0};
    if (!member.minutesOffline)
        return {false, 0, 0};
    TimeUnitCount split{};
    // The age of the record counts too: 1 minute offline, received 30 seconds before nowMs, makes
    // 90 seconds, shown as 1 minute.
    TimeSplitUnits(GuildMemberSecondsOffline(member, nowMs), &split);
    return {false, split.unit, split.count};
}

int GuildMemberProc(const FrameMsgHdr* hdr, void* param1, void* param2) {
    return GuildCtlProc<gumember::CMemberEntry>(hdr, param1, param2);
}
int GuildMemberTipProc(const FrameMsgHdr* hdr, void* param1, void* param2) {
    return GuildCtlProc<gumember::CMemberTip>(hdr, param1, param2);
}
