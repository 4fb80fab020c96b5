/*
 * Moves the player between game servers and into a map. A redirect, login or command goes to the
 * connection layer; its login result starts the travel, and the connection result and the server's
 * map messages then set flags in the shared mission context until the ready check can answer the
 * server. Those flags also hold back a second travel order while one is running and keep a cancel
 * from going out twice. A timer keeps a small resume file up to date, from which a later start can
 * travel straight back to the same server. The floating notices of a mission are put together here
 * as well.
 */
#include "game/mission/msclitravel.h"

#include <atomic>
#include <cstring>
#include <iterator>

#include "os/netaddr.h"
#include "base/rtl/bytes.h"
#include "base/rtl/crc.h"
#include "base/rtl/log.h"
#include "base/rtl/prop.h"
#include "base/rtl/time.h"
#include "base/util/file.h"
#include "event/event.h"
#include "game/char/chcliapi.h"
#include "text/coded.h"
#include "net/proto/protomission.h"
#include "const/constchar.h"
#include "game/guild/gucliapi.h"
#include "text/lang/langtable.h"
#include "game/mission/mscli_local.h"
#include "game/party/pycliparty.h"
#include "pref/pref.h"
#include "game/svc/svc.h"
#include "game/svc/svcconst.h"
#include "game/svc/svcgc.h"
#include "game/svc/svcworld.h"

