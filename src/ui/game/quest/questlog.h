// The quest log: the quests and the current mission grouped by where they belong, the detail
// of the selected one, the choice of the active quest and the abandon button. Also the panes
// of the detail view: a quest's description and tasks, the mission's objectives, task lines.
#pragma once

#include "agent/agent.h"
#include "event/frame/frame.h"
#include "game/char/chclinote.h"
#include "ui/game/quest/questtag.h"

#include <cstdint>

enum : uint32_t {
    QUEST_UI_MSG_ADDED = UI_MSG_CHAR_CHALLENGE_ADDED,
    QUEST_UI_MSG_DESCRIPTION = UI_MSG_CHAR_CHALLENGE_DESC,
    QUEST_UI_MSG_REMOVED = UI_MSG_CHAR_CHALLENGE_REMOVED,
    QUEST_UI_MSG_SELECT = UI_MSG_CHAR_CHALLENGE_ACTIVE,
    QUEST_UI_MSG_INFO = UI_MSG_CHAR_CHALLENGE_MAP,
    QUEST_UI_MSG_OBJECTIVE_ADDED = UI_MSG_CHAR_OBJECTIVE_ADDED,
    QUEST_UI_MSG_OBJECTIVE_DONE = UI_MSG_CHAR_OBJECTIVE_DONE,
    QUEST_UI_MSG_OBJECTIVE_TEXT = UI_MSG_CHAR_OBJECTIVE_TEXT,
};

// Children of the log window.
enum : uint32_t {
    QUEST_LOG_CHILD_ABANDON = 0,
    QUEST_LOG_CHILD_CONFIRM = 1,
    QUEST_LOG_CHILD_LIST_VIEW = 3,
    QUEST_LOG_CHILD_HEADER_LIST = 4,
    QUEST_LOG_CHILD_HEADER_DETAIL = 5,
    QUEST_LOG_CHILD_DETAIL_VIEW = 6,
};

// Messages of the quest list (the list view's content).
enum : uint32_t {
    QUEST_LIST_MSG_ADD = 70,          // p1: const QuestTag*
    QUEST_LIST_MSG_GET_SELECTED = 71, // p2: QuestTag* (out)
    QUEST_LIST_MSG_REMOVE = 72,       // p1: const QuestTag*
    QUEST_LIST_MSG_SELECT = 73,       // p1: const QuestTag*; the none tag clears
    QUEST_LIST_MSG_GET_GROUPS = 74,   // p2: uint32_t* count (out)
    QUEST_LIST_MSG_GET_GROUP = 75,    // p1: index in order; answers the group's frame
    QUEST_LIST_NOTIFY_CLEARED = 6,
    QUEST_LIST_NOTIFY_CHOSEN = 7, // p1: const QuestTag*
};

// Messages of an entry group.
enum : uint32_t {
    QUEST_GROUP_CHILD_HEADER = 0,
    QUEST_GROUP_CHILD_LIST = 1,
    QUEST_GROUP_MSG_GET_ENTRIES = 79, // p2: uint32_t* count (out)
    QUEST_GROUP_MSG_GET_ENTRY = 80,   // p1: index in order, p2: QuestTag* (out); 0 past the end
    QUEST_GROUP_MSG_GET_SORT = 76,    // p2: uint32_t* (out)
    QUEST_GROUP_MSG_IS_EXPANDED = 81, // p2: uint32_t* (out)
};

// Messages of a detail pane.
enum : uint32_t {
    QUEST_DETAIL_MSG_GET_TAG = 70, // p2: QuestTag* (out)
    QUEST_DETAIL_CHILD_TASKS = 0,
    QUEST_DETAIL_CHILD_DESCRIPTION = 1,
    QUEST_DETAIL_CHILD_LOCATION = 2,
    QUEST_MISSION_CHILD_VIEW = 0,
};

// Task lines.
struct QuestTaskParam {
    const char16_t* codedText;
    uint32_t completed;
};
enum : uint32_t {
    QUEST_TASK_STYLE_NO_BULLET = 0x1000,
    QUEST_TASK_CHILD_BULLET = 0,
    QUEST_TASK_CHILD_TEXT = 1,
    QUEST_TASK_MSG_SET_COMPLETED = 70, // p1: the flag
    QUEST_TASK_MSG_SET_TEXT = 71,      // p1: coded text
    QUEST_TASK_MSG_IS_COMPLETED = 72,  // p2: uint32_t* (out)
};

// The services the log uses.
// Only tests install their own. The default is `s_questDefaults` in `questlog.cpp`: the real
// calls.
struct QuestSvcProcs {
    int32_t (*challengeEnum)(uint32_t* index);
    bool (*challengeGetInfo)(uint32_t code, CharCliChallengeInfo* out);
    uint32_t (*challengeGetDescription)(uint32_t code, CharCliChallengeDesc* out);
    bool (*challengeGetActive)(uint32_t* code, AgentPoint* marker, uint32_t* map);
    int32_t (*objectiveEnum)(uint32_t* index);
    bool (*objectiveGetInfo)(uint32_t id, const char16_t** text, uint32_t* flags);
    void (*setActive)(uint32_t code);
    void (*clearActive)();
    void (*abandon)(uint32_t code);
    void (*sendRequest)(uint32_t code);
    uint32_t (*missionGetMap)(); // MISSION_MAP_OUTPOST in a town
    uint32_t (*currentMapName)(); // text id, 0 when unknown
    uint32_t (*mapName)(uint32_t mapId); // text id, 0 when unknown
    FrameProc messageBox;                // null: the game's message dialog
};
// Null puts the game's services back.
void QuestSvcInstall(const QuestSvcProcs* procs);
const QuestSvcProcs& QuestSvc();

int QuestLogProc(const FrameMsgHdr* hdr, void* param1, void* param2);
int QuestListProc(const FrameMsgHdr* hdr, void* param1, void* param2);
// Create parameter: const QuestTag*.
int QuestChallengeProc(const FrameMsgHdr* hdr, void* param1, void* param2);
int QuestMissionProc(const FrameMsgHdr* hdr, void* param1, void* param2);
// Create parameter: const QuestTaskParam*.
int QuestTaskProc(const FrameMsgHdr* hdr, void* param1, void* param2);
