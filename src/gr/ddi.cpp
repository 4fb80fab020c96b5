// The driver layers and the process-wide choice between them.
#include "base/rtl/err.h"
#include "gr/device_local.h"

namespace {

// The stub layer refuses everything.
uint32_t StubEntry(uint32_t, uint32_t, void*) {
    return DDI_ERR_UNSUPPORTED;
}

// Interface 1 before the Direct3D 9 back end installs itself: no Direct3D.
uint32_t NoD3dEntry(uint32_t, uint32_t, void*) {
    return DDI_ERR_NO_D3D;
}

struct DdiState {
    DdiEntryProc d3d9 = NoD3dEntry;
    int32_t interfaceId = 0; // chosen layer; 0 until chosen
};
DdiState s_ddi;

[[noreturn]] void BadInterface() {
    ErrAssertFail("No valid case for switch variable 'interfaceId'", __FILE__, __LINE__);
}

} // namespace

void GrDdiSetEntry(int32_t interfaceId, DdiEntryProc entry) {
    ASSERTMSG(interfaceId == GR_INTERFACE_D3D9, "interfaceId == GR_INTERFACE_D3D9");
    s_ddi.d3d9 = entry ? entry : NoD3dEntry;
}

DdiEntryProc GrDdiGetEntry(int32_t interfaceId) {
    switch (interfaceId) {
    case GR_INTERFACE_D3D9:
        return s_ddi.d3d9;
    case GR_INTERFACE_STUB:
        return StubEntry;
    default:
        BadInterface();
    }
}

uint32_t IGrDdiSend(int32_t interfaceId, uint32_t deviceId, void* record) {
    uint32_t bytes;
    MemCopy(&bytes, record, sizeof bytes);
    return GrDdiGetEntry(interfaceId)(deviceId, bytes, record);
}

int32_t GrDdiChooseInterface() {
    if (s_ddi.interfaceId)
        return s_ddi.interfaceId;
    // The stub is asked first but answers the probe with a refusal, so it is never chosen.
    for (int32_t interfaceId : {GR_INTERFACE_STUB, GR_INTERFACE_D3D9}) {
        uint32_t flags = 0;
        DdiCmdQueryDisplay cmd{};
        cmd.head = {uint32_t(sizeof cmd), DDI_CMD_QUERY_DISPLAY};
        cmd.adapter = 0;
        cmd.nameChars = 0;
        cmd.flags = &flags;
        if (IGrDdiSend(interfaceId, 0, &cmd) == DDI_OK && !(flags & GR_ADAPTER_NO_WINDOW)) {
            s_ddi.interfaceId = interfaceId;
            return interfaceId;
        }
    }
    s_ddi.interfaceId = GR_INTERFACE_D3D9;
    return s_ddi.interfaceId;
}

void GrDdiResetChoice() {
    s_ddi.interfaceId = 0;
}
