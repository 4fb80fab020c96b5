/*
 * Keeps an agent's motion as a start point, a velocity and a stop time, and computes positions on
 * demand instead of stepping them. Commands such as Move, Stop and Teleport first bring this state
 * up to the world's clock, change it, then refresh the grid and contact predictions where needed.
 * Reschedule turns the pending events into one wake-up in the timer queue, and OnTimer handles
 * what is due and schedules again. Detours are extra segments, after which OnTimer heads for the
 * target once more. An event time of 0 means none, and times are compared by signed difference
 * because the clock wraps.
 */
#include "base/rtl/err.h"
#include "base/rtl/log.h"
#include "agent/agent_local.h"
#include "map/map.h"
#include "map/mapquery.h"

#include <cmath>
#include <limits>

namespace {

constexpr float PI = 3.1415927f;
constexpr float TWO_PI = 6.2831855f;
constexpr float INF = std::numeric_limits<float>::infinity();
constexpr uint32_t NO_EVENT_DELAY = 0x1FFFFFFF;

// Corrects by a single turn, which is enough for the difference of two angles that each lie within
// half a turn of zero: 3.5 becomes about -2.78.
float WrapOnce(float a) {
    if (a > PI)
        a -= TWO_PI;
    else if (a < -PI)
        a += TWO_PI;
    return a;
}

// Keeps a computed time that wraps to 0 from reading as no event, at the cost of one millisecond.
uint32_t NonZero(uint32_t t) {
    return t ? t : 1;
}

// A zero vector is left as it is, which avoids a division by zero.
void Normalise(float* x, float* y) {
    const float len = std::sqrt(*x * *x + *y * *y);
    if (len > 0) {
        *x /= len;
        *y /= len;
    }
}

} // namespace

AgentPoint AgentInvalidPoint() {
    return AgentPoint{INF, INF, 0, 0};
}

bool AgentPointValid(const AgentPoint& p) {
    return std::isfinite(p.x) || std::isfinite(p.y);
}

bool AgentInsideWorld(const AgentContext* c, float x, float y) {
    return x >= c->worldDims.x0 && x <= c->worldDims.x1 && y >= c->worldDims.y0 &&
           y <= c->worldDims.y1;
}

// The infinite angle is a marker: AngleAt derives the real one from direction when it is first
// asked for. The agent does not enter itself in agentArray, yet the destructor asserts that it is
// there under its id, so the creator must do it.
CAgent::CAgent(AgentContext* context, uint32_t world, uint32_t agentId)
    : m_context(context), id(agentId), m_world(world), lastPathablePoint(AgentInvalidPoint()),
      m_point(AgentInvalidPoint()), m_segmentPoint(AgentInvalidPoint()),
      m_targetPoint(AgentInvalidPoint()), angle(INF) {
    m_key = agentId;
    TrackRegister(context, agentId);
}

CAgent::~CAgent() {
    // BeginDestroy must have run, since it is what takes the agent off the grid and out of the
    // timer queue; both would otherwise keep referring to it.
    ASSERT(m_flags & INTERNAL_FLAG_DESTROYING);
    ASSERT(!(m_flags & INTERNAL_FLAG_IN_WORLD));
    if (m_world == WORLD_SYNC)
        NotifyUnregister(m_context, id);
    CArray<CAgent*>& array = m_context->world[m_world].agentArray;
    ASSERT(id < array.Count() && array[id] == this);
    array[id] = nullptr;
    TrackUnregister(m_context, id);
}

uint32_t CAgent::Now() const {
    return m_context->world[m_world].timerQueue.time;
}

void CAgent::Post(uint32_t code, uint32_t value) {
    NotifyPost(m_context, code, id, 0, value);
}

// Extrapolates from m_point, which holds for the time m_time. From the stop time on it returns the
// segment's end itself, so rounding in the duration leaves no error at arrival.
AgentPoint CAgent::PointAt(uint32_t t) const {
    // The signed difference survives the wrap: t = 5 with a stop time of 0xFFFFFFF0 gives 21, so
    // the movement is over.
    if (Moving() && int32_t(t - m_timeStopMovement) >= 0)
        return m_segmentPoint;
    if (!AgentPointValid(m_point))
        return m_point;
    const float dt = float(int32_t(t - m_time)) * 0.001f;
    const AgentRect& r = m_context->worldDims;
    float x = m_point.x + velocity[0] * dt;
    float y = m_point.y + velocity[1] * dt;
    x = x < r.x0 ? r.x0 : x > r.x1 ? r.x1 : x;
    y = y < r.y0 ? r.y0 : y > r.y1 ? r.y1 : y;
    return AgentPoint{x, y, m_point.plane, 0};
}

