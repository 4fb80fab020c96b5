// Writes model chunks byte by byte, independently of the model code, so that tests can build
// full and compact model fixtures, well-formed or lying.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace mdltest {

struct Buf {
    std::vector<uint8_t> b;

    Buf& U8(uint32_t v) {
        b.push_back(uint8_t(v));
        return *this;
    }
    Buf& U16(uint32_t v) {
        for (int i = 0; i < 2; ++i)
            b.push_back(uint8_t(v >> (8 * i)));
        return *this;
    }
    Buf& U32(uint32_t v) {
        for (int i = 0; i < 4; ++i)
            b.push_back(uint8_t(v >> (8 * i)));
        return *this;
    }
    Buf& F32(float f) {
        uint32_t u;
        std::memcpy(&u, &f, 4);
        return U32(u);
    }
    Buf& Zero(size_t n) {
        b.insert(b.end(), n, 0);
        return *this;
    }
    Buf& Add(const Buf& other) {
        b.insert(b.end(), other.b.begin(), other.b.end());
        return *this;
    }
    Buf& Add(const std::vector<uint8_t>& bytes) {
        b.insert(b.end(), bytes.begin(), bytes.end());
        return *this;
    }
    Buf& Str(const char* s) {
        b.insert(b.end(), s, s + std::strlen(s) + 1);
        return *this;
    }
    Buf& WStr(const char16_t* s) {
        do
            U16(*s);
        while (*s++);
        return *this;
    }
    void Set8(size_t at, uint32_t v) { b[at] = uint8_t(v); }
    void Set16(size_t at, uint32_t v) {
        b[at] = uint8_t(v);
        b[at + 1] = uint8_t(v >> 8);
    }
    void Set32(size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            b[at + i] = uint8_t(v >> (8 * i));
    }
    uint32_t Get32(size_t at) const {
        return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 |
               uint32_t(b[at + 3]) << 24;
    }
    size_t size() const { return b.size(); }
    const uint8_t* data() const { return b.data(); }
    std::string str() const { return std::string(b.begin(), b.end()); }
};

inline Buf NameList(const std::vector<std::u16string>& names) {
    Buf out;
    out.U32(uint32_t(names.size()));
    for (const auto& n : names)
        out.WStr(n.c_str());
    return out;
}

// A full geometry header (84 bytes): version 38, everything else zero.
inline Buf GeometryHeader() {
    Buf h;
    h.U32(38).Zero(80);
    return h;
}

// Full geometry header offsets.
enum : size_t {
    GH_SECTION_FLAGS = 8,
    GH_LAYERED = 24,
    GH_BINARY = 25,
    GH_BINARY_CONSTS = 26,
    GH_STAGES = 28,
    GH_BINARY_TEXS = 29,
    GH_BINARY_ANIMS = 30,
    GH_BLIT = 32,
    GH_FILE_FLAGS = 36,
    GH_LIGHTS = 48,
    GH_STREAK_SYSTEMS = 49,
    GH_STREAKS = 50,
    GH_CLOUD_BYTES = 52,
    GH_CLOUDS = 56,
    GH_EMITTERS = 60,
    GH_KINDS = 64,
    GH_GEOSETS = 68,
    GH_VIS_TRACKS = 72,
    GH_COLLISIONS = 76,
    GH_LIGHT_ANIMS = 80,
    GH_LIGHTNING = 82,
};

// One layered material of one stage: flags, texture flags word, texture coordinate source,
// transform key, blend op, texture ref.
struct Stage {
    uint16_t texFlags = 0x1 | 0x4; // converts to 0x1 | 0x8
    int8_t source = 0;
    uint32_t transformKey = 0;
    uint8_t blend = 0;
    uint8_t texRef = 0;
    uint8_t blit = 0;
};
struct Layered {
    uint8_t flags = 0, shader = 0, pixelShader = 0;
    uint32_t animKey = 0;
    std::vector<Stage> stages{Stage{}};
};

