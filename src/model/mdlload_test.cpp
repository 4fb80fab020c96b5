/*
 * Loads model files through ModelLoadFile from an in-memory disk and checks what stays in the
 * cache, what is logged and what is read again. Files reach the loader in two ways: Put writes a
 * stream of one numbered file in an archive, and SetFile places a whole file at a path. The
 * fixture replaces the millisecond clock, so expiry depends only on s_now, and it empties the
 * process-wide cache after each test. Within a test, a file name must be new or the cache shut
 * down first, or the load returns the halves already cached.
 */
#include "model/mdlload.h"

#include "base/rtl/log.h"
#include "base/rtl/osprocs_test_util.h"
#include "base/rtl/str.h"
#include "base/rtl/time.h"
#include "base/util/exefile.h"
#include "tests/archive/archive_fixture.h"
#include "tests/model/mdl_writer.h"
#include "tests/model/mem_disk.h"

#include "tests/model/log_capture.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

using namespace mdltest;

namespace {

// Cleared before a case whose messages are counted, so that its counts start from nothing.
std::vector<std::u16string>& s_log = mdltest::LogCapture::Lines();

// The time in milliseconds that the loader sees. Tests move it by hand, so an expiry can be
// checked to the exact millisecond without sleeping.
uint32_t s_now = 1000;
uint32_t FakeClock() {
    return s_now;
}

// The log messages expected below spell this id as '0x000345', so changing it means changing those
// strings too.
constexpr uint32_t MODEL_ID = 0x345;

Buf TexNames() {
    return NameList({u"a.tex"});
}

// A compact stored model with one static bone and one sequence (id 4).
Buf CompactModel() {
    Buf skel = CompactSkeletonHeader(0x10, 1, 1);
    // Sequence id 4 differs from the 7 that MinimalSkeleton carries, so a test can tell from the
    // id alone which form a loaded skeleton came from.
    skel.U32(0).F32(1).F32(2).F32(3).Add(CompactBones(1)).Add(CompactSequence(4, 0, 9));
    return Container(2, {{MODEL_CHUNK_COMPACT_GEOMETRY, CompactGeometryHeader(0)},
                         {MODEL_CHUNK_COMPACT_SKELETON, skel}});
}

// The skeleton is the caller's, so a test can damage that chunk while the geometry and its texture
// names stay well formed.
Buf FullModel(const Buf& skeleton) {
    return Container(2, {{MODEL_CHUNK_GEOMETRY, MinimalGeometry()},
                         {MODEL_CHUNK_TEXTURE_NAMES, TexNames()},
                         {MODEL_CHUNK_SKELETON, skeleton}});
}

class MdlLoadTest : public ::testing::Test {
  protected:
    mdltest::MemDiskScope m_disk;
    mdltest::LogCapture m_logCapture;
    void SetUp() override {
        s_log.clear();
        s_now = 1000;
        // Replaced before anything is loaded, so that every expiry stamp is counted from s_now and
        // not from real time.
        BaseOsTestChange(&BaseOsProcs::ms, FakeClock);
        m_archive =
            ArchiveOpen(u"/mem/data.qv", FILE_OPEN_READ | FILE_OPEN_WRITE, nullptr, nullptr);
        ASSERT_NE(m_archive, nullptr);
        // Put and ModelLoadFile name no archive; they find the file through this default.
        FileSetDefaultArchive(m_archive);
        FileIdToPath(MODEL_ID, m_name);
    }
    void TearDown() override {
        // A half left behind would answer the next test's load of the same name with this test's
        // data, so the cache is emptied while the archive is still open.
        ModelLoadShutdown();
        EXPECT_EQ(ModelDataCount(), 0u);
        // The default is taken away before its handle is closed, so it does not go on naming a
        // closed archive.
        FileSetDefaultArchive(nullptr);
        HandleClose(m_archive);
        BaseOsTestRestore();
    }
    // Writes one stream of MODEL_ID and closes it before the caller loads. A failed assertion in
    // here leaves only this helper, not the test that called it.
    void Put(uint8_t stream, const Buf& bytes) {
        HFile f = FileOpenById(nullptr, MODEL_ID, stream, FILE_OPEN_WRITE, nullptr);
        ASSERT_NE(f, nullptr);
        FileWrite(f, bytes.data(), uint32_t(bytes.size()));
        HandleClose(f);
    }

