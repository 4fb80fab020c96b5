// The crash-report mailer: a minimal SMTP dialogue without authentication, on a thread of its
// own so that the dialog can count down and give up.
#include "os/errdump/errdump.h"

#include "base/rtl/log.h"

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>
#include <netdb.h>
#include <netinet/in.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr uint32_t MAIL_ADDRESS_BYTES = 128;
constexpr uint32_t MAIL_LIST_BYTES = 1024;
constexpr uint32_t MAIL_RECEIVE_BYTES = 1460;

// The lock guards the texts and the port, which must change together. The timeout is atomic
// because it is set and read without the lock.
struct MailSettings {
    std::mutex lock;
    char host[MAIL_ADDRESS_BYTES] = {};
    uint32_t port = 25;
    char recipients[MAIL_LIST_BYTES] = {};
    char sender[MAIL_ADDRESS_BYTES] = {};
    char domain[MAIL_ADDRESS_BYTES] = {};
    std::atomic<uint32_t> timeoutMs{ERR_MAIL_TIMEOUT_MS};
};
MailSettings s_mail;

// Lives at the end of the report buffer.
struct ErrMailJob {
    // Points at the report text in front of the job in the same buffer, so that buffer must stay
    // untouched until the sender has finished.
    const char* body;
    uint32_t port;
    char server[128];
    char from[128];
    char subject[512];
    char notes[1554];
    // Copies of the settings, so that a change during the send cannot tear them.
    char sender[MAIL_ADDRESS_BYTES];
    char domain[MAIL_ADDRESS_BYTES];
    char recipients[MAIL_LIST_BYTES];
    uint32_t timeoutMs;
};

// An address may go between '<' and '>' in a command and on a header line.
bool AddressIsSafe(const char* text, bool list) {
    for (const char* p = text; *p; ++p) {
        // Unsigned, so that bytes from 0x80 up are not taken for negative values and refused as
        // control characters.
        const unsigned char c = static_cast<unsigned char>(*p);
        if (c < 0x20 || c == 0x7F || c == '<' || c == '>' || (!list && c == ' ') ||
            (!list && c == ';'))
            return false;
    }
    return true;
}

// Copies whole or not at all: a text of 127 bytes fits a capacity of 128, one of 128 bytes returns
// false and leaves dest as it was. Null counts as the empty text.
bool CopyText(char* dest, size_t capacity, const char* text) {
    const size_t length = text ? std::strlen(text) : 0;
    if (length >= capacity)
        return false;
    std::memcpy(dest, text ? text : "", length + 1);
    return true;
}

// The next recipient of a list: blanks before it skipped, up to ';' or the end.
const char* NextRecipient(const char* at, size_t* length) {
    // A length of 0 means that no recipient is left. From " ;b" the blank is skipped, the empty
    // entry before ';' is passed over, and "b" is returned with length 1.
    for (;;) {
        while (*at == ' ')
            ++at;
        const char* end = std::strchr(at, ';');
        const size_t n = end ? size_t(end - at) : std::strlen(at);
        if (n || !end) {
            *length = n;
            return at;
        }
        at = end + 1; // an empty entry
    }
}

// The sender thread alone closes its socket. Under the lock it publishes the socket before
// connecting and withdraws it before closing, so that a close request, which only shuts the
// published socket down under the same lock, never reaches a number already reused.
struct ErrMailSenderState {
    pthread_t thread;
    ErrMailJob* job;
    std::mutex socketLock;
    int socket = -1; // guarded by socketLock
    std::atomic<bool> done{false};
    std::atomic<bool> stop{false};
    // A plain field: the thread writes it before it sets done, and others may read it once they
    // have seen done.
    uint32_t exitCode = 1;
};

// False when a stop was requested; the caller then closes the socket unpublished.
bool PublishSocket(ErrMailSenderState* state, int fd) {
    // Testing stop and storing the socket under one lock leaves no gap: either ErrMailClose finds
    // the socket and shuts it down, or this call sees stop.
    std::lock_guard<std::mutex> guard(state->socketLock);
    if (state->stop.load())
        return false;
    state->socket = fd;
    return true;
}

void CloseSocket(ErrMailSenderState* state, int fd) {
    {
        // Also right for a socket that was refused publication, since the field is then -1
        // already. The number is withdrawn before close, after which the system may hand it out
        // again.
        std::lock_guard<std::mutex> guard(state->socketLock);
        state->socket = -1;
    }
    ::close(fd);
}