namespace {

constexpr uint32_t MISSION_GC_KIND_LOGIN = 15;
constexpr uint32_t MISSION_GC_KIND_TRAVEL = 16;
// The close reason that keeps the resume file; any other reason deletes it.
constexpr uint32_t MISSION_CONN_CLOSED_RESUMABLE = 7;
constexpr uint32_t MISSION_LOGIN_RESULT_REDIRECT = 20;
constexpr uint32_t MISSION_LOGIN_RESULT_CANCELLED = 1;
constexpr uint32_t MISSION_PREF_TEXT_LANGUAGE = 10;
constexpr uint32_t MISSION_PREF_AUDIO_LANGUAGE = 11;

// Offsets in the application messages' data.
constexpr uint32_t MISSION_LOGIN_RESULT_BYTES = 84;
// The server's 24 bytes fill 56 to 79 and the last word fills 80 to 83, which gives the 84 bytes a
// login result must have.
constexpr uint32_t MISSION_LOGIN_SERVER_AT = 56;
constexpr uint32_t MISSION_LOGIN_VALUE_AT = 80;
constexpr uint32_t MISSION_CONN_RESULT_BYTES = 36;
// Six words from offset 12 end at 36, the least length of a connection result.
constexpr uint32_t MISSION_CONN_WORDS_AT = 12;

// Missions of these types may be resumed after an interrupted travel.
bool MissionTypeIsResumable(uint32_t mission) {
    SvcMissionConst rec;
    // A mission without a constants record counts as not resumable.
    if (!SvcConst().missionGet(mission, &rec))
        return false;
    return rec.mapType == 2 || rec.mapType == 14 || rec.mapType == 18;
}

uint32_t MissionGuildValue() {
    return GuildCliGetMaxValue();
}

// ---- Resume file ----

std::atomic<uint32_t> s_resumeFileStamp{0};

// Brings the file in line with the current travel: written while the travel is resumable and the
// map not yet reported ready, deleted otherwise. Callers can therefore call it at any time without
// checking first.
void MissionWriteResumeFile(MissionCliContext* ctx) {
    if (!ctx->travel.resumable || (ctx->gameFlags & GAME_FLAG_MAP_READY)) {
        MissionCliDeleteResumeFile();
        return;
    }
    uint8_t record[MISSION_RESUME_FILE_BYTES];
    MissionCliResumeEncode(GetBuildId(), TimeGetMinutes(), record);
    uint32_t error = 0;
    HFile file = FileOpenById(MISSION_RESUME_FILE_ID, FILE_OPEN_WRITE, &error);
    if (!file) {
        LogMsg(LOG_ERROR, "MissionCli: resume file not written (error %u)", error);
        return;
    }
    FileWrite(file, record, sizeof(record));
    HandleClose(file);
    // Moves only after the handle is closed, so a reader who sees the new stamp finds the finished
    // file. The failed open above leaves the stamp alone.
    s_resumeFileStamp.fetch_add(1);
}

// The valid resume record, or false.
// A refused file is logged unless the caller only asks whether a game is kept (a query that
// screens may repeat).
bool MissionReadResumeFile(uint8_t out[MISSION_RESUME_FILE_BYTES], bool logRefusal) {
    HFile file = FileOpenById(MISSION_RESUME_FILE_ID, FILE_OPEN_READ, nullptr);
    if (!file)
        return false;
    uint32_t bytes = 0;
    void* data = FileLock(file, &bytes);
    // The lock may give no data, so that is tested before the record is looked at. Checking and
    // copying both happen under the lock, and the caller's buffer stays untouched when the file is
    // refused.
    const bool valid = data && MissionCliResumeIsValid(static_cast<const uint8_t*>(data), bytes,
                                                       GetBuildId(), TimeGetMinutes());
    if (valid)
        memcpy(out, data, MISSION_RESUME_FILE_BYTES);
    else if (logRefusal)
        LogMsg(LOG_ERROR, "MissionCli: resume file of %u bytes refused", bytes);
    if (data)
        FileUnlock(file, data);
    HandleClose(file);
    return valid;
}

// Writes the file again with the current minute, so its age counts from the last tick and not from
// the start of the travel. The handler sets its own timer again; without a context it does not,
// and the chain ends.
void OnResumeTimer(const EventHdr*, const void*) {
    MissionCliContext* ctx = MissionCliGetContext();
    if (!ctx)
        return;
    MissionWriteResumeFile(ctx);
    SvcEvent().setTimer(MISSION_RESUME_TIMER_SECONDS, OnResumeTimer, 0);
}

// ---- Connection start and end, ready check ----

void MissionConnectionStart(MissionCliContext* ctx) {
    // The guild code hears of every connection, but the icon files are gathered only while the
    // list is empty, so a reconnect does not add them twice.
    GuildCliOnConnect();
    if (!ctx->skillFiles.empty())
        return;
    const uint32_t skills = SvcConst().skillCount();
    for (uint32_t skill = 0; skill < skills; ++skill) {
        uint32_t files[2];
        if (!SvcConst().skillIconFiles(skill, files))
            continue;
        for (uint32_t file : files)
            if (file)
                ctx->skillFiles.push_back(file);
    }
}

// The connected flag is cleared only after the reset, and the context is fetched after it too, so
// no pointer from before the reset is used.
void MissionConnectionEnd() {
    SvcResetForDisconnect();
    if (MissionCliContext* ctx = MissionCliGetContext())
        ctx->playerFlags &= ~PLAYER_FLAG_CONNECTED;
}

// Called after the connection result, the map information and the map-ready message, because they
// may come in any order: the call that finds both flags set sends the answer. With the map ready
// that answer is 0x90, otherwise 0x99 with the player's languages.
void MissionReadyCheck(MissionCliContext* ctx) {
    constexpr uint32_t both = GAME_FLAG_CONNECT_DONE | GAME_FLAG_MAP_INFO;
    if ((ctx->gameFlags & both) != both)
        return;
    if (ctx->gameFlags & GAME_FLAG_MAP_READY) {
        const uint32_t msg = 0x90;
        SvcSendRecord(msg);
        return;
    }
    const uint32_t text = PrefGetValue(MISSION_PREF_TEXT_LANGUAGE);
    const uint32_t audio = PrefGetValue(MISSION_PREF_AUDIO_LANGUAGE);
    // A stored preference may be out of range or name a language that is not supported; either way
    // 0 is sent. The range is tested first, so the language functions see only 0 to 10.
    const uint32_t msg[] = {0x99, text <= 10 && LangIsSupported(text) ? text : 0,
                            audio <= 10 && LangIsAudioLanguage(audio) ? audio : 0};
    SvcSendRecord(msg);
}

// The one place where a travel begins, for login results, server orders, deferred orders and
// resumed games alike. It tells the interface, records the travel in the context and hands it to
// the connection layer. MissionOnConnResult ends it by clearing the travelling flag.
void MissionStartTravel(MissionCliContext* ctx, const MissionCliTravelRecord& t,
                        uint32_t interactive) {
    // 1 only when a map exists, the target is the mission the player is already in, the current
    // map is an outpost and resumable is exactly 1. It has to be worked out before the context
    // changes.
    const uint32_t sameOutpost = SvcWorld().mapIsCreated() && t.mission == ctx->mission &&
                                         ctx->map == MISSION_MAP_OUTPOST && t.resumable == 1
                                     ? 1
                                     : 0;
    const uintptr_t words[] = {t.mission, sameOutpost, interactive};
    SvcPostUi(UI_MSG_MISSION_GAME_STATE, words);
    ctx->gameFlags |= GAME_FLAG_TRAVELLING;
    ctx->travel = t;
    memcpy(ctx->currentServer, t.server, sizeof(ctx->currentServer));
    // The guild value is read at the start of the travel and replaces whatever the record held,
    // since a deferred order may have waited. That is why the call below takes it from the context
    // and the rest from t.
    ctx->travel.guildValue = MissionGuildValue();
    SvcEvent().setContextValue(t.mission);
    SvcGc().gameTravel(t.mapValue, t.mission, t.server, t.value, ctx->travel.guildValue, t.value2);
}

// Posts eight words: the result, six little-endian words and a last one. words6 must have 24
// readable bytes but needs no alignment.
void MissionPostGameInfo(uint32_t result, const uint8_t* words6, uint32_t last) {
    uintptr_t words[8] = {result};
    for (uint32_t i = 0; i < 6; ++i)
        words[1 + i] = ByteLoadLe32(words6 + 4 * i);
    words[7] = last;
    SvcPostUi(UI_MSG_MISSION_GAME_INFO, words);
}

void MissionOnLoginResult(MissionCliContext* ctx, const uint8_t* data, uint32_t bytes) {
    if (bytes < MISSION_LOGIN_RESULT_BYTES) {
        LogMsg(LOG_ERROR, "MissionCli: login result of %u bytes ignored", bytes);
        return;
    }
    // A login result of any kind ends the redirect. A message that is too short has returned
    // before this and leaves the flags as they were.
    ctx->gameFlags &= ~(GAME_FLAG_REDIRECTING | GAME_FLAG_LEFT);
    const uint32_t result = ByteLoadLe32(data);
    if (result == 0) {
        MissionCliTravelRecord t{};
        t.mapValue = ByteLoadLe32(data + 4);
        t.mission = ByteLoadLe32(data + 8);
        t.resumable = MissionTypeIsResumable(t.mission) ? 1 : 0;
        memcpy(t.server, data + MISSION_LOGIN_SERVER_AT, sizeof(t.server));
        t.value = ByteLoadLe32(data + MISSION_LOGIN_VALUE_AT);
        // Only MissionCliBeginRedirect sets this flag; the other redirects clear the whole record
        // and so give 0 here.
        t.value2 = ctx->redirect.keepFlag;
        MissionStartTravel(ctx, t, 1);
        return;
    }
    // Result 20 sends the player on to game type 1 without a mission. That call leaves a redirect
    // record of kind mission with mission 0, so a second 20 fails this test and is reported below
    // instead of going round for ever.
    if (result == MISSION_LOGIN_RESULT_REDIRECT &&
        (ctx->redirect.kind == MISSION_REDIRECT_COMMAND || ctx->redirect.mission != 0)) {
        MissionCliRedirect(1, 0, -3, 0, -1);
        return;
    }
    // A cancelled login shows no message.
    if (result == MISSION_LOGIN_RESULT_CANCELLED)
        return;
    MissionPostGameInfo(result, data + MISSION_LOGIN_SERVER_AT,
                        ByteLoadLe32(data + MISSION_LOGIN_VALUE_AT));
}

void MissionOnConnResult(MissionCliContext* ctx, const uint8_t* data, uint32_t bytes) {
    if (bytes < MISSION_CONN_RESULT_BYTES) {
        LogMsg(LOG_ERROR, "MissionCli: connection result of %u bytes ignored", bytes);
        return;
    }
    // Cleared together whatever the result, so the next travel can be cancelled again.
    ctx->gameFlags &= ~(GAME_FLAG_TRAVELLING | GAME_FLAG_TRAVEL_CANCELLED);
    const uint32_t result = ByteLoadLe32(data);
    if (result == 0) {
        if (ctx->playerFlags & PLAYER_FLAG_CONNECTED) {
            // The layer reported a second connection without the end of the first.
            LogMsg(LOG_ERROR, "MissionCli: connection result while already connected");
        } else {
            ctx->playerFlags |= PLAYER_FLAG_CONNECTED;
            MissionConnectionStart(ctx);
        }
    }
    MissionPostGameInfo(result, data + MISSION_CONN_WORDS_AT, 0);
    // An order that came during the travel now goes first. The ready check is left out, since this
    // server is about to be left, and the flag is cleared before the start so that the order runs
    // once.
    if (ctx->gameFlags & GAME_FLAG_TRAVEL_DEFERRED) {
        ctx->gameFlags &= ~GAME_FLAG_TRAVEL_DEFERRED;
        MissionStartTravel(ctx, ctx->pendingTravel, 1);
    } else {
        ctx->gameFlags |= GAME_FLAG_CONNECT_DONE;
        MissionReadyCheck(ctx);
    }
}

void MissionOnConnClosed(MissionCliContext* ctx, const uint8_t* data, uint32_t bytes) {
    // A message too short to hold a reason counts as reason 0, which deletes the resume file.
    const uint32_t reason = bytes >= 4 ? ByteLoadLe32(data) : 0;
    ctx->gameFlags |= GAME_FLAG_CONNECT_DONE;
    // Has to come before the timer flag is cleared below, because it asks whether the timer was
    // running. The connection's state is reset last, after the file has been written from the
    // travel record.
    if (reason == MISSION_CONN_CLOSED_RESUMABLE && (ctx->gameFlags & GAME_FLAG_RESUME_TIMER))
        MissionWriteResumeFile(ctx);
    else
        MissionCliDeleteResumeFile();
    if (ctx->gameFlags & GAME_FLAG_RESUME_TIMER) {
        ctx->gameFlags &= ~GAME_FLAG_RESUME_TIMER;
        SvcEvent().killTimer(OnResumeTimer, 0);
    }
    const uintptr_t words[] = {reason};
    SvcPostUi(UI_MSG_MISSION_GAME, words);
    if (ctx->playerFlags & PLAYER_FLAG_CONNECTED)
        MissionConnectionEnd();
}

// ---- Map messages ----

MissionCliContext* MissionTravelContext(uint32_t id) {
    MissionCliContext* ctx = MissionCliGetContext();
    if (!ctx)
        LogMsg(LOG_ERROR, "MissionCli: message %#x without a mission record, dropped", id);
    return ctx;
}

// The map fields shared by 0x19f and 0x1aa; false (logged) for values no map can have.
struct MissionMapFields {
    uint32_t playerId, mission, map, district, language, observer;
};
// Takes all six words before testing any, so out is filled even on false and must not be applied
// then. The reader is left at the field that follows.
bool MissionReadMapFields(CSvcRecordReader* in, uint32_t id, MissionMapFields* out) {
    out->playerId = in->U32();
    out->mission = in->U32();
    out->map = in->U32();
    out->district = in->U32();
    out->language = in->U32();
    out->observer = in->U32();
    // The player id is kept for the whole map and looked up by every window: one that can name
    // no player refuses the map as an impossible mission does.
    if (out->mission > MISSIONS || out->map > MISSION_MAPS ||
        out->language > MISSION_LANGUAGE_NONE || out->playerId >= CHAR_MAX_PLAYER_ID) {
        LogMsg(LOG_ERROR,
               "MissionCli: message %#x with player %#x, mission %u, map %u, language %u dropped",
               id, out->playerId, out->mission, out->map, out->language);
        return false;
    }
    return true;
}

void MissionApplyMapFields(MissionCliContext* ctx, const MissionMapFields& f) {
    ctx->playerId = f.playerId;
    ctx->mission = f.mission;
    ctx->map = f.map;
    ctx->district = int32_t(f.district);
    ctx->language = int32_t(f.language);
    // Watching another mission leaves the home mission and map as they were; they follow only the
    // maps the player enters to play.
    if (f.observer) {
        ctx->playerFlags |= PLAYER_FLAG_OBSERVER;
    } else {
        ctx->homeMission = f.mission;
        ctx->homeMap = f.map;
    }
}

void MissionSetServerTime(MissionCliContext* ctx, const uint8_t* serverTime) {
    // Server time minus local time. The unsigned difference wraps when the local clock is ahead,
    // and the cast turns it into a negative offset: 100 against 130 gives -30.
    ctx->serverClockOffset = int64_t(ByteLoadLe64(serverTime) - TimeGetClockFileTime());
}

// The map's load notice; without a window that loads it, the map's archive range is dropped
// and the server told.
struct MissionMapLoad {
    uint32_t mapFile;
    uint32_t x, y; // the position's two words
    uint32_t facing;
    uint32_t spawn;
};
// Takes the mission and map from the context, so the caller must have them set first. The window
// writes its answer through the result pointer during the post; path and result lie on the stack
// and end with this call.
void MissionMapLoadRequest(MissionCliContext* ctx, const MissionMapLoad& m, bool reply) {
    char16_t path[FILE_ID_PATH_CHARS];
    FileIdToPath(m.mapFile, path);
    uint32_t result = 0;
    // Turns the facing from 0 to 255 into radians over a full circle: 51 gives about 1.2566, a
    // fifth of it.
    const float angle = float(m.facing) * 6.2831855f / 255.0f;
    SvcPostUiRecord(UI_MSG_MISSION_MAP_LOAD, UiMsgMissionMapLoad{.path = path,
                                                                 .mission = ctx->mission,
                                                                 .map = ctx->map,
                                                                 .x = m.x,
                                                                 .y = m.y,
                                                                 .angle = SvcFloatWord(angle),
                                                                 .spawn = m.spawn,
                                                                 .result = &result});
    // Clears an earlier refusal first, so the flag speaks for this load alone.
    ctx->gameFlags &= ~GAME_FLAG_MAP_REFUSED;
    if (!result) {
        ctx->gameFlags |= GAME_FLAG_MAP_REFUSED;
        uint32_t lowest = 0, highest = 0;
        // Only the two ends of the id range that holds the map file are deleted. An end of 0 is
        // skipped, and a range of one file is deleted once.
        if (ArchiveGetIdRange(nullptr, m.mapFile, &lowest, &highest)) {
            if (lowest)
                ArchiveDeleteFile(nullptr, lowest);
            if (highest && highest != lowest)
                ArchiveDeleteFile(nullptr, highest);
        }
        const uint32_t msg = 0x93;
        SvcSendRecord(msg);
    } else if (reply) {
        struct {
            uint32_t id;
            uint8_t guid[16];
        } msg{0x98, {}};
        // The struct is sent as it lies in memory, so 4 and 16 bytes must add up to 20 without
        // padding.
        static_assert(sizeof(msg) == 20);
        SvcGc().getMachineGuid(msg.guid);
        SvcSendRecord(msg);
    }
}

bool MissionReadMapLoad(CSvcRecordReader* in, uint32_t id, MissionMapLoad* out) {
    out->mapFile = in->U32();
    out->x = in->U32();
    out->y = in->U32();
    in->U32(); // the plane is not passed on
    out->facing = in->U32();
    out->spawn = in->U32();
    // Tested before the id reaches FileIdToPath, which turns it into a path in a fixed buffer.
    if (out->mapFile == 0 || out->mapFile >= FILE_MAX_ENCODED_ID) {
        LogMsg(LOG_ERROR, "MissionCli: message %#x names map file %u, dropped", id, out->mapFile);
        return false;
    }
    return true;
}

// A map entry the client cannot take leaves it with no map: the server hears that the map did
// not load, and the game connection ends, so that the player is told and can go on.
void MissionMapEntryRefused(MissionCliContext* ctx) {
    // Set here as well as after a failed load, so that a map-ready message still on its way ends
    // the game and does not start it.
    ctx->gameFlags |= GAME_FLAG_MAP_REFUSED;
    const uint32_t msg = 0x93;
    SvcSendRecord(msg);
    MissionCliEndGame(SVC_GAME_ERROR_NOT_JOINED);
}

bool OnMapReady(const void*, uintptr_t) { // 0x18f
    MissionCliContext* ctx = MissionTravelContext(0x18f);
    if (!ctx)
        return true;
    // The game would start with no map.
    if (ctx->gameFlags & GAME_FLAG_MAP_REFUSED) {
        LogMsg(LOG_ERROR, "MissionCli: map ready for a map that did not load; the game is left");
        MissionCliEndGame(SVC_GAME_ERROR_NOT_JOINED);
        return true;
    }
    // Sets the information flag too, because 0x1aa brings the map fields without setting it; on
    // that way the ready check passes only through this message.
    ctx->gameFlags |= GAME_FLAG_MAP_READY | GAME_FLAG_MAP_INFO;
    MissionReadyCheck(ctx);
    return true;
}

bool OnResumeTimerStart(const void*, uintptr_t) { // 0x194
    MissionCliContext* ctx = MissionTravelContext(0x194);
    if (!ctx)
        return true;
    if (ctx->map == MISSION_MAP_OUTPOST && !(ctx->playerFlags & PLAYER_FLAG_OBSERVER))
        MissionCliMaskQueueStep(ctx);
    // The server may send this again while the timer runs; stopping the old one first keeps a
    // single timer.
    if (ctx->gameFlags & GAME_FLAG_RESUME_TIMER)
        SvcEvent().killTimer(OnResumeTimer, 0);
    ctx->gameFlags |= GAME_FLAG_RESUME_TIMER;
    // Writes at once, so an interruption before the first tick still finds a file.
    MissionWriteResumeFile(ctx);
    SvcEvent().setTimer(MISSION_RESUME_TIMER_SECONDS, OnResumeTimer, 0);
    return true;
}

// Carries no mission or map of its own: the load notice uses those that 0x19f put into the
// context.
bool OnMapLoad(const void* record, uintptr_t) { // 0x19b
    MissionCliContext* ctx = MissionTravelContext(0x19b);
    if (!ctx)
        return true;
    CSvcRecordReader in(record);
    MissionMapLoad m;
    if (!MissionReadMapLoad(&in, 0x19b, &m)) {
        MissionMapEntryRefused(ctx);
        return true;
    }
    // The time follows the load fields in the message, so it can be read only after them.
    MissionSetServerTime(ctx, in.Blob(8));
    MissionMapLoadRequest(ctx, m, true);
    return true;
}

bool OnMapInfo(const void* record, uintptr_t) { // 0x19f
    MissionCliContext* ctx = MissionTravelContext(0x19f);
    if (!ctx)
        return true;
    CSvcRecordReader in(record);
    MissionMapFields f;
    if (!MissionReadMapFields(&in, 0x19f, &f)) {
        // The travel would wait for map information that never comes: the game is left.
        MissionCliEndGame(SVC_GAME_ERROR_NOT_JOINED);
        return true;
    }
    MissionApplyMapFields(ctx, f);
    ctx->gameFlags |= GAME_FLAG_MAP_INFO;
    MissionReadyCheck(ctx);
    return true;
}

// Does the work of 0x19f and 0x19b in one message, with a name of up to 20 characters added.
bool OnMapEntry(const void* record, uintptr_t) { // 0x1aa
    MissionCliContext* ctx = MissionTravelContext(0x1aa);
    if (!ctx)
        return true;
    CSvcRecordReader in(record);
    MissionMapFields f;
    MissionMapLoad m;
    // Both parts are read, in message order, before anything is applied. A refused entry therefore
    // leaves the player id, mission and map in the context unchanged.
    if (!MissionReadMapFields(&in, 0x1aa, &f) || !MissionReadMapLoad(&in, 0x1aa, &m)) {
        MissionMapEntryRefused(ctx);
        return true;
    }
    const char16_t* name = in.Str(20);
    const uint8_t* serverTime = in.Blob(8);
    // Must come before the load request, which takes the mission and map from the context.
    MissionApplyMapFields(ctx, f);
    MissionSetServerTime(ctx, serverTime);
    MissionCliSetName20(name);
    MissionMapLoadRequest(ctx, m, false);
    return true;
}

bool OnTravelOrder(const void* record, uintptr_t) { // 0x1ab
    MissionCliContext* ctx = MissionTravelContext(0x1ab);
    if (!ctx)
        return true;
    CSvcRecordReader in(record);
    MissionCliTravelRecord t{};
    memcpy(t.server, in.Blob(24), sizeof(t.server));
    t.mapValue = in.U32();
    // Only the low byte counts, with its sign: 0xFD becomes -3.
    const int32_t territory = int8_t(uint8_t(in.U32()));
    t.mission = in.U32();
    t.resumable = in.U32();
    t.value = in.U32();
    t.value2 = 0;
    SvcGc().setTerritory(territory);
    // Two travels cannot run at once. An order that comes during one waits in the context until
    // MissionOnConnResult starts it, and a further order replaces the waiting one. The territory
    // above takes effect at once in both cases.
    if (!(ctx->gameFlags & GAME_FLAG_TRAVELLING)) {
        MissionStartTravel(ctx, t, 1);
        return true;
    }
    t.guildValue = MissionGuildValue();
    ctx->pendingTravel = t;
    ctx->gameFlags |= GAME_FLAG_TRAVEL_DEFERRED;
    return true;
}

bool OnErrorRedirect(const void* record, uintptr_t) { // 0x197
    if (!MissionTravelContext(0x197))
        return true;
    const uint32_t mission = CSvcRecordReader(record).U32();
    const uint32_t flag = MissionTypeIsResumable(mission) ? 1 : 0;
    const uint32_t gameType = MissionCliGetGameType(mission, flag);
    // The lookup answers GAME_TYPES when the mission has no game type; passing that on would only
    // be refused by MissionCliRedirect.
    if (gameType == GAME_TYPES) {
        LogMsg(LOG_ERROR, "OnErrorRedirect: ms%d mp%d", int(mission), int(flag));
        return true;
    }
    MissionCliRedirect(gameType, mission, -3, 0, -1);
    return true;
}

// ---- Floating notices ----

constexpr uint32_t MISSION_NOTICE_RED = 0xFFFF0000;
constexpr uint32_t MISSION_NOTICE_GREEN = 0xFF00FF00;
constexpr uint32_t MISSION_NOTICE_WHITE = 0xFFFFFFFF;

enum MissionNoticeColour : uint8_t {
    NOTICE_RED,
    NOTICE_WHITE,
    NOTICE_COMPUTED,
    NOTICE_RED_UNLESS_OBSERVING,
    NOTICE_OWN_RED, // own red; else white when observing, green when not
};

// One kind of floating notice: the texts of the own team and of another team when not
// observing (0: none; otherName: the team name goes in), the text when observing (or the same
// rule as not observing), a second text, and the colour rule.
struct MissionNoticeRow {
    // A text of 0 shows no notice for that side.
    uint32_t own, other;
    bool otherName;
    // When true an observer reads own and other like a player, and the observe fields are ignored.
    bool observeSame;
    uint32_t observe; // 0: none
    bool observeName;
    uint32_t second; // 2653 always; 2652 with the notice number, not observing
    MissionNoticeColour colour;
};
constexpr uint32_t MISSION_NOTICE_NUMBER_TEXT = 2652;
// Indexed by the kind in the message, so the order is part of the protocol and row 13 stays
// although it shows nothing. For kind 3 the own team reads 37712, another team 54519, and an
// observer 54520 with the team's name in it.
constexpr MissionNoticeRow s_missionNotices[] = {
    {2628, 0, false, false, 0, false, 0, NOTICE_RED},                                 // 0
    {2629, 0, false, false, 0, false, 0, NOTICE_RED},                                 // 1
    {2630, 2631, false, false, 2632, true, 0, NOTICE_COMPUTED},                       // 2
    {37712, 54519, false, false, 54520, true, 0, NOTICE_COMPUTED},                    // 3
    {2636, 2638, true, true, 0, false, 0, NOTICE_COMPUTED},                           // 4
    {2633, 2634, false, false, 2635, true, 0, NOTICE_COMPUTED},                       // 5
    {2639, 0, false, false, 2640, true, 0, NOTICE_RED_UNLESS_OBSERVING},              // 6
    {2641, 2641, false, true, 0, false, 0, NOTICE_WHITE},                             // 7
    {2642, 2642, false, true, 0, false, 0, NOTICE_WHITE},                             // 8
    {2643, 2644, false, false, 2645, true, 0, NOTICE_COMPUTED},                       // 9
    {28139, 28139, false, true, 0, false, 0, NOTICE_COMPUTED},                        // 10
    {54746, 54745, false, false, 54747, true, 0, NOTICE_OWN_RED},                     // 11
    {58608, 58608, false, true, 0, false, 0, NOTICE_OWN_RED},                         // 12
    {0, 0, false, true, 0, false, 0, NOTICE_WHITE},                                   // 13: none
    {2646, 2646, false, true, 0, false, 2653, NOTICE_WHITE},                          // 14
    {2647, 2647, false, true, 0, false, 0, NOTICE_WHITE},                             // 15
    {2648, 0, false, false, 2649, true, MISSION_NOTICE_NUMBER_TEXT, NOTICE_COMPUTED}, // 16
    {2650, 0, false, false, 2651, true, MISSION_NOTICE_NUMBER_TEXT, NOTICE_COMPUTED}, // 17
};

bool OnFloatingNotice(const void* record, uintptr_t) { // 0x196
    MissionCliContext* ctx = MissionTravelContext(0x196);
    if (!ctx)
        return true;
    CSvcRecordReader in(record);
    const uint32_t kind = in.U32();
    const uint32_t team = in.U32();
    // Team 0 names no team: the notice has no party even if one was listed with team 0.
    const MissionCliTeamParty* party = nullptr;
    for (const MissionCliTeamParty* p : ctx->teams.list)
        if (team && p->team == team) {
            party = p;
            break;
        }
    // A team without a listed party drops the notice; only team 0 goes on without one.
    if (team && !party)
        return true;
    if (kind >= std::size(s_missionNotices))
        return true;
    const MissionNoticeRow& row = s_missionNotices[kind];
    // Stays false for team 0, since there is no party to compare.
    const bool own = party && party->team == MissionCliGetPartyTeam(PartyCliGetOwnPartyId());
    const bool observing = (ctx->playerFlags & PLAYER_FLAG_OBSERVER) != 0;
    // A player sees green for the own team and red for the rest, team 0 included. An observer sees
    // the team's own secondary colour, or green when there is no party or it has no colour.
    uint32_t computed;
    if (!observing || !party)
        computed = own || observing ? MISSION_NOTICE_GREEN : MISSION_NOTICE_RED;
    else
        computed = party->color ? ConstColorGetTeamSecondary(party->color) : MISSION_NOTICE_GREEN;
    uint32_t colour = computed;
    switch (row.colour) {
    case NOTICE_RED:
        colour = MISSION_NOTICE_RED;
        break;
    case NOTICE_WHITE:
        colour = MISSION_NOTICE_WHITE;
        break;
    case NOTICE_COMPUTED:
        break;
    case NOTICE_RED_UNLESS_OBSERVING:
        colour = observing ? computed : MISSION_NOTICE_RED;
        break;
    case NOTICE_OWN_RED:
        // Turns the usual colours round: red when it concerns the own team, green for a player
        // when it does not, and white for an observer.
        colour = own ? MISSION_NOTICE_RED : observing ? MISSION_NOTICE_WHITE : MISSION_NOTICE_GREEN;
        break;
    }
    uint32_t textId;
    bool withName;
    if (observing && !row.observeSame) {
        textId = row.observe;
        withName = row.observeName;
    } else {
        textId = own ? row.own : row.other;
        withName = !own && row.otherName;
    }
    // Kind 6, for example, has no text for other teams, so a player sees it only about the own
    // team.
    if (!textId)
        return true;
    const char16_t* text;
    if (withName) {
        // Without a party text 3 takes the place of the team's name.
        const char16_t* name = TextEncodeId(party ? ConstColorGetTeamName(party->color) : 3);
        text = TextEncode(textId, TEXT_PARAM_CODED1, name, 0);
    } else {
        text = TextEncodeId(textId);
    }
    const char16_t* second = nullptr;
    if (row.second == MISSION_NOTICE_NUMBER_TEXT) {
        SvcMissionConst rec;
        // The mission may equal MISSIONS, so its range is tested before the lookup. Observers and
        // missions of types 0, 3 and 16 get the notice without the number line.
        if (!observing && ctx->mission < MISSIONS && SvcConst().missionGet(ctx->mission, &rec) &&
            rec.mapType != 0 && rec.mapType != 3 && rec.mapType != 16)
            second = TextEncode(MISSION_NOTICE_NUMBER_TEXT, TEXT_PARAM_NUM1, ctx->noticeNumber, 0);
    } else if (row.second) {
        second = TextEncodeId(row.second);
    }
    const UiMsgMissionFloatText caption = {
        .text = text, .text2 = second, .kind = 0, .seconds = SvcFloatWord(-1.0f), .color = colour};
    SvcPostUiRecord(UI_MSG_MISSION_FLOAT_TEXT, caption);
    return true;
}

constexpr MissionCliHandlerRow s_missionTravelHandlers[] = {
    {0x18f, OnMapReady},      {0x194, OnResumeTimerStart}, {0x196, OnFloatingNotice},
    {0x197, OnErrorRedirect}, {0x19b, OnMapLoad},          {0x19f, OnMapInfo},
    {0x1aa, OnMapEntry},      {0x1ab, OnTravelOrder},
};

} // namespace

