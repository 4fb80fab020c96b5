/*
 * Lays a shadow under a character as a map overlay: a round blob, or the model's silhouette drawn
 * from the sun into a pool texture. AvShadowInitSystem fills s_system with the sun's sine, cosine
 * and stretch, which the camera and rectangle of a texture shadow need, and loads the blob art.
 * AvShadowCreate then chooses blob or texture, and AvShadowUpdate derives one strength per frame
 * from distance and fade, which decides visibility, drawing and colour.
 */
#include "agentview/avshadow.h"
#include "agentview/avshadowpool.h"

#include "base/rtl/handle.h"
#include "base/rtl/upcall.h"
#include "base/util/file.h"
#include "gr/bound.h"
#include "gr/devframe.h"
#include "gr/grdevice.h"
#include "gr/render.h"
#include "gr/texturefile.h"
#include "gr/xform.h"
#include "map/environment/envlight.h"
#include "map/map.h"
#include "mapdraw/mapoverlay.h"
#include "map/mappoint.h"
#include "pref/pref.h"

#include <cmath>
#include <cstring>
#include <new>

// The pool is given the address of m_slot, so a CShadow must stay where it was allocated until
// AvShadowPoolRemove has taken the slot out.
struct CShadow {
    AvShadowBox m_box{};
    AvShadowSlot m_slot; // place, fade, overlay and texture
    bool m_visible = false;
    float m_blobSize = 0.0f;
};

