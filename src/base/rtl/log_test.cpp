/*
 * Checks the log's queue, readers, handlers and repeat filter through the public calls alone.
 * Messages go in through the logging functions and come out through readers, a visitor or an
 * installed handler, while the queued count shows when storage is released. The filter and the
 * recent lines are shared by the whole process, so the fixture clears them around its tests and
 * puts a hand-moved clock in place of the real one. Open readers survive that clearing, so a test
 * has to close its own.
 */
#include "base/rtl/log.h"

#include "base/rtl/osprocs_test_util.h"
#include "base/rtl/time.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// Reads one message as a string; "" with severity LOG_NUM_LOGTYPES when none.
struct Read {
    std::u16string text;
    uint32_t severity;
    bool got;
};
// Copies the text at once, because the reader's pointer lasts only until its next call. A null
// text becomes an empty string, since a string cannot be built from null, and `got` tells it from
// an empty message.
Read Next(LogReader* reader) {
    uint32_t severity = 0;
    const char16_t* text = LogReadNext(reader, &severity);
    return {text ? text : u"", severity, text != nullptr};
}

uint32_t s_fakeMs;

class LogTest : public testing::Test {
  protected:
    void SetUp() override {
        LogResetForTest();
        s_fakeMs = 5000;
        BaseOsTestChange(&BaseOsProcs::ms, [] { return s_fakeMs; });
    }
    void TearDown() override {
        BaseOsTestRestore();
        LogResetForTest();
    }
};

} // namespace

// Without a reader there is no queue handler, so the first message is stored nowhere and even
// LOG_OPEN_FROM_HEAD cannot bring it back. Closing the last reader leaves the queue empty.
TEST_F(LogTest, MessagesBeforeAnyReaderAreLost) {
    LogMsg(LOG_ERROR, "nobody hears %d", 1);
    LogReader* reader = LogOpen(LOG_OPEN_FROM_HEAD);
    Read r = Next(reader);
    EXPECT_FALSE(r.got);
    EXPECT_EQ(r.severity, LOG_NUM_LOGTYPES);
    LogMsg(LOG_INFO, "heard");
    r = Next(reader);
    EXPECT_TRUE(r.got);
    EXPECT_EQ(r.text, u"heard");
    EXPECT_EQ(r.severity, LOG_INFO);
    EXPECT_FALSE(Next(reader).got);
    LogClose(reader);
    EXPECT_EQ(LogQueuedCountForTest(), 0u);
}

// The query callers use to skip formatting must be true exactly while a message would be kept
// or handed to someone, for every severity.
TEST_F(LogTest, IsWrittenFollowsReadersAndHandlers) {
    const auto allWritten = [](bool want) {
        for (uint32_t severity = 0; severity < LOG_NUM_LOGTYPES; ++severity)
            EXPECT_EQ(LogIsWritten(severity), want) << "severity " << severity;
    };
    allWritten(false);
    LogReader* reader = LogOpen(0);
    allWritten(true);
    LogClose(reader);
    allWritten(false);
    const LogHandlerProc handler = [](uint32_t, const char16_t*) {};
    ASSERT_TRUE(LogAddHandler(handler));
    allWritten(true);
    LogRemoveHandler(handler);
    allWritten(false);
}

// The three readers differ only in when and how they open: `first` before any message, `head`
// later but from the oldest kept one, `tail` later and from then on.
TEST_F(LogTest, HeadAndTailReadersEachSeeLaterMessagesOnceAndInOrder) {
    LogReader* first = LogOpen(0);
    LogMsg(LOG_DEBUG, "early");
    LogReader* head = LogOpen(LOG_OPEN_FROM_HEAD);
    LogReader* tail = LogOpen(0);
    LogMsg(LOG_INFO, u"wide %d", 2);
    LogMsg(LOG_ERROR, "narrow %S and %s", u"wide arg", "caf\xC3\xA9");
    // The head reader also gets the message still kept from before it opened.
    EXPECT_EQ(Next(head).text, u"early");
    for (LogReader* reader : {head, tail}) {
        Read r = Next(reader);
        EXPECT_EQ(r.text, u"wide 2");
        EXPECT_EQ(r.severity, LOG_INFO);
        r = Next(reader);
        EXPECT_EQ(r.text, u"narrow wide arg and caf\u00E9");
        EXPECT_EQ(r.severity, LOG_ERROR);
        EXPECT_FALSE(Next(reader).got);
    }
    // Nothing is freed until the slowest reader (`first`) has passed it.
    EXPECT_EQ(LogQueuedCountForTest(), 3u);
    // `head` has read this message and `tail` opened after it, so `first` is the last to need it
    // and the count drops from 3 to 2.
    EXPECT_EQ(Next(first).text, u"early");
    EXPECT_EQ(LogQueuedCountForTest(), 2u);
    LogClose(first);
    EXPECT_EQ(LogQueuedCountForTest(), 0u);
    LogClose(head);
    LogClose(tail);
}

