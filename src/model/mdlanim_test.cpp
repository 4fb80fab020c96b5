/*
 * Checks how sequence playback advances, wraps, blends and ends. The single-state tests step
 * ModelAdvanceSeqState with a Recorder, which collects the reported windows in order so that they
 * can be compared or counted. The blend and layer tests fill a ModelAnim by hand, point it at a
 * local flag word and drive ModelAdvanceSequences with no event receiver. The last test uses the
 * model clock, which outlives a test, so it resets the clock before and after.
 */
#include "model/mdlanim.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct Window {
    char kind; // 's' sound, 'e' event
    int32_t from, to;
    bool operator==(const Window& o) const {
        return kind == o.kind && from == o.from && to == o.to;
    }
};

struct Recorder : IModelSeqEvents {
    void OnSoundWindow(const ModelSequence*, int32_t from, int32_t to) override {
        windows.push_back({'s', from, to});
    }
    void OnEventWindow(const ModelSequence*, int32_t from, int32_t to) override {
        windows.push_back({'e', from, to});
    }
    std::vector<Window> windows;
};

// Turns the windows into text, such as "s[0,500) e[1000,1500) ", so that a failed comparison
// prints both lists in full. Order counts: the same windows in another order give another string.
std::string Show(const std::vector<Window>& w) {
    std::string out;
    for (const Window& x : w)
        out += std::string(1, x.kind) + "[" + std::to_string(x.from) + "," + std::to_string(x.to) +
               ") ";
    return out;
}

// Builds a sequence from the three values these tests vary. With the default loopStart of 0 a loop
// returns to the first tick of the sequence.
ModelSequence Seq(int32_t start, int32_t end, uint32_t loopStart = 0) {
    return ModelSequence{1, 0, uint32_t(start), uint32_t(end), 1.0f, loopStart, 0, nullptr};
}

} // namespace

// Each row gives the start time t0, the step d, and the expected result, time and windows. With a
// loop start of 50000, 90000 + 30000 passes the end by 20000 and lands at 50000 + 20000 = 70000.
// Going back, 10000 - 25000 = -15000 is brought up by the loop length of 60000 to 45000. A step
// over several loops, 900 + 2350 = 3250 on a length of 1000, lands at 250 and reports one tail
// window and one window from the loop start, not one per loop.
TEST(ModelAnimTest, AdvanceOneStateTable) {
    struct Case {
        const char* what;
        ModelSequence seq;
        uint32_t flags;
        int32_t t0, d;
        int result;
        int32_t time;
        std::vector<Window> windows;
    } cases[] = {
        {"inside", Seq(1000, 101000), 0, 1000, 500, 1, 1500, {{'s', 0, 500}, {'e', 1000, 1500}}},
        {"loop with loop start: 0.9 s + 0.3 s lands at 0.7 s",
         Seq(0, 100000, 50000),
         0,
         90000,
         30000,
         1,
         70000,
         {{'s', 90000, 100000}, {'e', 90000, 100000}, {'s', 50000, 70000}, {'e', 50000, 70000}}},
        {"exactly on the end stays there without the loop window",
         Seq(0, 100000),
         0,
         90000,
         10000,
         1,
         100000,
         {{'s', 90000, 100000}, {'e', 90000, 100000}}},
        {"from the end wraps",
         Seq(0, 100000),
         0,
         100000,
         10000,
         1,
         10000,
         {{'s', 100000, 100000}, {'e', 100000, 100000}, {'s', 0, 10000}, {'e', 0, 10000}}},
        {"backwards inside the span just moves",
         Seq(0, 100000, 40000),
         0,
         50000,
         -30000,
         1,
         20000,
         {{'s', 50000, 20000}, {'e', 50000, 20000}}},
        {"backwards before the start wraps from the end",
         Seq(0, 100000, 40000),
         0,
         10000,
         -25000,
         1,
         45000,
         {{'s', 10000, 100000}, {'e', 10000, 100000}, {'s', 40000, 45000}, {'e', 40000, 45000}}},
        {"several loops in one step",
         Seq(0, 1000),
         0,
         900,
         2350,
         1,
         250,
         {{'s', 900, 1000}, {'e', 900, 1000}, {'s', 0, 250}, {'e', 0, 250}}},
        {"held reaching the end fires the last window",
         Seq(0, 1000),
         SEQ_HOLD,
         900,
         500,
         1,
         1000,
         {{'s', 900, 1000}, {'e', 900, 1000}}},
        {"held at its end is over", Seq(0, 1000), SEQ_HOLD, 1000, 500, 0, 1000, {}},
        {"held going back before the start jumps to the end",
         Seq(100, 1000),
         SEQ_HOLD,
         200,
         -500,
         1,
         1000,
         {{'s', 100, 900}, {'e', 200, 1000}}},
        {"frozen with a span", Seq(0, 1000), SEQ_FROZEN, 300, 500, 1, 300, {}},
        {"frozen without a span", Seq(5, 5), SEQ_FROZEN, 5, 500, 0, 5, {}},
        {"zero length", Seq(5, 5), 0, 5, 10, 0, 15, {}},
        {"loop start equal to the length holds the last frame",
         Seq(0, 1000, 1000),
         0,
         900,
         300,
         1,
         1000,
         {{'s', 900, 1000}, {'e', 900, 1000}}},
        {"loop start past the length holds too", Seq(0, 1000, 5000), 0, 1000, 300, 0, 1000, {}},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The state points at the row's own sequence, so the row has to outlive the advance.
        ModelSeqState state{c.flags, c.t0, &c.seq};
        Recorder rec;
        EXPECT_EQ(ModelAdvanceSeqState(&state, c.d, &rec), c.result);
        EXPECT_EQ(state.time, c.time);
        EXPECT_EQ(Show(rec.windows), Show(c.windows));
    }
}

