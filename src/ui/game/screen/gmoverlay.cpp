/*
 * Provides two frame controls, one that fills its rect with a single solid colour and one that
 * shows a line of performance figures. Live readouts form a linked list: the first to join creates
 * the shared graph and starts the timer, and the last to leave gives both up. Each timer run
 * composes one coded line, copies it into every listed readout and requests decoding; the decoded
 * text returns as a message, which is stored and then drawn on the next content update.
 * Separately, draw-begin messages push sound figures into the graph. Services are reached through
 * a replaceable function table.
 */
#include "ui/game/screen/gmoverlay.h"

#include "base/rtl/array.h"
#include "base/rtl/log.h"
#include "base/rtl/str.h"
#include "base/rtl/upcall.h"
#include "event/frame/frameapi.h"
#include "event/frame/framecontent.h"
#include "event/frame/frameinput.h"
#include "event/frame/frametext.h"
#include "gr/material.h"
#include "gr/perf.h"
#include "gr/prim.h"
#include "net/cli/gcaccount.h"
#include "net/msg/msgperf.h"
#include "sound/snd.h"
#include "text/coded.h"
#include "ui/game/screen/gmctlbase.h"

#include <algorithm>

namespace gmoverlay {

// ---- Tint ----

constexpr uint32_t TINT_TEX_OP = 7, TINT_LAYER_FLAGS = 18, TINT_MATERIAL_FLAGS = 992;
constexpr unsigned TINT_LAYER = 8;
constexpr uint32_t ALL_MOUSE_FLAGS = 0xFFFFFFFFu;

struct Tint : CUiCtl {
    // Owned by this control. Stays null when no colour was passed or the texture could not be
    // made, and then nothing is drawn.
    HANDLE material = nullptr;

    void OnCreate(void* const* record) override;
    void OnDestroy() override { HandleCloseSafe(material); }
    void OnUpdateContent(const FrameUpdateContentParams* c) override;
};

// Returns null if the texture cannot be made. The caller owns the returned handle and must close
// it.
HANDLE MakeTintMaterial(uint32_t color) {
    HGrTexture texture = GrTextureCreateSolidColor(&color);
    if (!texture)
        return nullptr;
    const uint32_t texOp = TINT_TEX_OP, flags = TINT_LAYER_FLAGS;
    HANDLE material =
        GrMaterialCreate(1, &texture, &texOp, &flags, nullptr, nullptr, TINT_MATERIAL_FLAGS, 0);
    HandleClose(texture); // the material keeps its own reference
    return material;
}

// ---- Performance readout ----

constexpr uint32_t PERF_COUNTER_TRIANGLES = 12;
constexpr unsigned PERF_TEXT_LAYER = 6;
// Bit form of the layer number, 1 << 6 = 0x40, so that new text invalidates this layer alone.
constexpr uint32_t PERF_TEXT_LAYER_MASK = 1u << PERF_TEXT_LAYER;
constexpr float PERF_REFRESH_SECONDS = 1;
constexpr unsigned PERF_CPU_CHARS = 16;
constexpr float BYTES_PER_MEGABYTE = 1024.0f * 1024.0f;

// Every readout gets the text composed on the timer, so the readouts are listed too.
struct PerfReadout final : CUiCtl {
    // Kept after decoding so that a language change can decode the same line again without reading
    // new figures.
    CArray<char16_t> coded;   // empty until the first compose
    CArray<char16_t> decoded; // empty until the first decoding
    bool hasDecoded = false;
    PerfReadout* next = nullptr;

