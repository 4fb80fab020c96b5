/*
 * Decodes coded strings from small string files and compares the text that reaches the callback.
 * OnText and OnDownload append to shared vectors, which SetUp clears, because a plain function
 * pointer has no object to write to. A test registers its files first, then calls TextDecode, then
 * drives TextUpdate until the result is in. Cancelling, call order, damaged files, cache eviction
 * and malformed coded strings are covered the same way.
 */
#include "text/decode.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "base/crypt/crypt.h"
#include "base/rtl/log.h"
#include "base/util/file.h"
#include "text/coded.h"
#include "text/strcache.h"
#include "text/text_test_util.h"
#include "tests/text/string_file_writer.h"

namespace {

using texttest::Bytes;
using texttest::PlainRecord;

// Small files keep the fixtures short; the cache works the same for any count.
constexpr uint32_t PER_FILE = 8;

struct Result {
    uintptr_t param;
    std::u16string text;
};
std::vector<Result> s_results;

// Copies the text into the Result, because the pointer is good only during the call.
void OnText(uintptr_t param, const char16_t* text) {
    s_results.push_back({param, text});
}

std::vector<uint32_t> s_downloads;
uint32_t OnDownload(uint32_t fileId) {
    s_downloads.push_back(fileId);
    return 0;
}

class TextDecodeTest : public TextContextTest {
  protected:
    void SetUp() override {
        TextContextTest::SetUp();
        // mkdtemp replaces the X characters in place, so the template has to be a writable array,
        // not a literal.
        char dir[] = "/tmp/qv_text_XXXXXX";
        ASSERT_TRUE(mkdtemp(dir));
        m_dir = dir;
        s_results.clear();
        s_downloads.clear();
        TextSetDownloadFunc(OnDownload, PER_FILE);
    }
    void TearDown() override {
        // The text context goes down before its files are deleted, and the files before the
        // directory, since rmdir takes only an empty one. A listed path may have no file, so the
        // result of remove is ignored.
        TextContextTest::TearDown();
        for (const std::string& path : m_files)
            std::remove(path.c_str());
        rmdir(m_dir.c_str());
    }

    // The path of file `index`, written now when bytes are given.
    std::u16string FilePath(unsigned index) {
        // Lists the path for removal in TearDown and creates no file; Write does that.
        const std::string path = m_dir + "/strings" + std::to_string(index);
        m_files.push_back(path);
        return std::u16string(path.begin(), path.end());
    }

    // Builds the same name as FilePath but does not list it, so FilePath must be called for the
    // index too, or the file stays behind and rmdir fails.
    void Write(unsigned index, const Bytes& bytes) {
        const std::string path = m_dir + "/strings" + std::to_string(index);
        FILE* f = std::fopen(path.c_str(), "wb");
        ASSERT_TRUE(f);
        if (!bytes.empty())
            std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }

    // Language 0 gets `count` files; those with records are written.
    void SetFiles(uint32_t language, const std::vector<std::vector<Bytes>>& files, unsigned count) {
        // Index language * 100 + i keeps the languages apart: file 0 of language 3 is strings300.
        // Files from files.size() up to count are registered but not written, so a decode that
        // needs one has to wait.
        std::vector<std::u16string> paths;
        for (unsigned i = 0; i < count; ++i) {
            paths.push_back(FilePath(language * 100 + i));
            if (i < files.size())
                Write(language * 100 + i, texttest::File(files[i], PER_FILE));
        }
        // The pointers are taken once paths is complete, since a growing vector may move its
        // strings and leave earlier pointers dangling.
        std::vector<const char16_t*> pointers;
        for (const std::u16string& p : paths)
            pointers.push_back(p.c_str());
        TextSetLanguageFiles(language, count, pointers.data());
    }

    // Frame updates until a result arrives (file reads may complete asynchronously).
    void UpdateUntilResult(size_t count) {
        // At most 200 updates of 40 ms, 8 seconds of text time, so a result that fails to come
        // ends in a failed check and not in an endless loop.
        for (unsigned i = 0; i < 200 && s_results.size() < count; ++i)
            TextUpdate(40);
    }

