/*
 * Runs the party window's formation panel and the invite, mode toggle and join panels nested in
 * it. Messages arrive at a panel's proc, which reads the party state afresh from PtSvc and
 * refreshes, shows or lays out its children. Child panels report upward by notices, which the
 * formation panel tells apart by child code: a selection goes on to the remove button, and a
 * filled invitation list shows the join panel. Requests leave through s_procs, and two flags keep
 * the enter button disabled until a later message clears them. Rects are placed from the bottom
 * edge upward.
 */
#include "ui/game/party/ptformation.h"

#include "ui/account/msgdlgbtn.h"
#include "base/rtl/array.h"
#include "base/rtl/log.h"
#include "base/rtl/time.h"
#include "controls/ctlbutton.h"
#include "controls/ctledit.h"
#include "controls/ctltext.h"
#include "controls/ctlview.h"
#include "controls/dialog/dlgmsg.h"
#include "event/frame/frameapi.h"
#include "event/frame/frameinput.h"
#include "text/coded.h"
#include "agentview/avselect.h"
#include "game/char/chclinote.h"
#include "game/mission/mscliapi.h"
#include "game/party/pycliparty.h"
#include "ui/controls/uictlbtn.h"
#include "ui/controls/uictldlg.h"
#include "ui/controls/uictldrop.h"
#include "ui/controls/uictledit.h"
#include "ui/controls/uictlscroll.h"
#include "ui/game/hud/gmmissionstatus.h"
#include "ui/game/hud/gmstartmenubase.h"
#include "ui/game/party/ptbuttons.h"
#include "ui/game/party/ptentrysvc.h"
#include "ui/game/party/ptframe.h"
#include "ui/game/party/ptpartyentry.h"
#include "ui/game/party/ptroster.h"
#include "ui/game/party/ptutil.h"
#include "ui/game/screen/gmctlbase.h"

#include <algorithm>
#include <utility>

namespace ptformation {

constexpr uint32_t ENTER_STYLES = 0x20300;
constexpr uint32_t CHILD_STYLES = 0x300;
constexpr uint32_t PROMPT_STYLES = 0x94000;
constexpr uint32_t SEPARATOR_STYLES = 0x2300;
constexpr uint32_t INVITE_ROSTER_STYLES = 0x20300;
constexpr uint32_t INVITE_BUTTON_STYLES = 0x20100;
constexpr uint32_t INVITE_EDIT_STYLES = 0x92E200;
constexpr uint32_t MISSION_FLAG_INFO_ENTRY = 0x100000;
constexpr uint32_t MISSION_FLAG_SIZE_CHECK = 0x100;
// Tests two bits at once. Flags 0x100 pass the size check, while 0x80100 do not, because the
// second bit turns the question off.
constexpr uint32_t MISSION_FLAG_SIZE_CHECK_MASK = 0x80100;
constexpr uint32_t MISSION_FLAG_ENTER_LABEL = 0x40000;
constexpr uint32_t MISSION_TYPE_GUILD_HALL = 4;
constexpr uint32_t MISSION_TYPE_CHALLENGE = 9;
constexpr uint32_t MISSION_TYPE_COUNTDOWN = 15;
constexpr uint32_t SEARCH_MENU_ITEM = 14;
constexpr uint32_t REFUSAL_OF_SERVICE = 8;
constexpr uint32_t TEXT_ENTER_INFO = 1214;
constexpr uint32_t TEXT_ENTER_CHALLENGE = 36701;
constexpr uint32_t TEXT_ENTER_LABELLED = 31436;
constexpr uint32_t TEXT_ENTER = 31437;
constexpr uint32_t TEXT_COUNTDOWN_15 = 61768;
constexpr uint32_t TEXT_COUNTDOWN_4 = 61767;
constexpr uint32_t TEXT_TOO_FEW = 1223;
constexpr uint32_t TEXT_YES = 25;
constexpr uint32_t TEXT_NO = 26;
constexpr uint32_t TEXT_ACCEPT = 1219;
constexpr uint32_t TEXT_DECLINE = 1220;
constexpr uint32_t TEXT_NO_NAME = 704;
// Shares the value 6 with JOIN_NOTIFY_HAS_INVITES. The formation panel switches on the child code
// first, so the two cannot be confused there.
constexpr uint32_t INVITE_NOTIFY_SELECTION = 6;
constexpr uint32_t INVITE_NOTIFY_SIZE = 7;
constexpr uint32_t JOIN_NOTIFY_HAS_INVITES = 6;
constexpr float GAP = 2.0f;
constexpr float HALF_LINE = 8.0f;
constexpr float MIN_ITEM_WIDTH = 120.0f;
constexpr float JOIN_BUTTON_MIN_WIDTH = 100.0f;

// ---- Default services ----

const ConstMissionClientData* Mission() {
    // The result can be null, and both users of this service test it before reading a limit.
    return ConstMissionGet(MissionCliGetMissionId());
}
bool SearchAvailable() {
    return GmStartMenuIsItemAvailable(SEARCH_MENU_ITEM);
}
bool CountdownRunning() {
    return PartyCliTestStateBit6() != 0;
}
void EnterMission(uint32_t mission, uint32_t value) {
    PartyCliSendMsgAE(mission, value, 0);
}

constexpr PtFormationProcs s_defaults = {
    .mission = Mission,
    .searchAvailable = SearchAvailable,
    .countdownRunning = CountdownRunning,
    .building = PartyCliIsBuilding,
    .modeSwitch = CharCliGetFormationValue,
    .enterMission = EnterMission,
    .sendKey = PartyCliSendMsgAC2,
    .startCountdown = PartyCliSendMsgA0,
    .stopCountdown = PartyCliSendRequestB,
    .build = PartyCliSendMsgAB,
    .enter = PartyCliSendMsgAD,
    .postInfo = PartyCliPostInfo,
    .inviteAgent = PartyCliSendMsgA7,
    .invitePlayer = PartyCliSendMsgA8,
    .inviteName = PartyCliSendMsgA9,
    .accept = PartyCliSendMsgA4,
    .decline = PartyCliSendMsgA6,
    .nowMs = TimeGetClockMs,
};
// Points at the table in use and does not copy it, so an installed table has to outlive its use by
// the panels.
const PtFormationProcs* s_procs = &s_defaults;

// Carries a number inside a pointer-sized message parameter. Word(0) is a null pointer, so a
// receiver that tests for null sees zero and nothing as the same.
void* Word(uint32_t v) {
    return reinterpret_cast<void*>(uintptr_t(v));
}
// Reads the parameter as an array of pointer-sized words, so n counts words and not bytes. A null
// parameter reads as 0, which callers must tell apart themselves if 0 is a valid value.
uint32_t Arg(const void* p, uint32_t n) {
    return p ? uint32_t(static_cast<const uintptr_t*>(p)[n]) : 0;
}
// A missing or hidden child counts as 0 high, so the layout code can add heights without testing
// each child.
float Height(uint32_t frame, float w) {
    return frame && FrameIsShown(frame) ? FrameMeasure(frame, Coord2f{w, 0}).y : 0.0f;
}
// Checks the page's class before returning it, so roster messages are not sent to a page of
// another kind. The answer is 0 when the view or its page does not exist.
uint32_t RosterOfView(uint32_t view) {
    const uint32_t page = view ? CtlViewGetPage(view) : 0;
    return page && FrameHasClass(page, PtRosterProc) ? page : 0;
}

// ---- Formation panel ----

constexpr uint32_t ENTER_MESSAGES[] = {UI_MSG_PARTY_COUNTDOWN,    UI_MSG_PARTY_REFUSED,
                                       PT_MSG_LOCK_CHANGED,       UI_MSG_PARTY_INFO,
                                       UI_MSG_PARTY_REFUSED_TEXT, UI_MSG_PARTY_ENTRY_KEY};

// Registered only when the party controls were created. Creation and destruction loop over the
// same list, so an entry added here is covered by both.
constexpr uint32_t CONTROL_MESSAGES[] = {PT_MSG_LEADER_CHANGED, UI_MSG_PARTY_MODE_SWITCH,
                                         UI_MSG_PARTY_MODE_FLAG};
// Sent by EnsureModeToggle to a toggle panel that already exists, and handled there like a change
// of the mode flag.
constexpr uint32_t MODE_MSG_REFRESH = 70;

// State of one formation panel. What it shows of the party is not kept here but read again at each
// refresh.
struct Formation final : CUiCtl {
    void OnCreate(void* const*) override;
    void OnDestroy() override;
    void OnNotify(const FrameNotify* n) override;

