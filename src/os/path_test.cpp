/*
 * Exercises the path functions on fixed tables of strings and on real files in temporary folders.
 * The table tests are lexical: each row gives an input and the exact text expected, and the
 * boundary cases after the tables pin what is left in a buffer when the result does not fit. The
 * folder and search tests build their trees with shell commands, call the wide-character functions
 * and then look at the file system again. W and N convert between the narrow strings the tests are
 * written in and the UTF-16 the functions take, so nearly every test also depends on those two
 * conversions.
 */
#include "os/path.h"

#include "os/os_test_util.h"
#include "base/rtl/array.h"
#include "base/rtl/log.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// A UTF-8 byte yields at most one UTF-16 unit, so twice the byte count plus a terminator cannot
// cut the text. The string is then shrunk to the count returned, which leaves the terminator out.
std::u16string W(const std::string& narrow) {
    std::u16string wide(narrow.size() * 2 + 1, u'\0');
    const unsigned n = OsNarrowToWide(wide.data(), narrow.c_str(), unsigned(wide.size()));
    wide.resize(n);
    return wide;
}

// One UTF-16 unit needs at most three UTF-8 bytes, so four per unit plus the terminator leaves
// room to spare. The extra one also keeps the buffer non-empty for an empty string.
std::string N(const std::u16string& wide) {
    std::string narrow(wide.size() * 4 + 1, '\0');
    narrow.resize(OsWideToNarrow(narrow.data(), wide.c_str(), unsigned(narrow.size())));
    return narrow;
}

// Tests compare against this instead of a fixed folder, because the current folder depends on
// where the test program is started.
std::string Cwd() {
    char16_t cwd[PATH_MAX_CHARS];
    EXPECT_TRUE(OsGetCurrentDirectory(cwd, PATH_MAX_CHARS));
    return N(cwd);
}

using EnvVar = OsEnvVar;

} // namespace

TEST(PathTest, SplitTable) {
    // The rows fix where the cuts fall. A dot before the last slash belongs to the folder, so
    // "a.b\c" has no extension; only the last dot counts, so "b.tar.gz" splits into "b.tar" and
    // ".gz"; and a name that begins with its only dot, such as ".profile", is all extension.
    // Slashes come out as they went in.
    const struct {
        const char16_t* path;
        const char16_t* folder;
        const char16_t* name;
        const char16_t* ext;
    } cases[] = {
        {u"/a/b.txt", u"/a/", u"b", u".txt"},
        {u"a.b\\c", u"a.b\\", u"c", u""},
        {u"\\\\srv\\share\\x", u"\\\\srv\\share\\", u"x", u""},
        {u"name", u"", u"name", u""},
        {u".profile", u"", u"", u".profile"},
        {u"dir/", u"dir/", u"", u""},
        {u"a/b.tar.gz", u"a/", u"b.tar", u".gz"},
        {u"", u"", u"", u""},
        {u"mixed\\kinds/of.slash", u"mixed\\kinds/", u"of", u".slash"},
    };
    for (const auto& c : cases) {
        char16_t folder[PATH_MAX_CHARS], name[PATH_PART_CHARS], ext[PATH_PART_CHARS];
        EXPECT_TRUE(
            PathSplit(c.path, folder, PATH_MAX_CHARS, name, PATH_PART_CHARS, ext, PATH_PART_CHARS));
        EXPECT_EQ(std::u16string(folder), c.folder) << N(c.path);
        EXPECT_EQ(std::u16string(name), c.name) << N(c.path);
        EXPECT_EQ(std::u16string(ext), c.ext) << N(c.path);
        // PathGetFileName returns the rest of the path after the last slash, extension included,
        // so it must equal the two split parts put together.
        EXPECT_EQ(std::u16string(PathGetFileName(c.path)), std::u16string(c.name) + c.ext);
        EXPECT_EQ(std::u16string(PathGetExtension(c.path)), c.ext);
    }
    // A file name longer than its buffer is cut, terminated and reported.
    const std::u16string longName = u"/d/" + std::u16string(300, u'n') + u".e";
    char16_t name[PATH_PART_CHARS];
    // The name has 300 characters and the buffer holds 255 and a terminator, so 255 remain. The
    // folder and extension are passed as null with size 0, which must not count as parts that
    // failed to fit.
    EXPECT_FALSE(PathSplit(longName.c_str(), nullptr, 0, name, PATH_PART_CHARS, nullptr, 0));
    EXPECT_EQ(std::u16string(name), std::u16string(PATH_PART_CHARS - 1, u'n'));
}

