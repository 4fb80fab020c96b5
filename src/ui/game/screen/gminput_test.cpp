/*
 * Runs the game screen's input handlers without a frame and checks which services they call. Two
 * tables of lambdas stand in for the view and input services: queries answer from the static
 * World, and commands append a text such as "SetTarget(0)" to World::calls. The fixture resets
 * World, installs both tables and clears the handlers' own flags and state before a test. A test
 * then sets World fields, sends keys, mouse records, drags or notifications through the GmView
 * functions, and compares the recorded texts, order included, with the expected list. The lambdas
 * capture nothing, which is why everything they read or write has to be static.
 */
#include "ui/game/screen/gminput.h"
#include "ui/game/hud/gmstartmenu.h"

#include "base/rtl/prop.h"
#include "base/rtl/str.h"
#include "event/frame/frame.h"
#include "event/frame/frameinput.h"
#include "text/coded.h"
#include "game/char/chclinote.h"
#include "game/mission/mscliapi.h"
#include "ui/game/agents/gmherocommander.h"
#include "ui/game/camera/gmcam.h"
#include "ui/game/party/ptteamagent.h"
#include "ui/game/screen/gmcoreaction.h"
#include "ui/game/skills/templates/templatesstoragemenu.h"
#include "ui/game/screen/gmview.h"
#include "ui/game/items/inventory/invsalvage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

constexpr uint32_t FRAME = 0; // the procedures are driven without a frame

// Builds the text form of a call, used both by the recording lambdas and by the expected lists, so
// the two sides compare as strings. Each argument is turned into uint32_t first: true becomes 1,
// and -1 becomes 4294967295, so N("Zoom", uint32_t(-1)) gives "Zoom(4294967295)".
template <class... Args> std::string N(const char* name, uint32_t a, Args... rest) {
    std::string s = std::string(name) + "(" + std::to_string(a);
    ((s += "," + std::to_string(uint32_t(rest))), ...);
    return s + ")";
}

// The world the input sees and what it told it.
struct World {
    // Recorded calls in the order they were made. The Key, KeyUp and Mouse helpers empty it before
    // they act; tests that call a GmView function directly must clear it themselves or expect the
    // calls to pile up.
    static inline std::vector<std::string> calls;
    static inline std::map<uint32_t, uint32_t> hotkeys; // key -> flags
    static inline GmViewMission mission;
    static inline uint32_t observer, gameMaster, stateBit2, partyState;
    static inline bool cinematic, freeCamera, walkHandles, announceKey, pvp;
    static inline uint32_t controlled, target, manual, automatic, hover, underMouse;
    // Per-agent, per-item or per-preference answers, filled by the tests. Most are read through
    // Get, where a missing key answers 0. heroOfSlot and itemData also use the presence of a key:
    // a missing one means no hero in that slot or an unknown item. skill is keyed by agent * 8 +
    // slot.
    static inline std::map<uint32_t, uint32_t> viewType, allegiance, state, targetKind, itemData,
        gadgetFlags, heroOfSlot, heroAgent, skill, prefs, mapPrefs;
    // noView works by exception: every agent but 0 has a view unless it is listed here.
    // skillStateEquals uses the same agent * 8 + slot key as skill.
    static inline std::set<uint32_t> noView, ownPlayers, ownAgents, skillStateEquals;
    static inline uint32_t chatAnswer, gold, tool, useTarget;
    static inline std::vector<uint32_t> salvage; // the salvage window's create record
    static inline const char16_t* activeEdit;
    static inline std::set<uint32_t> players; // agents that are players' characters
    static inline uint32_t propFile, bagSlot, bagCount;
    static inline const char16_t* propName;

    // Puts the world back to a common start: agent 42 is controlled in mission 55 on a game map,
    // with no target, no observer, no game master and no recorded calls. The statics outlive the
    // fixture object, so a field left out here would carry its value into the next test.
    static void Reset() {
        calls.clear();
        hotkeys.clear();
        mission = {};
        mission.missionId = 55;
        mission.mapKind = MISSION_MAP_GAME;
        observer = gameMaster = stateBit2 = partyState = 0;
        cinematic = freeCamera = walkHandles = announceKey = pvp = false;
        controlled = 42;
        target = manual = automatic = hover = underMouse = 0;
        // Every map of the declaration above has to be in this list; one that is missing would
        // keep its entries from test to test.
        for (auto* m : {&viewType, &allegiance, &state, &targetKind, &itemData, &gadgetFlags,
                        &heroOfSlot, &heroAgent, &skill, &prefs, &mapPrefs})
            m->clear();
        noView.clear();
        ownPlayers.clear();
        ownAgents.clear();
        skillStateEquals.clear();
        chatAnswer = gold = tool = useTarget = 0;
        salvage.clear();
        activeEdit = propName = nullptr;
        players.clear();
        propFile = bagSlot = bagCount = 0;
    }
    static void Call(std::string s) { calls.push_back(std::move(s)); }
    // Looks up without inserting, as operator[] would do. That matters for maps whose keys are
    // also counted, since a mere question would make an unknown item known. A stored 0 and a
    // missing key give the same answer.
    static uint32_t Get(const std::map<uint32_t, uint32_t>& m, uint32_t k) {
        const auto it = m.find(k);
        return it == m.end() ? 0 : it->second;
    }
};
using W = World;

// Starts from the table GmViewSvc() returns and replaces the entries listed here, so an entry that
// is not replaced keeps what that table held.
GmViewSvcProcs MakeView() {
    GmViewSvcProcs s = GmViewSvc();
    s.GetMission = [](GmViewMission* out) { *out = W::mission; };
    s.IsObserver = [] { return W::observer; };
    s.PrefGetFlag = [](uint32_t p) { return W::Get(W::prefs, p); };
    // Writes to the same map PrefGetFlag reads, so a preference toggled by a key is seen by the
    // next key and can be checked by the test.
    s.PrefSetFlag = [](uint32_t p, uint32_t v) { W::prefs[p] = v; };
    s.CinematicIsPlaying = [] { return W::cinematic; };
    s.ControlledAgent = [] { return W::controlled; };
    // The two highlight setters record nothing, which keeps them out of the expected lists; the
    // highlight tests look at the view flags instead.
    s.AvSetHighlightMode = [](uint32_t) {};
    s.AvSetHighlightMode2 = [](uint32_t) {};
    s.AvAgentHasView = [](uint32_t a) { return a != 0 && !W::noView.count(a); };
    // Records the kind mask it was asked for and returns the agent the test placed under the
    // mouse. The mask does not filter the answer, so a wrong mask shows up only in the recorded
    // "Find" text.
    s.AvFindAgentOfType = [](uint32_t, Coord2f, uint32_t kind) {
        W::Call(N("Find", kind));
        return W::underMouse;
    };
    s.AvGetHover = [] { return W::hover; };
    s.AvGetViewType = [](uint32_t a) { return W::Get(W::viewType, a); };
    s.AvGetAllegiance = [](uint32_t a) { return W::Get(W::allegiance, a); };
    return s;
}