    // An entry key that arrived before the countdown ran, kept until the countdown message sends
    // it or a refusal drops it; 0 means none.
    uint32_t pendingKey = 0;
    // FORMATION_FLAG_IN_FLIGHT marks a request awaiting its answer, FORMATION_FLAG_HELD a hold on
    // entering. Either one disables the enter button.
    uint32_t flags = 0;
    // This and controlMessages record what was registered, so that OnDestroy undoes just that and
    // need not judge the mission's conditions again.
    bool enterMessages = false;
    bool controlMessages = false;
};

void RefreshEnter(uint32_t frame, const Formation& f) {
    const uint32_t enter = FrameGetChild(frame, FORMATION_CHILD_ENTER);
    if (!enter)
        return;
    const PtSvcProcs& svc = PtSvc();
    // Only a leader whose party is not locked sees the button.
    const bool shown = svc.leads() && !svc.membershipLocked();
    // The layout is invalidated only when visibility flips, as the other children move into or out
    // of the button's place.
    if (FrameIsShown(enter) != shown) {
        FrameShow(enter, shown);
        FrameInvalidateLayout(frame);
    }
    // Kept apart from visibility: a leader still sees the button while a request is out, but
    // cannot press it.
    FrameEnable(enter, !(f.flags & (FORMATION_FLAG_HELD | FORMATION_FLAG_IN_FLIGHT)));
    if (shown)
        CtlBtnSetCodedText(
            enter, TextEncodeId(PtEnterCaption(svc.missionType(), svc.missionFlags(), svc.mapKind())));
}

// The code becomes the dialog's child code, by which OnFormationNotify later knows which question
// was answered.
void Prompt(uint32_t frame, uint32_t code, const char16_t* coded) {
    DlgMsgButtonAsk(frame, PROMPT_STYLES, code, coded, TEXT_YES, TEXT_NO);
}

// Chooses the request by the kind of mission: a countdown to start or stop, an entry that posts
// information first, or a plain entry. The value reaches the service only in the plain case when
// the party is not building; it is 1 after a click or confirmation and 0 after a refusal notice.
void EnterAction(uint32_t frame, Formation* f, uint32_t value) {
    const PtSvcProcs& svc = PtSvc();
    const PtFormationProcs& p = *s_procs;
    if (PtIsCountdownEntry(svc.missionType(), svc.mapKind())) {
        // The flag is set before the request goes out, so an answer handled during the call can
        // still clear it. Set afterwards, it would stay on and leave the button disabled.
        f->flags |= FORMATION_FLAG_IN_FLIGHT;
        if (p.countdownRunning())
            p.stopCountdown();
        else
            p.startCountdown();
    } else if (svc.missionFlags() & MISSION_FLAG_INFO_ENTRY) {
        if (p.building()) {
            f->flags |= FORMATION_FLAG_IN_FLIGHT;
            p.build();
        } else {
            // Posting information holds the button instead of marking a request in flight. A
            // countdown or refusal message does not release it; the window's hold or enter message
            // does.
            f->flags |= FORMATION_FLAG_HELD;
            p.postInfo();
        }
    } else {
        f->flags |= FORMATION_FLAG_IN_FLIGHT;
        if (p.building())
            p.build();
        else
            p.enter(value);
    }
    // Runs after the request and uses the flags as they are by then, including what an answer has
    // already cleared.
    RefreshEnter(frame, *f);
}

// A party too small for a mission that checks its size asks first.
void EnterClicked(uint32_t frame, Formation* f) {
    // The mission may be null, in which case there is no size to check and the entry goes ahead.
    const ConstMissionClientData* m = s_procs->mission();
    const uint32_t size = PtPartySize(0);
    // With a minimum of 4, a party of 3 is asked and a party of 4 enters at once. The mission must
    // also have the check bit set and the bit that suppresses it clear.
    if (m && (m->missionFlags & MISSION_FLAG_SIZE_CHECK_MASK) == MISSION_FLAG_SIZE_CHECK &&
        size < m->minPartySize) {
        CArray<char16_t> name(16), text(32);
        // The mission name is encoded into its own buffer first, because it is inserted into the
        // message as a coded parameter. The 0 at the end closes the parameter list.
        TextBufferEncodeId(&name, m->name);
        TextBufferEncode(&text, TEXT_TOO_FEW, TEXT_PARAM_CODED1, name.Ptr(), TEXT_PARAM_NUM1,
                         m->maxPartySize, TEXT_PARAM_NUM1 + 1, size, 0);
        Prompt(frame, FORMATION_CHILD_CONFIRM, text.Ptr());
        // No flag is set yet, so the enter button stays usable while the dialog is open. A yes
        // arrives as FORMATION_CHILD_CONFIRM and enters then.
        return;
    }
    EnterAction(frame, f, 1);
}

// Does nothing when the panel is already in the wanted state, so repeated fill notices cause no
// new layout and no notice to the parent. The separator line follows the panel's visibility.
void ShowJoin(uint32_t frame, bool shown) {
    const uint32_t join = FrameGetChild(frame, FORMATION_CHILD_JOIN);
    if (!join || FrameIsShown(join) == shown)
        return;
    FrameShow(join, shown);
    const uint32_t line = FrameGetChild(frame, FORMATION_CHILD_SEPARATOR);
    if (line)
        FrameShow(line, shown);
    FrameInvalidateLayout(frame);
    Coord2f pos{}, size{};
    FrameGetRect(frame, &pos, &size, nullptr, nullptr);
    // The height is measured at the panel's present width. A join panel of 60 and a line of 4 give
    // 60 + 4 + 8 = 72.
    const float height = FrameMeasure(join, Coord2f{size.x, 0}).y + Height(line, size.x) + HALF_LINE;
    // The parent receives the height as a whole number, so 72.5 becomes 72. Hiding sends 0, which
    // arrives as a null parameter.
    FrameNotifyParent(frame, PARTY_PANEL_NOTIFY_OTHER, Word(uint32_t(shown ? height : 0.0f)),
                      nullptr);
}

// The mode toggle exists while party controls are allowed and the party has a mode.
void EnsureModeToggle(uint32_t frame) {
    // A toggle is created, destroyed or refreshed by comparing what is wanted with what exists. A
    // new one needs no refresh message, because its proc refreshes it at creation.
    const bool wanted =
        PtPartyControlsAllowed(PtSvc().missionFlags()) && s_procs->modeSwitch() != 0;
    const uint32_t toggle = FrameGetChild(frame, FORMATION_CHILD_MODE);
    if (wanted && !toggle)
        FrameCreate(frame, CHILD_STYLES, FORMATION_CHILD_MODE, PtModeTogglePanelProc, nullptr,
                    nullptr);
    else if (!wanted && toggle)
        FrameDestroy(toggle);
    else if (toggle)
        FrameSendMsg(toggle, MODE_MSG_REFRESH, nullptr, nullptr);
    // Done in every case, since the toggle's height is taken from the room of the invite panel.
    FrameInvalidateLayout(frame);
}

// Builds the children that the mission's type and flags call for. The separator and join panel
// start hidden, and the enter button gets its caption and state at the very end.
void CreateFormation(uint32_t frame, Formation* f) {
    const PtSvcProcs& svc = PtSvc();
    // The messages that change the enter button are registered only if the mission has one, even
    // if creating the frame itself failed.
    if (PtHasEnterButton(svc.missionType(), svc.missionFlags())) {
        if (const uint32_t enter = FrameCreate(frame, ENTER_STYLES, FORMATION_CHILD_ENTER,
                                               UiCtlBtnProc, nullptr, nullptr))
            FrameSetClassFlags(enter, UiCtlBtnProc, UI_BTN_FLAT | UI_BTN_WIDE, 0);
        for (uint32_t msg : ENTER_MESSAGES)
            FrameRegisterMsg(frame, msg);
        f->enterMessages = true;
    }
    // Availability is asked once, here. Later lock messages only show or hide a search button that
    // was created.
    if (s_procs->searchAvailable())
        if (const uint32_t search = FrameCreate(frame, CHILD_STYLES, FORMATION_CHILD_SEARCH,
                                                PtPartyButtonProc, Word(PARTY_BUTTON_SEARCH), nullptr))
            FrameShow(search, !svc.membershipLocked());
    if (PtPartyControlsAllowed(svc.missionFlags())) {
        FrameCreate(frame, CHILD_STYLES, FORMATION_CHILD_INVITE, PtInvitePanelProc, nullptr, nullptr);
        FrameCreate(frame, CHILD_STYLES, FORMATION_CHILD_REMOVE, PtPartyButtonProc,
                    Word(PARTY_BUTTON_REMOVE), nullptr);
        FrameCreate(frame, CHILD_STYLES, FORMATION_CHILD_LEAVE, PtPartyButtonProc,
                    Word(PARTY_BUTTON_LEAVE), nullptr);
        if (const uint32_t line = FrameCreate(frame, SEPARATOR_STYLES, FORMATION_CHILD_SEPARATOR,
                                              UiCtlDividerProc, nullptr, nullptr))
            FrameShow(line, false);
        const uint32_t join =
            FrameCreate(frame, CHILD_STYLES, FORMATION_CHILD_JOIN, PtJoinPanelProc, nullptr, nullptr);
        if (join) {
            FrameShow(join, false);
            // The roster inside the new join panel may already hold invitations. The count is read
            // after the hide above, which would undo a fill notice that came during creation.
            const uint32_t roster = RosterOfView(FrameGetChild(join, JOIN_CHILD_ROSTER));
            ShowJoin(frame, PtRosterGetTotalCount(roster) > 0);
        }
        for (uint32_t msg : CONTROL_MESSAGES)
            FrameRegisterMsg(frame, msg);
        // Party messages tell the panel that members changed, so it can lay out anew and ask the
        // window for another size.
        PtRegisterPartyMessages(frame);
        f->controlMessages = true;
        // Comes after the registrations, so a later change of mode or leader finds the panel
        // listening.
        EnsureModeToggle(frame);
    }
    // Needed even without party controls, because the enter button's caption, visibility and
    // enabled state are set nowhere else during creation.
    RefreshEnter(frame, *f);
}

// From the bottom: the join panel, then the search, enter, leave and remove buttons, each
// centred; the invite panel fills what is left above them.
void ArrangeFormation(uint32_t frame, Coord2f size) {
    // Height used up so far, counted from the bottom edge. With a join panel of 60 and a line of 4
    // it goes 8, 76, 80, and the first button starts at 80.
    float bottom = 0;
    const uint32_t join = FrameGetChild(frame, FORMATION_CHILD_JOIN);
    if (join && FrameIsShown(join)) {
        const float h = Height(join, size.x);
        bottom += HALF_LINE;
        FrameSetRect(join, Coord2f{0, bottom}, Coord2f{size.x, h});
        bottom += h + HALF_LINE;
        if (const uint32_t line = FrameGetChild(frame, FORMATION_CHILD_SEPARATOR)) {
            const float lh = Height(line, size.x);
            FrameSetRect(line, Coord2f{0, bottom}, Coord2f{size.x, lh});
            bottom += lh;
        }
    }
    // The order of this list is the order on screen from the bottom up. Hidden buttons take no
    // room, so those above move down.
    for (uint32_t code : {FORMATION_CHILD_SEARCH, FORMATION_CHILD_ENTER, FORMATION_CHILD_LEAVE,
                          FORMATION_CHILD_REMOVE}) {
        const uint32_t child = FrameGetChild(frame, code);
        if (!child || !FrameIsShown(child))
            continue;
        const Coord2f want = FrameMeasure(child, Coord2f{size.x, 0});
        // At least 120 wide but never wider than the panel. In a panel of 200 a button wanting 90
        // becomes 120 wide and starts at 40; in a panel of 100 it fills the width.
        const float w = std::min(std::max(want.x, MIN_ITEM_WIDTH), size.x);
        FrameSetRect(child, Coord2f{(size.x - w) * 0.5f, bottom}, Coord2f{w, want.y});
        bottom += want.y;
    }
    // The mode toggle is placed from the top edge. With a height of 300 and a toggle of 24, the
    // room left for the invite panel ends at 268.
    float top = size.y;
    if (const uint32_t toggle = FrameGetChild(frame, FORMATION_CHILD_MODE);
        toggle && FrameIsShown(toggle)) {
        const float h = Height(toggle, size.x);
        top -= HALF_LINE + h;
        FrameSetRect(toggle, Coord2f{0, top}, Coord2f{size.x, h});
    }
    // The remaining height is clamped at 0, so the invite panel gets no negative size when the
    // buttons alone fill the window.
    if (const uint32_t invite = FrameGetChild(frame, FORMATION_CHILD_INVITE))
        FrameSetRect(invite, Coord2f{0, bottom}, Coord2f{size.x, std::max(0.0f, top - bottom)});
}

// Adds up the children that are shown at the given width, with half-line gaps for some of them.
// The width returned is at least 120, even if the caller offers less.
Coord2f MeasureFormation(uint32_t frame, float w) {
    float height = 0;
    for (uint32_t code : {FORMATION_CHILD_ENTER, FORMATION_CHILD_INVITE, FORMATION_CHILD_SEARCH,
                          FORMATION_CHILD_REMOVE, FORMATION_CHILD_LEAVE, FORMATION_CHILD_MODE,
                          FORMATION_CHILD_SEPARATOR, FORMATION_CHILD_JOIN}) {
        const uint32_t child = FrameGetChild(frame, code);
        if (!child || !FrameIsShown(child))
            continue;
        // An enter button of 24 adds 32 here. The arrangement puts no gap beside it, so these 8
        // end up in the invite panel, which takes what remains.
        if (code == FORMATION_CHILD_ENTER)
            height += HALF_LINE;
        if (code == FORMATION_CHILD_MODE || code == FORMATION_CHILD_SEPARATOR ||
            code == FORMATION_CHILD_JOIN)
            height += HALF_LINE;
        height += Height(child, w);
    }
    return Coord2f{std::max(w, MIN_ITEM_WIDTH), height};
}

// Routes a child's notice by child code first and notice id second, as the ids of different child
// panels overlap.
void OnFormationNotify(uint32_t frame, Formation* f, const FrameNotify& n) {
    switch (n.code) {
    case FORMATION_CHILD_ENTER:
        if (n.notifyId == CTLBTN_NOTIFY_CLICK)
            EnterClicked(frame, f);
        break;
    case FORMATION_CHILD_REMOVE:
    case FORMATION_CHILD_LEAVE:
        // A remove or leave button that appears or vanishes changes the wanted height, so the
        // window is asked to resize.
        if (n.notifyId == PARTY_BUTTON_NOTIFY_VISIBILITY)
            FrameNotifyParent(frame, PARTY_PANEL_NOTIFY_RESIZE, nullptr, nullptr);
        break;
    case FORMATION_CHILD_INVITE:
        // The notice carries a pointer to the invite panel's selection, and it is passed on as it
        // is. A null pointer is dropped, which leaves the remove button's selection unchanged.
        if (n.notifyId == INVITE_NOTIFY_SELECTION && n.param1) {
            if (const uint32_t remove = FrameGetChild(frame, FORMATION_CHILD_REMOVE))
                FrameSendMsg(remove, PARTY_BUTTON_MSG_SET_SELECTION, n.param1, nullptr);
        } else if (n.notifyId == INVITE_NOTIFY_SIZE) {
            FrameNotifyParent(frame, PARTY_PANEL_NOTIFY_RESIZE, nullptr, nullptr);
        }
        break;
    case FORMATION_CHILD_JOIN:
        // The parameter serves only as a yes or no: null hides the join panel, anything else shows
        // it.
        if (n.notifyId == JOIN_NOTIFY_HAS_INVITES)
            ShowJoin(frame, n.param1 != nullptr);
        break;
    // This dialog comes from a refusal with a text. A yes repeats the entry with the value 0,
    // while the size question below uses 1. Another answer does nothing.
    case FORMATION_CHILD_NOTICE:
        if (n.notifyId == DLG_MSG_NOTIFY_YES)
            EnterAction(frame, f, 0);
        break;
    case FORMATION_CHILD_CONFIRM:
        if (n.notifyId == DLG_MSG_NOTIFY_YES)
            EnterAction(frame, f, 1);
        break;
    default:
        break;
    }
}

// Handles the broadcasts the panel registered for. Answers to requests first clear the in-flight
// flag and then refresh, in that order, since RefreshEnter reads the flag.
int OnFormationUiMsg(uint32_t frame, Formation* f, uint32_t msg, const void* p1) {
    const PtSvcProcs& svc = PtSvc();
    switch (msg) {
    case UI_MSG_PARTY_COUNTDOWN: {
        // The countdown answers the start or stop request: the button may stop or start it.
        f->flags &= ~FORMATION_FLAG_IN_FLIGHT;
        RefreshEnter(frame, *f);
        // The key is taken and cleared before it is sent, so a message that comes back during the
        // sending cannot send it a second time.
        const uint32_t key = f->pendingKey;
        f->pendingKey = 0;
        if (key)
            s_procs->sendKey(key);
        else if (Arg(p1, 0)) {
            // The guide is shown only if no key was waiting and the countdown's first word is not
            // 0.
            UiMsgBattleGuide guide = {.shown = 1};
            FrameBroadcastMsg(UI_MSG_BATTLE_GUIDE, &guide, nullptr);
        }
        break;
    }
    case UI_MSG_PARTY_REFUSED:
        f->flags &= ~FORMATION_FLAG_IN_FLIGHT;
        // A refused countdown will not start, so the waiting key is dropped. Otherwise a later
        // countdown would send it.
        f->pendingKey = 0;
        RefreshEnter(frame, *f);
        break;
    case PT_MSG_LEADER_CHANGED:
        RefreshEnter(frame, *f);
        // The toggle exists independently of who leads, but its buttons are enabled for the leader
        // only, so it is refreshed here.
        EnsureModeToggle(frame);
        break;
    case UI_MSG_PARTY_MODE_SWITCH:
    case UI_MSG_PARTY_MODE_FLAG:
        EnsureModeToggle(frame);
        break;
    case PT_MSG_LOCK_CHANGED:
        // A lock change also ends the wait for an answer. The button itself is hidden by the
        // refresh when the party is now locked.
        f->flags &= ~FORMATION_FLAG_IN_FLIGHT;
        RefreshEnter(frame, *f);
        if (const uint32_t search = FrameGetChild(frame, FORMATION_CHILD_SEARCH)) {
            FrameShow(search, !svc.membershipLocked());
            FrameInvalidateLayout(frame);
        }
        break;
    case UI_MSG_PARTY_INFO: {
        // The information has arrived, so the wait ends and the hold takes over. The button
        // remains disabled without a gap between the two.
        f->flags = (f->flags | FORMATION_FLAG_HELD) & ~FORMATION_FLAG_IN_FLIGHT;
        RefreshEnter(frame, *f);
        auto* info = static_cast<UiMsgPartyInfo*>(const_cast<void*>(p1));
        FrameNotifyParent(frame, PARTY_PANEL_NOTIFY_VALUE, info, nullptr);
        break;
    }
    case UI_MSG_PARTY_REFUSED_TEXT: {
        f->flags &= ~FORMATION_FLAG_IN_FLIGHT;
        RefreshEnter(frame, *f);
        const auto* m = static_cast<const UiMsgPartyText*>(p1);
        // Ends here without a dialog for a party member who does not lead and for a refusal of
        // kind 8. The flag was already cleared above, so the button works again in both cases.
        if (!m || !svc.leads() || m->kind == REFUSAL_OF_SERVICE)
            break;
        const char16_t* text = m->text;
        // The text comes with the message, so it is checked as coded text before the dialog gets
        // it. A null, empty or malformed one is logged instead.
        if (!text || !*text || !TextValidateCoded(text)) {
            LogMsg(LOG_ERROR, "Formation panel: refusal without a valid text, not shown");
            break;
        }
        Prompt(frame, FORMATION_CHILD_NOTICE, text);
        break;
    }
    case UI_MSG_PARTY_ENTRY_KEY: {
        const uint32_t key = p1 ? uint32_t(static_cast<const UiMsgPartyEntryKey*>(p1)->key) : 0;
        if (s_procs->countdownRunning()) {
            // The countdown already runs, so the key can go at once and the guide is hidden.
            s_procs->sendKey(key);
            UiMsgBattleGuide guide = {.shown = 0};
            FrameBroadcastMsg(UI_MSG_BATTLE_GUIDE, &guide, nullptr);
        } else {
            // The key is stored before the click, because the countdown's answer may come while
            // the click is handled. With key 7, the click starts the countdown, and its message
            // then sends 7 and shows no guide.
            f->pendingKey = key;
            if (const uint32_t enter = FrameGetChild(frame, FORMATION_CHILD_ENTER))
                FrameSendMsg(enter, CTLBTN_MSG_CLICK, nullptr, nullptr);
        }
        break;
    }
    default:
        // Any other party message can change how many entries and buttons there are, so both the
        // own layout and the window's size are brought up to date.
        if (PtIsPartyMessage(msg)) {
            FrameInvalidateLayout(frame);
            FrameNotifyParent(frame, PARTY_PANEL_NOTIFY_RESIZE, nullptr, nullptr);
        }
        break;
    }
    return 0;
}

void Formation::OnCreate(void* const*) {
    CreateFormation(FrameId(), this);
}

void Formation::OnDestroy() {
    const uint32_t frame = FrameId();
    if (enterMessages)
        for (uint32_t msg : ENTER_MESSAGES)
            FrameUnregisterMsg(frame, msg);
    if (controlMessages) {
        for (uint32_t msg : CONTROL_MESSAGES)
            FrameUnregisterMsg(frame, msg);
        PtUnregisterPartyMessages(frame);
    }
}

void Formation::OnNotify(const FrameNotify* n) {
    if (n)
        OnFormationNotify(FrameId(), this, *n);
}

// Message entry of the formation panel. While no Formation object is found for the frame,
// everything goes to UiCtlProc, which runs the object's life cycle.
int FormationProcImpl(const FrameMsgHdr* hdr, void* p1, void* p2) {
    Formation* f = GmCtlFind<Formation>(hdr);
    const uint32_t frame = hdr->frameId;
    if (!f)
        return UiCtlProc<Formation>(hdr, p1, p2);
    switch (hdr->msgId) {
    case PARTY_PANEL_MSG_PLACEMENT: {
        if (!p1)
            return 0;
        // Answers 3 without party controls, 4 while the join panel is shown and 2 otherwise. The
        // missing controls are tested first, since no join panel is created then.
        const uint32_t join = FrameGetChild(frame, FORMATION_CHILD_JOIN);
        *static_cast<uint32_t*>(p1) = !PtPartyControlsAllowed(PtSvc().missionFlags()) ? 3
                                      : join && FrameIsShown(join)                   ? 4
                                                                                     : 2;
        return 1;
    }
    case PARTY_PANEL_MSG_VARIABLE_HEIGHT:
        if (p1) {
            // The answer is the invite panel's height at the present width. The other children are
            // left out of it.
            Coord2f pos{}, size{};
            FrameGetRect(frame, &pos, &size, nullptr, nullptr);
            *static_cast<float*>(p1) = Height(FrameGetChild(frame, FORMATION_CHILD_INVITE), size.x);
        }
        return 1;
    case PARTY_WINDOW_MSG_ENTER: {
        const uint32_t mission = Arg(p1, 0);
        // A null parameter would read as mission 0, which passes the range test, so the pointer is
        // tested as well. Mission numbers run from 0 to PT_MISSIONS - 1.
        if (!p1 || mission >= PT_MISSIONS) {
            LogMsg(LOG_ERROR, "Formation panel: mission %u out of range, not entered", mission);
            return 0;
        }
        // Choosing a mission ends the hold and starts a request, so the button stays disabled
        // until an answer clears the new flag.
        f->flags = (f->flags | FORMATION_FLAG_IN_FLIGHT) & ~FORMATION_FLAG_HELD;
        s_procs->enterMission(mission, Arg(p1, 1));
        RefreshEnter(frame, *f);
        return 1;
    }
    case PARTY_WINDOW_MSG_HOLD_ENTER:
        // Any parameter that is not null holds the button, and null releases it. The in-flight
        // flag is left as it was.
        f->flags = p1 ? f->flags | FORMATION_FLAG_HELD : f->flags & ~FORMATION_FLAG_HELD;
        RefreshEnter(frame, *f);
        return 1;
    case FRAME_MSG_RECT_CHANGED:
    case FRAME_MSG_MEASURE:
        // True only for a measure. A rect change arranges the children and then still reaches the
        // base proc below.
        if (PtLayoutMsg(hdr, p1, ArrangeFormation, MeasureFormation))
            return 1;
        break;
    default:
        // Ids from 0x10000000 up are treated as broadcasts and end in OnFormationUiMsg, without
        // passing to the base proc.
        if (hdr->msgId >= 0x10000000)
            return OnFormationUiMsg(frame, f, hdr->msgId, p1);
        break;
    }
    return UiCtlProc<Formation>(hdr, p1, p2);
}

// ---- Invite panel ----

constexpr uint32_t INVITE_MESSAGES[] = {UI_MSG_TARGET_CHANGED, PT_MSG_HENCHMAN_ADDED,
                                        PT_MSG_HENCHMAN_REMOVED,  PT_MSG_HERO_ADDED,
                                        PT_MSG_HERO_REMOVED,      PT_MSG_PLAYER_ADDED,
                                        PT_MSG_PLAYER_REMOVED,    PT_MSG_LEADER_CHANGED,
                                        PT_MSG_LOCK_CHANGED};

// State of one invite panel: whom a press of the button would invite, when it last did so, and the
// roster entry selected.
struct Invite final : CUiCtl {
    void OnCreate(void* const*) override;
    void OnDestroy() override;
    void OnNotify(const FrameNotify* n) override;

