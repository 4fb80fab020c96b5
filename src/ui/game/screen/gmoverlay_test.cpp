/*
 * Tests both overlay controls against a fake service table that records calls in one global
 * struct. The fixture resets that record and installs the table before each test, then puts the
 * defaults back. The fake timer only notes the requested delay and never fires, so tests call
 * GmPerfUpdateText themselves when they want a refresh. Results are checked through the recorded
 * calls and through the text or models that a frame draws on a given layer.
 */
#include "ui/game/screen/gmoverlay.h"

#include "event/frame/frameapi.h"
#include "event/frame/framecontent.h"
#include "event/frame/frameinput.h"
#include "event/frame/frametext.h"
#include "text/coded.h"
#include "ui/controls/uictledit_test_util.h"

#include <string>
#include <vector>

namespace {
namespace gmoverlaytest {

// Inputs that the fakes return, together with counts and lists of what the readouts asked for.
struct FakePerf {
    uint32_t triangles = 0, frames = 0, in = 0, out = 0;
    float cpu = 0;
    uint32_t snd[5] = {};
    int graphs = 0, released = 0;
    std::vector<std::u16string> series;
    std::vector<std::vector<float>> values;
    std::vector<float> timers; // delays asked for, in order
    int kills = 0;
    bool timerRunning = false;
    // Raised on each counter read, so one compose adds two; only zero against non-zero matters
    // here.
    int composes = 0;
};
FakePerf s_perf;
// A marker value that is compared but never dereferenced.
HANDLE const GRAPH = reinterpret_cast<HANDLE>(uintptr_t(0x5150));

// The table holds plain function pointers, so the lambdas cannot capture and share s_perf instead.
GmPerfProcs FakeProcs() {
    GmPerfProcs p{};
    p.grCounter = [](uint32_t counter, uint32_t period) {
        ++s_perf.composes;
        if (counter == 12 && period == 2)
            return s_perf.triangles;
        if (counter == 4 && period == 3)
            return s_perf.frames;
        // Any other counter and period pair fails the test, which pins the exact figures the
        // readout asks for.
        ADD_FAILURE() << "counter " << counter << " period " << period;
        return 0u;
    };
    p.msgRate = [](uint32_t d) { return d == 0 ? s_perf.in : s_perf.out; };
    p.serverCpu = [] { return s_perf.cpu; };
    p.sndInfo = [](uint32_t what) { return what < 5 ? s_perf.snd[what] : 0u; };
    p.graphCreate = [](const char16_t* title, unsigned count, const char16_t* const* names,
                       const uint32_t*, float lo, float hi) -> HANDLE {
        ++s_perf.graphs;
        EXPECT_EQ(std::u16string(title), u"Sounds");
        EXPECT_EQ(lo, 0.0f);
        EXPECT_EQ(hi, 100.0f);
        // Copies the names, so the check does not depend on how long the caller's array lives.
        for (unsigned i = 0; i < count; ++i)
            s_perf.series.push_back(names[i]);
        return GRAPH;
    };
    p.graphSetValues = [](HANDLE graph, const float* v) {
        EXPECT_EQ(graph, GRAPH);
        s_perf.values.emplace_back(v, v + GMPERF_SERIES);
    };
    p.graphRelease = [](HANDLE graph) {
        EXPECT_EQ(graph, GRAPH);
        ++s_perf.released;
    };
    p.setTimer = [](float seconds, EventHandler, uint32_t) {
        s_perf.timers.push_back(seconds);
        s_perf.timerRunning = true;
    };
    p.killTimer = [](EventHandler, uint32_t) {
        ++s_perf.kills;
        s_perf.timerRunning = false;
    };
    return p;
}

class GmPerfTest : public uiskintest::UiCtlTextTest {
  protected:
    void SetUp() override {
        UiCtlTextTest::SetUp();
        // Must come before any readout is made, or counts from an earlier test would leak into
        // this one.
        s_perf = FakePerf{};
        m_procs = FakeProcs();
        GmPerfInstall(&m_procs);
    }
    void TearDown() override {
        // The base teardown runs first, so a readout destroyed there still releases the fake graph
        // through the fake table.
        UiCtlTextTest::TearDown();
        GmPerfInstall(nullptr);
    }
    // Each call uses a fresh code, so several readouts can exist in one test.
    uint32_t Readout() { return Ctl(GmPerfProc, 0, 0, 0, 300, 20, nullptr, ++m_code); }
    // Delivers decoded text directly to the frame, without composing or decoding a line.
    static void Decoded(uint32_t frame, const char16_t* text) {
        FrameMsgTextDecoded d{0, text};
        IFrameSend(IFrameFromId(frame), FRAME_MSG_TEXT_DECODED, &d, nullptr);
    }
    GmPerfProcs m_procs{};
    uint32_t m_code = 0;
};

} // namespace gmoverlaytest
} // namespace

using namespace gmoverlaytest;

