// Commands that shape a frame: clears, user clip planes, fog and haze, the viewport, the
// render target, copies of the back buffer and read-backs.
#pragma once

#include "gr/grcmd.h"

#include <cstdint>

struct DxDeviceContext;

uint32_t DxCmdClear(DxDeviceContext* context, const DdiCmdClear* cmd);
uint32_t DxCmdClipPlanes(DxDeviceContext* context, const DdiCmdClipPlanes* cmd);
uint32_t DxCmdFog(DxDeviceContext* context, const DdiCmdFog* cmd);
uint32_t DxCmdHaze(DxDeviceContext* context, const DdiCmdHaze* cmd);
uint32_t DxCmdViewport(DxDeviceContext* context, const DdiCmdViewport* cmd);
uint32_t DxCmdRenderTarget(DxDeviceContext* context, const DdiCmdRenderTarget* cmd);
uint32_t DxCmdCopyToTexture(DxDeviceContext* context, const DdiCmdCopyToTexture* cmd);
uint32_t DxCmdReadBack(DxDeviceContext* context, const DdiCmdReadBackBuffer* cmd);

// Planes through a row-major 4 x 4 matrix (null: as stored); 0, or 7 when a call failed.
uint32_t DxDeviceApplyClipPlanes(DxDeviceContext* context, const float* matrix);
uint32_t DxDeviceApplyViewport(DxDeviceContext* context);
// Applies the stored planes through a frustum's matrix (DDI_INVALID_ID with no matrix).
void IDxDeviceSetClipFrustum(DxDeviceContext* context, const float* matrix, uint32_t frustumId);
// The engine format of a read-back image by the display format.
uint32_t DxReadBackFormat(uint32_t displayFormat);
