// Particle clouds, cloths, lightning and streak systems of a model: made from the geometry's
// records when the renderer model is built, and fed once a frame from the pose.
#include "model/mdlsubmodels.h"

#include "base/rtl/err.h"
#include "base/rtl/log.h"
#include "gr/grdevice.h"
#include "gr/texop.h"
#include "gr/xform.h"
#include "model/mdlfile.h"
#include "model/mdlplace.h"
#include "model/mdlpose.h"
#include "model/mdlread.h"
#include "model/mdlvis.h"

#include <cmath>
#include <cstring>

namespace {

// At 100,000 ticks to the second, 500 ticks are 0.005 s, the shortest step a cloud is advanced by.
constexpr int32_t SUB_CLOUD_STEP_TICKS = 500;
constexpr float SUB_SECONDS_PER_TICK = 0.00001f;
constexpr uint32_t SUB_NO_BONE = 0xFFFFFFFF;

// Base for the offsets kept in the geometry's parsed header; the records are read in place through
// the MdlLoad functions.
const uint8_t* SubGeo(const CModel* m) {
    return m->m_geom->m_chunk.Ptr();
}

bool SubFinite(float v) {
    return std::isfinite(v);
}

bool SubFiniteVec(const Coord3f& v) {
    return SubFinite(v.x) && SubFinite(v.y) && SubFinite(v.z);
}

Coord3f SubVec(const uint8_t* p) {
    return {MdlLoadF32(p), MdlLoadF32(p + 4), MdlLoadF32(p + 8)};
}

// Returns false so that a builder can log and fail in one statement. It releases nothing: objects
// already in the model's lists are closed by ModelBuildEffectObjects.
bool SubRefuse(const CModel* m, const char16_t* what, unsigned index) {
    LogMsg(LOG_ERROR, u"Model %s: %s %u cannot be made", m->m_geom->m_name, what, index);
    return false;
}

// The world slot of a record's bone word: no bone is the geometry's own slot after its bones.
uint32_t SubSlot(const CModel* m, uint32_t bone) {
    // With 10 bones, the no-bone word gives slot 10. Other values pass through unchecked, so the
    // cloud and streak builders compare the result with MODEL_MAX_WORLD_SLOTS.
    return bone == SUB_NO_BONE ? m->m_geom->m_file.boneCount : bone;
}

// A curve {key, n, n times (ticks), n values of valueBytes} of a skeleton section; null when
// no record has the key or the section ends before one does.
const uint8_t* SubFindCurve(const ModelSkeleton* s, const MdlSection& sec, uint32_t key,
                            uint32_t valueBytes, uint32_t* count) {
    // Key 0 means that the record has no curve.
    if (!key)
        return nullptr;
    const uint8_t* p = s->m_chunk.Ptr() + sec.offset;
    const uint8_t* end = p + sec.bytes;
    while (end - p >= 8) {
        // 64-bit arithmetic keeps a large count from wrapping. A count of 0x40000000 with 4-byte
        // values needs 0x200000000 bytes, which 32 bits would cut to 0, and the record would seem
        // to fit.
        const uint64_t n = MdlLoad32(p + 4);
        const uint64_t bytes = 8 + n * (4 + valueBytes);
        if (bytes > uint64_t(end - p))
            return nullptr;
        // The count is written on a match alone, so callers start it at 0. A match may still hold
        // no keys: callers test both the pointer and the count before they read a key.
        if (MdlLoad32(p) == key) {
            *count = uint32_t(n);
            return p + 8;
        }
        p += bytes;
    }
    return nullptr;
}

// The colour curve of a material for clouds, lightning and streaks: its animation key, unless
// the material's flags keep it off (bit 0).
uint32_t SubMaterialCurveKey(const CModel* m, uint32_t mtl) {
    // Material indices run through the layered materials first and the binary ones after them:
    // with 3 layered materials, index 4 is binary material 1. An index past both yields key 0,
    // which SubFindCurve takes as no curve.
    const MdlGeometryFile& f = m->m_geom->m_file;
    if (mtl < f.layered.Count())
        return (f.layered[mtl].flags & 0x1) ? 0 : f.layered[mtl].animKey;
    mtl -= f.layered.Count();
    return mtl < f.binary.Count() && !(f.binary[mtl].flags & 0x1) ? f.binary[mtl].animKey : 0;
}

// Times of a curve in seconds and its values as stored.
void SubCurveArrays(const uint8_t* curve, uint32_t n, CArray<float>* times,
                    CArray<uint32_t>* values) {
    // The values follow the whole block of times. With 3 keys, the second value lies at byte 4 * 3
    // + 4 = 16.
    for (uint32_t k = 0; k < n; ++k) {
        times->Add(float(int32_t(MdlLoad32(curve + 4 * k))) * SUB_SECONDS_PER_TICK);
        values->Add(MdlLoad32(curve + 4 * size_t(n) + 4 * k));
    }
}

// False means there is no colour animation, which is not an error: the arrays stay untouched and
// the callers set no ramp.
bool SubColorCurve(const CModel* m, uint32_t mtl, CArray<float>* times, CArray<uint32_t>* colors) {
    uint32_t n = 0;
    const uint8_t* curve = SubFindCurve(m->m_skel, m->m_skel->m_file.materialCurves,
                                        SubMaterialCurveKey(m, mtl), 4, &n);
    if (!curve || !n)
        return false;
    SubCurveArrays(curve, n, times, colors);
    return true;
}

uint32_t SubMaterialCount(const CModel* m) {
    return m->m_geom->m_file.layered.Count() + m->m_geom->m_file.binary.Count();
}

// ---- Particle clouds -------------------------------------------------------------------------

// Emitter record (80 bytes): bone, position (3), action point, shape, period, extent {min,
// max}, velocity (3), inherited velocity, radial speed, random velocity and mass {min, max}.
bool SubBuildEmitter(HGrCloud cloud, const uint8_t* e) {
    auto range = [e](unsigned at) { return GrRange{MdlLoadF32(e + at), MdlLoadF32(e + at + 4)}; };
    // A negative result is a failure. The add order matters, because ModelUpdateClouds and
    // ModelBindParentEmitters later address emitters by their ordinal within the cloud.
    return GrCloudAddEmitter(cloud, MdlLoad32(e + 20), MdlLoadF32(e + 24), range(28),
                             SubVec(e + 36), range(48), range(56), range(64), range(72)) >= 0;
}

// Cloud record (88 bytes): flags, bone, material, scale curve key, scale, force (3),
// acceleration (3), drag, particle life {min, max}, a word not read, flipbook (X, Y, start,
// count, frames per second), emitter count, obstacle count.
bool SubBuildCloud(CModel* m, unsigned index, uint32_t firstKind, CArray<HANDLE>* geometry,
                   CArray<uint32_t>* materials) {
    // The caller passes firstKind as the sum of the obstacle counts of the clouds before this one,
    // as the obstacle arrays are shared by the clouds and hold no cloud index.
    const MdlGeometryFile& f = m->m_geom->m_file;
    const uint8_t* block = SubGeo(m) + f.clouds.offset;
    const uint8_t* rec = block + 88 * size_t(index);
    const uint32_t slot = SubSlot(m, MdlLoad32(rec + 4));
    const uint32_t mtl = MdlLoad32(rec + 8);
    const float scale = MdlLoadF32(rec + 16);
    const Coord3f force = SubVec(rec + 20), acceleration = SubVec(rec + 32);
    const float drag = MdlLoadF32(rec + 44);
    const GrRange life = {MdlLoadF32(rec + 48), MdlLoadF32(rec + 52)};
    // The life tests are written as negations so that NaN fails them too: NaN > 0 is false, and
    // its negation refuses the record. Equal minimum and maximum are accepted.
    if (slot >= MODEL_MAX_WORLD_SLOTS || mtl >= SubMaterialCount(m) || !SubFinite(scale) ||
        !SubFiniteVec(force) || !SubFiniteVec(acceleration) || !SubFinite(drag) ||
        !(life.min > 0) || !(life.max >= life.min) || !SubFinite(life.max))
        return SubRefuse(m, u"particle cloud", index);
    // Just the two geometry flags are passed on; other bits of the record's flag word are dropped.
    HGrCloud cloud =
        GrCloudCreate(slot, scale, force, acceleration, drag, life, 0, nullptr,
                      MdlLoad32(rec) & (GR_CLOUD_QUAD_GEOMETRY | GR_CLOUD_ROTATED_QUADS));
    if (!cloud)
        return SubRefuse(m, u"particle cloud", index);
    // The handle enters the model's list right after creation, so that a failure further down
    // still gets it closed. The geometry and material lists grow together, which keeps each
    // submodel index paired with its material.
    m->m_clouds.Add(cloud);
    m->m_cloudEnabled.Add(1);
    geometry->Add(cloud);
    materials->Add(mtl);
    // Emitter records follow the cloud records. They are added in the order of emitterCloud, the
    // same order the later passes count in; a different order here would move the wrong emitters.
    const uint8_t* emitters = block + 88 * size_t(f.cloudCount);
    // Only the emitters the clouds claim have a cloud; a header may count spare records.
    for (uint32_t k = 0; k < f.emitterCloud.Count(); ++k)
        if (f.emitterCloud[k] == index &&
            !SubBuildEmitter(cloud, emitters + 80 * size_t(f.emitterRecord[k])))
            return SubRefuse(m, u"particle emitter", k);
    // Obstacles: planes, frictions and kinds, each an array over all clouds' entries.
    const uint32_t kinds = MdlLoad32(rec + 84), allKinds = f.emitterKindCount;
    if (kinds) {
        // The stride uses the header's emitter count, spare records included, since the planes
        // start after the last stored record and not after the last claimed one.
        const uint8_t* planes = emitters + 80 * size_t(f.emitterCount);
        // With 5 obstacle entries, the frictions start 80 bytes after the planes and the types
        // another 20 bytes on.
        const uint8_t* frictions = planes + 16 * size_t(allKinds);
        const uint8_t* types = frictions + 4 * size_t(allKinds);
        CArray<GrPlane> p{4};
        CArray<uint32_t> t{4};
        CArray<float> fr{4};
        // If the first cloud has 2 obstacles and the second 3, the second cloud reads entries 2 to
        // 4 of the arrays.
        for (uint32_t k = firstKind; k < firstKind + kinds; ++k) {
            const uint8_t* q = planes + 16 * size_t(k);
            p.Add({MdlLoadF32(q), MdlLoadF32(q + 4), MdlLoadF32(q + 8), MdlLoadF32(q + 12)});
            fr.Add(MdlLoadF32(frictions + 4 * size_t(k)));
            const uint32_t type = MdlLoad32(types + 4 * size_t(k));
            // A type beyond the known range falls back to bouncing instead of failing the model.
            t.Add(type <= GR_CLOUD_OBSTACLE_KILL ? type : GR_CLOUD_OBSTACLE_BOUNCE);
        }
        GrCloudSetObstacles(cloud, kinds, p.Ptr(), t.Ptr(), fr.Ptr());
    }
    // A zero first dimension means that the cloud has no flipbook, so the other four words are not
    // looked at.
    if (MdlLoad32(rec + 60) &&
        !GrCloudSetFlipbook(cloud, MdlLoad32(rec + 60), MdlLoad32(rec + 64), MdlLoad32(rec + 68),
                            MdlLoad32(rec + 72), MdlLoadF32(rec + 76)))
        return SubRefuse(m, u"particle cloud", index);
    // A key without a curve is logged and the cloud keeps its constant scale; the build goes on. A
    // curve that exists but is empty is passed over without a message.
    if (const uint32_t key = MdlLoad32(rec + 12)) {
        uint32_t n = 0;
        const uint8_t* curve = SubFindCurve(m->m_skel, m->m_skel->m_file.scaleCurves, key, 4, &n);
        if (!curve) {
            LogMsg(LOG_ERROR, u"%s: missing cloud scale anim", m->m_geom->m_name);
        } else if (n) {
            CArray<float> times{8};
            CArray<uint32_t> values{8};
            SubCurveArrays(curve, n, &times, &values);
            // SubCurveArrays returns the values as raw words, so the floats are rebuilt from their
            // bits. A numeric conversion would turn 0x3F800000 into about a billion instead of
            // 1.0.
            CArray<float> scales{8};
            for (uint32_t v : values) {
                float s;
                std::memcpy(&s, &v, 4);
                scales.Add(s);
            }
            GrCloudSetScaleRamp(cloud, n, times.Ptr(), scales.Ptr());
        }
    }
    CArray<float> times{8};
    CArray<uint32_t> colors{8};
    if (SubColorCurve(m, mtl, &times, &colors))
        GrCloudSetColorRamp(cloud, colors.Count(), times.Ptr(), colors.Ptr());
    return true;
}

// ---- Cloths ----------------------------------------------------------------------------------

template <typename T> void SubCopy(const uint8_t* p, size_t count, CArray<T>* out) {
    // Copies bytes because the source need not be aligned: a cloth's arrays start after a 46-byte
    // head. The count is in elements, not bytes, and zero skips the copy, as an empty array may
    // have no storage to pass.
    out->SetCount(unsigned(count));
    if (count)
        std::memcpy(out->Ptr(), p, count * sizeof(T));
}

// Cloth record (46-byte head, then group sizes, group transforms, per-vertex slots, vertices,
// indices, colliders, soft-lock weights, both constraint sets, the reduced mesh's indices and
// the embedding of the vertices it drops). The loader checked the record's size.
bool SubBuildCloth(CModel* m, unsigned index, CArray<HANDLE>* geometry,
                   CArray<uint32_t>* materials) {
    const uint8_t* h = SubGeo(m) + m->m_geom->m_file.cloths[index];
    // The head is packed: the mass sits at byte 13 and later counts at other unaligned places,
    // hence the MdlLoad calls rather than a struct laid over the bytes.
    const uint32_t a = MdlLoad32(h), b = MdlLoad32(h + 4), mtl = MdlLoad32(h + 8);
    const uint8_t flags = h[12];
    const float mass = MdlLoadF32(h + 13);
    const uint8_t rigidness = h[17];
    const uint32_t t = h[19], v = MdlLoad16(h + 20), p = MdlLoad32(h + 22);
    const uint32_t lock = MdlLoad32(h + 26), q = MdlLoad32(h + 30);
    const uint32_t soft = MdlLoad16(h + 34), r = MdlLoad16(h + 36), u = MdlLoad16(h + 38);
    const uint32_t w = MdlLoad16(h + 40), z = MdlLoad32(h + 42);
    const bool softLock = flags & 0x40, single = flags & 0x2;
    // A soft-locked cloth stores a slot for each vertex, another cloth for its locked vertices
    // alone. With 100 vertices and 10 locked, that is 100 words or 10, and the wrong choice would
    // shift what follows.
    const uint32_t words = softLock ? v : lock;
    // These limits protect later arithmetic: lock and w may not exceed v, or v - lock and v - w
    // would wrap, and a positive mass is needed because ModelUpdateCloths divides by it. Rigidness
    // must lie in 1 to 31. Soft weights may be absent, but if a soft-locked cloth has them there
    // must be one for each unlocked vertex.
    if (mtl >= SubMaterialCount(m) || !(mass > 0) || !SubFinite(mass) || !rigidness ||
        rigidness >= 32 || lock > v || (!single && w > v) || (softLock && soft && soft != v - lock))
        return SubRefuse(m, u"cloth", index);
    // This pointer walks the record section by section in stored order. A section must be stepped
    // over even when its content goes unused, or the next ones are read from the wrong place.
    const uint8_t* at = h + 46;
    CArray<uint32_t> groupSizes{4}, groupSlots{4}, slots{16};
    SubCopy(at, a, &groupSizes);
    at += 4 * size_t(a);
    SubCopy(at, b, &groupSlots);
    at += 4 * size_t(b);
    SubCopy(at, words, &slots);
    at += 4 * size_t(words);
    CArray<float> vertices{64};
    // A vertex has 3 floats and 2 more for each of t: for t = 1 that is 5 floats, matching the 12
    // + 8 = 20 bytes stepped over next.
    SubCopy(at, size_t(v) * (3 + 2 * t), &vertices);
    at += size_t(v) * (12 + 8 * t);
    CArray<uint16_t> indices{64};
    SubCopy(at, p, &indices);
    at += 2 * size_t(p);
    // Remembered and stepped over, because colliders can be added once the cloth exists, which is
    // after the sections behind them have been read.
    const uint8_t* colliders = at;
    at += 36 * size_t(q);
    CArray<float> softWeights{16};
    SubCopy(at, soft, &softWeights);
    at += 4 * size_t(soft);
    // Without a device (a headless build) normals are taken as unnormalised hardware would.
    const uint32_t caps =
        IGrDeviceGetDefaultId() != DDI_INVALID_ID ? GrDeviceGetMetric(nullptr, GR_METRIC_CAPS) : 0;
    // Capability bit 0x100 being clear leads to the normalise flag.
    uint32_t grFlags = (caps & 0x100) ? 0 : uint32_t(GR_CLOTH_NORMALIZE);
    if (flags & 0x1)
        grFlags |= GR_CLOTH_DOUBLE_SIDED;
    if (softLock)
        grFlags |= GR_CLOTH_SOFT_LOCK;
    HGrCloth cloth = GrClothCreate(t, v, vertices.Ptr(), p, indices.Ptr(), lock, slots.Ptr(), a,
                                   groupSizes.Ptr(), b, groupSlots.Ptr(), grFlags);
    if (!cloth)
        return SubRefuse(m, u"cloth", index);
    // From here on the model's list holds the cloth, so the failures below need no cleanup of
    // their own.
    m->m_cloths.Add(cloth);
    geometry->Add(cloth);
    materials->Add(mtl);
    CArray<uint16_t> pairs{32};
    CArray<float> lengths{16};
    // Each call reads its constraints at the shared position and moves it past them: 6 constraints
    // take 24 bytes of index pairs and 24 of lengths. Level 0 must therefore be read before level
    // 1. The scratch arrays are refilled by each call.
    auto constraints = [&](uint32_t level, uint32_t count) {
        SubCopy(at, 2 * size_t(count), &pairs);
        at += 4 * size_t(count);
        SubCopy(at, count, &lengths);
        at += 4 * size_t(count);
        return GrClothSetConstraints(cloth, level, count, pairs.Ptr(), lengths.Ptr());
    };
    if (!constraints(0, r))
        return SubRefuse(m, u"cloth", index);
    // A single-level cloth ends its use of the record here; the level 1 constraints and the
    // reduced mesh are not read.
    if (!single) {
        if (!constraints(1, u))
            return SubRefuse(m, u"cloth", index);
        // Vertices that the reduced mesh drops are given by 3 weights and 3 indices. With v = 100
        // and w = 40, 60 are dropped: 180 floats (720 bytes), then 180 indices.
        CArray<uint16_t> reduced{32}, embedIndices{32};
        CArray<float> embedWeights{32};
        SubCopy(at, z, &reduced);
        at += 2 * size_t(z);
        SubCopy(at, 3 * size_t(v - w), &embedWeights);
        at += 12 * size_t(v - w);
        SubCopy(at, 3 * size_t(v - w), &embedIndices);
        if (!GrClothAddLod(cloth, w, z, reduced.Ptr(), embedWeights.Ptr(), embedIndices.Ptr()))
            return SubRefuse(m, u"cloth", index);
    }
    // A collider has 36 bytes: two words, two vectors of 12 bytes and a float.
    for (uint32_t i = 0; i < q; ++i) {
        const uint8_t* c = colliders + 36 * size_t(i);
        GrClothAddCollider(cloth, MdlLoad32(c), MdlLoad32(c + 4), SubVec(c + 8), SubVec(c + 20),
                           MdlLoadF32(c + 32));
    }
    // Weights in a cloth that is not soft-locked were stepped over above but are not applied.
    if (soft && softLock)
        GrClothSetSoftLock(cloth, soft, softWeights.Ptr());
    return true;
}

// ---- Lightning -------------------------------------------------------------------------------

// System (48 bytes): flags, material, bolt life {min, max}, flicker rate, segment count,
// scroll rate, texture length, half width, jitter, source count, target count. Source (24):
// action point, shape, period, extent {min, max}, target bits. Target (16): action point,
// shape, extent {min, max}.
bool SubBuildLightning(CModel* m, unsigned index, uint32_t firstSource, uint32_t firstTarget,
                       CArray<HANDLE>* geometry, CArray<uint32_t>* materials) {
    const MdlGeometryFile& f = m->m_geom->m_file;
    const uint8_t* systems = SubGeo(m) + f.lightning.offset;
    const uint8_t* s = systems + 48 * size_t(index);
    const uint8_t* sources = systems + 48 * size_t(f.lightningCount);
    // Targets start behind the sources of every system, so the source counts of all systems are
    // summed, not just those before this one. With counts 2 and 3, the targets begin 120 bytes
    // after the first source.
    uint64_t allSources = 0;
    for (uint32_t i = 0; i < f.lightningCount; ++i)
        allSources += MdlLoad32(systems + 48 * size_t(i) + 40);
    const uint8_t* targets = sources + 24 * allSources;
    const uint32_t mtl = MdlLoad32(s + 4);
    // Created in the geometry's own slot, the one after its bones. ModelUpdateLightnings converts
    // positions into that same slot, so the two must change together.
    HGrLightning l = GrLightningCreate(f.boneCount, {MdlLoadF32(s + 8), MdlLoadF32(s + 12)},
                                       MdlLoadF32(s + 16), MdlLoad32(s + 20), MdlLoadF32(s + 24),
                                       MdlLoadF32(s + 28), MdlLoadF32(s + 32), MdlLoadF32(s + 36),
                                       (MdlLoad32(s) & 0x4) ? GR_LIGHTNING_PHASE_PER_BOLT : 0);
    if (!l)
        return SubRefuse(m, u"lightning system", index);
    m->m_lightnings.Add(l);
    geometry->Add(l);
    materials->Add(mtl);
    // Shape kinds above 2 are read as 0; the per-frame update applies the same rule.
    auto shape = [](uint32_t kind) { return kind <= 2 ? kind : 0u; };
    for (uint32_t i = 0; i < MdlLoad32(s + 40); ++i) {
        const uint8_t* src = sources + 24 * size_t(firstSource + i);
        // The starting point is provisional: sources begin at x = -100 and targets at x = 100,
        // until ModelUpdateLightnings gives them a position from the pose.
        if (GrLightningAddSource(l, shape(MdlLoad32(src + 4)), MdlLoadF32(src + 8),
                                 {MdlLoadF32(src + 12), MdlLoadF32(src + 16)}, {-100, 0, 0},
                                 MdlLoad32(src + 20)) == uint32_t(-1))
            return SubRefuse(m, u"lightning source", firstSource + i);
    }
    for (uint32_t i = 0; i < MdlLoad32(s + 44); ++i) {
        const uint8_t* tgt = targets + 16 * size_t(firstTarget + i);
        if (GrLightningAddTarget(l, shape(MdlLoad32(tgt + 4)),
                                 {MdlLoadF32(tgt + 8), MdlLoadF32(tgt + 12)},
                                 {100, 0, 0}) == uint32_t(-1))
            return SubRefuse(m, u"lightning target", firstTarget + i);
    }
    CArray<float> times{8};
    CArray<uint32_t> colors{8};
    if (SubColorCurve(m, mtl, &times, &colors))
        GrLightningSetColorRamp(l, colors.Count(), times.Ptr(), colors.Ptr());
    return true;
}

// ---- Streaks ---------------------------------------------------------------------------------

// System (16 bytes): a word not read, material, bone, a word not read. Streak (84 bytes):
// flags, system, action points A and B, offsets A and B (3 each), seven words not read, life
// time, drop period, texture scale, colour curve key.
bool SubBuildStreaks(CModel* m, CArray<HANDLE>* geometry, CArray<uint32_t>* materials) {
    const MdlGeometryFile& f = m->m_geom->m_file;
    const uint8_t* systems = SubGeo(m) + f.streaks.offset;
    const uint8_t* streaks = systems + 16 * size_t(f.streakSystemCount);
    // The systems are made in a pass of their own before any streak, as a streak names its system
    // by index into m_streaks.
    for (uint32_t i = 0; i < f.streakSystemCount; ++i) {
        const uint8_t* s = systems + 16 * size_t(i);
        const uint32_t slot = SubSlot(m, MdlLoad32(s + 8)), mtl = MdlLoad32(s + 4);
        if (slot >= MODEL_MAX_WORLD_SLOTS || mtl >= SubMaterialCount(m))
            return SubRefuse(m, u"streak system", i);
        HGrStreak streak = GrStreakCreate(slot);
        if (!streak)
            return SubRefuse(m, u"streak system", i);
        m->m_streaks.Add(streak);
        geometry->Add(streak);
        materials->Add(mtl);
    }
    for (uint32_t k = 0; k < f.streakCount; ++k) {
        const uint8_t* e = streaks + 84 * size_t(k);
        const uint32_t system = MdlLoad32(e + 4);
        // The low three flag bits go to the emitter. The full word is kept below, since
        // ModelUpdateStreaks tests bit 0x8 to choose the clock for the colour.
        const int32_t emitter =
            GrStreakAddEmitter(m->m_streaks[system], MdlLoadF32(e + 68), MdlLoadF32(e + 72),
                               MdlLoadF32(e + 76), MdlLoad32(e) & 0x7);
        if (emitter < 0)
            return SubRefuse(m, u"streak", k);
        // Keeps what the frame update needs from the record, together with the emitter number just
        // returned, so that the update need not go back to the streak records.
        m->m_streakEmitters.Add({system, uint32_t(emitter), MdlLoad32(e), MdlLoad32(e + 80),
                                 MdlLoad32(e + 8), MdlLoad32(e + 12), SubVec(e + 16),
                                 SubVec(e + 28)});
    }
    return true;
}

// The matrix a world slot of the renderer model holds (the pose's; the identity past it).
GrMatrix SubSlotMatrix(const CModel* m, uint32_t slot) {
    GrMatrix s;
    if (slot < m->m_pose.worldSlots.Count())
        return m->m_pose.worldSlots[slot];
    s.SetIdentity();
    return s;
}

GrMatrix SubInverseSlot(const CModel* m, uint32_t slot) {
    // The inverse takes world positions into the slot's own space. For a slot past the pose it is
    // the inverse of the identity, so positions stay in world space.
    GrMatrix s = SubSlotMatrix(m, slot);
    s.Invert();
    return s;
}

// The model clock within a curve's span (key times come from the file and may not fit).
int32_t SubClockTime(const uint8_t* curve, uint32_t n) {
    // The curve must have at least one key. The difference is taken in 64 bits: keys at
    // -2000000000 and 2000000000 span 4000000000, which is cut to INT32_MAX, while a last key
    // before the first gives a span of 0.
    const int64_t span =
        int64_t(int32_t(MdlLoad32(curve + 4 * (n - 1)))) - int64_t(int32_t(MdlLoad32(curve)));
    return ModelClockTime(span > INT32_MAX ? INT32_MAX : int32_t(span < 0 ? 0 : span));
}

} // namespace

