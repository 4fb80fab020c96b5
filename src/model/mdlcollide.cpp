/*
 * Turns the collision meshes of a geometry into renderer geosets, queries them with rays and
 * vertical probes, and reads collision chunks out of an open model file. The geosets are made on
 * first use and kept on the geometry in model space; a query puts the model's world matrix on the
 * world stack, asks the renderer and pops it again. The chunk readers are independent of that
 * path: they lock the file, open it as a RIFF container, parse what they need, then give up the
 * chunk, the container and the lock in that order.
 */
#include "model/mdlcollide.h"

#include "base/rtl/err.h"
#include "base/rtl/log.h"
#include "base/util/riff.h"
#include "gr/geoset.h"
#include "gr/vertex.h"
#include "gr/xform.h"
#include "model/mdlfile.h"
#include "model/mdlread.h"
#include "model/mdlskelx.h"

#include <cstring>

namespace {

// 65535 is 3 * 21845, so cutting a point list here splits no triangle, and the highest index,
// 65534, still fits.
constexpr unsigned COLLIDE_MAX_POINTS = 65535; // whole triangles within 16-bit indices

// Makes the geosets of every layer on the first call and answers later calls from the cache.
// `layer` counts from 0 and is not checked here, so callers must compare it with the collision
// count first.
HGrGeoset CollideGeoset(ModelGeometry* g, unsigned layer) {
    const MdlGeometryFile& f = g->m_file;
    // Differing counts mean the cache is not built yet. The loop adds exactly one entry per stored
    // layer, so afterwards the counts agree and the work is not repeated.
    if (g->m_collisionGeosets.Count() != f.collisions.Count()) {
        g->m_collisionGeosets.SetCount(0);
        for (uint32_t offset : f.collisions) {
            const uint8_t* p = g->m_chunk.Ptr() + offset;
            // Stored layout: index count, vertex count, 16-bit indices, then 12-byte positions
            // with no padding between. With 6 indices the positions start at p + 20.
            const uint32_t indexCount = MdlLoad32(p), vertexCount = MdlLoad32(p + 4);
            CArray<uint16_t> indices{64};
            indices.SetCount(indexCount);
            std::memcpy(indices.Ptr(), p + 8, indices.Bytes());
            const uint8_t* positions = p + 8 + 2 * size_t(indexCount);
            if (!ModelPositionsSane(positions, vertexCount, 12)) {
                LogMsg(LOG_ERROR, u"Model %s: collision positions out of range", g->m_name);
                // The null holds the refused layer's place, so later layers keep their numbers.
                g->m_collisionGeosets.Add(nullptr);
                continue;
            }
            g->m_collisionGeosets.Add(GrGeosetCreate(vertexCount, GR_FVF_POSITION, positions,
                                                     indexCount, indices.Ptr(), 0));
        }
    }
    return g->m_collisionGeosets[layer];
}

// The model's world matrix on the world stack (pushed; the caller pops).
void CollidePushWorld(const CModel* m) {
    const ModelPlacement& p = m->m_placement;
    float rows[3][4];
    ModelMakeOrientationMatrix(p.position, p.forward, p.up, p.scale, rows);
    GrTransformPush(GR_TRANSFORM_WORLD);
    // Starting from identity, the new top holds this model's placement alone, whatever matrix lies
    // below it.
    GrTransformIdentity(GR_TRANSFORM_WORLD);
    GrTransformMultiply(GR_TRANSFORM_WORLD, rows[0], rows[1], rows[2]);
}

// A positive radius selects the height query, zero or less the plain ray. A null geoset counts as
// a miss and leaves *dist alone.
bool CollideHit(HGrGeoset g, const Coord3f& origin, const Coord3f& direction, float radius,
                float* dist) {
    if (!g)
        return false;
    return radius > 0 ? GrGeosetQueryHeight(g, origin, direction, radius, dist)
                      : GrGeosetIntersectRay(g, origin, direction, 0, dist);
}

// On success the lock in *data and the container are both held. A null return can still leave the
// file locked, when RiffOpen itself fails, so callers pass both values to CollideClose in every
// case.
HRiff CollideOpen(HFile file, void** data) {
    uint32_t bytes = 0;
    *data = FileLock(file, &bytes);
    if (!*data)
        return nullptr;
    if (RiffGetType(bytes, *data) != 2) {
        FileUnlock(file, *data);
        *data = nullptr;
        return nullptr;
    }
    return RiffOpen(3, bytes, *data);
}

// The container was opened over the locked memory, so it is closed before the unlock.
void CollideClose(HFile file, HRiff riff, void* data) {
    if (riff)
        HandleClose(riff);
    if (data)
        FileUnlock(file, data);
}

} // namespace

