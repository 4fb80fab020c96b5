// The MPEG layer III tests' two decoders of a whole stream in memory: ours, through the decode
// calls, and libmpg123 (where it is installed) with the same output format.
#pragma once

#include "sound/mp3/mp3api.h"

#include <cstdint>
#include <vector>

#ifdef QV_HAVE_MPG123
#include <mpg123.h>
#endif

namespace mp3test {

// Every frame's samples, as the decode calls give them.
inline std::vector<int16_t> OurPcm(const std::vector<uint8_t>& file) {
    std::vector<int16_t> pcm;
    static Mp3Stream s_mp;
    Mp3Startup();
    if (!Mp3Open(&s_mp, file.data(), uint32_t(file.size()), nullptr))
        return pcm;
    uint8_t frame[MP3_FRAME_PCM_BYTES];
    for (;;) {
        uint8_t* dst = frame;
        uint32_t room = sizeof frame;
        if (Mp3Decode(&s_mp, &dst, &room) != 1)
            break;
        for (uint8_t* p = frame; p < dst; p += 2)
            pcm.push_back(int16_t(uint16_t(p[0] | p[1] << 8)));
    }
    return pcm;
}

#ifdef QV_HAVE_MPG123
// 16-bit samples at the given rate and channel count; no gap removal.
inline std::vector<int16_t> OraclePcm(const std::vector<uint8_t>& file, long rate, int channels) {
    std::vector<int16_t> pcm;
    mpg123_init();
    int err = 0;
    mpg123_handle* mh = mpg123_new(nullptr, &err);
    mpg123_param(mh, MPG123_ADD_FLAGS, MPG123_QUIET, 0.0);
    mpg123_param(mh, MPG123_REMOVE_FLAGS, MPG123_GAPLESS, 0.0);
    mpg123_format_none(mh);
    mpg123_format(mh, rate, channels == 1 ? MPG123_MONO : MPG123_STEREO, MPG123_ENC_SIGNED_16);
    mpg123_open_feed(mh);
    mpg123_feed(mh, file.data(), file.size());
    for (;;) {
        int16_t buf[4608];
        size_t done = 0;
        int r = mpg123_read(mh, buf, sizeof buf, &done);
        pcm.insert(pcm.end(), buf, buf + done / 2);
        if (r != MPG123_OK && r != MPG123_NEW_FORMAT)
            break;
    }
    mpg123_delete(mh);
    return pcm;
}
#endif

} // namespace mp3test
