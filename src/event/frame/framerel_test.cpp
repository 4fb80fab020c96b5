/*
 * Builds small frame trees and checks what the frame API reports about them: child order against
 * depth order, lookup by code and name, ancestry, walks that survive destruction, popup
 * activation, visibility and enabled state taken from parents, and asserts on misuse. A test
 * creates frames with ProcP, changes the tree, then reads it back through Walk or takes frame ids
 * out of the shared message log s_log. Tests that read s_log clear it before the step they
 * measure, since it also gathers earlier traffic.
 */
#include "event/frame/frame_test_util.h"

#include "base/rtl/str.h"

using namespace frametest;
using Ids = std::vector<uint32_t>;

namespace {

class FrameRelTest : public FrameTest {
  protected:
    // Passes 0 as the sibling for the first step, then the id just found, until 0 comes back. A
    // parent without children gives an empty list.
    static Ids Walk(uint32_t parent, uint32_t first, uint32_t next) {
        Ids ids;
        for (uint32_t id = FrameGetRelative(parent, first, 0); id;
             id = FrameGetRelative(parent, next, id))
            ids.push_back(id);
        return ids;
    }
    static Ids DepthOrder(uint32_t parent) {
        return Walk(parent, FRAME_REL_FIRST_DEPTH, FRAME_REL_NEXT_DEPTH);
    }
    static Ids ChildOrder(uint32_t parent) {
        return Walk(parent, FRAME_REL_FIRST_CHILD, FRAME_REL_NEXT_CHILD);
    }
};

} // namespace

// Depth runs from the lowest layer to the highest, and a frame whose layer changes is placed after
// those already in its new layer: a goes to layer 1 and back to 0, yet stays after b and c instead
// of regaining its old place. The child order ignores layers.
TEST_F(FrameRelTest, LayersOrderTheDepthListAndKeepInsertionOrderWithinALayer) {
    const uint32_t p = FrameCreate(0, 0, 0, ProcP, nullptr, nullptr);
    const uint32_t a = FrameCreate(p, 0, 1, ProcP, nullptr, nullptr);
    const uint32_t b = FrameCreate(p, 0, 2, ProcP, nullptr, nullptr);
    const uint32_t c = FrameCreate(p, 0, 3, ProcP, nullptr, nullptr);
    EXPECT_EQ(DepthOrder(p), (Ids{a, b, c}));
    FrameSetLayer(a, 1);
    EXPECT_EQ(DepthOrder(p), (Ids{b, c, a}));
    FrameSetLayer(a, 0);
    EXPECT_EQ(DepthOrder(p), (Ids{b, c, a}));
    FrameSetLayer(c, -1);
    EXPECT_EQ(DepthOrder(p), (Ids{c, b, a}));
    // Walking back from the last must give the exact reverse, which checks both directions against
    // each other.
    EXPECT_EQ(Walk(p, FRAME_REL_LAST_DEPTH, FRAME_REL_PREV_DEPTH), (Ids{a, b, c}));
    EXPECT_EQ(ChildOrder(p), (Ids{a, b, c}));
}

// The cases share one tree and run in sequence, so each starts from the order the previous one
// left.
TEST_F(FrameRelTest, ReorderMovesOnlyTheChildOrder) {
    const uint32_t p = FrameCreate(0, 0, 0, ProcP, nullptr, nullptr);
    const uint32_t a = FrameCreate(p, 0, 1, ProcP, nullptr, nullptr);
    const uint32_t b = FrameCreate(p, 0, 2, ProcP, nullptr, nullptr);
    const uint32_t c = FrameCreate(p, 0, 3, ProcP, nullptr, nullptr);
    struct Case {
        uint32_t frame, where, sibling;
        Ids order;
    };
    // With sibling 0, where 0 puts the frame first and 1 puts it last; with a sibling, 0 puts it
    // right after and 1 right before. From {a, b, c}, {a, 0, b} gives {b, a, c}, then {c, 1, b}
    // gives {c, b, a}. In the last case a is already at the end, so where 7 shows no move.
    const Case cases[] = {
        {c, 0, 0, {c, a, b}}, {c, 1, 0, {a, b, c}}, {a, 0, b, {b, a, c}},
        {c, 1, b, {c, b, a}}, {a, 7, 0, {c, b, a}},
    };
    for (const Case& k : cases) {
        FrameReorder(k.frame, k.where, k.sibling);
        EXPECT_EQ(ChildOrder(p), k.order);
        EXPECT_EQ(Walk(p, FRAME_REL_LAST_CHILD, FRAME_REL_PREV_CHILD),
                  Ids(k.order.rbegin(), k.order.rend()));
    }
    EXPECT_EQ(DepthOrder(p), (Ids{a, b, c}));
    // Destruction follows the child order, last first.
    s_log.clear();
    QuietLayout();
    FrameDestroyChildren(p);
    Ids destroyed;
    // A matching line holds the frame id from offset 5, after its prefix. The child order is {c,
    // b, a} by now, so last first means {a, b, c}.
    for (const std::string& line : s_log) {
        if (line.rfind("P 11 ", 0) == 0)
            destroyed.push_back(uint32_t(std::stoul(line.substr(5))));
    }
    EXPECT_EQ(destroyed, (Ids{a, b, c}));
}

