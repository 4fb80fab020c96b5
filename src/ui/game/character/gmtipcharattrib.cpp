/*
 * Builds the text of an attribute tooltip and runs the frame that shows it. On creation the frame
 * copies its agent and attribute, makes a text child and fills it; later notices about the same
 * agent and attribute fill it again. Each fill goes through GmTipCharAttribBuild, which reads the
 * game state through the replaceable procs and writes either name and description or the sections
 * chosen by the frame's styles. Since the new text can change the wanted size, each fill ends by
 * asking for a new size.
 */
#include "ui/game/character/gmtipcharattrib.h"

#include "base/rtl/err.h"
#include "base/rtl/upcall.h"
#include "controls/ctlmarkupctl.h"
#include "controls/ctltext.h"
#include "event/frame/frameapi.h"
#include "event/frame/frameinput.h"
#include "text/coded.h"
#include "game/char/chcliapi.h"
#include "const/const.h"
#include "game/mission/mscliapi.h"
#include "ui/controls/uictlinstance.h"

#include <algorithm>

namespace gmtipcharattrib {

constexpr uint32_t UI_MSG_ATTRIB_CHANGED = UI_MSG_CHAR_ATTRIB_CHANGED;
constexpr uint32_t UI_MSG_ATTRIB_ENTRY_CHANGED = UI_MSG_CHAR_ATTRIB_ENTRY;
constexpr uint32_t TEXT_STYLES = 0x280;
constexpr float MAX_WIDTH = 400;
constexpr uint32_t BUFFER_GROWTH = 128;
constexpr uint32_t TEXT_BREAK = 2;
constexpr uint32_t TEXT_VALUE_EQUAL = 707, TEXT_VALUE_CHANGED = 708;
constexpr uint32_t TEXT_LOWER = 709, TEXT_LOWER_REFUND_LOST = 710;
constexpr uint32_t TEXT_RAISE = 711, TEXT_RAISE_SHORT = 712;
constexpr uint32_t SECTION_STYLES =
    GM_TIP_ATTRIB_STYLE_VALUE | GM_TIP_ATTRIB_STYLE_LOWER | GM_TIP_ATTRIB_STYLE_RAISE;

constexpr GmTipCharAttribProcs s_defaults = {
    .Entry = CharCliAttribGet,
    .PointsAvail = CharCliAttribGetPointsAvail,
    .Map = MissionCliGetMap,
    .MapFlag = MissionCliGetMapFlag,
    .Name = ConstAttribGetName,
    .Description = ConstAttribGetDescription,
};
// constinit has the procs initialised at compile time, so they can be used before any dynamic
// initialiser has run.
constinit CUpcall<GmTipCharAttribProcs> s_procs(&s_defaults);
const GmTipCharAttribProcs& P() {
    return s_procs.Get();
}

// Appends one section, with two line breaks before it when another came first.
class CSections {
  public:
    explicit CSections(CArray<char16_t>* out) : m_out(out) {}
    template <class... Params> void Add(uint32_t text, Params... params) {
        // The old count decides: 0 for the first section, so no breaks are written. A section that
        // is left out isn't counted and leaves no gap.
        if (m_count++) {
            TextBufferAppendId(m_out, TEXT_BREAK);
            TextBufferAppendId(m_out, TEXT_BREAK);
        }
        // The closing 0 ends the parameter list; callers leave it out.
        TextBufferAppend(m_out, text, params..., 0u);
    }

  private:
    CArray<char16_t>* m_out;
    uint32_t m_count = 0;
};

// Level is what was bought, value is what is shown. The value is stored unsigned but read as
// signed, so a stored -2 shows as 0, and at level 0 it then counts as equal. The two notes are
// appended straight to out, without CSections, so that no breaks part them from their section.
void BuildSections(uint32_t styles, uint32_t agent, const CharCliAttribEntry& e,
                   const char16_t* name, CArray<char16_t>* out) {
    const uint32_t level = e.baseValue;
    // The shown value never goes below 0.
    const uint32_t value = uint32_t(std::max(int32_t(e.value), 0));
    CSections sections(out);
    if (styles & GM_TIP_ATTRIB_STYLE_VALUE)
        sections.Add(value == level ? TEXT_VALUE_EQUAL : TEXT_VALUE_CHANGED, TEXT_PARAM_NUM1, level,
                     TEXT_PARAM_NUM1 + 1u, value, TEXT_PARAM_CODED1, name);
    // An attribute at level 0 has no level to give back.
    if ((styles & GM_TIP_ATTRIB_STYLE_LOWER) && level > 0) {
        sections.Add(TEXT_LOWER, TEXT_PARAM_NUM1, e.refund, TEXT_PARAM_NUM1 + 1u, level,
                     TEXT_PARAM_NUM1 + 2u, level - 1, TEXT_PARAM_CODED1, name);
        if (P().Map() != MISSION_MAP_OUTPOST && P().MapFlag() == 0)
            TextBufferAppendId(out, TEXT_LOWER_REFUND_LOST);
    }
    // An attribute that can't be raised any further has no price to show.
    if ((styles & GM_TIP_ATTRIB_STYLE_RAISE) && e.nextCost >= 0) {
        const uint32_t cost = uint32_t(e.nextCost);
        sections.Add(TEXT_RAISE, TEXT_PARAM_NUM1, cost, TEXT_PARAM_NUM1 + 1u, level,
                     TEXT_PARAM_NUM1 + 2u, level + 1, TEXT_PARAM_CODED1, name);
        const uint32_t avail = P().PointsAvail(agent);
        // This test also keeps the unsigned subtraction from wrapping: cost 4 with 1 point
        // available gives 3 missing.
        if (avail < cost)
            TextBufferAppend(out, TEXT_RAISE_SHORT, TEXT_PARAM_CODED1, name, TEXT_PARAM_NUM1,
                             cost - avail, 0u);
    }
}

class CTipCharAttrib final : public CUiCtl {
  public:
    void OnCreate(void* const* record) override {
        const auto* p = static_cast<const GmTipCharAttribParam*>(record[0]);
        ASSERTMSG(p, "data.createParam");
        ASSERTMSG(p->attrib < CHAR_ATTRIBS, "m_attrib < CHAR_ATTRIBS");
        m_agent = p->agent;
        m_attrib = p->attrib;
        if (const uint32_t text = FrameCreate(FrameId(), TEXT_STYLES, GM_TIP_ATTRIB_CHILD_TEXT,
                                              CtlTextMlProc, nullptr, nullptr))
            FrameSetMouseFlags(text, 0, ~0u);
        // The first fill needs both the text child and the copied agent and attribute, so it comes
        // after them.
        Rebuild();
        FrameRegisterMsg(FrameId(), UI_MSG_ATTRIB_CHANGED);
        FrameRegisterMsg(FrameId(), UI_MSG_ATTRIB_ENTRY_CHANGED);
    }

