// The game's bars: four skins over the engine's progress control (an action bar, a tinted fill
// bar, a thin bar and a stat bar) and a bullet image over the engine's image-list control. The
// engine control keeps the value and maximum and asks its top class to build the bar; each skin
// answers with its own art, colours and animations.
#pragma once

#include "base/rtl/handle.h"
#include "base/rtl/math.h"
#include "event/frame/frame.h"
#include "event/frame/frame_seams.h"

#include <cstdint>

int UiCtlProgressActionProc(const FrameMsgHdr* hdr, void* param1, void* param2);
int UiCtlProgressFillProc(const FrameMsgHdr* hdr, void* param1, void* param2);
int UiCtlProgressThinProc(const FrameMsgHdr* hdr, void* param1, void* param2);
int UiCtlProgressStatProc(const FrameMsgHdr* hdr, void* param1, void* param2);
int UiCtlBulletProc(const FrameMsgHdr* hdr, void* param1, void* param2);

constexpr uint32_t UI_CTL_PROGRESS_ACTION_SKINS = 4; // 4 itself means none
constexpr uint32_t UI_CTL_PROGRESS_STAT_SKINS = 9;   // 9 itself is the plain skin
constexpr uint32_t UI_CTL_PROGRESS_COLOR_IDS = 8;    // 8 itself means no team colour

enum : uint32_t {
    UI_PROGRESS_ACTION_MSG_HIGHLIGHT_0 = 80,
    UI_PROGRESS_ACTION_MSG_HIGHLIGHT_1 = 81,
    UI_PROGRESS_ACTION_MSG_SET_SKIN = 82,

    UI_PROGRESS_FILL_MSG_SET_BORDER_COLOR = 80, // p1: pointer to an ARGB word
    UI_PROGRESS_FILL_MSG_SET_FILL_COLOR = 81,   // p1: pointer to an ARGB word
    UI_PROGRESS_FILL_MSG_SET_RATE = 82,         // p1: signed arrow count

    UI_PROGRESS_THIN_MSG_FLASH = 80,
    UI_PROGRESS_THIN_MSG_SET_COLOR = 81, // p1: the ARGB word

    UI_PROGRESS_STAT_MSG_SET_HIGHLIGHT = 80, // p1: on or off (flag bit 0)
    UI_PROGRESS_STAT_MSG_SET_SECOND = 81,
    UI_PROGRESS_STAT_MSG_SET_RATE = 82,
    UI_PROGRESS_STAT_MSG_SET_MARK = 83, // p1: on or off (flag bit 1)
    UI_PROGRESS_STAT_MSG_SET_SKIN = 84,
    UI_PROGRESS_STAT_MSG_SET_TEAM_COLOR = 85,

    UI_BULLET_MSG_SET_STATE = 74,
};

// Frame styles of the stat bar.
enum : uint32_t {
    UI_PROGRESS_STAT_STYLE_TEXT_ALWAYS = 0x8000,
    UI_PROGRESS_STAT_STYLE_WIDE_FRAME = 0x10000,
    UI_PROGRESS_STAT_STYLE_DIMMED = 0x20000,
};

// A strip of art showing the filled state left of edgeStart, the boundary up to edgeEnd and the
// empty state right of it.
struct UiCtlProgressFillSource {
    HANDLE material;
    float u0, v0, u1, v1;
    uint32_t width, height;
    uint32_t edgeStart, edgeEnd;
};

// The geometry of a textured fill: 4 to 8 vertices, 6 to 18 indices.
struct UiCtlProgressFillMesh {
    FrameModelVertex vertices[8];
    uint16_t indices[18];
    unsigned vertexCount;
    unsigned indexCount;
};

// The fill of value out of max over a horizontal rect (an empty fill when max is 0).
void UiCtlProgressFillGeometry(const Rect2f& rect, uint32_t value, uint32_t max,
                               const UiCtlProgressFillSource& source, UiCtlProgressFillMesh* mesh);

// smoothstep(1 - timeLeft / duration) held to [0, 1]; 1 when the duration is not positive.
float UiCtlProgressEase(float timeLeft, float duration);
// Each channel from + ease x (to - from), rounded.
uint32_t UiCtlProgressFadeColor(uint32_t from, uint32_t to, float timeLeft, float duration);

// The thin bar's flash: a critically damped spring toward the target.
struct UiCtlProgressSpring {
    float value;
    float target;
    float velocity;
};
void UiCtlProgressSpringStep(UiCtlProgressSpring* spring, float smoothTime, float elapsed);

// The action bar's highlight: its time grows by elapsed and alpha follows it; false once it has
// run its course (1.2 s).
bool UiCtlProgressHighlightStep(float* time, float elapsed, float* alpha);

// The stat bar's fill source for a skin and team colour id; 18 for none.
constexpr uint32_t UI_PROGRESS_STAT_SOURCE_NONE = 18;
uint32_t UiCtlProgressStatSource(uint32_t skin, uint32_t teamColorId);

// The rate arrows of a bar: count n (the sign gives the direction), text width (0 without
// text). Writes up to maxRects rects; answers how many fit inside the bar.
unsigned UiCtlProgressRateArrows(const Rect2f& rect, int32_t count, float textWidth, Rect2f* rects,
                                 unsigned maxRects);

// What the bars call below them that the frame renderer does not offer; the default is the
// renderer's own operation, tests install recorders. Null puts the default back.
// Only tests install their own. The default, `s_procsDefault` in `uictlprogress.cpp`, calls the
// real services.
struct UiCtlProgressProcs {
    // Colour adjustment of a texture: offset, scale, hue, saturation, lightness.
    void (*textureAdjustColor)(HANDLE texture, const float adjust[5]);
};
void UiCtlProgressInstall(const UiCtlProgressProcs* procs);
