/*
 * Turns key, mouse, drag and child-window events of the game view into calls on the camera,
 * walking, targeting, item and dialog services. Those calls mostly go through one table of
 * function pointers read with P(); its defaults adapt the real services and GmInputInstall can
 * replace it. A key press runs through an ordered chain of filters (game-master keys, free camera,
 * cinematic and start menu, world map, walking) before ControlKey maps what is left to an action.
 * Selections are broadcast as messages, while GmViewSelectAgent sets the target and may go on to
 * GmViewInteract. Prompts answer later through GmViewNotify, which acts on the child's code. A
 * small static state keeps what has to last between events, such as the mouse position that some
 * keys need.
 */
#include "ui/game/screen/gminput.h"

#include "base/rtl/log.h"
#include "base/rtl/math.h"
#include "base/rtl/str.h"
#include "base/rtl/time.h"
#include "base/rtl/upcall.h"
#include "agent/agent.h"
#include "controls/dialog/dlgmsg.h"
#include "event/frame/frame.h"
#include "event/frame/frameapi.h"
#include "event/frame/frameinput.h"
#include "gr/grdevice.h"
#include "gr/xform.h"
#include "map/map.h"
#include "map/mapquery.h"
#include "mapdraw/maprender.h"
#include "mapdraw/propsdraw.h"
#include "map/mapvis.h"
#include "model/mdlplace.h"
#include "text/coded.h"
#include "ui/account/msgdlgbtn.h"
#include "agentview/avapi.h"
#include "agentview/avgadget.h"
#include "agentview/avselect.h"
#include "game/char/chcliapi.h"
#include "game/char/chclinote.h"
#include "game/chat/chat.h"
#include "game/comm/commcli.h"
#include "game/item/itcli.h"
#include "game/item/itname.h"
#include "game/mission/mscliapi.h"
#include "game/party/pycliparty.h"
#include "ui/controls/uictldlg.h"
#include "ui/dialog/dlgdevsound.h"
#include "ui/dialog/dlgdevtext.h"
#include "ui/game/screen/gmapi.h"
#include "ui/game/camera/gmcam.h"
#include "ui/game/chat/gmchatchannel.h"
#include "ui/game/screen/gmcoreaction.h"
#include "ui/game/hud/gmmissionstatus.h"
#include "ui/game/screen/gmfloat.h"
#include "ui/game/items/gmgoldedit.h"
#include "ui/game/items/gmgoldsplit.h"
#include "ui/game/agents/gmherocommander.h"
#include "ui/game/items/gmitemsplit.h"
#include "ui/game/screen/gmreact.h"
#include "ui/game/skills/gmskill.h"
#include "ui/game/hud/gmstartmenu.h"
#include "ui/game/hud/gmstartmenubase.h"
#include "ui/game/screen/gmview.h"
#include "ui/game/screen/gmwalk.h"
#include "ui/game/items/inventory/invsalvage.h"
#include "ui/game/party/ptteamagent.h"
#include "ui/game/skills/templates/templatesstoragemenu.h"
#include "ui/root/uistate.h"

#include <atomic>
#include <cmath>
#include <cstring>