TEST(PathTest, MakeTable) {
    // A null or empty folder adds no slash, which is why "b" stays relative and "/abs" keeps its
    // own leading slash. A folder that is present gets its slash even when no name follows, so
    // "/a" alone becomes "/a/". With a folder ahead of it, the name "\x" loses its slash instead
    // of doubling it.
    const struct {
        const char16_t* folder;
        const char16_t* name;
        const char16_t* ext;
        const char16_t* expected;
    } cases[] = {
        {u"/a", u"b", nullptr, u"/a/b"},
        {u"/a/", u"b", u"txt", u"/a/b.txt"},
        {u"C\\dir\\", u"\\x", u".y", u"C/dir/x.y"},
        {nullptr, u"b", u"txt", u"b.txt"},
        {u"/", u"x", nullptr, u"/x"},
        {u"", u"/abs", nullptr, u"/abs"},
        {u"/a", nullptr, nullptr, u"/a/"},
    };
    for (const auto& c : cases) {
        char16_t path[PATH_MAX_CHARS];
        EXPECT_TRUE(PathMake(path, PATH_MAX_CHARS, c.folder, c.name, c.ext));
        EXPECT_EQ(std::u16string(path), c.expected);
    }
    char16_t small[8];
    // "/folder" is seven characters, which with the terminator fills the buffer exactly, so the
    // cut falls just before the slash that would join the name.
    EXPECT_FALSE(PathMake(small, 8, u"/folder", u"file", u"txt"));
    EXPECT_EQ(std::u16string(small), u"/folder");
}

TEST(PathTest, RelativeOrAbsolute) {
    EXPECT_TRUE(PathIsRelative(u""));
    EXPECT_TRUE(PathIsRelative(u"x/y"));
    // Drive letters mean nothing here: the path does not start with a slash, so it is relative.
    EXPECT_TRUE(PathIsRelative(u"C:x"));
    EXPECT_FALSE(PathIsRelative(u"/x"));
    EXPECT_FALSE(PathIsRelative(u"\\x"));
}

TEST(PathTest, FullPathsAreLexical) {
    const std::string cwd = Cwd();
    // The second ".." in "/a/../../b" is already at the root and is dropped, giving "/b". A
    // trailing slash survives only if the source ends in one: "/a/b/.." gives "/a", while
    // "./x/../z/" keeps its slash. The "/no/such" row shows that nothing is looked up on disk.
    const struct {
        const char16_t* source;
        std::string expected;
    } cases[] = {
        {u"/a/./b/../c", "/a/c"},
        {u"\\a\\b\\", "/a/b/"},
        {u"/..", "/"},
        {u"/a/../../b", "/b"},
        {u"//a//b", "/a/b"},
        {u"/a/b/..", "/a"},
        {u"/a/.", "/a"},
        {u"/no/such/file.txt", "/no/such/file.txt"},
        {u"x/y", cwd + "/x/y"},
        {u".", cwd},
        {u"./x/../z/", cwd + "/z/"},
    };
    for (const auto& c : cases) {
        char16_t full[PATH_MAX_CHARS];
        EXPECT_TRUE(PathFromString(full, c.source, PATH_MAX_CHARS)) << N(c.source);
        EXPECT_EQ(N(full), c.expected) << N(c.source);
    }
    // The buffer starts with text in it so that the check below proves a failed call empties the
    // destination.
    char16_t full[PATH_MAX_CHARS] = u"keep";
    EXPECT_FALSE(PathFromString(full, u"", PATH_MAX_CHARS));
    EXPECT_EQ(full[0], 0);
    // The source may be the destination.
    char16_t same[PATH_MAX_CHARS] = u"/p/q/../r";
    EXPECT_TRUE(PathFromString(same, same, PATH_MAX_CHARS));
    EXPECT_EQ(std::u16string(same), u"/p/r");
    // Long paths: the longest that fits, one too long, and one that only fits once ".." has
    // taken a long name away.
    const std::u16string fits = u"/" + std::u16string(PATH_MAX_CHARS - 2, u'f');
    // The longest path that fits has 1023 characters, one slash and 1022 letters, plus the
    // terminator. One more letter makes 1025 units in a buffer of 1024.
    const std::u16string tooLong = fits + u"g";
    // This source is 1506 characters long but resolves to "/t". The limit therefore applies to the
    // result, and an implementation that first copied the source into a buffer of PATH_MAX_CHARS
    // would fail here.
    const std::u16string shrinks = u"/" + std::u16string(1500, u's') + u"/../t";
    EXPECT_TRUE(PathFromString(full, fits.c_str(), PATH_MAX_CHARS));
    EXPECT_EQ(std::u16string(full), fits);
    EXPECT_FALSE(PathFromString(full, tooLong.c_str(), PATH_MAX_CHARS));
    EXPECT_EQ(full[0], 0);
    EXPECT_TRUE(PathFromString(full, shrinks.c_str(), PATH_MAX_CHARS));
    EXPECT_EQ(std::u16string(full), u"/t");
}

