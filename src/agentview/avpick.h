// Pointing at an agent with the mouse and stepping through the agents around the controlled
// character with the targeting keys. Both run over the view manager's views: picking keeps the
// cursor-near marks on the way; cycling remembers the agents already visited so that the next
// step goes on where the last one stopped. Interactive context only.
#pragma once

#include "base/rtl/math.h"
#include "agentview/avview.h"

#include <cstdint>

// A cycle score above this is no score.
constexpr float AV_CYCLE_SCORE_MAX = 4500.0f;

// The score of a view at (x, y) for a query weight w, seen from the origin facing `facing`
// (radians): the angle off the facing, the distance and the weight. False when there is none
// (too far, or a position that is not a number).
bool AvCycleScore(const Coord2f& origin, float facing, const Coord2f& at, float weight,
                  float* score);

// The view under a screen point (clip units, -1..1), or null.
IAgentView::CAgentView* ManagerPickAgent(uint32_t query, const Coord2f& screen);
// Its agent id, 0 for none.
uint32_t AvPickAgent(uint32_t query, const Coord2f& screen);

IAgentView::CAgentView* ManagerCycleFirst(uint32_t query);
IAgentView::CAgentView* ManagerCycleNext(uint32_t query);
IAgentView::CAgentView* ManagerCyclePrev(uint32_t query);
// direction: +1 to the right on screen, -1 to the left.
IAgentView::CAgentView* ManagerCycleScreen(uint32_t query, int direction);
void ManagerCycleReset();
// Takes a view that is going away out of the cycle.
void ManagerCycleForget(IAgentView::CAgentView* view);
// The agent the last step returned; null when none.
IAgentView::CAgentView* ManagerCycleCurrent();