// Does not hold t to the stop time; DirectionAt does that for its callers. Without a running
// rotation the stored angle is returned.
float CAgent::AngleAt(uint32_t t) {
    if (angle == INF)
        angle = std::atan2(direction[1], direction[0]);
    if (!m_timeStopRotation)
        return angle;
    float rate = rotationRate;
    // An infinite target means turning without end, with its sign as the direction. A finite one
    // is approached the shorter way: from 3.0 to -3.0 the difference of -6 wraps to about 0.28, so
    // the turn is positive.
    if (rotationTarget == INF || rotationTarget == -INF) {
        rate = rotationTarget > 0 ? rotationRate : -rotationRate;
    } else {
        const float d = WrapOnce(rotationTarget - angle);
        rate = d >= 0 ? rotationRate : -rotationRate;
    }
    const float a = std::fmod(angle + float(int32_t(t - m_time)) * 0.001f * rate, TWO_PI);
    return WrapOnce(a);
}

void CAgent::DirectionAt(uint32_t t, float out[2]) {
    if (m_timeStopRotation) {
        const uint32_t at = int32_t(t - m_timeStopRotation) < 0 ? t : m_timeStopRotation;
        const float a = AngleAt(at);
        out[0] = std::cos(a);
        out[1] = std::sin(a);
    } else {
        out[0] = direction[0];
        out[1] = direction[1];
    }
}

// Moves the base of the extrapolation to now. Position and rotation share m_time, so both are
// computed from the old value before it is replaced; advancing it for one alone would make the
// other lose time.
void CAgent::BringUpToDate() {
    const uint32_t t = Now();
    if (Moving())
        m_point = PointAt(t);
    if (m_timeStopRotation) {
        angle = AngleAt(t);
        direction[0] = std::cos(angle);
        direction[1] = std::sin(angle);
    }
    m_time = t;
}

// Turns a unit heading into the direction the body faces. For the heading (1,0), modes 2 and 3
// give about 27 degrees to either side, 7 and 8 a right angle, 5 and 6 135 degrees, and 4 the
// reverse. Other modes leave the direction alone.
void CAgent::SetFacing(const float v[2], uint32_t mode) {
    const float x = v[0], y = v[1];
    float nx, ny;
    switch (mode & AGENT_FACING_MASK) {
    case 1:
        nx = x, ny = y;
        break;
    case 2:
        nx = 2 * x + y, ny = 2 * y - x;
        break;
    case 3:
        nx = 2 * x - y, ny = x + 2 * y;
        break;
    case 4:
        nx = -x, ny = -y;
        break;
    case 5:
        nx = y - x, ny = -x - y;
        break;
    case 6:
        nx = -y - x, ny = x - y;
        break;
    case 7:
        nx = y, ny = -x;
        break;
    case 8:
        nx = -y, ny = x;
        break;
    default:
        return;
    }
    if (mode == 2 || mode == 3 || mode == 5 || mode == 6)
        Normalise(&nx, &ny);
    direction[0] = nx;
    direction[1] = ny;
    // Marks the cached angle as outdated, so AngleAt takes it from the new direction.
    angle = INF;
}

