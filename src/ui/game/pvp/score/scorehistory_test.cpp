/*
 * Checks the label text, the extent and the ribbon geometry by direct calls, then the chart and
 * its window through frame messages. The fixture installs a small score table held in globals,
 * which a test changes before sending the message that announces the change. Curves are rebuilt
 * only on a draw-begin message, so tests send one before looking at fetches or vertex counts,
 * while labels and scroll position can be read straight after a message. Results come from
 * ScoreHistoryGetState, the recorded parent notifications and stubs of the renderer.
 */
#include "ui/game/pvp/score/scorehistory.h"

#include "base/rtl/handle.h"
#include "base/util/file.h"
#include "controls/ctldropdown.h"
#include "controls/ctlscroll.h"
#include "event/frame/frame_seams_test_util.h"
#include "event/frame/frameapi.h"
#include "game/char/chclinote.h"
#include "ui/controls/uictledit_test_util.h"
#include "ui/game/pvp/score/scorechart.h"

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {
namespace scorehistorytest {

// The score table: entries, each with its columns of samples.
std::vector<uint32_t> s_entries;
// Picked by entry % 4. The sample count is read from slot 0, column 0 alone, so all slots have to
// be equally long, as Fill makes them.
std::vector<uint32_t> s_samples[4][SCORE_COLUMNS];
std::vector<uint32_t> s_asked; // columns read

const ScoreHistoryProcs s_historyTestProcs = {
    .Enum =
        [](uint32_t* cursor, uint32_t* entry) {
            // The cursor is the index into s_entries and moves past the entry returned; at the end
            // neither output is touched.
            if (*cursor >= s_entries.size())
                return false;
            *entry = s_entries[(*cursor)++];
            return true;
        },
    .SampleCount = [] { return uint32_t(s_samples[0][0].size()); },
    .GetColumn =
        [](uint32_t entry, uint32_t column, uint32_t* out, uint32_t max) {
            // One record per fetched series, so an empty list after a draw proves that nothing was
            // rebuilt.
            s_asked.push_back(column);
            const std::vector<uint32_t>& v = s_samples[entry % 4][column];
            uint32_t n = 0;
            for (; n < v.size() && n < max; ++n)
                out[n] = v[n];
            return n;
        },
    .TeamColor = [](uint32_t entry) { return 0xFF000000u | entry; },
    .LabelFont =
        [] {
            return FrameFontTextGet().grFontCreate(0, Coord2u{7, 7});
        },
};

// Each column gets its own constant, 10, 20 or 30, so all curves are flat.
void Fill(uint32_t count) {
    for (auto& entry : s_samples)
        for (uint32_t c = 0; c < SCORE_COLUMNS; ++c)
            entry[c].assign(count, 10 * (c + 1));
}

class ScoreHistoryTest : public uiskintest::UiCtlTextTest {
  protected:
    // The test table is installed before any chart exists, because a chart asks for its font and
    // entries when created.
    void SetUp() override {
        UiCtlTextTest::SetUp();
        s_entries = {1, 2};
        s_asked.clear();
        Fill(600);
        ScoreHistoryInstall(&s_historyTestProcs);
        ctltest::s_ctlNotes.clear();
    }
    // The last chosen column outlives its window, so without the reset it would carry over into
    // the next test.
    void TearDown() override {
        ScoreHistoryInstall(nullptr);
        ScoreChartResetLastColumn();
        UiCtlTextTest::TearDown();
    }
    ScoreHistoryState State(uint32_t chart) {
        ScoreHistoryState s{};
        EXPECT_TRUE(ScoreHistoryGetState(chart, &s));
        return s;
    }
    static void DrawBegin(uint32_t chart) {
        float elapsed = 0.016f;
        IFrameSend(IFrameFromId(chart), FRAME_MSG_DRAW_BEGIN, &elapsed, nullptr);
    }
    // Makes the renderer hand out models the chart can hold and place; their moves along x
    // are kept.
    static void HoldModels() {
        // Its address stands in for every model. All models are therefore the same pointer, and
        // tests count them by layer instead of telling them apart.
        static int s_model;
        s_moves.clear();
        frametest::TestRenderer().grModelCreate = [](const FrameModelVertex*, unsigned,
                                                     const uint16_t*, unsigned, HANDLE, uint32_t,
                                                     uint32_t) {
            return reinterpret_cast<FrameModel*>(&s_model);
        };
        frametest::TestRenderer().modelSetWorldTranslation = [](FrameModel*, Coord3f at) {
            s_moves.push_back(at.x);
        };
    }
    // How many models a draw of the chart puts on one content layer.
    unsigned Models(uint32_t chart, unsigned layer) {
        // Cleared first, so that the sum covers this draw only. The chart sets its models one by
        // one, each adding to the layer's count.
        ctltest::s_ctlLayerModels.clear();
        Draw(chart, 1u << layer, 100, 256);
        unsigned n = 0;
        for (const auto& [l, count] : ctltest::s_ctlLayerModels)
            n += l == layer ? count : 0;
        return n;
    }
    // Static because the renderer stubs are plain function pointers, whose lambdas can capture
    // nothing.
    static inline std::vector<float> s_moves;
    // Picks the extent reports out of all recorded notifications, oldest first.
    static std::vector<uintptr_t> Extents() {
        std::vector<uintptr_t> out;
        for (const auto& n : ctltest::s_ctlNotes)
            if (n.id == SCORE_HISTORY_NOTIFY_EXTENT)
                out.push_back(n.p1);
        return out;
    }
};

} // namespace scorehistorytest
} // namespace

