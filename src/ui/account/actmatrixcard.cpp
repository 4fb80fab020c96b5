/*
 * Runs the dialog as nested frames: CMatrixCard creates a CCard, a CKeypad and an edit field, and
 * lays them out from the top down. The requested cell numbers go down as a raw pointer in the
 * create parameter and are read once, in CCard::OnCreate. Key presses come up as keypad
 * notifications, which CMatrixCard turns into edits of the field; the field's text is the only
 * store of the answer. Each path in CMatrixCard that alters the field ends in UpdateConfirm, so
 * the confirm button follows its length. Y grows upwards, so rows are placed by subtracting from
 * the height.
 */
#include "ui/account/actmatrixcard.h"

#include "base/rtl/log.h"
#include "base/rtl/random.h"
#include "controls/ctlbutton.h"
#include "controls/ctledit.h"
#include "controls/ctltext.h"
#include "event/frame/frameapi.h"
#include "event/frame/framecontent.h"
#include "gr/prim.h"
#include "text/coded.h"
#include "ui/controls/uictlbtn.h"
#include "ui/controls/uictledit.h"
#include "ui/controls/uictlinstance.h"

#include <cstring>
#include <strings.h>

namespace {
namespace actmatrixcard {

constexpr uint32_t TEXT_TITLE = 58760;
constexpr uint32_t TEXT_INSTRUCTIONS = 58761;
constexpr uint32_t TEXT_CANCEL = 24;
constexpr uint32_t TEXT_CONFIRM = 31;
constexpr uint32_t TEXT_CLEAR = 61655;
constexpr uint32_t TEXT_LITERAL = 8; // a literal string parameter shown as it stands
constexpr uint32_t TITLE_STYLES = 0x100;
constexpr uint32_t TITLE_TEXT_STYLE = 7;
constexpr uint32_t BUTTON_STYLES = 0x20100;
constexpr uint32_t ANSWER_STYLES = CTL_EDIT_STYLE_PASSWORD | 0x100;
constexpr uint32_t PART_STYLES = 0x300;
constexpr uint32_t KEY_STYLES = 0x20000;
constexpr uint32_t CELL_TEXT_STYLES = 0;
constexpr uint32_t CARD_BODY = 9; // rows and columns of codes below and right of the headers
// CKeypad::OnMeasure holds multiples of this size as plain numbers, 96 for three keys and 128 for
// four, so a new size must change there too.
constexpr float KEY_SIZE = 32.0f;
constexpr float CARD_WIDTH = 256.0f;
constexpr float MIN_CONTROL_WIDTH = 120.0f;
// The background of a cell by its type: none, header, asked.
constexpr uint32_t s_cellColor[] = {0, 0x7F0000FF, 0x7F00FF00};
// A layer index, not a mask: CellProc shifts 1 by it to test the layer mask and passes it as it is
// to FrameSetLayerModel.
constexpr unsigned CELL_LAYER_COLOR = 0;

void* Word(uintptr_t value) {
    return reinterpret_cast<void*>(value);
}
// Undoes Word for values that fit 32 bits; higher bits of the pointer are dropped.
uint32_t WordOf(const void* p) {
    return uint32_t(reinterpret_cast<uintptr_t>(p));
}
const char16_t* Literal(char16_t c) {
    const char16_t text[2] = {c, 0};
    return TextEncode(TEXT_LITERAL, TEXT_PARAM_LITERAL1, text, 0u);
}
uint32_t Child(uint32_t frame, uint32_t code) {
    return FrameGetChild(frame, code);
}

// ---- a cell of the card: its text is child 0 (the text control has messages 70 and 71 of its
// own); its user data holds its type

int CellProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE: {
        // The base procedure runs first, then the text child is added without any text, so a cell
        // that gets no message stays blank.
        const int result = FrameCallBaseProc(hdr, p1, p2);
        FrameCreate(hdr->frameId, CELL_TEXT_STYLES, 0, CtlTextProc, nullptr, nullptr);
        return result;
    }
    case FRAME_MSG_UPDATE_CONTENT: {
        const int result = FrameCallBaseProc(hdr, p1, p2);
        const auto* p = static_cast<const FrameUpdateContentParams*>(p1);
        // ActMatrixCellType returns at most ACT_CELL_ASKED (2), which keeps the index inside the
        // three entries. The value is copied to a local because the material call takes its
        // address.
        uint32_t color = s_cellColor[ActMatrixCellType(hdr->frameId)];
        // The shift binds tighter than the &, so this tests the bit of the colour layer. A colour
        // of 0, the plain type, sets no model.
        if (p && (p->layerMask & 1u << CELL_LAYER_COLOR) && color) {
            if (HANDLE material = GrMaterialCreateSolidColorEx(&color, 0x3E0, 0)) {
                FrameSetLayerModel(hdr->frameId, p->outerRect, material, Coord2f{1, 1},
                                   Coord2f{0, 0}, CELL_LAYER_COLOR, nullptr);
                // The handle is needed only to set the layer, so it is closed on each update and
                // the cell stores none.
                HandleClose(material);
            }
        }
        return result;
    }
    case FRAME_MSG_RECT_CHANGED:
        // The text child gets the whole client area, so it covers the coloured background exactly.
        if (const uint32_t text = Child(hdr->frameId, 0); text && p1)
            FrameSetRect(text, Coord2f{0, 0},
                         static_cast<const FrameMsgRectChanged*>(p1)->clientSize);
        return FrameCallBaseProc(hdr, p1, p2);
    case ACT_CELL_MSG_HEADER:
    case ACT_CELL_MSG_ASKED:
        if (const uint32_t text = Child(hdr->frameId, 0))
            CtlTextSetCodedText(text, Literal(char16_t(WordOf(p1))));
        // The type has to be stored as well as the text, since the background colour is looked up
        // from the user data at the next content update.
        FrameSetUserData(hdr->frameId,
                         hdr->msgId == ACT_CELL_MSG_HEADER ? ACT_CELL_HEADER : ACT_CELL_ASKED);
        // Asks for new content, because a changed type alone would leave the old background in
        // place.
        FrameInvalidateContent(hdr->frameId);
        return 1;
    default:
        return FrameCallBaseProc(hdr, p1, p2);
    }
}