// Siblings may share a code or a name. The code lookup gives the earlier one and falls to the
// later one when that is destroyed, while a name is not passed on.
TEST_F(FrameRelTest, LookupsByCodeAndName) {
    const uint32_t p = FrameCreate(0, 0, 5, ProcP, nullptr, nullptr);
    const uint32_t q = FrameCreate(0, 0, 6, ProcP, nullptr, nullptr);
    const uint32_t first = FrameCreate(p, 0, 9, ProcP, nullptr, u"Button");
    const uint32_t second = FrameCreate(p, 0, 9, ProcP, nullptr, u"BUTTON");
    const uint32_t other = FrameCreate(q, 0, 9, ProcP, nullptr, nullptr);
    EXPECT_EQ(FrameGetChild(0, 5), p);
    EXPECT_EQ(FrameGetChild(p, 9), first);
    EXPECT_EQ(FrameGetChild(q, 9), other);
    EXPECT_EQ(FrameGetChild(p, 10), 0u);
    EXPECT_EQ(FrameGetCode(second), 9u);
    // The hash ignores case, so u"button" stands for the names of both first and second.
    const uint32_t hash = StrHashI(u"button", 0xFFFFFFFF);
    EXPECT_EQ(IFrameGetId(FrameFindByName(IFrameFromId(p), hash)), first);
    EXPECT_EQ(FrameFindByName(IFrameFromId(q), hash), nullptr);
    FrameDestroy(first);
    EXPECT_EQ(FrameGetChild(p, 9), second);
    // The first frame of a name keeps it; the second never entered the name table.
    EXPECT_EQ(FrameFindByName(IFrameFromId(p), hash), nullptr);
    // Many children with one code under many parents stay apart.
    Ids parents;
    for (uint32_t i = 0; i < 64; ++i)
        parents.push_back(FrameCreate(q, 0, i, ProcP, nullptr, nullptr));
    Ids kids;
    for (uint32_t parent : parents)
        kids.push_back(FrameCreate(parent, 0, 1, ProcP, nullptr, nullptr));
    for (size_t i = 0; i < parents.size(); ++i)
        EXPECT_EQ(FrameGetChild(parents[i], 1), kids[i]);
}

// A parent of 0 in FrameCreate means the root, which is frame 1: p reports parent 1 and the root
// itself reports 0.
TEST_F(FrameRelTest, RelativesAndDescendants) {
    const uint32_t p = FrameCreate(0, 0, 0, ProcP, nullptr, nullptr);
    EXPECT_EQ(FrameGetRelative(p, FRAME_REL_FIRST_DEPTH, 0), 0u);
    const uint32_t a = FrameCreate(p, 0, 0, ProcP, nullptr, nullptr);
    const uint32_t b = FrameCreate(a, 0, 0, ProcP, nullptr, nullptr);
    // a is an only child, so nothing follows it; b lies one level deeper and is not reached.
    EXPECT_EQ(FrameGetRelative(p, FRAME_REL_NEXT_CHILD, a), 0u);
    EXPECT_EQ(FrameGetParent(a), p);
    EXPECT_EQ(FrameGetParent(p), 1u);
    EXPECT_EQ(FrameGetParent(1), 0u);
    EXPECT_TRUE(FrameIsDescendant(p, b));
    EXPECT_TRUE(FrameIsDescendant(b, b));
    // As the ancestor, 0 stands for the root; as the descendant it names no frame, hence the false
    // below.
    EXPECT_TRUE(FrameIsDescendant(0, b));
    EXPECT_FALSE(FrameIsDescendant(b, p));
    EXPECT_FALSE(FrameIsDescendant(p, 0));
}

