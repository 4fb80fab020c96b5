/*
 * Drives the guild register page through its own frame procedure while fakes stand in for the
 * guild services and the register request. A test builds a page for some fee, types into the
 * nested entries, presses buttons and broadcasts the game's messages, then looks at the Register
 * button, the captured requests, the refusal box or the notes sent to the parent. The fakes read
 * static state that a test may change halfway, so the state is set before the broadcast that
 * announces it. SetUp clears that state, since it outlives a single test.
 */
#include "ui/game/items/vendor/vnguildregister.h"

#include "base/rtl/array.h"
#include "controls/ctlbutton.h"
#include "controls/ctledit.h"
#include "controls/ctlmarkupctl.h"
#include "controls/ctlview.h"
#include "controls/dialog/dlgmsg.h"
#include "controls/ctltext.h"
#include "event/frame/frameapi.h"
#include "text/coded.h"
#include "game/char/chclinote.h"
#include "game/guild/gucliapi.h"
#include "game/item/itinv.h"
#include "ui/game/items/vendor/vendor.h"
#include "ui/game/items/vendor/vninventory.h"
#include "ui/game/items/vendor/vnpage_test_util.h"
#include "ui/char/uinameentry.h"

#include <string>
#include <vector>

namespace {
namespace vnguildregistertest {

using vnpagetest::s_world;

// One captured request. The strings are copies, so they stay valid after the pointers handed to
// `sendRegister` are gone, and the defaulted comparison checks all three fields at once.
struct GuildRegistration {
    uint32_t fee;
    std::u16string name, tag;
    bool operator==(const GuildRegistration&) const = default;
};
// Read afresh at each call of the fake `ownGuildId`, so a test can join or leave a guild while its
// page is open; 0 means no guild.
uint32_t s_ownGuild = 0;
std::vector<GuildRegistration> s_registers;
// Only guild 12 has a name here; any other id gives null, the header's answer for an unknown
// guild.
const VnGuildRegisterProcs s_guildProcs = {
    .ownGuildId = [] { return s_ownGuild; },
    .guildName = [](uint32_t id) -> const char16_t* { return id == 12 ? u"Lions Den" : nullptr; },
    .sendRegister =
        [](uint32_t fee, const char16_t* name, const char16_t* tag) {
            s_registers.push_back({fee, name, tag});
        },
};
const UiNameEntryProcs s_guildNameEntry = {.GcGetHomeTerritory = [] { return 0u; }};

class VnGuildRegisterTest : public vnpagetest::VnPageTest {
  protected:
    void SetUp() override {
        VnPageTest::SetUp();
        s_ownGuild = 0;
        s_registers.clear();
        VnGuildRegisterInstall(&s_guildProcs);
        UiNameEntryInstall(&s_guildNameEntry);
    }
    // Takes the fakes out in the reverse order of SetUp, before the base fixture goes, so that no
    // later test runs against them.
    void TearDown() override {
        UiNameEntryInstall(nullptr);
        VnGuildRegisterInstall(nullptr);
        VnPageTest::TearDown();
    }
    // The descriptor is a local that dies on return, so the page has to take the fee during
    // creation. Each call makes a further page, and earlier ones stay until something destroys
    // them.
    uint32_t Page(uintptr_t fee) {
        const VendorServiceDesc desc =
            CharTransactionNotice(CHAR_TRANSACTION_GUILD_REGISTER, 44, fee, 1);
        return Ctl(GuildRegisterPageProc, 0, 0, 0, 600, 400, &desc, 4);
    }
    // The form sits inside the scrolling view, not directly under the page. A result of 0 means
    // that the page shows no form, which is how the member test uses it.
    static uint32_t Form(uint32_t page) {
        return VnViewContent(FrameGetChild(page, VN_GUILD_REGISTER_CHILD_FORM));
    }
    // The player types into the name or tag entry.
    static void Type(uint32_t page, uint32_t entryCode, const char16_t* text) {
        const uint32_t edit =
            FrameGetChild(FrameGetChild(Form(page), entryCode), NAMECREATOR_CHILD_EDIT);
        // A failed assertion leaves only this helper, not the calling test, which then goes on
        // with nothing typed.
        ASSERT_NE(edit, 0u);
        CtlEditSetText(edit, text);
        // The change notice is sent by hand, so the test does not depend on CtlEditSetText raising
        // one itself.
        FrameNotifyParent(edit, CTL_EDIT_NOTIFY_CHANGE, nullptr, nullptr);
    }
    static void Press(uint32_t page, uint32_t code) {
        FrameSendMsg(FrameGetChild(page, code), CTLBTN_MSG_CLICK, nullptr, nullptr);
    }
    // The purse is changed before the broadcast, so a handler that asks for the carried gold sees
    // the same amount as the message.
    static void Gold(uint32_t gold) {
        s_world.gold = gold;
        Broadcast(UI_MSG_ITEM_GOLD, {5, gold});
    }
    // The coded message of the page's refusal box.
    static std::u16string BoxText(uint32_t page) {
        // Walks from the box to its dialog and on to the message text; with no box or no dialog
        // the result is an empty string.
        const uint32_t box = FrameGetChild(page, VN_GUILD_REGISTER_CHILD_MSGBOX);
        const uint32_t dialog = box ? FrameGetChild(box, 0) : 0;
        if (!dialog)
            return {};
        CArray<char16_t> text;
        CtlTextMlGetCodedText(CtlViewGetPage(FrameGetChild(dialog, DLG_MSG_CHILD_MESSAGE)), &text);
        return text.Count() ? std::u16string(text.Ptr()) : std::u16string();
    }
};

} // namespace vnguildregistertest
} // namespace

