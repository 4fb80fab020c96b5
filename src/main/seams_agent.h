// What start-up calls of the agent layer.
#pragma once

#include <cstdint>

// Only tests install their own. The default, `s_defaults` in `seams_agent.cpp`, clears the agent
// layer's context (logging once when a context has no agent slot).
struct MainAgentProcs {
    void (*AgentClearContext)(uint32_t finalUpdate);
};

const MainAgentProcs& MainAgent();
void MainSetAgentProcs(const MainAgentProcs* procs);
const MainAgentProcs& MainAgentDefaults();
