/*
 * Answers the world map's questions about missions by combining constant-table records with the
 * live state of the mission, character and guild services. Those reads go through the procedure
 * table that GmMapQuery() returns, so a test can swap all the sources at once. Record lookups by
 * mission id go through one bounds-checked helper, and its null turns into an empty answer: no
 * rectangle, no flags, no faction or a point at infinity. Apart from the installed table and two
 * log flags nothing is kept, so an answer holds only for the state at the time of the call.
 */
#include "ui/game/map/gmmaphelpers.h"

#include "base/rtl/err.h"
#include "base/rtl/log.h"
#include "base/rtl/upcall.h"
#include "map/map.h"
#include "game/char/chcliapi.h"
#include "game/char/chclinote.h"
#include "const/const.h"
#include "game/guild/gucliapi.h"
#include "game/mission/mscliapi.h"

#include <atomic>
#include <limits>

namespace gmmaphelpers {

std::atomic<bool> s_chapterMissLogged;
std::atomic<bool> s_badMissionLogged;

// The guild service keeps the location holders' level from their table's last message.
bool DefFrontValue(uint32_t* count) {
    *count = GuildCliGetHolderLevel();
    return true;
}
// A mask without any chapter bit: for a non-PvP character GmMapGetPortList then adds no chapter
// port, and so leaves out chapter 0's port as well.
uint32_t NullChapterAccess() {
    if (UpcallFirstMiss(&s_chapterMissLogged))
        LogMsg(LOG_ERROR, "World map: no chapter access; the port list offers no chapter port");
    return 0;
}

constexpr GmMapQueryProcs s_defaults = {
    .ConstMissionGet = ConstMissionGet,
    .ConstMissionGetChapterData = ConstMissionGetChapterData,
    .MapGetRect = MapGetRect,
    .MissionCliGetMap = MissionCliGetMap,
    .MissionCliGetWorld = MissionCliGetWorld,
    .MissionCliIsObserver = MissionCliIsObserver,
    .MissionCliGetChapterAccess = NullChapterAccess,
    .CharCliGetMissionMapBits = CharCliGetMissionMapBits,
    .CharCliChallengeGetActive = CharCliChallengeGetActive,
    .CharCliIsPvpCharacter = CharCliIsPvpCharacter,
    .GuildCliGetEventCount = DefFrontValue,
};
// constinit puts the defaults in place before any dynamic initialiser runs, so a query made during
// start-up already finds a table.
constinit CUpcall<GmMapQueryProcs> s_api(&s_defaults);

constexpr float INF = std::numeric_limits<float>::infinity();
// Infinity cannot collide with a real answer, because table coordinates are 32-bit integers and
// stay finite as floats.
constexpr Coord2f NOWHERE = {INF, INF};
constexpr uint32_t LOCATION_KIND_NAME_ONLY = 2;
constexpr uint32_t LOCATION_KIND_NONE = 14;
constexpr uint32_t LOCATION_KIND_ICON_A = 17;
constexpr uint32_t LOCATION_KIND_ICON_B = 18;
constexpr uint32_t FRONTIER_WORLD = 2;
constexpr uint32_t PVP_HOME_WORLD = 3;
constexpr uint32_t MISSION_BY_ITS_PORTS = 857;
constexpr float LABEL_ABOVE_POINT = 35.0f;

// The range check comes before the table call, so the marker MISSIONS and wild ids read from other
// records never reach ConstMissionGet. Callers must still test for null.
const ConstMissionClientData* Mission(uint32_t mission) {
    if (mission >= MISSIONS)
        return nullptr;
    return GmMapQuery().ConstMissionGet(mission);
}

// An area counts as absent only when all four words are 0; {0, 0, 10, 10} is a real area at the
// map's corner.
bool IsZero(const uint32_t (&r)[4]) {
    return !r[0] && !r[1] && !r[2] && !r[3];
}

// In a game map the game-area rectangle comes first, in an outpost the outpost area.
Rect2u ChooseRect(const ConstMissionClientData& m) {
    // Every kind other than the outpost counts as a game map. The other area steps in when the
    // preferred one is absent, and if both are absent the result is all 0, which callers read as
    // no rectangle.
    const bool inGame = GmMapQuery().MissionCliGetMap() != MISSION_MAP_OUTPOST;
    const uint32_t(&first)[4] = inGame ? m.gameArea : m.outpostArea;
    const uint32_t(&second)[4] = inGame ? m.outpostArea : m.gameArea;
    const uint32_t(&r)[4] = IsZero(first) ? second : first;
    return {r[0], r[1], r[2], r[3]};
}

// One bit per mission id, 32 to a word: id 857 is bit 25 of word 26. The length test must stand
// before the array read; an id past the end counts as undiscovered.
bool MissionMapBit(uint32_t id) {
    uint32_t words = 0;
    const uint32_t* bits = GmMapQuery().CharCliGetMissionMapBits(&words);
    return bits && id / 32 < words && (bits[id / 32] >> (id % 32) & 1);
}

// The chapter's port mission, MISSIONS when it has none or the table lacks the chapter.
uint32_t ChapterPort(uint32_t chapter) {
    // Port words above MISSIONS, such as 0xffffffff, are folded into MISSIONS too, so callers have
    // a single value to test.
    const ConstMissionChapterData* data = GmMapQuery().ConstMissionGetChapterData(chapter);
    return data && data->portMission < MISSIONS ? data->portMission : MISSIONS;
}

// Unlike the other chapters' ports, this one is added without asking whether the character has
// discovered it.
void AddChapterZeroPort(CArray<uint32_t>* list) {
    const uint32_t port = ChapterPort(0);
    if (port != MISSIONS)
        list->Add(port);
}

} // namespace gmmaphelpers

