/*
 * Tests of both link buttons through real frames and messages. A listener frame records the URL of
 * each open request in a shared list; a test clicks a button and compares the list with a URL made
 * by the same builder functions. The URL language and the installed mission lookup outlive a
 * single test, so the fixture puts both back.
 */
#include "ui/controls/uictllink.h"

#include "base/rtl/prop.h"
#include "base/util/url.h"
#include "controls/ctltextbtn.h"
#include "event/frame/frametooltip.h"
#include "text/coded.h"
#include "ui/controls/uictl_test_util.h"
#include "ui/root/uiroot.h"

#include <string>
#include <vector>

namespace {
namespace uilinktest {

// Shared because the listener is a plain procedure without access to the fixture. It must be
// emptied before a click whose result is checked.
std::vector<std::string> s_urls;

// The URL is copied into a string, so the record does not depend on the message's memory. The
// message still goes on to the base procedure.
int UrlListenerProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    if (hdr->msgId == UI_MSG_OPEN_URL)
        s_urls.push_back(static_cast<const UiMsgUrl*>(p1)->url);
    return FrameCallBaseProc(hdr, p1, p2);
}

// Follows the language set at the time of the call, so a test must choose its language before it
// works out the expected URL.
std::string DefaultUrl(uint32_t urlId) {
    char url[URL_OPEN_CHARS];
    UrlBuildDefault(urlId, sizeof url, url);
    return url;
}

class UiCtlUrlTest : public uiskintest::UiCtlTextSkinTest {
  protected:
    // The base fixture is set up before the listener frame is made. The list is emptied too, since
    // it would otherwise carry over from the previous test.
    void SetUp() override {
        UiCtlTextSkinTest::SetUp();
        s_urls.clear();
        m_listener = FrameCreate(0, 0, 77, UrlListenerProc, nullptr, nullptr);
        FrameRegisterMsg(m_listener, UI_MSG_OPEN_URL);
    }
    void TearDown() override {
        UiWebLinkInstall(nullptr); // also after a failed assertion
        UrlSetLanguage(0);
        UiCtlTextSkinTest::TearDown();
    }
    // The index is passed as the pointer value, as UiCtlUrlProc expects. Each call takes a new
    // child code, because the loop in the click test makes several buttons without destroying the
    // earlier ones.
    uint32_t Button(uintptr_t index) {
        return Ctl(UiCtlUrlProc, 0, 0, 0, 100, 20, reinterpret_cast<void*>(index), ++m_code);
    }
    uint32_t m_listener = 0;
    uint32_t m_code = 0;
};

} // namespace uilinktest
} // namespace

using namespace uilinktest;

TEST(UiCtlUrlTable, PagesMatchTheirUrlAndCaption) {
    struct Case {
        uint32_t index, urlId, textId;
    };
    // Written out by hand instead of read from the table, with the first and last page and the
    // places where the url ids jump, so a shifted entry shows up.
    const Case cases[] = {{0, 26, 40153},  {7, 33, 89069},  {11, 4, 12},     {12, 8, 31412},
                          {13, 17, 59044}, {14, 40, 87515}, {24, 50, 87524}, {25, 51, 87523}};
    for (const Case& c : cases) {
        uint32_t url = 0, text = 0;
        ASSERT_TRUE(UiCtlUrlGetPage(c.index, &url, &text)) << c.index;
        EXPECT_EQ(url, c.urlId) << c.index;
        EXPECT_EQ(text, c.textId) << c.index;
    }
    // Covers the whole table: an entry left out would have url id 0 and fail here. The null text
    // pointer also checks that an output may be omitted.
    for (uint32_t i = 0; i < UI_URL_PAGES; ++i) {
        uint32_t url = 0;
        UiCtlUrlGetPage(i, &url, nullptr);
        EXPECT_TRUE(url > URL_ID_NONE && url < URL_IDS) << i;
    }
    // UI_URL_PAGES is the first index past the end, and it must be refused even with nothing to
    // write.
    EXPECT_FALSE(UiCtlUrlGetPage(UI_URL_PAGES, nullptr, nullptr));
}

