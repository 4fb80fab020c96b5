// Crash dialog on a text console. It may run inside a crash report: it keeps to the stack,
// the console and the report formatter.

#include "os/errdump/crashdlg.h"

#include "os/errdump/errdump.h"
#include "os/errdump/format.h"
#include "platform/window/console.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace errcrashdlg {

// Text indexes.
enum : uint32_t {
    TEXT_SEND = 0,
    TEXT_CANCEL = 1,
    TEXT_EXPLAIN = 2,
    TEXT_ASSIST = 3,
    TEXT_NOTES = 4,
    TEXT_REPLY = 5,
    TEXT_SENT = 6,
    TEXT_FAILED = 7,
    TEXT_COUNTDOWN = 8,
    TEXT_DETAILS = 9,
};

// The choices keep their numbers while others are hidden.
enum : uint32_t {
    CHOICE_SEND = 1,
    CHOICE_CANCEL = 2,
    CHOICE_DETAILS = 3,
    CHOICE_REPLY = 4,
    CHOICE_NOTES = 5,
};

constexpr uint32_t NOTES_CHARS = 512;
constexpr uint32_t POLL_MS = 50;
constexpr const char* COUNTDOWN_DEFAULT = "Cancel send:%u";

struct DialogState {
    ConConsole* console;
    const ErrCrashDialogInfo* info;
    uint32_t attempts;
    bool sendShown;
    bool cancelShown;
    bool detailsShown; // the details choice; gone once the report was shown
    bool replyShown;
    bool notesEnabled;
    bool includeReply;
    char notes[NOTES_CHARS * 4 + 1];
};

const char* Text(uint32_t index) {
    const char* text = ErrGetDialogText(index);
    return text ? text : "";
}

// A control's text without its keyboard mnemonic ("&Send" shows as "Send", "&&" as "&").
void Plain(char* out, size_t capacity, const char* text) {
    size_t n = 0;
    for (; *text && n + 1 < capacity; ++text) {
        if (*text == '&') {
            if (text[1] != '&')
                continue;
            ++text;
        }
        out[n++] = *text;
    }
    out[n] = 0;
}

void Write(DialogState* state, const char* text) {
    ConWrite(state->console, text);
}

void WriteLine(DialogState* state, const char* text) {
    char plain[1024];
    Plain(plain, sizeof plain, text);
    Write(state, plain);
    Write(state, "\n");
}

void WriteChoice(DialogState* state, uint32_t choice, const char* prefix, const char* text) {
    char plain[512], line[600];
    Plain(plain, sizeof plain, text);
    ErrFormat(line, sizeof line, "  %u) %s%s\n", choice, prefix, plain);
    Write(state, line);
}

void ShowMenu(DialogState* state) {
    Write(state, "\n");
    if (state->sendShown)
        WriteChoice(state, CHOICE_SEND, "", Text(TEXT_SEND));
    if (state->cancelShown)
        WriteChoice(state, CHOICE_CANCEL, "", Text(TEXT_CANCEL));
    if (state->detailsShown)
        WriteChoice(state, CHOICE_DETAILS, "", Text(TEXT_DETAILS));
    if (state->replyShown)
        WriteChoice(state, CHOICE_REPLY, state->includeReply ? "[x] " : "[ ] ", Text(TEXT_REPLY));
    if (state->notesEnabled) {
        WriteChoice(state, CHOICE_NOTES, "", Text(TEXT_NOTES));
        if (state->notes[0]) {
            Write(state, "     ");
            Write(state, state->notes);
            Write(state, "\n");
        }
    }
    Write(state, "> ");
}

// The report as it stands in its buffer (the details box).
void ShowDetails(DialogState* state) {
    const ErrCrashDialogInfo* info = state->info;
    state->detailsShown = false;
    Write(state, "\n");
    if (info->reportText && info->reportCapacity) {
        // The report is bounded by its buffer, not by its terminator. Log lines and notes may
        // carry outside text.
        ConWriteVisible(state->console, info->reportText,
                        strnlen(info->reportText, info->reportCapacity));
    }
    Write(state, "\n");
}

// Reads the notes: lines up to an empty one, at most 512 characters in all.
void ReadNotes(DialogState* state) {
    WriteLine(state, Text(TEXT_NOTES));
    state->notes[0] = 0;
    size_t bytes = 0;
    uint32_t chars = 0;
    char line[CON_BUFFER_BYTES];
    while (ConReadLine(state->console, line, sizeof line, -1) == CON_READ_LINE && line[0]) {
        const char* source = line;
        if (bytes && chars + 2 <= NOTES_CHARS) {
            std::memcpy(state->notes + bytes, "\r\n", 2);
            bytes += 2;
            chars += 2;
        }
        for (; *source && chars < NOTES_CHARS; ++chars) {
            // One character: its lead byte and at most three continuation bytes. Stray
            // continuation bytes beyond those count as characters of their own, so the
            // notes never outgrow four bytes a character.
            size_t n = 1;
            while (n < 4 && (uint8_t(source[n]) & 0xC0) == 0x80)
                ++n;
            std::memcpy(state->notes + bytes, source, n);
            bytes += n;
            source += n;
        }
        state->notes[bytes] = 0;
    }
}

