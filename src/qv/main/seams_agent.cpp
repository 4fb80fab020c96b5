/*
 * Serves the agent procedure record from an upcall slot that starts on the defaults, whose single
 * entry only writes a debug log line and clears nothing.
 */
#include "qv/main/seams_agent.h"

#include "base/rtl/log.h"
#include "base/rtl/upcall.h"

namespace {

void DefaultAgentClearContext(uint32_t finalUpdate) {
    LogMsg(LOG_DEBUG, "AgentClearContext(%u): no agent layer yet", finalUpdate);
}

constexpr MainAgentProcs s_defaults = {DefaultAgentClearContext};
constinit CUpcall<MainAgentProcs> s_seam(&s_defaults);

} // namespace

const MainAgentProcs& MainAgent() {
    return s_seam.Get();
}
void MainSetAgentProcs(const MainAgentProcs* procs) {
    s_seam.Install(procs);
}
const MainAgentProcs& MainAgentDefaults() {
    return s_seam.Null();
}