// Builds the input table the same way as the view table. Queries stay silent and commands leave a
// text; a query that recorded itself would have to appear in every expected list that passes
// through it.
GmInputProcs MakeInput() {
    GmInputProcs p = GmInputSvc();
    // Goes into a map, not into the call list, so registering a key again replaces its flags. The
    // test of game master key 68 relies on this to see the flags change from 41 to 5 and back.
    p.RegisterHotkey = [](uint32_t, uint32_t key, uint32_t flags) { W::hotkeys[key] = flags; };
    p.MouseBeginRelative = [](uint32_t b) { W::Call(N("Relative", b)); };
    p.SetFocus = [](uint32_t f) { W::Call(N("Focus", f)); };
    // Turns a broadcast into text while its record is still there to read. Messages with their own
    // record type are decoded field by field and return early; what is left is read as plain
    // words, one or two depending on the message. Without data just the message id is recorded.
    p.Broadcast = [](uint32_t msg, void* data) {
        // The select records have two words; the others one. The hint: its id, its text when
        // that is text 2243, and its time.
        const auto* w = static_cast<const uint32_t*>(data);
        const bool pair = msg == UI_MSG_GAME_SELECT_AGENT || msg == UI_MSG_GAME_SELECT_PLAYER;
        if (msg == 0x100000df && data) {
            // The text is copied into a string so that the comparison looks at its characters. The
            // outcome is recorded as 2243 or 0, which keeps the expected call a list of numbers.
            const auto* h = static_cast<const UiMsgHint*>(data);
            const std::u16string text = h->text;
            W::Call(N("Broadcast", msg, h->hintId, text == TextEncodeId(2243) ? 2243u : 0u,
                      h->milliseconds));
            return;
        }
        if (msg == UI_MSG_HERO_COMMANDER_TOGGLE && data) {
            W::Call(
                N("Broadcast", msg, uint32_t(static_cast<const UiMsgHeroCommander*>(data)->hero)));
            return;
        }
        if (msg == UI_MSG_PET_COMMANDER_TOGGLE && data) {
            W::Call(
                N("Broadcast", msg, uint32_t(static_cast<const UiMsgPetCommander*>(data)->pet)));
            return;
        }
        if (msg == UI_MSG_TEMPLATES_SAVE && data) {
            // The save dialog reads the data when no agent is given: the whole record goes.
            const auto* s = static_cast<const TemplatesSaveRequest*>(data);
            // The build data is reduced to one number: 0 when all its bytes are zero, 1 otherwise.
            // Padding bytes count as well, so a request has to be zeroed as a whole to be recorded
            // as empty.
            const auto* bytes = reinterpret_cast<const uint8_t*>(&s->data);
            const bool zero =
                std::all_of(bytes, bytes + sizeof(s->data), [](uint8_t b) { return b == 0; });
            W::Call(N("Broadcast", msg, s->kind, s->agent, zero ? 0u : 1u));
            return;
        }
        if (msg == UI_MSG_TRADE_REQUEST && data) {
            W::Call(
                N("Broadcast", msg, uint32_t(static_cast<const UiMsgTradeRequest*>(data)->agent)));
            return;
        }
        // The two select messages give both words, for example "4,500" for word 4 and id 500.
        // Reading a second word for the other messages could run past the end of a one-word
        // record.
        W::Call(!w ? N("Broadcast", msg)
                   : pair ? N("Broadcast", msg, w[0], w[1]) : N("Broadcast", msg, w[0]));
    };
    // Handles three uses of the parameter, which depend on the child and the message: a name to
    // read, a place to write an answer to, or a plain number carried in the pointer. The two
    // special cases must be tested first, since the last branch records the pointer's value as it
    // is.
    p.SendChild = [](uint32_t, uint32_t code, uint32_t msg, void* param) {
        if (code == 12 && msg == FRAME_MSG_EX + 5) {
            const auto* name = static_cast<const char16_t*>(param);
            // Stays "null" when no name is passed, so a reply key without a name shows as "Whisper
            // null". The converted name has to fit these 32 bytes.
            char utf8[32] = "null";
            if (name)
                StrToUtf8(utf8, name, sizeof utf8);
            W::Call(std::string("Whisper ") + utf8);
        } else if (code == 12 && msg == FRAME_MSG_EX + 2) {
            *static_cast<uint32_t*>(param) = W::chatAnswer;
            // The parameter is left out of the text because here it is an address, which would
            // differ from run to run.
            W::Call(N("Child", code, msg));
        } else {
            // Small numbers travel as pointer values, so 3 passed as the parameter ends up as the
            // last number of "Child(113,...,3)". Only the low 32 bits are kept.
            W::Call(N("Child", code, msg, uint32_t(reinterpret_cast<uintptr_t>(param))));
        }
        return true;
    };
    p.MissionIsGameMaster = [] { return W::gameMaster; };
    p.MissionTestStateBit2 = [] { return W::stateBit2; };
    // Answers for the free mode alone; any other mode is reported as off, whatever the test set.
    p.CamModeIsOn = [](uint32_t mode) { return mode == GMCAM_MODE_FREE && W::freeCamera; };
    p.CamSetMode = [](uint32_t mode, bool on) { W::Call(N("CamMode", mode, on)); };
    // Key 999 is the one key the free camera claims as handled. Other keys are recorded and passed
    // on, which lets a test see both outcomes.
    p.CamFreeKeyDown = [](uint32_t key, bool* handled) {
        W::Call(N("CamKey", key));
        *handled = key == 999;
    };
    p.CamFreeKeyUp = [](uint32_t, bool*) {};
    p.CamRegisterFreeKeys = [](uint32_t) { W::Call("CamFreeKeys"); };
    // Goes through int32_t because converting a negative float straight to an unsigned type is
    // undefined. -1.0 becomes -1 and then 4294967295; a fraction of a step would be cut off in the
    // record.
    p.CamZoom = [](float steps) { W::Call(N("Zoom", uint32_t(int32_t(steps)))); };
    p.CamLook = [](uint32_t, float, float) { W::Call("Look"); };
    p.CamSetFreeLook = [](bool on) { W::Call(N("FreeLook", on)); };
    p.CamSetReverseView = [](bool on) { W::Call(N("Reverse", on)); };
    p.CamNoteClickMove = [] { W::Call("CamClickMove"); };
    p.CamNoteInteraction = [] { W::Call("CamIdle"); };
    p.CamLookAtAgent = [](uint32_t a) { W::Call(N("LookAt", a)); };
    p.CamFollowAgent = [](uint32_t a) { W::Call(N("Follow", a)); };
    // The key is recorded whether or not walking claims it, so the "WalkKey" text proves that the
    // key got this far, and what follows it shows whether it went on.
    p.WalkKeyDown = [](uint32_t key, bool* handled) {
        *handled = W::walkHandles;
        W::Call(N("WalkKey", key));
    };
    p.WalkKeyUp = [](uint32_t key, bool*) { W::Call(N("WalkUp", key)); };
    p.WalkRegisterHotkeys = [](uint32_t) { W::Call("WalkKeys"); };
    p.WalkClickMove = [](float, float) { W::Call("ClickMove"); };
    p.WalkLeftDown = [] { W::Call("LeftDown"); };
    p.WalkLeftUp = [] { W::Call("LeftUp"); };
    p.WalkMouseMove = [](float, float) { W::Call("WalkMove"); };
    p.WalkSetButtons = [](uint32_t held, bool press) { W::Call(N("Buttons", held, press)); };
    p.WalkSuspend = [] { W::Call("Suspend"); };
    p.WalkSendStartPoint = [](uint32_t i) { W::Call(N("StartPoint", i)); };
    // Three start points, numbered 0 to 2, whatever the map. Stepping back from 0 therefore has to
    // give 2.
    p.MapGetMissionStartCount = [](uint32_t) { return 3u; };
    p.AvGetTarget = [] { return W::target; };
    p.AvGetManualTarget = [] { return W::manual; };
    p.AvGetAutoTarget = [] { return W::automatic; };
    p.AvSetTarget = [](uint32_t a) { W::Call(N("SetTarget", a)); };
    p.AvSelectClearAll = [] { W::Call("ClearAll"); };
    p.AvSelectCycle = [](GmInputCycle how, uint32_t kind) { W::Call(N("Cycle", how, kind)); };
    // Ignores the mask it is given: an agent matches exactly when its view type is 1.
    p.AvViewMatches = [](uint32_t a, uint32_t) { return W::Get(W::viewType, a) == 1; };
    p.AvGetAgentState = [](uint32_t a) { return W::Get(W::state, a); };
    p.AvGetGadgetFlags = [](uint32_t a) { return W::Get(W::gadgetFlags, a); };
    p.ActionGetTargetKind = [](uint32_t a) { return W::Get(W::targetKind, a); };
    p.ActionPerform = [](uint32_t action, uint32_t agent, uint32_t alt) {
        W::Call(N("Action", action, agent, alt));
    };
    p.ChatIsAnnounceKeyDown = [] { return W::announceKey; };
    p.SendAgentCall = [](uint32_t kind, uint32_t a) { W::Call(N("AgentCall", kind, a)); };
    p.SendSelectPlayer = [](uint32_t pl) { W::Call(N("Send4b", pl)); };
    p.SendSelectAgent = [](uint32_t a) { W::Call(N("Send49", a)); };
    p.SendTargetAction = [](uint32_t a, uint32_t v) { W::Call(N("TargetAction", a, v)); };
    p.SendCancelAction = [] { W::Call("Cancel"); };
    p.ReportPosition = [] { W::Call("Report"); };
    p.CancelCommand = [] { W::Call("CancelCommand"); };
    p.SkillUseHotkey = [](uint32_t s) { W::Call(N("Skill", s)); };
    p.PlayerIsOwnOrPartyMember = [](uint32_t pl) { return W::ownPlayers.count(pl) > 0; };
    p.AgentIsOwnOrPartyMember = [](uint32_t a) { return W::ownAgents.count(a) > 0; };
    // Leaves the output untouched when the slot has no hero, so a caller has to look at the result
    // before it uses the hero.
    p.HeroCommanderGet = [](uint32_t slot, uint32_t* hero) {
        if (!W::heroOfSlot.count(slot))
            return false;
        *hero = W::heroOfSlot[slot];
        return true;
    };
    // Gives 0 for a hero without an entry, which is how a test describes a hero that is in a
    // commander slot but has no agent in the world.
    p.HeroGetAgent = [](uint32_t hero) { return W::Get(W::heroAgent, hero); };
    // Eight slots per agent, so slot 1 of agent 60 is stored under 60 * 8 + 1 = 481. An empty slot
    // answers 0.
    p.SkillBarGetSlot = [](uint32_t a, uint32_t h, uint32_t* s) { *s = W::Get(W::skill, a * 8 + h); };
    p.SkillBarSendHotKey = [](uint32_t a, uint32_t h) { W::Call(N("SkillHotKey", a, h)); };
    p.SkillStateEquals = [](uint32_t a, uint32_t h) {
        return W::skillStateEquals.count(a * 8 + h) > 0;
    };
    p.SkillBarUse = [](uint32_t a, uint32_t h) { W::Call(N("SkillUse", a, h)); };
    p.SkillBarUseOnTarget = [](uint32_t a, uint32_t h, uint32_t t) {
        W::Call(N("SkillUseOn", a, h, t));
    };
    // Derives the pet from its owner by a fixed offset: the controlled agent 42 has pet 1042, the
    // number expected for key 223.
    p.PetOfOwner = [](uint32_t owner) { return owner + 1000; };
    // A party of three: index 0 is selected as an agent with id 500, indexes 1 and 2 as players
    // with ids 501 and 502. Past index 2 it answers false and writes nothing.
    p.PartyMemberGet = [](uint32_t index, uint32_t* msg, uint32_t* id) {
        if (index > 2)
            return false;
        *msg = index == 0 ? UI_MSG_GAME_SELECT_AGENT : UI_MSG_GAME_SELECT_PLAYER;
        *id = 500 + index;
        return true;
    };
    p.PartyLastCalledTarget = [] { return 77u; };
    p.PartySize = [] { return 3u; };
    // The members' agents are 600 to 602, kept apart from the select ids 500 to 502. A test can
    // thus tell the number matched against the target from the number that is broadcast.
    p.PartyMemberAgent = [](uint32_t index) { return 600 + index; };
    // The result says whether the item is known, separately from its flags: an entry holding 0 is
    // a known item without flags, a missing entry is an unknown item, and both write 0.
    p.ItemGetFlags = [](uint32_t item, uint32_t* flags) {
        *flags = W::Get(W::itemData, item);
        return W::itemData.count(item) > 0;
    };
    p.ItemGetGold = [] { return W::gold; };
    p.DropGold = [](uint32_t amount) { W::Call(N("DropGold", amount)); };
    p.CloseNpcDialogs = [](uint32_t) { W::Call("CloseNpc"); };
    p.CloseAllDialogs = [](uint32_t) { W::Call("CloseAll"); };
    p.ToggleWindow = [](uint32_t, uint32_t w) { W::Call(N("Toggle", w)); };
    // For window 40 the create record is copied out during the call, because the test looks at it
    // after the handler has returned and the record need not exist any more.
    p.OpenWindow = [](uint32_t, uint32_t w, void* param) {
        W::Call(N("Open", w));
        if (w == 40 && param) {
            const auto* c = static_cast<const InvSalvageCreate*>(param);
            W::salvage = {c->item,         c->component[0], c->component[1],
                          c->component[2], c->target,       c->kit};
        }
        return 0u;
    };
    p.ToggleWorldMap = [](uint32_t) { W::Call("WorldMap"); };
    p.HideWorldMap = [](uint32_t) { W::Call("HideWorldMap"); };
    // The shift binds tighter than the mask, so this tests a single bit. With partyState 0xC0,
    // bits 6 and 7 are set: 0xC0 >> 6 is 3 and 0xC0 >> 7 is 1, both odd.
    p.PartyTestStateBit = [](uint32_t bit) { return (W::partyState >> bit & 1) != 0; };
    p.MissionStatusLeaderWait = [](uint32_t) { W::Call("LeaderWait"); };
    p.StartMenuKeyBlocked = [](uint32_t key) { return key == 141; };
    p.DropItemPrompt = [](uint32_t, uint32_t item) { W::Call(N("DropItem", item)); };
    p.DropGoldPrompt = [](uint32_t) { W::Call("GoldPrompt"); };
    p.IsPvpCharacter = [] { return W::pvp; };
    p.HintHidden = [] { return false; };
    p.EventWake = [] { W::Call("Wake"); };
    p.Log = [](const char* text) { W::Call(text); };
    // Two item numbers carry a meaning of their own in the tool test: item 32 has formula 1498,
    // and on the next line item 88 has modifier 3.
    p.ItemGetFormula = [](uint32_t item) { return item == 32 ? 1498u : 0u; };
    p.ItemGetModifier606 = [](uint32_t item) { return item == 88 ? 3u : 0u; };
    // The order is target first, then tool. The salvage test sets them to 31 and 77 and expects
    // them back in that order.
    p.PendingUsePair = [](uint32_t pair[2]) {
        pair[0] = W::useTarget;
        pair[1] = W::tool;
    };
    p.SendItemMsg = [](uint32_t msg) { W::Call(N("ItemMsg", msg)); };
    p.ShowChatText = [](uint32_t channel, uint32_t text) { W::Call(N("ChatText", channel, text)); };
    p.AskItemBox = [](uint32_t, uint32_t code, uint32_t text, uint32_t item) {
        W::Call(N("Ask", code, text, item));
    };
    p.MapToggleVisDebug = [] { W::Call("VisDebug"); };
    p.ModelSetFullDetail = [](bool on) { W::Call(N("FullDetail", on)); };
    p.ModelToggleDebugDisplay = [] { W::Call("ModelDebug"); };
    p.MapPropsUpdateVisibility = [] { W::Call("PropsVisibility"); };
    // Each 16-bit unit is narrowed to one char, so the recorded text is right for plain ASCII chat
    // lines only.
    p.SendChat = [](const char16_t* text) {
        W::Call("Chat " + std::string(text, text + std::char_traits<char16_t>::length(text)));
    };
    p.AvLogSave = [](const char* name) { W::Call(std::string("AvLog ") + name); };
    p.MapToggleTerrainDebug = [] { W::Call("TerrainDebug"); };
    p.MapCreatePathTileTexture = [] { W::Call("PathTiles"); };
    p.MapTogglePathDisplay = [] { W::Call("PathDisplay"); };
    p.AgentResyncAll = [] { W::Call("Resync"); };
    p.MapGetPref = [](uint32_t pref) { return W::Get(W::mapPrefs, pref); };
    // Stores the value so that MapGetPref returns it on the next press; a toggle key needs this to
    // go from 0 to 1 and back to 0.
    p.MapSetPref = [](uint32_t pref, uint32_t v) { W::mapPrefs[pref] = v; };
    p.ChatEditGetActive = [] { return W::activeEdit; };
    p.PlayerNameOfAgent = [](uint32_t agent) {
        return W::players.count(agent) ? u"Ann" : static_cast<const char16_t*>(nullptr);
    };
    p.LeaveObservePrompt = [](uint32_t) { W::Call("LeaveObserve"); };
    p.RendererToggleDebug = [] { W::Call("RendererDebug"); };
    p.MapLogInfo = [] { W::Call("MapInfo"); };
    // Reports a hit when either the file id or the name is set, and fills in both, so the caller
    // decides which of them to show.
    p.PickPropAt = [](float, float, uint32_t* fileId, const char16_t** name) {
        *fileId = W::propFile;
        *name = W::propName;
        return W::propFile != 0 || W::propName != nullptr;
    };
    // Item 31 gets the slot and item count chosen by the test. Any other item answers slot 21,
    // which the drag cases treat as outside the bag slots.
    p.ItemGetBagItemSlot = [](uint32_t item, uint32_t* slot, uint32_t* count) {
        *slot = item == 31 ? W::bagSlot : 21;
        *count = item == 31 ? W::bagCount : 0;
    };
    return p;
}

