/*
 * Turns the score table into chart models and keeps them in step with it. Messages reach
 * ScoreHistoryProc, which finds the frame's History and changes its state. Scrolling, another
 * column, a new size or new samples only mark the curves dirty, and the next draw-begin message
 * fetches each series again and rebuilds its ribbon. Labels are laid out at once, the grid only on
 * a size change. A content update then hands the finished models to three layers. Samples, colours
 * and font come through the installed ScoreHistoryProcs, so the source can be swapped.
 */
#include "ui/game/pvp/score/scorehistory.h"

#include "base/rtl/err.h"
#include "base/rtl/log.h"
#include "base/rtl/math.h"
#include "base/rtl/upcall.h"
#include "base/util/file.h"
#include "event/frame/frame_seams.h"
#include "event/frame/frameapi.h"
#include "event/frame/framecontent.h"
#include "game/char/chclinote.h"
#include "const/constchar.h"
#include "ui/game/screen/gmctlbase.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace scorehistory {

constexpr float START_WIDTH = 512, START_HEIGHT = 256;
// Fifteen samples span one label step, which keeps curve and labels on the same time scale: from
// scroll 0, sample 15 is 30 seconds in and lies at 15 * 32 / 15 = 32.
constexpr float SAMPLE_STEP = 32.0f / 15.0f; // 2 seconds at 32 units per 30 seconds
constexpr float HALF_WIDTH = 1.5f;           // of the ribbon
constexpr float AXIS_HEIGHT = 15, GUIDE_HEIGHT = 1, GUIDE_PERIOD = 8;
constexpr uint32_t BACKGROUND_COLOR = 0xC0000000, LABEL_COLOR = 0xFFFFEAB8;
constexpr uint32_t GUIDE_COLOR = 0xFF808080, AXIS_COLOR = 0xFFFFFFFF, SERIES_ALPHA = 0xC0000000;
constexpr uint32_t MAX_VALUE = 255;
constexpr uint32_t MAX_SAMPLES = CHAR_MAX_SCORE_VALUES;
constexpr uint32_t MAX_VERTICES = 0xFFFF; // 16-bit indices
constexpr float LABEL_HEIGHT = 7;         // the label font's glyph cells are 7 by 7
constexpr uint32_t LABEL_LAYOUT = 7;
constexpr uint32_t TEX_FORMAT_ARGB = 0, TEX_OP = 7, TEX_FLAGS = 0x12, MATERIAL_FLAGS = 0x3E0;
constexpr uint32_t SERIES_LAYER = 6;
// Used both as layer ids for FrameSetLayerModels and as bit numbers in the update's layer mask.
constexpr unsigned CONTENT_BACK = 4, CONTENT_LABELS = 5, CONTENT_SERIES = 6;
constexpr uint32_t CLASS_STYLES = FRAME_STYLE_CLIP_CHILDREN;

bool DefEnum(uint32_t* cursor, uint32_t* entry) {
    return CharCliScoreEnum(cursor, entry);
}
uint32_t DefTeamColor(uint32_t entry) {
    return ConstColorGetTeamPrimary(entry);
}
std::atomic<bool> s_missLabelArt;
// Without the installed label font labels are not drawn (said once).
HANDLE NoLabelFont() {
    if (UpcallFirstMiss(&s_missLabelArt))
        LogMissingService("Score history: no label font art; time labels are not drawn");
    return nullptr;
}
constexpr ScoreHistoryProcs s_historyDefaults = {
    .Enum = DefEnum,
    .SampleCount = CharCliScoreGetSliceCount,
    .GetColumn = CharCliScoreSetChoice,
    .TeamColor = DefTeamColor,
    .LabelFont = NoLabelFont,
};
// Kept by pointer, so an installed table must outlive its use. Only LabelFont is tested for null
// before the call; the other entries must be set.
const ScoreHistoryProcs* s_historyProcs = &s_historyDefaults;

const FrameRendererProcs& R() {
    return FrameRendererGet();
}

// Nulls the caller's pointer, so a second release does nothing and a rebuild that makes no new
// model leaves no stale one to draw.
void Release(FrameModel** model) {
    if (*model)
        R().modelRelease(*model);
    *model = nullptr;
}

