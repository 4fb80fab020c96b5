/*
 * Walks a buffer of command records and hands each one to the routine for its type, together with
 * the device context of the given DDI id. The entry claims the back end for the calling thread,
 * makes sure the id has a slot, lowers the floating-point precision for the run and restores it
 * afterwards. Creation fills a slot and destruction empties it, so the context is looked up again
 * after each record. Once the table is trimmed down to nothing, the thread claim ends too and
 * another thread may call.
 */
#include "dx9/dx9ddi.h"

#include "os/dialog.h"
#include "base/rtl/array.h"
#include "base/rtl/err.h"
#include "base/rtl/log.h"
#include "base/rtl/mem.h"
#include "dx9/dx9bind.h"
#include "dx9/dx9buffer.h"
#include "dx9/dx9dev.h"
#include "dx9/dx9draw.h"
#include "dx9/dx9enum.h"
#include "dx9/dx9frame.h"
#include "dx9/dx9perfhud.h"
#include "dx9/dx9settings.h"
#include "dx9/dx9shconst.h"
#include "dx9/dx9tex.h"
#include "dx9/dx9window.h"

#include <unistd.h>

namespace {

// The index is the DDI id and null means no context. Creation allocates the entries and
// destruction frees them.
CArray<DxDeviceContext*> s_contexts;
uint32_t s_threadId = 0;
// Shared by all contexts: a later creation that brings services replaces them for everyone.
GrServiceProc s_services[GR_SERVICES];

// x87 precision control: 24-bit (single precision).
constexpr uint32_t FPU_PRECISION_SINGLE = 0x000;

// Drops empty slots from the end only, because a slot's position is its id and live ones cannot
// move. With contexts at 1 and 3, destroying 3 leaves two slots, while destroying 1 first leaves
// four. An empty table also gives up the owning thread.
void TrimTable() {
    unsigned count = s_contexts.Count();
    while (count && !s_contexts[count - 1])
        --count;
    s_contexts.Truncate(count);
    if (!count)
        s_threadId = 0;
}

// Checks the record's stated size before viewing it as T. The result points into the caller's
// buffer and lasts no longer than that.
template <class T> const T* As(const DdiCmdHead* record) {
    ASSERTMSG(record->bytes >= sizeof(T), "record->bytes >= sizeof(T)");
    return reinterpret_cast<const T*>(record);
}

DxDeviceContext* Need(DxDeviceContext* context) {
    ASSERTMSG(context, "context");
    return context;
}

} // namespace