namespace gminput {
namespace {

// Modifier bits, window codes, text ids and filter masks shared by the handlers below.
// GM_MODIFIERS is MOD_SHIFT | MOD_ALT (4 + 2 = 6) and is compared for equality, so a game-master
// key needs Shift and Alt down with Ctrl up.
enum : uint32_t {
    HOTKEY_FLAGS = FRAME_KEY_FLAG_ANY_MODIFIERS,
    HOTKEY_FLAGS_GM = 41,
    HOTKEY_FLAGS_GM_ENGAGED = 5,
    MOD_SHIFT = 0x4,
    MOD_ALT = 0x2,
    MOD_CTRL = 0x1,
    GM_MODIFIERS = 6,
    KEY_FIRST = 128,
    KEY_LAST = 306,
    VIEW_TYPE_CHARACTER = 219,
    VIEW_TYPE_GADGET = 512,
    GADGET_FLAG_DROP = 0x4,
    AGENT_STATE_DEAD = 0x10,
    ITEM_FLAG_NO_DROP = 0x100,
    CODE_CHAT = 12,
    CODE_DEV_SOUND = 16,
    CODE_DEV_TEXT = 17,
    DEV_SOUND_STYLE = 0x20,
    CODE_COMPASS = 13,
    CODE_INVENTORY = 35,
    CODE_START_MENU_BAR = 110,
    CODE_WEAPON_BAR = 113,
    CODE_BOX_USE = 98,
    CODE_BOX_SALVAGE = 99,
    CODE_BOX_DROP = 91,
    CODE_DROP_GOLD = 105,
    CODE_DROP_SPLIT = 106,
    CODE_PARTY_BATTLE_PROMPT = 6,
    CODE_MISSION_STATUS = 85,
    PARTY_BIT_READY = 6, // the party's state bits
    PARTY_BIT_LEADS = 7,
    // Floating dialogs take one run of child codes, the base plus the dialog's index. GmViewNotify
    // subtracts the same base to get the index back.
    CODE_TRADE = uint32_t(GMVIEW_CHILD_FLOATING_FIRST) + uint32_t(DLG_TRADE),
    ITEM_BOX_STYLES = 0x254030,
    DROP_BOX_STYLES = 0x94000,
    ITEM_BOX_NAME_FLAGS = 255,
    TEXT_BOX_YES = 25,
    TEXT_BOX_NO = 26,
    NOTIFY_BOX_YES = 11,
    NOTIFY_BOX_NO = 9,
    TEXT_DROP_TRADE_BUSY = 1111,
    TEXT_DROP_CONFIRM = 1112,
    TEXT_DROP_SPLIT_ACCEPT = 806,
    TEXT_DROP_SPLIT_PROMPT = 807,
    TEXT_DROP_GOLD_ACCEPT = 808,
    TEXT_DROP_GOLD_PROMPT = 809,
    MSG_TRADE_BUSY = 71,
    // Compared with a strict greater-than in GmViewDropItemPrompt, so an item is dropped without a
    // question from 60000 ms after the last trade onwards.
    TRADE_QUIET_MS = 59999,
    ITEM_MSG_CANCEL = 0x7f,
    ITEM_MSG_SALVAGE = 0x80,
    ITEM_MSG_USE = 0x81,
    CYCLE_GAME_MAP = 0x2008,
    CYCLE_OTHER = 0x2000001,
    CYCLE_ALLIES = 0x1000600,
    FIND_OBSERVING = 0x40026db,
    FIND_PLAYING = 0x60026db,
    MISSION_NO_CLICK_MOVE = 467,
    MISSION_FLAG_NO_HINT = 0x40000,
    PREF_FLAG_CONCISE = 50,
    PREF_FLAG_HIGHLIGHT_A = 89,
    PREF_FLAG_HIGHLIGHT_B = 90,
    HINT_TEXT = 2243,
    HERO_NONE = 38,
    UI_MSG_LEAVE_OBSERVE = 0x10000178,
    UI_MSG_HINT = 0x100000df,
};

// Mouse buttons of the mouse record.

// ---- Defaults ----

std::atomic<bool> s_missLogged = false;
// One flag serves all callers of this function, so they count as a single miss in the log.
void Miss() {
    if (UpcallFirstMiss(&s_missLogged))
        LogMissingService("Game input: a window or item module is missing; the call "
                          "does nothing");
}
// Takes any argument list, so it can fill any void entry of the table whatever its signature;
// EventWake uses it.
template <class... Args> void Nop(Args...) {
    Miss();
}
template <class... Args> bool No(Args...) {
    Miss();
    return false;
}
template <class... Args> uint32_t Zero(Args...) {
    Miss();
    return 0;
}

// The table offers no result pointer, so a listener has to answer inside the message data itself,
// as TemplateKey's query does with its open field.
void DefBroadcast(uint32_t msg, void* data) {
    FrameBroadcastMsg(msg, data, nullptr);
}
// False when there is no frame or no child with that code. A key aimed at a panel that is not on
// screen therefore does nothing, and an answer variable passed as param keeps its starting value.
bool DefSendChild(uint32_t frame, uint32_t code, uint32_t msg, void* param) {
    const uint32_t child = frame ? FrameGetChild(frame, code) : 0;
    if (!child)
        return false;
    FrameSendMsg(child, msg, param, nullptr);
    return true;
}
void DefSetFocus(uint32_t frame) {
    FrameSetFocus(frame);
}
bool DefCamModeIsOn(uint32_t mode) {
    return GmCamGetModeSetting(mode) != 0;
}
// Table entries carry a point as two floats; this adapter and the walk adapters below pack them
// into the pair the services take.
void DefCamLook(uint32_t flags, float dx, float dy) {
    GmCamLook(flags, {dx, dy});
}
void DefWalkClickMove(float x, float y) {
    GmWalkClickMove({x, y});
}
void DefWalkMouseMove(float x, float y) {
    GmWalkMouseMove({x, y});
}
void DefWalkSendMousePoint(float x, float y) {
    GmWalkSendMousePoint({x, y});
}
// The agent of the first entry that matches, in a character-service list that ends at its
// first empty entry (active heroes, pets); a party holds few, so the bound only guards against
// a list that never ends.
template <class Entry, class Match>
uint32_t AgentOfFirst(const Entry* (*enumerate)(uint32_t index), Match match) {
    for (uint32_t i = 0; i < 256; ++i) {
        const Entry* e = enumerate(i);
        if (!e)
            break;
        if (match(*e))
            return e->agent;
    }
    // 0 stands for "no agent" throughout, so callers can test the result directly.
    return 0;
}
// Matches on the hero's number, not on the place in the list, since commander slots hand out hero
// numbers.
uint32_t DefHeroGetAgent(uint32_t hero) {
    return AgentOfFirst(CharCliHeroEnum,
                        [hero](const CharCliActiveHero& h) { return h.hero == hero; });
}
// The service writes a second value that no caller here uses, but it still needs a place to write
// it.
void DefSkillBarGetSlot(uint32_t agent, uint32_t hotKey, uint32_t* skill) {
    uint32_t copy = 0;
    CharCliSkillBarGetSlot(agent, hotKey, skill, &copy);
}
void DefSkillBarUse(uint32_t agent, uint32_t hotKey) {
    CharCliSkillBarUse(agent, hotKey);
}
void DefSkillBarUseOnTarget(uint32_t agent, uint32_t hotKey, uint32_t target) {
    CharCliSkillBarUseOnTarget(agent, hotKey, target);
}
// Both switches have to move together: with impostors still enabled, a model could be drawn as its
// flat substitute although full detail is forced.
void DefModelSetFullDetail(bool on) {
    ModelSetForceFullLod(on ? 1 : 0);
    ModelDisableImpostors(on ? 1 : 0);
}
void DefSendChat(const char16_t* text) {
    CommCliSendChat(text, 0);
}
void DefCreatePathTileTexture() {
    MapCreatePathTileTexture();
}
// On failure the output is left untouched, so callers have to check the result before reading the
// flags.
bool DefItemGetFlags(uint32_t item, uint32_t* flags) {
    const ItemData* data = ItemCliGetData(item);
    if (!data)
        return false;
    *flags = data->flags;
    return true;
}
// The cases are the values of ITEM_MSG_CANCEL, ITEM_MSG_SALVAGE and ITEM_MSG_USE. A new message
// needs its own case, because any other value is dropped silently.
void DefSendItemMsg(uint32_t msg) {
    switch (msg) {
    case 0x7f:
        ItemCliSendMsg7F();
        break;
    case 0x80:
        ItemCliSendMsg80();
        break;
    case 0x81:
        ItemCliSendMsg81();
        break;
    default:
        break;
    }
}
// The screen-side steps stand for the nearest and the last keys: the views cycle only so.
void DefSelectCycle(GmInputCycle how, uint32_t kind) {
    switch (how) {
    case GMINPUT_CYCLE_FIRST:
        AvSelectCycleFirst(kind);
        break;
    case GMINPUT_CYCLE_NEXT:
        AvSelectCycleNext(kind);
        break;
    case GMINPUT_CYCLE_PREV:
        AvSelectCyclePrev(kind);
        break;
    case GMINPUT_CYCLE_NEAREST:
        AvSelectCycleRight(kind);
        break;
    case GMINPUT_CYCLE_LAST:
        AvSelectCycleLeft(kind);
        break;
    }
}
// An agent that is not a gadget has no gadget flags.
uint32_t DefGadgetFlags(uint32_t agent) {
    return AvGetViewType(agent) == VIEW_TYPE_GADGET ? AvGadgetGetData(agent) : 0;
}
void DefLog(const char* text) {
    LogMsg(LOG_INFO, "%s", text);
}
// The player's own skill keys act on the controlled agent. Keys for hero skills take another
// route, through GmViewHeroSkillKey.
void DefSkillUseHotkey(uint32_t slot) {
    GmSkillUseHotkey(CharCliAgentGetControlled(), slot);
}
uint32_t DefPetOfOwner(uint32_t owner) {
    return AgentOfFirst(CharCliPetEnum,
                        [owner](const CharCliPetData& p) { return p.owner == owner; });
}
// The own party's entries in the party's order (each player followed by the henchmen it
// brought, then the heroes, then the allies): a player is selected by player, any other entry
// by its agent.
bool DefPartyMemberGet(uint32_t index, uint32_t* msg, uint32_t* id) {
    // The id written below is a player number for a player and an agent id for any other member,
    // so it means something only together with the message written beside it.
    const PartyMember* member = PartyCliGetMember(0, index);
    if (!member)
        return false;
    *msg =
        member->kind == PARTY_MEMBER_PLAYER ? UI_MSG_GAME_SELECT_PLAYER : UI_MSG_GAME_SELECT_AGENT;
    *id = member->id;
    return true;
}
// The length of the member list the entries come from (players, heroes, henchmen and further
// members), so that a cycle never stops past its end.
uint32_t DefPartySize() {
    return PartyCliGetMemberCount(0);
}
// Reduces a member of any kind to its agent id, so that GmViewCyclePartyMember can compare entries
// with the current target. An index past the end gives 0.
uint32_t DefPartyMemberAgent(uint32_t index) {
    const PartyMember* member = PartyCliGetMember(0, index);
    if (!member)
        return 0;
    return member->kind == PARTY_MEMBER_PLAYER ? CharCliPlayerGetAgent(member->id) : member->id;
}
uint32_t DefPartyLastCalledTarget() {
    // The player record's value is the agent the player called, not the player.
    const PartyPlayer* player = PartyCliGetOwnPlayerByOrder(0);
    return player ? player->value : 0;
}
void DefShowChatText(uint32_t channel, uint32_t text) {
    CommCliDisplayCoded(channel, TextEncodeId(text));
}
void DefToggleWindow(uint32_t frame, uint32_t window) {
    GmViewToggleDialog(frame, window, nullptr);
}
// The returned frame lets ControlKey send the window a message straight after opening it.
uint32_t DefOpenWindow(uint32_t frame, uint32_t window, void* createParam) {
    return GmViewShowDialog(frame, window, true, createParam);
}
// Copies the two values out, so later changes to the view's pending record do not reach the
// caller.
void DefPendingUsePair(uint32_t pair[2]) {
    const GmViewPendingItems& pending = GmViewGetPendingItems();
    pair[0] = pending.usePair[0];
    pair[1] = pending.usePair[1];
}
bool DefIsPvpCharacter() {
    return CharCliIsPvpCharacter() != 0;
}
// The file name that key 65 passes is ignored, since the service call takes none.
void DefAvLogSave(const char*) {
    AvLogSaved();
}
// A hint panel the player hid in the customisation gets no hint.
bool DefHintHidden() {
    // The mask holds one bit per show type, and this tests the bit of the customisation alone;
    // hiding for another reason does not count here.
    return (GmViewGetHideMask(GMVIEW_CHILD_HINT) & (1u << SHOW_TYPE_CUSTOMIZE)) != 0;
}

// Declared ahead of its definition because ItemBox needs the table, while the table's defaults in
// turn point at DefAskItemBox, which calls ItemBox.
const GmInputProcs& P();

// The item service has no drop request yet: the item stays where it is.
std::atomic<bool> s_dropMissLogged = false;
void DefDropItem(uint32_t item, uint32_t quantity) {
    // Uses its own flag, so an earlier miss of some other service does not swallow this message.
    if (UpcallFirstMiss(&s_dropMissLogged))
        LogMissingService("Game input: items cannot be dropped yet; item %u (%u) stays", item,
                          quantity);
}

// A yes/no message box of the code asking the text about the item, which it keeps as its user
// data; 0 when none could be made.
uint32_t ItemBox(uint32_t frame, uint32_t styles, uint32_t code, uint32_t text, uint32_t item) {
    const FrameProc box = P().MessageBox();
    const char16_t* name = P().ItemGetName(item);
    // Checked before the old box is destroyed, so a failure here leaves a question that is already
    // on screen untouched.
    if (!box || !name) {
        LogMsg(LOG_ERROR, "Game input: no box to ask about item %u with", item);
        return 0;
    }
    // One question per code: a new box replaces the old one, so a later answer under this code
    // belongs to the item asked about last.
    if (const uint32_t old = FrameGetChild(frame, code))
        FrameDestroy(old);
    // The item's name goes in as a coded parameter of the text, and the trailing 0 ends the
    // parameter list. The cast is there because FrameCreate takes its creation data as a mutable
    // pointer.
    const uint32_t dialog =
        FrameCreate(frame, styles, code, box,
                    const_cast<char16_t*>(TextEncode(text, TEXT_PARAM_CODED1, name, 0)), nullptr);
    if (!dialog)
        return 0;
    FrameAddClass(dialog, UiCtlDlgProc, 0);
    // DropNotify reads the item back from here when the player says yes, so the answer applies to
    // the item that was asked about, whatever is selected by then.
    FrameSetUserData(dialog, item);
    FrameSendMsg(dialog, DLG_MSG_SET_YES_TEXT, const_cast<char16_t*>(TextEncodeId(TEXT_BOX_YES)),
                 nullptr);
    FrameSendMsg(dialog, DLG_MSG_SET_NO_TEXT, const_cast<char16_t*>(TextEncodeId(TEXT_BOX_NO)),
                 nullptr);
    return dialog;
}
// The new frame is not returned because nobody waits for it: the answer arrives in GmViewNotify
// under the box's code.
void DefAskItemBox(uint32_t frame, uint32_t code, uint32_t text, uint32_t item) {
    ItemBox(frame, ITEM_BOX_STYLES, code, text, item);
}

// Null for an agent that is no player; key 136 then sends the chat no name.
const char16_t* DefPlayerNameOfAgent(uint32_t agent) {
    return AvIsPlayer(agent) ? CharCliPlayerGetName(AvGetPlayerId(agent)) : nullptr;
}
// The switch is the renderer's performance overlay (debug mode 1).
void DefRendererToggleDebug() {
    // Any mode other than 1 goes to 1, so another debug mode is replaced rather than kept: from
    // mode 3 the first press gives 1 and the second gives 0.
    GrDeviceSetDebugMode(nullptr, GrDeviceGetDebugMode(nullptr) == 1 ? 0 : 1);
}
// Projects the screen point onto the near and the far plane and casts a ray from the first towards
// the second. The direction is normalised so that its length does not depend on the distance
// between the planes.
bool DefPickPropAt(float x, float y, uint32_t* fileId, const char16_t** name) {
    const Coord3f nearPt = GrTransformScreenToWorld(x, y, false);
    const Coord3f farPt = GrTransformScreenToWorld(x, y, true);
    Coord3f dir;
    MathVec3Sub(&dir, farPt, nearPt);
    MathVec3Normalize(&dir, dir);
    return MapPickPropFile(nearPt, dir, fileId, name);
}

// Designated initialisers have to follow the order in which GmInputProcs declares its members, so
// a new entry goes in the same place in both. Services whose signature already fits are pointed at
// directly; the others go through a Def adapter or a lambda.
constexpr GmInputProcs s_defaults = {
    .RegisterHotkey = FrameRegisterHotkey,
    .MouseBeginRelative = FrameMouseBeginRelative,
    .SetFocus = DefSetFocus,
    .Broadcast = DefBroadcast,
    .SendChild = DefSendChild,
    .MissionIsGameMaster = MissionCliIsGameMaster,
    .MissionTestStateBit2 = MissionCliTestStateBit2,
    .CamModeIsOn = DefCamModeIsOn,
    .CamSetMode = GmCamSetMode,
    .CamFreeKeyDown = GmCamFreeKeyDown,
    .CamFreeKeyUp = GmCamFreeKeyUp,
    .CamRegisterFreeKeys = GmCamRegisterFreeKeys,
    .CamZoom = GmCamZoom,
    .CamLook = DefCamLook,
    .CamSetFreeLook = GmCamSetFreeLook,
    .CamSetReverseView = GmCamSetReverseView,
    .CamNoteClickMove = GmCamNoteClickMove,
    .CamNoteInteraction = GmCamNoteInteraction,
    .CamLookAtAgent = GmCamSetLookAtAgent,
    .CamFollowAgent = GmCamFollowAgent,
    .WalkKeyDown = GmWalkKeyDown,
    .WalkKeyUp = GmWalkKeyUp,
    .WalkRegisterHotkeys = GmWalkRegisterHotkeys,
    .WalkClickMove = DefWalkClickMove,
    .WalkLeftDown = GmWalkLeftDown,
    .WalkLeftUp = GmWalkLeftUp,
    .WalkMouseMove = DefWalkMouseMove,
    .WalkSetButtons = GmWalkSetButtons,
    .WalkSuspend = GmWalkSuspend,
    .WalkSendStartPoint = GmWalkSendStartPoint,
    .WalkSendMousePoint = DefWalkSendMousePoint,
    .MapGetMissionStartCount = MapGetMissionStartCount,
    .AvGetTarget = AvSelectGetTarget,
    .AvGetManualTarget = AvSelectGetManualTarget,
    .AvGetAutoTarget = AvSelectGetAutoTarget,
    .AvSetTarget = AvSetTarget,
    .AvSelectClearAll = AvSelectClearAll,
    .AvSelectCycle = DefSelectCycle,
    .AvViewMatches = AvMatchAgent,
    .AvGetAgentState = AvGetAgentFlags,
    .AvGetGadgetFlags = DefGadgetFlags,
    .ActionGetTargetKind = GmCoreActionGetTargetKind,
    .ActionPerform = GmCoreActionPerform,
    .ChatIsAnnounceKeyDown = GmChatIsAnnounceKeyDown,
    .SendAgentCall = CharCliSendAgentCall,
    .SendSelectPlayer = CharCliSendGameAction4b,
    .SendSelectAgent = CharCliSendGameAction49,
    .SendTargetAction = CharCliSendTargetAction2,
    .SendCancelAction = CharCliSendGameAction2f,
    .ReportPosition = CharCliControlledReportPosition,
    .CancelCommand = CharCliControlledDropBundle,
    .SkillUseHotkey = DefSkillUseHotkey,
    .PlayerIsOwnOrPartyMember = GmPlayerIsOwnOrPartyMember,
    .AgentIsOwnOrPartyMember = GmAgentIsOwnOrPartyMember,
    .HeroCommanderGet = GmHeroCommanderGetHero,
    .HeroGetAgent = DefHeroGetAgent,
    .SkillBarGetSlot = DefSkillBarGetSlot,
    .SkillBarSendHotKey = CharCliSkillBarSendHotKey,
    .SkillStateEquals = CharCliSkillStateEquals,
    .SkillBarUse = DefSkillBarUse,
    .SkillBarUseOnTarget = DefSkillBarUseOnTarget,
    .PetOfOwner = DefPetOfOwner,
    .PartyMemberGet = DefPartyMemberGet,
    .PartyLastCalledTarget = DefPartyLastCalledTarget,
    .PartySize = DefPartySize,
    .PartyMemberAgent = DefPartyMemberAgent,
    .ItemGetFlags = DefItemGetFlags,
    .ItemGetGold = ItemCliGetGold,
    .ItemGetFormula = ItemCliGetFormula,
    .ItemGetModifier606 = ItemCliGetModifier606,
    .PendingUsePair = DefPendingUsePair,
    .SendItemMsg = DefSendItemMsg,
    .ShowChatText = DefShowChatText,
    .AskItemBox = DefAskItemBox,
    .DropGold = CharCliSendGameAction36,
    .CloseNpcDialogs = GmViewCloseNpcDialogs,
    .CloseAllDialogs = GmViewCloseAllDialogs,
    .ToggleWindow = DefToggleWindow,
    .OpenWindow = DefOpenWindow,
    .ToggleWorldMap = GmViewToggleWorldMap,
    .HideWorldMap = [](uint32_t frame) { GmViewShowWorldMap(frame, false); },
    .PartyTestStateBit = [](uint32_t bit) { return GmReactSvc().PartyTestStateBit(bit); },
    .MissionStatusLeaderWait =
        [](uint32_t frame) {
            // Does nothing while the panel is not open. The 1 travels as the pointer's value, not
            // as an address.
            if (const uint32_t panel = FrameGetChild(frame, CODE_MISSION_STATUS))
                FrameSendMsg(panel, GM_MISSION_STATUS_MSG_LEADER_WAIT,
                             reinterpret_cast<void*>(uintptr_t(1)), nullptr);
        },
    .StartMenuKeyBlocked = GmStartMenuIsKeyBlocked,
    .DropItemPrompt = GmViewDropItemPrompt,
    .DropGoldPrompt = GmViewDropGoldPrompt,
    .IsPvpCharacter = DefIsPvpCharacter,
    .HintHidden = DefHintHidden,
    // The notice queue's wake: "re-evaluate the waiting contexts" has no owner here, and the
    // event layer's quit must not be reached from a notice.
    .EventWake = Nop<>,
    .MapToggleVisDebug = MapToggleVisData,
    .ModelSetFullDetail = DefModelSetFullDetail,
    .ModelToggleDebugDisplay = ModelToggleDebugDisplay,
    .MapPropsUpdateVisibility = MapCyclePropsVisMode,
    .SendChat = DefSendChat,
    .AvLogSave = DefAvLogSave,
    .MapToggleTerrainDebug = MapToggleTerrainDebug,
    .MapCreatePathTileTexture = DefCreatePathTileTexture,
    .MapTogglePathDisplay = MapTogglePathDisplay,
    .AgentResyncAll = AgentResyncAll,
    .MapGetPref = MapGetPref,
    .MapSetPref = MapSetPref,
    .Log = DefLog,
    .ItemGetQuantity = ItemCliGetQuantity,
    .ItemValidate = ItemCliValidate,
    .ItemGetName = [](uint32_t item) { return ItemCliGetName(item, ITEM_BOX_NAME_FLAGS, 0); },
    .DropItem = DefDropItem,
    .LastTradeMs = GmViewGetLastTradeMs,
    .NowMs = TimeGetClockMs,
    .MessageBox = [] { return FrameProc(DlgMsgButtonProc); },
    .ChatEditGetActive = ChatEditGetActive,
    .PlayerNameOfAgent = DefPlayerNameOfAgent,
    .LeaveObservePrompt = GmViewLeaveObservePrompt,
    .RendererToggleDebug = DefRendererToggleDebug,
    .MapLogInfo = MapLogInfo,
    .PickPropAt = DefPickPropAt,
    .ItemGetBagItemSlot = ItemCliGetBagItemSlot,
};
// constinit guarantees that the table is in place before any dynamic initialisation runs, so P()
// also works from the constructors of other static objects.
constinit CUpcall<GmInputProcs> s_procs(&s_defaults);

// Handlers fetch the table anew when they run, so one installed between two events takes effect
// with the next event.
const GmInputProcs& P() {
    return s_procs.Get();
}

// ---- State ----

struct State {
    // True from the press of key 68 until its release. It keeps a repeating key from flipping the
    // preference again and tells the release that there is one flip to undo.
    bool conciseEngaged;
    // The view's own record of the switch, because the table has a setter for full detail but no
    // getter.
    bool fullDetail;
    // Index of the start point last sent; keys 26 and 27 step it and wrap it at the map's count.
    uint32_t startPoint;
    uint32_t effectPreset; // the next screen-effect preset the game master's key shows
    // Last known mouse position, kept for game-master keys 42 and 84, since a key message brings
    // no position.
    Coord2f mouse;
};
State s_state;

// ---- Hotkey lists ----

struct KeyRange {
    uint16_t first, last;
};
// Registered only for someone who is playing. Key 194 is also in the list below, because an
// observer uses it to leave.
constexpr KeyRange s_playingKeys[] = {
    {175, 175}, {204, 204}, {129, 132}, {178, 181}, {205, 205}, {134, 134}, {143, 143},
    {138, 139}, {194, 194}, {253, 253}, {142, 142}, {202, 203}, {184, 184}, {301, 301},
    {164, 171}, {229, 236}, {237, 244}, {245, 252}, {262, 269}, {270, 277}, {278, 285},
    {286, 293}};
// Registered in every session, whether playing or observing.
constexpr KeyRange s_alwaysKeys[] = {
    {128, 128}, {176, 176}, {206, 207}, {133, 133}, {140, 140}, {185, 186}, {228, 228},
    {194, 194}, {191, 191}, {189, 189}, {182, 182}, {302, 303}, {209, 213}, {144, 144},
    {208, 208}, {218, 218}, {136, 136}, {190, 190}, {161, 161}, {137, 137}, {148, 148},
    {304, 304}, {150, 157}, {198, 201}, {147, 147}, {188, 188}, {195, 195}, {149, 149},
    {227, 227}, {158, 158}, {196, 197}, {159, 160}, {300, 300}, {305, 306}, {214, 217},
    {258, 261}, {219, 222}, {294, 297}, {223, 226}, {254, 257}};
// All of these lie below KEY_FIRST, so a key that GmViewGameMasterKey turns down does not reach
// ControlKey's range.
constexpr KeyRange s_gmKeys[] = {{65, 65}, {68, 70}, {75, 76}, {79, 80}, {82, 84},
                                 {86, 86}, {90, 90}, {33, 42}, {26, 27}};

// The array's length is deduced from the argument, so the lists can grow without a count to
// update. The key counts in 32 bits although the bounds have 16, so even a range ending at 65535
// would terminate.
template <size_t N>
void RegisterRanges(uint32_t frame, const KeyRange (&ranges)[N], uint32_t flags) {
    for (const KeyRange& r : ranges)
        for (uint32_t key = r.first; key <= r.last; ++key)
            P().RegisterHotkey(frame, key, flags);
}

// ---- Helpers ----

bool Observing() {
    return GmViewSvc().IsObserver() != 0;
}
// Takes a fresh snapshot on each call, zeroed first so that fields the service does not fill read
// as 0. Callers that test several fields keep one copy.
GmViewMission Mission() {
    GmViewMission m = {};
    GmViewSvc().GetMission(&m);
    return m;
}
bool InputInGameMap() {
    return Mission().mapKind == MISSION_MAP_GAME;
}
bool InputInOutpost() {
    return Mission().mapKind == MISSION_MAP_OUTPOST;
}
// The targeting keys stay the same everywhere; just the filter they cycle through depends on the
// kind of map.
uint32_t CycleKind() {
    return InputInGameMap() ? CYCLE_GAME_MAP : CYCLE_OTHER;
}
bool WorldMapShown() {
    return (GmViewGetFlags() & GMVIEW_FLAG_WORLD_MAP_SHOWN) != 0;
}
bool Cinematic() {
    return GmViewSvc().CinematicIsPlaying();
}
// No controlled agent counts as not dead. Code that needs a living agent has to test for its
// presence as well, as GmViewInteract does.
bool ControlledIsDead() {
    const uint32_t controlled = GmViewSvc().ControlledAgent();
    return controlled && (P().AvGetAgentState(controlled) & AGENT_STATE_DEAD);
}
// The message decides whether the id is read as an agent or a player. The record lives on the
// stack, so listeners have to be done with it when the broadcast returns.
void Select(uint32_t msg, uint32_t flags, uint32_t id) {
    UiMsgGameSelect select = {flags, id};
    P().Broadcast(msg, &select);
}
// Carries the number in the pointer itself, so the receiver has to cast it back and must not
// dereference it.
void SendChildWord(uint32_t frame, uint32_t code, uint32_t msg, uint32_t word) {
    P().SendChild(frame, code, msg, reinterpret_cast<void*>(uintptr_t(word)));
}
// The flags change first because applying the highlight takes no arguments and has nothing else to
// go by. Keys 137 and 148 can name a bit in both masks and rely on the set winning over the clear.
void Highlight(uint32_t set, uint32_t clear) {
    GmViewChangeFlags(set, clear);
    GmViewApplyHighlight();
}
// Yields the whole flag or 0, so the callers can combine it with XOR or pass it straight on as a
// mask.
uint32_t PrefFlag(uint32_t pref, uint32_t viewFlag) {
    return GmViewSvc().PrefGetFlag(pref) ? viewFlag : 0;
}

// Template windows: kinds 2 to 6 for keys 209 to 213.
void TemplateKey(uint32_t key) {
    // Key 209 gives 2 and key 213 gives 6.
    const uint32_t kind = key - 207;
    // Keys 209 and 212 work for PvP characters alone.
    if ((kind == 2 || kind == 5) && !P().IsPvpCharacter())
        return;
    // The kind is the dialog's index.
    TemplatesQuery query = {.dialog = kind, .open = 0};
    // The broadcast is a question: an open dialog of this kind sets query.open before the call
    // returns. With no such dialog it stays 0 and the key opens one, so a second press closes what
    // the first opened.
    P().Broadcast(UI_MSG_TEMPLATES_QUERY, &query);
    if (query.open) {
        TemplatesClosed close = {.dialog = kind};
        P().Broadcast(UI_MSG_TEMPLATES_CLOSED, &close);
        return;
    }
    const uint32_t agent = GmViewSvc().ControlledAgent();
    switch (kind) {
    case 2:
    case 3: {
        // The request has its own numbering: dialog 2 loads kind 1 and dialog 3 loads kind 0.
        TemplatesLoadRequest load = {.kind = kind == 2 ? 1u : 0u, .agent = agent};
        P().Broadcast(UI_MSG_TEMPLATES_LOAD, &load);
        break;
    }
    case 4: {
        TemplatesManageRequest manage = {.kind = 2};
        P().Broadcast(UI_MSG_TEMPLATES_MANAGE, &manage);
        break;
    }
    default: {
        // The whole record: without an agent the save dialog reads its build from the data.
        TemplatesSaveRequest save;
        std::memset(&save, 0, sizeof(save));
        // Mirrors the load requests: dialog 5, for PvP characters like dialog 2, saves kind 1, and
        // dialog 6 saves kind 0.
        save.kind = kind == 5 ? 1 : 0;
        save.agent = agent;
        P().Broadcast(UI_MSG_TEMPLATES_SAVE, &save);
        break;
    }
    }
}

// The window each toggle key opens or closes.
struct KeyWindow {
    uint16_t key, window;
};
// ControlKey searches this list before anything else, so a switch case for a key named here would
// not be reached. A key that needs a condition or a second meaning belongs in the switch instead.
constexpr KeyWindow s_toggleWindows[] = {{138, 8},  {139, 17}, {142, 39}, {143, 10},
                                         {182, 23}, {184, 19}, {185, 13}, {186, 14},
                                         {189, 41}, {228, 16}, {253, 28}};

// Hero commander slots of keys 220 to 222 and 294 to 297, pets of 224 to 226 and 254 to 257.
int CommanderSlot(uint32_t key) {
    // Joins two separate key runs into seven slots: 220 to 222 give 0 to 2, and 294 to 297 give 3
    // to 6. Slot 0 is valid, so -1 marks a key that is none of them.
    if (key >= 220 && key <= 222)
        return int(key - 220);
    if (key >= 294 && key <= 297)
        return int(key - 294 + 3);
    return -1;
}
// Key 224 gives 0, 254 gives 3 and 257 gives 6. The slots are those of CommanderSlot: the result
// is looked up as a commander slot to find the pet's owner.
int PetSlot(uint32_t key) {
    if (key >= 224 && key <= 226)
        return int(key - 224);
    if (key >= 254 && key <= 257)
        return int(key - 254 + 3);
    return -1;
}
// Hero skill keys: seven commander slots of eight keys each.
bool HeroSkill(uint32_t key, uint32_t* slot, uint32_t* hotKey) {
    // The runs are not contiguous (252 is followed by 262), so the slot has to be searched for and
    // cannot be had by dividing. Key 240 falls in the run from 237: slot 1, hotkey 3. When nothing
    // matches, the outputs stay untouched.
    constexpr uint16_t firsts[] = {229, 237, 245, 262, 270, 278, 286};
    for (uint32_t s = 0; s < 7; ++s)
        if (key >= firsts[s] && key < firsts[s] + 8u) {
            *slot = s;
            *hotKey = key - firsts[s];
            return true;
        }
    return false;
}

void Cycle(GmInputCycle how, uint32_t kind) {
    P().AvSelectCycle(how, kind);
}
// Shift reverses the direction of cycling keys.
GmInputCycle Dir(bool forward, uint32_t modifiers) {
    // Key 158 passes forward as false, so with Shift it does what key 149 does without it.
    if (modifiers & MOD_SHIFT)
        forward = !forward;
    return forward ? GMINPUT_CYCLE_NEXT : GMINPUT_CYCLE_PREV;
}

// Receives keys 128 to 306 after GmViewKeyDown's filters. Window keys and runs are tested first
// and return, then the switch takes the single keys; a number present in both would reach just the
// earlier test. Unknown keys fall through without effect.
void ControlKey(uint32_t frame, uint32_t key, uint32_t modifiers) {
    const GmInputProcs& p = P();
    const bool shift = (modifiers & MOD_SHIFT) != 0;
    for (const KeyWindow& w : s_toggleWindows)
        if (w.key == key) {
            p.ToggleWindow(frame, w.window);
            return;
        }
    if (key >= 129 && key <= 132) {
        SendChildWord(frame, CODE_WEAPON_BAR, FRAME_MSG_EX, key - 129);
        return;
    }
    if ((key >= 150 && key <= 157) || (key >= 198 && key <= 201)) {
        // Two key runs form one index: 150 to 157 give members 0 to 7, and 198 to 201 give 8 to
        // 11.
        GmViewSelectPartyMember(key <= 157 ? key - 150 : key - 198 + 8);
        return;
    }
    if (key == 202 || key == 203) {
        // The inequality of two booleans acts as an exclusive or: key 202 goes forward and 203
        // backward, and Shift swaps them.
        GmViewCyclePartyMember((key == 202) != shift);
        return;
    }
    if (key >= 164 && key <= 171) {
        p.SkillUseHotkey(key - 164);
        return;
    }
    if (key >= 178 && key <= 181) {
        // Does nothing while the inventory child is open or in a mission of type 5.
        if ((frame && FrameGetChild(frame, CODE_INVENTORY)) || Mission().type == 5)
            return;
        // The window has to exist before it can be told which of the four keys was pressed, so it
        // is opened first and then sent 0 to 3. If it cannot be opened, the key is dropped.
        if (const uint32_t window = p.OpenWindow(frame, 17, nullptr))
            FrameSendMsg(window, FRAME_MSG_EX + 2, reinterpret_cast<void*>(uintptr_t(key - 178)),
                         nullptr);
        return;
    }
    if (key >= 209 && key <= 213) {
        TemplateKey(key);
        return;
    }
    if ((key >= 214 && key <= 217) || key == 219 || (key >= 258 && key <= 261)) {
        GmViewHeroFlagKey(frame, key);
        return;
    }
    if (const int slot = CommanderSlot(key); slot >= 0) {
        uint32_t hero = 0;
        // A slot without a hero leaves the key without effect.
        if (p.HeroCommanderGet(uint32_t(slot), &hero)) {
            UiMsgHeroCommander toggle = {.hero = hero};
            P().Broadcast(UI_MSG_HERO_COMMANDER_TOGGLE, &toggle);
        }
        return;
    }
    if (key == 223 || PetSlot(key) >= 0) {
        uint32_t owner = 0;
        if (key == 223) {
            owner = GmViewSvc().ControlledAgent();
        } else {
            uint32_t hero = 0;
            // The pet is found through its owner, so the slot is turned into a hero and the hero
            // into its agent. An empty slot leaves the owner at 0.
            if (p.HeroCommanderGet(uint32_t(PetSlot(key)), &hero))
                owner = p.HeroGetAgent(hero);
        }
        // The test for owner 0 comes first so that a pet record whose owner is 0 is not taken for
        // a match.
        if (const uint32_t pet = owner ? p.PetOfOwner(owner) : 0) {
            UiMsgPetCommander toggle = {.pet = pet};
            P().Broadcast(UI_MSG_PET_COMMANDER_TOGGLE, &toggle);
        }
        return;
    }
    if (uint32_t slot = 0, hotKey = 0; HeroSkill(key, &slot, &hotKey)) {
        GmViewHeroSkillKey(slot, hotKey);
        return;
    }
    switch (key) {
    case 128:
        // Having no target needs no check here, as GmViewInteract returns on agent 0. Key 204
        // differs just in asking for the alternative action.
        GmViewInteract(p.AvGetTarget(), 0, 0);
        break;
    case 204:
        GmViewInteract(p.AvGetTarget(), 1, 0);
        break;
    case 134:
        // Shift turns the word from 1 to 0, as it reverses the cycling keys.
        SendChildWord(frame, CODE_WEAPON_BAR, FRAME_MSG_EX + 1, shift ? 0 : 1);
        break;
    case 133:
        p.CloseAllDialogs(frame);
        break;
    case 136:
        // Alt picks a second use of the key. Without it the chat gets two messages in this order;
        // with it the target has to be a character that has a view, and otherwise nothing happens.
        if (!(modifiers & MOD_ALT)) {
            SendChildWord(frame, CODE_CHAT, FRAME_MSG_EX + 4, 0);
            SendChildWord(frame, CODE_CHAT, FRAME_MSG_EX + 1, 0);
        } else if (const uint32_t target = p.AvGetTarget();
                   target && GmViewSvc().AvGetViewType(target) == VIEW_TYPE_CHARACTER &&
                   GmViewSvc().AvAgentHasView(target)) {
            // The target player's name goes to the chat as the one to whisper to.
            if (const char16_t* name = p.PlayerNameOfAgent(target))
                p.SendChild(frame, CODE_CHAT, FRAME_MSG_EX + 5, const_cast<char16_t*>(name));
        }
        break;
    case 137:
        // Shows the opposite of the preference while the key is held. With the preference on, flag
        // XOR flag is 0 and the bit is just cleared; with it off, 0 XOR flag sets the bit. Key-up
        // puts the preference's value back.
        Highlight(PrefFlag(PREF_FLAG_HIGHLIGHT_A, GMVIEW_FLAG_HIGHLIGHT_A) ^ GMVIEW_FLAG_HIGHLIGHT_A,
                  GMVIEW_FLAG_HIGHLIGHT_A);
        break;
    case 148:
        Highlight(PrefFlag(PREF_FLAG_HIGHLIGHT_B, GMVIEW_FLAG_HIGHLIGHT_B) ^ GMVIEW_FLAG_HIGHLIGHT_B,
                  GMVIEW_FLAG_HIGHLIGHT_B);
        break;
    case 304:
        // Turns both highlights on whatever the preferences say. Key-up clears just those whose
        // preference is off.
        Highlight(GMVIEW_FLAG_HIGHLIGHT_A | GMVIEW_FLAG_HIGHLIGHT_B, 0);
        break;
    case 140:
        p.ToggleWorldMap(frame);
        break;
    case 144:
        // Lasts while the key is held; GmViewKeyUp turns it off again.
        p.CamSetReverseView(true);
        break;
    case 147:
        Cycle(GMINPUT_CYCLE_FIRST, CycleKind());
        break;
    case 149:
        Cycle(Dir(true, modifiers), CycleKind());
        break;
    case 158:
        Cycle(Dir(false, modifiers), CycleKind());
        break;
    case 159:
        // Makes the called agent the target without also acting on it, which is what the flag
        // prevents.
        Select(UI_MSG_GAME_SELECT_AGENT, UiMsgGameSelect::FLAG_NO_INTERACT,
               p.PartyLastCalledTarget());
        break;
    case 160: {
        const uint32_t controlled = GmViewSvc().ControlledAgent();
        // Without a view there is nothing on screen to target, so the present target stays.
        if (controlled && GmViewSvc().AvAgentHasView(controlled))
            p.AvSetTarget(controlled);
        break;
    }
    case 161: {
        // The chat writes its answer through this pointer. With no chat window it stays 0, and the
        // message that follows has no receiver either.
        uint32_t answer = 0;
        p.SendChild(frame, CODE_CHAT, FRAME_MSG_EX + 2, &answer);
        SendChildWord(frame, CODE_CHAT, answer ? FRAME_MSG_EX + 3 : FRAME_MSG_EX, 0);
        break;
    }
    case 175:
        // Being dead suppresses just the cancel request. The position report, the stop in walking
        // and flag word 8 to the compass follow in any case.
        if (!ControlledIsDead())
            p.SendCancelAction();
        p.ReportPosition();
        p.WalkSuspend();
        GmViewHeroFlagKey(frame, 175);
        break;
    case 176:
        p.CamSetFreeLook(true);
        break;
    case 188:
        // The two masks differ in the bit 0x2000000, the same one that separates FIND_OBSERVING
        // from FIND_PLAYING.
        if (InputInGameMap())
            Cycle(GMINPUT_CYCLE_FIRST, Observing() ? 0x8000093 : 0xa000093);
        else
            Cycle(GMINPUT_CYCLE_FIRST, 160);
        break;
    case 191:
        if (InputInOutpost())
            p.ToggleWindow(frame, 29);
        else
            GmViewTogglePartyWindow(frame);
        break;
    case 194:
        if (Observing())
            p.LeaveObservePrompt(frame);
        else
            p.ToggleWindow(frame, 26);
        break;
    case 190: {
        SendChildWord(frame, CODE_CHAT, FRAME_MSG_EX + 4, 0);
        const char16_t* name = p.ChatEditGetActive();
        p.SendChild(frame, CODE_CHAT, FRAME_MSG_EX + 5, const_cast<char16_t*>(name));
        break;
    }
    case 195:
        Cycle(GMINPUT_CYCLE_FIRST, CYCLE_ALLIES);
        break;
    case 196:
        Cycle(Dir(true, modifiers), CYCLE_ALLIES);
        break;
    case 197:
        Cycle(Dir(false, modifiers), CYCLE_ALLIES);
        break;
    case 205:
        p.CancelCommand();
        break;
    case 206:
        p.CamZoom(1);
        break;
    case 207:
        p.CamZoom(-1);
        break;
    case 208:
        // The flag stands for the held key and is read far from here. While it is set, a click on
        // the ground does not walk, GmViewSelectAgent sends no party selection, GmViewInteract
        // performs no action, and hero skill keys send the hotkey instead of using the skill.
        GmViewChangeFlags(GMVIEW_FLAG_KEY_208, 0);
        break;
    case 218:
        if (InputInOutpost() && p.IsPvpCharacter())
            p.ToggleWindow(frame, 38);
        break;
    case 227:
        p.AvSetTarget(0);
        break;
    case 300: {
        // Three choices in order: step on from the manual target if the filter accepts it, else
        // select the automatic target if the filter accepts that, else take the first match. The
        // selection passes flags 0, so interacting with the agent remains allowed.
        const uint32_t kind = CycleKind();
        const uint32_t manual = p.AvGetManualTarget();
        const uint32_t automatic = p.AvGetAutoTarget();
        if (manual && p.AvViewMatches(manual, kind))
            Cycle(GMINPUT_CYCLE_NEXT, kind);
        else if (automatic && p.AvViewMatches(automatic, kind))
            Select(UI_MSG_GAME_SELECT_AGENT, 0, automatic);
        else
            Cycle(GMINPUT_CYCLE_FIRST, kind);
        break;
    }
    case 301: {
        // The player's own choice goes before the automatic one; with neither, the camera is left
        // alone.
        const uint32_t manual = p.AvGetManualTarget();
        if (const uint32_t agent = manual ? manual : p.AvGetAutoTarget())
            p.CamLookAtAgent(agent);
        break;
    }
    case 302:
        // A press with a manual target is spent on clearing the selection; dialogs close on a
        // press made when there is none.
        if (p.AvGetManualTarget())
            p.AvSelectClearAll();
        else
            p.CloseAllDialogs(frame);
        break;
    case 303:
        SendChildWord(frame, CODE_START_MENU_BAR, GM_START_MENU_MSG_TOGGLE, 0);
        break;
    case 305:
        Cycle(GMINPUT_CYCLE_NEAREST, CycleKind());
        break;
    case 306:
        Cycle(GMINPUT_CYCLE_LAST, CycleKind());
        break;
    default:
        break;
    }
}

// The drag's first data words, 0 where there is no data.
uint32_t DragWord(const FrameMsgDrag& drag, unsigned index) {
    // The payload has to be at least index + 1 words long for the kind of drag at hand; its length
    // is not known here.
    return drag.data ? static_cast<const uint32_t*>(drag.data)[index] : 0;
}

// Gives the accept value of a drag, with 0 for a refusal. GmViewDragOver and GmViewDrop both ask
// it, so what the pointer promises and what the drop does follow the same rules. Where a kind
// leaves the matter open, current is passed back unchanged.
int DragAnswer(const FrameMsgDrag& drag, int current) {
    const GmInputProcs& p = P();
    const bool droppable = InputInGameMap() && !Cinematic();
    switch (drag.dragFlags) {
    case GMINPUT_DRAG_COMPASS:
        return 1;
    case GMINPUT_DRAG_GOLD:
        return droppable ? 5 : 0;
    case GMINPUT_DRAG_ITEM:
    {
        uint32_t flags = 0;
        // A lookup that fails refuses the item; otherwise the initial flags of 0 would read as an
        // item free to drop.
        return droppable && drag.data && p.ItemGetFlags(DragWord(drag, 0), &flags) &&
                       !(flags & ITEM_FLAG_NO_DROP)
                   ? 5
                   : 0;
    }
    case GMINPUT_DRAG_BAG_ITEM: {
        // Only an empty bag that sits in a bag slot can be dropped.
        uint32_t slot = 0, count = 0;
        if (!droppable || !drag.data)
            return 0;
        // Both values start at 0, so an item for which no slot is reported is refused. Slot 2 with
        // count 0 gives 5, while slot 2 with count 3 gives 0.
        p.ItemGetBagItemSlot(DragWord(drag, 0), &slot, &count);
        return slot != 0 && slot < ITEM_BAG_SLOTS && count == 0 ? 5 : 0;
    }
    case GMINPUT_DRAG_7:
        return 5;
    case GMINPUT_DRAG_8:
        // In an outpost the answer is 5 unless the third data word is 8; in other places the
        // current answer stands.
        if (InputInOutpost())
            return drag.data && DragWord(drag, 2) == 8 ? current : 5;
        return current;
    case GMINPUT_DRAG_9:
        return 9;
    case GMINPUT_DRAG_10:
        return 10;
    case GMINPUT_DRAG_GADGET: {
        // Judged by the agent under the pointer, so GmViewDragOver stores the mouse position of
        // this kind of drag before it asks.
        const uint32_t hover = GmViewSvc().AvGetHover();
        return hover && GmViewSvc().AvGetViewType(hover) == VIEW_TYPE_GADGET &&
                       (p.AvGetGadgetFlags(hover) & GADGET_FLAG_DROP)
                   ? 15
                   : 0;
    }
    default:
        return 0;
    }
}

// The comparison has to come before the new position is stored, or the moved flag would not be
// raised. A repeated event at the same place changes just the flags its caller names.
void StoreMouse(float x, float y, uint32_t set, uint32_t clear) {
    if (x != s_state.mouse.x || y != s_state.mouse.y)
        set |= GMVIEW_FLAG_MOUSE_MOVED;
    s_state.mouse = {x, y};
    GmViewSetMousePosition(s_state.mouse);
    GmViewChangeFlags(set, clear);
}

} // namespace
} // namespace gminput

