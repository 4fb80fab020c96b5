// The agent layer's share of the game protocol: the server's 18 agent messages and the
// client's two time messages, as message definitions, with the decoded records the handlers
// receive. The definitions are constant data; the agent layer installs its handlers and its
// property-context procedures through the setters below.
#pragma once

#include <cstdint>

#include "base/rtl/prop.h"
#include "net/proto/proto.h"

// Field kinds: one constant field word each; several kinds share a word.
enum : uint32_t {
    AGENT_FIELD_AGENT_ID = 0x404,      // an agent id (0 = none)
    AGENT_FIELD_SERVER_DATA = 0x404,   // the agent's server data word
    AGENT_FIELD_DEF = 0x104,           // agent definition number
    AGENT_FIELD_FLAGS = 0x104,         // public agent flags
    AGENT_FIELD_TARGET_ANGLE = 0x404,  // target facing angle in radians, a float's bits
    AGENT_FIELD_DETOUR_COUNT = 0x404,  // obstacle detours already taken by the movement
    AGENT_FIELD_DIRECTION = 0x002,     // facing direction vector, two floats
    AGENT_FIELD_FACING = 0x104,        // facing code, 4 bits
    AGENT_FIELD_PLANE = 0x204,         // plane of a position
    AGENT_FIELD_MAX_SPEED = 0x021,     // maximum speed, a float
    AGENT_FIELD_MOVE_SPEED = 0x001,    // move speed factor, a float
    AGENT_FIELD_POSITION = 0x012,      // position x, y, two floats
    AGENT_FIELD_RADIUS = 0x404,        // a radius, a float's bits
    AGENT_FIELD_ROTATION_RATE = 0x404, // radians per second, a float's bits
    AGENT_FIELD_CHECK = 0x404,         // position check value
    AGENT_FIELD_TEAM = 0x404,          // team token
    AGENT_FIELD_ELAPSED = 0x404,       // elapsed server time in milliseconds
    AGENT_FIELD_TIME = 0x404,          // a time of the agent clock in milliseconds
    AGENT_FIELD_NOTIFY_VALUE = 0x404,  // value carried to the agent's owner
    AGENT_FIELD_VELOCITY = 0x002,      // movement velocity vector, two floats
};

// Server messages.
enum : uint32_t {
    AGENT_MSG_TIME_ADVANCE = 0x1F,
    AGENT_MSG_TIME_SET = 0x20,
    AGENT_MSG_CREATE = 0x21,
    AGENT_MSG_DESTROY = 0x22,
    AGENT_MSG_NOTIFY = 0x23,
    AGENT_MSG_POSITION_CHECK = 0x24,
    AGENT_MSG_SET_PARAM = 0x25,
    AGENT_MSG_SET_DIRECTION = 0x26,
    AGENT_MSG_SET_FLAGS = 0x27,
    AGENT_MSG_SET_MAX_SPEED = 0x28,
    AGENT_MSG_STOP_MOVING = 0x29,
    AGENT_MSG_MOVE_TO = 0x2A,
    AGENT_MSG_MOVE_TO_EX = 0x2B,
    AGENT_MSG_SET_MOVE_SPEED = 0x2C,
    AGENT_MSG_TELEPORT = 0x2D,
    AGENT_MSG_STOP_ROTATING = 0x2E,
    AGENT_MSG_ROTATE_TO = 0x2F,
    AGENT_MSG_SET_TEAM = 0x30,
};

// Client messages; neither carries a field.
enum : uint32_t {
    AGENT_CLIENT_MSG_TIME_STALLED = 0x0C,
    AGENT_CLIENT_MSG_TIME_RESUMED = 0x0D,
};

constexpr uint32_t AGENT_MSG_SEND_COUNT = 2;
constexpr uint32_t AGENT_MSG_RECV_COUNT = 18;
extern const MsgSendDef AGENT_MSG_SEND_DEFS[AGENT_MSG_SEND_COUNT];
extern const MsgDef AGENT_MSG_RECV_DEFS[AGENT_MSG_RECV_COUNT];