void MissionCliTravelSetHandlers(bool remove) {
    // One table serves both adding and removing, so a row added to it is also taken out again.
    MissionCliSetHandlerRows(s_missionTravelHandlers, std::size(s_missionTravelHandlers), remove);
}

void MissionCliOnAppMsg(const EventHdr* hdr, const void* data) {
    if (!data || hdr->bytes < sizeof(EventAppMsgPayload))
        return;
    EventAppMsgPayload msg;
    // Copied out because the event data need not be aligned for the struct.
    memcpy(&msg, data, sizeof(msg));
    // The subtraction cannot wrap, as the length was checked above. Adding the two sizes instead
    // could wrap for a huge msg.bytes and let it pass.
    if (msg.bytes > hdr->bytes - sizeof(msg))
        return;
    MissionCliHandleAppMsg(msg.code, static_cast<const uint8_t*>(data) + sizeof(msg), msg.bytes);
}

void MissionCliGameInit() {
    EventRegisterHandler(EVENT_APP_MSG, MissionCliOnAppMsg, 0);
}

void MissionCliGameTerm() {
    // The handler goes first, so no application message reaches the code while the rest is taken
    // down. The connection is ended here only if its closing has not done so already.
    EventUnregisterHandler(EVENT_APP_MSG, MissionCliOnAppMsg);
    if (MissionCliGetPlayerFlags() & PLAYER_FLAG_CONNECTED)
        MissionConnectionEnd();
    MissionCliDeleteResumeFile();
}

