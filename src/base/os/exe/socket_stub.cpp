// The socket layer's operations until the layer exists: the table's socket slots stop the
// program as unimplemented, and the teardown has no socket thread to stop.
#include "base/os/exe/exe_local.h"
#include "base/rtl/err.h"

uint32_t ExeSocketConnect(uint32_t*, const sockaddr_in*, SocketNotifyProc, uintptr_t, const void*,
                          uint32_t, uint32_t, uint32_t) {
    ErrAssertFail("Not implemented", __FILE__, __LINE__);
}

void ExeSocketConnectCancel(SocketNotifyProc, uint32_t) {
    ErrAssertFail("Not implemented", __FILE__, __LINE__);
}

uint32_t ExeSocketSend(CIoSocket*, const void*, uint32_t) {
    ErrAssertFail("Not implemented", __FILE__, __LINE__);
}

uint32_t ExeSocketSendNotify(CIoSocket*, const void*, uint32_t, uintptr_t) {
    ErrAssertFail("Not implemented", __FILE__, __LINE__);
}

void ExeSocketDisconnect(CIoSocket*, uint32_t) {
    ErrAssertFail("Not implemented", __FILE__, __LINE__);
}

void ExeSocketClose(CIoSocket*) {
    ErrAssertFail("Not implemented", __FILE__, __LINE__);
}

void ExeSocketSetNagle(CIoSocket*, uint32_t) {
    ErrAssertFail("Not implemented", __FILE__, __LINE__);
}

void ExeSocketStopThread(uint32_t) {}

void ExeSocketCleanup() {}
