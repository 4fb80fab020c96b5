/*
 * Builds a drop-down menu from a button and a list that exists only while the menu is open, with
 * classes for its entries and dividers. A press creates the list and asks the parent to fill it,
 * which the parent does with add messages. A click on an entry goes up through the list to the
 * menu, which closes the list and reports the entry's user data to its parent. The presence of the
 * list child is the only record of the open state. A mark in the button's user data lasts from
 * closing until the next render tick.
 */
#include "ui/controls/uictldrop.h"

#include "base/rtl/log.h"
#include "base/util/file.h"
#include "controls/ctlframelist.h"
#include "controls/ctlprogress.h"
#include "controls/ctltext.h"
#include "event/frame/frame_seams.h"
#include "event/frame/frameapi.h"
#include "event/frame/framecontent.h"
#include "event/frame/frameinput.h"
#include "ui/controls/uictlart.h"
#include "ui/controls/uictltip.h"
#include "ui/root/uiart.h"

namespace {
namespace uictldrop {

constexpr uint32_t BUTTON_STYLES = FRAME_STYLE_FILL_PARENT;
constexpr uint32_t LIST_STYLES = 0x4028;
constexpr uint32_t LIST_ANCHOR = 18;
constexpr uint32_t ENTRY_CODE = 0;
constexpr uint32_t SEPARATOR_CODE = 1;

// Button user data: the list was just closed, so the press that closed it must not reopen it.
constexpr uintptr_t BUTTON_CLOSING = 1;

void* W(uintptr_t v) {
    return reinterpret_cast<void*>(v);
}

uint32_t List(uint32_t menu) {
    return FrameGetChild(menu, UI_DROPMENU_CODE_LIST);
}

// Does nothing when no list is open. Destroying the list comes back to the menu as
// FRAME_NOTIFY_DESTROYING, where OnListNotify marks the button, so no marking is needed here.
void CloseList(uint32_t menu) {
    if (const uint32_t list = List(menu))
        FrameDestroy(list);
}

void OpenList(uint32_t menu) {
    if (List(menu)) {
        LogMsg(LOG_ERROR, "Drop menu: the list is already open");
        return;
    }
    const uint32_t list =
        FrameCreate(menu, LIST_STYLES, UI_DROPMENU_CODE_LIST, CtlFrameListProc, nullptr, nullptr);
    if (!list)
        return;
    FrameAddClass(list, UiCtlTipProc, 0);
    FrameSetRectAnchored(list, Coord2f{0, 0}, Coord2f{0, 0}, LIST_ANCHOR);
    // Sent last, because the parent answers by adding entries and AddEntry refuses them while
    // there is no list.
    FrameNotifyParent(menu, UI_DROPMENU_NOTIFY_FILL, nullptr, nullptr);
}

// A press opens the list and a release closes it. While the button is marked, a press opens
// nothing and is answered with the same null SET message that the button gets when the list is
// destroyed.
void OnButtonNotify(uint32_t menu, uint32_t button, uint32_t notifyId) {
    if (notifyId == UI_DROPMENU_BTN_NOTIFY_RELEASE) {
        CloseList(menu);
    } else if (notifyId == UI_DROPMENU_BTN_NOTIFY_PRESS) {
        if (FrameGetUserData(button) == BUTTON_CLOSING)
            FrameSendMsg(button, UI_DROPMENU_BTN_MSG_SET, nullptr, nullptr);
        else
            OpenList(menu);
    }
}

void OnListNotify(uint32_t menu, uint32_t button, const FrameNotify& n) {
    if (n.notifyId == FRAME_NOTIFY_DESTROYING) {
        if (button) {
            FrameSetUserData(button, BUTTON_CLOSING);
            FrameSendMsg(button, UI_DROPMENU_BTN_MSG_SET, nullptr, nullptr);
        }
        // The tick handler in UiCtlDropMenuProc clears the mark. Without this registration the
        // mark would stay and later presses could not open the list.
        FrameRegisterMsg(menu, FRAME_MSG_RENDER_TICK);
    } else if (n.notifyId == CTL_FRAMELIST_NOTIFY_ITEM && n.param1) {
        // The list hands on the entry's own notification in param1; only FRAME_NOTIFY_EX from an
        // entry that still exists counts as a choice.
        const auto& item = *static_cast<const FrameNotify*>(n.param1);
        if (item.notifyId != FRAME_NOTIFY_EX || !FrameIsValid(item.frameId))
            return;
        // A disabled entry sends nothing, but the list is the judge of what it holds.
        if (!FrameIsEnabled(item.frameId))
            return;
        // Read before CloseList, because the entry is destroyed along with the list. The parent is
        // told last, when the menu is already closed.
        const uintptr_t userData = FrameGetUserData(item.frameId);
        CloseList(menu);
        FrameNotifyParent(menu, UI_DROPMENU_NOTIFY_CHOSEN, UiDropMenuChosenParam(userData),
                          nullptr);
    }
}

void AddEntry(uint32_t menu, const UiDropMenuEntryRecord* record, bool enabled) {
    const uint32_t list = List(menu);
    if (!list) {
        LogMsg(LOG_ERROR, "Drop menu: an entry added while the list is closed");
        return;
    }
    if (!record) {
        LogMsg(LOG_ERROR, "Drop menu: an entry without a record");
        return;
    }
    const FrameProc proc =
        record->create.entryProc ? record->create.entryProc : UiCtlDropMenuEntryProc;
    // The create record is passed on by address, so a class named in entryProc gets the same
    // UiDropMenuEntryCreate as the default class.
    const uint32_t entry =
        CtlFrameListAddItem(list, enabled ? 0u : uint32_t(FRAME_STYLE_DISABLED), ENTRY_CODE, proc,
                            const_cast<UiDropMenuEntryCreate*>(&record->create));
    // Set once the entry exists, so an entry class can't rely on its user data while it handles
    // FRAME_MSG_CREATE.
    if (entry && FrameIsValid(entry))
        FrameSetUserData(entry, record->userData);
}

void AddSeparator(uint32_t menu, FrameProc proc) {
    const uint32_t list = List(menu);
    if (!list) {
        LogMsg(LOG_ERROR, "Drop menu: a separator added while the list is closed");
        return;
    }
    CtlFrameListAddItem(list, 0, SEPARATOR_CODE, proc ? proc : UiCtlDividerProc, nullptr);
}

// ---- entries

constexpr uint32_t ENTRY_CODE_ICON = 0;
constexpr uint32_t ENTRY_CODE_TEXT = 1;
constexpr uint32_t ICON_STYLES = 0x1300;
constexpr uint32_t TEXT_STYLES = 0xA0200;
constexpr uint32_t TEXT_EFFECTS = 64;
constexpr uint32_t COLOR_DISABLED = 0xFFA0A0A0;
constexpr uint32_t COLOR_OVER = 0xFFFFEAB8;
constexpr uint32_t COLOR_NORMAL = 0xFFF0F0F0;
constexpr uint32_t ICON_MSG_HIGHLIGHT = 70;
constexpr uint32_t ICON_PLACEMENT =
    FRAME_MARGINS_LEFT | FRAME_MARGINS_CENTER | FRAME_MARGINS_CONSUME_WIDTH;
constexpr uint32_t TEXT_PLACEMENT = FRAME_MARGINS_FILL_WIDTH | FRAME_MARGINS_FILL_HEIGHT;
// Serves all four sides: EntryPlace takes it at the left and right, and FRAME_MSG_GET_INSETS
// returns it for the other two.
constexpr float ENTRY_EDGE = 2;
constexpr float ICON_GAP = 4;

// Takes the state as arguments, because the enable and mouse messages carry the new state
// themselves. Disabled wins over the mouse: such an entry keeps COLOR_DISABLED and an unlit icon
// under the pointer. The invalidation gets the selection frame drawn anew in
// FRAME_MSG_UPDATE_CONTENT.
void Recolor(uint32_t entry, bool enabled, bool over) {
    if (const uint32_t text = FrameGetChild(entry, ENTRY_CODE_TEXT)) {
        const uint32_t color = !enabled ? COLOR_DISABLED : over ? COLOR_OVER : COLOR_NORMAL;
        CtlTextSetColor(text, &color);
    }
    if (const uint32_t icon = FrameGetChild(entry, ENTRY_CODE_ICON))
        FrameSendMsg(icon, ICON_MSG_HIGHLIGHT, W(enabled && over ? 1 : 0), nullptr);
    FrameInvalidateContent(entry);
}

bool MouseOver(uint32_t entry) {
    return FrameGetState(entry) & FRAME_STATE_MOUSE_OVER;
}

void EntryCreate(uint32_t entry, const UiDropMenuEntryCreate* c) {
    if (!c) {
        LogMsg(LOG_ERROR, "Drop menu entry: no create record");
        return;
    }
    if (c->iconProc)
        FrameCreate(entry, ICON_STYLES, ENTRY_CODE_ICON, c->iconProc, c->iconParam, nullptr);
    if (c->text) {
        const uint32_t text =
            FrameCreate(entry, TEXT_STYLES, ENTRY_CODE_TEXT, CtlTextProc, nullptr, nullptr);
        if (text) {
            CtlTextSetCodedText(text, c->text);
            CtlTextSetEffects(text, TEXT_EFFECTS);
        }
    }
    // Comes after the children are made, since it colours them; an entry added as disabled gets
    // COLOR_DISABLED here.
    Recolor(entry, FrameIsEnabled(entry), MouseOver(entry));
}

// Icon at the left, the text filling the rest: laid out, or measured into occupied.
void EntryPlace(uint32_t entry, Coord2f size, Coord2f* occupied) {
    // Measuring and layout share these steps, so the two agree. At scale 1 and a width of 100, the
    // edges leave 2 to 98; an icon 16 wide moves the left side to 18 and the gap moves it to 22.
    Rect2f m{0, 0, size.x, size.y};
    const uint32_t icon = FrameGetChild(entry, ENTRY_CODE_ICON);
    const uint32_t text = FrameGetChild(entry, ENTRY_CODE_TEXT);
    auto shrink = [&](float amount, uint32_t flags) {
        if (occupied)
            FrameMarginsConsume(amount, flags, &m, occupied);
        else
            FrameMarginsShrink(amount, flags, &m);
    };
    auto place = [&](uint32_t child, uint32_t flags) {
        if (!child)
            return;
        if (occupied)
            FrameMeasureInMargins(child, flags, &m, occupied, nullptr);
        else
            FrameLayoutInMargins(child, flags, &m, nullptr);
    };
    shrink(ENTRY_EDGE, FRAME_MARGINS_LEFT | FRAME_MARGINS_RIGHT);
    place(icon, ICON_PLACEMENT);
    // The gap is taken without an icon too, so text alone starts at 2 + 4 = 6.
    shrink(ICON_GAP, FRAME_MARGINS_LEFT);
    place(text, TEXT_PLACEMENT);
}

// ---- divider

constexpr uint32_t ART_THICK = 294789;
constexpr uint32_t ART_THIN = 143760;
constexpr uint32_t ART_THIN_2 = 329728;
// Must agree with the 0x1 tested in DividerContent, which is the mask bit of layer 0.
constexpr unsigned DIVIDER_LAYER = 0;

// The thin arts are a line of 32 x 4 pixels of which the top row is drawn. A vertical divider
// builds its line in the rect turned a quarter (width and height exchanged) and turns the model
// back into its own rect.
void DividerContent(uint32_t id, const FrameUpdateContentParams& p) {
    if (!(p.layerMask & 0x1))
        return;
    // A vertical rect from (10, 20) to (11, 120) becomes (20, -11) to (120, -10), which is 100
    // wide and 1 high like a horizontal line.
    Rect2f r = p.outerRect;
    const bool vertical = FrameTestStyles(id, UI_DIVIDER_STYLE_VERTICAL);
    if (vertical)
        r = Rect2f{r.y0, -r.x1, r.y1, -r.x0};
    // A model is asked for only when it has to be turned; a horizontal divider passes null and has
    // nothing to release.
    FrameModel* model = nullptr;
    FrameModel** out = vertical ? &model : nullptr;
    char16_t path[FILE_ID_PATH_CHARS];
    if (FrameTestStyles(id, UI_DIVIDER_STYLE_THICK)) {
        FileIdToPath(ART_THICK, path);
        // The grid runs past the rect by 7 at one end and 8 at the other, so a length of 100 is
        // drawn 115 long. A vertical divider's rect is already turned here, so this too is along
        // its length.
        FrameSetLayerArtGrid(id, Rect2f{r.x0 - 7, r.y0, r.x1 + 8, r.y1}, FrameInsets{5, 0, 5, 0},
                             path, Coord2u{32, 16}, UI_ART_TEX.op, UI_ART_TEX.flags, DIVIDER_LAYER,
                             out);
    } else {
        FileIdToPath(FrameTestStyles(id, UI_DIVIDER_STYLE_THIN_2) ? ART_THIN_2 : ART_THIN, path);
        FrameSetLayerArt(id, r, path, Coord2u{32, 4}, Coord2u{0, 0}, Coord2u{32, 1}, UI_ART_TEX.op,
                         UI_ART_TEX.flags, DIVIDER_LAYER, out);
    }
    if (model) {
        CtlProgressRotateModels(1, &model);
        FrameRendererGet().modelRelease(model);
    }
}

// Space around the line, which grows with the scale. A thin horizontal divider takes 3 + 1 + 4 = 8
// across at scale 1 and 16 at scale 2; a thick one gets no extra space.
FrameInsets DividerInsets(uint32_t id) {
    const float s = FrameGetScale();
    if (FrameTestStyles(id, UI_DIVIDER_STYLE_THICK))
        return FrameInsets{0, 0, 0, 0};
    if (FrameTestStyles(id, UI_DIVIDER_STYLE_VERTICAL))
        return FrameInsets{3 * s, 0, 3 * s, 0};
    return FrameInsets{0, 3 * s, 0, 4 * s};
}

// Replaces only the size across the line. The length stays as it came in through m.result, so the
// sender must have set it.
Coord2f DividerMeasure(uint32_t id, Coord2f result) {
    const float s = FrameGetScale();
    const float thickness = FrameTestStyles(id, UI_DIVIDER_STYLE_THICK) ? 12 * s : s;
    if (FrameTestStyles(id, UI_DIVIDER_STYLE_VERTICAL))
        result.x = thickness;
    else
        result.y = thickness;
    return result;
}

} // namespace uictldrop
} // namespace

