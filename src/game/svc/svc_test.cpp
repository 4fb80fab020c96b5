#include "game/svc/svc.h"

#include "game/mission/mscliapi.h"
#include "game/svc/svcconst.h"
#include "tests/svc/svc_kit.h"

namespace {

class SvcRegisterTest : public svckit::SvcTest {};

TEST_F(SvcRegisterTest, EveryContextGetsItsOwnRecords) {
    const uintptr_t mine = PropContextGetSlot(PROP_SLOT_MISSIONCLI);
    ASSERT_NE(mine, 0u);
    PropContext* other = PropContextCreate(0);
    PropContextSet(other);
    const uintptr_t theirs = PropContextGetSlot(PROP_SLOT_MISSIONCLI);
    EXPECT_NE(theirs, 0u);
    EXPECT_NE(theirs, mine);
    MissionCliSetName20(u"Other");
    PropContextSet(m_context);
    EXPECT_EQ(MissionCliGetName20()[0], u'\0');
    PropContextDestroy(other);
    EXPECT_EQ(PropContextGetSlot(PROP_SLOT_MISSIONCLI), mine);
}

TEST_F(SvcRegisterTest, RegisteringTwiceChangesNothing) {
    SvcRegister();
    ASSERT_TRUE(svckit::Inject(svckit::Msg(0x1b6).U(2)));
    EXPECT_EQ(MissionCliGetDistrict(), 2);
}

TEST_F(SvcRegisterTest, UnregisteredHandlersLeaveMessagesUnhandled) {
    SvcUnregister();
    EXPECT_TRUE(svckit::Inject(svckit::Msg(0x1b6).U(2)));
    EXPECT_EQ(MissionCliGetDistrict(), -1);
    SvcRegister();
}

// After the services are taken out, a new context gets none of their records: the cinematic
// record's creation needs the agent layer, which stops right after them.
TEST_F(SvcRegisterTest, ContextsMadeAfterUnregisteringHaveNoServiceRecords) {
    SvcUnregister();
    PropContext* later = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
    PropContextSet(later);
    for (unsigned slot : {PROP_SLOT_MISSIONCLI, PROP_SLOT_CINEMATICCLI, PROP_SLOT_CHARCLI})
        EXPECT_EQ(PropContextGetSlot(slot), 0u) << slot;
    PropContextSet(m_context);
    PropContextDestroy(later);
    // The records of the context made before are still there, and freed with it.
    EXPECT_NE(PropContextGetSlot(PROP_SLOT_MISSIONCLI), 0u);
    SvcRegister();
    PropContext* again = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
    PropContextSet(again);
    EXPECT_NE(PropContextGetSlot(PROP_SLOT_CINEMATICCLI), 0u);
    PropContextSet(m_context);
    PropContextDestroy(again);
}

TEST_F(SvcRegisterTest, MissingConstantTablesFailAndLogOnce) {
    SvcMissionConst rec{1, 2, 3, 4};
    EXPECT_FALSE(SvcConst().missionGet(3, &rec));
    EXPECT_EQ(rec.mapType, 0u);
    uint32_t files[2] = {7, 7};
    EXPECT_FALSE(SvcConst().skillIconFiles(0, files));
    EXPECT_EQ(files[0], 0u);
    EXPECT_EQ(SvcConst().skillCount(), 0u);
    // However often they are asked, the missing tables are reported at most once.
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(SvcConst().missionGet(uint32_t(i), &rec));
    size_t reports = 0;
    for (const std::string& line : svckit::LogCapture::lines)
        reports += line.find("constant tables are not installed") != std::string::npos;
    EXPECT_LE(reports, 1u);
}

TEST_F(SvcRegisterTest, WithoutAGameConnectionRequestsAreDropped) {
    svckit::SendRecorder::Uninstall();
    const uint32_t msg = 0x91;
    SvcSendRecord(msg); // no connection here: logged, not sent, no crash
    svckit::SendRecorder::Install();
    EXPECT_TRUE(svckit::SendRecorder::sent.empty());
}

} // namespace
