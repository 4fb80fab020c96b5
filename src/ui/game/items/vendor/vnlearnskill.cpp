/*
 * Turns a trainer's offer into a skill list, prices the next skill and sends the player's choice
 * to the server. OnCreate builds the child controls, fills the list once and registers the
 * broadcasts that PageProc later hands to OnMsg, while the child controls report through OnNotify.
 * Selection, gold and skill point changes all lead to UpdateCost, which works out the price and
 * the accept button afresh from current state. m_learning ties a request to its answer: Learn sets
 * it, and Gained or a refusal clears it. Game state is read through s_procs and the merchant
 * services, and VnSkillCostText is open to other callers as well.
 */
#include "ui/game/items/vendor/vnlearnskill.h"

#include "base/rtl/log.h"
#include "controls/ctlbutton.h"
#include "controls/ctlmarkupctl.h"
#include "event/frame/frameapi.h"
#include "text/coded.h"
#include "game/char/chcliapi.h"
#include "game/char/chclinote.h"
#include "const/const.h"
#include "const/consttext.h"
#include "game/item/itinv.h"
#include "game/item/itname.h"
#include "game/mission/mscliapi.h"
#include "ui/controls/uictlinstance.h"
#include "ui/game/skills/controls/gmctlsklist.h"
#include "ui/game/skills/controls/gmctlsklistentry.h"
#include "ui/game/items/vendor/vendor.h"
#include "ui/game/items/vendor/vnmerchant.h"
#include "ui/game/items/vendor/vnunlockskill.h"
#include "ui/root/uiutil.h"

#include <cstdint>
#include <string>

