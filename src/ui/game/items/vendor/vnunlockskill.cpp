/*
 * Runs a vendor page as a conversation between its child frames and the server. Checking a
 * profession button empties the list and sends a choice; the skill list message that comes back
 * fills it, and selecting an entry sets the price and decides whether the unlock button is
 * enabled. Unlocking sends a second kind of choice and sets a pending flag that blocks further
 * requests while it is set. PageProc routes the game's messages to the page object, and calls into
 * the game for the player, the agent and the choices go through the replaceable s_procs table.
 * Skill ids are translated on the way in and out, because the list and the server can name the
 * same skill differently.
 */
#include "ui/game/items/vendor/vnunlockskill.h"

#include "base/rtl/log.h"
#include "controls/ctlbutton.h"
#include "event/frame/frameapi.h"
#include "text/coded.h"
#include "game/account/acctcli.h"
#include "game/char/chcliapi.h"
#include "game/char/chclinote.h"
#include "const/const.h"
#include "const/consttext.h"
#include "game/mission/mscliapi.h"
#include "ui/controls/uictlinstance.h"
#include "ui/game/skills/controls/gmctlsklist.h"
#include "ui/game/skills/controls/gmctlsklistentry.h"
#include "ui/game/items/vendor/vendor.h"
#include "ui/game/items/vendor/vnprofessionbutton.h"
#include "ui/game/items/vendor/vnrewardpoints.h"
#include "ui/game/items/vendor/vnunlockpage.h"

#include <cstdint>

