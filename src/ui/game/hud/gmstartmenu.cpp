/*
 * Runs the start menu: a bar button opens a popup of rows, each with an icon, a label and
 * sometimes a key text. Input travels upwards as notifies: a row tells the popup, the popup adds
 * the row's item index and tells the bar, and the bar tells its own parent and closes the popup.
 * Drop points are converted to the parent's coordinates at each step up. A press held and moved on
 * the bar works the other way, sending hover and choose messages down to the popup. Icon frames
 * share one image list, held by a count of live icons.
 */
#include "ui/game/hud/gmstartmenu.h"

#include "base/rtl/err.h"
#include "base/rtl/handle.h"
#include "base/rtl/log.h"
#include "base/rtl/upcall.h"
#include "base/util/file.h"
#include "controls/ctlbutton.h"
#include "controls/ctlimage.h"
#include "controls/ctlmodelview.h"
#include "controls/ctltext.h"
#include "event/frame/frameapi.h"
#include "event/frame/framecontent.h"
#include "event/frame/framecursor.h"
#include "event/frame/frameinput.h"
#include "text/coded.h"
#include "const/constkey.h"
#include "ui/controls/uictlart.h"
#include "ui/controls/uictlbtn.h"
#include "ui/controls/uictldrop.h"
#include "ui/game/controls/gmctlselection.h"
#include "ui/game/hud/gmstartmenubase.h"
#include "ui/game/screen/gmctlbase.h"
#include "ui/root/uitip.h"

#include <algorithm>
#include <atomic>

namespace gmstartmenu {

constexpr uint32_t SM_FILE_BAR = 143780;
constexpr uint32_t SM_FILE_POPUP = 143778;
constexpr uint32_t SM_FILE_ICONS = 143781;
constexpr uint32_t SM_FILE_CURSOR_NORMAL = 8957;
constexpr uint32_t SM_FILE_CURSOR_DROP = 9075;
constexpr uint32_t SM_FILE_CURSOR_POINT = 134684;
constexpr uint32_t SM_FILE_CURSOR_NORMAL_FILE = 89820;
constexpr uint32_t SM_TEXT_BAR = 842;
constexpr uint32_t SM_MENU_BAR_STYLES = 0x38000;
constexpr uint32_t SM_POPUP_STYLES = 0x300;
constexpr uint32_t SM_POPUP_CLASS_STYLES = 0x28;
constexpr uint32_t SM_ROW_STYLES = 0x300;
constexpr uint32_t SM_ICON_CLASS_STYLES = 0x20000;
constexpr uint32_t SM_ICON_STYLE_NO_TIP = 0x800000;
constexpr uint32_t SM_ICON_STYLE_POINTING = 0x1000000;
// Contains SM_ICON_STYLE_NO_TIP (0x800000) and SM_ICON_STYLE_POINTING (0x1000000) plus 0x300, so
// an icon inside a row sets no tooltip but does change the cursor.
constexpr uint32_t SM_ROW_ICON_STYLES = 0x1800300;
constexpr uint32_t SM_ROW_HIGHLIGHT_STYLES = 128;
constexpr uint32_t SM_ROW_LABEL_STYLES = 0x22300;
constexpr uint32_t SM_ROW_KEY_STYLES = 0x24300;
constexpr uint32_t SM_MENU_TEXT_STYLE = 7;
constexpr uint32_t SM_MENU_TEXT_SHADOW = 16;
constexpr uint32_t SM_MENU_LABEL_COLOR = 0xFFFFEAB8;
constexpr uint32_t SM_MENU_DISABLED_COLOR = 0xFFA0A0A0;
constexpr uint32_t SM_MENU_CAPTION_COLOR = 0xFFF0F0F0;
constexpr uint32_t SM_MENU_CAPTION_FLAGS = 64;
constexpr uint32_t SM_MENU_ELEMENT_BACKGROUND = 0;
constexpr uint32_t SM_MENU_MOUSE_FLAG_DROP = 8;
constexpr uint32_t SM_MENU_MOUSE_FLAG_HOVER = 16;
constexpr uint32_t SM_MENU_DRAG_MODE_HELD = 0;
constexpr uint32_t SM_FRAME_MSG_ROW_PRESS = 15; // {.., value}: 1 chooses, 2 closes
// Squared, to be compared with MenuDistance2: 16 means a move of 4 units. Rows use this one too.
constexpr float SM_BAR_DRAG_DISTANCE2 = 16;
// Squared as well: an icon must move 8 units before its drag starts.
constexpr float SM_ICON_DRAG_DISTANCE2 = 64;
constexpr float SM_POPUP_OVERLAP = 15;
constexpr float SM_POPUP_MIN_WIDTH = 180;
constexpr float SM_MENU_ICON_SIZE = 24;
constexpr float SM_ROW_ICON_SIZE = 21;
constexpr float SM_MENU_ROW_HEIGHT = 24;
// Half of SM_MENU_ICON_SIZE, so the drag picture is held at its centre. MenuDropPoint subtracts
// the same value, and the two must change together.
constexpr float SM_ICON_HOLD = 12;
constexpr float SM_DRAG_OPACITY = 0.5f;
constexpr float SM_KEY_NARROW = 26;
constexpr unsigned SM_LAYER_POPUP_ART = 7;
constexpr unsigned SM_LAYER_ICON = 5;
// One past the last valid index, so the tests for item < START_MENU_ITEMS reject it without a
// special case.
constexpr uint32_t SM_MENU_NO_ITEM = START_MENU_ITEMS;

HANDLE s_barImages = nullptr;
HANDLE s_icons = nullptr;
// Number of live MenuIcon objects. The first one loads s_icons and the last one closes it.
uint32_t s_iconCount = 0;

std::atomic<bool> s_selectionMissLogged;
constexpr GmStartMenuFrameProcs s_frameDefaults = {.selectionProc = SelectionHighlightProc};
// Constant initialisation makes the defaults usable before any dynamic initialiser runs, whatever
// the order of the translation units.
constinit CUpcall<GmStartMenuFrameProcs> s_frameProcs(&s_frameDefaults);

struct MenuBar final : CUiCtl {
    void OnCreate(void* const*) override;

    uint32_t frameId = 0;
    Coord2f press = {0, 0};
    // Set once a held press has moved far enough over an open popup. From then on each held move
    // hovers rows, and the release chooses one.
    bool dragging = false;
    // Which half of the parent the bar is in. It steers the mirroring of both the background art
    // and the caption box, and is updated when the frame moves.
    bool leftHalf = false;
};
struct MenuPopup final : CUiCtl {
    void OnCreate(void* const*) override;

    uint32_t frameId = 0;
    // The item lit by the bar's hover messages. Rows that light up under the mouse by themselves
    // do not change it.
    uint32_t hot = SM_MENU_NO_ITEM;
    // Dividers created so far; added to the first divider code, it gives each divider a child code
    // of its own.
    uint32_t dividers = 0;
};
struct MenuRow final : CUiCtl {
    void OnCreate(void* const* record) override;

