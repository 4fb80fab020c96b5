// Sound scripts: compiled bytecode programs stored as chunked containers of type 8 (chunk 1 the
// strings, chunk 2 the code) that play other sounds, wait, branch on variables, start music and
// signal environments. Each play runs its own context on the frame thread, a slice at a time.
#pragma once

#include "sound/snd_local.h"

#include <cstdint>

constexpr uint32_t SND_SCRIPT_RIFF_TYPE = 8;
constexpr uint32_t SND_SCRIPT_CHUNK_STRINGS = 1;
constexpr uint32_t SND_SCRIPT_CHUNK_CODE = 2;
constexpr uint32_t SND_SCRIPT_OPCODES = 48;
constexpr uint32_t SND_SCRIPT_MAX_STEPS = 499;

// Null (logged) when the container holds no code. `path` gives the folder that plain-path
// strings are relative to; an archive path leaves them as they stand.
SndScriptCode* SndScriptCodeLoad(const char16_t* path, const void* data, uint32_t bytes);
void SndScriptCodeAddRef(SndScriptCode* code);
void SndScriptCodeRelease(SndScriptCode* code);
uint32_t SndScriptCodeBytes(const SndScriptCode* code);

SndScriptContext* SndScriptContextCreate(SndScriptCode* code, const SndVec3& position,
                                         float distScale, uint32_t flags);
void SndScriptContextDestroy(SndScriptContext* context);
// Milliseconds until the next run; 0 when finished.
uint32_t SndScriptRun(SndScriptContext* context);
void SndScriptStop(SndScriptContext* context, uint32_t fadeMs);
void SndScriptReset(SndScriptContext* context);
void SndScriptSetPosition(SndScriptContext* context, const SndVec3& position);
void SndScriptSetVolume(SndScriptContext* context, float volume);
int32_t SndScriptGetSignal(SndScriptContext* context);
bool SndScriptTakeSignal(SndScriptContext* context);
float SndScriptGetLevel(SndScriptContext* context);
void SndScriptSetLocal(SndScriptContext* context, uint32_t key, int32_t value);
bool SndScriptIsStopped(SndScriptContext* context);
uint32_t SndScriptChildCount(SndScriptContext* context);
// Tests: the script's stack and registers.
int32_t SndScriptRegister(SndScriptContext* context, uint32_t index);
int32_t SndScriptStackTop(SndScriptContext* context, uint32_t* depth);
