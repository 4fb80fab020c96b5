#include "event/frame/frame_seams.h"

#include "base/rtl/log.h"
#include "event/frame/framecursor.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<std::u16string> s_logged;
void Capture(uint32_t, const char16_t* text) {
    s_logged.push_back(text);
}

class FrameSeamsTest : public testing::Test {
  protected:
    void SetUp() override {
        FrameSeamsReset();
        s_logged.clear();
        LogAddHandler(Capture);
    }
    void TearDown() override {
        LogRemoveHandler(Capture);
        FrameSeamsReset();
    }
};

// Nothing installed: every upward call fails, and each family says so once, not per call.
TEST_F(FrameSeamsTest, NullFamiliesFailEveryCallAndLogOnce) {
    for (int round = 0; round < 2; ++round) {
        const FrameRendererProcs& gr = FrameRendererGet();
        EXPECT_FALSE(gr.grDeviceValidate(nullptr));
        EXPECT_EQ(gr.grTextureCreate(0, 4, 4, 0, nullptr), nullptr);
        EXPECT_EQ(gr.grTextureLoad(u"a.tga", 0), nullptr);
        Coord2u mode = {7, 7};
        EXPECT_FALSE(gr.grDisplayMode(&mode));
        EXPECT_EQ(gr.grModelCreate(nullptr, 0, nullptr, 0, nullptr, 0, 0), nullptr);

        EXPECT_EQ(FrameDeviceCursorGet().grDeviceQueryDisplay(nullptr), 0u);

        const FrameFontTextProcs& text = FrameFontTextGet();
        EXPECT_EQ(text.grFontCreateDefault(), nullptr);
        uint32_t metrics[4] = {9, 9, 9, 9};
        text.grFontGetMetrics(nullptr, metrics);
        EXPECT_EQ(metrics[1], 0u);
        // A coded text is never shown as its code: the decode ends with an empty text.
        static std::u16string s_decoded;
        s_decoded = u"unset";
        text.textDecode(
            u"#coded", [](uintptr_t, const char16_t* t) { s_decoded = t; }, 0);
        EXPECT_EQ(s_decoded, u"");
    }
    const std::vector<std::u16string> want = {u"missing service: Frame system: no renderer",
                                              u"missing service: Frame system: no device cursor",
                                              u"missing service: Frame system: no fonts or text"};
    ASSERT_EQ(s_logged.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i)
        EXPECT_NE(s_logged[i].find(want[i]), std::u16string::npos) << i;
}

// The dynamic model's calls fail like the rest of the family, and the first of them says so.
TEST_F(FrameSeamsTest, NullDynamicModelsFailAndLogTheMissingRenderer) {
    const FrameDynasetVertex v[3] = {};
    const uint16_t i[3] = {0, 1, 2};
    for (const bool createFirst : {true, false}) {
        FrameSeamsReset();
        s_logged.clear();
        const FrameRendererProcs& gr = FrameRendererGet();
        if (createFirst) {
            EXPECT_EQ(gr.grDynasetModelCreate(nullptr, 6, 0), nullptr);
        }
        EXPECT_FALSE(gr.modelSetDynaset(nullptr, v, 3, i, 3, Coord3f{}, Coord3f{}));
        EXPECT_EQ(gr.grDynasetModelCreate(nullptr, 6, 0), nullptr);
        ASSERT_EQ(s_logged.size(), 1u) << createFirst;
        EXPECT_NE(s_logged[0].find(u"missing service: Frame system: no renderer"),
                  std::u16string::npos);
    }
}

// A fill fits when it is empty, or whole triangles over at most 65536 vertices with room for
// six indices a vertex; the stand-in takes what fits and keeps its last fill otherwise.
TEST_F(FrameSeamsTest, DynamicFillsFitOrAreRefused) {
    struct Case {
        unsigned vertices, indices;
        bool fits;
    };
    const Case cases[] = {
        {0, 0, true},
        {4, 6, true},
        {FRAME_DYNASET_MAX_VERTICES, 3, true},
        {4, FRAME_DYNASET_MAX_INDICES, true},
        {0, 3, false}, // indices without vertices
        {4, 0, false}, // vertices without a triangle
        {4, 5, false}, // a partial triangle
        {FRAME_DYNASET_MAX_VERTICES + 1, 3, false},
        {4, FRAME_DYNASET_MAX_INDICES + 3, false},
        {0xFFFFFFFFu, 0xFFFFFFFFu, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FrameDynasetFits(c.vertices, c.indices), c.fits)
            << c.vertices << " " << c.indices;

    FrameSeamsResetHost();
    const FrameRendererProcs& gr = FrameRendererGet();
    const FrameGrLog& log = FrameGrLogGet();
    FrameModel* model = gr.grDynasetModelCreate(nullptr, 6, 0);
    const FrameDynasetVertex v[4] = {{1, 2, 3, 0xFF00FF00u, 0.25f, 0.75f}};
    const uint16_t quad[6] = {0, 1, 2, 2, 1, 3}, past[3] = {0, 1, 4};
    ASSERT_TRUE(gr.modelSetDynaset(model, v, 4, quad, 6, Coord3f{1, 2, 3}, Coord3f{4, 5, 6}));
    struct Refused {
        const FrameDynasetVertex* vertices;
        unsigned vertexCount;
        const uint16_t* indices;
        unsigned indexCount;
    };
    const Refused refused[] = {
        {v, 4, past, 3},       // an index past the vertices
        {nullptr, 4, quad, 6}, // no vertices to copy
        {v, 4, nullptr, 6},    // no indices to copy
        {v, 4, quad, 5},
        {v, FRAME_DYNASET_MAX_VERTICES + 1, quad, 6}, // refused before anything is read
    };
    for (const Refused& r : refused)
        EXPECT_FALSE(gr.modelSetDynaset(model, r.vertices, r.vertexCount, r.indices, r.indexCount,
                                        Coord3f{}, Coord3f{}))
            << r.vertexCount << " " << r.indexCount;
    EXPECT_EQ(log.dynasetFills, 1u);
    EXPECT_EQ(log.dynasetRefusals, 5u);
    EXPECT_EQ(log.lastDynasetVertexCount, 4u);
    EXPECT_EQ(log.lastDynasetIndexCount, 6u);
    EXPECT_EQ(log.lastDynasetVertices[0].color, 0xFF00FF00u);
    EXPECT_EQ(log.lastDynasetVertices[0].v, 0.75f);
    EXPECT_EQ(log.lastDynasetIndices[5], 3u);
    EXPECT_EQ(log.lastDynasetMax.z, 6.0f);
}

// The checking stand-ins answer; a reset puts the null families back.
TEST_F(FrameSeamsTest, HostStandInsAnswerUntilReset) {
    FrameSeamsResetHost();
    EXPECT_TRUE(FrameRendererGet().grDeviceValidate(nullptr));
    EXPECT_EQ(FrameDeviceCursorGet().grDeviceQueryDisplay(nullptr), FRAME_DISPLAY_HW_CURSOR);
    FrameSeamsReset();
    EXPECT_FALSE(FrameRendererGet().grDeviceValidate(nullptr));
}

} // namespace
