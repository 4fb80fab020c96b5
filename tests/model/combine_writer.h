// Writes the part geometries and the skeleton of a composite model byte by byte, independently
// of the model code: skinned geosets with positions, groups, normals and one texture set,
// seam entries, visibility lists, and a skeleton whose bones name their parents.
#pragma once

#include "tests/model/mdl_writer.h"

#include <utility>

namespace mdltest {

// A combined-format vertex: position, group, normal, one texture set (file format 0x17).
struct CVertex {
    float x, y, z;
    uint32_t group;
    float nx = 0, ny = 0, nz = 1;
    float u = 0, v = 0;
};

struct CSeam {
    uint32_t vertex, key0, key1;
};

struct CGeoset {
    uint16_t material = 0;
    std::vector<uint16_t> level0{0, 1, 2}, level1, level2; // empty: as the level before
    std::vector<CVertex> vertices;
    std::vector<std::vector<uint32_t>> groups; // transforms of each group
    std::vector<CSeam> seams;
    uint32_t fileFvf = 0x17;
};

struct CEmitter {
    uint32_t transform;
    float x, y, z;
};

// A particle cloud of scale 1 on a bone, with its emitters and plane kinds.
struct CCloud {
    uint32_t bone = 0;
    uint32_t material = 0;
    std::vector<CEmitter> emitters;
    uint32_t kinds = 0;
};

// A binary material of one texture, its material file named by index.
struct CBinary {
    uint8_t fileIndex = 0;
    uint8_t texRef = 0;
};

struct CPart {
    uint32_t skeletonSignature = 0x51, visibilitySignature = 0x52;
    std::vector<Layered> materials{Layered{}};
    std::vector<CGeoset> geosets;
    std::vector<std::vector<std::pair<uint32_t, uint32_t>>> visibility; // per track {type, index}
    std::vector<CCloud> clouds;
    std::vector<CBinary> binaries;
};

inline Buf CombinePartChunk(const CPart& p) {
    Buf g = GeometryHeader();
    unsigned stages = 0;
    for (const Layered& m : p.materials)
        stages += unsigned(m.stages.size());
    g.Set32(12, p.skeletonSignature);
    g.Set32(16, p.visibilitySignature);
    g.Set8(GH_LAYERED, uint32_t(p.materials.size()));
    g.Set8(GH_STAGES, stages);
    g.Set32(GH_BLIT, 1);
    g.Set32(GH_GEOSETS, uint32_t(p.geosets.size()));
    g.Set32(GH_VIS_TRACKS, uint32_t(p.visibility.size()));
    g.Add(LayeredBlock(p.materials, true));
    g.Set8(GH_BINARY, uint32_t(p.binaries.size()));
    g.Set8(GH_BINARY_TEXS, uint32_t(p.binaries.size()));
    for (const CBinary& b : p.binaries)
        g.U8(0).U8(b.fileIndex).U32(0).U8(1).U8(0).U8(0);
    for (size_t i = 0; i < p.binaries.size(); ++i)
        g.U16(0x1 | 0x4);
    for (const CBinary& b : p.binaries)
        g.U8(b.texRef);
    for (size_t i = 0; i < p.binaries.size(); ++i)
        g.U8(0); // blit words
    for (const CGeoset& s : p.geosets) {
        const auto& l1 = s.level1.empty() ? s.level0 : s.level1;
        const auto& l2 = s.level2.empty() ? l1 : s.level2;
        uint32_t bones = 0;
        for (const auto& grp : s.groups)
            bones += uint32_t(grp.size());
        g.U16(s.material).U16(0).U32(uint32_t(s.level0.size())).U32(uint32_t(l1.size()));
        g.U32(uint32_t(l2.size())).U32(uint32_t(s.vertices.size())).U32(s.fileFvf);
        g.U32(uint32_t(s.groups.size())).U32(bones).U32(uint32_t(s.seams.size()));
        for (uint16_t i : s.level0)
            g.U16(i);
        if (l1.size() != s.level0.size())
            for (uint16_t i : l1)
                g.U16(i);
        if (l2.size() != l1.size())
            for (uint16_t i : l2)
                g.U16(i);
        for (const CVertex& v : s.vertices) {
            g.F32(v.x).F32(v.y).F32(v.z);
            if (s.fileFvf & 0x2)
                g.U32(v.group);
            if (s.fileFvf & 0x4)
                g.F32(v.nx).F32(v.ny).F32(v.nz);
            if (s.fileFvf & 0x10)
                g.F32(v.u).F32(v.v);
        }
        for (const auto& grp : s.groups)
            g.U32(uint32_t(grp.size()));
        for (const auto& grp : s.groups)
            for (uint32_t t : grp)
                g.U32(t);
        for (const CSeam& seam : s.seams)
            g.U32(seam.vertex).U32(seam.key0).U32(seam.key1);
    }
    for (const auto& list : p.visibility) {
        g.U32(uint32_t(list.size()));
        for (const auto& e : list)
            g.U32(e.first).U32(e.second);
    }
    uint32_t emitters = 0, kinds = 0;
    for (const CCloud& c : p.clouds) {
        g.U32(0).U32(c.bone).U32(c.material).U32(0).F32(1.0f).Zero(4 * 15);
        g.U32(uint32_t(c.emitters.size())).U32(c.kinds);
        emitters += uint32_t(c.emitters.size());
        kinds += c.kinds;
    }
    for (const CCloud& c : p.clouds)
        for (const CEmitter& e : c.emitters)
            g.U32(e.transform).F32(e.x).F32(e.y).F32(e.z).Zero(64);
    for (uint32_t k = 0; k < kinds; ++k)
        g.F32(0).F32(0).F32(1).F32(float(k));
    for (uint32_t k = 0; k < kinds; ++k)
        g.F32(0.5f);
    for (uint32_t k = 0; k < kinds; ++k)
        g.U32(k % 4);
    if (!p.clouds.empty()) {
        g.Set32(GH_CLOUD_BYTES, uint32_t(p.clouds.size() * 88 + emitters * 80 + kinds * 24));
        g.Set32(GH_CLOUDS, uint32_t(p.clouds.size()));
        g.Set32(GH_EMITTERS, emitters);
        g.Set32(GH_KINDS, kinds);
    }
    return g;
}

struct CActionPoint {
    uint32_t key;
    float x, y, z;
    uint32_t transform, track;
};

// A skeleton of static bones, each naming its 1-based parent (0 for a root), one sequence.
inline Buf CombineSkeletonChunk(const std::vector<uint32_t>& parents,
                                const std::vector<CActionPoint>& points = {},
                                uint32_t skeletonSignature = 0x51,
                                uint32_t visibilitySignature = 0x52) {
    Buf s = SkeletonHeader(uint32_t(parents.size()), 1);
    s.Set32(8, 0x1); // composited
    s.Set32(12, skeletonSignature);
    s.Set32(16, visibilitySignature);
    s.Set32(52, uint32_t(points.size()));
    for (const CActionPoint& a : points)
        s.U32(a.key).F32(a.x).F32(a.y).F32(a.z).U32(a.transform).U32(a.track);
    for (size_t i = 0; i < parents.size(); ++i)
        s.F32(float(i)).F32(0).F32(0).U32(parents[i]);
    for (size_t i = 0; i < parents.size(); ++i)
        s.U16(0).U16(0).U16(0);
    s.Add(SequenceRecord(0, 7, 0, 1000));
    return s;
}

} // namespace mdltest