using Calls = std::vector<std::string>;

// Surrounds each test with its own tables and property context. The tables are members, so they
// exist as long as the test does and a test may change an entry of them. The helpers send one
// event and return the calls it caused.
class GmInputTest : public ::testing::Test {
  protected:
    void SetUp() override {
        W::Reset();
        // Hints carry coded texts.
        TextRegister();
        // The context in force is remembered before the new one is made, so that TearDown can put
        // it back.
        m_savedContext = PropContextGet();
        m_context = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
        PropContextSet(m_context);
        m_view = MakeView();
        GmViewSvcInstall(&m_view);
        m_input = MakeInput();
        GmInputInstall(&m_input);
        // The first argument sets flags and the second clears them, so this clears them all. The
        // view flags and the input state live outside World, out of reach of Reset, and would
        // otherwise leak from one test into the next.
        GmViewChangeFlags(0, ~0u);
        GmInputClearState();
    }
    void TearDown() override {
        GmViewChangeFlags(0, ~0u);
        GmInputClearState();
        // Both tables belong to this fixture object, so they have to be uninstalled before it is
        // destroyed.
        GmInputInstall(nullptr);
        GmViewSvcInstall(nullptr);
        // The old context has to be current again before the test's own one is destroyed;
        // otherwise the current context would be one that no longer exists.
        PropContextSet(m_savedContext);
        PropContextDestroy(m_context);
    }
    // Returns a copy of the calls made by this one key press. View flags and input state are kept
    // between presses, so a later press can depend on an earlier one.
    static Calls Key(uint32_t key, uint32_t modifiers = 0) {
        W::calls.clear();
        GmViewKeyDown(FRAME, FrameMsgKey{key, 0, modifiers});
        return W::calls;
    }
    static Calls KeyUp(uint32_t key) {
        W::calls.clear();
        GmViewKeyUp(FRAME, FrameMsgKey{key, 0, 0});
        return W::calls;
    }
    // button is an index, 0 left, 1 middle, 2 right, while held is a mask of the buttons that are
    // down, the pressed one included. The 1 after the position marks the mouse as being over the
    // world. x can be replaced to test a press without a position.
    static Calls Mouse(uint32_t button, uint32_t held, uint32_t modifiers = 0, float x = 0.5f) {
        W::calls.clear();
        FrameMsgMouse m = {button, 0, x, 0.25f, 1, held, modifiers};
        GmViewMouseDown(FRAME, m);
        return W::calls;
    }

    GmViewSvcProcs m_view;
    GmInputProcs m_input;
    PropContext* m_savedContext = nullptr;
    PropContext* m_context = nullptr;
};

// Checks which keys are registered, and with what flags, for a player, an observer and a game
// master. Observers get neither the walking keys nor keys such as 164 and 175, but keep 128; a
// game master keeps the player's keys and gets his own on top, for example 65 with flags 41.
TEST_F(GmInputTest, HotkeysFollowTheModeAndTheGameMaster) {
    struct Case {
        const char* what;
        uint32_t observer, gameMaster;
        bool freeCamera;
        std::map<uint32_t, uint32_t> want; // key -> flags, 0 = not registered
        bool walking;
    };
    const Case cases[] = {
        {"playing", 0, 0, false, {{175, 4}, {229, 4}, {293, 4}, {128, 4}, {306, 4}, {65, 0}}, true},
        {"observing", 1, 0, false, {{175, 0}, {229, 0}, {164, 0}, {128, 4}, {257, 4}}, false},
        {"game master", 0, 1, false, {{65, 41}, {26, 41}, {42, 41}, {43, 0}, {175, 4}}, true},
    };
    for (const Case& c : cases) {
        W::Reset();
        W::observer = c.observer;
        W::gameMaster = c.gameMaster;
        W::freeCamera = c.freeCamera;
        GmViewRegisterHotkeys(FRAME);
        for (const auto& [key, flags] : c.want)
            EXPECT_EQ(W::Get(W::hotkeys, key), flags) << c.what << " key " << key;
        // Counts one text instead of comparing the whole list, because here the question is only
        // whether walking registered its keys, exactly once or not at all.
        EXPECT_EQ(std::count(W::calls.begin(), W::calls.end(), "WalkKeys"), c.walking ? 1 : 0)
            << c.what;
    }
    // With the free camera on, its keys are registered after the walking keys, and the full
    // comparison fixes that order.
    W::Reset();
    W::freeCamera = true;
    GmViewRegisterHotkeys(FRAME);
    EXPECT_EQ(W::calls, Calls({"WalkKeys", "CamFreeKeys"}));
}

