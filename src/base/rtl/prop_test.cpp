/*
 * Exercises property contexts, records of numbered slots: a thread may install one as current, and
 * a default context stands in when it has none. Fixture tests register their own create and
 * destroy procedures, log the calls in a shared list and compare it with the expected order.
 * Registrations and the default context outlive a test, so what a test changes is put back. Cases
 * that end the process run in a child through EXPECT_EXIT.
 */
#include "base/rtl/prop.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <latch>
#include <string>
#include <thread>
#include <vector>

namespace {

// Slots that no service of the base library registers.
constexpr unsigned TEST_SLOT_A = 4;
constexpr unsigned TEST_SLOT_B = 13;
constexpr unsigned TEST_SLOT_C = 23;

// The registered lambdas capture nothing, so they report through this file-level log.
std::vector<std::string> s_calls;

class PropTest : public testing::Test {
  protected:
    void SetUp() override {
        s_calls.clear();
        ASSERT_EQ(PropContextGet(), nullptr);
    }
    void TearDown() override {
        for (unsigned slot : {TEST_SLOT_A, TEST_SLOT_B, TEST_SLOT_C, unsigned(PROP_SLOT_FILECLI)}) {
            // Null unregisters the procedure; otherwise contexts made by a later test would still
            // run these lambdas.
            PropRegisterCreateProc(slot, nullptr);
            PropRegisterDestroyProc(slot, nullptr);
        }
        PropContextSet(nullptr);
    }
};

} // namespace

// A null current context means the default one, so reads still find slots: the random slot is
// filled while the time slot is 0.
TEST_F(PropTest, ThreadWithoutContextUsesTheInteractiveDefault) {
    EXPECT_TRUE(PropIsDefault());
    EXPECT_TRUE(PropIsInteractive());
    EXPECT_EQ(PropContextGetSlot(PROP_SLOT_TIME), 0u);
    // The default context's generator is a static record installed before main.
    EXPECT_NE(PropContextGetSlot(PROP_SLOT_RANDOM), 0u);
}