namespace {
namespace vnlearnskill {

constexpr uint32_t DONE_SOUND = 144759;
constexpr uint32_t BUTTON_STYLES = 0x220000;
constexpr uint32_t TEXT_ACCEPT = 1039, TEXT_CANCEL = 967, TEXT_COST = 1047;
constexpr uint32_t TEXT_PROFESSIONS = 58900, TEXT_PROFESSION = 58901;
constexpr uint32_t TEXT_LITERAL = 8, TEXT_SEPARATOR = 9, TEXT_POINTS = 2507;
constexpr uint32_t COST_COLOR = 0xFFF0F0F0;
constexpr uint32_t LIST_REFRESH = 0xFFFFFFFD, LIST_PREF_TYPE = 3;
// Combined with the skill id to form the value sent, so skill 1 goes out as 0x0A000001.
constexpr uint32_t CHOICE_LEARN = 0x0A000000;
// Entry flags: a skill the character knows already, one the trainer marks.
constexpr uint32_t ENTRY_KNOWN = 3, ENTRY_TAGGED = 4;
// A gained skill of this id never changes the list.
constexpr uint32_t SKILL_NOT_LISTED = 3;
constexpr uint32_t PVP_MISSION_FLAG = 0x40000, PVP_MISSION_TYPE = 4;

// Either sign is enough: the flag is tested as one bit among the mission flags, while the type
// must match exactly.
bool DefPvpRules() {
    return (MissionCliGetMissionFlags() & PVP_MISSION_FLAG) ||
           MissionCliGetMissionType() == PVP_MISSION_TYPE;
}
// The initializers must keep the member order of VnLearnSkillProcs. A member left out would be a
// null pointer, and the page calls these without checking them.
const VnLearnSkillProcs s_defaults = {
    .controlledAgent = CharCliAgentGetControlled,
    .primary = CharCliAgentGetPrimaryProfession,
    .secondary = CharCliAgentGetSecondaryProfession,
    .stat = CharCliGetStat,
    .unlockState = CharCliSkillGetUnlockState,
    .pvpRules = DefPvpRules,
    .sendChoice = CharCliNpcSendChoice,
};
// Never null, because VnLearnSkillInstall replaces null with s_defaults; callers rely on that.
const VnLearnSkillProcs* s_procs = &s_defaults;

// Packs a number into the pointer parameter of a frame message. The value itself travels, not an
// address, so this suits only messages that expect a plain number.
void* W(uint32_t v) {
    return reinterpret_cast<void*>(uintptr_t(v));
}
// Takes the full pointer width so that an id from a message is checked before Gained narrows it to
// 32 bits. Zero stands for no skill and is refused.
bool ValidSkill(uintptr_t id) {
    return id && id < SKILLS;
}

// Passes the markup as a literal parameter; the closing 0u ends the parameter list. Callers must
// append the opening and the closing tag under the same condition, or the colour would run on into
// the next part.
void AppendWarning(CArray<char16_t>* text, const char16_t* markup) {
    TextBufferAppend(text, TEXT_LITERAL, TEXT_PARAM_LITERAL1, markup, 0u);
}

// Holds only the PvP rule and the pending request. Entries and selection live in the child list
// control, and points and gold are asked for anew whenever they are needed.
class CLearnSkillPage : public CUiCtl {
  public:
    // The first word of the record is the vendor's descriptor. When it is missing or belongs to
    // another service, the error is logged and the page is still built, but with no offered skills
    // in its list.
    void OnCreate(void* const* record) override {
        const auto* d = record ? static_cast<const VendorServiceDesc*>(record[0]) : nullptr;
        if (!d || d->service != CHAR_TRANSACTION_LEARN_SKILL)
            LogMsg(LOG_ERROR, "Vendor skill trainer page: not a skill trainer's offer");
        // Must be set before Fill, because Shown maps every offered id by it. It then stays fixed,
        // so Gained looks entries up under the same ids they were listed with.
        m_pvp = s_procs->pvpRules();
        const uint32_t frame = FrameId();
        VnPageCreateButton(frame, BUTTON_STYLES, VN_LEARN_SKILL_CHILD_ACCEPT, TEXT_ACCEPT,
                           u"BtnAccept");
        VnPageCreateButton(frame, BUTTON_STYLES, VN_LEARN_SKILL_CHILD_CANCEL, TEXT_CANCEL,
                           u"BtnCancel");
        const uint32_t agent = s_procs->controlledAgent();
        if (const uint32_t list = FrameCreate(frame, 0, VN_LEARN_SKILL_CHILD_LIST, SkillListProc,
                                              nullptr, u"ListStock")) {
            FrameSendMsg(list, SKILL_LIST_MSG_SET_REFRESH, W(LIST_REFRESH), nullptr);
            FrameSendMsg(list, SKILL_LIST_MSG_SET_AGENT, W(agent), nullptr);
            FrameSendMsg(list, SKILL_LIST_MSG_SET_PREF_TYPE, W(LIST_PREF_TYPE), nullptr);
        }
        // The colour is passed by address, unlike the list settings above, which travel as plain
        // numbers.
        if (const uint32_t cost = FrameCreate(frame, 0, VN_LEARN_SKILL_CHILD_COST, CtlTextMlProc,
                                              nullptr, u"TxtCost"))
            FrameSendMsg(cost, CTL_TEXTML_MSG_SET_TEXT_COLOR, const_cast<uint32_t*>(&COST_COLOR),
                         nullptr);
        FrameApplyForm(frame, u"VnLearnSkill");
        // The offer's pairs are read only from the skill trainer's layout: another layout's
        // words at that place are a count or a list of another length.
        if (d && d->service == CHAR_TRANSACTION_LEARN_SKILL) {
            if (d->fields == CHAR_TRANSACTION_FIELDS_SKILLS)
                Fill(d->skills);
            else
                LogMsg(LOG_ERROR, "Vendor skill trainer page: the offer lists no skills");
        }
        // Runs after Fill, so the first cost text and button state already take the filled list
        // into account.
        UpdateCost();
        SetCaption(agent);
        // Each message registered here also has a case in PageProc and one in OnMsg; a new message
        // needs all three.
        FrameRegisterMsg(frame, UI_MSG_CHAR_PROFESSIONS);
        FrameRegisterMsg(frame, UI_MSG_CHAR_SKILL_COPY_ADDED);
        FrameRegisterMsg(frame, UI_MSG_CHAR_STAT_CHANGED);
        FrameRegisterMsg(frame, UI_MSG_CHAR_VENDOR_NOTICE);
        FrameRegisterMsg(frame, UI_MSG_ITEM_GOLD);
    }

