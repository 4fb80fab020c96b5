/*
 * Checks the vendor window and the shared page helpers with stub pages in place of real ones. The
 * VendorTest fixture installs a page table that leads to TestPageProc and a sound proc that
 * records paths; a test then sends announcements with Offer and reads what the stubs noted in the
 * file-level lists. Those lists outlive a test, so SetUp empties them before anything is
 * installed. The VendorText tests exercise plain lookups and need no frames.
 */
#include "ui/game/items/vendor/vendor.h"

#include "base/util/file.h"
#include "controls/ctlpage.h"
#include "event/frame/frameapi.h"
#include "game/char/chclinote.h"
#include "ui/controls/uictledit_test_util.h"
#include "ui/game/screen/gmfloat.h"
#include "ui/root/uiutil.h"

#include <map>
#include <string>
#include <vector>

namespace {
namespace vendortest {

// Has to differ from VENDOR_MSG_ADD_SERVICE, which is 70, because TestPageProc switches on both.
constexpr uint32_t MSG_TEST_EXIT = 90;

struct PageSeen {
    uint32_t service;
    uint32_t tabChanges;
};
std::vector<PageSeen> s_pagesMade;
std::map<uint32_t, size_t> s_pageIndex; // page frame -> its entry
std::vector<std::u16string> s_sounds;

// A page that notes its service and every tab change, and leaves on MSG_TEST_EXIT.
int TestPageProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE: {
        // At creation p1 points to the create parameter, not to the announcement itself, hence the
        // extra dereference.
        const auto* d = *static_cast<const VendorServiceDesc* const*>(p1);
        // Taken before the push, so size() is the index the new entry is about to get: 0 for the
        // first page.
        s_pageIndex[hdr->frameId] = s_pagesMade.size();
        s_pagesMade.push_back({uint32_t(d->service), 0});
        break;
    }
    case VENDOR_MSG_ADD_SERVICE:
        // A null p1 marks a tab change; an announcement would carry its description here.
        if (!p1)
            ++s_pagesMade[s_pageIndex[hdr->frameId]].tabChanges;
        return 0;
    case MSG_TEST_EXIT:
        // The parent is the page control, not the window, so this also exercises the wrapped
        // notification that OnNotify unpacks.
        FrameNotifyParent(hdr->frameId, VENDOR_PAGE_NOTIFY_EXIT, nullptr, nullptr);
        return 0;
    default:
        break;
    }
    return FrameCallBaseProc(hdr, p1, p2);
}

// Slots not set here stay null, which lets a test offer a known service that has no page.
VendorPageProcs TestPages() {
    VendorPageProcs p{};
    p.pages[CHAR_TRANSACTION_BUY] = TestPageProc;
    p.pages[CHAR_TRANSACTION_SELL] = TestPageProc;
    p.pages[7] = TestPageProc; // the service without a page keeps none
    return p;
}
const VendorPageProcs s_testPages = TestPages();

// Copies the path, so it can be compared after the call that passed it has returned.
HANDLE RecordSound(const char16_t* path, uint32_t) {
    s_sounds.emplace_back(path);
    return nullptr;
}
UiUtilProcs UtilTest() {
    UiUtilProcs p{};
    p.SndPlay = RecordSound;
    return p;
}
const UiUtilProcs s_utilTest = UtilTest();

class VendorTest : public uiskintest::UiCtlTextTest {
  protected:
    void SetUp() override {
        UiCtlTextTest::SetUp();
        s_pagesMade.clear();
        s_pageIndex.clear();
        s_sounds.clear();
        VendorPageProcsInstall(&s_testPages);
        UiUtilInstall(&s_utilTest);
    }
    // Undoes SetUp in reverse: the test's tables are taken out before the base fixture is torn
    // down.
    void TearDown() override {
        UiUtilInstall(nullptr);
        VendorPageProcsInstall(nullptr);
        UiCtlTextTest::TearDown();
    }
    // d ends with this call, so a page that kept the pointer beyond its creation would read a dead
    // object.
    static void Offer(uint32_t window, uintptr_t service) {
        VendorServiceDesc d = CharTransactionNotice(service, 44, 0, 0);
        FrameSendMsg(window, VENDOR_MSG_ADD_SERVICE, &d, nullptr);
    }
    // The code is the position in which the tab was added, starting at 0; a code without a page
    // gives 0.
    static uint32_t Page(uint32_t window, int32_t code) {
        return CtlPageGetPageFrame(FrameGetChild(window, VENDOR_CHILD_PAGES), code);
    }
};

} // namespace vendortest
} // namespace

using namespace vendortest;

