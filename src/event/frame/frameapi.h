// The frame API beyond the core: frame state switches, the UI's visibility, language and size,
// content layers and text, the calls that forward to the frame parts (forms, image lists,
// cursors, tooltips, anchors, non-client texts), and the frame system's own event handlers.
#pragma once

#include "event/event.h"
#include "event/frame/frame.h"
#include "event/frame/frame_seams.h"

#include <cstdint>

template <class T> class CArray;

// ---------------------------------------------------------------------------------------
// Frame state.

int FrameShow(uint32_t frameId, bool show);
bool FrameIsShown(uint32_t frameId);
int FrameEnable(uint32_t frameId, bool enable);
bool FrameIsEnabled(uint32_t frameId);
bool FrameHasFocus(uint32_t frameId);
bool FrameIsMouseOver(uint32_t frameId);
void FrameEnableRenderMsg(uint32_t frameId, bool enable);
void FrameSetOwnOpacity(uint32_t frameId, bool on);
void FrameSetHideWithUi(uint32_t frameId, bool on);

// ---------------------------------------------------------------------------------------
// UI visibility, language and size.

// param1 of FRAME_MSG_LANGUAGE.
struct FrameMsgLanguage {
    uint32_t language;
    uint32_t flag; // bit 1 of the call's flags
};

enum : uint32_t {
    FRAME_LANGUAGE_KEEP_FONTS = 0x1, // only the non-client texts and the broadcast
    FRAME_LANGUAGE_FLAG = 0x2,       // passed on in FrameMsgLanguage::flag
};

bool FrameShowUi(bool show);
bool FrameIsUiShown();
void FrameSetLanguage(uint32_t language, uint32_t flags);
void FrameSetUiSize(int index);
int FrameGetUiSize();
// Automatic mode: the index comes from the display mode; the requested one is remembered.
void FrameSetUiSizeAuto(bool automatic);
bool FrameIsUiSizeAuto();
float FrameGetFontScale();
// The index the automatic mode chooses for a display mode.
int FrameUiSizeForMode(uint32_t width, uint32_t height);

// ---------------------------------------------------------------------------------------
// Content layers.

constexpr unsigned FRAME_CONTENT_LAYERS = 10;
constexpr unsigned FRAME_TEXT_LAYER = 6;
constexpr uint32_t FRAME_TEXT_STYLE_DEFAULT = 0xFFFFFFFFu;

void FrameSetLayerImage(uint32_t frameId, const Rect2f& rect, HANDLE imgList, uint32_t image,
                        unsigned layer, FrameModel** outModel);
void FrameSetLayerModel(uint32_t frameId, const Rect2f& rect, HANDLE material, Coord2f uvSize,
                        Coord2f uvOrigin, unsigned layer, FrameModel** outModel);

struct FrameLayerModelRec {
    uint32_t frameId;
    Rect2f rect;
    HANDLE material;
    Coord2f uvSize;
    Coord2f uvOrigin;
    unsigned layer;
    FrameModel** outModel;
};
void FrameSetLayerModelRec(const FrameLayerModelRec* record);

// Art files: the part imgPos .. imgPos + imgDims of an art of artDims pixels (inside it), or the
// whole art as a 3 x 3 grid, drawn with a texture operation and texture flags of its own.
void FrameSetLayerArt(uint32_t frameId, const Rect2f& rect, const char16_t* artFilename,
                      Coord2u artDims, Coord2u imgPos, Coord2u imgDims, uint32_t texOp,
                      uint32_t texFlags, unsigned layer, FrameModel** outModel);
void FrameSetLayerArtGrid(uint32_t frameId, const Rect2f& rect, const FrameInsets& insets,
                          const char16_t* artFilename, Coord2u artDims, uint32_t texOp,
                          uint32_t texFlags, unsigned layer, FrameModel** outModel);
void FrameSetLayerArtGridThirds(uint32_t frameId, const Rect2f& rect, const char16_t* artFilename,
                                Coord2u artDims, uint32_t texOp, uint32_t texFlags, unsigned layer,
                                FrameModel** outModel);
void FrameSetLayerModels(uint32_t frameId, unsigned count, FrameModel* const* models,
                         unsigned layer);
// Text models of the frame's text style in rect; appended to outModels when given (the
// caller then holds their references).
void FrameSetLayerText(uint32_t frameId, const char16_t* text, const Rect2f& rect, uint32_t flags,
                       CArray<FrameModel*>* outModels, unsigned layer);

struct FrameLayerTextRec {
    const char16_t* text;
    Rect2f rect;
    uint32_t flags;
    CArray<FrameModel*>* outModels;
};
void FrameSetLayerTextEx(uint32_t frameId, const FrameLayerTextRec* record);

// param1 of FRAME_MSG_BUILD_ELEMENT.
struct FrameMsgBuildElement {
    uint32_t element;
    uint32_t value;
    Rect2f rect;
    unsigned layer;
    FrameModel** outModel;
};
int FrameBuildElement(uint32_t frameId, uint32_t element, uint32_t value, const Rect2f& rect,
                      unsigned layer, FrameModel** outModel);
// The frame system's lowest class: flat element quads in the layer's colour.
int FrameDefElementProc(const FrameMsgHdr* hdr, void* param1, void* param2);
uint32_t FrameLayerColor(unsigned layer);