TEST(ModelAnimTest, LoopEndingExactlyFiresEachEventOnce) {
    // Every event time must be crossed once per loop, however the frames fall.
    ModelSequence seq = Seq(0, 1000, 200);
    // The steps fall differently on the loop of 200 to 1000: 100 lands exactly on the end, 150 and
    // 37 step over it, and 800 is one full loop.
    for (int32_t step : {100, 150, 800, 37}) {
        SCOPED_TRACE(step);
        ModelSeqState state{0, 0, &seq};
        Recorder rec;
        int32_t advanced = 0;
        while (advanced < 5 * 800 + 1000) {
            ModelAdvanceSeqState(&state, step, &rec);
            advanced += step;
        }
        // Count how often tick 600 (inside the loop) was crossed: once per 800 ticks looped.
        int hits = 0;
        // The half-open test matters when a frame lands on 600: the window ending there does not
        // count it and the one starting there does, which makes one hit.
        for (const Window& w : rec.windows)
            hits += w.kind == 'e' && w.from <= 600 && 600 < w.to;
        const int64_t total = advanced; // from 0
        // Tick 600 is crossed when the total passes 600, 1400, 2200 and so on. For step 100 the
        // total is 5000, so (5000 - 601) / 800 + 1 = 5 + 1 = 6. The condition gives 0 for a total
        // that has not passed 600.
        const int expected = int((total - 600 + 799) / 800 > 0 ? (total - 600 - 1) / 800 + 1 : 0);
        EXPECT_EQ(hits, expected);
    }
}

// With ratio 1 and no ramp-in, the weight is the time left over the ramp-out: 15000 / 20000 =
// 0.75, then 5000 / 20000 = 0.25. The blend state also plays on meanwhile, from 500 to 5500.
TEST(ModelAnimTest, CrossfadeRampsLinearlyToZeroAndEnds) {
    ModelSequence a = Seq(0, 1000000), b = Seq(0, 1000000);
    uint32_t flags = 0;
    ModelAnim anim;
    anim.modelFlags = &flags;
    anim.primary = {SEQ_NO_CROSSFADE, 0, &a};
    anim.blend = {0, 500, &b};
    anim.blendTime = MODEL_CROSSFADE_TICKS;
    anim.rampOut = MODEL_CROSSFADE_TICKS;
    anim.blendRatio = 1;
    EXPECT_FLOAT_EQ(ModelAdvanceSequences(&anim, 5000, nullptr), 0.75f);
    EXPECT_EQ(anim.blend.time, 5500);
    EXPECT_TRUE(flags & MODEL_FLAG_CHANGED);
    EXPECT_FLOAT_EQ(ModelAdvanceSequences(&anim, 10000, nullptr), 0.25f);
    // Reaching the blend time exactly ends it in that frame.
    EXPECT_EQ(ModelAdvanceSequences(&anim, 5000, nullptr), 0.0f);
    EXPECT_EQ(anim.blendTime, 0);
    EXPECT_EQ(anim.blendElapsed, 0);
}

// Both ramps scale the ratio of 0.5. The first step gives 0.5 * 10000 / 20000 = 0.25; the seventh
// has 30000 ticks left of a 40000 ramp-out, so 0.5 * 0.75 = 0.375. The step that reaches 100000
// ends the blend and clears the request flag.
TEST(ModelAnimTest, RequestedBlendRampsInAndOut) {
    ModelSequence a = Seq(0, 1000000), b = Seq(0, 1000000);
    uint32_t flags = MODEL_FLAG_BLEND_REQUESTED;
    ModelAnim anim;
    anim.modelFlags = &flags;
    anim.primary = {SEQ_NO_CROSSFADE, 0, &a};
    anim.blend = {0, 0, &b};
    anim.blendTime = 100000;
    anim.rampIn = 20000;
    anim.rampOut = 40000;
    anim.blendRatio = 0.5f;
    // Ramp-in over 0.2 s, full ratio until 0.6 s, ramp-out to the end at 1 s.
    const float expect[] = {0.25f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.375f, 0.25f, 0.125f, 0.0f};
    for (float e : expect)
        EXPECT_FLOAT_EQ(ModelAdvanceSequences(&anim, 10000, nullptr), e) << anim.blendElapsed;
    EXPECT_FALSE(flags & MODEL_FLAG_BLEND_REQUESTED);
    EXPECT_EQ(anim.blendTime, 0);
}

