/*
 * Puts overlays on a skill icon through one message procedure per kind of overlay. Four procedures
 * keep a state object per frame; the duration bar passes its figures on to a child frame, and the
 * unavailable veil draws from shared data alone. A message with new figures changes the state and
 * invalidates the layers it touches, and the next FRAME_MSG_UPDATE_CONTENT runs the base procedure
 * and then fills those layers. Image lists are shared statics, made at class init and closed at
 * class term, while models, materials and message registrations belong to one frame and are given
 * up by its OnDestroy at the latest.
 */
#include "ui/game/skills/controls/gmctlskmarks.h"

#include "base/rtl/handle.h"
#include "base/rtl/log.h"
#include "base/rtl/math.h"
#include "base/rtl/random.h"
#include "base/util/file.h"
#include "controls/ctlprogress.h"
#include "event/frame/frame.h"
#include "event/frame/frame_seams.h"
#include "event/frame/frameapi.h"
#include "event/frame/framecontent.h"
#include "event/frame/frameimagelist.h"
#include "event/frame/frameinput.h"
#include "event/frame/framemodel.h"
#include "ui/controls/uictlprogress.h"
#include "ui/game/skills/controls/gmctlskeffects.h"
#include "ui/game/skills/controls/gmctlskstat.h"
#include "ui/game/hud/gmclock.h"
#include "ui/game/screen/gmctlbase.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iterator>

namespace gmctlskmarks {

// Used as a temporary inside a call: the text lives until the full expression ends, so a callee
// can read it during the call, but the pointer must not be kept afterwards.
struct MarkArtPath {
    char16_t text[FILE_ID_PATH_CHARS];
    explicit MarkArtPath(uint32_t fileId) { FileIdToPath(fileId, text); }
};

// The art size comes before the image size here and after it in FrameImageListCreate, so the two
// must not be swapped. As an example, 256 x 256 art cut into 64 x 64 images holds 4 x 4 = 16 of
// them.
HANDLE MakeMarkList(uint32_t fileId, Coord2u art, Coord2u image, uint32_t images, uint32_t format,
                    uint32_t texOp, uint32_t flags) {
    return FrameImageListCreate(format, texOp, flags, image, art, MarkArtPath(fileId).text, images);
}

// Gives the content parameters only when the wanted layer is being rebuilt. A null p1 and a mask
// without the bit both give null, so callers have one test to make.
const FrameUpdateContentParams* MarkContent(void* p1, uint32_t bit) {
    const auto* u = static_cast<const FrameUpdateContentParams*>(p1);
    return u && (u->layerMask & bit) ? u : nullptr;
}

// ---- Adrenaline fill ----

HANDLE s_adrenalineList = nullptr;

// The fill's image at the fill line: the top `fraction` of the image from the lower edge up
// to the line, and the image's top row stretched over the rest of the icon.
void DrawAdrenaline(uint32_t frameId, const GmCtlAdrenalineFill& fill, const Rect2f& c) {
    Coord2f size = {0, 0}, pos = {0, 0};
    // The call fills size and pos with the image's place in its texture; the texture rectangles
    // below are measured from them.
    HANDLE material =
        FrameSeamsGet().imageListGetImage(s_adrenalineList, fill.anim.frameIndex, &size, &pos);
    if (!material)
        return;
    const float line = c.y0 + GmCtlAdrenalineFillLine(fill, c.y1 - c.y0);
    // The line splits the icon into two rectangles. When it lies on an edge one of them has no
    // height and is left out, so an icon can take one model instead of two.
    if (line < c.y1)
        FrameSetLayerModel(frameId, Rect2f{c.x0, line, c.x1, c.y1}, material, Coord2f{size.x, 0},
                           pos, 0, nullptr);
    if (line > c.y0)
        FrameSetLayerModel(frameId, Rect2f{c.x0, c.y0, c.x1, line}, material,
                           Coord2f{size.x, size.y * fill.fraction}, pos, 0, nullptr);
    // The material handle was obtained for this draw alone, so it is closed here; the early return
    // above had none to close.
    HandleCloseSafe(material);
}

// ---- Unavailable veil: one 56 x 56 image copied from the corner of its texture ----

constexpr uint32_t MARK_UNAVAILABLE_FORMAT = 15;
constexpr uint32_t MARK_UNAVAILABLE_OP = 7;
constexpr uint32_t MARK_UNAVAILABLE_FLAGS = 0x19A;
constexpr uint32_t MARK_UNAVAILABLE_TEXTURE_FLAGS = 16;
constexpr Coord2u MARK_UNAVAILABLE_SIZE = {56, 56};
HANDLE s_unavailableList = nullptr;
// Index of the list's single image, valid only while s_unavailableFilled is true.
uint32_t s_unavailableImage = 0;
bool s_unavailableFilled = false;

// Makes the list and its one blank image first, then loads the texture and copies it in. The
// caller checks that no list exists yet, as a second run would overwrite the handle.
void MakeUnavailableList() {
    s_unavailableList = FrameImageListCreateEmpty(MARK_UNAVAILABLE_FORMAT, MARK_UNAVAILABLE_OP,
                                                  MARK_UNAVAILABLE_FLAGS, MARK_UNAVAILABLE_SIZE);
    s_unavailableImage = FrameImageListNewImage(s_unavailableList);
    const FrameRendererProcs& gr = FrameRendererGet();
    HANDLE texture = gr.grTextureLoad(MarkArtPath(GM_CTL_SKILL_UNAVAILABLE_TEXTURE).text,
                                      MARK_UNAVAILABLE_TEXTURE_FLAGS);
    // The list exists even when the texture fails to load, so its handle can't tell whether there
    // is a picture. This flag does, and it keeps the blank image from being drawn.
    s_unavailableFilled = texture != nullptr;
    if (!texture) {
        LogMsg(LOG_ERROR, "Skill unavailable veil: texture %u did not load",
               GM_CTL_SKILL_UNAVAILABLE_TEXTURE);
        return;
    }
    FrameImageListSetImage(s_unavailableList, s_unavailableImage, texture, Coord2u{0, 0}, 0, 0);
    // The texture was needed only as the source of the copy, so this load's reference is dropped
    // once the image is set.
    gr.grTextureRelease(texture);
}

// ---- Recharge clock: a clock wipe over the part still recharging ----

struct RechargeState final : CUiCtl {
    void OnCreate(void* const*) override;
    void OnDestroy() override;

