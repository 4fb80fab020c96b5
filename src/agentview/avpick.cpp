/*
 * Chooses agent views for the player in two ways: stepping through the views that match a query,
 * and picking the one under a screen point. Stepping keeps a shared cycle of the current view, the
 * query and a linked list of visited views; each step refreshes the origin and facing from the
 * controlled view, then scores candidates by angle, distance and weight. Picking casts a ray,
 * refreshes the cursor-near marks and prefers a direct hit on a view over a hit on its models. The
 * cycle holds raw view pointers, so a view must go through ManagerCycleForget before it is
 * destroyed.
 */
#include "agentview/avpick.h"

#include "base/rtl/list.h"
#include "gr/xform.h"
#include "map/mapquery.h"
#include "agentview/avmgr.h"

#include <cmath>
#include <numbers>

using IAgentView::CAgentView;

namespace avpick {
namespace {

constexpr float TWO_PI = 2.0f * std::numbers::pi_v<float>;
constexpr float ANGLE_FACTOR = 3.1830988f; // a half turn off the facing costs 10 units
// One unit of weight counts as much as 750 units of distance, so weight usually outranks nearness.
constexpr float WEIGHT_FACTOR = 750.0f;
constexpr float PICK_LENGTH = 5000.0f;
constexpr float PICK_WEIGHT_FACTOR = 200.0f;
constexpr float PICK_NEAR_SHARE = 0.9f;
constexpr float PICK_NEAR_DEFAULT = 500.0f;
constexpr float PICK_MODEL_NEAR = 20.0f;
// Keeping a mark uses a larger spread than gaining one, so a view at the edge of the ray does not
// flicker.
constexpr float CURSOR_KEEP_SPREAD = 0.125f;
constexpr float CURSOR_MARK_SPREAD = 0.025f;

// A current view that is not null is also linked in the visited list; Step relies on this when it
// asks for its neighbours.
struct Cycle {
    CAgentView* current = nullptr;
    uint32_t key = 0;
    Coord2f origin = {0, 0};
    float facing = 0;
    // Threaded through a link inside the views themselves, so a view is on the list at most once
    // and IsLinked tells whether it was visited.
    CList<CAgentView> visited{LINK_OFFSET(CAgentView, m_selectLink)};
};

Cycle& C() {
    static Cycle s_cycle;
    return s_cycle;
}

float PositiveAngle(float a) {
    return a < 0 ? a + TWO_PI : a;
}

// Origin and facing stay as they are, because Begin overwrites them before anything is scored.
void Reset(uint32_t key) {
    Cycle& c = C();
    c.current = nullptr;
    c.key = key;
    c.visited.UnlinkAll();
}

CAgentView* ControlledView() {
    const uint32_t agent = ManagerGetControlledAgent();
    return agent ? ManagerFindAgent(agent) : nullptr;
}

// Every step starts here: a new query starts a new cycle; false when there is no controlled
// view to measure from.
bool Begin(uint32_t query) {
    // Runs before the check for a controlled view, so a changed query drops the old cycle even
    // when the step then fails.
    if (query != C().key)
        Reset(query);
    const CAgentView* self = ControlledView();
    if (!self)
        return false;
    Cycle& c = C();
    // Taken anew at each step, so scores follow the player's movement while the order of visited
    // views stays.
    c.origin = {self->m_position.x, self->m_position.y};
    c.facing = PositiveAngle(std::atan2(self->m_direction[1], self->m_direction[0]));
    return true;
}

// The view's score for the running cycle; false when it has none.
bool Score(CAgentView* view, float* score) {
    float weight = 0;
    if (!view->MatchFlags(C().key, &weight))
        return false;
    const Cycle& c = C();
    return AvCycleScore(c.origin, c.facing, {view->m_position.x, view->m_position.y}, weight,
                        score);
}

bool Scores(CAgentView* view) {
    float score = 0;
    return Score(view, &score);
}

template <typename Fn>
void ForEachView(Fn&& fn) {
    // Ids run upward from 0 and empty slots are skipped; the tie rules of the callers depend on
    // this order.
    const uint32_t count = ManagerGetTableCount();
    for (uint32_t agent = 0; agent < count; ++agent)
        if (CAgentView* view = ManagerFindAgent(agent))
            fn(view);
}

// Walks the visited list from `from` (included) in one direction; entries that no longer score
// are unlinked on the way. The first that scores, or null.
CAgentView* WalkScoring(CAgentView* from, bool forward) {
    CList<CAgentView>& list = C().visited;
    for (CAgentView* view = from; view;) {
        // Read before the unlink below, after which the view no longer knows its neighbours.
        CAgentView* next = forward ? list.Next(view) : list.Prev(view);
        if (Scores(view))
            return view;
        view->m_selectLink.Unlink();
        view = next;
    }
    return nullptr;
}

// The unvisited view with the smallest score (forward) or the largest (backward); ties go to the
// later one in agent-id order.
CAgentView* BestUnvisited(bool forward) {
    CAgentView* best = nullptr;
    float bestScore = 0;
    ForEachView([&](CAgentView* view) {
        if (view->m_selectLink.IsLinked())
            return;
        float score = 0;
        if (!Score(view, &score))
            return;
        if (!best || (forward ? score <= bestScore : score >= bestScore)) {
            best = view;
            bestScore = score;
        }
    });
    return best;
}

// Tries three sources in turn: the neighbour of the current view in the visited list, the best
// unvisited view, then the far end of the list. After A, B, C, going back gives B and forward
// gives C again; the next step takes a new D, or wraps to A when none is left.
CAgentView* Step(uint32_t query, bool forward) {
    if (!Begin(query))
        return nullptr;
    Cycle& c = C();
    CList<CAgentView>& list = c.visited;
    if (c.current) {
        CAgentView* from = forward ? list.Next(c.current) : list.Prev(c.current);
        if (CAgentView* found = WalkScoring(from, forward)) {
            c.current = found;
            return found;
        }
    }
    if (CAgentView* fresh = BestUnvisited(forward)) {
        if (forward)
            list.LinkTail(fresh);
        else
            list.LinkHead(fresh);
        c.current = fresh;
        return fresh;
    }
    // Nothing was ever chosen, or all visited views have dropped out.
    if (!c.current || !list.Head()) {
        c.current = nullptr;
        return nullptr;
    }
    CAgentView* found = WalkScoring(forward ? list.Head() : list.Tail(), forward);
    // Moving the wrapped view to the end it was reached from rotates the list: A, B, C becomes B,
    // C, A, so the next step forward wraps to B.
    if (found) {
        if (forward)
            list.LinkTail(found);
        else
            list.LinkHead(found);
    }
    c.current = found;
    return found;
}

// The view's position through the view and projection transforms.
Coord3f ToScreen(const CAgentView* view) {
    // The result is not yet divided by depth; callers check that z is positive and then use x / z
    // and y / z.
    Coord3f p = view->m_position;
    GrTransformPoints(GR_TRANSFORM_VIEW, false, 1, &p);
    GrTransformPoints(GR_TRANSFORM_PROJECTION, false, 1, &p);
    return p;
}

struct Ray {
    Coord3f origin;
    Coord3f direction;
    float length;
};

bool IsCursorNear(CAgentView* view, uint32_t query, uint32_t stamp, const Ray& ray) {
    float weight = 0;
    return view->InRange(stamp) && view->MatchFlags(query, &weight) && ManagerIsActive() &&
           view->IsNearRay(ray.origin, ray.direction, ray.length, CURSOR_KEEP_SPREAD);
}

// Takes the marks off the views the ray has left; the list is rebuilt by the pick pass.
void ClearCursorNear(uint32_t query, uint32_t stamp, const Ray& ray) {
    CArray<CAgentView*>* list = ManagerCursorNearList();
    for (unsigned i = 0; i < list->Count(); ++i) {
        CAgentView* view = (*list)[i];
        // Views that stay near keep their flag, and that flag is how MarkCursorNear recognises
        // them once the list has been emptied.
        if (!IsCursorNear(view, query, stamp, ray))
            view->SetFlag(IAgentView::AV_VIEW_CURSOR_NEAR, false);
    }
    list->Clear();
}

void MarkCursorNear(CAgentView* view, const Ray& ray) {
    // The flag outlived ClearCursorNear, so the view passed the wider test and just goes back on
    // the list; a new one must pass the narrower test.
    if (view->Flags() & IAgentView::AV_VIEW_CURSOR_NEAR)
        ManagerCursorNearList()->Add(view);
    else if (view->IsNearRay(ray.origin, ray.direction, ray.length, CURSOR_MARK_SPREAD))
        ManagerAddCursorNear(view);
}

// The nearest hit among the view's models of this frame; false when none is hit.
bool HitModels(const CAgentView* view, const Ray& ray, float* distance) {
    const CArray<HANDLE>& models = ManagerFrameModels();
    // The check below subtracts instead of adding, so a large stale first and count cannot wrap
    // around and pass.
    const unsigned first = view->m_drawFirst, count = view->m_drawCount;
    // A draw range left from an earlier frame may point past this frame's list.
    if (first > models.Count() || count > models.Count() - first)
        return false;
    bool hit = false;
    // The |= does not stop at the first hit, so each model is tested against the same distance
    // variable.
    for (unsigned i = first; i < first + count; ++i)
        hit |= view->IntersectModelRay(models[i], ray.origin, ray.direction, distance);
    return hit;
}

} // namespace
} // namespace avpick


