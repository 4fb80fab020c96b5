#include "net/filecli/fcarchive.h"

#include "base/rtl/bytes.h"
#include "base/rtl/osprocs_test_util.h"
#include "event/event_test_util.h"
#include "net/filecli/fcdep.h"
#include "tests/filecli/archive_writer_fixture.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <vector>

namespace {

using namespace fcwriter;

Bytes Data(uint8_t kind, uint32_t seed) {
    Bytes out(37, kind);
    for (size_t i = 1; i < out.size(); ++i)
        out[i] = uint8_t(seed * 31 + i * 7);
    return out;
}

Bytes TableWords(std::initializer_list<uint32_t> words) {
    Bytes out(4 * words.size());
    size_t at = 0;
    for (uint32_t w : words)
        ByteStoreLe32(out.data() + 4 * at++, w);
    return out;
}

// Records are parked while nothing may be worked; after lowering, every old record sits in the
// lowest band in the order it had, behind a record that arrives later at a higher priority.
TEST_F(ArchiveWriterTest, LowerAllKeepsTheOrderInTheLowestBand) {
    Start();
    FcArchiveSetMode(FILECLI_NUM_PRIORITY, false);
    Arrive(0, 0x3003, Data(KIND_PLAIN, 3));
    Arrive(1, 0x3002, Data(KIND_PLAIN, 2));
    Arrive(2, 0x3001, Data(KIND_PLAIN, 1));
    FcArchiveRunForTest();
    EXPECT_TRUE(Recorder::Ids().empty());
    EXPECT_FALSE(Get(0x3001, FC_STREAM_SAVED).empty());

    FcArchiveLowerAll();
    FcArchiveSetMode(1, false);
    Arrive(1, 0x3004, Data(KIND_PLAIN, 4));
    FcArchiveRunForTest();
    // Without the lowering, 0x3001 and 0x3002 would pass the minimum too.
    EXPECT_EQ(Recorder::Ids(), std::vector<uint32_t>({0x3004}));
    EXPECT_EQ(FcArchivePendingCountForTest(), 3u);

    FcArchiveSetMode(0, false);
    FcArchiveRunForTest();
    EXPECT_EQ(Recorder::Ids(), std::vector<uint32_t>({0x3004, 0x3001, 0x3002, 0x3003}));
    EXPECT_EQ(FcArchivePendingCountForTest(), 0u);
    for (uint32_t id : {0x3001u, 0x3002u, 0x3003u, 0x3004u}) {
        EXPECT_EQ(Get(id), Data(KIND_PLAIN, id - 0x3000)) << std::hex << id;
        EXPECT_TRUE(Get(id, FC_STREAM_SAVED).empty()) << std::hex << id;
    }
}

// While deferring, a deferrable record waits (and ends every pass that reaches it) and the
// others expand step by step.
TEST_F(ArchiveWriterTest, DeferringHoldsDeferrableRecordsAndStepsTheRest) {
    Start();
    FcArchiveSetMode(0, true);
    Arrive(1, 0x3001, Data(KIND_DEFERRABLE, 1));
    Arrive(2, 0x3002, Data(KIND_PLAIN, 2));
    FcArchiveRunForTest();
    ASSERT_EQ(Recorder::Ids(), std::vector<uint32_t>({0x3002}));
    EXPECT_TRUE(Recorder::seen[0].stepwise);
    EXPECT_EQ(FcArchivePendingCountForTest(), 1u);
    EXPECT_TRUE(Get(0x3001).empty());

    FcArchiveSetMode(0, false);
    FcArchiveRunForTest();
    ASSERT_EQ(Recorder::Ids(), std::vector<uint32_t>({0x3002, 0x3001}));
    EXPECT_FALSE(Recorder::seen[1].stepwise);
    EXPECT_EQ(Get(0x3001), Data(KIND_DEFERRABLE, 1));
}

// Without an interactive context, a record that needs one is parked: the rebuilt file, padded
// to whole words, then its check value, its size and 0 (no longer compressed).
TEST_F(ArchiveWriterTest, InteractiveWorkWithoutAContextIsParked) {
    Start();
    FcArchiveSetMode(0, false);
    const Bytes data = Data(KIND_INTERACTIVE, 1);
    Arrive(1, 0x3001, data);
    FcArchiveRunForTest();
    EXPECT_EQ(FcArchivePendingCountForTest(), 0u);
    EXPECT_TRUE(Recorder::Ids().empty());
    EXPECT_TRUE(Get(0x3001).empty());
    Bytes want = data;
    want.resize(40);
    const Bytes trailer =
        TableWords({FcArchiveCheckValue(0x3001, data.data(), uint32_t(data.size())), 37, 0});
    want.insert(want.end(), trailer.begin(), trailer.end());
    EXPECT_EQ(Get(0x3001, FC_STREAM_SAVED), want);

    // Asked for again, the parked data counts as arrived.
    uint32_t deltaBase = 0, pending = 0;
    EXPECT_EQ(FcArchiveQuery(1, 0x3001, 0x3001, &deltaBase, &pending), 0u);
    EXPECT_EQ(pending, 1u);
}

// A parked stream is outside data: a trailer that names a file larger than any download is
// refused like a damaged one (the stream dropped, the file asked for again).
TEST_F(ArchiveWriterTest, AParkedStreamNamingAnOversizedFileIsRefused) {
    Start();
    FcArchiveSetMode(0, false);
    Bytes parked(8, 0x55);
    const Bytes trailer = TableWords({0, 0xFFFFFFF0u, 8});
    parked.insert(parked.end(), trailer.begin(), trailer.end());
    uintptr_t opened = 0;
    ExeArchiveWriteFile(m_arc, 0x3001, FC_STREAM_SAVED, parked.data(), uint32_t(parked.size()), 0,
                        &opened);
    ExeArchiveCloseFile(m_arc, 0x3001, FC_STREAM_SAVED, &opened);
    uint32_t deltaBase = 0, pending = 0;
    ASSERT_EQ(FcArchiveQuery(1, 0x3001, 0x3001, &deltaBase, &pending), 0u);
    EXPECT_EQ(pending, 1u);
    FcArchiveRunForTest();
    EXPECT_TRUE(Get(0x3001, FC_STREAM_SAVED).empty());
    EXPECT_TRUE(Recorder::Ids().empty());
}

// The server may send a file again while its first copy is being worked without the lock: the
// copy is refused and the record is left as it was.
bool s_secondCopyTaken = true;
void BloatWhileASecondCopyArrives(uint32_t fileId, uint32_t, const void*, bool* failed,
                                  CArray<uint8_t>*, void**) {
    const Bytes copy = Data(KIND_PLAIN, 9);
    void* data = MemAlloc(copy.size(), 0, MEM_HERE);
    MemCopy(data, copy.data(), copy.size());
    s_secondCopyTaken = FcArchiveQueue(fileId, 0, 0, 4096, uint32_t(copy.size()), data);
    *failed = false;
}
constexpr FcBloatProcs s_secondCopyProcs = {
    .getFlags = Recorder::GetFlags,
    .bloat = BloatWhileASecondCopyArrives,
};

TEST_F(ArchiveWriterTest, ACopyArrivingWhileTheRecordIsWorkedIsRefused) {
    FcArchiveSetBloatProcs(&s_secondCopyProcs);
    Start();
    FcArchiveSetMode(0, false);
    Arrive(1, 0x3001, Data(KIND_PLAIN, 1));
    FcArchiveRunForTest();
    EXPECT_FALSE(s_secondCopyTaken);
    EXPECT_EQ(FcArchivePendingCountForTest(), 0u);
    EXPECT_EQ(Get(0x3001), Data(KIND_PLAIN, 1));
}

EventContext* s_client = nullptr;
uint32_t s_pumped = 0;
void OnPump(const EventHdr*, const void*) {
    s_pumped += FcArchivePump();
}
void OnCreate(const EventHdr*, const void*) {
    s_client = EventContextGetActive();
    FcArchiveRegisterContext();
    EventRegisterHandler(EVENT_APP_MSG, OnPump, 0);
}

// Work that needs the interactive context is handed to it and done by its pump, one record a
// call; what is still waiting when the context quits is parked.
TEST_F(ArchiveWriterTest, InteractiveWorkIsHandedOverThenParkedAtQuit) {
    EventFakeOs::Reset();
    EventRegister();
    EventOsInstall(&s_eventFakeOsProcs);
    EventHooksInstall(nullptr);
    BaseOsTestChange(&BaseOsProcs::ms, EventFakeOs::Ms);
    s_client = nullptr;
    s_pumped = 0;
    Start();
    FcArchiveSetMode(0, false);
    EventContextCreate(OnCreate, 0, nullptr, nullptr);
    EventScheduleContexts(EventFakeOs::ms, 1);
    ASSERT_NE(s_client, nullptr);
    Arrive(1, 0x3001, Data(KIND_INTERACTIVE, 1));
    Arrive(1, 0x3002, Data(KIND_INTERACTIVE, 2));
    FcArchiveRunForTest(); // not on the client's context: both are handed over
    EXPECT_EQ(FcArchivePendingCountForTest(), 2u);
    EXPECT_TRUE(Recorder::Ids().empty());

    EXPECT_TRUE(EventContextPost(s_client, 0, 1, nullptr, 0));
    EventFakeOs::ms += 100;
    EventScheduleContexts(EventFakeOs::ms, 1);
    EXPECT_EQ(s_pumped, 1u);
    EXPECT_EQ(Recorder::Ids(), std::vector<uint32_t>({0x3001}));
    EXPECT_EQ(Get(0x3001), Data(KIND_INTERACTIVE, 1));

    EventRequestQuit();
    for (int i = 0; i < 100 && EventContextCountForTest(); ++i) {
        EventFakeOs::ms += 1000;
        EventScheduleContexts(EventFakeOs::ms, 1 + i % 2);
    }
    EXPECT_EQ(EventContextCountForTest(), 0u);
    EXPECT_EQ(FcArchivePendingCountForTest(), 0u);
    EXPECT_TRUE(Get(0x3002).empty());
    EXPECT_EQ(Get(0x3002, FC_STREAM_SAVED).size(), 40u + FC_SAVED_TRAILER_BYTES);
    EventResetForTest();
    EventOsInstall(nullptr);
    BaseOsTestRestore();
}

// Versions that the table no longer names move to the old namespace as delta bases; current
// versions, bases the table does not list and ids below 0x2000 stay.
TEST_F(ArchiveWriterTest, RetireOldMovesSupersededVersions) {
    FcDepClear();
    const Bytes table = TableWords({0, 0x3005, 0x3000, 0, 0x1805, 0x1800, 0, 0x4001, 0x4000, 0});
    ASSERT_EQ(FcDepLoad(uint32_t(table.size()), table.data()), uint32_t(FCDEP_OK));
    Start();
    Put(0x3002, Data(KIND_PLAIN, 1), {0x3000});
    Put(0x1802, Data(KIND_PLAIN, 2), {0x1800});
    Put(0x4001, Data(KIND_PLAIN, 3), {0x4000});
    Put(0x5003, Data(KIND_PLAIN, 4), {0x5000});
    FcArchiveRetireOld();
    using Range2 = std::pair<uint32_t, uint32_t>;
    EXPECT_EQ(Range(0x3000 | FC_OLD_ID), Range2(0x3000 | FC_OLD_ID, 0x3002 | FC_OLD_ID));
    EXPECT_EQ(Range(0x3000), Range2(0, 0));
    EXPECT_EQ(Range(0x3002), Range2(0, 0));
    EXPECT_EQ(Get(0x3002 | FC_OLD_ID), Data(KIND_PLAIN, 1));
    EXPECT_EQ(Range(0x1800), Range2(0x1800, 0x1802));
    EXPECT_EQ(Range(0x4000), Range2(0x4000, 0x4001));
    EXPECT_EQ(Range(0x5000), Range2(0x5000, 0x5003));
    FcDepClear();
}

} // namespace