void FrameInvalidateContent(uint32_t frameId);
void FrameInvalidateContentLayers(uint32_t frameId, uint32_t mask);
void FrameFadeOpacity(uint32_t frameId, float sourceOpacity, float targetOpacity, float seconds,
                      uint32_t flag);
void FrameSetOpacity(uint32_t frameId, float opacity);
float FrameGetOpacity(uint32_t frameId);
void FrameModelCacheClear();

// ---------------------------------------------------------------------------------------
// Text.

void FrameSetTextStyle(uint32_t frameId, uint32_t style);
uint32_t FrameGetTextStyle(uint32_t frameId);
float FrameGetTextHeight(uint32_t frameId);
float FrameGetTextStyleHeight(uint32_t style);
// The models of a text in the frame's text style (y grows upward in rect), one a line, the
// caller owning them; in a colour (alpha 0: the style's own). extent, when given, receives the
// rect the text covers (empty when nothing was built).
void FrameBuildText(uint32_t frameId, const char16_t* text, const Rect2f& rect, uint32_t flags,
                    CArray<FrameModel*>* models, uint32_t color = 0, Rect2f* extent = nullptr);
Coord2f FrameMeasureText(uint32_t frameId, const char16_t* text, const Rect2f& rect,
                         uint32_t flags);

// ---------------------------------------------------------------------------------------
// Calls of the frame parts.

// Forms.
bool FrameLoadFormFile(const char16_t* filename);
void FrameApplyForm(uint32_t frameId, const char16_t* formName);
// defSize is the design {width, height} the control lines are measured against.
void FrameCreateForm(uint32_t frameId, const char16_t* formName, const uint32_t defSize[2],
                     uint32_t formControlCount, const void* formControls);

// Image lists: the image of a list as material and texture rect.
using HFrameImageList = HANDLE;
HANDLE FrameImageListGetImage(HFrameImageList imgList, uint32_t image, Coord2f* texDims,
                              Coord2f* texPos);

// Cursors.
constexpr uint32_t FRAME_CURSORS = 6;
void FrameSetCursorTexture(uint32_t frameId, HANDLE texture);
void FrameSetCursorFile(uint32_t frameId, const char16_t* filename);
void FrameSetCursorEx(uint32_t frameId, const char16_t* filename, Coord2i hotspot);
void FrameSetSysCursor(uint32_t frameId, uint32_t cursor);
void FrameSetSysCursorArt(uint32_t cursor, const char16_t* filename, Coord2i hotspot);
void FrameClearCursor(uint32_t frameId);
void FrameShowCursor(uint32_t show);

// Mouse capture of the frame system itself: the cursor is hidden and hover is suspended.
void FrameSetMouseCapture(bool on);
bool FrameGetMouseCapture();
// The mouse part turns the capture off (any mouse event does).
void FrameMouseCaptureOff();

// Tooltips.
void FrameSetTooltip(uint32_t frameId, uint32_t flags, FrameProc frameProc, const void* createParam,
                     uint32_t createBytes);
void FrameSetTooltipPlacement(uint32_t frameId, uint32_t flags, uint32_t value, Coord2f offset);
void FrameClearTooltip(uint32_t frameId);
bool FrameHasTooltip(uint32_t frameId);

// Layout by anchors.
void FrameAddAnchor(uint32_t frameId, uint32_t code, uint32_t flags, uint32_t relCode);

// Non-client texts.
void FrameSetTitle(uint32_t frameId, const char16_t* encodedTitle);
void FrameSetHotkeyLabel(uint32_t frameId, const char16_t* encodedHotkey);
const char16_t* FrameGetTitle(uint32_t frameId);
const char16_t* FrameGetHotkeyLabel(uint32_t frameId);

// ---------------------------------------------------------------------------------------
// Event handlers.

// param1 of FRAME_MSG_UPDATE.
struct FrameMsgUpdate {
    float elapsed; // smoothed seconds
    float raw;
};

// param1 of FRAME_MSG_RENDER_TICK.
struct FrameMsgRenderTick {
    float elapsed;
    float raw;
    void* param; // the render event's result record
};

// param1 of FRAME_MSG_INPUT_LANGUAGE.
struct FrameMsgInputLanguage {
    uint32_t oldValue;
    uint32_t newValue;
};

// param1 of FRAME_MSG_APP_MSG.
struct FrameMsgAppMsg {
    uint32_t code;
    uint32_t postInPlayback;
    uint32_t bytes;
    const void* data; // bytes
};

// The one handler that FrameInit registers for each of its events.
void FrameOnEvent(const EventHdr* hdr, const void* data);
void FrameOnUpdate(const EventHdr* hdr, const void* data);
void FrameOnRender(const EventHdr* hdr, const void* data);
void FrameOnWindowSize(const EventHdr* hdr, const void* data);
void FrameOnMouseRelative(const EventHdr* hdr, const void* data);
void FrameOnInputLanguage(const EventHdr* hdr, const void* data);
void FrameOnAppMsg(const EventHdr* hdr, const void* data);

// The smoothed and raw seconds of the latest update.
float FrameGetElapsed();
float FrameGetRawElapsed();

// Installs every part of the frame system built so far into the seams (after
// FrameSeamsReset, before FrameInit).
void FrameSystemInstall();

// The API's state back to its start values; FrameInit calls it.
void IFrameApiReset();
