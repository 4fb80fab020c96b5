// The posse roster: a row of portraits of the local player's character and of the player's own
// heroes in the party, from which the player picks whose things a window shows. All rosters
// open at one time share one selection: a choice in one moves the others.
#pragma once

#include <cstdint>

struct FrameMsgHdr;
struct PartyHenchman;

enum : uint32_t {
    POSSE_ROSTER_MSG_GET_AGENT = 70, // p1: uint32_t* out
    POSSE_ROSTER_MSG_SELECT = 71,    // p1: agent id
};
// To the parent: p1 the newly chosen agent.
enum : uint32_t { POSSE_ROSTER_NOTIFY_AGENT = 6 };
// An agent's portrait is child CHILD_DOLL_AGENT_FIRST + agent id; placeholders are 0..7.
enum : uint32_t {
    CHILD_DOLL_AGENT_FIRST = 0x1000000,
    POSSE_ROSTER_MIN_PORTRAITS = 8,
};
// Broadcast when the shared selection moved; no payload.
enum : uint32_t { UI_MSG_POSSE_SELECTION = 0x100001B0 };

// What the roster asks of the services. The defaults call them; tests install their own.
// Only tests install their own. The default, `s_posseDefaults` in `gmposseroster.cpp`, calls the
// real services.
struct GmPosseRosterProcs {
    uint32_t (*ControlledAgent)();
    uint32_t (*LocalPlayer)();
    // The own party's heroes, each with its agent and owning player.
    uint32_t (*HeroCount)();
    const PartyHenchman* (*Hero)(uint32_t n);
    int (*Portrait)(const FrameMsgHdr* hdr, void* param1, void* param2);
};
void GmPosseRosterInstall(const GmPosseRosterProcs* procs); // null restores the defaults
// Forgets the shared selection and the count of open rosters.
void GmPosseRosterResetForTest();

int GmPosseRosterProc(const FrameMsgHdr* hdr, void* param1, void* param2);
