/*
 * Turns frame and drawing-state calls into command records on a device's queue and decides when
 * that queue is handed to the driver layer. IGrDeviceBegin opens the frame and a sub-frame and
 * sends pending settings; IGrDeviceCloseSubFrame flushes and releases what the sub-frame used.
 * Ending a frame closes both and runs the per-frame hooks of the other modules. State may also be
 * set outside a frame, in which case its record says so and a dirty bit is left for the next
 * settings. Changes of target and cursor flush first, so that earlier work stays ahead of them.
 */
#include "gr/devframe.h"

#include "base/rtl/err.h"
#include "base/rtl/mem.h"
#include "gr/device_local.h"
#include "gr/perf.h"

namespace {

// Image formats as the image library numbers them: 15 to 22 are block-compressed.
constexpr uint32_t FORMAT_COUNT = 23;
constexpr uint32_t FORMAT_FIRST_COMPRESSED = 15;
// Bits per pixel, indexed by format; only uncompressed formats have an entry, so the index must be
// below FORMAT_FIRST_COMPRESSED.
constexpr uint32_t s_formatBits[FORMAT_FIRST_COMPRESSED] = {32, 32, 16, 16, 24, 16, 16, 32,
                                                            16, 8,  8,  8,  8,  8,  16};

uint32_t InFrameFlag(const CIGrDevice* device) {
    return device->InFrame() ? 1 : 0;
}

// A state command written outside a frame is applied again with the next settings.
void MarkOutsideFrame(CIGrDevice* device, uint32_t dirtyBit) {
    if (!device->InFrame())
        device->m_dirty |= dirtyBit;
}

CIGrIdObject* TextureFromHandle(HGrTexture texture) {
    auto* texturePtr = static_cast<CIGrIdObject*>(HandleGetObject(texture, GR_KEY_TEXTURE));
    ASSERTMSG(texturePtr, "texturePtr");
    IGrIdCheckType(texturePtr, DDI_ID_TEXTURE);
    return texturePtr;
}

// Before a texture becomes the target or the cursor image: the texture (null for none), with
// the device idle and everything before it handed over.
CIGrIdObject* TextureSwapBegin(CIGrDevice* device, HGrTexture texture) {
    // A null texture skips the sub-frame check, so a caller can return to the back buffer while
    // the sub-frame of a texture pass is still open.
    CIGrIdObject* texturePtr = nullptr;
    if (texture) {
        texturePtr = TextureFromHandle(texture);
        ASSERTMSG(!device->InSubFrame(), "!ptr->InSubFrame()");
    }
    // Settings are sent before the flush, so those still pending go out with the earlier work,
    // ahead of the swap.
    IGrDeviceSendSettings(device);
    IGrDeviceFlush(device);
    return texturePtr;
}

// The new object gains its reference before the old one loses its own. With the same object on
// both sides, the opposite order could destroy it in between.
void ReplaceRef(CIGrIdObject** slot, CIGrIdObject* object) {
    if (object)
        object->AddRef();
    if (*slot)
        (*slot)->Release();
    *slot = object;
}

void QueueFog(CIGrDevice* device, const GrFogEntry& entry) {
    auto* cmd = IGrQueueNew<DdiCmdFog>(device, GR_QUEUE_DEVICE, DDI_CMD_FOG);
    cmd->color = entry.color;
    cmd->start = entry.fogStart;
    cmd->end = entry.fogEnd;
    cmd->inFrame = InFrameFlag(device);
    MarkOutsideFrame(device, GR_DIRTY_FOG);
}

// Haze shares the fog's dirty bit, so a change to either marks both for the next settings.
void QueueHaze(CIGrDevice* device, const GrFogEntry& entry) {
    auto* cmd = IGrQueueNew<DdiCmdHaze>(device, GR_QUEUE_DEVICE, DDI_CMD_HAZE);
    cmd->start = entry.hazeStart;
    cmd->end = entry.hazeEnd;
    cmd->inFrame = InFrameFlag(device);
    MarkOutsideFrame(device, GR_DIRTY_FOG);
}

} // namespace

// Does nothing when a sub-frame is already open, so every drawing operation can call it first. The
// frame is marked open before the settings are sent, and the sub-frame only afterwards.
void IGrDeviceBegin(CIGrDevice* device) {
    if (!device->m_inFrame)
        device->m_inFrame = 1;
    if (!device->m_inSubFrame) {
        IGrDeviceSendSettings(device);
        device->m_inSubFrame = 1;
    }
}