// A material over a texture of w by h texels; null when either cannot be made.
HANDLE Material(unsigned w, unsigned h, const uint32_t* texels) {
    HANDLE texture = texels ? R().grTextureCreate(TEX_FORMAT_ARGB, w, h, 0, texels) : nullptr;
    if (!texture)
        return nullptr;
    HANDLE material = R().grMaterialCreate(texture, TEX_OP, TEX_FLAGS, MATERIAL_FLAGS, 0);
    R().grTextureRelease(texture);
    return material;
}

// The caller owns the result. BuildGrid releases it as soon as its quad exists, while a Series
// keeps it because its ribbon is rebuilt many times in the same colour.
HANDLE SolidMaterial(uint32_t color) {
    HANDLE texture = R().grTextureCreateSolid(color);
    if (!texture)
        return nullptr;
    HANDLE material = R().grMaterialCreate(texture, TEX_OP, TEX_FLAGS, MATERIAL_FLAGS, 0);
    R().grTextureRelease(texture);
    return material;
}

// A quad {x0, y0, x1, y1} with texture coordinates from u0 to u1 across and 0 to v1 up.
FrameModel* Quad(const Rect2f& r, float u1, float v1, HANDLE material, uint32_t layer) {
    if (!material)
        return nullptr;
    // The y0 edge takes v1 and the y1 edge 0, so v runs against y, which grows upward in the
    // chart.
    const FrameModelVertex v[4] = {{r.x0, r.y0, 0, 0, v1},
                                   {r.x1, r.y0, 0, u1, v1},
                                   {r.x0, r.y1, 0, 0, 0},
                                   {r.x1, r.y1, 0, u1, 0}};
    constexpr uint16_t QUAD[6] = {0, 1, 2, 2, 1, 3};
    return R().grModelCreate(v, 4, QUAD, 6, material, layer, 0);
}

// Holds plain handles without a destructor: clearing the vector frees nothing, so ReleaseSeries
// has to release them first.
struct Series {
    uint32_t entry = 0;
    bool enabled = true;
    HANDLE material = nullptr;
    FrameModel* model = nullptr;
    // Taken from the ribbon, so it counts even when no model came of it.
    uint32_t vertices = 0;
};

struct Label {
    uint32_t seconds;
    // In chart units from the start of the match; drawing subtracts the scroll position.
    float x;
    FrameModel* model; // the cache's
};

struct History : CUiCtl {
    void OnCreate(void* const* record) override;
    void OnDestroy() override;
    void OnUpdateContent(const FrameUpdateContentParams* u) override;
    void OnLayout(const FrameMsgRectChanged* m) override;

    uint32_t frameId = 0;
    float width = START_WIDTH, height = START_HEIGHT;
    bool dirty = true;
    // Holds until the first layout, which fetches one series to report the extent.
    bool needData = true;
    uint32_t column = 0;
    // Kept even by Scroll, so that scroll / 2 is a whole sample index.
    uint32_t scroll = 0;
    HANDLE font = nullptr;
    FrameModel* background = nullptr;
    FrameModel* guides = nullptr;
    FrameModel* axis = nullptr;
    std::vector<Label> labels;
    // Owns the label models, keyed by time. Null is stored as well, so a label that could not be
    // built is not tried again until a size change empties the cache.
    std::unordered_map<uint32_t, FrameModel*> labelCache;
    // Scratch space for one series at a time, overwritten by each fetch.
    std::vector<uint32_t> samples;
    std::vector<Series> series;
};

// Tests come before the cast, since converting NaN or an out-of-range float to an integer is
// undefined. 512.9 gives 512, NaN and -4 give 0, and 1e9 gives 1000000.
uint32_t FloorWidth(float width) {
    return std::isfinite(width) && width > 0 ? uint32_t(std::min(width, 1.0e6f)) : 0;
}

// Sizes the buffer to the sample count, then cuts it to what GetColumn reports; a report larger
// than the room given is held to that room.
void FetchSamples(History* h, uint32_t entry) {
    h->samples.clear();
    const uint32_t count = std::min(s_historyProcs->SampleCount(), MAX_SAMPLES);
    h->samples.resize(count);
    const uint32_t got =
        count ? s_historyProcs->GetColumn(entry, h->column, h->samples.data(), count) : 0;
    h->samples.resize(std::min(got, count));
}

void ReleaseSeries(History* h) {
    for (Series& s : h->series) {
        Release(&s.model);
        if (s.material)
            R().grMaterialRelease(s.material);
        s.material = nullptr;
    }
    h->series.clear();
}

