// The MPEG layer III decoder on hostile streams: frame search, side information, the main-data
// store, scale factors, Huffman values and the whole reconstruction, with destinations of every
// size the first byte picks (too small gives -2). At most 64 frames per input.
#include "sound/mp3/mp3api.h"
#include "fuzz_input.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    qvfuzz::Input in(data, size);
    const uint32_t roomChoice = in.U8();
    size_t bytes = 0;
    const uint8_t* file = in.Rest(&bytes);
    static Mp3Stream s_mp;
    static uint8_t s_pcm[MP3_FRAME_PCM_BYTES];
    Mp3Startup();
    if (!Mp3Open(&s_mp, file, uint32_t(bytes), nullptr))
        return 0;
    const uint32_t room = roomChoice < 8 ? roomChoice * 600 : MP3_FRAME_PCM_BYTES;
    for (int frame = 0; frame < 64; ++frame) {
        uint8_t* dst = s_pcm;
        uint32_t left = room;
        if (Mp3Decode(&s_mp, &dst, &left) != 1)
            break;
        if (dst > s_pcm + room || left > room)
            __builtin_trap();
    }
    return 0;
}
