/*
 * Implements the buttons of the party window: a party button that comes in PARTY_BUTTON_TYPES
 * types, a mode toggle and a small push button. PtPartyButtonProc sits on the common UI button and
 * keeps its state in a Button; the owner sends it the selected member, party messages refresh what
 * it shows, and a click or an activate message ends in Act. Act tells the parent first and then
 * calls the party service or broadcasts a toggle. The other two controls have no object and keep
 * their one value in the frame's param.
 */
#include "ui/game/party/ptbuttons.h"

#include "base/rtl/array.h"
#include "base/rtl/err.h"
#include "base/rtl/log.h"
#include "event/frame/frameapi.h"
#include "event/frame/frameinput.h"
#include "text/coded.h"
#include "ui/controls/uictlbtn.h"
#include "ui/game/party/ptroster.h"
#include "ui/game/party/ptutil.h"
#include "ui/game/screen/gmctlbase.h"
#include "ui/root/uitip.h"

#include <algorithm>
#include <iterator>

namespace ptbuttons {

constexpr uint32_t BUTTON_STYLE = 0x20000;
// Also the starting value of a remembered tooltip, so the first real text always differs from it
// and gets set.
constexpr uint32_t TEXT_NO_TIP = 100298;
constexpr uint32_t TEXT_REMOVE = 1209;
constexpr uint32_t TEXT_CANCEL_INVITE = 1211;
constexpr uint32_t TEXT_NOT_OWN_HERO = 51805;
constexpr uint32_t TEXT_CANNOT_REMOVE = 51806;
constexpr uint32_t TEXT_MODE_ON = 61769;
constexpr uint32_t TEXT_MODE_OFF = 64897;
constexpr uint32_t TEXT_PUSH = 68602;
constexpr float MODE_TOGGLE_SIZE = 24.0f;
constexpr float PUSH_SIZE = 22.0f;
constexpr uint32_t MSG_GET_TOOLTIP = FRAME_MSG_EX + 100;

struct TypeInfo {
    uint32_t caption;
    uint32_t tooltip; // TEXT_NO_TIP: set by the remove state
};
// Indexed by button type, so the rows must stay in the order of the PARTY_BUTTON_ values.
constexpr TypeInfo TYPES[PARTY_BUTTON_TYPES] = {
    {1209, TEXT_NO_TIP},
    {1212, 39942},
    {79358, 79355},
    {57810, 52266},
};

// Clearing the henchmen can leave a party of one too, so it counts as well.
constexpr uint32_t LEAVE_MESSAGES[] = {
    PT_MSG_HENCHMAN_ADDED, PT_MSG_HENCHMAN_REMOVED, PT_MSG_HENCHMEN_CLEARED, PT_MSG_HERO_ADDED,
    PT_MSG_HERO_REMOVED,   PT_MSG_PLAYER_ADDED,     PT_MSG_PLAYER_REMOVED};
// These change nothing in the button's own state; they only make it draw its content again.
constexpr uint32_t REDRAW_MESSAGES[] = {UI_MSG_PARTY_SEARCH_DESTROYED, UI_MSG_PARTY_SEARCH_CREATED};
// Registered like the others but answered with 0 at once, so they do not reach the base button.
constexpr uint32_t QUIET_MESSAGES[] = {0x10000020, 0x10000035, 0x10000118};

struct Button final : CUiCtl {
    void OnCreate(void* const* record) override;
    void OnDestroy() override;

