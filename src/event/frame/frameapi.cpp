// The frame API's state switches, UI switches, content layers, text and the calls that
// forward to the frame parts.
#include "event/frame/frameapi.h"
#include "event/frame/framecache.h"
#include "event/frame/framecapture.h"
#include "event/frame/framecontent.h"
#include "event/frame/framecursor.h"
#include "event/frame/framefont.h"
#include "event/frame/frameimagelist.h"
#include "event/frame/framemodel.h"
#include "event/frame/framenonclient.h"
#include "event/frame/frametext.h"
#include "event/frame/frametextbuild.h"
#include "event/frame/frametooltip.h"

#include "base/rtl/array.h"
#include "event/frame/frame_local.h"
#include "event/frame/frameapi_local.h"
#include "event/frame/frameinput.h"

#include <iterator>

namespace {

constexpr uint32_t s_layerColor[] = {0xFF000000, 0xFF202020, 0xFF808080, 0xFFFFFFFF, 0xFF808080,
                                     0xFF808080, 0xFFFFFFFF, 0xFFFFFFFF, 0x20000000, 0x20000000};
static_assert(std::size(s_layerColor) == FRAME_CONTENT_LAYERS);

Frame* Checked(uint32_t frameId) {
    return IFrameFromNonZeroId(frameId);
}

// Toggles one state bit unless it is already as asked, then tells the frame. The parts that
// react to the state change may send messages whose handlers destroy the frame.
int ToggleState(uint32_t frameId, uint32_t bit, bool clearBit, uint32_t msgId) {
    Frame* frame = Checked(frameId);
    if (!frame->TestState(bit) == clearBit)
        return clearBit ? 1 : 0;
    FrameStateChange(frame, 0, 0, bit);
    if (!FrameIdValid(frameId))
        return 0;
    return IFrameSend(frame, msgId, reinterpret_cast<void*>(uintptr_t(clearBit)), nullptr);
}

void SetBit(uint32_t frameId, uint32_t bit, bool on) {
    Frame* frame = Checked(frameId);
    FrameStateChange(frame, on ? bit : 0, on ? 0 : bit, 0);
}

void CheckLayer(unsigned layer) {
    ASSERTMSG(layer < FRAME_CONTENT_LAYERS, "layer < FRAME_CONTENT_LAYERS");
}

// Puts a new model (one reference) on the layer; the caller keeps that reference when it asked
// for the model, otherwise the layer's own reference is the only one.
void PutModel(Frame* frame, FrameModel* model, unsigned layer, FrameModel** outModel) {
    // No model (its art could not be loaded, the renderer refused it; both logged): the layer
    // keeps what it has and the caller gets none.
    if (outModel)
        *outModel = nullptr;
    if (!model)
        return;
    FrameSeams& seams = FrameSeamsGet();
    seams.contentAddModels(frame, layer, 1, &model);
    if (outModel)
        *outModel = model;
    else
        FrameRendererGet().modelRelease(model);
}

void CheckArt(const char16_t* artFilename, Coord2u artDims) {
    ASSERTMSG(artFilename, "artFilename");
    ASSERTMSG(MathIsPow2(artDims.x), "MathIsPow2(artDims.x)");
    ASSERTMSG(MathIsPow2(artDims.y), "MathIsPow2(artDims.y)");
    ASSERTMSG(artDims.x >= artDims.y, "artDims.x >= artDims.y");
}

bool RectEmpty(const Rect2f& r) {
    return !(r.x0 < r.x1) || !(r.y0 < r.y1);
}

struct ArtPart {
    const char16_t* filename;
    Coord2u dims, pos, size;
    uint32_t texOp, texFlags;
};

void SetLayerArt(uint32_t frameId, const Rect2f& rect, const Rect2f* insets, const ArtPart& art,
                 unsigned layer, FrameModel** outModel) {
    Frame* frame = Checked(frameId);
    CheckLayer(layer);
    CheckArt(art.filename, art.dims);
    ASSERTMSG(art.size.x && art.size.y, "imgDims");
    ASSERTMSG(art.pos.x <= art.dims.x && art.size.x <= art.dims.x - art.pos.x,
              "imgPos.x + imgDims.x <= artDims.x");
    ASSERTMSG(art.pos.y <= art.dims.y && art.size.y <= art.dims.y - art.pos.y,
              "imgPos.y + imgDims.y <= artDims.y");
    if (outModel)
        *outModel = nullptr;
    const Rect2f snapped = FrameSnapRect(rect);
    if (RectEmpty(snapped))
        return;
    PutModel(frame,
             FrameSeamsGet().modelArt(snapped, art.filename, art.dims, art.pos, art.size, art.texOp,
                                      art.texFlags, insets),
             layer, outModel);
}

void SetLayerModel(Frame* frame, const Rect2f& snapped, HANDLE material, Coord2f uvSize,
                   Coord2f uvOrigin, unsigned layer, FrameModel** outModel) {
    CheckLayer(layer);
    ASSERTMSG(material, "material");
    PutModel(frame, FrameSeamsGet().modelQuad(snapped, material, uvOrigin, uvSize, 0xFFFFFFFF),
             layer, outModel);
}

void CheckOpacity(float opacity) {
    ASSERTMSG(opacity >= 0, "opacity >= 0");
    ASSERTMSG(opacity <= 1, "opacity <= 1");
}

} // namespace

