/*
 * Implements a text edit control as a frame procedure that keeps the text, a cursor and a
 * selection end, and turns key, mouse, clipboard and input-method messages into changes of them.
 * CtlEditProc owns the object from the create to the destroy message and passes other messages on
 * to be handled before the base class sees them. A change typically finishes a composition,
 * removes the selection, inserts, normalises, redraws and then notifies the parent. The parent may
 * destroy the edit while handling a notice, so an alive flag travels back up. A file-wide focus id
 * decides whether the input method hears of a change.
 */
#include "controls/ctledit.h"

#include "os/clipboard.h"
#include "os/osinput.h"
#include "base/rtl/char.h"
#include "base/rtl/err.h"
#include "base/rtl/log.h"
#include "base/rtl/mem.h"
#include "base/rtl/str.h"
#include "base/rtl/upcall.h"
#include "controls/ctldef.h"
#include "controls/ctledit_local.h"
#include "controls/ctlime.h"
#include "controls/ctlscroll.h"
#include "controls/ctltext.h"
#include "event/input.h"
#include "event/recording.h"
#include "event/frame/frameapi.h"
#include "event/frame/frameinput.h"
#include "event/frame/frametext.h"

#include <atomic>
#include <cstring>
#include <new>

namespace {

// With none of these bits set, CtlEditFilter returns right after its control-character and case
// steps.
constexpr uint32_t CTL_EDIT_FILTER_STYLES = 0xF02000;
// When CtlEditNormalise is called with styledOnly, it filters the text again only if one of these
// bits is set. Typing and deleting use that to avoid a pass over the whole text.
constexpr uint32_t CTL_EDIT_REFILTER_STYLES = 0x10C000;
// Both bits together select a third mode, handled last in CtlEditFilter: a capital at the start of
// each word and small letters after it.
constexpr uint32_t CTL_EDIT_CASE_STYLES = CTL_EDIT_STYLE_LOWER_CASE | CTL_EDIT_STYLE_UPPER_CASE;
constexpr float CTL_EDIT_FADE_SECONDS = 0.15f;
constexpr uint32_t CTL_EDIT_IME_ACTIVE = 5;

// Frame id of the edit that has the focus, or 0. CtlEditFocus sets it; both losing the focus and
// being destroyed must clear it, or a later check would match a frame that is gone.
uint32_t s_focusEdit;

std::atomic<bool> s_noImeLogged{false};
constexpr CtlEditImeProcs s_nullIme = {
    .sendImeCommand =
        [](uint32_t, uint32_t, uint32_t) {
            if (UpcallFirstMiss(&s_noImeLogged))
                LogMissingService("Edit control: no input-method device");
            return false;
        },
};
// constinit fills the slot before dynamic initialisation starts, so there is no moment without a
// table. Until CtlEditImeInstall is called, that table is the null one, whose command returns
// false.
constinit CUpcall<CtlEditImeProcs> s_ime(&s_nullIme);

void CtlEditImeRequest(uint32_t request) {
    s_ime.Get().sendImeCommand(request, 0, 0);
}

// True when at least one bit of the mask is set, not when all of them are.
bool CtlEditHasStyle(const CtlEditObj& e, uint32_t mask) {
    return FrameTestStyles(e.frameId, mask) != 0;
}

// The id is copied first because the parent's handler may destroy the edit and free e. After a
// false result the caller must not read or write the object again.
bool CtlEditNotify(const CtlEditObj& e, uint32_t notifyId) {
    const uint32_t frameId = e.frameId;
    FrameNotifyParent(frameId, notifyId, nullptr, nullptr);
    return FrameIsValid(frameId);
}

// The character filter: the character to store, or 0 when it is refused.
char16_t CtlEditFilter(uint32_t styles, bool multi, char16_t c, char16_t p, char16_t n) {
    // Control characters become a space before any other rule runs: a tab does so everywhere, a
    // line break only in a single-line edit. A zero also turns into a space, so the result 0 can
    // only mean refusal.
    if ((c < 32 || c == 127) && !(c == u'\n' && multi))
        c = u' ';
    const uint32_t caseStyles = styles & CTL_EDIT_CASE_STYLES;
    if (caseStyles == CTL_EDIT_STYLE_LOWER_CASE) {
        if (c >= u'A' && c <= u'Z')
            c = char16_t(c - u'A' + u'a');
    } else if (caseStyles == CTL_EDIT_STYLE_UPPER_CASE) {
        if (c >= u'a' && c <= u'z')
            c = char16_t(c - u'a' + u'A');
    } else if (caseStyles == CTL_EDIT_CASE_STYLES) {
        // p is 0 at the start of the text. With both case bits "heLLO wORLD" is stored as "Hello
        // World". Only the letters A to Z are converted.
        if (!p || CtlEditIsWhitespace(p)) {
            if (c >= u'a' && c <= u'z')
                c = char16_t(c - u'a' + u'A');
        } else if (c >= u'A' && c <= u'Z') {
            c = char16_t(c - u'A' + u'a');
        }
    }
    if (!(styles & CTL_EDIT_FILTER_STYLES))
        return c;
    if ((styles & CTL_EDIT_STYLE_NO_NEWLINE) && c == u'\n')
        return 0;
    if ((styles & CTL_EDIT_STYLE_NO_WHITESPACE) && CtlEditIsWhitespace(c))
        return 0;
    // Keeps one space between words. In "  a  b" the first two spaces have no character stored
    // before them, the third is followed by another space, and the fourth stands between a and b
    // and stays, giving "a b". A single space at the end is kept too, since n is then the
    // terminator; otherwise a second word could not be typed.
    if ((styles & CTL_EDIT_STYLE_MULTIWORD) && CtlEditIsWhitespace(c)) {
        if (!p || CtlEditIsWhitespace(p) || CtlEditIsWhitespace(n))
            return 0;
        return u' ';
    }
    // Without ALPHA or NUMERIC everything that got this far is accepted. With both, letters and
    // digits pass and the rest is refused.
    if (!(styles & (CTL_EDIT_STYLE_ALPHA | CTL_EDIT_STYLE_NUMERIC)))
        return c;
    if ((styles & CTL_EDIT_STYLE_NUMERIC) && c >= u'0' && c <= u'9')
        return c;
    if ((styles & CTL_EDIT_STYLE_ALPHA) && CharIsLetter(c))
        return c;
    return 0;
}

// A password edit keeps its text in one block reserved up front, zeroes whatever its text leaves
// behind and zeroes a block before it is freed, so no copy of a typed password outlives its use.
bool CtlEditIsSecret(const CtlEditObj& e) {
    return CtlEditHasStyle(e, CTL_EDIT_STYLE_PASSWORD);
}

// Covers the whole allocated block and not just Count, because removed characters can remain
// behind the end. explicit_bzero is used since a plain memset before a free may be optimised away.
void CtlEditWipe(CArray<char16_t>* a) {
    if (a->Ptr())
        explicit_bzero(a->Ptr(), size_t(a->Alloc()) * sizeof(char16_t));
}

// Shortening the array leaves the old characters in the block behind the new end; this zeroes that
// part for password edits and does nothing for others.
void CtlEditWipeTail(CtlEditObj* e) {
    if (CtlEditIsSecret(*e) && e->text.Alloc() > e->text.Count())
        explicit_bzero(e->text.Ptr() + e->text.Count(),
                       size_t(e->text.Alloc() - e->text.Count()) * sizeof(char16_t));
}

// Makes room for `need` characters; a password edit moves its text to the new block itself, so
// that the old one is zeroed before it is freed.
void CtlEditReserve(CtlEditObj* e, uint32_t need) {
    // Other edits leave here and let the array grow by itself.
    if (need <= e->text.Alloc() || !CtlEditIsSecret(*e))
        return;
    const uint32_t count = e->text.Count();
    CArray<char16_t> moved(e->text.ChunkSize());
    moved.Reallocate(need, 0);
    // The text takes a detour through a second block: copy out, zero the old block, reallocate,
    // copy back, zero the detour. Reallocating directly could free the old block with the
    // characters still in it.
    moved.AddArray(e->text.Ptr(), count);
    CtlEditWipe(&e->text);
    e->text.Reallocate(need, 0);
    e->text.AddArray(moved.Ptr(), count);
    CtlEditWipe(&moved);
}

// The cursor may lie on either side of the selection end, so the smaller is subtracted from the
// larger; these are unsigned and would wrap otherwise.
uint32_t CtlEditSelLength(const CtlEditObj& e) {
    return e.cursorIndex > e.selectionIndex ? e.cursorIndex - e.selectionIndex
                                            : e.selectionIndex - e.cursorIndex;
}

// Brings the text back under the edit's rules: filters it, cuts it to the limit, then tells the
// input method. Filtering is skipped during a composition, because the input method's text must
// stay as it was sent. report forces the last step even when neither of the first two did
// anything.
void CtlEditNormalise(CtlEditObj* e, bool styledOnly, bool report) {
    const uint32_t styles = FrameTestStyles(e->frameId, 0xFFFFFFFFu);
    bool refiltered = false;
    if (!e->composing && (!styledOnly || (styles & CTL_EDIT_REFILTER_STYLES))) {
        refiltered = true;
        const uint32_t length = CtlEditLength(*e);
        CArray<char16_t> kept(e->text.Count() + 1);
        uint32_t cursor = e->cursorIndex, anchor = e->selectionIndex;
        for (uint32_t i = 0; i < length; ++i) {
            // The left neighbour is the last character kept, not the previous one in the source,
            // so a refused character has no influence on what follows. The right neighbour comes
            // from the source; for the last character it is the terminator.
            const char16_t p = kept.Count() ? kept[kept.Count() - 1] : 0;
            const char16_t n = e->text[i + 1];
            const char16_t c = CtlEditFilter(styles, e->multi, e->text[i], p, n);
            if (c) {
                kept.Add(c);
                continue;
            }
            // Each dropped character left of an index moves that index back by one. The comparison
            // uses the unchanged original index: if the a in "1a2" is refused and the cursor was
            // 3, it becomes 2.
            if (i < e->cursorIndex)
                --cursor;
            if (i < e->selectionIndex)
                --anchor;
        }
        kept.Add(0);
        e->text.Clear();
        e->text.AddArray(kept.Ptr(), kept.Count());
        if (CtlEditIsSecret(*e))
            CtlEditWipe(&kept);
        e->cursorIndex = cursor;
        e->selectionIndex = anchor;
    }
    bool cut = false;
    const uint32_t count = e->text.Count();
    // During a composition the selected part does not count towards the limit. With 7 elements, 2
    // of them selected, l is 5, so a limit of 5 cuts nothing yet.
    const uint32_t l = e->composing ? count - MathMin(CtlEditSelLength(*e), count) : count;
    if (l > e->maxCharCount) {
        // The limit includes the terminator. With a limit of 5, "abcdef" (7 elements) is truncated
        // to 4 characters and gets a new zero, leaving "abcd". Both indices must then be pulled
        // back inside the text.
        e->text.Truncate(e->maxCharCount - 1);
        e->text.Add(0);
        CtlEditWipeTail(e);
        const uint32_t length = CtlEditLength(*e);
        e->cursorIndex = MathMin(e->cursorIndex, length);
        e->selectionIndex = MathMin(e->selectionIndex, length);
        cut = true;
    }
    if (!refiltered && !cut && !report)
        return;
    if (CtlEditIsFocusEdit(*e) && CtlEditHasStyle(*e, CTL_EDIT_STYLE_ENABLE_IME)) {
        // The text goes first, since the selection sent next consists of indices into it.
        OsImeSetText(e->text.Ptr(), e->text.Count());
        CtlEditImeSelectionUpdate(*e);
    }
}

// Room for insertion; 0 also when an input method left the text longer than the limit.
uint32_t CtlEditRoom(const CtlEditObj& e) {
    // The selection counts as free, because inserting replaces it. With a limit of 10, "hello"
    // takes 6 elements and leaves room for 4 characters, or 6 if two are selected. The sum is made
    // in 64 bits so that a very large limit cannot overflow it.
    const uint64_t have = uint64_t(e.maxCharCount) + CtlEditSelLength(e);
    return have > e.text.Count() ? uint32_t(have - e.text.Count()) : 0;
}

// Asks the input method to finish what it is composing. The request goes out only from the focused
// edit while its input method is open and composing; in other states it does nothing.
void CtlEditCompleteComposition(const CtlEditObj& e) {
    if (CtlEditIsFocusEdit(e) && e.imeOpen && e.composing)
        CtlEditImeRequest(CTL_EDIT_IME_COMPLETE);
}

// Removes the half-open range from..to and leaves the cursor and selection end to the caller.
void CtlEditRemove(CtlEditObj* e, uint32_t from, uint32_t to) {
    ASSERTMSG(from <= to, "clip.min <= clip.max");
    ASSERTMSG(to <= CtlEditLength(*e), "clip.max <= length");
    // The moved tail includes the terminator. Removing 1..3 from "abcde" moves the three elements
    // d, e and zero to index 1 and shortens the count from 6 to 4, giving "ade".
    e->text.Move(from, to, e->text.Count() - to);
    e->text.Truncate(e->text.Count() - (to - from));
    CtlEditWipeTail(e);
}

void CtlEditDeleteSelection(CtlEditObj* e) {
    if (e->cursorIndex == e->selectionIndex)
        return;
    const uint32_t from = MathMin(e->cursorIndex, e->selectionIndex);
    CtlEditRemove(e, from, MathMax(e->cursorIndex, e->selectionIndex));
    // Both indices are set to the left edge before normalising, which adjusts them and relies on
    // their lying within the text.
    e->cursorIndex = e->selectionIndex = from;
    CtlEditNormalise(e, true, true);
    CtlEditRedraw(*e);
}

// Inserts at the cursor without filtering or checking the limit; both are the caller's job. A
// selection must be deleted beforehand, since both indices end up behind the new characters.
void CtlEditInsert(CtlEditObj* e, const char16_t* chars, uint32_t count) {
    const uint32_t index = e->cursorIndex;
    ASSERTMSG(index <= CtlEditLength(*e), "index <= sourceLen");
    const uint32_t tail = e->text.Count() - index;
    // Room is made before Extend, so that a password's array does not have to grow by itself and
    // leave its old block unzeroed.
    CtlEditReserve(e, e->text.Count() + count);
    e->text.Extend(count);
    // The tail again carries the terminator. Inserting b into "ac" at index 1 extends 3 elements
    // to 4, moves c and the zero to index 2, and writes b into the gap.
    e->text.Move(index + count, index, tail);
    for (uint32_t i = 0; i < count; ++i)
        e->text[index + i] = chars[i];
    e->cursorIndex = e->selectionIndex = index + count;
}

void CtlEditFadeWarning(const CtlEditObj& e, bool in) {
    const uint32_t warning = FrameGetChild(e.frameId, CTL_EDIT_CHILD_CAPS_WARNING);
    if (!warning)
        return;
    if (in)
        FrameFadeOpacity(warning, 0, 1, CTL_EDIT_FADE_SECONDS, 0);
    else
        FrameFadeOpacity(warning, 1, 0, CTL_EDIT_FADE_SECONDS, 1);
}

void CtlEditCapsWarningUpdate(const CtlEditObj& e, bool down) {
    if (!CtlEditHasStyle(e, CTL_EDIT_STYLE_PASSWORD))
        return;
    // The warning frame is created the first time it is needed. Its text, and optionally an extra
    // class, come from whoever answers the message; without a text there is no warning.
    if (down && !FrameGetChild(e.frameId, CTL_EDIT_CHILD_CAPS_WARNING)) {
        CtlEditCapsWarning answer{nullptr, nullptr};
        FrameSendMsg(e.frameId, CTL_EDIT_MSG_GET_CAPS_WARNING, nullptr, &answer);
        if (!answer.codedText)
            return;
        const uint32_t warning =
            FrameCreate(e.frameId, 0x120, CTL_EDIT_CHILD_CAPS_WARNING, CtlTextProc,
                        const_cast<char16_t*>(answer.codedText), nullptr);
        if (!warning)
            return;
        if (answer.proc)
            FrameAddClass(warning, answer.proc, 0);
        // Starts invisible, so that the fade below does not begin with a flash at full opacity.
        FrameSetOpacity(warning, 0);
    }
    CtlEditFadeWarning(e, down);
}

void CtlEditPlaceCapsWarning(const CtlEditObj& e, Coord2f size) {
    const uint32_t warning = FrameGetChild(e.frameId, CTL_EDIT_CHILD_CAPS_WARNING);
    if (!warning)
        return;
    const Coord2f ws = FrameMeasure(warning, Coord2f{200, 0});
    // Leaves 16 units to the right edge. In a client area of 300 by 24, a warning measuring 120 by
    // 18 is placed at 164, 6.
    FrameSetRect(warning, Coord2f{size.x - ws.x - 16, size.y - ws.y}, ws);
}

// Returns 1 when something went to the clipboard. Cutting depends on this: the 0 for a password
// keeps the selection from being deleted without a copy.
int CtlEditCopy(const CtlEditObj& e) {
    if (CtlEditHasStyle(e, CTL_EDIT_STYLE_PASSWORD))
        return 0;
    // With no text of its own, the edit offers its decoded prompt instead.
    if (!CtlEditLength(e) && !e.composing && CtlEditHasDecodedPrompt(e)) {
        ClipboardSetText(CtlEditDecodedPrompt(e));
        return 1;
    }
    if (e.cursorIndex == e.selectionIndex)
        return 0;
    const uint32_t from = MathMin(e.cursorIndex, e.selectionIndex);
    const uint32_t to = MathMax(e.cursorIndex, e.selectionIndex);
    CArray<char16_t> copy(to - from + 1);
    copy.AddArray(e.text.Ptr() + from, to - from);
    copy.Add(0);
    ClipboardSetText(copy.Ptr());
    return 1;
}

int CtlEditPaste(CtlEditObj* e) {
    if (e->readOnly || CtlEditHasStyle(*e, CTL_EDIT_STYLE_NO_PASTE))
        return 0;
    CtlEditCompleteComposition(*e);
    // The room already counts the selection as free, although it is only deleted further down.
    // Nothing may change the text between this line and that deletion, or the assertion on the
    // length no longer follows.
    const uint32_t room = CtlEditRoom(*e);
    if (!room)
        return 0;
    CArray<char16_t> clip(64);
    // One more than the room, for the terminator.
    ClipboardGetText(room + 1, &clip);
    const uint32_t count = StrLen(clip.Ptr());
    CtlEditDeleteSelection(e);
    ASSERTMSG(CtlEditLength(*e) + count < e->maxCharCount,
              "(sourceLen + insertLen) < maxCharCount");
    CtlEditInsert(e, clip.Ptr(), count);
    if (CtlEditIsSecret(*e))
        CtlEditWipe(&clip);
    // The clipboard text went in unfiltered, so the whole text is filtered regardless of style.
    // This is where a pasted line break becomes a space in a single-line edit.
    CtlEditNormalise(e, false, true);
    CtlEditRedraw(*e);
    return 1;
}

// Closes the input method together with its two child windows; does nothing if it is not open.
// Pass notify as false when the edit is being destroyed, so that the parent is not called about an
// object on its way out.
void CtlEditCloseIme(CtlEditObj* e, bool notify) {
    if (!e->imeOpen)
        return;
    if (e->composing) {
        e->composing = false;
        e->runs.Clear();
        CtlEditImeRequest(CTL_EDIT_IME_CANCEL);
    }
    if (const uint32_t cand = FrameGetChild(e->frameId, CTL_EDIT_CHILD_CANDIDATES)) {
        FrameDestroy(cand);
        CtlEditImeRequest(CTL_EDIT_IME_CLOSE_CANDIDATES);
    }
    if (const uint32_t reading = FrameGetChild(e->frameId, CTL_EDIT_CHILD_READING))
        FrameDestroy(reading);
    e->imeOpen = false;
    CtlEditImeRequest(CTL_EDIT_IME_OFF);
    const EventImePayload status{e->imeState, 0, 0};
    EventSetImeValues(&status);
    e->imeLanguage = 0;
    CtlEditRedraw(*e);
    if (notify)
        CtlEditNotify(*e, CTL_EDIT_NOTIFY_CHANGE);
}

void CtlEditFocus(CtlEditObj* e, bool gained) {
    const bool keep = CtlEditHasStyle(*e, CTL_EDIT_STYLE_KEEP_SELECTION);
    // What is typed into a password field never reaches a recording of the session.
    if (CtlEditHasStyle(*e, CTL_EDIT_STYLE_PASSWORD))
        EventSetSecretInput(gained);
    if (gained) {
        s_focusEdit = e->frameId;
        CtlEditCapsWarningUpdate(*e, FrameIsKeyDownAsync(KEY_CAPS_LOCK));
        // Selects everything, with the cursor at the end, so that the next typed character
        // replaces the old text. Read-only edits and KEEP_SELECTION leave the indices alone.
        if (!e->readOnly && !keep) {
            e->selectionIndex = 0;
            e->cursorIndex = CtlEditLength(*e);
        }
        CtlEditRedraw(*e);
        // The handler may have destroyed the edit, in which case the input-method setup below
        // would work on freed memory.
        if (!CtlEditNotify(*e, CTL_EDIT_NOTIFY_FOCUS))
            return;
        if (CtlEditHasStyle(*e, CTL_EDIT_STYLE_ENABLE_IME)) {
            if (!e->imeOpen) {
                e->imeOpen = true;
                CtlEditImeRequest(CTL_EDIT_IME_ON);
                const EventImePayload status{e->imeState, CTL_EDIT_IME_ACTIVE, 0};
                EventSetImeValues(&status);
            }
            OsImeSetText(e->text.Ptr(), e->text.Count());
            CtlEditImeSelectionUpdate(*e);
        }
        return;
    }
    // Cleared only while it still names this edit; another edit may already have entered its own
    // id.
    if (s_focusEdit == e->frameId)
        s_focusEdit = 0;
    if (CtlEditHasStyle(*e, CTL_EDIT_STYLE_PASSWORD))
        CtlEditFadeWarning(*e, false);
    CtlEditCloseIme(e, true);
    if (!FrameIsValid(e->frameId))
        return;
    if (!keep)
        e->selectionIndex = e->cursorIndex;
    CtlEditRedraw(*e);
    CtlEditNotify(*e, CTL_EDIT_NOTIFY_BLUR);
}

void CtlEditMouseDown(CtlEditObj* e, const FrameMsgMouse& m) {
    // A click during a composition only asks for its completion and is then used up, so neither
    // cursor nor selection moves.
    if (e->composing) {
        if (CtlEditIsFocusEdit(*e) && e->imeOpen) {
            CtlEditImeRequest(CTL_EDIT_IME_COMPLETE);
            return;
        }
    }
    if (m.button != FRAME_MOUSE_BUTTON_LEFT)
        return;
    e->mouseDown = Coord2f{m.x, m.y};
    if (m.doubleClick & 1) {
        // The first click of the pair has already placed the cursor, so no new hit test is made.
        // In "one two" with the cursor at 1 the selection becomes 0..4, the space after the word
        // included.
        const uint32_t caret = e->cursorIndex;
        e->selectionIndex = CtlEditWordLeft(*e, caret);
        e->cursorIndex = CtlEditWordRight(*e, caret);
    } else {
        CtlEditHitTest(e, Coord2f{m.x, m.y});
        // With Shift the selection end stays put and the click stretches the selection up to the
        // new cursor.
        if (!(m.modifiers & CTL_EDIT_MOD_SHIFT))
            e->selectionIndex = e->cursorIndex;
    }
    CtlEditRedraw(*e);
    CtlEditImeSelectionUpdate(*e);
}

void CtlEditMouseMove(CtlEditObj* e, const FrameMsgMouse& m) {
    if (!(m.buttonState & FRAME_MOUSE_LEFT) || e->composing)
        return;
    const float dx = m.x - e->mouseDown.x, dy = m.y - e->mouseDown.y;
    // A move message without real movement since the press is ignored. Without this, one arriving
    // after a double click would hit-test again and spoil the selected word.
    if (dx * dx + dy * dy <= 1.1920929e-7f)
        return;
    CtlEditHitTest(e, Coord2f{m.x, m.y});
    CtlEditRedraw(*e);
    CtlEditImeSelectionUpdate(*e);
}

// Replaces the whole text and sends no change notice itself. The old contents are cleared before
// the copy, so text must not point into this edit's own array.
void CtlEditSetTextOp(CtlEditObj* e, const char16_t* text) {
    const uint32_t count = StrLen(text) + 1;
    if (CtlEditIsSecret(*e))
        CtlEditWipe(&e->text);
    e->text.Clear();
    CtlEditReserve(e, count);
    e->text.AddArray(text, count);
    // A multi-line edit starts again at the top with a fresh layout, a single-line one puts the
    // cursor behind the text.
    if (e->multi) {
        e->cursorIndex = e->selectionIndex = 0;
        CtlEditResetLayout(e);
    } else {
        e->cursorIndex = e->selectionIndex = CtlEditLength(*e);
    }
    CtlEditCompleteComposition(*e);
    CtlEditNormalise(e, false, true);
    CtlEditRedraw(*e);
}

// The prompt array holds the coded text with its terminator and, once an answer has arrived, the
// decoded text behind it. promptMark is the index where the decoded part starts, or -1 while there
// is none.
void CtlEditSetPrompt(CtlEditObj* e, const char16_t* coded) {
    e->promptMark = -1;
    if (!coded || !*coded) {
        e->prompt.Reallocate(0, 0);
        CtlEditRedraw(*e);
        return;
    }
    // Needed to hear of a language change, upon which the kept coded text is decoded anew.
    FrameRegisterMsg(e->frameId, FRAME_MSG_LANGUAGE);
    e->prompt.Clear();
    e->prompt.AddArray(coded, StrLen(coded) + 1);
    FrameTextDecode(e->frameId, e->prompt.Ptr(), 0);
}

void CtlEditPromptDecoded(CtlEditObj* e, const FrameMsgTextDecoded& msg) {
    if (msg.value != 0 || e->prompt.Count() < 2)
        return;
    // A repeated answer replaces the earlier decoded part. Coded text "ab" takes 3 elements, so
    // the mark is 3, and the array is cut back to 3 before the next text is appended.
    if (e->promptMark >= 0)
        e->prompt.Truncate(uint32_t(e->promptMark));
    e->promptMark = int32_t(e->prompt.Count());
    CtlTextAppend(&e->prompt, msg.text);
    // The prompt matters only while the edit is empty, so a redraw would be wasted otherwise.
    if (!CtlEditLength(*e))
        CtlEditRedraw(*e);
}

void CtlEditComposition(CtlEditObj* e, const FrameMsgImeComposition& c) {
    if (e->readOnly || !e->imeLanguage)
        return;
    // The input method owns the text while it composes; its indices are checked against it.
    if (!c.characters || !c.count || c.characters[c.count - 1] != 0 ||
        (c.attributeWord && !c.attributes)) {
        LogMsg(LOG_ERROR, "Edit control: malformed composition dropped");
        return;
    }
    // The check above guarantees at least one element and a zero at the end, so this cannot wrap
    // and the copied text keeps its terminator.
    const uint32_t length = c.count - 1;
    e->cursorIndex = MathMin(c.words[0], length);
    e->selectionIndex = MathMin(c.words[1], length);
    e->composing = c.words[3] != 0;
    e->reversed = c.words[4] != 0;
    e->text.Clear();
    e->text.AddArray(c.characters, c.count);
    e->runs.Clear();
    const auto* runs = static_cast<const CtlEditCompositionRun*>(c.attributes);
    for (uint32_t i = 0; i < c.attributeWord; ++i) {
        CtlEditCompositionRun run = runs[i];
        // The end is limited first and the start then to the end, so a run can become empty but
        // never reversed. With a length of 4, a run 6..9 turns into 4..4.
        run.end = MathMin(run.end, length);
        run.start = MathMin(run.start, run.end);
        e->runs.Add(run);
    }
    // While composing, only the length limit applies; the message that ends the composition can
    // also be filtered. report is false because the input method need not be sent its own
    // unchanged text.
    CtlEditNormalise(e, true, false);
    CtlEditRedraw(*e);
    CtlEditNotify(*e, CTL_EDIT_NOTIFY_CHANGE);
}

void CtlEditOpenImeWindow(CtlEditObj* e, uint32_t code, void* p1) {
    uint32_t child = FrameGetChild(e->frameId, code);
    if (!child) {
        // These are the defaults; whoever answers the message may put other procedures in their
        // place before the window is created. An existing window is reused and just receives the
        // new data.
        CtlEditChildClasses classes{
            .candidateProc = CtlImeCandProc,
            .readingProc = CtlImeReadingProc,
            .scrollProc = CtlScrollProc,
        };
        FrameSendMsg(e->frameId, CTL_EDIT_MSG_GET_CHILD_CLASSES, nullptr, &classes);
        const FrameProc proc =
            code == CTL_EDIT_CHILD_CANDIDATES ? classes.candidateProc : classes.readingProc;
        child = FrameCreate(e->frameId, 0x120, code, proc, nullptr, nullptr);
    }
    if (child)
        FrameSendMsg(child, FRAME_MSG_EX, p1, nullptr);
}

// Frame and control messages; false when the edit was destroyed while handling one.
bool CtlEditMessage(const FrameMsgHdr* hdr, CtlEditObj* e, void* p1, void* p2) {
    const uint32_t frameId = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_CHAR: {
        const auto& c = *static_cast<const FrameMsgChar*>(p1);
        return CtlEditTypeChar(e, c.character);
    }
    case FRAME_MSG_UPDATE_CONTENT:
        CtlEditBuildContent(e, *static_cast<const FrameUpdateContentParams*>(p1));
        return true;
    case FRAME_MSG_CREATED:
        CtlEditCreated(e);
        return true;
    case FRAME_MSG_GET_INSETS:
        ASSERTMSG(p2, "param");
        *static_cast<FrameInsets*>(p2) = FrameInsets{4, 4, 4, 4};
        return true;
    case FRAME_MSG_IME_CANDIDATES:
        // Passes data on only to a window that is already open. Creating one is left to the open
        // message.
        if (const uint32_t cand = FrameGetChild(frameId, CTL_EDIT_CHILD_CANDIDATES))
            FrameSendMsg(cand, FRAME_MSG_EX, p1, nullptr);
        return true;
    case FRAME_MSG_IME_CANDIDATES_CLOSE:
        if (const uint32_t cand = FrameGetChild(frameId, CTL_EDIT_CHILD_CANDIDATES))
            FrameDestroy(cand);
        return true;
    case FRAME_MSG_IME_CANDIDATES_OPEN:
        CtlEditOpenImeWindow(e, CTL_EDIT_CHILD_CANDIDATES, p1);
        return true;
    case FRAME_MSG_IME_LANGUAGE: {
        const auto& l = *static_cast<const FrameMsgImeLanguage*>(p1);
        if (l.code != e->imeState || l.flag != e->imeLanguage) {
            e->imeState = l.code;
            e->imeLanguage = l.flag;
            CtlEditRedraw(*e);
        }
        return true;
    }
    case FRAME_MSG_IME_READING_CLOSE:
        if (const uint32_t reading = FrameGetChild(frameId, CTL_EDIT_CHILD_READING))
            FrameDestroy(reading);
        return true;
    case FRAME_MSG_IME_READING:
        CtlEditOpenImeWindow(e, CTL_EDIT_CHILD_READING, p1);
        return true;
    case FRAME_MSG_IME_SELECTION: {
        const auto& s = *static_cast<const FrameMsgImeSelection*>(p1);
        const uint32_t length = CtlEditLength(*e);
        e->cursorIndex = MathMin(s.x, length);
        // The message names both ends of the selection and the cursor sits on one of them, so the
        // other end is picked. With x 5, code 2 and flag 5 the selection end is 2; with x 2 it is
        // 5.
        e->selectionIndex = MathMin(s.flag == s.x ? s.code : s.flag, length);
        CtlEditRedraw(*e);
        return true;
    }
    case FRAME_MSG_IME_COMPOSITION:
        CtlEditComposition(e, *static_cast<const FrameMsgImeComposition*>(p1));
        return FrameIsValid(frameId);
    case FRAME_MSG_KEY_DOWN: {
        const auto& k = *static_cast<const FrameMsgKey*>(p1);
        if (k.modifiers & CTL_EDIT_MOD_ALT)
            return true;
        bool alive = true;
        // A multi-line edit gets the first chance at a key. If it takes the key, alive tells
        // whether the edit survived; otherwise the key is handled as in a single line.
        if (e->multi && CtlEditMultiKey(e, k.key, k.modifiers, &alive))
            return alive;
        if (!CtlEditSingleKey(e, k.key, k.modifiers))
            return false;
        if (e->multi)
            CtlEditMultiFollow(e);
        return true;
    }
    case FRAME_MSG_FOCUS:
        CtlEditFocus(e, p1 != nullptr);
        return FrameIsValid(frameId);
    case FRAME_MSG_MOUSE_DOWN:
        CtlEditMouseDown(e, *static_cast<const FrameMsgMouse*>(p1));
        return true;
    case FRAME_MSG_MOUSE_MOVE:
        CtlEditMouseMove(e, *static_cast<const FrameMsgMouse*>(p1));
        return true;
    case FRAME_MSG_MOUSE_WHEEL:
        // For the wheel message the button field carries the amount, read as signed so that it can
        // go both ways.
        if (e->multi)
            CtlEditMouseWheel(e, int32_t(static_cast<const FrameMsgMouse*>(p1)->button));
        return true;
    case FRAME_MSG_NOTIFY:
        if (e->multi)
            CtlEditChildNotify(e, *static_cast<const FrameNotify*>(p1));
        return true;
    case FRAME_MSG_RECT_CHANGED:
        CtlEditPlaceCapsWarning(*e, static_cast<const FrameMsgRectChanged*>(p1)->clientSize);
        CtlEditPlaceImeWindows(e);
        return true;
    case FRAME_MSG_MEASURE:
        CtlEditMeasure(*e, *static_cast<const FrameMsgMeasure*>(p1));
        return true;
    case FRAME_MSG_TEXT_STYLE:
        CtlEditRedraw(*e);
        return true;
    case FRAME_MSG_TEXT_DECODED:
        CtlEditPromptDecoded(e, *static_cast<const FrameMsgTextDecoded*>(p1));
        return true;
    case FRAME_MSG_LANGUAGE:
        // Drops the text decoded for the old language, keeps the coded part and asks again. A
        // count below 2 means there is no prompt.
        if (e->prompt.Count() >= 2) {
            if (e->promptMark >= 0)
                e->prompt.Truncate(uint32_t(e->promptMark));
            e->promptMark = -1;
            FrameTextDecode(frameId, e->prompt.Ptr(), 0);
        }
        return true;
    case CTL_EDIT_MSG_IS_READ_ONLY:
        ASSERTMSG(p2, "readOnly");
        *static_cast<bool*>(p2) = e->readOnly;
        return true;
    case CTL_EDIT_MSG_GET_TEXT: {
        ASSERTMSG(p2, "text");
        auto* buffer = static_cast<char16_t*>(p2);
        // p1 is a number, the buffer size in characters, not an address. With 0 the buffer is left
        // untouched.
        const uint32_t size = uint32_t(reinterpret_cast<uintptr_t>(p1));
        if (!size)
            return true;
        const uint32_t copied = StrCopyCount(buffer, e->text.Ptr(), size);
        // The filter lets a MULTIWORD text end in one space while it is being typed; readers get
        // it without that space. The length message below does the same, so the two agree: "ab "
        // reads as "ab" with length 2.
        if (CtlEditHasStyle(*e, CTL_EDIT_STYLE_MULTIWORD) && copied &&
            CtlEditIsWhitespace(buffer[copied - 1]))
            buffer[copied - 1] = 0;
        return true;
    }
    case CTL_EDIT_MSG_GET_TEXT_LENGTH: {
        ASSERTMSG(p2, "textLen");
        uint32_t length = CtlEditLength(*e);
        if (CtlEditHasStyle(*e, CTL_EDIT_STYLE_MULTIWORD) && length &&
            CtlEditIsWhitespace(e->text[length - 1]))
            --length;
        *static_cast<uint32_t*>(p2) = length;
        return true;
    }
    case CTL_EDIT_MSG_SET_HIGHLIGHTS: {
        const auto& h = *static_cast<const CtlEditHighlights*>(p1);
        // Equal highlights cause no repaint. The count is tested first, so memcmp is not given a
        // possibly null pointer for an empty list.
        if (h.count == e->highlights.Count() &&
            (!h.count || std::memcmp(h.values, e->highlights.Ptr(), h.count * 4) == 0))
            return true;
        e->highlights.Clear();
        if (h.count)
            e->highlights.AddArray(h.values, h.count);
        FrameInvalidateContent(frameId);
        return true;
    }
    case CTL_EDIT_MSG_SET_MAX_CHARS: {
        const uint32_t count = uint32_t(reinterpret_cast<uintptr_t>(p1));
        // The terminator is part of the limit, so 1 allows only an empty text.
        ASSERTMSG(count >= 1, "charCount >= 1");
        e->maxCharCount = count;
        CtlEditReserve(e, count + 1);
        if (count < e->text.Count()) {
            CtlEditNormalise(e, true, true);
            CtlEditRedraw(*e);
        }
        return true;
    }
    case CTL_EDIT_MSG_SET_READ_ONLY:
        e->readOnly = p1 != nullptr;
        CtlEditCompleteComposition(*e);
        CtlEditRedraw(*e);
        return true;
    case CTL_EDIT_MSG_SET_PROMPT:
        CtlEditSetPrompt(e, static_cast<const char16_t*>(p1));
        return true;
    case CTL_EDIT_MSG_SET_SELECTION: {
        const auto& s = *static_cast<const CtlEditSelection*>(p1);
        // An index equal to the length is valid and means the position behind the last character,
        // since Count includes the terminator.
        ASSERTMSG(s.cursorIndex < e->text.Count(), "selection.cursorIndex < m_text.Count()");
        ASSERTMSG(s.selectionTermIndex < e->text.Count(),
                  "selection.selectionTermIndex < m_text.Count()");
        e->cursorIndex = s.cursorIndex;
        e->selectionIndex = s.selectionTermIndex;
        CtlEditRedraw(*e);
        CtlEditImeSelectionUpdate(*e);
        return true;
    }
    case CTL_EDIT_MSG_SET_TEXT:
        ASSERTMSG(p1, "text");
        CtlEditSetTextOp(e, static_cast<const char16_t*>(p1));
        return true;
    case CTL_EDIT_MSG_DRAW_TEXT: {
        const auto& t = *static_cast<const FrameMsgText*>(p1);
        CtlTextLayerText(frameId, t.text, t.value, t.rect, t.word1, CTL_TEXT_STYLE_FRAME, t.word2,
                         t.word3, static_cast<const FrameTextParams*>(t.data),
                         reinterpret_cast<CArray<FrameModel*>*>(t.extra), FRAME_TEXT_LAYER);
        return true;
    }
    default:
        return true;
    }
}

} // namespace

