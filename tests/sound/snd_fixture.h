// Fixtures for the sound tests: a trivial PCM "codec" that lets the cache, the decode thread and
// the devices run without compressed data, a writer of sound scripts, text files on the
// in-memory disk, and sine generators.
#pragma once

#include "base/util/exefile.h"
#include "sound/snd.h"
#include "sound/snddecode.h"
#include "sound/sndkitvoice.h"
#include "tests/archive/archive_fixture.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace sndtest {

using Bytes = std::vector<uint8_t>;

inline void PutU16(Bytes* out, uint32_t v) {
    out->push_back(uint8_t(v));
    out->push_back(uint8_t(v >> 8));
}
inline void PutU32(Bytes* out, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out->push_back(uint8_t(v >> (8 * i)));
}

// ------------------------------------------------------------------------------------------------
// The test codec: "PCMT", u32 rate, u16 channels, then 16-bit PCM; frames of 1152 samples per
// channel (576 below 32 kHz), like the real decoder's.
struct PcmState {
    const uint8_t* data;
    uint32_t bytes;
    uint32_t pos;
    uint32_t frameBytes;
};

inline bool PcmOpen(void* state, const void* data, uint32_t bytes, SndWaveFormat* format) {
    const uint8_t* p = static_cast<const uint8_t*>(data);
    if (bytes < 10 || memcmp(p, "PCMT", 4) != 0)
        return false;
    uint32_t rate = uint32_t(p[4] | p[5] << 8 | p[6] << 16 | uint32_t(p[7]) << 24);
    uint32_t channels = uint32_t(p[8] | p[9] << 8);
    if (channels < 1 || channels > 2 || !rate)
        return false;
    PcmState* s = static_cast<PcmState*>(state);
    s->data = p + 10;
    s->bytes = bytes - 10;
    s->pos = 0;
    s->frameBytes = (rate < 32000 ? 576u : 1152u) * channels * 2;
    *format = SndMakePcmFormat(rate, channels);
    return true;
}

inline int PcmDecode(void* state, uint8_t** dst, uint32_t* dstBytes) {
    PcmState* s = static_cast<PcmState*>(state);
    if (s->pos >= s->bytes)
        return 0;
    uint32_t n = s->bytes - s->pos < s->frameBytes ? s->bytes - s->pos : s->frameBytes;
    if (n > *dstBytes)
        return -2;
    memcpy(*dst, s->data + s->pos, n);
    s->pos += n;
    *dst += n;
    *dstBytes -= n;
    return 1;
}

inline uint32_t PcmFrameBytes(uint32_t rate, uint32_t channels, uint32_t bytesPerSample) {
    return (rate < 32000 ? 576u : 1152u) * channels * bytesPerSample;
}

inline const SndCodecProcs& PcmCodec() {
    static const SndCodecProcs procs = {
        .stateBytes = uint32_t(sizeof(PcmState)),
        .open = PcmOpen,
        .decode = PcmDecode,
        .frameBytes = PcmFrameBytes,
    };
    return procs;
}

// A sound file of the test codec: `samples` frames of a sine (0 Hz gives silence).
inline Bytes PcmFile(uint32_t rate, uint32_t channels, uint32_t samples, double hz = 440.0,
                     double amplitude = 8000.0) {
    Bytes out = {'P', 'C', 'M', 'T'};
    PutU32(&out, rate);
    PutU16(&out, channels);
    for (uint32_t i = 0; i < samples; ++i) {
        double v = hz ? amplitude * std::sin(2.0 * M_PI * hz * i / rate) : 0.0;
        for (uint32_t c = 0; c < channels; ++c)
            PutU16(&out, uint32_t(uint16_t(int16_t(std::lround(v)))));
    }
    return out;
}

// ------------------------------------------------------------------------------------------------
// Sound scripts

struct Script {
    Bytes code;
    std::vector<std::u16string> strings;

    Script& Op(uint8_t op) {
        code.push_back(op);
        return *this;
    }
    Script& Push(int32_t v) {
        code.push_back(2);
        PutU32(&code, uint32_t(v));
        return *this;
    }
    Script& Reg(uint8_t op, uint8_t reg) {
        code.push_back(op);
        code.push_back(reg);
        return *this;
    }
    Script& Jump(uint8_t op, uint16_t target) {
        code.push_back(op);
        PutU16(&code, target);
        return *this;
    }
    uint16_t Here() const { return uint16_t(code.size()); }

    Bytes Image() const {
        Bytes strs;
        for (const std::u16string& s : strings) {
            for (char16_t c : s)
                PutU16(&strs, c);
            PutU16(&strs, 0);
        }
        Bytes out = {'f', 'f', 'c', 'h', 8};
        if (!strs.empty()) {
            PutU32(&out, 1);
            PutU32(&out, uint32_t(strs.size()));
            out.insert(out.end(), strs.begin(), strs.end());
        }
        PutU32(&out, 2);
        PutU32(&out, uint32_t(code.size()));
        out.insert(out.end(), code.begin(), code.end());
        return out;
    }
};

// UTF-16 text with its byte-order mark.
inline Bytes Utf16File(const std::u16string& text) {
    Bytes out = {0xFF, 0xFE};
    for (char16_t c : text)
        PutU16(&out, c);
    return out;
}

// ------------------------------------------------------------------------------------------------
// The front end under test: files on the in-memory disk, the given clock, the test codec, the
// default options, a window and a device kind (mute unless the test asks otherwise).
inline void StartFrontEnd(SndClockProc clock, uint32_t kind = SND_DEVICE_MUTE) {
    archtest::Disk().Reset();
    ExeDiskInstall(&archtest::MemDiskProcs());
    SndSetClock(clock);
    SndSetCodec(&PcmCodec());
    SndResetOptions();
    SndSetWindow(1);
    SndSetDeviceKind(kind);
}

inline void StopFrontEnd() {
    SndShutdown();
    SndSetDeviceKind(SND_DEVICE_AUTO);
    SndKitDeviceSetOutput(SndKitDeviceOutput{});
    SndSetWindow(0);
    SndSetCodec(nullptr);
    SndSetClock(nullptr);
    ExeDiskInstall(nullptr);
}

// One frame of `ms`: the frame loop moves the listener, and the decode thread has finished
// what it could. `now` is the test's clock: a plain count, or an atomic one when the decode
// thread reads it.
template <class Clock>
inline void RunFrame(Clock* now, uint32_t ms, const SndVec3& listener = SndVec3{0, 0, 0}) {
    *now += ms;
    SndSetListener(listener, SndVec3{0, 1, 0});
    SndDecodeThreadDrain();
    SndCollectFinishedTasksNow();
    SndUpdate();
}

// The kit device on a loopback output; false when the kit cannot render here.
inline bool StartKitLoopback(uint32_t rate) {
    SndKitDeviceSetOutput(SndKitDeviceOutput{SNDKIT_OUTPUT_LOOPBACK, rate, 2});
    SndSetDeviceKind(SND_DEVICE_KIT);
    SndInitialize(1);
    return !SndIsOff();
}

} // namespace sndtest
