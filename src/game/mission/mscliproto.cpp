// The mission server messages that change the mission client's own record and post its
// notices.
#include <cstring>
#include <iterator>
#include <string>
#include <string_view>

#include "base/rtl/log.h"
#include "agent/agent.h"
#include "net/proto/protomission.h"
#include "game/mission/mscli_local.h"
#include "net/cli/gcaccount.h"
#include "game/svc/svc.h"
#include "game/svc/svcworld.h"

namespace {

// Notice text collects from pieces; a server that never ends it must not grow it without end.
constexpr size_t MISSION_TEXT_BUFFER_MAX_CHARS = 0x10000;

constexpr uint32_t MISSION_COLOR_GOOD = 0xFF00FF00;
constexpr uint32_t MISSION_COLOR_BAD = 0xFFFF0000;

// The message carries the complete state of three flags. A dropped message still returns true, as
// in the other handlers here.
bool OnPlayerFlags(const void* record, uintptr_t) { // 0x174
    MissionCliContext* ctx = MissionCliMsgContext(0x174);
    if (!ctx)
        return true;
    CSvcRecordReader in(record);
    const uint32_t flags = in.U32();
    // The three flags are cleared first so that a bit missing from the message turns its flag off;
    // other player flags, such as the observer one, stay. With value 5, STATE0 and GAME_MASTER are
    // set and STATE2 ends up clear.
    ctx->playerFlags &= ~(PLAYER_FLAG_STATE0 | PLAYER_FLAG_STATE2 | PLAYER_FLAG_GAME_MASTER);
    if (flags & 1)
        ctx->playerFlags |= PLAYER_FLAG_STATE0;
    if (flags & 2)
        ctx->playerFlags |= PLAYER_FLAG_STATE2;
    if (flags & 4)
        ctx->playerFlags |= PLAYER_FLAG_GAME_MASTER;
    // Leftover path data is only reported and the sync warnings silenced; the handler goes on and
    // still posts its notice.
    if (!SvcWorld().mapPathIsEmpty()) {
        LogMsg(LOG_ERROR, "Client pathing data out of sync with server.  You may observe your "
                          "character 'warping' during movement.");
        AgentSuppressSyncWarnings();
    }
    // Posted last, so that a window which reads the flags in answer sees the new ones.
    SvcPostUiValue(UI_MSG_MISSION_SRV174, 0);
    return true;
}

// Posts the collected text and frees it; an empty buffer posts an empty text.
void MissionPostText(MissionCliContext* ctx, uint32_t msgId, bool floating, uint32_t color) {
    // The local string owns the characters while the notice points at them, so that pointer is
    // good only until this function returns. Taking the text out before posting also means that
    // pieces arriving during the post start a new text.
    std::u16string text = std::move(ctx->textBuffer);
    // A moved-from string has no guaranteed content, so swapping with a fresh one is what makes
    // the buffer empty and lets its memory go.
    std::u16string().swap(ctx->textBuffer);
    if (floating) {
        const UiMsgMissionFloatText caption = {.text = text.c_str(),
                                               .text2 = nullptr,
                                               .kind = 0,
                                               .seconds = SvcFloatWord(-1.0f),
                                               .color = color};
        SvcPostUiRecord(msgId, caption);
    } else {
        // This form has no colour; the argument is ignored.
        const UiMsgMissionNoticeText notice = {.codedText = text.c_str()};
        SvcPostUiRecord(msgId, notice);
    }
}

// Ends a text collected by 0x1b5 messages. The text is not in this record, which only chooses the
// colour: any value but 0 picks the good one.
bool OnFloatText(const void* record, uintptr_t) { // 0x180
    MissionCliContext* ctx = MissionCliMsgContext(0x180);
    if (!ctx)
        return true;
    CSvcRecordReader in(record);
    const uint32_t good = in.U32();
    MissionPostText(ctx, UI_MSG_MISSION_FLOAT_TEXT, true,
                    good ? MISSION_COLOR_GOOD : MISSION_COLOR_BAD);
    return true;
}

// Ends the same collected text as 0x180 does, but posts it as a plain notice; its own record is
// not read.
bool OnText181(const void*, uintptr_t) {
    if (MissionCliContext* ctx = MissionCliMsgContext(0x181))
        MissionPostText(ctx, UI_MSG_MISSION_SRV181, false, 0);
    return true;
}

bool OnCharacterName(const void* record, uintptr_t) { // 0x183
    // The context is not used further; the check only keeps a name from being set while there is
    // no mission record.
    if (!MissionCliMsgContext(0x183))
        return true;
    CSvcRecordReader in(record);
    MissionCliSetName20(in.Str(20));
    return true;
}

bool OnNoticeNumber(const void* record, uintptr_t) { // 0x18d
    if (MissionCliContext* ctx = MissionCliMsgContext(0x18d))
        ctx->noticeNumber = CSvcRecordReader(record).U32();
    return true;
}

// Needs no mission record: the fields go straight from the message to the notice, read in the
// order in which they are sent.
bool OnSrv18e(const void* record, uintptr_t) {
    CSvcRecordReader in(record);
    const uint8_t* key = in.Blob(16);
    const char16_t* name = in.Str(20);
    const uint32_t value = in.U32();
    uint32_t count;
    const uint8_t* data = in.Bytes(1024, &count);
    // Name and data are passed on as the pointers the reader gave, with no copy made here.
    UiMsgMissionSrv18E created = {{}, name, value, count, data};
    for (int i = 0; i < 4; ++i) {
        uint32_t k;
        // The key is a run of bytes that may not be aligned for 32-bit reads, so each of its four
        // words is copied out instead of read through a cast pointer.
        memcpy(&k, key + 4 * i, sizeof(k));
        created.key[i] = k;
    }
    SvcPostUiRecord(UI_MSG_MISSION_SRV18E, created);
    return true;
}

bool OnSrv190(const void*, uintptr_t) {
    const uint32_t msg = 0x91;
    // The answer is sent before the windows hear of the message.
    SvcSendRecord(msg);
    SvcPostUiValue(UI_MSG_MISSION_SRV190, 0);
    return true;
}

// The messages whose one value goes to a window unchanged.
bool OnSrv191(const void* record, uintptr_t) {
    const uintptr_t words[] = {CSvcRecordReader(record).U32()};
    SvcPostUi(UI_MSG_MISSION_SRV191, words);
    return true;
}
bool OnSrv192(const void* record, uintptr_t) {
    const uintptr_t words[] = {CSvcRecordReader(record).U32()};
    SvcPostUi(UI_MSG_MISSION_SRV192, words);
    return true;
}

bool OnEnvFade(const void* record, uintptr_t) { // 0x195
    CSvcRecordReader in(record);
    const uint32_t environment = in.U32();
    const uint32_t mode = in.U32();
    const uint32_t ms = in.U32();
    // The message counts milliseconds and the map takes seconds: 1500 becomes 1.5.
    SvcWorld().mapEnvFade(environment, mode, float(double(ms) / 1000.0));
    return true;
}

bool OnSrv19a(const void* record, uintptr_t) {
    // The first word is a constant 0; the second is 1 for a value of 2 and 0 for anything else.
    const uintptr_t words[] = {0, CSvcRecordReader(record).U32() == 2 ? 1u : 0u};
    SvcPostUi(UI_MSG_MISSION_SRV19A, words);
    return true;
}

bool OnServerCpu(const void* record, uintptr_t) { // 0x1a0
    GcSetServerCpu(float(CSvcRecordReader(record).U32()));
    return true;
}

bool OnSoundTile(const void* record, uintptr_t) { // 0x1a1
    SvcWorld().avSoundTileType(CSvcRecordReader(record).U32());
    return true;
}

bool OnSrv1a2(const void* record, uintptr_t) {
    CSvcRecordReader in(record);
    SvcPostUiRecord(UI_MSG_MISSION_SRV1DA, UiMsgMissionText{in.Str(122)});
    return true;
}

bool OnFireworks(const void* record, uintptr_t) { // 0x1b0
    const uint32_t action = CSvcRecordReader(record).U32();
    // Actions 0 and 1 both start the show and are passed along, 2 stops it, and higher values do
    // nothing.
    if (action <= 1) {
        static constexpr uint32_t refs[12] = {0x01026D89, 0, 0x01043F75, 0, 0x010082F0, 0,
                                              0x01043F75, 0, 0x01043F75, 0, 0x01026D95, 0};
        SvcWorld().mapEnvStartFireworks(refs, action);
    } else if (action == 2) {
        SvcWorld().mapEnvStopFireworks();
    }
    return true;
}

bool OnItemServiceValue(const void* record, uintptr_t) { // 0x1b1
    if (MissionCliContext* ctx = MissionCliMsgContext(0x1b1))
        ctx->itemServiceValue = CSvcRecordReader(record).U32();
    return true;
}

bool OnTextPiece(const void* record, uintptr_t) { // 0x1b5
    MissionCliContext* ctx = MissionCliMsgContext(0x1b5);
    if (!ctx)
        return true;
    CSvcRecordReader in(record);
    // The view only borrows the characters of the record; the append below makes the copy that
    // lasts.
    const std::u16string_view piece(in.Str(122));
    // A piece that does not fit is dropped whole: with 65500 characters held, 100 more would make
    // 65600, over 65536. The text so far stays, and a shorter piece may still fit later.
    if (ctx->textBuffer.size() + piece.size() > MISSION_TEXT_BUFFER_MAX_CHARS) {
        LogMsg(LOG_ERROR, "MissionCli: notice text over %u characters, piece dropped",
               unsigned(MISSION_TEXT_BUFFER_MAX_CHARS));
        return true;
    }
    ctx->textBuffer.append(piece);
    return true;
}

bool OnDistrict(const void* record, uintptr_t) { // 0x1b6
    MissionCliContext* ctx = MissionCliMsgContext(0x1b6);
    if (!ctx)
        return true;
    const uint32_t district = CSvcRecordReader(record).U32();
    // Kept as a signed number, so 0xFFFFFFFF is stored as -1, while the notice carries the
    // unsigned word.
    ctx->district = int32_t(district);
    SvcPostUiValue(UI_MSG_MISSION_DISTRICT, district);
    return true;
}

bool OnSrv1b7(const void* record, uintptr_t) {
    CSvcRecordReader in(record);
    const uint32_t a = in.U32();
    const uint32_t b = in.U32();
    const uint32_t c = in.U32();
    const uintptr_t words[] = {a, b, c};
    SvcPostUi(UI_MSG_MISSION_SRV1B7, words);
    return true;
}

// Registration and removal both walk this table, so a row added here is covered by both.
constexpr MissionCliHandlerRow s_missionHandlers[] = {
    {0x174, OnPlayerFlags},      {0x180, OnFloatText},    {0x181, OnText181},
    {0x183, OnCharacterName},    {0x18d, OnNoticeNumber}, {0x18e, OnSrv18e},
    {0x190, OnSrv190},           {0x191, OnSrv191},       {0x192, OnSrv192},
    {0x195, OnEnvFade},          {0x19a, OnSrv19a},       {0x1a0, OnServerCpu},
    {0x1a1, OnSoundTile},        {0x1a2, OnSrv1a2},       {0x1b0, OnFireworks},
    {0x1b1, OnItemServiceValue}, {0x1b5, OnTextPiece},    {0x1b6, OnDistrict},
    {0x1b7, OnSrv1b7},
};

// One function serves both directions, so the message groups of the other mission modules are set
// and removed together with this table.
void MissionCliSetAllHandlers(bool remove) {
    MissionCliSetHandlerRows(s_missionHandlers, std::size(s_missionHandlers), remove);
    MissionCliTravelSetHandlers(remove);
    MissionCliManifestSetHandlers(remove);
    MissionCliClockSetHandlers(remove);
    MissionCliConfigSetHandlers(remove);
    MissionCliTeamSetHandlers(remove);
    MissionCliTournSetHandlers(remove);
}

} // namespace

void MissionCliSetHandlerRows(const MissionCliHandlerRow* rows, size_t count, bool remove) {
    // Removal sets a null handler for the same ids and ignores the procedure in the row.
    for (size_t i = 0; i < count; ++i)
        ProtoMissionSetHandler(rows[i].id, remove ? nullptr : rows[i].proc);
}

// Returns null after logging when no mission record exists. Callers must test the result and leave
// the message unhandled without reporting a failure.
MissionCliContext* MissionCliMsgContext(uint32_t msgId) {
    MissionCliContext* ctx = MissionCliGetContext();
    if (!ctx)
        LogMsg(LOG_ERROR, "MissionCli: message %#x without a mission record, dropped", msgId);
    return ctx;
}

void MissionCliRegisterMessages() {
    MissionCliSetAllHandlers(false);
}

void MissionCliUnregisterMessages() {
    MissionCliSetAllHandlers(true);
}
