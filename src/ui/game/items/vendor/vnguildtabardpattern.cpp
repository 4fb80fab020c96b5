/*
 * Lets the player walk through the tabard patterns with four arrow buttons around a label. The
 * choice is a pair number and a pattern number. A click is matched to its arrow, both numbers are
 * stepped in place, and the parent is told that the choice changed. Read loads the numbers from a
 * design and Write puts them into one, both reached through the message handler that the tabard
 * pickers share.
 */
#include "controls/ctlbutton.h"
#include "controls/ctltext.h"
#include "event/frame/frameapi.h"
#include "text/coded.h"
#include "const/consttext.h"
#include "game/guild/gucliapi.h"
#include "ui/controls/uictlbtn.h"
#include "ui/controls/uictlinstance.h"
#include "ui/game/items/vendor/vendor.h"
#include "ui/game/items/vendor/vnguildtabard.h"
#include "ui/game/items/vendor/vnguildtabardpicker.h"

#include <cstdint>

namespace {
namespace vnguildtabardpattern {

constexpr uint32_t TEXT_STYLES = 0x4000, BUTTON_STYLES = 0x20000;
constexpr uint32_t TEXT_PATTERN = 1028;
constexpr float GAP = 4;

// Ties a button's child code to the step it performs. Creation and click handling both walk the
// table, while the layout names the codes separately.
struct Arrow {
    uint32_t code;
    VnTabardStep step;
    const char16_t* name;
    uint32_t art;
};
constexpr Arrow s_arrows[] = {
    {VN_TABARD_PATTERN_CHILD_LEFT_LARGE, VN_TABARD_STEP_PAIR_BACK, u"BtnLeftLarge",
     VN_ARROW_LEFT_LARGE},
    {VN_TABARD_PATTERN_CHILD_LEFT, VN_TABARD_STEP_BACK, u"BtnLeft", 0},
    {VN_TABARD_PATTERN_CHILD_RIGHT, VN_TABARD_STEP_FORWARD, u"BtnRight", VN_ARROW_RIGHT},
    {VN_TABARD_PATTERN_CHILD_RIGHT_LARGE, VN_TABARD_STEP_PAIR_FORWARD, u"BtnRightLarge",
     VN_ARROW_RIGHT_LARGE},
};

class CTabardPatternPicker : public CUiCtl {
  public:
    void OnCreate(void* const* record) override {
        const auto* current = record ? static_cast<const GuildTabard*>(record[0]) : nullptr;
        const uint32_t frame = FrameId();
        VnPageCreateText(frame, TEXT_STYLES, VN_TABARD_PATTERN_CHILD_TEXT, TEXT_PATTERN,
                         u"TxtPattern");
        for (const Arrow& a : s_arrows)
            if (const uint32_t b =
                    FrameCreate(frame, BUTTON_STYLES, a.code, UiCtlBtnProc, nullptr, a.name))
                FrameAddClass(b, VnArrowButtonArtProc, a.art);
        // Without a current design both numbers keep their initial 0.
        if (current)
            Read(*current);
    }

    void OnNotify(const FrameNotify* n) override {
        if (!n || n->notifyId != CTLBTN_NOTIFY_CLICK)
            return;
        for (const Arrow& a : s_arrows) {
            if (a.code != n->code)
                continue;
            // With a count of 0 the step leaves both numbers alone, yet the parent is still
            // notified.
            VnTabardPatternStep(a.step, ConstGuildGetTabardPairCount(),
                                ConstGuildGetTabardPatternCount(), &m_pair, &m_pattern);
            FrameNotifyParent(FrameId(), VN_TABARD_PICKER_NOTIFY_CHANGED, nullptr, nullptr);
            return;
        }
    }

    // A count of 0 gives 0 instead of a division by zero. The draw may land on the present choice
    // again.
    void Randomize() {
        const uint32_t pairs = ConstGuildGetTabardPairCount();
        const uint32_t patterns = ConstGuildGetTabardPatternCount();
        const VnGuildTabardProcs& procs = VnGuildTabardGetProcs();
        m_pair = pairs ? procs.random() % pairs : 0;
        m_pattern = patterns ? procs.random() % patterns : 0;
    }

