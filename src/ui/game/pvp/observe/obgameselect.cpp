/*
 * Drives a window frame and a child panel that work together through frame messages and
 * notifications. Opening the window asks the service for its list, and the list-changed message
 * makes Resync bring the shown games, the picker and the selection into line with the answer. A
 * button press and an expired countdown both end in Observe, which keeps the button off until the
 * request-done message. The panel owns the countdown and the stored preference; after expiry it
 * counts again only when told to restart or when its box is unticked and ticked.
 */
#include "ui/game/pvp/observe/obgameselect.h"

#include "base/rtl/array.h"
#include "base/rtl/log.h"
#include "controls/ctlbutton.h"
#include "controls/ctltext.h"
#include "controls/ctlview.h"
#include "event/frame/frameapi.h"
#include "text/coded.h"
#include "ui/controls/uictlbtn.h"
#include "ui/controls/uictlscroll.h"
#include "ui/game/party/ptsearch.h"
#include "ui/game/party/ptsearchparts.h"
#include "ui/game/pvp/observe/obgamelist.h"
#include "ui/game/pvp/observe/obpicker.h"
#include "ui/game/screen/gmctlbase.h"
#include "ui/root/uiart.h"
#include "ui/root/uitimer.h"

#include <algorithm>

namespace obgameselect {

constexpr uint32_t TEXT_HEADING = 831, TEXT_NO_GAMES = 832, TEXT_CLOSE = 40, TEXT_OBSERVE = 827;
constexpr uint32_t TEXT_AUTO = 50512, TEXT_COUNTDOWN = 50511, TEXT_JOIN = 8;
constexpr uint32_t HEADING_STYLES = 0x100, VIEW_STYLES = 0x20000, BUTTON_STYLES = 0x20100;
constexpr uint32_t AUTO_STYLES = 0x100, CHECK_STYLES = 0x8300, COUNTDOWN_STYLES = 0x24300;
constexpr uint32_t COUNTDOWN_TEXT_STYLE = 7;
constexpr uint32_t TIMER_REFRESH = 0;
constexpr float BUTTON_WIDTH = 120.0f;

// Carries an integer in a pointer-sized message parameter. WordOf reads one back and keeps only
// the low 32 bits.
void* Word(uintptr_t v) {
    return reinterpret_cast<void*>(v);
}
uint32_t WordOf(const void* p) {
    return uint32_t(reinterpret_cast<uintptr_t>(p));
}
void* Coded(const char16_t* coded) {
    return const_cast<char16_t*>(coded);
}
// Sorts ascending and leaves duplicates in, so a caller that walks the result has to skip equal
// neighbours itself.
void SortKeys(CArray<uint32_t>* keys) {
    std::sort(keys->Ptr(), keys->Ptr() + keys->Count());
}

// ---- Auto-observe panel ----

class AutoObserve final : public CGmStackCtl {
  public:
    // Ends the registration made by Restart, which is still in force if the panel goes away in
    // mid-countdown.
    ~AutoObserve() { FrameUnregisterMsg(FrameId(), FRAME_MSG_UPDATE); }
    void OnCreate(void* const*) override {
        const uint32_t check = FrameCreate(FrameId(), CHECK_STYLES, OB_AUTO_CHILD_CHECK,
                                           UiCtlBtnProc, Coded(TextEncodeId(TEXT_AUTO)), nullptr);
        // A stored preference opens the panel ticked and counting. Start is called directly, so
        // the countdown does not depend on the box reporting the change; if it does report,
        // m_running prevents a second countdown text.
        if (ObSvc().prefGetFlag(OB_PREF_AUTO_OBSERVE)) {
            if (check)
                FrameSendMsg(check, CTLBTN_MSG_SET_CHECKED, Word(1), nullptr);
            Start();
        }
    }
    // Counts up from -15 towards 0, so time has run out once the value is no longer negative. The
    // update registration is made again here because Advance drops it at expiry.
    void Restart() {
        UiTimerSetSeconds(&m_countdown, -OB_AUTO_COUNTDOWN_SECONDS);
        FrameRegisterMsg(FrameId(), FRAME_MSG_UPDATE);
        ShowCountdown();
    }
    void OnNotify(const FrameNotify* n) override {
        if (!n || n->code != OB_AUTO_CHILD_CHECK)
            return;
        if (n->notifyId == CTLBTN_NOTIFY_CHECKED)
            Start();
        else if (n->notifyId == CTLBTN_NOTIFY_UNCHECKED)
            Stop();
    }
    void OnUpdate(const FrameMsgUpdate* u) override {
        if (u && m_running)
            Advance(u->elapsed);
    }

