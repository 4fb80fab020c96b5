// Message channels: the protocol of one kind of server, as a table of the messages the client
// may send to it and a table of those it may receive, each indexed by message id. Services
// add their message sets to a channel at start-up; connections hold a reference to their
// channel for life and look a definition up for every message.
#pragma once

#include <cstdint>

#include "net/msg/msgdef.h"

enum : uint32_t {
    MSG_CHANNEL_GAME = 0,
    MSG_CHANNEL_AUTH = 3,
};

class MsgChannel;

// Adds a message set to channel (id, name), creating the channel on first use. name is a
// second key (none for the program's channels). A duplicate id in one direction, an invalid
// definition, a record over MSG_MAX_BUFFER_SIZE or a channel that a connection holds is fatal.
// Callable from static initialisers.
void MsgChannelRegister(uint32_t id, const char* name, const MsgSendDef* sendDefs,
                        uint32_t sendCount, const MsgDef* recvDefs, uint32_t recvCount);
// The channel with a new reference and its largest receive record; none and 0 when it is not
// registered.
MsgChannel* MsgChannelAcquire(uint32_t id, const char* name, uint32_t* largestRecv);
// Drops a reference; the last one destroys the channel.
void MsgChannelRelease(MsgChannel* channel);
// Takes the channel out of the list; connections that hold it keep using it.
void MsgChannelUnregister(uint32_t id, const char* name);
// Releases every channel still listed; runs at process exit (tests call it to start afresh).
void MsgChannelListDestroy();

// The send definition of an id; an id without one is fatal.
const MsgSendDef* MsgChannelGetSendDef(const MsgChannel* channel, uint32_t messageId);
// The receive definition of an id, or none.
const MsgDef* MsgChannelGetRecvDef(const MsgChannel* channel, uint32_t messageId);
// The whole receive table, for the decoder (gaps have no cmds).
MsgRecvTable MsgChannelGetRecvTable(const MsgChannel* channel);
// Field limit of each direction, by the channel's id and name.
uint32_t MsgChannelSendFieldLimit(uint32_t id, const char* name);
uint32_t MsgChannelRecvFieldLimit(uint32_t id, const char* name);
