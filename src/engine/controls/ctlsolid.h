// Flat coloured quads: the default art of controls that no skin class draws over.
#pragma once

#include "engine/frame/frame.h"

#include <cstdint>

struct FrameModel;

// A quad of one colour over rect on a content layer of the frame. The layer holds its own
// reference; outModel, when given, receives another one for the caller. False when no model
// could be made.
bool CtlBuildSolidQuad(uint32_t frameId, const Rect2f& rect, unsigned layer, uint32_t color,
                       FrameModel** outModel);
