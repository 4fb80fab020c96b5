// The guild server messages: each fills the guild client's record and tells the windows.
#include <cstring>
#include <iterator>

#include "base/rtl/log.h"
#include "base/rtl/str.h"
#include "base/rtl/time.h"
#include "text/coded.h"
#include "net/proto/protoguild.h"
#include "game/comm/commcli.h"
#include "const/const.h"
#include "game/guild/gucli_local.h"
#include "game/svc/svc.h"

namespace {

constexpr uint32_t GUILD_ANNOUNCEMENT_TEXT_ID = 532;

// Every handler needs the calling thread's record; a thread without one drops the message.
GuildCliContext* GuildMsgContext(uint32_t id) {
    // The id only feeds the log line. GuildOnResult and GuildOnSrv137 pass their message straight
    // to the windows without touching the record, so they do not call this.
    GuildCliContext* ctx = GuildCliGetContext();
    if (!ctx)
        LogMsg(LOG_ERROR, "GuildCli: message %#x without a guild record, dropped", id);
    return ctx;
}

// The guild a field message names; an unknown index drops the message.
GuildCliGuild* GuildMsgGuild(GuildCliContext* ctx, uint32_t index, uint32_t id) {
    GuildCliGuild* guild = GuildCliFindGuild(ctx, index);
    if (!guild)
        LogMsg(LOG_ERROR, "GuildCli: message %#x for unknown guild %u, dropped", id, index);
    return guild;
}

// A freed slot, the most recently freed first, or a new one; 0 when the table is full.
template <class T>
uint32_t GuildTakeSlot(std::vector<std::unique_ptr<T>>& table, std::vector<uint32_t>& freed,
                       uint32_t max) {
    // A reused slot holds a null pointer until the caller stores its object. Callers therefore
    // make their checks before taking a slot; a return afterwards would leave the slot neither
    // filled nor listed as free.
    if (!freed.empty()) {
        const uint32_t slot = freed.back();
        freed.pop_back();
        return slot;
    }
    // Slot 0 doubles as the failure answer, so the table must already have an entry at index 0
    // before the first slot is asked for. Real slots then run from 1 to max: with max 50, a table
    // of 50 entries still grows by slot 50, and one of 51 entries is refused.
    if (table.size() > max)
        return 0;
    table.emplace_back();
    return uint32_t(table.size() - 1);
}

// Moves the reader on by one word per tabard value, so it must be called exactly where the tabard
// stands among the other reads of a message.
void GuildReadTabard(CSvcRecordReader& in, GuildTabard* tabard) {
    for (uint32_t& v : tabard->values)
        v = in.U32();
}

// The notice refers to the live record and copies no single fields, so the caller fills the record
// completely before posting.
void GuildPostRecordPair(uint32_t msgId, const GuildCliGuild* guild) {
    const UiMsgGuildRecord notice = {guild->index, guild};
    SvcPostUiRecord(msgId, notice);
}

void GuildPostPair(uint32_t msgId, uintptr_t a, uintptr_t b) {
    const uintptr_t words[] = {a, b};
    SvcPostUi(msgId, words);
}

// The guild's record must already exist under this index. Otherwise the entry is logged with its
// rank and dropped before the alliance list or the invitations are touched.
bool GuildOnAllianceAdd(const void* record, uintptr_t) { // 0x119
    GuildCliContext* ctx = GuildMsgContext(0x119);
    if (!ctx)
        return true;
    CSvcRecordReader in(record);
    const uint32_t index = in.U32();
    const uint8_t* guid = in.Blob(GUILD_GUID_BYTES);
    const uint32_t rank = in.U32();
    const uint32_t value = in.U32();
    GuildCliGuild* guild = GuildCliFindGuild(ctx, index);
    if (!guild) {
        LogMsg(LOG_ERROR, "Guild: %d Rank: %d", int(index), int(rank));
        return true;
    }
    // Rank 2 also takes away the pending invitations of kind 0; with other ranks they stay.
    if (rank == 2)
        GuildCliRemoveInvitesOfKind(ctx, 0, true);
    GuildCliAllianceAdd(ctx, index, guid, rank, value);
    guild->flags |= GUILD_FLAG_ALLIANCE;
    return true;
}

bool GuildOnAllianceRemove(const void* record, uintptr_t) { // 0x11a
    if (GuildCliContext* ctx = GuildMsgContext(0x11a))
        GuildCliAllianceRemove(ctx, CSvcRecordReader(record).Blob(GUILD_GUID_BYTES));
    return true;
}

// Makes one of the known guilds the player's own. From here on, ownGuildIndex decides whether
// GuildOnGuildValue and GuildOnAllegiance tell the windows of a change.
bool GuildOnOwnGuild(const void* record, uintptr_t) { // 0x11b
    GuildCliContext* ctx = GuildMsgContext(0x11b);
    if (!ctx)
        return true;
    CSvcRecordReader in(record);
    const uint32_t index = in.U32();
    const uint8_t* guid = in.Blob(GUILD_GUID_BYTES);
    const uint32_t rank = in.U32();
    const GuildCliGuild* guild = GuildMsgGuild(ctx, index, 0x11b);
    if (!guild)
        return true;
    // Index, guid and rank are entered before the helpers below run, because those get only the
    // context and must find the new guild in it.
    ctx->ownGuildIndex = index;
    std::memcpy(ctx->ownGuildGuid, guid, GUILD_GUID_BYTES);
    ctx->ownRank = int32_t(rank);
    GuildCliRemoveInvitesOfKind(ctx, 2, false);
    GuildCliRefreshOwnName(ctx);
    GuildCliAllianceSetOwn(ctx);
    UiMsgGuildInfo info = {guild->name, guild->tag, {}};
    // The loop is bounded by the notice's array, so the record's tabard must have at least as many
    // values as the notice has places.
    for (uint32_t i = 0; i < std::size(info.tabard); ++i)
        info.tabard[i] = guild->tabard.values[i];
    SvcPostUiRecord(UI_MSG_GUILD_INFO, info);
    return true;
}

// Drops only the membership. GuildOnGuildCleared posts the same reset notice but also clears
// maxValue and frees the invitations, and passes false where this passes true.
bool GuildOnOwnGuildCleared(const void*, uintptr_t) { // 0x11c
    if (GuildCliContext* ctx = GuildMsgContext(0x11c)) {
        GuildCliClearOwnGuild(ctx, true);
        SvcPostUiValue(UI_MSG_GUILD_RESET, 0);
    }
    return true;
}

// One line of the location holder list. Lines are appended one by one until 0x11e closes the list
// with GuildCliHolderComplete.
bool GuildOnHolderEntry(const void* record, uintptr_t) { // 0x11d
    GuildCliContext* ctx = GuildMsgContext(0x11d);
    if (!ctx)
        return true;
    CSvcRecordReader in(record);
    GuildCliLocationHolder entry{};
    entry.missionId = in.U32();
    entry.value = in.U32();
    entry.side = in.U32();
    entry.amount = in.U32();
    StrCopy(entry.guildName, in.Str(GUILD_NAME_CHARS), GUILD_NAME_CHARS);
    GuildCliCopyTag(entry.tag, in.Str(GUILD_TAG_CHARS));
    GuildReadTabard(in, &entry.tabard);
    // The message is read in full first and judged afterwards; the side must lie below
    // GUILD_HOLDER_SIDES before the entry may join the list.
    if (entry.side >= GUILD_HOLDER_SIDES) {
        LogMsg(LOG_ERROR, "GuildCli: location holder of side %u, dropped", entry.side);
        return true;
    }
    GuildCliHolderAppend(ctx, entry);
    return true;
}

bool GuildOnHolderComplete(const void* record, uintptr_t) { // 0x11e
    GuildCliContext* ctx = GuildMsgContext(0x11e);
    if (!ctx)
        return true;
    CSvcRecordReader in(record);
    // The first word is read in its own statement because C++ leaves the order of argument
    // evaluation open. Two reads within the call could swap the two values.
    const uint32_t value = in.U32();
    GuildCliHolderComplete(ctx, value, in.U32());
    return true;
}

bool GuildOnLoaded(const void*, uintptr_t) { // 0x11f
    if (GuildCliContext* ctx = GuildMsgContext(0x11f)) {
        ctx->loaded = 1;
        SvcPostUiValue(UI_MSG_GUILD_LOADED, 0);
    }
    return true;
}

bool GuildOnOwnRank(const void* record, uintptr_t) { // 0x120
    if (GuildCliContext* ctx = GuildMsgContext(0x120)) {
        // The rank is kept signed but goes to the windows as the same 32 bits, so a negative value
        // arrives there as a large unsigned number.
        ctx->ownRank = int32_t(CSvcRecordReader(record).U32());
        SvcPostUiValue(UI_MSG_GUILD_OWN_RANK, uint32_t(ctx->ownRank));
    }
    return true;
}

// 0x121, 0x128, 0x133: one value of a guild, told to the windows for the own guild only.
template <uint32_t ID, uint32_t GuildCliGuild::*FIELD, uint32_t UI_MSG>
bool GuildOnGuildValue(const void* record, uintptr_t) {
    // ID selects the message number for the log, FIELD the member to write and UI_MSG the notice.
    // The handler table binds them: 0x121 to valueC, 0x128 to valueA and 0x133 to valueB.
    GuildCliContext* ctx = GuildMsgContext(ID);
    if (!ctx)
        return true;
    CSvcRecordReader in(record);
    const uint32_t index = in.U32();
    const uint32_t value = in.U32();
    GuildCliGuild* guild = GuildMsgGuild(ctx, index, ID);
    if (!guild)
        return true;
    // The value is stored for whichever guild the message names, so the record is current even
    // when no window hears of it.
    guild->*FIELD = value;
    if (index == ctx->ownGuildIndex)
        SvcPostUiValue(UI_MSG, value);
    return true;
}

bool GuildOnEvent(const void* record, uintptr_t) { // 0x122
    GuildCliContext* ctx = GuildMsgContext(0x122);
    if (!ctx)
        return true;
    // The limit is tested before anything is read or allocated. With GUILD_MAX_EVENTS lines held,
    // the next one is dropped and the older lines stay.
    if (ctx->events.size() >= GUILD_MAX_EVENTS) {
        LogMsg(LOG_ERROR, "GuildCli: history over %u lines, line dropped",
               unsigned(GUILD_MAX_EVENTS));
        return true;
    }
    CSvcRecordReader in(record);
    auto event = std::make_unique<GuildCliEvent>();
    event->date = in.U32();
    StrCopy(event->text, in.Str(GUILD_TEXT_CHARS), GUILD_TEXT_CHARS);
    // The history window decodes the line; a malformed coded text would stop the decoder.
    if (!TextValidateCoded(event->text)) {
        LogMsg(LOG_ERROR, "GuildCli: history line with a malformed coded text, dropped");
        return true;
    }
    // The id is the line's index in the list: the first line gets 0, the third gets 2. It must be
    // set before the push, while the size still equals that index.
    event->eventId = uint32_t(ctx->events.size());
    ctx->events.push_back(std::move(event));
    // The window gets a pointer to the line that the list owns. The list holds unique_ptr, so the
    // line keeps its address when the vector grows.
    SvcPostUiValue(UI_MSG_GUILD_EVENT, reinterpret_cast<uintptr_t>(ctx->events.back().get()));
    return true;
}

// The common start of 0x123 and 0x124: the record of the index, its guid entered.
GuildCliGuild* GuildRecordStart(GuildCliContext* ctx, uint32_t index, const uint8_t* guid,
                                bool resetOther, uint32_t id) {
    // Index 0 is refused before GuildCliMakeGuild can create a record for it.
    if (!index) {
        LogMsg(LOG_ERROR, "GuildCli: message %#x for guild index 0, dropped", id);
        return nullptr;
    }
    GuildCliGuild* guild = GuildCliMakeGuild(ctx, index);
    if (!guild)
        return nullptr;
    // The old key has to be taken now, because the copy at the end overwrites the guid it is built
    // from.
    const GuildGuid oldKey = GuildGuidOf(guild->guid);
    if (std::memcmp(guild->guid, guid, GUILD_GUID_BYTES)) {
        // The old guid's entry goes only if it still leads to this index. If index 5 changes from
        // guid A to B, A is erased when it maps to 5, but kept when A has meanwhile been entered
        // for index 7. GuildRecordFinish then enters B.
        auto it = ctx->guildByGuid.find(oldKey);
        if (it != ctx->guildByGuid.end() && it->second == index)
            ctx->guildByGuid.erase(it);
        // 0x123 does not carry valueA, valueB or code, so the values of the guild that held this
        // index before would cling to the new one. 0x124 brings them itself and passes false.
        if (resetOther) {
            guild->flags = 0;
            guild->valueA = 0;
            guild->valueB = 0;
            guild->code = GUILD_CODE_NONE;
        }
    }
    std::memcpy(guild->guid, guid, GUILD_GUID_BYTES);
    return guild;
}

// Second half of both record messages, called once the fields are filled. Bit 1 of msgFlags marks
// the hall and bit 2 the host, so 3 sets both. Bits are only added here, so a 0x123 for an
// unchanged guid keeps the flags set earlier.
void GuildRecordFinish(GuildCliContext* ctx, GuildCliGuild* guild, uint32_t msgFlags) {
    if (msgFlags & 1)
        guild->flags |= GUILD_FLAG_HALL;
    if (msgFlags & 2)
        guild->flags |= GUILD_FLAG_HOST;
    // The guid must already be in the record, since the key is built from it. An entry for the
    // same guid under another index is overwritten.
    ctx->guildByGuid[GuildGuidOf(guild->guid)] = guild->index;
    // The test looks at the record's flags and not at the message's, so a host flag kept from an
    // earlier record counts too.
    if (guild->flags & GUILD_FLAG_HOST)
        ctx->hostGuild = guild->index;
    GuildCliAllianceOnRecord(ctx, guild);
}

// Short form of the guild record. The reads follow the order of the fields in the message, and
// each one moves the reader on, so they cannot be rearranged.
bool GuildOnGuildRecord(const void* record, uintptr_t) { // 0x123
    GuildCliContext* ctx = GuildMsgContext(0x123);
    if (!ctx)
        return true;
    CSvcRecordReader in(record);
    const uint32_t index = in.U32();
    GuildCliGuild* guild = GuildRecordStart(ctx, index, in.Blob(GUILD_GUID_BYTES), true, 0x123);
    if (!guild)
        return true;
    StrCopy(guild->name, in.Str(GUILD_NAME_CHARS), GUILD_NAME_CHARS);
    GuildCliCopyTag(guild->tag, in.Str(GUILD_TAG_CHARS));
    guild->state = in.U32();
    GuildReadTabard(in, &guild->tabard);
    guild->allegiance = int32_t(in.U32());
    guild->factionPoints = int32_t(in.U32());
    // The short record has no valueC, so it goes back to 0 with each 0x123, even for the same
    // guid; valueA and valueB survive in that case. 0x121 can set it again.
    guild->valueC = 0;
    GuildRecordFinish(ctx, guild, in.U32());
    GuildPostRecordPair(UI_MSG_GUILD_RECORD, guild);
    return true;
}

// Long form of the record. It differs in field order as well: code follows state directly, and
// valueC, valueB and valueA come after the faction points, in that order.
bool GuildOnGuildRecordExt(const void* record, uintptr_t) { // 0x124
    GuildCliContext* ctx = GuildMsgContext(0x124);
    if (!ctx)
        return true;
    CSvcRecordReader in(record);
    const uint32_t index = in.U32();
    GuildCliGuild* guild = GuildRecordStart(ctx, index, in.Blob(GUILD_GUID_BYTES), false, 0x124);
    if (!guild)
        return true;
    StrCopy(guild->name, in.Str(GUILD_NAME_CHARS), GUILD_NAME_CHARS);
    GuildCliCopyTag(guild->tag, in.Str(GUILD_TAG_CHARS));
    guild->state = in.U32();
    guild->code = in.U32();
    GuildReadTabard(in, &guild->tabard);
    guild->allegiance = int32_t(in.U32());
    guild->factionPoints = int32_t(in.U32());
    guild->valueC = in.U32();
    guild->valueB = in.U32();
    guild->valueA = in.U32();
    // A plain assignment, so flags from earlier records are lost here. It must precede
    // GuildRecordFinish, which adds the hall and host bits on top.
    guild->flags = GUILD_FLAG_EXTENDED;
    GuildRecordFinish(ctx, guild, in.U32());
    GuildPostRecordPair(UI_MSG_GUILD_RECORD_EXT, guild);
    return true;
}

bool GuildOnAllegiance(const void* record, uintptr_t) { // 0x125
    GuildCliContext* ctx = GuildMsgContext(0x125);
    if (!ctx)
        return true;
    CSvcRecordReader in(record);
    const uint32_t index = in.U32();
    const uint32_t allegiance = in.U32();
    const uint32_t points = in.U32();
    GuildCliGuild* guild = GuildMsgGuild(ctx, index, 0x125);
    if (!guild)
        return true;
    guild->allegiance = int32_t(allegiance);
    guild->factionPoints = int32_t(points);
    // Another guild's allegiance is stored without a notice; only the own guild's change reaches
    // the windows.
    if (index == ctx->ownGuildIndex)
        GuildPostPair(UI_MSG_GUILD_SRV125, allegiance, points);
    return true;
}

bool GuildOnInviteAdded(const void* record, uintptr_t) { // 0x126
    GuildCliContext* ctx = GuildMsgContext(0x126);
    if (!ctx)
        return true;
    CSvcRecordReader in(record);
    auto invite = std::make_unique<GuildCliInvite>();
    std::memcpy(invite->guid, in.Blob(GUILD_GUID_BYTES), GUILD_GUID_BYTES);
    StrCopy(invite->guildName, in.Str(GUILD_NAME_CHARS), GUILD_NAME_CHARS);
    GuildCliCopyTag(invite->tag, in.Str(GUILD_TAG_CHARS));
    StrCopy(invite->inviterName, in.Str(GUILD_PERSON_CHARS), GUILD_NAME_CHARS);
    invite->value1 = in.U32();
    invite->value2 = in.U32();
    invite->kind = in.U32();
    // The kind indexes inviteCount below, so it must be in range. Checking it before a slot is
    // taken also means that a bad message costs no slot.
    if (invite->kind >= GUILD_INVITE_KINDS) {
        LogMsg(LOG_ERROR, "GuildCli: invitation of kind %u, dropped", invite->kind);
        return true;
    }
    const uint32_t slot = GuildTakeSlot(ctx->invites, ctx->freeInviteSlots, GUILD_MAX_INVITES);
    if (!slot) {
        LogMsg(LOG_ERROR, "GuildCli: invitations over %u, dropped", unsigned(GUILD_MAX_INVITES));
        return true;
    }
    // Slot, time and count are dealt with while the local pointer still owns the invitation; after
    // the move it is null, and the object is reached through the table.
    invite->slot = slot;
    invite->receivedAt = TimeGetClockMs();
    ++ctx->inviteCount[invite->kind];
    ctx->invites[slot] = std::move(invite);
    SvcPostUiValue(UI_MSG_GUILD_INVITE_ADDED,
                   reinterpret_cast<uintptr_t>(ctx->invites[slot].get()));
    return true;
}

bool GuildOnInviteRemoved(const void* record, uintptr_t) { // 0x127
    GuildCliContext* ctx = GuildMsgContext(0x127);
    if (!ctx)
        return true;
    CSvcRecordReader in(record);
    const uint8_t* guid = in.Blob(GUILD_GUID_BYTES);
    const uint32_t kind = in.U32();
    // The search starts at 1 because slot 0 never stands for an invitation. Freed slots are null
    // and skipped.
    for (uint32_t slot = 1; slot < ctx->invites.size(); ++slot) {
        const GuildCliInvite* invite = ctx->invites[slot].get();
        if (!invite || invite->kind != kind || std::memcmp(invite->guid, guid, GUILD_GUID_BYTES))
            continue;
        // Guid and kind together name the invitation, and only the first match goes. Without a
        // match nothing happens and nothing is logged.
        GuildCliRemoveInvite(ctx, slot, true);
        break;
    }
    return true;
}

// Unlike the single values of GuildOnGuildValue, a state change is told to the windows for every
// known guild, with its index.
bool GuildOnState(const void* record, uintptr_t) { // 0x129
    GuildCliContext* ctx = GuildMsgContext(0x129);
    if (!ctx)
        return true;
    CSvcRecordReader in(record);
    const uint32_t index = in.U32();
    const uint32_t state = in.U32();
    GuildCliGuild* guild = GuildMsgGuild(ctx, index, 0x129);
    if (!guild)
        return true;
    guild->state = state;
    const UiMsgGuildState notice = {index, state};
    SvcPostUiRecord(UI_MSG_GUILD_SRV129, notice);
    return true;
}

// Takes a member out of the table, the name map and both counts, and puts its id on the free list.
// The id must belong to a present member, since the record is read without a null check. Telling
// the windows is left to the caller.
void GuildMemberRemove(GuildCliContext* ctx, uint32_t memberId) {
    // Moving the pointer out empties the slot but keeps the member alive to the end of the
    // function, as its name and rank are still needed.
    std::unique_ptr<GuildCliMember> member = std::move(ctx->members[memberId]);
    ctx->memberByName.erase(member->memberName);
    ctx->freeMemberIds.push_back(memberId);
    --ctx->memberCount;
    --ctx->rankCount[member->rank];
}

// Goes through the name map, so an entry there must lead to a filled slot; GuildOnMemberAdded and
// GuildMemberRemove change both together.
GuildCliMember* GuildMemberFind(GuildCliContext* ctx, const char16_t* name) {
    auto it = ctx->memberByName.find(name);
    return it == ctx->memberByName.end() ? nullptr : ctx->members[it->second].get();
}

bool GuildOnMemberAdded(const void* record, uintptr_t) { // 0x12a
    GuildCliContext* ctx = GuildMsgContext(0x12a);
    if (!ctx)
        return true;
    CSvcRecordReader in(record);
    auto member = std::make_unique<GuildCliMember>();
    StrCopy(member->memberName, in.Str(GUILD_PERSON_CHARS), GUILD_PERSON_CHARS);
    const char16_t* characterName = in.Str(GUILD_PERSON_CHARS);
    // A member without a character name is shown under the member name, so characterName stays
    // empty only if both are.
    StrCopy(member->characterName, characterName[0] ? characterName : member->memberName,
            GUILD_PERSON_CHARS);
    StrCopy(member->thirdName, in.Str(GUILD_PERSON_CHARS), GUILD_PERSON_CHARS);
    StrCopy(member->text, in.Str(GUILD_TEXT_CHARS), GUILD_TEXT_CHARS);
    // One word of the message is not kept, but it must be read so that the following reads hit
    // their own fields.
    in.U32();
    member->minutesOffline = in.U32();
    // The minutes offline are true for this moment only; the receipt time is stored with them as
    // their reference.
    member->receivedAt = TimeGetClockMs();
    member->joinDate = in.U32();
    member->status = in.U32();
    member->rank = in.U32();
    // The rank indexes rankCount. Testing it before the old entry is looked up means a bad message
    // leaves an existing member untouched.
    if (member->rank >= GUILD_RANKS) {
        LogMsg(LOG_ERROR, "GuildCli: member of rank %u, dropped", member->rank);
        return true;
    }
    // A name that is already in the roster is replaced: the old entry goes first and the windows
    // hear of it. Its id is then the last one freed, so the new entry takes it over. If 7 is
    // reported removed, 7 is added again, which is why the removal must be posted first.
    if (const GuildCliMember* old = GuildMemberFind(ctx, member->memberName)) {
        const uint32_t oldId = old->memberId;
        GuildMemberRemove(ctx, oldId);
        SvcPostUiValue(UI_MSG_GUILD_MEMBER_REMOVED, oldId);
    }
    const uint32_t id = GuildTakeSlot(ctx->members, ctx->freeMemberIds, GUILD_MAX_MEMBERS);
    if (!id) {
        LogMsg(LOG_ERROR, "GuildCli: roster over %u members, dropped", unsigned(GUILD_MAX_MEMBERS));
        return true;
    }
    // The id, the name map and the counts are written while the local pointer is still valid; the
    // move into the table leaves it null.
    member->memberId = id;
    ctx->memberByName[member->memberName] = id;
    ++ctx->memberCount;
    ++ctx->rankCount[member->rank];
    ctx->members[id] = std::move(member);
    SvcPostUiValue(UI_MSG_GUILD_MEMBER_ADDED, reinterpret_cast<uintptr_t>(ctx->members[id].get()));
    return true;
}

bool GuildOnMemberRemoved(const void* record, uintptr_t) { // 0x12b
    GuildCliContext* ctx = GuildMsgContext(0x12b);
    if (!ctx)
        return true;
    if (const GuildCliMember* member = GuildMemberFind(ctx, CSvcRecordReader(record).Str(20))) {
        // The id is copied because GuildMemberRemove destroys the member it is read from. An
        // unknown name is ignored without a log line.
        const uint32_t id = member->memberId;
        GuildMemberRemove(ctx, id);
        SvcPostUiValue(UI_MSG_GUILD_MEMBER_REMOVED, id);
    }
    return true;
}

// Member changes arrive in parts. 0x12c, 0x12e, 0x12f and 0x130 each fill their piece of one
// shared pending update and set its bit: 1 name, 2 text, 4 presence, 8 rank. None of them names
// the member; 0x12d does, and applies the parts whose bits are set.
GuildCliMemberUpdate* GuildPendingUpdate(GuildCliContext* ctx) {
    if (!ctx->memberUpdate)
        ctx->memberUpdate = std::make_unique<GuildCliMemberUpdate>();
    return ctx->memberUpdate.get();
}

bool GuildOnUpdateName(const void* record, uintptr_t) { // 0x12c
    if (GuildCliContext* ctx = GuildMsgContext(0x12c)) {
        GuildCliMemberUpdate* update = GuildPendingUpdate(ctx);
        StrCopy(update->characterName, CSvcRecordReader(record).Str(GUILD_PERSON_CHARS),
                GUILD_PERSON_CHARS);
        update->flags |= 1;
    }
    return true;
}

bool GuildOnUpdateCommit(const void* record, uintptr_t) { // 0x12d
    GuildCliContext* ctx = GuildMsgContext(0x12d);
    if (!ctx)
        return true;
    GuildCliMember* member = GuildMemberFind(ctx, CSvcRecordReader(record).Str(20));
    const GuildCliMemberUpdate* update = ctx->memberUpdate.get();
    if (!member || !update)
        return true;
    // The old time and status are saved before the update overwrites them, so that the notice can
    // give them beside the changed member.
    const uint32_t receivedAt = member->receivedAt, status = member->status;
    if (update->flags & 1)
        StrCopy(member->characterName, update->characterName, GUILD_PERSON_CHARS);
    if (update->flags & 2)
        StrCopy(member->text, update->text, GUILD_TEXT_CHARS);
    // Minutes, receipt time and status change together; new minutes with the old receipt time
    // would count from the wrong moment.
    if (update->flags & 4) {
        member->minutesOffline = update->minutesOffline;
        member->receivedAt = TimeGetClockMs();
        member->status = update->status;
    }
    if (update->flags & 8) {
        // The counts per rank must follow the move: from rank 3 to rank 1, rankCount[3] falls and
        // rankCount[1] rises. Both indexes were checked when the ranks arrived.
        --ctx->rankCount[member->rank];
        member->rank = update->rank;
        ++ctx->rankCount[member->rank];
    }
    SvcPostUiRecord(
        UI_MSG_GUILD_MEMBER_UPDATED,
        UiMsgGuildMemberUpdated{.member = member, .receivedAt = receivedAt, .status = status});
    // Dropping the update after use makes the next part start a fresh one, so no set bits carry
    // over to another member.
    ctx->memberUpdate.reset();
    return true;
}

bool GuildOnUpdateText(const void* record, uintptr_t) { // 0x12e
    if (GuildCliContext* ctx = GuildMsgContext(0x12e)) {
        CSvcRecordReader in(record);
        // The leading word is skipped, since the text stands behind it.
        in.U32();
        GuildCliMemberUpdate* update = GuildPendingUpdate(ctx);
        StrCopy(update->text, in.Str(GUILD_TEXT_CHARS), GUILD_TEXT_CHARS);
        update->flags |= 2;
    }
    return true;
}

bool GuildOnUpdatePresence(const void* record, uintptr_t) { // 0x12f
    if (GuildCliContext* ctx = GuildMsgContext(0x12f)) {
        CSvcRecordReader in(record);
        GuildCliMemberUpdate* update = GuildPendingUpdate(ctx);
        update->minutesOffline = in.U32();
        update->status = in.U32();
        update->flags |= 4;
    }
    return true;
}

bool GuildOnUpdateRank(const void* record, uintptr_t) { // 0x130
    GuildCliContext* ctx = GuildMsgContext(0x130);
    if (!ctx)
        return true;
    const uint32_t rank = CSvcRecordReader(record).U32();
    // Checked before GuildPendingUpdate, so that a bad rank neither creates a pending update nor
    // sets its bit.
    if (rank >= GUILD_RANKS) {
        LogMsg(LOG_ERROR, "GuildCli: member update to rank %u, dropped", rank);
        return true;
    }
    GuildCliMemberUpdate* update = GuildPendingUpdate(ctx);
    update->rank = rank;
    update->flags |= 8;
    return true;
}

bool GuildOnHallMission(const void* record, uintptr_t) { // 0x131
    if (GuildCliContext* ctx = GuildMsgContext(0x131)) {
        uint32_t mission = CSvcRecordReader(record).U32();
        // Readers index mission tables with it; MISSIONS is the one value meaning none.
        if (mission > MISSIONS) {
            LogMsg(LOG_ERROR, "GuildCli: hall mission %u out of range, taken as none", mission);
            mission = MISSIONS;
        }
        ctx->hallMission = mission;
        SvcPostUiValue(UI_MSG_GUILD_SRV131, ctx->hallMission);
    }
    return true;
}

bool GuildOnAnnouncement(const void* record, uintptr_t) { // 0x132
    GuildCliContext* ctx = GuildMsgContext(0x132);
    if (!ctx)
        return true;
    CSvcRecordReader in(record);
    StrCopy(ctx->announcement, in.Str(GUILD_ANNOUNCEMENT_CHARS), GUILD_ANNOUNCEMENT_CHARS);
    StrCopy(ctx->announcementAuthor, in.Str(GUILD_PERSON_CHARS), GUILD_PERSON_CHARS);
    // An empty announcement gets no chat line, yet the notice below is posted in either case, so
    // the windows also learn that the text was cleared.
    if (ctx->announcement[0])
        CommCliDisplayCoded(COMM_CHANNEL_INFO,
                            TextEncode(GUILD_ANNOUNCEMENT_TEXT_ID, TEXT_PARAM_LITERAL1,
                                       ctx->announcementAuthor, TEXT_PARAM_LITERAL1 + 1,
                                       ctx->announcement, 0));
    SvcPostUiRecord(UI_MSG_GUILD_ANNOUNCEMENT,
                    UiMsgGuildAnnouncement{.text = ctx->announcement,
                                           .author = GuildCliGetAnnouncementAuthor()});
    return true;
}

// Goes further than 0x11c: besides the membership it resets maxValue and frees the invitations.
bool GuildOnGuildCleared(const void*, uintptr_t) { // 0x134
    if (GuildCliContext* ctx = GuildMsgContext(0x134)) {
        GuildCliClearOwnGuild(ctx, false);
        ctx->maxValue = 0;
        GuildCliFreeInvites(ctx);
        SvcPostUiValue(UI_MSG_GUILD_RESET, 0);
    }
    return true;
}

bool GuildOnResult(const void* record, uintptr_t) { // 0x135
    CSvcRecordReader in(record);
    const uint32_t txn = in.U32();
    // The number is read first, then the result word in the braces. Nothing is stored, so no guild
    // record is needed.
    const UiMsgGuildNotAllowed notice = {txn, in.U32()};
    SvcPostUiRecord(UI_MSG_GUILD_NOT_ALLOWED, notice);
    return true;
}

bool GuildOnMaxValue(const void* record, uintptr_t) { // 0x136
    if (GuildCliContext* ctx = GuildMsgContext(0x136)) {
        const uint32_t value = CSvcRecordReader(record).U32();
        // A nonzero value can only raise the maximum, and 0 resets it. With 100 stored, 80 leaves
        // 100, 150 makes it 150, and 0 makes it 0.
        ctx->maxValue = value && value < ctx->maxValue ? ctx->maxValue : value;
    }
    return true;
}

bool GuildOnSrv137(const void*, uintptr_t) {
    SvcPostUiValue(UI_MSG_GUILD_SRV137, 0);
    return true;
}

struct GuildHandlerRow {
    uint32_t id;
    MsgDispatchProc proc;
};

// One row per message id from 0x119 to 0x137. Registering and unregistering both walk this table,
// so a new message needs only its row here.
constexpr GuildHandlerRow s_guildHandlers[] = {
    {0x119, GuildOnAllianceAdd},
    {0x11a, GuildOnAllianceRemove},
    {0x11b, GuildOnOwnGuild},
    {0x11c, GuildOnOwnGuildCleared},
    {0x11d, GuildOnHolderEntry},
    {0x11e, GuildOnHolderComplete},
    {0x11f, GuildOnLoaded},
    {0x120, GuildOnOwnRank},
    {0x121, GuildOnGuildValue<0x121, &GuildCliGuild::valueC, UI_MSG_GUILD_SRV121>},
    {0x122, GuildOnEvent},
    {0x123, GuildOnGuildRecord},
    {0x124, GuildOnGuildRecordExt},
    {0x125, GuildOnAllegiance},
    {0x126, GuildOnInviteAdded},
    {0x127, GuildOnInviteRemoved},
    {0x128, GuildOnGuildValue<0x128, &GuildCliGuild::valueA, UI_MSG_GUILD_SRV128>},
    {0x129, GuildOnState},
    {0x12a, GuildOnMemberAdded},
    {0x12b, GuildOnMemberRemoved},
    {0x12c, GuildOnUpdateName},
    {0x12d, GuildOnUpdateCommit},
    {0x12e, GuildOnUpdateText},
    {0x12f, GuildOnUpdatePresence},
    {0x130, GuildOnUpdateRank},
    {0x131, GuildOnHallMission},
    {0x132, GuildOnAnnouncement},
    {0x133, GuildOnGuildValue<0x133, &GuildCliGuild::valueB, UI_MSG_GUILD_SRV133>},
    {0x134, GuildOnGuildCleared},
    {0x135, GuildOnResult},
    {0x136, GuildOnMaxValue},
    {0x137, GuildOnSrv137},
};
// Catches a missing or surplus row at compile time. It compares the count only; a repeated id
// would pass.
static_assert(std::size(s_guildHandlers) == PROTO_GUILD_RECV_COUNT);

} // namespace

void GuildCliRegisterMessages() {
    for (const GuildHandlerRow& row : s_guildHandlers)
        ProtoGuildSetHandler(row.id, row.proc);
}

void GuildCliUnregisterMessages() {
    for (const GuildHandlerRow& row : s_guildHandlers)
        ProtoGuildSetHandler(row.id, nullptr);
}
