// The world's positioned sounds of the agent views: footsteps by surface, gait and foot, the
// equipment's step sounds, weapon impacts by weapon class and by the material hit (with a crowd
// sound when impacts pile up), the sounds a model carries for its own events, a projectile's
// flight and a few fixed sounds. The views decide when; this module picks the file and hands it
// to the sound system with a position. Interactive context only.
#pragma once

#include "base/rtl/math.h"
#include "model/mdlmodel.h"
#include "sound/snd.h"

#include <cstdint>
#include <string>
#include <vector>

// The sound system, the model's sound list, the views' clock and the random draws as this
// module uses them; the default record calls the real ones.
// Only tests install their own. The default, `SYSTEM_PROCS` in `avsound.cpp`, calls the real
// services.
struct AvSoundProcs {
    HSound (*playAt)(const char16_t* path, uint32_t flags, const SndVec3& position, float value);
    void (*signal)(HSound sound, uint32_t key, int32_t value);
    // Lets a signalled sound play on by itself and closes the handle.
    void (*release)(HSound sound);
    int32_t (*quality)();
    void (*modelFiles)(HModel model, uint32_t kind, std::vector<std::u16string>* files);
    double (*clock)();
    uint32_t (*random)();
};
// Null puts the default record back.
void AvSoundInstall(const AvSoundProcs* procs);

constexpr uint32_t AV_SOUND_WEAPON_KINDS = 15;
constexpr uint32_t AV_SOUND_MODEL_EVENTS = 6;
constexpr uint32_t AV_SOUND_EFFECTS = 1;
constexpr uint32_t AV_SOUND_FOOTSTEP_KINDS = 240;

// Impact ring: four buckets of this width count the recent impacts.
constexpr float AV_SOUND_RATE_WIDTH_START = 0.25f;
constexpr float AV_SOUND_RATE_WIDTH = 1.5f;
constexpr uint32_t AV_SOUND_CROWD_IMPACTS = 16;

void AvSoundInit();
void AvSoundFree();

// A random file of the model's sounds of the kind; empty when it has none.
std::u16string AvSoundModelFile(HModel model, uint32_t kind);
// The sound kind of a model event (0 projectile impact, 2, 3 and 4 pain, 5 weapon swing); 0
// for an index beyond them.
uint32_t AvSoundModelEventKind(uint32_t event);
// The footstep kind of a tile type (1..12), gait (1..10; 0 means 2) and foot; 0 when none.
uint32_t AvSoundFootstepKind(uint32_t tileType, uint32_t gait, uint32_t foot);
// The impact file of a weapon kind (1..7) and one material bit; 0 when none.
uint32_t AvSoundImpactFile(uint32_t weaponKind, uint32_t materialBit);
// The weapon kind of a thrown or shot item kind.
uint32_t AvSoundItemClass(uint32_t itemKind);
// Impacts counted in the ring now.
uint32_t AvSoundImpactTotal();

// Each returns whether a sound was started.
bool AvSoundPlayModelSound(HModel model, uint32_t event, const Coord3f& position, bool own);
bool AvSoundPlayModelKind(HModel model, uint32_t kind, const Coord3f& position);
bool AvSoundPlayFootstep(HModel model, uint32_t foot, uint32_t gait, uint32_t tileType,
                         const Coord3f& position, bool own);
bool AvSoundPlayStepCue(uint32_t set, uint32_t statusBits, const Coord3f& position, bool own);
bool AvSoundPlayImpact(HModel attacker, uint32_t weaponKind, uint32_t materialBits,
                       const Coord3f& position, float volume, bool firstSignal,
                       bool secondSignal, bool own);
bool AvSoundPlayFlight(float flightTime, const Coord3f& start, const Coord3f& end, bool own);
bool AvSoundPlayHitFeedback(int32_t valueA, uint32_t bitsB, int32_t valueC,
                            const Coord3f& position, bool own);
bool AvSoundPlayEffect(uint32_t effect, const Coord3f& position, bool own);
bool AvSoundPlayFile(uint32_t file, const Coord3f& position, bool own);
