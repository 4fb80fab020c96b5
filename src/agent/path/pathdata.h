// The map's own path data: path maps, each a trapezoidal decomposition of one walkable plane
// with a point-location structure, joined by paired portals; the import of the expanded Path
// chunk; and the per-map working state that the queries share.
#pragma once

#include "base/rtl/array.h"
#include "base/rtl/blockalloc.h"
#include "base/rtl/math.h"
#include "map/mappoint.h"
#include "map/chunk/mschunk.h"

#include <cstdint>

constexpr uint32_t PATH_SIGNATURE = 0xEEFE704C;
constexpr uint32_t PATH_VERSION = 12;
constexpr uint32_t PATH_SEQUENCE_FAST_SAVE = 0xFFFFFFFF;
constexpr uint32_t PATH_NODE_NONE = 0xFFFFFFFF;
constexpr uint32_t FIRST_X_NODE_INDEX = 0;
constexpr uint32_t FIRST_Y_NODE_INDEX = 0x40000000;
constexpr uint32_t FIRST_SINK_NODE_INDEX = 0x80000000;
constexpr uint16_t PATH_PORTAL_NONE = 0xFFFF;
constexpr uint8_t PATH_PORTAL_FLAG_CLOSED = 4;
constexpr uint32_t PATH_MAP_FLAG_DISABLED = 0x1;

enum : uint32_t {
    PATH_RECORD_COUNTS = 0,
    PATH_RECORD_POINTS = 1,
    PATH_RECORD_TRAPEZOIDS = 2,
    PATH_RECORD_ROOT = 3,
    PATH_RECORD_X_NODES = 4,
    PATH_RECORD_Y_NODES = 5,
    PATH_RECORD_SINK_NODES = 6,
    PATH_RECORD_START_POINTS = 7,
    PATH_RECORD_PATH_MAPS = 8,
    PATH_RECORD_PORTALS = 9,
    PATH_RECORD_PORTAL_TRAPEZOIDS = 10,
    PATH_RECORD_SEEDS = 11,
    PATH_RECORD_PROPS = 12,
    PATH_RECORD_OBSTACLES = 13,
    PATH_RECORD_CHECKSUM = 14,
    PATH_RECORD_END = 255,
};

struct PathTrapezoid {
    uint32_t id;
    PathTrapezoid* above[2];
    PathTrapezoid* below[2];
    uint16_t portalLeft;
    uint16_t portalRight;
    float topLeftX, topRightX, topY;
    float bottomLeftX, bottomRightX, bottomY;
};

enum : uint32_t {
    X_NODE = 0,
    Y_NODE = 1,
    SINK_NODE = 2,
};

struct PathQueryNode {
    uint32_t type;
    uint32_t id;
    union {
        struct {
            Coord2f origin;
            Coord2f vector;
            PathQueryNode* first; // taken when the point lies on the side of smaller x
            PathQueryNode* second;
        } x;
        struct {
            Coord2f point;
            PathQueryNode* above;
            PathQueryNode* below;
        } y;
        struct {
            PathTrapezoid* trapezoid;
        } sink;
    };
};

struct PathPortal {
    int16_t pathMap;
    int16_t otherPathMap;
    uint8_t flags;
    PathPortal* pair;
    uint32_t trapezoidCount;
    PathTrapezoid** trapezoids;
};

struct PathMap {
    int32_t propId;
    int32_t layer;
    uint32_t seedCount;
    Coord2f* seeds;
    uint32_t trapezoidCount;
    PathTrapezoid* trapezoids;
    uint32_t sinkNodeCount;
    PathQueryNode* sinkNodes;
    uint32_t xNodeCount;
    PathQueryNode* xNodes;
    uint32_t yNodeCount;
    PathQueryNode* yNodes;
    uint32_t portalTrapezoidCount;
    PathTrapezoid** portalTrapezoids;
    uint32_t portalCount;
    PathPortal* portals;
    PathQueryNode* root;
    void* block; // every array above lives in this one allocation
};

struct PathObstacle {
    float x, y, radius;
};

struct PathObstacleCell {
    uint32_t count;
    uint32_t first; // index into the obstacle array
};

struct PathObstacleGrid {
    uint32_t cellsX = 0;
    uint32_t cellsY = 0;
    CArray<PathObstacleCell> cells;
    CArray<PathObstacle> obstacles;
};

struct PathStaticData;
struct PathState;
struct PathNode;

// The search scratch of one trapezoid reached by a query.
struct PathNode {
    uint32_t closed;
    float g;
    float f;
    uint32_t heapIndex; // PATH_NODE_NONE when not queued
    AgentPoint entry;
    PathNode* parent;
    PathNode* next; // the reversed chain after a successful search
};

struct PathPortalWindow {
    float x, y, dx, dy;
    uint32_t pathMap;
    PathTrapezoid* trapezoid;
};

// Both return null on any malformed input; nothing stays allocated.
PathState* PathDataImport(const uint32_t identity[4], const void* data, uint32_t bytes,
                          CMsProgress* progress);
PathState* PathStateCreateEmpty(const uint32_t identity[4], uint32_t startCount,
                                const Coord2f* startPoints);
void PathStateDestroy(PathState* state);

PathQueryNode* PathMapGetNode(const PathMap* map, uint32_t index);

// Read access for the queries and the front.
uint32_t PathGetMapCount(const PathState* state);
const PathMap* PathGetMap(const PathState* state, uint32_t index);
uint32_t PathGetTrapezoidCount(const PathState* state);
const uint32_t* PathGetIdentity(const PathState* state);
const PathObstacleGrid* PathGetObstacleGrid(const PathState* state);
bool PathGetMismatch(const PathState* state);
uint32_t PathGetStartCount(const PathState* state);
const Coord2f* PathGetStartPoints(const PathState* state);
// Path map index of a prop's layer, or 0 (the ground) when it has none.
uint32_t PathLookupProp(const PathState* state, uint32_t propId, uint32_t layer);
uint32_t* PathMapFlags(PathState* state, uint32_t index);
