/*
 * Checks the picture and tooltip that vendor image buttons give to a value. The picture indexes
 * and tips come straight from the mapping functions, with item type names supplied by a substitute
 * that the fixture installs before each test and removes afterwards. The drawing test builds real
 * button frames, sets their value by message and compares the image indexes recorded while
 * drawing.
 */
#include "ui/game/items/vendor/vnprofessionbutton.h"

#include "event/frame/frameapi.h"
#include "text/coded.h"
#include "ui/game/items/vendor/vnunlockitem.h"

#include "ui/controls/uictledit_test_util.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {
namespace vnimagebuttontest {

// Wraps the name a second time, since the expected tip nests coded text inside coded text.
std::u16string TypePart(uint32_t name) {
    const std::u16string n = TextEncodeId(name);
    return TextEncode(54505, TEXT_PARAM_CODED1, n.c_str(), 0);
}
std::u16string TypeParts(uint32_t a, uint32_t b) {
    const std::u16string x = TypePart(a), y = TypePart(b);
    return TextEncode(54506, TEXT_PARAM_CODED1, x.c_str(), TEXT_PARAM_CODED1 + 1, y.c_str(), 0);
}
// Type 7 has one name, type 9 none, the rest two.
uint32_t TypeName(uint32_t type, uint32_t flags) {
    // Type 7 loses its name for flags 0x100000 alone, so one of its two parts remains.
    if (type == 9 || (type == 7 && flags == 0x100000))
        return 100298;
    // Type 5 gives 1051 for flags 0x10000 and 1052 for others, so a test can tell which part came
    // first.
    return 1000 + type * 10 + (flags == 0x10000 ? 1 : 2);
}

class VnImageButtonTest : public uiskintest::UiCtlTextTest {
  protected:
    void SetUp() override {
        UiCtlTextTest::SetUp();
        VnUnlockItemTypeInstall(TypeName);
    }
    void TearDown() override {
        VnUnlockItemTypeInstall(nullptr);
        UiCtlTextTest::TearDown();
    }
};

} // namespace vnimagebuttontest
} // namespace

using namespace vnimagebuttontest;

TEST(VnImageButtonImages, ValuesPickTheirPictures) {
    const uint32_t professions[][2] = {{1, 0},  {2, 2},   {3, 10}, {4, 8},  {5, 4},   {6, 6},
                                       {7, 12}, {8, 14},  {9, 18}, {10, 16}, {0, 20}, {11, 20},
                                       {12, 20}, {999, 20}};
    for (const auto& p : professions)
        EXPECT_EQ(VnProfessionImageIndex(p[0]), p[1]) << p[0];
    // Types 1, 46 and UINT32_MAX share index 24, for which the button draws nothing.
    const uint32_t types[][2] = {{0, 0},   {27, 2},  {2, 4},   {15, 6},  {5, 8},  {26, 10},
                                 {32, 12}, {35, 14}, {36, 16}, {40, 18}, {12, 20}, {22, 22},
                                 {1, 24},  {46, 24}, {UINT32_MAX, 24}};
    for (const auto& t : types)
        EXPECT_EQ(VnUnlockItemTypeImageIndex(t[0]), t[1]) << t[0];
}

TEST_F(VnImageButtonTest, ItemTypeTipsJoinTheTypesNames) {
    // TypeName would give 1401 or 1402 for type 40, so this fixed id shows that the tip does not
    // come from the installed function; the same goes for type 12.
    EXPECT_EQ(VnUnlockItemTypeTip(40), TypePart(39906));
    EXPECT_EQ(VnUnlockItemTypeTip(12), TypeParts(39659, 39661));
    EXPECT_EQ(VnUnlockItemTypeTip(5), TypeParts(1051, 1052));
    EXPECT_EQ(VnUnlockItemTypeTip(0), TypeParts(1002, 1001)) << "type 0 reads the other way";
    EXPECT_EQ(VnUnlockItemTypeTip(7), TypePart(1071));
    EXPECT_EQ(VnUnlockItemTypeTip(9), u"");
    EXPECT_EQ(VnUnlockItemTypeTip(VN_UNLOCK_ITEM_TYPES), u"");
}

TEST_F(VnImageButtonTest, ButtonsDrawOnlyPicturesTheArtHolds) {
    struct Case {
        FrameProc proc;
        uint32_t value; // 0xFFFFFFFF: the value the button starts with
        std::vector<uint32_t> images;
    } cases[] = {
        {VnUnlockItemTypeButtonProc, 0xFFFFFFFF, {}}, // no item type yet: no picture
        {VnUnlockItemTypeButtonProc, 1, {}},          // a type the art has no picture of
        {VnUnlockItemTypeButtonProc, 22, {22}},
        {VnProfessionButtonProc, 0xFFFFFFFF, {20}},
        {VnProfessionButtonProc, 10, {16}},
    };
    for (const Case& c : cases) {
        const uint32_t b = Ctl(c.proc, 0, 0, 0, 32, 32);
        if (c.value != 0xFFFFFFFF)
            FrameSendMsg(b, VN_IMAGE_BUTTON_MSG_SET_VALUE,
                         reinterpret_cast<void*>(uintptr_t(c.value)), nullptr);
        // Forgets the images recorded so far, so that the comparison sees this one drawing.
        uiskintest::s_images.clear();
        Draw(b, 1, 32, 32);
        EXPECT_EQ(uiskintest::s_images, c.images) << c.value;
        FrameDestroy(b);
    }
}
