/*
 * Tests the self-patch functions, the installation built on them, and the folder dialog, using
 * real files in a temporary folder. Three fixtures build on each other: PatchTest replaces image
 * verification and process start, InstallTest adds install strings, registry roots and a data home
 * of its own, and FolderDialogTest runs the dialog on typed-ahead input. Verification and spawning
 * answer from static flags, which SetUp resets, so a test can make either one fail. The order of
 * set-up matters, as the install strings can be set again only after a reset.
 */
#include "os/install/desktop.h"
#include "os/install/folderdlg.h"
#include "os/install/install.h"

#include "os/install/patch.h"
#include "os/os_test_util.h"
#include "os/path.h"
#include "os/registry.h"
#include "base/rtl/array.h"
#include "platform/window/console.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// Goes through a fixed buffer of PATH_MAX_CHARS, so it is meant for paths and other short texts.
std::u16string Wide(const std::string& text) {
    char16_t buffer[PATH_MAX_CHARS];
    OsNarrowToWide(buffer, text.c_str(), PATH_MAX_CHARS);
    return buffer;
}

std::string Narrow(const char16_t* text) {
    char buffer[PATH_NATIVE_BYTES];
    OsWideToNarrow(buffer, text, PATH_NATIVE_BYTES);
    return buffer;
}

// The head of an x86-64 executable, then a body.
std::string Image(const std::string& body, uint8_t machine = 62) {
    // Zeros except for the bytes set below, so Image("body") is 64 + 4 = 68 bytes long. Another
    // machine value changes byte 18 alone, which lets a test have an image refused for that byte.
    std::string image(64, '\0');
    image[0] = 0x7f;
    image[1] = 'E';
    image[2] = 'L';
    image[3] = 'F';
    image[4] = 2;
    image[5] = 1;
    image[16] = 2;
    image[18] = char(machine);
    return image + body;
}

// What the replaced verification answers; a test sets it to false to have a well-formed image
// refused.
bool s_verifyAnswer = true;
bool Verify(const void*, size_t) {
    return s_verifyAnswer;
}
constexpr OsPatchProcs s_patchTestVerify = {.verify = Verify};

// One entry per start, each with its full argument list. Nothing is really started while
// RecordSpawn is installed.
std::vector<std::vector<std::string>> s_spawned;
bool s_spawnAnswer = true;
bool RecordSpawn(const char*, const char* const* argv) {
    std::vector<std::string> args;
    // The list ends with a null pointer, as for exec.
    for (; *argv; ++argv)
        args.push_back(*argv);
    s_spawned.push_back(args);
    return s_spawnAnswer;
}

// Puts the process-wide patch settings into a known state for each test and takes them back
// afterwards.
class PatchTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // A lock file of the test's own keeps it from waiting on a real program or another test
        // run.
        OsPatchSetLockPathForTest(m_temp.File("patch.lock").c_str());
        OsPatchInstall(&s_patchTestVerify);
        OsPatchSetSpawnProcForTest(RecordSpawn);
        // The third argument is full of shell syntax: it has to arrive unchanged, which would fail
        // if a shell took part. The last one is the flag that a relaunch keeps or drops.
        const char* args[] = {"/old/qv", "-lang", "x; rm -rf ~ $(id)", "-image"};
        OsPatchSetArgsForTest(args, 4);
        s_spawned.clear();
        s_verifyAnswer = s_spawnAnswer = true;
    }
    void TearDown() override {
        // Comes before the lock path is put back, so a lock that a test left held is released
        // first.
        OsPatchUnlock();
        OsPatchInstall(nullptr);
        OsPatchSetSpawnProcForTest(nullptr);
        OsPatchSetArgsForTest(nullptr, 0);
        OsPatchSetLockPathForTest(nullptr);
    }
    // Belongs to the fixture object, which the framework makes anew for each test, so files do not
    // carry over.
    OsTempFolder m_temp;
};

