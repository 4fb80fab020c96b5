/*
 * Builds three nested frames: a manager with a tab control, a page per template kind, and a rename
 * dialog that a page creates as its own child. Requests travel upwards as notifications: the
 * dialog asks its page for the folder shown and the kind, and a page's Close click climbs through
 * the tab control to the manager, which destroys itself. Deleting and renaming go through
 * TemplatesStore() and end in a chat line built from the error. The store's ids do not outlive
 * their templates, so names are read before the store is changed and the dialog drops its id when
 * a removal is announced.
 */
#include "ui/game/skills/templates/templatesmanage.h"

#include "base/rtl/err.h"
#include "base/rtl/log.h"
#include "base/rtl/str.h"
#include "controls/ctlbutton.h"
#include "controls/ctledit.h"
#include "controls/ctlpage.h"
#include "controls/ctltext.h"
#include "event/frame/frameapi.h"
#include "event/frame/frameinput.h"
#include "text/coded.h"
#include "game/account/acctcli.h"
#include "ui/controls/uictlbtn.h"
#include "ui/controls/uictldlg.h"
#include "ui/controls/uictledit.h"
#include "ui/controls/uictlpage.h"
#include "ui/game/screen/gmctlbase.h"
#include "ui/game/skills/templates/templatesdialog.h"
#include "ui/game/skills/templates/templateshelpers.h"
#include "ui/game/skills/templates/templateslist.h"
#include "ui/game/skills/templates/templatesstore.h"
#include "ui/game/skills/templates/templatesstoragemenu.h"

#include <string>

namespace templatesmanage {

constexpr uint32_t MAN_TABS_STYLES = 0x80;
constexpr uint32_t MAN_TEXT_SKILLS = 54206, MAN_TEXT_EQUIPMENT = 54205;
constexpr uint32_t MAN_TEXT_CLOSE = 40, MAN_TEXT_DELETE = 54202, MAN_TEXT_RENAME = 63266;
constexpr uint32_t MAN_TEXT_DELETED = 54102, MAN_TEXT_DELETE_FILE = 54100,
                   MAN_TEXT_DELETE_FAILED = 54101;
constexpr uint32_t MAN_TEXT_RENAME_LABEL = 63267, MAN_TEXT_RENAME_TITLE = 63268;
constexpr uint32_t MAN_TEXT_RENAMED = 63269, MAN_TEXT_RENAME_FAILED = 63270;
constexpr uint32_t MAN_RENAME_STYLES = 0x30;
constexpr uint32_t MAN_RENAME_DLG_FLAGS = 65;
constexpr uint32_t MAN_NAME_STYLES = 0x20300;
constexpr uint32_t MAN_LABEL_STYLES = 0x300;
// Limits what can be typed, not the final name: the folder is put in front of it, so RenameDo
// checks the joined length again.
constexpr uint32_t MAN_NAME_CHARS = TEMPLATES_LIST_PATH_CHARS;

// Message parameters are pointers, so ids, kinds and sizes travel inside them as plain numbers;
// ManWord takes them out again, keeping the low 32 bits.
void* ManW(uintptr_t v) {
    return reinterpret_cast<void*>(v);
}
uint32_t ManWord(const void* p) {
    return uint32_t(reinterpret_cast<uintptr_t>(p));
}
// The buffer starts zeroed, so a missing box reads as an empty name, which callers treat as
// nothing typed. The size sent along counts the terminator.
std::u16string ManBoxText(uint32_t box) {
    char16_t text[MAN_NAME_CHARS + 1] = {};
    if (box)
        FrameSendMsg(box, CTL_EDIT_MSG_GET_TEXT, ManW(MAN_NAME_CHARS + 1), text);
    return text;
}

// ---- Rename dialog ----

struct Rename : CUiCtl {
    void OnCreate(void* const* record) override;
    void OnLayout(const FrameMsgRectChanged* m) override;

