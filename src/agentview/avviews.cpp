#include "qv/agentview/avviews.h"

#include "base/rtl/upcall.h"
#include "qv/agentview/aveffect.h"
#include "qv/agentview/avitem.h"
#include "qv/agentview/avmgr.h"
#include "qv/agentview/avselect.h"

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