// Starts a straight run from the current position and sets velocity and stop time. It does not
// touch the grid or the contact times, so callers must refresh those and then reschedule.
void CAgent::StartSegment(const AgentPoint& segmentPoint, bool isDetour, bool applyFacing) {
    ASSERT(AgentPointValid(m_point) && AgentPointValid(segmentPoint));
    BringUpToDate();
    const uint32_t t = m_time;
    NotePathable();
    // Movement cancels a running rotation unless the agent's flag lets the two run together.
    if (!(m_flags & AGENT_FLAG_PERSISTENT_ROTATION)) {
        rotationRate = rotationTarget = 0;
        m_timeStopRotation = 0;
    }
    if (isDetour) {
        m_flags |= INTERNAL_FLAG_DETOUR_SEGMENT;
    } else {
        m_flags &= ~INTERNAL_FLAG_DETOUR_SEGMENT;
        // A segment that is no detour gives the agent a fresh allowance of sidesteps.
        avoidCount = 0;
    }
    const float dx = segmentPoint.x - m_point.x, dy = segmentPoint.y - m_point.y;
    const float d2 = dx * dx + dy * dy;
    // A distance of up to one unit is covered at once. The stop time is still set, one millisecond
    // ahead, so that OnTimer ends the movement in the usual way.
    if (d2 <= 1.0f) {
        m_point = segmentPoint;
        m_segmentPoint = segmentPoint;
        velocity[0] = velocity[1] = 0;
        m_timeStopMovement = NonZero(t + 1);
        return;
    }
    m_segmentPoint = segmentPoint;
    const float speed = moveSpeed * maxSpeed;
    const float dist = std::sqrt(d2);
    if (!(speed > 0)) {
        // Without speed the segment has no end: the agent stands where it is until its speed
        // becomes positive and the movement is commanded again.
        velocity[0] = velocity[1] = 0;
        m_timeStopMovement = 0;
        return;
    }
    // A distance of 100 at speed 288 gives 347 ms. The cap is applied before the conversion, as a
    // double too large for uint32_t has no defined result.
    const double ms = std::floor(double(dist) * 1000.0 / double(speed));
    const uint32_t duration = ms > double(0x3FFFFF) ? 0x3FFFFF : uint32_t(ms);
    m_timeStopMovement = NonZero(t + duration);
    velocity[0] = dx / dist * speed;
    velocity[1] = dy / dist * speed;
    if (applyFacing) {
        const float unit[2] = {dx / dist, dy / dist};
        SetFacing(unit, facing);
    }
    TrackHook(this);
}

// Remembers the point as the last one on the path map, when the map has it there.
void CAgent::NotePathable() {
    if (AgentPointValid(m_point) && MapIsCreated() && MapIsPointPathable(m_point))
        lastPathablePoint = m_point;
}

// Ends the movement and forgets target and target agent. Rotation goes on, and m_timeRadiusEvent
// keeps its value.
void CAgent::SetPointAndStop(const AgentPoint& point) {
    ASSERT(AgentPointValid(point));
    BringUpToDate();
    velocity[0] = velocity[1] = 0;
    // The argument may be m_targetPoint itself, as in OnTimer, so it has to be copied before the
    // target is made invalid below.
    m_point = point;
    m_segmentPoint = AgentInvalidPoint();
    m_targetPoint = AgentInvalidPoint();
    targetAgent = 0;
    NotePathable();
    m_timeCellEvent = m_timeObstacleEvent = m_timeStopMovement = 0;
    TrackHook(this);
}

// Predicts contact with the map's obstacles and deals with one that is already touching. Returns
// true if contact was met, whether it led to a stop, a detour or no way round. Since bodyRect goes
// into the query, the result must be renewed when UpdateGrid changes the cells, as OnTimer does.
bool CAgent::ObstacleEvent(uint32_t t, const AgentPoint& start) {
    if (!Moving() || (velocity[0] == 0 && velocity[1] == 0) || !(m_flags & AGENT_FLAG_COLLIDE) ||
        !MapIsCreated()) {
        m_timeObstacleEvent = 0;
        return false;
    }
    AgentPoint point = start;
    bool changed = false;
    uint32_t ms = NO_EVENT_DELAY;
    for (;;) {
        const float body[4] = {
            float(bodyRect.x0) * AGENT_CELL_SIZE, float(bodyRect.y0) * AGENT_CELL_SIZE,
            float(bodyRect.x1) * AGENT_CELL_SIZE, float(bodyRect.y1) * AGENT_CELL_SIZE};
        Coord2f centre;
        float obstacleRadius;
        const float seconds =
            MapQueryPathObstacle(point, Coord2f{velocity[0], velocity[1]}, m_boundingRadius, body,
                                 &centre, &obstacleRadius);
        // The limit guards the conversion of an infinite or huge time. Less than half a
        // millisecond rounds to 0 and is treated as contact: 0.0004 s gives 0, 0.0006 s gives 1.
        ms = seconds <= 536870.94f ? uint32_t(std::lround(seconds * 1000.0f)) : NO_EVENT_DELAY;
        if (ms)
            break;
        // In contact now: stop short of a destination inside the obstacle, else step aside.
        changed = true;
        const float reach = m_boundingRadius + obstacleRadius;
        const float r2 = reach * reach;
        const float tx = m_targetPoint.x - centre.x, ty = m_targetPoint.y - centre.y;
        if (!(m_flags & AGENT_FLAG_ALWAYS_DETOUR) && tx * tx + ty * ty < r2) {
            if (m_world == WORLD_PREDICTED) {
                Post(AGENT_NOTIFY_MOVE_STOPPED, moveNotifyParam);
                moveNotifyParam = 0;
            }
            SetPointAndStop(point);
            ms = NO_EVENT_DELAY;
            break;
        }
        AgentPoint detour;
        // avoidCount is shared with RadiusEvent, so sidesteps around agents and around obstacles
        // use up the same allowance.
        if (avoidCount++ > 5 ||
            !DetourPoint(point, AgentPoint{centre.x, centre.y, point.plane, 0}, r2, &detour)) {
            m_timeObstacleEvent = 0;
            return changed;
        }
        StartSegment(detour, true, false);
        // The next pass queries with bodyRect, so the grid has to follow the new segment first.
        UpdateGrid(t, m_point);
        point = m_point;
    }
    m_timeObstacleEvent = ms == NO_EVENT_DELAY ? 0 : NonZero(t + ms);
    return changed;
}

