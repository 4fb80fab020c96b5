/*
 * Keeps recent chat lines in a ring and turns application messages into lines on the chat
 * channels. Between ChatLogCreate and ChatLogDestroy the event system calls ChatLogOnAppMessage,
 * which bounds each message and passes it on by its code. Whispers are filtered, then shown or,
 * until ChatLogEnableWhispers is called, held in s_pendingWhispers. ChatLogShow does not store
 * what it shows; lines enter the ring through ChatLogAddLine. A dump reads the ring back with
 * ChatLogGetLine, has the coded text decoded and writes the file from the decoder's callback.
 */
#include "game/chat/chatlog.h"

#include "os/install/install.h"
#include "os/path.h"
#include "base/rtl/array.h"
#include "base/rtl/err.h"
#include "base/rtl/log.h"
#include "base/rtl/mem.h"
#include "base/rtl/str.h"
#include "base/util/file.h"
#include "event/event.h"
#include "text/coded.h"
#include "text/decode.h"
#include "game/chat/chat.h"
#include "game/chat/chatfilter.h"
#include "game/comm/commcli.h"
#include "game/friend/friend.h"
#include "net/cli/gcaccount.h"
#include "net/cli/gcgame.h"
#include "net/cli/gcportal.h"

#include <cstring>

namespace {

enum : uint32_t {
    CHATLOG_APP_WHISPER = 45,
    CHATLOG_APP_RESULT = 46,
    CHATLOG_APP_ACCOUNT_NOTICE = 47,
    CHATLOG_APP_FRIEND_KEY = 48,
    CHATLOG_APP_NAME_RESULT = 49,
    CHATLOG_APP_COUNT = 50,
};

// Texts the log shows.
enum : uint32_t {
    CHATLOG_TEXT_LINE_BREAK = 2,
    CHATLOG_TEXT_WHISPER = 1645,
    CHATLOG_TEXT_NAME_RESULT = 1890,
    CHATLOG_TEXT_FRIEND_KEY = 1891,
    CHATLOG_TEXT_COUNT = 1892,
    CHATLOG_TEXT_WHISPER_SENT = 1917,
    CHATLOG_TEXT_ACCOUNT_NOTICE = 1925,
    CHATLOG_TEXT_COUNT_HIGH = 1926,
    CHATLOG_TEXT_DUMPED = 37650,
    CHATLOG_TEXT_DUMPS_FULL = 37651,
};
constexpr uint32_t CHATLOG_FLAG_FRIENDS_WHISPER = 85;
constexpr uint32_t CHATLOG_SOUND_FLAGS = 64;
// ChatLogOnResult copies this many characters from each text of a notice, so it must not exceed
// the length of text1 or text2.
constexpr uint32_t CHATLOG_RESULT_NAME_CHARS = 512;

struct ChatLogLine {
    uint32_t type;
    uint64_t time;
    char16_t* text;
};

// Copies share the text pointer, so one holder must free it: ChatLogFreePending for a queued
// whisper, ChatLogOnWhisper for one shown at once.
struct ChatWhisper {
    uint32_t value;
    char16_t sender[CHAT_NAME_CHARS];
    char16_t* text;
};

struct ChatWhisperer {
    char16_t* name;
    uint32_t heardAt;
};

struct ChatLog {
    // The slot the next line goes into. Once the ring is full it holds the oldest line, so reading
    // starts here.
    uint32_t writeIndex = 0;
    uint32_t whispersReady = 0;
    ChatLogLine* lines[CHAT_LOG_LINES] = {};
    CArray<ChatWhisperer> whisperers; // least recently heard first
};
ChatLog* s_log;
// Kept outside ChatLog, so ChatLogDestroy has to free these texts separately.
CArray<ChatWhisper> s_pendingWhispers;

void ChatLogShow(uint32_t channel, const char16_t* coded) {
    CommCliDisplayCoded(channel, coded);
}

void ChatLogFreeLine(ChatLogLine* line) {
    if (line) {
        MemFree(line->text);
        delete line;
    }
}

void ChatLogFreePending() {
    for (ChatWhisper& whisper : s_pendingWhispers)
        MemFree(whisper.text);
    s_pendingWhispers.Clear();
}

// With the flag set, a sender outside the player's party needs a friend record of a fitting
// category; LOCAL_B counts only for a trade partner. A refused whisper returns before the
// whisperer list is touched, so it plays no sound and does not become a reply name.
void ChatLogShowWhisper(const ChatWhisper& whisper) {
    const ChatProcs& procs = ChatGetProcs();
    if (procs.getFlag(CHATLOG_FLAG_FRIENDS_WHISPER) && !procs.isInOwnParty(whisper.sender)) {
        const FriendRecord* record = FriendFindByCharacterName(whisper.sender);
        const bool allowed =
            record &&
            (record->category == FRIEND_CATEGORY_FRIEND ||
             record->category == FRIEND_CATEGORY_LOCAL_A ||
             (record->category == FRIEND_CATEGORY_LOCAL_B && procs.isTradePartner(whisper.sender)));
        if (!allowed)
            return;
    }
    const uint32_t now = procs.clockMs();
    CArray<ChatWhisperer>& whisperers = s_log->whisperers;
    // The unsigned difference stays right when the millisecond clock wraps: now 100 and heardAt
    // 4294967196 give 200. Checking the front is enough, because each sender heard again moves to
    // the end and the list stays ordered by time.
    while (whisperers.Count() && now - whisperers[0].heardAt >= CHAT_WHISPER_FORGET_MS) {
        MemFree(whisperers[0].name);
        whisperers.RemoveAt(0);
    }
    ChatWhisperer entry{nullptr, now};
    for (unsigned index = 0; index < whisperers.Count(); ++index) {
        if (!StrCmp(whisperers[index].name, whisper.sender)) {
            // The name passes to the new entry before its slot goes, so it is neither freed nor
            // copied again.
            entry.name = whisperers[index].name;
            whisperers.RemoveAt(index);
            break;
        }
    }
    // No name means the sender was not heard within CHAT_WHISPER_FORGET_MS, so a running
    // conversation plays the sound only once.
    if (!entry.name) {
        entry.name = StrDup(whisper.sender);
        char16_t path[FILE_ID_PATH_CHARS];
        FileIdToPath(CHAT_WHISPER_SOUND_FILE_ID, path);
        procs.playSound(path, CHATLOG_SOUND_FLAGS);
    }
    whisperers.Add(entry);
    ChatEditAddWhisperer(whisper.sender);
    ChatLogShow(COMM_CHANNEL_WHISPER,
                TextEncode(CHATLOG_TEXT_WHISPER, TEXT_PARAM_LITERAL1, whisper.sender,
                           TEXT_PARAM_LITERAL1 + 1, whisper.text, 0));
}

// The body is a 4-byte value, a name field of fixed size and the text. Refusing anything shorter
// than HEAD also keeps bytes - HEAD from wrapping; an odd last byte is left out, so HEAD + 5 bytes
// give 2 characters.
void ChatLogOnWhisper(const uint8_t* body, uint32_t bytes) {
    constexpr uint32_t HEAD = 4 + CHAT_NAME_CHARS * 2;
    if (bytes < HEAD) {
        LogMsg(LOG_ERROR, "ChatLog: whisper of %u bytes", bytes);
        return;
    }
    ChatWhisper whisper{};
    std::memcpy(&whisper.value, body, 4);
    std::memcpy(whisper.sender, body + 4, sizeof(whisper.sender));
    whisper.sender[CHAT_NAME_CHARS - 1] = 0;
    // The text runs to its terminator or to the end of the message, whichever comes first.
    const uint32_t textChars = (bytes - HEAD) / 2;
    CArray<char16_t> text;
    text.SetCount(textChars + 1);
    if (textChars)
        std::memcpy(text.Ptr(), body + HEAD, textChars * 2);
    text[textChars] = 0;

    // The name is filtered in a copy used only for the test below: a suppressed name drops the
    // whisper, while whisper.sender keeps its spelling for the friend lookup and the reply name.
    char16_t sender[CHAT_NAME_CHARS];
    StrCopy(sender, whisper.sender, CHAT_NAME_CHARS);
    const uint32_t level = ChatGetProcs().getFilterLevel();
    ChatFilterText(sender, level);
    ChatFilterText(text.Ptr(), level);
    if (!sender[0] || !text[0])
        return;
    if (!s_log->whispersReady && s_pendingWhispers.Count() >= CHAT_PENDING_WHISPERS_MAX) {
        LogMsg(LOG_ERROR, "ChatLog: %u whispers wait already, one more dropped",
               s_pendingWhispers.Count());
        return;
    }
    // This copy ends at the first terminator. The queue owns it while the whisper waits; otherwise
    // it is freed right after showing.
    whisper.text = StrDup(text.Ptr());
    if (!s_log->whispersReady) {
        s_pendingWhispers.Add(whisper);
        return;
    }
    ChatLogShowWhisper(whisper);
    MemFree(whisper.text);
}

// A code without a text ends the work before any special case. Codes 118 and 2 also make the name
// a whisper partner; 118 shows its own line before the common one, so two appear, and 123 starts a
// login and shows nothing.
void ChatLogOnResult(const GcNotice& notice) {
    const uint32_t code = notice.value1;
    const uint32_t text = CommCliGetResultText(code);
    if (!text)
        return;
    char16_t name[CHATLOG_RESULT_NAME_CHARS];
    std::memcpy(name, notice.text1, sizeof(name));
    name[CHATLOG_RESULT_NAME_CHARS - 1] = 0;
    char16_t body[CHATLOG_RESULT_NAME_CHARS];
    std::memcpy(body, notice.text2, sizeof(body));
    body[CHATLOG_RESULT_NAME_CHARS - 1] = 0;
    if (code == 118) {
        ChatLogShow(COMM_CHANNEL_INFO,
                    TextEncode(CHATLOG_TEXT_WHISPER_SENT, TEXT_PARAM_LITERAL1, name, 0));
        ChatEditAddWhisperer(name);
    } else if (code == 2) {
        ChatEditAddWhisperer(name);
    } else if (code == 123) {
        GcLogin(nullptr, nullptr, nullptr, nullptr);
        return;
    }
    ChatLogShow(COMM_CHANNEL_INFO,
                TextEncode(text, TEXT_PARAM_NUM1, notice.value2, TEXT_PARAM_LITERAL1, name,
                           TEXT_PARAM_LITERAL1 + 1, body, 0));
}

// T may be an array: for the friend key it is uint8_t[16], so all 16 bytes are required. Copying
// avoids relying on the body's alignment, and a short message leaves out untouched.
template <class T> bool ChatLogLoad(const uint8_t* body, uint32_t bytes, T* out, uint32_t code) {
    if (bytes < sizeof(T)) {
        LogMsg(LOG_ERROR, "ChatLog: application message %u of %u bytes", code, bytes);
        return false;
    }
    std::memcpy(out, body, sizeof(T));
    return true;
}

// Dump file numbers in use, the highest, and the next one to take (0 when all are taken).
uint32_t ChatLogNextDumpNumber(const char16_t* folder) {
    char16_t pattern[PATH_MAX_CHARS];
    StrPrintf(pattern, PATH_MAX_CHARS, u"%s/qv???.txt", folder);
    CArray<PathFoundFile> found;
    PathFindFiles(&found, pattern, PATH_FIND_FILES);
    bool used[CHAT_DUMP_MAX] = {};
    // 0 is the answer for "none free", so it must not be handed out. A name without digits before
    // the dot also reads as 0 and changes nothing.
    used[0] = true;
    uint32_t highest = 0;
    for (const PathFoundFile& entry : found) {
        const char16_t* name = PathGetFileName(entry.path);
        const char16_t* dot = StrChrR(name, u'.');
        if (!dot || dot - name < 5)
            continue;
        const char16_t* digits = dot - 3;
        uint32_t number = 0;
        for (const char16_t* c = digits; c < dot && *c >= u'0' && *c <= u'9'; ++c)
            number = number * 10 + uint32_t(*c - u'0');
        if (number < CHAT_DUMP_MAX) {
            used[number] = true;
            if (number > highest)
                highest = number;
        }
    }
    // Counting on from the highest leaves gaps alone: 1 and 7 in use give 8. Once 999 is in use
    // the lowest gap is taken, so 1, 7, 8 and 999 give 2.
    if (highest + 1 < CHAT_DUMP_MAX)
        return highest + 1;
    for (uint32_t number = 1; number < CHAT_DUMP_MAX; ++number)
        if (!used[number])
            return number;
    return 0;
}

void ChatLogDecoded(uintptr_t, const char16_t* text) {
    ChatLogWriteDump(text);
}

} // namespace

