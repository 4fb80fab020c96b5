/*
 * Turns agent events into a sound file and flags, then starts the sound through a replaceable
 * record of service procedures, so each outside call passes through P(). Fire-and-forget sounds go
 * through PlayPath. Sounds with script variables go through PlaySignalled, which keeps the handle
 * until the variables are set. Impacts also feed a time ring in the shared state, which decides
 * when a crowd sound may join in. AvSoundInit must run before impacts can use the file table, and
 * AvSoundFree shuts that table again.
 */
#include "agentview/avsound.h"

#include "base/rtl/handle.h"
#include "base/rtl/log.h"
#include "base/rtl/random.h"
#include "base/rtl/upcall.h"
#include "base/util/file.h"
#include "model/mdlcompose.h"
#include "agentview/avtrigger.h"

#include <atomic>
#include <bit>
#include <cmath>
#include <limits>
#include <span>

namespace avsound {
namespace {

constexpr AvSoundProcs SYSTEM_PROCS = {
    .playAt = SndPlayAt,
    .signal = SndScriptSignal,
    .release =
        [](HSound sound) {
            // Detaching needs the open handle, so it comes before the close.
            SndDetachHandle(sound);
            HandleCloseSafe(sound);
        },
    .quality = SndGetQuality,
    .modelFiles = ModelGetSoundFiles,
    .clock = AvTriggerGetClock,
    .random = RandomUnsigned,
};

// Constant-initialized, so the default record is in place before any dynamic initializer could ask
// for a sound.
constinit CUpcall<AvSoundProcs> s_soundProcs(&SYSTEM_PROCS);

const AvSoundProcs& P() {
    return s_soundProcs.Get();
}

// Fire-and-forget and signalled sounds; the player's own are marked important.
constexpr uint32_t FLAGS_FIRE = 0x41;
// Differs from the fire-and-forget flags by the missing 0x40. With FLAG_OWN the two sets become
// 0x2041 and 0x2001.
constexpr uint32_t FLAGS_SIGNALLED = 0x1;
constexpr uint32_t FLAG_OWN = 0x2000;

// One table column for each material bit, 0x1 to 0x200.
constexpr uint32_t MATERIALS = 10;
constexpr uint32_t TABLE_KINDS = 7;
// The row is the weapon kind less one, the column is the index of the material bit: kind 2 on bit
// 0x4 reads row 1, column 2, which is 78332.
constexpr uint32_t IMPACT_TABLE[TABLE_KINDS][MATERIALS] = {
    {79815, 87269, 79822, 79828, 175198, 89729, 79839, 79840, 175204, 79839},
    {78310, 111855, 78332, 78343, 175210, 111855, 78354, 78522, 175214, 78354},
    {78959, 78970, 78981, 78986, 175220, 111856, 79008, 79019, 175221, 79008},
    {175238, 175249, 175260, 175271, 175272, 175283, 175294, 175300, 175311, 175294},
    {205556, 205567, 205578, 205589, 205590, 205601, 205612, 205623, 205634, 205612},
    {205645, 205656, 205667, 205678, 205679, 205690, 205701, 205712, 205723, 205701},
    {80405, 79041, 79050, 79504, 175316, 111857, 79085, 79096, 175320, 79085},
};
// Indexed by the weapon kind itself. Zero means no crowd sound; kinds 8 to 14 are not listed and
// so are zero too.
constexpr uint32_t CROWD_FILE[AV_SOUND_WEAPON_KINDS] = {0, 0, 78952, 78953, 175227, 205545, 0,
                                                        35027};
// Complements the impact table: kinds 1 to 7 have a row there and zero here, kinds 8 to 14 have
// just this one file whatever the material.
constexpr uint32_t FIXED_FILE[AV_SOUND_WEAPON_KINDS] = {
    0, 0, 0, 0, 0, 0, 0, 0, 111858, 107746, 111859, 107738, 111861, 107742, 111860};
// For weapon kind 0: two sound kinds per material, tried in order on the attacker's model. The
// second is asked for only when the first has no file.
constexpr uint32_t OWN_IMPACT_KINDS[MATERIALS][2] = {
    {0x301369CE, 0x314AC299}, {0x34BCBF43, 0x33D97C67}, {0x3002959E, 0x314AC299},
    {0x32F8E42D, 0x4C0EC2AB}, {0x3732DB6D, 0x32F8E42D}, {0x33D97C67, 0x34BCBF43},
    {0x4C0EC2AB, 0x32F8E42D}, {0x314AC299, 0x301369CE}, {0x300F55E9, 0x314AC299},
    {0x4C0EC2AB, 0x32F8E42D},
};
constexpr uint32_t OWN_IMPACT_FALLBACK = 0x371374D6;
// A weapon kind counted from 1, not a row number; it leads to row 2 of the impact table.
constexpr uint32_t OWN_TABLE_KIND = 3;
constexpr uint32_t MODEL_EVENT_KINDS[AV_SOUND_MODEL_EVENTS] = {
    0x300F0AA8, 0xC0933155, 0x9D240AA8, 0x4FA575C2, 0x7F99CF5D, 0x3282286F};

// The footstep kinds of gait 1 for the tile types whose kinds are known; the others have none
// and stay silent. Tile type 12 sounds as tile type 2.
constexpr uint32_t TILE_TYPES = 12;
// Twelve tile types, ten gaits and two feet make the 240 of AV_SOUND_FOOTSTEP_KINDS; the three
// numbers must change together.
constexpr uint32_t GAITS = 10;
// The column is the foot. Rows left out are zero, which callers read as no sound.
constexpr uint32_t FOOTSTEP_GAIT1[TILE_TYPES][2] = {
    {0xD5197425, 0xD51974AF}, {0x3634EAA8, 0x3634EB32}, {0x9F2F07C6, 0x9F2F0850}};
constexpr uint32_t FOOTSTEP_SAME_AS_TILE2 = 12;

// The order is the priority, and each position is also the column in STEP_CUE_FILE, so both arrays
// must be reordered together.
constexpr uint32_t STEP_CUE_BITS[] = {0x20, 0x2, 0x200, 0x40};
constexpr uint32_t STEP_CUE_FILE[2][4] = {{230139, 230040, 230106, 230073},
                                          {230128, 230029, 230095, 230062}};

constexpr uint32_t FLIGHT_FILE = 301114;
constexpr uint32_t FLIGHT_VAR = 0xF604410C;
// Share of the way from start to end at which the flight sound is placed.
constexpr float FLIGHT_POINT = 0.9f;
constexpr uint32_t FEEDBACK_FILE = 276806;
constexpr uint32_t FEEDBACK_VAR_A = 0x590BA63D;
constexpr uint32_t FEEDBACK_VAR_C = 0x590BC47E;
constexpr uint32_t FEEDBACK_VAR_B = 0x590BC668;
constexpr uint32_t EFFECT_FILE[AV_SOUND_EFFECTS] = {230194};
constexpr uint32_t IMPACT_VAR_FIRST = 0xD2064289;
constexpr uint32_t IMPACT_VAR_SECOND = 0xD204D98E;
constexpr uint32_t CROWD_CHANCE = 6;

constexpr unsigned RING = 4;
// Twice the length of the ring. Below this limit the offset is at most 7, so CountImpact never
// needs more than four steps to empty the ring.
constexpr float RING_RESTART_WIDTHS = 8;

// The bucket at index is the oldest and begins at time start; the others follow it in ring order.
// The total always equals the sum of the buckets, and reciprocal must be kept at one over width.
struct Rate {
    uint32_t buckets[RING] = {};
    uint32_t index = 0;
    float width = AV_SOUND_RATE_WIDTH_START;
    float reciprocal = 1.0f / AV_SOUND_RATE_WIDTH_START;
    float start = 0;
    uint32_t total = 0;
};

struct State {
    Rate rate;
    // Gates just the impact table. While it is false, weapon kinds 1 to 7 find no file, but the
    // fixed files of kinds 8 to 14 still play.
    bool tableReady = false;
};

State& S() {
    static State s_state;
    return s_state;
}

// Neither AvSoundInit nor AvSoundFree resets this, so it outlasts a restart of the module.
std::atomic<bool> s_footstepMissLogged{false};

uint32_t Flags(uint32_t base, bool own) {
    return own ? base | FLAG_OWN : base;
}

SndVec3 At(const Coord3f& p) {
    return {p.x, p.y, p.z};
}

// Returns true even without a handle, because a fire-and-forget sound may hand none back. A null
// handle therefore says nothing about failure here, unlike in PlaySignalled.
bool PlayPath(const char16_t* path, uint32_t flags, const Coord3f& position, float value) {
    const HSound sound = P().playAt(path, flags, At(position), value);
    if (sound)
        P().release(sound);
    return true;
}

bool PlayFire(uint32_t file, const Coord3f& position, bool own, float value = 0) {
    // File 0 is the tables' mark for no sound.
    if (!file)
        return false;
    char16_t path[FILE_ID_PATH_CHARS];
    FileIdToPath(file, path);
    return PlayPath(path, Flags(FLAGS_FIRE, own), position, value);
}

struct Signal {
    uint32_t key;
    int32_t value;
};

// Plays a sound whose script variables are set before it is let go.
bool PlaySignalled(const char16_t* path, const Coord3f& position, float value, bool own,
                   std::span<const Signal> signals) {
    const HSound sound = P().playAt(path, Flags(FLAGS_SIGNALLED, own), At(position), value);
    // Without a handle no variable can be set, so this counts as a failure.
    if (!sound)
        return false;
    for (const Signal& s : signals)
        P().signal(sound, s.key, s.value);
    // Must stay after the loop: release closes the handle, and no variable can be sent through it
    // afterwards.
    P().release(sound);
    return true;
}

bool PlaySignalledFile(uint32_t file, const Coord3f& position, float value, bool own,
                       std::initializer_list<Signal> signals) {
    char16_t path[FILE_ID_PATH_CHARS];
    FileIdToPath(file, path);
    // The span only borrows the list's array, which lives until the caller's full expression ends,
    // so it is valid for the whole call.
    return PlaySignalled(path, position, value, own,
                         std::span<const Signal>(signals.begin(), signals.size()));
}

// Counts an impact in the ring of the last four bucket widths; the total after it.
uint32_t CountImpact() {
    Rate& r = S().rate;
    const float now = float(P().clock());
    const float since = now - r.start;
    // A clock that went back (or is not a number) starts the ring again.
    if (!(since >= 0) || since >= RING_RESTART_WIDTHS * r.width) {
        r.start = std::isfinite(now) ? now : 0;
        for (uint32_t& b : r.buckets)
            b = 0;
        r.total = 0;
        r.index = 0;
    }
    // After a restart, since still holds the old out-of-range value, so the offset stays 0 and the
    // impact lands in the first bucket of the new ring.
    uint32_t offset = 0;
    if (since >= 0 && since < RING_RESTART_WIDTHS * r.width)
        offset = uint32_t(std::floor(since * r.reciprocal));
    if (offset >= RING) {
        // Moves the ring on until the impact fits its last bucket. With a width of 1.5 and 6.5
        // elapsed the offset is 4: one step drops the oldest bucket from the total, start moves by
        // 1.5 and the offset becomes 3.
        for (uint32_t step = 0; step < offset - (RING - 1); ++step) {
            r.start += r.width;
            r.total -= r.buckets[r.index];
            r.buckets[r.index] = 0;
            r.index = (r.index + 1) % RING;
        }
        offset = RING - 1;
    }
    ++r.buckets[(r.index + offset) % RING];
    return ++r.total;
}

// One of the set bits, each as likely as the others.
uint32_t ChooseBit(uint32_t bits) {
    const uint32_t count = uint32_t(std::popcount(bits));
    // A single bit uses up no random draw.
    if (count > 1) {
        const uint32_t r = P().random() % count;
        // Each round clears the lowest set bit. For 0x5 and a draw of 1, the 0x1 goes and 0x4 is
        // left to be isolated below.
        for (uint32_t i = 0; i < r; ++i)
            bits &= bits - 1;
    }
    // Isolates the lowest set bit; an input of 0 stays 0.
    return bits & (~bits + 1);
}

uint32_t BitIndex(uint32_t bit) {
    return uint32_t(std::countr_zero(bit));
}

bool PlayModelKind(HModel model, uint32_t kind, const Coord3f& position, bool own) {
    const std::u16string file = AvSoundModelFile(model, kind);
    return !file.empty() && PlayPath(file.c_str(), Flags(FLAGS_FIRE, own), position, 0);
}

} // namespace
} // namespace avsound

