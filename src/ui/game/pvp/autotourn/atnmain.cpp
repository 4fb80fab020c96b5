/*
 * Runs a tournament window with two children, a list panel and a parties view, of which Show makes
 * one visible. Frame messages enter through AutoTournMainProc and reach Main, which answers child
 * notices and game messages by sending messages down to the children. Main holds the current
 * tournament, instance and mode, and a timer keeps touching the shown instance. A close asked for
 * during a send to the parties view is held back until AutoTournMainProc has finished the message.
 */
#include "ui/game/pvp/autotourn/atnmain.h"

#include "agent/agent.h"
#include "base/rtl/log.h"
#include "controls/ctlbutton.h"
#include "controls/ctltext.h"
#include "event/frame/frameapi.h"
#include "game/char/chcliapi.h"
#include "game/char/chclinote.h"
#include "game/mission/msclitourn.h"
#include "game/party/pycliparty.h"
#include "text/coded.h"
#include "ui/controls/uictlbtn.h"
#include "ui/game/party/ptsearchparts.h"
#include "ui/game/pvp/autotourn/atntourn.h"
#include "ui/game/screen/gmctlbase.h"

#include <algorithm>

namespace atnmain {

constexpr uint32_t TEXT_NO_AGENT_TITLE = 63120;
constexpr uint32_t TEXT_HEADING = 59773, TEXT_CLOSE = 40, TEXT_VIEW = 59774;
constexpr uint32_t HEADING_STYLES = 0x100, BUTTON_STYLES = 0x20100, CHILD_STYLES = 0x100;
constexpr uint32_t TIMER_TOUCH = 0;
constexpr float BUTTON_WIDTH = 120.0f;
// MODE_NONE holds only until OnCreate calls Show. In that mode Refresh sends nothing and Touch
// only restarts the timer.
constexpr uint32_t MODE_PARTIES = 0, MODE_LIST = 1, MODE_NONE = 2;

// ---- List panel ----

class ListPanel final : public CGmStackCtl {
  public:
    void OnCreate(void* const*) override {
        const uint32_t f = FrameId();
        if (const uint32_t heading = FrameCreate(f, HEADING_STYLES, ATN_PANEL_CHILD_HEADING,
                                                 CtlTextProc, nullptr, nullptr))
            CtlTextSetCodedText(heading, TextEncodeId(TEXT_HEADING));
        FrameCreate(f, 0, ATN_PANEL_CHILD_LIST, AutoTournListProc, nullptr, nullptr);
        FrameCreate(f, BUTTON_STYLES, ATN_PANEL_CHILD_CLOSE, UiCtlBtnProc,
                    AtnCoded(TextEncodeId(TEXT_CLOSE)), nullptr);
        // View starts disabled to match m_selected being 0; a selection notice from the list
        // enables it.
        if (const uint32_t view = FrameCreate(f, BUTTON_STYLES, ATN_PANEL_CHILD_VIEW, UiCtlBtnProc,
                                              AtnCoded(TextEncodeId(TEXT_VIEW)), nullptr))
            FrameEnable(view, false);
    }
    // Main sends its list messages to this panel, not to the list itself, and
    // AutoTournListPanelProc hands them on through here.
    void Pass(uint32_t msgId) {
        if (const uint32_t list = FrameGetChild(FrameId(), ATN_PANEL_CHILD_LIST))
            FrameSendMsg(list, msgId, nullptr, nullptr);
    }
    void OnNotify(const FrameNotify* n) override {
        if (n)
            OnChildNotify(*n);
    }
    uint32_t Selected() const { return m_selected; }

