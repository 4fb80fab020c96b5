// Helpers of the UI tests that start the agent views through the game screen's services.
#pragma once

#include "qv/agentview/avchardata.h"
#include "qv/agentview/avcharview.h"
#include "qv/agentview/avmgr.h"
#include "qv/agentview/avshadow.h"

namespace uiavtest {

// Stops whatever of the agent views a test started, in the order the game screen does.
inline void StopAgentViews() {
    if (ManagerIsCreated())
        ManagerDestroy();
    if (AvCharIsInitialised())
        AvCharShutdown();
    AvShadowShutdownSystem();
    AvCharDataShutdown();
}

} // namespace uiavtest
