// Decoding a 3-minute stereo 44.1 kHz MPEG layer III file (made with lame at start) into 16-bit
// PCM: our decoder against libmpg123 fed the same bytes from memory, once with its plain C
// decoder ("generic") and once with the best one it picks for this processor. Before the runs
// both peers' output is checked against ours once (same sample count, within 2 steps of 16
// bits); the time ratios (ours / peer) follow the runs.
#include "sound/mp3/mp3api.h"

#include "bench_ratio.h"

#include <benchmark/benchmark.h>
#include <mpg123.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr uint32_t RATE = 44100;
constexpr uint32_t SECONDS = 180;
// The tests' bound on a sample's distance from libmpg123's.
constexpr int MAX_DIFFERENCE = 2;

void PutLe(std::ofstream& out, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i)
        out.put(char((v >> (8 * i)) & 0xFF));
}

// Two detuned chords with a click every half second, so that short blocks appear.
std::vector<uint8_t> MakeFile() {
    const uint32_t frames = RATE * SECONDS;
    std::string dir = "/tmp/qv_mp3bench_" + std::to_string(getpid());
    std::string wav = dir + ".wav", mp3 = dir + ".mp3";
    {
        std::ofstream out(wav, std::ios::binary);
        out.write("RIFF", 4);
        PutLe(out, 36 + frames * 4, 4);
        out.write("WAVEfmt ", 8);
        PutLe(out, 16, 4);
        PutLe(out, 1, 2);
        PutLe(out, 2, 2);
        PutLe(out, RATE, 4);
        PutLe(out, RATE * 4, 4);
        PutLe(out, 4, 2);
        PutLe(out, 16, 2);
        out.write("data", 4);
        PutLe(out, frames * 4, 4);
        for (uint32_t i = 0; i < frames; ++i) {
            double t = double(i) / RATE;
            double l = 4000 * (std::sin(2 * M_PI * 220 * t) + std::sin(2 * M_PI * 277 * t) +
                               std::sin(2 * M_PI * 3300 * t));
            double r = 4000 * (std::sin(2 * M_PI * 221 * t) + std::sin(2 * M_PI * 330 * t) +
                               std::sin(2 * M_PI * 5100 * t));
            if (i % (RATE / 2) < 40)
                l += i & 1 ? 12000 : -12000;
            PutLe(out, uint16_t(int16_t(l)), 2);
            PutLe(out, uint16_t(int16_t(r)), 2);
        }
    }
    std::string cmd = "lame --quiet -t -b 192 -m j " + wav + " " + mp3;
    std::vector<uint8_t> bytes;
    if (std::system(cmd.c_str()) == 0) {
        std::ifstream in(mp3, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    std::remove(wav.c_str());
    std::remove(mp3.c_str());
    return bytes;
}

const std::vector<uint8_t>& File() {
    static const std::vector<uint8_t> s_file = MakeFile();
    return s_file;
}

// The whole file through our decoder; the samples are kept when pcmOut is given.
size_t DecodeWithOurs(const std::vector<uint8_t>& file, std::vector<int16_t>* pcmOut) {
    static Mp3Stream s_mp;
    static uint8_t s_pcm[MP3_FRAME_PCM_BYTES];
    Mp3Open(&s_mp, file.data(), uint32_t(file.size()), nullptr);
    size_t total = 0;
    for (;;) {
        uint8_t* dst = s_pcm;
        uint32_t room = sizeof s_pcm;
        if (Mp3Decode(&s_mp, &dst, &room) != 1)
            break;
        size_t bytes = size_t(dst - s_pcm);
        if (pcmOut)
            for (size_t i = 0; i < bytes; i += 2)
                pcmOut->push_back(int16_t(uint16_t(s_pcm[i] | s_pcm[i + 1] << 8)));
        total += bytes;
    }
    return total;
}

// The same through libmpg123 with the named decoder (nullptr: its own choice); 0 bytes when the
// decoder cannot be had.
size_t DecodeWithPeer(const std::vector<uint8_t>& file, const char* decoder,
                      std::vector<int16_t>* pcmOut) {
    static uint8_t s_pcm[MP3_FRAME_PCM_BYTES * 8];
    int err = 0;
    mpg123_handle* mh = mpg123_new(decoder, &err);
    if (!mh)
        return 0;
    mpg123_param(mh, MPG123_ADD_FLAGS, MPG123_QUIET, 0.0);
    mpg123_param(mh, MPG123_REMOVE_FLAGS, MPG123_GAPLESS, 0.0);
    mpg123_format_none(mh);
    mpg123_format(mh, RATE, MPG123_STEREO, MPG123_ENC_SIGNED_16);
    mpg123_open_feed(mh);
    mpg123_feed(mh, file.data(), file.size());
    size_t total = 0;
    for (;;) {
        size_t done = 0;
        int r = mpg123_read(mh, s_pcm, sizeof s_pcm, &done);
        if (pcmOut)
            for (size_t i = 0; i + 1 < done; i += 2)
                pcmOut->push_back(int16_t(uint16_t(s_pcm[i] | s_pcm[i + 1] << 8)));
        total += done;
        if (r != MPG123_OK && r != MPG123_NEW_FORMAT)
            break;
    }
    mpg123_delete(mh);
    return total;
}

// Whether the decoder is one this libmpg123 can run here.
bool PeerHas(const char* decoder) {
    for (const char** d = mpg123_supported_decoders(); d && *d; ++d)
        if (!strcmp(*d, decoder))
            return true;
    return false;
}

// One checked decode of each side before the timed runs; false (and a line saying why) when
// a peer disagrees with ours.
bool CheckOutputs(const std::vector<uint8_t>& file) {
    std::vector<int16_t> ours;
    DecodeWithOurs(file, &ours);
    bool ok = !ours.empty();
    const char* peers[] = {"generic", nullptr};
    for (const char* decoder : peers) {
        if (decoder && !PeerHas(decoder))
            continue;
        std::vector<int16_t> theirs;
        DecodeWithPeer(file, decoder, &theirs);
        int worst = 0;
        for (size_t i = 0; i < ours.size() && i < theirs.size(); ++i)
            worst = std::max(worst, std::abs(int(ours[i]) - int(theirs[i])));
        const char* name = decoder ? decoder : "default";
        std::printf("Output check against libmpg123 %s: %zu samples ours, %zu theirs, worst "
                    "difference %d\n",
                    name, ours.size(), theirs.size(), worst);
        if (theirs.size() != ours.size() || worst > MAX_DIFFERENCE) {
            std::printf("  MISMATCH: nothing is timed\n");
            ok = false;
        }
    }
    return ok;
}

void DecodeOurs(benchmark::State& state) {
    const std::vector<uint8_t>& file = File();
    if (file.empty()) {
        state.SkipWithError("lame is not installed");
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(DecodeWithOurs(file, nullptr));
}

void DecodePeer(benchmark::State& state, const char* decoder) {
    const std::vector<uint8_t>& file = File();
    if (file.empty()) {
        state.SkipWithError("lame is not installed");
        return;
    }
    if (decoder && !PeerHas(decoder)) {
        state.SkipWithError("libmpg123 has no such decoder here");
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(DecodeWithPeer(file, decoder, nullptr));
}

BENCHMARK(DecodeOurs)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(DecodePeer, Generic, "generic")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(DecodePeer, Best, nullptr)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    Mp3Startup();
    mpg123_init();
    if (File().empty()) {
        std::printf("lame is not installed: nothing to decode\n");
    } else {
        int err = 0;
        mpg123_handle* mh = mpg123_new(nullptr, &err);
        std::printf("%u s of stereo at %u Hz, %zu bytes; libmpg123's own choice of decoder: %s\n",
                    SECONDS, RATE, File().size(), mh ? mpg123_current_decoder(mh) : "none");
        mpg123_delete(mh);
        if (!CheckOutputs(File()))
            return 1;
    }
    static const char* const PAIRS[][2] = {{"DecodeOurs", "DecodePeer/Generic"},
                                           {"DecodeOurs", "DecodePeer/Best"}};
    return benchratio::RunAndPrintRatios(argc, argv, PAIRS, 2);
}
