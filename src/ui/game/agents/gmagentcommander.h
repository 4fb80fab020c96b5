// The hero commander window: one hero's portrait, skill bar, health and energy, the effects on
// it and those it maintains, three buttons that set its behaviour mode and a command button
// that sends it against the current target or calls it back. Seven of them float over the game
// screen, one per hero commander slot. The pet commander window shares the mode images and the
// services here.
#pragma once

#include "base/rtl/handle.h"
#include "base/rtl/math.h"
#include "event/frame/frame.h"
#include "game/char/chcliapi.h"

#include <cstdint>

struct FrameUpdateContentParams;

constexpr uint32_t CHAR_AI_MODE_AGGRESSIVE = 0;

enum : uint32_t {
    AGENT_COMMANDER_MSG_SET_AGENT = 70,           // p1 = agent id
    UI_MSG_AGENT_COMMANDER_CLOSED = 0x10000181,   // UiMsgAgentCommanderShown
    UI_MSG_AGENT_COMMANDER_QUERY = 0x10000182,    // GmCommanderQuery: is it open?
    UI_MSG_AGENT_COMMANDER_OPENED = 0x10000183,   // UiMsgAgentCommanderShown
    UI_MSG_CHAR_PENDING_COMMAND = 0x10000031,     // UiMsgBundleEquipped
    UI_MSG_CHAR_PENDING_COMMAND_END = 0x10000032, // UiMsgBundleDropped
};
// The words of the window's opened and closed notices, read by member by the party's entries.
struct UiMsgAgentCommanderShown {
    uintptr_t agent;
};
// The words of the commander windows' queries (this window's and the pet commander's): the
// agent asked about, and where the window that shows it writes its answer.
struct GmCommanderQuery {
    uintptr_t agentId;
    uint32_t* answer;
};
static_assert(sizeof(GmCommanderQuery) == 2 * sizeof(uintptr_t));
// Child codes of the window.
enum : uint32_t {
    AGENT_COMMANDER_CHILD_MODE0 = 0, // modes 0..2 at codes 0..2
    AGENT_COMMANDER_CHILD_DOLL = 3,
    AGENT_COMMANDER_CHILD_EFFECTS = 4,
    AGENT_COMMANDER_CHILD_SKILLS = 5,
    AGENT_COMMANDER_CHILD_ENERGY = 6,
    AGENT_COMMANDER_CHILD_HEALTH = 7,
    AGENT_COMMANDER_CHILD_COMMAND = 8,
    AGENT_COMMANDER_CHILD_UPKEEP = 9,
};
// Images of the command button.
enum : uint32_t {
    AGENT_COMMANDER_CMD_IDLE = 0,
    AGENT_COMMANDER_CMD_TARGET = 1,
    AGENT_COMMANDER_CMD_DISABLED = 2,
    AGENT_COMMANDER_CMD_PENDING = 3,
};

// What the commanders read of the world and send to the character service. The defaults are
// the real services and the skill bar.
// Only tests install their own. The default, `s_defaults` in `gmagentcommander.cpp`, calls the real
// services.
struct GmCommanderProcs {
    bool (*inGameMap)();
    uint32_t (*controlledAgent)();
    uint32_t (*currentTarget)();               // manual, else automatic; 0 for none
    bool (*hostileCharacter)(uint32_t agent);  // a valid character view of allegiance 2 or 3
    const char16_t* (*characterName)(uint32_t agent); // coded; null without a character view
    const CharCliActiveHero* (*heroByAgent)(uint32_t agent); // null for no active hero
    const CharCliPetData* (*petGet)(uint32_t agent);         // null for no known pet
    uint32_t (*pendingCommand)(uint32_t agent);              // item id, 0 for none
    const char16_t* (*itemName)(uint32_t item);              // coded; null when unknown
    const char16_t* (*professionText)(uint32_t agent);       // coded, with level; null
    void (*setAiMode)(uint32_t agent, uint32_t mode);
    void (*setTarget)(uint32_t agent, uint32_t target);
    void (*cancelCommand)(uint32_t agent);
    void (*controlledCancelCommand)();
    void (*broadcast)(uint32_t msg, void* data);
    FrameProc skillBarProc; // null: the window has no skill bar
};
void GmCommanderInstall(const GmCommanderProcs* procs); // null puts the defaults back
const GmCommanderProcs& GmCommanderSvc();

// The six mode images (2 x mode, + 1 when selected) and the hover highlight, shared by the hero
// and pet commanders; made when the first class registers, released when the last one ends.
HANDLE GmCommanderModeImages();
void GmCommanderImagesAcquire();
void GmCommanderImagesRelease();
// A square image of the given side centred in a rect.
Rect2f GmCommanderCentred(const Rect2f& rect, float side);
// A button's image centred in its client (at most 32 square), with the hover highlight while
// the mouse is over it.
void GmCommanderDrawButton(uint32_t frame, const FrameUpdateContentParams& p, HANDLE images,
                           uint32_t image);
// A coded tooltip; null clears it.
void GmCommanderSetTip(uint32_t frame, const char16_t* coded);
// Places child `code` at a rect, sizes kept at 0 or more.
void GmCommanderPlaceChild(uint32_t frame, uint32_t code, const Rect2f& r);

// The command button's state for a hero.
struct GmCommanderCmdState {
    bool inGameMap;
    bool activeHero;
    uint32_t pending;         // item id of the pending command, 0 for none
    uint32_t commanded;       // commanded target, 0 for none
    uint32_t currentTarget;   // 0 for none
    bool currentHostile;      // the current target is a hostile character
};
bool GmCommanderCmdEnabled(const GmCommanderCmdState& s);
uint32_t GmCommanderCmdImage(const GmCommanderCmdState& s);
// The tooltip's text id.
uint32_t GmCommanderCmdTipText(const GmCommanderCmdState& s);

// Placement of the window's children in a client of w x h.
struct GmAgentCommanderLayout {
    Rect2f command, skills, doll, modes[CHAR_AI_MODES], health, energy, upkeep, effects;
};
GmAgentCommanderLayout GmAgentCommanderPlace(float w, float h, float skillsHeight,
                                             float upkeepHeight, float effectsHeight);

int GmAgentCommanderProc(const FrameMsgHdr* hdr, void* param1, void* param2);