    uint32_t frameId = 0;
    uint32_t pressed = 0;
    // The button's own copy of the selected member, replaced by PARTY_BUTTON_MSG_SET_SELECTION and
    // cleared once a removal has been asked for.
    PtSelection selection = {};
    uint32_t tooltip = TEXT_NO_TIP;
    uint32_t type = 0;
    bool made = false; // false: a type no party window makes, and the button answers nothing
};

// Encodes and sets the text only if it differs from the one remembered in current, so the refresh
// functions can call this freely. The tooltip takes its size in bytes, hence the count times the
// size of a unit.
void SetTooltip(uint32_t frameId, uint32_t* current, uint32_t text) {
    if (*current == text)
        return;
    *current = text;
    CArray<char16_t> coded(16);
    TextBufferEncodeId(&coded, text);
    FrameSetTooltip(frameId, 0, UiTipTextProc, coded.Ptr(),
                    coded.Count() * uint32_t(sizeof(char16_t)));
}

// Brings the remove button in line with PtRemoveButtonState and does nothing for other types. The
// parent is notified after FrameShow, so it finds the new visibility when it reacts.
void RefreshRemove(Button* b) {
    if (b->type != PARTY_BUTTON_REMOVE)
        return;
    const PtRemoveState state = PtRemoveButtonState(b->selection);
    FrameShow(b->frameId, state.shown);
    FrameNotifyParent(b->frameId, PARTY_BUTTON_NOTIFY_VISIBILITY, nullptr, nullptr);
    FrameEnable(b->frameId, state.enabled);
    SetTooltip(b->frameId, &b->tooltip, state.tooltip);
}

void RefreshLeave(Button* b) {
    if (b->type != PARTY_BUTTON_LEAVE)
        return;
    FrameShow(b->frameId, PtLeaveButtonShown());
    FrameNotifyParent(b->frameId, PARTY_BUTTON_NOTIFY_VISIBILITY, nullptr, nullptr);
}

// Asks the service to remove the member by the call that fits its type. An id of 0 and an unknown
// member type are ignored.
void RemoveSelected(const PtSelection& s) {
    const PtSvcProcs& svc = PtSvc();
    switch (s.memberType) {
    case MEMBER_TYPE_HENCHMAN:
        if (s.id)
            svc.removeHenchman(s.id);
        break;
    case MEMBER_TYPE_HERO: {
        // removeHero gets the agent alone and cannot tell whose hero is meant, so the owner in the
        // key has to be compared with the own player here.
        uint32_t player = 0, agent = 0;
        PtHeroKeyUnpack(s.id, &player, &agent);
        if (!player || !agent || player != svc.ownPlayerId()) {
            LogMsg(LOG_ERROR, "Party button: hero key %#x names no own hero, not removed", s.id);
            break;
        }
        if (!svc.removeHero(agent))
            LogMsg(LOG_ERROR, "Party button: hero agent %u has no hero record, not removed", agent);
        break;
    }
    case MEMBER_TYPE_INVITE_OUT:
        if (s.id)
            svc.cancelInvite(s.id);
        break;
    case MEMBER_TYPE_PLAYER:
        if (s.id)
            svc.removePlayer(s.id);
        break;
    default:
        break;
    }
}

void Act(Button* b) {
    // Sent before the action, so the parent still finds the old selection and the service has not
    // been called yet. The button must outlive this call, because b is read right after it.
    FrameNotifyParent(b->frameId, PARTY_BUTTON_NOTIFY_ACTION, nullptr, nullptr);
    switch (b->type) {
    case PARTY_BUTTON_REMOVE:
        if (!b->selection.hasSelection)
            return;
        RemoveSelected(b->selection);
        // Clearing the selection keeps a second click from asking for the same member again, and
        // the refresh then disables the button until a new selection arrives.
        b->selection = {};
        RefreshRemove(b);
        break;
    case PARTY_BUTTON_LEAVE:
        PtSvc().leave();
        PtSvc().removeAllHeroes();
        break;
    // This type and the search type keep no open or closed state; they broadcast a toggle and
    // leave the rest to the frames that handle it.
    case PARTY_BUTTON_MINIONS:
        FrameBroadcastMsg(UI_MSG_PARTY_MINIONS_TOGGLE, nullptr, nullptr);
        break;
    case PARTY_BUTTON_SEARCH:
        FrameBroadcastMsg(UI_MSG_PARTY_SEARCH_TOGGLE, nullptr, nullptr);
        break;
    default:
        break;
    }
}

// One function does both directions so that what OnCreate registers is exactly what OnDestroy
// takes back. Each type registers for the full set, and RefreshLeave and RefreshRemove sort out
// which type is concerned.
void Register(uint32_t frameId, bool on) {
    auto each = [&](const uint32_t* first, const uint32_t* last) {
        for (; first != last; ++first)
            on ? FrameRegisterMsg(frameId, *first) : FrameUnregisterMsg(frameId, *first);
    };
    each(std::begin(LEAVE_MESSAGES), std::end(LEAVE_MESSAGES));
    each(std::begin(REDRAW_MESSAGES), std::end(REDRAW_MESSAGES));
    each(std::begin(QUIET_MESSAGES), std::end(QUIET_MESSAGES));
    on ? FrameRegisterMsg(frameId, PT_MSG_LEADER_CHANGED)
       : FrameUnregisterMsg(frameId, PT_MSG_LEADER_CHANGED);
    on ? FrameRegisterMsg(frameId, PT_MSG_LOCK_CHANGED)
       : FrameUnregisterMsg(frameId, PT_MSG_LOCK_CHANGED);
}

// The create message carries a pointer to the create value.
uint32_t CreateValue(const void* p1) {
    return p1 ? uint32_t(reinterpret_cast<uintptr_t>(*static_cast<void* const*>(p1))) : 0;
}

bool Contains(const uint32_t* first, const uint32_t* last, uint32_t msg) {
    return std::find(first, last, msg) != last;
}

// A left press and release inside the frame; true on the release that completes it.
bool TrackClick(uint32_t msgId, const void* p1, uint32_t* pressed) {
    const auto* m = static_cast<const FrameMsgMouse*>(p1);
    if (!m || m->button != FRAME_MOUSE_BUTTON_LEFT)
        return false;
    if (msgId == FRAME_MSG_MOUSE_DOWN) {
        *pressed = 1;
        return false;
    }
    // A click needs an earlier press and a release over the frame. Each left release clears the
    // flag, so after a press released outside, a later release over the frame is no click.
    const bool clicked = *pressed && m->over;
    *pressed = 0;
    return clicked;
}

} // namespace ptbuttons
using namespace ptbuttons;

