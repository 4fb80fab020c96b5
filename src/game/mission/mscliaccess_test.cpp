#include "game/mission/mscliaccess.h"

#include <gtest/gtest.h>

#include "net/cli/gcaccount.h"
#include "net/gamelib/gmterritory.h"

namespace {

struct ChapterAccessCase {
    const char* name;
    uint64_t accessA;
    uint64_t accessB;
    uint32_t accountKind;
    uint32_t mask;
};

TEST(MissionCliChapterAccessTest, MaskFollowsTheWidenedAccessMasks) {
    constexpr uint64_t ALL_CHAPTERS = 1ull << 62;
    const ChapterAccessCase cases[] = {
        {"nothing owned", 0, 0, 0, 0},
        {"first chapter", 0x1, 0, 0, 0x2},
        {"second and third", 0x6, 0, 0, 0xC},
        {"fourth from the second mask", 0, 1ull << 17, 0, 0x10},
        {"other bits open no chapter", 0xFFFFFFF8ull & ~ALL_CHAPTERS, 0xFFFDFFFFull, 0, 0},
        {"all chapters", ALL_CHAPTERS, 0, 0, 0x1E},
        // Kinds 10 and 12 widen to the first and third chapters only.
        {"all chapters, kind 12", ALL_CHAPTERS, 0, 12, 0xA},
    };
    for (const ChapterAccessCase& c : cases) {
        uint64_t a = c.accessA, b = c.accessB;
        GmAccountAccessExpand(&a, &b, c.accountKind);
        EXPECT_EQ(MissionCliChapterAccessFromMasks(a, b), c.mask) << c.name;
    }
}

TEST(MissionCliChapterAccessTest, NoAccountPlaysNoChapter) {
    GcAccountResetForTest();
    MissionCliResetChapterAccess();
    EXPECT_EQ(MissionCliGetChapterAccess(), 0u);
    EXPECT_EQ(MissionCliGetPvpChapterAccess(), 0u);
    MissionCliResetChapterAccess();
}

} // namespace
