// The cloth's records, for its own files and its tests.
#pragma once

#include "gr/cloth.h"

struct IGrClothConstraint {
    uint32_t index0, index1;
    float restLength;
};

// A vertex's velocity is current minus previous, so placing one at rest means writing both arrays,
// which run parallel with count entries.
struct IGrClothLevel {
    uint32_t count = 0;
    CArray<Coord3f> current{64}, previous{64};
    CArray<IGrClothConstraint> constraints{64};
    CArray<Coord3f> lockedRest{16}, lockedWork{16};
    // For double-sided cloth the back triangles are already in here, reversed and offset by count:
    // with three vertices, 0 1 2 is followed by 5 4 3.
    CArray<uint16_t> ib{64};
};

// Entry 0 belongs to the first level-0 vertex that level 1 lacks. Weights 0.5, 0.5 and 0 on
// vertices at x 1, 4 and 0 rebuild it at x 2.5.
struct IGrClothRefine {
    float weight[3];
    uint16_t index[3];
};

struct IGrClothCollider {
    uint32_t type;
    uint32_t transformSlot;
    Coord3f point;
    Coord3f direction;
    float radius;
};

class CIGrCloth : public CIGrDynamic {
  public:
    CIGrCloth(uint32_t groupCount, const uint32_t* groupTransformCount,
              uint32_t transformIndexCount, const uint32_t* groupTransforms)
        : CIGrDynamic(groupCount, groupTransformCount, transformIndexCount, groupTransforms) {}

    uint32_t GetDebugId() override { return m_debugId; }
    uint32_t GetVertexFvf() override { return m_fvf; }
    uint32_t GetIndexCount() override;
    uint32_t GetVertexCount() override;
    void OutputVertices(uint32_t vertexCount, void* destVertices, uint32_t destFvf,
                        uint32_t indexCount, uint16_t* destIndices, const GrMatrix* transforms,
                        const GrMatrix* modelTransforms, bool* transformed, void* extra) override;

    void BuildLevel(uint32_t level, uint32_t count, const float* positions, uint32_t stride,
                    uint32_t indexCount, const uint16_t* indices);
    void ScaleRestLengths(float factor);

    uint32_t m_fvf = 0;
    uint32_t m_texCount = 0;
    CArray<float> m_texCoords{256};
    CArray<Coord3f> m_restPositions{64};
    uint32_t m_numLockedVerts = 0;
    CArray<uint32_t> m_vertGroups{16};
    uint32_t m_numLodLevels = 1;
    uint32_t m_lodLevel = 0;
    IGrClothLevel m_cps[2];
    CArray<IGrClothRefine> m_refine{64};
    CArray<Coord3f> m_normals{64}, m_normalsPrev{64};
    // Starts at the first vertex that isn't locked; 0 keeps the simulated position, 1 takes the
    // skinned one.
    CArray<float> m_softLock{64};
    CArray<IGrClothCollider> m_colliders{7};
    GrMatrix m_anchor = {}, m_anchorPrev = {};
    float m_anchorScale = 1;
    // Time by which the newest step runs ahead of the drawn moment: from 0, an update of 0.02
    // takes one step and leaves 0.0333 - 0.02 = 0.0133.
    float m_accumulator = 0;
    uint32_t m_resetPending = 1;
    uint32_t m_flags = 0;
    uint32_t m_doubleSided = 0;
    uint32_t m_debugId = 0;
    // Set while the model lacks a transform slot the cloth names: the draw would read past
    // the same transforms, so nothing is drawn.
    uint32_t m_slotsMissing = 0;
};