namespace {
namespace vnunlockskill {

// Set in Unlock once a request is sent. While it is set, UpdateButton keeps the button disabled
// and Unlock returns early.
constexpr uint32_t FLAG_PENDING = 0x1;
constexpr uint32_t DONE_SOUND = 144759;
constexpr uint32_t LIST_STYLES = 0x100, FIRST_BUTTON_STYLES = 0xC0100, BUTTON_STYLES = 0x40100;
constexpr uint32_t TEXT_UNLOCK = 1078, TEXT_HEADING = 1079, TEXT_LIST_TITLE = 58902;
constexpr uint32_t LIST_PREF_TYPE = 4;
// Both choices end up with 0x1000 in the upper bits. A list request puts the profession in bits 16
// to 23 and leaves the low half zero, while an unlock puts the skill id in the low 16 bits.
constexpr uint32_t CHOICE_LIST = 0x1000, CHOICE_UNLOCK = 0x10000000;
constexpr float ROW_GAP = 12, SUMMARY_GAP = 2, MIN_LIST_H = 250;

// Maps button index to profession. The last two are out of numeric order: index 8 is profession 10
// and index 9 is profession 9. No entry is 0, which lets VnUnlockSkillProfessionOf use 0 for "not
// a profession button".
constexpr uint32_t s_professions[VN_UNLOCK_SKILL_PROFESSION_BUTTONS] = {1, 2, 3, 4, 5,
                                                                        6, 7, 8, 10, 9};
// Filled by position, so the order must match the fields of VnUnlockPageCodes.
constexpr VnUnlockPageCodes s_codes = {
    VN_UNLOCK_SKILL_CHILD_SUMMARY, VN_UNLOCK_SKILL_CHILD_UNLOCK,     VN_UNLOCK_SKILL_CHILD_CLOSE,
    VN_UNLOCK_SKILL_CHILD_BALANCE, VN_UNLOCK_SKILL_CHILD_PRICE,      VN_UNLOCK_SKILL_CHILD_TEXT,
    VN_UNLOCK_SKILL_CHILD_PROFESSION, VN_UNLOCK_SKILL_PROFESSION_BUTTONS,
};

// Answers 0 while the player has no class record; no button stands for 0, so none is preselected
// then.
uint32_t OwnPrimary() {
    const CharCliClassRecord* data = CharCliPlayerGetData(MissionCliGetPlayerId());
    return data ? data->primary : 0;
}
const VnUnlockSkillProcs s_defaults = {
    .ownPrimary = OwnPrimary,
    .controlledAgent = CharCliAgentGetControlled,
    .sendChoice = CharCliNpcSendChoice,
};
// One table serves every page, and it is held by pointer.
const VnUnlockSkillProcs* s_procs = &s_defaults;

void* W(uint32_t v) {
    return reinterpret_cast<void*>(uintptr_t(v));
}
// Takes the full pointer width so that MarkUnlocked can check an id before narrowing it to 32
// bits. Id 0 means no skill.
bool ValidSkill(uintptr_t id) {
    return id && id < SKILLS;
}
// The skill's record when the id names a skill; skills outside the table are logged once per
// list.
const ConstSkillData* Skill(uint32_t id) {
    return ValidSkill(id) ? ConstSkillGet(id) : nullptr;
}

// The pending flag is the only state the page keeps itself. The selection, the price and the
// chosen profession live in the child frames and are asked for when needed.
class CUnlockSkillPage : public CUiCtl {
  public:
    void OnCreate(void* const* record) override {
        // A missing or different offer is only logged; the page is built all the same.
        const auto* d = record ? static_cast<const VendorServiceDesc*>(record[0]) : nullptr;
        if (!d || d->service != CHAR_TRANSACTION_UNLOCK_SKILL)
            LogMsg(LOG_ERROR, "Vendor unlock skill page: not a skill unlock offer");
        const uint32_t frame = FrameId();
        VnUnlockPageCreate(frame, s_codes, TEXT_UNLOCK, TEXT_HEADING);
        if (const uint32_t list = FrameCreate(frame, LIST_STYLES, VN_UNLOCK_SKILL_CHILD_LIST,
                                              SkillListProc, nullptr, nullptr)) {
            FrameSendMsg(list, SKILL_LIST_MSG_SET_AGENT, W(s_procs->controlledAgent()), nullptr);
            FrameSendMsg(list, SKILL_LIST_MSG_SET_PREF_TYPE, W(LIST_PREF_TYPE), nullptr);
        }
        // The last button leads the radio group, so it is made first.
        const uint32_t last = VN_UNLOCK_SKILL_PROFESSION_BUTTONS - 1;
        // Creation order does not move the button, since its child code, and with it its place in
        // the row, comes from the index.
        CreateButton(last, FIRST_BUTTON_STYLES);
        for (uint32_t i = 0; i < last; ++i)
            CreateButton(i, BUTTON_STYLES);
        const uint32_t own = s_procs->ownPrimary();
        for (uint32_t i = 0; i < VN_UNLOCK_SKILL_PROFESSION_BUTTONS; ++i)
            if (s_professions[i] == own)
                if (const uint32_t b = FrameGetChild(frame, VN_UNLOCK_SKILL_CHILD_PROFESSION + i))
                    FrameSendMsg(b, CTLBTN_MSG_SET_CHECKED, W(1), nullptr);
        // Runs after the list and the price display exist, because the button's state is worked
        // out from both.
        UpdateButton();
        SetTitle(own);
        VnPageRegisterResults(frame);
        // These four messages each have a case in PageProc, which routes them, and in OnMsg, which
        // acts on them; a new one needs both to reach the page this way.
        FrameRegisterMsg(frame, UI_MSG_ACCOUNT_FEATURE);
        FrameRegisterMsg(frame, UI_MSG_CHAR_STAT_CHANGED);
        FrameRegisterMsg(frame, UI_MSG_CHAR_UNLOCK_SKILL_LIST);
        FrameRegisterMsg(frame, UI_MSG_ACCOUNT_SKILL_UNLOCKED);
    }

    void OnLayout(const FrameMsgRectChanged* m) override {
        if (!m || m->clientSize.x <= 0 || m->clientSize.y <= 0)
            return;
        const uint32_t frame = FrameId();
        const Coord2f s = m->clientSize;
        // The fixed strips at the top and bottom are placed first; the summary and the list share
        // what lies between.
        const float top = VnUnlockPageLayoutTop(frame, s_codes, s, ROW_GAP);
        float bottom = VnUnlockPageLayoutBottom(frame, s_codes, s);
        // The credit summary gives way before the list gets too short to use.
        bool summary = VnUnlockPageHasCredits(frame, s_codes);
        const float h = summary ? VnUnlockPageSummaryHeight(frame, s_codes, s) : 0;
        // With bottom at 59 and a summary 80 high, a top of 400 leaves 400 - 141 = 259 and the
        // summary stays; a top of 390 leaves 249, below 250, and it is dropped.
        if (summary && top - (bottom + h + SUMMARY_GAP) < MIN_LIST_H)
            summary = false;
        VnPageShow(frame, VN_UNLOCK_SKILL_CHILD_SUMMARY, summary);
        if (summary) {
            VnUnlockPagePlace(frame, VN_UNLOCK_SKILL_CHILD_SUMMARY, {0, bottom}, {s.x, h});
            bottom += h + SUMMARY_GAP;
        }
        // If the strips meet or overlap, the height is zero or negative and VnUnlockPagePlace
        // makes it zero.
        VnUnlockPagePlace(frame, VN_UNLOCK_SKILL_CHILD_LIST, {0, bottom}, {s.x, top - bottom});
    }

