// Performance counters and graphs. The counters are process-wide and cumulative; a snapshot
// taken at every frame end over about the last second answers per-frame, per-second and
// running figures. Graphs carry a title, coloured series and toggles; the back end draws
// their values over the picture.
#pragma once

#include "base/rtl/handle.h"

#include <cstdint>

using HGrPerfGraph = HANDLE;

constexpr uint32_t GR_COUNTERS = 18;
enum GrCounter : uint32_t {
    GR_COUNTER_RENDER_CALLS = 0,
    GR_COUNTER_TRANSFORMS = 1,
    GR_COUNTER_DRAW_CALLS = 2,
    GR_COUNTER_FONT_GLYPHS = 3,
    GR_COUNTER_FRAMES = 4,
    GR_COUNTER_LIGHTS = 5,
    GR_COUNTER_MATERIALS = 6,
    GR_COUNTER_MATERIAL_PASSES = 7,
    GR_COUNTER_MODELS = 8,
    GR_COUNTER_PARTICLES = 9,
    GR_COUNTER_SUBMODELS_CONSIDERED = 10,
    GR_COUNTER_SUBMODELS_QUEUED = 11,
    GR_COUNTER_TRIANGLES = 12,
    GR_COUNTER_VERTICES = 13,
    GR_COUNTER_VERTICES_HARDWARE_TRANSFORM = 14,
    GR_COUNTER_VERTICES_SOFTWARE_TRANSFORM = 15,
    GR_COUNTER_VIDMEM_RESOURCES = 16,
    GR_COUNTER_VIDMEM_TOTAL = 17,
};

constexpr uint32_t GR_PERIODS = 5;
enum GrPeriod : uint32_t {
    GR_PERIOD_FRAME_AVERAGE = 0, // per frame over the last second (needs a finished frame)
    GR_PERIOD_CURRENT = 1,       // the unfinished frame
    GR_PERIOD_LAST_FRAME = 2,
    GR_PERIOD_SECOND = 3, // total over the frame list, about the last second
    GR_PERIOD_TOTAL = 4,  // running total up to the last frame end
};

constexpr unsigned GR_PERF_TOGGLES_MAX = 32;

// Services slot 20: the back end's counters only (2, 6, 7, 14 to 17).
void GrPerfAddCounter(uint32_t counter, uint32_t amount);
// The renderer's own modules add to any counter.
void IGrPerfAdd(uint32_t counter, uint32_t amount);
uint32_t GrPerfGetCounter(uint32_t counter, uint32_t period);
// At every device frame end.
void GrPerfFrameEnd();
// Back to the start-up state (live counters 0, one record stamped now); for tests.
void GrPerfReset();

struct GrPerfRange {
    float min;
    float max;
};

HGrPerfGraph GrPerfGraphCreate(const char16_t* title, unsigned seriesCount,
                               const char16_t* const* seriesNames, const uint32_t* seriesColors,
                               const GrPerfRange* range, unsigned toggleCount,
                               const char16_t* const* toggleNames);
void GrPerfGraphSetValues(HGrPerfGraph graph, const float* values);

// The object behind a graph handle; the internal forms that the device uses for its own graph
// (one reference, no handle).
class CIGrPerfGraph;
CIGrPerfGraph* IGrPerfGraphCreate(const char16_t* title, unsigned seriesCount,
                                  const char16_t* const* seriesNames, const uint32_t* seriesColors,
                                  const GrPerfRange* range, unsigned toggleCount,
                                  const char16_t* const* toggleNames);
void IGrPerfGraphSetValues(CIGrPerfGraph* graph, const float* values);
void IGrPerfGraphRelease(CIGrPerfGraph* graph);
uint32_t IGrPerfGraphGetId(const CIGrPerfGraph* graph);

// Services slots 21 and 22. For an id that is not live, GetInfo answers series and toggle
// counts of 0 and nothing else.
void IGrPerfGraphGetInfo(uint32_t graphId, const char16_t** title, unsigned* seriesCount,
                         const char16_t* const** seriesNames, const uint32_t** seriesColors,
                         float* rangeMin, float* rangeMax, unsigned* toggleCount,
                         const char16_t* const** toggleNames, uint32_t* toggleMask);
void IGrPerfGraphSetToggles(uint32_t graphId, uint32_t mask);
