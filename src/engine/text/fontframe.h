// The text layer's services to the frame system: frame fonts become these fonts, frame text is
// measured with real glyphs and coded texts are decoded here. Text models still come from the
// frame system's own stand-in until the renderer can make them.
#pragma once

struct FrameFontTextProcs;

const FrameFontTextProcs* FontFrameProcs();
