// The sound kit where no audio library was found at build time: no output ever opens.
#include "platform/sound/sndkit.h"

// Answers the sound kit's calls with fixed results and keeps no state, so the order of calls does
// not matter and handles are never looked at. Opening fails and creation gives null, so a caller
// that checks those results simply runs without sound.
const char* SndKitName() {
    return "the sound kit (no audio library at build time)";
}
void SndKitPrepare() {}
// The empty string needs room for its terminator, so with chars at 0 the text is not touched.
void SndKitLastMessage(char* text, uint32_t chars) {
    if (chars)
        text[0] = 0;
}
// The info record is left as the caller passed it, so its fields carry no meaning after this call.
bool SndKitOpen(const SndKitOpenParams&, SndKitInfo*) {
    return false;
}
void SndKitClose() {}
bool SndKitIsOpen() {
    return false;
}
bool SndKitRender(int16_t*, uint32_t) {
    return false;
}
SndKitBuffer* SndKitBufferCreate(uint32_t, uint32_t, const void*, uint32_t) {
    return nullptr;
}
void SndKitBufferDestroy(SndKitBuffer*) {}
SndKitSource* SndKitSourceCreate() {
    return nullptr;
}
void SndKitSourceDestroy(SndKitSource*) {}
bool SndKitSourcePlay(SndKitSource*, SndKitBuffer*, bool) {
    return false;
}
bool SndKitSourceQueue(SndKitSource*, uint32_t, uint32_t, const void*, uint32_t, bool) {
    return false;
}
void SndKitSourceStart(SndKitSource*) {}
uint64_t SndKitSourcePlayedBytes(SndKitSource*) {
    return 0;
}
bool SndKitSourceIsPlaying(SndKitSource*) {
    return false;
}
void SndKitSourceStop(SndKitSource*) {}
void SndKitSourceSetLooping(SndKitSource*, bool) {}
void SndKitSourceSetGain(SndKitSource*, float) {}
void SndKitSourceSetPitch(SndKitSource*, float) {}
void SndKitSourceSetPan(SndKitSource*, float) {}
void SndKitSourceSetPosition(SndKitSource*, float, float, float) {}
void SndKitSourceSetDistances(SndKitSource*, float, float, float) {}
void SndKitSourceSetFilters(SndKitSource*, float, float, float, float) {}
void SndKitSetListener(float, float, float, float, float, float) {}
bool SndKitSetReverb(const SndKitReverb&) {
    return false;
}
