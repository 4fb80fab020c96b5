// Server texts and small notices: chat lines collected from pieces, NPC dialogs, hints,
// floating texts, agent speech, and the few small stores these messages fill.
#include "base/rtl/log.h"
#include "base/rtl/mem.h"
#include "base/rtl/str.h"
#include "base/util/file.h"
#include "map/map.h"
#include "map/mapquery.h"
#include "sound/snd.h"
#include "text/coded.h"
#include "text/parser.h"
#include "game/char/chcli_local.h"
#include "game/char/chcliview.h"
#include "game/cinematic/cicliapi.h"
#include "game/comm/commcli.h"
#include "net/download/download.h"
#include "game/friend/friend.h"
#include "game/mission/mscliapi.h"
#include "pref/pref.h"

namespace {

// Passed to SndStop by the reset, which fades out sounds that are still playing.
constexpr uint32_t TEXT_SOUND_FADE_MS = 500;
// Bounds the handles held at once; ended sounds are removed before the count is compared with it.
constexpr uint32_t TEXT_MAX_SOUNDS = 64;
constexpr uint32_t TEXT_PREF_SKILLBAR_PAGE = 34;
constexpr uint32_t TEXT_PREF_SKILLBAR_VALUE = 35;
// First and last preference are both included, so 73 to 77 covers five flags.
constexpr uint32_t TEXT_PREF_SKILLBAR_FLAG_FIRST = 73;
constexpr uint32_t TEXT_PREF_SKILLBAR_FLAG_LAST = 77;

// Lets a text pointer travel in a message word; the characters are not copied here.
uintptr_t TextPtr(const void* p) {
    return reinterpret_cast<uintptr_t>(p);
}

// Copies the piece over the terminator of what was collected so far.
void TextAppendPiece(CArray<char16_t>* pending, const char16_t* text, const char* what) {
    // The count of a filled buffer includes its terminator, so the next piece starts one place
    // before the end. With "ab" held the count is 3; adding "cde" gives at = 2 and length = 3, a
    // new count of 6, and the old terminator is overwritten by the "c".
    const unsigned length = StrLen(text);
    const unsigned at = pending->Count() ? pending->Count() - 1 : 0;
    // The limit counts the terminator as well. A piece that does not fit is dropped whole, while
    // the pieces collected before it stay in the buffer.
    if (at + length + 1 > CHAR_MAX_PENDING_TEXT) {
        LogMsg(LOG_ERROR, "%s: pending text beyond %u words, piece dropped", what,
               unsigned(CHAR_MAX_PENDING_TEXT));
        return;
    }
    // The array grows before Ptr() is read, so the copy goes to the storage of the new size.
    // Copying length + 1 units brings the terminator along and keeps the buffer a finished string
    // after each piece.
    pending->SetCount(at + length + 1);
    MemCopy(pending->Ptr() + at, text, (length + 1) * sizeof(char16_t));
}

// The pending chat text, null when empty; false (logged, emptied) when it is no coded string.
bool TextTakePending(CharCliNotes* notes, const char16_t** text) {
    *text = notes->pendingChat.Count() ? notes->pendingChat.Ptr() : nullptr;
    // Pieces are joined unchecked, so the whole text is validated here, before a handler uses it.
    // An empty buffer is no failure: it gives true with a null text. The pointer given out leads
    // into pendingChat, so callers empty the buffer only after posting.
    if (*text && !TextValidateCoded(*text)) {
        LogMsg(LOG_ERROR, "Invalid coded string received from server");
        notes->pendingChat.SetCount(0);
        return false;
    }
    return true;
}

// Player references in the text become the players' names.
const char16_t* TextResolvePlayers(const char16_t* text) {
    // An empty pending buffer arrives as null and stays null, so callers need no check of their
    // own. Otherwise the parameters from REF1 to REF3 are resolved through
    // CharCliPlayerNameResolve.
    if (!text)
        return nullptr;
    return TextResolveParams(text, TEXT_PARAM_REF1, TEXT_PARAM_REF3, CharCliPlayerNameResolve);
}

// The ignore list is asked by name, so the id must first lead to a player entry. Id 0, an id
// beyond the table and an entry without a name all count as not ignored, and the line is shown.
bool TextPlayerIgnored(CharCliContext* context, uint32_t player) {
    if (!player || player >= context->players.Count())
        return false;
    const char16_t* name = context->players[player].charName;
    return name && FriendIsIgnored(name);
}

// Shared end of both player chat handlers: it takes the pending text, checks the sender, resolves
// names and posts. Once the context exists, each way out leaves pendingChat empty; otherwise the
// next chat line would be appended to this one.
void TextChatFromPlayer(uint32_t player, uint32_t channel, bool variant) {
    CharCliContext* context = CharCliCtx();
    if (!context)
        return;
    CharCliNotes* notes = &context->notes;
    const char16_t* text = nullptr;
    if (!TextTakePending(notes, &text))
        return;
    // Bits of the class mask mark an id that is not a plain player id, so it must not be used as
    // an index into the players table.
    if (player & CHAR_CLASS_BASE_MASK) {
        LogMsg(LOG_ERROR, "Chat line: player %#x is no player id, dropped", unsigned(player));
        notes->pendingChat.SetCount(0);
        return;
    }
    if (TextPlayerIgnored(context, player)) {
        notes->pendingChat.SetCount(0);
        return;
    }
    text = TextResolvePlayers(text);
    if (variant) {
        // Player id 0 names no entry: without an own player the line has no variant.
        const uint32_t sender = player ? player : CharCliOwnPlayerId();
        if (sender && sender < context->players.Count()) {
            // The sender's appearance selects the id appended to the text: 10 when
            // CharCliAppearanceGet(6, ...) is nonzero, else 11. CharCliTitleGetText chooses
            // between the same two ids.
            const uint32_t appearance = context->players[sender].cls.appearance;
            text = TextEncodeAppendId(text, CharCliAppearanceGet(6, appearance) ? 10 : 11);
        }
        const UiMsgChatText notice = {channel, text};
        SvcPostUiRecord(UI_MSG_CHAT_TEXT, notice);
    } else {
        // This form leaves the text without an appended id and passes the player id on, so the
        // receiver can still tell who spoke.
        const UiMsgChatPlayer notice = {channel, text, player};
        SvcPostUiRecord(UI_MSG_CHAR_CHAT_PLAYER, notice);
    }
    // Emptied after the post because the text may still point into this buffer.
    notes->pendingChat.SetCount(0);
}

} // namespace