  private:
    // The order of placing matters: heading, gap and button row take their space first, and the
    // list is placed last in what remains. When place is true the placer gets no size to fill in,
    // so the result stays 0, 0.
    Coord2f Arrange(Coord2f size, bool place) override {
        Coord2f used{0, 0};
        CPtSearchPlacer p(FrameId(), size, place ? nullptr : &used);
        const float line = FrameGetTextHeight(FrameId());
        p.Place(ATN_PANEL_CHILD_HEADING, 0x130);
        p.Gap(line, FRAME_MARGINS_TOP);
        AtnPlaceButtonRow(&p, FrameId(), ATN_PANEL_CHILD_CLOSE, ATN_PANEL_CHILD_VIEW);
        p.Place(ATN_PANEL_CHILD_LIST, 0x60);
        return used;
    }
    void OnChildNotify(const FrameNotify& n) {
        switch (n.code) {
        case ATN_PANEL_CHILD_CLOSE:
            if (n.notifyId == CTLBTN_NOTIFY_CLICK)
                FrameNotifyParent(FrameId(), ATN_PANEL_NOTIFY_CLOSE, nullptr, nullptr);
            break;
        case ATN_PANEL_CHILD_VIEW:
            // Without a selection the click is dropped, so the window never gets a view notice for
            // tournament 0, which Show would take as a request for the list.
            if (n.notifyId == CTLBTN_NOTIFY_CLICK && m_selected)
                FrameNotifyParent(FrameId(), ATN_PANEL_NOTIFY_VIEW, AtnWord(m_selected), nullptr);
            break;
        case ATN_PANEL_CHILD_LIST:
            if (n.notifyId == ATN_LIST_NOTIFY_ACTIVATE) {
                // Activating a row presses the View button instead of notifying the window
                // directly, so both ways of opening a tournament share the button's case above.
                if (const uint32_t view = FrameGetChild(FrameId(), ATN_PANEL_CHILD_VIEW))
                    FrameSendMsg(view, CTLBTN_MSG_CLICK, nullptr, nullptr);
            } else if (n.notifyId == ATN_LIST_NOTIFY_SELECTED) {
                m_selected = AtnWordOf(n.param1);
                if (const uint32_t view = FrameGetChild(FrameId(), ATN_PANEL_CHILD_VIEW))
                    FrameEnable(view, m_selected != 0);
            }
            break;
        default:
            break;
        }
    }

    // Tournament id of the selected row, 0 when nothing is selected.
    uint32_t m_selected = 0;
};

// ---- The window ----

class Main final : public CGmStackCtl {
  public:
    // Walks the same table as the registration in OnCreate, so a message added to s_uiMsgs is both
    // registered and unregistered.
    ~Main() {
        for (uint32_t msg : s_uiMsgs)
            FrameUnregisterMsg(FrameId(), msg);
    }
    void OnCreate(void* const* record) override {
        const auto* opened =
            record ? static_cast<const UiMsgCharAutoTournOpened*>(record[0]) : nullptr;
        // The agent serves for the title. Without a create record, or when the agent is no longer
        // valid or has no name, the fixed title text is used.
        m_agent = opened ? uint32_t(opened->agent) : 0;
        const uint32_t f = FrameId();
        const char16_t* name =
            m_agent && AgentIsValid(m_agent) ? CharCliAgentGetName(m_agent) : nullptr;
        FrameSetTitle(f, name ? name : TextEncodeId(TEXT_NO_AGENT_TITLE));
        FrameCreate(f, CHILD_STYLES, ATN_MAIN_CHILD_LIST, AutoTournListPanelProc, nullptr, nullptr);
        FrameCreate(f, CHILD_STYLES, ATN_MAIN_CHILD_PARTIES, AutoTournPartiesProc, nullptr,
                    nullptr);
        for (uint32_t msg : s_uiMsgs)
            FrameRegisterMsg(f, msg);
        FrameBroadcastMsg(UI_MSG_AUTOTOURN_SHOWN, AtnWord(1), nullptr);
        // Comes last because Show sends to and shows the children, which must exist by then.
        // Tournament 0 opens the list.
        Show(0, 0);
    }
    void OnDestroy() override { FrameBroadcastMsg(UI_MSG_AUTOTOURN_SHOWN, AtnWord(0), nullptr); }
    void OnNotify(const FrameNotify* n) override {
        if (n)
            OnChildNotify(*n);
    }
    void OnTimer(const FrameMsgTimer* t) override {
        if (t && t->code == TIMER_TOUCH)
            Touch();
    }
    void OnUiMsg(uint32_t msgId, void* p1, void* p2);
    void Show(uint32_t tournament, uint32_t instance);

