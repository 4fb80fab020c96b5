/*
 * Keeps running totals of renderer counters and a short history of them, and feeds graph values to
 * the back end. Additions go to the live totals; each frame end copies those into a record at the
 * tail of a list and retires records from the head that are too old. A query subtracts two of
 * these totals, so nothing has to be reset per frame and unsigned wrap-around does no harm to a
 * difference. Graphs are reference-counted objects that own their strings and values; a queued
 * command points straight at the values, so the device holds a reference until the command has
 * been handed over.
 */
#include "gr/perf.h"

#include "base/rtl/array.h"
#include "base/rtl/err.h"
#include "base/rtl/list.h"
#include "base/rtl/prop.h"
#include "base/rtl/str.h"
#include "base/rtl/time.h"
#include "gr/device_local.h"

namespace {

// A copy of the cumulative totals at one frame end, not the amounts of that frame. Frames that
// added 10, 20 and 40 leave records of 10, 30 and 70.
struct PerfFrame {
    uint32_t counter[GR_COUNTERS];
    uint32_t time; // TimeGetClockMs of the frame end
    CLink link;
};

struct PerfState {
    uint32_t live[GR_COUNTERS] = {};
    CList<PerfFrame> frameList{LINK_OFFSET(PerfFrame, link)}; // oldest first, never empty
    // Retired records, kept for reuse so that a steady frame rate stops allocating.
    CList<PerfFrame> spareList{LINK_OFFSET(PerfFrame, link)};

    // A zeroed record stands in for a frame end at start-up, so queries have a head and a tail to
    // subtract before the first real frame end.
    PerfState() {
        PerfFrame* first = new PerfFrame{};
        first->time = TimeGetClockMs();
        frameList.LinkTail(first);
    }
    ~PerfState() {
        for (CList<PerfFrame>* list : {&frameList, &spareList}) {
            while (PerfFrame* frame = list->Head()) {
                list->Unlink(frame);
                delete frame;
            }
        }
    }
    // Hands out an unlinked record. A recycled one still carries its old totals and time, so the
    // caller must overwrite both.
    PerfFrame* TakeRecord() {
        PerfFrame* frame = spareList.Tail();
        if (frame) {
            spareList.Unlink(frame);
            return frame;
        }
        return new PerfFrame{};
    }
};

PerfState& Perf() {
    // Built on first use: the counters may be touched by other start-up code.
    static PerfState s_perf;
    return s_perf;
}

constexpr bool IsBackEndCounter(uint32_t counter) {
    return counter == GR_COUNTER_DRAW_CALLS || counter == GR_COUNTER_MATERIALS ||
           counter == GR_COUNTER_MATERIAL_PASSES ||
           counter == GR_COUNTER_VERTICES_HARDWARE_TRANSFORM ||
           counter == GR_COUNTER_VERTICES_SOFTWARE_TRANSFORM ||
           counter == GR_COUNTER_VIDMEM_RESOURCES || counter == GR_COUNTER_VIDMEM_TOTAL;
}

} // namespace

void GrPerfAddCounter(uint32_t counter, uint32_t amount) {
    IGrPerfAdd(counter, amount); // added even when the check below fails
    ASSERTMSG(IsBackEndCounter(counter),
              "(counter == GR_COUNTER_DRAW_CALLS) || (counter == GR_COUNTER_MATERIALS) || "
              "(counter == GR_COUNTER_MATERIAL_PASSES) || "
              "(counter == GR_COUNTER_VERTICES_HARDWARE_TRANSFORM) || "
              "(counter == GR_COUNTER_VERTICES_SOFTWARE_TRANSFORM) || "
              "(counter == GR_COUNTER_VIDMEM_RESOURCES) || (counter == GR_COUNTER_VIDMEM_TOTAL)");
}

// Adds to the live total, which queries other than GR_PERIOD_CURRENT see after the next
// GrPerfFrameEnd.
void IGrPerfAdd(uint32_t counter, uint32_t amount) {
    ASSERTMSG(counter < GR_COUNTERS, "counter < GR_COUNTERS");
    Perf().live[counter] += amount;
}

