/*
 * Describes the agent messages as constant word arrays and connects them to procedures the agent
 * layer supplies at run time. A received message is decoded by its definition, reaches Dispatch,
 * and goes on through the handler table to whatever AgentMsgSetHandler put there. Property
 * contexts take a second path: the slot's registered procedures forward to the table held in
 * s_context, which starts as the null one. Handlers and context procedures can therefore change
 * without registering again.
 */
#include "agent/agentmsg.h"

#include <atomic>
#include <iterator>

#include "base/rtl/err.h"
#include "base/rtl/log.h"
#include "base/rtl/upcall.h"
#include "net/msg/msgchannel.h"
#include "net/proto/protoreg.h"

namespace {

// One slot per server message id: 0x30 - 0x1F + 1 = 18. The size is right only while the ids run
// without gaps between these two, so a message added past the end must move the upper bound.
MsgDispatchProc s_handlers[AGENT_MSG_SET_TEAM - AGENT_MSG_TIME_ADVANCE + 1];
constexpr ProtoHandlers HANDLERS{AGENT_MSG_TIME_ADVANCE, std::size(s_handlers), s_handlers};

// The receive definitions all name this one procedure and stay constant; the handler is chosen
// from the table at the time of the call.
bool Dispatch(const void* record, uintptr_t param) {
    return ProtoDispatch(HANDLERS, record, param);
}

std::atomic<bool> s_agentMsgNoContextLogged;

uintptr_t AgentMsgNullCreate() {
    if (UpcallFirstMiss(&s_agentMsgNoContextLogged))
        LogMissingService("Agents: no agent layer installed, contexts get no agent context");
    return 0;
}

// Only a value an installed create procedure made gets here.
void AgentMsgNullDestroy(uintptr_t) {
    // A context created under the null procedures holds 0 and does not come here, so reaching this
    // line means a context outlived the layer that made its value.
    ASSERTMSG(false, "agent context destroyed after its layer was removed");
}

constexpr AgentMsgContextProcs AGENT_MSG_NULL_CONTEXT = {
    .create = AgentMsgNullCreate,
    .destroy = AgentMsgNullDestroy,
};
// constinit sets the pointer to the null table before any dynamic initialisation, so even a very
// early call finds procedures to run.
constinit CUpcall<AgentMsgContextProcs> s_context(&AGENT_MSG_NULL_CONTEXT);

// Looks the table up at each call, so the pointer registered for the slot stays good when
// AgentMsgContextInstall changes the procedures.
uintptr_t ContextCreate() {
    return s_context.Get().create();
}

void ContextDestroy(uintptr_t value) {
    s_context.Get().destroy(value);
}

std::atomic<bool> s_slotRegistered{false};

constexpr uint32_t SEND_TIME_STALLED[] = {AGENT_CLIENT_MSG_TIME_STALLED};
constexpr uint32_t SEND_TIME_RESUMED[] = {AGENT_CLIENT_MSG_TIME_RESUMED};

constexpr uint32_t TIME_ADVANCE[] = {AGENT_MSG_TIME_ADVANCE, AGENT_FIELD_ELAPSED};
constexpr uint32_t TIME_SET[] = {AGENT_MSG_TIME_SET, AGENT_FIELD_TIME};
// The 24 words make 29 record slots, because the five vector fields take two each: 24 + 5 = 29, or
// 116 bytes. Repeated kinds are told apart by position only, so the order must follow
// AgentMsgCreate.
constexpr uint32_t CREATE[] = {
    AGENT_MSG_CREATE,         AGENT_FIELD_AGENT_ID,  AGENT_FIELD_SERVER_DATA, AGENT_FIELD_DEF,
    AGENT_FIELD_FLAGS,        AGENT_FIELD_POSITION,  AGENT_FIELD_PLANE,       AGENT_FIELD_DIRECTION,
    AGENT_FIELD_FACING,       AGENT_FIELD_MAX_SPEED, AGENT_FIELD_MOVE_SPEED,  AGENT_FIELD_RADIUS,
    AGENT_FIELD_TEAM,
    AGENT_FIELD_RADIUS, // team radius
    AGENT_FIELD_TIME,   // movement ends
    AGENT_FIELD_TIME,   // rotation ends
    AGENT_FIELD_TIME,   // the state's time
    AGENT_FIELD_DETOUR_COUNT, AGENT_FIELD_VELOCITY,
    AGENT_FIELD_POSITION, // target point
    AGENT_FIELD_PLANE,
    AGENT_FIELD_AGENT_ID, // agent moved toward
    AGENT_FIELD_POSITION, // end of the current segment
    AGENT_FIELD_PLANE,
};
constexpr uint32_t DESTROY[] = {AGENT_MSG_DESTROY, AGENT_FIELD_AGENT_ID};
constexpr uint32_t NOTIFY[] = {AGENT_MSG_NOTIFY, AGENT_FIELD_AGENT_ID, AGENT_FIELD_NOTIFY_VALUE};
constexpr uint32_t POSITION_CHECK[] = {AGENT_MSG_POSITION_CHECK, AGENT_FIELD_AGENT_ID,
                                       AGENT_FIELD_CHECK};
constexpr uint32_t SET_PARAM[] = {AGENT_MSG_SET_PARAM, AGENT_FIELD_AGENT_ID,
                                  AGENT_FIELD_SERVER_DATA};
constexpr uint32_t SET_DIRECTION[] = {AGENT_MSG_SET_DIRECTION, AGENT_FIELD_AGENT_ID,
                                      AGENT_FIELD_DIRECTION, AGENT_FIELD_FACING};
constexpr uint32_t SET_FLAGS[] = {AGENT_MSG_SET_FLAGS, AGENT_FIELD_AGENT_ID, AGENT_FIELD_FLAGS};
constexpr uint32_t SET_MAX_SPEED[] = {AGENT_MSG_SET_MAX_SPEED, AGENT_FIELD_AGENT_ID,
                                      AGENT_FIELD_MAX_SPEED};
constexpr uint32_t STOP_MOVING[] = {AGENT_MSG_STOP_MOVING, AGENT_FIELD_AGENT_ID};
// The first plane is the target point's, the second the agent's own.
constexpr uint32_t MOVE_TO[] = {AGENT_MSG_MOVE_TO, AGENT_FIELD_AGENT_ID, AGENT_FIELD_POSITION,
                                AGENT_FIELD_PLANE, AGENT_FIELD_PLANE};
constexpr uint32_t MOVE_TO_EX[] = {AGENT_MSG_MOVE_TO_EX, AGENT_FIELD_AGENT_ID,
                                   AGENT_FIELD_POSITION, AGENT_FIELD_PLANE,
                                   AGENT_FIELD_PLANE,    AGENT_FIELD_AGENT_ID};
constexpr uint32_t SET_MOVE_SPEED[] = {AGENT_MSG_SET_MOVE_SPEED, AGENT_FIELD_AGENT_ID,
                                       AGENT_FIELD_MOVE_SPEED, AGENT_FIELD_FACING};
constexpr uint32_t TELEPORT[] = {AGENT_MSG_TELEPORT, AGENT_FIELD_AGENT_ID, AGENT_FIELD_POSITION,
                                 AGENT_FIELD_PLANE};
constexpr uint32_t STOP_ROTATING[] = {AGENT_MSG_STOP_ROTATING, AGENT_FIELD_AGENT_ID};
constexpr uint32_t ROTATE_TO[] = {AGENT_MSG_ROTATE_TO, AGENT_FIELD_AGENT_ID,
                                  AGENT_FIELD_TARGET_ANGLE, AGENT_FIELD_ROTATION_RATE};
constexpr uint32_t SET_TEAM[] = {AGENT_MSG_SET_TEAM, AGENT_FIELD_AGENT_ID, AGENT_FIELD_TEAM};

} // namespace