    uint32_t lastInvite = 0; // ms; 0 = none
    // The panel's own copy of the roster's selection. Its address is given to the parent, so it
    // must live as long as the panel and not just for one notice.
    PtSelection selection = {};
    // Used only when the edit is empty; a typed name goes first.
    PtInviteTarget target = {PT_INVITE_NONE, 0};
};

uint32_t EditLength(uint32_t edit) {
    return edit ? CtlEditGetTextLength(edit) : 0;
}

// Shows the button and the edit only while inviting is possible. The button also needs something
// to invite: typed text or a target.
void RefreshInvite(uint32_t frame, const Invite& v) {
    const bool can = PtCanInvite();
    const uint32_t button = FrameGetChild(frame, INVITE_CHILD_BUTTON);
    const uint32_t edit = FrameGetChild(frame, INVITE_CHILD_EDIT);
    if (button) {
        FrameShow(button, can);
        FrameEnable(button, can && (EditLength(edit) > 0 || v.target.kind != PT_INVITE_NONE));
    }
    if (!edit)
        return;
    FrameShow(edit, can);
    if (!can)
        return;
    // Stays null without a target, so the edit is sent no prompt text then.
    const char16_t* name = nullptr;
    if (v.target.kind == PT_INVITE_PLAYER)
        name = PtEntrySvc().playerName(v.target.id);
    else if (v.target.kind == PT_INVITE_AGENT)
        name = PtEntrySvc().agentName(v.target.id);
    // A target whose name is missing or not valid coded text still gets a prompt, the text for no
    // name, and can still be invited by its id.
    if (v.target.kind != PT_INVITE_NONE && (!name || !*name || !TextValidateCoded(name)))
        name = TextEncodeId(TEXT_NO_NAME);
    FrameSendMsg(edit, CTL_EDIT_MSG_SET_PROMPT, const_cast<char16_t*>(name), nullptr);
    FrameInvalidateLayout(frame);
}

void Retarget(uint32_t frame, Invite* v, uint32_t agent) {
    v->target = PtInviteTargetOf(agent);
    // Forgets the last invitation, so a new target can be invited without waiting out the
    // interval.
    v->lastInvite = 0;
    RefreshInvite(frame, *v);
}

void SendInvite(uint32_t frame, Invite* v) {
    const uint32_t now = s_procs->nowMs();
    // Unsigned subtraction stays right when the clock wraps: from 0xFFFFFF00 to 0x100 it yields
    // 0x200, which is 512 ms. A press within the interval is ignored.
    if (v->lastInvite && now - v->lastInvite < PT_INVITE_INTERVAL_MS)
        return;
    // Time 0 is stored as 1, because 0 stands for no invitation yet. The time is set even if
    // nothing turns out to be sent below.
    v->lastInvite = now ? now : 1;
    // Room for the longest name and its terminator. It starts zeroed, so a missing edit counts as
    // an empty name.
    char16_t name[PT_INVITE_NAME_CHARS + 1] = {};
    if (const uint32_t edit = FrameGetChild(frame, INVITE_CHILD_EDIT))
        CtlEditGetText(edit, PT_INVITE_NAME_CHARS + 1, name);
    // The typed name wins over the target. A target with id 0 sends nothing.
    if (name[0]) {
        s_procs->inviteName(name);
    } else if (v->target.kind == PT_INVITE_AGENT && v->target.id) {
        s_procs->inviteAgent(v->target.id);
    } else if (v->target.kind == PT_INVITE_PLAYER && v->target.id) {
        s_procs->invitePlayer(v->target.id);
    }
}

// The agent a party message is about; 0 when it names none.
uint32_t AgentOfPartyMessage(uint32_t msg, const void* p1) {
    // Each case casts the parameter by message id, so the caller must pass the struct belonging to
    // that message.
    switch (msg) {
    // The names are crossed here: a henchman message carries a PartyHero, and a hero message a
    // PartyHenchman.
    case PT_MSG_HENCHMAN_ADDED: {
        const PartyHero* hero = static_cast<const UiMsgPartyHeroJoined*>(p1)->hero;
        return hero ? hero->agent : 0;
    }
    case PT_MSG_HENCHMAN_REMOVED:
        return uint32_t(static_cast<const UiMsgPartyMemberLeft*>(p1)->member);
    case PT_MSG_HERO_REMOVED:
        return uint32_t(static_cast<const UiMsgPartyHenchmanRemoved*>(p1)->agent);
    case PT_MSG_HERO_ADDED: {
        const PartyHenchman* hero = static_cast<const UiMsgPartyHenchmanAdded*>(p1)->henchman;
        return hero ? hero->agent : 0;
    }
    case PT_MSG_PLAYER_ADDED: {
        // Player messages name a player id, not an agent. It is translated so that the caller can
        // compare it with the current target.
        const PartyPlayer* player = static_cast<const UiMsgPartyPlayer*>(p1)->player;
        return player ? PtEntrySvc().playerAgent(player->playerId) : 0;
    }
    case PT_MSG_PLAYER_REMOVED:
        return PtEntrySvc().playerAgent(
            uint32_t(static_cast<const UiMsgPartyMemberLeft*>(p1)->member));
    default:
        return 0;
    }
}

void OnInviteNotify(uint32_t frame, Invite* v, const FrameNotify& n) {
    if (n.code == INVITE_CHILD_BUTTON && n.notifyId == PARTY_BUTTON_NOTIFY_ACTION) {
        SendInvite(frame, v);
    } else if (n.code == INVITE_CHILD_EDIT) {
        const uint32_t edit = FrameGetChild(frame, INVITE_CHILD_EDIT);
        switch (n.notifyId) {
        case CTL_EDIT_NOTIFY_CHANGE:
            RefreshInvite(frame, *v);
            break;
        case CTL_EDIT_NOTIFY_ESCAPE:
            // Escape empties the edit and then refreshes, so the button's state follows the now
            // empty text and depends on the target alone. Giving up the focus ends the typing.
            CtlEditSetText(edit, u"");
            FrameSetUserData(edit, 0);
            RefreshInvite(frame, *v);
            FrameSetFocus(0);
            break;
        case CTL_EDIT_NOTIFY_ENTER:
            // Enter activates the button instead of sending directly, so both ways come back as
            // the same action notice and meet the same interval check.
            if (const uint32_t button = FrameGetChild(frame, INVITE_CHILD_BUTTON))
                FrameSendMsg(button, PARTY_BUTTON_MSG_ACTIVATE, nullptr, nullptr);
            FrameSetFocus(0);
            break;
        case CTL_EDIT_NOTIFY_TAB:
            FrameSetFocus(0);
            break;
        default:
            break;
        }
    } else if (n.code == INVITE_CHILD_ROSTER) {
        if (n.notifyId == ROSTER_NOTIFY_SELECTION && n.param1) {
            // Copied first, because the address passed on to the parent is that of the panel's
            // copy and not that of the roster's data.
            v->selection = *static_cast<const PtSelection*>(n.param1);
            FrameNotifyParent(frame, INVITE_NOTIFY_SELECTION, &v->selection, nullptr);
        } else if (n.notifyId == CTL_VIEW_NOTIFY_CONTENT_SIZE) {
            // A content size notice alone is not passed on. The roster is asked whether it really
            // changed, and only then is the window asked to resize; no roster counts as no change.
            uint32_t changed = 0;
            if (const uint32_t roster = RosterOfView(FrameGetChild(frame, INVITE_CHILD_ROSTER)))
                FrameSendMsg(roster, ROSTER_MSG_TAKE_CHANGED, &changed, nullptr);
            if (changed)
                FrameNotifyParent(frame, INVITE_NOTIFY_SIZE, nullptr, nullptr);
        }
    }
}

void ArrangeInvite(uint32_t frame, Coord2f size) {
    const uint32_t button = FrameGetChild(frame, INVITE_CHILD_BUTTON);
    const uint32_t edit = FrameGetChild(frame, INVITE_CHILD_EDIT);
    float bottom = 0;
    // The row is placed only when both parts are shown; otherwise the roster takes the full
    // height.
    if (button && FrameIsShown(button) && edit && FrameIsShown(edit)) {
        const Coord2f b = FrameMeasure(button, Coord2f{size.x, 0});
        const float bw = std::min(b.x, size.x);
        const float eh = FrameMeasure(edit, Coord2f{size.x - bw, 0}).y;
        // The higher of the two decides the row. A button of 22 by 22 in a width of 200 leaves 178
        // to the edit; if that is 20 high, the row is 22 and the roster starts at 24.
        const float row = std::max(b.y, eh);
        FrameSetRect(button, Coord2f{0, 0}, Coord2f{bw, b.y});
        FrameSetRect(edit, Coord2f{bw, 0}, Coord2f{size.x - bw, eh});
        bottom = row + GAP;
    }
    if (const uint32_t roster = FrameGetChild(frame, INVITE_CHILD_ROSTER))
        FrameSetRect(roster, Coord2f{0, bottom}, Coord2f{size.x, std::max(0.0f, size.y - bottom)});
}

// The invite row and its gap; the roster only fills what the window leaves it.
Coord2f MeasureInvite(uint32_t frame, float w) {
    const uint32_t button = FrameGetChild(frame, INVITE_CHILD_BUTTON);
    const uint32_t edit = FrameGetChild(frame, INVITE_CHILD_EDIT);
    if (!button || !FrameIsShown(button) || !edit || !FrameIsShown(edit))
        return Coord2f{w, 0};
    // Repeats the row calculation of ArrangeInvite, including the width the edit is measured at.
    // The two must stay in step, or the row would get a height it does not fill.
    const Coord2f b = FrameMeasure(button, Coord2f{w, 0});
    const float bw = std::min(b.x, w);
    const float eh = FrameMeasure(edit, Coord2f{w - bw, 0}).y;
    return Coord2f{w, std::max(b.y, eh) + GAP};
}

void Invite::OnCreate(void* const*) {
    const uint32_t frame = FrameId();
    // Makes the roster the page of a scrolling view, so later code has to reach it through
    // RosterOfView and not as a direct child.
    CtlViewContent content = {CHILD_STYLES, PtRosterProc, nullptr};
    FrameCreate(frame, INVITE_ROSTER_STYLES, INVITE_CHILD_ROSTER, UiCtlViewProc, &content,
                nullptr);
    FrameCreate(frame, INVITE_BUTTON_STYLES, INVITE_CHILD_BUTTON, PtPushButtonProc, Word(2),
                nullptr);
    FrameCreate(frame, INVITE_EDIT_STYLES, INVITE_CHILD_EDIT, UiCtlEditProc, nullptr, nullptr);
    for (uint32_t msg : INVITE_MESSAGES)
        FrameRegisterMsg(frame, msg);
    // Comes last, because the refresh inside it looks for the button and edit created above.
    Retarget(frame, this, PtEntrySvc().currentTarget());
}

void Invite::OnDestroy() {
    for (uint32_t msg : INVITE_MESSAGES)
        FrameUnregisterMsg(FrameId(), msg);
}

void Invite::OnNotify(const FrameNotify* n) {
    if (n)
        OnInviteNotify(FrameId(), this, *n);
}

// Message entry of the invite panel. As in the formation panel, UiCtlProc handles the messages
// while no Invite object is found.
int InvitePanelProcImpl(const FrameMsgHdr* hdr, void* p1, void* p2) {
    Invite* v = GmCtlFind<Invite>(hdr);
    const uint32_t frame = hdr->frameId;
    if (!v)
        return UiCtlProc<Invite>(hdr, p1, p2);
    switch (hdr->msgId) {
    case UI_MSG_TARGET_CHANGED:
        // A target change without a parameter counts as agent 0 and goes through the same path, so
        // prompt and button are updated too.
        Retarget(frame, v,
                 p1 ? uint32_t(static_cast<const UiMsgAgentTargetChanged*>(p1)->shown) : 0);
        return 0;
    case PT_MSG_LEADER_CHANGED:
    case PT_MSG_LOCK_CHANGED:
        // Leadership and lock decide whether inviting is possible but not whom it would reach, so
        // the target and the interval are kept.
        RefreshInvite(frame, *v);
        return 0;
    case PT_MSG_HENCHMAN_ADDED:
    case PT_MSG_HENCHMAN_REMOVED:
    case PT_MSG_HERO_ADDED:
    case PT_MSG_HERO_REMOVED:
    case PT_MSG_PLAYER_ADDED:
    case PT_MSG_PLAYER_REMOVED: {
        uint32_t party = 0;
        // Party 0 is the own party. Changes in another party, or a message whose party cannot be
        // found, do not concern the invite row.
        if (!PtPartyOfMessage(hdr->msgId, p1, &party) || party != 0)
            return 0;
        const uint32_t agent = AgentOfPartyMessage(hdr->msgId, p1);
        // When the member who came or went is the current target, what can be invited is worked
        // out again. For others a refresh is enough, as the party's size alone may open or close
        // inviting.
        if (agent && agent == PtEntrySvc().currentTarget())
            Retarget(frame, v, agent);
        else
            RefreshInvite(frame, *v);
        // The refresh can show or hide the invite row, which changes the height the panel
        // measures.
        FrameUpdateSize(frame);
        return 0;
    }
    case FRAME_MSG_RECT_CHANGED:
    case FRAME_MSG_MEASURE:
        if (PtLayoutMsg(hdr, p1, ArrangeInvite, MeasureInvite))
            return 1;
        break;
    default:
        break;
    }
    return UiCtlProc<Invite>(hdr, p1, p2);
}

// ---- Mode toggle ----

constexpr uint32_t TEXT_MODE_ON = 61769;
constexpr uint32_t TEXT_MODE_OFF = 64897;
constexpr float MODE_BUTTON_SIZE = 24.0f;

// Brings text and buttons in line with the party's mode, leader and lock. The panel keeps no state
// of its own, so this can run at any time.
void RefreshMode(uint32_t frame) {
    const PtSvcProcs& svc = PtSvc();
    if (const uint32_t text = FrameGetChild(frame, MODE_CHILD_TEXT))
        CtlTextSetCodedText(text, TextEncodeId(svc.modeFlag() ? TEXT_MODE_ON : TEXT_MODE_OFF));
    const bool enabled = svc.leads() && !svc.membershipLocked();
    for (uint32_t code : {MODE_CHILD_ON, MODE_CHILD_OFF})
        if (const uint32_t button = FrameGetChild(frame, code)) {
            FrameEnable(button, enabled);
            // The image depends on the mode as well as on being enabled. When only the mode flips,
            // enabling changes nothing, so the redraw has to be asked for.
            FrameInvalidateContent(button);
        }
    FrameUpdateSize(frame);
}

void ArrangeMode(uint32_t frame, Coord2f size) {
    float left = 0;
    for (uint32_t code : {MODE_CHILD_ON, MODE_CHILD_OFF})
        if (const uint32_t button = FrameGetChild(frame, code)) {
            // Centred in height: 40 leaves 16 over, so a button sits at 8. A panel lower than 24
            // keeps it at 0.
            FrameSetRect(button, Coord2f{left, std::max(0.0f, (size.y - MODE_BUTTON_SIZE) * 0.5f)},
                         Coord2f{MODE_BUTTON_SIZE, MODE_BUTTON_SIZE});
            left += MODE_BUTTON_SIZE;
        }
    if (const uint32_t text = FrameGetChild(frame, MODE_CHILD_TEXT))
        FrameSetRect(text, Coord2f{left + GAP, 0},
                     Coord2f{std::max(0.0f, size.x - left - GAP), size.y});
}

Coord2f MeasureMode(uint32_t frame, float w) {
    // The text gets what two buttons and the gap leave, 200 - 48 - 2 = 150. With both buttons
    // present this is the width ArrangeMode gives it, so wrapped lines are counted properly.
    const float textWidth = std::max(0.0f, w - 2 * MODE_BUTTON_SIZE - GAP);
    return Coord2f{w, std::max(MODE_BUTTON_SIZE, Height(FrameGetChild(frame, MODE_CHILD_TEXT),
                                                        textWidth))};
}

int ModeTogglePanelProcImpl(const FrameMsgHdr* hdr, void* p1, void* p2) {
    const uint32_t frame = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE: {
        // The base proc sees the create message before the children are made; its result is what
        // creation returns.
        const int result = FrameCallBaseProc(hdr, p1, p2);
        // The two buttons differ only in the value passed at creation, 1 for on and 0 for off.
        FrameCreate(frame, CHILD_STYLES, MODE_CHILD_ON, PtModeToggleProc, Word(1), nullptr);
        FrameCreate(frame, CHILD_STYLES, MODE_CHILD_OFF, PtModeToggleProc, Word(0), nullptr);
        FrameCreate(frame, CHILD_STYLES, MODE_CHILD_TEXT, CtlTextProc, nullptr, nullptr);
        FrameRegisterMsg(frame, UI_MSG_PARTY_MODE_FLAG);
        RefreshMode(frame);
        return result;
    }
    case FRAME_MSG_DESTROY:
        // Undoes the registration made at creation, then lets the base proc finish the
        // destruction.
        FrameUnregisterMsg(frame, UI_MSG_PARTY_MODE_FLAG);
        break;
    case MODE_MSG_REFRESH:
    case UI_MSG_PARTY_MODE_FLAG:
        RefreshMode(frame);
        return 0;
    case FRAME_MSG_RECT_CHANGED:
    case FRAME_MSG_MEASURE:
        if (PtLayoutMsg(hdr, p1, ArrangeMode, MeasureMode))
            return 1;
        break;
    default:
        break;
    }
    return FrameCallBaseProc(hdr, p1, p2);
}

