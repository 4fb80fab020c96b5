/*
 * Exercises the bounded icon cache, the public icon getters and the composed frame icons. The
 * cache tests run a private cache of three entries with a loader that records its calls and makes
 * real textures. The release tests go through the public functions and a small frame tree. The
 * frame icon tests replace two renderer entries with recording wrappers and compare the sequence
 * of blits. The recorders are static and outlive a test, so they are emptied before they are used.
 */
#include "ui/game/skills/uiicon.h"

#include "base/rtl/handle.h"
#include "base/util/file.h"
#include "event/frame/frame_seams_test_util.h"
#include "event/frame/frameapi.h"
#include "event/frame/frameimagelist.h"
#include "gr/gr_test_util.h"
#include "img/imgfmt.h"
#include "gr/teximage.h"
#include "ui/root/ui_test_util.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace {

// Static, because the cache's LoadProc is a plain function pointer and cannot carry a test's
// state.
struct LoadRec {
    static inline std::vector<std::string> loads;
    // The default equals no key these tests ask for, so loads succeed until a test sets it.
    static inline uint32_t failKey = ~0u;
};

// The image bits are needed only to create the texture and are freed here; the returned texture
// belongs to the caller, in these tests the cache.
HGrTexture SmallTexture() {
    uint8_t** bits = GrImageAlloc(GR_FORMAT_ARGB8888, {4, 4}, 1, nullptr);
    HGrTexture t = GrTextureCreate(bits, GR_FORMAT_ARGB8888, {4, 4}, 1, 0);
    GrImageFree(bits);
    return t;
}

// Records the call before it decides on failure, so failed attempts are counted too. An indexed
// lookup arrives with key 0, so the pair 2, 5 is recorded as "0:2:5".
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
    // The cache is a member and outlives TearDown, so it must be emptied before the base fixture
    // counts the open textures.
    void TearDown() override {
        m_cache.Clear();
        grtest::GrTextureTest::TearDown();
    }
    UiIconCache m_cache{"test", 3, RecLoad};
};