bool ModelIntersectRay(HModel model, const Coord3f& origin, const Coord3f& direction, float radius,
                       float* dist, uint32_t* layer) {
    CModel* m = ModelGet(model);
    *layer = 0;
    const unsigned count = m->m_geom->m_file.collisions.Count();
    if (!count)
        return false;
    CollidePushWorld(m);
    bool hit = false;
    // Layers are tried in file order and the search ends at the first hit, so the answer is the
    // lowest-numbered layer hit, not necessarily the nearest. Each try gets its own copy of the
    // limit, which keeps a miss from altering *dist.
    for (unsigned i = 0; i < count && !hit; ++i) {
        float d = *dist;
        if (CollideHit(CollideGeoset(m->m_geom, i), origin, direction, radius, &d)) {
            *dist = d;
            *layer = i + 1;
            hit = true;
        }
    }
    GrTransformPop(GR_TRANSFORM_WORLD, 1);
    return hit;
}

bool ModelQueryHeight(HModel model, const Coord3f& point, uint32_t layer, float radius,
                      float* height) {
    ASSERTMSG(layer, "layer");
    CModel* m = ModelGet(model);
    if (layer > m->m_geom->m_file.collisions.Count())
        return false;
    // The probe starts 12000 below the point and reaches 24000 along +z, covering 12000 to either
    // side. For z = 100 it starts at -11900, and a hit at distance 12050 gives a height of 150.
    const Coord3f origin = {point.x, point.y, point.z - MODEL_HEIGHT_PROBE};
    float dist = 2 * MODEL_HEIGHT_PROBE;
    CollidePushWorld(m);
    const bool hit =
        CollideHit(CollideGeoset(m->m_geom, layer - 1), origin, {0, 0, 1}, radius, &dist);
    GrTransformPop(GR_TRANSFORM_WORLD, 1);
    if (hit)
        *height = point.z - MODEL_HEIGHT_PROBE + dist;
    return hit;
}

// The caller keeps *geoset and *checksum between calls. The handle found in *geoset is closed here
// when it is replaced, so no one else may rely on it.
void ModelGetCollisionGeoset(HModel model, const Coord3f& point, uint32_t layer, float radius,
                             HGrGeoset* geoset, uint32_t* checksum, bool* changed) {
    CModel* m = ModelGet(model);
    *changed = false;
    if (!layer || layer > m->m_geom->m_file.collisions.Count()) {
        LogMsg(LOG_ERROR, u"Model %s: no collision layer %u", m->m_geom->m_name, layer);
        return;
    }
    const Coord3f origin = {point.x, point.y, point.z - MODEL_HEIGHT_PROBE};
    CArray<Coord3f> points{64};
    CollidePushWorld(m);
    if (HGrGeoset g = CollideGeoset(m->m_geom, layer - 1))
        GrGeosetGatherTriangles(g, origin, {0, 0, 1}, radius, &points);
    // Copied by value before the pop, because the loop below still needs it.
    const GrMatrix world = *GrTransformGetMatrix(GR_TRANSFORM_WORLD);
    GrTransformPop(GR_TRANSFORM_WORLD, 1);
    uint32_t sum = points.Count();
    for (Coord3f& p : points) {
        Coord3f w;
        world.TransformPoint(&w, p);
        // Written back in place, so the geoset made below is already in world space and needs no
        // placement.
        p = w;
        uint32_t x, y, z;
        std::memcpy(&x, &w.x, 4);
        std::memcpy(&y, &w.y, 4);
        std::memcpy(&z, &w.z, 4);
        sum = (sum << 4) ^ x ^ z ^ y;
    }
    if (!points.Count()) {
        *checksum = 0;
        *geoset = HandleCloseSafe(*geoset);
        *changed = true;
        return;
    }
    if (sum == *checksum)
        return;
    // 16-bit indices reach 65,536 points; whole triangles up to that are kept.
    unsigned kept = points.Count();
    if (kept > COLLIDE_MAX_POINTS) {
        LogMsg(LOG_ERROR, u"Model %s: %u collision points under the probe, %u kept",
               m->m_geom->m_name, kept, COLLIDE_MAX_POINTS);
        kept = COLLIDE_MAX_POINTS;
    }
    // Points come three to a triangle and none are shared, so index i is simply i and the point
    // count serves as the index count too.
    CArray<uint16_t> indices{64};
    for (unsigned i = 0; i < kept; ++i)
        indices.Add(uint16_t(i));
    HGrGeoset made = GrGeosetCreate(kept, GR_FVF_POSITION, points.Ptr(), kept, indices.Ptr(), 0);
    HandleCloseSafe(*geoset);
    *geoset = made;
    *checksum = sum;
    *changed = true;
}