// Appends the effect objects to lists that already hold the geosets, noting where each group
// starts. With 3 geosets, 2 clouds and no cloths, clouds start at 3, and cloths and lightning both
// at 5. The build order must match the order of the group constants, because a group's size is the
// next start minus its own.
bool ModelBuildEffectObjects(CModel* m, CArray<HANDLE>* geometry, CArray<uint32_t>* materials) {
    const MdlGeometryFile& f = m->m_geom->m_file;
    m->m_groupFirst[MODEL_GROUP_GEOSETS] = 0;
    m->m_groupFirst[MODEL_GROUP_CLOUDS] = geometry->Count();
    bool ok = true;
    uint32_t kind = 0;
    // The first failure ends this loop and keeps the later ones from starting; the group starts
    // are still written but are zeroed by the release below.
    for (uint32_t i = 0; ok && i < f.cloudCount; ++i) {
        ok = SubBuildCloud(m, i, kind, geometry, materials);
        kind += MdlLoad32(SubGeo(m) + f.clouds.offset + 88 * size_t(i) + 84);
    }
    m->m_groupFirst[MODEL_GROUP_CLOTHS] = geometry->Count();
    for (uint32_t i = 0; ok && i < f.clothCount; ++i)
        ok = SubBuildCloth(m, i, geometry, materials);
    m->m_groupFirst[MODEL_GROUP_LIGHTNINGS] = geometry->Count();
    // Running totals of the records used so far: sources and targets of all systems lie in shared
    // arrays, and a system stores its counts but no start.
    uint32_t source = 0, target = 0;
    for (uint32_t i = 0; ok && i < f.lightningCount; ++i) {
        ok = SubBuildLightning(m, i, source, target, geometry, materials);
        const uint8_t* s = SubGeo(m) + f.lightning.offset + 48 * size_t(i);
        source += MdlLoad32(s + 40);
        target += MdlLoad32(s + 44);
    }
    m->m_groupFirst[MODEL_GROUP_STREAKS] = geometry->Count();
    if (ok && f.streakSystemCount)
        ok = SubBuildStreaks(m, geometry, materials);
    m->m_groupFirst[MODEL_GROUP_COUNT] = geometry->Count();
    // Closes what was made before the failure. The caller's geometry list is not trimmed and still
    // holds those handles, so it must be discarded.
    if (!ok) {
        ModelReleaseEffectObjects(m);
        return false;
    }
    return true;
}