// Pins the order in which a key is offered around: free camera, cinematic, world map, blocked
// start-menu keys, walking, and last the key table. The recorded texts show how far each key came.
// Key 999 is taken by the camera before the cinematic can stop it, while key 141 stops without a
// "WalkKey", so it is blocked before walking sees it.
TEST_F(GmInputTest, KeyDownPassesItsStepsInOrder) {
    struct Case {
        const char* what;
        bool cinematic, worldMap, freeCamera, walkHandles;
        uint32_t observer, key;
        Calls want;
    };
    const Case cases[] = {
        {"plain key reaches walking then the table", false, false, false, false, 0, 227,
         {"WalkKey(227)", "SetTarget(0)"}},
        {"walking keeps a key it handles", false, false, false, true, 0, 173,
         {"WalkKey(173)", "CloseNpc"}},
        {"cinematic stops everything", true, false, false, false, 0, 227, {}},
        {"world map shown lets only its toggle through", false, true, false, false, 0, 227, {}},
        {"world map toggle works over the map", false, true, false, false, 0, 140, {"WorldMap"}},
        {"a cinematic holds back the world map toggle", true, false, false, false, 0, 140, {}},
        {"blocked start-menu key", false, false, false, false, 0, 141, {}},
        {"free camera sees the key first and walking is skipped", false, false, true, false, 0,
         227, {"CamKey(227)", "SetTarget(0)"}},
        {"free camera keeps keys it handles, even in a cinematic", true, false, true, false, 0,
         999, {"CamKey(999)"}},
        {"observers do not walk", false, false, false, false, 1, 227, {"SetTarget(0)"}},
        {"keys outside the control range do nothing", false, false, false, false, 0, 307,
         {"WalkKey(307)"}},
    };
    for (const Case& c : cases) {
        W::Reset();
        W::cinematic = c.cinematic;
        W::freeCamera = c.freeCamera;
        W::walkHandles = c.walkHandles;
        W::observer = c.observer;
        // The flag is set in one case and cleared in the others, so a case never inherits it from
        // the one before. Other view flags are left as they are.
        const uint32_t shown = GMVIEW_FLAG_WORLD_MAP_SHOWN;
        GmViewChangeFlags(c.worldMap ? shown : 0u, c.worldMap ? 0u : shown);
        EXPECT_EQ(Key(c.key), c.want) << c.what;
    }
}

// Runs through the key table one key at a time. The world is not reset between the rows, so only
// the map kind, set on each pass, can differ from row to row.
TEST_F(GmInputTest, ControlKeysDoTheirActions) {
    W::observer = 1; // keeps walking out of the recorded calls
    struct Case {
        uint32_t key, modifiers, mapKind;
        Calls want;
    };
    const uint32_t G = MISSION_MAP_GAME, O = MISSION_MAP_OUTPOST;
    const uint32_t EX = FRAME_MSG_EX;
    // Several rows are one range: key 164 is skill 0 and key 171 is skill 7, and key 150 is party
    // member 0. Modifier 4 turns a cycle round, so 149 goes to the next and with the modifier to
    // the previous, while 158 does the opposite. The same cycle key asks for other kinds on a game
    // map than in an outpost.
    const Case cases[] = {
        {129, 0, G, {N("Child", 113, EX, 0)}},
        {132, 0, G, {N("Child", 113, EX, 3)}},
        {134, 0, G, {N("Child", 113, EX + 1, 1)}},
        {134, 4, G, {N("Child", 113, EX + 1, 0)}},
        {133, 0, G, {"CloseAll"}},
        {136, 0, G, {N("Child", 12, EX + 4, 0), N("Child", 12, EX + 1, 0)}},
        {138, 0, G, {"Toggle(8)"}},
        {253, 0, G, {"Toggle(28)"}},
        {144, 0, G, {"Reverse(1)"}},
        {147, 0, G, {N("Cycle", GMINPUT_CYCLE_FIRST, 0x2008)}},
        {147, 0, O, {N("Cycle", GMINPUT_CYCLE_FIRST, 0x2000001)}},
        {149, 0, G, {N("Cycle", GMINPUT_CYCLE_NEXT, 0x2008)}},
        {149, 4, G, {N("Cycle", GMINPUT_CYCLE_PREV, 0x2008)}},
        {158, 0, G, {N("Cycle", GMINPUT_CYCLE_PREV, 0x2008)}},
        {158, 4, G, {N("Cycle", GMINPUT_CYCLE_NEXT, 0x2008)}},
        {150, 0, G, {N("Broadcast", UI_MSG_GAME_SELECT_AGENT, 4, 500)}},
        {198, 0, G, {}}, // member 8 does not exist
        {159, 0, G, {N("Broadcast", UI_MSG_GAME_SELECT_AGENT, 4, 77)}},
        {160, 0, G, {"SetTarget(42)"}},
        {164, 0, G, {"Skill(0)"}},
        {171, 0, G, {"Skill(7)"}},
        {176, 0, G, {"FreeLook(1)"}},
        {188, 0, G, {N("Cycle", GMINPUT_CYCLE_FIRST, 0x8000093)}},
        {188, 0, O, {N("Cycle", GMINPUT_CYCLE_FIRST, 160)}},
        {191, 0, O, {"Toggle(29)"}},
        {194, 0, G, {"LeaveObserve"}},
        {190, 0, G, {N("Child", 12, EX + 4, 0), "Whisper null"}},
        {195, 0, G, {N("Cycle", GMINPUT_CYCLE_FIRST, 0x1000600)}},
        {196, 4, G, {N("Cycle", GMINPUT_CYCLE_PREV, 0x1000600)}},
        {197, 0, G, {N("Cycle", GMINPUT_CYCLE_PREV, 0x1000600)}},
        {205, 0, G, {"CancelCommand"}},
        {206, 0, G, {"Zoom(1)"}},
        {207, 0, G, {N("Zoom", uint32_t(-1))}},
        {214, 0, G, {N("Child", 13, EX + 4, 0)}},
        {217, 0, G, {N("Child", 13, EX + 4, 3)}},
        {261, 0, G, {N("Child", 13, EX + 4, 7)}},
        {219, 0, G, {N("Child", 13, EX + 5, 0)}},
        {218, 0, O, {}}, // not a player-versus-player character
        {223, 0, G, {N("Broadcast", 0x100001af, 1042)}},
        {227, 0, G, {"SetTarget(0)"}},
        {302, 0, G, {"CloseAll"}},
        {303, 0, G, {N("Child", 110, GM_START_MENU_MSG_TOGGLE, 0)}},
        {305, 0, G, {N("Cycle", GMINPUT_CYCLE_NEAREST, 0x2008)}},
        {306, 0, O, {N("Cycle", GMINPUT_CYCLE_LAST, 0x2000001)}},
        {135, 0, G, {}},
    };
    for (const Case& c : cases) {
        W::mission.mapKind = c.mapKind;
        EXPECT_EQ(Key(c.key, c.modifiers), c.want) << "key " << c.key << " mods " << c.modifiers;
    }
}

// The reply keys put a name into the chat: the active chat edit's, or the targeted player's.
TEST_F(GmInputTest, ReplyKeysWhisperToTheirName) {
    // Observers do not walk, so no "WalkKey" text gets mixed into the lists below.
    W::observer = 1;
    W::activeEdit = u"Bo";
    EXPECT_EQ(Key(190), Calls({N("Child", 12, FRAME_MSG_EX + 4, 0), "Whisper Bo"}));
    struct Case {
        const char* what;
        uint32_t target, viewType;
        bool player, view;
        Calls want;
    };
    // Each row after the first breaks one condition: a target, a player behind it, a view type of
    // 219, and a view. Any of them missing is enough to send nothing. activeEdit stays "Bo"
    // throughout, so "Whisper Ann" proves that the name came from the target.
    const Case cases[] = {
        {"a player's character", 9, 219, true, true, {"Whisper Ann"}},
        {"no target", 0, 219, true, true, {}},
        {"a character of no player", 9, 219, false, true, {}},
        {"not a character", 9, 512, true, true, {}},
        {"a character without a view", 9, 219, true, false, {}},
    };
    for (const Case& c : cases) {
        W::target = c.target;
        W::viewType[9] = c.viewType;
        W::players.clear();
        if (c.player)
            W::players.insert(9);
        // The set is emptied first, since the row before may have hidden agent 9.
        W::noView.clear();
        if (!c.view)
            W::noView.insert(9);
        // Modifier 2 is what makes key 136 whisper to the target; without it the same key sends
        // the chat child its two plain messages, as the control key test expects.
        EXPECT_EQ(Key(136, 0x2), c.want) << c.what;
    }
}

