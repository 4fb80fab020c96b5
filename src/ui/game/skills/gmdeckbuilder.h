// The deck builder: the window in which the player picks the skills of the controlled character
// and of its heroes. It shows whose skills are edited (chosen in the hero roster), the secondary
// profession, the attributes, the eight skill-bar slots and the skills that may go on the bar;
// skills go onto the bar by dragging them from the list. On codex maps the list holds the skills
// of a deck dealt from a seed instead of the character's own. Skill, attribute and profession
// ids come from services and files: one out of range is skipped and logged.
#pragma once

#include "base/rtl/array.h"
#include "event/frame/frame.h"
#include "ui/game/skills/gmskillbar.h"

#include <cstdint>
#include <vector>

class CBitArray;
struct ConstSkillData;

// Children of the window.
enum : uint32_t {
    DECK_CHILD_ATTRIBS = 0,
    DECK_CHILD_SECONDARY = 1,
    DECK_CHILD_SEPARATOR = 2,
    DECK_CHILD_CAPTION = 3,
    DECK_CHILD_ROSTER = 4,
    DECK_CHILD_SKILLS = 5,
    DECK_CHILD_TEMPLATES = 6,
};
// Children of the attribute panel.
enum : uint32_t {
    DECK_ATTRIB_CHILD_LIST = 0,
    DECK_ATTRIB_CHILD_HEADER = 1,
};
// Children of the skill panel.
enum : uint32_t {
    DECK_SKILLS_CHILD_MODE = 0,
    DECK_SKILLS_CHILD_VIEW = 1, // its page is the bar descriptions panel
    DECK_SKILLS_CHILD_BAR = 2,
    DECK_SKILLS_CHILD_LIST = 3,
    DECK_SKILLS_CHILD_EMPTY = 4,   // present while the list is empty
    DECK_SKILLS_CHILD_OUTPOST = 5, // present while the map is a game map
};
// The bar descriptions panel: icon i and text DECK_BAR_TEXT_FIRST + i for slot i.
constexpr uint32_t DECK_BAR_TEXT_FIRST = 8;
constexpr uint32_t DECK_BAR_SLOTS = 8;

// The message the window sends its panels.
enum : uint32_t { DECK_PANEL_MSG_SET_AGENT = 70 }; // p1: agent id, 0 none

// What the window broadcasts (p1: the shown agent, the value; 0 on closing) and answers (p2:
// UiMsgDeckBuilderAgent* out, the shown agent); the skill bar's slots hear them.
enum : uint32_t {
    UI_MSG_DECK_BUILDER_AGENT = GM_SKILL_BAR_UI_MSG_DECK_BUILDER_OPENED,
    UI_MSG_DECK_BUILDER_QUERY = GM_SKILL_BAR_UI_MSG_DECK_BUILDER_AGENT,
};

// Preferences the window keeps its look in.
enum : uint32_t {
    DECK_PREF_FLAG_ATTRIBS_OPEN = 11,
    DECK_PREF_FLAG_LIST_MODE = 12, // set: bar and list; clear: bar descriptions
    DECK_PREF_FLAG_ATTRIB_HINT = 49,
};

// The remembered selection: slot 0 the controlled character, 1 to 7 the first seven heroes.
constexpr uint32_t DECK_SELECTION_SLOTS = 8;
constexpr uint32_t DECK_NO_SLOT = DECK_SELECTION_SLOTS;
// A sealed deck this large or larger always keeps its professions apart.
constexpr size_t DECK_SEALED_WHOLE_LIMIT = 1001;

// The professions offered as secondary, in menu order: the current secondary, and every other
// profession but none and the primary whose bit is allowed. Ids of 11 and more are not offered.
std::vector<uint32_t> DeckBuilderSecondaryChoices(uint32_t primary, uint32_t secondary,
                                                  uint32_t allowedBits);
// Whether a skill of a sealed deck of `deckSize` skills is listed for a character.
bool DeckBuilderSealedShows(const ConstSkillData& skill, uint32_t primary, uint32_t secondary,
                            bool allProfessions, size_t deckSize);
// The mode button's image: 0 plain, 1 hovered, 2 pressed, 3 pressed and hovered.
uint32_t DeckBuilderModeButtonImage(bool hovered, bool pressed);

// The skills the list holds for an agent, one entry per copy.
struct DeckBuilderListQuery {
    uint32_t agent;
    uint32_t seed, count; // a sealed deck for the controlled character when seed is nonzero
    bool allProfessions;
};
void DeckBuilderListSkills(const DeckBuilderListQuery& query, std::vector<uint32_t>* out);
// The skill listed for a skill: its PvP variant under the current mission's PvP rules.
uint32_t DeckBuilderShownSkill(uint32_t skill);
// The remembered selection slot of an agent; DECK_NO_SLOT for none.
uint32_t DeckBuilderSelectionSlot(uint32_t agent);

// What the window asks of the services. The defaults call them; tests install their own.
// Only tests install their own. The default, `s_dbDefaults` in `gmdeckbuilder.cpp`, calls the real
// services.
struct DeckBuilderProcs {
    FrameProc roster; // the hero roster control
    uint32_t (*controlledAgent)();
    int32_t (*heroIndex)(uint32_t agent);     // among the active heroes; -1 for no hero
    uint32_t (*heroPoolWord)(uint32_t agent); // the sixth word of the hero's pool entry
    uint32_t (*primary)(uint32_t agent);
    uint32_t (*secondary)(uint32_t agent);
    uint32_t (*professionBits)(uint32_t agent);
    const char16_t* (*agentName)(uint32_t agent); // coded, may be null
    void (*setSecondary)(uint32_t agent, uint32_t profession);
    uint32_t (*map)(); // nonzero in a game map
    bool (*missionKind5)();
    bool (*codexMap)();
    bool (*pvpRules)(); // mission flag 0x40000 or mission type 4
    bool (*enumOwned)(uint32_t* cursor, uint32_t* skill, uint32_t* copies);
    const CBitArray* (*unlocks)(); // the account's unlocked skills; may be null
    uint32_t (*barSlot)(uint32_t agent, uint32_t hotKey);
    const ConstSkillData* (*skill)(uint32_t skill);
    void (*sealedDeck)(CArray<uint32_t>* out, uint32_t seed, uint32_t count);
    uint32_t (*pointsAvail)(uint32_t agent);
    uint32_t (*pointsTotal)(uint32_t agent);
    const char16_t* (*description)(uint32_t skill, uint32_t agent); // coded; agent 0: plain
    void (*displayCoded)(uint32_t channel, const char16_t* coded);
};
void DeckBuilderInstall(const DeckBuilderProcs* procs); // null puts the defaults back

int DeckBuilderProc(const FrameMsgHdr* hdr, void* param1, void* param2);
int DeckBuilderAttribPanelProc(const FrameMsgHdr* hdr, void* param1, void* param2);
int DeckBuilderSkillPanelProc(const FrameMsgHdr* hdr, void* param1, void* param2);
int DeckBuilderBarPanelProc(const FrameMsgHdr* hdr, void* param1, void* param2);
int DeckBuilderModeButtonProc(const FrameMsgHdr* hdr, void* param1, void* param2);
