/*
 * Keeps predicted agents in step with the server's copies through a short history of movement.
 * TrackHook records an agent's movement as nodes, and TrackReconcile asks that history where the
 * agent should be at the predicted clock, then redirects or teleports it. For a client-controlled
 * agent the roles turn round: the prediction is recorded, the server's copy is checked against it,
 * and a disagreement resynchronises the predicted world. Nodes live in shared, recycled blocks, so
 * recording for one agent can cut another's history. An id has state only after TrackRegister.
 */
#include "base/rtl/err.h"
#include "agent/agent_local.h"
#include "agent/agentmsg.h"
#include "map/map.h"
#include "map/mapquery.h"
#include "net/msg/msgconn.h"

#include <algorithm>

#include <cmath>

namespace {

constexpr uint32_t RATE_DENOM = 32;
constexpr uint32_t STALL_MS = 1250;
constexpr uint32_t STOP_MS = 3250;
constexpr int32_t TOLERANCE_TIME = 250;
constexpr float SNAP_DISTANCE = 25.0f;
constexpr float AGREE_RADIUS = 100.0f;
constexpr float AGREE_FALLBACK = 300.0f;
// These ages must keep their order: a hook renews a node after 2500 ms, TrackReconcile after 3333,
// and a block may be reused after 5000, so an agent's newest node is normally replaced before its
// block goes.
constexpr uint32_t REFRESH_MS = 2500;
constexpr uint32_t FORCED_REFRESH_MS = 3333;
constexpr uint32_t KEEP_MS = 5000;

AgentTrackSendProc s_send = MsgConnSend;

bool SamePoint(const AgentPoint& a, const AgentPoint& b) {
    return a.x == b.x && a.y == b.y && a.plane == b.plane;
}

bool SameXy(const AgentPoint& a, const AgentPoint& b) {
    return a.x == b.x && a.y == b.y;
}

float Dist2(const AgentPoint& a, const AgentPoint& b) {
    const float dx = a.x - b.x, dy = a.y - b.y;
    return dx * dx + dy * dy;
}

// Null for an id past the end of the table. Do not keep the pointer across TrackRegister or
// TrackUnregister, which may resize or clear the table.
AgentTrackState* StateOf(AgentContext* c, uint32_t id) {
    return id < c->track.historyState.size() ? &c->track.historyState[id] : nullptr;
}

// The distance the map walks between two points, bounded at limit + 1; without a map (tests of
// the agents alone) the straight one stands in.
float TrackPathDistance(const AgentPoint& a, const AgentPoint& b, float limit, bool straight) {
    if (MapIsCreated())
        return MapQueryPathDistance(a, b, limit, straight);
    const float d = std::sqrt(Dist2(a, b));
    return d > limit + 1 ? limit + 1 : d;
}

bool InBlock(const AgentHistoryBlock* block, const AgentHistoryNode* node) {
    const uintptr_t p = reinterpret_cast<uintptr_t>(node);
    const uintptr_t first = reinterpret_cast<uintptr_t>(block->nodes);
    return p >= first && p < first + sizeof(block->nodes);
}

// A node from the newest block, recycling the oldest block when its nodes are old enough.
AgentHistoryNode* NewNode(AgentContext* c, uint32_t time) {
    // Blocks run from newest to oldest and each fills in order, so the last node of the back block
    // is its youngest: when that one is over 5000 ms old, the whole block is.
    AgentTrack& t = c->track;
    if (t.blocks.empty() || t.blocks.front()->count == AGENT_HISTORY_BLOCK_NODES) {
        AgentHistoryBlock* oldest = t.blocks.empty() ? nullptr : t.blocks.back().get();
        if (oldest && (!oldest->count ||
                       int32_t(time - oldest->nodes[oldest->count - 1].time) > int32_t(KEEP_MS))) {
            // Links into the block, from nodes and from states, must go before it is refilled;
            // otherwise one agent's chain would run on into the new nodes of another.
            for (const auto& block : t.blocks)
                for (uint32_t i = 0; i < block->count; ++i)
                    if (block->nodes[i].next && InBlock(oldest, block->nodes[i].next))
                        block->nodes[i].next = nullptr;
            for (AgentTrackState& state : t.historyState)
                if (state.history && InBlock(oldest, state.history))
                    state.history = nullptr;
            oldest->count = 0;
            std::rotate(t.blocks.begin(), t.blocks.end() - 1, t.blocks.end());
        } else {
            t.blocks.insert(t.blocks.begin(), std::make_unique<AgentHistoryBlock>());
        }
    }
    AgentHistoryBlock* block = t.blocks.front().get();
    return &block->nodes[block->count++];
}

// Adds a node only when the movement changed or the newest node is over 2500 ms old. The end of
// the newest stretch is kept apart, in lastPoint and lastTime: for a moving agent the segment's
// end and arrival time, otherwise its place now.
void RecordHistory(AgentContext* c, AgentTrackState* s, CAgent* a) {
    if (!AgentPointValid(a->m_point))
        return;
    const uint32_t now = a->Now();
    const AgentPoint current = a->PointAt(now);
    const bool moving = a->Moving();
    const AgentPoint tracked = moving ? a->m_segmentPoint : current;
    const uint32_t trackedTime = moving ? a->m_timeStopMovement : now;
    const AgentHistoryNode* newest = s->history;
    if (!newest || int32_t(now - newest->time) > int32_t(REFRESH_MS) ||
        !SamePoint(s->lastPoint, tracked) || newest->velocity[0] != a->velocity[0] ||
        newest->velocity[1] != a->velocity[1] || newest->maxSpeed != a->maxSpeed ||
        newest->moveSpeed != a->moveSpeed || newest->facing != a->facing) {
        s->lastPoint = tracked;
        s->lastTime = trackedTime;
        AgentHistoryNode* node = NewNode(c, now);
        // The allocation may have cut this state's history.
        *node =
            AgentHistoryNode{now,         s->history,   current,  {a->velocity[0], a->velocity[1]},
                             a->maxSpeed, a->moveSpeed, a->facing};
        s->history = node;
    } else if (!moving) {
        // A standing agent needs no new node, but its time must advance: FindHistoryPoint takes a
        // lastTime over 250 ms behind the clock for a finished track.
        s->lastPoint = current;
        s->lastTime = now;
    }
}

// Extends the node along its velocity, in units per second: 500 ms at a velocity of 200 moves the
// point by 100. At the end of the stretch the recorded next point is returned, free of rounding
// and with its own plane.
AgentPoint NodePointAt(const AgentHistoryNode& n, uint32_t t, const AgentPoint& nextPoint,
                       uint32_t nextTime) {
    if (nextTime && t == nextTime)
        return nextPoint;
    const float dt = float(int32_t(t - n.time)) * 0.001f;
    return AgentPoint{n.point.x + n.velocity[0] * dt, n.point.y + n.velocity[1] * dt, n.point.plane,
                      0};
}

// True when p is within r of the stretch from a to b, both in a straight line and as the map
// walks. The straight test runs first and spares far points the path query.
bool NearStretch(const AgentPoint& p, const AgentPoint& a, const AgentPoint& b, float r) {
    const float vx = b.x - a.x, vy = b.y - a.y;
    const float len2 = vx * vx + vy * vy;
    if (len2 == 0)
        return Dist2(p, a) < r * r;
    float t = ((p.x - a.x) * vx + (p.y - a.y) * vy) / len2;
    t = t < 0 ? 0 : t > 1 ? 1 : t;
    const AgentPoint q{a.x + t * vx, a.y + t * vy, a.plane, 0};
    if (Dist2(p, q) >= r * r)
        return false;
    // q carries the plane of a, so from 0.99 of the way on b itself is the target, with the plane
    // it really has.
    const AgentPoint target = t < 0.99f ? q : b;
    return TrackPathDistance(p, target, r, false) < r;
}

struct HistoryPoint {
    AgentHistoryNode* node; // null for none
    AgentPoint h, g;
};

// Finds the place on the track nearest to pos, letting the prediction run up to 250 ms ahead of or
// behind the clock. If nothing lies within 25 units, the place at now is used. In the result, h is
// where the agent should be and g where it should head, invalid for nowhere. s->history must not
// be null.
HistoryPoint FindHistoryPoint(AgentTrackState* s, uint32_t now, const AgentPoint& pos,
                              const float v[2]) {
    const AgentPoint invalid = AgentInvalidPoint();
    HistoryPoint r{nullptr, invalid, invalid};
    if (int32_t(now - s->lastTime) > TOLERANCE_TIME) {
        r.h = AgentPointValid(s->lastPoint) ? s->lastPoint : s->history->point;
        return r;
    }
    AgentPoint nextPoint = s->lastPoint;
    uint32_t nextTime = s->lastTime;
    AgentHistoryNode* n = s->history;
    AgentHistoryNode* oldest = n;
    // Nodes that start over 250 ms after now are not due yet. Each node lasts until the next newer
    // one begins, so the start of a skipped node becomes the end of the one before.
    while (n && int32_t(n->time - now) > TOLERANCE_TIME) {
        nextPoint = n->point;
        nextTime = n->time;
        oldest = n;
        n = n->next;
    }
    if (!n) {
        r.node = oldest;
        r.h = oldest->point;
        return r;
    }
    const float best0 = SNAP_DISTANCE * SNAP_DISTANCE;
    float best = best0;
    const bool still = v[0] == 0 && v[1] == 0;
    for (; n; n = n->next) {
        const bool zero = n->velocity[0] == 0 && n->velocity[1] == 0;
        uint32_t t = now;
        if (int32_t(t - n->time) < 0)
            t = n->time;
        if (int32_t(t - nextTime) > 0)
            t = nextTime;
        // The fallback while nothing has come closer than 25 units is the stretch that holds now.
        // With nodes at 1100, 900 and 700 and now at 1000, t becomes 1100, 1000 and 900: the
        // second replaces the first, and the third, before now, is refused.
        if (best == best0 && (!r.node || int32_t(t - now) >= 0)) {
            r.node = n;
            r.h = NodePointAt(*n, t, nextPoint, nextTime);
            r.g = zero ? invalid : nextPoint;
        }
        if (zero) {
            const float d = Dist2(pos, n->point);
            if (d <= best) {
                best = d;
                r.node = n;
                r.h = n->point;
                r.g = invalid;
            }
        } else {
            const float vx = nextPoint.x - n->point.x, vy = nextPoint.y - n->point.y;
            const float len2 = vx * vx + vy * vy;
            float sParam = 0;
            if (len2 >= 1.0f) {
                // The share of the stretch that pos has covered is turned into a time below. On a
                // stretch from 1000 to 2000, a share of 0.8 gives 1800; with now at 1400 that is
                // 400 ahead, cut to 250, so pos is compared with the point at 1650.
                sParam = ((pos.x - n->point.x) * vx + (pos.y - n->point.y) * vy) / len2;
                sParam = sParam < 0 ? 0 : sParam > 1 ? 1 : sParam;
            }
            // Clock times wrap: the sum and the clamp around now are taken modulo 2^32.
            const uint32_t step =
                uint32_t(int32_t(std::lround(double(int32_t(nextTime - n->time)) * sParam)));
            int32_t ahead = int32_t(n->time + step - now);
            ahead = ahead < -TOLERANCE_TIME  ? -TOLERANCE_TIME
                    : ahead > TOLERANCE_TIME ? TOLERANCE_TIME
                                             : ahead;
            const uint32_t tt = now + uint32_t(ahead);
            if (int32_t(tt - n->time) >= 0 && int32_t(nextTime - tt) >= 0) {
                const AgentPoint q = NodePointAt(*n, tt, nextPoint, nextTime);
                const float d = Dist2(pos, q);
                if (d <= best) {
                    best = d;
                    r.node = n;
                    r.h = q;
                    r.g = nextPoint;
                }
            }
        }
        // Older stretches end where this node begins, so once that is over 250 ms before now none
        // of them can match. A standing agent settles for the first match, the newest.
        if ((still && best != best0) || int32_t(now - n->time) > TOLERANCE_TIME)
            break;
        nextPoint = n->point;
        nextTime = n->time;
    }
    ASSERT(r.node);
    // Older history is no longer needed.
    r.node->next = nullptr;
    return r;
}

// Puts p where s is at p's clock, not at the clock of s, then takes over the movement and, if
// asked, the rotation of s, provided they have not ended by then.
void Resync(CAgent* p, CAgent* s, bool withRotation) {
    const uint32_t tS = s->Now(), tP = p->Now();
    if (p->Moving())
        p->Stop();
    const AgentPoint at = s->PointAt(tP);
    if (!AgentPointValid(at))
        return;
    p->m_flags |= INTERNAL_FLAG_IN_WORLD;
    p->Teleport(at);
    if (s->Moving() && int32_t(tP - tS) >= 0 && int32_t(s->m_timeStopMovement - tP) >= 0) {
        p->facing = s->facing;
        p->moveSpeed = s->moveSpeed;
        p->m_flags |= INTERNAL_FLAG_MOVEMENT_STALE;
        p->Move(s->m_targetPoint, s->targetAgent, -1);
    }
    if (withRotation) {
        if (p->Moving() && p->InWorld() && p->m_timeStopRotation)
            p->StopRotating();
        const uint32_t at2 = s->m_timeStopRotation && int32_t(tP - s->m_timeStopRotation) > 0
                                 ? s->m_timeStopRotation
                                 : tP;
        const float angle = s->AngleAt(at2);
        p->angle = angle;
        p->direction[0] = std::cos(angle);
        p->direction[1] = std::sin(angle);
        if (s->m_timeStopRotation && int32_t(tP - tS) >= 0 &&
            int32_t(s->m_timeStopRotation - tP) >= 0)
            p->RotateTo(s->rotationTarget, s->rotationRate);
    }
}

// Resynchronises every predicted agent from its server copy. `dropAllHistory` also forgets the
// tracks of agents the player does not control (a disagreement); otherwise only control ends.
void ResyncEverything(AgentContext* c, bool dropAllHistory) {
    CArray<CAgent*>& predicted = c->world[WORLD_PREDICTED].agentArray;
    for (uint32_t id = 1; id < predicted.Count(); ++id) {
        CAgent* p = predicted[id];
        CAgent* s = AgentLookup(c, WORLD_SYNC, id);
        if (!p || !s || (p->m_flags & INTERNAL_FLAG_DESTROYING))
            continue;
        if (AgentTrackState* state = StateOf(c, id)) {
            if (dropAllHistory || state->clientControlled)
                state->history = nullptr;
            state->clientControlled = false;
        }
        Resync(p, s, id != c->track.lastControlledId);
    }
}

// Decides whether the server's place for a controlled agent fits the prediction. It does within
// 100 units of a recorded stretch, so a server that lags behind on the same way still agrees.
// Failing that, the two copies may be up to 300 apart in a straight line, if the server's copy can
// move freely to the first point of the path between them.
bool ServerAgrees(AgentContext* c, AgentTrackState* s, CAgent* a) {
    if ((a->Moving() && a->facing == 9) || !AgentPointValid(a->m_point))
        return true;
    AgentPoint prev = s->lastPoint;
    AgentHistoryNode* passed = nullptr;
    // The loop does not stop at the first match: it keeps the oldest one, so when a way crosses
    // itself no stretch the server may still be on is cut off.
    for (AgentHistoryNode* n = s->history; n; n = n->next) {
        if (AgentPointValid(prev) && NearStretch(a->m_point, n->point, prev, AGREE_RADIUS))
            passed = n;
        prev = n->point;
    }
    if (passed) {
        passed->next = nullptr;
        return true;
    }
    CAgent* p = AgentLookup(c, WORLD_PREDICTED, a->id);
    if (!p)
        return false;
    const AgentPoint sp = a->PointAt(a->Now());
    const AgentPoint pp = p->PointAt(p->Now());
    if (!AgentPointValid(sp) || !AgentPointValid(pp) ||
        TrackPathDistance(sp, pp, AGREE_FALLBACK, true) > AGREE_FALLBACK)
        return false;
    if (!MapIsCreated())
        return true;
    // The server's copy must be able to walk freely to the prediction's way.
    AgentPoint way[4];
    uint32_t count = 0;
    MapQueryPath(sp, pp, AGREE_FALLBACK, 4, &count, way);
    return count && a->IsMoveFree(sp, way[0]);
}

} // namespace

