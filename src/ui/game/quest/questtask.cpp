/*
 * Shows the right-hand content of a quest log entry: one completable task line, the detail of a
 * single quest, and the objective list of the mission. Both details fill a frame list with task
 * lines, handing each its text and state in a QuestTaskParam. Quest details pull their data from
 * the quest service, ask the server if it is not there yet, and refresh when a description is
 * announced. Mission details list the known objectives first and then follow objective messages.
 * The frame procedures at the end route messages to the objects and pass the rest to the common
 * control handler.
 */
#include "base/rtl/log.h"
#include "controls/ctlframelist.h"
#include "controls/ctlmarkupctl.h"
#include "controls/ctltext.h"
#include "controls/ctlview.h"
#include "event/frame/frameapi.h"
#include "event/frame/frametext.h"
#include "text/coded.h"
#include "ui/controls/uictlinstance.h"
#include "ui/game/screen/gmctlbase.h"
#include "ui/controls/uictlprogress.h"
#include "ui/controls/uictlscroll.h"
#include "ui/game/quest/questlog.h"

#include <algorithm>

namespace questtask {

constexpr uint32_t TEXT_STYLES = 0x300;
constexpr uint32_t COLOR_OPEN = 0xfff0f0f0, COLOR_DONE = 0xffa0a0a0;
constexpr uint32_t LIST_STYLES = 0x300, LOCATION_STYLES = 0x300, VIEW_STYLES = 0x300;
constexpr uint32_t LOCATION_COLOR = 0xffffeab8;
constexpr uint32_t TEXT_TASK = 8, TEXT_NO_DESCRIPTION = 1;
constexpr uint32_t TEXT_LOCATION = 1126, TEXT_LOCATION_GIVER = 1127;
// With this map value Location does not ask for a map name.
constexpr uint32_t NO_MAP = 877;
constexpr uint32_t OBJECTIVE_BULLET = 0x1, OBJECTIVE_DONE = 0x2;
// Registering and unregistering both walk this one array, so the two cannot drift apart.
constexpr uint32_t MISSION_MESSAGES[] = {QUEST_UI_MSG_OBJECTIVE_ADDED, QUEST_UI_MSG_OBJECTIVE_DONE,
                                         QUEST_UI_MSG_OBJECTIVE_TEXT};

// The order of the tests matters: null is ruled out before the first character is read, and empty
// text before validation.
bool Coded(const char16_t* text) {
    return text && text[0] && TextValidateCoded(text);
}
// An objective's notice starts with its id.
uint32_t QuestPayloadWord(const void* p) {
    // The payload is read as pointer-sized words, so a sender has to store the id in a full word;
    // the upper half is cut off on 64-bit builds.
    return p ? uint32_t(static_cast<const uintptr_t*>(p)[0]) : 0;
}

// ---- Task line ----

class CQuestTask : public CGmColumnCtl {
  public:
    // The children are made before the parameter is checked, so a line created without one still
    // exists and can be filled later through QUEST_TASK_MSG_SET_TEXT.
    void OnCreate(void* const* record) override {
        const auto* p = record ? static_cast<const QuestTaskParam*>(record[0]) : nullptr;
        const uint32_t f = FrameId();
        FrameCreate(f, TEXT_STYLES, QUEST_TASK_CHILD_TEXT, CtlTextMlProc, nullptr, nullptr);
        if (!(FrameTestStyles(f, QUEST_TASK_STYLE_NO_BULLET)))
            FrameCreate(f, 0, QUEST_TASK_CHILD_BULLET, UiCtlBulletProc, nullptr, nullptr);
        if (!p) {
            LogMsg(LOG_ERROR, "Quest log: a task line without its text");
            return;
        }
        // Both setters look up their child frames by code, so they have to run after the creation
        // above.
        SetText(p->codedText);
        SetCompleted(p->completed != 0);
    }
    // A refused text leaves the line as it was; the child is not cleared.
    void SetText(const char16_t* text) {
        if (!Coded(text)) {
            LogMsg(LOG_ERROR, "Quest log: a task text that is empty or not coded; not shown");
            return;
        }
        if (const uint32_t t = FrameGetChild(FrameId(), QUEST_TASK_CHILD_TEXT))
            CtlTextMlSetCodedText(t, text);
    }
    // Keeps the state in the object as well as in the children, so QUEST_TASK_MSG_IS_COMPLETED can
    // answer even if a child is absent.
    void SetCompleted(bool done) {
        m_completed = done;
        const uint32_t t = FrameGetChild(FrameId(), QUEST_TASK_CHILD_TEXT);
        if (t) {
            const uint32_t color = done ? COLOR_DONE : COLOR_OPEN;
            FrameSendMsg(t, CTL_TEXTML_MSG_SET_TEXT_COLOR, const_cast<uint32_t*>(&color), nullptr);
        }
        // The state travels in the pointer value itself, 1 or null. A line without a bullet skips
        // this.
        if (const uint32_t b = FrameGetChild(FrameId(), QUEST_TASK_CHILD_BULLET))
            FrameSendMsg(b, UI_BULLET_MSG_SET_STATE, reinterpret_cast<void*>(uintptr_t(done)),
                         nullptr);
    }
    bool Completed() const { return m_completed; }
    void OnGetClientInsets(FrameInsets* insets) override {
        if (insets)
            *insets = FrameInsets{0, 1, 0, 1};
    }