TEST_F(PatchTest, ImagesAreCheckedBeforeUse) {
    EXPECT_TRUE(OsPatchCheckImage(Image("body").data(), Image("body").size()));
    // The 20 bytes are the 19 characters of the script and the terminator.
    EXPECT_FALSE(OsPatchCheckImage("#!/bin/sh\nrm -rf /\n", 20));
    // The body is just text; it is the machine value that differs from the accepted image.
    EXPECT_FALSE(OsPatchCheckImage(Image("arm", 183).data(), Image("arm", 183).size()));
    // The same image passed above, so the refusal now comes from the verification alone.
    s_verifyAnswer = false;
    EXPECT_FALSE(OsPatchCheckImage(Image("body").data(), Image("body").size()));
    OsPatchInstall(nullptr); // no verification: nothing is accepted
    // Back to true, to show that the missing procedure causes the refusal and not its last answer.
    s_verifyAnswer = true;
    EXPECT_FALSE(OsPatchCheckImage(Image("body").data(), Image("body").size()));
}

TEST_F(PatchTest, WholeFileIsReplacedAtOnceKeepingItsMode) {
    const std::string path = m_temp.File("qv");
    ASSERT_TRUE(OsPatch(Wide(path).c_str(), "old", 3, 0));
    EXPECT_EQ(OsReadFile(path), "old");
    struct stat info {};
    stat(path.c_str(), &info);
    // A new file gets mode 0755. The mask changes nothing here, since 0755 has no write bit for
    // others.
    EXPECT_EQ(info.st_mode & 0777, 0755u & ~0002u);
    // Differs from the mode of a new file, so finding it after the replacement shows that it was
    // taken from the old file.
    chmod(path.c_str(), 0700);
    const std::string big(200000, 'n'); // several pieces
    ASSERT_TRUE(OsPatch(Wide(path).c_str(), big.data(), big.size(), 2000));
    EXPECT_EQ(OsReadFile(path), big);
    stat(path.c_str(), &info);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    // Nothing but the file is left in the folder.
    CArray<PathFoundFile> files;
    // Hidden files are included, so a temporary file with a leading dot would be counted as well.
    PathFindFiles(&files, Wide(m_temp.File("*")).c_str(), PATH_FIND_FILES | PATH_FIND_HIDDEN);
    EXPECT_EQ(files.Count(), 1u);
}

TEST_F(PatchTest, RelaunchPassesTheArgumentsAsAVector) {
    const std::u16string path = Wide(m_temp.File("qv"));
    ASSERT_EQ(OsRunProgram(path.c_str(), false), 1);
    ASSERT_EQ(OsRunProgram(path.c_str(), true), 1);
    ASSERT_EQ(s_spawned.size(), 2u);
    const std::string file = m_temp.File("qv");
    // The first argument becomes the new program's path in place of "/old/qv". With false "-image"
    // is left out; with true it stays at the end.
    EXPECT_EQ(s_spawned[0], (std::vector<std::string>{file, "-lang", "x; rm -rf ~ $(id)"}));
    EXPECT_EQ(s_spawned[1],
              (std::vector<std::string>{file, "-lang", "x; rm -rf ~ $(id)", "-image"}));
}

TEST_F(PatchTest, RealSpawnStartsAProgramOrFails) {
    // Takes RecordSpawn away again, so this test starts real processes.
    OsPatchSetSpawnProcForTest(nullptr);
    const char* args[] = {"/old/qv", "--version"};
    OsPatchSetArgsForTest(args, 2);
    EXPECT_EQ(OsRunProgram(u"/bin/true", false), 1);
    // A program that does not exist has to be reported to the caller, not just fail in the child
    // process.
    EXPECT_EQ(OsRunProgram(Wide(m_temp.File("missing")).c_str(), false), 0);
}

TEST_F(PatchTest, RunWritesTheCheckedImageAndStartsIt) {
    const std::string path = m_temp.File("qv");
    ASSERT_TRUE(OsPatch(Wide(path).c_str(), "old", 3, 0));
    const std::string image = Image("new");
    // A refused image must leave both the old file and the list of starts untouched.
    s_verifyAnswer = false;
    EXPECT_FALSE(OsPatchRun(image.data(), image.size(), Wide(path).c_str(), true));
    EXPECT_EQ(OsReadFile(path), "old");
    EXPECT_TRUE(s_spawned.empty());
    s_verifyAnswer = true;
    EXPECT_TRUE(OsPatchRun(image.data(), image.size(), Wide(path).c_str(), true));
    EXPECT_EQ(OsReadFile(path), image);
    ASSERT_EQ(s_spawned.size(), 1u);
    // The last parameter was true, so the flag from the set-up arguments is kept.
    EXPECT_EQ(s_spawned[0].back(), "-image");
}

