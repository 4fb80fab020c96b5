// The living world on the compass: a dot for every character in range, styled by the agent
// views' match queries; a circle around the current target; the player's arrow while the
// compass keeps north up; and the active quest's marker, which spins on the disc and pulses
// on the rim when the quest point is out of range.
#pragma once

#include "base/rtl/array.h"
#include "base/rtl/handle.h"
#include "base/rtl/math.h"
#include "event/frame/frame_seams.h"
#include "ui/game/map/compass/compass.h"

#include <cmath>
#include <cstdint>

constexpr float COMPASS_DISC_RADIUS_SQ = 0.1650390625f; // 0.40625², the rim included
constexpr uint32_t COMPASS_QUEST_EFFECT_CHILD = 0;
constexpr float COMPASS_QUEST_EFFECT_SIZE = 65.0f;

// What the agents part reads. The defaults call the agent views, the agent layer, the mission
// client, the preferences, the character service and the selection (its current target); an
// agent without a name colour (no character view) gets no dot.
// Only tests install their own. The default, `s_targetDefault` in `compasstarget.cpp`, calls the
// real services.
struct CompassTargetProcs {
    void (*enumAgents)(uint32_t matchMask, CArray<uint32_t>* out);
    bool (*agentPosition)(uint32_t agent, Coord2f* out);
    bool (*nameColor)(uint32_t agent, uint32_t* color);
    uint32_t (*selectedTarget)();
    uint32_t (*controlledAgent)();
    bool (*isObserver)();
    bool (*prefFlag)(uint32_t pref);
    // The active quest and its marker point; false when there is none.
    bool (*activeQuest)(uint32_t* id, Coord2f* point);
    void (*playSound)(uint32_t fileId);
};
void CompassTargetInstall(const CompassTargetProcs* procs); // null puts the defaults back
const CompassTargetProcs& CompassTarget();

struct CompassDot {
    uint32_t agent;
    Coord2f pos; // relative to the disc rectangle's lower-left corner
    uint32_t style;
};

// (X, Y) = (point - centre) scaled to the disc; whether that lies on the disc (rim included).
bool CompassDiscOffset(Coord2f point, Coord2f centre, Coord2f* offset);

class CCompassTarget {
  public:
    CCompassTarget(uint32_t frameId, const Rect2f& rect);
    ~CCompassTarget();
    CCompassTarget(const CCompassTarget&) = delete;
    CCompassTarget& operator=(const CCompassTarget&) = delete;

    void SetRect(const Rect2f& rect);
    void Update(const CompassView& view, float dt);
    void Draw(uint32_t frameId);
    void SetQuestMarker(uint32_t questId, Coord2f point, bool withEffect);
    void ClearQuestMarker();
    uint32_t QuestId() const { return m_questId; }
    // The quest UI messages; false for any other message.
    bool OnUiMessage(uint32_t msg, const void* p1);

    // What the last update drew: the dots found, and how many of them the dot model holds.
    const CArray<CompassDot>& Dots() const { return m_dots; }
    unsigned DotsDrawn() const { return m_dotsDrawn; }
    uint32_t Target() const { return m_target; }
    bool CircleShown() const { return m_circleShown; }
    bool ArrowShown() const { return m_arrowShown; }
    Coord2f ArrowPos() const { return m_arrowPos; }
    bool QuestShown() const { return m_questShown; }
    Coord2f QuestPoint() const { return m_questPoint; }
    Coord2f QuestPos() const { return m_questPos; }
    uint32_t QuestColor() const { return m_questColor; }
    bool QuestOnRim() const { return m_questOnRim; }
    float QuestAngle() const { return m_questAngle; }

  private:
    void CollectDots(const CompassView& view);
    void DrawDots(const CompassView& view);
    void UpdateArrow(const CompassView& view);
    void UpdateQuest(const CompassView& view, float dt);
    void DestroyEffect();
    float Side() const;

    uint32_t m_frameId;
    Rect2f m_rect;
    CArray<uint32_t> m_agents{64};
    CArray<uint32_t> m_scratch{64};
    CArray<Coord2f> m_positions{32};
    CArray<CompassDot> m_dots{64};
    uint32_t m_target = 0;
    uint32_t m_questId = 0xFFFFFFFFu;
    Coord2f m_questPoint{INFINITY, INFINITY};
    float m_questPhase = 0;
    bool m_circleShown = false, m_arrowShown = false, m_questShown = false, m_questOnRim = false;
    Coord2f m_arrowPos{0, 0}, m_questPos{0, 0};
    uint32_t m_questColor = 0xFFFFFFFFu;
    float m_questAngle = 0;
    bool m_observing = false;
    // Models: every dot in one dynamic model, refilled in place each update (so new dots need
    // no content rebuild); the circle, arrow and quest marker. The fill's arrays keep their
    // room from update to update.
    FrameModel* m_dotModel = nullptr;
    CArray<FrameDynasetVertex> m_dotVertices{64};
    CArray<uint16_t> m_dotIndices{96};
    unsigned m_dotsDrawn = 0;
    bool m_dotsClamped = false;
    FrameModel* m_circle = nullptr;
    FrameModel* m_arrow = nullptr;
    FrameModel* m_quest = nullptr;
};
