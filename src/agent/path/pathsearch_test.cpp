#include "agent/path/pathsearch.h"

#include "base/rtl/random.h"
#include "agent/path/path_test_util.h"
#include "agent/path/pathdata_local.h"

#include <gtest/gtest.h>

#include <cmath>
#include <queue>

using namespace maptest;
using namespace pathtest;

namespace {

struct Loaded {
    PathState* state = nullptr;
    explicit Loaded(const std::string& chunk) : state(Import(chunk)) {}
    ~Loaded() {
        if (state)
            PathStateDestroy(state);
    }
};

const PathTrapezoid* TrapOf(const AgentPoint& p) {
    return reinterpret_cast<const PathTrapezoid*>(p.extra);
}

std::vector<AgentPoint> Query(PathState* s, AgentPoint a, AgentPoint b, uint32_t maxCount = 64,
                              float maxDistance = 1e9f) {
    std::vector<AgentPoint> out(maxCount);
    uint32_t count = 99;
    PathQueryPath(s, a, b, maxDistance, maxCount, &count, out.data());
    out.resize(count);
    return out;
}

// Whether the open segment ab passes through the interior of a blocked cell (shrunk by `margin`).
bool CrossesBlocked(const Grid& g, float ax, float ay, float bx, float by, float margin) {
    for (int r = 0; r < g.h; ++r)
        for (int c = 0; c < g.w; ++c) {
            if (!g.Blocked(c, r))
                continue;
            const float x0 = g.x0 + c * g.cell + margin, x1 = x0 + g.cell - 2 * margin;
            const float y0 = g.y0 + r * g.cell + margin, y1 = y0 + g.cell - 2 * margin;
            // Liang-Barsky clip of the segment against the box.
            float t0 = 0, t1 = 1;
            const float dx = bx - ax, dy = by - ay;
            const float p[4] = {-dx, dx, -dy, dy};
            const float q[4] = {ax - x0, x1 - ax, ay - y0, y1 - ay};
            bool inside = true;
            for (int i = 0; i < 4 && inside; ++i) {
                if (p[i] == 0) {
                    inside = q[i] > 0;
                } else {
                    const float t = q[i] / p[i];
                    if (p[i] < 0)
                        t0 = std::max(t0, t);
                    else
                        t1 = std::min(t1, t);
                }
            }
            if (inside && t0 < t1)
                return true;
        }
    return false;
}

// The Euclidean shortest path length around the blocked cells: Dijkstra over the visibility
// graph of the start, the goal and the blocked cells' corners (moved a hair into free space).
double Geodesic(const Grid& g, Coord2f a, Coord2f b) {
    std::vector<Coord2f> nodes = {a, b};
    const float e = 0.01f;
    for (int r = 0; r < g.h; ++r)
        for (int c = 0; c < g.w; ++c)
            if (g.Blocked(c, r))
                for (int k = 0; k < 4; ++k) {
                    const float x = g.x0 + (c + (k & 1)) * g.cell + ((k & 1) ? e : -e);
                    const float y = g.y0 + (r + (k >> 1)) * g.cell + ((k >> 1) ? e : -e);
                    if (x > g.x0 && y > g.y0 && x < g.x0 + g.w * g.cell && y < g.y0 + g.h * g.cell)
                        nodes.push_back({x, y});
                }
    std::vector<double> dist(nodes.size(), 1e300);
    std::vector<bool> done(nodes.size(), false);
    dist[0] = 0;
    for (;;) {
        size_t u = nodes.size();
        for (size_t i = 0; i < nodes.size(); ++i)
            if (!done[i] && (u == nodes.size() || dist[i] < dist[u]))
                u = i;
        if (u == nodes.size() || dist[u] >= 1e300)
            break;
        done[u] = true;
        for (size_t v = 0; v < nodes.size(); ++v)
            if (!done[v] &&
                !CrossesBlocked(g, nodes[u].x, nodes[u].y, nodes[v].x, nodes[v].y, -e / 2))
                dist[v] = std::min(dist[v], dist[u] + std::hypot(nodes[u].x - nodes[v].x,
                                                                 nodes[u].y - nodes[v].y));
    }
    return dist[1];
}

// Breadth-first reachability over the trapezoid adjacency (the same graph the search uses).
bool Reachable(const Grid& g, int ca, int ra, int cb, int rb) {
    std::vector<bool> seen(g.blocked.size(), false);
    std::queue<std::pair<int, int>> q;
    q.push({ca, ra});
    seen[size_t(ra) * g.w + ca] = true;
    while (!q.empty()) {
        auto [c, r] = q.front();
        q.pop();
        if (c == cb && r == rb)
            return true;
        const int dc[4] = {1, -1, 0, 0}, dr[4] = {0, 0, 1, -1};
        for (int k = 0; k < 4; ++k) {
            const int nc = c + dc[k], nr = r + dr[k];
            if (nc < 0 || nr < 0 || nc >= g.w || nr >= g.h || g.Blocked(nc, nr) ||
                seen[size_t(nr) * g.w + nc])
                continue;
            seen[size_t(nr) * g.w + nc] = true;
            q.push({nc, nr});
        }
    }
    return false;
}

} // namespace