uint32_t DdiExecute(uint32_t ddiId, DxDeviceContext* context, const DdiCmdHead* record,
                    uint32_t* consumed) {
    ASSERTMSG(record->bytes >= sizeof(DdiCmdHead), "record->bytes >= sizeof(DdiCmdHead)");
    *consumed = record->bytes;
    switch (record->type) {
    case DDI_CMD_DESTROY_DEVICE: {
        // The result is kept because the context is gone by the time it is returned. The slot must
        // be null before the trim, which recognises free slots by that alone.
        uint32_t result = DxCmdDestroyDevice(Need(context));
        DxDeviceFreeContext(context);
        MemFree(context);
        s_contexts[ddiId] = nullptr;
        TrimTable();
        return result;
    }
    case DDI_CMD_DISABLE_CAPS:
        return DxCmdDisableCaps(Need(context), As<DdiCmdDisableCaps>(record));
    case DDI_CMD_GET_DESCRIPTION:
        return DxCmdGetDescription(Need(context), As<DxCmdGetDescriptionRecord>(record));
    case DDI_CMD_CREATE_DEVICE: {
        const auto* cmd = As<DdiCmdCreateDevice>(record);
        // An id in use has to be destroyed before it can be created again.
        ASSERTMSG(!context, "!context");
        // Without services in the record, those of an earlier creation stay. The copy takes
        // GR_SERVICES entries, so the caller's array must hold that many.
        if (cmd->services)
            MemCopy(s_services, cmd->services, sizeof s_services);
        context = static_cast<DxDeviceContext*>(MemAlloc(sizeof *context, MEM_FLAG_ZERO, MEM_HERE));
        // Stored before the creation runs, so a creation that fails still leaves a context behind,
        // and the caller has to send a destroy for it.
        s_contexts[ddiId] = context;
        context->ddiId = ddiId;
        return DxCmdCreateDevice(context, cmd);
    }
    case DDI_CMD_PRESENT: // the reset after render-to-texture work
        return DxCmdResetDevice(Need(context));
    case DDI_CMD_PERF_HUD:
        return DxCmdPerfHud(Need(context), As<DdiCmdPerfHud>(record));
    case DDI_CMD_END_FRAME:
        return DxCmdEndFrame(Need(context), As<DdiCmdEndFrame>(record));
    case DDI_CMD_DRAW_BATCH: {
        const auto* cmd = As<DdiCmdDrawBatch>(record);
        // The head's size covers the batch record alone, while batchBytes also counts the items
        // after it, so it can never be smaller than the record.
        if (cmd->batchBytes < sizeof *cmd) {
            LogMsg(LOG_ERROR, "Draw batch of %u bytes", cmd->batchBytes);
            *consumed = 0; // the rest of the buffer cannot be found
            return DDI_ERR_UNSUPPORTED;
        }
        *consumed = cmd->batchBytes;
        Need(context);
        // With the device lost or due to be remade in mid-scene, the batch is dropped but reported
        // as done. Its length is already in *consumed, so the run goes on behind its items.
        if ((context->devLost || context->recreateRequested) && context->inScene)
            return DDI_OK;
        return IDxDrawBatch(context, cmd);
    }
    case DDI_CMD_SET_MATERIAL:
    case DDI_CMD_DRAW_DYNAMIC:
    case DDI_CMD_DRAW_GEOSET:
        // These are items inside a draw batch, which the caller steps over as part of the batch
        // length. One that arrives here has no batch around it, and that is fatal.
        ErrAssertFail("Encountered draw command outside of draw batch", __FILE__, __LINE__);
    case DDI_CMD_QUERY_DISPLAY: {
        uint32_t result = DxCmdQueryDisplay(As<DdiCmdQueryDisplay>(record));
        // A query needs no context, yet the entry made a slot for its id and claimed the thread.
        // Trimming undoes both when no device is alive. Mode enumeration below does not trim, so
        // its caller remains the owner.
        TrimTable();
        return result;
    }
    case DDI_CMD_ENUM_MODES:
        return DxCmdEnumModes(As<DdiCmdEnumModes>(record));
    case DDI_CMD_DESTROY_OBJECT: {
        const auto* cmd = As<DdiCmdDestroyObject>(record);
        Need(context);
        switch (cmd->idType) {
        case 4:
            DxBufferDropGeosetIndices(context, cmd->id);
            DxBufferDropGeosetVertices(context, cmd->id);
            return DDI_OK;
        case 7:
            IDxShaderDestroy(context, cmd->id);
            return DDI_OK;
        case 10:
            IDxTextureDestroy(context, cmd->id);
            return DDI_OK;
        case 6:
            IDxPerfGraphDestroy(context, cmd->id);
            return DDI_OK;
        default:
            ErrAssertFail("No valid case for switch variable 'cmd.type'", __FILE__, __LINE__);
        }
    }
    case DDI_CMD_SETTINGS:
        return DxCmdSettings(Need(context), As<DdiCmdSettings>(record));
    case DDI_CMD_VALIDATE_MATERIAL:
        Need(context);
        if (!context->device)
            return DDI_ERR_NO_DEVICE;
        // The entry turns this code into success, whereas a missing device is reported to the
        // caller.
        if (context->devLost)
            return DDI_ERR_DEVICE_LOST;
        return IDxShaderValidate(context, As<DdiCmdValidateMaterial>(record)->programId);
    case DDI_CMD_TEXTURE_UPLOAD:
        return DxCmdTextureUpload(Need(context), As<DdiCmdTextureUpload>(record));
    case DDI_CMD_TEXTURE_OP:
        return DxCmdTextureOp(Need(context), As<DdiCmdTextureOp>(record));
    case DDI_CMD_CLEAR:
        return DxCmdClear(Need(context), As<DdiCmdClear>(record));
    case DDI_CMD_CLIP_PLANES:
        return DxCmdClipPlanes(Need(context), As<DdiCmdClipPlanes>(record));
    case DDI_CMD_COPY_TO_TEXTURE:
        return DxCmdCopyToTexture(Need(context), As<DdiCmdCopyToTexture>(record));
    case DDI_CMD_FOG:
        return DxCmdFog(Need(context), As<DdiCmdFog>(record));
    case DDI_CMD_HAZE:
        return DxCmdHaze(Need(context), As<DdiCmdHaze>(record));
    case DDI_CMD_READ_BACK_BUFFER:
        return DxCmdReadBack(Need(context), As<DdiCmdReadBackBuffer>(record));
    case DDI_CMD_RENDER_TARGET:
        return DxCmdRenderTarget(Need(context), As<DdiCmdRenderTarget>(record));
    case DDI_CMD_VIEWPORT:
        return DxCmdViewport(Need(context), As<DdiCmdViewport>(record));
    case DDI_CMD_GET_WINDOW: {
        // The answer goes out through a pointer carried in the record.
        const auto* cmd = As<DdiCmdGetWindow>(record);
        ASSERTMSG(DxBindGet(), "d3d");
        *cmd->window = Need(context)->devWindow;
        return DDI_OK;
    }
    case DDI_CMD_DESTROY_WINDOW:
        return DxCmdDestroyWindow(Need(context));
    case DDI_CMD_CURSOR:
        return DxCmdCursor(Need(context), As<DdiCmdCursor>(record));
    case DDI_CMD_IME:
        return DxCmdIme(Need(context), As<DdiCmdIme>(record));
    case DDI_CMD_LIGHT:
        return IDxLightSet(Need(context), As<DdiCmdLight>(record));
    case DDI_CMD_PERF_GRAPH:
        return IDxPerfGraphUpdate(Need(context), As<DdiCmdPerfGraph>(record));
    default:
        // The record's size is already in *consumed, so an unknown type does not stop the rest of
        // the buffer.
        return DDI_ERR_UNKNOWN_COMMAND;
    }
}