// Drops half-collected texts, the stored keys and values, and the sounds still held. The title
// tables in the same notes are not touched here; they have their own functions. Clearing
// requestedFiles also lets a file be requested again.
void CharCliTextsReset(CharCliNotes* notes) {
    notes->pendingChat.SetCount(0);
    notes->pendingDialog.SetCount(0);
    notes->effectKeys.SetCount(0);
    notes->requestedFiles.SetCount(0);
    for (HSound sound : notes->sounds) {
        // The stop needs the handle, so it comes before the detach. The list is emptied after the
        // loop so that no detached handle is used again.
        SndStop(sound, TEXT_SOUND_FADE_MS);
        SndDetachHandle(sound);
    }
    notes->sounds.SetCount(0);
    notes->formationValue = notes->partyValue = notes->serverValue = 0;
}

// Linear search by key. The result 0 can mean no notes, an unknown key or a stored value of 0;
// callers cannot tell these apart.
uint32_t CharCliEffectFind(uint32_t key) {
    CharCliNotes* notes = CharCliNotesGet();
    if (!notes)
        return 0;
    for (const CharCliEffectKey& entry : notes->effectKeys)
        if (entry.key == key)
            return entry.value;
    return 0;
}

// The caller starts with *index at 0 and calls until 0 comes back; the index then stays at the
// end. The list is sorted, so an insertion between calls can shift it: with {5, 9} and index 1,
// adding 3 makes the next call return 5 a second time.
uint32_t CharCliPartySearchEnum(uint32_t* index) {
    CharCliContext* context = CharCliCtx();
    if (!context || *index >= context->henchmen.Count())
        return 0;
    return context->henchmen[(*index)++];
}

uint32_t CharCliGetFormationValue() {
    CharCliNotes* notes = CharCliNotesGet();
    return notes ? notes->formationValue : 0;
}

uint32_t CharCliGetPartyValue() {
    CharCliNotes* notes = CharCliNotesGet();
    return notes ? notes->partyValue : 0;
}

// Gives 0 without notes, which is also the value after CharCliTextsReset; the formation and party
// getters behave the same way.
uint32_t CharCliGetServerValue() {
    CharCliNotes* notes = CharCliNotesGet();
    return notes ? notes->serverValue : 0;
}

