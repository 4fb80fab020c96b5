#include "qv/agentview/agentview.h"

#include "qv/agentview/avanimset.h"
#include "qv/agentview/avchardata.h"
#include "qv/agentview/avseq.h"
#include "qv/agentview/avtrigger.h"

void AvStartup() {
    AvSeqInit();
    AnimSetInit();
}

void AvShutdown() {
    AvTriggerShutdown();
    AvCharDataShutdown();
    AnimSetShutdown();
    AvSeqShutdown();
}
