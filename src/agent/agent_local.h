// The records behind the agent system, shared by its modules.
#pragma once

#include "base/rtl/array.h"
#include "agent/agent.h"

#include <memory>
#include <vector>

struct MsgConn;

struct AgentTimerQueue {
    bool advancing = false;
    bool errorRepsAtTime = false;
    CArray<AgentTimer*> heap{64};
    uint32_t time = 0;
    // Numbers each instant the advance fires at, so that a timer fired twice in one is told
    // from many timers due in it.
    uint32_t instant = 0;

    int32_t Insert(AgentTimer* element);
    void Remove(AgentTimer* element);
    int32_t Advance(uint32_t elapsedMs);
    void SetTime(uint32_t time);

  private:
    bool Before(const AgentTimer* a, const AgentTimer* b) const;
    void Up(uint32_t i);
    void Down(uint32_t i);
    void Place(uint32_t i, AgentTimer* e);
};

struct AgentNotifyEntry {
    AgentNotifyFunc func;
    uintptr_t data;
};

struct AgentQueuedNotify {
    AgentNotifyFunc func;
    AgentNotify notify;
};

struct AgentNotifyQueue {
    uint32_t current = 0;
    CArray<AgentNotifyEntry> table{21};
    CArray<AgentQueuedNotify> queue[2] = {CArray<AgentQueuedNotify>(7),
                                          CArray<AgentQueuedNotify>(7)};
};

class CAgent;

constexpr float AGENT_CELL_SIZE = 2048.0f;

// A half-open rect of grid cells.
struct AgentCellRect {
    int32_t x0, y0, x1, y1;
    bool operator==(const AgentCellRect&) const = default;
};

// The cells of a world: per link (0 bodies, 1 reaches) a bit set of agent ids per cell.
struct AgentMap {
    std::vector<std::vector<uint32_t>> cells[2];
    AgentCellRect dims{0, 0, 0, 0};

    void SetDims(const AgentCellRect& rect);
    AgentCellRect Clamp(AgentCellRect rect) const;
    bool Move(uint32_t link, uint32_t agentId, AgentCellRect* stored, AgentCellRect rect);
    void Query(uint32_t link, AgentCellRect rect, std::vector<uint32_t>* result) const;
};
AgentCellRect AgentMapCellRect(float x, float y, float radius);

struct AgentWorld {
    CArray<CAgent*> agentArray{64};
    AgentTimerQueue timerQueue;
    AgentMap map;
};

struct AgentDef {
    AgentClassFactoryFunc classFactoryFunc;
    float sameDefSpacing;
};

struct AgentHistoryNode {
    uint32_t time;
    AgentHistoryNode* next; // the next older node, or null
    AgentPoint point;
    float velocity[2];
    float maxSpeed, moveSpeed;
    uint32_t facing;
};

constexpr uint32_t AGENT_HISTORY_BLOCK_NODES = 256;

// Nodes are appended to the newest block; the oldest block is recycled once its nodes are
// old enough, cutting every link into it.
struct AgentHistoryBlock {
    uint32_t count = 0;
    AgentHistoryNode nodes[AGENT_HISTORY_BLOCK_NODES];
};

struct AgentTrackState {
    bool clientControlled = false;
    AgentHistoryNode* history = nullptr; // the newest node
    AgentPoint lastPoint{};
    uint32_t lastTime = 0;
    uint8_t agents = 0; // copies of the agent alive, one per world
};

struct AgentTrack {
    uint32_t agentCount = 0;
    uint32_t rateRemainder = 0;
    std::vector<std::unique_ptr<AgentHistoryBlock>> blocks; // newest first
    uint32_t lastControlledId = 0;
    uint32_t lastSinceServerTimeMs = 0;
    MsgConn* sink = nullptr;
    std::vector<AgentTrackState> historyState;
    // The ids with an agent alive, ascending: a frame's work follows the agents, not the
    // largest id a server sent.
    std::vector<uint32_t> liveIds;
    std::vector<uint32_t> frameIds; // the frame's copy of liveIds, kept for its capacity
};

struct AgentContext {
    int32_t apiClearing = 0;
    AgentDef def[AGENT_MAX_DEF_COUNT] = {};
    AgentNotifyQueue notifyQueue;
    AgentWorld world[AGENT_WORLDS];
    AgentRect worldDims = {-1e9f, -1e9f, 1e9f, 1e9f};
    int32_t syncLeadMs = 0;
    uint32_t sinceServerTimeMs = 0;
    bool suppressSyncWarnings = false;
    AgentTrack track;
};

class CAgent : public AgentTimer {
  public:
    CAgent(AgentContext* context, uint32_t world, uint32_t id);
    ~CAgent() override;
    void OnTimer() override;

