/*
 * Expands hand-built compact skeletons and checks the result, partly by parsing it as a full
 * skeleton and partly by reading bytes at computed offsets. Files live on a memory disk, and log
 * lines are collected so that refused lineage files and dropped sounds can be recognised. Expand
 * runs one chunk through the expander with fresh outputs, and a container is passed along when
 * lineage is wanted. Lineage files must be put into the archive before that call, because the
 * expander opens them by id.
 */
#include "model/mdlskelx.h"

#include "base/rtl/log.h"
#include "base/util/exefile.h"
#include "base/util/file.h"
#include "model/mdlfile.h"
#include "model/mdlread.h"
#include "tests/archive/archive_fixture.h"
#include "tests/model/mdl_writer.h"

#include <gtest/gtest.h>

#include <string>

using namespace mdltest;

namespace {

// Global because the handler is a plain function without a context argument; SetUp empties it for
// the next test.
std::vector<std::u16string> s_log;
void CaptureLog(uint32_t, const char16_t* text) {
    s_log.push_back(text);
}

class MdlSkeletonExpandTest : public ::testing::Test {
  protected:
    void SetUp() override {
        archtest::Disk().Reset();
        ExeDiskInstall(&archtest::MemDiskProcs());
        s_log.clear();
        LogAddHandler(CaptureLog);
    }
    // The archive is closed while the memory disk is still installed, since it lives there, and it
    // stops being the default before its handle goes away.
    void TearDown() override {
        if (m_archive) {
            FileSetDefaultArchive(nullptr);
            HandleClose(m_archive);
        }
        ExeDiskInstall(nullptr);
        LogRemoveHandler(CaptureLog);
    }
    void OpenArchive() {
        m_archive =
            ArchiveOpen(u"/mem/data.qv", FILE_OPEN_READ | FILE_OPEN_WRITE, nullptr, nullptr);
        ASSERT_NE(m_archive, nullptr);
        // Files are opened by id with a null archive, both here and in the expander, so the
        // archive must be the default one to be found.
        FileSetDefaultArchive(m_archive);
    }
    void Put(uint32_t fileId, uint8_t stream, const Buf& bytes) {
        HFile f = FileOpenById(nullptr, fileId, stream, FILE_OPEN_WRITE, nullptr);
        ASSERT_NE(f, nullptr);
        FileWrite(f, bytes.data(), uint32_t(bytes.size()));
        // Closing the handle ends the write before the expander opens the same file for reading.
        HandleClose(f);
    }
    static bool Logged(const std::u16string& text) {
        for (const auto& line : s_log)
            if (line.find(text) != std::u16string::npos)
                return true;
        return false;
    }
    // The outputs are cleared first because the expander appends to them. The model path is the
    // encoded form of id 0x100, two characters and a terminator, so the model counts as an archive
    // file.
    int Expand(const Buf& chunk, const Buf* container = nullptr) {
        m_out.Clear();
        m_bounds.Clear();
        m_names.Clear();
        HRiff riff = nullptr;
        // The container is opened without copying, so the buffer has to outlive the handle, which
        // is closed before returning.
        if (container)
            riff = RiffOpen(RIFF_CREATE_NOCOPY, uint32_t(container->size()), container->data());
        char16_t path[3];
        FileIdToPath(0x100, path);
        const int ok = MdlDecompExpandSkeleton(chunk.data(), chunk.data() + chunk.size(), &m_out,
                                               path, &m_class, &m_boundsCount, riff, &m_bounds,
                                               &m_lineageCount, &m_names);
        if (riff)
            HandleClose(riff);
        return ok;
    }
    // Builds the lineage list the expander reads: version 1, the count, then each encoded id as a
    // zero-terminated name.
    static Buf LineageList(const std::vector<uint32_t>& fileIds) {
        Buf l;
        l.U32(1).U32(uint32_t(fileIds.size()));
        for (uint32_t id : fileIds) {
            char16_t path[3];
            FileIdToPath(id, path);
            l.U16(path[0]).U16(path[1]).U16(0);
        }
        return l;
    }

