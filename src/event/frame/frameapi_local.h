// The frame API's process-wide state: the elapsed-time smoothing of the update handler, the
// render time held back while the window has no size, and the UI switches.
#pragma once

#include <cstdint>

struct FrameApiState {
    float smoothed = 0;
    float raw = 0;
    float average = 0;
    float carry = 0;
    float pendingRender = 0; // render time accumulated while the window had no valid size
    bool clearRequested = false;
    int uiSize = 0;
    bool uiSizeAuto = false;
    int uiSizeRequested = 0;
    uint32_t language = 0;
    int uiShowCounter = 0;
    bool mouseCapture = false;
};

FrameApiState& IFrameApi();