TEST(PathTest, GetDirResolvesAgainstABaseWithoutChangingTheCurrentFolder) {
    OsTempFolder temp;
    const std::string cwd = Cwd();
    const std::u16string base = W(temp.Path());
    char16_t dest[PATH_MAX_CHARS];
    EXPECT_TRUE(GetDir(dest, u"x\\..\\y/z.txt", PATH_MAX_CHARS, base.c_str()));
    EXPECT_EQ(N(dest), temp.Path() + "/y/z.txt");
    // An absolute path ignores the base but is still normalised, so the "." goes away.
    EXPECT_TRUE(GetDir(dest, u"/abs/./p", PATH_MAX_CHARS, base.c_str()));
    EXPECT_EQ(std::u16string(dest), u"/abs/p");
    // Changing into the base and back would give the same paths, but the current folder is shared
    // by the whole process. This can only show that it is unchanged afterwards.
    EXPECT_EQ(Cwd(), cwd);
    // A base that is missing or is a file cannot be entered.
    EXPECT_FALSE(GetDir(dest, u"y", PATH_MAX_CHARS, (base + u"/missing").c_str()));
    EXPECT_EQ(dest[0], 0);
    std::system(("touch '" + temp.File("file") + "'").c_str());
    EXPECT_FALSE(GetDir(dest, u"y", PATH_MAX_CHARS, (base + u"/file").c_str()));
}

TEST(PathTest, MakeRelativeTable) {
    // Without PATH_REL_FOLDER the text after the source's last slash is a file name and does not
    // count as a folder. Whole components are compared, so "/ab/" and "/abc/x" share just the root
    // and give "../abc/x". The root itself is a common part, whereas "a/b/" and "c/d" share
    // nothing and fail.
    const struct {
        uint32_t fromFlags;
        const char16_t* from;
        const char16_t* to;
        const char16_t* expected; // null: no common part
    } cases[] = {
        {0, u"/a/b/", u"/a/c/x.txt", u"../c/x.txt"},
        {0, u"/a/", u"/a/x.txt", u"./x.txt"},
        {PATH_REL_FOLDER, u"/a", u"/a/x.txt", u"./x.txt"},
        {0, u"/A/B/file.txt", u"/a/b/c/d", u"./c/d"},
        {0, u"/a/b/c/", u"/a", u"../.."},
        {0, u"\\a\\b\\", u"/a/x", u"../x"},
        {0, u"/x/", u"/y/z", u"../y/z"},
        {0, u"/ab/", u"/abc/x", u"../abc/x"},
        {0, u"rel/a/", u"rel/b", u"../b"},
        {0, u"a/b/", u"c/d", nullptr},
        {0, u"/a/", u"a", nullptr},
    };
    for (const auto& c : cases) {
        char16_t dest[PATH_MAX_CHARS];
        const bool ok = PathMakeRelative(dest, c.fromFlags, c.from, 0, c.to, PATH_MAX_CHARS);
        EXPECT_EQ(ok, c.expected != nullptr) << N(c.from) << " -> " << N(c.to);
        // The expected text is null for rows that must fail, so both conditions are tested before
        // it is read. A call that wrongly succeeds has already been reported above.
        if (ok && c.expected) {
            EXPECT_EQ(std::u16string(dest), c.expected) << N(c.from) << " -> " << N(c.to);
        }
    }
}