    AgentPoint PointAt(uint32_t t) const;
    float AngleAt(uint32_t t);
    void DirectionAt(uint32_t t, float out[2]);
    void Move(const AgentPoint& target, uint32_t targetAgent, int64_t currentPlane);
    void Stop();
    void Teleport(const AgentPoint& point);
    void RotateTo(float targetAngle, float rate);
    void StopRotating();
    void SetFacing(const float vector[2], uint32_t mode);
    void SetMoveSpeed(float moveSpeed, uint32_t facing);
    void SetMaxSpeed(float maxSpeed);
    void SetFlags(uint32_t flags);
    void SetTeam(uint32_t token);
    void PlaceInWorld(); // first scheduling after creation with a position
    void BeginDestroy();
    uint32_t Now() const;
    bool InWorld() const { return (m_flags & INTERNAL_FLAG_IN_WORLD) != 0; }
    bool Moving() const { return m_timeStopMovement != 0; }

    AgentContext* m_context;
    uint32_t id;
    uint32_t param = 0;
    uint32_t agentDef = 0;
    uint32_t m_flags = 0;
    uint32_t m_world;
    uint32_t m_timeCellEvent = 0, m_timeObstacleEvent = 0, m_timeRadiusEvent = 0;
    uint32_t m_timeStopMovement = 0, m_timeStopRotation = 0;
    uint32_t moveNotifyParam = 0, rotateNotifyParam = 0;
    uint32_t m_time = 0;
    float maxSpeed = 0, moveSpeed = 1;
    uint32_t avoidCount = 0;
    AgentPoint lastPathablePoint;
    AgentPoint m_point;
    AgentPoint m_segmentPoint;
    uint32_t targetAgent = 0;
    AgentPoint m_targetPoint;
    float velocity[2] = {0, 0};
    float angle;
    float direction[2] = {1, 0};
    uint32_t facing = 0;
    float rotationRate = 0, rotationTarget = 0;
    float m_boundingRadius = 0;
    uint32_t teamToken = 0;
    float m_teamRadius = 0;
    AgentCellRect bodyRect{0, 0, 0, 0};
    AgentCellRect reachRect{0, 0, 0, 0};

    float CollisionRadius() const;
    bool UpdateGrid(uint32_t t, const AgentPoint& point);
    bool RadiusEvent(uint32_t t, const AgentPoint& point, bool recalc, bool includeSeparating);
    void Scan(uint32_t t, const AgentPoint& point, bool evenIfInvisible, bool includeSeparating);
    void RescheduleAt(uint32_t t) { Reschedule(t); }
    // Whether a straight move is clear of other agents ahead and of the map's obstacles.
    bool IsMoveFree(const AgentPoint& from, const AgentPoint& to);

  private:
    void BringUpToDate();
    void StartSegment(const AgentPoint& segmentPoint, bool isDetour, bool applyFacing);
    void SetPointAndStop(const AgentPoint& point);
    bool ObstacleEvent(uint32_t t, const AgentPoint& point);
    void NotePathable();
    bool DetourPoint(const AgentPoint& point, const AgentPoint& centre, float r2, AgentPoint* out);
    void Reschedule(uint32_t t);
    void Post(uint32_t code, uint32_t param);
};

AgentContext* AgentGetContext();
CAgent* AgentFind(AgentContext* context, uint32_t world, uint32_t id);
// Null when the id names no agent of the world (never asserts).
CAgent* AgentLookup(AgentContext* context, uint32_t world, uint32_t id);
AgentPoint AgentInvalidPoint();
bool AgentPointValid(const AgentPoint& p);
bool AgentInsideWorld(const AgentContext* context, float x, float y);

void NotifyRegister(AgentContext* context, uint32_t agentId, AgentNotifyFunc func, uintptr_t data);
void NotifyUnregister(AgentContext* context, uint32_t agentId);
void NotifyPost(AgentContext* context, uint32_t code, uint32_t agentId, uint32_t otherId,
                uint32_t param);
void NotifyDeliver(AgentContext* context);
bool NotifyIsEmpty(const AgentContext* context);
int32_t AgentTimerSchedulePredicted(AgentTimer* timer, uint32_t targetMs);

struct AgentCreateArgs {
    uint32_t id, param, def, flags;
    AgentPoint position;
    float direction[2];
    uint32_t facing;
    float maxSpeed, moveSpeed, radius;
    uint32_t team;
    float teamRadius;
    uint32_t stopMovement, stopRotation, time, avoidCount;
    float velocity[2];
    AgentPoint target;
    uint32_t targetAgent;
    AgentPoint segment;
};
// False (nothing created) when the definition has no factory.
bool AgentCreate(AgentContext* context, uint32_t world, const AgentCreateArgs& args);

// Movement tracks: registration of each copy, the hook every change of motion calls, client
// control, the clock rate and the reconciliation of the predicted world.
void TrackRegister(AgentContext* context, uint32_t agentId);
void TrackUnregister(AgentContext* context, uint32_t agentId);
void TrackHook(CAgent* agent);
void TrackMarkControlled(AgentContext* context, uint32_t agentId);
bool TrackIsControlled(AgentContext* context, uint32_t agentId);
// The predicted world's step for `elapsedMs` of frame time after the clock-rate control.
uint32_t TrackRateStep(AgentContext* context, uint32_t elapsedMs);
void TrackReconcile(AgentContext* context);
using AgentTrackSendProc = void (*)(MsgConn* conn, uint32_t bytes, const void* record);
void AgentTrackSetSendProcForTest(AgentTrackSendProc proc);
void AgentInstallMessageHandlers(bool install);