// ---- Join panel ----

// The incoming invitation selected in the join panel's roster; 0 when none.
uint32_t SelectedInvite(uint32_t frame) {
    const uint32_t roster = RosterOfView(FrameGetChild(frame, JOIN_CHILD_ROSTER));
    if (!roster)
        return 0;
    PtSelection s = {};
    // The roster fills the local selection while handling the message. It starts zeroed, so no
    // answer reads as no selection.
    FrameSendMsg(roster, ROSTER_MSG_GET_SELECTION, &s, nullptr);
    if (!s.hasSelection)
        return 0;
    // Only an incoming invitation with an id may be answered. Another member type or id 0 is
    // logged and treated as none, so it is not sent as a party to accept.
    if (s.memberType != MEMBER_TYPE_INVITE_IN || !s.id) {
        LogMsg(LOG_ERROR, "Join panel: selection of type %u id %u is no invitation", s.memberType,
               s.id);
        return 0;
    }
    return s.id;
}

// The buttons are shown to the leader alone, and enabled only with an invitation selected.
void RefreshJoin(uint32_t frame) {
    const bool leads = PtSvc().leads();
    const bool enabled = leads && SelectedInvite(frame) != 0;
    for (uint32_t code : {JOIN_CHILD_ACCEPT, JOIN_CHILD_DECLINE})
        if (const uint32_t button = FrameGetChild(frame, code)) {
            FrameShow(button, leads);
            FrameEnable(button, enabled);
        }
    FrameInvalidateLayout(frame);
}

