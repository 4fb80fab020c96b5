/*
 * Draws a performance overlay of scrolling sample graphs, one selected graph at a time, straight
 * onto the back buffer. IDxPerfGraphUpdate creates a graph at its first command and feeds it
 * samples; DxPerfHudDraw later draws the current graph and resets the context's cached drawing
 * state. A graph keeps its geometry as screen-space vertices and rebuilds it when the back buffer
 * changes size or a toggle flips. Text is rendered once into textures by a replaceable callback,
 * and without one the graphs still draw their lines.
 */
#include "dx9/dx9perfhud.h"

#include "base/rtl/array.h"
#include "base/rtl/err.h"
#include "base/rtl/log.h"
#include "dx9/dx9bind.h"
#include "dx9/dx9dev.h"
#include "dx9/dx9shader.h"
#include "dx9/dx9tex.h"
#include "gr/idmgr.h"
#include "gr/perf.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

struct LineVertex {
    float x, y, z, rhw;
    uint32_t color;
};
// The sizes are the strides given to DrawPrimitiveUP, so they must match the formats below: 16
// bytes of position, 4 of colour and, for text, 8 of texture coordinates.
static_assert(sizeof(LineVertex) == 20);
struct TextVertex {
    float x, y, z, rhw;
    uint32_t color;
    float u, v;
};
static_assert(sizeof(TextVertex) == 28);

// XYZRHW positions are already in pixels, so no matrices are applied to them.
constexpr uint32_t LINE_FVF = D9_FVF_XYZRHW | D9_FVF_DIFFUSE;
constexpr uint32_t TEXT_FVF = D9_FVF_XYZRHW | D9_FVF_DIFFUSE | D9_FVF_TEX1;
constexpr uint32_t WHITE = 0xFFFFFFFF;
constexpr uint32_t GREY = 0xFF7F7F7F;
constexpr uint32_t LIGHT_GREY = 0xFFC0C0C0;
constexpr uint32_t LINE_HEIGHT = 16;
constexpr uint32_t TEXT_WIDTH = 128;

// Stands in while no renderer is set. It logs once, not per text block, and its false return makes
// TextBlock::Create stop before making a texture.
bool NoText(const char16_t* const*, uint32_t, uint8_t*, uint32_t) {
    static bool s_logged = false;
    if (!s_logged) {
        s_logged = true;
        LogMissingService("No text renderer: the performance overlay shows no text");
    }
    return false;
}
// Shared by all overlays and never null, since DxPerfSetTextRenderer stores NoText in place of
// null. Text already rendered does not change when this does.
DxPerfTextProc s_text = NoText;

// Several lines of text in one owned texture, 16 pixels per line, with the quads that show them.
// The texture is made once, while the quads are emptied and refilled at each layout.
struct TextBlock {
    ID9Texture* texture = nullptr;
    uint32_t height = 0;
    CArray<TextVertex> quads{16};

