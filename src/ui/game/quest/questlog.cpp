/*
 * Runs a window with a quest list above and the detail of one selected entry below, keeping both
 * in step with quest messages and the player's clicks. QuestLogProc is the entry: it hands the
 * registered quest messages to UiMessage, answers the tag query itself and leaves the rest to
 * UiCtlProc, which drives the CQuestLog callbacks. Messages and list notifications both end in
 * Select, which updates the list, the detail pane and the abandon button from m_shown. Game calls
 * go through the QuestSvc table, so they can be swapped. The children have to exist before quests
 * are added or selected, because sends to a missing child are dropped.
 */
#include "ui/game/quest/questlog.h"

#include "base/rtl/array.h"
#include "base/rtl/log.h"
#include "base/rtl/upcall.h"
#include "const/const.h"
#include "controls/ctlbutton.h"
#include "controls/ctldef.h"
#include "controls/ctltext.h"
#include "controls/ctlview.h"
#include "controls/dialog/dlgmsg.h"
#include "event/frame/frameapi.h"
#include "game/char/chcliapi.h"
#include "game/mission/mscliapi.h"
#include "text/coded.h"
#include "ui/account/msgdlgbtn.h"
#include "ui/controls/uictlbtn.h"
#include "ui/controls/uictldlg.h"
#include "ui/controls/uictlinstance.h"
#include "ui/controls/uictlscroll.h"
#include "ui/root/uitip.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <iterator>