uint32_t GrPerfGetCounter(uint32_t counter, uint32_t period) {
    ASSERTMSG(counter < GR_COUNTERS, "counter < GR_COUNTERS");
    ASSERTMSG(period < GR_PERIODS, "period < GR_PERIODS");
    PerfState& perf = Perf();
    const PerfFrame* head = perf.frameList.Head();
    const PerfFrame* tail = perf.frameList.Tail();
    switch (period) {
    case GR_PERIOD_FRAME_AVERAGE: {
        // The frame counter is part of each record, so the same subtraction yields the number of
        // frames in the span. It is 0 while the start record is alone, and the assertion stops the
        // division below.
        const uint32_t frames = tail->counter[GR_COUNTER_FRAMES] - head->counter[GR_COUNTER_FRAMES];
        ASSERTMSG(frames, "frames");
        // Adding half the divisor rounds to nearest: 70 over 3 frames is 71 / 3 = 23, and 71 over
        // 3 is 72 / 3 = 24.
        return (tail->counter[counter] - head->counter[counter] + frames / 2) / frames;
    }
    case GR_PERIOD_CURRENT:
        return perf.live[counter] - tail->counter[counter];
    case GR_PERIOD_LAST_FRAME: {
        const PerfFrame* prev = perf.frameList.Prev(tail);
        // There is no previous record until the first frame end, and the answer is then 0.
        return prev ? tail->counter[counter] - prev->counter[counter] : 0;
    }
    case GR_PERIOD_SECOND:
        return tail->counter[counter] - head->counter[counter];
    default:
        return tail->counter[counter];
    }
}

void GrPerfFrameEnd() {
    PerfState& perf = Perf();
    // Counted before the copy, so the new record includes the frame it closes.
    ++perf.live[GR_COUNTER_FRAMES];
    // Holds as long as nothing but this function adds to the frame counter.
    ASSERTMSG(perf.live[GR_COUNTER_FRAMES] == perf.frameList.Tail()->counter[GR_COUNTER_FRAMES] + 1,
              "counter[GR_COUNTER_FRAMES] == m_frameList.Tail()->counter[GR_COUNTER_FRAMES] + 1");
    const uint32_t now = TimeGetClockMs();
    PerfFrame* frame = perf.TakeRecord();
    perf.frameList.LinkTail(frame);
    MemCopy(frame->counter, perf.live, sizeof frame->counter);
    frame->time = now;
    // Keep the newest record that is a second old or older as the head.
    for (;;) {
        // With records at 0, 400, 900 and 1500 ms and now at 1500, record 0 goes because 400 is
        // 1100 ms old; 900 is 600 ms old, so 400 stays as head. The new record has age 0 and ends
        // the loop at the latest, which leaves at least two records and a nonzero frame span.
        PerfFrame* head = perf.frameList.Head();
        PerfFrame* next = perf.frameList.Next(head);
        ASSERTMSG(next, "next");
        if (now - next->time < 1000)
            break;
        // The loop relies on this also taking the record off frameList; otherwise Head() would
        // return it again.
        perf.spareList.LinkTail(head);
    }
}

void GrPerfReset() {
    PerfState& perf = Perf();
    while (PerfFrame* frame = perf.frameList.Head())
        perf.spareList.LinkTail(frame);
    MemZero(perf.live, sizeof perf.live);
    PerfFrame* first = perf.TakeRecord();
    // The record probably comes from the spare list with old totals in it, so it is cleared by
    // hand.
    MemZero(first->counter, sizeof first->counter);
    first->time = TimeGetClockMs();
    perf.frameList.LinkTail(first);
}

// ---- Graphs ----

class CIGrPerfGraph : public CIGrIdObject {
  public:
    CIGrPerfGraph() : CIGrIdObject(DDI_ID_PERF_GRAPH) {}
    // The arrays hold bare pointers to StrDup copies, so each string is freed here.
    ~CIGrPerfGraph() override {
        MemFree(m_title);
        for (char16_t* name : m_seriesNames)
            MemFree(name);
        for (char16_t* name : m_toggleNames)
            MemFree(name);
    }

    char16_t* m_title = nullptr;
    CArray<char16_t*> m_seriesNames;
    CArray<uint32_t> m_seriesColors;
    // Both ends of the range stay 0 when the creator passes no range.
    float m_rangeMin = 0.0f;
    float m_rangeMax = 0.0f;
    CArray<char16_t*> m_toggleNames;
    // Starts with all 32 bits set; the toggle count is capped at 32 to match.
    uint32_t m_toggleMask = 0xFFFFFFFF; // written by the back end
    // One float per series. Queued commands point into this buffer, so it is sized once at
    // creation and must not be resized while a command is pending.
    CArray<float> m_values;
};

// Copies the strings, colours and range, so the caller's arrays need not outlive the call. The
// result carries one reference, which the caller gives back with IGrPerfGraphRelease.
CIGrPerfGraph* IGrPerfGraphCreate(const char16_t* title, unsigned seriesCount,
                                  const char16_t* const* seriesNames, const uint32_t* seriesColors,
                                  const GrPerfRange* range, unsigned toggleCount,
                                  const char16_t* const* toggleNames) {
    ASSERTMSG(title, "title");
    ASSERTMSG(seriesCount, "seriesCount");
    ASSERTMSG(seriesNames, "seriesName");
    ASSERTMSG(seriesColors, "seriesColor");
    ASSERTMSG(toggleCount <= GR_PERF_TOGGLES_MAX, "toggleCount <= 32");
    ASSERTMSG(!toggleCount || toggleNames, "toggleName");
    auto* graph = new CIGrPerfGraph;
    graph->AddRef();
    graph->m_title = StrDup(title);
    for (unsigned i = 0; i < seriesCount; ++i) {
        ASSERTMSG(seriesNames[i], "seriesName");
        graph->m_seriesNames.Add(StrDup(seriesNames[i]));
    }
    graph->m_seriesColors.AddArray(seriesColors, seriesCount);
    if (range) {
        graph->m_rangeMin = range->min;
        graph->m_rangeMax = range->max;
    }
    for (unsigned i = 0; i < toggleCount; ++i) {
        ASSERTMSG(toggleNames[i], "toggleName");
        graph->m_toggleNames.Add(StrDup(toggleNames[i]));
    }
    graph->m_values.SetCount(seriesCount);
    MemZero(graph->m_values.Ptr(), graph->m_values.Bytes());
    return graph;
}