  private:
    // Keep this table and IsUiMsg in step: a message listed only here is registered, but
    // MainMessage does not pass it to OnUiMsg.
    static constexpr uint32_t s_uiMsgs[] = {UI_MSG_TOURN_CHANGED, UI_MSG_TOURN_BATCH_DONE,
                                            UI_MSG_TOURN_UPDATED, UI_MSG_AUTOTOURN_QUERY_SHOWN};
    uint32_t Child(uint32_t code) const { return FrameGetChild(FrameId(), code); }
    void ToParties(uint32_t msg, uintptr_t p1 = 0) {
        if (const uint32_t v = Child(ATN_MAIN_CHILD_PARTIES)) {
            // A count and not a flag, because sends can nest: if the view answers with an instance
            // notice, Show sends again, the count goes from 1 to 2 and back to 1, and the outer
            // send still counts as running.
            ++m_sending;
            FrameSendMsg(v, msg, AtnWord(p1), nullptr);
            --m_sending;
        }
    }
    void ToList(uint32_t msg) {
        if (const uint32_t v = Child(ATN_MAIN_CHILD_LIST))
            FrameSendMsg(v, msg, nullptr, nullptr);
    }
    // Timers pile up in the frame system: restarting drops the pending one first, so that a
    // shown tournament is touched once per period however often the window refreshes.
    void Restart() {
        FrameKillTimer(FrameId(), TIMER_TOUCH);
        FrameSetTimer(FrameId(), TIMER_TOUCH, ATN_TOUCH_SECONDS);
    }
    void SetInstance(uint32_t instance);
    void Touch();
    void Refresh();
    void OnChildNotify(const FrameNotify& n);
    Coord2f Arrange(Coord2f size, bool place) override {
        Coord2f used{0, 0};
        // Each child gets a new placer that starts from the full size, so the two views cover the
        // same area and Show decides which one is seen.
        for (uint32_t code : {ATN_MAIN_CHILD_PARTIES, ATN_MAIN_CHILD_LIST}) {
            CPtSearchPlacer p(FrameId(), size, place ? nullptr : &used);
            p.Place(code, 0x60);
        }
        return used;
    }

  public:
    // The parties view asks to close the window when its tournament is gone, possibly while
    // this window is still sending to it: the close then waits until the window's own message
    // is done, since the code that sent goes on using the window.
    void CloseSoon() {
        if (m_sending)
            m_closePending = true;
        else
            FrameClose(FrameId());
    }
    // Gives true once per request. If the view asks to close during a send, the nested call that
    // carried its notice finds m_sending at 1 and leaves the request standing; the outer call
    // finds 0 and takes it.
    bool TakePendingClose() {
        const bool pending = m_closePending && !m_sending;
        if (pending)
            m_closePending = false;
        return pending;
    }

