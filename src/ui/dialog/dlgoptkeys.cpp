/*
 * Builds and runs a page that edits a table indexed by key code, where an entry holds the command
 * the key produces, or the key's own code when it is unbound. Opening copies the stored table and
 * keeps a second copy for undo. The capture field turns a key press into a notification to the
 * page, which remembers the key, shows what it does and decides whether it can be assigned.
 * Assigning, removing and resetting change the working table first, then go through one commit
 * step that refreshes the buttons and hands the whole table to the preferences.
 */
#include "ui/dialog/dlgoptkeys.h"

#include "base/rtl/array.h"
#include "const/constkey.h"
#include "controls/ctlbutton.h"
#include "controls/ctledit.h"
#include "controls/ctlframelist.h"
#include "controls/ctllist.h"
#include "controls/ctlseltext.h"
#include "controls/ctltext.h"
#include "controls/ctlview.h"
#include "event/frame/frameapi.h"
#include "event/frame/frameinput.h"
#include "event/frame/frametext.h"
#include "os/osinput.h"
#include "pref/pref.h"
#include "text/coded.h"
#include "ui/controls/uictlbtn.h"
#include "ui/controls/uictledit.h"
#include "ui/controls/uictlinstance.h"
#include "ui/controls/uictllist.h"
#include "ui/controls/uictlscroll.h"
#include "ui/controls/uictlseltext.h"
#include "ui/dialog/dlgoptutil.h"

#include <algorithm>
#include <cstring>

namespace {
namespace dlgoptkeys {

enum : uint32_t {
    TEXT_HEADER = 38703,
    TEXT_COMMANDS = 167,
    TEXT_CAPTURE = 168,
    TEXT_BOUND = 169,
    TEXT_ASSIGN = 20,
    TEXT_REMOVE = 21,
    TEXT_DEFAULTS = 41930,
    TEXT_UNDO = 41982,
    TEXT_NO_KEY = 1,
    TEXT_KEY_DOES = 164,
    TEXT_KEY_UNBOUND = 165,
    LABEL_COLOR = 0xFFFFEAB8,
    LABEL_STYLE_WRAPPED = 0x40100,
    ITEM_STYLE = 0x4000,
};
constexpr float COLUMN_MIN_WIDTH = 162.0f;
constexpr float BUTTON_WIDTH = 130.0f;

// A key no binding may produce or take: the default table parks keys that trigger nothing there.
constexpr uint32_t KEY_NEVER = KEY_UNKNOWN;

using Table = uint32_t[KEYS];

// The range is half open: CONST_KEY_FIRST is a command, CONST_KEY_TERM is one past the last.
bool IsCommand(uint32_t code) {
    return code >= CONST_KEY_FIRST && code < CONST_KEY_TERM;
}

// A non-null src must hold KEYS entries. Table is a real array type and dst a reference to it, so
// sizeof gives the size of the whole table, not of a pointer.
void CopyTable(Table& dst, const uint32_t* src) {
    if (src)
        std::memcpy(dst, src, sizeof(Table));
    else // no preferences yet: start from the built-in bindings
        std::memcpy(dst, ConstKeyGetDefaultMap(), sizeof(Table));
}

// Comparing bytes is the same as comparing entries here, because the elements are plain 32-bit
// integers without padding. b must hold KEYS entries.
bool SameTable(const Table& a, const uint32_t* b) {
    return std::memcmp(a, b, sizeof(Table)) == 0;
}

// Passing 0 as text creates the label without text, for labels whose text is set later. Returns
// the new frame, or 0 when it could not be created.
uint32_t Label(uint32_t parent, uint32_t styles, uint32_t code, uint32_t text, bool coloured) {
    const uint32_t label =
        FrameCreate(parent, styles, code, CtlTextProc,
                    text ? const_cast<char16_t*>(TextEncodeId(text)) : nullptr, nullptr);
    if (label && coloured) {
        const uint32_t colour = LABEL_COLOR;
        CtlTextSetColor(label, &colour);
    }
    return label;
}

// m_keys is the single source for what the page shows. The controls are derived from it together
// with the selected command and m_currKey, so code that changes the table must also refresh the
// key list and call Commit.
class CDlgOptKeys final : public CUiCtl {
  public:
    void OnCreate(void* const*) override { Build(); }
    void OnNotify(const FrameNotify* n) override {
        if (n)
            OnChildNotify(*n);
    }
    void OnLayout(const FrameMsgRectChanged* m) override {
        if (m)
            Place(m->clientSize);
    }