// ---- the card: 10 x 10 cells, the first row at the top

class CCard : public CUiCtl {
  public:
    void OnCreate(void* const* record) override {
        const uint32_t frame = FrameId();
        // All cells must exist before the first Send, which finds its target by child code and
        // drops the message if there is none.
        for (uint32_t code = 0; code < MATRIX_ROW_COUNT * MATRIX_COLUMN_COUNT; ++code)
            FrameCreate(frame, 0, code, CellProc, nullptr, nullptr);
        // Codes 1 to 9 are the top row and get A to I. Code 0, the corner, gets no message and
        // stays plain.
        for (uint32_t c = 1; c < MATRIX_COLUMN_COUNT; ++c)
            Send(c, ACT_CELL_MSG_HEADER, u'A' + (c - 1));
        // The first cell of each later row gets its digit: r = 1 goes to code 10 as "1", r = 9 to
        // code 90 as "9".
        for (uint32_t r = 1; r < MATRIX_ROW_COUNT; ++r)
            Send(r * MATRIX_COLUMN_COUNT, ACT_CELL_MSG_HEADER, u'0' + r);
        // The array is read only during creation and the pointer is not kept. With a null pointer
        // the card shows its headers alone.
        const auto* cells = static_cast<const uint32_t*>(record[0]);
        for (uint32_t k = 0; cells && k < ACT_CARD_CELLS_ASKED; ++k) {
            uint32_t code = 0;
            // The server names the cells: one past the card marks nothing.
            if (!ActMatrixCellCode(cells[k], &code)) {
                LogMsg(LOG_ERROR, "UI: security card cell %u is not on the card", cells[k]);
                // The label comes from k, so a skipped number still uses up its place: for 81, 0,
                // 5 the marks shown are 2 and 3.
                continue;
            }
            // If the same cell is named twice, the later label replaces the earlier one.
            Send(code, ACT_CELL_MSG_ASKED, u'1' + k);
        }
    }
    void OnLayout(const FrameMsgRectChanged* msg) override {
        if (!msg)
            return;
        const Coord2f cell{msg->clientSize.x / MATRIX_COLUMN_COUNT,
                           msg->clientSize.y / MATRIX_ROW_COUNT};
        for (uint32_t code = 0; code < MATRIX_ROW_COUNT * MATRIX_COLUMN_COUNT; ++code) {
            // In a 256 x 256 card each cell is 25.6 wide and high, so code 55 (row 5, column 5)
            // has its lower left corner at x = 128, y = 256 - 6 x 25.6 = 102.4.
            const uint32_t row = code / MATRIX_COLUMN_COUNT, column = code % MATRIX_COLUMN_COUNT;
            if (const uint32_t c = Child(FrameId(), code))
                FrameSetRect(c,
                             Coord2f{cell.x * float(column),
                                     msg->clientSize.y - cell.y * float(row + 1)},
                             cell);
        }
    }
    void OnMeasure(const FrameMsgMeasure* msg) override {
        if (msg && msg->result)
            *msg->result = Coord2f{CARD_WIDTH, CARD_WIDTH};
    }