void Answer(uint32_t frame, bool accept) {
    // The selection is read again at the click, not remembered from the last refresh, so the
    // request goes to what is selected now.
    const uint32_t party = SelectedInvite(frame);
    if (party) {
        if (accept)
            s_procs->accept(party);
        else
            s_procs->decline(party);
    }
    // Both buttons go off after an answer, so the same invitation is not answered twice. They come
    // back through RefreshJoin, when the roster reports a selection or the leader changes.
    for (uint32_t code : {JOIN_CHILD_ACCEPT, JOIN_CHILD_DECLINE})
        if (const uint32_t button = FrameGetChild(frame, code))
            FrameEnable(button, false);
}

void ArrangeJoin(uint32_t frame, Coord2f size) {
    float bottom = 0;
    // Decline is placed first and so lies at the bottom, with accept above it.
    for (uint32_t code : {JOIN_CHILD_DECLINE, JOIN_CHILD_ACCEPT}) {
        const uint32_t button = FrameGetChild(frame, code);
        if (!button || !FrameIsShown(button))
            continue;
        const Coord2f want = FrameMeasure(button, Coord2f{size.x, 0});
        // At least 100 wide, but limited to the panel: a width of 80 gives 80 and a left edge of
        // 0.
        const float w = std::min(std::max(want.x, JOIN_BUTTON_MIN_WIDTH), size.x);
        FrameSetRect(button, Coord2f{(size.x - w) * 0.5f, bottom}, Coord2f{w, want.y});
        bottom += want.y;
    }
    // The invitations take the rest above the buttons. For a member who does not lead, the buttons
    // are hidden and the list reaches the bottom.
    if (const uint32_t roster = FrameGetChild(frame, JOIN_CHILD_ROSTER))
        FrameSetRect(roster, Coord2f{0, bottom}, Coord2f{size.x, std::max(0.0f, size.y - bottom)});
}