namespace {

constexpr uint32_t SHADOW_BLOB_FILE = 9087;
constexpr uint32_t SHADOW_BLOB_TEXTURE_FLAGS = 32;
constexpr uint32_t SHADOW_BLOB_LAYER = 10;
constexpr uint32_t SHADOW_TEXTURE_LAYER = 5;
constexpr uint32_t SHADOW_RENDER_FLAGS = 6;
constexpr float SHADOW_EYE_DISTANCE = 12500.0f;
constexpr float SHADOW_CAMERA_DEPTH = 25000.0f;
// White fog over the whole depth: the model draws as a flat silhouette.
constexpr uint32_t SHADOW_FOG_COLOUR = 0xFFFFFFFF;
constexpr float SHADOW_FOG_START = 0.0009765625f;
constexpr float SHADOW_FOG_END = 1.0009765625f;
// A border of the scratch target stays clear, so the stretched copy never smears an edge.
constexpr Rect2f SHADOW_SCRATCH_VIEWPORT = {0.01015625f, 0.01015625f, 0.9898437f, 0.9898437f};
constexpr uint32_t CLEAR_COLOUR = 1;
constexpr float SHADOW_BLOB_SCALE = 0.75f;
constexpr float SHADOW_DARK_MAX = 0.75f;
constexpr float SHADOW_FADE_SNAP = 1e-5f;
// 40 and 85 degrees in radians. Between them the sine stays well above zero and cos / sin runs
// from about 1.19 down to 0.09, which bounds the shadow's length.
constexpr float SUN_ELEVATION_MIN = 0.69813174f;
constexpr float SUN_ELEVATION_MAX = 1.4835298f;
constexpr uint32_t LIGHT_RECORD_CURRENT = 0;
constexpr uint32_t LIGHT_RECORD_BASE = 1;
constexpr unsigned LIGHT_WORDS = 5;

struct ShadowSystem {
    HGrTexture blobTexture = nullptr;
    float sunSin = 0.0f;
    float sunCos = 0.0f;
    float stretch = 0.0f; // cos / sin: the shadow's length per unit of height
};
ShadowSystem s_system;

uint32_t Channel(uint32_t colour, unsigned shift) {
    return (colour >> shift) & 0xFF;
}

// The shadows read the light record by its words: 0 shadow colour, 1 offset, 2 ambient colour,
// 3 strength, 4 the sun's elevation.
bool ReadLight(uint32_t record, uint32_t words[LIGHT_WORDS]) {
    EnvLightRecord light;
    // This checks the size only. The word numbers also rely on the record's field order, and a
    // reordered record of the same size would still compile.
    static_assert(sizeof(light) == LIGHT_WORDS * sizeof(uint32_t));
    if (!MapEnvGetLightParams(record, &light))
        return false;
    std::memcpy(words, &light, sizeof(light));
    return true;
}

float WordFloat(uint32_t word) {
    float value;
    std::memcpy(&value, &word, sizeof(value));
    return value;
}

// Resizes the overlay if there is one, else makes it. blobDirty is cleared only once an overlay
// exists, and AvShadowUpdate tries again while it is set.
void BuildBlob(CShadow* shadow) {
    if (shadow->m_slot.overlay) {
        MapOverlaySetSize(shadow->m_slot.overlay, shadow->m_blobSize);
        shadow->m_slot.blobDirty = false;
        return;
    }
    if (!s_system.blobTexture)
        return; // no art loaded yet: stays dirty, made by the first update after the art
    const uintptr_t texture = uintptr_t(s_system.blobTexture);
    shadow->m_slot.overlay = MapOverlayCreate(shadow->m_blobSize, 1, &texture, &SHADOW_BLOB_LAYER);
    shadow->m_slot.blobDirty = !shadow->m_slot.overlay;
}

void DefaultPrepare(HModel model, float seconds, CArray<HANDLE>* models) {
    ModelPrepareRender(model, seconds, models, SHADOW_RENDER_FLAGS);
}

bool DefaultBounds(unsigned count, const HANDLE* models, const Coord3f& point, float* reach,
                   float* lowest) {
    float zRange[2];
    GrModelsGetBounds(count, models, point, reach, zRange);
    *lowest = zRange[0];
    return count != 0 && std::isfinite(zRange[0]);
}

void DefaultRender(const AvShadowCamera& camera, unsigned count, const HANDLE* models,
                   HGrTexture texture) {
    const HGrTexture scratch = AvShadowPoolScratch();
    const HGrModel quad = AvShadowPoolCopyQuad();
    // Leaves before the fog is pushed, so the push and the pop below stay paired.
    if (!GrDeviceIsCreated() || !scratch || !quad)
        return;
    GrDevicePushFog(nullptr);
    GrDeviceSetFog(nullptr, &SHADOW_FOG_COLOUR, SHADOW_FOG_START, SHADOW_FOG_END);
    // The caller keeps the projection and the view pushed around the characters' pass.
    GrTransformOrtho(GR_TRANSFORM_PROJECTION, camera.ortho, camera.depth);
    GrTransformLookAt(GR_TRANSFORM_VIEW, camera.eye, camera.target, camera.up);
    GrDeviceSetRenderTarget(nullptr, scratch, false);
    const uint32_t clear = 0;
    GrDeviceClear(nullptr, CLEAR_COLOUR, &clear);
    GrDeviceSetViewport(nullptr, SHADOW_SCRATCH_VIEWPORT);
    GrDeviceRenderModels(nullptr, count, models, 0);
    // Flushed while scratch is still the target: the quad drawn next copies what these models left
    // there.
    GrDeviceFlush(nullptr);
    GrDeviceSetRenderTarget(nullptr, texture, false);
    GrDeviceSetViewport(nullptr, Rect2f{0, 0, 1, 1});
    GrDeviceRenderModels(nullptr, 1, &quad, 0);
    GrDeviceFlush(nullptr);
    GrDevicePopFog(nullptr);
}

constexpr AvShadowDrawProcs DEFAULT_DRAW = {
    .prepare = DefaultPrepare,
    .bounds = DefaultBounds,
    .render = DefaultRender,
};
constinit CUpcall<AvShadowDrawProcs> s_draw(&DEFAULT_DRAW);

// The rectangle overlay of a texture shadow follows its box.
void FitTextureOverlay(CShadow* shadow) {
    const Rect2f rect = AvShadowRect(shadow->m_box, s_system.stretch);
    if (shadow->m_slot.overlay) {
        MapOverlaySetRect(shadow->m_slot.overlay, rect);
        return;
    }
    const HGrTexture texture = AvShadowPoolTexture(shadow->m_slot.texture);
    // The negated comparisons refuse NaN as well as an empty rectangle. A box still at zero has x1
    // equal to x0, so the overlay waits until bounds have been measured.
    if (!texture || !(rect.x1 > rect.x0) || !(rect.y1 > rect.y0))
        return;
    const uintptr_t layer = uintptr_t(texture);
    shadow->m_slot.overlay = MapOverlayCreateRect(rect, 1, &layer, &SHADOW_TEXTURE_LAYER);
}

// Draws the model from the sun into the shadow's texture; seconds advance its animation.
void DrawTexture(CShadow* shadow, HModel model, float seconds) {
    // The order matters: prepare yields the models that bounds measures, the fitted box sizes the
    // overlay, and the camera must use that same box or the silhouette would not match its
    // rectangle.
    const AvShadowDrawProcs& d = s_draw.Get();
    CArray<HANDLE> models;
    d.prepare(model, seconds, &models);
    const Coord3f& at = shadow->m_slot.position;
    float reach = 0, lowest = 0;
    // When bounds fails the box keeps its last size. Position z 50 and lowest z -40 give a height
    // of 90.
    if (models.Count() && d.bounds(models.Count(), models.Ptr(), at, &reach, &lowest))
        AvShadowFitBox(&shadow->m_box, reach, at.z - lowest);
    FitTextureOverlay(shadow);
    if (shadow->m_slot.overlay && models.Count()) {
        if (HGrTexture texture =
                reinterpret_cast<HGrTexture>(MapOverlayGetLayer(shadow->m_slot.overlay, 0))) {
            d.render(AvShadowCameraFor(at, shadow->m_box, s_system.sunSin, s_system.sunCos),
                     models.Count(), models.Ptr(), texture);
            HandleClose(texture);
        }
    }
    // prepare appended new references, so they are released even when nothing was drawn.
    for (unsigned i = 0; i < models.Count(); ++i)
        HandleCloseSafe(models[i]);
}

} // namespace

