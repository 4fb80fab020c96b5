// A harness for the session tests: a scriptable Python server (tests/net/sessionpeer.py) on
// loopback, the connection layer's posts handed to the test thread, and the sessions'
// application messages and timers recorded there.
#pragma once

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>
#include <poll.h>
#include <string>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "base/rtl/handle.h"
#include "base/rtl/log.h"
#include "base/util/file.h"
#include "event/event.h"
#include "net/msg/msgchannel.h"
#include "net/msg/msgconn.h"
#include "tests/peer/child_wait.h"
#include "net/msg/msgcrypt.h"
#include "net/cli/gcaccount.h"
#include "net/cli/gcauth.h"
#include "net/cli/gcconn.h"
#include "net/cli/gcevent.h"
#include "net/cli/gcgame.h"
#include "net/cli/gctrans.h"
#include "tests/net/net_test_util.h"

namespace gctest {

using Bytes = std::vector<uint8_t>;
// Bounds the wait for one posted event, not for a whole condition: PumpUntil starts a new 20
// seconds with each event it takes.
constexpr auto WAIT_LIMIT = std::chrono::seconds(20);

// The Python server as a child process with its standard input and output piped. While the
// test waits for its answer, `idle` runs (the test pumps the client's events there).
class Peer {
  public:
    ~Peer() { Stop(); }
    // The server's first line must hold its port and its key parameters in hex. If python cannot
    // run, the child's output simply ends, ReadLine gives "eof" and the parse below fails. After a
    // false return Stop still closes the pipes and collects the child.
    bool Start(const char* mode) {
        uint32_t paramBytes = 0;
        const MsgKeyParams* builtIn = MsgGetKeyParams(&paramBytes);
        int in[2], out[2];
        if (pipe(in) || pipe(out))
            return false;
        const std::string prime = nettest::Hex(builtIn->prime, 64);
        const std::string gen = std::to_string(builtIn->generator);
        const std::string script = QV_TESTS_DIR "/net/sessionpeer.py";
        m_pid = fork();
        if (m_pid == 0) {
            dup2(in[0], 0);
            dup2(out[1], 1);
            // The child must not keep the write end of its own input, or it would never see the
            // end of input that Stop relies on.
            close(in[1]);
            close(out[0]);
            execl("/usr/bin/python3", "python3", script.c_str(), mode, prime.c_str(), gen.c_str(),
                  static_cast<char*>(nullptr));
            // Reached only when execl fails; _exit leaves without running the test program's exit
            // handlers or flushing its copied output buffers a second time.
            _exit(127);
        }
        // With the child's ends closed here, a read on m_out reports the end as soon as the server
        // is gone.
        close(in[0]);
        close(out[1]);
        m_in = in[1];
        m_out = out[0];
        const std::string first = ReadLine();
        unsigned port = 0;
        char paramsHex[300] = {};
        // The width 299 leaves room for the terminator in the 300 characters.
        if (sscanf(first.c_str(), "%u %299s", &port, paramsHex) != 2)
            return false;
        const Bytes params = nettest::FromHex(paramsHex);
        // The size has to match exactly, since the bytes are copied straight over the structure.
        if (params.size() != sizeof(MsgKeyParams))
            return false;
        memcpy(&m_params, params.data(), sizeof(m_params));
        m_port = uint16_t(port);
        return true;
    }
    void SetIdle(std::function<void()> idle) { m_idle = std::move(idle); }
    // Returns one line without its newline, or "eof" on end of output, a read error or after about
    // 60 seconds. Bytes past the newline stay buffered: after reading "one\ntw" it returns "one"
    // and keeps "tw" for the next call.
    std::string ReadLine() {
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        for (;;) {
            const size_t end = m_buffer.find('\n');
            if (end != std::string::npos) {
                std::string line = m_buffer.substr(0, end);
                m_buffer.erase(0, end + 1);
                return line;
            }
            if (m_out < 0 || std::chrono::steady_clock::now() > limit)
                return "eof";
            pollfd p = {m_out, POLLIN, 0};
            // With an idle function the poll is cut to 5 ms, so the client's events keep moving
            // while the server is silent. Without one there is nothing else to do and a second per
            // turn is enough to notice the time limit.
            if (poll(&p, 1, m_idle ? 5 : 1000) > 0) {
                char chunk[4096];
                const ssize_t n = read(m_out, chunk, sizeof(chunk));
                if (n <= 0)
                    return "eof";
                m_buffer.append(chunk, size_t(n));
            } else if (m_idle) {
                m_idle();
            }
        }
    }
    // Takes the next line the server prints as the answer, so commands and lines must stay in
    // step: a line left unread from earlier would be mistaken for this answer. A partial write
    // counts as failure.
    std::string Command(const std::string& line) {
        const std::string text = line + "\n";
        if (m_in < 0 || write(m_in, text.data(), text.size()) != ssize_t(text.size()))
            return "eof";
        return ReadLine();
    }
    // "send ID TOKENS|JSON"
    void Send(const std::string& notation, const std::string& values) {
        EXPECT_EQ(Command("send " + notation + "|" + values), "sent") << notation;
    }
    // May be called more than once: TearDown calls it and so does the destructor, and the members
    // reset here turn the second call into a no-op. The input is closed first because that is what
    // tells the server to end.
    void Stop() {
        if (m_in >= 0)
            close(m_in);
        if (m_out >= 0)
            close(m_out);
        m_in = m_out = -1;
        m_buffer.clear();
        if (m_pid > 0) {
            // The server ends at the end of its input; one that does not is killed by its pid
            // so that the test program does not hang on it.
            if (!testpeer::WaitChildOrKill(m_pid, std::chrono::seconds(60)))
                ADD_FAILURE() << "the session server (pid " << m_pid
                              << ") did not end within 60 s; killed it";
            m_pid = -1;
        }
    }
    uint16_t Port() const { return m_port; }
    const MsgKeyParams& Params() const { return m_params; }

