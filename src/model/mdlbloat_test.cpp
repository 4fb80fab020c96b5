/*
 * Runs the model expansion against an archive on an in-memory disk and reads the written streams
 * back. The fixture makes that archive the default one, so the expansion and the checks reach the
 * same files by id, and it captures log lines for the failure tests. Models are put together from
 * chunk buffers by Model or Container, expanded, and then checked chunk by chunk. The last test
 * feeds in damaged models and asks just that the calls return.
 */
#include "model/mdlbloat.h"

#include "base/rtl/log.h"
#include "base/rtl/str.h"
#include "base/util/exefile.h"
#include "model/mdlfile.h"
#include "model/mdlread.h"
#include "tests/archive/archive_fixture.h"
#include "tests/model/mdl_writer.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

using namespace mdltest;

namespace {

// Kept at namespace scope because the log handler is a plain function with no context argument.
// SetUp empties it so that lines of an earlier test don't match.
std::vector<std::u16string> s_log;
void CaptureLog(uint32_t, const char16_t* text) {
    s_log.push_back(text);
}

constexpr uint32_t MODEL_ID = 0x345;

class MdlBloatTest : public ::testing::Test {
  protected:
    // The order matters: the memory disk has to be in place before the archive is opened, and the
    // archive has to be open before it becomes the default that FileOpenById uses for a null
    // archive.
    void SetUp() override {
        archtest::Disk().Reset();
        ExeDiskInstall(&archtest::MemDiskProcs());
        s_log.clear();
        LogAddHandler(CaptureLog);
        m_archive =
            ArchiveOpen(u"/mem/data.qv", FILE_OPEN_READ | FILE_OPEN_WRITE, nullptr, nullptr);
        ASSERT_NE(m_archive, nullptr);
        FileSetDefaultArchive(m_archive);
    }
    // Undoes SetUp from the inside out: the archive stops being the default before it is closed,
    // and the disk is removed after the close.
    void TearDown() override {
        FileSetDefaultArchive(nullptr);
        HandleClose(m_archive);
        ExeDiskInstall(nullptr);
        LogRemoveHandler(CaptureLog);
    }
    bool Exists(uint8_t stream) { return ArchiveFileExists(m_archive, MODEL_ID, stream); }
    // A stream that does not exist gives an empty buffer rather than a test failure.
    Buf Read(uint8_t stream) {
        Buf out;
        HFile f = FileOpenById(nullptr, MODEL_ID, stream, FILE_OPEN_READ, nullptr);
        if (!f)
            return out;
        uint32_t bytes = 0;
        void* data = FileLock(f, &bytes);
        out.b.assign(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + bytes);
        FileUnlock(f, data);
        HandleClose(f);
        return out;
    }
    // The chunk of a stored container, or an empty string when absent.
    std::string Chunk(uint8_t stream, uint32_t id) {
        Buf image = Read(stream);
        HRiff riff = RiffOpen(0, uint32_t(image.size()), image.data());
        // This text differs from the empty string of an absent chunk, so a check for "" also
        // proves that the container itself was stored and could be opened.
        if (!riff)
            return "<no container>";
        uint32_t bytes = 0;
        const void* data = RiffChunkLock(riff, id, &bytes);
        std::string out(static_cast<const char*>(data), bytes);
        if (data)
            RiffChunkUnlock(riff, id);
        HandleClose(riff);
        return out;
    }
    static bool Logged(const std::u16string& text) {
        for (const auto& line : s_log)
            if (line.find(text) != std::u16string::npos)
                return true;
        return false;
    }
    // Builds a small model with a chunk for most conversions. The type decides whether the
    // expansion copies the images; the images flag decides whether they are in the container at
    // all.
    static Buf Model(uint8_t type, bool images) {
        Buf names;
        names.U32(1).Add(NameList({u"a.tex"}));
        Buf extra;
        extra.U32(1);
        Buf skel = CompactSkeletonHeader(0x10, 1, 1);
        skel.U32(0).F32(1).F32(2).F32(3).Add(CompactBones(1)).Add(CompactSequence(4, 0, 9));
        Buf planes;
        planes.U32(1).U32(1).U32(3).U32(1).Zero(16).U32(0xEE); // a trailing word is dropped
        Buf points;
        points.U32(2).U32(1).Zero(16);
        std::vector<std::pair<uint32_t, Buf>> chunks = {
            {MODEL_CHUNK_COMPACT_GEOMETRY, CompactGeometryHeader(0)},
            {MODEL_CHUNK_COMPACT_TEXTURE_NAMES, names},
            {MODEL_CHUNK_COMPACT_EXTRA, extra},
            {MODEL_CHUNK_COMPACT_SKELETON, skel},
            {MODEL_CHUNK_COMPACT_PATH_POINTS, points},
            {MODEL_CHUNK_COMPACT_PLANES, planes},
        };
        if (images) {
            Buf img;
            img.U32(0x494D4731);
            chunks.push_back({MODEL_CHUNK_UI_IMAGE, img});
            chunks.push_back({MODEL_CHUNK_UI_IMAGE2, img});
        }
        return Container(type, chunks);
    }

