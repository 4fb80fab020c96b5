// The platform's sound kit: one output (a real device, or a loopback that renders into memory),
// shared PCM buffers, sources that play them or a queue of streamed blocks, a listener, and one
// environment reverb with per-source sends. Positions and directions are given in the game's
// left-handed world coordinates; the kit converts them for its own. Every call is serialised by
// one lock, so the frame thread and the decode thread may both call in.
#pragma once

#include <cstdint>

enum : uint32_t {
    SNDKIT_OUTPUT_DEVICE = 0,   // the system's default playback device
    SNDKIT_OUTPUT_LOOPBACK = 1, // rendered on demand by SndKitRender
};

struct SndKitOpenParams {
    uint32_t output;
    uint32_t rate;     // loopback: output rate in Hz
    uint32_t channels; // loopback: 1 or 2
    bool forceStereo;
};

struct SndKitInfo {
    char deviceName[48];
    char vendorName[48];
    uint32_t maxSources;
    uint32_t speakerChannels;
    bool reverb; // the environment reverb is available
};

// The kit's name for the log ("OpenAL Soft").
const char* SndKitName();
// Once at start, before any other thread runs: the audio libraries under the kit keep their own
// messages off the terminal, unless the user set the kit's own log settings (ALSOFT_LOGLEVEL,
// ALSOFT_LOGFILE). SndKitLastMessage copies the last message kept back ("" when none).
void SndKitPrepare();
void SndKitLastMessage(char* text, uint32_t chars);

// False when no output could be opened (no device, no kit). One output at a time.
bool SndKitOpen(const SndKitOpenParams& params, SndKitInfo* info);
void SndKitClose();
bool SndKitIsOpen();
// Loopback only: mixes `frames` frames of interleaved 16-bit output.
bool SndKitRender(int16_t* out, uint32_t frames);

struct SndKitBuffer;
struct SndKitSource;

// Copies the 16-bit PCM. Null on failure.
SndKitBuffer* SndKitBufferCreate(uint32_t rate, uint32_t channels, const void* pcm, uint32_t bytes);
void SndKitBufferDestroy(SndKitBuffer* buffer);

SndKitSource* SndKitSourceCreate();
void SndKitSourceDestroy(SndKitSource* source);
// Plays the buffer from its start.
bool SndKitSourcePlay(SndKitSource* source, SndKitBuffer* buffer, bool loop);
// Appends a block to the source's stream queue (copied); starts the source again when it ran dry
// while `play` is set.
bool SndKitSourceQueue(SndKitSource* source, uint32_t rate, uint32_t channels, const void* pcm,
                       uint32_t bytes, bool play);
// Bytes of the stream queue played so far, or the byte offset within a played buffer.
// Starts a streamed source whose queue holds blocks.
void SndKitSourceStart(SndKitSource* source);
uint64_t SndKitSourcePlayedBytes(SndKitSource* source);
bool SndKitSourceIsPlaying(SndKitSource* source);
void SndKitSourceStop(SndKitSource* source);
void SndKitSourceSetLooping(SndKitSource* source, bool loop);
void SndKitSourceSetGain(SndKitSource* source, float gain);
void SndKitSourceSetPitch(SndKitSource* source, float pitch);
// A plain stereo position, -1 left to 1 right, not positioned in the world.
void SndKitSourceSetPan(SndKitSource* source, float pan);
void SndKitSourceSetPosition(SndKitSource* source, float x, float y, float z);
void SndKitSourceSetDistances(SndKitSource* source, float minDistance, float maxDistance,
                              float rolloff);
// Direct path and reverb send levels, linear 0..1 (full and high-frequency).
void SndKitSourceSetFilters(SndKitSource* source, float direct, float directHF, float send,
                            float sendHF);

void SndKitSetListener(float x, float y, float z, float frontX, float frontY, float frontZ);

// The environment reverb, in the kit's linear units.
struct SndKitReverb {
    float density, diffusion, gain, gainHF, gainLF, decayTime, decayHFRatio, decayLFRatio;
    float reflectionsGain, reflectionsDelay, reflectionsPan[3];
    float lateReverbGain, lateReverbDelay, lateReverbPan[3];
    float echoTime, echoDepth, modulationTime, modulationDepth, airAbsorptionGainHF;
    float hfReference, lfReference, roomRolloffFactor;
};
bool SndKitSetReverb(const SndKitReverb& reverb);
