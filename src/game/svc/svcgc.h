// The game-client layer's requests as the services make them: travels, logins, cancels and
// the territory. The default calls the layer itself; tests install a recorder.
#pragma once

#include <cstdint>

#include "event/event.h"

// Only tests install their own.
struct SvcGcProcs {
    // server: the 24-byte server record of the travel
    void (*gameTravel)(uint32_t mapValue, uint32_t mission, const uint8_t server[24],
                       uint32_t value, uint32_t guildValue, uint32_t value2);
    void (*gameLogin)();
    void (*loginCharacter)(uint32_t gameType, uint32_t mission, uint32_t districtValue,
                           int32_t territory, const char16_t* name, const uint8_t id[16],
                           const uint8_t args[16], int32_t value2);
    void (*cancelRequests)(uint32_t kind);
    void (*disconnectGame)();
    // Ends the game for a fault in what the server sent; the end reports `error`.
    void (*endGame)(uint32_t error);
    void (*setTerritory)(int32_t territory); // -3 keeps the current one
    void (*getMachineGuid)(uint8_t guid[16]);
};

// The error a game ends with when its map never came: the game connection's connect error.
constexpr uint32_t SVC_GAME_ERROR_NOT_JOINED = 5;

void SvcGcInstall(const SvcGcProcs* procs); // null restores the game-client layer
const SvcGcProcs& SvcGc();

// The event context's calls the services make: one-shot timers and the travel's value. The
// default uses the calling thread's event context; tests install a recorder that fires the
// timers when they choose.
// Only tests install their own.
struct SvcEventProcs {
    void (*setTimer)(float seconds, EventHandler handler, uint32_t param);
    void (*killTimer)(EventHandler handler, uint32_t param);
    void (*setContextValue)(uint32_t value);
};
void SvcEventInstall(const SvcEventProcs* procs); // null restores the event context
const SvcEventProcs& SvcEvent();
