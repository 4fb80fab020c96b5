/*
 * Tests the agreement dialog against constant records and text files made up in memory. The
 * fixture loads one record per territory, fills a default archive with the texts, and opens the
 * dialog under a parent that records the notifications it receives. Tests then read back the drawn
 * lines, the state of the two buttons and the recorded answers. The last test puts the same dialog
 * behind the log-in frame and checks which version number is sent on. The records and the archive
 * have to be in place before a dialog opens.
 */
#include "ui/account/actdlgeula.h"

#include "base/util/file.h"
#include "controls/ctlbutton.h"
#include "controls/ctlframelist.h"
#include "controls/ctlview.h"
#include "event/frame/frame_local.h"
#include "event/frame/frameapi.h"
#include "const/const.h"
#include "net/cli/gcaccount.h"
#include "ui/account/act_test_util.h"
#include "ui/account/actdlglogin.h"
#include "ui/account/actfrlogin.h"
#include "ui/root/uiservices.h"
#include "tests/const/const_writer.h"
#include "tests/model/mem_disk.h"

#include <cstring>
#include <string>
#include <vector>

namespace {
namespace actdlgeulatest {

using acttest::s_act;

// Agreement files: territory 0 has English (900) and German (903) texts; territory 1's file
// is empty; territory 2 names a file the archive lacks; territory 3 needs no agreement.
constexpr uint32_t FILE_ENGLISH = 900;
constexpr uint32_t FILE_GERMAN = 903;
constexpr uint32_t FILE_EMPTY = 960;
constexpr uint32_t FILE_ABSENT = 970;
// Indexed by territory. Territory 2 has version 23 although its file is absent, so a test can tell
// a missing text from a missing agreement.
constexpr uint32_t VERSIONS[ACT_EULA_TERRITORIES] = {17, 1, 23, 0, 0, 0, 0};

// One notification from the dialog: its id and its first parameter read as an integer, which for
// an acceptance is the version.
struct Heard {
    uint32_t id;
    uintptr_t word;
};
std::vector<Heard> s_heard;

// Keeps just the ids from FRAME_NOTIFY_EX upward, so a count of s_heard is not disturbed by the
// frame system's lower ids. Recorded messages still go on to the base procedure.
int ParentProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    if (hdr->msgId == FRAME_MSG_NOTIFY) {
        const auto& n = *static_cast<const FrameNotify*>(p1);
        if (n.notifyId >= FRAME_NOTIFY_EX)
            s_heard.push_back({n.notifyId, reinterpret_cast<uintptr_t>(n.param1)});
    }
    return FrameCallBaseProc(hdr, p1, p2);
}

// Writes the raw UTF-16 units with no terminator, into whatever default archive is set. A marked
// "ab" takes 3 units, so 6 bytes. A failed ASSERT leaves this helper but not its caller.
void WriteFile(uint32_t id, const std::u16string& text) {
    HFile file = FileOpenById(id, FILE_OPEN_WRITE, nullptr);
    ASSERT_NE(file, nullptr);
    FileWrite(file, text.data(), uint32_t(text.size() * sizeof(char16_t)));
    HandleClose(file);
}

class ActEulaTest : public acttest::ActTest {
  protected:
    void SetUp() override {
        consttest::ConstFileWriter w = consttest::SampleWriter();
        std::vector<consttest::Rec> eulas(ACT_EULA_TERRITORIES);
        for (uint32_t t = 0; t < ACT_EULA_TERRITORIES; ++t) {
            // A record is the territory, its version, then one file id for each language column;
            // the order of these writes is the record's layout.
            eulas[t].Words({t, VERSIONS[t]});
            for (uint32_t c = 0; c < ACT_EULA_LANGUAGES; ++c) {
                uint32_t file = 0;
                // Only territory 0 differs by language. Its other columns stay 0, which means no
                // text: language 4 is used for that case below.
                if (t == 0 && c == 0)
                    file = FILE_ENGLISH;
                else if (t == 0 && c == 3)
                    file = FILE_GERMAN;
                else if (t == 1)
                    file = FILE_EMPTY;
                else if (t == 2)
                    file = FILE_ABSENT;
                eulas[t].U32(file);
            }
        }
        w.Add(55, 52, eulas);
        const consttest::Bytes constFile = w.Write();
        ASSERT_TRUE(ConstLoad(constFile.data(), uint32_t(constFile.size())));
        // The default archive is set outside any property context.
        m_archive =
            ArchiveOpen(u"/mem/eula.qv", FILE_OPEN_READ | FILE_OPEN_WRITE, nullptr, nullptr);
        ASSERT_NE(m_archive, nullptr);
        FileSetDefaultArchive(m_archive);
        WriteFile(FILE_ENGLISH, u"\xFEFFone\ntwo\nthree");
        // The literal is split because a hex escape takes every hex digit that follows: joined up,
        // the "e" of "eins" would become part of the escape.
        WriteFile(FILE_GERMAN, u"\xFEFF" u"eins\nzwei");
        WriteFile(FILE_EMPTY, u"");
        ActTest::SetUp();
        s_heard.clear();
    }
    // Undoes SetUp with the frames' fixture first, since dialogs may still refer to the archive
    // and records. The default is cleared before the handle closes, so it does not name a closed
    // archive.
    void TearDown() override {
        ActTest::TearDown();
        FileSetDefaultArchive(nullptr);
        HandleCloseSafe(m_archive);
        ConstUnload();
    }
    // Passes the territory as the creation parameter, packed into a pointer, and runs the layout
    // so the lines exist at the final width. Each call overwrites m_host and m_dlg, so a test that
    // opens several dialogs destroys the previous host itself.
    uint32_t Open(uint32_t territory) {
        m_host = Ctl(ParentProc, 0, 0, 0, 600, 700);
        m_dlg = FrameCreate(m_host, 0, 10, ActDlgEulaProc,
                            reinterpret_cast<void*>(uintptr_t(territory)), nullptr);
        FrameSetRect(m_dlg, Coord2f{0, 0}, Coord2f{400, 500});
        FrameLayoutRun();
        return m_dlg;
    }
    uint32_t Child(uint32_t code) const { return FrameGetChild(m_dlg, code); }
    // The list is not a direct child of the dialog: it is the page inside the text view.
    uint32_t List() const { return CtlViewGetPage(Child(ACT_EULA_CHILD_TEXT)); }
    // The text each list line draws, in list order.
    std::vector<std::u16string> Lines() const {
        std::vector<std::u16string> lines;
        const uint32_t list = List();
        for (const uint32_t code : ctltest::FrameListCodes(list)) {
            const uint32_t item = CtlFrameListGetItemFrameId(list, code);
            std::u16string text;
            for (const auto& d : Draw(item, 1, 380, 16))
                text += d.text;
            lines.push_back(text);
        }
        return lines;
    }
    // Sends the button's notification directly, with no mouse input and no look at whether the
    // button is enabled.
    void Click(uint32_t code) {
        FrameNotifyParent(Child(code), CTLBTN_NOTIFY_CLICK, nullptr, nullptr);
    }
    bool Enabled(uint32_t code) const { return FrameIsEnabled(Child(code)); }