    ~TextBlock() {
        if (texture)
            texture->Release();
    }
    // Sets the height even when rendering fails; AddQuad then still collects quads, and Draw skips
    // them for want of a texture.
    void Create(ID9Device* device, const char16_t* const* lines, uint32_t count) {
        uint32_t height = LINE_HEIGHT * count;
        // Rounds the height up to a power of two: ten lines need 160 pixels and get 256.
        uint32_t p = 1;
        while (p < height)
            p <<= 1;
        height = p;
        this->height = height;
        CArray<uint8_t> coverage(256);
        coverage.SetCount(TEXT_WIDTH * height);
        memset(coverage.Ptr(), 0, coverage.Count());
        if (!s_text(lines, count, coverage.Ptr(), height))
            return;
        // The pointer is reset on failure so that neither Draw nor the destructor uses it.
        if (D9Failed(device->CreateTexture(TEXT_WIDTH, height, 1, 0, D9_FMT_A8R8G8B8,
                                           D9_POOL_MANAGED, &texture))) {
            texture = nullptr;
            return;
        }
        D9LockedRect locked;
        if (D9Failed(texture->LockRect(0, &locked, nullptr, 0)))
            return;
        // Rows are stepped by the locked pitch, which may be larger than the 512 bytes a row of
        // texels takes.
        for (uint32_t y = 0; y < height; ++y) {
            auto* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(locked.bits) +
                                                    size_t(y) * uint32_t(locked.pitch));
            // Coverage goes into alpha over constant white, so 0x80 becomes 0x80FFFFFF.
            for (uint32_t x = 0; x < TEXT_WIDTH; ++x)
                row[x] = 0x00FFFFFFu | uint32_t(coverage[y * TEXT_WIDTH + x]) << 24;
        }
        texture->UnlockRect(0);
    }
    void AddQuad(int32_t x, int32_t y, uint32_t line, uint32_t color) {
        // Zero means Create has not run, and the height is a divisor below.
        if (!height)
            return;
        float s = float(LINE_HEIGHT) / float(height);
        float x0 = float(x), x1 = float(x + int32_t(TEXT_WIDTH));
        float y0 = float(y), y1 = float(y + int32_t(LINE_HEIGHT));
        float v0 = float(line) * s, v1 = float(line + 1) * s;
        const TextVertex corners[4] = {{x0, y0, 0, 1, color, 0, v0},
                                       {x1, y0, 0, 1, color, 1, v0},
                                       {x0, y1, 0, 1, color, 0, v1},
                                       {x1, y1, 0, 1, color, 1, v1}};
        // Two triangles sharing the diagonal between corners 1 and 2.
        static const int order[6] = {0, 1, 2, 2, 1, 3};
        for (int i : order)
            quads.Add(corners[i]);
    }
    void Draw(ID9Device* device) {
        if (!texture || !quads.Count())
            return;
        device->SetTexture(0, texture);
        device->DrawPrimitiveUP(D9_PT_TRIANGLELIST, quads.Count() / 3, quads.Ptr(),
                                sizeof(TextVertex));
    }
};

// One graph with its samples held as ready-made vertices. Layout fixes each point's x and colour,
// and AddSample changes y alone, so a new sample needs no new layout.
struct DxPerfGraph {
    uint32_t cursor = 0;
    // Back buffer size of the last layout; starting at zero makes the first Draw lay the graph
    // out.
    uint32_t width = 0, height = 0;
    float left = 0, bottom = 0, right = 0, top = 0;
    TextBlock headers;
    TextBlock labels;
    uint32_t id = 0;
    TextBlock names;
    float minimum = 0, maximum = 1;
    CArray<uint32_t> colors{8};
    uint32_t seriesCount = 0;
    // Bit i is the state of toggle i.
    uint32_t toggles = 0;
    // Asks the next Draw for a new layout even though the size is the same.
    bool dirty = false;
    uint32_t toggleCount = 0;
    TextBlock toggleNames;
    // The arrays are owned through these pointers and deleted with the graph.
    CArray<CArray<LineVertex>*> series{8};
    CArray<LineVertex> lines{64};
    bool labelsMade = false;

    ~DxPerfGraph() {
        for (unsigned i = 0; i < series.Count(); ++i)
            delete series[i];
    }
    void AddSample(const float* values);
    void Draw(ID9Device* device);
    void Line(float x0, float y0, float x1, float y1, uint32_t color) {
        lines.Add({x0, y0, 0, 1, color});
        lines.Add({x1, y1, 0, 1, color});
    }
    void Box(float x0, float y0, float x1, float y1, uint32_t color) {
        Line(x0, y0, x1, y0, color);
        Line(x1, y0, x1, y1, color);
        Line(x1, y1, x0, y1, color);
        Line(x0, y1, x0, y0, color);
    }
    void Layout(ID9Device* device, uint32_t w, uint32_t h, bool sizeChanged);
};

