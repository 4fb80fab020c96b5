/*
 * Checks the announcement rules first as plain functions and then through a real panel. The first
 * group feeds flag lists, masks, moments and rotation keys to the free functions and compares the
 * numbers. The second installs a table of fake procs that read and write the shared s_motd, opens
 * the panel, and reads entries, open state and opacity back from its frames. A test fills s_motd
 * before Open, because the panel builds its list while being created; a later change shows after a
 * message that makes it build again.
 */
#include "ui/account/actmotd.h"

#include "base/rtl/handle.h"
#include "base/util/profile.h"
#include "controls/ctlbutton.h"
#include "controls/ctlframelist.h"
#include "controls/ctlmarkupctl.h"
#include "controls/ctlmarkuptok.h"
#include "controls/ctltextbtn.h"
#include "controls/ctlview.h"
#include "event/frame/frame_local.h"
#include "text/coded.h"
#include "ui/account/act_test_util.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {
namespace actmotdtest {

// Counts with loops instead of the closed formula of the code under test, so a mistake there is
// not repeated here. 20 May 2026 gives 20454 days up to the year, 120 for January to April and 19
// more: 20593 days.
int64_t Utc(int64_t y, uint32_t m, uint32_t d, uint32_t h, uint32_t min = 0) {
    // Days since 1970 by counting: small ranges only.
    static const uint32_t days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    int64_t total = 0;
    for (int64_t year = 1970; year < y; ++year)
        total += (year % 4 == 0 && (year % 100 != 0 || year % 400 == 0)) ? 366 : 365;
    // The leap day is added when the loop passes February, so a date up to 29 February does not
    // count it.
    for (uint32_t month = 1; month < m; ++month)
        total += days[month - 1] + (month == 2 && y % 4 == 0 && (y % 100 != 0 || y % 400 == 0));
    total += d - 1;
    return total * 86400 + int64_t(h) * 3600 + int64_t(min) * 60;
}

TEST(ActMotdFlags, TokensOrTheirFlagsAndUnknownOnesStop) {
    // The fourth list joins 0x1, 0x40000 and 0x400 to 0x40401, whatever the case of the letters
    // and the number of blanks. In the last list the comma is part of the token, so the whole text
    // is reported as unknown.
    const struct {
        const char16_t* list;
        bool ok;
        uint32_t flags;
        const char16_t* bad;
    } cases[] = {
        {nullptr, true, 0, u""},
        {u"", true, 0, u""},
        {u"LangEnglish", true, 0x1, u""},
        {u"langenglish\tLOCEUROPE  LangRussian", true, 0x40401, u""},
        {u"\"LocCHN\" LangJPN", true, 0x400100, u""},
        {u"LangCHT LocCHT LocCHS LocJPN LocKorea LocAmerica", true, 0x3B0040, u""},
        {u"LangEnglish LangKlingon LocEurope", false, 0, u"LangKlingon"},
        {u"LangEnglish,LocEurope", false, 0, u"LangEnglish,LocEurope"},
    };
    for (const auto& c : cases) {
        // Neither starting value may survive: flags has to be reset, and bad has to become empty
        // on success.
        uint32_t flags = 0xDEAD;
        char16_t bad[64] = {u'x'};
        EXPECT_EQ(ActMotdParseFlags(c.list, &flags, bad, 64), c.ok);
        // After a failure flags holds the bits of the tokens before the unknown one. Callers have
        // no use for that value, so it is not compared.
        if (c.ok) {
            EXPECT_EQ(flags, c.flags);
        }
        EXPECT_EQ(std::u16string(bad), c.bad);
    }
}

TEST(ActMotdFlags, LongTokensAreCutAndStillUnknown) {
    // The second token is longer than the parser's buffer of 256 characters. The report is cut
    // once more to the size of bad: seven letters and the terminator.
    std::u16string list(5000, u'L');
    list = u"LangEnglish " + list;
    uint32_t flags = 0;
    char16_t bad[8] = {};
    EXPECT_FALSE(ActMotdParseFlags(list.c_str(), &flags, bad, 8));
    EXPECT_EQ(std::u16string(bad), u"LLLLLLL");
}

TEST(ActMotdFilter, MaskAndMatching) {
    // Territory -1 counts as 0, which gives 0x10000 beside language bit 0x1. Further down, 6 and
    // 10 are the last known values and 7 and 11 the first unknown ones. -5 is not treated like -1,
    // so only the 0x4 of language 2 remains.
    EXPECT_EQ(ActMotdMask(-1, 0), 0x10001u);
    EXPECT_EQ(ActMotdMask(2, 3), 0x40008u);
    EXPECT_EQ(ActMotdMask(6, 10), 0x400400u);
    EXPECT_EQ(ActMotdMask(7, 11), 0u);
    EXPECT_EQ(ActMotdMask(-5, 2), 0x4u);
    // Territory 2 and language 3 give 0x40000 | 0x8 = 0x40008.
    const uint32_t europeGerman = ActMotdMask(2, 3);
    const struct {
        uint32_t exact, partial;
        bool shown;
    } cases[] = {
        {0, 0, true},              // no condition: everyone
        {0x40000, 0, true},        // Europe
        {0x40008, 0, true},        // Europe and German
        {0x40004, 0, false},       // Europe and French
        {0, 0x4 | 0x8, true},      // French or German
        {0, 0x4 | 0x10, false},    // French or Italian
        {0x10000, 0x8, false},     // America and German
    };
    // Both conditions have to hold: in the last case the partial bit 0x8 matches, but the exact
    // bit 0x10000 is not in the mask.
    for (const auto& c : cases)
        EXPECT_EQ(ActMotdAccepts(c.exact, c.partial, europeGerman), c.shown)
            << c.exact << " " << c.partial;
}

TEST(ActMotdDates, WindowsHoldTheMomentOnlyInside) {
    // Headers are expected in table order, not by date: on 20 October the window from 11 October
    // (99855) comes before the one from 1 October (99853). 20 May lies between the end on 6 May
    // and the next start on 20 June.
    const struct {
        int64_t now;
        std::vector<uint32_t> headers;
    } cases[] = {
        {Utc(2026, 12, 31, 12), {99859}},                // the new year's window from December
        {Utc(2027, 1, 1, 12), {99859}},                  // its own entry holds 1 January
        {Utc(2027, 1, 2, 20), {}},                       // end is exclusive
        {Utc(2026, 1, 24, 20), {}},                      // start is exclusive
        {Utc(2026, 1, 24, 20, 1), {99835}},
        {Utc(2026, 4, 16, 0), {99841, 99843}},           // overlapping windows in table order
        {Utc(2026, 10, 20, 0), {99855, 99853}},
        {Utc(2026, 5, 20, 0), {}},
    };
    for (const auto& c : cases) {
        ActMotdTexts texts[ACT_MOTD_DATED];
        const uint32_t n = ActMotdDated(c.now, texts, ACT_MOTD_DATED);
        std::vector<uint32_t> headers;
        for (uint32_t i = 0; i < n; ++i)
            headers.push_back(texts[i].header);
        EXPECT_EQ(headers, c.headers) << c.now;
    }
    // Two windows hold this moment but the array has room for one, so the count has to stop at
    // max.
    ActMotdTexts one[1];
    EXPECT_EQ(ActMotdDated(Utc(2026, 4, 16, 0), one, 1), 1u);
}

TEST(ActMotdRotations, KeysFindTheirTexts) {
    ActMotdTexts t{};
    ASSERT_TRUE(ActMotdRotationA(128, &t));
    EXPECT_EQ(t.header, 100085u);
    EXPECT_EQ(t.body, 100086u);
    ASSERT_TRUE(ActMotdRotationB(30, &t));
    EXPECT_EQ(t.header, 100061u);
    // 28 is a key of table B, so the lookup in A must fail; 0xFFFFFFFF is in neither table.
    EXPECT_FALSE(ActMotdRotationA(28, &t));
    EXPECT_FALSE(ActMotdRotationB(0xFFFFFFFF, &t));
}

} // namespace actmotdtest
} // namespace