    // Set by RenameBuild; 0 before that.
    uint32_t frame = 0;
    uint32_t templateId = 0; // 0 once the store dropped the template
    // Set while RenameDo runs, so that the removal handler leaves the frame alone. It is not
    // cleared again, because RenameDo ends by destroying the dialog.
    bool renaming = false;
};

// Joins the page's folder with the typed name, has the store rename the template, tells the
// outcome on the chat and closes the dialog, after a failure as well as after a success.
void RenameDo(Rename* r) {
    if (!r->templateId)
        return;
    // Zeroed because the page leaves it untouched when it has no list; the name then lands in the
    // store's top folder.
    char16_t path[TEMPLATES_LIST_PATH_CHARS] = {};
    FrameNotifyParent(r->frame, TEMPLATES_RENAME_NOTIFY_GET_PATH, path, nullptr);
    const std::u16string typed = ManBoxText(FrameGetChild(r->frame, TEMPLATES_RENAME_CHILD_NAME));
    if (typed.empty())
        return; // Rename is disabled while the box is empty
    // The store names templates relative to its folder, without a leading backslash, and
    // cleans and checks the whole name before it names a file.
    std::u16string full = path[0] == u'\\' ? path + 1 : path;
    // No separator is added, so the folder has to bring its own closing backslash: "\Fire\" and
    // "Newer" give "Fire\Newer".
    full += typed;
    // Read before the rename, since the id may no longer name this template afterwards.
    const std::u16string oldName = TemplatesStore().templateName(r->templateId);
    uint32_t error = ACCT_TEMPLATE_ERROR_NONE;
    // A successful rename removes the old template while the store still runs: this dialog
    // must outlive that announcement.
    r->renaming = true;
    // The limit includes the terminator, so a longer name is reported as a name error without
    // asking the store. The outcome is taken from error alone, not from what rename returns.
    if (full.size() < TEMPLATES_LIST_PATH_CHARS)
        TemplatesStore().rename(r->templateId, full.c_str(), &error);
    else
        error = ACCT_TEMPLATE_ERROR_NAME;
    // Starts out of range, so that an unanswered question falls back to the skill kind below.
    uint32_t kind = ACCOUNT_TEMPLATE_TYPES;
    FrameNotifyParent(r->frame, TEMPLATES_RENAME_NOTIFY_GET_KIND, &kind, nullptr);
    const char16_t* kindName = TemplatesGetTypeName(
        ACCOUNT_TEMPLATE_STORE_LOCAL,
        kind < ACCOUNT_TEMPLATE_TYPES ? kind : uint32_t(ACCOUNT_TEMPLATE_TYPE_SKILL));
    const char16_t* told =
        error == ACCT_TEMPLATE_ERROR_NONE
            ? TextEncode(MAN_TEXT_RENAMED, TEXT_PARAM_CODED1, kindName, TEXT_PARAM_LITERAL1 + 1,
                         oldName.c_str(), TEXT_PARAM_LITERAL1 + 2, full.c_str(), 0u)
            : TextEncode(MAN_TEXT_RENAME_FAILED, TEXT_PARAM_CODED1, kindName,
                         TEXT_PARAM_LITERAL1 + 1, oldName.c_str(), 0u);
    TemplatesStore().chat(TEMPLATES_CHAT_CHANNEL, told);
    // Comes after the last use of r, whose frame ends here.
    FrameDestroy(r->frame);
}

// Fills the new dialog. The order of creation does not place anything; RenameArrange does that by
// child code.
void RenameBuild(Rename* r, uint32_t templateId) {
    r->frame = r->FrameId();
    r->templateId = templateId;
    ASSERTMSG(templateId, "templateId");
    const uint32_t frame = r->frame;
    FrameAddClass(frame, UiCtlDlgProc, MAN_RENAME_DLG_FLAGS);
    FrameSetTitle(frame, TextEncode(MAN_TEXT_RENAME_TITLE, TEXT_PARAM_LITERAL1,
                                    TemplatesStore().templateName(templateId), 0u));
    TemplatesDialogButton(frame, TEMPLATES_RENAME_CHILD_CANCEL, TEMPLATES_DIALOG_TEXT_CLOSE);
    // The box starts empty, so Rename starts disabled; RenameProc enables it once the box reports
    // text.
    if (const uint32_t rename =
            TemplatesDialogButton(frame, TEMPLATES_RENAME_CHILD_RENAME, MAN_TEXT_RENAME))
        FrameEnable(rename, false);
    if (const uint32_t box = FrameCreate(frame, MAN_NAME_STYLES, TEMPLATES_RENAME_CHILD_NAME,
                                         UiCtlEditProc, nullptr, nullptr)) {
        FrameSendMsg(box, CTL_EDIT_MSG_SET_MAX_CHARS, ManW(MAN_NAME_CHARS), nullptr);
        FrameSetFocus(box);
    }
    if (const uint32_t label = FrameCreate(frame, MAN_LABEL_STYLES, TEMPLATES_RENAME_CHILD_LABEL,
                                           CtlTextProc, nullptr, nullptr))
        CtlTextSetCodedText(label, TextEncodeId(MAN_TEXT_RENAME_LABEL));
    // The store forgets the id when the template is deleted or the store re-read, and may give
    // it to another template: the dialog must not rename by it afterwards.
    FrameRegisterMsg(frame, UI_MSG_ACCOUNT_TEMPLATE_REMOVED);
}

// Puts the buttons in a row, then the label and the box side by side one text line below the top
// of the space the row leaves in m.
void RenameArrange(const Rename* r, Coord2f size) {
    Rect2f m{0, 0, size.x, size.y};
    TemplatesDialogButtonRow(&m, FrameGetChild(r->frame, TEMPLATES_RENAME_CHILD_CANCEL),
                             FrameGetChild(r->frame, TEMPLATES_RENAME_CHILD_RENAME), 0);
    const float line = FrameGetTextHeight(r->frame);
    const uint32_t label = FrameGetChild(r->frame, TEMPLATES_RENAME_CHILD_LABEL);
    const uint32_t box = FrameGetChild(r->frame, TEMPLATES_RENAME_CHILD_NAME);
    const Coord2f labelSize = label ? FrameMeasure(label, size) : Coord2f{0, 0};
    // Label and box share the box's height so that they line up; without a box the label keeps its
    // own.
    const float rowH = box ? FrameMeasure(box, size).y : labelSize.y;
    const float y = m.y0 + line;
    if (label)
        FrameSetRect(label, Coord2f{0, y}, Coord2f{labelSize.x, rowH});
    if (box) {
        // With a label 60 wide and a text line of 14, the box starts at 74 and gets 226 of a width
        // of 300. In a dialog narrower than 74 its width is held at 0 instead of going negative.
        const float x = labelSize.x + line;
        FrameSetRect(box, Coord2f{x, y}, Coord2f{size.x > x ? size.x - x : 0, rowH});
    }
}

// The create parameter is the template id itself, not a pointer to it. A missing record gives 0,
// which RenameBuild asserts against.
void Rename::OnCreate(void* const* record) {
    RenameBuild(this, ManWord(record ? record[0] : nullptr));
}
void Rename::OnLayout(const FrameMsgRectChanged* m) {
    if (m)
        RenameArrange(this, m->clientSize);
}

int RenameProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    // While no Rename is tied to the frame, messages go to UiCtlProc, which also handles creation.
    Rename* r = GmCtlFind<Rename>(hdr);
    if (!r)
        return UiCtlProc<Rename>(hdr, p1, p2);
    switch (hdr->msgId) {
    case FRAME_MSG_NOTIFY: {
        const auto* n = static_cast<const FrameNotify*>(p1);
        if (!n)
            return 0;
        if (n->code == TEMPLATES_RENAME_CHILD_CANCEL && n->notifyId == CTLBTN_NOTIFY_CLICK) {
            FrameDestroy(r->frame);
        } else if (n->code == TEMPLATES_RENAME_CHILD_NAME &&
                   n->notifyId == CTL_EDIT_NOTIFY_CHANGE) {
            // The box is read again at each change, so clearing it disables Rename again.
            if (const uint32_t rename = FrameGetChild(r->frame, TEMPLATES_RENAME_CHILD_RENAME))
                FrameEnable(
                    rename,
                    !ManBoxText(FrameGetChild(r->frame, TEMPLATES_RENAME_CHILD_NAME)).empty());
        } else if (n->code == TEMPLATES_RENAME_CHILD_RENAME && n->notifyId == CTLBTN_NOTIFY_CLICK) {
            // The dialog may be gone when this returns, so nothing after it uses r.
            RenameDo(r);
        }
        return 0;
    }
    case UI_MSG_ACCOUNT_TEMPLATE_REMOVED:
        // The announcement carries the removed id as a number and goes out for other templates
        // too. Once the id is cleared, a repeated announcement is ignored.
        if (r->templateId && ManWord(p1) == r->templateId) {
            r->templateId = 0;
            // During a rename RenameDo is still running further up the stack and needs the frame
            // for its questions and the chat line; it destroys the dialog itself.
            if (!r->renaming)
                FrameDestroy(r->frame);
        }
        return 0;
    default:
        break;
    }
    return UiCtlProc<Rename>(hdr, p1, p2);
}