  private:
    uint32_t Child(uint32_t code) const { return FrameGetChild(FrameId(), code); }
    // The command list is not a direct child of the page: it sits as the page inside the view, so
    // it has to be fetched through the view. Returns 0 while the view does not exist.
    uint32_t Commands() const {
        const uint32_t view = Child(DLG_OPT_KEYS_COMMANDS);
        return view ? CtlViewGetPage(view) : 0;
    }
    // The selected command, or 0 for none.
    uint32_t Selected() const {
        uint32_t code = 0;
        const uint32_t list = Commands();
        // A selection outside the command range counts as none, so callers can use the result as a
        // table value after testing it for 0.
        if (!list || !CtlFrameListGetSelection(list, &code) || !IsCommand(code))
            return 0;
        return code;
    }

    // The tables are filled before the controls are created, since the calls at the end of this
    // method and the notification handlers read m_keys.
    void Build() {
        const uint32_t frame = FrameId();
        DlgOptLabel(frame, DLG_OPT_KEYS_HEADER, TEXT_HEADER, nullptr, true);
        m_currKey = -1;
        CopyTable(m_keys, PrefGetKeyBindings());
        // The snapshot is taken from m_keys, not from the preferences, so undo also has a valid
        // table when the page started from the built-in bindings.
        std::memcpy(m_keysAtOpen, m_keys, sizeof(Table));

        Label(frame, 0, DLG_OPT_KEYS_COMMANDS_LABEL, TEXT_COMMANDS, true);
        CtlViewContent content{0, CtlFrameListSelectProc, nullptr};
        FrameCreate(frame, 0, DLG_OPT_KEYS_COMMANDS, UiCtlViewProc, &content, nullptr);
        if (const uint32_t list = Commands()) {
            CtlFrameListSetSortHandler(list, CtlTextSelectableSortHandler);
            // The command code doubles as the item code, so the list's selection is directly the
            // value to store in the table.
            for (uint32_t c = CONST_KEY_FIRST; c < CONST_KEY_TERM; ++c)
                CtlFrameListAddItem(list, ITEM_STYLE, c, UiCtlSelectTextProc,
                                    const_cast<char16_t*>(ConstKeyGetText(c)));
        }
        // Created empty; ShowCommand sets the text.
        Label(frame, LABEL_STYLE_WRAPPED, DLG_OPT_KEYS_COMMAND_NAME, 0, false);
        Label(frame, 0, DLG_OPT_KEYS_BOUND_LABEL, TEXT_BOUND, true);
        CtlListCreate create{1, nullptr, nullptr};
        FrameCreate(frame, 0, DLG_OPT_KEYS_BOUND, UiCtlListProc, &create, nullptr);
        Label(frame, 0, DLG_OPT_KEYS_CAPTURE_LABEL, TEXT_CAPTURE, true);
        FrameCreate(frame, 0, DLG_OPT_KEYS_CAPTURE, DlgKeyCaptureProc, nullptr, nullptr);
        Label(frame, LABEL_STYLE_WRAPPED, DLG_OPT_KEYS_CAPTURED, 0, true);
        const struct {
            uint32_t code, text;
        } buttons[] = {{DLG_OPT_KEYS_ASSIGN, TEXT_ASSIGN},
                       {DLG_OPT_KEYS_REMOVE, TEXT_REMOVE},
                       {DLG_OPT_KEYS_DEFAULTS, TEXT_DEFAULTS},
                       {DLG_OPT_KEYS_UNDO, TEXT_UNDO}};
        for (const auto& b : buttons)
            FrameCreate(frame, 0, b.code, UiCtlBtnProc, const_cast<char16_t*>(TextEncodeId(b.text)),
                        nullptr);
        // The working table still equals the snapshot at this point, so there is nothing to undo.
        FrameEnable(Child(DLG_OPT_KEYS_UNDO), false);

        if (const uint32_t list = Commands())
            CtlFrameListSetSelection(list, CONST_KEY_FIRST);
        // Called directly so that the name and key list are filled whether or not the selection
        // above raised a notification. Running twice does no harm, as the key list is cleared
        // before it is filled.
        ShowCommand(CONST_KEY_FIRST);
        // ShowCommand leaves this button alone because it calls Update without a refresh, so its
        // first state is set here.
        FrameEnable(Child(DLG_OPT_KEYS_DEFAULTS), !SameTable(m_keys, ConstKeyGetDefaultMap()));
    }

