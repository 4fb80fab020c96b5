/*
 * Keeps an optional tooltip record per frame and shows the tooltip of the one active frame, whose
 * id is in s_activeId. IFrameTipActivate switches the active frame: it destroys the old tooltip
 * frame, then IFrameTipCreate makes, measures and places the new one. The setters write the record
 * first and then rebuild the tooltip if their frame is active. Procedures run during these steps
 * may destroy frames, so the tooltip frame is looked up when needed and ids are checked again.
 */
#include "event/frame/frametooltip.h"

#include "event/frame/frame_local.h"
#include "event/frame/frameinput.h"

namespace {

// In the placement bits 12 is 0x4 | 0x8, the frame's top right corner, and 3 is 0x1 | 0x2, the
// tooltip's bottom left corner put there.
constexpr uint32_t TIP_ANCHOR_DEFAULT = 12;
constexpr uint32_t TIP_ALIGN_DEFAULT = 3;

// The frame whose tooltip part is active (its tooltip shows unless it was cleared), or none.
uint32_t s_activeId;

FrameTipRecord* Record(const Frame* frame) {
    return static_cast<FrameTipRecord*>(frame->tooltip);
}

Frame* TipFrame() {
    Frame* root = IFrameRoot();
    return root ? FrameFindByCode(root, FRAME_CODE_TOOLTIP) : nullptr;
}

void DestroyTipFrame() {
    if (Frame* tip = TipFrame())
        IFrameDestroy(tip);
}

// A record that holds createBytes; an old one keeps its placement.
FrameTipRecord* Reserve(Frame* frame, uint32_t createBytes, bool fromSet) {
    // Growing frees the old block, so a record pointer read before this call must not be used
    // after it.
    FrameTipRecord* record = Record(frame);
    if (record && record->capacity >= createBytes)
        return record;
    auto* fresh = static_cast<FrameTipRecord*>(
        MemAlloc(sizeof(FrameTipRecord) + createBytes, MEM_FLAG_ZERO, MEM_HERE));
    fresh->capacity = createBytes;
    // Only the placement moves over, because IFrameTipSet writes the other fields next.
    // IFrameTipSetPlacement asks for 0 bytes, which any existing record satisfies, so it never
    // gets here with a record to lose.
    if (record) {
        fresh->anchorFlags = record->anchorFlags;
        fresh->alignFlags = record->alignFlags;
        fresh->offset = record->offset;
        MemFree(record);
    } else if (fromSet) {
        fresh->anchorFlags = TIP_ANCHOR_DEFAULT;
        fresh->alignFlags = TIP_ALIGN_DEFAULT;
    }
    frame->tooltip = fresh;
    return fresh;
}

void IFrameTipCreate(Frame* frame) {
    const FrameTipRecord* record = Record(frame);
    if (!record || !record->proc)
        return;
    const uint32_t id = frame->msg.m_id;
    // Callers make the frame active before they create its tooltip.
    ASSERTMSG(id == s_activeId, "this == s_active");
    FrameCreate(0, record->styles | FRAME_STYLE_POPUP, FRAME_CODE_TOOLTIP, record->proc,
                const_cast<void*>(record->createParam), nullptr);
    // The tooltip's procedure may have destroyed it, or the frame.
    Frame* tip = TipFrame();
    if (!tip)
        return;
    // The id is kept because measuring can run the tooltip's procedure, after which the pointer
    // may be stale.
    const uint32_t tipId = tip->msg.m_id;
    FrameSetMouseFlags(tipId, 0, 0xFFFFFFFFu);
    const Coord2f size = FrameGetDesiredSize(tipId);
    if (!FrameIdValid(tipId) || !FrameIdValid(id))
        return;
    // Read again: a procedure that set the tooltip anew may have had Reserve replace the block.
    record = Record(frame);
    ASSERTMSG(record, "m_tip");
    const Rect2f& r = frame->rect.m_outer;
    const uint32_t a = record->anchorFlags, g = record->alignFlags;
    // Each axis has its own two bits, and neither means the centre. For a frame at x 100..300 and
    // a tooltip 50 wide, anchor 0x4 with align 0x2 gives 300, while 0 and 0 give 200 - 25 = 175.
    const float x = (a & 0x2) ? r.x0 : (a & 0x4) ? r.x1 : (r.x0 + r.x1) / 2;
    const float y = (a & 0x1) ? r.y0 : (a & 0x8) ? r.y1 : (r.y0 + r.y1) / 2;
    const float tx = (g & 0x2) ? x : (g & 0x4) ? x - size.x : x - size.x / 2;
    const float ty = (g & 0x1) ? y : (g & 0x8) ? y - size.y : y - size.y / 2;
    FrameSetPos(tipId, Coord2f{tx + record->offset.x, ty + record->offset.y});
}

// A change to the parameters of the frame whose tooltip shows makes it anew.
void Recreate(Frame* frame) {
    if (frame->msg.m_id != s_activeId)
        return;
    DestroyTipFrame();
    // Destroying the tooltip may have ended the frame or changed the active one, so the pointer is
    // only compared until the id proves it current.
    if (FrameIdValid(s_activeId) && FrameFromIdOrNull(s_activeId) == frame)
        IFrameTipCreate(frame);
}

} // namespace

