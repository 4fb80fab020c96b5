// Shadows of the character views: a map overlay under the character that darkens with the
// ambient light and fades with the distance from the camera. The nearest shadows may own a
// texture of the shadow pool (avshadowpool.h); the others are round blobs.
#pragma once

#include "base/rtl/array.h"
#include "base/rtl/handle.h"
#include "base/rtl/math.h"
#include "gr/texture.h"
#include "mapdraw/mapoverlay.h"
#include "model/mdlmodel.h"

#include <cstdint>

constexpr float SHADOW_FADE_START = 1000.0f;
constexpr float SHADOW_DISTANCE_HIGH = 2500.0f; // at the highest shadow quality
constexpr float SHADOW_DISTANCE_LOW = 1500.0f;
constexpr int32_t SHADOW_QUALITY_HIGH = 4;
constexpr float SHADOW_LARGE_RADIUS = 150.0f;
constexpr float SHADOW_LARGE_HEIGHT = 200.0f;
constexpr float SHADOW_BLOB_MAX = 150.0f;
constexpr float SHADOW_BOX_MARGIN = 10.0f;
constexpr uint32_t SHADOW_SHRINK_FRAMES = 500;

// 1 up to 1000 units from the camera, then falling to 0 at the quality's distance; 0 beyond it
// or for a distance that is not a number.
float AvShadowDistanceFactor(float distance, bool highQuality);

// The map's light as the shadows read it.
struct AvShadowLight {
    uint32_t shadowColour; // 0xAARRGGBB
    float offset;
    uint32_t ambient; // 0xAARRGGBB
    float strength;
};
// The overlay colour (alpha 255) of a shadow at strength p (0..1) in the light.
uint32_t AvShadowColour(float p, const AvShadowLight& light);

// Models this large always have a blob shadow.
bool AvShadowIsLarge(float scale, float radius, float top, float bottom);

// A running fade: fade 1 = fully shown; rate > 0 fades out, < 0 fades in, 0 is steady.
struct AvShadowFadeState {
    float fade;
    float rate;
};
// Advances the fade by t seconds; min(p, fade), so a faded-out shadow stays hidden until reset.
float AvShadowApplyFade(AvShadowFadeState* state, float t, float p);

// A texture shadow's box: grows at once with a margin, shrinks after 500 frames without growth
// to the largest size seen meanwhile.
struct AvShadowBox {
    float radius;
    float height;
    float largestRadius;
    float largestHeight;
    uint32_t frames;
};
void AvShadowFitBox(AvShadowBox* box, float radius, float height);

// The camera a texture shadow is drawn through: orthographic over ortho with the depth, the
// view looking at the target from the eye with the up vector.
struct AvShadowCamera {
    Rect2f ortho;
    float depth;
    Coord3f eye, target, up;
};
// From the sun's elevation (its sine and cosine): the box's half width across the sun is its
// radius, along the sun it also takes half the height's stretch; the eye stands 12,500 units
// back along the sun from the box's middle.
AvShadowCamera AvShadowCameraFor(const Coord3f& position, const AvShadowBox& box, float sunSin,
                                 float sunCos);
// Where a texture shadow lies around its character: the box, stretched along the sun.
Rect2f AvShadowRect(const AvShadowBox& box, float stretch);

// The renderer calls of the texture shadows; the default record calls the model system and the
// current device.
// Only tests install their own. The default is `DEFAULT_DRAW` in `avshadow.cpp`.
struct AvShadowDrawProcs {
    // Advances the model by the seconds and appends its renderer models (new references).
    void (*prepare)(HModel model, float seconds, CArray<HANDLE>* models);
    // The reach of the renderer models around the point and their lowest z; false when none.
    bool (*bounds)(unsigned count, const HANDLE* models, const Coord3f& point, float* reach,
                   float* lowest);
    // Draws the models as a white silhouette through the camera into the scratch target, then
    // copies that into the texture.
    void (*render)(const AvShadowCamera& camera, unsigned count, const HANDLE* models,
                   HGrTexture texture);
};
void AvShadowDrawInstall(const AvShadowDrawProcs* procs); // null puts the default back

struct CShadow;

// Loads the blob texture and the sun's elevation of the current map.
void AvShadowInitSystem();
void AvShadowShutdownSystem();

CShadow* AvShadowCreate(HModel model, const Coord3f& position, bool own);
// Per frame: stores the position, fades and colours the shadow, and moves its overlay; a
// texture shadow also draws the model into its texture. Whether the model's animation was
// already advanced this frame (never for a blob).
bool AvShadowUpdate(CShadow* shadow, HModel model, const Coord3f& position, uint32_t plane,
                    float elapsed, float animationRate, float cameraDistance);
// The shadow's records that its update reads, as ModelGetHotRanges gives a model's.
unsigned AvShadowGetHotRanges(const CShadow* shadow, ModelHotRange* out, unsigned capacity);
// Fades the shadow out over the seconds; 0 makes it steady and shown again.
void AvShadowFadeOut(CShadow* shadow, float seconds);
// Whether the shadow owns a texture of the pool (else it is a blob).
bool AvShadowHasTexture(const CShadow* shadow);
// Whether the last update left the shadow visible.
bool AvShadowIsVisible(const CShadow* shadow);
// The shadow's map overlay; null until it is made.
HMapOverlay AvShadowGetOverlay(const CShadow* shadow);
void AvShadowDestroy(CShadow* shadow);
