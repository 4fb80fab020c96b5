/*
 * Exercises the archive manager against an in-memory disk: record encoding, byte-exact images,
 * streams and links, repair and the commit protocol. The fixture installs the memory disk and a
 * log capture, and its helpers write or read one stream through the public calls. Damaged inputs
 * are built with ImageWriter or by patching a file's bytes, put in place with SetFile and then
 * opened. Results are judged from three sides: what the archive calls return, what bytes lie on
 * the disk and which log lines came out. The commit tests also route I/O through a manual
 * executor, so that they can stop between single requests.
 */
#include "base/util/archive.h"

#include "base/compress/compress.h"
#include "base/rtl/array.h"
#include "base/rtl/log.h"
#include "base/rtl/osprocs_test_util.h"
#include "base/util/exefile.h"
#include "tests/archive/archive_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace archtest;

namespace {

// Filled by CaptureLog for as long as the handler is installed. A test that indexes these lines
// clears them just before the step it examines, or it would see messages from earlier opens.
std::vector<std::string> s_logLines;

// Keeps one string per message, narrowed character by character to char. That is exact for the
// ASCII messages the tests compare; the first argument is ignored.
void CaptureLog(uint32_t, const char16_t* text) {
    std::string line;
    for (; *text; ++text)
        line += char(*text);
    s_logLines.push_back(line);
}

// The same path in two encodings: the archive calls take the UTF-16 form, the memory disk's
// GetFile and SetFile the UTF-8 one. They must stay equal, or a test would inspect a file other
// than the one it opened.
const char16_t* const kPath = u"/mem/data.qv";
const char* const kPathUtf8 = "/mem/data.qv";

// Gives each test an empty disk and an empty log. A test has to release what it opens, because
// TearDown counts the files still open before it takes the disk procedures away.
class ArchiveTest : public ::testing::Test {
  protected:
    void SetUp() override {
        Disk().Reset();
        ExeDiskInstall(&MemDiskProcs());
        ASSERT_TRUE(LogAddHandler(CaptureLog));
        s_logLines.clear();
    }
    void TearDown() override {
        EXPECT_EQ(ExeFileOpenCount(), 0u);
        ExeDiskInstall(nullptr);
        // Undoes BaseOsTestChange, so a test that diverts ioSubmit to the manual executor need not
        // restore it even when an assertion ends it early.
        BaseOsTestRestore();
        LogRemoveHandler(CaptureLog);
    }

