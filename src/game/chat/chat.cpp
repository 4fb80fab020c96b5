/*
 * Holds what the chat window remembers between uses: sent lines with a recall cursor, unfinished
 * text, recent whisper partners and a packed set of names for completion. It all lives in one
 * static record, and questions to other services go through a replaceable table of procedures. A
 * rebuild of the completion set gathers names from partners, party, friends and guild, and posts a
 * message when the packed result differs from the previous one. Rebuilds take effect only while
 * tracking is on, which ChatEditBeginUpdate and ChatEditEndUpdate control. ChatInit fills the
 * fragments, which reading them back relies on.
 */
#include "game/chat/chat.h"

#include "base/rtl/array.h"
#include "base/rtl/err.h"
#include "base/rtl/log.h"
#include "base/rtl/mem.h"
#include "base/rtl/str.h"
#include "base/rtl/time.h"
#include "event/event.h"
#include "sound/snd.h"
#include "text/coded.h"
#include "game/chat/chatlog.h"
#include "game/comm/commcli.h"
#include "game/friend/friend.h"
#include "pref/pref.h"
#include "game/svc/svc.h"

#include <cstring>

namespace {

constexpr uint32_t CHAT_NAME_TEXT = 8;

// Hiding preferences by communication type.
constexpr uint32_t s_chatHidePref[COMM_TYPES] = {
    4,
    9,
    CHAT_PREF_NONE,
    8,
    CHAT_PREF_NONE,
    CHAT_PREF_NONE,
    6,
    CHAT_PREF_NONE,
    CHAT_PREF_NONE,
    7,
    CHAT_PREF_NONE,
    9,
    10,
    CHAT_PREF_NONE,
    CHAT_PREF_NONE,
};

void ChatLogOnce(bool* logged, const char* what) {
    if (!*logged) {
        *logged = true;
        LogMissingService("Chat: no %s service; nobody is listed", what);
    }
}
// Callers must expect null; ChatRebuildCompletion swaps in a valid string before it compares
// names.
const char16_t* ChatNullOwnName() {
    return nullptr;
}
void ChatNullParty(ChatNameProc, void*) {
    static bool s_logged;
    ChatLogOnce(&s_logged, "party");
}
void ChatNullGuild(ChatNameProc, void*) {
    static bool s_logged;
    ChatLogOnce(&s_logged, "guild");
}
bool ChatNullInParty(const char16_t*) {
    static bool s_logged;
    ChatLogOnce(&s_logged, "party");
    return false;
}
bool ChatNullTradePartner(const char16_t*) {
    static bool s_logged;
    ChatLogOnce(&s_logged, "trade");
    return false;
}
void ChatPlaySound(const char16_t* path, uint32_t flags) {
    if (HSound sound = SndPlay(path, flags))
        HandleClose(sound);
}
uint32_t ChatClockMs() {
    return TimeGetClockMs();
}
uint64_t ChatFileTime() {
    return TimeGetClockFileTime();
}
constexpr ChatProcs CHAT_DEFAULT_PROCS = {
    .ownName = ChatNullOwnName,
    .enumPartyNames = ChatNullParty,
    .enumGuildMembers = ChatNullGuild,
    .isInOwnParty = ChatNullInParty,
    .isTradePartner = ChatNullTradePartner,
    .getFlag = PrefGetFlag,
    .getFilterLevel = PrefGetChatFilterLevel,
    .playSound = ChatPlaySound,
    .clockMs = ChatClockMs,
    .fileTime = ChatFileTime,
};
// Never null, as ChatSetProcs replaces null with the defaults. The pointer is kept, not a copy, so
// an installed record must outlive its use, and later changes to its fields take effect at once.
const ChatProcs* s_chatProcs = &CHAT_DEFAULT_PROCS;

struct ChatEditState {
    CArray<char16_t*> history; // oldest first
    int32_t cursor = -1;       // -1 outside, else the index of the entry after it
    // Index of the line sent or repeated last, -1 when there is none; it decides where recall
    // starts.
    int32_t lastLine = -1;
    CArray<char16_t> fragmentMessage;
    CArray<char16_t> fragmentWhisperName;
    bool messageFocus = false;
    bool whisperFocus = false;
    CArray<char16_t*> whisperers; // most recent first
    bool tracking = false;
    CArray<char16_t> completion;