// Picks the earliest pending event and queues a single wake-up for it; without events the agent
// stays out of the queue. An overdue event counts as due now.
void CAgent::Reschedule(uint32_t t) {
    uint32_t delay = NO_EVENT_DELAY;
    bool any = false;
    auto consider = [&](uint32_t event, bool batched) {
        if (!event)
            return;
        any = true;
        // Rounds up to the end of a 64 ms block so that nearby events share a wake-up: 1000
        // becomes 1023. Such events may be handled up to 63 ms late, whereas stop times are kept
        // exact.
        if (batched)
            event |= 63;
        const int32_t ahead = int32_t(event - t);
        if (ahead < 0x20000000 && uint32_t(ahead > 0 ? ahead : 0) < delay)
            delay = uint32_t(ahead > 0 ? ahead : 0);
    };
    consider(m_timeStopMovement, false);
    consider(m_timeStopRotation, false);
    consider(m_timeCellEvent, true);
    consider(m_timeObstacleEvent, true);
    consider(m_timeRadiusEvent, true);
    AgentTimerQueue& queue = m_context->world[m_world].timerQueue;
    // The agent leaves the queue before its m_target changes.
    if (m_queue)
        m_queue->Remove(this);
    if (!any)
        return;
    // 0 stands for no time: a wake-up that falls on it (an overdue event at clock 0) waits 1 ms.
    m_target = NonZero(t + delay);
    queue.Insert(this);
}

// Takes a new destination, with agent as the one to reach or 0 for none, and a negative
// currentPlane to keep the plane. The order matters: the segment sets the velocity, UpdateGrid the
// cells that the two contact searches read, and Scan tells others of the resulting motion.
void CAgent::Move(const AgentPoint& target, uint32_t agent, int64_t currentPlane) {
    ASSERT(InWorld());
    m_flags &= ~INTERNAL_FLAG_MOVEMENT_STALE;
    if (currentPlane >= 0)
        m_point.plane = uint32_t(currentPlane);
    m_segmentPoint = m_targetPoint = target;
    targetAgent = agent;
    StartSegment(target, false, true);
    const uint32_t t = m_time;
    UpdateGrid(t, m_point);
    ObstacleEvent(t, m_point);
    RadiusEvent(t, m_point, true, false);
    Scan(t, m_point, true, false);
    Reschedule(t);
}

void CAgent::Stop() {
    if (!InWorld())
        return;
    if (m_world == WORLD_PREDICTED) {
        Post(AGENT_NOTIFY_MOVE_STOPPED, moveNotifyParam);
        moveNotifyParam = 0;
    }
    BringUpToDate();
    SetPointAndStop(m_point);
    // Other agents predicted their contacts from the old velocity, so they are checked again.
    Scan(m_time, m_point, true, false);
    Reschedule(m_time);
}

