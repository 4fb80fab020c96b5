/*
 * Runs three skill dialogs: accepting or declining a captured skill, choosing a bar slot for a
 * newly learned one, and learning one from a tome. The dialog procedures at the end pick out the
 * game messages their dialogs registered for and pass them to the object found for the frame;
 * other messages go through UiCtlProc to the class handlers. OnCreate reads the offer from
 * record[0] and builds the child frames, and a later choice enables the confirm button. Answers
 * and game data go through the function table behind DlgP(), which GmSkillDlgInstall can replace.
 * The capture and place dialogs send at most one answer and treat closing as a refusal, while the
 * tome dialog sends something only on Learn.
 */
#include "ui/game/skills/gmskilldlgs.h"

#include "base/rtl/array.h"
#include "base/rtl/log.h"
#include "base/rtl/upcall.h"
#include "controls/ctldef.h"
#include "controls/ctlframelist.h"
#include "controls/ctlmarkupctl.h"
#include "event/frame/frameapi.h"
#include "event/frame/framecontent.h"
#include "event/frame/frameinput.h"
#include "text/coded.h"
#include "game/account/acctcli.h"
#include "game/char/chcliapi.h"
#include "game/char/chclinote.h"
#include "const/const.h"
#include "const/consttext.h"
#include "game/item/itcli.h"
#include "game/item/itinv.h"
#include "game/mission/mscliapi.h"
#include "ui/controls/uictlbtn.h"
#include "ui/controls/uictlinstance.h"
#include "ui/game/skills/controls/gmctlskcard.h"
#include "ui/game/skills/controls/gmctlskimage.h"
#include "ui/game/skills/controls/gmctlsklist.h"
#include "ui/game/skills/controls/gmctlsklistentry.h"
#include "ui/game/screen/gmctlbase.h"
#include "ui/game/skills/gmtipskill.h"

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <iterator>

