/*
 * Turns a page state and a shown item into a cross-faded scene. Aim sets the targets of the colour
 * and weight springs, Update moves the springs towards them, Build makes the overlay for one state
 * and size, and Render clears to the colour, draws the models at their alphas and puts the overlay
 * on top. Storing a shown item changes nothing until the next Aim, and without CreateModels only
 * the colour and the overlay are drawn. The engine is reached through one table of calls that all
 * backdrops share.
 */
#include "ui/store/storebackdrop.h"

#include "base/rtl/handle.h"
#include "base/util/file.h"
#include "event/frame/frame.h"
#include "gr/devframe.h"
#include "gr/grdevice.h"
#include "gr/material.h"
#include "gr/model.h"
#include "gr/prim.h"
#include "gr/render.h"
#include "gr/texturefile.h"
#include "gr/xform.h"
#include "model/mdlmodel.h"
#include "sound/snd.h"
#include "ui/store/storecart.h"
#include "ui/store/storeexchange.h"

#include <cstdint>

namespace storebackdrop {

// The position is the backdrop index used by m_models, m_blend and the aims, so the order must not
// change on its own.
constexpr uint32_t MODEL_FILES[STORE_BACKDROPS] = {193159, 193156, 296983, 272066, 200569};
constexpr uint32_t MODEL_FLAGS = 0x82;
constexpr uint32_t OVERLAY_TEXTURE = 200556;
constexpr float FOV = 1.3089970f;
constexpr float FAR = 1000.0f;
constexpr float COLOR_SMOOTH = 1.0f;
constexpr float BLEND_SMOOTH = 0.25f;
constexpr float BLEND_ALPHA = 0.4f;
constexpr float CATEGORY_BAR_INSET = 105.0f;
constexpr uint32_t RENDER_MODELS_MAX = 64;

struct ItemRow {
    uint32_t backdrop;
    uint8_t red, green, blue;
    uint32_t soundKey;
};
constexpr ItemRow ITEM_ROWS[4] = {
    {0, 97, 16, 4, 0xA916DEDA},
    {1, 22, 66, 95, 0x41BDBC26},
    {2, 39, 25, 60, 0xF1145736},
    {3, 106, 63, 113, 0x6838B489},
};
// The row of each shown item; -1 for items of no campaign scene.
int ItemRowOf(uint32_t item) {
    struct Run {
        uint32_t first, last;
        int row;
    };
    static constexpr Run RUNS[] = {
        {0, 6, 0},   {27, 27, 0}, {31, 36, 0}, {43, 48, 0}, {7, 13, 1},
        {28, 28, 1}, {16, 17, 2}, {14, 15, 3}, {29, 29, 3},
    };
    // Both ends are inclusive and the runs do not overlap, so their order does not matter. Item 30
    // lies in none of them and gets -1.
    for (const Run& r : RUNS)
        if (item >= r.first && item <= r.last)
            return r.row;
    return -1;
}
// Per page state: the backdrop (the one layer weight set to 1); the background is black.
constexpr uint32_t STATE_ROWS[] = {0, 4, 0, 0, 0, 0, 0, 2, 0, 1, 4};
static_assert(sizeof(STATE_ROWS) / sizeof(STATE_ROWS[0]) == STORE_STATES);

HANDLE DefModelCreate(uint32_t fileId) {
    char16_t path[FILE_ID_PATH_CHARS];
    FileIdToPath(fileId, path);
    return ModelCreate(path, Coord3f{0, 0, 0}, MODEL_FLAGS, nullptr);
}
void DefModelPrepare(HANDLE model, float seconds, CArray<HANDLE>* list) {
    ModelPrepareRender(model, seconds, list, 0);
}
void DefBeginScene(uint32_t frame, const Rect2f& viewport, uint32_t color) {
    FrameSetPerspective(frame, FOV, FAR, GR_PERSPECTIVE_DIAGONAL);
    GrTransformIdentity(GR_TRANSFORM_VIEW);
    GrTransformLookAt(GR_TRANSFORM_VIEW, Coord3f{-60, 0, 0}, Coord3f{0, 0, 0}, Coord3f{0, 0, -1});
    if (!GrDeviceIsCreated())
        return;
    GrDeviceSetRenderTarget(nullptr, nullptr, true);
    GrDeviceSetViewport(nullptr, viewport);
    GrDeviceClear(nullptr, 3, &color);
}
void DefRenderModels(uint32_t count, const HANDLE* models) {
    if (!GrDeviceIsCreated())
        return;
    // Each model draws with the transforms in force now (the scene's camera, or the quad's
    // mapping over the frame): the renderer takes them from the snapshot bound to the model.
    GrModelSetTransformRefs(count, models);
    GrDeviceRenderModels(nullptr, count, models, 0);
    GrDeviceFlush(nullptr);
}
HANDLE DefQuadCreate(Coord2f size, float texHeight) {
    char16_t path[FILE_ID_PATH_CHARS];
    FileIdToPath(OVERLAY_TEXTURE, path);
    HANDLE texture = GrTextureCreateFromFile(path, 0);
    if (!texture)
        return nullptr;
    const uint32_t op = 7, flags = 0x12;
    HANDLE material = GrMaterialCreate(1, &texture, &op, &flags, nullptr, nullptr, 0x3E0, 11);
    // Closed before the material is checked, so that a failed material does not leak the texture.
    HandleClose(texture);
    if (!material)
        return nullptr;
    // The texture runs from its top (v = 0) at the frame's upper edge to texHeight at its
    // lower edge: the quad is drawn as tall as the whole texture and the viewport cuts it.
    const float full = texHeight > 0 && texHeight <= 1 ? size.y / texHeight : size.y;
    // A frame 700 high with texHeight 0.85 gives a full height of about 823.5, so the quad's rect
    // starts at about -123.5, outside the frame.
    HANDLE quad = GrBuildQuadModel(Rect2f{0, size.y - full, size.x, size.y}, 0, 1, material);
    HandleClose(material);
    return quad;
}
void DefQuadRender(HANDLE quad, Coord2f size) {
    // Both transforms are saved so that the flat mapping ends with this quad. DefRenderModels has
    // to run between the pushes and the pops, as it binds the transforms in force to the model.
    GrTransformPush(GR_TRANSFORM_PROJECTION);
    GrTransformPush(GR_TRANSFORM_VIEW);
    GrTransformIdentity(GR_TRANSFORM_VIEW);
    GrTransformOrtho(GR_TRANSFORM_PROJECTION, Rect2f{0, 0, size.x, size.y}, 1);
    DefRenderModels(1, &quad);
    GrTransformPop(GR_TRANSFORM_VIEW);
    GrTransformPop(GR_TRANSFORM_PROJECTION);
}
void DefSetState(int32_t value, int32_t key) {
    SndSetStateVariables(value, key);
}

constexpr StoreBackdropProcs BACKDROP_DEFAULTS{
    .ModelCreate = DefModelCreate,
    .ModelPrepare = DefModelPrepare,
    .ModelSetAlpha = GrModelSetAlpha,
    .BeginScene = DefBeginScene,
    .RenderModels = DefRenderModels,
    .QuadCreate = DefQuadCreate,
    .QuadRender = DefQuadRender,
    .HandleClose = HandleClose,
    .SndSetStateVariables = DefSetState,
};
StoreBackdropProcs s_backdropProcs = BACKDROP_DEFAULTS;

} // namespace storebackdrop
using namespace storebackdrop;

