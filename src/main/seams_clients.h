// The client services' calls into each other, the agent views and the sound system: the party
// client's views and tournament table, the account client's unlock names, the chat's party,
// guild and trade lookups, and the models' positioned sounds.
#pragma once

struct AccountCliItemProcs;
struct ChatProcs;
struct PartyCliProcs;
class IModelSound;

void InstallPartyServices();
void ResetPartyServices();
const PartyCliProcs* MainPartyProcs();

void InstallAccountItemNames();
void ResetAccountItemNames();
const AccountCliItemProcs* MainAccountItemProcs();

void InstallChatServices();
void ResetChatServices();
const ChatProcs* MainChatProcs();

// The communication client names the players its texts refer to by the character client's
// player table.
void InstallCommNames();
void ResetCommNames();

void InstallModelSound();
void ResetModelSound();
IModelSound* MainModelSound();