TEST(PathTest, ConversionAtTheBoundary) {
    // Room for four characters and the terminator, so ten digits are cut to "0123" and the count
    // returned leaves the terminator out.
    char narrow[5];
    EXPECT_EQ(OsWideToNarrow(narrow, u"0123456789", sizeof narrow), 4u);
    EXPECT_STREQ(narrow, "0123");
    EXPECT_EQ(OsWideToNarrow(narrow, u"abc", 0), 0u);
    // Lone surrogates become U+FFFD and never run past the terminator.
    char native[PATH_NATIVE_BYTES];
    // The lone high surrogate stands right before the terminator. A converter that took the next
    // unit as its partner would step over the end and pick up the "x".
    const char16_t broken[] = {u'/', u't', 0xD800, 0, u'x', 0};
    EXPECT_TRUE(OsPathToNative(native, broken, sizeof native));
    EXPECT_STREQ(native, "/t\xEF\xBF\xBD");
    EXPECT_TRUE(OsPathToNative(native, u"\\dir\\\U0001F600.txt", sizeof native));
    EXPECT_STREQ(native, "/dir/\xF0\x9F\x98\x80.txt");
    // 4096 one-byte characters need 4097 bytes with the terminator. Unlike the plain conversions,
    // a native path that does not fit is refused and emptied, because a cut path would name
    // another file.
    const std::u16string huge(PATH_NATIVE_BYTES, u'h');
    EXPECT_FALSE(OsPathToNative(native, huge.c_str(), sizeof native));
    EXPECT_EQ(native[0], 0);
    char16_t wide[4];
    EXPECT_EQ(OsNarrowToWide(wide, "ab\xF0\x9F\x98\x80", 4), 2u); // the pair does not fit
    char16_t text[256];
    // Error 2 is ENOENT on Linux, and the text expected is the C library's English one.
    OsFormatSystemError(2, text, 256);
    EXPECT_EQ(N(text), "No such file or directory");
}

TEST(PathTest, CreateAndRemoveFolders) {
    OsTempFolder temp;
    const std::u16string base = W(temp.Path());
    const std::u16string deep = base + u"\\t\\a\\b";
    // The parents "t" and "a" do not exist yet, so creating just the last folder fails.
    EXPECT_EQ(PathCreateDirectory(deep.c_str(), 0), PATH_CREATE_FAILED);
    EXPECT_EQ(PathCreateDirectory(deep.c_str(), PATH_CREATE_PARENTS), PATH_CREATE_OK);
    EXPECT_TRUE(OsFileExists(temp.File("t/a/b")));
    // A folder that is already there counts as success unless the caller asks to be told, as the
    // next call does.
    EXPECT_EQ(PathCreateDirectory(deep.c_str(), 0), PATH_CREATE_OK);
    EXPECT_EQ(PathCreateDirectory(deep.c_str(), PATH_CREATE_REPORT_EXISTS),
              PATH_CREATE_FOLDER_EXISTS);
    EXPECT_EQ(PathCreateDirectory(deep.c_str(), PATH_CREATE_SYSTEM_ERROR), 0u);
    std::system(("touch '" + temp.File("plain") + "'").c_str());
    const std::u16string file = base + u"/plain";
    EXPECT_EQ(PathCreateDirectory(file.c_str(), 0), PATH_CREATE_FILE_EXISTS);
    EXPECT_EQ(PathCreateDirectory(file.c_str(), PATH_CREATE_SYSTEM_ERROR), uint32_t(EEXIST));
    // With PATH_CREATE_HAS_FILE the last component is left out of the work: "c" and "c/d" are
    // made, and nothing called "name.txt" appears.
    const std::u16string withFile = base + u"/c/d/name.txt";
    EXPECT_EQ(PathCreateDirectory(withFile.c_str(), PATH_CREATE_PARENTS | PATH_CREATE_HAS_FILE),
              PATH_CREATE_OK);
    EXPECT_TRUE(OsFileExists(temp.File("c/d")));
    EXPECT_FALSE(OsFileExists(withFile.c_str()));
    // Root is not held back by permission bits, so mode 500 would not produce the refusal expected
    // here.
    if (geteuid() != 0) {
        std::system(
            ("mkdir '" + temp.File("locked") + "' && chmod 500 '" + temp.File("locked") + "'")
                .c_str());
        EXPECT_EQ(PathCreateDirectory((base + u"/locked/x").c_str(), 0), PATH_CREATE_ACCESS_DENIED);
        std::system(("chmod 700 '" + temp.File("locked") + "'").c_str());
    }
    // Removing with parents stops at the first folder that is not empty.
    EXPECT_TRUE(PathRemoveDirectory(deep.c_str(), PATH_REMOVE_PARENTS));
    EXPECT_FALSE(OsFileExists(temp.File("t")));
    EXPECT_TRUE(OsFileExists(temp.File("plain")));
    // Without PATH_REMOVE_PARENTS just "d" goes. Its parent "c" stays although it is now empty.
    EXPECT_TRUE(PathRemoveDirectory(withFile.c_str(), PATH_REMOVE_HAS_FILE));
    EXPECT_FALSE(OsFileExists(temp.File("c/d")));
    EXPECT_TRUE(OsFileExists(temp.File("c")));
    // A link to a folder is not removed.
    std::system(
        ("mkdir '" + temp.File("real") + "' && ln -s real '" + temp.File("link") + "'").c_str());
    EXPECT_FALSE(PathRemoveDirectory((base + u"/link").c_str(), 0));
    EXPECT_TRUE(OsFileExists(temp.File("real")));
}