using namespace scorehistorytest;

// 3599 and 3600 sit on either side of the switch to hours. The largest value is 1193046 hours and
// 1695 seconds, hence 28:15 at its end.
TEST(ScoreHistoryLabel, ShowsMinutesThenHours) {
    const std::pair<uint32_t, const char16_t*> cases[] = {
        {0, u"00:00"},      {59, u"00:59"},       {3599, u"59:59"},
        {3600, u"1:00:00"}, {36061, u"10:01:01"}, {0xFFFFFFFF, u"1193046:28:15"},
    };
    for (const auto& [seconds, text] : cases)
        EXPECT_EQ(ScoreHistoryLabel(seconds), std::u16string(text)) << seconds;
}

// 512.9 is floored to 512, and 256 samples fill that width exactly. NaN and negative widths count
// as 0, leaving 2 * 5 = 10, and the last case is capped at 32 bits.
TEST(ScoreHistoryExtent, IsTwoUnitsPerSampleBeyondTheWidth) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const struct {
        uint32_t samples;
        float width;
        uint32_t want;
    } cases[] = {
        {600, 512, 688}, {600, 512.9f, 688},         {256, 512, 0}, {10, 512, 0}, {5, nan, 10},
        {5, -4, 10},     {0xFFFFFFFF, 0, 0xFFFFFFFF}};
    for (const auto& c : cases)
        EXPECT_EQ(ScoreHistoryExtent(c.samples, c.width), c.want) << c.samples << " " << c.width;
}

// Vertices are 3 * points - 2 from two points on, and an odd scroll rounds down: 197 starts at
// sample 98. One ribbon serves all cases, so an empty result after a filled one also shows that
// old output is cleared.
TEST(ScoreHistoryRibbon, CountsFollowTheVisibleSamples) {
    std::vector<uint32_t> samples(100, 50);
    const struct {
        uint32_t count;
        uint32_t scroll;
        float width;
        size_t vertices;
    } cases[] = {
        {1, 0, 512, 0},      // one sample draws no line
        {2, 0, 512, 4},      // two draw one segment
        {100, 0, 512, 298},  // 3 * 100 - 2
        {100, 190, 512, 13}, // from sample 95: 5 left
        {100, 197, 512, 4},  // from sample 98
        {100, 198, 512, 0},  // the last sample alone
        {100, 400, 512, 0},  // past the end
        {100, 0, 10, 28},    // no more points than units of width
        {100, 0, std::numeric_limits<float>::quiet_NaN(), 0},
    };
    ScoreHistoryRibbon r;
    for (const auto& c : cases) {
        ScoreHistoryBuildRibbon(samples.data(), c.count, c.scroll, c.width, 256, &r);
        EXPECT_EQ(r.vertices.size(), c.vertices) << c.count << " " << c.scroll;
        EXPECT_EQ(r.indices.size(), c.vertices ? 3 * c.vertices - 6 : 0) << c.count;
        for (uint16_t i : r.indices)
            ASSERT_LT(i, r.vertices.size());
    }
    ScoreHistoryBuildRibbon(nullptr, 5, 0, 512, 256, &r);
    EXPECT_TRUE(r.vertices.empty());
}

