/*
 * Draws four progress bar skins over the engine's CtlProgressProc, plus a small bullet image.
 * SkinProc routes the messages: a change invalidates content layers, a draw request rebuilds the
 * models of the layers in its mask, and updates or opacity changes recolour the kept models
 * without a rebuild. Art lives in s_shared, filled at class start and released at class end, with
 * user counts for the arrows and the white material. The functions at the end hold the arithmetic
 * for easing, colour fades, springs, fill meshes and arrow placement.
 */
#include "ui/controls/uictlprogress.h"

#include "base/rtl/array.h"
#include "base/rtl/err.h"
#include "base/rtl/log.h"
#include "base/rtl/upcall.h"
#include "base/util/file.h"
#include "controls/ctlimage.h"
#include "controls/ctlprogress.h"
#include "controls/ctltext.h"
#include "event/frame/frameapi.h"
#include "event/frame/framecontent.h"
#include "event/frame/frameimagelist.h"
#include "gr/texjob.h"
#include "gr/texture.h"
#include "const/constchar.h"
#include "ui/controls/uictlart.h"
#include "ui/controls/uictlinstance.h"

#include <cmath>

namespace {

float Clamp01(float v) {
    return MathMin(MathMax(v, 0.0f), 1.0f);
}

namespace uictlprogress {

// ---- Shared art and services ----

void RealAdjustColor(HANDLE texture, const float a[5]) {
    GrTextureAdjustColor(texture, a[0], a[1], a[2], a[3], a[4]);
}
constexpr UiCtlProgressProcs s_procsDefault = {.textureAdjustColor = RealAdjustColor};
// Colour adjustment goes through this table so that UiCtlProgressInstall can replace it. Being
// constinit, the table is usable before any dynamic initialisation runs.
constinit CUpcall<UiCtlProgressProcs> s_procs(&s_procsDefault);

constexpr uint32_t LAYER_MASK_4 = 0x10;
constexpr uint32_t LAYER_MASK_5 = 0x20;
constexpr uint32_t LAYER_MASK_6 = 0x40;
constexpr uint32_t LAYER_MASK_8 = 0x100;
constexpr uint32_t LAYER_MASK_9 = 0x200;
// Size of the per-layer model arrays; a layer number must stay below it. LAYER_MASK_n is 1 << n,
// so layer 9 is the highest in use.
constexpr unsigned LAYERS = 10;
constexpr uint32_t FILL_RENDER_LAYER = 6;
// Colours of the done and remaining parts when BuildFill has no art to draw with.
constexpr uint32_t EMPTY_FILLED_COLOR = 0xFFFF00FF;
constexpr uint32_t EMPTY_REST_COLOR = 0xFF800080;
constexpr uint32_t BAR_FONT = 21;
constexpr uint32_t BAR_TEXT_COLOR = 0xFFF0F0F0;
constexpr uint32_t BAR_TEXT_LAYOUT = 0x15; // centred both ways, one line
constexpr float TEXT_MIN_LINES = 0.85f;
constexpr UiArtTex FRAME_ART_TEX{7, 26};
constexpr uint32_t RATE_ARROW_ART = 31522;

// Art shared by the bars. The lists and sources belong to one class each, while the arrows are
// counted per class and the white material per bar.
struct Shared {
    HANDLE rateArrows = nullptr;
    int rateArrowUsers = 0;
    HANDLE white = nullptr; // material of a white solid texture
    int whiteUsers = 0;
    HANDLE actionList = nullptr;
    UiCtlProgressFillSource action[UI_CTL_PROGRESS_ACTION_SKINS]{};
    HANDLE statList = nullptr;
    // The NONE value doubles as the array size, so an index is valid exactly when it is below it.
    UiCtlProgressFillSource stat[UI_PROGRESS_STAT_SOURCE_NONE]{};
    UiCtlProgressFillSource fillBase{};
    UiCtlProgressFillSource fillMarker{};
    HANDLE bulletList = nullptr;
};
Shared s_shared;

// Holds the path text itself. Used as a temporary, its buffer lasts until the end of the full
// expression, so the pointer may be passed to a call but not kept.
struct ArtPath {
    char16_t path[FILE_ID_PATH_CHARS];
    explicit ArtPath(uint32_t fileId) { FileIdToPath(fileId, path); }
};

// The first user loads the list. The count rises even if loading fails, so releases stay balanced;
// DrawRateArrows checks for a null list.
void RateArrowsAcquire() {
    if (s_shared.rateArrowUsers++ == 0)
        s_shared.rateArrows = UiCtlArtImageList(FRAME_GR_FORMAT_ARGB8888, 7, 26, Coord2u{10, 16},
                                                Coord2u{32, 16}, RATE_ARROW_ART, 2);
}
void RateArrowsRelease() {
    ASSERTMSG(s_shared.rateArrowUsers > 0, "sm_referenceCount > 0");
    // The last user closes the list and stores what HandleCloseSafe returns, and a later acquire
    // loads it again.
    if (--s_shared.rateArrowUsers == 0)
        s_shared.rateArrows = HandleCloseSafe(s_shared.rateArrows);
}

void WhiteAcquire() {
    // The count is raised before anything can fail, so each bar's WhiteRelease matches. While
    // other users remain, a failed creation is not tried again.
    if (s_shared.whiteUsers++ != 0)
        return;
    const FrameRendererProcs& gr = FrameRendererGet();
    HANDLE texture = gr.grTextureCreateSolid(0xFFFFFFFF);
    if (!texture)
        return;
    s_shared.white = gr.grMaterialCreate(texture, 7, 0, 0, 0);
    // Only the material is kept in s_shared; the local texture reference is given up here.
    gr.grTextureRelease(texture);
}
void WhiteRelease() {
    ASSERTMSG(s_shared.whiteUsers > 0, "whiteUsers > 0");
    if (--s_shared.whiteUsers == 0 && s_shared.white) {
        FrameRendererGet().grMaterialRelease(s_shared.white);
        s_shared.white = nullptr;
    }
}

// Resetting the record clears the material, so releasing the same source again does nothing.
void ReleaseSource(UiCtlProgressFillSource* source) {
    if (source->material)
        FrameRendererGet().grMaterialRelease(source->material);
    *source = UiCtlProgressFillSource{};
}

// A source made of one texture layer of an art file.
UiCtlProgressFillSource ArtSource(uint32_t fileId, uint32_t flags, uint32_t edgeStart,
                                  uint32_t edgeEnd) {
    // Starts with a null material. If the art cannot be loaded, this record is returned as it is
    // and BuildFill falls back to plain quads.
    UiCtlProgressFillSource s{nullptr, 0, 0, 1, 1, 16, 16, edgeStart, edgeEnd};
    const FrameRendererProcs& gr = FrameRendererGet();
    HANDLE texture = gr.grTextureLoad(ArtPath(fileId).path, 0);
    if (!texture) {
        LogMsg(LOG_ERROR, "Progress bar: art %u cannot be loaded", fileId);
        return s;
    }
    s.material = gr.grMaterialCreate(texture, 7, flags, 0, 0);
    gr.grTextureRelease(texture);
    return s;
}

// Takes each source's material and texture rect from its image in the list.
void SourceFromList(HANDLE list, uint32_t image, UiCtlProgressFillSource* s) {
    Coord2f dims{0, 0};
    Coord2f pos{0, 0};
    // The source is treated as owning this material: ReleaseSource gives it back later.
    s->material = FrameImageListGetImage(list, image, &dims, &pos);
    s->u0 = pos.x;
    s->v0 = pos.y;
    // The end is start plus size: an image at 0.5 with width 0.25 covers u from 0.5 to 0.75.
    s->u1 = pos.x + dims.x;
    s->v1 = pos.y + dims.y;
}

// Puts a texture into the next image of the list; false when it has none.
bool PackTexture(HANDLE list, HANDLE texture, uint32_t* image) {
    *image = FrameImageListNewImage(list);
    // The image has already been taken by now, so a missing texture still uses one up. Callers
    // must not read the image when this returns false.
    if (!texture)
        return false;
    FrameImageListSetImage(list, *image, texture, Coord2u{0, 0}, 0, 0);
    return true;
}

// Gives back the materials first and closes the list they came from last.
void ReleaseSources(HANDLE* list, UiCtlProgressFillSource* sources, unsigned count) {
    for (unsigned i = 0; i < count; ++i)
        ReleaseSource(&sources[i]);
    *list = HandleCloseSafe(*list);
}

void ActionClassInit() {
    static constexpr uint32_t ART[UI_CTL_PROGRESS_ACTION_SKINS] = {205419, 205420, 205421, 205422};
    const FrameRendererProcs& gr = FrameRendererGet();
    s_shared.actionList =
        FrameImageListCreateEmpty(FRAME_GR_FORMAT_ARGB8888, 7, 26, Coord2u{256, 16});
    for (unsigned i = 0; i < UI_CTL_PROGRESS_ACTION_SKINS; ++i) {
        UiCtlProgressFillSource& s = s_shared.action[i];
        // The record is set before any early exit, so a skin without art still has defined sizes
        // and edges and a null material.
        s = UiCtlProgressFillSource{nullptr, 0, 0, 1, 1, 256, 16, 180, 186};
        if (!s_shared.actionList)
            continue;
        HANDLE texture = gr.grTextureLoad(ArtPath(ART[i]).path, 0);
        uint32_t image = 0;
        if (PackTexture(s_shared.actionList, texture, &image))
            SourceFromList(s_shared.actionList, image, &s);
        else
            LogMsg(LOG_ERROR, "Progress bar: art %u cannot be loaded", ART[i]);
        if (texture)
            gr.grTextureRelease(texture);
    }
    // Matched by the release in Action::ClassTerm.
    RateArrowsAcquire();
}

void StatClassInit() {
    static constexpr uint32_t ART[10] = {205426, 205427, 205428, 205429, 205430,
                                         205431, 205432, 205433, 205434, 205436};
    constexpr uint32_t TEAM_ART = 205435;
    const FrameRendererProcs& gr = FrameRendererGet();
    s_shared.statList = FrameImageListCreateEmpty(FRAME_GR_FORMAT_ARGB8888, 7, 26, Coord2u{16, 16});
    // The team art is cloned and colour-adjusted: only a modifiable texture gives clones of their
    // own (an unmodifiable one is shared, and adjusting it is a fault).
    HANDLE team = gr.grTextureLoad(ArtPath(TEAM_ART).path, GR_TEXTURE_ENABLE_MODIFICATION);
    for (unsigned i = 0; i < UI_PROGRESS_STAT_SOURCE_NONE; ++i) {
        UiCtlProgressFillSource& s = s_shared.stat[i];
        s = UiCtlProgressFillSource{nullptr, 0, 0, 1, 1, 16, 16, 5, 4};
        if (!s_shared.statList)
            continue;
        HANDLE texture = nullptr;
        // Indices 0 to 9 have an art file each; those from 10 up are coloured copies of the team
        // art.
        if (i < 10) {
            texture = gr.grTextureLoad(ArtPath(ART[i]).path, 0);
        } else if (team) {
            // Index 10 takes team colour 7; 10 + i takes colour i.
            const uint32_t colorId = i == 10 ? 7 : i - 10;
            // UiCtlProgressStatSource turns team colour id 3 into index 13, which holds colour 3.
            // Id 0 becomes index 10, which holds colour 7.
            const ColorAdjust adjust = ConstColorGetTeamRecord(colorId);
            texture = gr.grTextureClone(team);
            // The order must match RealAdjustColor, which passes the five values on by position.
            const float values[5] = {adjust.offset, adjust.scale, adjust.hue, adjust.saturation,
                                     adjust.lightness};
            if (texture)
                s_procs.Get().textureAdjustColor(texture, values);
        }
        uint32_t image = 0;
        // A null texture, from a failed load or clone, ends in the log branch and leaves the
        // source without a material.
        if (PackTexture(s_shared.statList, texture, &image))
            SourceFromList(s_shared.statList, image, &s);
        else
            LogMsg(LOG_ERROR, "Progress bar: stat fill %u has no art", i);
        if (texture)
            gr.grTextureRelease(texture);
    }
    // The clones are made by now, so the team original is no longer needed.
    if (team)
        gr.grTextureRelease(team);
    RateArrowsAcquire();
}

// ---- Building ----

// The models a bar put on each content layer, with a reference of the bar's own, so that it
// can change their alpha and tint without a rebuild.
struct LayerModels {
    CArray<FrameModel*> layers[LAYERS];