  private:
    void Send(uint32_t code, uint32_t msg, char16_t c) {
        if (const uint32_t cell = Child(FrameId(), code))
            FrameSendMsg(cell, msg, Word(c), nullptr);
    }
};

// ---- the keypad

class CKeypad : public CUiCtl {
  public:
    void OnCreate(void* const*) override {
        const uint32_t frame = FrameId();
        // The child code is the digit itself, so a click reports the right digit wherever the
        // layout has put the key.
        for (uint32_t d = 0; d < ACT_KEYPAD_DIGITS; ++d)
            FrameCreate(frame, KEY_STYLES, d, UiCtlBtnProc, const_cast<char16_t*>(Literal(u'0' + d)),
                        nullptr);
        FrameCreate(frame, KEY_STYLES, ACT_KEYPAD_CHILD_CLEAR, UiCtlBtnProc,
                    const_cast<char16_t*>(TextEncodeId(TEXT_CLEAR)), nullptr);
    }
    void OnLayout(const FrameMsgRectChanged* msg) override {
        if (!msg)
            return;
        const uint32_t frame = FrameId();
        // The step from one key to the next: the key and a gap of half a text line.
        const float d = KEY_SIZE + FrameGetTextHeight(frame) / 2;
        const float height = msg->clientSize.y;
        uint32_t order[ACT_KEYPAD_DIGITS];
        // A fresh order for each layout. It moves only the rectangles; the keys keep their codes
        // and labels.
        ActMatrixShuffle(order);
        // Slot e is filled from the top left, three to a row. The tenth, e = 9, starts the fourth
        // row at x = 0 and leaves the two places beside it for the clear key.
        for (uint32_t e = 0; e < ACT_KEYPAD_DIGITS; ++e)
            if (const uint32_t key = Child(frame, order[e]))
                FrameSetRect(key, Coord2f{d * float(e % 3), height - d * float(e / 3 + 1)},
                             Coord2f{KEY_SIZE, KEY_SIZE});
        // One step plus one key wide, so it spans the second and third columns of the fourth row,
        // gap included.
        if (const uint32_t clear = Child(frame, ACT_KEYPAD_CHILD_CLEAR))
            FrameSetRect(clear, Coord2f{d, height - 4 * d}, Coord2f{KEY_SIZE + d, KEY_SIZE});
    }
    void OnMeasure(const FrameMsgMeasure* msg) override {
        if (!msg || !msg->result)
            return;
        // Matches OnLayout: three keys and two half-line gaps across, four keys and three gaps
        // down. A text height of 16 gives 112 x 152.
        const float line = FrameGetTextHeight(FrameId());
        *msg->result = Coord2f{line + 96, 1.5f * line + 128};
    }
    void OnNotify(const FrameNotify* n) override {
        if (n->notifyId != CTLBTN_NOTIFY_CLICK)
            return;
        if (n->code < ACT_KEYPAD_DIGITS)
            FrameNotifyParent(FrameId(), ACT_KEYPAD_NOTIFY_DIGIT, Word(n->code), nullptr);
        else if (n->code == ACT_KEYPAD_CHILD_CLEAR)
            FrameNotifyParent(FrameId(), ACT_KEYPAD_NOTIFY_CLEAR, nullptr, nullptr);
    }
};

// ---- the dialog

