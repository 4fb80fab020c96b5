// Agents meeting the map's round obstacles, on a synthetic map whose path data is one free grid
// with obstacle circles.
#include "agent/agent.h"

#include "base/rtl/prop.h"
#include "base/util/file.h"
#include "agent/agent_local.h"
#include "agent/agentmsg.h"
#include "map/map.h"
#include "map/map_test_util.h"
#include "map/mapparams.h"
#include "map/mapquery.h"
#include "agent/path/path_test_util.h"
#include "agent/path/pathfront.h"
#include "agent/path/pathobstacle.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

using namespace maptest;
using namespace pathtest;

namespace {

Bytes s_obstacleImage;
std::vector<AgentNotify> s_obstacleNotes;

bool ObstacleRead(uint32_t, uint8_t stream, const uint8_t** data, uint32_t* bytes, uintptr_t*) {
    if (stream != 1)
        return false;
    *data = s_obstacleImage.data();
    *bytes = uint32_t(s_obstacleImage.size());
    return true;
}
void ObstacleRelease(uintptr_t, const uint8_t*) {}
bool ObstacleWrite(uint32_t, uint8_t, const uint8_t*, uint32_t) {
    return false;
}
const MapFileStore OBSTACLE_STORE = {
    .read = ObstacleRead,
    .release = ObstacleRelease,
    .write = ObstacleWrite,
};

void ObstacleRecord(const AgentNotify* n) {
    s_obstacleNotes.push_back(*n);
}

void ObstacleFactory(uint32_t, uint32_t, uint32_t, AgentNotifyFunc* func, uintptr_t* data,
                     float radii[3], uint32_t[3]) {
    *func = ObstacleRecord;
    *data = 1;
    radii[0] = 0;
}

// The obstacle record of circles, as the map's expansion writes it.
PObstacles ObstacleOptions(const float rect[4], std::vector<PathObstacle> circles) {
    PathObstacleGrid grid;
    EXPECT_TRUE(PathBuildObstacleGrid(rect, circles.data(), uint32_t(circles.size()), &grid));
    PObstacles o;
    o.cellsX = uint16_t(grid.cellsX);
    o.cellsY = uint16_t(grid.cellsY);
    for (const PathObstacleCell& c : grid.cells)
        o.cells.push_back({uint8_t(c.count), uint16_t(c.first)});
    for (const PathObstacle& c : grid.obstacles)
        o.circles.push_back({c.x, c.y, c.radius});
    return o;
}

// A 4096 x 4096 map from the origin, free everywhere, with an obstacle of radius 50 at
// (1000, 2000) and one of radius 100 at (3000, 2000).
class AgentObstacleTest : public ::testing::Test {
  protected:
    void SetUp() override {
        AgentInit();
        MapModelInstall(&NO_MODEL_LAYER);
        MapSetFileStore(&OBSTACLE_STORE);
        m_previous = PropContextGet();
        m_context = PropContextCreate(0);
        PropContextSet(m_context);
        const float rect[4] = {0, 0, 4096, 4096};
        PathChunkOptions options;
        options.obstacles = ObstacleOptions(rect, {{1000, 2000, 50}, {3000, 2000, 100}});
        Grid g = Layout();
        const uint32_t id[4] = {};
        auto chunks = MinimalClientChunks();
        chunks[1].data = Params(0, 0, 4096, 4096, 0x03000000, id);
        chunks.push_back({Tag(8, 0, 2), PathChunk({GridMap(&g)}, options)});
        s_obstacleImage = rifftest::Image(3, chunks);
        char16_t path[FILE_ID_PATH_CHARS];
        FileIdToPath(0x98, path);
        ASSERT_TRUE(MapCreate(path, nullptr, 0));
        ASSERT_TRUE(MapGetCurrent()->path);
        AgentRegisterDef(1, ObstacleFactory);
        AgentSetWorldRect(AgentRect{0, 0, 4096, 4096});
        s_obstacleNotes.clear();
    }
    void TearDown() override {
        AgentClearContext(false);
        MapDestroy();
        PropContextSet(m_previous);
        PropContextDestroy(m_context);
        MapSetFileStore(nullptr);
        MapModelInstall(nullptr);
        AgentShutdown();
    }
    virtual Grid Layout() {
        Grid g = MakeGrid(8, 8);
        g.cell = 512;
        return g;
    }
    static void Create(uint32_t agentId, float x, float y, uint32_t flags) {
        AgentMsgCreate m{};
        m.id = AGENT_MSG_CREATE;
        m.agentId = agentId;
        m.def = 1;
        m.flags = flags;
        m.position[0] = x;
        m.position[1] = y;
        m.direction[0] = 1;
        m.maxSpeed = 100;
        m.moveSpeed = 1;
        m.radius = 20;
        m.teamRadius = 10;
        ASSERT_TRUE(AGENT_MSG_RECV_DEFS[AGENT_MSG_CREATE - AGENT_MSG_TIME_ADVANCE].dispatch(&m, 0));
        s_obstacleNotes.clear();
    }
    static void Play(uint32_t ms) {
        for (uint32_t done = 0; done < ms; done += 50) {
            AgentMsgTime m{AGENT_MSG_TIME_ADVANCE, 50};
            AGENT_MSG_RECV_DEFS[0].dispatch(&m, 0);
            AgentUpdate(50);
        }
    }
    static CAgent* Predicted(uint32_t agentId) {
        return AgentLookup(AgentGetContext(), WORLD_PREDICTED, agentId);
    }
    static std::vector<uint32_t> Codes() {
        std::vector<uint32_t> codes;
        for (const AgentNotify& n : s_obstacleNotes)
            codes.push_back(n.code);
        s_obstacleNotes.clear();
        return codes;
    }