void AvShadowDrawInstall(const AvShadowDrawProcs* procs) {
    s_draw.Install(procs);
}

AvShadowCamera AvShadowCameraFor(const Coord3f& position, const AvShadowBox& box, float sunSin,
                                 float sunCos) {
    const float s = box.radius;
    // Half the box's length as seen from the sun: radius 50 and height 100 at 45 degrees give 35.4
    // + 35.4 = 70.7. That is also half of AvShadowRect's length times the sine, 200 * 0.707 / 2,
    // so the picture fits the ground rectangle. Change both together.
    const float f = s * sunSin + box.height / 2 * sunCos;
    const Coord3f target{position.x, position.y, position.z - box.height / 2};
    return AvShadowCamera{
        .ortho = Rect2f{-f, -s, f, s},
        .depth = SHADOW_CAMERA_DEPTH,
        .eye = Coord3f{position.x - SHADOW_EYE_DISTANCE * sunCos, position.y,
                       target.z - SHADOW_EYE_DISTANCE * sunSin},
        .target = target,
        .up = Coord3f{0, 1, 0},
    };
}

// Relative to the character. Only the +x side is lengthened, since the camera's eye stands on the
// -x side: radius 50, height 100 and stretch 1 run from -50 to 150.
Rect2f AvShadowRect(const AvShadowBox& box, float stretch) {
    return Rect2f{-box.radius, -box.radius, box.radius + box.height * stretch, box.radius};
}

