/*
 * Checks the path functions mostly from one table: each row names an operation, its inputs and the
 * expected path, and runs three times, for the answer itself, for the smallest destination that
 * holds it, and for a destination that is also the source. RunOp turns a row into the matching
 * call. Separate tests cover what a row cannot express: the name as destination, very long paths,
 * the running program's folder, replaced OS procedures and misused arguments. The replaced
 * procedures are shared state, so the test that installs them restores the defaults before it
 * ends.
 */
#include "base/util/pathstr.h"

#include "base/rtl/osprocs_test_util.h"
#include "base/rtl/str.h"
#include "base/rtl/utf.h"

#include <gtest/gtest.h>

#include <string>
#include <unistd.h>

namespace {

// Gives the comparisons text to work on; two char16_t pointers would be compared by address.
std::u16string Str(const char16_t* s) {
    return std::u16string(s);
}

enum class Op { Join, AddDefaultExt, SetExt, RemoveExt, FileName, Dir };

// Both src and expected must fit the tests' 64-character buffers, terminator included.
struct PathCase {
    Op op;
    const char16_t* src;
    const char16_t* arg; // the name to join or the extension
    const char16_t* expected;
};

// The last three operations take no second input, so their rows carry a null arg that is not
// passed on.
bool RunOp(Op op, char16_t* dst, const char16_t* src, const char16_t* arg, unsigned chars) {
    switch (op) {
    case Op::Join:
        return PathJoin(dst, src, arg, chars);
    case Op::AddDefaultExt:
        return PathAddDefaultExtension(dst, src, arg, chars);
    case Op::SetExt:
        return PathSetExtension(dst, src, arg, chars);
    case Op::RemoveExt:
        return PathRemoveExtension(dst, src, chars);
    case Op::FileName:
        return PathExtractFileName(dst, src, chars);
    case Op::Dir:
        return PathGetDir(dst, src, chars);
    }
    return false;
}

// The rows fix the edges of the rules. Slashes where the parts meet shrink to one, an empty folder
// adds no slash, and an empty name keeps it. Only the last '.' of the file name counts:
// Quill.tar.gz loses .gz alone, the dot in save.d/game starts no extension, and .profile counts as
// having one, so no default is added.
const PathCase kCases[] = {
    {Op::Join, u"data", u"file.txt", u"data/file.txt"},
    {Op::Join, u"data/", u"file.txt", u"data/file.txt"},
    {Op::Join, u"data\\", u"\\\\file.txt", u"data/file.txt"},
    {Op::Join, u"C:\\Game", u"sub\\x.dat", u"C:/Game/sub/x.dat"},
    {Op::Join, u"", u"file.txt", u"file.txt"},
    {Op::Join, u"/", u"etc", u"/etc"},
    {Op::Join, u"Software", u"", u"Software/"},
    {Op::AddDefaultExt, u"save/game", u".sav", u"save/game.sav"},
    {Op::AddDefaultExt, u"save/game", u"sav", u"save/game.sav"},
    {Op::AddDefaultExt, u"save/game.old", u".sav", u"save/game.old"},
    {Op::AddDefaultExt, u"save.d/game", u".sav", u"save.d/game.sav"},
    {Op::AddDefaultExt, u"a/.profile", u".txt", u"a/.profile"},
    {Op::SetExt, u"bin/Quill.exe", u".tmp", u"bin/Quill.tmp"},
    {Op::SetExt, u"bin/Quill", u"000", u"bin/Quill.000"},
    {Op::SetExt, u"bin/Quill.tar.gz", u".x", u"bin/Quill.tar.x"},
    {Op::SetExt, u"bin.v2/Quill", u".tmp", u"bin.v2/Quill.tmp"},
    {Op::SetExt, u"bin/Quill.exe", u"", u"bin/Quill"},
    {Op::RemoveExt, u"C:\\Game\\Quill.exe", nullptr, u"C:/Game/Quill"},
    {Op::RemoveExt, u"dir.x/name", nullptr, u"dir.x/name"},
    {Op::RemoveExt, u"name.", nullptr, u"name"},
    {Op::FileName, u"C:\\Game\\Quill.exe", nullptr, u"Quill.exe"},
    {Op::FileName, u"/a/b/", nullptr, u""},
    {Op::FileName, u"plain", nullptr, u"plain"},
    {Op::Dir, u"C:\\Game\\Quill.exe", nullptr, u"C:/Game/"},
    {Op::Dir, u"/usr/bin/qv", nullptr, u"/usr/bin/"},
    {Op::Dir, u"/a/b/", nullptr, u"/a/b/"},
    {Op::Dir, u"plain.txt", nullptr, u""},
    {Op::Dir, u"/", nullptr, u"/"},
};

class PathStrCaseTest : public ::testing::TestWithParam<PathCase> {};

TEST_P(PathStrCaseTest, KnownAnswer) {
    const PathCase& c = GetParam();
    char16_t dst[64];
    ASSERT_TRUE(RunOp(c.op, dst, c.src, c.arg, 64));
    EXPECT_EQ(Str(dst), Str(c.expected));
}

// The result needs exactly length + 1 characters: one fewer is refused and leaves the
// destination empty rather than holding a cut path.
TEST_P(PathStrCaseTest, RefusesWhatDoesNotFit) {
    const PathCase& c = GetParam();
    // For data/file.txt this is 14: 13 characters and the terminator.
    const unsigned need = StrLen(c.expected) + 1;
    std::u16string dst(need + 8, u'#');
    ASSERT_TRUE(RunOp(c.op, dst.data(), c.src, c.arg, need));
    EXPECT_EQ(Str(dst.c_str()), Str(c.expected));
    // An empty result needs one character; one fewer would be a size of zero, which is misuse
    // rather than a refusal.
    if (need == 1)
        return;
    std::u16string small(need + 8, u'#');
    EXPECT_FALSE(RunOp(c.op, small.data(), c.src, c.arg, need - 1));
    EXPECT_EQ(small[0], u'\0');
    // The string has need + 8 characters and the call was given need - 1, so the last 9 must be
    // untouched.
    EXPECT_EQ(small.substr(need - 1), std::u16string(9, u'#')) << "wrote past the size";
}

// The destination may be the source: it is read whole before anything is written.
TEST_P(PathStrCaseTest, DestinationMayBeTheSource) {
    const PathCase& c = GetParam();
    char16_t buffer[64];
    StrCopy(buffer, c.src, 64);
    ASSERT_TRUE(RunOp(c.op, buffer, buffer, c.arg, 64));
    EXPECT_EQ(Str(buffer), Str(c.expected));
}

// Each row becomes a test of its own under each of the three bodies above, so a failure points to
// one row.
INSTANTIATE_TEST_SUITE_P(Cases, PathStrCaseTest, ::testing::ValuesIn(kCases));

TEST(PathStrTest, JoinWithTheNameAsDestination) {
    char16_t buffer[32] = u"file.txt";
    // The name has to move five places right to make room for data/, so writing the folder first
    // would destroy it.
    ASSERT_TRUE(PathJoin(buffer, u"data", buffer, 32));
    EXPECT_EQ(Str(buffer), u"data/file.txt");
}

TEST(PathStrTest, LongPathsAreNotCut) {
    // Longer than the scratch kept on the stack.
    std::u16string folder(3000, u'd');
    std::u16string dst(5000, u'#');
    ASSERT_TRUE(PathJoin(dst.data(), folder.c_str(), u"name.ext", 5000));
    EXPECT_EQ(Str(dst.c_str()), folder + u"/name.ext");
    ASSERT_TRUE(PathRemoveExtension(dst.data(), dst.c_str(), 5000));
    EXPECT_EQ(Str(dst.c_str()), folder + u"/name");
    // The result has 3000 + 1 + 8 = 3009 characters, which leaves no room for the terminator.
    EXPECT_FALSE(PathJoin(dst.data(), folder.c_str(), u"name.ext", 3009));
    EXPECT_EQ(dst[0], u'\0');
}

TEST(PathStrTest, ProgramDirIsTheFolderOfTheRunningProgram) {
    char native[4096];
    // readlink does not terminate its result, so one byte is held back for the zero written below.
    const ssize_t n = readlink("/proc/self/exe", native, sizeof native - 1);
    ASSERT_GT(n, 0);
    native[n] = 0;
    char16_t program[4096];
    Utf8ToUtf16(program, native, 4096);
    char16_t expected[4096];
    ASSERT_TRUE(PathGetDir(expected, program, 4096));

    char16_t dir[4096];
    ASSERT_TRUE(PathGetProgramDir(dir, 4096));
    EXPECT_EQ(Str(dir), Str(expected));
    EXPECT_EQ(Str(dir).back(), u'/');
    const unsigned length = StrLen(dir);
    // length leaves out the terminator, so this size is exactly one short.
    EXPECT_FALSE(PathGetProgramDir(dir, length));
    EXPECT_EQ(dir[0], u'\0');
}

// The installed procedures are the ones used; null restores the defaults.
bool FakeProgramFile(char16_t* dest, unsigned destChars) {
    StrCopy(dest, u"/opt/quill/bin/qv", destChars);
    return true;
}
bool FailingProgramFile(char16_t* dest, unsigned) {
    dest[0] = 0;
    return false;
}
bool RefusingMake(char16_t* path, unsigned, const char16_t*, const char16_t*, const char16_t*) {
    path[0] = 0;
    return false;
}
bool CuttingSplit(const char16_t*, char16_t* folder, unsigned, char16_t* name, unsigned,
                  char16_t* ext, unsigned) {
    // Empty parts alone would look like a split of an empty path, so PathGetDir has to act on the
    // false.
    folder[0] = name[0] = ext[0] = 0;
    return false;
}

TEST(PathStrTest, InstalledProceduresAreUsed) {
    char16_t dst[64] = u"#";
    BaseOsTestChange(&BaseOsProcs::programFile, FakeProgramFile);
    ASSERT_TRUE(PathGetProgramDir(dst, 64));
    EXPECT_EQ(Str(dst), u"/opt/quill/bin/");

    BaseOsTestChange(&BaseOsProcs::programFile, FailingProgramFile);
    // The marker is put back before each failing call, so an empty dst proves that the call
    // cleared it.
    StrCopy(dst, u"#", 64);
    EXPECT_FALSE(PathGetProgramDir(dst, 64));
    EXPECT_EQ(dst[0], u'\0');

    BaseOsTestChange(&BaseOsProcs::pathMake, RefusingMake);
    StrCopy(dst, u"#", 64);
    EXPECT_FALSE(PathJoin(dst, u"a", u"b", 64));
    EXPECT_EQ(dst[0], u'\0');

    BaseOsTestChange(&BaseOsProcs::pathSplit, CuttingSplit);
    StrCopy(dst, u"#", 64);
    EXPECT_FALSE(PathGetDir(dst, u"a/b", 64));
    EXPECT_EQ(dst[0], u'\0');

    BaseOsTestRestore();
    // RefusingMake would fail this join, so success shows that the defaults are back.
    ASSERT_TRUE(PathJoin(dst, u"a", u"b", 64));
    EXPECT_EQ(Str(dst), u"a/b");
}

// Each pattern is matched against the message of the dying child process, which shows which
// condition failed. The extension may not share the destination, unlike the path or the joined
// name.
TEST(PathStrDeathTest, MisuseFailsItsAssertion) {
    char16_t dst[16];
    EXPECT_DEATH(PathJoin(nullptr, u"a", u"b", 16), "dst");
    EXPECT_DEATH(PathGetDir(dst, nullptr, 16), "src");
    EXPECT_DEATH(PathGetDir(dst, u"a", 0), "dstChars");
    EXPECT_DEATH(PathSetExtension(dst, u"a", dst, 16), "dst != ext");
    EXPECT_DEATH(PathAddDefaultExtension(dst, u"a", dst, 16), "dst != ext");
}

} // namespace