  private:
    // Measures the line, and with place set also positions the children, so both passes share the
    // same numbers. The bullet is measured first and the text gets what is left: with w 200 and a
    // bullet 16 wide, the text has 184. The height is that of the taller child. Without a bullet
    // the text starts at 0 and has the full width.
    Coord2f Arrange(float w, bool place) override {
        const uint32_t b = FrameGetChild(FrameId(), QUEST_TASK_CHILD_BULLET);
        const uint32_t t = FrameGetChild(FrameId(), QUEST_TASK_CHILD_TEXT);
        const Coord2f bs = b ? FrameMeasure(b, Coord2f{w, 0}) : Coord2f{0, 0};
        const Coord2f ts = t ? FrameMeasure(t, Coord2f{std::max(0.0f, w - bs.x), 0}) : Coord2f{};
        const float h = std::max(bs.y, ts.y);
        if (place) {
            if (b)
                FrameSetRect(b, Coord2f{0, 0}, bs);
            if (t)
                FrameSetRect(t, Coord2f{bs.x, 0}, Coord2f{std::max(0.0f, w - bs.x), h});
        }
        return Coord2f{bs.x + ts.x, h};
    }
    bool m_completed = false;
};

// ---- Quest detail ----

class CQuestChallenge : public CGmColumnCtl {
  public:
    void OnCreate(void* const* record) override {
        const auto* tag = record ? static_cast<const QuestTag*>(record[0]) : nullptr;
        // A failure here leaves m_valid false, and the other handlers rely on that: nothing is
        // unregistered, announcements are ignored and no tag is given out.
        if (!tag || tag->questType != QUEST_TYPE_CHALLENGE || tag->code < 0) {
            LogMsg(LOG_ERROR, "Quest log: a quest detail without a quest; it stays empty");
            return;
        }
        m_code = uint32_t(tag->code);
        m_valid = true;
        const uint32_t f = FrameId();
        // Registered before the request further down, so that the answer finds the frame already
        // listening.
        FrameRegisterMsg(f, QUEST_UI_MSG_DESCRIPTION);
        FrameCreate(f, LIST_STYLES, QUEST_DETAIL_CHILD_TASKS, CtlFrameListProc, nullptr, nullptr);
        if (const uint32_t l = FrameCreate(f, LOCATION_STYLES, QUEST_DETAIL_CHILD_LOCATION,
                                           CtlTextProc, nullptr, nullptr))
            CtlTextSetColor(l, &LOCATION_COLOR);
        FrameCreate(f, TEXT_STYLES, QUEST_DETAIL_CHILD_DESCRIPTION, CtlTextMlProc, nullptr, nullptr);
        // Refresh fails while the service has no description for this quest. The request fetches
        // it, and Described fills the detail when it is announced.
        if (!Refresh())
            QuestSvc().sendRequest(m_code);
    }
    void OnDestroy() override {
        if (m_valid)
            FrameUnregisterMsg(FrameId(), QUEST_UI_MSG_DESCRIPTION);
    }
    // The message may concern another quest, so the code is compared first. A failed refresh is
    // only logged here: sending another request could loop if the announcement came again without
    // data.
    void Described(uint32_t code) {
        if (m_valid && code == m_code && !Refresh())
            LogMsg(LOG_ERROR, "Quest log: quest %u announced a description it does not have",
                   m_code);
    }
    // Task lines are built from decoded text, so they would stay in the old language unless the
    // source is decoded again.
    void OnLanguage(const FrameMsgLanguage*) override {
        if (m_valid)
            DecodeTasks();
    }
    // Second half of DecodeTasks: the text asked for there arrives here and is turned into lines.
    void OnTextDecoded(const FrameMsgTextDecoded* m) override {
        if (m && m->text)
            BuildTasks(m->text);
    }
    bool Tag(QuestTag* out) const {
        if (!m_valid)
            return false;
        *out = QuestTag{QUEST_TYPE_CHALLENGE, int32_t(m_code)};
        return true;
    }

