/*
 * Keeps a list of the agents already announced to the UI, so that a removal is posted just for an
 * agent that was reported before. A report turns the view's sequence and animation into coded
 * text, lists the agent if it is new and posts the four words; forgetting one agent and stopping
 * altogether share one removal path.
 */
#include "agentview/avanimmon.h"

#include "agentview/avcharanim.h"
#include "agentview/avcharview.h"
#include "agentview/avmgr.h"
#include "agentview/avseq.h"
#include "base/rtl/array.h"
#include "base/rtl/str.h"
#include "game/char/chcliapi.h"
#include "game/svc/svc.h"
#include "text/coded.h"

using IAgentView::CCharView;

namespace avanimmon {

struct State {
    CArray<uint32_t> agents; // reported and not yet removed
};
State s_mon;

int Find(uint32_t agent) {
    for (unsigned i = 0; i < s_mon.agents.Count(); ++i)
        if (s_mon.agents[i] == agent)
            return int(i);
    return -1;
}

void Remove(unsigned index) {
    // The id is copied out first because the slot no longer stands for this agent after the
    // removal.
    const uint32_t agent = s_mon.agents[index];
    s_mon.agents.RemoveAtUnordered(index);
    if (!s_mon.agents.Count())
        s_mon.agents.Reallocate(0, 0);
    SvcPostUiValue(UI_MSG_AGENT_ANIM_REMOVED, agent);
}

} // namespace avanimmon

void AvAnimMonitorReport(const CCharView* view) {
    using namespace avanimmon;
    if (!view || !ManagerGetDebugAgent())
        return;
    // One buffer serves both texts in turn: the sequence is coded into its own array before the
    // animation overwrites it.
    char16_t text[32];
    CArray<char16_t> sequence;
    if (view->m_seqId == AV_SEQ_NONE)
        StrCopy(text, u"-", 32);
    else
        StrPrintf(text, 32, u"0x%08X", view->m_seqId);
    TextBufferAppendLiteral(&sequence, text);
    CArray<char16_t> animation;
    if (view->m_animation < 0 || uint32_t(view->m_animation) >= CHAR_ANIMATIONS)
        StrCopy(text, u"-", 32);
    else
        StrPrintf(text, 32, u"%d", view->m_animation);
    TextBufferAppendLiteral(&animation, text);
    const char16_t* name = CharCliAgentGetName(view->m_agentId);
    if (Find(view->m_agentId) < 0)
        s_mon.agents.Add(view->m_agentId);
    // Three of the words are pointers, two of them into local arrays that die when this function
    // returns.
    const uintptr_t words[4] = {view->m_agentId, uintptr_t(name ? name : u""),
                                uintptr_t(sequence.Ptr()), uintptr_t(animation.Ptr())};
    SvcPostUi(UI_MSG_AGENT_ANIM_REPORT, words);
}

void AvAnimMonitorForget(uint32_t agent) {
    using namespace avanimmon;
    if (const int i = Find(agent); i >= 0)
        Remove(unsigned(i));
}

void AvAnimMonitorStop() {
    while (avanimmon::s_mon.agents.Count())
        avanimmon::Remove(avanimmon::s_mon.agents.Count() - 1);
}

unsigned AvAnimMonitorCount() {
    return avanimmon::s_mon.agents.Count();
}