// Also works for a partly built model, since each list holds just the objects that were made.
// Emptying the lists makes a repeated call find nothing to close.
void ModelReleaseEffectObjects(CModel* m) {
    for (HGrCloud& c : m->m_clouds)
        HandleCloseSafe(c);
    for (HGrCloth& c : m->m_cloths)
        HandleCloseSafe(c);
    for (HGrLightning& l : m->m_lightnings)
        HandleCloseSafe(l);
    for (HGrStreak& s : m->m_streaks)
        HandleCloseSafe(s);
    m->m_clouds.SetCount(0);
    m->m_cloudEnabled.SetCount(0);
    m->m_cloths.SetCount(0);
    m->m_lightnings.SetCount(0);
    m->m_streaks.SetCount(0);
    m->m_streakEmitters.SetCount(0);
    m->m_cloudTicks = 0;
    // Zeroed starts make ModelSubmodelCount report 0 for each group after a release.
    for (unsigned& g : m->m_groupFirst)
        g = 0;
}

unsigned ModelSubmodelFirst(const CModel* m, unsigned group) {
    return m->m_groupFirst[group];
}

unsigned ModelSubmodelCount(const CModel* m, unsigned group) {
    // The last group is measured against the MODEL_GROUP_COUNT entry, which holds the end of the
    // whole list.
    return m->m_groupFirst[group + 1] - m->m_groupFirst[group];
}

