/*
 * Predicts when agents touch one another, using a grid of cells that hold agent ids as bit sets.
 * Layer 0 records the cells of an agent's body, layer 1 those in which it looks for others.
 * UpdateGrid comes first, because RadiusEvent, Scan and IsMoveFree query by the rectangles it
 * stores. RadiusEvent then finds this agent's next contact, or stops or sidesteps if one already
 * exists, while Scan brings forward the contact times of other moving agents. Event times are
 * milliseconds on the world's clock, and 0 means that nothing is pending.
 */
#include "base/rtl/err.h"
#include "agent/agent_local.h"
#include "map/map.h"
#include "map/mapquery.h"

#include <cmath>
#include <limits>

namespace {

// Stands for no contact or crossing found. Real delays are capped at 60000, so they compare
// smaller.
constexpr uint32_t NO_EVENT = 0x1FFFFFFF;
constexpr float INF = std::numeric_limits<float>::infinity();

// Squared centre distance at or below which two agents are in contact. Within one definition,
// members of the same nonzero team, neither targeting the other, use twice the smaller team
// radius; otherwise the spacing is added to both bounding radii, so 12, 12 and a spacing of 10
// give 34 and a result of 1156. Different definitions use the bare sum of radii.
float MinSeparationSq(const AgentContext* c, const CAgent* a, const CAgent* b) {
    if (a->agentDef == b->agentDef) {
        if (a->teamToken && a->teamToken == b->teamToken && a->targetAgent != b->id &&
            b->targetAgent != a->id) {
            const float r = 2 * std::fmin(a->m_teamRadius, b->m_teamRadius);
            return r * r;
        }
        const float r =
            a->m_boundingRadius + b->m_boundingRadius + c->def[a->agentDef].sameDefSpacing;
        return r * r;
    }
    const float r = a->m_boundingRadius + b->m_boundingRadius;
    return r * r;
}

// Solves a + 2ct + bt^2 = d for the earlier root: a is the squared distance, b the squared
// relative speed, c the dot product of relative position and velocity, d the squared contact
// distance. At 100 apart, closing at 50 with contact at 20, the discriminant is 1000000 and t is
// (5000 - 1000) / 2500 = 1.6 seconds.
float TimeToContact(float a, float b, float c, float d) {
    if (b == 0)
        return INF;
    // A negative value means the paths pass without touching; zero is a mere graze and counts as a
    // miss too.
    const float disc = c * c - b * (a - d);
    if (disc <= 0)
        return INF;
    const float t = (-c - std::sqrt(disc)) / b;
    return t < 0 ? INF : t;
}

// Rounds up so the wake-up does not precede the contact, and keeps the delay within 1 to 60000. A
// capped delay wakes the agent early, and the prediction is then made afresh.
uint32_t Ms(float seconds) {
    const float ms = std::ceil(std::fmin(seconds * 1000.0f, 60000.0f));
    return ms < 1 ? 1 : uint32_t(ms);
}

} // namespace

// The rectangle is half-open: x0 and y0 belong to it, x1 and y1 do not. An edge exactly on a cell
// border takes in the neighbour as well: in units of cells, 2.3 to 2.7 gives 2 to 3, one cell,
// while 2.0 to 3.0 gives 1 to 4, three cells.
AgentCellRect AgentMapCellRect(float x, float y, float r) {
    // A radius from the server may be any finite size: cell numbers are held well inside the
    // integer range before conversion; the grid clamps them to its own cells anyway.
    auto cell = [](float v) {
        constexpr float LIMIT = 1 << 30;
        return int32_t(!(v > -LIMIT) ? -LIMIT : v > LIMIT ? LIMIT : v); // NaN too
    };
    return AgentCellRect{cell(std::ceil((x - r) / AGENT_CELL_SIZE)) - 1,
                         cell(std::ceil((y - r) / AGENT_CELL_SIZE)) - 1,
                         cell(std::floor((x + r) / AGENT_CELL_SIZE)) + 1,
                         cell(std::floor((y + r) / AGENT_CELL_SIZE)) + 1};
}