  private:
    pid_t m_pid = -1;
    int m_in = -1;
    int m_out = -1;
    std::string m_buffer;
    std::function<void()> m_idle;
    uint16_t m_port = 0;
    MsgKeyParams m_params{};
};

// An application message from the sessions, with its own copy of the data.
struct Posted {
    uint32_t code;
    Bytes data;
};
// A timer the sessions asked for. Nothing here runs on a clock; a test makes it expire with
// FireTimer.
struct Timer {
    float seconds;
    GcTimerProc proc;
    uint32_t param;
};

// Messages the connection layer posts from its threads.
struct Mailbox {
    // Guards the queue, which connection threads fill and the test thread empties.
    std::mutex lock;
    std::condition_variable changed;
    std::deque<std::pair<uint32_t, Bytes>> queue;
};

// Points at the running test's mailbox between SetUp and TearDown. PostToMailbox uses it without a
// null check, so it must be set before the connection layer can post and stay set until that layer
// is idle.
inline Mailbox* s_mail;
// Neither this list nor s_timers has a lock, so the session code must post and set timers on the
// test thread, as it does when run from PumpOne or FireTimer.
inline std::vector<Posted> s_posted;
inline std::vector<Timer> s_timers;
inline std::vector<std::string> s_log;
inline std::mutex s_logLock;

// Copies the bytes, because the event is handled later on the test thread, when the caller's
// buffer may be gone.
inline bool PostToMailbox(uint32_t code, const void* data, uint32_t bytes) {
    const uint8_t* p = static_cast<const uint8_t*>(data);
    std::lock_guard<std::mutex> guard(s_mail->lock);
    s_mail->queue.emplace_back(code, Bytes(p, p + bytes));
    s_mail->changed.notify_all();
    return true;
}
inline bool NotPlayback() {
    return false;
}
inline bool RecordPost(uint32_t code, const void* data, uint32_t bytes) {
    const uint8_t* p = static_cast<const uint8_t*>(data);
    s_posted.push_back({code, Bytes(p, p + bytes)});
    return true;
}
// A timer is identified by its procedure and parameter together. Setting the same pair again
// changes its time instead of adding an entry, so s_timers holds at most one entry per pair.
inline void RecordSetTimer(float seconds, GcTimerProc proc, uint32_t param) {
    for (Timer& t : s_timers) {
        if (t.proc == proc && t.param == param) {
            t.seconds = seconds;
            return;
        }
    }
    s_timers.push_back({seconds, proc, param});
}
// Killing a timer that is not recorded does nothing.
inline void RecordKillTimer(GcTimerProc proc, uint32_t param) {
    for (size_t i = 0; i < s_timers.size(); ++i) {
        if (s_timers[i].proc == proc && s_timers[i].param == param) {
            s_timers.erase(s_timers.begin() + long(i));
            return;
        }
    }
}
inline void CaptureLog(uint32_t, const char16_t* text) {
    std::string line;
    for (; *text; ++text)
        line += *text < 0x80 ? char(*text) : '?';
    std::lock_guard<std::mutex> guard(s_logLock);
    s_log.push_back(line);
}
// Counts lines that contain the text, not occurrences: a line holding it twice adds 1.
inline int LogCount(const std::string& text) {
    std::lock_guard<std::mutex> guard(s_logLock);
    int n = 0;
    for (const std::string& line : s_log)
        n += line.find(text) != std::string::npos;
    return n;
}

// The posted messages of one code.
inline std::vector<Bytes> PostsOf(uint32_t code) {
    std::vector<Bytes> out;
    for (const Posted& p : s_posted) {
        if (p.code == code)
            out.push_back(p.data);
    }
    return out;
}

// Widens byte by byte without decoding UTF-8, so only ASCII text comes through correctly.
inline std::u16string U16(const std::string& s) {
    return std::u16string(s.begin(), s.end());
}

// Runs the client's session code on the test thread against a real socket. Connection events wait
// in m_mail until a Pump method hands them over, so a test decides when the client sees them; what
// the sessions then post lands in s_posted and their timers in s_timers.
class SessionTest : public testing::Test {
  protected:
    void SetUp() override {
        // A peer that has gone away makes a write to its pipe fail, not end the tests.
        signal(SIGPIPE, SIG_IGN);
        // The mailbox must be in place before the post functions are installed below.
        s_mail = &m_mail;
        s_posted.clear();
        s_timers.clear();
        {
            std::lock_guard<std::mutex> guard(s_logLock);
            s_log.clear();
        }
        LogAddHandler(CaptureLog);
        MsgChannelListDestroy();
        GcConnResetForTest();
        GcAuthResetForTest();
        GcGameResetForTest();
        GcAccountResetForTest();
        // This table and the next are static so that the pointers handed over stay good after
        // SetUp returns.
        static constexpr GcConnEventProcs procs = {
            .post = PostToMailbox,
            .postActive = PostToMailbox,
            .isPlayback = NotPlayback,
        };
        GcConnEventInstall(&procs);
        static constexpr GcEventProcs events = {
            .post = RecordPost,
            .setTimer = RecordSetTimer,
            .killTimer = RecordKillTimer,
        };
        GcEventInstall(&events);
        OpenArchive();
        m_queue = MsgQueueCreate(16);
        GcAuthSetQueue(m_queue);
    }
    void TearDown() override {
        // Done first, while the transaction services are still installed to kill the deadline
        // timers, and so that the events pumped below find no request left to complete.
        GcTransDestroyAll();
        // A connect that completed but was never handed over keeps its record alive: deliver
        // what is queued before and after the connections stop.
        PumpReady();
        GcConnDisconnectAll();
        GcConnShutdown();
        PumpReady();
        GcConnShutdownDispatch();
        // The layer has to be idle before its post functions and the mailbox are taken away below.
        GcConnWaitIdle();
        m_peer.Stop();
        GcAuthUnregister();
        GcGameUnregister();
        GcAuthResetForTest();
        GcGameResetForTest();
        GcAccountResetForTest();
        GcSetKeyParams(nullptr);
        GcTransInstall(nullptr);
        GcConnEventInstall(nullptr);
        GcEventInstall(nullptr);
        GcConnResetForTest();
        GcAuthSetQueue(nullptr);
        MsgQueueDestroy(m_queue);
        MsgChannelListDestroy();
        CloseArchive();
        LogRemoveHandler(CaptureLog);
        s_mail = nullptr;
    }

