/*
 * Drives the render cache through real frames, content and layout with a test renderer, and checks
 * draw groups, commands, draw calls and viewports. FillProc acts as the frame class: it supplies a
 * model for each layer chosen in s_fill and notes the render messages in s_renders. Models count
 * their own references, so a reference left behind shows up in TearDown. The tests mostly make
 * frames, call Draw, change one thing and call Draw again to see what followed.
 */
#include "event/frame/framecache.h"

#include "event/frame/frame_seams_test_util.h"
#include "event/frame/frame_test_util.h"
#include "event/frame/frameapi.h"
#include "event/frame/framecontent.h"
#include "event/frame/frameinput.h"

#include <map>

using namespace frametest;

namespace {

struct CountedModel {
    int refs;
};
// Models allocated and not yet deleted. Each test must end at 0 once FrameShutdown has run.
int s_live;
std::map<uint32_t, uint32_t> s_fill; // frame id -> layers its classes fill
// One entry per render message, as "id x0 x1" with the viewport's normalised edges.
std::vector<std::string> s_renders;

int FillProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    if (hdr->msgId == FRAME_MSG_UPDATE_CONTENT) {
        const uint32_t mask = static_cast<const FrameUpdateContentParams*>(p1)->layerMask;
        for (unsigned layer = 0; layer < FRAME_CONTENT_LAYERS; ++layer) {
            // A layer needs its bit in both masks: fill 0x5 with a request for 0x4 gives a model
            // to layer 2 alone. An id without an entry reads as 0 and fills nothing, as for a
            // message sent before Make has stored the mask.
            if (!(s_fill[hdr->frameId] & mask & (1u << layer)))
                continue;
            ++s_live;
            auto* model = reinterpret_cast<FrameModel*>(new CountedModel{1});
            FrameSetLayerModels(hdr->frameId, 1, &model, layer);
            // Gives up the reference the model was created with, so from here it lives only by
            // those the layer and the cache hold.
            frametest::TestRenderer().modelRelease(model);
        }
    }
    if (hdr->msgId == FRAME_MSG_RENDER) {
        const Rect2f& v = static_cast<const FrameMsgRender*>(p1)->viewport;
        s_renders.push_back(std::to_string(hdr->frameId) + " " + std::to_string(v.x0) + " " +
                            std::to_string(v.x1));
    }
    return Record('F', hdr, p1, p2);
}

class FrameCacheTest : public testing::Test {
  protected:
    void SetUp() override {
        // The seams are reset, then the parts installed and the reference counting hooked in, all
        // before FrameInit, so no frame or model exists ahead of them.
        FrameSeamsResetHost();
        FrameInputInstall();
        FrameContentInstall();
        FrameCacheInstall();
        frametest::TestRenderer().modelAddRef = [](FrameModel* m) {
            ++reinterpret_cast<CountedModel*>(m)->refs;
        };
        frametest::TestRenderer().modelRelease = [](FrameModel* m) {
            auto* c = reinterpret_cast<CountedModel*>(m);
            if (!--c->refs) {
                delete c;
                --s_live;
            }
        };
        s_live = 0;
        s_fill.clear();
        s_renders.clear();
        s_log.clear();
        s_hook = nullptr;
        m_device = HandleCreate(new TestDevice, "HGrDevice", HANDLE_KEY('g', 'r', 'd', 'v'),
                                nullptr, nullptr);
        FrameInit(m_device);
        FrameLayoutRun();
    }
    void TearDown() override {
        FrameShutdown();
        EXPECT_EQ(s_live, 0);
        if (EventGrGetDevice())
            EventGrRelease();
        HandleClose(m_device);
        FrameSeamsResetHost();
    }
    // The frame is 100 by 50 units at pos. Its fill mask is keyed by the id, so it can be stored
    // only after creation; the models come later, with the content tick in Draw.
    uint32_t Make(uint32_t parent, Coord2f pos, uint32_t fill, uint32_t styles = 0) {
        const uint32_t id = FrameCreate(parent, styles, 0, FillProc, nullptr, nullptr);
        s_fill[id] = fill;
        FrameSetRect(id, pos, Coord2f{100, 50});
        return id;
    }
    // Lays out, rebuilds the content and draws once; the draw calls made.
    static unsigned Draw() {
        FrameLayoutRun();
        IFrameContentTick(0);
        // The log keeps a running total, so the calls of this replay are the difference.
        const unsigned before = FrameGrLogGet().drawCalls;
        IFrameCacheRender(0.016f);
        return FrameGrLogGet().drawCalls - before;
    }
    static std::vector<uint32_t> DrawList() {
        unsigned count;
        Frame* const* list = IFrameCacheGetDrawList(&count);
        std::vector<uint32_t> ids;
        for (unsigned i = 0; i < count; ++i)
            ids.push_back(IFrameGetId(list[i]));
        return ids;
    }
    HANDLE m_device = nullptr;
};

} // namespace

