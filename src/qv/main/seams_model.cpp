/*
 * Serves the model procedure record from an upcall slot. The defaults remember nothing: an option
 * or flag passed to them is logged and dropped, so a record installed later does not learn of it
 * and the caller would have to set it again.
 */
#include "qv/main/seams_model.h"

#include "base/rtl/log.h"
#include "base/rtl/upcall.h"

namespace {

void DefaultModelSetLoadOption(uint32_t option) {
    LogMsg(LOG_DEBUG, "ModelSetLoadOption(%u): no model layer yet", option);
}
void DefaultModelDisableImpostors(uint32_t flag) {
    LogMsg(LOG_DEBUG, "ModelDisableImpostors(%u): no model layer yet", flag);
}
void DefaultModelSetForceFullLod(uint32_t flag) {
    LogMsg(LOG_DEBUG, "ModelSetForceFullLod(%u): no model layer yet", flag);
}
void DefaultModelShutdown() {
    LogMsg(LOG_DEBUG, "ModelShutdown: no model layer yet");
}

constexpr MainModelProcs s_defaults = {DefaultModelSetLoadOption, DefaultModelDisableImpostors,
                                       DefaultModelSetForceFullLod, DefaultModelShutdown};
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
