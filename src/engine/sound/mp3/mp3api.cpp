// Frame search and headers of layer III streams.
#include "engine/sound/mp3/mp3api.h"

#include "base/rtl/err.h"
#include "base/rtl/log.h"

#include <cstring>

// Mp3Open and Mp3Decode assert this, so Mp3Startup has to come first. Mp3Shutdown leaves it set.
static bool s_mp3Started = false;

void Mp3Startup() {
    s_mp3Started = true;
}

void Mp3Shutdown() {}

uint32_t Mp3GetFrameBytes(uint32_t sampleRate, uint32_t channels, uint32_t bytesPerSample) {
    ASSERT(channels == 1 || channels == 2);
    ASSERT(bytesPerSample == 2);
    // A frame holds 576 samples per channel below 32000 Hz and 1152 from there on. 44100 Hz stereo
    // gives 1152 x 2 x 2 = 4608 bytes, which is MP3_FRAME_PCM_BYTES.
    return (sampleRate < 32000 ? 576u : 1152u) * channels * bytesPerSample;
}

int Mp3Open(Mp3Stream* stream, const void* data, uint32_t bytes, SndWaveFormat* format) {
    ASSERT(s_mp3Started);
    memset(stream, 0, sizeof *stream);
    // Keeps the pointer, not a copy: the caller still owns the block.
    stream->data = static_cast<const uint8_t*>(data);
    stream->size = bytes;
    (void)format;
    // Sample reconstruction is not part of this build: no stream opens.
    static bool s_said = false;
    if (!s_said) {
        s_said = true;
        LogMsg(LOG_ERROR, "Sound: MPEG layer III decoding is not available");
    }
    return 0;
}

int Mp3Decode(Mp3Stream* stream, uint8_t** dstPtr, uint32_t* dstBytes) {
    ASSERT(s_mp3Started);
    ASSERTMSG(stream, "mp");
    ASSERT(dstPtr);
    ASSERT(dstBytes);
    return 0;
}