    void Write(GuildTabard* t) const {
        t->values[GUILD_TABARD_PATTERN_PAIR] = m_pair;
        t->values[GUILD_TABARD_PATTERN] = m_pattern;
        // This picker has no control for the extra value, so it is carried over from the current
        // design, or set to 0 when there is none.
        GuildTabard current{};
        t->values[GUILD_TABARD_EXTRA] =
            VnGuildTabardCurrent(&current) ? current.values[GUILD_TABARD_EXTRA] : 0;
    }

    void Read(const GuildTabard& in) {
        // Out of range the steps would never wrap; such a word starts at the first choice.
        GuildTabard t{};
        VnGuildTabardSanitize(in, &t);
        m_pair = t.values[GUILD_TABARD_PATTERN_PAIR];
        m_pattern = t.values[GUILD_TABARD_PATTERN];
    }

    void OnLayout(const FrameMsgRectChanged* m) override {
        if (!m || m->clientSize.x <= 0 || m->clientSize.y <= 0)
            return;
        const uint32_t frame = FrameId();
        // This is what remains of the row, worked inwards from both ends. The large arrows come
        // first in each loop so that they stand outermost, and the label gets the rest if some
        // width is left.
        Rect2f r{0, 0, m->clientSize.x, m->clientSize.y};
        // Two arrows on each side of the label.
        for (uint32_t code : {VN_TABARD_PATTERN_CHILD_LEFT_LARGE, VN_TABARD_PATTERN_CHILD_LEFT}) {
            if (const uint32_t b = FrameGetChild(frame, code))
                FrameLayoutInMargins(b, 0x86, &r, nullptr);
            FrameMarginsShrink(GAP, FRAME_MARGINS_LEFT, &r);
        }
        for (uint32_t code :
             {VN_TABARD_PATTERN_CHILD_RIGHT_LARGE, VN_TABARD_PATTERN_CHILD_RIGHT}) {
            if (const uint32_t b = FrameGetChild(frame, code))
                FrameLayoutInMargins(b, 0x8A, &r, nullptr);
            FrameMarginsShrink(GAP, FRAME_MARGINS_RIGHT, &r);
        }
        if (const uint32_t t = FrameGetChild(frame, VN_TABARD_PATTERN_CHILD_TEXT))
            if (r.x1 > r.x0)
                FrameLayoutInMargins(t, 0x60, &r, nullptr);
    }

  private:
    uint32_t m_pair = 0;
    uint32_t m_pattern = 0;
};

} // namespace vnguildtabardpattern
} // namespace

// Single steps treat the choice as one ring of pairs times patterns, while pair steps keep the
// pattern. Expects *pair below pairs and *pattern below patterns. With 4 pairs of 3 patterns, a
// step back from pair 0, pattern 0 gives pair 3, pattern 2, and a step forward from there returns
// to 0, 0. A count of 0 leaves both unchanged.
void VnTabardPatternStep(VnTabardStep step, uint32_t pairs, uint32_t patterns, uint32_t* pair,
                         uint32_t* pattern) {
    if (!pairs || !patterns)
        return;
    const auto pairBack = [&] { *pair = (*pair == 0 ? pairs : *pair) - 1; };
    const auto pairForward = [&] { *pair = *pair + 1 >= pairs ? 0 : *pair + 1; };
    switch (step) {
    case VN_TABARD_STEP_PAIR_BACK:
        pairBack();
        return;
    case VN_TABARD_STEP_BACK:
        // At 0 the pattern is first set to the count, so that the shared decrement ends on the
        // last one: with 3 patterns, 0 becomes 3 and then 2.
        if (*pattern == 0) {
            *pattern = patterns;
            pairBack();
        }
        --*pattern;
        return;
    case VN_TABARD_STEP_FORWARD:
        if (++*pattern >= patterns) {
            *pattern = 0;
            pairForward();
        }
        return;
    case VN_TABARD_STEP_PAIR_FORWARD:
        pairForward();
        return;
    }
}

int TabardPatternPickerProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    return VnTabardPickerProc<vnguildtabardpattern::CTabardPatternPicker>(hdr, p1, p2);
}
