/*
 * Lays footprints as small textured meshes that follow the terrain, and separately records which
 * grid cells the own character crossed. AvFootprintInitArt must make the material first;
 * AvFootprintAdd then filters a step, builds and cuts its quad, stores it in the chunk under the
 * foot and uploads that chunk. AvFootprintDraw hands out the chunk models around the camera and
 * stamps them, and the stamps decide which chunk is evicted when a new one needs room. Map queries
 * go through one replaceable set of functions. AvFootprintFree drops chunks, art and trail
 * together.
 */
#include "agentview/avfootprint.h"

#include "base/rtl/handle.h"
#include "base/rtl/log.h"
#include "base/rtl/random.h"
#include "base/rtl/upcall.h"
#include "base/util/file.h"
#include "gr/grdevice.h"
#include "gr/dynset.h"
#include "gr/material.h"
#include "gr/model.h"
#include "gr/texturefile.h"
#include "gr/xform.h"
#include "map/map.h"
#include "map/mapquery.h"
#include "agentview/avapi.h"

#include <cmath>
#include <cstring>
#include <deque>
#include <unordered_map>

namespace avfootprint {

constexpr uint32_t METRIC_FEATURES = 19;
// Of the three bits tested, 0x800000 and 0x8000 must be set and 0x200 must be clear for the
// advanced mode, so a metric of 0x808200 selects the basic one.
constexpr uint32_t ADVANCED_MASK = 0x808200;
constexpr uint32_t ADVANCED_BITS = 0x808000;
constexpr uint32_t TEXTURE_ADVANCED = 191423;
constexpr uint32_t TEXTURE_BASIC = 87548;
constexpr uint32_t TEXTURE_FLAGS = 16;
constexpr uint32_t TEX_OP = 14;
constexpr uint32_t LAYER_FLAGS = 0x180;
constexpr uint32_t MATERIAL_FLAGS = 0x40;
constexpr uint32_t SORT_ORDER = 4;
constexpr uint32_t FVF_ADVANCED = 0x135;
constexpr uint32_t FVF_BASIC = 0x101;
constexpr uint32_t RENDER_LAYER = 2;
constexpr float HALF_LENGTH = 7.0f;
constexpr float HALF_WIDTH = 3.5f;
constexpr float Z_MARGIN = 7.0f;
constexpr float SINK = 1.0f;
// Distances this close to a cutting plane count as lying on it, which keeps a corner that touches
// the plane from producing sliver pieces.
constexpr float SIDE_EPSILON = 1e-8f;
constexpr uint32_t SURFACES_UNMARKED[] = {8, 12, 28, 40};
// A footprint as large as this many terrain cells across is refused: its pieces would not fit.
constexpr float MAX_CELLS_ACROSS = 32.0f;

struct BasicVertex {
    float x, y, z, u, v;
};
// Upload copies whole structs into the locked buffer, so padding or an extra field would shift
// every vertex after the first.
static_assert(sizeof(BasicVertex) == 20);
struct AdvancedVertex {
    float position[3], normal[3], tangent[3], bitangent[3], u, v;
};
static_assert(sizeof(AdvancedVertex) == 56);

Coord3f Cross(const Coord3f& a, const Coord3f& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
Coord3f Scale(const Coord3f& a, float s) {
    return {a.x * s, a.y * s, a.z * s};
}
Coord3f Add(const Coord3f& a, const Coord3f& b) {
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}
Coord3f Sub(const Coord3f& a, const Coord3f& b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
// Normalizes in place. Returns false and leaves the vector as it was when the length is zero, NaN
// or infinite; the negated test is what catches NaN.
bool Unit(Coord3f* a) {
    const float len = std::sqrt(a->x * a->x + a->y * a->y + a->z * a->z);
    if (!(len > 0) || !std::isfinite(len))
        return false;
    *a = Scale(*a, 1 / len);
    return true;
}

using Poly = std::vector<uint16_t>;

// Splits every polygon by the vertical plane nx x + ny y + d = 0; the pieces stay in the list.
void SplitAll(AvFootprintMesh* mesh, std::vector<Poly>* polys, float nx, float ny, float d,
              AvFootprintAltitude altitude) {
    // Pieces gather in a second list because polys is being read while it is cut. They share the
    // mesh's vertices through indices.
    std::vector<Poly> out;
    out.reserve(polys->size() * 2);
    for (const Poly& poly : *polys) {
        std::vector<float> dist(poly.size());
        bool front = false, back = false;
        for (size_t i = 0; i < poly.size(); ++i) {
            const Coord3f& p = mesh->vertices[poly[i]].position;
            dist[i] = nx * p.x + ny * p.y + d;
            front |= dist[i] > SIDE_EPSILON;
            back |= dist[i] < -SIDE_EPSILON;
        }
        // A polygon wholly on one side, or merely touching the plane, passes through uncut, so no
        // empty or degenerate piece arises from it.
        if (!front || !back) {
            out.push_back(poly);
            continue;
        }
        Poly f, b;
        for (size_t i = 0; i < poly.size(); ++i) {
            const size_t j = (i + 1) % poly.size();
            const float d0 = dist[i], d1 = dist[j];
            if (d0 > SIDE_EPSILON) {
                f.push_back(poly[i]);
            } else if (d0 < -SIDE_EPSILON) {
                b.push_back(poly[i]);
            } else {
                // A corner on the plane belongs to both pieces, so no new vertex is needed there.
                f.push_back(poly[i]);
                b.push_back(poly[i]);
            }
            const bool crosses = (d0 > SIDE_EPSILON && d1 < -SIDE_EPSILON) ||
                                 (d0 < -SIDE_EPSILON && d1 > SIDE_EPSILON);
            if (!crosses)
                continue;
            // Signed distances give the crossing point: with d0 = 3 and d1 = -1, t is 3 / 4, three
            // quarters of the way to the next corner. The opposite signs keep the divisor from
            // being zero.
            const float t = d0 / (d0 - d1);
            AvFootprintVertex v = mesh->vertices[poly[i]];
            const AvFootprintVertex& w = mesh->vertices[poly[j]];
            v.position.x += (w.position.x - v.position.x) * t;
            v.position.y += (w.position.y - v.position.y) * t;
            // The height comes from the terrain at the new point, not from the edge being cut, so
            // the print bends with the ground.
            v.position.z = altitude(v.position.x, v.position.y) - SINK;
            v.u += (w.u - v.u) * t;
            v.v += (w.v - v.v) * t;
            const auto index = uint16_t(mesh->vertices.size());
            // Both pieces share this one vertex. w refers into the vector and must not be read
            // after the push, which may move the storage.
            mesh->vertices.push_back(v);
            f.push_back(index);
            b.push_back(index);
        }
        out.push_back(std::move(f));
        out.push_back(std::move(b));
    }
    polys->swap(out);
}

// ---- module state ----

struct Footprint {
    uint32_t indices, vertices;
};

// One square of ground with its own geometry and model. The queue holds the footprints oldest
// first, in the same order as their indices, so dropping footprints from its front means dropping
// their indices from the front as well. A slot may outlive the footprint that filled it; the
// indices decide what is drawn.
struct Chunk {
    int32_t cellX = 0, cellY = 0;
    HANDLE geometry = nullptr;
    HANDLE model = nullptr;
    std::deque<Footprint> queue;
    std::vector<AvFootprintVertex> vertices; // the slots in use
    std::vector<uint16_t> indices;
    uint32_t writePosition = 0; // next slot once the chunk recycles
    uint32_t spare = 0;         // slots from the write position on that no footprint uses
    bool recycling = false;     // the slots form a ring of fixed length
    float zMin = 0, zMax = 0;
    uint64_t drawn = 0; // stamp of the last drawing (or creation)
};

// Owns the chunks and the art handles. last is the latest step that passed the spacing check and
// means something only with haveLast; stamp rises with each chunk created or drawn.
struct Art {
    bool loaded = false;
    bool advanced = false;
    HANDLE texture = nullptr;
    HANDLE material = nullptr;
    bool haveLast = false;
    Coord3f last = {0, 0, 0};
    std::unordered_map<uint64_t, Chunk*> chunks;
    uint64_t stamp = 0;
};

// The own character's trail; made on the first step of a map.
// Rows count up from the map's lower edge, as the world map reads them.
struct Trail {
    float x0 = 0, y0 = 0;
    uint32_t width = 0, height = 0;
    std::vector<uint16_t> cells;
};
Trail s_trail;

Art s_art;

// Places this far out have no chunk cell (the cell number would not fit).
constexpr float MAX_COORDINATE = 1e9f;

// NaN fails these comparisons too, so it is refused along with the distant places.
bool InCellRange(float x, float y) {
    return std::fabs(x) < MAX_COORDINATE && std::fabs(y) < MAX_COORDINATE;
}

// Going through uint32_t keeps a negative y from sign-extending over x: cell (0, -1) becomes
// 0x00000000FFFFFFFF and (-1, 0) becomes 0xFFFFFFFF00000000.
uint64_t Key(int32_t x, int32_t y) {
    return uint64_t(uint32_t(x)) << 32 | uint32_t(y);
}

// The chunk holding the place; null without one.
const Chunk* ChunkAt(float x, float y) {
    if (!InCellRange(x, y))
        return nullptr;
    auto it = s_art.chunks.find(Key(int32_t(std::floor(x / AV_FOOTPRINT_CHUNK_SIZE)),
                                    int32_t(std::floor(y / AV_FOOTPRINT_CHUNK_SIZE))));
    return it == s_art.chunks.end() ? nullptr : it->second;
}

constexpr AvFootprintMapProcs MAP_PROCS = {
    .rect =
        [](float rect[4]) {
            if (!MapIsCreated())
                return false;
            MapGetRect(rect);
            return true;
        },
    .surface = MapQuerySurfaceType,
    .normal = [](const AgentPoint& point,
                 float normal[3]) { MapQueryTerrainGeometry(point, 0, normal); },
    .altitude =
        [](float x, float y) {
            return MapGetAltitude({x, y, 0, 0}, 0);
        },
};

// Starts with the map's own functions; AvFootprintInstall puts others in their place, so the code
// below asks through this and does not call the map directly.
constinit CUpcall<AvFootprintMapProcs> s_map(&MAP_PROCS);

void DestroyChunk(Chunk* chunk) {
    HandleCloseSafe(chunk->model);
    HandleCloseSafe(chunk->geometry);
    delete chunk;
}

// Making a chunk at the limit evicts another, so a chunk pointer kept from an earlier call may
// dangle. If the geometry or model cannot be made the chunk still exists, and Upload and
// AvFootprintDraw skip the null handles.
Chunk* FindOrCreate(int32_t x, int32_t y) {
    auto it = s_art.chunks.find(Key(x, y));
    if (it != s_art.chunks.end())
        return it->second;
    if (s_art.chunks.size() >= AV_FOOTPRINT_CHUNKS) {
        // The chunk drawn least recently makes room.
        auto oldest = s_art.chunks.begin();
        for (auto i = s_art.chunks.begin(); i != s_art.chunks.end(); ++i)
            if (i->second->drawn < oldest->second->drawn)
                oldest = i;
        DestroyChunk(oldest->second);
        s_art.chunks.erase(oldest);
    }
    auto* chunk = new Chunk;
    chunk->cellX = x;
    chunk->cellY = y;
    // Without a fresh stamp the new chunk would look like the oldest and be the first to go.
    chunk->drawn = ++s_art.stamp;
    chunk->geometry = GrDynasetCreate(s_art.advanced ? FVF_ADVANCED : FVF_BASIC, 0);
    if (chunk->geometry) {
        HANDLE geometry = chunk->geometry;
        HANDLE material = s_art.material;
        chunk->model = GrModelCreate(1, &geometry, &material, nullptr, nullptr);
    }
    if (chunk->model) {
        GrModelSetLayer(chunk->model, RENDER_LAYER);
        // The vertices already hold world positions, so the model gets an identity transform.
        GrTransformIdentity(GR_TRANSFORM_WORLD);
        GrModelSetWorldTransform(chunk->model, 0);
    }
    s_art.chunks.emplace(Key(x, y), chunk);
    return chunk;
}

// Hands the chunk's slots and indices to its geometry.
void Upload(Chunk* chunk) {
    if (!chunk->geometry)
        return;
    // The whole chunk is sent each time, including slots that no index uses. The struct written
    // must match the vertex format picked in FindOrCreate.
    const auto count = uint32_t(chunk->vertices.size());
    void* out = GrDynasetLockVertices(chunk->geometry, count);
    if (!out)
        return;
    for (uint32_t i = 0; i < count; ++i) {
        const AvFootprintVertex& v = chunk->vertices[i];
        if (s_art.advanced) {
            const AdvancedVertex a = {{v.position.x, v.position.y, v.position.z},
                                      {v.normal.x, v.normal.y, v.normal.z},
                                      {v.tangent.x, v.tangent.y, v.tangent.z},
                                      {v.bitangent.x, v.bitangent.y, v.bitangent.z},
                                      v.u,
                                      v.v};
            std::memcpy(static_cast<AdvancedVertex*>(out) + i, &a, sizeof(a));
        } else {
            const BasicVertex b = {v.position.x, v.position.y, v.position.z, v.u, v.v};
            std::memcpy(static_cast<BasicVertex*>(out) + i, &b, sizeof(b));
        }
    }
    // The box spans the chunk's square and the height range that AvFootprintAdd keeps up.
    const float x0 = float(chunk->cellX) * AV_FOOTPRINT_CHUNK_SIZE;
    const float y0 = float(chunk->cellY) * AV_FOOTPRINT_CHUNK_SIZE;
    GrDynasetUnlockVertices(
        chunk->geometry, {x0, y0, chunk->zMin},
        {x0 + AV_FOOTPRINT_CHUNK_SIZE, y0 + AV_FOOTPRINT_CHUNK_SIZE, chunk->zMax});
    GrDynasetSetIndices(chunk->geometry, uint32_t(chunk->indices.size()),
                        chunk->indices.empty() ? nullptr : chunk->indices.data());
}

// Puts the footprint into the chunk, overwriting its oldest footprints when the slots are used
// up. False when it cannot fit at all.
bool Store(Chunk* chunk, const AvFootprintMesh& mesh) {
    const auto n = uint32_t(mesh.vertices.size());
    const auto used = uint32_t(chunk->vertices.size());
    // Once the chunk recycles, its slots are a ring in the order of the footprints: a footprint
    // appended after its last slot would lie inside the ring and be overwritten while drawn.
    if (!chunk->recycling && used + n <= AV_FOOTPRINT_CHUNK_VERTICES) {
        // Mesh indices start at 0, so they shift by the slots already used.
        for (uint16_t i : mesh.indices)
            chunk->indices.push_back(uint16_t(used + i));
        chunk->vertices.insert(chunk->vertices.end(), mesh.vertices.begin(), mesh.vertices.end());
        chunk->queue.push_back({uint32_t(mesh.indices.size()), n});
        return true;
    }
    // A footprint with more vertices than the ring holds cannot be laid in it.
    if (chunk->writePosition >= used || n >= used) {
        // An empty chunk also lands here when its first footprint alone exceeds the limit, since 0
        // >= 0.
        LogMsg(LOG_ERROR, "Footprints: %u vertices do not fit a chunk of %u", unsigned(n),
               unsigned(used));
        return false;
    }
    // Frees whole footprints until there is room. Take 10 slots holding footprints of 4 and 6
    // vertices and a new one of 5: both are dropped, slots 0 to 4 are written, the write position
    // becomes 5 and 5 slots stay spare. A following footprint of 4 then fits the spare slots
    // without dropping anything.
    uint32_t freed = chunk->spare, droppedIndices = 0;
    while (freed < n && !chunk->queue.empty()) {
        freed += chunk->queue.front().vertices;
        droppedIndices += chunk->queue.front().indices;
        chunk->queue.pop_front();
    }
    if (freed < n)
        return false; // not reached: the queue covers every slot
    chunk->recycling = true;
    const uint32_t first = chunk->writePosition;
    for (uint32_t i = 0; i < n; ++i)
        chunk->vertices[(first + i) % used] = mesh.vertices[i];
    // Left in place, the indices of the dropped footprints would draw old triangles through the
    // new vertices.
    chunk->indices.erase(chunk->indices.begin(), chunk->indices.begin() + droppedIndices);
    // A footprint may wrap round the end: with 10 slots and first at 9, mesh index 2 refers to
    // slot 1.
    for (uint16_t i : mesh.indices)
        chunk->indices.push_back(uint16_t((first + i) % used));
    chunk->writePosition = (first + n) % used;
    chunk->spare = freed - n;
    chunk->queue.push_back({uint32_t(mesh.indices.size()), n});
    return true;
}

} // namespace avfootprint

void AvFootprintInstall(const AvFootprintMapProcs* procs) {
    avfootprint::s_map.Install(procs);
}

void AvFootprintSurfaceRow(uint32_t surface, bool advanced, uint32_t* row, float* scale) {
    // One scale per group of four surface numbers: in the advanced mode surface 24 takes entry 6,
    // which is 0.1, and numbers from 52 on take 1. The basic mode uploads no tangents, so its
    // scale stays 1.
    static constexpr float SCALES[13] = {0, 1, 1, 4, 4, 1, 0.1f, 4, 1, 1, 2, 0.15f, 4};
    if (advanced) {
        *row = surface >= 48 && surface < 52 ? 1 : 0;
        *scale = surface < 52 ? SCALES[surface / 4] : 1;
        return;
    }
    *row = surface == 24 || surface == 44 || surface == 48 ? 0 : 1;
    *scale = 1;
}

// Builds the print centred on foot, then cuts it along the terrain's cell borders and diagonals so
// that each piece stays within one half of a cell. forward and normal should be unit length and
// perpendicular, or the print's size changes. A print that is refused leaves an empty mesh.
void AvFootprintBuildQuad(const Coord3f& foot, const Coord3f& forward, const Coord3f& normal,
                          float scale, uint32_t footIndex, uint32_t row, bool flip,
                          AvFootprintAltitude altitude, AvFootprintMesh* out) {
    using namespace avfootprint;
    out->vertices.clear();
    out->indices.clear();
    // Points sideways: a normal of (0, 0, -1) and a forward of (0, 1, 0) give (3.5, 0, 0) at scale
    // 1.
    const Coord3f w = Scale(Cross(normal, forward), HALF_WIDTH * scale);
    const Coord3f l = Scale(forward, HALF_LENGTH * scale);
    // Each foot image is a quarter of the texture wide. Foot index 3 with flip starts at 0.25 and,
    // being odd, is mirrored, so u runs from 0.5 down to 0.25.
    const float u0 = (footIndex < 2 ? 0.5f : 0.0f) + (flip ? 0.25f : 0.0f);
    const bool mirrored = footIndex % 2 == 1;
    const float uA = mirrored ? u0 + 0.25f : u0, uB = mirrored ? u0 : u0 + 0.25f;
    const float vF = row == 1 ? 0.5f : 0.0f, vB = row == 1 ? 1.0f : 0.5f;
    // Tangent and bitangent point where u and v increase: mirroring turns u round, and v grows
    // from front to back.
    const Coord3f tangent = mirrored ? Scale(w, -1) : w;
    const Coord3f bitangent = Scale(l, -1);
    const struct {
        Coord3f at;
        float u, v;
    } corners[4] = {
        {Add(Sub(foot, w), l), uA, vF},
        {Add(Add(foot, w), l), uB, vF},
        {Sub(Add(foot, w), l), uB, vB},
        {Sub(Sub(foot, w), l), uA, vB},
    };
    float minX = INFINITY, minY = INFINITY, maxX = -INFINITY, maxY = -INFINITY;
    for (const auto& c : corners) {
        AvFootprintVertex v = {c.at, normal, tangent, bitangent, c.u, c.v};
        // The fallback ground normal points to negative z, so taking SINK off moves the print 1
        // unit to that side of the terrain.
        v.position.z = altitude(c.at.x, c.at.y) - SINK;
        out->vertices.push_back(v);
        minX = std::fmin(minX, c.at.x);
        maxX = std::fmax(maxX, c.at.x);
        minY = std::fmin(minY, c.at.y);
        maxY = std::fmax(maxY, c.at.y);
    }
    constexpr float CELL = AV_FOOTPRINT_TERRAIN_CELL;
    const float x0 = std::floor(minX / CELL), x1 = std::ceil(maxX / CELL);
    const float y0 = std::floor(minY / CELL), y1 = std::ceil(maxY / CELL);
    // Written as a negation so that NaN is refused too. The indices are still empty here, so
    // clearing the vertices leaves nothing behind.
    if (!(x1 - x0 <= MAX_CELLS_ACROSS && y1 - y0 <= MAX_CELLS_ACROSS)) {
        out->vertices.clear();
        return;
    }
    std::vector<Poly> polys = {{0, 1, 2, 3}};
    // For a single cell at (3, 5) the diagonal is x - y = -2 cells, the line through its corners
    // (3, 5) and (4, 6).
    if (x1 - x0 < 2 && y1 - y0 < 2) {
        // One cell: its diagonal x - y = CELL (x0 - y0).
        SplitAll(out, &polys, 1, -1, -CELL * (x0 - y0), altitude);
    } else {
        for (float i = x0 + 1; i < x1; ++i)
            SplitAll(out, &polys, 1, 0, -CELL * i, altitude);
        for (float j = y0 + 1; j < y1; ++j)
            SplitAll(out, &polys, 0, 1, -CELL * j, altitude);
        // x - y is smallest at (minX, maxY) and largest at (maxX, minY), which bounds the
        // diagonals that can cross the print.
        const float c0 = std::floor((minX - maxY) / CELL), c1 = std::ceil((maxX - minY) / CELL);
        for (float k = c0 + 1; k < c1; ++k)
            SplitAll(out, &polys, 1, -1, -CELL * k, altitude);
    }
    // Cutting a convex quad by straight lines leaves convex pieces, so a fan from the first corner
    // covers each one: five corners give three triangles.
    for (const Poly& poly : polys)
        for (size_t i = 1; i + 1 < poly.size(); ++i) {
            out->indices.push_back(poly[0]);
            out->indices.push_back(poly[i]);
            out->indices.push_back(poly[i + 1]);
        }
}

void AvFootprintInitArt() {
    using namespace avfootprint;
    // Chunks of an earlier mode must go first, since their geometry was made for that mode's
    // vertex format.
    AvFootprintFree();
    s_art.advanced = GrDeviceIsCreated() &&
                     (GrDeviceGetMetric(nullptr, METRIC_FEATURES) & ADVANCED_MASK) == ADVANCED_BITS;
    char16_t path[FILE_ID_PATH_CHARS];
    FileIdToPath(s_art.advanced ? TEXTURE_ADVANCED : TEXTURE_BASIC, path);
    s_art.texture = GrTextureCreateFromFile(path, TEXTURE_FLAGS);
    // Both modes draw through the one-layer material; the advanced mode adds the ground frame
    // to each vertex.
    const uint32_t op = TEX_OP, flags = LAYER_FLAGS;
    HANDLE texture = s_art.texture;
    s_art.material =
        GrMaterialCreate(1, &texture, &op, &flags, nullptr, nullptr, MATERIAL_FLAGS, SORT_ORDER);
    s_art.loaded = s_art.material != nullptr;
    if (!s_art.loaded)
        LogMsg(LOG_ERROR, "Footprints: no material; none are laid");
}

// The trail goes too, so the next AvFootprintTrackOwn sizes it from the map rectangle of that
// moment. Clearing haveLast keeps the first new step from being measured against an old place.
void AvFootprintFree() {
    using namespace avfootprint;
    for (auto& entry : s_art.chunks)
        DestroyChunk(entry.second);
    s_art.chunks.clear();
    s_art.material = HandleCloseSafe(s_art.material);
    s_art.texture = HandleCloseSafe(s_art.texture);
    s_art.loaded = false;
    s_art.haveLast = false;
    s_art.stamp = 0;
    s_trail = {};
}

namespace avfootprint {

// The map rectangle sizes the trail; one that is empty, not finite or too large has none.
bool MakeTrail() {
    float rect[4];
    if (!s_map.Get().rect(rect))
        return false;
    const float w = rect[2] - rect[0], h = rect[3] - rect[1];
    if (!(std::isfinite(w) && std::isfinite(h) && w > 0 && h > 0))
        return false;
    // Counted in double so that the limit is checked before narrowing to uint32_t. Partial cells
    // round up: a map 2.5 cells wide gets 3 columns.
    const double columns = std::ceil(double(w) / AV_FOOTPRINT_GRID_CELL);
    const double rows = std::ceil(double(h) / AV_FOOTPRINT_GRID_CELL);
    if (columns * rows > AV_FOOTPRINT_GRID_MAX_CELLS) {
        LogMsg(LOG_ERROR, "Footprints: a map of %.0f x %.0f has no trail", double(w), double(h));
        return false;
    }
    s_trail.x0 = rect[0];
    s_trail.y0 = rect[1];
    s_trail.width = uint32_t(columns);
    s_trail.height = uint32_t(rows);
    s_trail.cells.assign(size_t(s_trail.width) * s_trail.height, 0);
    return true;
}

} // namespace avfootprint

// Marks the grid cell under the place with the first position seen in it; later steps in the same
// cell change nothing.
void AvFootprintTrackOwn(float x, float y) {
    using namespace avfootprint;
    if (s_trail.cells.empty() && !MakeTrail())
        return;
    const float across = (x - s_trail.x0) / AV_FOOTPRINT_GRID_CELL;
    const float down = (y - s_trail.y0) / AV_FOOTPRINT_GRID_CELL;
    // Off the map (or not a place at all): no cell.
    if (!(across >= 0 && down >= 0 && across < float(s_trail.width) &&
          down < float(s_trail.height)))
        return;
    const auto column = uint32_t(across), row = uint32_t(down);
    uint16_t& cell = s_trail.cells[size_t(row) * s_trail.width + column];
    if (cell)
        return;
    // Each offset within the cell takes 6 bits. At 10.5 cells across and 4.25 down, fx is 31 and
    // fy is 15, packed as 15 << 6 | 31 = 991 together with the mark. The test above relies on the
    // mark being nonzero, since both offsets can be 0.
    const auto fx = uint16_t((across - float(column)) * 63.0f);
    const auto fy = uint16_t((down - float(row)) * 63.0f);
    cell = uint16_t(AV_FOOTPRINT_GRID_MARK | (fy & 63) << 6 | (fx & 63));
}

// The pointer leads straight into the trail and holds only until AvFootprintFree. While there is
// no trail it is null and the size is 0 x 0.
const uint16_t* AvGetFootprintGrid(uint32_t size[2]) {
    using avfootprint::s_trail;
    size[0] = s_trail.width;
    size[1] = s_trail.height;
    return s_trail.cells.empty() ? nullptr : s_trail.cells.data();
}

void AvFootprintAdd(const AgentPoint& ground, const Coord3f& foot, const float facing[2],
                    float scale, uint32_t footIndex) {
    using namespace avfootprint;
    const AvFootprintMapProcs& map = s_map.Get();
    float rect[4];
    if (!s_art.loaded || !map.rect(rect))
        return;
    if (!InCellRange(foot.x, foot.y) || !std::isfinite(foot.z) || !(scale > 0) ||
        !std::isfinite(scale) || footIndex > 3)
        return;
    // The half length is kept clear on both axes whatever the facing, so at scale 1 no print is
    // laid within 7 units of the map's edge.
    const float half = HALF_LENGTH * scale;
    if (foot.x - half < rect[0] || foot.y - half < rect[1] || foot.x + half > rect[2] ||
        foot.y + half > rect[3])
        return;
    if (s_art.haveLast) {
        const Coord3f d = Sub(foot, s_art.last);
        if (d.x * d.x + d.y * d.y + d.z * d.z < AV_FOOTPRINT_MIN_SPACING * AV_FOOTPRINT_MIN_SPACING)
            return;
    }
    // Remembered before the plane and surface checks, so a step that leaves no mark there still
    // counts for the spacing of the next.
    s_art.last = foot;
    s_art.haveLast = true;
    if (ground.plane != 0)
        return;
    const uint32_t surface = map.surface(ground);
    for (uint32_t unmarked : SURFACES_UNMARKED)
        if (surface == unmarked)
            return;
    uint32_t row = 0;
    float normalScale = 1;
    AvFootprintSurfaceRow(surface, s_art.advanced, &row, &normalScale);

    float n[3] = {0, 0, -1};
    map.normal(ground, n);
    Coord3f normal = {n[0], n[1], n[2]};
    if (!Unit(&normal))
        normal = {0, 0, -1};
    // Takes away the facing's part along the normal, which lays it in the ground plane: with a
    // normal of (0, 0, -1), (1, 0, 0) stays as it is. A zero facing, or one parallel to the
    // normal, gives a zero vector and fails Unit.
    Coord3f forward = Cross(normal, Cross({facing[0], facing[1], 0}, normal));
    if (!Unit(&forward))
        return; // no facing to lay it along

    AvFootprintMesh mesh;
    AvFootprintBuildQuad(foot, forward, normal, scale, footIndex, row, (RandomUnsigned() & 1) != 0,
                         map.altitude, &mesh);
    if (mesh.vertices.empty() || mesh.indices.empty())
        return;
    if (s_art.advanced)
        for (AvFootprintVertex& v : mesh.vertices) {
            v.tangent = Scale(v.tangent, normalScale);
            v.bitangent = Scale(v.bitangent, normalScale);
        }
    // With floor, -0.5 chunks falls in cell -1; a plain cast would put it in cell 0. The foot's
    // centre alone picks the chunk, even when the print reaches over the border.
    const auto cellX = int32_t(std::floor(foot.x / AV_FOOTPRINT_CHUNK_SIZE));
    const auto cellY = int32_t(std::floor(foot.y / AV_FOOTPRINT_CHUNK_SIZE));
    Chunk* chunk = FindOrCreate(cellX, cellY);
    const float zLow = foot.z - Z_MARGIN, zHigh = foot.z + Z_MARGIN;
    // A new chunk's height range includes 0: a foot at z = -100 gives -107 to 0. Later prints can
    // only widen it, and recycling does not shrink it.
    if (chunk->queue.empty() && chunk->vertices.empty()) {
        chunk->zMin = std::fmin(0.0f, zLow);
        chunk->zMax = std::fmax(0.0f, zHigh);
    } else {
        chunk->zMin = std::fmin(chunk->zMin, zLow);
        chunk->zMax = std::fmax(chunk->zMax, zHigh);
    }
    if (Store(chunk, mesh))
        Upload(chunk);
}

void AvFootprintDraw(CArray<HANDLE>* models) {
    using namespace avfootprint;
    const Coord3f* eye = AvGetCameraEye();
    if (!eye || s_art.chunks.empty() || !InCellRange(eye->x, eye->y))
        return;
    const auto cx = int32_t(std::floor(eye->x / AV_FOOTPRINT_CHUNK_SIZE));
    const auto cy = int32_t(std::floor(eye->y / AV_FOOTPRINT_CHUNK_SIZE));
    // Covers the eye's cell and its eight neighbours. The stamp makes them the last candidates for
    // eviction. The list gets plain handles, which the chunks still own and close.
    for (int32_t dy = -1; dy <= 1; ++dy)
        for (int32_t dx = -1; dx <= 1; ++dx) {
            auto it = s_art.chunks.find(Key(cx + dx, cy + dy));
            if (it == s_art.chunks.end())
                continue;
            it->second->drawn = ++s_art.stamp;
            if (it->second->model)
                models->Add(it->second->model);
        }
}

bool AvFootprintIsAdvanced() {
    return avfootprint::s_art.advanced;
}

uint32_t AvFootprintChunkCount() {
    return uint32_t(avfootprint::s_art.chunks.size());
}

// The outputs are written only when a chunk is found. Once the chunk recycles, the vertex count
// includes its spare slots.
bool AvFootprintChunkInfo(float x, float y, uint32_t* vertices, uint32_t* indices,
                          uint32_t* footprints) {
    const avfootprint::Chunk* chunk = avfootprint::ChunkAt(x, y);
    if (!chunk)
        return false;
    *vertices = uint32_t(chunk->vertices.size());
    *indices = uint32_t(chunk->indices.size());
    *footprints = uint32_t(chunk->queue.size());
    return true;
}

bool AvFootprintChunkMesh(float x, float y, AvFootprintMesh* out) {
    const avfootprint::Chunk* chunk = avfootprint::ChunkAt(x, y);
    if (!chunk)
        return false;
    // The copy may hold spare vertices that no index refers to.
    out->vertices = chunk->vertices;
    out->indices = chunk->indices;
    return true;
}