// ---- Page ----

struct Page : CUiCtl {
    void OnCreate(void* const* record) override;
    void OnLayout(const FrameMsgRectChanged* m) override;

    uint32_t frame = 0;
    // The tab's kind, fixed at creation; handed to the rename dialog when it asks.
    uint32_t kind = ACCOUNT_TEMPLATE_TYPE_SKILL;
};

uint32_t PageChild(const Page* p, uint32_t code) {
    return FrameGetChild(p->frame, code);
}

// Id 0 with the template flag set stands for nothing selected, and is also the answer when there
// is no list. Callers therefore have to test both fields.
TemplatesListSelection PageSelection(const Page* p) {
    TemplatesListSelection select = {0, 1};
    if (const uint32_t list = PageChild(p, TEMPLATES_PAGE_CHILD_LIST))
        FrameSendMsg(list, TEMPLATES_LIST_MSG_GET_SELECTION, &select, nullptr);
    return select;
}

// Brings the buttons in line with the selection. A folder goes to TemplatesDialogShowOpen with
// both buttons; otherwise Delete is shown, enabled only with a real id, and Open is hidden.
void PageUpdateButtons(const Page* p) {
    const TemplatesListSelection select = PageSelection(p);
    const uint32_t del = PageChild(p, TEMPLATES_PAGE_CHILD_DELETE);
    const uint32_t open = PageChild(p, TEMPLATES_PAGE_CHILD_OPEN);
    if (!select.isTemplate) {
        TemplatesDialogShowOpen(del, open, select.id);
    } else {
        if (del) {
            FrameShow(del, true);
            FrameEnable(del, select.id != 0);
        }
        if (open)
            FrameShow(open, false);
    }
    // Only a folder disables Rename. With nothing selected it stays enabled, and PageOnNotify
    // drops the click because the id is 0.
    if (const uint32_t rename = PageChild(p, TEMPLATES_PAGE_CHILD_RENAME))
        FrameEnable(rename, select.isTemplate != 0);
    // Delete and Open share one place, and PageArrange chooses between them by which is shown, so
    // the swap needs a new layout.
    FrameInvalidateLayout(p->frame);
}