uint64_t NowMs() {
    timespec ts;
    // The monotonic clock keeps the deadline right when the system time is changed.
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return uint64_t(ts.tv_sec) * 1000 + uint64_t(ts.tv_nsec) / 1000000;
}

// Buffers replies and escapes the body for one connected socket, which it uses but does not close.
// All waiting for replies shares the one deadline given at the start.
class CMailConnection {
  public:
    CMailConnection(ErrMailSenderState* state, int fd, uint64_t deadline)
        : m_state(state), m_fd(fd), m_deadline(deadline) {}

    bool Send(const char* data, size_t bytes) {
        while (bytes) {
            // MSG_NOSIGNAL turns a connection closed by the server into an error return; without
            // it SIGPIPE could end the process. A partial send goes round the loop with the rest.
            const ssize_t n = ::send(m_fd, data, bytes, MSG_NOSIGNAL);
            if (n <= 0) {
                if (n < 0 && errno == EINTR)
                    continue;
                return false;
            }
            data += n;
            bytes -= size_t(n);
        }
        return true;
    }
    bool Send(const char* text) { return Send(text, std::strlen(text)); }

    // Text for the message body: a '.' that starts a line is doubled and every line break
    // becomes CR LF, so that no text can end the message early.
    bool SendBody(const char* text) {
        char out[1024];
        size_t n = 0;
        for (const char* p = text; *p; ++p) {
            // One round adds at most two bytes, a line break or a doubled dot, so flushing with
            // fewer than four free keeps the writes inside the buffer.
            if (n + 4 > sizeof out) {
                if (!Send(out, n))
                    return false;
                n = 0;
            }
            const char c = *p;
            if (c == '\r' || c == '\n') {
                // CR LF, a lone CR and a lone LF each become one line break; skipping the LF of a
                // pair keeps it from counting twice.
                if (c == '\r' && p[1] == '\n')
                    ++p;
                out[n++] = '\r';
                out[n++] = '\n';
                m_lineStart = true;
                continue;
            }
            // ".hidden" at a line start goes out as "..hidden", while "a.b" is unchanged. The flag
            // lasts from call to call, so a dot that opens the next text is doubled too if the
            // previous one ended its line.
            if (c == '.' && m_lineStart)
                out[n++] = '.';
            out[n++] = c;
            m_lineStart = false;
        }
        return Send(out, n);
    }
    void SetLineStart(bool lineStart) { m_lineStart = lineStart; }

    // Waits for a reply line that starts with the pattern ('?' any character). Lines that do
    // not match are skipped; a line longer than the buffer is skipped in pieces.
    bool Await(const char* pattern) {
        for (;;) {
            if (m_atLineStart && m_used >= 4) {
                bool match = true;
                for (int i = 0; i < 4; ++i)
                    match = match && (pattern[i] == '?' || pattern[i] == m_buffer[i]);
                if (match) {
                    Consume(4);
                    // The rest of the matched line is still to come; the next call skips it up to
                    // its line break before it compares again.
                    m_atLineStart = false;
                    return true;
                }
            }
            if (const void* nl = std::memchr(m_buffer, '\n', m_used)) {
                Consume(size_t(static_cast<const char*>(nl) - m_buffer) + 1);
                m_atLineStart = true;
                continue;
            }
            // The buffer has to be emptied here: with no room left, recv would be asked for 0
            // bytes and its 0 would read as a closed connection.
            if (m_used == sizeof m_buffer) {
                // No line break in a full buffer: drop it and keep skipping that line.
                m_used = 0;
                m_atLineStart = false;
            }
            if (!Receive())
                return false;
        }
    }

  private:
    void Consume(size_t bytes) {
        std::memmove(m_buffer, m_buffer + bytes, m_used - bytes);
        m_used -= bytes;
    }
    bool Receive() {
        if (m_state->stop.load())
            return false;
        const uint64_t now = NowMs();
        if (now >= m_deadline)
            return false;
        // At least 1 here, which matters because a zero timeout would mean waiting without limit.
        // 2500 ms becomes 2 s and 500000 us.
        const uint64_t left = m_deadline - now;
        timeval tv = {time_t(left / 1000), suseconds_t(left % 1000 * 1000)};
        setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        for (;;) {
            const ssize_t n = ::recv(m_fd, m_buffer + m_used, sizeof m_buffer - m_used, 0);
            if (n > 0) {
                m_used += size_t(n);
                return true;
            }
            if (n < 0 && errno == EINTR && !m_state->stop.load())
                continue;
            return false;
        }
    }