TEST_F(PatchTest, FailedStartIsFatal) {
    const std::string path = m_temp.File("qv");
    ASSERT_TRUE(OsPatch(Wide(path).c_str(), "old", 3, 0));
    s_spawnAnswer = false;
    // The call runs in a child process, so its end does not stop the tests. With null and 0 there
    // is no image to check, and the start is the one thing that can fail.
    EXPECT_DEATH(OsPatchRun(nullptr, 0, Wide(path).c_str(), false),
                 "Unable to execute patch file '.*qv'");
}

TEST_F(PatchTest, LockIsExclusiveUntilReleased) {
    OsPatchLock();
    // Opening the file again gives a separate open file, and flock treats the two as rivals even
    // within one process.
    const int fd = open(m_temp.File("patch.lock").c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    // LOCK_NB makes the call fail at once; without it the test would wait for its own lock.
    EXPECT_NE(flock(fd, LOCK_EX | LOCK_NB), 0);
    OsPatchUnlock();
    EXPECT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);
    close(fd);
}

TEST_F(PatchTest, ApplyClearsLeftoversUpToTheFirstGap) {
    char16_t own[PATH_MAX_CHARS];
    // The leftovers are named after the running program, so this test works beside the test binary
    // and not in the temporary folder.
    ASSERT_TRUE(PathGetProgramFile(own, PATH_MAX_CHARS));
    const std::string base = Narrow(own);
    // Number .002 is missing on purpose: the clean-up counts upwards and stops there, so .003
    // survives.
    for (const char* ext : {".tmp", ".000", ".001", ".003"})
        ASSERT_TRUE(OsPatch(Wide(base + ext).c_str(), "x", 1, 0));
    EXPECT_EQ(OsPatchApply(), 1);
    EXPECT_FALSE(OsFileExists(base + ".tmp"));
    EXPECT_FALSE(OsFileExists(base + ".000"));
    EXPECT_FALSE(OsFileExists(base + ".001"));
    EXPECT_TRUE(OsFileExists(base + ".003"));
    // Outside the temporary folder, so it has to be removed by hand.
    unlink((base + ".003").c_str());
}

// --- Installation -------------------------------------------------------------------------

const char* const s_strings[INSTALL_STRINGS] = {
    "Quillvane",
    "&Location",
    "&Folders",
    "Select installation folder",
    "Invalid folder name",
    "Error: unable to create folder.",
    "OK",
    "Cancel",
    "C:\\Program Files",
    "Quillvane Web Site",
    "Quillvane Support Web Site",
    "https://qv.test/",
    "https://qv.test/support",
    "Not enough space.\n    Required:  %u MB\n    Available: %u MB",
    "Uninstall Successful",
};
// The other 13 bytes are zero.
const uint8_t s_gameId[INSTALL_GAME_ID_BYTES] = {1, 2, 3};

