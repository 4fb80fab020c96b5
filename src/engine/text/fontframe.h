// Puts the fonts under the frame system's font seams: frame fonts become these fonts and frame
// text is measured with real glyphs. Text models still come from the frame system's own
// default until the renderer can make them.
#pragma once

void FontInstallFrameSeams();
