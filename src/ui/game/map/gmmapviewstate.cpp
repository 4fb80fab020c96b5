/*
 * Turns the amounts, rectangles and positions given to a map view into layer colours, a window of
 * chunks, a ring edge and marker angles. The setters store their input, converting map rectangles
 * to model space where they meet the bounds, and PlanLayers derives a fresh plan from that state
 * without changing it. SetMarkers reads the stored map rectangle and player position, so both need
 * to be in place before it for the arrow to use them. Float input is screened before it reaches an
 * integer cast, because casting NaN or an out-of-range value is undefined.
 */
#include "ui/game/map/gmmapviewstate.h"

#include "ui/game/map/gmmapgeom.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace gmmapviewstate {

constexpr float INF = std::numeric_limits<float>::infinity();
constexpr float TWO_PI = 6.28318530717958647692f;
constexpr float SPIN_TURNS_PER_SECOND = 0.0625f; // one turn in 16 seconds
constexpr float MARKER_FADE_DISTANCE = 36.0f;
// Beyond this many chunks a view rectangle is not a view of one world.
constexpr float MAX_VISIBLE_CHUNKS = 65535.0f;

// The negated test also catches NaN, which becomes 0 like negative values. Fractions are cut, so
// 127.5 gives 127.
uint8_t Byte(float value) {
    if (!(value > 0))
        return 0;
    return value >= 255.0f ? 255 : uint8_t(std::floor(value));
}
uint32_t Alpha(float alpha255) {
    return 0x00FFFFFFu | uint32_t(Byte(alpha255)) << 24;
}
// The multiplication copies the byte into all four channels, alpha included: 127 gives 0x7F7F7F7F.
// Alpha() instead keeps the colour white and varies only the top byte.
uint32_t Grey(float value255) {
    return uint32_t(Byte(value255)) * 0x01010101u;
}
// Negating y reverses its order, so the two edges swap to keep y0 <= y1: y from 200 to 400 becomes
// -400 to -200.
Rect2f ToModel(const Rect2f& r) {
    return {r.x0, -r.y1, r.x1, -r.y0};
}
bool Same(const Rect2f& a, const Rect2f& b) {
    return a.x0 == b.x0 && a.y0 == b.y0 && a.x1 == b.x1 && a.y1 == b.y1;
}
int32_t FloorChunk(float value) {
    const float chunk = std::floor(value / float(GM_MAP_CHUNK_UNITS));
    // 2147483520 is the largest float below 2^31, so anything past it is clamped instead of cast.
    // NaN fails the comparison too and yields chunk 0.
    if (!(chunk > -2147483520.0f))
        return value != value ? 0 : INT32_MIN;
    return chunk >= 2147483520.0f ? INT32_MAX : int32_t(chunk);
}
uint32_t VisibleCount(float size) {
    const float chunks = std::ceil(size / float(GM_MAP_CHUNK_UNITS));
    if (!(chunks > 0))
        return 1;
    // The extra chunk covers a view that starts partway into one: a view two chunks wide can touch
    // three.
    return uint32_t(std::min(chunks, MAX_VISIBLE_CHUNKS)) + 1;
}

} // namespace gmmapviewstate

CGmMapViewState::CGmMapViewState() {
    ClearMarkers();
}

bool CGmMapViewState::SetTransparency(float t) {
    if (!(t >= 0.0f && t <= 1.0f))
        return false;
    m_transparency = t;
    return true;
}

bool CGmMapViewState::SetDetailAmount(float amount) {
    if (!(amount >= 0.0f && amount <= 1.0f))
        return false;
    m_detailAmount = amount;
    return true;
}

GmMapLayerPlan CGmMapViewState::PlanLayers() const {
    using namespace gmmapviewstate;
    const float t = m_transparency, a = m_detailAmount;
    GmMapLayerPlan plan = {};
    plan.parchmentColor = Alpha(t * 255);
    if (a == 0) {
        plan.overview = true;
        plan.overviewParchment = true;
        plan.satelliteColor = Alpha(t * 255);
        plan.marker = 1;
        plan.markerAlpha = Byte(t * 255);
    } else {
        // The fourth root brings the chunks in early: at a = 0.5 they already have 0.84 of full
        // strength, under a satellite picture at 0.5.
        const float x = std::sqrt(std::sqrt(a));
        plan.detail = true;
        plan.chunkAlpha = x * t;
        plan.marker = IsPresent(m_markers[0]) ? 0 : 1;
        plan.markerAlpha = Byte(x * t * 255);
        if (a < 1) {
            plan.overview = true;
            plan.satelliteColor = Alpha(t * 255 * (1 - a));
            plan.marker = 1;
            plan.markerAlpha = Byte(t * 255 * (1 - a));
        }
    }
    plan.frontierColor = Alpha(t * 255);
    plan.overlayColor = Grey(a * 255 * t);
    // The near drift layer fades out while the detail rises from 0.75 to 0.95.
    const float near = std::clamp(1 - (a - 0.75f) / 0.2f, 0.0f, 1.0f);
    plan.driftAColor = Alpha(near * 255 * t);
    plan.driftBColor = Grey(a * 255 * t);
    plan.footprintColor = Grey(a * 255 * t);
    plan.borderColor = Grey(t * 255);
    return plan;
}

float CGmMapViewState::ChunkAlpha(float base, float fade) {
    const float alpha = fade > 0 ? base * (1 - 4 * fade) : base;
    return std::clamp(alpha, 0.0f, 1.0f);
}