    ErrMailSenderState* m_state;
    int m_fd;
    uint64_t m_deadline;
    char m_buffer[MAIL_RECEIVE_BYTES];
    size_t m_used = 0;
    bool m_atLineStart = true;
    bool m_lineStart = true;
};

bool SendMessage(CMailConnection& c, const ErrMailJob& job) {
    // These lines go out unescaped, so they rely on the address check in ErrSetMailSettings and on
    // OneLine for the subject.
    bool ok = c.Send("From: ") && c.Send(job.sender) && c.Send(" <") && c.Send(job.sender) &&
              c.Send(">\r\nTo: ") && c.Send(job.recipients) && c.Send("\r\nSubject: ") &&
              c.Send(job.subject) && c.Send("\r\nContent-Type: text/plain; charset=\"utf-8\"") &&
              c.Send("\r\n\r\n");
    // The headers went through Send, which does not track line starts, so the flag is set by hand
    // for the first body line.
    c.SetLineStart(true);
    ok = ok && c.SendBody(job.body) && c.SendBody("\r\n*--> Email from <--*\r\n") &&
         c.SendBody(job.from) && c.SendBody("\r\n\r\n") && c.SendBody(job.notes);
    // Goes through Send so that this dot is not doubled. The line break before it puts the dot on
    // its own line even when the notes do not end with one.
    return ok && c.Send("\r\n.\r\n");
}

// The dialogue on a connected socket; true when the server closed it after the message.
bool RunDialogue(ErrMailSenderState* state, int fd, uint64_t deadline) {
    const ErrMailJob& job = *state->job;
    CMailConnection c(state, fd, deadline);
    if (job.port != 25 && !c.Send("\x08", 1))
        return false;
    // Each state waits for the reply to the previous command and then sends its own: 0 helo, 1
    // mail from, 2 one rcpt per round, 3 data, 4 the message, 5 quit. State 4 needs 354, the
    // others any 2xx reply.
    uint32_t mailState = 0;
    const char* recipient = job.recipients;
    // Holds the longest command: a recipient of 1023 bytes, 12 bytes around it and the terminator
    // make 1036 of the 1056.
    char line[MAIL_LIST_BYTES + 32];
    for (;;) {
        if (!c.Await(mailState == 4 ? "354 " : "2?? "))
            return mailState == 5;
        bool sent = true;
        switch (mailState) {
        case 0:
            std::snprintf(line, sizeof line, "helo %s\r\n", job.domain);
            sent = c.Send(line);
            mailState = 1;
            break;
        case 1:
            std::snprintf(line, sizeof line, "mail from:<%s>\r\n", job.sender);
            sent = c.Send(line);
            recipient = job.recipients;
            mailState = 2;
            break;
        case 2: {
            size_t length = 0;
            const char* at = NextRecipient(recipient, &length);
            std::snprintf(line, sizeof line, "rcpt to:<%.*s>\r\n", int(length), at);
            sent = c.Send(line);
            const char* rest = at + length;
            size_t nextLength = 0;
            // Looks ahead for a real entry, so that a list such as "a;" or "a; ;" moves on to data
            // instead of sending an empty recipient.
            if (*rest == ';' && (NextRecipient(rest + 1, &nextLength), nextLength)) {
                recipient = rest + 1;
            } else {
                mailState = 3;
            }
            break;
        }
        case 3:
            sent = c.Send("data\r\n");
            mailState = 4;
            break;
        case 4:
            sent = SendMessage(c, job);
            mailState = 5;
            break;
        default:
            // The state stays 5, so the loop goes back to waiting until Await fails, for instance
            // because the server has closed.
            sent = c.Send("quit\r\n");
            break;
        }
        if (!sent && mailState != 5)
            return false;
    }
}

