// The game screen's reactions to UI messages: the services, the agent views and the other
// windows tell the screen what happened by broadcast, and the screen turns each message into a
// change of its children (floating texts and bubbles over agents, queued notices, windows), the
// camera, the screen effects, the person cache and the friend list. Every word of a payload is
// outside data: indexes, kinds and agent ids are checked, and a bad one is logged and ignored.
#pragma once

#include "base/rtl/math.h"
#include "event/frame/frame.h"
#include "game/mission/mscliapi.h"
#include "game/party/pycliparty.h"
#include "ui/game/items/inventory/invtypes.h"

#include <cstdint>

enum : uint32_t {
    GMREACT_EFFECT_PRESETS = 9,
    GMREACT_ACCOUNT_FEATURES = 132,
};

// A monologue bubble over an agent.
struct GmViewMonologue {
    uint32_t speaker;
    const char16_t* text;
    uint32_t milliseconds;
    uint32_t kind;
};

// The pending item upgrade and the pending use pair stored by the item messages.
struct GmViewPendingItems {
    uint32_t upgrade[4]; // item, word 1, unused, word 3
    uint32_t usePair[2];
};

// Frames whose classes belong to other modules; a missing procedure makes nothing (logged once).
enum GmReactFrame : unsigned {
    GMREACT_FRAME_AGENT_TEXT,
    GMREACT_FRAME_AGENT_ICON,
    GMREACT_FRAME_AGENT_MODEL,
    GMREACT_FRAME_MONOLOGUE,
    GMREACT_FRAME_AGENT_FLAG,
    GMREACT_FRAME_DIALOGUE_LINE,
    GMREACT_FRAME_OVERLAY,
    GMREACT_FRAME_CREDITS,
    GMREACT_FRAME_NOTIFY_TEXT,
    GMREACT_FRAME_UNLOCK_ENTRY,
    GMREACT_FRAME_HINT,
    GMREACT_FRAME_QUEST_COMPLETE,
    GMREACT_FRAME_SCORE_SUMMARY,
    GMREACT_FRAME_REDIRECT,
    GMREACT_FRAME_BOOK,
    GMREACT_FRAMES
};

