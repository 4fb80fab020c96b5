/*
 * Drives the frame content through a fake renderer whose models are plain counted structs, so a
 * test can read the references, alpha and visibility that the content code gave them. A test
 * creates frames with Make, which notes the layers their procedure should fill, then calls Tick to
 * lay out and rebuild; ContentProc logs the rebuild messages and supplies the models. SetUp must
 * install the parts and the fake renderer before FrameInit. TearDown shuts the frames down before
 * it looks at the model count, so each test also checks that its models were released.
 */
#include "event/frame/framecontent.h"

#include "event/frame/frame_seams_test_util.h"
#include "event/frame/frame_test_util.h"
#include "event/frame/frameapi.h"
#include "event/frame/frameinput.h"

#include <map>

using namespace frametest;

namespace {

// Distinct counted models, so that references, alpha and visibility can be checked.
struct FakeModel {
    int refs;
    uint32_t alpha;
    bool shown;
    unsigned layer;
};
// Goes up in NewModel and down with a model's last release, so it must be back at zero after
// FrameShutdown.
int s_liveModels;
FakeModel* Fake(FrameModel* m) {
    return reinterpret_cast<FakeModel*>(m);
}
// The caller holds the first reference and must release it once a layer has taken its own.
FrameModel* NewModel(unsigned layer) {
    ++s_liveModels;
    return reinterpret_cast<FrameModel*>(new FakeModel{1, 255, true, layer});
}

// The layers a frame's classes fill when asked: one model per rebuilt layer of the mask.
std::map<uint32_t, uint32_t> s_fills;
// Messages in order of arrival: the message number, the frame id and, for message 8, the layer
// mask.
std::vector<std::string> s_rebuilds;
// Makes ContentProc invalidate layer 5 of the frame from inside that frame's own rebuild.
bool s_cyclic;

int ContentProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    if (hdr->msgId == FRAME_MSG_UPDATE_CONTENT) {
        const auto* params = static_cast<const FrameUpdateContentParams*>(p1);
        // Only the ten layer bits are logged, so a full rebuild reads 1023 whatever the higher
        // bits hold.
        s_rebuilds.push_back("8 " + std::to_string(hdr->frameId) + " " +
                             std::to_string(params->layerMask & 0x3FF));
        // A layer outside the mask must stay untouched, since setting models on it is fatal.
        const uint32_t fill = s_fills[hdr->frameId] & params->layerMask;
        for (unsigned layer = 0; layer < FRAME_CONTENT_LAYERS; ++layer) {
            if (!(fill & (1u << layer)))
                continue;
            FrameModel* model = NewModel(layer);
            FrameSetLayerModels(hdr->frameId, 1, &model, layer);
            // The layer took its own reference, so dropping this one leaves the count at 1.
            frametest::TestRenderer().modelRelease(model);
        }
        if (s_cyclic)
            FrameInvalidateContentLayers(hdr->frameId, 0x20);
    }
    if (hdr->msgId == FRAME_MSG_BUILD_ELEMENT)
        s_rebuilds.push_back("1 " + std::to_string(hdr->frameId));
    return Record('K', hdr, p1, p2);
}

