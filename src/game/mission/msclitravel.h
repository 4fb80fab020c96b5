// Game travel: moves the client from one game server to another through the game-client
// layer, logs in again after a redirect, keeps the resume file of an interrupted travel, and
// ends a game connection by resetting the services in order.
#pragma once

#include <cstdint>

struct EventHdr;

constexpr uint32_t MISSION_RESUME_FILE_ID = 11;
constexpr uint32_t MISSION_RESUME_FILE_BYTES = 73;
constexpr uint32_t MISSION_RESUME_VERSION = 1;
constexpr uint32_t MISSION_RESUME_MAX_AGE_MINUTES = 10;
constexpr float MISSION_RESUME_TIMER_SECONDS = 60.0f;

// Application messages of the game-client layer that the mission client handles.
enum : uint32_t {
    MISSION_APP_MSG_LOGIN_RESULT = 29, // travel or login result
    MISSION_APP_MSG_CONN_RESULT = 30,  // game connection result
    MISSION_APP_MSG_CONN_CLOSED = 31,  // game connection closed {reason}
};

// Registers and removes the application-message handler of the calling thread's event
// context; the end also finishes a running connection and deletes the resume file.
void MissionCliGameInit();
void MissionCliGameTerm();
// That handler, for a start-up that registers it through its own event calls.
void MissionCliOnAppMsg(const EventHdr* hdr, const void* data);
// The body of that handler: code and the data after the application message's header.
void MissionCliHandleAppMsg(uint32_t code, const void* data, uint32_t bytes);

void MissionCliRedirect(uint32_t gameType, uint32_t mission, int32_t territory,
                        uint32_t districtValue, int32_t value2);
void MissionCliBeginRedirect(uint32_t keep);
void MissionCliHandleCommand(uint32_t type, const uint32_t args[4]);
uint32_t MissionCliRetryRedirect(); // the kind repeated, 0 for none
void MissionCliLeaveGame();
void MissionCliDisconnect();
// Leaves the game for a fault in what the server sent: the game's end reports `error`, so the
// player is told why.
void MissionCliEndGame(uint32_t error);

// Travel (interactive 1 when the player asked for it).
void MissionCliTravel(uint32_t mapValue, uint32_t mission, uint32_t resumable,
                      const uint8_t server[24], uint32_t value, uint32_t value2,
                      uint32_t interactive);

uint32_t MissionCliResumeFromFile();
uint32_t MissionCliMatchesStoredKey(const uint8_t id[16]);
// The server of the kept game (a valid resume file), else zeros; quiet about a refused file.
void MissionCliGetGameInfo(uint8_t out[24]);
void MissionCliGetTravelServer(uint8_t out[24]);
// The game server of the travel under way or made last; the first byte is 0 when there is none.
struct NetAddr;
void MissionCliGetServerAddress(NetAddr* out);
bool MissionCliDeleteResumeFile();
// Moves whenever the resume file is written or deleted: a screen that shows the kept game's
// server reads the file again only after it moved.
uint32_t MissionCliResumeFileStamp();

// The resume record of the calling thread's travel, as written to the file.
void MissionCliResumeEncode(uint32_t buildId, uint32_t minutes,
                            uint8_t out[MISSION_RESUME_FILE_BYTES]);
// Whether file bytes are a valid resume record for this build at this minute.
bool MissionCliResumeIsValid(const uint8_t* data, uint32_t bytes, uint32_t buildId,
                             uint32_t minutes);
