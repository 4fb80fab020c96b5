/*
 * Starts two agent-view modules and shuts down seven. The sequence module starts first and ends
 * last, and the animation sets end just before it.
 */
#include "qv/agentview/agentview.h"

#include "qv/agentview/avanimset.h"
#include "qv/agentview/avchardata.h"
#include "qv/agentview/avproj.h"
#include "qv/agentview/avseq.h"
#include "qv/agentview/avshadow.h"
#include "qv/agentview/avstreak.h"
#include "qv/agentview/avtrigger.h"

void AvStartup() {
    AvSeqInit();
    AnimSetInit();
}

void AvShutdown() {
    AvProjectileShutdown();
    AvStreakShutdown();
    AvShadowShutdownSystem();
    AvTriggerShutdown();
    AvCharDataShutdown();
    AnimSetShutdown();
    AvSeqShutdown();
}