// The layered block for these materials (blit words when withBlit).
inline Buf LayeredBlock(const std::vector<Layered>& mtls, bool withBlit) {
    Buf out;
    std::vector<Stage> all;
    for (const auto& m : mtls) {
        out.U8(m.flags).U8(m.shader).U32(m.animKey).U8(m.pixelShader).U8(uint32_t(m.stages.size()));
        all.insert(all.end(), m.stages.begin(), m.stages.end());
    }
    for (const auto& s : all)
        out.U16(s.texFlags);
    for (const auto& s : all)
        out.U8(uint8_t(s.source));
    for (const auto& s : all)
        out.U32(s.transformKey);
    for (const auto& s : all)
        out.U8(s.blend);
    for (const auto& s : all)
        out.U8(s.texRef);
    if (withBlit)
        for (const auto& s : all)
            out.U8(s.blit);
    return out;
}

// A full geoset record: one triangle per 3 indices, positions only (file format word 0x1),
// one group, one bone.
struct Geoset {
    uint16_t material = 0, flags = 0;
    std::vector<uint16_t> indices{0, 1, 2};
    std::vector<uint16_t> level1, level2; // empty: same as the level before
    uint32_t vertexCount = 3;
    uint32_t fileFvf = 0x1;
    uint32_t vertexBytes = 12;
    std::vector<uint32_t> bones{0};
    uint32_t seams = 0;
};

inline Buf GeosetRecord(const Geoset& g) {
    Buf out;
    const auto& l1 = g.level1.empty() ? g.indices : g.level1;
    const auto& l2 = g.level2.empty() ? l1 : g.level2;
    out.U16(g.material).U16(g.flags).U32(uint32_t(g.indices.size())).U32(uint32_t(l1.size()));
    out.U32(uint32_t(l2.size())).U32(g.vertexCount).U32(g.fileFvf).U32(1);
    out.U32(uint32_t(g.bones.size())).U32(g.seams);
    for (uint16_t i : g.indices)
        out.U16(i);
    if (l1.size() != g.indices.size())
        for (uint16_t i : l1)
            out.U16(i);
    if (l2.size() != l1.size())
        for (uint16_t i : l2)
            out.U16(i);
    for (uint32_t v = 0; v < g.vertexCount; ++v)
        for (uint32_t k = 0; k < g.vertexBytes; k += 4)
            out.F32(float(v + k));
    out.U32(g.vertexCount);
    for (uint32_t bone : g.bones)
        out.U32(bone);
    for (uint32_t s = 0; s < g.seams; ++s)
        out.U32(s).U32(1).U32(2);
    return out;
}

// A minimal valid geometry: one layered material of one stage, one texture name, one geoset.
inline Buf MinimalGeometry() {
    Buf g = GeometryHeader();
    g.Set8(GH_LAYERED, 1);
    g.Set8(GH_STAGES, 1);
    g.Set32(GH_GEOSETS, 1);
    g.Add(LayeredBlock({Layered{}}, false));
    g.Add(GeosetRecord(Geoset{}));
    return g;
}

// A full skeleton header (88 bytes) with one bone and one sequence but no sections yet.
inline Buf SkeletonHeader(uint32_t bones, uint32_t sequences) {
    // Sized at once, then the size word written in: zeros inserted after byte-wise pushes, or
    // into an empty buffer, set off GCC 12's false bounds warnings at -O3.
    Buf h;
    h.b.resize(88);
    h.Set32(0, 38);
    h.Set32(24, sequences);
    h.Set32(44, bones);
    return h;
}

struct Key3 {
    uint32_t time;
    float x, y, z;
};

inline Buf BoneRecord(const std::vector<Key3>& positions) {
    Buf out;
    out.U16(uint32_t(positions.size())).U16(0).U16(0);
    for (const auto& k : positions)
        out.U32(k.time);
    for (const auto& k : positions)
        out.F32(k.x).F32(k.y).F32(k.z);
    return out;
}

