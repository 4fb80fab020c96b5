#include "ui/root/uilang.h"

#include "base/util/file.h"
#include "text/strcache.h"
#include "text/lang/langtable.h"
#include "ui/root/ui_test_util.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

constexpr uint32_t NONE = 0xFFFFFFFF;
constexpr uint32_t TEXT = UI_LANGUAGE_TEXT;
constexpr uint32_t AUDIO = UI_LANGUAGE_AUDIO;
constexpr uint32_t STATE_LOGIN = 1, STATE_STORE = 6, STATE_GAME = 8;

class UiLangTest : public UiTest {
  protected:
    // Applies the choices as the player's earlier session left them, then forgets the calls.
    static void Select(uint32_t text, uint32_t audio) {
        UiLanguageSet(text, TEXT);
        UiLanguageSet(audio, AUDIO);
        UiRec::calls.clear();
    }
    static std::vector<std::string> Calls() { return UiRec::calls; }
};

// Which languages the screen, the installation, the account's territory and the game-master
// right allow, and the reason given for each refusal.
TEST_F(UiLangTest, SelectabilityFollowsScreenTerritoryAndRights) {
    struct Case {
        uint32_t state;
        int32_t install;
        uint32_t home;
        bool gm;
        uint32_t language, use;
        bool selectable;
        uint32_t reason;
    };
    const Case cases[] = {
        {UI_STATE_NONE, -1, 0, false, 3, TEXT, true, 0},
        {UI_STATE_NONE, -1, 0, false, 7, TEXT, false, 2},  // no texts in 7
        {UI_STATE_NONE, -1, 0, false, 8, AUDIO, false, 2}, // no speech in 8
        {UI_STATE_NONE, -1, 0, false, 18, TEXT, false, 2}, // beyond the last language
        {UI_STATE_NONE, -1, 0, false, NONE, AUDIO, false, 2},
        {STATE_LOGIN, 5, 0, false, 0, AUDIO, true, 0},
        {STATE_LOGIN, 5, 0, false, 7, AUDIO, true, 0},
        {STATE_LOGIN, 5, 0, false, 3, AUDIO, false, 0},
        {STATE_LOGIN, 6, 0, false, 0, TEXT, false, 0},
        {STATE_LOGIN, 4, 5, false, 3, TEXT, true, 0}, // the home territory is not known yet
        {STATE_GAME, 5, 0, false, 3, TEXT, true, 0},  // nor does the install count after log-in
        {STATE_GAME, -1, 0, false, 7, AUDIO, false, 1},
        {STATE_GAME, -1, NONE, false, 9, TEXT, true, 0},
        {STATE_GAME, -1, 5, false, 0, AUDIO, true, 0},
        {STATE_GAME, -1, 6, false, 7, AUDIO, true, 0},
        {STATE_GAME, -1, 5, false, 0, TEXT, false, 4},
        {STATE_GAME, -1, 6, false, 2, AUDIO, false, 4},
        {STATE_STORE, -1, 0, false, 6, TEXT, false, 3},
        {STATE_STORE, -1, 0, false, 11, TEXT, false, 3},
        {STATE_STORE, -1, 0, false, 10, TEXT, true, 0},
        {STATE_GAME, -1, 5, true, 3, TEXT, true, 0},
        {STATE_STORE, -1, 0, true, 6, TEXT, true, 0},
        {STATE_GAME, -1, 0, true, 7, TEXT, false, 2}, // not even a game master gets no texts
    };
    for (const Case& c : cases) {
        UiRec::uiState = c.state;
        UiRec::installTerritory = c.install;
        UiRec::homeTerritory = c.home;
        UiRec::gameMaster = c.gm;
        uint32_t reason = 99;
        EXPECT_EQ(UiLanguageIsSelectable(c.language, c.use, &reason), c.selectable)
            << "state " << c.state << " language " << c.language << " use " << c.use;
        EXPECT_EQ(reason, c.reason) << "state " << c.state << " language " << c.language;
        reason = 99;
        EXPECT_EQ(UiLanguageTrySet(c.language, c.use, &reason), c.selectable);
        EXPECT_EQ(reason, c.reason);
        EXPECT_EQ(UiLanguageGet(c.use), c.selectable ? c.language : NONE);
        UiLanguageResetForTest();
    }
}

