#include "ui/game/skills/gmskillmonitor.h"

#include "base/rtl/log.h"
#include "base/rtl/upcall.h"
#include "event/frame/frameapi.h"
#include "event/frame/frameinput.h"
#include "agentview/avapi.h"
#include "agentview/avselect.h"
#include "game/char/chcliapi.h"
#include "game/svc/svc.h"
#include "ui/controls/uictlinstance.h"
#include "ui/game/skills/controls/gmctlskprogress.h"
#include "ui/game/chat/gmchatchannel.h"
#include "ui/game/screen/gmctlbase.h"
#include "ui/game/hud/gmhelpguide.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace gmskillmonitor {

constexpr uint32_t MON_LAYER_STYLES = 0x80;
constexpr uint32_t MON_PROGRESS_STYLES_LAYER = 0x100, MON_PROGRESS_STYLES_WARMUP = 0x1080;
constexpr float MON_FADE_IN_LAYER = 0.1f, MON_FADE_IN_WARMUP = 1.0f, MON_FADE_OUT = 1.0f;
constexpr float MON_FADE_OUT_INTERRUPTED = 2.0f, MON_SELECT_FADE = 0.1f;
constexpr uint32_t MON_FADE_FROM_SOURCE = 4, MON_FADE_DESTROY = 1;
constexpr float MON_WARMUP_HEIGHT_SHARE = 0.08f, MON_WARMUP_MIN_HEIGHT = 20;

uint32_t MonDefManualTarget() {
    return AvSelectGetManualTarget();
}
uint32_t MonDefTarget() {
    return AvSelectGetTarget();
}
constexpr GmSkillMonitorProcs s_monDefaults = {
    .manualTarget = MonDefManualTarget,
    .target = MonDefTarget,
    .controlled = CharCliAgentGetControlled,
    .helpGuideFindSkill = GmHelpGuideFindSkill,
    .announceKeyDown = GmChatIsAnnounceKeyDown,
    .monitorSend = CharCliSkillMonitorSend,
    .progressProc = SkillProgressProc,
};
constinit CUpcall<GmSkillMonitorProcs> s_monProcs(&s_monDefaults);
const GmSkillMonitorProcs& MonP() {
    return s_monProcs.Get();
}

void* MonW(uintptr_t v) {
    return reinterpret_cast<void*>(v);
}

// The words of a skill message; false for none.
struct SkillUse {
    uint32_t agent, skill;
    float seconds;
};
SkillUse MonUse(uint32_t msg, const void* p1) {
    const auto* use = static_cast<const UiMsgAgentSkillUse*>(p1);
    SkillUse u{uint32_t(use->agent), uint32_t(use->skill), 0};
    if (msg == GM_SKILL_MONITOR_UI_MSG_STARTED) {
        // The bar runs to the hit: for anything but an attack that is the activation's end.
        u.seconds = SvcWordFloat(static_cast<const UiMsgAgentSkillStarted*>(p1)->hit);
        // A duration that is not a number or negative shows as an instant use.
        if (!std::isfinite(u.seconds) || u.seconds < 0)
            u.seconds = 0;
    }
    return u;
}

bool MonAgentOk(uint32_t msg, uint32_t agent) {
    if (agent && agent < GM_SKILL_MONITOR_AGENT_TERM)
        return true;
    LogMsg(LOG_ERROR, "Skill monitor: agent %u of message 0x%x out of range; ignored",
           unsigned(agent), unsigned(msg));
    return false;
}

bool MonInRange(uint32_t code, uint32_t first, uint32_t term) {
    return code >= first && code < term;
}

// Makes and starts a progress control; a zero duration in a layer completes it at once.
uint32_t MonStartProgress(uint32_t parent, uint32_t* layerCounter, bool inLayer, uint32_t code,
                          uint32_t skill, float seconds) {
    const FrameProc proc = MonP().progressProc;
    if (!proc)
        return 0;
    const uint32_t ctl =
        FrameCreate(parent, inLayer ? MON_PROGRESS_STYLES_LAYER : MON_PROGRESS_STYLES_WARMUP, code,
                    proc, nullptr, nullptr);
    if (!ctl)
        return 0;
    FrameSendMsg(ctl, GM_SKILL_PROGRESS_MSG_SET_SKILL, MonW(skill), nullptr);
    if (inLayer && seconds == 0)
        FrameSendMsg(ctl, GM_SKILL_PROGRESS_MSG_COMPLETED_AT_ONCE, nullptr, nullptr);
    else
        FrameSendMsg(ctl, GM_SKILL_PROGRESS_MSG_START, &seconds, nullptr);
    FrameFadeOpacity(ctl, 0, 1, inLayer ? MON_FADE_IN_LAYER : MON_FADE_IN_WARMUP,
                     MON_FADE_FROM_SOURCE);
    FrameSetLayer(ctl, int32_t((*layerCounter)++));
    if (inLayer)
        FrameSetTimer(parent, code, seconds + GM_SKILL_MONITOR_LINGER_SECONDS);
    return ctl;
}

