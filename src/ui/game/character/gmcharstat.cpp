/*
 * Shows one statistic of the character as a named number with a tooltip. On creation the control
 * makes a display child, gives it the name, the tooltip and the first number, and registers for
 * the change message. Each such message carries the index of the statistic that changed, and the
 * number is read again when that index is the control's own. The tooltip has a source object of
 * its own, which decides separately which changes alter its text. Both read through the
 * replaceable table in s_procs.
 */
#include "ui/game/character/gmcharstat.h"

#include "base/rtl/array.h"
#include "base/rtl/err.h"
#include "base/rtl/log.h"
#include "base/rtl/upcall.h"
#include "event/frame/frameapi.h"
#include "text/coded.h"
#include "game/char/chclinote.h"
#include "ui/controls/uictlinstance.h"
#include "ui/game/character/uictlstat.h"
#include "ui/root/uitip.h"

namespace gmcharstat {

constexpr uint32_t UI_MSG_CHAR_STAT_CHANGED = 0x10000066; // the index of the changed statistic
constexpr uint32_t DISPLAY_STYLES = 0x280;
constexpr uint32_t TEXT_NONE = 3;
constexpr uint32_t TEXT_LEVEL = 768, TEXT_LEVEL_TIP = 769;
constexpr uint32_t TEXT_SKILL_POINTS = 772, TEXT_SKILL_POINTS_TIP = 773;

constexpr GmCharStatProcs s_defaults = {.GetStat = CharCliGetStat};
constinit CUpcall<GmCharStatProcs> s_procs(&s_defaults);
const GmCharStatProcs& P() {
    return s_procs.Get();
}

void* Word(uintptr_t value) {
    return reinterpret_cast<void*>(value);
}

uint32_t StatOf(const void* p1) {
    return uint32_t(reinterpret_cast<uintptr_t>(p1));
}

// The tip frame's parameter: the factory first, as the tip frame reads it.
struct StatTipParam {
    // Has to stay the first member: StatTipCreate receives a pointer to it and casts that back to
    // the whole struct to reach the index.
    UiTipSourceParam tip;
    uint32_t charStat;
};

class CStatTipSource final : public UiTipSource {
  public:
    explicit CStatTipSource(uint32_t stat) : m_charStat(stat) {}
    const char16_t* GetText() override { return GmCharStatTipText(m_charStat); }
    // The skill point tip quotes two numbers, unspent and total, so a change of either one
    // refreshes it. The other tips are fixed texts and don't need it.
    bool IsRefreshMsg(const FrameMsgHdr* hdr, void* p1, void*) override {
        if (hdr->msgId != UI_MSG_CHAR_STAT_CHANGED || m_charStat != GM_CHAR_STAT_SKILL_POINTS)
            return false;
        const uint32_t changed = StatOf(p1);
        return changed == GM_CHAR_STAT_SKILL_POINTS || changed == GM_CHAR_STAT_SKILL_POINTS_TOTAL;
    }
    void GetRefreshMsgs(CArray<uint32_t>* out) override { out->Add(UI_MSG_CHAR_STAT_CHANGED); }

