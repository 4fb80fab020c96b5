/*
 * Gives start-up a replaceable table of model-layer calls. The default entries are thin adapters
 * from the table's signatures to the model layer's own, and MainModel returns whichever table the
 * seam holds.
 */
#include "main/seams_model.h"

#include "base/rtl/upcall.h"
#include "model/mdlload.h"
#include "model/mdlmodel.h"
#include "model/mdlplace.h"

namespace {

void DefaultModelSetLoadOption(uint32_t option) {
    ModelSetRetainData(option);
}
// The cast leaves 0 and 1 as they are, so the counting described in the header is unaffected.
void DefaultModelDisableImpostors(uint32_t flag) {
    ModelDisableImpostors(int(flag));
}
void DefaultModelSetForceFullLod(uint32_t flag) {
    ModelSetForceFullLod(int(flag));
}
void DefaultModelShutdown() {
    ModelShutdown();
}

constexpr MainModelProcs s_defaults = {
    .ModelSetLoadOption = DefaultModelSetLoadOption,
    .ModelDisableImpostors = DefaultModelDisableImpostors,
    .ModelSetForceFullLod = DefaultModelSetForceFullLod,
    .ModelShutdown = DefaultModelShutdown,
};
constinit CUpcall<MainModelProcs> s_seam(&s_defaults);

} // namespace

const MainModelProcs& MainModel() {
    return s_seam.Get();
}
void MainSetModelProcs(const MainModelProcs* procs) {
    s_seam.Install(procs);
}
const MainModelProcs& MainModelDefaults() {
    return s_seam.Null();
}
