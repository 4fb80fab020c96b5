// The view tests: a view class that records what the manager asks of it, a record of the
// selection, character, item and camera calls that records them too, and a fixture with the
// services' environment, an empty map and a created manager.
#pragma once

#include "map/map.h"
#include "map/map_test_util.h"
#include "map/mapdrawing.h"
#include "map/mapparams.h"
#include "agentview/avapi.h"
#include "agentview/avcharaction.h"
#include "agentview/avchardata.h"
#include "agentview/avcharview.h"
#include "agentview/avghost.h"
#include "agentview/avmgr.h"
#include "agentview/avshadow.h"
#include "agentview/avtrigger.h"
#include "agentview/avview.h"
#include "mapdraw/maprender.h"
#include "tests/svc/svc_kit.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace avviewtest {

using IAgentView::CAgentView;

inline std::vector<std::string>& Calls() {
    static std::vector<std::string> calls;
    return calls;
}
inline void Record(const std::string& call) {
    Calls().push_back(call);
}
inline std::vector<std::string> TakeCalls() {
    std::vector<std::string> out;
    out.swap(Calls());
    return out;
}

class TestView : public CAgentView {
  public:
    TestView(uint32_t agent, uint32_t type, float radius = 10, float height = 100)
        : CAgentView(agent, type) {
        m_bounds[1][0] = radius;
        m_bounds[1][1] = height;
    }
    ~TestView() override { Record("destroy " + std::to_string(m_agentId)); }

    uint32_t GetNameStyle(bool selected, IAgentView::NameStyle* out) override {
        *out = {0xFF00FF00, selected ? 1u : 0u};
        return 0;
    }
    void GetPlateInfo(IAgentView::PlateInfo* plate, IAgentView::PlateInfo* extra) override {
        *plate = m_plate;
        if (extra)
            *extra = m_extra;
    }
    void Update(float dt) override {
        Record("update " + std::to_string(m_agentId));
        CAgentView::Update(dt);
    }
    void ProcessQueues() override { Record("queues " + std::to_string(m_agentId)); }
    bool Animate(bool cull, float, CArray<HANDLE>* models) override {
        Record("animate " + std::to_string(m_agentId) + (cull ? " culled" : ""));
        for (HANDLE h : m_draw)
            models->Add(h);
        return !m_draw.empty();
    }
    bool MatchFlags(uint32_t query, float* weight) override {
        ++m_matchCalls;
        *weight = 0;
        return (query & m_matchBits) != 0 || CAgentView::MatchFlags(query, weight);
    }
    void OnAgentEvent(IAgentView::CTrigger*) override {
        Record("event " + std::to_string(m_agentId));
    }
    unsigned HotRanges(ModelHotRange* out, unsigned capacity) const override {
        unsigned n = 0;
        for (; n < m_ranges.size() && n < capacity; ++n)
            out[n] = m_ranges[n];
        return n;
    }

    IAgentView::PlateInfo m_plate = {{uintptr_t(u"Name"), 0, 0xAAAA, 0xBBBB, 7}};
    IAgentView::PlateInfo m_extra = {{11, 12, 13, 14, 15}};
    uint32_t m_matchBits = 0;
    unsigned m_matchCalls = 0;
    std::vector<HANDLE> m_draw;
    std::vector<ModelHotRange> m_ranges;
};

struct FakeWorld {
    static inline bool haveCamera = true;
    static inline Coord3f eye = {0, 0, 0};
    static inline bool congested = false;
    static inline uint32_t cellBits = 0x1;
};