    void OnNotify(const FrameNotify* n) override {
        if (!n)
            return;
        const uint32_t frame = FrameId();
        if (n->code == VN_UNLOCK_SKILL_CHILD_UNLOCK) {
            if (n->notifyId == CTLBTN_NOTIFY_CLICK)
                Unlock();
        } else if (n->code == VN_UNLOCK_SKILL_CHILD_CLOSE) {
            if (n->notifyId == CTLBTN_NOTIFY_CLICK)
                FrameNotifyParent(frame, VENDOR_PAGE_NOTIFY_EXIT, nullptr, nullptr);
        } else if (n->code == VN_UNLOCK_SKILL_CHILD_LIST) {
            if (n->notifyId == SKILL_LIST_NOTIFY_SELECTION)
                Select(static_cast<const SkillListEntry*>(n->param1));
        } else if (VnUnlockSkillProfessionOf(n->code)) {
            // The branch is reached for child codes 8 to 17, for which the lookup gives a nonzero
            // profession. Choose gets the button's frame and reads the profession from it.
            if (n->notifyId == CTLBTN_NOTIFY_CHECKED)
                Choose(FrameGetChild(frame, n->code));
        }
    }

    void OnMsg(uint32_t msg, const void* p1) {
        const uint32_t frame = FrameId();
        switch (msg) {
        case UI_MSG_CHAR_VENDOR_NOTICE:
            // The helper gets the flags together with the pending bit, and the button is worked
            // out again when it answers true.
            if (VnPageOnTransactionFailed(frame, CHAR_TRANSACTION_UNLOCK_SKILL,
                                          VN_UNLOCK_SKILL_CHILD_BOX, &m_flags, FLAG_PENDING, p1))
                UpdateButton();
            return;
        case UI_MSG_CHAR_VENDOR_VALUE:
            if (VnPageOnTransactionDone(CHAR_TRANSACTION_UNLOCK_SKILL, &m_flags, FLAG_PENDING,
                                        DONE_SOUND, p1))
                UpdateButton();
            return;
        case UI_MSG_CHAR_UNLOCK_SKILL_LIST:
            // Lists for another kind of transaction are ignored.
            if (const auto* lists = static_cast<const UiMsgCharUnlockSkillList*>(p1);
                lists && lists->kind == CHAR_TRANSACTION_UNLOCK_SKILL)
                FillList(*lists);
            return;
        case UI_MSG_ACCOUNT_SKILL_UNLOCKED:
            if (p1)
                MarkUnlocked(static_cast<const UiMsgAcctSkillUnlocked*>(p1)->skill);
            return;
        case UI_MSG_CHAR_STAT_CHANGED:
            // Here the parameter is the stat's number itself, not a pointer, so it must not be
            // dereferenced. A changed balance can change what is affordable.
            if (uintptr_t(p1) == VN_REWARD_POINTS_STAT)
                UpdateButton();
            return;
        case UI_MSG_ACCOUNT_FEATURE:
            // The new layout asks again whether there are credits, and so whether the summary is
            // shown.
            FrameInvalidateLayout(frame);
            return;
        default:
            return;
        }
    }

  private:
    uint32_t List() const { return FrameGetChild(FrameId(), VN_UNLOCK_SKILL_CHILD_LIST); }

    // The profession is stored in the button as its value, which Choose later reads back.
    void CreateButton(uint32_t index, uint32_t styles) {
        if (const uint32_t b = FrameCreate(FrameId(), styles, VN_UNLOCK_SKILL_CHILD_PROFESSION + index,
                                           VnProfessionButtonProc, nullptr, nullptr))
            FrameSendMsg(b, VN_IMAGE_BUTTON_MSG_SET_VALUE, W(s_professions[index]), nullptr);
    }

    void SetTitle(uint32_t profession) {
        const uint32_t list = List();
        if (!list)
            return;
        // Checked before the name lookup; on failure the list keeps its earlier caption.
        if (profession >= CHAR_PROFESSIONS) {
            LogMsg(LOG_ERROR, "Vendor unlock skill page: profession %u has no name",
                   unsigned(profession));
            return;
        }
        const std::u16string name = TextEncodeId(ConstCharGetProfessionName(profession));
        const std::u16string title = TextEncode(TEXT_LIST_TITLE, TEXT_PARAM_CODED1, name.c_str(), 0);
        // The title is a local string, so the pointer is good only until this method returns.
        FrameSendMsg(list, SKILL_LIST_MSG_SET_CAPTION, const_cast<char16_t*>(title.c_str()), nullptr);
    }