    HArchive m_archive = nullptr;
    CArray<uint8_t> m_out, m_bounds;
    CArray<char16_t> m_names;
    uint32_t m_class = 0, m_boundsCount = 0, m_lineageCount = 0;
};

} // namespace

TEST_F(MdlSkeletonExpandTest, EmptySkeletonGivesTheHeaderOnly) {
    Buf h = CompactSkeletonHeader(0, 0);
    ASSERT_TRUE(Expand(h));
    // The 44 bytes of the compact header plus 44 zero bytes.
    ASSERT_EQ(m_out.Count(), 88u);
    EXPECT_EQ(m_class, 0xC1A55u);
    for (unsigned i = 44; i < 88; ++i)
        EXPECT_EQ(m_out[i], 0) << i;
    Buf tiny;
    // Four bytes are the largest size that succeeds without output, and 43 is one byte short of a
    // header.
    tiny.U32(38);
    EXPECT_TRUE(Expand(tiny));
    EXPECT_EQ(m_out.Count(), 0u);
    Buf cut = h;
    cut.b.resize(43);
    EXPECT_FALSE(Expand(cut));
}

TEST_F(MdlSkeletonExpandTest, SequencesWidenAndTheFullFormParses) {
    // The flags announce action points, bones, events and a key table; the sections have to be
    // added in just this order.
    Buf s = CompactSkeletonHeader(0x8 | 0x10 | 0x100 | 0x8000, 2, 1);
    s.U32(0).F32(10).F32(20).F32(0);                    // bounds
    s.U32(1).U32(7).F32(1).F32(2).F32(3).U32(0).U32(0); // one action point
    s.Add(CompactBones(2));
    s.U32(3).U32(10).U32(20).U32(30).U8(1).U8(2).U8(3); // events
    s.Add(CompactSequence(4, 0, 100, 0, 2, 2.0f, 5));
    s.Add(CompactSequence(9, 100, 200, 2, 3));
    s.U32(1).U32(0xAA).U8(3).U8(4); // key table
    ASSERT_TRUE(Expand(s));
    EXPECT_EQ(m_boundsCount, 1u);
    EXPECT_EQ(m_bounds.Count(), 16u);
    EXPECT_EQ(m_lineageCount, 0u);
    MdlSkeletonFile full;
    ASSERT_EQ(MdlParseSkeleton(m_out.Ptr(), m_out.Count(), &full), MDL_LOAD_OK);
    EXPECT_EQ(full.boneCount, 2u);
    EXPECT_EQ(full.actionPointCount, 1u);
    EXPECT_EQ(full.eventCount, 3u);
    EXPECT_EQ(full.keyTableCount, 1u);
    EXPECT_EQ(full.keyTable.offset + full.keyTable.bytes, m_out.Count());
    // The word after the key 0xAA is the first of its two bytes, 3, now widened.
    EXPECT_EQ(MdlLoad32(m_out.Ptr() + full.keyTable.offset + 4), 3u);
    ASSERT_EQ(full.sequences.Count(), 2u);
    EXPECT_EQ(full.sequences[0].id, 4u);
    EXPECT_EQ(full.sequences[0].speed, 2.0f);
    EXPECT_EQ(full.sequences[0].loopStart, 5u);
    EXPECT_EQ(full.sequences[1].firstEvent, 2);
    EXPECT_EQ(full.bounds[0].radius, 10.0f);
    // Events past the table are refused.
    Buf bad = s;
    // Counting from the end, 10 bytes of key table and 22 bytes of sequence lead to the second
    // sequence, and byte 13 in it is its endEvent. The value 4 is past the three events.
    bad.Set8(bad.size() - 10 - 22 + 13, 4);
    EXPECT_FALSE(Expand(bad));
}