// Lower is better. Facing along x from the origin, a view at (0, 100) with weight 0 is a quarter
// turn off, which costs 5, plus the distance 100: 105. With weight 1 it scores 855.
bool AvCycleScore(const Coord2f& origin, float facing, const Coord2f& at, float weight,
                  float* score) {
    const float dx = at.x - origin.x, dy = at.y - origin.y;
    const float bearing = avpick::PositiveAngle(std::atan2(dy, dx));
    // fmod keeps the sign of its first operand, so a negative difference is moved up by a full
    // turn and anything past a half turn is then folded back. A facing of 0 and a bearing of a
    // quarter turn give -90, 270 and finally 90 degrees.
    float d = std::fmod(facing - bearing, avpick::TWO_PI);
    if (d < 0)
        d += avpick::TWO_PI;
    if (d > std::numbers::pi_v<float>)
        d = avpick::TWO_PI - d;
    *score = d * avpick::ANGLE_FACTOR + std::sqrt(dx * dx + dy * dy) + weight * avpick::WEIGHT_FACTOR;
    // Written so that a score that is not a number is none.
    return *score <= AV_CYCLE_SCORE_MAX;
}

// Restarts the cycle even when the query is unchanged, and leaves it empty when nothing scores.
CAgentView* ManagerCycleFirst(uint32_t query) {
    avpick::Reset(query);
    if (!avpick::Begin(query))
        return nullptr;
    CAgentView* best = nullptr;
    float bestScore = 0;
    avpick::ForEachView([&](CAgentView* view) {
        float score = 0;
        // The strict comparison leaves a tie with the lower agent id, unlike BestUnvisited.
        if (avpick::Score(view, &score) && (!best || score < bestScore)) {
            best = view;
            bestScore = score;
        }
    });
    if (best)
        avpick::C().visited.LinkTail(best);
    avpick::C().current = best;
    return best;
}

