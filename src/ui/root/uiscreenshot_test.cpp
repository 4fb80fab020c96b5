/*
 * Runs arming, numbering and saving of screenshots against recording services, with a temporary
 * folder on disk for the files. What the module asks through its own procs lands in ShotRec and
 * what it asks of the UI root's services lands in UiRec, so raising and restoring can be compared
 * call by call. Images go through the default writer, so the numbering is checked against files
 * that exist. Both recorders are static and outlive a shot, which is why a test taking several
 * shots clears them in between.
 */
#include "ui/root/uiscreenshot.h"

#include "os/os_test_util.h"
#include "os/path.h"
#include "event/frame/frameapi.h"
#include "img/imgfmt.h"
#include "text/coded.h"
#include "os/param/param.h"
#include "ui/root/ui_test_util.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

// What the screenshot module asked of its services, and what they answer.
struct ShotRec {
    // Widened one char at a time by UserDataPath, so a path outside ASCII would not come through
    // as the same text.
    static inline std::string dataPath;
    static inline uint32_t shadows = 1;
    static inline bool shadowsReadable = true;
    static inline bool readBack = true;
    static inline bool jpegWorks = true;
    static inline std::vector<std::string> calls;
    static inline std::vector<std::u16string> messages;

    // Leaves the folder on disk alone: shots taken after a reset go on counting from the files
    // already there.
    static void Reset(const std::string& path) {
        dataPath = path;
        shadows = 1;
        shadowsReadable = readBack = jpegWorks = true;
        calls.clear();
        messages.clear();
    }
};

const UiShotProcs* ShotRecProcs() {
    using R = ShotRec;
    // Static, so the returned pointer stays valid after the call.
    static const UiShotProcs s = {
        .MapGetPref = [](uint32_t pref) { return pref * 10; },
        .AvPrefGet =
            [](uint32_t, uint32_t* value) {
                *value = R::shadows;
                // The value is written even when the answer is false, so code that ignored the
                // result would pass the unreadable number on and show up in the recorded calls.
                return R::shadowsReadable;
            },
        .ImpostorsEnable = [](bool on) { R::calls.push_back(on ? "ImpostorsOn" : "ImpostorsOff"); },
        .UserDataPath =
            [](char16_t* path, unsigned chars) {
                std::u16string wide(R::dataPath.begin(), R::dataPath.end());
                // Cuts the text to leave room for the terminator. The buffer needs at least one
                // element, since chars - 1 is unsigned.
                wide.resize(std::min<size_t>(wide.size(), chars - 1));
                std::copy(wide.begin(), wide.end(), path);
                path[wide.size()] = 0;
            },
        .ReadBackBuffer =
            [](Coord2u size, void* bits) {
                if (!R::readBack)
                    return false;
                auto* p = static_cast<uint32_t*>(bits);
                // Gives neighbouring pixels different colours with full alpha. The shift leaves 24
                // bits, so the top byte stays 0xFF: i = 1 gives 0x9E3779B1 >> 8 = 0x9E3779 and the
                // pixel 0xFF9E3779.
                for (uint32_t i = 0; i < size.x * size.y; ++i)
                    p[i] = 0xFF000000u | (i * 2654435761u >> 8);
                return true;
            },
        .SaveImage =
            [](const char16_t* path, const uint8_t* const* bits, uint32_t format, Coord2u size) {
                // Recorded before the refusal below, so a failed JPEG attempt still counts as a
                // format asked for.
                R::calls.push_back("Save " + std::to_string(format));
                // Refuses just the format used for the JPEG; the bitmap that follows as RGB888
                // still gets written.
                if (format == GR_FORMAT_XRGB8888 && !R::jpegWorks)
                    return false;
                return UiShotDefaults().SaveImage(path, bits, format, size);
            },
        .DisplayCoded =
            [](uint32_t channel, const char16_t* coded) {
                EXPECT_EQ(channel, 10u);
                R::messages.push_back(coded);
            },
    };
    return &s;
}