// Drops all bits and sizes every layer for the new rectangle. Rectangles stored by agents are not
// touched, so they must be empty by then: Move would otherwise apply old cell numbers to the new
// width.
void AgentMap::SetDims(const AgentCellRect& rect) {
    dims = rect;
    const size_t count = size_t(rect.x1 - rect.x0) * size_t(rect.y1 - rect.y0);
    for (auto& link : cells) {
        link.clear();
        link.resize(count);
    }
}

// A rectangle wholly outside collapses to an empty one: in a grid of 0 to 10, cells 12 to 14
// become 10 to 10, and the loops in Move and Query do nothing.
AgentCellRect AgentMap::Clamp(AgentCellRect r) const {
    auto clamp = [](int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : v > hi ? hi : v; };
    return AgentCellRect{clamp(r.x0, dims.x0, dims.x1), clamp(r.y0, dims.y0, dims.y1),
                         clamp(r.x1, dims.x0, dims.x1), clamp(r.y1, dims.y0, dims.y1)};
}

// Takes the id out of its old cells, then enters it into the new ones. The stored rectangle must
// be the one last used for this id and layer, or stale bits stay behind. Returns whether the cells
// differ, which tells callers that the set of neighbours may have changed.
bool AgentMap::Move(uint32_t link, uint32_t id, AgentCellRect* stored, AgentCellRect rect) {
    rect = Clamp(rect);
    if (rect == *stored)
        return false;
    const int32_t width = dims.x1 - dims.x0;
    for (int32_t y = stored->y0; y < stored->y1; ++y)
        for (int32_t x = stored->x0; x < stored->x1; ++x) {
            // Cells lie row by row, and within a cell an id is one bit: id 70 is bit 6 of word 2.
            std::vector<uint32_t>& bits = cells[link][size_t((y - dims.y0) * width + x - dims.x0)];
            if (id / 32 < bits.size())
                bits[id / 32] &= ~(1u << (id % 32));
            // Trailing zero words are dropped, so a cell's length follows the highest id in it and
            // Query stays short after agents leave.
            while (!bits.empty() && !bits.back())
                bits.pop_back();
        }
    for (int32_t y = rect.y0; y < rect.y1; ++y)
        for (int32_t x = rect.x0; x < rect.x1; ++x) {
            std::vector<uint32_t>& bits = cells[link][size_t((y - dims.y0) * width + x - dims.x0)];
            if (bits.size() <= id / 32)
                bits.resize(id / 32 + 1);
            bits[id / 32] |= 1u << (id % 32);
        }
    *stored = rect;
    return true;
}

// Joins the bit sets of the cells, so an agent that covers several of them still appears once. The
// result may be empty; callers bound their loops by its size times 32.
void AgentMap::Query(uint32_t link, AgentCellRect rect, std::vector<uint32_t>* result) const {
    rect = Clamp(rect);
    result->clear();
    const int32_t width = dims.x1 - dims.x0;
    for (int32_t y = rect.y0; y < rect.y1; ++y)
        for (int32_t x = rect.x0; x < rect.x1; ++x) {
            const auto& bits = cells[link][size_t((y - dims.y0) * width + x - dims.x0)];
            if (result->size() < bits.size())
                result->resize(bits.size());
            for (size_t i = 0; i < bits.size(); ++i)
                (*result)[i] |= bits[i];
        }
}

// Each agent carries half the spacing, so two circles of one definition that just touch are at the
// sum of radii and spacing used by MinSeparationSq.
float CAgent::CollisionRadius() const {
    return m_context->def[agentDef].sameDefSpacing * 0.5f + m_boundingRadius;
}

