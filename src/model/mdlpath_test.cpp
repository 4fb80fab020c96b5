/*
 * Checks path resolution against a real folder tree in the temporary directory, and the art root
 * against the process environment.
 */
#include "model/mdlpath.h"

#include "base/rtl/str.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

// Each byte becomes one code unit, which is right only for ASCII paths.
std::u16string U16(const std::string& s) {
    return std::u16string(s.begin(), s.end());
}

} // namespace

TEST(ModelPathTest, ComponentsResolveWithoutCase) {
    namespace fs = std::filesystem;
    std::error_code error;
    // The process id keeps test runs at the same time out of each other's folders.
    const fs::path root =
        fs::temp_directory_path(error) / ("mdlpath_" + std::to_string(::getpid()));
    ASSERT_TRUE(fs::create_directories(root / "Art" / "Textures", error));
    std::ofstream(root / "Art" / "Textures" / "Rock.TEX") << "x";
    const std::string base = root.string();
    // want is compared only when ok is true, so the failing cases leave it empty.
    struct Case {
        std::string given, want;
        bool ok;
    } cases[] = {
        {base + "/Art/Textures/Rock.TEX", base + "/Art/Textures/Rock.TEX", true},
        {base + "/art/textures/rock.tex", base + "/Art/Textures/Rock.TEX", true},
        {base + "\\ART\\TEXTURES\\ROCK.tex", base + "/Art/Textures/Rock.TEX", true},
        {base + "/art/textures/missing.tex", "", false},
        {base + "/art/text*/rock.tex", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.given);
        char16_t out[512];
        EXPECT_EQ(ModelResolvePath(out, U16(c.given).c_str(), 512), c.ok);
        if (c.ok) {
            EXPECT_EQ(std::u16string(out), U16(c.want));
        }
    }
    fs::remove_all(root, error);
}

TEST(ModelPathTest, ArtRootComesFromEnvironmentElseBesideTheProgram) {
    ::setenv("ArtRoot", "/data/art", 1);
    // The root is cached, so a change of the variable is not seen until a reset.
    ModelResetArtRoot();
    EXPECT_EQ(std::u16string(ModelGetArtRoot()), u"/data/art/");
    ::unsetenv("ArtRoot");
    ModelResetArtRoot();
    const std::u16string root = ModelGetArtRoot();
    // With fewer than four characters the subtraction below would wrap.
    ASSERT_GE(root.size(), 4u);
    EXPECT_EQ(root.substr(root.size() - 4), u"art/");
    EXPECT_EQ(root.find(u':'), std::u16string::npos); // no drive letter
}