using namespace gminput;

void GmInputInstall(const GmInputProcs* procs) {
    s_procs.Install(procs);
}
const GmInputProcs& GmInputSvc() {
    return P();
}
void GmInputClearState() {
    // Forgets the remembered values and no more: none of the switches they mirror is set through
    // its service here.
    s_state = {};
    GmViewClearInteractions();
}

// Runs again when a game master toggles the free camera, so the lists are registered afresh with
// keys that may be registered already. Observers get neither the playing keys nor the walking
// keys.
void GmViewRegisterHotkeys(uint32_t frame) {
    const GmInputProcs& p = P();
    if (!Observing()) {
        RegisterRanges(frame, s_playingKeys, HOTKEY_FLAGS);
        p.WalkRegisterHotkeys(frame);
    }
    RegisterRanges(frame, s_alwaysKeys, HOTKEY_FLAGS);
    if (p.MissionIsGameMaster())
        RegisterRanges(frame, s_gmKeys, HOTKEY_FLAGS_GM);
    if (p.CamModeIsOn(GMCAM_MODE_FREE))
        p.CamRegisterFreeKeys(frame);
}

void GmViewKeyDown(uint32_t frame, const FrameMsgKey& msg) {
    const GmInputProcs& p = P();
    const uint32_t key = msg.key;
    // Tested ahead of the cinematic and world-map checks, so these keys keep working during both.
    if (p.MissionIsGameMaster() && GmViewGameMasterKey(frame, key, msg.modifiers))
        return;
    const bool freeCamera = p.CamModeIsOn(GMCAM_MODE_FREE);
    if (freeCamera) {
        bool handled = false;
        // In free camera mode the camera has first claim on a key; one it does not handle goes on
        // through the remaining tests.
        p.CamFreeKeyDown(key, &handled);
        if (handled)
            return;
    }
    if (Cinematic() || p.StartMenuKeyBlocked(key))
        return;
    // Has to come before the world-map test, since the same key closes the map that blocks all
    // later ones.
    if (key == 140) {
        p.ToggleWorldMap(frame);
        return;
    }
    if (WorldMapShown())
        return;
    // Walking is left out for observers and while the free camera is on, so their keys go straight
    // on to ControlKey.
    if (!Observing() && !freeCamera) {
        bool handled = false;
        p.WalkKeyDown(key, &handled);
        if (handled) {
            // Setting off on foot ends a conversation: a key that walking takes also closes the
            // NPC dialogs.
            p.CloseNpcDialogs(frame);
            return;
        }
    }
    if (key >= KEY_FIRST && key <= KEY_LAST)
        ControlKey(frame, key, msg.modifiers);
}