    void Clear(unsigned layer) {
        // Gives back the bar's own references before the array forgets them.
        for (FrameModel* m : layers[layer])
            FrameRendererGet().modelRelease(m);
        layers[layer].Clear();
    }
    void ClearMask(uint32_t mask) {
        // Walks the existing layers only, so ClearAll may pass all 32 bits.
        for (unsigned l = 0; l < LAYERS; ++l)
            if (mask & (1u << l))
                Clear(l);
    }
    void ClearAll() { ClearMask(0xFFFFFFFFu); }
    // Takes over the caller's reference.
    void Add(uint32_t frameId, unsigned layer, FrameModel* model) {
        // Null is ignored, so callers can hand over the result of QuadModel without a check.
        if (!model)
            return;
        FrameSetLayerModels(frameId, 1, &model, layer);
        // No release follows, because the caller's reference now lives in this array until Clear.
        layers[layer].Add(model);
    }
    void SetAlpha(unsigned layer, uint32_t alpha) {
        for (FrameModel* m : layers[layer])
            FrameRendererGet().modelSetAlpha(m, alpha);
    }
    void SetColor(unsigned layer, uint32_t color) {
        for (FrameModel* m : layers[layer])
            FrameRendererGet().modelSetColor(m, color);
    }
};

// Turns 0..1 into 0..255, clamped and rounded: 0.5 gives 127.5 and so 128, and 1.2 gives 255.
uint32_t Alpha(float a) {
    return uint32_t(std::lround(Clamp01(a) * 255.0f));
}

FrameModel* QuadModel(const Rect2f& r, HANDLE material, uint32_t color) {
    // Without the white material nothing is drawn; callers get null and LayerModels::Add skips it.
    if (!material)
        return nullptr;
    const FrameModelVertex v[4] = {
        {r.x0, r.y1, 0, 0, 1}, {r.x0, r.y0, 0, 0, 0}, {r.x1, r.y1, 0, 1, 1}, {r.x1, r.y0, 0, 1, 0}};
    // Two triangles, 0-1-2 and 2-1-3, share the diagonal from vertex 1 to vertex 2.
    static constexpr uint16_t IDX[6] = {0, 1, 2, 2, 1, 3};
    FrameModel* m = FrameRendererGet().grModelCreate(v, 4, IDX, 6, material, FILL_RENDER_LAYER, 0);
    if (m)
        FrameRendererGet().modelSetColor(m, color);
    return m;
}

// The fill models of value out of max over r on the layer; a bar without a source is drawn as
// two solid quads.
void BuildFill(uint32_t frameId, LayerModels* models, unsigned layer, Rect2f r, uint32_t value,
               uint32_t max, const UiCtlProgressFillSource* source) {
    // The fill is worked out for a horizontal bar only. A vertical rectangle is turned first and
    // the finished models are turned back below.
    const bool vertical = CtlProgressRectIsVertical(r);
    if (vertical)
        CtlProgressRotateRect(&r);
    FrameModel* made[2] = {nullptr, nullptr};
    unsigned count = 0;
    // A source whose art failed to load has no material and is treated like no source at all.
    if (source && source->material) {
        UiCtlProgressFillMesh mesh;
        UiCtlProgressFillGeometry(r, value, max, *source, &mesh);
        made[count++] = FrameRendererGet().grModelCreate(mesh.vertices, mesh.vertexCount,
                                                         mesh.indices, mesh.indexCount,
                                                         source->material, FILL_RENDER_LAYER, 0);
    } else {
        // A max of 0 counts as empty instead of dividing by zero. For 25 of 100 over x from 0 to
        // 200 the split falls at 50.
        const float f = max ? float(double(value) / double(max)) : 0.0f;
        const float split = r.x0 + f * (r.x1 - r.x0);
        made[count++] =
            QuadModel(Rect2f{r.x0, r.y0, split, r.y1}, s_shared.white, EMPTY_FILLED_COLOR);
        made[count++] =
            QuadModel(Rect2f{split, r.y0, r.x1, r.y1}, s_shared.white, EMPTY_REST_COLOR);
    }
    for (unsigned i = 0; i < count; ++i) {
        if (!made[i])
            continue;
        // The turn comes before Add, which hands the model to the frame.
        if (vertical)
            CtlProgressRotateModels(1, &made[i]);
        models->Add(frameId, layer, made[i]);
    }
}

// The order is left, down, right, up, with down moving y1 and up moving y0. {10, 10, 50, 20} grown
// by 3, 3, 4, 2 gives {7, 8, 54, 23}.
Rect2f Grow(const Rect2f& r, float left, float down, float right, float up) {
    return Rect2f{r.x0 - left, r.y0 - up, r.x1 + right, r.y1 + down};
}

void ArtOnLayer(uint32_t frameId, LayerModels* models, unsigned layer, const Rect2f& rect,
                uint32_t fileId, Coord2u dims, const FrameInsets* insets, UiArtTex tex) {
    FrameModel* model = nullptr;
    // With insets the art is cut at those borders; a null pointer cuts it into thirds.
    if (insets)
        FrameSetLayerArtGrid(frameId, rect, *insets, ArtPath(fileId).path, dims, tex.op, tex.flags,
                             layer, &model);
    else
        FrameSetLayerArtGridThirds(frameId, rect, ArtPath(fileId).path, dims, tex.op, tex.flags,
                                   layer, &model);
    if (model)
        models->layers[layer].Add(model);
}

// Text is left out on vertical bars and on those lower than 0.85 of the text height: text 20 high
// needs a bar about 17 high.
bool TextFits(uint32_t frameId, const Rect2f& r) {
    return !CtlProgressRectIsVertical(r) &&
           TEXT_MIN_LINES * FrameGetTextHeight(frameId) <= r.y1 - r.y0;
}

unsigned TextLength(const char16_t* text) {
    unsigned n = 0;
    while (text[n])
        ++n;
    return n;
}

void DrawText(uint32_t frameId, LayerModels* models, unsigned layer, const char16_t* text,
              const Rect2f& rect, uint32_t effects) {
    // The text call fills this array, and its references then pass to the layer's list, which is
    // why they are not released here.
    CArray<FrameModel*> made(8);
    CtlTextLayerText(frameId, text, TextLength(text), rect, BAR_TEXT_LAYOUT, BAR_FONT, effects,
                     BAR_TEXT_COLOR, nullptr, &made, layer);
    for (FrameModel* m : made)
        models->layers[layer].Add(m);
}

void DrawRateArrows(uint32_t frameId, LayerModels* models, unsigned layer, const Rect2f& r,
                    int32_t count, float textWidth) {
    if (!count || !s_shared.rateArrows)
        return;
    Rect2f rects[32];
    // The rectangles come back already limited to the space in r, and to 32 at most.
    const unsigned n = UiCtlProgressRateArrows(r, count, textWidth, rects, 32);
    for (unsigned i = 0; i < n; ++i) {
        FrameModel* model = nullptr;
        // The sign picks the picture: image 1 for a positive rate, image 0 for a negative one.
        FrameSetLayerImage(frameId, rects[i], s_shared.rateArrows, count > 0 ? 1 : 0, layer,
                           &model);
        if (model)
            models->layers[layer].Add(model);
    }
}

void Invalidate(uint32_t frameId, uint32_t mask) {
    FrameInvalidateContentLayers(frameId, mask);
}

// Reads a number sent in a pointer parameter and keeps its low 32 bits. Casting the result to
// int32_t restores a negative rate.
uint32_t Word(void* p) {
    return uint32_t(reinterpret_cast<uintptr_t>(p));
}

// Sent to the frame itself, so it passes through the skin before it reaches the base. An
// unanswered message gives 0.
uint32_t AskBase(uint32_t frameId, uint32_t msgId) {
    uint32_t value = 0;
    FrameSendMsg(frameId, msgId, nullptr, &value);
    return value;
}

// The skin's own animation runs after the engine control's step.
template <class F> int PassUpdate(const FrameMsgHdr* hdr, void* p1, void* p2, F&& own) {
    // Copied before the base call, since that call may destroy the frame; the skin's step runs
    // only if the frame is still valid afterwards.
    const uint32_t frameId = hdr->frameId;
    const float dt = static_cast<const FrameMsgUpdate*>(p1)->elapsed;
    const int result = FrameCallBaseProc(hdr, p1, p2);
    if (FrameIsValid(frameId))
        own(dt);
    return result;
}

// What every skin shares: its frame and the models it keeps on its layers, released when
// the frame goes.
struct Skin : CUiCtl {
    void OnCreate(void* const*) override {
        // The id must be stored before Start, because the skins use it there.
        frameId = FrameId();
        Start();
    }
    void OnDestroy() override { models.ClearAll(); }
    virtual void Start() = 0;