void IFrameTipSet(Frame* frame, uint32_t styles, FrameProc proc, const void* createParam,
                  uint32_t createBytes) {
    FrameTipRecord* record = Reserve(frame, createBytes, true);
    record->styles = styles;
    record->proc = proc;
    record->createBytes = createBytes;
    if (createBytes) {
        // The copy frees the caller from keeping its buffer. With 0 bytes the bare pointer is
        // stored, and what it points to must last as long as the tooltip can be created.
        MemCopy(record + 1, createParam, createBytes);
        record->createParam = record + 1;
    } else {
        record->createParam = createParam;
    }
    Recreate(frame);
}

void IFrameTipSetPlacement(Frame* frame, uint32_t anchorFlags, uint32_t alignFlags,
                           Coord2f offset) {
    FrameTipRecord* record = Reserve(frame, 0, false);
    record->anchorFlags = anchorFlags;
    record->alignFlags = alignFlags;
    record->offset = offset;
    Recreate(frame);
}

void IFrameTipClear(Frame* frame) {
    // The block, its placement and s_activeId stay, so a later set on the same frame shows its
    // tooltip without a new activation.
    if (FrameTipRecord* record = Record(frame)) {
        record->styles = 0;
        record->proc = nullptr;
        record->createParam = nullptr;
        record->createBytes = 0;
    }
    if (frame->msg.m_id == s_activeId)
        DestroyTipFrame();
}

bool IFrameTipHas(Frame* frame) {
    const FrameTipRecord* record = Record(frame);
    return record && record->proc;
}

void IFrameTipActivate(Frame* frame) {
    const uint32_t id = frame ? frame->msg.m_id : 0;
    if (id == s_activeId && (!id || FrameIdValid(id)))
        return;
    // The mouse on the tooltip itself keeps it.
    if (Frame* tip = TipFrame(); frame && tip) {
        // Walking up the parents makes the tooltip's descendants count as the tooltip too.
        for (Frame* f = frame; f; f = IFrameParent(f)) {
            if (f == tip)
                return;
        }
    }
    DestroyTipFrame();
    // Set before the creation, which asserts it. A null frame leaves 0 here: no tooltip and no
    // active frame.
    s_activeId = id;
    if (frame) {
        ASSERTMSG(FrameIdValid(id), "CMsg::Validate(id)");
        IFrameTipCreate(frame);
    }
}

bool IFrameTipIsTipFrame(const Frame* frame) {
    // The null test matters when no tooltip exists, as null would otherwise equal null.
    return frame && frame == TipFrame();
}

void IFrameTipFree(Frame* frame) {
    if (frame->msg.m_id == s_activeId) {
        // Cleared before the tooltip goes, so that nothing run by its destruction can rebuild it
        // through Recreate for a frame being torn down.
        s_activeId = 0;
        DestroyTipFrame();
    }
    MemFree(frame->tooltip);
    frame->tooltip = nullptr;
}

const FrameTipRecord* IFrameTipRecord(const Frame* frame) {
    return Record(frame);
}

uint32_t IFrameTipFrameId() {
    const Frame* tip = TipFrame();
    return tip ? tip->msg.m_id : 0;
}

void FrameTooltipInstall() {
    FrameSeams& seams = FrameSeamsGet();
    seams.parts[FRAME_PART_TOOLTIP].teardown = IFrameTipFree;
    seams.tooltipSet = IFrameTipSet;
    seams.tooltipSetPlacement = IFrameTipSetPlacement;
    seams.tooltipClear = IFrameTipClear;
    seams.tooltipHas = IFrameTipHas;
    seams.tooltipRemove = [] { IFrameTipActivate(nullptr); };
    seams.tooltipUnderMouse = IFrameTipActivate;
}