// ---------------------------------------------------------------------------------------------
// The panel

namespace {
namespace actmotdpaneltest {

using acttest::s_act;

struct Section {
    std::u16string name, exact, partial, header, text;
};
// The members up to rotationB feed the panel, while clicks and urls record what it did. A rotation
// key of 0 is in neither table, so the defaults add no weekly entry.
struct MotdState {
    uint32_t status = 0;
    uint32_t territory = 0;
    bool file = true;
    std::vector<Section> sections;
    int64_t now = 0;
    uint32_t rotationA = 0, rotationB = 0;
    uint32_t clicks = 0;
    std::vector<std::u16string> urls;
};
// A global, because ActMotdProcs holds plain function pointers and a lambda that captures a
// fixture does not convert to one.
MotdState s_motd;

void Set(HProfile p, const std::u16string& section, const char16_t* key, const std::u16string& v) {
    // An empty value leaves the key out, so the panel's own default for a missing key is used.
    if (!v.empty())
        ProfileSetString(p, section.c_str(), key, v.c_str());
}

// The lambdas read s_motd when called, so a changed value reaches the panel's next build without
// another install.
const ActMotdProcs PROCS = {
    .AuthStatus =
        [](uint32_t* territory) {
            *territory = s_motd.territory;
            return s_motd.status;
        },
    .OpenFile = []() -> HProfile {
        if (!s_motd.file)
            return nullptr;
        // Each call makes a new profile, because the panel closes the one it receives.
        HProfile p = ProfileCreate();
        for (const Section& s : s_motd.sections) {
            // A section with no values still exists.
            ProfileSetString(p, s.name.c_str(), u"name", s.name.c_str());
            Set(p, s.name, u"exact", s.exact);
            Set(p, s.name, u"partial", s.partial);
            Set(p, s.name, u"header", s.header);
            Set(p, s.name, u"text", s.text);
        }
        return p;
    },
    .Now = [] { return s_motd.now; },
    .RotationA = [] { return s_motd.rotationA; },
    .RotationB = [] { return s_motd.rotationB; },
    .PlayClick = [] { ++s_motd.clicks; },
    .LaunchUrl = [](const char16_t* url) { s_motd.urls.push_back(url); },
};

// Builds the coded string that the panel makes for a literal; the 8 has to equal its TEXT_LITERAL.
// Tests compare coded strings and need no decoded text.
std::u16string Literal(const std::u16string& text) {
    return TextEncode(8, TEXT_PARAM_LITERAL1, text.c_str(), 0u);
}
std::u16string Id(uint32_t id) {
    return TextEncodeId(id);
}

class ActMotdPanelTest : public acttest::ActTest {
  protected:
    void SetUp() override {
        ActTest::SetUp();
        CtlMarkupTokensInit();
        // A fresh state keeps sections, clicks and addresses of one test out of the next.
        s_motd = MotdState{};
        s_motd.now = actmotdtest::Utc(2026, 5, 20, 0); // no dated window
        ActMotdInstall(&PROCS);
    }
    void TearDown() override {
        // The real procs go back before the base class tears down, so nothing after this test
        // reads s_motd through the panel.
        ActMotdInstall(nullptr);
        ActTest::TearDown();
    }
    // m_panel names the latest panel, so a test that opens another destroys the first one before.
    uint32_t Open() {
        m_panel = Ctl(ActMotdProc, 0, 0, 0, 400, 500);
        FrameLayoutRun();
        return m_panel;
    }
    // Asked for anew each time, because a rebuild replaces the view's page and an id kept from
    // before would be stale.
    uint32_t List() const {
        return CtlViewGetPage(FrameGetChild(m_panel, ACT_MOTD_CHILD_LIST));
    }
    // The code is the entry's position: the panel numbers its entries 0, 1, 2 as it adds them.
    uint32_t Entry(uint32_t code) const { return CtlFrameListGetItemFrameId(List(), code); }
    static std::u16string CodedOf(uint32_t text) {
        CArray<char16_t> out;
        FrameSendMsg(text, CTL_TEXTML_MSG_GET_CODED_TEXT, nullptr, &out);
        return out.Count() ? std::u16string(out.Ptr()) : std::u16string();
    }
    // Per entry in list order: its coded header and whether its body shows.
    std::vector<std::pair<std::u16string, bool>> Entries() const {
        std::vector<std::pair<std::u16string, bool>> entries;
        for (const uint32_t code : ctltest::FrameListCodes(List())) {
            const uint32_t entry = Entry(code);
            entries.emplace_back(CodedOf(FrameGetChild(entry, ACT_MOTD_ENTRY_CHILD_HEADER)),
                                 FrameIsShown(FrameGetChild(entry, ACT_MOTD_ENTRY_CHILD_BODY)));
        }
        return entries;
    }
    std::vector<std::u16string> Headers() const {
        std::vector<std::u16string> headers;
        for (const auto& e : Entries())
            headers.push_back(e.first);
        return headers;
    }
    static bool Checked(uint32_t button) {
        uint32_t checked = 0;
        FrameSendMsg(button, CTLBTN_MSG_GET_CHECKED, nullptr, &checked);
        return checked != 0;
    }
    // Broadcast rather than sent to the panel, so this also covers the panel's registration for
    // the message.
    static void AppMsg(uint32_t code) {
        FrameMsgAppMsg msg{code, 0, 0, nullptr};
        IFrameBroadcast(FRAME_MSG_APP_MSG, &msg, nullptr);
        FrameLayoutRun();
    }

