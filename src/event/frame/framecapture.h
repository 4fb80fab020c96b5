// Screenshots of a replay: while the interactive context plays back a recorded event log and
// the user's data folder holds a folder "Capture", every drawn frame of a fixed 640 x 480
// display is written there as a numbered bitmap, so a replay yields a reproducible sequence.
#pragma once

#include "base/rtl/handle.h"

#include <cstdint>

constexpr unsigned FRAME_CAPTURE_WIDTH = 640;
constexpr unsigned FRAME_CAPTURE_HEIGHT = 480;

// The renderer behind the screenshots, installed by the program's assembly. The null one fixes
// no mode and reads nothing, so no file is written, and says so once.
// Installed by the assembly (`main/assembly.cpp`); tests install their own. The default,
// `s_nullCaptureRenderer` in `framecapture.cpp`, fails each call and logs once.
struct FrameCaptureRenderer {
    // A metric of a numbered display mode of the device; the mode the device shows.
    void (*setModeMetric)(HANDLE device, unsigned mode, unsigned metric, uint32_t value);
    void (*selectMode)(HANDLE device, unsigned mode);
    // The back buffer as ARGB 8888 words, top row first; false when nothing was read.
    bool (*readBackBuffer)(HANDLE device, uint32_t* argb, unsigned width, unsigned height);
};
// Null puts the null renderer back.
void FrameCaptureInstallRenderer(const FrameCaptureRenderer* renderer);

// Installs the capture into the frame seams (set-up at FrameInit, one file per drawn frame).
void FrameCaptureInstall();
// From FrameInit when playing back, with its device (not yet handed to the event layer): hides
// the cursor and, when the folder exists, fixes the device's display mode and allocates the
// images.
void IFrameCaptureSetUp(HANDLE device);
// From the render handler after the tree and the cursor are drawn.
void IFrameCaptureFrame();
// From FrameShutdown: frees the images.
void IFrameCaptureEnd();
bool IFrameCaptureIsOn();
// The number of the next file.
uint32_t IFrameCaptureCounter();

// Writes a 24-bit bitmap file from rows of 3-byte B, G, R pixels, top row first. False when
// the file cannot be written.
bool FrameWriteBmp24(const char16_t* path, const uint8_t* rgb, unsigned width, unsigned height);
