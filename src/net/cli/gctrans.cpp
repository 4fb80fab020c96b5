/*
 * Moves each pending request through start, send and wait to a single result. Constructors append
 * to one list, GcTransUpdateAll steps its head with GcTransUpdate, and Finish unlinks, completes
 * and deletes the head so that the next request can begin. GcTransFinish and GcTransCancel only
 * mark a transaction, so the list must be stepped afterwards for the mark to take effect.
 * Sessions, timers and posts are reached through the table in s_services.
 */
#include "net/cli/gctrans.h"

#include "base/rtl/err.h"
#include "base/rtl/log.h"
#include "base/rtl/upcall.h"
#include "event/event.h"
#include "net/cli/gcconn.h"

#include <cstring>

namespace {

CList<GcTrans> s_pending{LINK_OFFSET(GcTrans, m_link)};
// The last id given out; 0 is skipped, so it can stand for no transaction.
uint32_t s_transId;

// Without a session layer no session is ever ready: what the connections are doing decides.
uint32_t DefaultAuthCheckReady(uint32_t* session) {
    *session = 0;
    return GcConnIdleError();
}
uint32_t DefaultGameError() {
    return GC_ERROR_GAME_CONNECT;
}
// Keeps the current server choice.
void DefaultAuthConnect() {
    GcConnAuthConnect(1, GcGetCachedAuthAddr());
}
bool DefaultLoggedIn() {
    return false;
}
void DefaultDisconnectGame() {}
bool DefaultPost(uint32_t code, const void* data, uint32_t bytes) {
    return EventContextPost(EventContextGetActive(), 0, code, data, bytes);
}

constexpr GcTransServices DEFAULT_SERVICES = {
    .authCheckReady = DefaultAuthCheckReady,
    .gameError = DefaultGameError,
    .authConnect = DefaultAuthConnect,
    .loggedIn = DefaultLoggedIn,
    .disconnectGame = DefaultDisconnectGame,
    .post = DefaultPost,
    .setTimer = GcSetTimer,
    .killTimer = GcKillTimer,
};
// Initialised at compile time, so the defaults are in place before any static constructor runs.
constinit CUpcall<GcTransServices> s_services(&DEFAULT_SERVICES);

[[noreturn]] void BadProtocol() {
    ErrAssertFail("No valid case for switch variable 'protocol'", __FILE__, __LINE__);
}

// The readiness check of the transaction's protocol.
uint32_t CheckReady(const GcTrans* trans, uint32_t* session) {
    switch (trans->m_protocol) {
    case GC_PROTOCOL_AUTH:
        return s_services.Get().authCheckReady(session);
    // The game protocol has no session value. With a constant 0 the replaced-session test in
    // GcTransUpdate never fires for it.
    case GC_PROTOCOL_GAME:
        *session = 0;
        return s_services.Get().gameError();
    default:
        BadProtocol();
    }
}

// The timer carries an id, not a pointer, so one that fires after its transaction was deleted
// finds nothing. Missing data leaves id 0, which no transaction has.
void ReplyDeadline(const EventHdr*, const void* data) {
    uint32_t id = 0;
    if (data)
        memcpy(&id, data, sizeof(id));
    GcTrans* trans = GcTransFind(id);
    if (!trans || !trans->m_deadlineSet)
        return;
    trans->m_deadlineSet = false;
    // A transaction that already has a result or an error keeps it.
    if ((trans->m_state != TRANS_STATE_WAIT && trans->m_state != TRANS_STATE_SEND) ||
        trans->m_error)
        return;
    // A request still in the send state was never sent: its session never became ready.
    LogMsg(LOG_ERROR, "GcApi: %s request %u (kind %#x) within %u seconds",
           trans->m_state == TRANS_STATE_SEND ? "no session ready to send" : "no reply to", id,
           trans->m_kind & TRANS_KIND_NUMBER_MASK, unsigned(GC_TRANS_REPLY_SECONDS));
    trans->m_error = GC_ERROR_SESSION_LOST;
    GcTransUpdateAll();
}

// Waiting for the authentication server, first for its session to be ready, then for the
// reply: each wait ends at a deadline of its own.
void ArmDeadline(GcTrans* trans) {
    if (trans->m_protocol != GC_PROTOCOL_AUTH)
        return;
    // Restarts the full time: if the session becomes ready after 40 seconds, the reply still gets
    // 60 from the moment of sending.
    if (trans->m_deadlineSet)
        s_services.Get().killTimer(ReplyDeadline, trans->m_id);
    s_services.Get().setTimer(GC_TRANS_REPLY_SECONDS, ReplyDeadline, trans->m_id);
    trans->m_deadlineSet = true;
}

// The pointer is dead on return. Complete must not delete the object, since its error and kind are
// read afterwards.
void Finish(GcTrans* trans) {
    if (trans->m_deadlineSet)
        s_services.Get().killTimer(ReplyDeadline, trans->m_id);
    // Out of the list first: a Complete that makes a new request and steps the list must not
    // meet this transaction again.
    trans->m_link.Unlink();
    trans->Complete();
    if (trans->m_error == GC_ERROR_LOGGED_OUT || (trans->m_kind & TRANS_KIND_REPORT_LOGIN)) {
        // Asked after Complete, so the message reports the state that Complete left behind.
        const uint32_t loggedIn = s_services.Get().loggedIn() ? 1 : 0;
        s_services.Get().post(GC_APP_MSG_LOGGED_IN, &loggedIn, sizeof(loggedIn));
    }
    delete trans;
}

} // namespace

