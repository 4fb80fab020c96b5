// Helpers the controls share: flat coloured quads (the default art that no skin class draws
// over) and the terminated 16-bit texts the controls keep.
#pragma once

#include "event/frame/frame.h"

#include <cstdint>

struct FrameModel;
template <class T> class CArray;

// The instance record a control keeps in its class's parameter word, or null.
template <class T> T* CtlInstance(const FrameMsgHdr* hdr) {
    return hdr->param ? reinterpret_cast<T*>(*hdr->param) : nullptr;
}

// A quad of one colour over rect on a content layer of the frame. The layer holds its own
// reference; outModel, when given, receives another one for the caller. False when no model
// could be made.
bool CtlBuildSolidQuad(uint32_t frameId, const Rect2f& rect, unsigned layer, uint32_t color,
                       FrameModel** outModel);

// Appends text and its terminator; text may point into the array itself (a decoded text
// handed back as its own coded text).
void CtlTextAppend(CArray<char16_t>* array, const char16_t* text);
// Whether the terminated text at the array's start equals text.
bool CtlTextEquals(const CArray<char16_t>& array, const char16_t* text);
