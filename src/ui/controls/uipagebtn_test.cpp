#include "ui/controls/uipagebtn.h"

#include "controls/ctlbutton.h"
#include "event/frame/frameapi.h"
#include "text/coded.h"
#include "ui/controls/uictl_test_util.h"
#include "ui/controls/uictlbtn.h"

#include <string>
#include <vector>

namespace {
namespace uipagebtntest {

class UiPageBtnTest : public uiskintest::UiCtlSkinTest {
  protected:
    std::u16string Caption(uint32_t id) {
        const std::vector<ctltest::CtlDrawn> drawn = Draw(id, 1u << FRAME_TEXT_LAYER, 80, 30);
        return drawn.size() == 1 ? drawn[0].text : u"";
    }
    uint32_t m_code = 0;
};

// Each class is the game's framed button with its caption and the key its step answers: Escape
// for cancel and previous, Enter for next; one class looks the same on every page naming it.
TEST_F(UiPageBtnTest, ClassesGiveTheirCaptionStylesAndTheGameButton) {
    struct Case {
        const char* name;
        FrameProc proc;
        uint32_t key, caption;
    };
    const Case cases[] = {
        {"cancel", PageBtnCancelProc, CTLBTN_STYLE_CANCEL, 24},
        {"next", PageBtnNextProc, CTLBTN_STYLE_DEFAULT, 28},
        {"previous", PageBtnPrevProc, CTLBTN_STYLE_CANCEL, 27},
        {"checkout next", StoreBtnCheckoutNextProc, CTLBTN_STYLE_DEFAULT, 37736},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const uint32_t id = Ctl(c.proc, 0, 0, 0, 80, 30, nullptr, ++m_code);
        ASSERT_NE(id, 0u);
        EXPECT_TRUE(FrameHasClass(id, UiCtlBtnProc));
        const uint32_t keys = CTLBTN_STYLE_CANCEL | CTLBTN_STYLE_DEFAULT;
        EXPECT_EQ(FrameTestStyles(id, keys | UI_BTN_STYLE_FRAMED), c.key | UI_BTN_STYLE_FRAMED);
        // The caption: what a game button made with the coded text shows.
        const uint32_t plain = Ctl(UiCtlBtnProc, 0, 0, 0, 80, 30,
                                   const_cast<char16_t*>(TextEncodeId(c.caption)), ++m_code);
        EXPECT_EQ(Caption(id), Caption(plain));
        EXPECT_FALSE(Caption(id).empty());
    }
}

} // namespace uipagebtntest
} // namespace