class CMatrixCard : public CUiCtl {
  public:
    void OnCreate(void* const* record) override {
        const uint32_t frame = FrameId();
        if (const uint32_t title = FrameCreate(frame, TITLE_STYLES, ACT_CARD_CHILD_TITLE,
                                               CtlTextProc,
                                               const_cast<char16_t*>(TextEncodeId(TEXT_TITLE)),
                                               nullptr))
            FrameSetTextStyle(title, TITLE_TEXT_STYLE);
        FrameCreate(frame, BUTTON_STYLES, ACT_CARD_CHILD_CANCEL, UiCtlBtnProc,
                    const_cast<char16_t*>(TextEncodeId(TEXT_CANCEL)), nullptr);
        // The field starts empty, so the button starts disabled; UpdateConfirm enables it once
        // there is text.
        if (const uint32_t confirm = FrameCreate(
                frame, BUTTON_STYLES, ACT_CARD_CHILD_CONFIRM, UiCtlBtnProc,
                const_cast<char16_t*>(TextEncodeId(TEXT_CONFIRM)), nullptr))
            FrameEnable(confirm, false);
        if (const uint32_t answer = FrameCreate(frame, ANSWER_STYLES, ACT_CARD_CHILD_ANSWER,
                                                UiCtlEditProc, nullptr, nullptr)) {
            // The field's limit counts the terminator.
            FrameSendMsg(answer, CTL_EDIT_MSG_SET_MAX_CHARS, Word(ACT_CARD_ANSWER_CHARS + 1),
                         nullptr);
        }
        FrameCreate(frame, TITLE_STYLES, ACT_CARD_CHILD_INSTRUCTIONS, CtlTextProc,
                    const_cast<char16_t*>(TextEncodeId(TEXT_INSTRUCTIONS)), nullptr);
        // The dialog's own create parameter is passed on unread, and CCard interprets it as the
        // cell numbers.
        FrameCreate(frame, PART_STYLES, ACT_CARD_CHILD_CARD, UiCtlProc<CCard>, record[0],
                    nullptr);
        FrameCreate(frame, PART_STYLES, ACT_CARD_CHILD_KEYPAD, UiCtlProc<CKeypad>, nullptr,
                    nullptr);
    }
    void OnNotify(const FrameNotify* n) override {
        // The child code has to be checked before the notification id, since ids are numbered per
        // sender: the keypad's digit notification is 6, and so is this dialog's own cancel.
        switch (n->code) {
        case ACT_CARD_CHILD_CANCEL:
            if (n->notifyId == CTLBTN_NOTIFY_CLICK)
                FrameNotifyParent(FrameId(), ACT_CARD_NOTIFY_CANCEL, nullptr, nullptr);
            break;
        case ACT_CARD_CHILD_CONFIRM:
            if (n->notifyId == CTLBTN_NOTIFY_CLICK)
                Confirm();
            break;
        case ACT_CARD_CHILD_ANSWER:
            if (n->notifyId == CTL_EDIT_NOTIFY_CHANGE)
                UpdateConfirm();
            break;
        case ACT_CARD_CHILD_KEYPAD:
            if (n->notifyId == ACT_KEYPAD_NOTIFY_CLEAR) {
                SetAnswer(u"");
                UpdateConfirm();
            } else if (n->notifyId == ACT_KEYPAD_NOTIFY_DIGIT) {
                AppendDigit(WordOf(n->param1));
            }
            break;
        default:
            break;
        }
    }
    void OnLayout(const FrameMsgRectChanged* msg) override {
        if (!msg)
            return;
        // From the top down: title, card, buttons, keypad, answer, instructions.
        const uint32_t frame = FrameId();
        const float gap = FrameGetTextHeight(frame) / 2;
        const float width = msg->clientSize.x;
        float top = msg->clientSize.y;
        // Puts one child with its upper edge at top, as high as it measures for width w. Without
        // advance, top stays put and the next child shares the row. A missing child takes no
        // space.
        const auto place = [&](uint32_t code, float x, float w, bool advance) {
            const uint32_t c = Child(frame, code);
            if (!c)
                return 0.0f;
            const float h = FrameMeasure(c, Coord2f{w, 0}).y;
            FrameSetRect(c, Coord2f{x, top - h}, Coord2f{w, h});
            if (advance)
                top -= h + gap;
            return h;
        };
        place(ACT_CARD_CHILD_TITLE, 0, width, true);
        place(ACT_CARD_CHILD_CARD, (width - CARD_WIDTH) / 2, CARD_WIDTH, true);
        const float half = width / 2;
        // Cancel does not advance, so confirm lands on the same row and its height decides where
        // the keypad begins.
        place(ACT_CARD_CHILD_CANCEL, 0, half > MIN_CONTROL_WIDTH ? half : MIN_CONTROL_WIDTH, false);
        place(ACT_CARD_CHILD_CONFIRM, half, half > MIN_CONTROL_WIDTH ? half : MIN_CONTROL_WIDTH,
              true);
        if (const uint32_t keypad = Child(frame, ACT_CARD_CHILD_KEYPAD)) {
            // Placed without the helper because the keypad keeps its measured width and is
            // centred: 112 wide in a dialog of 400 gives x = 144.
            const Coord2f k = FrameMeasure(keypad, Coord2f{width, 0});
            FrameSetRect(keypad, Coord2f{(width - k.x) / 2, top - k.y}, k);
            top -= k.y + gap;
        }
        place(ACT_CARD_CHILD_ANSWER, 0, width > MIN_CONTROL_WIDTH ? width : MIN_CONTROL_WIDTH,
              true);
        place(ACT_CARD_CHILD_INSTRUCTIONS, 0, width, true);
    }