TEST_F(MdlSkeletonExpandTest, SoundEventsResolveToSequenceIndices) {
    Buf s = CompactSkeletonHeader(0x200, 3);
    s.Add(CompactSequence(5, 0, 10)).Add(CompactSequence(5, 10, 20)).Add(CompactSequence(8, 0, 5));
    // Four records and one link. Bit 16 of the first word is clear, so the records are 20 bytes
    // with a one-byte occurrence.
    s.U32(4).U32(1);
    // {time, id, occurrence, sound index, f32, u16 x 3}
    s.U32(30).U32(8).U8(0).U8(2).F32(1).U16(1).U16(2).U16(3);
    s.U32(20).U32(5).U8(1).U8(1).F32(1).U16(1).U16(2).U16(3);
    s.U32(99).U32(MDL_SOUND_ANY_SEQUENCE).U8(0).U8(3).F32(1).U16(1).U16(2).U16(3);
    s.U32(40).U32(5).U8(2).U8(4).F32(1).U16(1).U16(2).U16(3); // no third id-5 sequence
    s.U32(1).U32(2).U32(3);                                   // one link
    ASSERT_TRUE(Expand(s));
    EXPECT_TRUE(Logged(u"Sound effect missing sequence 5:2"));
    MdlSkeletonFile full;
    // No bones in this fixture, so the full parse stops there; read the sound block directly.
    const uint8_t* sounds = m_out.Ptr() + 88 + 3 * 23;
    EXPECT_EQ(MdlLoad32(m_out.Ptr() + 64), 3u);
    EXPECT_EQ(MdlLoad32(m_out.Ptr() + 68), 1u);
    // The sounds are sorted by sequence index: id 5 occurrence 1 gives index 1, id 8 gives index
    // 2, and the event for any sequence comes last.
    EXPECT_EQ(MdlLoad32(sounds), 1u);
    EXPECT_EQ(MdlLoad32(sounds + 4), 2u);
    EXPECT_EQ(MdlLoad32(sounds + 8), MDL_SOUND_NO_SEQUENCE);
    // Three index words take 12 bytes. Each record is 18 bytes: time, sound index, a float and
    // three 16-bit values.
    const uint8_t* recs = sounds + 12;
    EXPECT_EQ(MdlLoad32(recs), 20u);
    EXPECT_EQ(MdlLoad32(recs + 4), 1u);
    EXPECT_EQ(MdlLoad32(recs + 2 * 18), 0u); // any-sequence events get time 0
    EXPECT_EQ(MdlLoad32(recs + 2 * 18 + 4), 3u);
    EXPECT_EQ(MdlLoad32(recs + 3 * 18), 1u);
    // Each surviving sound takes 22 bytes, 4 for its index and 18 for its record, and the one link
    // adds 12.
    EXPECT_EQ(m_out.Count(), 88u + 3 * 23 + 3 * 22 + 12);
}

