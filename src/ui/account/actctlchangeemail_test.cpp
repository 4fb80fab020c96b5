/*
 * Runs the e-mail change dialog through its frame procedure and checks what it asks of the account
 * services and what it tells its parent. Each test opens the dialog under a host frame whose
 * procedure records the notifications, fills the child edits, clicks by raising a button's
 * notification, and plays the server by broadcasting an application message. The service calls in
 * s_act and the notifications in s_heard outlive a single dialog, so a table test that opens a new
 * dialog per row empties what it is about to check first.
 */
#include "ui/account/actctlchangeemail.h"

#include "controls/ctlbutton.h"
#include "controls/ctledit.h"
#include "event/frame/frame_local.h"
#include "event/frame/frameapi.h"
#include "ui/account/act_test_util.h"
#include "ui/account/actfrlogin.h"

#include <cstring>
#include <string>
#include <vector>

namespace {
namespace actctlchangeemailtest {

using acttest::s_act;

struct Heard {
    uint32_t id;
    std::u16string oldAddress, newAddress;
};
// Written by ParentProc, a plain function with no fixture to write to, hence outside the class.
std::vector<Heard> s_heard;

int ParentProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    if (hdr->msgId == FRAME_MSG_NOTIFY) {
        const auto& n = *static_cast<const FrameNotify*>(p1);
        // Code 13 is the child code Open gives the dialog, so notifications of other children are
        // ignored.
        if (n.notifyId >= FRAME_NOTIFY_EX && n.code == 13) {
            Heard h{n.notifyId, u"", u""};
            // Only the changed notification is read as carrying an address record. Its texts are
            // copied into strings so they can be compared after the notification has returned.
            if (n.notifyId == ACT_EMAIL_NOTIFY_CHANGED && n.param1) {
                const auto& change = *static_cast<const ActAddressChange*>(n.param1);
                h.oldAddress = change.oldAddress;
                h.newAddress = change.newAddress;
            }
            s_heard.push_back(h);
        }
    }
    // Recording does not consume the message: the base procedure still gets each one.
    return FrameCallBaseProc(hdr, p1, p2);
}

class ActEmailTest : public acttest::ActTest {
  protected:
    void SetUp() override {
        ActTest::SetUp();
        s_heard.clear();
        // The current address, which the address checks compare a new one with.
        s_act.accountName = u"me@x.y";
    }
    // Replaces the ids of an earlier round in the fixture, so a table test destroys m_host before
    // it opens again.
    uint32_t Open() {
        m_host = Ctl(ParentProc, 0, 0, 0, 600, 600);
        m_dlg = FrameCreate(m_host, 0, 13, ActCtlChangeEmailProc, nullptr, nullptr);
        FrameSetRect(m_dlg, Coord2f{0, 0}, Coord2f{400, 300});
        FrameLayoutRun();
        return m_dlg;
    }
    uint32_t Child(uint32_t code) const { return FrameGetChild(m_dlg, code); }
    void Type(uint32_t code, const char16_t* text) {
        CtlEditSetText(Child(code), text);
        // Raised by hand, as for a user's typing, so that the dialog hears of the new text.
        FrameNotifyParent(Child(code), CTL_EDIT_NOTIFY_CHANGE, nullptr, nullptr);
    }
    std::u16string Text(uint32_t code) const {
        // Roomier than the longest address typed here (90 characters), so a field that did not cut
        // it would show.
        char16_t text[128] = {};
        CtlEditGetText(Child(code), 128, text);
        return text;
    }
    void Fill(const char16_t* address, const char16_t* confirm, const char16_t* password) {
        Type(ACT_EMAIL_CHILD_EDIT1, address);
        Type(ACT_EMAIL_CHILD_EDIT2, confirm);
        Type(ACT_EMAIL_CHILD_PASSWORD, password);
    }
    void Click(uint32_t code) {
        FrameNotifyParent(Child(code), CTLBTN_NOTIFY_CLICK, nullptr, nullptr);
    }
    // The reported size is separate from the record, so a test can announce a short answer while
    // the pointer still leads to a whole one.
    void Result(const ActAddressChange& change, uint32_t bytes = sizeof(ActAddressChange)) {
        FrameMsgAppMsg msg{16, 0, bytes, &change};
        IFrameBroadcast(FRAME_MSG_APP_MSG, &msg, nullptr);
    }

