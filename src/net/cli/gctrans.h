// Client transactions: every request to the authentication server, and the request that opens
// a game-server connection, is an object that waits for its connection, sends its message,
// waits for the answer and reports one result to the game. Pending transactions run strictly
// one at a time, in the order they were made. Everything here runs on the thread of the event
// context that started the transaction layer; nothing is locked.
#pragma once

#include <cstdint>

#include "base/rtl/list.h"
#include "net/cli/gcevent.h"

struct NetAddr;

enum : uint32_t {
    GC_PROTOCOL_GAME = 0,
    GC_PROTOCOL_AUTH = 3,
};

enum : uint32_t {
    TRANS_STATE_START = 0,
    TRANS_STATE_DONE = 1,
    TRANS_STATE_SEND = 2,
    TRANS_STATE_WAIT = 3,
};

// m_kind: the kind number in the low 16 bits, flags above.
enum : uint32_t {
    TRANS_KIND_NET = 0x80000000,
    TRANS_KIND_GAME = 0x40000000,
    TRANS_CANCEL_CLOSE_GAME = 0x20000000, // cancel masks only: also close the game connection
    TRANS_KIND_REPORT_LOGIN = 0x10000000,
    TRANS_KIND_NUMBER_MASK = 0xFFFF,
};

// Readiness checks answer 0 (ready), NET_PENDING (still connecting) or an error code.
constexpr uint32_t NET_PENDING = 0xFFFFFFFF;

enum : uint32_t {
    GC_ERROR_NONE = 0,
    GC_ERROR_CANCELLED = 1,
    GC_ERROR_GAME_CONNECT = 5,
    GC_ERROR_SESSION_LOST = 7,
    GC_ERROR_LOGGED_OUT = 14,
    GC_ERROR_AUTH_NO_ADDRESS = 26,
    GC_ERROR_AUTH_UNREACHABLE = 58,
};

// Application message with the logged-in state (4 bytes: 1 or 0).
constexpr uint32_t GC_APP_MSG_LOGGED_IN = 43;

// How long a request waits for the authentication server's reply before it ends with error 7:
// a reply that never comes (or names another request) would hold it, and every request behind
// it, for ever.
constexpr float GC_TRANS_REPLY_SECONDS = 60.0f;

class GcTrans {
  public:
    // Appends the new transaction to the pending list with the next id.
    GcTrans(uint32_t kind, uint32_t protocol);
    // Unlinks it from the pending list.
    virtual ~GcTrans();
    GcTrans(const GcTrans&) = delete;
    GcTrans& operator=(const GcTrans&) = delete;

    // 0 to be asked again later. The default connects the authentication server.
    virtual int Start();
    virtual void Send() = 0;
    // Posts the result; called exactly once, after the transaction left the pending list.
    virtual void Complete() = 0;
    // A text (at most 2,048 characters) or an address that the server sent for this request.
    virtual void OnText(const char16_t* text);
    virtual void OnAddress(const NetAddr& addr, uint32_t value);

    CLink m_link;
    uint32_t m_kind;
    uint32_t m_protocol;
    uint32_t m_state = TRANS_STATE_START;
    uint32_t m_error = GC_ERROR_NONE;
    uint32_t m_session = 0;
    uint32_t m_id;
    bool m_deadlineSet = false; // its reply deadline's timer is running
};

// What the transactions need of the connection layer, the sessions and the account state.
// Installed by `net/cli/gcaccount.cpp`; tests install their own. The default, `DEFAULT_SERVICES` in
// `gctrans.cpp`, calls the real services.
struct GcTransServices {
    // Authentication: 0 with the ready session's value, NET_PENDING, or an error code.
    uint32_t (*authCheckReady)(uint32_t* session);
    // The game connection's error word: 0 while no error has happened.
    uint32_t (*gameError)();
    // The default Start: make sure the authentication server is being connected.
    void (*authConnect)();
    // True when a character is chosen and the authentication session is logged in.
    bool (*loggedIn)();
    // Closes the game connection.
    void (*disconnectGame)();
    // Posts an application message to the context that started the layer.
    bool (*post)(uint32_t code, const void* data, uint32_t bytes);
    // One-shot timers of the calling thread's event context, for the reply deadline.
    void (*setTimer)(float seconds, GcTimerProc proc, uint32_t param);
    void (*killTimer)(GcTimerProc proc, uint32_t param);
};
// Kept by pointer; null restores the defaults: the connection layer's state for the
// authentication protocol and its connect for Start, no game connection (5), not logged in,
// posts to the calling thread's event context. GcInitialize installs the sessions'.
void GcTransInstall(const GcTransServices* services);

// One step of one transaction; it may finish and be destroyed.
void GcTransUpdate(GcTrans* trans);
// Steps the head of the pending list until it stops finishing.
void GcTransUpdateAll();
// Sets error 1 on every transaction whose kind shares a flag with the mask's high 16 bits or
// whose kind number is the mask's low 16 bits; each finishes when it reaches the head.
void GcTransCancel(uint32_t mask);
// The first pending transaction with that id, or none.
GcTrans* GcTransFind(uint32_t id);
// A reply saying that a waiting transaction finished with an error code: 1 when it was
// waiting and the error is 0.
int GcTransFinish(uint32_t id, uint32_t error);
// Shutdown: destroys every pending transaction without completing it.
void GcTransDestroyAll();
// The head of the pending list (tests).
GcTrans* GcTransGetHead();
// Sets the id counter so that the next id follows `lastId` (tests).
void GcTransSetLastId(uint32_t lastId);