TEST_F(FrameCacheTest, SiblingsOfOneLayerShareADrawCall) {
    const uint32_t parent = Make(0, Coord2f{0, 0}, 0);
    // Widened from the 100 by 50 of Make so that the child at x 200 lies inside it.
    FrameSetRect(parent, Coord2f{0, 0}, Coord2f{500, 400});
    const uint32_t a = Make(parent, Coord2f{10, 10}, 0x1);
    const uint32_t b = Make(parent, Coord2f{200, 10}, 0x1);
    // Both children have the same group and viewport, so their layer 0 models land in one batch:
    // one call, two models.
    EXPECT_EQ(Draw(), 1u);
    EXPECT_EQ(FrameGrLogGet().modelDraws, 2u);
    EXPECT_EQ(IFrameCacheGetGroup(IFrameFromId(a)), IFrameCacheGetGroup(IFrameFromId(b)));
    // Another depth layer: a later group and a call of its own.
    FrameSetLayer(b, 1);
    // With the root at 0 and the parent at 1, a keeps group 2 and b moves to 3; the group change
    // flushes a's batch before b's is filled.
    EXPECT_EQ(Draw(), 2u);
    EXPECT_GT(IFrameCacheGetGroup(IFrameFromId(b)), IFrameCacheGetGroup(IFrameFromId(a)));
    EXPECT_FLOAT_EQ(FrameGrLogGet().lastViewport.x1, 1.0f); // reset after the replay
}

TEST_F(FrameCacheTest, ClipChildrenFrameGetsItsRenderMessageInItsClientViewport) {
    const uint32_t id = Make(0, Coord2f{256, 0}, 0, FRAME_STYLE_CLIP_CHILDREN);
    Draw();
    ASSERT_EQ(s_renders.size(), 1u);
    // x 256..356 of a 1024-unit screen.
    EXPECT_EQ(s_renders[0], std::to_string(id) + " 0.250000 " + std::to_string(356.0f / 1024));
    // The replay tests the frame's state when it reaches the message command, so the count below
    // stays at 1.
    FrameEnableRenderMsg(id, false);
    Draw();
    EXPECT_EQ(s_renders.size(), 1u);
}

TEST_F(FrameCacheTest, HiddenUiDropsHideWithUiFramesButKeepsTheirChildren) {
    const uint32_t hiding = Make(0, Coord2f{0, 0}, 0x1);
    const uint32_t child = Make(hiding, Coord2f{0, 0}, 0x1);
    // Only child and kept are taken out of hiding with the UI; the first frame keeps the setting
    // it was created with.
    FrameSetHideWithUi(child, false);
    const uint32_t kept = Make(0, Coord2f{300, 0}, 0x1);
    FrameSetHideWithUi(kept, false);
    Draw();
    std::vector<uint32_t> list = DrawList();
    EXPECT_EQ(std::count(list.begin(), list.end(), hiding), 1);
    FrameShowUi(false);
    list = DrawList();
    EXPECT_EQ(std::count(list.begin(), list.end(), hiding), 0);
    // The walk leaves the hiding parent out of the list but still goes through its children.
    EXPECT_EQ(std::count(list.begin(), list.end(), child), 1);
    EXPECT_EQ(std::count(list.begin(), list.end(), kept), 1);
    FrameShowUi(true);
    list = DrawList();
    EXPECT_EQ(std::count(list.begin(), list.end(), hiding), 1);
}