    // Holds the time and builds the fan; the other fields track what was last drawn from it and
    // whether updates are registered.
    GmClock clock{0.0f};
    FrameModel* model = nullptr;
    uint32_t drawn = 0; // the clock's version the model shows
    // True exactly while FRAME_MSG_UPDATE is registered for the frame, which keeps registering and
    // unregistering in pairs.
    bool running = false;
};

// The model over the unit square follows the clock's fan; a new fan makes a new model.
void RechargeRedraw(uint32_t frameId, RechargeState* r) {
    // The model test comes first because a fresh state has drawn = 0, which alone could match the
    // clock's version and leave the frame without a model.
    if (r->model && r->drawn == r->clock.Version())
        return;
    if (r->model)
        FrameRendererGet().modelRelease(r->model);
    // Drawn over the unit square, the model doesn't depend on the icon's size; the content update
    // scales it with a matrix, so a resize needs no new fan.
    r->model = r->clock.Draw(Rect2f{0, 0, 1.0f, 1.0f});
    r->drawn = r->clock.Version();
    FrameInvalidateContentLayers(frameId, 1u);
}

// Makes the first model at creation, so a content update that comes before any times are set
// already has something to show.
void RechargeState::OnCreate(void* const*) {
    RechargeRedraw(FrameId(), this);
}

// A run that ended has already unregistered its updates, so only a frame destroyed in mid-run does
// it here. The last model is released in either case.
void RechargeState::OnDestroy() {
    if (running)
        FrameUnregisterMsg(FrameId(), FRAME_MSG_UPDATE);
    if (model)
        FrameRendererGet().modelRelease(model);
}

// ---- Requirement marks ----

enum : unsigned { REQ_PROVIDED, REQ_REQUIRED, REQ_WEAPON, REQ_FAILED, REQ_LISTS };
// Shared by all requirement frames and indexed by the enum above; drawing tests each entry, so a
// missing list leaves out just its own mark.
HANDLE s_reqLists[REQ_LISTS] = {};

// The values are table indices in which the NO_LINK and NO_WEAPON constants stand for an absent
// mark. A new frame starts with failed = 1, so it shows the failed mark until a set message clears
// it.
struct RequirementState {
    uint32_t provided = GM_CTL_SKILL_NO_LINK;
    uint32_t required = GM_CTL_SKILL_NO_LINK;
    uint32_t weapon = GM_CTL_SKILL_NO_WEAPON;
    uint32_t failed = 1;
};

struct RequirementMarks final : CUiCtl {
    RequirementState state;
};

// Draws on two layers and tests the mask for each: the failed mark on layer 0 and the small corner
// marks on layer 5, whose bit is 0x20.
void DrawRequirements(uint32_t frameId, const RequirementState& r,
                      const FrameUpdateContentParams& u) {
    const Rect2f& c = u.clientRect;
    const float w = c.x1 - c.x0, h = c.y1 - c.y0;
    // Written as negated comparisons so that a NaN size is turned away along with zero and
    // negative ones.
    if (!(w > 0.0f) || !(h > 0.0f))
        return;
    if ((u.layerMask & 1u) && r.failed && s_reqLists[REQ_FAILED])
        FrameSetLayerImage(frameId, c, s_reqLists[REQ_FAILED], 0, 0, nullptr);
    if (!(u.layerMask & 0x20u))
        return;
    uint32_t image = 0;
    // On a 56 x 56 icon at the origin 4/7 is 32, so the mark fills (24, 24) to (56, 56), the size
    // of one image in its list.
    if (GmCtlSkillProvidedLinkImage(r.provided, &image) && s_reqLists[REQ_PROVIDED])
        FrameSetLayerImage(frameId, Rect2f{c.x1 - 4 * w / 7, c.y1 - 4 * h / 7, c.x1, c.y1},
                           s_reqLists[REQ_PROVIDED], image, 5, nullptr);
    // A weapon takes the left side in place of the required link, even when its image isn't found.
    // On a 56 x 56 icon at the origin its rectangle is 21 x 64, from y = -8 to 56, so it rises 8
    // above the icon.
    if (r.weapon != GM_CTL_SKILL_NO_WEAPON) {
        if (GmCtlSkillWeaponImage(r.weapon, &image) && s_reqLists[REQ_WEAPON])
            FrameSetLayerImage(frameId, Rect2f{0, c.y1 - 8 * h / 7, 3 * w / 8, c.y1},
                               s_reqLists[REQ_WEAPON], image, 5, nullptr);
    } else if (GmCtlSkillRequiredLinkImage(r.required, &image) && s_reqLists[REQ_REQUIRED]) {
        FrameSetLayerImage(frameId, Rect2f{0, c.y1 - 4 * h / 7, 4 * w / 7, c.y1},
                           s_reqLists[REQ_REQUIRED], image, 5, nullptr);
    }
}

// ---- Capture flourish: fades in, holds and fades out, then goes ----

constexpr uint32_t MARK_CAPTURE_OP = 4;
constexpr uint32_t MARK_CAPTURE_LAYER_FLAGS = 410;
constexpr uint32_t MARK_CAPTURE_MATERIAL_FLAGS = 992;
constexpr uint32_t MARK_CAPTURE_TEXTURE_FLAGS = 0;
constexpr uint32_t MARK_CAPTURE_RENDER_LAYER = 6;
constexpr uint32_t MARK_CAPTURE_LAYER = 4;
// The mask form of layer 4, which is 0x10. Invalidating and mask tests take this bit, while
// setting the models takes the plain layer number.
constexpr uint32_t MARK_CAPTURE_LAYER_BIT = 1u << MARK_CAPTURE_LAYER;
// Three squares of four vertices, two triangles each: 0 to 3, 4 to 7 and 8 to 11. The highest
// index is 11, so the vertex array must hold at least 12 entries in this order.
constexpr uint16_t MARK_CAPTURE_INDICES[] = {0, 2, 1, 0, 3, 2, 4, 6,  5,  4, 7,  6,
                                             8, 10, 9, 8, 11, 10};

// Three squares of the art that grow, shrink and turn over the icon for three seconds.
struct CaptureEffect final : CUiCtl {
    void OnCreate(void* const*) override;
    void OnDestroy() override;