// The scroll position goes into the vertices themselves, so each scroll needs a rebuild here,
// unlike labels and grid, which are only translated when drawn.
void BuildSeriesGeometry(History* h) {
    ScoreHistoryRibbon ribbon;
    for (Series& s : h->series) {
        FetchSamples(h, s.entry);
        ScoreHistoryBuildRibbon(h->samples.data(), uint32_t(h->samples.size()), h->scroll, h->width,
                                h->height, &ribbon);
        // Released even when the new ribbon is empty, so a series scrolled past its last sample
        // draws nothing.
        Release(&s.model);
        s.vertices = uint32_t(ribbon.vertices.size());
        if (!ribbon.indices.empty() && s.material) {
            // Drawn in frame units: the view's left edge is the scroll position.
            for (FrameModelVertex& v : ribbon.vertices)
                v.x -= float(h->scroll);
            s.model = R().grModelCreate(ribbon.vertices.data(), unsigned(ribbon.vertices.size()),
                                        ribbon.indices.data(), unsigned(ribbon.indices.size()),
                                        s.material, SERIES_LAYER, 0);
        }
    }
}

// Replaces the whole list, so every line comes back enabled and an index may now mean another
// entry. The geometry is built straight away, which is why dirty can be cleared.
void BuildSeriesList(History* h) {
    ReleaseSeries(h);
    uint32_t cursor = 0, entry = 0;
    while (h->series.size() < CHAR_SCORE_KINDS && s_historyProcs->Enum(&cursor, &entry)) {
        Series s;
        s.entry = entry;
        // The team colour's own alpha is replaced: 0xFF000001 becomes 0xC0000001.
        s.material = SolidMaterial((s_historyProcs->TeamColor(entry) & 0x00FFFFFF) | SERIES_ALPHA);
        h->series.push_back(s);
    }
    BuildSeriesGeometry(h);
    h->dirty = false;
    FrameInvalidateContent(h->frameId);
}

void BuildGrid(History* h) {
    Release(&h->background);
    Release(&h->guides);
    Release(&h->axis);
    const float w = h->width, ht = h->height;
    if (HANDLE m = SolidMaterial(BACKGROUND_COLOR)) {
        h->background = Quad(Rect2f{0, 0, w, ht}, 1, 1, m, 0);
        R().grMaterialRelease(m);
    }
    // Dashed guide lines: rows of 4 grey texels and 4 clear ones, one repetition per 8 units.
    uint32_t dash[4 * 8] = {};
    for (unsigned row = 0; row < 4; ++row)
        for (unsigned x = 0; x < 4; ++x)
            dash[row * 8 + x] = GUIDE_COLOR;
    // Time axis: the middle row is the line, the first column of rows 1 to 7 the tick.
    uint32_t axis[32 * 8] = {};
    for (unsigned x = 0; x < 32; ++x)
        axis[4 * 32 + x] = AXIS_COLOR;
    for (unsigned row = 1; row < 8; ++row)
        axis[row * 32] = AXIS_COLOR;
    // One label step wider than the view, because drawing shifts guides and axis left by up to 30
    // units and the right edge must stay covered.
    const float right = w + SCORE_HISTORY_LABEL_STEP;
    if (HANDLE m = Material(8, 4, dash)) {
        std::vector<FrameModelVertex> v;
        std::vector<uint16_t> idx;
        for (float f : {0.25f, 0.5f, 0.75f}) {
            // At a height of 256 the lines start at y 73, 134 and 195, the quarters of the 244
            // units above the axis.
            const float y = SCORE_HISTORY_AXIS + (ht - SCORE_HISTORY_AXIS) * f;
            const auto base = uint16_t(v.size());
            // The dash period of 8 divides the label step of 32, so the dashes still line up when
            // the drawing shift wraps from -30 back to 0.
            const float u = right / GUIDE_PERIOD;
            v.push_back({0, y, 0, 0, 1});
            v.push_back({right, y, 0, u, 1});
            v.push_back({0, y + GUIDE_HEIGHT, 0, 0, 0});
            v.push_back({right, y + GUIDE_HEIGHT, 0, u, 0});
            for (uint16_t i : {0, 1, 2, 2, 1, 3})
                idx.push_back(uint16_t(base + i));
        }
        h->guides = R().grModelCreate(v.data(), unsigned(v.size()), idx.data(),
                                      unsigned(idx.size()), m, 0, 0);
        R().grMaterialRelease(m);
    }
    if (HANDLE m = Material(32, 8, axis)) {
        h->axis = Quad(Rect2f{0, 0, right, AXIS_HEIGHT}, right / SCORE_HISTORY_LABEL_STEP, 1, m, 0);
        R().grMaterialRelease(m);
    }
}

