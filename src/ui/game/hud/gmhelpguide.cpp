/*
 * Keeps two bounded most-recent-first lists, one of maps and one of skills, in a single heap
 * context that must be created before anything is recorded. The Find functions check for the
 * context, then the id range, then let HelpBringToFront reorder the list, and broadcast only if it
 * changed. The getters copy entries out, so callers hold no pointer into the context.
 */
#include "ui/game/hud/gmhelpguide.h"

#include "base/rtl/log.h"
#include "base/rtl/mem.h"
#include "base/rtl/upcall.h"
#include "event/frame/frame.h"

#include <atomic>
#include <new>

namespace gmhelpguide {

// Both lists are short and bounded, so a fixed array kept most-recent-first does the job.
struct HelpGuideContext {
    HelpRecentMission missions[HELP_RECENT_MISSIONS_MAX];
    uint32_t missionCount;
    uint32_t skills[HELP_RECENT_SKILLS_MAX];
    uint32_t skillCount;
};
// Null while no context exists; recording and resetting are then refused, and the getters return
// 0.
HelpGuideContext* s_helpContext = nullptr;

void HelpDefBroadcast(uint32_t msg) {
    FrameBroadcastMsg(msg, nullptr, nullptr);
}
constexpr HelpGuideProcs s_helpDefaults = {.broadcast = HelpDefBroadcast};
constinit CUpcall<HelpGuideProcs> s_helpProcs(&s_helpDefaults);

std::atomic<bool> s_helpMissContext;
bool HelpHaveContext() {
    if (s_helpContext)
        return true;
    if (UpcallFirstMiss(&s_helpMissContext))
        LogMsg(LOG_ERROR, "Help guide: used without a game-screen context; ignored");
    return false;
}

// Moves the matching entry to the front, or inserts a new one there (dropping the oldest when
// full). False when the entry was already first: nothing changed.
template <class T, class Eq>
bool HelpBringToFront(T* items, uint32_t* count, uint32_t max, const T& item, Eq eq) {
    uint32_t at = 0;
    while (at < *count && !eq(items[at], item))
        ++at;
    // The count test tells a match at the front from an empty list, where at is also 0 but the
    // item still has to be inserted.
    if (at == 0 && *count > 0)
        return false;
    if (at == *count) {
        if (*count < max)
            ++*count;
        // A new item takes the last slot: a fresh one while there is room, otherwise the oldest
        // entry's, which the shift overwrites.
        at = *count - 1;
    }
    // Entries before the slot move down by one, the last first so that none is lost. Bringing C
    // forward in A, B, C, D gives C, A, B, D. The item must not refer into the list, since it is
    // read only after the shift.
    for (uint32_t i = at; i > 0; --i)
        items[i] = items[i - 1];
    items[0] = item;
    return true;
}

template <class T> uint32_t HelpCopyOut(const T* items, uint32_t count, T* out, uint32_t max) {
    uint32_t n = 0;
    for (; n < count && n < max; ++n)
        out[n] = items[n];
    return n;
}

} // namespace gmhelpguide

void HelpGuideInstall(const HelpGuideProcs* procs) {
    using namespace gmhelpguide;
    s_helpProcs.Install(procs);
}

void HelpGuideCreateContext() {
    using namespace gmhelpguide;
    if (s_helpContext) {
        LogMsg(LOG_ERROR, "Help guide: context created twice; the old one is kept");
        return;
    }
    // The empty braces zero both counts, so the lists start empty. The memory comes from MemAlloc
    // and therefore goes back through MemFree.
    s_helpContext = new (MemAlloc(sizeof(HelpGuideContext), 0, MEM_HERE)) HelpGuideContext{};
}

void HelpGuideResetContext() {
    using namespace gmhelpguide;
    // Empties both lists in place without a broadcast; the context itself stays allocated.
    if (HelpHaveContext())
        *s_helpContext = HelpGuideContext{};
}

void HelpGuideDestroyContext() {
    using namespace gmhelpguide;
    if (!s_helpContext)
        return;
    MemFree(s_helpContext);
    s_helpContext = nullptr;
}

void GmHelpGuideFindMission(uint32_t missionId, uint32_t missionMap) {
    using namespace gmhelpguide;
    if (!HelpHaveContext())
        return;
    if (missionId >= MISSIONS || missionMap > MISSION_MAP_GAME) {
        LogMsg(LOG_ERROR, "Help guide: map %u (kind %u) out of range; not recorded",
               unsigned(missionId), unsigned(missionMap));
        return;
    }
    // Id and kind together identify an entry, so one id under two kinds takes two places.
    const auto same = [](const HelpRecentMission& a, const HelpRecentMission& b) {
        return a.missionId == b.missionId && a.missionMap == b.missionMap;
    };
    if (HelpBringToFront(s_helpContext->missions, &s_helpContext->missionCount,
                         HELP_RECENT_MISSIONS_MAX, HelpRecentMission{missionId, missionMap}, same))
        s_helpProcs.Get().broadcast(UI_MSG_HELP_RECENT_MISSIONS);
}

void GmHelpGuideFindSkill(uint32_t skillId) {
    using namespace gmhelpguide;
    if (!HelpHaveContext())
        return;
    if (skillId >= SKILLS) {
        LogMsg(LOG_ERROR, "Help guide: skill %u out of range; not recorded", unsigned(skillId));
        return;
    }
    const auto same = [](uint32_t a, uint32_t b) { return a == b; };
    if (HelpBringToFront(s_helpContext->skills, &s_helpContext->skillCount, HELP_RECENT_SKILLS_MAX,
                         skillId, same))
        s_helpProcs.Get().broadcast(UI_MSG_HELP_RECENT_SKILLS);
}

uint32_t HelpGuideGetRecentMissions(HelpRecentMission* out, uint32_t max) {
    using namespace gmhelpguide;
    // Tests the pointer directly instead of calling HelpHaveContext, so reading without a context
    // logs nothing.
    return s_helpContext
               ? HelpCopyOut(s_helpContext->missions, s_helpContext->missionCount, out, max)
               : 0;
}

uint32_t HelpGuideGetRecentSkills(uint32_t* out, uint32_t max) {
    using namespace gmhelpguide;
    return s_helpContext ? HelpCopyOut(s_helpContext->skills, s_helpContext->skillCount, out, max)
                         : 0;
}