    uint32_t m_panel = 0;
};

TEST_F(ActMotdPanelTest, SectionsShowByRegionAndLanguage) {
    // ChatFilter sets no condition and would show if its name were not skipped. Bad fits an
    // English player by its exact list, but its partial list has an unknown token, which drops the
    // whole section.
    s_motd.sections = {
        {u"ChatFilter", u"", u"", u"filter", u""},
        {u"All", u"", u"", u"all", u"for everyone"},
        {u"English", u"LangEnglish", u"", u"english", u""},
        {u"EuropeGerman", u"LocEurope LangGerman", u"", u"europe german", u""},
        {u"Bad", u"LangEnglish", u"LangKlingon", u"bad", u""},
        {u"KoreaOrEurope", u"", u"LocKorea LocEurope", u"korea or europe", u""},
    };
    // For territory 2 and language 3 the mask is 0x40008. It contains the exact 0x40008 of
    // EuropeGerman and shares 0x40000 with the partial 0x60000 of KoreaOrEurope, while English
    // needs 0x1 and fails.
    const struct {
        uint32_t territory, language;
        std::vector<std::u16string> headers;
    } cases[] = {
        {0, 0, {u"all", u"english"}},
        {2, 3, {u"all", u"europe german", u"korea or europe"}},
        {1, 1, {u"all", u"korea or europe"}},
        // A territory the server does not know counts as America.
        {0xFFFFFFFF, 0, {u"all", u"english"}},
    };
    for (const auto& c : cases) {
        s_motd.territory = c.territory;
        s_act.language = c.language;
        Open();
        std::vector<std::u16string> want;
        for (const auto& h : c.headers)
            want.push_back(Literal(h));
        EXPECT_EQ(Headers(), want) << c.territory;
        // Only the first entry starts open.
        const auto entries = Entries();
        for (size_t i = 0; i < entries.size(); ++i)
            EXPECT_EQ(entries[i].second, i == 0) << c.territory << " " << i;
        FrameDestroy(m_panel);
    }
}

TEST_F(ActMotdPanelTest, DatedAndWeeklyEntriesFollowTheFile) {
    s_motd.sections = {{u"All", u"", u"", u"all", u""}};
    // This moment lies in the window from 12 December into January, and 24 and 28 are keys of
    // tables A and B. So each source gives one entry, and the order of the sources shows.
    s_motd.now = actmotdtest::Utc(2026, 12, 31, 12);
    s_motd.rotationA = 24;
    s_motd.rotationB = 28;
    Open();
    EXPECT_EQ(Headers(), (std::vector<std::u16string>{Literal(u"all"), Id(99859), Id(100075),
                                                      Id(100057)}));
    // Code 1 is the dated entry, right after the one from the file; its body has to come from the
    // same pair as header 99859.
    const uint32_t body = FrameGetChild(Entry(1), ACT_MOTD_ENTRY_CHILD_BODY);
    EXPECT_EQ(CodedOf(body), Id(99860));
    FrameDestroy(m_panel);
    // Without a file the others still show, the first of them open.
    s_motd.file = false;
    Open();
    const auto entries = Entries();
    // An ASSERT, because the lines below index into the vector.
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].first, Id(99859));
    EXPECT_TRUE(entries[0].second);
}