inline Buf SequenceRecord(uint8_t source, uint32_t id, uint32_t start, uint32_t end,
                          uint8_t firstEvent = 0, uint8_t endEvent = 0, uint32_t loop = 0,
                          float speed = 1.0f) {
    Buf out;
    out.U8(source).U32(id).U32(start).U32(end).U8(firstEvent).U8(endEvent).U32(loop).F32(speed);
    return out;
}

// A minimal valid skeleton: one static bone, one sequence.
inline Buf MinimalSkeleton() {
    Buf s = SkeletonHeader(1, 1);
    s.Zero(16).Add(BoneRecord({}));
    s.Add(SequenceRecord(0, 7, 0, 1000));
    return s;
}

} // namespace mdltest

namespace mdltest {

// A compact cloth record: positions only (no texture sets), per-vertex words 0x100 + i.
struct Cloth {
    uint8_t flags = 0;
    uint8_t bend = 0;
    std::vector<float> xyz; // 3 per vertex
    std::vector<uint16_t> indices;
    uint16_t locked = 1;
    std::vector<std::pair<uint16_t, uint8_t>> weights;
};

inline Buf CompactCloth(const Cloth& c) {
    Buf out;
    const uint32_t v = uint32_t(c.xyz.size() / 3);
    const uint32_t m = (c.flags & 0x40) ? v : c.locked;
    out.U32(1).U32(0).U32(0).U8(c.flags).U8(0xA1).U8(0xA2).U8(0xA3).U8(0xA4).U8(0xB1);
    out.U8(c.bend).U8(0).U16(v).U32(uint32_t(c.indices.size())).U16(c.locked).U8(0);
    out.U16(uint32_t(c.weights.size()));
    out.U32(0xDEAD);
    for (uint32_t i = 0; i < m; ++i)
        out.U32(0x100 + i);
    for (float f : c.xyz)
        out.F32(f);
    for (uint16_t i : c.indices)
        out.U16(i);
    for (const auto& w : c.weights)
        out.U16(w.first).U8(w.second);
    return out;
}

} // namespace mdltest

namespace mdltest {

// A compact geometry header (48 bytes).
inline Buf CompactGeometryHeader(uint32_t sectionFlags) {
    Buf h;
    h.U32(38).U32(0).U32(sectionFlags).U32(0x51).U32(0x52).U32(0);
    h.U8(0).U8(0).U16(0).U8(0).U8(0).U16(0).U32(0).U32(0x1234).F32(0).F32(0);
    return h;
}

// A compact geoset: positions, normals all (0, 0, 1), one texture set with one run per axis
// (base 0), one group, one bone.
struct CompactGeoset {
    uint32_t flags = 0;
    uint32_t material = 0;
    std::vector<float> xyz;
    std::vector<uint16_t> indices;
    std::vector<uint32_t> seams;
};

inline Buf CompactGeosetRecord(const CompactGeoset& g) {
    Buf out;
    const uint32_t v = uint32_t(g.xyz.size() / 3);
    out.U32(g.flags).U32(g.material).U32(uint32_t(g.indices.size())).U32(v).U32(1).U32(1);
    out.U32(1).U32(uint32_t(g.seams.size()));
    for (uint16_t i : g.indices)
        out.U16(i);
    for (float f : g.xyz)
        out.F32(f);
    for (uint32_t i = 0; i < v; ++i)
        out.U16(32768).U16(16384); // about (0, 0, 1)
    out.U16(1).U16(1).U16(uint32_t(v)).U16(uint32_t(v)).U16(0).U16(0);
    for (uint32_t i = 0; i < v; ++i)
        out.U16(uint32_t(g.xyz[3 * i] * 1000)).U16(uint32_t(g.xyz[3 * i + 1] * 1000));
    out.U16(v).U8(7).U8(3);
    for (uint32_t s : g.seams)
        out.U32(s).U32(1).U32(2);
    return out;
}

} // namespace mdltest

