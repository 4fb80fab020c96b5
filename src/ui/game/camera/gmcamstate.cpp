/*
 * Holds the camera rig's state and steps it once per frame. Input methods move the goals for yaw,
 * pitch and distance; Update eases the current values toward them, places a look-at point with a
 * camera on one side and a mirrored camera on the other, fits these to the terrain and smooths the
 * result. Everything asked of the map goes through one replaceable table, so the rig also runs
 * without a map. Up is negative z, so the higher of two points has the smaller z, and HUGE_VALF
 * marks a value that is not set yet.
 */
#include "ui/game/camera/gmcamstate.h"

#include "base/rtl/err.h"
#include "base/rtl/upcall.h"
#include "map/map.h"
#include "map/mapquery.h"
#include "game/char/chcliapi.h"

#include <cmath>
#include <initializer_list>

namespace gmcs {

constexpr float PI = 3.14159265f;
constexpr float TWO_PI = 6.28318531f;
constexpr float SNAP_DIST_SQ = 250000; // a jump of 500 units or more
// 54 degrees up or down, which keeps the view clear of the vertical, where a heading has no
// meaning.
constexpr float PITCH_LIMIT = 0.9424779f;
constexpr float ONE_DEGREE = 0.01745329f;
// An exponent below 1 makes the pitch change quickly near the character and slowly far away.
constexpr float PITCH_CURVE = 0.35f;
// "Above" means a smaller number: -100 is fine, while -10 is brought to -20.
constexpr float FLOOR_Z = -20;  // the look-at point and the cameras stay above this z
constexpr float CLEARANCE = 40; // terrain clearance at the camera's distance
// Nearer profile points do not bend the slope, because height divided by a tiny range would give a
// nearly vertical view.
constexpr float MIN_SLOPE_RANGE = 25;
constexpr float COLLISION_MIN_DIST = 55;
constexpr float PUSH_OUT_RADIUS = 50;
constexpr float PUSH_OUT_SWEEP = 10000;
constexpr float CELL = 96;

float s_fov = GMCAM_DEFAULT_FOV;

inline Coord3f Add(const Coord3f& a, const Coord3f& b) {
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}
inline Coord3f Sub(const Coord3f& a, const Coord3f& b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
inline Coord3f Scale(const Coord3f& v, float s) {
    return {v.x * s, v.y * s, v.z * s};
}
inline float Dot(const Coord3f& a, const Coord3f& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
// Used on rate times time: a long frame then lands on the goal instead of passing it. A NaN fails
// both comparisons and comes out unchanged.
inline float Clamp01(float k) {
    return k < 0 ? 0 : (k > 1 ? 1 : k);
}
inline float Clamp(float v, float lo, float hi) {
    return v < lo ? lo : (v > hi ? hi : v);
}

// ---- The map's answers ----

bool HaveMap() {
    return MapGetCurrent() != nullptr;
}
float DefGetAltitude(float x, float y, float referenceZ) {
    if (!HaveMap())
        return 0;
    return MapGetAltitude(AgentPoint{x, y, 0, 0}, referenceZ);
}
// Without a map the fraction is not written, so the caller has to give it a start value.
bool DefLineOfSight(const Coord3f& from, const Coord3f& to, uint32_t flags, float* fraction) {
    if (!HaveMap())
        return false;
    return MapQueryLineOfSight(from, to, flags, fraction, 0);
}
void DefTerrainLine(const Coord3f& from, const Coord3f& to, CArray<Coord3f>* out) {
    if (HaveMap())
        MapQueryTerrainLine(from, to, out);
}
bool DefGetRect(float rect[4]) {
    if (!HaveMap())
        return false;
    MapGetRect(rect);
    return true;
}
// Does not ask whether a map is loaded. GmCamTerrainPushOut calls GetRect first, which fails
// without one.
bool DefTerrainCells(uint32_t* cellsX, uint32_t* cellsY) {
    TerrainVertexRectOut r{};
    MapGetTerrainVertexRect(&r);
    // A cell needs two vertices in each direction, so 33 vertices make 32 cells. The check also
    // keeps the subtraction below from reaching zero cells or wrapping.
    if (r.x1 < 2 || r.y1 < 2)
        return false;
    *cellsX = uint32_t(r.x1) - 1;
    *cellsY = uint32_t(r.y1) - 1;
    return true;
}
bool DefTerrainHeight(uint32_t x, uint32_t y, float* height) {
    TerrainCursor cursor{};
    // A rectangle of a single vertex; an iterator that is done at once means there is no such
    // vertex.
    MapIterTerrainHeights(&cursor, Rect2u{x, y, x + 1, y + 1});
    if (cursor.Done())
        return false;
    *height = cursor.Height();
    return true;
}

constexpr GmCamMapProcs s_mapDefaults = {
    .GetAltitude = DefGetAltitude,
    .QueryLineOfSight = DefLineOfSight,
    .QueryTerrainLine = DefTerrainLine,
    .GetRect = DefGetRect,
    .GetTerrainCells = DefTerrainCells,
    .GetTerrainHeight = DefTerrainHeight,
    .ControlledGetGoal = CharCliControlledGetGoal,
};
// Initialised at compile time, so the table works even for code that runs during the start-up of
// other static objects.
constinit CUpcall<GmCamMapProcs> s_map(&s_mapDefaults);

// ---- Swept sphere ----

bool Barycentric(const Coord3f& p, const Coord3f& v0, const Coord3f& v1, const Coord3f& v2,
                 float* u, float* v) {
    // Solves p = v0 + u * e1 + v * e2 from dot products alone. A point off the plane gets the
    // coordinates of its projection.
    const Coord3f e1 = Sub(v1, v0), e2 = Sub(v2, v0), w = Sub(p, v0);
    const float d00 = Dot(e1, e1), d01 = Dot(e1, e2), d11 = Dot(e2, e2);
    const float d20 = Dot(w, e1), d21 = Dot(w, e2);
    const float denom = d00 * d11 - d01 * d01;
    // The value is zero when the corners lie on one line, where the division below has no answer.
    // u and v are then left unwritten.
    if (denom == 0 || !std::isfinite(denom))
        return false;
    *u = (d11 * d20 - d01 * d21) / denom;
    *v = (d00 * d21 - d01 * d20) / denom;
    return true;
}

Coord3f ClosestOnEdges(const Coord3f& p, const Coord3f& v0, const Coord3f& v1, const Coord3f& v2) {
    Coord3f e01, e12, e20;
    MathClosestPointOnSegment(&e01, p, v0, v1);
    MathClosestPointOnSegment(&e12, p, v1, v2);
    MathClosestPointOnSegment(&e20, p, v2, v0);
    const float d01 = Dot(Sub(e01, p), Sub(e01, p));
    const float d12 = Dot(Sub(e12, p), Sub(e12, p));
    const float d20 = Dot(Sub(e20, p), Sub(e20, p));
    // With equal distances one of the tied points is returned; at a shared corner they are the
    // same point.
    if (d01 < d12 && d01 < d20)
        return e01;
    return d12 < d20 ? e12 : e20;
}

} // namespace gmcs

float GmCamConfiguredFov() {
    return gmcs::s_fov;
}
// States that already exist keep their field of view until their next Reset, which reads this
// value.
void GmCamSetConfiguredFov(float fov) {
    gmcs::s_fov = fov;
}

void GmCamMapInstall(const GmCamMapProcs* procs) {
    gmcs::s_map.Install(procs);
}
const GmCamMapProcs& GmCamMap() {
    return gmcs::s_map.Get();
}

// Infinities stay, since they are a valid "not set" mark; only components that are not a number
// are replaced.
void MathVec3ReplaceNan(Coord3f* v, float value) {
    if (std::isnan(v->x))
        v->x = value;
    if (std::isnan(v->y))
        v->y = value;
    if (std::isnan(v->z))
        v->z = value;
}

float GmCamAngleWrap(float a) {
    // Within three half turns a single correction is enough, for example 4 becomes -2.283. Beyond
    // that fmod first brings the angle under one full turn.
    if (a < -3 * gmcs::PI || a > 3 * gmcs::PI)
        a = std::fmod(a, gmcs::TWO_PI);
    if (a > gmcs::PI)
        return a - gmcs::TWO_PI;
    if (a < -gmcs::PI)
        return a + gmcs::TWO_PI;
    return a;
}

// A rate of 6 over 0.05 s covers 30 percent of the way; once rate * dt reaches 1 the result is the
// goal.
float GmCamLinearApproach(float current, float goal, float rate, float dt) {
    return current + (goal - current) * gmcs::Clamp01(rate * dt);
}

// Moves one of the two angles by a full turn so that the blend takes the short way. From 3 toward
// -3 the goal becomes 3.283, and 30 percent gives 3.085. The result may lie just outside the half
// turn; the next call wraps it again.
float GmCamAngleApproach(float current, float goal, float rate, float dt) {
    current = GmCamAngleWrap(current);
    goal = GmCamAngleWrap(goal);
    if (goal - current > gmcs::PI)
        current += gmcs::TWO_PI;
    else if (current - goal > gmcs::PI)
        goal += gmcs::TWO_PI;
    return current + (goal - current) * gmcs::Clamp01(rate * dt);
}

void CGmCamSmoothPoint::Step(float dt, float maxSpeed, float rate, const Coord3f& input,
                             bool allowSnap) {
    // The jump is measured between two inputs, not from the smoothed point, so a point that lags
    // far behind does not snap. After Reset the last input is infinite, so the first step always
    // counts as a jump if snapping is allowed.
    const Coord3f jump = gmcs::Sub(input, last);
    if (allowSnap && gmcs::Dot(jump, jump) >= gmcs::SNAP_DIST_SQ) {
        last = current = input;
        return;
    }
    last = input;
    const Coord3f candidate =
        gmcs::Add(current, gmcs::Scale(gmcs::Sub(input, current), gmcs::Clamp01(dt * rate)));
    const Coord3f move = gmcs::Sub(candidate, current);
    const float moveSq = gmcs::Dot(move, move);
    // With an infinite maxSpeed there is no cap. A dt of 0 then makes the limit NaN, the
    // comparison fails, and the candidate, equal to the current point, is taken.
    const float limit = dt * maxSpeed;
    if (moveSq > limit * limit)
        current = gmcs::Add(current, gmcs::Scale(move, limit / std::sqrt(moveSq)));
    else if (std::isnan(candidate.x) || std::isnan(candidate.y) || std::isnan(candidate.z))
        current = input; // one input that was not a number does not stay in the output
    else
        current = candidate;
}

// Blends distance, heading and elevation around the centre instead of the points themselves.
// Between two points on opposite sides a straight blend would run through the centre; this one
// swings around it at the blended distance.
void CGmCamSmoothPoint::StepOrbit(float dt, const Coord3f& input, const Coord3f& center) {
    // Saved before it is overwritten, because the jump test below needs the previous input.
    const Coord3f oldLast = last;
    last = input;
    const Coord3f jump = gmcs::Sub(input, oldLast);
    if (gmcs::Dot(jump, jump) >= gmcs::SNAP_DIST_SQ) {
        current = input;
        return;
    }
    const Coord3f a = gmcs::Sub(current, center), b = gmcs::Sub(input, center);
    const float ra = std::sqrt(gmcs::Dot(a, a)), rb = std::sqrt(gmcs::Dot(b, b));
    // A point on the centre has no heading or elevation to blend.
    if (!(ra > 0) || !(rb > 0) || !std::isfinite(ra) || !std::isfinite(rb)) {
        current = input;
        return;
    }
    const float k = gmcs::Clamp01(10 * dt);
    const float headA = std::atan2(a.y, a.x);
    float headB = std::atan2(b.y, b.x);
    if (headB - headA > gmcs::PI)
        headB -= gmcs::TWO_PI;
    else if (headA - headB > gmcs::PI)
        headB += gmcs::TWO_PI;
    // Rounding can push the ratio just past 1, and asin would then return NaN.
    const float elevA = std::asin(gmcs::Clamp(a.z / ra, -1, 1));
    const float elevB = std::asin(gmcs::Clamp(b.z / rb, -1, 1));
    const float r = ra + (rb - ra) * k;
    const float head = headA + (headB - headA) * k;
    const float elev = elevA + (elevB - elevA) * k;
    const float ce = std::cos(elev);
    current = gmcs::Add(
        center, gmcs::Scale(Coord3f{std::cos(head) * ce, std::sin(head) * ce, std::sin(elev)}, r));
}

void CGmCamSmoothScalar::Step(float dt, float newGoal) {
    goal = newGoal;
    value += (goal - value) * gmcs::Clamp01(10 * dt);
}

// Moves a sphere along dir and gives the distance travelled until it touches the triangle. dir
// must have length 1, since the edge test leaves out its square. The winding of the corners picks
// the side that can be hit, and t is written only on success.
bool MathSweptSphereTriangle(const Coord3f& center, float radius, const Coord3f& dir, float maxDist,
                             const Coord3f& v0, const Coord3f& v1, const Coord3f& v2, float* t) {
    Coord3f n;
    MathCrossProduct(&n, gmcs::Sub(v2, v1), gmcs::Sub(v0, v1));
    const float len = std::sqrt(gmcs::Dot(n, n));
    // Heights from a damaged map can make a degenerate or non-finite triangle.
    if (!(len > 0) || !std::isfinite(len))
        return false;
    n = gmcs::Scale(n, 1 / len);
    const float d = -gmcs::Dot(n, v0);
    // A sphere that starts behind the plane or already overlaps it is not a hit for this face.
    if (gmcs::Dot(n, center) + d < radius)
        return false;
    // The point of the sphere that reaches the plane first; from here on the sweep is a single
    // ray.
    const Coord3f q = gmcs::Sub(center, gmcs::Scale(n, radius));
    const float qd = gmcs::Dot(n, q) + d;
    const float nDir = gmcs::Dot(n, dir);
    // Written as a negated test so that NaN is rejected too. It needs movement toward the plane
    // that covers the gap within maxDist. The extra check for 0 covers a sphere that starts in
    // contact and slides along the plane.
    if (!(qd / maxDist <= -nDir) || nDir == 0)
        return false;
    float hit = -qd / nDir;
    const Coord3f contact = gmcs::Add(q, gmcs::Scale(dir, hit));
    float u = 0, v = 0;
    const bool inside =
        gmcs::Barycentric(contact, v0, v1, v2, &u, &v) && u >= 0 && v >= 0 && u + v <= 1;
    if (!inside) {
        // The plane is met outside the triangle, so the sphere can still touch its rim. This takes
        // the nearest rim point and asks when the centre comes within radius of it.
        const Coord3f e = gmcs::ClosestOnEdges(contact, v0, v1, v2);
        const Coord3f w = gmcs::Sub(e, center);
        const float b = -gmcs::Dot(dir, w);
        const float c = gmcs::Dot(w, w) - radius * radius;
        // Rejects a start outside the radius that moves away, and a path that passes the point
        // without reaching it. The root below is the earlier of the two crossings.
        if ((c > 0 && b > 0) || b * b - c < 0)
            return false;
        hit = -b - std::sqrt(b * b - c);
    }
    if (!(hit < maxDist))
        return false;
    *t = hit;
    return true;
}

// Lets a sphere fall from far above p and stops it at the first terrain it touches. The sweep ends
// at p's own height, so the point can be raised but not lowered. On flat ground at 0 with radius
// 50, a z of -20 starts at -10020, travels 9970 and ends at -50; a z of -100 finds nothing and is
// returned unchanged.
Coord3f GmCamTerrainPushOut(const Coord3f& p, float radius) {
    const GmCamMapProcs& map = GmCamMap();
    float rect[4];
    if (!map.GetRect(rect))
        return p;
    const float x0 = rect[0], y0 = rect[1], x1 = rect[2], y1 = rect[3];
    // The far borders are outside, and a position that is not a number fails the test and comes
    // back as it was.
    if (!(x0 <= p.x && p.x < x1 && y0 <= p.y && p.y < y1))
        return p;
    uint32_t cellsX = 0, cellsY = 0;
    if (!map.GetTerrainCells(&cellsX, &cellsY))
        return p;
    const float u0 = MathMax(0.0f, p.x - x0 - radius), u1 = MathMax(0.0f, p.x - x0 + radius);
    // Rows are counted from the y1 border toward smaller y, the same direction in which Y is built
    // in the loop.
    const float v0 = MathMax(0.0f, y1 - p.y - radius), v1 = MathMax(0.0f, y1 - p.y + radius);
    // Clamped in float first: a large map or radius must not overflow the cell index.
    const auto cellIndex = [](float v, uint32_t cells) {
        return uint32_t(gmcs::Clamp(v, 0, float(cells)));
    };
    // The end index is exclusive. At 200 from the border with radius 50 the span 150..250 gives
    // floor(1.56) = 1 and ceil(2.60) = 3, so cells 1 and 2 are tested.
    const uint32_t i0 = cellIndex(std::floor(u0 / gmcs::CELL), cellsX);
    const uint32_t i1 = cellIndex(std::ceil(u1 / gmcs::CELL), cellsX);
    const uint32_t j0 = cellIndex(std::floor(v0 / gmcs::CELL), cellsY);
    const uint32_t j1 = cellIndex(std::ceil(v1 / gmcs::CELL), cellsY);

    const Coord3f origin{p.x, p.y, p.z - gmcs::PUSH_OUT_SWEEP};
    const Coord3f down{0, 0, 1};
    bool found = false;
    float best = 0;
    for (uint32_t j = j0; j < j1; ++j) {
        for (uint32_t i = i0; i < i1; ++i) {
            float h00, h10, h01, h11;
            // One missing corner height drops the whole cell, because both of its triangles would
            // need a made-up point.
            if (!map.GetTerrainHeight(i, j, &h00) || !map.GetTerrainHeight(i + 1, j, &h10) ||
                !map.GetTerrainHeight(i, j + 1, &h01) || !map.GetTerrainHeight(i + 1, j + 1, &h11))
                continue;
            const float X = x0 + gmcs::CELL * float(i), Y = y1 - gmcs::CELL * float(j);
            const Coord3f a{X, Y, h00}, b{X + gmcs::CELL, Y, h10};
            const Coord3f c{X, Y - gmcs::CELL, h01}, d{X + gmcs::CELL, Y - gmcs::CELL, h11};
            float t = 0;
            // Both triangles are wound so that their normals point up, toward the falling sphere.
            // t is compared only after a hit, since a miss leaves it unwritten.
            if (MathSweptSphereTriangle(origin, radius, down, gmcs::PUSH_OUT_SWEEP, a, b, c, &t) &&
                (!found || t < best)) {
                best = t;
                found = true;
            }
            if (MathSweptSphereTriangle(origin, radius, down, gmcs::PUSH_OUT_SWEEP, c, b, d, &t) &&
                (!found || t < best)) {
                best = t;
                found = true;
            }
        }
    }
    if (!found)
        return p;
    return {p.x, p.y, p.z - gmcs::PUSH_OUT_SWEEP + best};
}

// ---- CGmCamState ----

CGmCamState::CGmCamState() {
    Reset();
}

void CGmCamState::Reset() {
    flags &= ~uint32_t(GMCAM_FLAG_FREE_LOOK);
    // An infinite yaw makes the next Update take the goal at once instead of turning toward it.
    // The yaw goal itself, the pitch and the distance are not touched here.
    yaw = HUGE_VALF;
    m_persistentAngle = HUGE_VALF;
    tension = 6;
    sinceReset = 0;
    heightGoal = 0;
    fov = fovGoal = GmCamConfiguredFov();
    // Infinite points make the first smoothing step see an endless jump and cut straight to the
    // new place.
    const Coord3f none{HUGE_VALF, HUGE_VALF, HUGE_VALF};
    camera = reverseCamera = target = CGmCamSmoothPoint{none, none};
}

float CGmCamState::PitchForDistance(float d) const {
    // The offset makes f(distNear) equal 1, the start of the blend. With near 100 and far 355, a
    // distance of 227.5 is half way but gives about three quarters of the pitch change.
    const auto f = [this](float x) { return std::pow(x + 1 - distNear, gmcs::PITCH_CURVE); };
    const float fd = f(d), fFar = f(distFar);
    // Also catches distances well under distNear, where the power of a negative number is NaN.
    if (!(fd > 1))
        return pitchNear;
    if (fd >= fFar)
        return pitchFar;
    return pitchNear + (pitchFar - pitchNear) * ((fd - 1) / (fFar - 1));
}

void CGmCamState::RotateYaw(float delta, bool immediate) {
    yawGoal += delta;
    // One correction is enough as long as the goal was in range and delta is at most a full turn.
    if (yawGoal > gmcs::PI)
        yawGoal -= gmcs::TWO_PI;
    else if (yawGoal < -gmcs::PI)
        yawGoal += gmcs::TWO_PI;
    if (flags & GMCAM_FLAG_PERSISTENT)
        m_persistentAngle = yawGoal;
    if (immediate)
        yaw = yawGoal;
    else
        UnwrapYaw();
}

void CGmCamState::RotatePitch(float delta, bool immediate) {
    // From now on Update no longer derives the pitch from the distance, so the user's angle stays.
    style = 1;
    pitchGoal = gmcs::Clamp(pitchGoal + delta, -gmcs::PITCH_LIMIT, gmcs::PITCH_LIMIT);
    if (immediate)
        pitch = pitchGoal;
}

void CGmCamState::Zoom(float delta, bool immediate) {
    // A positive delta moves the camera away. The saved distance is the clamped one, so it cannot
    // lie outside the limits in force at that moment.
    distGoal = gmcs::Clamp(distGoal + delta, distMin, distMax);
    if (flags & GMCAM_FLAG_PERSISTENT)
        persistentDistance = distGoal;
    if (immediate)
        distance = distGoal;
}

void CGmCamState::SetYawGoalToDirection(const Coord2f& dir) {
    // A zero vector gives heading 0 and not NaN, so it does turn the goal.
    const float heading = std::atan2(dir.y, dir.x);
    // A direction that is not a number has no heading: the goal stays.
    if (std::isnan(heading))
        return;
    yawGoal = heading;
    if (flags & GMCAM_FLAG_PERSISTENT)
        m_persistentAngle = yawGoal;
    UnwrapYaw();
}

// Shifts the current yaw by a full turn, which looks the same, so that the numbers run the short
// way to the goal. With yaw 3 and goal -3 the yaw becomes -3.283. An unset yaw is left for Update
// to fill.
void CGmCamState::UnwrapYaw() {
    if (!std::isfinite(yaw))
        return;
    if (yaw - yawGoal > gmcs::PI)
        yaw -= gmcs::TWO_PI;
    else if (yawGoal - yaw > gmcs::PI)
        yaw += gmcs::TWO_PI;
}

bool CGmCamState::YawMatchesGoal() const {
    float goal[2] = {0, 0};
    GmCamMap().ControlledGetGoal(goal);
    // Both headings normally lie within half a turn of 0, so one correction is enough. An unset
    // yaw goal leaves an infinite difference and counts as no match.
    float diff = yawGoal - std::atan2(goal[1], goal[0]);
    if (diff > gmcs::PI)
        diff -= gmcs::TWO_PI;
    else if (diff < -gmcs::PI)
        diff += gmcs::TWO_PI;
    return std::fabs(diff) <= gmcs::ONE_DEGREE;
}

// Works in a side view: range from the look-at point against z relative to it. s is the slope of
// the line to the camera, and a smaller slope is a higher camera. The result is s, or a smaller
// slope that brings the camera over the terrain behind the look-at point.
float CGmCamState::TerrainSlope(const Coord2f& dir, float s, float dist, const Coord3f& T) {
    if (dist == 0)
        return s;
    // The list is a member so that its memory can be reused. Each call overwrites it, which works
    // because Update asks for the two sides one after the other.
    m_lineList.Clear();
    const Coord3f far{T.x - dir.x * dist, T.y - dir.y * dist, T.z};
    GmCamMap().QueryTerrainLine(T, far, &m_lineList);
    // A map that gives no profile leaves the pitch alone.
    const unsigned count = m_lineList.Count();
    if (count < 2)
        return s;
    for (unsigned n = 0; n < count; ++n) {
        Coord3f& v = m_lineList[n];
        const float dx = v.x - T.x, dy = v.y - T.y;
        const float r = std::sqrt(dx * dx + dy * dy);
        // The terrain is raised by a margin that grows with range: 40 at the full camera distance,
        // 20 half way and nothing at the look-at point.
        v = {r, 0, v.z - gmcs::CLEARANCE * r / dist - T.z};
    }
    const float distSq = dist * dist;
    unsigned stop = count;
    for (unsigned n = 1; n < count; ++n) {
        const float r = m_lineList[n].x, h = m_lineList[n].z;
        const float hh = MathMin(r * s, h);
        // The higher of the line and the terrain has reached the camera's distance, so vertices
        // from here on lie at or behind the camera.
        if (r * r + hh * hh >= distSq) {
            stop = n;
            break;
        }
        // Each vertex in front of the camera that sticks out over the line lifts it. With s =
        // -0.5, a vertex at range 100 and z -80 makes it -0.8.
        if (r >= gmcs::MIN_SLOPE_RANGE && h / r <= s)
            s = h / r;
    }
    if (stop == count)
        return s;
    const Coord3f prev = m_lineList[stop - 1];
    unsigned curIndex = stop;
    // Skips vertices at the same range, such as a vertical step, which would make the division for
    // m below impossible.
    while (curIndex < count && m_lineList[curIndex].x == prev.x)
        ++curIndex;
    if (curIndex == count)
        return s;
    const Coord3f cur = m_lineList[curIndex];
    // The map gives the profile outward; a vertex that comes back is not trusted.
    if (!(cur.x > prev.x))
        return s;
    // The line already passes over the next vertex, so the stretch up to it needs no more lift.
    if (s * cur.x <= cur.z)
        return s;
    const float m = (cur.z - prev.z) / (cur.x - prev.x);
    const float b = cur.z - m * cur.x;
    const float rStar = s == m ? cur.x : b / (s - m);
    // Goes on only if the line dips into the terrain before it reaches the camera's distance;
    // otherwise the camera stops short of the ground.
    if (!(rStar * rStar + s * rStar * s * rStar < distSq))
        return s;
    // Puts the terrain line z = m * r + b into r * r + z * z = dist * dist and takes the larger
    // root. The camera then rests on the raised terrain at its full distance, and the slope to
    // that point is returned.
    const float twoMb = 2 * m * b;
    const float disc = twoMb * twoMb - 4 * (m * m + 1) * (b * b - distSq);
    if (!(disc >= 0))
        return s;
    const float r = (-twoMb + std::sqrt(disc)) / (2 * (m * m + 1));
    if (!(r > 0))
        return s;
    return (m * r + b) / r;
}

float CGmCamState::TerrainPitch(const Coord2f& dir, float pitchIn, float dist, const Coord3f& T) {
    if ((dir.x == 0 && dir.y == 0) || (flags & GMCAM_FLAG_NO_TERRAIN))
        return pitchIn;
    // A positive pitch puts the camera above the look-at point, which is a negative z slope, hence
    // the sign here and on the way back.
    const float s = -std::tan(pitchIn);
    const float slope = TerrainSlope(dir, s, dist, T);
    // An unchanged slope returns the pitch as it came in, so tan and atan add no rounding error.
    if (slope != s)
        return -std::atan(slope);
    return pitchIn;
}

// The steps build on each other: angles and distance first, then the points, then the corrections
// for ground and sight, and smoothing last so that corrections ease in as well. dt is in seconds,
// and distMin must not exceed distMax.
void CGmCamState::Update(float dt, float tensionArg, const Coord3f& lookAt, const Coord2f& facing,
                         float fovArg) {
    const GmCamMapProcs& map = GmCamMap();
    // 1. Yaw.
    if (yawGoal == HUGE_VALF)
        yawGoal = std::atan2(facing.y, facing.x);
    if (yaw == HUGE_VALF || std::isnan(yaw)) // a heading that is not a number is unset
        yaw = yawGoal;
    if (m_persistentAngle == HUGE_VALF)
        m_persistentAngle = yawGoal;
    ASSERTMSG(m_persistentAngle != HUGE_VALF, "m_persistentAngle != (float)HUGE_VAL");

    // 2. Tension: a rate set by an earlier frame relaxes back to 6.
    if (tensionArg == 6)
        tension += (6 - tension) * gmcs::Clamp01(dt);
    else
        tension = tensionArg;

    // 3. Goals and current values.
    distGoal = gmcs::Clamp(distGoal, distMin, distMax);
    // Uses the distance goal, not the current distance, so pitch and distance head for matching
    // end values together.
    if (style == 0)
        pitchGoal = PitchForDistance(distGoal);
    yaw = GmCamAngleApproach(yaw, yawGoal, tension, dt);
    pitch = GmCamAngleApproach(pitch, pitchGoal, tension, dt);
    distance = GmCamLinearApproach(distance, distGoal, tension, dt);
    height = GmCamLinearApproach(height, heightGoal, tension, dt);
    if (style == 1 && pitch < 0) {
        // Below the look-at point the camera stays within 60 units of its height.
        distance = MathMax(distMin, MathMin(distance, 60 / MathMax(0.001f, -std::sin(pitch))));
    }

    // 4. Look-at point.
    Coord3f T{lookAt.x, lookAt.y, lookAt.z + height};
    // Bounds the look-at point before the terrain is sampled, because the profile is measured
    // relative to it.
    T.z = MathMin(T.z, gmcs::FLOOR_Z);

    // 5. Pitch over the terrain, on both sides.
    const float c = std::cos(yaw), s = std::sin(yaw);
    // Each side has its own terrain, so the two cameras can end up with different pitches at the
    // same distance.
    float p1 = pitch, p2 = pitch;
    if (!(flags & (GMCAM_FLAG_ABOVE_GROUND | GMCAM_FLAG_NO_TERRAIN))) {
        p1 = TerrainPitch({c, s}, pitch, distance, T);
        p2 = TerrainPitch({-c, -s}, pitch, distance, T);
    }

    // 6. The camera and its mirror on the other side of the look-at point.
    Coord3f c1 =
        gmcs::Sub(T, gmcs::Scale({c * std::cos(p1), s * std::cos(p1), std::sin(p1)}, distance));
    Coord3f c2 =
        gmcs::Sub(T, gmcs::Scale({-c * std::cos(p2), -s * std::cos(p2), std::sin(p2)}, distance));

    // 7. Ground clamp.
    if ((flags & GMCAM_FLAG_ABOVE_GROUND) && !(flags & GMCAM_FLAG_NO_TERRAIN)) {
        for (Coord3f* cam : {&c1, &c2}) {
            // A damaged terrain's altitude that is not a number clamps nothing.
            const float ground = map.GetAltitude(cam->x, cam->y, cam->z);
            if (std::isfinite(ground))
                cam->z = MathMin(cam->z, ground - 100);
        }
    }

    // 8. Floor lift: the whole rig moves up together.
    float lift = 0;
    if (c1.z > gmcs::FLOOR_Z)
        lift = gmcs::FLOOR_Z - c1.z;
    // Keeps the larger of the two lifts. With z at -5 and 10 the lifts are -15 and -30, and
    // everything moves by -30, which leaves the view angles as they were.
    if (c2.z > gmcs::FLOOR_Z && gmcs::FLOOR_Z - c2.z <= lift)
        lift = gmcs::FLOOR_Z - c2.z;
    if (lift != 0) {
        c1.z += lift;
        c2.z += lift;
        T.z += lift;
    }

    // 9. Sight collision and terrain push-out.
    if (!(flags & GMCAM_FLAG_NO_COLLISION) && distance > gmcs::COLLISION_MIN_DIST) {
        float f = 1;
        // The range check also drops a fraction that is not a number. At 0.5 the camera ends half
        // way to the look-at point.
        if (map.QueryLineOfSight(T, c1, 4, &f) && f >= 0 && f <= 1)
            c1 = gmcs::Add(T, gmcs::Scale(gmcs::Sub(c1, T), f));
        // Comes after the sight test because pulling the camera in can leave it too close to a
        // slope. The mirrored camera gets neither correction.
        c1 = GmCamTerrainPushOut(c1, gmcs::PUSH_OUT_RADIUS);
    }

    // 10. Smoothing.
    camera.Step(dt, HUGE_VALF, 10, c1, true);
    reverseCamera.Step(dt, HUGE_VALF, 10, c2, true);
    target.Step(dt, HUGE_VALF, 10, T, true);

    // 11. Field of view.
    fovGoal = fovArg;
    fov += (fovArg - fov) * gmcs::Clamp01(10 * dt);

    // 12. Input clocks.
    sinceWalk += dt;
    // The clocks advance at the end, so an input that set one to 0 before this call was seen as 0
    // by this frame. An infinite clock stays infinite.
    sinceLook += dt;
    sinceClickMove += dt;
    sinceInteract += dt;
    sinceReset += dt;
    sinceZoom += dt;
}