  private:
    uint32_t m_charStat;
};

UiTipSource* StatTipCreate(const UiTipSourceParam* param) {
    return new CStatTipSource(reinterpret_cast<const StatTipParam*>(param)->charStat);
}

uint32_t NameText(uint32_t stat) {
    switch (stat) {
    case GM_CHAR_STAT_LEVEL:
        return TEXT_LEVEL;
    case GM_CHAR_STAT_SKILL_POINTS:
        return TEXT_SKILL_POINTS;
    // A statistic without a name still gets its display, with the placeholder text and a line in
    // the log.
    default:
        LogMsg(LOG_ERROR, "GmCharStat has no name for stat %u.", unsigned(stat));
        return TEXT_NONE;
    }
}

class CCharStat final : public CUiCtl {
  public:
    void OnCreate(void* const* record) override {
        // The index travels in the pointer itself; there is nothing to dereference.
        const uint32_t stat = uint32_t(reinterpret_cast<uintptr_t>(record[0]));
        ASSERTMSG(stat < GM_CHAR_STATS, "charStat < CHAR_STATS");
        m_charStat = stat;
        const uint32_t display = FrameCreate(FrameId(), DISPLAY_STYLES, GM_CHAR_STAT_CHILD_DISPLAY,
                                             UiCtlStatProc, nullptr, nullptr);
        if (display) {
            FrameSendMsg(display, UI_STAT_MSG_SET_NAME,
                         const_cast<char16_t*>(TextEncodeId(NameText(stat))), nullptr);
            // The size passed covers the index that follows the factory. With the size of the
            // first member alone, the index would be missing from the parameter.
            const StatTipParam tip{{.factory = StatTipCreate}, stat};
            FrameSetTooltip(display, 0, UiTipSourceProc, &tip, sizeof tip);
            SetValue(display);
        }
        FrameRegisterMsg(FrameId(), UI_MSG_CHAR_STAT_CHANGED);
    }

    // The control is as large as its display wants to be, or 0 by 0 without one, and OnLayout
    // gives the display the whole client area.
    void OnMeasure(const FrameMsgMeasure* m) override {
        if (!m || !m->result)
            return;
        const uint32_t display = Display();
        *m->result = display ? FrameMeasure(display, Coord2f{m->w, m->h}) : Coord2f{0, 0};
    }

    void OnLayout(const FrameMsgRectChanged* m) override {
        if (m)
            if (const uint32_t display = Display())
                FrameSetRect(display, Coord2f{0, 0}, m->clientSize);
    }

    void OnStatChanged(uint32_t stat) {
        if (stat == m_charStat)
            if (const uint32_t display = Display())
                SetValue(display);
    }

  private:
    uint32_t Display() const { return FrameGetChild(FrameId(), GM_CHAR_STAT_CHILD_DISPLAY); }
    void SetValue(uint32_t display) const {
        FrameSendMsg(display, UI_STAT_MSG_SET_NUMBER, Word(P().GetStat(m_charStat)), nullptr);
    }

    // One past the last valid index, so it matches no statistic until OnCreate sets it.
    uint32_t m_charStat = GM_CHAR_STATS;
};

} // namespace gmcharstat

void GmCharStatInstall(const GmCharStatProcs* procs) {
    gmcharstat::s_procs.Install(procs);
}

const char16_t* GmCharStatTipText(uint32_t stat) {
    using namespace gmcharstat;
    switch (stat) {
    case GM_CHAR_STAT_LEVEL:
        return TextEncodeId(TEXT_LEVEL_TIP);
    case GM_CHAR_STAT_SKILL_POINTS: {
        const uint32_t unspent = P().GetStat(GM_CHAR_STAT_SKILL_POINTS);
        const uint32_t total = P().GetStat(GM_CHAR_STAT_SKILL_POINTS_TOTAL);
        // Statistics from the server that don't add up show no points spent.
        const uint32_t spent = total > unspent ? total - unspent : 0;
        // The arguments after the text are pairs of tag and value, closed by the final 0.
        return TextEncode(TEXT_SKILL_POINTS_TIP, TEXT_PARAM_NUM1, spent, TEXT_PARAM_NUM1 + 1u,
                          total, 0u);
    }
    default:
        return TextEncodeId(TEXT_NONE);
    }
}

int GmCharStatProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    using gmcharstat::CCharStat;
    // Handled here only when the frame has an instance to call; otherwise the message goes the
    // normal way through UiCtlProc.
    if (hdr->msgId == gmcharstat::UI_MSG_CHAR_STAT_CHANGED && hdr->param && *hdr->param) {
        static_cast<CCharStat*>(CUiCtl::GetInstance(hdr))->OnStatChanged(gmcharstat::StatOf(p1));
        return 0;
    }
    return UiCtlProc<CCharStat>(hdr, p1, p2);
}