// The text rectangle uses the current size, so OnRectChanged has to empty the cache. The returned
// model stays the cache's.
FrameModel* LabelModel(History* h, uint32_t seconds) {
    const auto found = h->labelCache.find(seconds);
    if (found != h->labelCache.end())
        return found->second;
    FrameModel* model = nullptr;
    if (h->font) {
        const std::u16string text = ScoreHistoryLabel(seconds);
        model = FrameFontTextGet().grFontBuildText(
            h->font, text.c_str(), uint32_t(text.size()), LABEL_HEIGHT, Coord3f{0, 0, 0},
            Rect2f{0, 0, h->width, h->height}, LABEL_COLOR, LABEL_LAYOUT);
    }
    h->labelCache.emplace(seconds, model);
    return model;
}

// Covers the 30-second steps from the one at or left of the view to just past its right edge.
// Width 100 at scroll 40 gives start 32 and end 164, so labels at 32 to 160 for 30 to 150 seconds.
void BuildLabels(History* h) {
    h->labels.clear();
    const uint32_t start = h->scroll & ~31u;
    const uint64_t end = uint64_t(FloorWidth(h->width)) + start + 32;
    // Widened to 64 bits because a start near 2^31 times 30 overflows 32. A start of 3840 gives
    // 3600 seconds.
    uint32_t seconds = uint32_t(uint64_t(start) * 30 / 32);
    for (uint64_t x = start; x < end; x += 32, seconds += 30)
        h->labels.push_back(Label{seconds, float(x), LabelModel(h, seconds)});
    FrameInvalidateContent(h->frameId);
}

void NotifyExtent(History* h, uint32_t samples) {
    FrameNotifyParent(h->frameId, SCORE_HISTORY_NOTIFY_EXTENT,
                      reinterpret_cast<void*>(uintptr_t(ScoreHistoryExtent(samples, h->width))),
                      nullptr);
}

// Odd positions round down, 33 to 32. No upper limit is applied; a position past the last sample
// just yields empty ribbons.
void Scroll(History* h, uint32_t scroll) {
    h->scroll = scroll & ~1u;
    h->dirty = true;
    BuildLabels(h);
}

void OnRectChanged(History* h, Coord2f size) {
    if (size.x != h->width || size.y != h->height) {
        h->width = size.x;
        h->height = size.y;
        BuildGrid(h);
        // The labels list still points at these models until Scroll lays it out anew, so nothing
        // may draw in between.
        for (auto& [seconds, model] : h->labelCache)
            Release(&model);
        h->labelCache.clear();
        Scroll(h, h->scroll);
    }
    // The extent depends on the width, so the first report waits for a layout. The first series'
    // sample count stands for all of them; without series the report is 0.
    if (h->needData) {
        h->needData = false;
        h->samples.clear();
        if (!h->series.empty())
            FetchSamples(h, h->series[0].entry);
        h->dirty = true;
        NotifyExtent(h, uint32_t(h->samples.size()));
    }
}

void UpdateContent(History* h, const FrameUpdateContentParams& p) {
    // Ranges from 0 to -30: at scroll 40 the grid moves by 32 - 40 = -8, which keeps its ticks at
    // the label positions. The background stays put.
    const float gridX = float(h->scroll & ~31u) - float(h->scroll);
    if (p.layerMask & (1u << CONTENT_BACK)) {
        for (FrameModel* m : {h->background, h->guides, h->axis}) {
            if (!m)
                continue;
            R().modelSetWorldTranslation(m, Coord3f{m == h->background ? 0 : gridX, 0, 0});
            FrameSetLayerModels(h->frameId, 1, &m, CONTENT_BACK);
        }
    }
    if (p.layerMask & (1u << CONTENT_LABELS)) {
        for (const Label& l : h->labels) {
            if (!l.model)
                continue;
            FrameModel* m = l.model;
            R().modelSetWorldTranslation(m, Coord3f{l.x - float(h->scroll), 0, 0});
            FrameSetLayerModels(h->frameId, 1, &m, CONTENT_LABELS);
        }
    }
    if (p.layerMask & (1u << CONTENT_SERIES)) {
        // No translation here, since the ribbons are already in view units.
        for (const Series& s : h->series)
            if (s.enabled && s.model) {
                FrameModel* m = s.model;
                FrameSetLayerModels(h->frameId, 1, &m, CONTENT_SERIES);
            }
    }
}