// Stores one value per series at the cursor, so values must hold seriesCount floats. Until a
// layout has sized the series there is nowhere to store, and the sample is dropped. Layout gives
// all series the same length, so the first stands for the rest.
void DxPerfGraph::AddSample(const float* values) {
    if (!series.Count() || !series[0]->Count() || cursor >= series[0]->Count())
        return;
    float range = maximum - minimum;
    for (uint32_t s = 0; s < seriesCount; ++s) {
        // Maps the range to 0..1, with an empty range drawn at the bottom. For a range of 0 to
        // 100, a value of 25 gives 0.25, which between bottom 480 and top 120 is y 390.
        float t = range != 0.0f ? (values[s] - minimum) / range : 0.0f;
        t = t < 0.0f ? 0.0f : t > 1.0f ? 1.0f : t;
        (*series[s])[cursor].y = bottom - t * (bottom - top);
    }
    // At the right edge writing starts over at the left, replacing the oldest samples.
    if (++cursor >= series[0]->Count())
        cursor = 0;
}

// Rebuilds all lines and text quads for a back buffer of w by h. The grid takes the middle 60
// percent of the height: 600 rows give 360, from 120 to 480. Samples are kept unless the size
// changed.
void DxPerfGraph::Layout(ID9Device* device, uint32_t w, uint32_t h, bool sizeChanged) {
    uint32_t g = h * 60 / 100;
    uint32_t gridTop = (h - g) / 2;
    top = float(gridTop);
    bottom = float(gridTop + g);
    left = 4;
    // Computed signed, so a buffer narrower than the margin gives a negative edge instead of
    // wrapping round.
    right = float(int32_t(w) - 188);
    if (sizeChanged) {
        // One point every two pixels: a width of 800 gives 304 points from x 4 to 610, inside the
        // right edge at 612. Widths up to 192 give none. Resizing flattens the curves to the
        // bottom, since old points no longer fit the new grid.
        uint32_t n = w > 192 ? (w - 192) / 2 : 0;
        for (uint32_t s = 0; s < seriesCount; ++s) {
            CArray<LineVertex>& v = *series[s];
            v.SetCount(n);
            for (uint32_t k = 0; k < n; ++k)
                v[k] = {float(4 + 2 * k), bottom, 0, 1, colors[s]};
        }
        cursor = 0;
    }
    // Emptied because everything below is appended again; the text textures stay.
    lines.Truncate(0);
    labels.quads.Truncate(0);
    headers.quads.Truncate(0);
    names.quads.Truncate(0);
    toggleNames.quads.Truncate(0);
    Box(left, top, right, bottom, WHITE);
    for (uint32_t i = 1; i <= 9; ++i) {
        float y = top + float(i) / 10.0f * float(g);
        Line(5, y, right, y, GREY);
    }
    // The value range is fixed when the graph is created, so the label texture never needs making
    // again.
    if (!labelsMade) {
        labelsMade = true;
        float range = maximum - minimum;
        // A range that is a multiple of ten gives whole steps: 0 to 100 prints 10, 20 and so on,
        // while 0 to 1 needs decimals and prints 0.10.
        bool whole = std::fmod(range, 10.0f) < 0.01f;
        char16_t text[10][24];
        const char16_t* lines10[10];
        for (uint32_t k = 1; k <= 10; ++k) {
            char narrow[24];
            snprintf(narrow, sizeof narrow, whole ? "%0.0f" : "%0.2f",
                     double(minimum + float(k) / 10.0f * range));
            uint32_t i = 0;
            // Widens the digits one by one, stopping at 23 to leave room for the terminator.
            for (; narrow[i] && i < 23; ++i)
                text[k - 1][i] = char16_t(narrow[i]);
            text[k - 1][i] = 0;
            lines10[k - 1] = text[k - 1];
        }
        labels.Create(device, lines10, 10);
    }
    for (uint32_t j = 0; j <= 9; ++j) {
        float y = top + float(j) / 10.0f * float(g);
        labels.AddQuad(int32_t(right) + 1, int32_t(y) - 8, 10 - j - 1, WHITE);
    }
    int32_t boxLeft = int32_t(w) - 124;
    int32_t boxRight = int32_t(w) - 4;
    // The legend box grows by one text line per series, so three series under a top of 120 end at
    // 168.
    int32_t legendBottom = int32_t(top) + int32_t(LINE_HEIGHT * seriesCount);
    Box(float(boxLeft), top, float(boxRight), float(legendBottom), WHITE);
    for (uint32_t i = 0; i < seriesCount; ++i)
        names.AddQuad(boxLeft + 2, int32_t(top) + int32_t(LINE_HEIGHT * i), i, colors[i]);
    headers.AddQuad(int32_t(left) + 1, int32_t(top) - 16, 0, WHITE);
    headers.AddQuad(boxLeft, int32_t(top) - 16, 1, WHITE);
    if (toggleCount) {
        int32_t toggleTop = legendBottom + 20;
        int32_t toggleBottom = toggleTop + int32_t(20 * toggleCount);
        Box(float(boxLeft), float(toggleTop), float(boxRight), float(toggleBottom), WHITE);
        headers.AddQuad(boxLeft, toggleTop - 16, 2, WHITE);
        // Each toggle takes a 20 pixel row holding a 16 pixel box.
        for (uint32_t i = 0; i < toggleCount; ++i) {
            float x0 = float(boxLeft + 2);
            float y0 = float(toggleTop + 2 + int32_t(20 * i));
            Box(x0, y0, x0 + 16, y0 + 16, WHITE);
            bool set = (toggles >> i) & 1;
            // The tick is two strokes meeting near the bottom, a third of the way across the box.
            if (set) {
                float midY = y0 + 8;
                float thirdX = x0 + 16.0f / 3.0f;
                Line(x0 + 1, midY, thirdX, y0 + 16 - 2, WHITE);
                Line(thirdX, y0 + 16 - 2, x0 + 16 - 1, y0 + 1, WHITE);
            }
            toggleNames.AddQuad(boxLeft + 20, int32_t(y0), i, set ? WHITE : LIGHT_GREY);
        }
    }
}