void AgentTrackSetSendProcForTest(AgentTrackSendProc proc) {
    s_send = proc ? proc : MsgConnSend;
}

void TrackRegister(AgentContext* c, uint32_t agentId) {
    AgentTrack& t = c->track;
    if (t.historyState.size() <= agentId)
        t.historyState.resize(agentId + 1);
    // A second registration of an id raises its count without a second entry. liveIds stays sorted
    // and free of duplicates, which the binary search in TrackUnregister relies on.
    if (t.historyState[agentId].agents++ == 0)
        t.liveIds.insert(std::lower_bound(t.liveIds.begin(), t.liveIds.end(), agentId), agentId);
    ++t.agentCount;
    if (agentId == t.lastControlledId)
        t.lastControlledId = 0;
}

void TrackUnregister(AgentContext* c, uint32_t agentId) {
    AgentTrack& t = c->track;
    ASSERT(t.agentCount);
    AgentTrackState* s = StateOf(c, agentId);
    ASSERT(s && s->agents);
    if (--s->agents == 0)
        t.liveIds.erase(std::lower_bound(t.liveIds.begin(), t.liveIds.end(), agentId));
    // States point into the blocks, so both are cleared together once the last agent is gone.
    if (--t.agentCount == 0) {
        t.historyState.clear();
        t.liveIds.clear();
        t.blocks.clear();
        t.rateRemainder = 0;
        t.lastControlledId = 0;
        t.lastSinceServerTimeMs = 0;
    }
}