void CharCliPostNpcDialog(const CharCliNpcDialogEntry& entry) {
    SvcPostUiRecord(UI_MSG_CHAR_NPC_DIALOG, UiMsgCharNpcDialog{.kind = entry.kind,
                                                               .text = entry.text,
                                                               .value = entry.value,
                                                               .value2 = entry.value2});
}

// Pieces gather here until a chat handler takes the whole text, so the append messages must come
// before the chat message they belong to.
void CharCliOnTextAppend(const char16_t* text) {
    if (CharCliNotes* notes = CharCliNotesGet())
        TextAppendPiece(&notes->pendingChat, text, "CharCliOnTextAppend");
}

// Dialog pieces have a buffer of their own, so chat pieces arriving in between do not mix with
// them. CharCliOnAgentDialog consumes it.
void CharCliOnDialogTextAppend(const char16_t* text) {
    if (CharCliNotes* notes = CharCliNotesGet())
        TextAppendPiece(&notes->pendingDialog, text, "CharCliOnDialogTextAppend");
}

// Posts the text with an id appended for the sender's appearance; the Alt handler posts it with
// the player id instead.
void CharCliOnChatPlayer(uint32_t player, uint32_t channel) {
    TextChatFromPlayer(player, channel, true);
}

void CharCliOnChatPlayerAlt(uint32_t player, uint32_t channel) {
    TextChatFromPlayer(player, channel, false);
}

// The speaker's name comes with the message, so no player entry is looked up and the ignore list
// is not asked.
void CharCliOnChatAgent(uint32_t agent, const char16_t* name, uint32_t channel) {
    CharCliNotes* notes = CharCliNotesGet();
    if (!notes)
        return;
    const char16_t* text = nullptr;
    if (!TextTakePending(notes, &text))
        return;
    text = TextResolvePlayers(text);
    const UiMsgChatAgent notice = {channel, text, name, agent, 0};
    SvcPostUiRecord(UI_MSG_CHAR_CHAT_AGENT, notice);
    notes->pendingChat.SetCount(0);
}

void CharCliOnChatNamed(const char16_t* name, const char16_t* tag, uint32_t channel) {
    CharCliNotes* notes = CharCliNotesGet();
    if (!notes)
        return;
    const char16_t* text = nullptr;
    if (!TextTakePending(notes, &text))
        return;
    // An ignored sender's text is not posted, but it still has to leave the buffer, so the
    // clearing below stands outside this branch.
    if (!FriendIsIgnored(name)) {
        text = TextResolvePlayers(text);
        const UiMsgChatNamed notice = {channel, text, name, tag};
        SvcPostUiRecord(UI_MSG_CHAR_CHAT_NAMED, notice);
    }
    notes->pendingChat.SetCount(0);
}

// Turns the controlled character, if there is one, towards the speaker and then posts the
// collected text. Unlike the chat handlers, it does not return on a malformed text: the dialog
// message still goes out, with a null text.
void CharCliOnAgentDialog(uint32_t agent) {
    CharCliContext* context = CharCliCtx();
    if (!context)
        return;
    CharCliNotes* notes = &context->notes;
    if (context->playerControlledChar)
        CharCliFaceAgent(context->playerControlledChar, agent);
    const char16_t* text = notes->pendingDialog.Count() ? notes->pendingDialog.Ptr() : nullptr;
    if (text && !TextValidateCoded(text)) {
        LogMsg(LOG_ERROR, "Invalid coded string received from server");
        text = nullptr;
    }
    SvcPostUiRecord(
        UI_MSG_CHAR_AGENT_DIALOG,
        UiMsgCharAgentDialog{.speaker = CHAR_DIALOG_SPEAKER_CHAR, .agent = agent, .text = text});
    // Reached with a valid, a malformed and an empty text alike, so the next dialog starts with an
    // empty buffer.
    notes->pendingDialog.SetCount(0);
}