    HArchive m_archive = nullptr;
};

} // namespace

// For "abc" the bytes mix in as 0x1E5, 0x1EA and 0x1EF. The sum goes from 0xA20B56F5 to
// 0x4416AE20, then 0x882D5F94, then 0x105ABCF6, with the top bit lost at the first and third
// doubling. No bytes at all leave the start value.
TEST(MdlBloatChecksumTest, KnownAnswers) {
    EXPECT_EQ(MdlDecompChecksum("abc", 3), 0x105ABCF6u);
    EXPECT_EQ(MdlDecompChecksum("", 0), 0xA20B56F5u);
}

// The model does contain both images, so their missing streams show that the type, not the
// content, decides about copying them.
TEST_F(MdlBloatTest, TypeTwoModelWritesStreamsTwoAndEleven) {
    const Buf model = Model(2, true);
    EXPECT_TRUE(ModelBloatFile(MODEL_ID, uint32_t(model.size()), model.data(), nullptr));
    EXPECT_TRUE(Exists(MODEL_STREAM_FULL));
    EXPECT_TRUE(Exists(MODEL_STREAM_COLLISION));
    EXPECT_FALSE(Exists(MODEL_STREAM_UI_IMAGE));
    EXPECT_FALSE(Exists(MODEL_STREAM_UI_IMAGE2));
    EXPECT_EQ(Chunk(MODEL_STREAM_FULL, MODEL_CHUNK_GEOMETRY).size(), 84u);
    EXPECT_EQ(Chunk(MODEL_STREAM_FULL, MODEL_CHUNK_TEXTURE_NAMES), NameList({u"a.tex"}).str());
    EXPECT_EQ(Chunk(MODEL_STREAM_FULL, MODEL_CHUNK_EXTRA), std::string("\1\0\0\0", 4));
    const std::string skel = Chunk(MODEL_STREAM_FULL, MODEL_CHUNK_SKELETON);
    MdlSkeletonFile full;
    ASSERT_EQ(MdlParseSkeleton(skel.data(), uint32_t(skel.size()), &full), MDL_LOAD_OK);
    EXPECT_EQ(full.sequences[0].id, 4u);
    const std::string cls = Chunk(MODEL_STREAM_COLLISION, MODEL_CHUNK_CLASS);
    ASSERT_EQ(cls.size(), 12u);
    // The class chunk holds a version word, then the geometry class at offset 4 and the skeleton
    // class at offset 8.
    EXPECT_EQ(MdlLoad32(reinterpret_cast<const uint8_t*>(cls.data()) + 4), 0x1234u);
    EXPECT_EQ(MdlLoad32(reinterpret_cast<const uint8_t*>(cls.data()) + 8), 0xC1A55u);
    // The collision records and path points are 8 bytes of version and count plus one 16-byte
    // record. The planes add the two words of their group, 8 + 8 + 16 = 32, without the trailing
    // word of the source.
    EXPECT_EQ(Chunk(MODEL_STREAM_COLLISION, MODEL_CHUNK_COLLISION_RECORDS).size(), 8u + 16);
    EXPECT_EQ(Chunk(MODEL_STREAM_COLLISION, MODEL_CHUNK_PATH_POINTS).size(), 8u + 16);
    EXPECT_EQ(Chunk(MODEL_STREAM_COLLISION, MODEL_CHUNK_PLANES).size(), 8u + 8 + 16);
    // The stored order of the collision container: 4012, 4004, 4007, 4011.
    const Buf coll = Read(MODEL_STREAM_COLLISION);
    // The first chunk id follows 5 bytes of container header. The class chunk takes 8 bytes of
    // chunk header and 12 of data, so the next id is at 5 + 8 + 12 = 25.
    EXPECT_EQ(coll.Get32(5), uint32_t(MODEL_CHUNK_CLASS));
    EXPECT_EQ(coll.Get32(5 + 8 + 12), uint32_t(MODEL_CHUNK_PATH_POINTS));
}

