/*
 * Runs the template code dialog, which turns a skill or equipment template into a code and back.
 * It opens either on an agent, whose data is captured and written into the code box, or on a chat
 * link, whose code is put in the box and decoded. Edits decode the box again, and the result feeds
 * the summary and decides which buttons are enabled. Load, save and link then work from the stored
 * data rather than the text. Captured equipment can arrive later by message, and until then the
 * dialog counts as not ready.
 */
#include "ui/game/skills/templates/templatescode.h"

#include "base/rtl/array.h"
#include "base/rtl/err.h"
#include "base/rtl/log.h"
#include "base/rtl/str.h"
#include "controls/ctlbutton.h"
#include "controls/ctledit.h"
#include "controls/ctltext.h"
#include "event/frame/frameapi.h"
#include "event/frame/frametext.h"
#include "text/coded.h"
#include "game/account/acctcli.h"
#include "game/item/itinv.h"
#include "game/party/pycliparty.h"
#include "ui/controls/uictlbtn.h"
#include "ui/controls/uictledit.h"
#include "ui/game/chat/gmchat.h"
#include "ui/game/chat/gmchatlog.h"
#include "ui/game/screen/gmctlbase.h"
#include "ui/game/skills/templates/templatesdialog.h"
#include "ui/game/skills/templates/templateshelpers.h"
#include "ui/game/skills/templates/templatesstoragemenu.h"
#include "ui/game/skills/templates/templatesstore.h"
#include "ui/game/skills/templates/templatessummary.h"

#include <cstring>
#include <string>

namespace templatescode {

constexpr uint32_t CODE_TEXT_LOAD = 50491;
constexpr uint32_t CODE_TEXT_SAVE = 50492;
constexpr uint32_t CODE_TEXT_LINK = 59954;
constexpr uint32_t CODE_TEXT_CODE_LABEL = 59956;
constexpr uint32_t CODE_TEXT_NAME_LABEL = 50801;
constexpr uint32_t CODE_TEXT_DEFAULT_SKILL = 44160;
constexpr uint32_t CODE_TEXT_DEFAULT_EQUIP = 59955;
constexpr uint32_t CODE_TEXT_TITLE_SKILL = 58904;
constexpr uint32_t CODE_TEXT_TITLE_EQUIP = 58903;
constexpr uint32_t CODE_BUTTON_STYLES = 0x20300;
constexpr uint32_t CODE_BOX_STYLES = 0x300;
constexpr uint32_t CODE_NAME_STYLES = 0x20300;
constexpr uint32_t CODE_SUMMARY_STYLES = 0x300;
constexpr uint32_t CODE_LABEL_STYLES = 0x20300;
// Serves both as the name box's limit and as the length read back for a link; the two must agree
// or a long name would be cut.
constexpr uint32_t CODE_NAME_CHARS = 260;
constexpr float CODE_BOX_WIDTH = 300;

// The dialog's state. Only the data member that matches kind is used; the other stays at its
// defaults.
struct Code : CUiCtl {
    void OnCreate(void* const* record) override;
    void OnLayout(const FrameMsgRectChanged* m) override;