    void Choose(uint32_t button) {
        uint32_t profession = 0;
        if (button)
            FrameSendMsg(button, VN_IMAGE_BUTTON_MSG_GET_VALUE, nullptr, &profession);
        // Cleared before Select(nullptr), which resets the price and then reads the list's
        // selection to set the button. The old profession's skills are thus gone before the new
        // request is sent.
        if (const uint32_t list = List())
            FrameSendMsg(list, SKILL_LIST_MSG_CLEAR, nullptr, nullptr);
        Select(nullptr);
        // Profession 3 goes out as (0x03 | 0x1000) << 16 = 0x10030000. The mask keeps the
        // profession from running into the choice bits.
        s_procs->sendChoice(((profession & 0xFF) | CHOICE_LIST) << 16);
        SetTitle(profession);
    }

    void FillList(const UiMsgCharUnlockSkillList& lists) {
        const uint32_t list = List();
        if (!list)
            return;
        // Clearing first makes a repeated reply replace the entries instead of doubling them.
        FrameSendMsg(list, SKILL_LIST_MSG_CLEAR, nullptr, nullptr);
        Add(lists.unlockedCount, lists.unlocked, VN_UNLOCK_SKILL_STATE_UNLOCKED);
        Add(lists.otherCount, lists.others, 0);
    }
    void Add(uintptr_t count, const uint32_t* ids, uint32_t state) {
        const uint32_t list = List();
        if (!ids || !list)
            return;
        for (uintptr_t i = 0; i < count; ++i) {
            // One bad id is logged and skipped, and the rest of the list is still added.
            if (!ValidSkill(ids[i])) {
                LogMsg(LOG_ERROR, "Vendor unlock skill page: skill %u is not a skill, skipped",
                       unsigned(ids[i]));
                continue;
            }
            SkillListEntry e = {VnUnlockSkillFromServer(ids[i]), state};
            FrameSendMsg(list, SKILL_LIST_MSG_ADD, &e, nullptr);
        }
    }

    // Handles an unlock without asking for the list again: the entry is taken out and added back
    // with the unlocked state.
    void MarkUnlocked(uintptr_t serverId) {
        const uint32_t list = List();
        if (!list || !ValidSkill(serverId))
            return;
        const uint32_t id = VnUnlockSkillFromServer(uint32_t(serverId));
        uint32_t copies = 0;
        FrameSendMsg(list, SKILL_LIST_MSG_GET_COPIES, W(id), &copies);
        // A skill that is not in the list, for example one of another profession, must not be
        // added to it.
        if (!copies)
            return;
        // One removal is sent for each copy, so three copies become a single unlocked entry.
        for (uint32_t i = 0; i < copies; ++i)
            FrameSendMsg(list, SKILL_LIST_MSG_REMOVE, W(id), nullptr);
        SkillListEntry e = {id, VN_UNLOCK_SKILL_STATE_UNLOCKED};
        FrameSendMsg(list, SKILL_LIST_MSG_ADD, &e, nullptr);
    }

    // Prices the entry: 3000 for an elite skill, 1000 for another, and no cost for an empty
    // selection or a skill already unlocked (bit 0 of the flags). A skill without a record gets
    // the ordinary price.
    void Select(const SkillListEntry* e) {
        const uint32_t frame = FrameId();
        uint32_t kind = VN_UNLOCK_COST_NONE, price = 0;
        if (e && e->skillId && !(e->flags & 1)) {
            const ConstSkillData* rec = Skill(e->skillId);
            const bool elite = rec && (rec->flags & SKILLFLAG_ELITE);
            kind = elite ? VN_UNLOCK_COST_ELITE_SKILL : VN_UNLOCK_COST_SKILL;
            price = elite ? VN_UNLOCK_SKILL_PRICE_ELITE : VN_UNLOCK_SKILL_PRICE;
        }
        VnUnlockPageSetPrice(frame, s_codes, kind, price);
        // Must follow the price update, since the button's state depends on asking the price
        // display whether it can be paid.
        UpdateButton();
    }