    uint32_t frameId = 0;
    LayerModels models;

  protected:
    // Protected and not virtual, so a skin cannot be deleted through a Skin pointer.
    ~Skin() = default;
};

// Each skin T names the engine's control as its base and is driven alike: its class start
// and end, its object's start (Start), the base's change bits (Changed), the build request
// (Build), updates (Update, after the base's step), insets (false: the base's), its measure,
// and its own messages (Message answers -1 for one it passes on).
template <class T> int SkinProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    // These messages are answered without an object: the class messages belong to no single bar,
    // and at create time the object does not exist yet.
    switch (hdr->msgId) {
    case FRAME_MSG_GET_BASE_CLASS:
        static_cast<FrameBaseQuery*>(p1)->baseProc = CtlProgressProc;
        return 0;
    case FRAME_MSG_CLASS_INIT:
        T::ClassInit();
        return 0;
    case FRAME_MSG_CLASS_TERM:
        T::ClassTerm();
        return 0;
    case FRAME_MSG_CREATE:
        // Taken once per bar, before the object exists, and given back in the destroy case below.
        WhiteAcquire();
        return UiCtlProc<T>(hdr, p1, p2);
    default:
        break;
    }
    // The object is missing before creation and after destruction; such messages take the plain
    // UiCtlProc route.
    T* obj = hdr->param && *hdr->param ? static_cast<T*>(CUiCtl::GetInstance(hdr)) : nullptr;
    if (!obj)
        return UiCtlProc<T>(hdr, p1, p2);
    switch (hdr->msgId) {
    case FRAME_MSG_DESTROY: {
        // This must run first: it ends in OnDestroy, which releases models made with the white
        // material. After it obj must not be touched.
        const int result = UiCtlProc<T>(hdr, p1, p2);
        WhiteRelease();
        return result;
    }
    case CTL_PROGRESS_MSG_INVALIDATE:
        // The change bits arrive as the parameter's value. Changed just marks layers, and the
        // models are made when the draw message comes.
        obj->Changed(Word(p1));
        return 1;
    case CTL_PROGRESS_MSG_DRAW:
        obj->Build(*static_cast<const CtlProgressDraw*>(p1));
        return 1;
    case FRAME_MSG_UPDATE:
        return PassUpdate(hdr, p1, p2, [obj](float dt) { return obj->Update(dt); });
    case FRAME_MSG_GET_INSETS:
        // False means the skin has no insets of its own, so the message goes on to the base.
        if (!obj->Insets(hdr->styles, static_cast<FrameInsets*>(p2)))
            break;
        return 0;
    case FRAME_MSG_MEASURE: {
        // The offered width is accepted as it is; the skin decides the height alone.
        auto* m = static_cast<FrameMsgMeasure*>(p1);
        *m->result = Coord2f{m->w, obj->Height()};
        return 1;
    }
    default:
        // Zero is a valid answer, for instance for opacity, so only a negative result passes the
        // message on.
        if (const int result = obj->Message(hdr, p1, p2); result >= 0)
            return result;
        break;
    }
    return UiCtlProc<T>(hdr, p1, p2);
}

float LineHeight(uint32_t frameId) {
    return FrameGetTextHeight(frameId) + 2;
}

// ---- Action bar ----

constexpr uint32_t ACTION_NO_SKIN = UI_CTL_PROGRESS_ACTION_SKINS;
constexpr float ACTION_FLASH_SECONDS = 0.3f;
// States 0 and 1 are the two highlight kinds, so 2 stands for no highlight.
constexpr uint32_t HIGHLIGHT_NONE = 2;

struct Action final : Skin {
    float opacity = 1;
    // Seconds left of the cross-fade; 0 means no old skin is shown.
    float flashLeft = 0;
    // Drawn on layer 5 above the new skin while the flash runs.
    uint32_t prevSkin = ACTION_NO_SKIN;
    uint32_t skin = ACTION_NO_SKIN;
    float highlightTime = 0;
    float highlightAlpha = 0;
    uint32_t highlightState = HIGHLIGHT_NONE;
    uint32_t lastSet = ACTION_NO_SKIN;