float AvShadowDistanceFactor(float distance, bool highQuality) {
    // The negated comparison lets NaN in here too, where it gets 0.
    if (!(distance > SHADOW_FADE_START))
        return std::isnan(distance) ? 0.0f : 1.0f;
    // At 1250 units the low quality gives 250 / 500 = 0.5 and the high one 1250 / 1500 = 0.83.
    const float far = highQuality ? SHADOW_DISTANCE_HIGH : SHADOW_DISTANCE_LOW;
    // Beyond the far distance the factor would turn negative and wrap the colour.
    return std::fmax(0.0f, (far - distance) / (far - SHADOW_FADE_START));
}

uint32_t AvShadowColour(float p, const AvShadowLight& light) {
    if (!(p > 0.0f))
        return 0xFF000000;
    p = std::fmin(p, 1.0f);
    // The weights add up to 1, so white ambient light gives 255 and black gives 0.
    const float lum = 0.212671f * float(Channel(light.ambient, 16)) +
                      0.71516f * float(Channel(light.ambient, 8)) +
                      0.072169f * float(Channel(light.ambient, 0));
    // k is how much of the shadow colour is taken away from white. Ambient grey 0x80 with strength
    // 1 and offset 0 gives 1 - 128 / 255 = 0.498, and a shadow channel of 0x80 then becomes 255 -
    // 63.7, rounded to 191.
    float k = std::fmin(SHADOW_DARK_MAX, 1.0f - lum * light.strength / 255.0f + light.offset);
    if (std::isnan(k))
        k = SHADOW_DARK_MAX;
    uint32_t colour = 0xFF000000;
    for (unsigned shift : {16u, 8u, 0u}) {
        // A strong light makes k negative; the channel must not spill into its neighbour.
        float c = p * (255.0f - k * float(Channel(light.shadowColour, shift)));
        c = std::fmin(255.0f, std::fmax(0.0f, c));
        colour |= uint32_t(std::lround(c)) << shift;
    }
    return colour;
}

bool AvShadowIsLarge(float scale, float radius, float top, float bottom) {
    // Negated so that a value exactly on a limit, or NaN, counts as large: bad bounds end in a
    // blob.
    return !(scale * radius < SHADOW_LARGE_RADIUS) || !(scale * (top - bottom) < SHADOW_LARGE_HEIGHT);
}

float AvShadowApplyFade(AvShadowFadeState* state, float t, float p) {
    if (state->rate != 0.0f) {
        // A zero, negative or non-finite time does not move the fade. At rate 0.25 a step of 0.5 s
        // takes off 0.125.
        if (std::isfinite(t) && t > 0.0f)
            state->fade = std::fmin(1.0f, std::fmax(0.0f, state->fade - state->rate * t));
        // Rounding must not leave a fade of 1 / rate seconds a hair short of its end.
        if (state->fade < SHADOW_FADE_SNAP)
            state->fade = 0.0f;
        else if (state->fade > 1.0f - SHADOW_FADE_SNAP)
            state->fade = 1.0f;
        // Either end clears the rate, so later calls skip this block and the fade holds.
        if (state->fade <= 0.0f || state->fade >= 1.0f)
            state->rate = 0.0f;
    }
    // A shadow that faded out stays hidden until it is reset.
    return std::fmin(p, state->fade);
}

void AvShadowFitBox(AvShadowBox* box, float radius, float height) {
    // A bad measurement changes neither the box nor its count of quiet frames.
    if (!std::isfinite(radius) || !std::isfinite(height))
        return;
    // Clamped before the comparison, so growth stops at 160 by 210, margin included.
    radius = std::fmin(radius, SHADOW_LARGE_RADIUS);
    height = std::fmin(height, SHADOW_LARGE_HEIGHT);
    bool grew = false;
    // The margin saves regrowing for small changes: radius 40 makes the box 50, and radii up to 50
    // then fit without growth.
    if (box->radius < radius) {
        box->radius = radius + SHADOW_BOX_MARGIN;
        grew = true;
    }
    if (box->height < height) {
        box->height = height + SHADOW_BOX_MARGIN;
        grew = true;
    }
    if (!grew) {
        box->largestRadius = std::fmax(box->largestRadius, radius);
        box->largestHeight = std::fmax(box->largestHeight, height);
        if (++box->frames < SHADOW_SHRINK_FRAMES)
            return;
        box->radius = box->largestRadius;
        box->height = box->largestHeight;
    }
    // Reached after growth or a shrink. Growth in one dimension restarts the count for both.
    box->largestRadius = 0.0f;
    box->largestHeight = 0.0f;
    box->frames = 0;
}