    // The name comes from the argument, but the key list and the Assign state come from the list's
    // current selection, so the selection must already be on this command.
    void ShowCommand(uint32_t command) {
        if (const uint32_t name = Child(DLG_OPT_KEYS_COMMAND_NAME))
            CtlTextSetCodedText(name, ConstKeyGetName(command));
        FillKeyList();
        // The table has not changed, so the Defaults and Undo buttons keep their state. Assign
        // must be worked out again, because the captured key may be bound to one command and not
        // to the other.
        Update(m_currKey, false);
    }

    // Rebuilds the rows from the table. The table maps keys to commands, so finding the keys of a
    // command takes a scan over all KEYS entries, which also yields them in ascending key order.
    void FillKeyList() {
        // Clearing the list drops its selection, so Remove goes off first, before the early
        // returns below.
        FrameEnable(Child(DLG_OPT_KEYS_REMOVE), false);
        const uint32_t list = Child(DLG_OPT_KEYS_BOUND);
        if (!list)
            return;
        FrameSendMsg(list, CTL_LIST_MSG_CLEAR, nullptr, nullptr);
        const uint32_t command = Selected();
        if (!command)
            return;
        for (uint32_t k = 0; k < KEYS; ++k)
            if (m_keys[k] == command)
                AddKey(k);
    }

    // Adds a row to the list without touching m_keys; the caller keeps the two in step.
    void AddKey(uint32_t key) {
        const uint32_t list = Child(DLG_OPT_KEYS_BOUND);
        if (!list)
            return;
        CtlListItem item{};
        item.fieldMask = CtlListItem::FIELD_VALUE | CtlListItem::FIELD_TEXT;
        // The row carries the key code itself. Remove reads it back to find the table entry, so it
        // does not depend on the row's position or text.
        item.value = key;
        item.text = const_cast<char16_t*>(ConstKeyGetText(key));
        FrameSendMsg(list, CTL_LIST_MSG_INSERT_ROW, &item, nullptr);
    }

    // Makes key the captured key and works out what depends on it. A negative or too large key
    // means that none is captured. refreshButtons is set when the table may have changed, since it
    // compares the whole table twice.
    void Update(int32_t key, bool refreshButtons) {
        m_currKey = key;
        if (refreshButtons) {
            FrameEnable(Child(DLG_OPT_KEYS_DEFAULTS), !SameTable(m_keys, ConstKeyGetDefaultMap()));
            FrameEnable(Child(DLG_OPT_KEYS_UNDO), !SameTable(m_keys, m_keysAtOpen));
        }
        const bool known = key >= 0 && uint32_t(key) < KEYS;
        const uint32_t command = Selected();
        // The test of known comes first because it guards the index into m_keys. The last
        // condition refuses a key that already produces this command; assigning it again would
        // give the list a second row for the same key.
        FrameEnable(Child(DLG_OPT_KEYS_ASSIGN),
                    known && uint32_t(key) != KEY_NEVER && command && m_keys[key] != command);
        const uint32_t label = Child(DLG_OPT_KEYS_CAPTURED);
        if (!label)
            return;
        if (!known) {
            CtlTextSetCodedText(label, TextEncodeId(TEXT_NO_KEY));
            return;
        }
        // Unbound: "not bound"; otherwise the name of what it produces (a command, or the
        // name of the key that triggers nothing).
        const uint32_t produces = m_keys[key];
        CArray<char16_t> unbound, text;
        // An entry equal to its own index means unbound. The encoded text lives in the unbound
        // buffer, so that buffer has to outlast the call that uses param.
        const char16_t* param = produces == uint32_t(key)
                                    ? TextBufferEncodeId(&unbound, TEXT_KEY_UNBOUND)
                                    : ConstKeyGetText(produces);
        TextBufferEncode(&text, TEXT_KEY_DOES, TEXT_PARAM_CODED1, param, 0);
        CtlTextSetCodedText(label, text.Ptr());
    }

    // The last step of every table change. The page is updated even when there are no preferences
    // to write to; the edit then stays in m_keys.
    void Commit(int32_t key) {
        Update(key, true);
        if (PrefGetKeyBindings()) // the preferences are loaded
            PrefSetKeyBindings(KEYS, m_keys);
    }