// Keeps the user's own desktop entries and registry values out of reach by pointing both at the
// temporary folder.
class InstallTest : public PatchTest {
  protected:
    void SetUp() override {
        PatchTest::SetUp();
        // The desktop entry goes to a data home of the test's own.
        const char* saved = getenv("XDG_DATA_HOME");
        // Kept apart from the text, so that an unset variable is unset again afterwards and not
        // left empty.
        m_hadDataHome = saved != nullptr;
        // Copied before setenv, which may make the pointer from getenv invalid.
        m_savedDataHome = saved ? saved : "";
        setenv("XDG_DATA_HOME", m_temp.File("data").c_str(), 1);
        // InstallSetStrings asserts that no strings are set yet, so the reset has to come first.
        InstallResetForTest();
        InstallSetStrings(s_strings, s_gameId);
        // Both roots start without values, so a test finds just what it wrote itself.
        OsRegSetRootsForTest(m_temp.File("reg-user").c_str(), m_temp.File("reg-machine").c_str());
    }
    void TearDown() override {
        OsRegSetRootsForTest(nullptr, nullptr);
        InstallResetForTest();
        InstallSetProgramNameForTest(nullptr);
        if (m_hadDataHome)
            setenv("XDG_DATA_HOME", m_savedDataHome.c_str(), 1);
        else
            unsetenv("XDG_DATA_HOME");
        PatchTest::TearDown();
    }
    std::string Entry() const { return m_temp.File("data/applications/quillvane.desktop"); }
    std::string Icon() const {
        return m_temp.File("data/icons/hicolor/scalable/apps/quillvane.svg");
    }
    bool m_hadDataHome = false;
    std::string m_savedDataHome;
};

TEST_F(InstallTest, StringsAndTheirBounds) {
    EXPECT_EQ(std::u16string(IInStrGetLocalizedGameName()), u"Quillvane");
    EXPECT_STREQ(InstallGetString(14), "Uninstall Successful");
    char16_t wide[8];
    InstallGetStringWide(6, 8, wide);
    EXPECT_EQ(std::u16string(wide), u"OK");
    // 15 is one past the last string. The brackets are escaped because the expected text is a
    // regular expression.
    EXPECT_DEATH(InstallGetString(15), "index < arrsize\\(s_installStrings\\)");
    // SetUp has already set the strings, so a second call has to stop the program.
    EXPECT_DEATH(InstallSetStrings(s_strings, s_gameId), "!s_registryFolder\\[0\\]");
}

TEST_F(InstallTest, ApplyRecordsTheInstallationUnderTheUser) {
    // Neither "games" nor "Quillvane" exists yet, so the installation has to make both.
    const std::string program = m_temp.File("games/Quillvane/qv");
    const std::string image = Image("program");
    ASSERT_EQ(InstallApply(image.data(), image.size(), Wide(program).c_str(), false), 1);
    EXPECT_EQ(OsReadFile(program), image);
    ASSERT_EQ(s_spawned.size(), 1u);
    EXPECT_EQ(s_spawned[0][0], program);
    char16_t path[PATH_MAX_CHARS];
    ASSERT_EQ(InstallGetPath(PATH_MAX_CHARS, path), 1);
    EXPECT_EQ(Narrow(path), program);
    // Nothing has written a territory yet; the write below works because the installation recorded
    // "Path".
    EXPECT_EQ(InstallGetTerritory(), -1);
    InstallWriteTerritory(211);
    EXPECT_EQ(InstallGetTerritory(), 211);
    InstallWriteChapter(3);
    // Read directly from the registry, since there is no function that reads a chapter back. This
    // fixes the value's name and text.
    HRegKey key =
        OsRegOpenKey(OS_REG_CURRENT_USER, u"Software\\Halcyra\\Quillvane", OS_REG_ACCESS_READ);
    char16_t value[8];
    OsRegReadString(key, u"Chapter 3", 8, value);
    OsRegCloseKey(key);
    EXPECT_EQ(std::u16string(value), u"1");
    char16_t folder[PATH_MAX_CHARS];
    InstallGetFolder(PATH_MAX_CHARS, folder);
    // The slash at the end stays, as the folder is the program path with its file name cut off.
    EXPECT_EQ(Narrow(folder), m_temp.File("games/Quillvane/"));
    // The shortcut: a desktop entry that starts the installed program, and its icon.
    EXPECT_EQ(OsReadFile(Entry()), "[Desktop Entry]\nType=Application\nVersion=1.0\n"
                                   "Name=Quillvane\nComment=Online role-playing game\n"
                                   "Exec=\"" +
                                       program + "\"\nIcon=" + Icon() +
                                       "\nTerminal=false\nCategories=Game;RolePlaying;\n");
    // rfind with position 0 can match at the start alone, so this checks the beginning of the
    // file.
    EXPECT_EQ(OsReadFile(Icon()).rfind("<?xml", 0), 0u);
}

