// The games the player can observe, as the observer windows read them, and the services those
// windows call. The mission service keeps the list the server sent; these windows never change
// it and keep nothing of it but game keys.
#pragma once

#include "composite/comptabard.h"

#include <cstdint>

constexpr uint32_t OB_TEAMS = 2;

struct ObserveTeam {
    uint32_t colorId;   // 0 = none, else a team colour id
    uint32_t flag;      // not read by the windows
    uint32_t hasTabard; // 0 or 1
    CompositeTabard tabard;
    const char16_t* name; // coded; null in an unused record
};

struct ObserveGame {
    uint32_t gameKey; // never 0 in a listed game
    uint32_t missionId;
    uint32_t minutesRunning; // when the list was received
    uint32_t type;           // selects the category
    uint32_t subType;        // 1..24 are special events
    uint32_t unread;
    uint32_t teamCount; // 1 or 2 shows team names
    ObserveTeam teams[OB_TEAMS];
};

// A game as the mission service keeps it: its two 16-bit values are the mission and the
// minutes running, its three bytes the type, the sub-type and a byte the windows do not read;
// a team's first byte is its colour, its flag bits the flag and whether a tabard follows, and
// the remaining bytes and values are the tabard's seven words.
struct MissionObserveEntry;
void ObGameFromMissionEntry(const MissionObserveEntry& entry, ObserveGame* out);

// What the observer windows ask of the game. The defaults are the real services; tests install
// their own.
// Only tests install their own. The default, `s_defaults` in `obsvc.cpp`, calls the real services.
struct ObSvcProcs {
    void (*requestList)();
    uint32_t (*listCount)();
    bool (*listEntry)(uint32_t index, ObserveGame* out); // commit order; false when none
    bool (*findGame)(uint32_t gameKey, ObserveGame* out); // false when not listed
    void (*observeGame)(uint32_t gameKey);
    uint32_t (*prefGetFlag)(uint32_t pref);
    void (*prefSetFlag)(uint32_t pref, uint32_t value);
    uint32_t (*randomUnsigned)();
    uint32_t (*clockMs)();
    // Mission constants: false for a mission without a record.
    bool (*missionInfo)(uint32_t missionId, uint32_t* mapType, uint32_t* observerIcon,
                        uint32_t* name);
    uint32_t (*teamSecondaryColor)(uint32_t colorId);
    // The observer camera.
    uint32_t (*camGetModeSetting)(uint32_t mode);
    void (*camSetMode)(uint32_t mode, bool on);
    void (*sendObserveFlag)(uint32_t flag);
};
void ObSvcInstall(const ObSvcProcs* procs); // null puts the defaults back
const ObSvcProcs& ObSvc();

// Flag preferences of the observer windows.
enum : uint32_t {
    OB_PREF_OBSERVE_CAMERA = 24,
    OB_PREF_OBSERVE_OPTION = 25,
    OB_PREF_AUTO_OBSERVE = 26,
    OB_PREF_CATEGORY_FIRST = 27, // collapsed state of categories 0..8
};

// The observer context of the game screen's window contexts: it holds no state, it only
// exists while the game screen does.
void ObserveCreateContext();
void ObserveDestroyContext();
void ObserveResetContext();
bool ObserveContextExists();