    Coord2f press = {0, 0};
    bool dragging = false;
    uint32_t frameId = 0;
    uint32_t item = 0;
};
struct MenuIcon final : CUiCtl {
    void OnCreate(void* const* record) override;
    void OnDestroy() override;

    Coord2f press = {0, 0};
    bool dragging = false;
    uint32_t frameId = 0;
    // Set by the owning row, so the icon lights up while the mouse is elsewhere on that row.
    bool highlight = false;
    // First of the item's four consecutive images; IconContent adds 0 to 3 for the state.
    uint32_t imageBase = 0;
    uint32_t item = SM_MENU_NO_ITEM;
};

// Message and notify parameters are pointers, but here they often carry an item index or a flag.
// This and MenuParam convert such values, which must not be dereferenced.
uintptr_t MenuWord(void* p) {
    return reinterpret_cast<uintptr_t>(p);
}
void* MenuParam(uintptr_t w) {
    return reinterpret_cast<void*>(w);
}

// Leaves out the square root, so limits compared with it must be squared: a move of (3, 2) gives
// 13, below the bar's 16, while (4, 0) gives 16 and reaches it.
float MenuDistance2(Coord2f a, Coord2f b) {
    const float dx = a.x - b.x, dy = a.y - b.y;
    return dx * dx + dy * dy;
}

Coord2f MenuSizeOf(uint32_t frameId) {
    Coord2f size{};
    FrameGetRect(frameId, nullptr, &size, nullptr, nullptr);
    return size;
}

// The button's checked or pushed state.
bool MenuBtnState(uint32_t frameId, uint32_t msg) {
    // Starts at zero, so a frame that does not fill in the answer counts as off.
    uint32_t state = 0;
    FrameSendMsg(frameId, msg, nullptr, &state);
    return state != 0;
}

void SetMenuCursor(uint32_t frameId, uint32_t fileId, Coord2i hotspot) {
    char16_t path[FILE_ID_PATH_CHARS];
    FileIdToPath(fileId, path);
    FrameSetCursorEx(frameId, path, hotspot);
}
// Sets both the cursor image and the cursor file, while SetDropCursor changes only the image.
void SetNormalCursor(uint32_t frameId) {
    SetMenuCursor(frameId, SM_FILE_CURSOR_NORMAL, Coord2i{0, 0});
    char16_t path[FILE_ID_PATH_CHARS];
    FileIdToPath(SM_FILE_CURSOR_NORMAL_FILE, path);
    FrameSetCursorFile(frameId, path);
}
void SetDropCursor(uint32_t frameId) {
    SetMenuCursor(frameId, SM_FILE_CURSOR_DROP, Coord2i{0, 0});
}

// ---- MenuBar ----

uint32_t BarPopup(const MenuBar* b) {
    // The child lookup is the sole record of whether the popup is open. No id is stored, so none
    // can go stale when the popup is destroyed.
    return FrameGetChild(b->frameId, GM_START_MENU_CHILD_POPUP);
}

void DestroyPopup(const MenuBar* b) {
    if (const uint32_t popup = BarPopup(b))
        FrameDestroy(popup);
}

void OpenPopup(const MenuBar* b) {
    const uint32_t popup = FrameCreate(b->frameId, SM_POPUP_STYLES, GM_START_MENU_CHILD_POPUP,
                                       GmStartMenuPopupProc, nullptr, nullptr);
    if (!popup)
        return;
    Coord2f barPos{}, barSize{}, parentSize{};
    FrameGetRect(b->frameId, &barPos, &barSize, &parentSize, nullptr);
    // The size must be known before placing, since a popup that opens left or towards y = 0 is
    // offset by its own width or height.
    const Coord2f size = FrameMeasure(popup, parentSize);
    // Compares centres. A bar 84 wide at x 700 in an 800 wide parent has its centre at 742, past
    // 400, so a 200 wide popup gets x = 84 - 200 = -116 and the right edges line up. In the near
    // half x is 0 and the left edges line up.
    const float x = barPos.x + barSize.x / 2 <= parentSize.x / 2 ? 0 : barSize.x - size.x;
    // Either way the popup overlaps the bar by 15. For a bar 21 high in the near half, y is 21 -
    // 15 = 6; in the far half a popup 200 high gets 15 - 200 = -185 and ends at 15.
    const float y = barPos.y + barSize.y / 2 <= parentSize.y / 2 ? barSize.y - SM_POPUP_OVERLAP
                                                                   : SM_POPUP_OVERLAP - size.y;
    FrameSetRect(popup, Coord2f{x, y}, size);
}

// Shared by the mouse press on the bar and GM_START_MENU_MSG_TOGGLE, so a click and a toggle from
// code behave alike.
void TogglePopup(const MenuBar* b) {
    if (BarPopup(b))
        DestroyPopup(b);
    else
        OpenPopup(b);
}

void BarBackground(const FrameMsgHdr* hdr, const MenuBar* b, const FrameMsgBuildElement& e) {
    const uint32_t frameId = hdr->frameId;
    // Bit 0 means hot (mouse over or focus) and bit 1 means checked or pushed. The mask below
    // drops bit 1 when the button is neither, turning 3 into 1 and 2 into 0.
    uint32_t image = FrameIsMouseOver(frameId) || FrameHasFocus(frameId) ? 3 : 2;
    if (!MenuBtnState(frameId, CTLBTN_MSG_GET_CHECKED) &&
        !MenuBtnState(frameId, CTLBTN_MSG_GET_PUSHED))
        image &= 1;
    const float h = e.rect.y1 - e.rect.y0;
    // The art scales with the bar's height alone. At height 21 the unit is 1, giving a width of
    // 128 and 3 extra above and below, 27 in all, which is the 128 by 27 image size. At height 42
    // all of these double.
    const float unit = h / 21;
    const float width = 128 * unit;
    Rect2f rect{0, e.rect.y0 - 3 * unit, 0, e.rect.y1 + 3 * unit};
    if (b->leftHalf) {
        rect.x0 = e.rect.x0;
        rect.x1 = e.rect.x0 + width;
    } else {
        // The x edges run from the right edge leftwards, which mirrors the art.
        rect.x0 = e.rect.x1;
        rect.x1 = e.rect.x1 - width;
    }
    if (s_barImages)
        FrameSetLayerImage(frameId, rect, s_barImages, image, e.layer, e.outModel);
}

void BarCaption(uint32_t frameId, const MenuBar* b, const FrameMsgText& t) {
    if (!t.text)
        return;
    const Coord2f measured =
        CtlTextMeasureText(frameId, t.text, CTL_TEXT_LENGTH_ALL, t.rect, SM_MENU_CAPTION_FLAGS,
                           SM_MENU_TEXT_STYLE, 0, nullptr);
    // The inset on one side is at most 22 and shrinks for long captions; the other side keeps 9.
    // With a rect from 0 to 84, a caption 50 wide gives min(25, 22) = 22 and a box from 22 to 75
    // in the left half. One 60 wide gives 15, so the box is exactly 60 wide.
    const float d = std::min(t.rect.x1 - 9 - measured.x, 22.0f);
    Rect2f box = t.rect;
    if (b->leftHalf) {
        box.x0 = t.rect.x0 + d;
        box.x1 = t.rect.x1 - 9;
    } else {
        box.x0 = t.rect.x0 + 9;
        box.x1 = t.rect.x1 - d;
    }
    CtlTextLayerText(frameId, t.text, CTL_TEXT_LENGTH_ALL, box, SM_MENU_CAPTION_FLAGS, SM_MENU_TEXT_STYLE, 0,
                     SM_MENU_CAPTION_COLOR, nullptr, reinterpret_cast<CArray<FrameModel*>*>(t.extra),
                     FRAME_TEXT_LAYER);
}

void BarNotify(const MenuBar* b, const FrameNotify& n) {
    if (n.code != GM_START_MENU_CHILD_POPUP)
        return;
    switch (n.notifyId) {
    case FRAME_NOTIFY_DESTROYING:
        // The popup can close through a click, a choice, a drop or a close request. Clearing the
        // checked state on its destruction covers them all in one place.
        FrameSendMsg(b->frameId, CTLBTN_MSG_SET_CHECKED, nullptr, nullptr);
        break;
    case GM_START_MENU_NOTIFY_DROP: {
        const auto* drop = static_cast<const GmStartMenuDrop*>(n.param1);
        if (!drop)
            break;
        // The record received is const and in the bar's coordinates, so a copy is converted for
        // the bar's parent. It is a local, valid only during the notify: a receiver that needs it
        // later must copy it.
        GmStartMenuDrop placed = *drop;
        placed.point = FrameConvertPoint(b->frameId, drop->point, FrameGetParent(b->frameId));
        FrameNotifyParent(b->frameId, GM_START_MENU_NOTIFY_PLACE, &placed, nullptr);
        DestroyPopup(b);
        break;
    }
    case GM_START_MENU_NOTIFY_CHOSEN: {
        const uint32_t item = uint32_t(MenuWord(n.param1));
        // Choosing a disabled item does nothing and leaves the popup open. The range test comes
        // first because the index arrives as a raw parameter.
        if (item < START_MENU_ITEMS && GmStartMenuIsItemEnabled(item)) {
            FrameNotifyParent(b->frameId, GM_START_MENU_NOTIFY_OPEN, MenuParam(item), nullptr);
            // This can run while the chosen row's own message handler is still on the call stack,
            // so handlers in rows and popup must not touch their objects after sending a notify.
            DestroyPopup(b);
        }
        break;
    }
    case GM_START_MENU_NOTIFY_CLOSE:
        DestroyPopup(b);
        break;
    default:
        break;
    }
}

// ---- MenuPopup ----

// The popup opens towards the screen's centre: its art and insets mirror with it.
void PopupSides(uint32_t popup, bool* mirrorX, bool* mirrorY) {
    // Uses the same centre test as OpenPopup, with > as the exact opposite of its <=, so the art
    // and insets agree with the side the popup opens to, even when the bar is exactly centred.
    const uint32_t bar = FrameGetParent(popup);
    Coord2f pos{}, size{}, parentSize{};
    FrameGetRect(bar, &pos, &size, &parentSize, nullptr);
    *mirrorX = pos.x + size.x / 2 > parentSize.x / 2;
    *mirrorY = pos.y + size.y / 2 > parentSize.y / 2;
}

void MenuPopup::OnCreate(void* const*) {
    MenuPopup* p = this;
    frameId = FrameId();
    FrameSetMouseFlags(frameId, 0, ~0u);
    for (uint32_t row = 0; row < GM_START_MENU_ROWS; ++row) {
        const uint32_t item = GmStartMenuGetRow(row);
        // A value outside the item range stands for a divider in the row table. Items that are not
        // shown get no frame at all, so they leave no gap.
        if (item >= START_MENU_ITEMS) {
            FrameCreate(frameId, 0, GM_START_MENU_CHILD_DIVIDER_FIRST + p->dividers++,
                        UiCtlDividerProc, nullptr, nullptr);
        } else if (GmStartMenuIsItemShown(item)) {
            // The item index serves as the child code as well as the creation parameter.
            // PopupNotify, SetRowHot and the hit test rely on that code to get from frame to item
            // and back.
            FrameCreate(frameId, SM_ROW_STYLES, item, GmStartMenuEntryProc, MenuParam(item), nullptr);
        }
    }
}

// Visits the children in sibling order. The next sibling is looked up from c after f has run, so f
// must not destroy or reorder the child it is given.
template <class F> void EachShownChild(uint32_t frameId, F f) {
    for (uint32_t c = FrameGetRelative(frameId, FRAME_REL_FIRST_CHILD, 0); c;
         c = FrameGetRelative(frameId, FRAME_REL_NEXT_CHILD, c))
        if (FrameIsShown(c))
            f(c);
}

// Stacks the shown children from y = 0, each at full width and its own measured height, so three
// rows of 24 start at 0, 24 and 48.
void PopupLayout(uint32_t frameId, Coord2f size) {
    float y = 0;
    EachShownChild(frameId, [&](uint32_t c) {
        const float h = FrameMeasure(c, size).y;
        FrameSetRect(c, Coord2f{0, y}, Coord2f{size.x, h});
        y += h;
    });
}

// As wide as the widest shown child but at least 180, and as high as their sum. It skips hidden
// children as PopupLayout does; the two must agree or rows would not fit.
Coord2f PopupMeasure(uint32_t frameId, Coord2f available) {
    Coord2f total{SM_POPUP_MIN_WIDTH, 0};
    EachShownChild(frameId, [&](uint32_t c) {
        const Coord2f s = FrameMeasure(c, available);
        total.x = std::max(total.x, s.x);
        total.y += s.y;
    });
    return total;
}

void SetRowHot(uint32_t popup, uint32_t item, bool on) {
    // Callers may pass SM_MENU_NO_ITEM for no row, which ends here.
    if (item >= START_MENU_ITEMS)
        return;
    if (const uint32_t row = FrameGetChild(popup, item))
        FrameSendMsg(row, GM_START_MENU_MSG_ROW_HOT, MenuParam(on), nullptr);
}

void PopupNotify(const FrameMsgHdr* hdr, const FrameNotify& n) {
    const uint32_t frameId = hdr->frameId;
    // The sender's child code is its item index, so rows need not send the item. Codes from
    // START_MENU_ITEMS up are no rows and are ignored.
    const uint32_t item = n.code;
    if (item >= START_MENU_ITEMS)
        return;
    switch (n.notifyId) {
    case GM_START_MENU_NOTIFY_DROP: {
        const auto* point = static_cast<const Coord2f*>(n.param1);
        if (!point)
            break;
        // The row has already converted the point to the popup's coordinates; this step takes it
        // on to the bar's and adds the item.
        GmStartMenuDrop drop{item, FrameConvertPoint(frameId, *point, FrameGetParent(frameId))};
        FrameNotifyParent(frameId, GM_START_MENU_NOTIFY_DROP, &drop, nullptr);
        break;
    }
    case GM_START_MENU_NOTIFY_CHOSEN:
        FrameNotifyParent(frameId, GM_START_MENU_NOTIFY_CHOSEN, MenuParam(item), nullptr);
        break;
    case GM_START_MENU_NOTIFY_CLOSE:
        FrameNotifyParent(frameId, GM_START_MENU_NOTIFY_CLOSE, nullptr, nullptr);
        break;
    default:
        break;
    }
}

// ---- Rows ----

uint32_t RowChild(const MenuRow* r, uint32_t code) {
    return FrameGetChild(r->frameId, code);
}

// Lights the highlight and the icon together. The highlight may be missing, as it is created only
// when a selection control is installed.
void RowSetHot(const MenuRow* r, bool on) {
    if (const uint32_t highlight = RowChild(r, GM_START_MENU_ROW_HIGHLIGHT))
        FrameSendMsg(highlight, GM_START_MENU_MSG_ROW_HOT, MenuParam(on), nullptr);
    if (const uint32_t icon = RowChild(r, GM_START_MENU_ROW_ICON))
        FrameSendMsg(icon, GM_START_MENU_MSG_ICON_HIGHLIGHT, MenuParam(on), nullptr);
}

uint32_t CreateRowText(uint32_t frameId, uint32_t code, uint32_t styles, const char16_t* coded,
                       bool colored, uint32_t color) {
    const uint32_t id =
        FrameCreate(frameId, styles, code, CtlTextProc, const_cast<char16_t*>(coded), nullptr);
    if (!id)
        return 0;
    FrameSetTextStyle(id, SM_MENU_TEXT_STYLE);
    CtlTextSetEffects(id, SM_MENU_TEXT_SHADOW);
    // Without this flag the text keeps the control's own colour, as the key text of an enabled
    // item does.
    if (colored)
        CtlTextSetColor(id, &color);
    return id;
}

void MenuRow::OnCreate(void* const* record) {
    frameId = FrameId();
    // The first word of the creation record is the item index itself, not a pointer to it.
    item = uint32_t(MenuWord(record ? record[0] : nullptr));
    ASSERT(item < START_MENU_ITEMS);
    const bool enabled = GmStartMenuIsItemEnabled(item);
    if (const uint32_t icon = FrameCreate(frameId, SM_ROW_ICON_STYLES, GM_START_MENU_ROW_ICON,
                                          GmStartMenuIconProc, MenuParam(item), nullptr))
        FrameSetMouseFlags(icon, SM_MENU_MOUSE_FLAG_HOVER, FRAME_MOUSE_LEFT);
    // The selection control is optional: without one the row still works, and only the highlight
    // is left out and logged.
    if (const FrameProc selection = s_frameProcs.Get().selectionProc) {
        if (const uint32_t h = FrameCreate(frameId, SM_ROW_HIGHLIGHT_STYLES,
                                           GM_START_MENU_ROW_HIGHLIGHT, selection, nullptr,
                                           nullptr))
            FrameSetLayer(h, -1);
    } else if (UpcallFirstMiss(&s_selectionMissLogged)) {
        LogMissingService("Start menu: no selection control; rows are not highlighted");
    }
    CreateRowText(frameId, GM_START_MENU_ROW_LABEL, SM_ROW_LABEL_STYLES,
                  GmStartMenuGetItemText(item), true, enabled ? SM_MENU_LABEL_COLOR : SM_MENU_DISABLED_COLOR);
    // Preset to the no-key value, so an item without a key creates no key text. RowLayout and
    // RowMeasure both cope with the missing child.
    uint32_t osKey = START_MENU_NO_OS_KEY;
    GmStartMenuGetItemKey(item, nullptr, &osKey);
    if (osKey < START_MENU_NO_OS_KEY)
        CreateRowText(frameId, GM_START_MENU_ROW_KEY, SM_ROW_KEY_STYLES, ConstKeyGetText(osKey),
                      !enabled, SM_MENU_DISABLED_COLOR);
}

void RowLayout(const MenuRow* r, Coord2f size) {
    // Centres the 21 unit icon in the row's height, at y = 1.5 in a row of 24.
    if (const uint32_t icon = RowChild(r, GM_START_MENU_ROW_ICON))
        FrameSetRect(icon, Coord2f{0, (size.y - SM_ROW_ICON_SIZE) / 2},
                     Coord2f{SM_ROW_ICON_SIZE, SM_ROW_ICON_SIZE});
    if (const uint32_t highlight = RowChild(r, GM_START_MENU_ROW_HIGHLIGHT))
        FrameSetRect(highlight, Coord2f{0, 0}, size);
    if (const uint32_t label = RowChild(r, GM_START_MENU_ROW_LABEL)) {
        const Coord2f s = FrameMeasure(label, size);
        // The label starts at 28, the same 24 + 4 that RowMeasure reserves before it; change both
        // together.
        FrameSetRect(label, Coord2f{28, 0}, Coord2f{s.x, SM_MENU_ROW_HEIGHT});
    }
    if (const uint32_t key = RowChild(r, GM_START_MENU_ROW_KEY)) {
        const float w = FrameMeasure(key, size).x;
        const float x = w <= SM_KEY_NARROW ? size.x - 13 - w / 2 : size.x - w - 4;
        FrameSetRect(key, Coord2f{x, 0}, Coord2f{w, size.y});
    }
}

Coord2f RowMeasure(const MenuRow* r, Coord2f available) {
    float w = SM_MENU_ROW_HEIGHT + 4;
    if (const uint32_t label = RowChild(r, GM_START_MENU_ROW_LABEL))
        w += FrameMeasure(label, available).x;
    float keyWidth = 0;
    if (const uint32_t key = RowChild(r, GM_START_MENU_ROW_KEY))
        keyWidth = FrameMeasure(key, available).x;
    // A narrow or missing key reserves 30, so the label is kept clear of the key column; a wide
    // one takes its width plus 4 on either side. A label of 100 with a key of 40 gives 28 + 100 +
    // 48 = 176, which PopupMeasure then raises to 180.
    w += keyWidth <= SM_KEY_NARROW ? 30 : keyWidth + 8;
    return Coord2f{w, SM_MENU_ROW_HEIGHT};
}

// Starts a drag of the item with its icon, held at its centre and half faded, under the cursor.
void StartMenuDrag(uint32_t frameId, uint32_t kind, uint32_t item) {
    // The picture is optional: without the image list the drag still starts, only with nothing
    // drawn under the cursor.
    if (s_icons) {
        const Coord2f size{SM_MENU_ICON_SIZE, SM_MENU_ICON_SIZE};
        // Four images belong to each icon, so multiplying by 4 picks the first, the one drawn when
        // neither hot nor pushed.
        HANDLE model = CtlDragModelFromImage(s_icons, GmStartMenuGetItemIconImage(item) * 4, size);
        if (const uint32_t shown =
                CtlDragModelOpen(model, size, Coord2f{SM_ICON_HOLD, SM_ICON_HOLD}))
            FrameSetOpacity(shown, SM_DRAG_OPACITY);
        if (model)
            HandleClose(model); // the drag frame holds its own reference
    }
    FrameDragStart(frameId, FRAME_MOUSE_BUTTON_LEFT, SM_MENU_DRAG_MODE_HELD, kind, &item,
                   sizeof(item));
}

// The drop point of a drag that ends in this frame's coordinates, less the held offset.
Coord2f MenuDropPoint(const FrameMsgDrag& d) {
    // Gives the top left corner of the picture instead of the pointer: a release at (100, 50)
    // yields (88, 38).
    return Coord2f{d.x - SM_ICON_HOLD, d.y - SM_ICON_HOLD};
}

// Cursor feedback while a row or an icon is dragged: the drop cursor where the screen takes a
// row (and, for an icon, where it takes the icon), the normal one where nothing takes it.
void MenuDragFeedback(uint32_t frameId, void* p1, bool iconDrops) {
    const auto* d = static_cast<const FrameMsgDrag*>(p1);
    if (!d)
        return;
    // A target that accepts something else matches neither branch, so the cursor stays as it was.
    // This happens when a row is dragged over a place that takes only icons.
    if (d->accepted == int(GM_START_MENU_DRAG_ROW) ||
        (iconDrops && d->accepted == int(GM_START_MENU_DRAG_ICON)))
        SetDropCursor(frameId);
    else if (d->accepted == 0)
        SetNormalCursor(frameId);
}

// Ends a drag: closes the drag picture and the cursor; the drop point, less the held offset,
// in the parent's coordinates.
Coord2f MenuEndDrag(uint32_t frameId, bool* dragging, const FrameMsgDrag* d) {
    // The clean-up runs even without a drag record, so neither the picture nor the cursor is left
    // behind. The point is then (0, 0), and callers must check the record before using it.
    FrameDragFrameClose();
    FrameClearCursor(frameId);
    *dragging = false;
    return d ? FrameConvertPoint(frameId, MenuDropPoint(*d), FrameGetParent(frameId))
             : Coord2f{0, 0};
}

int RowMessage(const FrameMsgHdr* hdr, MenuRow* r, void* p1, void* p2) {
    const uint32_t frameId = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_MOUSE_OVER:
        RowSetHot(r, p1 != nullptr);
        return 0;
    case GM_START_MENU_MSG_ROW_HOT:
        RowSetHot(r, MenuWord(p1) != 0);
        return 0;
    case FRAME_MSG_MOUSE_DOWN: {
        const auto* m = static_cast<const FrameMsgMouse*>(p1);
        if (m && m->button == FRAME_MOUSE_BUTTON_LEFT) {
            r->press = Coord2f{m->x, m->y};
            r->dragging = false;
        }
        return 0;
    }
    case FRAME_MSG_MOUSE_MOVE: {
        const auto* m = static_cast<const FrameMsgMouse*>(p1);
        // The flag keeps further moves from starting a second drag, and is set before
        // StartMenuDrag so that a move arriving during the call is covered as well.
        if (m && (m->buttonState & FRAME_MOUSE_LEFT) && !r->dragging &&
            MenuDistance2(Coord2f{m->x, m->y}, r->press) >= SM_BAR_DRAG_DISTANCE2) {
            r->dragging = true;
            StartMenuDrag(frameId, GM_START_MENU_DRAG_ROW, r->item);
        }
        return 0;
    }
    case FRAME_MSG_MOUSE_UP: {
        const auto* m = static_cast<const FrameMsgMouse*>(p1);
        // A release without a drag is a click and chooses the row; a dragged row reports through
        // FRAME_MSG_DRAG_FINISH instead.
        if (m && m->button == FRAME_MOUSE_BUTTON_LEFT && !r->dragging)
            FrameNotifyParent(frameId, GM_START_MENU_NOTIFY_CHOSEN, nullptr, nullptr);
        return 0;
    }
    case SM_FRAME_MSG_ROW_PRESS: {
        const auto* w = static_cast<const uint32_t*>(p1);
        if (w && (w[1] == 1 || w[1] == 2)) {
            FrameNotifyParent(frameId, w[1] == 1 ? GM_START_MENU_NOTIFY_CHOSEN
                                                 : GM_START_MENU_NOTIFY_CLOSE,
                              nullptr, nullptr);
            return 1;
        }
        return 0;
    }
    case FRAME_MSG_DRAG_MOVE:
        MenuDragFeedback(frameId, p1, false);
        return 0;
    case FRAME_MSG_DRAG_FINISH: {
        const auto* d = static_cast<const FrameMsgDrag*>(p1);
        Coord2f point = MenuEndDrag(frameId, &r->dragging, d);
        // A drag that nothing accepted ends silently and leaves the popup open. The point is a
        // local in the popup's coordinates, valid only during the notify.
        if (d && d->accepted) {
            FrameNotifyParent(frameId, GM_START_MENU_NOTIFY_DROP, &point, nullptr);
        }
        return 0;
    }
    case FRAME_MSG_NOTIFY: {
        const auto* n = static_cast<const FrameNotify*>(p1);
        // From the icon, this notify carries its mouse-over flag and is no request to open
        // anything. It keeps the row lit while the mouse is over the icon child.
        if (n && n->code == GM_START_MENU_ROW_ICON && n->notifyId == GM_START_MENU_NOTIFY_OPEN)
            RowSetHot(r, MenuWord(n->param1) != 0);
        return 0;
    }
    case FRAME_MSG_RECT_CHANGED:
        if (const auto* rc = static_cast<const FrameMsgRectChanged*>(p1))
            RowLayout(r, rc->clientSize);
        return 0;
    case FRAME_MSG_MEASURE:
        if (const auto* m = static_cast<const FrameMsgMeasure*>(p1))
            *m->result = RowMeasure(r, Coord2f{m->w, m->h});
        return 1;
    default:
        return FrameCallBaseProc(hdr, p1, p2);
    }
}

