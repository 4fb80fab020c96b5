#include "qv/agentview/agentview.h"

#include "qv/agentview/avanimset.h"
#include "qv/agentview/avchardata.h"
#include "qv/agentview/avcharview.h"
#include "qv/agentview/avmgr.h"
#include "qv/agentview/avproj.h"
#include "qv/agentview/avseq.h"
#include "qv/agentview/avshadow.h"
#include "qv/agentview/avsound.h"
#include "qv/agentview/avstreak.h"
#include "qv/agentview/avtrigger.h"

void AvStartup() {
    AvSeqInit();
    AnimSetInit();
    AvSoundInit();
    AvProjectileInstallSound(AvSoundPlayModelKind);
}

void AvShutdown() {
    // Views the game screen left behind go before the modules they use.
    if (ManagerIsCreated())
        ManagerDestroy();
    if (AvCharIsInitialised())
        AvCharShutdown();
    AvProjectileShutdown();
    AvProjectileInstallSound(nullptr);
    AvSoundFree();
    AvStreakShutdown();
    AvShadowShutdownSystem();
    AvTriggerShutdown();
    AvCharDataShutdown();
    AnimSetShutdown();
    AvSeqShutdown();
}
