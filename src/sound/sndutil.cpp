// Volume arithmetic, name ids, type fades, envelopes and the sound categories.
#include "base/rtl/err.h"
#include "base/rtl/log.h"
#include "base/rtl/str.h"
#include "base/rtl/utf.h"
#include "base/util/file.h"
#include "base/util/profile.h"
#include "sound/snd_local.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <unordered_map>

const char* const SND_EAX_LEVEL_NAMES[6] = {"None", "EAX 1", "EAX 2", "EAX 3", "EAX 4", "EAX 5"};

SndWaveFormat SndMakePcmFormat(uint32_t rate, uint32_t channels) {
    SndWaveFormat f{};
    f.formatTag = 1;
    f.channels = uint16_t(channels);
    f.samplesPerSec = rate;
    f.avgBytesPerSec = rate * channels * 2;
    f.blockAlign = uint16_t(channels * 2);
    f.bitsPerSample = 16;
    return f;
}

// ------------------------------------------------------------------------------------------------
// Volumes and names

int32_t SndVolumeToAttenuation(float volume) {
    ASSERT(volume >= 0.0f);
    ASSERT(volume <= 1.0f);
    // log10 has no finite value at 0, so quiet volumes stop here. From 0.01 up the result is in
    // hundredths of a decibel: 0.5 gives -602.06, cut to -602.
    if (volume < 0.01f)
        return SND_ATTEN_MIN;
    int32_t result = int32_t(2000.0 * std::log10(double(volume)));
    ASSERT(result <= 0);
    return result;
}

float SndAttenuationToVolume(int32_t atten) {
    return float(std::pow(10.0, double(atten) / 2000.0));
}

int32_t SndComputeAttenuation(SndType type, int32_t handleAtten, int32_t scriptAtten,
                              int32_t categoryVolume) {
    if (!SndIsAppAudible())
        return SND_ATTEN_MIN;
    // Adding attenuations multiplies the volumes: -602 twice makes -1204, a quarter. The clamp
    // follows the whole sum, so a positive term can offset the others but never lift the result
    // above full volume.
    int32_t a = SndGetTypeAttenuation(type) + handleAtten + scriptAtten + categoryVolume;
    a = a > 0 ? 0 : a;
    return a < SND_ATTEN_MIN ? SND_ATTEN_MIN : a;
}

// Folds the letters into 0 .. 22, the digits of base 23: k shares 9 with j, v shares 15 with q,
// and z shares 21 with x, so names that differ only there get one id.
static uint32_t LetterValue(uint8_t c) {
    if (c < 'a' || c > 'z')
        return 0;
    int v = c - 'a';
    if (c >= 'k')
        v -= 1;
    if (c >= 'v')
        v -= 1;
    if (c == 'v')
        v -= 4;
    if (c >= 'z')
        v -= 1;
    if (c == 'z')
        v -= 1;
    return uint32_t(v);
}

// Only a to z take up a base-23 place. Other bytes, capitals included, have weight 1 and value 0,
// so "ab" and "a1b" both give 23 and the id 0x30000017. Seven letters reach at most 23^7 - 1,
// which still fits in 32 bits with the base added.
uint32_t SndNameId(const char* name) {
    uint8_t c[7] = {};
    for (unsigned i = 0; i < 7 && name && name[i]; ++i)
        c[i] = uint8_t(name[i]);
    // Horner's form from the last byte inward.
    uint32_t acc = LetterValue(c[6]);
    for (int i = 5; i >= 0; --i) {
        uint32_t weight = (c[i] >= 'a' && c[i] <= 'z') ? 23u : 1u;
        acc = LetterValue(c[i]) + weight * acc;
    }
    return 0x30000000u + acc;
}

void SndPathText(const char16_t* path, char* out, unsigned chars) {
    uint32_t id = path ? ExtractArchiveFileId(path, nullptr) : 0;
    if (id)
        snprintf(out, chars, "%#08x", id);
    else if (path)
        Utf16ToUtf8(out, path, chars);
    else
        snprintf(out, chars, "(none)");
}

// ------------------------------------------------------------------------------------------------
// Type fades

void SndTypeSettings::SetScale(float scale, uint32_t fadeMs) {
    // Only records the fade; atten moves when Step runs. With fadeMs 0 the window is empty and
    // Step goes straight to the target.
    uint32_t now = SndNow();
    startMs = now;
    endMs = now + fadeMs;
    startValue = SndAttenuationToVolume(atten);
    target = scale;
    fading = 1;
}

// Leaves the fade window alone: a running fade goes on under the new master, and once it is over
// Step applies master times target and clears fading.
void SndTypeSettings::SetMaster(float scale) {
    master = scale;
    fading = 1;
}

static float Clamp01(float v) {
    return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v);
}

