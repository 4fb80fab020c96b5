// The layer III frame layer against mpg123, on files that lame makes at test time.
#include "sound/mp3/mp3api.h"
#include "tests/sound/mp3_pcm.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#ifdef QV_HAVE_MPG123
#include <mpg123.h>
#endif

namespace {

using Bytes = std::vector<uint8_t>;

// A folder of this run's files, removed at exit.
std::string TempDir() {
    // mkdtemp writes the chosen name over the X characters, so this has to be a writable array,
    // and a static one because the exit handler still reads it.
    static char s_dir[] = "/tmp/qv_mp3_XXXXXX";
    // The initializer runs once, so all tests of the run share one folder. Removal is registered
    // only if the folder was made; the fallback /tmp is never deleted.
    static bool s_made = [] {
        if (!mkdtemp(s_dir))
            return false;
        std::atexit([] { std::filesystem::remove_all(s_dir); });
        return true;
    }();
    return s_made ? s_dir : "/tmp";
}

void Put16(std::ofstream& out, uint32_t v) {
    // WAV fields are little-endian: 44100 (0xAC44) goes out as 0x44, 0xAC.
    out.put(char(v & 0xFF));
    out.put(char(v >> 8));
}
void Put32(std::ofstream& out, uint32_t v) {
    Put16(out, v & 0xFFFF);
    Put16(out, v >> 16);
}

// A sine with clicks every quarter second, so that the encoder switches to short blocks.
void WriteWav(const std::string& path, uint32_t rate, uint32_t channels, double seconds) {
    uint32_t frames = uint32_t(rate * seconds);
    std::ofstream out(path, std::ios::binary);
    out.write("RIFF", 4);
    // The RIFF size counts what follows it: 4 for WAVE, 24 for the format chunk and 8 for the data
    // chunk's header make 36, plus the samples.
    Put32(out, 36 + frames * channels * 2);
    out.write("WAVEfmt ", 8);
    Put32(out, 16);
    Put16(out, 1);
    Put16(out, channels);
    Put32(out, rate);
    Put32(out, rate * channels * 2);
    Put16(out, channels * 2);
    Put16(out, 16);
    out.write("data", 4);
    Put32(out, frames * channels * 2);
    for (uint32_t i = 0; i < frames; ++i) {
        double t = double(i) / rate;
        double v = 9000.0 * std::sin(2 * M_PI * 330.0 * t);
        // At 44100 Hz this is a burst of 110 samples in every 11025, with the sign flipping each
        // sample. The peak of 9000 + 20000 still fits 16 bits.
        if (i % (rate / 4) < rate / 400)
            v += (i & 1 ? 20000.0 : -20000.0);
        // The second channel has half the level, so the stereo modes get channels that differ.
        for (uint32_t c = 0; c < channels; ++c)
            Put16(out, uint32_t(uint16_t(int16_t(c ? v * 0.5 : v))));
    }
}

Bytes ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Encodes with lame (no info tag, so that every frame is audio); empty when lame is missing.
Bytes Encode(const std::string& name, uint32_t rate, uint32_t channels, const std::string& args,
             std::string* mp3Path = nullptr) {
    std::string lame = QV_LAME_PATH;
    if (lame.empty())
        return {};
    std::string wav = TempDir() + "/" + name + ".wav";
    std::string mp3 = TempDir() + "/" + name + ".mp3";
    WriteWav(wav, rate, channels, 1.5);
    char khz[32];
    // lame takes the rate in kHz; %g drops trailing zeros, so 22050 becomes 22.05 and 48000
    // becomes 48.
    snprintf(khz, sizeof khz, "%g", rate / 1000.0);
    std::string cmd = lame + " --quiet -t --resample " + khz + " " + args + " " + wav + " " + mp3;
    if (std::system(cmd.c_str()) != 0)
        return {};
    if (mp3Path)
        *mp3Path = mp3;
    return ReadFile(mp3);
}

// The common form in which both decoders' frames are compared, field by field.
struct FrameInfo {
    int version; // 0 MPEG-1, 1 MPEG-2, 2 MPEG-2.5
    long rate;
    int channels;
    int bitrate; // kbit/s
    int bytes;   // whole frame with header
    bool crc;
};

std::vector<FrameInfo> OurFrames(const Bytes& file) {
    std::vector<FrameInfo> frames;
    // Static because the record is too large to put on the stack lightly. Reuse is fine, as
    // Mp3Open clears it.
    static Mp3Stream mp;
    Mp3Startup();
    if (!Mp3Open(&mp, file.data(), uint32_t(file.size()), nullptr))
        return frames;
    // Mp3Open leaves the search set to the first byte, so the frame it found is taken again here
    // and counted once.
    while (Mp3NextFrame(&mp)) {
        FrameInfo f;
        // The reserved version pair has version ID 1 and therefore reports as MPEG-1 here.
        f.version = mp.versionId == 1 ? 0 : (mp.mpeg25 ? 2 : 1);
        f.rate = mp.sampleRate;
        f.channels = mp.channels;
        f.bitrate = mp.bitrate / 1000;
        f.bytes = mp.frameLength + mp.padding;
        f.crc = mp.protection == 0;
        frames.push_back(f);
    }
    return frames;
}

#ifdef QV_HAVE_MPG123
std::vector<FrameInfo> OracleFrames(const std::string& path) {
    std::vector<FrameInfo> frames;
    mpg123_init();
    int err = 0;
    mpg123_handle* mh = mpg123_new(nullptr, &err);
    mpg123_param(mh, MPG123_ADD_FLAGS, MPG123_QUIET, 0.0);
    // The empty list makes the caller's size comparison fail, since it has already required frames
    // of our own.
    if (mpg123_open(mh, path.c_str()) != MPG123_OK) {
        mpg123_delete(mh);
        return frames;
    }
    for (;;) {
        int r = mpg123_framebyframe_next(mh);
        // MPG123_NEW_FORMAT also delivers a frame, typically the first one, so it must not end the
        // loop. The end of the file and errors do.
        if (r != MPG123_OK && r != MPG123_NEW_FORMAT)
            break;
        mpg123_frameinfo fi;
        mpg123_info(mh, &fi);
        FrameInfo f;
        f.version = int(fi.version);
        f.rate = fi.rate;
        f.channels = fi.mode == MPG123_M_MONO ? 1 : 2;
        f.bitrate = fi.bitrate;
        f.bytes = int(fi.framesize);
        f.crc = (fi.flags & MPG123_CRC) != 0;
        frames.push_back(f);
    }
    mpg123_close(mh);
    mpg123_delete(mh);
    return frames;
}
#endif

// The name serves both as file name and as test-name suffix, so it must be unique and hold only
// letters, digits and underscores, as GoogleTest demands.
struct Vector {
    const char* name;
    uint32_t rate, channels;
    const char* args;
};

// Together these cover all three MPEG versions, mono and stereo, constant and variable bit rates,
// and, through -p, frames with a check word.
const Vector VECTORS[] = {
    {"mono44cbr", 44100, 1, "-b 64 -m m"},   {"stereo48cbr", 48000, 2, "-b 192 -m s"},
    {"joint32vbr", 32000, 2, "-V 4 -m j"},   {"joint44vbr", 44100, 2, "-V 2 -m j"},
    {"lsf22joint", 22050, 2, "-b 64 -m j"},  {"lsf24vbr", 24000, 2, "-V 5"},
    {"lsf16crc", 16000, 1, "-b 32 -m m -p"}, {"mpeg25_11", 11025, 2, "-b 24 -m j"},
    {"mpeg25_12", 12000, 1, "-b 16 -m m"},   {"mpeg25_8", 8000, 1, "-b 8 -m m"},
    {"crc44", 44100, 2, "-b 128 -p"},
};

class Mp3FrameTest : public ::testing::TestWithParam<Vector> {};

// Rate and channel count are checked against the encoder's input even without mpg123; the
// frame-by-frame comparison needs the library.
TEST_P(Mp3FrameTest, FramesMatchTheOracle) {
    const Vector& v = GetParam();
    std::string path;
    Bytes file = Encode(v.name, v.rate, v.channels, v.args, &path);
    if (file.empty())
        GTEST_SKIP() << "lame is not installed";
    std::vector<FrameInfo> ours = OurFrames(file);
    ASSERT_FALSE(ours.empty());
    EXPECT_EQ(ours[0].rate, long(v.rate));
    EXPECT_EQ(ours[0].channels, int(v.channels));
#ifdef QV_HAVE_MPG123
    std::vector<FrameInfo> oracle = OracleFrames(path);
    // Must hold before the loop, which uses one index for both lists.
    ASSERT_EQ(ours.size(), oracle.size());
    for (size_t i = 0; i < ours.size(); ++i) {
        const FrameInfo& a = ours[i];
        const FrameInfo& b = oracle[i];
        // Asserts stop at the first differing frame, whose index is printed; one wrong length
        // would put the later frames out of step too.
        ASSERT_EQ(a.version, b.version) << i;
        ASSERT_EQ(a.rate, b.rate) << i;
        ASSERT_EQ(a.channels, b.channels) << i;
        ASSERT_EQ(a.bitrate, b.bitrate) << i;
        ASSERT_EQ(a.bytes, b.bytes) << i;
        ASSERT_EQ(a.crc, b.crc) << i;
    }
#endif
}

INSTANTIATE_TEST_SUITE_P(Lame, Mp3FrameTest, ::testing::ValuesIn(VECTORS),
                         [](const auto& info) { return std::string(info.param.name); });

class Mp3PcmTest : public ::testing::TestWithParam<Vector> {};

// The samples agree with the oracle's within 2 steps of 16 bits.
TEST_P(Mp3PcmTest, SamplesMatchTheOracle) {
    const Vector& v = GetParam();
    std::string path;
    // The prefix keeps these files apart from those of the frame test, which uses the same vectors
    // in the same folder.
    Bytes file = Encode(std::string("pcm_") + v.name, v.rate, v.channels, v.args, &path);
    if (file.empty())
        GTEST_SKIP() << "lame is not installed";
    std::vector<int16_t> ours = mp3test::OurPcm(file);
    size_t frames = OurFrames(file).size();
    // Halved to turn bytes into 16-bit samples: 4608 bytes at 44100 Hz stereo are 2304 values.
    uint32_t perFrame = Mp3GetFrameBytes(v.rate, v.channels, 2) / 2;
    // Holds only if every frame yields its full share of samples, so a skipped or short frame
    // shows up here before any values are compared.
    ASSERT_EQ(ours.size(), frames * perFrame);
#ifdef QV_HAVE_MPG123
    std::vector<int16_t> oracle = mp3test::OraclePcm(file, long(v.rate), int(v.channels));
    ASSERT_EQ(ours.size(), oracle.size());
    int worst = 0;
    size_t worstAt = 0;

    double sum = 0;
    for (size_t i = 0; i < ours.size(); ++i) {
        // Widened to int first, because two 16-bit samples can differ by up to 65535.
        int d = std::abs(int(ours[i]) - int(oracle[i]));
        sum += double(d) * d;
        if (d > worst) {
            worst = d;
            worstAt = i;
        }
    }
    double rms = std::sqrt(sum / double(ours.size()));
    // Printed on success too, so a slow loss of accuracy can be seen before it breaks a limit.
    std::printf("%s: max difference %d at %zu, rms %.4f\n", v.name, worst, worstAt, rms);
    EXPECT_LE(worst, 2) << "at sample " << worstAt;
    // Catches small errors that are spread widely: if every sample were off by one, the maximum
    // would pass but the rms would be 1.
    EXPECT_LT(rms, 0.5);
#endif
}

INSTANTIATE_TEST_SUITE_P(Lame, Mp3PcmTest, ::testing::ValuesIn(VECTORS),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Mp3Test, FrameBytesAndFormat) {
    struct {
        uint32_t rate, channels, bytes;
    } cases[] = {{44100, 2, 4608}, {22050, 1, 1152}, {32000, 1, 2304}, {11025, 2, 2304}};
    // Runs before the encoder is needed, so the sizes are checked even where lame is not
    // installed.
    for (auto c : cases)
        EXPECT_EQ(Mp3GetFrameBytes(c.rate, c.channels, 2), c.bytes) << c.rate;
    Bytes file = Encode("format", 22050, 1, "-b 32 -m m");
    if (file.empty())
        GTEST_SKIP() << "lame is not installed";
    static Mp3Stream mp;
    Mp3Startup();
    SndWaveFormat fmt{};
    ASSERT_EQ(Mp3Open(&mp, file.data(), uint32_t(file.size()), &fmt), 1);
    EXPECT_EQ(fmt.formatTag, 1);
    EXPECT_EQ(fmt.channels, 1);
    EXPECT_EQ(fmt.samplesPerSec, 22050u);
    // 22050 frames of one 2-byte sample per second.
    EXPECT_EQ(fmt.avgBytesPerSec, 44100u);
    EXPECT_EQ(fmt.blockAlign, 2);
    EXPECT_EQ(fmt.bitsPerSample, 16);
    // The first decode call searches again from the first byte.
    EXPECT_EQ(mp.nextSearch, 0);
}

// A header must end within 4097 bytes of the search start.
TEST(Mp3Test, TheFirstHeaderMayStartAtByte4093) {
    Bytes file = Encode("prefix", 44100, 2, "-b 128");
    if (file.empty())
        GTEST_SKIP() << "lame is not installed";
    static Mp3Stream mp;
    Mp3Startup();
    // From 4093 the header takes bytes 4093 to 4096, so its last byte is the 4097th one read. One
    // byte later the search gives up first.
    for (uint32_t junk : {4093u, 4094u}) {
        // Zeros can never pass for a sync word, so only the offset decides the result.
        Bytes padded(junk, 0);
        padded.insert(padded.end(), file.begin(), file.end());
        EXPECT_EQ(Mp3Open(&mp, padded.data(), uint32_t(padded.size()), nullptr),
                  junk == 4093 ? 1 : 0)
            << junk;
    }
}

TEST(Mp3Test, LaterHeadersMustKeepTheFirstFramesRate) {
    Bytes a = Encode("switchA", 44100, 2, "-b 128");
    Bytes b = Encode("switchB", 48000, 2, "-b 128");
    if (a.empty() || b.empty())
        GTEST_SKIP() << "lame is not installed";
    size_t framesA = OurFrames(a).size();
    // The second stream follows without a gap, so the search runs straight from the last 44.1 kHz
    // frame into 48 kHz headers.
    Bytes both = a;
    both.insert(both.end(), b.begin(), b.end());
    // No 48 kHz header is taken; the search may still meet a chance sync word in the other
    // stream's data, which must read as a 44.1 kHz header.
    std::vector<FrameInfo> frames = OurFrames(both);
    EXPECT_GE(frames.size(), framesA);
    // Leaves room for a few chance matches, while taking the second stream's real frames would go
    // far past it.
    EXPECT_LE(frames.size(), framesA + 4);
    for (const FrameInfo& f : frames)
        EXPECT_EQ(f.rate, 44100);
}

// Frames of 417 bytes at 128 kbit/s and 44.1 kHz, stereo, no check word, silent side
// information. The second header byte carries the version bits: 0xFB MPEG-1, 0xEB the reserved
// pair (MPEG-2.5 flag with version ID 1), which reads at MPEG-1 rates but is a kind of its own.
Bytes HandFrames(std::initializer_list<uint8_t> kinds) {
    Bytes out;
    for (uint8_t kind : kinds) {
        // 128000 * 144 / 44100 truncates to 417. The zero bytes mean stereo, no padding and a
        // main_data_begin of 0, so no frame depends on an earlier one.
        Bytes frame(417, 0);
        frame[0] = 0xFF;
        frame[1] = kind;
        // Bit-rate index 9 (128 kbit/s) and sample index 0 (44100 Hz).
        frame[2] = 0x90;
        out.insert(out.end(), frame.begin(), frame.end());
    }
    return out;
}

TEST(Mp3Test, TheReservedVersionIsAKindOfItsOwn) {
    struct {
        std::initializer_list<uint8_t> kinds;
        size_t frames;
        // The first frame fixes the kind. In the second case the 0xEB frame in the middle is
        // passed over and the third is still found; in the last case the 0xFB frame is the one
        // refused.
        int mpeg25;
    } cases[] = {
        {{0xFB, 0xFB, 0xFB}, 3, 0},
        {{0xFB, 0xEB, 0xFB}, 2, 0},
        {{0xEB, 0xEB, 0xFB}, 2, 1},
    };
    static Mp3Stream mp;
    Mp3Startup();
    for (auto& c : cases) {
        Bytes file = HandFrames(c.kinds);
        ASSERT_EQ(Mp3Open(&mp, file.data(), uint32_t(file.size()), nullptr), 1);
        EXPECT_EQ(mp.sampleRate, 44100);
        EXPECT_EQ(mp.mpeg25, c.mpeg25);
        // The message shows the second frame's header byte, which tells the three cases apart.
        EXPECT_EQ(OurFrames(file).size(), c.frames) << int(*(c.kinds.begin() + 1));
    }
}

TEST(Mp3Test, TruncatedAndCorruptStreamsStayWithinTheirData) {
    Bytes file = Encode("corrupt", 44100, 2, "-V 3");
    if (file.empty())
        GTEST_SKIP() << "lame is not installed";
    size_t frames = OurFrames(file).size();
    // Cut anywhere: never more frames, never a read past the block.
    for (size_t cut : {size_t(3), size_t(40), file.size() / 2, file.size() - 7}) {
        // Three bytes cannot hold a header. Forty hold the header and side information of a stereo
        // frame but only the beginning of its main data.
        Bytes part(file.begin(), file.begin() + long(cut));
        // Less or equal, because a frame whose main data is cut short still counts:
        // Mp3TakeMainData fills the rest with zeros.
        EXPECT_LE(OurFrames(part).size(), frames) << cut;
    }
    // Random damage, including main_data_begin and part2_3_length values far beyond the store.
    std::mt19937 rng(7);
    for (int round = 0; round < 50; ++round) {
        Bytes bad = file;
        for (int i = 0; i < 64; ++i)
            bad[rng() % bad.size()] = uint8_t(rng());
        // The result is not looked at, as damage may change the number of frames in either
        // direction; the point is to get through the data.
        OurFrames(bad);
    }
    static Mp3Stream mp;
    uint8_t* dst = nullptr;
    uint32_t room = 0;
    Mp3Open(&mp, file.data(), uint32_t(file.size()), nullptr);
    uint8_t pcm[MP3_FRAME_PCM_BYTES];
    dst = pcm;
    room = sizeof pcm;
    EXPECT_EQ(Mp3Decode(&mp, &dst, &room), 1);
    // The buffer has exactly the 4608 bytes of one 44.1 kHz stereo frame, so a decode that fits
    // leaves no room.
    EXPECT_EQ(room, 0u);
}

TEST(Mp3Test, AFrameReferringToMissingBytesYieldsNothing) {
    Bytes file = Encode("reservoir", 44100, 2, "-V 0");
    if (file.empty())
        GTEST_SKIP() << "lame is not installed";
    static Mp3Stream mp;
    Mp3Startup();
    ASSERT_EQ(Mp3Open(&mp, file.data(), uint32_t(file.size()), nullptr), 1);
    // Find a frame that uses the reservoir and enter the stream there.
    uint32_t entry = 0;
    while (Mp3NextFrame(&mp)) {
        if (mp.side.main_data_begin > 0) {
            // After Mp3NextFrame readPos stands behind the frame's main data. Taking off main
            // data, side information and header leads back to the header's first byte: 835 - 382 -
            // 32 - 4 = 417.
            entry = mp.readPos - uint32_t(mp.mainDataBytes) - mp.sideInfoLength - mp.headerLength;
            break;
        }
    }
    // Zero can stand for not found, because a frame at byte 0 has nothing before it to refer to.
    if (!entry)
        GTEST_SKIP() << "no frame used the reservoir";
    // Opening at the entry clears the store, so the start becomes 0 minus a positive
    // main_data_begin.
    ASSERT_EQ(Mp3Open(&mp, file.data() + entry, uint32_t(file.size() - entry), nullptr), 1);
    // Searches again from the start, so that readPos is at the frame's main data, where
    // Mp3TakeMainData expects it.
    ASSERT_EQ(Mp3FindFrame(&mp, 0), 1);
    EXPECT_FALSE(Mp3TakeMainData(&mp));
    EXPECT_EQ(mp.granuleStart, -1);
}

} // namespace
