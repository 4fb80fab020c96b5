/*
 * Turns mouse input on a frame's borders, caption and close box into resizing, moving and closing,
 * and keeps a title and a hotkey label for frames that were given one. Mouse messages enter
 * through IFrameNonclientMouse and go to Press, Move or Release, which share a single gesture in
 * s_nc. Handlers may destroy the frame while they are being told, so helpers report whether its id
 * is still valid and callers stop when it is not. Texts are stored coded and decoded through
 * callbacks that find their record again by frame id. Before a frame is torn down it must have
 * lost the focus, and the text table must be empty before a reset.
 */
#include "event/frame/framenonclient.h"

#include "base/rtl/str.h"
#include "event/event.h"
#include "event/frame/frame_local.h"
#include "event/frame/frameapi.h"

#include <new>

namespace {

// Squared UI units the mouse must travel before a caption or border drag starts.
constexpr float DRAG_THRESHOLD_SQ = 16.0f;
// Applied to the dragged dimension before the frame's own limits, so a smaller maximum size still
// wins.
constexpr float MIN_DRAG_SIZE = 10.0f;

// Each text array holds the coded text and its terminator, then, once decoded, the display
// text and its terminator.
struct NcTextRecord {
    // Sort key of the table, so it must not change while the record is in it.
    uint32_t frameId;
    CArray<char16_t> hotkeyLabel{64};
    CArray<char16_t> title{64};
};

// State of the one gesture that can run at a time, plus the text table. Element 0 stands for no
// element.
struct NcState {
    // The frame that received the latest mouse message; not owned.
    Frame* focus = nullptr;
    // The element the press began on. It stays set until release, wherever the mouse goes, and
    // decides how Move behaves.
    uint32_t click = 0;
    uint32_t track = 0;
    // Becomes 1 once the drag passes the threshold. It pairs the begin and end messages: a click
    // without a drag sends neither.
    uint32_t moving = 0;
    // Kept as a fraction of the screen, unlike startPos and startSize, which are in UI units.
    Coord2f press{0, 0};
    Coord2f startPos{0, 0};
    Coord2f startSize{0, 0};
    // The cursor set last, so that a move over the same kind of element does not set it again.
    uint32_t cursor = 0;
    CArray<NcTextRecord*> texts{16}; // sorted by frame id
};
NcState s_nc;

// Relies on the corner and edge ids forming one unbroken run from FRAME_ELEMENT_TOP_LEFT to
// FRAME_ELEMENT_LEFT.
bool IsResize(uint32_t element) {
    return element >= FRAME_ELEMENT_TOP_LEFT && element <= FRAME_ELEMENT_LEFT;
}

// Holds a drag at the screen edge when the mouse goes beyond it: an x of 1.2 becomes 1.
Coord2f Clamped(const EventMousePayload* record) {
    return Coord2f{MathMin(MathMax(record->x, 0), 1), MathMin(MathMax(record->y, 0), 1)};
}

// The movement since the press in UI units.
Coord2f Delta(Coord2f pos) {
    // With a screen 1000 units wide, going from 0.5 to 0.6 gives a movement of 100.
    const Coord2f screen = FrameGetScreenSize();
    return Coord2f{(pos.x - s_nc.press.x) * screen.x, (pos.y - s_nc.press.y) * screen.y};
}

void SetCursorFor(uint32_t element) {
    const uint32_t cursor = IFrameNonclientCursorOf(element);
    if (cursor == s_nc.cursor)
        return;
    s_nc.cursor = cursor;
    FrameSeamsGet().cursorSetSystem(cursor);
}

// False when the frame is gone.
bool SetElements(Frame* frame, uint32_t click, uint32_t track, uint32_t value) {
    if (click == s_nc.click && track == s_nc.track)
        return true;
    // One bit for each element whose look may differ, both the one left and the one entered. A
    // click going from 0 to 3 gives 8 | 1 = 9. Element ids must stay below 32 for the shift.
    uint32_t changed = 0;
    if (click != s_nc.click)
        changed |= (1u << click) | (1u << s_nc.click);
    if (track != s_nc.track)
        changed |= (1u << track) | (1u << s_nc.track);
    // Stored before the message goes out, so a handler that asks for the current elements gets the
    // new ones.
    s_nc.click = click;
    s_nc.track = track;
    // A frame being destroyed is not told, but the stored state still moves on. True here just
    // means the pointer may still be used.
    if (frame->TestState(FRAME_STATE_DESTROYING))
        return true;
    // Copied now, because the frame may no longer exist when the send returns.
    const uint32_t id = frame->msg.m_id;
    FrameMsgNonclientState msg{value, changed, click, track};
    IFrameSend(frame, FRAME_MSG_NONCLIENT_STATE, &msg, nullptr);
    return FrameIdValid(id);
}

// Sets or clears a state bit and tells the frame; false when the frame is gone.
bool Gesture(Frame* frame, uint32_t bit, bool on, uint32_t msgId) {
    const uint32_t id = frame->msg.m_id;
    // The state bit changes before the message, so the handler already sees the frame in its new
    // state.
    FrameStateChange(frame, on ? bit : 0, on ? 0 : bit, 0);
    IFrameSend(frame, msgId, nullptr, nullptr);
    return FrameIdValid(id);
}

void Press(Frame* frame, const EventMousePayload* record, uint32_t element) {
    // A press with any other set of held buttons is ignored and leaves a running gesture as it
    // was.
    if (record->heldButtons != 1)
        return;
    s_nc.press = Coord2f{record->x, record->y};
    s_nc.moving = 0;
    if (IsResize(element)) {
        const Rect2f& rect = frame->rect.m_outer;
        ASSERTMSG(rect.x0 <= rect.x1 && rect.y0 <= rect.y1, "MathRectIsValid(rect)");
        s_nc.startPos = FrameGetPosLeftTop(frame);
        s_nc.startSize = Coord2f{rect.x1 - rect.x0, rect.y1 - rect.y0};
        // A dimension the position leaves open stays open while the other one is dragged.
        const FramePosition& p = frame->rect.m_position;
        if ((element == FRAME_ELEMENT_TOP || element == FRAME_ELEMENT_BOTTOM) && p.left == p.right)
            s_nc.startSize.x = 0;
        if ((element == FRAME_ELEMENT_RIGHT || element == FRAME_ELEMENT_LEFT) && p.bottom == p.top)
            s_nc.startSize.y = 0;
    } else if (element == FRAME_ELEMENT_CAPTION) {
        s_nc.startPos = FrameGetPosLeftTop(frame);
    } else if (element != FRAME_ELEMENT_CLOSE) {
        // Other elements start no gesture, so the click element is left alone.
        return;
    }
    SetCursorFor(element);
    SetElements(frame, element, element, record->flag);
}

// False when the frame is gone.
bool Resize(Frame* frame, uint32_t e, Coord2f pos) {
    const Coord2f d = Delta(pos);
    // The threshold counts only until the drag begins. A movement of (3, 2) gives 13 and does
    // nothing, (4, 1) gives 17 and starts it. After that the mouse may return close to the press
    // point and the frame still follows.
    if (!s_nc.moving && d.x * d.x + d.y * d.y <= DRAG_THRESHOLD_SQ)
        return true;
    float w = s_nc.startSize.x, h = s_nc.startSize.y;
    // On the left side a movement to the left, which is negative, widens the frame: 200 wide and
    // d.x = -30 gives 230. On the right side the sign is the other way round.
    if (e == FRAME_ELEMENT_TOP_LEFT || e == FRAME_ELEMENT_BOTTOM_LEFT || e == FRAME_ELEMENT_LEFT)
        w = MathMax(s_nc.startSize.x - d.x, MIN_DRAG_SIZE);
    else if (e == FRAME_ELEMENT_TOP_RIGHT || e == FRAME_ELEMENT_BOTTOM_RIGHT ||
             e == FRAME_ELEMENT_RIGHT)
        w = MathMax(s_nc.startSize.x + d.x, MIN_DRAG_SIZE);
    // Upward movement is positive, so pulling the bottom edge down by 20 adds 20 to the height, as
    // does pulling the top edge up by 20.
    if (e == FRAME_ELEMENT_BOTTOM_RIGHT || e == FRAME_ELEMENT_BOTTOM_LEFT ||
        e == FRAME_ELEMENT_BOTTOM)
        h = MathMax(s_nc.startSize.y - d.y, MIN_DRAG_SIZE);
    else if (e == FRAME_ELEMENT_TOP_LEFT || e == FRAME_ELEMENT_TOP_RIGHT || e == FRAME_ELEMENT_TOP)
        h = MathMax(s_nc.startSize.y + d.y, MIN_DRAG_SIZE);
    const uint32_t id = frame->msg.m_id;
    const Coord2u minSize = FrameGetMinSizeOrDef(id);
    const Coord2u maxSize = FrameGetMaxSize(id);
    // A limit of 0 means none. The maximum is applied last and wins if the two conflict.
    if (minSize.x)
        w = MathMax(w, float(minSize.x));
    if (minSize.y)
        h = MathMax(h, float(minSize.y));
    if (maxSize.x)
        w = MathMin(w, float(maxSize.x));
    if (maxSize.y)
        h = MathMin(h, float(maxSize.y));
    Coord2f p = s_nc.startPos;
    // Keeps the right edge in place. With x = 100, width 200 and a new width of 230, x becomes 70
    // and the right edge stays at 300. Using the limited width matters: otherwise the frame would
    // slide once a limit is reached.
    if (e == FRAME_ELEMENT_TOP_LEFT || e == FRAME_ELEMENT_BOTTOM_LEFT || e == FRAME_ELEMENT_LEFT)
        p.x = s_nc.startPos.x - (w - s_nc.startSize.x);
    // Keeps the bottom edge in place, with y measured downwards from the parent's top. From y = 50
    // and height 100, a new height of 120 gives 30, and the bottom stays at 150.
    if (e == FRAME_ELEMENT_TOP_LEFT || e == FRAME_ELEMENT_TOP_RIGHT || e == FRAME_ELEMENT_TOP)
        p.y = s_nc.startPos.y + s_nc.startSize.y - h;
    // The begin message goes out once, ahead of the first change in size. Its handler may destroy
    // the frame, which ends the step here.
    if (!s_nc.moving) {
        s_nc.moving = 1;
        if (!Gesture(frame, FRAME_STATE_SIZING, true, FRAME_MSG_RESIZE_BEGIN))
            return false;
    }
    FrameSetPosLeftTop(frame, p);
    FrameSetSize(id, Coord2f{w, h});
    return FrameIdValid(id);
}

void Move(Frame* frame, const EventMousePayload* record, uint32_t element) {
    const Coord2f pos = Clamped(record);
    const uint32_t click = s_nc.click;
    if (IsResize(click)) {
        if (Resize(frame, click, pos))
            SetElements(frame, click, click, record->flag);
    } else if (click == FRAME_ELEMENT_CLOSE) {
        // The click stays on the close box while the tracked element follows the mouse, so the
        // frame can show the box as released when the mouse slides off it.
        SetElements(frame, FRAME_ELEMENT_CLOSE, element, record->flag);
    } else if (click == FRAME_ELEMENT_CAPTION) {
        const Coord2f d = Delta(pos);
        if (!s_nc.moving) {
            if (d.x * d.x + d.y * d.y <= DRAG_THRESHOLD_SQ) {
                SetElements(frame, click, click, record->flag);
                return;
            }
            s_nc.moving = 1;
            if (!Gesture(frame, FRAME_STATE_MOVING, true, FRAME_MSG_MOVE_BEGIN))
                return;
        }
        // Moving the mouse up lessens the distance below the parent's top.
        FrameSetPosLeftTop(frame, Coord2f{s_nc.startPos.x + d.x, s_nc.startPos.y - d.y});
        SetElements(frame, click, click, record->flag);
    } else {
        // No gesture is running: this is plain hovering, and the cursor follows the element under
        // the mouse.
        SetCursorFor(element);
        SetElements(frame, click, element, record->flag);
    }
}

void Release(Frame* frame, const EventMousePayload* record, uint32_t element) {
    const uint32_t click = s_nc.click;
    if (IsResize(click) && s_nc.moving) {
        // The end message is sent while the click element is still set; the gesture is cleared
        // further down.
        if (!Gesture(frame, FRAME_STATE_SIZING, false, FRAME_MSG_RESIZE_END))
            return;
    } else if (click == FRAME_ELEMENT_CLOSE && element == FRAME_ELEMENT_CLOSE) {
        // Closing needs both press and release on the box, so sliding off before release cancels
        // it. A true result returns before the frame pointer is used again.
        if (FrameCloseRecord(frame))
            return;
    } else if (click == FRAME_ELEMENT_CAPTION && s_nc.moving) {
        if (!Gesture(frame, FRAME_STATE_MOVING, false, FRAME_MSG_MOVE_END))
            return;
    }
    s_nc.moving = 0;
    SetCursorFor(element);
    SetElements(frame, 0, element, record->flag);
}

// ---------------------------------------------------------------------------------------
// Texts.

unsigned FindText(uint32_t frameId, bool* found) {
    // Binary search for the first record whose id is not below frameId. If there is no match, the
    // result is where a new record belongs: with ids 3, 7 and 9, asking for 7 gives index 1 and
    // found, asking for 8 gives index 2 and not found.
    unsigned lo = 0, hi = s_nc.texts.Count();
    while (lo < hi) {
        const unsigned mid = (lo + hi) / 2;
        if (s_nc.texts[mid]->frameId < frameId)
            lo = mid + 1;
        else
            hi = mid;
    }
    *found = lo < s_nc.texts.Count() && s_nc.texts[lo]->frameId == frameId;
    return lo;
}

NcTextRecord* TextRecord(uint32_t frameId) {
    bool found;
    const unsigned index = FindText(frameId, &found);
    return found ? s_nc.texts[index] : nullptr;
}

// Counts the terminator, so the result is also the index where the display text starts. An empty
// array gives 0.
unsigned CodedLength(const CArray<char16_t>& text) {
    for (unsigned i = 0; i < text.Count(); ++i) {
        if (!text[i])
            return i + 1;
    }
    return text.Count();
}

// Appends the display text behind the coded one. Coded "ab" with display "Hi" fills six places,
// and the display text begins at index 3.
void Decoded(CArray<char16_t>& text, uint32_t frameId, const char16_t* display) {
    // A later decode replaces an earlier one.
    text.Truncate(CodedLength(text));
    text.AddArray(display, StrLen(display) + 1);
    // The frame may be gone even though its record is found. The mask has one bit per content
    // layer, so all layers are redrawn.
    if (Frame* frame = FrameFromIdOrNull(frameId))
        FrameSeamsGet().contentInvalidate(frame, (1u << FRAME_CONTENT_LAYERS) - 1);
}

// The parameter is a frame id and not a record pointer, so a result for a record that has been
// removed finds nothing and is dropped. A null text leaves the record as it is.
void TitleDecoded(uintptr_t param, const char16_t* text) {
    if (NcTextRecord* record = TextRecord(uint32_t(param)); record && text)
        Decoded(record->title, record->frameId, text);
}

void HotkeyDecoded(uintptr_t param, const char16_t* text) {
    if (NcTextRecord* record = TextRecord(uint32_t(param)); record && text)
        Decoded(record->hotkeyLabel, record->frameId, text);
}

void Decode(CArray<char16_t>& text, uint32_t frameId, void (*done)(uintptr_t, const char16_t*)) {
    // A decode of an earlier text must not land on this one.
    FrameFontTextGet().textCancelDecodes(done, frameId);
    // Drops the old display text as well, so GetText returns an empty string until the new result
    // arrives.
    text.Truncate(CodedLength(text));
    FrameFontTextGet().textDecode(text.Ptr(), done, frameId);
}

void SetText(Frame* frame, const char16_t* coded, bool title) {
    ASSERTMSG(coded, "text");
    const uint32_t id = frame->msg.m_id;
    bool found;
    const unsigned index = FindText(id, &found);
    if (!found) {
        NcTextRecord* record = new (MemAlloc(sizeof(NcTextRecord), 0, MEM_HERE)) NcTextRecord();
        record->frameId = id;
        // Inserting at the index from the search keeps the table sorted, which later searches
        // depend on.
        s_nc.texts.InsertAt(index, record);
    }
    NcTextRecord* record = s_nc.texts[index];
    CArray<char16_t>& text = title ? record->title : record->hotkeyLabel;
    text.Clear();
    text.AddArray(coded, StrLen(coded) + 1);
    Decode(text, id, title ? TitleDecoded : HotkeyDecoded);
}

// The result points into the record's array, so it holds only until the text is set or decoded
// again or the frame is torn down. If no display text has been appended yet, the result is an
// empty string.
const char16_t* GetText(Frame* frame, bool title) {
    const NcTextRecord* record = TextRecord(frame->msg.m_id);
    if (!record)
        return u"";
    const CArray<char16_t>& text = title ? record->title : record->hotkeyLabel;
    const unsigned coded = CodedLength(text);
    return coded < text.Count() ? text.Ptr() + coded : u"";
}

} // namespace

