// The countdown clock: a translucent dark fan over the part of a square that the clock hand
// has not yet swept. The hand starts at the middle of the upper edge and runs clockwise along
// the edges as the time passes. Owners set the time, advance it each tick and show the model
// that Draw makes; the fan's geometry is rebuilt on each change, so an owner draws again when
// Version() moves. All clocks share one material.
#pragma once

#include "base/rtl/math.h"
#include "event/frame/frame_seams.h"

#include <cstdint>

class GmClock {
  public:
    static constexpr unsigned MAX_VERTICES = 15; // five triangles
    static constexpr uint32_t SHADE = 0xA0000000;
    static constexpr uint32_t MATERIAL_FLAGS = 0x3E0;
    static constexpr uint32_t RENDER_LAYER = 6;

    explicit GmClock(float seconds);
    ~GmClock();
    GmClock(const GmClock&) = delete;
    GmClock& operator=(const GmClock&) = delete;

    // An elapsed time above the total (or not a number) is refused and logged; the clock
    // then stands at its end.
    void Set(float elapsed, float seconds);
    // True while the clock has time left; a total of +infinity never runs out.
    bool Advance(float dt);
    // A model of the fan over rect (the caller releases it); null for a rect that is not
    // valid (logged) or when the renderer cannot make one.
    FrameModel* Draw(const Rect2f& rect);

    float Elapsed() const { return m_elapsed; }
    float Seconds() const { return m_seconds; }
    // The fan as it was last rebuilt: triangles {centre, previous point, next point}.
    unsigned VertexCount() const { return m_count; }
    const FrameModelVertex* Vertices() const { return m_vertices; }
    uint32_t Version() const { return m_version; }
    static uint32_t Count() { return s_count; }

  private:
    void Rebuild();

    FrameModelVertex m_vertices[MAX_VERTICES] = {};
    unsigned m_count = 0;
    uint32_t m_version = 0;
    float m_elapsed = 0.0f;
    Rect2f m_rect = {0, 0, 0, 0};
    float m_seconds = 0.0f;

    static uint32_t s_count;
    static HANDLE s_material;
};