// Each handler checks the length against what it reads, so bytes must be the true size of data.
// Unknown codes are ignored.
void MissionCliHandleAppMsg(uint32_t code, const void* data, uint32_t bytes) {
    MissionCliContext* ctx = MissionCliGetContext();
    if (!ctx)
        return;
    const auto* p = static_cast<const uint8_t*>(data);
    switch (code) {
    case MISSION_APP_MSG_LOGIN_RESULT:
        MissionOnLoginResult(ctx, p, bytes);
        break;
    case MISSION_APP_MSG_CONN_RESULT:
        MissionOnConnResult(ctx, p, bytes);
        break;
    case MISSION_APP_MSG_CONN_CLOSED:
        MissionOnConnClosed(ctx, p, bytes);
        break;
    default:
        break;
    }
}

// Starts at once even while another travel runs; only the server's own orders are deferred.
// interactive is passed to the interface and is 0 for a game resumed from the file.
void MissionCliTravel(uint32_t mapValue, uint32_t mission, uint32_t resumable,
                      const uint8_t server[24], uint32_t value, uint32_t value2,
                      uint32_t interactive) {
    MissionCliContext* ctx = MissionCliGetContext();
    if (!ctx)
        return;
    MissionCliTravelRecord t{};
    t.mapValue = mapValue;
    t.mission = mission;
    t.resumable = resumable;
    memcpy(t.server, server, sizeof(t.server));
    t.value = value;
    t.value2 = value2;
    MissionStartTravel(ctx, t, interactive);
}

