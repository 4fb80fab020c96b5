/*
 * Checks the page table and follows a button click through to the url that the UI is asked to
 * open. A listener frame registered for UI_MSG_OPEN_URL stores each address in s_urls, which the
 * click test compares with the address built from the expected url id. The fixture gives every
 * test its own property context and listener, and restores the previous context afterwards.
 */
#include "qv/ui/controls/uictllink.h"

#include "base/rtl/prop.h"
#include "base/services/url.h"
#include "engine/controls/ctltextbtn.h"
#include "engine/text/coded.h"
#include "qv/ui/controls/uictl_test_util.h"
#include "qv/ui/uiroot.h"

#include <string>
#include <vector>

namespace {
namespace uilinktest {

std::vector<std::string> s_urls;

int UrlListenerProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    // The address is copied into the list, and the message still goes on to the base class.
    if (hdr->msgId == UI_MSG_OPEN_URL)
        s_urls.push_back(static_cast<const UiMsgUrl*>(p1)->url);
    return FrameCallBaseProc(hdr, p1, p2);
}

// Lets the tests name url ids instead of spelling out addresses.
std::string DefaultUrl(uint32_t urlId) {
    char url[URL_OPEN_CHARS];
    UrlBuildDefault(urlId, sizeof url, url);
    return url;
}

class UiCtlUrlTest : public uiskintest::UiCtlSkinTest {
  protected:
    void SetUp() override {
        UiCtlSkinTest::SetUp();
        TextRegister();
        m_saved = PropContextGet();
        m_context = PropContextCreate(0);
        PropContextSet(m_context);
        s_urls.clear();
        m_listener = FrameCreate(0, 0, 77, UrlListenerProc, nullptr, nullptr);
        FrameRegisterMsg(m_listener, UI_MSG_OPEN_URL);
    }
    void TearDown() override {
        // The base teardown runs while the test's context is still current. The saved context is
        // then restored before this one is destroyed, so the current context is never a destroyed
        // one.
        UiCtlSkinTest::TearDown();
        PropContextSet(m_saved);
        PropContextDestroy(m_context);
    }
    uint32_t Button(uintptr_t index) {
        // Raising m_code gives each button a code of its own, since one test creates several.
        return Ctl(UiCtlUrlProc, 0, 0, 0, 100, 20, reinterpret_cast<void*>(index), ++m_code);
    }
    PropContext* m_saved = nullptr;
    PropContext* m_context = nullptr;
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
    const Case cases[] = {{0, 26, 40153},  {7, 33, 89069},  {11, 4, 12},     {12, 8, 31412},
                          {13, 17, 59044}, {14, 40, 87515}, {24, 50, 87524}, {25, 51, 87523}};
    for (const Case& c : cases) {
        uint32_t url = 0, text = 0;
        ASSERT_TRUE(UiCtlUrlGetPage(c.index, &url, &text)) << c.index;
        EXPECT_EQ(url, c.urlId) << c.index;
        EXPECT_EQ(text, c.textId) << c.index;
    }
    // Covers every row, including those not listed above, and also shows that the text id pointer
    // may be null.
    for (uint32_t i = 0; i < UI_URL_PAGES; ++i) {
        uint32_t url = 0;
        UiCtlUrlGetPage(i, &url, nullptr);
        EXPECT_TRUE(url > URL_ID_NONE && url < URL_IDS) << i;
    }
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
    // Index 3 holds url id 29 and index 12 holds 8. Index 26 equals UI_URL_PAGES, the first bad
    // one, so the button stays on page 3; index 400 leaves a new button with no page at all.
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
        // Cleared after the page change, so only the click can fill the list.
        s_urls.clear();
        FrameSendMsg(id, CTL_TEXTBTN_MSG_CLICK, nullptr, nullptr);
        if (c.urlId)
            EXPECT_EQ(s_urls, (std::vector<std::string>{DefaultUrl(c.urlId)}));
        else
            EXPECT_TRUE(s_urls.empty());
    }
}