uint32_t DdiEntry(uint32_t ddiId, uint32_t byteCount, void* records) {
    // Asked once per thread: the call is a system call, and this runs many times a frame.
    static thread_local const uint32_t t_threadId = uint32_t(gettid());
    const uint32_t threadId = t_threadId;
    // The first caller becomes the owner; calls from other threads fail the assertion until the
    // table has been trimmed to nothing.
    if (!s_threadId)
        s_threadId = threadId;
    else
        ASSERTMSG(s_threadId == threadId, "s_threadId == threadId");
    // The id is an index, so id 2 on an empty table makes three slots, all set to null because
    // null is what marks a slot as free.
    if (s_contexts.Count() < ddiId + 1) {
        unsigned old = s_contexts.Count();
        s_contexts.SetCount(ddiId + 1);
        for (unsigned i = old; i <= ddiId; ++i)
            s_contexts[i] = nullptr;
    }
    DxDeviceContext* context = s_contexts[ddiId];
    // The old setting is put back after the loop. The loop must therefore be left by break, as a
    // return inside it would skip that.
    uint32_t precision = OsFpuSetPrecision(FPU_PRECISION_SINGLE);
    uint32_t result = DDI_OK;
    uint32_t remaining = byteCount;
    const auto* record = static_cast<const uint8_t*>(records);
    while (remaining) {
        ASSERTMSG(remaining >= sizeof(DdiCmdHead), "remaining >= sizeof(DdiCmdHead)");
        uint32_t consumed = 0;
        const auto* head = reinterpret_cast<const DdiCmdHead*>(record);
        // A batch's items are read in place: one that claims more than the buffer holds would
        // be read past its end.
        if (head->type == DDI_CMD_DRAW_BATCH && head->bytes >= sizeof(DdiCmdDrawBatch) &&
            reinterpret_cast<const DdiCmdDrawBatch*>(head)->batchBytes > remaining) {
            LogMsg(LOG_ERROR, "Draw batch of %u bytes in the %u bytes left",
                   reinterpret_cast<const DdiCmdDrawBatch*>(head)->batchBytes, remaining);
            result = DDI_ERR_UNSUPPORTED;
            break;
        }
        result = DdiExecute(ddiId, context, head, &consumed);
        // Neither code counts as a failure for the caller. Each record overwrites the result, so
        // the buffer answers with that of the last record run.
        if (result == DDI_ERR_DEVICE_LOST || result == DDI_ERR_SKIPPED)
            result = DDI_OK;
        if (!consumed)
            break; // a record that gives no size ends the buffer
        record += consumed;
        // The subtraction stops at zero: with 12 bytes left and a record that claims 16, an
        // unsigned difference would wrap and keep the loop going.
        remaining -= consumed < remaining ? consumed : remaining;
        // A creation or a destruction changes the slot.
        context = ddiId < s_contexts.Count() ? s_contexts[ddiId] : nullptr;
    }
    OsFpuSetPrecision(precision);
    return result;
}

// Accepts the same arguments as the real entry but reads none of them and claims no thread.
uint32_t DdiStubEntry(uint32_t, uint32_t, void*) {
    return DDI_ERR_UNSUPPORTED;
}

void DxInstall() {
    GrDdiSetEntry(GR_INTERFACE_D3D9, DdiEntry);
}

const GrServiceProc* DxServices() {
    return s_services;
}

DxDeviceContext* DxContextGet(uint32_t ddiId) {
    return ddiId < s_contexts.Count() ? s_contexts[ddiId] : nullptr;
}

// Counts free slots below the highest one too: a lone device at id 2 makes this 3.
uint32_t DxContextTableSize() {
    return s_contexts.Count();
}

uint32_t DxOwnerThread() {
    return s_threadId;
}
