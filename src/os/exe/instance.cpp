/*
 * Decides whether this process is the user's only copy by taking a non-blocking flock on a file in
 * a private folder. The winner keeps the lock and starts a thread that answers requests on a
 * socket beside the lock file. A loser loops until its wait runs out: it asks the holder to show
 * its window, sleeps one step, then tries the lock again, so it can also take over when the holder
 * ends. The shared state carries the cancel signal from other threads into that loop, along with
 * the wait times and the folder override.
 */
#include "os/exe/instance.h"

#include "os/errdump/format.h"
#include "base/rtl/err.h"
#include "base/rtl/log.h"
#include "base/rtl/upcall.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <new>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

constexpr uint32_t INSTANCE_NAME_CHARS = 255;
constexpr uint32_t INSTANCE_PATH_BYTES = 1024;
constexpr uint32_t INSTANCE_MAX_CLIENTS = 16;
constexpr char INSTANCE_ASK_FRONT = 'F';

struct InstanceState {
    // A cancel sets the flag, then wakes the wait through the descriptor when one exists.
    std::atomic<bool> cancelled{false};
    // Stays -1 until the first check that has to wait creates the eventfd; later checks use the
    // same one.
    std::atomic<int> cancelFd{-1};
    char testFolder[INSTANCE_PATH_BYTES];
    uint32_t stepMs = 250;
    uint32_t totalMs = 60000;
};
InstanceState s_instance;

std::atomic<bool> s_instanceFrontMissLogged{false};
// Returning false makes the listener answer '0', so an asking copy goes on waiting for the lock.
bool InstanceNullFront(const char*) {
    if (UpcallFirstMiss(&s_instanceFrontMissLogged))
        LogMissingService("No window service brings this copy to the front");
    return false;
}
constexpr OsInstanceProcs s_nullInstanceProcs = {.front = InstanceNullFront};
constinit CUpcall<OsInstanceProcs> s_instanceProcs(&s_nullInstanceProcs);

// The per-user folder of the lock, created private when missing; false, with the reason in
// `problem`, when it is not a folder of this user that nobody else may enter.
bool PrivateFolder(char* out, size_t capacity, char* problem, size_t problemBytes) {
    // An override is used as it stands and is not created here, but it must still pass the
    // ownership and mode checks below.
    if (s_instance.testFolder[0]) {
        ErrFormat(out, capacity, "%s", s_instance.testFolder);
    } else {
        const char* runtime = getenv("XDG_RUNTIME_DIR");
        size_t n;
        // Only an absolute path is accepted. Otherwise the user id keeps users apart in the shared
        // /tmp: user 1000 gets /tmp/quillvane-1000.
        if (runtime && runtime[0] == '/')
            n = ErrFormat(out, capacity, "%s/quillvane", runtime);
        else
            n = ErrFormat(out, capacity, "/tmp/quillvane-%u", unsigned(getuid()));
        if (n >= capacity) {
            ErrFormat(problem, problemBytes, "lock folder path too long");
            return false;
        }
        // An existing entry is no error here, because the checks below decide whether it can be
        // used.
        if (mkdir(out, 0700) != 0 && errno != EEXIST) {
            ErrFormat(problem, problemBytes, "cannot make the lock folder '%s': %s", out,
                      strerror(errno));
            LogMsg(LOG_ERROR, "Instance folder '%s' cannot be made (%d)", out, errno);
            return false;
        }
    }
    struct stat info {};
    // lstat does not follow a symbolic link, so a link in the folder's place fails the directory
    // test even when it points to a folder.
    if (lstat(out, &info) != 0 || !S_ISDIR(info.st_mode)) {
        // The mask covers the group and other bits: 0755 leaves 055 and is refused, 0700 leaves 0
        // and passes.
        ErrFormat(problem, problemBytes, "the lock folder '%s' is not a folder", out);
    } else if (info.st_uid != getuid() || (info.st_mode & 077) != 0) {
        ErrFormat(problem, problemBytes,
                  "the lock folder '%s' is not private to this user (it must be mode 0700)", out);
    } else {
        return true;
    }
    LogMsg(LOG_ERROR, "Instance folder '%s' is not private to this user", out);
    return false;
}

