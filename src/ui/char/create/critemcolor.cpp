/*
 * Lets the player dye the head, torso, legs, hands and feet of the new character and switch the
 * helm on or off. Each row shows the item's icon, a dye picker and, for the head, a checkbox, and
 * knows nothing of the creation context. It reports to its group by notification; the group alone
 * writes to the context. In the other direction the group hears the context's broadcasts and sends
 * the rows their items and colours. A pick travels as an index into the dye list, which both sides
 * read from the same service. Profession and head item decide which layout form is used.
 */
#include "ui/char/create/critemcolor.h"

#include "base/rtl/log.h"
#include "base/util/file.h"
#include "controls/ctlbutton.h"
#include "controls/ctltext.h"
#include "event/frame/frameapi.h"
#include "event/frame/frameinput.h"
#include "text/coded.h"
#include "const/constchar.h"
#include "game/item/itcli.h"
#include "game/mission/mscliapi.h"
#include "ui/controls/uictlbtn.h"
#include "ui/controls/uictlinstance.h"
#include "ui/controls/uictltip.h"
#include "ui/char/create/crcontext.h"
#include "ui/game/controls/uictlcolorpick.h"
#include "ui/game/items/controls/uictlitemimage.h"
#include "ui/root/uiutil.h"

#include <vector>