void CharCliOnHint(uint32_t hintId, const char16_t* text, uint32_t seconds, uint32_t value,
                   uint32_t value2) {
    // Ids with this bit belong to hints made by the client, so a server hint using one could be
    // confused with them.
    if (hintId & UiMsgHint::HINT_ID_BIT_CLIENT) {
        LogMsg(LOG_ERROR, "CharCliOnHint: hint %#x carries the client's bit, dropped",
               unsigned(hintId));
        return;
    }
    // A server's time too long for the word stays the longest, not a wrapped short one.
    const uint64_t ms = uint64_t(seconds) * 1000 + 500;
    // For example, 3 seconds become 3500 ms. At 4294967 seconds the sum is 4294967500, above the
    // 32-bit maximum of 4294967295, so the maximum is sent instead.
    const UiMsgHint hint = {.hintId = hintId,
                            .text = text,
                            .pictureFileId = value,
                            .milliseconds = uintptr_t(ms > UINT32_MAX ? UINT32_MAX : ms),
                            .kind = value2};
    SvcPostUiRecord(UI_MSG_CHAR_HINT, hint);
}

void CharCliOnHintClose(uint32_t value) {
    CharCliPost(UI_MSG_CHAR_HINT_CLOSE, {value});
}

void CharCliOnFloatText(const char16_t* text, const char16_t* text2, uint32_t kind,
                        uint32_t value) {
    // Empty texts are turned into null, so the receiver has one form of "no text" to handle. The
    // time is not taken from the message; it is fixed at -1.0f, converted to a word like the other
    // floats here.
    const UiMsgMissionFloatText caption = {.text = text && *text ? text : nullptr,
                                           .text2 = text2 && *text2 ? text2 : nullptr,
                                           .kind = kind,
                                           .seconds = CharCliFloatWord(-1.0f),
                                           .color = value};
    SvcPostUiRecord(UI_MSG_MISSION_FLOAT_TEXT, caption);
}

void CharCliOnCinematicEvent(float a, float b) {
    CharCliPost(UI_MSG_CINE_EVENT_70, {CharCliFloatWord(a), CharCliFloatWord(b)});
}

void CharCliOnAgentFloatScaled(float a, float b, uint32_t agent) {
    CharCliPost(UI_MSG_AGENT_FLOAT_SCALED, {CharCliFloatWord(a), CharCliFloatWord(b), agent});
}

// The six words go out in a fixed order: a, b, x, y, plane, extra. The floats are converted to
// words, while plane and extra pass as they are; a receiver reads them by position.
void CharCliOnPointNotice(float a, float b, const AgentPoint& point) {
    CharCliPost(UI_MSG_CHAR_POINT_NOTICE,
                {CharCliFloatWord(a), CharCliFloatWord(b), CharCliFloatWord(point.x),
                 CharCliFloatWord(point.y), point.plane, point.extra});
}

// The count is in fifths: 7 is sent as 1.4. The order is swapped on the way, with value in the
// first word and the scaled count in the second.
void CharCliOnScaledValue(uint32_t count, uint32_t value) {
    CharCliPost(UI_MSG_CHAR_SCALED_VALUE, {value, CharCliFloatWord(float(double(count) / 5.0))});
}

void CharCliOnAccountNotice(const char16_t* text) {
    CharCliPostValue(UI_MSG_CHAR_ACCOUNT_NOTICE, TextPtr(text));
}

void CharCliOnAgentSay(uint32_t agent, const char16_t* name, const char16_t* text, uint32_t kind) {
    SvcPostUiRecord(UI_MSG_CHAR_AGENT_SAY, UiMsgCharAgentSay{agent, name, text, 0, kind});
}

void CharCliOnAgentText(uint32_t agent, const char16_t* text) {
    const UiMsgCharAgentText notice = {.agent = agent, .text = text};
    SvcPostUiRecord(UI_MSG_CHAR_AGENT_TEXT, notice);
}

// The kind selects the message, and the meaning of value depends on it. Kinds above 5 are ignored
// without a log line.
void CharCliOnAgentEvent(uint32_t agent, uint32_t kind, uint32_t value) {
    switch (kind) {
    case 0:
        // The two low bits of value become separate fields but are not shifted down: a value of 3
        // gives materials 1 and flag2 2. Compare flag2 with zero, not with 1.
        SvcPostUiRecord(UI_MSG_CHAR_AGENT_EVENT_40,
                        UiMsgCharStorageOpened{.agent = agent,
                                               .materials = value & 1,
                                               .flag2 = value & 2});
        break;
    case 1:
        SvcPostUiRecord(UI_MSG_CHAR_AGENT_EVENT_40 + 1, UiMsgCharAutoTournOpened{.agent = agent});
        break;
    case 2: {
        const UiMsgCharFeatBoard board = {.agent = agent, .feat = value};
        SvcPostUiRecord(UI_MSG_CHAR_FEAT_BOARD, board);
        break;
    }
    // These kinds are added to the base message number, so the messages 3 to 5 above
    // UI_MSG_CHAR_AGENT_EVENT_40 must keep their order. Agent and value are not passed on.
    case 3:
    case 4:
    case 5:
        CharCliPostValue(UI_MSG_CHAR_AGENT_EVENT_40 + kind, 0);
        break;
    default:
        break;
    }
}