// ---------------------------------------------------------------------------------------
// Frame state.

int FrameShow(uint32_t frameId, bool show) {
    return ToggleState(frameId, FRAME_STATE_HIDDEN, show, FRAME_MSG_SHOW);
}

bool FrameIsShown(uint32_t frameId) {
    return !Checked(frameId)->TestState(FRAME_STATE_HIDDEN);
}

int FrameEnable(uint32_t frameId, bool enable) {
    return ToggleState(frameId, FRAME_STATE_DISABLED, enable, FRAME_MSG_ENABLE);
}

bool FrameIsEnabled(uint32_t frameId) {
    return !Checked(frameId)->TestState(FRAME_STATE_DISABLED);
}

bool FrameHasFocus(uint32_t frameId) {
    return Checked(frameId)->TestState(FRAME_STATE_FOCUSED);
}

bool FrameIsMouseOver(uint32_t frameId) {
    return Checked(frameId)->TestState(FRAME_STATE_MOUSE_OVER);
}

void FrameEnableRenderMsg(uint32_t frameId, bool enable) {
    SetBit(frameId, FRAME_STATE_NO_RENDER_MSG, !enable);
}

void FrameSetOwnOpacity(uint32_t frameId, bool on) {
    SetBit(frameId, FRAME_STATE_OWN_OPACITY, on);
}

void FrameSetHideWithUi(uint32_t frameId, bool on) {
    SetBit(frameId, FRAME_STATE_HIDE_WITH_UI, on);
}

// ---------------------------------------------------------------------------------------
// UI visibility, language and size.

bool FrameShowUi(bool show) {
    FrameApiState& api = IFrameApi();
    const bool before = api.uiShowCounter >= 0;
    api.uiShowCounter += show ? 1 : -1;
    const bool after = api.uiShowCounter >= 0;
    if (before != after) {
        FrameSeamsGet().markRenderListDirty();
        FrameMouseSetHoverDirty();
    }
    return after;
}

bool FrameIsUiShown() {
    return IFrameApi().uiShowCounter >= 0;
}

// The screen size follows the event layer's window size; without one it stays as it is.
static void IFrameScreenFromWindow() {
    Coord2u size{0, 0};
    if (FrameSeamsGet().getDisplaySize(&size))
        FrameSetScreenSize(size.x, size.y);
}

void FrameSetLanguage(uint32_t language, uint32_t flags) {
    FrameSeams& seams = FrameSeamsGet();
    if (!(flags & FRAME_LANGUAGE_KEEP_FONTS)) {
        IFrameApi().language = language;
        seams.fontSetLanguage(language);
        seams.fontCacheRelease();
        IFrameScreenFromWindow();
        FrameRelayoutAll();
    }
    seams.nonclientRefreshTexts();
    FrameMsgLanguage msg{language, (flags & FRAME_LANGUAGE_FLAG) ? 1u : 0u};
    IFrameBroadcast(FRAME_MSG_LANGUAGE, &msg, nullptr);
}

int FrameUiSizeForMode(uint32_t width, uint32_t height) {
    if (width < 1024 || height < 768)
        return -1;
    if (width < 1280 || height < 1024)
        return 0;
    if (width < 1600 || height < 1200)
        return 1;
    return 2;
}

