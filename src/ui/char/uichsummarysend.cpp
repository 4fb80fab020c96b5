/*
 * Keeps one summary for the character being played and sends it when live values change it.
 * UiCharSummarySetCharacter must come first: it copies the name and id and decodes the stored
 * bytes into s_builder. UiCharSummarySend then reads the looks, checks them, gathers location,
 * guild, profession and level, and merges everything into that same summary. Outside calls go
 * through the table s_send points to, so a test can replace them.
 */
#include "ui/char/uichsummarysend.h"

#include "base/rtl/bytes.h"
#include "base/rtl/log.h"
#include "game/char/chcliapi.h"
#include "composite/compapi.h"
#include "const/const.h"
#include "game/guild/gucliapi.h"
#include "game/mission/mscliapi.h"
#include "net/cli/gcaccount.h"
#include "net/cli/gcrequest.h"

#include <cstring>

namespace {

constexpr uint32_t SEND_PROFESSION_LAST = 10;
constexpr uint32_t SEND_APPEARANCE_PROFESSION = 3;
constexpr uint32_t SEND_MISSION_GUILD_HALL = 4;
constexpr uint32_t SEND_GUILD_STATE_HALL = 40;
constexpr uint32_t SEND_MAX_COMPOSITE_ID = 0xFFFF;
constexpr uint32_t SEND_MAX_COLOR = 0xFFFF;
constexpr uint32_t SEND_MAX_VALUE = 0xFF;

uint32_t SendCompositeSummary(uint32_t words[COMPOSITE_SUMMARY_WORDS]) {
    return CompositeGetSummary(nullptr, words);
}
uint32_t SendOwnGuildState() {
    return GuildCliGetGuildState(0);
}
uint32_t SendHallGuildHasHall() {
    return GuildCliHasHall(GuildCliGetHallGuildId());
}

constexpr UiCharSummarySendProcs s_sendDefaults = {
    .CompositeGetSummary = SendCompositeSummary,
    .MissionCliGetMissionId = MissionCliGetMissionId,
    .MissionCliGetSummaryValue = MissionCliGetSummaryValue,
    .MissionCliGetMap = MissionCliGetMap,
    .MissionCliGetMissionType = MissionCliGetMissionType,
    .GuildCliGetOwnGuildState = SendOwnGuildState,
    .GuildCliHallGuildHasHall = SendHallGuildHasHall,
    .GuildCliGetOwnGuildGuid = GuildCliGetOwnGuildGuid,
    .CharCliAgentGetControlled = CharCliAgentGetControlled,
    .CharCliAgentGetSecondaryProfession = CharCliAgentGetSecondaryProfession,
    .CharCliAgentGetLevel = CharCliAgentGetLevel,
    .GcUpdateCharacterSummary = GcUpdateCharacterSummary,
};
// The table is not copied, so an installed one must stay alive until another replaces it.
const UiCharSummarySendProcs* s_send = &s_sendDefaults;

struct SummaryBuilder {
    bool hasCharacter = false;
    char16_t name[GC_CHAR_NAME_CHARS] = {};
    uint8_t id[16] = {};
    UiCharSummary summary;
};
SummaryBuilder s_builder;

// The composite layer's words describe our own character; a value that does not fit the
// summary is refused rather than sent cut.
bool SendLooksValid(const uint32_t* words) {
    // The words are the appearance, the item count and three blocks of COMPOSITE_SUMMARY_ITEMS
    // words: ids, colours and values. With five items per block they start at words 2, 7 and 12,
    // and item i has the same offset in each.
    if (CharCliAppearanceGet(SEND_APPEARANCE_PROFESSION, words[0]) > SEND_PROFESSION_LAST) {
        LogMsg(LOG_ERROR, "Character summary profession invalid");
        return false;
    }
    const uint32_t count = words[1];
    // This must come before the loop, or a larger count would read from one block into the next.
    if (count > COMPOSITE_SUMMARY_ITEMS) {
        LogMsg(LOG_ERROR, "Character summary item invalid");
        return false;
    }
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t item = words[2 + i];
        const uint32_t color = words[2 + COMPOSITE_SUMMARY_ITEMS + i];
        const uint32_t value = words[2 + 2 * COMPOSITE_SUMMARY_ITEMS + i];
        if (!item || item > SEND_MAX_COMPOSITE_ID || color > SEND_MAX_COLOR ||
            value > SEND_MAX_VALUE) {
            LogMsg(LOG_ERROR, "Character summary item invalid");
            return false;
        }
    }
    return true;
}

} // namespace