// A program path holding characters that the entry's Exec line gives a meaning to.
TEST_F(InstallTest, DesktopEntryQuotesTheProgramPath) {
    // The expected text goes through two rounds of escaping. Quoting puts a backslash before a
    // dollar sign, backquote, quote or backslash, and the entry format then doubles each
    // backslash: "$" ends up with two before it, and one backslash becomes four. A percent sign is
    // doubled, since a single one starts a field code.
    struct Case {
        const char* path;
        const char* exec; // null: no entry can be written
    } cases[] = {
        {"/opt/Quill vane/qv", "Exec=\"/opt/Quill vane/qv\"\n"},
        {"/opt/$HOME/`x`/\"q\"/qv", "Exec=\"/opt/\\\\$HOME/\\\\`x\\\\`/\\\\\"q\\\\\"/qv\"\n"},
        {"/opt/a\\b/100%/qv", "Exec=\"/opt/a\\\\\\\\b/100%%/qv\"\n"},
        {"/opt/line\nExec=evil/qv", nullptr},
        {"relative/qv", nullptr},
    };
    for (const Case& c : cases) {
        // Removes the entry of the case before, so that a refused path cannot pass or fail by an
        // old file.
        InstallRemoveDesktopEntry();
        // The name holds a line break, which would start a key of its own in the entry. The break
        // is dropped and the rest stays on the Name line.
        EXPECT_EQ(InstallWriteDesktopEntry(c.path, "Quillvane\nX-Evil=1"), c.exec != nullptr)
            << c.path;
        const std::string entry = OsReadFile(Entry());
        if (c.exec) {
            EXPECT_NE(entry.find(c.exec), std::string::npos) << c.path << "\n" << entry;
            EXPECT_NE(entry.find("Name=QuillvaneX-Evil=1\n"), std::string::npos) << entry;
        } else {
            EXPECT_EQ(entry, "") << c.path;
        }
    }
}

TEST_F(InstallTest, RefusedImageInstallsNothing) {
    const std::string program = m_temp.File("games/Quillvane/qv");
    // The image is refused before any folder is made, which the next check confirms.
    EXPECT_EQ(InstallApply("MZ", 2, Wide(program).c_str(), false), 0);
    EXPECT_FALSE(OsFileExists(m_temp.File("games")));
    char16_t path[PATH_MAX_CHARS];
    EXPECT_EQ(InstallGetPath(PATH_MAX_CHARS, path), 0);
    InstallWriteTerritory(5); // no installation: nothing written
    EXPECT_EQ(InstallGetTerritory(), -1);
}

TEST_F(InstallTest, UninstallRemovesWhatWasInstalledAndKeepsOtherFiles) {
    const std::string image = Image("program");
    // Two rounds: in "a" the installation's files are alone, while "b" also holds a file that it
    // did not make.
    for (const char* folder : {"a", "b"}) {
        // Clears the install strings and the registry roots for each round; the temporary folder
        // stays the same.
        SetUp();
        const std::string program = m_temp.File(folder) + "/qv";
        ASSERT_EQ(InstallApply(image.data(), image.size(), Wide(program).c_str(), false), 1);
        // The data file and the log are not written by InstallApply, so the test puts them there
        // itself.
        ASSERT_TRUE(OsPatch(Wide(program + ".dat").c_str(), "d", 1, 0));
        ASSERT_TRUE(OsPatch(Wide(m_temp.File(folder) + "/Halcyra.log").c_str(), "l", 1, 0));
        if (folder[0] == 'b') {
            ASSERT_TRUE(OsPatch(Wide(m_temp.File("b/saved.txt")).c_str(), "s", 1, 0));
        }
        InstallUninstall();
        EXPECT_FALSE(OsFileExists(program));
        EXPECT_FALSE(OsFileExists(program + ".dat"));
        EXPECT_FALSE(OsFileExists(m_temp.File(folder) + "/Halcyra.log"));
        // The folder goes only when nothing else is in it.
        EXPECT_EQ(OsFileExists(m_temp.File(folder)), folder[0] == 'b');
        char16_t path[PATH_MAX_CHARS];
        // The registry values are gone as well, so the program counts as not installed.
        EXPECT_EQ(InstallGetPath(PATH_MAX_CHARS, path), 0);
        EXPECT_FALSE(OsFileExists(Entry()));
        EXPECT_FALSE(OsFileExists(Icon()));
        TearDown();
    }
}