void ChatLogCreate() {
    if (s_log)
        return;
    s_log = new ChatLog;
    EventRegisterHandler(EVENT_APP_MSG, ChatLogOnAppMessage, 0);
}

void ChatLogDestroy() {
    if (!s_log)
        return;
    for (ChatLogLine*& line : s_log->lines) {
        ChatLogFreeLine(line);
        line = nullptr;
    }
    for (ChatWhisperer& whisperer : s_log->whisperers)
        MemFree(whisperer.name);
    delete s_log;
    s_log = nullptr;
    ChatLogFreePending();
    // The same callback and parameter as in ChatLogDump, so a dump still being decoded is
    // cancelled along with the log.
    TextDecodeCancel(ChatLogDecoded, 0);
    EventUnregisterHandler(EVENT_APP_MSG, ChatLogOnAppMessage);
}

bool ChatLogExists() {
    return s_log != nullptr;
}

void ChatLogAddLine(const char16_t* codedText, uint32_t commType) {
    ASSERTMSG(codedText, "text");
    if (!s_log || commType == COMM_CHANNEL_FRIENDS)
        return;
    // The new line is built before the old one is freed, so codedText may even point into the line
    // being replaced.
    auto* line = new ChatLogLine{commType, ChatGetProcs().fileTime(), StrDup(codedText)};
    ChatLogFreeLine(s_log->lines[s_log->writeIndex]);
    s_log->lines[s_log->writeIndex] = line;
    // The mask works only while CHAT_LOG_LINES is a power of two: (511 + 1) & 511 is 0.
    s_log->writeIndex = (s_log->writeIndex + 1) & (CHAT_LOG_LINES - 1);
}

