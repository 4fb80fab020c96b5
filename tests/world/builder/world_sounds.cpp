// Sounds and music as MPEG-1 layer III files written frame by frame: 44.1 kHz mono, 128 kbit/s,
// each granule holding one spectral line (a plain tone) coded with Huffman table 1, so that the
// client's own decoder plays them. A tune is a list of lines, one per frame.
#include "tests/world/builder/world_build.h"
#include "tests/world/builder/world_ids.h"

#include <vector>

namespace world {

namespace {

constexpr uint32_t FRAME_BYTES = 417; // 144 * 128000 / 44100, no padding
constexpr uint32_t SIDE_INFO_BYTES = 17;
// The pre-game screens' own sounds, by the numbers they ask for.
constexpr uint32_t FILE_PREGAME_SOUND_A = 96693;
constexpr uint32_t FILE_PREGAME_SOUND_B = 134812;

struct Bits {
    std::vector<uint8_t> bytes;
    uint32_t used = 0;
    void Put(uint32_t value, uint32_t count) {
        for (uint32_t i = count; i-- > 0;) {
            if (used % 8 == 0)
                bytes.push_back(0);
            if (value >> i & 1)
                bytes.back() |= uint8_t(0x80 >> (used % 8));
            ++used;
        }
    }
};

// The main data of a granule whose only non-zero line is `line` (1 or more), and its length.
Bits ToneData(uint32_t line) {
    Bits b;
    for (uint32_t pair = 0; pair < line / 2; ++pair)
        b.Put(1, 1); // (0, 0)
    if (line % 2)
        b.Put(0b001, 3); // (0, 1)
    else
        b.Put(0b01, 2); // (1, 0)
    b.Put(0, 1);        // its sign: positive
    return b;
}

// One frame of two granules, each a tone on `line` (0: silence) at `gain`.
void Frame(uint32_t line, uint32_t gain, Bytes* out) {
    const Bits data = line ? ToneData(line) : Bits{};
    Bits side;
    side.Put(0, 9);  // main data begins in this frame
    side.Put(0, 5);  // private bits
    side.Put(0, 4);  // scale factor selection
    for (int granule = 0; granule < 2; ++granule) {
        side.Put(data.used, 12);               // part 2 and 3 length
        side.Put(line ? line / 2 + 1 : 0, 9);  // big values
        side.Put(line ? gain : 0, 8);          // global gain
        side.Put(0, 4);                        // no scale factors
        side.Put(0, 1);                        // long blocks
        side.Put(1, 5), side.Put(1, 5), side.Put(1, 5); // Huffman table 1 everywhere
        side.Put(15, 4), side.Put(7, 3);       // region counts: one region
        side.Put(0, 3);                        // preflag, scale factor scale, count1 table
    }
    const size_t start = out->size();
    out->insert(out->end(), {0xFF, 0xFB, 0x90, 0xC0}); // MPEG-1 layer III, 128k, 44.1k, mono
    out->insert(out->end(), side.bytes.begin(), side.bytes.end());
    Bits main;
    for (int granule = 0; granule < 2; ++granule)
        for (uint32_t i = 0; i < data.used; ++i)
            main.Put(data.bytes[i / 8] >> (7 - i % 8) & 1, 1);
    out->insert(out->end(), main.bytes.begin(), main.bytes.end());
    out->resize(start + FRAME_BYTES, 0);
}

} // namespace

Bytes Tune(const std::vector<uint32_t>& lines, uint32_t framesEach, uint32_t gain) {
    Bytes out;
    for (uint32_t line : lines)
        for (uint32_t f = 0; f < framesEach; ++f)
            Frame(line, gain, &out);
    return out;
}

static_assert(SIDE_INFO_BYTES == (9 + 5 + 4 + 2 * 59) / 8);

void BuildSounds(World* w) {
    w->Put(FILE_SOUND_CLICK, "sound", "sound: click", Tune({40, 0}, 2, 205));
    w->Put(FILE_SOUND_STEP, "sound", "sound: footstep", Tune({6, 0}, 2, 200));
    w->Put(FILE_SOUND_MONSTER, "sound", "sound: hound growl", Tune({4, 5, 4, 3, 0}, 4, 200));
    w->Put(FILE_SOUND_PORTAL, "sound", "sound: portal hum", Tune({10, 12, 14, 16, 18, 0}, 4, 205));
    w->Put(FILE_PREGAME_SOUND_A, "sound", "sound: screen opens", Tune({16, 20, 0}, 3, 200));
    w->Put(FILE_PREGAME_SOUND_B, "sound", "sound: screen closes", Tune({20, 16, 0}, 3, 200));
    // About twelve seconds of a slow tune in the music's volume group.
    const std::vector<uint32_t> melody = {12, 14, 16, 12, 18, 16, 14, 12, 10, 12, 14, 0,
                                          16, 18, 20, 16, 14, 12, 10, 12, 0, 12, 0, 0};
    w->Put(FILE_MUSIC_TRACK, "music", "music: Quillstone theme", Tune(melody, 19, 200));
    w->manifest.Obj("sounds", Json::Object()
                                  .Int("click", FILE_SOUND_CLICK)
                                  .Int("step", FILE_SOUND_STEP)
                                  .Int("monster", FILE_SOUND_MONSTER)
                                  .Int("portal", FILE_SOUND_PORTAL)
                                  .Int("music", FILE_MUSIC_TRACK));
}

} // namespace world