void FrameSetUiSize(int index) {
    ASSERTMSG(index >= -1 && index <= 2, "index >= -1 && index <= 2");
    FrameApiState& api = IFrameApi();
    FrameSeams& seams = FrameSeamsGet();
    if (api.uiSizeAuto) {
        api.uiSizeRequested = index;
        Coord2u mode{0, 0};
        if (FrameRendererGet().grDisplayMode(&mode))
            index = FrameUiSizeForMode(mode.x, mode.y);
    }
    api.uiSize = index;
    seams.fontSetStep(index);
    IFrameScreenFromWindow();
    FrameRelayoutAll();
}

int FrameGetUiSize() {
    FrameApiState& api = IFrameApi();
    if (api.uiSizeAuto)
        FrameSetUiSize(api.uiSizeRequested);
    return api.uiSize;
}

void FrameSetUiSizeAuto(bool automatic) {
    FrameApiState& api = IFrameApi();
    api.uiSizeAuto = automatic;
    if (automatic)
        api.uiSizeRequested = api.uiSize;
}

bool FrameIsUiSizeAuto() {
    return IFrameApi().uiSizeAuto;
}

float FrameGetFontScale() {
    return FrameSeamsGet().fontScale();
}

// ---------------------------------------------------------------------------------------
// Content layers.

void FrameSetLayerImage(uint32_t frameId, const Rect2f& rect, HANDLE imgList, uint32_t image,
                        unsigned layer, FrameModel** outModel) {
    Frame* frame = Checked(frameId);
    CheckLayer(layer);
    ASSERTMSG(imgList, "imgList");
    Coord2f texDims{0, 0}, texPos{0, 0};
    HANDLE material = FrameSeamsGet().imageListGetImage(imgList, image, &texDims, &texPos);
    // A list whose art could not be loaded or whose page the renderer refused (both logged)
    // has no image to show: the layer keeps what it has, as for art that cannot be drawn.
    if (!material) {
        PutModel(frame, nullptr, layer, outModel);
        return;
    }
    SetLayerModel(frame, FrameSnapRect(rect), material, texDims, texPos, layer, outModel);
    // The list hands out a handle of its own; the model keeps what it needs.
    HandleCloseSafe(material);
}

void FrameSetLayerModel(uint32_t frameId, const Rect2f& rect, HANDLE material, Coord2f uvSize,
                        Coord2f uvOrigin, unsigned layer, FrameModel** outModel) {
    Frame* frame = Checked(frameId);
    SetLayerModel(frame, FrameSnapRect(rect), material, uvSize, uvOrigin, layer, outModel);
}

void FrameSetLayerModelRec(const FrameLayerModelRec* record) {
    ASSERTMSG(record, "record");
    Frame* frame = Checked(record->frameId);
    const Rect2f& r = record->rect;
    const Rect2f snapped{FrameRoundUpToPixel(r.x0), FrameRoundUpToPixel(r.y0),
                         FrameRoundUpToPixel(r.x1), FrameRoundUpToPixel(r.y1)};
    SetLayerModel(frame, snapped, record->material, record->uvSize, record->uvOrigin, record->layer,
                  record->outModel);
}

void FrameSetLayerArt(uint32_t frameId, const Rect2f& rect, const char16_t* artFilename,
                      Coord2u artDims, Coord2u imgPos, Coord2u imgDims, uint32_t texOp,
                      uint32_t texFlags, unsigned layer, FrameModel** outModel) {
    SetLayerArt(frameId, rect, nullptr,
                ArtPart{artFilename, artDims, imgPos, imgDims, texOp, texFlags}, layer, outModel);
}

void FrameSetLayerArtGrid(uint32_t frameId, const Rect2f& rect, const FrameInsets& insets,
                          const char16_t* artFilename, Coord2u artDims, uint32_t texOp,
                          uint32_t texFlags, unsigned layer, FrameModel** outModel) {
    const Rect2f grid{insets.left, insets.bottom, insets.right, insets.top};
    SetLayerArt(frameId, rect, &grid,
                ArtPart{artFilename, artDims, Coord2u{0, 0}, artDims, texOp, texFlags}, layer,
                outModel);
}