void AvShadowInitSystem() {
    AvShadowShutdownSystem();
    uint32_t words[LIGHT_WORDS];
    float elevation = SUN_ELEVATION_MIN;
    // Without a finite elevation the lowest one stays, which gives the longest shadow.
    if (ReadLight(LIGHT_RECORD_BASE, words) && std::isfinite(WordFloat(words[4])))
        elevation = WordFloat(words[4]);
    elevation = std::fmin(SUN_ELEVATION_MAX, std::fmax(SUN_ELEVATION_MIN, elevation));
    s_system.sunSin = std::sin(elevation);
    s_system.sunCos = std::cos(elevation);
    s_system.stretch = s_system.sunCos / s_system.sunSin;
    char16_t path[FILE_ID_PATH_CHARS];
    FileIdToPath(SHADOW_BLOB_FILE, path);
    s_system.blobTexture = GrTextureCreateFromFile(path, SHADOW_BLOB_TEXTURE_FLAGS);
    AvShadowPoolInit(s_system.blobTexture);
}

void AvShadowShutdownSystem() {
    AvShadowPoolShutdown();
    s_system.blobTexture = HandleCloseSafe(s_system.blobTexture);
}

CShadow* AvShadowCreate(HModel model, const Coord3f& position, bool own) {
    CShadow* shadow = new (std::nothrow) CShadow;
    if (!shadow)
        return nullptr;
    shadow->m_slot.position = position;
    shadow->m_slot.own = own;
    const float scale = model ? ModelGetScale(model) : 1.0f;
    // The blob's size comes from bounds entry 1, the model's largeness from entry 0.
    float radius = 0.0f, top = 0.0f, bottom = 0.0f;
    if (model)
        ModelGetBounds(model, 1, &radius, &top, &bottom);
    // Radius 100 at scale 1 gives 75; from a scaled radius of 200 on, the size stays at
    // SHADOW_BLOB_MAX.
    float size = scale * radius * SHADOW_BLOB_SCALE;
    shadow->m_blobSize = std::isfinite(size) ? std::fmin(std::fmax(size, 0.0f), SHADOW_BLOB_MAX)
                                             : 0.0f;
    // Overwrites the values of entry 1. Without a model they stay 0, which is not large, so the
    // shadow joins the pool but does not ask for a free texture here.
    if (model)
        ModelGetBounds(model, 0, &radius, &top, &bottom);
    // Large models always keep a blob; the others may own a texture of the pool.
    if (!AvShadowIsLarge(scale, radius, top, bottom)) {
        AvShadowPoolAdd(&shadow->m_slot);
        if (model && AvShadowPoolTakeFree(&shadow->m_slot)) {
            DrawTexture(shadow, model, 0);
        }
        // The player's own shadow ranks first: the textures change hands at once.
        if (own)
            AvShadowReassign(position);
    }
    if (shadow->m_slot.texture < 0)
        BuildBlob(shadow);
    return shadow;
}

