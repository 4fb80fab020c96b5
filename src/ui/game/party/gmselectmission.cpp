/*
 * Runs a dialog in which the player picks a mission from a list and a foe from a dropdown, then
 * reports both to the parent frame. SmDialog keeps the offered missions and SmFoePanel the foe
 * options, both copied from the PartyInfo list while the frames are created. A selection in the
 * list is forwarded to the foe panel, which shows the mission's name. On confirm, the dialog reads
 * the list's selection, asks the panel for a foe value by message, notifies the parent and then
 * destroys itself. Zero means "random" in both controls and is resolved to a real choice only at
 * confirm.
 */
#include "ui/game/party/gmselectmission.h"

#include "base/rtl/log.h"
#include "base/rtl/math.h"
#include "base/rtl/random.h"
#include "controls/ctldef.h"
#include "controls/ctldropdown.h"
#include "controls/ctlframelist.h"
#include "controls/ctlmarkupctl.h"
#include "controls/ctltext.h"
#include "controls/ctlview.h"
#include "event/frame/frame.h"
#include "event/frame/frameapi.h"
#include "event/frame/frameinput.h"
#include "text/coded.h"
#include "const/const.h"
#include "ui/controls/uictlbtn.h"
#include "ui/controls/uictllist.h"
#include "ui/controls/uictlscroll.h"
#include "ui/controls/uictlthumb.h"
#include "ui/game/controls/gmctlselection.h"
#include "ui/game/screen/gmctlbase.h"

#include <vector>

namespace gmselectmission {

constexpr uint32_t TEXT_FOE_LABEL = 837, TEXT_RANDOM_FOE = 838, TEXT_RANDOM_FOE_DESC = 839,
                   TEXT_RANDOM_MISSION_DESC = 840, TEXT_RANDOM_MISSION = 841, TEXT_CONFIRM = 31436,
                   TEXT_CANCEL = 24;
constexpr uint32_t NAME_TEXT_STYLE = 8;
// Two of these share the value 8 but are read at different levels: NOTIFY_SELECTION on the
// notification the list sends to the dialog, NOTIFY_ITEM_DOUBLE on the entry's notification nested
// in param1.
constexpr uint32_t NOTIFY_CLICK = 6, NOTIFY_ITEM_CLICK = 7, NOTIFY_ITEM_DOUBLE = 8,
                   NOTIFY_SELECTION = 8;
constexpr uint32_t MSG_DESELECTED = 70, MSG_SELECTED = 71;
constexpr float BUTTON_WIDTH = 100, ENTRY_HEIGHT = 100, FOE_HEIGHT = 160;
// Offered as the available size when the dropdown is measured, so that the result is its own
// height and not one limited by the panel.
constexpr float UNBOUNDED = 1.0e30f;

// Per-frame state of the dialog, reached again through GmCtlFind when a notification arrives.
struct SmDialog final : CUiCtl {
    void OnCreate(void* const* record) override;
    void OnLayout(const FrameMsgRectChanged* m) override;

    // Holds neither 0 nor a number at or above MISSIONS. Duplicates are kept, so a mission offered
    // twice counts twice in the random draw.
    std::vector<uint32_t> missions;
};
// Per-frame state of the foe panel. The dialog never touches it directly but goes through the
// GM_SELECT_FOE messages.
struct SmFoePanel final : CUiCtl {
    void OnCreate(void* const* record) override;
    void OnLayout(const FrameMsgRectChanged* m) override;