// Places the agent elsewhere at once; a running movement ends without a notification from here.
void CAgent::Teleport(const AgentPoint& point) {
    const uint32_t t = Now();
    if (!Moving()) {
        BringUpToDate();
        m_point = point;
        NotePathable();
        TrackHook(this);
    } else {
        SetPointAndStop(point);
    }
    UpdateGrid(t, m_point);
    m_timeObstacleEvent = 0;
    // Separating pairs are included because the jump may land inside another agent's contact
    // distance, where the direction of motion says nothing.
    RadiusEvent(t, m_point, true, true);
    Scan(t, m_point, true, true);
    Reschedule(t);
}

// Ignored while the agent moves, unless its rotation is persistent. The rate must be positive, as
// it divides the remaining angle: 1.5 radians at 3 per second take 500 ms.
void CAgent::RotateTo(float targetAngle, float rate) {
    ASSERT(InWorld());
    if (Moving() && !(m_flags & AGENT_FLAG_PERSISTENT_ROTATION))
        return;
    // The running rotation's angle is fixed first, so the new one starts from where it is.
    BringUpToDate();
    m_timeStopRotation = 0;
    rotationTarget = targetAngle;
    rotationRate = rate;
    const uint32_t t = m_time;
    if (targetAngle == INF || targetAngle == -INF) {
        // An endless turn still needs a nonzero stop time to count as running; this one lies about
        // six days ahead.
        m_timeStopRotation = NonZero(t + 0x1FFFFFFF);
    } else {
        const float d = WrapOnce(targetAngle - AngleAt(t));
        m_timeStopRotation = NonZero(t + uint32_t(std::floor(std::fabs(d) * 1000.0f / rate)));
    }
    Reschedule(t);
}

// In the predicted world the notification goes out even if nothing was turning, as no test is made
// here.
void CAgent::StopRotating() {
    ASSERT(InWorld());
    if (m_world == WORLD_PREDICTED) {
        Post(AGENT_NOTIFY_ROTATE_STOPPED, rotateNotifyParam);
        rotateNotifyParam = 0;
    }
    BringUpToDate();
    rotationRate = rotationTarget = 0;
    m_timeStopRotation = 0;
    Reschedule(m_time);
}

// Stores the values but leaves the velocity as it is. A Move must follow: it applies them and
// clears the stale flag, which keeps OnTimer from acting meanwhile.
void CAgent::SetMoveSpeed(float speed, uint32_t newFacing) {
    moveSpeed = speed;
    facing = newFacing & AGENT_FACING_MASK;
    m_flags |= INTERNAL_FLAG_MOVEMENT_STALE;
}

// Fixes the position under the old speed, then commands the same target again. As a speed of 0
// keeps the target, raising it later resumes the journey. A running detour is replaced by a direct
// segment.
void CAgent::SetMaxSpeed(float speed) {
    ASSERT(speed >= 0);
    BringUpToDate();
    maxSpeed = speed;
    if (InWorld() && AgentPointValid(m_targetPoint))
        Move(m_targetPoint, targetAgent, -1);
}

// Callers can set public flags alone; the internal ones keep their state.
void CAgent::SetFlags(uint32_t flags) {
    const uint32_t old = m_flags;
    m_flags = (flags & AGENT_FLAGS_PUBLIC) | (old & AGENT_FLAGS_INTERNAL);
    // Visibility decides whether the agent has body cells. A standing agent has no cell event to
    // refresh them, so it is teleported to its own place; a moving one catches up at its next
    // UpdateGrid.
    if (((old ^ m_flags) & AGENT_FLAG_INVISIBLE) && InWorld() && !Moving())
        Teleport(m_point);
}

// Pending contact times are not recomputed; the new token counts from the next contact search on.
void CAgent::SetTeam(uint32_t token) {
    teamToken = token;
    if (m_world == WORLD_PREDICTED)
        Post(AGENT_NOTIFY_TEAM_CHANGED, token);
}

// Takes up a motion that may have started earlier on the clock. The agent must already count as in
// the world, or UpdateGrid gives it no cells.
void CAgent::PlaceInWorld() {
    const uint32_t t = Now();
    m_point = PointAt(t);
    if (Moving() && int32_t(t - m_timeStopMovement) >= 0)
        m_timeStopMovement = NonZero(t);
    m_time = t;
    UpdateGrid(t, m_point);
    // Both contact searches are marked due now and left to OnTimer.
    m_timeObstacleEvent = m_timeRadiusEvent = t;
    Scan(t, m_point, false, false);
    Reschedule(t);
}

