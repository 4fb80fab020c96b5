/*
 * Connects the observer windows to the game through one table of functions. Small adapters convert
 * mission entries and constant data into the plain types the windows use, and the other slots
 * point straight at client functions. Callers reach the table through ObSvc(), and ObSvcInstall
 * can put another in its place.
 */
#include "base/rtl/random.h"
#include "base/rtl/time.h"
#include "base/rtl/upcall.h"
#include "game/char/chcliapi.h"
#include "const/const.h"
#include "const/constchar.h"
#include "game/mission/mscliconfig.h"
#include "pref/pref.h"
#include "ui/game/camera/gmcam.h"
#include "ui/game/pvp/observe/obgame.h"

void ObGameFromMissionEntry(const MissionObserveEntry& e, ObserveGame* out) {
    *out = {};
    // The reset above leaves teams that the loop does not reach at their default values instead of
    // those of a previous game.
    out->gameKey = e.gameKey;
    out->missionId = e.a;
    out->minutesRunning = e.b;
    out->type = e.c;
    out->subType = e.d;
    out->unread = e.e;
    out->teamCount = e.teamCount;
    // Bounded by both array sizes, so neither side is overrun if the two limits differ.
    for (uint32_t i = 0; i < OB_TEAMS && i < MISSION_OBSERVE_TEAMS; ++i) {
        const MissionObserveTeam& t = e.teams[i];
        ObserveTeam& o = out->teams[i];
        o.colorId = t.byte1;
        o.flag = t.flag0;
        o.hasTabard = t.flag1;
        o.tabard = {t.byte2, t.byte3, t.byte4, t.byte5, t.byte6, t.value, t.value2};
        o.name = t.name;
    }
}

namespace obsvc {

uint32_t ListCount() {
    return MissionCliGetListCount();
}
bool ListEntry(uint32_t index, ObserveGame* out) {
    // On a missing entry the result is false and *out keeps its old content; FindGame does the
    // same.
    const MissionObserveEntry* e = MissionCliGetListEntry(index);
    if (e)
        ObGameFromMissionEntry(*e, out);
    return e != nullptr;
}
bool FindGame(uint32_t key, ObserveGame* out) {
    const MissionObserveEntry* e = MissionCliFindListEntry(key);
    if (e)
        ObGameFromMissionEntry(*e, out);
    return e != nullptr;
}
bool MissionInfo(uint32_t mission, uint32_t* mapType, uint32_t* observerIcon, uint32_t* name) {
    // The three outputs are written only when the mission is found.
    const ConstMissionClientData* m = ConstMissionGet(mission);
    if (!m)
        return false;
    *mapType = m->mapType;
    *observerIcon = m->observerIcon;
    *name = m->name;
    return true;
}

constexpr ObSvcProcs s_defaults = {
    .requestList = MissionCliRequestObserveList,
    .listCount = ListCount,
    .listEntry = ListEntry,
    .findGame = FindGame,
    .observeGame = MissionCliObserveGame,
    .prefGetFlag = PrefGetFlag,
    .prefSetFlag = PrefSetFlag,
    .randomUnsigned = RandomUnsigned,
    .clockMs = TimeGetClockMs,
    .missionInfo = MissionInfo,
    .teamSecondaryColor = ConstColorGetTeamSecondary,
    .camGetModeSetting = GmCamGetModeSetting,
    .camSetMode = GmCamSetMode,
    .sendObserveFlag = CharCliSendObserveFlag,
};
// constinit makes the table ready before dynamic initialisation, so start-up code elsewhere can
// already call ObSvc().
constinit CUpcall<ObSvcProcs> s_svc(&s_defaults);

} // namespace obsvc

void ObSvcInstall(const ObSvcProcs* procs) {
    obsvc::s_svc.Install(procs);
}

const ObSvcProcs& ObSvc() {
    return obsvc::s_svc.Get();
}
