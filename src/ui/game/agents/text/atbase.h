// Agent texts: the small frames the game view keeps over its agents (floating texts and
// numbers, speech balloons, name plates and party tags). Each projects its agent's overhead
// point every frame, places itself there and hides while the agent is off-screen or gone;
// balloons, plates and tags are also pushed apart once per frame so that none overlap.
#pragma once

#include "base/rtl/math.h"
#include "event/frame/frame.h"
#include "ui/controls/uictlinstance.h"
#include "ui/game/screen/gmctlbase.h"

#include <cstdint>

enum : uint32_t {
    AT_FLAG_BACKGROUND = 0x1,
    AT_FLAG_DARK_BACKGROUND = 0x2,
    AT_FLAG_HIDDEN = 0x4,
    AT_FLAG_SHORTEN = 0x8,
    AT_FLAG_MOUSE = 0x10,
    AT_FLAG_OVER_HEAD = 0x20,
    AT_FLAG_THREE_QUARTERS = 0x40,
    AT_FLAG_KIND = 0x80, // name plates: the agent view's flag bit 31
};

// Child codes under the game view; ids and agents lie below AT_CODE_IDS.
enum : uint32_t {
    AT_CODE_FLOAT = 0x1000000,
    AT_CODE_BALLOON = 0x2000000,
    AT_CODE_NAME = 0x3000000,
    AT_CODE_PARTY = 0x4000000,
    AT_CODE_IDS = 0x1000000,
};

// UI messages the texts send: a click selects the agent (the game screen's UiMsgGameSelect);
// the pointer entering or leaving the text says which agent is under it.
enum : uint32_t {
    AT_UI_MSG_SELECT = 0x100000b1, // UiMsgGameSelect
    AT_UI_MSG_HOVER = 0x10000185,  // AtMsgHover
};
// The hover message's word: the agent under the pointer, 0 once it has left.
struct AtMsgHover {
    uintptr_t agentId;
};
static_assert(sizeof(AtMsgHover) == sizeof(uintptr_t));

// Every kind binds its object to its agent first thing on create. The kinds' own
// frame procedures stand in front of AtBaseProc<T>, which answers what every kind answers alike
// and passes the rest to UiCtlProc<T>.
struct AtBase : CUiCtl {
    uint32_t agent = 0;
    Coord2f position = {};
    Rect2f rect = {};
    Coord2f anchor = {};
    uint32_t flags = AT_FLAG_HIDDEN;
    Coord2f offset = {};
    float scale = 1.0f;
    int32_t kind = 2;
    int32_t value = 0;

    // Projects and places the text; false when it is not visible.
    virtual bool UpdatePlacement();
    // Moves the frame to `position`.
    void Commit() const;
    // The plain background, for a text that asks for one; the lower classes draw after.
    void OnUpdateContent(const FrameUpdateContentParams* u) override;

  protected:
    AtBase() = default;
    ~AtBase() = default;
    void Bind(uint32_t agentId) { agent = agentId; }
};

// The texts that take part in overlap avoidance: listed from the moment they are made until
// their frame's destroy message, before the object goes.
struct AtAvoid : AtBase {
    void OnDestroy() final;

  protected:
    AtAvoid();
    ~AtAvoid() = default;
};

// ---- Pure steps, shared by the kinds ----

bool AtRectsOverlap(const Rect2f& a, const Rect2f& b);
// The world z of the anchor point for the flags (the world z axis grows downward).
float AtAnchorZ(float z, float height, uint32_t flags);
// True when a projected point (x, y, depth) lies on the screen; out gets x, y / depth.
bool AtProjectedOnScreen(const Coord3f& projected, Coord2f* normalized);
// A size centred on a point, clamped inside a view of the width.
Rect2f AtCentreRect(Coord2f centre, Coord2f size, float viewWidth);
// Pushes rects (already in order of their vertical centres) towards larger y so that each
// ends beyond every earlier rect it would overlap; ys[i] is moved along with rects[i].
void AtAvoidResolve(Rect2f* const* rects, float* const* ys, unsigned count);
// The stable insertion place of a centre among sorted centres.
unsigned AtSortedIndex(const float* centres, unsigned count, float centre);

// What the texts call outside the frames: the preferences, the agents' views, and the doll
// control of a party tag of one member (the agent doll frame; without one the tag shows
// nothing). Tests install their own.
// Only tests install their own. The default, `s_defaults` in `atbase.cpp`, calls the real services.
struct AtProcs {
    FrameProc dollProc;
    uint32_t (*PrefGetFlag)(uint32_t pref);
    uint32_t (*PrefGetValue)(uint32_t pref);
    bool (*AvValidate)(uint32_t agent);
    bool (*AvGetPosition)(Coord3f* out, uint32_t agent);
    float (*AvGetHeight)(uint32_t agent);
};
// Null puts the defaults back.
void AtInstall(const AtProcs* procs);
const AtProcs& AtSvc();
// The squared distance from the camera to the agent; false (and 0) when it has no valid view.
bool AtCameraDistance2(uint32_t agent, float* distance2);
const AtProcs& AtDefaults();

// ---- The system ----

void AgentTextInit();
void AgentTextShutdown();
void AgentTextAvoidUpdate();
// The number of avoiding texts alive.
unsigned AgentTextAvoidCount();
// The object of an agent-text frame, or null.
AtBase* AtFromFrame(uint32_t frameId);
// What every kind answers alike (the object asked for, the pointer and clicks over a text that
// takes them); false when it is not such a message or the text leaves it to the lower classes.
bool AtAnswer(AtBase* t, const FrameMsgHdr* hdr, void* p1, int* result);
// The procedure every kind's own procedure passes the rest to.
template <class T> int AtBaseProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    int result = 0;
    if (T* t = GmCtlFind<T>(hdr); t && AtAnswer(t, hdr, p1, &result))
        return result;
    return UiCtlProc<T>(hdr, p1, p2);
}

// The create record a frame was made with, or null.
template <class R> const R* AtCreateRecord(void* const* record) {
    return record ? static_cast<const R*>(record[0]) : nullptr;
}