    void Assign() {
        const uint32_t command = Selected();
        // The button is disabled in these cases; a stray click changes nothing.
        if (m_currKey < 0 || uint32_t(m_currKey) >= KEYS || uint32_t(m_currKey) == KEY_NEVER ||
            !command)
            return;
        // A key has a single entry, so this also takes it away from its former command. If key 10
        // produced command B and A is selected, m_keys[10] changes from B to A and B's list no
        // longer finds it.
        m_keys[m_currKey] = command;
        AddKey(uint32_t(m_currKey));
        if (const uint32_t field = Child(DLG_OPT_KEYS_CAPTURE))
            CtlEditSetText(field, u"");
        // The captured key is used up: -1 switches Assign off and puts the "no key" text back,
        // matching the emptied field.
        Commit(-1);
    }

    void Remove() {
        const uint32_t list = Child(DLG_OPT_KEYS_BOUND);
        if (!list)
            return;
        CtlListItem item{};
        item.fieldMask = CtlListItem::FIELD_VALUE;
        item.index = CTL_LIST_INDEX_NULL; // the selected row
        FrameSendMsg(list, CTL_LIST_MSG_GET_ITEM, &item, nullptr);
        // The index stays null when no row is selected. The range check keeps a bad row value from
        // writing outside the table.
        if (item.index == CTL_LIST_INDEX_NULL || item.value >= KEYS)
            return;
        // Unbinding makes the key produce itself again; 0 would not do, as it is not the key's own
        // code except for key 0.
        m_keys[item.value] = item.value;
        FrameSendMsg(list, CTL_LIST_MSG_REMOVE_ROW, reinterpret_cast<void*>(intptr_t(item.index)),
                     nullptr);
        // The captured key is kept. If it is the one just removed, its text changes to "not bound"
        // and Assign becomes available again.
        Commit(m_currKey);
    }

    // table must hold KEYS entries and must not be m_keys itself, as memcpy does not allow
    // overlap. The snapshot is left alone, so restoring the defaults can itself be undone.
    void Reset(const uint32_t* table) {
        std::memcpy(m_keys, table, sizeof(Table));
        FillKeyList();
        Commit(m_currKey);
    }

    void OnChildNotify(const FrameNotify& n) {
        const bool click = n.notifyId == CTLBTN_NOTIFY_CLICK;
        switch (n.code) {
        case DLG_OPT_KEYS_COMMANDS:
            if (n.notifyId == CTL_FRAMELIST_NOTIFY_SELECTED) {
                // The notification carries the selected item code, which is the command code, in
                // the pointer value itself.
                ShowCommand(uint32_t(reinterpret_cast<uintptr_t>(n.param1)));
            } else if (n.notifyId == CTL_FRAMELIST_NOTIFY_ITEM && n.param1) {
                // An item's name arrived: keep the list in the order of the names.
                const auto& item = *static_cast<const FrameNotify*>(n.param1);
                if (item.notifyId == CTL_TEXTSELECTABLE_NOTIFY_TEXT_DECODED && !item.param1)
                    if (const uint32_t list = Commands())
                        FrameSendMsg(list, CTL_FRAMELIST_MSG_RESORT_ITEM,
                                     reinterpret_cast<void*>(uintptr_t(item.code)), nullptr);
            }
            break;
        case DLG_OPT_KEYS_BOUND:
            if (n.notifyId == CTL_LIST_NOTIFY_SELECTION)
                FrameEnable(Child(DLG_OPT_KEYS_REMOVE),
                            int32_t(reinterpret_cast<intptr_t>(n.param1)) != CTL_LIST_INDEX_NULL);
            break;
        case DLG_OPT_KEYS_CAPTURE:
            // The key travels as a pointer-sized integer; casting through intptr_t keeps the sign,
            // so -1 for an emptied field arrives as -1.
            if (n.notifyId == DLG_KEY_CAPTURE_NOTIFY_KEY)
                Update(int32_t(reinterpret_cast<intptr_t>(n.param1)), false);
            break;
        case DLG_OPT_KEYS_ASSIGN:
            if (click)
                Assign();
            break;
        case DLG_OPT_KEYS_REMOVE:
            if (click)
                Remove();
            break;
        case DLG_OPT_KEYS_DEFAULTS:
            if (click)
                Reset(ConstKeyGetDefaultMap());
            break;
        case DLG_OPT_KEYS_UNDO:
            if (click)
                Reset(m_keysAtOpen);
            break;
        default:
            break;
        }
    }

    // Rects are given from the top down here.
    void Put(uint32_t code, float x, float top, float w, float h) const {
        // Relies on m_height, which Place sets before the first call.
        DlgOptPlaceFromTop(Child(code), m_height, x, top, w, h);
    }
    float Tall(uint32_t code, float w) const { return DlgOptMeasureHeight(Child(code), w); }