// Nonzero means that particles may still be alive. Zero comes from a model without clouds or from
// a step in which every cloud reported none.
uint32_t ModelUpdateClouds(CModel* m, int32_t ticks) {
    if (!m->m_clouds.Count())
        return 0;
    // Short frames are saved up: 300 ticks return 1 without a step, and 300 more make one step of
    // 0.006 s. The whole sum is spent, so no remainder carries over.
    m->m_cloudTicks += ticks;
    if (m->m_cloudTicks < SUB_CLOUD_STEP_TICKS)
        return 1;
    const float seconds = float(m->m_cloudTicks) * SUB_SECONDS_PER_TICK;
    m->m_cloudTicks = 0;
    const MdlGeometryFile& f = m->m_geom->m_file;
    const uint8_t* block = SubGeo(m) + f.clouds.offset;
    const uint8_t* emitters = block + 88 * size_t(f.cloudCount);
    const ModelPose& pose = m->m_pose;
    Coord3f wind = ModelGetWind();
    uint32_t alive = 0;
    CArray<uint32_t> active{8};
    for (unsigned c = 0; c < m->m_clouds.Count(); ++c) {
        // Cloud c and record c match, because the build adds one cloud for each record in order.
        const uint32_t slot = SubSlot(m, MdlLoad32(block + 88 * size_t(c) + 4));
        const GrMatrix inverse = SubInverseSlot(m, slot);
        // Restarted for each cloud: the length of this array doubles as the ordinal of the emitter
        // being handled.
        active.SetCount(0);
        for (uint32_t k = 0; k < f.emitterCloud.Count(); ++k) {
            if (f.emitterCloud[k] != c)
                continue;
            // An emitter hangs on an action point; one the pose did not place stays quiet.
            const uint32_t point = MdlLoad32(emitters + 80 * size_t(f.emitterRecord[k]) + 16);
            const bool placed = point < pose.actionMatrices.Count();
            if (placed) {
                GrMatrix e;
                // Takes the action point from world space into the cloud's slot. The emitter call
                // has no matrix parameter, so the result is loaded as the world transform just for
                // that call; the pop restores what the caller had there.
                e.SetProduct(inverse, pose.actionMatrices[point]);
                GrTransformPush(GR_TRANSFORM_WORLD);
                GrTransformLoad(GR_TRANSFORM_WORLD, e);
                GrCloudSetEmitterTransform(m->m_clouds[c], active.Count());
                GrTransformPop(GR_TRANSFORM_WORLD, 1);
            }
            // An entry is added for an unplaced or hidden emitter as well, as 0. Leaving it out
            // would shift the ordinals of the emitters after it. A disabled cloud is still
            // updated, with its emitters inactive.
            active.Add(placed && m->m_cloudEnabled[c] && ModelActionPointShown(m, point) ? 1 : 0);
        }
        alive |= GrCloudUpdate(m->m_clouds[c], seconds, &wind, active.Count(), active.Ptr());
    }
    return alive;
}