// Checks the back buffer's size on every call and lays out again if needed, then draws lines,
// curves and text in a scene of its own. It must therefore be called outside BeginScene and
// EndScene.
void DxPerfGraph::Draw(ID9Device* device) {
    ID9Surface* back = nullptr;
    if (D9Failed(device->GetBackBuffer(0, 0, &back)) || !back)
        return;
    D9SurfaceDesc desc;
    D9Result r = back->GetDesc(&desc);
    // Released before the result is tested, so no path keeps the reference; one still held would
    // make a device reset fail.
    back->Release();
    if (D9Failed(r))
        return;
    bool sizeChanged = desc.width != width || desc.height != height;
    if (sizeChanged || dirty) {
        dirty = false;
        width = desc.width;
        height = desc.height;
        Layout(device, width, height, sizeChanged);
    }
    if (D9Failed(device->BeginScene()))
        return;
    device->SetVertexShader(nullptr);
    device->SetFVF(LINE_FVF);
    if (lines.Count())
        device->DrawPrimitiveUP(D9_PT_LINELIST, lines.Count() / 2, lines.Ptr(), sizeof(LineVertex));
    // A strip of n points has n - 1 segments, so fewer than two points draw nothing.
    for (uint32_t s = 0; s < seriesCount; ++s)
        if (series[s]->Count() >= 2)
            device->DrawPrimitiveUP(D9_PT_LINESTRIP, series[s]->Count() - 1, series[s]->Ptr(),
                                    sizeof(LineVertex));
    // Text comes after the lines so that it lies on top of them.
    device->SetFVF(TEXT_FVF);
    labels.Draw(device);
    headers.Draw(device);
    names.Draw(device);
    toggleNames.Draw(device);
    // Unbinds the last text texture so that the device does not hold on to it.
    device->SetTexture(0, nullptr);
    device->EndScene();
}

} // namespace

// Holds the graphs by id, with null for ids that have no graph. The overlay owns them, and current
// may point at an empty slot until the next draw picks another.
struct DxPerfOverlay {
    uint32_t current = 0;
    ID9Device* device = nullptr;
    CArray<DxPerfGraph*> graphs{64};
    bool enabled = true;
};

void DxPerfSetTextRenderer(DxPerfTextProc proc) {
    s_text = proc ? proc : NoText;
}

// Answers null while the fallback is in place, so the result can be handed back to
// DxPerfSetTextRenderer to restore the same state.
DxPerfTextProc DxPerfGetTextRenderer() {
    return s_text == NoText ? nullptr : s_text;
}