TEST(PathLocateTest, MatchesABruteForceScan) {
    Grid g = MakeGrid(9, 7, {{1, 1}, {4, 2}, {4, 3}, {8, 6}, {0, 0}});
    Loaded p(PathChunk({GridMap(&g)}));
    ASSERT_TRUE(p.state);
    const PathMap* map = PathGetMap(p.state, 0);
    CRandom random;
    random.SetSeed(7);
    for (int i = 0; i < 2000; ++i) {
        const float x = random.GetFloat() * 1100.0f - 100.0f;
        const float y = random.GetFloat() * 900.0f - 100.0f;
        const PathTrapezoid* expected = nullptr;
        for (uint32_t t = 0; t < map->trapezoidCount; ++t)
            if (PathTrapezoidContains({x, y}, &map->trapezoids[t]))
                expected = &map->trapezoids[t];
        const PathTrapezoid* found = PathFindTrapezoid(p.state, Pt(x, y));
        if (expected) {
            EXPECT_EQ(found, expected) << x << "," << y;
        } else if (found) {
            EXPECT_EQ(PathTrapezoidDistance({x, y}, found), 0.0f) << x << "," << y;
        }
    }
    // On the line of an x node both children are searched, the second (greater x) first.
    const PathTrapezoid* onLine = PathFindTrapezoid(p.state, Pt(500, 250));
    ASSERT_TRUE(onLine);
    EXPECT_EQ(onLine->bottomLeftX, 500.0f);
    // When the greater side is blocked, the lesser one is searched next.
    const PathTrapezoid* lesser = PathFindTrapezoid(p.state, Pt(400, 250));
    ASSERT_TRUE(lesser);
    EXPECT_EQ(lesser->bottomRightX, 400.0f);
    // A plane beyond the path maps finds nothing.
    EXPECT_FALSE(PathFindTrapezoid(p.state, Pt(50, 50, 1)));
    EXPECT_FALSE(PathFindBufferTrapezoid(p.state, Pt(50, 50, 1)));
}

TEST(PathLocateTest, ToleranceAndSnapping) {
    Grid g = MakeGrid(3, 3);
    Loaded p(PathChunk({GridMap(&g)}));
    ASSERT_TRUE(p.state);
    struct Case {
        float x, y;
        bool found;
        float sx, sy; // snapped point
    };
    const Case cases[] = {
        {150, 150, true, 150, 150}, {-49, 150, true, 0.01f, 150}, {-51, 150, false, -51, 150},
        {150, 349, true, 150, 300}, {-30, -30, true, 0.0f, 0.0f}, {350, 350, false, 350, 350},
    };
    for (const Case& c : cases) {
        AgentPoint out;
        const PathTrapezoid* t = PathSnapPoint(p.state, Pt(c.x, c.y), &out);
        EXPECT_EQ(t != nullptr, c.found) << c.x << "," << c.y;
        EXPECT_NEAR(out.x, c.sx, 0.02f) << c.x << "," << c.y;
        EXPECT_NEAR(out.y, c.sy, 0.02f) << c.x << "," << c.y;
        EXPECT_EQ(TrapOf(out), t);
    }
    // A start 51 units off the path maps gives no path; 49 units off gives one.
    EXPECT_TRUE(Query(p.state, Pt(-51, 150), Pt(250, 250)).empty());
    EXPECT_FALSE(Query(p.state, Pt(-49, 150), Pt(250, 250)).empty());
}