TEST(ScoreHistoryRibbon, StaysWithinTheChartAndItsIndexes) {
    // Values past 255 and zigzags that make sharp joints.
    std::vector<uint32_t> samples;
    // Odd samples are clamped to 255 and even ones are 0, 60 or 120, so the line turns sharply at
    // each joint. The width is capped at 1000000 units, which leaves the index limit to decide:
    // 21845 points, 65533 vertices.
    for (uint32_t i = 0; i < 40000; ++i)
        samples.push_back(i % 2 ? 0xFFFFFFFF : (i % 3) * 60);
    ScoreHistoryRibbon r;
    ScoreHistoryBuildRibbon(samples.data(), uint32_t(samples.size()), 0, 1.0e9f, 256, &r);
    ASSERT_FALSE(r.vertices.empty());
    EXPECT_LE(r.vertices.size(), 0xFFFFu) << "16-bit indexes reach every vertex";
    EXPECT_EQ(r.indices.size(), 3 * r.vertices.size() - 6);
    for (const FrameModelVertex& v : r.vertices) {
        ASSERT_TRUE(std::isfinite(v.x) && std::isfinite(v.y));
        // Half the ribbon's width may stick out beyond the lowest and highest values.
        ASSERT_GE(v.y, SCORE_HISTORY_AXIS - 1.5f);
        ASSERT_LE(v.y, 256 + 1.5f);
    }
    // A flat line is 3 units wide, from x = scroll on.
    std::vector<uint32_t> flat(10, 255);
    // Scroll 4 starts at sample 2, leaving 8 points and 22 vertices. The value 255 lies at y 256,
    // so the first pair is at 257.5 and 254.5.
    ScoreHistoryBuildRibbon(flat.data(), 10, 4, 512, 256, &r);
    ASSERT_EQ(r.vertices.size(), 3u * 8 - 2);
    EXPECT_FLOAT_EQ(r.vertices[0].x, 4);
    EXPECT_FLOAT_EQ(r.vertices[0].y - r.vertices[1].y, 3);
    EXPECT_FLOAT_EQ(r.vertices[0].y, 256 + 1.5f);
}

TEST_F(ScoreHistoryTest, FirstLayoutFetchesAndReportsTheExtent) {
    const uint32_t chart =
        Ctl(ScoreHistoryProc, 0, 0, 0, 512, 256, reinterpret_cast<void*>(uintptr_t(1)), 7);
    ScoreHistoryState s = State(chart);
    EXPECT_EQ(s.column, 1u);
    EXPECT_EQ(s.entries, (std::vector<uint32_t>{1, 2}));
    // 2 * 600 - 512 = 688, reported exactly once, by the first layout.
    EXPECT_EQ(Extents(), (std::vector<uintptr_t>{688}));
    // Geometry is built on the next frame only when something changed.
    DrawBegin(chart);
    // Two series of 512 points each, as the width limits them before the 600 samples do.
    EXPECT_EQ(State(chart).vertices, 2u * (3 * 512 - 2));
    s_asked.clear();
    DrawBegin(chart);
    EXPECT_TRUE(s_asked.empty());
    // New samples: a new extent and a rebuild.
    const uintptr_t count[] = {700};
    FrameSendMsg(chart, UI_MSG_CHAR_SCORE_DETAIL, const_cast<uintptr_t*>(count), nullptr);
    // The extent follows the count in the message, 2 * 700 - 512 = 888, although the table still
    // holds 600 samples.
    EXPECT_EQ(Extents().back(), 888u);
    DrawBegin(chart);
    EXPECT_EQ(s_asked, (std::vector<uint32_t>{1, 1}));
    FrameDestroy(chart);
}

