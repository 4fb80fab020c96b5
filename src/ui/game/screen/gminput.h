// Game-screen input: the control keys the game screen registers and what each one does, the
// mouse (mouse-look, click-to-move, picking agents), drags over and onto the world, and what a
// click on an agent does. The game screen's procedure hands its input messages here.
#pragma once

#include "event/frame/frame.h"
#include "event/frame/frameinput.h"

#include <cstdint>

// The select messages: {flags, agent id} and {flags, player id}.
enum : uint32_t {
    UI_MSG_GAME_SELECT_AGENT = 0x100000b1,
    UI_MSG_GAME_SELECT_PLAYER = 0x100000b2,
};
struct UiMsgGameSelect {
    enum : uint32_t {
        FLAG_DBL_CLICK = 0x1,
        FLAG_DUE_TO_CLICK = 0x2,
        FLAG_NO_INTERACT = 0x4,
    };
    uint32_t flags;
    uint32_t id;
};

// World actions; WORLD_ACTIONS means none.
enum : uint32_t { WORLD_ACTIONS = 6 };

// Drag kinds the world answers to.
enum : uint32_t {
    GMINPUT_DRAG_COMPASS = 0,
    GMINPUT_DRAG_GOLD = 3,
    GMINPUT_DRAG_ITEM = 5,
    GMINPUT_DRAG_BAG_ITEM = 6,
    GMINPUT_DRAG_7 = 7,
    GMINPUT_DRAG_8 = 8,
    GMINPUT_DRAG_9 = 9,
    GMINPUT_DRAG_10 = 10,
    GMINPUT_DRAG_GADGET = 15,
};

// Agent cycling of the selection.
enum GmInputCycle : uint32_t {
    GMINPUT_CYCLE_FIRST,
    GMINPUT_CYCLE_NEXT,
    GMINPUT_CYCLE_PREV,
    GMINPUT_CYCLE_NEAREST,
    GMINPUT_CYCLE_LAST,
};

void GmViewRegisterHotkeys(uint32_t frame);
void GmViewKeyDown(uint32_t frame, const FrameMsgKey& key);
void GmViewKeyUp(uint32_t frame, const FrameMsgKey& key);
bool GmViewGameMasterKey(uint32_t frame, uint32_t key, uint32_t modifiers);
void GmViewMouseDown(uint32_t frame, const FrameMsgMouse& mouse);
void GmViewMouseUp(uint32_t frame, const FrameMsgMouse& mouse);
void GmViewMouseMove(const FrameMsgMouse& mouse);
void GmViewMouseMoveRelative(const FrameMsgMouse& mouse);
void GmViewMouseWheel(const FrameMsgMouse& mouse);
// A drag's kind is its drag flags; its data, when set, starts with the words the kind needs
// (the item, or for kind 8 three words). Writes the answer to *drag.acceptedOut when set and
// returns it; a null data pointer is answered 0 for the kinds that read it.
int GmViewDragOver(const FrameMsgDrag& drag);
void GmViewDrop(uint32_t frame, const FrameMsgDrag& drag);
void GmViewInteract(uint32_t agent, uint32_t alternative, uint32_t selectFlags);
void GmViewSelectAgent(uint32_t agent, uint32_t player, uint32_t selectFlags);
void GmViewSelectPartyMember(uint32_t index);
void GmViewCyclePartyMember(bool forward);
void GmViewHeroFlagKey(uint32_t frame, uint32_t key);
// Using a tool item on a target item: cancels, confirms, asks or opens the salvage window.
struct GmViewUseItem {
    uint32_t kind;
    uint32_t targetItem;
    uint32_t words[3]; // the server's values: the salvage's components
};
void GmViewUseItemPrompt(uint32_t frame, const GmViewUseItem& use);
// A dragged stack or item dropped on the world: a stack asks how many, a single item drops at
// once unless a trade is under way or was lately, when it is confirmed first.
void GmViewDropItemPrompt(uint32_t frame, uint32_t item);
// The gold dialog that asks how much carried gold to drop.
void GmViewDropGoldPrompt(uint32_t frame);
void GmViewHeroSkillKey(uint32_t commanderSlot, uint32_t hotKey);
void GmViewNotify(uint32_t frame, const FrameNotify& notify);
// Back to the state of program start (held flags, engaged keys, counters).
void GmInputClearState();