class FrameContentTest : public testing::Test {
  protected:
    void SetUp() override {
        FrameSeamsResetHost();
        FrameInputInstall();
        FrameContentInstall();
        FrameSeams& seams = FrameSeamsGet();
        // 99 is no content layer, so it marks models that came through the quad seam.
        seams.modelQuad = [](const Rect2f&, HANDLE, Coord2f, Coord2f, uint32_t) {
            return NewModel(99);
        };
        frametest::TestRenderer().modelAddRef = [](FrameModel* m) { ++Fake(m)->refs; };
        frametest::TestRenderer().modelRelease = [](FrameModel* m) {
            if (!--Fake(m)->refs) {
                delete Fake(m);
                --s_liveModels;
            }
        };
        frametest::TestRenderer().modelSetAlpha = [](FrameModel* m, uint32_t a) {
            Fake(m)->alpha = a;
        };
        frametest::TestRenderer().modelShow = [](FrameModel* m, bool show) {
            Fake(m)->shown = show;
        };
        s_liveModels = 0;
        s_fills.clear();
        s_rebuilds.clear();
        s_cyclic = false;
        s_log.clear();
        s_hook = nullptr;
        m_device = HandleCreate(new TestDevice, "HGrDevice", HANDLE_KEY('g', 'r', 'd', 'v'),
                                nullptr, nullptr);
        FrameInit(m_device);
        FrameLayoutRun();
    }
    void TearDown() override {
        FrameShutdown();
        // Runs after the shutdown because living frames rightly hold models.
        EXPECT_EQ(s_liveModels, 0);
        if (EventGrGetDevice())
            EventGrRelease();
        HandleClose(m_device);
        FrameSeamsResetHost();
    }
    // The fill is recorded after creation, when the id is known, but still ahead of the first
    // Tick, which is when the frame asks for its models.
    uint32_t Make(uint32_t parent, uint32_t fill, uint32_t styles = 0) {
        const uint32_t id = FrameCreate(parent, styles, 0, ContentProc, nullptr, nullptr);
        s_fills[id] = fill;
        FrameSetRect(id, Coord2f{10, 10}, Coord2f{100, 50});
        FrameLayoutRun();
        return id;
    }
    // Collecting adds no references, so the pointers hold only as long as the layer keeps its
    // models.
    static std::vector<FakeModel*> Models(uint32_t id, unsigned layer) {
        CArray<FrameModel*> buffer(8);
        IFrameContentCollect(IFrameFromId(id), layer, &buffer);
        std::vector<FakeModel*> out;
        for (FrameModel* m : buffer)
            out.push_back(Fake(m));
        return out;
    }
    // Layout goes first so that the content is rebuilt with the final sizes.
    static void Tick(float seconds) {
        FrameLayoutRun();
        IFrameContentTick(seconds);
    }
    HANDLE m_device = nullptr;
};

} // namespace

TEST_F(FrameContentTest, OnlyInvalidLayersAreRebuilt) {
    const uint32_t id = Make(0, 0x1 | 0x10 | 0x200);
    Tick(0);
    // A new frame builds its elements first and is then asked for all ten layers at once.
    EXPECT_EQ(s_rebuilds, (std::vector<std::string>{"1 " + std::to_string(id),
                                                    "8 " + std::to_string(id) + " 1023"}));
    ASSERT_EQ(Models(id, 4).size(), 1u);
    FakeModel* kept = Models(id, 4)[0];
    EXPECT_EQ(kept->refs, 1); // the layer's own reference only
    s_rebuilds.clear();
    FrameInvalidateContentLayers(id, 0x200);
    Tick(0);
    EXPECT_EQ(s_rebuilds, (std::vector<std::string>{"8 " + std::to_string(id) + " 512"}));
    // The same pointer shows that layer 4 was left alone while layer 9 was replaced.
    EXPECT_EQ(Models(id, 4)[0], kept);
    EXPECT_EQ(Models(id, 9).size(), 1u);
    // Moving only rebinds; resizing rebuilds all.
    s_rebuilds.clear();
    FrameSetPos(id, Coord2f{20, 20});
    Tick(0);
    EXPECT_TRUE(s_rebuilds.empty());
    FrameSetSize(id, Coord2f{120, 50});
    Tick(0);
    // One build message and one content message, as on the first tick.
    EXPECT_EQ(s_rebuilds.size(), 2u);
}

TEST_F(FrameContentTest, ModelsOnlyGoToLayersBeingRebuilt) {
    const uint32_t id = Make(0, 0);
    Tick(0);
    FrameModel* model = NewModel(0);
    // The death statement runs in a child process, so this process still owns the model and
    // releases it below.
    EXPECT_DEATH(FrameSetLayerModels(id, 1, &model, 3), "s_layerInvalid & 1 << layer");
    frametest::TestRenderer().modelRelease(model);
}