// ---- Layer ----

class CSkillMonitorLayer : public CUiCtl {
  public:
    void OnCreate(void* const* record) override {
        const uint32_t f = FrameId();
        m_agent = record ? uint32_t(reinterpret_cast<uintptr_t>(record[0])) : 0;
        if (!m_agent)
            LogMsg(LOG_ERROR, "Skill monitor: a layer without agent shows nothing");
        FrameSetMouseFlags(f, 0, ~0u);
        for (uint32_t msg = GM_SKILL_MONITOR_UI_MSG_COMPLETED;
             msg <= GM_SKILL_MONITOR_UI_MSG_STARTED; ++msg)
            FrameRegisterMsg(f, msg);
    }
    void OnDestroy() override {
        for (uint32_t msg = GM_SKILL_MONITOR_UI_MSG_COMPLETED;
             msg <= GM_SKILL_MONITOR_UI_MSG_STARTED; ++msg)
            FrameUnregisterMsg(FrameId(), msg);
    }
    void Use(uint32_t msg, const SkillUse& u) {
        if (!m_agent || u.agent != m_agent)
            return;
        const uint32_t f = FrameId();
        switch (msg) {
        case GM_SKILL_MONITOR_UI_MSG_STARTED:
            if (!u.skill)
                return;
            if (FrameGetChild(f, m_activation))
                m_activation =
                    GmSkillMonitorNextCode(m_activation, GM_SKILL_MONITOR_CHILD_ACTIVATION_FIRST,
                                           GM_SKILL_MONITOR_CHILD_ACTIVATION_TERM);
            MonStartProgress(f, &m_layers, true, m_activation, u.skill, u.seconds);
            break;
        case GM_SKILL_MONITOR_UI_MSG_INSTANT:
            if (!u.skill)
                return;
            MonStartProgress(f, &m_layers, true, m_instant, u.skill, 0);
            m_instant = GmSkillMonitorNextCode(m_instant, GM_SKILL_MONITOR_CHILD_INSTANT_FIRST,
                                               GM_SKILL_MONITOR_CHILD_INSTANT_TERM);
            break;
        default: // completed or interrupted
            if (!u.skill)
                return;
            if (const uint32_t ctl = FrameGetChild(f, m_activation)) {
                FrameSendMsg(ctl,
                             msg == GM_SKILL_MONITOR_UI_MSG_COMPLETED
                                 ? GM_SKILL_PROGRESS_MSG_COMPLETED
                                 : GM_SKILL_PROGRESS_MSG_INTERRUPTED,
                             nullptr, nullptr);
                m_activation =
                    GmSkillMonitorNextCode(m_activation, GM_SKILL_MONITOR_CHILD_ACTIVATION_FIRST,
                                           GM_SKILL_MONITOR_CHILD_ACTIVATION_TERM);
            }
            break;
        }
        if (MonP().target() == m_agent)
            MonP().helpGuideFindSkill(u.skill);
    }
    void OnTimer(const FrameMsgTimer* t) override {
        if (!t || !Ours(t->code))
            return;
        // A child that went away earlier needs nothing; the fade's end destroys the rest.
        if (const uint32_t child = FrameGetChild(FrameId(), t->code))
            FrameFadeOpacity(child, 1, 0, MON_FADE_OUT, MON_FADE_DESTROY);
    }
    void OnLayout(const FrameMsgRectChanged* m) override {
        if (!m)
            return;
        const float w = m->clientSize.x, h = m->clientSize.y, s = std::min(w, h);
        const uint32_t f = FrameId();
        for (uint32_t c = FrameGetRelative(f, FRAME_REL_FIRST_CHILD, 0); c;
             c = FrameGetRelative(f, FRAME_REL_NEXT_CHILD, c)) {
            const uint32_t code = FrameGetCode(c);
            if (MonInRange(code, GM_SKILL_MONITOR_CHILD_ACTIVATION_FIRST,
                           GM_SKILL_MONITOR_CHILD_ACTIVATION_TERM))
                FrameSetRect(c, Coord2f{0, 0}, Coord2f{w, h});
            else if (MonInRange(code, GM_SKILL_MONITOR_CHILD_INSTANT_FIRST,
                                GM_SKILL_MONITOR_CHILD_INSTANT_TERM))
                FrameSetRect(c, Coord2f{s / 2, -s / 2}, Coord2f{w, h});
        }
    }
    void OnNotify(const FrameNotify* n) override {
        if (!n || !Ours(n->code) || n->notifyId != GM_SKILL_PROGRESS_NOTIFY_CHILD || n->param1)
            return;
        if (!MonP().announceKeyDown())
            return;
        uint32_t skill = 0;
        FrameSendMsg(n->frameId, GM_SKILL_PROGRESS_MSG_GET_SKILL, nullptr, &skill);
        MonP().monitorSend(m_agent, skill);
    }