// Opposite corners and opposite edges share a cursor, since they resize along the same line. The
// caption, the close box and element 0 get cursor 0.
uint32_t IFrameNonclientCursorOf(uint32_t element) {
    switch (element) {
    case FRAME_ELEMENT_TOP_LEFT:
    case FRAME_ELEMENT_BOTTOM_RIGHT:
        return 5;
    case FRAME_ELEMENT_TOP_RIGHT:
    case FRAME_ELEMENT_BOTTOM_LEFT:
        return 4;
    case FRAME_ELEMENT_RIGHT:
    case FRAME_ELEMENT_LEFT:
        return 2;
    case FRAME_ELEMENT_TOP:
    case FRAME_ELEMENT_BOTTOM:
        return 3;
    default:
        return 0;
    }
}

// There is just one gesture, so a frame other than the focused one is reported with no elements.
void IFrameNonclientGetElements(Frame* frame, uint32_t* clickElement, uint32_t* trackElement) {
    ASSERTMSG(clickElement, "clickElement");
    ASSERTMSG(trackElement, "trackElement");
    const bool focus = frame == s_nc.focus;
    *clickElement = focus ? s_nc.click : 0;
    *trackElement = focus ? s_nc.track : 0;
}

void IFrameNonclientMouse(Frame* frame, uint32_t msgId, const EventMousePayload* record,
                          int element) {
    ASSERTMSG(frame && record, "frame && record");
    s_nc.focus = frame;
    // A negative element means that nothing was hit and is treated as 0.
    const uint32_t e = element < 0 ? 0 : uint32_t(element);
    switch (msgId) {
    case FRAME_MSG_MOUSE_DOWN:
        Press(frame, record, e);
        break;
    case FRAME_MSG_MOUSE_MOVE:
        Move(frame, record, e);
        break;
    case FRAME_MSG_MOUSE_UP:
        Release(frame, record, e);
        break;
    default:
        break;
    }
}