CAgentView* ManagerCycleNext(uint32_t query) {
    return avpick::Step(query, true);
}

CAgentView* ManagerCyclePrev(uint32_t query) {
    return avpick::Step(query, false);
}

CAgentView* ManagerCycleScreen(uint32_t query, int direction) {
    if (!avpick::Begin(query))
        return nullptr;
    avpick::Cycle& c = avpick::C();
    const float side = direction < 0 ? -1.0f : 1.0f;
    float currentX = 0;
    if (c.current) {
        const Coord3f p = avpick::ToScreen(c.current);
        // A current view behind the camera has no usable screen position, so the search starts
        // from the centre.
        currentX = p.z > 0 ? p.x / p.z : 0;
    }
    CAgentView* near = nullptr;
    float nearX = side;
    CAgentView* wrap = nullptr;
    float wrapX = 0;
    avpick::ForEachView([&](CAgentView* view) {
        if (view == c.current || !avpick::Scores(view))
            return;
        const Coord3f p = avpick::ToScreen(view);
        if (!(p.z > 0))
            return;
        const float sx = p.x / p.z, sy = p.y / p.z;
        if (!(sx >= -1 && sx <= 1 && sy >= -1 && sy <= 1))
            return;
        // A view at exactly the current x is not beyond it and competes for the wrap instead.
        if (side * (sx - currentX) > 0) {
            if (!near || side * (sx - nearX) < 0) {
                near = view;
                nearX = sx;
            }
        } else if (!wrap || side * (sx - wrapX) < 0) {
            wrap = view;
            wrapX = sx;
        }
    });
    CAgentView* result = near ? near : wrap;
    // No other view qualifies on screen, so the selection stays, and may be null.
    if (!result)
        return c.current;
    // Goes to the tail in either direction, so a following ManagerCycleNext moves on to unvisited
    // views.
    c.visited.LinkTail(result);
    c.current = result;
    return result;
}

