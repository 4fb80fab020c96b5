// What a character view does when the status word it shows changes: the material and animations
// of the status bits, the carried objects and put-away weapon, the status model, and death and
// resurrection. Death shows in two stages: the dead bit makes the view stop being a target, let
// go of what it holds and mark itself dying; its next queue step finishes every pending action
// and plays the fall. Loot dropped by a character waits, hidden, until its source's death shows:
// the pairs {item, source} are kept here.
#pragma once

#include <cstdint>

namespace IAgentView {
class CCharView;
}

constexpr uint32_t AV_CHAR_STATUS_CARRIED = 0x7FFF0000;
// The model's material variant while status bit 0x4 is set.
constexpr uint32_t AV_CHAR_MATERIAL_VARIANT_STATUS = 3;
constexpr uint32_t AV_CHAR_STATUS_MODEL_FILE = 195371;
constexpr uint32_t AV_CHAR_TEAM_MARKER_FILE = 14930;
// Link flags of the status model and the team marker.
constexpr uint32_t AV_CHAR_LINK_FLAGS_FIXED = 3;

// UI notices of the controlled character's death.
enum : uint32_t {
    UI_MSG_AGENT_PLAYER_EVENT = 0x1000008b, // its fall has ended
    UI_MSG_AGENT_PLAYER_DEATH = 0x1000008c, // it got up again
};

// The shown status becomes the word; what changed is shown and the windows are told.
void AvCharApplyStatus(IAgentView::CCharView* view, uint32_t status);
// The death step of the action queue: the second stage of death.
void AvCharCarryOutDeath(IAgentView::CCharView* view);
// Links the model of status bit 0x200.
void AvCharLinkStatusModel(IAgentView::CCharView* view);

// The item must not show before the source's death is shown; a later pairing of the same item
// replaces its source.
void AvCharPairItem(uint32_t item, uint32_t source);
// Every item paired with the source appears; its pairs go.
void AvCharReleasePairedItems(uint32_t source);
unsigned AvCharPairCount();
void AvCharPairShutdown();