StoreBackdropAim StoreBackdropAimFor(uint32_t state, uint32_t shownItem) {
    const int row = state == STORE_STATE_START ? -1 : ItemRowOf(shownItem);
    if (row >= 0) {
        const ItemRow& r = ITEM_ROWS[row];
        return {r.backdrop, r.red, r.green, r.blue, true, r.soundKey};
    }
    // A state outside the table (never set by the store itself) keeps the start page's row.
    return {STATE_ROWS[state < STORE_STATES ? state : STORE_STATE_START], 0, 0, 0, false, 0};
}

uint8_t StoreBackdropAlpha(float blend) {
    // The spring may pass its bounds by a hair; the byte keeps only its low bits, as drawn.
    const float a = blend * BLEND_ALPHA * 255.0f;
    // Catches NaN as well as values whose conversion to int32_t would be undefined.
    if (!(a > -2147483648.0f && a < 2147483647.0f))
        return 0;
    return uint8_t(int32_t(a));
}

float StoreOverlayTexHeight(uint32_t state, float frameHeight) {
    const bool category = state == STORE_STATE_STORE_START || state == STORE_STATE_STORE_LAST;
    if (!category || !(frameHeight > 0))
        return 1.0f;
    // A frame 700 high gives 1 - 105 / 700 = 0.85. Heights of 105 or less give 0 or below, which
    // DefQuadCreate treats as the whole texture.
    return 1.0f - CATEGORY_BAR_INSET / frameHeight;
}

void StoreBackdropInstall(const StoreBackdropProcs* procs) {
    // The table is copied, so the caller's need not live on. Handles are closed through whichever
    // table is set at that moment, so switch only while no backdrop holds any.
    s_backdropProcs = procs ? *procs : BACKDROP_DEFAULTS;
}

