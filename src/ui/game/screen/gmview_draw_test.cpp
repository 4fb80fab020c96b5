// The game screen's draw over the real owners: an empty map with two props, the agent views'
// model collection, and the walking's motion vector from the views.
#include "ui/game/screen/gmview.h"

#include "base/rtl/array.h"
#include "base/rtl/handle.h"
#include "base/rtl/prop.h"
#include "base/rtl/time.h"
#include "agent/agent.h"
#include "agent/agentmsg.h"
#include "event/event.h"
#include "event/frame/frame.h"
#include "event/frame/frame_local.h"
#include "event/frame/frameapi.h"
#include "event/frame/frameinput.h"
#include "gr/xform.h"
#include "map/map.h"
#include "map/map_test_util.h"
#include "map/mapdata.h"
#include "map/mapdrawing.h"
#include "map/mapvis.h"
#include "map/props/props.h"
#include "map/props/props_local.h"
#include "agentview/avapi.h"
#include "agentview/avpick.h"
#include "agentview/avview_test_util.h"
#include "mapdraw/mapdraw_test_util.h"
#include "mapdraw/maprender.h"
#include "mapdraw/propsdraw.h"
#include "model/mdlmodel.h"
#include "ui/game/screen/gmwalk.h"
#include "ui/root/ui_test_util.h"
#include "ui/root/uistate.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace gmviewdraw {

using avviewtest::TestView;

// A handle the agent views can hold and duplicate.
struct Held : CRefObject {};
HANDLE NewHandle() {
    return HandleCreate(new Held, "HTest", HANDLE_KEY('t', 'e', 's', 't'), nullptr, nullptr);
}

constexpr uint32_t HELD_KEY = HANDLE_KEY('t', 'e', 's', 't');
CRefObject* Object(HANDLE h) {
    return HandleGetObject(h, HELD_KEY);
}
CRefObject* Object(uintptr_t word) {
    return Object(reinterpret_cast<HANDLE>(word));
}

struct Scene {
    static inline std::vector<uintptr_t> models;
    static inline int passes = 0;
};

class GmViewDrawTest : public UiInteractiveTest {
  protected:
    void SetUp() override {
        UiInteractiveTest::SetUp();
        // The views read their agents from the agent layer, whose record lives in a context
        // made after it is registered.
        AgentMsgRegister();
        AgentInit();
        m_agentContext = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
        PropContextSet(m_agentContext);
        TimeContextSet(130000000000000000ull, 1000);
        avviewtest::FakeWorld::haveCamera = true;
        avviewtest::FakeWorld::eye = {0, 0, 0};
        avviewtest::FakeWorld::cellBits = 0x1;
        AvMgrInstall(&avviewtest::RECORDING_PROCS);
        MapModelInstall(&maptest::NO_MODEL_LAYER);
        // The map's drawing takes back what it made for the map (its overlay list, its lights)
        // when the map goes.
        MapDrawInstall(&MapRenderDrawing());
        ASSERT_TRUE(MapCreate(u"(null)", nullptr, 0));
        ManagerCreate();
        Scene::models.clear();
        Scene::passes = 0;
        GrCullSetFrustumProc(mapdrawtest::SeeAllFrustum);
        PropsSetModelServices(&PropModelDraw());
        m_map = MapGetCurrent();
        for (float x : {1200.0f, 1400.0f})
            maptest::AddTestProp(m_map->props, {x, 1000, 0}, 40);
        m_map->props->modelData.push_back(PropModelData{m_propFile.name});

        // The real owners draw; the camera, the panels and the scene pass are the test's.
        m_svc = GmViewSvc();
        m_svc.GmCamUpdate = [](float, Coord3f* eye, Coord3f* target, float* fov) {
            *eye = {1000, 1000, -500};
            *target = {1500, 1000, 0};
            *fov = 1.0f;
            return true;
        };
        m_svc.PostProcApply = [](const CArray<HANDLE>& scene, bool, uint32_t) {
            ++Scene::passes;
            Scene::models.clear();
            for (HANDLE h : scene)
                Scene::models.push_back(reinterpret_cast<uintptr_t>(h));
        };
        // Test handles are no renderer models: the zone they are given is not the test's.
        m_svc.SetActiveLightZone = [](uint32_t, const HANDLE*) {};
        m_svc.DownloadUpdate = [] {};
        GmViewSvcInstall(&m_svc);
        GmViewPanelsInstall(&m_panels);
    }
    void TearDown() override {
        if (m_root && FrameIsValid(m_root))
            FrameDestroy(m_root);
        GmViewPanelsInstall(nullptr);
        GmViewSvcInstall(nullptr);
        PropsSetModelServices(nullptr);
        GrCullSetFrustumProc(nullptr);
        ManagerDestroy();
        MapDestroy();
        ModelShutdown();
        MapDrawInstall(nullptr);
        MapModelInstall(nullptr);
        AvMgrInstall(nullptr);
        AvGhostShutdown();
        avviewtest::TakeCalls();
        PropContextSet(m_context);
        PropContextDestroy(m_agentContext);
        AgentShutdown();
        UiInteractiveTest::TearDown();
        FrameInputReset(); // the mouse's frames and hover
    }
    // Gadget views: the character entry points are not for test views.
    static TestView* Add(uint32_t agent) {
        auto* view = new TestView(agent, IAgentView::AV_VIEW_TYPE_GADGET);
        EXPECT_TRUE(ManagerAddAgent(view));
        return view;
    }
    void Create() {
        m_root = FrameCreate(0, 0, 0, FrameCallBaseProc, nullptr, u"Root");
        m_view = FrameCreate(m_root, 0x80, UI_GAME_CHILD_GAME_VIEW, GmViewProc, nullptr, u"GmView");
        ASSERT_TRUE(m_view);
    }
    void DrawFrame(float seconds) {
        uint32_t words[2] = {0, 0};
        FrameMsgRenderTick tick = {seconds, seconds, words};
        Frame* view = IFrameFromId(m_view);
        IFrameSend(view, FRAME_MSG_RENDER_TICK, &tick, nullptr);
        IFrameSend(view, FRAME_MSG_DRAW_BEGIN, &seconds, nullptr);
        IFrameSend(view, FRAME_MSG_RENDER, nullptr, nullptr);
    }