    // mkdtemp writes the chosen name into the array, which is why it is a local copy and not a
    // string constant. m_dir is set only once the directory exists.
    void OpenArchive() {
        char dir[] = "/tmp/gcsessXXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        m_dir = dir;
        const std::string path = m_dir + "/data.qv";
        m_archive =
            ArchiveOpen(U16(path).c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE, nullptr, nullptr);
        ASSERT_NE(m_archive, nullptr);
        // WriteFile and ReadFile name no archive of their own.
        FileSetDefaultArchive(m_archive);
    }
    // Copes with an OpenArchive that stopped halfway: a null archive is not closed and an empty
    // m_dir removes nothing. The archive is closed before its directory is deleted.
    void CloseArchive() {
        if (m_archive)
            HandleClose(m_archive);
        m_archive = nullptr;
        if (!m_dir.empty()) {
            const std::string rm = "rm -rf '" + m_dir + "'";
            EXPECT_EQ(system(rm.c_str()), 0);
        }
        m_dir.clear();
    }
    static void WriteFile(uint32_t fileId, uint8_t stream, const Bytes& data) {
        HFile f = FileOpenById(nullptr, fileId, stream, FILE_OPEN_WRITE, nullptr);
        ASSERT_NE(f, nullptr);
        FileWrite(f, data.data(), uint32_t(data.size()));
        HandleClose(f);
    }
    // False means the file could not be opened. A file that opens but gives no data pointer
    // returns true with empty data, whatever byte count came back.
    static bool ReadFile(uint32_t fileId, uint8_t stream, Bytes* data) {
        HFile f = FileOpenById(nullptr, fileId, stream, FILE_OPEN_READ, nullptr);
        if (!f)
            return false;
        uint32_t bytes = 0;
        void* p = FileLock(f, &bytes);
        data->assign(static_cast<uint8_t*>(p), static_cast<uint8_t*>(p) + (p ? bytes : 0));
        if (p)
            FileUnlock(f, p);
        HandleClose(f);
        return true;
    }

