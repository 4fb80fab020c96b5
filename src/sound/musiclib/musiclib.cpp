// The outside music library stand-in: nothing to load on this platform unless a test installs
// a generator in its place.
#include "sound/musiclib/musiclib.h"

#include "sound/snd.h"

#include "os/registry.h"

static struct {
    const MusicLibProcs* fake = nullptr;
    bool loaded = false;
    uint32_t status = MUSICLIB_ABSENT;
    uint32_t instance = 0;
    uint32_t starts = 0;
} s_ml;

void MusicLibSetFakeForTest(const MusicLibProcs* procs) {
    s_ml.fake = procs;
}

void MusicLibLoad() {
    s_ml.status = MUSICLIB_ABSENT;
    if (!s_ml.fake) {
        // An installed library is found where its installer recorded it, but it is another
        // party's Windows program file: no code from outside the program is loaded.
        char16_t folder[512];
        OsRegReadProgramValue(u"MusicLib", u"MusicPath", folder, 512);
        if (folder[0])
            s_ml.status = MUSICLIB_FOUND;
        return;
    }
    s_ml.status = MUSICLIB_FOUND;
    if (s_ml.fake->initialize()) {
        s_ml.loaded = true;
        s_ml.status = MUSICLIB_LOADED;
    }
}

void MusicLibUnload() {
    if (s_ml.loaded && s_ml.fake)
        s_ml.fake->destroy();
    s_ml.loaded = false;
    s_ml.instance = 0;
    if (s_ml.status != MUSICLIB_FOUND)
        s_ml.status = MUSICLIB_ABSENT;
}

uint32_t MusicLibStart(const int32_t params[6]) {
    if (!s_ml.loaded || !s_ml.fake->start(params))
        return 0;
    s_ml.status = MUSICLIB_PLAYING;
    s_ml.instance = ++s_ml.starts;
    return s_ml.instance;
}

void MusicLibStop(uint32_t instance) {
    if (!s_ml.loaded || !instance || instance != s_ml.instance)
        return;
    s_ml.fake->stop();
    s_ml.instance = 0;
    s_ml.status = MUSICLIB_LOADED;
}

bool MusicLibGetFormat(uint32_t instance, SndWaveFormat* format) {
    if (!s_ml.loaded || !instance || instance != s_ml.instance)
        return false;
    return s_ml.fake->getFormat(format);
}

uint32_t MusicLibGetData(uint32_t instance, void* buffer, uint32_t bytes) {
    if (!s_ml.loaded || !instance || instance != s_ml.instance)
        return 0;
    uint32_t done = 0;
    while (done < bytes) {
        uint32_t got = s_ml.fake->getData(static_cast<uint8_t*>(buffer) + done, bytes - done);
        if (!got)
            break;
        done += got > bytes - done ? bytes - done : got;
    }
    return done;
}

int32_t MusicLibGetVolume(uint32_t instance) {
    if (!s_ml.loaded || !instance || instance != s_ml.instance)
        return 0;
    return s_ml.fake->getVolume(instance);
}

uint32_t SndGetMusicLibStatus() {
    return s_ml.status;
}
