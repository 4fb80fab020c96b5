// Sounds that a model's sequences start at fixed moments and that follow the model while they
// play, and the per-model sound parameters passed to them. The sound system sits above the
// models: it is reached through IModelSound, which the program installs at start-up; until
// then every start fails (and says so once) and no sound is kept.
#pragma once

#include "base/rtl/array.h"
#include "base/rtl/handle.h"
#include "base/rtl/math.h"
#include "model/mdlanim.h"
#include "model/mdlload.h"

#include <cstdint>

using HModelSound = HANDLE;

class IModelSound {
  public:
    // A playing sound at a world position, or null when it could not start.
    virtual HModelSound PlayAt(const char16_t* path, uint32_t flags, const Coord3f& position,
                               float parameter) = 0;
    // False once the sound has ended (or for a null handle).
    virtual bool SetPosition(HModelSound sound, const Coord3f& position) = 0;
    virtual void ScriptSignal(HModelSound sound, uint32_t id, int32_t value) = 0;
    virtual void Close(HModelSound sound) = 0;

  protected:
    ~IModelSound() = default;
};

void ModelSetSoundInterface(IModelSound* sound);
// Back to the built-in one, which plays nothing.
void ModelResetSoundInterface();
IModelSound* ModelGetSoundInterface();

enum : uint32_t {
    MODEL_FLAG_NO_SOUND_EVENTS = 0x4,
    MODEL_FLAG_SOUND_ALT = 0x8,
};

constexpr uint32_t MODEL_SOUND_FLAGS = 0x801;
constexpr uint32_t MODEL_SOUND_FLAGS_ALT = 0x2801;

struct ModelAttachedSound {
    HModelSound sound;
    Coord3f position; // model space
};

struct ModelSoundParam {
    uint32_t id;
    int32_t value;
};

struct ModelSounds {
    CArray<ModelAttachedSound> events{16};  // started by sound events
    CArray<ModelAttachedSound> looping{16}; // started when the model is built
    CArray<ModelSoundParam> params{32};     // sorted by id
};

// What a model tells its sounds: its file, flags and orientation (rows without its scale).
struct ModelSoundOwner {
    const ModelSkeleton* skeleton; // the model's own
    const char16_t* modelPath;
    uint32_t* modelFlags;
    const float (*orientation)[4]; // three rows
    ModelSounds* sounds;
};

// Plays the sound events of the sequence whose times (from its start) lie in [from, to).
void ModelFireSoundEvents(const ModelSoundOwner& owner, const ModelSequence* seq, int32_t from,
                          int32_t to);
// Moves the attached sounds with the model; ended ones are closed and dropped.
void ModelUpdateSounds(const ModelSoundOwner& owner);
void ModelSetSoundParam(ModelSounds* sounds, uint32_t id, int32_t value);
// Closes every attached sound.
void ModelSoundsRelease(ModelSounds* sounds);
