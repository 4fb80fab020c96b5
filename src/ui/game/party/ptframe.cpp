/*
 * Runs the party window: on creation it adds one content child, a roster view, a formation panel
 * or an observe panel, then colours and titles itself and registers for party messages. No mode is
 * stored afterwards; later code learns it by asking which child exists. Notifications from the
 * child and party messages lead back to the colour, title and size helpers. The observed party's
 * id lives in the observe panel's user data, so it must be written there before colour or title
 * are refreshed.
 */
#include "ui/game/party/ptframe.h"

#include "base/rtl/array.h"
#include "base/rtl/log.h"
#include "controls/ctlview.h"
#include "event/frame/frameapi.h"
#include "text/coded.h"
#include "game/party/pycliparty.h"
#include "ui/controls/uictldlg.h"
#include "ui/controls/uictlscroll.h"
#include "ui/game/party/ptobserve.h"
#include "ui/game/party/ptroster.h"
#include "ui/game/party/ptutil.h"

#include <algorithm>
#include <cmath>

namespace ptframe {

// Each set is the one before with bits removed: 0x5B without 0x03 is 0x58, and 0x58 without 0x18
// is 0x40.
constexpr uint32_t DLG_FLAGS_GAME = 0x5B;
constexpr uint32_t DLG_FLAGS_OUTPOST = 0x58;
constexpr uint32_t DLG_FLAGS_OUTPOST_FIXED = 0x40;
constexpr uint32_t PANEL_STYLES = 0x380;
constexpr uint32_t VIEW_STYLES = 0x20380;
constexpr uint32_t TEXT_PARTY = 1207;
constexpr uint32_t TEXT_PARTY_SIZE = 52068;
constexpr float FIXED_WIDTH = 150.0f;
constexpr uint32_t FIXED_MIN_HEIGHT = 50;
constexpr float MIN_WIDTH = 200.0f;
constexpr float NO_PANEL_MIN_HEIGHT = 50.0f;
constexpr float PANEL_MIN_EXTRA = 100.0f;

enum : uint32_t { PART_FORMATION = 4, PART_OBSERVE = 5 };

// Carries a plain number through a pointer-typed message parameter; the result is not an address
// to dereference.
void* WindowPtr(uintptr_t v) {
    return reinterpret_cast<void*>(v);
}

// Build creates at most one of these children, so the search order does not matter. Returns 0 when
// the panel had no proc and nothing was created.
uint32_t Content(uint32_t frame) {
    for (uint32_t code :
         {PARTY_WINDOW_CHILD_ROSTER, PARTY_WINDOW_CHILD_FORMATION, PARTY_WINDOW_CHILD_OBSERVE})
        if (const uint32_t child = FrameGetChild(frame, code))
            return child;
    return 0;
}

// The fill message belongs to the dialog class, so a frame without that class is left alone.
void SetColor(uint32_t frame, uint32_t color) {
    if (FrameHasClass(frame, UiCtlDlgProc))
        FrameSendMsg(frame, UI_DLG_MSG_SET_FILL, WindowPtr(color), nullptr);
}

// Observing wins over the map kind. In an outpost without observing, neither branch runs and the
// fill stays as it was.
void Colour(uint32_t frame) {
    const PtSvcProcs& svc = PtSvc();
    if (svc.observing()) {
        if (const uint32_t observe = FrameGetChild(frame, PARTY_WINDOW_CHILD_OBSERVE))
            SetColor(frame, PtPartyColor(uint32_t(FrameGetUserData(observe))));
    } else if (svc.mapKind() == PT_MAP_GAME) {
        // Without an own party there is no colour to take.
        SetColor(frame, PtPartyColor(svc.ownPartyId()));
    }
}

void Retitle(uint32_t frame) {
    const PtSvcProcs& svc = PtSvc();
    CArray<char16_t> title(32);
    if (const uint32_t observe = FrameGetChild(frame, PARTY_WINDOW_CHILD_OBSERVE)) {
        // Falls back to the plain party text when no display name is available for the observed
        // id.
        if (!PtPartyDisplayName(uint32_t(FrameGetUserData(observe)), &title))
            TextBufferEncodeId(&title, TEXT_PARTY);
    } else if (PtPartyControlsAllowed(svc.missionFlags()) &&
               FrameGetChild(frame, PARTY_WINDOW_CHILD_FORMATION)) {
        // Fills two number slots, current size first and maximum second, for example 3 and 8.
        TextBufferEncode(&title, TEXT_PARTY_SIZE, TEXT_PARAM_NUM1, PtPartySize(0),
                         TEXT_PARAM_NUM1 + 1, svc.maxPartySize(), 0);
    } else {
        TextBufferEncodeId(&title, TEXT_PARTY);
    }
    FrameSetTitle(frame, title.Ptr());
    if (svc.mapKind() == PT_MAP_GAME)
        if (const char16_t* key = svc.hotkeyText())
            FrameSetHotkeyLabel(frame, key);
}

float Rounded(float v) {
    return std::round(v);
}

// Sets the minimum size from the panel's fixed part, then fits the window to its content at the
// current width.
void Resize(uint32_t frame) {
    const uint32_t formation = FrameGetChild(frame, PARTY_WINDOW_CHILD_FORMATION);
    const uint32_t observe = FrameGetChild(frame, PARTY_WINDOW_CHILD_OBSERVE);
    float minHeight = NO_PANEL_MIN_HEIGHT;
    if (formation || observe) {
        const uint32_t panel = formation ? formation : observe;
        // Starts at 0 so that a panel which leaves it unwritten counts as wholly fixed height.
        float variable = 0;
        FrameSendMsg(panel,
                     formation ? PARTY_PANEL_MSG_VARIABLE_HEIGHT : PARTY_PANEL_MSG_ROSTER_HEIGHT,
                     &variable, nullptr);
        // Taking out the variable part leaves the fixed part, plus room for some rows. A panel
        // measuring 340 with 220 variable gives 340 - 220 + 100 = 220.
        minHeight = FrameMeasure(panel, Coord2f{0, 0}).y - variable + PANEL_MIN_EXTRA;
    }
    // The clamp must come before the cast below, because converting a negative float to an
    // unsigned integer is undefined.
    minHeight = std::max(Rounded(minHeight), 0.0f);
    FrameSetMinSize(frame, Coord2u{uint32_t(Rounded(MIN_WIDTH)), uint32_t(minHeight)});
    Coord2f pos{0, 0}, size{0, 0};
    FrameGetRect(frame, &pos, &size, nullptr, nullptr);
    // Without a width there is nothing to measure against; the minimum size set above still holds.
    if (size.x <= 0)
        return;
    const Coord2f measured = FrameMeasure(frame, Coord2f{size.x, 0});
    FrameSetSize(frame, Coord2f{std::max(measured.x, MIN_WIDTH), std::max(measured.y, minHeight)});
}

// A null proc is logged and no child is made. The window still works: it gets the plain title and
// NO_PANEL_MIN_HEIGHT.
void CreatePanel(uint32_t frame, uint32_t code, FrameProc proc, uint32_t part, const char* what) {
    if (!proc) {
        PtLogMissingPart(part, what);
        return;
    }
    FrameCreate(frame, PANEL_STYLES, code, proc, nullptr, nullptr);
}

void Build(uint32_t frame) {
    const PtSvcProcs& svc = PtSvc();
    const bool observing = svc.observing();
    const uint32_t map = svc.mapKind();
    const bool allowed = PtPartyControlsAllowed(svc.missionFlags());
    const uint32_t dlgFlags = map != PT_MAP_OUTPOST ? DLG_FLAGS_GAME
                              : allowed             ? DLG_FLAGS_OUTPOST
                                                    : DLG_FLAGS_OUTPOST_FIXED;
    // Must precede Colour, since SetColor ignores a frame that lacks this class.
    FrameAddClass(frame, UiCtlDlgProc, dlgFlags);
    if (observing) {
        CreatePanel(frame, PARTY_WINDOW_CHILD_OBSERVE, PtParts().observe, PART_OBSERVE,
                    "observe panel");
    } else if (map == PT_MAP_GAME) {
        CtlViewContent content = {0, PtRosterProc, WindowPtr(0)};
        FrameCreate(frame, VIEW_STYLES, PARTY_WINDOW_CHILD_ROSTER, UiCtlViewProc, &content,
                    nullptr);
    } else {
        CreatePanel(frame, PARTY_WINDOW_CHILD_FORMATION, PtParts().formation, PART_FORMATION,
                    "formation panel");
    }
    Colour(frame);
    Retitle(frame);
    // Both registrations are undone in FRAME_MSG_DESTROY; keep the two places in step.
    FrameRegisterMsg(frame, PT_MSG_RANDOM_COLOR);
    PtRegisterPartyMessages(frame);
    // An outpost window without party controls is sized here at a given width of 150, with the
    // height taken from measuring at that width.
    if (map == PT_MAP_OUTPOST && !allowed) {
        FrameSetMinSize(frame, Coord2u{uint32_t(FIXED_WIDTH), FIXED_MIN_HEIGHT});
        const Coord2f size = FrameMeasure(frame, Coord2f{FIXED_WIDTH, 0});
        FrameSetSize(frame, size);
    }
}

// n.code is the child code given in Build, so each case answers one kind of content.
void OnNotify(uint32_t frame, const FrameNotify& n) {
    switch (n.code) {
    case PARTY_WINDOW_CHILD_ROSTER:
        // The view raises this only when its content's size changed.
        if (n.notifyId == CTL_VIEW_NOTIFY_CONTENT_SIZE)
            Resize(frame);
        break;
    case PARTY_WINDOW_CHILD_FORMATION:
        if (n.notifyId == PARTY_PANEL_NOTIFY_VALUE) {
            auto* info = static_cast<UiMsgPartyInfo*>(n.param1);
            FrameNotifyParent(frame, PARTY_WINDOW_NOTIFY_FORMATION, info, nullptr);
        } else if (n.notifyId == PARTY_PANEL_NOTIFY_OTHER ||
                   n.notifyId == PARTY_PANEL_NOTIFY_RESIZE) {
            Resize(frame);
        }
        break;
    case PARTY_WINDOW_CHILD_OBSERVE:
        if (n.notifyId == PARTY_PANEL_NOTIFY_VALUE) {
            // param1 holds the party id itself, not a pointer. Store it first, because Colour and
            // Retitle both read it back from the panel.
            FrameSetUserData(n.frameId, reinterpret_cast<uintptr_t>(n.param1));
            Colour(frame);
            Retitle(frame);
        } else if (n.notifyId == PARTY_PANEL_NOTIFY_OTHER) {
            auto* menu = static_cast<PtObserveMenuRect*>(n.param1);
            FrameNotifyParent(frame, PARTY_WINDOW_NOTIFY_OBSERVE, menu, nullptr);
        } else if (n.notifyId == PARTY_PANEL_NOTIFY_RESIZE) {
            Resize(frame);
        }
        break;
    default:
        break;
    }
}

} // namespace ptframe
using namespace ptframe;