    HANDLE material = nullptr;
    FrameModel* model = nullptr;
    // Seconds played so far; it alone decides the shape, the brightness and the end of the effect.
    float elapsed = 0.0f;
    // The client rectangle the model was last built for. It is empty until the first content
    // update, which sees the difference and builds again.
    Rect2f rect{0, 0, 0, 0};
};

// On failure the material stays null and nothing is drawn, but the effect still counts its time
// and destroys its frame as usual.
void CaptureLoad(CaptureEffect* e) {
    const FrameRendererProcs& gr = FrameRendererGet();
    HANDLE texture =
        gr.grTextureLoad(MarkArtPath(GM_CTL_SKILL_CAPTURE_ART).text, MARK_CAPTURE_TEXTURE_FLAGS);
    if (!texture) {
        LogMsg(LOG_ERROR, "Skill capture: art %u cannot be loaded", GM_CTL_SKILL_CAPTURE_ART);
        return;
    }
    e->material = gr.grMaterialCreate(texture, MARK_CAPTURE_OP, MARK_CAPTURE_LAYER_FLAGS,
                                      MARK_CAPTURE_MATERIAL_FLAGS, 0);
    gr.grTextureRelease(texture);
}

// Releases the model before the material it was made with, and clears both pointers so that a
// second call does nothing.
void CaptureFree(CaptureEffect* e) {
    const FrameRendererProcs& gr = FrameRendererGet();
    if (e->model)
        gr.modelRelease(e->model);
    if (e->material)
        gr.grMaterialRelease(e->material);
    e->model = nullptr;
    e->material = nullptr;
}

// The squares move every frame: the model is made again over the frame's rect.
void CaptureBuild(CaptureEffect* e) {
    if (!e->material)
        return;
    const FrameRendererProcs& gr = FrameRendererGet();
    FrameModelVertex v[GM_CTL_SKILL_CAPTURE_VERTICES];
    // The vertices come out relative to a rectangle of this size at the origin; the loop then
    // moves them to the frame's place. With x0 = 10, a vertex at 5 lands at 15.
    GmCtlSkillCaptureVertices(e->elapsed, e->rect.x1 - e->rect.x0, e->rect.y1 - e->rect.y0, v);
    for (FrameModelVertex& p : v) {
        p.x += e->rect.x0;
        p.y += e->rect.y0;
    }
    FrameModel* model = gr.grModelCreate(v, GM_CTL_SKILL_CAPTURE_VERTICES, MARK_CAPTURE_INDICES,
                                         uint32_t(std::size(MARK_CAPTURE_INDICES)), e->material,
                                         MARK_CAPTURE_RENDER_LAYER, FRAME_MODEL_DEBUG_ID);
    // The old model goes even when the new one could not be made. The pointer is then null, and
    // the content update tries again.
    if (e->model)
        gr.modelRelease(e->model);
    e->model = model;
    if (model) {
        // One byte is repeated in all four channels, so alpha and colour fade together. A
        // brightness of 0.5 gives floor(127.5) = 127, which is 0x7F7F7F7F.
        const uint32_t b = uint32_t(std::floor(GmCtlSkillCaptureBrightness(e->elapsed) * 255));
        gr.modelSetColor(model, b << 24 | b << 16 | b << 8 | b);
    }
}

} // namespace gmctlskmarks
using namespace gmctlskmarks;