TEST(PathSearchTest, ShortCases) {
    // A wall across the middle of a 5 x 5 grid, open at the right end.
    Grid g = MakeGrid(5, 5, {{0, 2}, {1, 2}, {2, 2}, {3, 2}});
    Loaded p(PathChunk({GridMap(&g)}));
    ASSERT_TRUE(p.state);
    // Same trapezoid: the goal alone.
    auto same = Query(p.state, Pt(10, 10), Pt(90, 90));
    ASSERT_EQ(same.size(), 1u);
    EXPECT_EQ(same[0].x, 90.0f);
    // A straight corridor: the goal alone.
    auto straight = Query(p.state, Pt(450, 50), Pt(450, 450));
    ASSERT_EQ(straight.size(), 1u);
    EXPECT_EQ(straight[0].y, 450.0f);
    EXPECT_EQ(TrapOf(straight[0])->bottomY, 400.0f);
    // Around the wall's end: its corner, then the goal.
    auto around = Query(p.state, Pt(50, 50), Pt(50, 450));
    ASSERT_EQ(around.size(), 3u);
    EXPECT_EQ(around[0].x, 400.0f);
    EXPECT_EQ(around[0].y, 200.0f);
    EXPECT_EQ(around[1].x, 400.0f);
    EXPECT_EQ(around[1].y, 300.0f);
    EXPECT_EQ(around[2].x, 50.0f);
    // maxCount 1 writes only the first corner.
    auto one = Query(p.state, Pt(50, 50), Pt(50, 450), 1);
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0].y, 200.0f);
    // A search limit shorter than the way round: the fallback walk stops at the wall.
    auto limited = Query(p.state, Pt(50, 50), Pt(50, 450), 8, 300.0f);
    ASSERT_EQ(limited.size(), 1u);
    EXPECT_NEAR(limited[0].y, 200.0f, 0.01f);
}

TEST(PathSearchTest, MatchesBruteForceOnRandomGrids) {
    CRandom random;
    random.SetSeed(12345);
    int reached = 0, unreachable = 0;
    for (int round = 0; round < 40; ++round) {
        // One wall stretch in most rows; now and then one that closes the row.
        Grid g = MakeGrid(12, 10);
        for (int r = 0; r < g.h; ++r) {
            if (random.GetFloat() < 0.3f)
                continue;
            const bool closed = random.GetFloat() < 0.04f;
            const int a = closed ? 0 : int(random.GetFloat() * g.w);
            const int len = closed ? g.w : 1 + int(random.GetFloat() * (g.w - 1));
            for (int c = a; c < std::min(g.w, a + len); ++c)
                g.blocked[size_t(r) * g.w + c] = 1;
        }
        auto freeCell = [&](int* c, int* r) {
            do {
                *c = int(random.GetFloat() * g.w);
                *r = int(random.GetFloat() * g.h);
            } while (g.Blocked(*c, *r));
        };
        int ca, ra, cb, rb;
        freeCell(&ca, &ra);
        freeCell(&cb, &rb);
        Loaded p(PathChunk({GridMap(&g)}));
        ASSERT_TRUE(p.state);
        const Coord2f a{ca * 100 + 10 + random.GetFloat() * 80,
                        ra * 100 + 10 + random.GetFloat() * 80};
        const Coord2f b{cb * 100 + 10 + random.GetFloat() * 80,
                        rb * 100 + 10 + random.GetFloat() * 80};
        auto path = Query(p.state, Pt(a.x, a.y), Pt(b.x, b.y), 256);
        ASSERT_FALSE(path.empty());
        const bool reachable = Reachable(g, ca, ra, cb, rb);
        const bool arrived = path.back().x == b.x && path.back().y == b.y;
        EXPECT_EQ(arrived, reachable) << round;
        // Every leg stays in free space.
        Coord2f from = a;
        double length = 0;
        for (const AgentPoint& q : path) {
            EXPECT_FALSE(CrossesBlocked(g, from.x, from.y, q.x, q.y, 0.5f))
                << round << ": " << from.x << "," << from.y << " -> " << q.x << "," << q.y;
            length += std::hypot(q.x - from.x, q.y - from.y);
            from = {q.x, q.y};
        }
        if (!reachable) {
            ++unreachable;
            continue;
        }
        ++reached;
        // Never shorter than the true shortest path, and close to it.
        const double best = Geodesic(g, a, b);
        EXPECT_GE(length, best - 0.5) << round;
        EXPECT_LE(length, best * 1.15 + 1.0) << round;
    }
    EXPECT_GT(reached, 20);
    EXPECT_GT(unreachable, 0);
}