namespace {
namespace critemcolor {

constexpr uint32_t SOUND_CLICK = 175330;
// The five labels have consecutive text ids in slot order, so the feet, slot 4, use 0x185.
constexpr uint32_t TEXT_LABEL_FIRST = 0x181;
constexpr uint32_t TEXT_SHOW_HEAD = 409;
constexpr uint32_t LABEL_TEXT_STYLE = 8;
constexpr uint32_t LABEL_COLOR = 0xFFFFEAB8;
constexpr uint32_t LABEL_EFFECTS = 16;
constexpr uint32_t PICKER_STYLES = 256;
constexpr uint32_t PICKER_ROWS = 2;
constexpr uint32_t HELM_STYLES = CTLBTN_STYLE_CHECKBOX;
constexpr uint32_t ICON_STYLE = 2;
// A head item of either category cannot be dyed here: SetItem hides the picker for it.
constexpr uint32_t HAT_CATEGORY_A = 6, HAT_CATEGORY_B = 9;
// The same two numbers as the categories above, but compared with the profession; the pairs are
// not interchangeable.
constexpr uint32_t PROFESSION_NO_HELM_A = 6, PROFESSION_NO_HELM_B = 9;
constexpr float OPACITY_MAIN = 1.0f, OPACITY_OTHER = 0.1f, HOVER_FADE = 0.25f;
constexpr const char16_t* ROW_NAMES[CR_COLOR_ROWS] = {u"Head", u"Torso", u"Legs", u"Hands",
                                                      u"Feet"};
constexpr const char16_t* LABEL_NAMES[CR_COLOR_ROWS] = {u"HeadLabel", u"TorsoLabel", u"LegsLabel",
                                                        u"HandsLabel", u"FeetLabel"};
constexpr const char16_t* FORM_PICK = u"CharCreate-ItemColorPick";
constexpr const char16_t* FORM_PICK_HEAD = u"CharCreate-ItemColorPickHead";
constexpr const char16_t* FORM_NO_HELM_COLOR = u"CharCreate-ItemColorNoHelmColor";
// The dye list is read until its end marker; the bound only stops a runaway table.
constexpr uint32_t DYES_MAX = GM_CTL_COLOR_PICK_MAX;

const CrItemColorProcs s_defaults = {
    .DyeChoice = ConstItemColorGetChoice,
    .ItemCategory = ItemCliGetItemCategory,
    .PlaySound = UiPlaySoundFile,
    .itemImageProc = GmCtlItemImageProc,
    .colorPickProc = GmCtlColorPickProc,
};
// Never null, since CrItemColorInstall replaces null by the defaults.
const CrItemColorProcs* s_procs = &s_defaults;
const CrItemColorProcs& Svc() {
    return *s_procs;
}

void* Word(uintptr_t value) {
    return reinterpret_cast<void*>(value);
}
bool NoHelmProfession(uint32_t profession) {
    return profession == PROFESSION_NO_HELM_A || profession == PROFESSION_NO_HELM_B;
}
// A dye's place in the list is the index it has in DyeChoice, which is how the group turns a
// picked index back into a dye. Choices 5, 6, 0 give the list {5, 6}.
std::vector<uint32_t> Dyes() {
    std::vector<uint32_t> dyes;
    for (uint32_t i = 0; i < DYES_MAX; ++i) {
        const uint32_t dye = Svc().DyeChoice(i);
        if (!dye)
            break;
        dyes.push_back(dye);
    }
    return dyes;
}

class CRow : public CUiCtl {
  public:
    void OnCreate(void* const* record) override {
        // The slot number itself is packed into the create parameter; it is not a pointer to
        // follow, and null means slot 0.
        m_slot = uint32_t(reinterpret_cast<uintptr_t>(record[0]));
        if (m_slot >= CR_COLOR_ROWS) {
            LogMsg(LOG_ERROR, "UI: item-colour row for slot %u", unsigned(m_slot));
            // The row is still built, as a head row, so m_slot is always below CR_COLOR_ROWS.
            m_slot = 0;
        }
        const uint32_t frame = FrameId();
        GmCtlItemImageCreate icon{ICON_STYLE, 0, 0, 0};
        if (const uint32_t image = FrameCreate(frame, 0, CR_COLOR_ROW_CHILD_ICON,
                                               Svc().itemImageProc, &icon, u"ItemIcon"))
            FrameSetMouseFlags(image, 0, ~0u);
        // Kept in the row because SetColor later looks up a colour's place in it; filled before
        // the picker's record takes its address and size.
        m_dyes = Dyes();
        GmCtlColorPickCreate pick{m_dyes.data(), 0, 0, uint32_t(m_dyes.size()), PICKER_ROWS, -1};
        FrameCreate(frame, PICKER_STYLES, CR_COLOR_ROW_CHILD_PICKER, Svc().colorPickProc, &pick,
                    u"Colors");
        // The head row alone gets the checkbox. OnNotify finds out by looking for this child
        // instead of testing the slot again.
        if (m_slot == 0) {
            FrameCreate(frame, HELM_STYLES, CR_COLOR_ROW_CHILD_HELM, UiCtlBtnProc,
                        const_cast<char16_t*>(TextEncodeId(TEXT_SHOW_HEAD)), u"ShowHead");
            FrameApplyForm(frame, FORM_PICK_HEAD);
        } else {
            FrameApplyForm(frame, FORM_PICK);
        }
        // Brings the message that empties the icon through ClearItem.
        FrameRegisterMsg(frame, UI_MSG_MISSION_GAME);
    }
    void OnNotify(const FrameNotify* n) override {
        if (!n)
            return;
        const uint32_t frame = FrameId();
        if (n->code == CR_COLOR_ROW_CHILD_PICKER &&
            n->notifyId == GM_CTL_COLOR_PICK_NOTIFY_PICKED) {
            // Lives on the stack for the length of the call, so the parent has to use it before it
            // returns. The group does.
            CrColorPick pick{m_slot, uint32_t(reinterpret_cast<uintptr_t>(n->param1))};
            FrameNotifyParent(frame, CR_COLOR_ROW_NOTIFY_COLOR, &pick, nullptr);
            // Dyeing the head shows the helm.
            if (const uint32_t helm = FrameGetChild(frame, CR_COLOR_ROW_CHILD_HELM)) {
                // The box is set to match and the parent told separately, so the helm option does
                // not hang on the checkbox reporting a change made by message.
                FrameSendMsg(helm, CTLBTN_MSG_SET_CHECKED, Word(1), nullptr);
                FrameNotifyParent(frame, CR_COLOR_ROW_NOTIFY_HELM, Word(1), nullptr);
            }
        } else if (n->code == CR_COLOR_ROW_CHILD_HELM && (n->notifyId == CTLBTN_NOTIFY_CHECKED ||
                                                          n->notifyId == CTLBTN_NOTIFY_UNCHECKED)) {
            Svc().PlaySound(SOUND_CLICK);
            FrameNotifyParent(frame, CR_COLOR_ROW_NOTIFY_HELM,
                              Word(n->notifyId == CTLBTN_NOTIFY_CHECKED ? 1 : 0), nullptr);
        }
    }
    // Takes a dye, while the picker wants its place: with the list {5, 6}, colour 6 selects entry
    // 1. A colour that is not in the list leaves the selection alone.
    void SetColor(uint32_t color) {
        for (uint32_t i = 0; i < m_dyes.size(); ++i)
            if (m_dyes[i] == color) {
                if (const uint32_t picker = FrameGetChild(FrameId(), CR_COLOR_ROW_CHILD_PICKER))
                    FrameSendMsg(picker, GM_CTL_COLOR_PICK_MSG_SELECT, Word(i), nullptr);
                return;
            }
    }
    // Shows an item in the icon and fits the row to it; 0 empties the icon and leaves the picker
    // visible.
    void SetItem(uint32_t item) {
        const uint32_t frame = FrameId();
        if (const uint32_t icon = FrameGetChild(frame, CR_COLOR_ROW_CHILD_ICON)) {
            GmCtlItemImageItem shown{0, item, 0};
            FrameSendMsg(icon, GM_CTL_ITEM_MSG_SET_ITEM, &shown, nullptr);
        }
        bool picker = true;
        // The category matters for an actual head item only; other rows and an empty head keep
        // their picker.
        if (m_slot == 0 && item) {
            const uint32_t category = Svc().ItemCategory(item);
            picker = category != HAT_CATEGORY_A && category != HAT_CATEGORY_B;
        }
        if (const uint32_t child = FrameGetChild(frame, CR_COLOR_ROW_CHILD_PICKER))
            FrameShow(child, picker);
        // The form has to agree with the picker's visibility: without picker the form without helm
        // colour, else the one for the head or for the other rows.
        FrameApplyForm(frame, !picker       ? FORM_NO_HELM_COLOR
                              : m_slot == 0 ? FORM_PICK_HEAD
                                            : FORM_PICK);
        FrameInvalidateLayout(frame);
    }
    void Refresh() {
        if (const uint32_t icon = FrameGetChild(FrameId(), CR_COLOR_ROW_CHILD_ICON))
            FrameInvalidateContent(icon);
    }
    // Empties the icon only; the picker, its selection and the form stay as they are.
    void ClearItem() {
        if (const uint32_t icon = FrameGetChild(FrameId(), CR_COLOR_ROW_CHILD_ICON)) {
            GmCtlItemImageItem none{0, 0, 0};
            FrameSendMsg(icon, GM_CTL_ITEM_MSG_SET_ITEM, &none, nullptr);
        }
    }