TEST(PathTest, FindFilesByKindPatternAndDepth) {
    OsTempFolder temp;
    const std::string root = temp.Path();
    // Builds a file of exactly five bytes, a hidden file, a name without a dot, two nested folders
    // and a link that points back up to the root. Following that link would list the same files
    // again under longer paths.
    std::system(("cd '" + root +
                 "' && printf 12345 > a.txt && touch .hidden noext && mkdir -p sub/deeper && "
                 "touch sub/b.TXT sub/deeper/c.txt && ln -s .. sub/loop")
                    .c_str());
    auto find = [&](const std::string& pattern, uint32_t flags) {
        CArray<PathFoundFile> files;
        PathFindFiles(&files, W(pattern).c_str(), flags);
        std::vector<std::string> names;
        for (const PathFoundFile& f : files)
            names.push_back(N(f.path).substr(root.size() + 1));
        // Folders are listed in no fixed order, so the names are sorted before they are compared.
        std::sort(names.begin(), names.end());
        return names;
    };
    using Names = std::vector<std::string>;
    EXPECT_EQ(find(root + "/*", PATH_FIND_FILES), (Names{"a.txt", "noext"}));
    EXPECT_EQ(find(root + "/*", PATH_FIND_FILES | PATH_FIND_FOLDERS),
              (Names{"a.txt", "noext", "sub"}));
    EXPECT_EQ(find(root + "/*", PATH_FIND_FILES | PATH_FIND_HIDDEN),
              (Names{".hidden", "a.txt", "noext"}));
    // "noext" has no dot, yet "*.*" must match it.
    EXPECT_EQ(find(root + "\\*.*", PATH_FIND_FILES), (Names{"a.txt", "noext"}));
    EXPECT_EQ(find(root + "/?.TXT", PATH_FIND_FILES), (Names{"a.txt"}));
    // Recursion by flag or by "**"; the link back up is not followed.
    EXPECT_EQ(find(root + "/*.txt", PATH_FIND_FILES | PATH_FIND_RECURSE),
              (Names{"a.txt", "sub/b.TXT", "sub/deeper/c.txt"}));
    EXPECT_EQ(find(root + "/**.txt", PATH_FIND_FILES),
              (Names{"a.txt", "sub/b.TXT", "sub/deeper/c.txt"}));
    // A missing folder finds nothing and logs nothing.
    LogReader* reader = LogOpen(0);
    EXPECT_TRUE(find(root + "/missing/*", PATH_FIND_FILES).empty());
    EXPECT_EQ(LogReadNext(reader, nullptr), nullptr);
    LogClose(reader);
    // The record of a file.
    CArray<PathFoundFile> files;
    PathFindFiles(&files, W(root + "/a.txt").c_str(), PATH_FIND_FILES);
    // Stops the test when the count is wrong, because the checks below index the first record.
    ASSERT_EQ(files.Count(), 1u);
    EXPECT_EQ(files[0].kind, PATH_KIND_FILE);
    EXPECT_EQ(files[0].size, 5u);
    struct stat info {};
    stat((root + "/a.txt").c_str(), &info);
    // The file system counts from 1970 and the record from 1601, so the distance between them is
    // added in 100-ns units. One second is 10,000,000 such units, and nanoseconds are divided by
    // 100, dropping the remainder.
    EXPECT_EQ(files[0].writeTime, 116444736000000000ull + uint64_t(info.st_mtim.tv_sec) * 10000000 +
                                      uint64_t(info.st_mtim.tv_nsec) / 100);
}

