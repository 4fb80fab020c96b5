#include "ui/game/map/compass/compasstarget.h"

#include "base/rtl/err.h"
#include "base/rtl/log.h"
#include "base/rtl/upcall.h"
#include "agent/agent.h"
#include "event/frame/frameapi.h"
#include "event/frame/frame_seams.h"
#include "map/mappoint.h"
#include "agentview/avapi.h"
#include "agentview/avselect.h"
#include "game/char/chclinote.h"
#include "game/mission/mscliapi.h"
#include "game/svc/svc.h"
#include "pref/pref.h"
#include "ui/game/map/compass/compassgr.h"
#include "ui/game/map/compass/compassquesteffect.h"
#include "ui/root/uiutil.h"

#include <atomic>
#include <cmath>

namespace compasstarget {

constexpr float TARGET_PI = 3.14159265358979f;
constexpr float TARGET_TWO_PI = 2 * TARGET_PI;
constexpr float QUEST_FADE_RADIUS = 0.1015625f;
constexpr uint32_t QUEST_SOUND = 122702;
constexpr float DOT_V1 = 0.484375f; // the dots' rows of their texture
constexpr uint16_t DOT_INDICES[6] = {0, 1, 2, 2, 1, 3};
// Four vertices and six indices a dot: more dots than the dynamic model holds are not drawn.
constexpr unsigned DOTS_MAX = FRAME_DYNASET_MAX_VERTICES / 4 < FRAME_DYNASET_MAX_INDICES / 6
                                  ? FRAME_DYNASET_MAX_VERTICES / 4
                                  : FRAME_DYNASET_MAX_INDICES / 6;
constexpr uint32_t UI_MSG_QUEST_SET[] = {UI_MSG_CHAR_CHALLENGE_ADDED, UI_MSG_CHAR_CHALLENGE_MARKER,
                                         UI_MSG_CHAR_CHALLENGE_ACTIVE, UI_MSG_CHAR_CHALLENGE_MAP};

// The seven agent queries, in drawing order, with the style of their dots (bit 1 dims the
// colour, bit 2 takes the other half of the dot texture).
struct DotQuery {
    uint32_t mask;
    uint32_t style;
};
constexpr DotQuery DOT_QUERIES[] = {{0xFC0008, 1}, {0x140900, 1}, {0x40001, 1}, {0x1F8D0, 2},
                                {0x1F808, 0},  {0x5F900, 0},  {0x801, 0}};

void TargetEnumAgents(uint32_t mask, CArray<uint32_t>* out) {
    AvEnumAgents(mask, out);
}
bool TargetAgentPosition(uint32_t agent, Coord2f* out) {
    if (!AgentIsValid(agent))
        return false;
    AgentGetPositionXy(&out->x, &out->y, agent);
    return true;
}
bool TargetNameColor(uint32_t agent, uint32_t* color) {
    return AvGetNameColor(color, agent, 0);
}
bool TargetIsObserver() {
    return MissionCliIsObserver() != 0;
}
bool TargetPrefFlag(uint32_t pref) {
    return PrefGetFlag(pref) != 0;
}
bool TargetActiveQuest(uint32_t* id, Coord2f* point) {
    AgentPoint marker{};
    uint32_t map = 0;
    if (!CharCliChallengeGetActive(id, &marker, &map))
        return false;
    *point = Coord2f{marker.x, marker.y};
    return true;
}

constexpr CompassTargetProcs s_targetDefault = {
    .enumAgents = TargetEnumAgents,
    .agentPosition = TargetAgentPosition,
    .nameColor = TargetNameColor,
    .selectedTarget = AvSelectGetTarget,
    .controlledAgent = AvGetControlledAgent,
    .isObserver = TargetIsObserver,
    .prefFlag = TargetPrefFlag,
    .activeQuest = TargetActiveQuest,
    .playSound = UiPlaySoundFile,
};
const CompassTargetProcs* s_targetProcs = &s_targetDefault;

bool TargetFinite(Coord2f p) {
    return std::isfinite(p.x) && std::isfinite(p.y);
}

// Disc offset (X, Y) turned by r and placed in a rectangle of w by h.
Coord2f DiscPlace(Coord2f o, Coord2f r, float w, float h) {
    return Coord2f{(o.x * r.y - o.y * r.x + 0.5f) * w, (o.x * r.x + o.y * r.y + 0.5f) * h};
}

uint32_t DimColor(uint32_t color) {
    return (color & 0xFF000000u) | ((color >> 1) & 0x7F7F7F);
}

} // namespace compasstarget