    HArchive m_archive = nullptr;
    char16_t m_name[FILE_ID_PATH_CHARS];
};

} // namespace

TEST_F(MdlLoadTest, SameNameTwiceSharesHalvesAndReadsOnce) {
    Put(MODEL_STREAM_FULL, FullModel(MinimalSkeleton()));
    ModelGeometry* g = nullptr;
    ModelSkeleton* s = nullptr;
    ModelLoadFile(m_name, &g, &s, nullptr);
    ASSERT_TRUE(g && s);
    EXPECT_TRUE(g->IsLoaded());
    EXPECT_EQ(g->m_file.geosets.Count(), 1u);
    EXPECT_EQ(g->m_textureNames.Count(), 1u);
    // The name was made from a file id. Models named by a disk path have this flag set, as the
    // impostor test checks.
    EXPECT_FALSE(g->m_geometryFlags & MODEL_GEOMETRY_FLAG_FROM_PATH);
    ASSERT_EQ(s->SeqCount(), 1u);
    EXPECT_EQ(s->m_seqs[0].id, 7u);
    EXPECT_EQ(s->m_seqs[0].end, 1000u);
    // One sequence and one static bone: nothing moves.
    EXPECT_FALSE(s->m_skeletonFlags & MODEL_SKELETON_FLAG_ANIMATED);

    // The file is gone: a second load must come from the cache.
    ASSERT_TRUE(ArchiveDeleteFile(m_archive, MODEL_ID));
    ModelGeometry* g2 = nullptr;
    ModelSkeleton* s2 = nullptr;
    ModelLoadFile(m_name, &g2, &s2, nullptr);
    EXPECT_EQ(g2, g);
    EXPECT_EQ(s2, s);
    // One geometry and one skeleton: the second load returned the same objects and made no others.
    EXPECT_EQ(ModelDataCount(), 2u);
    EXPECT_EQ(mdltest::LogCapture::Count(u"could not be opened"), 0);
}

// Only the compact stream exists, so opening the full form has to expand it first. Sequence id 4
// proves where the data came from, and the last check shows that the expanded form was stored in
// the archive. The file handle handed out belongs to the caller, who closes it.
TEST_F(MdlLoadTest, MissingFullFormIsExpandedFromCompactForm) {
    Put(MODEL_STREAM_COMPACT, CompactModel());
    ModelSkeleton* s = nullptr;
    HFile file = nullptr;
    ModelLoadFile(m_name, nullptr, &s, &file);
    ASSERT_NE(file, nullptr);
    HandleClose(file);
    ASSERT_EQ(s->SeqCount(), 1u);
    EXPECT_EQ(s->m_seqs[0].id, 4u);
    EXPECT_TRUE(ArchiveFileExists(m_archive, MODEL_ID, MODEL_STREAM_FULL));
}

// Both streams exist, but the full one has its sequence count set to 0. The first parse fails with
// (8), the compact form is expanded over it, and the second parse finds id 4 instead of 7. Each
// message appears once, so there is one failure and one retry.
TEST_F(MdlLoadTest, CorruptSkeletonIsExpandedAgainAndReparsed) {
    Put(MODEL_STREAM_COMPACT, CompactModel());
    Buf bad = MinimalSkeleton();
    bad.Set32(24, 0); // no sequences
    Put(MODEL_STREAM_FULL, FullModel(bad));
    ModelSkeleton* s = nullptr;
    ModelLoadFile(m_name, nullptr, &s, nullptr);
    EXPECT_EQ(mdltest::LogCapture::Count(u"Model: load failed on '0x000345' (8)"), 1);
    EXPECT_EQ(mdltest::LogCapture::Count(u"Model: rebloating '0x000345'"), 1);
    ASSERT_EQ(s->SeqCount(), 1u);
    EXPECT_EQ(s->m_seqs[0].id, 4u);
}

