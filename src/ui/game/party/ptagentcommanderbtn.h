// The numbered commander button of a hero or pet entry: a check box that shows whether the
// agent's commander window is open; checking it asks for the window, unchecking closes it.
#pragma once

#include "event/frame/frame.h"

#include <cstdint>

constexpr float PT_COMMANDER_BUTTON_SIZE = 20.0f;

// Creates the button as child code of parent, with the entry's styles.
uint32_t PtCommanderButtonCreate(uint32_t parent, uint32_t styles, uint32_t code);
// The caption: the number.
void PtCommanderButtonSetNumber(uint32_t buttonId, uint32_t number);
void PtCommanderButtonSetChecked(uint32_t buttonId, bool checked);
bool PtCommanderButtonIsChecked(uint32_t buttonId);

// Caption colour: grey when disabled, yellow under the mouse, white otherwise; image 1 checked.
uint32_t PtCommanderCaptionColor(bool enabled, bool mouseOver);
uint32_t PtCommanderImage(bool checked);

int PtCommanderButtonProc(const FrameMsgHdr* hdr, void* param1, void* param2);