namespace gmskilldlgs {

constexpr uint32_t SD_ENTRY_KNOWN = 0x3; // tagged with text 903
// SD_ENTRY_KNOWN is both of these bits together. The capture dialog tests 0x1 and the tome dialog
// 0x2; SdAddEntry sets both or neither, so the two tests agree on the entries added through it.
constexpr uint32_t SD_ENTRY_TAGGED = 0x1, SD_ENTRY_TAG_903 = 0x2;
constexpr uint32_t SD_NOTIFY_CLICK = 6, SD_NOTIFY_MOUSE_DOWN = 5;
constexpr uint32_t SD_TEXT_STYLE_TITLE = 8;
// Lies outside the bar because slot 0 is a real slot. It means "nothing chosen yet" in m_slot and
// is also the value sent to refuse a placement.
constexpr uint32_t SD_NO_SLOT = UINT32_MAX;

uint32_t DlgDefOwnPlayer() {
    return MissionCliGetPlayerId();
}
// The game functions the dialogs use unless another table is installed. The three frame procedures
// for the list, the slot icon and the skill image are in it too, as is the card's, so the child
// controls can be exchanged along with the data sources.
constexpr GmSkillDlgProcs s_dlgDefaults = {
    .controlled = CharCliAgentGetControlled,
    .ownPlayer = DlgDefOwnPlayer,
    .playerData = CharCliPlayerGetData,
    .agentName = CharCliAgentGetName,
    .professionName = ConstCharGetProfessionName,
    .unlockState = CharCliSkillGetUnlockState,
    .barSlot = CharCliSkillBarGetSlot,
    .unlockData = AccountCliGetSkillUnlockData,
    .skill = ConstSkillGet,
    .captureDecline = CharCliSkillCaptureSend,
    .captureSkill = CharCliSkillCaptureSend2,
    .sendPlace = CharCliSkillSendPlace,
    .tomeLearn = ItemCliSendMsg74,
    .listProc = SkillListProc,
    .slotProc = SkillPlaceSlotProc,
    .imageProc = SkillImageProc,
    .cardProc = SkillCardProc,
};
// constinit makes the compiler initialize this statically, so DlgP() does not depend on the order
// in which other files run their initializers.
constinit CUpcall<GmSkillDlgProcs> s_dlgProcs(&s_dlgDefaults);
// The dialogs fetch the table again at each use and keep no reference to it between messages.
const GmSkillDlgProcs& DlgP() {
    return s_dlgProcs.Get();
}

// Frame messages carry their arguments as pointers; this packs a plain number such as a skill id
// or a flag into one.
void* SdW(uintptr_t v) {
    return reinterpret_cast<void*>(v);
}
const uintptr_t* SdWords(const void* p) {
    return static_cast<const uintptr_t*>(p);
}

// Skill 0 stands for no skill, so the valid ids run from 1 to SKILLS - 1. Ids that come from
// messages pass through here before they reach a list or an icon.
bool SdSkillOk(uint32_t skill) {
    return skill && skill < SKILLS;
}

uint32_t SdButton(uint32_t parent, uint32_t styles, uint32_t code, uint32_t text) {
    return FrameCreate(parent, styles, code, UiCtlBtnProc,
                       const_cast<char16_t*>(TextEncodeId(text)), nullptr);
}
// With a null coded text the control starts empty and is filled later, as the capture dialog does
// with its status line. The place dialog also passes a name, since it has a form applied to its
// children.
uint32_t SdMarkup(uint32_t parent, uint32_t styles, uint32_t code, const char16_t* coded,
                const char16_t* name = nullptr) {
    const uint32_t t = FrameCreate(parent, styles, code, CtlTextMlProc, nullptr, name);
    if (t && coded)
        CtlTextMlSetCodedText(t, coded);
    return t;
}

SkillListEntry SdSelected(uint32_t list) {
    // Starts as {0, 0}, so a missing list, or one that writes nothing back, reads as no selection.
    // Callers need to test only skillId.
    SkillListEntry e{0, 0};
    if (list)
        FrameSendMsg(list, SKILL_LIST_MSG_GET_SELECTED, nullptr, &e);
    return e;
}
void SdAddEntry(uint32_t list, uint32_t skill) {
    // A skill the character already has gets both tag bits, which keeps it visible in the list
    // while the accept and learn buttons stay disabled for it.
    const SkillListEntry e{skill, DlgP().unlockState(skill) ? SD_ENTRY_KNOWN : 0};
    FrameSendMsg(list, SKILL_LIST_MSG_ADD, const_cast<SkillListEntry*>(&e), nullptr);
}
// The buttons at the bottom right, the first the rightmost, each at least minW wide; returns
// the height they take.
float SdButtonRow(uint32_t frame, Coord2f size, float minW, std::initializer_list<uint32_t> codes) {
    // right is the free edge and moves left with each button. With a width of 400, minW 120 and
    // measured widths of 80 and 150, the first button covers 280 to 400 and the second 130 to 280.
    // A button that does not exist takes no room.
    float right = size.x, tallest = 0;
    for (uint32_t code : codes) {
        const uint32_t b = FrameGetChild(frame, code);
        if (!b)
            continue;
        // Only the width is raised to the minimum. Each button keeps its own measured height from
        // y 0, and the tallest one decides where the content above may begin.
        const Coord2f m = FrameMeasure(b, Coord2f{size.x, 1000});
        const float w = std::max(m.x, minW);
        FrameSetRect(b, Coord2f{right - w, 0}, Coord2f{w, m.y});
        right -= w;
        tallest = std::max(tallest, m.y);
    }
    return tallest;
}
// Places a child of the full width between x0 and x1 below *top (y grows upward) at its
// measured height; *top moves down past it.
void SdPlaceTop(uint32_t frame, uint32_t code, float x0, float x1, float* top) {
    // A missing child leaves *top as it was, so the next one moves up into its place. With *top at
    // 300 and a measured height of 20, the child sits at y 280 and *top becomes 280.
    const uint32_t c = FrameGetChild(frame, code);
    if (!c)
        return;
    const float w = std::max(0.0f, x1 - x0);
    // The height is measured at the final width because wrapped text grows taller as it gets
    // narrower.
    const float h = FrameMeasure(c, Coord2f{w, 1000}).y;
    *top -= h;
    FrameSetRect(c, Coord2f{x0, *top}, Coord2f{w, h});
}
// Takes two corners and turns them into a position and a size. Corners that cross give a size of
// zero instead of a negative one.
void SdFill(uint32_t frame, uint32_t code, float x0, float y0, float x1, float y1) {
    if (const uint32_t c = FrameGetChild(frame, code))
        FrameSetRect(c, Coord2f{x0, y0}, Coord2f{std::max(0.0f, x1 - x0), std::max(0.0f, y1 - y0)});
}

// ---- Capture ----

constexpr uint32_t CAPTURE_BUTTON_STYLES = 0x220000, BOSS_ITEM_STYLES = 0x80000;
constexpr float CAPTURE_BUTTON_MIN = 120, CAPTURE_INDENT = 20;
// OnCreate and OnDestroy both walk this array, so registering and unregistering stay paired.
// DlgSkillCaptureProc handles the same two messages by name, and a message added here needs a
// branch there as well.
constexpr uint32_t CAPTURE_UI_MSGS[] = {UI_MSG_CHAR_SKILL_COPY_ADDED, 0x10000053};
constexpr uint32_t UI_MSG_CAPTURE_ENDED = 0x10000053;
constexpr uint32_t CAPTURE_MAX = 256; // more bosses or skills than an offer ever holds

// The offer is answered with one skill from the list or with a refusal. The list control holds the
// current selection; the class itself remembers only whether an answer has gone out.
class CSkillCapture : public CUiCtl {
  public:
    void OnCreate(void* const* record) override {
        const uint32_t f = FrameId();
        SdButton(f, CAPTURE_BUTTON_STYLES, GM_SKILL_CAPTURE_CHILD_ACCEPT, GM_SKILL_CAPTURE_TEXT_ACCEPT);
        SdButton(f, CAPTURE_BUTTON_STYLES, GM_SKILL_CAPTURE_CHILD_CANCEL, GM_SKILL_CAPTURE_TEXT_CANCEL);
        const uint32_t bosses =
            FrameCreate(f, 0, GM_SKILL_CAPTURE_CHILD_BOSSES, CtlFrameListProc, nullptr, nullptr);
        const uint32_t list = FrameCreate(f, 0, GM_SKILL_CAPTURE_CHILD_LIST, DlgP().listProc,
                                          nullptr, nullptr);
        if (const uint32_t h = SdMarkup(f, 0, GM_SKILL_CAPTURE_CHILD_HEADER,
                                      TextEncodeId(GM_SKILL_CAPTURE_TEXT_HEADER)))
            FrameSetTextStyle(h, SD_TEXT_STYLE_TITLE);
        SdMarkup(f, 0, GM_SKILL_CAPTURE_CHILD_STATUS, nullptr);
        for (uint32_t msg : CAPTURE_UI_MSGS)
            FrameRegisterMsg(f, msg);

        // The character client's two lists: list 1 holds the bosses, list 0 the skills.
        const auto* lists = record ? static_cast<const UiMsgCharLists*>(record[0]) : nullptr;
        // The counts stay at pointer width so that the limit check below sees the whole value
        // before the 32-bit loops use it.
        uintptr_t bossCount = lists ? lists->count1 : 0, skillCount = lists ? lists->count0 : 0;
        const uint32_t* bossIds = lists ? lists->list1 : nullptr;
        const uint32_t* skillIds = lists ? lists->list0 : nullptr;
        // One bad part rejects the whole offer: no bosses, a count above the limit, or a count
        // without its array. Both counts then become 0, so neither loop reads an array. An offer
        // with bosses but no skills is valid and ends with the "none" status.
        if (!lists || !bossCount || bossCount > CAPTURE_MAX || skillCount > CAPTURE_MAX ||
            (!bossIds && bossCount) || (!skillIds && skillCount)) {
            LogMsg(LOG_ERROR, "Skill capture: offer without bosses or malformed; shown empty");
            bossCount = skillCount = 0;
        }
        for (uint32_t i = 0; bosses && i < bossCount; ++i) {
            CtlFrameListAddRecord add{BOSS_ITEM_STYLES, 0, CtlTextMlProc, nullptr};
            // The list writes the new item's frame id here. If it stays 0 there is nothing to
            // label, and a boss without a name keeps an item without text.
            uint32_t item = 0;
            FrameSendMsg(bosses, CTL_FRAMELIST_MSG_ADD_ITEM, &add, &item);
            if (item)
                if (const char16_t* name = DlgP().agentName(bossIds[i]))
                    CtlTextMlSetCodedText(item, name);
        }
        uint32_t offered = 0, known = 0;
        if (list) {
            // Refresh mode, agent, preference type and caption are set before the first entry is
            // added.
            FrameSendMsg(list, SKILL_LIST_MSG_SET_REFRESH, SdW(0), nullptr);
            FrameSendMsg(list, SKILL_LIST_MSG_SET_AGENT, SdW(DlgP().controlled()), nullptr);
            FrameSendMsg(list, SKILL_LIST_MSG_SET_PREF_TYPE, SdW(0), nullptr);
            FrameSendMsg(list, SKILL_LIST_MSG_SET_CAPTION, const_cast<char16_t*>(Caption()),
                         nullptr);
            for (uint32_t i = 0; i < skillCount; ++i) {
                // Ids out of range are left out of both counters, so they cannot affect the status
                // text chosen below.
                if (!SdSkillOk(skillIds[i]))
                    continue;
                SdAddEntry(list, skillIds[i]);
                ++offered;
                known += DlgP().unlockState(skillIds[i]) ? 1 : 0;
            }
        }
        // With 5 skills offered and 2 known the text asks for a choice; with 5 of 5 known it says
        // so. The zero case comes first because known == offered is also true when both are 0,
        // which is also what a list that failed to be created gives.
        const uint32_t status = !offered         ? GM_SKILL_CAPTURE_TEXT_NONE
                                : known == offered ? GM_SKILL_CAPTURE_TEXT_ALL_KNOWN
                                                   : GM_SKILL_CAPTURE_TEXT_CHOOSE;
        if (const uint32_t s = Child(GM_SKILL_CAPTURE_CHILD_STATUS))
            CtlTextMlSetCodedText(s, TextEncodeId(status));
        UpdateAccept();
    }
    void OnDestroy() override {
        for (uint32_t msg : CAPTURE_UI_MSGS)
            FrameUnregisterMsg(FrameId(), msg);
    }
    // Closing the window counts as a refusal. If Accept or Cancel has already answered, m_answered
    // turns this into a no-op.
    void OnClose(int*) override { Answer(0); }
    void OnNotify(const FrameNotify* n) override {
        if (!n)
            return;
        if (n->code == GM_SKILL_CAPTURE_CHILD_LIST && n->notifyId == SKILL_LIST_NOTIFY_SELECTION) {
            UpdateAccept();
        } else if (n->notifyId == SD_NOTIFY_CLICK && n->code == GM_SKILL_CAPTURE_CHILD_ACCEPT) {
            const SkillListEntry e = SdSelected(Child(GM_SKILL_CAPTURE_CHILD_LIST));
            if (!e.skillId || (e.flags & SD_ENTRY_TAGGED))
                return; // the button is disabled then; a stray click changes nothing
            // The answer goes out before the frame is destroyed, and no member is used after
            // FrameDestroy.
            Answer(e.skillId);
            FrameDestroy(FrameId());
        } else if (n->notifyId == SD_NOTIFY_CLICK && n->code == GM_SKILL_CAPTURE_CHILD_CANCEL) {
            Answer(0);
            FrameDestroy(FrameId());
        }
    }
    // Called when a skill copy is added while the offer is open. If the list holds that skill, its
    // entry is removed and added again with the known flags, which turns it from a possible choice
    // into a tagged one.
    void Learned(uint32_t skill) {
        const uint32_t list = Child(GM_SKILL_CAPTURE_CHILD_LIST);
        uint32_t copies = 0;
        if (list && SdSkillOk(skill))
            FrameSendMsg(list, SKILL_LIST_MSG_GET_COPIES, SdW(skill), &copies);
        if (copies) {
            // The selection is read before the removal, since the removed entry may be the
            // selected one. It is selected again after the new entry exists, and other selections
            // are not touched here.
            const SkillListEntry was = SdSelected(list);
            FrameSendMsg(list, SKILL_LIST_MSG_REMOVE, SdW(skill), nullptr);
            const SkillListEntry e{skill, SD_ENTRY_KNOWN};
            FrameSendMsg(list, SKILL_LIST_MSG_ADD, const_cast<SkillListEntry*>(&e), nullptr);
            if (was.skillId == skill)
                FrameSendMsg(list, SKILL_LIST_MSG_SELECT_SKILL, SdW(skill), nullptr);
        }
        // Needed after the exchange: if the selected skill has just become known, Accept must be
        // disabled.
        UpdateAccept();
    }
    // The offer ended from the game's side, so the dialog goes away without calling Answer.
    void Ended() { FrameDestroy(FrameId()); }
    void OnLayout(const FrameMsgRectChanged* m) override {
        if (!m || m->clientSize.x <= 0 || m->clientSize.y <= 0)
            return;
        const uint32_t f = FrameId();
        const Coord2f size = m->clientSize;
        // The buttons come first because their height is the lower limit for the list. The rest is
        // stacked from the top in call order: status, a blank line, header, bosses, a blank line,
        // and the list takes what remains.
        const float bottom = SdButtonRow(f, size, CAPTURE_BUTTON_MIN,
                                       {GM_SKILL_CAPTURE_CHILD_CANCEL, GM_SKILL_CAPTURE_CHILD_ACCEPT});
        const float line = FrameGetTextHeight(f);
        float top = size.y;
        SdPlaceTop(f, GM_SKILL_CAPTURE_CHILD_STATUS, 0, size.x, &top);
        top -= line;
        SdPlaceTop(f, GM_SKILL_CAPTURE_CHILD_HEADER, 0, size.x, &top);
        SdPlaceTop(f, GM_SKILL_CAPTURE_CHILD_BOSSES, CAPTURE_INDENT, size.x, &top);
        top -= line;
        // With a height of 500, buttons of 30, lines of 15, status and header of 20 each and
        // bosses of 40, top goes 480, 465, 445, 405, 390 and the list spans 30 to 390. If the
        // upper parts reach below the buttons, std::max gives the list zero height.
        SdFill(f, GM_SKILL_CAPTURE_CHILD_LIST, 0, bottom, size.x, std::max(bottom, top));
    }