TEST_F(ActMotdPanelTest, NothingToShowLeavesThePanelInvisible) {
    s_motd.rotationA = 28; // a key of the other rotation only
    Open();
    EXPECT_TRUE(Entries().empty());
    // With no entry added, Build returns before its fade to 1.
    EXPECT_EQ(FrameGetOpacity(m_panel), 0.0f);
    FrameDestroy(m_panel);
    // While no session is ready nothing is built, whatever would apply.
    s_motd.status = 0xFFFFFFFF;
    s_motd.sections = {{u"All", u"", u"", u"all", u""}};
    Open();
    EXPECT_TRUE(Entries().empty());
    EXPECT_EQ(FrameGetOpacity(m_panel), 0.0f);
}

TEST_F(ActMotdPanelTest, RebuildsOnNewsTerritoryAndLanguage) {
    s_motd.sections = {{u"English", u"LangEnglish", u"", u"english", u""},
                       {u"Korea", u"LocKorea", u"", u"korea", u""}};
    Open();
    EXPECT_EQ(Headers(), std::vector<std::u16string>{Literal(u"english")});
    // The mask now has 0x20000, the bit Korea requires. English sets no territory and stays.
    s_motd.territory = 1;
    AppMsg(10);
    EXPECT_EQ(Headers(), (std::vector<std::u16string>{Literal(u"english"), Literal(u"korea")}));
    // The panel ignores the message's content and asks the services for the language, so s_act has
    // to change before the broadcast. English then drops out, while Korea sets no language and
    // stays.
    s_act.language = 1;
    FrameMsgLanguage language{1, 0};
    IFrameBroadcast(FRAME_MSG_LANGUAGE, &language, nullptr);
    FrameLayoutRun();
    EXPECT_EQ(Headers(), std::vector<std::u16string>{Literal(u"korea")});
    s_motd.sections.push_back({u"New", u"", u"", u"new", u""});
    AppMsg(51);
    EXPECT_EQ(Headers(), (std::vector<std::u16string>{Literal(u"korea"), Literal(u"new")}));
    // Other application messages change nothing.
    s_motd.sections.clear();
    AppMsg(52);
    EXPECT_EQ(Headers().size(), 2u);
}