void SndTypeSettings::Step() {
    uint32_t now = SndNow();
    // Signed differences keep the order right when the millisecond counter wraps: from 0xFFFFFF00
    // to 0x100 is 512 ms, and at 0 t is 0.5. The second test keeps an empty window away from the
    // division.
    if (int32_t(now - endMs) <= 0 && int32_t(startMs - endMs) < 0) {
        float t = float(now - startMs) / float(endMs - startMs);
        float value = Clamp01(startValue + t * (target - startValue));
        atten = SndVolumeToAttenuation(Clamp01(master * value));
    } else {
        atten = SndVolumeToAttenuation(Clamp01(master * target));
        fading = 0;
    }
}

// ------------------------------------------------------------------------------------------------
// Play descriptions and envelopes

static void EnvCopy(SndEnvelope* dst, const SndEnvelope& src) {
    *dst = src;
    // The struct copy left both envelopes on one key array, which would then be freed twice. dst
    // gets its own array, or none when src has no keys.
    dst->keys = nullptr;
    dst->capacity = 0;
    if (src.count) {
        dst->keys = static_cast<SndEnvKey*>(malloc(src.count * sizeof(SndEnvKey)));
        memcpy(dst->keys, src.keys, src.count * sizeof(SndEnvKey));
        dst->capacity = src.count;
    }
}

static void EnvFree(SndEnvelope* env) {
    free(env->keys);
    *env = SndEnvelope{};
}

// The assignment overwrites the key pointers of dst without freeing them, so dst must own no
// envelope keys on entry.
void SndPlayInfoCopy(SndPlayInfo* dst, const SndPlayInfo& src) {
    *dst = src;
    EnvCopy(&dst->volumeEnv, src.volumeEnv);
    EnvCopy(&dst->pitchEnv, src.pitchEnv);
    EnvCopy(&dst->panEnv, src.panEnv);
}

void SndPlayInfoClearEnvelopes(SndPlayInfo* info) {
    EnvFree(&info->volumeEnv);
    EnvFree(&info->pitchEnv);
    EnvFree(&info->panEnv);
}

void SndPlayInfoFree(SndPlayInfo* info) {
    SndPlayInfoClearEnvelopes(info);
}

static void EnvPush(SndEnvelope* env, float value, uint32_t timeMs) {
    if (env->count == env->capacity) {
        env->capacity += 32;
        env->keys = static_cast<SndEnvKey*>(realloc(env->keys, env->capacity * sizeof(SndEnvKey)));
    }
    env->keys[env->count++] = SndEnvKey{value, timeMs};
}

// Keys must come in time order; an earlier one is refused and changes nothing, while an equal time
// makes a jump. A first key after 0 is also stored at 0, so its value holds until then: 0.5 at 200
// ms becomes 0.5 at 0 and at 200.
bool SndEnvelopeAddKey(SndEnvelope* env, float value, uint32_t timeMs) {
    if (env->count && timeMs < env->keys[env->count - 1].timeMs)
        return false;
    if (!env->count && timeMs > 0)
        EnvPush(env, value, 0);
    EnvPush(env, value, timeMs);
    return true;
}

float SndEnvelopeAdvance(SndEnvelope* env, uint32_t ms, bool* finished) {
    ASSERT(env->count);
    env->clockMs += ms;
    // One long step may pass several keys. Afterwards the next key lies later than the clock,
    // which keeps the divisor below above zero. With keys at 100 and 300 ms, a clock of 150 gives
    // t = 0.25.
    while (env->current + 1 < env->count && env->keys[env->current + 1].timeMs <= env->clockMs)
        ++env->current;
    *finished = env->current + 1 >= env->count;
    const SndEnvKey& a = env->keys[env->current];
    if (*finished)
        return a.value;
    const SndEnvKey& b = env->keys[env->current + 1];
    float t = float(env->clockMs - a.timeMs) / float(b.timeMs - a.timeMs);
    return a.value + t * (b.value - a.value);
}

// ------------------------------------------------------------------------------------------------
// Categories

static struct {
    // Owns the categories. Each is allocated on its own, so pointers handed out stay good until
    // SndDestroyCategories.
    std::unordered_map<uint32_t, SndCategory*> table;
    bool fileFailed = true; // no file read yet
    bool soloActive = false;
    float loadFactor = 1.0f;
} s_cat;

float SndGetLoadFactor() {
    return s_cat.loadFactor;
}

void SndSetLoadFactor(float factor) {
    s_cat.loadFactor = factor;
}

static void UpdateLimit(SndCategory* cat) {
    // Mute wins over solo: a category with both set still gets 0.
    if ((s_cat.soloActive && !cat->solo) || cat->mute) {
        cat->limit = 0;
        return;
    }
    // Counts of 4 and 12 with a load factor of 0.5 give 8. Both turn to float before the
    // subtraction, so a maxSounds below minSounds does not wrap.
    float exact =
        float(cat->minSounds) + (float(cat->maxSounds) - float(cat->minSounds)) * s_cat.loadFactor;
    // The counts come from a file: compare in 64 bits so that no value can overflow.
    int64_t value = std::llround(exact);
    // A difference of one is ignored, so a limit of 8 stays put while the value wavers between 7
    // and 9.
    if (std::llabs(value - int64_t(cat->limit)) > 1)
        cat->limit = uint32_t(std::clamp<int64_t>(value, 0, UINT32_MAX));
}