  private:
    uint32_t Child(uint32_t code) const { return FrameGetChild(FrameId(), code); }
    // Answers the offer once: a skill, or the refusal.
    void Answer(uint32_t skill) {
        if (m_answered)
            return;
        // Set before the call out, so a close that arrives while the answer is being sent cannot
        // send a second one.
        m_answered = true;
        if (skill)
            DlgP().captureSkill(skill);
        else
            DlgP().captureDecline();
    }
    // Builds the list title from the player's one or two professions. Without player data,
    // profession 0 is named alone.
    static const char16_t* Caption() {
        const CharCliClassRecord* own = DlgP().playerData(DlgP().ownPlayer());
        const uint32_t primary = own ? own->primary : 0, secondary = own ? own->secondary : 0;
        const char16_t* p = TextEncodeId(DlgP().professionName(primary));
        // The second name is used only when it is set, in range and different from the first, so
        // that a title does not name the same profession twice.
        if (own && secondary && secondary < CHAR_PROFESSIONS && secondary != primary) {
            const char16_t* s = TextEncodeId(DlgP().professionName(secondary));
            // The arguments are pairs of parameter id and text, closed by the 0. The second name
            // uses the id after TEXT_PARAM_CODED1.
            return TextEncode(GM_SKILL_CAPTURE_TEXT_LIST_TWO, TEXT_PARAM_CODED1, p,
                              TEXT_PARAM_CODED1 + 1, s, 0);
        }
        return TextEncode(GM_SKILL_CAPTURE_TEXT_LIST_ONE, TEXT_PARAM_CODED1, p, 0);
    }
    // Applies the same condition as the Accept branch of OnNotify; the two have to change
    // together.
    void UpdateAccept() {
        const SkillListEntry e = SdSelected(Child(GM_SKILL_CAPTURE_CHILD_LIST));
        if (const uint32_t b = Child(GM_SKILL_CAPTURE_CHILD_ACCEPT))
            FrameEnable(b, e.skillId && !(e.flags & SD_ENTRY_TAGGED));
    }
    bool m_answered = false;
};

// ---- Place ----

constexpr uint32_t PLACE_EQUIP_STYLES = 0x24000, PLACE_CANCEL_STYLES = 0x20000;
constexpr uint32_t PLACE_TITLE = 870, PLACE_LEARNED = 871, PLACE_LEARNED_NOT_OWNED = 56176;
constexpr uint32_t PLACE_NO_ROOM = 872, PLACE_NO_ROOM_NOT_OWNED = 56177, PLACE_LATER = 873;
constexpr uint32_t PLACE_EQUIP = 874, PLACE_EQUIP_NOT_OWNED = 56175;
constexpr uint32_t PLACE_CANCEL = 875, PLACE_CANCEL_NOT_OWNED = 24;
constexpr float MARKER_RAISE = 2;

// The player picks a slot with a mouse press, sees the skill shown above it, and confirms with
// Equip. The answer carries just the slot number or SD_NO_SLOT; m_skill only feeds the card and
// the marker image.
class CSkillPlace : public CUiCtl {
  public:
    void OnCreate(void* const* record) override {
        const uint32_t f = FrameId();
        const auto* offer = record ? static_cast<const UiMsgCharAgentBit*>(record[0]) : nullptr;
        // The range is tested on the value as received, before the cast to 32 bits, so an
        // oversized value cannot be cut down to a valid id. Anything invalid becomes 0, meaning no
        // skill.
        m_skill = offer && offer->skill < SKILLS && SdSkillOk(uint32_t(offer->skill))
                      ? uint32_t(offer->skill)
                      : 0;
        if (!offer)
            LogMsg(LOG_ERROR, "Skill place: no skill given; the dialog only refuses");
        // Chooses between two sets of texts and two forms. The "later" line is created only in the
        // owned case.
        const bool owned = offer && offer->owned != 0;
        FrameAddClass(f, CtlDefProc, 0);
        if (const uint32_t t = SdMarkup(f, 0, GM_SKILL_PLACE_CHILD_TITLE, TextEncodeId(PLACE_TITLE),
                                      u"TxtTitle"))
            FrameSetTextStyle(t, SD_TEXT_STYLE_TITLE);
        SdMarkup(f, 0, GM_SKILL_PLACE_CHILD_LEARNED,
               TextEncodeId(owned ? PLACE_LEARNED : PLACE_LEARNED_NOT_OWNED), u"TxtLearned");
        if (const uint32_t card = FrameCreate(f, 0, GM_SKILL_PLACE_CHILD_INFO, DlgP().cardProc,
                                              nullptr, u"SkillInfo")) {
            FrameSendMsg(card, GM_SKILL_CARD_MSG_SET_AGENT, SdW(DlgP().controlled()), nullptr);
            FrameSendMsg(card, GM_SKILL_CARD_MSG_SET_SKILL, SdW(m_skill), nullptr);
        }
        SdMarkup(f, 0, GM_SKILL_PLACE_CHILD_NO_ROOM,
               TextEncodeId(owned ? PLACE_NO_ROOM : PLACE_NO_ROOM_NOT_OWNED), u"TxtNoRoom");
        if (owned)
            SdMarkup(f, 0, GM_SKILL_PLACE_CHILD_LATER, TextEncodeId(PLACE_LATER), u"TxtLater");
        if (const uint32_t equip =
                FrameCreate(f, PLACE_EQUIP_STYLES, GM_SKILL_PLACE_CHILD_EQUIP, UiCtlBtnProc,
                            const_cast<char16_t*>(
                                TextEncodeId(owned ? PLACE_EQUIP : PLACE_EQUIP_NOT_OWNED)),
                            u"BtnEquip"))
            FrameEnable(equip, false);
        FrameCreate(f, PLACE_CANCEL_STYLES, GM_SKILL_PLACE_CHILD_CANCEL, UiCtlBtnProc,
                    const_cast<char16_t*>(TextEncodeId(owned ? PLACE_CANCEL : PLACE_CANCEL_NOT_OWNED)),
                    u"BtnCancel");
        if (const uint32_t border =
                FrameCreate(f, 0, GM_SKILL_PLACE_CHILD_BORDER, FrameCallBaseProc, nullptr,
                            u"IconBorder"))
            FrameSetMouseFlags(border, 0, ~0u);
        // A picture of the offered skill, hidden until Choose places it above the chosen slot.
        if (const uint32_t marker = FrameCreate(f, 0, GM_SKILL_PLACE_CHILD_MARKER, DlgP().imageProc,
                                                nullptr, nullptr)) {
            FrameSendMsg(marker, GM_CTL_SKILL_IMAGE_MSG_SET_SKILL, SdW(m_skill), nullptr);
            FrameShow(marker, false);
        }
        for (uint32_t slot = 0; slot < CHAR_SKILL_HOTKEYS; ++slot) {
            char16_t name[] = u"SkillIcon0";
            // Index 9 is the digit at the end of the name, and the names count from 1: slot 0
            // becomes SkillIcon1 and slot 4 becomes SkillIcon5. One character is enough for up to
            // nine slots.
            name[9] = char16_t(u'1' + slot);
            FrameCreate(f, 0, GM_SKILL_PLACE_CHILD_SLOT0 + slot, DlgP().slotProc, nullptr, name);
        }
        RefreshSlots();
        // Comes after the named children have been created. This class has no OnLayout of its own,
        // unlike the other two dialogs.
        FrameApplyForm(f, owned ? u"GmSkillPlace" : u"GmSkillPlace-NotOwned");
        FrameRegisterMsg(f, UI_MSG_CHAR_SKILLBAR_RESET);
    }
    void OnDestroy() override { FrameUnregisterMsg(FrameId(), UI_MSG_CHAR_SKILLBAR_RESET); }
    void OnClose(int*) override { Answer(SD_NO_SLOT); }
    void OnNotify(const FrameNotify* n) override {
        if (!n)
            return;
        const uint32_t f = FrameId();
        // Slot codes are consecutive from GM_SKILL_PLACE_CHILD_SLOT0, so the slot number is the
        // difference. A slot reacts to the press of the button, while Equip and Cancel wait for
        // the click.
        if (n->notifyId == SD_NOTIFY_MOUSE_DOWN && n->code >= GM_SKILL_PLACE_CHILD_SLOT0 &&
            n->code < GM_SKILL_PLACE_CHILD_SLOT0 + CHAR_SKILL_HOTKEYS) {
            Choose(n->code - GM_SKILL_PLACE_CHILD_SLOT0);
        } else if (n->notifyId == SD_NOTIFY_CLICK && n->code == GM_SKILL_PLACE_CHILD_EQUIP) {
            if (m_slot == SD_NO_SLOT)
                return;
            Answer(m_slot);
            FrameDestroy(f);
        } else if (n->notifyId == SD_NOTIFY_CLICK && n->code == GM_SKILL_PLACE_CHILD_CANCEL) {
            // Cancel sends nothing itself. It closes the frame, and the refusal goes out from
            // OnClose.
            FrameClose(f);
        }
    }
    void BarChanged(uint32_t agent) {
        // The test for 0 keeps a message without an agent from matching when no agent is
        // controlled.
        if (agent && agent == DlgP().controlled())
            RefreshSlots();
    }
    uint32_t Slot() const { return m_slot; }