TEST_F(GmPerfTest, OneGraphAndTimerForAllReadouts) {
    const uint32_t a = Readout();
    EXPECT_EQ(s_perf.graphs, 1);
    EXPECT_EQ(s_perf.series, (std::vector<std::u16string>{u"Sounds", u"Streams", u"Scripts",
                                                          u"Memory", u"Cache Misses"}));
    EXPECT_EQ(s_perf.timers, (std::vector<float>{0.0f})); // the first text at once
    const uint32_t b = Readout();
    EXPECT_EQ(s_perf.graphs, 1);
    // Still one entry: the second readout joined the running timer instead of starting its own.
    EXPECT_EQ(s_perf.timers.size(), 1u);
    // Destroying the older readout first shows that ownership of the graph and timer rests with
    // the list, not with the readout that created them.
    FrameDestroy(a);
    EXPECT_EQ(s_perf.kills, 0);
    EXPECT_EQ(s_perf.released, 0);
    FrameDestroy(b);
    EXPECT_EQ(s_perf.kills, 1);
    EXPECT_EQ(s_perf.released, 1);
    EXPECT_FALSE(s_perf.timerRunning);
    // A new readout starts over.
    Readout();
    EXPECT_EQ(s_perf.graphs, 2);
}

TEST_F(GmPerfTest, TextTakesTheLargerTrafficAndRestartsTheTimer) {
    const uint32_t r = Readout();
    s_perf.triangles = 1200;
    s_perf.frames = 60;
    s_perf.cpu = 0.1234f;
    // Refreshes with the given traffic and returns the drawn line. Mask 0x40 is layer 6, the text
    // layer; "?" stands for anything other than exactly one drawn text.
    auto shown = [r](uint32_t in, uint32_t out) {
        s_perf.in = in;
        s_perf.out = out;
        GmPerfUpdateText();
        const std::vector<ctltest::CtlDrawn> drawn = Draw(r, 0x40, 300, 20);
        return drawn.size() == 1 ? drawn[0].text : u"?";
    };
    const std::u16string larger = shown(700, 700);
    EXPECT_NE(larger.find(u"12.34%"), std::u16string::npos);
    EXPECT_NE(larger.find(u" SrvCpu"), std::u16string::npos);
    // With the other figures fixed, equal text means equal traffic, so both orders must yield 700.
    EXPECT_EQ(shown(300, 700), larger);
    EXPECT_EQ(shown(700, 300), larger);
    EXPECT_NE(shown(1000, 0), larger); // the sum of 300 and 700 would show this
    // The 0 comes from creating the readout, and each of the four refreshes adds a 1.
    EXPECT_EQ(s_perf.timers, (std::vector<float>{0.0f, 1.0f, 1.0f, 1.0f, 1.0f}));

    // A language change decodes the stored line again without composing a new one.
    const std::u16string last = shown(1, 2);
    // Changes the inputs so that a fresh compose would produce a different line from the stored
    // one.
    s_perf.in = s_perf.out = 5000;
    s_perf.composes = 0;
    FrameMsgLanguage language{};
    IFrameSend(IFrameFromId(r), FRAME_MSG_LANGUAGE, &language, nullptr);
    EXPECT_EQ(s_perf.composes, 0);
    const std::vector<ctltest::CtlDrawn> drawn = Draw(r, 0x40, 300, 20);
    ASSERT_EQ(drawn.size(), 1u);
    EXPECT_EQ(drawn[0].text, last);
}

TEST_F(GmPerfTest, ShowsNothingUntilDecodedAndFeedsTheGraph) {
    const uint32_t r = Readout();
    // Creation alone draws no text, because the fake timer has not run a compose.
    EXPECT_TRUE(Draw(r, 0x40, 300, 20).empty());
    Decoded(r, u"12 fps");
    const std::vector<ctltest::CtlDrawn> drawn = Draw(r, 0x40, 300, 20);
    ASSERT_EQ(drawn.size(), 1u);
    EXPECT_EQ(drawn[0].text, u"12 fps");

    s_perf.snd[0] = 3;
    // Three megabytes in bytes, expected back as 3 in the fourth series.
    s_perf.snd[3] = 3 * 1024 * 1024;
    float elapsed = 0.016f;
    IFrameSend(IFrameFromId(r), FRAME_MSG_DRAW_BEGIN, &elapsed, nullptr);
    ASSERT_EQ(s_perf.values.size(), 1u);
    EXPECT_EQ(s_perf.values[0], (std::vector<float>{3, 0, 0, 3, 0}));
}

TEST_F(GmPerfTest, OverlayIgnoresTheMouseAndSurvivesAMissingColour) {
    const GmOverlayTint color = {0x80FF0000};
    const uint32_t tint = Ctl(GmOverlayProc, 0, 0, 0, 100, 100, &color, 40);
    EXPECT_EQ(FrameGetMouseFlags(tint), 0u);
    const uint32_t none = Ctl(GmOverlayProc, 0, 0, 0, 100, 100, nullptr, 41);
    EXPECT_NE(none, 0u);
    // True if the frame sets a model on layer 8, which mask 0x100 selects. The record is cleared
    // first so that only this draw counts.
    auto layer8 = [](uint32_t frame) {
        ctltest::s_ctlLayerModels.clear();
        Draw(frame, 0x100, 100, 100);
        for (const auto& [layer, count] : ctltest::s_ctlLayerModels)
            if (layer == 8 && count)
                return true;
        return false;
    };
    EXPECT_TRUE(layer8(tint));
    // Without a colour the control exists but has no material, so the layer stays empty.
    EXPECT_FALSE(layer8(none));
    FrameDestroy(tint);
    FrameDestroy(none);
}
