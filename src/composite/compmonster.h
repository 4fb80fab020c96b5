// Monsters and other characters not built from player parts: one model file, optionally a
// skeleton with extra geometry composed onto it, and optionally a skin texture of the class's
// own, recoloured by a per-class hue, saturation and luminance shift and cached per class.
#pragma once

#include "base/rtl/math.h"
#include "composite/compbase.h"
#include "const/constchar.h"

#include <cstdint>

constexpr uint32_t COMPOSITE_MONSTER_GEOMETRIES = 8;

// Character flags of a monster's character entry.
enum : uint32_t {
    COMPOSITE_MONSTER_FLAG_GEOMETRY = 0x4,   // carries composite geometry ids
    COMPOSITE_MONSTER_FLAG_SPECIAL = 0x8000, // a special model
};

// The colour shift of an appearance word (hue, saturation and luminance in its three low
// bytes, signed); false when all three are 0.
bool CompositeMonsterGetShift(uint32_t appearance, ColorAdjust* shift);
// The scale of an appearance word's top byte, in percent; 0 is not set and counts as 100.
float CompositeMonsterGetScale(uint32_t appearance);

// The composite geometry ids the character service lists for an agent, at most
// COMPOSITE_MONSTER_GEOMETRIES (a full list is logged as truncated); the count.
uint32_t CompositeGetAgentGeometry(uint32_t agentId, uint32_t ids[COMPOSITE_MONSTER_GEOMETRIES]);

// What a monster model is built from, as the character service describes the agent.
struct CompositeMonsterSource {
    uint32_t classId;
    uint32_t modelFile;
    uint32_t skinFile; // 0: the model's own skin
    uint32_t appearance;
    uint32_t flags; // COMPOSITE_MONSTER_FLAG_
    uint32_t mapKind;
    uint32_t geometryCount;
    uint32_t geometry[COMPOSITE_MONSTER_GEOMETRIES];
};

class CICompositeMonster : public CIComposite {
  public:
    // Takes the model's creation reference.
    explicit CICompositeMonster(HModel model);
    // A new handle to the model.
    HModel DuplicateModel() const;
};

// A monster composite with one reference, its model and scale out; null (logged) when no
// model can be made.
CICompositeMonster* CompositeMonsterCreate(uint32_t modelFileId, uint32_t geometryFileId,
                                           const Coord3f& position, HModel* model, float* scale);
CICompositeMonster* CompositeMonsterCreateForAgent(uint32_t agentId, uint32_t classId,
                                                   const Coord3f& position, HModel* model,
                                                   float* scale);
// The same from a described source.
CICompositeMonster* CompositeCreateMonsterFrom(const CompositeMonsterSource& source,
                                               const Coord3f& position, HModel* model,
                                               float* scale);

// What monster models ask of the model system: a sound switch of the model. The default sets
// the model's sound parameter; tests install a probe.
// Only tests install their own. The default, `s_modelMonsterProcs` in `compmonster.cpp`, calls the
// real services.
struct CompositeMonsterProcs {
    void (*setSoundSwitch)(HModel model, uint32_t id, uint32_t value);
};
void CompositeSetMonsterProcs(const CompositeMonsterProcs* procs); // null: the model's