SndCategory* SndFindOrCreateCategory(uint32_t id) {
    auto it = s_cat.table.find(id);
    if (it != s_cat.table.end())
        return it->second;
    SndCategory* cat = new SndCategory;
    cat->id = id;
    if (s_cat.fileFailed) {
        cat->minSounds = 4;
        cat->limit = 8;
        cat->maxSounds = 12;
    }
    s_cat.table.emplace(id, cat);
    return cat;
}

// Unknown ids share the default category, made on demand, so the result is never null. As it may
// insert into the table, it must not be called from a loop over it.
SndCategory* SndGetCategory(uint32_t id) {
    auto it = s_cat.table.find(id);
    if (it != s_cat.table.end())
        return it->second;
    it = s_cat.table.find(SND_CATEGORY_DEFAULT);
    if (it != s_cat.table.end())
        return it->second;
    // A category file without the default category would leave every uncategorised sound at
    // a limit of 0, silent: it gets the limits of a missing file instead.
    SndCategory* cat = SndFindOrCreateCategory(SND_CATEGORY_DEFAULT);
    if (!s_cat.fileFailed) {
        cat->minSounds = 4;
        cat->limit = 8;
        cat->maxSounds = 12;
    }
    return cat;
}

void SndUpdateCategoryLimits() {
    for (auto& [id, cat] : s_cat.table)
        UpdateLimit(cat);
}

void SndDestroyCategories() {
    for (auto& [id, cat] : s_cat.table)
        delete cat;
    s_cat.table.clear();
    // Back to the state before a load. Nothing else lowers soloActive, so a reload without this
    // call would keep an old solo in force.
    s_cat.fileFailed = true;
    s_cat.soloActive = false;
    s_cat.loadFactor = 1.0f;
}

void SndLoadCategories(const char16_t* path) {
    // Both failure exits raise this again, so that SndFindOrCreateCategory gives out the 4/8/12
    // limits only while no file has been read.
    s_cat.fileFailed = false;
    if (!path || !path[0]) {
        s_cat.fileFailed = true;
        return;
    }
    HProfile profile = ProfileCreate();
    if (!ProfileAddFile(profile, path)) {
        char text[300];
        SndPathText(path, text, sizeof text);
        LogMsg(LOG_ERROR, "Sound: Failed to load category init file %s", text);
        s_cat.fileFailed = true;
        HandleClose(profile);
        return;
    }
    HProfSectionEnum sections = ProfileEnumSections(profile);
    while (const char16_t* section = ProfileEnumSectionsNext(sections)) {
        if (StrLen(section) > 7) {
            LogMsg(LOG_ERROR, "Sound: Category name '%S' is longer than seven characters", section);
            continue;
        }
        char name[8] = {};
        for (unsigned i = 0; i < 7 && section[i]; ++i)
            name[i] = section[i] < 0x100 ? char(section[i]) : '?';
        // Sections whose names give the same id share one category, and the later one overwrites
        // the earlier.
        SndCategory* cat = SndFindOrCreateCategory(SndNameId(name));
        cat->volume = ProfileGetInt(profile, section, u"Volume", 0);
        cat->effects = ProfileGetInt(profile, section, u"Effects", -10000);
        cat->minSounds = uint32_t(ProfileGetInt(profile, section, u"MinSounds", 4));
        cat->maxSounds = uint32_t(ProfileGetInt(profile, section, u"MaxSounds", 8));
        cat->limit = cat->maxSounds;
        // As unsigned, a negative number becomes a large one and fails the range check below too.
        cat->soundType = uint32_t(ProfileGetInt(profile, section, u"SoundType", 0));
        cat->mode3d = uint32_t(ProfileGetInt(profile, section, u"3DMode", 0));
        cat->solo = uint32_t(ProfileGetInt(profile, section, u"Solo", 0));
        cat->mute = uint32_t(ProfileGetInt(profile, section, u"Mute", 0));
        // A type out of range would index the type tables: such a category plays as effects.
        if (cat->soundType >= SND_NUM_TYPES) {
            LogMsg(LOG_ERROR, "Sound: Category '%S' has sound type %u", section, cat->soundType);
            cat->soundType = SND_TYPE_EFFECT;
        }
        if (cat->mode3d > 2)
            cat->mode3d = 0;
        if (cat->solo)
            s_cat.soloActive = true;
        memcpy(cat->name, name, sizeof name);
        UpdateLimit(cat);
    }
    HandleClose(sections);
    HandleClose(profile);
    // A solo category found late silences those read before it.
    if (s_cat.soloActive)
        SndUpdateCategoryLimits();
}
