/*
 * Carries out frame commands as Direct3D 9 calls, with DxDeviceContext holding the state they
 * share. DxCmdClear opens the scene on demand and is the one command here that tries to bring back
 * a lost device; copies and read-backs close the scene first. The viewport and clip planes are
 * stored in the context, so the apply functions can send them again without the command.
 * devRenderTarget ties the parts together: it selects the viewport's size and the surface that is
 * read back.
 */
#include "dx9/dx9frame.h"

#include "base/rtl/err.h"
#include "base/rtl/log.h"
#include "base/rtl/math.h"
#include "base/rtl/mem.h"
#include "dx9/dx9bind.h"
#include "dx9/dx9compat.h"
#include "dx9/dx9ddi.h"
#include "dx9/dx9dev.h"
#include "dx9/dx9perfhud.h"
#include "dx9/dx9settings.h"
#include "dx9/dx9tex.h"
#include "gr/idmgr.h"

namespace {

// EndScene is valid only after a matching BeginScene, so inScene guards it. With the flag back at
// 0, the next DxCmdClear begins a new scene.
void CloseScene(DxDeviceContext* context) {
    if (context->inScene) {
        context->device->EndScene();
        context->inScene = 0;
    }
}

// Must run before a texture target replaces the device's depth surface, or the original could not
// be put back. Surfaces already held are left alone, so repeated calls take no further references.
void HoldTargets(DxDeviceContext* context) {
    if (!context->backBuffer)
        DX_CHECK(context->device->GetBackBuffer(0, 0, &context->backBuffer));
    if (!context->savedDepthSurface)
        context->device->GetDepthStencilSurface(&context->savedDepthSurface);
}

// Locks the surface read-only for the read-back routine; null pixels when that fails.
void HandPixels(const DdiCmdReadBackBuffer* cmd, ID9Surface* surface, uint32_t engineFormat,
                const uint32_t size[2]) {
    D9LockedRect locked;
    if (surface && !D9Failed(surface->LockRect(&locked, nullptr, D9_LOCK_READONLY))) {
        // The pointer in locked.bits is valid only until UnlockRect, so the routine has to finish
        // with the pixels before it returns.
        cmd->callback(cmd->bits, cmd->format, &cmd->width, locked.bits, engineFormat, size,
                      uint32_t(locked.pitch));
        DX_CHECK(surface->UnlockRect());
    } else {
        cmd->callback(cmd->bits, cmd->format, &cmd->width, nullptr, engineFormat, size, 0);
    }
}

} // namespace

// Command bit 1 stands for colour, 2 for depth and 4 for stencil. Flags 6 without a stencil buffer
// therefore clear depth alone.
uint32_t DxCmdClear(DxDeviceContext* context, const DdiCmdClear* cmd) {
    ASSERTMSG(context->device, "context->device");
    if (!context->inScene) {
        if (context->devLost && !DxDeviceUpdate(context, DX_SET_MODE))
            return DDI_ERR_DEVICE_LOST;
        if (D9Failed(context->device->BeginScene()))
            return DDI_ERR_DEVICE_LOST;
        context->inScene = 1;
    }
    uint32_t flags = 0;
    // The compat flag forces a colour clear only for the back buffer; a texture target needs bit
    // 1.
    if ((cmd->flags & 1) || (context->devRenderTarget == DDI_INVALID_ID &&
                             (context->desc.compatFlags & COMPAT_CLEAR_COLOR)))
        flags |= D9_CLEAR_TARGET;
    if (cmd->flags & 2) {
        ASSERTMSG(!context->depthDisabled, "!context->depthDisabled");
        flags |= D9_CLEAR_ZBUFFER;
    }
    // Direct3D 9 rejects the whole Clear call when stencil is asked of a depth format without it,
    // so the bit is dropped to keep the other clears.
    if ((cmd->flags & 4) && context->hasStencil) {
        ASSERTMSG(!context->depthDisabled, "!context->depthDisabled");
        flags |= D9_CLEAR_STENCIL;
    }
    context->device->Clear(flags, cmd->color, 1.0f, 0);
    return DDI_OK;
}