// The first call stores the full form and keeps the state; the second copies the images, frees the
// state and clears the pointer. The same buffer is passed both times, because the state still
// reads from it.
TEST_F(MdlBloatTest, TypeFiveWithStateNeedsTwoCalls) {
    const Buf model = Model(5, true);
    ModelBloatState* state = nullptr;
    EXPECT_TRUE(ModelBloatFile(MODEL_ID, uint32_t(model.size()), model.data(), &state));
    ASSERT_NE(state, nullptr);
    EXPECT_TRUE(Exists(MODEL_STREAM_FULL));
    EXPECT_FALSE(Exists(MODEL_STREAM_UI_IMAGE));
    EXPECT_TRUE(ModelBloatFile(MODEL_ID, uint32_t(model.size()), model.data(), &state));
    EXPECT_EQ(state, nullptr);
    EXPECT_EQ(Read(MODEL_STREAM_UI_IMAGE).Get32(0), 0x494D4731u);
    EXPECT_TRUE(Exists(MODEL_STREAM_UI_IMAGE2));
    // The type byte sits at offset 4 of the container, and the full form keeps the type of its
    // source.
    EXPECT_EQ(Read(MODEL_STREAM_FULL).b[4], 5);

    // Without chunk 4003 nothing is copied.
    const Buf plain = Model(5, false);
    // A fresh id, so that the image streams written above can't affect the checks. The null state
    // makes this one call do the whole run.
    EXPECT_TRUE(ModelBloatFile(MODEL_ID + 1, uint32_t(plain.size()), plain.data(), nullptr));
    EXPECT_TRUE(ArchiveFileExists(m_archive, MODEL_ID + 1, MODEL_STREAM_FULL));
    EXPECT_FALSE(ArchiveFileExists(m_archive, MODEL_ID + 1, MODEL_STREAM_UI_IMAGE));
    EXPECT_FALSE(ArchiveFileExists(m_archive, MODEL_ID + 1, MODEL_STREAM_UI_IMAGE2));
}

TEST_F(MdlBloatTest, NotAContainerWritesNothing) {
    const char junk[] = "not a model";
    ModelBloatState* state = nullptr;
    // Data that is not a model counts as success, with nothing written and no state left behind.
    EXPECT_TRUE(ModelBloatFile(MODEL_ID, sizeof junk, junk, &state));
    EXPECT_EQ(state, nullptr);
    EXPECT_FALSE(Exists(MODEL_STREAM_FULL));
    EXPECT_FALSE(Exists(MODEL_STREAM_COLLISION));
}