// Unlike the key-down handler this has no cinematic or world-map test and no early return. A key
// pressed before a cinematic began can be released during it, and what it switched on still has to
// be switched off.
void GmViewKeyUp(uint32_t frame, const FrameMsgKey& msg) {
    const GmInputProcs& p = P();
    const uint32_t key = msg.key;
    // The modifiers are not tested, because Shift or Alt may be let go before the key itself;
    // conciseEngaged is what shows that there is a flip to undo.
    if (key == 68 && s_state.conciseEngaged && p.MissionIsGameMaster()) {
        p.Log("Disengaging quick-toggle of concise skill descriptions.");
        GmViewSvc().PrefSetFlag(PREF_FLAG_CONCISE, !GmViewSvc().PrefGetFlag(PREF_FLAG_CONCISE));
        GmViewChangeFlags(0, GMVIEW_FLAG_CONCISE_TOGGLE);
        s_state.conciseEngaged = false;
        // Returns the key to the flags it had before the press, which replaced them with
        // HOTKEY_FLAGS_GM_ENGAGED.
        p.RegisterHotkey(frame, 68, HOTKEY_FLAGS_GM);
    }
    switch (key) {
    case 137:
        Highlight(PrefFlag(PREF_FLAG_HIGHLIGHT_A, GMVIEW_FLAG_HIGHLIGHT_A), GMVIEW_FLAG_HIGHLIGHT_A);
        break;
    case 144:
        p.CamSetReverseView(false);
        break;
    case 148:
        Highlight(PrefFlag(PREF_FLAG_HIGHLIGHT_B, GMVIEW_FLAG_HIGHLIGHT_B), GMVIEW_FLAG_HIGHLIGHT_B);
        break;
    case 176:
        p.CamSetFreeLook(false);
        break;
    case 208:
        GmViewChangeFlags(0, GMVIEW_FLAG_KEY_208);
        break;
    case 304: {
        // Clears a highlight only where its preference is off; one whose preference is on was
        // showing before the press and stays.
        uint32_t clear = 0;
        if (!GmViewSvc().PrefGetFlag(PREF_FLAG_HIGHLIGHT_A))
            clear |= GMVIEW_FLAG_HIGHLIGHT_A;
        if (!GmViewSvc().PrefGetFlag(PREF_FLAG_HIGHLIGHT_B))
            clear |= GMVIEW_FLAG_HIGHLIGHT_B;
        Highlight(0, clear);
        break;
    }
    default:
        break;
    }
    bool handled = false;
    // Told whatever the camera mode is, so a key pressed in free camera mode is still released if
    // the mode has ended since.
    p.CamFreeKeyUp(key, &handled);
    if (!Observing()) {
        // The camera's answer is discarded and walking is told as well: both may hold state for
        // the same key.
        handled = false;
        p.WalkKeyUp(key, &handled);
    }
}