// The flush has to come first, since queued commands may still need what the render queue holds.
// The hooks run and the sub-frame closes even if the flush fails; the failure is only reported
// through the result.
bool IGrDeviceCloseSubFrame(CIGrDevice* device) {
    const bool result = IGrDeviceFlush(device);
    GrDeviceHooks& hooks = GrDeviceHooksGet();
    hooks.releaseRenderQueue(device->m_id);
    hooks.lightResetSubFrame(device->m_id);
    device->m_inSubFrame = 0;
    return result;
}

void GrDeviceClear(HGrDevice device, uint32_t flags, const uint32_t* color) {
    CIGrDevice* ptr = IGrDeviceFromHandle(device);
    // Opening the sub-frame first puts pending settings ahead of the clear record.
    IGrDeviceBegin(ptr);
    uint32_t clearColor = color ? *color : 0;
    // The debug set edits local copies, so the caller's colour is left alone. It may add a colour
    // clear to a depth-only request.
    if (ptr->m_debugSet)
        ptr->m_debugSet->FilterClear(&flags, &clearColor);
    auto* cmd = IGrQueueNew<DdiCmdClear>(ptr, GR_QUEUE_DEVICE, DDI_CMD_CLEAR);
    cmd->flags = flags;
    cmd->color = clearColor;
}

bool GrDeviceFlush(HGrDevice device) {
    CIGrDevice* ptr = IGrDeviceFromHandle(device);
    // Even with nothing drawn, a sub-frame is opened, so pending settings are sent and the closing
    // hooks run.
    IGrDeviceBegin(ptr);
    return IGrDeviceCloseSubFrame(ptr);
}

void GrDeviceEndFrame(HGrDevice device) {
    CIGrDevice* ptr = IGrDeviceFromHandle(device);
    // A frame without drawing still sends its pending settings.
    IGrDeviceBegin(ptr);
    ASSERTMSG(ptr->InFrame(), "InFrame()");
    IGrDeviceUpdateFrameTime(ptr);
    auto* cmd = IGrQueueNew<DdiCmdEndFrame>(ptr, GR_QUEUE_DEVICE, DDI_CMD_END_FRAME);
    // The reset mark is passed on with one end-of-frame record and then cleared, so the next frame
    // doesn't repeat it.
    cmd->deviceReset = ptr->m_deviceReset;
    ptr->m_deviceReset = 0;
    IGrDeviceCloseSubFrame(ptr);
    // The frame stays open until its last sub-frame has been flushed. The hooks below then do
    // their per-frame work with all of the frame's commands handed over.
    ptr->m_inFrame = 0;

    GrDeviceHooks& hooks = GrDeviceHooksGet();
    hooks.fontEndFrame();
    hooks.lightFrameStats();
    GrPerfFrameEnd();
    hooks.textureResetModificationCount();
    hooks.materialFrameUpdate();
    hooks.textureFrameUpdate();
    hooks.textureCubeFrameUpdate();
    hooks.fontPageCacheTrim(0);
}

uint32_t GrDevicePresent(HGrDevice device) {
    CIGrDevice* ptr = IGrDeviceFromHandle(device);
    // The present command bypasses the queue and goes straight to the driver layer, so queued
    // records must be flushed first to keep their place before it.
    IGrDeviceFlush(ptr);
    DdiCmdPresent cmd{};
    cmd.head = {uint32_t(sizeof cmd), DDI_CMD_PRESENT};
    const uint32_t result = IGrDdiSend(ptr->m_interfaceId, ptr->m_id, &cmd);
    // Counts attempts: a present that returns an error advances the counter too.
    ++ptr->m_frameCount;
    return result;
}

uint32_t GrDeviceGetFrameCount(HGrDevice device) {
    return IGrDeviceFromHandle(device)->m_frameCount;
}

void GrDeviceSetRenderTarget(HGrDevice device, HGrTexture texture, bool useDepthBuffer) {
    CIGrDevice* ptr = IGrDeviceFromHandle(device);
    ASSERTMSG(texture || useDepthBuffer, "texture || useDepthBuffer");
    // Flushes the work meant for the old target before the new one is recorded.
    CIGrIdObject* texturePtr = TextureSwapBegin(ptr, texture);
    ReplaceRef(&ptr->m_renderTarget, texturePtr);
    auto* cmd = IGrQueueNew<DdiCmdRenderTarget>(ptr, GR_QUEUE_DEVICE, DDI_CMD_RENDER_TARGET);
    cmd->textureId = texturePtr ? texturePtr->m_id : DDI_INVALID_ID;
    cmd->useDepthBuffer = useDepthBuffer ? 1 : 0;
    // The target record is already queued, so settings sent by opening a sub-frame here apply to
    // the new target. When a texture pass is ending, its sub-frame may still be open and this call
    // changes nothing.
    IGrDeviceBegin(ptr);
    // Back to the back buffer: the models of the texture pass are unpinned now.
    if (!texturePtr)
        IGrDeviceCloseSubFrame(ptr);
}