TEST_F(ActMotdPanelTest, ButtonAndHeaderToggleTheBody) {
    s_motd.sections = {{u"A", u"", u"", u"first", u"one line"},
                       {u"B", u"", u"", u"second", u"two"}};
    Open();
    // The second entry is used because it starts closed.
    const uint32_t entry = Entry(1);
    const uint32_t button = FrameGetChild(entry, ACT_MOTD_ENTRY_CHILD_BUTTON);
    const uint32_t header = FrameGetChild(entry, ACT_MOTD_ENTRY_CHILD_HEADER);
    const uint32_t body = FrameGetChild(entry, ACT_MOTD_ENTRY_CHILD_BODY);
    const float closed = FrameMeasure(entry, Coord2f{400, 0}).y;
    // The steps build on each other: open is the state after all rows so far. The last two rows
    // must leave it unchanged.
    const struct {
        uint32_t child, notify;
        bool open;
    } steps[] = {
        {button, FRAME_NOTIFY_MOUSE_DOWN, true},
        {header, FRAME_NOTIFY_MOUSE_DOWN, false},
        {header, CTL_TEXTML_NOTIFY_ANCHOR_CLICK, true},
        {button, CTLBTN_NOTIFY_CLICK, true}, // the button's own click is not a toggle
        {body, FRAME_NOTIFY_MOUSE_DOWN, true},
    };
    uint32_t clicks = 0;
    for (const auto& s : steps) {
        IFrameNotify(IFrameFromId(s.child), s.notify, nullptr, nullptr);
        FrameLayoutRun();
        // The first three steps toggle and play the click, so the count ends at 3.
        if (s.child != body && s.notify != CTLBTN_NOTIFY_CLICK)
            ++clicks;
        EXPECT_EQ(s_motd.clicks, clicks);
        EXPECT_EQ(FrameIsShown(body), s.open);
        EXPECT_EQ(Checked(button), s.open);
        const float height = FrameMeasure(entry, Coord2f{400, 0}).y;
        // Opening adds the body's height and a margin of 10, so growth of more than 10 shows that
        // the body itself was counted.
        if (s.open)
            EXPECT_GT(height, closed + 10);
        else
            EXPECT_EQ(height, closed);
    }
}

