#include "qv/main/seams_gr.h"

#include "base/rtl/upcall.h"

namespace {

// No device yet: the mode that follows activation.
uint32_t DefaultGrDeviceGetMode() {
    return 0;
}

constexpr MainGrProcs s_defaults = {DefaultGrDeviceGetMode};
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