void GrDeviceSetViewport(HGrDevice device, const Rect2f& viewport) {
    CIGrDevice* ptr = IGrDeviceFromHandle(device);
    // The checks together keep 0 <= x0 <= x1 <= 1, and the same for y. A viewport of zero width or
    // height passes; {0, 0, 0.5, 1} is half of the target's width.
    ASSERTMSG(viewport.x0 >= 0, "viewport.x0 >= 0");
    ASSERTMSG(viewport.y0 >= 0, "viewport.y0 >= 0");
    ASSERTMSG(viewport.x1 >= viewport.x0, "viewport.x1 >= viewport.x0");
    ASSERTMSG(viewport.y1 >= viewport.y0, "viewport.y1 >= viewport.y0");
    ASSERTMSG(viewport.x1 <= 1, "viewport.x1 <= 1");
    ASSERTMSG(viewport.y1 <= 1, "viewport.y1 <= 1");
    auto* cmd = IGrQueueNew<DdiCmdViewport>(ptr, GR_QUEUE_DEVICE, DDI_CMD_VIEWPORT);
    cmd->x0 = viewport.x0;
    cmd->y0 = viewport.y0;
    cmd->x1 = viewport.x1;
    cmd->y1 = viewport.y1;
    cmd->inFrame = InFrameFlag(ptr);
    MarkOutsideFrame(ptr, GR_DIRTY_VIEWPORT);
}

void GrDeviceSetClipPlanes(HGrDevice device, unsigned count, const Coord4f* planes) {
    CIGrDevice* ptr = IGrDeviceFromHandle(device);
    ASSERTMSG(!count || planes, "planes");
    // The record's byte count must stay a 32-bit value.
    ASSERTMSG(count <= (0x7FFFFFFFu - sizeof(DdiCmdClipPlanes)) / sizeof(Coord4f),
              "count <= GR_CLIP_PLANES_MAX");
    // The planes follow the fixed part of the record directly, at 16 bytes each, so three planes
    // add 48 bytes.
    const uint32_t bytes = uint32_t(sizeof(DdiCmdClipPlanes) + size_t(count) * sizeof(Coord4f));
    // The length varies with the count, so the record is allocated by size and its type is filled
    // in by hand.
    auto* cmd = static_cast<DdiCmdClipPlanes*>(IGrQueueAlloc(ptr, GR_QUEUE_DEVICE, bytes));
    cmd->head.type = DDI_CMD_CLIP_PLANES;
    cmd->inFrame = InFrameFlag(ptr);
    cmd->count = count;
    // With no planes the pointer may be null, and the record consists of its fixed part alone.
    if (count)
        MemCopy(cmd + 1, planes, size_t(count) * sizeof(Coord4f));
    MarkOutsideFrame(ptr, GR_DIRTY_CLIP_PLANES);
}

void GrDeviceSetFog(HGrDevice device, const uint32_t* color, float start, float end) {
    CIGrDevice* ptr = IGrDeviceFromHandle(device);
    ASSERTMSG(color, "color");
    // Changes the top entry in place and leaves its haze values as they were. Entries below it
    // keep theirs, for GrDevicePopFog to bring back.
    GrFogEntry* top = ptr->m_fogStack.Top();
    top->color = *color;
    top->fogStart = start;
    top->fogEnd = end;
    QueueFog(ptr, *top);
}

void GrDeviceSetHaze(HGrDevice device, float start, float end) {
    CIGrDevice* ptr = IGrDeviceFromHandle(device);
    GrFogEntry* top = ptr->m_fogStack.Top();
    top->hazeStart = start;
    top->hazeEnd = end;
    QueueHaze(ptr, *top);
}

void GrDevicePushFog(HGrDevice device) {
    CIGrDevice* ptr = IGrDeviceFromHandle(device);
    // The copy has the same values as the entry below it, so nothing needs to be queued until one
    // of the setters changes it.
    ptr->m_fogStack.Add(*ptr->m_fogStack.Top());
}

void GrDevicePopFog(HGrDevice device) {
    CIGrDevice* ptr = IGrDeviceFromHandle(device);
    CArray<GrFogEntry>& stack = ptr->m_fogStack;
    ASSERTMSG(stack.Count(), "this->m_count");
    // The outermost entry stays.
    ASSERTMSG(stack.Count() > 1, "m_count");
    stack.Pop();
    // Both records are queued because either fog or haze may have been changed since the matching
    // push.
    const GrFogEntry top = *stack.Top();
    QueueFog(ptr, top);
    QueueHaze(ptr, top);
}

