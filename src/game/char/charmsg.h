// The character message layer: the handlers of the server's character messages, installed on
// the game channel's character set.
#pragma once

#include <cstdint>

#include "net/msg/msgdef.h"

void CharMsgRegister();
void CharMsgUnregister();
// The handled ids, for tests and tools.
uint32_t CharMsgHandledCount();
uint32_t CharMsgHandledId(uint32_t index);
MsgDispatchProc CharMsgHandledProc(uint32_t index);