// Gives code outside the namespace access to the same sizing that notifications use.
void PtWindowResize(uint32_t frame) {
    Resize(frame);
}

int PtFrameProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    const uint32_t frame = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE: {
        // The base proc runs before any children are added, and its result is kept as the answer
        // to the create message.
        const int result = FrameCallBaseProc(hdr, p1, p2);
        Build(frame);
        return result;
    }
    case FRAME_MSG_DESTROY:
        // Breaks rather than returns, so the base proc at the end also sees the destroy message.
        FrameUnregisterMsg(frame, PT_MSG_RANDOM_COLOR);
        PtUnregisterPartyMessages(frame);
        break;
    case FRAME_MSG_CLOSE:
        // p2 points at the cancel flag; the owner may keep the window.
        FrameNotifyParent(frame, PARTY_WINDOW_NOTIFY_CANCEL, p2, nullptr);
        return 0;
    case FRAME_MSG_NOTIFY:
        if (p1)
            OnNotify(frame, *static_cast<const FrameNotify*>(p1));
        return 0;
    case FRAME_MSG_MEASURE: {
        const auto* m = static_cast<const FrameMsgMeasure*>(p1);
        const uint32_t content = Content(frame);
        // With no content child the result is left untouched, though the message still counts as
        // handled.
        if (m && content)
            *m->result = FrameMeasure(content, Coord2f{m->w, m->h});
        return 1;
    }
    case PARTY_WINDOW_MSG_PLACEMENT: {
        ASSERTMSG(p1, "placement");
        // The formation panel answers for itself. Otherwise p1 receives 1 while an observe panel
        // exists and 0 for a roster or no content.
        if (const uint32_t formation = FrameGetChild(frame, PARTY_WINDOW_CHILD_FORMATION))
            return FrameSendMsg(formation, PARTY_PANEL_MSG_PLACEMENT, p1, nullptr);
        *static_cast<uint32_t*>(p1) = FrameGetChild(frame, PARTY_WINDOW_CHILD_OBSERVE) ? 1 : 0;
        return 1;
    }
    case PARTY_WINDOW_MSG_SELECT_PARTY:
        if (const uint32_t observe = FrameGetChild(frame, PARTY_WINDOW_CHILD_OBSERVE))
            return FrameSendMsg(observe, PARTY_WINDOW_MSG_SELECT_PARTY, p1, p2);
        return 0;
    case PARTY_WINDOW_MSG_ENTER:
    case PARTY_WINDOW_MSG_HOLD_ENTER:
        // Passes on the original message id, so the panel can tell enter from hold-enter.
        if (const uint32_t formation = FrameGetChild(frame, PARTY_WINDOW_CHILD_FORMATION))
            return FrameSendMsg(formation, hdr->msgId, p1, p2);
        return 0;
    case PT_MSG_RANDOM_COLOR:
        ASSERTMSG(FrameHasClass(frame, UiCtlDlgProc), "FrameHasClass(frame, UiCtlDlgProc)");
        // The mask gives 0 to 7 and the addition shifts that to 1 to 8: a random 13 becomes 5,
        // then colour 6.
        SetColor(frame, PtTeamColor((PtSvc().random() & 7) + 1));
        return 0;
    default:
        if (PtIsPartyMessage(hdr->msgId)) {
            const auto* words = static_cast<const uintptr_t*>(p1);
            // The title shows the size of party 0, so only a first word of 0 refreshes it; the
            // resize below runs for every party message.
            if (words && words[0] == 0)
                Retitle(frame);
            Resize(frame);
            return 0;
        }
        break;
    }
    return FrameCallBaseProc(hdr, p1, p2);
}