// The shown buttons and the invitations above them: the formation places the panel at
// exactly this height, so the roster gets the room its entries want.
Coord2f MeasureJoin(uint32_t frame, float w) {
    float height = Height(FrameGetChild(frame, JOIN_CHILD_ROSTER), w);
    for (uint32_t code : {JOIN_CHILD_DECLINE, JOIN_CHILD_ACCEPT})
        height += Height(FrameGetChild(frame, code), w);
    return Coord2f{w, height};
}

int JoinPanelProcImpl(const FrameMsgHdr* hdr, void* p1, void* p2) {
    const uint32_t frame = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE: {
        // Creation goes to the base proc first, and its result is returned after the children are
        // set up.
        const int result = FrameCallBaseProc(hdr, p1, p2);
        // The style limits this roster to incoming invitations, which SelectedInvite relies on
        // when it rejects other member types.
        CtlViewContent content = {ROSTER_STYLE_INCOMING_INVITES_ONLY, PtRosterProc, nullptr};
        FrameCreate(frame, 0x20200, JOIN_CHILD_ROSTER, UiCtlViewProc, &content, nullptr);
        for (const auto& [code, text] : {std::pair{JOIN_CHILD_ACCEPT, TEXT_ACCEPT},
                                         std::pair{JOIN_CHILD_DECLINE, TEXT_DECLINE}})
            if (const uint32_t button =
                    FrameCreate(frame, ENTER_STYLES, code, UiCtlBtnProc,
                                const_cast<char16_t*>(TextEncodeId(text)), nullptr))
                FrameSetClassFlags(button, UiCtlBtnProc, UI_BTN_FLAT, 0);
        FrameRegisterMsg(frame, PT_MSG_LEADER_CHANGED);
        // Sets the first state: nothing for a member who does not lead, and disabled buttons for a
        // leader with no selection.
        RefreshJoin(frame);
        return result;
    }
    case FRAME_MSG_DESTROY:
        FrameUnregisterMsg(frame, PT_MSG_LEADER_CHANGED);
        return FrameCallBaseProc(hdr, p1, p2);
    case PT_MSG_LEADER_CHANGED:
        RefreshJoin(frame);
        return 0;
    case FRAME_MSG_NOTIFY: {
        if (!p1)
            break;
        const auto& n = *static_cast<const FrameNotify*>(p1);
        if (n.code == JOIN_CHILD_ROSTER && n.notifyId == ROSTER_NOTIFY_SELECTION)
            RefreshJoin(frame);
        else if (n.code == JOIN_CHILD_ROSTER && n.notifyId == ROSTER_NOTIFY_FILLED)
            FrameNotifyParent(frame, JOIN_NOTIFY_HAS_INVITES, n.param1, nullptr);
        else if (n.code == JOIN_CHILD_ACCEPT && n.notifyId == CTLBTN_NOTIFY_CLICK)
            Answer(frame, true);
        else if (n.code == JOIN_CHILD_DECLINE && n.notifyId == CTLBTN_NOTIFY_CLICK)
            Answer(frame, false);
        // Notices also go on to the base proc, whether or not one of the branches matched.
        break;
    }
    case FRAME_MSG_RECT_CHANGED:
    case FRAME_MSG_MEASURE:
        if (PtLayoutMsg(hdr, p1, ArrangeJoin, MeasureJoin))
            return 1;
        break;
    default:
        break;
    }
    return FrameCallBaseProc(hdr, p1, p2);
}

} // namespace ptformation