    static void ClassInit();
    static void ClassTerm();
    void Start() override;
    void Changed(uint32_t bits);
    void Build(const CtlProgressDraw& d);
    bool Update(float dt);
    bool Insets(uint32_t styles, FrameInsets* insets) const;
    float Height() const;
    int Message(const FrameMsgHdr* hdr, void* p1, void* p2);
};

// No skin gives null, which BuildFill draws as plain quads.
const UiCtlProgressFillSource* ActionSource(uint32_t skin) {
    return skin < UI_CTL_PROGRESS_ACTION_SKINS ? &s_shared.action[skin] : nullptr;
}

void ActionApplyAlphas(Action* a) {
    // The overall opacity goes to all layers first and layers 5 and 9 are then overwritten; the
    // other order would lose their fades.
    const uint32_t all = Alpha(a->opacity);
    for (unsigned l = 0; l < LAYERS; ++l)
        a->models.SetAlpha(l, all);
    // Fades the old skin out: at 0.3 seconds left the factor is 1, at 0.15 it is 0.5, at 0 it is
    // 0.
    a->models.SetAlpha(
        5, Alpha(a->opacity * (1 - UiCtlProgressEase(a->flashLeft, ACTION_FLASH_SECONDS))));
    a->models.SetAlpha(9, Alpha(a->opacity * a->highlightAlpha));
}

void ActionBuild(Action* a, const CtlProgressDraw& d) {
    const uint32_t id = a->frameId;
    const Rect2f& r = d.frameRect;
    // Only the requested layers are emptied; models on the others stay and keep their references.
    a->models.ClearMask(d.layerMask);
    if (d.layerMask & LAYER_MASK_4)
        BuildFill(id, &a->models, 4, r, d.curr, d.max, ActionSource(a->skin));
    if ((d.layerMask & LAYER_MASK_5) && a->flashLeft > 0)
        BuildFill(id, &a->models, 5, r, d.curr, d.max, ActionSource(a->prevSkin));
    // The text is moved by 1 in y, keeping its height.
    if ((d.layerMask & LAYER_MASK_6) && d.text && TextFits(id, r))
        DrawText(id, &a->models, 6, d.text, Rect2f{r.x0, r.y0 + 1, r.x1, r.y1 + 1}, 64);
    const Rect2f outer = Grow(r, 3, 3, 4, 2);
    const FrameInsets insets{16, 16, 16, 16};
    if (d.layerMask & LAYER_MASK_8)
        ArtOnLayer(id, &a->models, 8, outer, 205424, Coord2u{32, 32}, &insets, FRAME_ART_TEX);
    if ((d.layerMask & LAYER_MASK_9) && a->highlightState != HIGHLIGHT_NONE)
        ArtOnLayer(id, &a->models, 9, outer, a->highlightState == 0 ? 205423 : 205425,
                   Coord2u{32, 32}, &insets, UiArtTex{4, 26});
    // The models just made have not had the current opacity and fades applied, so this has to
    // follow the building.
    ActionApplyAlphas(a);
}

bool ActionUpdate(Action* a, float dt) {
    bool changed = false;
    if (a->flashLeft > 0) {
        // Clamping to exactly 0 lets the test below catch the end once. The rebuild it asks for
        // then leaves out the old skin on layer 5.
        a->flashLeft = MathMax(0.0f, a->flashLeft - dt);
        changed = true;
        if (a->flashLeft == 0)
            Invalidate(a->frameId, LAYER_MASK_4 | LAYER_MASK_5);
    }
    if (a->highlightState != HIGHLIGHT_NONE) {
        changed = true;
        // The step also writes the new alpha. When it reports the end, the state is cleared before
        // the rebuild so that ActionBuild adds no highlight art.
        if (!UiCtlProgressHighlightStep(&a->highlightTime, dt, &a->highlightAlpha)) {
            a->highlightState = HIGHLIGHT_NONE;
            Invalidate(a->frameId, LAYER_MASK_9);
        }
    }
    if (changed)
        ActionApplyAlphas(a);
    return a->flashLeft > 0 || a->highlightState != HIGHLIGHT_NONE;
}

void Action::ClassInit() {
    ActionClassInit();
}
void Action::ClassTerm() {
    ReleaseSources(&s_shared.actionList, s_shared.action, UI_CTL_PROGRESS_ACTION_SKINS);
    RateArrowsRelease();
}
void Action::Start() {
    // The bar takes over its opacity because it multiplies it with the fades in ActionApplyAlphas.
    FrameSetOwnOpacity(frameId, true);
}
void Action::Changed(uint32_t bits) {
    // Bits 1 and 2 rebuild the two fill layers and bit 4 the text; other bits mark nothing.
    Invalidate(frameId,
               ((bits & 3) ? LAYER_MASK_4 | LAYER_MASK_5 : 0) | ((bits & 4) ? LAYER_MASK_6 : 0));
}
void Action::Build(const CtlProgressDraw& d) {
    ActionBuild(this, d);
}
bool Action::Update(float dt) {
    return ActionUpdate(this, dt);
}
bool Action::Insets(uint32_t, FrameInsets* insets) const {
    *insets = FrameInsets{4, 2, 4, 2};
    return true;
}
float Action::Height() const {
    return LineHeight(frameId);
}
int Action::Message(const FrameMsgHdr* hdr, void* p1, void*) {
    switch (hdr->msgId) {
    case UI_PROGRESS_ACTION_MSG_HIGHLIGHT_0:
    case UI_PROGRESS_ACTION_MSG_HIGHLIGHT_1:
        // Relies on the two message ids being consecutive, giving 0 or 1. A repeated message
        // restarts the highlight from zero.
        highlightState = hdr->msgId - UI_PROGRESS_ACTION_MSG_HIGHLIGHT_0;
        highlightTime = 0;
        highlightAlpha = 0;
        FrameRegisterMsg(frameId, FRAME_MSG_UPDATE);
        Invalidate(frameId, LAYER_MASK_9);
        return 1;
    case UI_PROGRESS_ACTION_MSG_SET_SKIN: {
        const uint32_t next = Word(p1);
        // ACTION_NO_SKIN itself is allowed and takes the skin away; larger values are logged and
        // dropped.
        if (next > ACTION_NO_SKIN) {
            LogMsg(LOG_ERROR, "Action bar: skin %u out of range", next);
            return 1;
        }
        // Asking for the same skin again must not restart the flash.
        if (next == lastSet)
            return 1;
        lastSet = next;
        prevSkin = skin;
        skin = next;
        // A flash needs an old and a new skin; a change to or from none starts no fade.
        if (prevSkin != ACTION_NO_SKIN && skin != ACTION_NO_SKIN) {
            flashLeft = ACTION_FLASH_SECONDS;
            FrameRegisterMsg(frameId, FRAME_MSG_UPDATE);
        }
        Invalidate(frameId, LAYER_MASK_4 | LAYER_MASK_5);
        return 1;
    }
    case FRAME_MSG_OPACITY:
        opacity = *static_cast<const float*>(p1);
        ActionApplyAlphas(this);
        return 0;
    default:
        return -1;
    }
}

// ---- Fill bar ----

constexpr float COLOR_FADE_SECONDS = 0.5f;

// A colour on its way from one value to another, with left counting down in seconds. Now gives the
// target once left reaches 0.
struct ColorFade {
    uint32_t from = 0xFFFFFFFF;
    uint32_t to = 0xFFFFFFFF;
    float left = 0;