// ---------------------------------------------------------------------------------------
// Shared with the display half.

uint32_t CtlEditLength(const CtlEditObj& e) {
    // The array always holds at least the terminator, which the create message puts there. Code
    // that clears it must add a zero again before calling this.
    ASSERTMSG(e.text.Count(), "m_text.Count()");
    return e.text.Count() - 1;
}

// Tab to carriage return and the plain space; other Unicode spaces count as ordinary characters.
bool CtlEditIsWhitespace(char16_t c) {
    return (c >= 9 && c <= 13) || c == 32;
}

bool CtlEditIsFocusEdit(const CtlEditObj& e) {
    return s_focusEdit == e.frameId;
}

bool CtlEditHasDecodedPrompt(const CtlEditObj& e) {
    return e.promptMark >= 0 && uint32_t(e.promptMark) < e.prompt.Count();
}

const char16_t* CtlEditDecodedPrompt(const CtlEditObj& e) {
    return CtlEditHasDecodedPrompt(e) ? e.prompt.Ptr() + e.promptMark : u"";
}

// The size is updated along with the picture because the measured size can depend on the text.
void CtlEditRedraw(const CtlEditObj& e) {
    FrameInvalidateContent(e.frameId);
    FrameUpdateSize(e.frameId);
}

void CtlEditImeSelectionUpdate(const CtlEditObj& e) {
    if (CtlEditIsFocusEdit(e) && CtlEditHasStyle(e, CTL_EDIT_STYLE_ENABLE_IME))
        OsImeSetSelection(e.cursorIndex, e.cursorIndex, e.selectionIndex);
}

