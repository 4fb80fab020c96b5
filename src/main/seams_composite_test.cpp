// The composite layer's start-up as the assembly installs it: the data file read from the
// archive, or an empty catalogue when the archive lacks it.
#include "main/seams_composite.h"

#include "composite/composite_test_util.h"
#include "composite/data/compdata.h"
#include "tests/composite/compdata_writer.h"

#include <gtest/gtest.h>

namespace {

TEST(CompositeSeamTest, StartUpReadsTheDataFileFromTheArchive) {
    struct Case {
        bool present;
        uint32_t records, races;
    } cases[] = {{true, 5, 2}, {false, 0, 0}};
    for (const Case& c : cases) {
        comptest::ScratchArchive archive;
        archive.Open();
        if (c.present)
            comptest::ScratchArchive::Write(COMPOSITE_DATA_FILE_ID, comptest::SmallCompData());
        MainCompositeDefaults().CompositePreloadData();
        uint32_t count = 99;
        CompositeDataGetItems(&count);
        EXPECT_EQ(count, c.records) << c.present;
        EXPECT_EQ(CompositeDataGetRaceCount(), c.races) << c.present;
        MainCompositeDefaults().CompositeTerm();
        CompositeDataUnload();
        archive.Close();
    }
}

} // namespace