// Works out visibility, enabling and tooltip without touching a frame. The lock alone decides
// visibility; enabling also needs a selection, and then depends on the kind of member.
PtRemoveState PtRemoveButtonState(const PtSelection& s) {
    const PtSvcProcs& svc = PtSvc();
    const bool locked = svc.membershipLocked();
    const bool leads = svc.leads();
    PtRemoveState state = {!locked, false, TEXT_REMOVE};
    if (!locked && s.hasSelection) {
        switch (s.memberType) {
        case MEMBER_TYPE_HERO:
            // A hero's id carries its owner in the upper 16 bits: 0x00030007 belongs to player 3.
            // The owner may remove it without leading the party.
            state.enabled = (s.id >> 16) == svc.ownPlayerId();
            break;
        case MEMBER_TYPE_PLAYER:
            // Leading is not enough for the own player, who goes through the leave button instead.
            state.enabled = s.id != svc.ownPlayerId() && leads;
            break;
        default:
            state.enabled = leads;
            break;
        }
    }
    if (state.enabled)
        state.tooltip = s.memberType == MEMBER_TYPE_INVITE_OUT ? TEXT_CANCEL_INVITE : TEXT_REMOVE;
    else if (s.hasSelection && s.memberType == MEMBER_TYPE_HERO)
        state.tooltip = TEXT_NOT_OWN_HERO;
    else if (s.hasSelection)
        // Only another player, disabled by the lock, keeps the plain text: the own player
        // can never be removed, not even by the leader.
        state.tooltip = s.memberType == MEMBER_TYPE_PLAYER && leads && s.id != svc.ownPlayerId()
                            ? TEXT_REMOVE
                            : TEXT_CANNOT_REMOVE;
    return state;
}

bool PtLeaveButtonShown() {
    const PtSvcProcs& svc = PtSvc();
    // Members of all three kinds count, so one player with one hero makes 1 + 1 + 0 = 2 and the
    // button shows, while a player alone gives 1 and it stays hidden.
    const uint32_t members = svc.playerCount(0) + svc.heroCount(0) + svc.henchmanCount(0);
    return members >= 2 && !svc.membershipLocked();
}