    PropContext* m_context = nullptr;
    PropContext* m_previous = nullptr;
};

} // namespace

TEST_F(AgentObstacleTest, MapAnswersTheObstacleLookAhead) {
    const float body[4] = {0, 0, 4096, 4096};
    Coord2f centre;
    float radius;
    EXPECT_FLOAT_EQ(MapQueryPathObstacle(Pt(500, 2000), {100, 0}, 20, body, &centre, &radius),
                    4.3f);
    EXPECT_EQ(centre.x, 1000.0f);
    EXPECT_EQ(radius, 50.0f);
    EXPECT_FALSE(MapIsPointPathable(Pt(1000, 2040)));
    EXPECT_TRUE(MapIsPointPathable(Pt(1000, 2060)));
}

TEST_F(AgentObstacleTest, AnAgentStepsAsideAroundAnObstacle) {
    Create(3, 500, 2000, AGENT_FLAG_COLLIDE);
    AgentMoveTo(3, AgentPoint{1800, 2000, 0, 0}, 1.0f, 1, 0);
    CAgent* a = Predicted(3);
    ASSERT_TRUE(a->m_timeObstacleEvent);
    Play(4300);
    EXPECT_FALSE(a->m_flags & INTERNAL_FLAG_DETOUR_SEGMENT);
    Play(200);
    // At the contact (x = 930, a little later with the event batching) it steps sideways, away
    // from the side of its line on which the centre lies: straight up, 80 units.
    ASSERT_TRUE(a->m_flags & INTERNAL_FLAG_DETOUR_SEGMENT);
    EXPECT_EQ(a->avoidCount, 1u);
    EXPECT_GE(a->m_segmentPoint.x, 930.0f);
    EXPECT_LE(a->m_segmentPoint.x, 937.0f);
    EXPECT_FLOAT_EQ(a->m_segmentPoint.y, 2080.0f);
    EXPECT_EQ(a->velocity[0], 0.0f);
    // It goes on round and arrives.
    Play(20000);
    AgentUpdate(0);
    EXPECT_EQ(Codes(), (std::vector<uint32_t>{AGENT_NOTIFY_MOVE_ARRIVED}));
    AgentPoint p;
    AgentGetPosition(&p, 3);
    EXPECT_EQ(p.x, 1800.0f);
    EXPECT_EQ(p.y, 2000.0f);
}

TEST_F(AgentObstacleTest, ADestinationInsideAnObstacleStopsAtTheContact) {
    Create(4, 500, 2000, AGENT_FLAG_COLLIDE);
    AgentMoveTo(4, AgentPoint{1000, 2010, 0, 0}, 1.0f, 1, 9);
    Play(5000);
    AgentUpdate(0);
    ASSERT_EQ(s_obstacleNotes.size(), 1u);
    EXPECT_EQ(s_obstacleNotes[0].code, AGENT_NOTIFY_MOVE_STOPPED);
    EXPECT_EQ(s_obstacleNotes[0].param, 9u);
    AgentPoint p;
    AgentGetPosition(&p, 4);
    EXPECT_GE(p.x, 930.0f);
    EXPECT_LE(p.x, 937.0f);
    EXPECT_FALSE(Predicted(4)->Moving());
    // The last point on the path map is where it stopped, outside the circle.
    EXPECT_EQ(Predicted(4)->lastPathablePoint.x, p.x);
}