    // The code tells which child reports and notifyId what happened to it; other combinations are
    // ignored.
    void OnNotify(const FrameNotify* n) override {
        if (!n)
            return;
        switch (n->code) {
        case VN_LEARN_SKILL_CHILD_ACCEPT:
            if (n->notifyId == CTLBTN_NOTIFY_CLICK)
                Learn();
            return;
        case VN_LEARN_SKILL_CHILD_CANCEL:
            if (n->notifyId == CTLBTN_NOTIFY_CLICK)
                FrameNotifyParent(FrameId(), VENDOR_PAGE_NOTIFY_EXIT, nullptr, nullptr);
            return;
        case VN_LEARN_SKILL_CHILD_LIST:
            if (n->notifyId == SKILL_LIST_NOTIFY_SELECTION)
                UpdateCost();
            return;
        default:
            return;
        }
    }

    // The meaning of p1 depends on the message: a pointer to a struct for professions, gained
    // skills and vendor notices, the statistic's number itself for a stat change, and unused for
    // gold. Reading a statistic as a pointer would follow a bogus address.
    void OnMsg(uint32_t msg, const void* p1) {
        switch (msg) {
        case UI_MSG_CHAR_PROFESSIONS:
            // The caption is built only in OnCreate, so a profession change of the controlled
            // character asks the parent to leave the page instead of updating it. Changes of other
            // agents are ignored.
            if (const auto* m = static_cast<const UiMsgProfessionsSet*>(p1);
                m && m->agent == s_procs->controlledAgent())
                FrameNotifyParent(FrameId(), VENDOR_PAGE_NOTIFY_EXIT, nullptr, nullptr);
            return;
        case UI_MSG_CHAR_SKILL_COPY_ADDED:
            if (const auto* m = static_cast<const UiMsgSkillCopyAdded*>(p1))
                Gained(m->skill);
            return;
        case UI_MSG_CHAR_STAT_CHANGED:
            if (uintptr_t(p1) == VN_LEARN_SKILL_STAT_POINTS)
                UpdateCost();
            return;
        case UI_MSG_ITEM_GOLD:
            UpdateCost();
            return;
        case UI_MSG_CHAR_VENDOR_NOTICE:
            // Every refusal of this service is shown, whether or not a skill was asked for.
            if (const auto* m = static_cast<const UiMsgVendorNotice*>(p1);
                !m || m->transaction != CHAR_TRANSACTION_LEARN_SKILL)
                return;
            if (m_learning) {
                // Cleared before UpdateCost, which keeps the button disabled for as long as a
                // request is pending.
                m_learning = 0;
                UpdateCost();
            }
            VnPageShowRefusal(FrameId(), CHAR_TRANSACTION_LEARN_SKILL,
                              VN_LEARN_SKILL_CHILD_MSGBOX, p1);
            return;
        default:
            return;
        }
    }

  private:
    // Gives 0 when the list control does not exist, so callers check the result before sending to
    // it.
    uint32_t List() const { return FrameGetChild(FrameId(), VN_LEARN_SKILL_CHILD_LIST); }

    // The id a skill is listed as: on PvP maps the PvP variant of a skill that has one.
    uint32_t Shown(uint32_t skill) const { return m_pvp ? VnUnlockSkillFromServer(skill) : skill; }

    // The offer: a count and pairs {skill, tag}; neither is believed beyond reason.
    void Fill(const UiMsgCharTransactionSkills& offer) {
        const uint32_t list = List();
        const uintptr_t count = offer.count;
        const uint32_t* pairs = offer.pairs;
        if (!list || !count)
            return;
        if (!pairs) {
            LogMsg(LOG_ERROR, "Vendor skill trainer page: %u skills offered without a list",
                   unsigned(count));
            return;
        }
        uintptr_t n = count;
        if (n > VN_LEARN_SKILL_MAX_OFFERED) {
            LogMsg(LOG_ERROR, "Vendor skill trainer page: %llu skills offered, %u listed",
                   static_cast<unsigned long long>(count), unsigned(VN_LEARN_SKILL_MAX_OFFERED));
            n = VN_LEARN_SKILL_MAX_OFFERED;
        }
        for (uintptr_t i = 0; i < n; ++i) {
            // Pair i occupies words 2i and 2i+1: in {1, 0, 2, 1} the second pair is skill 2 with
            // tag 1. The range check comes before the table lookup, so an id outside the table is
            // never looked up.
            const uint32_t skill = pairs[2 * i];
            const ConstSkillData* rec = ValidSkill(skill) ? ConstSkillGet(skill) : nullptr;
            if (!rec) {
                LogMsg(LOG_ERROR, "Vendor skill trainer page: skill %u is not a skill, skipped",
                       unsigned(skill));
                continue;
            }
            // Any non-zero tag gives 4 and a known skill adds 3, so a skill that is both carries
            // 7. A repeatable skill is not marked known here, because that mark would keep the
            // accept button disabled.
            uint32_t flags = pairs[2 * i + 1] ? ENTRY_TAGGED : 0;
            if (!(rec->flags & SKILLFLAG_REPEATABLE) && s_procs->unlockState(skill))
                flags |= ENTRY_KNOWN;
            // The flags were worked out from the offered id; only the listed id is swapped for the
            // PvP variant.
            SkillListEntry e = {Shown(skill), flags};
            FrameSendMsg(list, SKILL_LIST_MSG_ADD, &e, nullptr);
        }
    }

