// Environment effects: the reverb preset table, the listener blend of the environments that
// scripts announce, and each positional voice's reverb send and occlusion.
#include "sound/sndenv.h"
#include "base/rtl/err.h"
#include "base/rtl/log.h"
#include "base/rtl/upcall.h"
#include "base/util/profile.h"
#include "sound/snd_local.h"
#include "sound/sndscript.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

// Sections of a preset file become 23-word records, and an environment sound's script signal is an
// index into that table. SndUpdateListenerEnvironment blends up to four signalled records into the
// current preset and hands a changed result to the device when reverb is on.
// SndComputeVoiceEnvironment works apart from that blend, ray-checking a voice against the
// installed map and easing its occlusion level. SndEnvironmentFrame must run once a frame to step
// the shared level fade and refill the ray budget. Records are treated as arrays of 32-bit words,
// so limits, key positions and field kinds must match the struct layouts.
const SndReverbPreset DEFAULT_PRESET = {
    -1000, -100, 0,     0.0f, 1.49f, 0.83f,  1.0f,         -2602, 0.007f, {0, 0, 0},
    0.25f, 0.0f, 0.25f, 0.0f, 200,   0.011f, {1.0f, 0, 0}, 0.0f,  -5.0f,
};
// Besides being the lower limit, this is the base to which SndBlendPresets adds weighted
// differences, so a change here can shift blends whose weights do not add up to 1.
const SndReverbPreset MIN_PRESET = {
    -10000, -10000, -10000, 0.0f, 0.1f,   0.1f, 0.1f,         -10000, 0.0f,    {-1, -1, -1},
    0.075f, 0.0f,   0.04f,  0.0f, -10000, 0.0f, {-1, -1, -1}, 0.0f,   -100.0f,
};
const SndReverbPreset MAX_PRESET = {
    0,     0,    0,    10.0f, 20.1f, 2.0f, 2.0f,      1000, 0.3f, {1, 1, 1},
    0.25f, 1.0f, 4.0f, 1.0f,  2000,  1.0f, {1, 1, 1}, 1.0f, 0.0f,
};
const SndOcclusion DEFAULT_OCCLUSION = {0, 0, 0, 0, 0.0f, 0, 1.5f, 0.25f, 0, 0.25f, 0, 1.0f};
const SndOcclusion MIN_OCCLUSION = {-10000, -10000, -10000, -10000, 0.0f,   -10000,
                                    0.0f,   0.0f,   -10000, 0.0f,   -10000, 0.0f};
const SndOcclusion MAX_OCCLUSION = {1000, 0, 1000, 0, 10.0f, 0, 10.0f, 1.0f, 0, 1.0f, 0, 1.0f};

// Field kinds of the 23-word preset: integers at 0, 1, 2, 7 and 16.
bool PresetFieldIsInt(unsigned i) {
    return i == 0 || i == 1 || i == 2 || i == 7 || i == 16;
}
// Word positions in the 12-word occlusion record. A wrong entry would make ClampRecord treat an
// integer's bits as a float, or the reverse.
bool OcclusionFieldIsInt(unsigned i) {
    return i == 0 || i == 1 || i == 2 || i == 3 || i == 5 || i == 8 || i == 10;
}

// Clamps a record in place, so T may hold nothing but 32-bit fields, and no word of lo may exceed
// its word in hi. A float NaN becomes the lower limit, because std::clamp would let it through.
template <class T> void ClampRecord(T* rec, const T& lo, const T& hi, bool (*isInt)(unsigned)) {
    constexpr unsigned N = sizeof(T) / 4;
    uint32_t* w = reinterpret_cast<uint32_t*>(rec);
    const uint32_t* l = reinterpret_cast<const uint32_t*>(&lo);
    const uint32_t* h = reinterpret_cast<const uint32_t*>(&hi);
    for (unsigned i = 0; i < N; ++i) {
        if (isInt(i)) {
            int32_t v, a, b;
            memcpy(&v, &w[i], 4);
            memcpy(&a, &l[i], 4);
            memcpy(&b, &h[i], 4);
            v = std::clamp(v, a, b);
            memcpy(&w[i], &v, 4);
        } else {
            float v, a, b;
            memcpy(&v, &w[i], 4);
            memcpy(&a, &l[i], 4);
            memcpy(&b, &h[i], 4);
            v = std::isnan(v) ? a : std::clamp(v, a, b);
            memcpy(&w[i], &v, 4);
        }
    }
}