  private:
    uint32_t Child(uint32_t code) const { return FrameGetChild(FrameId(), code); }
    void RefreshSlots() {
        const uint32_t agent = DlgP().controlled();
        for (uint32_t slot = 0; slot < CHAR_SKILL_HOTKEYS; ++slot) {
            // Reset for each slot, so without a controlled agent the icons are set to skill 0, an
            // empty slot.
            uint32_t skill = 0, copy = 0;
            if (agent)
                DlgP().barSlot(agent, slot, &skill, &copy);
            if (const uint32_t icon = Child(GM_SKILL_PLACE_CHILD_SLOT0 + slot))
                FrameSendMsg(icon, GM_CTL_SKILL_IMAGE_MSG_SET_SKILL,
                             SdW(SdSkillOk(skill) ? skill : 0), nullptr);
        }
    }
    // Moves the choice to another slot. A press on the slot already chosen changes nothing, and if
    // the icon does not exist the earlier choice stays in force.
    void Choose(uint32_t slot) {
        if (slot == m_slot)
            return;
        const uint32_t icon = Child(GM_SKILL_PLACE_CHILD_SLOT0 + slot);
        if (!icon)
            return;
        FrameSendMsg(icon, GM_CTL_SKILL_IMAGE_MSG_SET_SELECTED, SdW(1), nullptr);
        if (const uint32_t marker = Child(GM_SKILL_PLACE_CHILD_MARKER)) {
            Coord2f pos{}, size{}, parent{};
            uint32_t anchor = 0;
            FrameGetRect(icon, &pos, &size, &parent, &anchor);
            // The marker takes the icon's size and sits above it, as y grows upward. An icon at y
            // 10 with a height of 50 puts it at 10 + 50 + 2 = 62.
            FrameSetRect(marker, Coord2f{pos.x, pos.y + size.y + MARKER_RAISE}, size);
            FrameShow(marker, true);
        }
        // m_slot still holds the previous slot here, which is why it is assigned last. On the
        // first choice it is SD_NO_SLOT and there is no icon to deselect.
        if (m_slot != SD_NO_SLOT)
            if (const uint32_t old = Child(GM_SKILL_PLACE_CHILD_SLOT0 + m_slot))
                FrameSendMsg(old, GM_CTL_SKILL_IMAGE_MSG_SET_SELECTED, SdW(0), nullptr);
        if (const uint32_t equip = Child(GM_SKILL_PLACE_CHILD_EQUIP))
            FrameEnable(equip, true);
        m_slot = slot;
    }
    void Answer(uint32_t slot) {
        if (m_answered)
            return;
        m_answered = true;
        DlgP().sendPlace(slot);
    }
    uint32_t m_slot = SD_NO_SLOT;
    uint32_t m_skill = 0;
    bool m_answered = false;
};

// ---- Place dialog's slot icons ----

constexpr uint32_t SLOT_TIP_FLAGS = 12, SLOT_TIP_VALUE = 3;
constexpr float SLOT_TIP_OFFSET = -4, SLOT_GROW = 0.1f;

// Adds a tooltip and a hover effect to the skill image, which SkillPlaceSlotProc names as its base
// class. The image itself is drawn by that base.
class CSkillPlaceSlot : public CUiCtl {
  public:
    void OnCreate(void* const*) override {
        FrameSetTooltipPlacement(FrameId(), SLOT_TIP_FLAGS, SLOT_TIP_VALUE,
                                 Coord2f{SLOT_TIP_OFFSET, SLOT_TIP_OFFSET});
    }
    void OnMouseOver(bool over) override {
        // Stored before the content is invalidated, because the redraw asks Over() whether to
        // enlarge the icon. The higher layer lets the enlarged icon overlap its neighbours.
        m_over = over;
        FrameSetLayer(FrameId(), over ? 1 : 0);
        FrameInvalidateContent(FrameId());
    }
    void SetSkill(uint32_t skill) {
        // An empty slot has nothing to describe, so the tooltip of the previous skill has to be
        // removed.
        if (!skill) {
            FrameClearTooltip(FrameId());
            return;
        }
        const TipSkillMsgCreate tip = {skill, 0, TipSkillMsgCreate::POWER_AGENT,
                                       DlgP().controlled(), 0};
        FrameSetTooltip(FrameId(), 0, GmTipSkillProc, &tip, sizeof(tip));
    }
    bool Over() const { return m_over; }