// ---- Icons ----

void MenuIcon::OnCreate(void* const* record) {
    MenuIcon* icon = this;
    frameId = FrameId();
    FrameSetMouseFlags(frameId, SM_MENU_MOUSE_FLAG_DROP, 0);
    // The count must rise once for each object created and fall once for each destroyed, or the
    // shared list would be closed too early or never.
    if (s_iconCount++ == 0) {
        ASSERT(!s_icons);
        s_icons = UiCtlArtImageList(0, 7, 0, Coord2u{24, 24}, Coord2u{256, 256}, SM_FILE_ICONS, 72);
    }
    icon->item = uint32_t(MenuWord(record ? record[0] : nullptr));
    ASSERTMSG(icon->item < START_MENU_ITEMS, "m_item < START_MENU_ITEMS");
    icon->imageBase = GmStartMenuGetItemIconImage(icon->item) * 4;
    // Row icons carry the no-tip style, since the label beside them already shows the same text.
    if (!FrameTestStyles(frameId, SM_ICON_STYLE_NO_TIP)) {
        CArray<char16_t> tip(16);
        TextBufferAppendCoded(&tip, GmStartMenuGetItemText(icon->item));
        // The size is passed in bytes, so a tip of 10 code units gives 20.
        FrameSetTooltip(frameId, 0, UiTipTextProc, tip.Ptr(),
                        tip.Count() * uint32_t(sizeof(char16_t)));
    }
}