TEST_F(ActMotdPanelTest, LinksOpenTheirAddress) {
    s_motd.sections = {{u"A", u"", u"", u"news", u"see <a=3>www.example.com</a>"}};
    Open();
    const uint32_t body = FrameGetChild(Entry(0), ACT_MOTD_ENTRY_CHILD_BODY);
    const uint32_t anchor = FrameGetChild(body, CTL_TEXTML_CHILD_ANCHOR);
    ASSERT_NE(anchor, 0u);
    // Clicks the anchor's own frame, so the whole way through the body's notification to the entry
    // is covered.
    FrameSendMsg(anchor, CTL_TEXTBTN_MSG_CLICK, nullptr, nullptr);
    EXPECT_EQ(s_motd.urls, std::vector<std::u16string>{u"www.example.com"});
    // An anchor the body does not have opens nothing.
    IFrameNotify(IFrameFromId(body), CTL_TEXTML_NOTIFY_ANCHOR_CLICK,
                 reinterpret_cast<void*>(uintptr_t(9)), nullptr);
    EXPECT_EQ(s_motd.urls.size(), 1u);
}

TEST_F(ActMotdPanelTest, ALinksParameterComesBeforeItsText) {
    // The first link has a parameter and a visible text that is no address, so the parameter must
    // win. The second has no parameter and falls back on its text.
    const struct {
        const char16_t* body;
        std::u16string url;
    } cases[] = {
        {u"see <a=3 text=www.example.com/news>the news</a>", u"www.example.com/news"},
        {u"see <a=3>www.example.com</a>", u"www.example.com"},
    };
    for (const auto& c : cases) {
        // Emptied for each case, because the check below compares the whole list.
        s_motd.urls.clear();
        s_motd.sections = {{u"A", u"", u"", u"news", c.body}};
        Open();
        const uint32_t body = FrameGetChild(Entry(0), ACT_MOTD_ENTRY_CHILD_BODY);
        const uint32_t anchor = FrameGetChild(body, CTL_TEXTML_CHILD_ANCHOR);
        ASSERT_NE(anchor, 0u);
        FrameSendMsg(anchor, CTL_TEXTBTN_MSG_CLICK, nullptr, nullptr);
        EXPECT_EQ(s_motd.urls, std::vector<std::u16string>{c.url});
        FrameDestroy(m_panel);
    }
}

} // namespace actmotdpaneltest
} // namespace