  private:
    uint32_t Answer() const { return Child(FrameId(), ACT_CARD_CHILD_ANSWER); }
    // Without an answer field the length stays 0, which leaves the confirm button disabled.
    uint32_t Length() const {
        uint32_t length = 0;
        if (const uint32_t answer = Answer())
            FrameSendMsg(answer, CTL_EDIT_MSG_GET_TEXT_LENGTH, nullptr, &length);
        return length;
    }
    void SetAnswer(const char16_t* text) {
        if (const uint32_t answer = Answer())
            FrameSendMsg(answer, CTL_EDIT_MSG_SET_TEXT, const_cast<char16_t*>(text), nullptr);
    }
    void UpdateConfirm() {
        if (const uint32_t confirm = Child(FrameId(), ACT_CARD_CHILD_CONFIRM))
            FrameEnable(confirm, Length() != 0);
    }
    void AppendDigit(uint32_t digit) {
        const uint32_t answer = Answer();
        if (!answer || digit >= ACT_KEYPAD_DIGITS)
            return;
        // Room for the longest answer and its terminator; the same count is passed as the
        // capacity. The zero fill makes the text read as empty if nothing is written.
        char16_t text[ACT_CARD_ANSWER_CHARS + 1] = {};
        FrameSendMsg(answer, CTL_EDIT_MSG_GET_TEXT, Word(ACT_CARD_ANSWER_CHARS + 1), text);
        uint32_t length = 0;
        while (length < ACT_CARD_ANSWER_CHARS && text[length])
            ++length;
        // At length 30 the digit goes to index 30 and the terminator to 31, so the keypad can
        // bring the field to 31 characters. A longer text is left as it is.
        if (length <= ACT_CARD_KEYPAD_LIMIT) {
            text[length] = char16_t(u'0' + digit);
            text[length + 1] = 0;
            SetAnswer(text);
        }
        // Clears the answer from the stack. Unlike a plain memset of a dying buffer,
        // explicit_bzero is not optimised away.
        explicit_bzero(text, sizeof text);
        UpdateConfirm();
    }
    void Confirm() {
        const uint32_t answer = Answer();
        if (!answer)
            return;
        char16_t text[ACT_CARD_ANSWER_CHARS + 1] = {};
        FrameSendMsg(answer, CTL_EDIT_MSG_GET_TEXT, Word(ACT_CARD_ANSWER_CHARS + 1), text);
        // The parent gets a pointer into this stack buffer, so the wipe must come after the call
        // and the parent must copy what it wants to keep.
        FrameNotifyParent(FrameId(), ACT_CARD_NOTIFY_ANSWER, text, nullptr);
        explicit_bzero(text, sizeof text);
        SetAnswer(u"");
        UpdateConfirm();
    }
};

} // namespace actmatrixcard
} // namespace

bool ActMatrixCellCode(uint32_t number, uint32_t* code) {
    using namespace actmatrixcard;
    // Checked first, so *code is left untouched for a number outside 0 to 80.
    if (number >= CARD_BODY * CARD_BODY)
        return false;
    // Turns a 9-wide index into a 10-wide one, stepping over the headers: 40 is row 4, column 4 of
    // the body, so the code is 5 x 10 + 5 = 55.
    const uint32_t row = number / CARD_BODY, column = number % CARD_BODY;
    *code = (row + 1) * MATRIX_COLUMN_COUNT + (column + 1);
    return true;
}

void ActMatrixShuffle(uint32_t order[ACT_KEYPAD_DIGITS]) {
    for (uint32_t i = 0; i < ACT_KEYPAD_DIGITS; ++i)
        order[i] = i;
    // Only swaps are made, so each digit stays in the array exactly once; j may equal i, which
    // changes nothing.
    for (uint32_t i = 0; i < ACT_KEYPAD_DIGITS; ++i) {
        // The upper bound is the last index of order and must change along with ACT_KEYPAD_DIGITS.
        const uint32_t j = RandomRange(0, 9);
        const uint32_t t = order[i];
        order[i] = order[j];
        order[j] = t;
    }
}

uint32_t ActMatrixCellType(uint32_t cell) {
    const uintptr_t type = cell ? FrameGetUserData(cell) : 0;
    // Any other user data counts as plain, which CellProc relies on when it indexes the colour
    // table.
    return type <= ACT_CELL_ASKED ? uint32_t(type) : ACT_CELL_PLAIN;
}

int ActDlgMatrixCardProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    return UiCtlProc<actmatrixcard::CMatrixCard>(hdr, p1, p2);
}