// Checks keys whose window depends on the map kind, the mission type or the character. Where one
// of these does not fit, the key does nothing at all instead of opening something else.
TEST_F(GmInputTest, WindowKeysDependOnTheMapAndTheCharacter) {
    W::observer = 1;
    struct Case {
        const char* what;
        uint32_t key, mapKind, type;
        bool pvp;
        Calls want;
    };
    const uint32_t G = MISSION_MAP_GAME, O = MISSION_MAP_OUTPOST;
    // The template keys first broadcast 0x100001b5 with the key less 207, so 209 gives 2 and 213
    // gives 6, and then a second message for the page itself. For 213 that is a save request of
    // kind 0 for agent 42, with its data all zero.
    const Case cases[] = {
        {"equipment page", 178, G, 2, false, {"Open(17)"}},
        {"no equipment page in missions of kind 5", 181, G, 5, false, {}},
        {"arena window for a pvp character in an outpost", 218, O, 2, true, {"Toggle(38)"}},
        {"no arena window in a game map", 218, G, 2, true, {}},
        {"build template needs a pvp character", 209, O, 2, false, {}},
        {"build template", 209, O, 2, true,
         {N("Broadcast", 0x100001b5, 2), N("Broadcast", 0x100001b6, 1)}},
        {"second build template", 210, O, 2, false,
         {N("Broadcast", 0x100001b5, 3), N("Broadcast", 0x100001b6, 0)}},
        {"kind 4", 211, O, 2, false, {N("Broadcast", 0x100001b5, 4), N("Broadcast", 0x100001b7, 2)}},
        {"equipment template", 213, O, 2, false,
         {N("Broadcast", 0x100001b5, 6), N("Broadcast", 0x100001b8, 0, 42, 0)}},
    };
    for (const Case& c : cases) {
        W::mission.mapKind = c.mapKind;
        W::mission.type = c.type;
        W::pvp = c.pvp;
        EXPECT_EQ(Key(c.key), c.want) << c.what;
    }
    // With no controlled agent the save dialog takes the request's (empty) build.
    W::controlled = 0;
    // The loop leaves the map kind at outpost, which the last row set, and key 212 is pressed
    // there.
    W::pvp = true;
    EXPECT_EQ(Key(212),
              (Calls{N("Broadcast", 0x100001b5, 5), N("Broadcast", 0x100001b8, 1, 0, 0)}));
}

// Sends notifications as a child window would. The child's code and the notify id both have to
// fit: code 79 opens a window on id 6 and ignores id 7. Target 9 is set because the answer to code
// 112 broadcasts it.
TEST_F(GmInputTest, ChildNotificationsActOnTheirCodeAndId) {
    W::target = 9;
    struct Case {
        uint32_t code, notifyId;
        Calls want;
        // Left at 0 for the rows that do not name it, so no party bit is set there. For code 6,
        // 0x40 alone gives the wait message, 0x80 alone gives nothing, and both together also open
        // window 27.
        uint32_t partyState = 0;
    };
    const Case cases[] = {
        // The party is ready (state bit 6); its leader (bit 7) gets the battle window.
        {6, 6, {"Open(27)", "LeaderWait"}, 0xC0},
        {6, 6, {"LeaderWait"}, 0x40},
        {6, 6, {}, 0x80},
        {6, 7, {}, 0xC0},
        {79, 6, {"Open(10)"}},
        {79, 7, {}},
        {87, 11, {N("Broadcast", 0x10000178)}},
        {96, 11, {"Wake"}},
        {112, 6, {N("Broadcast", 0x100001a0, 9)}},
        {133, 6, {"HideWorldMap"}},
        {133, 11, {}},
        {500, 6, {}},
    };
    for (const Case& c : cases) {
        W::calls.clear();
        W::partyState = c.partyState;
        GmViewNotify(FRAME, FrameNotify{1, c.code, c.notifyId, nullptr, nullptr});
        EXPECT_EQ(W::calls, c.want) << c.code << "/" << c.notifyId;
    }
}

// The current place is found by matching the target against the member agents 600 to 602, and the
// member found next is broadcast under its own id. From 601, index 1, forward is index 2 and gives
// id 502; from 602 it wraps to index 0 and id 500. If no other member has a view, the search comes
// back to where it began and nothing is sent.
TEST_F(GmInputTest, PartyCyclingWrapsAndSkipsMembersWithoutView) {
    W::observer = 1;
    const uint32_t A = UI_MSG_GAME_SELECT_AGENT, P = UI_MSG_GAME_SELECT_PLAYER;
    struct Case {
        const char* what;
        uint32_t key, modifiers, target;
        std::set<uint32_t> noView;
        bool dead;
        Calls want;
    };
    const Case cases[] = {
        {"forward", 202, 0, 601, {}, false, {N("Broadcast", P, 4, 502)}},
        {"backward with shift", 202, 4, 601, {}, false, {N("Broadcast", A, 4, 500)}},
        {"203 goes backward", 203, 0, 600, {}, false, {N("Broadcast", P, 4, 502)}},
        {"203 with shift goes forward", 203, 4, 600, {}, false, {N("Broadcast", P, 4, 501)}},
        {"wraps at the end", 202, 0, 602, {}, false, {N("Broadcast", A, 4, 500)}},
        {"no target starts at the first", 202, 0, 0, {}, false, {N("Broadcast", A, 4, 500)}},
        {"skips a member without view", 202, 0, 600, {601}, false, {N("Broadcast", P, 4, 502)}},
        {"stops back at the start", 202, 0, 600, {601, 602}, false, {}},
        {"a dead player sees every member", 202, 0, 0, {600, 601, 602}, true,
         {N("Broadcast", A, 4, 500)}},
    };
    for (const Case& c : cases) {
        W::target = c.target;
        W::noView = c.noView;
        // Bit 0x10 in the state of agent 42 makes the player dead. The view check is then dropped,
        // so member 0 is chosen although all three agents are hidden.
        W::state[42] = c.dead ? 0x10 : 0;
        EXPECT_EQ(Key(c.key, c.modifiers), c.want) << c.what;
    }
}

// One key sends several things in a fixed order: cancel the action, report the position, suspend
// walking, and pass 8 to child 13. Walking sees the key first and here does not claim it.
TEST_F(GmInputTest, CancelKeyStopsWalkingAndCommandsHeroes) {
    EXPECT_EQ(Key(175), Calls({"WalkKey(175)", "Cancel", "Report", "Suspend",
                               N("Child", 13, FRAME_MSG_EX + 4, 8)}));
    // Only the "Cancel" drops out for a dead character; the other three steps still happen.
    W::state[42] = 0x10; // a dead character sends no cancel
    EXPECT_EQ(Key(175), Calls({"WalkKey(175)", "Report", "Suspend",
                               N("Child", 13, FRAME_MSG_EX + 4, 8)}));
}

// Keys 137 and 148 turn their highlight to the opposite of its preference while held, and the
// release brings the preference back. With preference 89 at 1, pressing 137 clears A and letting
// go sets it again. Key 304 shows both highlights, whatever the preferences are.
TEST_F(GmInputTest, HighlightAndHeldFlagsLiveWhileTheKeyIsDown) {
    W::observer = 1;
    struct Case {
        uint32_t key, prefA, prefB, down, up;
    };
    const uint32_t A = GMVIEW_FLAG_HIGHLIGHT_A, B = GMVIEW_FLAG_HIGHLIGHT_B;
    const Case cases[] = {
        {137, 0, 0, A, 0},         {137, 1, 0, 0, A},         {148, 0, 0, B, 0},
        {148, 0, 1, 0, B},         {304, 0, 0, A | B, 0},     {304, 1, 0, A | B, A},
        {208, 0, 0, GMVIEW_FLAG_KEY_208, 0},
    };
    for (const Case& c : cases) {
        W::prefs[89] = c.prefA;
        W::prefs[90] = c.prefB;
        // Starts the flags in the state the preferences ask for. All flags are cleared before the
        // given ones are set, so passing ~0u as the second argument leaves exactly the first.
        GmViewChangeFlags((c.prefA ? A : 0) | (c.prefB ? B : 0), ~0u);
        Key(c.key);
        // Only these three flags are compared, so other flags that a key may touch do not disturb
        // the check.
        const uint32_t mask = A | B | GMVIEW_FLAG_KEY_208;
        EXPECT_EQ(GmViewGetFlags() & mask, c.down) << "key " << c.key;
        KeyUp(c.key);
        EXPECT_EQ(GmViewGetFlags() & mask, c.up) << "key " << c.key;
    }
}

// The camera state is ended before walking hears of the release. An observer's release does not
// reach walking, as his key press does not either.
TEST_F(GmInputTest, KeyUpEndsHeldCameraStates) {
    EXPECT_EQ(KeyUp(144), Calls({"Reverse(0)", "WalkUp(144)"}));
    EXPECT_EQ(KeyUp(176), Calls({"FreeLook(0)", "WalkUp(176)"}));
    W::observer = 1;
    EXPECT_EQ(KeyUp(173), Calls({}));
}