constinit const MsgSendDef AGENT_MSG_SEND_DEFS[AGENT_MSG_SEND_COUNT] = {
    ProtoSend(SEND_TIME_STALLED),
    ProtoSend(SEND_TIME_RESUMED),
};

// Kept in id order, so a message's index is its id less 0x1F: AGENT_MSG_CREATE, 0x21, is entry 2.
constinit const MsgDef AGENT_MSG_RECV_DEFS[AGENT_MSG_RECV_COUNT] = {
    ProtoRecv(TIME_ADVANCE, Dispatch), ProtoRecv(TIME_SET, Dispatch),
    ProtoRecv(CREATE, Dispatch),       ProtoRecv(DESTROY, Dispatch),
    ProtoRecv(NOTIFY, Dispatch),       ProtoRecv(POSITION_CHECK, Dispatch),
    ProtoRecv(SET_PARAM, Dispatch),    ProtoRecv(SET_DIRECTION, Dispatch),
    ProtoRecv(SET_FLAGS, Dispatch),    ProtoRecv(SET_MAX_SPEED, Dispatch),
    ProtoRecv(STOP_MOVING, Dispatch),  ProtoRecv(MOVE_TO, Dispatch),
    ProtoRecv(MOVE_TO_EX, Dispatch),   ProtoRecv(SET_MOVE_SPEED, Dispatch),
    ProtoRecv(TELEPORT, Dispatch),     ProtoRecv(STOP_ROTATING, Dispatch),
    ProtoRecv(ROTATE_TO, Dispatch),    ProtoRecv(SET_TEAM, Dispatch),
};

ProtoMsgSet AgentMsgGetMsgSet() {
    return {AGENT_MSG_SEND_DEFS, AGENT_MSG_SEND_COUNT, AGENT_MSG_RECV_DEFS, AGENT_MSG_RECV_COUNT};
}

void AgentMsgSetHandler(uint32_t msgId, MsgDispatchProc proc) {
    ProtoSetHandler(HANDLERS, AGENT_MSG_RECV_DEFS, AGENT_MSG_RECV_COUNT, Dispatch, msgId, proc);
}

void AgentMsgContextInstall(const AgentMsgContextProcs* procs) {
    // Null passes, as it asks for the default table. A table with one procedure missing does not,
    // since ContextCreate and ContextDestroy call theirs without a check.
    ASSERTMSG(!procs || (procs->create && procs->destroy),
              "create and destroy procedures go together");
    s_context.Install(procs);
}

void AgentMsgRegister() {
    // exchange returns the old value, so only the first call sees false and registers the slot's
    // procedures.
    if (!s_slotRegistered.exchange(true)) {
        PropRegisterCreateProc(PROP_SLOT_AGENT, ContextCreate);
        PropRegisterDestroyProc(PROP_SLOT_AGENT, ContextDestroy);
    }
    ProtoRegisterOnce(MSG_CHANNEL_GAME, AgentMsgGetMsgSet());
}