StoreBackdrop::StoreBackdrop() : m_shownItem(STORE_ITEM_NONE) {
    m_color.smoothTime = COLOR_SMOOTH;
    for (SpringDamper1& b : m_blend)
        b.smoothTime = BLEND_SMOOTH;
}

void StoreBackdrop::CreateModels() {
    // Filled slots are kept, so a second call creates only what is missing, such as a model that
    // could not be made before.
    for (uint32_t i = 0; i < STORE_BACKDROPS; ++i)
        if (!m_models[i])
            m_models[i] = s_backdropProcs.ModelCreate(MODEL_FILES[i]);
}

// The class has no destructor of its own, so the handles stay open until this is called. Each is
// cleared once closed, so a second call closes nothing twice and CreateModels can fill the slots
// again.
void StoreBackdrop::Release() {
    if (m_quad)
        s_backdropProcs.HandleClose(m_quad);
    m_quad = nullptr;
    for (HANDLE& m : m_models) {
        if (m)
            s_backdropProcs.HandleClose(m);
        m = nullptr;
    }
    s_backdropProcs.SndSetStateVariables(STORE_SOUND_STATE_VAR, int32_t(STORE_SOUND_STATE_CLOSED));
}

void StoreBackdrop::Aim(uint32_t state) {
    const StoreBackdropAim aim = StoreBackdropAimFor(state, m_shownItem);
    // Pages without an item scene leave the sound state as it was.
    if (aim.fromItem)
        s_backdropProcs.SndSetStateVariables(STORE_SOUND_STATE_VAR, int32_t(aim.soundKey));
    // Held blue, green, red, as the clear colour is packed.
    m_color.target[0] = aim.blue;
    m_color.target[1] = aim.green;
    m_color.target[2] = aim.red;
    // Exactly one weight heads for 1 and the others for 0, which makes the cross-fade.
    for (uint32_t i = 0; i < STORE_BACKDROPS; ++i)
        m_blend[i].target[0] = i == aim.backdrop ? 1.0f : 0.0f;
}

void StoreBackdrop::Update(float dt) {
    // Written this way round so that NaN is turned away along with negative steps.
    if (!(dt >= 0))
        return;
    m_color.Update(dt);
    for (SpringDamper1& b : m_blend)
        b.Update(dt);
}

// The overlay fits only the state and size it was made for, so a change of either needs another
// call.
void StoreBackdrop::Build(uint32_t state, Coord2f size) {
    if (m_quad)
        s_backdropProcs.HandleClose(m_quad);
    m_quad = nullptr;
    if (state == STORE_STATE_PROMO || state == STORE_STATE_START)
        return;
    m_quad = s_backdropProcs.QuadCreate(size, StoreOverlayTexHeight(state, size.y));
}

namespace storebackdrop {
uint32_t ChannelByte(float v) {
    // NaN fails the comparison too and gives 0, so the conversion below sees only values it can
    // hold.
    if (!(v > 0))
        return 0;
    return v >= 255.0f ? 255u : uint32_t(v);
}
} // namespace storebackdrop

void StoreBackdrop::Render(uint32_t frame, const Rect2f& viewport, Coord2f size, float elapsed) {
    // Red sits in value[2] and blue in value[0]; settled at red 106, green 63, blue 113, the
    // colour is 0xFF6A3F71.
    const uint32_t color = 0xFF000000u | ChannelByte(m_color.value[2]) << 16 |
                           ChannelByte(m_color.value[1]) << 8 | ChannelByte(m_color.value[0]);
    s_backdropProcs.BeginScene(frame, viewport, color);
    CArray<HANDLE> list;
    for (uint32_t i = 0; i < STORE_BACKDROPS; ++i) {
        if (!m_models[i])
            continue;
        // The list is shared by all backdrops; without the reset, models of the one before would
        // be drawn again at this one's alpha.
        list.SetCount(0);
        s_backdropProcs.ModelPrepare(m_models[i], elapsed, &list);
        const uint32_t count = list.Count() < RENDER_MODELS_MAX ? list.Count() : RENDER_MODELS_MAX;
        // Also keeps &list[0] below from touching an empty list.
        if (!count)
            continue;
        const uint8_t alpha = StoreBackdropAlpha(m_blend[i].value[0]);
        for (uint32_t k = 0; k < count; ++k)
            s_backdropProcs.ModelSetAlpha(list[k], alpha);
        s_backdropProcs.RenderModels(count, &list[0]);
    }
    if (m_quad)
        s_backdropProcs.QuadRender(m_quad, size);
}
