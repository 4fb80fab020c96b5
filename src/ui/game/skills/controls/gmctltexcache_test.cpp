/*
 * Runs the cache against fake textures, so that loads, conversions and lifetimes can be counted
 * without a renderer. The procs in s_procs log the loaded ids in s_loaded, and FakeTexture keeps
 * s_live at the number of objects alive. The fixture resets both before a test and afterwards
 * empties the cache and expects s_live to be 0, so a test must release its references and close
 * its handles before it ends.
 */
#include "ui/game/skills/controls/gmctltexcache.h"

#include "base/rtl/handle.h"

#include <gtest/gtest.h>

#include <vector>

namespace {
namespace gmctltexcachetest {

constexpr uint32_t TEST_KEY = HANDLE_KEY('t', 'e', 's', 't');
int s_live = 0;
std::vector<uint32_t> s_loaded;

// A texture stand-in that remembers its file id and its format.
class FakeTexture : public CRefObject {
  public:
    FakeTexture(uint32_t id, uint32_t fmt) : fileId(id), format(fmt) { ++s_live; }
    ~FakeTexture() override { --s_live; }
    uint32_t fileId, format;
};


HGrTexture Make(uint32_t fileId, uint32_t format) {
    return HandleCreate(new FakeTexture(fileId, format), "HGrTexture",
                        TEST_KEY, nullptr, nullptr);
}

const GmCtlTextureCacheProcs s_procs = {
    .Load =
        [](uint32_t fileId) {
            // Logged on every call, so a second load of a shared id would show up as a second
            // entry.
            s_loaded.push_back(fileId);
            return Make(fileId, 0);
        },
    .Convert =
        [](HGrTexture loaded, const GmCtlTextureConversion& c) {
            auto* t = static_cast<FakeTexture*>(HandleGetObject(loaded, TEST_KEY));
            // The file id is read from the loaded object before its handle is closed. Like the
            // real conversion, this one consumes its input.
            HGrTexture converted = Make(t->fileId, c.format);
            HandleClose(loaded);
            return converted;
        },
};

uint32_t FormatOf(HGrTexture texture) {
    return static_cast<FakeTexture*>(HandleGetObject(texture, TEST_KEY))->format;
}

class GmCtlTextureCacheTest : public ::testing::Test {
  protected:
    void SetUp() override {
        s_live = 0;
        s_loaded.clear();
    }
    void TearDown() override {
        // Trim(0) drops what is unreferenced; Clear then asserts if a test left a reference
        // behind. A handle left open keeps its object alive and shows in s_live.
        m_cache.Trim(0);
        m_cache.Clear();
        EXPECT_EQ(s_live, 0);
    }
    GmCtlTextureCache m_cache{&s_procs};
};

} // namespace gmctltexcachetest
} // namespace

using namespace gmctltexcachetest;

TEST_F(GmCtlTextureCacheTest, SharesOneTexturePerFileAndCountsHolders) {
    HGrTexture a = nullptr, b = nullptr;
    m_cache.Acquire(10, &a);
    m_cache.Acquire(10, &b);
    m_cache.Acquire(10, nullptr);
    EXPECT_EQ(HandleGetObject(a, TEST_KEY), HandleGetObject(b, TEST_KEY));
    EXPECT_EQ(s_loaded, std::vector<uint32_t>{10});
    EXPECT_EQ(m_cache.References(10), 3u);
    HGrTexture c = nullptr;
    m_cache.Get(10, &c);
    EXPECT_EQ(m_cache.References(10), 3u);
    for (int i = 0; i < 3; ++i)
        m_cache.Release(10);
    EXPECT_TRUE(m_cache.Has(10)); // unreferenced textures stay cached
    m_cache.Preload(11);
    EXPECT_EQ(m_cache.References(11), 0u);
    EXPECT_EQ(m_cache.Count(), 2u);
    HandleClose(a);
    HandleClose(b);
    HandleClose(c);
}

TEST_F(GmCtlTextureCacheTest, TrimFreesLeastRecentlyAcquiredUnreferencedFirst) {
    // 150 records, every other one of the first 160 ids referenced until 80 are.
    uint32_t referenced = 0;
    for (uint32_t id = 1; id <= 150; ++id) {
        // The 70 even ids up to 140 and the ten ids 141 to 150 make 80. The 70 odd ids from 1 to
        // 139 are released again and stay cached with no references.
        const bool keep = referenced < 80 && (id % 2 == 0 || id > 140);
        m_cache.Acquire(id, nullptr);
        if (keep)
            ++referenced;
        else
            m_cache.Release(id);
    }
    ASSERT_EQ(referenced, 80u);
    // Acquire with a handle moves a record to the recent end; without it, nothing moves.
    HGrTexture t = nullptr;
    m_cache.Acquire(1, &t);
    m_cache.Release(1);
    // 50 of the 150 records must go. Id 1 has moved to the recent end, so the odd ids 3 to 101 are
    // freed, and 20 unreferenced records remain beside the 80 referenced ones.
    m_cache.Trim(100);
    EXPECT_EQ(m_cache.Count(), 100u);
    EXPECT_TRUE(m_cache.Has(1)); // recently acquired: kept
    EXPECT_FALSE(m_cache.Has(3));
    for (uint32_t id = 2; id <= 150; ++id)
        if (m_cache.References(id)) {
            EXPECT_TRUE(m_cache.Has(id)) << id;
        }
    m_cache.Trim(10); // only referenced ones left beyond the unreferenced
    EXPECT_EQ(m_cache.Count(), 80u);
    m_cache.Trim(200);
    EXPECT_EQ(m_cache.Count(), 80u);
    for (uint32_t id = 1; id <= 150; ++id)
        while (m_cache.References(id))
            m_cache.Release(id);
    HandleClose(t);
}

TEST_F(GmCtlTextureCacheTest, ConversionAppliesToLaterLoadsOnly) {
    const GmCtlTextureConversion dxt1 = {15, 64, 64};
    m_cache.SetConversion(&dxt1);
    HGrTexture a = nullptr, b = nullptr;
    m_cache.Acquire(1, &a);
    // The record of id 1 keeps its converted format 15; id 2 is loaded after this and keeps the
    // loader's format 0.
    m_cache.SetConversion(nullptr);
    m_cache.Acquire(2, &b);
    EXPECT_EQ(FormatOf(a), 15u);
    EXPECT_EQ(FormatOf(b), 0u);
    m_cache.Release(1);
    m_cache.Release(2);
    HandleClose(a);
    HandleClose(b);
}
