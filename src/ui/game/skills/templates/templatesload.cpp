/*
 * Runs the dialog that applies a stored template to one character. LoadBuild creates the buttons,
 * the list and the summary; the list's notifications then arrive in LoadOnNotify, which refreshes
 * the summary and calls LoadUpdateButtons. That asks the list for its selection and lets LoadCheck
 * decide whether the Load button is enabled. LoadApply trusts the button as its gate, checks the
 * template once more, applies it, reports the result in chat and closes the dialog. All of them
 * share the Load object, where target 0 means that nothing can be applied.
 */
#include "ui/game/skills/templates/templatesload.h"

#include "base/rtl/err.h"
#include "base/rtl/log.h"
#include "base/rtl/str.h"
#include "controls/ctlbutton.h"
#include "event/frame/frameapi.h"
#include "text/coded.h"
#include "game/account/acctcli.h"
#include "game/char/chcliapi.h"
#include "game/party/pycliparty.h"
#include "ui/controls/uictlbtn.h"
#include "ui/game/screen/gmctlbase.h"
#include "ui/game/skills/templates/templatesdialog.h"
#include "ui/game/skills/templates/templateshelpers.h"
#include "ui/game/skills/templates/templateslist.h"
#include "ui/game/skills/templates/templatesstore.h"
#include "ui/game/skills/templates/templatessummary.h"

#include <string>

namespace templatesload {

constexpr uint32_t LOAD_TEXT_LOADED = 50524;
constexpr uint32_t LOAD_TEXT_NOT_TEMPLATE = 54096;
constexpr uint32_t LOAD_TEXT_UNREADABLE = 54097;
constexpr uint32_t LOAD_TEXT_FAILED = 54098;
constexpr uint32_t LOAD_TEXT_TARGET_LEFT = 54099;
constexpr uint32_t LOAD_TEXT_LOAD = 50491;
constexpr uint32_t LOAD_SUMMARY_STYLES = 0x1100;
// The list takes whatever height is left, so this share is only reserved in LoadMeasure;
// LoadArrange does not enforce it.
constexpr float LOAD_LIST_MIN_HEIGHT = 120;

// State of one open dialog. The name is the dialog's own copy, because the notice about a
// character who left still needs it after target has been cleared.
struct Load : CUiCtl {
    void OnCreate(void* const* record) override;
    void OnLayout(const FrameMsgRectChanged* m) override;