    // The render models of the props' models, in the props' order.
    std::vector<uintptr_t> PropRenderModels() const {
        std::vector<uintptr_t> out;
        for (const Prop& prop : m_map->props->props) {
            const std::vector<uintptr_t> own = mapdrawtest::RenderModelsOf(prop.model, 0);
            EXPECT_EQ(own.size(), 1u);
            out.insert(out.end(), own.begin(), own.end());
        }
        return out;
    }

    mapdrawtest::PropModelFile m_propFile;
    GmViewSvcProcs m_svc{};
    GmViewPanelProcs m_panels{}; // no panels: the draw alone is tested
    MapData* m_map = nullptr;
    PropContext* m_agentContext = nullptr;
    uint32_t m_root = 0, m_view = 0;
};

TEST_F(GmViewDrawTest, ADrawnFrameHandsTheScenePassTheAgentsAndTheMapsModels) {
    TestView* agent = Add(5);
    HANDLE body = NewHandle();
    agent->m_draw = {body};
    Create();
    DrawFrame(0.05f);
    ASSERT_EQ(Scene::passes, 1);
    // The agent's model first (the views hold their own reference to it), then the props.
    ASSERT_GE(Scene::models.size(), 3u);
    EXPECT_EQ(Object(Scene::models[0]), Object(body));
    const std::vector<uintptr_t> props = PropRenderModels();
    ASSERT_EQ(props.size(), 2u);
    ASSERT_NE(props[0], props[1]); // so that the order shows
    EXPECT_EQ(std::vector<uintptr_t>(Scene::models.begin() + 1, Scene::models.begin() + 3), props);
    // The next frame no longer counts the map as fresh: its props are seen through the view
    // that the frame's map update culls.
    DrawFrame(0.05f);
    ASSERT_EQ(Scene::passes, 2);
    ASSERT_GE(Scene::models.size(), 3u);
    EXPECT_EQ(std::vector<uintptr_t>(Scene::models.begin() + 1, Scene::models.begin() + 3), props);

    // The map is replaced under the screen: the agents are still drawn.
    MapDestroy();
    DrawFrame(0.05f);
    ASSERT_EQ(Scene::models.size(), 1u);
    EXPECT_EQ(Object(Scene::models[0]), Object(body));
    EXPECT_EQ(GmViewGetFlags() & GMVIEW_FLAG_MAP_STATE, 0u);
    agent->m_draw.clear();
    HandleClose(body);
    ASSERT_TRUE(MapCreate(u"(null)", nullptr, 0));
}