// The returned text belongs to the log and lasts until its slot is overwritten. Positions count
// from writeIndex, so a line added during a walk shifts them and the walk misses one line.
const char16_t* ChatLogGetLine(uint32_t* position, uint32_t* type, uint64_t* time) {
    ASSERTMSG(position, "index");
    ASSERTMSG(type, "type");
    *type = COMM_TYPE_NONE;
    if (time)
        *time = 0;
    if (!s_log)
        return nullptr;
    // Until the ring is full the first positions are empty slots and are passed over. After three
    // lines writeIndex is 3, and position 509 is the first to hit: (509 + 3) & 511 is slot 0.
    for (; *position < CHAT_LOG_LINES; ++*position) {
        const ChatLogLine* line =
            s_log->lines[(*position + s_log->writeIndex) & (CHAT_LOG_LINES - 1)];
        if (line) {
            ++*position;
            *type = line->type;
            if (time)
                *time = line->time;
            return line->text;
        }
    }
    return nullptr;
}

void ChatLogEnableWhispers() {
    if (!s_log)
        return;
    // Set before the loop, so that a whisper coming in meanwhile would be shown directly and not
    // added to the array being walked.
    s_log->whispersReady = 1;
    for (const ChatWhisper& whisper : s_pendingWhispers)
        ChatLogShowWhisper(whisper);
    ChatLogFreePending();
}

