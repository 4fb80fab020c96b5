/*
 * Runs TCP client connections on one epoll thread and reports their progress to a notify
 * procedure. A connect enters a new object in a table under a fresh key; the thread finds it by
 * key, holds a reference while it works, and turns readiness reports and posted commands into
 * notices. Other threads may send, shut down, close or cancel. A lock in each object guards its
 * queues and flags, a global one guards the table and the commands, and the two are never held
 * together. No lock is held during a notice. The functions at the end forward through the s_api
 * table.
 */
#include "os/exe/socket.h"

#include "os/exe/exe_local.h"
#include "os/thread.h"
#include "base/rtl/array.h"
#include "base/rtl/err.h"
#include "base/rtl/list.h"
#include "base/rtl/mem.h"
#include "base/rtl/prop.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

enum : uint32_t {
    SOCKET_FLAG_CONNECTED = 0x1,
    SOCKET_FLAG_DISCONNECTED = 0x2,
};

enum : uint32_t {
    COMMAND_CONNECT = 0,
    COMMAND_SEND_NOTICE = 1,
};

// Receives per readiness report, so that one busy peer cannot starve the others.
constexpr unsigned SOCKET_READS_PER_EVENT = 16;

struct SocketCommand {
    CLink link;
    uint32_t code;
    uintptr_t param;
    uint32_t firstByte; // connect
    const void* data;   // send notice
    uint32_t bytes;
};

} // namespace

// One connection. The owner's reference lasts until ExeSocketClose or a failed connect, and the
// socket thread takes another for each piece of work, so whichever lets go last frees the object.
// The receive buffer, its fill count and the user word are used by the socket thread alone and
// need no lock.
class CIoSocket {
  public:
    std::mutex lock; // the send queue, the commands, the flags and the wait interest
    CList<SocketCommand> commands{LINK_OFFSET(SocketCommand, link)};
    CArray<uint8_t> sendQueue{256};
    SocketNotifyProc proc = nullptr;
    uint32_t key = 0;
    int fd = -1;
    int startError = 0; // the socket could not be created or the connect failed at once
    std::atomic<uint32_t> flags{0};
    std::atomic<bool> shut{false};   // shut down both ways: nothing more is received
    std::atomic<bool> closed{false}; // left by its owner or by a failed connect
    std::atomic<int32_t> refs{1};    // the owner's, and the socket thread's while it works
    std::atomic<bool> ownerReleased{false};
    uint32_t interest = 0;
    uint32_t held = 0;
    uintptr_t user = 0;
    uint8_t recv[SOCKET_RECV_BUFFER];

    bool IsConnected() const { return flags.load() & SOCKET_FLAG_CONNECTED; }
    bool IsDisconnected() const { return flags.load() & SOCKET_FLAG_DISCONNECTED; }
};

