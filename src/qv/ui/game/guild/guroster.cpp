/*
 * Hands each frame message unchanged to the base frame procedure.
 */
#include "qv/ui/game/guild/guroster.h"
int GuildRosterProc(const FrameMsgHdr* hdr, void* param1, void* param2) {
    return FrameCallBaseProc(hdr, param1, param2);
}
