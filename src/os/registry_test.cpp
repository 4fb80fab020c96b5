/*
 * Exercises the registry store from both sides: through its calls, and by reading or planting the
 * "=values" files directly. The fixture points the user root and two machine-wide roots into a
 * temporary folder, so a test can compare what a call returns with what stands on disk. Roots and
 * commit hook are process-wide state, set before a test body and reset after it. The tests go from
 * the file format and lookups through name checks, the read-only machine root and deletion to
 * damaged files, a crash in mid-write and fatal null arguments.
 */
#include "os/registry.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "os/os_test_util.h"
#include "base/rtl/log.h"
#include "base/rtl/str.h"

namespace {

// The buffer is fixed, so chars must not exceed 256. A null key is fine here, because the read
// still terminates the buffer.
std::u16string ReadString(HRegKey key, const char16_t* value, unsigned chars = 256) {
    char16_t buffer[256];
    OsRegReadString(key, value, chars, buffer);
    return buffer;
}

// Writes the bytes in place, past the store's own checks, which is how damaged files get planted.
// A failed ASSERT returns from this helper alone; the calling test runs on.
void WriteFile(const std::string& path, const std::string& text) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0) << path;
    ASSERT_EQ(write(fd, text.data(), text.size()), ssize_t(text.size()));
    close(fd);
}