TEST_F(AgentObstacleTest, AgentsWithoutCollisionOrAlwaysDetouringKeepTheirSegment) {
    struct Case {
        uint32_t flags;
        bool stops;
    } cases[] = {{0, false}, {AGENT_FLAG_COLLIDE | AGENT_FLAG_ALWAYS_DETOUR, false}};
    uint32_t agentId = 10;
    for (const Case& c : cases) {
        Create(agentId, 500, 2000, c.flags);
        AgentMoveTo(agentId, AgentPoint{1000, 2010, 0, 0}, 1.0f, 1, 0);
        if (!(c.flags & AGENT_FLAG_COLLIDE)) {
            EXPECT_EQ(Predicted(agentId)->m_timeObstacleEvent, 0u);
        }
        Play(4500);
        AgentUpdate(0);
        // Without collision it keeps its segment. Always detouring does not stop it, and with
        // the destination inside the circle there is no way round: the check gives up and the
        // agent keeps its segment too.
        for (const AgentNotify& n : s_obstacleNotes)
            EXPECT_NE(n.agentId, agentId);
        s_obstacleNotes.clear();
        EXPECT_EQ(Predicted(agentId)->Moving(), !c.stops);
        EXPECT_FALSE(Predicted(agentId)->m_flags & INTERNAL_FLAG_DETOUR_SEGMENT);
        EXPECT_EQ(Predicted(agentId)->m_timeObstacleEvent, 0u);
        ++agentId;
    }
}

namespace {

// The same map with its ground cut by a wall 64 units thick along y 2048..2112, open only at its
// right end (x 3840 on).
class AgentTrackMapTest : public AgentObstacleTest {
  protected:
    Grid Layout() override {
        std::vector<std::pair<int, int>> wall;
        for (int c = 0; c < 60; ++c)
            wall.push_back({c, 32});
        Grid g = MakeGrid(64, 64, wall);
        g.cell = 64;
        return g;
    }
};

} // namespace

// A player-steered agent whose server copy turns up near the recorded track, or within reach of
// the prediction by the map's walk, keeps its prediction; far from both, every agent is
// resynchronised from the server.
TEST_F(AgentTrackMapTest, AgreementWalksTheMap) {
    struct Case {
        AgentPoint server;
        bool agrees;
    } cases[] = {
        {{600, 1990, 0, 0}, true},   // 50 from the track
        {{1050, 1800, 0, 0}, true},  // off the track, 245 from the prediction at (1000, 2040)
        {{600, 1500, 0, 0}, false},  // far from both
        {{3000, 3000, 0, 0}, false}, // beyond the wall
    };
    uint32_t agentId = 20;
    for (const Case& c : cases) {
        Create(agentId, 500, 2040, 0);
        AgentMoveTo(agentId, AgentPoint{3000, 2040, 0, 0}, 1.0f, 1, 0);
        Play(5000);
        CAgent* sync = AgentLookup(AgentGetContext(), WORLD_SYNC, agentId);
        sync->Teleport(c.server);
        CAgent* predicted = Predicted(agentId);
        EXPECT_EQ(predicted->Moving(), c.agrees) << c.server.x;
        AgentPoint p;
        AgentGetPosition(&p, agentId);
        if (c.agrees) {
            EXPECT_EQ(predicted->m_targetPoint.x, 3000.0f);
        } else {
            EXPECT_EQ(p.x, c.server.x);
            EXPECT_EQ(p.y, c.server.y);
        }
        AgentMsgAgent destroy{AGENT_MSG_DESTROY, agentId};
        AGENT_MSG_RECV_DEFS[AGENT_MSG_DESTROY - AGENT_MSG_TIME_ADVANCE].dispatch(&destroy, 0);
        ++agentId;
    }
}

// A server-driven agent's predicted copy a few units off the server's track stays where it is;
// farther off by the map's walk it is put back onto the track.
TEST_F(AgentTrackMapTest, ReconciliationMeasuresAlongTheMap) {
    Create(30, 500, 2030, 0);
    // The server places it: its track holds the point.
    AgentLookup(AgentGetContext(), WORLD_SYNC, 30)->Teleport(AgentPoint{500, 2030, 0, 0});
    CAgent* predicted = Predicted(30);
    struct Case {
        float y;
        bool snapped;
    } cases[] = {{2040, false}, {2000, true}, {2120, true}};
    for (const Case& c : cases) {
        predicted->Teleport(AgentPoint{500, c.y, 0, 0});
        Play(100);
        AgentPoint p;
        AgentGetPosition(&p, 30);
        EXPECT_EQ(p.y, c.snapped ? 2030.0f : c.y) << c.y;
    }
}