// Enters the agent into both layers and works out when its circle first leaves those cells.
// Without a valid point, or outside the world, it gets empty rectangles, which takes it off the
// grid. Returns whether either rectangle changed.
bool CAgent::UpdateGrid(uint32_t t, const AgentPoint& point) {
    m_timeCellEvent = 0;
    AgentMap& map = m_context->world[m_world].map;
    const bool placed = AgentPointValid(point) && InWorld();
    const float radius = CollisionRadius();
    const AgentCellRect empty{0, 0, 0, 0};
    // An invisible agent has no body cells, so others do not find it, but it keeps its reach cells
    // and can still run into them.
    const AgentCellRect body = !placed || (m_flags & AGENT_FLAG_INVISIBLE)
                                   ? empty
                                   : AgentMapCellRect(point.x, point.y, radius);
    const AgentCellRect reach = placed ? AgentMapCellRect(point.x, point.y, radius) : empty;
    bool changed = map.Move(0, id, &bodyRect, body);
    // The |= does not short-circuit: layer 1 is updated even when layer 0 has already changed.
    changed |= map.Move(1, id, &reachRect, reach);
    if (!placed)
        return changed;
    uint32_t best = NO_EVENT;
    for (int axis = 0; axis < 2; ++axis) {
        const float v = velocity[axis];
        if (v == 0)
            continue;
        const float p = axis ? point.y : point.x;
        float distance = INF;
        for (int which = 0; which < 2; ++which) {
            if (which == 0 && (m_flags & AGENT_FLAG_INVISIBLE))
                continue;
            const AgentCellRect& r = which == 0 ? body : reach;
            const float lo = float(axis ? r.y0 : r.x0) * AGENT_CELL_SIZE;
            const float hi = float(axis ? r.y1 : r.x1) * AGENT_CELL_SIZE;
            // Distance from the circle's leading edge to the side it moves toward. With 50 left at
            // a speed of 200 the crossing comes in 250 ms; the axis that gets there first decides.
            float d = v > 0 ? hi - (p + radius) : (p - radius) - lo;
            distance = std::fmin(distance, d < 0 ? 0 : d);
        }
        const float ms = std::ceil(std::fmin(distance * 1000.0f / std::fabs(v), 60000.0f));
        const uint32_t time = ms < 1 ? 1 : uint32_t(ms);
        best = time < best ? time : best;
    }
    if (best != NO_EVENT)
        m_timeCellEvent = t + best ? t + best : 1;
    return changed;
}

// Searches the bodies within reach for this agent's next contact and resolves one that already
// exists. With recalc false the pending time remains the one to beat, which suits new cells under
// an unchanged motion. Returns true when the agent was stopped or sent on a detour.
bool CAgent::RadiusEvent(uint32_t t, const AgentPoint& point, bool recalc, bool includeSeparating) {
    uint32_t best = NO_EVENT;
    if (!recalc && m_timeRadiusEvent)
        best = m_timeRadiusEvent - t;
    float bestSeconds = float(best) * 0.001f;
    bool changed = false;
    std::vector<uint32_t> candidates;
    m_context->world[m_world].map.Query(0, reachRect, &candidates);
    for (uint32_t id2 = 1; id2 < candidates.size() * 32; ++id2) {
        if (id2 == id || !(candidates[id2 / 32] & (1u << (id2 % 32))))
            continue;
        CAgent* b = AgentLookup(m_context, m_world, id2);
        if (!b || !Moving() || !(m_flags & AGENT_FLAG_COLLIDE) ||
            !(b->m_flags & AGENT_FLAG_COLLIDE))
            continue;
        const AgentPoint bp = b->PointAt(t);
        const float rx = bp.x - point.x, ry = bp.y - point.y;
        const float vx = b->velocity[0] - velocity[0], vy = b->velocity[1] - velocity[1];
        const float dot = rx * vx + ry * vy;
        // A positive dot product means the two are drawing apart. Equal positions give no
        // direction for the test below, so they are passed over.
        if (!(dot <= 0 || includeSeparating) || (rx == 0 && ry == 0))
            continue;
        const float rel2 = rx * rx + ry * ry;
        const float speed2 = velocity[0] * velocity[0] + velocity[1] * velocity[1];
        // Only a body within 60 degrees of the heading can block. At zero speed this is 0/0, and
        // the negated comparison below rejects the NaN too.
        const float cosine = (velocity[0] * rx + velocity[1] * ry) / std::sqrt(speed2 * rel2);
        if (!(cosine > 0.5f))
            continue;
        const float r2 = MinSeparationSq(m_context, this, b);
        if (rel2 <= r2) {
            // Touching the agent that is the goal counts as arrival, not as a collision.
            if (b->id == targetAgent) {
                if (m_world == WORLD_PREDICTED) {
                    Post(AGENT_NOTIFY_MOVE_ARRIVED, moveNotifyParam);
                    moveNotifyParam = 0;
                }
                SetPointAndStop(point);
                return true;
            }
            AgentPoint detour;
            // The count is tested before it rises, so values 0 to 5 allow six sidesteps until a
            // segment that is no detour resets it. The same bound ends the restarts of this loop.
            if ((m_point.x != m_targetPoint.x || m_point.y != m_targetPoint.y) &&
                avoidCount++ <= 5 && DetourPoint(point, bp, r2, &detour)) {
                StartSegment(detour, true, false);
                ObstacleEvent(t, m_point);
                UpdateGrid(t, m_point);
                changed = true;
                id2 = 0; // the motion changed: every candidate again
                best = NO_EVENT;
                bestSeconds = float(best) * 0.001f;
                continue;
            }
            if (m_world == WORLD_PREDICTED) {
                Post(AGENT_NOTIFY_MOVE_STOPPED, moveNotifyParam);
                moveNotifyParam = 0;
            }
            SetPointAndStop(point);
            m_timeRadiusEvent = 0;
            return true;
        }
        const float time = TimeToContact(rel2, vx * vx + vy * vy, dot, r2);
        if (time < bestSeconds) {
            bestSeconds = time;
            best = Ms(time);
        }
    }
    m_timeRadiusEvent = best == NO_EVENT ? 0 : (t + best ? t + best : 1);
    return changed;
}