void TrackMarkControlled(AgentContext* c, uint32_t agentId) {
    AgentTrackState* s = StateOf(c, agentId);
    if (!s || s->clientControlled)
        return;
    c->track.lastControlledId = agentId;
    s->clientControlled = true;
    // The old nodes hold the server's movement; from here TrackHook records the prediction, and
    // the two must not mix in one chain.
    s->history = nullptr;
}

// Also true for the agent controlled last: a resync or a release clears its flag but leaves
// lastControlledId.
bool TrackIsControlled(AgentContext* c, uint32_t agentId) {
    AgentTrackState* s = StateOf(c, agentId);
    return (s && s->clientControlled) || (agentId && agentId == c->track.lastControlledId);
}

void TrackHook(CAgent* a) {
    AgentContext* c = a->m_context;
    AgentTrackState* s = StateOf(c, a->id);
    if (!s)
        return;
    if (!s->clientControlled) {
        if (a->m_world == WORLD_SYNC)
            RecordHistory(c, s, a);
        return;
    }
    if (a->m_world == WORLD_PREDICTED) {
        RecordHistory(c, s, a);
        return;
    }
    if (ServerAgrees(c, s, a))
        return;
    s->clientControlled = false;
    s->history = nullptr;
    RecordHistory(c, s, a);
    ResyncEverything(c, true);
}

