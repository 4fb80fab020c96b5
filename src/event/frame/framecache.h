// The render cache: the interface is drawn every frame by replaying a cached command list
// (viewport changes, batched draw calls, render messages) built from a cached draw list (the
// visible frames in drawing order, each with a draw group). Both are rebuilt only when
// something invalidates them.
#pragma once

#include "base/rtl/math.h"

#include <cstdint>

struct Frame;
template <class T> class CArray;

enum : uint32_t {
    FRAME_CACHE_DRAW = 0,
    FRAME_CACHE_RENDER_MSG = 1,
    FRAME_CACHE_CLIENT_VIEWPORT = 2,
    FRAME_CACHE_FRAME_VIEWPORT = 3,
};

struct FrameCacheCommand {
    uint32_t kind;
    uint32_t index;
    uint32_t count;
};

// param1 of FRAME_MSG_RENDER.
struct FrameMsgRender {
    float renderElapsed;
    Rect2f viewport; // normalised to the screen
};

// Installs the cache into the frame seams (draw order, drawing, state, lifecycle).
void FrameCacheInstall();

void IFrameCacheInit(Frame* frame);
void IFrameCacheFree(Frame* frame);
void IFrameCacheRender(float renderElapsed);
void IFrameCacheDropCommands();
void IFrameCacheDropDrawList();
void IFrameCacheOnState(Frame* frame, uint32_t state, uint32_t changed);
// The draw list, built when empty.
Frame* const* IFrameCacheGetDrawList(unsigned* count);
uint32_t IFrameCacheGetGroup(Frame* frame);
// The command list, built when empty (for tests).
const FrameCacheCommand* IFrameCacheGetCommands(unsigned* count);