namespace mdltest {

// A compact skeleton header (44 bytes) with these file flags, signatures and counts.
inline Buf CompactSkeletonHeader(uint32_t fileFlags, uint32_t sequences, uint32_t bounds = 0,
                                 uint32_t signature = 0x5151, uint32_t vis = 0x5252) {
    Buf h;
    h.U32(38).U32(0).U32(fileFlags).U32(signature).U32(vis).U32(bounds).U32(sequences);
    h.U32(0xC1A55).F32(0).U32(0).F32(0);
    return h;
}

inline Buf CompactSequence(uint32_t id, uint32_t start, uint32_t end, uint8_t firstEvent = 0,
                           uint8_t endEvent = 0, float speed = 1.0f, uint32_t loop = 0) {
    Buf out;
    out.U32(id).U32(start).U32(end).U8(firstEvent).U8(endEvent).F32(speed).U32(loop);
    return out;
}

// A compact bone section of n static bones.
inline Buf CompactBones(uint32_t n) {
    Buf out;
    out.U32(n).U32(0);
    for (uint32_t i = 0; i < n; ++i)
        out.U32(i).U32(0).U32(0).U32(0).U16(0).U16(0).U16(0);
    return out;
}

// A full skeleton chunk for a lineage file: n static bones, events, sequences {id, first, end}.
struct FullSeq {
    uint32_t id;
    uint8_t firstEvent, endEvent;
};
inline Buf FullSkeleton(uint32_t bones, const std::vector<uint32_t>& eventTimes,
                        const std::vector<FullSeq>& seqs, uint32_t signature = 0x5151,
                        uint32_t vis = 0x5252) {
    Buf s = SkeletonHeader(bones, uint32_t(seqs.size()));
    s.Set32(12, signature);
    s.Set32(16, vis);
    s.Set16(60, uint32_t(eventTimes.size()));
    s.Zero(16 * bones);
    for (uint32_t i = 0; i < bones; ++i)
        s.U16(0).U16(0).U16(0);
    for (uint32_t t : eventTimes)
        s.U32(t);
    for (size_t i = 0; i < eventTimes.size(); ++i)
        s.U8(0xE0 + uint32_t(i));
    for (const FullSeq& q : seqs)
        s.Add(SequenceRecord(0, q.id, 100 * q.id, 100 * q.id + 50, q.firstEvent, q.endEvent));
    return s;
}

// A chunked container image of these chunks.
inline Buf Container(uint8_t type, const std::vector<std::pair<uint32_t, Buf>>& chunks) {
    Buf out;
    out.b = {'f', 'f', 'c', 'h', type};
    for (const auto& c : chunks) {
        out.U32(c.first).U32(uint32_t(c.second.size()));
        out.Add(c.second);
    }
    return out;
}

// A bone key record with all three tracks: {time, x, y, z} positions and scales, {time, x, y,
// z, w} rotations.
struct Key4 {
    uint32_t time;
    float x, y, z, w;
};
inline Buf BoneTracks(const std::vector<Key3>& pos, const std::vector<Key4>& rot,
                      const std::vector<Key3>& scale) {
    Buf out;
    out.U16(uint32_t(pos.size())).U16(uint32_t(rot.size())).U16(uint32_t(scale.size()));
    for (const auto& k : pos)
        out.U32(k.time);
    for (const auto& k : pos)
        out.F32(k.x).F32(k.y).F32(k.z);
    for (const auto& k : rot)
        out.U32(k.time);
    for (const auto& k : rot)
        out.F32(k.x).F32(k.y).F32(k.z).F32(k.w);
    for (const auto& k : scale)
        out.U32(k.time);
    for (const auto& k : scale)
        out.F32(k.x).F32(k.y).F32(k.z);
    return out;
}

} // namespace mdltest