// Copies the planes that follow the record's header, four floats each. They reach the device at
// once only inside a frame on a device that is not lost; otherwise they wait for a later
// DxDeviceApplyClipPlanes.
uint32_t DxCmdClipPlanes(DxDeviceContext* context, const DdiCmdClipPlanes* cmd) {
    ASSERTMSG(context->device, "context->device");
    // The count is only trusted as far as the record holds its planes.
    ASSERTMSG(cmd->count <= (cmd->head.bytes - sizeof *cmd) / 16,
              "cmd.count <= planes in the record");
    if (cmd->count > context->clipPlaneAlloc) {
        // Rounds up to a multiple of 16 planes: 17 planes allocate 32, so small changes in count
        // do not reallocate.
        uint32_t alloc = (cmd->count + 15) & ~15u;
        context->clipPlaneData = static_cast<float*>(
            MemRealloc(context->clipPlaneData, size_t(alloc) * 16, 0, MEM_HERE));
        context->clipPlaneAlloc = alloc;
    }
    if (cmd->count)
        MemCopy(context->clipPlaneData, cmd + 1, size_t(cmd->count) * 16);
    context->clipPlaneCount = cmd->count;
    if (cmd->inFrame && !context->devLost)
        DxDeviceApplyClipPlanes(context, nullptr);
    return DDI_OK;
}

// The count is published in clipPlanes even when the compat flag keeps the planes off the device.
// A failed call does not stop the loop: the remaining planes are still set, and one failure is
// enough for DDI_ERR_UNSUPPORTED.
uint32_t DxDeviceApplyClipPlanes(DxDeviceContext* context, const float* matrix) {
    context->clipPlanes = context->clipPlaneCount;
    if (context->desc.compatFlags & COMPAT_APPLY_CLIP_PLANES)
        return DDI_OK;
    // Untransformed planes belong to no frustum. With a matrix, IDxDeviceSetClipFrustum stores the
    // id before it calls here.
    if (!matrix)
        context->clipFrustum = DDI_INVALID_ID;
    bool failed = false;
    for (uint32_t i = 0; i < context->clipPlaneCount; ++i) {
        const float* p = context->clipPlaneData + 4 * i;
        float plane[4];
        // Multiplies the plane as a row vector, so plane[j] takes column j. With an identity
        // matrix except matrix[14] = 3, the plane (1, 0, 1, -5) becomes (1, 0, -14, -5), as 1 * 1
        // + -5 * 3 = -14.
        for (int j = 0; j < 4; ++j) {
            if (matrix) {
                float a = p[0] * matrix[0 + j];
                float b = p[1] * matrix[4 + j];
                float c = p[2] * matrix[8 + j];
                float d = p[3] * matrix[12 + j];
                plane[j] = a + b + c + d;
            } else {
                plane[j] = p[j];
            }
        }
        failed |= D9Failed(context->device->SetClipPlane(i, plane));
    }
    // One bit per plane from bit 0: two planes give (1 << 2) - 1 = 3, and none give 0, which turns
    // user clipping off. The cap keeps the shift below 32, where it would be undefined.
    uint32_t count = context->clipPlaneCount < 32 ? context->clipPlaneCount : 31;
    failed |= D9Failed(context->device->SetRenderState(D9_RS_CLIPPLANEENABLE, (1u << count) - 1));
    return failed ? DDI_ERR_UNSUPPORTED : DDI_OK;
}

// The constants make fogConst[3] - d * fogConst[2] equal (end - d) / range. For 10 to 110 they are
// 1.1 and 0.01, so d = 60 yields 0.5. Turning fog off leaves the earlier constants and colour in
// place.
uint32_t DxCmdFog(DxDeviceContext* context, const DdiCmdFog* cmd) {
    context->fogEnabled = cmd->end != 0.0f && cmd->start <= cmd->end;
    if (context->fogEnabled) {
        float range = cmd->end - cmd->start;
        context->fogConst[0] = cmd->start;
        context->fogConst[1] = cmd->end;
        context->fogConst[2] = 1.0f / range;
        context->fogConst[3] = cmd->end / range;
        context->fogColorWord = cmd->color;
        context->fogColor[0] = float(cmd->color >> 16 & 0xFF) * (1.0f / 255.0f);
        context->fogColor[1] = float(cmd->color >> 8 & 0xFF) * (1.0f / 255.0f);
        context->fogColor[2] = float(cmd->color & 0xFF) * (1.0f / 255.0f);
        context->fogColor[3] = 1.0f;
    }
    return DDI_OK;
}

uint32_t DxCmdHaze(DxDeviceContext* context, const DdiCmdHaze* cmd) {
    // Nothing is written here, so hazeEnabled keeps its earlier value.
    if (context->desc.compatFlags & COMPAT_IGNORE_HAZE)
        return DDI_OK;
    // The comparison is strict, unlike fog's, so range is above 0 in the divisions below. For 20
    // to 60 it is 40, which gives 1 / 80, 1 / 40 and 60 / 40 = 1.5.
    context->hazeEnabled = cmd->end > cmd->start;
    if (context->hazeEnabled) {
        float range = cmd->end - cmd->start;
        context->hazeConst[0] = cmd->start;
        context->hazeConst[1] = 1.0f / (2.0f * range);
        context->hazeConst[2] = 1.0f / range;
        context->hazeConst[3] = cmd->end / range;
    }
    return DDI_OK;
}

