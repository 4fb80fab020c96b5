// Mixing 64 voices into 10 ms blocks through the loopback output: our kit device (voices,
// duplicates, pans and volumes as the sound system sets them) against OpenAL Soft driven
// directly with the same sources. Each side reports how many voices play and the level of a
// block it rendered before the runs (a run where a voice does not play is an error); the time
// ratio per block (ours / peer) follows the runs.
#include "sound/snd.h"
#include "sound/snddev.h"
#include "sound/sndkitvoice.h"

#include "bench_ratio.h"

#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <vector>

namespace {

constexpr uint32_t RATE = 44100;
constexpr uint32_t VOICES = 64;
constexpr uint32_t BLOCK = RATE / 100;

std::vector<int16_t> Sine() {
    std::vector<int16_t> pcm(RATE);
    for (uint32_t i = 0; i < RATE; ++i)
        pcm[i] = int16_t(std::lround(3000.0 * std::sin(2.0 * M_PI * 440.0 * i / RATE)));
    return pcm;
}

// Root mean square of a rendered block: both sides mix the same voices to about the same level.
double Rms(const std::vector<int16_t>& block) {
    double sum = 0;
    for (int16_t v : block)
        sum += double(v) * v;
    return block.empty() ? 0.0 : std::sqrt(sum / double(block.size()));
}

void MixOurs(benchmark::State& state) {
    SndSetWindow(1);
    SndKitDeviceSetOutput(SndKitDeviceOutput{SNDKIT_OUTPUT_LOOPBACK, RATE, 2});
    SndDevice* dev = SndGetKitDevice();
    if (!dev->Initialize()) {
        state.SkipWithError("no loopback output");
        return;
    }
    std::vector<int16_t> pcm = Sine();
    SndWaveFormat fmt = SndMakePcmFormat(RATE, 1);
    SndVoice* source = dev->CreateSound(SND_FLAG_LOOPING, fmt, RATE * 2, pcm.data());
    std::vector<SndVoice*> voices;
    for (uint32_t i = 0; i < VOICES; ++i) {
        SndVoice* v = dev->DuplicateSound(source);
        SndPlayInfo info;
        info.flags = SND_FLAG_LOOPING | SND_FLAG_PAN;
        info.pan = float(i) / VOICES * 2.0f - 1.0f;
        info.currentAtten = -int32_t(i * 50);
        dev->PlaySound(info, fmt, v);
        voices.push_back(v);
    }
    std::vector<int16_t> out(BLOCK * 2);
    // Once before the runs: every voice plays, and the block carries their sum.
    uint32_t playing = 0;
    for (SndVoice* v : voices)
        playing += dev->IsSoundPlaying(v) ? 1 : 0;
    SndKitRender(out.data(), BLOCK);
    state.counters["voices"] = double(playing);
    state.counters["rms"] = Rms(out);
    if (playing != VOICES)
        state.SkipWithError("not every voice plays");
    for (auto _ : state) {
        SndKitRender(out.data(), BLOCK);
        benchmark::DoNotOptimize(out.data());
    }
    for (SndVoice* v : voices)
        dev->ReleaseSound(v);
    dev->ReleaseSound(source);
    dev->Shutdown();
}

void MixPeer(benchmark::State& state) {
    auto open = reinterpret_cast<LPALCLOOPBACKOPENDEVICESOFT>(
        alcGetProcAddress(nullptr, "alcLoopbackOpenDeviceSOFT"));
    auto render = reinterpret_cast<LPALCRENDERSAMPLESSOFT>(
        alcGetProcAddress(nullptr, "alcRenderSamplesSOFT"));
    ALCdevice* device = open ? open(nullptr) : nullptr;
    if (!device || !render) {
        state.SkipWithError("no loopback output");
        return;
    }
    ALCint attrs[] = {ALC_FORMAT_CHANNELS_SOFT,
                      ALC_STEREO_SOFT,
                      ALC_FORMAT_TYPE_SOFT,
                      ALC_SHORT_SOFT,
                      ALC_FREQUENCY,
                      ALCint(RATE),
                      ALC_HRTF_SOFT,
                      ALC_FALSE,
                      0};
    ALCcontext* context = alcCreateContext(device, attrs);
    alcMakeContextCurrent(context);
    std::vector<int16_t> pcm = Sine();
    ALuint buffer;
    alGenBuffers(1, &buffer);
    alBufferData(buffer, AL_FORMAT_MONO16, pcm.data(), ALsizei(pcm.size() * 2), ALsizei(RATE));
    std::vector<ALuint> sources(VOICES);
    alGenSources(ALsizei(VOICES), sources.data());
    for (uint32_t i = 0; i < VOICES; ++i) {
        float pan = float(i) / VOICES * 2.0f - 1.0f;
        alSourcei(sources[i], AL_SOURCE_RELATIVE, AL_TRUE);
        alSourcef(sources[i], AL_ROLLOFF_FACTOR, 0.0f);
        alSource3f(sources[i], AL_POSITION, pan, 0.0f, -std::sqrt(1.0f - pan * pan));
        alSourcef(sources[i], AL_GAIN, float(std::pow(10.0, -double(i * 50) / 2000.0)));
        alSourcei(sources[i], AL_BUFFER, ALint(buffer));
        alSourcei(sources[i], AL_LOOPING, AL_TRUE);
        alSourcePlay(sources[i]);
    }
    std::vector<int16_t> out(BLOCK * 2);
    uint32_t playing = 0;
    for (ALuint source : sources) {
        ALint sourceState = 0;
        alGetSourcei(source, AL_SOURCE_STATE, &sourceState);
        playing += sourceState == AL_PLAYING ? 1 : 0;
    }
    render(device, out.data(), ALCsizei(BLOCK));
    state.counters["voices"] = double(playing);
    state.counters["rms"] = Rms(out);
    if (playing != VOICES)
        state.SkipWithError("not every voice plays");
    for (auto _ : state) {
        render(device, out.data(), ALCsizei(BLOCK));
        benchmark::DoNotOptimize(out.data());
    }
    alDeleteSources(ALsizei(VOICES), sources.data());
    alDeleteBuffers(1, &buffer);
    alcMakeContextCurrent(nullptr);
    alcDestroyContext(context);
    alcCloseDevice(device);
}

BENCHMARK(MixOurs)->Unit(benchmark::kMicrosecond);
BENCHMARK(MixPeer)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchratio::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\nTime per 10 ms block of %u voices, ratio ours / peer (below 1 is faster):\n",
                VOICES);
    if (auto ratio = reporter.Find("MixOurs", "MixPeer"))
        benchratio::Report("MixOurs", "MixPeer", *ratio);
    return 0;
}
