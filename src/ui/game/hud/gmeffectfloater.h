// The effect floater: an icon that flies along key-framed tracks of opacity, position and
// scale, and tells its parent when the longest track has ended.
#pragma once

#include "base/rtl/array.h"
#include "base/rtl/handle.h"
#include "event/frame/frame.h"

#include <cstdint>

enum : uint32_t {
    GM_FLOATER_INTERP_HOLD = 0,
    GM_FLOATER_INTERP_LINEAR = 1,
    GM_FLOATER_INTERP_CUBE = 2,      // f * f * f
    GM_FLOATER_INTERP_CUBE_ROOT = 3, // f ^ (1/3)
};
enum : uint32_t {
    GM_FLOATER_STYLE_RELATIVE = 0x1000, // position and size in units of the frame's size
};
enum : uint32_t {
    GM_FLOATER_NOTIFY_DONE = 6,
};

// Keys as the creator gives them: a duration (the time since the previous key) and how the
// value goes there.
struct GmFloaterKey1 {
    float duration;
    uint32_t interpolation;
    float value;
};
struct GmFloaterKey2 {
    float duration;
    uint32_t interpolation;
    float x, y;
};

// A track of one or two values; its keys hold running start times.
struct GmFloaterTrack {
    struct Key {
        float start;
        uint32_t interpolation;
        float value[2];
    };
    CArray<Key> keys{8};
    float total = 0;

    void Set(const GmFloaterKey1* source, uint32_t count);
    void Set(const GmFloaterKey2* source, uint32_t count);
    // The value at time t (seconds); an empty track gives fallback.
    void Eval(float t, float fallback, float out[2]) const;
};

struct GmEffectFloaterCreate {
    HANDLE model; // the image model; the floater keeps its own handle
    float x0, y0, x1, y1;
    float width, height;
    const GmFloaterKey1* opacityKeys;
    uint32_t opacityKeyCount;
    const GmFloaterKey2* positionKeys;
    uint32_t positionKeyCount;
    const GmFloaterKey1* scaleKeys;
    uint32_t scaleKeyCount;
};

// The floater's current time, opacity, position and scale (tests and its drawing).
struct GmEffectFloaterState {
    float time, length, opacity, x, y, scale;
    bool done;
};
bool GmEffectFloaterGetState(uint32_t frameId, GmEffectFloaterState* state);

int GmEffectFloaterProc(const FrameMsgHdr* hdr, void* param1, void* param2);