TEST_F(ScoreHistoryTest, ScrollingMovesLabelsOnThirtySecondSteps) {
    const uint32_t chart = Ctl(ScoreHistoryProc, 0, 0, 0, 100, 256, nullptr, 7);
    ScoreHistoryState s = State(chart);
    // Labels run to one step past the width: x 0, 32, 64, 96 and 128 are below 100 + 32.
    EXPECT_EQ(s.labels, (std::vector<uint32_t>{0, 30, 60, 90, 120}));
    FrameSendMsg(chart, SCORE_HISTORY_MSG_SCROLL, reinterpret_cast<void*>(uintptr_t(33)), nullptr);
    s = State(chart);
    // The position is rounded down to even, and 32 units are the 30 seconds of the first label.
    EXPECT_EQ(s.scroll, 32u);
    EXPECT_EQ(s.labels.front(), 30u);
    EXPECT_EQ(s.labelX.front(), 32);
    FrameSendMsg(chart, SCORE_HISTORY_MSG_SCROLL, reinterpret_cast<void*>(uintptr_t(3841)),
                 nullptr);
    s = State(chart);
    EXPECT_EQ(s.scroll, 3840u);
    // 3840 * 30 / 32 = 3600, the first time shown with hours.
    EXPECT_EQ(s.labels.front(), 3600u);
    EXPECT_EQ(s.labelX.front(), 3840);
    // A position past the signed range is refused.
    FrameSendMsg(chart, SCORE_HISTORY_MSG_SCROLL, reinterpret_cast<void*>(uintptr_t(0x80000000)),
                 nullptr);
    EXPECT_EQ(State(chart).scroll, 3840u);
    FrameDestroy(chart);
}

TEST_F(ScoreHistoryTest, SeriesFollowTheTableAndTheirSwitches) {
    const uint32_t chart = Ctl(ScoreHistoryProc, 0, 0, 0, 512, 256, nullptr, 7);
    DrawBegin(chart);
    const uint32_t off[2] = {1, 0};
    FrameSendMsg(chart, SCORE_HISTORY_MSG_ENABLE, const_cast<uint32_t*>(off), nullptr);
    EXPECT_EQ(State(chart).enabled, (std::vector<bool>{true, false}));
    s_asked.clear();
    DrawBegin(chart);
    EXPECT_TRUE(s_asked.empty()) << "switching a line off fetches nothing";
    // With two series, index 7 names none; the message must leave the chart unharmed.
    const uint32_t stale[2] = {7, 0};
    FrameSendMsg(chart, SCORE_HISTORY_MSG_ENABLE, const_cast<uint32_t*>(stale), nullptr);
    // A new table: every series anew, enabled.
    s_entries = {3};
    // Builds the new list at once, without a draw. The switch set for index 1 is not carried over.
    FrameSendMsg(chart, UI_MSG_CHAR_SCORE_HISTORY, nullptr, nullptr);
    ScoreHistoryState s = State(chart);
    EXPECT_EQ(s.entries, (std::vector<uint32_t>{3}));
    EXPECT_EQ(s.enabled, (std::vector<bool>{true}));
    // The column changes what is fetched.
    FrameSendMsg(chart, SCORE_HISTORY_MSG_COLUMN, reinterpret_cast<void*>(uintptr_t(2)), nullptr);
    // Cleared after the column message, so the record shows that the fetch comes with the draw and
    // asks for one series only.
    s_asked.clear();
    DrawBegin(chart);
    EXPECT_EQ(s_asked, (std::vector<uint32_t>{2}));
    // No table: nothing to draw and no extent.
    s_entries.clear();
    FrameSendMsg(chart, UI_MSG_CHAR_SCORE_HISTORY, nullptr, nullptr);
    EXPECT_TRUE(State(chart).entries.empty());
    FrameDestroy(chart);
}

