/*
 * Lets one process per user and name count as first, and lets later ones ask it to come to the
 * front. An flock on a file in a private per-user folder decides who is first; a Unix socket
 * beside it carries requests to a detached listener thread, which runs the installed front
 * procedure. A later process alternates between asking over the socket and trying the lock until
 * it gets a yes, takes the lock over, or runs out of rounds. The lock must be held before the
 * listener starts, because starting it replaces the socket file.
 */
#include "base/os/exe/instance.h"

#include "base/os/errdump/format.h"
#include "base/rtl/err.h"
#include "base/rtl/log.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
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
    // Atomic because the listener thread loads it for each request while another thread may be
    // installing it.
    std::atomic<OsInstanceFrontProc> frontProc{nullptr};
    char testFolder[INSTANCE_PATH_BYTES];
    // A wait lasts totalMs / stepMs rounds, 60000 / 250 = 240 by default. Rounds are counted
    // rather than clock time, so a round that also waits for an answer takes longer than one step.
    uint32_t stepMs = 250;
    uint32_t totalMs = 60000;
};
InstanceState s_instance;

// The per-user folder of the lock, created private when missing; false when it is not a
// folder of this user that nobody else may enter.
bool PrivateFolder(char* out, size_t capacity) {
    if (s_instance.testFolder[0]) {
        ErrFormat(out, capacity, "%s", s_instance.testFolder);
    } else {
        const char* runtime = getenv("XDG_RUNTIME_DIR");
        size_t n;
        if (runtime && runtime[0] == '/')
            n = ErrFormat(out, capacity, "%s/quillvane", runtime);
        else
            n = ErrFormat(out, capacity, "/tmp/quillvane-%u", unsigned(getuid()));
        if (n >= capacity)
            return false;
        // The result is ignored since the folder may already exist; the checks below decide in
        // both cases.
        mkdir(out, 0700);
    }
    struct stat info {};
    // lstat does not follow links, so a symbolic link at this path fails the folder test. Mode
    // 0700 passes, while 0750 fails on the 077 bits.
    if (lstat(out, &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != getuid() ||
        (info.st_mode & 077) != 0) {
        LogMsg(LOG_ERROR, "Instance folder '%s' is not private to this user", out);
        return false;
    }
    return true;
}

// The name as a file name: letters, digits, '.', '_' and '-' stand, every other byte is %XX.
void FileBase(const char* name, char* out, size_t capacity) {
    size_t used = 0;
    // Keeps room for a three-byte escape and the final zero, so no escape is cut in half. '%' is
    // escaped too: "a b" becomes a%20b, while a%20b itself becomes a%2520b.
    for (const char* p = name; *p && used + 4 < capacity; ++p) {
        const auto c = static_cast<unsigned char>(*p);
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
    // The path and its final zero must both fit in sun_path. With a longer path there is no
    // socket, and a later instance can only wait for the lock.
    if (std::strlen(path) >= sizeof address->sun_path)
        return false;
    std::strcpy(address->sun_path, path);
    return true;
}

bool PeerIsThisUser(int fd) {
    ucred peer{};
    socklen_t size = sizeof peer;
    return getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && peer.uid == getuid();
}

// Slot 0 holds the listening socket and slots 1 to `clients` the connections. The front procedure
// runs on this thread, so a slow one delays the other requests.
void* ListenerThread(void* param) {
    const int listener = int(intptr_t(param));
    pollfd fds[1 + INSTANCE_MAX_CLIENTS];
    uint32_t clients = 0;
    for (;;) {
        fds[0] = {listener, POLLIN, 0};
        if (poll(fds, 1 + clients, -1) < 0) {
            if (errno == EINTR)
                continue;
            return nullptr;
        }
        // Goes downward because a closed slot is refilled from the last one, which has then
        // already been handled: with 3 clients, closing slot 2 moves slot 3 into it and the loop
        // goes on with slot 1.
        for (uint32_t i = clients; i >= 1; --i) {
            if (!fds[i].revents)
                continue;
            char request[64];
            const ssize_t n = read(fds[i].fd, request, sizeof request);
            bool keep = n > 0;
            for (ssize_t k = 0; k < n; ++k) {
                if (request[k] != INSTANCE_ASK_FRONT)
                    continue;
                // Loaded once so that the test and the call use the same pointer. With none
                // installed the answer is '0' and the asker keeps waiting.
                const OsInstanceFrontProc proc = s_instance.frontProc.load();
                const char answer = proc && proc() ? '1' : '0';
                if (send(fds[i].fd, &answer, 1, MSG_NOSIGNAL) != 1)
                    keep = false;
            }
            if (!keep && !(n < 0 && errno == EINTR)) {
                close(fds[i].fd);
                fds[i] = fds[clients--];
            }
        }
        if (fds[0].revents & POLLIN) {
            const int client = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (client >= 0) {
                // A connection closed here looks gone to the asker, which connects again in a
                // later round.
                if (clients < INSTANCE_MAX_CLIENTS && PeerIsThisUser(client))
                    fds[1 + clients++] = {client, POLLIN, 0};
                else
                    close(client);
            }
        }
    }
}

// Serves later instances' requests for as long as this process runs.
void StartListener(const char* socketPath) {
    sockaddr_un address;
    // A failure here or below leaves the lock held with nobody answering, so later instances still
    // find that they are not first.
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
    pthread_t thread;
    if (pthread_create(&thread, nullptr, ListenerThread,
                       reinterpret_cast<void*>(intptr_t(listener))) != 0) {
        close(listener);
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
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// Asks the first instance to come to the front: 1 yes, 0 no, -1 no answer (connection gone).
int AskFront(int fd, uint32_t waitMs) {
    const char request = INSTANCE_ASK_FRONT;
    // MSG_NOSIGNAL turns a vanished peer into an error return; otherwise SIGPIPE could end the
    // program.
    if (send(fd, &request, 1, MSG_NOSIGNAL) != 1)
        return -1;
    pollfd p{fd, POLLIN, 0};
    // Silence within waitMs counts as 0, like a refusal, so the caller keeps the connection and
    // asks again; -1 makes it reconnect.
    if (poll(&p, 1, int(waitMs)) <= 0)
        return 0;
    char answer = 0;
    if (read(fd, &answer, 1) != 1)
        return -1;
    return answer == '1' ? 1 : 0;
}

} // namespace

// Returns 0 when this process holds the lock, at once or after waiting, and 1 when it does not.
// With 1, *timedOut stays false only if the running instance answered yes.
uint32_t OsSingleInstance(const char* name, bool* timedOut) {
    ASSERT(name && timedOut);
    *timedOut = false;
    char lockName[INSTANCE_NAME_CHARS + 1];
    ErrFormat(lockName, sizeof lockName, "HC-Mutex-Window-%s", name);

    char folder[INSTANCE_PATH_BYTES];
    char base[3 * (INSTANCE_NAME_CHARS + 1)];
    char lockPath[INSTANCE_PATH_BYTES + sizeof base + 8];
    char socketPath[sizeof lockPath];
    int lockFile = -1;
    if (PrivateFolder(folder, sizeof folder)) {
        FileBase(lockName, base, sizeof base);
        ErrFormat(lockPath, sizeof lockPath, "%s/%s.lock", folder, base);
        ErrFormat(socketPath, sizeof socketPath, "%s/%s.sock", folder, base);
        // O_CLOEXEC matters for the lock: an flock belongs to the open file, so a program started
        // from here that inherited the descriptor could keep the lock after this process ended.
        lockFile = open(lockPath, O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    }
    if (lockFile < 0) {
        LogMsg(LOG_ERROR, "CreateMutexA() failed with GetLastError() %x", unsigned(errno));
        *timedOut = true;
        return 1;
    }
    // The lock is never released: it goes when this process ends, however it ends.
    if (flock(lockFile, LOCK_EX | LOCK_NB) == 0) {
        StartListener(socketPath);
        return 0;
    }

    int first = -1;
    // With totalMs 0 the loop body never runs, and a held lock is reported as timed out straight
    // away.
    for (uint32_t waited = 0; waited < s_instance.totalMs; waited += s_instance.stepMs) {
        if (first < 0)
            first = ConnectTo(socketPath);
        if (first >= 0) {
            const int answer = AskFront(first, s_instance.stepMs);
            if (answer == 1) {
                close(first);
                close(lockFile);
                return 1;
            }
            if (answer < 0) {
                close(first);
                first = -1;
            }
        }
        // Wait one step for the lock; the first instance's end also closes our connection.
        if (first >= 0) {
            // Only the peer's closing is awaited, not data, so an answer byte does not cut the
            // step short. A closed connection leads straight to the lock attempt below.
            pollfd p{first, POLLRDHUP, 0};
            if (poll(&p, 1, int(s_instance.stepMs)) > 0) {
                close(first);
                first = -1;
            }
        } else {
            timespec step{time_t(s_instance.stepMs / 1000),
                          long(s_instance.stepMs % 1000) * 1000000};
            nanosleep(&step, nullptr);
        }
        if (flock(lockFile, LOCK_EX | LOCK_NB) == 0) {
            if (first >= 0)
                close(first);
            StartListener(socketPath);
            return 0;
        }
    }
    if (first >= 0)
        close(first);
    // Closes only this process's own open file; the holder's lock is on another one and stays.
    close(lockFile);
    *timedOut = true;
    return 1;
}

// May be called before or after the listener starts, as the pointer is loaded anew for each
// request.
void OsSetInstanceFrontProc(OsInstanceFrontProc proc) {
    s_instance.frontProc.store(proc);
}

void OsInstanceSetFolderForTest(const char* folder) {
    ErrFormat(s_instance.testFolder, sizeof s_instance.testFolder, "%s", folder ? folder : "");
}

void OsInstanceSetWaitForTest(uint32_t stepMs, uint32_t totalMs) {
    // A step of 0 becomes 1, since the waiting loop would otherwise never advance.
    s_instance.stepMs = stepMs ? stepMs : 1;
    s_instance.totalMs = totalMs;
}
