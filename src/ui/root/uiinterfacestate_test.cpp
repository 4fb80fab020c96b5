/*
 * Checks the page links after starting, after moving forward and back, after navigating, and on
 * misuse. The helper turns the links of the states into one list of back and forward pairs, so a
 * case compares the whole record and also catches links that should have stayed untouched. The
 * death tests match the assert text, which tells which check stopped the call.
 */
#include "ui/root/uiinterfacestate.h"

#include <gtest/gtest.h>

#include <vector>

namespace {
namespace uistatetest {

struct LinkPair {
    uint32_t back;
    uint32_t forward;
    bool operator==(const LinkPair&) const = default;
};

// The links of every state, read by making each current in turn; the current state is put back.
std::vector<LinkPair> Links(UiInterfaceState* s, uint32_t count) {
    // A state has to be current on entry: putting back UI_PAGE_NONE would fail the check in
    // SetState. Reading this way leaves the links alone, as SetState changes just the current
    // index.
    const uint32_t current = s->GetState();
    std::vector<LinkPair> links;
    for (uint32_t i = 0; i < count; ++i) {
        s->SetState(i);
        links.push_back({s->GetBack(), s->GetForward()});
    }
    s->SetState(current);
    return links;
}

constexpr uint32_t N = UI_PAGE_NONE;

} // namespace uistatetest
} // namespace

using namespace uistatetest;

TEST(UiInterfaceStateTest, StartsWithoutCurrentStateOrLinks) {
    UiInterfaceState s(3);
    EXPECT_EQ(s.GetState(), UI_PAGE_NONE);
    EXPECT_TRUE(s.ValidateState(2));
    EXPECT_FALSE(s.ValidateState(3));
    EXPECT_FALSE(s.ValidateState(UI_PAGE_NONE));
    s.Init(4, 3);
    EXPECT_EQ(s.GetState(), 3u);
    EXPECT_EQ(Links(&s, 4), (std::vector<LinkPair>{{N, N}, {N, N}, {N, N}, {N, N}}));
}

TEST(UiInterfaceStateTest, ForwardThenBackRemembersTheWayForward) {
    UiInterfaceState s;
    s.Init(3, 0);
    s.SetForward(0, 1);
    EXPECT_EQ(s.GoForward(), 1u);
    EXPECT_EQ(s.GetState(), 1u);
    // GoForward wrote no back link, so state 1 needs one before GoBack can leave it.
    s.SetBack(0);
    EXPECT_EQ(s.GoBack(), 0u);
    EXPECT_EQ(s.GetState(), 0u);
    EXPECT_EQ(Links(&s, 3), (std::vector<LinkPair>{{N, 1}, {0, N}, {N, N}}));
    // Writes a link of state 2 while state 0 is current.
    s.SetStateBack(2, 1);
    EXPECT_EQ(Links(&s, 3)[2], (LinkPair{1, N}));
}

TEST(UiInterfaceStateTest, NavigateTakesTheCurrentStatesPlaceBeforeItsForwardLink) {
    struct Case {
        const char* name;
        uint32_t to;
        bool moved;
        std::vector<LinkPair> links;
    };
    // From state 0 of four, whose forward link is 1 and back link 3.
    const Case cases[] = {
        {"to another state", 2, true, {{3, 1}, {2, N}, {N, 1}, {N, N}}},
        {"to the current state", 0, false, {{3, 1}, {N, N}, {N, N}, {N, N}}},
        // The state already next keeps its links rather than linking to itself.
        {"to the next state", 1, true, {{3, 1}, {N, N}, {N, N}, {N, N}}},
        {"to the back state", 3, true, {{3, 1}, {3, N}, {N, N}, {N, 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UiInterfaceState s;
        s.Init(4, 0);
        s.SetForward(0, 1);
        s.SetBack(3);
        EXPECT_EQ(s.Navigate(c.to), c.moved);
        // Holds for the refused move too, since its target is the state already current.
        EXPECT_EQ(s.GetState(), c.to);
        EXPECT_EQ(Links(&s, 4), c.links);
    }
}

TEST(UiInterfaceStateDeathTest, BadStatesAndSelfLinksAreProgrammingErrors) {
    UiInterfaceState s;
    s.Init(3, 0);
    // EXPECT_DEATH runs its statement in a child process, so s stays as Init left it for the lines
    // that follow: state 0 current, no links.
    EXPECT_DEATH(s.GoBack(), "ValidateState\\(newState\\)");
    EXPECT_DEATH(s.GoForward(), "ValidateState\\(newState\\)");
    EXPECT_DEATH(s.SetForward(1, 1), "fromState != toState");
    // State 0 is current, so this would link it to itself.
    EXPECT_DEATH(s.SetBack(0), "fromState != toState");
    EXPECT_DEATH(s.SetStateBack(3, 1), "ValidateState\\(fromState\\)");
    EXPECT_DEATH(s.SetState(3), "ValidateState\\(newState\\)");
    EXPECT_DEATH(s.Navigate(7), "ValidateState\\(newState\\)");
    EXPECT_DEATH(s.Init(3, 3), "ValidateState\\(newState\\)");
    // Two states exist but none is current, so the check on the source state fails before the
    // valid target 1 is looked at.
    UiInterfaceState none(2);
    EXPECT_DEATH(none.GetBack(), "ValidateState\\(fromState\\)");
    EXPECT_DEATH(none.Navigate(1), "ValidateState\\(fromState\\)");
}