    void OnCreate(void* const*) override;
    void OnDestroy() override;
    void OnTextDecoded(const FrameMsgTextDecoded* m) override;
    void OnUpdateContent(const FrameUpdateContentParams* c) override;
    void OnLanguage(const FrameMsgLanguage*) override;
    void OnDrawBegin(const float*) override;
};
// Head of the list in creation order. It holds plain pointers, so a readout must unlink itself
// before it goes away or the next refresh would follow a dead one.
PerfReadout* s_perfFirst = nullptr;
// Made by the first readout and released by the last; null in between means creation failed, and
// feeding is skipped.
HANDLE s_perfGraph = nullptr;

HANDLE DefGraphCreate(const char16_t* title, unsigned count, const char16_t* const* names,
                      const uint32_t* colors, float rangeMin, float rangeMax) {
    const GrPerfRange range = {rangeMin, rangeMax};
    return GrPerfGraphCreate(title, count, names, colors, &range, 0, nullptr);
}
uint32_t DefMsgRate(uint32_t direction) {
    return MsgPerfGetRate(direction);
}
void DefGraphRelease(HANDLE graph) {
    HandleCloseSafe(graph);
}
constexpr GmPerfProcs s_perfDefaults = {
    .grCounter = GrPerfGetCounter,
    .msgRate = DefMsgRate,
    .serverCpu = GcGetServerCpu,
    .sndInfo = SndGetInfo,
    .graphCreate = DefGraphCreate,
    .graphSetValues = GrPerfGraphSetValues,
    .graphRelease = DefGraphRelease,
    .setTimer = EventSetTimer,
    .killTimer = EventKillTimer,
};
// constinit makes the table ready before any dynamic initialiser runs.
constinit CUpcall<GmPerfProcs> s_perfProcs(&s_perfDefaults);
const GmPerfProcs& Perf() {
    return s_perfProcs.Get();
}

void PerfTimer(const EventHdr*, const void*) {
    GmPerfUpdateText();
}

void PerfReadout::OnCreate(void* const*) {
    const uint32_t frameId = FrameId();
    FrameSetMouseFlags(frameId, 0, ALL_MOUSE_FLAGS);
    FrameRegisterMsg(frameId, FRAME_MSG_DRAW_BEGIN);
    // Must be read before linking, because the head is never null afterwards.
    const bool first = !s_perfFirst;
    // Walks the links rather than the nodes, so an empty list needs no special case.
    PerfReadout** tail = &s_perfFirst;
    while (*tail)
        tail = &(*tail)->next;
    *tail = this;
    // A later readout stays blank until the running timer next fires.
    if (!first)
        return;
    // The order must match the values array in OnDrawBegin, since the graph pairs names and values
    // by index.
    static const char16_t* const names[GMPERF_SERIES] = {u"Sounds", u"Streams", u"Scripts",
                                                         u"Memory", u"Cache Misses"};
    static const uint32_t colors[GMPERF_SERIES] = {0xFF00FF00, 0xFFFFFF40, 0xFF8080FF, 0xFFFF0000,
                                                   0xFFFF00FF};
    s_perfGraph = Perf().graphCreate(u"Sounds", GMPERF_SERIES, names, colors, 0.0f, 100.0f);
    Perf().setTimer(0, PerfTimer, 0); // the first text at once
}

void PerfReadout::OnDestroy() {
    for (PerfReadout** link = &s_perfFirst; *link; link = &(*link)->next) {
        if (*link != this)
            continue;
        *link = next;
        break;
    }
    // Remaining readouts still need the graph and timer.
    if (s_perfFirst)
        return;
    Perf().killTimer(PerfTimer, 0);
    if (s_perfGraph)
        Perf().graphRelease(s_perfGraph);
    s_perfGraph = nullptr;
}

// Replaces the contents of out, terminator included: "12 fps" gives 7 elements. Null leaves the
// array empty, while an empty string still gives one element, so Count() tells the two apart.
void PerfCopyText(CArray<char16_t>* out, const char16_t* text) {
    const unsigned n = text ? StrLen(text) + 1 : 0;
    out->SetCount(0, 0);
    if (n)
        out->AddArray(text, n);
}

// Null text clears hasDecoded, so the following content update sets no text.
void PerfReadout::OnTextDecoded(const FrameMsgTextDecoded* m) {
    if (!m)
        return;
    PerfCopyText(&decoded, m->text);
    hasDecoded = decoded.Count() != 0;
    FrameInvalidateContentLayers(FrameId(), PERF_TEXT_LAYER_MASK);
    FrameUpdateSize(FrameId());
}

void PerfReadout::OnUpdateContent(const FrameUpdateContentParams* c) {
    if (hasDecoded && c)
        FrameSetLayerText(FrameId(), decoded.Ptr(), Rect2f{0, 0, c->size.x, c->size.y}, 0, nullptr,
                          PERF_TEXT_LAYER);
}

// Does nothing before the first compose, as there is no line to decode yet.
void PerfReadout::OnLanguage(const FrameMsgLanguage*) {
    if (coded.Count())
        FrameTextDecode(FrameId(), coded.Ptr(), 0);
}

void PerfReadout::OnDrawBegin(const float*) {
    if (!s_perfGraph)
        return;
    const GmPerfProcs& p = Perf();
    // Entry 3 is converted from bytes to megabytes to suit the graph's 0 to 100 range: 3145728
    // becomes 3.
    const float values[GMPERF_SERIES] = {
        float(p.sndInfo(0)), float(p.sndInfo(1)), float(p.sndInfo(2)),
        float(p.sndInfo(3)) / BYTES_PER_MEGABYTE, float(p.sndInfo(4))};
    p.graphSetValues(s_perfGraph, values);
}

void Tint::OnCreate(void* const* record) {
    FrameSetMouseFlags(FrameId(), 0, ALL_MOUSE_FLAGS);
    // record[0] is the creation parameter; either pointer may be null, and creation still goes on
    // without a material.
    const auto* tint = record ? static_cast<const GmOverlayTint*>(record[0]) : nullptr;
    if (!tint)
        LogMsg(LOG_ERROR, "Screen tint: made without a colour; it shows nothing");
    else
        material = MakeTintMaterial(uint32_t(tint->color));
}
void Tint::OnUpdateContent(const FrameUpdateContentParams* c) {
    if (material && c)
        FrameSetLayerModel(FrameId(), Rect2f{0, 0, c->size.x, c->size.y}, material, Coord2f{1, 1},
                           Coord2f{0, 0}, TINT_LAYER, nullptr);
}

} // namespace gmoverlay