uint32_t RunSender(ErrMailSenderState* state) {
    const ErrMailJob& job = *state->job;
    // Taken before the name lookup, so the time that takes counts against the limit.
    const uint64_t deadline = NowMs() + job.timeoutMs;
    addrinfo hints = {};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(job.server, nullptr, &hints, &found) != 0 || !found)
        return 1;
    uint32_t result = 1;
    for (addrinfo* a = found; a; a = a->ai_next) {
        if (a->ai_family != AF_INET || a->ai_addrlen < sizeof(sockaddr_in))
            continue;
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0)
            break;
        const uint64_t now = NowMs();
        // Never 0, because a zero timeout would switch the limit off. On Linux the send timeout
        // also bounds connect.
        const uint64_t left = deadline > now ? deadline - now : 1;
        timeval tv = {time_t(left / 1000), suseconds_t(left % 1000 * 1000)};
        setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
        sockaddr_in address;
        std::memcpy(&address, a->ai_addr, sizeof address);
        address.sin_port = htons(uint16_t(job.port));
        // Published before connect, so that ErrMailClose can also break off a connection attempt
        // that hangs. A failed address leads to the next one unless a stop was requested.
        if (!PublishSocket(state, fd) ||
            ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
            CloseSocket(state, fd);
            if (state->stop.load())
                break;
            continue;
        }
        // Once connected, no further address is tried, whatever the result, so a second server
        // cannot receive the same report again.
        result = RunDialogue(state, fd, deadline) ? 0 : 1;
        CloseSocket(state, fd);
        break;
    }
    freeaddrinfo(found);
    return result;
}

void* SenderThread(void* param) {
    auto* state = static_cast<ErrMailSenderState*>(param);
    state->exitCode = RunSender(state);
    // The release store pairs with the acquire load in ErrMailPoll and makes exitCode visible
    // there.
    state->done.store(true, std::memory_order_release);
    return nullptr;
}

const char* BaseName(const char* path) {
    // Accepts both kinds of separator: "src/base/rtl/array.h" gives "array.h", and a path without
    // one is returned whole.
    const char* name = path;
    for (const char* p = path; *p; ++p)
        if (*p == '/' || *p == '\\')
            name = p + 1;
    return name;
}

// Header text stays on its line.
void OneLine(char* text) {
    for (char* p = text; *p; ++p)
        if (*p == '\r' || *p == '\n')
            *p = ' ';
}

} // namespace

// Gives the state a name outside the unnamed namespace, for the handle that callers hold.
struct ErrMailSender : ErrMailSenderState {};

void ErrSetMailSettings(const ErrMailSettings* settings) {
    std::lock_guard<std::mutex> guard(s_mail.lock);
    // Cleared first, so that null settings or a missing server simply leave mailing off.
    s_mail.host[0] = s_mail.recipients[0] = s_mail.sender[0] = s_mail.domain[0] = 0;
    s_mail.port = 25;
    if (!settings || !settings->server)
        return;
    // A local copy, because the port is split off in place. The host is stored last, after
    // everything else has passed.
    char server[MAIL_ADDRESS_BYTES];
    bool ok = CopyText(server, sizeof server, settings->server) &&
              CopyText(s_mail.recipients, sizeof s_mail.recipients, settings->recipients) &&
              CopyText(s_mail.sender, sizeof s_mail.sender, settings->sender) &&
              CopyText(s_mail.domain, sizeof s_mail.domain, settings->domain) &&
              AddressIsSafe(s_mail.recipients, true) && AddressIsSafe(s_mail.sender, false) &&
              AddressIsSafe(s_mail.domain, false) && AddressIsSafe(server, false);
    if (ok) {
        if (char* colon = std::strchr(server, ':')) {
            *colon = 0;
            char* end = nullptr;
            const unsigned long port = std::strtoul(colon + 1, &end, 10);
            // "host:" has no digits, "host:25x" has a rest, and 0 and 99999 are out of range; each
            // refuses the whole settings. Without a colon the port stays 25.
            ok = end != colon + 1 && !*end && port && port < 65536;
            s_mail.port = uint32_t(port);
        }
        ok = ok && CopyText(s_mail.host, sizeof s_mail.host, server);
    }
    if (!ok) {
        LogMsg(LOG_ERROR, "Report mail settings refused; mailing is off");
        s_mail.host[0] = s_mail.recipients[0] = s_mail.sender[0] = s_mail.domain[0] = 0;
    }
}

bool ErrMailEnabled() {
    // The mutex is not recursive, so callers must not hold it; ErrMailReport therefore asks here
    // before it locks the settings itself.
    std::lock_guard<std::mutex> guard(s_mail.lock);
    size_t length = 0;
    NextRecipient(s_mail.recipients, &length);
    return s_mail.host[0] && s_mail.sender[0] && length;
}