    // Constructed before SetUp and destroyed after TearDown, so it outlasts the archive opened on
    // it.
    mdltest::MemDiskScope m_disk;
    HArchive m_archive = nullptr;
    uint32_t m_host = 0, m_dlg = 0;
};

// The version depends on the territory alone: language 4 of territory 0 has no file yet still
// reports 17. A territory past the table gives 0 for both.
TEST_F(ActEulaTest, VersionsAndFilesComeFromTheTerritoryRecords) {
    const struct {
        uint32_t territory, language, version, file;
    } cases[] = {
        {0, 0, 17, FILE_ENGLISH}, {0, 3, 17, FILE_GERMAN}, {0, 4, 17, 0},
        // Languages without a column of their own read the first one.
        {0, ACT_EULA_LANGUAGES, 17, FILE_ENGLISH}, {0, 0xFFFFFFFF, 17, FILE_ENGLISH},
        {1, 0, 1, FILE_EMPTY}, {3, 0, 0, 0}, {6, 0, 0, 0},
        {ACT_EULA_TERRITORIES, 0, 0, 0}, {0xFFFFFFFF, 0, 0, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ActEulaGetVersion(c.territory), c.version) << c.territory;
        EXPECT_EQ(ActEulaGetFile(c.territory, c.language), c.file)
            << c.territory << " " << c.language;
    }
    // Without constants both lookups have to answer 0. TearDown unloads once more, so a second
    // unload has to do no harm.
    ConstUnload();
    EXPECT_EQ(ActEulaGetVersion(0), 0u);
    EXPECT_EQ(ActEulaGetFile(0, 0), 0u);
}

TEST_F(ActEulaTest, ShowsOneLinePerTextLineAndAcceptingHandsOnTheVersion) {
    Open(0);
    EXPECT_EQ(Lines(), (std::vector<std::u16string>{u"one", u"two", u"three"}));
    EXPECT_TRUE(Enabled(ACT_EULA_CHILD_ACCEPT));
    Click(ACT_EULA_CHILD_ACCEPT);
    ASSERT_EQ(s_heard.size(), 1u);
    EXPECT_EQ(s_heard[0].id, uint32_t(ACT_EULA_NOTIFY_ACCEPTED));
    EXPECT_EQ(s_heard[0].word, 17u);
    EXPECT_FALSE(Enabled(ACT_EULA_CHILD_ACCEPT));
    EXPECT_FALSE(Enabled(ACT_EULA_CHILD_DECLINE));
    // A second answer is not given.
    Click(ACT_EULA_CHILD_DECLINE);
    EXPECT_EQ(s_heard.size(), 1u);
}

TEST_F(ActEulaTest, DecliningDisablesBothButtons) {
    Open(0);
    Click(ACT_EULA_CHILD_DECLINE);
    ASSERT_EQ(s_heard.size(), 1u);
    EXPECT_EQ(s_heard[0].id, uint32_t(ACT_EULA_NOTIFY_DECLINED));
    EXPECT_FALSE(Enabled(ACT_EULA_CHILD_ACCEPT));
    EXPECT_FALSE(Enabled(ACT_EULA_CHILD_DECLINE));
}

// A text that is missing can still be accepted, but hands on 0 in place of the territory's 17 or
// 23. An empty file or an unknown territory cannot be accepted at all; declining stays possible in
// each case.
TEST_F(ActEulaTest, TextsThatCannotBeShown) {
    const struct {
        const char* name;
        uint32_t territory, language;
        bool acceptable;
        uint32_t version; // handed on by accepting
    } cases[] = {
        {"no file for the language", 0, 4, true, 0},
        {"file not in the archive", 2, 0, true, 0},
        {"empty file", 1, 0, false, 0},
        {"no such territory", 9, 0, false, 0},
    };
    for (const auto& c : cases) {
        s_act.language = c.language;
        // Cleared for each case, because the check below expects exactly one entry.
        s_heard.clear();
        Open(c.territory);
        EXPECT_TRUE(Lines().empty()) << c.name;
        EXPECT_EQ(Enabled(ACT_EULA_CHILD_ACCEPT), c.acceptable) << c.name;
        EXPECT_TRUE(Enabled(ACT_EULA_CHILD_DECLINE)) << c.name;
        Click(ACT_EULA_CHILD_ACCEPT);
        if (c.acceptable) {
            ASSERT_EQ(s_heard.size(), 1u) << c.name;
            EXPECT_EQ(s_heard[0].word, c.version) << c.name;
        }
        // Open replaces m_host on the next pass, so this case's frames have to go now.
        FrameDestroy(m_host);
    }
}

TEST_F(ActEulaTest, LanguageChangeReloadsTheTextAndKeepsTheVersion) {
    Open(0);
    s_act.language = 3;
    // The dialog is expected to follow the language of the account services; the message merely
    // says that it changed.
    FrameMsgLanguage language{3, 0};
    IFrameBroadcast(FRAME_MSG_LANGUAGE, &language, nullptr);
    FrameLayoutRun();
    EXPECT_EQ(Lines(), (std::vector<std::u16string>{u"eins", u"zwei"}));
    Click(ACT_EULA_CHILD_ACCEPT);
    ASSERT_EQ(s_heard.size(), 1u);
    // The version belongs to the territory, so accepting the German text gives the same 17 as the
    // English one.
    EXPECT_EQ(s_heard[0].word, 17u);
    // A language without a text leaves the list empty; the dialog stays usable.
    s_act.language = 4;
    // The message still carries language 3 while the services now report 4. An empty list shows
    // that the services' value counts, as 3 would bring back the German lines.
    IFrameBroadcast(FRAME_MSG_LANGUAGE, &language, nullptr);
    FrameLayoutRun();
    EXPECT_TRUE(Lines().empty());
}

TEST_F(ActEulaTest, LongTextsWrapIntoMoreLines) {
    std::u16string text = u"\xFEFF";
    for (int i = 0; i < 30; ++i)
        text += u"word ";
    // Replaces the text SetUp wrote; this has to come before Open, which loads it.
    WriteFile(FILE_ENGLISH, text);
    Open(0);
    // 380 units take 38 characters of 10: seven words a line.
    const auto lines = Lines();
    // Seven words with their gaps take 34 characters and an eighth would need 39. Thirty words
    // fill four lines of seven, and the last two make the fifth.
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0], u"word word word word word word word");
}

