// The particle cloud's records, for the cloud's own files and its tests.
#pragma once

#include "gr/cloud.h"

// An emitter's settings and running state. time counts seconds towards the next spawn and is below
// one period after a spawning pass of RunEmitter; prevPosition and prevVelocity are where its next
// path curve starts. ReleaseEmitter must run before a record is dropped, since the record does not
// free model and submodels itself.
struct IGrCloudEmitter {
    uint32_t shape;
    float time;
    float period;
    IGrRange shapeExtent;
    Coord3f velocity;
    IGrRange inheritVelocity;
    IGrRange radialSpeed;
    IGrRange randomVelocity;
    IGrRange particleMass;
    Coord3f prevPosition;
    Coord3f prevVelocity;
    CIGrIdObject* model; // referenced
    CArray<uint32_t>* submodels;
    GrMatrix matrix;
};

struct IGrParticle {
    Coord3f position;
    Coord3f velocity;
    Coord3f acceleration;
    float invMass;
    float age;
    float lifetime;
    uint32_t rotation;
};

// A particle is stopped when it crosses from the positive side of the plane. friction is the
// fraction of velocity lost at a bounce or pass.
struct IGrObstacle {
    GrPlane plane;
    uint32_t type;
    float friction;
};

struct IGrFlipbook {
    uint32_t cellX, cellY, start, count;
    float fps;
    CArray<float> uv; // count x 4 corners x (u, v)
};

class CIGrCloud : public CIGrDynamic {
  public:
    explicit CIGrCloud(uint32_t transformSlot) : CIGrDynamic(transformSlot) {}
    ~CIGrCloud() override;

    uint32_t GetVertexFvf() override { return GR_CLOUD_VERTEX_FVF; }
    uint32_t GetVertexCount() override {
        return ((m_flags & GR_CLOUD_QUAD_GEOMETRY) ? 4 : 3) * m_particleArray.Count();
    }
    // Quads share corners through six indices for four vertices; triangles are written without
    // indices.
    uint32_t GetIndexCount() override {
        return (m_flags & GR_CLOUD_QUAD_GEOMETRY) ? 6 * m_particleArray.Count() : 0;
    }
    void OutputVertices(uint32_t vertexCount, void* destVertices, uint32_t destFvf,
                        uint32_t indexCount, uint16_t* destIndices, const GrMatrix* transforms,
                        const GrMatrix* modelTransforms, bool* transformed, void* extra) override;

    // Ages, moves and bounds the particles from index k on by t seconds.
    void Advance(uint32_t k, float t);
    void RunEmitter(IGrCloudEmitter* emitter, float dt);
    uint32_t StepOf(float age) const;
    float Longest() const { return m_particleLifetime.min + m_particleLifetime.extent; }

    // Set by the first GrCloudUpdate; until then, placing an emitter also moves the start of its
    // path.
    uint32_t m_updated = 0;
    Coord3f m_force = {};
    Coord3f m_acceleration = {};
    float m_drag = 0;
    IGrRange m_particleLifetime = {};
    // On a scale of 0 to 32767, and 0 without a rebirth cloud.
    uint32_t m_rebirthProbability = 0;
    CIGrIdObject* m_rebirthCloud = nullptr;
    uint32_t m_flags = 0;
    IGrFlipbook* m_flipbook = nullptr;
    CArray<IGrCloudEmitter> m_emitters{1};
    CArray<IGrParticle> m_particleArray{4};
    CArray<IGrObstacle> m_obstacles;
    CArray<uint32_t> m_colorTable;
    CArray<float> m_sizeTable;
    float m_scale = 0;
    // Rate at which age steps through the baked tables: 60 for a one-second life with 61 entries,
    // 25.5 for ten seconds with 256, 0 for a single colour.
    float m_stepsPerSecond = 0;

    // The box of this update's particles.
    Coord3f m_boxMin = {}, m_boxMax = {};
    bool m_fullLogged = false;
};
