/*
 * Checks the order of the choice list, the text and audio support of each language id and the name
 * string ids. The fixture installs a hook that returns s_user, so a test sets the user's language
 * by assigning that variable, and TearDown puts the default hook back.
 */
#include "text/lang/langtable.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

uint32_t s_user = 0;
uint32_t UserLanguage() {
    return s_user;
}
constexpr LangProcs s_langTestUser = {.userLanguage = UserLanguage};

class LangTest : public ::testing::Test {
  protected:
    void SetUp() override { LangInstall(&s_langTestUser); }
    void TearDown() override { LangInstall(nullptr); }

    static std::vector<uint32_t> ChoiceList(uint32_t user) {
        s_user = user;
        // Changing s_user alone leaves a built list as it is, so it is rebuilt here for each user
        // language.
        LangInitialize();
        std::vector<uint32_t> list;
        for (uint32_t i = 0; i < LangGetEnumCount(); ++i)
            list.push_back(LangEnumToLanguage(i));
        return list;
    }
};

TEST_F(LangTest, ChoiceListPutsTheUserLanguageFirst) {
    EXPECT_EQ(ChoiceList(10), (std::vector<uint32_t>{10, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 17}));
    EXPECT_EQ(ChoiceList(0), (std::vector<uint32_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 17}));
    // 13 is not in the list, so the order is the one for language 0.
    EXPECT_EQ(ChoiceList(13), (std::vector<uint32_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 17}));
    EXPECT_EQ(ChoiceList(17), (std::vector<uint32_t>{17, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
}

TEST_F(LangTest, SupportAndVoiceAudio) {
    for (uint32_t language = 0; language < LANGUAGES; ++language) {
        EXPECT_EQ(LangIsSupported(language), language != 7) << language;
        EXPECT_EQ(LangIsAudioLanguage(language), language <= 5 || language == 7) << language;
    }
    s_user = 3;
    EXPECT_EQ(LangGetAudioLanguage(8), 3u);
    EXPECT_EQ(LangGetAudioLanguage(2), 2u);
    // Neither 8 nor the user's language has audio now, which leaves 0.
    s_user = 8;
    EXPECT_EQ(LangGetAudioLanguage(8), 0u);
    EXPECT_EQ(LangGetAudioLanguage(7), 7u);
}

TEST_F(LangTest, NameStringIds) {
    struct Row {
        uint32_t language;
        uint32_t first;
        uint32_t second;
    };
    const Row rows[] = {
        {0, 2563, 57796},   {7, 2570, 57803},     {8, 57795, 57804},    {9, 44179, 57805},
        {10, 58781, 58782}, {11, 100298, 100298}, {16, 100298, 100298}, {17, 2572, 57806},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(LangGetNameTextId(r.language), r.first) << r.language;
        EXPECT_EQ(LangGetNameTextId2(r.language), r.second) << r.language;
    }
    // 12 is the first index past the end, and the assertion must stop the program with this
    // message.
    EXPECT_DEATH(LangEnumToLanguage(12), "index < arrsize\\(s_langEnumLUT\\)");
}

} // namespace