// Covers codes 0 to 19, then 20 and the largest value, which lie past the table. Code 2 appears
// with three services because its text depends on the service.
TEST(VendorText, RefusalCodesNameTheirTexts) {
    struct Case {
        uint32_t service, code, text;
    } cases[] = {
        {1, 1, 58771},  {0, 2, 58770},  {8, 2, 1033},  {1, 2, 1084},   {5, 3, 1083},
        {1, 4, 1084},   {1, 5, 1085},   {1, 6, 1086},  {1, 7, 1088},   {1, 8, 1089},
        {1, 9, 1087},   {1, 10, 1055},  {1, 11, 1064}, {1, 12, 1035},  {1, 13, 1084},
        {1, 14, 1034},  {1, 15, 1091},  {1, 16, 1084}, {1, 17, 1090},  {1, 18, 1092},
        {1, 19, 1093},  {1, 0, 1084},   {1, 20, 1084}, {1, 0xFFFFFFFF, 1084},
    };
    for (const Case& c : cases)
        EXPECT_EQ(VnTransactionErrorText(c.service, c.code), c.text) << c.service << " " << c.code;
}

// The titles are written out again so that an entry added or dropped in the middle, which would
// shift the later tabs, is noticed. VENDOR_SERVICES itself is the first value that must be
// refused.
TEST(VendorText, PageTableHoldsEveryServiceTitle) {
    const uint32_t titles[VENDOR_SERVICES] = {58765, 964,  968,  972,  977,   980,
                                              1008,  100298, 1023, 1036, 1038, 1045,
                                              1049,  1056, 36206, 1071, 1077};
    for (uint32_t s = 0; s < VENDOR_SERVICES; ++s) {
        VendorPageRow row{};
        ASSERT_TRUE(VendorPageGet(s, &row));
        EXPECT_EQ(row.title, titles[s]) << s;
    }
    VendorPageRow row{};
    EXPECT_FALSE(VendorPageGet(VENDOR_SERVICES, &row));
}

TEST_F(VendorTest, AddsOnePagePerOfferedServiceInOrder) {
    const uint32_t window = Ctl(VendorFrameProc, 0, 0, 0, 400, 300);
    Offer(window, CHAR_TRANSACTION_SELL);
    Offer(window, CHAR_TRANSACTION_BUY);
    Offer(window, CHAR_TRANSACTION_BUY); // twice: two pages
    Offer(window, CHAR_TRANSACTION_GUILD_TABARD); // no test page for it
    Offer(window, 7);                      // the service that has no page
    // Needs a 64-bit uintptr_t. The low 32 bits are 0, a service number in its own right, so the
    // value has to be refused at full width.
    Offer(window, uintptr_t(1) << 40);     // not a service
    // An assertion rather than an expectation, because the next lines index the list. Of six
    // offers, sell, buy and buy again make pages.
    ASSERT_EQ(s_pagesMade.size(), 3u);
    EXPECT_EQ(s_pagesMade[0].service, uint32_t(CHAR_TRANSACTION_SELL));
    EXPECT_EQ(s_pagesMade[1].service, uint32_t(CHAR_TRANSACTION_BUY));
    for (int32_t code = 0; code < 3; ++code)
        EXPECT_NE(Page(window, code), 0u) << code;
    // Refused offers use up no code, so 3 is still free after the codes 0 to 2.
    EXPECT_EQ(Page(window, 3), 0u);

    // Without the test's pages, the service that names no transaction still gets none.
    VendorPageProcsInstall(nullptr);
    Offer(window, 7);
    EXPECT_EQ(s_pagesMade.size(), 3u);
    EXPECT_EQ(Page(window, 3), 0u);
}

TEST_F(VendorTest, TabChangeReachesEveryPageAndAPageExitClosesTheWindow) {
    const uint32_t window = Ctl(VendorFrameProc, 0, 0, 0, 400, 300);
    Offer(window, CHAR_TRANSACTION_BUY);
    Offer(window, CHAR_TRANSACTION_SELL);
    const uint32_t pages = FrameGetChild(window, VENDOR_CHILD_PAGES);
    // Built by hand with the page control's child code, which is what gets it past the first check
    // in OnNotify. The counts of 1 below also show that adding the tabs relayed no change to these
    // pages.
    FrameNotify tab{pages, VENDOR_CHILD_PAGES, CTL_PAGE_NOTIFY_SELECTED,
                    reinterpret_cast<void*>(uintptr_t(1)), nullptr};
    Deliver(window, FRAME_MSG_NOTIFY, &tab, nullptr);
    EXPECT_EQ(s_pagesMade[0].tabChanges, 1u);
    EXPECT_EQ(s_pagesMade[1].tabChanges, 1u);

    // A notification from anything but the page control is not acted on.
    FrameNotify stray{window, 5, CTL_PAGE_NOTIFY_SELECTED, nullptr, nullptr};
    // The notification id is that of a real tab change; the sender's code 5 is what makes the
    // window ignore it.
    Deliver(window, FRAME_MSG_NOTIFY, &stray, nullptr);
    EXPECT_EQ(s_pagesMade[0].tabChanges, 1u);

    // The hidden page's exit closes the whole window.
    FrameSendMsg(Page(window, 1), MSG_TEST_EXIT, nullptr, nullptr);
    // The request came from the second tab and travelled through the page control to the window.
    EXPECT_FALSE(FrameIsValid(window));
}