// True means the key is used up and GmViewKeyDown stops, even where there was nothing to do, such
// as a map without start points. False hands the key on to the later filters.
bool GmViewGameMasterKey(uint32_t frame, uint32_t key, uint32_t modifiers) {
    const GmInputProcs& p = P();
    // Only a game master's session registers these keys; anything else is not ours.
    if (!p.MissionIsGameMaster() || modifiers != GM_MODIFIERS)
        return false;
    switch (key) {
    case 26:
    case 27: {
        const uint32_t count = p.MapGetMissionStartCount(1);
        // Also keeps the two remainders below from dividing by zero.
        if (!count)
            return true;
        uint32_t& index = s_state.startPoint;
        // The count is added before 1 is taken away, so the unsigned index cannot wrap below zero:
        // with 4 starts, key 26 takes index 0 to (0 + 4 - 1) % 4 = 3, and key 27 takes 3 back to
        // 0.
        index = key == 27 ? (index + 1) % count : (index + count - 1) % count;
        p.WalkSendStartPoint(index);
        return true;
    }
    case 68:
        // A repeat of the held key finds the flag set and does nothing, so one press flips the
        // preference once.
        if (!s_state.conciseEngaged) {
            p.Log("Engaging quick-toggle of concise skill descriptions.");
            GmViewSvc().PrefSetFlag(PREF_FLAG_CONCISE,
                                    !GmViewSvc().PrefGetFlag(PREF_FLAG_CONCISE));
            GmViewChangeFlags(GMVIEW_FLAG_CONCISE_TOGGLE, 0);
            s_state.conciseEngaged = true;
            p.RegisterHotkey(frame, 68, HOTKEY_FLAGS_GM_ENGAGED);
        }
        return true;
    case 76:
        GmViewSetActionTexts(frame, !(GmViewGetFlags() & GMVIEW_FLAG_ACTION_TEXTS));
        return true;
    case 38: {
        const GmReactProcs& effects = GmReactSvc();
        if (!effects.PostProcIsInitialized())
            return true;
        // Successive presses show the presets in turn, then one press fades the effect out and
        // returns to the first. With 3 presets the fourth press would be the fade.
        if (s_state.effectPreset < GMREACT_EFFECT_PRESETS) {
            GmViewApplyScreenEffect(s_state.effectPreset++, 1.0f);
        } else {
            effects.PostProcFadeOut(1.0f);
            s_state.effectPreset = 0;
        }
        return true;
    }
    case 33:
        p.MapToggleVisDebug();
        return true;
    case 34:
        s_state.fullDetail = !s_state.fullDetail;
        p.ModelSetFullDetail(s_state.fullDetail);
        return true;
    case 35:
        p.ModelToggleDebugDisplay();
        return true;
    case 36:
        // The key works as a toggle, with the dialog's presence as its state: an existing one is
        // destroyed, otherwise one is made. The class is added only if creation succeeded.
        if (const uint32_t dialog = FrameGetChild(frame, CODE_DEV_SOUND))
            FrameDestroy(dialog);
        else if (const uint32_t created = FrameCreate(frame, DEV_SOUND_STYLE, CODE_DEV_SOUND,
                                                      DlgDevSoundProc, nullptr, nullptr))
            FrameAddClass(created, UiCtlDlgProc, UI_DLG_CLOSE | UI_DLG_TITLE);
        return true;
    case 37:
        // A toggle like key 36. The form is applied to the game view, not to the viewer, and only
        // after the viewer exists as its child.
        if (const uint32_t viewer = FrameGetChild(frame, CODE_DEV_TEXT)) {
            FrameDestroy(viewer);
        } else if (FrameCreate(frame, 0, CODE_DEV_TEXT, DlgDevTextProc, nullptr, u"DevText")) {
            FrameApplyForm(frame, u"GmView-Dialog");
        }
        return true;
    case 39:
        p.MapPropsUpdateVisibility();
        return true;
    case 41:
        p.SendChat(u"/.write");
        return true;
    case 65:
        p.AvLogSave("AvError.log");
        return true;
    case 69:
        return true;
    case 75:
        p.MapToggleTerrainDebug();
        return true;
    case 79:
        p.MapCreatePathTileTexture();
        return true;
    case 80:
        p.MapTogglePathDisplay();
        return true;
    case 83:
        p.AgentResyncAll();
        return true;
    case 86:
        p.MapSetPref(0, p.MapGetPref(0) ? 0 : 1);
        p.MapLogInfo();
        return true;
    case 40:
        p.RendererToggleDebug();
        return true;
    case 42: {
        uint32_t fileId = 0;
        const char16_t* name = nullptr;
        char text[160];
        // Uses the stored mouse position. A hit is reported by file id, or by name when the id is
        // 0.
        if (!p.PickPropAt(s_state.mouse.x, s_state.mouse.y, &fileId, &name)) {
            StrPrintf(text, sizeof text, "No prop intersection found");
        } else if (fileId) {
            StrPrintf(text, sizeof text, "Intersection with prop file 0x%x found", fileId);
        } else {
            // At most 95 bytes of name and a terminator; with the 36 characters of wording around
            // it, the line fits into the 160 bytes of text.
            char utf8[96];
            StrToUtf8(utf8, name ? name : u"", sizeof utf8);
            StrPrintf(text, sizeof text, "Intersection with prop file \"%s\" found", utf8);
        }
        p.Log(text);
        return true;
    }
    case 90:
        p.SendChat(u"/.hotkey 1 4");
        return true;
    case 70:
        p.CamSetMode(GMCAM_MODE_FREE, !p.CamModeIsOn(GMCAM_MODE_FREE));
        // Registration looks at the camera mode, so it has to follow the switch for the free
        // camera's keys to be picked up.
        GmViewRegisterHotkeys(frame);
        return true;
    case 84:
        p.WalkSendMousePoint(s_state.mouse.x, s_state.mouse.y);
        return true;
    default:
        return false;
    }
}