void ModelUpdateCloths(CModel* m, int32_t ticks, bool update) {
    if (!m->m_cloths.Count())
        return;
    // Detail levels 2 and 4 use the reduced cloth mesh. The flag in m_flags2 remembers the current
    // choice, so the cloths are switched when it changes and not each frame.
    const uint32_t level = m->m_flags2 & MODEL_FLAG2_LOD_MASK;
    const bool low = level == 2 || level == 4;
    if (update && low != bool(m->m_flags2 & MODEL_FLAG2_CLOTH_LOW)) {
        for (HGrCloth c : m->m_cloths)
            GrClothSetLod(c, low ? 1 : 0);
        m->m_flags2 =
            low ? m->m_flags2 | MODEL_FLAG2_CLOTH_LOW : m->m_flags2 & ~MODEL_FLAG2_CLOTH_LOW;
    }
    const Coord3f& wind = ModelGetWind();
    const float seconds = float(ticks) * SUB_SECONDS_PER_TICK;
    const unsigned first = ModelSubmodelFirst(m, MODEL_GROUP_CLOTHS);
    for (unsigned i = 0; i < m->m_cloths.Count(); ++i) {
        // Mass and rigidness are read from the record again; the builder refused a mass that is
        // not positive, so the divisions hold.
        const uint8_t* h = SubGeo(m) + m->m_geom->m_file.cloths[i];
        const float mass = MdlLoadF32(h + 13);
        // Wind acts less on a heavier cloth, while the constant part of z grows with mass. Mass 2
        // with wind (4, 0, 0) gives (2, 0, 1960).
        const Coord3f force = {wind.x / mass, wind.y / mass, mass * 980 + wind.z / mass};
        // A cloth's submodel index is the group start plus its position, as cloths sit side by
        // side in the geometry list.
        GrClothUpdate(m->m_cloths[i], seconds, h[17], m->m_grModel, first + i, force, mass);
    }
}