TEST_F(InstallTest, ProbeLeavesNoFileAndNoNewFolderBehind) {
    ASSERT_EQ(mkdir(m_temp.File("empty").c_str(), 0755), 0);
    // Both "deep" and the game folder in it are missing. The probe makes both, and both have to go
    // again.
    EXPECT_EQ(InstallProbeGameFolder(PATH_MAX_CHARS, Wide(m_temp.File("empty/deep")).c_str()), 1);
    EXPECT_FALSE(OsFileExists(m_temp.File("empty/deep")));
    EXPECT_TRUE(OsFileExists(m_temp.File("empty"))); // it was there before
    char16_t path[PATH_MAX_CHARS], created[PATH_MAX_CHARS];
    path[0] = 0;
    // An empty path is refused before anything is created.
    EXPECT_EQ(InstallProbeFolder(PATH_MAX_CHARS, path, created), uint32_t(ENOENT));
    ASSERT_TRUE(OsPatch(Wide(m_temp.File("file")).c_str(), "f", 1, 0));
    std::u16string under = Wide(m_temp.File("file/sub"));
    std::copy(under.begin(), under.end() + 1, path);
    // "file" is a plain file, so the walk down the path stops there and gives ENOTDIR.
    EXPECT_EQ(InstallProbeFolder(PATH_MAX_CHARS, path, created), uint32_t(ENOTDIR));
}

TEST_F(InstallTest, CheckFolderExplainsAnUnusableFolder) {
    char16_t path[PATH_MAX_CHARS] = {};
    EXPECT_EQ(InstallCheckFolder(0, PATH_MAX_CHARS, path), 0);
    std::u16string fine = Wide(m_temp.File("ok/here"));
    std::copy(fine.begin(), fine.end() + 1, path);
    // The outcome depends on the free space of the machine running the test, so the expectation
    // uses the same division and limit as the check.
    const bool roomy = OsGetDiskFreeSpace(Wide(m_temp.Path()).c_str()) / 1000000 >= 3600;
    EXPECT_EQ(InstallCheckFolder(0, PATH_MAX_CHARS, path), roomy ? 1 : 0);
    // Both folders were missing before, so they have to be gone whether or not the space was
    // enough.
    EXPECT_FALSE(OsFileExists(m_temp.File("ok")));
}

TEST_F(InstallTest, CheckFolderRefusesAFullPathLongerThanTheCallersBuffer) {
    const std::u16string fine = Wide(m_temp.File("ok/here"));
    char16_t path[PATH_MAX_CHARS] = {};
    std::copy(fine.begin(), fine.end() + 1, path);
    char message[1024];
    // No room for the terminator: refused with the reason, and the path is left as it was.
    EXPECT_EQ(InstallCheckFolderReason(unsigned(fine.size()), path, message, sizeof message), 0);
    EXPECT_EQ(std::u16string(path), fine);
    // The reason ends with the error number in parentheses, which does not depend on the language
    // of the system's text.
    EXPECT_NE(std::string(message).find("(" + std::to_string(ENAMETOOLONG) + ")"),
              std::string::npos);
    const bool roomy = OsGetDiskFreeSpace(Wide(m_temp.Path()).c_str()) / 1000000 >= 3600;
    EXPECT_EQ(InstallCheckFolderReason(unsigned(fine.size()) + 1, path, message, sizeof message),
              roomy ? 1 : 0);
    // The path was already a full one, so even a success leaves the same text.
    EXPECT_EQ(std::u16string(path), fine);
    EXPECT_FALSE(OsFileExists(m_temp.File("ok")));
}