  private:
    static bool Ours(uint32_t code) {
        return MonInRange(code, GM_SKILL_MONITOR_CHILD_INSTANT_FIRST,
                          GM_SKILL_MONITOR_CHILD_INSTANT_TERM) ||
               MonInRange(code, GM_SKILL_MONITOR_CHILD_ACTIVATION_FIRST,
                          GM_SKILL_MONITOR_CHILD_ACTIVATION_TERM);
    }
    uint32_t m_agent = 0;
    uint32_t m_activation = GM_SKILL_MONITOR_CHILD_ACTIVATION_FIRST;
    uint32_t m_instant = GM_SKILL_MONITOR_CHILD_INSTANT_FIRST;
    uint32_t m_layers = 0;
};

// ---- Monitor ----

constexpr uint32_t MON_MONITOR_MSGS[] = {UI_MSG_AGENT_DESTROYED, UI_MSG_AGENT_TARGET_CHANGED,
                                         GM_SKILL_MONITOR_UI_MSG_INSTANT,
                                         GM_SKILL_MONITOR_UI_MSG_STARTED};

class CSkillMonitor : public CUiCtl {
  public:
    void OnCreate(void* const*) override {
        const uint32_t f = FrameId();
        FrameSetMouseFlags(f, 0, ~0u);
        const uint32_t target = MonP().manualTarget();
        m_selected = target < GM_SKILL_MONITOR_AGENT_TERM ? target : 0;
        for (uint32_t msg : MON_MONITOR_MSGS)
            FrameRegisterMsg(f, msg);
    }
    void OnDestroy() override {
        for (uint32_t msg : MON_MONITOR_MSGS)
            FrameUnregisterMsg(FrameId(), msg);
    }
    void Use(uint32_t msg, void* p1, void* p2) {
        const SkillUse u = MonUse(msg, p1);
        if (!MonAgentOk(msg, u.agent) || Layer(u.agent))
            return; // an existing layer hears the message itself
        const uint32_t layer =
            FrameCreate(FrameId(), MON_LAYER_STYLES, GM_SKILL_MONITOR_CHILD_LAYER_FIRST + u.agent,
                        SkillMonitorLayerProc, MonW(u.agent), nullptr);
        if (!layer)
            return;
        FrameSendMsg(layer, msg, p1, p2);
        if (u.agent != m_selected)
            FrameSetOpacity(layer, 0);
        else
            FrameSetLayer(layer, int32_t(m_layers++));
    }
    void TargetChanged(uint32_t target) {
        if (target >= GM_SKILL_MONITOR_AGENT_TERM) {
            MonAgentOk(UI_MSG_AGENT_TARGET_CHANGED, target);
            target = 0;
        }
        if (const uint32_t old = Layer(m_selected))
            FrameFadeOpacity(old, 1, 0, MON_SELECT_FADE, 0);
        if (const uint32_t now = Layer(target)) {
            FrameFadeOpacity(now, 0, 1, MON_SELECT_FADE, 0);
            FrameSetLayer(now, int32_t(m_layers++));
        }
        m_selected = target;
    }
    void AgentGone(uint32_t agent) {
        if (const uint32_t layer = Layer(agent))
            FrameDestroy(layer);
    }

  private:
    uint32_t Layer(uint32_t agent) const {
        if (!agent || agent >= GM_SKILL_MONITOR_AGENT_TERM)
            return 0;
        return FrameGetChild(FrameId(), GM_SKILL_MONITOR_CHILD_LAYER_FIRST + agent);
    }
    uint32_t m_selected = 0;
    uint32_t m_layers = 0;
};

// ---- Warm-up ----

constexpr uint32_t MON_WARMUP_MSGS[] = {GM_SKILL_MONITOR_UI_MSG_COMPLETED,
                                        GM_SKILL_MONITOR_UI_MSG_INTERRUPTED,
                                        GM_SKILL_MONITOR_UI_MSG_STARTED};

