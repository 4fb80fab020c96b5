/*
 * Shows up to five small icons for one agent: a combo icon as child 0 and four flag icons after
 * it. Class start builds two image sheets that every dot shares, and creating a dot makes its
 * icons hidden. Setting an agent reads its flags and combo kind through the installed service
 * table; after that, broadcasts change the icons. Each such change asks for a new size and layout,
 * because the measured width and the positions both depend on which icons are visible.
 */
#include "ui/game/agents/gmagentstatusdot.h"

#include "base/rtl/handle.h"
#include "base/util/file.h"
#include "controls/ctlimage.h"
#include "event/frame/frameapi.h"
#include "event/frame/frameimagelist.h"
#include "event/frame/frameinput.h"
#include "agentview/avapi.h"
#include "agentview/avchardata.h"
#include "ui/game/screen/gmctlbase.h"

namespace gmagentstatusdot {

constexpr uint32_t FILE_DOTS = 143004;
constexpr uint32_t FILE_COMBO = 164481;
// The union of the bits in FLAG_BITS: 0x80, 0x2, 0x800 and 0x8000 add up to 0x8882. A bit added to
// one must be added to the other, or its changes are ignored.
constexpr uint32_t FLAG_MASK = 0x8882;
// Indexed by child id. Entry 0 belongs to the combo icon, which follows no flag.
constexpr uint32_t FLAG_BITS[GM_STATUS_DOT_CHILDREN] = {0, 0x80, 0x2, 0x800, 0x8000};
// Counts state 0, which has no image, so the combo sheet holds one image fewer, 3.
constexpr uint32_t COMBO_STATES = 4;

// Shared by all dots. They are created at class start and closed at class end, not with a single
// dot.
HANDLE s_dotImageList = nullptr;
HANDLE s_comboImageList = nullptr;
uint32_t StatusKind(uint32_t agentId) {
    return AvGetStatusKind(agentId);
}
const GmStatusDotProcs s_statusDotViews = {
    .viewType = AvGetViewType,
    .agentFlags = AvGetAgentFlags,
    .statusKind = StatusKind,
};
// Never null: GmStatusDotSetProcs swaps null for the default table, so callers use it unchecked.
const GmStatusDotProcs* s_statusDotProcs = &s_statusDotViews;

// An agentId of 0 means no agent, and broadcasts then leave the flag icons alone.
struct Dot : CUiCtl {
    uint32_t agentId = 0;

    void OnCreate(void* const* record) override;
    void OnDestroy() override;
    void OnLayout(const FrameMsgRectChanged* m) override;
};

HANDLE CreateSheet(uint32_t fileId, uint32_t count) {
    char16_t path[FILE_ID_PATH_CHARS];
    FileIdToPath(fileId, path);
    return FrameImageListCreate(0, 0, 0, Coord2u{16, 16}, Coord2u{32, 32}, path, count);
}

// Sizes the frame to its shown icons and places them again.
void Relayout(uint32_t frameId) {
    FrameUpdateSize(frameId);
    FrameInvalidateLayout(frameId);
}

// Starts at 1 to pass over the combo icon. When valid is false, every flag icon is hidden whatever
// the flags say.
void ShowFlags(uint32_t frameId, uint32_t flags, bool valid) {
    for (uint32_t child = 1; child < GM_STATUS_DOT_CHILDREN; ++child)
        if (const uint32_t icon = FrameGetChild(frameId, child))
            FrameShow(icon, valid && (flags & FLAG_BITS[child]) != 0);
}

void ShowCombo(uint32_t frameId, uint32_t state, bool valid) {
    const uint32_t icon = FrameGetChild(frameId, GM_STATUS_DOT_CHILD_COMBO);
    if (!icon)
        return;
    uint32_t image = 0;
    const bool shown = valid && GmStatusDotComboImage(state, &image);
    // The image is set before the icon is shown, and left alone when it is to be hidden, as image
    // then holds no result.
    if (shown)
        FrameSendMsg(icon, CTL_IMAGELIST_MSG_SET_INDEX, reinterpret_cast<void*>(uintptr_t(image)),
                     nullptr);
    FrameShow(icon, shown);
}

bool IsCharacter(uint32_t agentId) {
    return agentId && s_statusDotProcs->viewType(agentId) == GM_STATUS_DOT_VIEW_CHARACTER;
}

// The id is stored even when the agent is not a character. Later broadcasts test IsCharacter
// again, so the icons can still appear once its view is valid.
void SetAgent(uint32_t frameId, Dot* d, uint32_t agentId) {
    d->agentId = agentId;
    const bool valid = IsCharacter(agentId);
    ShowFlags(frameId, valid ? s_statusDotProcs->agentFlags(agentId) : 0, valid);
    ShowCombo(frameId, valid ? s_statusDotProcs->statusKind(agentId) : 0, valid);
    Relayout(frameId);
}

float IconSize(float height) {
    return height < GM_STATUS_DOT_ICON ? height : GM_STATUS_DOT_ICON;
}

// Counts what is visible now, so the result is right only after the show calls have been made.
uint32_t ShownCount(uint32_t frameId) {
    uint32_t n = 0;
    for (uint32_t child = 0; child < GM_STATUS_DOT_CHILDREN; ++child) {
        const uint32_t icon = FrameGetChild(frameId, child);
        n += icon && FrameIsVisible(icon) ? 1 : 0;
    }
    return n;
}

// Walks from the right edge to the left, and hidden icons take no room. In a frame of 100 by 40
// the icons are 16 wide and start 12 down: the first stands at 84, the next at 68.
void Place(uint32_t frameId, Coord2f size) {
    const float s = IconSize(size.y);
    float right = size.x;
    for (uint32_t child = 0; child < GM_STATUS_DOT_CHILDREN; ++child) {
        const uint32_t icon = FrameGetChild(frameId, child);
        if (!icon || !FrameIsVisible(icon))
            continue;
        right -= s;
        FrameSetRect(icon, Coord2f{right, (size.y - s) * 0.5f}, Coord2f{s, s});
    }
}

constexpr uint32_t s_dotMessages[] = {UI_MSG_AGENT_FLAGS, UI_MSG_AGENT_COMBO};

void Dot::OnCreate(void* const* record) {
    const uint32_t frameId = FrameId();
    FrameSetMouseFlags(frameId, 0, ~0u);
    for (uint32_t child = 0; child < GM_STATUS_DOT_CHILDREN; ++child) {
        // Child 0 starts on the first combo image; children 1 to 4 take images 0 to 3 of the dot
        // sheet. If a sheet could not be made, the icon is created without an image.
        CtlImageListImage image = {child ? s_dotImageList : s_comboImageList,
                                   child ? child - 1 : 0};
        const uint32_t icon = FrameCreate(frameId, 0, child, CtlImageListProc,
                                          image.imageList ? &image : nullptr, nullptr);
        if (icon)
            FrameShow(icon, false);
    }
    // Must follow the loop above, since SetAgent finds the icons by child id and skips those that
    // do not exist.
    const void* agent = record ? record[0] : nullptr;
    if (agent)
        SetAgent(frameId, this, uint32_t(reinterpret_cast<uintptr_t>(agent)));
    for (uint32_t msg : s_dotMessages)
        FrameRegisterMsg(frameId, msg);
}
// Works through the same list as OnCreate, so a message added there is registered and unregistered
// together.
void Dot::OnDestroy() {
    for (uint32_t msg : s_dotMessages)
        FrameUnregisterMsg(FrameId(), msg);
}
void Dot::OnLayout(const FrameMsgRectChanged* m) {
    if (m)
        Place(FrameId(), m->clientSize);
}

} // namespace gmagentstatusdot