// The name as a file name: letters, digits, '.', '_' and '-' stand, every other byte is %XX.
void FileBase(const char* name, char* out, size_t capacity) {
    size_t used = 0;
    // The margin of four leaves room for one %XX and the terminator. With the caller's 768-byte
    // buffer a name of 255 bytes fits even when every byte is escaped, since that takes 765.
    for (const char* p = name; *p && used + 4 < capacity; ++p) {
        // Without the unsigned type a byte above 0x7F could turn negative and print as more than
        // two hex digits.
        const auto c = static_cast<unsigned char>(*p);
        // A leading dot is escaped too, and so is '%' itself, so an escaped name cannot be
        // mistaken for a plain one. "Quill/../vane" becomes "Quill%2F..%2Fvane".
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                           (c >= '0' && c <= '9') || c == '_' || c == '-' ||
                           (c == '.' && p != name);
        if (plain)
            out[used++] = char(c);
        else
            used += ErrFormat(out + used, capacity - used, "%%%02X", unsigned(c));
    }
    out[used] = 0;
}

bool SocketAddress(const char* path, sockaddr_un* address) {
    std::memset(address, 0, sizeof *address);
    address->sun_family = AF_UNIX;
    // The terminator needs a byte as well, so a path exactly as long as the field is refused.
    if (std::strlen(path) >= sizeof address->sun_path)
        return false;
    std::strcpy(address->sun_path, path);
    return true;
}

bool PeerIsThisUser(int fd) {
    ucred peer{};
    socklen_t size = sizeof peer;
    // The kernel supplies these credentials, so the peer cannot choose the user id it reports.
    return getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && peer.uid == getuid();
}

// What the listener thread serves: its socket and the name the first instance checked with.
struct InstanceListener {
    int fd;
    char name[INSTANCE_NAME_CHARS + 1];
};

// Slot 0 of the poll array is the listening socket and slots 1 to `clients` are open connections
// without gaps. `front` is called on this thread, so other askers wait while it runs.
void* ListenerThread(void* param) {
    const InstanceListener* serving = static_cast<const InstanceListener*>(param);
    const int listener = serving->fd;
    pollfd fds[1 + INSTANCE_MAX_CLIENTS];
    uint32_t clients = 0;
    for (;;) {
        fds[0] = {listener, POLLIN, 0};
        if (poll(fds, 1 + clients, -1) < 0) {
            if (errno == EINTR)
                continue;
            return nullptr;
        }
        // Going downwards makes removal simple: the last client moves into the freed slot, and it
        // has already been handled this round. With three clients, dropping slot 2 moves slot 3
        // there.
        for (uint32_t i = clients; i >= 1; --i) {
            if (!fds[i].revents)
                continue;
            char request[64];
            const ssize_t n = read(fds[i].fd, request, sizeof request);
            bool keep = n > 0;
            // Each request byte gets its own answer, so "FF" is answered twice; other bytes are
            // ignored.
            for (ssize_t k = 0; k < n; ++k) {
                if (request[k] != INSTANCE_ASK_FRONT)
                    continue;
                const char answer = s_instanceProcs.Get().front(serving->name) ? '1' : '0';
                // MSG_NOSIGNAL turns a write to an asker that has hung up into an error instead of
                // a SIGPIPE that would end this process.
                if (send(fds[i].fd, &answer, 1, MSG_NOSIGNAL) != 1)
                    keep = false;
            }
            // A read of zero bytes means the asker hung up. An interrupted read keeps the
            // connection, and the next poll reports it again.
            if (!keep && !(n < 0 && errno == EINTR)) {
                close(fds[i].fd);
                fds[i] = fds[clients--];
            }
        }
        // Accepting after the client loop means a new connection is first looked at after the next
        // poll has filled in its events.
        if (fds[0].revents & POLLIN) {
            const int client = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (client >= 0) {
                if (clients < INSTANCE_MAX_CLIENTS && PeerIsThisUser(client))
                    fds[1 + clients++] = {client, POLLIN, 0};
                else
                    close(client);
            }
        }
    }
}

