// The lightning effect's records, for its own file and its tests.
#pragma once

#include "gr/lightning.h"

struct IGrLightningParams {
    GrRange boltLifetime;
    uint32_t flags;
    float flickerRate;
    uint32_t numSegments;
    float scrollRate;
    float textureLength;
    float halfWidth;
    float jitter;
};

struct IGrLightningEnd {
    Coord3f position;
    uint32_t shape;
    IGrRange extent;
};

struct IGrLightningSource {
    IGrLightningEnd end;
    float time;
    float period;
    uint32_t targetBits;
};

struct IGrBolt {
    Coord3f start;
    Coord3f end;
    float age;
    float lifetime;
    // For 1 segment that is 3 pairs, or 6 floats: the two ends and one interior point between
    // them.
    float* offsets; // numSegments + 2 pairs {a, b}
    float phase;
    uint32_t source;
    uint32_t target;
};

class CIGrLightning : public CIGrDynamic {
  public:
    explicit CIGrLightning(uint32_t transformSlot) : CIGrDynamic(transformSlot) {}
    ~CIGrLightning() override;

    uint32_t GetVertexFvf() override { return GR_CLOUD_VERTEX_FVF; }
    // Each bolt takes the same room: with 1 segment it needs (1 + 1) * 2 = 4 vertices and 6
    // indices, so two bolts ask for 8 and 12.
    uint32_t GetVertexCount() override { return (m_params.numSegments + 1) * 2 * m_bolts.Count(); }
    uint32_t GetIndexCount() override { return m_params.numSegments * 6 * m_bolts.Count(); }
    void OutputVertices(uint32_t vertexCount, void* destVertices, uint32_t destFvf,
                        uint32_t indexCount, uint16_t* destIndices, const GrMatrix* transforms,
                        const GrMatrix* modelTransforms, bool* transformed, void* extra) override;

    void Fire(uint32_t source, uint32_t targetBits);
    void Jag(IGrBolt* bolt);
    // The number of bolts whose vertices 16-bit indices can address: 65536 / 4 = 16384 bolts of 1
    // segment, but only 65536 / 2050 = 31 bolts of 1024.
    uint32_t MaxBolts() const { return 65536 / ((m_params.numSegments + 1) * 2); }

    CArray<IGrBolt> m_bolts{5};
    CArray<uint32_t> m_colorTable;
    float m_flickerTimer = 0;
    // Offset arrays of bolts that have gone, kept here so that the next bolts can take them over.
    CArray<float*> m_spare{64};
    IGrLightningParams m_params = {};
    float m_stepsPerSecond = 0;
    CArray<IGrLightningSource> m_sources{7};
    CArray<IGrLightningEnd> m_targets{10};
    float m_flickerValue = 0;
    bool m_fullLogged = false;
};