namespace questlog {

constexpr uint32_t HEADER_STYLES = 0x90100, HEADER_TEXT_STYLE = 8;
constexpr uint32_t HEADER_COLOR = 0xffffeab8;
constexpr uint32_t VIEW_STYLES = 0x20100, BUTTON_STYLES = 0x20100, CONFIRM_STYLES = 0x89000;
constexpr uint32_t TEXT_HEADER_LIST = 1120, TEXT_HEADER_DETAIL = 1128, TEXT_ABANDON = 1117;
constexpr uint32_t TEXT_CONFIRM = 1118, TEXT_OK = 23, TEXT_CANCEL = 24;
constexpr uint32_t BOX_NOTIFY_CONFIRM = 10;
constexpr uint32_t TIP_PLACEMENT = 4, TIP_OFFSET = 2;
constexpr float GAP = 4, MIN_BUTTON_WIDTH = 100, LIST_SHARE = 0.4f;
// OnCreate, OnDestroy and QuestIsLogMessage all walk this array, so registration and dispatch stay
// in step. A message added here also needs handling in UiMessage.
constexpr uint32_t LOG_MESSAGES[] = {QUEST_UI_MSG_ADDED, QUEST_UI_MSG_REMOVED, QUEST_UI_MSG_SELECT,
                                     QUEST_UI_MSG_OBJECTIVE_ADDED};

// The server abandons its active quest: the quest becomes the active one first.
void Abandon(uint32_t code) {
    uint32_t active = 0;
    // The send takes no quest code, so the right quest has to be active first. The switch is
    // skipped when code is already active, and done when there is no active quest at all.
    if (!CharCliChallengeGetActive(&active, nullptr, nullptr) || active != code)
        CharCliChallengeSetActive(code);
    CharCliChallengeSendAbandon();
}
uint32_t MapName(uint32_t map) {
    // The range check comes before the lookup. An id of MISSIONS or more and a null record both
    // give 0, which callers read as unknown.
    const ConstMissionClientData* m = map < MISSIONS ? ConstMissionGet(map) : nullptr;
    return m ? m->name : 0;
}
uint32_t CurrentMapName() {
    return MapName(MissionCliGetMissionId());
}

// Two entries differ from plain forwarding: abandon goes through the wrapper above to get its
// activation step, and a null messageBox makes AskAbandon fall back to the game's dialog.
constexpr QuestSvcProcs s_questDefaults = {
    .challengeEnum = CharCliChallengeEnum,
    .challengeGetInfo = CharCliChallengeGetInfo,
    .challengeGetDescription = CharCliChallengeGetDescription,
    .challengeGetActive = CharCliChallengeGetActive,
    .objectiveEnum = CharCliObjectiveEnum,
    .objectiveGetInfo = CharCliObjectiveGetInfo,
    .setActive = CharCliChallengeSetActive,
    .clearActive = CharCliChallengeClearActive,
    .abandon = Abandon,
    .sendRequest = CharCliChallengeSendRequest,
    .missionGetMap = MissionCliGetMap,
    .currentMapName = CurrentMapName,
    .mapName = MapName,
    .messageBox = nullptr,
};
constinit CUpcall<QuestSvcProcs> s_questSvc(&s_questDefaults);

void* LogW(uintptr_t v) {
    return reinterpret_cast<void*>(v);
}

class CQuestLog : public CUiCtl {
  public:
    void OnCreate(void* const*) override {
        const uint32_t f = FrameId();
        Header(QUEST_LOG_CHILD_HEADER_LIST, TEXT_HEADER_LIST);
        const CtlViewContent list = {0, QuestListProc, nullptr};
        FrameCreate(f, VIEW_STYLES, QUEST_LOG_CHILD_LIST_VIEW, UiCtlViewProc,
                    const_cast<CtlViewContent*>(&list), nullptr);
        Header(QUEST_LOG_CHILD_HEADER_DETAIL, TEXT_HEADER_DETAIL);
        FrameCreate(f, BUTTON_STYLES, QUEST_LOG_CHILD_ABANDON, UiCtlBtnProc,
                    const_cast<char16_t*>(TextEncodeId(TEXT_ABANDON)), nullptr);
        FrameCreate(f, VIEW_STYLES, QUEST_LOG_CHILD_DETAIL_VIEW, UiCtlViewProc, nullptr, nullptr);

        const QuestSvcProcs& s = QuestSvc();
        uint32_t index = 0;
        // A negative code ends the enumeration; index is the cursor carried from call to call.
        for (int32_t code; (code = s.challengeEnum(&index)) >= 0;)
            ListAdd(QuestTag{QUEST_TYPE_CHALLENGE, code});
        uint32_t objective = 0;
        // One objective is enough to know there is a mission entry; the single mission tag stands
        // for all objectives.
        const bool mission = s.objectiveEnum(&objective) >= 0;
        if (mission)
            ListAdd(QUEST_TAG_MISSION);
        uint32_t active = 0;
        AgentPoint marker = {};
        const bool hasActive = s.challengeGetActive(&active, &marker, nullptr);
        const bool hasMarker = std::isfinite(marker.x) || std::isfinite(marker.y);
        // The bound keeps the cast to a signed code from going negative: 0x80000000 would turn
        // into -2147483648.
        Select(QuestFirstSelection(hasActive && active < 0x80000000u, int32_t(active), hasMarker,
                                   mission),
               true);
        // Select returns early when the first choice equals the initial none tag, as in an empty
        // log, so the button state has to be set here as well.
        UpdateAbandon();
        for (uint32_t m : LOG_MESSAGES)
            FrameRegisterMsg(f, m);
    }
    void OnDestroy() override {
        for (uint32_t m : LOG_MESSAGES)
            FrameUnregisterMsg(FrameId(), m);
    }
    void UiMessage(uint32_t msg, const void* payload) {
        // Handled before the payload is read as a quest id, since this message concerns the
        // mission entry. That entry is selected only if the list has no selection, so a new
        // objective does not pull the player away from a quest being read.
        if (msg == QUEST_UI_MSG_OBJECTIVE_ADDED) {
            ListAdd(QUEST_TAG_MISSION);
            if (ListSelected().questType == QUEST_TYPE_NONE)
                Select(QUEST_TAG_MISSION, true);
            return;
        }
        // The start value fails the range check below, so a null payload ends in the same log line
        // as a bad id.
        uint32_t code = ~0u;
        if (payload && msg == QUEST_UI_MSG_REMOVED)
            code = uint32_t(static_cast<const UiMsgChallengeRemoved*>(payload)->id);
        else if (payload)
            code = uint32_t(static_cast<const UiMsgChallenge*>(payload)->id);
        // Codes are stored signed, so ids that would turn negative are refused: -1 arrives as
        // 0xffffffff. 0x7fffffff itself is refused too.
        if (code >= 0x7fffffff) {
            LogMsg(LOG_ERROR, "Quest log: message 0x%x names no quest; ignored", msg);
            return;
        }
        const QuestTag tag = {QUEST_TYPE_CHALLENGE, int32_t(code)};
        switch (msg) {
        case QUEST_UI_MSG_ADDED:
            ListAdd(tag);
            Select(tag, true);
            break;
        case QUEST_UI_MSG_REMOVED:
            ListSend(QUEST_LIST_MSG_REMOVE, &tag);
            // An open confirmation for the removed quest is closed, so that it cannot abandon a
            // quest that is gone. The tag can outlive its dialog after a cancel, hence the extra
            // child lookup.
            if (m_confirmTag.code == tag.code && m_confirmTag.questType == tag.questType)
                if (const uint32_t c = Child(QUEST_LOG_CHILD_CONFIRM))
                    FrameDestroy(c);
            // A removed quest has nothing left to show.
            if (QuestTagEqual(m_shown, tag))
                Select(QUEST_TAG_NONE, false);
            break;
        case QUEST_UI_MSG_SELECT:
            // Select never calls setActive, so an incoming message about the active quest does not
            // go back out as a new request.
            Select(tag, true);
            break;
        default:
            break;
        }
    }
    void OnNotify(const FrameNotify* n) override {
        if (!n)
            return;
        switch (n->code) {
        case QUEST_LOG_CHILD_LIST_VIEW:
            // The list reported this change itself, so it is not told again (withList is false).
            if (n->notifyId == QUEST_LIST_NOTIFY_CLEARED)
                Select(QUEST_TAG_NONE, false);
            else if (n->notifyId == QUEST_LIST_NOTIFY_CHOSEN && n->param1)
                Chosen(*static_cast<const QuestTag*>(n->param1));
            break;
        case QUEST_LOG_CHILD_ABANDON:
            if (n->notifyId == CTLBTN_NOTIFY_CLICK)
                AskAbandon();
            break;
        case QUEST_LOG_CHILD_CONFIRM:
            if (n->notifyId == BOX_NOTIFY_CONFIRM) {
                // Uses the tag stored when the question was asked, not m_shown, because the
                // selection may have moved while the dialog was open.
                if (m_confirmTag.questType == QUEST_TYPE_CHALLENGE && m_confirmTag.code >= 0)
                    QuestSvc().abandon(uint32_t(m_confirmTag.code));
                else
                    LogMsg(LOG_ERROR, "Quest log: the confirmation holds no quest");
                // A repeated confirm notification then finds no quest and logs an error instead of
                // abandoning twice.
                m_confirmTag = QUEST_TAG_NONE;
            }
            break;
        default:
            break;
        }
    }
    void OnLayout(const FrameMsgRectChanged* m) override {
        if (m)
            Arrange(m->clientSize, true);
    }
    void OnMeasure(const FrameMsgMeasure* m) override {
        // Runs the same arithmetic as the real layout but moves no frames, so measured and placed
        // sizes agree.
        if (m && m->result)
            *m->result = Arrange(Coord2f{m->w, m->h}, false);
    }
    QuestTag Shown() const { return m_shown; }

