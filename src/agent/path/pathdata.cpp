/*
 * Decodes an expanded Path chunk into a PathState and manages the lifetime of the result. The
 * importer walks the records in one fixed order with a single cursor, since counts must be known
 * before arrays are carved and points must be read before the nodes that use them. Stored indexes
 * become direct pointers once they pass a range check. A failure at any depth returns false up to
 * the importer, which destroys the partly filled state. The decoded geometry sits in
 * reference-counted static data, while flags, marks and stamps belong to each state and are sized
 * from the final totals.
 */
#include "agent/path/pathdata_local.h"

#include "base/rtl/err.h"
#include "base/rtl/mem.h"

#include <cmath>
#include <unordered_map>

namespace {

// The top two bits of a stored node index select the node array; DecodeNode subtracts that array's
// first index to get the offset.
constexpr uint32_t NODE_INDEX_KIND_MASK = 0xC0000000;

struct Reader : MsReader {
    bool Tag(uint32_t tag, uint32_t* bytes) {
        return MsChunkReadTag(MAP_STAGE_BLOATED, &p, end, tag, bytes);
    }
    // Coordinates feed comparisons and divisions in every query: the build never writes a
    // non-finite one, so such a value marks the data as corrupt.
    bool Coord(float* v) { return F32(v) && std::isfinite(*v); }
};

// Seeds, trapezoids, nodes, portal lists and portals of a path map share one block, so one free
// per map is enough and none of these arrays may be freed alone.
void FreeMapBlocks(PathStaticData* data) {
    for (PathMap& map : data->maps)
        MemFree(map.block);
}

// Drops one reference. The last one frees the blocks before the delete, because the array holding
// their addresses goes away with the data.
void StaticRelease(PathStaticData* data) {
    if (!data || --data->refs)
        return;
    FreeMapBlocks(data);
    delete data;
}

// Element counts from the head of one path map. Points are counted too but get no room in the
// block, since they are needed only while nodes are decoded.
struct Counts {
    uint32_t seeds, points, trapezoids, xNodes, yNodes, sinkNodes, portals, portalTrapezoids;
};

// Carves the path map's arrays out of one block; false when the counts cannot be backed by the
// bytes that remain.
bool AllocateMap(PathMap* map, const Counts& c, size_t bytesLeft) {
    // Sizes as stored, not as in memory: a trapezoid is four 4-byte links, two 2-byte portal
    // indexes and six floats, 16 + 4 + 24 = 44 bytes. The sum is 64-bit so that large counts
    // cannot wrap, and it is tested before allocating so that a corrupt count cannot request a
    // huge block.
    const uint64_t stored = uint64_t(c.seeds) * 8 + uint64_t(c.points) * 8 +
                            uint64_t(c.trapezoids) * 44 + uint64_t(c.xNodes) * 16 +
                            uint64_t(c.yNodes) * 12 + uint64_t(c.sinkNodes) * 4 +
                            uint64_t(c.portalTrapezoids) * 4 + uint64_t(c.portals) * 9;
    if (stored > bytesLeft)
        return false;
    const size_t seedBytes = size_t(c.seeds) * sizeof(Coord2f);
    const size_t trapBytes = size_t(c.trapezoids) * sizeof(PathTrapezoid);
    const size_t nodeBytes = (size_t(c.xNodes) + c.yNodes + c.sinkNodes) * sizeof(PathQueryNode);
    const size_t listBytes = size_t(c.portalTrapezoids) * sizeof(PathTrapezoid*);
    const size_t portalBytes = size_t(c.portals) * sizeof(PathPortal);
    const size_t align = alignof(PathQueryNode) > alignof(PathTrapezoid) ? alignof(PathQueryNode)
                                                                         : alignof(PathTrapezoid);
    // Rounds a section up so that the next one starts aligned; with an alignment of 8, 20 bytes
    // take 24. The carving below must round the same sections in the same order as the total does.
    auto round = [](size_t n) { return (n + align - 1) / align * align; };
    const size_t total =
        round(seedBytes) + round(trapBytes) + round(nodeBytes) + round(listBytes) + portalBytes;
    uint8_t* block = static_cast<uint8_t*>(MemAlloc(total ? total : 1, 2, MEM_HERE));
    map->block = block;
    map->seedCount = c.seeds;
    map->seeds = reinterpret_cast<Coord2f*>(block);
    block += round(seedBytes);
    map->trapezoidCount = c.trapezoids;
    map->trapezoids = reinterpret_cast<PathTrapezoid*>(block);
    block += round(trapBytes);
    map->xNodeCount = c.xNodes;
    map->xNodes = reinterpret_cast<PathQueryNode*>(block);
    map->yNodeCount = c.yNodes;
    // The three node kinds form one unbroken run of the same type, so there is no rounding between
    // them.
    map->yNodes = map->xNodes + c.xNodes;
    map->sinkNodeCount = c.sinkNodes;
    map->sinkNodes = map->yNodes + c.yNodes;
    block += round(nodeBytes);
    map->portalTrapezoidCount = c.portalTrapezoids;
    map->portalTrapezoids = reinterpret_cast<PathTrapezoid**>(block);
    block += round(listBytes);
    map->portalCount = c.portals;
    map->portals = reinterpret_cast<PathPortal*>(block);
    return true;
}

// Turns a stored index into a node pointer. The "none" index is valid and gives null, so false
// means only that the index is out of range. It takes an address without reading the node, which
// lets nodes refer to others that are not filled in yet.
bool DecodeNode(const PathMap* map, uint32_t index, PathQueryNode** node) {
    if (index == PATH_NODE_NONE) {
        *node = nullptr;
        return true;
    }
    uint32_t first, count;
    PathQueryNode* nodes;
    switch (index & NODE_INDEX_KIND_MASK) {
    case FIRST_X_NODE_INDEX:
        first = FIRST_X_NODE_INDEX, count = map->xNodeCount, nodes = map->xNodes;
        break;
    case FIRST_Y_NODE_INDEX:
        first = FIRST_Y_NODE_INDEX, count = map->yNodeCount, nodes = map->yNodes;
        break;
    // Kind bits that match neither X nor Y land here, and the range check below decides whether
    // the index is a real sink node.
    default:
        first = FIRST_SINK_NODE_INDEX, count = map->sinkNodeCount, nodes = map->sinkNodes;
        break;
    }
    // The subtraction is unsigned: an index below first wraps to a huge offset and fails the same
    // test. With 5 nodes, offsets 0 to 4 pass.
    if (index - first >= count)
        return false;
    *node = nodes + (index - first);
    return true;
}

// Same contract as DecodeNode, for trapezoid links: null is a legal answer, and a link may point
// forward to a trapezoid that has not been read.
bool TrapezoidRef(const PathMap* map, uint32_t index, PathTrapezoid** trapezoid) {
    if (index == PATH_NODE_NONE) {
        *trapezoid = nullptr;
        return true;
    }
    if (index >= map->trapezoidCount)
        return false;
    *trapezoid = map->trapezoids + index;
    return true;
}

// Carries what must survive from one path map to the next during a single import: the cursor, the
// running ids and the portals waiting for a partner.
struct ImportState {
    PathStaticData* data;
    Reader r;
    // Runs on across path maps: if map 0 has 3 trapezoids, map 1 starts at id 3. The final value
    // is the total that sizes nodeOf and marks.
    uint32_t nextTrapezoidId = 0;
    // Node ids start at 1, so the highest id equals the node count and visitedStamp needs one slot
    // more than there are nodes.
    uint32_t nextNodeId = 1;
    // Keyed by the portal's own path map in the high 16 bits and its pair id in the low 16.
    std::unordered_map<uint32_t, PathPortal*> pairing;
};

bool ReadPathMap(ImportState* s, uint32_t index) {
    PathMap* map = &s->data->maps[index];
    Reader& r = s->r;
    const uint32_t mapCount = s->data->maps.Count();
    if (!r.Tag(PATH_RECORD_COUNTS, nullptr))
        return false;
    Counts c;
    if (!r.U32(&c.seeds) || !r.U32(&c.points) || !r.U32(&c.trapezoids) || !r.U32(&c.xNodes) ||
        !r.U32(&c.yNodes) || !r.U32(&c.sinkNodes) || !r.U32(&c.portals) ||
        !r.U32(&c.portalTrapezoids))
        return false;
    if (!AllocateMap(map, c, r.Left()))
        return false;

    if (!r.Tag(PATH_RECORD_SEEDS, nullptr))
        return false;
    for (uint32_t i = 0; i < c.seeds; ++i)
        if (!r.Coord(&map->seeds[i].x) || !r.Coord(&map->seeds[i].y))
            return false;

    if (!r.Tag(PATH_RECORD_POINTS, nullptr))
        return false;
    // Temporary: X and Y nodes copy the coordinates they need, so nothing points into this array
    // after the function returns.
    CArray<Coord2f> points;
    points.SetCount(c.points);
    for (uint32_t i = 0; i < c.points; ++i)
        if (!r.Coord(&points[i].x) || !r.Coord(&points[i].y))
            return false;

    if (!r.Tag(PATH_RECORD_TRAPEZOIDS, nullptr))
        return false;
    for (uint32_t i = 0; i < c.trapezoids; ++i) {
        PathTrapezoid* t = &map->trapezoids[i];
        t->id = s->nextTrapezoidId++;
        uint32_t links[4];
        for (uint32_t& link : links)
            if (!r.U32(&link))
                return false;
        if (!TrapezoidRef(map, links[0], &t->above[0]) ||
            !TrapezoidRef(map, links[1], &t->above[1]) ||
            !TrapezoidRef(map, links[2], &t->below[0]) ||
            !TrapezoidRef(map, links[3], &t->below[1]))
            return false;
        if (!r.U16(&t->portalLeft) || !r.U16(&t->portalRight) || !r.Coord(&t->topY) ||
            !r.Coord(&t->bottomY) || !r.Coord(&t->topLeftX) || !r.Coord(&t->topRightX) ||
            !r.Coord(&t->bottomLeftX) || !r.Coord(&t->bottomRightX))
            return false;
        // The portals themselves come later in the data, so their indexes can only be checked
        // against the announced count here.
        if ((t->portalLeft != PATH_PORTAL_NONE && t->portalLeft >= c.portals) ||
            (t->portalRight != PATH_PORTAL_NONE && t->portalRight >= c.portals))
            return false;
    }

    uint8_t rootType;
    if (!r.Tag(PATH_RECORD_ROOT, nullptr) || !r.U8(&rootType))
        return false;
    // No root index is stored, only its kind: the root is the first node of that kind. A kind with
    // no nodes gives null and fails below, so each loaded path map has a root to descend from.
    switch (rootType) {
    case X_NODE:
        map->root = c.xNodes ? map->xNodes : nullptr;
        break;
    case Y_NODE:
        map->root = c.yNodes ? map->yNodes : nullptr;
        break;
    case SINK_NODE:
        map->root = c.sinkNodes ? map->sinkNodes : nullptr;
        break;
    default:
        return false;
    }
    if (!map->root)
        return false;

    if (!r.Tag(PATH_RECORD_X_NODES, nullptr))
        return false;
    for (uint32_t i = 0; i < c.xNodes; ++i) {
        PathQueryNode* n = &map->xNodes[i];
        uint32_t a, b, first, second;
        if (!r.U32(&a) || !r.U32(&b) || !r.U32(&first) || !r.U32(&second))
            return false;
        if (a >= c.points || b >= c.points)
            return false;
        n->type = X_NODE;
        n->id = s->nextNodeId++;
        n->x.origin = points[a];
        // The line is kept as an origin and a direction: points (5, 0) and (1, 0) give origin (5,
        // 0) and vector (-4, 0).
        n->x.vector = Coord2f{points[b].x - points[a].x, points[b].y - points[a].y};
        if (!DecodeNode(map, first, &n->x.first) || !DecodeNode(map, second, &n->x.second))
            return false;
    }

    if (!r.Tag(PATH_RECORD_Y_NODES, nullptr))
        return false;
    for (uint32_t i = 0; i < c.yNodes; ++i) {
        PathQueryNode* n = &map->yNodes[i];
        uint32_t a, above, below;
        if (!r.U32(&a) || !r.U32(&above) || !r.U32(&below) || a >= c.points)
            return false;
        n->type = Y_NODE;
        n->id = s->nextNodeId++;
        n->y.point = points[a];
        if (!DecodeNode(map, above, &n->y.above) || !DecodeNode(map, below, &n->y.below))
            return false;
    }

    if (!r.Tag(PATH_RECORD_SINK_NODES, nullptr))
        return false;
    for (uint32_t i = 0; i < c.sinkNodes; ++i) {
        PathQueryNode* n = &map->sinkNodes[i];
        uint32_t t;
        if (!r.U32(&t) || t >= c.trapezoids)
            return false;
        n->type = SINK_NODE;
        n->id = s->nextNodeId++;
        n->sink.trapezoid = map->trapezoids + t;
    }

    if (!r.Tag(PATH_RECORD_PORTAL_TRAPEZOIDS, nullptr))
        return false;
    // This list is read before the portals because each portal keeps a pointer to its own slice of
    // it.
    for (uint32_t i = 0; i < c.portalTrapezoids; ++i) {
        uint32_t t;
        if (!r.U32(&t) || t >= c.trapezoids)
            return false;
        map->portalTrapezoids[i] = map->trapezoids + t;
    }

    if (!r.Tag(PATH_RECORD_PORTALS, nullptr))
        return false;
    for (uint32_t i = 0; i < c.portals; ++i) {
        PathPortal* portal = &map->portals[i];
        uint16_t count, first, other, pairId;
        uint8_t flags;
        if (!r.U16(&count) || !r.U16(&first) || !r.U16(&other) || !r.U16(&pairId) || !r.U8(&flags))
            return false;
        // The slice must lie inside the list: first 6 with count 3 needs at least 9 entries. The
        // other path map may be one that is still to be read, so only its index is checked.
        if (uint32_t(first) + count > c.portalTrapezoids || other >= mapCount)
            return false;
        portal->pathMap = int16_t(index);
        portal->otherPathMap = int16_t(other);
        portal->flags = flags;
        portal->pair = nullptr;
        portal->trapezoidCount = count;
        portal->trapezoids = map->portalTrapezoids + first;
        // Looks for the partner under the other map's key. A portal in map 0 with pair id 3
        // leading to map 1 looks up 0x10003, finds nothing and files itself as 0x00003; the portal
        // in map 1 then looks up 0x00003 and both get linked. A portal that finds no partner keeps
        // a null pair.
        const auto found = s->pairing.find(uint32_t(other) << 16 | pairId);
        if (found != s->pairing.end()) {
            // A portal can have one partner only, so a further claim on a paired one marks the
            // data as corrupt.
            if (found->second->pair)
                return false;
            found->second->pair = portal;
            portal->pair = found->second;
        }
        // Filed after the lookup, so a portal leading to its own path map cannot pair with itself,
        // while the second of two such portals finds the first.
        s->pairing[index << 16 | pairId] = portal;
    }
    return true;
}

bool ReadPathMaps(ImportState* s) {
    Reader& r = s->r;
    uint32_t count;
    if (!r.Tag(PATH_RECORD_PATH_MAPS, nullptr) || !r.U32(&count) || !count)
        return false;
    // Path map indexes travel in 16 bits, and every path map needs its ten record heads.
    if (count > 0x7FFF || uint64_t(count) * 50 > r.Left())
        return false;
    PathStaticData* data = s->data;
    data->maps.SetCount(count);
    // Zeroing gives each map a null block and zero counts, so a failure halfway leaves no garbage
    // addresses in the maps that were not reached.
    std::memset(static_cast<void*>(data->maps.Ptr()), 0, sizeof(PathMap) * count);
    for (uint32_t i = 0; i < count; ++i)
        if (!ReadPathMap(s, i))
            return false;
    data->trapezoidCount = s->nextTrapezoidId;
    s->pairing.clear();
    return true;
}

// Assigns path maps to props and builds the sorted index that PathLookupProp searches.
bool ReadProps(ImportState* s) {
    uint32_t bytes;
    if (!s->r.Tag(PATH_RECORD_PROPS, &bytes))
        return false;
    // A second reader confined to this record, while the main cursor jumps past it; bytes left
    // over at the record's end are ignored.
    Reader r{s->r.p, s->r.p + bytes};
    s->r.p += bytes;
    PathStaticData* data = s->data;
    uint16_t count;
    if (!r.U16(&count) || count > data->maps.Count())
        return false;
    // Path map 0 belongs to no prop. Its entry in the list is read only to move the cursor on.
    data->maps[0].propId = -1;
    data->maps[0].layer = -1;
    uint16_t previous = 0;
    int32_t layer = 0;
    for (uint32_t i = 0; i < count; ++i) {
        uint16_t prop;
        if (!r.U16(&prop))
            return false;
        if (i == 0)
            continue;
        // Layers number consecutive entries of the same prop: 7, 7, 9 give layers 0, 1, 0. The i >
        // 1 test keeps a first prop with id 0 from matching the initial value of previous.
        layer = (i > 1 && prop == previous) ? layer + 1 : 0;
        previous = prop;
        data->maps[i].propId = prop;
        data->maps[i].layer = layer;
        const uint32_t key = uint32_t(prop) << 16 | uint32_t(layer & 0xFFFF);
        // Inserting at the lower bound keeps the keys sorted for binary search. If a prop returns
        // after a different one, its layers restart at 0 and the later path map replaces the
        // earlier under the same key.
        const unsigned at = data->propIndex.LowerBound(key);
        if (at < data->propIndex.Count() && data->propIndex[at].key == key)
            data->propIndex[at].pathMap = i;
        else
            data->propIndex.InsertAt(at, PathPropKey{key, i});
    }
    return true;
}

bool ReadObstacles(ImportState* s) {
    uint32_t bytes;
    if (!s->r.Tag(PATH_RECORD_OBSTACLES, &bytes))
        return false;
    Reader r{s->r.p, s->r.p + bytes};
    s->r.p += bytes;
    PathObstacleGrid& grid = s->data->obstacles;
    uint16_t cellsX, cellsY, count;
    if (!r.U16(&cellsX) || !r.U16(&cellsY) || !r.U16(&count))
        return false;
    const uint64_t cells = uint64_t(cellsX) * cellsY;
    // Covers 3 bytes per cell and 12 per obstacle at once, which is why the cell reads below do
    // not test their results.
    if (cells * 3 + uint64_t(count) * 12 > r.Left())
        return false;
    grid.cellsX = cellsX;
    grid.cellsY = cellsY;
    grid.cells.SetCount(uint32_t(cells));
    for (PathObstacleCell& cell : grid.cells) {
        uint8_t n;
        uint16_t first;
        r.U8(&n);
        r.U16(&first);
        // Each cell names a run of obstacles, which must end within the obstacle array read next.
        if (uint32_t(first) + n > count)
            return false;
        cell = PathObstacleCell{n, first};
    }
    grid.obstacles.SetCount(count);
    for (PathObstacle& o : grid.obstacles)
        if (!r.Coord(&o.x) || !r.Coord(&o.y) || !r.Coord(&o.radius))
            return false;
    return true;
}

// Sizes and clears the per-state arrays from the static data. It runs once for the empty state and
// again after an import, when the trapezoid and node totals are known.
void SizeState(PathState* state) {
    PathStaticData* data = state->data;
    state->mapFlags.SetCount(data->maps.Count());
    for (uint32_t& flags : state->mapFlags)
        flags = 0;
    state->nodeOf.SetCount(data->trapezoidCount);
    state->marks.SetCount(data->trapezoidCount);
    for (uint32_t i = 0; i < data->trapezoidCount; ++i) {
        state->nodeOf[i] = nullptr;
        state->marks[i] = 0;
    }
    uint32_t nodes = 0;
    for (const PathMap& map : data->maps)
        nodes += map.xNodeCount + map.yNodeCount + map.sinkNodeCount;
    state->nodeCount = nodes;
    state->visitedStamp.SetCount(nodes + 1);
    for (uint32_t& stamp : state->visitedStamp)
        stamp = 0;
    state->stamp = 0;
    state->perturbCounter = 0;
}

} // namespace

