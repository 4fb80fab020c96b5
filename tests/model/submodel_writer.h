// Writes geometry chunks that carry particle clouds, cloths, lightning and streak systems beside
// one geoset, and skeletons whose one bone holds action points, byte by byte and independently
// of the model code.
#pragma once

#include "tests/model/mdl_writer.h"

#include <array>

namespace mdltest {

using F3 = std::array<float, 3>;
using F2 = std::array<float, 2>;

// An emitter becomes 20 words, 80 bytes, and the record order is not the member order: velocity is
// written right after extent, ahead of inherit, radial, random and mass.
struct WEmitter {
    uint32_t point = 0; // action point
    uint32_t shape = 0;
    float period = 0.1f;
    F2 extent{}, inherit{}, radial{}, random{}, mass{1, 1};
    F3 velocity{};
};

// An obstacle never forms one record in the chunk; its plane, friction and type go into three
// separate runs.
struct WObstacle {
    std::array<float, 4> plane{};
    float friction = 0;
    uint32_t type = 0;
};

struct WCloud {
    uint32_t flags = 0, bone = 0xFFFFFFFF, material = 0, scaleKey = 0;
    float scale = 1;
    F3 force{}, acceleration{};
    float drag = 0;
    F2 life{10, 10};
    std::array<uint32_t, 4> flipbook{}; // cells X, Y, start, count
    float fps = 0;
    std::vector<WEmitter> emitters{WEmitter{}};
    std::vector<WObstacle> obstacles;
    // The type is 64 bits wide so that -1 stays distinct from every 32-bit count a test may want
    // to claim, 0xFFFFFFFF included.
    int64_t claimedEmitters = -1; // the record's own emitter count when not the list's size
};

struct WSource {
    uint32_t point = 0, shape = 0;
    float period = 0.05f;
    F2 extent{};
    // Written as given and not counted from the lightning's target list, so a test that adds
    // targets sets this too.
    uint32_t targets = 1;
};
struct WTarget {
    uint32_t point = 1, shape = 0;
    F2 extent{};
};
struct WLightning {
    uint32_t flags = 0, material = 0;
    F2 life{1, 1};
    float flicker = 0;
    uint32_t segments = 2;
    float scroll = 0, texLength = 1, halfWidth = 1, jitter = 0;
    std::vector<WSource> sources{WSource{}};
    std::vector<WTarget> targets{WTarget{}};
};

struct WStreak {
    uint32_t flags = 0, system = 0, pointA = 0, pointB = 1;
    F3 offsetA{}, offsetB{};
    float life = 1, period = 0.1f, uScale = 1;
    uint32_t curveKey = 0;
};
struct WStreakSystem {
    uint32_t material = 0, bone = 0xFFFFFFFF;
};

// A full cloth record without a reduced mesh: positions and one texture set.
struct WCloth {
    uint32_t material = 0;
    uint8_t flags = 0x2;
    float mass = 2;
    uint8_t rigidness = 4;
    // Five floats per vertex, x y z u v, so these 15 values are three vertices: (0,0,0), (10,0,0)
    // and (0,10,0).
    std::vector<float> xyzuv{0, 0, 0, 0, 0, 10, 0, 0, 1, 0, 0, 10, 0, 0, 1};
    std::vector<uint16_t> indices{0, 1, 2};
    uint32_t locked = 1;
    std::vector<std::pair<uint16_t, uint16_t>> constraints{{0, 1}, {1, 2}};
};

// An empty list leaves its section out and the header's fields for it untouched, except that
// materials and the visibility count are written in any case. Streaks are written only when there
// is at least one streak system.
struct EffectGeometry {
    std::vector<Layered> materials{Layered{}};
    std::vector<WCloud> clouds;
    std::vector<WCloth> cloths;
    std::vector<WLightning> lightnings;
    std::vector<WStreakSystem> streakSystems;
    std::vector<WStreak> streaks;
    // Per visibility group, its {type, index} entries.
    std::vector<std::vector<std::pair<uint32_t, uint32_t>>> visibility;
};

// Builds the chunk front to back: header, materials, cloths, lightning, the geoset, streaks,
// visibility groups, clouds. Nothing in the body records where a section starts, so the order of
// these blocks is part of the format. Header counts are patched in as each section is reached.
inline Buf EffectGeometryChunk(const EffectGeometry& e) {
    Buf g = GeometryHeader();
    unsigned stages = 0;
    for (const Layered& m : e.materials)
        stages += unsigned(m.stages.size());
    // The material and stage counts go into one-byte header fields, so each has to stay below 256;
    // the stage count is the sum over all materials.
    g.Set8(GH_LAYERED, uint32_t(e.materials.size()));
    g.Set8(GH_STAGES, stages);
    g.Set32(GH_GEOSETS, 1);
    g.Add(LayeredBlock(e.materials, false));
    if (!e.cloths.empty()) {
        // The bit is or-ed in so that flags set by the header or an earlier section survive.
        g.Set32(GH_SECTION_FLAGS, g.Get32(GH_SECTION_FLAGS) | 0x20);
        // The cloth count stands at the head of the section itself, unlike the other effect
        // counts, which are in the header.
        g.U32(0).U32(uint32_t(e.cloths.size()));
        for (const WCloth& c : e.cloths) {
            const uint32_t v = uint32_t(c.xyzuv.size() / 5);
            g.U32(0).U32(0).U32(c.material).U8(c.flags).F32(c.mass).U8(c.rigidness).U8(0);
            g.U8(1).U16(v).U32(uint32_t(c.indices.size())).U32(c.locked).U32(0).U16(0);
            g.U16(uint32_t(c.constraints.size())).U16(0).U16(0).U32(0);
            // Flag 0x40 switches this run from one word per locked vertex to one per vertex: the
            // default cloth gets 1 word, and 3 with the flag set.
            const uint32_t words = (c.flags & 0x40) ? v : c.locked;
            for (uint32_t i = 0; i < words; ++i)
                g.U32(0);
            for (float f : c.xyzuv)
                g.F32(f);
            for (uint16_t i : c.indices)
                g.U16(i);
            for (const auto& p : c.constraints)
                g.U16(p.first).U16(p.second);
            // One float for each constraint, all 1, after the index pairs.
            for (size_t i = 0; i < c.constraints.size(); ++i)
                g.F32(1.0f);
        }
    }
    if (!e.lightnings.empty()) {
        g.Set32(GH_SECTION_FLAGS, g.Get32(GH_SECTION_FLAGS) | 0x80);
        g.Set16(GH_LIGHTNING, uint32_t(e.lightnings.size()));
        for (const WLightning& l : e.lightnings) {
            g.U32(l.flags).U32(l.material).F32(l.life[0]).F32(l.life[1]).F32(l.flicker);
            g.U32(l.segments).F32(l.scroll).F32(l.texLength).F32(l.halfWidth).F32(l.jitter);
            g.U32(uint32_t(l.sources.size())).U32(uint32_t(l.targets.size()));
        }
        // Sources follow only after the records of all lightnings, and targets after all sources,
        // so a reader divides them by the counts in the records. Two default lightnings give
        // record, record, source, source, target, target.
        for (const WLightning& l : e.lightnings)
            for (const WSource& s : l.sources)
                g.U32(s.point)
                    .U32(s.shape)
                    .F32(s.period)
                    .F32(s.extent[0])
                    .F32(s.extent[1])
                    .U32(s.targets);
        for (const WLightning& l : e.lightnings)
            for (const WTarget& t : l.targets)
                g.U32(t.point).U32(t.shape).F32(t.extent[0]).F32(t.extent[1]);
    }
    g.Add(GeosetRecord(Geoset{}));
    if (!e.streakSystems.empty()) {
        g.Set8(GH_STREAK_SYSTEMS, uint32_t(e.streakSystems.size()));
        g.Set8(GH_STREAKS, uint32_t(e.streaks.size()));
        for (const WStreakSystem& s : e.streakSystems)
            g.U32(0).U32(s.material).U32(s.bone).U32(0);
        for (const WStreak& s : e.streaks) {
            g.U32(s.flags).U32(s.system).U32(s.pointA).U32(s.pointB);
            g.F32(s.offsetA[0]).F32(s.offsetA[1]).F32(s.offsetA[2]);
            g.F32(s.offsetB[0]).F32(s.offsetB[1]).F32(s.offsetB[2]).Zero(28);
            g.F32(s.life).F32(s.period).F32(s.uScale).U32(s.curveKey);
        }
    }
    g.Set32(GH_VIS_TRACKS, uint32_t(e.visibility.size()));
    for (const auto& group : e.visibility) {
        // A group without entries is still written, as a lone zero count.
        g.U32(uint32_t(group.size()));
        for (const auto& entry : group)
            g.U32(entry.first).U32(entry.second);
    }
    if (!e.clouds.empty()) {
        uint32_t emitters = 0, kinds = 0;
        // Taken before the first cloud record, so the byte size set below covers the records,
        // emitters and obstacle runs together. One default cloud gives 88 + 80 = 168 bytes; each
        // obstacle adds 24.
        const size_t start = g.size();
        for (const WCloud& c : e.clouds) {
            g.U32(c.flags).U32(c.bone).U32(c.material).U32(c.scaleKey).F32(c.scale);
            g.F32(c.force[0]).F32(c.force[1]).F32(c.force[2]);
            g.F32(c.acceleration[0]).F32(c.acceleration[1]).F32(c.acceleration[2]);
            g.F32(c.drag).F32(c.life[0]).F32(c.life[1]).U32(0);
            for (uint32_t w : c.flipbook)
                g.U32(w);
            g.F32(c.fps)
                .U32(c.claimedEmitters >= 0 ? uint32_t(c.claimedEmitters)
                                            : uint32_t(c.emitters.size()))
                .U32(uint32_t(c.obstacles.size()));
            // Counts the emitters really written, even when a record claims another number, so the
            // two can be made to disagree.
            emitters += uint32_t(c.emitters.size());
            kinds += uint32_t(c.obstacles.size());
        }
        for (const WCloud& c : e.clouds)
            for (const WEmitter& m : c.emitters) {
                g.U32(0).F32(0).F32(0).F32(0).U32(m.point).U32(m.shape).F32(m.period);
                g.F32(m.extent[0]).F32(m.extent[1]);
                g.F32(m.velocity[0]).F32(m.velocity[1]).F32(m.velocity[2]);
                for (const F2* r : {&m.inherit, &m.radial, &m.random, &m.mass})
                    g.F32((*r)[0]).F32((*r)[1]);
            }
        // Obstacles are stored by column: the planes of all clouds, then all frictions, then all
        // types. Each run goes through clouds and obstacles in the same order, so the n-th entry
        // of each belongs to one obstacle.
        for (const WCloud& c : e.clouds)
            for (const WObstacle& o : c.obstacles)
                g.F32(o.plane[0]).F32(o.plane[1]).F32(o.plane[2]).F32(o.plane[3]);
        for (const WCloud& c : e.clouds)
            for (const WObstacle& o : c.obstacles)
                g.F32(o.friction);
        for (const WCloud& c : e.clouds)
            for (const WObstacle& o : c.obstacles)
                g.U32(o.type);
        g.Set32(GH_CLOUD_BYTES, uint32_t(g.size() - start));
        g.Set32(GH_CLOUDS, uint32_t(e.clouds.size()));
        g.Set32(GH_EMITTERS, emitters);
        g.Set32(GH_KINDS, kinds);
    }
    return g;
}

// One static bone carrying these action points, one sequence (id 7, 0 to 1000 ticks), and
// material curves {key, times, colours} and scale curves {key, times, floats}.
struct WCurve {
    uint32_t key;
    std::vector<uint32_t> times;
    // Raw 32-bit words for both kinds of curve, so a float goes in as its bit pattern, 1.0 as
    // 0x3F800000. Only the length of times is written as the count; values needs one entry per
    // time.
    std::vector<uint32_t> values;
};
// A visibility track: the bit it waits on, whether it is inverted and its key times.
struct WVisTrack {
    uint32_t mask = 31;
    uint32_t invert = 0;
    std::vector<int32_t> times;
};
// The header counts are set first, then the body follows in fixed order: points, the bone, its
// empty tracks, visibility tracks, the sequence, colour curves, scale curves. Point i gets the id
// 0x100 + i, so the third is 0x102.
inline Buf PointSkeletonChunk(const std::vector<F3>& points,
                              const std::vector<WCurve>& colours = {},
                              const std::vector<WCurve>& scales = {},
                              const std::vector<WVisTrack>& tracks = {}, uint32_t seqEnd = 1000) {
    Buf s = SkeletonHeader(1, 1);
    s.Set32(52, uint32_t(points.size()));
    s.Set32(56, uint32_t(tracks.size()));
    s.Set16(80, uint32_t(colours.size()));
    s.Set8(84, uint32_t(scales.size()));
    for (size_t i = 0; i < points.size(); ++i)
        s.U32(0x100 + uint32_t(i))
            .F32(points[i][0])
            .F32(points[i][1])
            .F32(points[i][2])
            .U32(1)
            .U32(0);
    // The bone's point count sits above the low byte, which stays 0: two points give 0x200.
    s.F32(0).F32(0).F32(0).U32(uint32_t(points.size()) << 8);
    s.Add(BoneTracks({}, {}, {}));
    for (const WVisTrack& t : tracks) {
        s.U32(t.mask).U32(uint32_t(t.times.size())).U32(t.invert);
        // The cast keeps the bits of a negative time, so -1 is written as 0xFFFFFFFF.
        for (int32_t time : t.times)
            s.U32(uint32_t(time));
    }
    s.Add(SequenceRecord(0, 7, 0, seqEnd));
    // Both lists share one layout and differ only in their header count, so colours have to come
    // first.
    for (const auto* list : {&colours, &scales})
        for (const WCurve& c : *list) {
            s.U32(c.key).U32(uint32_t(c.times.size()));
            for (uint32_t t : c.times)
                s.U32(t);
            for (uint32_t v : c.values)
                s.U32(v);
        }
    return s;
}

// Wraps both chunks with a name list of one entry, a.tex. The skeleton comes in already built, so
// a test can patch its bytes beforehand; the geometry is built here from its description.
inline Buf EffectModelFile(const EffectGeometry& e, const Buf& skeleton) {
    return Container(
        2, {{4000, EffectGeometryChunk(e)}, {4005, NameList({u"a.tex"})}, {4001, skeleton}});
}

} // namespace mdltest