// The two flags act apart, so all four combinations are tried: one decides nonInteractive, the
// other whether the create procedures run.
TEST_F(PropTest, CreateFlags) {
    struct Case {
        uint32_t flags;
        uint32_t nonInteractive;
        bool slotsFilled;
    } cases[] = {
        {0, 1, true},
        {PROP_CONTEXT_INTERACTIVE, 0, true},
        {PROP_CONTEXT_NO_SLOTS, 1, false},
        {PROP_CONTEXT_INTERACTIVE | PROP_CONTEXT_NO_SLOTS, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        PropContext* context = PropContextCreate(c.flags);
        EXPECT_EQ(context->nonInteractive, c.nonInteractive);
        // The random and time slots have create procedures in the base library.
        EXPECT_EQ(context->slots[PROP_SLOT_RANDOM] != 0, c.slotsFilled);
        EXPECT_EQ(context->slots[PROP_SLOT_TIME] != 0, c.slotsFilled);
        EXPECT_EQ(context->slots[PROP_SLOT_FILECLI], 0u);
        if (!c.slotsFilled) {
            for (unsigned slot = 0; slot < PROP_SLOTS; ++slot)
                EXPECT_EQ(context->slots[slot], 0u) << slot;
        }
        // Building makes the new context current for its create procedures, so this checks that
        // the thread is back to none.
        EXPECT_EQ(PropContextGet(), nullptr);

        PropContextSet(context);
        EXPECT_FALSE(PropIsDefault());
        EXPECT_EQ(PropIsInteractive(), c.nonInteractive == 0);
        PropContextSet(nullptr);
        PropContextDestroy(context);
    }
}

// Slots are created in ascending order and destroyed in descending order, and a slot holding 0
// gets no destroy call, so C and the file client's slot log none. Values are logged in decimal:
// 0xB as 11.
TEST_F(PropTest, CreateFillsInOrderWithTheNewContextCurrent) {
    PropRegisterCreateProc(TEST_SLOT_A, [] {
        // A later slot is still empty, and the context being built is current.
        s_calls.push_back("create A");
        EXPECT_NE(PropContextGet(), nullptr);
        EXPECT_EQ(PropContextGetSlot(TEST_SLOT_B), 0u);
        // The outer context below is made without slots, so a filled random slot proves the read
        // goes to the one being built.
        EXPECT_NE(PropContextGetSlot(PROP_SLOT_RANDOM), 0u);
        return uintptr_t(0xA);
    });
    PropRegisterCreateProc(TEST_SLOT_B, [] {
        s_calls.push_back("create B");
        EXPECT_EQ(PropContextGetSlot(TEST_SLOT_A), 0xAu);
        return uintptr_t(0xB);
    });
    PropRegisterCreateProc(TEST_SLOT_C, [] {
        s_calls.push_back("create C");
        return uintptr_t(0); // a create procedure may leave its slot empty
    });
    EXPECT_EQ(
        PropRegisterDestroyProc(
            TEST_SLOT_A, [](uintptr_t v) { s_calls.push_back("destroy A " + std::to_string(v)); }),
        TEST_SLOT_A);
    PropRegisterDestroyProc(TEST_SLOT_B, [](uintptr_t v) {
        s_calls.push_back("destroy B " + std::to_string(v));
        EXPECT_NE(PropContextGet(), nullptr);
    });
    PropRegisterDestroyProc(TEST_SLOT_C, [](uintptr_t) { s_calls.push_back("destroy C"); });
    // The file client stores its own slot; a context it never touched does not release it.
    PropRegisterDestroyProc(PROP_SLOT_FILECLI, [](uintptr_t) { s_calls.push_back("destroy 8"); });

    // Without slots, outer runs no create procedures and so adds nothing to the log.
    PropContext* outer = PropContextCreate(PROP_CONTEXT_NO_SLOTS);
    PropContextSet(outer);
    PropContext* context = PropContextCreate(0);
    EXPECT_EQ(PropContextGet(), outer);
    EXPECT_EQ(context->slots[TEST_SLOT_A], 0xAu);
    EXPECT_EQ(context->slots[TEST_SLOT_B], 0xBu);
    EXPECT_EQ(context->slots[TEST_SLOT_C], 0u);
    EXPECT_EQ(context->slots[PROP_SLOT_FILECLI], 0u);

    PropContextDestroy(context);
    EXPECT_EQ(PropContextGet(), outer);
    const std::vector<std::string> want = {"create A", "create B", "create C", "destroy B 11",
                                           "destroy A 10"};
    EXPECT_EQ(s_calls, want);
    PropContextSet(nullptr);
    PropContextDestroy(outer);
}

TEST_F(PropTest, DestroyingTheCurrentContextLeavesNone) {
    PropContext* context = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
    PropContextSet(context);
    PropContextDestroy(context);
    EXPECT_EQ(PropContextGet(), nullptr);
    EXPECT_TRUE(PropIsDefault());
}

// PropSetDefaultSlot writes to the default context only while the thread has none of its own. Here
// 77 goes to the default and 5 to the installed context, and removing that one brings 77 back into
// view.
TEST_F(PropTest, SlotWritesGoToTheCurrentContextOrTheDefault) {
    PropSetDefaultSlot(TEST_SLOT_C, 77);
    PropContext* context = PropContextCreate(PROP_CONTEXT_NO_SLOTS);
    PropContextSet(context);
    EXPECT_EQ(PropContextGetSlot(TEST_SLOT_C), 0u);
    PropSetDefaultSlot(TEST_SLOT_C, 5);
    EXPECT_EQ(context->slots[TEST_SLOT_C], 5u);
    PropContextSet(nullptr);
    EXPECT_EQ(PropContextGetSlot(TEST_SLOT_C), 77u);
    // TearDown clears procedures, not values, so the default context's slot is emptied here.
    PropSetDefaultSlot(TEST_SLOT_C, 0);
    PropContextDestroy(context);
}

// PROP_CONTEXT_NONE differs from null: null falls back to the default context, while this marker
// turns the fallback off, so slots read as 0 and both predicates are false.
TEST_F(PropTest, NoContextAtAllHasNoSlots) {
    PropContextSet(reinterpret_cast<PropContext*>(PROP_CONTEXT_NONE));
    EXPECT_EQ(PropContextGetSlot(PROP_SLOT_RANDOM), 0u);
    EXPECT_FALSE(PropIsDefault());
    EXPECT_FALSE(PropIsInteractive());
    PropContextSet(nullptr);
}

TEST_F(PropTest, CurrentContextIsPerThread) {
    constexpr int THREADS = 4;
    std::latch installed(THREADS);
    std::vector<PropContext*> seen(THREADS);
    std::vector<std::thread> threads;
    for (int i = 0; i < THREADS; ++i) {
        threads.emplace_back([&, i] {
            EXPECT_EQ(PropContextGet(), nullptr);
            PropContext* own = PropContextCreate(i == 0 ? uint32_t(PROP_CONTEXT_INTERACTIVE) : 0u);
            PropContextSet(own);
            PropSetDefaultSlot(TEST_SLOT_B, uintptr_t(100 + i));
            // Every thread has installed its own before any looks again.
            installed.arrive_and_wait();
            // Each thread writes only its own element of a vector sized beforehand, so no lock is
            // needed.
            seen[i] = PropContextGet();
            EXPECT_EQ(seen[i], own);
            EXPECT_EQ(PropContextGetSlot(TEST_SLOT_B), uintptr_t(100 + i));
            EXPECT_EQ(PropIsInteractive(), i == 0);
            PropContextSet(nullptr);
            PropContextDestroy(own);
        });
    }
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(PropContextGet(), nullptr);
    EXPECT_EQ(PropContextGetSlot(TEST_SLOT_B), 0u);
}

// Releasing the default context unregisters procedures for good, so it runs in a child.
TEST(PropDeathTest, DefaultContextReleaseUnregistersButKeepsValues) {
    // s_released ends at 9: slot A adds its value once, the second release finds no procedures,
    // and slot B holds 0, so its 100 is not added. The slot itself still reads 9. _Exit skips the
    // exit handlers, so nothing is released after the print.
    EXPECT_EXIT(
        {
            static int s_released;
            PropRegisterDestroyProc(TEST_SLOT_A, [](uintptr_t v) { s_released += int(v); });
            PropRegisterDestroyProc(TEST_SLOT_B, [](uintptr_t) { s_released += 100; }); // slot 0
            PropSetDefaultSlot(TEST_SLOT_A, 9);
            PropDestroyDefaultContext();
            PropDestroyDefaultContext();
            std::fprintf(stderr, "released %d, slot %u\n", s_released,
                         unsigned(PropContextGetSlot(TEST_SLOT_A)));
            std::_Exit(0);
        },
        testing::ExitedWithCode(0), "released 9, slot 9");
}

TEST(PropDeathTest, DefaultContextIsReleasedAtExit) {
    // Nothing here releases the context explicitly; the text can only come from the destroy
    // procedure running during std::exit.
    EXPECT_EXIT(
        {
            PropRegisterDestroyProc(TEST_SLOT_C, [](uintptr_t v) {
                std::fprintf(stderr, "released %u\n", unsigned(v));
            });
            PropSetDefaultSlot(TEST_SLOT_C, 42);
            std::exit(0);
        },
        testing::ExitedWithCode(0), "released 42");
}

TEST(PropDeathTest, MisuseIsFatal) {
    EXPECT_EXIT(
        {
            PropContextSet(reinterpret_cast<PropContext*>(PROP_CONTEXT_NONE));
            PropSetDefaultSlot(PROP_SLOT_MAP, 1);
        },
        testing::ExitedWithCode(1), "context");
    // The expected text is a regular expression, so its parentheses are escaped.
    EXPECT_EXIT(
        {
            PropContextSet(reinterpret_cast<PropContext*>(PROP_CONTEXT_NONE));
            PropContextDestroy(reinterpret_cast<PropContext*>(PROP_CONTEXT_NONE));
        },
        testing::ExitedWithCode(1), "context != GetContextSafe\\(\\)");
    // The default context may be released only while the thread has no context of its own.
    EXPECT_EXIT(
        {
            PropContextSet(PropContextCreate(0));
            PropDestroyDefaultContext();
        },
        testing::ExitedWithCode(1), "context == &s_defaultContext");
}

TEST(PropIdentityTest, ProgramIdentity) {
    EXPECT_EQ(std::u16string(PropGetProductId()), u"qv1");
    EXPECT_EQ(std::u16string(PropGetProductCode()), u"Qv");
    EXPECT_EQ(std::u16string(PropGetProductName()), u"Quillvane");
    EXPECT_EQ(GetProgramId(), 1u);
    EXPECT_EQ(GetBuildId(), 41207u);
}
