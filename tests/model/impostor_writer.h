// A model file that keeps its impostor: two geosets on one layered material, one static bone
// and one sequence, the skeleton's impostor flag, bounds slot 0 and the impostor distance.
#pragma once

#include "model/mdlfile.h"
#include "tests/model/mdl_writer.h"

namespace mdltest {

// Two geosets on one layered material: enough parts to keep the impostor.
inline Buf ImpGeometry() {
    Buf g = GeometryHeader();
    g.Set8(GH_LAYERED, 1);
    g.Set8(GH_STAGES, 1);
    g.Set32(GH_GEOSETS, 2);
    g.Add(LayeredBlock({Layered{}}, false));
    g.Add(GeosetRecord(Geoset{}));
    g.Add(GeosetRecord(Geoset{}));
    return g;
}

// One static bone and one sequence; the impostor file flag, bounds slot 0 and the distance.
inline Buf ImpSkeleton(float radius, float top, float bottom, float distance) {
    Buf s = SkeletonHeader(1, 1);
    s.Set32(8, 0x2);
    s.Set32(20, 1);
    Buf d;
    d.F32(distance);
    s.Set32(32, d.Get32(0));
    s.U32(0).F32(radius).F32(top).F32(bottom);
    s.Zero(16).Add(BoneRecord({}));
    s.Add(SequenceRecord(0, 7, 0, 1000));
    return s;
}

inline Buf ImpFile(float radius, float top, float bottom, float distance) {
    return Container(2, {{MODEL_CHUNK_GEOMETRY, ImpGeometry()},
                         {MODEL_CHUNK_TEXTURE_NAMES, NameList({u"a.tex"})},
                         {MODEL_CHUNK_SKELETON, ImpSkeleton(radius, top, bottom, distance)}});
}

} // namespace mdltest