// Sorts a press into three cases: a right or middle button starts mouse look, the left button
// alone picks or walks, and the left button with others held goes to walking. An observer gets
// just the camera and the selection.
void GmViewMouseDown(uint32_t frame, const FrameMsgMouse& mouse) {
    const GmInputProcs& p = P();
    if (WorldMapShown() || Cinematic())
        return;
    const uint32_t held = mouse.buttonState;
    const bool observing = Observing();
    // The button state already includes the button just pressed. The test on the other look button
    // keeps a second one from starting mouse look again.
    if ((mouse.button == FRAME_MOUSE_BUTTON_MIDDLE && !(held & FRAME_MOUSE_RIGHT)) ||
        (mouse.button == FRAME_MOUSE_BUTTON_RIGHT && !(held & FRAME_MOUSE_MIDDLE))) {
        p.CamSetMode(GMCAM_MODE_MOUSE_LOOK, true);
        p.MouseBeginRelative(mouse.button);
    } else if (mouse.button == FRAME_MOUSE_BUTTON_LEFT && held == FRAME_MOUSE_LEFT) {
        // A coordinate that is not a number would pass on into picking and walking, so such a
        // click does neither.
        if (std::isfinite(mouse.x) && std::isfinite(mouse.y)) {
            p.CloseNpcDialogs(frame);
            // Focus 0 takes the keyboard focus away from whichever control had it.
            p.SetFocus(0);
            const Coord2f at = {mouse.x, mouse.y};
            const GmViewSvcProcs& view = GmViewSvc();
            // Needs Shift, Alt and Ctrl together. The camera then follows the character that was
            // clicked; a click that finds none neither selects nor walks, since the other branches
            // are passed over.
            if ((mouse.modifiers & 0x7) == 0x7 && p.MissionTestStateBit2()) {
                const uint32_t agent = view.AvFindAgentOfType(frame, at, FIND_PLAYING);
                if (agent && view.AvGetViewType(agent) == VIEW_TYPE_CHARACTER)
                    p.CamFollowAgent(agent);
            } else if (const uint32_t agent = view.AvFindAgentOfType(
                           frame, at, observing ? FIND_OBSERVING : FIND_PLAYING)) {
                Select(UI_MSG_GAME_SELECT_AGENT,
                       (mouse.modifiers & MOD_CTRL) ? 3u : UiMsgGameSelect::FLAG_DUE_TO_CLICK,
                       agent);
            } else if (!observing &&
                       !(GmViewGetFlags() & (GMVIEW_FLAG_KEY_208 | GMVIEW_FLAG_PREF23_OFF)) &&
                       Mission().missionId != MISSION_NO_CLICK_MOVE) {
                // Reached when no agent was found under the pointer. The camera is told of the
                // click before the walk starts.
                p.CamNoteClickMove();
                p.WalkClickMove(mouse.x, mouse.y);
            }
        }
    } else if (mouse.button == FRAME_MOUSE_BUTTON_LEFT && !observing) {
        // The left button pressed while others are held, for instance during mouse look: no agent
        // is picked, and walking handles the press.
        p.CloseNpcDialogs(frame);
        p.WalkLeftDown();
    }
    // Runs after all branches, so walking knows the full set of held buttons whichever one was
    // pressed. GmViewMouseUp does the same with false.
    if (!observing)
        p.WalkSetButtons(held, true);
}

// Has no world-map or cinematic test, so a mouse look or a walk begun before either is still ended
// by the release.
void GmViewMouseUp(uint32_t, const FrameMsgMouse& mouse) {
    const GmInputProcs& p = P();
    const bool observing = Observing();
    if (mouse.button == FRAME_MOUSE_BUTTON_LEFT) {
        if (!observing)
            p.WalkLeftUp();
    } else if (mouse.button == FRAME_MOUSE_BUTTON_MIDDLE ||
               mouse.button == FRAME_MOUSE_BUTTON_RIGHT) {
        // Letting go of either look button ends mouse look, even if the other one is still down.
        p.CamSetMode(GMCAM_MODE_MOUSE_LOOK, false);
    }
    if (!observing)
        p.WalkSetButtons(mouse.buttonState, false);
}

void GmViewMouseMove(const FrameMsgMouse& mouse) {
    const uint32_t over = GMVIEW_FLAG_MOUSE_OVER_WORLD;
    // The pointer being over the world goes into the set mask or the clear mask, not both. The
    // pending-drag flag is cleared because a plain move means that no drag is under way over the
    // view.
    StoreMouse(mouse.x, mouse.y, mouse.over ? over : 0u,
               GMVIEW_FLAG_DRAG_PENDING | (mouse.over ? 0u : over));
    if (!Observing())
        P().WalkMouseMove(mouse.x, mouse.y);
}

// In relative mode the coordinates are distances moved, so they go to the camera and must not
// overwrite the stored position.
void GmViewMouseMoveRelative(const FrameMsgMouse& mouse) {
    P().CamLook(mouse.buttonState, mouse.x, mouse.y);
}

void GmViewMouseWheel(const FrameMsgMouse& mouse) {
    if (WorldMapShown() || Cinematic())
        return;
    // The wheel delta is signed; whole notches of 120 only.
    const int32_t steps = int32_t(mouse.button) / 120;
    if (steps)
        P().CamZoom(float(steps));
}