    uint32_t Now() const { return UiCtlProgressFadeColor(from, to, left, COLOR_FADE_SECONDS); }
    void Start(uint32_t target) {
        // Must come first, as Now reads the old from, to and left. Starting from the colour now
        // shown avoids a jump when a fade is interrupted.
        from = Now();
        to = target;
        left = COLOR_FADE_SECONDS;
    }
};

struct Fill final : Skin {
    int32_t rate = 0;
    ColorFade border;
    ColorFade fill;

    static void ClassInit();
    static void ClassTerm();
    void Start() override;
    void Changed(uint32_t bits);
    void Build(const CtlProgressDraw& d);
    bool Update(float dt);
    bool Insets(uint32_t styles, FrameInsets* insets) const;
    float Height() const;
    int Message(const FrameMsgHdr* hdr, void* p1, void* p2);
};

void FillApplyColors(Fill* f) {
    // Tints the base fill and the border only. The marker on layer 5 keeps the colour of its own
    // art.
    f->models.SetColor(4, f->fill.Now());
    f->models.SetColor(8, f->border.Now());
}

void FillBuild(Fill* f, const CtlProgressDraw& d) {
    const uint32_t id = f->frameId;
    const Rect2f& r = d.frameRect;
    f->models.ClearMask(d.layerMask);
    if (d.layerMask & LAYER_MASK_4)
        BuildFill(id, &f->models, 4, r, d.curr, d.max, &s_shared.fillBase);
    if (d.layerMask & LAYER_MASK_5)
        BuildFill(id, &f->models, 5, r, d.curr, d.max, &s_shared.fillMarker);
    // The fill bar has no text, so a width of 0 makes the arrows start close to the centre.
    if (d.layerMask & LAYER_MASK_6)
        DrawRateArrows(id, &f->models, 6, r, f->rate, 0);
    if (d.layerMask & LAYER_MASK_8)
        ArtOnLayer(id, &f->models, 8, Grow(r, 3, 3, 3, 3), 198583, Coord2u{16, 16}, nullptr,
                   FRAME_ART_TEX);
    FillApplyColors(f);
}

void Fill::ClassInit() {
    // A failed load leaves a null material, and the fill is then drawn as plain quads.
    s_shared.fillBase = ArtSource(198581, 410, 6, 5);
    s_shared.fillMarker = ArtSource(198582, 410, 6, 5);
    RateArrowsAcquire();
}
void Fill::ClassTerm() {
    ReleaseSource(&s_shared.fillBase);
    ReleaseSource(&s_shared.fillMarker);
    RateArrowsRelease();
}
void Fill::Start() {
    FrameRegisterMsg(frameId, FRAME_MSG_UPDATE);
}
void Fill::Changed(uint32_t bits) {
    // The text bit is ignored because this bar draws no text.
    if (bits & 3)
        Invalidate(frameId, LAYER_MASK_4 | LAYER_MASK_5);
}
void Fill::Build(const CtlProgressDraw& d) {
    FillBuild(this, d);
}
// The fill bar listens for updates all its life.
bool Fill::Update(float dt) {
    // Both fades count down together, and the models are tinted in place, with no rebuild. The
    // pass on which one reaches 0 still applies its exact target colour.
    if (border.left > 0 || fill.left > 0) {
        border.left = MathMax(0.0f, border.left - dt);
        fill.left = MathMax(0.0f, fill.left - dt);
        FillApplyColors(this);
    }
    return true;
}
bool Fill::Insets(uint32_t, FrameInsets* insets) const {
    *insets = FrameInsets{2, 2, 2, 2};
    return true;
}
float Fill::Height() const {
    return LineHeight(frameId);
}
int Fill::Message(const FrameMsgHdr* hdr, void* p1, void*) {
    switch (hdr->msgId) {
    case UI_PROGRESS_FILL_MSG_SET_BORDER_COLOR:
    case UI_PROGRESS_FILL_MSG_SET_FILL_COLOR: {
        // A null pointer leaves the colour as it is, yet the message counts as handled.
        if (!p1)
            return 1;
        const uint32_t color = *static_cast<const uint32_t*>(p1);
        (hdr->msgId == UI_PROGRESS_FILL_MSG_SET_BORDER_COLOR ? border : fill).Start(color);
        FillApplyColors(this);
        return 1;
    }
    case UI_PROGRESS_FILL_MSG_SET_RATE:
        // Only a real change rebuilds the arrows.
        if (int32_t(Word(p1)) != rate) {
            rate = int32_t(Word(p1));
            Invalidate(frameId, LAYER_MASK_6);
        }
        return 1;
    default:
        return -1;
    }
}

// ---- Thin bar ----

constexpr float THIN_SMOOTH_SECONDS = 0.5f;
// Below this the flash is over: the spring rests at its target.
constexpr float THIN_REST = 1.0f / 1024;

struct Thin final : Skin {
    // The flash message sets the value to 1 and the spring brings it back to the target, 0.
    UiCtlProgressSpring flash{0, 0, 0};
    float opacity = 1;
    uint32_t color = 0xFFFFFFFF;
    // Size rounded to steps of the frame scale by ThinLayout; ThinBuild works from this and not
    // from the draw request's rectangle.
    Coord2f size{0, 0};

