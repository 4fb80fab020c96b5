// Inspection overlays: one extra renderer model drawn with a model to show data of its file
// that is normally invisible: planes, collision shapes and paths, bounds and columns.
#include "model/mdloverlay.h"

#include "base/rtl/log.h"
#include "base/util/file.h"
#include "gr/geoset.h"
#include "gr/prim.h"
#include "gr/vertex.h"
#include "model/mdlcollide.h"
#include "model/mdlfile.h"
#include "model/mdlmtlbuild.h"

#include <cmath>
#include <cstring>

namespace {

// Half the side of the square each plane starts as, so the uncut polygon is 200000 units wide. The
// other planes of the group then cut it down to its visible face.
constexpr float INSPECT_PLANE_HALF = 100000.0f;
constexpr uint32_t INSPECT_RINGS = 30;

// The parts of an overlay as they are collected: one submodel each.
struct InspectParts {
    // The first three arrays run in parallel: entry k of each describes submodel k, and their
    // common count is what GrModelCreate gets.
    CArray<HANDLE> geosets{8};
    CArray<HGrMaterial> materials{8};
    CArray<uint32_t> colors{8};
    CArray<HGrMaterial> owned{8}; // made for this overlay, closed after the model is made
    CArray<HANDLE> ownedGeosets{8};