void WriteCountdown(DialogState* state, uint32_t seconds) {
    char text[256], line[300];
    ErrFormatUnsigneds(text, sizeof text, Text(TEXT_COUNTDOWN), COUNTDOWN_DEFAULT, 1, seconds);
    ErrFormat(line, sizeof line, "\r  %u) %s   ", CHOICE_SEND, text);
    Write(state, line);
}

// Sends the report and waits for the sender, counting down. True when the dialog is to end.
bool Send(DialogState* state, uint32_t deadlineMs, ErrDialogResult* result) {
    const ErrCrashDialogInfo* info = state->info;
    ++state->attempts;
    state->replyShown = false;
    state->cancelShown = false;
    state->notesEnabled = false;
    uint32_t exitCode = 1;
    HErrMailSender sender = ErrMailReport(info->title, 0, info->kind, info->file, info->line,
                                          state->notes, info->reportCapacity, info->reportText,
                                          false, state->includeReply, &exitCode);
    const int64_t deadline = ConNowMs() + deadlineMs;
    uint32_t shown = UINT32_MAX;
    bool finished = !sender;
    while (!finished) {
        const int64_t left = deadline - ConNowMs();
        const uint32_t seconds = left > 0 ? uint32_t((left + 999) / 1000) : 0;
        if (seconds != shown) {
            WriteCountdown(state, seconds);
            shown = seconds;
        }
        if (ErrMailPoll(sender, &exitCode)) {
            finished = true;
            break;
        }
        if (left <= 0) {
            exitCode = 1;
            break;
        }
        char line[CON_BUFFER_BYTES];
        const ConReadResult read = ConReadLine(state->console, line, sizeof line, POLL_MS);
        if (read == CON_READ_TIMEOUT)
            continue;
        if (read == CON_READ_LINE && line[0] && line[0] != '0' + CHOICE_SEND)
            continue;
        // The send choice again, or the console gone: the dialog ends and the sender stops.
        ErrMailClose(sender);
        Write(state, "\n");
        *result = ERR_DIALOG_SEND_STOPPED;
        return true;
    }
    if (sender)
        ErrMailClose(sender);
    state->sendShown = false; // no second attempt
    Write(state, "\n");
    if (finished && exitCode == 0) {
        WriteLine(state, Text(TEXT_SENT));
        *result = ERR_DIALOG_SENT;
        return true;
    }
    WriteLine(state, Text(TEXT_FAILED));
    *result = ERR_DIALOG_SEND_FAILED;
    return false;
}

} // namespace errcrashdlg
using namespace errcrashdlg;

ErrDialogResult ErrCrashDialogRun(ConConsole* console, const ErrCrashDialogInfo* info,
                                  uint32_t deadlineMs) {
    static_assert(sizeof(DialogState) < 4096, "the dialog runs on a crash report's stack");
    DialogState state = {};
    state.console = console;
    state.info = info;
    state.sendShown = state.cancelShown = state.detailsShown = true;
    state.replyShown = state.notesEnabled = state.includeReply = true;

    char title[300];
    ErrFormat(title, sizeof title, "\n*** %s ***\n", info->title ? info->title : "");
    Write(&state, title);
    WriteLine(&state, Text(TEXT_EXPLAIN));
    WriteLine(&state, Text(TEXT_ASSIST));

    ErrDialogResult result = ERR_DIALOG_CLOSED;
    for (;;) {
        ShowMenu(&state);
        char line[CON_BUFFER_BYTES];
        if (ConReadLine(console, line, sizeof line, -1) != CON_READ_LINE)
            break; // the close command
        uint32_t choice = 0;
        if (!line[0]) {
            // Enter presses the default choice; with none left it closes the dialog.
            if (!state.sendShown)
                break;
            choice = CHOICE_SEND;
        } else if (line[0] >= '1' && line[0] <= '5' && !line[1]) {
            choice = uint32_t(line[0] - '0');
        }
        if (choice == CHOICE_SEND && state.sendShown) {
            if (Send(&state, deadlineMs, &result))
                break;
        } else if (choice == CHOICE_CANCEL && state.cancelShown) {
            break;
        } else if (choice == CHOICE_DETAILS && state.detailsShown) {
            ShowDetails(&state);
        } else if (choice == CHOICE_REPLY && state.replyShown) {
            state.includeReply = !state.includeReply;
        } else if (choice == CHOICE_NOTES && state.notesEnabled) {
            ReadNotes(&state);
        }
    }
    Write(&state, "\n");
    return result;
}

void ErrCrashDialogConsole(const ErrCrashDialogInfo* info) {
    ConConsole console;
    if (!ConOpenTerminal(&console))
        return;
    ErrCrashDialogRun(&console, info, ERR_MAIL_TIMEOUT_MS);
    ConClose(&console);
}