DxPerfOverlay* DxPerfOverlayCreate(ID9Device* device) {
    auto* overlay = new DxPerfOverlay;
    overlay->device = device;
    // The empty slot 0 keeps the list from ever being empty, which DxPerfOverlaySelect needs to
    // compute and read an index.
    overlay->graphs.Add(nullptr);
    return overlay;
}

void DxPerfOverlayEnable(DxPerfOverlay* overlay, bool on) {
    overlay->enabled = on;
}

void DxPerfOverlayDestroy(DxPerfOverlay* overlay) {
    if (!overlay)
        return;
    for (unsigned i = 0; i < overlay->graphs.Count(); ++i)
        delete overlay->graphs[i];
    delete overlay;
}

// Steps to the nearest graph in the given direction, wrapping at the ends and skipping empty
// slots. With graphs in slots 1 and 3 of four, going backwards from 1 passes 0 and lands on 3. The
// starting slot is tried last, so a single graph stays selected, and without graphs current is
// unchanged.
void DxPerfOverlaySelect(DxPerfOverlay* overlay, bool backwards) {
    uint32_t count = overlay->graphs.Count();
    uint32_t start = overlay->current < count ? overlay->current : 0;
    uint32_t i = start;
    do {
        i = backwards ? (i ? i - 1 : count - 1) : (i + 1 < count ? i + 1 : 0);
        if (overlay->graphs[i]) {
            overlay->current = i;
            return;
        }
    } while (i != start);
}

// Digits flip bits 0 to 9 and lower-case letters go on from 10, so v is bit 31; w to z wrap round
// to bits 0 to 3. Other characters are ignored.
void DxPerfOverlayToggle(DxPerfOverlay* overlay, char16_t character) {
    uint32_t bit;
    if (character >= u'0' && character <= u'9')
        bit = uint32_t(character - u'0');
    else if (character >= u'a' && character <= u'z')
        bit = uint32_t(character - u'a' + 10) % 32;
    else
        return;
    if (overlay->current >= overlay->graphs.Count())
        return;
    DxPerfGraph* graph = overlay->graphs[overlay->current];
    if (!graph)
        return;
    graph->toggles ^= 1u << bit;
    // The tick marks are part of the laid-out lines, so they need a new layout to change.
    graph->dirty = true;
    // Passes the whole new mask on under the graph's id, not just the flipped bit.
    IGrPerfGraphSetToggles(graph->id, graph->toggles);
}

void DxPerfOverlayDraw(DxPerfOverlay* overlay, ID9Device* device) {
    if (!overlay->enabled)
        return;
    // Covers the start, when slot 0 is empty, and a current graph that has been destroyed; if none
    // is found, nothing is drawn.
    if (overlay->current >= overlay->graphs.Count() || !overlay->graphs[overlay->current])
        DxPerfOverlaySelect(overlay, false);
    if (overlay->current >= overlay->graphs.Count() || !overlay->graphs[overlay->current])
        return;
    overlay->graphs[overlay->current]->Draw(device);
}

