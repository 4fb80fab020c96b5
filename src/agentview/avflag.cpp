/*
 * Keeps one ghost pointer per flag index in a shared array and swaps ghosts as flags are shown and
 * hidden. Showing empties the old entry first, then makes a model at terrain height and stores it.
 * A ghost that ends by itself reports through its end callback, which empties the entry that held
 * it.
 */
#include "agentview/avflag.h"

#include "base/rtl/array.h"
#include "base/rtl/log.h"
#include "base/util/file.h"
#include "map/mapquery.h"
#include "agentview/avghost.h"
#include "agentview/avmgr.h"

#include <cmath>

namespace avflag {

constexpr uint32_t FLAG_MODEL_FILES[AV_FLAGS] = {254690, 254695, 254696, 254697,
                                           254695, 254695, 254695, 254695};
constexpr float FLAG_GROUND_SEARCH = 1.0f;

CArray<CGhost*> s_flagGhostArray;

void FlagOnEnd(CGhost* ghost) {
    for (CGhost*& entry : s_flagGhostArray)
        if (entry == ghost) {
            entry = nullptr;
            return;
        }
    LogMsg(LOG_ERROR, "Flags: a flag ghost ended that no flag shows");
}

// Destroys the flag's ghost; false when it had none.
bool FlagClear(uint32_t flag) {
    if (flag >= s_flagGhostArray.Count() || !s_flagGhostArray[flag])
        return false;
    CGhost* ghost = s_flagGhostArray[flag];
    // Emptied before the destroy, so the entry never points at a destroyed ghost.
    s_flagGhostArray[flag] = nullptr;
    if (AvGhostIsActive(ghost))
        AvGhostDestroy(ghost);
    return true;
}

} // namespace avflag

using namespace avflag;

void AvFlagShow(uint32_t flag, const AgentPoint& point) {
    if (flag >= AV_FLAGS) {
        LogMsg(LOG_ERROR, "Flags: there is no flag %u", unsigned(flag));
        return;
    }
    FlagClear(flag);
    if (!ManagerIsActive())
        return;
    // The array grows on demand: showing flag 2 first adds three null entries, 0 to 2, so the
    // store below is in range.
    while (s_flagGhostArray.Count() <= flag)
        s_flagGhostArray.Add(nullptr);
    char16_t path[FILE_ID_PATH_CHARS];
    FileIdToPath(FLAG_MODEL_FILES[flag], path);
    const Coord3f at = {point.x, point.y, MapGetAltitude(point, FLAG_GROUND_SEARCH)};
    CGhost* ghost = AvGhostCreateAtPoint(path, 0, INFINITY, at, GHOST_FLAG_NO_PRELOAD_WAIT);
    if (!ghost) {
        LogMsg(LOG_ERROR, "Flags: the ghost of flag %u cannot be made", unsigned(flag));
        return;
    }
    ghost->endCallback = FlagOnEnd;
    s_flagGhostArray[flag] = ghost;
}

bool AvFlagHide(uint32_t flag) {
    return FlagClear(flag);
}

CGhost* AvFlagGetGhost(uint32_t flag) {
    return flag < s_flagGhostArray.Count() ? s_flagGhostArray[flag] : nullptr;
}

void AvFlagShutdown() {
    s_flagGhostArray.Reallocate(0, 0);
}
