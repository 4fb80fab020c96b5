/*
 * Checks the container functions and both string-list overloads through their public interface.
 * Images are built with the Header and Image helpers, opened, locked or rewritten, and the saved
 * bytes are compared with a complete expected image, so order, sizes and contents are tested
 * together. Log lines are captured through a handler that the fixture installs for each test.
 * Broken lock rules are checked as death tests, and random damage covers the parser's bounds.
 */
#include "base/util/riff.h"

#include "base/rtl/array.h"
#include "base/rtl/log.h"
#include "tests/riff/riff_writer.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <utility>
#include <vector>

using namespace rifftest;

namespace {

std::vector<std::u16string> s_logLines;
// The handler receives no context argument, so the lines go to a file-level vector that SetUp
// clears.
void CaptureLog(uint32_t, const char16_t* text) {
    s_logLines.push_back(text);
}

// RiffSave appends, so the array starts empty and its whole content is the image.
Bytes Saved(HRiff riff) {
    CArray<uint8_t> out;
    RiffSave(riff, &out);
    return Bytes(out.Ptr(), out.Ptr() + out.Count());
}

std::string Locked(HRiff riff, uint32_t id) {
    // Starts at a nonzero value so that the check below proves a failed lock wrote 0. The text is
    // copied before the unlock, and no read lock is left to block a later write.
    uint32_t bytes = 99;
    const void* data = RiffChunkLock(riff, id, &bytes);
    if (!data) {
        EXPECT_EQ(bytes, 0u);
        return "<none>";
    }
    std::string text(static_cast<const char*>(data), bytes);
    RiffChunkUnlock(riff, id);
    return text;
}

class RiffTest : public ::testing::Test {
  protected:
    void SetUp() override {
        s_logLines.clear();
        ASSERT_TRUE(LogAddHandler(CaptureLog));
    }
    void TearDown() override { LogRemoveHandler(CaptureLog); }
};

// Type 8 is the highest accepted, as RIFF_TYPES is 9. The four-byte image has a full signature but
// no type byte.
TEST_F(RiffTest, TypeOfAnImage) {
    const struct {
        Bytes image;
        uint32_t type;
    } cases[] = {
        {Header(1), 1},
        {Header(8), 8},
        {Header(9), RIFF_TYPE_INVALID},
        {Header(0), RIFF_TYPE_INVALID},
        {Header(2, "ffcH"), RIFF_TYPE_INVALID},
        {Bytes{'f', 'f', 'c', 'h'}, RIFF_TYPE_INVALID},
        {Image(4, {{7, "x"}}), 4},
    };
    for (const auto& c : cases)
        EXPECT_EQ(RiffGetType(uint32_t(c.image.size()), c.image.data()), c.type);
    EXPECT_EQ(RiffGetType(0, nullptr), RIFF_TYPE_INVALID);
}

struct OpenCase {
    const char* name;
    Bytes image;
    std::vector<std::pair<uint32_t, std::string>> chunks; // readable, in saved order
    Bytes saved;
};

TEST_F(RiffTest, OpenReadsWhatFitsAndSavesInFirstSeenOrder) {
    // The long first chunk makes a stale total visible: once its 100 bytes are replaced by 3, the
    // saved image must be 5 + 11 + 9 = 25 bytes.
    const std::string hundred(100, 'h');
    const OpenCase cases[] = {
        {"header only", Header(3), {}, Header(3)},
        {"two chunks",
         Image(2, {{1, "one"}, {2, "two!"}}),
         {{1, "one"}, {2, "two!"}},
         Image(2, {{1, "one"}, {2, "two!"}})},
        {"last chunk claims more than remains",
         Image(5, {{1, "one"}, {2, "two", 4}}),
         {{1, "one"}},
         Image(5, {{1, "one"}})},
        {"size that would wrap the offset",
         Image(5, {{1, "one"}, {2, "two", 0xFFFFFFFF}}),
         {{1, "one"}},
         Image(5, {{1, "one"}})},
        {"half a chunk header at the end",
         [] {
             // Adds three bytes, fewer than the eight of a chunk header, so the parser must stop
             // without reading them.
             Bytes b = Image(1, {{1, "one"}});
             b.insert(b.end(), {9, 0, 0});
             return b;
         }(),
         {{1, "one"}},
         Image(1, {{1, "one"}})},
        {"zero-byte chunk dropped",
         Image(7, {{1, "a"}, {2, ""}, {3, "c"}}),
         {{1, "a"}, {3, "c"}},
         Image(7, {{1, "a"}, {3, "c"}})},
        {"repeated id: the later data in the first place",
         Image(8, {{1, hundred}, {2, "b"}, {1, "new"}}),
         {{1, "new"}, {2, "b"}},
         Image(8, {{1, "new"}, {2, "b"}})},
    };
    for (const OpenCase& c : cases) {
        // The copied and the in-place image must behave alike; c.image outlives the handle, which
        // the in-place case needs.
        for (uint32_t flags : {0u, uint32_t(RIFF_CREATE_NOCOPY)}) {
            HRiff riff = RiffOpen(flags, uint32_t(c.image.size()), c.image.data());
            ASSERT_NE(riff, nullptr) << c.name;
            EXPECT_EQ(RiffGetType(riff), c.image[4]) << c.name;
            for (const auto& [id, data] : c.chunks)
                EXPECT_EQ(Locked(riff, id), data) << c.name;
            EXPECT_EQ(Locked(riff, 2000), "<none>") << c.name;
            EXPECT_EQ(Saved(riff), c.saved) << c.name;
            HandleClose(riff);
        }
    }
    // The zero-byte chunk was logged once per open, by id.
    size_t found = 0;
    for (const std::u16string& line : s_logLines)
        found += line.find(u"Riff: Discarding zero byte chunk 2") != std::u16string::npos;
    // One case holds an empty chunk with id 2, and it is opened under two flag values.
    EXPECT_EQ(found, 2u);
}

TEST_F(RiffTest, MalformedHeadersAreRefused) {
    const Bytes cases[] = {Bytes{'f', 'f', 'c', 'h'}, Header(9), Header(1, "RIFF"), Bytes{1}};
    for (const Bytes& image : cases)
        EXPECT_EQ(RiffOpen(0, uint32_t(image.size()), image.data()), nullptr);
    EXPECT_EQ(RiffOpen(0, 0, nullptr), nullptr);
}

TEST_F(RiffTest, RewritingChunksChangesTheSavedImage) {
    const std::string hundred(100, 'h');
    // The image is 5 + 108 + 11 + 13 = 137 bytes, the base for the size check below.
    const Bytes image = Image(2, {{1, hundred}, {2, "two"}, {3, "three"}});
    HRiff riff = RiffOpen(RIFF_CREATE_WRITE, uint32_t(image.size()), image.data());
    ASSERT_NE(riff, nullptr);

    CArray<uint8_t>* buffer = RiffChunkLockWrite(riff, 1);
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(buffer->Count(), 0u);
    uint32_t bytes = 0;
    EXPECT_EQ(RiffChunkLock(riff, 1, &bytes), nullptr); // being written
    buffer->AddArray(reinterpret_cast<const uint8_t*>(hundred.data()), 40);
    RiffChunkUnlockWrite(riff, 1);
    // Chunk 1 shrank from 100 data bytes to 40, so 137 becomes 77.
    EXPECT_EQ(Saved(riff).size(), image.size() - 60);

    RiffChunkLockWrite(riff, 2);
    RiffChunkUnlockWrite(riff, 2); // nothing written: the chunk is gone
    EXPECT_EQ(Locked(riff, 2), "<none>");
    buffer = RiffChunkLockWrite(riff, 9);
    buffer->AddArray(reinterpret_cast<const uint8_t*>("nine"), 4);
    RiffChunkUnlockWrite(riff, 9);
    // Chunk 1 keeps first place after its rewrite, and the new id 9 goes last.
    EXPECT_EQ(Saved(riff), Image(2, {{1, hundred.substr(0, 40)}, {3, "three"}, {9, "nine"}}));
    HandleClose(riff);

    riff = RiffCreate(6);
    ASSERT_NE(riff, nullptr);
    EXPECT_EQ(Saved(riff), Header(6));
    buffer = RiffChunkLockWrite(riff, 0x12345678);
    buffer->AddArray(reinterpret_cast<const uint8_t*>("abc"), 3);
    RiffChunkUnlockWrite(riff, 0x12345678);
    // The id and the count are stored low byte first, so 0x12345678 begins with 0x78.
    EXPECT_EQ(Saved(riff),
              (Bytes{'f', 'f', 'c', 'h', 6, 0x78, 0x56, 0x34, 0x12, 3, 0, 0, 0, 'a', 'b', 'c'}));
    HandleClose(riff);
}

TEST_F(RiffTest, LockRules) {
    const Bytes image = Image(1, {{1, "one"}});
    HRiff riff = RiffOpen(RIFF_CREATE_NOCOPY, uint32_t(image.size()), image.data());
    EXPECT_EQ(RiffChunkLockWrite(riff, 1), nullptr); // read only
    EXPECT_EQ(RiffChunkLockWrite(riff, 5), nullptr);
    uint32_t bytes = 0;
    // Data of the first chunk starts after the 5-byte container header and its own 8-byte header.
    EXPECT_EQ(RiffChunkLock(riff, 1, &bytes), image.data() + 13); // in place
    // A death test runs its statement in a child process, so the read lock taken above is still
    // held here for the proper unlock that follows.
    EXPECT_DEATH(RiffChunkUnlock(riff, 5), "chunk");
    RiffChunkUnlock(riff, 1);
    EXPECT_DEATH(RiffChunkUnlock(riff, 1), "chunk->readLock");
    HandleClose(riff);

    riff = RiffOpen(RIFF_CREATE_WRITE, uint32_t(image.size()), image.data());
    RiffChunkLock(riff, 1, &bytes);
    EXPECT_DEATH(RiffChunkLockWrite(riff, 1), "!chunk->readLock");
    RiffChunkUnlock(riff, 1);
    RiffChunkLockWrite(riff, 1);
    EXPECT_DEATH(RiffChunkLockWrite(riff, 1), "CHUNK_FLAG_WRITE_LOCK");
    RiffChunkUnlockWrite(riff, 1);
    HandleClose(riff);

    riff = RiffOpen(RIFF_CREATE_APPEND, uint32_t(image.size()), image.data());
    // Id 1 came with the image and may not be rewritten in append mode, while the unknown id 2
    // below is accepted.
    EXPECT_DEATH(RiffChunkLockWrite(riff, 1), "RIFF_CREATE_APPEND");
    ASSERT_NE(RiffChunkLockWrite(riff, 2), nullptr);
    RiffChunkUnlockWrite(riff, 2);
    HandleClose(riff);
    EXPECT_DEATH(RiffCreate(9), "type != RIFF_TYPE_INVALID && type < RIFF_TYPES");
}

// Random damage to a good image: every open either refuses the image or gives chunks that lie
// inside it, and what it saves opens again to the same image.
TEST_F(RiffTest, DamagedImagesNeverReadOutsideTheImage) {
    // The sizes add up to 5 + 48 + 10 + 308 + 13 + 9 = 393 bytes. The repeated id 1 brings the
    // replacement path into the undamaged image too.
    const Bytes good = Image(3, {{1, std::string(40, 'a')},
                                 {2, "bb"},
                                 {3, std::string(300, 'c')},
                                 {1, "again"},
                                 {77, "z"}});
    // The fixed seed gives the same damage on every run, so a failure can be repeated.
    std::mt19937 rng(2024);
    for (int round = 0; round < 3000; ++round) {
        Bytes image = good;
        switch (rng() % 3) {
        case 0:
            // The new length runs from 0 to the full size, so both an empty and an undamaged image
            // can occur.
            image.resize(rng() % (image.size() + 1));
            break;
        case 1:
            for (int i = 0, n = 1 + int(rng() % 4); i < n; ++i)
                image[rng() % image.size()] ^= uint8_t(1u << (rng() % 8));
            break;
        default: {
            // With 393 bytes this gives 5 to 389, so the four bytes written end at index 392 at
            // the latest, and the container header stays whole.
            const size_t at = 5 + rng() % (image.size() - 8);
            // The random shift mixes small values with huge ones; unshifted, nearly all would be
            // far larger than the image.
            const uint32_t value = uint32_t(rng()) >> (rng() % 32);
            for (int i = 0; i < 4; ++i)
                image[at + i] = uint8_t(value >> (8 * i));
        }
        }
        HRiff riff = RiffOpen(RIFF_CREATE_NOCOPY, uint32_t(image.size()),
                              image.empty() ? nullptr : image.data());
        if (!riff) {
            EXPECT_EQ(RiffGetType(uint32_t(image.size()), image.data()), RIFF_TYPE_INVALID);
            continue;
        }
        const Bytes saved = Saved(riff);
        // Dropping and replacing chunks can only shorten the image.
        EXPECT_LE(saved.size(), image.size());
        for (uint32_t id : {1u, 2u, 3u, 77u, uint32_t(rng())}) {
            uint32_t bytes = 0;
            const uint8_t* data = static_cast<const uint8_t*>(RiffChunkLock(riff, id, &bytes));
            if (!data)
                continue;
            // No chunk data can start before offset 13, behind the two headers.
            EXPECT_GE(data, image.data() + 13);
            EXPECT_LE(data + bytes, image.data() + image.size());
            RiffChunkUnlock(riff, id);
        }
        HandleClose(riff);
        // The saved image has no empty or repeated chunks left, so opening and saving it again
        // must change nothing.
        riff = RiffOpen(0, uint32_t(saved.size()), saved.data());
        ASSERT_NE(riff, nullptr);
        EXPECT_EQ(Saved(riff), saved);
        HandleClose(riff);
    }
}

TEST(StrListTest, NextStringBeforeTheEnd) {
    // The braces add no terminator, so the list really ends with an unterminated "d" at index 6,
    // where the cursor must stay.
    const char list[] = {'a', 'b', 0, 0, 'c', 0, 'd'};
    const char* cursor = list;
    const char* end = list + sizeof list;
    EXPECT_STREQ(StrListNext(&cursor, end), "ab");
    EXPECT_STREQ(StrListNext(&cursor, end), "");
    EXPECT_STREQ(StrListNext(&cursor, end), "c");
    EXPECT_EQ(StrListNext(&cursor, end), nullptr); // "d" has no terminator
    EXPECT_EQ(cursor, list + 6);

    const char16_t wide[] = {u'x', 0, u'y', u'z'};
    const char16_t* wcursor = wide;
    EXPECT_EQ(StrListNext(&wcursor, wide + 4), wide);
    EXPECT_EQ(wcursor, wide + 2);
    EXPECT_EQ(StrListNext(&wcursor, wide + 4), nullptr);
    // An empty range, with the cursor equal to the end, also gives null.
    EXPECT_EQ(StrListNext(&wcursor, wcursor), nullptr);
}

} // namespace