HGrPerfGraph GrPerfGraphCreate(const char16_t* title, unsigned seriesCount,
                               const char16_t* const* seriesNames, const uint32_t* seriesColors,
                               const GrPerfRange* range, unsigned toggleCount,
                               const char16_t* const* toggleNames) {
    ASSERTMSG(PropIsInteractive(), "PropIsInteractive()");
    CIGrPerfGraph* graph = IGrPerfGraphCreate(title, seriesCount, seriesNames, seriesColors, range,
                                              toggleCount, toggleNames);
    if (!graph)
        return nullptr;
    HGrPerfGraph handle = HandleCreate(graph, "HGrPerfGraph", GR_KEY_PERF_GRAPH, nullptr, nullptr);
    // The handle keeps the graph alive from here on, so the creation reference is dropped.
    graph->Release();
    return handle;
}

// Reads one float per series from values. Setting values twice before a flush queues two records
// that both point at the same buffer, so both show the later values.
void IGrPerfGraphSetValues(CIGrPerfGraph* graph, const float* values) {
    MemCopy(graph->m_values.Ptr(), values, graph->m_values.Bytes());
    // Every graph is drawn by the default device, whichever device it belongs to.
    CIGrDevice* device = IGrDeviceGetDefault();
    // Without a default device the values are still stored, but nothing is queued.
    if (!device)
        return;
    auto* cmd = IGrQueueNew<DdiCmdPerfGraph>(device, GR_QUEUE_DEVICE, DDI_CMD_PERF_GRAPH);
    cmd->graphId = graph->m_id;
    cmd->values = graph->m_values.Ptr();
    // The record points into the graph: keep it alive until the record has been handed over.
    graph->AddRef();
    device->m_pendingGraphs.Add(graph);
}

// Call this after the queued records have been handed over. It drops one reference per queued
// record, which destroys a graph whose handle was closed in the meantime.
void IGrDeviceReleasePendingGraphs(CIGrDevice* device) {
    CArray<CIGrPerfGraph*>& pending = device->m_pendingGraphs;
    while (pending.Count())
        pending.Pop()->Release();
}

void GrPerfGraphSetValues(HGrPerfGraph graph, const float* values) {
    IGrPerfGraphSetValues(
        IGrIdFromHandleT<CIGrPerfGraph>(graph, GR_KEY_PERF_GRAPH, DDI_ID_PERF_GRAPH), values);
}

void IGrPerfGraphRelease(CIGrPerfGraph* graph) {
    graph->Release();
}

uint32_t IGrPerfGraphGetId(const CIGrPerfGraph* graph) {
    return graph->m_id;
}

// The returned pointers lead into the graph's own storage and are good only while the graph lives.
void IGrPerfGraphGetInfo(uint32_t graphId, const char16_t** title, unsigned* seriesCount,
                         const char16_t* const** seriesNames, const uint32_t** seriesColors,
                         float* rangeMin, float* rangeMax, unsigned* toggleCount,
                         const char16_t* const** toggleNames, uint32_t* toggleMask) {
    auto* graph = static_cast<CIGrPerfGraph*>(IGrIdFind(DDI_ID_PERF_GRAPH, graphId));
    if (!graph) {
        *seriesCount = 0;
        *toggleCount = 0;
        return;
    }
    *title = graph->m_title;
    *seriesCount = graph->m_seriesNames.Count();
    *seriesNames = graph->m_seriesNames.Ptr();
    *seriesColors = graph->m_seriesColors.Ptr();
    *rangeMin = graph->m_rangeMin;
    *rangeMax = graph->m_rangeMax;
    *toggleCount = graph->m_toggleNames.Count();
    *toggleNames = graph->m_toggleNames.Ptr();
    *toggleMask = graph->m_toggleMask;
}

// Replaces the whole mask; bits are not merged with the earlier ones.
void IGrPerfGraphSetToggles(uint32_t graphId, uint32_t mask) {
    IGrIdDerefT<CIGrPerfGraph>(DDI_ID_PERF_GRAPH, graphId)->m_toggleMask = mask;
}