  private:
    uint32_t Child(uint32_t code) const { return FrameGetChild(FrameId(), code); }
    // Returns false before touching a child if the service has no data, so what is shown stays.
    // The caller decides what that means: OnCreate sends a request, Described logs an error.
    bool Refresh() {
        CharCliChallengeDesc d = {};
        if (!QuestSvc().challengeGetDescription(m_code, &d))
            return false;
        Location(d);
        DecodeTasks();
        const uint32_t desc = Child(QUEST_DETAIL_CHILD_DESCRIPTION);
        if (Coded(d.description)) {
            if (desc)
                CtlTextMlSetCodedText(desc, d.description);
        } else {
            LogMsg(LOG_ERROR, "No description text found for challenge %u", m_code);
            if (desc)
                CtlTextMlSetCodedText(desc, TextEncodeId(TEXT_NO_DESCRIPTION));
        }
        // The new texts may differ in height and the location may have been shown or hidden, so
        // the column has to be arranged again.
        FrameInvalidateLayout(FrameId());
        return true;
    }
    // The giver's name comes as a coded text of the server.
    void Location(const CharCliChallengeDesc& d) {
        const uint32_t l = Child(QUEST_DETAIL_CHILD_LOCATION);
        if (!l)
            return;
        const bool giver = Coded(d.detail);
        // Zero stands for no map name, either because the value is NO_MAP or because the service
        // gave none.
        const uint32_t map = d.value != NO_MAP ? QuestSvc().mapName(d.value) : 0;
        const char16_t* text = nullptr;
        // With both parts known, the giver is the first parameter and the map the second. With one
        // part, the shorter text takes whichever is there. With neither, text stays null and the
        // line is hidden, so Arrange leaves no gap for it.
        if (map && giver)
            text = TextEncode(TEXT_LOCATION_GIVER, TEXT_PARAM_CODED1, d.detail, TEXT_PARAM_CODED1 + 1,
                              TextEncodeId(map), 0);
        else if (map)
            text = TextEncode(TEXT_LOCATION, TEXT_PARAM_CODED1, TextEncodeId(map), 0);
        else if (giver)
            text = TextEncode(TEXT_LOCATION, TEXT_PARAM_CODED1, d.detail, 0);
        FrameShow(l, text != nullptr);
        CtlTextSetCodedText(l, text ? text : u"");
    }
    // Asks the service again instead of keeping the description, because a language change can
    // call this long after Refresh.
    void DecodeTasks() {
        CharCliChallengeDesc d = {};
        if (!QuestSvc().challengeGetDescription(m_code, &d))
            return;
        // Without a task text no decoded text will follow, so the old lines must be cleared here;
        // otherwise BuildTasks does it.
        if (Coded(d.description2))
            FrameTextDecode(FrameId(), d.description2, 0);
        else if (const uint32_t list = Child(QUEST_DETAIL_CHILD_TASKS))
            FrameSendMsg(list, CTL_FRAMELIST_MSG_CLEAR, nullptr, nullptr);
    }
    void BuildTasks(const char16_t* text) {
        const uint32_t list = Child(QUEST_DETAIL_CHILD_TASKS);
        if (!list)
            return;
        // Codes start again at 1 on each build, so the old lines have to go before new ones are
        // added.
        FrameSendMsg(list, CTL_FRAMELIST_MSG_CLEAR, nullptr, nullptr);
        CArray<QuestTaskSegment> segments(8);
        QuestSplitTasks(text, &segments);
        CArray<char16_t> run(64);
        uint32_t code = 0;
        // A segment is a range inside the text without a terminator of its own, so each is copied
        // and terminated before encoding. For {s}Find the key{sc}Open the door this gives an open
        // line and a completed one.
        for (const QuestTaskSegment& s : segments) {
            run.Clear();
            run.AddArray(text + s.start, s.length);
            run.Add(u'\0');
            // Lives only for this pass of the loop; the task line reads it while it is being
            // created.
            const QuestTaskParam p = {TextEncode(TEXT_TASK, TEXT_PARAM_LITERAL1, run.Ptr(), 0),
                                      s.completed};
            // Items are named by their codes: each line gets its own.
            CtlFrameListAddItem(list, 0, ++code, QuestTaskProc, const_cast<QuestTaskParam*>(&p));
        }
        FrameInvalidateLayout(FrameId());
    }
    // Stacks the shown children in the order description, location, tasks. The gap is added only
    // between two shown children: heights 40 and 30 with a gap of 12 and a hidden location give
    // 82, not 94. Measuring and placing share this loop, so the reported height matches the
    // layout.
    Coord2f Arrange(float w, bool place) override {
        float y = 0;
        bool any = false;
        const float gap = IFrameTextStyleHeight(0);
        for (uint32_t code : {QUEST_DETAIL_CHILD_DESCRIPTION, QUEST_DETAIL_CHILD_LOCATION,
                              QUEST_DETAIL_CHILD_TASKS}) {
            const uint32_t c = Child(code);
            if (!c || !FrameIsShown(c))
                continue;
            if (any)
                y += gap;
            any = true;
            const float h = FrameMeasure(c, Coord2f{w, 0}).y;
            if (place)
                FrameSetRect(c, Coord2f{0, Top(y, h)}, Coord2f{w, h});
            y += h;
        }
        return Coord2f{w, y};
    }

