// The agent doll frame: the character behind an agent id (the player, a hero, a pet, a
// non-player character with its own look, any agent with a view) in a doll view, kept dressed
// with the agent's equipment, guild tabard and the player's visibility settings, and a drop
// target for items to use on that agent. The windows that embed it drive it with the messages
// below and never talk to the inner doll view.
#pragma once

#include "base/rtl/handle.h"
#include "event/frame/frame.h"
#include "ui/game/items/gmdoll.h"

#include <cstdint>

enum : uint32_t {
    AGENT_DOLL_MSG_SET_AGENT = DOLL_MSG_EX,   // p1: agent id, 0 none
    AGENT_DOLL_MSG_SET_BACKGROUND_COLOR = 85, // p1: const GmDollColorParam*
    AGENT_DOLL_MSG_SET_HOVER = 86,            // p1: on/off
    AGENT_DOLL_MSG_SET_SELECTED = 87,         // p1: on/off
    AGENT_DOLL_MSG_SET_CONTROL = 88,          // p1: const GmDollControlParam*
    AGENT_DOLL_MSG_SET_TABARD = 89,           // p1: const GuildTabard* or null
    AGENT_DOLL_MSG_SET_FRAMING = 90,          // p1: const GmDollFramingParam*
};

enum : uint32_t {
    AGENT_DOLL_STYLE_ENABLE_BACKGROUND = 0x1000,
    AGENT_DOLL_STYLE_FRAME_ART = 0x2000,
    AGENT_DOLL_STYLE_NAME_TIP = 0x4000,
};

enum : uint32_t {
    AGENT_DOLL_CHILD_ART = 0,
    AGENT_DOLL_CHILD_DOLL = 1,
    AGENT_DOLL_CHILD_OVERLAY = 2,
};

// The doll's mouse notifications raised again to the parent, with the doll's p1.
enum : uint32_t {
    AGENT_DOLL_NOTIFY_MOUSE_DOWN = 8,
    AGENT_DOLL_NOTIFY_MOUSE_OVER = 9,
};

// The overlay's messages: p1 on/off.
enum : uint32_t {
    AGENT_DOLL_OVERLAY_MSG_HOVER = FRAME_MSG_EX,
    AGENT_DOLL_OVERLAY_MSG_SELECTED = 71,
};
enum : uint32_t {
    AGENT_DOLL_OVERLAY_HOVER = 0x1,
    AGENT_DOLL_OVERLAY_SELECTED = 0x2,
};

// The portrait framing's shown parts: all but parts 0..3 and 7 are hidden.
constexpr uint32_t AGENT_DOLL_PORTRAIT_HIDDEN = 0xFFFFFF70;
// The hero shown close up (tight framing and bounds).
constexpr uint32_t AGENT_DOLL_TIGHT_HERO = 16;

int GmAgentDollProc(const FrameMsgHdr* hdr, void* param1, void* param2);
int GmAgentDollOverlayProc(const FrameMsgHdr* hdr, void* param1, void* param2);

// The overlay's bits (0 without an overlay).
uint32_t GmAgentDollOverlayBits(uint32_t overlayFrameId);
// The doll flags for the controlled agent from its visibility mask, the map kind and the
// mission flags (without a tabard override).
uint32_t GmAgentDollVisFlags(uint32_t visMask, uint32_t mapKind, uint32_t missionFlags);

// The services the frame reads. The defaults call them; tests install recorders. Null puts
// the defaults back.
// Only tests install their own. The default, `s_defaults` in `gmagentdoll.cpp`, calls the real
// services.
struct GmAgentDollProcs {
    uint32_t (*ControlledAgent)();
    uint32_t (*AgentInventory)(uint32_t agent);
    uint32_t (*EquippedItem)(uint32_t inventory, uint32_t slot, uint32_t* state);
    // The appearance of an agent's own composite look; 0 when it has none.
    uint32_t (*AgentComposite)(uint32_t agent);
    uint32_t (*AgentCompositePart)(uint32_t agent, uint32_t part);
    uint32_t (*AgentCompositeColor)(uint32_t agent, uint32_t part);
    // The hero an agent is and its two model words; false for no hero.
    bool (*HeroLook)(uint32_t agent, uint32_t* hero, uint32_t words[2]);
    bool (*IsHero)(uint32_t agent);
    // A pet's two model words; false for no pet.
    bool (*PetLook)(uint32_t agent, uint32_t words[2]);
    HComposite (*CreateMonster)(uint32_t word1, uint32_t word2);
    // A new copy of the body of the agent's view (its composite); null without one.
    HComposite (*ViewComposite)(uint32_t agent);
    void (*HandleClose)(HANDLE handle);
    // The local player's appearance word; 0 without a summary.
    uint32_t (*PlayerAppearance)();
    // The own guild's tabard; null without one or while incomplete.
    const GuildTabard* (*OwnGuildTabard)();
    uint32_t (*VisMask)();
    uint32_t (*MapKind)();
    uint32_t (*MissionFlags)();
    const char16_t* (*AgentName)(uint32_t agent);
    bool (*ItemCanUse)(uint32_t item);
    uint32_t (*ItemUseKind)(uint32_t item);
    uint32_t (*GoldMaxWithdraw)();
};
void GmAgentDollInstall(const GmAgentDollProcs* procs);
const GmAgentDollProcs& GmAgentDollDefaults();
