// The effect panel: the effects on one agent as a grid of square icons, or, in its upkeep
// form, the effects the agent maintains on others. Icons appear with a floater, stand in a
// fixed order of sort groups, blink as a timed effect runs out, and answer clicks by selecting
// the caster or announcing the effect to the party.
#pragma once

#include "event/frame/frame.h"
#include "game/char/chcliapi.h"
#include "game/char/chclinote.h"

#include <cstdint>

// Panel styles.
enum : uint32_t {
    EFFECT_STYLE_FIXED_SIZE = 0x1000, // the panel takes the size it is given
    EFFECT_STYLE_UPKEEP = 0x2000,     // maintained effects instead of effects on the agent
    EFFECT_STYLE_SMALL = 0x4000,      // icons made with style 0x1300
};
// Panel messages.
enum : uint32_t {
    GM_EFFECT_MSG_SET_AGENT = 70,     // p1 = agent id
    GM_EFFECT_MSG_SET_ICON_SIZE = 71, // p1 = float*
};
// Icon messages and notifications.
enum : uint32_t {
    GM_EFFECT_ICON_MSG_ACTIVATE = 70,
    GM_EFFECT_ICON_MSG_CORNER = 71,   // p1 = corner flags
    GM_EFFECT_ICON_MSG_INSTANCE = 72, // p1 = const CharCliBuffTarget*
    GM_EFFECT_ICON_NOTIFY_ACTIVATE = 6,
    GM_EFFECT_ICON_NOTIFY_REMOVE = 7,
};
// Child codes of the panel.
enum : uint32_t {
    CTL_EFFECT_MISSION = 1,
    CTL_EFFECT_VALUE = 2,
    CTL_EFFECT_MORALE = 3,
    CTL_EFFECT_SKILL_FIRST = 4,
    CTL_EFFECT_UPKEEP_FIRST = 0x1000004,
    CTL_EFFECT_ICON_END = 0x2000004, // codes from here on are never icons
};
constexpr uint32_t GM_EFFECT_ID_LIMIT = 0x1000000; // skill and buff ids below this get icons
constexpr uint32_t GM_EFFECT_GROUP_UNSORTED = 14;
constexpr uint32_t GM_EFFECT_SKILL_MISSION = 1912; // stands for the mission status
constexpr uint32_t GM_EFFECT_SKILL_CALL = 2854;    // announced with agent call 8
constexpr float GM_EFFECT_ICON_SIZE = 52.0f;

// Corner flags.
enum : uint32_t {
    GM_EFFECT_CORNER_RIGHT = 0x1,
    GM_EFFECT_CORNER_BOTTOM = 0x2,
    GM_EFFECT_CORNER_TALL = 0x4,
};

// The sort group of an icon code; skillType answers the type word of a skill's record.
uint32_t GmEffectSortGroup(uint32_t code, uint32_t (*skillType)(uint32_t skill));

// The blink timer of a skill icon.
struct GmEffectTimer {
    float longest = 0, elapsed = 0, duration = 0, nextBlink = 0;
    float opacity = 1;
    bool running = false;
    // False when a shorter time than the running one is left (ignored).
    bool Start(float remaining);
    // Advances by dt seconds; true while it runs on.
    bool Advance(float dt);
};

// The panel's size for its icons (panels without EFFECT_STYLE_FIXED_SIZE).
Coord2f GmEffectMeasure(float w, float h, float iconSize, uint32_t icons);
// The place of icon i of n in a panel of the size, from the corner the flags name.
Rect2f GmEffectIconRect(uint32_t i, float w, float h, float iconSize, uint32_t corner);

// The mission status icon: what it is shown from, and what it shows.
struct GmEffectMission {
    uint32_t missionId;
    uint32_t kind;  // of the mission record: 5 and 6 can be completed
    uint32_t type;  // 0 plain; 2, 4, 5 and 6 use medals
    uint32_t flags; // of the mission record
    bool inBitsCD;  // the mission id is in mission bit sets C and D
    uint32_t areaFlag, areaCount;
};
struct GmEffectMissionLook {
    uint32_t image;       // 0 or 1
    bool bullet;          // the counter bullet shows
    uint32_t bulletValue; // area flag + area count
    uint32_t bulletColor;
    bool countShown; // the count text shows the area count
    uint32_t text;   // the tooltip's text id
};
GmEffectMissionLook GmEffectMissionStatus(const GmEffectMission& m);

// What a skill icon keeps of one effect.
struct GmEffectInstance {
    uint32_t effectId;
    uint32_t caster;
    int32_t levelKey;
};
// The panel's and icons' state (tests).
struct GmEffectIconInfo {
    uint32_t group;
    uint32_t shownLevel;
    uint32_t instances;
    GmEffectTimer timer;
};
bool GmEffectGetIconInfo(uint32_t iconFrame, GmEffectIconInfo* out);

// What the panel asks of the character service, the agent views, the chat window and the help
// guide. The counter bullet control is not built yet: the mission icon works its figures out but
// shows no bullet. A null skill image procedure leaves icons without an image (logged once).
// Only tests install their own. The default, `s_defaults` in `gmeffect.cpp`, calls the real
// services.
struct GmEffectProcs {
    const CharCliBuffSource* (*enumSource)(uint32_t agent, uint32_t* index);
    const CharCliBuffTarget* (*enumTarget)(uint32_t agent, uint32_t* index);
    uint32_t (*agentValue)(uint32_t agent); // 0: none
    uint32_t (*morale)(uint32_t agent);     // 100: neutral
    uint32_t (*skillType)(uint32_t skill);  // the type word of the skill's record; 0 unknown
    uint32_t (*nowMs)();                    // the game clock
    bool (*validView)(uint32_t agent);
    uint32_t (*controlledAgent)();
    bool (*announceKeyDown)();
    void (*sendAgentCall)(uint32_t code, uint32_t agent);
    void (*announceEffect)(uint32_t agent, uint32_t skill);  // client message 0x25
    void (*announceUpkeep)(uint32_t source, uint32_t buffId); // 0x24
    void (*stopUpkeep)(uint32_t buffId);                      // 0x30
    void (*broadcast)(uint32_t msg, void* data);
    void (*helpGuideFindSkill)(uint32_t skill);
    bool (*tooltipsOff)(); // flag preference 51
    void (*missionState)(GmEffectMission* out);
    FrameProc skillImageProc;
    const char16_t* (*agentName)(uint32_t agent); // coded; null when unknown
};
void GmEffectInstall(const GmEffectProcs* procs); // null puts the defaults back

int GmEffectProc(const FrameMsgHdr* hdr, void* param1, void* param2);
int GmEffectSkillIconProc(const FrameMsgHdr* hdr, void* param1, void* param2);
int GmEffectUpkeepIconProc(const FrameMsgHdr* hdr, void* param1, void* param2);
int GmEffectSpecialIconProc(const FrameMsgHdr* hdr, void* param1, void* param2);