TEST_F(UiCtlUrlTest, ClickOpensThePageOfTheCurrentIndex) {
    UrlSetLanguage(0);
    struct Case {
        const char* what;
        uintptr_t created;
        bool setPage;
        uintptr_t page;
        uint32_t urlId; // 0: nothing opens
    };
    // Page 26 is the first bad one, so that button must still open url 29 of page 3. Index 400 has
    // no earlier page to fall back on, so a click opens nothing.
    const Case cases[] = {
        {"created", 3, false, 0, 29},
        {"page changed", 3, true, 12, 8},
        {"bad page keeps the old one", 3, true, 26, 29},
        {"created with a bad index", 400, false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const uint32_t id = Button(c.created);
        if (c.setPage)
            FrameSendMsg(id, UI_URL_MSG_SET_PAGE, reinterpret_cast<void*>(c.page), nullptr);
        // Emptied right before the click, so that the comparison sees this click's request alone.
        // Comparing the whole list also catches a page opened twice.
        s_urls.clear();
        FrameSendMsg(id, CTL_TEXTBTN_MSG_CLICK, nullptr, nullptr);
        if (c.urlId)
            EXPECT_EQ(s_urls, (std::vector<std::string>{DefaultUrl(c.urlId)}));
        else
            EXPECT_TRUE(s_urls.empty());
    }
}

namespace {
namespace uilinktest {

bool MissionType(uint32_t mission, uint32_t* type) {
    *type = mission == 30 ? 2 : 1;
    return mission != 31;
}
constexpr UiWebLinkProcs s_linkProcs = {.missionGetType = MissionType};

// The page name goes in as it should appear in the URL, already escaped. The tests therefore pin
// down the page name, while the rest comes from the same builder the control uses.
std::string WikiUrl(const char* page) {
    char url[URL_OPEN_CHARS];
    UrlBuild(URL_ID_WIKI_SEARCH, page, sizeof url, url);
    return url;
}

} // namespace uilinktest
} // namespace

TEST_F(UiCtlUrlTest, WebLinksOpenTheWikiPageOfTheirObject) {
    UrlSetLanguage(0);
    UiWebLinkInstall(&s_linkProcs);
    struct Case {
        const char* what;
        uint32_t msgId;
        uintptr_t p1;
        const char16_t* guild;
        UiWebLinkMap map;
        std::string url; // what a click opens afterwards
    };
    const std::string start = DefaultUrl(4);
    // The rows run in order on one control, and each starts from the link the previous one left. A
    // refused row therefore expects the URL of the row before: quest 1440 is the first out of
    // range and must still open "Ref:Quest_12". Moving a row means checking its neighbours.
    const Case cases[] = {
        {"default", 0, 0, nullptr, {}, start},
        {"quest", UI_WEBLINK_MSG_SET_QUEST, 12, nullptr, {}, WikiUrl("Ref:Quest_12")},
        {"quest out of range keeps the link",
         UI_WEBLINK_MSG_SET_QUEST,
         1440,
         nullptr,
         {},
         WikiUrl("Ref:Quest_12")},
        {"url id", UI_WEBLINK_MSG_SET_URL, 51, nullptr, {}, DefaultUrl(51)},
        {"url id 0 refused", UI_WEBLINK_MSG_SET_URL, 0, nullptr, {}, DefaultUrl(51)},
        {"guild",
         UI_WEBLINK_MSG_SET_GUILD,
         0,
         u"The K\u00f6nigs",
         {},
         WikiUrl("Guild:The_K%C3%B6nigs")},
        {"empty guild refused",
         UI_WEBLINK_MSG_SET_GUILD,
         0,
         u"",
         {},
         WikiUrl("Guild:The_K%C3%B6nigs")},
        {"outpost", UI_WEBLINK_MSG_SET_MAP, 0, nullptr, {30, 0}, WikiUrl("Ref:Outpost_30")},
        {"explorable", UI_WEBLINK_MSG_SET_MAP, 0, nullptr, {30, 1}, WikiUrl("Ref:Explorable_30")},
        {"mission", UI_WEBLINK_MSG_SET_MAP, 0, nullptr, {29, 1}, WikiUrl("Ref:Mission_29")},
        {"unknown mission", UI_WEBLINK_MSG_SET_MAP, 0, nullptr, {31, 1}, WikiUrl("Ref:Mission_31")},
        {"bad map kind", UI_WEBLINK_MSG_SET_MAP, 0, nullptr, {29, 2}, WikiUrl("Ref:Mission_31")},
        {"skill", UI_WEBLINK_MSG_SET_SKILL, 3432, nullptr, {}, WikiUrl("Ref:Skill_3432")},
        {"profession",
         UI_WEBLINK_MSG_SET_PROFESSION,
         10,
         nullptr,
         {},
         WikiUrl("Ref:Skills_for_profession_10")},
        {"profession out of range",
         UI_WEBLINK_MSG_SET_PROFESSION,
         11,
         nullptr,
         {},
         WikiUrl("Ref:Skills_for_profession_10")},
    };
    const uint32_t id = Ctl(UiCtlWebLinkProc, 0, 0, 0, 100, 20, nullptr, 60);
    const uint32_t button = FrameGetChild(id, 0);
    ASSERT_NE(button, 0u);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        void* p1 = reinterpret_cast<void*>(c.p1);
        // A local copy, because the case is const and the message takes a plain pointer. It lives
        // until after the message has been sent.
        UiWebLinkMap map = c.map;
        if (c.msgId == UI_WEBLINK_MSG_SET_GUILD)
            p1 = const_cast<char16_t*>(c.guild);
        else if (c.msgId == UI_WEBLINK_MSG_SET_MAP)
            p1 = &map;
        // Message id 0 sends nothing, so the first row clicks the link as it was created.
        if (c.msgId)
            FrameSendMsg(id, c.msgId, p1, nullptr);
        s_urls.clear();
        // The click goes to the child button, so the test also covers the notification from the
        // button to the control.
        FrameSendMsg(button, CTL_TEXTBTN_MSG_CLICK, nullptr, nullptr);
        EXPECT_EQ(s_urls, (std::vector<std::string>{c.url}));
    }
    uint32_t available = 0;
    FrameSendMsg(id, UI_WEBLINK_MSG_GET_AVAILABLE, &available, nullptr);
    EXPECT_EQ(available, 1u);
    UiWebLinkInstall(nullptr);
}

