// Streaks: dynamic geometry drawing trails behind moving pairs of points, such as the two tips
// of a swung weapon. Each emitter drops a cross-section at a fixed period of time (or of
// distance), fades each over its life and is drawn as a ribbon of quads from the oldest drop
// to the live tip.
#pragma once

#include "gr/cloud.h"

#include <cstdint>

using HGrStreak = HANDLE;

enum : uint32_t {
    GR_STREAK_NO_FADE = 0x1,
    GR_STREAK_FIXED_TEXTURE = 0x2, // texture fixed to the path
    GR_STREAK_BY_DISTANCE = 0x4,   // periods of distance instead of time
};
// Drops one emitter may hold: its two vertices each must stay within 16-bit indices.
constexpr uint32_t GR_STREAK_MAX_DROPS = 32768;

HGrStreak GrStreakCreate(uint32_t transformSlot);
// The emitter's index, or -1 (logged: a period or life not above 0, or more drops than an
// emitter holds).
int32_t GrStreakAddEmitter(HGrStreak streak, float lifeTime, float period, float uScale,
                           uint32_t flags);
void GrStreakUpdateEmitter(HGrStreak streak, uint32_t emitter, float elapsed, const Coord3f& a,
                           const Coord3f& velocityA, const Coord3f& b, const Coord3f& velocityB);
void GrStreakSetColor(HGrStreak streak, uint32_t emitter, const uint32_t* color);
void GrStreakUpdateBounds(HGrStreak streak);

struct IGrDrop {
    Coord3f a, b;
    Coord3f velocityA, velocityB;
    float life;
    float mark;
};

struct IGrStreakEmitter {
    uint32_t color = 0xFFFFFFFF;
    float time = 0;
    float dropPeriod = 0;
    uint32_t first = 1;
    uint32_t flags = 0;
    Coord3f prevA = {}, prevB = {};
    Coord3f curA = {}, curB = {};
    float lifeTime = 0;
    Coord3f boxMax = {}, boxMin = {};
    uint32_t capacity = 0;
    uint32_t count = 0;
    IGrDrop* drops = nullptr;
    uint32_t head = 0;
    float uScale = 0;
    float emitted = 0;

    IGrDrop& At(uint32_t i) { return drops[(head + i) % capacity]; }
};

class CIGrStreak : public CIGrDynamic {
  public:
    explicit CIGrStreak(uint32_t transformSlot) : CIGrDynamic(transformSlot) {}
    ~CIGrStreak() override;

    uint32_t GetVertexFvf() override { return GR_CLOUD_VERTEX_FVF; }
    uint32_t GetVertexCount() override { return 2 * m_totalSegments; }
    uint32_t GetIndexCount() override;
    void OutputVertices(uint32_t vertexCount, void* destVertices, uint32_t destFvf,
                        uint32_t indexCount, uint16_t* destIndices, const GrMatrix* transforms,
                        const GrMatrix* modelTransforms, bool* transformed, void* extra) override;

    CArray<IGrStreakEmitter*> m_emitters{64};
    uint32_t m_totalSegments = 0;
};

CIGrStreak* IGrStreakFromHandle(HGrStreak streak);