// Uses lstat so that a symbolic link would be judged itself and not its target. The mask drops the
// file type and keeps the permission bits, so a private file compares equal to 0600.
unsigned Mode(const std::string& path) {
    struct stat info {};
    EXPECT_EQ(lstat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
}

class RegistryTest : public testing::Test {
  protected:
    void SetUp() override {
        // The user root is named but not created. Tests that must leave the store untouched rely
        // on this: the folder's absence afterwards proves that nothing was written.
        m_user = m_temp.File("user");
        m_machine = m_temp.File("machine");
        m_machine2 = m_temp.File("machine2");
        mkdir(m_machine.c_str(), 0700);
        mkdir(m_machine2.c_str(), 0700);
        OsRegSetRootsForTest(m_user.c_str(), (m_machine + ":" + m_machine2).c_str());
    }
    void TearDown() override {
        // Hook and roots outlive the fixture object, so a test that left them set would steer the
        // next one in the same process.
        OsRegSetCommitHookForTest(nullptr);
        OsRegSetRootsForTest(nullptr, nullptr);
    }
    // A machine-wide key made by hand, as an administrator would.
    void MakeMachineKey(const std::string& root, const std::string& path,
                        const std::string& values) {
        std::string folder = root;
        // Makes the folders one component at a time, since mkdir does not create parents. For
        // "software/music" the first pass takes 0 to 8, the second 9 to 14, and at = 15 is past
        // the length 14 and ends the loop. A folder that already exists makes mkdir fail
        // harmlessly.
        for (size_t at = 0; at <= path.size();) {
            size_t end = path.find('/', at);
            if (end == std::string::npos)
                end = path.size();
            folder += "/" + path.substr(at, end - at);
            mkdir(folder.c_str(), 0755);
            at = end + 1;
        }
        WriteFile(folder + "/=values", values);
    }

    OsTempFolder m_temp;
    std::string m_user;
    std::string m_machine;
    std::string m_machine2;
};

TEST_F(RegistryTest, ValuesAreStoredInTheDocumentedFormat) {
    HRegKey key =
        OsRegCreateKey(OS_REG_CURRENT_USER, u"Software\\Halcyra\\Quillvane", OS_REG_ACCESS_ALL);
    ASSERT_NE(key, nullptr);
    EXPECT_TRUE(OsRegWriteString(key, u"Path", u"C:\\Games\\Quill Vane"));
    EXPECT_TRUE(OsRegWriteDword(key, u"Chapter1", 1));
    // The empty name is a value like others. In the file its line has two spaces after the kind,
    // with the empty field between them. The accented letters and the emoji stay raw UTF-8, while
    // space, percent sign and line break become %20, %25 and %0A.
    EXPECT_TRUE(OsRegWriteString(key, u"", u"100% \u00e9t\u00e9\n\U0001F600"));
    EXPECT_TRUE(OsRegWriteString(key, u"odd name", u"\xD800x"));
    // The number is the largest that fits 32 bits. The replaced entry does not keep its place: the
    // file below has it last, in the new spelling, although Chapter1 was written second.
    EXPECT_TRUE(OsRegWriteDword(key, u"CHAPTER1", 4294967295u)); // replaces, keeps the name
    OsRegCloseKey(key);

    const std::string file = m_user + "/software/halcyra/quillvane/=values";
    EXPECT_EQ(OsReadFile(file), "QVREG 1\n"
                                "s Path C:\\Games\\Quill%20Vane\n"
                                "s  100%25%20\xC3\xA9t\xC3\xA9%0A\xF0\x9F\x98\x80\n"
                                "s odd%20name %uD800x\n"
                                "d CHAPTER1 4294967295\n");
    EXPECT_EQ(Mode(file), 0600u);
    EXPECT_EQ(Mode(m_user), 0700u);
    EXPECT_EQ(Mode(m_user + "/software/halcyra/quillvane"), 0700u);
}

TEST_F(RegistryTest, ReadsByKindAndNameWithoutCase) {
    HRegKey key = OsRegCreateKey(OS_REG_CURRENT_USER, u"Software\\Test", OS_REG_ACCESS_ALL);
    ASSERT_NE(key, nullptr);
    OsRegWriteString(key, u"Text", u"abcdefghij");
    OsRegWriteDword(key, u"Number", 0x12345678);
    // Half a pair, a literal "%41" and a full pair must all survive the round trip. Were the
    // percent sign not escaped on writing, "%41" would come back as the letter A.
    OsRegWriteString(key, u"Odd", u"\xDC01 %41 \U0001F600");
    OsRegWriteString(key, u"Empty", u"");

    // A second handle to the same key, reached with other case and the other separator. Both stay
    // open, so the checks below also show that a change made through one is seen through the
    // other.
    HRegKey again = OsRegOpenKey(OS_REG_CURRENT_USER, u"SOFTWARE/test", OS_REG_ACCESS_READ);
    ASSERT_NE(again, nullptr);
    struct Case {
        const char16_t* value;
        unsigned chars;
        const char16_t* text;
        bool isNumber;
        uint32_t number;
    };
    // The chars count includes the terminator: 4 leaves room for "abc", and 1 for nothing but the
    // terminator.
    const Case cases[] = {
        {u"text", 256, u"abcdefghij", false, 0},
        {u"TEXT", 4, u"abc", false, 0},
        {u"Text", 1, u"", false, 0},
        {u"number", 256, u"", true, 0x12345678}, // a number read as text is empty
        {u"Odd", 256, u"\xDC01 %41 \U0001F600", false, 0},
        {u"Empty", 256, u"", false, 0},
        {u"missing", 256, u"", false, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ReadString(again, c.value, c.chars), c.text)
            << testing::PrintToString(std::u16string(c.value));
        // Starts at a value no case expects, so a failed read that forgot to store 0 would show.
        uint32_t number = 99;
        EXPECT_EQ(OsRegReadDword(again, c.value, &number), c.isNumber);
        EXPECT_EQ(number, c.number);
    }
    EXPECT_FALSE(OsRegWriteString(again, u"Text", u"read-only key")); // opened for reading
    EXPECT_EQ(ReadString(key, u"Text"), u"abcdefghij");

    EXPECT_TRUE(OsRegDeleteValue(key, u"NUMBER"));
    // The first delete removed the value under another spelling, so nothing is left to change and
    // the result is false.
    EXPECT_FALSE(OsRegDeleteValue(key, u"Number"));
    uint32_t number = 1;
    EXPECT_FALSE(OsRegReadDword(again, u"Number", &number));
    EXPECT_EQ(number, 0u);
    OsRegCloseKey(again);
    OsRegCloseKey(key);
}

TEST_F(RegistryTest, NullKeyDoesNothing) {
    uint32_t number = 7;
    EXPECT_EQ(ReadString(nullptr, u"x"), u"");
    EXPECT_FALSE(OsRegReadDword(nullptr, u"x", &number));
    EXPECT_EQ(number, 0u);
    EXPECT_FALSE(OsRegWriteString(nullptr, u"x", u"y"));
    EXPECT_FALSE(OsRegWriteDword(nullptr, u"x", 1));
    EXPECT_FALSE(OsRegDeleteValue(nullptr, u"x"));
    EXPECT_FALSE(OsRegDeleteKey(nullptr, u"x"));
    EXPECT_EQ(OsRegOpenKey(nullptr, u"x", OS_REG_ACCESS_READ), nullptr);
    OsRegCloseKey(nullptr);
    // None of the calls with a null key may create the user root as a side effect.
    EXPECT_FALSE(OsFileExists(m_user));
}

// Names that could leave the key's folder, or reach the store's own files, name no key.
TEST_F(RegistryTest, KeyNamesStayInsideTheirRoot) {
    HRegKey base = OsRegCreateKey(OS_REG_CURRENT_USER, u"Software\\Base", OS_REG_ACCESS_ALL);
    ASSERT_NE(base, nullptr);
    // The limit counts bytes of a component. The letter takes one byte in UTF-8, so 255 of them
    // just pass and 256 are one too many.
    const std::u16string longComponent(256, u'a');
    const std::u16string longestComponent(255, u'a');
    struct Case {
        std::u16string name;
        bool valid;
    };
    // Both separators are tried, since either splits components. "/etc/passwd" is refused for the
    // empty component before its first separator, not read as an absolute path.
    const Case cases[] = {
        {u"Child", true},
        {u"Child/Grand\\Great", true},
        {u"\u00c9t\u00e9", true},
        {u"a.b", true},
        {u".hidden", true},
        {longestComponent, true},
        {u"..", false},
        {u".", false},
        {u"..\\..\\..\\etc", false},
        {u"a/../../b", false},
        {u"a\\.\\b", false},
        {u"/etc/passwd", false},
        {u"\\Child", false},
        {u"Child\\", false},
        {u"a\\\\b", false},
        {u"=values", false},
        {u"a\\=values.123456", false},
        {u"tab\there", false},
        {u"half\xD800", false},
        {longComponent, false},
    };
    for (const Case& c : cases) {
        HRegKey key = OsRegCreateKey(base, c.name.c_str(), OS_REG_ACCESS_ALL);
        EXPECT_EQ(key != nullptr, c.valid) << testing::PrintToString(c.name);
        // Refused names give a null key, which closing accepts.
        OsRegCloseKey(key);
    }
    // From user/software/base, three steps up end in the temporary folder itself, so a followed
    // "..\..\..\etc" would have appeared here.
    EXPECT_FALSE(OsFileExists(m_temp.File("etc")));
    EXPECT_FALSE(OsFileExists(m_user + "/software/etc"));
    // Names fold to lower case: one key, one folder.
    EXPECT_TRUE(OsFileExists(m_user + "/software/base/child/grand/great"));
    // The capital keeps its bytes C3 89; full Unicode folding would have turned them into C3 A9.
    EXPECT_TRUE(OsFileExists(m_user + "/software/base/\xC3\x89t\xC3\xA9")); // ASCII folding only
    OsRegCloseKey(base);
    EXPECT_EQ(OsRegOpenKey(OS_REG_CURRENT_USER, u"Software\\Missing", OS_REG_ACCESS_READ), nullptr);
}

TEST_F(RegistryTest, MachineRootIsOnlyRead) {
    MakeMachineKey(m_machine2, "software/quillvane", "QVREG 1\ns Path /opt/qv\nd Count 3\n");
    // Asking for write access fails even though the key exists. Creating with read access, as
    // below, opens an existing key but makes no missing one.
    EXPECT_EQ(OsRegCreateKey(OS_REG_LOCAL_MACHINE, u"Software\\Quillvane", OS_REG_ACCESS_ALL),
              nullptr);
    EXPECT_EQ(OsRegCreateKey(OS_REG_LOCAL_MACHINE, u"Software\\New", OS_REG_ACCESS_READ), nullptr);
    HRegKey key = OsRegCreateKey(OS_REG_LOCAL_MACHINE, u"Software\\Quillvane", OS_REG_ACCESS_READ);
    ASSERT_NE(key, nullptr); // found in the second folder of the list
    EXPECT_EQ(ReadString(key, u"path"), u"/opt/qv");
    uint32_t count = 0;
    EXPECT_TRUE(OsRegReadDword(key, u"Count", &count));
    EXPECT_EQ(count, 3u);
    EXPECT_FALSE(OsRegWriteString(key, u"Path", u"/tmp"));
    EXPECT_FALSE(OsRegDeleteValue(key, u"Path"));
    EXPECT_FALSE(OsRegDeleteKey(OS_REG_LOCAL_MACHINE, u"Software\\Quillvane"));
    OsRegCloseKey(key);
    EXPECT_EQ(OsReadFile(m_machine2 + "/software/quillvane/=values"),
              "QVREG 1\ns Path /opt/qv\nd Count 3\n");
    EXPECT_FALSE(OsFileExists(m_user));
}

TEST_F(RegistryTest, ProgramValueTriesTheMachineFirst) {
    HRegKey user = OsRegCreateKey(OS_REG_CURRENT_USER, u"Software\\Music", OS_REG_ACCESS_ALL);
    OsRegWriteString(user, u"Library", u"user library");
    OsRegCloseKey(user);
    char16_t dest[64];

    OsRegReadProgramValue(u"Music", u"Library", dest, 64);
    EXPECT_EQ(std::u16string(dest), u"user library"); // no machine-wide key

    MakeMachineKey(m_machine, "software/music", "QVREG 1\ns Library machine%20library\n");
    OsRegReadProgramValue(u"MUSIC", u"library", dest, 64);
    EXPECT_EQ(std::u16string(dest), u"machine library");
    // Eight units hold the seven letters of "machine" and the terminator, so the rest of the text
    // is cut.
    OsRegReadProgramValue(u"Music", u"Library", dest, 8);
    EXPECT_EQ(std::u16string(dest), u"machine");

    // The machine has the key: its answer holds even without the value.
    OsRegReadProgramValue(u"Music", u"Other", dest, 64);
    EXPECT_EQ(std::u16string(dest), u"");
    // If ".." were followed, this name would lead back to the same key and find its value. The
    // name is refused under both roots, so the result is empty.
    OsRegReadProgramValue(u"..\\Software\\Music", u"Library", dest, 64);
    EXPECT_EQ(std::u16string(dest), u"");
    OsRegReadProgramValue(u"Nothing", u"Library", dest, 64);
    EXPECT_EQ(std::u16string(dest), u"");
}

TEST_F(RegistryTest, DeleteKeyRemovesOnlyLeafKeys) {
    HRegKey key = OsRegCreateKey(OS_REG_CURRENT_USER, u"Software\\A\\B", OS_REG_ACCESS_ALL);
    OsRegWriteString(key, u"v", u"1");
    OsRegCloseKey(key);
    HRegKey software = OsRegOpenKey(OS_REG_CURRENT_USER, u"software", OS_REG_ACCESS_ALL);
    ASSERT_NE(software, nullptr);
    EXPECT_FALSE(OsRegDeleteKey(software, u"A")); // has a sub-key
    EXPECT_FALSE(OsRegDeleteKey(software, u""));  // not the key itself
    EXPECT_FALSE(OsRegDeleteKey(software, u"A\\..\\.."));
    // A path deletes its last component and leaves the parent. With b gone, A has no sub-keys and
    // can be deleted next.
    EXPECT_TRUE(OsRegDeleteKey(software, u"a\\b"));
    EXPECT_FALSE(OsFileExists(m_user + "/software/a/b"));
    EXPECT_TRUE(OsRegDeleteKey(software, u"A"));
    EXPECT_FALSE(OsRegDeleteKey(software, u"A"));
    EXPECT_TRUE(OsFileExists(m_user + "/software"));
    OsRegCloseKey(software);
}

// Files that the writer would never produce are refused whole: nothing is read from them and
// a write leaves them as they are.
TEST_F(RegistryTest, MalformedFilesAreRefused) {
    // Well formed but for its size: 8 bytes of header line, 7 of kind and name, the text at the
    // full limit and a line break make it 16 bytes too large.
    const std::string big = "QVREG 1\ns Text " + std::string(OS_REG_MAX_FILE_BYTES, 'x') + "\n";
    // The case with an embedded 0 passes its length, 19, because a string built from the bare
    // literal would end at the 0 and lose the "b" and the line break.
    const std::string cases[] = {
        "",
        "QVREG 2\ns Text ok\n",
        "qvreg 1\ns Text ok\n",
        "QVREG 1\ns Text ok",                 // no final line break
        "QVREG 1\ns Text ok\r\n",             // raw control character
        "QVREG 1\nx Text ok\n",               // unknown kind
        "QVREG 1\ns Text\n",                  // no value field
        "QVREG 1\ns Text o k\n",              // a third field
        "QVREG 1\ns Text %4\n",               // short escape
        "QVREG 1\ns Text %G1\n",              // not hex
        "QVREG 1\ns Text %00\n",              // a 0 inside a text
        "QVREG 1\ns Text %C3%A9\n",           // escapes are for ASCII only
        "QVREG 1\ns Text %u0041\n",           // a unit escape that is not half a pair
        "QVREG 1\ns Text %uD80\n",            // short unit escape
        "QVREG 1\ns Text \xC3\n",             // cut UTF-8 sequence
        "QVREG 1\ns Text \xC0\x80\n",         // overlong
        "QVREG 1\ns Text \xED\xA0\x80\n",     // encoded surrogate
        "QVREG 1\ns Text \xF4\x90\x80\x80\n", // past U+10FFFF
        "QVREG 1\ns Text \xFF\n",
        "QVREG 1\nd Count 4294967296\n", // does not fit 32 bits
        "QVREG 1\nd Count 99999999999\n",
        "QVREG 1\nd Count 007\n",
        "QVREG 1\nd Count -1\n",
        "QVREG 1\nd Count \n",
        "QVREG 1\ns Text ok\nd TEXT 1\n", // one name twice
        std::string("QVREG 1\ns Text a\0b\n", 19),
        big,
    };
    // This one handle stays open while the file is swapped beneath it, so the reads must go by the
    // file's present content, not by what was there at opening.
    HRegKey key = OsRegCreateKey(OS_REG_CURRENT_USER, u"Bad", OS_REG_ACCESS_ALL);
    ASSERT_NE(key, nullptr);
    const std::string file = m_user + "/bad/=values";
    for (const std::string& text : cases) {
        WriteFile(file, text);
        EXPECT_EQ(ReadString(key, u"Text"), u"") << testing::PrintToString(text.substr(0, 40));
        uint32_t count = 5;
        EXPECT_FALSE(OsRegReadDword(key, u"Count", &count));
        EXPECT_EQ(count, 0u);
        EXPECT_FALSE(OsRegWriteString(key, u"Text", u"new"));
        EXPECT_FALSE(OsRegDeleteValue(key, u"Text"));
        // Compared inside EXPECT_TRUE so that a failure prints the first 40 bytes, not a megabyte
        // of text.
        EXPECT_TRUE(OsReadFile(file) == text) << testing::PrintToString(text.substr(0, 40));
    }
    // The refusal says which file and where.
    WriteFile(file, "QVREG 1\ns A 1\ns Text %G1\n");
    // Opened after the loop, right before the read that should log, so that the first message
    // taken is this refusal.
    LogReader* reader = LogOpen(0);
    EXPECT_EQ(ReadString(key, u"A"), u"");
    uint32_t severity = 0;
    const char16_t* logged = LogReadNext(reader, &severity);
    ASSERT_NE(logged, nullptr);
    EXPECT_EQ(severity, uint32_t(LOG_ERROR));
    // Widens the path byte by byte, which matches the logged text as long as the path is ASCII.
    const std::u16string expected = u"Registry file " +
                                    std::u16string(m_user.begin(), m_user.end()) +
                                    u"/bad/=values is damaged at line 3";
    EXPECT_EQ(std::u16string(logged), expected);
    LogClose(reader);

    // The same key reads again once the file is sound.
    WriteFile(file, "QVREG 1\ns Text ok\n");
    EXPECT_EQ(ReadString(key, u"text"), u"ok");

    // Not a file at all.
    unlink(file.c_str());
    ASSERT_EQ(symlink("/etc/passwd", file.c_str()), 0);
    EXPECT_EQ(ReadString(key, u"root"), u"");
    EXPECT_FALSE(OsRegWriteString(key, u"Text", u"new"));
    struct stat info {};
    // Looks at the link itself: the refused write must not have replaced it with a regular file.
    EXPECT_EQ(lstat(file.c_str(), &info), 0);
    EXPECT_TRUE(S_ISLNK(info.st_mode));
    unlink(file.c_str());
    mkdir(file.c_str(), 0700);
    EXPECT_FALSE(OsRegWriteString(key, u"Text", u"new"));
    OsRegCloseKey(key);
}

// A crash after the new file is written and synced but before it replaces the old one keeps
// the old values; the stray temporary file disturbs nothing later.
TEST_F(RegistryTest, CrashBeforeRenameKeepsTheOldValue) {
    HRegKey key = OsRegCreateKey(OS_REG_CURRENT_USER, u"Software\\Crash", OS_REG_ACCESS_ALL);
    ASSERT_NE(key, nullptr);
    ASSERT_TRUE(OsRegWriteString(key, u"Value", u"old"));
    const std::string folder = m_user + "/software/crash";
    const std::string before = OsReadFile(folder + "/=values");

    // The statement runs in a child process, so the hook is set there and not in this one, while
    // the files it leaves are shared. Exit code 3 proves that the hook was reached, and _exit
    // skips normal cleanup as a crash would.
    EXPECT_EXIT(
        {
            OsRegSetCommitHookForTest([] { _exit(3); });
            OsRegWriteString(key, u"Value", u"new");
        },
        testing::ExitedWithCode(3), "");

    EXPECT_EQ(OsReadFile(folder + "/=values"), before);
    EXPECT_EQ(ReadString(key, u"Value"), u"old");
    unsigned temps = 0;
    DIR* dir = opendir(folder.c_str());
    ASSERT_NE(dir, nullptr);
    // Counts names that begin with "=values."; the dot keeps the live file "=values" out. One
    // match is expected, so the earlier successful write left no temporary file behind.
    while (const dirent* entry = readdir(dir))
        if (std::string(entry->d_name).rfind("=values.", 0) == 0) {
            ++temps;
            EXPECT_EQ(OsReadFile(folder + "/" + entry->d_name), "QVREG 1\ns Value new\n");
            EXPECT_EQ(Mode(folder + "/" + entry->d_name), 0600u);
        }
    closedir(dir);
    EXPECT_EQ(temps, 1u);

    ASSERT_TRUE(OsRegWriteString(key, u"Value", u"newer"));
    EXPECT_EQ(ReadString(key, u"Value"), u"newer");
    OsRegCloseKey(key);
    // The stray file must not count as a sub-key, and it has to go too, or the folder could not be
    // removed.
    EXPECT_TRUE(OsRegDeleteKey(OS_REG_CURRENT_USER, u"Software\\Crash"));
    EXPECT_FALSE(OsFileExists(folder));
}

TEST_F(RegistryTest, UserRootFollowsTheConfigurationFolder) {
    OsRegSetRootsForTest(nullptr, nullptr);
    const char* saved = getenv("XDG_CONFIG_HOME");
    // Copied before setenv, which may invalidate the pointer that getenv returned.
    const std::string savedValue = saved ? saved : "";
    setenv("XDG_CONFIG_HOME", m_temp.File("config").c_str(), 1);
    HRegKey key = OsRegCreateKey(OS_REG_CURRENT_USER, u"Software\\Env", OS_REG_ACCESS_ALL);
    // EXPECT rather than ASSERT, because an early return would skip restoring the variable. A null
    // key is harmless to the two calls that follow.
    EXPECT_NE(key, nullptr);
    OsRegWriteDword(key, u"One", 1);
    OsRegCloseKey(key);
    // An unset variable is removed again instead of being left empty, so later code sees the
    // environment as it was.
    if (saved)
        setenv("XDG_CONFIG_HOME", savedValue.c_str(), 1);
    else
        unsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(OsReadFile(m_temp.File("config") + "/Quillvane/registry/software/env/=values"),
              "QVREG 1\nd One 1\n");
}

TEST_F(RegistryTest, NullNamesAreFatal) {
    HRegKey key = OsRegCreateKey(OS_REG_CURRENT_USER, u"K", OS_REG_ACCESS_ALL);
    char16_t dest[4];
    // Unlike a null key, a null name or buffer ends the process. Each such call dies in a child
    // whose error output must contain the given word, so the key here stays open and is closed at
    // the end.
    EXPECT_DEATH(OsRegReadString(key, nullptr, 4, dest), "value");
    EXPECT_DEATH(OsRegOpenKey(key, nullptr, OS_REG_ACCESS_READ), "keyName");
    EXPECT_DEATH(OsRegReadProgramValue(u"P", u"V", nullptr, 4), "dest");
    OsRegCloseKey(key);
}

} // namespace
