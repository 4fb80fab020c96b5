/*
 * Declares a frame procedure taking a message header and two parameters.
 */
#pragma once
#include "engine/frame/frame.h"
int GuildRosterProc(const FrameMsgHdr* hdr, void* param1, void* param2);