    void SetCaption(uint32_t agent) {
        const uint32_t list = List();
        if (!list)
            return;
        const uint32_t primary = s_procs->primary(agent), secondary = s_procs->secondary(agent);
        // Names are copied: each encoding reuses the scratch buffers.
        const std::u16string first = TextEncodeId(ConstCharGetProfessionName(primary));
        const char16_t* caption = nullptr;
        // A secondary profession of 0 means there is none, and the caption then uses the text with
        // a single name.
        if (secondary) {
            const std::u16string second = TextEncodeId(ConstCharGetProfessionName(secondary));
            caption = TextEncode(TEXT_PROFESSIONS, TEXT_PARAM_CODED1, first.c_str(),
                                 TEXT_PARAM_CODED1 + 1, second.c_str(), 0u);
        } else {
            caption = TextEncode(TEXT_PROFESSION, TEXT_PARAM_CODED1, first.c_str(), 0u);
        }
        FrameSendMsg(list, SKILL_LIST_MSG_SET_CAPTION, const_cast<char16_t*>(caption), nullptr);
    }

    // Yields skill id 0 when there is no list; UpdateCost and Learn both treat 0 as nothing
    // selected.
    SkillListEntry Selected() const {
        SkillListEntry e = {0, 0};
        if (const uint32_t list = List())
            FrameSendMsg(list, SKILL_LIST_MSG_GET_SELECTED, nullptr, &e);
        return e;
    }

    void UpdateCost() {
        // The price depends on the points already spent: 1 unspent out of 3 in total makes 2
        // spent.
        const uint32_t points = s_procs->stat(VN_LEARN_SKILL_STAT_POINTS);
        const uint32_t total = s_procs->stat(VN_LEARN_SKILL_STAT_POINTS_TOTAL);
        // More unspent points than were ever earned counts as none spent.
        const uint32_t cost = CharCliLearnSkillGetCost(total > points ? total - points : 0);
        const SkillListEntry e = Selected();
        // Bit 1 is part of ENTRY_KNOWN (3) but not of ENTRY_TAGGED (4), so a trainer's tag alone
        // does not block learning.
        const bool affordable = e.skillId && !m_learning && !(e.flags & 1) &&
                                VnMerchantGetProcs().carriedGold() >= cost && points >= 1;
        CArray<char16_t> text(64);
        // The text does not depend on the selection, since the next skill costs the same whichever
        // one is chosen.
        VnSkillCostText(&text, cost, 1, true);
        if (const uint32_t t = FrameGetChild(FrameId(), VN_LEARN_SKILL_CHILD_COST))
            FrameSendMsg(t, CTL_TEXTML_MSG_SET_CODED_TEXT,
                         const_cast<char16_t*>(TextEncode(TEXT_COST, TEXT_PARAM_CODED1,
                                                          text.Ptr(), 0u)),
                         nullptr);
        VnPageEnable(FrameId(), VN_LEARN_SKILL_CHILD_ACCEPT, affordable);
    }

    // Leaves the list untouched: the entry turns known only when Gained hears that the skill has
    // arrived.
    void Learn() {
        // The button is disabled while a skill is on its way; a click that slips through is
        // dropped.
        if (m_learning)
            return;
        const SkillListEntry e = Selected();
        if (!ValidSkill(e.skillId))
            return;
        // The server knows a PvP variant by its original's id.
        const uint32_t sent = VnUnlockSkillToServer(e.skillId);
        s_procs->sendChoice(CHOICE_LEARN | sent);
        // Kept as the server's id, because Gained compares it with the id the server reports. For
        // variant 9 of skill 1 this stores 1; storing 9 would never match and the button would
        // stay disabled.
        m_learning = sent;
        VnPageEnable(FrameId(), VN_LEARN_SKILL_CHILD_ACCEPT, false);
    }