// Creates the graph at the first command for its id, then stores the sample if the command has
// one. Without an overlay the command succeeds and does nothing.
uint32_t IDxPerfGraphUpdate(DxDeviceContext* context, const DdiCmdPerfGraph* cmd) {
    DxPerfOverlay* overlay = context->perfOverlay;
    if (!overlay)
        return DDI_OK;
    uint32_t id = cmd->graphId;
    unsigned old = overlay->graphs.Count();
    // Ids index the list directly: id 5 on a list of one grows it to six, and the new slots are
    // set to null because null marks an absent graph.
    if (id >= old) {
        overlay->graphs.SetCount(id + 1);
        for (unsigned i = old; i <= id; ++i)
            overlay->graphs[i] = nullptr;
    }
    DxPerfGraph* graph = overlay->graphs[id];
    if (!graph) {
        const char16_t* title = nullptr;
        unsigned seriesCount = 0, toggleCount = 0;
        const char16_t* const* seriesNames = nullptr;
        const char16_t* const* toggleNames = nullptr;
        const uint32_t* colors = nullptr;
        float lo = 0, hi = 0;
        uint32_t mask = 0;
        IGrPerfGraphGetInfo(id, &title, &seriesCount, &seriesNames, &colors, &lo, &hi, &toggleCount,
                            &toggleNames, &mask);
        // With no series there is nothing to plot. No graph is stored, so the next command for
        // this id asks again.
        if (!seriesCount)
            return DDI_OK;
        graph = new DxPerfGraph;
        graph->id = id;
        graph->minimum = lo;
        graph->maximum = hi;
        graph->seriesCount = seriesCount;
        graph->toggleCount = toggleCount;
        graph->toggles = mask;
        for (unsigned s = 0; s < seriesCount; ++s) {
            graph->colors.Add(colors[s]);
            graph->series.Add(new CArray<LineVertex>(64));
        }
        ID9Device* device = context->device;
        // Line i of each text block belongs to series or toggle i, which is how Layout picks them.
        graph->names.Create(device, seriesNames, seriesCount);
        if (toggleCount)
            graph->toggleNames.Create(device, toggleNames, toggleCount);
        const char16_t* headers[3] = {title ? title : u"", u"Legend", u"Toggles"};
        graph->headers.Create(device, headers, 3);
        overlay->graphs[id] = graph;
        GrIdMarkCreated(context->ddiId, DDI_ID_PERF_GRAPH, id);
    }
    if (cmd->values)
        graph->AddSample(cmd->values);
    return DDI_OK;
}

void IDxPerfGraphDestroy(DxDeviceContext* context, uint32_t graphId) {
    DxPerfOverlay* overlay = context->perfOverlay;
    if (!overlay || graphId >= overlay->graphs.Count() || !overlay->graphs[graphId])
        return;
    // The slot is cleared before a new graph is selected, so the search cannot land on the deleted
    // one.
    delete overlay->graphs[graphId];
    overlay->graphs[graphId] = nullptr;
    if (overlay->current == graphId)
        DxPerfOverlaySelect(overlay, false);
}

// Skips a lost device. Otherwise samplers and overlay states are set before drawing, and the
// cached state is dropped afterwards so that later items set theirs again.
void DxPerfHudDraw(DxDeviceContext* context) {
    if (!context->perfOverlay || context->devLost)
        return;
    IDxTextureClearSamplers(context);
    IDxShaderSetOverlayStates(context);
    DxPerfOverlayDraw(context->perfOverlay, context->device);
    // Drawing from user memory leaves stream 0 unset, and the overlay's own vertex formats
    // without a vertex shader replace what the next item would otherwise find in place.
    context->drawState = {};
    context->curVertexShader = nullptr;
    context->curFvf = 0;
}

uint32_t DxPerfOverlayCurrent(const DxPerfOverlay* overlay) {
    return overlay->current;
}

// Gives direct access to a series' vertices: point i has its x at xy[i * stride] and y right after
// it, with a stride of 5 floats. The pointer stays the overlay's and lasts until the series is
// resized or the graph destroyed. Before the first layout the call succeeds with a count of 0 and
// a null pointer.
bool DxPerfGraphSeries(const DxPerfOverlay* overlay, uint32_t graphId, uint32_t series,
                       const float** xy, uint32_t* count, uint32_t* stride) {
    if (graphId >= overlay->graphs.Count() || !overlay->graphs[graphId])
        return false;
    const DxPerfGraph* graph = overlay->graphs[graphId];
    if (series >= graph->seriesCount)
        return false;
    const CArray<LineVertex>& v = *graph->series[series];
    *count = v.Count();
    *xy = v.Count() ? &v.Ptr()->x : nullptr;
    *stride = sizeof(LineVertex) / sizeof(float);
    return true;
}

// An unknown graph answers 0, the same as one with all toggles off.
uint32_t DxPerfGraphToggles(const DxPerfOverlay* overlay, uint32_t graphId) {
    return graphId < overlay->graphs.Count() && overlay->graphs[graphId]
               ? overlay->graphs[graphId]->toggles
               : 0;
}