// Serves later instances' requests for as long as this process runs.
void StartListener(const char* socketPath, const char* name) {
    sockaddr_un address;
    // Failures in this function are silent because the lock already makes this process the only
    // instance; later copies then find no one to ask and just wait for the lock.
    if (!SocketAddress(socketPath, &address))
        return;
    const int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener < 0)
        return;
    unlink(socketPath); // left by an instance that ended; we hold the lock now
    if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(listener, 8) != 0) {
        close(listener);
        return;
    }
    // Lives as long as the thread, which is as long as the process.
    auto* serving = new (std::nothrow) InstanceListener{listener, {}};
    if (!serving) {
        close(listener);
        return;
    }
    ErrFormat(serving->name, sizeof serving->name, "%s", name);
    pthread_t thread;
    // From here the thread owns `serving` and the listening socket; if it cannot start, both are
    // released here.
    if (pthread_create(&thread, nullptr, ListenerThread, serving) != 0) {
        close(listener);
        delete serving;
        return;
    }
    pthread_setname_np(thread, "Instance");
    pthread_detach(thread);
}

int ConnectTo(const char* socketPath) {
    sockaddr_un address;
    if (!SocketAddress(socketPath, &address))
        return -1;
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    // A failure here may be brief, as the holder takes its lock before it listens. The caller
    // tries again on its next step.
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// Asks the first instance to come to the front: 1 yes, 0 no, -1 no answer (connection gone).
int AskFront(int fd, uint32_t waitMs) {
    const char request = INSTANCE_ASK_FRONT;
    if (send(fd, &request, 1, MSG_NOSIGNAL) != 1)
        return -1;
    pollfd p{fd, POLLIN, 0};
    // Silence within the wait counts as no, and the connection stays open for the next round.
    if (poll(&p, 1, int(waitMs)) <= 0)
        return 0;
    char answer = 0;
    // End of file means the other side closed, so the caller must drop this connection and connect
    // anew.
    if (read(fd, &answer, 1) != 1)
        return -1;
    return answer == '1' ? 1 : 0;
}

} // namespace

uint32_t OsSingleInstance(const char* name, bool* timedOut) {
    ASSERT(name && timedOut);
    OsInstanceCheck check{};
    const OsInstanceOutcome outcome = OsSingleInstanceCheck(name, &check);
    *timedOut = outcome != INSTANCE_ONLY && outcome != INSTANCE_FRONT;
    return outcome == INSTANCE_ONLY ? 0 : 1;
}

