// What a frame shows: renderer models on ten content layers, rebuilt by the frame's classes
// (message 8) only when invalid, with the frame's opacity and its fades, the blinking focus
// layer and the dimmer behind modal frames.
#pragma once

#include "base/rtl/array.h"
#include "base/rtl/list.h"
#include "base/rtl/math.h"

#include <cstdint>

struct Frame;
struct FrameModel;

constexpr unsigned FRAME_FOCUS_LAYER = 7;
constexpr uint32_t FRAME_LAYERS_FRAME_VIEWPORT = 0x20F;  // layers 0-3 and 9
constexpr uint32_t FRAME_LAYERS_CLIENT_VIEWPORT = 0x1F0; // layers 4-8

enum : uint32_t {
    FRAME_FADE_DESTROY = 0x1,
    FRAME_FADE_FOCUS = 0x2,
    FRAME_FADE_FROM_SOURCE = 0x4,
};

// param1 of FRAME_MSG_UPDATE_CONTENT.
struct FrameUpdateContentParams {
    uint32_t layerMask;
    Coord2f size;      // the client size
    Rect2f clientRect; // {0, 0, w, h}
    Rect2f outerRect;  // the outer rect in client coordinates
};

struct FrameDimmer {
    float phase = 0; // seconds since creation
    FrameModel* model = nullptr;
    CLink link;
    Frame* frame = nullptr;
};

struct FrameContent {
    float fadeDuration = 0, fadeElapsed = 0;
    uint32_t fadeFlags = 0;
    float fadeSource = 0, fadeTarget = 0;
    uint32_t invalid = 0xFFFFFFFFu;
    FrameDimmer* dimmer = nullptr;
    CArray<CArray<FrameModel*>> layers{16};
    float opacity = 1;
    uint32_t rebuiltTick = 0; // the tick that last rebuilt the frame
    CLink rebuildLink;
    CLink fadeLink;
    CLink destroyLink;
    Frame* frame = nullptr;
};

// Installs the part into the frame seams.
void FrameContentInstall();

void IFrameContentInit(Frame* frame);
void IFrameDimmerCreate(Frame* frame);
void IFrameContentFree(Frame* frame);
void IFrameContentSetModels(Frame* frame, unsigned modelCount, FrameModel* const* models,
                            unsigned layer, bool owned);
void IFrameContentChanged(Frame* frame, unsigned element, uint32_t layerFlags);
void IFrameContentInvalidate(Frame* frame, uint32_t layerFlags);
void IFrameContentInvalidateTree(Frame* frame);
void IFrameContentStartFade(Frame* frame, float sourceOpacity, float targetOpacity, float seconds,
                            uint32_t flags);
void IFrameContentSetOpacity(Frame* frame, float opacity);
float IFrameContentGetOpacity(Frame* frame);
float IFrameGetEffectiveOpacity(const Frame* frame);
// Appends the layer's models (the dimmer's first for layer 0); false past the frame's layers.
bool IFrameContentCollect(Frame* frame, unsigned layer, CArray<FrameModel*>* buffer);
void IFrameContentOnState(Frame* frame, uint32_t state, uint32_t changed);
void IFrameContentTick(float renderElapsed);
// The frame viewport (the parent's visible client rect, the screen for the root, a popup or an
// overlay) and the client viewport (the frame's own visible client rect), snapped to pixels.
Rect2f IFrameFrameViewport(const Frame* frame);
Rect2f IFrameClientViewport(const Frame* frame);
// The layers being rebuilt at this moment (0 outside a rebuild).
uint32_t IFrameContentLayersInvalid();
uint32_t IFrameContentInvalidMask(const Frame* frame);
bool IFrameContentBlinkOn();
int IFrameDimmerCount();