namespace {

enum : uint32_t {
    REACTOR_CONNECT_COMPLETE = 1, // force the connect outcome now
    REACTOR_SEND_NOTICES = 2,
    REACTOR_CLOSE = 3,
    REACTOR_STOP = 4,
};

// An entry is removed before the owner's reference is dropped, so the plain pointer stays valid
// for as long as the entry exists.
struct SocketEntry {
    uint32_t key;
    int fd;
    CIoSocket* object;
    SocketNotifyProc proc;
};

// Names the socket by key, not by pointer: a command that outlives its socket finds no entry and
// does nothing.
struct ReactorCommand {
    uint32_t kind;
    uint32_t key;
};

struct SocketState {
    std::mutex lock; // the table, the command queue and the thread
    CArray<SocketEntry> table;
    std::vector<ReactorCommand> queue;
    int epoll = -1;
    int wake = -1; // eventfd: commands are waiting
    HThread thread = 0;
    uint32_t lastKey = 0;
    std::atomic<uint32_t> objects{0};
};

SocketState& State() {
    static SocketState* s_state = new SocketState;
    return *s_state;
}

// Packs the key into the low half and the descriptor into the high half: key 5 with descriptor 7
// gives 0x0000000700000005. Keys are never 0, so the result never equals the 0 that marks the wake
// descriptor.
uint64_t EventData(uint32_t key, int fd) {
    return uint64_t(key) | (uint64_t(uint32_t(fd)) << 32);
}

// Drops one reference; the last one frees everything. The descriptor is closed only here, so its
// number cannot be reused for another socket while someone still works with this object.
void Release(CIoSocket* socket) {
    if (socket->refs.fetch_sub(1, std::memory_order_acq_rel) != 1)
        return;
    if (socket->fd >= 0)
        close(socket->fd);
    while (SocketCommand* command = socket->commands.Head()) {
        command->~SocketCommand();
        MemFree(command);
    }
    socket->~CIoSocket();
    MemFree(socket);
    State().objects.fetch_sub(1);
}

// The owner's close and a failed connect both come here; the exchange lets only the first drop the
// owner's single reference.
void ReleaseOwner(CIoSocket* socket) {
    if (!socket->ownerReleased.exchange(true))
        Release(socket);
}

// Under the socket lock: the object with this key (and descriptor, when not -1), held for
// the caller; null when its entry is gone.
CIoSocket* PinLocked(SocketState& s, uint32_t key, int fd) {
    for (const SocketEntry& entry : s.table) {
        if (entry.key == key && (fd < 0 || entry.fd == fd)) {
            // The entry proves that the owner's reference still exists, so the count is at least 1
            // and is never revived from zero.
            entry.object->refs.fetch_add(1, std::memory_order_relaxed);
            return entry.object;
        }
    }
    return nullptr;
}

CIoSocket* Pin(uint32_t key, int fd) {
    SocketState& s = State();
    std::lock_guard<std::mutex> guard(s.lock);
    return PinLocked(s, key, fd);
}

// Under the socket lock: no more events reach the object.
void RemoveEntryLocked(SocketState& s, CIoSocket* socket) {
    for (unsigned i = 0; i < s.table.Count(); ++i) {
        if (s.table[i].object == socket) {
            s.table.RemoveAt(i);
            if (socket->fd >= 0)
                epoll_ctl(s.epoll, EPOLL_CTL_DEL, socket->fd, nullptr);
            return;
        }
    }
}

void RemoveEntry(CIoSocket* socket) {
    SocketState& s = State();
    std::lock_guard<std::mutex> guard(s.lock);
    RemoveEntryLocked(s, socket);
}

// The write adds 1 to the eventfd counter; several posts before the thread wakes add up, and one
// read takes them all. The lock is not recursive, so callers must not hold it.
void PostCommand(uint32_t kind, uint32_t key) {
    SocketState& s = State();
    std::lock_guard<std::mutex> guard(s.lock);
    s.queue.push_back({kind, key});
    if (s.wake >= 0) {
        const uint64_t one = 1;
        [[maybe_unused]] ssize_t n = write(s.wake, &one, sizeof one);
    }
}

// Under the object's lock. Readiness to write is wanted while connecting and while bytes
// wait in the queue, never otherwise (it would report at once, over and over).
void UpdateInterestLocked(CIoSocket* socket) {
    if (socket->fd < 0)
        return;
    uint32_t want = EPOLLIN | EPOLLRDHUP;
    if (!socket->IsConnected() || socket->sendQueue.Count())
        want |= EPOLLOUT;
    if (want == socket->interest)
        return;
    socket->interest = want;
    epoll_event event{};
    event.events = want;
    event.data.u64 = EventData(socket->key, socket->fd);
    epoll_ctl(State().epoll, EPOLL_CTL_MOD, socket->fd, &event); // fails once removed
}

void ShutDown(CIoSocket* socket) {
    // The flag goes first so that ReadEvent, woken by the shutdown, already finds it set and ends
    // the connection instead of receiving. The descriptor stays open until Release.
    socket->shut.store(true);
    if (socket->fd >= 0)
        shutdown(socket->fd, SHUT_RDWR);
}

// The bytes the system accepts now: their count, or -1 on an error other than would-block.
ssize_t SendNow(int fd, const void* data, size_t bytes) {
    for (;;) {
        // MSG_NOSIGNAL turns a send to a closed peer into an error instead of a SIGPIPE, which by
        // default ends the process. A full system buffer counts as 0 bytes sent, and the callers
        // keep the rest queued.
        const ssize_t n = send(fd, data, bytes, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n >= 0)
            return n;
        if (errno == EINTR)
            continue;
        return errno == EAGAIN || errno == EWOULDBLOCK ? 0 : -1;
    }
}

// Runs on the socket thread with no lock held, so the procedure may call the send and close
// functions. `argument` is the object shown to it, null when the connect failed.
void Notify(CIoSocket* socket, CIoSocket* argument, uint32_t code, void* block, uint32_t* result) {
    const uint32_t answer = socket->proc(argument, code, block, &socket->user);
    // Notify procedures run with no property context; one that installed its own leaves none.
    PropContextSet(nullptr);
    if (result)
        *result = answer;
}

void DestroyAfterFailedConnect(CIoSocket* socket) {
    RemoveEntry(socket);
    socket->closed.store(true);
    ReleaseOwner(socket);
}

void DisconnectPath(CIoSocket* socket);

// Decides the outcome of a connect and reports it once: the connect command is taken out of the
// list under the lock, and a later call finds none. A readiness report, a cancel, a failure at the
// start and a posted close all lead here.
void ConnectCompletion(CIoSocket* socket) {
    if (socket->IsConnected())
        return;
    SocketCommand* command;
    {
        std::lock_guard<std::mutex> guard(socket->lock);
        if (socket->closed.load())
            return;
        command = socket->commands.Head();
        if (!command || command->code != COMMAND_CONNECT)
            return;
        socket->commands.Unlink(command);
    }

    SocketConnectBlock block{};
    block.param = command->param;
    block.firstByte = command->firstByte;
    // The error comes from the first place that has one: the failure noted at the start, then the
    // socket's pending error, then the lack of a peer. A cancelled connect still in progress has
    // no pending error, but getpeername fails with ENOTCONN, and so it is reported as failed.
    int error = socket->startError;
    if (!error && socket->fd >= 0) {
        socklen_t length = sizeof error;
        if (getsockopt(socket->fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0)
            error = errno;
    }
    sockaddr_in peer{};
    socklen_t peerLength = sizeof peer;
    if (socket->fd < 0 ||
        getpeername(socket->fd, reinterpret_cast<sockaddr*>(&peer), &peerLength)) {
        if (!error)
            error = socket->fd < 0 ? EBADF : errno;
    } else if (peer.sin_family == AF_INET) {
        block.peer.family = NETADDR_FAMILY_IPV4;
        block.peer.port = peer.sin_port;
        block.peer.addr = peer.sin_addr.s_addr;
    }
    command->~SocketCommand();
    MemFree(command);

    if (error) {
        block.peer = NetAddr{};
        Notify(socket, nullptr, SOCKET_NOTIFY_CONNECT_FAILED, &block, nullptr);
        DestroyAfterFailedConnect(socket);
        return;
    }
    uint32_t keep = 0;
    Notify(socket, socket, SOCKET_NOTIFY_CONNECTED, &block, &keep);
    {
        // The flag is set only after the notice returns. Until then ExeSocketSend queues instead
        // of sending, so bytes sent from within the notice follow the data given to the connect.
        std::lock_guard<std::mutex> guard(socket->lock);
        socket->flags.fetch_or(SOCKET_FLAG_CONNECTED);
        UpdateInterestLocked(socket);
    }
    if (!keep) {
        ShutDown(socket);
        DisconnectPath(socket);
    }
}

// Delivers the queued send notices.
void ProcessCommands(CIoSocket* socket) {
    if (!socket->IsConnected() || socket->IsDisconnected())
        return;
    for (;;) {
        SocketCommand* command;
        {
            // One command is taken at a time and the lock dropped for its notice, because the
            // procedure may queue further notices; this loop delivers those as well.
            std::lock_guard<std::mutex> guard(socket->lock);
            command = socket->commands.Head();
            if (!command)
                return;
            socket->commands.Unlink(command);
        }
        ASSERTMSG(command->code == COMMAND_SEND_NOTICE,
                  "No valid case for switch variable 'command->code'");
        SocketSendBlock block{};
        block.param = command->param;
        block.data = command->data;
        block.bytes = command->bytes;
        uint32_t keep = 0;
        Notify(socket, socket, SOCKET_NOTIFY_SEND, &block, &keep);
        if (!keep)
            ShutDown(socket);
        command->~SocketCommand();
        MemFree(command);
    }
}

// Ends a connection once: the queued send notices come first, then the entry goes so that no event
// or command finds the object, then the flag makes later sends return 0, and last the owner is
// told. A socket still connecting gets its connect outcome instead.
void DisconnectPath(CIoSocket* socket) {
    if (!socket->IsConnected()) {
        ConnectCompletion(socket);
        return;
    }
    if (socket->IsDisconnected())
        return;
    ProcessCommands(socket);
    RemoveEntry(socket);
    {
        std::lock_guard<std::mutex> guard(socket->lock);
        socket->flags.fetch_or(SOCKET_FLAG_DISCONNECTED);
    }
    // The owner may free the socket from here on; only the pin keeps the memory.
    Notify(socket, socket, SOCKET_NOTIFY_DISCONNECTED, nullptr, nullptr);
}

void ReadEvent(CIoSocket* socket) {
    // The descriptor is watched level-triggered, so bytes left after the last allowed read are
    // reported again at the next wait.
    for (unsigned reads = 0; reads < SOCKET_READS_PER_EVENT; ++reads) {
        if (socket->IsDisconnected() || socket->closed.load())
            return;
        ssize_t n = -1;
        if (socket->held == SOCKET_RECV_BUFFER) {
            // A receiver that stops consuming with its buffer full ends its connection.
            n = 0;
        } else if (!socket->shut.load()) {
            n = recv(socket->fd, socket->recv + socket->held, SOCKET_RECV_BUFFER - socket->held,
                     MSG_DONTWAIT);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                return;
        }
        if (n > 0) {
            socket->held += uint32_t(n);
            SocketDataBlock block{};
            block.data = socket->recv;
            block.held = socket->held;
            uint32_t keep = 0;
            Notify(socket, socket, SOCKET_NOTIFY_DATA, &block, &keep);
            // The notice gets all held bytes from the start of the buffer. With 100 held and 30
            // consumed, the remaining 70 move to the front and the next receive appends at offset
            // 70; a consumed count above the held one empties the buffer.
            if (block.consumed >= socket->held) {
                socket->held = 0;
            } else {
                socket->held -= block.consumed;
                std::memmove(socket->recv, socket->recv + block.consumed, socket->held);
            }
            if (!keep) {
                ShutDown(socket); // the readiness report that follows ends it
                return;
            }
            continue;
        }
        // The peer closed, the buffer is full, the socket was shut down or it failed.
        ShutDown(socket);
        if (!socket->IsConnected())
            ConnectCompletion(socket);
        else if (!socket->IsDisconnected())
            DisconnectPath(socket);
        return;
    }
}

void WriteEvent(CIoSocket* socket) {
    bool failed = false;
    {
        // Held across the send so that a concurrent ExeSocketSend cannot slip its bytes in front
        // of the queued ones.
        std::lock_guard<std::mutex> guard(socket->lock);
        if (!socket->IsConnected() || socket->IsDisconnected() || socket->closed.load())
            return;
        CArray<uint8_t>& queue = socket->sendQueue;
        if (queue.Count()) {
            const ssize_t sent = SendNow(socket->fd, queue.Ptr(), queue.Count());
            if (sent < 0) {
                failed = true;
                queue.Clear();
            } else if (unsigned(sent) == queue.Count()) {
                queue.Clear();
            } else if (sent > 0) {
                queue.Move(0, unsigned(sent), queue.Count() - unsigned(sent));
                queue.Truncate(queue.Count() - unsigned(sent));
            }
        }
        UpdateInterestLocked(socket);
    }
    // Done after the lock is dropped, since the disconnect takes it again and calls the notify
    // procedure.
    if (failed) {
        ShutDown(socket);
        DisconnectPath(socket);
    }
}

// The key and the descriptor must both match the table: a report fetched in the same batch as the
// one that removed the socket finds no entry and is ignored.
void SocketEvent(uint32_t key, int fd, uint32_t events) {
    CIoSocket* socket = Pin(key, fd);
    if (!socket)
        return;
    if (!socket->IsConnected()) {
        ConnectCompletion(socket);
        // Connected now: send what was queued before.
        events |= EPOLLOUT;
    }
    if (socket->IsConnected() && !socket->IsDisconnected()) {
        if (events & (EPOLLIN | EPOLLRDHUP | EPOLLHUP | EPOLLERR))
            ReadEvent(socket);
        if (events & EPOLLOUT)
            WriteEvent(socket);
    }
    Release(socket);
}

void ReactorCommandRun(const ReactorCommand& command) {
    CIoSocket* socket = Pin(command.key, -1);
    if (!socket)
        return;
    switch (command.kind) {
    case REACTOR_CONNECT_COMPLETE:
        ConnectCompletion(socket);
        break;
    case REACTOR_SEND_NOTICES:
        ProcessCommands(socket);
        break;
    case REACTOR_CLOSE:
        DisconnectPath(socket);
        break;
    }
    Release(socket);
}

uint32_t SocketThread(ThreadRecord*) {
    SocketState& s = State();
    epoll_event events[64];
    std::vector<ReactorCommand> commands;
    for (bool stop = false; !stop;) {
        const int count = epoll_wait(s.epoll, events, 64, -1);
        if (count < 0) {
            ASSERTMSG(errno == EINTR, "epoll_wait");
            continue;
        }
        for (int i = 0; i < count; ++i) {
            const uint64_t data = events[i].data.u64;
            if (data) {
                SocketEvent(uint32_t(data), int(uint32_t(data >> 32)), events[i].events);
                continue;
            }
            uint64_t ignored;
            // The counter is cleared before the queue is taken. The other way round, a command
            // posted in between would lose its wake and stay queued until the next post.
            [[maybe_unused]] ssize_t n = read(s.wake, &ignored, sizeof ignored);
            {
                std::lock_guard<std::mutex> guard(s.lock);
                commands.swap(s.queue);
            }
            for (const ReactorCommand& command : commands) {
                if (command.kind == REACTOR_STOP)
                    stop = true;
                else
                    ReactorCommandRun(command);
            }
            commands.clear();
        }
    }
    return 0;
}

// Under the socket lock.
void StartThreadLocked(SocketState& s) {
    if (s.thread)
        return;
    if (s.epoll < 0) {
        s.epoll = epoll_create1(EPOLL_CLOEXEC);
        if (s.epoll < 0)
            ExeFatal("epoll_create1 %#x", unsigned(errno));
        s.wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (s.wake < 0)
            ExeFatal("eventfd %#x", unsigned(errno));
        epoll_event event{};
        event.events = EPOLLIN;
        event.data.u64 = 0;
        if (epoll_ctl(s.epoll, EPOLL_CTL_ADD, s.wake, &event) != 0)
            ExeFatal("epoll_ctl %#x", unsigned(errno));
    }
    s.thread = ThreadCreate(SocketThread, 0, u"W9xSock");
}

} // namespace

uint32_t ExeSocketConnect(uint32_t* key, const sockaddr_in* addr, SocketNotifyProc proc,
                          uintptr_t param, const void* data, uint32_t bytes,
                          uint32_t sendBufferBytes, uint32_t recvBufferBytes) {
    ASSERTMSG(key, "key");
    ASSERTMSG(addr, "addr");
    ASSERTMSG(proc, "notifyProc");
    ASSERTMSG(data || !bytes, "data || !bytes");
    ExeEnsureInit();

    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    int error = fd < 0 ? errno : 0;
    if (fd >= 0) {
        if (sendBufferBytes) {
            const int size = int(sendBufferBytes > 0x7FFFFFFF ? 0x7FFFFFFF : sendBufferBytes);
            setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
        }
        if (recvBufferBytes) {
            const int size = int(recvBufferBytes > 0x7FFFFFFF ? 0x7FFFFFFF : recvBufferBytes);
            setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
        }
    }

    auto* socket = new (MemAlloc(sizeof(CIoSocket), 0, MEM_HERE)) CIoSocket;
    State().objects.fetch_add(1);
    ASSERTMSG(!socket->IsConnected() && !socket->IsDisconnected(),
              "!IsConnected() && !IsDisconnected()");
    socket->proc = proc;
    socket->fd = fd;
    auto* command = new (MemAlloc(sizeof(SocketCommand), MEM_FLAG_ZERO, MEM_HERE)) SocketCommand;
    command->code = COMMAND_CONNECT;
    command->param = param;
    command->firstByte = bytes ? static_cast<const uint8_t*>(data)[0] : 0;
    socket->commands.LinkTail(command);
    if (bytes)
        socket->sendQueue.AddArray(static_cast<const uint8_t*>(data), bytes);

    // Connect before the socket thread can see the socket: a socket not yet connecting
    // reports a hang-up.
    if (!error) {
        sockaddr_in peer{};
        peer.sin_family = AF_INET;
        peer.sin_port = addr->sin_port;
        peer.sin_addr = addr->sin_addr;
        // EINPROGRESS is the normal answer of a non-blocking connect, and after EINTR the attempt
        // goes on by itself; neither is a failure.
        if (connect(fd, reinterpret_cast<const sockaddr*>(&peer), sizeof peer) != 0 &&
            errno != EINPROGRESS && errno != EINTR)
            error = errno;
    }

    SocketState& s = State();
    uint32_t newKey;
    {
        // An event may arrive as soon as epoll knows the descriptor, but the thread has to take
        // this lock to find the entry, so it meets a complete object and a stored key.
        std::lock_guard<std::mutex> guard(s.lock);
        StartThreadLocked(s);
        if (++s.lastKey == 0)
            s.lastKey = 1;
        socket->key = s.lastKey;
        *key = socket->key;
        // Copied because the thread may report a failure and free the socket as soon as the lock
        // is dropped.
        newKey = socket->key;
        if (!error) {
            socket->interest = EPOLLIN | EPOLLRDHUP | EPOLLOUT;
            epoll_event event{};
            event.events = socket->interest;
            event.data.u64 = EventData(socket->key, fd);
            if (epoll_ctl(s.epoll, EPOLL_CTL_ADD, fd, &event) != 0)
                error = errno;
        }
        socket->startError = error;
        // Entered even after an error, or the command posted below would find nothing and the
        // failure would go unreported.
        s.table.Add({socket->key, fd, socket, proc});
    }
    if (error) {
        // The socket thread reports the failure as code 0, like any other.
        PostCommand(REACTOR_CONNECT_COMPLETE, newKey);
    }
    return uint32_t(error);
}

// A key of 0 selects every socket with this procedure. The command only forces the outcome to be
// decided now, so a socket already reported as connected ignores it.
void ExeSocketConnectCancel(SocketNotifyProc proc, uint32_t key) {
    SocketState& s = State();
    std::vector<uint32_t> keys;
    {
        std::lock_guard<std::mutex> guard(s.lock);
        for (const SocketEntry& entry : s.table)
            if (key ? entry.key == key : entry.proc == proc)
                keys.push_back(entry.key);
    }
    for (uint32_t k : keys)
        PostCommand(REACTOR_CONNECT_COMPLETE, k);
}

uint32_t ExeSocketSend(CIoSocket* socket, const void* data, uint32_t bytes) {
    ASSERTMSG(socket, "socket");
    ASSERTMSG(data || !bytes, "data || !bytes");
    std::lock_guard<std::mutex> guard(socket->lock);
    if (socket->IsDisconnected())
        return 0;
    const auto* bytesIn = static_cast<const uint8_t*>(data);
    // Sends directly only while nothing is queued, or these bytes would overtake older ones. Of
    // 1000 bytes with 600 accepted, the last 400 are queued.
    if (socket->IsConnected() && !socket->sendQueue.Count() && bytes) {
        const ssize_t sent = SendNow(socket->fd, bytesIn, bytes);
        if (sent < 0)
            return 1; // dropped: the connection's close follows
        bytesIn += sent;
        bytes -= uint32_t(sent);
    }
    if (bytes) {
        socket->sendQueue.AddArray(bytesIn, bytes);
        UpdateInterestLocked(socket);
    }
    return 1;
}

// The notice keeps the address of the caller's buffer and the full size, while bytes the system
// did not take at once are copied to the queue. Its delivery therefore says nothing about the peer
// having received them.
uint32_t ExeSocketSendNotify(CIoSocket* socket, const void* data, uint32_t bytes, uintptr_t param) {
    const uint32_t result = ExeSocketSend(socket, data, bytes);
    {
        std::lock_guard<std::mutex> guard(socket->lock);
        ASSERTMSG(!socket->IsDisconnected(), "!IsDisconnected()");
        auto* command =
            new (MemAlloc(sizeof(SocketCommand), MEM_FLAG_ZERO, MEM_HERE)) SocketCommand;
        command->code = COMMAND_SEND_NOTICE;
        command->param = param;
        command->data = data;
        command->bytes = bytes;
        socket->commands.LinkTail(command);
    }
    PostCommand(REACTOR_SEND_NOTICES, socket->key);
    return result;
}

// For a connected socket the end arrives later on the socket thread, through the report that the
// shutdown causes or, with `post`, through a command as well; DisconnectPath lets only the first
// count.
void ExeSocketDisconnect(CIoSocket* socket, uint32_t post) {
    ASSERTMSG(socket, "socket");
    ShutDown(socket);
    if (post)
        PostCommand(REACTOR_CLOSE, socket->key);
}

void ExeSocketClose(CIoSocket* socket) {
    ASSERTMSG(socket, "socket");
    SocketState& s = State();
    {
        std::lock_guard<std::mutex> guard(s.lock);
        ASSERTMSG(socket->IsDisconnected() || !socket->IsConnected(),
                  "IsDisconnected() || !IsConnected()");
        RemoveEntryLocked(s, socket);
    }
    {
        std::lock_guard<std::mutex> guard(socket->lock);
        socket->closed.store(true);
        socket->sendQueue.Clear();
    }
    ReleaseOwner(socket);
}

void ExeSocketSetNagle(CIoSocket* socket, uint32_t enable) {
    ASSERTMSG(socket, "socket");
    const int noDelay = enable ? 0 : 1;
    if (socket->fd >= 0)
        setsockopt(socket->fd, IPPROTO_TCP, TCP_NODELAY, &noDelay, sizeof noDelay);
}

void ExeSocketStopThread(uint32_t timeoutMs) {
    SocketState& s = State();
    HThread thread;
    {
        // The lock is released before the join because the thread needs it to finish. The handle
        // stays set until then, so a connect made meanwhile does not start a second thread.
        std::lock_guard<std::mutex> guard(s.lock);
        thread = s.thread;
        if (!thread)
            return;
    }
    PostCommand(REACTOR_STOP, 0);
    ExeJoinThread(thread, timeoutMs);
    std::lock_guard<std::mutex> guard(s.lock);
    s.thread = 0;
}

void ExeSocketCleanup() {}

uint32_t SocketConnect(uint32_t* key, const NetAddr* addr, SocketNotifyProc proc, uintptr_t param,
                       const void* data, uint32_t bytes, uint32_t sendBufferBytes,
                       uint32_t recvBufferBytes) {
    ASSERTMSG(addr, "addr");
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    // Port and address are copied as they are, so NetAddr holds them in network byte order, the
    // same way ConnectCompletion fills in the peer.
    peer.sin_port = addr->port;
    peer.sin_addr.s_addr = addr->addr;
    return s_api.socketConnect(key, &peer, proc, param, data, bytes, sendBufferBytes,
                               recvBufferBytes);
}

void SocketConnectCancel(SocketNotifyProc proc, uint32_t key) {
    s_api.socketConnectCancel(proc, key);
}

uint32_t SocketSend(CIoSocket* socket, const void* data, uint32_t bytes) {
    return s_api.socketSend(socket, data, bytes);
}

void SocketDisconnect(CIoSocket* socket, uint32_t post) {
    s_api.socketDisconnect(socket, post);
}

void SocketClose(CIoSocket* socket) {
    s_api.socketClose(socket);
}

void SocketSetNagle(CIoSocket* socket, uint32_t enable) {
    s_api.socketSetNagle(socket, enable);
}

// Objects count from the connect to the last Release, so one that is closed but still pinned by
// the thread is included.
uint32_t SocketObjectCount() {
    return State().objects.load();
}
