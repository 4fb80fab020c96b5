/*
 * Exercises the district counts with a clock set by hand and fake server calls that record what
 * they are asked. The fixture installs the fakes, creates the context and adds a listener frame,
 * so a test can follow one round: a request lands in s_queries, Deliver feeds a hand-built answer
 * to the handler, and the broadcast lands in s_broadcasts. Time moves only when a test changes
 * s_now. The cases cover throttling, pruning, failed or malformed answers, log-in, handler
 * registration and fatal misuse.
 */
#include "ui/root/uidistrictcounts.h"

#include "event/event.h"
#include "net/cli/gcrequest.h"
#include "ui/root/ui_test_util.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

namespace {
namespace districtcountstest {

// The defaulted comparison lets a test match the whole list of queries at once, order included.
struct Query {
    uint32_t gameType, mission, territory;
    bool operator==(const Query&) const = default;
};

// The fakes are captureless lambdas converted to plain function pointers, so what they read and
// record must live outside them. SetUp resets all five variables; otherwise one test's queries or
// clock would leak into the next.
uint32_t s_now = 0;
bool s_loggedIn = true;
int s_logins = 0;
std::vector<Query> s_queries;
std::vector<UiMsgDistrictCounts> s_broadcasts;

// The game type is the mission plus 1000, so a query shows that its type came from this call:
// mission 200 must be sent as type 1200.
constexpr DistrictCountsProcs s_procs = {
    .TimeGetClockMs = [] { return s_now; },
    .GcIsCharacterLoggedIn = [] { return s_loggedIn; },
    .GcLogin = [] { ++s_logins; },
    .MissionCliGetGameType = [](uint32_t mission, uint32_t) { return mission + 1000; },
    .GcQueryDistrictCounts =
        [](uint32_t type, uint32_t mission, uint32_t territory) {
            s_queries.push_back({type, mission, territory});
        },
};

// Copies the record, since the test looks at it after the broadcast has ended.
int Listener(const FrameMsgHdr* hdr, void* p1, void* p2) {
    if (hdr->msgId == UI_MSG_DISTRICT_COUNTS)
        s_broadcasts.push_back(*static_cast<const UiMsgDistrictCounts*>(p1));
    return FrameCallBaseProc(hdr, p1, p2);
}

// The answer as the transaction layer posts it: event 35's header, then the record.
std::vector<uint8_t> Answer(uint32_t mission, int32_t territory,
                            std::array<uint32_t, DISTRICT_COUNT_LANGUAGES> counts,
                            uint32_t error = 0, uint32_t code = GC_APP_MSG_DISTRICT_COUNTS) {
    // Sixteen words: five leading ones (error, 7, mission, territory, 0) and then the 11 language
    // counts from index 5. The payload header in front gives their size, 64 bytes.
    uint32_t words[16] = {error, 7, mission, uint32_t(territory), 0};
    memcpy(words + 5, counts.data(), sizeof(uint32_t) * DISTRICT_COUNT_LANGUAGES);
    const EventAppMsgPayload app{code, 0, sizeof(words)};
    std::vector<uint8_t> bytes(sizeof(app) + sizeof(words));
    memcpy(bytes.data(), &app, sizeof(app));
    memcpy(bytes.data() + sizeof(app), words, sizeof(words));
    return bytes;
}
void Deliver(const std::vector<uint8_t>& bytes) {
    int stop = 0;
    // The event's size covers the payload header and the record together, so a truncated vector is
    // also announced as truncated.
    const EventHdr hdr{0, EVENT_APP_MSG, uint32_t(bytes.size()), &stop, nullptr};
    DistrictCountsOnAppMsg(&hdr, bytes.data());
}

class DistrictCountsTest : public UiInteractiveTest {
  protected:
    void SetUp() override {
        UiInteractiveTest::SetUp();
        s_now = 5000;
        s_loggedIn = true;
        s_logins = 0;
        s_queries.clear();
        s_broadcasts.clear();
        DistrictCountsInstall(&s_procs);
        DistrictCountsCreate();
        m_root = FrameCreate(0, 0, 0, FrameCallBaseProc, nullptr, u"Root");
        // The listener is a child of the root, so destroying the root in TearDown takes it along.
        FrameRegisterMsg(FrameCreate(m_root, 0, 1, Listener, nullptr, u"Listener"),
                         UI_MSG_DISTRICT_COUNTS);
    }
    void TearDown() override {
        FrameDestroy(m_root);
        // One test destroys the context itself, hence the check.
        if (DistrictCountsExists())
            DistrictCountsDestroy();
        DistrictCountsInstall(nullptr);
        UiInteractiveTest::TearDown();
    }
    uint32_t m_root = 0;
};

TEST_F(DistrictCountsTest, AnswerStoresCountsAndTellsTheWindows) {
    DistrictCountsRequest(200, 2);
    EXPECT_EQ(s_queries, (std::vector<Query>{{1200, 200, 2}}));
    EXPECT_EQ(DistrictCountsGetState(200, 2), DISTRICT_COUNTS_FRESH);
    Deliver(Answer(200, 2, {3, 0, 1, 0, 0, 0, 0, 0, 0, 2, 9}));
    ASSERT_EQ(s_broadcasts.size(), 1u);
    EXPECT_EQ(s_broadcasts[0].mission, 200u);
    EXPECT_EQ(s_broadcasts[0].territory, 2);
    // Distinct values at both ends, 3 for language 0 and 9 for language 10, would expose a shifted
    // or cut copy.
    const uint32_t want[] = {3, 0, 1, 0, 0, 0, 0, 0, 0, 2, 9};
    for (uint32_t language = 0; language < DISTRICT_COUNT_LANGUAGES; ++language)
        EXPECT_EQ(DistrictCountsGetCount(200, 2, language), want[language]) << language;
    EXPECT_EQ(s_logins, 0);
}

TEST_F(DistrictCountsTest, RequestsAreThrottledByAgeAndOutstandingQueries) {
    // Steps on one map: advance the clock, then request, answer or prune; the queries sent
    // so far and the state afterwards.
    enum Step { REQUEST, ANSWER, PRUNE };
    struct Case {
        const char* name;
        std::vector<std::pair<uint32_t, Step>> steps; // {ms to advance, step}
        size_t queries;
        uint32_t state;
    };
    // The limits are tested one millisecond apart. An answer is fresh at 30,999 ms and stale at
    // 31,000; pruning keeps it at 300,999 ms and drops it at 301,000. In the wrap case the answer
    // comes at 0xFFFFFFF5 and the request 20 ms later at 9, so the age must come from an unsigned
    // difference.
    const Case cases[] = {
        {"two requests within 31 s of an answer",
         {{0, REQUEST}, {0, ANSWER}, {30999, REQUEST}},
         1,
         DISTRICT_COUNTS_FRESH},
        // Stale counts stay stale while they are asked for again.
        {"a request 31 s after an answer",
         {{0, REQUEST}, {0, ANSWER}, {31000, REQUEST}},
         2,
         DISTRICT_COUNTS_STALE},
        {"an answer 31 s old is stale",
         {{0, REQUEST}, {0, ANSWER}, {31000, PRUNE}},
         1,
         DISTRICT_COUNTS_STALE},
        {"an answer 30.999 s old is fresh",
         {{0, REQUEST}, {0, ANSWER}, {30999, PRUNE}},
         1,
         DISTRICT_COUNTS_FRESH},
        {"outstanding however old", {{0, REQUEST}, {600000, REQUEST}}, 1, DISTRICT_COUNTS_FRESH},
        {"pruning drops a query never answered",
         {{0, REQUEST}, {0, PRUNE}},
         1,
         DISTRICT_COUNTS_NONE},
        {"pruning keeps an answer 300.999 s old",
         {{0, REQUEST}, {0, ANSWER}, {300999, PRUNE}},
         1,
         DISTRICT_COUNTS_STALE},
        {"pruning drops an answer 301 s old",
         {{0, REQUEST}, {0, ANSWER}, {301000, PRUNE}},
         1,
         DISTRICT_COUNTS_NONE},
        {"the clock wraps",
         {{0xFFFFFFFFu - 5000 - 10, REQUEST}, {0, ANSWER}, {20, REQUEST}},
         1,
         DISTRICT_COUNTS_FRESH},
    };
    for (const Case& c : cases) {
        // The cases share one map, so its record must go before the next case starts.
        DistrictCountsClear();
        s_queries.clear();
        s_now = 5000;
        for (const auto& [ms, step] : c.steps) {
            s_now += ms;
            if (step == REQUEST)
                DistrictCountsRequest(31, 0);
            else if (step == ANSWER)
                Deliver(Answer(31, 0, {1}));
            else
                DistrictCountsPrune();
        }
        EXPECT_EQ(s_queries.size(), c.queries) << c.name;
        EXPECT_EQ(DistrictCountsGetState(31, 0), c.state) << c.name;
    }
}

TEST_F(DistrictCountsTest, AnswersNobodyWaitsForOrThatAreMalformedAreIgnored) {
    DistrictCountsRequest(31, 0);
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
    };
    std::vector<uint8_t> shortAnswer = Answer(31, 0, {5});
    // One word is cut off: the payload header still claims 64 bytes, but 60 follow it.
    shortAnswer.resize(shortAnswer.size() - 4);
    std::vector<uint8_t> lyingLength = Answer(31, 0, {5});
    // Byte 8 is the low byte of the payload's length, which drops from 64 to 16.
    lyingLength[8] = 16; // the header claims fewer bytes than an answer holds
    // The answers carry a count of 5, so one wrongly accepted for this map would show as a nonzero
    // count below.
    const Case cases[] = {
        {"another mission", Answer(32, 0, {5})},
        {"another territory", Answer(31, -2, {5})},
        {"another application message", Answer(31, 0, {5}, 0, 26)},
        {"short", shortAnswer},
        {"length beyond the event", lyingLength},
        {"only a header", std::vector<uint8_t>(8)},
    };
    for (const Case& c : cases) {
        Deliver(c.bytes);
        EXPECT_TRUE(s_broadcasts.empty()) << c.name;
        EXPECT_EQ(DistrictCountsGetCount(31, 0, 0), 0u) << c.name;
        EXPECT_EQ(DistrictCountsGetState(32, 0), DISTRICT_COUNTS_NONE) << c.name;
    }
    // The query is still outstanding: a second request sends nothing.
    DistrictCountsRequest(31, 0);
    EXPECT_EQ(s_queries.size(), 1u);
    DistrictCountsOnAppMsg(nullptr, nullptr);
}

TEST_F(DistrictCountsTest, FailedAnswerKeepsTheCountsButEndsTheWait) {
    DistrictCountsRequest(31, 0);
    Deliver(Answer(31, 0, {2}));
    // 40 s makes the first answer stale, so the next request goes out as the second query.
    s_now += 40000;
    DistrictCountsRequest(31, 0);
    Deliver(Answer(31, 0, {7}, 1));
    EXPECT_EQ(s_broadcasts.size(), 2u); // the waiting windows hear of it
    // The failed answer carried 7; the 2 from the first answer must survive, and so must its age,
    // which keeps the state stale.
    EXPECT_EQ(DistrictCountsGetCount(31, 0, 0), 2u);
    EXPECT_EQ(DistrictCountsGetState(31, 0), DISTRICT_COUNTS_STALE);
    DistrictCountsRequest(31, 0); // no longer outstanding: asked again
    EXPECT_EQ(s_queries.size(), 3u);
}

TEST_F(DistrictCountsTest, AFailedFirstAnswerIsAskedForAgain) {
    DistrictCountsRequest(32, 1);
    Deliver(Answer(32, 1, {4}, 1));
    EXPECT_EQ(s_broadcasts.size(), 1u);
    EXPECT_EQ(DistrictCountsGetCount(32, 1, 0), 0u); // nothing arrived
    // Not fresh: whoever opens a list for it asks again, at once.
    EXPECT_EQ(DistrictCountsGetState(32, 1), DISTRICT_COUNTS_STALE);
    DistrictCountsRequest(32, 1);
    EXPECT_EQ(s_queries.size(), 2u);
    EXPECT_EQ(DistrictCountsGetState(32, 1), DISTRICT_COUNTS_FRESH); // outstanding
    Deliver(Answer(32, 1, {4}));
    EXPECT_EQ(DistrictCountsGetState(32, 1), DISTRICT_COUNTS_FRESH);
    EXPECT_EQ(DistrictCountsGetCount(32, 1, 0), 4u);
}

TEST_F(DistrictCountsTest, RequestLogsInFirstWhenNoCharacterIs) {
    // The fake log-in leaves s_loggedIn false, so the test also shows that the query goes out
    // without waiting for the log-in to succeed.
    s_loggedIn = false;
    DistrictCountsRequest(5, 1);
    EXPECT_EQ(s_logins, 1);
    EXPECT_EQ(s_queries.size(), 1u);
}

TEST_F(DistrictCountsTest, AnswersArriveThroughTheRegisteredHandlerUntilDestroyed) {
    // Creating the context must have registered the handler; the event is then sent through that
    // entry instead of by a direct call.
    ASSERT_EQ(UiRec::handlers.count(EVENT_APP_MSG), 1u);
    DistrictCountsRequest(31, 0);
    const std::vector<uint8_t> bytes = Answer(31, 0, {4});
    int stop = 0;
    const EventHdr hdr{0, EVENT_APP_MSG, uint32_t(bytes.size()), &stop, nullptr};
    UiRec::handlers[EVENT_APP_MSG](&hdr, bytes.data());
    EXPECT_EQ(DistrictCountsGetCount(31, 0, 0), 4u);
    DistrictCountsDestroy();
    EXPECT_EQ(UiRec::handlers.count(EVENT_APP_MSG), 0u);
    EXPECT_FALSE(DistrictCountsExists());
    DistrictCountsPrune(); // nothing to prune without a context
}

TEST_F(DistrictCountsTest, MisuseIsFatal) {
    EXPECT_DEATH(DistrictCountsGetCount(9, 9, 0), "queryRecord");
    // An outstanding query is enough to make a record, so the next death comes from the language
    // check and not from a missing record. Death statements run in a child process and leave this
    // one's state alone.
    DistrictCountsRequest(9, 9);
    EXPECT_DEATH(DistrictCountsGetCount(9, 9, DISTRICT_COUNT_LANGUAGES), "language <");
    EXPECT_DEATH(DistrictCountsCreate(), "!DistrictCounts::s_context");
}

} // namespace districtcountstest
} // namespace