TEST(ActEulaText, TheMarkIsSkippedAndNothingElseIsShown) {
    // Split for the same reason as the German text: "a" and "b" are hex digits.
    const char16_t marked[] = u"\xFEFF" u"ab";
    const char16_t plain[] = u"ab";
    const char16_t mark[] = u"\xFEFF";
    const struct {
        const char* name;
        const char16_t* locked;
        uint32_t bytes;
        const char16_t* shown;
        uint32_t chars;
    } cases[] = {
        {"marked", marked, 6, marked + 1, 2},
        {"plain", plain, 4, plain, 2},
        {"odd byte", plain, 3, plain, 1},
        {"mark only", mark, 2, nullptr, 0},
        {"empty", plain, 0, nullptr, 0},
        {"half a character", plain, 1, nullptr, 0},
        {"nothing locked", nullptr, 8, nullptr, 0},
    };
    for (const auto& c : cases) {
        // Starts at a value no case expects, so a function that leaves the count untouched fails
        // even where 0 is due.
        uint32_t chars = 99;
        // Compares addresses, not characters: the result has to point into the locked text itself,
        // one unit further on when the mark is skipped. Three bytes hold one whole unit, so the
        // count there is 1.
        EXPECT_EQ(ActEulaShownText(c.locked, c.bytes, &chars), c.shown) << c.name;
        EXPECT_EQ(chars, c.chars) << c.name;
    }
}

