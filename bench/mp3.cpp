// Decoding a 30-second stereo MPEG layer III file (made with lame at start) into 16-bit PCM:
// our decoder against libmpg123 fed the same bytes from memory. Prints the time ratio (ours /
// peer) after the runs.
#include "engine/sound/mp3/mp3api.h"

#include "bench_ratio.h"

#include <benchmark/benchmark.h>
#include <mpg123.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

void PutLe(std::ofstream& out, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i)
        out.put(char((v >> (8 * i)) & 0xFF));
}

// Two detuned chords with a click every half second, so that short blocks appear.
std::vector<uint8_t> MakeFile() {
    const uint32_t rate = 44100, frames = rate * 30;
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
        PutLe(out, rate, 4);
        PutLe(out, rate * 4, 4);
        PutLe(out, 4, 2);
        PutLe(out, 16, 2);
        out.write("data", 4);
        PutLe(out, frames * 4, 4);
        for (uint32_t i = 0; i < frames; ++i) {
            double t = double(i) / rate;
            double l = 4000 * (std::sin(2 * M_PI * 220 * t) + std::sin(2 * M_PI * 277 * t) +
                               std::sin(2 * M_PI * 3300 * t));
            double r = 4000 * (std::sin(2 * M_PI * 221 * t) + std::sin(2 * M_PI * 330 * t) +
                               std::sin(2 * M_PI * 5100 * t));
            if (i % (rate / 2) < 40)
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

void DecodeOurs(benchmark::State& state) {
    const std::vector<uint8_t>& file = File();
    if (file.empty()) {
        state.SkipWithError("lame is not installed");
        return;
    }
    Mp3Startup();
    static Mp3Stream s_mp;
    std::vector<uint8_t> pcm(MP3_FRAME_PCM_BYTES);
    for (auto _ : state) {
        Mp3Open(&s_mp, file.data(), uint32_t(file.size()), nullptr);
        size_t total = 0;
        for (;;) {
            uint8_t* dst = pcm.data();
            uint32_t room = uint32_t(pcm.size());
            if (Mp3Decode(&s_mp, &dst, &room) != 1)
                break;
            total += pcm.size() - room;
        }
        benchmark::DoNotOptimize(total);
    }
}

void DecodePeer(benchmark::State& state) {
    const std::vector<uint8_t>& file = File();
    if (file.empty()) {
        state.SkipWithError("lame is not installed");
        return;
    }
    mpg123_init();
    std::vector<uint8_t> pcm(MP3_FRAME_PCM_BYTES * 8);
    for (auto _ : state) {
        int err = 0;
        mpg123_handle* mh = mpg123_new(nullptr, &err);
        mpg123_param(mh, MPG123_ADD_FLAGS, MPG123_QUIET, 0.0);
        mpg123_format_none(mh);
        mpg123_format(mh, 44100, MPG123_STEREO, MPG123_ENC_SIGNED_16);
        mpg123_open_feed(mh);
        mpg123_feed(mh, file.data(), file.size());
        size_t total = 0;
        for (;;) {
            size_t done = 0;
            int r = mpg123_read(mh, pcm.data(), pcm.size(), &done);
            total += done;
            if (r != MPG123_OK && r != MPG123_NEW_FORMAT)
                break;
        }
        mpg123_delete(mh);
        benchmark::DoNotOptimize(total);
    }
}

BENCHMARK(DecodeOurs)->Unit(benchmark::kMillisecond);
BENCHMARK(DecodePeer)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    static const char* const PAIRS[][2] = {{"DecodeOurs", "DecodePeer"}};
    return benchratio::RunAndPrintRatios(argc, argv, PAIRS, 1);
}