using namespace gmoverlay;

int GmOverlayProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    return UiCtlProc<Tint>(hdr, p1, p2);
}

// Swap tables only while no readout exists: the graph and timer are given up through whichever
// table is installed at that moment, not the one that made them.
void GmPerfInstall(const GmPerfProcs* procs) {
    s_perfProcs.Install(procs);
}

// Each run sets the timer again at its end, which keeps the refresh going.
void GmPerfUpdateText() {
    const GmPerfProcs& p = Perf();
    // The larger direction is shown, not the sum: 300 in and 700 out gives 700.
    const uint32_t traffic = std::max(p.msgRate(0), p.msgRate(1));
    CArray<char16_t> text;
    // The arguments are pairs of parameter code and value, closed by a 0.
    TextBufferEncode(&text, GMPERF_TEXT, TEXT_PARAM_NUM1,
                     p.grCounter(PERF_COUNTER_TRIANGLES, GR_PERIOD_LAST_FRAME), TEXT_PARAM_NUM1 + 1,
                     p.grCounter(GR_COUNTER_FRAMES, GR_PERIOD_SECOND), TEXT_PARAM_NUM1 + 2, traffic,
                     0);
    char cpu[PERF_CPU_CHARS];
    // The load is a fraction, so 0.1234 prints as "12.34%".
    StrPrintf(cpu, sizeof cpu, "%.2f%%", double(p.serverCpu()) * 100.0);
    // Zero-filled, and the loop stops before the last element, so the widened text is always
    // terminated.
    char16_t cpuWide[PERF_CPU_CHARS] = {};
    for (unsigned i = 0; i + 1 < PERF_CPU_CHARS && cpu[i]; ++i)
        cpuWide[i] = char16_t(static_cast<unsigned char>(cpu[i]));
    TextBufferAppend(&text, GMPERF_TEXT_SERVER, TEXT_PARAM_LITERAL1, u" SrvCpu",
                     TEXT_PARAM_LITERAL1 + 1, cpuWide, 0);
    // Each readout needs its own copy and its own decode request, because the result is delivered
    // per frame.
    for (PerfReadout* r = s_perfFirst; r; r = r->next) {
        PerfCopyText(&r->coded, text.Count() ? text.Ptr() : nullptr);
        if (r->coded.Count())
            FrameTextDecode(r->FrameId(), r->coded.Ptr(), 0);
    }
    // Without this check, a call made when no readout is left would start a timer that nobody
    // stops.
    if (s_perfFirst)
        p.setTimer(PERF_REFRESH_SECONDS, PerfTimer, 0);
}

int GmPerfProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    // A new text style can change the measured size as well as the look, so both are refreshed.
    // The message then goes straight to the base procedure, bypassing the control's own dispatch.
    if (hdr->msgId == FRAME_MSG_TEXT_STYLE) {
        FrameUpdateSize(hdr->frameId);
        FrameInvalidateContent(hdr->frameId);
        return FrameCallBaseProc(hdr, p1, p2);
    }
    return UiCtlProc<PerfReadout>(hdr, p1, p2);
}