// The keys of a preset section and the words they fill (vectors fill three).
struct PresetKey {
    const char16_t* key;
    unsigned word;
    unsigned count;
};
// The words run from 0 to 22 without a gap. ReflectionsPan, for example, starts at 9 with count 3
// and fills 9, 10 and 11, so EchoTime follows at 12.
const PresetKey PRESET_KEYS[] = {
    {u"RoomEffect", 0, 1},        {u"RoomEffectHF", 1, 1},     {u"RoomEffectLF", 2, 1},
    {u"RoomRolloffFactor", 3, 1}, {u"DecayTime", 4, 1},        {u"DecayHFRatio", 5, 1},
    {u"DecayLFRatio", 6, 1},      {u"Reflections", 7, 1},      {u"ReflectionsDelay", 8, 1},
    {u"ReflectionsPan", 9, 3},    {u"EchoTime", 12, 1},        {u"EchoDepth", 13, 1},
    {u"ModulationTime", 14, 1},   {u"ModulationDepth", 15, 1}, {u"Reverb", 16, 1},
    {u"ReverbDelay", 17, 1},      {u"ReverbPan", 18, 3},       {u"EnvironmentDiffusion", 21, 1},
    {u"AirAbsorptionHF", 22, 1},
};

SndReverbPreset OffPreset() {
    SndReverbPreset p = DEFAULT_PRESET;
    p.room = -10000;
    p.roomHF = 0;
    p.roomLF = 0;
    return p;
}

std::atomic<bool> s_sndNoMapLogged;

// The occlusion check asks this before it casts a ray, so the missing map is logged here and
// NoSight can stay quiet.
bool NoMap() {
    if (UpcallFirstMiss(&s_sndNoMapLogged))
        LogMissingService("Sound: no map installed, voices are not occluded");
    return false;
}
bool NoSight(const SndVec3&, const SndVec3&, uint32_t, float*) {
    return false;
}
constexpr SndMapProcs NULL_MAP = {
    .isCreated = NoMap,
    .lineOfSight = NoSight,
};
// Being constinit, the null procs are in place before dynamic initialisers run, so an early call
// finds valid pointers.
constinit CUpcall<SndMapProcs> s_sndMapProcs(&NULL_MAP);

struct EnvState {
    std::vector<SndReverbPreset> presets;
    SndReverbPreset current = OffPreset();
    // Not owned: a sound must be removed before it is destroyed, or the listener update follows a
    // dangling pointer. Order counts, since the first four usable sounds are the ones blended.
    std::vector<CSoundImp*> sounds;
    SndTypeSettings level;
    uint32_t checksThisFrame = 0;
};
EnvState s_env;

} // namespace

void SndMapInstall(const SndMapProcs* procs) {
    s_sndMapProcs.Install(procs);
}

const SndMapProcs& SndMapGetProcs() {
    return s_sndMapProcs.Get();
}

const SndReverbPreset& SndDefaultReverbPreset() {
    return DEFAULT_PRESET;
}

const SndReverbPreset& SndCurrentReverbPreset() {
    return s_env.current;
}

SndOcclusion SndDefaultOcclusion() {
    return DEFAULT_OCCLUSION;
}

// The reference lasts only until the table is loaded into again or cleared.
const SndReverbPreset& SndGetReverbPreset(uint32_t index) {
    ASSERT(index < s_env.presets.size());
    return s_env.presets[index];
}

uint32_t SndReverbPresetCount() {
    return uint32_t(s_env.presets.size());
}

// Appends one preset per section in enumeration order, which fixes the index a script signals. The
// table is not emptied first, so a second load without SndClearReverbPresets adds to its end.
bool SndLoadReverbPresets(const char16_t* path) {
    s_env.level = SndTypeSettings{};
    HProfile profile = ProfileCreate();
    if (!path || !ProfileAddFile(profile, path)) {
        char text[300];
        SndPathText(path, text, sizeof text);
        LogMsg(LOG_ERROR, "Sound: Failed to load eax init file %s", text);
        HandleClose(profile);
        return false;
    }
    HProfSectionEnum sections = ProfileEnumSections(profile);
    while (const char16_t* sec = ProfileEnumSectionsNext(sections)) {
        SndReverbPreset p = DEFAULT_PRESET;
        uint32_t* words = reinterpret_cast<uint32_t*>(&p);
        for (const PresetKey& k : PRESET_KEYS) {
            for (unsigned i = 0; i < k.count; ++i) {
                uint32_t* w = &words[k.word + i];
                // Testing the key's first word is enough, because the vectors consist of floats
                // throughout. Values are stored unclamped here; the blend brings them into range.
                if (PresetFieldIsInt(k.word)) {
                    int32_t v;
                    memcpy(&v, w, 4);
                    v = ProfileGetInt(profile, sec, k.key, v, i);
                    memcpy(w, &v, 4);
                } else {
                    float v;
                    memcpy(&v, w, 4);
                    v = ProfileGetFloat(profile, sec, k.key, v, i);
                    memcpy(w, &v, 4);
                }
            }
        }
        s_env.presets.push_back(p);
    }
    HandleClose(sections);
    HandleClose(profile);
    return !s_env.presets.empty();
}

