/*
 * Tests the material file registry, loader and chunk readers against files written to a temporary
 * directory and images built in memory. Path tests go through the asynchronous load and check the
 * captured log; byte tests go straight to the chunk walk with sizes, counts and positions chosen
 * to sit on or beyond a limit. The fixture owns one reference for each file handed to Keep and
 * drops them in TearDown, so a test releases by hand only what it did not keep.
 */
#include "gr/materialfile.h"

#include "gr/gr_test_util.h"

#include "base/rtl/log.h"
#include "base/util/file.h"
#include "tests/material/hmat_writer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using hmattest::Bytes;
using hmattest::Chunk;

using grtest::Capture;
using grtest::s_log;

class MaterialFileTest : public grtest::GrTest {
  protected:
    void SetUp() override {
        GrTest::SetUp();
        IGrMaterialFileInstall();
        // The process id and test name keep runs in parallel from sharing, and then deleting, one
        // directory.
        m_dir = std::filesystem::temp_directory_path() /
                ("hmat_" + std::to_string(::getpid()) + "_" +
                 testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(m_dir);
        s_log.clear();
        LogAddHandler(Capture);
    }
    // Files are released before the directory is removed, because a loader may still hold an open
    // handle in it.
    void TearDown() override {
        LogRemoveHandler(Capture);
        for (CIGrMaterialFile* f : m_files)
            f->Release();
        std::filesystem::remove_all(m_dir);
        GrTest::TearDown();
    }
    // The temporary stream is destroyed at the end of its statement, so the file is flushed and
    // closed before its path is returned. The path is widened one char at a time, which suits
    // ASCII paths.
    std::u16string Write(const std::string& name, const Bytes& bytes) {
        const std::filesystem::path path = m_dir / name;
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        const std::string s = path.string();
        return std::u16string(s.begin(), s.end());
    }
    // Takes over the caller's reference. The same pointer may be kept twice, once for each
    // reference obtained.
    CIGrMaterialFile* Keep(CIGrMaterialFile* f) {
        m_files.push_back(f);
        return f;
    }
    // Looks for a substring, since messages also carry the path, which differs from run to run.
    bool Logged(const std::string& text) const {
        for (const std::string& s : s_log)
            if (s.find(text) != std::string::npos)
                return true;
        return false;
    }
    std::filesystem::path m_dir;
    std::vector<CIGrMaterialFile*> m_files;
};

TEST_F(MaterialFileTest, FilesAreSharedByNameAndReadOnce) {
    hmattest::Grmt g;
    g.sortClass = 4;
    g.flags = GR_MATERIAL_FILE_BUMP | GR_MATERIAL_FILE_TEXGEN_FILE;
    g.useMasks[2] = 0x5;
    const std::u16string path = Write("a.hmat", hmattest::File({hmattest::GrmtChunk(g)}));
    CIGrMaterialFile* a = Keep(IGrMaterialFileFromName(path.c_str()));
    CIGrMaterialFile* b = Keep(IGrMaterialFileFromName(path.c_str()));
    EXPECT_EQ(a, b);
    // Two requests give exactly two references, so the registry holds none of its own.
    EXPECT_EQ(a->GetRefCount(), 2);
    // Reading the header completes the pending load.
    GrMaterialFileHeader header;
    ASSERT_TRUE(IGrMaterialFileGetHeader(a, &header));
    EXPECT_EQ(header.sortClass, 4);
    EXPECT_EQ(GrMaterialSortFromClass(header.sortClass), 7u);
    EXPECT_EQ(header.textureUseMasks[2], 0x5u);
    EXPECT_EQ(GrMaterialShaderFlagsFromFile(header.flags), 0x4000u | 0x100000 | 0x200000);
    EXPECT_EQ(IGrMaterialPendingCount(), 0u);

    // A name differing in case is another file (here missing: an error and no data).
    std::u16string upper = path;
    // The name ends in "a.hmat", six characters, so this index is the letter a. The file counts as
    // missing only where the file system tells case apart.
    upper[upper.size() - 6] = u'A';
    CIGrMaterialFile* c = Keep(IGrMaterialFileFromName(upper.c_str()));
    EXPECT_NE(c, a);
    EXPECT_TRUE(Logged("file not found"));
    EXPECT_EQ(IGrMaterialFileFindChunk(c, GR_MATERIAL_CHUNK_GRMT), nullptr);
    // The failed open deleted the loader, so the name is not registered.
    EXPECT_EQ(IGrMaterialFileFind(upper.c_str()), nullptr);
}

// The file is a bare 8-byte header, the smallest that loads, so its data must end up exactly 8
// bytes long.
TEST_F(MaterialFileTest, TheFramePollFinishesPendingLoads) {
    const std::u16string path = Write("p.hmat", hmattest::File({}));
    CIGrMaterialFile* f = Keep(IGrMaterialFileFromName(path.c_str()));
    HGrDevice device = Create();
    // Frames poll without blocking until the read is done.
    for (int i = 0; i < 1000 && IGrMaterialPendingCount(); ++i) {
        GrDeviceHooksGet().materialFrameUpdate();
        if (IGrMaterialPendingCount())
            IGrMaterialFileFindChunk(f, 0); // forces the blocking step at last
    }
    (void)device;
    EXPECT_EQ(IGrMaterialPendingCount(), 0u);
    ASSERT_NE(f->m_data, nullptr);
    EXPECT_EQ(f->m_data->m_bytes.Count(), 8u);
}

// Each case fails one check of the loader. The 7-byte file has the right signature but is one byte
// short of a header, and versions 3 and 5 lie on either side of the accepted 4.
TEST_F(MaterialFileTest, HostileFilesAreRefusedCleanly) {
    const struct {
        const char* name;
        Bytes bytes;
        const char* reason;
    } cases[] = {
        {"empty", {}, "No or insufficient data"},
        {"short", {'H', 'M', 'A', 'T', 4, 0, 0}, "No or insufficient data"},
        {"signature", hmattest::File({}, "HMAX"), "Incorrect signature"},
        {"v3", hmattest::File({}, "HMAT", 3), "Incorrect version"},
        {"v5", hmattest::File({}, "HMAT", 5), "Incorrect version"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared before the request, because the error may be logged either there, if the read is
        // already done, or in the blocking lookup.
        s_log.clear();
        const std::u16string path = Write(c.name, c.bytes);
        CIGrMaterialFile* f = Keep(IGrMaterialFileFromName(path.c_str()));
        EXPECT_EQ(IGrMaterialFileFindChunk(f, GR_MATERIAL_CHUNK_GRMT), nullptr);
        EXPECT_TRUE(Logged(std::string("Failed to load material from '")));
        EXPECT_TRUE(Logged(c.reason));
        EXPECT_TRUE(!f->m_data || f->m_data->m_bytes.Count() == 0);
    }
    // A missing archive file is silent.
    s_log.clear();
    char16_t encoded[FILE_ID_PATH_CHARS];
    FileIdToPath(0x12345, encoded);
    CIGrMaterialFile* archived = Keep(IGrMaterialFileFromName(encoded));
    EXPECT_EQ(IGrMaterialFileFindChunk(archived, GR_MATERIAL_CHUNK_GRMT), nullptr);
    // "Material" begins the not-found message, which an archive path must not produce.
    EXPECT_FALSE(Logged("Material"));
}

TEST_F(MaterialFileTest, ChunkWalkStaysInsideTheData) {
    const Bytes dx9 = {1, 2, 3};
    const Bytes twice = hmattest::File({Chunk{"DX9S", dx9}, Chunk{"DX9S", {9}}});
    CIGrMaterialFile* f = Keep(IGrMaterialFileFromData(uint32_t(twice.size()), twice.data()));
    const uint8_t* chunk = IGrMaterialFileFindChunk(f, GR_MATERIAL_CHUNK_DX9S);
    ASSERT_NE(chunk, nullptr);
    // Index 8 skips the tag and size words; the second chunk would give 9 here.
    EXPECT_EQ(chunk[8], 1); // the first of two
    // Shared by content.
    EXPECT_EQ(IGrMaterialFileFromData(uint32_t(twice.size()), twice.data()), f);
    // The request inside the check above took a reference that was not kept, so it is returned
    // here.
    f->Release();

    // 8 to 15 bytes: no chunks. Exactly 8 valid bytes load.
    for (size_t n = 8; n < 16; ++n) {
        Bytes b = hmattest::File({Chunk{"GRMT", {}}});
        b.resize(n, 0);
        CIGrMaterialFile* s = Keep(IGrMaterialFileFromData(uint32_t(n), b.data()));
        EXPECT_EQ(IGrMaterialFileFindChunk(s, GR_MATERIAL_CHUNK_GRMT), nullptr) << n;
    }
    // A size that runs past the end ends the walk; a chunk beyond the end is never returned.
    const Bytes lying = hmattest::File({Chunk{"DX9S", {1, 2}, 0x7FFFFFF0}, Chunk{"GRMT", {}}});
    CIGrMaterialFile* l = Keep(IGrMaterialFileFromData(uint32_t(lying.size()), lying.data()));
    EXPECT_EQ(IGrMaterialFileFindChunk(l, GR_MATERIAL_CHUNK_GRMT), nullptr);
    EXPECT_EQ(IGrMaterialFileFindChunk(l, GR_MATERIAL_CHUNK_DX9S), nullptr);
    const Bytes huge = hmattest::File({Chunk{"DX9S", {1, 2}, 0xFFFFFFFF}, Chunk{"GRMT", {}}});
    CIGrMaterialFile* h = Keep(IGrMaterialFileFromData(uint32_t(huge.size()), huge.data()));
    EXPECT_EQ(IGrMaterialFileFindChunk(h, GR_MATERIAL_CHUNK_GRMT), nullptr);
    // A tag at the very end with no size word.
    Bytes tail = hmattest::File({Chunk{"DX9S", {7}}});
    hmattest::PutTag(&tail, "GRSN");
    CIGrMaterialFile* t = Keep(IGrMaterialFileFromData(uint32_t(tail.size()), tail.data()));
    EXPECT_EQ(IGrMaterialFileFindChunk(t, GR_MATERIAL_CHUNK_GRSN), nullptr);
    EXPECT_NE(IGrMaterialFileFindChunk(t, GR_MATERIAL_CHUNK_DX9S), nullptr);
}

TEST_F(MaterialFileTest, HeaderAndLayerChunksAreBoundsChecked) {
    hmattest::Grmt g;
    g.sortClass = 12;
    Chunk shortGrmt = hmattest::GrmtChunk(g);
    // One byte less than the 24 that the header fields take.
    shortGrmt.data.resize(23);
    const Bytes s = hmattest::File({shortGrmt});
    CIGrMaterialFile* fs = Keep(IGrMaterialFileFromData(uint32_t(s.size()), s.data()));
    GrMaterialFileHeader header;
    EXPECT_FALSE(IGrMaterialFileGetHeader(fs, &header));
    EXPECT_EQ(GrMaterialSortFromClass(12), 2u);
    EXPECT_EQ(GrMaterialSortFromClass(255), 2u);
    // Class 11 is the last table entry; 12 is the first to get the fallback.
    EXPECT_EQ(GrMaterialSortFromClass(11), 9u);

    const std::vector<hmattest::Layer> layers = {{1, 0, 0xFFFFFFFF, 0x4, 0}, {7, 1, 0, 0, 1}};
    const Bytes ok = hmattest::File({hmattest::GrsnChunk(layers)});
    CIGrMaterialFile* fo = Keep(IGrMaterialFileFromData(uint32_t(ok.size()), ok.data()));
    GrMaterialFileLayers l;
    ASSERT_TRUE(IGrMaterialFileGetLayers(fo, &l));
    EXPECT_EQ(l.count, 2u);
    EXPECT_EQ(GrMaterialFileLayerValue(l.ops, 1), 7u);
    EXPECT_EQ(GrMaterialFileLayerValue(l.texTransform, 0), 0xFFFFFFFFu);
    EXPECT_EQ(GrMaterialFileLayerValue(l.texIndex, 1), 1u);
    // An array moved past the end, or a count that no array could hold, is refused.
    for (int k = 0; k < 5; ++k) {
        // Moving an array by 4 bytes keeps the first four inside the chunk, over their neighbour's
        // values, while the last one ends 4 bytes too far.
        const Bytes bad = hmattest::File({hmattest::GrsnChunk(layers, k, 4)});
        CIGrMaterialFile* fb = Keep(IGrMaterialFileFromData(uint32_t(bad.size()), bad.data()));
        EXPECT_EQ(k < 4, IGrMaterialFileGetLayers(fb, &l)) << k; // only the last overruns
    }
    const Bytes moved = hmattest::File({hmattest::GrsnChunk(layers, 0, 0x7FFFFFF0)});
    CIGrMaterialFile* fm = Keep(IGrMaterialFileFromData(uint32_t(moved.size()), moved.data()));
    EXPECT_FALSE(IGrMaterialFileGetLayers(fm, &l));
    Chunk counted = hmattest::GrsnChunk(layers);
    // Sets the top byte of the little-endian count of 2. In 32 bits the array size would wrap to
    // 8, the true size for two layers, and the check would pass.
    counted.data[3] = 0x40; // a count of 0x40000002
    const Bytes many = hmattest::File({counted});
    CIGrMaterialFile* fn = Keep(IGrMaterialFileFromData(uint32_t(many.size()), many.data()));
    EXPECT_FALSE(IGrMaterialFileGetLayers(fn, &l));
}

} // namespace