void FrameSetLayerArtGridThirds(uint32_t frameId, const Rect2f& rect, const char16_t* artFilename,
                                Coord2u artDims, uint32_t texOp, uint32_t texFlags, unsigned layer,
                                FrameModel** outModel) {
    const float x = float(artDims.x) / 3, y = float(artDims.y) / 3;
    const Rect2f grid{x, y, x, y};
    SetLayerArt(frameId, rect, &grid,
                ArtPart{artFilename, artDims, Coord2u{0, 0}, artDims, texOp, texFlags}, layer,
                outModel);
}

void FrameSetLayerModels(uint32_t frameId, unsigned count, FrameModel* const* models,
                         unsigned layer) {
    Frame* frame = Checked(frameId);
    CheckLayer(layer);
    ASSERTMSG(models || !count, "models || !count");
    FrameSeamsGet().contentAddModels(frame, layer, count, models);
}

void FrameSetLayerText(uint32_t frameId, const char16_t* text, const Rect2f& rect, uint32_t flags,
                       CArray<FrameModel*>* outModels, unsigned layer) {
    Frame* frame = Checked(frameId);
    CheckLayer(layer);
    ASSERTMSG(text, "text");
    FrameSeams& seams = FrameSeamsGet();
    CArray<FrameModel*> temporary(16);
    CArray<FrameModel*>* models = outModels ? outModels : &temporary;
    const unsigned first = models->Count();
    Rect2f extent{0, 0, 0, 0};
    seams.textBuild(frame->textStyle, text, FrameSnapRect(rect), flags, 0, models, &extent);
    const unsigned added = models->Count() - first;
    if (added)
        seams.contentAddModels(frame, layer, added, &(*models)[first]);
    for (unsigned i = 0; i < temporary.Count(); ++i)
        FrameRendererGet().modelRelease(temporary[i]);
}

void FrameSetLayerTextEx(uint32_t frameId, const FrameLayerTextRec* record) {
    ASSERTMSG(record, "record");
    FrameSetLayerText(frameId, record->text, record->rect, record->flags, record->outModels,
                      FRAME_TEXT_LAYER);
}

int FrameBuildElement(uint32_t frameId, uint32_t element, uint32_t value, const Rect2f& rect,
                      unsigned layer, FrameModel** outModel) {
    Frame* frame = Checked(frameId);
    FrameMsgBuildElement add{element, value, rect, layer, outModel};
    return IFrameSend(frame, FRAME_MSG_BUILD_ELEMENT, &add, nullptr);
}

int FrameDefElementProc(const FrameMsgHdr* hdr, void* param1, void* param2) {
    if (hdr->msgId != FRAME_MSG_BUILD_ELEMENT)
        return FrameCallBaseProc(hdr, param1, param2);
    const auto& add = *static_cast<const FrameMsgBuildElement*>(param1);
    ASSERTMSG(add.layer < std::size(s_layerColor), "add.layer < arrsize(s_layerColor)");
    FrameSeams& seams = FrameSeamsGet();
    FrameModel* model = seams.modelQuad(FrameSnapRect(add.rect), nullptr, Coord2f{0, 0},
                                        Coord2f{0, 0}, s_layerColor[add.layer]);
    PutModel(IFrameFromId(hdr->frameId), model, add.layer, add.outModel);
    return 1;
}

uint32_t FrameLayerColor(unsigned layer) {
    ASSERTMSG(layer < std::size(s_layerColor), "layer < arrsize(s_layerColor)");
    return s_layerColor[layer];
}

void FrameInvalidateContent(uint32_t frameId) {
    FrameSeamsGet().contentInvalidate(Checked(frameId), (1u << FRAME_CONTENT_LAYERS) - 1);
}

void FrameInvalidateContentLayers(uint32_t frameId, uint32_t mask) {
    Frame* frame = Checked(frameId);
    ASSERTMSG(mask, "flags");
    FrameSeamsGet().contentInvalidate(frame, mask);
}

void FrameFadeOpacity(uint32_t frameId, float sourceOpacity, float targetOpacity, float seconds,
                      uint32_t flag) {
    Frame* frame = Checked(frameId);
    ASSERTMSG(sourceOpacity >= 0, "sourceOpacity >= 0");
    ASSERTMSG(sourceOpacity <= 1, "sourceOpacity <= 1");
    ASSERTMSG(targetOpacity >= 0, "targetOpacity >= 0");
    ASSERTMSG(targetOpacity <= 1, "targetOpacity <= 1");
    ASSERTMSG(seconds >= 0, "seconds >= 0");
    FrameSeamsGet().contentFade(frame, sourceOpacity, targetOpacity, seconds, flag);
}

