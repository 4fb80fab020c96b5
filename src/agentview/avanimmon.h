// The animation monitor's feed: while the debug-agent switch is on, every character view reports
// the sequence and animation it starts to the game screen's monitor window, and its removal when
// the view goes or the switch is turned off.
#pragma once

#include <cstdint>

namespace IAgentView {
class CCharView;
}

// A monitored agent's state {agent, name, sequence, animation} (coded texts).
constexpr uint32_t UI_MSG_AGENT_ANIM_REPORT = 0x10000015;
// The agent id of a monitored agent that is no longer shown.
constexpr uint32_t UI_MSG_AGENT_ANIM_REMOVED = 0x10000016;

// Reports the view's current sequence and animation when the switch is on.
void AvAnimMonitorReport(const IAgentView::CCharView* view);
// The agent's row goes, when it was reported.
void AvAnimMonitorForget(uint32_t agent);
// Every reported agent's row goes (the switch was turned off).
void AvAnimMonitorStop();
// Agents reported and not yet removed.
unsigned AvAnimMonitorCount();