  private:
    uint32_t m_sending = 0;
    bool m_closePending = false;
    uint32_t m_agent = 0;
    uint32_t m_instanceId = 0;
    // Keeps its value when the window goes back to the list, so code that means the shown
    // tournament must test m_mode as well.
    uint32_t m_tournId = 0;
    uint32_t m_mode = MODE_NONE;
};

// Settles the instance of m_tournId, which must be set first. A nonzero argument is taken as it
// is; 0 means choose: the remembered instance, else the own one, else 1. The result is remembered
// for the next visit.
void Main::SetInstance(uint32_t a) {
    const uint32_t t = m_tournId;
    if (!a) {
        a = AutoTournRememberedInstance(t);
        AtnTournament tourn;
        const uint32_t count = AtnSvc().getTournament(t, &tourn) ? tourn.instanceCount : 0;
        // A remembered instance counts only from 1 to instanceCount - 1. With a count of 3, a
        // remembered 2 is kept and a 3 is replaced. If the tournament can't be read the count is
        // 0, so nothing remembered passes.
        if (a == 0 || a >= count) {
            a = AtnSvc().ownInstance(t);
            if (!a)
                a = 1;
        }
    }
    AutoTournRemember(t, a);
    m_instanceId = a;
    ToParties(ATN_PARTIES_MSG_INSTANCE, a);
    ToParties(ATN_PARTIES_MSG_FILTER, AtnSvc().prefGetValue(ATN_PREF_FILTER));
}

// Tournament 0 shows the list, whatever the instance. Otherwise the view gets the tournament id
// before SetInstance sends the instance and filter that belong to it, and the final refresh goes
// out once all of these are in place.
void Main::Show(uint32_t t, uint32_t a) {
    if (t) {
        m_tournId = t;
        ToParties(ATN_PARTIES_MSG_TOURNAMENT, t);
        SetInstance(a);
        m_mode = MODE_PARTIES;
    } else {
        m_mode = MODE_LIST;
    }
    if (const uint32_t v = Child(ATN_MAIN_CHILD_PARTIES))
        FrameShow(v, m_mode == MODE_PARTIES);
    if (const uint32_t v = Child(ATN_MAIN_CHILD_LIST))
        FrameShow(v, m_mode == MODE_LIST);
    Touch();
    Refresh();
    if (m_mode == MODE_PARTIES)
        ToParties(ATN_PARTIES_MSG_REFRESH);
    Restart();
}

void Main::Touch() {
    if (m_mode == MODE_PARTIES && m_tournId && m_instanceId)
        AtnSvc().touch(m_tournId, m_instanceId);
    // Restarts in every mode, so the timer keeps running while the list is shown and there is
    // nothing to touch.
    Restart();
}

void Main::Refresh() {
    if (m_mode == MODE_PARTIES) {
        ToParties(ATN_PARTIES_MSG_UPDATED);
    } else if (m_mode == MODE_LIST) {
        ToList(ATN_LIST_MSG_REFILL);
        ToList(ATN_LIST_MSG_REGISTERED);
    }
}

void Main::OnChildNotify(const FrameNotify& n) {
    if (n.code == ATN_MAIN_CHILD_PARTIES) {
        switch (n.notifyId) {
        case ATN_PARTIES_NOTIFY_BACK:
            Show(0, 0);
            break;
        case ATN_PARTIES_NOTIFY_CLOSE:
            CloseSoon();
            break;
        case ATN_PARTIES_NOTIFY_INSTANCE:
            // Goes through Show with the same tournament, so the new instance is also remembered
            // and touched at once.
            Show(m_tournId, AtnWordOf(n.param1));
            break;
        case ATN_PARTIES_NOTIFY_FILTER:
            // The view doesn't apply its filter choice by itself: the window sends the value back
            // to it, then asks for a refresh.
            ToParties(ATN_PARTIES_MSG_FILTER, AtnWordOf(n.param1));
            if (m_mode == MODE_PARTIES)
                ToParties(ATN_PARTIES_MSG_REFRESH);
            Restart();
            break;
        default:
            break;
        }
    } else if (n.code == ATN_MAIN_CHILD_LIST) {
        if (n.notifyId == ATN_PANEL_NOTIFY_CLOSE)
            FrameClose(FrameId());
        else if (n.notifyId == ATN_PANEL_NOTIFY_VIEW)
            Show(AtnWordOf(n.param1), 0);
    }
}

void Main::OnUiMsg(uint32_t msgId, void* p1, void* p2) {
    switch (msgId) {
    case UI_MSG_TOURN_CHANGED:
        if (m_mode == MODE_LIST)
            ToList(ATN_LIST_MSG_REGISTERED);
        break;
    case UI_MSG_TOURN_BATCH_DONE:
        Refresh();
        if (m_mode == MODE_PARTIES)
            ToParties(ATN_PARTIES_MSG_REFRESH);
        Restart();
        break;
    case UI_MSG_TOURN_UPDATED: {
        const auto* words = static_cast<const uintptr_t*>(p1);
        // The payload is two words, tournament id and instance. An update for another instance, or
        // one that comes while the list is shown, only restarts the timer.
        if (words && words[0] == m_tournId && words[1] == m_instanceId && m_mode == MODE_PARTIES)
            ToParties(ATN_PARTIES_MSG_REFRESH);
        Restart();
        break;
    }
    case UI_MSG_AUTOTOURN_QUERY_SHOWN:
        // The answer record may come in either parameter, and p1 is taken first. Writing 1 into it
        // is the whole answer.
        if (void* out = p1 ? p1 : p2)
            static_cast<UiMsgButton2Query*>(out)->refused = 1;
        else
            LogMsg(LOG_ERROR, "AutoTourn: a shown query came without its answer word");
        break;
    default:
        break;
    }
}

bool IsUiMsg(uint32_t msgId) {
    return msgId == UI_MSG_TOURN_CHANGED || msgId == UI_MSG_TOURN_BATCH_DONE ||
           msgId == UI_MSG_TOURN_UPDATED || msgId == UI_MSG_AUTOTOURN_QUERY_SHOWN;
}

} // namespace atnmain