// Removes the selected template and tells the chat which of three ways it went: deleted, a file
// error, or some other failure.
void PageDelete(const Page* p) {
    const TemplatesListSelection select = PageSelection(p);
    if (!select.isTemplate || !select.id)
        return; // Delete is disabled without a template
    const TemplatesStoreProcs& store = TemplatesStore();
    // Name, store and kind are fetched first: after a successful remove the id can no longer be
    // asked for them.
    const std::u16string name = store.templateName(select.id);
    const uint32_t storeId = store.templateStore(select.id);
    const uint32_t kind = store.templateType(select.id);
    uint32_t error = ACCT_TEMPLATE_ERROR_NONE;
    const bool deleted = store.remove(select.id, &error);
    const uint32_t text = deleted                             ? MAN_TEXT_DELETED
                          : error == ACCT_TEMPLATE_ERROR_FILE ? MAN_TEXT_DELETE_FILE
                                                              : MAN_TEXT_DELETE_FAILED;
    store.chat(TEMPLATES_CHAT_CHANNEL,
               TextEncode(text, TEXT_PARAM_CODED1,
                          TemplatesGetTypeName(storeId, kind < ACCOUNT_TEMPLATE_TYPES ? kind : 0),
                          TEXT_PARAM_LITERAL1 + 1, name.c_str(), 0u));
    PageUpdateButtons(p);
}