// The marker holds the place between steps, so both the current frame and one further on may be
// destroyed. It has to be initialised before the first step.
TEST_F(FrameRelTest, AMarkerWalksChildrenWhileTheyAreDestroyed) {
    const uint32_t p = FrameCreate(0, 0, 0, ProcP, nullptr, nullptr);
    Ids kids;
    for (int i = 0; i < 5; ++i)
        kids.push_back(FrameCreate(p, 0, 0, ProcP, nullptr, nullptr));
    FrameRelation marker;
    FrameMarkerInit(&marker);
    Ids seen;
    Frame* frame = IFrameFromId(p);
    for (Frame* f = FrameMarkerStep(frame, FRAME_REL_FIRST_CHILD, &marker); f;
         f = FrameMarkerStep(frame, FRAME_REL_NEXT_CHILD, &marker)) {
        seen.push_back(IFrameGetId(f));
        FrameDestroy(IFrameGetId(f)); // the walk keeps its place
        // With kids[1] just seen, kids[3] goes before the walk reaches it, so the walk continues
        // with kids[2] and then kids[4].
        if (seen.size() == 2)
            FrameDestroy(kids[3]);
    }
    EXPECT_EQ(seen, (Ids{kids[0], kids[1], kids[2], kids[4]}));
    // Walks skip the marker.
    const uint32_t last = FrameCreate(p, 0, 0, ProcP, nullptr, nullptr);
    EXPECT_EQ(ChildOrder(p), (Ids{last}));
}

// Collected popups run from bottom to top, so the last entry is the topmost one.
TEST_F(FrameRelTest, PopupActivationOrder) {
    QuietLayout();
    // Erasing end() is undefined, so FRAME_MSG_ACTIVATE must be in s_quiet at this point.
    s_quiet.erase(std::find(s_quiet.begin(), s_quiet.end(), FRAME_MSG_ACTIVATE));
    // Picks the lines with " 2 " after the one-letter prefix and cuts those four characters, so "P
    // 2 7+" becomes "7+". Clearing the log makes the next call see just what came since.
    auto activations = [] {
        std::vector<std::string> out;
        for (const std::string& line : s_log) {
            if (line.compare(1, 3, " 2 ") == 0)
                out.push_back(line.substr(4));
        }
        s_log.clear();
        return out;
    };
    auto popups = [] {
        CArray<Frame*> array;
        FrameCollectPopups(&array);
        Ids ids;
        for (Frame* f : array)
            ids.push_back(IFrameGetId(f));
        return ids;
    };
    // Marks the newest log line with + for a nonzero parameter and - for zero. This relies on the
    // message being logged before the hook runs.
    s_hook = [](char, const FrameMsgHdr* hdr, void* p1, void*) {
        if (hdr->msgId == FRAME_MSG_ACTIVATE)
            s_log.back() += uintptr_t(p1) ? "+" : "-";
        return 0;
    };
    const uint32_t a = FrameCreate(0, FRAME_STYLE_POPUP, 0, ProcP, nullptr, nullptr);
    const uint32_t tip =
        FrameCreate(0, FRAME_STYLE_POPUP, FRAME_CODE_TOOLTIP, ProcP, nullptr, nullptr);
    s_log.clear();
    const uint32_t b = FrameCreate(0, FRAME_STYLE_POPUP, 0, ProcP, nullptr, nullptr);
    // The tooltip stays on top; the new popup goes to the top of the ordinary ones. At
    // creation the activation comes before the new frame has classes, so nobody hears it.
    EXPECT_EQ(popups(), (Ids{a, b, tip}));
    EXPECT_TRUE(activations().empty());
    const unsigned dirty = FrameGrLogGet().renderListDirty;
    FrameActivate(a);
    EXPECT_EQ(popups(), (Ids{b, a, tip}));
    EXPECT_GT(FrameGrLogGet().renderListDirty, dirty);
    // The old top popup hears ACTIVATE 0 before the new one hears 1.
    EXPECT_EQ(activations(),
              (std::vector<std::string>{std::to_string(tip) + "-", std::to_string(a) + "+"}));
    // Activating a child of a popup activates the popup.
    const uint32_t inner = FrameCreate(b, 0, 0, ProcP, nullptr, nullptr);
    FrameActivate(inner);
    EXPECT_EQ(popups(), (Ids{a, b, tip}));
    // Called just to empty the log, so that the check after FrameDestroy sees that step alone.
    activations();
    FrameActivate(a);
    activations();
    // Destroying the topmost popup activates the one below it.
    FrameDestroy(tip);
    EXPECT_EQ(activations(),
              (std::vector<std::string>{std::to_string(tip) + "-", std::to_string(a) + "+"}));
    EXPECT_EQ(popups(), (Ids{b, a}));
    const uint32_t overlay = FrameCreate(0, FRAME_STYLE_OVERLAY, 0, ProcP, nullptr, nullptr);
    CArray<Frame*> overlays;
    FrameCollectOverlays(&overlays);
    // ASSERT rather than EXPECT, because overlays[0] below needs an entry.
    ASSERT_EQ(overlays.Count(), 1u);
    EXPECT_EQ(IFrameGetId(overlays[0]), overlay);
}

