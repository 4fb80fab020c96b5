// Character animations: playing one of the character animations (or a sequence of its own) on a
// character view, handing it to the model when the view animates, choosing the movement and
// resting animations, what follows the end of each animation, the resting fidgets, the scripted
// animations of the game and the attack interval.
#pragma once

#include "agentview/avanimtable.h"
#include "agentview/avchartrigger.h"

#include <cstdint>

namespace IAgentView {
class CCharView;
}

// Sequence index of "no sequence".
constexpr int32_t AV_CHAR_SEQ_INDEX_NONE = -1;
// A sequence played this much faster than its natural length is played at natural length.
constexpr float AV_CHAR_ANIM_SCALE_LIMIT = 50.0f;

// ---- Decisions ----

// The direction sector 0..7 of a motion relative to the unit facing vector: 0 straight ahead,
// 4 straight back; 1..3 turn one way (c < 0), 5..7 the other.
uint32_t AvCharMoveSector(float vx, float vy, float fx, float fy);

struct AvCharMoveInput {
    float vx, vy;                   // velocity
    float fx, fy;                   // unit facing vector
    bool turningLeft, turningRight; // the base view's turning flags
    bool slowed;                    // shown status bit 0x8
    bool player;
    bool alert;
};
// The movement animation, CHAR_ANIMATION_NONE when not moving nor turning.
uint32_t AvCharMoveChoice(const AvCharMoveInput& in);

// The state word after animation `next` replaces `current` (CHAR_ANIMATION_NONE: none).
uint32_t AvCharAnimState(uint32_t state, int32_t current, uint32_t next);

// The speed factor that plays a sequence of natural length `natural` in `length` seconds
// (+infinity: natural). False when the factor would exceed the limit: *factor is then 1.
bool AvCharAnimSpeed(float natural, float length, float* factor);

// Seconds until the next fidget for a random fraction r in [0, 1).
float AvCharFidgetDelay(bool player, bool variations, float r);

// The sequence of a special status animation 1..5; 0 for any other.
uint32_t AvCharSpecialSequence(uint32_t kind);

// ---- Operations of the view ----

// Plays animation a with the sequence (index -1: none) stretched to length seconds.
void AvCharPlayAnimation(IAgentView::CCharView* view, uint32_t a, uint32_t sequenceId,
                         int32_t sequenceIndex, float length);
// The animation set's sequence for the view's stance at its natural length, or stretched.
void AvCharPlayFromSet(IAgentView::CCharView* view, uint32_t a);
void AvCharPlayStretched(IAgentView::CCharView* view, uint32_t a, float length);
// A sequence that is not an animation of the table, as the current animation's sequence.
void AvCharStartSequence(IAgentView::CCharView* view, uint32_t sequenceId, int32_t sequenceIndex,
                         float length);
// Hands a new or restarted sequence to the model and sets its end and footstep triggers.
void AvCharApplySequence(IAgentView::CCharView* view);

uint32_t AvCharMovementChoice(IAgentView::CCharView* view);
uint32_t AvCharRestingChoice(IAgentView::CCharView* view);
uint32_t AvCharNextChoice(IAgentView::CCharView* view);
// The resting choice played (and the fidget armed again for a player).
void AvCharPlayResting(IAgentView::CCharView* view);

// Fired triggers: the end of animation a, and the fidget.
void AvCharOnAnimationEnd(IAgentView::CCharView* view, uint32_t a);
void AvCharOnFidget(IAgentView::CCharView* view);
void AvCharArmFidget(IAgentView::CCharView* view);

// The game's scripted animations: a sequence (its variant; 0 random) played once or looping.
void AvCharPlayScripted(IAgentView::CCharView* view, uint32_t sequenceId, bool looping,
                        uint32_t variant);
void AvCharEndScripted(IAgentView::CCharView* view);
// An emote or gesture: the sequence's variant (0: random) played as the animation at its natural
// length; false, nothing played, when the model has no such sequence.
bool AvCharPlayEmote(IAgentView::CCharView* view, uint32_t animation, uint32_t sequenceId,
                     uint32_t variant);
// The special status animation of a character created with status bit 0x1000.
void AvCharStartSpecialStatus(IAgentView::CCharView* view);
// False (logged) when either value is 0: the attack timing keeps what it had.
bool AvCharSetAttack(IAgentView::CCharView* view, float interval, float modifier);