// Returns false only when the change notice led to the edit's destruction. A character that is
// refused or has no room still gives true.
bool CtlEditTypeChar(CtlEditObj* e, char16_t c) {
    if (e->readOnly)
        return true;
    if (CtlEditHasStyle(*e, CTL_EDIT_STYLE_PASSWORD))
        CtlEditFadeWarning(*e, false);
    if (!CtlEditRoom(*e))
        return true;
    const char16_t p = e->cursorIndex ? e->text[e->cursorIndex - 1] : 0;
    const char16_t n = e->text[e->cursorIndex];
    // Filtering comes before the selection is deleted, so a refused character leaves the selected
    // text as it was.
    const char16_t f = CtlEditFilter(FrameTestStyles(e->frameId, 0xFFFFFFFFu), e->multi, c, p, n);
    if (!f)
        return true;
    CtlEditCompleteComposition(*e);
    CtlEditDeleteSelection(e);
    ASSERTMSG(CtlEditLength(*e) + 1 < e->maxCharCount, "(sourceLen + 1) < maxCharCount");
    CtlEditInsert(e, &f, 1);
    // The new character is now the left neighbour of the one behind it, which can change how that
    // one must be stored; styles in CTL_EDIT_REFILTER_STYLES therefore get a full pass.
    CtlEditNormalise(e, true, true);
    CtlEditRedraw(*e);
    return CtlEditNotify(*e, CTL_EDIT_NOTIFY_CHANGE);
}