// Puts the recorders under the module for one test. The armed state and the installed procs are
// globals, so both are put back at the end or they would leak into the next test.
class UiScreenshotTest : public UiInteractiveTest {
  protected:
    void SetUp() override {
        UiInteractiveTest::SetUp();
        ShotRec::Reset(m_temp.Path());
        UiShotInstall(ShotRecProcs());
        UiScreenshotResetForTest();
        // The mode metrics the fake device reports: 10 and 11 give an 8 by 6 picture, and 13 is
        // the setting a shot drops to 0 and must put back to 2.
        UiRec::metrics[10] = 8;
        UiRec::metrics[11] = 6;
        UiRec::metrics[13] = 2;
    }
    void TearDown() override {
        UiScreenshotResetForTest();
        UiShotInstall(nullptr);
        UiInteractiveTest::TearDown();
    }
    std::string Screens() const { return m_temp.Path() + "/Screens"; }
    // Makes the folder on demand, so a case without files also covers a folder that does not exist
    // yet.
    void Touch(const std::string& name) const {
        std::filesystem::create_directories(Screens());
        std::ofstream(Screens() + "/" + name) << "x";
    }
    // The message carries the whole path, so the expected text is built from the folder and the
    // name with the same forward slashes.
    std::u16string Saved(const std::string& name) const {
        const std::string path = Screens() + "/" + name;
        return TextEncode(1862, TEXT_PARAM_LITERAL1,
                          std::u16string(path.begin(), path.end()).c_str(), 0);
    }
    std::string NextName() const {
        char16_t path[PATH_MAX_CHARS];
        if (!UiScreenshotPath(PATH_MAX_CHARS, path))
            return "(none)";
        const std::u16string p(path);
        return std::string(p.begin() + p.rfind(u'/') + 1, p.end());
    }
    OsTempFolder m_temp;
};

// The number after the highest one present wins; when that would pass 999, the lowest free number
// is taken. So 7 and 998 give 999, while 1, 2 and 999 give 3. Bitmaps occupy numbers too, and
// names not of the exact form "qv", three digits and ".jpg" or ".bmp" are ignored.
TEST_F(UiScreenshotTest, PathTakesTheNextNumberOrTheLowestFree) {
    struct Case {
        std::vector<std::string> present;
        const char* next;
    };
    std::vector<std::string> all;
    for (int n = 1; n <= 999; ++n) {
        char name[24];
        snprintf(name, sizeof name, "qv%03d.jpg", n);
        all.push_back(name);
    }
    const Case cases[] = {
        {{}, "qv001.jpg"},
        {{"qv007.jpg", "qv998.jpg"}, "qv999.jpg"},
        {{"qv999.jpg"}, "qv001.jpg"},
        {{"qv001.jpg", "qv002.bmp", "qv999.jpg"}, "qv003.jpg"},
        {{"qv000.jpg"}, "qv001.jpg"},
        {{"qv010.bmp", "qvabc.jpg", "qv12.jpg", "shot.jpg", "qv020.jpeg"}, "qv011.jpg"},
        {all, "(none)"},
    };
    for (const Case& c : cases) {
        // Files of the previous case would otherwise take numbers in this one.
        std::filesystem::remove_all(Screens());
        for (const std::string& name : c.present)
            Touch(name);
        EXPECT_EQ(NextName(), c.next) << c.present.size();
    }
}

TEST_F(UiScreenshotTest, PathFailsWhenTheFolderCannotBeMade) {
    // A regular file stands where the data folder should be, so "Screens" cannot be created below
    // it.
    std::ofstream(m_temp.Path() + "/file") << "x";
    ShotRec::dataPath = m_temp.Path() + "/file";
    EXPECT_EQ(NextName(), "(none)");
}

TEST_F(UiScreenshotTest, ArmRaisesQualityAndTakeRestoresIt) {
    // A shadow preference that cannot be read is neither raised nor overwritten afterwards.
    const std::pair<uint32_t, bool> shadowCases[] = {{1u, true}, {5u, true}, {7u, false}};
    // Raising goes to at least 3: a preference of 1 becomes 3, 5 stays 5, and the unreadable 7
    // leads to no AvPrefSet in either direction.
    for (auto [shadows, readable] : shadowCases) {
        UiRec::calls.clear();
        ShotRec::Reset(m_temp.Path());
        ShotRec::shadows = shadows;
        ShotRec::shadowsReadable = readable;
        UiScreenshotArm(false);
        EXPECT_FALSE(FrameIsUiShown());
        EXPECT_TRUE(UiRec::Called("AvSuspendViews"));
        std::vector<std::string> raised = {"MapSetPref(2,3)", "MapSetPref(1,3)"};
        if (readable)
            raised.push_back(UiRec::N("AvPrefSet", 0, std::max(shadows, 3u)));
        raised.insert(raised.end(),
                      {"SetModeMetric(0,13,0)", "SetModeMetric(2,13,0)", "MapApplyTerrainPrefs"});
        // The first call is skipped here because it is the AvSuspendViews checked above; the rest
        // must match in number and order.
        EXPECT_EQ(std::vector<std::string>(UiRec::calls.begin() + 1, UiRec::calls.end()), raised)
            << shadows;
        EXPECT_EQ(ShotRec::calls, (std::vector<std::string>{"ImpostorsOff"}));
        // A second press while armed does nothing.
        UiRec::calls.clear();
        // Passes the other keepUi value, so a second arming that got through would save the raised
        // settings as the ones to restore.
        UiScreenshotArm(true);
        EXPECT_TRUE(UiRec::calls.empty());

        UiScreenshotTake();
        EXPECT_TRUE(FrameIsUiShown());
        // The map values come from the fake MapGetPref, which answers ten times the preference: 2
        // gives 20 and 1 gives 10.
        std::vector<std::string> restored = {"AvResumeViews", "MapSetPref(2,20)",
                                             "MapSetPref(1,10)"};
        if (readable)
            restored.push_back(UiRec::N("AvPrefSet", 0, shadows));
        restored.insert(restored.end(),
                        {"SetModeMetric(0,13,2)", "SetModeMetric(2,13,2)", "MapApplyTerrainPrefs"});
        EXPECT_EQ(UiRec::calls, restored) << shadows;
        // Being the last entry, it also shows that the impostors return after the image was saved.
        EXPECT_EQ(ShotRec::calls.back(), "ImpostorsOn");
    }
    // Each shot got its own number.
    EXPECT_TRUE(std::filesystem::exists(Screens() + "/qv001.jpg"));
    EXPECT_TRUE(std::filesystem::exists(Screens() + "/qv002.jpg"));
    EXPECT_TRUE(std::filesystem::exists(Screens() + "/qv003.jpg"));
    // Just one message is left, since Reset empties the list at the start of each round.
    EXPECT_EQ(ShotRec::messages, (std::vector<std::u16string>{Saved("qv003.jpg")}));
}

