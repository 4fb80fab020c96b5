// The render textures of the texture shadows. Only a few characters get one: the shadow quality
// decides how many textures exist and of which size; each frame the shadows are ranked by their
// distance from the controlled character and the nearest own the textures, the others are
// blobs. A change of owners fades the shadows concerned out together in 0.25 s, swaps the
// textures and fades them back in. Interactive context only.
#pragma once

#include "base/rtl/math.h"
#include "gr/model.h"
#include "gr/texture.h"
#include "mapdraw/mapoverlay.h"
#include "agentview/avshadow.h"

#include <cstdint>

// What the pool keeps of a shadow.
struct AvShadowSlot {
    Coord3f position{};
    bool own = false; // the player's own shadow ranks first
    int32_t group = -1;
    int32_t texture = -1;
    int32_t pendingGroup = -1;
    bool inTransition = false;
    bool blobDirty = true;
    float sortKey = 0;
    AvShadowFadeState fade{1.0f, 0.0f};
    HMapOverlay overlay = nullptr;
};

// A group of equal textures; group 0 goes to the shadows nearest the player.
struct AvShadowGroup {
    uint32_t count;
    uint32_t width;
    uint32_t height;
};

constexpr int32_t AV_SHADOW_QUALITY_MAX = 4;
constexpr uint32_t AV_SHADOW_SCRATCH_SIZE = 256;
constexpr float AV_SHADOW_SWAP_RATE = 4.0f; // 0.25 s out, 0.25 s in

// The device and overlay calls of the pool.
// Only tests install their own. The default, `DEVICE_PROCS` in `avshadowpool.cpp`, calls the real
// services.
struct AvShadowPoolProcs {
    // Whether the device can draw texture shadows at all.
    bool (*deviceHasShadowTextures)();
    HGrTexture (*createTarget)(uint32_t width, uint32_t height);
    void (*precache)(unsigned count, const HGrTexture* textures);
    void (*closeTexture)(HGrTexture texture);
    // Shows the texture (a shadow's or the blob) on layer 0 of the overlay.
    void (*showTexture)(HMapOverlay overlay, HGrTexture texture);
    // The screen quad that copies the scratch target; null when it cannot be made.
    HGrModel (*buildCopyQuad)(HGrTexture scratch);
    void (*closeModel)(HGrModel model);
};
// Null puts the record that calls the renderer and the map back.
void AvShadowPoolInstall(const AvShadowPoolProcs* procs);

// The groups of a quality; an empty table below 2 and for values out of range.
unsigned AvShadowQualityGroups(int32_t quality, const AvShadowGroup** groups);

void AvShadowPoolInit(HGrTexture blobTexture);
void AvShadowPoolShutdown();
bool AvShadowPoolIsInitialised();
// Values above 4 are refused (logged).
void AvShadowSetQuality(int32_t quality);
int32_t AvShadowGetQuality();

// The shadows the pool ranks (those that are not large).
void AvShadowPoolAdd(AvShadowSlot* slot);
void AvShadowPoolRemove(AvShadowSlot* slot);
// A new shadow's texture: from the first group with more free textures than the running
// cross-fade has promised; false (a blob) when none has.
bool AvShadowPoolTakeFree(AvShadowSlot* slot);

// Ranks the shadows around the agent's view (the origin without one) and starts cross-fades;
// nothing while one runs.
void AvShadowUpdateProximity(uint32_t agent);
// Swaps the textures once the running cross-fade has faded out.
void AvShadowStepTransitions();
// Ranks around the point and swaps at once, without a cross-fade.
void AvShadowReassign(const Coord3f& point);

// The target texture shadows are drawn into first, and the quad that copies it; both exist
// while the pool is started and the quality is above 1.
HGrTexture AvShadowPoolScratch();
HGrModel AvShadowPoolCopyQuad();
// The texture of an index across the groups; null when none.
HGrTexture AvShadowPoolTexture(int32_t index);
uint32_t AvShadowPoolTextureCount();
// Free textures of a group; 0 for a group that does not exist.
uint32_t AvShadowPoolFreeCount(int32_t group);
bool AvShadowPoolInTransition();