using namespace vnguildregistertest;

TEST_F(VnGuildRegisterTest, RegisterNeedsValidNameAndTagAndTheFeeInGold) {
    const uint32_t page = Page(100);
    ASSERT_NE(Form(page), 0u);
    EXPECT_EQ(FrameGetChild(page, VN_GUILD_REGISTER_CHILD_GUILD), 0u);
    EXPECT_FALSE(Enabled(page, VN_GUILD_REGISTER_CHILD_REGISTER));
    Gold(100);
    EXPECT_FALSE(Enabled(page, VN_GUILD_REGISTER_CHILD_REGISTER)) << "nothing typed";
    Type(page, VN_GUILD_FORM_CHILD_NAME, u"Lions Den");
    EXPECT_FALSE(Enabled(page, VN_GUILD_REGISTER_CHILD_REGISTER)) << "no tag";
    Type(page, VN_GUILD_FORM_CHILD_TAG, u"LD");
    EXPECT_TRUE(Enabled(page, VN_GUILD_REGISTER_CHILD_REGISTER));
    // With a fee of 100, a purse of 99 must disable Register again although name and tag are still
    // valid, and the press that follows must send nothing.
    Gold(99);
    EXPECT_FALSE(Enabled(page, VN_GUILD_REGISTER_CHILD_REGISTER)) << "one short of the fee";
    Press(page, VN_GUILD_REGISTER_CHILD_REGISTER);
    EXPECT_TRUE(s_registers.empty());
    Gold(100);
    Press(page, VN_GUILD_REGISTER_CHILD_REGISTER);
    ASSERT_EQ(s_registers.size(), 1u);
    EXPECT_EQ(s_registers[0], (GuildRegistration{100, u"Lions Den", u"LD"}));
    EXPECT_FALSE(Enabled(page, VN_GUILD_REGISTER_CHILD_REGISTER)) << "awaiting the answer";
    Press(page, VN_GUILD_REGISTER_CHILD_REGISTER);
    EXPECT_EQ(s_registers.size(), 1u);
}

TEST_F(VnGuildRegisterTest, RefusalsNameTheGuildOnlyForCode14AndReplaceTheBox) {
    const uint32_t page = Page(0);
    Type(page, VN_GUILD_FORM_CHILD_NAME, u"Lions Den");
    Type(page, VN_GUILD_FORM_CHILD_TAG, u"LD");
    ASSERT_TRUE(Enabled(page, VN_GUILD_REGISTER_CHILD_REGISTER)) << "a fee of 0 needs no gold";
    // Code 14 expects text 1034 with the typed name as its parameter; the codes 2 and 3 expect
    // plain texts without one.
    struct Case {
        uint32_t code;
        std::u16string text;
    } const cases[] = {
        {14, TextEncode(1034, TEXT_PARAM_LITERAL1, u"Lions Den", 0)},
        {2, TextEncodeId(1033)},
        {3, TextEncodeId(1083)},
    };
    // Each refusal must free the page for another try, so three rounds give three requests. The
    // box keeps one child code, so reading the new text there shows that the old box was replaced.
    for (const Case& c : cases) {
        Press(page, VN_GUILD_REGISTER_CHILD_REGISTER);
        Broadcast(UI_MSG_CHAR_VENDOR_NOTICE, {CHAR_TRANSACTION_GUILD_REGISTER, c.code});
        EXPECT_EQ(BoxText(page), c.text) << c.code;
        EXPECT_TRUE(Enabled(page, VN_GUILD_REGISTER_CHILD_REGISTER)) << c.code;
    }
    EXPECT_EQ(s_registers.size(), 3u);
    // Not issued: a refusal is not this page's.
    FrameDestroy(FrameGetChild(page, VN_GUILD_REGISTER_CHILD_MSGBOX));
    // The last request was already answered, so this notice belongs to no request of the page and
    // must not bring the destroyed box back.
    Broadcast(UI_MSG_CHAR_VENDOR_NOTICE, {CHAR_TRANSACTION_GUILD_REGISTER, 3});
    EXPECT_EQ(FrameGetChild(page, VN_GUILD_REGISTER_CHILD_MSGBOX), 0u);
}