TEST_F(FrameContentTest, CyclicInvalidationEndsTheTickAndLogs) {
    const uint32_t id = Make(0, 0x20);
    s_cyclic = true;
    Tick(0);
    // The two entries are the build message and one content message. The layer invalidated during
    // the rebuild waits for the next tick instead of looping here.
    EXPECT_EQ(s_rebuilds.size(), 2u); // once per tick
    EXPECT_EQ(IFrameContentInvalidMask(IFrameFromId(id)), 0x20u);
    Tick(0);
    // Only a content message is added, as the elements were not invalidated.
    EXPECT_EQ(s_rebuilds.size(), 3u);
    s_cyclic = false;
}

TEST_F(FrameContentTest, EmptyOrHiddenFramesHoldNoModels) {
    const uint32_t id = Make(0, 0x3FF);
    Tick(0);
    EXPECT_EQ(Models(id, 2).size(), 1u);
    FrameShow(id, false);
    Tick(0);
    EXPECT_TRUE(Models(id, 2).empty());
    EXPECT_EQ(s_liveModels, 0);
    FrameShow(id, true);
    Tick(0);
    EXPECT_EQ(Models(id, 2).size(), 1u);
    // One zero dimension is enough to make the frame empty, whatever its height.
    FrameSetSize(id, Coord2f{0, 50});
    Tick(0);
    EXPECT_TRUE(Models(id, 2).empty());
}

TEST_F(FrameContentTest, FadesReachTheirTargetAndMayDestroy) {
    const uint32_t id = Make(0, 0x1);
    Tick(0);
    // A fade of zero seconds reaches its target on the next tick, however short that tick is.
    FrameFadeOpacity(id, 0, 0.5f, 0, 0);
    Tick(0.01f);
    EXPECT_FLOAT_EQ(FrameGetOpacity(id), 0.5f);
    // 0.5 * 255 = 127.5, which rounds up to 128.
    EXPECT_EQ(Models(id, 0)[0]->alpha, 128u);

    // From 0 to 1 over 2 s while the opacity is 0.5: one second to go.
    FrameFadeOpacity(id, 0, 1, 2, 0);
    Tick(0.5f);
    EXPECT_FLOAT_EQ(FrameGetOpacity(id), 0.75f);
    Tick(0.5f);
    EXPECT_FLOAT_EQ(FrameGetOpacity(id), 1.0f);

    // Fading out with destruction: transparent, then gone one tick after the end.
    FrameFadeOpacity(id, 1, 0, 1, FRAME_FADE_DESTROY | FRAME_FADE_FROM_SOURCE);
    Tick(1);
    EXPECT_TRUE(FrameGetState(id) & FRAME_STATE_TRANSPARENT);
    EXPECT_FALSE(FrameIsVisible(id));
    EXPECT_TRUE(FrameIsValid(id));
    Tick(0);
    EXPECT_FALSE(FrameIsValid(id));
}

TEST_F(FrameContentTest, TransparencyFollowsTheAlpha) {
    const uint32_t id = Make(0, 0x1);
    // 0.001 * 255 is about 0.26 and rounds to alpha 0, so the frame counts as transparent although
    // its opacity is not zero.
    FrameSetOpacity(id, 0.001f);
    EXPECT_TRUE(FrameGetState(id) & FRAME_STATE_TRANSPARENT);
    FrameSetOpacity(id, 0.5f);
    EXPECT_FALSE(FrameGetState(id) & FRAME_STATE_TRANSPARENT);
}