// Leaves the device untouched; SndResetEnvironment is the call that sends it the off preset.
void SndClearReverbPresets() {
    // A later start hears the environment at full level, whatever a script faded it to.
    s_env.level = SndTypeSettings{};
    s_env.presets.clear();
    s_env.sounds.clear();
    s_env.current = OffPreset();
}

void SndResetEnvironment() {
    s_env.current = OffPreset();
    SndDev()->SetEnvironment(s_env.current);
}

void SndFadeEnvironmentLevel(float scale, uint32_t fadeMs) {
    s_env.level.SetScale(std::clamp(scale, 0.0f, 1.0f), fadeMs);
}

void SndEnvironmentFrame() {
    if (s_env.level.IsFading())
        s_env.level.Step();
    s_env.checksThisFrame = 0;
}

// A sound listed twice would take two of the four blend slots, so a repeat is ignored.
void SndAddEnvironmentSound(CSoundImp* sound) {
    if (std::find(s_env.sounds.begin(), s_env.sounds.end(), sound) == s_env.sounds.end())
        s_env.sounds.push_back(sound);
}

void SndRemoveEnvironmentSound(CSoundImp* sound) {
    auto it = std::find(s_env.sounds.begin(), s_env.sounds.end(), sound);
    if (it != s_env.sounds.end())
        s_env.sounds.erase(it);
}

// Computes minimum + sum of weight * (preset - minimum) for each word, then clamps. A room of
// -1000 at weight 0.5 gives -10000 + 0.5 * 9000 = -5500; two such presets at weight 1 reach 8000
// and are clamped to 0. With count 0 the result is MIN_PRESET.
SndReverbPreset SndBlendPresets(const SndReverbPreset* const* presets, const float* weights,
                                uint32_t count) {
    constexpr unsigned N = 23;
    SndReverbPreset out = MIN_PRESET;
    uint32_t* o = reinterpret_cast<uint32_t*>(&out);
    const uint32_t* m = reinterpret_cast<const uint32_t*>(&MIN_PRESET);
    // Integer fields add up in 64 bits: a preset file may hold any 32-bit value, and the sum
    // is clamped only at the end.
    int64_t wide[N] = {};
    for (unsigned i = 0; i < N; ++i) {
        int32_t mv;
        memcpy(&mv, &m[i], 4);
        wide[i] = mv;
    }
    for (uint32_t k = 0; k < count; ++k) {
        const uint32_t* p = reinterpret_cast<const uint32_t*>(presets[k]);
        for (unsigned i = 0; i < N; ++i) {
            if (PresetFieldIsInt(i)) {
                int32_t pv, mv;
                memcpy(&pv, &p[i], 4);
                memcpy(&mv, &m[i], 4);
                // The subtraction is done in 64 bits because preset minus minimum can exceed the
                // 32-bit range. Limiting the product keeps the cast back to an integer in range
                // even for a huge weight.
                float product = weights[k] * float(int64_t(pv) - mv);
                wide[i] += int64_t(std::clamp(product, -1e10f, 1e10f));
            } else {
                float acc, pv, mv;
                memcpy(&acc, &o[i], 4);
                memcpy(&pv, &p[i], 4);
                memcpy(&mv, &m[i], 4);
                acc += weights[k] * (pv - mv);
                memcpy(&o[i], &acc, 4);
            }
        }
    }
    for (unsigned i = 0; i < N; ++i) {
        if (!PresetFieldIsInt(i))
            continue;
        int32_t v = int32_t(std::clamp<int64_t>(wide[i], INT32_MIN, INT32_MAX));
        memcpy(&o[i], &v, 4);
    }
    ClampRecord(&out, MIN_PRESET, MAX_PRESET, PresetFieldIsInt);
    return out;
}