    // Uses EXPECT because the ASSERT macros return no value and cannot stand in a function that
    // returns a string. The fallback text differs from the empty string, which is a legal result.
    std::u16string DecodeNow(const char16_t* coded) {
        s_results.clear();
        TextDecode(coded, OnText, 1);
        UpdateUntilResult(1);
        EXPECT_EQ(s_results.size(), 1u);
        return s_results.empty() ? u"<none>" : s_results[0].text;
    }

  private:
    std::string m_dir;
    std::vector<std::string> m_files;
};

TEST_F(TextDecodeTest, DecodesNestedStringsWithFixups) {
    SetFiles(
        0,
        {{PlainRecord(u"zero"), PlainRecord(u"You have %num1% coin[s] from %str1%."),
          PlainRecord(u"[the] king"), PlainRecord(u"%str1% and %str2%"), PlainRecord(u"A\nB")}},
        1);
    EXPECT_EQ(
        DecodeNow(TextEncode(1, TEXT_PARAM_NUM1, 12345u, TEXT_PARAM_CODED1, TextEncodeId(2), 0u)),
        u"You have 12,345 coins from the king.");
    // Everything cached now: the callback comes before TextDecode returns.
    s_results.clear();
    // A literal parameter fills the same %str1% as a coded one, but its brackets are plain text
    // and no tag, so [me] comes out unchanged. With the number 1 the plural ending is dropped.
    TextDecode(TextEncode(1, TEXT_PARAM_NUM1, 1u, TEXT_PARAM_LITERAL1, u"[me]", 0u), OnText, 7);
    ASSERT_EQ(s_results.size(), 1u);
    EXPECT_EQ(s_results[0].param, 7u);
    EXPECT_EQ(s_results[0].text, u"You have 1 coin from [me].");
    // Items concatenated, a line feed kept.
    EXPECT_EQ(DecodeNow(TextEncodeAppendId(TextEncodeId(0), 4)), u"zeroA\nB");
    EXPECT_EQ(DecodeNow(TextEncode(3, TEXT_PARAM_CODED1, TextEncodeId(2), TEXT_PARAM_CODED1 + 1,
                                   TextEncodeId(0), 0u)),
              u"the king and zero");
    EXPECT_EQ(TextDecodeActiveCount(), 0u);
}

TEST_F(TextDecodeTest, UnpacksPackedAndEnciphered) {
    const std::u16string word = u"\u0416\u0417\u0418 12, 3!";
    Bytes secret = texttest::PlainRecord(u"hidden");
    // Encipher the character data with the key 0x0102030405060708.
    const uint64_t key = 0x0102030405060708ull;
    uint8_t keyBytes[8];
    for (unsigned i = 0; i < 8; ++i)
        keyBytes[i] = uint8_t(key >> (8 * i));
    uint8_t block[CRYPT_KEY_BLOCK_BYTES];
    CryptMakeKeyBlock(CRYPT_ALGORITHM_RC4, 0, 8, keyBytes, block);
    CCryptKey* cipher = CryptKeyCreate(CRYPT_ALGORITHM_RC4, sizeof(block), block);
    // The first 6 bytes of the record stay clear; the rest is enciphered in place.
    CryptKeyProcess(cipher, secret.data() + 6, uint32_t(secret.size() - 6), secret.data() + 6);
    CryptKeyDestroy(cipher);
    SetFiles(
        0,
        {{texttest::PackedRecord(word, 0x0400, 6), texttest::PackedRecord(u"s.t", 0, 5), secret,
          // Odd UTF-16 byte count: read as a bit stream of 16-bit indices.
          texttest::RawRecord(0x100, 16, {33, 0, 34})}},
        1);
    EXPECT_EQ(DecodeNow(TextEncodeId(0)), word);
    EXPECT_EQ(DecodeNow(TextEncodeId(1)), u"s.t");
    // The key follows the id when the server sends one.
    // Key words for 0x0102030405060708 in base 32512.
    std::vector<char16_t> coded{0x0102};
    std::vector<char16_t> digits;
    // Splits the key into base 32512 digits, lowest first. The loop below writes them highest
    // first as 0x100 + digit and adds 0x8000 to all but the last. The largest digit, 32511, gives
    // 0x7FFF, so it cannot touch that bit. This key takes four words.
    for (uint64_t v = key; v; v /= 32512)
        digits.push_back(char16_t(v % 32512));
    for (size_t i = digits.size(); i-- > 0;)
        coded.push_back(char16_t(0x100 + digits[i] + (i ? 0x8000 : 0)));
    coded.push_back(0);
    ASSERT_TRUE(TextValidateCoded(coded.data()));
    EXPECT_EQ(DecodeNow(coded.data()), u"hidden");
    // The three bytes make one full index, 33, and a last one, 34, from the odd byte alone. With
    // base 0x100 they give U+0101 and U+0102, that is base + index - 32.
    EXPECT_EQ(DecodeNow(TextEncodeId(3)), u"\u0101\u0102");
    // Without its key an enciphered record is used as it stands.
    EXPECT_NE(DecodeNow(TextEncodeId(2)), u"hidden");
}

TEST_F(TextDecodeTest, ControlCharactersGiveTheEmptyText) {
    SetFiles(0, {{PlainRecord(u"bell\u0007"), PlainRecord(u"tab\t")}}, 1);
    LogReader* reader = LogOpen(0);
    EXPECT_EQ(DecodeNow(TextEncodeId(0)), u"");
    uint32_t severity;
    const char16_t* text = LogReadNext(reader, &severity);
    ASSERT_TRUE(text);
    EXPECT_EQ(std::u16string(text), u"Invalid string:");
    // The second line lists the text as four-digit hex words with a space after each; the control
    // character 0007 shows as 001a.
    text = LogReadNext(reader, &severity);
    ASSERT_TRUE(text);
    EXPECT_EQ(std::u16string(text), u"0062 0065 006c 006c 001a ");
    LogClose(reader);
    EXPECT_EQ(DecodeNow(TextEncodeId(1)), u"");
}

TEST_F(TextDecodeTest, CancelledDecodeNeverCalls) {
    SetFiles(0, {{PlainRecord(u"a")}}, 2); // the second file is not there yet
    // Id 9 is record 1 of file 1, which is registered but not on disk, so all three decodes stay
    // active through the updates.
    TextDecode(TextEncodeId(PER_FILE + 1), OnText, 5);
    TextDecode(TextEncodeId(PER_FILE + 1), OnText, 5);
    TextDecode(TextEncodeId(PER_FILE + 2), OnText, 6);
    for (unsigned i = 0; i < 10; ++i)
        TextUpdate(40);
    EXPECT_EQ(TextDecodeActiveCount(), 3u);
    TextDecodeCancel(OnText, 5);
    // Once the file exists, the waiting decode finds it without being asked again: id 10 is record
    // 2, the text r.
    Write(1, texttest::File({PlainRecord(u"p"), PlainRecord(u"q"), PlainRecord(u"r")}, PER_FILE));
    UpdateUntilResult(1);
    ASSERT_EQ(s_results.size(), 1u);
    EXPECT_EQ(s_results[0].param, 6u);
    EXPECT_EQ(s_results[0].text, u"r");
    EXPECT_EQ(TextDecodeActiveCount(), 0u);
}

TEST_F(TextDecodeTest, WaitingDecodesAreCalledInReverseOrder) {
    SetFiles(0, {}, 1);
    TextDecode(TextEncodeId(0), OnText, 1);
    TextDecode(TextEncodeId(0), OnText, 2);
    TextUpdate(40);
    EXPECT_TRUE(s_results.empty());
    Write(0, texttest::File({PlainRecord(u"a")}, PER_FILE));
    UpdateUntilResult(2);
    ASSERT_EQ(s_results.size(), 2u);
    EXPECT_EQ(s_results[0].param, 2u);
    EXPECT_EQ(s_results[1].param, 1u);
}

TEST_F(TextDecodeTest, IdsBeyondTheFilesDecodeEmpty) {
    SetFiles(0, {{PlainRecord(u"a")}}, 1);
    // Id 400 would lie in file 50, while the one registered file holds ids 0 to 7.
    EXPECT_EQ(DecodeNow(TextEncode(PER_FILE * 50, 0u)), u"");
    EXPECT_EQ(DecodeNow(TextEncodeAppendId(TextEncodeId(0), PER_FILE)), u"a");
    EXPECT_EQ(TextCacheEntryCount(), 1u);
}

TEST_F(TextDecodeTest, CorruptOrTruncatedFilesAreRefused) {
    struct Case {
        Bytes file;
        uint32_t badId;
    };
    // In order: a record size of 5, below the 6-byte header; a size running past the end; widths
    // of 17 and 0 bits; a file with five of its eight records; a file shorter than one header; an
    // empty file. badId is the first record that cannot be read.
    const Case cases[] = {
        {texttest::File({PlainRecord(u"a"), texttest::RawRecord(0, 16, {}, 5)}, 2), 1},
        {texttest::File({PlainRecord(u"a"), texttest::RawRecord(0, 16, {'x', 0}, 200)}, 2), 1},
        {texttest::File({texttest::RawRecord(0, 17, {'x', 0})}, 1), 0},
        {texttest::File({texttest::RawRecord(0, 0, {'x', 0})}, 1), 0},
        {texttest::File({PlainRecord(u"a")}, 5), 5}, // truncated after record 4
        {Bytes{6, 0, 0}, 0},
        {Bytes{}, 0},
    };
    // A new language for each case keeps file state from carrying over. Seven cases give 1 to 7,
    // and the expected message below relies on a single digit.
    unsigned language = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(language);
        const std::u16string path = FilePath(language * 100);
        Write(language * 100, c.file);
        const char16_t* paths[] = {path.c_str()};
        TextSetLanguageFiles(language, 1, paths);
        TextSetLanguage(language);
        LogReader* reader = LogOpen(0);
        s_results.clear();
        // Asks for the file's last id, 7, while the message must name the record at fault.
        TextDecode(TextEncodeId(PER_FILE - 1), OnText, 1);
        for (unsigned i = 0; i < 20; ++i)
            TextUpdate(40);
        EXPECT_TRUE(s_results.empty());
        uint32_t severity;
        const char16_t* text = LogReadNext(reader, &severity);
        ASSERT_TRUE(text);
        const std::u16string expected = u"Invalid text string file data at language " +
                                        std::u16string(1, char16_t('0' + language)) + u" string " +
                                        std::u16string(1, char16_t('0' + c.badId));
        EXPECT_EQ(std::u16string(text), expected);
        LogClose(reader);
        // The refused file gives the decode no result, so it is cancelled before the next case
        // reuses the same pair.
        TextDecodeCancel(OnText, 1);
        ++language;
    }
    TextSetLanguage(0);
}