// The order matters: the builders need the frame id to invalidate content, and the font must be
// there before BuildLabels, or null models would be cached for the first labels.
void History::OnCreate(void* const* record) {
    const uint32_t col = record ? uint32_t(reinterpret_cast<uintptr_t>(record[0])) : 0;
    frameId = FrameId();
    column = col < SCORE_COLUMNS ? col : 0;
    font = s_historyProcs->LabelFont ? s_historyProcs->LabelFont() : nullptr;
    BuildGrid(this);
    BuildLabels(this);
    BuildSeriesList(this);
    dirty = true;
    FrameRegisterMsg(frameId, FRAME_MSG_DRAW_BEGIN);
    FrameRegisterMsg(frameId, UI_MSG_CHAR_SCORE_HISTORY);
    FrameRegisterMsg(frameId, UI_MSG_CHAR_SCORE_DETAIL);
}

// Neither the series nor the cache releases anything by itself, so each model is released by hand.
// The labels list only borrows from the cache and is left alone.
void History::OnDestroy() {
    FrameUnregisterMsg(frameId, FRAME_MSG_DRAW_BEGIN);
    FrameUnregisterMsg(frameId, UI_MSG_CHAR_SCORE_HISTORY);
    FrameUnregisterMsg(frameId, UI_MSG_CHAR_SCORE_DETAIL);
    ReleaseSeries(this);
    Release(&background);
    Release(&guides);
    Release(&axis);
    for (auto& [seconds, model] : labelCache)
        Release(&model);
    if (font)
        HandleClose(font);
    font = nullptr;
}

void History::OnUpdateContent(const FrameUpdateContentParams* u) {
    if (u)
        UpdateContent(this, *u);
}

void History::OnLayout(const FrameMsgRectChanged* m) {
    if (m)
        OnRectChanged(this, m->clientSize);
}

} // namespace scorehistory

using namespace scorehistory;

const ScoreHistoryProcs* ScoreHistoryDefaultProcs() {
    return &scorehistory::s_historyDefaults;
}

// The range takes in the digits (48 to 57) and the colon (58), the characters ScoreHistoryLabel
// writes. The caller owns the font; a chart closes it in OnDestroy.
HANDLE ScoreHistoryLabelFont() {
    constexpr uint32_t FIRST_CHAR = 40, LAST_CHAR = 62;
    const FrameFontTextProcs& fonts = FrameFontTextGet();
    HANDLE font = fonts.grFontCreate(0, Coord2u{7, 7});
    if (!font)
        return nullptr;
    char16_t path[FILE_ID_PATH_CHARS];
    FileIdToPath(SCORE_HISTORY_LABEL_FONT_ART, path);
    fonts.grFontSetCharRange(font, FIRST_CHAR, LAST_CHAR, path);
    return font;
}

void ScoreHistoryInstall(const ScoreHistoryProcs* procs) {
    scorehistory::s_historyProcs = procs ? procs : &scorehistory::s_historyDefaults;
}

std::u16string ScoreHistoryLabel(uint32_t seconds) {
    char text[32];
    if (seconds > 3599)
        std::snprintf(text, sizeof text, "%u:%02u:%02u", seconds / 3600, seconds / 60 % 60,
                      seconds % 60);
    else
        std::snprintf(text, sizeof text, "%02u:%02u", seconds / 60, seconds % 60);
    return std::u16string(text, text + std::char_traits<char>::length(text));
}

uint32_t ScoreHistoryExtent(uint32_t samples, float width) {
    // Signed 64-bit, so neither doubling the count nor a view wider than the content wraps. At
    // width 512, 600 samples give 688 and 256 give 0.
    const int64_t extent = 2 * int64_t(samples) - int64_t(scorehistory::FloorWidth(width));
    return extent > 0 ? uint32_t(std::min<int64_t>(extent, 0xFFFFFFFF)) : 0;
}