    SkillListEntry Selected() const {
        // Zeroed first, so a missing list reads as skill 0, which callers treat as nothing
        // selected.
        SkillListEntry e = {0, 0};
        if (const uint32_t list = List())
            FrameSendMsg(list, SKILL_LIST_MSG_GET_SELECTED, nullptr, &e);
        return e;
    }

    void UpdateButton() {
        const uint32_t frame = FrameId();
        const SkillListEntry e = Selected();
        // Enabled only with no request pending, a selected skill that is still locked, and a price
        // the display reports as affordable.
        VnPageEnable(frame, VN_UNLOCK_SKILL_CHILD_UNLOCK,
                     !(m_flags & FLAG_PENDING) && e.skillId && !(e.flags & 1) &&
                         VnUnlockPageAffordable(frame, s_codes));
    }

    void Unlock() {
        // The button is disabled while a request is out; a click that slips through is dropped.
        if (m_flags & FLAG_PENDING)
            return;
        const SkillListEntry e = Selected();
        // Checks the selection again at the click instead of relying on the button's state.
        if (!ValidSkill(e.skillId) || (e.flags & 1))
            return;
        // The list's id is turned back into the server's, and the mask keeps it clear of the
        // choice bits. Server id 5 goes out as 0x10000005.
        s_procs->sendChoice((VnUnlockSkillToServer(e.skillId) & 0xFFFF) + CHOICE_UNLOCK);
        m_flags |= FLAG_PENDING;
        UpdateButton();
    }

    uint32_t m_flags = 0;
};

// Sends the listed game messages straight to OnMsg, but only when the instance slot is filled and
// the message is not the creation one. Everything else, creation included, goes to UiCtlProc.
int PageProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    if (hdr->msgId != FRAME_MSG_CREATE && hdr->param && *hdr->param) {
        switch (hdr->msgId) {
        case UI_MSG_CHAR_VENDOR_NOTICE:
        case UI_MSG_CHAR_VENDOR_VALUE:
        case UI_MSG_CHAR_UNLOCK_SKILL_LIST:
        case UI_MSG_ACCOUNT_SKILL_UNLOCKED:
        case UI_MSG_CHAR_STAT_CHANGED:
        case UI_MSG_ACCOUNT_FEATURE:
            static_cast<CUnlockSkillPage*>(CUiCtl::GetInstance(hdr))->OnMsg(hdr->msgId, p1);
            return 0;
        default:
            break;
        }
    }
    return UiCtlProc<CUnlockSkillPage>(hdr, p1, p2);
}

} // namespace vnunlockskill
} // namespace

// Code 8 is index 0 and gives profession 1; code 16 is index 8 and gives profession 10.
uint32_t VnUnlockSkillProfessionOf(uint32_t code) {
    using namespace vnunlockskill;
    if (code < VN_UNLOCK_SKILL_CHILD_PROFESSION ||
        code >= VN_UNLOCK_SKILL_CHILD_PROFESSION + VN_UNLOCK_SKILL_PROFESSION_BUTTONS)
        return 0;
    return s_professions[code - VN_UNLOCK_SKILL_CHILD_PROFESSION];
}

// Swaps only an unflagged skill that has a valid link. If unflagged 20 and flagged 30 link to each
// other, 20 becomes 30, while 30 stays as it is, so applying this twice does no harm. An id
// without a record is returned unchanged.
uint32_t VnUnlockSkillFromServer(uint32_t skillId) {
    const ConstSkillData* rec = vnunlockskill::Skill(skillId);
    if (rec && rec->linkedSkill < SKILLS && rec->linkedSkill && !(rec->flags & SKILLFLAG_VARIANT))
        return rec->linkedSkill;
    return skillId;
}

// The mirror case, swapping only flagged skills: in the same pair 30 becomes 20 and 20 stays.
uint32_t VnUnlockSkillToServer(uint32_t skillId) {
    const ConstSkillData* rec = vnunlockskill::Skill(skillId);
    if (rec && rec->linkedSkill < SKILLS && rec->linkedSkill && (rec->flags & SKILLFLAG_VARIANT))
        return rec->linkedSkill;
    return skillId;
}

// Keeps the pointer, not a copy, so the table must outlive its use by the pages.
void VnUnlockSkillInstall(const VnUnlockSkillProcs* procs) {
    vnunlockskill::s_procs = procs ? procs : &vnunlockskill::s_defaults;
}

int VnUnlockSkillPageProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    return vnunlockskill::PageProc(hdr, p1, p2);
}