void MissionCliRedirect(uint32_t gameType, uint32_t mission, int32_t territory,
                        uint32_t districtValue, int32_t value2) {
    MissionCliContext* ctx = MissionCliGetContext();
    if (!ctx)
        return;
    // Only the low five bits hold the type; the higher ones are passed on as they are, so 0x21 is
    // checked as 1. A refused type returns before the record changes, and the previous redirect
    // can still be retried.
    if ((gameType & 0x1F) >= GAME_TYPES) {
        LogMsg(LOG_ERROR, "RedirectMission: %d %08x", int(mission), gameType);
        return;
    }
    ctx->gameFlags |= GAME_FLAG_REDIRECTING;
    // Emptied first, so that no keep flag or arguments of an earlier redirect remain.
    ctx->redirect = {};
    ctx->redirect.kind = MISSION_REDIRECT_MISSION;
    ctx->redirect.gameType = gameType;
    ctx->redirect.mission = mission;
    ctx->redirect.territory = territory;
    ctx->redirect.districtValue = districtValue;
    ctx->redirect.value2 = value2;
    static constexpr uint8_t zeros[16] = {};
    SvcGc().loginCharacter(gameType, mission, districtValue, territory, ctx->characterName,
                           ctx->characterId, zeros, value2);
}

void MissionCliBeginRedirect(uint32_t keep) {
    MissionCliContext* ctx = MissionCliGetContext();
    if (!ctx)
        return;
    ctx->gameFlags |= GAME_FLAG_REDIRECTING;
    ctx->redirect = {};
    ctx->redirect.kind = MISSION_REDIRECT_LOGIN;
    // Stored as 0 or 1 and later sent as value2 of the travel that the login result starts.
    ctx->redirect.keepFlag = keep ? 1 : 0;
    SvcGc().gameLogin();
}