void ChatLogDisableWhispers() {
    if (s_log)
        s_log->whispersReady = 0;
}

uint32_t ChatLogPendingWhisperCount() {
    return s_pendingWhispers.Count();
}

// Lines of hidden channels are left out; when nothing remains, no decode starts and no file is
// written.
void ChatLogDump() {
    ASSERTMSG(s_log, "s_log");
    CArray<char16_t> buffer;
    uint32_t position = 0, type = 0;
    while (const char16_t* text = ChatLogGetLine(&position, &type, nullptr)) {
        if (ChatIsChannelHidden(type))
            continue;
        TextBufferAppendCoded(&buffer, text);
        TextBufferAppendId(&buffer, CHATLOG_TEXT_LINE_BREAK);
        TextBufferAppendId(&buffer, CHATLOG_TEXT_LINE_BREAK);
    }
    if (buffer.Count() && buffer[0])
        TextDecode(buffer.Ptr(), ChatLogDecoded, 0);
}

uint32_t ChatLogWriteDump(const char16_t* text) {
    ASSERTMSG(text, "string");
    char16_t userData[PATH_MAX_CHARS], folder[PATH_MAX_CHARS], path[PATH_MAX_CHARS];
    InstallGetUserDataPath(userData, PATH_MAX_CHARS);
    if (!userData[0])
        return 0;
    const unsigned length = StrLen(userData);
    StrPrintf(folder, PATH_MAX_CHARS,
              length && PathIsSlash(userData[length - 1]) ? u"%sChatDumps" : u"%s/ChatDumps",
              userData);
    if (PathCreateDirectory(folder, PATH_CREATE_PARENTS) != PATH_CREATE_OK)
        return 0;
    const uint32_t number = ChatLogNextDumpNumber(folder);
    if (!number) {
        ChatLogShow(COMM_CHANNEL_INFO,
                    TextEncode(CHATLOG_TEXT_DUMPS_FULL, TEXT_PARAM_LITERAL1, folder, 0));
        return 0;
    }
    StrPrintf(path, PATH_MAX_CHARS, u"%s/qv%03u.txt", folder, number);

    // Line feeds become carriage return and line feed; the terminator is written too.
    CArray<uint8_t> bytes;
    // The low byte goes first whatever the machine's byte order, and no byte order mark is
    // written.
    auto put = [&bytes](char16_t ch) {
        uint8_t* p = bytes.Extend(2);
        p[0] = uint8_t(ch);
        p[1] = uint8_t(ch >> 8);
    };
    for (const char16_t* c = text; *c; ++c) {
        if (*c == u'\n')
            put(u'\r');
        put(*c);
    }
    put(0);
    HFile file = FileOpen(path, FILE_OPEN_WRITE | FILE_OPEN_SET_LENGTH, nullptr);
    if (!file)
        return 0;
    FileWrite(file, bytes.Ptr(), bytes.Count());
    HandleClose(file);
    ChatLogShow(COMM_CHANNEL_INFO, TextEncode(CHATLOG_TEXT_DUMPED, TEXT_PARAM_LITERAL1, path, 0));
    return number;
}