  private:
    uint32_t m_slot = 0;
    std::vector<uint32_t> m_dyes;
};

// Holds the rows under child codes 0 to 4, equal to their slots, so the code in a row's
// notification tells the slot. The labels have a range of codes of their own.
class CGroup : public CUiCtl {
  public:
    void OnCreate(void* const* record) override {
        m_context = static_cast<CCharCreateContext*>(record[0]);
        if (!m_context)
            LogMsg(LOG_ERROR, "UI: the item-colour group made without its context");
        const uint32_t frame = FrameId();
        for (uint32_t slot = 0; slot < CR_COLOR_ROWS; ++slot) {
            if (const uint32_t row =
                    FrameCreate(frame, 0, slot, CrItemColorRowProc, Word(slot), ROW_NAMES[slot])) {
                FrameAddClass(row, UiCtlTipProc, 0);
                // Without a context the rows are still made, but they get neither colour nor item.
                if (m_context) {
                    FrameSendMsg(row, CR_COLOR_ROW_MSG_SET_COLOR,
                                 Word(m_context->GetSlotColor(slot)), nullptr);
                    FrameSendMsg(row, CR_COLOR_ROW_MSG_SET_ITEM, Word(m_context->GetSlotItem(slot)),
                                 nullptr);
                }
            }
            if (const uint32_t label =
                    FrameCreate(frame, 0, CR_COLOR_CHILD_LABEL_FIRST + slot, CtlTextProc,
                                const_cast<char16_t*>(TextEncodeId(TEXT_LABEL_FIRST + slot)),
                                LABEL_NAMES[slot])) {
                FrameSetTextStyle(label, LABEL_TEXT_STYLE);
                CtlTextSetColor(label, &LABEL_COLOR);
                CtlTextSetEffects(label, LABEL_EFFECTS);
            }
        }
        // Needs the rows to exist. It sets the opacity at once, while hovering fades it.
        ApplyOpacity();
        FrameRegisterMsg(frame, CR_MSG_SEX);
        FrameRegisterMsg(frame, CR_MSG_SLOT_ITEM);
        FrameRegisterMsg(frame, CR_MSG_PROFESSION);
        FrameRegisterMsg(frame, FRAME_MSG_HOVER_FRAME);
        FrameApplyForm(frame, CrItemColorGroupForm(Profession()));
    }
    // The hovered row comes forward and the others dim; moving within a row changes nothing.
    void Hovered(uint32_t hovered) {
        const uint32_t frame = FrameId();
        // CR_COLOR_ROWS stands for no row. The frame under the mouse may lie deep inside a row,
        // such as a part of its picker, so each row is asked whether it contains it.
        uint32_t owner = CR_COLOR_ROWS;
        for (uint32_t slot = 0; slot < CR_COLOR_ROWS && hovered; ++slot)
            if (FrameIsDescendant(FrameGetChild(frame, slot), hovered))
                owner = slot;
        // When the mouse leaves the rows the last one stays in front, and staying within a row
        // does not start its fade again.
        if (owner == CR_COLOR_ROWS || owner == m_hovered)
            return;
        m_hovered = owner;
        for (uint32_t slot = 0; slot < CR_COLOR_ROWS; ++slot)
            if (const uint32_t row = FrameGetChild(frame, slot))
                FrameFadeOpacity(row, slot == owner ? OPACITY_OTHER : OPACITY_MAIN,
                                 slot == owner ? OPACITY_MAIN : OPACITY_OTHER, HOVER_FADE, 0);
    }
    // Turns what a row reports into changes of the context. Codes from CR_COLOR_ROWS up are not
    // rows and are ignored.
    void OnNotify(const FrameNotify* n) override {
        if (!n || n->code >= CR_COLOR_ROWS || !m_context)
            return;
        // Picks and helm changes click here in the body state only; in other states they are still
        // carried out.
        if (m_context->GetState() == CREATE_STATE_BODY)
            Svc().PlaySound(SOUND_CLICK);
        // Here param1 is a plain flag, 1 or null. In the colour notification below it points to a
        // CrColorPick.
        if (n->notifyId == CR_COLOR_ROW_NOTIFY_HELM) {
            if (n->param1)
                m_context->SetOption(CR_OPTION_SHOW_HELM);
            else
                m_context->ClearOption(CR_OPTION_SHOW_HELM);
        } else if (n->notifyId == CR_COLOR_ROW_NOTIFY_COLOR && n->param1) {
            const auto* pick = static_cast<const CrColorPick*>(n->param1);
            // The index is looked up again: with the choices 5, 6, 0, index 1 gives dye 6. Index 2
            // gives 0, the end marker, and the pick is dropped.
            const uint32_t dye = Svc().DyeChoice(pick->index);
            if (pick->slot < CR_COLOR_ROWS && dye)
                m_context->SetSlotColor(pick->slot, dye);
        }
    }
    // The parameter is a slot for CR_MSG_SLOT_ITEM and is not used for the other messages.
    void OnNotice(uint32_t msg, uintptr_t param) {
        if (!m_context)
            return;
        const uint32_t frame = FrameId();
        switch (msg) {
        // Items and colours are not sent again; the icons are merely drawn anew.
        case CR_MSG_SEX:
            for (uint32_t slot = 0; slot < CR_COLOR_ROWS; ++slot)
                if (const uint32_t row = FrameGetChild(frame, slot))
                    FrameSendMsg(row, CR_COLOR_ROW_MSG_REFRESH, nullptr, nullptr);
            break;
        case CR_MSG_SLOT_ITEM:
            // Slots beyond the five rows are passed over.
            if (param < CR_COLOR_ROWS)
                if (const uint32_t row = FrameGetChild(frame, uint32_t(param))) {
                    const uint32_t slot = uint32_t(param);
                    FrameSendMsg(row, CR_COLOR_ROW_MSG_SET_ITEM, Word(m_context->GetSlotItem(slot)),
                                 nullptr);
                    FrameSendMsg(row, CR_COLOR_ROW_MSG_SET_COLOR,
                                 Word(m_context->GetSlotColor(slot)), nullptr);
                    // Comes last, so that the icon is drawn after both the item and the colour
                    // have been handed over.
                    FrameSendMsg(row, CR_COLOR_ROW_MSG_REFRESH, nullptr, nullptr);
                }
            break;
        case CR_MSG_PROFESSION:
            for (uint32_t slot = 0; slot < CR_COLOR_ROWS; ++slot) {
                const uint32_t row = FrameGetChild(frame, slot);
                if (!row)
                    continue;
                if (const uint32_t item = m_context->GetSlotItem(slot)) {
                    FrameSendMsg(row, CR_COLOR_ROW_MSG_SET_ITEM, Word(item), nullptr);
                    FrameSendMsg(row, CR_COLOR_ROW_MSG_SET_COLOR,
                                 Word(m_context->GetSlotColor(slot)), nullptr);
                }
                // Has to follow the item: SetItem applies a form chosen by the item's category,
                // and here the profession's choice is to stand.
                FrameApplyForm(row, CrItemColorRowForm(slot, Profession()));
                FrameSendMsg(row, CR_COLOR_ROW_MSG_REFRESH, nullptr, nullptr);
            }
            ApplyOpacity();
            FrameApplyForm(frame, CrItemColorGroupForm(Profession()));
            break;
        default:
            break;
        }
    }

