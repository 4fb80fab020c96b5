// What the agent-view modules ask of the views themselves: one record of procedures. By default
// triggers go to the views that the view manager holds and character-data changes to the
// agent's character view (else to the agent's record in the table), the selection refresh to the
// selection and an item's appearance to the item views.
#pragma once

#include <cstdint>

namespace IAgentView {
class CAgentView;
class CTrigger;
} // namespace IAgentView

// Changes of a character's data that a character view takes over when the agent has one.
enum AvCharChangeKind : uint32_t {
    AV_CHAR_CHANGE_GUILD = 0,         // word: guild index; colours re-applied when it changed
    AV_CHAR_CHANGE_GUILD_REFRESH,     // word: guild index; colours re-applied always
    AV_CHAR_CHANGE_LEVEL,             // word: level, set at once
    AV_CHAR_CHANGE_LEVEL_UP,          // word: level, shown by the level-up effect
    AV_CHAR_CHANGE_PROFESSIONS,       // word: primary, word2: secondary
    AV_CHAR_CHANGE_BAR_CHANGE,        // source, bar, value: change, word: skill, flags
    AV_CHAR_CHANGE_DAMAGE,            // source, value: amount, word: skill, flags
    AV_CHAR_CHANGE_BAR_RANGE,         // bar, value, rate
    AV_CHAR_CHANGE_BAR_VALUE,         // bar, value: second value
    AV_CHAR_CHANGE_BAR_MAX,           // bar, word: maximum in points
    AV_CHAR_CHANGE_BAR_RATE,          // bar, rate: second-value rate
    AV_CHAR_CHANGE_ENERGY,            // bar, value: change
    AV_CHAR_CHANGE_STATUS_SET,        // word: status
    AV_CHAR_CHANGE_STATUS_UPDATE,     // word: status
    AV_CHAR_CHANGE_TEAM_COLOUR,       // word: team colour id
    AV_CHAR_CHANGE_SPECIAL_ANIMATION, // word: special status animation index
    AV_CHAR_CHANGE_STATUS_KIND,       // word: status kind
    AV_CHAR_CHANGE_KINDS
};

struct AvCharChange {
    AvCharChangeKind kind;
    uint32_t bar;
    uint32_t source;
    uint32_t word;
    uint32_t word2;
    uint32_t flags;
    float value;
    float rate;
};

// Only tests install their own. The default is `NULL_VIEWS` in `avviews.cpp`.
struct AvViewProcs {
    // Hands a fired trigger to the agent's view; false when the agent has no view.
    bool (*deliverTrigger)(uint32_t agent, IAgentView::CTrigger* trigger);
    // Applies the change to the agent's character view (by default the character views' own);
    // false when it has none.
    bool (*charChange)(uint32_t agent, const AvCharChange& change);
    // Re-applies the selection marks of the agent (its team colour changed).
    void (*selectRefreshAgent)(uint32_t agent);
    // Shows an item view that waited for its source with the appearance effect.
    void (*itemAppear)(IAgentView::CAgentView* itemView);
};

// Null puts the null record back.
void AvViewInstall(const AvViewProcs* procs);
const AvViewProcs& AvViews();
const AvViewProcs& AvViewNull();
