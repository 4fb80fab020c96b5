// What start-up calls of the agent layer.
#pragma once

#include <cstdint>

struct MainAgentProcs {
    void (*AgentClearContext)(uint32_t finalUpdate);
};

const MainAgentProcs& MainAgent();
void MainSetAgentProcs(const MainAgentProcs* procs);
const MainAgentProcs& MainAgentDefaults();