// What input asks of the frame system, the camera, walking, the agent views, the character,
// the party and the game's windows. Entries whose owner is not built yet fail as that owner's
// failure path does (nothing done, no agent, no hero) and log once.
// Only tests install their own. The default is `s_defaults` in `gminput.cpp`: the real calls,
// except `DropItem`, which fails and logs once.
struct GmInputProcs {
    // Frame system.
    void (*RegisterHotkey)(uint32_t frame, uint32_t key, uint32_t flags);
    void (*MouseBeginRelative)(uint32_t button);
    void (*SetFocus)(uint32_t frame);
    void (*Broadcast)(uint32_t msg, void* data);
    // A message to the child of that code; false when there is no such child.
    bool (*SendChild)(uint32_t frame, uint32_t code, uint32_t msg, void* param);
    uint32_t (*MissionIsGameMaster)();
    uint32_t (*MissionTestStateBit2)();
    // Camera.
    bool (*CamModeIsOn)(uint32_t mode);
    void (*CamSetMode)(uint32_t mode, bool on);
    void (*CamFreeKeyDown)(uint32_t key, bool* handled);
    void (*CamFreeKeyUp)(uint32_t key, bool* handled);
    void (*CamRegisterFreeKeys)(uint32_t frame);
    void (*CamZoom)(float steps);
    void (*CamLook)(uint32_t flags, float dx, float dy);
    void (*CamSetFreeLook)(bool on);
    void (*CamSetReverseView)(bool on);
    void (*CamNoteClickMove)();
    void (*CamNoteInteraction)();
    void (*CamLookAtAgent)(uint32_t agent);
    void (*CamFollowAgent)(uint32_t agent);
    // Walking.
    void (*WalkKeyDown)(uint32_t key, bool* handled);
    void (*WalkKeyUp)(uint32_t key, bool* handled);
    void (*WalkRegisterHotkeys)(uint32_t frame);
    void (*WalkClickMove)(float x, float y);
    void (*WalkLeftDown)();
    void (*WalkLeftUp)();
    void (*WalkMouseMove)(float x, float y);
    void (*WalkSetButtons)(uint32_t held, bool fromPress);
    void (*WalkSuspend)();
    void (*WalkSendStartPoint)(uint32_t index);
    void (*WalkSendMousePoint)(float x, float y);
    uint32_t (*MapGetMissionStartCount)(uint32_t type);
    // Agent views and selection.
    uint32_t (*AvGetTarget)();
    uint32_t (*AvGetManualTarget)();
    uint32_t (*AvGetAutoTarget)();
    void (*AvSetTarget)(uint32_t agent);
    void (*AvSelectClearAll)();
    void (*AvSelectCycle)(GmInputCycle how, uint32_t kind);
    bool (*AvViewMatches)(uint32_t agent, uint32_t kind);
    uint32_t (*AvGetAgentState)(uint32_t agent); // 0 for an unknown agent
    uint32_t (*AvGetGadgetFlags)(uint32_t agent);
    // Character and game.
    uint32_t (*ActionGetTargetKind)(uint32_t agent);
    void (*ActionPerform)(uint32_t action, uint32_t agent, uint32_t alternative);
    bool (*ChatIsAnnounceKeyDown)();
    void (*SendAgentCall)(uint32_t kind, uint32_t agent);
    void (*SendSelectPlayer)(uint32_t player); // game action 0x4b
    void (*SendSelectAgent)(uint32_t agent);   // game action 0x49
    void (*SendTargetAction)(uint32_t agent, uint32_t value);
    void (*SendCancelAction)();
    void (*ReportPosition)();
    void (*CancelCommand)();
    void (*SkillUseHotkey)(uint32_t slot);
    bool (*PlayerIsOwnOrPartyMember)(uint32_t player);
    bool (*AgentIsOwnOrPartyMember)(uint32_t agent);
    // The hero of a commander slot; false when the slot has no commander.
    bool (*HeroCommanderGet)(uint32_t slot, uint32_t* hero);
    // The agent of an active hero, 0 when the hero is not active.
    uint32_t (*HeroGetAgent)(uint32_t hero);
    void (*SkillBarGetSlot)(uint32_t agent, uint32_t hotKey, uint32_t* skill);
    void (*SkillBarSendHotKey)(uint32_t agent, uint32_t hotKey);
    bool (*SkillStateEquals)(uint32_t agent, uint32_t hotKey);
    void (*SkillBarUse)(uint32_t agent, uint32_t hotKey);
    void (*SkillBarUseOnTarget)(uint32_t agent, uint32_t hotKey, uint32_t target);
    uint32_t (*PetOfOwner)(uint32_t ownerAgent); // 0 when none
    // Party member entry by index: the select message and id; false when none.
    bool (*PartyMemberGet)(uint32_t index, uint32_t* msg, uint32_t* id);
    // The agent the own party's latest caller called to attack or assist; 0 when none.
    uint32_t (*PartyLastCalledTarget)();
    // The own party's size (players, heroes, henchmen and further members) and the agent of
    // the entry of an index (0 when it has none).
    uint32_t (*PartySize)();
    uint32_t (*PartyMemberAgent)(uint32_t index);
    // Items.
    // The item's data flags; false for an unknown item.
    bool (*ItemGetFlags)(uint32_t item, uint32_t* flags);
    uint32_t (*ItemGetGold)();
    uint32_t (*ItemGetFormula)(uint32_t item);
    uint32_t (*ItemGetModifier606)(uint32_t item);
    // The pending use pair the item slot stored: {target item, tool item}, zeros when none.
    void (*PendingUsePair)(uint32_t pair[2]);
    // Item messages 0x7f (cancel the use), 0x80 and 0x81.
    void (*SendItemMsg)(uint32_t msg);
    void (*ShowChatText)(uint32_t channel, uint32_t text);
    // A yes/no box of the code with the text and the item's name.
    void (*AskItemBox)(uint32_t frame, uint32_t code, uint32_t text, uint32_t item);
    void (*DropGold)(uint32_t amount);
    // The game's windows and dialogs.
    void (*CloseNpcDialogs)(uint32_t frame);
    void (*CloseAllDialogs)(uint32_t frame);
    void (*ToggleWindow)(uint32_t frame, uint32_t window);
    // 0 when not opened; a create parameter replaces an open window with a new one.
    uint32_t (*OpenWindow)(uint32_t frame, uint32_t window, void* createParam);
    void (*ToggleWorldMap)(uint32_t frame);
    void (*HideWorldMap)(uint32_t frame);
    bool (*PartyTestStateBit)(uint32_t bit);
    // Tells the mission status panel the party waits for its leader.
    void (*MissionStatusLeaderWait)(uint32_t frame);
    // Whether the key belongs to start-menu items of which none is available now.
    bool (*StartMenuKeyBlocked)(uint32_t key);
    void (*DropItemPrompt)(uint32_t frame, uint32_t item);
    void (*DropGoldPrompt)(uint32_t frame);
    bool (*IsPvpCharacter)();
    bool (*HintHidden)();
    void (*EventWake)();
    // The game master's debugging switches.
    void (*MapToggleVisDebug)();
    void (*ModelSetFullDetail)(bool on); // full level of detail and no impostors
    void (*ModelToggleDebugDisplay)();
    void (*MapPropsUpdateVisibility)();
    void (*SendChat)(const char16_t* text);
    void (*AvLogSave)(const char* fileName);
    void (*MapToggleTerrainDebug)();
    void (*MapCreatePathTileTexture)();
    void (*MapTogglePathDisplay)();
    void (*AgentResyncAll)();
    uint32_t (*MapGetPref)(uint32_t pref);
    void (*MapSetPref)(uint32_t pref, uint32_t value);
    void (*Log)(const char* text);
    // Dropping items on the ground.
    uint32_t (*ItemGetQuantity)(uint32_t item);
    bool (*ItemValidate)(uint32_t item);
    const char16_t* (*ItemGetName)(uint32_t item); // coded; null for an unknown item
    void (*DropItem)(uint32_t item, uint32_t quantity);
    // The clock time of the last trade event.
    uint32_t (*LastTradeMs)();
    uint32_t (*NowMs)();
    // The class of the questions about items: the game's message dialog; null when none.
    FrameProc (*MessageBox)();
    // The name the active chat edit whispers to; null when none.
    const char16_t* (*ChatEditGetActive)();
    // The stored name of the player whose character the agent is; null for any other agent.
    const char16_t* (*PlayerNameOfAgent)(uint32_t agent);
    void (*LeaveObservePrompt)(uint32_t frame);
    void (*RendererToggleDebug)();
    void (*MapLogInfo)();
    // The prop under a screen position: its model's file id, or 0 and its file name; false
    // when the mouse ray meets none.
    bool (*PickPropAt)(float x, float y, uint32_t* fileId, const char16_t** name);
    // A bag item's bag slot and the number of items in its bag.
    void (*ItemGetBagItemSlot)(uint32_t item, uint32_t* slot, uint32_t* count);
};
// Null puts the defaults back.
void GmInputInstall(const GmInputProcs* procs);
const GmInputProcs& GmInputSvc();