TEST_F(UiIconCacheTest, LeastRecentlyUsedGoesFirstAndEachKeyLoadsOnce) {
    struct Case {
        const char* name;
        std::vector<uint32_t> gets;
        std::vector<uint64_t> keys; // cached afterwards, least recent first
        size_t loads;
    };
    // In the third case the second Get(1) is a hit and moves 1 to the end, giving 2, 3, 1; key 4
    // then drops 2 and leaves 3, 1, 4 after four loads. In the last case key 1 was dropped by 4,
    // so asking for it again is a fifth load and drops 2.
    const Case cases[] = {
        {"fills up", {1, 2, 3}, {1, 2, 3}, 3},
        {"fourth drops the oldest", {1, 2, 3, 4}, {2, 3, 4}, 4},
        {"a hit makes it newest", {1, 2, 3, 1, 4}, {3, 1, 4}, 4},
        {"repeats load once", {7, 7, 7}, {7}, 1},
        {"a dropped key loads again", {1, 2, 3, 4, 1}, {3, 4, 1}, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one cache and one recorder; leftovers would turn expected loads into
        // hits.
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

// Key 0 and index 0 are refused before the loader runs, whatever the parameter is.
TEST_F(UiIconCacheTest, BadKeysAndFailedLoadsCacheNothing) {
    EXPECT_EQ(m_cache.Get(0), nullptr);
    EXPECT_EQ(m_cache.GetIndexed(0, 5), nullptr);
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
    // The cache is full at this point, so making room before a load succeeded would show as a
    // missing key 1.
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
    // First case: 2 x 340 + 5 and 1 x 340 + 345 are both 685. Second case: 12632257 x 340 + 256 is
    // 4294967636, which wraps to 340, the same as 1 x 340 + 0.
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
        // Both entries fit within the maximum of three, so the first pair must still be cached and
        // no third load may happen.
        EXPECT_EQ(m_cache.GetIndexed(c.index1, c.param1), first);
        EXPECT_EQ(LoadRec::loads.size(), 2u);
    }
}

// The second Drop of key 1 proves that the first removed it; key 5 was never cached, which gives
// the same false.
TEST_F(UiIconCacheTest, DropClosesOnlyThatEntry) {
    m_cache.Get(1);
    m_cache.Get(2);
    EXPECT_TRUE(m_cache.Drop(1));
    EXPECT_FALSE(m_cache.Drop(1));
    EXPECT_FALSE(m_cache.Drop(5));
    EXPECT_EQ(m_cache.Keys(), (std::vector<uint64_t>{2}));
}

// Tells what the icon-released broadcast carried.
struct ReleaseRec {
    static inline std::vector<uintptr_t> ids;
    static int Proc(const FrameMsgHdr* hdr, void* param1, void* param2) {
        if (hdr->msgId == UI_MSG_ICON_RELEASED)
            ids.push_back(reinterpret_cast<uintptr_t>(param1));
        // Each message still goes on to the base proc, the recorded one included, so the window
        // behaves as an ordinary frame.
        return FrameCallBaseProc(hdr, param1, param2);
    }
};

class UiIconReleaseTest : public UiInteractiveTest {};

TEST_F(UiIconReleaseTest, ReleaseTellsEveryFrameEvenWhenNotCached) {
    ReleaseRec::ids.clear();
    const uint32_t root = FrameCreate(0, 0, 0, FrameCallBaseProc, nullptr, u"Root");
    FrameRegisterMsg(FrameCreate(root, 0, 1, ReleaseRec::Proc, nullptr, u"Window"),
                     UI_MSG_ICON_RELEASED);
    // Neither id is cached. Only 77 may be heard, since UiIconFree drops without a broadcast.
    UiIconRelease(77);
    UiIconFree(78);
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
    UiIconShutdown();
}

namespace uiicontest {

// What the frame icons blit: the source (a loaded file or an overlay), the destination layer
// and whether it blends.
struct Blit {
    // The file id in decimal, the path when it holds no id, "overlay n" for a cell of the overlay
    // file, or "?" for a source that was not loaded through the recorder.
    std::string source;
    unsigned layer;
    uint32_t blend;
    bool operator==(const Blit&) const = default;
};
// Lets a failed comparison print readable blits, such as "overlay 4->1 blend".
std::ostream& operator<<(std::ostream& os, const Blit& b) {
    return os << b.source << "->" << b.layer << (b.blend ? " blend" : "");
}

// The three raw lists run in parallel: entry i of each describes the same blit, so they are filled
// and cleared together.
struct IconRec {
    static inline std::vector<std::pair<HANDLE, std::string>> loaded;
    static inline std::vector<std::pair<HANDLE, Rect2u>> raw; // dst, src rect
    static inline std::vector<HANDLE> rawSources;
    static inline std::vector<uint32_t> rawBlend;
    static void Reset() {
        loaded.clear();
        raw.clear();
        rawSources.clear();
        rawBlend.clear();
    }
};

class UiIconFrameTest : public UiInteractiveTest {
  protected:
    void SetUp() override {
        UiInteractiveTest::SetUp();
        IconRec::Reset();
        // The table is changed in place, so a copy is kept for TearDown to put back.
        FrameRendererProcs& gr = frametest::TestRenderer();
        m_saved = gr;
        // No file is read: each load gets a solid texture of its own, whose handle later
        // identifies the source of a blit. The lambdas capture nothing and therefore record into
        // statics.
        gr.grTextureLoad = [](const char16_t* path, uint32_t) {
            HANDLE t = FrameHostRenderer()->grTextureCreateSolid(0xFF808080);
            const uint32_t id = ExtractArchiveFileId(path, nullptr);
            std::string name = id ? std::to_string(id) : std::string();
            if (!id)
                for (const char16_t* p = path; *p; ++p)
                    name += char(*p);
            IconRec::loaded.push_back({t, name});
            return t;
        };
        gr.grTextureBlt = [](HANDLE dst, Coord2u pos, HANDLE src, const Rect2u& rect,
                             uint32_t value, uint32_t flags) {
            IconRec::raw.push_back({dst, rect});
            IconRec::rawSources.push_back(src);
            IconRec::rawBlend.push_back(flags);
            return FrameHostRenderer()->grTextureBlt(dst, pos, src, rect, value, flags);
        };
    }
    // The shutdown closes the shared overlays and placeholder, so the next test starts without
    // them; the check that nothing is put in before the overlays exist depends on that.
    void TearDown() override {
        UiIconShutdown();
        frametest::TestRenderer() = m_saved;
        UiInteractiveTest::TearDown();
    }
    // The blits since the last call, named.
    std::vector<Blit> Blits(HANDLE list) {
        std::vector<Blit> out;
        for (size_t i = 0; i < IconRec::raw.size(); ++i) {
            // The search does not stop at a match, so if a handle value was used again after a
            // close, the latest load names it.
            std::string source = "?";
            for (const auto& [t, name] : IconRec::loaded)
                if (t == IconRec::rawSources[i])
                    source = name;
            if (source == std::to_string(UI_ICON_OVERLAY_FILE)) {
                const Rect2u& r = IconRec::raw[i].second;
                // Cells are 56 pixels wide and stand four to a row: a source rectangle at x 0, y
                // 56 gives 0 + 1 x 4, overlay 4.
                source = "overlay " + std::to_string(r.x0 / UI_ICON_SIZE + r.y0 / UI_ICON_SIZE * 4);
            }
            const unsigned layer = IconRec::raw[i].first == IFrameImageListPage(list, 1, 0) ? 1 : 0;
            out.push_back({source, layer, IconRec::rawBlend[i]});
        }
        // The loaded list is kept, because textures loaded once are blitted again in later calls.
        IconRec::raw.clear();
        IconRec::rawSources.clear();
        IconRec::rawBlend.clear();
        return out;
    }
    FrameRendererProcs m_saved{};
};

TEST_F(UiIconFrameTest, FrameIconsComposeTheIconAndItsOverlays) {
    HANDLE list = UiIconCreateImageList(1, 1);
    ASSERT_NE(list, nullptr);
    const uint32_t image = FrameImageListNewImage(list);
    // Nothing is put in before the overlays exist.
    EXPECT_FALSE(UiIconSetFrameIcon(list, image, 0, 0));
    EXPECT_FALSE(UiIconSetFrameIcon(nullptr, image, 0, 0));
    UiIconCreateSkillOverlays();
    UiIconCreateSkillOverlays(); // a second call keeps the first list
    // Two calls but one load: the second call did not fetch the overlay file again.
    EXPECT_EQ(IconRec::loaded.size(), 1u);
    const std::string placeholder = std::to_string(UI_ICON_PLACEHOLDER_FILE);
    struct Case {
        const char* name;
        uint32_t skill, flags;
        std::vector<Blit> blits;
    };
    // The first overlay is put in without blending and so replaces what the previous case left in
    // layer 1; the marks then blend over it, which is why it must come first. An empty slot writes
    // nothing to layer 0.
    const Case cases[] = {
        {"empty slot", 0, 0, {{"overlay 1", 1, 0}}},
        {"placeholder", 0, UI_ICON_FLAG_PLACEHOLDER, {{placeholder, 0, 0}, {"overlay 0", 1, 0}}},
        {"placeholder wins over a skill",
         9,
         UI_ICON_FLAG_PLACEHOLDER,
         {{placeholder, 0, 0}, {"overlay 0", 1, 0}}},
        // The skill has no record here: no icon and no elite mark, only the frame.
        {"skill without a record", 9, 0, {{"overlay 0", 1, 0}}},
        {"both marks, 4 then 3",
         0,
         UI_ICON_FLAG_OVERLAY_3 | UI_ICON_FLAG_OVERLAY_4,
         {{"overlay 1", 1, 0}, {"overlay 4", 1, 1}, {"overlay 3", 1, 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Discards earlier blits so that the comparison sees only those of this case.
        Blits(list);
        EXPECT_TRUE(UiIconSetFrameIcon(list, image, c.skill, c.flags));
        EXPECT_EQ(Blits(list), c.blits);
    }
    // The placeholder loads once.
    size_t placeholders = 0;
    for (const auto& l : IconRec::loaded)
        placeholders += l.second == placeholder;
    // Two cases show the placeholder, so a single load means that it is kept between calls.
    EXPECT_EQ(placeholders, 1u);
    HandleClose(list);
}

TEST_F(UiIconFrameTest, LayerImagesTakeTheFileAndThePlainFrame) {
    UiIconCreateSkillOverlays();
    HANDLE list = UiIconCreateImageList(4, 0);
    const uint32_t image = FrameImageListNewImage(list);
    Blits(list);
    // A null or empty name is refused before any blit, so the image keeps what it showed.
    EXPECT_FALSE(UiIconSetLayerImage(list, image, nullptr));
    EXPECT_FALSE(UiIconSetLayerImage(list, image, u""));
    EXPECT_TRUE(Blits(list).empty());
    EXPECT_TRUE(UiIconSetLayerImage(list, image, u"art.tex"));
    EXPECT_EQ(Blits(list), (std::vector<Blit>{{"art.tex", 0, 0}, {"overlay 0", 1, 0}}));
    HandleClose(list);
}

} // namespace uiicontest

} // namespace