void PtFormationInstall(const PtFormationProcs* procs) {
    // Null puts the defaults back. Only the pointer is kept, so the caller's table must remain
    // alive while installed.
    ptformation::s_procs = procs ? procs : &ptformation::s_defaults;
}
const PtFormationProcs& PtFormationSvc() {
    return *ptformation::s_procs;
}

uint32_t PtEnterCaption(uint32_t missionType, uint32_t missionFlags, uint32_t mapKind) {
    using namespace ptformation;
    // Tested first, so a mission that posts information keeps this caption even if it is also a
    // countdown entry.
    if (missionFlags & MISSION_FLAG_INFO_ENTRY)
        return TEXT_ENTER_INFO;
    if (!PtIsCountdownEntry(missionType, mapKind)) {
        // Among entries without a countdown, the mission type is looked at before the label flag.
        // A mission of type 9 gets 36701 whether the flag is set or not.
        if (missionType == MISSION_TYPE_CHALLENGE)
            return TEXT_ENTER_CHALLENGE;
        return (missionFlags & MISSION_FLAG_ENTER_LABEL) ? TEXT_ENTER_LABELLED : TEXT_ENTER;
    }
    // Reached only for countdown entries: type 15 gives 61768 and the rest 61767.
    return missionType == MISSION_TYPE_COUNTDOWN ? TEXT_COUNTDOWN_15 : TEXT_COUNTDOWN_4;
}

bool PtCanInvite() {
    const PtSvcProcs& svc = PtSvc();
    // Leading and an open party come before everything else, the guild hall included.
    if (!svc.leads() || svc.membershipLocked())
        return false;
    // In a guild hall the mission's size limits are not applied.
    if (svc.missionType() == ptformation::MISSION_TYPE_GUILD_HALL)
        return true;
    const ConstMissionClientData* m = ptformation::s_procs->mission();
    // Both limits must leave room. With a maximum of 8 members, a party of 7 may invite if its
    // player count is also below maxPlayers, and a party of 8 may not. An unknown mission allows
    // no invitation.
    return m && PtPartySize(0) < m->maxPartySize && svc.playerCount(0) < m->maxPlayers;
}

int PtFormationProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    return ptformation::FormationProcImpl(hdr, p1, p2);
}
int PtInvitePanelProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    return ptformation::InvitePanelProcImpl(hdr, p1, p2);
}
int PtModeTogglePanelProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    return ptformation::ModeTogglePanelProcImpl(hdr, p1, p2);
}
int PtJoinPanelProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    return ptformation::JoinPanelProcImpl(hdr, p1, p2);
}