using namespace compasstarget;

void CompassTargetInstall(const CompassTargetProcs* procs) {
    s_targetProcs = procs ? procs : &s_targetDefault;
}

const CompassTargetProcs& CompassTarget() {
    return *s_targetProcs;
}

bool CompassDiscOffset(Coord2f point, Coord2f centre, Coord2f* offset) {
    // Scaled before the division, so that a point exactly at the range lands on the rim.
    *offset = Coord2f{(point.x - centre.x) * COMPASS_DISC_RADIUS / COMPASS_RANGE,
                      (point.y - centre.y) * COMPASS_DISC_RADIUS / COMPASS_RANGE};
    const float sq = offset->x * offset->x + offset->y * offset->y;
    return sq <= COMPASS_DISC_RADIUS_SQ;
}

CCompassTarget::CCompassTarget(uint32_t frameId, const Rect2f& rect)
    : m_frameId(frameId), m_rect(rect) {
    m_observing = s_targetProcs->isObserver();
    HANDLE dots = CompassMaterial(50465, 32, 7, 482, 992, 10);
    m_dotModel = CompassDynamicModel(dots);
    CompassReleaseMaterial(&dots);
    HANDLE circle = CompassMaterial(50466, 32, 4, 2458, 992, 11);
    m_circle = CompassQuadModel(Rect2f{-0.5f, -0.5f, 0.5f, 0.5f}, Coord2f{0, 0}, Coord2f{1, 1},
                                circle);
    CompassReleaseMaterial(&circle);
    CompassSetColor(m_circle, 0xFFFFFF00u);
    CompassSetTexXform(m_circle, 0, CompassXform().Scale(0.5f, 0.5f, 1));
    CompassShow(m_circle, false);
    HANDLE arrow = CompassMaterial(m_observing ? 158487 : 23867, 16, 7, 402, 992, 0);
    m_arrow = CompassQuadModel(Rect2f{-16, -11.5f, 16, 20.5f}, Coord2f{0.015625f, 0.015625f},
                               Coord2f{0.984375f, 0.984375f}, arrow);
    CompassReleaseMaterial(&arrow);
    CompassShow(m_arrow, false);
    HANDLE quest = CompassMaterial(111829, 16, 7, 2458, 992, 11);
    m_quest = CompassQuadModel(Rect2f{-0.5f, -0.5f, 0.5f, 0.5f}, Coord2f{0, 0}, Coord2f{1, 1},
                               quest);
    CompassReleaseMaterial(&quest);
    CompassSetWorld(m_quest, CompassXform().Scale(Side() * 16 / 256));
    uint32_t id = 0;
    Coord2f point{INFINITY, INFINITY};
    if (s_targetProcs->activeQuest(&id, &point) && TargetFinite(point)) {
        m_questId = id;
        m_questPoint = point;
        m_questShown = true;
    } else {
        ClearQuestMarker();
    }
    CompassShow(m_quest, m_questShown);
}

CCompassTarget::~CCompassTarget() {
    CompassReleaseModel(&m_dotModel);
    CompassReleaseModel(&m_circle);
    CompassReleaseModel(&m_arrow);
    CompassReleaseModel(&m_quest);
}

