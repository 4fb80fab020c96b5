/*
 * Gives callers one table of agent view procedures and a built-in table for when none is
 * installed. AvViewInstall sets the s_views slot, and callers fetch the current table through
 * AvViews for each use. In the built-in table only itemAppear reports a miss here; the other
 * entries are real functions that work on whatever the view manager holds.
 */
#include "qv/agentview/avviews.h"

#include "base/rtl/log.h"
#include "base/rtl/upcall.h"
#include "qv/agentview/aveffect.h"
#include "qv/agentview/avmgr.h"
#include "qv/agentview/avselect.h"

#include <atomic>

namespace {

std::atomic<bool> s_missLogged{false};

void ViewMiss() {
    if (UpcallFirstMiss(&s_missLogged))
        LogMsg(LOG_ERROR, "Agent views: no view manager is installed; agents have no views");
}

// The view manager is always there to ask.
bool DeliverTrigger(uint32_t agent, IAgentView::CTrigger* trigger) {
    // An unknown agent is an ordinary outcome: the trigger is dropped and false tells the caller
    // so.
    IAgentView::CAgentView* view = ManagerFindAgent(agent);
    if (!view)
        return false;
    view->OnAgentEvent(trigger);
    return true;
}

// Without item views there is nothing to show: the item stays hidden.
void NullItemAppear(IAgentView::CAgentView*) {
    ViewMiss();
}

constexpr AvViewProcs NULL_VIEWS = {
    .deliverTrigger = DeliverTrigger,
    .charChange = AvCharApplyChange,
    .selectRefreshAgent = AvSelectRefreshAgent,
    .itemAppear = NullItemAppear,
};

constinit CUpcall<AvViewProcs> s_views(&NULL_VIEWS);

} // namespace

void AvViewInstall(const AvViewProcs* procs) {
    s_views.Install(procs);
}
const AvViewProcs& AvViews() {
    return s_views.Get();
}
const AvViewProcs& AvViewNull() {
    return s_views.Null();
}