// There is no compact stream to fall back on, so each failure is final. The caller still gets a
// geometry object, empty and cached, and a second load returns it without reading or logging
// again.
TEST_F(MdlLoadTest, FailuresAreLoggedOnceAndLeaveEmptyCachedHalves) {
    struct Case {
        const char* what;
        Buf stream2; // empty: no file
        const char16_t* message;
    } cases[] = {
        {"no file", Buf{}, u"Model: file '0x000345' could not be opened"},
        {"wrong container", Container(3, {{MODEL_CHUNK_GEOMETRY, MinimalGeometry()}}),
         u"Model: invalid model file '0x000345'"},
        {"bad version", Container(2, {{MODEL_CHUNK_GEOMETRY, Buf().U32(37).Zero(80)}}),
         u"Model: load failed on '0x000345' (6)"},
        {"geometry too short", Container(2, {{MODEL_CHUNK_GEOMETRY, Buf().U32(38).Zero(10)}}),
         u"Model: load failed on '0x000345' (3)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Removes what the previous case wrote. An empty buffer then means that no file exists at
        // all.
        ArchiveDeleteFile(m_archive, MODEL_ID);
        if (c.stream2.size())
            Put(MODEL_STREAM_FULL, c.stream2);
        s_log.clear();
        ModelGeometry* g = nullptr;
        ModelLoadFile(m_name, &g, nullptr, nullptr);
        ASSERT_NE(g, nullptr);
        EXPECT_FALSE(g->IsLoaded());
        EXPECT_EQ(mdltest::LogCapture::Count(c.message), 1);
        // Not retried.
        ModelGeometry* again = nullptr;
        ModelLoadFile(m_name, &again, nullptr, nullptr);
        EXPECT_EQ(again, g);
        EXPECT_EQ(mdltest::LogCapture::Count(c.message), 1);
        // Without this the next case would get the cached empty half back and its own file would
        // never be read.
        ModelLoadShutdown();
    }
}

// Loading takes no hold, so the test acquires both halves itself. g is released at 1000 and
// expires at 1125; s is released at 1060 and expires at 1185. The purge at 1124 keeps both and the
// one at 1125 destroys g, so a half goes as soon as the clock equals its expiry.
TEST_F(MdlLoadTest, UnusedHalvesWaitTheirExpiryAndRevive) {
    Put(MODEL_STREAM_FULL, FullModel(MinimalSkeleton()));
    ModelGeometry* g = nullptr;
    ModelSkeleton* s = nullptr;
    ModelLoadFile(m_name, &g, &s, nullptr);
    ModelAcquireData(g);
    ModelAcquireData(s);
    ModelReleaseData(g, false);
    s_now += 60;
    ModelReleaseData(s, false);
    s_now += 64; // g expires at 1125
    ModelPurgeUnused();
    EXPECT_EQ(ModelDataCount(), 2u);
    s_now += 1;
    ModelPurgeUnused();
    EXPECT_EQ(ModelDataCount(), 1u);
    // Revived before its expiry, s survives a later purge.
    ModelSkeleton* s2 = nullptr;
    ModelLoadFile(m_name, nullptr, &s2, nullptr);
    EXPECT_EQ(s2, s);
    // The new hold takes s off the waiting list, so the purge at 2125, long after 1185, leaves it
    // alone.
    ModelAcquireData(s);
    s_now += 1000;
    ModelPurgeUnused();
    EXPECT_EQ(ModelDataCount(), 1u);
    // With now set, the half is destroyed at once instead of waiting 125 ms.
    ModelReleaseData(s, true);
    EXPECT_EQ(ModelDataCount(), 0u);
}

// 0xFFFFFFF0 plus 125 wraps to 0x6D. At 0x10 only 32 ms have passed and the skeleton must stay; at
// 0x6D the full 125 have passed and it must go.
TEST_F(MdlLoadTest, ExpiryComparesAcrossClockWrap) {
    Put(MODEL_STREAM_FULL, FullModel(MinimalSkeleton()));
    s_now = 0xFFFFFFF0u;
    ModelSkeleton* s = nullptr;
    ModelLoadFile(m_name, nullptr, &s, nullptr);
    ModelAcquireData(s);
    ModelReleaseData(s, false); // expires at 0x6D after the wrap
    s_now = 0x10;
    ModelPurgeUnused();
    EXPECT_EQ(ModelDataCount(), 1u);
    s_now = 0x6D;
    ModelPurgeUnused();
    EXPECT_EQ(ModelDataCount(), 0u);
}

// Both conditions must hold: 299 indices are too few, 300 are enough with a top of 50, and the
// same 300 fail with a top of 1.5.
TEST_F(MdlLoadTest, ImpostorNeedsEnoughIndicesAndHeight) {
    struct Case {
        uint32_t level2Indices;
        float top;
        bool impostor;
    } cases[] = {{299, 50, false}, {300, 50, true}, {300, 1.5f, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.level2Indices);
        Buf geo = GeometryHeader();
        geo.Set8(GH_LAYERED, 1);
        geo.Set8(GH_STAGES, 1);
        geo.Set32(GH_GEOSETS, 1);
        geo.Add(LayeredBlock({Layered{}}, false));
        Geoset gs;
        gs.indices.assign(c.level2Indices, 0);
        geo.Add(GeosetRecord(gs));
        Buf skel = SkeletonHeader(1, 1);
        skel.Set32(8, 0x2); // impostors allowed
        skel.Set32(20, 1);  // one bound record
        skel.U32(0).F32(10).F32(c.top).F32(0);
        skel.Zero(16).Add(BoneRecord({})).Add(SequenceRecord(0, 7, 0, 1000));
        // 300 indices occur twice, so the flat case gets an extra letter. With one shared name,
        // the third load would return the second case's halves from the cache.
        const std::string path =
            "/mem/imp" + std::to_string(c.level2Indices) + (c.top < 2 ? "f" : "") + ".mdl";
        archtest::SetFile(path, Container(2, {{MODEL_CHUNK_GEOMETRY, geo},
                                              {MODEL_CHUNK_TEXTURE_NAMES, TexNames()},
                                              {MODEL_CHUNK_SKELETON, skel}})
                                    .b);
        std::u16string name(path.begin(), path.end());
        ModelGeometry* g = nullptr;
        ModelSkeleton* s = nullptr;
        ModelLoadFile(name.c_str(), &g, &s, nullptr);
        ASSERT_TRUE(g->IsLoaded());
        EXPECT_TRUE(g->m_geometryFlags & MODEL_GEOMETRY_FLAG_FROM_PATH);
        EXPECT_EQ((s->m_skeletonFlags & MODEL_SKELETON_FLAG_IMPOSTOR) != 0, c.impostor);
    }
}

// The lineage is named without a folder and is looked for in the folder of the model naming it.
// The skeleton holds its lineage once by itself, and the two lineage sequences are not merged into
// its own count, which stays 1.
TEST_F(MdlLoadTest, LineageNamesResolveBesideTheModelFile) {
    archtest::SetFile(
        "/mem/models/lin.mdl",
        Container(2, {{MODEL_CHUNK_SKELETON, FullSkeleton(1, {}, {{3, 0, 0}, {5, 0, 0}})}}).b);
    archtest::SetFile("/mem/models/main.mdl",
                      Container(2, {{MODEL_CHUNK_SKELETON, MinimalSkeleton()},
                                    {MODEL_CHUNK_LINEAGE_NAMES, NameList({u"lin.mdl"})}})
                          .b);
    ModelSkeleton* s = nullptr;
    ModelLoadFile(u"/mem/models/main.mdl", nullptr, &s, nullptr);
    ASSERT_EQ(s->m_lineage.Count(), 1u);
    ASSERT_NE(s->m_lineage[0], nullptr);
    EXPECT_EQ(StrCmp(s->m_lineage[0]->m_name, u"/mem/models/lin.mdl"), 0);
    EXPECT_EQ(s->m_lineage[0]->SeqCount(), 2u);
    EXPECT_EQ(s->m_lineage[0]->m_instanceCount, 1u);
    EXPECT_EQ(s->SeqCount(), 1u);
}

// A refused lineage empties the whole skeleton: its own valid sequence is dropped too, yet the
// caller still gets an object. The error count is a minimum because a failed load may be tried
// again and log once more.
TEST_F(MdlLoadTest, BadLineagesAreRefusedNotFatal) {
    // An absolute name, a lineage without sequences and a lineage naming its own model.
    archtest::SetFile("/mem/m/empty.mdl",
                      Container(2, {{MODEL_CHUNK_SKELETON, Buf().U32(38).Zero(2)}}).b);
    archtest::SetFile("/mem/m/abs.mdl",
                      Container(2, {{MODEL_CHUNK_SKELETON, MinimalSkeleton()},
                                    {MODEL_CHUNK_LINEAGE_NAMES, NameList({u"/etc/x.mdl"})}})
                          .b);
    archtest::SetFile("/mem/m/noseq.mdl",
                      Container(2, {{MODEL_CHUNK_SKELETON, MinimalSkeleton()},
                                    {MODEL_CHUNK_LINEAGE_NAMES, NameList({u"empty.mdl"})}})
                          .b);
    archtest::SetFile("/mem/m/loop.mdl",
                      Container(2, {{MODEL_CHUNK_SKELETON, MinimalSkeleton()},
                                    {MODEL_CHUNK_LINEAGE_NAMES, NameList({u"loop.mdl"})}})
                          .b);
    for (const char16_t* name : {u"/mem/m/abs.mdl", u"/mem/m/noseq.mdl", u"/mem/m/loop.mdl"}) {
        SCOPED_TRACE(std::string(name, name + StrLen(name)));
        s_log.clear();
        ModelSkeleton* s = nullptr;
        ModelLoadFile(name, nullptr, &s, nullptr);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->SeqCount(), 0u);
        EXPECT_GE(mdltest::LogCapture::Count(u"(2)"), 1);
    }
}