void FrameSetOpacity(uint32_t frameId, float opacity) {
    Frame* frame = Checked(frameId);
    CheckOpacity(opacity);
    FrameSeamsGet().contentSetOpacity(frame, opacity);
}

float FrameGetOpacity(uint32_t frameId) {
    return FrameSeamsGet().contentGetOpacity(Checked(frameId));
}

void FrameModelCacheClear() {
    FrameSeamsGet().modelCacheClear();
}

// ---------------------------------------------------------------------------------------
// Text.

void FrameSetTextStyle(uint32_t frameId, uint32_t style) {
    Frame* frame = Checked(frameId);
    frame->textStyle = style;
    IFrameSend(frame, FRAME_MSG_TEXT_STYLE, nullptr, nullptr);
}

uint32_t FrameGetTextStyle(uint32_t frameId) {
    return Checked(frameId)->textStyle;
}

float FrameGetTextHeight(uint32_t frameId) {
    if (!frameId)
        return 0;
    return FrameGetTextStyleHeight(Checked(frameId)->textStyle);
}

float FrameGetTextStyleHeight(uint32_t style) {
    if (style == FRAME_TEXT_STYLE_DEFAULT)
        return 0;
    return FrameSeamsGet().textStyleHeight(style);
}

void FrameBuildText(uint32_t frameId, const char16_t* text, const Rect2f& rect, uint32_t flags,
                    CArray<FrameModel*>* models, uint32_t color, Rect2f* extent) {
    Frame* frame = Checked(frameId);
    ASSERTMSG(text, "text");
    ASSERTMSG(models, "models");
    Rect2f covered{0, 0, 0, 0};
    if (!FrameSeamsGet().textBuild(frame->textStyle, text, FrameSnapRect(rect), flags, color,
                                   models, &covered))
        covered = Rect2f{0, 0, 0, 0};
    if (extent)
        *extent = covered;
}

Coord2f FrameMeasureText(uint32_t frameId, const char16_t* text, const Rect2f& rect,
                         uint32_t flags) {
    if (!frameId || !text)
        return Coord2f{0, 0};
    Frame* frame = Checked(frameId);
    Rect2f extent{0, 0, 0, 0};
    if (!FrameSeamsGet().textBuild(frame->textStyle, text, rect, flags, 0, nullptr, &extent) ||
        RectEmpty(extent))
        return Coord2f{0, 0};
    return Coord2f{extent.x1 - extent.x0, extent.y1 - extent.y0};
}

// ---------------------------------------------------------------------------------------
// Calls of the frame parts.

bool FrameLoadFormFile(const char16_t* filename) {
    ASSERTMSG(filename, "filename");
    return FrameSeamsGet().formLoadFile(filename);
}

void FrameApplyForm(uint32_t frameId, const char16_t* formName) {
    Frame* frame = IFrameFromIdOrRoot(frameId);
    ASSERTMSG(formName, "formName");
    FrameSeamsGet().formApply(frame, formName);
}

void FrameCreateForm(uint32_t frameId, const char16_t* formName, const uint32_t defSize[2],
                     uint32_t formControlCount, const void* formControls) {
    Frame* frame = IFrameFromIdOrRoot(frameId);
    ASSERTMSG(formName, "formName");
    ASSERTMSG(formControls || !formControlCount, "formControls");
    ASSERTMSG(defSize, "defSize");
    FrameSeamsGet().formCreate(frame, formName, defSize, formControlCount, formControls);
}

HANDLE FrameImageListGetImage(HFrameImageList imgList, uint32_t image, Coord2f* texDims,
                              Coord2f* texPos) {
    ASSERTMSG(imgList, "imgList");
    Coord2f dims{0, 0}, pos{0, 0};
    HANDLE material = FrameSeamsGet().imageListGetImage(imgList, image, &dims, &pos);
    if (texDims)
        *texDims = dims;
    if (texPos)
        *texPos = pos;
    return material;
}

void FrameSetCursorTexture(uint32_t frameId, HANDLE texture) {
    FrameSeamsGet().cursorSetTexture(Checked(frameId), texture);
}

