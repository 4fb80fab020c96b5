// The renderer behind the frame system: textures, materials, the frame models with their
// viewport transforms, drawing, the device cursor and the text models of frame text.
#pragma once

#include "base/rtl/handle.h"
#include "base/rtl/math.h"

#include <cstdint>

struct FrameModel;
struct FrameRendererProcs;
struct FrameDeviceCursorProcs;

// The records the assembly installs.
const FrameRendererProcs* FrameGrSeamRenderer();
const FrameDeviceCursorProcs* FrameGrSeamDeviceCursor();
// A text model of one line (the frame system's text call), null when the renderer makes none.
FrameModel* FrameGrSeamBuildText(HANDLE font, const char16_t* text, uint32_t chars, float height,
                                 Coord3f origin, const Rect2f& rect, uint32_t color,
                                 uint32_t fontFlags);
// A renderer model shown as frame content (the drag model's): a frame model over a second
// handle of it, one reference for the caller; null for none.
FrameModel* FrameGrSeamModelOf(HANDLE grModel);
// Frame models alive, for leak checks.
unsigned FrameGrSeamModelCount();