// The weight is 0.5 at the seam and falls to 0 over MODEL_SEAM_TICKS on either side, so 4000 ticks
// away it is 0.5 * (1 - 4000 / 10000) = 0.3. Just after the start the blend state shows the end of
// the sequence, and just before the end it shows the start. A blendTime of -1 marks a row where no
// blend may be set up.
TEST(ModelAnimTest, SeamSmoothingOnlyForLongUnheldLoops) {
    struct Case {
        const char* what;
        ModelSequence seq;
        uint32_t flags;
        int32_t time; // after the advance of 1000
        float w;
        int32_t blendTime;
    } cases[] = {
        {"near the start", Seq(0, 100000), 0, 4000, 0.3f, 100000},
        {"near the end", Seq(0, 100000), 0, 96000, 0.3f, 0},
        {"middle", Seq(0, 100000), 0, 50000, 0.0f, -1},
        {"0.2 s or shorter", Seq(0, 20000), 0, 1000, 0.0f, -1},
        {"with a loop start", Seq(0, 100000, 10), 0, 4000, 0.0f, -1},
        {"held", Seq(0, 100000), SEQ_HOLD, 4000, 0.0f, -1},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        uint32_t flags = 0;
        ModelAnim anim;
        anim.modelFlags = &flags;
        anim.primary = {c.flags, c.time - 1000, &c.seq};
        const float w = ModelAdvanceSequences(&anim, 1000, nullptr);
        EXPECT_FLOAT_EQ(w, c.w);
        if (c.blendTime >= 0) {
            EXPECT_EQ(anim.blend.seq, &c.seq);
            EXPECT_EQ(anim.blend.time, c.blendTime);
            // The seam weight comes back as the return value alone; the ratio of a timed blend
            // stays untouched.
            EXPECT_EQ(anim.blendRatio, 0.0f);
        } else {
            EXPECT_EQ(anim.blend.seq, nullptr);
        }
    }
}

TEST(ModelAnimTest, EndedLayersLeaveAndTheRestKeepOrder) {
    ModelSequence held = Seq(0, 1000), zero = Seq(7, 7), loop = Seq(0, 1000);
    uint32_t flags = 0;
    ModelAnim anim;
    anim.modelFlags = &flags;
    anim.layers.Add({SEQ_HOLD, 950, &held, 1, 1});
    anim.layers.Add({0, 0, &loop, 2, 1});
    anim.layers.Add({0, 7, &zero, 3, 1});
    anim.layers.Add({SEQ_HOLD, 990, &held, 4, 1});
    anim.layers.Add({0, 0, &loop, 5, 1});
    // The held layers at 950 and 990 are clamped to 1000 in this step, which still counts as
    // alive. They report their end one step later, so four layers remain here and two after the
    // next call.
    ModelAdvanceSequences(&anim, 100, nullptr); // the zero-length layer goes at once
    ASSERT_EQ(anim.layers.Count(), 4u);
    ModelAdvanceSequences(&anim, 100, nullptr); // both held layers are at their end now
    ASSERT_EQ(anim.layers.Count(), 2u);
    EXPECT_EQ(anim.layers[0].bone, 2u);
    EXPECT_EQ(anim.layers[1].bone, 5u);
}

TEST(ModelAnimTest, ClockRunsPastSixHoursWithoutWrapping) {
    ModelClockReset();
    // Seven hours of 60 frames a second.
    for (int i = 0; i < 7 * 3600; ++i)
        for (int f = 0; f < 60; ++f)
            ModelClockAdvance(1666);
    // This is 2518992000 ticks, above the 32-bit limit of 2147483647, which the clock passes
    // shortly before six hours. Taken modulo 200000 it gives 192000, so a clock cut to 32 bits
    // would fail here.
    EXPECT_EQ(ModelClockGet(), int64_t(7) * 3600 * 60 * 1666);
    EXPECT_GT(ModelClockGet(), int64_t(INT32_MAX));
    const int32_t t = ModelClockTime(200000);
    EXPECT_EQ(t, int32_t(ModelClockGet() % 200000));
    EXPECT_GE(t, 0);
    EXPECT_EQ(ModelClockTime(0), 0);
    ModelClockReset();
}