    ~ChatEditState();
};
ChatEditState s_chatEdit;

// The strings are separate StrDup allocations that the array does not free, so each removal has to
// pair with MemFree.
void ChatFreeList(CArray<char16_t*>* list) {
    for (char16_t* text : *list)
        MemFree(text);
    list->Clear();
}

ChatEditState::~ChatEditState() {
    ChatFreeList(&history);
    ChatFreeList(&whisperers);
}

void ChatEmptyHistory() {
    ChatFreeList(&s_chatEdit.history);
    s_chatEdit.cursor = -1;
    s_chatEdit.lastLine = -1;
}

// The terminator is stored too, so even an empty text leaves a count of 1, which the asserts in
// the ChatEditSet functions rely on.
void ChatSetFragment(CArray<char16_t>* fragment, const char16_t* text) {
    fragment->Clear();
    fragment->AddArray(text, StrLen(text) + 1);
}

bool ChatIsWhiteSpace(char16_t ch) {
    return ch == u'\t' || ch == u'\n' || ch == u'\v' || ch == u'\f' || ch == u'\r' || ch == u' ';
}

struct ChatCompletionBuild {
    CArray<char16_t>* set;
    const char16_t* ownName;
};

void ChatCompletionAdd(CArray<char16_t>* set, const char16_t* name) {
    const char16_t* coded = TextEncode(CHAT_NAME_TEXT, TEXT_PARAM_LITERAL1, name, 0);
    set->AddArray(coded, StrLen(coded) + 1);
}

// The own name is not compared here, since the party enumeration is required to exclude the
// player.
void ChatCompletionAddPartyName(void* context, const char16_t* name, uint32_t) {
    auto* build = static_cast<ChatCompletionBuild*>(context);
    char16_t copy[CHAT_NAME_CHARS * 2];
    ChatCopyName(copy, name, CHAT_NAME_CHARS * 2);
    ChatCompletionAdd(build->set, copy);
}

void ChatCompletionAddOnline(void* context, const char16_t* name, uint32_t status) {
    auto* build = static_cast<ChatCompletionBuild*>(context);
    if (status && StrCmp(name, build->ownName))
        ChatCompletionAdd(build->set, name);
}

// Builds a fresh set in the order partners, party, friends, guild. A name known to two sources is
// added twice, as nothing here looks for duplicates.
void ChatRebuildCompletion() {
    if (!s_chatEdit.tracking)
        return;
    CArray<char16_t> set;
    const char16_t* own = s_chatProcs->ownName();
    ChatCompletionBuild build{&set, own ? own : u""};
    for (const char16_t* name : s_chatEdit.whisperers)
        if (StrCmp(name, build.ownName))
            ChatCompletionAdd(&set, name);
    s_chatProcs->enumPartyNames(ChatCompletionAddPartyName, &build);
    uint32_t cursor = 0;
    while (const FriendRecord* record = FriendEnum(&cursor))
        ChatCompletionAddOnline(&build, record->characterName, record->status);
    s_chatProcs->enumGuildMembers(ChatCompletionAddOnline, &build);

    // The packed units are compared, so the same names in another order count as a change. This
    // must come before completion is overwritten.
    const bool changed =
        set.Count() != s_chatEdit.completion.Count() ||
        (set.Count() && std::memcmp(set.Ptr(), s_chatEdit.completion.Ptr(), set.Bytes()));
    const bool eitherNonEmpty = set.Count() || s_chatEdit.completion.Count();
    s_chatEdit.completion.Clear();
    s_chatEdit.completion.AddArray(set.Ptr(), set.Count());
    // The message carries the address of the static array, not a copy, so a receiver that reads it
    // later sees the contents of that moment.
    if (changed && eitherNonEmpty)
        SvcPostUiValue(UI_MSG_CHAT_EDIT_CHANGED,
                       reinterpret_cast<uintptr_t>(&s_chatEdit.completion));
}

// Places an outside cursor after the line added last, or at the end.
void ChatPlaceCursor() {
    if (s_chatEdit.cursor >= 0)
        return;
    // With lines A, B, C and lastLine 1 the cursor becomes 2: the older direction yields B, the
    // newer one C.
    s_chatEdit.cursor =
        s_chatEdit.lastLine >= 0 ? s_chatEdit.lastLine + 1 : int32_t(s_chatEdit.history.Count());
}

} // namespace