// Prefers the value behind acceptedOut as the current answer, since it may have been updated on
// the way here. The result is both stored there and returned.
int GmViewDragOver(const FrameMsgDrag& drag) {
    const int current = drag.acceptedOut ? *drag.acceptedOut : drag.accepted;
    if (drag.dragFlags == GMINPUT_DRAG_GADGET)
        StoreMouse(drag.x, drag.y, GMVIEW_FLAG_MOUSE_OVER_WORLD | GMVIEW_FLAG_DRAG_PENDING, 0);
    const int answer = DragAnswer(drag, current);
    if (drag.acceptedOut)
        *drag.acceptedOut = answer;
    return answer;
}

void GmViewDrop(uint32_t frame, const FrameMsgDrag& drag) {
    const GmInputProcs& p = P();
    // Worked out again at the moment of the drop instead of trusting the last drag-over: a
    // cinematic may have begun or the agent under the pointer changed since then.
    const int answer = DragAnswer(drag, drag.accepted);
    switch (drag.dragFlags) {
    case GMINPUT_DRAG_COMPASS:
        p.SendChild(frame, CODE_COMPASS, FRAME_MSG_EX, const_cast<FrameMsgDrag*>(&drag));
        break;
    case GMINPUT_DRAG_GOLD:
        if (answer == 5) {
            // Below 2 there is no amount to choose, so the request for 1 goes out without a
            // dialog.
            if (p.ItemGetGold() < 2)
                p.DropGold(1);
            else
                p.DropGoldPrompt(frame);
        }
        break;
    case GMINPUT_DRAG_ITEM:
    case GMINPUT_DRAG_BAG_ITEM:
        if (answer == 5)
            p.DropItemPrompt(frame, DragWord(drag, 0));
        break;
    case GMINPUT_DRAG_GADGET:
        // The agent under the pointer is read again because DragAnswer reports just the answer and
        // not whom it judged.
        if (answer == 15)
            if (const uint32_t hover = GmViewSvc().AvGetHover())
                p.SendTargetAction(hover, DragWord(drag, 0));
        break;
    default:
        break;
    }
}

// Picks an action, lets the alternative replace it, then performs it or, with no action, may send
// a call about the agent. WORLD_ACTIONS is one past the last action and stands for "none", which
// is why the tests below compare with less-than.
void GmViewInteract(uint32_t agent, uint32_t alternative, uint32_t selectFlags) {
    const GmInputProcs& p = P();
    using S = UiMsgGameSelect;
    // A request that asks not to interact, or a double click that was not a click, is a
    // sender's fault: it is refused rather than guessed at.
    if ((selectFlags & S::FLAG_NO_INTERACT) ||
        ((selectFlags & S::FLAG_DBL_CLICK) && !(selectFlags & S::FLAG_DUE_TO_CLICK))) {
        LogMsg(LOG_ERROR, "Game input: interaction with invalid selection flags 0x%x",
               unsigned(selectFlags));
        return;
    }
    if (!agent || !GmViewSvc().AvAgentHasView(agent) || Observing())
        return;
    const GmViewSvcProcs& view = GmViewSvc();
    // A double click without its click bit was refused above, so both bits are present here or the
    // double-click bit is not.
    const bool dbl = (selectFlags & (S::FLAG_DBL_CLICK | S::FLAG_DUE_TO_CLICK)) ==
                     (S::FLAG_DBL_CLICK | S::FLAG_DUE_TO_CLICK);
    const uint32_t flags = GmViewGetFlags();
    const uint32_t controlled = view.ControlledAgent();
    uint32_t action = WORLD_ACTIONS;
    // Cases in which nothing is performed: key 208 held, a double click with that preference off,
    // no living controlled agent, or the agent being the controlled one.
    if ((flags & GMVIEW_FLAG_KEY_208) || (dbl && (flags & GMVIEW_FLAG_PREF21_OFF)) ||
        !controlled || ControlledIsDead() || agent == controlled) {
        action = WORLD_ACTIONS;
    } else if (dbl && view.AvGetViewType(agent) == VIEW_TYPE_CHARACTER &&
               view.AvGetAllegiance(agent) >= 1 && view.AvGetAllegiance(agent) <= 5) {
        // Of the characters with allegiance 1 to 5, a double click acts on those with 3 alone.
        // Other agents take the ordinary path below.
        action = view.AvGetAllegiance(agent) == 3 ? p.ActionGetTargetKind(agent) : WORLD_ACTIONS;
    } else {
        action = p.ActionGetTargetKind(agent);
    }
    // Any action but 1 and 4 becomes 1: action 0 turns into 1, action 4 stays. "None" is excluded,
    // so the alternative cannot create an action where there was none.
    if (alternative && action < WORLD_ACTIONS && action != 1 && action != 4)
        action = 1;
    if (action < WORLD_ACTIONS) {
        const GmViewMission m = Mission();
        if (action == 0 && !(m.flags & MISSION_FLAG_NO_HINT) && (m.type == 7 || m.type == 11) &&
            GmViewNoteInteraction()) {
            // Tested after GmViewNoteInteraction, so the interaction is noted even when the hint
            // itself is hidden. That call in turn stands last in its condition, so interactions
            // that do not qualify are not noted.
            if (!p.HintHidden()) {
                UiMsgHint hint = {.hintId = UiMsgHint::HINT_ID_BIT_CLIENT,
                                  .text = TextEncodeId(HINT_TEXT),
                                  .pictureFileId = 0,
                                  .milliseconds = 15000,
                                  .kind = 18};
                p.Broadcast(UI_MSG_HINT, &hint);
            }
        }
        // Just a real click tells the camera; the same interaction started from a key does not.
        if (selectFlags & S::FLAG_DUE_TO_CLICK)
            p.CamNoteInteraction();
        p.ActionPerform(action, agent, alternative);
        return;
    }
    // A double click that led to no action ends here and makes no call.
    if (dbl)
        return;
    // Reached when nothing was performed, for instance for the own agent. The call is 0 for a dead
    // agent and 10 for one alive.
    if (p.ChatIsAnnounceKeyDown())
        p.SendAgentCall((p.AvGetAgentState(agent) & AGENT_STATE_DEAD) ? 0 : 10, agent);
}

void GmViewSelectAgent(uint32_t agent, uint32_t player, uint32_t selectFlags) {
    const GmInputProcs& p = P();
    // The target is set before anything else, so the interaction started below already finds the
    // new one in place.
    if (agent && GmViewSvc().AvAgentHasView(agent))
        p.AvSetTarget(agent);
    // With key 208 held the choice stays local to the view. Otherwise at most one request goes
    // out, and the player goes before the agent when both are given.
    if (!(GmViewGetFlags() & GMVIEW_FLAG_KEY_208)) {
        if (player && p.PlayerIsOwnOrPartyMember(player))
            p.SendSelectPlayer(player);
        else if (agent && p.AgentIsOwnOrPartyMember(agent))
            p.SendSelectAgent(agent);
    }
    if (selectFlags & UiMsgGameSelect::FLAG_DUE_TO_CLICK)
        p.CamNoteInteraction();
    // Runs even if the agent is 0 or has no view; GmViewInteract does its own checks and then
    // returns.
    if (!(selectFlags & UiMsgGameSelect::FLAG_NO_INTERACT))
        GmViewInteract(agent, 0, selectFlags);
}

void GmViewSelectPartyMember(uint32_t index) {
    uint32_t msg = 0, id = 0;
    if (!P().PartyMemberGet(index, &msg, &id))
        return;
    // The table's entry names the message, so just the two that carry a UiMsgGameSelect record are
    // let through.
    if (msg != UI_MSG_GAME_SELECT_AGENT && msg != UI_MSG_GAME_SELECT_PLAYER)
        return;
    // Picking a member by key selects without acting, so the character does not set off towards
    // it.
    Select(msg, UiMsgGameSelect::FLAG_NO_INTERACT, id);
}

// Walks the party as a ring from the current member to the next usable one. With 4 members and the
// current at 2, forward tries 3, 0 and 1, then stops at 2 without selecting anything.
void GmViewCyclePartyMember(bool forward) {
    const GmInputProcs& p = P();
    const uint32_t size = p.PartySize();
    // A party is a few dozen members at most; a larger answer is not walked.
    if (!size || size > 1024)
        return;
    const bool dead = ControlledIsDead();
    // A dead player starts from the controlled agent instead of the target, and any member will do
    // as the next, even one without a view.
    const uint32_t current = dead ? GmViewSvc().ControlledAgent() : p.AvGetTarget();
    uint32_t start = size; // no entry: forward starts at 0, backward at the last
    // The test on current matters because a member may have agent 0, which would otherwise match
    // having no target.
    for (uint32_t i = 0; current && i < size; ++i)
        if (p.PartyMemberAgent(i) == current) {
            start = i;
            break;
        }
    for (uint32_t step = 1; step <= size; ++step) {
        // With no current entry the origin lies one step before the first choice. For size 4,
        // forward starts at 3, so step 1 gives 0; backward starts at 0, so step 1 gives 3.
        const uint32_t origin = start == size ? (forward ? size - 1 : 0) : start;
        const uint32_t index = forward ? (origin + step) % size : (origin + size - step) % size;
        // Back at the start, no other member was usable, so the present selection is left as it
        // is.
        if (start != size && index == start)
            break;
        const uint32_t agent = p.PartyMemberAgent(index);
        if (!dead && !(agent && GmViewSvc().AvAgentHasView(agent)))
            continue;
        GmViewSelectPartyMember(index);
        return;
    }
}

// Gathers scattered key numbers into one word for the compass: 214 to 217 give 0 to 3, 258 to 261
// give 4 to 7, and 175 gives 8. Key 219 keeps the word 0 but sends a different message.
void GmViewHeroFlagKey(uint32_t frame, uint32_t key) {
    uint32_t msg = FRAME_MSG_EX + 4, flag = 0;
    if (key == 214)
        flag = 0;
    else if (key >= 215 && key <= 217)
        flag = key - 214;
    else if (key >= 258 && key <= 261)
        flag = key - 254;
    else if (key == 175)
        flag = 8;
    else if (key == 219)
        msg = FRAME_MSG_EX + 5;
    else {
        // Returns here because the starting values would otherwise reach the compass as flag 0.
        LogMsg(LOG_ERROR, "Game input: %u is no hero flag key", unsigned(key));
        return;
    }
    SendChildWord(frame, CODE_COMPASS, msg, flag);
}

// Goes from the slot to its hero, the hero's agent and then the skill, and gives up quietly as
// soon as one of them is absent. Callers therefore need not know whether the slot is filled.
void GmViewHeroSkillKey(uint32_t commanderSlot, uint32_t hotKey) {
    const GmInputProcs& p = P();
    if (hotKey >= 8)
        return;
    uint32_t hero = 0;
    if (!p.HeroCommanderGet(commanderSlot, &hero) || hero == HERO_NONE)
        return;
    const uint32_t agent = p.HeroGetAgent(hero);
    if (!agent)
        return;
    uint32_t skill = 0;
    p.SkillBarGetSlot(agent, hotKey, &skill);
    if (!skill)
        return;
    // With key 208 held the hotkey is sent in any kind of map; using the skill is limited to game
    // maps.
    if (GmViewGetFlags() & GMVIEW_FLAG_KEY_208)
        p.SkillBarSendHotKey(agent, hotKey);
    else if (InputInGameMap()) {
        // Decides whether the use carries a target; if it does, it is the player's current target,
        // which may be 0.
        if (p.SkillStateEquals(agent, hotKey))
            p.SkillBarUse(agent, hotKey);
        else
            p.SkillBarUseOnTarget(agent, hotKey, p.AvGetTarget());
    }
}

