// Image radio buttons with which a vendor page chooses a value: a profession here, an item
// type on the unlock item page. A button draws its value's picture (the pushed picture while
// pressed), a check mark while checked and a highlight while the mouse is over it; pressing,
// checking and the radio group are the button's own.
#pragma once

#include "event/frame/frame.h"

#include <cstdint>
#include <string>

enum : uint32_t {
    VN_IMAGE_BUTTON_MSG_GET_VALUE = 81, // p2: uint32_t* out
    VN_IMAGE_BUTTON_MSG_SET_VALUE = 82, // p1: the value; sets the tooltip
};
constexpr uint32_t VN_PROFESSION_NONE = 11;
constexpr uint32_t VN_IMAGE_BUTTON_SIZE = 32;

// One kind of image radio button: its art and how a value reads.
struct VnImageButtonKind {
    uint32_t backgroundArt, backgroundImages, checkArt, highlightArt;
    uint32_t initialValue;
    uint32_t (*imageIndex)(uint32_t value);
    std::u16string (*tip)(uint32_t value); // coded, empty for none
};
// The procedure of a kind; each kind keeps its three image lists from class init to term.
int VnImageButtonProc(const VnImageButtonKind& kind, const FrameMsgHdr* hdr, void* param1,
                      void* param2);

// The background image of a profession (0 to 11; 0 and 11 are "none"); above 11 the last.
uint32_t VnProfessionImageIndex(uint32_t profession);
// What the profession button asks the game; null puts the default back.
void VnProfessionButtonInstall(uint32_t (*professionName)(uint32_t profession));

int VnProfessionButtonProc(const FrameMsgHdr* hdr, void* param1, void* param2);