bool AvShadowUpdate(CShadow* shadow, HModel model, const Coord3f& position, uint32_t plane,
                    float elapsed, float animationRate, float cameraDistance) {
    if (!shadow)
        return false;
    shadow->m_slot.position = position;
    const bool high = PrefGetEnum(PREF_ENUM_SHADOW_QUALITY) == SHADOW_QUALITY_HIGH;
    float p = AvShadowDistanceFactor(cameraDistance, high);
    // Called even when the distance already gave 0, so a fade keeps running out of range.
    p = AvShadowApplyFade(&shadow->m_slot.fade, elapsed, p);
    uint32_t words[LIGHT_WORDS];
    // Stands in when the map gives no light record: white ambient at strength 1 brings k to about
    // 0, so the overlay is a plain grey of p * 255.
    AvShadowLight light{0, 0.0f, 0xFFFFFFFF, 1.0f};
    if (ReadLight(LIGHT_RECORD_CURRENT, words))
        light = {words[0], WordFloat(words[1]), words[2], WordFloat(words[3])};
    shadow->m_visible = p != 0.0f;
    // An invisible texture shadow is not drawn, so its model is not advanced here and the false
    // result tells the caller so.
    const bool drawn = shadow->m_visible && shadow->m_slot.texture >= 0 && model;
    if (drawn) {
        const float seconds = elapsed * animationRate;
        DrawTexture(shadow, model, std::isfinite(seconds) ? seconds : 0.0f);
    } else if (shadow->m_visible && shadow->m_slot.blobDirty && shadow->m_slot.texture < 0) {
        BuildBlob(shadow);
    }
    // Coloured also when invisible: black shows nothing, where the last colour would leave the
    // shadow on the ground at its last strength.
    if (shadow->m_slot.overlay)
        MapOverlaySetColor(shadow->m_slot.overlay, AvShadowColour(p, light));
    if (!shadow->m_visible || !shadow->m_slot.overlay)
        return drawn;
    // A bad coordinate leaves the overlay at its last place. z is not tested because the overlay
    // does not take it.
    if (std::isfinite(position.x) && std::isfinite(position.y))
        MapOverlaySetPosition(shadow->m_slot.overlay, AgentPoint{position.x, position.y, plane, 0},
                              Coord2f{0.0f, 1.0f});
    return drawn;
}

unsigned AvShadowGetHotRanges(const CShadow* shadow, ModelHotRange* out, unsigned capacity) {
    unsigned n = 0;
    // Null addresses and entries beyond the capacity are dropped, so the count stays within the
    // caller's array.
    auto add = [&](const void* at, uint32_t bytes) {
        if (at && n < capacity)
            out[n++] = {at, bytes};
    };
    if (!shadow)
        return 0;
    add(shadow, sizeof(CShadow));
    if (HMapOverlay overlay = shadow->m_slot.overlay) {
        add(overlay, sizeof(HandleRec));
        // Only an address to prefetch: the overlay's head, whatever its record's size.
        add(overlay->object, 128);
    }
    return n;
}

bool AvShadowHasTexture(const CShadow* shadow) {
    return shadow && shadow->m_slot.texture >= 0;
}

void AvShadowFadeOut(CShadow* shadow, float seconds) {
    if (!shadow)
        return;
    // Starts from full, so a call in the middle of a fade shows the shadow whole again. 5 seconds
    // give a rate of 0.2; zero, negative or non-finite seconds give 0, which is steady.
    shadow->m_slot.fade.fade = 1.0f;
    shadow->m_slot.fade.rate = seconds > 0.0f && std::isfinite(seconds) ? 1.0f / seconds : 0.0f;
}

bool AvShadowIsVisible(const CShadow* shadow) {
    return shadow && shadow->m_visible;
}

HMapOverlay AvShadowGetOverlay(const CShadow* shadow) {
    return shadow ? shadow->m_slot.overlay : nullptr;
}

void AvShadowDestroy(CShadow* shadow) {
    if (!shadow)
        return;
    // Must come before the delete, as the pool may still hold the slot's address. It also runs for
    // large models, whose slots were not added.
    AvShadowPoolRemove(&shadow->m_slot);
    HandleCloseSafe(shadow->m_slot.overlay);
    delete shadow;
}