TEST_F(MdlSkeletonExpandTest, LineageSequencesCombine) {
    OpenArchive();
    // Lineage file 0x201 holds ids 5 and 6; 0x202 also holds 5 (dropped) and 7; 0x203 has the
    // wrong visibility signature and is dropped.
    Put(0x201, MODEL_STREAM_FULL,
        Container(2, {{MODEL_CHUNK_SKELETON, FullSkeleton(2, {1, 2}, {{5, 0, 1}, {6, 1, 2}})}}));
    Put(0x202, MODEL_STREAM_FULL,
        Container(2, {{MODEL_CHUNK_SKELETON, FullSkeleton(2, {3}, {{5, 0, 1}, {7, 0, 1}})}}));
    Put(0x203, MODEL_STREAM_FULL,
        Container(2, {{MODEL_CHUNK_SKELETON, FullSkeleton(2, {}, {{9, 0, 0}}, 0x5151, 0x9999)}}));
    Buf s = CompactSkeletonHeader(0x10 | 0x100, 1);
    s.Add(CompactBones(2));
    s.U32(1).U32(77).U8(9);
    s.Add(CompactSequence(3, 0, 10, 0, 1));
    // Nothing was stored under 0x204, so opening it fails, while the two usable files still
    // combine.
    const Buf container = Container(
        2, {{MODEL_CHUNK_COMPACT_SKELETON, s},
            {MODEL_CHUNK_COMPACT_LINEAGE_FILES, LineageList({0x201, 0x202, 0x203, 0x204})}});
    ASSERT_TRUE(Expand(s, &container));
    EXPECT_TRUE(Logged(u"MdlBloat: Vis signatures differ"));
    EXPECT_TRUE(Logged(u"failed to combine skeleton 0x000203"));
    EXPECT_TRUE(Logged(u"MdlBloat: unable to find anim file 0x204"));
    EXPECT_EQ(m_lineageCount, 2u);
    // Two accepted names of two characters and a terminator each.
    EXPECT_EQ(m_names.Count(), 6u);
    MdlSkeletonFile full;
    ASSERT_EQ(MdlParseSkeleton(m_out.Ptr(), m_out.Count(), &full), MDL_LOAD_OK);
    ASSERT_EQ(full.sequences.Count(), 4u);
    const uint32_t ids[4] = {3, 5, 6, 7};
    // 0 is the skeleton itself; 1 and 2 are the accepted files in list order. Id 5 comes from
    // source 1 because the lower entry wins.
    const uint8_t sources[4] = {0, 1, 1, 2};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(full.sequences[i].id, ids[i]);
        EXPECT_EQ(full.sequences[i].source, sources[i]);
    }
    // One event for each kept sequence, with times 77, 1, 2 and 3. File 0x202 uses its only event
    // for both of its sequences, but it is copied just for id 7.
    EXPECT_EQ(full.eventCount, 4u);
    const uint8_t* times = m_out.Ptr() + full.events.offset;
    EXPECT_EQ(MdlLoad32(times), 77u);
    EXPECT_EQ(MdlLoad32(times + 4), 1u);
    EXPECT_EQ(MdlLoad32(times + 12), 3u);
    EXPECT_EQ(full.sequences[3].firstEvent, 3);
    EXPECT_EQ(full.sequences[3].endEvent, 4);
    // The header count must have been raised from 1 to 4.
    EXPECT_EQ(MdlLoad32(m_out.Ptr() + 24), 4u);
}

TEST_F(MdlSkeletonExpandTest, CutChunksFailCleanly) {
    // Sets the flag of each optional section, so that the cuts below fall inside all of them.
    Buf s = CompactSkeletonHeader(0x8 | 0x10 | 0x100 | 0x4000 | 0x200 | 0x40 | 0x20 | 0x800 |
                                      0x2000 | 0x1000 | 0x8000 | 0x80 | 0x400,
                                  1, 1);
    s.Zero(16);
    s.U32(1).Zero(24);
    s.Add(CompactBones(1));
    s.U32(1).U32(5).U8(1);
    s.Add(CompactSequence(3, 0, 10, 0, 1));
    // One deformer: 16 bytes of head whose last word is the entry count 1, then the entry 4.
    s.U32(1).Zero(12).U32(1).U32(4);      // deformers
    // Empty sections still need their count words, so a cut here has to be noticed too.
    s.U32(0).U32(0);                      // sounds
    s.U32(1).U32(9).U32(1).U32(0).U32(0); // material curves
    s.U32(0).U32(0);                      // point tracks
    s.U32(1).U32(0).U32(0);               // curve set 2
    s.U32(1).U32(0).U32(1).Zero(5);       // curve set 3
    s.U32(1).U32(0).U32(1).Zero(20);      // curve set 4
    s.U32(0);                             // key table
    s.U32(1).U32(0).U32(1).U32(0).U32(6); // weight lists
    s.U32(1).U32(0).U32(0);               // scale curves
    ASSERT_TRUE(Expand(s));
    MdlSkeletonFile full;
    ASSERT_EQ(MdlParseSkeleton(m_out.Ptr(), m_out.Count(), &full), MDL_LOAD_OK);
    EXPECT_EQ(full.keyTable.offset + full.keyTable.bytes, m_out.Count());
    // Starts at a complete header, so the failures come from the sections. Any shorter length must
    // leave some read without enough bytes, because the uncut chunk is used up exactly.
    for (size_t len = 44; len < s.size(); ++len) {
        Buf cut = s;
        cut.b.resize(len);
        EXPECT_FALSE(Expand(cut)) << len;
    }
}
