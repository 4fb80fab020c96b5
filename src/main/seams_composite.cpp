#include "main/seams_composite.h"

#include "base/rtl/upcall.h"
#include "composite/compapi.h"

namespace {

// A missing or damaged data file is logged and leaves an empty catalogue (a damaged one is
// removed from the archive, to be fetched again at the next start).
constexpr MainCompositeProcs s_defaults = {
    .CompositePreloadData = CompositeInit,
    .CompositeTerm = CompositeTerm,
};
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