float CCompassTarget::Side() const {
    return std::fmin(m_rect.x1 - m_rect.x0, m_rect.y1 - m_rect.y0);
}

void CCompassTarget::SetRect(const Rect2f& rect) {
    m_rect = rect;
}

void CCompassTarget::CollectDots(const CompassView& view) {
    m_agents.SetCount(0);
    m_positions.SetCount(0);
    m_dots.SetCount(0);
    const bool northUp = s_targetProcs->prefFlag(COMPASS_PREF_NORTH_UP);
    const uint32_t controlled = s_targetProcs->controlledAgent();
    const float w = m_rect.x1 - m_rect.x0, h = m_rect.y1 - m_rect.y0;
    for (const DotQuery& q : DOT_QUERIES) {
        m_scratch.SetCount(0);
        s_targetProcs->enumAgents(q.mask, &m_scratch);
        for (uint32_t agent : m_scratch) {
            if (!agent || (northUp && agent == controlled))
                continue;
            Coord2f pos{0, 0}, offset{0, 0};
            if (!s_targetProcs->agentPosition(agent, &pos) || !TargetFinite(pos) ||
                !CompassDiscOffset(pos, view.centre, &offset))
                continue;
            const Coord2f at = DiscPlace(offset, view.rotation, w, h);
            m_agents.Add(agent);
            m_positions.Add(at);
            m_dots.Add(CompassDot{agent, at, q.style});
        }
    }
}

void CCompassTarget::DrawDots(const CompassView&) {
    const float half = Side() * 6 / 256;
    unsigned count = m_dots.Count();
    if (count > DOTS_MAX) {
        if (!m_dotsClamped)
            LogMsg(LOG_ERROR, "Compass: %u agents in range; the first %u are drawn", count,
                   DOTS_MAX);
        count = DOTS_MAX;
    }
    m_dotsClamped = count < m_dots.Count();
    m_dotVertices.SetCount(0);
    m_dotIndices.SetCount(0);
    Coord3f lo{0, 0, 0}, hi{0, 0, 0};
    unsigned drawn = 0;
    for (unsigned i = 0; i < count; ++i) {
        const CompassDot& dot = m_dots[i];
        uint32_t color = 0;
        if (!s_targetProcs->nameColor(dot.agent, &color))
            continue;
        if (dot.style & 1)
            color = DimColor(color);
        const float u0 = dot.style & 2 ? 0.5f : 0.0f;
        const float x = m_rect.x0 + dot.pos.x, y = m_rect.y0 + dot.pos.y;
        const auto k = uint16_t(m_dotVertices.Count());
        m_dotVertices.Add(FrameDynasetVertex{x - half, y + half, 0, color, u0, 0});
        m_dotVertices.Add(FrameDynasetVertex{x + half, y + half, 0, color, u0 + 0.5f, 0});
        m_dotVertices.Add(FrameDynasetVertex{x - half, y - half, 0, color, u0, DOT_V1});
        m_dotVertices.Add(FrameDynasetVertex{x + half, y - half, 0, color, u0 + 0.5f, DOT_V1});
        for (uint16_t step : DOT_INDICES)
            m_dotIndices.Add(uint16_t(k + step));
        if (!drawn++) {
            lo = Coord3f{x - half, y - half, 0};
            hi = Coord3f{x + half, y + half, 0};
        } else {
            lo = Coord3f{std::fmin(lo.x, x - half), std::fmin(lo.y, y - half), 0};
            hi = Coord3f{std::fmax(hi.x, x + half), std::fmax(hi.y, y + half), 0};
        }
        if (dot.agent == m_target) {
            CompassSetWorld(m_circle, CompassXform().Translate(x, y, 0).Scale(3 * half));
            CompassSetTexXform(m_circle, 0,
                               CompassXform().Translate(u0, 0, 0).Scale(0.5f, 0.5f, 1));
            m_circleShown = true;
        }
    }
    ASSERTMSG(m_dotVertices.Count() == drawn * 4, "m_dotVertices.Count() == drawn * 4");
    // Refilled in place: dots found by this update are drawn by this frame, and the content
    // (which may be rebuilding right now) is not invalidated.
    CompassFillModel(m_dotModel, m_dotVertices.Ptr(), m_dotVertices.Count(), m_dotIndices.Ptr(),
                     m_dotIndices.Count(), lo, hi);
    m_dotsDrawn = drawn;
    CompassShow(m_circle, m_circleShown);
}