// Settles a pending item use. It refuses it, confirms it at once, or asks first, in which case the
// boxes' answers come back through GmViewNotify. A refusal is sent as a message of its own, so the
// pending use is not left open.
void GmViewUseItemPrompt(uint32_t frame, const GmViewUseItem& use) {
    const GmInputProcs& p = P();
    uint32_t flags = 0;
    // An item that is gone cancels the use rather than confirming it blind.
    if (!p.ItemGetFlags(use.targetItem, &flags)) {
        p.SendItemMsg(ITEM_MSG_CANCEL);
        return;
    }
    uint32_t pair[2] = {};
    p.PendingUsePair(pair);
    // An item is plain when its formula is not 1498 and neither bit of 0x1100 is set. One that is
    // not plain also needs a bit of 0x4110000: flags of 0x1000 alone lead to the chat text and a
    // cancel.
    const bool plain = p.ItemGetFormula(use.targetItem) != 1498 && !(flags & 0x1100);
    if (!plain && !(flags & 0x4110000)) {
        p.ShowChatText(7, 2516);
        p.SendItemMsg(ITEM_MSG_CANCEL);
    } else if (p.ItemGetModifier606(pair[1]) == 3) {
        // In this branch the bits of 0x420000 decide alone: without them the use is confirmed at
        // once, with them the player is asked.
        if (!(flags & 0x420000))
            p.SendItemMsg(ITEM_MSG_USE);
        else
            p.AskItemBox(frame, CODE_BOX_USE, 31618, use.targetItem);
    } else if (!plain || (flags & (0x4110000 | 0x800000 | 0x420000))) {
        // This bit gets a yes/no box whose yes sends ITEM_MSG_SALVAGE; the other cases open window
        // 40 with the item and the pending pair.
        if (flags & 0x800000) {
            p.AskItemBox(frame, CODE_BOX_SALVAGE, 44178, use.targetItem);
        } else {
            InvSalvageCreate salvage = {
                use.targetItem, {use.words[0], use.words[1], use.words[2]}, pair[0], pair[1]};
            p.OpenWindow(frame, 40, &salvage);
        }
    } else {
        p.SendItemMsg(ITEM_MSG_USE);
    }
}

void GmViewDropItemPrompt(uint32_t frame, uint32_t item) {
    const GmInputProcs& p = P();
    // A stack goes to the split dialog and returns, so the trade question below concerns single
    // items. The count chosen there comes back through DropNotify.
    if (p.ItemGetQuantity(item) > 1) {
        if (const uint32_t old = FrameGetChild(frame, CODE_DROP_SPLIT))
            FrameDestroy(old);
        GmItemSplitCreate create = {item, TextEncodeId(TEXT_DROP_SPLIT_ACCEPT),
                                    TextEncodeId(TEXT_DROP_SPLIT_PROMPT)};
        if (const uint32_t dialog = FrameCreate(frame, GM_ITEM_SPLIT_DIALOG_STYLES, CODE_DROP_SPLIT,
                                                GmItemSplitProc, &create, nullptr))
            FrameAddClass(dialog, UiCtlDlgProc, 0);
        return;
    }
    // Stays 0 when no trade window is open, which reads as not busy.
    uint32_t busy = 0;
    if (const uint32_t trade = FrameGetChild(frame, CODE_TRADE))
        FrameSendMsg(trade, MSG_TRADE_BUSY, nullptr, &busy);
    // Unsigned: a clock that wrapped still measures the time since the trade.
    if (!busy && p.NowMs() - p.LastTradeMs() > TRADE_QUIET_MS) {
        p.DropItem(item, 1);
        return;
    }
    // Asked when a trade is under way or was recent, and the text says which. The drop itself
    // happens in DropNotify once the player says yes.
    ItemBox(frame, DROP_BOX_STYLES, CODE_BOX_DROP, busy ? TEXT_DROP_TRADE_BUSY : TEXT_DROP_CONFIRM,
            item);
}

void GmViewDropGoldPrompt(uint32_t frame) {
    if (const uint32_t old = FrameGetChild(frame, CODE_DROP_GOLD))
        FrameDestroy(old);
    // The fields are filled by position: the prompt comes first here, whereas the item split
    // record takes the accept text first.
    GmGoldSplitCreate create = {TextEncodeId(TEXT_DROP_GOLD_PROMPT),
                                TextEncodeId(TEXT_DROP_GOLD_ACCEPT)};
    if (const uint32_t dialog = FrameCreate(frame, GM_GOLD_STYLE_CARRIED, CODE_DROP_GOLD,
                                            GmGoldSplitProc, &create, nullptr))
        FrameAddClass(dialog, UiCtlDlgProc, 0);
}

namespace gminput {

// The prompts of a drop: the split dialog's count or the box's yes drops what they name.
void DropNotify(const FrameNotify& n) {
    const GmInputProcs& p = P();
    switch (n.code) {
    case CODE_DROP_GOLD:
        if (n.notifyId == GM_GOLD_SPLIT_NOTIFY_ACCEPT) {
            // The amount is the pointer's value. Zero and anything beyond 32 bits are refused
            // before the narrowing cast, which would otherwise cut a large value down to a
            // different amount.
            const uintptr_t amount = reinterpret_cast<uintptr_t>(n.param1);
            if (amount && amount <= UINT32_MAX)
                p.DropGold(uint32_t(amount));
        }
        break;
    case CODE_DROP_SPLIT:
        if (n.notifyId == GM_ITEM_SPLIT_NOTIFY_ACCEPT) {
            // The item may have gone while the dialog was open, so it is checked again before the
            // drop.
            const auto* result = static_cast<const GmItemSplitResult*>(n.param1);
            if (result && result->count && p.ItemValidate(result->itemId))
                p.DropItem(result->itemId, result->count);
        }
        break;
    case CODE_BOX_DROP:
        // The box's user data holds the item, so the frame has to be valid before it is read.
        if (n.notifyId == NOTIFY_BOX_YES && n.frameId && FrameIsValid(n.frameId)) {
            const uintptr_t item = FrameGetUserData(n.frameId);
            if (item && item <= UINT32_MAX && p.ItemValidate(uint32_t(item)))
                p.DropItem(uint32_t(item), 1);
        }
        break;
    default:
        break;
    }
}

// The start-menu bar drops a menu row on the screen (pin its icon) or chooses an item.
void StartMenuBarNotify(uint32_t frame, const FrameNotify& n) {
    if (n.notifyId == GM_START_MENU_NOTIFY_PLACE) {
        const auto* drop = static_cast<const GmStartMenuDrop*>(n.param1);
        // The item is added to a child code below, so one out of range would land among the codes
        // of other windows.
        if (drop && drop->item < START_MENU_ITEMS)
            GmStartMenuPlaceIcon(drop->item, frame, GMVIEW_CHILD_START_MENU_FIRST + drop->item,
                                 drop->point);
    } else if (n.notifyId == GM_START_MENU_NOTIFY_OPEN) {
        // Here the parameter is the item number itself, whereas for a placed row it points to a
        // record.
        GmViewOpenStartMenuItem(frame, uint32_t(reinterpret_cast<uintptr_t>(n.param1)));
    }
}

// A pinned icon is clicked, dropped on the bar (unpinned) or dropped elsewhere (moved).
void StartMenuIconNotify(uint32_t frame, const FrameNotify& n) {
    // GmViewNotify has already checked that the code lies in the icon range, so this cannot wrap
    // and the item is valid.
    const uint32_t item = n.code - GMVIEW_CHILD_START_MENU_FIRST;
    switch (n.notifyId) {
    case GM_START_MENU_NOTIFY_CLICKED:
        GmViewOpenStartMenuItem(frame, item);
        break;
    case GM_START_MENU_NOTIFY_PLACE:
        GmStartMenuRemoveIcon(item, frame, n.code);
        break;
    case GM_START_MENU_NOTIFY_MOVE:
        // Placing the icon again under its own code moves it. A notification without a point is
        // ignored.
        if (const auto* point = static_cast<const Coord2f*>(n.param1))
            GmStartMenuPlaceIcon(item, frame, n.code, *point);
        break;
    default:
        break;
    }
}

} // namespace gminput

// Routes a child's notification by its code. The icon and dialog ranges are tested before the
// switch because their codes are computed from a base; what a notifyId means depends on the child
// that sent it.
void GmViewNotify(uint32_t frame, const FrameNotify& n) {
    const GmInputProcs& p = P();
    if (n.code >= GMVIEW_CHILD_START_MENU_FIRST &&
        n.code < uint32_t(GMVIEW_CHILD_START_MENU_FIRST) + uint32_t(START_MENU_ITEMS)) {
        StartMenuIconNotify(frame, n);
        return;
    }
    if (n.code >= GMVIEW_CHILD_FLOATING_FIRST &&
        n.code < uint32_t(GMVIEW_CHILD_FLOATING_FIRST) + uint32_t(GMFLOAT_DIALOGS)) {
        GmViewDialogNotify(frame, n.code - GMVIEW_CHILD_FLOATING_FIRST, n.notifyId, n.param1);
        return;
    }
    switch (n.code) {
    case CODE_PARTY_BATTLE_PROMPT:
        // The party is ready to enter: its leader opens the battle window.
        if (n.notifyId == 6 && p.PartyTestStateBit(PARTY_BIT_READY)) {
            // The window opens for the leader alone; the waiting notice on the mission status goes
            // out for all.
            if (p.PartyTestStateBit(PARTY_BIT_LEADS))
                p.OpenWindow(frame, DLG_PARTY_BATTLE, nullptr);
            p.MissionStatusLeaderWait(frame);
        }
        break;
    case CODE_BOX_USE:
    case CODE_BOX_SALVAGE:
        // 11 is the box's yes and 9 its no, the values of NOTIFY_BOX_YES and NOTIFY_BOX_NO. Other
        // notifications of the box leave the pending use undecided.
        if (n.notifyId == 11)
            p.SendItemMsg(n.code == CODE_BOX_USE ? ITEM_MSG_USE : ITEM_MSG_SALVAGE);
        else if (n.notifyId == 9)
            p.SendItemMsg(ITEM_MSG_CANCEL);
        break;
    case 79:
        if (n.notifyId == 6)
            p.OpenWindow(frame, 10, nullptr);
        break;
    case GM_ITEM_SPLIT_CODE_MOVE:
        GmItemSplitMoveNotify(frame, n.notifyId, n.param1);
        break;
    case CODE_DROP_GOLD:
    case CODE_DROP_SPLIT:
    case CODE_BOX_DROP:
        DropNotify(n);
        break;
    case 87:
        if (n.notifyId == 11)
            P().Broadcast(UI_MSG_LEAVE_OBSERVE, nullptr);
        break;
    case 96:
        if (n.notifyId == 11)
            p.EventWake();
        break;
    case 112:
        if (n.notifyId == 6) {
            // The target is read when the notification arrives, so the request goes to whoever is
            // targeted at that moment.
            UiMsgTradeRequest trade = {.agent = p.AvGetTarget()};
            P().Broadcast(UI_MSG_TRADE_REQUEST, &trade);
        }
        break;
    case CODE_START_MENU_BAR:
        StartMenuBarNotify(frame, n);
        break;
    case 133:
        if (n.notifyId == 6)
            p.HideWorldMap(frame);
        break;
    case CONTROL_PARTY_MAIN:
    case CONTROL_PARTY_SPAWNED:
        GmViewPartyNotify(frame, n);
        break;
    default:
        break;
    }
}