    // Kept in the order of the dropdown but shifted by one, because dropdown row 0 is the random
    // foe: row 3 is options[2].
    std::vector<PartyInfoEntry> options;
};

// Gives the text id of a mission's name or description, or 0 when the number is out of range or
// the table has no record for it.
uint32_t SmMissionText(uint32_t mission, bool description) {
    const ConstMissionClientData* r = mission < MISSIONS ? ConstMissionGet(mission) : nullptr;
    if (!r)
        return 0;
    return description ? r->description : r->name;
}

// Fills d->missions before the list is built from it. A missing or empty list still yields a
// dialog, with the random entry alone, and SmConfirm then refuses to report a result.
void SmCreateDialog(uint32_t id, SmDialog* d, const PartyInfo* list) {
    if (list && list->values) {
        for (uint32_t i = 0; i < list->valueCount; ++i) {
            // Zero is left out as well, since code 0 in the list is taken by the random entry. An
            // offer of 5, 0, 9 leaves 5 and 9 when both are inside the table.
            const uint32_t m = list->values[i];
            // The offer comes from the server: a mission past the table is left out.
            if (m < MISSIONS && m != 0)
                d->missions.push_back(m);
            else
                LogMsg(LOG_ERROR, "Select mission: offered mission %u left out", m);
        }
    }
    if (d->missions.empty())
        LogMsg(LOG_ERROR, "Select mission: no mission to offer");
    FrameCreate(id, 0x20100, GM_SELECT_MISSION_CHILD_CONFIRM, UiCtlBtnProc,
                const_cast<char16_t*>(TextEncodeId(TEXT_CONFIRM)), nullptr);
    FrameCreate(id, 0x20100, GM_SELECT_MISSION_CHILD_CANCEL, UiCtlBtnProc,
                const_cast<char16_t*>(TextEncodeId(TEXT_CANCEL)), nullptr);
    CtlViewContent content{0x18000, CtlFrameListSelectProc, nullptr};
    const uint32_t view =
        FrameCreate(id, 0x20000, GM_SELECT_MISSION_CHILD_LIST, UiCtlViewProc, &content, nullptr);
    if (view)
        FrameAddClass(view, UiCtlBorderProc, 0);
    // The panel gets the same list pointer and copies the entries during its own creation, so
    // neither frame keeps the pointer afterwards.
    FrameCreate(id, 0x100, GM_SELECT_MISSION_CHILD_FOE, GmSelectMissionFoeProc,
                const_cast<PartyInfo*>(list), nullptr);
    const uint32_t page = view ? CtlViewGetPage(view) : 0;
    if (!page)
        return;
    // The mission number serves both as the item's code, which the selection later returns, and as
    // the creation value read by GmSelectMissionItemProc. The random entry uses 0 for both.
    CtlFrameListAddItem(page, 0, 0, GmSelectMissionItemProc, nullptr);
    for (uint32_t m : d->missions)
        CtlFrameListAddItem(page, 0, m, GmSelectMissionItemProc,
                            reinterpret_cast<void*>(uintptr_t(m)));
}

// Builds the result and closes the dialog. Each early return leaves the dialog open and the parent
// uninformed.
void SmConfirm(uint32_t id, const SmDialog* d) {
    const uint32_t view = FrameGetChild(id, GM_SELECT_MISSION_CHILD_LIST);
    const uint32_t page = view ? CtlViewGetPage(view) : 0;
    uint32_t code = 0;
    if (!page || !CtlFrameListGetSelection(page, &code)) {
        LogMsg(LOG_ERROR, "Select mission: confirmed without a selection");
        return;
    }
    // Must come before the draw below, where the modulo would divide by zero on an empty vector.
    if (d->missions.empty()) {
        LogMsg(LOG_ERROR, "Select mission: confirmed with no mission offered");
        return;
    }
    // Code 0 is replaced by a drawn mission, so the parent never sees the random marker. With
    // missions 5, 9, 12 and a random number of 7, 7 % 3 = 1 picks 9.
    GmSelectMissionResult r{code, 0};
    if (code == 0)
        r.mission = d->missions[RandomUnsigned() % d->missions.size()];
    // The foe panel resolves its own random row and returns 0 when it has no value to give, which
    // stops the confirmation.
    const uint32_t foe = FrameGetChild(id, GM_SELECT_MISSION_CHILD_FOE);
    if (!foe || !FrameSendMsg(foe, GM_SELECT_FOE_MSG_GET_VALUE, nullptr, &r.foe)) {
        LogMsg(LOG_ERROR, "Select mission: no foe option to report");
        return;
    }
    // The result lives on this stack frame, so the parent has to read it during the call. Its
    // handler may also destroy the dialog, hence the validity test before FrameDestroy.
    FrameNotifyParent(id, GM_SELECT_MISSION_NOTIFY_CHOSEN, &r, nullptr);
    if (FrameIsValid(id))
        FrameDestroy(id);
}

// Confirm and cancel can destroy the dialog, and d with it, so nothing may use d after those
// calls.
void SmDialogNotify(uint32_t id, SmDialog* d, const FrameNotify& n) {
    switch (n.code) {
    case GM_SELECT_MISSION_CHILD_CONFIRM:
        if (n.notifyId == NOTIFY_CLICK)
            SmConfirm(id, d);
        break;
    case GM_SELECT_MISSION_CHILD_CANCEL:
        if (n.notifyId == NOTIFY_CLICK)
            FrameDestroy(id);
        break;
    case GM_SELECT_MISSION_CHILD_LIST:
        // An entry's own notification arrives wrapped: the outer one is a click whose param1
        // points to the entry's FrameNotify. A double-click is passed on to the confirm button
        // instead of calling SmConfirm directly.
        if (n.notifyId == NOTIFY_CLICK && n.param1) {
            if (static_cast<const FrameNotify*>(n.param1)->notifyId == NOTIFY_ITEM_DOUBLE)
                if (const uint32_t confirm = FrameGetChild(id, GM_SELECT_MISSION_CHILD_CONFIRM))
                    CtlSendMsg70(confirm);
        } else if (n.notifyId == NOTIFY_SELECTION) {
            // Here param1 is not a pointer to follow but the selected mission number, handed on
            // unchanged to the foe panel, which reads it as an integer.
            if (const uint32_t foe = FrameGetChild(id, GM_SELECT_MISSION_CHILD_FOE))
                FrameSendMsg(foe, GM_SELECT_FOE_MSG_SET_MISSION, n.param1, nullptr);
        }
        break;
    default:
        break;
    }
}

// Skips a child that does not exist and a rect with no room left. The rect goes by pointer because
// placing a child can take its space out of it; callers place siblings in turn within one rect and
// rely on this order.
void SmPlace(uint32_t child, uint32_t flags, Rect2f* margins, FrameMarginsParams* params = nullptr) {
    if (child && MathRectIsValid(*margins))
        FrameLayoutInMargins(child, flags, margins, params);
}

void SmDialogLayout(uint32_t id, const Coord2f& size) {
    Rect2f m{0, 0, size.x, size.y};
    float b = 0;
    // Cancel is placed first and confirm in what remains of the rect. The taller button sets b:
    // heights of 24 and 30 give 30.
    for (uint32_t code : {GM_SELECT_MISSION_CHILD_CANCEL, GM_SELECT_MISSION_CHILD_CONFIRM}) {
        FrameMarginsParams p{0x4, Coord2f{BUTTON_WIDTH, 0}, {}, {}};
        const uint32_t child = FrameGetChild(id, code);
        if (!child || !MathRectIsValid(m))
            continue;
        FrameLayoutInMargins(child, 0x89, &m, &p);
        b = MathMax(b, p.outDims.y);
    }
    // Starts again from the full client area, since the button pass altered m, and reserves the
    // button strip at the bottom. The clamp keeps the strip from exceeding the dialog's height.
    m = Rect2f{0, 0, size.x, size.y};
    FrameMarginsShrink(MathMin(b, size.y), FRAME_MARGINS_BOTTOM, &m);
    // The foe panel goes before the list so that the list receives the space left over.
    SmPlace(FrameGetChild(id, GM_SELECT_MISSION_CHILD_FOE), 0x121, &m);
    SmPlace(FrameGetChild(id, GM_SELECT_MISSION_CHILD_LIST), 0x60, &m);
}

void SmFoeLayout(uint32_t id, const Coord2f& size) {
    // Spacing follows the text height: t = 15 gives a gap g of ceil(7.5) = 8.
    const float t = FrameGetTextHeight(id), g = MathCeil(t * 0.5f);
    Rect2f r{0, 0, size.x, size.y};
    FrameMarginsShrink(g, FRAME_MARGINS_LEFT, &r);
    FrameMarginsShrink(t, FRAME_MARGINS_TOP, &r);
    FrameMarginsShrink(g, FRAME_MARGINS_BOTTOM, &r);
    if (!MathRectIsValid(r))
        return;
    SmPlace(FrameGetChild(id, GM_SELECT_FOE_CHILD_MISSION), 0x114, &r);
    FrameMarginsShrink(g, FRAME_MARGINS_LEFT | FRAME_MARGINS_TOP, &r);
    if (!MathRectIsValid(r))
        return;
    const uint32_t drop = FrameGetChild(id, GM_SELECT_FOE_CHILD_DROP);
    const float d = drop ? FrameMeasure(drop, Coord2f{UNBOUNDED, UNBOUNDED}).y : 0;
    // The label is laid out in a copy one dropdown high, so that it lines up with the dropdown and
    // leaves r untouched. With y0 = 0, y1 = 120 and d = 24, row runs from 96 to 120; a shorter r
    // is used whole.
    Rect2f row = r;
    if (row.y1 - row.y0 > d)
        row.y0 = row.y1 - d;
    float labelWidth = 0;
    if (const uint32_t label = FrameGetChild(id, GM_SELECT_FOE_CHILD_LABEL)) {
        FrameMarginsParams p{};
        FrameLayoutInMargins(label, 0x86, &row, &p);
        labelWidth = p.outDims.x;
    }
    // Takes the label's width off by hand, as only the copy was used for it. A 60 wide label and a
    // gap of 8 move the dropdown 68 in, limited to the width of r.
    FrameMarginsShrink(MathMin(labelWidth + g, r.x1 - r.x0), FRAME_MARGINS_LEFT, &r);
    SmPlace(drop, 0x130, &r);
    FrameMarginsShrink(g, FRAME_MARGINS_LEFT | FRAME_MARGINS_RIGHT | FRAME_MARGINS_TOP, &r);
    SmPlace(FrameGetChild(id, GM_SELECT_FOE_CHILD_DESC), 0x130, &r);
}

// Copies the options first, then builds the dropdown from them, so that rows and vector indices
// stay in step. The panel opens on the random row with the matching description.
void SmCreateFoe(uint32_t id, SmFoePanel* f, const PartyInfo* list) {
    if (list && list->entries)
        for (uint32_t i = 0; i < list->entryCount; ++i)
            f->options.push_back(list->entries[i]);
    if (f->options.empty())
        LogMsg(LOG_ERROR, "Select mission: no foe option offered");
    const uint32_t drop =
        FrameCreate(id, 0x100, GM_SELECT_FOE_CHILD_DROP, UiCtlDropListProc, nullptr, nullptr);
    CtlViewContent content{0, CtlTextMlProc, nullptr};
    const uint32_t desc =
        FrameCreate(id, 0x20100, GM_SELECT_FOE_CHILD_DESC, UiCtlViewProc, &content, nullptr);
    if (const uint32_t label =
            FrameCreate(id, 0x80100, GM_SELECT_FOE_CHILD_LABEL, CtlTextProc, nullptr, nullptr))
        CtlTextSetCodedText(label, TextEncodeId(TEXT_FOE_LABEL));
    if (const uint32_t name =
            FrameCreate(id, 0x80100, GM_SELECT_FOE_CHILD_MISSION, CtlTextProc, nullptr, nullptr))
        FrameSetTextStyle(name, NAME_TEXT_STYLE);
    if (drop) {
        // Has to be the first row: SmFoeDescribe and SmFoeValue both treat row 0 as random and
        // subtract 1 from the others.
        CtlDropListAddItem(drop, TextEncodeId(TEXT_RANDOM_FOE), 0);
        for (const PartyInfoEntry& o : f->options)
            CtlDropListAddItem(drop, TextEncodeId(o.nameText), 0);
        CtlDropListSetSelection(drop, 0);
    }
    if (const uint32_t page = desc ? CtlViewGetPage(desc) : 0)
        CtlTextMlSetCodedText(page, TextEncodeId(TEXT_RANDOM_FOE_DESC));
}

// Shows the description for a dropdown row. A row beyond the options is logged and the previous
// text stays.
void SmFoeDescribe(uint32_t id, const SmFoePanel* f, uint32_t index) {
    uint32_t text = TEXT_RANDOM_FOE_DESC;
    if (index) {
        if (index - 1 >= f->options.size()) {
            LogMsg(LOG_ERROR, "Select mission: foe option %u does not exist", index);
            return;
        }
        text = f->options[index - 1].descText;
    }
    const uint32_t desc = FrameGetChild(id, GM_SELECT_FOE_CHILD_DESC);
    if (const uint32_t page = desc ? CtlViewGetPage(desc) : 0)
        CtlTextMlSetCodedText(page, TextEncodeId(text));
}

// The chosen option's value; false when there is none to choose from.
bool SmFoeValue(uint32_t id, const SmFoePanel* f, uint32_t* value) {
    if (f->options.empty())
        return false;
    const uint32_t drop = FrameGetChild(id, GM_SELECT_FOE_CHILD_DROP);
    const int32_t i = drop ? CtlDropListGetSelection(drop) : 0;
    size_t index;
    // Covers the random row, a missing dropdown and a negative selection alike. The draw is made
    // anew on each call, so two queries can give different foes; SmConfirm asks once and keeps the
    // answer.
    if (i <= 0) {
        index = RandomUnsigned() % f->options.size();
    } else {
        index = size_t(i) - 1;
        if (index >= f->options.size())
            return false;
    }
    *value = f->options[index].value;
    return true;
}

// Builds an entry from four children whose codes the layout and message handling depend on: 0
// highlight, 1 description, 2 name, 3 thumbnail.
void SmItemCreate(uint32_t id, uint32_t mission) {
    // Layer -1 is given to the highlight alone, which shares the entry's full area with the other
    // children.
    if (const uint32_t hl = FrameCreate(id, 0, 0, SelectionHighlightProc, nullptr, nullptr))
        FrameSetLayer(hl, -1);
    const uint32_t descText = mission ? SmMissionText(mission, true) : TEXT_RANDOM_MISSION_DESC;
    CtlViewContent content{0, CtlTextMlProc, const_cast<char16_t*>(TextEncodeId(descText))};
    const uint32_t desc = FrameCreate(id, 0x20100, 1, UiCtlViewProc, &content, nullptr);
    const uint32_t name = FrameCreate(id, 0x80100, 2, CtlTextProc, nullptr, nullptr);
    if (name) {
        CtlTextSetCodedText(
            name, TextEncodeId(mission ? SmMissionText(mission, false) : TEXT_RANDOM_MISSION));
        FrameSetTextStyle(name, NAME_TEXT_STYLE);
    }
    // The thumbnail shows the default picture for mission 0, the random entry.
    uint32_t picture = mission;
    FrameCreate(id, 0x100, 3, UiMissionThumbProc, &picture, nullptr);
    // Mouse presses are handled by the entry itself, not by its children. The description's page
    // is a separate frame outside codes 0 to 3, so it is set on its own below.
    for (uint32_t code = 0; code < 4; ++code)
        if (const uint32_t child = FrameGetChild(id, code))
            FrameSetMouseFlags(child, 0, 0xFFFFFFFFu);
    if (const uint32_t page = desc ? CtlViewGetPage(desc) : 0)
        FrameSetMouseFlags(page, 0, 0xFFFFFFFFu);
}

void SmItemLayout(uint32_t id, const Coord2f& size) {
    const float t = FrameGetTextHeight(id), g = MathCeil(t * 0.5f);
    Rect2f m{0, 0, size.x, size.y};
    SmPlace(FrameGetChild(id, 0), 0x60, &m);
    // The highlight covers the whole entry, so the rect is reset before the thumbnail, name and
    // description divide the area among themselves in that order.
    m = Rect2f{0, 0, size.x, size.y};
    SmPlace(FrameGetChild(id, 3), 0xc4, &m);
    if (!MathRectIsValid(m))
        return;
    FrameMarginsShrink(g, FRAME_MARGINS_LEFT | FRAME_MARGINS_TOP, &m);
    FrameMarginsShrink(t, FRAME_MARGINS_BOTTOM, &m);
    SmPlace(FrameGetChild(id, 2), 0x114, &m);
    if (MathRectIsValid(m))
        FrameMarginsShrink(t, FRAME_MARGINS_TOP, &m);
    SmPlace(FrameGetChild(id, 1), 0x130, &m);
}

// Accepts the offered width and answers with a fixed height: an entry offered a width of 420
// reports 420 by 100.
void SmMeasure(void* p1, float height) {
    if (!p1)
        return;
    const auto* m = static_cast<const FrameMsgMeasure*>(p1);
    if (m->result)
        *m->result = Coord2f{m->w, height};
}

// The creation record's first slot points to a UiMsgPartyInfo, which wraps the list; the foe
// panel's record holds the PartyInfo itself.
void SmDialog::OnCreate(void* const* record) {
    const auto* create = record ? static_cast<const UiMsgPartyInfo*>(record[0]) : nullptr;
    if (!create || !create->info)
        LogMsg(LOG_ERROR, "Select mission: opened without a list");
    SmCreateDialog(FrameId(), this, create ? create->info : nullptr);
}
void SmDialog::OnLayout(const FrameMsgRectChanged* m) {
    if (m)
        SmDialogLayout(FrameId(), m->clientSize);
}

void SmFoePanel::OnCreate(void* const* record) {
    const auto* list = record ? static_cast<const PartyInfo*>(record[0]) : nullptr;
    SmCreateFoe(FrameId(), this, list);
}
void SmFoePanel::OnLayout(const FrameMsgRectChanged* m) {
    if (m)
        SmFoeLayout(FrameId(), m->clientSize);
}

} // namespace gmselectmission

int GmSelectMissionProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    using namespace gmselectmission;
    const uint32_t id = hdr->frameId;
    if (hdr->msgId == FRAME_MSG_NOTIFY) {
        // Notifications are taken here only once the SmDialog exists; before that they fall
        // through to UiCtlProc. The return follows at once because the handler may have destroyed
        // the dialog.
        if (SmDialog* d = GmCtlFind<SmDialog>(hdr)) {
            if (p1)
                SmDialogNotify(id, d, *static_cast<const FrameNotify*>(p1));
            return 0;
        }
    }
    return UiCtlProc<SmDialog>(hdr, p1, p2);
}

int GmSelectMissionItemProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    using namespace gmselectmission;
    const uint32_t id = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE: {
        // The mission number was passed in the pointer slot itself, so it is read as an integer.
        // The range test uses the full width: on a 64-bit build 0x100000001 would narrow to 1, but
        // is caught and shown as the random entry.
        const uintptr_t raw = p1 ? *static_cast<const uintptr_t*>(p1) : 0;
        uint32_t mission = uint32_t(raw);
        if (raw >= MISSIONS) {
            LogMsg(LOG_ERROR, "Select mission: entry for mission %zu shown as the random one",
                   size_t(raw));
            mission = 0;
        }
        SmItemCreate(id, mission);
        break;
    }
    case FRAME_MSG_MOUSE_DOWN:
        if (const auto* m = static_cast<const FrameMsgMouse*>(p1);
            m && m->button == FRAME_MOUSE_BUTTON_LEFT) {
            // A double-click sends both notifications, the plain click first. The click's handler
            // may destroy the entry, so the frame is checked before the second one.
            FrameNotifyParent(id, NOTIFY_ITEM_CLICK, nullptr, nullptr);
            if (FrameIsValid(id) && (m->doubleClick & 1))
                FrameNotifyParent(id, NOTIFY_ITEM_DOUBLE, nullptr, nullptr);
        }
        return 0;
    case FRAME_MSG_MOUSE_OVER:
        if (const uint32_t hl = FrameGetChild(id, 0))
            FrameSendMsg(hl, GM_SELECTION_MSG_SET_HIGHLIGHTED, p1, nullptr);
        break;
    case MSG_DESELECTED:
    case MSG_SELECTED:
        // Both messages share this path, and the comparison supplies the new state: 71 sends 1, 70
        // sends 0.
        if (const uint32_t hl = FrameGetChild(id, 0))
            FrameSendMsg(hl, GM_SELECTION_MSG_SET_SELECTED,
                         reinterpret_cast<void*>(uintptr_t(hdr->msgId == MSG_SELECTED)), nullptr);
        return 1;
    case FRAME_MSG_RECT_CHANGED:
        if (p1)
            SmItemLayout(id, static_cast<const FrameMsgRectChanged*>(p1)->clientSize);
        break;
    case FRAME_MSG_MEASURE:
        SmMeasure(p1, ENTRY_HEIGHT);
        return 0;
    default:
        break;
    }
    return FrameCallBaseProc(hdr, p1, p2);
}

int GmSelectMissionFoeProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    using namespace gmselectmission;
    const uint32_t id = hdr->frameId;
    // No panel object exists until creation has run, so earlier messages, creation among them, go
    // to UiCtlProc.
    SmFoePanel* f = GmCtlFind<SmFoePanel>(hdr);
    if (!f)
        return UiCtlProc<SmFoePanel>(hdr, p1, p2);
    switch (hdr->msgId) {
    case FRAME_MSG_NOTIFY:
        if (const auto* n = static_cast<const FrameNotify*>(p1);
            n && n->code == GM_SELECT_FOE_CHILD_DROP && n->notifyId == NOTIFY_CLICK)
            SmFoeDescribe(id, f, uint32_t(reinterpret_cast<uintptr_t>(n->param1)));
        return 0;
    case GM_SELECT_FOE_MSG_GET_VALUE:
        // The return value tells SmConfirm whether the output was written; on 0 it is left as it
        // was.
        return p2 && SmFoeValue(id, f, static_cast<uint32_t*>(p2)) ? 1 : 0;
    case GM_SELECT_FOE_MSG_SET_MISSION: {
        const uint32_t m = uint32_t(reinterpret_cast<uintptr_t>(p1));
        // Mission 0 shows the random mission's title, matching the list's first entry.
        uint32_t text = TEXT_RANDOM_MISSION;
        if (m)
            text = SmMissionText(m, false);
        if (const uint32_t name = FrameGetChild(id, GM_SELECT_FOE_CHILD_MISSION))
            CtlTextSetCodedText(name, TextEncodeId(text));
        return 1;
    }
    case FRAME_MSG_MEASURE:
        SmMeasure(p1, FOE_HEIGHT);
        return 0;
    default:
        break;
    }
    return UiCtlProc<SmFoePanel>(hdr, p1, p2);
}