GcTrans::GcTrans(uint32_t kind, uint32_t protocol) : m_kind(kind), m_protocol(protocol) {
    // After id 0xFFFFFFFF the counter wraps to 0 and the next id is 1.
    if (++s_transId == 0)
        s_transId = 1;
    m_id = s_transId;
    s_pending.LinkTail(this);
}

GcTrans::~GcTrans() = default; // the link leaves the list by itself

// Serves the authentication protocol only; a game transaction has to override it. Returning 1
// moves on to the send state at once.
int GcTrans::Start() {
    ASSERTMSG(m_protocol == GC_PROTOCOL_AUTH, "m_protocol == GC_PROTOCOL_AUTH");
    s_services.Get().authConnect();
    return 1;
}

void GcTrans::OnText(const char16_t*) {}

void GcTrans::OnAddress(const NetAddr&, uint32_t) {}

void GcTransInstall(const GcTransServices* services) {
    s_services.Install(services);
}

// Runs through as many states as it can in one call and returns early only while something is
// awaited, with the transaction still alive. One cancelled before its start skips the loop and
// finishes without sending.
void GcTransUpdate(GcTrans* trans) {
    ASSERTMSG(trans, "trans");
    while (!trans->m_error && trans->m_state != TRANS_STATE_DONE) {
        const uint32_t oldState = trans->m_state;
        switch (trans->m_state) {
        case TRANS_STATE_START:
            if (!trans->Start())
                return;
            trans->m_state = TRANS_STATE_SEND;
            break;
        case TRANS_STATE_SEND: {
            uint32_t session = 0;
            const uint32_t result = CheckReady(trans, &session);
            trans->m_session = session;
            if (result == NET_PENDING) {
                // A session that never becomes ready held the request, and every one behind it.
                if (!trans->m_deadlineSet)
                    ArmDeadline(trans);
                return;
            }
            if (result) {
                trans->m_error = result;
                break;
            }
            // The state changes only after Send returns, so GcTransFinish called from within Send
            // finds nothing waiting and returns 0.
            trans->Send();
            trans->m_state = TRANS_STATE_WAIT;
            ArmDeadline(trans);
            break;
        }
        default: { // waiting for the answer
            uint32_t session = 0;
            const uint32_t result = CheckReady(trans, &session);
            // Pending at this point means that the session the request went out on is gone, so its
            // reply cannot come.
            if (result)
                trans->m_error = result == NET_PENDING ? GC_ERROR_SESSION_LOST : result;
            else if (session == trans->m_session)
                return;
            else
                trans->m_error = GC_ERROR_SESSION_LOST; // the session was replaced meanwhile
            break;
        }
        }
        // Each pass must change the state or set an error, otherwise the loop would never end.
        ASSERTMSG(trans->m_error || trans->m_state != oldState, "m_error || (m_state != oldState)");
    }
    Finish(trans);
}

void GcTransUpdateAll() {
    for (;;) {
        GcTrans* head = s_pending.Head();
        if (!head)
            return;
        // A new transaction may be allocated at the address of the deleted head, so the pointer
        // alone cannot show that the head is unchanged; the id tells them apart.
        const uint32_t id = head->m_id;
        GcTransUpdate(head);
        GcTrans* now = s_pending.Head();
        if (now == head && now->m_id == id)
            return;
    }
}

// Mask 0x80000005 marks every transaction with flag 0x80000000 and also every one of kind number
// 5. Nothing is unlinked here, so walking the list stays valid.
void GcTransCancel(uint32_t mask) {
    const uint32_t flags = mask & 0xFFFF0000;
    const uint32_t number = mask & TRANS_KIND_NUMBER_MASK;
    for (GcTrans* t = s_pending.Head(); t; t = s_pending.Next(t)) {
        // A mask of flags alone (number 0) matches by flag only.
        if ((flags & t->m_kind) || (number && number == (t->m_kind & TRANS_KIND_NUMBER_MASK)))
            t->m_error = GC_ERROR_CANCELLED;
    }
    if (mask & TRANS_CANCEL_CLOSE_GAME)
        s_services.Get().disconnectGame();
}

GcTrans* GcTransFind(uint32_t id) {
    for (GcTrans* t = s_pending.Head(); t; t = s_pending.Next(t)) {
        if (t->m_id == id)
            return t;
    }
    return nullptr;
}

// A late or repeated reply finds no waiting transaction and changes nothing.
int GcTransFinish(uint32_t id, uint32_t error) {
    GcTrans* trans = GcTransFind(id);
    if (!trans || trans->m_state != TRANS_STATE_WAIT)
        return 0;
    trans->m_state = TRANS_STATE_DONE;
    trans->m_error = error;
    return error == 0;
}

void GcTransDestroyAll() {
    // Deleting the head unlinks it, which is what advances the loop.
    while (GcTrans* t = s_pending.Head()) {
        if (t->m_deadlineSet)
            s_services.Get().killTimer(ReplyDeadline, t->m_id);
        delete t;
    }
}

GcTrans* GcTransGetHead() {
    return s_pending.Head();
}

void GcTransSetLastId(uint32_t lastId) {
    s_transId = lastId;
}