void MissionCliHandleCommand(uint32_t type, const uint32_t args[4]) {
    MissionCliContext* ctx = MissionCliGetContext();
    if (!ctx)
        return;
    ctx->gameFlags |= GAME_FLAG_REDIRECTING;
    ctx->redirect = {};
    ctx->redirect.kind = MISSION_REDIRECT_COMMAND;
    ctx->redirect.gameType = type;
    // The arguments are kept in the record for a retry. Since the record was emptied just above,
    // args must not point into it.
    memcpy(ctx->redirect.args, args, sizeof(ctx->redirect.args));
    uint8_t argBytes[16];
    memcpy(argBytes, ctx->redirect.args, sizeof(argBytes));
    SvcGc().loginCharacter(type, 0, 0, -3, ctx->characterName, ctx->characterId, argBytes, -1);
}

uint32_t MissionCliRetryRedirect() {
    MissionCliContext* ctx = MissionCliGetContext();
    if (!ctx)
        return 0;
    // A copy, because each of the calls below empties ctx->redirect before it has used all its
    // arguments; r.args would otherwise arrive as zeros.
    const MissionCliRedirectRecord r = ctx->redirect;
    switch (r.kind) {
    case MISSION_REDIRECT_LOGIN:
        MissionCliBeginRedirect(r.keepFlag);
        break;
    case MISSION_REDIRECT_COMMAND:
        MissionCliHandleCommand(r.gameType, r.args);
        break;
    case MISSION_REDIRECT_MISSION:
        MissionCliRedirect(r.gameType, r.mission, r.territory, r.districtValue, r.value2);
        break;
    default:
        return 0;
    }
    // Tells the caller which kind was repeated; 0 means there was nothing to repeat.
    return r.kind;
}

