// The picture toggle: the look of the small drop-down buttons that show one picture out of a
// set (the template storage menu, the equipment visibility toggles) and of their list rows'
// icons. It draws the parts its toggle base asks for from three image lists of its class: a
// background (image 1 on, 0 off), a highlight and a picture chosen by the toggle's value. Its
// create parameter is the value (an entry icon names it there; a menu's button is told later).
#pragma once

#include "base/rtl/handle.h"
#include "base/rtl/math.h"
#include "event/frame/frame.h"

#include <cstdint>

enum : uint32_t {
    GM_PICTURE_LIST_BACKGROUND = 0,
    GM_PICTURE_LIST_ICON = 1,
    GM_PICTURE_LIST_HIGHLIGHT = 2,
    GM_PICTURE_LISTS = 3,
};
constexpr uint32_t GM_PICTURE_NONE = UINT32_MAX;

// One image list of the class: its texture format, operation and flags, image and art sizes
// and image count.
struct GmPictureListDesc {
    uint32_t format, texOp, flags;
    Coord2u image, art;
    uint32_t count;
};
// A class's record: the lists are made from their art files on class init (a file id of 0
// makes none) and closed on class term.
struct GmPictureToggle {
    HANDLE lists[GM_PICTURE_LISTS];
    GmPictureListDesc descs[GM_PICTURE_LISTS];
    uint32_t (*artFile)(uint32_t list); // archive file id, 0 for none
    // The icon image of a value, on or off; GM_PICTURE_NONE draws nothing.
    uint32_t (*iconImage)(uint32_t value, bool on);
    float side; // the measured width and height
    // Optional: the list and image of a part by the frame's enabled state, in place of the
    // usual parts; false draws nothing.
    bool (*partImage)(uint32_t part, uint32_t value, bool enabled, uint32_t* list,
                      uint32_t* image) = nullptr;
};

// The list and image of a part the toggle asks for; false when nothing is drawn.
bool GmPictureTogglePart(const GmPictureToggle& t, uint32_t part, uint32_t value, uint32_t* list,
                         uint32_t* image);
// The frame procedure of a picture toggle class, given the class's record.
int GmPictureToggleProc(GmPictureToggle& t, const FrameMsgHdr* hdr, void* param1, void* param2);