// The hover search hands the mouse point (the screen's -1..1 mouse units) to the views as the
// screen ray they are picked along. The projection is the identity and the view a camera at
// (-1000, 0, -50) looking along +x, whose centre ray runs through a view at the origin.
TEST_F(GmViewDrawTest, TheHoverSearchPicksTheViewUnderTheMouse) {
    avviewtest::FakeWorld::eye = {-1000, 0, -50};
    TestView* agent = Add(5);
    agent->m_position = {0, 0, 0};
    agent->m_matchBits = 0x1;
    ManagerUpdate(0.1f);
    CArray<HANDLE> collected;
    ManagerCollectModels(0.1f, &collected);
    Create();
    FrameSetRect(m_root, {0, 0}, {800, 600});
    FrameLayoutRun();
    // Set after the screen's layout, which projects its own camera.
    for (uint32_t kind : {GR_TRANSFORM_PROJECTION, GR_TRANSFORM_VIEW}) {
        GrTransformPush(kind);
        GrTransformIdentity(kind);
    }
    GrTransformLookAt(GR_TRANSFORM_VIEW, {-1000, 0, -50}, {0, 0, -50}, {0, 0, -1});
    const GmViewSvcProcs& svc = GmViewSvc();
    const struct {
        const char* what;
        Coord2f at;
        uint32_t criteria;
        uint32_t expected;
    } cases[] = {
        {"centre", {0, 0}, 0x1, 5},
        {"other criteria", {0, 0}, 0x2, 0},
        {"left edge", {-1, 0}, 0x1, 0},
        {"lower left corner", {-1, -1}, 0x1, 0},
        {"not a number", {NAN, 0}, 0x1, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(svc.AvFindAgentOfType(m_view, c.at, c.criteria), c.expected) << c.what;
    EXPECT_EQ(svc.AvFindAgentOfType(0, {0, 0}, 0x1), 0u);
    for (uint32_t kind : {GR_TRANSFORM_PROJECTION, GR_TRANSFORM_VIEW})
        GrTransformPop(kind, 1);
}

// The whole way from the mouse to the hover: a mouse move over the middle of the screen, given
// by the frame system in the screen's own mouse units, makes the view seen there the hover on
// the next drawn frame, and a move to the screen's corner takes it away.
TEST_F(GmViewDrawTest, AMouseMoveOverTheWorldHoversTheViewUnderIt) {
    avviewtest::FakeWorld::eye = {-1000, 0, -50};
    m_svc.GmCamUpdate = [](float, Coord3f* eye, Coord3f* target, float* fov) {
        *eye = {-1000, 0, -50};
        *target = {0, 0, -50};
        *fov = 1.0f;
        return true;
    };
    GmViewSvcInstall(&m_svc);
    TestView* agent = Add(5);
    agent->m_position = {0, 0, 0};
    agent->m_matchBits = 0xFFFFFFFFu;
    agent->m_extra = {}; // the hovered plate's description: none (the test words are no texts)
    Create();
    FrameSetRect(m_root, {0, 0}, {800, 600});
    FrameLayoutRun();
    const Rect2f client = FrameGetClientRect(m_view);
    const Coord2f screen = FrameGetScreenSize();
    ASSERT_GT(client.x1, client.x0);
    ASSERT_GT(client.y1, client.y0);
    ASSERT_GT(screen.x, 0.0f);
    ASSERT_GT(screen.y, 0.0f);
    // A point of the screen's client area, u and v from 0 to 1 across it.
    const auto move = [&](float u, float v) {
        const EventMousePayload record{5, 0, (client.x0 + u * (client.x1 - client.x0)) / screen.x,
                                       (client.y0 + v * (client.y1 - client.y0)) / screen.y, 0,
                                       0};
        int stop = 0;
        const EventHdr hdr{EVENT_MODE_SOURCE, EVENT_MOUSE_MOVE, sizeof record, &stop, nullptr};
        FrameInputDispatch(&hdr, &record);
        // The hover is looked for on every fourth drawn frame.
        for (int i = 0; i < 4; ++i)
            DrawFrame(0.01f);
    };
    move(0.25f, 0.25f);
    move(0.5f, 0.5f);
    EXPECT_EQ(GmViewSvc().AvGetHover(), 5u);
    move(0.02f, 0.02f);
    EXPECT_EQ(GmViewSvc().AvGetHover(), 0u);
}

// Walking asks the views how the player's character moves: a view that stands on the ground
// still reads zero, one in the air its height; an agent without a view reads still.
TEST_F(GmViewDrawTest, WalkingReadsTheMotionOfTheAgentsView) {
    GmWalkInstall(nullptr);
    TestView* agent = Add(5);
    agent->m_velocity = {3, 4, 0};
    Coord3f motion = {9, 9, 9};
    GmWalkSvc().AvGetMotionVector(5, &motion); // finds the ground under the view
    for (float above : {0.0f, 5.0f}) {
        agent->m_position.z = agent->m_groundZ - above;
        motion = {9, 9, 9};
        GmWalkSvc().AvGetMotionVector(5, &motion);
        EXPECT_EQ(motion.x, 3.0f);
        EXPECT_EQ(motion.y, 4.0f);
        EXPECT_FLOAT_EQ(motion.z, -above / 0.1f);
    }
    maptest::LogCapture log;
    GmWalkSvc().AvGetMotionVector(77, &motion);
    EXPECT_EQ(motion.x, 0.0f);
    EXPECT_EQ(motion.y, 0.0f);
    EXPECT_EQ(motion.z, 0.0f);
    const std::vector<std::u16string> lines = log.Lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find(u"AvGetVelocity"), std::u16string::npos);
}

} // namespace gmviewdraw