void AvSoundInstall(const AvSoundProcs* procs) {
    avsound::s_soundProcs.Install(procs);
}

void AvSoundInit() {
    avsound::State& s = avsound::S();
    s.tableReady = true;
    // Comes before the two lines below because it puts the start width back; they then widen the
    // buckets to 1.5 and keep the reciprocal in step.
    s.rate = {};
    s.rate.width = AV_SOUND_RATE_WIDTH;
    s.rate.reciprocal = 1.0f / AV_SOUND_RATE_WIDTH;
}

void AvSoundFree() {
    avsound::S().tableReady = false;
}

std::u16string AvSoundModelFile(HModel model, uint32_t kind) {
    if (!model)
        return {};
    std::vector<std::u16string> files;
    avsound::P().modelFiles(model, kind, &files);
    if (files.empty())
        return {};
    // A lone file is taken without a draw. Otherwise the remainder picks: a draw of 5 among three
    // files gives index 2.
    const size_t pick = files.size() == 1 ? 0 : avsound::P().random() % files.size();
    return files[pick];
}

uint32_t AvSoundModelEventKind(uint32_t event) {
    return event < AV_SOUND_MODEL_EVENTS ? avsound::MODEL_EVENT_KINDS[event] : 0;
}

uint32_t AvSoundFootstepKind(uint32_t tileType, uint32_t gait, uint32_t foot) {
    // Gait 0 takes the place of gait 2, for which no kinds are listed, so it ends in 0 as well.
    if (gait == 0)
        gait = 2;
    if (tileType == 0 || gait > avsound::GAITS || foot > 1)
        return 0;
    // Used only as a range check, not to look anything up. Tile type 12, gait 10, foot 1 gives
    // 239, the last valid index; tile type 13 with gait 1 and foot 0 gives 240 and is turned away.
    const uint32_t index = 20 * (tileType - 1) + 2 * (gait - 1) + foot;
    if (index >= AV_SOUND_FOOTSTEP_KINDS)
        return 0;
    // Also keeps the lookup on a filled row, as row 11 of the table is zero.
    if (tileType == avsound::FOOTSTEP_SAME_AS_TILE2)
        tileType = 2;
    return gait == 1 ? avsound::FOOTSTEP_GAIT1[tileType - 1][foot] : 0;
}