namespace {
void MissionCancelTravel() {
    if (MissionCliContext* ctx = MissionCliGetContext()) {
        // Cancels once for a running travel. The travelling flag stays set until the connection
        // result clears both flags, so a server order that comes in between is deferred.
        if ((ctx->gameFlags & GAME_FLAG_TRAVELLING) &&
            !(ctx->gameFlags & GAME_FLAG_TRAVEL_CANCELLED)) {
            ctx->gameFlags |= GAME_FLAG_TRAVEL_CANCELLED;
            SvcGc().cancelRequests(MISSION_GC_KIND_TRAVEL);
        }
    }
}
} // namespace

void MissionCliDisconnect() {
    // The pending travel request is cancelled before the connection is taken down, and
    // MissionCliEndGame keeps the same order.
    MissionCancelTravel();
    SvcGc().disconnectGame();
}

void MissionCliEndGame(uint32_t error) {
    MissionCancelTravel();
    SvcGc().endGame(error);
}

void MissionCliLeaveGame() {
    MissionCliContext* ctx = MissionCliGetContext();
    if (!ctx)
        return;
    // Login and travel each have a flag that says the cancel has gone out, so leaving twice sends
    // nothing new. Unlike MissionCliDisconnect this leaves an existing connection open.
    if ((ctx->gameFlags & GAME_FLAG_REDIRECTING) && !(ctx->gameFlags & GAME_FLAG_LEFT)) {
        ctx->gameFlags |= GAME_FLAG_LEFT;
        SvcGc().cancelRequests(MISSION_GC_KIND_LOGIN);
    }
    if ((ctx->gameFlags & GAME_FLAG_TRAVELLING) && !(ctx->gameFlags & GAME_FLAG_TRAVEL_CANCELLED)) {
        ctx->gameFlags |= GAME_FLAG_TRAVEL_CANCELLED;
        SvcGc().cancelRequests(MISSION_GC_KIND_TRAVEL);
    }
}