void MenuIcon::OnDestroy() {
    // The zero test keeps the unsigned count from wrapping. Storing the result clears s_icons,
    // which the ASSERT in OnCreate needs when the next first icon loads the list again.
    if (s_iconCount && --s_iconCount == 0)
        s_icons = HandleCloseSafe(s_icons);
}

void IconContent(const FrameMsgHdr* hdr, const MenuIcon* icon, const FrameUpdateContentParams& p) {
    const uint32_t frameId = hdr->frameId;
    const bool hot = FrameIsMouseOver(frameId) || FrameHasFocus(frameId) || icon->highlight;
    const bool pushed = MenuBtnState(frameId, CTLBTN_MSG_GET_PUSHED);
    // Offsets are 0 normal, 1 hot, 2 pushed and 3 pushed and hot. With an image base of 20, a
    // pushed icon under the mouse draws image 23.
    const uint32_t image = icon->imageBase + (pushed ? (hot ? 3 : 2) : (hot ? 1 : 0));
    // Draws the art larger than the frame: at 21 by 21 the rect runs from 0 to 21 * 24 / 21 = 24
    // across and from -3 to 21 down, 24 by 24, the size of one icon image.
    const Rect2f rect{0, -3, p.size.x * SM_MENU_ICON_SIZE / SM_ROW_ICON_SIZE, p.size.y};
    if (s_icons)
        FrameSetLayerImage(frameId, rect, s_icons, image, SM_LAYER_ICON, nullptr);
}