// The counterpart of RadiusEvent: looks for moving agents whose reach covers this body and wakes
// them sooner if they would now touch it. It never delays their events and leaves this agent's own
// schedule alone.
void CAgent::Scan(uint32_t t, const AgentPoint& point, bool evenIfInvisible,
                  bool includeSeparating) {
    if ((m_flags & AGENT_FLAG_INVISIBLE) && !evenIfInvisible)
        return;
    std::vector<uint32_t> candidates;
    m_context->world[m_world].map.Query(1, bodyRect, &candidates);
    for (uint32_t id2 = 1; id2 < candidates.size() * 32; ++id2) {
        if (id2 == id || !(candidates[id2 / 32] & (1u << (id2 % 32))))
            continue;
        CAgent* b = AgentLookup(m_context, m_world, id2);
        if (!b || !b->Moving() || !(m_flags & AGENT_FLAG_COLLIDE) ||
            !(b->m_flags & AGENT_FLAG_COLLIDE))
            continue;
        const AgentPoint bp = b->PointAt(t);
        // Position and velocity are taken relative to b, since it is b's contact that is being
        // predicted.
        const float rx = point.x - bp.x, ry = point.y - bp.y;
        const float vx = velocity[0] - b->velocity[0], vy = velocity[1] - b->velocity[1];
        const float dot = rx * vx + ry * vy;
        if (!(dot <= 0 || includeSeparating) || (rx == 0 && ry == 0))
            continue;
        const float rel2 = rx * rx + ry * ry;
        const float r2 = MinSeparationSq(m_context, this, b);
        const float time = rel2 <= r2 ? 0 : TimeToContact(rel2, vx * vx + vy * vy, dot, r2);
        const bool none = b->m_timeRadiusEvent == 0;
        // The signed difference makes an overdue event negative, so no new contact replaces it.
        const float pending = float(int32_t(b->m_timeRadiusEvent - t)) * 0.001f;
        if ((none && time != INF) || (!none && time < pending)) {
            const uint32_t at = t + Ms(time);
            b->m_timeRadiusEvent = at ? at : 1;
            b->RescheduleAt(t);
        }
    }
}