TEST_F(FrameCacheTest, FramesOfAnOffScreenParentAddNothing) {
    const uint32_t parent = Make(0, Coord2f{2000, 0}, 0); // off the 1024-unit screen
    // Bits 0, 4 and 9 put one layer in each of the three passes, so both the frame and the client
    // viewport are tried.
    Make(parent, Coord2f{0, 0}, 0x1 | 0x10 | 0x200);
    EXPECT_EQ(Draw(), 0u);
    unsigned count;
    const FrameCacheCommand* cmds = IFrameCacheGetCommands(&count);
    // Only the parent's own frame viewport (the screen) is set; the child's viewports lie
    // off the screen and add no commands.
    ASSERT_EQ(count, 1u);
    EXPECT_EQ(cmds[0].kind, uint32_t(FRAME_CACHE_FRAME_VIEWPORT));
}

TEST_F(FrameCacheTest, ContentChangesRebuildCommandsButNotTheDrawList) {
    const uint32_t id = Make(0, Coord2f{0, 0}, 0x1);
    Draw();
    unsigned count;
    Frame* const* before = IFrameCacheGetDrawList(&count);
    // The root has group 0 and so comes first. Its pointer is copied out because the array behind
    // before belongs to the cache.
    const Frame* first = before[0];
    FrameInvalidateContentLayers(id, 0x1);
    IFrameContentTick(0);
    unsigned commands;
    IFrameCacheGetCommands(&commands); // dropped by the new model, built again
    EXPECT_GT(commands, 0u);
    Frame* const* after = IFrameCacheGetDrawList(&count);
    EXPECT_EQ(after[0], first);
    EXPECT_EQ(Draw(), 1u);
}

// A replay reuses the viewports it worked out before only while nothing they come from has
// changed: a moved frame, a new screen size and a frame gone each show in the next replay.
TEST_F(FrameCacheTest, ReplayedViewportsFollowMovesScreenSizesAndFramesGone) {
    const uint32_t parent = Make(0, Coord2f{0, 0}, 0);
    // As wide as the screen, so that the child stays inside when it moves to x 512 below.
    FrameSetRect(parent, Coord2f{0, 0}, Coord2f{1024, 400});
    const uint32_t id = Make(parent, Coord2f{256, 0}, 0, FRAME_STYLE_CLIP_CHILDREN);
    const uint32_t other = Make(parent, Coord2f{0, 100}, 0, FRAME_STYLE_CLIP_CHILDREN);
    const auto renderOf = [&](uint32_t frame, float x0, float x1) {
        return std::to_string(frame) + " " + std::to_string(x0) + " " + std::to_string(x1);
    };
    // Searches from the newest entry back. The space after the id keeps frame 1 from matching an
    // entry of frame 12, and an empty string means no message was recorded.
    const auto lastRenderOf = [&](uint32_t frame) {
        for (auto it = s_renders.rbegin(); it != s_renders.rend(); ++it)
            if (it->rfind(std::to_string(frame) + " ", 0) == 0)
                return *it;
        return std::string();
    };
    Draw();
    EXPECT_EQ(lastRenderOf(id), renderOf(id, 0.25f, 356.0f / 1024));
    Draw(); // nothing changed: the same viewport again
    EXPECT_EQ(lastRenderOf(id), renderOf(id, 0.25f, 356.0f / 1024));
    unsigned before;
    IFrameCacheGetCommands(&before);
    FrameSetRect(id, Coord2f{512, 0}, Coord2f{100, 50});
    Draw();
    unsigned after;
    IFrameCacheGetCommands(&after);
    EXPECT_EQ(after, before) << "a move keeps the commands; only their viewports change";
    // The frame now spans 512..612 of 1024 units.
    EXPECT_EQ(lastRenderOf(id), renderOf(id, 0.5f, 612.0f / 1024));
    // Twice the pixels at the same scale: twice the screen units, half the fraction.
    FrameSetScreenSize(2048, 1536);
    Draw();
    EXPECT_EQ(lastRenderOf(id), renderOf(id, 0.25f, 612.0f / 2048));
    // A frame gone: its viewport is not set, and the others keep theirs.
    s_renders.clear();
    // Freeing a frame empties the draw list, so the next Draw builds new commands without it. The
    // records were cleared first, or an earlier message to this frame would still be found.
    FrameDestroy(other);
    Draw();
    EXPECT_EQ(lastRenderOf(other), "");
    EXPECT_EQ(lastRenderOf(id), renderOf(id, 0.25f, 612.0f / 2048));
}