  private:
    // Without a context this is 0, which leads to the ordinary forms and to the head as main row.
    uint32_t Profession() const { return m_context ? m_context->GetProfession() : 0; }
    // Brings the profession's main row to full opacity and dims the other four to 0.1.
    void ApplyOpacity() {
        const uint32_t main = CrItemColorMainRow(Profession());
        for (uint32_t slot = 0; slot < CR_COLOR_ROWS; ++slot)
            if (const uint32_t row = FrameGetChild(FrameId(), slot))
                FrameSetOpacity(row, slot == main ? OPACITY_MAIN : OPACITY_OTHER);
    }

    CCharCreateContext* m_context = nullptr;
    // Starts as no row, so the first row hovered always counts as a change.
    uint32_t m_hovered = CR_COLOR_ROWS;
};

} // namespace critemcolor
} // namespace

const char16_t* CrItemColorGroupForm(uint32_t profession) {
    return critemcolor::NoHelmProfession(profession) ? u"CharCreate-ItemColorGroupNoHelmColor"
                                                     : u"CharCreate-ItemColorGroup";
}
// Only the head's form depends on the profession; the other rows share one form.
const char16_t* CrItemColorRowForm(uint32_t slot, uint32_t profession) {
    using namespace critemcolor;
    if (slot != 0)
        return FORM_PICK;
    return NoHelmProfession(profession) ? FORM_NO_HELM_COLOR : FORM_PICK_HEAD;
}
// The row that stands out before the mouse touches any: the torso for profession 6 and the head
// for the others. Profession 9 shares the forms of 6 but not this.
uint32_t CrItemColorMainRow(uint32_t profession) {
    return profession == critemcolor::PROFESSION_NO_HELM_A ? 1 : 0;
}

