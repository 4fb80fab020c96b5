// The auto-complete edit: an edit control that keeps a set of candidate strings and, while it
// has the focus, drops a list of the candidates that begin with the typed text below itself,
// completes the text inline with the first of them and steps through them with Up and Down.
#pragma once

#include "event/frame/frame.h"

#include <cstdint>

constexpr uint32_t CTL_EDITAUTOCOMPLETE_STYLE_SHOW_ALL = 0x4000000;

enum : uint32_t {
    CTL_EDITAUTOCOMPLETE_MSG_SET_CANDIDATES = 82,
    CTL_EDITAUTOCOMPLETE_MSG_GET_CLASSES = 83,
};

// p1 of CTL_EDITAUTOCOMPLETE_MSG_SET_CANDIDATES: non-empty terminated strings one after
// another, length characters in all.
struct CtlEditAutoCompleteCandidates {
    const char16_t* strings;
    uint32_t unused;
    uint32_t length;
};

// p2 of CTL_EDITAUTOCOMPLETE_MSG_GET_CLASSES, preset to the defaults.
struct CtlEditAutoCompleteClasses {
    FrameProc itemProc;
    FrameProc listProc;
    float xOffset;
    float extraWidth;
    float gapAbove;
    float offsetBelow;
    float maxHeight;
};

int CtlEditAutoCompleteProc(const FrameMsgHdr* hdr, void* param1, void* param2);

// Replaces the candidates by the strings of a packed buffer of length characters.
void CtlEditAutoCompleteSetCandidates(uint32_t frameId, const char16_t* strings, uint32_t length);
