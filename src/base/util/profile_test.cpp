/*
 * Runs profiles against files in memory and checks what is read, logged and saved. The fixture
 * gives each test a reset memory disk, a cleared log and a new profile, and on the way out checks
 * that no file was left open. PutText and GetText turn text into file bytes and back, while Get
 * and Logged query the profile and the captured log lines. Tests either add files and read their
 * values, or set values directly and then read or save them.
 */
#include "base/util/profile.h"

#include "base/rtl/log.h"
#include "base/util/exefile.h"
#include "base/util/file.h"
#include "tests/archive/archive_fixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace archtest;

namespace {

// Global because the log handler is a plain function with no object behind it; SetUp clears it for
// each test.
std::vector<std::u16string> s_profileLog;
void ProfileCaptureLog(uint32_t, const char16_t* text) {
    s_profileLog.push_back(text);
}

// UTF-16 little-endian; the text brings its own byte-order mark.
void PutText(const char* path, const std::u16string& text) {
    Bytes bytes;
    for (char16_t c : text) {
        // Low byte first: the mark FEFF is written as FF FE.
        bytes.push_back(uint8_t(c));
        bytes.push_back(uint8_t(c >> 8));
    }
    SetFile(path, bytes);
}

std::u16string GetText(const char* path) {
    const Bytes bytes = GetFile(path);
    std::u16string text;
    // Stops at the last full pair, so an odd final byte is ignored.
    for (size_t i = 0; i + 1 < bytes.size(); i += 2)
        text.push_back(char16_t(bytes[i] | bytes[i + 1] << 8));
    return text;
}

class ProfileTest : public ::testing::Test {
  protected:
    void SetUp() override {
        Disk().Reset();
        ExeDiskInstall(&MemDiskProcs());
        s_profileLog.clear();
        ASSERT_TRUE(LogAddHandler(ProfileCaptureLog));
        m_profile = ProfileCreate();
    }
    void TearDown() override {
        // Closed before the count is checked, because a profile holds its queued files open until
        // they are parsed or it is destroyed.
        HandleClose(m_profile);
        EXPECT_EQ(ExeFileOpenCount(), 0u);
        ExeDiskInstall(nullptr);
        LogRemoveHandler(ProfileCaptureLog);
    }
    std::u16string Get(const char16_t* section, const char16_t* key, unsigned index = 0) {
        // The default is a text that no test stores, so a missing or empty value is easy to tell
        // from a real one.
        return ProfileGetString(m_profile, section, key, u"<default>", index);
    }
    bool Logged(const std::u16string& text) const {
        for (const std::u16string& line : s_profileLog)
            if (line.find(text) != std::u16string::npos)
                return true;
        return false;
    }