    uint32_t m_host = 0, m_dlg = 0;
};

TEST_F(ActEmailTest, SubmitNeedsAllThreeFields) {
    Open();
    // The last row has a confirmation that differs and still enables the button: it waits only for
    // text in all three fields, and the comparison comes with the click.
    const struct {
        const char16_t *address, *confirm, *password;
        bool enabled;
    } cases[] = {
        {u"", u"", u"", false},        {u"a@b.c", u"a@b.c", u"", false},
        {u"a@b.c", u"", u"pw", false}, {u"", u"a@b.c", u"pw", false},
        {u"a@b.c", u"x", u"pw", true},
    };
    for (const auto& c : cases) {
        Fill(c.address, c.confirm, c.password);
        EXPECT_EQ(FrameIsEnabled(Child(ACT_EMAIL_CHILD_SUBMIT)), c.enabled) << c.enabled;
    }
}

TEST_F(ActEmailTest, AddressesAreCheckedBeforeAnythingIsSent) {
    const struct {
        const char* name;
        const char16_t *address, *confirm;
        bool sent;
    } cases[] = {
        {"not an address", u"no at sign", u"no at sign", false},
        {"the current one", u"me@x.y", u"me@x.y", false},
        {"the current one in capitals", u"ME@X.Y", u"ME@X.Y", false},
        {"confirmation differs", u"new@x.y", u"new@x.z", false},
        {"good", u"new@x.y", u"new@x.y", true},
    };
    for (const auto& c : cases) {
        s_act.calls.clear();
        s_act.newAddress.clear();
        Open();
        Fill(c.address, c.confirm, u"secret");
        Click(ACT_EMAIL_CHILD_SUBMIT);
        EXPECT_EQ(Called("GcAccountChangeEmail"), c.sent) << c.name;
        // The dialog is disabled either way, under the message box or under the wait; the next two
        // checks tell which of them is up.
        EXPECT_FALSE(FrameIsEnabled(m_dlg)) << c.name;
        EXPECT_EQ(Child(ACT_EMAIL_CHILD_MESSAGE) != 0, !c.sent) << c.name;
        EXPECT_EQ(Child(ACT_EMAIL_CHILD_WAIT) != 0, c.sent) << c.name;
        if (c.sent) {
            EXPECT_EQ(s_act.newAddress, c.address);
            EXPECT_EQ(s_act.newPassword, u"secret");
        } else {
            // Acknowledging the box gives the dialog back with the password emptied.
            FrameNotifyParent(Child(ACT_EMAIL_CHILD_MESSAGE), 6, nullptr, nullptr);
            EXPECT_EQ(Child(ACT_EMAIL_CHILD_MESSAGE), 0u) << c.name;
            EXPECT_TRUE(FrameIsEnabled(m_dlg)) << c.name;
            EXPECT_EQ(Text(ACT_EMAIL_CHILD_PASSWORD), u"") << c.name;
        }
        FrameDestroy(m_host);
    }
}

// The request carries the address in 64 units with its terminator and digests 100 characters
// of the password: what is sent is what the fields show, whole.
TEST_F(ActEmailTest, WhatIsSentFitsTheRequest) {
    // One row exactly at both limits, one a single character over, one far over. The address is
    // "a@b." and then c's, so 63 characters take 59 of them.
    const struct {
        size_t addressChars, passwordChars;
    } cases[] = {{63, 100}, {64, 101}, {90, 140}};
    for (const auto& c : cases) {
        s_act.calls.clear();
        s_act.newAddress.clear();
        s_act.newPassword.clear();
        Open();
        // Cut anywhere past its dot, the address stays one.
        const std::u16string address = u"a@b." + std::u16string(c.addressChars - 4, u'c');
        const std::u16string password(c.passwordChars, u'p');
        Fill(address.c_str(), address.c_str(), password.c_str());
        Click(ACT_EMAIL_CHILD_SUBMIT);
        ASSERT_TRUE(Called("GcAccountChangeEmail")) << c.addressChars;
        EXPECT_LE(s_act.newAddress.size(), 63u) << c.addressChars;
        // Compared with the field and not with the typed text: a 90-character address must already
        // be cut where the user sees it.
        EXPECT_EQ(s_act.newAddress, Text(ACT_EMAIL_CHILD_EDIT1)) << c.addressChars;
        EXPECT_EQ(s_act.newPassword, std::u16string(100, u'p')) << c.passwordChars;
        FrameDestroy(m_host);
    }
}

TEST_F(ActEmailTest, TheServersAnswer) {
    // An answer that reports only 100 bytes ends like a cancelled one, even with error 0: the
    // dialog is usable again, with no notification and no error box.
    const struct {
        const char* name;
        uint32_t error, bytes;
        bool changed, enabled, errorBox;
    } cases[] = {
        {"changed", 0, sizeof(ActAddressChange), true, false, false},
        {"cancelled", 1, sizeof(ActAddressChange), false, true, false},
        {"refused", 7, sizeof(ActAddressChange), false, false, true},
        {"short", 0, 100, false, true, false},
    };
    for (const auto& c : cases) {
        s_heard.clear();
        Open();
        Fill(u"new@x.y", u"new@x.y", u"pw");
        Click(ACT_EMAIL_CHILD_SUBMIT);
        ActAddressChange change{};
        change.error = c.error;
        // Six characters and the terminator, two bytes each.
        memcpy(change.oldAddress, u"me@x.y", 14);
        // An address that fills its field ends inside it all the same.
        for (char16_t& ch : change.newAddress)
            ch = u'n';
        Result(change, c.bytes);
        EXPECT_EQ(Child(ACT_EMAIL_CHILD_WAIT), 0u) << c.name;
        EXPECT_EQ(FrameIsEnabled(m_dlg), c.enabled) << c.name;
        EXPECT_EQ(Child(ACT_EMAIL_CHILD_MESSAGE) != 0, c.errorBox) << c.name;
        if (c.changed) {
            ASSERT_EQ(s_heard.size(), 1u) << c.name;
            EXPECT_EQ(s_heard[0].id, uint32_t(ACT_EMAIL_NOTIFY_CHANGED));
            EXPECT_EQ(s_heard[0].oldAddress, u"me@x.y");
            // The record's field was filled without a terminator, so its last unit is given up and
            // 63 characters arrive.
            EXPECT_EQ(s_heard[0].newAddress, std::u16string(63, u'n'));
        } else {
            EXPECT_TRUE(s_heard.empty()) << c.name;
        }
        FrameDestroy(m_host);
    }
}

TEST_F(ActEmailTest, CancelAndTheWaitsCancel) {
    Open();
    Click(ACT_EMAIL_CHILD_CANCEL);
    // Cancelling only notifies the parent. The dialog stays, and the same one is filled and
    // submitted next.
    ASSERT_EQ(s_heard.size(), 1u);
    EXPECT_EQ(s_heard[0].id, uint32_t(ACT_EMAIL_NOTIFY_CANCEL));
    Fill(u"new@x.y", u"new@x.y", u"pw");
    Click(ACT_EMAIL_CHILD_SUBMIT);
    const uint32_t wait = Child(ACT_EMAIL_CHILD_WAIT);
    ASSERT_NE(wait, 0u);
    FrameNotifyParent(wait, 7, nullptr, nullptr);
    EXPECT_EQ(s_act.cancelKind, 2u);
    // The wait's cancel is expected to disable it; its removal belongs to the server's answer, as
    // TheServersAnswer checks.
    EXPECT_FALSE(FrameIsEnabled(wait));
}

} // namespace actctlchangeemailtest
} // namespace
