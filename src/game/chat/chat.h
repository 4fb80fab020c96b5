// The state behind the chat window: which channels the player hides, the history of sent
// lines, the edit line's saved fragments, the recent whisper partners and the names offered to
// complete a whisper name. Also starts and stops the chat log. Interactive thread only.
#pragma once

#include <cstdint>

template <class T> class CArray;
struct EventHdr;

constexpr uint32_t COMM_TYPES = 15;
constexpr uint32_t COMM_TYPE_NONE = 15;
constexpr uint32_t CHAT_HISTORY_LINES = 50;
constexpr uint32_t CHAT_WHISPER_PARTNERS = 8;
constexpr uint32_t CHAT_NAME_CHARS = 20;
// The flag preference that hides nothing (one past the last flag preference).
constexpr uint32_t CHAT_PREF_NONE = 93;

constexpr uint32_t UI_MSG_CHAT_EDIT_CHANGED = 0x1000007d; // the packed completion set

void ChatInit();
void ChatTerm();
bool ChatIsChannelHidden(uint32_t commType);
uint32_t ChatGetChannelHidePref(uint32_t commType);
// Copies a displayed name without its "(..." or "[..." suffix words.
void ChatCopyName(char16_t* dest, const char16_t* source, unsigned destCharCount);

void ChatEditAddHistory(const char16_t* text);
const char16_t* ChatEditHistoryOlder();
const char16_t* ChatEditHistoryNewer();
void ChatEditUnlinkFragment();
void ChatEditSaveMessage(const char16_t* text, bool hadFocus);
void ChatEditSaveWhisperName(const char16_t* text, bool hadFocus);
bool ChatEditSetMessage(CArray<char16_t>* text);
bool ChatEditSetWhisperName(CArray<char16_t>* text);
void ChatEditBeginUpdate();
void ChatEditEndUpdate();
void ChatEditAddWhisperer(const char16_t* name);
const char16_t* ChatEditGetActive();
void ChatEditNotify();
void ChatEditGetPackedText(CArray<char16_t>* packed);

using ChatNameProc = void (*)(void* context, const char16_t* name, uint32_t status);
// What the chat asks of the services and settings around it.
// Installed by the assembly (`main/seams_clients.cpp`, with the party, guild and trade answers);
// tests install their own. The default is `CHAT_DEFAULT_PROCS` in `chat.cpp`: the real calls,
// except `ownName`, `enumPartyNames`, `enumGuildMembers`, `isInOwnParty`, `isTradePartner`, whose
// answers are "nobody" (logged once).
struct ChatProcs {
    const char16_t* (*ownName)();
    // Characters of the own party whose member flag has bit 0, the player excluded.
    void (*enumPartyNames)(ChatNameProc proc, void* context);
    void (*enumGuildMembers)(ChatNameProc proc, void* context);
    bool (*isInOwnParty)(const char16_t* characterName);
    bool (*isTradePartner)(const char16_t* characterName);
    uint32_t (*getFlag)(uint32_t flagPref);
    uint32_t (*getFilterLevel)();
    void (*playSound)(const char16_t* path, uint32_t flags);
    uint32_t (*clockMs)();
    uint64_t (*fileTime)();
};
void ChatSetProcs(const ChatProcs* procs);
const ChatProcs& ChatGetProcs();
// The defaults: the real preferences, sound and clocks; nobody for the services.
const ChatProcs& ChatDefaultProcs();

void ChatOnFriendChange(const EventHdr* hdr, const void* data);
