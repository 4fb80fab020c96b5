// The formation panel: the party window's content in an outpost. The leader invites players
// and henchmen by target or by name, answers invitations from other parties (the join panel),
// removes members and finally sends the party into the mission with the enter button.
#pragma once

#include "event/frame/frame.h"
#include "const/const.h"

#include <cstdint>

enum : uint32_t {
    FORMATION_CHILD_ENTER = 0,
    FORMATION_CHILD_REMOVE = 1,
    FORMATION_CHILD_LEAVE = 2,
    FORMATION_CHILD_SEARCH = 4,
    FORMATION_CHILD_SEPARATOR = 6,
    FORMATION_CHILD_MODE = 7,
    FORMATION_CHILD_INVITE = 8,
    FORMATION_CHILD_JOIN = 9,
    FORMATION_CHILD_NOTICE = 10,
    FORMATION_CHILD_CONFIRM = 11,
};
enum : uint32_t {
    INVITE_CHILD_ROSTER = 0,
    INVITE_CHILD_BUTTON = 1,
    INVITE_CHILD_EDIT = 2,
};
enum : uint32_t {
    MODE_CHILD_ON = 0,
    MODE_CHILD_OFF = 1,
    MODE_CHILD_TEXT = 2,
};
enum : uint32_t {
    JOIN_CHILD_ROSTER = 0,
    JOIN_CHILD_ACCEPT = 1,
    JOIN_CHILD_DECLINE = 2,
};
// Formation flags.
enum : uint32_t {
    FORMATION_FLAG_HELD = 0x1,      // the enter button waits for the window's owner
    FORMATION_FLAG_IN_FLIGHT = 0x2, // a request was sent and is not answered yet
};
enum : uint32_t {
    UI_MSG_PARTY_COUNTDOWN = 0x10000116, // {countdown started}
    UI_MSG_PARTY_REFUSED = 0x10000117,   // {reason, coded text}
    UI_MSG_PARTY_REFUSED_TEXT = 0x10000138, // {reason, kind, coded text}
    UI_MSG_PARTY_ENTRY_KEY = 0x100001A2,    // UiMsgPartyEntryKey (gmmissionstatus.h)
    UI_MSG_BATTLE_GUIDE = 0x100001A3,       // UiMsgBattleGuide
    UI_MSG_PARTY_MODE_SWITCH = 0x10000035,
    UI_MSG_PARTY_MODE_FLAG = 0x10000118,
};
// The words of UI_MSG_BATTLE_GUIDE, as the formation window posts them and the game screen
// reads them.
struct UiMsgBattleGuide {
    uintptr_t shown; // 1 opens the battle guide, 0 closes it
};
constexpr uint32_t PT_MISSIONS = 877;
constexpr uint32_t PT_INVITE_INTERVAL_MS = 1000;
constexpr uint32_t PT_INVITE_NAME_CHARS = 20;

// What the formation panel asks of the mission, party and start-menu services.
// Only tests install their own. The default, `s_defaults` in `ptformation.cpp`, calls the real
// services.
struct PtFormationProcs {
    const ConstMissionClientData* (*mission)(); // the current mission's record; null when none
    bool (*searchAvailable)();                  // the start menu's party search item
    bool (*countdownRunning)();
    bool (*building)();      // a party is under construction
    uint32_t (*modeSwitch)(); // non-zero: the party has a mode to switch
    void (*enterMission)(uint32_t mission, uint32_t value);
    void (*sendKey)(uint32_t key);
    void (*startCountdown)();
    void (*stopCountdown)();
    void (*build)();
    void (*enter)(uint32_t value);
    void (*postInfo)();
    void (*inviteAgent)(uint32_t agent);
    void (*invitePlayer)(uint32_t player);
    void (*inviteName)(const char16_t* name);
    void (*accept)(uint32_t party);
    void (*decline)(uint32_t party);
    uint32_t (*nowMs)();
};
void PtFormationInstall(const PtFormationProcs* procs); // null puts the defaults back
const PtFormationProcs& PtFormationSvc();

// The enter button's caption for the situation.
uint32_t PtEnterCaption(uint32_t missionType, uint32_t missionFlags, uint32_t mapKind);
// Whether the leader may invite now.
bool PtCanInvite();

int PtFormationProc(const FrameMsgHdr* hdr, void* param1, void* param2);
int PtInvitePanelProc(const FrameMsgHdr* hdr, void* param1, void* param2);
int PtModeTogglePanelProc(const FrameMsgHdr* hdr, void* param1, void* param2);
int PtJoinPanelProc(const FrameMsgHdr* hdr, void* param1, void* param2);
