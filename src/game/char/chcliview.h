// What the character client asks of the agent views: one record of procedures that the
// assembly installs once the views exist. The null record does nothing and logs once; it never
// pretends a view exists.
#pragma once

#include <cstdint>

#include "map/mappoint.h"

// Character-data setters that only store a value in the agent's view data.
enum CharCliViewData : uint32_t {
    CHAR_VIEW_DATA_VALUE = 0,      // agent value kind 11
    CHAR_VIEW_DATA_CLEAR_LINKS,    // kind 12 (value unused)
    CHAR_VIEW_DATA_GLOW,           // kind 29
    CHAR_VIEW_DATA_WORD0,          // kind 30
    CHAR_VIEW_DATA_WORD0_AND_PLAY, // kind 31
    CHAR_VIEW_DATA_BYTE5,          // kind 65
    CHAR_VIEW_DATA_BYTE7,          // kind 66
    CHAR_VIEW_DATA_MARK_CHANGED,   // kind 19 (value unused)
};

// Installed by the assembly (`main/seams_views.cpp`); tests install their own. The default,
// `NULL_VIEWS` in `chcliview.cpp`, fails each call and logs once.
struct CharCliViewProcs {
    void (*createNpcView)(uint32_t agent, uint32_t classId);
    void (*createPlayerView)(uint32_t agent, uint32_t classId, uint32_t playerId);
    void (*destroyAgent)(uint32_t agent);
    void (*resetCharData)(uint32_t agent);
    void (*setControlledAgent)(uint32_t agent);
    // Numbered actions and effects of a character view; unused values are 0.
    void (*queueAction)(uint32_t action, uint32_t agent, uint32_t a, uint32_t b, uint32_t c);
    void (*queueActionFloat)(uint32_t action, uint32_t agent, float value);
    void (*queuePointAction)(uint32_t agent, const AgentPoint& point, float value, uint32_t a,
                             uint32_t b, uint32_t c);
    void (*queueEffect)(uint32_t effect, uint32_t agent, uint32_t a, uint32_t b);
    void (*queueEffectFloat)(uint32_t effect, uint32_t agent, float value);
    void (*queueControlledEffect10)(const AgentPoint& point, uint32_t agent, uint32_t a, uint32_t b,
                                    uint32_t c);
    void (*gadgetTrigger14)(uint32_t agent, uint32_t a, uint32_t b);
    void (*gadgetTrigger15)(uint32_t agent, const AgentPoint& point, float value, uint32_t a,
                            uint32_t b, uint32_t c);
    // Bars: 0 energy, 1 health.
    void (*setBarValue)(uint32_t agent, uint32_t bar, float value);
    void (*setBarRate)(uint32_t agent, uint32_t bar, float rate);
    void (*setBarFlagValue)(uint32_t agent, uint32_t bar, uint32_t value);
    void (*setBarTarget)(uint32_t agent, uint32_t source, uint32_t bar, float value,
                         uint32_t source2, uint32_t flag);
    void (*setBarRange)(uint32_t agent, uint32_t bar, float a, float b);
    void (*setFloatStat)(uint32_t agent, uint32_t source, float value, uint32_t source2,
                         uint32_t index);
    void (*setEnergy)(uint32_t agent, uint32_t zero, float value);
    void (*setCharData)(CharCliViewData what, uint32_t agent, uint32_t value);
    void (*setLevel)(uint32_t agent, uint32_t level, bool levelUp);
    void (*setModelClass)(uint32_t agent, uint32_t classId);
    void (*refreshComposite)(uint32_t agent);
    void (*updateComposite)(uint32_t agent);
    void (*setStateFlags)(uint32_t agent, uint32_t flags, bool update);
    void (*resetStatus)(uint32_t agent, uint32_t value);
    void (*setBaseAndModifier)(uint32_t agent, float base, float modifier);
    void (*setVisible)(uint32_t agent, uint32_t flag);
    void (*setProfessions)(uint32_t agent, uint32_t primary, uint32_t secondary);
    void (*playLipSyncSound)(uint32_t agent, const char16_t* path, uint32_t mode);
    void (*mannequinBuild)(uint32_t slot, uint32_t appearance, uint32_t count,
                           const uint32_t* parts, const uint32_t* partValues,
                           const uint32_t* partBytes);
    void (*mannequinClear)(uint32_t slot);
    void (*mannequinSet)(uint32_t slot, const float position[3], const float facing[2]);
    bool (*testDebugFlags)(uint32_t bits);
    // Runs the callback at once or once the views are ready for it.
    void (*runDeferred)(void (*callback)());
    // The first word of the local player's composite summary; false when there is none.
    bool (*compositeGetSummary)(uint32_t* summary);
    // The observer's marker target, shown at its position.
    void (*placeMarker)(uint32_t marker);
    // Selects the agent as the manual target (0 clears it).
    void (*setTarget)(uint32_t agent);
    // The agent the user chose as target, 0 when none.
    uint32_t (*getManualTarget)();
};

// Null puts the null record back.
void CharCliViewInstall(const CharCliViewProcs* procs);
void CharCliViewReset();
const CharCliViewProcs& CharCliViews();
// The null record, for tests that override a few procedures.
const CharCliViewProcs& CharCliViewNull();
