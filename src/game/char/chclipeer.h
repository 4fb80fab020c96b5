// What the character client asks of the item and party clients and of the preferences: one
// record of procedures that the assembly installs once those services are built. The null
// record answers "unknown item" and changes nothing, and logs once.
#pragma once

#include <cstdint>

// An item the local player wears: its model file id, variant and dye.
struct CharCliWornItem {
    uint32_t item; // 0: the slot is empty
    uint32_t fileId;
    uint32_t variant;
    uint32_t dye;
};

// Installed by the assembly (`main/assembly.cpp`); tests install their own. The default,
// `NULL_PEERS` in `chclipeer.cpp`, fails each call and logs once.
struct CharCliPeerProcs {
    // False when the item is unknown; else its item type.
    bool (*itemGetType)(uint32_t item, uint32_t* type);
    // The i-th party of a team, 0 after the last.
    uint32_t (*missionGetTeamParty)(uint32_t team, uint32_t i);
    void (*partyAddAlly)(uint32_t party, uint32_t agent);
    void (*partyRemoveAlly)(uint32_t party, uint32_t agent);
    void (*partySetPlayerValue)(uint32_t player, uint32_t value);
    void (*prefLoadCharacterData)(uint32_t bytes, const uint8_t* data);
    // The item's stack count, 0 when unknown.
    uint32_t (*itemGetQuantity)(uint32_t item);
    // The item's file id (its model), 0 when unknown.
    uint32_t (*itemGetFileId)(uint32_t item);
    // What the local player wears in an equipment slot; false when the player has no
    // inventory.
    bool (*itemGetPlayerWorn)(uint32_t slot, CharCliWornItem* out);
};

void CharCliPeerInstall(const CharCliPeerProcs* procs);
void CharCliPeerReset();
const CharCliPeerProcs& CharCliPeers();
