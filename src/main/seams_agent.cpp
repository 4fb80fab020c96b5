/*
 * Gives start-up a replaceable way to clear the agent layer's context: callers go through
 * MainAgent, MainSetAgentProcs swaps the table, and MainAgentDefaults yields the built-in one.
 */
#include "main/seams_agent.h"

#include "base/rtl/log.h"
#include "base/rtl/prop.h"
#include "base/rtl/upcall.h"
#include "agent/agent.h"

#include <atomic>

namespace {

std::atomic<bool> s_noAgentContext{false};

// A context made before the agent layer's slot was registered holds no agents to destroy.
void DefaultAgentClearContext(uint32_t finalUpdate) {
    if (!PropContextGetSlot(PROP_SLOT_AGENT)) {
        if (UpcallFirstMiss(&s_noAgentContext))
            LogMissingService("AgentClearContext: no agent context");
        return;
    }
    // The table carries the flag as a 32-bit word, so 2 counts as true just as 1 does.
    AgentClearContext(finalUpdate != 0);
}

constexpr MainAgentProcs s_defaults = {.AgentClearContext = DefaultAgentClearContext};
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