// Tests a short step for bodies already in contact and lying within 60 degrees of its direction,
// then asks the map for obstacles. A step of no length is free, and without a map the agents alone
// decide.
bool CAgent::IsMoveFree(const AgentPoint& from, const AgentPoint& to) {
    const uint32_t now = Now();
    std::vector<uint32_t> candidates;
    m_context->world[m_world].map.Query(0, bodyRect, &candidates);
    const float dx = to.x - from.x, dy = to.y - from.y;
    const float len = std::sqrt(dx * dx + dy * dy);
    if (len == 0)
        return true;
    for (uint32_t id2 = 1; id2 < candidates.size() * 32; ++id2) {
        if (id2 == id || !(candidates[id2 / 32] & (1u << (id2 % 32))))
            continue;
        CAgent* b = AgentLookup(m_context, m_world, id2);
        if (!b)
            continue;
        const AgentPoint bp = b->PointAt(now);
        const float rx = bp.x - from.x, ry = bp.y - from.y;
        const float rl = std::sqrt(rx * rx + ry * ry);
        if (rl == 0)
            continue;
        if ((dx * rx + dy * ry) / (len * rl) > 0.5f &&
            rl * rl <= MinSeparationSq(m_context, this, b))
            return false;
    }
    if (!MapIsCreated())
        return true;
    const float speed = moveSpeed * maxSpeed;
    const float body[4] = {
        float(bodyRect.x0) * AGENT_CELL_SIZE, float(bodyRect.y0) * AGENT_CELL_SIZE,
        float(bodyRect.x1) * AGENT_CELL_SIZE, float(bodyRect.y1) * AGENT_CELL_SIZE};
    Coord2f centre;
    float obstacleRadius;
    // ObstacleEvent rounds to whole milliseconds and takes 0 as contact, so this limit of half a
    // millisecond refuses a step that would count as blocked at once.
    return MapQueryPathObstacle(from, Coord2f{dx / len * speed, dy / len * speed}, m_boundingRadius,
                                body, &centre, &obstacleRadius) >= 0.0005f;
}

// Proposes a sidestep at right angles to the velocity, away from the blocking circle. It writes
// out only on success and needs a valid target and a nonzero velocity.
bool CAgent::DetourPoint(const AgentPoint& point, const AgentPoint& centre, float r2,
                         AgentPoint* out) {
    if (!AgentPointValid(m_targetPoint))
        return false;
    // A target inside the blocking circle cannot be reached by going round it.
    const float tx = m_targetPoint.x - centre.x, ty = m_targetPoint.y - centre.y;
    if (tx * tx + ty * ty < r2)
        return false;
    const float ux0 = m_targetPoint.x - point.x, uy0 = m_targetPoint.y - point.y;
    const float ul = std::sqrt(ux0 * ux0 + uy0 * uy0);
    const float vl = std::sqrt(velocity[0] * velocity[0] + velocity[1] * velocity[1]);
    if (ul == 0 || vl == 0)
        return false;
    const float ux = ux0 / ul, uy = uy0 / ul;
    const float nx = uy, ny = -ux;
    // Signed distance of the centre from the line to the target; its sign picks the side. From
    // (0,0) moving along x to (100,0), with the centre at (30,-4) and a contact distance of 20, s
    // is 4, the offset 26 and the candidate (0,26), which leaves 30 between the centre and a
    // parallel path.
    const float s = nx * (centre.x - point.x) + ny * (centre.y - point.y);
    const float offset = std::sqrt(r2) + 10 - std::fabs(s);
    const float wx = s >= 0 ? -velocity[1] / vl : velocity[1] / vl;
    const float wy = s >= 0 ? velocity[0] / vl : -velocity[0] / vl;
    const AgentPoint candidate{point.x + offset * wx, point.y + offset * wy, point.plane, 0};
    // The map must agree that the step is walkable; without a map there is no detour.
    if (!MapIsCreated() || !MapIsPointPathable(candidate) || !IsMoveFree(point, candidate))
        return false;
    AgentPoint walk[4];
    uint32_t count = 0;
    // A sidestep whose walk touches another plane is refused.
    MapQueryPathDir(point, Coord2f{candidate.x - point.x, candidate.y - point.y}, true, 4, &count,
                    walk);
    for (uint32_t i = 0; i < count; ++i)
        if (walk[i].plane != point.plane)
            return false;
    *out = candidate;
    return true;
}