    static void ClassInit();
    static void ClassTerm();
    void Start() override;
    void Changed(uint32_t bits);
    void Build(const CtlProgressDraw& d);
    bool Update(float dt);
    bool Insets(uint32_t styles, FrameInsets* insets) const;
    float Height() const;
    int Message(const FrameMsgHdr* hdr, void* p1, void* p2);
};

// Moves a colour channel towards 255: 100 at intensity 0.5 becomes 177.5, rounded to 178. The
// clamp covers intensities outside 0..1.
uint32_t Brighten(uint32_t c, float intensity) {
    const float v = float(c) + (255.0f - float(c)) * intensity;
    return uint32_t(std::lround(MathMin(MathMax(v, 0.0f), 255.0f)));
}

void ThinRecolor(Thin* t) {
    // The squared opacity becomes the top byte: 0.5 gives 0.25 and an alpha of 64. Used alone it
    // tints the background black.
    const uint32_t a = Alpha(t->opacity * t->opacity) << 24;
    t->models.SetColor(0, a);
    const float k = t->flash.value;
    // The top byte of the set colour is not used; alpha comes from the opacity alone.
    const uint32_t fg = a | Brighten((t->color >> 16) & 0xFF, k) << 16 |
                        Brighten((t->color >> 8) & 0xFF, k) << 8 | Brighten(t->color & 0xFF, k);
    t->models.SetColor(1, fg);
}

void ThinLayout(Thin* t) {
    Coord2f pos{0, 0};
    Coord2f size{0, 0};
    FrameGetRect(t->frameId, &pos, &size, nullptr, nullptr);
    const float s = FrameGetScale();
    // A scale that is not positive would break the division, so the previous size is kept.
    if (s <= 0)
        return;
    // Rounds to whole steps of the scale: a width of 10.3 at scale 0.5 is 20.6 steps, rounded to
    // 21, which gives 10.5.
    t->size = Coord2f{std::round(size.x / s) * s, std::round(size.y / s) * s};
    Invalidate(t->frameId, 0x3);
}

void ThinBuild(Thin* t, const CtlProgressDraw& d) {
    const float s = FrameGetScale();
    const float w = t->size.x;
    const float h = t->size.y;
    t->models.ClearMask(d.layerMask & 0x3);
    // The quads are made with colour 0, and ThinRecolor at the end gives them their real colour.
    if (d.layerMask & 0x1)
        t->models.Add(t->frameId, 0, QuadModel(Rect2f{0, 0, w, h}, s_shared.white, 0));
    if (d.layerMask & 0x2) {
        const float f = d.max ? float(double(d.curr) / double(d.max)) : 0.0f;
        // The fill grows in whole scale steps inside a border of one step. With w 100, scale 1 and
        // half full, n is 98 * 0.5 = 49, so the quad runs from 1 to 50. The minimum of 0.001 below
        // keeps an empty bar's quad from having zero width.
        const float n = s > 0 ? std::round((w - 2 * s) * f / s) : 0;
        t->models.Add(
            t->frameId, 1,
            QuadModel(Rect2f{s, s, s + MathMax(0.001f, n) * s, h - s}, s_shared.white, 0));
    }
    ThinRecolor(t);
}

void Thin::ClassInit() {}
void Thin::ClassTerm() {}
void Thin::Start() {
    // The bar squares its opacity itself.
    FrameSetOwnOpacity(frameId, true);
}
void Thin::Changed(uint32_t bits) {
    // Measures again as well as marking the layers, so the build uses the current size.
    if (bits & 3)
        ThinLayout(this);
}
void Thin::Build(const CtlProgressDraw& d) {
    ThinBuild(this, d);
}
bool Thin::Update(float dt) {
    // At rest there is nothing to move or recolour (the bar listens for updates all its life).
    if (flash.value == flash.target && flash.velocity == 0)
        return false;
    UiCtlProgressSpringStep(&flash, THIN_SMOOTH_SECONDS, dt);
    bool running = true;
    // Both must be small: a value near its target with speed left would still move on. Setting
    // them exactly lets the test at the top skip later updates.
    if (std::fabs(flash.value - flash.target) < THIN_REST &&
        std::fabs(flash.velocity) < THIN_REST) {
        flash.value = flash.target;
        flash.velocity = 0;
        running = false;
    }
    ThinRecolor(this);
    return running;
}
bool Thin::Insets(uint32_t, FrameInsets* insets) const {
    *insets = FrameInsets{0, 0, 0, 0};
    return true;
}
float Thin::Height() const {
    // One step of fill between two border steps.
    return 3 * FrameGetScale();
}
int Thin::Message(const FrameMsgHdr* hdr, void* p1, void* p2) {
    switch (hdr->msgId) {
    case UI_PROGRESS_THIN_MSG_FLASH:
        // Only the value jumps; any speed left from an earlier flash is kept.
        flash.value = 1;
        ThinRecolor(this);
        FrameRegisterMsg(frameId, FRAME_MSG_UPDATE);
        return 1;
    case UI_PROGRESS_THIN_MSG_SET_COLOR:
        if (Word(p1) != color) {
            color = Word(p1);
            ThinRecolor(this);
        }
        return 1;
    case FRAME_MSG_OPACITY:
        opacity = *static_cast<const float*>(p1);
        ThinRecolor(this);
        return 0;
    case FRAME_MSG_RECT_CHANGED: {
        // The base may destroy the frame, and this object with it, so the id is copied to the
        // stack first.
        const uint32_t id = frameId;
        const int result = FrameCallBaseProc(hdr, p1, p2);
        if (FrameIsValid(id))
            ThinLayout(this);
        return result;
    }
    default:
        return -1;
    }
}

// ---- Stat bar ----

constexpr float STAT_FADE_SECONDS = 0.2f;
// UiCtlProgressStatSource does not return 7, so this fill is set apart for the second value.
constexpr uint32_t STAT_SECOND_SOURCE = 7;
constexpr uint32_t STAT_DIMMED_ALPHA = 60;
constexpr float STAT_UNCLIPPED = 5000;

struct Stat final : Skin {
    float fadeLeft = 0;
    uint32_t prevSource = UI_PROGRESS_STAT_SOURCE_NONE;
    uint32_t source = UI_PROGRESS_STAT_SOURCE_NONE;
    // The second value is drawn only when below max, so the largest number means there is none.
    uint32_t second = 0xFFFFFFFF;
    int32_t rate = 0;
    // One past the last skin, meaning none chosen; teamColorId follows the same rule.
    uint32_t skin = UI_CTL_PROGRESS_STAT_SKINS;
    uint32_t teamColorId = UI_CTL_PROGRESS_COLOR_IDS;
    // Widest text measured so far. It does not shrink, so the arrows beside it keep their place
    // when the text gets shorter.
    float widestText = 0;
    // Bit 1 is the highlight and bit 2 the mark; together they pick the overlay on layer 9.
    uint32_t flags = 0;