// The result tells whether the key was taken. Modifier value 6 is needed, and 4 alone is refused,
// as is the right value from a player who is not a game master.
TEST_F(GmInputTest, GameMasterKeysNeedTheirModifiers) {
    W::gameMaster = 1;
    W::prefs[50] = 0;
    EXPECT_FALSE(GmViewGameMasterKey(FRAME, 69, 4));
    EXPECT_TRUE(GmViewGameMasterKey(FRAME, 69, 6));
    W::calls.clear();
    // The start point begins at 0: key 27 moves on to 1, key 26 goes back to 0, and the next step
    // back wraps to 2, since the map fake has three points.
    EXPECT_TRUE(GmViewGameMasterKey(FRAME, 27, 6));
    EXPECT_TRUE(GmViewGameMasterKey(FRAME, 26, 6));
    EXPECT_TRUE(GmViewGameMasterKey(FRAME, 26, 6)); // wraps to the last of three
    EXPECT_EQ(W::calls, Calls({"StartPoint(1)", "StartPoint(0)", "StartPoint(2)"}));
    // Key 68 engages once, and its release disengages.
    EXPECT_TRUE(GmViewGameMasterKey(FRAME, 68, 6));
    // A second press while engaged is taken but changes nothing. If it toggled, preference 50
    // would be back at 0 here.
    EXPECT_TRUE(GmViewGameMasterKey(FRAME, 68, 6));
    EXPECT_EQ(W::prefs[50], 1u);
    EXPECT_EQ(W::hotkeys[68], 5u);
    EXPECT_TRUE(GmViewGetFlags() & GMVIEW_FLAG_CONCISE_TOGGLE);
    // The release is sent without modifiers and still disengages, so letting go of the modifier
    // keys first does not leave the state stuck. The key's hotkey flags go back from 5 to 41.
    KeyUp(68);
    EXPECT_EQ(W::prefs[50], 0u);
    EXPECT_EQ(W::hotkeys[68], 41u);
    EXPECT_FALSE(GmViewGetFlags() & GMVIEW_FLAG_CONCISE_TOGGLE);
    // A player who is not a game master never gets them.
    W::gameMaster = 0;
    EXPECT_FALSE(GmViewGameMasterKey(FRAME, 69, 6));
}

TEST_F(GmInputTest, GameMasterDebugKeys) {
    W::gameMaster = 1;
    struct Case {
        uint32_t key;
        Calls want;
    };
    // Rows run in order on one state: key 34 appears twice because its first press switches full
    // detail on and its second switches it off. Putting another row for 34 in between would change
    // both results.
    const Case cases[] = {
        {33, {"VisDebug"}},          {34, {"FullDetail(1)"}},     {34, {"FullDetail(0)"}},
        {35, {"ModelDebug"}},        {39, {"PropsVisibility"}},   {41, {"Chat /.write"}},
        {65, {"AvLog AvError.log"}}, {75, {"TerrainDebug"}},      {79, {"PathTiles"}},
        {80, {"PathDisplay"}},       {83, {"Resync"}},            {90, {"Chat /.hotkey 1 4"}},
    };
    for (const Case& c : cases) {
        W::calls.clear();
        EXPECT_TRUE(GmViewGameMasterKey(FRAME, c.key, 6)) << c.key;
        EXPECT_EQ(W::calls, c.want) << c.key;
    }
    W::calls.clear();
    // The key writes the opposite of what MapGetPref returns, so two presses give 1 and then 0,
    // and the map info is logged on both.
    EXPECT_TRUE(GmViewGameMasterKey(FRAME, 86, 6));
    EXPECT_EQ(W::mapPrefs[0], 1u);
    EXPECT_TRUE(GmViewGameMasterKey(FRAME, 86, 6));
    EXPECT_EQ(W::mapPrefs[0], 0u);
    EXPECT_EQ(W::calls, Calls({"MapInfo", "MapInfo"}));
    // The prop under the mouse is named by its file id, else by its file name.
    struct Pick {
        uint32_t fileId;
        const char16_t* name;
        const char* want;
    };
    // The file id wins when both are known: 0x1234 is printed in hex and "ignored" does not
    // appear. The name is used, in quotes, only when the id is 0.
    const Pick picks[] = {
        {0, nullptr, "No prop intersection found"},
        {0x1234, u"ignored", "Intersection with prop file 0x1234 found"},
        {0, u"tree.mdl", "Intersection with prop file \"tree.mdl\" found"},
    };
    for (const Pick& pick : picks) {
        W::propFile = pick.fileId;
        W::propName = pick.name;
        W::calls.clear();
        EXPECT_TRUE(GmViewGameMasterKey(FRAME, 42, 6));
        EXPECT_EQ(W::calls, Calls({pick.want}));
    }
    W::calls.clear();
    EXPECT_TRUE(GmViewGameMasterKey(FRAME, 40, 6));
    EXPECT_EQ(W::calls, Calls({"RendererDebug"}));
    // Key down hands a game master's keys here first; a handled key goes no further.
    EXPECT_EQ(Key(83, 6), Calls({"Resync"}));
}

// One press can do several things, and the list fixes their order; "Buttons" comes last and is
// missing for observers, who do not walk. The right or middle button starts looking round, but the
// middle one does not while the right one is held. The left button selects what is under the
// mouse, or else starts a click move.
TEST_F(GmInputTest, MouseDownLooksPicksOrWalks) {
    struct Case {
        const char* what;
        uint32_t button, held, modifiers, observer, underMouse, flags, missionId;
        float x;
        Calls want;
    };
    const uint32_t L = FRAME_MOUSE_LEFT, M = FRAME_MOUSE_MIDDLE, R = FRAME_MOUSE_RIGHT;
    // Not-a-number stands for a press without a position. Such a press skips closing dialogs,
    // focus and the pick, and only passes the button state on.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Case cases[] = {
        {"right looks", 2, R, 0, 0, 0, 0, 55, 0.5f,
         {"CamMode(5,1)", "Relative(2)", N("Buttons", R, 1)}},
        {"middle looks", 1, M, 0, 1, 0, 0, 55, 0.5f, {"CamMode(5,1)", "Relative(1)"}},
        {"middle with right held does not", 1, M | R, 0, 0, 0, 0, 55, 0.5f,
         {N("Buttons", M | R, 1)}},
        {"left picks an agent", 0, L, 0, 0, 9, 0, 55, 0.5f,
         {"CloseNpc", "Focus(0)", N("Find", 0x60026db),
          N("Broadcast", UI_MSG_GAME_SELECT_AGENT, 2, 9), N("Buttons", L, 1)}},
        {"left with modifier 1 double-selects", 0, L, 1, 1, 9, 0, 55, 0.5f,
         {"CloseNpc", "Focus(0)", N("Find", 0x40026db),
          N("Broadcast", UI_MSG_GAME_SELECT_AGENT, 3, 9)}},
        {"left on the ground walks", 0, L, 0, 0, 0, 0, 55, 0.5f,
         {"CloseNpc", "Focus(0)", N("Find", 0x60026db), "CamClickMove", "ClickMove",
          N("Buttons", L, 1)}},
        {"no click move with key 208 held", 0, L, 0, 0, 0, GMVIEW_FLAG_KEY_208, 55, 0.5f,
         {"CloseNpc", "Focus(0)", N("Find", 0x60026db), N("Buttons", L, 1)}},
        {"no click move in mission 467", 0, L, 0, 0, 0, 0, 467, 0.5f,
         {"CloseNpc", "Focus(0)", N("Find", 0x60026db), N("Buttons", L, 1)}},
        {"no position, no pick", 0, L, 0, 0, 9, 0, 55, nan, {N("Buttons", L, 1)}},
        {"left with right held arms the mouse walk", 0, L | R, 0, 0, 0, 0, 55, 0.5f,
         {"CloseNpc", "LeftDown", N("Buttons", L | R, 1)}},
    };
    for (const Case& c : cases) {
        W::observer = c.observer;
        W::underMouse = c.underMouse;
        W::mission.missionId = c.missionId;
        // Sets exactly the flags of this row, so a held key 208 from an earlier row does not
        // suppress the click move in a later one.
        GmViewChangeFlags(c.flags, ~0u);
        EXPECT_EQ(Mouse(c.button, c.held, c.modifiers, c.x), c.want) << c.what;
    }
    // The right button acted in the first row, so the empty list here is due to the cinematic
    // alone.
    GmViewChangeFlags(0, ~0u);
    W::cinematic = true;
    EXPECT_EQ(Mouse(2, R), Calls({}));
}

// Releasing a button undoes what its press began: the right one ends the look mode, the left one
// ends the mouse walk. The button state that follows is what is still held, 4 for the right
// button.
TEST_F(GmInputTest, MouseUpMoveAndWheel) {
    W::calls.clear();
    GmViewMouseUp(FRAME, FrameMsgMouse{2, 0, 0, 0, 0, 0, 0});
    GmViewMouseUp(FRAME, FrameMsgMouse{0, 0, 0, 0, 0, FRAME_MOUSE_RIGHT, 0});
    EXPECT_EQ(W::calls, Calls({"CamMode(5,0)", "Buttons(0,0)", "LeftUp", "Buttons(4,0)"}));

    GmViewMouseMove(FrameMsgMouse{0, 0, 0.1f, 0.2f, 1, 0, 0});
    EXPECT_EQ(GmViewGetFlags() & 0x301, GMVIEW_FLAG_MOUSE_MOVED | GMVIEW_FLAG_MOUSE_OVER_WORLD);
    // Clears the moved flag and marks a drag as pending, so that the next move can show two
    // things: the same position does not count as moving, and a move clears the pending drag.
    GmViewChangeFlags(GMVIEW_FLAG_DRAG_PENDING, GMVIEW_FLAG_MOUSE_MOVED);
    GmViewMouseMove(FrameMsgMouse{0, 0, 0.1f, 0.2f, 0, 0, 0});
    EXPECT_EQ(GmViewGetFlags() & 0x301, 0u); // same place, off the world, drag cleared

    struct Wheel {
        int32_t delta;
        Calls want;
    };
    // One zoom step is 120 units: 240 gives 2 and -120 gives -1. Half a step, 60, makes no call at
    // all.
    const Wheel wheels[] = {{240, {"Zoom(2)"}}, {-120, {N("Zoom", uint32_t(-1))}}, {60, {}}};
    for (const Wheel& w : wheels) {
        W::calls.clear();
        // The signed wheel delta travels in the record's unsigned first field, so -120 is sent as
        // its 32-bit pattern and has to be read back as signed.
        GmViewMouseWheel(FrameMsgMouse{uint32_t(w.delta), 0, 0, 0, 0, 0, 0});
        EXPECT_EQ(W::calls, w.want) << w.delta;
    }
}