// Takes the agent out of the grid and queue ahead of deletion; a second call does nothing.
void CAgent::BeginDestroy() {
    if (m_flags & INTERNAL_FLAG_DESTROYING)
        return;
    const AgentPoint here = AgentPointValid(m_point) ? PointAt(Now()) : m_point;
    // Cleared before UpdateGrid, which then sees an agent outside the world and empties both its
    // rectangles.
    m_flags &= ~INTERNAL_FLAG_IN_WORLD;
    UpdateGrid(Now(), here);
    velocity[0] = velocity[1] = 0;
    m_point = here;
    m_timeStopMovement = m_timeStopRotation = 0;
    m_timeCellEvent = m_timeObstacleEvent = m_timeRadiusEvent = 0;
    if (m_queue)
        m_queue->Remove(this);
    if (m_world == WORLD_SYNC)
        Post(AGENT_NOTIFY_DESTROYED, 0);
    m_flags |= INTERNAL_FLAG_DESTROYING;
}

// Runs at m_target and handles the end of movement first, then rotation, cells, obstacles and
// agents, since each later step relies on the motion and cells left by the earlier ones.
void CAgent::OnTimer() {
    // A speed change the server sent without the movement command that should follow leaves
    // the motion stale: the agent sleeps until the next command reschedules it.
    if (m_flags & INTERNAL_FLAG_MOVEMENT_STALE) {
        LogMsg(LOG_ERROR, "Agent %u woke with a stale movement", id);
        m_queue->Remove(this);
        return;
    }
    // The clock wraps, and a clock set by the server shifts every wake-up: time 0 is a time
    // like any other here.
    const uint32_t t = m_target;
    AgentPoint point = PointAt(t);
    // An event at or before the timer's time is due: a stop time the server sent from the past
    // ends the movement now instead of firing again and again at the same time.
    auto due = [t](uint32_t event) { return event && int32_t(event - t) <= 0; };
    const bool movementEnds = Moving() && due(m_timeStopMovement);
    if (movementEnds) {
        if (m_flags & INTERNAL_FLAG_DETOUR_SEGMENT) {
            // The detour is done, so the agent heads for the real target, keeping the way it
            // faces.
            StartSegment(m_targetPoint, false, false);
        } else {
            SetPointAndStop(m_targetPoint);
            if (m_world == WORLD_PREDICTED) {
                Post(AGENT_NOTIFY_MOVE_ARRIVED, moveNotifyParam);
                moveNotifyParam = 0;
            }
        }
        point = m_point;
    }
    if (due(m_timeStopRotation)) {
        // An endless turn has no final angle, so the one reached is taken. AngleAt must be asked
        // before the stop time is cleared, as it returns the bare stored angle afterwards.
        const float final =
            (rotationTarget == INF || rotationTarget == -INF) ? AngleAt(t) : rotationTarget;
        m_timeStopRotation = 0;
        BringUpToDate();
        angle = final;
        direction[0] = std::cos(final);
        direction[1] = std::sin(final);
        rotationRate = rotationTarget = 0;
        if (m_world == WORLD_PREDICTED) {
            Post(AGENT_NOTIFY_ROTATE_ARRIVED, rotateNotifyParam);
            rotateNotifyParam = 0;
        }
    }
    bool gridChanged = false;
    if (due(m_timeCellEvent) || movementEnds)
        gridChanged = UpdateGrid(t, point);
    bool changed = false;
    if (due(m_timeObstacleEvent) || movementEnds || gridChanged)
        changed = ObstacleEvent(t, point);
    // A due event or changed motion calls for a full search. New cells alone keep the pending
    // contact time and merely look for an earlier one.
    if (due(m_timeRadiusEvent) || movementEnds)
        changed |= RadiusEvent(t, point, true, false);
    else if (gridChanged)
        changed |= RadiusEvent(t, point, changed, false);
    else if (changed)
        changed |= RadiusEvent(t, point, true, false);
    // Others need a new check once this agent's velocity or cells have changed; otherwise their
    // predictions still hold.
    if (movementEnds)
        Scan(t, point, true, false);
    else if (gridChanged)
        Scan(t, point, changed, false);
    else if (changed)
        Scan(t, point, true, false);
    Reschedule(t);
}