void ChatSetProcs(const ChatProcs* procs) {
    s_chatProcs = procs ? procs : &CHAT_DEFAULT_PROCS;
}

const ChatProcs& ChatDefaultProcs() {
    return CHAT_DEFAULT_PROCS;
}

const ChatProcs& ChatGetProcs() {
    return *s_chatProcs;
}

void ChatOnFriendChange(const EventHdr* hdr, const void* data) {
    if (!hdr || !data || hdr->bytes < sizeof(EventAppMsgPayload))
        return;
    EventAppMsgPayload app;
    std::memcpy(&app, data, sizeof(app));
    if (app.code == 38 || app.code == 44)
        ChatRebuildCompletion();
}

void ChatInit() {
    if (!ChatLogExists())
        ChatLogCreate();
    ChatFreeList(&s_chatEdit.whisperers);
    ChatEmptyHistory();
    ChatRebuildCompletion();
    // Removing the handler first keeps a repeated ChatInit from registering it twice.
    EventUnregisterHandler(EVENT_APP_MSG, ChatOnFriendChange);
    EventRegisterHandler(EVENT_APP_MSG, ChatOnFriendChange, 0);
    ChatSetFragment(&s_chatEdit.fragmentMessage, u"");
    ChatSetFragment(&s_chatEdit.fragmentWhisperName, u"");
    s_chatEdit.messageFocus = s_chatEdit.whisperFocus = false;
}

void ChatTerm() {
    ChatLogDestroy();
    ChatFreeList(&s_chatEdit.whisperers);
    ChatEmptyHistory();
    // If tracking is still on, this posts the set without the whisper partners just freed.
    ChatRebuildCompletion();
    EventUnregisterHandler(EVENT_APP_MSG, ChatOnFriendChange);
}

uint32_t ChatGetChannelHidePref(uint32_t commType) {
    return commType < COMM_TYPES ? s_chatHidePref[commType] : CHAT_PREF_NONE;
}

bool ChatIsChannelHidden(uint32_t commType) {
    const uint32_t pref = ChatGetChannelHidePref(commType);
    return pref != CHAT_PREF_NONE && s_chatProcs->getFlag(pref);
}

// Copies word by word, each with the white space before it, and stops at a word that starts with a
// bracket. "Two Words [Guild] more" gives "Two Words", while "A(b) c" stays whole because its
// bracket is inside a word.
void ChatCopyName(char16_t* dest, const char16_t* source, unsigned destCharCount) {
    ASSERTMSG(dest, "dest");
    ASSERTMSG(source, "source");
    ASSERTMSG(destCharCount, "destCharCount");
    unsigned length = 0;
    unsigned kept = 0; // length without the white space after the last copied word
    const char16_t* p = source;
    while (*p) {
        const char16_t* space = p;
        while (*p && ChatIsWhiteSpace(*p))
            ++p;
        if (!*p || *p == u'(' || *p == u'[')
            break;
        while (*p && !ChatIsWhiteSpace(*p))
            ++p;
        // Room for the terminator is kept: with destCharCount 5 at most 4 characters are stored,
        // while the rest of the source is still walked.
        for (const char16_t* c = space; c < p && length + 1 < destCharCount; ++c)
            dest[length++] = *c;
        kept = length;
    }
    dest[kept] = 0;
}

void ChatEditAddHistory(const char16_t* text) {
    ASSERTMSG(text, "text");
    ASSERTMSG(text[0], "length");
    CArray<char16_t*>& history = s_chatEdit.history;
    // Sending a recalled line unchanged adds nothing; it only marks that entry as the place where
    // the next recall starts.
    if (s_chatEdit.cursor > 0 && !StrCmp(history[unsigned(s_chatEdit.cursor - 1)], text)) {
        s_chatEdit.lastLine = s_chatEdit.cursor - 1;
        return;
    }
    history.Add(StrDup(text));
    if (history.Count() > CHAT_HISTORY_LINES) {
        MemFree(history[0]);
        history.RemoveAt(0);
        // Dropping the oldest line shifts the entries down by one, so the cursor follows to stay
        // on the same text.
        if (s_chatEdit.cursor > 0)
            --s_chatEdit.cursor;
    }
    s_chatEdit.lastLine = int32_t(history.Count()) - 1;
}