// A text language reaches the preferences, the texts, both servers, the web pages and the
// frames; an audio language the game server and the preferences. Choosing it again tells
// nobody.
TEST_F(UiLangTest, SetAppliesTheLanguageOnceToEveryUser) {
    UiLanguageSet(3, TEXT);
    EXPECT_EQ(Calls(),
              (std::vector<std::string>{"PrefSetValue(10,3)", "TextSetLanguage(3)",
                                        "GcSetLanguage(3)", "UrlSetLanguage(3)",
                                        "MissionCliSendMsg9C(3)", "FrameSetLanguage(3,0)"}));
    UiRec::calls.clear();
    UiLanguageSet(2, AUDIO);
    EXPECT_EQ(Calls(), (std::vector<std::string>{"MissionCliSendMsg9D(2)", "PrefSetValue(11,2)"}));
    UiRec::calls.clear();
    UiLanguageSet(3, TEXT);
    UiLanguageSet(2, AUDIO);
    EXPECT_TRUE(Calls().empty());
    EXPECT_EQ(UiLanguageGet(TEXT), 3u);
    EXPECT_EQ(UiLanguageGet(AUDIO), 2u);
    // The first choice of a session applies even when it is language 0.
    UiLanguageResetForTest();
    UiLanguageSet(0, TEXT);
    EXPECT_TRUE(UiRec::Called("MissionCliSendMsg9C(0)"));
}

// Holding the language key shows English over another language and the default language over
// English; releasing it shows the chosen language again.
TEST_F(UiLangTest, LanguageKeyShowsEnglishOrTheDefaultWhileHeld) {
    struct Case {
        uint32_t selected, user;
        uint32_t shown;      // NONE: the key changes nothing
        uint32_t frameFlags; // while held
    };
    const Case cases[] = {
        {2, 4, 0, 3}, // French shows English (fonts kept)
        {0, 4, 4, 2}, // English shows the default
        {0, 0, NONE, 0},
    };
    for (const Case& c : cases) {
        UiLanguageResetForTest();
        UiRec::userLanguage = c.user;
        Select(c.selected, 0);
        UiLanguageKeyDown();
        if (c.shown == NONE) {
            EXPECT_TRUE(Calls().empty()) << c.selected;
            EXPECT_EQ(UiLanguageGetEffective(TEXT), c.selected);
        } else {
            EXPECT_EQ(Calls(), (std::vector<std::string>{
                                   UiRec::N("TextSetLanguage", c.shown),
                                   UiRec::N("FrameSetLanguage", c.shown, c.frameFlags)}));
            EXPECT_EQ(UiLanguageGetEffective(TEXT), c.shown);
        }
        EXPECT_EQ(UiLanguageGet(TEXT), c.selected);
        UiRec::calls.clear();
        UiLanguageKeyUp();
        if (c.shown == NONE)
            EXPECT_TRUE(Calls().empty());
        else
            EXPECT_EQ(Calls(),
                      (std::vector<std::string>{UiRec::N("TextSetLanguage", c.selected),
                                                UiRec::N("FrameSetLanguage", c.selected, 2)}));
        EXPECT_EQ(UiLanguageGetEffective(TEXT), c.selected);
        // Nothing is sent to the servers or stored for a language shown for the moment.
        for (const std::string& call : Calls())
            EXPECT_EQ(call.find("Msg9C"), std::string::npos);
    }
}

// A key held where English is not allowed shows nothing; choosing a language while one is
// shown for the moment ends the moment.
TEST_F(UiLangTest, LanguageKeyRespectsTheTerritoryAndAChoiceEndsIt) {
    UiRec::uiState = STATE_GAME;
    UiRec::homeTerritory = 5;
    UiRec::gameMaster = true;
    Select(2, 0);
    UiRec::gameMaster = false;
    UiLanguageKeyDown();
    EXPECT_TRUE(Calls().empty());
    EXPECT_EQ(UiLanguageGetEffective(TEXT), 2u);

    UiRec::homeTerritory = 0;
    UiLanguageKeyDown();
    EXPECT_EQ(UiLanguageGetEffective(TEXT), 0u);
    UiLanguageSet(4, TEXT);
    EXPECT_EQ(UiLanguageGetEffective(TEXT), 4u);
    UiRec::calls.clear();
    UiLanguageKeyUp();
    EXPECT_TRUE(Calls().empty());
}