  private:
    uint32_t Child(uint32_t code) const { return FrameGetChild(FrameId(), code); }
    void Header(uint32_t code, uint32_t text) {
        if (const uint32_t t = FrameCreate(FrameId(), HEADER_STYLES, code, CtlTextProc, nullptr,
                                           nullptr)) {
            FrameSetTextStyle(t, HEADER_TEXT_STYLE);
            CtlTextSetColor(t, &HEADER_COLOR);
            CtlTextSetCodedText(t, TextEncodeId(text));
        }
    }
    void ListSend(uint32_t msg, const QuestTag* tag) {
        if (const uint32_t v = Child(QUEST_LOG_CHILD_LIST_VIEW))
            FrameSendMsg(v, msg, const_cast<QuestTag*>(tag), nullptr);
    }
    void ListAdd(const QuestTag& tag) { ListSend(QUEST_LIST_MSG_ADD, &tag); }
    QuestTag ListSelected() {
        // Stays none if the view is missing or the message goes unanswered.
        QuestTag t = QUEST_TAG_NONE;
        if (const uint32_t v = Child(QUEST_LOG_CHILD_LIST_VIEW))
            FrameSendMsg(v, QUEST_LIST_MSG_GET_SELECTED, nullptr, &t);
        return t;
    }
    // Changes what the log shows. Pass withList as true when the change comes from outside the
    // list, and false when the list already knows. An unknown quest leaves the list, m_shown and
    // the detail pane as they were.
    void Select(const QuestTag& tag, bool withList) {
        CharCliChallengeInfo info = {};
        if (tag.questType == QUEST_TYPE_CHALLENGE &&
            !QuestSvc().challengeGetInfo(uint32_t(tag.code), &info)) {
            LogMsg(LOG_ERROR, "Quest log: quest %d is not known; not selected", tag.code);
            return;
        }
        // Comes before the equality test, so the list is brought back in line even when the detail
        // pane already shows this tag.
        if (withList)
            ListSend(QUEST_LIST_MSG_SELECT, &tag);
        if (QuestTagEqual(tag, m_shown))
            return;
        m_shown = tag;
        if (const uint32_t v = Child(QUEST_LOG_CHILD_DETAIL_VIEW)) {
            // Points at the member rather than at tag, which may be a caller's local or the list's
            // own data. m_shown must therefore be assigned before the content is sent.
            CtlViewContent content = {0, nullptr, const_cast<QuestTag*>(&m_shown)};
            if (tag.questType == QUEST_TYPE_CHALLENGE)
                content.proc = QuestChallengeProc;
            else if (tag.questType == QUEST_TYPE_MISSION)
                content.proc = QuestMissionProc;
            // For the none tag proc is still null, and the view gets null content instead of a
            // pane.
            FrameSendMsg(v, CTL_VIEW_MSG_SET_CONTENT, content.proc ? &content : nullptr, nullptr);
        }
        UpdateAbandon();
    }
    // Handles the player's own pick, the one path that also changes the active quest: the mission
    // entry clears it, and a quest is set active unless it already is.
    void Chosen(const QuestTag& tag) {
        Select(tag, false);
        const QuestSvcProcs& s = QuestSvc();
        if (tag.questType == QUEST_TYPE_MISSION) {
            s.clearActive();
        } else if (tag.questType == QUEST_TYPE_CHALLENGE && tag.code >= 0) {
            uint32_t active = 0;
            if (!s.challengeGetActive(&active, nullptr, nullptr) || active != uint32_t(tag.code))
                s.setActive(uint32_t(tag.code));
        }
    }
    // Without quest info the button is hidden and disabled. For the mission and none tags no info
    // is fetched, and flags stay 0.
    QuestAbandonState AbandonState() const {
        CharCliChallengeInfo info = {};
        if (m_shown.questType == QUEST_TYPE_CHALLENGE &&
            !QuestSvc().challengeGetInfo(uint32_t(m_shown.code), &info))
            return {false, false, 0};
        return QuestAbandonButtonState(m_shown, info.flags,
                                       QuestSvc().missionGetMap() == MISSION_MAP_OUTPOST);
    }
    void UpdateAbandon() {
        const uint32_t b = Child(QUEST_LOG_CHILD_ABANDON);
        if (!b)
            return;
        const QuestAbandonState s = AbandonState();
        FrameShow(b, s.shown);
        FrameEnable(b, s.enabled);
        // The tooltip is rebuilt only when its text id changes; 0 means no tooltip, which matches
        // a newly created button.
        if (s.tooltip != m_tooltip) {
            m_tooltip = s.tooltip;
            if (s.tooltip) {
                CArray<char16_t> coded(16);
                TextBufferEncodeId(&coded, s.tooltip);
                // The size is given in bytes, so 6 char16_t units are passed as 12.
                FrameSetTooltip(b, 0, UiTipTextProc, coded.Ptr(),
                                coded.Count() * uint32_t(sizeof(char16_t)));
                FrameSetTooltipPlacement(b, TIP_PLACEMENT, TIP_OFFSET, Coord2f{0, 0});
            } else {
                FrameClearTooltip(b);
            }
        }
    }
    void AskAbandon() {
        // A click can come while the state changed under the button.
        if (!AbandonState().enabled) {
            // Brings the button in line with the state that refused the click.
            UpdateAbandon();
            return;
        }
        const FrameProc box = QuestSvc().messageBox ? QuestSvc().messageBox : DlgMsgButtonProc;
        // Confirmations share one child code, so an old one goes first; Child could not tell two
        // apart.
        if (const uint32_t old = Child(QUEST_LOG_CHILD_CONFIRM))
            FrameDestroy(old);
        m_confirmTag = m_shown;
        const uint32_t dlg = FrameCreate(FrameId(), CONFIRM_STYLES, QUEST_LOG_CHILD_CONFIRM, box,
                                         const_cast<char16_t*>(TextEncodeId(TEXT_CONFIRM)), nullptr);
        if (!dlg)
            return;
        FrameAddClass(dlg, UiCtlDlgProc, 0);
        // The dialog's styles give it an OK and a cancel button.
        FrameSendMsg(dlg, DLG_MSG_SET_OK_TEXT, const_cast<char16_t*>(TextEncodeId(TEXT_OK)),
                     nullptr);
        FrameSendMsg(dlg, DLG_MSG_SET_CANCEL_TEXT, const_cast<char16_t*>(TextEncodeId(TEXT_CANCEL)),
                     nullptr);
    }
    // Stacks list header, list, the row of detail header and button, then detail. For 300 x 400
    // with headers 20 high and a button of 80 x 24: the list starts at 24, the button widens to
    // 100, the row is 24 high, and 400 - 24 - 24 = 352 is left. The list gets 40% of that, 140.8,
    // and the detail the remaining 211.2.
    Coord2f Arrange(Coord2f size, bool place) {
        const float w = size.x;
        float y = 0;
        auto measure = [w](uint32_t c) { return c ? FrameMeasure(c, Coord2f{w, 0}) : Coord2f{}; };
        // From the top down; frames grow upwards.
        auto put = [place, size](uint32_t c, float x, float top, float cw, float h) {
            // Clamped before the flip to a lower edge: a header 20 high at top 0 of a 400 high
            // window is placed at 400 - 0 - 20 = 380.
            h = std::max(0.0f, h);
            if (c && place)
                FrameSetRect(c, Coord2f{x, size.y - top - h}, Coord2f{std::max(0.0f, cw), h});
        };
        const uint32_t h4 = Child(QUEST_LOG_CHILD_HEADER_LIST);
        const float h4h = measure(h4).y;
        put(h4, 0, y, w, h4h);
        y += h4h + GAP;
        const uint32_t h5 = Child(QUEST_LOG_CHILD_HEADER_DETAIL);
        const uint32_t b = Child(QUEST_LOG_CHILD_ABANDON);
        const bool shown = b && FrameIsShown(b);
        Coord2f bs = shown ? measure(b) : Coord2f{};
        // A hidden button takes no width, so the detail header gets the whole row.
        bs.x = shown ? std::max(bs.x, MIN_BUTTON_WIDTH) : 0;
        const float rowH = std::max(measure(h5).y, bs.y);
        // In a window too low for the fixed rows, list and detail shrink to zero height instead of
        // going negative.
        const float rest = std::max(0.0f, size.y - y - rowH);
        const float listH = rest * LIST_SHARE;
        put(Child(QUEST_LOG_CHILD_LIST_VIEW), 0, y, w, listH);
        y += listH;
        put(h5, 0, y, w - bs.x, rowH);
        if (shown)
            put(b, w - bs.x, y, bs.x, rowH);
        y += rowH;
        put(Child(QUEST_LOG_CHILD_DETAIL_VIEW), 0, y, w, std::max(0.0f, size.y - y));
        // Reports more height than offered when the rows do not fit: with 30 available and rows
        // ending at 24 + 24, the answer is 48.
        return Coord2f{w, std::max(size.y, y)};
    }