namespace {

// The ground (a 2 x 1 grid, one trapezoid) and a prop layer to its right, joined by a portal
// along x = 200 between the ground and the layer's only trapezoid, which reaches higher.
std::vector<PMap> PortalMaps(uint8_t flags = 0) {
    Grid g = MakeGrid(2, 1);
    PMap ground = GridMap(&g);
    ground.traps[0].portalRight = 0;
    ground.portalTraps.push_back(0);
    ground.portals.push_back({1, 0, 1, 3, flags});
    PMap layer;
    PTrap t;
    t.topY = 300, t.bottomY = 0, t.topLeftX = t.bottomLeftX = 200;
    t.topRightX = t.bottomRightX = 300;
    t.portalLeft = 0;
    layer.traps.push_back(t);
    layer.sinks.push_back(0);
    layer.portalTraps.push_back(0);
    layer.portals.push_back({1, 0, 0, 3, flags});
    return {ground, layer};
}

} // namespace

TEST(PathSearchTest, PortalsAreCrossedUnlessClosedOrDisabled) {
    PathChunkOptions options;
    options.props = {0, 9};
    Loaded p(PathChunk(PortalMaps(), options));
    ASSERT_TRUE(p.state);
    auto path = Query(p.state, Pt(20, 20), Pt(250, 250, 1));
    ASSERT_EQ(path.size(), 2u);
    // The corner at the portal's top (where the crossing is too), with the layer's path map,
    // then the goal.
    EXPECT_EQ(path[0].x, 200.0f);
    EXPECT_EQ(path[0].y, 100.0f);
    EXPECT_EQ(path[0].plane, 1u);
    EXPECT_EQ(path[1].plane, 1u);
    EXPECT_EQ(path[1].x, 250.0f);

    // A straight crossing writes the crossing point.
    auto cross = Query(p.state, Pt(150, 50), Pt(250, 50, 1));
    ASSERT_EQ(cross.size(), 2u);
    EXPECT_EQ(cross[0].x, 200.0f);
    EXPECT_EQ(cross[0].plane, 1u);

    // Disabled, the layer cannot be reached: the walk toward the goal stops at the side.
    *PathMapFlags(p.state, 1) |= PATH_MAP_FLAG_DISABLED;
    auto blocked = Query(p.state, Pt(150, 50), Pt(250, 50, 1));
    ASSERT_EQ(blocked.size(), 1u);
    EXPECT_EQ(blocked[0].plane, 0u);
    EXPECT_NEAR(blocked[0].x, 200.0f, 0.01f);

    Loaded closed(PathChunk(PortalMaps(PATH_PORTAL_FLAG_CLOSED), options));
    ASSERT_TRUE(closed.state);
    // The search does not cross a closed portal; its fallback walk toward the goal stops at the
    // ground's top edge.
    auto closedPath = Query(closed.state, Pt(150, 50), Pt(250, 250, 1));
    ASSERT_EQ(closedPath.size(), 1u);
    EXPECT_EQ(closedPath[0].plane, 0u);
    EXPECT_NEAR(closedPath[0].x, 175.0f, 0.01f);
    EXPECT_NEAR(closedPath[0].y, 100.0f, 0.01f);
    EXPECT_EQ(Query(p.state, Pt(150, 50), Pt(250, 250, 1)).size(), 1u); // still disabled
    *PathMapFlags(p.state, 1) = 0;
    EXPECT_EQ(Query(p.state, Pt(150, 50), Pt(250, 250, 1)).size(), 2u);
}

