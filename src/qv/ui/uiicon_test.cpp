/*
 * Checks the icon cache and the public icon functions built on it. The cache tests give a
 * three-entry cache a recording loader, then compare the keys left, the handles returned and the
 * loads made. The release tests run with real frames and watch for the icon-released broadcast.
 * The loader's record is static, so tests reset it before they count.
 */
#include "qv/ui/uiicon.h"

#include "base/rtl/handle.h"
#include "engine/frame/frameapi.h"
#include "engine/gr/gr_test_util.h"
#include "engine/gr/img/imgfmt.h"
#include "engine/gr/teximage.h"
#include "qv/ui/ui_test_util.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Static because the loader is a plain function with no context argument. The default fail key of
// ~0u is one that no test asks for, so loads succeed until a test sets another.
struct LoadRec {
    static inline std::vector<std::string> loads;
    static inline uint32_t failKey = ~0u;
};

// Each call makes a separate texture, so two loads that are both still cached can be told apart by
// their handles.
HGrTexture SmallTexture() {
    uint8_t** bits = GrImageAlloc(GR_FORMAT_ARGB8888, {4, 4}, 1, nullptr);
    HGrTexture t = GrTextureCreate(bits, GR_FORMAT_ARGB8888, {4, 4}, 1, 0);
    GrImageFree(bits);
    return t;
}

// The call is recorded before the failure is decided, so failed loads count too.
HGrTexture RecLoad(uint32_t key, uint32_t index, uint32_t param) {
    LoadRec::loads.push_back(std::to_string(key) + ":" + std::to_string(index) + ":" +
                             std::to_string(param));
    return key == LoadRec::failKey ? nullptr : SmallTexture();
}

// Every texture the caches made is closed by the end (the fixture counts them).
class UiIconCacheTest : public grtest::GrTextureTest {
  protected:
    void SetUp() override {
        grtest::GrTextureTest::SetUp();
        LoadRec::loads.clear();
        LoadRec::failKey = ~0u;
    }
    void TearDown() override {
        // The cache has to give up its textures before the base teardown, because the member
        // itself is destroyed only after TearDown has returned.
        m_cache.Clear();
        grtest::GrTextureTest::TearDown();
    }
    UiIconCache m_cache{"test", 3, RecLoad};
};