// The log-in frame with the real dialog and versions.
TEST_F(ActEulaTest, TheLogInFrameAsksOnlyForAChangedAgreement) {
    // Static because its address is installed. The event handlers become empty functions, so the
    // frame can register without an event system.
    static UiSysProcs sys = UiSysDefaults();
    sys.EventRegisterHandler = [](uint32_t, void (*)(const EventHdr*, const void*)) {};
    sys.EventUnregisterHandler = [](uint32_t, void (*)(const EventHdr*, const void*)) {};
    UiSysInstall(&sys);
    static ActProcs procs;
    procs = acttest::RecordingProcs();
    procs.eulaProc = ActDlgEulaProc;
    procs.EulaGetVersion = ActEulaGetVersion;
    ActServicesInstall(&procs);
    // An agreement whose text could not be shown is answered with version 0: the server does
    // not count it as accepted, and it is asked for again at the next log-in.
    const struct {
        // `accepted` goes into the log-in result's byteValue and is compared with the territory's
        // version: 16 against 17 asks, 17 against 17 does not. Territory 3 has version 0 and does
        // not ask although 5 differs from it.
        uint32_t territory, accepted;
        bool asked;
        uint32_t sent;
    } cases[] = {{0, 16, true, 17}, {0, 17, false, 0}, {2, 17, true, 0}, {3, 5, false, 0},
                 {9, 0, false, 0}};
    for (const auto& c : cases) {
        s_act.homeTerritory = c.territory;
        // Reset for each case, or the 17 sent by the first one would still be there when the
        // second expects 0.
        s_act.command38 = 0;
        ctltest::s_ctlNotes.clear();
        // The final 5 is the frame's code, by which its notes are picked out below.
        const uint32_t fr = Ctl(ActFrLoginProc, 0, 0, 0, 1024, 768, nullptr, 5);
        GcLoginResult result{};
        // Six characters and the terminator, 7 units of 2 bytes.
        memcpy(result.accountName, u"me@x.y", 14);
        result.byteValue = c.accepted;
        ActLoginAccepted accepted{&result, 0};
        // Plays the log-in dialog's success notification, so no request to a server is needed.
        FrameNotifyParent(FrameGetChild(fr, DLG_LOGIN + ACTFR_DIALOG_CODE_FIRST),
                          ACTDLG_NOTIFY_ACCEPTED, &accepted, nullptr);
        const uint32_t dialog = FrameGetChild(fr, DLG_EULA + ACTFR_DIALOG_CODE_FIRST);
        EXPECT_EQ(dialog != 0, c.asked) << c.territory << " " << c.accepted;
        if (dialog)
            FrameNotifyParent(FrameGetChild(dialog, ACT_EULA_CHILD_ACCEPT), CTLBTN_NOTIFY_CLICK,
                              nullptr, nullptr);
        EXPECT_EQ(s_act.command38, c.sent) << c.territory;
        EXPECT_EQ(FrameGetChild(fr, DLG_EULA + ACTFR_DIALOG_CODE_FIRST), 0u);
        size_t loggedIn = 0;
        for (const auto& note : ctltest::s_ctlNotes)
            loggedIn += note.code == 5 && note.id == ACTFR_NOTIFY_LOGGED_IN;
        // Exactly one log-in notice is due, whether the agreement was skipped or had to be
        // accepted first.
        EXPECT_EQ(loggedIn, 1u) << c.territory << " " << c.accepted;
        FrameDestroy(fr);
    }
    UiSysInstall(nullptr);
}

} // namespace actdlgeulatest
} // namespace
