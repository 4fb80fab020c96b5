// The visibility toggles of the equipment pane: a small drop-down for each of the cape, the helm
// and the two costumes that shows and changes the two bits it owns in the character's
// equipment visibility mask (one bit for outposts, one for game maps).
#pragma once

#include "event/frame/frame.h"

#include <cstdint>

constexpr uint32_t INV_VIS_TOGGLES = 4;
constexpr uint32_t INV_VIS_STATE_NONE = 7; // a mask no row names
constexpr uint32_t INV_VIS_ROWS = 4;
constexpr uint32_t INV_VIS_CHILD_DROP = 0;

// The state a toggle shows for a visibility mask.
uint32_t InvVisState(uint32_t index, uint32_t mask);
// The bits a toggle owns, and the value of its bits for a state; false when no row has it.
uint32_t InvVisBits(uint32_t index);
bool InvVisValue(uint32_t index, uint32_t state, uint32_t* value);
// The text of a state, and its picture in the icon list (on or off); UINT32_MAX for none.
uint32_t InvVisStateText(uint32_t state);
uint32_t InvVisStateIcon(uint32_t state, bool on);

// What the toggles ask of the character service and the art they draw. The defaults call the
// service and take the toggles' art from the archive.
// Only tests install their own. The default is `s_defaults` in `invvisibilitystatus.cpp`.
struct InvVisProcs {
    uint32_t (*mask)();
    void (*send)(uint32_t value, uint32_t mask);
    uint32_t (*artFile)(uint32_t art); // INV_VIS_ART_*; 0 for none
};
enum : uint32_t {
    INV_VIS_ART_ICONS = 0,
    INV_VIS_ART_BACKGROUND,
    INV_VIS_ART_HIGHLIGHT,
};
void InvVisInstall(const InvVisProcs* procs); // null puts the defaults back

// Create parameter: the toggle's index (0 cape, 1 helm, 2 and 3 the costumes).
int InvVisibilityStatusProc(const FrameMsgHdr* hdr, void* param1, void* param2);
// The drawing class of the drop-down's button and rows; create parameter the state.
int InvVisStatusDrawProc(const FrameMsgHdr* hdr, void* param1, void* param2);