void IconMoved(uint32_t frameId, const FrameMsgMoved& m) {
    // Picks the tooltip placement from the quarter of the parent the icon is in. The pairs are 10
    // and 3 or 12 and 5 while y is in the first half, and 3 and 10 or 5 and 12 in the second.
    const uint32_t c = m.pos.x <= m.parentSize.x / 2 ? 10 : 12;
    const bool low = m.pos.y <= m.parentSize.y / 2;
    FrameSetTooltipPlacement(frameId, low ? c : c - 7, low ? c - 7 : c, Coord2f{0, 0});
}

int IconMessage(const FrameMsgHdr* hdr, MenuIcon* icon, void* p1, void* p2) {
    const uint32_t frameId = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_BUILD_ELEMENT:
    case FRAME_MSG_GET_INSETS:
        // Answered without the button base, so its background and insets are not used; the icon is
        // drawn in FRAME_MSG_UPDATE_CONTENT instead.
        return 0;
    case FRAME_MSG_UPDATE_CONTENT:
        if (const auto* p = static_cast<const FrameUpdateContentParams*>(p1))
            IconContent(hdr, icon, *p);
        return 0;
    case FRAME_MSG_MOUSE_OVER: {
        const bool over = p1 != nullptr;
        if (FrameTestStyles(frameId, SM_ICON_STYLE_POINTING)) {
            if (over)
                SetMenuCursor(frameId, SM_FILE_CURSOR_POINT, Coord2i{7, 14});
            else
                SetMenuCursor(frameId, SM_FILE_CURSOR_NORMAL, Coord2i{0, 0});
        }
        // Sent by every icon, whatever its styles; a row uses it to light up. The message then
        // goes on to the button base, which keeps its own mouse-over handling.
        FrameNotifyParent(frameId, GM_START_MENU_NOTIFY_OPEN, MenuParam(over), nullptr);
        break;
    }
    case FRAME_MSG_MOUSE_DOWN: {
        const auto* m = static_cast<const FrameMsgMouse*>(p1);
        if (m && m->button == FRAME_MOUSE_BUTTON_LEFT) {
            icon->press = Coord2f{m->x, m->y};
            icon->dragging = false;
        }
        break;
    }
    case FRAME_MSG_MOUSE_MOVE: {
        const auto* m = static_cast<const FrameMsgMouse*>(p1);
        if (m && (m->buttonState & FRAME_MOUSE_LEFT) && !icon->dragging &&
            MenuDistance2(Coord2f{m->x, m->y}, icon->press) >= SM_ICON_DRAG_DISTANCE2) {
            icon->dragging = true;
            StartMenuDrag(frameId, GM_START_MENU_DRAG_ICON, icon->item);
            // The move that starts a drag is kept from the button base; other moves go on to it.
            return 0;
        }
        break;
    }
    case FRAME_MSG_DRAG_OVER:
        // An icon accepts only another dragged icon, not a row, and only when the caller gave a
        // place for the answer.
        if (const auto* d = static_cast<const FrameMsgDrag*>(p1))
            if (d->dragFlags == GM_START_MENU_DRAG_ICON && d->acceptedOut)
                *d->acceptedOut = GM_START_MENU_DRAG_ICON;
        return 0;
    case FRAME_MSG_DRAG_MOVE:
        MenuDragFeedback(frameId, p1, true);
        return 0;
    case FRAME_MSG_DRAG_FINISH: {
        const auto* d = static_cast<const FrameMsgDrag*>(p1);
        Coord2f point = MenuEndDrag(frameId, &icon->dragging, d);
        if (!d)
            return 0;
        // What the target accepted decides the notify: as an icon, the parent gets a move with the
        // new point in its coordinates; as a row, a place notify without data. The bar sends that
        // same notify with a record, so a receiver must allow for null. A refused drag sends
        // neither.
        if (d->accepted == GM_START_MENU_DRAG_ICON) {
            FrameNotifyParent(frameId, GM_START_MENU_NOTIFY_MOVE, &point, nullptr);
        } else if (d->accepted == GM_START_MENU_DRAG_ROW) {
            FrameNotifyParent(frameId, GM_START_MENU_NOTIFY_PLACE, nullptr, nullptr);
        }
        return 0;
    }
    case FRAME_MSG_MOVED:
        if (p1)
            IconMoved(frameId, *static_cast<const FrameMsgMoved*>(p1));
        break;
    case FRAME_MSG_MEASURE:
        if (const auto* m = static_cast<const FrameMsgMeasure*>(p1))
            *m->result = Coord2f{SM_MENU_ICON_SIZE, SM_MENU_ICON_SIZE};
        return 1;
    case GM_START_MENU_MSG_ICON_HIGHLIGHT:
        icon->highlight = MenuWord(p1) != 0;
        // The image is chosen only when the content is built, so a changed flag stays invisible
        // without this.
        FrameInvalidateContent(frameId);
        return 0;
    default:
        break;
    }
    return FrameCallBaseProc(hdr, p1, p2);
}

} // namespace gmstartmenu