TEST(PathTest, UserFoldersFollowXdgWithHomeFallbacks) {
    OsTempFolder temp;
    char16_t folder[PATH_MAX_CHARS];
    {
        EnvVar data("XDG_DATA_HOME", temp.File("data").c_str());
        EnvVar config("XDG_CONFIG_HOME", temp.File("conf").c_str());
        EXPECT_GT(PathGetUserFolder(PATH_FOLDER_DATA, folder, PATH_MAX_CHARS), 0u);
        EXPECT_EQ(N(folder), temp.File("data") + "/Quillvane/");
        EXPECT_TRUE(OsFileExists(temp.File("data/Quillvane")));
        EXPECT_GT(GetPersonalDir(folder, PATH_MAX_CHARS), 0u);
        EXPECT_EQ(N(folder), temp.File("data") + "/Quillvane/");
        PathGetUserFolder(PATH_FOLDER_CONFIG, folder, PATH_MAX_CHARS);
        EXPECT_EQ(N(folder), temp.File("conf") + "/Quillvane/");
    }
    {
        // Relative values are ignored.
        EnvVar data("XDG_DATA_HOME", "relative/data");
        EnvVar config("XDG_CONFIG_HOME", nullptr);
        EnvVar home("HOME", temp.Path().c_str());
        PathGetUserFolder(PATH_FOLDER_DATA, folder, PATH_MAX_CHARS);
        EXPECT_EQ(N(folder), temp.Path() + "/.local/share/Quillvane/");
        PathGetUserFolder(PATH_FOLDER_CONFIG, folder, PATH_MAX_CHARS);
        EXPECT_EQ(N(folder), temp.Path() + "/.config/Quillvane/");
        char native[PATH_NATIVE_BYTES];
        // The signal-handler form must find the same folder as the call above, but without the
        // trailing slash.
        EXPECT_TRUE(OsGetUserFolderNative(PATH_FOLDER_DATA, native, sizeof native, true));
        EXPECT_EQ(std::string(native), temp.Path() + "/.local/share/Quillvane");
    }
}

TEST(PathTest, ProgramTempAndFiles) {
    char16_t path[PATH_MAX_CHARS];
    EXPECT_TRUE(PathGetProgramFile(path, PATH_MAX_CHARS));
    // This is the name of the test executable, so renaming the build target means changing it here
    // too.
    EXPECT_EQ(N(PathGetFileName(path)), "qv_os_tests");
    {
        EnvVar tmp("TMPDIR", "/var/tmp");
        PathGetTempDir(path, PATH_MAX_CHARS);
        EXPECT_EQ(std::u16string(path), u"/var/tmp/");
    }
    {
        EnvVar tmp("TMPDIR", nullptr);
        PathGetTempDir(path, PATH_MAX_CHARS);
        EXPECT_EQ(std::u16string(path), u"/tmp/");
    }
    OsTempFolder temp;
    // The source is written with a backslash and the target with a slash, so the move has to
    // convert both forms.
    const std::u16string from = W(temp.Path()) + u"\\one";
    const std::u16string to = W(temp.Path()) + u"/two";
    std::system(("touch '" + temp.File("one") + "'").c_str());
    EXPECT_TRUE(OsFileExists(from.c_str()));
    EXPECT_FALSE(OsFileExists(W(temp.Path()).c_str())); // a folder
    EXPECT_TRUE(OsMoveFile(from.c_str(), to.c_str()));
    EXPECT_FALSE(OsFileExists(from.c_str()));
    EXPECT_GT(OsGetDiskFreeSpace(to.c_str()), 0u);
    EXPECT_TRUE(OsDeleteFile(to.c_str()));
    // The file is already gone, and deleting a missing file is a failure.
    EXPECT_FALSE(OsDeleteFile(to.c_str()));
}