void CharCliOnAgentBit(uint32_t agent, uint32_t bit) {
    CharCliContext* context = CharCliCtx();
    if (!context)
        return;
    const CArray<uint32_t>& bits = context->inventoryBits;
    // The bits are packed 32 to a word: bit 70 is bit 6 of word 2. A bit beyond the stored words
    // counts as not owned, and the bounds test must come first because the array may be shorter.
    const uint32_t owned = bit / 32 < bits.Count() ? (bits[bit / 32] >> (bit % 32)) & 1 : 0;
    SvcPostUiRecord(UI_MSG_CHAR_AGENT_BIT,
                    UiMsgCharAgentBit{.skill = bit, .agent = agent, .owned = owned});
}

// Keeps one entry per key: a known key gets its value replaced, a new one is added.
// CharCliEffectFind and CharCliNotesRemoveAgent stop at the first match and rely on this.
void CharCliOnEffectKey(uint32_t key, uint32_t value) {
    CharCliNotes* notes = CharCliNotesGet();
    if (!notes)
        return;
    bool found = false;
    for (CharCliEffectKey& entry : notes->effectKeys) {
        if (entry.key == key) {
            entry.value = value;
            found = true;
            break;
        }
    }
    if (!found) {
        // The limit applies to new keys alone, so held keys can still be updated when the store is
        // full. A dropped key is not announced either, which keeps the message in step with the
        // store.
        if (notes->effectKeys.Count() >= CHAR_MAX_LIST_ENTRIES) {
            LogMsg(LOG_ERROR, "CharCliOnEffectKey: %u keys held, key %u dropped",
                   unsigned(CHAR_MAX_LIST_ENTRIES), unsigned(key));
            return;
        }
        notes->effectKeys.Add(CharCliEffectKey{key, value});
    }
    CharCliPost(UI_MSG_CHAR_EFFECT_KEY, {key, value});
}

// The agent id is compared with the effect keys. Returning after the removal is enough because
// keys are unique, and the loop never continues over shifted entries.
void CharCliNotesRemoveAgent(uint32_t agent) {
    CharCliNotes* notes = CharCliNotesGet();
    if (!notes)
        return;
    for (unsigned i = 0; i < notes->effectKeys.Count(); ++i) {
        if (notes->effectKeys[i].key == agent) {
            notes->effectKeys.RemoveAt(i);
            return;
        }
    }
}

void CharCliOnHenchmanAdd(uint32_t agent) {
    CharCliContext* context = CharCliCtx();
    if (!context || !CharCliAgentIdOk(agent, "CharCliOnHenchmanAdd"))
        return;
    // The list is kept sorted, which LowerBound needs. The place it finds shows whether the agent
    // is already held and, if not, where to insert it; a duplicate changes nothing and posts
    // nothing.
    const unsigned at = context->henchmen.LowerBound(agent);
    if (at < context->henchmen.Count() && context->henchmen[at] == agent)
        return;
    context->henchmen.InsertAt(at, agent);
    CharCliPost(UI_MSG_CHAR_HENCHMAN_ADDED, {agent});
}

// Stores the value before posting it, so a receiver that calls the getter sees the new one. The
// party and server values below are stored without a message.
void CharCliOnFormationValue(uint32_t value) {
    if (CharCliNotes* notes = CharCliNotesGet()) {
        notes->formationValue = value;
        CharCliPost(UI_MSG_CHAR_FORMATION_VALUE, {value});
    }
}

void CharCliOnPartyValue(uint32_t value) {
    if (CharCliNotes* notes = CharCliNotesGet())
        notes->partyValue = value;
}

void CharCliOnServerValue(uint32_t value) {
    if (CharCliNotes* notes = CharCliNotesGet())
        notes->serverValue = value;
}