void ErrSetMailTimeoutForTest(uint32_t ms) {
    // 0 brings the default timeout back.
    s_mail.timeoutMs.store(ms ? ms : ERR_MAIL_TIMEOUT_MS);
}

HErrMailSender ErrMailReport(const char* title, uint32_t server, const char* kind, const char* file,
                             unsigned line, const char* notes, uint32_t reportCapacity,
                             char* reportText, bool runInline, bool includeReply,
                             uint32_t* exitCode) {
    uint32_t ignored;
    if (!exitCode)
        exitCode = &ignored;
    *exitCode = 1;
    if (server != 0 || !ErrMailEnabled() || !reportText)
        return nullptr; // one server, entry 0; none configured means no mail
    // The job takes the end of the report buffer, 8-byte aligned; the text ends before it.
    const uintptr_t end = uintptr_t(reportText) + reportCapacity;
    // Rounding down costs at most 7 bytes, and the 16 spare bytes demanded below cover that, so at
    // least 9 bytes remain for the text.
    const uintptr_t place = (end - sizeof(ErrMailJob)) & ~uintptr_t(7);
    if (reportCapacity < sizeof(ErrMailJob) + 16 || place <= uintptr_t(reportText))
        return nullptr;
    // Ends the text just before the job; a longer report is cut here.
    reportText[place - uintptr_t(reportText) - 1] = 0;
    // The empty parentheses zero the whole job, so notes is an empty text when none are given. It
    // has no destructor to run and vanishes with the buffer.
    ErrMailJob* job = new (reinterpret_cast<void*>(place)) ErrMailJob();
    job->body = reportText;
    {
        // The copies use the size of the destination, so the job's arrays must be as large as
        // those in the settings.
        std::lock_guard<std::mutex> guard(s_mail.lock);
        job->port = s_mail.port;
        std::memcpy(job->server, s_mail.host, sizeof job->server);
        std::memcpy(job->sender, s_mail.sender, sizeof job->sender);
        std::memcpy(job->domain, s_mail.domain, sizeof job->domain);
        std::memcpy(job->recipients, s_mail.recipients, sizeof job->recipients);
    }
    job->timeoutMs = s_mail.timeoutMs.load();
    const char* reply = ErrGetReportSender();
    CopyText(job->from, sizeof job->from, includeReply && reply[0] ? reply : job->sender);
    const bool hasNotes = notes && notes[0];
    std::snprintf(job->subject, sizeof job->subject, "Error:%s %s (%s:%u)%s", kind ? kind : "",
                  title ? title : "", BaseName(file ? file : ""), line, hasNotes ? " (notes)" : "");
    OneLine(job->subject);
    if (hasNotes)
        std::snprintf(job->notes, sizeof job->notes, "User notes:\r\n%s\r\n", notes);

    if (runInline) {
        // No thread is made, so the state can live on the stack. The null handle is normal here,
        // and the result is in exitCode alone.
        ErrMailSender sender;
        sender.job = job;
        *exitCode = RunSender(&sender);
        return nullptr;
    }
    // On the heap because the thread uses it after this call returns. The caller must end with
    // ErrMailClose, which joins and deletes it.
    auto* sender = new ErrMailSender;
    sender->job = job;
    if (pthread_create(&sender->thread, nullptr, SenderThread, sender) != 0) {
        delete sender;
        return nullptr;
    }
    return sender;
}

bool ErrMailPoll(HErrMailSender sender, uint32_t* exitCode) {
    // False means still running. True frees nothing; the handle still has to be closed.
    if (!sender || !sender->done.load(std::memory_order_acquire))
        return false;
    if (exitCode)
        *exitCode = sender->exitCode;
    return true;
}

void ErrMailClose(HErrMailSender sender) {
    if (!sender)
        return;
    {
        // Shutting down only wakes the thread's blocked call; the thread closes the socket.
        std::lock_guard<std::mutex> guard(sender->socketLock);
        // Set before the shutdown, so that the woken thread sees the stop and does not go on to
        // another address.
        sender->stop.store(true);
        if (sender->socket >= 0)
            ::shutdown(sender->socket, SHUT_RDWR);
    }
    // After the join the thread no longer touches the report buffer. A name lookup in progress is
    // not woken, so the join lasts until it returns.
    pthread_join(sender->thread, nullptr);
    delete sender;
}