void GmMapQueryInstall(const GmMapQueryProcs* procs) {
    gmmaphelpers::s_api.Install(procs);
}
const GmMapQueryProcs& GmMapQuery() {
    return gmmaphelpers::s_api.Get();
}

Coord2f GmMapWorldToMap(const Rect2u& rect, const Coord2f& p) {
    // Only the rectangle's corner enters the result below; the scale is fixed and does not stretch
    // to the rectangle's size. Game y grows upward and map y downward, hence the distance from the
    // top edge m[3]. With the corner at (100, 200) and game bounds -9600, -4800, 9600, 4800, the
    // game point (0, 0) lands at 100 + 9600/96 = 200 and 200 + 4800/96 = 250.
    if (!(rect.x0 < rect.x1 && rect.y0 < rect.y1))
        return {float(rect.x0), float(rect.y0)};
    float m[4] = {};
    GmMapQuery().MapGetRect(m);
    return {float(rect.x0) + (p.x - m[0]) / GM_MAP_GAME_UNITS_PER_UNIT,
            float(rect.y0) + (m[3] - p.y) / GM_MAP_GAME_UNITS_PER_UNIT};
}

Rect2u GmMapGetMissionRect(uint32_t mission) {
    const ConstMissionClientData* m = gmmaphelpers::Mission(mission);
    return m ? gmmaphelpers::ChooseRect(*m) : Rect2u{};
}

Coord2f GmMapGetMissionPoint(const Rect2u& rect, uint32_t mission) {
    // The current map's rectangle is only a gate here: an empty or inverted one means no point,
    // but its values do not shift the result.
    if (mission >= MISSIONS || rect.x1 <= rect.x0 || rect.y1 <= rect.y0)
        return gmmaphelpers::NOWHERE;
    const ConstMissionClientData* m = gmmaphelpers::Mission(mission);
    if (!m || m->world != GmMapQuery().MissionCliGetWorld())
        return gmmaphelpers::NOWHERE;
    // One nonzero coordinate is enough to count as a position. The lift can take y below 0: (0,
    // 10) gives (0, -25). The rectangle centre further down is not lifted.
    if (m->iconX || m->iconY)
        return {float(m->iconX), float(m->iconY) - gmmaphelpers::LABEL_ABOVE_POINT};
    const Rect2u r = gmmaphelpers::ChooseRect(*m);
    if (!r.x0 && !r.y0 && !r.x1 && !r.y1)
        return gmmaphelpers::NOWHERE;
    // Sums in 64 bits: table values near the top of the range must not wrap.
    return {float((uint64_t(r.x0) + r.x1) / 2), float((uint64_t(r.y0) + r.y1) / 2)};
}

uint32_t GmMapGetLocationFlags(uint32_t mission) {
    const ConstMissionClientData* r = gmmaphelpers::Mission(mission);
    uint32_t id = mission;
    // Only one step is followed, so records that name each other cannot loop. id moves along with
    // r, because the discovery bit and the quest comparison below must concern the successor and
    // not the mission asked about.
    if (r && (r->missionFlags & GM_MISSION_FLAG_SUCCESSOR)) {
        id = r->linkedMission;
        r = gmmaphelpers::Mission(id);
        if (!r && UpcallFirstMiss(&gmmaphelpers::s_badMissionLogged))
            LogMsg(LOG_ERROR, "World map: mission %u stands for a missing successor %u", mission,
                   id);
    }
    if (!r)
        return 0;

    uint32_t candidates;
    switch (r->mapType) {
    case gmmaphelpers::LOCATION_KIND_NAME_ONLY:
        candidates = GM_MAP_LOCATION_NAME;
        break;
    case gmmaphelpers::LOCATION_KIND_NONE:
        candidates = 0;
        break;
    case gmmaphelpers::LOCATION_KIND_ICON_A:
    case gmmaphelpers::LOCATION_KIND_ICON_B:
        candidates = GM_MAP_LOCATION_ICON;
        break;
    default:
        candidates = GM_MAP_LOCATION_TRAVEL | GM_MAP_LOCATION_ICON | GM_MAP_LOCATION_NAME;
    }

    const bool undiscovered =
        !(r->missionFlags & GM_MISSION_FLAG_ALWAYS_KNOWN) && !gmmaphelpers::MissionMapBit(id);
    // A kind that would show an icon but has no position is hidden as a whole, losing its travel
    // flag and name too. The name-only kind has no icon candidate, so it needs no position.
    const bool hidden = (r->missionFlags & GM_MISSION_FLAG_NEVER_SHOWN) || undiscovered ||
                        ((candidates & GM_MAP_LOCATION_ICON) && !r->iconX && !r->iconY);
    uint32_t flags = hidden ? 0 : candidates & (GM_MAP_LOCATION_TRAVEL | GM_MAP_LOCATION_ICON);
    // The active quest's map keeps its name even while it is hidden.
    if ((candidates & GM_MAP_LOCATION_NAME) && (!hidden || id == GmMapGetQuestMission()))
        flags |= GM_MAP_LOCATION_NAME;
    return flags;
}