void SndUpdateListenerEnvironment() {
    if (s_env.presets.empty() || s_env.sounds.empty())
        return;
    const SndReverbPreset* taken[4];
    float weights[4];
    uint32_t count = 0;
    for (CSoundImp* s : s_env.sounds) {
        // Only usable sounds are counted, so one that was passed over does not use up a slot.
        if (count == 4)
            break;
        SndScriptContext* ctx = SndSoundScript(s);
        int32_t index = ctx ? SndScriptGetSignal(ctx) : -1;
        // A signal outside the table names no environment: the sound is passed over.
        if (index < 0 || uint32_t(index) >= s_env.presets.size())
            continue;
        taken[count] = &s_env.presets[uint32_t(index)];
        weights[count] = SndAttenuationToVolume(SndSoundHandleAtten(s));
        ++count;
    }
    // With no usable signal the last environment stays in force rather than dropping to the off
    // preset.
    if (!count)
        return;
    SndReverbPreset result = SndBlendPresets(taken, weights, count);
    // A bytewise comparison works because the record is 23 words without padding. It spares the
    // device a call while the blend stands still.
    if (memcmp(&result, &s_env.current, sizeof result) != 0) {
        s_env.current = result;
        if (SndReverbOn())
            SndDev()->SetEnvironment(s_env.current);
    }
}

// The caller keeps occ, target and nextCheck for each voice between calls: the level eases on from
// the previous occlusion, and a nextCheck of 0 marks a voice whose sight line has not been checked
// yet.
void SndComputeVoiceEnvironment(const SndVec3& position, int32_t effects, SndOcclusion* occ,
                                float* target, float* nextCheck) {
    occ->room = SndReverbOn() ? effects : SND_ATTEN_MIN;
    occ->roomHF = SndReverbOn() ? effects : SND_ATTEN_MIN;
    float current = SndAttenuationToVolume(occ->occlusion);
    bool first = *nextCheck == 0.0f;
    float now = float(SndNow()) / 1000.0f;
    if (now > *nextCheck) {
        SndVec3 ear = SndListenerPosition();
        // Up is negative z, so this raises the ear end of the ray by 120 units.
        ear.z -= 120.0f;
        float dx = position.x - ear.x, dy = position.y - ear.y, dz = position.z - ear.z;
        float d2 = dx * dx + dy * dy + dz * dz;
        *target = 1.0f;
        // Voices within 240 units (57600 is 240 squared) are not checked. A frame allows three
        // checks, but a voice's first one is let through beyond that, so a new sound does not
        // start at the wrong level.
        if (s_sndMapProcs.Get().isCreated() && SndReverbOn() && d2 > 57600.0f &&
            SndGetQuality() > 2 && (s_env.checksThisFrame < 3 || first)) {
            float value = 1.0f;
            // A blocked ray counts only if the blocking value is below 0.75. The target falls with
            // squared distance from 0.4 to 0.2: a d2 of 17971200 is half the divisor and gives
            // 0.3, and beyond 35942400 it stays at 0.2.
            if (s_sndMapProcs.Get().lineOfSight(ear, position, 0x1C, &value) && value < 0.75f)
                *target = 0.4f - 0.2f * std::fmin(d2 / 35942400.0f, 1.0f);
            // First checks count too, so they use up the budget of the other voices. The next
            // check comes 1.5 to about 2 seconds later, and the random part keeps voices that
            // started together from checking in the same frame.
            s_env.checksThisFrame++;
            *nextCheck = now + float(1500 + SndScriptRandom(0, 499)) / 1000.0f;
        }
    }
    float level;
    if (first) {
        level = *target;
    } else {
        // The level moves by at most 0.5 per second: 40 ms allows 0.02, so going from 1.0 to 0.4
        // takes 1.2 seconds. A first call skips this and takes the target at once.
        float step = 0.5f * float(SndElapsedMs()) / 1000.0f;
        level = current + std::clamp(*target - current, -step, step);
    }
    int32_t a = SndVolumeToAttenuation(std::clamp(level, 0.0f, 1.0f));
    // The lower attenuation wins; the two are not added. The next call eases from this stored
    // value, so an occlusion held down by the environment fade climbs back gradually.
    occ->occlusion = std::min(a, s_env.level.GetAttenuation());
    ClampRecord(occ, MIN_OCCLUSION, MAX_OCCLUSION, OcclusionFieldIsInt);
}