  private:
    Coord2f Arrange(Coord2f size, bool place) override {
        Coord2f used{0, 0};
        // When only measuring, the placer gets used to fill in; when placing it gets no such total
        // and the returned size stays zero.
        CPtSearchPlacer p(FrameId(), size, place ? nullptr : &used);
        p.Place(OB_AUTO_CHILD_CHECK, 0x114);
        // The countdown text exists only while auto-observe runs, so its gap and row take up no
        // room otherwise.
        if (FrameGetChild(FrameId(), OB_AUTO_CHILD_COUNTDOWN)) {
            p.Gap(FrameGetTextHeight(FrameId()), FRAME_MARGINS_TOP);
            p.Place(OB_AUTO_CHILD_COUNTDOWN, 0x114);
        }
        return used;
    }
    void ShowCountdown() {
        const uint32_t text = FrameGetChild(FrameId(), OB_AUTO_CHILD_COUNTDOWN);
        if (!text)
            return;
        CArray<char16_t> coded(48), timer(32);
        // One buffer collects the coded caption, a joining space and the formatted time, so the
        // order of the three calls is the order on screen.
        TextBufferEncodeId(&coded, TEXT_COUNTDOWN);
        TextBufferAppend(&coded, TEXT_JOIN, TEXT_PARAM_LITERAL1, u" ", 0u);
        TextBufferAppendCoded(&coded, UiTimerFormat(&m_countdown, &timer));
        CtlTextSetCodedText(text, coded.Ptr());
    }
    void Start() {
        // The preference is written before the early return, so it follows the box even when a
        // countdown already runs.
        ObSvc().prefSetFlag(OB_PREF_AUTO_OBSERVE, 1);
        if (m_running)
            return;
        m_running = true;
        // The text has to be created before Restart, because ShowCountdown returns early without
        // it and the starting value would not appear.
        if (const uint32_t text = FrameCreate(FrameId(), COUNTDOWN_STYLES, OB_AUTO_CHILD_COUNTDOWN,
                                              CtlTextProc, nullptr, nullptr))
            FrameSetTextStyle(text, COUNTDOWN_TEXT_STYLE);
        Restart();
        FrameInvalidateLayout(FrameId());
        FrameUpdateSize(FrameId());
    }
    void Stop() {
        ObSvc().prefSetFlag(OB_PREF_AUTO_OBSERVE, 0);
        if (!m_running)
            return;
        m_running = false;
        if (const uint32_t text = FrameGetChild(FrameId(), OB_AUTO_CHILD_COUNTDOWN))
            FrameDestroy(text);
        // Without this the frame would go on receiving updates after the box is unticked;
        // m_running makes OnUpdate ignore a late one.
        FrameUnregisterMsg(FrameId(), FRAME_MSG_UPDATE);
        FrameInvalidateLayout(FrameId());
        FrameUpdateSize(FrameId());
    }
    void Advance(float elapsed) {
        bool changed = false;
        UiTimerAdvance(&m_countdown, elapsed, &changed);
        // The text is rebuilt only when the timer reports a change, not on every update.
        if (changed)
            ShowCountdown();
        if (UiTimerGetSeconds(&m_countdown) >= 0) {
            // Unregister first: the parent may answer the notification at once with
            // OB_AUTO_MSG_RESTART, which registers again. In the opposite order this call would
            // cancel that new countdown.
            FrameUnregisterMsg(FrameId(), FRAME_MSG_UPDATE);
            FrameNotifyParent(FrameId(), OB_AUTO_NOTIFY_EXPIRED, nullptr, nullptr);
        }
    }

    // Seconds relative to expiry: negative while time is left. After 1 second of a fresh countdown
    // it stands at -14.
    float m_countdown = 0;
    // True from Start to Stop, and so also after the countdown has expired. A further Start then
    // begins nothing; Restart is what sets the time back.
    bool m_running = false;
};

// ---- The window ----

class GameSelect final : public CGmStackCtl {
  public:
    ~GameSelect() {
        FrameUnregisterMsg(FrameId(), UI_MSG_OBSERVE_REQUEST_DONE);
        FrameUnregisterMsg(FrameId(), UI_MSG_OBSERVE_LIST_CHANGED);
    }
    void OnCreate(void* const*) override;
    void OnNotify(const FrameNotify* n) override {
        if (n)
            OnChildNotify(*n);
    }
    void OnTimer(const FrameMsgTimer* t) override;
    void OnUiMsg(uint32_t msgId);