void UiCharSummarySendInstall(const UiCharSummarySendProcs* procs) {
    s_send = procs ? procs : &s_sendDefaults;
}

void UiCharSummarySetCharacter(const GcCharacter* character) {
    s_builder.hasCharacter = character != nullptr;
    UiCharSummaryInit(&s_builder.summary);
    if (!character)
        return;
    std::memcpy(s_builder.name, character->name, sizeof s_builder.name);
    s_builder.name[GC_CHAR_NAME_CHARS - 1] = 0;
    std::memcpy(s_builder.id, character->id, sizeof s_builder.id);
    // The stored length comes from the server: never past the record's own bytes.
    if (character->dataBytes <= sizeof character->data)
        UiCharSummaryDecode(&s_builder.summary, character->dataBytes, character->data, nullptr);
}

const UiCharSummary& UiCharSummaryCurrent() {
    return s_builder.summary;
}

bool UiCharSummarySend(uint32_t mission, uint32_t value) {
    if (!s_builder.hasCharacter)
        return false;
    uint32_t words[COMPOSITE_SUMMARY_WORDS] = {};
    if (!s_send->CompositeGetSummary(words) || !SendLooksValid(words))
        return false;
    bool outpost = true;
    // MISSIONS asks for the current mission, and the caller's value is then replaced. On a game
    // map or with mission type 0 the location is left alone, but looks and level are still
    // updated.
    if (mission == MISSIONS) {
        mission = s_send->MissionCliGetMissionId();
        if (mission == MISSIONS)
            return false;
        value = s_send->MissionCliGetSummaryValue();
        outpost = s_send->MissionCliGetMap() != MISSION_MAP_GAME &&
                  s_send->MissionCliGetMissionType() != 0;
    }
    const UiCharSummary& stored = s_builder.summary;
    uint32_t guild[UI_CHAR_SUMMARY_GUILD_WORDS] = {};
    // The guild words are filled only when all three conditions hold and there is a key. Otherwise
    // they go on as zeros, which replace a key stored earlier, so leaving the hall counts as a
    // change. The 16 key bytes become four words, the last from bytes 12 to 15.
    if (s_send->MissionCliGetMissionType() == SEND_MISSION_GUILD_HALL &&
        s_send->GuildCliGetOwnGuildState() >= SEND_GUILD_STATE_HALL &&
        !s_send->GuildCliHallGuildHasHall()) {
        if (const uint8_t* key = s_send->GuildCliGetOwnGuildGuid())
            for (uint32_t i = 0; i < UI_CHAR_SUMMARY_GUILD_WORDS; ++i)
                guild[i] = ByteLoadLe32(key + 4 * i);
    }
    // Without a controlled agent the stored profession and level are kept.
    uint32_t profSecondary = stored.profSecondary, level = stored.level;
    if (const uint32_t agent = s_send->CharCliAgentGetControlled()) {
        profSecondary = s_send->CharCliAgentGetSecondaryProfession(agent);
        level = s_send->CharCliAgentGetLevel(agent);
    }
    const uint32_t count = words[1];
    const UiCharSummaryValues live = {
        stored.isPvp,
        outpost,
        mission,
        value,
        guild,
        words[0],
        stored.chapter,
        count,
        words + 2,
        words + 2 + COMPOSITE_SUMMARY_ITEMS,
        words + 2 + 2 * COMPOSITE_SUMMARY_ITEMS,
        profSecondary,
        level,
        stored.statVisible,
    };
    // The summary is updated before it is sent, so a repeated call with the same values finds no
    // change and sends nothing. It still returns true, which means described, not sent.
    if (UiCharSummaryUpdate(&s_builder.summary, live)) {
        CArray<uint8_t> bytes;
        UiCharSummaryEncode(s_builder.summary, &bytes);
        s_send->GcUpdateCharacterSummary(s_builder.name, s_builder.id, bytes.Count(), bytes.Ptr());
    }
    return true;
}