    HProfile m_profile = nullptr;
};

TEST_F(ProfileTest, ParsesSectionsKeysAndValues) {
    // Covers a key before the first header, a name without '=', empty slots, quoted separators, a
    // key right after ']' and a last line with no line end.
    PutText("/mem/a.ini", u"\uFEFFtop=1\r\n"
                          u"; a comment line\r\n"
                          u"[Prefs]\r\n"
                          u"  bare  \r\n"
                          u"list = a,,b\r\n"
                          u"tail=a,b,\r\n"
                          u"quoted=\"x, y ;z \",next\r\n"
                          u"semi=x;y\r\n"
                          u"spaced=x ;comment\r\n"
                          u"[ Odd Name ]inline=v\n"
                          u"last=end");
    ASSERT_TRUE(ProfileAddFile(m_profile, u"/mem/a.ini"));
    // bare exists as a key without values, list 1 was stored empty and tail 2 was never stored,
    // yet all three read as the default. semi keeps its ';' because no space precedes it.
    const struct {
        const char16_t* section;
        const char16_t* key;
        unsigned index;
        const char16_t* value;
    } cases[] = {
        {u"", u"top", 0, u"1"},
        {u"prefs", u"BARE", 0, u"<default>"},
        {u"Prefs", u"list", 0, u"a"},
        {u"Prefs", u"list", 1, u"<default>"}, // stored empty: the default
        {u"Prefs", u"list", 2, u"b"},
        {u"Prefs", u"tail", 1, u"b"},
        {u"Prefs", u"tail", 2, u"<default>"},
        {u"Prefs", u"quoted", 0, u"x, y ;z "},
        {u"Prefs", u"quoted", 1, u"next"},
        {u"Prefs", u"semi", 0, u"x;y"},
        {u"Prefs", u"spaced", 0, u"x"},
        {u" Odd Name ", u"inline", 0, u"v"},
        {u" odd name ", u"last", 0, u"end"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Get(c.section, c.key, c.index), c.value) << c.index;

    HProfKeyEnum keys = ProfileEnumKeys(m_profile, u"PREFS");
    std::u16string names;
    while (const char16_t* name = ProfileEnumKeysNext(keys))
        names += std::u16string(name) + u"|";
    HandleClose(keys);
    // The section was asked for in capitals, but the names come as the file spells them, and bare
    // is listed although it has no value.
    EXPECT_EQ(names, u"bare|list|tail|quoted|semi|spaced|");
    HProfSectionEnum sections = ProfileEnumSections(m_profile);
    names.clear();
    while (const char16_t* name = ProfileEnumSectionsNext(sections))
        names += std::u16string(name) + u"|";
    HandleClose(sections);
    // The leading bar follows the empty name of the section that holds top.
    EXPECT_EQ(names, u"|Prefs| Odd Name |");
}

TEST_F(ProfileTest, LaterFilesOverrideValueByValue) {
    PutText("/mem/1.ini", u"\uFEFF[s]\nk=1,2\nonly=first\n");
    PutText("/mem/2.ini", u"\uFEFF[S]\nK=3\n");
    ASSERT_TRUE(ProfileAddFile(m_profile, u"/mem/1.ini"));
    ASSERT_TRUE(ProfileAddFile(m_profile, u"/mem/2.ini"));
    // A failed open queues nothing, so the two files before it are unaffected.
    EXPECT_FALSE(ProfileAddFile(m_profile, u"/mem/missing.ini"));
    // This first read parses both files. The second one replaces value 0 with 3 and leaves value 1
    // at 2, although it spells the section and key in capitals.
    EXPECT_EQ(Get(u"s", u"k", 0), u"3");
    EXPECT_EQ(Get(u"s", u"k", 1), u"2");
    EXPECT_EQ(Get(u"s", u"only"), u"first");
}

TEST_F(ProfileTest, NarrowTextIsWidenedAndAnEmptyFileHasNoSections) {
    SetFile("/mem/narrow.ini", Bytes{'[', 's', ']', '\n', 'k', '=', '1'});
    ASSERT_TRUE(ProfileAddFile(m_profile, u"/mem/narrow.ini"));
    // The parser rejects text without a mark, so this passes only if the bytes were widened and
    // given one before parsing.
    EXPECT_EQ(Get(u"s", u"k"), u"1");
    PutText("/mem/ok.ini", u"\uFEFF");
    HProfile other = ProfileCreate();
    ASSERT_TRUE(ProfileAddFile(other, u"/mem/ok.ini"));
    HProfSectionEnum sections = ProfileEnumSections(other);
    // Only headers and keys create sections, so a mark alone leaves the list empty.
    EXPECT_EQ(ProfileEnumSectionsNext(sections), nullptr);
    HandleClose(sections);
    HandleClose(other);
}

TEST_F(ProfileTest, NumbersWithTheirLogLines) {
    ProfileSetString(m_profile, u"n", u"hex", u"0x10");
    ProfileSetString(m_profile, u"n", u"trail", u"12ab");
    ProfileSetString(m_profile, u"n", u"word", u"abc");
    ProfileSetString(m_profile, u"n", u"float", u" 2.5 ");
    // The number is above the int32_t maximum, and index 2 leaves 0 and 1 unset for the default
    // check below.
    ProfileSetUnsigned(m_profile, u"n", u"u", 4000000000u, 2);
    EXPECT_EQ(ProfileGetInt(m_profile, u"n", u"hex", -1), 16);
    // Checked before trail is read, since captured lines add up over the test. It shows that 0x10
    // was consumed whole.
    EXPECT_FALSE(Logged(u"trailing"));
    EXPECT_EQ(ProfileGetInt(m_profile, u"n", u"trail", -1), 12);
    EXPECT_TRUE(Logged(u"The profile string [n]:trail:'12ab' contains trailing "
                       u"non-whitespace characters."));
    EXPECT_EQ(ProfileGetInt(m_profile, u"n", u"word", -1), -1);
    EXPECT_TRUE(Logged(u"The profile string [n]:word:'abc' is not a valid integer."));
    EXPECT_EQ(ProfileGetUnsigned(m_profile, u"n", u"u", 7, 2), 4000000000u);
    EXPECT_EQ(ProfileGetUnsigned(m_profile, u"n", u"u", 7, 1), 7u);
    // Blanks on either side of the number do not make it invalid.
    EXPECT_EQ(ProfileGetFloat(m_profile, u"n", u"float", 0.0f), 2.5f);
    EXPECT_EQ(ProfileGetFloat(m_profile, u"n", u"missing", 1.5f), 1.5f);
}

TEST_F(ProfileTest, SaveWritesSectionsKeysAndValuesInOrder) {
    ProfileSetString(m_profile, u"Prefs", u"name", u"a,b");
    // Leaves slots 0 and 1 unset, which the saved line shows as ,,z.
    ProfileSetString(m_profile, u"Prefs", u"list", u"z", 2);
    ProfileSetString(m_profile, u"Other", u"k", u"v");
    ASSERT_TRUE(ProfileSave(m_profile, u"/mem/out.ini"));
    EXPECT_EQ(GetText("/mem/out.ini"),
              u"\uFEFF[Prefs]\r\nname=a,b\r\nlist=,,z\r\n\r\n[Other]\r\nk=v\r\n\r\n");
    // Read back, the comma splits the value.
    HProfile back = ProfileCreate();
    ASSERT_TRUE(ProfileAddFile(back, u"/mem/out.ini"));
    EXPECT_EQ(std::u16string(ProfileGetString(back, u"prefs", u"name", u"", 1)), u"b");
    // The empty slots were written as bare commas, so z comes back at index 2.
    EXPECT_EQ(std::u16string(ProfileGetString(back, u"prefs", u"list", u"", 2)), u"z");
    HandleClose(back);
}

TEST_F(ProfileTest, NullArgumentsFail) {
    // The patterns are the assertion texts, so each line shows which argument was refused. The
    // null default in the first three calls is not what fails.
    EXPECT_DEATH(ProfileGetString(nullptr, u"s", u"k", nullptr, 0), "profile");
    EXPECT_DEATH(ProfileGetString(m_profile, nullptr, u"k", nullptr, 0), "sectionStr");
    EXPECT_DEATH(ProfileGetString(m_profile, u"s", nullptr, nullptr, 0), "keyStr");
    EXPECT_DEATH(ProfileSetString(m_profile, u"s", u"k", nullptr, 0), "valuestr");
}

} // namespace