    // The header goes across the top. Below it the right column is stacked upwards from the bottom
    // edge, and its key list takes the height left over; the left column takes the remaining
    // width.
    void Place(Coord2f size) {
        m_height = size.y;
        const float h = FrameGetTextStyleHeight(FrameGetTextStyle(FrameId()));
        const float half = h / 2.0f;
        float top = 0;
        const float headerH = Tall(DLG_OPT_KEYS_HEADER, size.x);
        Put(DLG_OPT_KEYS_HEADER, 0, top, size.x, headerH);
        top += headerH + h;

        // The column grows to the widest of these texts but is then limited to the page width,
        // which keeps colX from going negative. On a page 600 wide with short texts it is 162 wide
        // and starts at 438.
        float colW = COLUMN_MIN_WIDTH;
        for (uint32_t code :
             {uint32_t(DLG_OPT_KEYS_BOUND_LABEL), uint32_t(DLG_OPT_KEYS_CAPTURE_LABEL),
              uint32_t(DLG_OPT_KEYS_CAPTURED)})
            colW = std::max(colW, DlgOptMeasureWidth(FrameId(), code));
        colW = std::min(colW, size.x);
        const float colX = size.x - colW;

        // The key column: label 4 on top, the stack at the bottom, the list between.
        const float boundLabelH = Tall(DLG_OPT_KEYS_BOUND_LABEL, colW);
        Put(DLG_OPT_KEYS_BOUND_LABEL, colX, top, colW, boundLabelH);
        // bottom is the upper edge of what has been placed so far, so a control's height is
        // subtracted before it is put. With a page height of 400, a text height of 16 and buttons
        // and field 20 high, it runs 380, 352, 304, 276; a caption of 16 and the last gap bring it
        // to 252, where the key list ends.
        float bottom = size.y;
        const float btnH = std::max(Tall(DLG_OPT_KEYS_UNDO, BUTTON_WIDTH),
                                    Tall(DLG_OPT_KEYS_DEFAULTS, BUTTON_WIDTH));
        bottom -= btnH;
        // Buttons are aligned to the right edge: on a page 600 wide Undo starts at 470 and
        // Defaults at 340.
        Put(DLG_OPT_KEYS_UNDO, size.x - BUTTON_WIDTH, bottom, BUTTON_WIDTH, btnH);
        Put(DLG_OPT_KEYS_DEFAULTS, size.x - 2 * BUTTON_WIDTH, bottom, BUTTON_WIDTH, btnH);
        const float btn2H = std::max(Tall(DLG_OPT_KEYS_REMOVE, BUTTON_WIDTH),
                                     Tall(DLG_OPT_KEYS_ASSIGN, BUTTON_WIDTH));
        bottom -= half + btn2H;
        Put(DLG_OPT_KEYS_REMOVE, size.x - BUTTON_WIDTH, bottom, BUTTON_WIDTH, btn2H);
        Put(DLG_OPT_KEYS_ASSIGN, size.x - 2 * BUTTON_WIDTH, bottom, BUTTON_WIDTH, btn2H);
        bottom -= half + 2.5f * h;
        Put(DLG_OPT_KEYS_CAPTURED, colX, bottom, colW, 2.5f * h);
        const float fieldH = Tall(DLG_OPT_KEYS_CAPTURE, colW);
        bottom -= half + fieldH;
        Put(DLG_OPT_KEYS_CAPTURE, colX, bottom, colW, fieldH);
        const float captureLabelH = Tall(DLG_OPT_KEYS_CAPTURE_LABEL, colW);
        bottom -= captureLabelH;
        Put(DLG_OPT_KEYS_CAPTURE_LABEL, colX, bottom, colW, captureLabelH);
        bottom -= half;
        const float listTop = top + boundLabelH;
        Put(DLG_OPT_KEYS_BOUND, colX, listTop, colW, bottom - listTop);

        // The command column.
        const float leftW = colX - h;
        const float commandsLabelH = Tall(DLG_OPT_KEYS_COMMANDS_LABEL, leftW);
        Put(DLG_OPT_KEYS_COMMANDS_LABEL, 0, top, leftW, commandsLabelH);
        const float nameH = 4.5f * h;
        Put(DLG_OPT_KEYS_COMMAND_NAME, 0, size.y - nameH, leftW, nameH);
        const float viewTop = top + commandsLabelH;
        // The view ends one text height above the command name. With a page height of 400 and a
        // text height of 16 the name takes 72, so the view ends at 312.
        Put(DLG_OPT_KEYS_COMMANDS, 0, viewTop, leftW, size.y - nameH - h - viewTop);
    }