void IFrameNonclientClear(Frame* frame) {
    // Runs before the fields are zeroed, because the change mask is built from the old elements.
    // The lines after it also cover a null frame.
    if (frame && (s_nc.click || s_nc.track))
        SetElements(frame, 0, 0, 0);
    s_nc.click = s_nc.track = 0;
    s_nc.moving = 0;
    s_nc.focus = nullptr;
}

void IFrameNonclientSetTitle(Frame* frame, const char16_t* coded) {
    SetText(frame, coded, true);
}

void IFrameNonclientSetHotkeyLabel(Frame* frame, const char16_t* coded) {
    SetText(frame, coded, false);
}

const char16_t* IFrameNonclientGetTitle(Frame* frame) {
    return GetText(frame, true);
}

const char16_t* IFrameNonclientGetHotkeyLabel(Frame* frame) {
    return GetText(frame, false);
}

void IFrameNonclientRefreshTexts() {
    // Decoding may finish at once and touch the table: walk by frame id.
    uint32_t nextId = 0;
    // Each round finds the first id not below nextId, so records added or removed meanwhile do not
    // upset the walk. With ids 3 and 8 the searches start at 0, 4 and 9, and the last one ends it.
    for (;;) {
        bool found;
        const unsigned index = FindText(nextId, &found);
        if (index >= s_nc.texts.Count())
            return;
        NcTextRecord* record = s_nc.texts[index];
        nextId = record->frameId + 1;
        // Skips records that hold just a hotkey label or an empty title. Labels are not decoded
        // again here.
        if (record->title.Count() > 1 && record->title[0])
            Decode(record->title, record->frameId, TitleDecoded);
    }
}