    uint32_t frame = 0;
    AccountTemplateDataEquip equip{};
    AccountTemplateDataSkill skill{};
    std::u16string sourceName; // coded
    // The agent the template is taken from, or 0 when the dialog was opened from a link.
    uint32_t source = 0;
    // False only while captured data is still awaited. A code that failed to decode also makes it
    // true, with cleared data.
    bool ready = false;
    uint32_t kind = ACCOUNT_TEMPLATE_TYPE_SKILL;
};

uint32_t CodeChild(const Code* c, uint32_t code) {
    return FrameGetChild(c->frame, code);
}
void* CodeW(uintptr_t v) {
    return reinterpret_cast<void*>(v);
}

// The buffer has one place more than chars for the terminator and starts as zeros, so a missing
// box gives an empty string. The text is then cut at its terminator.
std::u16string CodeBoxText(const Code* c, uint32_t child, uint32_t chars) {
    std::u16string text(chars + 1, u'\0');
    if (const uint32_t box = CodeChild(c, child))
        FrameSendMsg(box, CTL_EDIT_MSG_GET_TEXT, CodeW(chars + 1), text.data());
    text.resize(StrLen(text.c_str()));
    return text;
}

void CodeSetBox(const Code* c, uint32_t child, const char16_t* text) {
    if (const uint32_t box = CodeChild(c, child))
        FrameSendMsg(box, CTL_EDIT_MSG_SET_TEXT, const_cast<char16_t*>(text ? text : u""), nullptr);
}

// Stores the verdict on the current code in the data and the buttons. Save needs a valid code,
// link also a name, and load an own agent that can use the template.
void CodeUpdateButtons(Code* c, bool valid) {
    // A refused code may have left partly filled data, so both members are cleared before the
    // summary or a button can use them.
    if (!valid) {
        c->equip = {};
        c->skill = {};
    }
    const uint32_t own = TemplatesOwnAgent();
    bool load = false;
    if (valid && own) {
        // Skills have one condition more than equipment: the party must not be locked.
        load =
            c->kind == ACCOUNT_TEMPLATE_TYPE_SKILL
                ? TemplatesSkillsCanApply(own, c->skill, nullptr) && !TemplatesStore().partyLocked()
                : TemplatesEquipmentCanApply(own, c->equip, nullptr, nullptr);
    }
    if (const uint32_t button = CodeChild(c, TEMPLATES_CODE_CHILD_LOAD))
        FrameEnable(button, load);
    if (const uint32_t button = CodeChild(c, TEMPLATES_CODE_CHILD_SAVE))
        FrameEnable(button, valid);
    // Reading a single character is enough to tell whether the name is empty.
    if (const uint32_t button = CodeChild(c, TEMPLATES_CODE_CHILD_LINK))
        FrameEnable(button, valid && !CodeBoxText(c, TEMPLATES_CODE_CHILD_NAME, 1).empty());
}

void CodeUpdateSummary(const Code* c) {
    const uint32_t summary = CodeChild(c, TEMPLATES_CODE_CHILD_SUMMARY);
    if (!summary)
        return;
    // A title naming the agent is set for captures alone; for a link, CodeBuild hands the summary
    // the link's name instead.
    if (c->source) {
        const char16_t* title = TextEncode(
            c->kind == ACCOUNT_TEMPLATE_TYPE_SKILL ? CODE_TEXT_TITLE_SKILL : CODE_TEXT_TITLE_EQUIP,
            TEXT_PARAM_CODED1, c->sourceName.c_str(), 0u);
        FrameSendMsg(summary, TEMPLATES_SUMMARY_MSG_SET_TITLE, const_cast<char16_t*>(title),
                     nullptr);
    }
    TemplatesDialogShowData(summary, c->ready, c->kind, c->skill, c->equip);
    // The summary's height depends on its content and is part of the dialog's own measure, so new
    // data calls for a new layout.
    FrameInvalidateLayout(c->frame);
}

// A pasted code never reaches the data unchecked: the decoder refuses what is not a template.
void CodeDecode(Code* c) {
    const std::u16string text = CodeBoxText(c, TEMPLATES_CODE_CHILD_CODE, TEMPLATES_CODE_CHARS);
    // An equipment capture still waits for the server: an empty box is no code of the
    // player's, and taking it as one would drop the equipment list when it comes.
    if (c->source && !c->ready && text.empty()) {
        CodeUpdateButtons(c, false);
        return;
    }
    uint32_t error = ACCT_TEMPLATE_ERROR_NONE;
    const bool valid = c->kind == ACCOUNT_TEMPLATE_TYPE_SKILL
                           ? AccountCliTemplateSkillFromCode(text.c_str(), &c->skill, &error)
                           : AccountCliTemplateEquipFromCode(text.c_str(), &c->equip, &error);
    // This must come before the summary update: on failure it clears the data, and the summary
    // would otherwise show what the decoder left behind.
    CodeUpdateButtons(c, valid);
    c->ready = true;
    CodeUpdateSummary(c);
}

// The opposite of CodeDecode: writes the stored data into the box as a code. The data is taken as
// valid, so it does nothing while a capture is awaited.
void CodeRefreshBox(Code* c) {
    if (!c->ready)
        return;
    CArray<char16_t> code;
    if (c->kind == ACCOUNT_TEMPLATE_TYPE_SKILL)
        AccountCliTemplateSkillToCode(c->skill, &code);
    else
        AccountCliTemplateEquipToCode(c->equip, &code);
    CodeSetBox(c, TEMPLATES_CODE_CHILD_CODE, code.Count() ? code.Ptr() : u"");
    // For the player's own template a default name is offered too. The text is decoded through the
    // frame and comes back as FRAME_MSG_TEXT_DECODED with the name box's code as its value, which
    // is how CodeProc knows where to put it.
    if (c->source && c->source == TemplatesOwnAgent())
        FrameTextDecode(c->frame,
                        TextEncode(c->kind == ACCOUNT_TEMPLATE_TYPE_SKILL ? CODE_TEXT_DEFAULT_SKILL
                                                                          : CODE_TEXT_DEFAULT_EQUIP,
                                   TEXT_PARAM_CODED1, c->sourceName.c_str(), 0u),
                        TEMPLATES_CODE_CHILD_NAME);
    CodeUpdateButtons(c, true);
}

// Posts the link in the ordinary versions of the skills, whatever was pasted.
void CodeLink(const Code* c) {
    CArray<char16_t> code;
    if (c->kind == ACCOUNT_TEMPLATE_TYPE_SKILL) {
        // The swap is done on a copy, so load and save still use the skills as they were entered.
        AccountTemplateDataSkill plain = c->skill;
        for (uint32_t& skill : plain.skill)
            skill = TemplatesOrdinarySkill(skill);
        AccountCliTemplateSkillToCode(plain, &code);
    } else {
        AccountCliTemplateEquipToCode(c->equip, &code);
    }
    const std::u16string name = CodeBoxText(c, TEMPLATES_CODE_CHILD_NAME, CODE_NAME_CHARS);
    // The link has the form [name;code]: a name of Healer and a code of ABC give [Healer;ABC].
    std::u16string link = u"[";
    link += name;
    link += u";";
    link += code.Count() ? code.Ptr() : u"";
    link += u"]";
    // The message points into the local string, which lives until the broadcast has returned; a
    // receiver that needs the text later has to copy it.
    UiMsgChatInsertText insert = {link.c_str()};
    FrameBroadcastMsg(UI_MSG_CHAT_INSERT_TEXT, &insert, nullptr);
}

void CodeSave(const Code* c) {
    TemplatesSaveRequest save;
    // Zeroing the whole record leaves the fields not set below as zeros instead of stack contents.
    std::memset(&save, 0, sizeof(save));
    save.kind = c->kind;
    if (c->kind == ACCOUNT_TEMPLATE_TYPE_SKILL)
        save.data.skill = c->skill;
    else
        save.data.equip = c->equip;
    FrameBroadcastMsg(UI_MSG_TEMPLATES_SAVE, &save, nullptr);
}

void CodeLoad(const Code* c) {
    const uint32_t load = CodeChild(c, TEMPLATES_CODE_CHILD_LOAD);
    const uint32_t own = TemplatesOwnAgent();
    // The check may no longer hold when the button is pressed by a message.
    if (!load || !FrameIsEnabled(load) || !own)
        return;
    if (c->kind == ACCOUNT_TEMPLATE_TYPE_SKILL) {
        // Whether the template can be applied is asked again here, but the party lock is not: that
        // is covered by the button's enabled state, which UI_MSG_PARTY_LOCK renews.
        if (TemplatesSkillsCanApply(own, c->skill, nullptr))
            TemplatesSkillsApply(own, c->skill);
    } else if (TemplatesEquipmentCanApply(own, c->equip, nullptr, nullptr)) {
        TemplatesEquipmentApply(own, c->equip);
    }
}

// Takes an equipment list that came by message. The helper decides from the source, kind and ready
// state whether it is the one awaited; if not, the dialog is left as it is.
void CodeEquipArrived(Code* c, uint32_t inventory) {
    if (!TemplatesDialogTakeEquip(c->source, c->kind, c->ready, inventory, &c->equip))
        return;
    // Must be set before the box is refreshed, since CodeRefreshBox returns early while the data
    // is not ready.
    c->ready = true;
    CodeRefreshBox(c);
    CodeUpdateSummary(c);
}

uint32_t CodeLabel(uint32_t frame, uint32_t code, uint32_t text) {
    const uint32_t label =
        FrameCreate(frame, CODE_LABEL_STYLES, code, CtlTextProc, nullptr, nullptr);
    if (label)
        CtlTextSetCodedText(label, TextEncodeId(text));
    return label;
}

// Builds the dialog in a fixed order: kind and source, then the children, then their contents.
// Filling in the contents looks the children up by code, so they have to exist by then.
void CodeBuild(Code* c, const UiMsgTemplateLink* create) {
    // Every child lookup goes through this id, so it is stored before anything else.
    c->frame = c->FrameId();
    ASSERTMSG(create, "msg.createParam");
    // Chat links reach this dialog too: a kind that is not one is shown as a skill code that
    // does not decode, rather than trusted.
    c->kind = uint32_t(create->templateType);
    if (create->templateType >= ACCOUNT_TEMPLATE_TYPES) {
        LogMsg(LOG_ERROR, "Template code: no template kind %u", c->kind);
        c->kind = ACCOUNT_TEMPLATE_TYPE_SKILL;
    }
    c->source = uint32_t(create->agent);
    if (c->source) {
        const char16_t* name = TemplatesAgentName(c->source);
        ASSERTMSG(name, "sourceAgentCodedName");
        c->sourceName = name;
    }
    const uint32_t frame = c->frame;
    const struct {
        uint32_t code, text;
    } buttons[] = {{TEMPLATES_CODE_CHILD_CLOSE, TEMPLATES_DIALOG_TEXT_CLOSE},
                   {TEMPLATES_CODE_CHILD_LOAD, CODE_TEXT_LOAD},
                   {TEMPLATES_CODE_CHILD_SAVE, CODE_TEXT_SAVE},
                   {TEMPLATES_CODE_CHILD_LINK, CODE_TEXT_LINK}};
    for (const auto& b : buttons)
        FrameCreate(frame, CODE_BUTTON_STYLES, b.code, UiCtlBtnProc,
                    const_cast<char16_t*>(TextEncodeId(b.text)), nullptr);
    if (const uint32_t box = FrameCreate(frame, CODE_BOX_STYLES, TEMPLATES_CODE_CHILD_CODE,
                                         UiCtlEditProc, nullptr, nullptr))
        FrameSendMsg(box, CTL_EDIT_MSG_SET_MAX_CHARS, CodeW(TEMPLATES_CODE_CHARS), nullptr);
    if (const uint32_t box = FrameCreate(frame, CODE_NAME_STYLES, TEMPLATES_CODE_CHILD_NAME,
                                         UiCtlEditProc, nullptr, nullptr))
        FrameSendMsg(box, CTL_EDIT_MSG_SET_MAX_CHARS, CodeW(CODE_NAME_CHARS), nullptr);
    const uint32_t summary = FrameCreate(frame, CODE_SUMMARY_STYLES, TEMPLATES_CODE_CHILD_SUMMARY,
                                         TemplatesSummaryProc, nullptr, nullptr);
    CodeLabel(frame, TEMPLATES_CODE_CHILD_CODE_LABEL, CODE_TEXT_CODE_LABEL);
    CodeLabel(frame, TEMPLATES_CODE_CHILD_NAME_LABEL, CODE_TEXT_NAME_LABEL);
    if (summary)
        FrameSendMsg(summary, TEMPLATES_SUMMARY_MSG_SET_TARGET, CodeW(c->source), nullptr);
    if (c->source) {
        // A false result means the data is still to come. The box then stays empty and the buttons
        // are disabled until CodeEquipArrived fills them in.
        c->ready = TemplatesDialogCapture(c->source, c->kind, &c->skill);
        CodeRefreshBox(c);
        if (!c->ready)
            CodeUpdateButtons(c, false);
    } else {
        if (summary)
            FrameSendMsg(summary, TEMPLATES_SUMMARY_MSG_SET_NAME,
                         const_cast<char16_t*>(create->name), nullptr);
        // Both boxes are filled before decoding, because the decode step reads the code and also
        // looks at the name to decide on the link button.
        CodeSetBox(c, TEMPLATES_CODE_CHILD_NAME, create->name);
        CodeSetBox(c, TEMPLATES_CODE_CHILD_CODE, create->code);
        CodeDecode(c);
    }
    CodeUpdateSummary(c);
    // The first message brings awaited equipment, the second a change of the party lock; CodeProc
    // handles both.
    FrameRegisterMsg(frame, UI_MSG_ITEM_EQUIP_SPEC);
    FrameRegisterMsg(frame, UI_MSG_PARTY_LOCK);
}

void CodeOnNotify(Code* c, const FrameNotify& n) {
    switch (n.code) {
    case TEMPLATES_CODE_CHILD_CLOSE:
        // Nothing may use c once its frame is destroyed; from here the code only returns.
        if (n.notifyId == CTLBTN_NOTIFY_CLICK)
            FrameDestroy(c->frame);
        break;
    case TEMPLATES_CODE_CHILD_LOAD:
        if (n.notifyId == CTLBTN_NOTIFY_CLICK)
            CodeLoad(c);
        break;
    case TEMPLATES_CODE_CHILD_SAVE:
        if (n.notifyId == CTLBTN_NOTIFY_CLICK)
            CodeSave(c);
        break;
    case TEMPLATES_CODE_CHILD_LINK:
        if (n.notifyId == CTLBTN_NOTIFY_CLICK)
            CodeLink(c);
        break;
    case TEMPLATES_CODE_CHILD_CODE:
    // A new name does not change the template, but the link button depends on it, and decoding
    // again renews the buttons.
    case TEMPLATES_CODE_CHILD_NAME:
        if (n.notifyId == CTL_EDIT_NOTIFY_CHANGE)
            CodeDecode(c);
        break;
    default:
        break;
    }
}

// The summary on top; the name row, the code row and the buttons below it, s apart.
Coord2f CodeArrange(const Code* c, Coord2f size, bool measure) {
    const float s = FrameGetTextHeight(c->frame) / 2;
    const float buttonH = TemplatesDialogButtonHeight(CodeChild(c, TEMPLATES_CODE_CHILD_CLOSE));
    const uint32_t nameBox = CodeChild(c, TEMPLATES_CODE_CHILD_NAME);
    const uint32_t codeBox = CodeChild(c, TEMPLATES_CODE_CHILD_CODE);
    // The name box sets the height for both rows; without it they have no height.
    const float rowH = nameBox ? FrameMeasure(nameBox, Coord2f{CODE_BOX_WIDTH, size.y}).y : 0;
    const uint32_t summary = CodeChild(c, TEMPLATES_CODE_CHILD_SUMMARY);
    const float summaryH = summary ? FrameMeasure(summary, size).y : 0;
    if (measure)
        return Coord2f{size.x, summaryH + s + rowH + s + rowH + s + buttonH};
    float y = 0;
    float right = size.x;
    // Listed from the right edge leftward. The position moves on even for a button that is
    // missing, so the others keep their places.
    for (uint32_t code : {TEMPLATES_CODE_CHILD_CLOSE, TEMPLATES_CODE_CHILD_SAVE,
                          TEMPLATES_CODE_CHILD_LOAD, TEMPLATES_CODE_CHILD_LINK}) {
        if (const uint32_t button = CodeChild(c, code))
            FrameSetRect(button, Coord2f{right - TEMPLATES_DIALOG_BUTTON_WIDTH, y},
                         Coord2f{TEMPLATES_DIALOG_BUTTON_WIDTH, buttonH});
        right -= TEMPLATES_DIALOG_BUTTON_WIDTH + s;
    }
    y += buttonH + s;
    // Listed from the bottom up, since y grows upward; the code row ends up below the name row.
    const struct {
        uint32_t label, box;
    } rows[] = {{TEMPLATES_CODE_CHILD_CODE_LABEL, TEMPLATES_CODE_CHILD_CODE},
                {TEMPLATES_CODE_CHILD_NAME_LABEL, TEMPLATES_CODE_CHILD_NAME}};
    for (const auto& r : rows) {
        const uint32_t label = CodeChild(c, r.label);
        // Measured per row, so a box begins one gap after its own label and the two boxes need not
        // line up.
        const float labelW = label ? FrameMeasure(label, size).x : 0;
        if (label)
            FrameSetRect(label, Coord2f{0, y}, Coord2f{labelW, rowH});
        if (const uint32_t box = CodeChild(c, r.box))
            FrameSetRect(box, Coord2f{labelW + s, y}, Coord2f{CODE_BOX_WIDTH, rowH});
        y += rowH + s;
    }
    (void)codeBox;
    // The summary takes whatever height is left, and 0 rather than a negative height when the
    // dialog is too short.
    if (summary)
        FrameSetRect(summary, Coord2f{0, y}, Coord2f{size.x, size.y > y ? size.y - y : 0});
    return size;
}

void Code::OnCreate(void* const* record) {
    CodeBuild(this, static_cast<const UiMsgTemplateLink*>(record ? record[0] : nullptr));
}
void Code::OnLayout(const FrameMsgRectChanged* m) {
    if (m)
        CodeArrange(this, m->clientSize, false);
}

int CodeProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    // Without an object there is no state to work on, so the message goes to UiCtlProc, the way
    // creation reaches OnCreate.
    Code* c = GmCtlFind<Code>(hdr);
    if (!c)
        return UiCtlProc<Code>(hdr, p1, p2);
    switch (hdr->msgId) {
    case FRAME_MSG_NOTIFY:
        if (p1)
            CodeOnNotify(c, *static_cast<const FrameNotify*>(p1));
        return 0;
    case FRAME_MSG_TEXT_DECODED:
        // Accepts only the default name requested by CodeRefreshBox; other values and null text
        // are dropped.
        if (const auto* d = static_cast<const FrameMsgTextDecoded*>(p1);
            d && d->value == TEMPLATES_CODE_CHILD_NAME && d->text)
            CodeSetBox(c, TEMPLATES_CODE_CHILD_NAME, d->text);
        return 0;
    case UI_MSG_ITEM_EQUIP_SPEC:
        if (p1)
            CodeEquipArrived(c, uint32_t(static_cast<const UiMsgItemEquipSpec*>(p1)->inventory));
        return 0;
    // Decoding the box again repeats the load check under the new lock state. While equipment is
    // awaited and the box is empty, this just keeps the buttons disabled.
    case UI_MSG_PARTY_LOCK:
        CodeDecode(c);
        return 0;
    // Answered here without the base class, so the size is the one CodeArrange works out, at the
    // width offered.
    case FRAME_MSG_MEASURE:
        if (const auto* m = static_cast<const FrameMsgMeasure*>(p1); m && m->result)
            *m->result = CodeArrange(c, Coord2f{m->w, m->h}, true);
        return 1;
    default:
        break;
    }
    return UiCtlProc<Code>(hdr, p1, p2);
}

} // namespace templatescode

int TemplatesCodeProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    return templatescode::CodeProc(hdr, p1, p2);
}