    // Handles every reported skill, whether it was asked for here or not; only the one asked for
    // ends the wait and plays the sound.
    void Gained(uintptr_t skill) {
        if (!ValidSkill(skill))
            return;
        const uint32_t list = List();
        if (list && skill != SKILL_NOT_LISTED) {
            const uint32_t shown = Shown(uint32_t(skill));
            uint32_t copies = 0;
            // Asks first whether the skill is listed, so that one gained elsewhere is not added to
            // this trainer's offer.
            FrameSendMsg(list, SKILL_LIST_MSG_GET_COPIES, W(shown), &copies);
            if (copies) {
                // The flags of an entry are changed by removing it and adding it again under the
                // same id.
                FrameSendMsg(list, SKILL_LIST_MSG_REMOVE, W(shown), nullptr);
                SkillListEntry e = {shown, ENTRY_KNOWN};
                FrameSendMsg(list, SKILL_LIST_MSG_ADD, &e, nullptr);
            }
        }
        // Comes after the list change, so UpdateCost sees the entry as known, and m_learning is
        // cleared before that call for the same reason as after a refusal.
        if (m_learning && skill == m_learning) {
            m_learning = 0;
            UiPlaySoundFile(DONE_SOUND);
            UpdateCost();
        }
    }

    bool m_pvp = false;
    uint32_t m_learning = 0; // the skill asked for, 0 = none
};

// Handles the registered broadcasts itself and leaves everything else to the generic control
// procedure. Creation is excluded, and an empty instance slot is too, because there is no page
// object to call until one has been attached.
int PageProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    if (hdr->msgId != FRAME_MSG_CREATE && hdr->param && *hdr->param) {
        switch (hdr->msgId) {
        case UI_MSG_CHAR_PROFESSIONS:
        case UI_MSG_CHAR_SKILL_COPY_ADDED:
        case UI_MSG_CHAR_STAT_CHANGED:
        case UI_MSG_CHAR_VENDOR_NOTICE:
        case UI_MSG_ITEM_GOLD:
            static_cast<CLearnSkillPage*>(CUiCtl::GetInstance(hdr))->OnMsg(hdr->msgId, p1);
            return 0;
        default:
            break;
        }
    }
    return UiCtlProc<CLearnSkillPage>(hdr, p1, p2);
}

} // namespace vnlearnskill
} // namespace

// Points and gold are judged separately, so each part gets its own warning. With 0 points and 100
// gold, a cost of 1 point and 60 gold colours only the points and returns false. The return value
// does not depend on warn.
bool VnSkillCostText(CArray<char16_t>* text, uint32_t goldCost, uint32_t pointCost, bool warn) {
    using namespace vnlearnskill;
    bool points = true;
    if (pointCost) {
        points = s_procs->stat(VN_LEARN_SKILL_STAT_POINTS) >= pointCost;
        const bool colour = !points && warn;
        if (colour)
            AppendWarning(text, u"<c=@Warning>");
        TextBufferAppend(text, TEXT_POINTS, TEXT_PARAM_NUM1, pointCost, 0u);
        if (colour)
            AppendWarning(text, u"</c>");
        // Written only along with a points part, so a cost in gold alone does not begin with a
        // separator.
        TextBufferAppendId(text, TEXT_SEPARATOR);
    }
    const bool gold = VnMerchantGetProcs().carriedGold() >= goldCost;
    const bool colour = !gold && warn;
    if (colour)
        AppendWarning(text, u"<c=@Warning>");
    if (const char16_t* g = ItemCliFormatGold(goldCost, 1))
        TextBufferAppendCoded(text, g);
    if (colour)
        AppendWarning(text, u"</c>");
    return points && gold;
}

// Keeps the pointer and does not copy the table, so the table must outlive its use by the page.
void VnLearnSkillInstall(const VnLearnSkillProcs* procs) {
    vnlearnskill::s_procs = procs ? procs : &vnlearnskill::s_defaults;
}

int VnLearnSkillPageProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    return vnlearnskill::PageProc(hdr, p1, p2);
}