    // Takes over the geoset handle whatever happens, and the material too when ownMaterial is set.
    // A caller with a geoset that belongs to something else must pass a duplicate. A null geoset
    // or material adds no submodel, so builders can hand on a failed result unchecked.
    void Add(HGrGeoset g, HGrMaterial m, uint32_t colour, bool ownMaterial) {
        // This comes before the geoset test so that a material made for a geoset that failed is
        // still closed.
        if (ownMaterial && m)
            owned.Add(m);
        if (!g)
            return;
        // Recorded before the material test for the same reason: a geoset left without a material
        // must still be closed.
        ownedGeosets.Add(g);
        if (!m)
            return;
        geosets.Add(g);
        materials.Add(m);
        colors.Add(colour);
    }
    // Runs when ModelEffectBuild returns, on its early returns as well, so no builder has to clean
    // up what it added.
    ~InspectParts() {
        for (HGrMaterial m : owned)
            HandleClose(m);
        for (HANDLE g : ownedGeosets)
            HandleClose(g);
    }
};

Coord3f InspectCross(const Coord3f& a, const Coord3f& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

float InspectDot(const Coord3f& a, const Coord3f& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

// A vector of length zero gives zero rather than a division by zero.
Coord3f InspectNormalize(const Coord3f& v) {
    const float len = std::sqrt(InspectDot(v, v));
    return len > 0 ? Coord3f{v.x / len, v.y / len, v.z / len} : Coord3f{0, 0, 0};
}

// Indices are 16 bits wide, so more than 65535 points cannot be addressed and give null, as does
// an empty index list. Callers rely on this: their own 16-bit bases may wrap, but by then the
// point count is already too large.
HGrGeoset InspectTriangles(const CArray<Coord3f>& points, const CArray<uint16_t>& indices) {
    if (!indices.Count() || points.Count() > 0xFFFF)
        return nullptr;
    return GrGeosetCreate(points.Count(), GR_FVF_POSITION, points.Ptr(), indices.Count(),
                          indices.Ptr(), 0);
}

// The corners come in strip order: a-b is one edge and c-d the opposite one, both running the same
// way. The triangles are (a, b, c) and (c, b, d), sharing the edge b-c. Corners given in ring
// order would fold the quad.
void InspectQuad(CArray<Coord3f>* pts, CArray<uint16_t>* idx, const Coord3f& a, const Coord3f& b,
                 const Coord3f& c, const Coord3f& d) {
    const uint16_t base = uint16_t(pts->Count());
    pts->Add(a);
    pts->Add(b);
    pts->Add(c);
    pts->Add(d);
    const uint16_t tri[6] = {base,
                             uint16_t(base + 1),
                             uint16_t(base + 2),
                             uint16_t(base + 2),
                             uint16_t(base + 1),
                             uint16_t(base + 3)};
    for (uint16_t i : tri)
        idx->Add(i);
}

} // namespace

uint32_t ModelPlaneGroupColor(uint32_t flags) {
    // Group flags of zero give opaque black; other values give a colour with alpha 0x60.
    const uint32_t alpha = flags ? 0x60000000u : 0xFF000000u;
    // The order of the tests decides for combined flags: bit 0 wins over bit 1, and both win over
    // the rest. Flags 0x6 give 0x600000FF, for example. The exact value 0xC has to be tested
    // before its single bits, or it would take the colour of bit 2.
    if (flags & 1)
        return alpha | 0x00FF00;
    if (flags & 2)
        return alpha | 0x0000FF;
    if (flags == 0xC)
        return alpha | 0xCF6060;
    if (flags & 4)
        return alpha | 0xFFFF00;
    if (flags & 8)
        return alpha | 0x00FFFF;
    return alpha;
}

// Each plane is four floats, a normal n and a distance d, with n.x + d = 0 on the plane. Builds a
// large square on plane number which, cuts it by the rest of the group and writes at most capacity
// points in ring order. Returns the number written, or 0 when nothing can be drawn.
unsigned ModelPlanePolygon(const float* planes, unsigned count, unsigned which, Coord3f* out,
                           unsigned capacity) {
    const Coord3f n = {planes[4 * which], planes[4 * which + 1], planes[4 * which + 2]};
    const float d = planes[4 * which + 3];
    // The point of the plane nearest the origin, provided n has unit length.
    const Coord3f p = {-d * n.x, -d * n.y, -d * n.z};
    // The sum works out as d (1 - |n|^2), so it is near zero for a unit normal. A normal of length
    // 2 with d = 1 gives -3 and is refused; with d = 0 the length does not show here. The negated
    // comparison also refuses NaN.
    if (!(std::fabs(InspectDot(n, p) + d) < 1e-2f))
        return 0;
    const Coord3f down = {0, 0, -1};
    // The reference must not be nearly parallel to the normal, or the cross product would shrink
    // towards zero and t1 would lose its direction. Steep normals therefore take the x axis.
    const Coord3f ref = std::fabs(InspectDot(n, down)) <= 0.95f ? down : Coord3f{1, 0, 0};
    const Coord3f t1 = InspectNormalize(InspectCross(ref, n));
    const Coord3f t2 = InspectNormalize(InspectCross(n, t1));
    constexpr unsigned maxPoints = 64;
    Coord3f poly[maxPoints], next[maxPoints];
    unsigned n0 = 0;
    const float h = INSPECT_PLANE_HALF;
    const float corners[4][2] = {{-h, -h}, {h, -h}, {h, h}, {-h, h}};
    for (const auto& c : corners)
        poly[n0++] = {p.x + c[0] * t1.x + c[1] * t2.x, p.y + c[0] * t1.y + c[1] * t2.y,
                      p.z + c[0] * t1.z + c[1] * t2.z};
    // Clipped by every other plane of the group: the side with a negative distance stays.
    for (unsigned o = 0; o < count && n0; ++o) {
        if (o == which)
            continue;
        const Coord3f on = {planes[4 * o], planes[4 * o + 1], planes[4 * o + 2]};
        const float od = planes[4 * o + 3];
        unsigned n1 = 0;
        // One edge can add two points, its start and a crossing, so the loop goes on only while
        // next has room for both.
        for (unsigned i = 0; i < n0 && n1 + 2 <= maxPoints; ++i) {
            const Coord3f& a = poly[i];
            const Coord3f& b = poly[(i + 1) % n0];
            const float da = InspectDot(on, a) + od, db = InspectDot(on, b) + od;
            // Points within 1e-8 of the plane count as inside.
            if (da <= 1e-8f)
                next[n1++] = a;
            // A crossing is added only when the ends lie clearly on opposite sides. An end on the
            // plane is kept by the test above, and would otherwise appear twice.
            if ((da < -1e-8f && db > 1e-8f) || (da > 1e-8f && db < -1e-8f)) {
                // The share of the edge before the crossing: distances -1 and 3 give t = 0.25. The
                // signs differ, so the divisor cannot be zero.
                const float t = da / (da - db);
                next[n1++] = {a.x + t * (b.x - a.x), a.y + t * (b.y - a.y), a.z + t * (b.z - a.z)};
            }
        }
        std::memcpy(poly, next, n1 * sizeof(Coord3f));
        n0 = n1;
    }
    // The other planes may have cut the face away, or down to a point or an edge.
    if (n0 < 3)
        return 0;
    // A plane far from unit length overflows the cut: such a polygon has no place to be drawn.
    for (unsigned i = 0; i < n0; ++i)
        for (const float c : {poly[i].x, poly[i].y, poly[i].z})
            if (!(c >= -MODEL_MAX_COORD && c <= MODEL_MAX_COORD))
                return 0;
    const unsigned k = n0 < capacity ? n0 : capacity;
    std::memcpy(out, poly, k * sizeof(Coord3f));
    return k;
}

namespace {

// Draws each plane group as one submodel, made of the faces of the convex volume its planes
// enclose. A missing or unreadable file adds nothing.
void InspectPlanes(CModel* m, InspectParts* parts) {
    HFile file = ModelLoadCollisionData(m->m_geom->m_name, nullptr);
    if (!file)
        return;
    CArray<uint32_t> flags{4}, counts{4};
    CArray<float> planes{16};
    const bool ok = ModelReadPlanes(file, &flags, &counts, &planes);
    HandleClose(file);
    if (!ok)
        return;
    const HGrMaterial flat = ModelBuiltinMaterial(MODEL_MTL_FLAT);
    // Index of the current group's first plane; the planes of all groups lie one after another in
    // a single array.
    unsigned first = 0;
    for (unsigned g = 0; g < counts.Count() && g < flags.Count(); ++g) {
        const unsigned count = counts[g];
        // The sum is taken in 64 bits so that a huge count cannot wrap past the test. Once a group
        // runs beyond the planes read, the start of later groups is unknown too, so the walk ends.
        if (uint64_t(first) + count > planes.Count() / 4)
            break;
        CArray<Coord3f> pts{16};
        CArray<uint16_t> idx{16};
        for (unsigned i = 0; i < count; ++i) {
            Coord3f poly[64];
            // The pointer is moved to the group's own planes, so planes of other groups do not cut
            // this face.
            const unsigned n = ModelPlanePolygon(planes.Ptr() + 4 * first, count, i, poly, 64);
            if (!n) {
                LogMsg(LOG_ERROR,
                       u"Model %s: a plane of group %u is not in normal form or leaves the world",
                       m->m_geom->m_name, g);
                // Only this face is left out; the rest of the group is still drawn.
                continue;
            }
            const uint16_t base = uint16_t(pts.Count());
            for (unsigned k = 0; k < n; ++k)
                pts.Add(poly[k]);
            // A fan around the first point, which works because the polygon is convex: five points
            // give (0,1,2), (0,2,3) and (0,3,4).
            for (unsigned k = 1; k + 1 < n; ++k) {
                idx.Add(base);
                idx.Add(uint16_t(base + k));
                idx.Add(uint16_t(base + k + 1));
            }
        }
        first += count;
        parts->Add(InspectTriangles(pts, idx), flat, ModelPlaneGroupColor(flags[g]), false);
    }
}

// Segments of the path: from each point without flag 0x01 to the next; false (logged) when
// the points break the path rules.
bool InspectSegments(const ModelGeometry* g, const CArray<uint8_t>& points,
                     CArray<uint32_t>* starts) {
    // A point record is 16 bytes: flags in byte 1, the choice of drawing set in byte 2 and three
    // position floats from byte 4.
    const unsigned n = points.Count() / 16;
    // Every point is drawn (kind 4 squares them all): none may lie where no bound reaches.
    if (n && !ModelPositionsSane(points.Ptr() + 4, n, 16)) {
        LogMsg(LOG_ERROR, u"Model %s: a path point lies outside the world", g->m_name);
        return false;
    }
    for (unsigned i = 0; i < n; ++i) {
        const uint8_t* p = points.Ptr() + 16 * i;
        if (p[1] & MODEL_PATH_NO_SEGMENT)
            continue;
        // A start needs a following point, and a point marked as an end cannot start a segment
        // itself. This also guarantees that point i + 1 exists for the read below and for the
        // callers, which read the record after each start.
        if (i + 1 >= n || (p[1] & MODEL_FLAG_COLLISION_END)) {
            LogMsg(LOG_ERROR, u"Model %s: path point %u starts a segment that cannot end",
                   g->m_name, i);
            return false;
        }
        starts->Add(i);
        // An end point is stepped over so that it is not taken for a start. Points 0, 1 (end), 2,
        // 3 (end) give the starts 0 and 2.
        if (points[16 * (i + 1) + 1] & MODEL_FLAG_COLLISION_END)
            ++i;
    }
    return true;
}

// The floats are copied out because the record is a plain byte array.
Coord3f InspectPoint(const uint8_t* p) {
    float v[3];
    std::memcpy(v, p + 4, sizeof v);
    return {v[0], v[1], v[2]};
}

// Draws the path segments as ribbons lying along the path, with a square at each point, when flat
// is set; otherwise as upright walls.
void InspectPaths(CModel* m, InspectParts* parts, bool flat) {
    HFile file = ModelLoadCollisionData(m->m_geom->m_name, nullptr);
    if (!file)
        return;
    uint32_t cls = 0, clsFlags = 0;
    CArray<uint8_t> points{64}, records{64};
    const bool ok = ModelReadCollisionData(file, &cls, &clsFlags, &points, &records);
    HandleClose(file);
    CArray<uint32_t> starts{16};
    // If the rules are broken, starts may already hold some segments, so the whole path is dropped
    // rather than drawn in part.
    if (!ok || !InspectSegments(m->m_geom, points, &starts))
        return;
    // Sets 0 and 1 take the segments whose start has byte 2 zero or nonzero; set 2 takes the point
    // squares.
    CArray<Coord3f> pts[3] = {CArray<Coord3f>{16}, CArray<Coord3f>{16}, CArray<Coord3f>{16}};
    CArray<uint16_t> idx[3] = {CArray<uint16_t>{16}, CArray<uint16_t>{16}, CArray<uint16_t>{16}};
    for (uint32_t s : starts) {
        const uint8_t* a = points.Ptr() + 16 * s;
        const Coord3f P = InspectPoint(a), Q = InspectPoint(a + 16);
        const unsigned set = a[2] ? 1 : 0;
        // A quad adds four points, so stopping above 0xFFF0 keeps each set within the 16-bit limit
        // of InspectTriangles. The loop goes on because the other set may still have room.
        if (pts[set].Count() > 0xFFF0)
            continue;
        if (flat) {
            // The ribbon is widened sideways in the horizontal plane: a segment along +x with w =
            // 10 reaches from y - 10 to y + 10. Heights stay those of the end points, so ribbons
            // follow slopes. A vertical segment has no horizontal direction and collapses to zero
            // width.
            float dx = Q.x - P.x, dy = Q.y - P.y;
            const float len = std::sqrt(dx * dx + dy * dy);
            dx = len > 0 ? dx / len : 0;
            dy = len > 0 ? dy / len : 0;
            const float w = set ? 5.0f : 10.0f;
            const float nx = -dy * w, ny = dx * w;
            InspectQuad(&pts[set], &idx[set], {P.x - nx, P.y - ny, P.z}, {Q.x - nx, Q.y - ny, Q.z},
                        {P.x + nx, P.y + ny, P.z}, {Q.x + nx, Q.y + ny, Q.z});
        } else {
            // Walls of set 0 reach 100 units to either side of the path in z; those of set 1 run
            // from z - 25 up to the path itself.
            const float lo = set ? -25.0f : -100.0f, hi = set ? 0.0f : 100.0f;
            InspectQuad(&pts[set], &idx[set], {P.x, P.y, P.z + lo}, {Q.x, Q.y, Q.z + lo},
                        {P.x, P.y, P.z + hi}, {Q.x, Q.y, Q.z + hi});
        }
    }
    if (flat)
        for (unsigned i = 0; i < points.Count() / 16 && pts[2].Count() < 0xFFF0; ++i) {
            const Coord3f c = InspectPoint(points.Ptr() + 16 * i);
            InspectQuad(&pts[2], &idx[2], {c.x - 20, c.y - 20, c.z}, {c.x + 20, c.y - 20, c.z},
                        {c.x - 20, c.y + 20, c.z}, {c.x + 20, c.y + 20, c.z});
        }
    const ModelBuiltinMtl mtls[3] = {flat ? MODEL_MTL_RED : MODEL_MTL_TRANSLUCENT_RED,
                                     flat ? MODEL_MTL_GREEN : MODEL_MTL_TRANSLUCENT_GREEN,
                                     MODEL_MTL_WHITE};
    // The third set is filled only in the flat form. Sets that stayed empty give a null geoset,
    // which Add skips.
    for (unsigned k = 0; k < (flat ? 3u : 2u); ++k)
        parts->Add(InspectTriangles(pts[k], idx[k]), ModelBuiltinMaterial(mtls[k]), 0xFFFFFFFF,
                   false);
}

void InspectCollision(CModel* m, InspectParts* parts) {
    ModelGeometry* g = m->m_geom;
    for (unsigned layer = 0; layer < g->m_file.collisions.Count(); ++layer) {
        // The geoset belongs to the geometry, while the parts close what they are given, hence the
        // duplicate.
        HGrGeoset geoset = ModelCollisionGeoset(g, layer);
        if (geoset)
            parts->Add(HandleDuplicate(geoset), ModelBuiltinMaterial(MODEL_MTL_TRANSLUCENT_BLUE),
                       0xFFFFFFFF, false);
    }
    InspectPaths(m, parts, false);
}

// Adds an upright cylinder with a material of its own. A radius that is zero, negative or not
// finite, or a height that is not finite, adds nothing.
void InspectCylinder(InspectParts* parts, const Coord2f& centre, float radius, float z0, float z1,
                     uint32_t colour, uint32_t materialFlags) {
    const float z[2] = {z0, z1};
    if (!std::isfinite(radius) || !std::isfinite(z0) || !std::isfinite(z1) || !(radius > 0))
        return;
    parts->Add(GrBuildCylinder(centre, radius, z, INSPECT_RINGS),
               GrMaterialCreateSolidColorEx(&colour, materialFlags, 0), colour, true);
}

// Draws bound number slot of the skeleton as a cylinder around the model's origin.
void InspectBounds(CModel* m, InspectParts* parts, unsigned slot) {
    const MdlBound& b = m->m_skel->m_bounds[slot];
    const float a = b.top, c = b.bottom;
    // The span is stretched to the origin unless both values are positive. Top 50 and bottom 10
    // stay as they are; top 50 and bottom -10 become 50 and 0; top -30 becomes 0 and -30, whatever
    // the bottom is.
    float p = a, q = c;
    if (a < 0) {
        p = 0;
        q = a;
    } else if (c <= 0) {
        p = a;
        q = 0;
    }
    // Heights are negated for the renderer's z, so a span of 50 to 0 is drawn from z = -50 to z =
    // 0.
    InspectCylinder(parts, {0, 0}, b.radius, -p, -q, 0x80808080, 0);
}

// A vertex's normal, tangent and bitangent as 4-unit segments from its position, each a
// degenerate triangle, on the geoset's own transform groups so that it deforms with the skin.
HGrGeoset InspectVectors(const ModelGeometry* g, const MdlGeoset& gs) {
    const uint32_t fvf = gs.grFvf;
    const bool grouped = fvf & GR_FVF_GROUP;
    // Tangent and bitangent are drawn only as a pair; with just one of them the vertex shows its
    // normal alone.
    const bool frame = (fvf & GR_FVF_TANGENT) && (fvf & GR_FVF_BITANGENT);
    const unsigned perVertex = frame ? 3 : 1;
    // Each vector takes two points, and these must stay within 16-bit indices: with three vectors
    // a vertex, at most 10922 vertices fit. The size test covers the position and group word that
    // the loop reads.
    if (!gs.vertexCount || uint64_t(gs.vertexCount) * perVertex * 2 > 0xFFFF ||
        gs.vertexSize < 12 + (grouped ? 4u : 0u))
        return nullptr;
    // The fields follow one another in fixed order and absent ones take no room. With all present
    // the normal is at 16, the diffuse colour at 28, the tangent at 32 and the bitangent at 44, so
    // a vertex needs at least 56 bytes.
    const uint32_t normalAt = 12 + (grouped ? 4 : 0);
    const uint32_t diffuseAt = normalAt + ((fvf & GR_FVF_NORMAL) ? 12 : 0);
    const uint32_t tangentAt = diffuseAt + ((fvf & GR_FVF_DIFFUSE) ? 4 : 0);
    const uint32_t bitangentAt = tangentAt + 12;
    if ((fvf & GR_FVF_NORMAL) && normalAt + 12 > gs.vertexSize)
        return nullptr;
    if (frame && bitangentAt + 12 > gs.vertexSize)
        return nullptr;
    struct Vtx {
        float x, y, z;
        uint32_t group;
    };
    CArray<Vtx> out{64};
    CArray<uint16_t> idx{64};
    const uint8_t* base = g->m_chunk.Ptr() + gs.vertexOffset;
    auto vec = [](const uint8_t* p) {
        float v[3];
        std::memcpy(v, p, sizeof v);
        return Coord3f{v[0], v[1], v[2]};
    };
    for (uint32_t i = 0; i < gs.vertexCount; ++i) {
        const uint8_t* v = base + size_t(i) * gs.vertexSize;
        const Coord3f p = vec(v);
        uint32_t group = 0;
        if (grouped)
            std::memcpy(&group, v + 12, 4);
        Coord3f dirs[3] = {(fvf & GR_FVF_NORMAL) ? vec(v + normalAt) : Coord3f{0, 0, -1},
                           frame ? vec(v + tangentAt) : Coord3f{0, -1, 0},
                           frame ? vec(v + bitangentAt) : Coord3f{-1, 0, 0}};
        for (unsigned k = 0; k < perVertex; ++k) {
            const uint16_t a = uint16_t(out.Count());
            out.Add({p.x, p.y, p.z, group});
            out.Add({p.x + 4 * dirs[k].x, p.y + 4 * dirs[k].y, p.z + 4 * dirs[k].z, group});
            idx.Add(a);
            idx.Add(uint16_t(a + 1));
            idx.Add(uint16_t(a + 1));
        }
    }
    if (!grouped) {
        // One float triple a vertex: drop the group words.
        CArray<Coord3f> plain{64};
        for (const Vtx& v : out)
            plain.Add({v.x, v.y, v.z});
        return GrGeosetCreate(plain.Count(), GR_FVF_POSITION, plain.Ptr(), idx.Count(), idx.Ptr(),
                              0);
    }
    // The new vertices keep the group numbers of their source, so the geoset must get the same
    // group count and bone list for those numbers to keep their meaning.
    CArray<uint32_t> bones{8};
    bones.SetCount(gs.boneCount);
    std::memcpy(bones.Ptr(), g->m_chunk.Ptr() + gs.boneOffset, bones.Bytes());
    return GrGeosetCreateGroups(out.Count(), GR_FVF_POSITION | GR_FVF_GROUP, out.Ptr(), idx.Count(),
                                idx.Ptr(), gs.groupCount, nullptr, gs.boneCount, bones.Ptr(), 0);
}

// A copy of the geoset coloured by the count in each vertex's transform group entry.
HGrGeoset InspectInfluence(const ModelGeometry* g, const MdlGeoset& gs) {
    const bool grouped = gs.grFvf & GR_FVF_GROUP;
    if (!gs.vertexCount || !gs.groupCount || gs.vertexSize < 12 + (grouped ? 4u : 0u))
        return nullptr;
    struct Vtx {
        float x, y, z;
        uint32_t group;
        uint32_t colour;
    };
    const uint8_t* chunk = g->m_chunk.Ptr();
    CArray<Vtx> out{64};
    for (uint32_t i = 0; i < gs.vertexCount; ++i) {
        const uint8_t* v = chunk + gs.vertexOffset + size_t(i) * gs.vertexSize;
        Vtx o;
        std::memcpy(&o.x, v, 12);
        // Vertices without a group word all belong to group 0.
        o.group = 0;
        if (grouped)
            std::memcpy(&o.group, v + 12, 4);
        // A group number past the table leaves the count at zero, which is coloured like four or
        // more: blue. One is white, two red and three green.
        uint32_t b = 0;
        if (o.group < gs.groupCount)
            std::memcpy(&b, chunk + gs.groupOffset + 4 * size_t(o.group), 4);
        o.colour = b == 1 ? 0xFFFFFFFF : b == 2 ? 0xFFFF0000 : b == 3 ? 0xFF00FF00 : 0xFF0000FF;
        out.Add(o);
    }
    CArray<uint16_t> idx{64};
    // The vertices were copied one for one and in order, so the first index list of the source
    // fits them unchanged.
    idx.SetCount(gs.indexCount[0]);
    std::memcpy(idx.Ptr(), chunk + gs.indexOffset[0], idx.Bytes());
    CArray<uint32_t> bones{8};
    bones.SetCount(gs.boneCount);
    std::memcpy(bones.Ptr(), chunk + gs.boneOffset, bones.Bytes());
    return GrGeosetCreateGroups(out.Count(), GR_FVF_POSITION | GR_FVF_GROUP | GR_FVF_DIFFUSE,
                                out.Ptr(), idx.Count(), idx.Ptr(), gs.groupCount, nullptr,
                                gs.boneCount, bones.Ptr(), 0);
}

void InspectInfluences(CModel* m, InspectParts* parts) {
    if (!(m->m_flags & MODEL_FLAG_BUILT))
        return;
    for (const MdlGeoset& gs : m->m_geom->m_file.geosets)
        parts->Add(InspectInfluence(m->m_geom, gs), ModelBuiltinMaterial(MODEL_MTL_FALLBACK_WHITE),
                   0xFFFFFFFF, false);
    // Set even if no geoset could be built; ModelSetEffect clears it when the effect is next
    // changed.
    m->m_flags |= MODEL_FLAG_EFFECT_SKINNED;
}

void InspectVertexVectors(CModel* m, InspectParts* parts) {
    const ModelGeometry* g = m->m_geom;
    // Geosets without a plain position are drawn with the model's own materials, so the opaque set
    // must exist.
    if (!(m->m_flags & MODEL_FLAG_BUILT) || !m->m_iOpaqueMtls)
        return;
    const CArray<MdlGeoset>& geosets = g->m_file.geosets;
    for (unsigned i = 0; i < geosets.Count(); ++i) {
        const MdlGeoset& gs = geosets[i];
        // The vectors can be read only from a position stored as plain floats. Other geosets are
        // shown as they are, with their normal material.
        if (gs.grFvf & GR_FVF_POSITION) {
            parts->Add(InspectVectors(g, gs), ModelBuiltinMaterial(MODEL_MTL_WHITE_LAYER),
                       0xFFFFFFFF, false);
        } else if (3 * i < g->m_grGeosets.Count() && gs.material < m->m_iOpaqueMtls->mtls.Count()) {
            // The renderer geosets lie three to each file geoset, and the first of them is used.
            // The material stays the property of the set and is therefore not handed over.
            parts->Add(HandleDuplicate(g->m_grGeosets[3 * i]), m->m_iOpaqueMtls->mtls[gs.material],
                       0xFFFFFFFF, false);
        }
    }
    m->m_flags |= MODEL_FLAG_EFFECT_SKINNED;
}

} // namespace

// Builds the overlay named by m_effect. It overwrites m_grEffectModel without closing it, so an
// earlier overlay must be gone by then, as ModelSetEffect sees to.
void ModelEffectBuild(CModel* m) {
    const uint32_t kind = m->m_effect;
    if (!kind || kind > MODEL_EFFECT_KINDS)
        return;
    InspectParts parts;
    switch (kind) {
    case 1:
        InspectPlanes(m, &parts);
        break;
    case 2:
        InspectCollision(m, &parts);
        break;
    case 3:
        InspectCollision(m, &parts);
        InspectPlanes(m, &parts);
        break;
    case 4:
        InspectPaths(m, &parts, true);
        break;
    case 5:
        InspectVertexVectors(m, &parts);
        break;
    case 6:
        InspectInfluences(m, &parts);
        break;
    case 7:
        InspectBounds(m, &parts, 0);
        break;
    case 8:
        InspectBounds(m, &parts, 1);
        break;
    case 9:
        // Only the size of the lights block is looked at; the cylinder itself has fixed measures
        // and stands at the origin.
        if (m->m_geom->m_file.lights.bytes >= 28)
            InspectCylinder(&parts, {0, 0}, 100, -5000, 5000, 0xA8FFFF00, 0x100);
        break;
    default:
        // Markers are not shown.
        break;
    }
    // With nothing collected no renderer model is made, and m_grEffectModel stays as it was.
    if (!parts.geosets.Count())
        return;
    m->m_grEffectModel = GrModelCreate(parts.geosets.Count(), parts.geosets.Ptr(),
                                       parts.materials.Ptr(), nullptr, parts.colors.Ptr());
    if (!m->m_grEffectModel)
        return;
    m->m_flags |= MODEL_FLAG_CHANGED;
    GrModelSetDebugId(m->m_grEffectModel,
                      ExtractArchiveFileId(m->m_geom->m_name, nullptr) | MODEL_EFFECT_DEBUG_ID);
}

// Replaces the model's overlay. Kind 0 just removes it, and giving the same kind again builds it
// anew.
void ModelSetEffect(HModel model, uint32_t kind) {
    CModel* m = ModelGet(model);
    if (m->m_effect) {
        m->m_grEffectModel = HandleCloseSafe(m->m_grEffectModel);
        m->m_flags &= ~MODEL_FLAG_EFFECT_SKINNED;
    }
    // Stored before the build, which takes the kind from here. A kind out of range is stored as
    // well but draws nothing.
    m->m_effect = kind;
    ModelEffectBuild(m);
}
