/*
 * Checks the local preferences against a real archive file in a temporary folder. Each test gets a
 * fresh archive, which becomes the default one because the load and save calls name no archive
 * themselves. PrefInit is left to the tests, since it loads the profile and some tests must first
 * write one by hand. Results are read both through the getters and as the raw text of the stored
 * file.
 */
#include "os/os_test_util.h"
#include "base/rtl/handle.h"
#include "base/util/file.h"
#include "base/util/profile.h"
#include "os/param/param.h"
#include "pref/pref.h"
#include "pref/pref_test_util.h"

#include <gtest/gtest.h>

#include <string>

namespace {

class PrefLocalTest : public PrefRecordTest {
  protected:
    void SetUp() override {
        PrefRecordTest::SetUp();
        const std::string path = m_folder.File("data.qv");
        // Widens the path byte by byte, which suits plain ASCII paths.
        m_path.assign(path.begin(), path.end());
        Open();
    }
    void TearDown() override {
        Close();
        // The parameter outlives the test that sets it; left at 1, it would make later tests skip
        // the load.
        ParamSetFlag(PARAM_FLAG_PREFRESETLOCAL, 0);
        PrefRecordTest::TearDown();
    }
    void Open() {
        uint32_t error = 99;
        m_archive = ArchiveOpen(m_path.c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE, &error, nullptr);
        ASSERT_NE(m_archive, nullptr);
        FileSetDefaultArchive(m_archive);
    }
    void Close() {
        // The null check and the reset below allow a second call: AFailedWriteIsLogged closes the
        // archive early and TearDown closes it again.
        if (m_archive)
            HandleClose(m_archive);
        m_archive = nullptr;
    }
    // Closes the archive and opens it again from the disk.
    void Reopen() {
        Close();
        Open();
    }
    std::u16string StoredText() {
        HFile file = FileOpenById(m_archive, PREF_LOCAL_FILE_ID, 0, FILE_OPEN_READ, nullptr);
        if (!file)
            return u"(none)";
        uint32_t bytes = 0;
        void* data = FileLock(file, &bytes);
        // The lock reports bytes and a char16_t takes two, hence the halving.
        std::u16string text(static_cast<const char16_t*>(data), bytes / 2);
        FileUnlock(file, data);
        HandleClose(file);
        return text;
    }
    // A profile written by hand where the local preferences live.
    void WriteProfile(std::initializer_list<std::pair<const char16_t*, const char16_t*>> keys) {
        // Only the given keys are written, so every other preference meets the missing-key case on
        // load.
        HProfile profile = ProfileCreate();
        for (const auto& [key, value] : keys)
            ProfileSetString(profile, u"Prefs", key, value);
        char16_t path[FILE_ID_PATH_CHARS];
        FileIdToPath(PREF_LOCAL_FILE_ID, path);
        ASSERT_TRUE(ProfileSave(profile, path));
        HandleClose(profile);
    }