// Creates the children in their state for an empty selection: Delete visible but disabled, Open
// hidden, Rename disabled until the first PageUpdateButtons.
void PageBuild(Page* p, uint32_t kind) {
    p->frame = p->FrameId();
    ASSERTMSG(kind < ACCOUNT_TEMPLATE_TYPES, "m_templateType < ACCOUNT_TEMPLATE_TYPES");
    p->kind = kind;
    const uint32_t frame = p->frame;
    TemplatesDialogButton(frame, TEMPLATES_PAGE_CHILD_CLOSE, MAN_TEXT_CLOSE);
    if (const uint32_t del =
            TemplatesDialogButton(frame, TEMPLATES_PAGE_CHILD_DELETE, MAN_TEXT_DELETE))
        FrameEnable(del, false);
    if (const uint32_t open =
            TemplatesDialogButton(frame, TEMPLATES_PAGE_CHILD_OPEN, TEMPLATES_DIALOG_TEXT_OPEN))
        FrameShow(open, false);
    TemplatesDialogButton(frame, TEMPLATES_PAGE_CHILD_REFRESH, TEMPLATES_DIALOG_TEXT_REFRESH);
    if (const uint32_t rename =
            TemplatesDialogButton(frame, TEMPLATES_PAGE_CHILD_RENAME, MAN_TEXT_RENAME))
        FrameEnable(rename, false);
    // The list comes last, so the buttons that PageUpdateButtons looks up already exist if the
    // list reports a change.
    if (const uint32_t list =
            FrameCreate(frame, 0, TEMPLATES_PAGE_CHILD_LIST, TemplatesListProc, nullptr, nullptr))
        FrameSendMsg(list, TEMPLATES_LIST_MSG_SET_KIND, ManW(kind), nullptr);
}