// Each file names the next as its lineage. A failing chain is refused level by level, and
// every level retries once, so without a depth bound a long chain takes 2^length loads.
TEST_F(MdlLoadTest, LineageChainsAreFollowedOnlySoDeep) {
    // length counts links, so there are length + 1 files. Eight links load; nine are refused
    // although the last file is good, so only the depth can be the reason. The 40-link chain with
    // a bad end would not finish in reasonable time without the bound.
    struct Case {
        int length;
        bool lastHasSequences;
        uint32_t firstSequences;
    } cases[] = {{3, true, 1}, {8, true, 1}, {9, true, 0}, {40, false, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        // Each length has its own folder, since halves from earlier cases are still cached under
        // their full names.
        const std::string dir = "/mem/chain" + std::to_string(c.length) + "/";
        for (int i = 0; i <= c.length; ++i) {
            const std::string next = "c" + std::to_string(i + 1) + ".mdl";
            const std::u16string next16(next.begin(), next.end());
            Buf file =
                i < c.length         ? Container(2, {{MODEL_CHUNK_SKELETON, MinimalSkeleton()},
                                                     {MODEL_CHUNK_LINEAGE_NAMES, NameList({next16})}})
                : c.lastHasSequences ? Container(2, {{MODEL_CHUNK_SKELETON, MinimalSkeleton()}})
                                     : Container(2, {{MODEL_CHUNK_SKELETON, Buf().U32(38)}});
            archtest::SetFile(dir + "c" + std::to_string(i) + ".mdl", file.b);
        }
        const std::string first = dir + "c0.mdl";
        const std::u16string first16(first.begin(), first.end());
        ModelSkeleton* s = nullptr;
        ModelLoadFile(first16.c_str(), nullptr, &s, nullptr);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->SeqCount(), c.firstSequences);
    }
}

