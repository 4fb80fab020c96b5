// The quest-complete window: when the character completes a quest or a mission, or earns a
// reward, it plays a short animation of a medal, trophy or reward model in its own view on the
// game screen, shows the completion notes and a rewards blurb that fade in and out, and echoes
// them to the chat. The game screen makes it on the first of its messages; it then handles
// them itself and ends once the animation is over and no text is left. Every word of a
// message is the server's: counts, medals and pointers are checked, and a bad one is logged.
#pragma once

#include "event/frame/frame.h"

#include <cstdint>

enum : uint32_t {
    UI_MSG_QUEST_COMPLETE = 0x10000150,
    UI_MSG_QUEST_COMPLETE_2 = 0x10000151,
    UI_MSG_QUEST_COMPLETE_MEDAL = 0x10000152,
    UI_MSG_QUEST_COMPLETE_MISSION = 0x10000153,
    UI_MSG_QUEST_COMPLETE_LOCATION = 0x10000154,
    GM_QUEST_CHILD_NOTES = 0,
    GM_QUEST_CHILD_REWARDS = 1,
    GM_QUEST_TIMER_ANIMATION = 0,
    GM_QUEST_TIMER_NOTES = 1,
    GM_QUEST_TIMER_REWARDS = 2,
    GM_QUEST_TIMER_CHECK = 3,
    GM_QUEST_REWARD_SIMPLE = 4,
    GM_QUEST_COMPLETION_PRIMARY = 1,
    GM_QUEST_COMPLETION_SECONDARY = 2,
};

// What the window calls: the model and its light, the drawing, and the game's data.
// Only tests install their own. The default, `s_questDefaults` in `gmquestcomplete.cpp`, calls the
// real services.
struct GmQuestCompleteProcs {
    HANDLE (*ModelCreate)(uint32_t fileId); // null when the file cannot be made a model
    void (*ModelPlay)(HANDLE model, uint32_t sequence);
    // The length of the model's first sequence with the id; false when it has none.
    bool (*SequenceSeconds)(HANDLE model, uint32_t sequence, float* seconds);
    HANDLE (*LightCreate)();
    void (*Release)(HANDLE handle);
    void (*Render)(uint32_t frame, HANDLE model, HANDLE light, float seconds);
    // The current mission's kind and name text; false when it has no record.
    bool (*Mission)(uint32_t* kind, uint32_t* nameText);
    bool (*PartyStateBit4)();
    uint32_t (*MedalName)(uint32_t medal); // text id
    void (*DisplayCoded)(uint32_t channel, const char16_t* coded);
};
// Null puts the defaults back.
void GmQuestCompleteInstall(const GmQuestCompleteProcs* procs);

int GmQuestCompleteProc(const FrameMsgHdr* hdr, void* param1, void* param2);
