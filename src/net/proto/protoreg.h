// The client services' message sets on the game channel, joined by an explicit call at start-up
// rather than by static initialisers (a static library drops an object file that nothing
// references, and its registration with it).
#pragma once

#include <cstdint>

#include "net/proto/proto.h"

// Joins the message set of every client service that is not on the game channel now. The
// channel must not be held by a connection. A second call changes nothing.
void ProtoRegisterServiceSets();
// Joins one set to a channel unless its first received id is there already.
void ProtoRegisterOnce(uint32_t channel, const ProtoMsgSet& set);
// Whether the channel holds every definition of the set.
bool ProtoIsRegistered(uint32_t channel, const ProtoMsgSet& set);

// The client services' sets, in the order they join.
using ProtoSetProc = ProtoMsgSet (*)();
const ProtoSetProc* ProtoServiceSets(unsigned* count);
