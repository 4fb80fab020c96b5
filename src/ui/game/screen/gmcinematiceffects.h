// The cinematic overlay: the game screen's child 1. While a cinematic plays it draws the
// letterbox bars, the skip button with its count text, the cinematic's captions and texts and
// full-screen colour fades; it learns everything from the cinematic client's UI messages and
// answers a click on the skip button with the skip request.
#pragma once

#include "event/frame/frame.h"

#include <cstdint>

// Children of the overlay.
enum : uint32_t {
    GM_CINE_CHILD_BUTTON_SKIP = 0,
    GM_CINE_CHILD_BAR_BOTTOM = 1,
    GM_CINE_CHILD_BAR_TOP = 2,
    GM_CINE_CHILD_COLOR = 3,
    GM_CINE_CHILD_LABEL = 4,
    GM_CINE_CHILD_SKIP_COUNT = 5,
    GM_CINE_CHILD_CAPTION = 6,
};

// Frame styles of an overlay made while the screen starts inside a cinematic: black at once.
constexpr uint32_t GM_CINE_STYLE_BLACK = 0x1000;
// {shown}: the bars shown or hidden.
constexpr uint32_t UI_MSG_CINE_BARS = 0x10000078;
// The timer that ends a caption.
constexpr uint32_t GM_CINE_TIMER_CAPTION = 0;

// The caption label's record.
struct GmCineLabel {
    const char16_t* title;      // coded
    const char16_t* secondLine; // coded
    uint32_t secondLineFlag;
    float seconds;
    uint32_t color;
};

// What the overlay calls: the caption label, the skip request and the mission state.
// Only tests install their own. The default, `s_cineDefaults` in `gmcinematiceffects.cpp`, calls
// the real services.
struct GmCineProcs {
    void (*LabelShow)(uint32_t parent, uint32_t code, const GmCineLabel* label);
    void (*SendSkip)();
    uint32_t (*MissionTestStateBit2)();
};
// Null puts the defaults back.
void GmCineInstall(const GmCineProcs* procs);
const GmCineProcs& GmCineSvc();

// The height of each letterbox bar on a screen of the size: the picture between the bars has
// the aspect 1.85 : 1 unless the bars together would take less than an eighth or more than a
// half of the height.
float GmCineBarHeight(Coord2f screen);
// The margins the bars take on the current screen {left 0, bottom b, right 0, top b}.
void GmCineGetLetterboxMargins(FrameInsets* out);

int GmCinematicEffectsProc(const FrameMsgHdr* hdr, void* param1, void* param2);