void ManagerCycleReset() {
    avpick::Reset(avpick::C().key);
}

void ManagerCycleForget(CAgentView* view) {
    avpick::Cycle& c = avpick::C();
    if (!view->m_selectLink.IsLinked())
        return;
    if (view == c.current) {
        CList<CAgentView>& list = c.visited;
        // Prefers the next scoring view in the list, then the previous one; null when neither side
        // has any. The view itself stays linked until the end because its neighbours are read from
        // it here.
        CAgentView* found = avpick::WalkScoring(list.Next(view), true);
        if (!found)
            found = avpick::WalkScoring(list.Prev(view), false);
        c.current = found;
    }
    view->m_selectLink.Unlink();
}

CAgentView* ManagerCycleCurrent() {
    return avpick::C().current;
}

// One pass over the views keeps two candidates, a direct hit and a model hit, each with its own
// best distance. Agents out of range or not matching the query are skipped before any ray test.
CAgentView* ManagerPickAgent(uint32_t query, const Coord2f& screen) {
    const Coord3f from = GrTransformScreenToWorld(screen.x, screen.y, false);
    const Coord3f to = GrTransformScreenToWorld(screen.x, screen.y, true);
    Coord3f dir = {to.x - from.x, to.y - from.y, to.z - from.z};
    const float len = std::sqrt(dir.x * dir.x + dir.y * dir.y + dir.z * dir.z);
    // A screen point off the projection (or a degenerate one) points at nothing.
    if (!(len > 0) || !std::isfinite(len))
        return nullptr;
    dir = {dir.x / len, dir.y / len, dir.z / len};
    avpick::Ray ray = {from, dir, avpick::PICK_LENGTH};
    // The length is passed by address so that terrain in the way can shorten it; it then caps both
    // candidate distances.
    MapQueryTerrainIntersect(ray.origin, ray.direction, &ray.length);

    float nearLimit = avpick::PICK_NEAR_DEFAULT;
    if (const CAgentView* self = avpick::ControlledView()) {
        const Coord3f& p = self->m_position;
        const float dx = p.x - from.x, dy = p.y - from.y, dz = p.z - from.z;
        // Direct hits up to nine tenths of the way to the controlled view are ignored: with that
        // view 800 units from the ray's start, a hit must lie beyond 720.
        nearLimit = avpick::PICK_NEAR_SHARE * std::sqrt(dx * dx + dy * dy + dz * dz);
    }

    const uint32_t stamp = ManagerRangeStamp();
    // Has to precede the pass below, which refills the emptied list and reads the flags left here.
    avpick::ClearCursorNear(query, stamp, ray);
    const bool active = ManagerIsActive();
    CAgentView* exact = nullptr;
    CAgentView* model = nullptr;
    float bestExact = ray.length, bestModel = ray.length;
    avpick::ForEachView([&](CAgentView* view) {
        float weight = 0;
        if (!view->InRange(stamp) || !view->MatchFlags(query, &weight))
            return;
        if (active)
            avpick::MarkCursorNear(view, ray);
        float d = bestExact;
        if (view->IntersectRay(ray.origin, ray.direction, &d)) {
            // Weight pushes a hit back by 200 units each: weight 2 at 600 counts as 1000 and loses
            // to weight 0 at 900. The cap at the ray length keeps a heavy view selectable when
            // nothing nearer is hit.
            const float a = std::fmin(weight * avpick::PICK_WEIGHT_FACTOR + d, ray.length);
            // An equal distance goes to the later agent id.
            if (a > nearLimit && a <= bestExact) {
                bestExact = a;
                exact = view;
            }
        }
        // Model hits no longer matter once a direct hit exists. The marking above still runs for
        // the remaining views, because this return comes after it.
        if (exact)
            return;
        float m = bestModel;
        if (avpick::HitModels(view, ray, &m)) {
            const float a = std::fmin(weight * avpick::PICK_WEIGHT_FACTOR + m, ray.length);
            if (a > avpick::PICK_MODEL_NEAR && a <= bestModel) {
                bestModel = a;
                model = view;
            }
        }
    });
    return exact ? exact : model;
}

uint32_t AvPickAgent(uint32_t query, const Coord2f& screen) {
    // Before the views start and after they stop there is nothing to point at.
    if (!ManagerIsCreated())
        return 0;
    // An agent id of 0 stands for no pick.
    const CAgentView* view = ManagerPickAgent(query, screen);
    return view ? view->AgentId() : 0;
}