void ChatLogOnAppMessage(const EventHdr* hdr, const void* data) {
    if (!s_log || !hdr || !data || hdr->bytes < sizeof(EventAppMsgPayload))
        return;
    EventAppMsgPayload app;
    std::memcpy(&app, data, sizeof(app));
    // The size check above keeps this from wrapping. The length a message claims counts only as
    // far as the event carries it: 5000 claimed with nothing behind the head becomes 0.
    const uint32_t room = hdr->bytes - uint32_t(sizeof(app));
    const uint32_t bytes = app.bytes <= room ? app.bytes : room;
    const uint8_t* body = static_cast<const uint8_t*>(data) + sizeof(app);
    switch (app.code) {
    case CHATLOG_APP_WHISPER:
        ChatLogOnWhisper(body, bytes);
        break;
    case CHATLOG_APP_RESULT: {
        GcNotice notice;
        if (ChatLogLoad(body, bytes, &notice, app.code))
            ChatLogOnResult(notice);
        break;
    }
    case CHATLOG_APP_ACCOUNT_NOTICE: {
        uint32_t value;
        if (ChatLogLoad(body, bytes, &value, app.code) && value)
            ChatLogShow(COMM_CHANNEL_ACCOUNT, TextEncodeId(CHATLOG_TEXT_ACCOUNT_NOTICE));
        break;
    }
    case CHATLOG_APP_FRIEND_KEY: {
        uint8_t key[16];
        GcAccountRecord record;
        if (ChatLogLoad(body, bytes, &key, app.code) && GcGetFriendInfo(key, &record)) {
            record.firstName[GC_CHAR_NAME_CHARS - 1] = 0;
            ChatLogShow(COMM_CHANNEL_INFO, TextEncode(CHATLOG_TEXT_FRIEND_KEY, TEXT_PARAM_LITERAL1,
                                                      record.firstName, 0));
        }
        break;
    }
    case CHATLOG_APP_NAME_RESULT: {
        uint32_t code;
        if (!ChatLogLoad(body, bytes, &code, app.code))
            break;
        // ChatLogLoad has already required 4 bytes, so bytes - 4 cannot wrap. A name that fills
        // all CHAT_NAME_CHARS loses its last character to the terminator.
        const uint32_t nameChars =
            (bytes - 4) / 2 < CHAT_NAME_CHARS ? (bytes - 4) / 2 : CHAT_NAME_CHARS;
        char16_t name[CHAT_NAME_CHARS + 1] = {};
        std::memcpy(name, body + 4, nameChars * 2);
        name[nameChars < CHAT_NAME_CHARS ? nameChars : CHAT_NAME_CHARS - 1] = 0;
        const uint32_t text = code ? CommCliGetResultText(code) : CHATLOG_TEXT_NAME_RESULT;
        if (text)
            ChatLogShow(COMM_CHANNEL_INFO, TextEncode(text, TEXT_PARAM_LITERAL1, name, 0));
        break;
    }
    case CHATLOG_APP_COUNT: {
        uint32_t count;
        if (!ChatLogLoad(body, bytes, &count, app.code))
            break;
        ChatLogShow(COMM_CHANNEL_INFO, TextEncode(CHATLOG_TEXT_COUNT, TEXT_PARAM_NUM1, count, 0));
        if (count >= 30)
            ChatLogShow(COMM_CHANNEL_INFO, TextEncodeId(CHATLOG_TEXT_COUNT_HIGH));
        break;
    }
    default:
        break;
    }
}