// Hostile files: a load logs and keeps empty halves, never more.
TEST_F(MdlLoadTest, CorruptFilesLoadSafely) {
    const Buf good = Container(2, {{MODEL_CHUNK_GEOMETRY, MinimalGeometry()},
                                   {MODEL_CHUNK_TEXTURE_NAMES, TexNames()},
                                   {MODEL_CHUNK_SKELETON, FullSkeleton(2, {5, 9}, {{3, 0, 2}})},
                                   {MODEL_CHUNK_SOUND_NAMES, NameList({u"a.wav"})},
                                   {MODEL_CHUNK_LINEAGE_NAMES, NameList({u"x.mdl"})}});
    // The fixed seed makes the same 1500 damaged files on every run, so a failure can be repeated.
    std::mt19937 rng(102);
    for (int i = 0; i < 1500; ++i) {
        Buf b = good;
        for (int k = 0, n = 1 + int(rng() % 4); k < n; ++k)
            b.b[rng() % b.size()] = uint8_t(rng());
        archtest::SetFile("/mem/fuzz.mdl", b.b);
        ModelGeometry* g = nullptr;
        ModelSkeleton* s = nullptr;
        ModelLoadFile(u"/mem/fuzz.mdl", &g, &s, nullptr);
        ASSERT_TRUE(g && s);
        // Walks the events of every surviving sequence, so that a bad pointer or count shows up as
        // a bad read. The limit is very loose; mainly a NaN would fail it.
        for (const ModelSequence& q : s->m_seqs)
            for (uint32_t e = 0; e < q.eventCount; ++e)
                ASSERT_GE(q.events[e].time, 0.0f - 1e9f);
        // Every round uses the same file name, so without this only the first damaged file would
        // ever be parsed.
        ModelLoadShutdown();
    }
}
