/*
 * Tests the error boxes on three levels: the text id chosen for a code, the coded message built
 * from a whole error record, and the live box with its dialog, styles and answers. The first group
 * calls plain functions and needs no frames. The others run on a fixture that makes a parent
 * frame, records in a static list the answers that reach it, and destroys it afterwards. Most
 * tests walk a table of cases in one loop and print the case on failure. Expected messages are
 * built with the same text encoder and compared in coded form, so no readable text is involved.
 */
#include "ui/root/uierror.h"

#include "base/rtl/prop.h"
#include "base/rtl/time.h"
#include "controls/dialog/dlgmsg.h"
#include "event/frame/frameapi.h"
#include "text/coded.h"
#include "ui/account/msgdlgbtn.h"
#include "ui/controls/uictlbtn.h"
#include "ui/root/ui_test_util.h"
#include "ui/root/uistate.h"
#include "net/cli/gcaccount.h"
#include "net/cli/gcgame.h"
#include "net/cli/gcrequest.h"
#include "os/netaddr.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

TEST(UiErrorText, CodesMapToTheirMessages) {
    struct Case {
        uint32_t code, text, param10;
    };
    // Codes 0, 8 and 0xFFFFFFFF expect 1272, the text for a code that has none of its own. Code 8
    // gets its region message only from a whole record, in the log-in and name check tests below.
    const Case cases[] = {
        {3, 1262, 0},        {241, 1262, 0},  {5, 1258, 0}, {45, 1271, 0}, {128, 81872, 81862},
        {167, 31413, 31412}, {247, 99707, 0}, {0, 1272, 0}, {8, 1272, 0},  {0xFFFFFFFF, 1272, 0},
    };
    for (const Case& c : cases) {
        const UiErrorText text = UiErrorTextForCode(c.code);
        EXPECT_EQ(text.text, c.text) << c.code;
        EXPECT_EQ(text.param10, c.param10) << c.code;
    }
}

TEST(UiErrorText, KindsHaveTheirOwnMessagesForSomeCodes) {
    struct Case {
        uint32_t kind, code, text, param10;
    };
    // The same code can mean different things by kind: 68 gives 1269 for kind 18 but falls back to
    // 1272 for kind 16. Where a kind has no text for a code, the plain code's message is expected,
    // as for 29/5 with 1258 and the unknown kind in 99/70 with 1272.
    const Case cases[] = {
        {14, 225, 81873, 81864}, {14, 249, 1272, 0}, {16, 70, 1252, 0}, {18, 68, 1269, 0},
        {29, 33, 1291, 0},       {16, 68, 1272, 0},  {29, 5, 1258, 0},  {99, 70, 1272, 0},
    };
    for (const Case& c : cases) {
        const UiErrorText text = UiErrorTextForKind(c.kind, c.code);
        EXPECT_EQ(text.text, c.text) << c.kind << "/" << c.code;
        EXPECT_EQ(text.param10, c.param10) << c.kind << "/" << c.code;
    }
}

TEST(UiErrorText, BansCountWholeMinutesUpToPermanent) {
    struct Case {
        uint32_t seconds, kind, text, minutes;
    };
    // Minutes round up, so 61 seconds count as 2. The last timed ban is 8759 full minutes, 525540
    // seconds; one second more would round to 8760, where the permanent texts begin and the
    // minutes become 0. For 0xFFFFFFFF seconds, adding 59 before the division would wrap in 32
    // bits to 58 and give 0 minutes, which this case rules out.
    const Case cases[] = {
        {0, 4, 1271, 0},             // no ban time
        {61, 1, 1319, 2},            // rounds up to whole minutes
        {1, 99, 1323, 1},            // at least a minute; an unknown kind
        {60, 25, 79423, 1},          // the notice kind carries its second text
        {8759 * 60, 7, 1316, 8759},  // the last timed minute
        {8759 * 60 + 1, 7, 1307, 0}, // permanent
        {8760 * 60, 99, 1310, 0},    // permanent, unknown kind
        {0xFFFFFFFF, 20, 81870, 0},  // does not wrap to a short ban
    };
    for (const Case& c : cases) {
        // 77 is a value no case expects, so a call that leaves minutes unwritten fails, also in
        // the cases that want 0.
        uint32_t minutes = 77;
        EXPECT_EQ(UiErrorBanText(c.seconds, c.kind, &minutes).text, c.text) << c.seconds;
        EXPECT_EQ(minutes, c.minutes) << c.seconds;
    }
}