// Separates failures from chunks that are merely empty or too short to count. In each row the full
// chunk is missing afterwards; the reported field says whether that also gives a log line and a
// result of 0. Points of 6 bytes are under the 8-byte minimum and planes of 4 bytes hold just a
// version, so both are passed over, while planes with a count of 0 are reported.
TEST_F(MdlBloatTest, FailedChunksAreReportedAndLeftOut) {
    struct Case {
        uint32_t id;
        Buf data;
        bool reported;
        uint32_t fullId;
        uint8_t stream;
    };
    Buf threeBytes;
    threeBytes.U8(1).U8(0).U8(0);
    Buf fourBytes;
    fourBytes.U32(1);
    Buf shortPoints;
    shortPoints.U32(2).U16(0);
    Buf version3;
    version3.U32(3).U32(0);
    Buf planes4;
    planes4.U32(1);
    Buf planesEmpty;
    planesEmpty.U32(1).U32(0);
    Buf badGeometry = CompactGeometryHeader(0x2);
    badGeometry.U32(5);
    const Case cases[] = {
        {MODEL_CHUNK_COMPACT_TEXTURE_NAMES, threeBytes, true, MODEL_CHUNK_TEXTURE_NAMES, 2},
        {MODEL_CHUNK_COMPACT_TEXTURE_NAMES, fourBytes, false, MODEL_CHUNK_TEXTURE_NAMES, 2},
        {MODEL_CHUNK_COMPACT_PATH_POINTS, shortPoints, false, MODEL_CHUNK_PATH_POINTS, 11},
        {MODEL_CHUNK_COMPACT_PATH_POINTS, version3, true, MODEL_CHUNK_PATH_POINTS, 11},
        {MODEL_CHUNK_COMPACT_PLANES, planes4, false, MODEL_CHUNK_PLANES, 11},
        {MODEL_CHUNK_COMPACT_PLANES, planesEmpty, true, MODEL_CHUNK_PLANES, 11},
        {MODEL_CHUNK_COMPACT_GEOMETRY, badGeometry, true, MODEL_CHUNK_GEOMETRY, 2},
    };
    for (const Case& c : cases) {
        s_log.clear();
        // The model has this one chunk and no other, which also shows that absent chunks are not
        // failures.
        const Buf model = Container(2, {{c.id, c.data}});
        const int result = ModelBloatFile(MODEL_ID, uint32_t(model.size()), model.data(), nullptr);
        EXPECT_EQ(result, c.reported ? 0 : 1) << c.id;
        EXPECT_EQ(Chunk(c.stream, c.fullId), "") << c.id;
        EXPECT_EQ(Logged(u"Model Decomp failed on '0x000345' chunk "), c.reported) << c.id;
        // A failed chunk does not keep the stream from being written; it is stored without that
        // chunk.
        EXPECT_TRUE(Exists(MODEL_STREAM_FULL));
    }
    // The report names the chunk, its size and a checksum of its bytes.
    s_log.clear();
    const Buf model = Container(2, {{MODEL_CHUNK_COMPACT_TEXTURE_NAMES, threeBytes}});
    ModelBloatFile(MODEL_ID, uint32_t(model.size()), model.data(), nullptr);
    // The name is the file id in hex, and the flags are 0 because a name list has no class word.
    EXPECT_TRUE(Logged(u"Model Decomp failed on '0x000345' chunk 3003 size 3 flags 0"));
    char16_t sum[32];
    StrPrintf(sum, 32, u"checksum %x", MdlDecompChecksum(threeBytes.data(), 3));
    EXPECT_TRUE(Logged(sum));
}

TEST_F(MdlBloatTest, UiImageUnpacksFromStreamZero) {
    // Stream 0 does not exist yet, so the file can't be opened and the result is 0.
    EXPECT_EQ(IMdlDecompUnpackUiImpostor(MODEL_ID), 0);
    const Buf model = Model(5, true);
    HFile f = FileOpenById(nullptr, MODEL_ID, 0, FILE_OPEN_WRITE, nullptr);
    FileWrite(f, model.data(), uint32_t(model.size()));
    HandleClose(f);
    EXPECT_EQ(IMdlDecompUnpackUiImpostor(MODEL_ID), 1);
    EXPECT_TRUE(Exists(MODEL_STREAM_UI_IMAGE));
    EXPECT_TRUE(Exists(MODEL_STREAM_UI_IMAGE2));
}

// The fixed seed makes a failing round repeatable. Results are not checked, since a changed byte
// may or may not make a conversion fail.
TEST_F(MdlBloatTest, CorruptModelsNeverCrash) {
    const Buf model = Model(5, true);
    std::mt19937 rng(5);
    for (int round = 0; round < 400; ++round) {
        std::vector<uint8_t> bad(model.b);
        for (int k = 0; k < 3; ++k)
            bad[5 + rng() % (bad.size() - 5)] = uint8_t(rng());
        if (round % 4 == 0)
            bad.resize(5 + rng() % (bad.size() - 5));
        ModelBloatFile(MODEL_ID, uint32_t(bad.size()), bad.data(), nullptr);
    }
}