// Skips whitespace to the left and then the word before it. Ctrl+Left passes the cursor minus one,
// so in "one two" from 4 the walk starts on the space at 3 and ends at 0.
uint32_t CtlEditWordLeft(const CtlEditObj& e, uint32_t i) {
    while (i > 0 && CtlEditIsWhitespace(e.text[i]))
        --i;
    if (!i)
        return 0;
    while (i > 0 && !CtlEditIsWhitespace(e.text[i - 1]))
        --i;
    return i;
}

// Goes past the rest of the word and the whitespace after it, to the start of the next word. In
// "one two", starting from 1 it passes 3 and stops at 4.
uint32_t CtlEditWordRight(const CtlEditObj& e, uint32_t i) {
    const uint32_t length = CtlEditLength(e);
    while (i < length && !CtlEditIsWhitespace(e.text[i]))
        ++i;
    while (i < length && CtlEditIsWhitespace(e.text[i]))
        ++i;
    return i;
}

bool CtlEditSingleKey(CtlEditObj* e, uint32_t key, uint32_t modifiers) {
    const bool ctrl = (modifiers & CTL_EDIT_MOD_CTRL) != 0;
    const bool shift = (modifiers & CTL_EDIT_MOD_SHIFT) != 0;
    const uint32_t length = CtlEditLength(*e);
    bool moved = false, redraw = true;
    switch (key) {
    case KEY_CAPS_LOCK:
        CtlEditCapsWarningUpdate(*e, FrameIsKeyDownAsync(KEY_CAPS_LOCK));
        break;
    case KEY_ESCAPE:
        return CtlEditNotify(*e, CTL_EDIT_NOTIFY_ESCAPE);
    case KEY_ENTER:
    case KEY_PAD_ENTER:
        return CtlEditNotify(*e, CTL_EDIT_NOTIFY_ENTER);
    case KEY_TAB:
        return CtlEditNotify(*e, CTL_EDIT_NOTIFY_TAB);
    case KEY_BACKSPACE:
    case KEY_DELETE:
        if (e->readOnly)
            return true;
        // A selection is deleted as a whole, and the key then removes nothing more.
        if (e->cursorIndex != e->selectionIndex) {
            CtlEditDeleteSelection(e);
        } else if (key == KEY_BACKSPACE && e->cursorIndex > 0) {
            CtlEditRemove(e, e->cursorIndex - 1, e->cursorIndex);
            e->selectionIndex = --e->cursorIndex;
        } else if (key == KEY_DELETE && e->cursorIndex < length) {
            CtlEditRemove(e, e->cursorIndex, e->cursorIndex + 1);
        }
        CtlEditNormalise(e, true, true);
        CtlEditRedraw(*e);
        // The change notice goes out even if no character was removed, as with Backspace at index
        // 0.
        return CtlEditNotify(*e, CTL_EDIT_NOTIFY_CHANGE);
    case KEY_END:
        e->cursorIndex = length;
        moved = true;
        break;
    case KEY_HOME:
        e->cursorIndex = 0;
        moved = true;
        break;
    case KEY_LEFT:
        if (ctrl) {
            if (e->cursorIndex)
                e->cursorIndex = CtlEditWordLeft(*e, e->cursorIndex - 1);
        } else if (e->cursorIndex != e->selectionIndex && !shift) {
            // Without Shift an arrow drops the selection and jumps to its edge. With the cursor at
            // 5 and the other end at 2, Left goes to 2 and Right stays at 5.
            e->cursorIndex = MathMin(e->cursorIndex, e->selectionIndex);
        } else if (e->cursorIndex) {
            --e->cursorIndex;
        }
        moved = true;
        break;
    case KEY_RIGHT:
        if (ctrl) {
            if (e->cursorIndex < length)
                e->cursorIndex = CtlEditWordRight(*e, e->cursorIndex + 1);
        } else if (e->cursorIndex != e->selectionIndex && !shift) {
            e->cursorIndex = MathMax(e->cursorIndex, e->selectionIndex);
        } else if (e->cursorIndex < length) {
            ++e->cursorIndex;
        }
        moved = true;
        break;
    case KEY_A + 0: // A
        if (!ctrl)
            return true;
        // Cursor at the end, selection end at 0. Going through the message also updates the input
        // method, which the moved branch below would otherwise do.
        CtlEditSetSelection(e->frameId, length, 0);
        break;
    case KEY_A + 2: // C
        if (!ctrl)
            return true;
        CtlEditCopy(*e);
        redraw = false;
        break;
    case KEY_A + 21: // V
        if (!ctrl)
            return true;
        if (!CtlEditPaste(e))
            return true;
        CtlEditRedraw(*e);
        return CtlEditNotify(*e, CTL_EDIT_NOTIFY_CHANGE);
    case KEY_A + 23: // X
        if (!ctrl)
            return true;
        // Deletes only after a successful copy, so a refused one, as in a password edit, loses no
        // text.
        if (e->readOnly || !CtlEditCopy(*e))
            return true;
        CtlEditDeleteSelection(e);
        CtlEditRedraw(*e);
        return CtlEditNotify(*e, CTL_EDIT_NOTIFY_CHANGE);
    default:
        return true;
    }
    if (moved) {
        // Without Shift the selection end follows the cursor and nothing is selected; with Shift
        // it stays and the selection grows or shrinks.
        if (!shift)
            e->selectionIndex = e->cursorIndex;
        CtlEditImeSelectionUpdate(*e);
    }
    if (redraw)
        CtlEditRedraw(*e);
    return true;
}