void GrDeviceSetCursor(HGrDevice device, HGrTexture texture, Coord2i hotSpot) {
    CIGrDevice* ptr = IGrDeviceFromHandle(device);
    CIGrIdObject* texturePtr = TextureSwapBegin(ptr, texture);
    // The image is prepared before the cursor record that names it is queued.
    if (texturePtr)
        GrDeviceHooksGet().texturePrepare(texturePtr);
    ReplaceRef(&ptr->m_cursorTexture, texturePtr);
    // Only queued here: the cursor changes with the next flush. A null texture is sent as
    // DDI_INVALID_ID.
    auto* cmd = IGrQueueNew<DdiCmdCursor>(ptr, GR_QUEUE_DEVICE, DDI_CMD_CURSOR);
    cmd->textureId = texturePtr ? texturePtr->m_id : DDI_INVALID_ID;
    cmd->hotX = hotSpot.x;
    cmd->hotY = hotSpot.y;
}

bool GrDeviceCopyToTexture(HGrDevice device, HGrTexture texture) {
    CIGrDevice* ptr = IGrDeviceFromHandle(device);
    // The caller must have closed the sub-frame, for example with GrDeviceFlush, so the drawing to
    // be copied has already been handed over.
    ASSERTMSG(!ptr->InSubFrame(), "!ptr->InSubFrame()");
    // Checked here: a stale handle must not send some other object's id.
    CIGrIdObject* texturePtr = TextureFromHandle(texture);
    auto* cmd = IGrQueueNew<DdiCmdCopyToTexture>(ptr, GR_QUEUE_DEVICE, DDI_CMD_COPY_TO_TEXTURE);
    cmd->textureId = texturePtr->m_id;
    return IGrDeviceFlush(ptr);
}

namespace {
// Set by the read-back callback: the driver layer reports a lost device as success, so only the
// callback tells that the caller's image was filled. The flush runs the callback on this thread.
thread_local bool t_readBackFilled = false;
} // namespace

bool GrDeviceReadBackBuffer(HGrDevice device, uint32_t format, const Coord2u* size, void* bits) {
    CIGrDevice* ptr = IGrDeviceFromHandle(device);
    ASSERTMSG(bits, "bits");
    ASSERTMSG(size, "size");
    ASSERTMSG(format < FORMAT_COUNT, "format < GR_FORMATS");
    ASSERTMSG(format < FORMAT_FIRST_COMPRESSED, "!(flags & IMG_FMT_COMPRESSED)");
    // Closing an open sub-frame hands over the drawing done so far, so the image includes it.
    if (ptr->InSubFrame())
        IGrDeviceCloseSubFrame(ptr);
    auto* cmd = IGrQueueNew<DdiCmdReadBackBuffer>(ptr, GR_QUEUE_DEVICE, DDI_CMD_READ_BACK_BUFFER);
    cmd->callback = IGrDeviceReadBackCallback;
    cmd->format = format;
    cmd->width = size->x;
    cmd->height = size->y;
    // The record holds the caller's own pointer. That works because the flush below runs the
    // callback before this function returns.
    cmd->bits = bits;
    // Cleared before the flush so that an earlier result can't count for this call, and again
    // afterwards so that none is left behind.
    t_readBackFilled = false;
    const bool flushed = IGrDeviceFlush(ptr);
    const bool filled = t_readBackFilled;
    t_readBackFilled = false;
    return flushed && filled;
}

void IGrDeviceReadBackCallback(void* destBits, uint32_t destFormat, const uint32_t* destSize,
                               const void* sourceBits, uint32_t sourceFormat,
                               const uint32_t* sourceSize, uint32_t sourcePitch) {
    ASSERTMSG(destFormat < FORMAT_FIRST_COMPRESSED, "!(flags & IMG_FMT_COMPRESSED)");
    const uint32_t bitsPerPixel = s_formatBits[destFormat];
    // Rows are packed without padding: 10 pixels of a 24-bit format take 30 bytes.
    const size_t destPitch = size_t(destSize[0]) * bitsPerPixel / 8;
    // Set before the source is checked, so a blank image also counts as filled and the read-back
    // reports success.
    t_readBackFilled = true;
    if (!sourceBits) {
        // No back buffer: a blank image of the size asked for, within the caller's buffer.
        MemZero(destBits, destPitch * destSize[1]);
        return;
    }
    // The image is cropped to the smaller size on each axis, not scaled: asking for 800 by 600
    // from a 640 by 480 back buffer passes 640 by 480 to the copy.
    const uint32_t width = destSize[0] < sourceSize[0] ? destSize[0] : sourceSize[0];
    const uint32_t height = destSize[1] < sourceSize[1] ? destSize[1] : sourceSize[1];
    GrDeviceHooksGet().imageBlt(destBits, destFormat, uint32_t(destPitch), sourceBits, sourceFormat,
                                sourcePitch, width, height);
}