using namespace gmstartmenu;

// The selection control is read when a row is created, so an install affects rows created
// afterwards, in practice from the next time the popup opens.
void GmStartMenuFramesInstall(const GmStartMenuFrameProcs* procs) {
    s_frameProcs.Install(procs);
}

void GmStartMenuToggle(uint32_t bar) {
    FrameSendMsg(bar, GM_START_MENU_MSG_TOGGLE, nullptr, nullptr);
}

// Takes a point in the popup's coordinates, and the first child containing it decides. The far
// edges are exclusive, so with rows of 24 a point at y = 24 belongs to the second row alone. A
// divider or empty space gives SM_MENU_NO_ITEM.
uint32_t GmStartMenuPopupHitTest(uint32_t popup, Coord2f point) {
    for (uint32_t c = FrameGetRelative(popup, FRAME_REL_FIRST_CHILD, 0); c;
         c = FrameGetRelative(popup, FRAME_REL_NEXT_CHILD, c)) {
        Coord2f pos{}, size{};
        FrameGetRect(c, &pos, &size, nullptr, nullptr);
        if (point.x >= pos.x && point.y >= pos.y && point.x < pos.x + size.x &&
            point.y < pos.y + size.y) {
            const uint32_t code = FrameGetCode(c);
            return code < START_MENU_ITEMS ? code : SM_MENU_NO_ITEM;
        }
    }
    return SM_MENU_NO_ITEM;
}