// The first call only places the cursor, so it returns the last line itself. With A, B, C the
// cursor goes 3, 2, 1 and the results are C, B, A; at 1 it stays and A repeats. An empty history
// gives cursor 0 and null.
const char16_t* ChatEditHistoryOlder() {
    if (s_chatEdit.cursor < 0)
        ChatPlaceCursor();
    else if (s_chatEdit.cursor >= 2)
        --s_chatEdit.cursor;
    return s_chatEdit.cursor > 0 ? s_chatEdit.history[unsigned(s_chatEdit.cursor - 1)] : nullptr;
}

const char16_t* ChatEditHistoryNewer() {
    ChatPlaceCursor();
    if (unsigned(s_chatEdit.cursor) < s_chatEdit.history.Count())
        return s_chatEdit.history[unsigned(s_chatEdit.cursor++)];
    return nullptr;
}

void ChatEditUnlinkFragment() {
    s_chatEdit.cursor = -1;
}

void ChatEditSaveMessage(const char16_t* text, bool hadFocus) {
    ASSERTMSG(text, "text");
    ChatSetFragment(&s_chatEdit.fragmentMessage, text);
    s_chatEdit.messageFocus = hadFocus;
}

void ChatEditSaveWhisperName(const char16_t* text, bool hadFocus) {
    ASSERTMSG(text, "text");
    ChatSetFragment(&s_chatEdit.fragmentWhisperName, text);
    s_chatEdit.whisperFocus = hadFocus;
}

bool ChatEditSetMessage(CArray<char16_t>* text) {
    ASSERTMSG(text, "text");
    ASSERTMSG(s_chatEdit.fragmentMessage.Count(), "s_fragmentMessage.Count()");
    text->Assign(s_chatEdit.fragmentMessage.Ptr(), s_chatEdit.fragmentMessage.Count());
    return s_chatEdit.messageFocus;
}

bool ChatEditSetWhisperName(CArray<char16_t>* text) {
    ASSERTMSG(text, "text");
    ASSERTMSG(s_chatEdit.fragmentWhisperName.Count(), "s_fragmentWhisperName.Count()");
    text->Assign(s_chatEdit.fragmentWhisperName.Ptr(), s_chatEdit.fragmentWhisperName.Count());
    return s_chatEdit.whisperFocus;
}

void ChatEditBeginUpdate() {
    s_chatEdit.tracking = true;
    ChatRebuildCompletion();
}

void ChatEditEndUpdate() {
    s_chatEdit.tracking = false;
}

void ChatEditAddWhisperer(const char16_t* name) {
    if (!s_chatEdit.tracking || !name)
        return;
    CArray<char16_t*>& list = s_chatEdit.whisperers;
    for (unsigned index = 0; index < list.Count(); ++index) {
        // A known partner only moves to the front. No rebuild happens, so the new order reaches
        // the completion set at the next one.
        if (!StrCmp(list[index], name, CHAT_NAME_CHARS)) {
            char16_t* entry = list[index];
            list.RemoveAt(index);
            list.InsertAt(0, entry);
            return;
        }
    }
    unsigned index;
    if (list.Count() >= CHAT_WHISPER_PARTNERS) {
        index = list.Count() - 1;
        MemFree(list[index]);
        list[index] = StrDup(name);
    } else {
        index = list.Add(StrDup(name));
    }
    // The set is built while the new name is still last; the move to the front below shows only in
    // a later rebuild.
    ChatRebuildCompletion();
    char16_t* entry = list[index];
    list.RemoveAt(index);
    list.InsertAt(0, entry);
}

// The pointer belongs to the list and dies when that partner is evicted or the list is freed, so
// callers should not keep it.
const char16_t* ChatEditGetActive() {
    return s_chatEdit.whisperers.Count() ? s_chatEdit.whisperers[0] : nullptr;
}

void ChatEditNotify() {
    ChatRebuildCompletion();
}

void ChatEditGetPackedText(CArray<char16_t>* packed) {
    ASSERTMSG(packed, "packedEncodedTextSet");
    packed->Assign(s_chatEdit.completion.Ptr(), s_chatEdit.completion.Count());
}
