#include "qv/main/seams_gr.h"

#include "qv/main/seams.h"

namespace {

// No device yet: the mode that follows activation.
uint32_t DefaultGrDeviceGetMode() {
    return 0;
}

constexpr MainGrProcs s_defaults = {DefaultGrDeviceGetMode};
constinit CMainSeam<MainGrProcs> s_seam(&s_defaults);

} // namespace

const MainGrProcs& MainGr() {
    return s_seam.Get();
}
void MainSetGrProcs(const MainGrProcs* procs) {
    s_seam.Set(procs);
}
const MainGrProcs& MainGrDefaults() {
    return s_seam.Defaults();
}
