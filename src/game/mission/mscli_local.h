// The mission client's record, one per property context (slot 17), shared by its files.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/rtl/prop.h"
#include "net/msg/msgdef.h"
#include "game/mission/mscliapi.h"
#include "game/mission/mscliclock.h"
#include "game/mission/mscliconfig.h"
#include "game/mission/msclimanifest.h"
#include "game/mission/msclitourn.h"
#include "game/mission/msnteam.h"

constexpr uint32_t MISSION_SERVER_BYTES = 24;
constexpr uint32_t MISSION_CHAR_NAME_CHARS = 20;
constexpr uint32_t MISSION_ACCOUNT_NAME_CHARS = 64;

// A travel request: the game server asked for last, or one held back while a travel runs.
struct MissionCliTravelRecord {
    uint32_t mapValue;
    uint32_t mission;
    uint32_t resumable; // may be resumed from the resume file; also the same-outpost test
    uint8_t server[MISSION_SERVER_BYTES];
    uint32_t value;
    uint32_t guildValue;
    uint32_t value2;
};

enum : uint32_t {
    MISSION_REDIRECT_NONE = 0,
    MISSION_REDIRECT_LOGIN = 1,   // plain game login
    MISSION_REDIRECT_COMMAND = 2, // login with a command record
    MISSION_REDIRECT_MISSION = 3,
};

// How to log in again after a redirect; cleared before each use.
struct MissionCliRedirectRecord {
    uint32_t kind;
    uint32_t gameType; // game type (mission) or command type (command)
    uint32_t mission;
    uint32_t args[4];
    int32_t territory;
    uint32_t districtValue;
    int32_t value2;
    uint32_t keepFlag; // handed on as value2 of the next travel
};

// ---- Manifest downloads and the mission mask ----

struct MissionCliDownload {
    std::vector<uint8_t> phaseBytes[2];
    uint32_t value = 0;
    uint32_t mission = MISSIONS;
    uint32_t phase = MANIFEST_PHASE_NONE;
    std::deque<uint32_t> queue; // missions still to fetch
    std::vector<uint32_t> skillIcons;
    uint32_t type = MANIFEST_TYPES; // none
};

enum : uint32_t {
    MISSION_MASK_DIRTY = 0x2,
    MISSION_MASK_LOADED = 0x4,
};

struct MissionCliMask {
    uint32_t values[MISSIONS] = {};
    uint32_t flags = 0;
    uint64_t time = 0; // 100-ns units: when the mask bytes were last cleared
    uint8_t mask[MISSION_MASK_BYTES] = {};
};

// Decodes one phase's manifest stream into file ids; false (logged) for a stream that breaks
// its format, with out holding the ids read before the fault.
bool ManifestDecode(const uint8_t* data, size_t bytes, std::vector<uint32_t>* out);

// ---- Clock, progress bars, features ----

struct MissionCliClock {
    uint32_t limit = 0; // 0 counts up
    uint32_t time = 0;  // running: the tick at elapsed 0; stopped: the elapsed value
    uint32_t flags = 0;
    std::u16string caption;
};

struct MissionCliProgressBar {
    MissionProgressBar shown; // texts point into the strings below
    std::u16string text1, text2;
};

struct MissionCliFeatureEntry {
    MissionFeatureEntry entry;
    std::unique_ptr<char16_t[]> buffer; // the text, then each item text, each terminated
};

struct MissionCliFeatureGroup {
    uint32_t group = 0;
    uint32_t key = 0;
    std::vector<std::unique_ptr<MissionCliFeatureEntry>> entries; // by entry index
    uint32_t completedAt = 0;                                     // tick; 0 never
    bool complete = false;
};

// ---- Configuration values and the observe list ----

struct MissionCliObserveStored {
    MissionObserveEntry entry; // team names point into names
    std::u16string names[MISSION_OBSERVE_TEAMS];
};

struct MissionCliObserveTable {
    std::vector<std::unique_ptr<MissionCliObserveStored>> pending;
    std::vector<std::unique_ptr<MissionCliObserveStored>> committed; // commit order
    std::unordered_map<uint32_t, const MissionCliObserveStored*> byKey;
};

// ---- Teams and scores ----

struct MissionCliTeamParty {
    uint32_t team = 0;
    uint32_t party = 0;
    uint32_t flags = 0;
    uint32_t color = 0;
    uint32_t kind = 0;
    std::u16string name;
    bool hasAccount = false;
    uint32_t accountA = 0, accountB = 0;
    std::u16string accountName;
    bool hasGuild = false;
    uint32_t guildA = 0, guildB = 0;
    uint32_t tabard[MISSION_TABARD_WORDS] = {};
    std::u16string guildName, guildTag;
};

struct MissionCliTeams {
    std::vector<std::unique_ptr<MissionCliTeamParty>> byPartyId;
    std::vector<MissionCliTeamParty*> list; // in the order they were added
};