TEST_F(InstallTest, SetupProposesAWritableFolderWithTheGameName) {
    // The real test binary has another name; with this one the search goes on to the folders under
    // HOME.
    InstallSetProgramNameForTest(u"QvSetup");
    const char* home = std::getenv("HOME");
    const std::string savedHome = home ? home : "";
    setenv("HOME", m_temp.Path().c_str(), 1);
    ASSERT_EQ(mkdir(m_temp.File("Games").c_str(), 0555), 0); // not writable: the next one
    char16_t folder[PATH_MAX_CHARS];
    InstallGetFolder(PATH_MAX_CHARS, folder);
    // For root the mode 0555 is no obstacle, so the first folder is taken; other users get the
    // second one.
    EXPECT_EQ(Narrow(folder),
              getuid() ? m_temp.File("Documents/Quillvane") : m_temp.File("Games/Quillvane"));
    // The proposal was probed by creating it, and the probe has to clean up after itself.
    EXPECT_FALSE(OsFileExists(m_temp.File("Documents")));
    chmod(m_temp.File("Games").c_str(), 0755);
    setenv("HOME", savedHome.c_str(), 1);
    // Not a setup name, so the proposal is now the folder of the running program.
    InstallSetProgramNameForTest(u"qv");
    InstallGetFolder(PATH_MAX_CHARS, folder);
    char16_t own[PATH_MAX_CHARS];
    PathGetProgramFile(own, PATH_MAX_CHARS);
    *PathGetFileName(own) = 0;
    EXPECT_EQ(std::u16string(folder), std::u16string(own));
    EXPECT_EQ(InstallBrowseFolder(PATH_MAX_CHARS, folder), 0);
}


// The folder dialog on a console whose input is typed ahead and ended.
class FolderDialogTest : public InstallTest {
  protected:
    // Gives the dialog's result and leaves everything it printed in m_shown.
    int Run(const std::string& typed, char16_t* path, unsigned chars = PATH_MAX_CHARS) {
        int in[2];
        EXPECT_EQ(pipe(in), 0);
        // Written before anyone reads, so the typed text has to fit into the pipe's buffer; these
        // few lines do.
        EXPECT_EQ(write(in[1], typed.data(), typed.size()), ssize_t(typed.size()));
        // With the writing end closed the dialog meets the end of the input after the last line
        // and does not wait for more.
        close(in[1]);
        // A file in memory takes output of any size without a reader, which a second pipe would
        // not.
        const int out = memfd_create("folders", 0);
        ConConsole console;
        ConOpenFds(&console, in[0], out);
        const int result = InstallFolderDialogRun(&console, chars, path);
        close(in[0]);
        // The position at the end is the number of bytes printed; pread then reads from 0 without
        // moving it.
        m_shown.assign(size_t(lseek(out, 0, SEEK_END)), '\0');
        EXPECT_EQ(pread(out, m_shown.data(), m_shown.size(), 0), ssize_t(m_shown.size()));
        close(out);
        return result;
    }
    bool Showed(const std::string& text) const {
        return m_shown.find(text) != std::string::npos;
    }
    std::string m_shown;
};

TEST_F(FolderDialogTest, BrowsingProposesTheGameFolderAndCancelKeepsThePath) {
    // Each parent comes before its children, as mkdir makes one level at a time.
    for (const char* folder : {"tree", "tree/a", "tree/a/inner", "tree/b", "tree/.hidden"})
        ASSERT_EQ(mkdir(m_temp.File(folder).c_str(), 0755), 0);
    const std::string initial = m_temp.File("tree/Quillvane");
    std::u16string path = Wide(initial);
    // Makes the string as large as the buffer that the dialog is told it has; the added characters
    // are zeros.
    path.resize(PATH_MAX_CHARS);
    // Goes into "b", back to the parent, and into "a"; "9" and the words match no entry, and "-"
    // cancels. Each step shows up in the checks below.
    EXPECT_EQ(Run("2\n0\n1\n9\nnot a choice\n-\n", path.data()), 0);
    // Several folders were proposed on the way, yet the caller's path changes only on OK.
    EXPECT_EQ(Narrow(path.c_str()), initial);
    EXPECT_TRUE(Showed("*** Select installation folder ***"));
    EXPECT_TRUE(Showed("Location\n  " + initial));
    EXPECT_TRUE(Showed("  1) a\n  2) b\n"));
    EXPECT_FALSE(Showed(".hidden"));
    EXPECT_TRUE(Showed("Location\n  " + m_temp.File("tree/b/Quillvane")));
    EXPECT_TRUE(Showed("Location\n  " + m_temp.File("tree/a/Quillvane")));
    EXPECT_TRUE(Showed("  1) inner\n"));
    EXPECT_TRUE(Showed("[Enter] OK   -) Cancel"));
}