TEST_F(VendorTest, PageContractTakesOnlyItsOwnAwaitedResults) {
    // ISSUED and OTHER are separate bits, so the test can see that clearing one leaves the other.
    constexpr uint32_t ISSUED = 0x4, OTHER = 0x1, BOX = 30, SOUND = 144760;
    const uint32_t page = Ctl(ctltest::CtlTestParentProc, 0, 0, 0, 400, 300);
    uint32_t flags = OTHER;
    // Laid out as the handler reads it: the transaction, then the code, each as wide as a pointer.
    const uintptr_t refused[2] = {CHAR_TRANSACTION_BUY, 5};
    const uintptr_t otherService[2] = {CHAR_TRANSACTION_SELL, 5};
    // Nothing issued: a result of an earlier window is ignored.
    EXPECT_FALSE(VnPageOnTransactionFailed(page, CHAR_TRANSACTION_BUY, BOX, &flags, ISSUED,
                                           refused));
    EXPECT_EQ(FrameGetChild(page, BOX), 0u);
    flags |= ISSUED;
    EXPECT_FALSE(VnPageOnTransactionFailed(page, CHAR_TRANSACTION_BUY, BOX, &flags, ISSUED,
                                           otherService));
    EXPECT_FALSE(VnPageOnTransactionFailed(page, CHAR_TRANSACTION_BUY, BOX, &flags, ISSUED,
                                           nullptr));
    EXPECT_TRUE(VnPageOnTransactionFailed(page, CHAR_TRANSACTION_BUY, BOX, &flags, ISSUED,
                                          refused));
    // 0x5 without the issued bit 0x4 leaves 0x1.
    EXPECT_EQ(flags, OTHER);
    // Kept so that the next refusal can be shown to destroy this very box and not merely to add
    // another.
    const uint32_t first = FrameGetChild(page, BOX);
    EXPECT_NE(first, 0u);
    // A second refusal replaces the open box.
    flags |= ISSUED;
    EXPECT_TRUE(VnPageOnTransactionFailed(page, CHAR_TRANSACTION_BUY, BOX, &flags, ISSUED,
                                          refused));
    EXPECT_FALSE(FrameIsValid(first));
    EXPECT_NE(FrameGetChild(page, BOX), 0u);

    // One element is enough, since a completion is matched by its transaction alone.
    const uintptr_t done[1] = {CHAR_TRANSACTION_BUY};
    // The second refusal has cleared the bit again, so a completion finds nothing awaited.
    EXPECT_FALSE(VnPageOnTransactionDone(CHAR_TRANSACTION_BUY, &flags, ISSUED, SOUND, done));
    flags |= ISSUED;
    EXPECT_FALSE(
        VnPageOnTransactionDone(CHAR_TRANSACTION_SELL, &flags, ISSUED, SOUND, done));
    EXPECT_TRUE(VnPageOnTransactionDone(CHAR_TRANSACTION_BUY, &flags, ISSUED, SOUND, done));
    EXPECT_EQ(flags, OTHER);
    // One sound for three calls: the two that were turned down played nothing.
    ASSERT_EQ(s_sounds.size(), 1u);
    char16_t path[FILE_ID_PATH_CHARS];
    // The expected path comes from the same id conversion, so the test does not depend on how
    // paths are spelt.
    FileIdToPath(SOUND, path);
    EXPECT_EQ(s_sounds[0], path);
}

// Both dialog ids must lead to the same proc, so the window works alike whichever of them opens
// it.
TEST_F(VendorTest, TheGameScreenOpensTheVendorWindowForBothRows) {
    GmFloatProcsInstall(nullptr);
    EXPECT_EQ(GmFloatGetProcs().procs[DLG_VENDOR], VendorFrameProc);
    EXPECT_EQ(GmFloatGetProcs().procs[DLG_VENDOR_NPC], VendorFrameProc);
}