uint32_t AvSoundImpactFile(uint32_t weaponKind, uint32_t materialBit) {
    // The popcount test turns away both 0 and combined bits, so BitIndex below yields one valid
    // column.
    if (!avsound::S().tableReady || weaponKind == 0 || weaponKind > avsound::TABLE_KINDS ||
        std::popcount(materialBit) != 1 || materialBit >= (1u << avsound::MATERIALS))
        return 0;
    return avsound::IMPACT_TABLE[weaponKind - 1][avsound::BitIndex(materialBit)];
}

// The listed item kinds map to weapon kinds 8 to 14, the ones with a fixed file. Anything else
// becomes kind 3, which sounds by material.
uint32_t AvSoundItemClass(uint32_t itemKind) {
    switch (itemKind) {
    case 3:
        return 9;
    case 4:
        return 12;
    case 5:
        return 13;
    case 6:
        return 8;
    case 7:
    case 13:
        return 10;
    case 8:
        return 14;
    case 11:
        return 11;
    default:
        return 3;
    }
}

uint32_t AvSoundImpactTotal() {
    // Reading does not move the ring on; old buckets drop out only when the next impact is
    // counted.
    return avsound::S().rate.total;
}

bool AvSoundPlayModelSound(HModel model, uint32_t event, const Coord3f& position, bool own) {
    const uint32_t kind = AvSoundModelEventKind(event);
    return kind && avsound::PlayModelKind(model, kind, position, own);
}