class UiErrorTest : public UiInteractiveTest {
  protected:
    void SetUp() override {
        UiInteractiveTest::SetUp();
        m_parent = FrameCreate(0, 0, 0, Parent, nullptr, nullptr);
        // The list is static and outlives each test, so what an earlier test's boxes sent has to
        // be dropped here.
        s_notices.clear();
    }
    void TearDown() override {
        // The reverse order of SetUp: the parent goes while the base fixture is still set up.
        FrameDestroy(m_parent);
        UiInteractiveTest::TearDown();
    }
    // The frame takes a plain function as its procedure, so there is no test object to reach from
    // here and the notices go to a static list. Recording only listens: each message still goes on
    // to the base procedure.
    static int Parent(const FrameMsgHdr* hdr, void* p1, void* p2) {
        // The frame system's own notices (created, destroying) are not the box's answers.
        if (hdr->msgId == FRAME_MSG_NOTIFY && p1 &&
            static_cast<const FrameNotify*>(p1)->notifyId >= FRAME_NOTIFY_EX)
            s_notices.push_back(static_cast<const FrameNotify*>(p1)->notifyId);
        return FrameCallBaseProc(hdr, p1, p2);
    }
    static inline std::vector<uint32_t> s_notices;
    uint32_t m_parent = 0;
};

TEST_F(UiErrorTest, BoxesTakeTheirProcedureAndWidthByCode) {
    struct Case {
        bool byCodeAlone; // the code's box, else a transaction kind's
        uint32_t code;
        FrameProc proc;
        bool wide, popup;
    };
    // Width and popup style belong to the way the box is made as well as to the code: 227 is wide
    // when shown for a kind but not when shown for the code alone, and only boxes made for a kind
    // are popups. Code 104 gets the asking box either way, and the unknown code 9999 still gets a
    // plain one.
    const Case cases[] = {
        {false, 5, UiErrorBoxProc, false, true},   {false, 227, UiErrorBoxProc, true, true},
        {false, 104, UiErrorAskProc, false, true}, {false, 9999, UiErrorBoxProc, false, true},
        {true, 5, UiErrorBoxProc, false, false},   {true, 227, UiErrorBoxProc, false, false},
        {true, 104, UiErrorAskProc, false, false},
    };
    for (const Case& c : cases) {
        // Every case uses child code 16, so each new box takes the place of the previous one and
        // the loop has nothing to destroy.
        const uint32_t box = c.byCodeAlone ? UiErrorShowCode(m_parent, 16, c.code)
                                           : UiErrorShowKind(m_parent, 16, 0, c.code);
        ASSERT_NE(box, 0u) << c.code;
        EXPECT_TRUE(FrameHasClass(box, c.proc)) << c.code;
        EXPECT_EQ(FrameTestStyles(box, 0x2000) != 0, c.wide) << c.code;
        EXPECT_EQ(FrameTestStyles(box, 0x20) != 0, c.popup) << c.byCodeAlone << " " << c.code;
        const uint32_t dialog = FrameGetChild(box, 0);
        ASSERT_NE(dialog, 0u);
        EXPECT_TRUE(FrameHasClass(dialog, DlgMsgButtonProc)) << c.code;
        // The box and the dialog inside it carry width under different style bits, so both are
        // checked; a wide box around a narrow dialog would fail here.
        EXPECT_EQ(FrameTestStyles(dialog, 0x400000) != 0, c.wide) << c.code;
        // Both boxes are the game's message box: their buttons wear the game's look.
        EXPECT_TRUE(FrameHasClass(FrameGetChild(dialog, DLG_MSG_CHILD_OK), UiCtlBtnProc)) << c.code;
    }
    // One box per child code: a second replaces the first.
    const uint32_t second = UiErrorShowCode(m_parent, 16, 5);
    EXPECT_EQ(FrameGetChild(m_parent, 16), second);
}

