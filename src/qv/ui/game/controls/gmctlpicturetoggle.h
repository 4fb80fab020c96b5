// The picture toggle: the look of the small drop-down buttons that show one picture out of a
// set (the template storage menu, the equipment visibility toggles) and of their list rows'
// icons. It draws the parts its toggle base asks for from three image lists of its class: a
// background (image 1 on, 0 off), a highlight and a picture chosen by the toggle's value. Its
// create parameter is the value (an entry icon names it there; a menu's button is told later).
#pragma once

#include "base/rtl/handle.h"
#include "engine/frame/frame.h"

#include <cstdint>

enum : uint32_t {
    GM_PICTURE_LIST_BACKGROUND = 0,
    GM_PICTURE_LIST_ICON = 1,
    GM_PICTURE_LIST_HIGHLIGHT = 2,
    GM_PICTURE_LISTS = 3,
};
constexpr uint32_t GM_PICTURE_NONE = UINT32_MAX;

struct GmPictureToggle {
    HANDLE lists[GM_PICTURE_LISTS];
    // The icon image of a value, on or off; GM_PICTURE_NONE draws nothing.
    uint32_t (*iconImage)(uint32_t value, bool on);
    float side; // the measured width and height
};

// The list and image of a part the toggle asks for; false when nothing is drawn.
bool GmPictureTogglePart(const GmPictureToggle& t, uint32_t part, uint32_t value, uint32_t* list,
                         uint32_t* image);
// Handles the messages common to the picture toggles (base class, create, parts, measure);
// the class's own procedure calls it for everything but its class init and term.
int GmPictureToggleProc(const GmPictureToggle& t, const FrameMsgHdr* hdr, void* param1,
                        void* param2);
