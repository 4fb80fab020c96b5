/*
 * Routes what the agent-view modules ask of the views through one replaceable record of functions;
 * the default record sends triggers to the manager's views and the rest to the character,
 * selection and item code.
 */
#include "agentview/avviews.h"

#include "base/rtl/upcall.h"
#include "agentview/aveffect.h"
#include "agentview/avitem.h"
#include "agentview/avmgr.h"
#include "agentview/avselect.h"

namespace {

// The view manager is always there to ask.
bool DeliverTrigger(uint32_t agent, IAgentView::CTrigger* trigger) {
    IAgentView::CAgentView* view = ManagerFindAgent(agent);
    if (!view)
        return false;
    view->OnAgentEvent(trigger);
    return true;
}

constexpr AvViewProcs NULL_VIEWS = {
    .deliverTrigger = DeliverTrigger,
    .charChange = AvCharApplyChange,
    .selectRefreshAgent = AvSelectRefreshAgent,
    .itemAppear = AvItemAppear,
};

// Initialised at compile time, so the default record is in place before any start-up code asks for
// it.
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