namespace {
namespace uilinktest {

// The literal text of the button's tooltip, or "<none>". The tooltip must be a whole coded
// string, which the text system decodes: string 8 ("%str1%") with the text as its literal.
std::string TooltipText(uint32_t button) {
    // Read from the child button and not from the control, because SetTooltip attaches the tip
    // there.
    const FrameTipRecord* tip = IFrameTipRecord(IFrameFromId(button));
    if (!tip || !tip->createParam)
        return "<none>";
    const auto* coded = static_cast<const char16_t*>(tip->createParam);
    if (!TextValidateCoded(coded))
        return "<not a coded string>";
    // Checks the pair SetTooltip encodes: the id of the string, then the mark of its first literal
    // parameter. A bare address without them would not be a whole coded string.
    if (coded[0] != 0x100 + 8 || coded[1] != 0x100 + TEXT_PARAM_LITERAL1)
        return "<not literal>";
    std::string text;
    // The literal runs from the third unit to the first terminator. Narrowing to char is exact for
    // ASCII only, which is enough for the addresses used here.
    for (const char16_t* c = coded + 2; *c != TERM_INTERMEDIATE && *c != TERM_FINAL; ++c)
        text.push_back(char(*c));
    return text;
}

} // namespace uilinktest
} // namespace

TEST_F(UiCtlUrlTest, WebLinkTooltipShowsTheAddressWithoutItsSchemeAndFollowsTheLanguage) {
    UrlSetLanguage(0);
    struct Case {
        const char* what;
        uint32_t msgId;
        uintptr_t p1;
        int language;
        std::string tooltip;
    };
    // The rows share one control and build on each other. In the second no message is sent, so
    // only the language broadcast can have changed the tooltip. Quest 5000 is above the limit of
    // 1440, so the wiki host from the row before must remain.
    const Case cases[] = {
        {"created: the site's page", 0, 0, 0, "www.quillvane.example/en"},
        {"language changed", 0, 0, 3, "www.quillvane.example/de"},
        {"a wiki page shows only the host", UI_WEBLINK_MSG_SET_QUEST, 12, 3,
         "wiki.quillvane.example"},
        {"a refused value keeps the tooltip", UI_WEBLINK_MSG_SET_QUEST, 5000, 3,
         "wiki.quillvane.example"},
        {"back to a site page", UI_WEBLINK_MSG_SET_URL, 4, 0, "www.quillvane.example/en"},
    };
    const uint32_t id = Ctl(UiCtlWebLinkProc, 0, 0, 0, 100, 20, nullptr, 61);
    const uint32_t button = FrameGetChild(id, 0);
    ASSERT_NE(button, 0u);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.msgId)
            FrameSendMsg(id, c.msgId, reinterpret_cast<void*>(c.p1), nullptr);
        // The language must change before the broadcast, because the control rebuilds its URL
        // while handling that message and would otherwise show the old language.
        UrlSetLanguage(c.language);
        FrameMsgLanguage language{uint32_t(c.language), 0};
        IFrameBroadcast(FRAME_MSG_LANGUAGE, &language, nullptr);
        EXPECT_EQ(TooltipText(button), c.tooltip);
    }
    UrlSetLanguage(0);
}
