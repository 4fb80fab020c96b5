// The level filter: one smoothed loudness value per millisecond window of decoded PCM, written
// by the decode thread and read by the frame thread at the playback rate (for lip sync).
#include "base/rtl/err.h"
#include "sound/snd_local.h"
#include "sound/snddecode.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>

struct SndLevelFilter {
    std::atomic<int32_t> refs{1};
    SndWaveFormat format{};
    uint32_t ringSize = 0;
    uint32_t readStep = 0;
    float* ring = nullptr;
    uint32_t readIndex = 200;
    std::atomic<uint32_t> writeIndex{0};
    uint32_t windowLength = 0;
    uint32_t windowCount = 0;
    float peak = 0.0f;
    float level = 0.0f;
    float velocity = 0.0f;
    std::atomic<bool> processed{false};
    // A new stream sets the filter up again on the decode thread while the frame thread may be
    // reading it: the ring is replaced only under this lock.
    std::mutex lock;
};

SndLevelFilter* SndCreateLevelFilter(uint32_t kind) {
    ASSERTMSG(kind == 0, "0");
    return new SndLevelFilter;
}

void SndLevelFilterAddRef(SndLevelFilter* filter) {
    filter->refs++;
}

void SndLevelFilterRelease(SndLevelFilter* filter) {
    if (filter->refs.fetch_sub(1) == 1) {
        free(filter->ring);
        delete filter;
    }
}

void SndLevelFilterInit(SndLevelFilter* filter, const SndWaveFormat& format, uint32_t ringSize) {
    std::lock_guard<std::mutex> guard(filter->lock);
    filter->format = format;
    filter->readStep = SndNow();
    filter->readIndex = 200;
    free(filter->ring);
    filter->ringSize = ringSize ? ringSize : 1;
    filter->ring = static_cast<float*>(calloc(filter->ringSize, sizeof(float)));
    filter->writeIndex = 0;
    filter->windowLength = format.samplesPerSec / 1000;
    filter->windowCount = 0;
    filter->peak = 0.0f;
    filter->level = 0.0f;
    filter->velocity = 0.0f;
    filter->processed = false;
}

void SndLevelFilterProcess(SndLevelFilter* f, const void* samples, uint32_t bytes) {
    std::lock_guard<std::mutex> guard(f->lock);
    if (!f->ring)
        return;
    const uint8_t* p = static_cast<const uint8_t*>(samples);
    uint32_t count = (bytes + 1) / 2;
    uint32_t write = f->writeIndex.load();
    for (uint32_t i = 0; i < count; ++i) {
        if (f->windowCount >= f->windowLength) {
            float target = f->peak / 32768.0f * 0.9f;
            float accel = target - f->level - f->velocity;
            accel = accel < -0.00004f ? -0.00004f : (accel > 0.00009f ? 0.00009f : accel);
            f->velocity += accel;
            f->level += f->velocity;
            if (f->level < 0.0f) {
                f->level = 0.0f;
                f->velocity = 0.0f;
            } else if (f->level > 0.4f) {
                f->level = 0.4f;
                f->velocity = 0.0f;
            }
            f->ring[write] = f->level;
            write = (write + 1) % f->ringSize;
            f->windowCount = 0;
            f->peak = 0.0f;
        }
        // An odd byte count leaves the last value's high byte out.
        int16_t value;
        if (2 * i + 1 < bytes)
            value = int16_t(uint16_t(p[2 * i]) | uint16_t(p[2 * i + 1]) << 8);
        else
            value = int16_t(p[2 * i]);
        f->windowCount++;
        float mag = value < 0 ? -float(value) : float(value);
        if (mag > f->peak)
            f->peak = mag;
    }
    f->writeIndex = write;
    f->processed = true;
}

float SndLevelFilterRead(SndLevelFilter* f) {
    std::lock_guard<std::mutex> guard(f->lock);
    if (!f->readStep || !f->processed.load() || !f->ring)
        return f->level;
    uint32_t write = f->writeIndex.load();
    uint32_t read = f->readIndex % f->ringSize;
    float result = read == write ? 0.0f : f->ring[read];
    for (uint32_t i = 0; i < f->readStep && read != write; ++i)
        read = (read + 1) % f->ringSize;
    f->readIndex = read;
    return result;
}

// Both are called on the frame thread while the decode thread may set the filter up again.
void SndLevelFilterReset(SndLevelFilter* filter) {
    std::lock_guard<std::mutex> guard(filter->lock);
    filter->readIndex = 200;
}

void SndLevelFilterSetStep(SndLevelFilter* filter, uint32_t ms) {
    std::lock_guard<std::mutex> guard(filter->lock);
    filter->readStep = ms;
}