// A drag over the world is answered twice, as the return value and through the pointer in the
// record, and the two must agree. The answer depends on the kind of drag, the map, a running
// cinematic and, for items, their flags or bag slot.
TEST_F(GmInputTest, DragOverTheWorldIsAnswered) {
    struct Case {
        const char* what;
        uint32_t kind, mapKind;
        bool cinematic, data;
        uint32_t word2, itemFlags;
        // before is the answer already in place. Starting at -1 shows that a refusal really writes
        // 0, while the rows starting at 3 and 2 show that kind 8 can also leave the answer alone.
        int before, want;
    };
    const uint32_t G = MISSION_MAP_GAME, O = MISSION_MAP_OUTPOST;
    const Case cases[] = {
        {"compass", 0, G, false, false, 0, 0, -1, 1},
        {"gold in a game map", 3, G, false, false, 0, 0, -1, 5},
        {"gold in an outpost", 3, O, false, false, 0, 0, -1, 0},
        {"gold in a cinematic", 3, G, true, false, 0, 0, -1, 0},
        {"item", 5, G, false, true, 0, 0, -1, 5},
        {"item that may not drop", 5, G, false, true, 0, 0x100, -1, 0},
        {"item without data", 5, G, false, false, 0, 0, -1, 0},
        {"unknown item", 5, G, false, true, 0, 0xffffffff, -1, 0},
        {"kind 7", 7, O, true, false, 0, 0, -1, 5},
        {"kind 8 in an outpost", 8, O, false, true, 0, 0, -1, 5},
        {"kind 8 with word 8 keeps its answer", 8, O, false, true, 8, 0, 3, 3},
        {"kind 8 in a game map keeps its answer", 8, G, false, true, 0, 0, 2, 2},
        {"kind 9", 9, G, false, false, 0, 0, -1, 9},
        {"kind 10", 10, G, false, false, 0, 0, -1, 10},
        {"unknown kind", 11, G, false, false, 0, 0, -1, 0},
        // Bag items: itemFlags gives the bag slot, word2 the items in the bag.
        {"empty bag in a bag slot", 6, G, false, true, 0, 3, -1, 5},
        {"bag holding items", 6, G, false, true, 2, 3, -1, 0},
        {"bag in slot 0", 6, G, false, true, 0, 0, -1, 0},
        {"bag outside the bag slots", 6, G, false, true, 0, 21, -1, 0},
        {"bag in an outpost", 6, O, false, true, 0, 3, -1, 0},
        {"bag in a cinematic", 6, G, true, true, 0, 3, -1, 0},
        {"bag without data", 6, G, false, false, 0, 3, -1, 0},
    };
    for (const Case& c : cases) {
        W::mission.mapKind = c.mapKind;
        W::cinematic = c.cinematic;
        // The same two columns feed the bag fake as well. For the row with 3 and 2, item 31 is a
        // bag in slot 3 holding two items, which is refused.
        W::bagSlot = c.itemFlags;
        W::bagCount = c.word2;
        W::itemData.clear();
        // 0xffffffff is the table's mark for an item with no entry at all, which differs from an
        // item whose flags are 0.
        if (c.itemFlags != 0xffffffff)
            W::itemData[31] = c.itemFlags;
        // The first word is the item, 31, and the third is the word the kind 8 rows test.
        const uint32_t data[3] = {31, 0, c.word2};
        int answer = c.before;
        FrameMsgDrag drag = {0, 0, c.kind, c.data ? const_cast<uint32_t*>(data) : nullptr,
                             c.before, &answer, 0, 0};
        EXPECT_EQ(GmViewDragOver(drag), c.want) << c.what;
        EXPECT_EQ(answer, c.want) << c.what;
    }
}

// Kind 15 is accepted when the hovered agent has view type 512 and its gadget flags contain 4. The
// drag itself updates the mouse flags, since the check finds them set without any mouse move
// having been sent.
TEST_F(GmInputTest, GadgetDragsTrackTheMouseAndDropOnTheHoveredGadget) {
    W::hover = 70;
    W::viewType[70] = 512;
    W::gadgetFlags[70] = 0x4;
    uint32_t data[1] = {1234};
    int answer = 0;
    FrameMsgDrag drag = {0.3f, 0.4f, 15, data, 0, &answer, 0, 0};
    EXPECT_EQ(GmViewDragOver(drag), 15);
    EXPECT_EQ(GmViewGetFlags() & 0x300, 0x300u);
    W::calls.clear();
    // The drop uses the agent hovered at that moment and sends it the first data word, which gives
    // "TargetAction(70,1234)".
    GmViewDrop(FRAME, drag);
    EXPECT_EQ(W::calls, Calls({"TargetAction(70,1234)"}));
    // Without the gadget flag the same record is answered with 0, and the drop checks again for
    // itself and sends nothing.
    W::gadgetFlags[70] = 0;
    EXPECT_EQ(GmViewDragOver(drag), 0);
    W::calls.clear();
    GmViewDrop(FRAME, drag);
    EXPECT_EQ(W::calls, Calls({}));
}

TEST_F(GmInputTest, DropsOnTheWorld) {
    uint32_t item[1] = {31};
    struct Case {
        const char* what;
        uint32_t kind, gold;
        void* data;
        Calls want;
    };
    // A single gold piece drops without a question because there is no amount to choose; with 50
    // the player is asked. The map is the game map from Reset, as gold cannot be dropped in an
    // outpost.
    const Case cases[] = {
        {"one gold drops at once", 3, 1, nullptr, {"DropGold(1)"}},
        {"more gold is asked for", 3, 50, nullptr, {"GoldPrompt"}},
        {"an item is prompted", 5, 0, item, {"DropItem(31)"}},
        {"an item without data is not", 5, 0, nullptr, {}},
        {"an empty bag is prompted", 6, 0, item, {"DropItem(31)"}},
    };
    // Slot 3 together with the item count of 0 from Reset makes item 31 an empty bag, and the
    // entry with flags 0 below makes it a known item that may be dropped.
    W::bagSlot = 3;
    W::itemData[31] = 0;
    for (const Case& c : cases) {
        W::gold = c.gold;
        W::calls.clear();
        GmViewDrop(FRAME, FrameMsgDrag{0, 0, c.kind, c.data, 0, nullptr, 0, 0});
        EXPECT_EQ(W::calls, c.want) << c.what;
    }
}

TEST_F(GmInputTest, UsingAToolOnAnItemAsksWhereItMust) {
    struct Case {
        const char* what;
        uint32_t item, flags, tool;
        bool known;
        Calls want;
    };
    // Message 129 goes ahead with the use and 127 cancels it. Tool 88 has modifier 3 and asks only
    // for an item with 0x400000; 0x800000 asks with another question, and 0x20000 opens the
    // salvage window. An item with 0x100 is refused with a chat text unless it also carries the
    // salvage flags of the row near the end.
    const Case cases[] = {
        {"plain item is used at once", 31, 0, 0, true, {"ItemMsg(129)"}},
        {"special item the tool cannot take", 31, 0x100, 0, true,
         {"ChatText(7,2516)", "ItemMsg(127)"}},
        {"formula 1498 counts as special", 32, 0, 0, true, {"ChatText(7,2516)", "ItemMsg(127)"}},
        {"tool of kind 3 on an ordinary item", 31, 0, 88, true, {"ItemMsg(129)"}},
        {"tool of kind 3 on a valued item asks", 31, 0x400000, 88, true, {"Ask(98,31618,31)"}},
        {"rare item asks before salvage", 31, 0x800000, 0, true, {"Ask(99,44178,31)"}},
        {"salvageable item opens the salvage window", 31, 0x20000, 0, true, {"Open(40)"}},
        {"special item with salvage flags", 31, 0x1100 | 0x10000, 0, true, {"Open(40)"}},
        {"an unknown item cancels", 31, 0, 0, false, {"ItemMsg(127)"}},
    };
    for (const Case& c : cases) {
        W::itemData.clear();
        if (c.known)
            W::itemData[c.item] = c.flags;
        W::tool = c.tool;
        W::calls.clear();
        GmViewUseItemPrompt(FRAME, GmViewUseItem{1, c.item, {0, 0}});
        EXPECT_EQ(W::calls, c.want) << c.what;
    }
    // The salvage window gets the server's components with the target and kit of the drop.
    W::itemData = {{31, 0x20000}};
    W::useTarget = 31;
    W::tool = 77;
    GmViewUseItemPrompt(FRAME, GmViewUseItem{1, 31, {501, 502, 503}});
    // The last two values come from PendingUsePair, target 31 and kit 77, while the item and the
    // three components come from the request.
    EXPECT_EQ(W::salvage, (std::vector<uint32_t>{31, 501, 502, 503, 31, 77}));
    // Each row is a box code, the notify id of the answer and the message to send. The codes are
    // those given to AskItemBox, so the answer finds its question: id 11 sends 0x81 for box 98 and
    // 0x80 for box 99, and id 9 cancels either with 0x7f.
    const uint32_t notes[][3] = {{98, 11, 0x81}, {98, 9, 0x7f}, {99, 11, 0x80}, {99, 9, 0x7f}};
    for (const auto& n : notes) {
        W::calls.clear();
        GmViewNotify(FRAME, FrameNotify{1, n[0], n[1], nullptr, nullptr});
        EXPECT_EQ(W::calls, Calls({N("ItemMsg", n[2])})) << n[0] << "/" << n[1];
    }
}

