// The help guide's memory of recently visited maps and recently met skills. It lives with the
// game-screen context and outlasts the guide's window.
#pragma once

#include "event/frame/frame.h"
#include "game/mission/mscliapi.h"

#include <cstdint>

constexpr uint32_t HELP_RECENT_MISSIONS_MAX = 5;
constexpr uint32_t HELP_RECENT_SKILLS_MAX = 18;
enum : uint32_t {
    UI_MSG_HELP_RECENT_MISSIONS = 0x10000194,
    UI_MSG_HELP_RECENT_SKILLS = 0x10000195,
};

struct HelpRecentMission {
    uint32_t missionId;
    uint32_t missionMap;
};

void HelpGuideCreateContext();
void HelpGuideResetContext();
void HelpGuideDestroyContext();

// Bring a map or a skill to the front of its list, broadcasting the change. Ids out of range, a
// map kind other than outpost or game map, or a call without a context are logged and ignored.
void GmHelpGuideFindMission(uint32_t missionId, uint32_t missionMap);
void GmHelpGuideFindSkill(uint32_t skillId);

// The lists, most recent first; the count written is at most max. 0 without a context.
uint32_t HelpGuideGetRecentMissions(HelpRecentMission* out, uint32_t max);
uint32_t HelpGuideGetRecentSkills(uint32_t* out, uint32_t max);

// Only tests install their own. The default, `s_helpDefaults` in `gmhelpguide.cpp`, calls the real
// services.
struct HelpGuideProcs {
    void (*broadcast)(uint32_t msg);
};
void HelpGuideInstall(const HelpGuideProcs* procs); // null puts the default back

// ---- The guide's window ----

struct CharCliChallengeInfo;
struct GuildCliAllianceEntry;

// Group types, in the order of their header texts.
enum : uint32_t {
    HELP_GROUP_QUESTS = 0,
    HELP_GROUP_GUILD = 1,
    HELP_GROUP_RECENT_MAPS = 2,
    HELP_GROUP_RECENT_SKILLS = 3,
    HELP_GROUP_OWN_CHARACTER = 4,
    HELP_GROUP_LINKS = 5,
    HELP_ENTRY_GROUP_TYPES = 6,
};

// The window ("HelpGuide"), its scrolled content and one group of links; a group's create
// parameter is its type.
int GmHelpGuideProc(const FrameMsgHdr* hdr, void* param1, void* param2);
int GmHelpGuideContentProc(const FrameMsgHdr* hdr, void* param1, void* param2);
int GmHelpGuideGroupProc(const FrameMsgHdr* hdr, void* param1, void* param2);

enum : uint32_t {
    HELP_GROUP_MSG_HAS_PAGES = 70, // p1: uint32_t* out, whether any entry has a page
    HELP_GROUP_NOTIFY_PAGES = 6,   // p1: 1 pages became available, 0 none are left
    HELP_ENTRY_NOTIFY_PAGES = 6,   // from an entry, p1 as above
};

// Searched text is cut to this many characters with the terminator.
constexpr uint32_t HELP_SEARCH_CHARS = 256;

// The type text of a map entry by the map's constant type and kind (outpost or game map);
// log is set when there is none for the pair, and the blank text is returned.
constexpr uint32_t HELP_MISSION_TYPE_UNKNOWN = 0xFFFFFFFFu;
uint32_t HelpMissionTypeText(uint32_t missionType, uint32_t missionMap, bool* log);

// What the guide reads from the game. missionType gives the map's constant type (and its name
// text), HELP_MISSION_TYPE_UNKNOWN for a map the tables do not know; skillBarSlot is false for
// an empty slot; skillName and professionName give 0 for none. Null puts the defaults back.
// Only tests install their own. The default, `s_svcDefaults` in `gmhelpguidewin.cpp`, calls the
// real services.
struct HelpGuideSvcProcs {
    int32_t (*challengeEnum)(uint32_t* cursor);
    bool (*challengeGetInfo)(uint32_t id, CharCliChallengeInfo* out);
    int32_t (*objectiveEnum)(uint32_t* cursor);
    uint32_t (*missionGetId)();
    uint32_t (*missionGetMap)();
    const GuildCliAllianceEntry* (*guildEnumAlliance)(const GuildCliAllianceEntry* prev);
    const char16_t* (*guildGetName)(uint32_t guild);
    const char16_t* (*guildNextMember)(uint32_t* cursor);
    uint32_t (*agentGetControlled)();
    uint32_t (*agentGetPrimary)(uint32_t agent);
    uint32_t (*agentGetSecondary)(uint32_t agent);
    bool (*skillBarSlot)(uint32_t agent, uint32_t slot, uint32_t* skill);
    uint32_t (*skillName)(uint32_t skill);
    uint32_t (*professionName)(uint32_t profession);
    uint32_t (*missionType)(uint32_t mission, uint32_t* nameText);
    void (*launchUrl)(const char* url);
};
void HelpGuideSvcInstall(const HelpGuideSvcProcs* procs);
