/*
 * Turns elapsed time into a fan of triangles and hands it to the renderer. Set and Advance change
 * the time and Draw changes the rect; each then calls Rebuild, which finds the hand's sector and
 * writes the remaining triangles. Draw has to come first, as it supplies the rect Rebuild works
 * in. The shared material is counted by the constructor and destructor.
 */
#include "ui/game/hud/gmclock.h"

#include "base/rtl/log.h"
#include "base/rtl/math.h"
#include "event/frame/frame_seams.h"

#include <cmath>
#include <cstdint>

namespace gmclock {

constexpr float PI_F = 3.1415927f;

// The hand's sectors: the angle each ends at, the corner value that closes it and the edge
// the hand runs along (0 left, 1 lower, 2 right, 3 upper).
struct Sector {
    // Angles are in radians, measured clockwise from the middle of the upper edge.
    float limit;
    // The tangent of the limit angle, written out exactly; EdgePoint takes a live tangent in the
    // same place.
    float value;
    unsigned side;
};
constexpr Sector SECTORS[5] = {
    {0.7853982f, 1, 3},
    {2.3561945f, -1, 2},
    {3.9269910f, 1, 1},
    {5.4977875f, -1, 0},
    {6.2831855f, 0, 3},
};

// The point on the rect's edge `side` for a sector value.
Coord2f EdgePoint(const Rect2f& r, unsigned side, float v) {
    const float hx = (r.x1 - r.x0) / 2, hy = (r.y1 - r.y0) / 2;
    const float cx = r.x0 + hx, cy = r.y0 + hy;
    switch (side) {
    case 0:
        return {r.x0, cy - hx / v};
    case 1:
        return {cx - hy * v, r.y0};
    case 2:
        return {r.x1, cy + hx / v};
    default:
        return {cx + hy * v, r.y1};
    }
}

} // namespace gmclock
using namespace gmclock;

uint32_t GmClock::s_count = 0;
HANDLE GmClock::s_material = nullptr;

GmClock::GmClock(float seconds) : m_seconds(seconds) {
    // Only the step from zero clocks to one makes the material, so after a failure there is no
    // second try until the count has returned to zero.
    if (s_count++ == 0) {
        const FrameRendererProcs& gr = FrameRendererGet();
        if (HANDLE texture = gr.grTextureCreateSolid(SHADE)) {
            s_material = gr.grMaterialCreate(texture, 7, 0, MATERIAL_FLAGS, 0);
            gr.grTextureRelease(texture);
        }
        if (!s_material)
            LogMsg(LOG_ERROR, "Clock: the shade material could not be made");
    }
}

GmClock::~GmClock() {
    // Without this return the unsigned count would wrap and the material would never be released.
    if (s_count == 0) {
        LogMsg(LOG_ERROR, "Clock: destroyed with no clock counted");
        return;
    }
    if (--s_count == 0 && s_material) {
        FrameRendererGet().grMaterialRelease(s_material);
        s_material = nullptr;
    }
}

void GmClock::Set(float elapsed, float seconds) {
    // Written as a negated comparison so that a NaN on either side lands here too.
    if (!(elapsed <= seconds)) {
        LogMsg(LOG_ERROR, "Clock: elapsed %g above the total %g refused", double(elapsed),
               double(seconds));
        elapsed = seconds;
    }
    m_elapsed = elapsed;
    m_seconds = seconds;
    Rebuild();
}

bool GmClock::Advance(float dt) {
    // fmin returns its other argument for a NaN, so a NaN step ends the clock.
    m_elapsed = std::fmin(m_elapsed + dt, m_seconds);
    Rebuild();
    return m_elapsed < m_seconds;
}

FrameModel* GmClock::Draw(const Rect2f& rect) {
    if (!MathRectIsValid(rect) || !std::isfinite(rect.x0) || !std::isfinite(rect.x1) ||
        !std::isfinite(rect.y0) || !std::isfinite(rect.y1)) {
        LogMsg(LOG_ERROR, "Clock: no model for an invalid rect");
        return nullptr;
    }
    m_rect = rect;
    // This moves Version() too, so an owner that compares versions must read it after Draw.
    Rebuild();
    if (!s_material || m_count == 0)
        return nullptr;
    static constexpr uint16_t INDICES[MAX_VERTICES] = {0, 1, 2,  3,  4,  5,  6, 7,
                                                       8, 9, 10, 11, 12, 13, 14};
    return FrameRendererGet().grModelCreate(m_vertices, m_count, INDICES, m_count, s_material,
                                            RENDER_LAYER, 0);
}

void GmClock::Rebuild() {
    // Nothing to draw before the clock has a rect of its own.
    if (!MathRectIsValid(m_rect))
        return;
    const float ratio = m_elapsed / m_seconds;
    // With 2.5 of 10 seconds gone the angle is 1.57, row 1: the hand is halfway down the right
    // edge and four triangles remain. At ratio 1 the angle equals the last limit, so no row
    // matches.
    const float angle = (ratio + ratio) * PI_F;
    unsigned row = 0;
    while (row < 5 && !(angle < SECTORS[row].limit))
        ++row;
    // The hand has come round (or the time is not a number): the last fan stays.
    if (row == 5)
        return;
    const Rect2f& r = m_rect;
    const Coord2f centre = {r.x0 + (r.x1 - r.x0) / 2, r.y0 + (r.y1 - r.y0) / 2};
    Coord2f prev = EdgePoint(r, SECTORS[row].side, std::tan(angle));
    unsigned n = 0;
    for (unsigned j = row; j < 5; ++j) {
        const Coord2f next = EdgePoint(r, SECTORS[j].side, SECTORS[j].value);
        for (const Coord2f& p : {centre, prev, next})
            m_vertices[n++] = FrameModelVertex{p.x, p.y, 0, 0.5f, 0.5f};
        prev = next;
    }
    m_count = n;
    ++m_version;
}