    uint32_t m_code = 0;
    bool m_valid = false;
};

// ---- Mission detail ----

class CQuestMission : public CUiCtl {
  public:
    void OnCreate(void* const* record) override {
        const auto* tag = record ? static_cast<const QuestTag*>(record[0]) : nullptr;
        // A wrong type is only logged: the list below is filled from the service and does not
        // depend on the tag.
        if (tag && tag->questType != QUEST_TYPE_MISSION)
            LogMsg(LOG_ERROR, "Quest log: a mission detail for quest type %u", tag->questType);
        const CtlViewContent content = {LIST_STYLES, CtlFrameListProc, nullptr};
        const uint32_t view = FrameCreate(FrameId(), VIEW_STYLES, QUEST_MISSION_CHILD_VIEW,
                                          UiCtlViewProc, const_cast<CtlViewContent*>(&content),
                                          nullptr);
        // The view creates the list as its page. Items go to that page, not to the view, and 0
        // here makes Add and the message handling do nothing.
        m_list = view ? CtlViewGetPage(view) : 0;
        uint32_t index = 0;
        // The service moves index forward itself; a negative id ends the loop.
        for (int32_t id; (id = QuestSvc().objectiveEnum(&index)) >= 0;)
            Add(uint32_t(id));
        for (uint32_t m : MISSION_MESSAGES)
            FrameRegisterMsg(FrameId(), m);
    }
    void OnDestroy() override {
        for (uint32_t m : MISSION_MESSAGES)
            FrameUnregisterMsg(FrameId(), m);
    }
    // A new objective is added; the other two messages change a line that must already exist, and
    // are dropped if the id is not listed.
    void UiMessage(uint32_t msg, const void* payload) {
        if (!payload) {
            LogMsg(LOG_ERROR, "Quest log: objective message 0x%x without its id", msg);
            return;
        }
        const uint32_t id = QuestPayloadWord(payload);
        if (msg == QUEST_UI_MSG_OBJECTIVE_ADDED) {
            Add(id);
            return;
        }
        const uint32_t line = m_list ? CtlFrameListGetItemFrameId(m_list, id) : 0;
        if (!line)
            return;
        if (msg == QUEST_UI_MSG_OBJECTIVE_DONE) {
            // Any non-null first parameter means completed.
            FrameSendMsg(line, QUEST_TASK_MSG_SET_COMPLETED, reinterpret_cast<void*>(1), nullptr);
            return;
        }
        const char16_t* text = nullptr;
        uint32_t flags = 0;
        if (QuestSvc().objectiveGetInfo(id, &text, &flags))
            FrameSendMsg(line, QUEST_TASK_MSG_SET_TEXT, const_cast<char16_t*>(text), nullptr);
    }
    void OnLayout(const FrameMsgRectChanged* m) override {
        if (const uint32_t v = m ? FrameGetChild(FrameId(), QUEST_MISSION_CHILD_VIEW) : 0)
            FrameSetRect(v, Coord2f{0, 0}, m->clientSize);
    }