OsInstanceOutcome OsSingleInstanceCheck(const char* name, OsInstanceCheck* check) {
    ASSERT(name && check);
    check->problem[0] = 0;
    char lockName[INSTANCE_NAME_CHARS + 1];
    ErrFormat(lockName, sizeof lockName, "HC-Mutex-Window-%s", name);

    char folder[INSTANCE_PATH_BYTES];
    char base[3 * (INSTANCE_NAME_CHARS + 1)];
    // The extra 8 bytes cover the slash, the five-character suffix and the terminator, so the
    // longest folder and base still fit.
    char lockPath[INSTANCE_PATH_BYTES + sizeof base + 8];
    char socketPath[sizeof lockPath];
    if (!PrivateFolder(folder, sizeof folder, check->problem, sizeof check->problem))
        return INSTANCE_NO_LOCK;
    FileBase(lockName, base, sizeof base);
    ErrFormat(lockPath, sizeof lockPath, "%s/%s.lock", folder, base);
    ErrFormat(socketPath, sizeof socketPath, "%s/%s.sock", folder, base);
    // O_CLOEXEC matters for the lock: a program started from here would otherwise inherit the
    // descriptor and could hold the lock after this process ends.
    const int lockFile = open(lockPath, O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (lockFile < 0) {
        LogMsg(LOG_ERROR, "CreateMutexA() failed with GetLastError() %x", unsigned(errno));
        ErrFormat(check->problem, sizeof check->problem, "cannot open the lock file '%s': %s",
                  lockPath, strerror(errno));
        return INSTANCE_NO_LOCK;
    }
    // The lock is never released: it goes when this process ends, however it ends.
    if (flock(lockFile, LOCK_EX | LOCK_NB) == 0) {
        StartListener(socketPath, name);
        return INSTANCE_ONLY;
    }
    // EWOULDBLOCK means that another holder exists; other errors mean that locking itself failed.
    if (errno != EWOULDBLOCK) {
        ErrFormat(check->problem, sizeof check->problem, "cannot lock '%s': %s", lockPath,
                  strerror(errno));
        close(lockFile);
        return INSTANCE_NO_LOCK;
    }

    // The wait can be ended by a quit request: a cancel before this point is seen through the
    // flag, one after it through the descriptor.
    // The descriptor is never closed, so a late cancel cannot write into a reused one.
    int cancelFd = s_instance.cancelFd.load();
    // If eventfd fails, the value stays negative and poll ignores it; a cancel is then noticed
    // through the flag, at the latest after the current step.
    if (cancelFd < 0) {
        cancelFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        s_instance.cancelFd.store(cancelFd);
    }
    if (check->waiting)
        check->waiting(check->param, s_instance.totalMs);

    OsInstanceOutcome outcome = INSTANCE_TIMED_OUT;
    int first = -1;
    // `waited` counts steps, not clock time: the defaults of 250 and 60000 give at most 240
    // rounds.
    for (uint32_t waited = 0; waited < s_instance.totalMs; waited += s_instance.stepMs) {
        if (s_instance.cancelled.load()) {
            outcome = INSTANCE_CANCELLED;
            break;
        }
        if (first < 0)
            first = ConnectTo(socketPath);
        if (first >= 0) {
            const int answer = AskFront(first, s_instance.stepMs);
            if (answer == 1) {
                outcome = INSTANCE_FRONT;
                break;
            }
            if (answer < 0) {
                close(first);
                first = -1;
            }
        }
        // Wait one step for the lock; the first instance's end also closes our connection.
        pollfd fds[2] = {{cancelFd, POLLIN, 0}, {first, POLLRDHUP, 0}};
        // A hang-up or a cancel cuts the step short, so a lock freed by the holder's end is tried
        // at once.
        if (poll(fds, first >= 0 ? 2 : 1, int(s_instance.stepMs)) > 0 && fds[1].revents &&
            first >= 0) {
            close(first);
            first = -1;
        }
        // Checked before the lock, so a cancelled copy does not take over even when the lock has
        // just become free.
        if (s_instance.cancelled.load()) {
            outcome = INSTANCE_CANCELLED;
            break;
        }
        if (flock(lockFile, LOCK_EX | LOCK_NB) == 0) {
            if (first >= 0)
                close(first);
            StartListener(socketPath, name);
            return INSTANCE_ONLY;
        }
    }
    if (first >= 0)
        close(first);
    // This closes only our own open of the file; the holder's lock is unaffected.
    close(lockFile);
    return outcome;
}

void OsSingleInstanceCancel() {
    // The flag must be set before the write, so that a wait woken by the descriptor finds it set.
    s_instance.cancelled.store(true);
    const int fd = s_instance.cancelFd.load();
    if (fd >= 0) {
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = write(fd, &one, sizeof one);
    }
}

void OsInstanceInstall(const OsInstanceProcs* procs) {
    s_instanceProcs.Install(procs);
}

void OsInstanceSetFolderForTest(const char* folder) {
    ErrFormat(s_instance.testFolder, sizeof s_instance.testFolder, "%s", folder ? folder : "");
}

void OsInstanceSetWaitForTest(uint32_t stepMs, uint32_t totalMs) {
    // A step of zero would keep the wait loop from advancing, so it becomes 1.
    s_instance.stepMs = stepMs ? stepMs : 1;
    s_instance.totalMs = totalMs;
}

void OsInstanceResetCancelForTest() {
    s_instance.cancelled.store(false);
    const int fd = s_instance.cancelFd.load();
    if (fd >= 0) {
        uint64_t count;
        // Reading sets the eventfd's counter back to zero, or the next wait would wake at once.
        // The descriptor is non-blocking, so this returns even when there is nothing to read.
        [[maybe_unused]] const ssize_t n = read(fd, &count, sizeof count);
    }
}