HFile ModelLoadCollisionData(const char16_t* fileName, uint32_t* error) {
    uint32_t e = 0;
    HFile file = nullptr;
    if (const uint32_t fileId = ExtractArchiveFileId(fileName, nullptr)) {
        file = FileOpenById(nullptr, fileId, MODEL_STREAM_COLLISION, FILE_OPEN_READ, &e);
        // The open is repeated once, and only if the expansion reports success; a stream that is
        // still missing ends in the log line below.
        if (!file && ModelExpandStored(fileId))
            file = FileOpenById(nullptr, fileId, MODEL_STREAM_COLLISION, FILE_OPEN_READ, &e);
    } else {
        file = FileOpen(fileName, FILE_OPEN_READ, &e);
    }
    if (!file) {
        char16_t display[MODEL_PATH_CHARS];
        MdlDecompFileName(fileName, display, MODEL_PATH_CHARS);
        LogMsg(LOG_ERROR, u"Model: collision data for model file '%s' could not be opened (%u)",
               display, e);
    }
    if (error)
        *error = e;
    return file;
}

// The class outputs are zeroed first, so a container whose class chunk is absent or does not parse
// yields 0 for both and still returns true.
bool ModelReadCollisionData(HFile file, uint32_t* classValue, uint32_t* classFlags,
                            CArray<uint8_t>* pathPoints, CArray<uint8_t>* collisionRecords) {
    *classValue = 0;
    *classFlags = 0;
    void* data = nullptr;
    HRiff riff = CollideOpen(file, &data);
    if (!riff) {
        CollideClose(file, riff, data);
        return false;
    }
    uint32_t bytes = 0;
    if (const void* c = RiffChunkLock(riff, MODEL_CHUNK_CLASS, &bytes)) {
        MdlClass cls;
        if (MdlParseClass(c, bytes, &cls)) {
            *classValue = cls.classValue;
            *classFlags = cls.classFlags;
        }
        RiffChunkUnlock(riff, MODEL_CHUNK_CLASS);
    }
    // Both lists hold 16-byte records and differ only in chunk id and parser. A null output skips
    // its chunk, and records are appended to whatever the array already holds.
    const struct {
        uint32_t id;
        bool (*parse)(const void*, uint32_t, MdlRecords16*);
        CArray<uint8_t>* out;
    } lists[] = {{MODEL_CHUNK_PATH_POINTS, MdlParsePathPoints, pathPoints},
                 {MODEL_CHUNK_COLLISION_RECORDS, MdlParseCollisionRecords, collisionRecords}};
    for (const auto& l : lists) {
        const void* c = l.out ? RiffChunkLock(riff, l.id, &bytes) : nullptr;
        if (!c)
            continue;
        MdlRecords16 records;
        if (l.parse(c, bytes, &records))
            l.out->AddArray(records.records, 16 * records.count);
        RiffChunkUnlock(riff, l.id);
    }
    CollideClose(file, riff, data);
    return true;
}

// A container without a planes chunk is a success that adds nothing.
bool ModelReadPlanes(HFile file, CArray<uint32_t>* flags, CArray<uint32_t>* planeCounts,
                     CArray<float>* planes) {
    ASSERTMSG(flags, "flags");
    ASSERTMSG(planeCounts, "planeCounts");
    ASSERTMSG(planes, "planes");
    void* data = nullptr;
    HRiff riff = CollideOpen(file, &data);
    bool ok = riff != nullptr;
    uint32_t bytes = 0;
    if (const void* c = riff ? RiffChunkLock(riff, MODEL_CHUNK_PLANES, &bytes) : nullptr) {
        CArray<MdlPlaneSet> sets{4};
        // Parsing goes into a local list, so a malformed chunk leaves the three outputs untouched.
        // For empty outputs, sets of 2 and 3 planes add two flag words, two counts and 20 floats,
        // the second set's planes starting at float 8.
        if (MdlParsePlanes(c, bytes, &sets)) {
            for (const MdlPlaneSet& s : sets) {
                flags->Add(s.flags);
                planeCounts->Add(s.planeCount);
                for (uint32_t i = 0; i < 4 * s.planeCount; ++i)
                    planes->Add(MdlLoadF32(s.planes + 4 * i));
            }
        } else {
            LogMsg(LOG_ERROR, "Model: plane sets of a collision file are malformed");
            ok = false;
        }
        RiffChunkUnlock(riff, MODEL_CHUNK_PLANES);
    }
    CollideClose(file, riff, data);
    return ok;
}

// Layers count from 0 here, unlike the 1-based layers of the queries. The handle returned is the
// cached one, not a duplicate.
HGrGeoset ModelCollisionGeoset(ModelGeometry* geometry, unsigned layer) {
    return layer < geometry->m_file.collisions.Count() ? CollideGeoset(geometry, layer) : nullptr;
}