TEST_F(LogTest, TextsAreCutAndNeverFormattedTwice) {
    LogReader* reader = LogOpen(0);
    const std::string longNarrow(2000, 'n');
    const std::u16string longWide(2000, u'w');
    LogMsg(LOG_INFO, "%s", longNarrow.c_str());
    LogMsg(LOG_INFO, u"%s", longWide.c_str());
    LogMsg(LOG_INFO, "%s", "50%d %s %%");
    EXPECT_EQ(Next(reader).text, std::u16string(1023, u'n'));
    EXPECT_EQ(Next(reader).text, std::u16string(1023, u'w'));
    EXPECT_EQ(Next(reader).text, u"50%d %s %%");
    LogClose(reader);
}

// A missing service's line is an error that starts with the one prefix, whatever its format's
// width; a long text keeps the prefix and is cut at the end.
TEST_F(LogTest, MissingServiceLinesStartWithTheOnePrefix) {
    LogReader* reader = LogOpen(0);
    LogMissingService("Map: no %s installed", "renderer");
    LogMissingService(u"Model: no sound for '%s'", u"a.wav");
    // The prefix is 17 characters, which leaves 1023 - 17 = 1006 for the text.
    LogMissingService("%s", std::string(2000, 'n').c_str());
    const std::u16string prefix = u"missing service: ";
    const Read narrow = Next(reader);
    EXPECT_EQ(narrow.text, prefix + u"Map: no renderer installed");
    EXPECT_EQ(narrow.severity, LOG_ERROR);
    EXPECT_EQ(Next(reader).text, prefix + u"Model: no sound for 'a.wav'");
    EXPECT_EQ(Next(reader).text, prefix + std::u16string(1023 - prefix.size(), u'n'));
    LogClose(reader);
}

TEST_F(LogTest, RepeatFilterDropsSamePlaceAndTextForTenSeconds) {
    static const char* const s_file = "gr/gr.cpp";
    LogReader* reader = LogOpen(0);
    auto at = [](const char* file, unsigned line, const char* text) {
        LogMsgAt(LOG_ERROR, file, line, "%s", text);
    };
    at(s_file, 10, "lost device");
    at(s_file, 10, "lost device"); // dropped
    at(s_file, 10, "other text");  // passes
    at(s_file, 11, "lost device"); // another line passes
    // From 5000 to 14999 is 9999 ms, inside the window; one more makes 10000 and lets the text
    // pass. A dropped repeat must not restart the window, or the last call would come 1 ms after
    // it and be dropped too.
    s_fakeMs += LOG_REPEAT_MS - 1;
    at(s_file, 10, "lost device"); // still within the window
    s_fakeMs += 1;
    at(s_file, 10, "lost device"); // 10 s later: passes
    std::vector<std::u16string> got;
    for (Read r = Next(reader); r.got; r = Next(reader)) {
        got.push_back(r.text);
        // Messages that pass go out at LOG_INFO whatever the caller gave.
        EXPECT_EQ(r.severity, LOG_INFO);
    }
    EXPECT_EQ(got, (std::vector<std::u16string>{u"lost device", u"other text", u"lost device",
                                                u"lost device"}));
    LogClose(reader);
}

TEST_F(LogTest, QueueKeepsOnlyTheMostRecentMessagesAndTellsLaggardsWhatTheyMissed) {
    LogReader* idle = LogOpen(0); // the start-up reader that never reads
    LogReader* reader = LogOpen(0);
    const unsigned extra = 25;
    // Logs m0 to m4120, 4096 + 25 in all. The oldest 25 go although `idle` has not read them, so
    // the reader resumes at m25 and is told of the 25 lost messages once.
    for (unsigned i = 0; i < LOG_QUEUE_MESSAGES + extra; ++i)
        LogMsg(LOG_DEBUG, "m%u", i);
    EXPECT_EQ(LogQueuedCountForTest(), LOG_QUEUE_MESSAGES);
    uint32_t severity = 0, missed = 0;
    const char16_t* text = LogReadNext(reader, &severity, &missed);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(std::u16string(text), u"m25");
    EXPECT_EQ(missed, extra);
    LogReadNext(reader, &severity, &missed);
    EXPECT_EQ(missed, 0u);
    // Long texts are bounded by bytes as well as by count.
    const std::string big(1000, 'b');
    for (unsigned i = 0; i < 1200; ++i)
        LogMsg(LOG_DEBUG, "%s", big.c_str());
    // Each text takes 1000 x 2 bytes, so about 524 fit in the 1,048,576 allowed, far below the
    // count bound of 4096; the 2100 leaves room for about one message more.
    EXPECT_LT(LogQueuedCountForTest() * 1000u * 2u, LOG_QUEUE_BYTES + 2100u);
    EXPECT_GT(LogQueuedCountForTest(), 400u);
    LogClose(reader);
    LogClose(idle);
    EXPECT_EQ(LogQueuedCountForTest(), 0u);
}

