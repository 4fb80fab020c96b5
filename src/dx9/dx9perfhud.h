// The performance overlay: one of the renderer's performance graphs drawn over the finished
// frame as a sweeping line graph with grid, value labels, legend and a toggle panel.
#pragma once

#include "gr/grcmd.h"

#include <cstdint>

struct DxDeviceContext;
struct DxPerfOverlay;
class ID9Device;

// Renders lines of text, 16 pixels apart, into an 8-bit coverage bitmap 128 pixels wide and
// `height` rows high (zeroed by the caller); false when it cannot. None is installed by
// default: text stays invisible, and the first attempt logs it.
using DxPerfTextProc = bool (*)(const char16_t* const* lines, uint32_t count, uint8_t* coverage,
                                uint32_t height);
void DxPerfSetTextRenderer(DxPerfTextProc proc);
DxPerfTextProc DxPerfGetTextRenderer(); // null when none is installed

DxPerfOverlay* DxPerfOverlayCreate(ID9Device* device);
void DxPerfOverlayEnable(DxPerfOverlay* overlay, bool on);
void DxPerfOverlayDestroy(DxPerfOverlay* overlay);
void DxPerfOverlayDraw(DxPerfOverlay* overlay, ID9Device* device);
// Tab and Shift+Tab; Alt with a character.
void DxPerfOverlaySelect(DxPerfOverlay* overlay, bool backwards);
void DxPerfOverlayToggle(DxPerfOverlay* overlay, char16_t character);

uint32_t IDxPerfGraphUpdate(DxDeviceContext* context, const DdiCmdPerfGraph* cmd);
void IDxPerfGraphDestroy(DxDeviceContext* context, uint32_t graphId);
// Draws the overlay with its states, as the end of a frame does (read-backs include it).
void DxPerfHudDraw(DxDeviceContext* context);

// Tests: the current graph id (0 none), and a graph's series vertices and toggle mask.
uint32_t DxPerfOverlayCurrent(const DxPerfOverlay* overlay);
bool DxPerfGraphSeries(const DxPerfOverlay* overlay, uint32_t graphId, uint32_t series,
                       const float** xy, uint32_t* count, uint32_t* stride);
uint32_t DxPerfGraphToggles(const DxPerfOverlay* overlay, uint32_t graphId);