// The rectangle is stored before the checks, so a command outside a frame or on a lost device
// still counts at the next DxDeviceApplyViewport.
uint32_t DxCmdViewport(DxDeviceContext* context, const DdiCmdViewport* cmd) {
    context->viewport[0] = cmd->x0;
    context->viewport[1] = cmd->y0;
    context->viewport[2] = cmd->x1;
    context->viewport[3] = cmd->y1;
    if (!cmd->inFrame)
        return DDI_OK;
    ASSERTMSG(context->device, "context->device");
    if (context->devLost)
        return DDI_OK;
    DxDeviceApplyViewport(context);
    return DDI_OK;
}

// Turns stored fractions, whose y runs up from the bottom, into pixels with y running down. On 800
// x 600 the rectangle (0.5, 0, 1, 0.5) gives x = 400, y = (1 - 0.5) * 600 = 300, width = 800 - 400
// and height = 600 - 300.
uint32_t DxDeviceApplyViewport(DxDeviceContext* context) {
    uint32_t width = context->backBufferWidth;
    uint32_t height = context->backBufferHeight;
    uint32_t dims[2];
    if (context->devRenderTarget != DDI_INVALID_ID &&
        IDxTextureGetDims(context, context->devRenderTarget, dims)) {
        width = dims[0];
        height = dims[1];
    }
    if (int32_t(width) < 0 || int32_t(height) < 0) {
        LogMsg(LOG_ERROR, "rt 0x%x, width %u, height %u, bb width %u, bb height %u",
               context->devRenderTarget, width, height, context->backBufferWidth,
               context->backBufferHeight);
        ASSERTMSG(int32_t(width) >= 0, "(int)width >= 0");
        ASSERTMSG(int32_t(height) >= 0, "(int)height >= 0");
    }
    float w = float(width);
    float h = float(height);
    const float* v = context->viewport;
    D9Viewport vp;
    vp.x = MathRoundToUnsigned(v[0] * w);
    vp.y = MathRoundToUnsigned((1.0f - v[3]) * h);
    // Each edge is rounded by itself and then subtracted, so two rectangles that share an edge put
    // it on the same pixel, with no gap or overlap.
    vp.width = MathRoundToUnsigned(v[2] * w) - vp.x;
    vp.height = MathRoundToUnsigned((1.0f - v[1]) * h) - vp.y;
    vp.minZ = 0.0f;
    vp.maxZ = 1.0f;
    return D9Failed(context->device->SetViewport(&vp)) ? DDI_ERR_UNSUPPORTED : DDI_OK;
}