bool AvSoundPlayModelKind(HModel model, uint32_t kind, const Coord3f& position) {
    return avsound::PlayModelKind(model, kind, position, false);
}

bool AvSoundPlayFootstep(HModel model, uint32_t foot, uint32_t gait, uint32_t tileType,
                         const Coord3f& position, bool own) {
    const uint32_t kind = AvSoundFootstepKind(tileType, gait, foot);
    if (!kind) {
        if (UpcallFirstMiss(&avsound::s_footstepMissLogged))
            LogMsg(LOG_ERROR, "Agent sounds: no footstep sound for tile type %u, gait %u", tileType,
                   gait);
        return false;
    }
    return avsound::PlayModelKind(model, kind, position, own);
}

bool AvSoundPlayStepCue(uint32_t set, uint32_t statusBits, const Coord3f& position, bool own) {
    const int32_t quality = avsound::P().quality();
    // Quality below 1 silences all cues, quality 1 leaves the player's own, and 2 or more plays
    // everyone's.
    if (quality < 1 || (quality < 2 && !own) || set > 1)
        return false;
    for (uint32_t i = 0; i < std::size(avsound::STEP_CUE_BITS); ++i)
        if (statusBits & avsound::STEP_CUE_BITS[i])
            return avsound::PlayFire(avsound::STEP_CUE_FILE[set][i], position, own);
    return false;
}

