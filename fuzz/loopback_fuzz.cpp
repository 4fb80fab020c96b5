// The loopback settings file: hostile text applied as the client applies the file QV_LOOPBACK
// names, then the client's settings restored.
#include "main/loopback.h"
#include "os/param/param.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 65536)
        return 0;
    MainLoopbackApplyText(reinterpret_cast<const char*>(data), uint32_t(size));
    MainLoopbackResetForTest();
    ParamSetString(PARAM_STRING_AUTHSRV, u"");
    return 0;
}