TEST_F(UiErrorTest, AnswersReachTheParentAndCloseTheBox) {
    struct Case {
        uint32_t code, answer, parentNotice;
    };
    // Notice 6 has two meanings: confirmed from the plain box of code 5, cancelled from the asking
    // box of code 104. A parent therefore has to know which box it opened before it acts on a 6.
    const Case cases[] = {
        {5, DLG_MSG_NOTIFY_OK, 6},
        {104, DLG_MSG_NOTIFY_OK, 7},
        {104, DLG_MSG_NOTIFY_CANCEL, 6},
    };
    for (const Case& c : cases) {
        s_notices.clear();
        const uint32_t box = UiErrorShowCode(m_parent, 17, c.code);
        ASSERT_NE(box, 0u);
        // Stands in for a button press: the dialog, child 0 of the box, notifies the box, and the
        // box's procedure turns that answer into its own notice to the parent.
        FrameNotifyParent(FrameGetChild(box, 0), c.answer, nullptr, nullptr);
        // Comparing the whole list also proves that the parent got exactly one notice, not the
        // right one followed by another.
        EXPECT_EQ(s_notices, std::vector<uint32_t>{c.parentNotice}) << c.code;
        // Destruction may still be under way at this point, so a box that is gone and one that is
        // being destroyed both count as closed.
        EXPECT_FALSE(FrameGetChild(m_parent, 17) &&
                     !FrameIsDestroying(FrameGetChild(m_parent, 17)));
    }
}

TEST_F(UiErrorTest, LinksOpenTheirPagesAndUnknownLinksNothing) {
    const uint32_t box = UiErrorShowMessageBox(m_parent, 14, 1260, true, false);
    ASSERT_NE(box, 0u);
    EXPECT_TRUE(FrameTestStyles(box, 0x1000));
    const uint32_t dialog = FrameGetChild(box, 0);
    // Links 0 and 10 lie just outside the range from 1 to 9. Four links are sent, but the count
    // below allows only two page calls, so two of them must do nothing.
    for (uintptr_t link : {uintptr_t(1), uintptr_t(9), uintptr_t(0), uintptr_t(10)})
        FrameNotifyParent(dialog, DLG_MSG_NOTIFY_LINK, reinterpret_cast<void*>(link), nullptr);
    EXPECT_TRUE(UiGameRec::Called("WebPage 17"));
    EXPECT_TRUE(UiGameRec::Called("WebPage 12"));
    // The rfind call with position 0 is a test for the prefix, so a call for any page number
    // counts and an unexpected page is caught too.
    EXPECT_EQ(std::count_if(UiGameRec::calls.begin(), UiGameRec::calls.end(),
                            [](const std::string& c) { return c.rfind("WebPage", 0) == 0; }),
              2);
}

} // namespace