TEST_F(ScoreHistoryTest, DrawingShowsEnabledLinesAndLabelsFromTheScrollPosition) {
    // Must precede the chart's creation, which already makes the background, guides and axis.
    HoldModels();
    const uint32_t chart = Ctl(ScoreHistoryProc, 0, 0, 0, 100, 256, nullptr, 7);
    DrawBegin(chart);
    auto models = [&](unsigned layer) { return Models(chart, layer); };
    EXPECT_EQ(models(6), 2u) << "one line per series";
    const uint32_t off[2] = {0, 0};
    FrameSendMsg(chart, SCORE_HISTORY_MSG_ENABLE, const_cast<uint32_t*>(off), nullptr);
    EXPECT_EQ(models(6), 1u) << "a switched-off line is not drawn";
    EXPECT_EQ(models(4), 3u) << "background, guide lines and time axis";
    // Labels sit at their time's place less the scroll position.
    FrameSendMsg(chart, SCORE_HISTORY_MSG_SCROLL, reinterpret_cast<void*>(uintptr_t(40)), nullptr);
    // The draw of layer 4 above moved models too, and its moves must not count here.
    s_moves.clear();
    EXPECT_EQ(models(5), 5u);
    // Scroll 40 puts the first label at 32, so it is drawn at 32 - 40 = -8, and the rest follow 32
    // units apart.
    EXPECT_EQ(s_moves, (std::vector<float>{-8, 24, 56, 88, 120}));
    FrameDestroy(chart);
}

TEST_F(ScoreHistoryTest, ChartWindowRemembersTheColumnAndFollowsTheLiveEnd) {
    Fill(0); // the chart's own first report is then an extent of 0
    const uint32_t window = Ctl(ScoreChartProc, 0, 0, 0, 600, 300, nullptr, 9);
    const uint32_t list = FrameGetChild(window, SCORE_CHART_CHILD_COLUMNS);
    const uint32_t chart = FrameGetChild(window, SCORE_CHART_CHILD_HISTORY);
    const uint32_t bar = FrameGetChild(window, SCORE_CHART_CHILD_SCROLL);
    ASSERT_TRUE(list && chart && bar);
    EXPECT_EQ(CtlDropListGetSelection(list), 0);
    // List positions and columns differ: position 0 shows column 2, and position 1, chosen next,
    // shows column 0.
    EXPECT_EQ(State(chart).column, 2u);
    FrameNotifyParent(list, CTL_DROPLIST_NOTIFY_SELECTION, reinterpret_cast<void*>(intptr_t(1)),
                      nullptr);
    EXPECT_EQ(ScoreChartLastColumn(), 0u);
    EXPECT_EQ(State(chart).column, 0u);

    // Sends a notification as if the child had raised it, so extents and scroll steps can be set
    // by hand while the table stays empty.
    auto notify = [&](uint32_t from, uint32_t id, intptr_t p1) {
        FrameNotifyParent(from, id, reinterpret_cast<void*>(p1), nullptr);
    };
    auto pos = [&] {
        int32_t p = 0;
        FrameSendMsg(bar, CTL_SCROLL_MSG_GET_POS, nullptr, &p);
        return p;
    };
    auto max = [&] {
        CtlScrollRange r{0, 0};
        FrameSendMsg(bar, CTL_SCROLL_MSG_GET_RANGE, nullptr, &r);
        return r.max;
    };
    // At the live end each growth scrolls to the newest samples.
    notify(chart, SCORE_HISTORY_NOTIFY_EXTENT, 100);
    // The bar's range is the extent plus one label step, 100 + 32.
    EXPECT_EQ(max(), 132);
    EXPECT_EQ(pos(), 132);
    // At the end of the bar the chart is sent 32 units further than the thumb, 132 + 32; scrolled
    // back, both are equal, as 204 below shows.
    EXPECT_EQ(State(chart).scroll, 164u);
    notify(chart, SCORE_HISTORY_NOTIFY_EXTENT, 300);
    EXPECT_EQ(pos(), 332);
    // Scroll steps: 32 a line, 128 a page.
    notify(bar, CTL_SCROLL_NOTIFY_PAGE_DEC, 0);
    // One page back from the live end: 332 - 128 = 204.
    EXPECT_EQ(pos(), 204);
    EXPECT_EQ(State(chart).scroll, 204u);
    notify(bar, CTL_SCROLL_NOTIFY_LINE_INC, 0);
    EXPECT_EQ(pos(), 236);
    notify(bar, CTL_SCROLL_NOTIFY_LINE_DEC, 0);
    EXPECT_EQ(pos(), 204);
    // Scrolled back: growth only extends the range.
    notify(chart, SCORE_HISTORY_NOTIFY_EXTENT, 500);
    EXPECT_EQ(max(), 532);
    EXPECT_EQ(pos(), 204);
    notify(bar, CTL_SCROLL_NOTIFY_POSITION, 99999);
    EXPECT_EQ(pos(), 532) << "the bar clamps the thumb";
    FrameDestroy(window);

    // The next window preselects the column chosen last.
    const uint32_t again = Ctl(ScoreChartProc, 0, 0, 0, 600, 300, nullptr, 9);
    EXPECT_EQ(CtlDropListGetSelection(FrameGetChild(again, SCORE_CHART_CHILD_COLUMNS)), 1);
    EXPECT_EQ(State(FrameGetChild(again, SCORE_CHART_CHILD_HISTORY)).column, 0u);
    FrameDestroy(again);
}

