/*
 * Shows the rosters of the observed teams' first parties in a bar that keeps to the nearest corner
 * of its container. The container makes the bar when the party message arrives and places it at
 * its measured size; its own position on the parent picks the edges. The bar turns each posted
 * team list into party ids, creates rosters on demand and shares its width among as many as fit.
 * Measuring and laying out use the same count rule, and a changed list invalidates both frames
 * because the bar's size depends on it.
 */
#include "event/frame/frameapi.h"
#include "event/frame/frameinput.h"
#include "game/char/chclinote.h"
#include "game/party/pycliparty.h"
#include "ui/controls/uictlbtn.h"
#include "ui/game/party/ptobserve.h"
#include "ui/game/party/ptroster.h"
#include "ui/game/screen/gmctlbase.h"
#include "base/rtl/log.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace ptobservedpartieshud {

constexpr uint32_t BAR_STYLES = 0x300;
constexpr uint32_t BAR_CLASS_FLAGS = 0x24;
constexpr uint32_t ROSTER_STYLES = 0x17300;
// The width the bar asks for per party; less is given when the container is narrower.
constexpr float PARTY_WIDTH = 280.0f;
// Sets how many rosters a width holds. It is not a minimum, since the count is rounded up.
constexpr float SLOT_WIDTH = 220.0f;
constexpr float ROSTER_GAP = 4.0f;
// Upper limit on the tokens read from one message; later teams are dropped.
constexpr uint32_t TEAMS_MAX = 256;

void* HudPtr(uintptr_t v) {
    return reinterpret_cast<void*>(v);
}

struct Container final : CUiCtl {
    void OnCreate(void* const*) override;
    void OnDestroy() override;
    void OnMoved(const FrameMsgMoved* m) override;
    void OnLayout(const FrameMsgRectChanged* m) override;

    // Both flags start false, so the bar sits at the top right until a move says otherwise.
    bool bottom = false;
    bool left = false;
};

struct Bar final : CUiCtl {
    void OnCreate(void* const*) override;
    void OnDestroy() override;
    void OnLayout(const FrameMsgRectChanged* m) override;

    // Party ids in the order of the team list, without zeros for teams that have no party.
    std::vector<uint32_t> parties;
    // While set, new team lists are dropped, so the rosters do not change under the mouse.
    bool hover = false;
};

// Y grows upwards, so 0 is the bottom edge. The measured size is capped to the container, which
// keeps the bar from sticking out on the far side.
void PlaceBar(uint32_t frame, const Container& c, Coord2f size) {
    const uint32_t bar = FrameGetChild(frame, OBSERVED_BAR_CHILD);
    if (!bar)
        return;
    Coord2f s = FrameMeasure(bar, Coord2f{size.x, 0});
    s.x = std::min(s.x, size.x);
    s.y = std::min(s.y, size.y);
    const float x = c.left ? 0.0f : size.x - s.x;
    const float y = c.bottom ? 0.0f : size.y - s.y;
    FrameSetRect(bar, Coord2f{x, y}, s);
}

void Container::OnCreate(void* const*) {
    // Clicks pass through to the game view.
    FrameSetMouseFlags(FrameId(), 0, ~0u);
    FrameRegisterMsg(FrameId(), UI_MSG_PARTY_FLAG100);
}

void Container::OnDestroy() {
    FrameUnregisterMsg(FrameId(), UI_MSG_PARTY_FLAG100);
}

void Container::OnMoved(const FrameMsgMoved* m) {
    if (!m)
        return;
    // Compares centres, so the container's own size matters. An exactly central container counts
    // as top and right.
    const bool nowBottom = m->pos.y + m->size.y * 0.5f < m->parentSize.y * 0.5f;
    const bool nowLeft = m->pos.x + m->size.x * 0.5f < m->parentSize.x * 0.5f;
    // Only a change of side needs a new layout; moving within the same quarter leaves the bar
    // where it is.
    if (nowBottom != bottom || nowLeft != left) {
        bottom = nowBottom;
        left = nowLeft;
        FrameInvalidateLayout(FrameId());
    }
}

void Container::OnLayout(const FrameMsgRectChanged* m) {
    if (m)
        PlaceBar(FrameId(), *this, m->clientSize);
}

int ContainerProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    const uint32_t frame = hdr->frameId;
    switch (hdr->msgId) {
    case UI_MSG_PARTY_FLAG100:
        // The message can come repeatedly; an existing child means the bar is already there.
        if (!FrameGetChild(frame, OBSERVED_BAR_CHILD))
            if (const uint32_t bar = FrameCreate(frame, BAR_STYLES, OBSERVED_BAR_CHILD,
                                                 PtObservedPartiesBarProc, nullptr, nullptr))
                FrameAddClass(bar, UiCtlBorderProc, BAR_CLASS_FLAGS);
        return 0;
    case FRAME_MSG_NOTIFY:
        return 0;
    default:
        break;
    }
    return UiCtlProc<Container>(hdr, p1, p2);
}

uint32_t RosterCode(uint32_t party) {
    return OBSERVED_BAR_ROSTER_FIRST + party;
}

// Rounds up, so 440 gives two slots and 441 gives three of 147 each. A zero or negative width
// gives none, and there are never more slots than parties.
uint32_t ShownCount(const Bar& b, float width) {
    const uint32_t slots = uint32_t(std::ceil(std::max(width, 0.0f) / SLOT_WIDTH));
    return std::min(uint32_t(b.parties.size()), slots);
}

