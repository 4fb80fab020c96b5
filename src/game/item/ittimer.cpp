/*
 * Keeps expiries in due order and drives them from one agent timer, scheduled for the front node.
 * Starting inserts a node in order; each firing removes the front node, schedules the next and
 * then calls Expire. Cancelling withdraws a node by its object, and deletion goes through a
 * function that empties the queue first.
 */
#include "game/item/ittimer.h"

#include <cstdint>

#include "game/item/itcli_local.h"

CItemTimer::~CItemTimer() {
    if (!m_list.empty())
        ItemCliReport("!m_list.Head()");
    AgentTimerUnschedule(this);
}

void CItemTimer::Reschedule() {
    if (!m_list.empty())
        AgentTimerSchedule(this, m_list.front().due);
    else if (IsQueued())
        AgentTimerUnschedule(this);
}

void CItemTimer::OnTimer() {
    if (m_list.empty()) {
        ItemCliReport("node");
        return;
    }
    // Copied and removed before Expire runs, because Expire may delete the timer; no member may be
    // touched after that call.
    const Node node = m_list.front();
    m_list.erase(m_list.begin());
    Reschedule();
    Expire(node.object, node.argument);
}

void ItemTimerStart(CItemTimer* timer, uintptr_t object, uint32_t delayMs, uint32_t argument) {
    if (!delayMs) {
        timer->Expire(object, argument);
        return;
    }
    // The agent clock orders due times by their signed distance: a longer delay would read
    // as past due, so it waits as long as the clock can hold.
    if (delayMs > uint32_t(INT32_MAX))
        delayMs = uint32_t(INT32_MAX);
    const CItemTimer::Node node = {AgentGetTime() + delayMs, object, argument};
    size_t at = 0;
    // The signed difference keeps the order when the clock wraps: due 0xFFFFFFF0 stays ahead of
    // 0x10, as the difference is -32. Stopping at equal times puts the newest first.
    while (at < timer->m_list.size() && int32_t(timer->m_list[at].due - node.due) < 0)
        ++at;
    timer->m_list.insert(timer->m_list.begin() + long(at), node);
    if (at == 0)
        AgentTimerSchedule(timer, node.due);
}

void ItemTimerCancel(CItemTimer* timer, uintptr_t object) {
    for (size_t i = 0; i < timer->m_list.size(); ++i) {
        if (timer->m_list[i].object != object)
            continue;
        const CItemTimer::Node node = timer->m_list[i];
        timer->m_list.erase(timer->m_list.begin() + long(i));
        if (i == 0)
            timer->Reschedule();
        timer->CancelNotice(node.object, node.argument);
        return;
    }
}

void ItemTimerClearAndDelete(CItemTimer* timer) {
    std::vector<CItemTimer::Node> nodes;
    // Emptying the list first keeps the destructor from reporting pending nodes.
    nodes.swap(timer->m_list);
    for (const CItemTimer::Node& node : nodes)
        timer->CancelNotice(node.object, node.argument);
    delete timer;
}
