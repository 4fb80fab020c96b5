// Frames of a device: clear, draw (any number of times, possibly into texture targets), end
// the frame, present; and the device state that belongs to drawing: target, viewport, fog and
// haze, clip planes, the hardware cursor, back-buffer read-back and copies into textures.
#pragma once

#include "base/rtl/math.h"
#include "gr/grdevice.h"

#include <cstdint>

// Drawing operations open the frame and a sub-frame; these close them.
void GrDeviceClear(HGrDevice device, uint32_t flags, const uint32_t* color);
// Hands the queues over and closes the sub-frame; the frame stays open.
bool GrDeviceFlush(HGrDevice device);
void GrDeviceEndFrame(HGrDevice device);
// The driver layer's result (0 success).
uint32_t GrDevicePresent(HGrDevice device);
uint32_t GrDeviceGetFrameCount(HGrDevice device);

// A null texture goes back to the back buffer (the depth flag must then be set).
void GrDeviceSetRenderTarget(HGrDevice device, HGrTexture texture, bool useDepthBuffer);
// In 0..1 of the target.
void GrDeviceSetViewport(HGrDevice device, const Rect2f& viewport);
// `count` planes; 0 removes them.
void GrDeviceSetClipPlanes(HGrDevice device, unsigned count, const Coord4f* planes);
void GrDeviceSetFog(HGrDevice device, const uint32_t* color, float start, float end);
void GrDeviceSetHaze(HGrDevice device, float start, float end);
void GrDevicePushFog(HGrDevice device);
void GrDevicePopFog(HGrDevice device);
void GrDeviceSetCursor(HGrDevice device, HGrTexture texture, Coord2i hotSpot);
bool GrDeviceCopyToTexture(HGrDevice device, HGrTexture texture);
// Reads the back buffer into `bits`, size->x by size->y pixels of an uncompressed format.
// False when nothing was read (a lost device, a failed flush): `bits` then holds nothing new.
bool GrDeviceReadBackBuffer(HGrDevice device, uint32_t format, const Coord2u* size, void* bits);

// The callback that the back end calls during the read-back's flush.
void IGrDeviceReadBackCallback(void* destBits, uint32_t destFormat, const uint32_t* destSize,
                               const void* sourceBits, uint32_t sourceFormat,
                               const uint32_t* sourceSize, uint32_t sourcePitch);
