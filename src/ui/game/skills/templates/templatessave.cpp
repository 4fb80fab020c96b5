/*
 * Shows a dialog that names a build and writes it to the local template store. SaveProc routes
 * frame messages to one Save object per frame: SaveBuild creates the child controls and takes the
 * build from the request or from an agent, and equipment may only arrive later by message. The
 * typed name and the list's selection are kept in step from both sides, by SaveLookUp and
 * SaveOnNotify. After such changes SaveUpdate derives the buttons and the summary again from the
 * children and from ready. SaveStore then joins folder and name, writes the build and reports on
 * the chat, and the dialog closes whatever the result.
 */
#include "ui/game/skills/templates/templatessave.h"

#include "base/rtl/err.h"
#include "base/rtl/log.h"
#include "base/rtl/str.h"
#include "controls/ctlbutton.h"
#include "controls/ctledit.h"
#include "controls/ctltext.h"
#include "event/frame/frameapi.h"
#include "event/frame/frameinput.h"
#include "text/coded.h"
#include "game/account/acctcli.h"
#include "game/char/chcliapi.h"
#include "game/item/itinv.h"
#include "ui/controls/uictledit.h"
#include "ui/game/screen/gmctlbase.h"
#include "ui/game/skills/templates/templatesdialog.h"
#include "ui/game/skills/templates/templateshelpers.h"
#include "ui/game/skills/templates/templateslist.h"
#include "ui/game/skills/templates/templatesstoragemenu.h"
#include "ui/game/skills/templates/templatesstore.h"
#include "ui/game/skills/templates/templatessummary.h"

#include <string>

namespace templatessave {

constexpr uint32_t SAVE_TEXT_SAVE = 50492;
constexpr uint32_t SAVE_TEXT_SAVED = 50529;
constexpr uint32_t SAVE_TEXT_UNWRITABLE = 54103;
constexpr uint32_t SAVE_TEXT_BAD_NAME = 54104;
constexpr uint32_t SAVE_TEXT_SOURCE_LEFT = 55528;
constexpr uint32_t SAVE_TEXT_NAME_LABEL = 50801;
constexpr uint32_t SAVE_TEXT_TITLE_SKILL = 58904;
constexpr uint32_t SAVE_TEXT_TITLE_EQUIP = 58903;
constexpr uint32_t SAVE_TEXT_NO_NAME = 3;
constexpr uint32_t SAVE_TEXT_LITERAL = 8;
constexpr uint32_t SAVE_NAME_STYLES = 0x20100;
constexpr uint32_t SAVE_LABEL_STYLES = 0x100;
constexpr uint32_t SAVE_LABEL_COLOR = 0xFFFFEAB8;
constexpr uint32_t SAVE_SUMMARY_STYLES = 0x1100;
// The box is allowed as many characters as a whole path buffer has, so a long name in a folder can
// exceed the path limit; SaveStore checks the joined length for that reason.
constexpr uint32_t SAVE_NAME_CHARS = TEMPLATES_LIST_PATH_CHARS;
constexpr float SAVE_LIST_MIN_HEIGHT = 120;

// The state of one dialog. Name, folder and selection are not kept here: they live in the child
// controls and are asked for when needed.
struct Save : CUiCtl {
    void OnCreate(void* const* record) override;
    void OnLayout(const FrameMsgRectChanged* m) override;