// Returns null both for the "none" index and for one out of range; only the latter trips the
// assertion.
PathQueryNode* PathMapGetNode(const PathMap* map, uint32_t index) {
    PathQueryNode* node = nullptr;
    const bool valid = DecodeNode(map, index, &node);
    ASSERTMSG(valid, "node index in range");
    return valid ? node : nullptr;
}

// Makes a state with no path maps, holding copies of the identity and start points. Null start
// points are accepted when the count is 0, as the importer passes them.
PathState* PathStateCreateEmpty(const uint32_t identity[4], uint32_t startCount,
                                const Coord2f* startPoints) {
    ASSERT(!startCount || startPoints);
    PathState* state = new PathState;
    state->data = new PathStaticData;
    for (int i = 0; i < 4; ++i)
        state->data->identity[i] = identity[i];
    state->data->startPoints.AddArray(startPoints, startCount);
    SizeState(state);
    return state;
}

// Returns a state the caller must release with PathStateDestroy, or null when data is null or any
// record is malformed. A null progress is replaced by a local one so the stages need no checks.
PathState* PathDataImport(const uint32_t identity[4], const void* data, uint32_t bytes,
                          CMsProgress* progress) {
    if (!data)
        return nullptr;
    CMsProgress local;
    if (!progress)
        progress = &local;
    PathState* state = PathStateCreateEmpty(identity, 0, nullptr);
    ImportState s{
        state->data,
        Reader{static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + bytes},
        0,
        1,
        {}};
    Reader& r = s.r;

    bool ok = true;
    // Runs the stages in order and skips the rest after the first failure, so a later stage can
    // rely on what the earlier ones filled in.
    auto stage = [&](float share, auto&& body) {
        if (!ok)
            return;
        progress->PushTask(share);
        ok = body();
        if (ok)
            progress->PopTask();
    };
    stage(0.0f, [&] {
        uint32_t signature, version, sequence;
        return r.U32(&signature) && r.U32(&version) && r.U32(&sequence) &&
               sequence != PATH_SEQUENCE_FAST_SAVE && signature == PATH_SIGNATURE &&
               version == PATH_VERSION;
    });
    // The stored start points are skipped, so an imported state reports a start count of 0.
    stage(0.0f, [&] {
        uint32_t length;
        if (!r.Tag(PATH_RECORD_START_POINTS, &length))
            return false;
        r.p += length;
        return true;
    });
    stage(0.9f, [&] { return ReadPathMaps(&s); });
    stage(0.1f, [&] { return ReadProps(&s); });
    stage(0.0f, [&] { return ReadObstacles(&s); });
    // Only the mismatch flag is kept; a set flag does not fail the import but is reported by
    // PathGetMismatch.
    stage(0.0f, [&] {
        uint32_t length, checksum;
        uint8_t mismatch;
        if (!r.Tag(PATH_RECORD_CHECKSUM, &length) || !r.U32(&checksum) || !r.U8(&mismatch))
            return false;
        s.data->mismatch = mismatch != 0;
        return true;
    });
    stage(0.0f, [&] { return r.Tag(PATH_RECORD_END, nullptr); });
    // Destroying the state also frees the blocks of the path maps already read.
    if (!ok) {
        PathStateDestroy(state);
        return nullptr;
    }
    SizeState(state);
    return state;
}