  private:
    // The objective's text and flags come from the service, not from the message.
    void Add(uint32_t id) {
        const char16_t* text = nullptr;
        uint32_t flags = 0;
        // The last test keeps ids unique: an objective announced after the initial listing already
        // had it is not added twice.
        if (!m_list || !QuestSvc().objectiveGetInfo(id, &text, &flags) ||
            CtlFrameListGetItemFrameId(m_list, id))
            return;
        if (!Coded(text)) {
            LogMsg(LOG_ERROR, "Quest log: objective %u has no coded text; not listed", id);
            return;
        }
        const QuestTaskParam p = {text, (flags & OBJECTIVE_DONE) ? 1u : 0u};
        // The objective id is the item code, which is how UiMessage finds the line again. Flags
        // 0x3 give a completed line with a bullet, flags 0 an open line without one.
        CtlFrameListAddItem(m_list, (flags & OBJECTIVE_BULLET) ? 0u : uint32_t(QUEST_TASK_STYLE_NO_BULLET), id,
                            QuestTaskProc, const_cast<QuestTaskParam*>(&p));
    }
    uint32_t m_list = 0;
};

} // namespace questtask
using namespace questtask;

// The three task messages count as handled even if the object is gone; the completion query then
// reports 0.
int QuestTaskProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    CQuestTask* t = GmCtlFind<CQuestTask>(hdr);
    switch (hdr->msgId) {
    case QUEST_TASK_MSG_SET_COMPLETED:
        if (t)
            t->SetCompleted(p1 != nullptr);
        return 1;
    case QUEST_TASK_MSG_SET_TEXT:
        if (t)
            t->SetText(static_cast<const char16_t*>(p1));
        return 1;
    case QUEST_TASK_MSG_IS_COMPLETED:
        if (p2)
            *static_cast<uint32_t*>(p2) = t && t->Completed() ? 1 : 0;
        return 1;
    default:
        return UiCtlProc<CQuestTask>(hdr, p1, p2);
    }
}

int QuestChallengeProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    CQuestChallenge* c = GmCtlFind<CQuestChallenge>(hdr);
    switch (hdr->msgId) {
    case QUEST_UI_MSG_DESCRIPTION:
        if (c && p1)
            c->Described(uint32_t(static_cast<const UiMsgChallenge*>(p1)->id));
        return 0;
    // Returns 1 only if the tag was written, so a detail that was created without a valid quest
    // answers 0 and leaves the output alone.
    case QUEST_DETAIL_MSG_GET_TAG:
        return c && p2 && c->Tag(static_cast<QuestTag*>(p2)) ? 1 : 0;
    default:
        return UiCtlProc<CQuestChallenge>(hdr, p1, p2);
    }
}

int QuestMissionProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    CQuestMission* m = GmCtlFind<CQuestMission>(hdr);
    switch (hdr->msgId) {
    case QUEST_UI_MSG_OBJECTIVE_ADDED:
    case QUEST_UI_MSG_OBJECTIVE_DONE:
    case QUEST_UI_MSG_OBJECTIVE_TEXT:
        if (m)
            m->UiMessage(hdr->msgId, p1);
        return 0;
    // The mission has one fixed tag, so this needs no object, only somewhere to write.
    case QUEST_DETAIL_MSG_GET_TAG:
        if (!p2)
            return 0;
        *static_cast<QuestTag*>(p2) = QUEST_TAG_MISSION;
        return 1;
    default:
        return UiCtlProc<CQuestMission>(hdr, p1, p2);
    }
}