void CGmMapViewState::SetViewRect(const Rect2f& r) {
    using namespace gmmapviewstate;
    const float w = r.x1 - r.x0, h = r.y1 - r.y0;
    // The size is compared with the last one stored, not the last one passed, so many tiny changes
    // still add up to a recount. A NaN size compares false and keeps the old counts.
    if (std::fabs(w - m_lastSize.x) > 0.01f || std::fabs(h - m_lastSize.y) > 0.01f) {
        m_lastSize = {w, h};
        m_visible = {VisibleCount(w), VisibleCount(h)};
    }
    m_viewOrigin = {r.x0, r.y0};
    m_firstChunk = {FloorChunk(r.x0), FloorChunk(r.y0)};
}

void CGmMapViewState::InitBounds(const Rect2f& modelBounds) {
    m_bounds = modelBounds;
    m_borderRect = modelBounds;
}

bool CGmMapViewState::SetBounds(const Rect2f& mapRect) {
    using namespace gmmapviewstate;
    const Rect2f b = ToModel(mapRect);
    // The ring may have been widened by SetRenderRect while the bounds stayed the same, so both
    // are compared; resetting it then also needs a rebuild.
    const bool changed = !Same(b, m_bounds) || !Same(b, m_borderRect);
    m_bounds = b;
    m_borderRect = b;
    return changed;
}

bool CGmMapViewState::SetRenderRect(const Rect2f& mapRect) {
    using namespace gmmapviewstate;
    m_renderRect = mapRect;
    const Rect2f r = ToModel(mapRect);
    const Rect2f grown = {std::min(m_borderRect.x0, r.x0), std::min(m_borderRect.y0, r.y0),
                          std::max(m_borderRect.x1, r.x1), std::max(m_borderRect.y1, r.y1)};
    if (Same(grown, m_borderRect))
        return false;
    m_borderRect = grown;
    return true;
}

bool CGmMapViewState::IsPresent(const GmMapMarker& marker) {
    return !(std::isinf(marker.point.x) && std::isinf(marker.point.y));
}

void CGmMapViewState::SetMarkers(int32_t markerId, const Coord2f& a, const Coord2f& b) {
    m_markerId = markerId;
    m_markers[0] = {a, 0};
    // Only the point is replaced, so a spinning marker keeps its angle when the markers are set
    // again.
    m_markers[1].point = b;
    const Rect2u& map = m_currentMapRect;
    if (!IsPresent(m_markers[0]) || !(map.x1 > map.x0 && map.y1 > map.y0))
        return;
    // Away from the current map when the point lies beyond it, else from the player to it.
    const Coord2f centre = {(float(map.x0) + float(map.x1)) * 0.5f,
                            (float(map.y0) + float(map.y1)) * 0.5f};
    const Coord2f o = {a.x - centre.x, a.y - centre.y};
    const Coord2f p = {a.x - m_player.x, a.y - m_player.y};
    // The sign of the dot product tells whether both directions roughly agree. With centre (50,
    // 50), player (80, 50) and point (60, 40), o = (10, -10) and p = (-20, -10) give -100, so the
    // arrow follows p.
    const Coord2f dir = o.x * p.x + o.y * p.y >= 0 ? o : p;
    m_markers[0].angle = std::atan2(-dir.y, dir.x);
}

void CGmMapViewState::ClearMarkers() {
    using gmmapviewstate::INF;
    // SetMarkers leaves this angle alone, so it gets its starting value here, also for the
    // constructor.
    m_markers[1].angle = 0;
    SetMarkers(-1, {INF, INF}, {INF, INF});
}

void CGmMapViewState::SetPlayerPosition(const Coord2f& point) {
    // A position of exactly (0, 0) counts as not yet known.
    const bool first = m_player.x == 0 && m_player.y == 0;
    m_player = point;
    // The arrow's direction needs a real position: compute it once the first one arrives.
    if (first)
        SetMarkers(m_markerId, m_markers[0].point, m_markers[1].point);
}

float CGmMapViewState::Update(float seconds) {
    using namespace gmmapviewstate;
    // One NaN or infinite step would otherwise stay in the elapsed time for good.
    if (!std::isfinite(seconds))
        return m_elapsed;
    m_elapsed += seconds;
    GmMapMarker& spin = m_markers[1];
    if (IsPresent(spin)) {
        spin.angle -= seconds * SPIN_TURNS_PER_SECOND * TWO_PI;
        if (spin.angle < 0)
            spin.angle += TWO_PI;
    }
    return m_elapsed;
}

uint8_t CGmMapViewState::MarkerAlpha(uint32_t index, uint8_t alpha) const {
    using namespace gmmapviewstate;
    const GmMapMarker& m = Marker(index);
    if (m_detailAmount != 1.0f)
        return alpha;
    const float dx = m.point.x - m_player.x, dy = m.point.y - m_player.y;
    const float d2 = dx * dx + dy * dy;
    // An absent marker is infinitely far away and keeps its alpha. At 20 units an alpha of 255
    // becomes 255 * 20 / 36, cut to 141.
    if (!(d2 <= MARKER_FADE_DISTANCE * MARKER_FADE_DISTANCE))
        return alpha;
    return Byte(float(alpha) * std::sqrt(d2) / MARKER_FADE_DISTANCE);
}