  private:
    uint32_t Child(uint32_t code) const { return FrameGetChild(FrameId(), code); }
    // The button needs both a selected game and no unanswered request, so this must run after each
    // change to m_selected or m_pending.
    void EnableObserve() {
        if (const uint32_t button = Child(OB_SELECT_CHILD_OBSERVE))
            FrameEnable(button, !m_pending && m_selected != 0);
    }
    void Select(uint32_t key);
    void Observe();
    void Resync();
    void UpdatePicker(bool full);
    void AutoPick();
    void OnChildNotify(const FrameNotify& n);
    Coord2f Arrange(Coord2f size, bool place) override;

    // Key of the game Observe will ask for; 0 means none, which is why Resync refuses a listed key
    // of 0.
    uint32_t m_selected = 0;
    // Set by Observe and cleared by the request-done message. It holds back the button but not
    // auto-observe.
    bool m_pending = false;
};

void GameSelect::OnCreate(void* const*) {
    const uint32_t f = FrameId();
    if (const uint32_t heading =
            FrameCreate(f, HEADING_STYLES, OB_SELECT_CHILD_HEADING, CtlTextProc, nullptr, nullptr))
        CtlTextSetCodedText(heading, TextEncodeId(TEXT_HEADING));
    // The list stays hidden until Resync knows whether there are games to show.
    if (const uint32_t list =
            FrameCreate(f, 0, OB_SELECT_CHILD_LIST, ObGameListProc, nullptr, nullptr))
        FrameShow(list, false);
    CtlViewContent content = {0, CtlTextProc, nullptr};
    if (const uint32_t view =
            FrameCreate(f, VIEW_STYLES, OB_SELECT_CHILD_EMPTY, UiCtlViewProc, &content, nullptr)) {
        FrameAddClass(view, UiArtPanelProc, 0);
        if (const uint32_t text = PtSearchViewList(view))
            CtlTextSetCodedText(text, TextEncodeId(TEXT_NO_GAMES));
    }
    FrameCreate(f, BUTTON_STYLES, OB_SELECT_CHILD_CLOSE, UiCtlBtnProc,
                Coded(TextEncodeId(TEXT_CLOSE)), nullptr);
    FrameCreate(f, BUTTON_STYLES, OB_SELECT_CHILD_OBSERVE, UiCtlBtnProc,
                Coded(TextEncodeId(TEXT_OBSERVE)), nullptr);
    FrameCreate(f, AUTO_STYLES, OB_SELECT_CHILD_AUTO, ObAutoObserveProc, nullptr, nullptr);
    // Both registrations come before requestList, so an answer sent during that call would still
    // reach the window.
    FrameRegisterMsg(f, UI_MSG_OBSERVE_REQUEST_DONE);
    FrameRegisterMsg(f, UI_MSG_OBSERVE_LIST_CHANGED);
    m_selected = 0;
    EnableObserve();
    FrameSetTimer(f, TIMER_REFRESH, OB_SELECT_REFRESH_SECONDS);
    ObSvc().requestList();
}

void GameSelect::Select(uint32_t key) {
    if (key == m_selected)
        return;
    m_selected = key;
    EnableObserve();
}

void GameSelect::Observe() {
    if (!m_selected)
        return;
    // Set before the service is called, because a refusal can arrive inside observeGame and clear
    // the flag. Setting it afterwards would leave the button off with no further answer due.
    m_pending = true;
    EnableObserve();
    ObSvc().observeGame(m_selected);
}

// A toggled category changes only which games are excluded, so the short form passes just the
// collapsed keys. The full form, used after the list itself has changed, hands over both sets.
void GameSelect::UpdatePicker(bool full) {
    const uint32_t list = Child(OB_SELECT_CHILD_LIST);
    if (!list)
        return;
    CArray<uint32_t> collapsed, expanded;
    FrameSendMsg(list, OB_LIST_MSG_COLLECT, Word(OB_COLLECT_COLLAPSED), &collapsed);
    if (!full) {
        ObGamePicker().SetExcluded(collapsed);
        return;
    }
    FrameSendMsg(list, OB_LIST_MSG_COLLECT, Word(OB_COLLECT_EXPANDED), &expanded);
    ObGamePicker().Update(collapsed, expanded);
}

// Compares the keys on display with the service's list and sends only the differences, so games
// present in both keep their rows. With 1, 2, 3 shown and 2, 4, 4, 0 received, it removes 1 and 3,
// adds 4 once, and logs the 0 and the second 4.
void GameSelect::Resync() {
    const uint32_t list = Child(OB_SELECT_CHILD_LIST);
    if (!list)
        return;
    CArray<uint32_t> shown;
    FrameSendMsg(list, OB_LIST_MSG_COLLECT, Word(OB_COLLECT_ALL), &shown);
    SortKeys(&shown);
    const ObSvcProcs& svc = ObSvc();
    CArray<ObserveGame> games;
    const uint32_t count = svc.listCount();
    for (uint32_t i = 0; i < count; ++i) {
        ObserveGame game;
        // An entry that can't be read is logged and left out, so a game already shown under its
        // key is removed below.
        if (svc.listEntry(i, &game))
            games.Add(game);
        else
            LogMsg(LOG_ERROR, "Observe: observe list entry %u of %u is missing", i, count);
    }
    // Ordering by key serves both the binary search in listed and the check for equal neighbours.
    // The sort is not stable, so which of two entries with the same key comes first is not fixed.
    std::sort(games.Ptr(), games.Ptr() + games.Count(),
              [](const ObserveGame& a, const ObserveGame& b) { return a.gameKey < b.gameKey; });
    auto listed = [&games](uint32_t key) {
        const ObserveGame* begin = games.Ptr();
        const ObserveGame* end = begin + games.Count();
        const ObserveGame* found = std::lower_bound(
            begin, end, key, [](const ObserveGame& g, uint32_t k) { return g.gameKey < k; });
        return found != end && found->gameKey == key;
    };
    // The collected keys may contain repeats; comparing with the previous one sends a single
    // removal per key.
    for (uint32_t i = 0; i < shown.Count(); ++i)
        if ((i == 0 || shown[i - 1] != shown[i]) && !listed(shown[i]))
            FrameSendMsg(list, OB_LIST_MSG_REMOVE, Word(shown[i]), nullptr);
    for (uint32_t i = 0; i < games.Count(); ++i) {
        const uint32_t key = games[i].gameKey;
        // The server's list may repeat a key or carry 0; neither names a game to show twice.
        if (!key || (i && games[i - 1].gameKey == key)) {
            LogMsg(LOG_ERROR, "Observe: game key %u is 0 or repeated in the list; ignored", key);
            continue;
        }
        // Shown still holds the keys from before the removals. That does no harm, as a removed key
        // is by definition not among the games.
        if (!std::binary_search(shown.Ptr(), shown.Ptr() + shown.Count(), key))
            FrameSendMsg(list, OB_LIST_MSG_ADD, &games[i], nullptr);
    }
    // Runs after the removals and additions, so that the picker receives the keys the list now
    // holds.
    UpdatePicker(true);
    // An existing selection is left alone. Otherwise the list chooses its first game, and first
    // stays 0 if it has none to give.
    if (!m_selected) {
        uint32_t first = 0;
        FrameSendMsg(list, OB_LIST_MSG_SELECT_FIRST, nullptr, &first);
        m_selected = first;
        EnableObserve();
    }
    FrameShow(list, count != 0);
    if (const uint32_t empty = Child(OB_SELECT_CHILD_EMPTY))
        FrameShow(empty, count == 0);
    FrameInvalidateLayout(FrameId());
}

// Asks the service for the picked key again, since the game may have ended since the last refresh.
// A successful pick leaves the countdown expired; with no usable pick the panel is told to start
// over.
void GameSelect::AutoPick() {
    const uint32_t key = ObGamePicker().Pick();
    ObserveGame game;
    if (key && ObSvc().findGame(key, &game)) {
        Select(key);
        Observe();
        return;
    }
    if (const uint32_t panel = Child(OB_SELECT_CHILD_AUTO))
        FrameSendMsg(panel, OB_AUTO_MSG_RESTART, nullptr, nullptr);
}

void GameSelect::OnChildNotify(const FrameNotify& n) {
    switch (n.code) {
    case OB_SELECT_CHILD_LIST:
        if (n.notifyId == OB_LIST_NOTIFY_TOGGLED)
            UpdatePicker(false);
        else if (n.notifyId == OB_LIST_NOTIFY_ACTIVATE) {
            // Activating a row goes through the button's own click, so it meets the same m_pending
            // check as a press.
            if (const uint32_t button = Child(OB_SELECT_CHILD_OBSERVE))
                FrameSendMsg(button, CTLBTN_MSG_CLICK, nullptr, nullptr);
        } else if (n.notifyId == OB_LIST_NOTIFY_SELECTED)
            Select(WordOf(n.param1));
        break;
    case OB_SELECT_CHILD_CLOSE:
        if (n.notifyId == CTLBTN_NOTIFY_CLICK)
            FrameClose(FrameId());
        break;
    case OB_SELECT_CHILD_OBSERVE:
        // A press that reaches the button while it is disabled (a double click in the list)
        // asks nothing; auto-observe still asks when its countdown runs out.
        if (n.notifyId == CTLBTN_NOTIFY_CLICK && !m_pending)
            Observe();
        break;
    case OB_SELECT_CHILD_AUTO:
        if (n.notifyId == OB_AUTO_NOTIFY_EXPIRED)
            AutoPick();
        break;
    default:
        break;
    }
}

void GameSelect::OnUiMsg(uint32_t msgId) {
    if (msgId == UI_MSG_OBSERVE_REQUEST_DONE) {
        m_pending = false;
        EnableObserve();
    } else if (msgId == UI_MSG_OBSERVE_LIST_CHANGED) {
        Resync();
    }
}

Coord2f GameSelect::Arrange(Coord2f size, bool place) {
    Coord2f used{0, 0};
    CPtSearchPlacer p(FrameId(), size, place ? nullptr : &used);
    const float line = FrameGetTextHeight(FrameId());
    p.Place(OB_SELECT_CHILD_HEADING, 0x130);
    p.Gap(line, FRAME_MARGINS_TOP);
    p.Place(OB_SELECT_CHILD_AUTO, 0x130);
    p.Gap(line, FRAME_MARGINS_TOP);
    // The remaining area is kept so the buttons can be placed in it and then be undone from the
    // running rectangle. The tallest shown button is taken off the bottom instead: heights of 20
    // and 24 reserve 24.
    const Rect2f bottom = p.Rect();
    FrameMarginsParams width{0x1, Coord2f{BUTTON_WIDTH, 0}, {}, {}};
    p.Place(OB_SELECT_CHILD_CLOSE, 0x89, &width);
    p.Place(OB_SELECT_CHILD_OBSERVE, 0x89, &width);
    float buttons = 0;
    for (uint32_t code : {OB_SELECT_CHILD_CLOSE, OB_SELECT_CHILD_OBSERVE})
        if (const uint32_t button = Child(code); button && FrameIsShown(button))
            buttons = std::max(buttons, FrameGetDesiredSize(button).y);
    p.Rect() = bottom;
    p.Gap(buttons, FRAME_MARGINS_BOTTOM);
    const Rect2f body = p.Rect();
    p.Place(OB_SELECT_CHILD_LIST, 0x60);
    // The list and the no-games view get the same area, since Resync shows just one of them at a
    // time.
    p.Rect() = body;
    p.Place(OB_SELECT_CHILD_EMPTY, 0x60);
    return used;
}

void GameSelect::OnTimer(const FrameMsgTimer* t) {
    if (t && t->code == TIMER_REFRESH) {
        ObSvc().requestList();
        // Setting the timer again here is what keeps the refresh going after the first one.
        FrameSetTimer(FrameId(), TIMER_REFRESH, OB_SELECT_REFRESH_SECONDS);
    }
}

} // namespace obgameselect

int ObGameSelectProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    using obgameselect::GameSelect;
    // These messages go to the object only when the frame already holds one; the base procedure
    // still gets them afterwards. Everything else, including creation, takes the common path.
    if ((hdr->msgId == UI_MSG_OBSERVE_REQUEST_DONE || hdr->msgId == UI_MSG_OBSERVE_LIST_CHANGED) &&
        hdr->param && *hdr->param) {
        GmCtlFind<GameSelect>(hdr)->OnUiMsg(hdr->msgId);
        return FrameCallBaseProc(hdr, p1, p2);
    }
    return UiCtlProc<GameSelect>(hdr, p1, p2);
}

int ObAutoObserveProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    using obgameselect::AutoObserve;
    // Restart is handled completely here, without the base procedure. Before the panel's object
    // exists the message falls through to the common path.
    if (hdr->msgId == OB_AUTO_MSG_RESTART && hdr->param && *hdr->param) {
        GmCtlFind<AutoObserve>(hdr)->Restart();
        return 1;
    }
    return UiCtlProc<AutoObserve>(hdr, p1, p2);
}