// Both measuring and layout come through here, so a roster may be made by either. It starts hidden
// because only the layout decides which ones show.
uint32_t EnsureRoster(uint32_t frame, uint32_t party) {
    if (const uint32_t roster = FrameGetChild(frame, RosterCode(party)))
        return roster;
    const uint32_t roster =
        FrameCreate(frame, ROSTER_STYLES, RosterCode(party), PtRosterProc, HudPtr(party), nullptr);
    if (roster)
        FrameShow(roster, false);
    return roster;
}

void Layout(uint32_t frame, const Bar& b, Coord2f size) {
    const uint32_t n = ShownCount(b, size.x);
    // Rosters of earlier parties remain as children for reuse, so all are hidden before the
    // current ones are shown again.
    for (uint32_t r = FrameGetRelative(frame, FRAME_REL_FIRST_CHILD, 0); r;
         r = FrameGetRelative(frame, FRAME_REL_NEXT_CHILD, r))
        FrameShow(r, false);
    // Also guards the division below.
    if (!n)
        return;
    const float slot = size.x / float(n);
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t party = b.parties[i];
        const uint32_t roster = EnsureRoster(frame, party);
        if (!roster)
            continue;
        FrameShow(roster, true);
        // The gap is taken from each roster but the last: 600 for three parties gives slots of 200
        // and widths of 196, 196 and 200.
        const float w = std::max(slot - (i + 1 < n ? ROSTER_GAP : 0.0f), 0.0f);
        const float h = FrameMeasure(roster, Coord2f{w, 0}).y;
        // Lines the rosters up by their top edges, whatever their heights.
        FrameSetRect(roster, Coord2f{slot * float(i), size.y - h}, Coord2f{w, h});
    }
}

// Three parties want 840; with 600 available the bar takes 600 and measures three rosters at 200.
// Its height is that of the tallest. With no parties the loop does not run, so nothing is divided
// by zero.
Coord2f Measure(uint32_t frame, const Bar& b, float available) {
    const float width = std::min(PARTY_WIDTH * float(b.parties.size()), available);
    const uint32_t n = ShownCount(b, width);
    float height = 0;
    for (uint32_t i = 0; i < n; ++i)
        if (const uint32_t roster = EnsureRoster(frame, b.parties[i]))
            height = std::max(height, FrameMeasure(roster, Coord2f{width / float(n), 0}).y);
    return Coord2f{width, height};
}

void OnTeams(uint32_t frame, Bar* b, const uintptr_t* words) {
    if (b->hover || !words)
        return;
    const uint32_t count = uint32_t(words[0]);
    const auto* tokens = reinterpret_cast<const uint32_t*>(words[1]);
    if (count && !tokens) {
        LogMsg(LOG_ERROR, "Observed parties: %u teams without a list, ignored", count);
        return;
    }
    std::vector<uint32_t> parties;
    for (uint32_t i = 0; i < std::min(count, TEAMS_MAX); ++i)
        if (const uint32_t party = PtObserveSvc().teamParty(tokens[i], 0))
            parties.push_back(party);
    // Set before the comparison, so visibility follows every accepted list even if the parties are
    // the same.
    FrameShow(frame, !parties.empty());
    if (parties == b->parties)
        return;
    b->parties = std::move(parties);
    FrameInvalidateLayout(frame);
    // The container sets the bar's rect from its measured size, so it must lay out again when the
    // number of parties changes.
    if (const uint32_t parent = FrameGetParent(frame))
        FrameInvalidateLayout(parent);
}

void Bar::OnCreate(void* const*) {
    FrameShow(FrameId(), false);
    FrameRegisterMsg(FrameId(), FRAME_MSG_HOVER_FRAME);
    FrameRegisterMsg(FrameId(), UI_MSG_CHAR_OBSERVE_TEAMS);
}

void Bar::OnDestroy() {
    FrameUnregisterMsg(FrameId(), FRAME_MSG_HOVER_FRAME);
    FrameUnregisterMsg(FrameId(), UI_MSG_CHAR_OBSERVE_TEAMS);
}

void Bar::OnLayout(const FrameMsgRectChanged* m) {
    if (m)
        Layout(FrameId(), *this, m->clientSize);
}

int BarProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    const uint32_t frame = hdr->frameId;
    Bar* b = GmCtlFind<Bar>(hdr);
    switch (hdr->msgId) {
    case FRAME_MSG_HOVER_FRAME:
        if (b) {
            const uint32_t over = uint32_t(reinterpret_cast<uintptr_t>(p1));
            // A null frame means the mouse is over nothing, which ends the hover.
            b->hover = over && FrameIsDescendant(frame, over);
        }
        // Goes on to the common handler, unlike the team list, which is used up here.
        break;
    case UI_MSG_CHAR_OBSERVE_TEAMS:
        if (b)
            OnTeams(frame, b, static_cast<const uintptr_t*>(p1));
        return 0;
    case FRAME_MSG_MEASURE:
        if (const auto* m = static_cast<const FrameMsgMeasure*>(p1); m && b) {
            *m->result = Measure(frame, *b, m->w > 0 ? m->w : PARTY_WIDTH * float(b->parties.size()));
            return 1;
        }
        break;
    case FRAME_MSG_NOTIFY:
        return 0;
    default:
        break;
    }
    return UiCtlProc<Bar>(hdr, p1, p2);
}

} // namespace ptobservedpartieshud

int PtObservedPartiesHudProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    return ptobservedpartieshud::ContainerProc(hdr, p1, p2);
}
int PtObservedPartiesBarProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    return ptobservedpartieshud::BarProc(hdr, p1, p2);
}
