// The agent system: every moving entity of the current map, kept in a world driven by the
// server's messages and a predicted world that the game steers. Agents move along straight
// segments and turn at constant rates; each is woken only when its motion changes.
#pragma once

#include "map/mappoint.h"

#include <cstdint>

constexpr uint32_t WORLD_SYNC = 0;
constexpr uint32_t WORLD_PREDICTED = 1;
constexpr uint32_t AGENT_WORLDS = 2;
constexpr uint32_t AGENT_MAX_DEF_COUNT = 9;
// Ids index arrays; a server id above this is refused rather than grown to.
constexpr uint32_t AGENT_MAX_ID = 1u << 20;
constexpr float AGENT_MIN_MOVE_SPEED = 0.01f;
constexpr float AGENT_MAX_MOVE_SPEED = 1.0f;
constexpr uint32_t AGENT_FACING_MASK = 0xF;

enum : uint32_t {
    AGENT_FLAG_COLLIDE = 0x1,
    AGENT_FLAG_INVISIBLE = 0x2,
    AGENT_FLAG_PERSISTENT_ROTATION = 0x4,
    AGENT_FLAG_ALWAYS_DETOUR = 0x8,
    AGENT_FLAGS_PUBLIC = 0xFFFF,
    INTERNAL_FLAG_DESTROYING = 0x10000,
    INTERNAL_FLAG_IN_WORLD = 0x20000,
    INTERNAL_FLAG_DETOUR_SEGMENT = 0x40000,
    INTERNAL_FLAG_MOVEMENT_STALE = 0x80000,
    AGENT_FLAGS_INTERNAL = 0x3F0000,
};

enum : uint32_t {
    AGENT_NOTIFY_CREATED = 0,
    AGENT_NOTIFY_DESTROYED = 1,
    AGENT_NOTIFY_MESSAGE = 2,
    AGENT_NOTIFY_TEAM_CHANGED = 3,
    AGENT_NOTIFY_MOVE_STOPPED = 4,
    AGENT_NOTIFY_MOVE_ARRIVED = 5,
    AGENT_NOTIFY_ROTATE_STOPPED = 6,
    AGENT_NOTIFY_ROTATE_ARRIVED = 7,
};

struct AgentNotify {
    uint32_t code;
    uint32_t agentId;
    uint32_t agentDef;
    uintptr_t agentData;
    uint32_t otherAgentId;
    uint32_t otherDef;
    uintptr_t otherData;
    uint32_t param;
};

using AgentNotifyFunc = void (*)(const AgentNotify* notify);
using AgentClassFactoryFunc = void (*)(uint32_t agentId, uint32_t param, uint32_t zero,
                                       AgentNotifyFunc* notifyFunc, uintptr_t* ownerData,
                                       float radii[3], uint32_t defMasks[3]);

struct AgentRect {
    float x0, y0, x1, y1;
};

// Start-up and shutdown: installs the agent context's slot procedures, the server message
// handlers and the path data's chunk procedures; AgentShutdown removes them.
void AgentInit();
void AgentShutdown();

void AgentRegisterDef(uint32_t agentDef, AgentClassFactoryFunc factory);
int AgentUpdate(uint32_t elapsedMs);
void AgentClearContext(bool runUpdate);
void AgentSetWorldRect(const AgentRect& rect);
void AgentSuppressSyncWarnings();

bool AgentIsValid(uint32_t agentId);
bool AgentGetDefAndData(uint32_t agentId, uint32_t* agentDef, uintptr_t* agentData);
void AgentGetPosition(AgentPoint* out, uint32_t agentId);
void AgentGetPositionXy(float* x, float* y, uint32_t agentId);
void AgentGetDirection(float out[2], uint32_t agentId);
void AgentGetVelocity(float out[2], uint32_t agentId);
uint32_t AgentGetTeamToken(uint32_t agentId);
uint32_t AgentGetTime();
// The predicted world's clock.
uint32_t AgentGetPredictedTime();

void AgentMoveTo(uint32_t agentId, const AgentPoint& target, float moveSpeed, uint32_t facing,
                 uint32_t notifyParam);
void AgentSetFacing(uint32_t agentId, const float direction[2], uint32_t facingMode);
void AgentRotateTo(uint32_t agentId, float targetAngle, float rotationRate, uint32_t notifyParam);
void AgentStopMoving(uint32_t agentId, uint32_t notifyParam);
void AgentStopRotating(uint32_t agentId, uint32_t notifyParam);

// Movement tracks: the connection that receives the clock-stall messages, ending the player's
// control of an agent, and resynchronising every predicted agent from the server's copy.
struct MsgConn;
void AgentTrackSetSink(MsgConn* connection);
void AgentTrackRelease(uint32_t agentId);
void AgentResyncAll();

// The game's own timers on the synchronised clock.
struct AgentTimerQueue;
class AgentTimer {
  public:
    virtual ~AgentTimer();
    virtual void OnTimer() = 0;
    bool IsQueued() const { return m_queue != nullptr; }
    uint32_t Target() const { return m_target; }

  private:
    friend struct AgentTimerQueue;
    friend int32_t AgentTimerSchedule(AgentTimer* timer, uint32_t targetMs);
    friend int32_t AgentTimerSchedulePredicted(AgentTimer* timer, uint32_t targetMs);
    friend void AgentTimerUnschedule(AgentTimer* timer);

  protected:
    AgentTimerQueue* m_queue = nullptr;
    uint32_t m_heapIndex = 0;
    uint32_t m_target = 0;
    uint32_t m_key = 0;
    uint32_t m_firedInstant = 0; // the queue's instant at which it last fired
};
int32_t AgentTimerSchedule(AgentTimer* timer, uint32_t targetMs);
// Takes the timer out of its queue; nothing when it is not queued.
void AgentTimerUnschedule(AgentTimer* timer);