void Button::OnCreate(void* const* record) {
    frameId = FrameId();
    const uint32_t kind = CreateValue(record);
    // Only the party windows make these buttons; a wrong type is theirs to fix.
    ASSERTMSG(kind < PARTY_BUTTON_TYPES, "m_type < PARTY_BUTTON_TYPES");
    if (kind >= PARTY_BUTTON_TYPES)
        return;
    // Set only after the range check, since type indexes TYPES from here on.
    type = kind;
    made = true;
    if (TYPES[type].tooltip != TEXT_NO_TIP)
        SetTooltip(frameId, &tooltip, TYPES[type].tooltip);
    // Both are called for every type, as each returns at once when the button is not its own. For
    // a remove button this also sets the first tooltip, which its TYPES row leaves out.
    RefreshRemove(this);
    RefreshLeave(this);
    Register(frameId, true);
}

void Button::OnDestroy() {
    Register(frameId, false);
}

int PtPartyButtonProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    switch (hdr->msgId) {
    case FRAME_MSG_GET_BASE_CLASS: {
        auto* q = static_cast<FrameBaseQuery*>(p1);
        if (!q)
            return 0;
        // The query comes with the create value itself, not with a pointer to it as in the create
        // message, so CreateValue must not be used here. The Button is not consulted either; the
        // caption comes from the type alone.
        const uint32_t type = uint32_t(reinterpret_cast<uintptr_t>(q->createParam));
        q->baseProc = UiCtlBtnProc;
        *q->styles |= BUTTON_STYLE;
        q->baseCreateParam = const_cast<char16_t*>(
            TextEncodeId(type < PARTY_BUTTON_TYPES ? TYPES[type].caption : TEXT_NO_TIP));
        return 0;
    }
    // Handed straight to UiCtlProc, which runs OnCreate and OnDestroy.
    case FRAME_MSG_CREATE:
    case FRAME_MSG_DESTROY:
        return UiCtlProc<Button>(hdr, p1, p2);
    default:
        break;
    }
    Button* b = GmCtlFind<Button>(hdr);
    // A frame without a Button, or one whose type was refused, behaves as the plain base button
    // from here on.
    if (!b || !b->made)
        return UiCtlProc<Button>(hdr, p1, p2);
    const uint32_t msg = hdr->msgId;
    if (msg == PARTY_BUTTON_MSG_SET_SELECTION) {
        // A null pointer means that nothing is selected any more.
        b->selection = p1 ? *static_cast<const PtSelection*>(p1) : PtSelection{};
        RefreshRemove(b);
        return 1;
    }
    if (msg == MSG_GET_TOOLTIP)
        return int(b->tooltip);
    // Runs the action directly, without the press tracking and the enabled check of the mouse path
    // below.
    if (msg == PARTY_BUTTON_MSG_ACTIVATE) {
        Act(b);
        return 1;
    }
    // Mouse messages go on to the base button after this, so it can follow the press as well.
    if (msg == FRAME_MSG_MOUSE_DOWN || msg == FRAME_MSG_MOUSE_UP) {
        if (TrackClick(msg, p1, &b->pressed) && FrameIsEnabled(b->frameId))
            Act(b);
    } else if (Contains(std::begin(LEAVE_MESSAGES), std::end(LEAVE_MESSAGES), msg)) {
        RefreshLeave(b);
        return 0;
    } else if (msg == PT_MSG_LEADER_CHANGED) {
        RefreshRemove(b);
        return 0;
    } else if (msg == PT_MSG_LOCK_CHANGED) {
        // The lock takes part in both the leave and the remove rule, so both are refreshed.
        RefreshLeave(b);
        RefreshRemove(b);
        return 0;
    } else if (Contains(std::begin(REDRAW_MESSAGES), std::end(REDRAW_MESSAGES), msg)) {
        FrameInvalidateContent(b->frameId);
        return 0;
    } else if (Contains(std::begin(QUIET_MESSAGES), std::end(QUIET_MESSAGES), msg)) {
        return 0;
    }
    return UiCtlProc<Button>(hdr, p1, p2);
}

uint32_t PtPartyButtonTooltip(uint32_t buttonId) {
    // The class check keeps this file's private message from going to a frame of another kind,
    // where the same number could mean something else.
    if (!buttonId || !FrameHasClass(buttonId, PtPartyButtonProc))
        return TEXT_NO_TIP;
    return uint32_t(FrameSendMsg(buttonId, MSG_GET_TOOLTIP, nullptr, nullptr));
}

