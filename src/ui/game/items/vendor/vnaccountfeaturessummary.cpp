/*
 * Builds one coded line that lists the account unlock credits held and shows it in a markup text
 * child. VnAccountFeaturesSummaryText collects the types with credits, encodes each with its count
 * and name, and joins them into a sentence. The control stores no list: on creation, on
 * UI_MSG_ACCOUNT_FEATURE and when the highlighted kind changes, it builds the whole text again
 * from the unlock procs, so m_kind is its only state. The frame proc answers the summary's own
 * messages first and passes the rest to UiCtlProc.
 */
#include "ui/game/items/vendor/vnaccountfeaturessummary.h"

#include "base/rtl/log.h"
#include "controls/ctlmarkupctl.h"
#include "event/frame/frameapi.h"
#include "text/coded.h"
#include "game/account/acctcli.h"
#include "ui/controls/uictlinstance.h"
#include "ui/game/items/vendor/vnrewardpoints.h"

#include <cstdint>
#include <string>
#include <vector>

namespace {
namespace vnfeaturessummary {

constexpr uint32_t TEXT_LITERAL = 8, TEXT_NONE = 3, TEXT_NO_NAME = 100298;
constexpr uint32_t TEXT_HELD = 1065, TEXT_SUMMARY = 1066, TEXT_PAIR = 1067;
constexpr uint32_t TEXT_JOIN = 1068, TEXT_JOIN_LAST = 1069;

// The unlock types the account holds credits of, from the last type down.
std::vector<uint32_t> HeldTypes() {
    std::vector<uint32_t> held;
    // The decrement sits in the test because t is unsigned: with 3 types the body sees 2, 1, 0,
    // and the test then fails at 0 before a wrapped value could be used.
    for (uint32_t t = VN_ACCOUNT_UNLOCK_TYPES; t-- > 0;)
        if (VnUnlockGetProcs().creditsHeld(t))
            held.push_back(t);
    return held;
}

std::u16string Literal(const char16_t* markup) {
    return TextEncode(TEXT_LITERAL, TEXT_PARAM_LITERAL1, markup, 0);
}

std::u16string TypeText(uint32_t type, uint32_t highlighted) {
    const VnUnlockProcs& p = VnUnlockGetProcs();
    const uint32_t nameId = p.creditName(type);
    // A type without a name of its own reports TEXT_NO_NAME, which is swapped for the same text
    // that stands for an empty list.
    const std::u16string name = TextEncodeId(nameId == TEXT_NO_NAME ? TEXT_NONE : nameId);
    std::u16string text =
        TextEncode(TEXT_HELD, TEXT_PARAM_NUM1, p.creditsHeld(type), TEXT_PARAM_CODED1, name.c_str(), 0);
    // The markup tags are encoded as literals so they can be concatenated with coded text. The
    // temporaries behind each c_str() live until the whole statement ends.
    if (type == highlighted)
        text = TextConcatCoded(TextConcatCoded(Literal(u"<c=@Quest>").c_str(), text.c_str()),
                               Literal(u"</c>").c_str());
    return text;
}

std::u16string Join(uint32_t id, const std::u16string& first, const std::u16string& second) {
    return TextEncode(id, TEXT_PARAM_CODED1, first.c_str(), TEXT_PARAM_CODED1 + 1, second.c_str(), 0);
}

class CFeaturesSummary : public CUiCtl {
  public:
    void OnCreate(void* const*) override {
        // A missing style is only logged; the control is still built and works the same.
        if (!FrameTestStyles(FrameId(), ACCOUNT_FEATURES_SUMMARY_STYLE_INCLUDE_UNLOCKS))
            LogMsg(LOG_ERROR, "Account features summary: made without its unlocks style");
        FrameCreate(FrameId(), 0, VN_FEATURES_SUMMARY_CHILD_TEXT, CtlTextMlProc, nullptr, nullptr);
        FrameRegisterMsg(FrameId(), UI_MSG_ACCOUNT_FEATURE);
        // Has to follow the FrameCreate above, since Update finds the text child by its id and
        // does nothing without one.
        Update();
    }
    void OnMeasure(const FrameMsgMeasure* m) override {
        if (m && m->result)
            if (const uint32_t text = Text())
                *m->result = FrameMeasure(text, Coord2f{m->w, m->h});
    }
    void OnLayout(const FrameMsgRectChanged* m) override {
        if (m)
            if (const uint32_t text = Text())
                FrameSetRect(text, Coord2f{0, 0}, m->clientSize);
    }
    void Highlight(uint32_t kind) {
        // Skips rebuilding and resetting the text when the selection moves between unlocks of the
        // same cost kind.
        if (kind == m_kind)
            return;
        m_kind = kind;
        Update();
    }
    void Update() {
        if (const uint32_t text = Text())
            CtlTextMlSetCodedText(text, VnAccountFeaturesSummaryText(m_kind).c_str());
    }

  private:
    uint32_t Text() const { return FrameGetChild(FrameId(), VN_FEATURES_SUMMARY_CHILD_TEXT); }

    uint32_t m_kind = VN_UNLOCK_COST_NONE;
};

} // namespace vnfeaturessummary
} // namespace

std::u16string VnAccountFeaturesSummaryText(uint32_t highlightKind) {
    using namespace vnfeaturessummary;
    const std::vector<uint32_t> held = HeldTypes();
    const uint32_t highlighted = VnUnlockKindToType(highlightKind);
    std::u16string list;
    if (held.empty()) {
        list = TextEncodeId(TEXT_NONE);
    } else if (held.size() == 1) {
        list = TypeText(held[0], highlighted);
    } else if (held.size() == 2) {
        list = Join(TEXT_PAIR, TypeText(held[0], highlighted), TypeText(held[1], highlighted));
    } else {
        // From the end: the last two join with "and", every earlier one with a comma.
        size_t i = held.size() - 1;
        // The list grows from its tail. With three types A, B, C it starts as C, becomes B joined
        // to C by TEXT_JOIN_LAST, then A joined to that by TEXT_JOIN.
        list = TypeText(held[i], highlighted);
        list = Join(TEXT_JOIN_LAST, TypeText(held[--i], highlighted), list);
        while (i > 0)
            list = Join(TEXT_JOIN, TypeText(held[--i], highlighted), list);
    }
    return TextEncode(TEXT_SUMMARY, TEXT_PARAM_CODED1, list.c_str(), 0);
}

bool VnAccountFeaturesDepleted() {
    return vnfeaturessummary::HeldTypes().empty();
}

int VnAccountFeaturesSummaryProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    using namespace vnfeaturessummary;
    // The cast below needs a live instance, so creation and messages that arrive without one go
    // straight to UiCtlProc.
    if (hdr->msgId != FRAME_MSG_CREATE && hdr->param && *hdr->param) {
        auto* c = static_cast<CFeaturesSummary*>(CUiCtl::GetInstance(hdr));
        switch (hdr->msgId) {
        case VN_FEATURES_SUMMARY_MSG_DEPLETED:
            // The answer is written through p2 as 0 or 1. The return value of 1 just says the
            // message was handled, even when p2 is null.
            if (p2)
                *static_cast<uint32_t*>(p2) = VnAccountFeaturesDepleted();
            return 1;
        case VN_FEATURES_SUMMARY_MSG_HIGHLIGHT:
            c->Highlight(uint32_t(reinterpret_cast<uintptr_t>(p1)));
            return 0;
        case UI_MSG_ACCOUNT_FEATURE:
            c->Update();
            return 0;
        default:
            break;
        }
    }
    return UiCtlProc<CFeaturesSummary>(hdr, p1, p2);
}