// The definitions, registered on the game channel at start-up.
ProtoMsgSet AgentMsgGetMsgSet();
// Registers the property-context slot's procedures (once per process) and joins the set to the
// game channel unless it is there; the program's assembly calls it at start-up.
void AgentMsgRegister();

// Installs the agent layer's handler of a server message (null removes it). Until one is
// installed, the message is decoded and dropped.
void AgentMsgSetHandler(uint32_t msgId, MsgDispatchProc proc);

// The agent layer's create and destroy procedures of its property-context slot, installed
// together (AgentInit) before the first context is created. The slot's registered procedures
// call them. The null gives a context no agent context and logs once; null puts it back.
// Installed by `agent/agent.cpp`; tests install their own. The default is `AGENT_MSG_NULL_CONTEXT`
// in `agentmsg.cpp`: every call fails and logs once, except `destroy`.
struct AgentMsgContextProcs {
    PropCreateProc create;
    PropDestroyProc destroy;
};
void AgentMsgContextInstall(const AgentMsgContextProcs* procs);

// Decoded records: the id, then each field's slots in definition order.
struct AgentMsgTime { // AGENT_MSG_TIME_ADVANCE (elapsed) and AGENT_MSG_TIME_SET (time)
    uint32_t id;
    uint32_t time;
};
static_assert(sizeof(AgentMsgTime) == 8);

struct AgentMsgAgent { // AGENT_MSG_DESTROY, AGENT_MSG_STOP_MOVING, AGENT_MSG_STOP_ROTATING
    uint32_t id;
    uint32_t agentId;
};
static_assert(sizeof(AgentMsgAgent) == 8);

struct AgentMsgValue { // NOTIFY, POSITION_CHECK, SET_PARAM, SET_FLAGS, SET_TEAM
    uint32_t id;
    uint32_t agentId;
    uint32_t value;
};
static_assert(sizeof(AgentMsgValue) == 12);

struct AgentMsgCreate {
    uint32_t id;
    uint32_t agentId;
    uint32_t serverData;
    uint32_t def;
    uint32_t flags;
    float position[2];
    uint32_t plane;
    float direction[2];
    uint32_t facing;
    float maxSpeed;
    float moveSpeed;
    float radius;
    uint32_t team;
    float teamRadius;
    uint32_t moveEndTime;   // 0 when the agent is not moving
    uint32_t rotateEndTime; // 0 when it is not rotating
    uint32_t time;          // agent clock at which this state holds
    // The movement; used only when moveEndTime is not 0.
    uint32_t detourCount;
    float velocity[2];
    float target[2];
    uint32_t targetPlane;
    uint32_t targetAgentId;
    float segmentEnd[2];
    uint32_t segmentEndPlane;
};
static_assert(sizeof(AgentMsgCreate) == 116);

struct AgentMsgSetDirection {
    uint32_t id;
    uint32_t agentId;
    float direction[2];
    uint32_t facing;
};
static_assert(sizeof(AgentMsgSetDirection) == 20);

struct AgentMsgSetMaxSpeed {
    uint32_t id;
    uint32_t agentId;
    float maxSpeed;
};
static_assert(sizeof(AgentMsgSetMaxSpeed) == 12);

struct AgentMsgMoveTo { // AGENT_MSG_MOVE_TO; AGENT_MSG_MOVE_TO_EX adds the agent moved toward
    uint32_t id;
    uint32_t agentId;
    float target[2];
    uint32_t targetPlane;
    uint32_t plane; // the agent's own plane
    uint32_t targetAgentId;
};
static_assert(sizeof(AgentMsgMoveTo) == 28);

struct AgentMsgSetMoveSpeed {
    uint32_t id;
    uint32_t agentId;
    float moveSpeed;
    uint32_t facing;
};
static_assert(sizeof(AgentMsgSetMoveSpeed) == 16);

struct AgentMsgTeleport {
    uint32_t id;
    uint32_t agentId;
    float position[2];
    uint32_t plane;
};
static_assert(sizeof(AgentMsgTeleport) == 20);

struct AgentMsgRotateTo {
    uint32_t id;
    uint32_t agentId;
    float targetAngle;
    float rotationRate;
};
static_assert(sizeof(AgentMsgRotateTo) == 16);