uint32_t DxCmdRenderTarget(DxDeviceContext* context, const DdiCmdRenderTarget* cmd) {
    ASSERTMSG(context->device, "context->device");
    if (context->devLost)
        return DDI_ERR_DEVICE_LOST;
    HoldTargets(context);
    // Set before the viewport is applied, since DxDeviceApplyViewport reads it to choose the size.
    context->devRenderTarget = cmd->textureId;
    if (cmd->textureId == DDI_INVALID_ID) {
        context->depthDisabled = 0;
        context->device->SetRenderTarget(0, context->backBuffer);
        context->device->SetDepthStencilSurface(context->savedDepthSurface);
        // SetRenderTarget resets the viewport to the full target in Direct3D 9, so the stored one
        // has to be sent again.
        DxDeviceApplyViewport(context);
        return DDI_OK;
    }
    uint32_t format;
    uint32_t dims[2];
    ID9Surface* surface = nullptr;
    uint32_t result =
        IDxTextureGetSurface(context, cmd->textureId, false, true, &format, dims, &surface);
    if (!surface)
        return result;
    context->depthDisabled = cmd->useDepthBuffer ? 0 : 1;
    ID9Device* device = context->device;
    ID9Surface* depth = nullptr;
    // The compat flag binds a depth surface even when the command wants none; depthDisabled stays
    // 1 then, so DxCmdClear still asserts on a depth clear.
    if (cmd->useDepthBuffer || (context->desc.compatFlags & COMPAT_TARGET_DEPTH)) {
        // Direct3D 9 needs a depth surface at least as large as the target and with the same
        // multisampling, which decides whether the back buffer's own can serve.
        if (dims[0] <= context->backBufferWidth && dims[1] <= context->backBufferHeight &&
            !context->backBufferMultiSample) {
            depth = context->savedDepthSurface;
        } else {
            if (!context->targetDepthSurface || context->targetDepthWidth < dims[0] ||
                context->targetDepthHeight < dims[1]) {
                // Each side grows separately, so 1024 x 256 followed by 512 x 512 makes 1024 x
                // 512, which then fits both.
                uint32_t w =
                    dims[0] > context->targetDepthWidth ? dims[0] : context->targetDepthWidth;
                uint32_t h =
                    dims[1] > context->targetDepthHeight ? dims[1] : context->targetDepthHeight;
                if (context->targetDepthSurface) {
                    context->targetDepthSurface->Release();
                    context->targetDepthSurface = nullptr;
                }
                // Zero sizes and a null surface mean that nothing is held, so after a failed
                // creation the next request tries again.
                context->targetDepthWidth = 0;
                context->targetDepthHeight = 0;
                device->EvictManagedResources();
                D9Result r = device->CreateDepthStencilSurface(w, h, context->depthFormat,
                                                               D9_MULTISAMPLE_NONE, 0, 1,
                                                               &context->targetDepthSurface);
                // Running out of video memory does not end the command: the target is still bound,
                // without depth, and the result reports the shortage.
                if (r == D9Result(D9_ERR_OUTOFVIDEOMEMORY)) {
                    context->targetDepthSurface = nullptr;
                    result = DX_RESULT_OUT_OF_VIDEO_MEMORY;
                } else {
                    DX_CHECK(r);
                    context->targetDepthWidth = w;
                    context->targetDepthHeight = h;
                }
            }
            depth = context->targetDepthSurface;
        }
    }
    D9Result r = device->SetRenderTarget(0, surface);
    if (r == D9Result(D9_ERR_DRIVERINTERNALERROR)) {
        surface->Release();
        context->recreateRequested = 1;
        return DX_RESULT_RECREATE;
    }
    device->SetDepthStencilSurface(depth);
    // The device holds its own reference to a bound target, so the local one can go.
    surface->Release();
    return result;
}

// The texture must have exactly the back buffer's size; another size or a missing surface answers
// DDI_ERR_UNSUPPORTED without a copy.
uint32_t DxCmdCopyToTexture(DxDeviceContext* context, const DdiCmdCopyToTexture* cmd) {
    if (context->devLost)
        return DDI_ERR_DEVICE_LOST;
    CloseScene(context);
    ASSERTMSG(context->devRenderTarget == DDI_INVALID_ID,
              "context->devRenderTarget == DDI_INVALID_ID");
    ID9Device* device = context->device;
    ID9Surface* back = nullptr;
    DX_CHECK(device->GetBackBuffer(0, 0, &back));
    uint32_t format;
    uint32_t dims[2];
    ID9Surface* surface = nullptr;
    IDxTextureGetSurface(context, cmd->textureId, false, false, &format, dims, &surface);
    uint32_t result = DDI_ERR_UNSUPPORTED;
    if (surface && dims[0] == context->backBufferWidth && dims[1] == context->backBufferHeight) {
        D9Result r = device->StretchRect(back, surface, D9_TEXF_NONE);
        if (r == D9Result(D9_ERR_DEVICELOST)) {
            result = DDI_ERR_DEVICE_LOST;
        } else {
            if (D9Failed(r)) {
                D9SurfaceDesc desc = {};
                surface->GetDesc(&desc);
                LogMsg(LOG_ERROR, "Failed to copy %u to %u.\n", context->displayMode.format,
                       desc.format);
            }
            DX_CHECK(r);
            result = DDI_OK;
        }
    }
    if (surface)
        surface->Release();
    back->Release();
    return result;
}

void IDxDeviceSetClipFrustum(DxDeviceContext* context, const float* matrix, uint32_t frustumId) {
    ASSERTMSG(frustumId == DDI_INVALID_ID || matrix, "frustumId == DDI_INVALID_ID || matrix");
    context->clipFrustum = frustumId;
    DxDeviceApplyClipPlanes(context, matrix);
}

