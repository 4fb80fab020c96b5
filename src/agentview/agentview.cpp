/*
 * Brings the agent-view modules up in one call and down in another. Shutdown takes the views first
 * and ends with the sequence fallbacks, which startup had set up before the rest.
 */
#include "agentview/agentview.h"

#include "agentview/avanimset.h"
#include "agentview/avchardata.h"
#include "agentview/avcharview.h"
#include "agentview/avmgr.h"
#include "agentview/avproj.h"
#include "agentview/avseq.h"
#include "agentview/avshadow.h"
#include "agentview/avsound.h"
#include "agentview/avstreak.h"
#include "agentview/avtrigger.h"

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
    // Clears the callback set at startup, so no projectile keeps a pointer into the sound module
    // when that is freed next.
    AvProjectileInstallSound(nullptr);
    AvSoundFree();
    AvStreakShutdown();
    AvShadowShutdownSystem();
    AvTriggerShutdown();
    AvCharDataShutdown();
    AnimSetShutdown();
    AvSeqShutdown();
}
