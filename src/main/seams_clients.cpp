/*
 * Connects client services that need answers from one another. Each receiving service gets a table
 * of functions, a single function or, for the models, an interface object; small adapters bridge
 * the places where the two sides' signatures differ. The Install functions hand over pointers to
 * objects that live as long as the program, and the Reset functions take them out again. The Main
 * functions return the same tables without installing them.
 */
#include "main/seams_clients.h"

#include "base/rtl/handle.h"
#include "base/rtl/str.h"
#include "agentview/avapi.h"
#include "game/account/acctcli.h"
#include "game/char/chcliapi.h"
#include "game/chat/chat.h"
#include "game/comm/commcli.h"
#include "game/guild/gucliapi.h"
#include "game/item/itname.h"
#include "game/mission/mscliapi.h"
#include "game/mission/msclitourn.h"
#include "game/party/pycliparty.h"
#include "game/trade/trdcliapi.h"
#include "model/mdlsound.h"
#include "sound/snd.h"

namespace {

// ---- Party client ----

bool PartyTournamentKnown(uint32_t tournament) {
    // The party client needs only a yes or no, so the table entry itself stays on the mission
    // side.
    return MissionCliGetTournament(tournament) != nullptr;
}
constexpr PartyCliProcs s_partyProcs = {
    .avUpdateMembership = AvUpdatePartyMembership,
    .avUpdateAllMembership = AvUpdateAllPartyMembership,
    .playerGetAgent = CharCliPlayerGetAgent,
    .missionHasTournament = PartyTournamentKnown,
    .missionGetRegistrationType = MissionCliGetRegistrationType,
    .recomputeTournamentNotice = MissionCliRecomputeTournamentNotice,
};

// ---- Account client ----

// The account client takes the description as its value word.
bool AccountUnlockName(uint32_t unlock, uint32_t flags, uint32_t valueCount, const uint32_t* values,
                       const char16_t** name, uintptr_t* value) {
    // Starts as null and is stored whether or not a name was found, so a lookup that sets no
    // description yields the value 0.
    const char16_t* description = nullptr;
    const bool named =
        ItemCliGetPvpUnlockName(unlock, flags, valueCount, values, name, &description);
    *value = reinterpret_cast<uintptr_t>(description);
    return named;
}
constexpr AccountCliItemProcs s_accountItems = {.getPvpUnlockName = AccountUnlockName};

// ---- Chat ----

// The players of the own party whose member flag has bit 0, the player himself left out.
void ChatPartyNames(ChatNameProc proc, void* context) {
    const uint32_t self = MissionCliGetPlayerId();
    // The loop has no count of its own: the first null player ends it.
    for (uint32_t n = 0;; ++n) {
        const PartyPlayer* player = PartyCliGetPlayer(0, n);
        if (!player)
            break;
        // Flags of 5 have bit 0 and pass; flags of 4 do not.
        if (!(player->flags & 1) || player->playerId == self)
            continue;
        // A player whose name is not known is left out, so the callback gets no null name from
        // here. The fixed 1 goes where ChatGuildMembers passes the member's status.
        if (const char16_t* name = CharCliPlayerGetCharName(player->playerId))
            proc(context, name, 1);
    }
}
void ChatGuildMembers(ChatNameProc proc, void* context) {
    // The enumeration keeps its place in this cursor, so it starts at 0 and is not touched between
    // calls.
    uint32_t cursor = 0;
    while (const GuildCliMember* member = GuildCliEnumMembers(&cursor))
        proc(context, member->characterName, member->status);
}
bool ChatIsInOwnParty(const char16_t* characterName) {
    // Player 0 stands for nobody: a null name and an unknown one both end as false without a party
    // lookup.
    const uint32_t player = characterName ? CharCliPlayerFindByCharName(characterName) : 0;
    return player && PartyCliFindPlayer(0, player, nullptr);
}
bool ChatIsTradePartner(const char16_t* characterName) {
    return characterName && TradeCliIsPartner(characterName);
}
const ChatProcs& ChatRecord() {
    // Built once, at the first call, from the chat's own defaults, so entries not replaced below
    // keep their default. Being static, it can be handed to ChatSetProcs by address.
    static const ChatProcs s_record = [] {
        ChatProcs p = ChatDefaultProcs();
        p.ownName = GuildCliGetOwnName;
        p.enumPartyNames = ChatPartyNames;
        p.enumGuildMembers = ChatGuildMembers;
        p.isInOwnParty = ChatIsInOwnParty;
        p.isTradePartner = ChatIsTradePartner;
        return p;
    }();
    return s_record;
}

// ---- Models ----

SndVec3 SndPoint(const Coord3f& p) {
    return {p.x, p.y, p.z};
}
// The models' sounds are the sound system's positioned sounds; the model closes each handle.
class CModelSoundSystem final : public IModelSound {
  public:
    HModelSound PlayAt(const char16_t* path, uint32_t flags, const Coord3f& position,
                       float parameter) override {
        return SndPlayAt(path, flags, SndPoint(position), parameter);
    }
    bool SetPosition(HModelSound sound, const Coord3f& position) override {
        // A null sound answers false and never reaches the sound system.
        return sound && SndSetPosition(sound, SndPoint(position));
    }
    void ScriptSignal(HModelSound sound, uint32_t id, int32_t value) override {
        if (sound)
            SndScriptSignal(sound, id, value);
    }
    void Close(HModelSound sound) override {
        if (sound)
            HandleClose(sound);
    }
};
// The object has no fields of its own, so one instance serves all models.
CModelSoundSystem s_modelSound;

} // namespace

void InstallPartyServices() {
    PartyCliInstall(&s_partyProcs);
}
void ResetPartyServices() {
    PartyCliInstall(nullptr);
}
const PartyCliProcs* MainPartyProcs() {
    return &s_partyProcs;
}

void InstallAccountItemNames() {
    AccountCliSetItemProcs(&s_accountItems);
}
void ResetAccountItemNames() {
    AccountCliSetItemProcs(nullptr);
}
const AccountCliItemProcs* MainAccountItemProcs() {
    return &s_accountItems;
}

void InstallChatServices() {
    ChatSetProcs(&ChatRecord());
}
void ResetChatServices() {
    ChatSetProcs(nullptr);
}
const ChatProcs* MainChatProcs() {
    return &ChatRecord();
}

void InstallCommNames() {
    CommCliSetNameResolver(CharCliPlayerGetCharName);
}
void ResetCommNames() {
    CommCliSetNameResolver(nullptr);
}

void InstallModelSound() {
    ModelSetSoundInterface(&s_modelSound);
}
void ResetModelSound() {
    ModelResetSoundInterface();
}
IModelSound* MainModelSound() {
    return &s_modelSound;
}
