/*
 * Holds one shared record of the fight and turns it into calls to the sound scripts. AvMusicUpdate
 * adds up time, has ComputeDanger weigh the nearby sides, moves the in-combat flag and then writes
 * states and variables through the installed procs. Script callbacks and themes go through those
 * same procs, so a replacement table has to be installed before AvMusicInit and stay in place
 * until AvMusicShutdown; otherwise the callback is registered in one table and removed from
 * another.
 */
#include "agentview/avmusic.h"

#include "base/rtl/array.h"
#include "base/rtl/upcall.h"
#include "sound/snd.h"
#include "agentview/avapi.h"
#include "agentview/avcharview.h"
#include "agentview/avmap.h"
#include "agentview/avmgr.h"
#include "game/mission/mscliapi.h"

using IAgentView::CCharView;

namespace avmusic {

constexpr float TICK = 1.0f;
constexpr double COMBAT_WINDOW = 30.0;
constexpr double CALM_WINDOW = 5.0;
// Combat starts at 0.5 but calms at 0.1, and the gap keeps the music from flipping while the
// danger hovers around one value.
constexpr float START_DANGER = 0.5f;
constexpr float END_DANGER = 0.1f;
constexpr float SCRIPT_END_DANGER = 0.2f;
constexpr float HIGH_DANGER = 1.5f;
constexpr float ENEMY_RANGE = 2400.0f;
constexpr float ENEMY_FAR = 1200.0f;
constexpr uint32_t BOSS_WEIGHT = 4;
constexpr uint32_t FAR_DIVISOR = 3;
constexpr uint32_t QUERY_OWN = 0x0001F981;
constexpr uint32_t QUERY_ENEMY = 0x0001F808;
constexpr uint32_t BOSS_MARK = AV_CHAR_GLOW;

struct Theme {
    int32_t state;
    uint32_t argument;
};
// Indexed directly by theme number. The last entry sets state 0, while the others set state 4.
constexpr Theme THEMES[AV_MUSIC_THEMES] = {
    {4, 0x3060A72D}, {4, 0x30000644}, {4, 0xDEC204ED}, {4, 0x301455B5}, {4, 0x8F9F524F},
    {4, 0x38971ACC}, {4, 0x38AD32DA}, {4, 0x746F4345}, {4, 0x8F7126FE}, {4, 0x9CF5CEBB},
    {4, 0x30028B4E}, {4, 0xF87CE8BA}, {4, 0x36E8942E}, {4, 0x30034C44}, {4, 0x30079165},
    {4, 0x300BD686}, {4, 0x36F128D3}, {4, 0x3FC40204}, {4, 0x4896DB35}, {4, 0x5169B466},
    {4, 0x5A3C8D97}, {4, 0x5443E1CD}, {0, 0x3000074B},
};

constexpr AvMusicProcs DEFAULT_PROCS = {
    .setVariable = [](uint32_t key, int32_t value) { SndSetVariable(key, value); },
    .setState = SndSetStateVariables,
    .getState = SndGetStateVariable,
    .registerFunc = SndRegisterScriptFunc,
    .unregisterFunc = SndUnregisterScriptFunc,
};

constinit CUpcall<AvMusicProcs> s_procs(&DEFAULT_PROCS);

struct Music {
    float tick = 0;
    float danger = 0;
    bool inCombat = false;
    // Starts at the full window, so t < COMBAT_WINDOW fails until a first blow sets it to zero.
    double combatTime = COMBAT_WINDOW;
    // Scratch list for both enumerations in ComputeDanger; it holds nothing between calls.
    CArray<uint32_t> agents{64};
};

Music s_music;

const AvMusicProcs& P() {
    return s_procs.Get();
}

// The shown level of a character view; a level not yet reported counts as it stands.
uint32_t LevelOf(const CCharView* view) {
    return view->m_dataVisible.m_level;
}

// The enemies near the camera against the player's side; *boss when a boss is among them.
float ComputeDanger(bool* boss) {
    CArray<uint32_t>& agents = s_music.agents;
    uint32_t own = 0;
    agents.SetCount(0);
    ManagerEnumAgents(QUERY_OWN, &agents);
    for (unsigned i = 0; i < agents.Count(); ++i) {
        const auto* view = static_cast<const CCharView*>(ManagerFindCharAgent(agents[i]));
        if (view && (view->m_charFlags & AV_CHAR_PARTY_MARK))
            own += LevelOf(view);
    }
    // Own strength is at least 1, which keeps the division below defined when no party member is
    // found.
    if (own < 2)
        own = 1;
    uint32_t enemy = 0;
    agents.SetCount(0);
    ManagerEnumAgents(QUERY_ENEMY, &agents);
    for (unsigned i = 0; i < agents.Count(); ++i) {
        const auto* view = static_cast<const CCharView*>(ManagerFindCharAgent(agents[i]));
        if (!view)
            continue;
        const float distance = AvDistanceToCamera(view->m_position);
        // The negated test also drops a distance that is not a number; exactly 2400 is already out
        // of range.
        if (!(distance < ENEMY_RANGE))
            continue;
        uint32_t strength = LevelOf(view);
        if (view->m_charFlags & BOSS_MARK) {
            // The boss factor comes before the integer division by distance, and the order
            // matters: level 20 gives 80 / 3 = 26, while dividing first would give 6 * 4 = 24.
            strength *= BOSS_WEIGHT;
            *boss = true;
        }
        if (distance > ENEMY_FAR)
            strength /= FAR_DIVISOR;
        enemy += strength;
    }
    agents.SetCount(0);
    return float(enemy) / float(own);
}

} // namespace avmusic