TEST_F(LogTest, VisitReadsTheQueueOrTheLockFreeRecentLines) {
    LogReader* reader = LogOpen(0);
    for (unsigned i = 0; i < LOG_RECENT_LINES + 6; ++i)
        LogMsg(i % 2 ? LOG_ERROR : LOG_INFO, "line %u", i);
    std::vector<std::u16string> lines;
    // The visitor is a plain function pointer and cannot capture, so the vector comes in through
    // `context`; the prefix letter keeps the severity next to the text.
    auto collect = [](void* context, uint32_t severity, const char16_t* text) {
        auto* out = static_cast<std::vector<std::u16string>*>(context);
        out->push_back(std::u16string(severity == LOG_ERROR ? u"E " : u"I ") + text);
    };
    LogVisitKept(collect, &lines, false);
    ASSERT_EQ(lines.size(), LOG_RECENT_LINES + 6);
    EXPECT_EQ(lines.front(), u"I line 0");
    lines.clear();
    LogVisitKept(collect, &lines, true);
    ASSERT_EQ(lines.size(), LOG_RECENT_LINES);
    EXPECT_EQ(lines.front(), u"I line 6");
    EXPECT_EQ(lines.back(), u"E line 69");
    LogClose(reader);
}

// Writers on several threads; two readers on their own threads wake on a condition that a
// handler signals, and each must see every message exactly once, in each writer's order.
TEST_F(LogTest, ReadersOnThreadsSeeEveryMessageOnce) {
    constexpr unsigned WRITERS = 4, PER_WRITER = 400;
    // Static because a handler cannot capture them. They outlive one run of the test, hence the
    // reset of the count.
    static std::mutex s_mutex;
    static std::condition_variable s_logged;
    static unsigned s_count;
    s_count = 0;
    auto notify = [](uint32_t, const char16_t*) {
        std::lock_guard<std::mutex> guard(s_mutex);
        ++s_count;
        s_logged.notify_all();
    };
    LogReader* readers[2] = {LogOpen(0), LogOpen(LOG_OPEN_FROM_HEAD)};
    // After the queue's handler, so a wake-up finds the message queued.
    ASSERT_TRUE(LogAddHandler(notify));
    std::vector<std::vector<unsigned>> seen(2, std::vector<unsigned>(WRITERS, 0));
    // Each thread writes only its own element, so this needs no lock.
    bool inOrder[2] = {true, true};
    std::vector<std::thread> threads;
    for (unsigned r = 0; r < 2; ++r) {
        // `r` is copied since the loop changes it while the thread runs; the rest is taken by
        // reference and outlives the threads, which are joined below.
        threads.emplace_back([&, r] {
            unsigned got = 0;
            while (got < WRITERS * PER_WRITER) {
                uint32_t severity;
                if (const char16_t* text = LogReadNext(readers[r], &severity)) {
                    // A text such as w2:137 has the writer's single digit at 1 and the index from
                    // 3 on. The index must equal the number already seen from that writer, so a
                    // loss, a repeat or a swap clears the flag.
                    const unsigned writer = unsigned(text[1] - u'0');
                    unsigned index = 0;
                    for (const char16_t* p = text + 3; *p; ++p)
                        index = index * 10 + unsigned(*p - u'0');
                    if (writer >= WRITERS || index != seen[r][writer])
                        inOrder[r] = false;
                    else
                        ++seen[r][writer];
                    ++got;
                    continue;
                }
                // Wait until more has been logged than this reader has taken.
                std::unique_lock<std::mutex> lock(s_mutex);
                // The handler raises the count under this same mutex, so no wake-up can slip in
                // between testing the condition and going to sleep.
                s_logged.wait(lock, [&] { return s_count > got; });
            }
        });
    }
    for (unsigned w = 0; w < WRITERS; ++w)
        threads.emplace_back([w] {
            for (unsigned i = 0; i < PER_WRITER; ++i)
                LogMsg(LOG_INFO, "w%u:%u", w, i);
        });
    for (std::thread& t : threads)
        t.join();
    LogRemoveHandler(notify);
    for (unsigned r = 0; r < 2; ++r) {
        EXPECT_TRUE(inOrder[r]);
        for (unsigned w = 0; w < WRITERS; ++w)
            EXPECT_EQ(seen[r][w], PER_WRITER);
        EXPECT_EQ(LogReadNext(readers[r], nullptr), nullptr);
        LogClose(readers[r]);
    }
    EXPECT_EQ(LogQueuedCountForTest(), 0u);
}

// Each statement runs in a child process, so the parent's log is untouched. The cast is needed to
// choose between the narrow and the wide overload, both of which accept a null pointer.
TEST(LogDeathTest, BadSeverityNullFormatAndNullReaderAssert) {
    EXPECT_DEATH(LogMsg(LOG_NUM_LOGTYPES, "x"), "severity >= 0 && severity < LOG_NUM_LOGTYPES");
    EXPECT_DEATH(LogMsg(LOG_INFO, static_cast<const char*>(nullptr)), "format");
    EXPECT_DEATH(LogClose(nullptr), "logQ");
    EXPECT_DEATH(LogIsWritten(LOG_NUM_LOGTYPES), "severity >= 0 && severity < LOG_NUM_LOGTYPES");
}