    static void ClassInit();
    static void ClassTerm();
    void Start() override;
    void Changed(uint32_t bits);
    void Build(const CtlProgressDraw& d);
    bool Update(float dt);
    bool Insets(uint32_t styles, FrameInsets* insets) const;
    float Height() const;
    int Message(const FrameMsgHdr* hdr, void* p1, void* p2);
};

const UiCtlProgressFillSource* StatSourceRec(uint32_t index) {
    return index < UI_PROGRESS_STAT_SOURCE_NONE ? &s_shared.stat[index] : nullptr;
}

bool Dimmed(uint32_t frameId) {
    return FrameTestStyles(frameId, UI_PROGRESS_STAT_STYLE_DIMMED) != 0;
}

void StatApplyAlphas(Stat* s, uint32_t secondValue, uint32_t max) {
    // A dimmed bar has one fixed alpha on all layers and takes no part in fades.
    if (Dimmed(s->frameId)) {
        for (unsigned l = 0; l < LAYERS; ++l)
            s->models.SetAlpha(l, STAT_DIMMED_ALPHA);
        return;
    }
    // Layer 5 shows either the second value or the old source. The fade applies only in the latter
    // case, by the same comparison StatBuild uses.
    if (secondValue >= max && s->fadeLeft > 0)
        s->models.SetAlpha(5, Alpha(1 - UiCtlProgressEase(s->fadeLeft, STAT_FADE_SECONDS)));
}

void StatChooseSource(Stat* s) {
    const uint32_t next = UiCtlProgressStatSource(s->skin, s->teamColorId);
    if (next == s->source)
        return;
    s->prevSource = s->source;
    s->source = next;
    // Fades only between two real sources on a bar that is not dimmed; otherwise the new one
    // appears at once.
    if (s->prevSource != UI_PROGRESS_STAT_SOURCE_NONE && next != UI_PROGRESS_STAT_SOURCE_NONE &&
        !Dimmed(s->frameId)) {
        s->fadeLeft = STAT_FADE_SECONDS;
        FrameRegisterMsg(s->frameId, FRAME_MSG_UPDATE);
    }
    Invalidate(s->frameId, LAYER_MASK_4 | LAYER_MASK_5);
}

void StatBuild(Stat* s, const CtlProgressDraw& d) {
    const uint32_t id = s->frameId;
    const Rect2f& r = d.frameRect;
    // Testing against all bits returns the whole style word.
    const uint32_t styles = FrameTestStyles(id, 0xFFFFFFFFu);
    s->models.ClearMask(d.layerMask);
    if (d.layerMask & LAYER_MASK_4)
        BuildFill(id, &s->models, 4, r, d.curr, d.max, StatSourceRec(s->source));
    if (d.layerMask & LAYER_MASK_5) {
        // The second value has priority on layer 5, and while it is below max the previous source
        // is not drawn.
        if (s->second < d.max)
            BuildFill(id, &s->models, 5, r, s->second, d.max, StatSourceRec(STAT_SECOND_SOURCE));
        else if (s->fadeLeft > 0)
            BuildFill(id, &s->models, 5, r, d.curr, d.max, StatSourceRec(s->prevSource));
    }
    if (d.layerMask & LAYER_MASK_6) {
        if (styles & UI_PROGRESS_STAT_STYLE_WIDE_FRAME)
            ArtOnLayer(id, &s->models, 6, Grow(r, 7, 2, 7, 2), 205437, Coord2u{32, 32}, nullptr,
                       FRAME_ART_TEX);
        else
            ArtOnLayer(id, &s->models, 6, Grow(r, 2, 2, 2, 2), 205438, Coord2u{16, 16}, nullptr,
                       FRAME_ART_TEX);
    }
    if (d.layerMask & LAYER_MASK_8) {
        float textWidth = 0;
        const bool always = styles & UI_PROGRESS_STAT_STYLE_TEXT_ALWAYS;
        if (d.text && (always || TextFits(id, r))) {
            Rect2f tr{r.x0, r.y0 + 1, r.x1, r.y1 + 1};
            // Widening both sides by the same amount keeps the text centred but lets it run past a
            // narrow bar.
            if (always) {
                tr.x0 -= STAT_UNCLIPPED;
                tr.x1 += STAT_UNCLIPPED;
            }
            const Coord2f extent = CtlTextMeasureText(id, d.text, TextLength(d.text), tr,
                                                      BAR_TEXT_LAYOUT, BAR_FONT, 16, nullptr);
            s->widestText = MathMax(s->widestText, extent.x);
            textWidth = s->widestText;
            DrawText(id, &s->models, 8, d.text, tr, 16);
        }
        DrawRateArrows(id, &s->models, 8, r, s->rate, textWidth);
    }
    if ((d.layerMask & LAYER_MASK_9) && s->flags) {
        // Flags 1 give 205439, 2 give 205440 and 3 give 205441.
        const uint32_t art = (s->flags & 2) ? ((s->flags & 1) ? 205441 : 205440) : 205439;
        ArtOnLayer(id, &s->models, 9, Grow(r, 2, 2, 2, 2), art, Coord2u{16, 16}, nullptr,
                   FRAME_ART_TEX);
    }
    StatApplyAlphas(s, s->second, d.max);
}

// Rebuilds the overlay only when the bit really changes.
void StatSetFlag(Stat* s, uint32_t bit, bool on) {
    const uint32_t flags = on ? s->flags | bit : s->flags & ~bit;
    if (flags != s->flags) {
        s->flags = flags;
        Invalidate(s->frameId, LAYER_MASK_9);
    }
}

void Stat::ClassInit() {
    StatClassInit();
}
void Stat::ClassTerm() {
    ReleaseSources(&s_shared.statList, s_shared.stat, UI_PROGRESS_STAT_SOURCE_NONE);
    RateArrowsRelease();
}
void Stat::Start() {}
void Stat::Changed(uint32_t bits) {
    uint32_t mask = 0;
    // Bit 2 touches both fill layers and bit 1 the main one only. The text sits on layer 8 here,
    // where the action bar has it on layer 6.
    if (bits & 2)
        mask |= LAYER_MASK_4 | LAYER_MASK_5;
    if (bits & 1)
        mask |= LAYER_MASK_4;
    if (bits & 4)
        mask |= LAYER_MASK_8;
    Invalidate(frameId, mask);
}
void Stat::Build(const CtlProgressDraw& d) {
    StatBuild(this, d);
}
bool Stat::Update(float dt) {
    if (fadeLeft <= 0)
        return false;
    fadeLeft = MathMax(0.0f, fadeLeft - dt);
    // At the end the old source is dropped by a rebuild. Until then the alpha alone changes, and
    // max is asked from the control because no draw request is at hand.
    if (fadeLeft == 0)
        Invalidate(frameId, LAYER_MASK_5);
    else
        StatApplyAlphas(this, second, AskBase(frameId, CTL_PROGRESS_MSG_GET_MAX));
    return fadeLeft > 0;
}
bool Stat::Insets(uint32_t styles, FrameInsets* insets) const {
    // The wide frame leaves the insets to the base control.
    if (styles & UI_PROGRESS_STAT_STYLE_WIDE_FRAME)
        return false;
    *insets = FrameInsets{2, 2, 2, 2};
    return true;
}
float Stat::Height() const {
    return LineHeight(frameId);
}
int Stat::Message(const FrameMsgHdr* hdr, void* p1, void*) {
    switch (hdr->msgId) {
    case UI_PROGRESS_STAT_MSG_SET_HIGHLIGHT:
        StatSetFlag(this, 1, Word(p1) != 0);
        return 1;
    case UI_PROGRESS_STAT_MSG_SET_MARK:
        StatSetFlag(this, 2, Word(p1) != 0);
        return 1;
    case UI_PROGRESS_STAT_MSG_SET_SECOND:
        if (Word(p1) != second) {
            second = Word(p1);
            Invalidate(frameId, LAYER_MASK_5);
        }
        return 1;
    case UI_PROGRESS_STAT_MSG_SET_RATE:
        if (int32_t(Word(p1)) != rate) {
            rate = int32_t(Word(p1));
            Invalidate(frameId, LAYER_MASK_8);
        }
        return 1;
    case UI_PROGRESS_STAT_MSG_SET_SKIN:
    case UI_PROGRESS_STAT_MSG_SET_TEAM_COLOR: {
        const bool isSkin = hdr->msgId == UI_PROGRESS_STAT_MSG_SET_SKIN;
        const uint32_t value = Word(p1);
        // A value equal to the count is accepted and means none, which is also the starting value.
        if (value > (isSkin ? UI_CTL_PROGRESS_STAT_SKINS : UI_CTL_PROGRESS_COLOR_IDS)) {
            LogMsg(LOG_ERROR, "Stat bar: %s %u out of range", isSkin ? "skin" : "team colour",
                   value);
            return 1;
        }
        (isSkin ? skin : teamColorId) = value;
        // Skin and team colour decide the source together, so it is chosen again after either
        // changes.
        StatChooseSource(this);
        return 1;
    }
    default:
        return -1;
    }
}

// ---- Bullet ----

constexpr uint32_t BULLET_ART = 108147;

int BulletProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    switch (hdr->msgId) {
    case FRAME_MSG_GET_BASE_CLASS:
        static_cast<FrameBaseQuery*>(p1)->baseProc = CtlImageListProc;
        return 0;
    case FRAME_MSG_CLASS_INIT:
        // One list with two images serves all bullets and lasts as long as the class.
        s_shared.bulletList = UiCtlArtImageList(FRAME_GR_FORMAT_ARGB8888, 7, 26, Coord2u{13, 13},
                                                Coord2u{32, 16}, BULLET_ART, 2);
        return 0;
    case FRAME_MSG_CLASS_TERM:
        s_shared.bulletList = HandleCloseSafe(s_shared.bulletList);
        return 0;
    case FRAME_MSG_CREATE: {
        const int result = FrameCallBaseProc(hdr, p1, p2);
        // The base has to create the control before an image can be set, and the frame may no
        // longer be valid after that call.
        if (s_shared.bulletList && FrameIsValid(hdr->frameId))
            CtlImageListSetImage(hdr->frameId, s_shared.bulletList, 0);
        return result;
    }
    case UI_BULLET_MSG_SET_STATE:
        // A nonzero state shows image 0, which is also the image set at creation; zero shows image
        // 1.
        FrameSendMsg(hdr->frameId, CTL_IMAGELIST_MSG_SET_INDEX,
                     reinterpret_cast<void*>(uintptr_t(Word(p1) ? 0 : 1)), nullptr);
        return 1;
    case FRAME_MSG_GET_INSETS:
        *static_cast<FrameInsets*>(p2) = FrameInsets{0, 0, 2, 0};
        return 0;
    case FRAME_MSG_MEASURE:
        *static_cast<FrameMsgMeasure*>(p1)->result = Coord2f{10, 10};
        return 1;
    default:
        break;
    }
    return FrameCallBaseProc(hdr, p1, p2);
}

} // namespace uictlprogress
} // namespace

// ---- Shared algorithms ----

float UiCtlProgressEase(float timeLeft, float duration) {
    // No duration counts as finished and avoids a division by zero.
    if (duration <= 0)
        return 1;
    // Progress from 0 to 1, then smoothed to start and end gently. With half the time left the
    // result is 0.5, with a quarter left 0.84375.
    const float x = Clamp01(1 - timeLeft / duration);
    return x * x * (3 - 2 * x);
}

uint32_t UiCtlProgressFadeColor(uint32_t from, uint32_t to, float timeLeft, float duration) {
    if (timeLeft <= 0)
        return to;
    const float k = UiCtlProgressEase(timeLeft, duration);
    uint32_t out = 0;
    // Blends the four bytes separately, alpha included. Halfway from 0x00 to 0xFF is 127.5,
    // rounded to 128.
    for (unsigned shift = 0; shift < 32; shift += 8) {
        const float a = float((from >> shift) & 0xFF);
        const float b = float((to >> shift) & 0xFF);
        out |= uint32_t(std::lround(a + k * (b - a))) << shift;
    }
    return out;
}