uint32_t TrackRateStep(AgentContext* c, uint32_t e) {
    c->sinceServerTimeMs += e;
    const uint32_t s = c->sinceServerTimeMs;
    uint32_t r;
    // Full speed up to 1250 ms without server time, then a linear slowdown to a halt at 3250. At
    // 2250, 72000 - 40000 is 32000, and over 2000 that is 16, half speed. At 1250 the difference
    // is exactly 0, so the unsigned subtraction does not wrap.
    if (s >= STOP_MS)
        r = 0;
    else if (s < STALL_MS)
        r = c->syncLeadMs > 250 ? 33 : c->syncLeadMs < -50 ? 31 : 32;
    else
        r = 32 - (32 * s - 40000) / 2000;
    // The remainder carries fractions of a millisecond into the next call. With r at 33 and e at
    // 16 the product is 528, a step of 16 with 16 left; the next call has 544, a step of 17.
    const uint64_t x = uint64_t(r) * e + c->track.rateRemainder;
    c->track.rateRemainder = uint32_t(x % RATE_DENOM);
    AgentTrack& t = c->track;
    if (t.sink) {
        // Comparing with the previous value sends one message per crossing of 1250 ms, not one per
        // call. The previous value is kept up even without a sink.
        if (s >= STALL_MS && t.lastSinceServerTimeMs < STALL_MS) {
            const uint32_t msg = AGENT_CLIENT_MSG_TIME_STALLED;
            s_send(t.sink, 4, &msg);
        } else if (s < STALL_MS && t.lastSinceServerTimeMs >= STALL_MS) {
            const uint32_t msg = AGENT_CLIENT_MSG_TIME_RESUMED;
            s_send(t.sink, 4, &msg);
        }
    }
    t.lastSinceServerTimeMs = s;
    return uint32_t(x / RATE_DENOM);
}