const CrItemColorProcs& CrItemColorDefaults() {
    return critemcolor::s_defaults;
}
// The table is not copied, so it must live as long as it is installed.
void CrItemColorInstall(const CrItemColorProcs* procs) {
    critemcolor::s_procs = procs ? procs : &critemcolor::s_defaults;
}

// Broadcasts that arrive while no control is bound to the frame are dropped; what is not listed
// here goes to the common control handler.
int CrItemColorProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    using critemcolor::CGroup;
    switch (hdr->msgId) {
    case CR_MSG_SEX:
    case CR_MSG_SLOT_ITEM:
    case CR_MSG_PROFESSION:
        if (hdr->param && *hdr->param)
            static_cast<CGroup*>(CUiCtl::GetInstance(hdr))
                ->OnNotice(hdr->msgId, reinterpret_cast<uintptr_t>(p1));
        return 0;
    case FRAME_MSG_HOVER_FRAME:
        if (hdr->param && *hdr->param)
            static_cast<CGroup*>(CUiCtl::GetInstance(hdr))
                ->Hovered(uint32_t(reinterpret_cast<uintptr_t>(p1)));
        return 0;
    default:
        return UiCtlProc<CGroup>(hdr, p1, p2);
    }
}

int CrItemColorRowProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    using critemcolor::CRow;
    auto* row = hdr->param && *hdr->param ? static_cast<CRow*>(CUiCtl::GetInstance(hdr)) : nullptr;
    // Colour and item travel as numbers in the pointer itself, so 0 is a valid value and not a
    // missing one.
    const uint32_t value = uint32_t(reinterpret_cast<uintptr_t>(p1));
    switch (hdr->msgId) {
    case CR_COLOR_ROW_MSG_SET_COLOR:
        if (row)
            row->SetColor(value);
        return 1;
    case CR_COLOR_ROW_MSG_SET_ITEM:
        if (row)
            row->SetItem(value);
        return 1;
    case CR_COLOR_ROW_MSG_REFRESH:
        if (row)
            row->Refresh();
        return 1;
    // A broadcast and not a message from the group, so it returns 0 where the row's own messages
    // return 1.
    case UI_MSG_MISSION_GAME:
        if (row)
            row->ClearItem();
        return 0;
    default:
        return UiCtlProc<CRow>(hdr, p1, p2);
    }
}