void ModelUpdateLightnings(CModel* m, int32_t ticks) {
    if (!m->m_lightnings.Count())
        return;
    const MdlGeometryFile& f = m->m_geom->m_file;
    const uint8_t* systems = SubGeo(m) + f.lightning.offset;
    const uint8_t* sources = systems + 48 * size_t(f.lightningCount);
    uint64_t allSources = 0;
    for (uint32_t i = 0; i < f.lightningCount; ++i)
        allSources += MdlLoad32(systems + 48 * size_t(i) + 40);
    const uint8_t* targets = sources + 24 * allSources;
    const GrMatrix inverse = SubInverseSlot(m, f.boneCount);
    const ModelPose& pose = m->m_pose;
    // Rows 1 and 2 of the material parameters are taken as world points and moved into the
    // lightning's slot. The first can replace source positions, the second target positions.
    Coord3f params[2];
    for (unsigned k = 0; k < 2; ++k) {
        const float* p = m->m_mtlParams[1 + k];
        inverse.TransformPoint(&params[k], {p[0], p[1], p[2]});
    }
    // A point's position in the lightning's space; false when its action point was not placed.
    auto place = [&](uint32_t point, Coord3f* out) {
        // On false the output is left unset, so callers must replace the position or skip the
        // point.
        if (point >= pose.actionPositions.Count() || !ModelActionPointShown(m, point))
            return false;
        inverse.TransformPoint(out, pose.actionPositions[point]);
        return true;
    };
    uint32_t source = 0, target = 0;
    for (unsigned i = 0; i < m->m_lightnings.Count(); ++i) {
        const uint8_t* s = systems + 48 * size_t(i);
        const uint32_t flags = MdlLoad32(s), ns = MdlLoad32(s + 40), nt = MdlLoad32(s + 44);
        HGrLightning l = m->m_lightnings[i];
        uint32_t sourceBits = 0, targetBits = 0;
        for (uint32_t k = 0; k < ns; ++k) {
            const uint8_t* src = sources + 24 * size_t(source + k);
            Coord3f p;
            const bool shown = place(MdlLoad32(src), &p);
            // Flag 0x2 puts the source at the parameter point even when its action point is
            // hidden. The bit below still depends on the action point being shown, so such a
            // source is moved but not reported in the mask.
            if (flags & 0x2)
                p = params[0];
            else if (!shown)
                continue;
            // The mask has 32 bits. Sources from the 33rd on are positioned but get no bit, as a
            // shift by 32 or more is undefined.
            if (shown && k < 32)
                sourceBits |= 1u << k;
            const uint32_t kind = MdlLoad32(src + 4);
            GrLightningSetSource(l, k, kind <= 2 ? kind : 0, MdlLoadF32(src + 8),
                                 {MdlLoadF32(src + 12), MdlLoadF32(src + 16)}, p,
                                 MdlLoad32(src + 20));
        }
        for (uint32_t k = 0; k < nt; ++k) {
            const uint8_t* tgt = targets + 16 * size_t(target + k);
            Coord3f p;
            const bool shown = place(MdlLoad32(tgt), &p);
            // Flag 0x2 wins over 0x1: it replaces the whole position, while 0x1 keeps the action
            // point's x and y and takes z from the parameter. Sources have no such case.
            if (flags & 0x2)
                p = params[1];
            else if (!shown)
                continue;
            else if (flags & 0x1)
                p.z = params[1].z;
            if (shown && k < 32)
                targetBits |= 1u << k;
            const uint32_t kind = MdlLoad32(tgt + 4);
            GrLightningSetTarget(l, k, kind <= 2 ? kind : 0,
                                 {MdlLoadF32(tgt + 8), MdlLoadF32(tgt + 12)}, p);
        }
        // Advances by the stored counts, skipped points included, so the next system starts at its
        // own records.
        source += ns;
        target += nt;
        GrLightningUpdate(l, float(ticks) * SUB_SECONDS_PER_TICK, sourceBits, targetBits);
    }
}

