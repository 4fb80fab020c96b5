/*
 * Serves the composite procedure record from a constant-initialised slot, so MainComposite already
 * has a record while other globals are still being constructed. The default preload and term
 * procedures hold no state and only log.
 */
#include "qv/main/seams_composite.h"

#include "base/rtl/log.h"
#include "base/rtl/upcall.h"

namespace {

void DefaultCompositePreloadData() {
    LogMsg(LOG_DEBUG, "CompositePreloadData: no composite layer yet");
}
void DefaultCompositeTerm() {
    LogMsg(LOG_DEBUG, "CompositeTerm: no composite layer yet");
}

constexpr MainCompositeProcs s_defaults = {DefaultCompositePreloadData, DefaultCompositeTerm};
constinit CUpcall<MainCompositeProcs> s_seam(&s_defaults);

} // namespace

const MainCompositeProcs& MainComposite() {
    return s_seam.Get();
}
void MainSetCompositeProcs(const MainCompositeProcs* procs) {
    s_seam.Install(procs);
}
const MainCompositeProcs& MainCompositeDefaults() {
    return s_seam.Null();
}