void IFrameNonclientTeardown(Frame* frame) {
    ASSERTMSG(frame != s_nc.focus, "this != s_focus");
    const uint32_t id = frame->msg.m_id;
    // Both pending decodes are cancelled whether or not a record exists, and before the memory
    // they read from is freed.
    FrameFontTextGet().textCancelDecodes(TitleDecoded, id);
    FrameFontTextGet().textCancelDecodes(HotkeyDecoded, id);
    bool found;
    const unsigned index = FindText(id, &found);
    if (!found)
        return;
    NcTextRecord* record = s_nc.texts[index];
    s_nc.texts.RemoveAt(index);
    // The record came from MemAlloc and placement new, so the destructor and MemFree are called
    // separately.
    record->~NcTextRecord();
    MemFree(record);
}

void IFrameNonclientReset() {
    // The table holds plain pointers that IFrameNonclientTeardown frees, so records still present
    // at this point would be lost.
    ASSERTMSG(!s_nc.texts.Count(), "!s_textTable.Count()");
    // Destroying and rebuilding in place brings every field back to its default, including the
    // remembered cursor.
    s_nc.~NcState();
    new (&s_nc) NcState();
}

// Other frame code reaches these functions through the seams, so this must run before any of them
// is called that way.
void FrameNonclientInstall() {
    FrameSeams& seams = FrameSeamsGet();
    seams.parts[FRAME_PART_NONCLIENT].teardown = IFrameNonclientTeardown;
    seams.nonclientClear = IFrameNonclientClear;
    seams.nonclientMouse = IFrameNonclientMouse;
    seams.nonclientSetTitle = IFrameNonclientSetTitle;
    seams.nonclientSetHotkeyLabel = IFrameNonclientSetHotkeyLabel;
    seams.nonclientGetTitle = IFrameNonclientGetTitle;
    seams.nonclientGetHotkeyLabel = IFrameNonclientGetHotkeyLabel;
    seams.nonclientRefreshTexts = IFrameNonclientRefreshTexts;
}
