// The back end's one entry: runs a buffer of command records on a device context and answers
// one result code. Also the table of device contexts by DDI id.
#pragma once

#include "gr/grcmd.h"
#include "gr/grdevice.h"

#include <cstdint>

struct DxDeviceContext;

// Result codes beyond those of the renderer core.
enum : uint32_t {
    DX_RESULT_SETTINGS_FAILED = 1,
    DX_RESULT_RECREATE = 3, // the device must be made again
    DX_RESULT_BAD_MODE = 6,
    DX_RESULT_OUT_OF_VIDEO_MEMORY = 8,
};

uint32_t DdiEntry(uint32_t ddiId, uint32_t byteCount, void* records);
// Runs one record; *consumed gets the bytes it occupies (a draw batch: the batch length).
uint32_t DdiExecute(uint32_t ddiId, DxDeviceContext* context, const DdiCmdHead* record,
                    uint32_t* consumed);
uint32_t DdiStubEntry(uint32_t ddiId, uint32_t byteCount, void* records);

// Installs DdiEntry as the renderer core's interface 1.
void DxInstall();

// The renderer services the last device creation handed over.
const GrServiceProc* DxServices();
// The context at a DDI id, null when none.
DxDeviceContext* DxContextGet(uint32_t ddiId);
uint32_t DxContextTableSize();
// The thread that owns the back end, 0 when none.
uint32_t DxOwnerThread();
