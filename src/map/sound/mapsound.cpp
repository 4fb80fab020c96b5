/*
 * Mixes a map's ambient sounds by the listener's distance. Loading turns the chunk into emitters
 * with squared radii and two default names. An update raises both mixers' counters, adds the
 * sounds in reach with their weights, then lets each mixer stop what was not added again, start
 * what is new and set volumes. An entry therefore plays on only while it is stamped with the
 * current counter. Calls to the sound system go through one installed table, with null calls as
 * the fallback.
 */
#include "map/sound/mapsound.h"

#include "base/rtl/log.h"
#include "base/rtl/str.h"
#include "base/rtl/upcall.h"
#include "map/chunk/mschunk.h"

#include <algorithm>
#include <atomic>

namespace {

std::atomic<bool> s_mapSoundNoSystemLogged;

// The 0 makes Update mark the entry as failed, so the start is not tried again while that entry
// lives.
uintptr_t NullPlay(const std::u16string&, uint32_t) {
    if (UpcallFirstMiss(&s_mapSoundNoSystemLogged))
        LogMissingService("Map sound: no sound system installed");
    return 0;
}
void NullStop(uintptr_t, uint32_t) {}
void NullVolume(uintptr_t, float) {}
void NullClose(uintptr_t) {}

// Without a sound system there is nobody to hear: the listener goes nowhere.
void NullListener(const float[3], const float[3]) {}
// Nothing plays without a sound system, so nothing needs to fade.
void NullStopAll(uint32_t) {}

constexpr MapSoundServices NULL_SERVICES = {.play = NullPlay,
                                            .stop = NullStop,
                                            .setVolume = NullVolume,
                                            .close = NullClose,
                                            .placeListener = NullListener,
                                            .stopAll = NullStopAll};
constinit CUpcall<MapSoundServices> s_soundProcs(&NULL_SERVICES);

// The key is the emitter's index, or -1 for the mixer's default sound. An entry from an earlier
// round gets a new weight and stamp but keeps its handle, so the sound plays on without a restart.
// A second add in the same round sums the weights.
void Add(MapSoundMixer* m, int32_t key, const std::u16string& name, float weight) {
    if (!m->enabled)
        return;
    for (MapSoundEntry& e : m->entries)
        if (e.key == key) {
            if (e.stamp == m->counter) {
                e.weight += weight;
            } else {
                e.weight = weight;
                e.stamp = m->counter;
            }
            return;
        }
    m->entries.push_back(MapSoundEntry{false, m->counter, key, name, 0, weight});
}

void Update(MapSoundMixer* m, uint32_t flags) {
    if (!m->enabled || m->entries.empty())
        return;
    const uint32_t now = m->counter;
    // This round's entries come first, loudest first, so the limit below cuts the quietest. Stale
    // ones compare as equal behind them.
    std::stable_sort(m->entries.begin(), m->entries.end(),
                     [now](const MapSoundEntry& a, const MapSoundEntry& b) {
                         const bool ca = a.stamp == now, cb = b.stamp == now;
                         if (ca != cb)
                             return ca;
                         return ca && a.weight > b.weight;
                     });
    float total = 0;
    for (size_t i = 0; i < m->entries.size();) {
        MapSoundEntry& e = m->entries[i];
        // The last entry fills the gap and i stays, so the moved entry is tested next. The sort
        // has put the entries to keep in front, so the swap never brings one of them out of its
        // place.
        if (e.stamp != now || i >= MAP_SOUND_MAX_PLAYING) {
            if (e.handle)
                s_soundProcs.Get().stop(e.handle, 1000);
            e = m->entries.back();
            m->entries.pop_back();
            continue;
        }
        total += e.weight;
        if (!e.handle && !e.failed) {
            e.handle = s_soundProcs.Get().play(e.name, flags);
            e.failed = e.handle == 0;
        }
        ++i;
    }
    // Weights are scaled down only when they sum to more than 1: 1, 1 and 0.5 play at 0.4, 0.4 and
    // 0.2, while a lone 0.3 stays 0.3.
    total = std::max(total, 1.0f);
    for (MapSoundEntry& e : m->entries)
        if (e.handle)
            s_soundProcs.Get().setVolume(e.handle, e.weight / total);
}

// 0xFFFF means no sound and gives an empty name; another index past the list makes the load fail.
bool Name(const std::vector<std::u16string>& names, uint16_t index, std::u16string* out) {
    if (index == 0xFFFF) {
        out->clear();
        return true;
    }
    if (index >= names.size())
        return false;
    *out = names[index];
    return true;
}

} // namespace

void MapSoundPlaceListener(const float position[3], const float direction[3]) {
    s_soundProcs.Get().placeListener(position, direction);
}

const MapSoundServices& MapSoundProcs() {
    return s_soundProcs.Get();
}

void MapSoundInstall(const MapSoundServices* services) {
    s_soundProcs.Install(services);
}

MapSound* MapSoundCreate() {
    return new MapSound;
}

