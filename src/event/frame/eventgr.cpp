/*
 * Keeps one duplicated device handle from the single bind until the shutdown callback closes it,
 * after which a new bind is possible.
 */
#include "event/frame/eventgr.h"

#include "base/rtl/err.h"
#include "event/frame/frame_seams.h"

namespace {

HANDLE s_grDevice = nullptr;

} // namespace

void EventGrSetDevice(HANDLE device) {
    ASSERTMSG(device, "device");
    ASSERTMSG(!s_grDevice, "!s_grDevice");
    // The duplicate belongs to this module; the caller still closes its own handle.
    s_grDevice = HandleDuplicate(device);
    FrameSeams& seams = FrameSeamsGet();
    seams.setShutdownCallback(EventGrRelease);
    ASSERTMSG(FrameRendererGet().grDeviceValidate(s_grDevice), "Failed to validate Gr device");
}

void EventGrRelease() {
    ASSERTMSG(s_grDevice, "s_grDevice");
    HandleClose(s_grDevice);
    s_grDevice = nullptr;
}

HANDLE EventGrGetDevice() {
    return s_grDevice;
}
