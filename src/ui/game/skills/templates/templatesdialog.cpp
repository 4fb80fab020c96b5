/*
 * Holds the steps that the template dialogs have in common, keeping no state of its own: callers
 * pass in frame ids, the captured data and a ready flag. A build starts in the capture function,
 * which fills a skill build at once or asks the store for an equipment list. When that list
 * arrives, the take function decides whether it is the awaited one, and the show function hands
 * the result to the summary. The other functions create, caption, measure and place the buttons
 * and the notice, and most of them accept 0 for a missing button.
 */
#include "ui/game/skills/templates/templatesdialog.h"

#include "controls/ctlbutton.h"
#include "controls/ctltext.h"
#include "event/frame/frame.h"
#include "event/frame/frameapi.h"
#include "event/frame/frameinput.h"
#include "text/coded.h"
#include "game/account/acctcli.h"
#include "ui/controls/uictlbtn.h"
#include "ui/controls/uictltip.h"
#include "ui/game/skills/templates/templateshelpers.h"
#include "ui/game/skills/templates/templatesstore.h"
#include "ui/game/skills/templates/templatessummary.h"
#include "ui/root/uitip.h"

#include "base/rtl/log.h"

#include <algorithm>

namespace templatesdialog {

constexpr uint32_t DLG_BUTTON_STYLES = 0x20100;
constexpr uint32_t DLG_NOTICE_STYLES = 0x24080;
constexpr uint32_t DLG_NOTICE_MOUSE = 17;
constexpr int32_t DLG_NOTICE_LAYER = 1;
constexpr uint32_t DLG_NOTICE_COLOR = 0xFFFC423B;
// The height offered when a button is measured, generous so that it does not limit the answer.
constexpr float DLG_TALL = 1000;

} // namespace templatesdialog
using namespace templatesdialog;

uint32_t TemplatesDialogButton(uint32_t frame, uint32_t code, uint32_t textId) {
    return FrameCreate(frame, DLG_BUTTON_STYLES, code, UiCtlBtnProc,
                       const_cast<char16_t*>(TextEncodeId(textId)), nullptr);
}

// Works in one direction only: nothing here brings the action button back, so the caller has to
// show and enable it again when a template is selected.
void TemplatesDialogShowOpen(uint32_t action, uint32_t open, uint32_t folderId) {
    if (action) {
        FrameShow(action, false);
        FrameEnable(action, false);
    }
    if (!open)
        return;
    // Folder id 0 stands for the entry that leads up and gets the up caption; other ids get the
    // open caption.
    CtlBtnSetCodedText(
        open, TextEncodeId(folderId ? TEMPLATES_DIALOG_TEXT_OPEN : TEMPLATES_DIALOG_TEXT_UP));
    FrameShow(open, true);
}

void TemplatesDialogSetTip(uint32_t button, const char16_t* coded) {
    if (!button)
        return;
    if (!coded) {
        FrameClearTooltip(button);
        return;
    }
    // The size is passed in bytes and includes the terminator: a coded text of 5 units gives (5 +
    // 1) * 2 = 12 bytes.
    unsigned chars = 0;
    while (coded[chars])
        ++chars;
    FrameSetTooltip(button, 0, UiTipTextProc, coded, (chars + 1) * uint32_t(sizeof(char16_t)));
}

// The notice is looked up by its child code, so a repeated call reuses the frame and changes only
// its text. Class, layer and colour are set once, on creation.
void TemplatesDialogNotice(uint32_t frame, uint32_t code, const char16_t* coded) {
    uint32_t notice = FrameGetChild(frame, code);
    if (!notice) {
        notice = FrameCreate(frame, DLG_NOTICE_STYLES, code, CtlTextProc, nullptr, nullptr);
        if (!notice)
            return;
        FrameAddClass(notice, UiCtlTipProc, 0);
        FrameSetMouseFlags(notice, DLG_NOTICE_MOUSE, 0);
        FrameSetLayer(notice, DLG_NOTICE_LAYER);
        const uint32_t color = DLG_NOTICE_COLOR;
        CtlTextSetColor(notice, &color);
    }
    CtlTextSetCodedText(notice, coded);
    FrameShow(notice, true);
}

// A missing button measures 0, so a row without a close button takes no height.
float TemplatesDialogButtonHeight(uint32_t button) {
    return button ? FrameMeasure(button, Coord2f{TEMPLATES_DIALOG_BUTTON_WIDTH, DLG_TALL}).y : 0;
}

// The close button alone sets the row's height. With margins from x 0 to 500, y0 at 10 and a
// height of 30, close stands at x 400, action at 300 and refresh at 0, and y0 becomes 40.
void TemplatesDialogButtonRow(Rect2f* margins, uint32_t close, uint32_t action, uint32_t refresh) {
    const float h = TemplatesDialogButtonHeight(close);
    const float w = TEMPLATES_DIALOG_BUTTON_WIDTH;
    const float y = margins->y0;
    float right = margins->x1;
    // Close comes first and so gets the right end; a missing button leaves no gap, as the edge
    // moves only for buttons that exist.
    for (uint32_t button : {close, action}) {
        if (!button)
            continue;
        FrameSetRect(button, Coord2f{right - w, y}, Coord2f{w, h});
        right -= w;
    }
    if (refresh)
        FrameSetRect(refresh, Coord2f{margins->x0, y}, Coord2f{w, h});
    // Limited to y1 so that a row taller than the remaining space leaves empty margins, not
    // inverted ones.
    margins->y0 = std::min(margins->y1, margins->y0 + h);
}

bool TemplatesDialogCapture(uint32_t source, uint32_t kind, AccountTemplateDataSkill* skill) {
    if (kind != ACCOUNT_TEMPLATE_TYPE_EQUIP) {
        TemplatesGetSkillData(source, skill);
        return true;
    }
    // False is returned whether or not a request went out. An agent without an inventory is only
    // logged, and its capture stays not ready.
    if (const uint32_t inventoryId = TemplatesAgentInventory(source))
        TemplatesStore().requestEquipList(inventoryId);
    else
        LogMsg(LOG_ERROR, "Template dialog: agent %u has no inventory", source);
    return false;
}

bool TemplatesDialogTakeEquip(uint32_t source, uint32_t kind, bool ready, uint32_t inventory,
                             AccountTemplateDataEquip* equip) {
    // Once a build is ready, later lists are ignored, so a change of the agent's equipment does
    // not overwrite it. Source 0 means that there is no agent to wait for.
    if (ready || !source || kind != ACCOUNT_TEMPLATE_TYPE_EQUIP ||
        inventory != TemplatesAgentInventory(source))
        return false;
    return TemplatesStore().equipList(inventory, equip);
}

void TemplatesDialogShowData(uint32_t summary, bool ready, uint32_t kind,
                             const AccountTemplateDataSkill& skill,
                             const AccountTemplateDataEquip& equip) {
    if (!summary)
        return;
    // A null template makes the summary show nothing, which also removes a build it showed before.
    // The casts below are needed only because message parameters are not const.
    if (!ready)
        FrameSendMsg(summary, TEMPLATES_SUMMARY_MSG_SHOW_TEMPLATE, nullptr, nullptr);
    else if (kind == ACCOUNT_TEMPLATE_TYPE_SKILL)
        FrameSendMsg(summary, TEMPLATES_SUMMARY_MSG_SHOW_SKILL,
                     const_cast<AccountTemplateDataSkill*>(&skill), nullptr);
    else
        FrameSendMsg(summary, TEMPLATES_SUMMARY_MSG_SHOW_EQUIP,
                     const_cast<AccountTemplateDataEquip*>(&equip), nullptr);
}