    OsTempFolder m_folder;
    std::u16string m_path;
    HArchive m_archive = nullptr;
};

TEST_F(PrefLocalTest, SavedPreferencesComeBackFromTheArchiveOnDisk) {
    PrefInit();
    PrefStoreFlag(20, 1, false);                                // AutoHideUi
    PrefStoreFlag(46, 0, false);                                // Windowed
    PrefSetEnumIndex(PREF_ENUM_UI_SCALE, 3, false);             // UiScale
    PrefStoreValue(PREF_VALUE_CAMERA_FOV, 90, false);           // CameraFov
    PrefStoreValue(PREF_VALUE_VOL_MUSIC, 10, false);            // VolMusic
    PrefStoreString(PREF_STRING_EMAIL, u"a@b.c", false);        // Email
    PrefStoreString(PREF_STRING_SLOT_ORDER, u"account", false); // not local
    const PrefWindow window = {PREF_WINDOW_LEFT, 1, 2, 3, 4};
    PrefStoreWindow(70, &window, false); // the local window is not kept
    PrefSaveLocal();
    EXPECT_FALSE(Logged("Failed"));

    const std::u16string text = StoredText();
    // rfind from position 0 matches at the very start only. Flag 19 comes before flag 20 because
    // the save follows the id order.
    EXPECT_EQ(text.rfind(u"\xFEFF[Prefs]\r\nLanguageAudioMatchText=1\r\nAutoHideUi=1\r\n", 0), 0u);
    // The line breaks on both sides force whole lines to match, so UiScale=3 cannot be found
    // inside UiScale=30. The last entry shows that an empty string is written too.
    for (const char16_t* line :
         {u"\r\nWindowed=0\r\n", u"\r\nUiScale=3\r\n", u"\r\nCameraFov=90\r\n",
          u"\r\nVolMusic=10\r\n", u"\r\nEmail=a@b.c\r\n", u"\r\nSecurityCharacterName=\r\n"})
        EXPECT_NE(text.find(line), std::u16string::npos) << std::string(line, line + 12);
    EXPECT_EQ(text.find(u"SlotOrder"), std::u16string::npos);

    // The archive is reopened and the preferences are reset, so the checks below see what came
    // from the disk and not what the stores above left in memory.
    Reopen();
    PrefResetForTest();
    PrefInit(); // loads the profile
    EXPECT_EQ(PrefGetFlag(20), 1u);
    EXPECT_EQ(PrefGetFlag(46), 0u);
    EXPECT_EQ(PrefGetEnumIndex(PREF_ENUM_UI_SCALE), 3u);
    EXPECT_EQ(PrefGetValue(PREF_VALUE_CAMERA_FOV), 90u);
    EXPECT_EQ(PrefGetValue(PREF_VALUE_VOL_MUSIC), 10u);
    EXPECT_EQ(std::u16string(PrefGetString(PREF_STRING_EMAIL)), u"a@b.c");
    // SlotOrder was set to "account" above, but its location is the account, so the profile never
    // held it.
    EXPECT_EQ(std::u16string(PrefGetString(PREF_STRING_SLOT_ORDER)), u"");
    EXPECT_TRUE(PrefIsWindowDefault(70));
}

TEST_F(PrefLocalTest, AnEditedProfileIsCheckedAsItIsRead) {
    WriteProfile({{u"UiScale", u"9"},       // beyond the table: keeps the default
                  {u"ShadowQuality", u"4"}, // the last valid index
                  {u"CameraFov", u"120"},   // the clamp applies
                  {u"AutoHideUi", u"1"},
                  {u"Email", u"x@y"}});
    Reopen();
    PrefInit();
    EXPECT_EQ(PrefGetEnumIndex(PREF_ENUM_UI_SCALE), 1u);
    EXPECT_EQ(PrefGetEnumIndex(PREF_ENUM_SHADOW_QUALITY), 4u);
    // 120 lies above the range of 50 to 100, and the expected result is the low end, not the
    // nearer 100.
    EXPECT_EQ(PrefGetValue(PREF_VALUE_CAMERA_FOV), 50u);
    EXPECT_EQ(PrefGetFlag(20), 1u);
    EXPECT_EQ(std::u16string(PrefGetString(PREF_STRING_EMAIL)), u"x@y");
    EXPECT_TRUE(Logged("Pref: UiScale=9"));
}

TEST_F(PrefLocalTest, ResetLocalParameterOrNoProfileKeepsTheDefaults) {
    PrefInit(); // an empty archive: nothing to read
    EXPECT_EQ(PrefGetFlag(20), 0u);
    EXPECT_EQ(PrefGetValue(PREF_VALUE_CAMERA_FOV), 75u);

    WriteProfile({{u"AutoHideUi", u"1"}, {u"CameraFov", u"90"}});
    // The profile now holds values that differ from the defaults, so 0 and 75 below can only mean
    // that it was not read. The parameter must be set before PrefInit, as the load looks at it on
    // entry.
    PrefResetForTest();
    ParamSetFlag(PARAM_FLAG_PREFRESETLOCAL, 1);
    PrefInit();
    EXPECT_EQ(PrefGetFlag(20), 0u);
    EXPECT_EQ(PrefGetValue(PREF_VALUE_CAMERA_FOV), 75u);
}

TEST_F(PrefLocalTest, AFailedWriteIsLogged) {
    PrefInit();
    Close(); // no archive to write into
    PrefSaveLocal();
    EXPECT_TRUE(Logged("Failed to write preferences file to archive."));
}

} // namespace