// Emits two vertices at each end and three at each inner joint, 2 + 3 * (points - 2) + 2 = 3 *
// points - 2 in all, and joins them as a strip. The output is cleared first, so an early return
// leaves it empty.
void ScoreHistoryBuildRibbon(const uint32_t* samples, uint32_t count, uint32_t scroll, float width,
                             float height, ScoreHistoryRibbon* out) {
    out->vertices.clear();
    out->indices.clear();
    const uint32_t first = scroll / 2;
    if (!samples || first >= count || first + 1 >= count)
        return;
    // Points drawn: no more than the samples left, one per unit of width and what 16-bit
    // indices reach.
    const uint64_t byWidth = scorehistory::FloorWidth(width);
    // Points lie over 2 units apart, so one per unit of width reaches past the right edge.
    uint64_t points = std::min<uint64_t>(count - first, byWidth);
    // (65535 + 2) / 3 = 21845 points make 65533 vertices, so the last index still fits 16 bits.
    points = std::min<uint64_t>(points, (scorehistory::MAX_VERTICES + 2) / 3);
    const uint64_t vertexCount = points >= 2 ? 3 * points - 2 : 0;
    // Also catches a width below 2, which leaves fewer than the two points read below.
    if (vertexCount < 4)
        return;
    const float span = std::isfinite(height) ? height - SCORE_HISTORY_AXIS : 0;
    auto at = [&](uint64_t i) {
        // Larger values count as 255. At height 256 a value of 0 sits at y 12 and 255 at y 256.
        const uint32_t value = std::min(samples[first + i], scorehistory::MAX_VALUE);
        return Coord2f{float(scroll) + float(i) * scorehistory::SAMPLE_STEP,
                       SCORE_HISTORY_AXIS + span * float(value) / float(scorehistory::MAX_VALUE)};
    };
    // The offset of a segment's edges: half the ribbon's width across it.
    auto normal = [](Coord2f a, Coord2f b) {
        // The direction turned a quarter to the left: a flat segment gives (0, 1.5), so plus
        // yields the upper edge and minus the lower.
        const float dx = b.x - a.x, dy = b.y - a.y;
        const float len = std::sqrt(dx * dx + dy * dy);
        const float k = len > 0 ? scorehistory::HALF_WIDTH / len : 0;
        return Coord2f{-dy * k, dx * k};
    };
    auto add = [&](Coord2f p) { out->vertices.push_back({p.x, p.y, 0, 0, 0}); };
    auto plus = [](Coord2f a, Coord2f b) { return Coord2f{a.x + b.x, a.y + b.y}; };
    auto minus = [](Coord2f a, Coord2f b) { return Coord2f{a.x - b.x, a.y - b.y}; };

    out->vertices.reserve(size_t(vertexCount));
    Coord2f prev = at(0), cur = at(1);
    Coord2f n = normal(prev, cur);
    add(plus(prev, n));
    add(minus(prev, n));
    for (uint64_t i = 1; i + 1 < points; ++i) {
        const Coord2f next = at(i + 1);
        const Coord2f m = normal(cur, next);
        Coord2f a = plus(cur, n), b = minus(cur, n), c = plus(cur, m);
        // All segments are equally wide, so the change in rise compares slopes; the threshold of
        // one step means a slope change of 1.
        const float turn = (next.y - cur.y) - (cur.y - prev.y);
        if (std::fabs(turn) >= scorehistory::SAMPLE_STEP) {
            // A sharp joint: the inner edges meet where they cross, not past each other.
            const float side = turn > 0 ? 1.0f : -1.0f;
            const Coord2f p0{prev.x + side * n.x, prev.y + side * n.y};
            const Coord2f p1{cur.x + side * m.x, cur.y + side * m.y};
            const Coord2f d0 = minus(cur, prev), d1 = minus(next, cur);
            float s = 0, t = 0;
            if (MathIntersectLines(p0, d0, p1, d1, &s, &t)) {
                // Held to the incoming segment, so the corner of a steep joint cannot run out
                // beyond it.
                s = std::clamp(s, 0.0f, 1.0f);
                const Coord2f x{p0.x + s * d0.x, p0.y + s * d0.y};
                // Turning upward, the inner side is the upper edge, where both a and c lie;
                // turning downward it is the lower edge, with b alone.
                if (side > 0) {
                    a = x;
                    c = x;
                } else {
                    b = x;
                }
            }
        }
        add(a);
        add(b);
        add(c);
        prev = cur;
        cur = next;
        n = m;
    }
    add(plus(cur, n));
    add(minus(cur, n));
    ASSERTMSG(out->vertices.size() == vertexCount, "pi == piTerm");
    out->indices.reserve(size_t(3 * vertexCount - 6));
    // Each three neighbouring vertices form a triangle, so 4 vertices give 2 triangles and 6
    // indices.
    for (uint32_t i = 0; i + 2 < vertexCount; ++i)
        for (uint32_t k : {i, i + 1, i + 2})
            out->indices.push_back(uint16_t(k));
}