void CCompassTarget::UpdateArrow(const CompassView& view) {
    m_arrowShown = false;
    const uint32_t controlled = s_targetProcs->controlledAgent();
    Coord2f pos{0, 0};
    if (s_targetProcs->prefFlag(COMPASS_PREF_NORTH_UP) && controlled &&
        s_targetProcs->agentPosition(controlled, &pos) && TargetFinite(pos)) {
        Coord2f offset{0, 0};
        CompassDiscOffset(pos, view.centre, &offset);
        const Coord2f at = DiscPlace(offset, view.rotation, m_rect.x1 - m_rect.x0,
                                 m_rect.y1 - m_rect.y0);
        m_arrowPos = Coord2f{m_rect.x0 + at.x, m_rect.y0 + at.y};
        const float fx = view.facing.x, fy = view.facing.y;
        const float rows[12] = {fy, fx, 0, 0, -fx, fy, 0, 0, 0, 0, 1, 0};
        CompassSetWorld(m_arrow, CompassXform()
                                     .Translate(m_arrowPos.x, m_arrowPos.y, 0)
                                     .Rows(rows)
                                     .Scale(Side() * 0.6f / 256));
        m_arrowShown = true;
    }
    CompassShow(m_arrow, m_arrowShown);
}

void CCompassTarget::UpdateQuest(const CompassView& view, float dt) {
    if (!TargetFinite(m_questPoint))
        return;
    m_questPhase -= dt * 0.0625f * TARGET_TWO_PI;
    if (m_questPhase < 0)
        m_questPhase += TARGET_TWO_PI;
    // A bad step must not leave the phase undefined.
    if (!std::isfinite(m_questPhase) || m_questPhase < 0 || m_questPhase > TARGET_TWO_PI)
        m_questPhase = 0;
    Coord2f o{0, 0};
    const bool inside = CompassDiscOffset(m_questPoint, view.centre, &o);
    const Coord2f r = view.rotation;
    const float u = o.x * r.y - o.y * r.x, v = o.x * r.x + o.y * r.y;
    float angle = std::atan2(v, u);
    const float d = std::sqrt(o.x * o.x + o.y * o.y);
    float pulse = 1;
    CompassXform tex;
    if (!inside) {
        tex.Translate(0.5f, 0, 0).Scale(0.5f, 1, 1);
        m_questColor = 0xFFFFFFFFu;
        o = Coord2f{o.x / d * COMPASS_DISC_RADIUS, o.y / d * COMPASS_DISC_RADIUS};
        pulse = 1.5f + 0.1f * std::sin(12 * m_questPhase);
    } else {
        tex.Scale(0.5f, 1, 1);
        const uint32_t alpha =
            d >= QUEST_FADE_RADIUS ? 255u : uint32_t(std::floor(d * 255 / QUEST_FADE_RADIUS));
        m_questColor = alpha << 24 | 0xFFFFFF;
        angle += m_questPhase;
        pulse = 1.0f + 0.2f * std::sin(8 * m_questPhase);
    }
    m_questOnRim = !inside;
    m_questAngle = angle;
    const float s = Side();
    const Coord2f at = DiscPlace(o, r, s, s);
    m_questPos = Coord2f{m_rect.x0 + at.x, m_rect.y0 + at.y};
    CompassSetTexXform(m_quest, 0, tex);
    CompassSetColor(m_quest, m_questColor);
    CompassSetWorld(m_quest, CompassXform()
                                 .Translate(m_questPos.x, m_questPos.y, 0)
                                 .Scale(pulse * 16 * s / 256)
                                 .RotateDown(angle));
    if (const uint32_t effect = FrameGetChild(m_frameId, COMPASS_QUEST_EFFECT_CHILD))
        FrameSetPos(effect, Coord2f{m_questPos.x - 32.5f, m_questPos.y - 32.5f});
}

