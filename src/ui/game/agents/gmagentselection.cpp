/*
 * Runs the target frame, made of a status control, a tinted backdrop and a button that clears the
 * target. ApplyTarget runs at creation and on each target-changed notice: it reads the manual and
 * automatic targets, updates the children and shows or hides them. A click on the button only sets
 * the manual target to 0; the display follows when a notice arrives. Game services are reached
 * through a replaceable table of functions, which lets the tint rule run against substitutes.
 */
#include "ui/game/agents/gmagentselection.h"

#include "base/rtl/handle.h"
#include "base/rtl/upcall.h"
#include "base/util/file.h"
#include "agent/agent.h"
#include "controls/ctlbutton.h"
#include "event/frame/frameapi.h"
#include "event/frame/frameimagelist.h"
#include "event/frame/frameinput.h"
#include "agentview/avapi.h"
#include "agentview/avview.h"
#include "const/const.h"
#include "const/constchar.h"
#include "game/mission/mscliapi.h"
#include "ui/controls/uictltip.h"
#include "ui/game/agents/gmagentstatus.h"
#include "ui/game/screen/gmcoreaction.h"

#include <cmath>

namespace gmagentselection {

// The target carries the drop-down of what can be done to it.
constexpr uint32_t STATUS_STYLES =
    AGENT_STATUS_STYLE_SHOW_HEALTH | AGENT_STATUS_STYLE_ACTION_MENU | 0x100;
constexpr uint32_t MISSION_FLAG_ALLIES_UNTINTED = 0x20000;
constexpr uint32_t ALLEGIANCE_FOE = 3;
constexpr uint32_t TINT_ALPHA = 0x80000000;
constexpr uint32_t FILE_CLEAR = 157617;
constexpr float BUTTON_SIZE = 16, EDGE_X = 7, EDGE_Y = 9, HEIGHT_RATIO = 0.2f;
constexpr float FADE_FROM = 0.65f, FADE_SECONDS = 0.25f;
constexpr uint32_t FADE_FROM_SOURCE = 4;

HANDLE s_clearImages = nullptr;

bool DefInGameMap() {
    return MissionCliGetMap() != MISSION_MAP_OUTPOST;
}
uint32_t DefMissionFlags() {
    const ConstMissionClientData* data = ConstMissionGet(MissionCliGetMissionId());
    // A mission without client data counts as having no flags, so its allies are not exempt from
    // the tint.
    return data ? data->missionFlags : 0;
}
uint32_t DefViewType(uint32_t agent) {
    return agent ? AvGetViewType(agent) : 0;
}
uint32_t DefAllegiance(uint32_t agent) {
    return AvGetAllegiance(agent);
}
bool DefNameColor(uint32_t agent, uint32_t* argb) {
    return AvGetNameColor(argb, agent, 0);
}
// The two neutral tokens ("nonc", "nonn") mark teams the player is not set against; an agent
// the agent layer does not hold has no team.
bool DefNeutralTeam(uint32_t agent) {
    return AgentIsValid(agent) && ConstCharTestNonTag(AgentGetTeamToken(agent));
}

// The entries are called without null checks, so a table installed in place of this one must fill
// them all.
constexpr GmAgentSelectionProcs s_defaults = {
    .manualTarget = GmCoreActionManualTarget,
    .autoTarget = GmCoreActionAutoTarget,
    .setManualTarget = GmCoreActionSetManualTarget,
    .inGameMap = DefInGameMap,
    .missionFlags = DefMissionFlags,
    .viewType = DefViewType,
    .allegiance = DefAllegiance,
    .nameColor = DefNameColor,
    .neutralTeam = DefNeutralTeam,
};
// Constant initialisation makes the defaults usable before any dynamic initialiser runs.
constinit CUpcall<GmAgentSelectionProcs> s_procs(&s_defaults);

const GmAgentSelectionProcs& P() {
    return s_procs.Get();
}

// The status control gets the manual target or, failing that, the automatic one, but visibility
// depends on the manual target alone. With manual 0 and automatic 12 the status is handed agent 12
// while all three children are hidden.
void ApplyTarget(uint32_t frame) {
    const GmAgentSelectionProcs& p = P();
    const uint32_t manual = p.manualTarget();
    const uint32_t target = manual ? manual : p.autoTarget();
    const uint32_t status = FrameGetChild(frame, GM_SELECTION_CHILD_STATUS);
    const uint32_t backdrop = FrameGetChild(frame, GM_SELECTION_CHILD_BACKDROP);
    const uint32_t clear = FrameGetChild(frame, GM_SELECTION_CHILD_CLEAR);
    if (status)
        FrameSendMsg(status, AGENT_STATUS_MSG_SET_AGENT, reinterpret_cast<void*>(uintptr_t(target)),
                     nullptr);
    if (manual) {
        if (status) {
            // This must run before the loop below shows the children, while FrameIsShown still
            // tells the earlier state. A status already visible fades from 0.65 to 1; a hidden one
            // starts at full opacity.
            if (FrameIsShown(status))
                FrameFadeOpacity(status, FADE_FROM, 1, FADE_SECONDS, FADE_FROM_SOURCE);
            else
                FrameSetOpacity(status, 1);
        }
        if (backdrop)
            FrameSendMsg(backdrop, UI_TIP_MSG_SET_FILL,
                         reinterpret_cast<void*>(uintptr_t(GmAgentSelectionTint(manual))),
                         nullptr);
    }
    for (uint32_t child : {status, backdrop, clear})
        if (child)
            FrameShow(child, manual != 0);
}

// A 200 by 40 frame leaves x 7 to 193 and y 9 to 31. The button takes 16 by 16 at (177, 12), and
// the status gets the remaining 170 by 22 at (7, 9). Without a button the status runs to the right
// edge at 193.
void Layout(uint32_t frame, Coord2f size) {
    // The far edge is kept from crossing the near one: a frame 10 wide gives x1 = 7, so widths
    // become 0 rather than negative.
    const float x0 = EDGE_X, x1 = std::fmax(x0, size.x - EDGE_X);
    const float y0 = EDGE_Y, y1 = std::fmax(y0, size.y - EDGE_Y);
    float right = x1;
    if (const uint32_t backdrop = FrameGetChild(frame, GM_SELECTION_CHILD_BACKDROP))
        FrameSetRect(backdrop, Coord2f{0, 0}, size);
    if (const uint32_t clear = FrameGetChild(frame, GM_SELECTION_CHILD_CLEAR)) {
        const float w = std::fmin(BUTTON_SIZE, x1 - x0);
        const float h = std::fmin(BUTTON_SIZE, y1 - y0);
        right = x1 - w;
        FrameSetRect(clear, Coord2f{right, (y0 + y1 - h) * 0.5f}, Coord2f{w, h});
    }
    if (const uint32_t status = FrameGetChild(frame, GM_SELECTION_CHILD_STATUS))
        FrameSetRect(status, Coord2f{x0, y0}, Coord2f{right - x0, y1 - y0});
}

// The entry points, kept in the namespace so that batched builds see no clash.

void GmAgentSelectionInstall(const GmAgentSelectionProcs* procs) {
    s_procs.Install(procs);
}
const GmAgentSelectionProcs& GmAgentSelectionSvc() {
    return P();
}

// Returns 0 at the first test that rules a tint out. Otherwise the name colour keeps its red,
// green and blue and has its alpha replaced: 0xFF123456 becomes 0x80123456.
uint32_t GmAgentSelectionTint(uint32_t agent) {
    const GmAgentSelectionProcs& p = P();
    if (!agent || !p.inGameMap() || p.viewType(agent) != IAgentView::AV_VIEW_TYPE_CHAR)
        return 0;
    // The mission flag exempts everyone except foes; a foe goes on to the team and colour tests
    // whatever the flag says.
    if (p.allegiance(agent) != ALLEGIANCE_FOE && (p.missionFlags() & MISSION_FLAG_ALLIES_UNTINTED))
        return 0;
    uint32_t color = 0;
    if (p.neutralTeam(agent) || !p.nameColor(agent, &color))
        return 0;
    return (color & 0x00FFFFFF) | TINT_ALPHA;
}

int GmAgentSelectionProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    const uint32_t frame = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_CLASS_INIT:
        // A repeated class initialisation keeps the list already held instead of creating another
        // over it.
        if (!s_clearImages) {
            char16_t path[FILE_ID_PATH_CHARS];
            FileIdToPath(FILE_CLEAR, path);
            s_clearImages =
                FrameImageListCreate(0, 0, 0, Coord2u{16, 16}, Coord2u{64, 16}, path, 3);
        }
        break;
    case FRAME_MSG_CLASS_TERM:
        s_clearImages = HandleCloseSafe(s_clearImages);
        break;
    case FRAME_MSG_CREATE: {
        FrameSetMouseFlags(frame, 0, ~0u);
        FrameCreate(frame, STATUS_STYLES, GM_SELECTION_CHILD_STATUS, GmAgentStatusProc, nullptr,
                    nullptr);
        // Layers -1 and 1 fix the stacking around the status control, which keeps its default
        // layer.
        if (const uint32_t backdrop = FrameCreate(frame, 0, GM_SELECTION_CHILD_BACKDROP,
                                                  UiCtlTipProc, nullptr, nullptr))
            FrameSetLayer(backdrop, -1);
        if (const uint32_t clear =
                FrameCreate(frame, 0, GM_SELECTION_CHILD_CLEAR, CtlBtnProc, nullptr, nullptr)) {
            FrameSetLayer(clear, 1);
            // Without the image list the button still exists and can be clicked; it just gets no
            // picture.
            if (s_clearImages) {
                FrameSendMsg(clear, CTLBTN_MSG_SET_IMAGE_LIST, s_clearImages, nullptr);
                FrameSendMsg(clear, CTLBTN_MSG_SET_IMAGE_INDEX, nullptr, nullptr);
            }
        }
        FrameRegisterMsg(frame, UI_MSG_AGENT_TARGET_CHANGED);
        // The current target is applied at once rather than at the next change. The children must
        // exist by now, because ApplyTarget looks them up.
        ApplyTarget(frame);
        break;
    }
    case FRAME_MSG_DESTROY:
        FrameUnregisterMsg(frame, UI_MSG_AGENT_TARGET_CHANGED);
        break;
    case UI_MSG_AGENT_TARGET_CHANGED:
        ApplyTarget(frame);
        return 0;
    case FRAME_MSG_NOTIFY: {
        const auto& n = *static_cast<const FrameNotify*>(p1);
        if (n.code == GM_SELECTION_CHILD_CLEAR && n.notifyId == CTLBTN_NOTIFY_CLICK) {
            P().setManualTarget(0);
            return 0;
        }
        break;
    }
    case FRAME_MSG_GET_INSETS:
        *static_cast<FrameInsets*>(p2) = FrameInsets{0, 1, 0, 2};
        return 0;
    case FRAME_MSG_MEASURE: {
        // The height is a fifth of the width, capped by the height offered: 200 by 100 gives 40,
        // and 200 by 30 gives 30.
        const auto& m = *static_cast<const FrameMsgMeasure*>(p1);
        *m.result = Coord2f{m.w, std::fmin(m.h, m.w * HEIGHT_RATIO)};
        return 1;
    }
    case FRAME_MSG_RECT_CHANGED:
        Layout(frame, static_cast<const FrameMsgRectChanged*>(p1)->clientSize);
        break;
    default:
        break;
    }
    return FrameCallBaseProc(hdr, p1, p2);
}

} // namespace gmagentselection

// The namespace has to be spelled out in these forwarders; an unqualified call would find the
// global function and recurse.
void GmAgentSelectionInstall(const GmAgentSelectionProcs* procs) {
    gmagentselection::GmAgentSelectionInstall(procs);
}
const GmAgentSelectionProcs& GmAgentSelectionSvc() {
    return gmagentselection::GmAgentSelectionSvc();
}

uint32_t GmAgentSelectionTint(uint32_t agent) {
    return gmagentselection::GmAgentSelectionTint(agent);
}

int GmAgentSelectionProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    return gmagentselection::GmAgentSelectionProc(hdr, p1, p2);
}