  private:
    bool m_over = false;
};

// ---- Tome ----

constexpr uint32_t TOME_BUTTON_STYLES = 0x20100, TOME_TEXT_STYLES = 0x100;
constexpr uint32_t TOME_LEARN = 58763, TOME_CANCEL = 24, TOME_TEXT = 58764;
constexpr uint32_t TOME_LIST_ELITE = 58898, TOME_LIST_NORMAL = 58899;
// Unsigned wraparound gives 0xFFFFFFFD, every bit except 0x2.
constexpr uint32_t TOME_REFRESH_MASK = uint32_t(-3), TOME_PREF_TYPE = 2;
constexpr float TOME_BUTTON_MIN = 100;
// Shared by OnCreate, OnDestroy and SkillTomeProc: a message added here is registered,
// unregistered and answered with a refill without further changes.
constexpr uint32_t TOME_REFILL_MSGS[] = {UI_MSG_CHAR_SKILL_COPY_ADDED, UI_MSG_CHAR_SKILL_INVENTORY,
                                         UI_MSG_CHAR_SKILL_COPY_REMOVED,
                                         UI_MSG_ACCOUNT_SKILL_UNLOCKED, UI_MSG_ACCOUNT_SKILLS_RESET};

// Lists the account's unlocked skills that match the tome's profession and elite kind. The dialog
// closes itself when the tome is gone or the character no longer has its profession.
class CSkillTome : public CUiCtl {
  public:
    void OnCreate(void* const* record) override {
        const uint32_t f = FrameId();
        const auto* tome = record ? static_cast<const UiMsgItemTome*>(record[0]) : nullptr;
        // The item id must be nonzero and fit in 32 bits, the profession must be in range and
        // elite must be 0 or 1. Otherwise m_tomeItemId stays 0, which leaves the list empty and
        // Learn disabled.
        if (tome && tome->item && tome->item <= UINT32_MAX && tome->profession < CHAR_PROFESSIONS &&
            tome->elite <= 1) {
            m_tomeItemId = uint32_t(tome->item);
            m_tomeProfession = uint32_t(tome->profession);
            m_elite = tome->elite != 0;
        } else {
            LogMsg(LOG_ERROR, "Skill tome: no tome or a malformed one; nothing can be learned");
        }
        SdButton(f, TOME_BUTTON_STYLES, GM_SKILL_TOME_CHILD_LEARN, TOME_LEARN);
        SdButton(f, TOME_BUTTON_STYLES, GM_SKILL_TOME_CHILD_CANCEL, TOME_CANCEL);
        if (const uint32_t list =
                FrameCreate(f, 0, GM_SKILL_TOME_CHILD_LIST, DlgP().listProc, nullptr, nullptr)) {
            FrameSendMsg(list, SKILL_LIST_MSG_SET_REFRESH, SdW(TOME_REFRESH_MASK), nullptr);
            FrameSendMsg(list, SKILL_LIST_MSG_SET_AGENT, SdW(DlgP().controlled()), nullptr);
            FrameSendMsg(list, SKILL_LIST_MSG_SET_PREF_TYPE, SdW(TOME_PREF_TYPE), nullptr);
            const char16_t* prof = TextEncodeId(DlgP().professionName(m_tomeProfession));
            FrameSendMsg(list, SKILL_LIST_MSG_SET_CAPTION,
                         const_cast<char16_t*>(TextEncode(m_elite ? TOME_LIST_ELITE : TOME_LIST_NORMAL,
                                                          TEXT_PARAM_CODED1, prof, 0)),
                         nullptr);
        }
        SdMarkup(f, TOME_TEXT_STYLES, GM_SKILL_TOME_CHILD_TEXT, TextEncodeId(TOME_TEXT));
        for (uint32_t msg : TOME_REFILL_MSGS)
            FrameRegisterMsg(f, msg);
        FrameRegisterMsg(f, UI_MSG_CHAR_PROFESSIONS);
        FrameRegisterMsg(f, UI_MSG_ITEM_REMOVED_FROM_BAG);
        Refill();
        // Refill returns early when the list could not be created; this call still disables Learn
        // in that case.
        UpdateLearn();
    }
    void OnDestroy() override {
        const uint32_t f = FrameId();
        for (uint32_t msg : TOME_REFILL_MSGS)
            FrameUnregisterMsg(f, msg);
        FrameUnregisterMsg(f, UI_MSG_CHAR_PROFESSIONS);
        FrameUnregisterMsg(f, UI_MSG_ITEM_REMOVED_FROM_BAG);
    }
    // Rebuilds the list from nothing instead of patching it, so one method serves all the refill
    // messages. The selection is saved before the clear and requested again at the end.
    void Refill() {
        const uint32_t list = Child(GM_SKILL_TOME_CHILD_LIST);
        if (!list)
            return;
        const SkillListEntry was = SdSelected(list);
        FrameSendMsg(list, SKILL_LIST_MSG_CLEAR, nullptr, nullptr);
        const CBitArray* unlocked = DlgP().unlockData();
        // Without the account data the list is left empty. A later refill message tries again.
        if (!unlocked) {
            LogMsg(LOG_ERROR, "Skill tome: the account's unlocked skills are not known yet");
        } else if (m_tomeItemId) {
            for (uint32_t skill = 1; skill < SKILLS; ++skill) {
                // The bit array is indexed by skill id, and the loop starts at 1 because 0 is no
                // skill. Skills the character already knows are still added, but SdAddEntry tags
                // them.
                if (!unlocked->TestBit(skill))
                    continue;
                const ConstSkillData* d = DlgP().skill(skill);
                // The flag test is reduced to a bool so that it can be compared with m_elite: an
                // elite tome keeps only elite skills, and a normal one only the others.
                if (!d || d->profession != m_tomeProfession ||
                    ((d->flags & SKILLFLAG_ELITE) != 0) != m_elite)
                    continue;
                SdAddEntry(list, skill);
            }
        }
        if (was.skillId)
            FrameSendMsg(list, SKILL_LIST_MSG_SELECT_SKILL, SdW(was.skillId), nullptr);
        UpdateLearn();
    }
    void OnNotify(const FrameNotify* n) override {
        if (!n)
            return;
        if (n->code == GM_SKILL_TOME_CHILD_LIST && n->notifyId == SKILL_LIST_NOTIFY_SELECTION) {
            UpdateLearn();
        } else if (n->notifyId == SD_NOTIFY_CLICK && n->code == GM_SKILL_TOME_CHILD_LEARN) {
            const SkillListEntry e = SdSelected(Child(GM_SKILL_TOME_CHILD_LIST));
            // Checks the same three conditions as UpdateLearn, so a click that arrives while the
            // button should be disabled sends nothing.
            if (!e.skillId || (e.flags & SD_ENTRY_TAG_903) || !m_tomeItemId)
                return;
            DlgP().tomeLearn(m_tomeItemId, e.skillId);
            FrameDestroy(FrameId());
        } else if (n->notifyId == SD_NOTIFY_CLICK && n->code == GM_SKILL_TOME_CHILD_CANCEL) {
            FrameDestroy(FrameId());
        }
    }
    void Professions(const UiMsgProfessionsSet& m) {
        // For a tome of profession 4, a change to 1 and 4 keeps the dialog open, while a change to
        // 1 and 6 closes it. Messages about other agents are ignored.
        if (uint32_t(m.agent) == DlgP().controlled() && uint32_t(m.primary) != m_tomeProfession &&
            uint32_t(m.secondary) != m_tomeProfession)
            FrameDestroy(FrameId());
    }
    void ItemGone(const uintptr_t* w) {
        // Word 1 of the message is compared with the tome's item id. The test for 0 keeps a dialog
        // without a valid tome from matching.
        if (m_tomeItemId && uint32_t(w[1]) == m_tomeItemId)
            FrameDestroy(FrameId());
    }
    void OnLayout(const FrameMsgRectChanged* m) override {
        if (!m || m->clientSize.x <= 0 || m->clientSize.y <= 0)
            return;
        const uint32_t f = FrameId();
        const Coord2f size = m->clientSize;
        const float bottom = SdButtonRow(f, size, TOME_BUTTON_MIN,
                                       {GM_SKILL_TOME_CHILD_CANCEL, GM_SKILL_TOME_CHILD_LEARN});
        float top = size.y;
        SdPlaceTop(f, GM_SKILL_TOME_CHILD_TEXT, 0, size.x, &top);
        const float half = FrameGetTextHeight(f) / 2;
        // Half a text line is left free above and below the list. With a height of 400, buttons of
        // 30, a text of 40 and a line of 16, the list spans 38 to 352.
        SdFill(f, GM_SKILL_TOME_CHILD_LIST, 0, bottom + half, size.x,
             std::max(bottom + half, top - half));
    }