void ModelUpdateStreaks(CModel* m, int32_t ticks) {
    if (!m->m_streaks.Count())
        return;
    const MdlGeometryFile& f = m->m_geom->m_file;
    const uint8_t* systems = SubGeo(m) + f.streaks.offset;
    const ModelPose& pose = m->m_pose;
    const float seconds = float(ticks) * SUB_SECONDS_PER_TICK;
    // The factor is 1/255, so full opacity 255 gives about 1.
    const float o = float(m->m_opacity) * 0.003921569f;
    for (ModelStreakEmitter& e : m->m_streakEmitters) {
        // A streak needs both edges. If either action point lies outside the pose, its emitter is
        // not updated this frame, nor is its colour.
        if (e.pointA >= pose.actionMatrices.Count() || e.pointB >= pose.actionMatrices.Count())
            continue;
        const GrMatrix inverse =
            SubInverseSlot(m, SubSlot(m, MdlLoad32(systems + 16 * size_t(e.system) + 8)));
        // Edges and offsets as the pose placed them, brought into the system's slot.
        Coord3f a, b, da, db;
        inverse.TransformPoint(&a, pose.actionPositions[e.pointA]);
        inverse.TransformPoint(&b, pose.actionPositions[e.pointB]);
        pose.actionMatrices[e.pointA].TransformVector(&da, e.offsetA);
        pose.actionMatrices[e.pointB].TransformVector(&db, e.offsetB);
        // Offsets are directions, so they go through the vector transform, which leaves out the
        // translation that the edge points need.
        inverse.TransformVector(&da, da);
        inverse.TransformVector(&db, db);
        GrStreakUpdateEmitter(m->m_streaks[e.system], e.emitter, seconds, a, da, b, db);
        uint32_t n = 0;
        const uint8_t* curve =
            SubFindCurve(m->m_skel, m->m_skel->m_file.materialCurves, e.curveKey, 4, &n);
        if (!curve || !n)
            continue;
        // Flag 0x8 ties the colour to the sequence time. Otherwise it follows the model clock,
        // fitted to the length of this curve.
        const int32_t t = (e.flags & 0x8) ? m->m_anim.primary.time : SubClockTime(curve, n);
        // A single key is the colour itself, its alpha still scaled by the opacity.
        const uint32_t key = MdlLoad32(curve + 4);
        // With opacity 128, an alpha of 0x80 becomes 128 * 0.502 = 64, that is 0x40; the lower 24
        // bits are unchanged.
        const uint32_t colour = n == 1 ? (key & 0xFFFFFF) | uint32_t(o * float(key >> 24)) << 24
                                       : KeyLerpColor(curve, n, t, o);
        GrStreakSetColor(m->m_streaks[e.system], e.emitter, &colour);
    }
    // Comes after the emitter loop so that bounds include the edges just set, and covers systems
    // whose emitters were skipped.
    for (HGrStreak s : m->m_streaks)
        GrStreakUpdateBounds(s);
}

namespace {

// The value of an animated constant of a binary material at this frame: a 4-float, colour,
// float or byte track by its flags, on the sequence time (flag 0x1) or the model clock.
void SubConstantValue(const CModel* m, const MdlBinaryConst& c, float v[4]) {
    // Two flag bits select both the section to search and the size of a value: 16 bytes for four
    // floats, 1 for a byte, 4 for a colour or a float. The size must suit the section, since
    // SubFindCurve steps from record to record with it.
    const uint32_t kind = c.value & 0x6;
    const MdlSkeletonFile& sf = m->m_skel->m_file;
    const MdlSection& sec = kind == 0x4   ? sf.materialCurves
                            : kind == 0x0 ? sf.curveSet4
                            : kind == 0x2 ? sf.curveSet2
                                          : sf.curveSet3;
    const uint32_t valueBytes = kind == 0x0 ? 16 : kind == 0x6 ? 1 : 4;
    // A constant whose curve is missing or empty comes out as four zeros.
    for (unsigned k = 0; k < 4; ++k)
        v[k] = 0;
    uint32_t n = 0;
    const uint8_t* curve = SubFindCurve(m->m_skel, sec, c.key, valueBytes, &n);
    if (!curve || !n)
        return;
    const int32_t t = (c.value & 0x1) ? m->m_anim.primary.time : SubClockTime(curve, n);
    const uint8_t* values = curve + 4 * size_t(n);
    unsigned lo = 0;
    // With a single key both ends are key 0 and the fraction is 0, so the interpolation below
    // returns that key without an interval search.
    const float f = n > 1 ? KeyFindInterval(curve, n, t, &lo) : 0;
    const unsigned hi = n > 1 ? lo + 1 : 0;
    auto lerp = [f](float a, float b) { return a + f * (b - a); };
    switch (kind) {
    case 0x0:
        for (unsigned k = 0; k < 4; ++k)
            v[k] = lerp(MdlLoadF32(values + 16 * lo + 4 * k), MdlLoadF32(values + 16 * hi + 4 * k));
        break;
    case 0x4: {
        const uint32_t colour = n > 1 ? KeyLerpColor(curve, n, t, 1) : MdlLoad32(values);
        // Red is in bits 16 to 23 and alpha in the top byte: 0x80FF0000 gives (1, 0, 0, 0.502).
        v[0] = float((colour >> 16) & 0xFF) / 255;
        v[1] = float((colour >> 8) & 0xFF) / 255;
        v[2] = float(colour & 0xFF) / 255;
        v[3] = float(colour >> 24) / 255;
        break;
    }
    case 0x2:
        v[0] = v[1] = v[2] = v[3] = lerp(MdlLoadF32(values + 4 * lo), MdlLoadF32(values + 4 * hi));
        break;
    default:
        // The interpolated byte is cut to a whole number before scaling: halfway from 0 to 255 is
        // 127.5, taken as 127, or 0.498.
        v[0] = v[1] = v[2] = v[3] =
            float(uint32_t(int32_t(lerp(values[lo], values[hi]))) & 0xFF) / 255;
        break;
    }
}

} // namespace