void MenuBar::OnCreate(void* const*) {
    frameId = FrameId();
    FrameSetMouseFlags(frameId, SM_MENU_MOUSE_FLAG_DROP, 0);
}

int GmStartMenuBarProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    const uint32_t frameId = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_GET_BASE_CLASS: {
        auto* q = static_cast<FrameBaseQuery*>(p1);
        q->baseProc = UiCtlBtnProc;
        *q->styles |= SM_MENU_BAR_STYLES;
        // The default caption applies only if the creator passed none of its own.
        if (!q->baseCreateParam)
            q->baseCreateParam = const_cast<char16_t*>(TextEncodeId(SM_TEXT_BAR));
        return 0;
    }
    case FRAME_MSG_CLASS_INIT:
        // The bar art belongs to the class, not to a single bar: it is loaded here and closed at
        // class end. The ASSERT catches a second init without an end in between, which would lose
        // the first handle.
        ASSERT(!s_barImages);
        s_barImages =
            UiCtlArtImageList(0, 7, 0, Coord2u{128, 27}, Coord2u{128, 128}, SM_FILE_BAR, 4);
        return FrameCallBaseProc(hdr, p1, p2);
    case FRAME_MSG_CLASS_TERM:
        s_barImages = HandleCloseSafe(s_barImages);
        return FrameCallBaseProc(hdr, p1, p2);
    default:
        break;
    }
    MenuBar* b = GmCtlFind<MenuBar>(hdr);
    // While no MenuBar is attached to the frame, messages go to UiCtlProc; the cases below can
    // rely on b.
    if (!b)
        return UiCtlProc<MenuBar>(hdr, p1, p2);
    switch (hdr->msgId) {
    case FRAME_MSG_BUILD_ELEMENT:
        if (const auto* e = static_cast<const FrameMsgBuildElement*>(p1))
            if (e->element == SM_MENU_ELEMENT_BACKGROUND) {
                BarBackground(hdr, b, *e);
                return 0;
            }
        break;
    case FRAME_MSG_GET_INSETS:
        if (p2)
            *static_cast<FrameInsets*>(p2) = FrameInsets{0, 0, 0, 0};
        return 0;
    case FRAME_MSG_MOUSE_DOWN: {
        // The button base handles the press first, so the unchecking that follows a closed popup
        // comes after the button's own change of state.
        const int result = FrameCallBaseProc(hdr, p1, p2);
        const auto* m = static_cast<const FrameMsgMouse*>(p1);
        if (m && m->button == FRAME_MOUSE_BUTTON_LEFT) {
            TogglePopup(b);
            b->press = Coord2f{m->x, m->y};
            b->dragging = false;
        }
        return result;
    }
    case FRAME_MSG_MOUSE_MOVE: {
        const auto* m = static_cast<const FrameMsgMouse*>(p1);
        const uint32_t popup = BarPopup(b);
        // After a press that closed the popup, the lookup gives 0 and nothing is hovered. Once
        // dragging is set the distance no longer counts, so moving back near the press point still
        // updates the row.
        if (m && (m->buttonState & FRAME_MOUSE_LEFT) && popup &&
            (b->dragging ||
             MenuDistance2(Coord2f{m->x, m->y}, b->press) >= SM_BAR_DRAG_DISTANCE2)) {
            Coord2f point = FrameConvertPoint(frameId, Coord2f{m->x, m->y}, popup);
            FrameSendMsg(popup, GM_START_MENU_MSG_POPUP_HOVER, &point, nullptr);
            b->dragging = true;
        }
        break;
    }
    case FRAME_MSG_MOUSE_UP: {
        const int result = FrameCallBaseProc(hdr, p1, p2);
        const auto* m = static_cast<const FrameMsgMouse*>(p1);
        const uint32_t popup = BarPopup(b);
        // Only a held move that ends over the popup chooses an item. A plain click has dragging
        // unset and leaves the popup open for a second click.
        if (m && m->button == FRAME_MOUSE_BUTTON_LEFT && b->dragging && popup) {
            Coord2f point = FrameConvertPoint(frameId, Coord2f{m->x, m->y}, popup);
            FrameSendMsg(popup, GM_START_MENU_MSG_POPUP_CHOOSE, &point, nullptr);
        }
        return result;
    }
    case FRAME_MSG_DRAG_OVER:
        if (const auto* d = static_cast<const FrameMsgDrag*>(p1))
            if (d->dragFlags == GM_START_MENU_DRAG_ICON && d->acceptedOut)
                *d->acceptedOut = GM_START_MENU_NOTIFY_PLACE;
        return 0;
    case FRAME_MSG_NOTIFY:
        if (p1)
            BarNotify(b, *static_cast<const FrameNotify*>(p1));
        return 0;
    case FRAME_MSG_MOVED:
        if (const auto* m = static_cast<const FrameMsgMoved*>(p1)) {
            // Decided by the bar's left edge: x 380 in a parent 800 wide is in the left half, 400
            // is not. A repaint is asked for only on a change, so moving within one half costs
            // none.
            const bool leftHalf = m->parentSize.x / 2 > m->pos.x;
            if (leftHalf != b->leftHalf) {
                b->leftHalf = leftHalf;
                FrameInvalidateContent(frameId);
            }
        }
        break;
    case FRAME_MSG_MEASURE:
        // At this height of 21 the unit in BarBackground is 1, so the art is drawn at its own
        // size.
        if (const auto* m = static_cast<const FrameMsgMeasure*>(p1))
            *m->result = Coord2f{84, 21};
        return 1;
    case CTLBTN_MSG_DRAW_CAPTION:
        if (p1)
            BarCaption(frameId, b, *static_cast<const FrameMsgText*>(p1));
        return 1;
    case GM_START_MENU_MSG_TOGGLE:
        TogglePopup(b);
        return 0;
    default:
        break;
    }
    return UiCtlProc<MenuBar>(hdr, p1, p2);
}

int GmStartMenuPopupProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    const uint32_t frameId = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_GET_BASE_CLASS:
        *static_cast<FrameBaseQuery*>(p1)->styles |= SM_POPUP_CLASS_STYLES;
        return 0;
    default:
        break;
    }
    // The base class query is answered before this lookup because it concerns the class and needs
    // no MenuPopup.
    MenuPopup* p = GmCtlFind<MenuPopup>(hdr);
    if (!p)
        return UiCtlProc<MenuPopup>(hdr, p1, p2);
    switch (hdr->msgId) {
    case FRAME_MSG_GET_INSETS:
        if (auto* in = static_cast<FrameInsets*>(p2)) {
            bool mirrorX = false, mirrorY = false;
            PopupSides(frameId, &mirrorX, &mirrorY);
            // Left 4, top (the y = 0 side) 24, right 10, bottom 10, swapped towards the centre.
            float left = 4, right = 10, low = 24, high = 10;
            if (mirrorX)
                std::swap(left, right);
            if (mirrorY)
                std::swap(low, high);
            *in = FrameInsets{left, low, right, high};
        }
        return 0;
    case FRAME_MSG_UPDATE_CONTENT: {
        const auto* u = static_cast<const FrameUpdateContentParams*>(p1);
        // Only the layer of bit 0 is built here, over the outer rect, so the art also covers the
        // border that the insets keep clear of rows.
        if (u && (u->layerMask & 1)) {
            bool mirrorX = false, mirrorY = false;
            PopupSides(frameId, &mirrorX, &mirrorY);
            Rect2f rect = u->outerRect;
            // Exchanging two opposite edges mirrors the art on that axis. It uses the same sides
            // as the insets, so the wide border stays on the side where they leave room.
            if (mirrorX)
                std::swap(rect.x0, rect.x1);
            if (mirrorY)
                std::swap(rect.y0, rect.y1);
            UiCtlArtGrid(frameId, rect, SM_FILE_POPUP, Coord2u{128, 128}, UI_ART_TEX, SM_LAYER_POPUP_ART);
        }
        return 0;
    }
    case FRAME_MSG_RECT_CHANGED:
        if (const auto* rc = static_cast<const FrameMsgRectChanged*>(p1))
            PopupLayout(frameId, rc->clientSize);
        return 0;
    case FRAME_MSG_MEASURE:
        if (const auto* m = static_cast<const FrameMsgMeasure*>(p1))
            *m->result = PopupMeasure(frameId, Coord2f{m->w, m->h});
        return 1;
    case GM_START_MENU_MSG_POPUP_CHOOSE:
        if (const auto* point = static_cast<const Coord2f*>(p1)) {
            const uint32_t item = GmStartMenuPopupHitTest(frameId, *point);
            // A release over a divider or outside the rows sends nothing, and the popup stays
            // open.
            if (item < START_MENU_ITEMS)
                FrameNotifyParent(frameId, GM_START_MENU_NOTIFY_CHOSEN, MenuParam(item), nullptr);
        }
        return 0;
    case GM_START_MENU_MSG_POPUP_HOVER:
        if (const auto* point = static_cast<const Coord2f*>(p1)) {
            const uint32_t item = GmStartMenuPopupHitTest(frameId, *point);
            // Acts only on a change, turning the old row off before the new one on. When the
            // pointer leaves the rows, item is SM_MENU_NO_ITEM: the old row goes dark and no other
            // lights up.
            if (item != p->hot) {
                SetRowHot(frameId, p->hot, false);
                SetRowHot(frameId, item, true);
                p->hot = item;
            }
        }
        return 0;
    case FRAME_MSG_NOTIFY:
        if (p1)
            PopupNotify(hdr, *static_cast<const FrameNotify*>(p1));
        return 0;
    default:
        return UiCtlProc<MenuPopup>(hdr, p1, p2);
    }
}

int GmStartMenuEntryProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    MenuRow* r = GmCtlFind<MenuRow>(hdr);
    // RowMessage hands unknown messages to the base proc and so passes by UiCtlProc, which manages
    // the MenuRow object. Creation and destruction must therefore be sent to it here.
    if (!r || hdr->msgId == FRAME_MSG_DESTROY)
        return UiCtlProc<MenuRow>(hdr, p1, p2);
    return RowMessage(hdr, r, p1, p2);
}

int GmStartMenuIconProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    switch (hdr->msgId) {
    case FRAME_MSG_GET_BASE_CLASS: {
        auto* q = static_cast<FrameBaseQuery*>(p1);
        // The button base supplies the pushed state that IconContent asks for.
        q->baseProc = UiCtlBtnProc;
        *q->styles |= SM_ICON_CLASS_STYLES;
        q->baseCreateParam = nullptr; // no caption
        return 0;
    }
    default:
        break;
    }
    MenuIcon* icon = GmCtlFind<MenuIcon>(hdr);
    // Destruction must go through UiCtlProc, as with rows. Here it also matters for
    // MenuIcon::OnDestroy, which lowers the count that keeps the shared icon images open.
    if (!icon || hdr->msgId == FRAME_MSG_DESTROY)
        return UiCtlProc<MenuIcon>(hdr, p1, p2);
    return IconMessage(hdr, icon, p1, p2);
}