bool AvSoundPlayImpact(HModel attacker, uint32_t weaponKind, uint32_t materialBits,
                       const Coord3f& position, float volume, bool firstSignal,
                       bool secondSignal, bool own) {
    // Refused before counting, so bad calls do not bring the crowd nearer. The check also keeps
    // weaponKind inside CROWD_FILE and FIXED_FILE.
    if (weaponKind >= AV_SOUND_WEAPON_KINDS || !materialBits) {
        LogMsg(LOG_ERROR, "Agent sounds: impact of weapon kind %u on materials 0x%x refused",
               weaponKind, materialBits);
        return false;
    }
    // The order of the conditions matters: counting comes first so that every accepted impact is
    // counted, and a draw is used only once 16 are reached and the weapon kind has a crowd file.
    // The crowd sound plays in addition to the impact's own.
    if (avsound::CountImpact() >= AV_SOUND_CROWD_IMPACTS && avsound::CROWD_FILE[weaponKind] &&
        avsound::P().random() % avsound::CROWD_CHANCE == 0) {
        char16_t path[FILE_ID_PATH_CHARS];
        FileIdToPath(avsound::CROWD_FILE[weaponKind], path);
        avsound::PlayPath(path, avsound::FLAGS_FIRE, position, volume);
    }
    // Chosen once, so the model's kinds and the table are searched for the same material.
    const uint32_t bit = avsound::ChooseBit(materialBits);
    const uint32_t index = avsound::BitIndex(bit);
    std::u16string modelFile;
    uint32_t file = 0;
    if (weaponKind != 0) {
        file = AvSoundImpactFile(weaponKind, bit);
    } else {
        // A bit past the ten materials has no row here and goes straight to the fallback kind.
        if (index < avsound::MATERIALS)
            for (uint32_t kind : avsound::OWN_IMPACT_KINDS[index])
                if (modelFile.empty())
                    modelFile = AvSoundModelFile(attacker, kind);
        if (modelFile.empty())
            modelFile = AvSoundModelFile(attacker, avsound::OWN_IMPACT_FALLBACK);
        // Last resort for weapon kind 0: an attacker without model sounds on bit 0x4 gets row 2,
        // column 2, which is 78981.
        if (modelFile.empty())
            file = AvSoundImpactFile(avsound::OWN_TABLE_KIND, bit);
    }
    // Reaches a file only for kinds 8 to 14; for the others the entry is 0 and the impact stays
    // silent.
    if (modelFile.empty() && !file)
        file = avsound::FIXED_FILE[weaponKind];
    if (modelFile.empty() && !file)
        return false;
    char16_t path[FILE_ID_PATH_CHARS];
    if (modelFile.empty())
        FileIdToPath(file, path);
    // Only the signals that are on are sent: a variable left alone keeps the script's own value.
    avsound::Signal signals[2];
    size_t count = 0;
    if (firstSignal)
        signals[count++] = {avsound::IMPACT_VAR_FIRST, 1};
    if (secondSignal)
        signals[count++] = {avsound::IMPACT_VAR_SECOND, 1};
    return avsound::PlaySignalled(modelFile.empty() ? path : modelFile.c_str(), position, volume,
                                  own, std::span<const avsound::Signal>(signals, count));
}