// Cleans up the input: a NaN or negative total becomes 0, while an infinite one is kept and means
// a clock without end. An elapsed time that comes out NaN or infinite starts again at 0.
void GmCtlRechargeSet(GmCtlRechargeClock* clock, float remaining, float total) {
    clock->total = std::isnan(total) ? 0.0f : std::max(0.0f, total);
    clock->elapsed = GmCtlRechargeElapsed(remaining, total);
    if (std::isnan(clock->elapsed) || std::isinf(clock->elapsed))
        clock->elapsed = 0.0f;
}

// Time moves only for dt above 0, so a negative or NaN step changes nothing. With total 10,
// elapsed 9.5 and dt 0.5 the sum is 10, and reaching the total counts as finished. An infinite
// total leaves elapsed alone.
bool GmCtlRechargeAdvance(GmCtlRechargeClock* clock, float dt) {
    if (std::isinf(clock->total))
        return false;
    if (dt > 0.0f)
        clock->elapsed += dt;
    return clock->elapsed >= clock->total;
}

// The two special totals are settled before the division: infinite is fully covered, and zero is
// uncovered and would otherwise divide by zero. With elapsed 2.5 of 10 the result is 0.75; elapsed
// beyond the total clamps to 0.
float GmCtlRechargeCovered(const GmCtlRechargeClock& clock) {
    if (std::isinf(clock.total))
        return 1.0f;
    if (!(clock.total > 0.0f))
        return 0.0f;
    return std::clamp(1.0f - clock.elapsed / clock.total, 0.0f, 1.0f);
}