// A folder's name is anyone's text: a terminal control sequence in it is shown as blanks,
// while choosing the folder still goes by its real name.
TEST_F(FolderDialogTest, ControlCharactersInFolderNamesDoNotReachTheTerminal) {
    // The escape and bell characters would set a terminal's window title if they were printed as
    // they are.
    const std::string odd = "x\x1b]0;owned\x07y";
    for (const std::string& folder : {std::string("tree"), "tree/" + odd})
        ASSERT_EQ(mkdir(m_temp.File(folder.c_str()).c_str(), 0755), 0);
    std::u16string path = Wide(m_temp.File("tree/Quillvane"));
    path.resize(PATH_MAX_CHARS);
    // The folder is chosen by its number, so its name need not be typed.
    EXPECT_EQ(Run("1\n-\n", path.data()), 0);
    EXPECT_EQ(m_shown.find('\x1b'), std::string::npos);
    EXPECT_EQ(m_shown.find('\x07'), std::string::npos);
    // Each of the two control characters turns into one blank, and the rest of the name stays
    // readable.
    EXPECT_TRUE(Showed("  1) x ]0;owned y\n"));
    EXPECT_TRUE(Showed("Location\n  " + m_temp.File("tree/x ]0;owned y/Quillvane")));
}

TEST_F(FolderDialogTest, OkChecksTheFolderAndStaysOpenWithTheReason) {
    char16_t path[PATH_MAX_CHARS] = {};
    // An empty proposal is a path that is not found; the input then ends (Cancel).
    EXPECT_EQ(Run("\n", path), 0);
    // String 4 appears twice: as the caption of the message, and as the start of the reason for an
    // empty path.
    EXPECT_TRUE(Showed("Invalid folder name: Invalid folder name"));
    const std::string typed = m_temp.File("new/Quillvane");
    const bool roomy = OsGetDiskFreeSpace(Wide(m_temp.Path()).c_str()) / 1000000 >= 3600;
    // A file where a folder should be: no folder can be made under it.
    ASSERT_TRUE(OsWriteTextFile(m_temp.File("plain"), "x"));
    const std::string locked = m_temp.File("plain/Quillvane");
    // Types a folder under a plain file, presses Enter for OK and is refused, then types a good
    // folder in the same dialog and presses Enter again. If the disk is too full this is refused
    // as well, and the end of the input gives 0.
    const int result = Run(locked + "\n\n" + typed + "\n\n", path);
    EXPECT_TRUE(Showed("Error: unable to create folder."));
    EXPECT_EQ(result, roomy ? 1 : 0);
    if (roomy) {
        EXPECT_EQ(Narrow(path), typed);
    } else {
        EXPECT_TRUE(Showed("Not enough space."));
    }
    // The probe leaves no folder behind.
    EXPECT_FALSE(OsFileExists(m_temp.File("new")));
}

TEST_F(FolderDialogTest, OkRefusesAFolderThatDoesNotFitThePathBuffer) {
    const std::string typed = m_temp.File("long/Quillvane");
    // Differs from the typed folder, so the check below would notice if a refused proposal were
    // copied here.
    char16_t path[PATH_MAX_CHARS] = u"/start";
    // The buffer holds one character less than the typed folder needs: it stays open.
    EXPECT_EQ(Run(typed + "\n\n", path, unsigned(typed.size())), 0);
    // The typed proposal stayed inside the dialog; the caller's buffer was not written.
    EXPECT_EQ(Narrow(path), "/start");
    EXPECT_TRUE(Showed("(" + std::to_string(ENAMETOOLONG) + ")"));
    EXPECT_FALSE(OsFileExists(m_temp.File("long")));
}

} // namespace