TEST(PathWalkTest, StraightWalksAndSlides) {
    // A 6 x 6 room with a wall segment from (200, 300) to (400, 300) (cells (2,2) and (3,2)
    // blocked below it would be a block; here a horizontal wall: cells (2,3),(3,3) blocked).
    Grid g = MakeGrid(6, 6, {{2, 3}, {3, 3}});
    Loaded p(PathChunk({GridMap(&g)}));
    ASSERT_TRUE(p.state);
    const float rect[4] = {0, 0, 600, 600};
    PathSetMapInfo(p.state, rect, 1);
    auto walk = [&](AgentPoint start, Coord2f dir, float dist, bool single) {
        std::vector<AgentPoint> out(16);
        uint32_t count = 99;
        PathQueryDir(p.state, start, dir, dist, single, 16, &count, out.data());
        out.resize(count);
        return out;
    };
    // Along +x: skewed a hair upward, ending inside the start trapezoid's row.
    auto along = walk(Pt(10, 50), {1, 0}, 50, false);
    ASSERT_EQ(along.size(), 1u);
    EXPECT_NEAR(along[0].x, 59.99995f, 0.001f);
    EXPECT_NEAR(along[0].y, 50.05f, 0.001f);
    // Across several trapezoids.
    auto far = walk(Pt(50, 50), {0, 1}, 200, false);
    ASSERT_EQ(far.size(), 1u);
    EXPECT_NEAR(far[0].y, 250.0f, 0.01f);

    // At 45 degrees into the wall's underside: one step stops where it meets the wall.
    const float k = 0.70710677f;
    auto single = walk(Pt(250, 250), {k, k}, 400, true);
    ASSERT_EQ(single.size(), 1u);
    EXPECT_NEAR(single[0].x, 300.0f, 0.01f);
    EXPECT_NEAR(single[0].y, 300.0f, 0.01f);
    // Without single step it slides along the wall to its end and goes on past it.
    auto slide = walk(Pt(250, 250), {k, k}, 400, false);
    ASSERT_GE(slide.size(), 2u);
    EXPECT_NEAR(slide[0].x, 300.0f, 0.01f);
    EXPECT_NEAR(slide[0].y, 300.0f, 0.01f);
    EXPECT_GT(slide.back().x, 400.0f);
    EXPECT_GT(slide.back().y, 300.0f);
}

TEST(PathWalkTest, EndPointsFarOutsideTheMapAreDropped) {
    Grid g = MakeGrid(3, 1);
    g.cell = 1000.0f;
    Loaded p(PathChunk({GridMap(&g)}));
    ASSERT_TRUE(p.state);
    const float rect[4] = {0, 0, 10, 10};
    PathSetMapInfo(p.state, rect, 1);
    std::vector<AgentPoint> out(4);
    uint32_t count = 99;
    PathQueryDir(p.state, Pt(500, 500), {0, 1}, 100, false, 4, &count, out.data());
    EXPECT_EQ(count, 1u);
    PathQueryDir(p.state, Pt(2500, 500), {0, 1}, 100, false, 4, &count, out.data());
    EXPECT_EQ(count, 0u);
}

TEST(PathSearchTest, AWalkPastTheStepLimitReportsNoRoute) {
    // A serpentine three cells wide: every other row is a wall open at alternating ends.
    auto serpentine = [](int rows) {
        std::vector<std::pair<int, int>> walls;
        for (int r = 1; r < rows; r += 2) {
            const int open = (r / 2) % 2 ? 0 : 2;
            for (int c = 0; c < 3; ++c)
                if (c != open)
                    walls.push_back({c, r});
        }
        return MakeGrid(3, rows, walls);
    };
    // Short enough for the walk: the route ends at the goal.
    Grid shortGrid = serpentine(41);
    Loaded shortMap(PathChunk({GridMap(&shortGrid)}));
    ASSERT_TRUE(shortMap.state);
    auto reached = Query(shortMap.state, Pt(50, 50), Pt(50, 4050), 4096);
    ASSERT_FALSE(reached.empty());
    EXPECT_EQ(reached.back().x, 50.0f);
    EXPECT_EQ(reached.back().y, 4050.0f);
    // Too many bends: the corners written before the limit stop short of the goal, so none
    // is handed out as a route.
    Grid longGrid = serpentine(4001);
    Loaded longMap(PathChunk({GridMap(&longGrid)}));
    ASSERT_TRUE(longMap.state);
    auto cut = Query(longMap.state, Pt(50, 50), Pt(50, 400050), 8192);
    EXPECT_TRUE(cut.empty()) << cut.size() << " points";
}