// ---------------------------------------------------------------------------------------
// The class.

int CtlEditProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    switch (hdr->msgId) {
    case FRAME_MSG_GET_BASE_CLASS: {
        auto* q = static_cast<FrameBaseQuery*>(p1);
        const uint32_t styles = *q->styles;
        // Rejects style pairs that cannot work together. MULTIWORD, for one, keeps single spaces,
        // which NO_WHITESPACE would refuse.
        ASSERTMSG(!((styles & CTL_EDIT_STYLE_ENABLE_IME) && (styles & CTL_EDIT_STYLE_PASSWORD)),
                  "!( (*msg.styles & CTL_EDIT_STYLE_ENABLE_IME) && (*msg.styles & "
                  "CTL_EDIT_STYLE_PASSWORD) )");
        ASSERTMSG(!((styles & CTL_EDIT_STYLE_MULTIWORD) &&
                    !(styles & (CTL_EDIT_STYLE_ALPHA | CTL_EDIT_STYLE_NUMERIC))),
                  "!( (*msg.styles & CTL_EDIT_STYLE_MULTIWORD) && !(*msg.styles & "
                  "(CTL_EDIT_STYLE_ALPHA | CTL_EDIT_STYLE_NUMERIC)) )");
        ASSERTMSG(!((styles & CTL_EDIT_STYLE_MULTIWORD) && (styles & CTL_EDIT_STYLE_NO_WHITESPACE)),
                  "!( (*msg.styles & CTL_EDIT_STYLE_MULTIWORD) && (*msg.styles & "
                  "CTL_EDIT_STYLE_NO_WHITESPACE) )");
        q->baseProc = CtlDefProc;
        *q->styles |= CTL_STYLE_TAB_STOP;
        return FrameCallBaseProc(hdr, p1, p2);
    }
    case FRAME_MSG_CREATE: {
        ASSERTMSG(!*hdr->param, "!obj");
        auto* e = new (MemAlloc(sizeof(CtlEditObj), 0, MEM_HERE)) CtlEditObj{};
        e->frameId = hdr->frameId;
        e->multi = (hdr->styles & CTL_EDIT_STYLE_MULTILINE) != 0;
        // Establishes the rule that the text is never without its terminator.
        e->text.Add(0);
        // Reserves the full limit at once, so that typing a password does not make the block move.
        if (hdr->styles & CTL_EDIT_STYLE_PASSWORD)
            e->text.Reallocate(e->maxCharCount + 1, 1);
        *hdr->param = reinterpret_cast<uintptr_t>(e);
        return FrameCallBaseProc(hdr, p1, p2);
    }
    case FRAME_MSG_DESTROY: {
        auto* e = reinterpret_cast<CtlEditObj*>(*hdr->param);
        ASSERTMSG(e, "obj");
        // Closed without a notice, while the object is still intact.
        CtlEditCloseIme(e, false);
        // If the edit dies with the focus, the blur handling may not have run, so the focus id and
        // the secret-input state are reset here as well.
        if (s_focusEdit == e->frameId) {
            s_focusEdit = 0;
            if (CtlEditHasStyle(*e, CTL_EDIT_STYLE_PASSWORD))
                EventSetSecretInput(false);
        }
        CtlEditWipe(&e->text); // whatever the style is by now
        // The object was built with placement new in MemAlloc memory, so its destructor is called
        // by hand and the memory returned with MemFree. The slot is zeroed afterwards, which sends
        // later messages straight to the base class.
        e->~CtlEditObj();
        MemFree(e);
        *hdr->param = 0;
        return FrameCallBaseProc(hdr, p1, p2);
    }
    default:
        break;
    }
    auto* e = hdr->param ? reinterpret_cast<CtlEditObj*>(*hdr->param) : nullptr;
    if (!e)
        return FrameCallBaseProc(hdr, p1, p2);
    // Returns the builder's answer directly; the base class does not see this message.
    if (hdr->msgId == FRAME_MSG_BUILD_ELEMENT)
        return CtlEditBuildElement(hdr->frameId, *static_cast<const FrameMsgBuildElement*>(p1));
    if (!CtlEditMessage(hdr, e, p1, p2))
        return 0; // a notification handler destroyed the edit
    return FrameCallBaseProc(hdr, p1, p2);
}