// The temporary language is the primary one unless that is already shown; the default one is
// applied to text, and to speech as the text language or its spoken counterpart.
TEST_F(UiLangTest, TemporaryAndDefaultLanguages) {
    Select(2, 2);
    UiLanguageSetTemporary(2, 3, TEXT);
    EXPECT_EQ(UiLanguageGetEffective(TEXT), 3u);
    EXPECT_EQ(Calls(), (std::vector<std::string>{"TextSetLanguage(3)", "FrameSetLanguage(3,2)"}));
    UiRec::calls.clear();
    UiLanguageSetTemporary(3, 3, TEXT);
    UiLanguageSetTemporary(8, 8, AUDIO); // no speech in 8
    EXPECT_TRUE(Calls().empty());
    UiLanguageSetTemporary(4, 4, AUDIO);
    EXPECT_EQ(UiLanguageGetEffective(AUDIO), 4u);
    EXPECT_TRUE(Calls().empty()); // speech changes nothing shown
    UiLanguageKeyUp();
    EXPECT_EQ(UiLanguageGetEffective(AUDIO), 2u);

    struct Case {
        uint32_t user, text, audio;
    };
    static uint32_t s_localeAudio;
    const LangProcs locale = {.userLanguage = [] { return s_localeAudio; }};
    LangInstall(&locale);
    const Case cases[] = {{3, 3, 3}, {8, 8, 4}, {7, 0, 0}};
    for (const Case& c : cases) {
        UiLanguageResetForTest();
        s_localeAudio = 4;
        UiRec::userLanguage = c.user;
        EXPECT_EQ(UiLanguageGetDefault(), c.text);
        UiLanguageApplyDefault();
        EXPECT_EQ(UiLanguageGet(TEXT), c.text) << c.user;
        EXPECT_EQ(UiLanguageGet(AUDIO), c.audio) << c.user;
    }
    LangInstall(nullptr);

    // Where nothing at all is allowed the default stays the user's language.
    UiRec::uiState = STATE_GAME;
    UiRec::homeTerritory = 6;
    UiRec::userLanguage = 3;
    EXPECT_EQ(UiLanguageGetDefault(), 3u);
}

// The text system learns the download function and each language's string files in the fixed
// order; a language the constant file lacks is skipped, and a list ends at its first id that is
// 0 or names no archive file.
TEST_F(UiLangTest, InitFilesRegistersTheStringFilesOfEachLanguage) {
    std::vector<uint32_t> ids(TEXT_FILES_PER_LANGUAGE, 0);
    for (uint32_t language : {0u, 1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u, 9u, 10u, 17u})
        UiRec::textFileIds[language] = ids;
    UiRec::textFileIds[0][0] = 1;
    UiRec::textFileIds[0][1] = 65281;
    UiRec::textFileIds[0][2] = 500;
    UiRec::textFileIds[9][0] = 600;
    UiRec::textFileIds[9][1] = FILE_MAX_ENCODED_ID + 1;
    UiRec::textFileIds[9][2] = 601;
    UiRec::textFileIds.erase(8);
    for (uint32_t& id : UiRec::textFileIds[17])
        id = 1000;

    UiLanguageInitFiles();
    EXPECT_EQ(Calls(), (std::vector<std::string>{
                           "TextSetDownloadFunc(1024)", "TextSetLanguageFiles(0,3)",
                           "TextSetLanguageFiles(1,0)", "TextSetLanguageFiles(2,0)",
                           "TextSetLanguageFiles(3,0)", "TextSetLanguageFiles(4,0)",
                           "TextSetLanguageFiles(5,0)", "TextSetLanguageFiles(6,0)",
                           "TextSetLanguageFiles(17,99)", "TextSetLanguageFiles(7,0)",
                           "TextSetLanguageFiles(9,1)", "TextSetLanguageFiles(10,0)"}));
    const std::vector<std::u16string> first = {{char16_t(256), char16_t(256)},
                                               {char16_t(256), char16_t(257)},
                                               {char16_t(256 + 499), char16_t(256)}};
    EXPECT_EQ(UiRec::textFiles[0], first);
    ASSERT_EQ(UiRec::textFiles[9].size(), 1u);
    char16_t path[FILE_ID_PATH_CHARS];
    FileIdToPath(600, path);
    EXPECT_EQ(UiRec::textFiles[9][0], std::u16string(path));
}

using UiLangDeathTest = UiLangTest;

TEST_F(UiLangDeathTest, ProgrammingErrorsAreFatal) {
    EXPECT_DEATH(UiLanguageGet(2), "LANGUAGE_USES");
    EXPECT_DEATH(UiLanguageSet(18, TEXT), "ValidateLanguage");
    EXPECT_DEATH(UiLanguageSetTemporary(0, 18, TEXT), "ValidateLanguage");
}

} // namespace