// The straightening walks the chain the search leaves behind. A chain whose next trapezoid
// does not touch the current one (here: one trapezoid left out near the goal) stops the walk
// after corners were already written: those stop short of the goal and are no route.
TEST(PathSearchTest, AChainBrokenByAMissingTrapezoidReportsNoRoute) {
    // A serpentine three cells wide, so that the route bends before the goal.
    std::vector<std::pair<int, int>> walls;
    for (int r = 1; r < 9; r += 2)
        for (int c = 0; c < 3; ++c)
            if (c != ((r / 2) % 2 ? 0 : 2))
                walls.push_back({c, r});
    Grid grid = MakeGrid(3, 9, walls);
    Loaded map(PathChunk({GridMap(&grid)}));
    ASSERT_TRUE(map.state);
    PathState* s = map.state;
    const PathTrapezoid* startT = PathFindTrapezoid(s, Pt(50, 50));
    const PathTrapezoid* goalT = PathFindTrapezoid(s, Pt(50, 850));
    ASSERT_TRUE(startT && goalT && startT != goalT);

    // The chain from start to goal over the trapezoids' neighbours, breadth first.
    auto neighbours = [](const PathTrapezoid* t) {
        return std::vector<const PathTrapezoid*>{t->above[0], t->above[1], t->below[0],
                                                 t->below[1]};
    };
    std::vector<const PathTrapezoid*> from(s->nodeOf.Count(), nullptr);
    std::queue<const PathTrapezoid*> open;
    open.push(startT);
    from[startT->id] = startT;
    while (!open.empty()) {
        const PathTrapezoid* t = open.front();
        open.pop();
        for (const PathTrapezoid* n : neighbours(t))
            if (n && !from[n->id]) {
                from[n->id] = t;
                open.push(n);
            }
    }
    ASSERT_TRUE(from[goalT->id]);
    std::vector<const PathTrapezoid*> chain;
    for (const PathTrapezoid* t = goalT; t != startT; t = from[t->id])
        chain.insert(chain.begin(), t);
    chain.insert(chain.begin(), startT);
    ASSERT_GE(chain.size(), 4u);

    // Walks a chain as the search would hand it over; the nodes are cleared afterwards.
    auto walk = [&](const std::vector<const PathTrapezoid*>& links) {
        std::vector<PathNode> nodes(links.size());
        for (size_t i = 0; i < links.size(); ++i) {
            nodes[i] = PathNode{};
            nodes[i].entry = AgentPoint{0, 0, 0, reinterpret_cast<uintptr_t>(links[i])};
            nodes[i].next = i + 1 < links.size() ? &nodes[i + 1] : nullptr;
            s->nodeOf[links[i]->id] = &nodes[i];
        }
        const AgentPoint start{50, 50, 0, reinterpret_cast<uintptr_t>(startT)};
        const AgentPoint goal{50, 850, 0, reinterpret_cast<uintptr_t>(goalT)};
        std::vector<AgentPoint> out(64);
        uint32_t count = 99;
        PathFind(s, start, goal, uint32_t(out.size()), &count, out.data());
        for (const PathTrapezoid* t : links)
            s->nodeOf[t->id] = nullptr;
        out.resize(count);
        return out;
    };

    // The whole chain: corners, then the goal.
    const std::vector<AgentPoint> whole = walk(chain);
    ASSERT_GE(whole.size(), 2u);
    EXPECT_EQ(whole.back().x, 50.0f);
    EXPECT_EQ(whole.back().y, 850.0f);

    // The trapezoid before the goal left out: the walk meets a link that touches nothing.
    std::vector<const PathTrapezoid*> broken = chain;
    const PathTrapezoid* before = broken[broken.size() - 3];
    broken.erase(broken.end() - 2);
    for (const PathTrapezoid* n : neighbours(before))
        ASSERT_NE(n, goalT) << "the shortened chain still joins up";
    const std::vector<AgentPoint> cut = walk(broken);
    EXPECT_TRUE(cut.empty()) << cut.size() << " points";
}