// Each value has three images: 0 for a mode that can be chosen, 1 for the current one and 2 for
// one that cannot be chosen now; a nonzero value adds 3. With the flag set, value 1 gives 4, and
// value 0 gives 0 for an unlocked leader and 2 for others. The current mode is tested first, so it
// keeps its image under the lock.
uint32_t PtModeToggleImage(uint32_t value) {
    const PtSvcProcs& svc = PtSvc();
    uint32_t image = 0;
    if (svc.modeFlag() == (value != 0))
        image = 1;
    else if (!svc.leads() || svc.membershipLocked())
        image = 2;
    return value ? image + 3 : image;
}
uint32_t PtModeToggleTooltip(uint32_t value) {
    return value == 1 ? TEXT_MODE_ON : TEXT_MODE_OFF;
}

int PtModeToggleProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE: {
        // Reduced to 0 or 1 because the tooltip compares with exactly 1; a create value of 7 still
        // counts as on.
        const uint32_t value = CreateValue(p1) ? 1 : 0;
        *hdr->param = value;
        // Only a throwaway for SetTooltip, since this tooltip does not change after creation.
        uint32_t shown = TEXT_NO_TIP;
        SetTooltip(hdr->frameId, &shown, PtModeToggleTooltip(value));
        FrameRegisterMsg(hdr->frameId, PT_MSG_LOCK_CHANGED);
        break;
    }
    case FRAME_MSG_DESTROY:
        FrameUnregisterMsg(hdr->frameId, PT_MSG_LOCK_CHANGED);
        break;
    // Acts on the press and sends the toggle's fixed value, so pressing it twice asks for the same
    // mode twice and does not switch back.
    case FRAME_MSG_MOUSE_DOWN: {
        const auto* m = static_cast<const FrameMsgMouse*>(p1);
        if (m && m->button == FRAME_MOUSE_BUTTON_LEFT)
            PtSvc().setMode(uint32_t(*hdr->param));
        return 0;
    }
    case PT_MSG_LOCK_CHANGED:
        FrameInvalidateContent(hdr->frameId);
        return 0;
    case FRAME_MSG_MEASURE:
        if (p1)
            *static_cast<const FrameMsgMeasure*>(p1)->result =
                Coord2f{MODE_TOGGLE_SIZE, MODE_TOGGLE_SIZE};
        return 1;
    default:
        break;
    }
    return FrameCallBaseProc(hdr, p1, p2);
}

// Disabled wins over pressed, so a button disabled while held down shows 8. The numbers go on
// after the mode toggle's 0 to 5.
uint32_t PtPushButtonImage(bool enabled, bool pressed) {
    return !enabled ? 8 : pressed ? 7 : 6;
}

// Has no action of its own: a click or an activate message is passed to the parent as
// PARTY_BUTTON_NOTIFY_ACTION.
int PtPushButtonProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE: {
        *hdr->param = 0; // the pressed flag
        uint32_t shown = TEXT_NO_TIP;
        SetTooltip(hdr->frameId, &shown, TEXT_PUSH);
        break;
    }
    case PARTY_BUTTON_MSG_ACTIVATE:
        FrameNotifyParent(hdr->frameId, PARTY_BUTTON_NOTIFY_ACTION, nullptr, nullptr);
        return 1;
    case FRAME_MSG_MOUSE_DOWN:
    case FRAME_MSG_MOUSE_UP: {
        // TrackClick works on a copy of the flag, which is written back before the parent hears of
        // the click, so param is already up to date by then.
        uint32_t pressed = uint32_t(*hdr->param);
        const bool clicked = TrackClick(hdr->msgId, p1, &pressed);
        *hdr->param = pressed;
        if (clicked)
            FrameNotifyParent(hdr->frameId, PARTY_BUTTON_NOTIFY_ACTION, nullptr, nullptr);
        return 0;
    }
    case FRAME_MSG_MEASURE:
        if (p1)
            *static_cast<const FrameMsgMeasure*>(p1)->result = Coord2f{PUSH_SIZE, PUSH_SIZE};
        return 1;
    default:
        break;
    }
    return FrameCallBaseProc(hdr, p1, p2);
}