void AvMusicInstall(const AvMusicProcs* procs) {
    avmusic::s_procs.Install(procs);
}

void AvMusicInit() {
    using avmusic::s_music;
    s_music.combatTime = avmusic::COMBAT_WINDOW;
    s_music.tick = 0;
    s_music.danger = 0;
    s_music.inCombat = false;
    s_music.agents.Reallocate(64, 0);
    avmusic::P().registerFunc(AvMusicOnScriptCheck, AV_MUSIC_SCRIPT_CHECK, 0);
}

void AvMusicShutdown() {
    avmusic::P().unregisterFunc(AV_MUSIC_SCRIPT_CHECK);
    avmusic::s_music.agents.Reallocate(0, 0);
}

void AvMusicUpdate(float dt) {
    using namespace avmusic;
    bool boss = false;
    s_music.tick += dt;
    // The tick keeps growing on an outpost, so the first update elsewhere can weigh the danger at
    // once.
    if (AvMapGetKind() == MISSION_MAP_OUTPOST) {
        s_music.danger = 0;
    } else if (s_music.tick >= TICK) {
        s_music.tick = 0;
        s_music.danger = ComputeDanger(&boss);
    }
    s_music.combatTime += dt;
    const double t = s_music.combatTime;
    const float danger = s_music.danger;
    // Starting needs alert, a blow within 30 s and enough danger together. Ending needs either no
    // alert and 30 s without a blow, or almost no danger and 5 s without one.
    if (!s_music.inCombat) {
        if (ManagerIsAlert() && t < COMBAT_WINDOW && danger >= START_DANGER)
            s_music.inCombat = true;
    } else if ((!ManagerIsAlert() && t >= COMBAT_WINDOW) ||
               (danger <= END_DANGER && t >= CALM_WINDOW)) {
        s_music.inCombat = false;
    }
    const AvMusicProcs& p = P();
    if (s_music.inCombat) {
        // Combat music starts from the quiet state alone, so a theme in state 4 is not cut off;
        // the branch below likewise ends nothing but combat music.
        if (p.getState() == AV_MUSIC_QUIET) {
            p.setVariable(AV_MUSIC_VAR_BOSS, 0);
            p.setVariable(AV_MUSIC_VAR_HIGH_DANGER, 0);
            p.setState(AV_MUSIC_COMBAT, 0);
        }
    } else if (p.getState() == AV_MUSIC_COMBAT) {
        p.setVariable(AV_MUSIC_VAR_BOSS, boss ? 1 : 0);
        p.setVariable(AV_MUSIC_VAR_HIGH_DANGER, danger >= HIGH_DANGER ? 1 : 0);
        p.setState(AV_MUSIC_QUIET, 0);
    }
    p.setVariable(AV_MUSIC_VAR_IN_COMBAT, s_music.inCombat ? 1 : 0);
}

void AvMusicResetCombatTime() {
    avmusic::s_music.combatTime = 0;
}

void AvMusicPlayTheme(uint32_t theme) {
    if (theme >= AV_MUSIC_THEMES)
        return;
    const avmusic::Theme& t = avmusic::THEMES[theme];
    avmusic::P().setState(t.state, int32_t(t.argument));
}

void AvMusicOnScriptCheck(int32_t) {
    using avmusic::s_music;
    // Accepts a danger of up to 0.2 and skips the 5 s wait, so a script can end combat music
    // earlier than the update would. The in-combat variable follows at the next AvMusicUpdate.
    if (s_music.inCombat && avmusic::P().getState() == AV_MUSIC_COMBAT &&
        s_music.danger <= avmusic::SCRIPT_END_DANGER) {
        s_music.inCombat = false;
        avmusic::P().setState(AV_MUSIC_QUIET, 0);
    }
}

float AvMusicDanger() {
    return avmusic::s_music.danger;
}

bool AvMusicInCombat() {
    return avmusic::s_music.inCombat;
}