// Cases that break go on to FrameCallBaseProc, while the menu's own messages return without it.
// The button can be missing after a failed create, so its uses are guarded.
int UiCtlDropMenuProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    using namespace uictldrop;
    const uint32_t menu = hdr->frameId;
    // Class-wide messages come without a frame.
    const uint32_t button = menu ? FrameGetChild(menu, UI_DROPMENU_CODE_BUTTON) : 0;
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE: {
        // p1 points at the pointer that was given to FrameCreate, hence the double step; either
        // level may be null.
        const auto* c =
            p1 ? static_cast<const UiDropMenuCreate*>(*static_cast<void* const*>(p1)) : nullptr;
        if (!c || !c->buttonProc) {
            LogMsg(LOG_ERROR, "Drop menu: no button class given");
            break;
        }
        FrameCreate(menu, BUTTON_STYLES, UI_DROPMENU_CODE_BUTTON, c->buttonProc, c->buttonParam,
                    nullptr);
        break;
    }
    case FRAME_MSG_ENABLE: {
        const bool enable = p1 != nullptr;
        // Closing the list also marks the button through OnListNotify. Enabling only passes the
        // state on and opens nothing.
        if (!enable)
            CloseList(menu);
        if (button)
            FrameEnable(button, enable);
        break;
    }
    case FRAME_MSG_NOTIFY: {
        // The sender decides which handler runs. The test of n.frameId is needed because List
        // returns 0 while the menu is closed, which would match a notification without a frame.
        const auto& n = *static_cast<const FrameNotify*>(p1);
        if (button && n.frameId == button)
            OnButtonNotify(menu, button, n.notifyId);
        else if (n.frameId && n.frameId == List(menu))
            OnListNotify(menu, button, n);
        break;
    }
    case FRAME_MSG_MEASURE:
        // The menu measures as its button does; an open list doesn't count. Without a button the
        // result is left untouched.
        if (button) {
            const auto& m = *static_cast<const FrameMsgMeasure*>(p1);
            *m.result = FrameMeasure(button, Coord2f{m.w, m.h});
        }
        return 1;
    case FRAME_MSG_RENDER_TICK:
        // One tick is enough: the mark goes and the menu stops listening until the next close
        // registers it again.
        if (button)
            FrameSetUserData(button, 0);
        FrameUnregisterMsg(menu, FRAME_MSG_RENDER_TICK);
        break;
    case UI_DROPMENU_MSG_ADD_ENTRY:
    case UI_DROPMENU_MSG_ADD_ENTRY_DISABLED:
        AddEntry(menu, static_cast<const UiDropMenuEntryRecord*>(p1),
                 hdr->msgId == UI_DROPMENU_MSG_ADD_ENTRY);
        return 1;
    case UI_DROPMENU_MSG_ADD_SEPARATOR:
        AddSeparator(menu, reinterpret_cast<FrameProc>(p1));
        return 1;
    case UI_DROPMENU_MSG_GET_BUTTON:
        if (p1)
            *static_cast<uint32_t*>(p1) = button;
        else
            LogMsg(LOG_ERROR, "Drop menu: no place for the button id");
        return 1;
    case UI_DROPMENU_MSG_REFILL:
        // The list stays open and is filled again through the same notification as in OpenList. A
        // closed menu needs nothing, as opening it asks for a fill anyway.
        if (const uint32_t list = List(menu)) {
            FrameSendMsg(list, CTL_FRAMELIST_MSG_CLEAR, nullptr, nullptr);
            FrameNotifyParent(menu, UI_DROPMENU_NOTIFY_FILL, nullptr, nullptr);
        }
        return 1;
    case UI_DROPMENU_MSG_BUTTON:
        return button ? FrameSendMsg(button, UI_DROPMENU_BTN_MSG_FORWARD, p1, p2) : 0;
    default:
        break;
    }
    return FrameCallBaseProc(hdr, p1, p2);
}