constexpr AvMgrProcs RECORDING_PROCS = {
    .selectRemoveAgent =
        [](uint32_t agent, bool isChar) {
            Record("select remove " + std::to_string(agent) + (isChar ? " char" : ""));
        },
    .selectSuspend = [](bool on) { Record(on ? "select suspend" : "select restore"); },
    .selectArtCreate = [](float, uint32_t kind) -> HANDLE {
        Record("ring " + std::to_string(kind));
        return nullptr;
    },
    .charIsCongested = [] { return FakeWorld::congested; },
    .charFlushAgentless = [] { Record("flush agentless"); },
    .charPreDraw = [](float) {},
    .resetRenderTarget = [] { Record("render target reset"); },
    .charSetControlled =
        [](CAgentView* view, bool on) {
            Record("controlled " + std::to_string(view->AgentId()) + (on ? " on" : " off"));
        },
    .itemRefreshNotForMe = [] { Record("item refresh"); },
    .itemCollectMannequins = [](const Coord3f&, float, CArray<HANDLE>*) {},
    .cameraEye =
        [](Coord3f* eye) {
            *eye = FakeWorld::eye;
            return FakeWorld::haveCamera;
        },
    // Every cell carries the same bits: 0x1 seen, 0x2 water seen.
    .visBit = [](uint32_t visType, uint32_t, uint32_t, uint32_t) {
        return (FakeWorld::cellBits >> visType & 1) != 0;
    },
};

class AvViewTest : public svckit::SvcTest {
  protected:
    void SetUp() override {
        svckit::SvcTest::SetUp();
        FakeWorld::haveCamera = true;
        FakeWorld::eye = {0, 0, 0};
        FakeWorld::congested = false;
        FakeWorld::cellBits = 0x1;
        AvMgrInstall(&RECORDING_PROCS);
        MapModelInstall(&maptest::NO_MODEL_LAYER);
        // The map's drawing takes back what it made for the map (the overlay list of the
        // views' rings and shadows) when the map goes.
        MapDrawInstall(&MapRenderDrawing());
        ASSERT_TRUE(MapCreate(u"(null)", nullptr, 0));
        ManagerCreate();
        TakeCalls();
    }
    void TearDown() override {
        ManagerDestroy();
        MapDestroy();
        MapDrawInstall(nullptr);
        MapModelInstall(nullptr);
        AvMgrInstall(nullptr);
        AvGhostShutdown(); // ghosts the views spawned
        TakeCalls();
        svckit::SvcTest::TearDown();
    }
    // A registered view.
    static TestView* Add(uint32_t agent, uint32_t type = IAgentView::AV_VIEW_TYPE_CHAR) {
        auto* view = new TestView(agent, type);
        EXPECT_TRUE(ManagerAddAgent(view));
        return view;
    }
    static std::vector<svckit::Notice> Notices(uint32_t id) {
        return svckit::NoticeRecorder::Of(id);
    }
};

// Starts the character views over a created manager, and takes down what they and a start of
// the whole system made.
inline void AvCharViewsStart() {
    AvTriggerShutdown();
    AvTriggerReset();
    AvCharInit();
}
inline void AvCharViewsStop() {
    ManagerDestroy(); // the views go before the records they show
    AvCharShutdown();
    AvShadowShutdownSystem(); // what a start of the system made
    AvCharActionShutdown();
    AvCharDataShutdown();
    AvTriggerShutdown();
    AvTriggerReset();
    AvSetCameraRay({0, 0, 0}, {0, 0, 0});
}
// The codes of the view's queued actions, in order.
inline std::vector<uint32_t> AvActionCodes(const IAgentView::CCharView* view) {
    std::vector<uint32_t> out;
    for (IAgentView::ActionChar* a = view->m_actionQueue.Head(); a; a = view->m_actionQueue.Next(a))
        out.push_back(a->code);
    return out;
}

// With the character views started: for tests that make views through the entry points and
// read what they queued.
class AvCharViewsTest : public AvViewTest {
  protected:
    void SetUp() override {
        AvViewTest::SetUp();
        AvCharViewsStart();
    }
    void TearDown() override {
        AvCharViewsStop();
        AvViewTest::TearDown();
    }
    static std::vector<uint32_t> Codes(const IAgentView::CCharView* view) {
        return AvActionCodes(view);
    }
};

} // namespace avviewtest
