// Music that follows the fight around the player: once a second the strength of the enemies
// near the camera is weighed against the strength of the player's side, and from that danger,
// the view manager's alert state and the time since the last blow between the sides the module
// decides whether the player is in combat and steers the adaptive music through the sound
// scripts' variables. A mission may also start a scripted theme. Interactive context only.
#pragma once

#include <cstdint>

// The sound scripts' variables and callbacks; the default record calls the sound system.
// Only tests install their own. The default, `DEFAULT_PROCS` in `avmusic.cpp`, calls the real
// services.
struct AvMusicProcs {
    void (*setVariable)(uint32_t key, int32_t value);
    void (*setState)(int32_t state, int32_t argument);
    int32_t (*getState)();
    void (*registerFunc)(void (*fn)(int32_t value), uint32_t key, int32_t value);
    void (*unregisterFunc)(uint32_t key);
};
// Null puts the default record back.
void AvMusicInstall(const AvMusicProcs* procs);

enum : uint32_t {
    AV_MUSIC_VAR_BOSS = 0xCCBDD8BD,
    AV_MUSIC_VAR_HIGH_DANGER = 0x44F40CE5,
    AV_MUSIC_VAR_IN_COMBAT = 0x8F249BB0,
    AV_MUSIC_SCRIPT_CHECK = 0x4F262824,
};

enum : int32_t {
    AV_MUSIC_QUIET = 0,
    AV_MUSIC_COMBAT = 2,
    AV_MUSIC_THEME = 4,
};

constexpr uint32_t AV_MUSIC_THEMES = 23;

void AvMusicInit();
void AvMusicShutdown();
void AvMusicUpdate(float dt);
// A blow passed between the player's side and another side.
void AvMusicResetCombatTime();
// Themes of AV_MUSIC_THEMES and above are ignored.
void AvMusicPlayTheme(uint32_t theme);
// Called by the music scripts: combat music ends once the danger has gone.
void AvMusicOnScriptCheck(int32_t value);

float AvMusicDanger();
bool AvMusicInCombat();