    uint32_t frame = 0;
    uint32_t kind = ACCOUNT_TEMPLATE_TYPE_SKILL;
    // Agent id; 0 when the dialog was opened without a character or the character has left.
    uint32_t target = 0;
    std::u16string targetName; // coded
};

// Callers take 0 to mean that the child does not exist and mostly skip their step then.
uint32_t LoadChild(const Load* l, uint32_t code) {
    return FrameGetChild(l->frame, code);
}

// Whether the selected template can be applied, and the text of a refusal (null for none).
bool LoadCheck(const Load* l, uint32_t templateId, const char16_t** refusal) {
    *refusal = nullptr;
    uint32_t kind = ACCOUNT_TEMPLATE_TYPES;
    uint32_t error = ACCT_TEMPLATE_ERROR_NONE;
    AccountTemplateDataSkill skill{};
    AccountTemplateDataEquip equip{};
    // A template that cannot be read, or that is of another kind than the dialog's, is turned down
    // without a refusal text.
    if (!TemplatesLoadStored(templateId, &kind, &skill, &equip, &error) || kind != l->kind)
        return false;
    uint32_t flags = 0;
    if (kind == ACCOUNT_TEMPLATE_TYPE_SKILL) {
        if (!TemplatesSkillsCanApply(l->target, skill, &flags)) {
            *refusal = TemplatesGetCanApplyErrorText(l->target, flags, skill.profPrimary,
                                                     skill.profSecondary);
            return false;
        }
        // The party lock holds back skill templates only. It is looked at after the character's
        // own limits, so a refusal with a text comes first and the lock alone gives none.
        return !TemplatesStore().partyLocked();
    }
    // Filled in by the equipment check and passed on to the refusal text; equipment has no second
    // profession, hence the 0 there.
    uint32_t profession = TEMPLATES_ANY_PROFESSION;
    if (!TemplatesEquipmentCanApply(l->target, equip, &flags, &profession)) {
        *refusal = TemplatesGetCanApplyErrorText(l->target, flags, profession, 0);
        return false;
    }
    return true;
}

void LoadUpdateButtons(const Load* l) {
    // Starts as "no template selected". With {0, 0} a missing list would look like the ".." entry
    // and lead into the folder branch below.
    TemplatesListSelection select = {0, 1};
    if (const uint32_t list = LoadChild(l, TEMPLATES_LOAD_CHILD_LIST))
        FrameSendMsg(list, TEMPLATES_LIST_MSG_GET_SELECTION, &select, nullptr);
    const uint32_t load = LoadChild(l, TEMPLATES_LOAD_CHILD_LOAD);
    const uint32_t open = LoadChild(l, TEMPLATES_LOAD_CHILD_OPEN);
    // A folder or ".." is selected, so Open takes the place of Load. The layout has to run again
    // because LoadArrange places whichever of the two is shown.
    if (!select.isTemplate) {
        TemplatesDialogShowOpen(load, open, select.id);
        FrameInvalidateLayout(l->frame);
        return;
    }
    if (open)
        FrameShow(open, false);
    if (!load)
        return;
    FrameShow(load, true);
    const char16_t* refusal = nullptr;
    // The order matters: without a selection or a target LoadCheck is not called, and refusal
    // stays null while the button goes off.
    const bool enabled = select.id && l->target && LoadCheck(l, select.id, &refusal);
    FrameEnable(load, enabled);
    TemplatesDialogSetTip(load, refusal);
    FrameInvalidateLayout(l->frame);
}

void LoadApply(Load* l) {
    // Button click and double-click both end here, and the button's state decides for both, so
    // LoadUpdateButtons must have run after the last change of selection or target.
    const uint32_t load = LoadChild(l, TEMPLATES_LOAD_CHILD_LOAD);
    if (!load || !FrameIsEnabled(load) || !FrameIsShown(load))
        return; // a double-click on a template that cannot be applied
    TemplatesListSelection select = {0, 1};
    if (const uint32_t list = LoadChild(l, TEMPLATES_LOAD_CHILD_LIST))
        FrameSendMsg(list, TEMPLATES_LIST_MSG_GET_SELECTION, &select, nullptr);
    // Load is enabled only with a non-zero template id, so an id of 0 here means that the button
    // and the list have drifted apart.
    ASSERTMSG(select.id, "templateId");
    uint32_t kind = ACCOUNT_TEMPLATE_TYPES;
    uint32_t error = ACCT_TEMPLATE_ERROR_NONE;
    AccountTemplateDataSkill skill{};
    AccountTemplateDataEquip equip{};
    uint32_t text = LOAD_TEXT_LOADED;
    // The store may have changed since the buttons were updated: apply only what still holds.
    const char16_t* refusal = nullptr;
    // Bad content and an unreadable file get their own message; every other error falls back to
    // the general one.
    if (!TemplatesLoadStored(select.id, &kind, &skill, &equip, &error)) {
        text = error == ACCT_TEMPLATE_ERROR_DATA   ? LOAD_TEXT_NOT_TEMPLATE
               : error == ACCT_TEMPLATE_ERROR_FILE ? LOAD_TEXT_UNREADABLE
                                                   : LOAD_TEXT_FAILED;
    } else if (!LoadCheck(l, select.id, &refusal)) {
        // LoadCheck reads the template again and also compares its kind. Its refusal text is
        // dropped here; the chat line only says that loading failed.
        text = LOAD_TEXT_FAILED;
    } else if (kind == ACCOUNT_TEMPLATE_TYPE_SKILL) {
        // LoadCheck has passed, so kind equals the dialog's kind and the matching data struct is
        // the one to use.
        TemplatesSkillsApply(l->target, skill);
    } else {
        TemplatesEquipmentApply(l->target, equip);
    }
    // Sent for success and failure alike. The parameter slots count on across the types: target
    // name in the first, type name in the second, template name in the third; the 0u ends the
    // list.
    TemplatesStore().chat(TEMPLATES_CHAT_CHANNEL,
                          TextEncode(text, TEXT_PARAM_CODED1, l->targetName.c_str(),
                                     TEXT_PARAM_CODED1 + 1, TemplatesGetTypeName(0, l->kind),
                                     TEXT_PARAM_LITERAL1 + 2,
                                     TemplatesStore().templateName(select.id), 0u));
    // Comes after the last read of l, since l is the control object of the frame being destroyed.
    // The dialog closes even when loading failed.
    FrameDestroy(l->frame);
}

void LoadTargetLeft(Load* l) {
    const char16_t* name = l->targetName.c_str();
    // Cleared before the buttons are updated, so that Load goes off. It also makes LoadProc ignore
    // further notices about this agent. The dialog stays open for browsing.
    l->target = 0;
    TemplatesDialogNotice(l->frame, TEMPLATES_LOAD_CHILD_NOTICE,
                          TextEncode(LOAD_TEXT_TARGET_LEFT, TEXT_PARAM_CODED1, name, 0u));
    // A null parameter is agent id 0, no target, for the list as well as for the summary.
    if (const uint32_t list = LoadChild(l, TEMPLATES_LOAD_CHILD_LIST))
        FrameSendMsg(list, TEMPLATES_LIST_MSG_SET_TARGET, nullptr, nullptr);
    if (const uint32_t summary = LoadChild(l, TEMPLATES_LOAD_CHILD_SUMMARY))
        FrameSendMsg(summary, TEMPLATES_SUMMARY_MSG_SET_TARGET, nullptr, nullptr);
    LoadUpdateButtons(l);
}

void LoadBuild(Load* l, const TemplatesLoadRequest* create) {
    l->frame = l->FrameId();
    ASSERTMSG(create, "msg.createParam");
    // The kind is compared with that of each template and sent to the list, where
    // ACCOUNT_TEMPLATE_TYPES itself would mean "none".
    ASSERTMSG(create->kind < ACCOUNT_TEMPLATE_TYPES, "m_templateType < ACCOUNT_TEMPLATE_TYPES");
    l->kind = create->kind;
    l->target = create->agent;
    // Not fatal: the list can still be browsed, but Load stays disabled.
    if (!l->target)
        LogMsg(LOG_ERROR, "Template load: opened without a character; nothing can be loaded");
    const char16_t* name = l->target ? TemplatesAgentName(l->target) : nullptr;
    // A missing name becomes an empty string, because assigning a null pointer to a std::u16string
    // is undefined.
    l->targetName = name ? name : u"";
    const uint32_t frame = l->frame;
    TemplatesDialogButton(frame, TEMPLATES_LOAD_CHILD_CLOSE, TEMPLATES_DIALOG_TEXT_CLOSE);
    TemplatesDialogButton(frame, TEMPLATES_LOAD_CHILD_LOAD, LOAD_TEXT_LOAD);
    if (const uint32_t open =
            TemplatesDialogButton(frame, TEMPLATES_LOAD_CHILD_OPEN, TEMPLATES_DIALOG_TEXT_OPEN))
        FrameShow(open, false);
    TemplatesDialogButton(frame, TEMPLATES_LOAD_CHILD_REFRESH, TEMPLATES_DIALOG_TEXT_REFRESH);
    const uint32_t list =
        FrameCreate(frame, 0, TEMPLATES_LOAD_CHILD_LIST, TemplatesListProc, nullptr, nullptr);
    const uint32_t summary = FrameCreate(frame, LOAD_SUMMARY_STYLES, TEMPLATES_LOAD_CHILD_SUMMARY,
                                         TemplatesSummaryProc, nullptr, nullptr);
    // The agent id itself travels in the pointer parameter; it is not an address.
    const auto target = reinterpret_cast<void*>(uintptr_t(l->target));
    if (summary)
        FrameSendMsg(summary, TEMPLATES_SUMMARY_MSG_SET_TARGET, target, nullptr);
    if (list) {
        // Target first, then kind, so that the entries made for the kind can be judged for this
        // character from the start.
        FrameSendMsg(list, TEMPLATES_LIST_MSG_SET_TARGET, target, nullptr);
        FrameSendMsg(list, TEMPLATES_LIST_MSG_SET_KIND, reinterpret_cast<void*>(uintptr_t(l->kind)),
                     nullptr);
    }
    LoadUpdateButtons(l);
    // Registered last, when the children that the handlers work on have been created.
    FrameRegisterMsg(frame, UI_MSG_CHAR_HERO_DEACTIVATE);
    FrameRegisterMsg(frame, UI_MSG_PARTY_LOCK);
}

void LoadOnNotify(Load* l, const FrameNotify& n) {
    switch (n.code) {
    case TEMPLATES_LOAD_CHILD_CLOSE:
        // Nothing may use l after this; the code leaves the switch and returns.
        if (n.notifyId == CTLBTN_NOTIFY_CLICK)
            FrameDestroy(l->frame);
        break;
    case TEMPLATES_LOAD_CHILD_LOAD:
        if (n.notifyId == CTLBTN_NOTIFY_CLICK)
            LoadApply(l);
        break;
    case TEMPLATES_LOAD_CHILD_OPEN:
        if (n.notifyId == CTLBTN_NOTIFY_CLICK) {
            // The list has moved to another folder by the time this returns, so the buttons are
            // then updated from its new selection.
            FrameSendMsg(LoadChild(l, TEMPLATES_LOAD_CHILD_LIST), TEMPLATES_LIST_MSG_OPEN, nullptr,
                         nullptr);
            LoadUpdateButtons(l);
        }
        break;
    case TEMPLATES_LOAD_CHILD_REFRESH:
        if (n.notifyId == CTLBTN_NOTIFY_CLICK)
            FrameSendMsg(LoadChild(l, TEMPLATES_LOAD_CHILD_LIST), TEMPLATES_LIST_MSG_RELOAD,
                         nullptr, nullptr);
        break;
    case TEMPLATES_LOAD_CHILD_LIST: {
        const uint32_t summary = LoadChild(l, TEMPLATES_LOAD_CHILD_SUMMARY);
        // The selection is gone or the folder has changed: the buttons follow, and the summary is
        // sent template 0.
        if (n.notifyId == TEMPLATES_LIST_NOTIFY_CHANGED) {
            LoadUpdateButtons(l);
            if (summary)
                FrameSendMsg(summary, TEMPLATES_SUMMARY_MSG_SHOW_TEMPLATE, nullptr, nullptr);
        } else if (n.notifyId == TEMPLATES_LIST_NOTIFY_ACTIVATED) {
            // A double-click goes through the Load button instead of calling LoadApply directly,
            // so it takes the same path as a click.
            if (const uint32_t load = LoadChild(l, TEMPLATES_LOAD_CHILD_LOAD))
                FrameSendMsg(load, CTLBTN_MSG_CLICK, nullptr, nullptr);
        } else if (n.notifyId == TEMPLATES_LIST_NOTIFY_SELECTED && n.param1) {
            const auto& select = *static_cast<const TemplatesListSelection*>(n.param1);
            LoadUpdateButtons(l);
            // A folder leaves the summary alone. When a template was selected before, the list has
            // already sent CHANGED for it, and that reset the summary.
            if (select.isTemplate && summary)
                FrameSendMsg(summary, TEMPLATES_SUMMARY_MSG_SHOW_TEMPLATE,
                             reinterpret_cast<void*>(uintptr_t(select.id)), nullptr);
        }
        break;
    }
    default:
        break;
    }
}

// Works from the bottom up, each step taking its share from m: the button row, a gap of 1, the
// summary, a gap of 3, and the list gets the rest. When nothing is left, the list's height is held
// at 0 instead of going negative.
void LoadArrange(const Load* l, Coord2f size) {
    Rect2f m{0, 0, size.x, size.y};
    const uint32_t action = FrameIsShown(LoadChild(l, TEMPLATES_LOAD_CHILD_LOAD))
                                ? LoadChild(l, TEMPLATES_LOAD_CHILD_LOAD)
                                : LoadChild(l, TEMPLATES_LOAD_CHILD_OPEN);
    TemplatesDialogButtonRow(&m, LoadChild(l, TEMPLATES_LOAD_CHILD_CLOSE), action,
                             LoadChild(l, TEMPLATES_LOAD_CHILD_REFRESH));
    FrameMarginsShrink(1, FRAME_MARGINS_BOTTOM, &m);
    if (const uint32_t summary = LoadChild(l, TEMPLATES_LOAD_CHILD_SUMMARY))
        FrameLayoutInMargins(
            summary, FRAME_MARGINS_BOTTOM | FRAME_MARGINS_FILL_WIDTH | FRAME_MARGINS_CONSUME_HEIGHT,
            &m, nullptr);
    FrameMarginsShrink(3, FRAME_MARGINS_BOTTOM, &m);
    if (const uint32_t list = LoadChild(l, TEMPLATES_LOAD_CHILD_LIST))
        FrameSetRect(list, Coord2f{m.x0, m.y0},
                     Coord2f{m.x1 - m.x0, m.y1 > m.y0 ? m.y1 - m.y0 : 0});
}

Coord2f LoadMeasure(const Load* l, Coord2f offered) {
    const uint32_t summary = LoadChild(l, TEMPLATES_LOAD_CHILD_SUMMARY);
    const Coord2f s = summary ? FrameMeasure(summary, offered) : Coord2f{0, 0};
    const float row = TemplatesDialogButtonHeight(LoadChild(l, TEMPLATES_LOAD_CHILD_CLOSE));
    // Uses the same gaps of 1 and 3 as LoadArrange, so the two must change together. Adding 0.5
    // before the cut to int rounds to whole units: a row of 24 and a summary of 50.4 give 198.9,
    // so 198.
    return Coord2f{offered.x, float(int(row + LOAD_LIST_MIN_HEIGHT + 1 + s.y + 3 + 0.5f))};
}

void Load::OnCreate(void* const* record) {
    // The first record entry is the request. Without a record LoadBuild gets null and stops at its
    // assertion.
    LoadBuild(this, static_cast<const TemplatesLoadRequest*>(record ? record[0] : nullptr));
}
void Load::OnLayout(const FrameMsgRectChanged* m) {
    if (m)
        LoadArrange(this, m->clientSize);
}

int LoadProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    // As long as no Load object is found for the frame, messages go to the generic control
    // procedure, and the cases below can rely on l.
    Load* l = GmCtlFind<Load>(hdr);
    if (!l)
        return UiCtlProc<Load>(hdr, p1, p2);
    switch (hdr->msgId) {
    case FRAME_MSG_NOTIFY:
        if (p1)
            LoadOnNotify(l, *static_cast<const FrameNotify*>(p1));
        return 0;
    case UI_MSG_CHAR_HERO_DEACTIVATE:
        // Heroes other than the target are ignored, and so is every notice once target is 0.
        if (p1 && l->target && static_cast<const CharCliActiveHero*>(p1)->agent == l->target)
            LoadTargetLeft(l);
        return 0;
    case UI_MSG_PARTY_LOCK:
        // The notice itself is not read; LoadCheck asks the store for the current lock.
        LoadUpdateButtons(l);
        return 0;
    case FRAME_MSG_MEASURE:
        if (const auto* m = static_cast<const FrameMsgMeasure*>(p1); m && m->result)
            *m->result = LoadMeasure(l, Coord2f{m->w, m->h});
        return 1;
    default:
        break;
    }
    return UiCtlProc<Load>(hdr, p1, p2);
}

} // namespace templatesload

int TemplatesLoadProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    return templatesload::LoadProc(hdr, p1, p2);
}
