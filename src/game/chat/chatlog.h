// The chat log: the last 512 chat lines with their channel and time, for refilling the chat
// window and for dumps to numbered text files; and the account server's whispers and chat
// notices, filtered and shown through the communication client.
#pragma once

#include <cstdint>

struct EventHdr;

constexpr uint32_t CHAT_LOG_LINES = 512;
constexpr uint32_t CHAT_DUMP_MAX = 1000;
constexpr uint32_t CHAT_WHISPER_FORGET_MS = 180000;
constexpr uint32_t CHAT_WHISPER_SOUND_FILE_ID = 152357;
// Whispers kept while the game view is not ready; a flood beyond this is dropped.
constexpr uint32_t CHAT_PENDING_WHISPERS_MAX = CHAT_LOG_LINES;

void ChatLogCreate();
void ChatLogDestroy();
bool ChatLogExists();
void ChatLogAddLine(const char16_t* codedText, uint32_t commType);
// The next stored line at or after *position (counted from the oldest), advancing it; at the
// end null, type COMM_TYPE_NONE and time 0.
const char16_t* ChatLogGetLine(uint32_t* position, uint32_t* type, uint64_t* time);
void ChatLogEnableWhispers();
void ChatLogDisableWhispers();
uint32_t ChatLogPendingWhisperCount();
// Builds the log's text and writes it to the next free "qv%03u.txt" of the dump folder once it
// is decoded.
void ChatLogDump();
// Writes decoded text to the next dump file; the file's number, 0 when nothing was written.
uint32_t ChatLogWriteDump(const char16_t* text);

void ChatLogOnAppMessage(const EventHdr* hdr, const void* data);