TEST_F(UiScreenshotTest, SavingFallsBackToABitmapOrFailsCleanly) {
    struct Case {
        const char* name;
        bool bmpParam, jpegWorks, readBack;
        uint32_t width;
        const char* file;               // the file left, or null
        std::vector<std::string> saves; // formats asked for
        bool message;                   // the saved message (else none)
    };
    const std::string xrgb = "Save " + std::to_string(GR_FORMAT_XRGB8888);
    const std::string rgb = "Save " + std::to_string(GR_FORMAT_RGB888);
    const Case cases[] = {
        {"jpeg", false, true, true, 8, "qv001.jpg", {xrgb}, true},
        {"jpeg fails", false, false, true, 8, "qv001.bmp", {xrgb, rgb}, true},
        {"bmp asked", true, true, true, 8, "qv001.bmp", {rgb}, true},
        {"no read-back", false, true, false, 8, nullptr, {}, false},
        {"no device size", false, true, true, 0, nullptr, {}, false},
    };
    for (const Case& c : cases) {
        // Starts every case from number 001 again.
        std::filesystem::remove_all(Screens());
        ShotRec::Reset(m_temp.Path());
        ShotRec::jpegWorks = c.jpegWorks;
        ShotRec::readBack = c.readBack;
        UiRec::metrics[10] = c.width;
        ParamSetFlag(PARAM_FLAG_BMP, c.bmpParam);
        UiScreenshotArm(false);
        UiScreenshotTake();
        std::set<std::string> files;
        // A shot that failed early may leave no folder, and directory_iterator throws on a missing
        // one.
        if (std::filesystem::exists(Screens()))
            for (const auto& e : std::filesystem::directory_iterator(Screens()))
                files.insert(e.path().filename().string());
        EXPECT_EQ(files, c.file ? std::set<std::string>{c.file} : std::set<std::string>{})
            << c.name;
        std::vector<std::string> saves;
        for (const std::string& call : ShotRec::calls)
            if (call.rfind("Save", 0) == 0)
                saves.push_back(call);
        EXPECT_EQ(saves, c.saves) << c.name;
        EXPECT_EQ(ShotRec::messages, c.message ? std::vector<std::u16string>{Saved(c.file)}
                                               : std::vector<std::u16string>{})
            << c.name;
        // The UI comes back also when saving failed.
        EXPECT_TRUE(FrameIsUiShown()) << c.name;
    }
    // The flag is process-wide and would turn later tests' shots into bitmaps.
    ParamSetFlag(PARAM_FLAG_BMP, 0);
}

TEST_F(UiScreenshotTest, FailedPathShowsTheFailureText) {
    std::ofstream(m_temp.Path() + "/file") << "x";
    ShotRec::dataPath = m_temp.Path() + "/file";
    UiScreenshotArm(false);
    UiScreenshotTake();
    // A path failure is reported to the player, unlike a failed read-back, which shows no message
    // at all.
    EXPECT_EQ(ShotRec::messages, (std::vector<std::u16string>{TextEncodeId(1863)}));
    EXPECT_TRUE(FrameIsUiShown());
}

} // namespace
