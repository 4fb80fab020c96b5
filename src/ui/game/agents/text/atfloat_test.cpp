/*
 * Tests the floating texts on two levels. The first tests check the pure steps with plain values:
 * glyphs, quads, materials, curves, scale and nudging. The later ones create real controls through
 * their frame procedures, send render ticks and decoded texts by hand, and watch the offset, the
 * measured size and AtFloatCount. That count is shared by the whole process, so a test should end
 * with its floats gone, or the next one starts with strangers in the list.
 */
#include "ui/game/agents/text/atfloat.h"

#include "agentview/avapi.h"
#include "event/frame/frame_seams_test_util.h"
#include "event/frame/framecontent.h"
#include "event/frame/frametext.h"
#include "ui/game/agents/text/at_test_util.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <map>
#include <string>
#include <vector>

namespace {
namespace atfloattest {

// Copies just the glyphs that were written, so a wrong count fails the comparison as well as a
// wrong glyph.
std::vector<uint8_t> Glyphs(int32_t value) {
    uint8_t g[AT_NUMBER_MAX_CHARS] = {};
    const unsigned n = AtNumberGlyphs(value, g);
    return std::vector<uint8_t>(g, g + n);
}

class AtFloatTest : public attest::AtTest {
  protected:
    // Sends one render tick straight to the frame. False means that this tick ended the float,
    // after which pointers to its control must not be used.
    static bool Tick(uint32_t frame, float seconds) {
        FrameMsgRenderTick tick = {seconds, seconds, nullptr};
        IFrameSend(IFrameFromId(frame), FRAME_MSG_RENDER_TICK, &tick, nullptr);
        return FrameIsValid(frame);
    }
    // Ticks until the frame is gone; the number of ticks it survived.
    static int TicksLived(uint32_t frame, float seconds) {
        int ticks = 0;
        // The bound of 1000 keeps a float that does not end from hanging the test. The tick that
        // ends the frame is not counted.
        while (ticks < 1000 && Tick(frame, seconds))
            ++ticks;
        return ticks;
    }
};

} // namespace atfloattest
} // namespace

using namespace atfloattest;