TEST_F(ScoreHistoryTest, WithoutLabelArtTheChartDrawsNoLabelsButTheRest) {
    HoldModels();
    // Replaces the fixture's table with the defaults, whose LabelFont returns null; the chart then
    // caches null label models and skips them when drawing.
    ScoreHistoryInstall(nullptr); // the label font's art file is not known
    const uint32_t chart = Ctl(ScoreHistoryProc, 0, 0, 0, 100, 256, nullptr, 7);
    DrawBegin(chart);
    EXPECT_EQ(State(chart).labels.size(), 5u) << "label places are still kept";
    EXPECT_EQ(Models(chart, 5), 0u) << "no label is drawn";
    EXPECT_EQ(Models(chart, 4), 3u) << "background, guide lines and time axis";
    FrameDestroy(chart);
}

namespace {
namespace scorehistorytest {
std::vector<uint32_t> s_fontRange;
} // namespace scorehistorytest
} // namespace

TEST_F(ScoreHistoryTest, TheInstalledLabelFontCutsItsGlyphsFromTheArchive) {
    // Copies the installed table and changes one entry, so font creation goes on working as
    // before.
    const FrameFontTextProcs* before = &FrameFontTextGet();
    FrameFontTextProcs fonts = *before;
    fonts.grFontSetCharRange = [](HANDLE, uint32_t first, uint32_t last, const char16_t* file) {
        // The path is turned back into its file id, which checks the archive picture without
        // comparing path text.
        s_fontRange = {first, last, ExtractArchiveFileId(file, nullptr)};
    };
    FrameFontTextInstall(&fonts);
    s_fontRange.clear();
    HANDLE font = ScoreHistoryLabelFont();
    // Put back before the assertions: a failing ASSERT leaves the test at once, and the installed
    // table would then point at a dead local.
    FrameFontTextInstall(before);
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(s_fontRange, (std::vector<uint32_t>{40, 62, SCORE_HISTORY_LABEL_FONT_ART}));
    // ScoreHistoryLabelFont hands over ownership; here no chart is there to close the font.
    HandleClose(font);
}