using namespace gmagentstatusdot;

void GmStatusDotSetProcs(const GmStatusDotProcs* procs) {
    s_statusDotProcs = procs ? procs : &s_statusDotViews;
}

const GmStatusDotProcs& GmStatusDotSvc() {
    return *s_statusDotProcs;
}

uint32_t GmStatusDotFlagBit(uint32_t child) {
    return child < GM_STATUS_DOT_CHILDREN ? FLAG_BITS[child] : 0;
}

// Leaves *image untouched when it returns false, so callers must test the result first. States 1
// to 3 give images 0 to 2.
bool GmStatusDotComboImage(uint32_t state, uint32_t* image) {
    // State 0 shows nothing; a state past the last one is another module's fault and shows
    // nothing either.
    if (state == 0 || state >= COMBO_STATES)
        return false;
    *image = state - 1;
    return true;
}

// The class messages are handled first because they concern the shared sheets and need no Dot.
int GmAgentStatusDotProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    switch (hdr->msgId) {
    case FRAME_MSG_CLASS_INIT:
        // Keeps a sheet that already exists, so a repeated class start does not create a second
        // one over it.
        if (!s_dotImageList)
            s_dotImageList = CreateSheet(FILE_DOTS, 4);
        if (!s_comboImageList)
            s_comboImageList = CreateSheet(FILE_COMBO, 3);
        return 0;
    case FRAME_MSG_CLASS_TERM:
        s_dotImageList = HandleCloseSafe(s_dotImageList);
        s_comboImageList = HandleCloseSafe(s_comboImageList);
        return 0;
    default:
        break;
    }
    // Without a Dot, the message goes to the general control procedure, which is given the type
    // Dot to work with.
    Dot* d = GmCtlFind<Dot>(hdr);
    if (!d)
        return UiCtlProc<Dot>(hdr, p1, p2);
    switch (hdr->msgId) {
    case GM_STATUS_DOT_MSG_SET_AGENT:
        SetAgent(hdr->frameId, d, uint32_t(reinterpret_cast<uintptr_t>(p1)));
        return 0;
    case UI_MSG_AGENT_FLAGS: {
        const auto* m = static_cast<const UiMsgAgentStateFlags*>(p1);
        // Takes the new flags from the message instead of asking the service. A change of bit 0x1
        // alone misses the mask and causes no relayout.
        if (m && d->agentId && m->agent == d->agentId && (m->changed & FLAG_MASK)) {
            ShowFlags(hdr->frameId, uint32_t(m->flags), IsCharacter(d->agentId));
            Relayout(hdr->frameId);
        }
        return 0;
    }
    case UI_MSG_AGENT_COMBO: {
        const auto* m = static_cast<const UiMsgAgentStatusKind*>(p1);
        if (!m)
            return 0;
        // Unlike the flags message, one for another agent is not skipped: it counts as not valid
        // and hides this dot's combo icon.
        const bool mine = d->agentId && m->agent == d->agentId;
        ShowCombo(hdr->frameId, uint32_t(m->kind), mine && IsCharacter(d->agentId));
        Relayout(hdr->frameId);
        return 0;
    }
    // The offered width is not used. With 40 of height and two visible icons the result is 32 by
    // 16; with none visible the width is 0.
    case FRAME_MSG_MEASURE:
        if (p1) {
            const auto& m = *static_cast<const FrameMsgMeasure*>(p1);
            const float s = IconSize(m.h);
            *m.result = Coord2f{s * float(ShownCount(hdr->frameId)), s};
        }
        return 1;
    default:
        return UiCtlProc<Dot>(hdr, p1, p2);
    }
}
