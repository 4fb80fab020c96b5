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
    uint32_t pvpMask;
};

// Bit 0 is the chapter of the core professions, open with any other; a chapter's PvP access
// is the bit the widening grants beside the chapter's own.
TEST(MissionCliChapterAccessTest, MasksFollowTheWidenedAccessMasks) {
    constexpr uint64_t ALL_CHAPTERS = 1ull << 62;
    const ChapterAccessCase cases[] = {
        {"nothing owned", 0, 0, 0, 0, 0},
        {"first chapter", 0x1, 0, 0, 0x3, 0},
        {"second and third", 0x6, 0, 0, 0xD, 0},
        {"fourth from the second mask", 0, 1ull << 17, 0, 0x11, 0},
        {"PvP of the first and third", 0x28, 0, 0, 0, 0xB},
        {"PvP of the second", 0x10, 0, 0, 0, 0x5},
        {"PvP of the fourth", 0, 1ull << 32, 0, 0, 0x11},
        {"other bits open no chapter", 0xFFFFFFC0ull & ~ALL_CHAPTERS, 0xFFFFFFFEFFFDFFFFull, 0, 0,
         0},
        {"all chapters", ALL_CHAPTERS, 0, 0, 0x1F, 0x1F},
        // Kinds 10 and 12 widen to the first and third chapters only.
        {"all chapters, kind 12", ALL_CHAPTERS, 0, 12, 0xB, 0xB},
    };
    for (const ChapterAccessCase& c : cases) {
        uint64_t a = c.accessA, b = c.accessB;
        GmAccountAccessExpand(&a, &b, c.accountKind);
        EXPECT_EQ(MissionCliChapterAccessFromMasks(a, b), c.mask) << c.name;
        EXPECT_EQ(MissionCliPvpChapterAccessFromMasks(a, b), c.pvpMask) << c.name;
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