// Both questions look at the parents too: c has no hidden style of its own, yet a hidden p makes
// it invisible.
TEST_F(FrameRelTest, VisibilityAndEnabledWalks) {
    const uint32_t p = FrameCreate(0, FRAME_STYLE_HIDDEN, 0, ProcP, nullptr, nullptr);
    const uint32_t c = FrameCreate(p, 0, 0, ProcP, nullptr, nullptr);
    EXPECT_FALSE(FrameIsVisible(c));
    FrameStateChange(IFrameFromId(p), 0, FRAME_STATE_HIDDEN, 0);
    EXPECT_TRUE(FrameIsVisible(c));
    const uint32_t d = FrameCreate(0, FRAME_STYLE_DISABLED, 0, ProcP, nullptr, nullptr);
    const uint32_t pop = FrameCreate(d, FRAME_STYLE_POPUP, 0, ProcP, nullptr, nullptr);
    const uint32_t e = FrameCreate(d, 0, 0, ProcP, nullptr, nullptr);
    EXPECT_TRUE(FrameIsEnabledTree(pop)); // a top-level frame stops the climb
    EXPECT_FALSE(FrameIsEnabledTree(e));
    // Takes a state and the bits that changed in it. CLIPPED changing while HIDDEN is set makes no
    // difference, as the frame is unseen either way.
    EXPECT_TRUE(FrameVisibilityChanged(FRAME_STATE_HIDDEN, FRAME_STATE_HIDDEN));
    EXPECT_FALSE(
        FrameVisibilityChanged(FRAME_STATE_HIDDEN | FRAME_STATE_CLIPPED, FRAME_STATE_CLIPPED));
}

using FrameRelDeathTest = FrameRelTest;

// GoogleTest runs suites whose names end in DeathTest first, hence the alias. The expected texts
// are regular expressions, so bars and brackets are escaped.
TEST_F(FrameRelDeathTest, MisuseIsFatal) {
    const uint32_t p = FrameCreate(0, 0, 0, ProcP, nullptr, nullptr);
    const uint32_t q = FrameCreate(0, 0, 0, ProcP, nullptr, nullptr);
    const uint32_t c = FrameCreate(p, 0, 0, ProcP, nullptr, nullptr);
    // The root has no parent whose child list could be reordered.
    EXPECT_DEATH(FrameReorder(1, 0, 0), "parent");
    // q is a child of the root and not of p, so it cannot serve as a sibling for c.
    EXPECT_DEATH(FrameReorder(c, 0, q),
                 "!sibling \\|\\| sibling->relation.GetParent\\(\\) == parent");
    EXPECT_DEATH(FrameGetRelative(p, 8, 0), "No valid case for switch variable 'relation'");
}