TEST_F(FrameContentTest, ChildAlphaMultipliesButPopupsStandAlone) {
    const uint32_t parent = Make(0, 0x1);
    const uint32_t child = Make(parent, 0x1);
    const uint32_t popup = Make(parent, 0x1, FRAME_STYLE_POPUP);
    FrameSetOpacity(child, 0.5f);
    FrameSetOpacity(popup, 0.8f);
    Tick(0);
    // Set after the tick on purpose: the new alpha must reach the models of the parent and its
    // child without a rebuild.
    FrameSetOpacity(parent, 0.5f);
    EXPECT_EQ(Models(parent, 0)[0]->alpha, 128u);
    EXPECT_EQ(Models(child, 0)[0]->alpha, 64u);  // 0.25
    EXPECT_EQ(Models(popup, 0)[0]->alpha, 204u); // its own 0.8 only
    EXPECT_FLOAT_EQ(IFrameGetEffectiveOpacity(IFrameFromId(child)), 0.25f);
}

TEST_F(FrameContentTest, FocusLayerShowsOnlyOnTheFocusedFrameAndBlinks) {
    const uint32_t id = Make(0, 1u << FRAME_FOCUS_LAYER);
    Tick(0);
    // The pointer is kept throughout, as focus and blinking only show or hide the model and never
    // rebuild it.
    FakeModel* model = Models(id, FRAME_FOCUS_LAYER)[0];
    EXPECT_FALSE(model->shown);
    FrameSetFocus(id);
    EXPECT_TRUE(model->shown);
    Tick(0.3f);
    EXPECT_TRUE(model->shown);
    // 0.6 s after the focus arrived the layer is in its hidden half; another 0.51 s brings it
    // back.
    Tick(0.3f);
    EXPECT_FALSE(model->shown);
    Tick(0.51f);
    EXPECT_TRUE(model->shown);
    FrameSetFocus(0);
    EXPECT_FALSE(model->shown);
}

TEST_F(FrameContentTest, ModalDimmerRisesAndSharesOneMaterial) {
    const uint32_t a = Make(0, 0, FRAME_STYLE_MODAL);
    EXPECT_EQ(IFrameDimmerCount(), 1);
    EXPECT_EQ(FrameGrLogGet().materials, 1);
    Tick(0);
    std::vector<FakeModel*> layer0 = Models(a, 0);
    ASSERT_EQ(layer0.size(), 1u); // the dimmer first, the frame's own layer 0 empty
    EXPECT_EQ(layer0[0]->alpha, 0u);
    // Halfway through a rise of 0.25 s the remaining part is 0.5 squared, or 0.25, which gives
    // alpha 38.25, cut to 38. From 0.25 s on it stays at 0.2 * 255 = 51.
    Tick(0.125f);
    EXPECT_EQ(layer0[0]->alpha, 38u); // 255 * (0.2 - 0.2 * 0.25)
    Tick(0.125f);
    EXPECT_EQ(layer0[0]->alpha, 51u);
    Tick(1);
    EXPECT_EQ(layer0[0]->alpha, 51u);
    const uint32_t b = Make(0, 0, FRAME_STYLE_MODAL);
    EXPECT_EQ(IFrameDimmerCount(), 2);
    // The second dimmer uses the first one's material, which must outlive frame a and go only with
    // the last dimmer.
    EXPECT_EQ(FrameGrLogGet().materials, 1);
    FrameDestroy(a);
    EXPECT_EQ(FrameGrLogGet().materials, 1);
    FrameDestroy(b);
    EXPECT_EQ(FrameGrLogGet().materials, 0);
}

TEST_F(FrameContentTest, ChangedElementsOutsideTheTableAreFatal) {
    const uint32_t id = Make(0, 0);
    // An unknown element is fatal, and so is an empty layer mask, as neither names anything to
    // invalidate.
    EXPECT_DEATH(IFrameContentChanged(IFrameFromId(id), 5, 0),
                 "No valid case for switch variable 'element'");
    EXPECT_DEATH(IFrameContentInvalidate(IFrameFromId(id), 0), "layerFlags");
}
