/*
 * Exercises the message record through real property contexts. Each scope makes a context and
 * installs it on the thread, the test works on the record found there, and the scope's end
 * restores the earlier context.
 */
#include "net/msg/msgprop.h"

#include <gtest/gtest.h>

#include "base/rtl/prop.h"

namespace {

// A context of the calling thread for the duration of a test.
struct ScopedContext {
    // Member initialisers run before the constructor body, so this reads the old context before it
    // is replaced.
    PropContext* saved = PropContextGet();
    PropContext* context = PropContextCreate(0);
    ScopedContext() { PropContextSet(context); }
    ~ScopedContext() {
        // Restoring comes first, so the thread no longer points at the context when it is
        // destroyed.
        PropContextSet(saved);
        PropContextDestroy(context);
    }
};

// Makes distinct pointers to compare, not to dereference: 2 becomes address 32.
MsgConn* FakeConn(uintptr_t n) {
    return reinterpret_cast<MsgConn*>(n * 16);
}

TEST(MsgPropTest, NewContextHasAnEmptyConnectionArray) {
    ScopedContext scope;
    MsgProp* prop = MsgPropGet();
    ASSERT_NE(prop, nullptr);
    EXPECT_EQ(prop->msgConns.Count(), 0u);
    EXPECT_EQ(prop->msgConns.ChunkSize(), 64u);
}

TEST(MsgPropTest, RemoveClearsOnlyThatPlayer) {
    ScopedContext scope;
    MsgProp* prop = MsgPropGet();
    prop->msgConns.Add(FakeConn(1));
    prop->msgConns.Add(FakeConn(2));
    MsgPropRemoveConn(FakeConn(2), 1);
    EXPECT_EQ(prop->msgConns[0], FakeConn(1));
    EXPECT_EQ(prop->msgConns[1], nullptr);
    EXPECT_EQ(prop->msgConns.Count(), 2u);
}

TEST(MsgPropDeathTest, RemoveChecksItsArguments) {
    EXPECT_DEATH(
        {
            ScopedContext scope;
            MsgPropGet()->msgConns.Add(FakeConn(1));
            MsgPropRemoveConn(FakeConn(2), 0);
        },
        "prop->msgConns\\[playerId\\] == msgConn");
    // The new array is empty, so even id 0 fails the range check.
    EXPECT_DEATH(
        {
            ScopedContext scope;
            MsgPropRemoveConn(FakeConn(1), 0);
        },
        "playerId < prop->msgConns.Count\\(\\)");
}

} // namespace