    // Indexed by key code; the value is what the key produces, and a value equal to the index
    // means unbound.
    Table m_keys = {};
    // The table as the page opened; written in Build and read for Undo.
    Table m_keysAtOpen = {};
    // The captured key, or -1 for none.
    int32_t m_currKey = -1;
    float m_height = 0;
};

bool FieldHasText(uint32_t frame) {
    return CtlEditGetTextLength(frame) != 0;
}

// While the field has the focus these keys reach it instead of their global functions.
void RegisterHotkeys(uint32_t frame, bool focused) {
    // Both directions share one list of keys and flags, so what is registered on gaining the focus
    // is exactly what is released on losing it.
    auto apply = [&](uint32_t key, uint32_t flags) {
        if (focused)
            FrameRegisterHotkey(frame, key, flags);
        else
            FrameUnregisterHotkey(frame, key, flags);
    };
    apply(KEY_ESCAPE, FRAME_KEY_FLAG_PRIORITY);
    // Relies on the function keys having consecutive codes.
    for (uint32_t key = KEY_F1; key <= FRAME_KEY_F12; ++key)
        apply(key, FRAME_KEY_FLAG_ANY_MODIFIERS);
}

// True when the capture field took the key itself.
bool CaptureKey(uint32_t frame, uint32_t key) {
    switch (key) {
    case KEY_ESCAPE:
    case KEY_ENTER:
    case KEY_TAB:
        // An empty field captures these keys like others. Once it shows a key name they go to the
        // edit box, so a second Tab, for instance, is not captured.
        if (FieldHasText(frame))
            return false; // the edit box handles it as usual
        break;
    case KEY_BACKSPACE:
        // With an empty field Backspace is an ordinary key and is captured below. With a name in
        // the field it clears it and reports -1, so the page drops its captured key too.
        if (FieldHasText(frame)) {
            CtlEditSetText(frame, u"");
            FrameNotifyParent(frame, DLG_KEY_CAPTURE_NOTIFY_KEY,
                              reinterpret_cast<void*>(intptr_t(-1)), nullptr);
            return true;
        }
        break;
    default:
        break;
    }
    // Swallowed without a notification, so the key captured before stays in force.
    if (key == KEY_NEVER)
        return true;
    if (key >= KEYS)
        return false; // not a key this field can name
    // The name is not written here: it comes back as FRAME_MSG_TEXT_DECODED, whose handler fills
    // the field. The page is told the key code right away and does not depend on the name.
    FrameTextDecode(frame, ConstKeyGetText(key), 0);
    FrameNotifyParent(frame, DLG_KEY_CAPTURE_NOTIFY_KEY, reinterpret_cast<void*>(intptr_t(key)),
                      nullptr);
    return true;
}

} // namespace dlgoptkeys
} // namespace

int DlgOptKeysProc(const FrameMsgHdr* hdr, void* param1, void* param2) {
    return UiCtlProc<dlgoptkeys::CDlgOptKeys>(hdr, param1, param2);
}

int DlgKeyCaptureProc(const FrameMsgHdr* hdr, void* param1, void* param2) {
    using namespace dlgoptkeys;
    switch (hdr->msgId) {
    case FRAME_MSG_GET_BASE_CLASS:
        // The field is an edit box underneath, which is why the CtlEdit calls work on it and
        // unhandled messages reach that behaviour.
        static_cast<FrameBaseQuery*>(param1)->baseProc = UiCtlEditProc;
        return 0;
    case FRAME_MSG_CHAR:
        return 1; // nothing is typed into the field
    case FRAME_MSG_KEY_DOWN:
        if (param1 && CaptureKey(hdr->frameId, static_cast<const FrameMsgKey*>(param1)->key))
            return 1;
        break;
    // A non-null param1 means the focus was gained. The message still goes on to the edit box,
    // which has its own focus handling.
    case FRAME_MSG_FOCUS:
        RegisterHotkeys(hdr->frameId, param1 != nullptr);
        break;
    case FRAME_MSG_TEXT_DECODED:
        if (param1) {
            // A missing text empties the field.
            const auto* text = static_cast<const FrameMsgTextDecoded*>(param1)->text;
            CtlEditSetText(hdr->frameId, text ? text : u"");
        }
        return 1;
    default:
        break;
    }
    return FrameCallBaseProc(hdr, param1, param2);
}
