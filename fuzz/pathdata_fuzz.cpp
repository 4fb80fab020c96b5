// Path chunks from map files: the expanded chunk imported, then every query the map front
// forwards run from points the input places, so that hostile trapezoids, portals, prop
// indices and obstacle grids run through the path data.
#include "agent/path/pathdata.h"
#include "agent/path/pathfront.h"
#include "agent/path/pathobstacle.h"
#include "agent/path/pathsearch.h"
#include "fuzz_input.h"

#include <cstddef>
#include <cmath>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    qvfuzz::Input in(data, size);
    const float fx = float(in.U8()) / 255.0f, fy = float(in.U8()) / 255.0f;
    const float angle = float(in.U8()) * 0.0246f;
    size_t bytes;
    const uint8_t* payload = in.Rest(&bytes);
    const uint32_t identity[4] = {1, 2, 3, 4};
    MapPathObject* path = PathLoad(identity, uint32_t(bytes), payload, nullptr);
    if (!path)
        return 0;
    const float rect[4] = {0, 0, 3072, 3072};
    PathSetMapInfo(path->state, rect, 1);
    const AgentPoint start{3072 * fx, 3072 * fy, 0, 0};
    const AgentPoint goal{3072 * fy, 3072 * fx, 0, 0};
    const Coord2f dir{std::cos(angle), std::sin(angle)};
    AgentPoint out[16];
    uint32_t count;
    PathQueryDir(path->state, start, dir, 2000, false, 16, &count, out);
    PathQueryPath(path->state, start, goal, 1e6f, 16, &count, out);
    Coord2f centre;
    float radius;
    PathQueryObstacle(path, rect, Coord2f{start.x, start.y}, Coord2f{dir.x * 100, dir.y * 100}, 30,
                      rect, &centre, &radius);
    PathIsPointInside(path, rect, start);
    uint32_t dims[2];
    CArray<uint8_t> tiles;
    PathGetTileMap(path, rect, dims, &tiles);
    int32_t prop, layer;
    PathGetProp(path, uint32_t(in.U8()), &prop, &layer);
    PathDestroy(path);
    return 0;
}