void TrackReconcile(AgentContext* c) {
    const uint32_t now = c->world[WORLD_PREDICTED].timerQueue.time;
    // An id without an agent in either world has nothing to reconcile or record, so only the
    // live ones are visited, in the order of their ids.
    std::vector<uint32_t>& ids = c->track.frameIds;
    // A copy, so a change to liveIds while agents are being moved does not disturb the walk.
    ids = c->track.liveIds;
    for (size_t i = 0; i < ids.size(); ++i) {
        const uint32_t id = ids[i];
        // The agents ahead load while this one is reconciled, the table entry four ahead and
        // the agent two ahead: the walk over a crowd is otherwise two waits on memory each.
        const CArray<CAgent*>& agents = c->world[WORLD_PREDICTED].agentArray;
        if (i + 4 < ids.size() && ids[i + 4] < agents.Count())
            __builtin_prefetch(agents.Ptr() + ids[i + 4]);
        if (i + 2 < ids.size())
            if (const CAgent* ahead = AgentLookup(c, WORLD_PREDICTED, ids[i + 2]))
                for (size_t offset = 0; offset < sizeof(CAgent); offset += 64)
                    __builtin_prefetch(reinterpret_cast<const char*>(ahead) + offset);
        AgentTrackState* s = StateOf(c, id);
        if (!id || !s || !s->history || s->clientControlled)
            continue;
        CAgent* p = AgentLookup(c, WORLD_PREDICTED, id);
        if (!p || (p->m_flags & INTERNAL_FLAG_DESTROYING) || !p->InWorld())
            continue;
        const AgentPoint pos = p->PointAt(now);
        const HistoryPoint hp = FindHistoryPoint(s, now, pos, p->velocity);
        if (!AgentPointValid(hp.h))
            continue;
        const AgentHistoryNode* n = hp.node;
        const bool gValid = AgentPointValid(hp.g);
        // Over 25 units off by the map's walk, the agent jumps to h and goes on to g. Closer than
        // that it stays where it is and is only sent to g, unless it is there or already heading
        // there, so a matching move is not restarted each frame.
        if (TrackPathDistance(hp.h, pos, SNAP_DISTANCE, false) > SNAP_DISTANCE) {
            p->Teleport(hp.h);
            if (gValid && n && !SameXy(hp.g, hp.h)) {
                p->SetMoveSpeed(n->moveSpeed, n->facing);
                p->Move(hp.g, 0, -1);
            }
        } else if (gValid && n && !SameXy(pos, hp.g) && !SameXy(p->m_targetPoint, hp.g)) {
            p->SetMoveSpeed(n->moveSpeed, n->facing);
            p->Move(hp.g, 0, -1);
        }
    }
    // Without hook calls a history would grow too old, so it is renewed here from the copy it is
    // made of: the predicted one under control, otherwise the server's.
    for (uint32_t id : ids) {
        AgentTrackState* s = StateOf(c, id);
        if (!id || !s || !s->history ||
            int32_t(now - s->history->time) <= int32_t(FORCED_REFRESH_MS))
            continue;
        CAgent* a = AgentLookup(c, s->clientControlled ? WORLD_PREDICTED : WORLD_SYNC, id);
        if (a && !(a->m_flags & INTERNAL_FLAG_DESTROYING))
            RecordHistory(c, s, a);
    }
}

void AgentTrackSetSink(MsgConn* connection) {
    AgentGetContext()->track.sink = connection;
}

// Ends control without a resync. The history holds predictions, so it is dropped too.
void AgentTrackRelease(uint32_t agentId) {
    AgentTrackState* s = StateOf(AgentGetContext(), agentId);
    if (s && s->clientControlled) {
        s->clientControlled = false;
        s->history = nullptr;
    }
}

void AgentResyncAll() {
    ResyncEverything(AgentGetContext(), false);
}