void UiCtlProgressFillGeometry(const Rect2f& r, uint32_t value, uint32_t max,
                               const UiCtlProgressFillSource& f, UiCtlProgressFillMesh* mesh) {
    const float w = float(f.width);
    const float fraction = max ? float(double(value) / double(max)) : 0.0f;
    // The edge may end before it starts, as with 6 and 5, giving -1. Subtracting the unsigned
    // values directly would wrap.
    const float e = float(int64_t(f.edgeEnd) - int64_t(f.edgeStart));
    const float usable = (r.x1 - r.x0) - e;
    // Places the art's moving edge. With width 256, edge 180 to 186 and x from 0 to 406, usable is
    // 400 and half full gives p = 200. The art then spans s0 = 20 to s1 = 206 + 70 = 276.
    const float p = std::round(r.x0 + fraction * usable);
    const float s0 = MathMin(p, p + e) - float(f.edgeStart);
    const float s1 = MathMax(p, p + e) + (w - float(f.edgeEnd));
    const float du = f.u1 - f.u0;
    // Cuts the art to the bar. At value 0 in the same example s0 is -180, so c0 is 0 and its u
    // starts 180/256 of the way in.
    const float c0 = MathMax(r.x0, s0);
    const float c1 = MathMin(r.x1, s1);
    struct Column {
        float x, u;
    };
    Column cols[4];
    unsigned n = 0;
    // Where the art does not reach the bar's end, an extra column with the same u as its neighbour
    // stretches the outermost texels. The example has columns at 0, 20, 276 and 406.
    if (s0 > r.x0)
        cols[n++] = Column{r.x0, f.u0};
    cols[n++] = Column{c0, w > 0 ? f.u0 + (c0 - s0) / w * du : f.u0};
    cols[n++] = Column{c1, w > 0 ? f.u1 - (s1 - c1) / w * du : f.u1};
    if (s1 < r.x1)
        cols[n++] = Column{r.x1, f.u1};
    // There are 2 to 4 columns with two vertices each, so at most 8 vertices and 18 indices.
    mesh->vertexCount = 2 * n;
    mesh->indexCount = 0;
    for (unsigned i = 0; i < n; ++i) {
        mesh->vertices[2 * i] = FrameModelVertex{cols[i].x, r.y1, 0, cols[i].u, f.v0};
        mesh->vertices[2 * i + 1] = FrameModelVertex{cols[i].x, r.y0, 0, cols[i].u, f.v1};
        if (i == 0)
            continue;
        const auto a = uint16_t(2 * (i - 1));
        const auto b = uint16_t(2 * i);
        // Joins a column to the one before it with two triangles, which is why the first column
        // adds none.
        const uint16_t quad[6] = {a, uint16_t(a + 1), b, b, uint16_t(a + 1), uint16_t(b + 1)};
        for (uint16_t q : quad)
            mesh->indices[mesh->indexCount++] = q;
    }
}

// Moves the value towards its target without a set end time. The smooth time must not be 0.
void UiCtlProgressSpringStep(UiCtlProgressSpring* s, float smoothTime, float dt) {
    const float omega = 2 / smoothTime;
    const float x = omega * dt;
    // Approximates exp(-x) by the start of its series, which keeps k between 0 and 1 for long
    // steps too.
    const float k = 1 / (1 + x + x * x / 2 + x * x * x / 6);
    const float d = s->value - s->target;
    // Uses the old value and speed, so it has to precede both writes. From 1 to 0 at rest, with
    // smooth time 0.5 and dt 0.25, k is 0.375, the new value 0.75 and the speed -1.5.
    const float t = dt * (s->velocity + omega * d);
    s->value = s->target + k * (d + t);
    s->velocity = k * (s->velocity - omega * t);
}

bool UiCtlProgressHighlightStep(float* time, float dt, float* alpha) {
    constexpr float IN = 0.2f;
    constexpr float OUT = 1.0f;
    *time += dt;
    // Rises while the time left shrinks: at 0.1 seconds alpha is 0.5.
    if (*time < IN) {
        *alpha = UiCtlProgressEase(IN - *time, IN);
        return true;
    }
    // Here the time passed is given as the time left, which runs the curve backwards. Alpha falls
    // from 1 at 0.2 seconds through 0.5 at 0.7 to the end at 1.2.
    if (*time < IN + OUT) {
        *alpha = UiCtlProgressEase(*time - IN, OUT);
        return true;
    }
    *alpha = 0;
    return false;
}

uint32_t UiCtlProgressStatSource(uint32_t skin, uint32_t teamColorId) {
    // Without a team colour skins 0 to 6 map to themselves, while 7 and 8 become 8 and 9. Index 7
    // is skipped because it is the second value's fill.
    if (teamColorId >= UI_CTL_PROGRESS_COLOR_IDS) {
        if (skin <= 6)
            return skin;
        if (skin == 7)
            return 8;
        if (skin == 8)
            return 9;
        return UI_PROGRESS_STAT_SOURCE_NONE;
    }
    // Only skin 5 has team versions, so colour 3 gives 13. Another skin combined with a team
    // colour has no source.
    return skin == 5 ? 10 + teamColorId : UI_PROGRESS_STAT_SOURCE_NONE;
}

unsigned UiCtlProgressRateArrows(const Rect2f& r, int32_t count, float textWidth, Rect2f* rects,
                                 unsigned maxRects) {
    if (count == 0)
        return 0;
    const float h = r.y1 - r.y0;
    // Arrows keep a 10 to 16 shape: a bar 16 high gets arrows 10 wide.
    const float w = h * 10.0f / 16.0f;
    if (w <= 0)
        return 0;
    const float centre = (r.x0 + r.x1) / 2;
    // Distance from the centre to the first arrow. Text 40 wide with w 10 gives 30, which leaves
    // one arrow width free; without text it is 15.
    const float half = textWidth > 0 ? (textWidth + 2 * w) / 2 : 3 * w / 2;
    // Widened before negating, since the lowest int32_t has no positive counterpart.
    const uint32_t n = count > 0 ? uint32_t(count) : uint32_t(-int64_t(count));
    const float nw = float(n) * w;
    unsigned drawn = 0;
    if (count > 0) {
        // Starts right of the centre, or further left if the row would otherwise come closer than
        // w to the right end. For x from 0 to 200, w 10, count 3 and no text it is min(160, 115),
        // so arrows start at 115, 125 and 135.
        const float start = MathMin(r.x1 - (w + nw), centre + half);
        for (uint32_t i = 0; i < n && drawn < maxRects; ++i) {
            const float x0 = start + float(i) * w;
            // Stops at the first arrow that would leave the bar, so no arrow is cut.
            if (x0 < r.x0 || x0 + w > r.x1)
                break;
            rects[drawn++] = Rect2f{x0, r.y0, x0 + w, r.y1};
        }
    } else {
        // Mirror image for a negative count, placed leftwards from this edge. With the same
        // numbers and count -3 it is max(40, 85), giving arrows that end at 85, 75 and 65.
        const float right = MathMax(r.x0 + w + nw, centre - half);
        for (uint32_t i = 0; i < n && drawn < maxRects; ++i) {
            const float x1 = right - float(i) * w;
            if (x1 - w < r.x0 || x1 > r.x1)
                break;
            rects[drawn++] = Rect2f{x1 - w, r.y0, x1, r.y1};
        }
    }
    return drawn;
}

void UiCtlProgressInstall(const UiCtlProgressProcs* procs) {
    // The table is read when the stat class builds its team fills, so a replacement must be in
    // place before that class starts.
    uictlprogress::s_procs.Install(procs);
}

int UiCtlProgressActionProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    return uictlprogress::SkinProc<uictlprogress::Action>(hdr, p1, p2);
}
int UiCtlProgressFillProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    return uictlprogress::SkinProc<uictlprogress::Fill>(hdr, p1, p2);
}
int UiCtlProgressThinProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    return uictlprogress::SkinProc<uictlprogress::Thin>(hdr, p1, p2);
}
int UiCtlProgressStatProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    return uictlprogress::SkinProc<uictlprogress::Stat>(hdr, p1, p2);
}
int UiCtlBulletProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    return uictlprogress::BulletProc(hdr, p1, p2);
}
