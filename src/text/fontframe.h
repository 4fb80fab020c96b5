// The text layer's services to the frame system: frame fonts become these fonts, frame text is
// measured with real glyphs and coded texts are decoded here. A text model is a frame model,
// which only the program's assembly can make of the renderer's model: its record replaces the
// text call (here the frame system's stand-in, for runs without a renderer).
#pragma once

struct FrameFontTextProcs;

const FrameFontTextProcs* FontFrameProcs();
