/*
 * Checks that the summary call in the character client's view table reports the appearance of the
 * composite set as the player. The fixture loads sample constants and notes the composite count;
 * the test asks for the summary before and after a player is made from one written composite
 * record.
 */
#include "agentview/avcharentry.h"

#include "base/rtl/handle.h"
#include "game/char/chcliapi.h"
#include "game/char/chcliview.h"
#include "composite/compapi.h"
#include "composite/data/compdata.h"
#include "const/const.h"
#include "tests/composite/compdata_writer.h"
#include "tests/const/const_writer.h"
#include "tests/svc/svc_kit.h"

#include <gtest/gtest.h>

namespace {

constexpr uint32_t ENTRY_PROFESSION = 1;

class AvCharEntryTest : public svckit::SvcTest {
  protected:
    void SetUp() override {
        SvcTest::SetUp();
        const consttest::Bytes constants = consttest::SampleConstFile();
        ASSERT_TRUE(ConstLoad(constants.data(), uint32_t(constants.size())));
        m_count = CompositeGetCount();
    }
    void TearDown() override {
        // The player is cleared and the composites are shut down and updated before the count is
        // compared, so a composite left behind shows up.
        CompositeSetPlayer(nullptr);
        CompositeTerm();
        CompositeUpdate();
        EXPECT_EQ(CompositeGetCount(), m_count);
        CompositeDataUnload();
        ConstUnload();
        SvcTest::TearDown();
    }
    uint32_t m_count = 0;
};

TEST_F(AvCharEntryTest, TheSummaryIsTheControlledPlayersComposite) {
    const CharCliViewProcs& views = AvCharCliViews();
    // Starts non-zero, so the 0 expected below must come from the failed call.
    uint32_t summary = 0xAA;
    EXPECT_FALSE(views.compositeGetSummary(&summary)); // no controlled player yet
    EXPECT_EQ(summary, 0u);

    comptest::CompDataWriter writer(1);
    writer.Record(0, 0, 0, {});
    comptest::WriteBody(&writer, ENTRY_PROFESSION);
    const comptest::Bytes data = writer.Build();
    ASSERT_TRUE(CompositeDataParse(data.data(), uint32_t(data.size())));
    const uint32_t appearance =
        CharCliAppearanceMake(COMPOSITE_APPEARANCE_PROFESSION, ENTRY_PROFESSION);
    HComposite handle = CompositeCreatePlayer(0, 0, appearance, {0, 0, 0}, nullptr, nullptr);
    ASSERT_NE(handle, nullptr);
    CompositeSetPlayer(handle);
    // The summary is read after this close, so the player must outlive the test's handle.
    HandleClose(handle);
    EXPECT_TRUE(views.compositeGetSummary(&summary));
    EXPECT_EQ(summary, appearance);
}

} // namespace