// The sorted list remembers what was asked for, so a repeated id starts no second download until
// CharCliTextsReset clears the list.
void CharCliOnFileRequest(uint32_t fileId) {
    CharCliNotes* notes = CharCliNotesGet();
    if (!notes)
        return;
    const unsigned at = notes->requestedFiles.LowerBound(fileId);
    if (at < notes->requestedFiles.Count() && notes->requestedFiles[at] == fileId)
        return;
    // A file beyond the limit is not downloaded at all, since it could not be remembered and each
    // repeat would request it again.
    if (notes->requestedFiles.Count() >= CHAR_MAX_LIST_VALUES) {
        LogMsg(LOG_ERROR, "CharCliOnFileRequest: %u files requested, file %u dropped",
               unsigned(CHAR_MAX_LIST_VALUES), unsigned(fileId));
        return;
    }
    notes->requestedFiles.InsertAt(at, fileId);
    DownloadRequestFiles(1, &fileId, CHAR_FILE_REQUEST_PRIORITY);
}

// Frees the places of ended sounds first, then checks the limit, the file id and the map, and only
// then plays. Without this order, a list full of finished sounds would block new ones.
void CharCliOnSoundAtPoint(const AgentPoint& point, uint32_t fileId) {
    CharCliNotes* notes = CharCliNotesGet();
    if (!notes)
        return;
    // Sounds that ended give their places back.
    for (unsigned i = notes->sounds.Count(); i-- > 0;) {
        // The loop runs from the end because the removal does not keep the order: an entry moved
        // into the freed place comes from a higher index and has already been checked.
        if (!SndIsPlaying(notes->sounds[i])) {
            SndDetachHandle(notes->sounds[i]);
            notes->sounds.RemoveAtUnordered(i);
        }
    }
    if (notes->sounds.Count() >= TEXT_MAX_SOUNDS) {
        LogMsg(LOG_ERROR, "CharCliOnSoundAtPoint: %u sounds held, sound %u dropped",
               unsigned(TEXT_MAX_SOUNDS), unsigned(fileId));
        return;
    }
    if (!fileId || fileId > FILE_MAX_ENCODED_ID) {
        LogMsg(LOG_ERROR, "CharCliOnSoundAtPoint: file id %u is no archive file", unsigned(fileId));
        return;
    }
    // The ground's height needs a map; between maps there is nowhere to play it.
    if (!MapGetCurrent()) {
        LogMsg(LOG_ERROR, "CharCliOnSoundAtPoint: sound %u with no map", unsigned(fileId));
        return;
    }
    char16_t path[FILE_ID_PATH_CHARS];
    FileIdToPath(fileId, path);
    const AgentPoint ground = {point.x, point.y, point.plane, 0};
    // The message carries no height, so it is taken from the map at this point and plane.
    const SndVec3 position = {point.x, point.y, MapGetAltitude(ground, 1.0f)};
    // A sound that could not be started gives a null handle, which must not enter the list, as the
    // loops there pass each entry to the sound functions.
    if (HSound sound = SndPlayAt(path, 1, position, 0.0f))
        notes->sounds.Add(sound);
}

// The preferences are written before the two messages go out, so receivers that read them find the
// new page and flags. The agent is not stored; it goes out with the second message.
void CharCliOnSkillBarReset(uint32_t agent, uint32_t value) {
    PrefSetValue(TEXT_PREF_SKILLBAR_PAGE, value);
    PrefSetValue(TEXT_PREF_SKILLBAR_VALUE, 20);
    for (uint32_t pref = TEXT_PREF_SKILLBAR_FLAG_FIRST; pref <= TEXT_PREF_SKILLBAR_FLAG_LAST;
         ++pref)
        PrefSetFlag(pref, 1);
    CharCliPostValue(UI_MSG_CHAR_SKILLBAR_PAGE, value);
    CharCliPost(UI_MSG_CHAR_SKILLBAR_RESET, {agent});
}

void CharCliOnSkillCapture() {
    CharCliPostValue(UI_MSG_CHAR_SKILL_CAPTURE, 0);
}

void CharCliOnNotice158(uint32_t value1, const char16_t* text, uint32_t value2,
                        const char16_t* text2, uint32_t value3) {
    SvcPostUiRecord(UI_MSG_CHAR_NOTICE_158,
                    UiMsgCharNotice158{value1, text, value2, text2, value3});
}

void CharCliOnNotice6D(const char16_t* name, uint32_t value) {
    const UiMsgCharNotice6D notice = {.value = value, .name = name};
    SvcPostUiRecord(UI_MSG_CHAR_NOTICE_6D, notice);
}
