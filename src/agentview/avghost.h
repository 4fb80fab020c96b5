// Ghosts: transient effect models (a spell's burst, a level-up flash, a water ripple, a beam
// between two characters, the ground target cursor). A ghost plays one sequence at a point or on
// an agent, lives for that sequence's length (or a given time, or until it is destroyed), lets
// its particles die out and is then recycled. Interactive context only.
#pragma once

#include "base/rtl/array.h"
#include "base/rtl/list.h"
#include "base/rtl/math.h"
#include "model/mdlmodel.h"
#include "agentview/avtrigger.h"

#include <cstdint>

enum : uint32_t {
    GHOST_FLAG_CENTER_ON_BODY = 0x1,
    GHOST_FLAG_NO_PRELOAD_WAIT = 0x2, // create from a model file even while it is still loading
    GHOST_FLAG_CREATE_SHARED = 0x4,   // the model is created with create flags 10 (else 2)
    GHOST_FLAG_WATER_EFFECT = 0x8,
    GHOST_FLAG_FINISHING = 0x10, // destruction started; the particles are finishing
    GHOST_FLAG_BEAM = 0x20,
    GHOST_FLAG_MOVED = 0x40,
    GHOST_FLAG_FOLLOW_AGENT = 0x80,
    GHOST_FLAG_FACE_TARGET = 0x100,
};

// Kinds of the ghosts' triggers; a sequence-change trigger carries actions of code
// AV_GHOST_ACTION_CHANGE_SEQUENCE whose first word is the sequence id.
enum : uint32_t {
    TRIGGER_TYPE_GHOST_DESTROY_FINAL = 11,
    TRIGGER_TYPE_GHOST_DESTROY_START = 12,
    TRIGGER_TYPE_SEQUENCE_CHANGE = 17,
};
constexpr uint32_t AV_GHOST_ACTION_CHANGE_SEQUENCE = 28;

struct CGhost;
using AvGhostEndProc = void (*)(CGhost* ghost);

struct CGhost {
    uint32_t followed = 0;  // agent whose body the ghost follows
    uint32_t attachKey = 0; // action point of the followed model where it sits; 0 none
    AvGhostEndProc endCallback = nullptr; // called when the destruction starts
    float direction[2] = {1, 0};
    uint32_t flags = 0;
    HModel model = nullptr;
    uint32_t target = 0; // a beam's second agent, or the agent faced
    Coord3f position = {0, 0, 0};
    CList<IAgentView::CTrigger> triggers{LINK_OFFSET(IAgentView::CTrigger, m_ownerLink)};
    CLink link;
};

// Null (nothing made) when the file is not loaded yet and flag 0x2 is clear.
CGhost* AvGhostCreateAtPoint(const char16_t* fileName, uint32_t sequence, float lifetime,
                             const Coord3f& position, uint32_t flags);
// The ghost keeps its own handle of the model; null for a null model.
CGhost* AvGhostCreateFromModel(HModel model, uint32_t sequence, float lifetime,
                               const Coord3f& position, uint32_t flags);
CGhost* AvGhostCreateOnAgent(HModel model, uint32_t sequence, float lifetime, uint32_t agent,
                             uint32_t flags);
void AvGhostAttach(CGhost* ghost, uint32_t agent);
void AvGhostLinkTo(CGhost* ghost, uint32_t agent);
void AvGhostFaceAgent(CGhost* ghost, uint32_t agent);
void AvGhostSetDirection(CGhost* ghost, const float direction[2]);
void AvGhostPlaySequence(CGhost* ghost, uint32_t sequence);
// 0 keeps the model's scale.
void AvGhostSetScale(CGhost* ghost, float scale);
void AvGhostSetTeamColour(CGhost* ghost, uint32_t team);
// Starts the destruction after the delay; a water ghost leaves the water table at once.
void AvGhostFadeOut(CGhost* ghost, float delay);
// Released now; the record is reused no earlier than the next frame.
void AvGhostDestroy(CGhost* ghost);
CGhost* AvGhostFindWater(uint32_t agent);
// Moves and draws every active ghost; true when the array grew.
bool AvGhostUpdateAll(float dt, CArray<HGrModel>* renderList);
void AvGhostShutdown();
unsigned AvGhostCount();
// Whether the ghost is active (not destroyed); for the modules that keep ghost pointers.
bool AvGhostIsActive(const CGhost* ghost);