// Lays the record out by hand, little-endian and without padding: the server's 24 bytes at 17, the
// character id at 49, the minute at 65 and the checksum at 69, 73 bytes in all. The guild value is
// left out because each travel reads it anew. Readers in this file use the same offsets, so a
// change of layout needs a new version number.
void MissionCliResumeEncode(uint32_t buildId, uint32_t minutes,
                            uint8_t out[MISSION_RESUME_FILE_BYTES]) {
    const MissionCliContext& ctx = MissionCliView();
    out[0] = uint8_t(MISSION_RESUME_VERSION);
    ByteStoreLe32(out + 1, buildId);
    ByteStoreLe32(out + 5, ctx.travel.mapValue);
    ByteStoreLe32(out + 9, ctx.travel.mission);
    ByteStoreLe32(out + 13, ctx.travel.resumable);
    memcpy(out + 17, ctx.travel.server, 24);
    ByteStoreLe32(out + 41, ctx.travel.value);
    ByteStoreLe32(out + 45, ctx.travel.value2);
    memcpy(out + 49, ctx.characterId, 16);
    ByteStoreLe32(out + 65, minutes);
    // Comes last, since it covers the 69 bytes before it.
    ByteStoreLe32(out + 69, CrcCompute(0, out, 69));
}

bool MissionCliResumeIsValid(const uint8_t* data, uint32_t bytes, uint32_t buildId,
                             uint32_t minutes) {
    // The length is tested first, so the fixed offsets are read only from a full record. A file
    // written by another build is refused even when its checksum fits.
    if (bytes != MISSION_RESUME_FILE_BYTES || data[0] != MISSION_RESUME_VERSION ||
        ByteLoadLe32(data + 1) != buildId || ByteLoadLe32(data + 69) != CrcCompute(0, data, 69))
        return false;
    const uint32_t written = ByteLoadLe32(data + 65);
    // A record from a later minute than now is refused, as after the clock was set back: written
    // at 1000, it passes at 1000 with age 0 but not at 999. The greatest age itself still passes.
    return minutes >= written && minutes - written <= MISSION_RESUME_MAX_AGE_MINUTES;
}

uint32_t MissionCliResumeFromFile() {
    uint8_t record[MISSION_RESUME_FILE_BYTES];
    if (!MissionCliGetContext() || !MissionReadResumeFile(record, true))
        return 0;
    // Comes after the file has proved valid, so a refused one leaves the guild data alone, and
    // before the travel, which reads the guild value.
    GuildCliReset();
    MissionCliTravel(ByteLoadLe32(record + 5), ByteLoadLe32(record + 9), ByteLoadLe32(record + 13),
                     record + 17, ByteLoadLe32(record + 41), ByteLoadLe32(record + 45), 0);
    return 1;
}

uint32_t MissionCliMatchesStoredKey(const uint8_t id[16]) {
    uint8_t record[MISSION_RESUME_FILE_BYTES];
    // Compares the character id kept in the file, so a game is offered only to the character that
    // left it.
    return MissionReadResumeFile(record, true) && memcmp(record + 49, id, 16) == 0 ? 1 : 0;
}

void MissionCliGetGameInfo(uint8_t out[24]) {
    // Screens may ask this often, so a refused file is not logged. Without a valid one the caller
    // gets 24 zero bytes.
    uint8_t record[MISSION_RESUME_FILE_BYTES];
    if (MissionReadResumeFile(record, false))
        memcpy(out, record + 17, 24);
    else
        memset(out, 0, 24);
}

void MissionCliGetTravelServer(uint8_t out[24]) {
    memcpy(out, MissionCliView().travel.server, 24);
}

void MissionCliGetServerAddress(NetAddr* out) {
    // The server's bytes are copied straight over the address, which works only while both have
    // the same size.
    static_assert(sizeof(NetAddr) == MISSION_SERVER_BYTES);
    memcpy(out, MissionCliView().currentServer, sizeof(NetAddr));
}

// The stamp moves after the file is gone, so that a reader who saw the old stamp reads again.
bool MissionCliDeleteResumeFile() {
    const bool deleted = ArchiveDeleteFile(nullptr, MISSION_RESUME_FILE_ID);
    // Moves even when there was nothing to delete, so a changed stamp means only that the file
    // should be read again.
    s_resumeFileStamp.fetch_add(1);
    return deleted;
}

uint32_t MissionCliResumeFileStamp() {
    return s_resumeFileStamp.load();
}