bool ScoreHistoryGetState(uint32_t frameId, ScoreHistoryState* out) {
    // Checked first because the message below relies on this class's own handler to write a
    // History pointer through p2.
    if (!FrameIsValid(frameId) || !FrameHasClass(frameId, ScoreHistoryProc))
        return false;
    const scorehistory::History* h = nullptr;
    FrameSendMsg(frameId, FRAME_MSG_EX + 0x7000, nullptr, &h);
    if (!h)
        return false;
    *out = ScoreHistoryState{h->column, h->scroll, {}, {}, {}, {}, 0};
    for (const scorehistory::Series& s : h->series) {
        out->entries.push_back(s.entry);
        out->enabled.push_back(s.enabled);
        out->vertices += s.vertices;
    }
    for (const scorehistory::Label& l : h->labels) {
        out->labels.push_back(l.seconds);
        out->labelX.push_back(l.x);
    }
    return true;
}

int ScoreHistoryProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    if (hdr->msgId == FRAME_MSG_GET_BASE_CLASS) {
        if (auto* q = static_cast<FrameBaseQuery*>(p1); q && q->styles)
            *q->styles |= scorehistory::CLASS_STYLES;
        return 0;
    }
    scorehistory::History* h = GmCtlFind<scorehistory::History>(hdr);
    if (!h)
        return UiCtlProc<scorehistory::History>(hdr, p1, p2);
    switch (hdr->msgId) {
    case FRAME_MSG_EX + 0x7000:
        if (p2)
            *static_cast<const scorehistory::History**>(p2) = h;
        return 0;
    case FRAME_MSG_DRAW_BEGIN:
        // Several changes between two frames thus cost a single fetch and rebuild.
        if (h->dirty) {
            scorehistory::BuildSeriesGeometry(h);
            h->dirty = false;
            FrameInvalidateContent(hdr->frameId);
        }
        return 0;
    // Leaves dirty alone: the ribbon of a switched-off line is kept and nothing is fetched to show
    // it again.
    case SCORE_HISTORY_MSG_ENABLE: {
        const auto* words = static_cast<const uint32_t*>(p1);
        if (!words)
            return 0;
        // The series list follows the server's table, so an index may be stale.
        if (words[0] < h->series.size()) {
            h->series[words[0]].enabled = words[1] != 0;
            FrameInvalidateContent(hdr->frameId);
        } else {
            LogMsg(LOG_ERROR, "Score history: no series %u", words[0]);
        }
        return 0;
    }
    case SCORE_HISTORY_MSG_COLUMN: {
        const auto column = uint32_t(reinterpret_cast<uintptr_t>(p1));
        if (column < SCORE_COLUMNS) {
            h->column = column;
            h->dirty = true;
            scorehistory::BuildLabels(h);
        }
        return 0;
    }
    case SCORE_HISTORY_MSG_SCROLL: {
        const auto scroll = uint32_t(reinterpret_cast<uintptr_t>(p1));
        // Values from 0x80000000 up are negative as int32_t and leave the old position in place.
        if (int32_t(scroll) >= 0)
            scorehistory::Scroll(h, scroll);
        else
            LogMsg(LOG_ERROR, "Score history: scroll position %u out of range", scroll);
        return 0;
    }
    case UI_MSG_CHAR_SCORE_HISTORY:
        scorehistory::BuildSeriesList(h);
        return 0;
    case UI_MSG_CHAR_SCORE_DETAIL:
        h->dirty = true;
        if (p1) {
            // Compared at full width before narrowing, so a huge count cannot wrap to a small one.
            const uintptr_t count = *static_cast<const uintptr_t*>(p1);
            scorehistory::NotifyExtent(
                h, count > scorehistory::MAX_SAMPLES ? scorehistory::MAX_SAMPLES : uint32_t(count));
        }
        return 0;
    default:
        return UiCtlProc<scorehistory::History>(hdr, p1, p2);
    }
}