TEST_F(TextDecodeTest, ArchiveFilesAreRequestedOnce) {
    char16_t path[FILE_ID_PATH_CHARS];
    FileIdToPath(0x1234, path);
    const char16_t* paths[] = {path};
    TextSetLanguageFiles(0, 1, paths);
    TextDecode(TextEncodeId(3), OnText, 1);
    for (unsigned i = 0; i < 20; ++i)
        TextUpdate(40);
    // Twenty updates pass with the file missing, yet the download function is called once and the
    // decode gets no result.
    EXPECT_EQ(s_downloads, std::vector<uint32_t>{0x1234});
    EXPECT_TRUE(s_results.empty());
    TextDecodeCancel(OnText, 1);
}

TEST_F(TextDecodeTest, UnusedStringsAreForgottenAfterAMinute) {
    SetFiles(0, {{PlainRecord(u"a"), PlainRecord(u"b"), PlainRecord(u"")}}, 1);
    EXPECT_EQ(DecodeNow(TextEncodeId(2)), u"");
    // Records larger than 6 bytes and the requested empty one.
    EXPECT_EQ(TextCacheEntryCount(), 3u);
    // An entry whose age is exactly the limit is kept; one millisecond more drops it.
    TextUpdate(TEXT_CACHE_EVICT_MS);
    EXPECT_EQ(TextCacheEntryCount(), 3u);
    TextUpdate(1);
    EXPECT_EQ(TextCacheEntryCount(), 0u);
    // The file is read again for a later request.
    EXPECT_EQ(DecodeNow(TextEncodeId(1)), u"b");
}