void CaptureEffect::OnCreate(void* const*) {
    CaptureLoad(this);
    FrameSetMouseFlags(FrameId(), 0, 0xFFFFFFFFu);
    // This message is the effect's only source of time; without it the flourish would neither move
    // nor end.
    FrameRegisterMsg(FrameId(), FRAME_MSG_DRAW_BEGIN);
}

// Stops the per-draw message first, then frees the model and material that its handler rebuilds
// and uses.
void CaptureEffect::OnDestroy() {
    FrameUnregisterMsg(FrameId(), FRAME_MSG_DRAW_BEGIN);
    CaptureFree(this);
}

// The adrenaline fill of a skill, its animation running from the frame's creation.
struct AdrenalineMark final : CUiCtl {
    void OnCreate(void* const*) override {
        // Random starting values, so marks created together need not animate in step.
        fill.anim = GmCtlSkillAnimStart(RandomUnsigned(), RandomFloatRange(0, 1));
        FrameRegisterMsg(FrameId(), FRAME_MSG_UPDATE);
    }
    void OnDestroy() override { FrameUnregisterMsg(FrameId(), FRAME_MSG_UPDATE); }

    GmCtlAdrenalineFill fill;
};

// The mark can be null, so every use of the fill is guarded. The two set messages end here with 0,
// while class, update and unhandled messages go on to UiCtlProc, which looks after the mark
// object.
int SkillAdrenalineProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    AdrenalineMark* mark = GmCtlFind<AdrenalineMark>(hdr);
    GmCtlAdrenalineFill* fill = mark ? &mark->fill : nullptr;
    switch (hdr->msgId) {
    case FRAME_MSG_CLASS_INIT:
        // The list serves every adrenaline mark, so it is made once and a repeated class init
        // keeps the one it has.
        if (!s_adrenalineList)
            s_adrenalineList = MakeMarkList(143772, {256, 256}, {64, 64}, 16, 15, 13, 0x18A);
        break;
    case FRAME_MSG_CLASS_TERM:
        s_adrenalineList = HandleCloseSafe(s_adrenalineList);
        break;
    case GM_CTL_SKILL_ADRENALINE_MSG_SET_FRACTION:
        // Redraws only when the setter reports a change, so sending the same fraction again can
        // cost no redraw.
        if (fill && p1 && GmCtlAdrenalineSetFraction(fill, *static_cast<const float*>(p1)))
            FrameInvalidateContentLayers(hdr->frameId, 1u);
        return 0;
    case GM_CTL_SKILL_ADRENALINE_MSG_SET_DECAY:
        if (fill && p1) {
            GmCtlAdrenalineSetDecay(fill, *static_cast<const float*>(p1));
            FrameInvalidateContentLayers(hdr->frameId, 1u);
        }
        return 0;
    case FRAME_MSG_UPDATE:
        if (fill && p1 &&
            GmCtlAdrenalineAdvance(fill, static_cast<const FrameMsgUpdate*>(p1)->elapsed))
            FrameInvalidateContentLayers(hdr->frameId, 1u);
        break;
    case FRAME_MSG_UPDATE_CONTENT: {
        // The base procedure runs first and its result is returned after the fill is drawn.
        // Returning here also avoids the UiCtlProc call below, which would handle the message a
        // second time.
        const int result = FrameCallBaseProc(hdr, p1, p2);
        const auto* u = MarkContent(p1, 1u);
        if (fill && u && s_adrenalineList)
            DrawAdrenaline(hdr->frameId, *fill, u->clientRect);
        return result;
    }
    default:
        break;
    }
    return UiCtlProc<AdrenalineMark>(hdr, p1, p2);
}

int SkillCaptureEffectProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    CaptureEffect* effect = GmCtlFind<CaptureEffect>(hdr);
    switch (hdr->msgId) {
    case FRAME_MSG_DRAW_BEGIN:
        if (effect && p1) {
            const float dt = *static_cast<const float*>(p1);
            // One infinite step would end the effect at once, and a NaN would stay in the sum and
            // stop it from ever ending, so both are skipped.
            if (std::isfinite(dt) && dt > 0)
                effect->elapsed += dt;
            if (effect->elapsed > GM_CTL_SKILL_CAPTURE_SECONDS) {
                // Destroying the frame runs OnDestroy, which frees the model, so the effect must
                // not be touched after this call.
                FrameDestroy(hdr->frameId); // played once
                return 0;
            }
            CaptureBuild(effect);
            FrameInvalidateContentLayers(hdr->frameId, MARK_CAPTURE_LAYER_BIT);
        }
        return 0;
    case FRAME_MSG_UPDATE_CONTENT: {
        const int result = FrameCallBaseProc(hdr, p1, p2);
        const auto* u = MarkContent(p1, MARK_CAPTURE_LAYER_BIT);
        if (!effect || !u)
            return result;
        const Rect2f& r = u->clientRect;
        // The draw message has usually built this frame's model already. It is built again here
        // only if the rectangle moved or changed size, or if there is no model.
        if (r.x0 != effect->rect.x0 || r.y0 != effect->rect.y0 || r.x1 != effect->rect.x1 ||
            r.y1 != effect->rect.y1 || !effect->model) {
            effect->rect = r;
            CaptureBuild(effect);
        }
        if (effect->model)
            FrameSetLayerModels(hdr->frameId, 1, &effect->model, MARK_CAPTURE_LAYER);
        return result;
    }
    default:
        break;
    }
    return UiCtlProc<CaptureEffect>(hdr, p1, p2);
}

// Keeps no state of its own: the bar is looked up as a child for each message, and its current
// value and maximum are read back from it when needed.
int SkillDurationBarProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    // A message without a frame has no child to look up. While FRAME_MSG_CREATE is handled the bar
    // is not there yet, which is why that case works with the handle it just made.
    const uint32_t bar =
        hdr->frameId ? FrameGetChild(hdr->frameId, GM_CTL_SKILL_DURATION_CHILD_BAR) : 0;
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE: {
        const uint32_t inner = FrameCreate(hdr->frameId, 0x100, GM_CTL_SKILL_DURATION_CHILD_BAR,
                                           UiCtlProgressThinProc, nullptr, nullptr);
        if (inner) {
            // The number itself travels in the pointer argument, so the receiver must not
            // dereference it. The null in the next message is likewise the value 0.
            FrameSendMsg(inner, CTL_PROGRESS_MSG_SET_MAX,
                         reinterpret_cast<void*>(uintptr_t(GM_CTL_SKILL_DURATION_MAX)), nullptr);
            FrameSendMsg(inner, CTL_PROGRESS_MSG_SET_CURR, nullptr, nullptr);
        }
        break;
    }
    case GM_CTL_SKILL_DURATION_MSG_SET_COLOR:
        if (bar && p1)
            FrameSendMsg(bar, UI_PROGRESS_THIN_MSG_SET_COLOR,
                         reinterpret_cast<void*>(uintptr_t(*static_cast<const uint32_t*>(p1))),
                         nullptr);
        return 0;
    case GM_CTL_SKILL_DURATION_MSG_SET_TIMES: {
        if (!bar || !p1)
            return 0;
        const auto* t = static_cast<const float*>(p1);
        uint32_t current = 0, maximum = 0;
        // The present value and maximum are fetched first because the step is worked out from
        // where the bar stands now as well as from the new times.
        FrameSendMsg(bar, CTL_PROGRESS_MSG_GET_CURR, nullptr, &current);
        FrameSendMsg(bar, CTL_PROGRESS_MSG_GET_MAX, nullptr, &maximum);
        const GmCtlDurationBarStep step = GmCtlDurationBarUpdate(t[0], t[1], maximum, current);
        // The order is flash, then value, then speed, so the speed is applied to a bar that
        // already holds its new value.
        if (step.reset)
            FrameSendMsg(bar, UI_PROGRESS_THIN_MSG_FLASH, nullptr, nullptr);
        FrameSendMsg(bar, CTL_PROGRESS_MSG_SET_CURR, reinterpret_cast<void*>(uintptr_t(step.value)),
                     nullptr);
        CtlProgressSetSpeed(bar, step.speed);
        return 0;
    }
    case FRAME_MSG_RECT_CHANGED:
        if (bar && p1) {
            const Coord2f size = static_cast<const FrameMsgRectChanged*>(p1)->clientSize;
            // The bar takes 85% of the width and is centred: at 64 wide it is 54.4, starting at 32
            // - 27.2 = 4.8.
            const float width = 0.85f * size.x;
            // The limits are far larger than any icon, so the bar reports the height it wants by
            // itself.
            const float height = FrameMeasure(bar, Coord2f{1e6f, 1e6f}).y;
            const float scale = FrameGetScale();
            // Rounds the 4% top margin down to a whole multiple of the frame scale. At height 100
            // and scale 1.5, 4 / 1.5 floors to 2, giving 3. A scale of 0 skips the division and
            // puts the bar at the top.
            const float y = scale > 0.0f ? std::floor(0.04f * size.y / scale) * scale : 0.0f;
            FrameSetRect(bar, Coord2f{size.x / 2 - width / 2, y}, Coord2f{width, height});
        }
        break;
    default:
        break;
    }
    return FrameCallBaseProc(hdr, p1, p2);
}

int SkillUnavailableProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    switch (hdr->msgId) {
    case FRAME_MSG_CLASS_INIT:
        if (!s_unavailableList)
            MakeUnavailableList();
        break;
    case FRAME_MSG_CLASS_TERM:
        s_unavailableList = HandleCloseSafe(s_unavailableList);
        // Cleared together with the list, because the image the flag speaks of goes away with it.
        s_unavailableFilled = false;
        break;
    case FRAME_MSG_UPDATE_CONTENT: {
        const int result = FrameCallBaseProc(hdr, p1, p2);
        const auto* u = MarkContent(p1, 1u);
        if (u && s_unavailableList && s_unavailableFilled) {
            FrameModel* model = nullptr;
            // The model is asked for only so that it can be tinted. The reference received here is
            // released straight after, and the layer keeps showing the image.
            FrameSetLayerImage(hdr->frameId, u->clientRect, s_unavailableList, s_unavailableImage,
                               0, &model);
            if (model) {
                FrameRendererGet().modelSetColor(model, GM_CTL_SKILL_UNAVAILABLE_TINT);
                FrameRendererGet().modelRelease(model);
            }
        }
        return result;
    }
    default:
        break;
    }
    return FrameCallBaseProc(hdr, p1, p2);
}

// Runs from a set message to a done notice: setting the times starts updates, each update advances
// the clock, and the end unregisters them and tells the parent.
int SkillRechargeProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    RechargeState* r = GmCtlFind<RechargeState>(hdr);
    switch (hdr->msgId) {
    case GM_CTL_SKILL_RECHARGE_MSG_SET:
        if (r && p1) {
            const auto* t = static_cast<const float*>(p1);
            GmCtlRechargeClock run;
            GmCtlRechargeSet(&run, t[0], t[1]);
            // Keeps the start inside the run: 12 elapsed of 10 becomes 10. With an infinite total
            // the elapsed time passes through unchanged.
            r->clock.Set(std::fmin(run.elapsed, run.total), run.total);
            // New times may arrive in mid-run. Registering again would leave one registration too
            // many, since the end of a run unregisters once.
            if (!r->running)
                FrameRegisterMsg(hdr->frameId, FRAME_MSG_UPDATE);
            r->running = true;
            RechargeRedraw(hdr->frameId, r);
        }
        return 0;
    case FRAME_MSG_UPDATE:
        if (r && r->running && p1) {
            const float dt = static_cast<const FrameMsgUpdate*>(p1)->elapsed;
            if (!r->clock.Advance(dt > 0.0f ? dt : 0.0f)) {
                // The run is closed before the parent hears of it. If the parent answers with new
                // times, they register updates afresh instead of being undone here. Nothing reads
                // r after the notice, as the parent could also destroy the frame.
                r->running = false;
                FrameUnregisterMsg(hdr->frameId, FRAME_MSG_UPDATE);
                FrameNotifyParent(hdr->frameId, GM_CTL_SKILL_RECHARGE_NOTIFY_DONE, nullptr,
                                  nullptr);
                return 0;
            }
            RechargeRedraw(hdr->frameId, r);
        }
        break;
    case FRAME_MSG_UPDATE_CONTENT: {
        const int result = FrameCallBaseProc(hdr, p1, p2);
        const auto* u = MarkContent(p1, 1u);
        if (r && u && r->model) {
            const Rect2f& c = u->clientRect;
            // Three rows of four that stretch the unit square over the client rectangle. For (10,
            // 20) to (66, 76) the scale is 56 and the offset (10, 20), so the point (1, 1) lands
            // on (66, 76).
            const float m[12] = {c.x1 - c.x0, 0, 0, c.x0, 0, c.y1 - c.y0, 0, c.y0, 0, 0, 1, 0};
            FrameRendererGet().modelSetWorldMatrix(r->model, m);
            FrameSetLayerModels(hdr->frameId, 1, &r->model, 0);
        }
        return result;
    }
    default:
        break;
    }
    return UiCtlProc<RechargeState>(hdr, p1, p2);
}

int SkillRequirementsProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    RequirementMarks* marks = GmCtlFind<RequirementMarks>(hdr);
    RequirementState* r = marks ? &marks->state : nullptr;
    switch (hdr->msgId) {
    case FRAME_MSG_CLASS_INIT:
        // The four lists are made and closed together, so testing the first one stands for them
        // all.
        if (!s_reqLists[REQ_PROVIDED]) {
            s_reqLists[REQ_PROVIDED] = MakeMarkList(164476, {128, 64}, {32, 32}, 6, 0, 7, 0x19A);
            s_reqLists[REQ_REQUIRED] = MakeMarkList(164477, {128, 64}, {32, 32}, 6, 0, 7, 0x19A);
            s_reqLists[REQ_WEAPON] = MakeMarkList(158160, {128, 128}, {21, 64}, 9, 19, 7, 0x19A);
            s_reqLists[REQ_FAILED] = MakeMarkList(158162, {64, 64}, {56, 56}, 1, 0, 7, 0x19A);
        }
        break;
    case FRAME_MSG_CLASS_TERM:
        for (HANDLE& list : s_reqLists)
            list = HandleCloseSafe(list);
        break;
    case GM_CTL_SKILL_REQ_MSG_GET_FAILED:
        // The return value says whether an answer was written: 1 with a valid pointer, 0 without.
        // A frame with no state answers that nothing failed.
        if (!p1) {
            LogMsg(LOG_ERROR, "Skill requirements %u: no answer word", hdr->frameId);
            return 0;
        }
        *static_cast<uint32_t*>(p1) = r ? r->failed : 0;
        return 1;
    case GM_CTL_SKILL_REQ_MSG_SET: {
        auto* changed = static_cast<uint32_t*>(p2);
        // Cleared before any check, so the caller reads 0 after a missing argument, a refused
        // value or an unchanged state.
        if (changed)
            *changed = 0;
        if (!r || !p1)
            return 0;
        const auto* v = static_cast<const uint32_t*>(p1);
        // The NO_LINK and NO_WEAPON values are the highest ones accepted, as they mean no mark.
        // One bad value refuses the whole message and the old state stays.
        if (v[0] > GM_CTL_SKILL_NO_LINK || v[1] > GM_CTL_SKILL_NO_LINK ||
            v[2] > GM_CTL_SKILL_NO_WEAPON) {
            LogMsg(LOG_ERROR, "Skill requirements %u: marks %u, %u, %u out of range", hdr->frameId,
                   v[0], v[1], v[2]);
            return 0;
        }
        // Any nonzero failed word becomes 1, so sending 2 after 1 compares as equal and causes no
        // redraw.
        const RequirementState next = {v[0], v[1], v[2], v[3] ? 1u : 0u};
        if (next.provided == r->provided && next.required == r->required &&
            next.weapon == r->weapon && next.failed == r->failed)
            return 0;
        *r = next;
        // 0x21 is 0x01 and 0x20, the bits of layers 0 and 5 that DrawRequirements fills.
        FrameInvalidateContentLayers(hdr->frameId, 0x21u);
        if (changed)
            *changed = 1;
        return 0;
    }
    case FRAME_MSG_UPDATE_CONTENT: {
        const int result = FrameCallBaseProc(hdr, p1, p2);
        // No layer test is needed here, because DrawRequirements checks the mask for each of its
        // two layers.
        if (r && p1)
            DrawRequirements(hdr->frameId, *r, *static_cast<const FrameUpdateContentParams*>(p1));
        return result;
    }
    default:
        break;
    }
    return UiCtlProc<RequirementMarks>(hdr, p1, p2);
}