TEST_F(VnGuildRegisterTest, SuccessOrANewGuildClosesTheWindow) {
    const uint32_t page = Page(0);
    Type(page, VN_GUILD_FORM_CHILD_NAME, u"Lions Den");
    Type(page, VN_GUILD_FORM_CHILD_TAG, u"LD");
    Press(page, VN_GUILD_REGISTER_CHILD_REGISTER);
    ctltest::s_ctlNotes.clear();
    // The answer to another transaction must leave the page open, even while its own request is
    // pending.
    Broadcast(UI_MSG_CHAR_VENDOR_VALUE, {CHAR_TRANSACTION_SELL});
    EXPECT_TRUE(ctltest::s_ctlNotes.empty());
    Broadcast(UI_MSG_CHAR_VENDOR_VALUE, {CHAR_TRANSACTION_GUILD_REGISTER});
    ASSERT_EQ(ctltest::s_ctlNotes.size(), 1u);
    EXPECT_EQ(ctltest::s_ctlNotes[0].id, VENDOR_PAGE_NOTIFY_EXIT);

    const uint32_t other = Page(0);
    ctltest::s_ctlNotes.clear();
    // No request was made on this page; the guild record alone must close it. The first page was
    // not destroyed and may answer too, so the check asks only for some note.
    Broadcast(UI_MSG_GUILD_INFO, {0});
    EXPECT_FALSE(ctltest::s_ctlNotes.empty());
    FrameDestroy(other);
}

TEST_F(VnGuildRegisterTest, AMemberSeesHisGuildAndGetsTheFormWhenHeLeavesIt) {
    s_ownGuild = 12;
    const uint32_t page = Page(100);
    EXPECT_EQ(Form(page), 0u);
    EXPECT_EQ(FrameGetChild(page, VN_GUILD_REGISTER_CHILD_REGISTER), 0u);
    const uint32_t line = FrameGetChild(page, VN_GUILD_REGISTER_CHILD_GUILD);
    ASSERT_NE(line, 0u);
    CArray<char16_t> coded;
    CtlTextGetCodedText(line, &coded);
    EXPECT_EQ(std::u16string(coded.Ptr()), TextEncode(1032, TEXT_PARAM_LITERAL1, u"Lions Den", 0));
    // A guild record arriving does not close the member's page.
    ctltest::s_ctlNotes.clear();
    Broadcast(UI_MSG_GUILD_INFO, {0});
    EXPECT_TRUE(ctltest::s_ctlNotes.empty());

    s_ownGuild = 0;
    Broadcast(UI_MSG_GUILD_RESET, {});
    EXPECT_EQ(FrameGetChild(page, VN_GUILD_REGISTER_CHILD_GUILD), 0u);
    EXPECT_NE(Form(page), 0u);
    EXPECT_NE(FrameGetChild(page, VN_GUILD_REGISTER_CHILD_REGISTER), 0u);
    EXPECT_NE(FrameGetChild(page, VN_GUILD_REGISTER_CHILD_EXIT), 0u);
    // A second reset leaves the form as it is.
    Type(page, VN_GUILD_FORM_CHILD_NAME, u"Lions Den");
    // A rebuilt form would have lost the typed name, so reading it back shows that the second
    // reset changed nothing.
    Broadcast(UI_MSG_GUILD_RESET, {});
    CArray<char16_t> name(VN_GUILD_NAME_CHARS);
    char16_t buffer[VN_GUILD_NAME_CHARS] = {};
    FrameSendMsg(Form(page), VN_GUILD_FORM_MSG_GET_NAME,
                 reinterpret_cast<void*>(uintptr_t(VN_GUILD_NAME_CHARS)), buffer);
    EXPECT_EQ(std::u16string(buffer), u"Lions Den");
}