bool CtlEditIsReadOnly(uint32_t frameId) {
    bool readOnly = false;
    FrameSendMsg(frameId, CTL_EDIT_MSG_IS_READ_ONLY, nullptr, &readOnly);
    return readOnly;
}

void CtlEditGetText(uint32_t frameId, uint32_t maxChars, char16_t* buffer) {
    // The size travels inside the pointer argument. It counts the terminator, so a buffer of 32
    // receives at most 31 characters.
    FrameSendMsg(frameId, CTL_EDIT_MSG_GET_TEXT, reinterpret_cast<void*>(uintptr_t(maxChars)),
                 buffer);
}

uint32_t CtlEditGetTextLength(uint32_t frameId) {
    uint32_t length = 0;
    FrameSendMsg(frameId, CTL_EDIT_MSG_GET_TEXT_LENGTH, nullptr, &length);
    return length;
}

void CtlEditSetSelection(uint32_t frameId, uint32_t cursorIndex, uint32_t selectionTermIndex) {
    CtlEditSelection s{cursorIndex, selectionTermIndex};
    FrameSendMsg(frameId, CTL_EDIT_MSG_SET_SELECTION, &s, nullptr);
}

void CtlEditSetText(uint32_t frameId, const char16_t* text) {
    FrameSendMsg(frameId, CTL_EDIT_MSG_SET_TEXT, const_cast<char16_t*>(text), nullptr);
}

// Unlike the internal CtlEditImeRequest, this passes arguments and returns the device's answer.
bool CtlEditImeSend(uint32_t request, uint32_t arg1, uint32_t arg2) {
    return s_ime.Get().sendImeCommand(request, arg1, arg2);
}

void CtlEditImeInstall(const CtlEditImeProcs* procs) {
    s_ime.Install(procs);
}

uint32_t CtlEditGetFocusEdit() {
    return s_focusEdit;
}