bool AvSoundPlayFlight(float flightTime, const Coord3f& start, const Coord3f& end, bool own) {
    const Coord3f at = {start.x + avsound::FLIGHT_POINT * (end.x - start.x),
                        start.y + avsound::FLIGHT_POINT * (end.y - start.y),
                        start.z + avsound::FLIGHT_POINT * (end.z - start.z)};
    // Whole milliseconds past the sound's lead-in, at least 100; a time that is not a number or
    // too long for the variable is held at the ends.
    float ms = (flightTime - 0.22f) * 1000.0f;
    // The negated test also catches NaN. A flight time of 1.22 gives about 1000, and 0.1 would be
    // negative and becomes 100.
    if (!(ms >= 100.0f))
        ms = 100.0f;
    // The limit rounds to 2^30 as a float, which still fits int32_t, so the cast below stays in
    // range even for an infinite time.
    ms = std::fmin(ms, float(std::numeric_limits<int32_t>::max() / 2));
    return avsound::PlaySignalledFile(avsound::FLIGHT_FILE, at, 0, own,
                                      {{avsound::FLIGHT_VAR, int32_t(ms)}});
}

bool AvSoundPlayHitFeedback(int32_t valueA, uint32_t bitsB, int32_t valueC,
                            const Coord3f& position, bool own) {
    // Sends the index of the highest set bit: 0x24 has 26 leading zeros, so 31 - 26 = 5. No bits
    // at all sends 0, the same as bit 0 alone.
    const int32_t high = bitsB ? int32_t(31 - std::countl_zero(bitsB)) : 0;
    return avsound::PlaySignalledFile(avsound::FEEDBACK_FILE, position, 0, own,
                                      {{avsound::FEEDBACK_VAR_A, valueA},
                                       {avsound::FEEDBACK_VAR_C, valueC},
                                       {avsound::FEEDBACK_VAR_B, high}});
}

bool AvSoundPlayEffect(uint32_t effect, const Coord3f& position, bool own) {
    if (effect >= AV_SOUND_EFFECTS) {
        LogMsg(LOG_ERROR, "Agent sounds: effect %u has no sound", effect);
        return false;
    }
    return avsound::PlayFire(avsound::EFFECT_FILE[effect], position, own);
}

bool AvSoundPlayFile(uint32_t file, const Coord3f& position, bool own) {
    return avsound::PlayFire(file, position, own);
}