// In the third case the second request for 1 is a hit and reorders the cache to 2, 3, 1; key 4
// then evicts 2, leaving 3, 1, 4 after four loads. In the last case 4 evicts 1, so asking for 1
// again costs a fifth load and evicts 2.
TEST_F(UiIconCacheTest, LeastRecentlyUsedGoesFirstAndEachKeyLoadsOnce) {
    struct Case {
        const char* name;
        std::vector<uint32_t> gets;
        std::vector<uint64_t> keys; // cached afterwards, least recent first
        size_t loads;
    };
    const Case cases[] = {
        {"fills up", {1, 2, 3}, {1, 2, 3}, 3},
        {"fourth drops the oldest", {1, 2, 3, 4}, {2, 3, 4}, 4},
        {"a hit makes it newest", {1, 2, 3, 1, 4}, {3, 1, 4}, 4},
        {"repeats load once", {7, 7, 7}, {7}, 1},
        {"a dropped key loads again", {1, 2, 3, 4, 1}, {3, 4, 1}, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one cache, so each starts from an empty one with no loads recorded.
        m_cache.Clear();
        LoadRec::loads.clear();
        for (uint32_t key : c.gets)
            ASSERT_NE(m_cache.Get(key), nullptr);
        EXPECT_EQ(m_cache.Keys(), c.keys);
        EXPECT_EQ(LoadRec::loads.size(), c.loads);
    }
}

TEST_F(UiIconCacheTest, AHitAnswersTheCachedTexture) {
    HGrTexture first = m_cache.Get(4);
    m_cache.Get(5);
    EXPECT_EQ(m_cache.Get(4), first);
}

TEST_F(UiIconCacheTest, BadKeysAndFailedLoadsCacheNothing) {
    EXPECT_EQ(m_cache.Get(0), nullptr);
    EXPECT_EQ(m_cache.GetIndexed(0, 5), nullptr);
    // Zero is refused before the loader is reached, for plain and indexed keys alike.
    EXPECT_TRUE(LoadRec::loads.empty());
    LoadRec::failKey = 9;
    EXPECT_EQ(m_cache.Get(9), nullptr);
    EXPECT_EQ(m_cache.Get(9), nullptr);
    EXPECT_EQ(LoadRec::loads.size(), 2u); // tried again, not cached
    EXPECT_EQ(m_cache.Count(), 0u);
    // A failed load never pushes out a good entry.
    m_cache.Get(1);
    m_cache.Get(2);
    m_cache.Get(3);
    // The cache is full here, so evicting before loading would have lost key 1.
    EXPECT_EQ(m_cache.Get(9), nullptr);
    EXPECT_EQ(m_cache.Keys(), (std::vector<uint64_t>{1, 2, 3}));
}

TEST_F(UiIconCacheTest, IndexedLookupsKeepEachIndexAndParameterApart) {
    // Pairs whose param + index x 340 agree (also after wrapping at 2^32) are still distinct
    // icons; a repeated pair is a hit.
    struct Case {
        const char* name;
        uint32_t index1, param1, index2, param2;
    };
    // A key made as param + index x 340 would clash in both rows. In the first, 5 + 680 and 345 +
    // 340 are both 685. In the second, 12632257 x 340 is 84 past 2^32, and 84 + 256 equals the 340
    // of index 1 with parameter 0.
    const Case cases[] = {
        {"parameter past the stride", 2, 5, 1, 345},
        {"index that wraps", 1, 0, 12632257, 256},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_cache.Clear();
        LoadRec::loads.clear();
        HGrTexture first = m_cache.GetIndexed(c.index1, c.param1);
        HGrTexture second = m_cache.GetIndexed(c.index2, c.param2);
        ASSERT_NE(first, nullptr);
        ASSERT_NE(second, nullptr);
        EXPECT_NE(first, second);
        EXPECT_EQ(LoadRec::loads.size(), 2u);
        // Asking for the first pair again must give the same handle with the count still at 2,
        // which shows that the pair was a hit.
        EXPECT_EQ(m_cache.GetIndexed(c.index1, c.param1), first);
        EXPECT_EQ(LoadRec::loads.size(), 2u);
    }
}

TEST_F(UiIconCacheTest, DropClosesOnlyThatEntry) {
    m_cache.Get(1);
    m_cache.Get(2);
    EXPECT_TRUE(m_cache.Drop(1));
    // A second drop of the same key and a drop of a key never cached both report false and leave
    // key 2 in place.
    EXPECT_FALSE(m_cache.Drop(1));
    EXPECT_FALSE(m_cache.Drop(5));
    EXPECT_EQ(m_cache.Keys(), (std::vector<uint64_t>{2}));
}

// Tells what the icon-released broadcast carried.
struct ReleaseRec {
    static inline std::vector<uintptr_t> ids;
    // Passes each message on to the base after recording, so the frame otherwise behaves as a
    // plain one.
    static int Proc(const FrameMsgHdr* hdr, void* param1, void* param2) {
        if (hdr->msgId == UI_MSG_ICON_RELEASED)
            ids.push_back(reinterpret_cast<uintptr_t>(param1));
        return FrameCallBaseProc(hdr, param1, param2);
    }
};

class UiIconReleaseTest : public UiInteractiveTest {};

TEST_F(UiIconReleaseTest, ReleaseTellsEveryFrameEvenWhenNotCached) {
    ReleaseRec::ids.clear();
    const uint32_t root = FrameCreate(0, 0, 0, FrameCallBaseProc, nullptr, u"Root");
    // The listening frame is a child that registers for the message, so the broadcast has to reach
    // beyond the root.
    FrameRegisterMsg(FrameCreate(root, 0, 1, ReleaseRec::Proc, nullptr, u"Window"),
                     UI_MSG_ICON_RELEASED);
    UiIconRelease(77);
    UiIconFree(78);
    // Neither id was cached. Only 77 appears, because UiIconFree drops without broadcasting.
    EXPECT_EQ(ReleaseRec::ids, (std::vector<uintptr_t>{77}));
    FrameDestroy(root);
}

TEST_F(UiIconReleaseTest, PublicGettersRefuseZeroAndMissingRecords) {
    EXPECT_EQ(UiIconGetItemIcon(0), nullptr);
    EXPECT_EQ(UiIconGetPvpIcon(0, 3), nullptr);
    EXPECT_EQ(UiIconGetUnlockIcon(0), nullptr);
    // No constant tables are loaded: the records are missing and nothing is cached.
    EXPECT_EQ(UiIconGetPvpIcon(400, 3), nullptr);
    EXPECT_EQ(UiIconGetUnlockIcon(400), nullptr);
    // The caches behind the public getters are static and outlive the test, so they are emptied
    // explicitly.
    UiIconShutdown();
}

} // namespace