// Formats that differ only in whether the top bits are alpha or unused share a number, since their
// colour bits lie in the same places.
uint32_t DxReadBackFormat(uint32_t displayFormat) {
    switch (displayFormat) {
    case D9_FMT_R8G8B8:
        return 4;
    case D9_FMT_A8R8G8B8:
    case D9_FMT_X8R8G8B8:
        return 0;
    case D9_FMT_R5G6B5:
        return 5;
    case D9_FMT_X1R5G5B5:
    case D9_FMT_A1R5G5B5:
        return 3;
    case D9_FMT_A4R4G4B4:
    case D9_FMT_X4R4G4B4:
        return 2;
    default:
        ErrAssertFail("No valid case for switch variable 'mode.Format'", __FILE__, __LINE__);
    }
}

// Takes the pixels from the current texture target, or from the back buffer by way of a system
// memory surface. A size with a zero side answers DDI_OK without calling the routine.
uint32_t DxCmdReadBack(DxDeviceContext* context, const DdiCmdReadBackBuffer* cmd) {
    ASSERTMSG(context->device, "context->device");
    if (context->devLost)
        return DDI_ERR_DEVICE_LOST;
    CloseScene(context);
    DxPerfHudDraw(context);
    if (context->devRenderTarget != DDI_INVALID_ID) {
        uint32_t format;
        uint32_t dims[2];
        ID9Surface* copy = nullptr;
        uint32_t result = IDxTextureGetSurface(context, context->devRenderTarget, true, true,
                                               &format, dims, &copy);
        if (result != DDI_OK)
            return result;
        if (!dims[0] || !dims[1]) {
            copy->Release();
            return DDI_OK;
        }
        HandPixels(cmd, copy, format, dims);
        copy->Release();
        return DDI_OK;
    }
    uint32_t width = context->backBufferWidth;
    uint32_t height = context->backBufferHeight;
    if (!width || !height)
        return DDI_OK;
    uint32_t format = context->displayMode.format;
    uint32_t engineFormat = DxReadBackFormat(format);
    ID9Device* device = context->device;
    // GetRenderTargetData needs a destination of the same size and format, so the cached surface
    // is replaced when either changes.
    if (!context->readBackSurface || context->readBackWidth != width ||
        context->readBackHeight != height || context->readBackFormat != format) {
        if (context->readBackSurface) {
            context->readBackSurface->Release();
            context->readBackSurface = nullptr;
        }
        D9Result r = device->CreateOffscreenPlainSurface(width, height, format, D9_POOL_SYSTEMMEM,
                                                         &context->readBackSurface);
        if (r == D9Result(D9_ERR_INVALIDCALL))
            LogMsg(LOG_ERROR, "(%u, %u, %u)\n", width, height, format);
        DX_CHECK(r);
        context->readBackWidth = width;
        context->readBackHeight = height;
        context->readBackFormat = format;
    }
    ID9Surface* back = nullptr;
    DX_CHECK(device->GetBackBuffer(0, 0, &back));
    ID9Surface* resolve = nullptr;
    // GetRenderTargetData cannot read a multisampled surface, so the back buffer is first resolved
    // into a plain one. The second attempt runs only after a failure, with managed resources
    // evicted to make room.
    if (context->backBufferMultiSample) {
        D9Result r = D9_OK;
        for (int attempt = 0; attempt < 2 && !resolve; ++attempt) {
            if (attempt)
                device->EvictManagedResources();
            r = device->CreateRenderTarget(width, height, format, D9_MULTISAMPLE_NONE, 0, 0,
                                           &resolve);
            if (D9Failed(r))
                resolve = nullptr;
        }
        if (!resolve) {
            LogMsg(LOG_ERROR,
                   "Unable to create temp resolving surface for anti-aliased back buffer. "
                   "(%u, %u) %u 0x%08x",
                   width, height, format, uint32_t(r));
        } else if (D9Failed(r = device->StretchRect(back, resolve, D9_TEXF_POINT))) {
            LogMsg(LOG_ERROR, "StretchRect to resolve surface failed. (%u, %u) %u 0x%08x", width,
                   height, format, uint32_t(r));
            resolve->Release();
            resolve = nullptr;
        }
    }
    D9Result r = device->GetRenderTargetData(resolve ? resolve : back, context->readBackSurface);
    uint32_t result = DDI_OK;
    if (r == D9Result(D9_ERR_DEVICELOST))
        result = DDI_ERR_DEVICE_LOST;
    else if (r == D9Result(D9_ERR_NOTAVAILABLE))
        result = DDI_ERR_UNSUPPORTED;
    else if (D9Failed(r))
        result = DDI_ERR_UNKNOWN_COMMAND;
    if (resolve)
        resolve->Release();
    back->Release();

    const uint32_t size[2] = {width, height};
    HandPixels(cmd, context->readBackSurface, engineFormat, size);
    return result;
}