namespace {

// The coded messages the records give, against the same texts and parameters written out.
std::u16string Coded(const CArray<char16_t>& text) {
    // The length comes from Count and not from a terminator, so messages that differ only after a
    // zero character still compare as different.
    return std::u16string(text.Ptr(), text.Count());
}

TEST_F(UiErrorTest, LogInRecordsQuoteTheirNameRegionBanDetailsAndAddress) {
    NetAddr server{};
    ASSERT_TRUE(NetAddrParse(&server, u"1.2.3.4:6112", 0));
    struct Case {
        const char* name;
        uint32_t code;
        bool address;
        uint16_t detail[4];
        std::function<void(CArray<char16_t>*)> want;
    };
    // Wraps the message already in m as the first parameter of text 1241, with the address as the
    // second. The result is built in a separate array because m's own characters are an input to
    // the encoding; only then is m cleared and refilled.
    const auto address = [](CArray<char16_t>* m) {
        CArray<char16_t> full, a;
        TextBufferAppendLiteral(&a, u"1.2.3.4:6112");
        TextBufferEncode(&full, 1241, TEXT_PARAM_CODED1, m->Ptr(), TEXT_PARAM_CODED1 + 1, a.Ptr(),
                         0);
        m->Clear();
        m->AddArray(full.Ptr(), full.Count());
    };
    const Case cases[] = {
        {"name", 21, false, {}, [](auto* m) { TextBufferEncode(m, 1277, 7, u"Ann", 0); }},
        {"blocked name", 244, false, {}, [](auto* m) { TextBufferEncode(m, 99708, 7, u"Ann", 0); }},
        {"ban of two minutes", 45, false, {}, [](auto* m) { TextBufferEncode(m, 1319, 1, 2u, 0); }},
        {"region with its address",
         8,
         true,
         {},
         [](auto* m) {
             // Text 1296 takes the address as a parameter of its own, so this case is not wrapped
             // in 1241 as the next one is. Region text 2578 belongs to home territory 2, just as
             // the name check further down expects 2576 for territory 0.
             CArray<char16_t> a;
             TextBufferAppendLiteral(&a, u"1.2.3.4:6112");
             TextBufferEncode(m, 1296, TEXT_PARAM_CODED1, TextEncodeId(2578), TEXT_PARAM_CODED1 + 1,
                              a.Ptr(), TEXT_PARAM_CODED1 + 2, TextEncodeId(17), 0);
         }},
        {"code message and address",
         5,
         true,
         {},
         [&](auto* m) {
             TextBufferEncodeId(m, 1258);
             address(m);
         }},
        {"detail numbers",
         5,
         false,
         {0xFFFF, 2, 3, 0xFFFE},
         [](auto* m) {
             // The four detail fields are 16 bits wide and shown as signed numbers: 0xFFFF becomes
             // -1 and 0xFFFE becomes -2. The cases whose details are all zero expect no bracket at
             // all.
             TextBufferEncodeId(m, 1258);
             TextBufferAppendLiteral(m, u"\n\n[-1:2:3:-2]");
         }},
    };
    for (const Case& c : cases) {
        // Each case gets a fresh record with the same name, territory and ban values (61 seconds
        // of kind 1, hence two minutes), so the code alone must decide which of these fields end
        // up in the message.
        GcLoginResult result{};
        result.error = c.code;
        memcpy(result.accountName, u"Ann", sizeof(u"Ann"));
        result.homeTerritory = 2;
        result.values27[0] = 61;
        result.values27[1] = 1;
        memcpy(result.portalStatus, c.detail, sizeof c.detail);
        if (c.address)
            result.addr = server;
        CArray<char16_t> got, want;
        EXPECT_EQ(UiErrorRecordMessage(UI_ERROR_KIND_LOGIN, &result, &got), c.code) << c.name;
        c.want(&want);
        EXPECT_EQ(Coded(got), Coded(want)) << c.name;
    }
    // A name that fills its field (no terminator) is quoted whole, and never read past.
    GcLoginResult full{};
    full.error = 21;
    for (char16_t& ch : full.accountName)
        ch = u'x';
    // The second name gets another letter, so text taken from it by mistake would show as y
    // instead of blending in with the expected 64 x's.
    for (char16_t& ch : full.characterName)
        ch = u'y';
    CArray<char16_t> got, want;
    UiErrorRecordMessage(UI_ERROR_KIND_LOGIN, &full, &got);
    TextBufferEncode(&want, 1277, 7, std::u16string(64, u'x').c_str(), 0);
    EXPECT_EQ(Coded(got), Coded(want));
}

TEST_F(UiErrorTest, AConnectionsEndChoosesByItsFlagAndShowsTheServer) {
    struct Case {
        uint32_t code;
        uintptr_t flag;
        uint32_t text;
    };
    // Only code 19 is tried with both flags and changes its text from 1289 to 1290. Codes 33 and 5
    // keep the texts that the kind table above gives them.
    const Case cases[] = {{19, 0, 1289}, {19, 1, 1290}, {33, 1, 1291}, {5, 1, 1258}};
    for (const Case& c : cases) {
        // The code is word 0, six address words follow, and the flag is word 7. The address words
        // stay zero here, and the expected message accordingly has no address part.
        const uintptr_t words[8] = {c.code, 0, 0, 0, 0, 0, 0, c.flag};
        CArray<char16_t> got, want;
        EXPECT_EQ(UiErrorRecordMessage(UI_ERROR_KIND_CONNECTION, words, &got), c.code);
        TextBufferEncodeId(&want, c.text);
        EXPECT_EQ(Coded(got), Coded(want)) << c.code << "," << c.flag;
    }
    // Any other kind reads only the code; no record is code 0.
    const uint32_t code = 70;
    CArray<char16_t> got, want;
    // The record is a single 32-bit number, so this kind must not read anything behind the code.
    EXPECT_EQ(UiErrorRecordMessage(31, &code, &got), 70u);
    TextBufferEncodeId(&want, 1272);
    EXPECT_EQ(Coded(got), Coded(want));
    EXPECT_EQ(UiErrorRecordMessage(18, nullptr, &got), 0u);
}

// The address requests quote the address they name, whole even when it fills its field; a
// server's refusal and a travel show the server's address after their message.
TEST_F(UiErrorTest, AddressRequestsQuoteTheirNameAndServersTheirAddress) {
    struct Case {
        uint32_t kind, code, text;
        bool named;
    };
    // Codes 21 and 22 swap roles between the two kinds: 16 quotes the address for 22 and falls
    // back to 1272 for 21, while 18 quotes it for 21 and falls back for 22. The unnamed cases
    // carry an address too, which must then stay out of the message.
    const Case named[] = {
        {16, 22, 1270, true}, {16, 70, 1252, false}, {16, 21, 1272, false},
        {18, 21, 1277, true}, {18, 67, 1278, true},  {18, 68, 1269, false},
        {18, 22, 1272, false}, {18, 5, 1258, false},
    };
    for (const Case& c : named) {
        // The second address differs from the first, so quoting the wrong field would fail the
        // comparison.
        struct {
            uint32_t code;
            char16_t name[64], second[64];
        } record{c.code, u"ann@example.com", u"bea@example.com"};
        CArray<char16_t> got, want;
        EXPECT_EQ(UiErrorRecordMessage(c.kind, &record, &got), c.code);
        if (c.named)
            TextBufferEncode(&want, c.text, 7, u"ann@example.com", 0);
        else
            TextBufferEncodeId(&want, c.text);
        EXPECT_EQ(Coded(got), Coded(want)) << c.kind << "/" << c.code;
    }
    struct {
        uint32_t code;
        char16_t name[64];
    } full{21, {}};
    for (char16_t& ch : full.name)
        ch = u'x';
    CArray<char16_t> fullGot, fullWant;
    UiErrorRecordMessage(18, &full, &fullGot);
    TextBufferEncode(&fullWant, 1277, 7, std::u16string(64, u'x').c_str(), 0);
    EXPECT_EQ(Coded(fullGot), Coded(fullWant));

    NetAddr server{};
    ASSERT_TRUE(NetAddrParse(&server, u"1.2.3.4:6112", 0));
    const auto withAddress = [](uint32_t text, CArray<char16_t>* m) {
        CArray<char16_t> message, a;
        TextBufferEncodeId(&message, text);
        TextBufferAppendLiteral(&a, u"1.2.3.4:6112");
        TextBufferEncode(m, 1241, TEXT_PARAM_CODED1, message.Ptr(), TEXT_PARAM_CODED1 + 1,
                         a.Ptr(), 0);
    };
    struct {
        uint32_t code;
        NetAddr addr;
    } refused{5, server}, unnamed{5, {}};
    GcTravelResult travel{};
    travel.error = 6;
    travel.first = travel.second = 0xFFFFFFFF;
    travel.addr = server;
    CArray<char16_t> got, want;
    EXPECT_EQ(UiErrorRecordMessage(22, &refused, &got), 5u);
    withAddress(1258, &want);
    EXPECT_EQ(Coded(got), Coded(want));
    got.Clear();
    want.Clear();
    EXPECT_EQ(UiErrorRecordMessage(30, &travel, &got), 6u);
    withAddress(1255, &want);
    EXPECT_EQ(Coded(got), Coded(want));
    // No address: the message alone.
    got.Clear();
    want.Clear();
    EXPECT_EQ(UiErrorRecordMessage(22, &unnamed, &got), 5u);
    TextBufferEncodeId(&want, 1258);
    EXPECT_EQ(Coded(got), Coded(want));
}

// The store's codes 175 and 179 take their sub-code's text and show both codes in one number;
// a sub-code outside the table keeps the code's own message.
TEST_F(UiErrorTest, StoreSubCodesChooseTheirTextAndTheShownCode) {
    struct Case {
        uint32_t kind, code, sub, text, shown;
    };
    // The shown number is the code times 10000 plus the sub-code: 175 and 1001 give 1751001.
    // Sub-codes 1000 and 0xFFFFFFFF have no text, so 175 is shown unchanged with 1272. Codes 173,
    // 174 and 5 ignore the sub-code, even a known one such as 1001.
    const Case cases[] = {
        {55, 173, 0, 40825, 173},          {59, 174, 9, 41252, 174},
        {60, 175, 1001, 39379, 1751001},   {55, 179, 1008, 39386, 1791008},
        {59, 175, 1131, 38529, 1751131},   {60, 179, 1346, 81472, 1791346},
        {55, 175, 1000, 1272, 175},        {55, 175, 0xFFFFFFFF, 1272, 175},
        {59, 5, 1001, 1258, 5},
    };
    for (const Case& c : cases) {
        const uint32_t record[2] = {c.code, c.sub};
        CArray<char16_t> got, want;
        EXPECT_EQ(UiErrorRecordMessage(c.kind, record, &got), c.shown) << c.code << "/" << c.sub;
        TextBufferEncodeId(&want, c.text);
        EXPECT_EQ(Coded(got), Coded(want)) << c.code << "/" << c.sub;
    }
}

// The renames quote the name they refuse; the character name's check names the home region.
TEST_F(UiErrorTest, RenamesQuoteTheirNameAndTheNameCheckItsRegion) {
    struct Case {
        uint32_t kind, code, text;
        bool named;
    };
    const Case cases[] = {
        {37, 25, 1273, true},    {37, 31, 1275, true},    {203, 29, 1274, true},
        {203, 232, 88054, true}, {203, 235, 87738, true}, {37, 232, 1272, false},
        {37, 5, 1258, false},
    };
    for (const Case& c : cases) {
        // Both names are filled in, and differently, so a message that quotes the old name instead
        // of the refused one fails. Code 232 quotes a name for kind 203 only; for kind 37 it falls
        // back to 1272.
        struct {
            uint32_t code;
            char16_t name[20], oldName[20];
        } record{c.code, u"Bea", u"Ann"};
        CArray<char16_t> got, want;
        EXPECT_EQ(UiErrorRecordMessage(c.kind, &record, &got), c.code);
        if (c.named)
            TextBufferEncode(&want, c.text, 7, u"Bea", 0);
        else
            TextBufferEncodeId(&want, c.text);
        EXPECT_EQ(Coded(got), Coded(want)) << c.kind << "/" << c.code;
    }
    // The name check takes the territory from the account state and not from its record, so that
    // state has to be reset first or an earlier test could change the expected region.
    GcAccountResetForTest(); // home territory 0
    GcCharacterNameResult check = {};
    check.error = 8;
    CArray<char16_t> got, want, region;
    EXPECT_EQ(UiErrorRecordMessage(35, &check, &got), 8u);
    TextBufferEncodeId(&region, 2576);
    TextBufferEncode(&want, 1295, TEXT_PARAM_CODED1, region.Ptr(), TEXT_PARAM_CODED1 + 1,
                     TextEncodeId(17), 0);
    EXPECT_EQ(Coded(got), Coded(want));

    // The check's record carries the server's address: the message shows it after the text.
    ASSERT_TRUE(NetAddrParse(&check.addr, u"1.2.3.4:6112", 0));
    // Unlike the log-in's region message, this one has no place for the address, so code 8 is
    // wrapped in 1241 like any other text. The want built above serves as the inner message.
    for (const uint32_t code : {8u, 5u}) {
        check.error = code;
        got.Clear();
        CArray<char16_t> text, address;
        if (code == 8)
            text.Assign(want.Ptr(), want.Count());
        else
            TextBufferEncodeId(&text, 1258);
        TextBufferAppendLiteral(&address, u"1.2.3.4:6112");
        CArray<char16_t> shown;
        TextBufferEncode(&shown, 1241, TEXT_PARAM_CODED1, text.Ptr(), TEXT_PARAM_CODED1 + 1,
                         address.Ptr(), 0);
        EXPECT_EQ(UiErrorRecordMessage(35, &check, &got), code);
        EXPECT_EQ(Coded(got), Coded(shown)) << code;
    }
}

} // namespace
