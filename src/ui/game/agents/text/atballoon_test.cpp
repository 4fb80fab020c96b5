#include "ui/game/agents/text/atballoon.h"

#include "base/rtl/array.h"
#include "event/frame/frame_seams.h"
#include "event/frame/frame_seams_test_util.h"
#include "event/frame/frameapi.h"
#include "event/frame/framecontent.h"
#include "pref/pref.h"
#include "ui/dialog/dlgoptgeneral.h"
#include "ui/game/agents/text/at_test_util.h"
#include "ui/game/screen/gmreact.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

namespace {

std::u16string Processed(const char16_t* s, bool shorten) {
    CArray<char16_t> text;
    for (const char16_t* c = s; *c; ++c)
        text.Add(*c);
    text.Add(0);
    AtBalloonProcessText(&text, 0, shorten);
    EXPECT_EQ(text[text.Count() - 1], 0);
    return std::u16string(text.Ptr());
}

} // namespace

TEST(AtBalloonText, SectionsParagraphsAndShortening) {
    struct Case {
        const char16_t* in;
        bool shorten;
        const char16_t* out;
    } cases[] = {
        {u"[Ann;123] waves", false, u"[Ann] waves"},
        {u"[A;1] and [B;2]", false, u"[A] and [B]"},
        {u"[Ann] waves", false, u"[Ann] waves"},   // no semicolon
        {u"[;x] waves", false, u"[;x] waves"},     // semicolon right after the bracket
        {u"[a;] b", false, u"[a;] b"},             // bracket right after the semicolon
        {u"[a;1] [b] [c;", false, u"[a] [b] [c;"}, // stops at a bracket with no section
        {u"[a;1", false, u"[a;1"},
        {u"one<p>two<p>", false, u"onetwo"},
        {u"a<b<p>", false, u"a<b<p>"}, // stops at the first other '<'
        {u"<p", false, u"<p"},
        {u"", true, u""},
        {u"1234567890123456789012345678901", true, u"1234567890123456789012345678901"},
        {u"12345678901234567890123456789012", true, u"1234567890123456789012345678..."},
        {u"12345678901234567890123456789012", false, u"12345678901234567890123456789012"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Processed(c.in, c.shorten), std::u16string(c.out))
            << std::string(c.in, c.in + std::char_traits<char16_t>::length(c.in));
    // An array without its 0 gets one rather than being read past its end.
    CArray<char16_t> bare;
    bare.Add(u'[');
    AtBalloonStripSections(&bare);
    AtBalloonStripParagraphs(&bare);
    AtBalloonShorten(&bare);
    ASSERT_EQ(bare.Count(), 2u);
    EXPECT_EQ(bare[1], 0);
}

TEST(AtBalloonTail, SitsUnderTheSpeakerInsideTheBalloon) {
    struct Case {
        float speaker, textWidth, width, tail;
    } cases[] = {
        {-500, 200, 200, 4},   // far left: 4 from the left edge
        {5000, 200, 200, 188}, // far right: 12 from the right edge
        {100, 200, 200, 96},   {6, 200, 200, 4},
        {100, 50, 200, 46}, // limited to the text's width first
        {100, 200, 10, 4},  // too narrow: the left limit wins
    };
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(AtBalloonTailOffset(c.speaker, c.textWidth, c.width), c.tail) << c.speaker;
}

TEST(AtBalloonGrid, SixByFourVerticesInThirtyTriangles) {
    FrameModelVertex v[AT_BALLOON_VERTICES];
    uint16_t idx[AT_BALLOON_INDICES];
    AtBalloonGrid(Rect2f{10, 20, 110, 60}, 30, v, idx);
    const float xs[6] = {10, 14, 40, 48, 106, 110}, ys[4] = {60, 56, 30, 20};
    const float us[6] = {0, 1.0f / 16, 7.0f / 16, 9.0f / 16, 15.0f / 16, 1};
    const float vs[4] = {0, 1.0f / 16, 27.0f / 32, 1};
    for (unsigned r = 0; r < 4; ++r)
        for (unsigned c = 0; c < 6; ++c) {
            const FrameModelVertex& p = v[r * 6 + c];
            EXPECT_FLOAT_EQ(p.x, xs[c]);
            EXPECT_FLOAT_EQ(p.y, ys[r]);
            EXPECT_FLOAT_EQ(p.u, us[c]);
            EXPECT_FLOAT_EQ(p.v, vs[r]);
        }
    // Every cell is covered by two triangles of its own four corners.
    std::vector<int> corners(AT_BALLOON_VERTICES, 0);
    for (unsigned i = 0; i < AT_BALLOON_INDICES; ++i) {
        ASSERT_LT(idx[i], AT_BALLOON_VERTICES);
        ++corners[idx[i]];
    }
    EXPECT_EQ(corners[0], 1); // a corner of the grid is in one triangle
    EXPECT_EQ(corners[7], 6); // an inner vertex is in six
    EXPECT_EQ(corners[5], 2); // the other two corners in two
    EXPECT_EQ(corners[18], 2);
    EXPECT_EQ(corners[23], 1);
    // The tail cell: columns 2 and 3 of the last two rows.
    EXPECT_EQ(idx[(2 * 5 + 2) * 6], 14);
}

namespace {

struct Fade {
    float source, target, seconds;
    uint32_t flag;
};
std::vector<Fade> s_fades;

class AtBalloonTest : public attest::AtTest {
  protected:
    void SetUp() override {
        AtTest::SetUp();
        PrefResetForTest();
        PrefInit();
        s_fades.clear();
        m_hostFade = FrameSeamsGet().contentFade;
        FrameSeamsGet().contentFade = [](Frame*, float s, float t, float sec, uint32_t flag) {
            s_fades.push_back(Fade{s, t, sec, flag});
        };
    }
    void TearDown() override {
        FrameSeamsGet().contentFade = m_hostFade;
        PrefResetForTest();
        AtTest::TearDown();
    }
    uint32_t Balloon(const GmViewMonologue& m) {
        const GmViewMonologue* record = &m;
        return Ctl(AtBalloonProc, 0, 0, 0, 120, 40, record, AT_CODE_BALLOON + m.speaker);
    }
    decltype(FrameSeams::contentFade) m_hostFade = nullptr;
};

} // namespace

TEST_F(AtBalloonTest, StaysForItsLengthOrItsGivenTimeThenFadesOnce) {
    struct Case {
        const char16_t* text;
        uint32_t milliseconds;
        float stays;
    } cases[] = {
        {u"twenty characters!!!", 0, 2.5f},
        {u"a much longer text that would stay for long", 4000, 4.0f},
    };
    for (const Case& c : cases) {
        s_fades.clear();
        const uint32_t frame = Balloon(GmViewMonologue{9, c.text, c.milliseconds, 0});
        FrameTimerAdvance(c.stays - 0.1f);
        // A new filter level re-filters but keeps the time already shown.
        UiMsgChatFilterChanged level = {.level = 0};
        FrameSendMsg(frame, AT_BALLOON_MSG_FILTER, &level, nullptr);
        EXPECT_TRUE(s_fades.empty()) << c.stays;
        FrameTimerAdvance(0.2f);
        ASSERT_EQ(s_fades.size(), 1u) << c.stays;
        EXPECT_EQ(s_fades[0].source, 1.0f);
        EXPECT_EQ(s_fades[0].target, 0.0f);
        EXPECT_EQ(s_fades[0].seconds, 1.0f);
        EXPECT_EQ(s_fades[0].flag, 1u);
        FrameDestroy(frame);
    }
}

TEST_F(AtBalloonTest, MeasuresItsTextCappedAtTheBalloonWidth) {
    const uint32_t some = Balloon(GmViewMonologue{9, u"hello there", 0, 0});
    const Coord2f m = Measure(some, 1000, 0);
    EXPECT_GT(m.x, 2);
    EXPECT_LE(m.x, 258);
    // A text wider than the balloon wraps inside 256 (plus the margin and the insets), and
    // inside a narrower width when that is all there is.
    const uint32_t wide = Balloon(GmViewMonologue{
        11, u"a long line of words that runs on and on, well past the widest balloon there is", 0,
        0});
    const Coord2f capped = Measure(wide, 1000, 0);
    EXPECT_LE(capped.x, 256.0f + 2 + 4 + 4);
    EXPECT_GT(capped.x, 128.0f);
    const Coord2f narrow = Measure(wide, 100, 0);
    EXPECT_LE(narrow.x, 100.0f + 2);
    EXPECT_GT(narrow.y, capped.y); // more lines
    // Without a text (a record missing it) only the margin and the insets are left.
    const uint32_t none = Balloon(GmViewMonologue{10, nullptr, 0, 1});
    EXPECT_EQ(Measure(none, 1000, 0).x, 2.0f + 4 + 4);
    EXPECT_EQ(Measure(none, 1000, 0).y, 2.0f + 10 + 4);
}

namespace {

// What the last content build made: the balloon's extent, the rect the text was built in and
// the layers each kind of model went to.
struct Drawn {
    Rect2f balloon = {1e9f, 1e9f, -1e9f, -1e9f};
    Rect2f textRect = {};
    std::vector<unsigned> balloonLayers, textLayers;
};
Drawn s_drawn;
char s_tokens[4];
FrameModel* Token(int i) {
    return reinterpret_cast<FrameModel*>(&s_tokens[i]);
}

} // namespace

TEST_F(AtBalloonTest, TheBalloonFillsTheFrameAndItsTextShowsOverItInTheMeasuredRoom) {
    s_drawn = Drawn{};
    FrameRendererProcs& r = frametest::TestRenderer();
    r.grTextureLoad = [](const char16_t*, uint32_t) { return HANDLE(Token(0)); };
    r.grTextureRelease = [](HANDLE) {};
    r.grMaterialCreate = [](HANDLE, uint32_t, uint32_t, uint32_t, uint32_t) {
        return HANDLE(Token(1));
    };
    r.grMaterialRelease = [](HANDLE) {};
    r.grModelCreate = [](const FrameModelVertex* v, unsigned n, const uint16_t*, unsigned, HANDLE,
                         uint32_t, uint32_t) {
        for (unsigned i = 0; i < n; ++i) {
            s_drawn.balloon.x0 = std::min(s_drawn.balloon.x0, v[i].x);
            s_drawn.balloon.y0 = std::min(s_drawn.balloon.y0, v[i].y);
            s_drawn.balloon.x1 = std::max(s_drawn.balloon.x1, v[i].x);
            s_drawn.balloon.y1 = std::max(s_drawn.balloon.y1, v[i].y);
        }
        return Token(2);
    };
    r.modelAddRef = [](FrameModel*) {};
    r.modelRelease = [](FrameModel*) {};
    r.modelSetColor = [](FrameModel*, uint32_t) {};
    FrameSeamsGet().textBuild = [](uint32_t, const char16_t*, const Rect2f& rect, uint32_t,
                                   uint32_t, CArray<FrameModel*>* models, Rect2f* extent) {
        s_drawn.textRect = rect;
        *extent = rect;
        if (models)
            models->Add(Token(3));
        return true;
    };
    FrameSeamsGet().contentAddModels = [](Frame*, unsigned layer, unsigned count,
                                          FrameModel* const* models) {
        for (unsigned i = 0; i < count; ++i)
            (models[i] == Token(2) ? s_drawn.balloonLayers : s_drawn.textLayers).push_back(layer);
    };
    AtBalloonShutdown();
    AtBalloonInit(); // the balloon material, from the stand-in renderer

    const uint32_t frame = Balloon(GmViewMonologue{9, u"hello there", 0, 0});
    FrameShow(frame, true);
    FrameInvalidateContent(frame);
    IFrameContentTick(0);
    AtBalloonShutdown();

    // The frame's client area is what the text measured; the insets around it hold the
    // balloon's rim and, below, its tail.
    const Rect2f outer = FrameGetOuterRect(frame), client = FrameGetClientRect(frame);
    ASSERT_EQ(s_drawn.balloonLayers, std::vector<unsigned>{1});
    EXPECT_FLOAT_EQ(s_drawn.balloon.x1 - s_drawn.balloon.x0, outer.x1 - outer.x0);
    EXPECT_FLOAT_EQ(s_drawn.balloon.y1 - s_drawn.balloon.y0, outer.y1 - outer.y0);
    EXPECT_FLOAT_EQ(s_drawn.textRect.x1 - s_drawn.textRect.x0, client.x1 - client.x0);
    EXPECT_FLOAT_EQ(s_drawn.textRect.y1 - s_drawn.textRect.y0, client.y1 - client.y0);
    // Drawn after (over) the balloon.
    ASSERT_FALSE(s_drawn.textLayers.empty());
    for (unsigned layer : s_drawn.textLayers)
        EXPECT_GT(layer, 1u);
    FrameDestroy(frame);
}