MapSound* MapSoundLoad(uint32_t bytes, const void* data, const char16_t* deps) {
    if (!data)
        return nullptr;
    std::vector<std::u16string> names;
    for (const char16_t* n = deps; n && *n; n += StrLen(n) + 1)
        names.emplace_back(n);
    MsReader r{static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + bytes};
    uint32_t signature, version;
    uint8_t tag;
    uint16_t a, b, count;
    if (!r.U32(&signature) || !r.U32(&version) || signature != MAP_SOUND_SIGNATURE ||
        version != MAP_SOUND_VERSION || !r.U8(&tag) || tag != 0 || !r.U16(&a) || !r.U16(&b))
        return nullptr;
    MapSound* sound = new MapSound;
    auto fail = [sound]() {
        MapSoundDestroy(sound);
        return nullptr;
    };
    if (!Name(names, a, &sound->defaultFirst) || !Name(names, b, &sound->defaultSecond))
        return fail();
    // A record takes 24 bytes, two 16-bit and five 32-bit values. Checking the whole array here
    // lets the loop read without tests.
    if (!r.U8(&tag) || tag != 1 || !r.U16(&count) || r.Left() < size_t(count) * 24)
        return fail();
    for (uint32_t i = 0; i < count; ++i) {
        uint16_t first, second;
        uint32_t x, y, inner, outer, mid;
        r.U16(&first), r.U16(&second), r.U32(&x), r.U32(&y);
        r.U32(&inner), r.U32(&outer), r.U32(&mid);
        // A zero-width fade band would divide by zero in the weights, also when two large radii
        // square to the same float.
        if (inner == 0 || !(inner <= mid && mid <= outer) || inner >= outer ||
            !(float(outer) * float(outer) > float(inner) * float(inner)))
            continue;
        MapSoundEmitter e;
        if (!Name(names, first, &e.first) || !Name(names, second, &e.second))
            return fail();
        e.x = float(int32_t(x));
        e.y = float(int32_t(y));
        // Radii are kept squared so that the update can compare them with squared distances and
        // needs no root.
        e.inner2 = float(inner) * float(inner);
        e.mid2 = float(mid) * float(mid);
        e.outer2 = float(outer) * float(outer);
        sound->emitters.push_back(e);
    }
    if (!r.U8(&tag) || tag != 255)
        return fail();
    return sound;
}

// Handles are closed at once, without the fade that stop gives. Null is accepted.
void MapSoundDestroy(MapSound* sound) {
    if (!sound)
        return;
    for (MapSoundMixer& m : sound->mixers)
        for (MapSoundEntry& e : m.entries)
            if (e.handle)
                s_soundProcs.Get().close(e.handle);
    delete sound;
}

// The flags arrive second mixer first. Switching a mixer off clears its entries, so once it is on
// again its sounds start anew at the next update.
void MapSoundSetEnabled(MapSound* sound, bool second, bool first) {
    const bool flags[2] = {first, second};
    for (int i = 0; i < 2; ++i) {
        MapSoundMixer& m = sound->mixers[i];
        m.enabled = flags[i];
        if (!flags[i]) {
            for (MapSoundEntry& e : m.entries)
                if (e.handle)
                    s_soundProcs.Get().stop(e.handle, 500);
            m.entries.clear();
        }
    }
}

void MapSoundUpdate(MapSound* sound, float lx, float ly) {
    // Raising the counters before any Add makes the entries of earlier rounds stale.
    for (MapSoundMixer& m : sound->mixers)
        ++m.counter;
    float sum = 0;
    int32_t best = -1;
    float bestD2 = 0;
    int bestRank = 3;
    for (size_t i = 0; i < sound->emitters.size(); ++i) {
        const MapSoundEmitter& e = sound->emitters[i];
        const float d2 = (lx - e.x) * (lx - e.x) + (ly - e.y) * (ly - e.y);
        if (d2 > e.outer2)
            continue;
        // Falls linearly in squared distance. With inner 100 and outer 400, a listener 300 away
        // gets (160000 - 90000) / (160000 - 10000), about 0.47.
        const float w = d2 < e.inner2 ? 1.0f : (e.outer2 - d2) / (e.outer2 - e.inner2);
        if (!e.first.empty()) {
            Add(&sound->mixers[0], int32_t(i), e.first, w);
            sum += w;
        }
        if (!e.second.empty()) {
            // The second mixer follows a single emitter: the innermost ring wins, then the
            // nearest, and at equal distance the later one.
            const int rank = d2 <= e.inner2 ? 0 : d2 <= e.mid2 ? 1 : 2;
            if (best < 0 || rank < bestRank || (rank == bestRank && d2 <= bestD2)) {
                best = int32_t(i);
                bestRank = rank;
                bestD2 = d2;
            }
        }
    }
    // The default fills what the emitters leave below 1.
    if (sum < 1 && !sound->defaultFirst.empty())
        Add(&sound->mixers[0], -1, sound->defaultFirst, 1 - sum);
    if (best >= 0) {
        const MapSoundEmitter& e = sound->emitters[size_t(best)];
        // The emitter's sound fades out between inner and mid, the default fades in between mid
        // and outer. Both divisions are reached only with a distance inside their band, so the
        // band has a width.
        if (bestD2 <= e.mid2) {
            const float w = bestD2 <= e.inner2 ? 1.0f : (e.mid2 - bestD2) / (e.mid2 - e.inner2);
            Add(&sound->mixers[1], best, e.second, w);
        } else if (!sound->defaultSecond.empty()) {
            Add(&sound->mixers[1], -1, sound->defaultSecond,
                (bestD2 - e.mid2) / (e.outer2 - e.mid2));
        }
    } else if (!sound->defaultSecond.empty()) {
        Add(&sound->mixers[1], -1, sound->defaultSecond, 1);
    }
    Update(&sound->mixers[0], 0);
    Update(&sound->mixers[1], 3);
}
