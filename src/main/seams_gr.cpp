#include "main/seams_gr.h"

#include "base/rtl/upcall.h"
#include "gr/grdevice.h"
#include "main/seams_ui.h"

namespace {

// The mode of the device the UI start made; none (GR_MODE_NONE) without one.
uint32_t DefaultGrDeviceGetMode() {
    return GrDeviceGetMode(MainUiDevice());
}

constexpr MainGrProcs s_defaults = {.GrDeviceGetMode = DefaultGrDeviceGetMode};
constinit CUpcall<MainGrProcs> s_seam(&s_defaults);

} // namespace

const MainGrProcs& MainGr() {
    return s_seam.Get();
}
void MainSetGrProcs(const MainGrProcs* procs) {
    s_seam.Install(procs);
}
const MainGrProcs& MainGrDefaults() {
    return s_seam.Null();
}