// Covers the bare zero, both signs and the cut to five digits. INT_MIN has the magnitude
// 2147483648, which does not fit in an int32_t; its last five digits are 83648.
TEST(AtNumber, GlyphsFromLeftToRight) {
    struct Case {
        int32_t value;
        std::vector<uint8_t> glyphs;
    } cases[] = {
        {0, {0}},
        {7, {11, 7}},
        {-1234, {10, 1, 2, 3, 4}},
        {123456, {11, 2, 3, 4, 5, 6}}, // the five lowest digits
        {100000, {11, 0, 0, 0, 0, 0}},
        {-99999, {10, 9, 9, 9, 9, 9}},
        {INT_MIN, {10, 8, 3, 6, 4, 8}},
        {INT_MAX, {11, 8, 3, 6, 4, 7}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Glyphs(c.value), c.glyphs) << c.value;
}

TEST(AtNumber, QuadsOverlapByHalfAndUseTheirGlyphCells) {
    FrameModelVertex v[AT_NUMBER_MAX_CHARS * 4];
    ASSERT_EQ(AtNumberQuads(-5, v), 2u);
    // Two characters: x from -16, advancing by 16, each 32 wide.
    EXPECT_FLOAT_EQ(v[0].x, -16);
    EXPECT_FLOAT_EQ(v[1].x, 16);
    EXPECT_FLOAT_EQ(v[4].x, 0);
    EXPECT_FLOAT_EQ(v[5].x, 32);
    // The minus sign, glyph 10: column 2, row 2; the cell's bottom at y 0.
    EXPECT_FLOAT_EQ(v[0].u, 0.5f);
    EXPECT_FLOAT_EQ(v[0].v, 0.5f);
    EXPECT_FLOAT_EQ(v[0].y, 32);
    EXPECT_FLOAT_EQ(v[2].v, 0.75f);
    EXPECT_FLOAT_EQ(v[2].y, 0);
    // The digit 5: column 1, row 1.
    EXPECT_FLOAT_EQ(v[4].u, 0.25f);
    // Vertex 7 is the bottom right corner of the second quad, one cell further in both directions
    // than the top left of the digit 5.
    EXPECT_FLOAT_EQ(v[7].u, 0.5f);
    EXPECT_FLOAT_EQ(v[7].v, 0.5f);
}

// The rows with kinds 1, 2 and -4 vary the sign and the source to show that neither matters there.
// For kind 0 the source matters once the value is 0 or less.
TEST(AtNumber, MaterialByKindValueAndSource) {
    struct Case {
        int32_t kind, value;
        bool friendly;
        unsigned material;
    } cases[] = {
        {0, 5, false, 0}, {0, 5, true, 0},  {2, -5, false, 1}, {2, 5, true, 1},
        {1, 5, false, 2}, {-4, 0, true, 2}, {0, 0, false, 3},  {0, -5, false, 3},
        {0, 0, true, 4},  {0, -5, true, 4},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AtNumberMaterial(c.kind, c.value, c.friendly), c.material)
            << c.kind << " " << c.value << " " << c.friendly;
}

TEST(AtCurve, EvaluatesLinearAndSmoothKeys) {
    const AtCurveKey keys[] = {{0, 0}, {1, 10}, {2, 30}, {3, 60}};
    const AtCurve linear = {keys, 4, false}, smooth = {keys, 4, true};
    struct Case {
        // The times -1 and 4 lie outside the keys and have to give the end values.
        float t, linear;
    } cases[] = {{-1, 0}, {0, 0}, {0.5f, 5}, {1, 10}, {1.5f, 20}, {3, 60}, {4, 60}};
    for (const auto& c : cases) {
        // The smooth curve is compared at keys only, as it leaves the straight line between them.
        EXPECT_FLOAT_EQ(AtCurveEval(linear, c.t), c.linear) << c.t;
        // The smooth curve passes through the same keys.
        if (c.t == 0 || c.t == 1 || c.t == 3) {
            EXPECT_NEAR(AtCurveEval(smooth, c.t), c.linear, 1e-5f) << c.t;
        }
    }
    // Catmull-Rom between keys 1 and 2 with keys 0 and 3 around them.
    const float u = 0.5f, p0 = 0, p1 = 10, p2 = 30, p3 = 60;
    const float expected =
        p1 + u * (0.5f * (p2 - p0) +
                  u * ((p0 + 2 * p2 - 0.5f * (p3 + 5 * p1)) + u * 0.5f * (p3 + 3 * p1 - p0 - 3 * p2)));
    EXPECT_NEAR(AtCurveEval(smooth, 1.5f), expected, 1e-5f);
    EXPECT_FLOAT_EQ(AtCurveEval(AtCurve{nullptr, 0, true}, 1), 0);
    // A single key makes a constant curve, even for a time far beyond it.
    EXPECT_FLOAT_EQ(AtCurveEval(AtCurve{keys + 1, 1, true}, 5), 10);
    const AtCurveKey same[] = {{1, 4}, {1, 8}};
    EXPECT_FLOAT_EQ(AtCurveEval(AtCurve{same, 2, false}, 1), 4); // equal times: u is 0
}

TEST(AtCurve, SplinesLastAQuarterPastOneSecond) {
    for (unsigned s = 0; s < FLOATER_SPLINES; ++s)
        EXPECT_FLOAT_EQ(AtSplineDuration(s), 1.25f) << s;
    // Positive numbers start almost transparent, the others opaque.
    EXPECT_FLOAT_EQ(AtCurveEval(AtSplineCurves(0)[1], 0), 0.001f);
    EXPECT_FLOAT_EQ(AtCurveEval(AtSplineCurves(1)[1], 0), 1);
    // The y curve of spline 2 has a single key, so any time gives that value.
    EXPECT_FLOAT_EQ(AtCurveEval(AtSplineCurves(2)[2], 0.7f), 22.1021f);
    EXPECT_FLOAT_EQ(AtCurveEval(AtSplineCurves(0)[2], 1.25f), 150);
}

// With the preference at 100 the middle factor is 1.5 and at distance 0 the last one is 1.1. The
// far distance makes the product negative, so the lower limit of 0.5 holds, as it does for a
// distance that is not a number.
TEST(AtFloatScale, FollowsFontSizePreferenceAndDistance) {
    EXPECT_FLOAT_EQ(AtFloatBaseScale(1, 100, true, 0), 1.5f * 1.1f);
    EXPECT_FLOAT_EQ(AtFloatBaseScale(2, 100, true, 0), 0.5f * 1.5f * 1.1f);
    EXPECT_FLOAT_EQ(AtFloatBaseScale(0.5f, 100, false, 0), 1.5f); // never above 1 for the font
    EXPECT_FLOAT_EQ(AtFloatBaseScale(1, 0, false, 0), 0.7f);
    EXPECT_FLOAT_EQ(AtFloatBaseScale(1, 100, true, 1.0e12f), 0.5f); // far away
    EXPECT_FLOAT_EQ(AtFloatBaseScale(1, 100, true, NAN), 0.5f);
}

TEST(AtFloatNudge, MovesByWholeWidthsUntilFree) {
    const Rect2f a = {0, 0, 40, 10}, b = {40, 0, 80, 10};
    const Rect2f* others[] = {&a, &b};
    Rect2f r = {0, 0, 40, 10};
    // Going right, the first step lands on b and the second, at 80, merely touches its edge, which
    // is no overlap. Going left, one step is enough.
    EXPECT_FLOAT_EQ(AtNudgeRect(&r, others, 2, false), 80);
    EXPECT_FLOAT_EQ(r.x0, 80);
    r = {0, 0, 40, 10};
    EXPECT_FLOAT_EQ(AtNudgeRect(&r, others, 2, true), -40);
    // Shares the sides of a but lies higher, so there is nothing to step away from.
    r = {0, 20, 40, 30};
    EXPECT_FLOAT_EQ(AtNudgeRect(&r, others, 2, false), 0);
    r = {0, 0, 0, 10}; // no width: nothing to move by
    EXPECT_FLOAT_EQ(AtNudgeRect(&r, others, 2, false), 0);
}

// Ticks of 0.25 s make steps of 10 and 6.25, which floats hold exactly. Five and eight of them
// reach exactly the travel of 50, which a text survives; the next tick ends it.
TEST_F(AtFloatTest, TextRisesUntilItsTravelIsDone) {
    struct Case {
        uint32_t fast;
        float tick;
        int ticks; // that it survives
    } cases[] = {
        {1, 0.25f, 5}, // 40 units/s: 1.25 s
        {0, 0.25f, 8}, // 25 units/s: 2 s
    };
    for (const auto& c : cases) {
        const UiMsgAgentFloatText record = {0, 3, u"hit", 0xFFFF0000u, 0, c.fast};
        const uint32_t text = Ctl(AtFloatProc, 0, 0, 0, 50, 20, &record, AT_CODE_FLOAT + 1);
        EXPECT_EQ(AtFloatCount(), 1u);
        // Start disables the frame, so a floating text takes no input.
        EXPECT_FALSE(FrameIsEnabled(text));
        EXPECT_EQ(TicksLived(text, c.tick), c.ticks) << c.fast;
        EXPECT_EQ(AtFloatCount(), 0u);
    }
}

TEST_F(AtFloatTest, NumbersEndWithTheirSpline) {
    // A positive value, zero and a negative one, which together use both number splines.
    for (int32_t value : {25, 0, -3}) {
        UiMsgAgentFloatNumber record = {};
        // Goes through uint32_t as the control expects: the low 32 bits carry the sign.
        record.value = uintptr_t(uint32_t(value));
        const uint32_t number = Ctl(AtNumberProc, 0, 0, 0, 50, 20, &record, AT_CODE_FLOAT + 2);
        // 1.25 s at 0.1 s a tick; the last key's opacity of 0 ends it at 1.25 s at the latest.
        const int lived = TicksLived(number, 0.1f);
        // Twelve ticks make 1.2 s and the thirteenth passes 1.25 s. The range leaves room for the
        // rounding of 0.1.
        EXPECT_GE(lived, 11) << value;
        EXPECT_LE(lived, 12) << value;
    }
    EXPECT_EQ(AtFloatCount(), 0u);
}

TEST_F(AtFloatTest, AnIconMakesANumberWider) {
    // Creates a number, measures it and destroys it again, so the numbers compared do not nudge
    // each other.
    auto width = [this](uint32_t icon, uint32_t mode) {
        UiMsgAgentFloatNumber record = {};
        record.value = 1234;
        record.icon = icon;
        record.iconMode = mode;
        const uint32_t number = Ctl(AtNumberProc, 0, 0, 0, 50, 20, &record, AT_CODE_FLOAT + 3);
        const float w = Measure(number, 0, 0).x;
        FrameDestroy(number);
        return w;
    };
    const float plain = width(0, 0);
    ASSERT_GT(plain, 0);
    // Five characters are 80 wide; the icon adds 42 whatever the base scale.
    EXPECT_FLOAT_EQ(width(9, AT_ICON_MODE_DRAW) / plain, (80.0f + 42.0f) / 80.0f);
    EXPECT_FLOAT_EQ(width(0, AT_ICON_MODE_DRAW), plain); // no icon given
}

// Covers a null text and a null record for each way a float can be created. The two model texts
// get no decoded text at all, yet have to be listed and ticked like the rest.
TEST_F(AtFloatTest, RecordsWithoutTextsOrAtAllAreHarmless) {
    const UiMsgAgentFloatText noText = {5, 0, nullptr, 0, 0, 1};
    const uint32_t a = Ctl(AtFloatProc, 0, 0, 0, 50, 20, &noText, AT_CODE_FLOAT + 4);
    const uint32_t b = Ctl(AtFloatProc, 0, 0, 0, 50, 20, nullptr, AT_CODE_FLOAT + 5);
    const uint32_t c = Ctl(AtNumberProc, 0, 0, 0, 50, 20, nullptr, AT_CODE_FLOAT + 6);
    const uint32_t d = Ctl(AtModelTextProc, 0, 0, 0, 50, 20, nullptr, AT_CODE_FLOAT + 7);
    const UiMsgAgentFloatModel model = {.agent = 5};
    const uint32_t e = Ctl(AtModelTextProc, 0, 0, 0, 50, 20, &model, AT_CODE_FLOAT + 8);
    for (uint32_t f : {a, b, c, d, e})
        EXPECT_NE(AtFromFrame(f), nullptr);
    EXPECT_EQ(AtFloatCount(), 5u);
    // None lingers: each ends with its motion.
    for (uint32_t f : {a, b, c, d, e})
        EXPECT_LT(TicksLived(f, 0.1f), 25);
    EXPECT_EQ(AtFloatCount(), 0u);
}

// All three texts want the same place. The first has nothing to avoid and stays, the second goes
// to one side and the third to the other. The side is kept in a process-wide flag that earlier
// tests may have flipped, so the second is checked by distance and the third against the second.
TEST_F(AtFloatTest, NewTextsStepAsideTakingTurnsLeftAndRight) {
    // One agent whose head projects onto the middle of the parent, at depth 1.
    attest::s_world = {{9, {0, 0, 101}}};
    const UiMsgAgentFloatText record = {9, 0, u"hit", 0xFFFF0000u, 0, 1};
    std::vector<const AtBase*> texts;
    for (uint32_t i = 0; i < 3; ++i)
        texts.push_back(AtFromFrame(Ctl(AtFloatProc, 0, 0, 0, 50, 20, &record, AT_CODE_FLOAT + i)));
    const Rect2f first = texts[0]->rect;
    const float w = first.x1 - first.x0;
    ASSERT_GT(w, 3); // the text and its margin
    EXPECT_FLOAT_EQ(texts[0]->offset.x, 0);
    // One width and four more, one way and then the other.
    EXPECT_FLOAT_EQ(std::fabs(texts[1]->offset.x), w + 4);
    EXPECT_FLOAT_EQ(texts[2]->offset.x, -texts[1]->offset.x);
    EXPECT_FALSE(AtRectsOverlap(texts[1]->rect, first));
    EXPECT_FALSE(AtRectsOverlap(texts[2]->rect, first));
}

// Each further decode replaces the text and restarts the clock, but must not add a second entry to
// the list.
TEST_F(AtFloatTest, ModelTextStartsOnceWhateverTimesItIsDecoded) {
    attest::s_world = {{9, {0, 0, 101}}};
    const UiMsgAgentFloatModel record = {.agent = 9, .text = u"Vanquished", .colour = 0xFFFFFFFFu};
    const uint32_t text = Ctl(AtModelTextProc, 0, 0, 0, 50, 20, &record, AT_CODE_FLOAT + 1);
    // The fixture decodes at once, so it has started already.
    EXPECT_EQ(AtFloatCount(), 1u);
    auto decoded = [&](const char16_t* s) {
        // Sends the message by hand, as a later decode of the same text would.
        FrameMsgTextDecoded d = {0, s};
        IFrameSend(IFrameFromId(text), FRAME_MSG_TEXT_DECODED, &d, nullptr);
    };
    decoded(u"Vanquished");
    EXPECT_EQ(AtFloatCount(), 1u);
    const float wide = Measure(text, 0, 0).x;
    EXPECT_GT(wide, 0);
    decoded(u"Won");
    EXPECT_EQ(AtFloatCount(), 1u);
    EXPECT_LT(Measure(text, 0, 0).x, wide); // the newer text replaces the older
    // A null text is taken as empty: the float stays listed and still runs out by itself.
    decoded(nullptr);
    EXPECT_EQ(AtFloatCount(), 1u);
    EXPECT_LE(TicksLived(text, 0.1f), 13);
    EXPECT_EQ(AtFloatCount(), 0u);
}

// Text models of their own, counted, so that a test sees which one a layer holds.
static std::map<FrameModel*, int> s_textModels;
// Only the addresses of these bytes serve as models; nothing is read through them.
static char s_textModelTokens[8];
static unsigned s_nextTextModel;
static std::vector<FrameModel*> s_modelLayer; // what the last build put on the model layer

TEST_F(AtFloatTest, ModelTextShowsTheModelOfItsLatestDecode) {
    s_textModels.clear();
    // Stands in for the text builder: each character is 8 wide, and each build hands out a new
    // token.
    FrameSeamsGet().textBuild = [](uint32_t, const char16_t* s, const Rect2f&, uint32_t, uint32_t,
                                   CArray<FrameModel*>* models, Rect2f* extent) {
        *extent = Rect2f{0, 0, 8.0f * float(std::char_traits<char16_t>::length(s)), 20};
        // Without a list the caller is just measuring, so no model is handed out or counted.
        if (models) {
            FrameModel* m = reinterpret_cast<FrameModel*>(
                &s_textModelTokens[s_nextTextModel++ % sizeof s_textModelTokens]);
            // The count starts at 1, the reference that passes to the caller with the model.
            s_textModels[m] = 1;
            models->Add(m);
        }
        return true;
    };
    FrameRendererProcs& r = frametest::TestRenderer();
    // These two keep the count for each model, so that a missing or a doubled release shows at the
    // end.
    r.modelAddRef = [](FrameModel* m) { ++s_textModels[m]; };
    r.modelRelease = [](FrameModel* m) { --s_textModels[m]; };
    r.modelSetColor = [](FrameModel*, uint32_t) {};
    r.modelSetWorldMatrix = [](FrameModel*, const float*) {};
    s_modelLayer.clear();
    FrameSeamsGet().contentAddModels = [](Frame*, unsigned layer, unsigned count,
                                          FrameModel* const* models) {
        // Layer 1 is where the float puts its models; the other layers are ignored.
        if (layer == 1)
            s_modelLayer.assign(models, models + count);
    };
    attest::s_world = {{9, {0, 0, 101}}};
    const UiMsgAgentFloatModel record = {.agent = 9, .text = u"Vanquished", .colour = 0xFFFFFFFFu};
    const uint32_t text = Ctl(AtModelTextProc, 0, 0, 0, 50, 20, &record, AT_CODE_FLOAT + 1);
    // Runs a content tick first, so the layer is rebuilt if needed before it is read.
    auto shown = [] {
        IFrameContentTick(0);
        return s_modelLayer;
    };
    // Start hides the float, so one tick has to place it before its content can be looked at.
    ASSERT_TRUE(Tick(text, 0.1f));
    ASSERT_TRUE(FrameIsShown(text));
    const std::vector<FrameModel*> first = shown();
    ASSERT_EQ(first.size(), 1u);
    FrameMsgTextDecoded d = {0, u"Won"};
    IFrameSend(IFrameFromId(text), FRAME_MSG_TEXT_DECODED, &d, nullptr);
    // The second decode hides the float again, hence another tick before looking.
    ASSERT_TRUE(Tick(text, 0.1f));
    const std::vector<FrameModel*> second = shown();
    ASSERT_EQ(second.size(), 1u);
    // The layer holds the newer text's model, not the released one of the older text.
    EXPECT_NE(second[0], first[0]);
    // The float gives its reference back when it is destroyed, and the content tick lets the frame
    // system finish with the layer. After that, each model handed out has to be at 0.
    FrameDestroy(text);
    IFrameContentTick(0);
    for (const auto& [model, refs] : s_textModels)
        EXPECT_EQ(refs, 0) << "a text model left held";
}

// After each decode the clock starts again at 0 and one tick of 0.1 s follows, so the offset has
// to match the one after the first tick. If the motion were carried over, y would grow by the
// curve's value with each decode.
TEST_F(AtFloatTest, AModelTextDecodedAgainKeepsItsPlace) {
    // Agent 9 in view, agent 8 without one (its text is never placed).
    attest::s_world = {{9, {0, 0, 101}}};
    // The two agents go different ways through the code: a placed text has a real rect, while for
    // agent 8 the offset has to be restored without any placement.
    for (uint32_t agent : {9u, 8u}) {
        const UiMsgAgentFloatModel record = {
            .agent = agent, .text = u"Vanquished", .colour = 0xFFFFFFFFu};
        const uint32_t text = Ctl(AtModelTextProc, 0, 0, 0, 50, 20, &record, AT_CODE_FLOAT + 1);
        ASSERT_EQ(AtFloatCount(), 1u);
        const AtBase* t = AtFromFrame(text);
        ASSERT_TRUE(Tick(text, 0.1f));
        const Coord2f placed = t->offset;
        for (const char16_t* again : {u"Won", u"Vanquished"}) {
            FrameMsgTextDecoded d = {0, again};
            IFrameSend(IFrameFromId(text), FRAME_MSG_TEXT_DECODED, &d, nullptr);
            ASSERT_TRUE(Tick(text, 0.1f));
            EXPECT_FLOAT_EQ(t->offset.x, placed.x) << agent;
            EXPECT_FLOAT_EQ(t->offset.y, placed.y) << agent;
        }
        // Destroyed before the next agent's turn, so that the new text is alone and is not nudged.
        FrameDestroy(text);
        EXPECT_EQ(AtFloatCount(), 0u);
    }
}

// Destroys each kind from outside, before its motion is done, and checks that it leaves the list
// at once and not at some later tick.
TEST_F(AtFloatTest, AFloatDestroyedBeforeItsEndLeavesTheFloatersAtOnce) {
    attest::s_world[5] = {0, 0, 1};
    const UiMsgAgentFloatText text = {5, 3, u"hit", 0xFFFF0000u, 0, 1};
    UiMsgAgentFloatNumber number = {.agent = 5};
    number.value = 12;
    const UiMsgAgentFloatModel model = {.agent = 5, .text = u"model"};
    struct Case {
        const char* what;
        FrameProc proc;
        const void* record;
    } cases[] = {
        {"text", AtFloatProc, &text},
        {"number", AtNumberProc, &number},
        {"model text", AtModelTextProc, &model},
    };
    for (const Case& c : cases) {
        const uint32_t gone = Ctl(c.proc, 0, 0, 0, 50, 20, c.record, AT_CODE_FLOAT + 1);
        // One tick gives the float a chance to be placed, so its rect would be in the way if it
        // stayed listed.
        Tick(gone, 0.1f);
        EXPECT_EQ(AtFloatCount(), 1u) << c.what;
        FrameDestroy(gone);
        EXPECT_EQ(AtFloatCount(), 0u) << c.what;
        // A new float steps aside from the others: the one that went is not among them.
        const uint32_t next = Ctl(c.proc, 0, 0, 0, 50, 20, c.record, AT_CODE_FLOAT + 2);
        EXPECT_EQ(AtFloatCount(), 1u) << c.what;
        // An x offset of 0 means that no nudge took place, although the new float uses the same
        // record and so the same agent as the one that went.
        EXPECT_FLOAT_EQ(AtFromFrame(next)->offset.x, 0.0f) << c.what;
        FrameDestroy(next);
        EXPECT_EQ(AtFloatCount(), 0u) << c.what;
    }
}