  private:
    uint32_t Child(uint32_t code) const { return FrameGetChild(FrameId(), code); }
    void UpdateLearn() {
        const SkillListEntry e = SdSelected(Child(GM_SKILL_TOME_CHILD_LIST));
        if (const uint32_t b = Child(GM_SKILL_TOME_CHILD_LEARN))
            FrameEnable(b, m_tomeItemId && e.skillId && !(e.flags & SD_ENTRY_TAG_903));
    }
    // Zero means there is no usable tome.
    uint32_t m_tomeItemId = 0;
    uint32_t m_tomeProfession = 0;
    bool m_elite = false;
};

} // namespace gmskilldlgs
using namespace gmskilldlgs;

void GmSkillDlgInstall(const GmSkillDlgProcs* procs) {
    s_dlgProcs.Install(procs);
}

int DlgSkillCaptureProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    // Both messages are consumed here even when no dialog object is found. The end message needs
    // no data, whereas a learned skill is read from p1 and skipped if that is null.
    if (hdr->msgId == UI_MSG_CHAR_SKILL_COPY_ADDED || hdr->msgId == UI_MSG_CAPTURE_ENDED) {
        if (CSkillCapture* c = GmCtlFind<CSkillCapture>(hdr)) {
            if (hdr->msgId == UI_MSG_CAPTURE_ENDED)
                c->Ended();
            else if (p1)
                c->Learned(uint32_t(static_cast<const UiMsgSkillCopyAdded*>(p1)->skill));
        }
        return 0;
    }
    return UiCtlProc<CSkillCapture>(hdr, p1, p2);
}

int DlgSkillPlaceProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    if (hdr->msgId == UI_MSG_CHAR_SKILLBAR_RESET) {
        // Word 0 of the message is the agent whose bar changed; BarChanged decides whether it
        // concerns this dialog.
        if (CSkillPlace* p = GmCtlFind<CSkillPlace>(hdr); p && p1)
            p->BarChanged(uint32_t(SdWords(p1)[0]));
        return 0;
    }
    return UiCtlProc<CSkillPlace>(hdr, p1, p2);
}

int SkillPlaceSlotProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    switch (hdr->msgId) {
    case FRAME_MSG_GET_BASE_CLASS:
        if (p1)
            static_cast<FrameBaseQuery*>(p1)->baseProc = SkillImageProc;
        return 0;
    // The slot only updates its tooltip here. The break lets the message go on to UiCtlProc, since
    // the picture belongs to the base image.
    case GM_CTL_SKILL_IMAGE_MSG_SET_SKILL:
        if (CSkillPlaceSlot* s = GmCtlFind<CSkillPlaceSlot>(hdr))
            s->SetSkill(uint32_t(reinterpret_cast<uintptr_t>(p1)));
        break;
    case FRAME_MSG_UPDATE_CONTENT:
        if (CSkillPlaceSlot* s = GmCtlFind<CSkillPlaceSlot>(hdr); s && s->Over() && p1) {
            // Hovered: the icon draws a tenth larger on every side.
            FrameUpdateContentParams grown = *static_cast<const FrameUpdateContentParams*>(p1);
            // Works on a copy, so the caller's rectangle stays unchanged. An icon from 0 to 50
            // grows by 5 on each side and is drawn from -5 to 55.
            const Rect2f r = grown.clientRect;
            const float dx = (r.x1 - r.x0) * SLOT_GROW, dy = (r.y1 - r.y0) * SLOT_GROW;
            grown.clientRect = Rect2f{r.x0 - dx, r.y0 - dy, r.x1 + dx, r.y1 + dy};
            return UiCtlProc<CSkillPlaceSlot>(hdr, &grown, p2);
        }
        break;
    default:
        break;
    }
    return UiCtlProc<CSkillPlaceSlot>(hdr, p1, p2);
}

int SkillTomeProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    const uint32_t msg = hdr->msgId;
    // A refill needs no message data, so it runs even when p1 is null. The other two messages read
    // p1 and are dropped without it.
    const bool refill = std::find(std::begin(TOME_REFILL_MSGS), std::end(TOME_REFILL_MSGS), msg) !=
                        std::end(TOME_REFILL_MSGS);
    if (refill || msg == UI_MSG_CHAR_PROFESSIONS || msg == UI_MSG_ITEM_REMOVED_FROM_BAG) {
        if (CSkillTome* t = GmCtlFind<CSkillTome>(hdr)) {
            if (refill)
                t->Refill();
            else if (p1 && msg == UI_MSG_CHAR_PROFESSIONS)
                t->Professions(*static_cast<const UiMsgProfessionsSet*>(p1));
            else if (p1)
                t->ItemGone(SdWords(p1));
        }
        return 0;
    }
    return UiCtlProc<CSkillTome>(hdr, p1, p2);
}
