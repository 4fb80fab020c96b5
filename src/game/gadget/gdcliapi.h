// The gadget client: the table of gadget kinds the server describes, a small object for each
// gadget agent, and the server's gadget commands forwarded to the gadget views and to map
// props.
#pragma once

#include <cstdint>

// A server kind beyond this is refused rather than grown to.
constexpr uint32_t GADGET_MAX_KINDS = 4096;
constexpr uint32_t AGENT_DEF_GADGET = 2;
constexpr uint32_t AGENT_DEF_GADGET_ALT = 3;

enum : uint32_t {
    GADGET_FLAG_NO_VIEW = 0x1,
    GADGET_STATE_ACTIVE = 0x1,
    GADGET_STATE_SELECTABLE = 0x20,
};

// UI notices of the gadget client. Its dialogs go out as the character client's agent
// dialog notice (UI_MSG_CHAR_AGENT_DIALOG, UiMsgCharAgentDialog), with the gadget speaker.
enum : uint32_t {
    UI_MSG_GADGET_MESSAGE = 0x100001ba, // UiMsgGadgetMessage
};

// A gadget's message (server message 0x10c): its text lives during the broadcast.
struct UiMsgGadgetMessage {
    uintptr_t speaker; // 0: a gadget, as in the agent dialog notice
    uintptr_t agent;
    const char16_t* text;
};

struct GadgetKindRecord {
    uint32_t modelFile;
    uint32_t flags; // GADGET_FLAG_NO_VIEW
    uint32_t scale; // percent
    char16_t* name; // owned, null when none
};

// What the gadget client asks of the gadget views, the map's props and the team colours.
// Until the assembly installs them each call fails (logged once): no view, no prop changes.
// Installed by the assembly (`main/seams_views.cpp`); tests install their own. The default,
// `s_gadgetWorldNull` in `gdcliapi.cpp`, fails each call and logs once.
struct GadgetCliWorldProcs {
    void (*createView)(uint32_t agentId, uint32_t kind);
    void (*destroyView)(uint32_t agentId);
    void (*launch)(uint32_t agentId);
    void (*setTexture)(uint32_t agentId, uint32_t value);
    void (*setParty)(uint32_t agentId, uint32_t teamToken);
    void (*playSeqA)(uint32_t agentId, uint32_t state);
    void (*playSeqB)(uint32_t agentId, uint32_t state);
    void (*setSelectable)(uint32_t agentId, uint32_t on);
    void (*propPlaySequence)(uint32_t prop, uint32_t sequence, uint32_t mode);
    // The team colour's adjustment {offset, scale, hue, saturation, lightness}; false when the
    // colour has none.
    bool (*propSetTeamColor)(uint32_t prop, uint32_t teamColor);
    void (*propRestoreBlitTexture)(uint32_t prop, uint32_t blitTexture);
    // Paints the prop's texture with the team colour or the guild tabard of the team that
    // owns it (flag set), or drops the painter (flag clear).
    void (*propPaint)(uint32_t prop, uint32_t flag);
    void (*setPropPathable)(uint32_t prop, uint32_t part, uint32_t enabled);
    void (*setSightEnabled)(uint32_t prop, uint32_t mode);
    // Whether the team token names a team of the current map.
    bool (*validateTeam)(uint32_t teamToken);
};
void GadgetCliWorldInstall(const GadgetCliWorldProcs* procs); // null restores the failing calls
const GadgetCliWorldProcs* GadgetCliWorldNull();
// The installed calls.
const GadgetCliWorldProcs& GadgetCliWorld();

void GadgetCliRegisterContext();
uintptr_t GadgetCliContextCreate();
void GadgetCliContextDestroy(uintptr_t context);
void GadgetCliRegisterMessages();
void GadgetCliUnregisterMessages();

// Null for a kind outside the table.
const GadgetKindRecord* GadgetCliGetRecord(uint32_t kind);
uint32_t GadgetCliGetKindCount();
// The gadget's own name, else its kind's; null for an agent that is not a gadget.
const char16_t* GadgetCliGetName(uint32_t agentId);

// The server's commands; each acts only on an agent of definition 2.
void GadgetCliSetRecord(uint32_t kind, uint32_t modelFile, uint32_t flags, uint32_t scale,
                        const char16_t* name);
void GadgetCliSetNoView(uint32_t kind);
void GadgetCliPostMessage(uint32_t agentId, const char16_t* text);
void GadgetCliPostDialog(uint32_t agentId, const char16_t* text);
void GadgetCliTrigger(uint32_t agentId);
void GadgetCliPropPlay(uint32_t prop, uint32_t sequence, uint32_t flags);
void GadgetCliPropTeamColor(uint32_t prop, uint32_t teamColor);
void GadgetCliPropPaint(uint32_t prop, uint32_t flag);
void GadgetCliPropBlocking(uint32_t prop, uint32_t values, uint32_t mask);
void GadgetCliSetTexture(uint32_t agentId, uint32_t value);
void GadgetCliSetName(uint32_t agentId, const char16_t* text);
void GadgetCliSetTeam(uint32_t agentId, uint32_t teamToken);
void GadgetCliSetState(uint32_t agentId, uint32_t state);
uint32_t GadgetCliGetState(uint32_t agentId);