// Shows one entry and turns a left click into FRAME_NOTIFY_EX to its parent, the list, from where
// it reaches OnListNotify. Hover and enabled state come from the frame or the message and are not
// stored here.
int UiCtlDropMenuEntryProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    using namespace uictldrop;
    const uint32_t entry = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE:
        EntryCreate(entry,
                    p1 ? static_cast<const UiDropMenuEntryCreate*>(*static_cast<void* const*>(p1))
                       : nullptr);
        break;
    case FRAME_MSG_UPDATE_CONTENT: {
        const auto& p = *static_cast<const FrameUpdateContentParams*>(p1);
        if (p.layerMask & 0x1)
            UiArtSetSelectionFrame(entry, p.outerRect, 0, false,
                                   MouseOver(entry) && FrameIsEnabled(entry), nullptr);
        break;
    }
    case FRAME_MSG_ENABLE:
        Recolor(entry, p1 != nullptr, MouseOver(entry));
        break;
    case FRAME_MSG_MOUSE_OVER:
        Recolor(entry, FrameIsEnabled(entry), p1 != nullptr);
        break;
    case FRAME_MSG_GET_INSETS:
        *static_cast<FrameInsets*>(p2) = FrameInsets{0, ENTRY_EDGE, 0, ENTRY_EDGE};
        return 0;
    case FRAME_MSG_MOUSE_UP: {
        const auto& m = *static_cast<const FrameMsgMouse*>(p1);
        // The release counts only with the pointer still over the entry, so moving away before
        // letting go chooses nothing.
        if (m.button == FRAME_MOUSE_BUTTON_LEFT && m.over && FrameIsEnabled(entry))
            FrameNotifyParent(entry, FRAME_NOTIFY_EX, nullptr, nullptr);
        break;
    }
    case FRAME_MSG_RECT_CHANGED:
        EntryPlace(entry, static_cast<const FrameMsgRectChanged*>(p1)->clientSize, nullptr);
        break;
    case FRAME_MSG_MEASURE: {
        const auto& m = *static_cast<const FrameMsgMeasure*>(p1);
        Coord2f occupied{0, 0};
        EntryPlace(entry, Coord2f{m.w, m.h}, &occupied);
        *m.result = occupied;
        return 1;
    }
    default:
        break;
    }
    return FrameCallBaseProc(hdr, p1, p2);
}

int UiCtlDividerProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    using namespace uictldrop;
    const uint32_t id = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE:
        // Clears all mouse flags, so a divider between entries takes no mouse input.
        FrameSetMouseFlags(id, 0, ~0u);
        break;
    case FRAME_MSG_UPDATE_CONTENT:
        DividerContent(id, *static_cast<const FrameUpdateContentParams*>(p1));
        break;
    case FRAME_MSG_GET_INSETS:
        *static_cast<FrameInsets*>(p2) = DividerInsets(id);
        return 0;
    case FRAME_MSG_MEASURE: {
        const auto& m = *static_cast<const FrameMsgMeasure*>(p1);
        *m.result = DividerMeasure(id, *m.result);
        return 1;
    }
    default:
        break;
    }
    return FrameCallBaseProc(hdr, p1, p2);
}