void ModelUpdateMaterialConstants(CModel* m) {
    const MdlGeometryFile& f = m->m_geom->m_file;
    if (!(m->m_flags & MODEL_FLAG_BINARY_MTLS) || !f.binaryConsts.Count() || !m->m_grModel)
        return;
    // The translucent set is chosen when the model is partly transparent, the colour flag is off
    // and such a set exists; otherwise the opaque one is used. The constants must be looked up in
    // the set that is chosen here.
    ModelMtls* set = !(m->m_flags & MODEL_FLAG_COLOR) && m->m_opacity < 255 && m->m_iTranslucentMtls
                         ? m->m_iTranslucentMtls
                         : m->m_iOpaqueMtls;
    if (!set)
        return;
    // Each constant is evaluated once into four floats, then sent to every submodel whose material
    // uses it.
    CArray<float> values{64};
    values.SetCount(4 * f.binaryConsts.Count());
    for (unsigned c = 0; c < f.binaryConsts.Count(); ++c)
        SubConstantValue(m, f.binaryConsts[c], &values[4 * c]);
    const unsigned layered = f.layered.Count();
    for (unsigned i = 0; i < m->m_submodelMtls.Count(); ++i) {
        const uint32_t mtl = m->m_submodelMtls[i];
        // Layered materials have no such constants, and testing for them first keeps the
        // subtraction from wrapping.
        if (mtl < layered || mtl - layered >= set->animFirst.Count())
            continue;
        const uint32_t b = mtl - layered;
        // animFirst and animEnd bound this material's part of animIndices, whose entries index
        // both binaryConsts and the values computed above.
        for (uint32_t k = set->animFirst[b]; k < set->animEnd[b]; ++k) {
            const uint32_t c = set->animIndices[k];
            const char* name =
                reinterpret_cast<const char*>(SubGeo(m) + f.binaryConsts[c].nameOffset);
            GrModelSetSubmodelConstant(m->m_grModel, i, GrMaterialConstFindVec(name),
                                       &values[4 * c]);
        }
    }
}

void ModelBindParentEmitters(CModel* m, const CModel* parent) {
    const MdlGeometryFile& f = m->m_geom->m_file;
    if (!m->m_clouds.Count())
        return;
    // The parent's model is used once it is built, has a renderer model and has geosets. In other
    // cases emitters are given a null model, which drops an earlier binding.
    const bool bind = parent && parent->m_grModel && (parent->m_flags & MODEL_FLAG_BUILT) &&
                      parent->m_geom->m_file.geosets.Count();
    CArray<uint32_t> submodels{8};
    // The start stored for MODEL_GROUP_COUNT is the total, so the list names each of the parent's
    // submodels. Without a parent it holds the single index 0.
    const unsigned n = bind ? ModelSubmodelFirst(parent, MODEL_GROUP_COUNT) : 1;
    for (unsigned i = 0; i < n; ++i)
        submodels.Add(i);
    const uint8_t* emitters = SubGeo(m) + f.clouds.offset + 88 * size_t(f.cloudCount);
    // Counts emitters per cloud in the order the build added them. If emitterCloud is {0, 1, 0},
    // the third entry is emitter 1 of cloud 0.
    CArray<uint32_t> ordinal{8};
    ordinal.SetCount(m->m_clouds.Count());
    for (uint32_t& o : ordinal)
        o = 0;
    for (uint32_t k = 0; k < f.emitterCloud.Count(); ++k) {
        const uint32_t c = f.emitterCloud[k];
        if (c >= m->m_clouds.Count())
            continue;
        // The ordinal advances before the shape is tested, because emitters of other shapes take a
        // number too.
        const uint32_t at = ordinal[c]++;
        if (MdlLoad32(emitters + 80 * size_t(f.emitterRecord[k]) + 20) == GR_CLOUD_EMITTER_MODEL)
            GrCloudSetEmitterModel(m->m_clouds[c], at, bind ? parent->m_grModel : nullptr,
                                   submodels.Count(), submodels.Ptr());
    }
}

float ModelGetParticleDuration(CModel* m, bool finish) {
    // Set before the query and passed down to attached models, so one call marks the whole tree as
    // finishing.
    if (finish)
        m->m_flags |= MODEL_FLAG_FINISHING;
    float longest = 0;
    for (HGrCloud c : m->m_clouds)
        longest = std::fmax(longest, GrCloudGetRemainingTime(c));
    // The result is the maximum and not the sum, as the clouds of a model and its children run
    // side by side: 2 s here and 3 s in a child give 3. Without clouds it is 0.
    for (unsigned a = 0; a < m->m_attachCount; ++a)
        for (CModel* c : m->m_attach[a].children)
            longest = std::fmax(longest, ModelGetParticleDuration(c, finish));
    return longest;
}

float ModelGetParticleDuration(HModel model, bool finish) {
    return ModelGetParticleDuration(ModelGet(model), finish);
}