struct MissionCliScore {
    uint32_t flags = 0;
    uint32_t limit = 0;
    std::u16string text1;
    uint32_t b = 0;
    std::u16string text2;
    uint32_t c = 0, d = 0, e = 0;
    uint32_t timer = 0; // running: the tick at elapsed 0; else the elapsed value
};

// ---- Tournaments ----

struct MissionCliTournRound {
    uint32_t time = 0; // tick of the last request or fill
    uint32_t value = 0;
    std::vector<std::unique_ptr<MissionTournRow>> rows;
};

struct MissionCliTourn {
    MissionTournament info;
    std::vector<std::unique_ptr<MissionCliTournRound>> rounds; // by round number
};

struct MissionCliTournTable {
    std::vector<std::unique_ptr<MissionCliTourn>> slots; // by tournament id
    uint32_t used = 0;
};

struct MissionCliTournState {
    MissionCliTournTable tables[2];
    uint32_t current = 0;  // the table windows read
    uint32_t building = 0; // the table messages write; a batch runs while they differ
    bool noticeShown = false;
    std::vector<std::unique_ptr<MissionTournRegistration>> registrations;
    std::vector<std::unique_ptr<MissionTournRow>> pendingRows;
};

struct MissionCliContext {
    MissionCliTournState tourn;
    uint8_t characterId[16];
    char16_t characterName[MISSION_CHAR_NAME_CHARS];
    std::unique_ptr<MissionCliClock> clock;
    std::unordered_map<std::string, uint32_t> configA; // message 0x18a
    std::unordered_map<std::string, uint32_t> configB; // message 0x18c, read by the lookup
    std::unordered_map<std::string, std::u16string> configText;
    uint32_t noticeNumber;
    MissionCliDownload download;
    std::unordered_map<uint32_t, MissionCliFeatureGroup> features; // by (group << 16) | key
    uint32_t gameFlags;
    MissionCliTravelRecord travel;
    // The game server of the travel under way or made last; zero once the context is reset (the
    // travel record keeps its server for the resume file).
    uint8_t currentServer[MISSION_SERVER_BYTES];
    MissionCliTravelRecord pendingTravel;
    MissionCliRedirectRecord redirect;
    int32_t district;
    int32_t language;
    uint32_t mission;
    uint32_t homeMission;
    uint32_t map;
    uint32_t homeMap;
    MissionCliObserveTable observeTable;
    uint32_t lastObserveRequest;
    std::u16string textBuffer; // notice text collected from message 0x1b5
    uint32_t playerFlags;
    uint32_t playerId;
    MissionCliMask missionMask;
    std::vector<std::unique_ptr<MissionCliProgressBar>> progressBars; // by id
    std::vector<uint32_t> progressOrder;                              // ids in the order added
    std::vector<std::unique_ptr<MissionCliScore>> scores;             // by score index
    int64_t serverClockOffset; // server time minus local time, 100-ns units
    std::vector<uint32_t> skillFiles;
    uint32_t itemServiceValue;
    MissionCliTeams teams;
    char16_t accountName[MISSION_ACCOUNT_NAME_CHARS];
};

// The calling thread's record, or null on a thread without one.
inline MissionCliContext* MissionCliGetContext() {
    return reinterpret_cast<MissionCliContext*>(PropContextGetSlot(PROP_SLOT_MISSIONCLI));
}
// The record, or the initial values for a thread without one.
const MissionCliContext& MissionCliView();

// One server message and its handler.
struct MissionCliHandlerRow {
    uint32_t id;
    MsgDispatchProc proc;
};
// Installs the handlers of a table (null handlers when remove is set).
void MissionCliSetHandlerRows(const MissionCliHandlerRow* rows, size_t count, bool remove);

// Install (or remove) the handlers of the travel and map messages, and of the per-map stores.
void MissionCliTravelSetHandlers(bool remove);
void MissionCliManifestSetHandlers(bool remove);
void MissionCliClockSetHandlers(bool remove);
void MissionCliConfigSetHandlers(bool remove);
void MissionCliTeamSetHandlers(bool remove);
void MissionCliTournSetHandlers(bool remove);

// One step of the mission-mask exchange: the next queued mission (0x9b), else the mask (0x9a).
void MissionCliMaskQueueStep(MissionCliContext* ctx);

// The connection-end resets of the per-map stores.
void MissionCliClockReset(MissionCliContext* ctx);
void MissionCliObserveReset(MissionCliContext* ctx);
void MissionCliTeamReset(MissionCliContext* ctx);
void MissionCliTournReset(MissionCliContext* ctx);

// Every mission handler needs the calling thread's record; null (logged) on a thread without
// one, and the message is dropped.
MissionCliContext* MissionCliMsgContext(uint32_t msgId);

// The current mission's constant record; false (logged) without a current mission.
struct SvcMissionConst;
bool MissionCliCurrentConst(SvcMissionConst* out);