    // Registers the sessions, starts the peer and connects the authentication server.
    void ConnectAuth() {
        GcAuthRegister();
        GcGameRegister();
        GcAccountInstallHandlers();
        GcInstallTransServices();
        ASSERT_TRUE(m_peer.Start("auth"));
        // Runs inside ReadLine from here on. The client needs its events handled and its queue
        // flushed to produce the very traffic the server is asked about.
        m_peer.SetIdle([this] {
            PumpReady();
            MsgQueueFlush(m_queue);
        });
        // The parameters come from the server's first line, so Start must have succeeded before
        // this.
        GcSetKeyParams(&m_peer.Params());
        GcConnInitialize(m_peer.Port());
        ASSERT_TRUE(GcSetAuthServer(U16("127.0.0.1:" + std::to_string(m_peer.Port())).c_str()));
        GcConnAuthConnect(0, NetAddr{});
        // The server prints this line unasked; it must be read before the first Command, or it
        // would be taken as that command's answer.
        EXPECT_EQ(m_peer.ReadLine(), "header 00040c00f7a000000100000004000000");
        // Pending is the wanted result here: the session is under way but not ready, which is the
        // state MakeReady starts from.
        ASSERT_TRUE(PumpUntil([] {
            uint32_t session = 0;
            return GcAuthCheckReady(&session) == NET_PENDING;
        }));
    }
    // The hello, version and (with a language) language, then the session-ready message.
    void MakeReady(uint32_t challenge = 77, uint32_t status = 5) {
        // Only the message number is compared; the trailing space keeps "msg 1 " from matching
        // "msg 10".
        EXPECT_EQ(Expect().substr(0, 6), "msg 1 ");
        EXPECT_EQ(Expect().substr(0, 6), "msg 2 ");
        // With language 0 no such message is expected, and asking for one would consume a later
        // message.
        if (GcGetLanguage()) {
            EXPECT_EQ(Expect(), "msg 22 [" + std::to_string(GcGetLanguage()) + "]");
        }
        m_peer.Send("1 int4 int4 int4 int4",
                    "[" + std::to_string(challenge) + ", " + std::to_string(status) + ", 0, 0]");
        ASSERT_TRUE(PumpUntil([] { return GcAuthIsReady() == 0; }));
        EXPECT_EQ(Expect().substr(0, 6), "msg 0 "); // the first keep-alive
        EXPECT_EQ(Expect().substr(0, 7), "msg 35 ");
    }
    // The client's next message as the peer decoded it (its output is flushed first).
    std::string Expect() {
        MsgQueueFlush(m_queue);
        return m_peer.Command("expect");
    }