    void OnMeasure(const FrameMsgMeasure* m) override {
        if (!m || !m->result)
            return;
        // The text is measured at no more than MAX_WIDTH, so a wider offer makes it wrap at 400.
        // Without a text child the size is 0.
        const uint32_t text = FrameGetChild(FrameId(), GM_TIP_ATTRIB_CHILD_TEXT);
        *m->result =
            text ? FrameMeasure(text, Coord2f{std::min(m->w, MAX_WIDTH), m->h}) : Coord2f{0, 0};
    }

    void OnLayout(const FrameMsgRectChanged* m) override {
        if (!m)
            return;
        if (const uint32_t text = FrameGetChild(FrameId(), GM_TIP_ATTRIB_CHILD_TEXT))
            FrameSetRect(text, Coord2f{0, 0}, m->clientSize);
    }

    // The entry notice must match agent and attribute. Whatever else arrives is read as
    // UiMsgAttribChanged and matched by agent alone, so registering a further message needs its
    // own branch here.
    void OnUiMsg(uint32_t msg, const void* p1) {
        if (!p1)
            return;
        if (msg == UI_MSG_ATTRIB_ENTRY_CHANGED) {
            const auto* m = static_cast<const UiMsgAttribEntryChanged*>(p1);
            if (m->agent != m_agent || !m->entry || m->entry->attrib != m_attrib)
                return;
        } else if (static_cast<const UiMsgAttribChanged*>(p1)->agent != m_agent) {
            return;
        }
        Rebuild();
    }

  private:
    void Rebuild() {
        CArray<char16_t> text(BUFFER_GROWTH);
        GmTipCharAttribBuild(FrameTestStyles(FrameId(), SECTION_STYLES), m_agent, m_attrib, &text);
        if (const uint32_t child = FrameGetChild(FrameId(), GM_TIP_ATTRIB_CHILD_TEXT))
            CtlTextMlSetCodedText(child, text.Count() ? text.Ptr() : u"");
        FrameUpdateSize(FrameId());
    }

    uint32_t m_agent = 0;
    // CHAR_ATTRIBS is one past the last valid attribute and stands for none until OnCreate sets
    // it.
    uint32_t m_attrib = CHAR_ATTRIBS;
};

} // namespace gmtipcharattrib

void GmTipCharAttribInstall(const GmTipCharAttribProcs* procs) {
    gmtipcharattrib::s_procs.Install(procs);
}

void GmTipCharAttribBuild(uint32_t styles, uint32_t agent, uint32_t attrib, CArray<char16_t>* out) {
    using namespace gmtipcharattrib;
    out->Clear();
    CArray<char16_t> name;
    TextBufferEncodeId(&name, P().Name(attrib));
    const CharCliAttribEntry* e = P().Entry(agent, attrib);
    // Without the agent's entry only what the attribute is can be told.
    if (!(styles & SECTION_STYLES) || !e) {
        TextBufferAppendCoded(out, name.Ptr());
        TextBufferAppendId(out, TEXT_BREAK);
        TextBufferAppendId(out, P().Description(attrib));
        return;
    }
    BuildSections(styles, agent, *e, name.Ptr(), out);
}

int GmTipCharAttribProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    using gmtipcharattrib::CTipCharAttrib;
    // UI messages bypass UiCtlProc and need a live instance, so they are passed on only while the
    // frame's instance pointer is set.
    if (hdr->msgId >= 0x10000000 && hdr->param && *hdr->param) {
        static_cast<CTipCharAttrib*>(CUiCtl::GetInstance(hdr))->OnUiMsg(hdr->msgId, p1);
        return 0;
    }
    return UiCtlProc<CTipCharAttrib>(hdr, p1, p2);
}