    // Opens the one test path, writable unless told otherwise and without a progress callback. The
    // result is null when the archive is refused; pass error to learn the reason.
    static CExeArchive* Open(uint32_t flags = EXE_OPEN_WRITE, uint32_t* error = nullptr) {
        return ExeArchiveOpen(kPath, flags, error, nullptr);
    }
    // Writes a whole stream and closes it. The result of the write is not checked here, so a
    // failure shows only when the caller reads the stream back or looks at the image. The opened
    // value filled by the write has to reach the close.
    static void Write(CExeArchive* arc, uint32_t id, uint8_t stream, const std::string& data,
                      uint32_t flags = 0) {
        uintptr_t opened = 0;
        ExeArchiveWriteFile(arc, id, stream, data.data(), uint32_t(data.size()), flags, &opened);
        ExeArchiveCloseFile(arc, id, stream, &opened);
    }
    // Returns "<missing>" when the stream cannot be opened, which keeps a missing stream apart
    // from an empty or corrupt one, both of which read as "". The bytes are copied into the string
    // before the unlock, as the locked buffer is not to be used after it.
    static std::string Read(CExeArchive* arc, uint32_t id, uint8_t stream = 0) {
        uintptr_t opened = 0;
        if (!ExeArchiveOpenFile(arc, id, stream, EXE_OPEN_READ, &opened))
            return "<missing>";
        uint32_t bytes = 0;
        void* data = ExeArchiveLockFile(arc, id, stream, &bytes);
        std::string s(static_cast<const char*>(data), bytes);
        ExeFileUnlock(data);
        ExeArchiveCloseFile(arc, id, stream, &opened);
        return s;
    }
    // Decodes the header from the disk image and not from the manager, so a test sees only what
    // has really been written. A file shorter than 32 bytes gives an all-zero header; validity is
    // left to the caller.
    static ArchiveHeader DiskHeader() {
        const Bytes image = GetFile(kPathUtf8);
        ArchiveHeader h = {};
        if (image.size() >= 32)
            ArchiveHeaderDecode(image.data(), &h);
        return h;
    }
};

// --- Records ---

TEST_F(ArchiveTest, RecordsEncodeLittleEndianAtFixedOffsets) {
    // The table offset has a different value in each byte, so a swapped or misplaced byte changes
    // the comparison: 0x0102030405060708 must come out as 8, 7, 6 down to 1.
    ArchiveHeader h = {0x1A434833, 32, 512, 0, 0x0102030405060708ull, 0x0A0B0C0D, 3};
    h.headerCrc = ArchiveHeaderCalcCrc(h);
    uint8_t b[32];
    ArchiveHeaderEncode(h, b);
    const uint8_t expect[32] = {'3',
                                'H',
                                'C',
                                0x1A,
                                32,
                                0,
                                0,
                                0,
                                0,
                                2,
                                0,
                                0,
                                uint8_t(h.headerCrc),
                                uint8_t(h.headerCrc >> 8),
                                uint8_t(h.headerCrc >> 16),
                                uint8_t(h.headerCrc >> 24),
                                8,
                                7,
                                6,
                                5,
                                4,
                                3,
                                2,
                                1,
                                0x0D,
                                0x0C,
                                0x0B,
                                0x0A,
                                3,
                                0,
                                0,
                                0};
    EXPECT_EQ(0, memcmp(b, expect, 32));
    // The CRC covers the first 12 bytes alone: signature, header size and block size. Table
    // offset, table length and flags can therefore change without a new CRC, which the tests that
    // patch the flags byte at 28 depend on.
    EXPECT_EQ(h.headerCrc, Crc(b, 12));
    EXPECT_TRUE(ArchiveHeaderIsValid(h));

    const MftEntry e = {
        0x1122334455667788ull, 0x99AABBCC, 0xDDEE, 0x03, 0x7F, 0x01020304, 0xCAFEBABE};
    uint8_t eb[24];
    MftEntryEncode(e, eb);
    const uint8_t expectEntry[24] = {0x88, 0x77, 0x66, 0x55, 0x44, 0x33, 0x22, 0x11,
                                     0xCC, 0xBB, 0xAA, 0x99, 0xEE, 0xDD, 0x03, 0x7F,
                                     0x04, 0x03, 0x02, 0x01, 0xBE, 0xBA, 0xFE, 0xCA};
    EXPECT_EQ(0, memcmp(eb, expectEntry, 24));
    MftEntry back;
    MftEntryDecode(eb, &back);
    EXPECT_EQ(0, memcmp(&back, &e, sizeof(e)));

    // An encoded descriptor is 24 bytes, the size of one entry, so it takes index 0 of the table.
    // The entry count includes it: a count of 16 makes a table of 16 * 24 = 384 bytes.
    const MftDescriptor d = {MFT_SIGNATURE, 7, 0, 16, 0};
    uint8_t db[24];
    MftDescriptorEncode(d, db);
    EXPECT_EQ(0, memcmp(db, "Mft\x1A\x07\0\0\0\0\0\0\0\x10\0\0\0\0\0\0\0\0\0\0\0", 24));
}

// A header may be longer than 32 bytes but not shorter, and the block size must be a power of two
// from 1 to 65536. So 33 passes and 31 fails, while 3 fails for its value and 131072 for its size.
TEST_F(ArchiveTest, HeaderValidityChecks) {
    ArchiveHeader good = {0x1A434833, 32, 4096, 0, 0, 0, 0};
    good.headerCrc = ArchiveHeaderCalcCrc(good);
    EXPECT_TRUE(ArchiveHeaderIsValid(good));
    struct Case {
        uint32_t headerBytes, blockSize;
        bool fixCrc, valid;
    } cases[] = {
        {33, 4096, true, true},    {31, 4096, true, false},  {32, 0, true, false},
        {32, 3, true, false},      {32, 1, true, true},      {32, 65536, true, true},
        {32, 131072, true, false}, {32, 4096, false, false},
    };
    for (const Case& c : cases) {
        ArchiveHeader h = good;
        h.headerBytes = c.headerBytes;
        h.blockSize = c.blockSize;
        // The CRC is recomputed after the change, so that the altered field alone decides the
        // result. The last case keeps good fields and flips one CRC bit instead.
        if (c.fixCrc)
            h.headerCrc = ArchiveHeaderCalcCrc(h);
        else
            h.headerCrc ^= 1;
        EXPECT_EQ(ArchiveHeaderIsValid(h), c.valid) << c.headerBytes << " " << c.blockSize;
    }
}

// A trailer is a chain of records, each starting with a 2-byte size that counts its own 4-byte
// head and a 2-byte type. The top bit of the type marks a record the reader must understand: 5 is
// skipped, 0x8005 fails. In {8, 0, 1, 0x80, 100, 0, 0, 0} the size is 8, the type 0x8001 and the
// length 100.
TEST_F(ArchiveTest, TrailerParsing) {
    struct Case {
        const char* name;
        std::vector<uint8_t> trailer;
        bool ok;
        uint32_t length;
    } cases[] = {
        {"uncompressed length", {8, 0, 1, 0x80, 100, 0, 0, 0}, true, 100},
        {"zero length means stored", {8, 0, 1, 0x80, 0, 0, 0, 0}, true, 0},
        {"optional record skipped", {6, 0, 5, 0, 9, 9}, true, 0},
        {"optional then length", {4, 0, 5, 0, 8, 0, 1, 0x80, 7, 0, 0, 0}, true, 7},
        {"required unknown", {4, 0, 5, 0x80}, false, 0},
        {"length record of 12 bytes", {12, 0, 1, 0x80, 1, 0, 0, 0, 0, 0, 0, 0}, false, 0},
        {"record past the end", {10, 0, 5, 0, 0, 0}, false, 0},
        {"record below its header", {2, 0, 5, 0, 0, 0}, false, 0},
        {"record of zero bytes", {0, 0, 5, 0}, false, 0},
        {"bytes left over", {4, 0, 5, 0, 1, 2}, false, 0},
        {"empty", {}, true, 0},
    };
    for (const Case& c : cases) {
        // Two bytes of stream data stand in front, so the parser has to find the trailer by
        // counting back from the end of the stored bytes.
        std::vector<uint8_t> stored = {0xAA, 0xBB};
        stored.insert(stored.end(), c.trailer.begin(), c.trailer.end());
        // Starts at a value no case expects, which proves that a good trailer without a length
        // record sets the length to 0 and does not leave it alone.
        uint32_t length = 99;
        EXPECT_EQ(ArchiveParseTrailer(stored.data(), uint32_t(stored.size()),
                                      uint32_t(c.trailer.size()), &length),
                  c.ok)
            << c.name;
        if (c.ok) {
            EXPECT_EQ(length, c.length) << c.name;
        }
    }
    uint32_t length;
    const uint8_t two[2] = {1, 2};
    // A trailer of 3 bytes cannot fit in a stream of 2; this must fail before the start of the
    // trailer is computed as 2 - 3.
    EXPECT_FALSE(ArchiveParseTrailer(two, 2, 3, &length));
}

// --- Golden images ---

TEST_F(ArchiveTest, NewArchiveIsByteExact) {
    CExeArchive* arc = Open();
    ASSERT_TRUE(arc);
    ExeArchiveRelease(arc);

    ImageWriter w;
    // The table starts at block 1, offset 512, and holds 16 entries of 24 bytes, so the file ends
    // at 512 + 384 = 896. The last block is not padded out to 1024.
    w.Reserve(896);
    w.Header(512, 384, 0);
    w.Descriptor(512, 1, 16);
    // An empty directory takes no block: its offset is 0, and the first stream of a new archive
    // can go straight after the table.
    w.Directory(512, 0, {});
    w.SealTable(512, 16);
    const Bytes image = GetFile(kPathUtf8);
    ASSERT_EQ(image.size(), 896u);
    EXPECT_EQ(image, w.image);
    // Pinned: the whole new image.
    EXPECT_EQ(Crc(image.data(), image.size()), Crc(w.image.data(), w.image.size()));
    const uint8_t headerStart[16] = {'3', 'H', 'C', 0x1A, 32, 0, 0, 0, 0, 2, 0, 0};
    EXPECT_EQ(0, memcmp(image.data(), headerStart, 12));
    EXPECT_EQ(image[16], 0x00);
    EXPECT_EQ(image[17], 0x02); // the table at 512
    EXPECT_EQ(image[24], 0x80);
    EXPECT_EQ(image[25], 0x01); // 384 bytes
    EXPECT_EQ(image[28], 0);    // flags clear once the first commit is done
}

// Space plan of the known operations below (block size 512), worked out from the allocation
// rules: create (table 1 at 512); write id 5 "hello world" stored at 1024, directory at 1536,
// table 2 at 2048; link 7 to 5: directory at 2560, table 3 at 3072, then [512,1024) is freed;
// write id 9 stream 3 "abc" stored at 512, directory at 3584, table 4 at 4096, then
// [1536,2560) is free; delete 5: directory in 1536, table 5 in 2048; the end is at 4608.
TEST_F(ArchiveTest, ArchiveAfterKnownOperationsIsByteExact) {
    CExeArchive* arc = Open();
    ASSERT_TRUE(arc);
    // Stored form keeps the sizes, and with them the whole space plan, independent of what the
    // compressor produces.
    Write(arc, 5, 0, "hello world", EXE_WRITE_STORED);
    EXPECT_TRUE(ExeArchiveLinkFile(arc, 7, 5));
    Write(arc, 9, 3, "abc", EXE_WRITE_STORED);
    EXPECT_TRUE(ExeArchiveDeleteFile(arc, 5));
    ExeArchiveRelease(arc);

    const Bytes image = GetFile(kPathUtf8);
    // The directory at 3584 and the table at 4096 were replaced by the last commit but are not yet
    // given back, so they still hold the end at 4096 + 512 = 4608.
    ASSERT_EQ(image.size(), 4608u);
    ImageWriter w;
    w.Reserve(4608);
    w.Header(2048, 18 * 24, 0);
    // Sequence 5 is the creation plus four changes, each committed by itself. The 18 entries are
    // the 16 reserved ones and two streams.
    w.Descriptor(2048, 5, 18);
    w.PutBytes(1024, "hello world", 11);
    w.PutBytes(512, "abc", 3);
    // Deleting id 5 leaves a zero record in its slot instead of moving the others up. The
    // directory stays at three records of 8 bytes, and id 7 keeps entry 16 alive.
    w.Directory(2048, 1536, {{0, 0}, {7, 16}, {9, 17}});
    w.Entry(2048, 16, 1024, 11, 0, 3, 0, 0, Crc("hello world", 11));
    w.Entry(2048, 17, 512, 3, 0, 3, 3, 0, Crc("abc", 3));
    w.SealTable(2048, 18);
    // The live regions: header, streams, directory and table; the rest is stale.
    const std::pair<size_t, size_t> live[] = {
        {0, 32}, {512, 3}, {1024, 11}, {1536, 24}, {2048, 18 * 24}};
    uint32_t crcImage = 0, crcExpect = 0;
    for (const auto& [at, bytes] : live) {
        EXPECT_EQ(0, memcmp(image.data() + at, w.image.data() + at, bytes)) << "at " << at;
        crcImage = uint32_t(crc32(crcImage, image.data() + at, uInt(bytes)));
        crcExpect = uint32_t(crc32(crcExpect, w.image.data() + at, uInt(bytes)));
    }
    EXPECT_EQ(crcImage, crcExpect);

    arc = Open(EXE_OPEN_READ);
    ASSERT_TRUE(arc);
    EXPECT_EQ(Read(arc, 7), "hello world");
    EXPECT_EQ(Read(arc, 9, 3), "abc");
    EXPECT_FALSE(ExeArchiveFileExists(arc, 5, 0));
    ExeArchiveRelease(arc);
}

// Continuing the plan above: link 11 to 7 puts the directory in 2560 and table 6 in 3072; its
// sync frees [3584,4096) and [4096,4608), the last run, so the end moves back past both: the
// file is cut to 3584 on close.
TEST_F(ArchiveTest, FreeingTheLastRunMovesTheEndBack) {
    CExeArchive* arc = Open();
    Write(arc, 5, 0, "hello world", EXE_WRITE_STORED);
    ExeArchiveLinkFile(arc, 7, 5);
    Write(arc, 9, 3, "abc", EXE_WRITE_STORED);
    ExeArchiveDeleteFile(arc, 5);
    ExeArchiveLinkFile(arc, 11, 7);
    ExeArchiveRelease(arc);
    const Bytes image = GetFile(kPathUtf8);
    EXPECT_EQ(image.size(), 3584u);
    const ArchiveHeader h = DiskHeader();
    EXPECT_EQ(h.mftOffset, 3072u);
    EXPECT_EQ(h.mftBytes, 18u * 24);
    MftEntry dir;
    // Entry 2 describes the directory. Three records of 8 bytes make 24; had id 11 been appended
    // instead of taking the free slot, the size would be 32.
    MftEntryDecode(image.data() + 3072 + 2 * 24, &dir);
    EXPECT_EQ(dir.offset, 2560u);
    EXPECT_EQ(dir.size, 24u); // id 11 took the slot that id 5 left
}

// --- Files ---

TEST_F(ArchiveTest, StreamsAreStoredCompressedWithTrailerOrRaw) {
    CExeArchive* arc = Open();
    ASSERT_TRUE(arc);
    // One input for each stored form: a repeated letter that compresses well, random bytes that do
    // not, the same text with compression turned off, and an empty stream. The generator has a
    // fixed seed, so the noise is the same on each run.
    const std::string text(4000, 'q');
    std::string noise(300, '\0');
    std::mt19937 rng(5);
    for (char& c : noise)
        c = char(rng());
    Write(arc, 1, 0, text);
    Write(arc, 2, 0, noise);
    Write(arc, 3, 0, text, EXE_WRITE_STORED);
    Write(arc, 4, 0, "");
    ExeArchiveRelease(arc);

    // Independently: find the entries through the image and check the stored forms.
    const Bytes image = GetFile(kPathUtf8);
    ArchiveHeader h;
    ArchiveHeaderDecode(image.data(), &h);
    auto entry = [&](uint32_t index) {
        MftEntry e;
        MftEntryDecode(image.data() + h.mftOffset + index * 24, &e);
        return e;
    };
    // On a new archive the streams take the entries from 16 on in the order they were written, the
    // first 16 being reserved.
    const MftEntry compressed = entry(16), raw = entry(17), stored = entry(18), empty = entry(19);
    EXPECT_EQ(compressed.extraBytes, 8);
    EXPECT_LT(compressed.size, 4000u);
    // The entry's size counts the trailer, so the trailer is the last extraBytes of the stored
    // run.
    const uint8_t* trailer = image.data() + compressed.offset + compressed.size - 8;
    // Size 8, type 0x8001 and length 0x00000FA0, which is 4000, the length before compression.
    const uint8_t expectTrailer[8] = {8, 0, 1, 0x80, 0xA0, 0x0F, 0, 0};
    EXPECT_EQ(0, memcmp(trailer, expectTrailer, 8));
    // The CRC is taken over the bytes as stored, trailer included, so a stream can be checked
    // without being decompressed.
    EXPECT_EQ(compressed.crc, Crc(image.data() + compressed.offset, compressed.size));
    EXPECT_EQ(raw.extraBytes, 0);
    EXPECT_EQ(raw.size, 300u);
    EXPECT_EQ(0, memcmp(image.data() + raw.offset, noise.data(), 300));
    EXPECT_EQ(stored.extraBytes, 0);
    EXPECT_EQ(stored.size, 4000u);
    // An empty stream gets no space, which leaves offset and size both 0; the flags are what tell
    // its entry from an unused one.
    EXPECT_EQ(empty.size, 0u);
    EXPECT_EQ(empty.offset, 0u);
    EXPECT_EQ(empty.flags, 3);

    arc = Open(EXE_OPEN_READ);
    EXPECT_EQ(Read(arc, 1), text);
    EXPECT_EQ(Read(arc, 2), noise);
    EXPECT_EQ(Read(arc, 3), text);
    EXPECT_EQ(Read(arc, 4), "");
    ExeArchiveRelease(arc);
}

// Compresses the same data itself to predict which form the archive has to choose, then compares
// the sizes it reports.
TEST_F(ArchiveTest, CompressionMustSaveAtLeastTheTrailer) {
    // Data whose compressed form saves fewer than 8 bytes is stored as it is.
    std::mt19937 rng(11);
    CExeArchive* arc = Open();
    // Each string is random apart from a tail of 12 equal letters, so the possible saving stays
    // small and the sizes fall near the limit.
    for (uint32_t n = 20; n < 200; n += 7) {
        std::string s(n, '\0');
        for (uint32_t i = 0; i < n; ++i)
            s[i] = char(i < n - 12 ? rng() : 'z');
        uint32_t packed = n;
        std::vector<uint8_t> out(n);
        CmpCompress(out.data(), &packed, s.data(), n, nullptr, 0, 0);
        Write(arc, n, 0, s);
        CArray<ArchiveFileRecord> records;
        ExeArchiveGetFiles(arc, &records);
        const auto it =
            std::find_if(records.begin(), records.end(),
                         [&](const ArchiveFileRecord& r) { return r.lowestFileId == n; });
        ASSERT_NE(it, records.end());
        // The limit is inclusive. With n = 100, a packed size of 92 gives 92 + 8 = 100 and stays
        // compressed, although nothing is saved; 93 would need 101 bytes, so the 100 raw bytes are
        // stored. In the compressed case the reported bytes add extraBytes to a size that already
        // counts the trailer, hence 8 twice.
        if (packed + 8 <= n) {
            EXPECT_EQ(it->bytes, packed + 8 + 8) << n; // size plus extraBytes
        } else {
            EXPECT_EQ(it->bytes, n) << n;
        }
        EXPECT_EQ(Read(arc, n), s);
    }
    ExeArchiveRelease(arc);
}

TEST_F(ArchiveTest, LinksSideStreamsAndTemporaryIds) {
    CExeArchive* arc = Open();
    // The temporary bit makes this id larger than the plain ids used here, so it comes out as the
    // highest id of the file below.
    const uint32_t temp = FILE_ID_TEMPORARY | 40;
    Write(arc, temp, 0, "main");
    Write(arc, temp, 2, "side two");
    Write(arc, temp, 255, "side last");
    EXPECT_TRUE(ExeArchiveLinkFile(arc, 40, temp));
    EXPECT_TRUE(ExeArchiveLinkFile(arc, 41, temp));
    // Linking an id to the file it already names succeeds and must not count as dropping the old
    // link. An unknown source, such as 99 below, fails.
    EXPECT_TRUE(ExeArchiveLinkFile(arc, 41, 41));
    EXPECT_FALSE(ExeArchiveLinkFile(arc, 42, 99));
    uint32_t lo, hi;
    EXPECT_TRUE(ExeArchiveGetIdRange(arc, 41, &lo, &hi));
    EXPECT_EQ(lo, 40u);
    EXPECT_EQ(hi, temp);
    // Deleting removes one id, not the file, while others still name it. The second delete fails
    // because the id is gone, and the highest id falls back from temp to 41.
    EXPECT_TRUE(ExeArchiveDeleteFile(arc, temp));
    EXPECT_FALSE(ExeArchiveDeleteFile(arc, temp));
    EXPECT_TRUE(ExeArchiveGetIdRange(arc, 40, &lo, &hi));
    EXPECT_EQ(hi, 41u);
    // On an unknown id the range is also cleared: lo held 40 from the call above and must now be
    // 0.
    EXPECT_FALSE(ExeArchiveGetIdRange(arc, 77, &lo, &hi));
    EXPECT_EQ(lo, 0u);
    EXPECT_EQ(Read(arc, 40, 2), "side two");
    // Rewriting through one link changes what every link sees.
    Write(arc, 41, 2, "side again");
    EXPECT_EQ(Read(arc, 40, 2), "side again");
    // Linking an id that names another file drops that file when it was its last id.
    Write(arc, 50, 0, "other");
    EXPECT_TRUE(ExeArchiveLinkFile(arc, 50, 40));
    EXPECT_EQ(Read(arc, 50, 255), "side last");
    CArray<ArchiveFileRecord> records;
    ExeArchiveGetFiles(arc, &records);
    // The file first written as id 50 would add a fourth record if the link had left it behind.
    EXPECT_EQ(records.Count(), 3u); // one file, three streams
    for (const ArchiveFileRecord& r : records) {
        EXPECT_EQ(r.lowestFileId, 40u);
        EXPECT_EQ(r.highestFileId, 50u);
    }
    // Deleting one of two ids frees nothing; the last frees every stream.
    EXPECT_TRUE(ExeArchiveDeleteFile(arc, 40));
    EXPECT_TRUE(ExeArchiveDeleteFile(arc, 41));
    EXPECT_EQ(Read(arc, 50, 0), "main");
    EXPECT_TRUE(ExeArchiveDeleteFile(arc, 50));
    ExeArchiveRelease(arc);
    arc = Open();
    records.Clear();
    ExeArchiveGetFiles(arc, &records);
    EXPECT_EQ(records.Count(), 0u);
    ExeArchiveRelease(arc);
}

TEST_F(ArchiveTest, ManyIdsGrowTheHashAndSurviveReopen) {
    CExeArchive* arc = Open();
    // Holds back the commits, so thousands of changes gather in memory and are written out when
    // auto-flush comes back on.
    ExeArchiveSetAutoFlush(arc, 0);
    const uint32_t n = 5000;
    // The largest id is 5000 * 7919 = 39595000, below 0x40000000, so the link ids added next
    // cannot collide with these and are the highest id of their file.
    for (uint32_t id = 1; id <= n; ++id)
        Write(arc, id * 7919, uint8_t(id % 3), std::to_string(id), EXE_WRITE_STORED);
    for (uint32_t id = 1; id <= n; id += 5)
        EXPECT_TRUE(ExeArchiveLinkFile(arc, 0x40000000 + id, id * 7919));
    // Ids with remainder 2 are deleted and those with remainder 1 are linked. The groups do not
    // overlap, so no deleted file is kept alive by a link.
    for (uint32_t id = 2; id <= n; id += 5)
        EXPECT_TRUE(ExeArchiveDeleteFile(arc, id * 7919));
    ExeArchiveSetAutoFlush(arc, 1);
    ExeArchiveRelease(arc);
    arc = Open(EXE_OPEN_READ);
    for (uint32_t id = 1; id <= n; ++id) {
        const bool deleted = id % 5 == 2;
        ASSERT_EQ(ExeArchiveFileExists(arc, id * 7919, uint8_t(id % 3)), !deleted) << id;
        if (id % 5 == 1) {
            uint32_t lo, hi;
            ASSERT_TRUE(ExeArchiveGetIdRange(arc, 0x40000000 + id, &lo, &hi));
            EXPECT_EQ(lo, id * 7919);
            EXPECT_EQ(hi, 0x40000000 + id);
        }
    }
    EXPECT_EQ(Read(arc, 4999 * 7919, 4999 % 3), "4999");
    CArray<ArchiveFileRecord> records;
    ExeArchiveGetFiles(arc, &records);
    // Links add no records, as one record stands for one stream: 5000 - 1000 deleted = 4000.
    EXPECT_EQ(records.Count(), n - n / 5);
    ExeArchiveRelease(arc);
}

TEST_F(ArchiveTest, OpenSharesObjectsAndReportsErrors) {
    // A start value that is no expected result, to show that the failing open does store an error.
    uint32_t error = 99;
    EXPECT_FALSE(ExeArchiveOpen(kPath, EXE_OPEN_READ, &error, nullptr));
    EXPECT_EQ(error, uint32_t(FILE_ERROR_NOT_FOUND));
    CExeArchive* a = Open();
    CExeArchive* b = Open(EXE_OPEN_READ);
    // Opening a path that is already open gives the same object, even with other flags. Each open
    // still needs its own release.
    EXPECT_EQ(a, b);
    ExeArchiveRelease(b);
    ExeArchiveRelease(a);
    // Read-only: a file that is not an archive is refused, not replaced.
    SetFile(kPathUtf8, Bytes(100, 0x5A));
    EXPECT_FALSE(Open(EXE_OPEN_READ, &error));
    EXPECT_EQ(error, uint32_t(FILE_ERROR_DIRECTORY));
    EXPECT_EQ(GetFile(kPathUtf8), Bytes(100, 0x5A));
    // A file shorter than a header becomes a new archive when writable.
    SetFile(kPathUtf8, Bytes(20, 0x5A));
    a = Open();
    ASSERT_TRUE(a);
    ExeArchiveRelease(a);
    EXPECT_EQ(DiskHeader().mftOffset, 512u);
}

TEST_F(ArchiveTest, ReadErrorDuringOpenNeverReplacesTheArchive) {
    CExeArchive* arc = Open();
    Write(arc, 3, 0, "keep me");
    ExeArchiveRelease(arc);
    const Bytes before = GetFile(kPathUtf8);
    // Fails the first, second, third and fourth read in turn. The open may succeed or be refused,
    // but a failed read must not be taken for a damaged file, since a writable open would then
    // write a new archive over good data.
    for (int readAt = 0; readAt < 4; ++readAt) {
        Disk().failReadAt = readAt;
        // The read count starts again in each round, so that readAt counts from this open and not
        // from the reads before it.
        Disk().reads = 0;
        uint32_t error = 0;
        arc = Open(EXE_OPEN_WRITE, &error);
        if (arc) {
            EXPECT_EQ(Read(arc, 3), "keep me");
            ExeArchiveRelease(arc);
        } else {
            EXPECT_EQ(error, uint32_t(FILE_ERROR_DIRECTORY));
        }
        EXPECT_EQ(GetFile(kPathUtf8), before) << readAt;
    }
}

// --- Repair ---

// Two complete tables; the header names neither.
Bytes TwoTablesImage(uint32_t sequenceA, uint32_t sequenceB) {
    ImageWriter w;
    w.Reserve(4096);
    w.Header(100000, 384, 0); // points past the end
    // Each table has its own directory and stream but names the same id 1, so the text read back
    // tells which table the repair took. With 17 entries a table is 408 bytes and fits in its
    // 512-byte block.
    const auto table = [&](uint64_t mft, uint32_t seq, uint64_t dir, uint64_t data,
                           const char* text) {
        w.Descriptor(mft, seq, 17);
        w.PutBytes(data, text, strlen(text));
        w.Entry(mft, 16, data, uint32_t(strlen(text)), 0, 3, 0, 0, Crc(text, strlen(text)));
        w.Directory(mft, dir, {{1, 16}});
        w.SealTable(mft, 17);
    };
    table(512, sequenceA, 1024, 1536, "table A");
    table(2048, sequenceB, 2560, 3072, "table B");
    return w.image;
}

TEST_F(ArchiveTest, RepairScanPicksTheNewestTableWithWrappingSequence) {
    // Order is judged by the wrapped difference, not the plain value: 1 - 0xFFFFFFFF is 2 in 32
    // bits, so 1 is the newer. The cases also swap the winner between the tables, which shows that
    // position in the file does not decide.
    struct Case {
        uint32_t a, b;
        const char* expect;
    } cases[] = {{1, 2, "table B"},          {3, 2, "table A"}, {0xFFFFFFFF, 1, "table B"},
                 {1, 0xFFFFFFFF, "table A"}, {0, 5, "table B"}, {5, 0, "table A"}};
    for (const Case& c : cases) {
        SetFile(kPathUtf8, TwoTablesImage(c.a, c.b));
        s_logLines.clear();
        CExeArchive* arc = Open(EXE_OPEN_READ);
        ASSERT_TRUE(arc);
        EXPECT_EQ(Read(arc, 1), c.expect) << c.a << " " << c.b;
        ExeArchiveRelease(arc);
        EXPECT_EQ(s_logLines.at(0), "Repairing corrupt archive");
    }
    // Writable: the repaired table is committed and the header names it.
    SetFile(kPathUtf8, TwoTablesImage(0xFFFFFFFF, 1));
    CExeArchive* arc = Open();
    ExeArchiveRelease(arc);
    const ArchiveHeader h = DiskHeader();
    EXPECT_EQ(h.flags, 0u);
    arc = Open(EXE_OPEN_READ);
    EXPECT_EQ(Read(arc, 1), "table B");
    ExeArchiveRelease(arc);
}

TEST_F(ArchiveTest, CorruptStreamReadsEmptyAndRepairDropsTheFile) {
    CExeArchive* arc = Open();
    Write(arc, 1, 0, std::string(3000, 'x'));
    Write(arc, 1, 1, "side");
    Write(arc, 2, 0, "healthy");
    EXPECT_TRUE(ExeArchiveLinkFile(arc, 3, 1));
    ExeArchiveRelease(arc);

    // Flip one stored byte of id 1's main stream.
    Bytes image = GetFile(kPathUtf8);
    ArchiveHeader h;
    ArchiveHeaderDecode(image.data(), &h);
    MftEntry e;
    // Entry 16 is the first stream written, the main stream of id 1.
    MftEntryDecode(image.data() + h.mftOffset + 16 * 24, &e);
    image[e.offset + 1] ^= 0x40;
    SetFile(kPathUtf8, image);

    arc = Open();
    s_logLines.clear();
    // The header's flags were clear, so the open did not check the streams; the damage is found by
    // this read, which gives an empty stream.
    EXPECT_EQ(Read(arc, 1), "");
    ASSERT_EQ(s_logLines.size(), 1u);
    EXPECT_EQ(s_logLines[0], "File 0x1 stream 0x0 is corrupt");
    // Until the archive is opened again only the damaged stream is lost; the file's side stream
    // stays readable.
    EXPECT_EQ(Read(arc, 1, 1), "side");
    ExeArchiveRelease(arc);
    // The failed read leaves its mark in the header on disk, and that is what makes the next open
    // verify the streams.
    EXPECT_TRUE(DiskHeader().flags & HEADER_FLAG_REPAIR);

    s_logLines.clear();
    arc = Open();
    EXPECT_EQ(s_logLines.at(0), "Repairing corrupt archive");
    // A repair drops the file as a whole: its intact side stream goes as well, and so does id 3,
    // which was a link to it.
    EXPECT_FALSE(ExeArchiveFileExists(arc, 1, 1));
    EXPECT_FALSE(ExeArchiveFileExists(arc, 3, 0));
    EXPECT_EQ(Read(arc, 2), "healthy");
    ExeArchiveRelease(arc);
    EXPECT_EQ(DiskHeader().flags, 0u);
}

// A file-table length past what any stream may hold, in a file big enough for it: a corrupt
// stream (empty, one log line), never a fatal check or a buffer of that size.
TEST_F(ArchiveTest, OversizedTableEntryReadsAsACorruptStream) {
    ImageWriter w;
    w.Reserve(2048);
    w.Header(512, 17 * 24, 0);
    w.Descriptor(512, 1, 17);
    w.Directory(512, 1024, {{1, 16}});
    w.Entry(512, 16, 1536, 0x40000001, 0, 3, 0, 0, 0);
    w.SealTable(512, 17);
    SetFile(kPathUtf8, w.image);
    // Rounded up to blocks of 512, 0x40000001 bytes become 0x40000200. With the file reported that
    // large, the entry does not reach past the end, and its length is left as the thing to refuse.
    // The image itself stays small.
    Disk().openedSize = 1536 + 0x40000200ull; // the entry's blocks end the file
    CExeArchive* arc = Open(EXE_OPEN_READ);
    ASSERT_TRUE(arc) << (s_logLines.empty() ? "" : s_logLines[0]);
    s_logLines.clear();
    EXPECT_EQ(Read(arc, 1), "");
    EXPECT_EQ(s_logLines, (std::vector<std::string>{"File 0x1 stream 0x0 is corrupt"}));
    ExeArchiveRelease(arc);
}

TEST_F(ArchiveTest, DirectoryCrossCheckDropsWhatDoesNotMatch) {
    ImageWriter w;
    w.Reserve(2560);
    w.Header(512, 19 * 24, 0);
    w.Descriptor(512, 4, 19);
    w.PutBytes(1024, "aa", 2);
    w.PutBytes(1536, "bb", 2);
    w.Entry(512, 16, 1024, 2, 0, 3, 0, 0, Crc("aa", 2));
    w.Entry(512, 17, 1536, 2, 0, 3, 0, 0, Crc("bb", 2)); // named by no id
    // id 6 names an entry that is not a file's first entry, id 7 an index past the table,
    // id 8 a reserved entry, and a free slot sits in the middle.
    w.Directory(512, 2048, {{5, 16}, {0, 0}, {6, 18}, {7, 400}, {8, 2}, {9, 0x80000010}});
    w.SealTable(512, 19);
    SetFile(kPathUtf8, w.image);
    CExeArchive* arc = Open();
    ASSERT_TRUE(arc);
    EXPECT_EQ(Read(arc, 5), "aa");
    // For id 9 the index must be compared with the entry count before it is scaled: 0x80000010 *
    // 24 wraps to 384 in 32 bits, which is the offset of entry 16, a good one.
    for (uint32_t id : {6u, 7u, 8u, 9u})
        EXPECT_FALSE(ExeArchiveFileExists(arc, id, 0)) << id;
    std::vector<std::string> expect = {
        "Entry 17 exists in mft but not directory", "Entry 18 exists in directory but not mft",
        "Entry 400 exists in directory but not mft", "Entry 2 exists in directory but not mft"};
    for (const std::string& line : expect)
        EXPECT_NE(std::find(s_logLines.begin(), s_logLines.end(), line), s_logLines.end()) << line;
    // The free slot is reused by the next new id; no id is ever stored twice.
    Write(arc, 9, 0, "nine");
    Write(arc, 10, 0, "ten");
    ExeArchiveRelease(arc);
    // The reopen is the real check. A stale record of id 9 left in the directory would make the
    // committed table name that id twice, and such a table does not load.
    arc = Open();
    EXPECT_EQ(Read(arc, 9), "nine");
    EXPECT_EQ(Read(arc, 10), "ten");
    ExeArchiveRelease(arc);
}

TEST_F(ArchiveTest, DuplicateIdFailsTheTableAndLeadsToRepair) {
    // The newer table names id 1 twice; a record whose index lies past the table counts too,
    // before or after the good one.
    const std::vector<std::vector<std::pair<uint32_t, uint32_t>>> directories = {
        {{1, 16}, {1, 16}}, {{1, 400}, {1, 16}}, {{1, 16}, {1, 400}}};
    for (const auto& directory : directories) {
        ImageWriter w;
        w.Reserve(4096);
        // Older good table at 2048, newer one (header's) with a duplicate id at 512.
        w.Descriptor(2048, 1, 17);
        w.PutBytes(3072, "old", 3);
        w.Entry(2048, 16, 3072, 3, 0, 3, 0, 0, Crc("old", 3));
        w.Directory(2048, 2560, {{1, 16}});
        w.SealTable(2048, 17);
        // This table has the higher sequence and is the one the header names, so both ways of
        // choosing lead to it first. Its duplicate id has to rule it out before the older table
        // gets its turn.
        w.Descriptor(512, 2, 17);
        w.Entry(512, 16, 3072, 3, 0, 3, 0, 0, Crc("new", 3)); // differs: only the old one reads
        w.Directory(512, 1024, directory);
        w.SealTable(512, 17);
        w.Header(512, 17 * 24, 0);
        SetFile(kPathUtf8, w.image);
        CExeArchive* arc = Open(EXE_OPEN_READ);
        ASSERT_TRUE(arc) << directory[0].second;
        EXPECT_EQ(Read(arc, 1), "old") << directory[0].second;
        ExeArchiveRelease(arc);
    }
}

// Written by RecordProgress. Reset s_progressDone before an open that reports progress, as the
// callback expects the value not to go down from what is stored here.
uint32_t s_progressDone = 0, s_progressTotal = 0, s_progressCalls = 0;

void RecordProgress(uint32_t done, uint32_t total) {
    EXPECT_LE(done, total);
    EXPECT_GE(done, s_progressDone);
    s_progressDone = done;
    s_progressTotal = total;
    ++s_progressCalls;
}

// The verifying open drops a stream whose trailer is bad although its CRC matches; left in
// place, it would read as corrupt on every later open.
TEST_F(ArchiveTest, VerifyingOpenDropsAStreamWithABadTrailer) {
    ImageWriter w;
    w.Reserve(2048);
    // The repair flag is what makes this open check each stream; the table itself is sound, so no
    // scan for another one is needed.
    w.Header(512, 19 * 24, HEADER_FLAG_REPAIR);
    w.Descriptor(512, 1, 19);
    w.Directory(512, 1024, {{1, 16}, {2, 17}, {3, 18}});
    // Id 1: "data" and a 4-byte trailer record claiming 2 bytes (shorter than its own head).
    const uint8_t bad[8] = {'d', 'a', 't', 'a', 2, 0, 0, 0};
    w.PutBytes(1536, bad, 8);
    // The entry claims 4 extra bytes and its CRC matches all 8 stored ones, so a check of the CRC
    // alone would keep the stream.
    w.Entry(512, 16, 1536, 8, 4, 3, 0, 0, Crc(bad, 8));
    w.PutBytes(2048, "ok", 2);
    w.Entry(512, 17, 2048, 2, 0, 3, 0, 0, Crc("ok", 2));
    // Id 3: a well-formed trailer whose decoded length no stream may have.
    const uint8_t huge[12] = {'d', 'a', 't', 'a', 8, 0, 0x01, 0x80, 0x01, 0, 0, 0x40};
    // The last four bytes, 01 00 00 40, decode to a length of 0x40000001. Record and CRC are both
    // well formed, so only the limit on the length can drop the stream.
    w.PutBytes(2560, huge, 12);
    w.Entry(512, 18, 2560, 12, 8, 3, 0, 0, Crc(huge, 12));
    w.SealTable(512, 19);
    SetFile(kPathUtf8, w.image);
    CExeArchive* arc = Open();
    ASSERT_TRUE(arc);
    EXPECT_FALSE(ExeArchiveFileExists(arc, 1, 0));
    EXPECT_FALSE(ExeArchiveFileExists(arc, 3, 0));
    EXPECT_EQ(Read(arc, 2), "ok");
    ExeArchiveRelease(arc);
}

TEST_F(ArchiveTest, HeaderFlagsDecideVerification) {
    CExeArchive* arc = Open();
    Write(arc, 1, 0, "one");
    ExeArchiveRelease(arc);
    Bytes image = GetFile(kPathUtf8);
    // Modifying alone (a commit that did not finish) does not verify.
    image[28] = HEADER_FLAG_MODIFYING;
    SetFile(kPathUtf8, image);
    s_logLines.clear();
    s_progressCalls = 0;
    arc = ExeArchiveOpen(kPath, EXE_OPEN_READ, nullptr, RecordProgress);
    ExeArchiveRelease(arc);
    EXPECT_TRUE(s_logLines.empty());
    EXPECT_EQ(s_progressCalls, 0u);
    // Repair verifies every stream, reporting progress up to (total, total); the table loaded,
    // so there is no scan: total is the verify steps alone (at least 10).
    image[28] = HEADER_FLAG_REPAIR;
    SetFile(kPathUtf8, image);
    // The callback checks that progress does not go back, so it has to start from 0 here.
    s_progressDone = 0;
    arc = ExeArchiveOpen(kPath, EXE_OPEN_WRITE, nullptr, RecordProgress);
    EXPECT_EQ(Read(arc, 1), "one");
    ExeArchiveRelease(arc);
    EXPECT_EQ(s_logLines.at(0), "Repairing corrupt archive");
    EXPECT_EQ(s_progressTotal, 10u);
    EXPECT_EQ(s_progressDone, 10u);
    EXPECT_EQ(DiskHeader().flags, 0u);
}

// --- Commit protocol ---

TEST_F(ArchiveTest, TurningAutoFlushOffOnADirtyIdleManagerFlushesFirst) {
    // From here I/O requests wait in the executor's queue until the test runs them, which makes
    // the state between two writes visible.
    BaseOsTestChange(&BaseOsProcs::ioSubmit, ManualExecutor::Submit);
    ManualExecutor& ex = ManualExecutor::Get();
    CExeArchive* arc = Open();
    // Finishes the creation of the archive, so that the manager is idle and clean before
    // auto-flush is turned off.
    ex.RunAll();
    ExeArchiveSetAutoFlush(arc, 0);
    Write(arc, 1, 0, "x", EXE_WRITE_STORED);
    ex.RunAll(); // header and data only: nothing is committed
    EXPECT_EQ(DiskHeader().flags, uint32_t(HEADER_FLAG_MODIFYING));
    // Auto-flush is already off, yet the call commits what is waiting, because the manager is
    // dirty with no commit under way.
    ExeArchiveSetAutoFlush(arc, 0);
    EXPECT_EQ(ex.Pending(), 3u); // directory, table, flush
    ex.RunAll();
    EXPECT_EQ(DiskHeader().flags, 0u);
    ExeArchiveRelease(arc);
    // The release can leave requests queued. They must run before the test ends, or the file would
    // still be open when TearDown counts.
    ex.RunAll();
}

TEST_F(ArchiveTest, FreedSpaceIsNotReusedBeforeTheSync) {
    BaseOsTestChange(&BaseOsProcs::ioSubmit, ManualExecutor::Submit);
    ManualExecutor& ex = ManualExecutor::Get();
    CExeArchive* arc = Open();
    ex.RunAll();
    Write(arc, 1, 0, std::string(1000, 'a'), EXE_WRITE_STORED);
    ex.RunAll();
    CArray<ArchiveFileRecord> before;
    ExeArchiveGetFiles(arc, &before);
    const uint64_t oldOffset = before[0].offset;
    // Rewrite: the old run is freed; the commit is left in flight.
    Write(arc, 1, 0, std::string(1000, 'b'), EXE_WRITE_STORED);
    // A second write while the first commit is in flight. The header on disk still names a table
    // that uses the old run, so handing that run out now would destroy the last state that can be
    // loaded.
    Write(arc, 2, 0, std::string(1000, 'c'), EXE_WRITE_STORED);
    CArray<ArchiveFileRecord> during;
    ExeArchiveGetFiles(arc, &during);
    for (const ArchiveFileRecord& r : during)
        EXPECT_NE(r.offset, oldOffset);
    ex.RunAll();
    // After the commits have passed their syncs the space comes back.
    Write(arc, 3, 0, std::string(1000, 'd'), EXE_WRITE_STORED);
    ex.RunAll();
    Write(arc, 4, 0, std::string(1000, 'e'), EXE_WRITE_STORED);
    ex.RunAll();
    CArray<ArchiveFileRecord> after;
    ExeArchiveGetFiles(arc, &after);
    bool reused = false;
    // Tests for overlap, not for an equal offset, because freed runs merge and a new stream may
    // start elsewhere inside them. The old 1000 bytes filled two blocks, hence 1024.
    for (const ArchiveFileRecord& r : after)
        reused |= r.offset < oldOffset + 1024 && r.offset + r.bytes > oldOffset;
    EXPECT_TRUE(reused);
    ExeArchiveRelease(arc);
    ex.RunAll();
    EXPECT_EQ(ExeFileOpenCount(), 0u);
}

TEST_F(ArchiveTest, CommitStatesAndHeaderWrites) {
    BaseOsTestChange(&BaseOsProcs::ioSubmit, ManualExecutor::Submit);
    ManualExecutor& ex = ManualExecutor::Get();
    CExeArchive* arc = Open();
    ex.RunAll();
    const uint64_t firstTable = DiskHeader().mftOffset;
    Write(arc, 1, 0, "x", EXE_WRITE_STORED);
    // Queued: header (modifying), data, directory, table, flush.
    EXPECT_EQ(ex.Pending(), 5u);
    // The header goes out first, marking the archive as modifying before new data lands while
    // still naming the old table.
    ex.RunOne();
    EXPECT_EQ(DiskHeader().flags, uint32_t(HEADER_FLAG_MODIFYING));
    ex.RunOne();
    ex.RunOne();
    ex.RunOne();
    EXPECT_EQ(DiskHeader().mftOffset, firstTable); // the new table is not yet named
    ex.RunOne();                                   // flush completes: header, flush, sync
    EXPECT_EQ(ex.Pending(), 3u);
    ex.RunOne();
    // The header names the new table only now, after the flush that put the table on disk. The
    // modifying flag stays set until the requests queued behind this one have finished.
    EXPECT_NE(DiskHeader().mftOffset, firstTable);
    EXPECT_EQ(DiskHeader().flags, uint32_t(HEADER_FLAG_MODIFYING));
    ex.RunAll();
    EXPECT_EQ(DiskHeader().flags, 0u);
    // Auto-flush off: changes wait; turning it on commits them.
    ExeArchiveSetAutoFlush(arc, 0);
    // A new file and a delete wait together here; the header on disk says modifying until
    // auto-flush is turned on again.
    Write(arc, 2, 0, "y", EXE_WRITE_STORED);
    EXPECT_TRUE(ExeArchiveDeleteFile(arc, 1));
    ex.RunAll();
    EXPECT_EQ(DiskHeader().flags, uint32_t(HEADER_FLAG_MODIFYING));
    ExeArchiveSetAutoFlush(arc, 1);
    ex.RunAll();
    EXPECT_EQ(DiskHeader().flags, 0u);
    ExeArchiveRelease(arc);
    ex.RunAll();
    // The queue is empty by now. With the normal I/O back in place, the reopen and its reads need
    // no RunAll.
    BaseOsTestRestore();
    arc = Open(EXE_OPEN_READ);
    EXPECT_EQ(Read(arc, 2), "y");
    EXPECT_FALSE(ExeArchiveFileExists(arc, 1, 0));
    ExeArchiveRelease(arc);
}

} // namespace