// Sorts notifications by child code. Buttons act on a click only, while the list and the rename
// dialog use notification ids of their own.
void PageOnNotify(Page* p, const FrameNotify& n) {
    const bool click = n.notifyId == CTLBTN_NOTIFY_CLICK;
    switch (n.code) {
    case TEMPLATES_PAGE_CHILD_CLOSE:
        // The page does not close anything itself: it repeats the click to its parent, and
        // ManageProc finds it wrapped in the tab control's own notification.
        if (click)
            FrameNotifyParent(p->frame, CTLBTN_NOTIFY_CLICK, nullptr, nullptr);
        break;
    case TEMPLATES_PAGE_CHILD_DELETE:
        if (click)
            PageDelete(p);
        break;
    case TEMPLATES_PAGE_CHILD_OPEN:
        if (click) {
            FrameSendMsg(PageChild(p, TEMPLATES_PAGE_CHILD_LIST), TEMPLATES_LIST_MSG_OPEN, nullptr,
                         nullptr);
            // Entering a folder can change what is selected, so the buttons are set again at once.
            PageUpdateButtons(p);
        }
        break;
    case TEMPLATES_PAGE_CHILD_REFRESH:
        if (click)
            FrameSendMsg(PageChild(p, TEMPLATES_PAGE_CHILD_LIST), TEMPLATES_LIST_MSG_RELOAD,
                         nullptr, nullptr);
        break;
    case TEMPLATES_PAGE_CHILD_RENAME: {
        const TemplatesListSelection select = PageSelection(p);
        // Needs a real template, since Rename can be enabled without one, and no dialog already
        // open, so a page has at most one.
        if (click && select.isTemplate && select.id &&
            !PageChild(p, TEMPLATES_PAGE_CHILD_RENAME_DIALOG))
            FrameCreate(p->frame, MAN_RENAME_STYLES, TEMPLATES_PAGE_CHILD_RENAME_DIALOG,
                        TemplatesRenameProc, ManW(select.id), nullptr);
        break;
    }
    case TEMPLATES_PAGE_CHILD_LIST:
        if (n.notifyId == TEMPLATES_LIST_NOTIFY_CHANGED ||
            n.notifyId == TEMPLATES_LIST_NOTIFY_SELECTED)
            PageUpdateButtons(p);
        break;
    case TEMPLATES_PAGE_CHILD_RENAME_DIALOG:
        // The dialog's buffer is passed on as it is and the list fills it, so it must have the
        // size the list expects.
        if (n.notifyId == TEMPLATES_RENAME_NOTIFY_GET_PATH && n.param1) {
            if (const uint32_t list = PageChild(p, TEMPLATES_PAGE_CHILD_LIST))
                FrameSendMsg(list, TEMPLATES_LIST_MSG_GET_PATH, n.param1, nullptr);
        } else if (n.notifyId == TEMPLATES_RENAME_NOTIFY_GET_KIND && n.param1) {
            *static_cast<uint32_t*>(n.param1) = p->kind;
        }
        break;
    default:
        break;
    }
}

// Lays out the button row, then Rename, and gives the list what is left.
void PageArrange(const Page* p, Coord2f size) {
    Rect2f m{0, 0, size.x, size.y};
    const uint32_t del = PageChild(p, TEMPLATES_PAGE_CHILD_DELETE);
    // Delete and Open take turns in one place of the row; the shown one gets it, and Open stands
    // in when Delete is hidden or missing.
    const uint32_t action =
        del && FrameIsShown(del) ? del : PageChild(p, TEMPLATES_PAGE_CHILD_OPEN);
    TemplatesDialogButtonRow(&m, PageChild(p, TEMPLATES_PAGE_CHILD_CLOSE), action,
                             PageChild(p, TEMPLATES_PAGE_CHILD_REFRESH));
    if (const uint32_t rename = PageChild(p, TEMPLATES_PAGE_CHILD_RENAME)) {
        const float h = TemplatesDialogButtonHeight(rename);
        // Counted from the right edge: with buttons of width w on a page 5w wide, Rename covers 2w
        // to 3w.
        FrameSetRect(rename, Coord2f{size.x - 3 * TEMPLATES_DIALOG_BUTTON_WIDTH, 0},
                     Coord2f{TEMPLATES_DIALOG_BUTTON_WIDTH, h});
    }
    m.y0 += 2;
    if (const uint32_t list = PageChild(p, TEMPLATES_PAGE_CHILD_LIST))
        FrameSetRect(list, Coord2f{m.x0, m.y0},
                     Coord2f{m.x1 - m.x0, m.y1 > m.y0 ? m.y1 - m.y0 : 0});
}

