// Helpers of the UI tests that start the agent views through the game screen's services.
#pragma once

#include "agentview/avchardata.h"
#include "agentview/avcharview.h"
#include "agentview/avmgr.h"
#include "agentview/avshadow.h"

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