// Puts two buttons side by side at the bottom and takes their strip off the placer's rectangle.
void AtnPlaceButtonRow(CPtSearchPlacer* p, uint32_t frame, uint32_t outer, uint32_t inner) {
    const Rect2f rest = p->Rect();
    FrameMarginsParams width{0x1, Coord2f{atnmain::BUTTON_WIDTH, 0}, {}, {}};
    p->Place(outer, 0x89, &width);
    p->Place(inner, 0x89, &width);
    float buttons = 0;
    for (uint32_t code : {outer, inner})
        if (const uint32_t b = FrameGetChild(frame, code); b && FrameIsShown(b))
            buttons = std::max(buttons, FrameGetDesiredSize(b).y);
    // Placing the buttons used up part of the rectangle, so it is restored and one full-width
    // strip is cut from the bottom instead. Its height is the taller shown button plus a text
    // line: heights 24 and 20 with a line of 16 take 40. A hidden button adds nothing.
    p->Rect() = rest;
    p->Gap(buttons + FrameGetTextHeight(frame), FRAME_MARGINS_BOTTOM);
}

namespace atnmain {

int MainMessage(const FrameMsgHdr* hdr, void* p1, void* p2) {
    // The object behind the frame may not exist yet or may be gone, and the code below uses what
    // GmCtlFind returns without a test. Such messages go straight to UiCtlProc.
    if (hdr->param && *hdr->param) {
        if (IsUiMsg(hdr->msgId)) {
            GmCtlFind<Main>(hdr)->OnUiMsg(hdr->msgId, p1, p2);
            // The base proc still gets these messages after the window has handled them.
            return FrameCallBaseProc(hdr, p1, p2);
        }
        if (hdr->msgId == ATN_MAIN_MSG_SHOW) {
            Main* main = GmCtlFind<Main>(hdr);
            main->Show(AtnWordOf(p1), 0);
            // Only this outside request sends the show-back message; opening a tournament from the
            // list panel doesn't.
            if (const uint32_t v = FrameGetChild(hdr->frameId, ATN_MAIN_CHILD_PARTIES))
                FrameSendMsg(v, ATN_PARTIES_MSG_SHOW_BACK, nullptr, nullptr);
            return 1;
        }
    }
    return UiCtlProc<Main>(hdr, p1, p2);
}

} // namespace atnmain

int AutoTournMainProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    using atnmain::Main;
    const int result = atnmain::MainMessage(hdr, p1, p2);
    // A close asked for while the message ran happens now that nothing uses the window (the
    // message itself may have ended the window: then there is nothing to look at).
    const uint32_t frame = hdr->frameId;
    // The order of the tests matters: the frame must prove valid and not be on its way out before
    // hdr->param is read and the object looked up.
    if (hdr->msgId != FRAME_MSG_DESTROY && frame && FrameIsValid(frame) &&
        !FrameIsDestroying(frame) && hdr->param && *hdr->param &&
        GmCtlFind<Main>(hdr)->TakePendingClose())
        FrameClose(frame);
    return result;
}

int AutoTournListPanelProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    using atnmain::ListPanel;
    // These two messages are meant for the list inside the panel, so they are relayed and not
    // given to the panel's own control code.
    if ((hdr->msgId == ATN_LIST_MSG_REFILL || hdr->msgId == ATN_LIST_MSG_REGISTERED) &&
        hdr->param && *hdr->param) {
        GmCtlFind<ListPanel>(hdr)->Pass(hdr->msgId);
        return 1;
    }
    return UiCtlProc<ListPanel>(hdr, p1, p2);
}