// The kind itself is the create parameter. A missing record gives 0, which is in range and so
// passes PageBuild's assertion.
void Page::OnCreate(void* const* record) {
    PageBuild(this, ManWord(record ? record[0] : nullptr));
}
void Page::OnLayout(const FrameMsgRectChanged* m) {
    if (m)
        PageArrange(this, m->clientSize);
}

int PageProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    Page* p = GmCtlFind<Page>(hdr);
    if (!p)
        return UiCtlProc<Page>(hdr, p1, p2);
    switch (hdr->msgId) {
    case FRAME_MSG_NOTIFY:
        if (p1)
            PageOnNotify(p, *static_cast<const FrameNotify*>(p1));
        return 0;
    default:
        break;
    }
    return UiCtlProc<Page>(hdr, p1, p2);
}

// ---- Manager ----

void ManageBuild(uint32_t frame, const TemplatesManageRequest* create) {
    ASSERTMSG(create, "msg.createParam");
    uint32_t initialTemplateType = create->kind;
    // ACCOUNT_TEMPLATE_TYPES means no kind and becomes the skill tab; the assertion below then
    // catches only larger values.
    if (initialTemplateType == ACCOUNT_TEMPLATE_TYPES)
        initialTemplateType = ACCOUNT_TEMPLATE_TYPE_SKILL;
    ASSERTMSG(initialTemplateType < ACCOUNT_TEMPLATE_TYPES,
              "initialTemplateType < ACCOUNT_TEMPLATE_TYPES");
    const uint32_t tabs = FrameCreate(frame, MAN_TABS_STYLES, TEMPLATES_MANAGE_CHILD_TABS,
                                      UiCtlPageProc, nullptr, nullptr);
    if (!tabs)
        return;
    // The kind is both the page's code in the tab control and its create parameter, which is why
    // the selection below can use it directly.
    CtlPageAddPage(tabs, TextEncodeId(MAN_TEXT_SKILLS), 0, ACCOUNT_TEMPLATE_TYPE_SKILL,
                   TemplatesManagePageProc, ManW(ACCOUNT_TEMPLATE_TYPE_SKILL));
    CtlPageAddPage(tabs, TextEncodeId(MAN_TEXT_EQUIPMENT), 0, ACCOUNT_TEMPLATE_TYPE_EQUIP,
                   TemplatesManagePageProc, ManW(ACCOUNT_TEMPLATE_TYPE_EQUIP));
    // Selected after both pages are added, as either may be the first to show.
    FrameSendMsg(tabs, CTL_PAGE_MSG_SELECT, ManW(initialTemplateType), nullptr);
}

int ManageProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE:
        // On creation p1 points to the create parameter, which is itself a pointer, hence the
        // double indirection. The message then goes on to the base proc.
        ManageBuild(hdr->frameId,
                    p1 ? *static_cast<const TemplatesManageRequest* const*>(p1) : nullptr);
        break;
    case FRAME_MSG_NOTIFY:
        // The tab control wraps a page's notification in a CtlPageNotify. Both layers are checked,
        // so switching tabs does not close the manager; a page passes a click up only for Close.
        if (const auto* n = static_cast<const FrameNotify*>(p1);
            n && n->code == TEMPLATES_MANAGE_CHILD_TABS && n->notifyId == CTL_PAGE_NOTIFY_PAGE &&
            n->param1 &&
            static_cast<const CtlPageNotify*>(n->param1)->notifyId == CTLBTN_NOTIFY_CLICK) {
            // Returns at once, because the frame no longer exists for the base proc.
            FrameDestroy(hdr->frameId);
            return 0;
        }
        break;
    default:
        break;
    }
    return FrameCallBaseProc(hdr, p1, p2);
}

} // namespace templatesmanage

int TemplatesManageProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    return templatesmanage::ManageProc(hdr, p1, p2);
}

int TemplatesManagePageProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    return templatesmanage::PageProc(hdr, p1, p2);
}

int TemplatesRenameProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    return templatesmanage::RenameProc(hdr, p1, p2);
}