class CSkillWarmup : public CUiCtl {
  public:
    void OnCreate(void* const*) override {
        FrameSetMouseFlags(FrameId(), 0, ~0u);
        for (uint32_t msg : MON_WARMUP_MSGS)
            FrameRegisterMsg(FrameId(), msg);
    }
    void OnDestroy() override {
        for (uint32_t msg : MON_WARMUP_MSGS)
            FrameUnregisterMsg(FrameId(), msg);
    }
    void Use(uint32_t msg, const SkillUse& u) {
        if (!u.agent || u.agent != MonP().controlled())
            return;
        const uint32_t f = FrameId();
        if (msg == GM_SKILL_MONITOR_UI_MSG_STARTED) {
            if (!u.skill || u.seconds < GM_SKILL_WARMUP_MIN_SECONDS)
                return;
            Advance();
            MonStartProgress(f, &m_layers, false, m_code, u.skill, u.seconds);
            return;
        }
        const bool done = msg == GM_SKILL_MONITOR_UI_MSG_COMPLETED;
        if (const uint32_t ctl = FrameGetChild(f, m_code)) {
            FrameSendMsg(ctl,
                         done ? GM_SKILL_PROGRESS_MSG_COMPLETED : GM_SKILL_PROGRESS_MSG_INTERRUPTED,
                         nullptr, nullptr);
            FrameFadeOpacity(ctl, 1, 0, done ? MON_FADE_OUT : MON_FADE_OUT_INTERRUPTED,
                             MON_FADE_FROM_SOURCE | MON_FADE_DESTROY);
        }
        Advance();
    }
    void OnNotify(const FrameNotify* n) override {
        if (n && n->notifyId == GM_SKILL_PROGRESS_NOTIFY_DONE &&
            MonInRange(n->code, GM_SKILL_MONITOR_CHILD_INSTANT_FIRST,
                       GM_SKILL_MONITOR_CHILD_INSTANT_TERM))
            FrameFadeOpacity(n->frameId, 1, 0, MON_FADE_OUT,
                             MON_FADE_FROM_SOURCE | MON_FADE_DESTROY);
    }
    void OnMeasure(const FrameMsgMeasure* m) override {
        if (m && m->result)
            *m->result = Coord2f{m->w, std::max(std::min(m->h, MON_WARMUP_HEIGHT_SHARE * m->w),
                                                MON_WARMUP_MIN_HEIGHT)};
    }

  private:
    void Advance() {
        m_code = GmSkillMonitorNextCode(m_code, GM_SKILL_MONITOR_CHILD_INSTANT_FIRST,
                                        GM_SKILL_MONITOR_CHILD_INSTANT_TERM);
    }
    uint32_t m_code = GM_SKILL_MONITOR_CHILD_INSTANT_FIRST;
    uint32_t m_layers = 0;
};

bool MonIsSkillMsg(uint32_t msg) {
    return msg >= GM_SKILL_MONITOR_UI_MSG_COMPLETED && msg <= GM_SKILL_MONITOR_UI_MSG_STARTED;
}

} // namespace gmskillmonitor
using namespace gmskillmonitor;

uint32_t GmSkillMonitorNextCode(uint32_t code, uint32_t first, uint32_t term) {
    return code + 1 >= term ? first : code + 1;
}

void GmSkillMonitorInstall(const GmSkillMonitorProcs* procs) {
    s_monProcs.Install(procs);
}

int SkillMonitorProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    const uint32_t msg = hdr->msgId;
    if (msg == UI_MSG_AGENT_DESTROYED || msg == UI_MSG_AGENT_TARGET_CHANGED || MonIsSkillMsg(msg)) {
        CSkillMonitor* m = GmCtlFind<CSkillMonitor>(hdr);
        if (!m)
            return 0;
        if (msg == UI_MSG_AGENT_DESTROYED)
            m->AgentGone(p1 ? uint32_t(static_cast<const UiMsgAgentDestroyed*>(p1)->agent) : 0);
        else if (msg == UI_MSG_AGENT_TARGET_CHANGED)
            m->TargetChanged(p1 ? uint32_t(static_cast<const UiMsgAgentTargetChanged*>(p1)->manual)
                                : 0);
        else if (p1)
            m->Use(msg, p1, p2);
        return 0;
    }
    return UiCtlProc<CSkillMonitor>(hdr, p1, p2);
}

int SkillMonitorLayerProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    if (MonIsSkillMsg(hdr->msgId)) {
        if (CSkillMonitorLayer* l = GmCtlFind<CSkillMonitorLayer>(hdr); l && p1)
            l->Use(hdr->msgId, MonUse(hdr->msgId, p1));
        return 0;
    }
    return UiCtlProc<CSkillMonitorLayer>(hdr, p1, p2);
}

int SkillWarmupProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    if (MonIsSkillMsg(hdr->msgId)) {
        if (CSkillWarmup* w = GmCtlFind<CSkillWarmup>(hdr); w && p1)
            w->Use(hdr->msgId, MonUse(hdr->msgId, p1));
        return 0;
    }
    return UiCtlProc<CSkillWarmup>(hdr, p1, p2);
}