// The target kind, 2 for agent 9, becomes the action number, so a plain interaction gives
// "Action(2,9,0)"; a nonzero alternative gives action 1 instead. Dead players, the controlled
// agent itself and agents without a view are turned away before any action.
TEST_F(GmInputTest, InteractionChoosesTheWorldAction) {
    using S = UiMsgGameSelect;
    const uint32_t DBL = S::FLAG_DBL_CLICK | S::FLAG_DUE_TO_CLICK;
    struct Case {
        const char* what;
        uint32_t agent, alternative, flags, viewFlags, allegiance, deadSelf, announce;
        Calls want;
    };
    const Case cases[] = {
        {"plain click", 9, 0, 0, 0, 3, 0, 0, {"Action(2,9,0)"}},
        {"by click resets the camera idle time", 9, 0, S::FLAG_DUE_TO_CLICK, 0, 3, 0, 0,
         {"CamIdle", "Action(2,9,0)"}},
        {"alternative becomes action 1", 9, 1, 0, 0, 3, 0, 0, {"Action(1,9,1)"}},
        {"double click on an enemy", 9, 0, DBL, 0, 3, 0, 0, {"CamIdle", "Action(2,9,0)"}},
        {"double click on an ally does nothing", 9, 0, DBL, 0, 1, 0, 1, {}},
        {"single click on an ally with the announce key calls it", 9, 0, 0, GMVIEW_FLAG_KEY_208,
         1, 0, 1, {"AgentCall(10,9)"}},
        {"dead player acts on nothing", 9, 0, 0, 0, 3, 1, 0, {}},
        {"the controlled agent itself", 42, 0, 0, 0, 3, 0, 0, {}},
        {"an agent without a view", 8, 0, 0, 0, 3, 0, 0, {}},
        {"no interaction asked", 9, 0, S::FLAG_NO_INTERACT, 0, 3, 0, 0, {}},
        {"double without click is refused", 9, 0, S::FLAG_DBL_CLICK, 0, 3, 0, 0, {}},
    };
    for (const Case& c : cases) {
        // Resets the world, and with it the recorded calls, for every row. The view flags are not
        // part of the world and are set separately further down.
        W::Reset();
        W::noView = {8};
        W::viewType[9] = 219;
        W::targetKind[9] = 2;
        W::allegiance[9] = c.allegiance;
        W::announceKey = c.announce;
        if (c.deadSelf)
            W::state[42] = 0x10;
        GmViewChangeFlags(c.viewFlags, ~0u);
        GmViewInteract(c.agent, c.alternative, c.flags);
        EXPECT_EQ(W::calls, c.want) << c.what;
    }
}

// Ten interactions of target kind 0 in a mission of type 7 give two hints, on every fifth one.
// Each hint is recorded with its id, text 2243 and a time of 15000 milliseconds.
TEST_F(GmInputTest, EveryFifthPlainInteractionInATutorialShowsAHint) {
    W::mission.type = 7;
    W::viewType[9] = 219;
    W::targetKind[9] = 0;
    for (int i = 0; i < 10; ++i)
        GmViewInteract(9, 0, 0);
    const auto hints = std::count(W::calls.begin(), W::calls.end(),
                                  N("Broadcast", 0x100000df, 0x10000000, 2243, 15000));
    EXPECT_EQ(hints, 2);
    W::calls.clear();
    // With this mission flag the hints stop and the actions go on: ten calls in all, each of them
    // the action.
    W::mission.flags = 0x40000;
    for (int i = 0; i < 10; ++i)
        GmViewInteract(9, 0, 0);
    EXPECT_EQ(std::count(W::calls.begin(), W::calls.end(), "Action(0,9,0)"), 10);
    EXPECT_EQ(W::calls.size(), 10u);
}

// A hint panel the player hid gets no hint, and gets them again once shown.
TEST_F(GmInputTest, AHiddenHintPanelGetsNoHint) {
    // Static because the lambda below captures nothing and has no other way to see it.
    static bool s_hidden = true;
    // Changes the table after it was installed. This works because the input code reads the
    // installed table itself, not a copy of it.
    m_input.HintHidden = [] { return s_hidden; };
    W::mission.type = 7;
    W::viewType[9] = 219;
    W::targetKind[9] = 0;
    const std::string hint = N("Broadcast", 0x100000df, 0x10000000, 2243, 15000);
    // Hidden comes first, then shown: the same ten interactions give no hint and then two, so
    // hiding the panel does not switch the hints off for good.
    for (const bool hidden : {true, false}) {
        s_hidden = hidden;
        W::calls.clear();
        for (int i = 0; i < 10; ++i)
            GmViewInteract(9, 0, 0);
        EXPECT_EQ(std::count(W::calls.begin(), W::calls.end(), hint), hidden ? 0 : 2) << hidden;
    }
}

// Selecting sets the target, tells the server and then interacts unless the flags say not to. An
// own player is sent by player id, otherwise an own agent by agent id; player 6 is not own, so
// agent 9 is sent instead. Holding key 208 keeps the selection from being sent, and an agent
// without a view is not even targeted.
TEST_F(GmInputTest, SelectingAnAgentAnnouncesAndInteracts) {
    using S = UiMsgGameSelect;
    W::viewType[9] = 219;
    W::targetKind[9] = 2;
    W::ownPlayers = {5};
    W::ownAgents = {9};
    W::noView = {8};
    struct Case {
        uint32_t agent, player, flags, viewFlags;
        Calls want;
    };
    // A selection by click records "CamIdle" twice, once for the selection and once for the
    // interaction that follows it.
    const Case cases[] = {
        {9, 5, S::FLAG_NO_INTERACT, 0, {"SetTarget(9)", "Send4b(5)"}},
        {9, 6, S::FLAG_NO_INTERACT, 0, {"SetTarget(9)", "Send49(9)"}},
        {9, 0, S::FLAG_NO_INTERACT, GMVIEW_FLAG_KEY_208, {"SetTarget(9)"}},
        {9, 0, S::FLAG_DUE_TO_CLICK, 0,
         {"SetTarget(9)", "Send49(9)", "CamIdle", "CamIdle", "Action(2,9,0)"}},
        {8, 0, S::FLAG_NO_INTERACT, 0, {}},
    };
    for (const Case& c : cases) {
        W::calls.clear();
        GmViewChangeFlags(c.viewFlags, ~0u);
        GmViewSelectAgent(c.agent, c.player, c.flags);
        EXPECT_EQ(W::calls, c.want) << c.agent << " " << c.player << " " << c.flags;
    }
}

// The keys run in blocks of eight from 229, one block per commander slot: 230 is skill 1 of the
// first, 237 skill 0 of the second, 245 skill 0 of the third. A slot leads to a hero, the hero to
// an agent, and the agent to its skill; a gap anywhere on that path makes the key do nothing.
TEST_F(GmInputTest, HeroSkillKeysUseTheHeroesSkills) {
    W::heroOfSlot = {{0, 3}, {1, 38}, {2, 4}};
    W::heroAgent = {{3, 60}};
    W::skill = {{60 * 8 + 1, 111}, {60 * 8 + 2, 222}};
    // Marks slot 2 of agent 60, so key 231 uses the skill without a target although agent 9 is
    // targeted. Slot 1 is not marked and is used on agent 9.
    W::skillStateEquals = {60 * 8 + 2};
    W::target = 9;
    struct Case {
        const char* what;
        uint32_t key, flags, mapKind;
        Calls want;
    };
    const uint32_t G = MISSION_MAP_GAME, O = MISSION_MAP_OUTPOST;
    const Case cases[] = {
        {"on the target", 230, 0, G, {"SkillUseOn(60,1,9)"}},
        {"without target when the state matches", 231, 0, G, {"SkillUse(60,2)"}},
        {"key 208 held sends the hot key", 230, GMVIEW_FLAG_KEY_208, O, {"SkillHotKey(60,1)"}},
        {"nothing outside a game map", 230, 0, O, {}},
        {"empty slot", 229, 0, G, {}},
        {"hero 38 is no hero", 237, 0, G, {}},
        {"inactive hero", 245, 0, G, {}},
        {"no commander", 262, 0, G, {}},
    };
    W::observer = 1;
    for (const Case& c : cases) {
        W::mission.mapKind = c.mapKind;
        GmViewChangeFlags(c.flags, ~0u);
        EXPECT_EQ(Key(c.key), c.want) << c.what;
    }
    W::calls.clear();
    GmViewHeroSkillKey(0, 8); // past the bar
    GmViewHeroFlagKey(FRAME, 300); // not a flag key: logged, nothing sent
    EXPECT_EQ(W::calls, Calls({}));
}

// Sends whole messages through the screen's own procedure, to show that it passes each one to the
// handler for its id. The calls pile up over both messages, and a wheel delta of -240 gives -2
// steps.
TEST_F(GmInputTest, TheGameScreenHandsItsInputHere) {
    FrameMsgHdr hdr = {};
    FrameMsgKey key = {227, 0, 0};
    hdr.msgId = FRAME_MSG_KEY_DOWN;
    GmViewProc(&hdr, &key, nullptr);
    FrameMsgMouse wheel = {uint32_t(-240), 0, 0, 0, 0, 0, 0};
    hdr.msgId = FRAME_MSG_MOUSE_WHEEL;
    GmViewProc(&hdr, &wheel, nullptr);
    EXPECT_EQ(W::calls, Calls({"WalkKey(227)", "SetTarget(0)", N("Zoom", uint32_t(-2))}));
    // A message without its record is ignored.
    hdr.msgId = FRAME_MSG_DROP;
    EXPECT_EQ(GmViewProc(&hdr, nullptr, nullptr), 0);
}

} // namespace