void FrameSetCursorFile(uint32_t frameId, const char16_t* filename) {
    Frame* frame = Checked(frameId);
    ASSERTMSG(filename, "filename");
    FrameSeamsGet().cursorSetFile(frame, filename, nullptr);
}

void FrameSetCursorEx(uint32_t frameId, const char16_t* filename, Coord2i hotspot) {
    Frame* frame = Checked(frameId);
    ASSERTMSG(filename, "filename");
    FrameSeamsGet().cursorSetFile(frame, filename, &hotspot);
}

void FrameSetSysCursor(uint32_t frameId, uint32_t cursor) {
    Frame* frame = Checked(frameId);
    ASSERTMSG(cursor < FRAME_CURSORS, "cursor < FRAME_CURSORS");
    FrameSeamsGet().cursorSetSys(frame, cursor);
}

void FrameSetSysCursorArt(uint32_t cursor, const char16_t* filename, Coord2i hotspot) {
    ASSERTMSG(cursor < FRAME_CURSORS, "cursor < FRAME_CURSORS");
    ASSERTMSG(filename, "filename");
    FrameSeamsGet().cursorSetSysArt(cursor, filename, hotspot);
}

void FrameClearCursor(uint32_t frameId) {
    FrameSeamsGet().cursorClear(Checked(frameId));
}

void FrameShowCursor(uint32_t show) {
    FrameSeamsGet().cursorShow(show);
}

void FrameSetMouseCapture(bool on) {
    FrameApiState& api = IFrameApi();
    if (api.mouseCapture == on)
        return;
    api.mouseCapture = on;
    FrameSeams& seams = FrameSeamsGet();
    seams.cursorShow(on ? 0 : 1);
    FrameMouseSuspendHover(on);
    if (on)
        seams.tooltipRemove();
}

bool FrameGetMouseCapture() {
    return IFrameApi().mouseCapture;
}

void FrameMouseCaptureOff() {
    FrameSetMouseCapture(false);
}

void FrameSetTooltip(uint32_t frameId, uint32_t flags, FrameProc frameProc, const void* createParam,
                     uint32_t createBytes) {
    Frame* frame = Checked(frameId);
    ASSERTMSG(frameProc, "frameProc");
    ASSERTMSG(createParam || !createBytes, "createParam");
    FrameSeamsGet().tooltipSet(frame, flags, frameProc, createParam, createBytes);
}

void FrameSetTooltipPlacement(uint32_t frameId, uint32_t flags, uint32_t value, Coord2f offset) {
    FrameSeamsGet().tooltipSetPlacement(Checked(frameId), flags, value, offset);
}

void FrameClearTooltip(uint32_t frameId) {
    FrameSeamsGet().tooltipClear(Checked(frameId));
}

bool FrameHasTooltip(uint32_t frameId) {
    return FrameSeamsGet().tooltipHas(Checked(frameId));
}

void FrameAddAnchor(uint32_t frameId, uint32_t code, uint32_t flags, uint32_t relCode) {
    FrameSeamsGet().addAnchor(Checked(frameId), code, flags, relCode);
}

void FrameSetTitle(uint32_t frameId, const char16_t* encodedTitle) {
    FrameSeamsGet().nonclientSetTitle(Checked(frameId), encodedTitle);
}

void FrameSetHotkeyLabel(uint32_t frameId, const char16_t* encodedHotkey) {
    FrameSeamsGet().nonclientSetHotkeyLabel(Checked(frameId), encodedHotkey);
}

const char16_t* FrameGetTitle(uint32_t frameId) {
    const char16_t* text = FrameSeamsGet().nonclientGetTitle(Checked(frameId));
    return text ? text : u"";
}

const char16_t* FrameGetHotkeyLabel(uint32_t frameId) {
    const char16_t* text = FrameSeamsGet().nonclientGetHotkeyLabel(Checked(frameId));
    return text ? text : u"";
}

void FrameSystemInstall() {
    FrameInputInstall();
    FrameCaptureInstall();
    FrameNonclientInstall();
    FrameCursorInstall();
    FrameTooltipInstall();
    FrameContentInstall();
    FrameImageListInstall();
    FrameCacheInstall();
    FrameFontInstall();
    FrameTextInstall();
    FrameModelInstall();
    FrameTextBuildInstall();
}
