// The colour picker: a grid of swatches, item dye colours or guild colours, from which the
// player picks one. The chosen swatch stays ticked; a swatch under the pointer or with the
// keyboard focus grows smoothly to full size. Picking notifies the owner with the index.
#pragma once

#include "base/rtl/handle.h"
#include "base/rtl/math.h"
#include "event/frame/frame.h"

#include <cstdint>

struct ColorAdjust;

// Create parameter of the picker.
struct GmCtlColorPickCreate {
    const uint32_t* colors; // count packed colour words
    uint32_t guildColors;   // 0: item dye colours; otherwise guild colours
    uint32_t noColorFirst;  // non-zero: swatch 0 shows no colour
    uint32_t count;
    uint32_t rows;
    int32_t selected; // -1 for none
};
// p1 of GM_CTL_COLOR_PICK_MSG_SET_COLORS: a new set of count colours.
struct GmCtlColorPickColors {
    const uint32_t* colors;
    int32_t selected;
};

enum : uint32_t {
    GM_CTL_COLOR_PICK_MSG_GET_SELECTED = 70,
    GM_CTL_COLOR_PICK_MSG_SELECT = 71,     // p1: index
    GM_CTL_COLOR_PICK_MSG_SET_COLORS = 72, // p1: const GmCtlColorPickColors*
};
// To the owner: p1 is the picked index.
constexpr uint32_t GM_CTL_COLOR_PICK_NOTIFY_PICKED = 6;
constexpr uint32_t GM_CTL_COLOR_PICK_MAX = 1024;

int GmCtlColorPickProc(const FrameMsgHdr* hdr, void* param1, void* param2);
int GmCtlColorSwatchProc(const FrameMsgHdr* hdr, void* param1, void* param2);
int GmCtlColorSwatchButtonProc(const FrameMsgHdr* hdr, void* param1, void* param2);

// The cell of swatch index in a picker of the given size: row by row from the top-left, cells
// square and as large as both the columns and the rows allow. Empty without rows or colours.
Rect2f GmCtlColorPickCell(Coord2f size, uint32_t count, uint32_t rows, uint32_t index);

// How a swatch is drawn in its state.
struct GmCtlColorSwatchLook {
    uint32_t frameImage;
    unsigned swatchLayer;
    float targetScale;
    bool marker; // the selection marker shown
    bool operator==(const GmCtlColorSwatchLook&) const = default;
};
GmCtlColorSwatchLook GmCtlColorSwatchLookOf(bool tickedOrPressed, bool hotOrFocused);
// The drawn rect of a swatch of size at scale, centred, its left edge on a whole unit.
Rect2f GmCtlColorSwatchRect(Coord2f size, float scale);

// What the picker asks the game and the renderer. The defaults are the real services.
// Only tests install their own. The defaults are `s_defaults`, `nullptr`.
struct GmCtlColorPickProcs {
    bool (*GuildColor)(uint32_t packed, ColorAdjust* result);
    bool (*ItemColor)(uint32_t packed, ColorAdjust* result);
    // The shared swatch frame art (four 32 by 32 images); a list for count colour images.
    HANDLE (*FrameImagesCreate)();
    HANDLE (*ColorImagesCreate)();
    uint32_t (*NewImage)(HANDLE list);
    // A texture holding the fill mask (frame image 3); a copy of it tinted by an adjustment;
    // the texture written into an image of a list.
    HANDLE (*MaskTexture)(HANDLE frameImages);
    HANDLE (*TintedTexture)(HANDLE mask, const ColorAdjust& adjust);
    void (*UpdateImage)(HANDLE list, uint32_t image, HANDLE texture);
    // An image of a list on a content layer of a frame.
    void (*ShowImage)(uint32_t frameId, const Rect2f& rect, HANDLE list, uint32_t image,
                      unsigned layer);
    void (*HandleClose)(HANDLE handle);
};
void GmCtlColorPickInstall(const GmCtlColorPickProcs* procs);