    // Hands posted connection events to the layer until the condition holds.
    bool PumpUntil(const std::function<bool()>& done) {
        while (!done()) {
            if (!PumpOne())
                return false;
        }
        return true;
    }
    // Hands over whatever the connection layer has posted, without waiting.
    void PumpReady() {
        for (;;) {
            {
                // The lock is released before PumpOne, which takes the same non-recursive mutex.
                // Only the test thread removes events, so the queue cannot become empty in
                // between.
                std::lock_guard<std::mutex> guard(m_mail.lock);
                if (m_mail.queue.empty())
                    return;
            }
            PumpOne();
        }
    }
    bool PumpOne() {
        std::pair<uint32_t, Bytes> msg;
        {
            std::unique_lock<std::mutex> guard(m_mail.lock);
            if (!m_mail.changed.wait_for(guard, WAIT_LIMIT, [&] { return !m_mail.queue.empty(); }))
                return false;
            // The event is moved out and the lock dropped before it is handled, so a handler that
            // posts again can take the lock in PostToMailbox.
            msg = std::move(m_mail.queue.front());
            m_mail.queue.pop_front();
        }
        // Builds the form the handler reads, a head with code and size followed directly by the
        // data: a 4-byte message gives a payload of sizeof(EventAppMsgPayload) + 4 bytes.
        Bytes payload(sizeof(EventAppMsgPayload));
        const EventAppMsgPayload head = {msg.first, 0, uint32_t(msg.second.size())};
        memcpy(payload.data(), &head, sizeof(head));
        payload.insert(payload.end(), msg.second.begin(), msg.second.end());
        int stop = 0;
        EventHdr hdr{0, EVENT_APP_MSG, uint32_t(payload.size()), &stop, nullptr};
        GcConnAppMessage(&hdr, payload.data());
        return true;
    }
    // Pumps until the session has posted `count` messages of the code.
    bool PumpPosts(uint32_t code, size_t count = 1) {
        return PumpUntil([&] { return PostsOf(code).size() >= count; });
    }
    // Pumps until the connection layer has delivered the close of every socket.
    bool PumpClosed() {
        return PumpUntil([] {
            uint32_t session = 0;
            // GcAuthIsReady gives 0 for a ready session, so nonzero here means there is none.
            return GcAuthCheckReady(&session) != NET_PENDING && GcAuthIsReady() != 0 &&
                   GcConnIdleError() != NET_PENDING;
        });
    }
    void FireTimer(GcTimerProc proc, uint32_t param) {
        // The record goes before the call, as for a one-shot timer; a procedure that sets the same
        // timer again then keeps its new entry.
        RecordKillTimer(proc, param);
        const EventTimerPayload payload = {param, 0.0f};
        const EventHdr hdr{0, EVENT_TIMER, sizeof(payload), nullptr, nullptr};
        proc(&hdr, &payload);
    }

    Mailbox m_mail;
    Peer m_peer;
    MsgQueue* m_queue = nullptr;
    HArchive m_archive = nullptr;
    std::string m_dir;
};

} // namespace gctest