uint32_t GmMapGetLocationFaction(uint32_t mission) {
    const ConstMissionClientData* m = gmmaphelpers::Mission(mission);
    if (!m || m->world != gmmaphelpers::FRONTIER_WORLD)
        return GM_MAP_FACTION_NONE;
    // The order decides: a fixed faction wins over the threshold, and a threshold of 0 means the
    // location has no moving holder, so the front value is not even asked for.
    if (m->faction != GM_MAP_FACTION_NONE)
        return m->faction;
    if (!m->factionThreshold)
        return GM_MAP_FACTION_NONE;
    uint32_t front = 0;
    if (!GmMapQuery().GuildCliGetEventCount(&front))
        return GM_MAP_FACTION_NONE;
    // Reaching the threshold is enough for A: with a threshold of 500, a front of 499 gives B and
    // 500 gives A.
    return front < m->factionThreshold ? GM_MAP_FACTION_B : GM_MAP_FACTION_A;
}

uint32_t GmMapFactionToColorId(uint32_t faction) {
    switch (faction) {
    case GM_MAP_FACTION_A:
        return 1;
    case GM_MAP_FACTION_B:
        return 2;
    default:
        return 5;
    }
}

uint32_t GmMapGetQuestMission() {
    uint32_t quest = 0, map = MISSIONS;
    // The returned MISSIONS never equals the id of an existing record, so callers can compare it
    // with a mission id without checking for a quest first.
    if (!GmMapQuery().CharCliChallengeGetActive(&quest, nullptr, &map) || map >= MISSIONS)
        return MISSIONS;
    return map;
}

bool GmMapShowsFootprints(uint32_t mapKind, uint32_t missionFlags) {
    return mapKind != MISSION_MAP_OUTPOST && !(missionFlags & GM_MISSION_FLAG_NO_FOOTPRINTS);
}

void GmMapGetPortList(uint32_t sourceWorld, CArray<uint32_t>* list) {
    ASSERTMSG(list, "portList");
    // Emptied before any early return, so a bad world or an observer leaves no entries from a
    // previous call.
    list->SetCount(0);
    if (sourceWorld >= WORLDS) {
        LogMsg(LOG_ERROR, "World map: port list asked for world %u", sourceWorld);
        return;
    }
    const GmMapQueryProcs& api = GmMapQuery();
    if (api.MissionCliIsObserver())
        return;
    list->SetCount(list->Count() + 5, list->Count());

    if (!api.CharCliIsPvpCharacter()) {
        const uint32_t access = api.MissionCliGetChapterAccess();
        // Counts down so that the highest chapter is listed first, and stops before 0, whose
        // access bit is not consulted.
        for (uint32_t chapter = CHAPTERS - 1; chapter >= 1; --chapter) {
            if (!(access & (1u << chapter)))
                continue;
            const uint32_t port = gmmaphelpers::ChapterPort(chapter);
            if (port != MISSIONS && gmmaphelpers::MissionMapBit(port))
                list->Add(port);
        }
        // Chapter 0's port comes last and only follows another port; alone it would not be
        // offered.
        if (list->Count())
            gmmaphelpers::AddChapterZeroPort(list);
    } else if (sourceWorld != gmmaphelpers::PVP_HOME_WORLD) {
        gmmaphelpers::AddChapterZeroPort(list);
    }

    const ConstMissionClientData* special =
        gmmaphelpers::Mission(gmmaphelpers::MISSION_BY_ITS_PORTS);
    if (!special || !gmmaphelpers::MissionMapBit(gmmaphelpers::MISSION_BY_ITS_PORTS))
        return;
    // The special mission is offered once, at the end, if any listed port shares its world. The
    // return right after Add keeps it from being added again for a second match.
    for (unsigned i = list->Count(); i-- > 0;) {
        const ConstMissionClientData* listed = gmmaphelpers::Mission((*list)[i]);
        if (listed && listed->world == special->world) {
            list->Add(gmmaphelpers::MISSION_BY_ITS_PORTS);
            return;
        }
    }
}