    uint32_t frame = 0;
    // The agent the build is captured from. It is 0 when the build came with the request, and
    // becomes 0 again once the agent has left.
    uint32_t source = 0;
    std::u16string sourceName; // coded
    uint32_t kind = ACCOUNT_TEMPLATE_TYPE_SKILL;
    // True once the member that kind selects, equip or skill, holds the build. Saving and opening
    // folders are both held back until then.
    bool ready = false;
    AccountTemplateDataEquip equip{};
    AccountTemplateDataSkill skill{};
};

uint32_t SaveChild(const Save* s, uint32_t code) {
    return FrameGetChild(s->frame, code);
}
// Packs a number into the pointer-sized parameter of a frame message; the result is never a
// pointer to follow.
void* SaveW(uintptr_t v) {
    return reinterpret_cast<void*>(v);
}

// The buffer has one character more than the box accepts, for the terminator, and starts zeroed,
// so a missing box gives an empty name.
std::u16string SaveName(const Save* s) {
    char16_t name[SAVE_NAME_CHARS + 1] = {};
    if (const uint32_t box = SaveChild(s, TEMPLATES_SAVE_CHILD_NAME))
        FrameSendMsg(box, CTL_EDIT_MSG_GET_TEXT, SaveW(SAVE_NAME_CHARS + 1), name);
    return name;
}

void SaveSetName(const Save* s, const char16_t* name) {
    if (const uint32_t box = SaveChild(s, TEMPLATES_SAVE_CHILD_NAME))
        FrameSendMsg(box, CTL_EDIT_MSG_SET_TEXT, const_cast<char16_t*>(name), nullptr);
}

TemplatesListSelection SaveSelection(const Save* s) {
    // The default means a template without an id, the same as a typed name that matches nothing.
    // Without a list, the buttons then depend on the name alone.
    TemplatesListSelection select = {0, 1};
    if (const uint32_t list = SaveChild(s, TEMPLATES_SAVE_CHILD_LIST))
        FrameSendMsg(list, TEMPLATES_LIST_MSG_GET_SELECTION, &select, nullptr);
    return select;
}

// Starts from the locked state, with Save shown but disabled and Open hidden, and only loosens it
// when the build is known. Until then even a selected folder does not bring up Open.
void SaveUpdateButtons(const Save* s) {
    const uint32_t save = SaveChild(s, TEMPLATES_SAVE_CHILD_SAVE);
    const uint32_t open = SaveChild(s, TEMPLATES_SAVE_CHILD_OPEN);
    if (save) {
        FrameShow(save, true);
        FrameEnable(save, false);
    }
    if (open)
        FrameShow(open, false);
    if (s->ready) {
        const TemplatesListSelection select = SaveSelection(s);
        // This also covers id 0, a new name that is not in the list yet, so only an empty name
        // keeps Save disabled.
        if (select.isTemplate) {
            if (save)
                FrameEnable(save, !SaveName(s).empty());
        } else {
            TemplatesDialogShowOpen(save, open, select.id);
        }
    }
    // Save and Open share one place in the button row, and SaveArrange picks the one that is
    // shown, so a change of visibility needs a new layout.
    FrameInvalidateLayout(s->frame);
}

void SaveUpdateSummary(const Save* s) {
    const uint32_t summary = SaveChild(s, TEMPLATES_SAVE_CHILD_SUMMARY);
    if (!summary)
        return;
    const std::u16string name = SaveName(s);
    // The typed name wins, passed as a literal so that it is shown as typed. Without one, the
    // title is built from the source's coded name and the kind, and a build without a source gets
    // the fixed text.
    const char16_t* title =
        !name.empty() ? TextEncode(SAVE_TEXT_LITERAL, TEXT_PARAM_LITERAL1, name.c_str(), 0u)
        : !s->sourceName.empty()
            ? TextEncode(s->kind == ACCOUNT_TEMPLATE_TYPE_SKILL ? SAVE_TEXT_TITLE_SKILL
                                                                : SAVE_TEXT_TITLE_EQUIP,
                         TEXT_PARAM_CODED1, s->sourceName.c_str(), 0u)
            : TextEncodeId(SAVE_TEXT_NO_NAME);
    FrameSendMsg(summary, TEMPLATES_SUMMARY_MSG_SET_TITLE, const_cast<char16_t*>(title), nullptr);
    TemplatesDialogShowData(summary, s->ready, s->kind, s->skill, s->equip);
}

void SaveUpdate(const Save* s) {
    SaveUpdateButtons(s);
    SaveUpdateSummary(s);
}

// The typed name: a folder (ending in a backslash) or a template of the folder shown.
void SaveLookUp(const Save* s) {
    const uint32_t list = SaveChild(s, TEMPLATES_SAVE_CHILD_LIST);
    if (!list)
        return;
    // A copy of the text, so that the trailing backslash can be cut off below without changing the
    // box.
    std::u16string name = SaveName(s);
    char16_t path[TEMPLATES_LIST_PATH_CHARS] = {};
    FrameSendMsg(list, TEMPLATES_LIST_MSG_GET_PATH, path, nullptr);
    // The list gives its path with a leading backslash, but the store expects none: "\Fire\"
    // becomes "Fire\".
    const char16_t* folder = path[0] == u'\\' ? path + 1 : path;
    const TemplatesStoreProcs& store = TemplatesStore();
    if (!name.empty() && name.back() == u'\\') {
        name.pop_back();
        const char16_t* searchName = name.c_str();
        ASSERTMSG(searchName, "searchName");
        uint32_t id = 0;
        // The loop stops with id at the matching folder. The test of id below relies on nextDir
        // leaving 0 when the folders run out.
        while (store.nextDir(s->kind, folder, &id)) {
            const char16_t* full = store.dirName(id);
            const char16_t* slash = full ? StrChrR(full, u'\\') : nullptr;
            // Only the last part of a folder's full name is compared, without regard to case: for
            // a stored "Fire\Deep", typing "deep\" matches.
            const char16_t* last = slash ? slash + 1 : full;
            if (last && !StrCmpI(last, searchName))
                break;
        }
        TemplatesListSelection select = {id, 0};
        // No folder matched. Only ".." goes on, as the selection {0, 0} that stands for the way
        // up; for other names the list, the text and the buttons stay as they are.
        if (!id) {
            if (name != u"..")
                return;
            select = {0, 0};
        }
        FrameSendMsg(list, TEMPLATES_LIST_MSG_SELECT, &select, nullptr);
        // The folder is now expressed by the selection, so its name must not remain in the box,
        // where it would be taken for a template name.
        SaveSetName(s, u"");
    } else {
        uint32_t id = 0;
        while (store.nextTemplate(s->kind, folder, &id)) {
            const char16_t* candidate = store.templateName(id);
            if (candidate && !StrCmpI(candidate, name.c_str()))
                break;
        }
        // If nothing matched, id is 0 and the list is left without a selected template, while the
        // typed text stays as the name of a new one.
        TemplatesListSelection select = {id, 1};
        FrameSendMsg(list, TEMPLATES_LIST_MSG_SELECT, &select, nullptr);
    }
    SaveUpdate(s);
}

// Writes the build under the folder shown. The state of the Save button doubles as the
// precondition: SaveUpdateButtons enables it only for a known build and a name, and hides it while
// a folder is selected.
void SaveStore(const Save* s) {
    const uint32_t save = SaveChild(s, TEMPLATES_SAVE_CHILD_SAVE);
    if (!save || !FrameIsEnabled(save) || !FrameIsShown(save) || !s->ready)
        return; // a double-click before the build is known, or without a name
    const std::u16string name = SaveName(s);
    ASSERTMSG(!name.empty(), "templateName[0]");
    char16_t path[TEMPLATES_LIST_PATH_CHARS] = {};
    if (const uint32_t list = SaveChild(s, TEMPLATES_SAVE_CHILD_LIST))
        FrameSendMsg(list, TEMPLATES_LIST_MSG_GET_PATH, path, nullptr);
    // The store names templates relative to its folder, without a leading backslash; it
    // cleans and checks the whole name before it becomes a file name.
    std::u16string full = path[0] == u'\\' ? path + 1 : path;
    // The list's path ends in a backslash, so the name can be appended directly: "\Fire\" and
    // "New" give "Fire\New".
    full += name;
    uint32_t error = ACCT_TEMPLATE_ERROR_NONE;
    const TemplatesStoreProcs& store = TemplatesStore();
    // The length is tested first and must leave room for a terminator. A name that is too long
    // never reaches the store; error then keeps its initial value, and the text chosen below is
    // the one for a bad name.
    const bool saved =
        full.size() < TEMPLATES_LIST_PATH_CHARS &&
        (s->kind == ACCOUNT_TEMPLATE_TYPE_SKILL
             ? store.saveSkill(ACCOUNT_TEMPLATE_STORE_LOCAL, full.c_str(), s->skill, &error)
             : store.saveEquip(ACCOUNT_TEMPLATE_STORE_LOCAL, full.c_str(), s->equip, &error));
    const uint32_t text = saved                               ? SAVE_TEXT_SAVED
                          : error == ACCT_TEMPLATE_ERROR_FILE ? SAVE_TEXT_UNWRITABLE
                                                              : SAVE_TEXT_BAD_NAME;
    store.chat(TEMPLATES_CHAT_CHANNEL,
               TextEncode(text, TEXT_PARAM_CODED1, TemplatesGetTypeName(0, s->kind),
                          TEXT_PARAM_LITERAL1 + 1, full.c_str(), 0u));
}

// Handles the source's departure. Clearing source makes SaveProc ignore further notices of this
// sort. A build that is already known was copied into Save and can still be stored; otherwise the
// dialog shows a notice and Save stays disabled, since ready remains false.
void SaveSourceLeft(Save* s) {
    s->source = 0;
    if (s->ready)
        return;
    TemplatesDialogNotice(
        s->frame, TEMPLATES_SAVE_CHILD_NOTICE,
        TextEncode(SAVE_TEXT_SOURCE_LEFT, TEXT_PARAM_CODED1, s->sourceName.c_str(), 0u));
    if (const uint32_t list = SaveChild(s, TEMPLATES_SAVE_CHILD_LIST))
        FrameSendMsg(list, TEMPLATES_LIST_MSG_SET_TARGET, nullptr, nullptr);
    SaveUpdateButtons(s);
}

// Takes the equipment list that a capture was waiting for. TemplatesDialogTakeEquip decides from
// source, kind and ready whether this inventory is the awaited one; if it is not, the dialog stays
// as it was.
void SaveEquipArrived(Save* s, uint32_t inventory) {
    if (!TemplatesDialogTakeEquip(s->source, s->kind, s->ready, inventory, &s->equip))
        return;
    s->ready = true;
    SaveUpdate(s);
}

void SaveBuild(Save* s, const TemplatesSaveRequest* create) {
    // This has to come first, because SaveChild and the helpers below find the children through
    // it.
    s->frame = s->FrameId();
    ASSERTMSG(create, "msg.createParam");
    ASSERTMSG(create->kind < ACCOUNT_TEMPLATE_TYPES, "m_templateType < ACCOUNT_TEMPLATE_TYPES");
    s->kind = create->kind;
    s->source = create->agent;
    if (s->source) {
        const char16_t* name = TemplatesAgentName(s->source);
        ASSERTMSG(name, "sourceAgentCodedName");
        s->sourceName = name;
        // Only the skill build can be filled in here. For equipment the result is false while the
        // list is outstanding, and SaveEquipArrived completes the job.
        s->ready = TemplatesDialogCapture(s->source, s->kind, &s->skill);
    } else {
        // The request carries data for one kind, so only the member that kind names may be read.
        if (s->kind == ACCOUNT_TEMPLATE_TYPE_SKILL)
            s->skill = create->data.skill;
        else
            s->equip = create->data.equip;
        s->ready = true;
    }
    const uint32_t frame = s->frame;
    TemplatesDialogButton(frame, TEMPLATES_SAVE_CHILD_CLOSE, TEMPLATES_DIALOG_TEXT_CLOSE);
    TemplatesDialogButton(frame, TEMPLATES_SAVE_CHILD_SAVE, SAVE_TEXT_SAVE);
    if (const uint32_t open =
            TemplatesDialogButton(frame, TEMPLATES_SAVE_CHILD_OPEN, TEMPLATES_DIALOG_TEXT_OPEN))
        FrameShow(open, false);
    TemplatesDialogButton(frame, TEMPLATES_SAVE_CHILD_REFRESH, TEMPLATES_DIALOG_TEXT_REFRESH);
    if (const uint32_t box = FrameCreate(frame, SAVE_NAME_STYLES, TEMPLATES_SAVE_CHILD_NAME,
                                         UiCtlEditProc, nullptr, nullptr))
        FrameSendMsg(box, CTL_EDIT_MSG_SET_MAX_CHARS, SaveW(SAVE_NAME_CHARS), nullptr);
    if (const uint32_t list =
            FrameCreate(frame, 0, TEMPLATES_SAVE_CHILD_LIST, TemplatesListProc, nullptr, nullptr))
        FrameSendMsg(list, TEMPLATES_LIST_MSG_SET_KIND, SaveW(s->kind), nullptr);
    FrameCreate(frame, SAVE_SUMMARY_STYLES, TEMPLATES_SAVE_CHILD_SUMMARY, TemplatesSummaryProc,
                nullptr, nullptr);
    if (const uint32_t label = FrameCreate(frame, SAVE_LABEL_STYLES, TEMPLATES_SAVE_CHILD_LABEL,
                                           CtlTextProc, nullptr, nullptr)) {
        const uint32_t color = SAVE_LABEL_COLOR;
        CtlTextSetColor(label, &color);
        CtlTextSetCodedText(label, TextEncodeId(SAVE_TEXT_NAME_LABEL));
    }
    // Runs after all the children exist, because it looks them up and skips those that are
    // missing.
    SaveUpdate(s);
    // Without these two registrations an equipment capture would stay unready, and the dialog
    // would not learn that its source has left.
    FrameRegisterMsg(frame, UI_MSG_CHAR_HERO_DEACTIVATE);
    FrameRegisterMsg(frame, UI_MSG_ITEM_EQUIP_SPEC);
}

// Enter in the name box acts as a click on whichever of Save and Open is shown, so it stores a
// template or enters the selected folder.
void SavePress(const Save* s) {
    const uint32_t save = SaveChild(s, TEMPLATES_SAVE_CHILD_SAVE);
    const uint32_t button =
        save && FrameIsShown(save) ? save : SaveChild(s, TEMPLATES_SAVE_CHILD_OPEN);
    if (button)
        FrameSendMsg(button, CTLBTN_MSG_CLICK, nullptr, nullptr);
}

// Handles what the children report; n.code is the child's id. After FrameDestroy nothing here or
// in SaveProc touches s again, and later changes must keep it that way.
void SaveOnNotify(Save* s, const FrameNotify& n) {
    switch (n.code) {
    case TEMPLATES_SAVE_CHILD_CLOSE:
        if (n.notifyId == CTLBTN_NOTIFY_CLICK)
            FrameDestroy(s->frame);
        break;
    case TEMPLATES_SAVE_CHILD_SAVE:
        if (n.notifyId == CTLBTN_NOTIFY_CLICK) {
            const uint32_t save = SaveChild(s, TEMPLATES_SAVE_CHILD_SAVE);
            // The button is checked again because SavePress and the list's activation send it a
            // click without looking at its state.
            if (save && FrameIsEnabled(save) && s->ready) {
                // Storing reads the name and the path from the children, so it must come before
                // the frame is destroyed. The dialog closes on failure too; the chat line tells
                // the result.
                SaveStore(s);
                FrameDestroy(s->frame);
            }
        }
        break;
    case TEMPLATES_SAVE_CHILD_OPEN:
        if (n.notifyId == CTLBTN_NOTIFY_CLICK) {
            FrameSendMsg(SaveChild(s, TEMPLATES_SAVE_CHILD_LIST), TEMPLATES_LIST_MSG_OPEN, nullptr,
                         nullptr);
            // Entering a folder changes what is selected, so the choice between Save and Open is
            // made anew.
            SaveUpdateButtons(s);
        }
        break;
    case TEMPLATES_SAVE_CHILD_REFRESH:
        if (n.notifyId == CTLBTN_NOTIFY_CLICK)
            FrameSendMsg(SaveChild(s, TEMPLATES_SAVE_CHILD_LIST), TEMPLATES_LIST_MSG_RELOAD,
                         nullptr, nullptr);
        break;
    case TEMPLATES_SAVE_CHILD_NAME:
        if (n.notifyId == CTL_EDIT_NOTIFY_CHANGE)
            SaveLookUp(s);
        else if (n.notifyId == CTL_EDIT_NOTIFY_ENTER)
            SavePress(s);
        else if (n.notifyId == CTL_EDIT_NOTIFY_ESCAPE)
            FrameSetFocus(0);
        break;
    case TEMPLATES_SAVE_CHILD_LIST:
        if (n.notifyId == TEMPLATES_LIST_NOTIFY_CHANGED) {
            SaveUpdate(s);
        } else if (n.notifyId == TEMPLATES_LIST_NOTIFY_ACTIVATED) {
            if (const uint32_t save = SaveChild(s, TEMPLATES_SAVE_CHILD_SAVE))
                FrameSendMsg(save, CTLBTN_MSG_CLICK, nullptr, nullptr);
        } else if (n.notifyId == TEMPLATES_LIST_NOTIFY_SELECTED && n.param1) {
            const auto& select = *static_cast<const TemplatesListSelection*>(n.param1);
            // A picked template puts its name in the box and a picked folder empties it. With id 0
            // the text is left alone; otherwise the empty selection that SaveLookUp sets for a new
            // name could wipe out what is being typed.
            if (select.isTemplate && select.id)
                SaveSetName(s, TemplatesStore().templateName(select.id));
            else if (!select.isTemplate && select.id)
                SaveSetName(s, u"");
            SaveUpdate(s);
        }
        break;
    default:
        break;
    }
}

// Places the children from the outside in. Each step takes its share from the margins m, so the
// order of the steps is the order on screen, and the list gets what is left.
void SaveArrange(const Save* s, Coord2f size) {
    Rect2f m{0, 0, size.x, size.y};
    const uint32_t save = SaveChild(s, TEMPLATES_SAVE_CHILD_SAVE);
    const uint32_t action =
        save && FrameIsShown(save) ? save : SaveChild(s, TEMPLATES_SAVE_CHILD_OPEN);
    TemplatesDialogButtonRow(&m, SaveChild(s, TEMPLATES_SAVE_CHILD_CLOSE), action,
                             SaveChild(s, TEMPLATES_SAVE_CHILD_REFRESH));
    m.y0 += 2;
    const uint32_t label = SaveChild(s, TEMPLATES_SAVE_CHILD_LABEL);
    const uint32_t box = SaveChild(s, TEMPLATES_SAVE_CHILD_NAME);
    const Coord2f labelSize = label ? FrameMeasure(label, Coord2f{size.x, size.y}) : Coord2f{0, 0};
    const Coord2f boxSize = box ? FrameMeasure(box, Coord2f{size.x, size.y}) : Coord2f{0, 0};
    // The taller of label and box sets the row height and both are centred in it: with a label of
    // 16 and a box of 20, the row is 20 and the label sits 2 lower.
    const float row = labelSize.y > boxSize.y ? labelSize.y : boxSize.y;
    if (label)
        FrameSetRect(label, Coord2f{2, m.y0 + (row - labelSize.y) / 2}, labelSize);
    if (box) {
        // The box fills the width to the right of the label: a label 60 wide in a dialog of 400
        // gives x = 67 and a box of 333. The width stops at 0 when the dialog is narrower.
        const float x = 2 + labelSize.x + 5;
        FrameSetRect(box, Coord2f{x, m.y0 + (row - boxSize.y) / 2},
                     Coord2f{size.x > x ? size.x - x : 0, boxSize.y});
    }
    m.y0 += row + 3;
    if (const uint32_t summary = SaveChild(s, TEMPLATES_SAVE_CHILD_SUMMARY))
        FrameLayoutInMargins(
            summary, FRAME_MARGINS_TOP | FRAME_MARGINS_FILL_WIDTH | FRAME_MARGINS_CONSUME_HEIGHT,
            &m, nullptr);
    FrameMarginsShrink(4, FRAME_MARGINS_TOP, &m);
    if (const uint32_t list = SaveChild(s, TEMPLATES_SAVE_CHILD_LIST))
        FrameSetRect(list, Coord2f{m.x0, m.y0},
                     Coord2f{m.x1 - m.x0, m.y1 > m.y0 ? m.y1 - m.y0 : 0});
}

// Accepts the offered width and asks for the height of the parts plus the list's minimum. The gaps
// 2, 3 and 4 repeat those in SaveArrange and must change with them. Adding 0.5 before the cut
// rounds to the nearest whole number: 233.25 gives 233 and 233.5 gives 234.
Coord2f SaveMeasure(const Save* s, Coord2f offered) {
    const uint32_t summary = SaveChild(s, TEMPLATES_SAVE_CHILD_SUMMARY);
    const Coord2f sum = summary ? FrameMeasure(summary, offered) : Coord2f{0, 0};
    const uint32_t box = SaveChild(s, TEMPLATES_SAVE_CHILD_NAME);
    const float nameRow = box ? FrameMeasure(box, offered).y : 0;
    const float row = TemplatesDialogButtonHeight(SaveChild(s, TEMPLATES_SAVE_CHILD_CLOSE));
    return Coord2f{offered.x,
                   float(int(sum.y + row + SAVE_LIST_MIN_HEIGHT + 2 + nameRow + 4 + 3 + 0.5f))};
}

void Save::OnCreate(void* const* record) {
    // The first pointer of the record is the create parameter. A missing one is passed on as null
    // and caught by the assertion in SaveBuild.
    SaveBuild(this, static_cast<const TemplatesSaveRequest*>(record ? record[0] : nullptr));
}
void Save::OnLayout(const FrameMsgRectChanged* m) {
    if (m)
        SaveArrange(this, m->clientSize);
}

int SaveProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    // While no Save belongs to the frame, the message goes to the generic control procedure, as do
    // the messages not handled below.
    Save* s = GmCtlFind<Save>(hdr);
    if (!s)
        return UiCtlProc<Save>(hdr, p1, p2);
    switch (hdr->msgId) {
    case FRAME_MSG_NOTIFY:
        if (p1)
            SaveOnNotify(s, *static_cast<const FrameNotify*>(p1));
        return 0;
    case UI_MSG_CHAR_HERO_DEACTIVATE:
        // A source of 0 must not match, so a dialog with a build handed over, or one whose source
        // has already left, ignores this.
        if (p1 && s->source && static_cast<const CharCliActiveHero*>(p1)->agent == s->source)
            SaveSourceLeft(s);
        return 0;
    case UI_MSG_ITEM_EQUIP_SPEC:
        if (p1)
            SaveEquipArrived(s, uint32_t(static_cast<const UiMsgItemEquipSpec*>(p1)->inventory));
        return 0;
    case FRAME_MSG_MEASURE:
        if (const auto* m = static_cast<const FrameMsgMeasure*>(p1); m && m->result)
            *m->result = SaveMeasure(s, Coord2f{m->w, m->h});
        return 1;
    default:
        break;
    }
    return UiCtlProc<Save>(hdr, p1, p2);
}

} // namespace templatessave

int TemplatesSaveProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    return templatessave::SaveProc(hdr, p1, p2);
}
