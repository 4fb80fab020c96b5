/*
 * Feeds IoRetryTransfer a script of results in place of real reads or writes. The callback notes
 * the offset it is given, sets errno and returns the scripted count, and the test compares the
 * bytes moved, the final error and the number of calls.
 */
#include "base/rtl/ioretry.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// A scripted call: each step answers a count, or -1 with an errno.
struct Step {
    int64_t result;
    int error;
};

TEST(IoRetryTest, InterruptsAreRetriedAndTheLoopStopsAtEndOrFailure) {
    const struct {
        const char* name;
        std::vector<Step> steps;
        uint32_t done;
        int error;
        size_t calls;
    } cases[] = {
        {"whole", {{10, 0}}, 10, 0, 1},
        {"pieces", {{4, 0}, {6, 0}}, 10, 0, 2},
        {"interrupted", {{-1, EINTR}, {3, 0}, {-1, EINTR}, {7, 0}}, 10, 0, 4},
        {"end of file", {{4, 0}, {0, 0}}, 4, 0, 2},
        {"failure", {{4, 0}, {-1, EIO}}, 4, EIO, 2},
        {"disk full", {{-1, EINTR}, {-1, ENOSPC}}, 0, ENOSPC, 2},
    };
    for (const auto& c : cases) {
        std::vector<uint32_t> asked;
        size_t next = 0;
        const IoTransfer t = IoRetryTransfer(10, [&](uint32_t done) -> int64_t {
            asked.push_back(done);
            // The scripts have no spare steps: each one's length equals its expected call count,
            // so a loop that went on after an end or a failure would index past the vector.
            const Step& s = c.steps[next++];
            errno = s.error;
            return s.result;
        });
        EXPECT_EQ(t.done, c.done) << c.name;
        EXPECT_EQ(t.error, c.error) << c.name;
        EXPECT_EQ(asked.size(), c.calls) << c.name;
        // Each call starts where the bytes moved so far end.
        if (c.steps.size() > 1 && c.steps[0].result > 0) {
            EXPECT_EQ(asked[1], uint32_t(c.steps[0].result)) << c.name;
        }
    }
}

} // namespace
