#include "qv/agentview/agentview.h"

#include "qv/agentview/avchardata.h"
#include "qv/agentview/avseq.h"
#include "qv/agentview/avtrigger.h"

void AvStartup() {
    AvSeqInit();
}

void AvShutdown() {
    AvTriggerShutdown();
    AvCharDataShutdown();
    AvSeqShutdown();
}