TEST_F(TextDecodeTest, LanguageAndGenderOfNewDecodes) {
    SetFiles(0, {{PlainRecord(u"actor[f:\"actress\"] 1[sep]000")}}, 1);
    SetFiles(3, {{PlainRecord(u"Spieler 1[sep]000")}}, 1);
    // The same id is decoded again after each change: gender and language must alter the result
    // even though the string was decoded before. Language 3 also changes the digit separator to a
    // point.
    EXPECT_EQ(DecodeNow(TextEncodeId(0)), u"actor 1,000");
    TextSetGender(1);
    EXPECT_EQ(DecodeNow(TextEncodeId(0)), u"actress 1,000");
    TextSetLanguage(3);
    EXPECT_EQ(TextGetLanguage(), 3u);
    EXPECT_EQ(DecodeNow(TextEncodeId(0)), u"Spieler 1.000");
}

std::vector<std::string> s_log;
void CaptureLog(uint32_t, const char16_t* text) {
    std::string line;
    for (const char16_t* p = text; *p; ++p)
        line.push_back(char(*p));
    s_log.push_back(line);
}

// Coded strings come from servers: a malformed one is refused with one log line and decodes as
// the empty text instead of ending the program.
TEST_F(TextDecodeTest, MalformedCodedStringsDecodeAsEmptyText) {
    SetFiles(0, {{PlainRecord(u"x")}}, 1);
    // TEXT_MAX_NESTING + 1 levels, each an id and a coded parameter, then an innermost id and as
    // many terminators. The string is well formed apart from its depth, so the limit alone can
    // refuse it.
    std::u16string deep;
    for (unsigned i = 0; i <= TEXT_MAX_NESTING; ++i)
        deep += std::u16string{0x0105, char16_t(0x0100 + TEXT_PARAM_CODED1)};
    deep += char16_t(0x0105);
    for (unsigned i = 0; i <= TEXT_MAX_NESTING; ++i)
        deep += TERM_INTERMEDIATE;
    const std::u16string cases[] = {
        {0x0105, 4},           // a word that is no value or terminator
        {0x0003, 0x0001},      // the first word below the value range
        {0x0105, 0x0107, 'a'}, // a literal parameter that never closes
        {0x0105, 0x010A, 0x0106, TERM_INTERMEDIATE, TERM_INTERMEDIATE}, // a stray terminator
        deep,                                                           // nested past the limit
    };
    LogAddHandler(CaptureLog);
    uintptr_t param = 0;
    for (const std::u16string& bad : cases) {
        s_results.clear();
        s_log.clear();
        TextDecode(bad.c_str(), OnText, ++param);
        ASSERT_EQ(s_results.size(), 1u) << param;
        EXPECT_EQ(s_results[0].param, param);
        EXPECT_EQ(s_results[0].text, u"");
        ASSERT_EQ(s_log.size(), 1u) << param;
        EXPECT_NE(s_log[0].find("refused a malformed coded string"), std::string::npos);
        EXPECT_EQ(TextDecodeActiveCount(), 0u);
    }
    // The empty string, which windows set to clear a coded text, is the empty text, said
    // without a word.
    s_results.clear();
    s_log.clear();
    TextDecode(u"", OnText, ++param);
    ASSERT_EQ(s_results.size(), 1u);
    EXPECT_EQ(s_results[0].text, u"");
    EXPECT_EQ(s_log, std::vector<std::string>{});
    LogRemoveHandler(CaptureLog);
    // The records are reused and a sound string still decodes.
    EXPECT_EQ(DecodeNow(TextEncodeId(0)), u"x");
}

} // namespace