// The state must not be null. Its own arrays go at once, but the static data stays while another
// reference holds it.
void PathStateDestroy(PathState* state) {
    ASSERT(state);
    StaticRelease(state->data);
    delete state;
}

// Finds the owner by address, as each map's trapezoids are contiguous. It returns 0 for a
// trapezoid of no map too, so the caller must pass one from this state.
uint32_t PathMapOfTrapezoid(const PathState* state, const PathTrapezoid* trapezoid) {
    const CArray<PathMap>& maps = state->data->maps;
    for (uint32_t i = 0; i < maps.Count(); ++i)
        if (trapezoid >= maps[i].trapezoids &&
            trapezoid < maps[i].trapezoids + maps[i].trapezoidCount)
            return i;
    return 0;
}

uint32_t PathGetMapCount(const PathState* state) {
    return state->data->maps.Count();
}

// The index is not checked here; it must be below PathGetMapCount.
const PathMap* PathGetMap(const PathState* state, uint32_t index) {
    return &state->data->maps[index];
}

uint32_t PathGetTrapezoidCount(const PathState* state) {
    return state->data->trapezoidCount;
}

const uint32_t* PathGetIdentity(const PathState* state) {
    return state->data->identity;
}

const PathObstacleGrid* PathGetObstacleGrid(const PathState* state) {
    return &state->data->obstacles;
}

bool PathGetMismatch(const PathState* state) {
    return state->data->mismatch;
}

uint32_t PathGetStartCount(const PathState* state) {
    return state->data->startPoints.Count();
}

const Coord2f* PathGetStartPoints(const PathState* state) {
    return state->data->startPoints.Ptr();
}

// Returns 0 when the prop has no such layer. This is unambiguous because path map 0 is never
// entered in the index.
uint32_t PathLookupProp(const PathState* state, uint32_t propId, uint32_t layer) {
    const uint32_t key = propId << 16 | (layer & 0xFFFF);
    const CArray<PathPropKey>& index = state->data->propIndex;
    const unsigned at = index.LowerBound(key);
    return at < index.Count() && index[at].key == key ? index[at].pathMap : 0;
}

// Gives write access to flags held by this state, not by the static data, so a change does not
// reach other states sharing that data.
uint32_t* PathMapFlags(PathState* state, uint32_t index) {
    return &state->mapFlags[index];
}