    // What the detail pane shows, assigned only in Select. The pane's create parameter points
    // here, and QUEST_DETAIL_MSG_GET_TAG answers with a copy.
    QuestTag m_shown = QUEST_TAG_NONE;
    // The quest the last confirmation asked about; it may differ from m_shown.
    QuestTag m_confirmTag = QUEST_TAG_NONE;
    uint32_t m_tooltip = 0;
};

bool QuestIsLogMessage(uint32_t msg) {
    return std::find(std::begin(LOG_MESSAGES), std::end(LOG_MESSAGES), msg) !=
           std::end(LOG_MESSAGES);
}

} // namespace questlog
using namespace questlog;

void QuestSvcInstall(const QuestSvcProcs* procs) {
    s_questSvc.Install(procs);
}

const QuestSvcProcs& QuestSvc() {
    return s_questSvc.Get();
}

int QuestLogProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    // Answered before any instance is looked up, as this query needs none.
    if (hdr->msgId == FRAME_MSG_GET_BASE_CLASS) {
        if (p1)
            static_cast<FrameBaseQuery*>(p1)->baseProc = CtlDefDlgProc;
        return 0;
    }
    if (QuestIsLogMessage(hdr->msgId)) {
        // hdr->param is the slot holding the instance. While it is empty, the message is dropped.
        if (hdr->param && *hdr->param)
            static_cast<CQuestLog*>(CUiCtl::GetInstance(hdr))->UiMessage(hdr->msgId, p1);
        return 0;
    }
    if (hdr->msgId == QUEST_DETAIL_MSG_GET_TAG) {
        // Returns 0 and leaves p2 untouched when there is no instance to ask; 1 means the tag was
        // written.
        if (!p2 || !hdr->param || !*hdr->param)
            return 0;
        *static_cast<QuestTag*>(p2) = static_cast<CQuestLog*>(CUiCtl::GetInstance(hdr))->Shown();
        return 1;
    }
    return UiCtlProc<CQuestLog>(hdr, p1, p2);
}