// What the reactions call. The defaults call the services that are built; every other entry
// fails as its owner's failure path does (nothing shown, no name, no agent) and logs once.
// Only tests install their own. The default is `s_defaults` in `gmreact.cpp`.
struct GmReactProcs {
    FrameProc frames[GMREACT_FRAMES];
    bool (*IsGameMaster)();
    uint32_t (*LocalPlayer)();
    void (*DisplayCoded)(uint32_t channel, const char16_t* coded);
    void (*SendChat)(const char16_t* text, uint32_t target);
    // Account features.
    uint32_t (*FeatureGetKind)(uint32_t feature);
    uint32_t (*FeatureGetOwned)(uint32_t kind);
    uint32_t (*FeatureGetTextId)(uint32_t kind);
    // Agents and players.
    bool (*AgentIsValid)(uint32_t agent);
    const char16_t* (*AgentGetName)(uint32_t agent); // coded; null when none
    bool (*AgentGetPosition)(uint32_t agent, Coord3f* out);
    uint32_t (*AgentGetPlayer)(uint32_t agent); // 0 when no player's
    uint32_t (*PlayerGetAgent)(uint32_t player);
    uint32_t (*GetTarget)();
    void (*AvResumeViews)();
    // Camera and walking.
    void (*CamForgetAgent)(uint32_t agent);
    void (*CamFollowMarker)(uint32_t marker);
    void (*CamStopLookAt)();
    void (*CamShake)(float amplitude, float duration);
    void (*CamShakeSmooth)(float amplitude, float period, float duration);
    void (*CamGetView)(Coord3f* position, Coord3f* target, float* fov);
    void (*CamBuffAdded)(uint32_t buffId, uint32_t skill);
    void (*CamBuffRemoved)(uint32_t buffId);
    void (*WalkSetPlayer)(uint32_t player);
    void (*WalkSuspend)();
    void (*WalkCancelAutoRun)();
    // Screen effects and sounds.
    bool (*PostProcIsInitialized)();
    void (*PostProcSetPair)(float amount, float scale);
    void (*PostProcSetTint)(float amount, uint32_t color, float saturation);
    void (*PostProcSetRange)(float amplitude, float frequency, float rate);
    void (*PostProcFadeIn)(float seconds);
    void (*PostProcFadeOut)(float seconds);
    void (*PlaySound)(uint32_t fileId);
    // The skill-list context and the heroes.
    void (*SkillListSet)(uintptr_t a, uintptr_t b);
    void (*SkillListRefresh)(const UiMsgPartyHenchmanAdded* notice);
    void (*HeroAttributeNotice)(const void* entry);
    void (*HeroCommandersUpdate)(uintptr_t value);
    void (*HeroCommanderRefresh)();
    void (*HeroCommanderRemove)(uint32_t hero);
    uint32_t (*HeroGetAgent)(uint32_t hero);     // 0 when the hero is not active
    uint32_t (*HeroFindByAgent)(uint32_t agent); // the active hero of the agent; 0 when none
    // People.
    void (*PersonAddFriendName)(const void* record);
    void (*PersonSetFriendName)(const void* record);
    void (*PersonAddGuildMemberName)(const void* record);
    void (*PersonSetGuildMemberName)(const void* record);
    void (*AddFriendOfPlayer)(uint32_t player, uint32_t category);
    // Items.
    void (*IconFree)(uint32_t item);
    void (*IconRelease)(uint32_t key);
    void (*ItemUseOnAgent)(uint32_t item, uint32_t agent);
    void (*MoveItem)(uint32_t frame, const InvItemMoveMsg* move);
    void (*ItemSendMsg)(uint32_t msg, uint32_t a, uint32_t b);
    uint32_t (*ItemGetInventory)(uint32_t item);
    const char16_t* (*ItemGetName)(uint32_t item); // coded; null for an unknown item
    bool (*ItemGetType)(uint32_t item, uint32_t* type);
    // Character, party and trade.
    uint32_t (*GetStat)(uint32_t stat);
    const char16_t* (*ChallengeGetText)(uint32_t challenge); // null or empty when none
    const char16_t* (*PartySearchGetName)(uint32_t key);     // null when no such entry
    bool (*PartyTestStateBit)(uint32_t bit);
    uint32_t (*PartyPlayerCount)(uint32_t party);
    uint32_t (*PartyPlayerId)(uint32_t party, uint32_t index); // 0 when none
    void (*TradeSendMsg01)();
    void (*SendTargetAction)(uint32_t agent);
    void (*ErrorBox)(uint32_t frame, const char16_t* text, bool marked);
    // Labels and start menu.
    void (*LabelShow)(uint32_t frame, const UiMsgMissionFloatText* notice);
    void (*LabelRemove)(uint32_t frame);
    void (*StartMenuRebuildIcons)(uint32_t frame);
};
// Null puts the defaults back.
void GmReactInstall(const GmReactProcs* procs);
const GmReactProcs& GmReactSvc();

struct CharCliActiveHero;
// The text of the first OS key bound to a control key (of the control key itself when none
// is); coded.
const char16_t* GmReactControlKeyText(uint32_t controlKey);
// A notice about a hero on the heroes' chat channel, wrapped with the hero's name.
void GmReactHeroNotice(const CharCliActiveHero* hero, const char16_t* coded);
// The tutorial hero's notice, shown only in a mission that teaches heroes.
void GmReactHeroTutorialNotice(const CharCliActiveHero* hero);

// Registers the game screen for every UI message it reacts to and for the broadcast frame
// messages it needs.
void GmViewRegisterMessages(uint32_t frame);
// One message to the game screen; false when it is not one the screen reacts to.
bool GmViewReact(uint32_t frame, uint32_t msg, void* payload);
void GmViewShowMonologue(uint32_t frame, const GmViewMonologue& monologue);
// Game masters: asks the server to examine the current target.
void GmViewExamineTarget();
// Game masters: the action texts of agents (0x10000023 to 0x10000027) on chat, or not.
void GmViewSetActionTexts(uint32_t frame, bool on);
// Screen-effect preset `preset` (< GMREACT_EFFECT_PRESETS) at strength s.
void GmViewApplyScreenEffect(uint32_t preset, float strength);
const GmViewPendingItems& GmViewGetPendingItems();
// The pending items go back to none (a new game screen).
void GmViewResetPendingItems();