void CCompassTarget::Update(const CompassView& view, float dt) {
    if (!std::isfinite(dt) || dt < 0)
        dt = 0;
    m_rect = view.disc;
    m_observing = s_targetProcs->isObserver();
    m_target = m_observing ? s_targetProcs->controlledAgent() : s_targetProcs->selectedTarget();
    m_circleShown = false;
    CollectDots(view);
    DrawDots(view);
    UpdateArrow(view);
    UpdateQuest(view, dt);
}

void CCompassTarget::Draw(uint32_t frameId) {
    CompassDrawModel(frameId, m_dotModel, 4);
    CompassDrawModel(frameId, m_quest, 8);
    CompassDrawModel(frameId, m_circle, 4);
    CompassDrawModel(frameId, m_arrow, 8);
}

void CCompassTarget::DestroyEffect() {
    if (const uint32_t effect = FrameGetChild(m_frameId, COMPASS_QUEST_EFFECT_CHILD))
        FrameDestroy(effect);
}

void CCompassTarget::SetQuestMarker(uint32_t questId, Coord2f point, bool withEffect) {
    if (!TargetFinite(point)) {
        ClearQuestMarker();
        return;
    }
    m_questId = questId;
    m_questPoint = point;
    m_questShown = true;
    CompassShow(m_quest, true);
    if (!withEffect)
        return;
    DestroyEffect();
    float size = COMPASS_QUEST_EFFECT_SIZE;
    const uint32_t effect = FrameCreate(m_frameId, 0, COMPASS_QUEST_EFFECT_CHILD,
                                        CompassQuestEffectFrameProc, &size, nullptr);
    if (effect) {
        FrameSetLayer(effect, 1);
        FrameSetRect(effect, Coord2f{m_questPos.x - 32.5f, m_questPos.y - 32.5f},
                     Coord2f{COMPASS_QUEST_EFFECT_SIZE, COMPASS_QUEST_EFFECT_SIZE});
    }
    s_targetProcs->playSound(QUEST_SOUND);
}

void CCompassTarget::ClearQuestMarker() {
    m_questPoint = Coord2f{INFINITY, INFINITY};
    m_questShown = false;
    CompassShow(m_quest, false);
    DestroyEffect();
}

bool CCompassTarget::OnUiMessage(uint32_t msg, const void* p1) {
    if (msg == UI_MSG_CHAR_CHALLENGE_ABANDONED) {
        ClearQuestMarker();
        return true;
    }
    if (msg == UI_MSG_CHAR_CHALLENGE_REMOVED) {
        const auto* removed = static_cast<const UiMsgChallengeRemoved*>(p1);
        if (removed && TargetFinite(m_questPoint) && uint32_t(removed->id) == m_questId)
            ClearQuestMarker();
        return true;
    }
    for (uint32_t set : UI_MSG_QUEST_SET) {
        if (msg != set)
            continue;
        const auto* quest = static_cast<const UiMsgChallenge*>(p1);
        if (!quest)
            return true;
        const auto id = uint32_t(quest->id);
        uint32_t active = 0;
        Coord2f activePoint{0, 0};
        if (s_targetProcs->activeQuest(&active, &activePoint) && active != id)
            return true;
        const Coord2f point{SvcWordFloat(quest->x), SvcWordFloat(quest->y)};
        if (TargetFinite(point))
            SetQuestMarker(id, point, true);
        else
            ClearQuestMarker();
        return true;
    }
    return false;
}
