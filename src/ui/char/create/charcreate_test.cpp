#include "ui/char/create/charcreate.h"

#include "event/frame/frameapi.h"
#include "event/frame/frameinput.h"
#include "game/item/itcli.h"
#include "game/mission/mscliapi.h"
#include "net/cli/gcaccount.h"
#include "net/cli/gcrequest.h"
#include "pref/pref.h"
#include "ui/char/uicharselectslots.h"
#include "ui/controls/uictl_test_util.h"
#include "ui/char/create/crcontext.h"
#include "ui/char/create/crcontext_test_util.h"
#include "ui/char/create/crstatebar.h"
#include "ui/char/uinameentry.h"
#include "ui/root/uipregame.h"

#include <cstring>
#include <string>
#include <vector>

namespace {
namespace charcreatetest {

using ctltest::CtlNote;
using ctltest::s_ctlNotes;

struct Rec {
    std::vector<std::string> calls;
    std::vector<GcCharacter> characters;
    std::u16string slotOrder;    // the stored preference
    std::u16string securityName; // the stored preference
    std::u16string sentName;
    uint32_t sentAppearance = 0;
    // Starts at 1 so that the later check for 0 passes only if the send really wrote this word.
    uint32_t sentZero = 1;
    std::u16string nameRequest;
    uint32_t errorCode = 0, errorChild = 0, errorKind = 0;
    // The profession test relies on this value: a notice for agent 900 counts, one for 901 does
    // not.
    uint32_t agent = 900;
    std::vector<uint32_t> cameraModes;
    uint32_t createSlot = 2;
    std::u16string typedName = u"Newbie";
    uint32_t profession = 0; // the last profession sent to the server
};
// Points at the fixture's own record from SetUp to TearDown. The recording table's functions use
// it without a null check, so that table must not be called outside that span.
Rec* s_rec = nullptr;
// Borrowed from the root, which owns the context. It goes stale when the root is destroyed and is
// set again when the next root makes its pages.
CCharCreateContext* s_context = nullptr;

// A page that keeps the context it was given and answers the name query.
int FakePageProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    if (hdr->msgId == FRAME_MSG_CREATE) {
        // The create parameter is the address of the context pointer, not the context itself,
        // hence the extra dereference. The message still goes on to the base procedure.
        s_context = *static_cast<CCharCreateContext* const*>(p1);
    } else if (hdr->msgId == NAMECREATOR_MSG_GET_TEXT && s_rec) {
        // The first parameter carries the buffer size in characters as a number, not a pointer.
        // One character is kept for the terminator, so the size must be at least 1. With a size of
        // 20 and "Newbie", min(19, 6) copies six characters and the terminator lands at index 6.
        const size_t count = reinterpret_cast<uintptr_t>(p1);
        auto* out = static_cast<char16_t*>(p2);
        const size_t n = std::min(count - 1, s_rec->typedName.size());
        memcpy(out, s_rec->typedName.data(), n * sizeof(char16_t));
        out[n] = 0;
        return 1;
    }
    return FrameCallBaseProc(hdr, p1, p2);
}
// The pre-game scene: the new card's slot and the camera modes asked for.
int FakeSceneProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    // The slot is returned through the second parameter, and the message is still passed to the
    // base procedure afterwards.
    if (hdr->msgId == PREGAME_MSG_GET_CREATE_SLOT && p2 && s_rec)
        *static_cast<uint32_t*>(p2) = s_rec->createSlot;
    else if (hdr->msgId == PREGAME_MSG_SET_CAMERA_MODE && s_rec)
        s_rec->cameraModes.push_back(uint32_t(reinterpret_cast<uintptr_t>(p1)));
    return FrameCallBaseProc(hdr, p1, p2);
}
int PlainProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    return FrameCallBaseProc(hdr, p1, p2);
}

// Makes a real child under the code asked for, so that tests can find a box with Child() and the
// root gets back a usable frame id.
uint32_t Box(uint32_t frame, uint32_t child) {
    return FrameCreate(frame, 0, child, PlainProc, nullptr, nullptr);
}

// The entries are lambdas without captures, since the table holds plain function pointers; they
// reach the current test through s_rec at the time of the call. The table is static, so its
// address stays valid for as long as it is installed.
const CharCreateProcs& Recording() {
    static const CharCreateProcs procs = {
        .PlaySound = [](uint32_t id) { s_rec->calls.push_back("sound " + std::to_string(id)); },
        .GetCharacter =
            [](uint32_t index, GcCharacter* entry) {
                // Past the last character the entry is left untouched and false is returned, so a
                // test without characters looks like an empty account.
                if (index >= s_rec->characters.size())
                    return false;
                *entry = s_rec->characters[index];
                return true;
            },
        .PrefGetString = [](uint32_t pref) -> const char16_t* {
            // Only the slot order has a stored value here; other preferences read as empty text.
            // The pointer leads into the string that PrefSetString replaces, so it holds only
            // until the next store.
            return pref == PREF_STRING_SLOT_ORDER ? s_rec->slotOrder.c_str() : u"";
        },
        .PrefSetString =
            [](uint32_t pref, const char16_t* text) {
                if (pref == PREF_STRING_SLOT_ORDER)
                    s_rec->slotOrder = text;
                else if (pref == PREF_STRING_SECURITY_CHARACTER_NAME)
                    s_rec->securityName = text;
            },
        .SendCreate =
            [](const char16_t* name, const uint8_t value[8]) {
                s_rec->calls.push_back("create");
                s_rec->sentName = name;
                // The eight bytes are split into two words: the appearance first, then the word
                // expected to be zero. Copying avoids any demand on the alignment of the byte
                // array.
                memcpy(&s_rec->sentAppearance, value, 4);
                memcpy(&s_rec->sentZero, value + 4, 4);
            },
        .CharacterNameRequest =
            [](const char16_t* name) {
                s_rec->calls.push_back("select");
                s_rec->nameRequest = name;
            },
        .CreationAgent = [] { return s_rec->agent; },
        .ErrorShowCode =
            [](uint32_t frame, uint32_t child, uint32_t code) {
                s_rec->calls.push_back("error");
                s_rec->errorChild = child;
                s_rec->errorCode = code;
                return Box(frame, child);
            },
        .ErrorShow =
            [](uint32_t frame, uint32_t child, uint32_t kind, const void* record) {
                s_rec->calls.push_back("error");
                s_rec->errorChild = child;
                s_rec->errorKind = kind;
                // Only the leading word of the record is read, so a caller must pass at least four
                // bytes.
                memcpy(&s_rec->errorCode, record, 4);
                return Box(frame, child);
            },
        .IconCreateOverlays = [] { s_rec->calls.push_back("overlays on"); },
        .IconShutdown = [] { s_rec->calls.push_back("icons off"); },
        .CompositeTerm = [] { s_rec->calls.push_back("composites off"); },
        .pages = {FakePageProc, FakePageProc, FakePageProc, FakePageProc, FakePageProc,
                  FakePageProc, FakePageProc, FakePageProc, FakePageProc},
    };
    return procs;
}

// The record starts zeroed, which supplies the terminator after the copied name; the name must
// therefore be shorter than its field. Status 0 stands for a listed character in these tests.
GcCharacter Character(const char16_t* name, uint32_t status) {
    GcCharacter c{};
    c.status = status;
    std::u16string n(name);
    memcpy(c.name, n.data(), n.size() * sizeof(char16_t));
    return c;
}

// The notice of a created character as the mission service posts it.
struct CreatedNotice {
    char16_t name[20] = u"Newbie";
    // Larger than the summary limit of 64, so a count of 65 still lies within the array and is
    // refused for its length alone.
    uint8_t data[80] = {1, 2, 3, 4, 5};
    // The name and summary pointers lead into this same object. They are set after both arrays
    // because members are initialised in order, and a copy of the struct would still point into
    // the one it was copied from.
    UiMsgMissionSrv18E words = {{11, 12, 13, 14}, name, 31, 5, data};
};

class CharCreateTest : public crtest::CrPageTest {
  protected:
    void SetUp() override {
        s_rec = &m_rec;
        s_context = nullptr;
        // A fixed number in place of a random one makes the context's choices the same on each
        // run.
        m_contextProcs.RandomUnsigned = [] { return 3u; };
        m_contextProcs.CharCreateSend = [](uint32_t, uint32_t profession) {
            s_rec->profession = profession;
        };
        CrPageTest::SetUp();
        CharCreateInstall(&Recording());
        // The scene has to exist before Create(), which passes its frame id as the second creation
        // word.
        m_scene = FrameCreate(m_parent, 0, 5, FakeSceneProc, nullptr, nullptr);
    }
    // The base is torn down first, while the recording table and s_rec are still in place, so a
    // service called during that step still finds a live record. Only then are the defaults put
    // back and the pointers cleared.
    void TearDown() override {
        CrPageTest::TearDown();
        CharCreateInstall(nullptr);
        s_rec = nullptr;
        s_context = nullptr;
    }
    uint32_t Create(bool pvp = false) {
        uintptr_t words[2] = {pvp ? 1u : 0u, m_scene};
        // The child code given here is the one ParentNotes() filters on. The two words live on the
        // stack, so they are good only while the frame is being created.
        m_root = Ctl(CharCreateProc, 128, 0, 0, 800, 600, words, UI_GAME_CHILD_CHAR_CREATE);
        return m_root;
    }
    uint32_t Child(uint32_t code) const { return FrameGetChild(m_root, code); }
    // Hands the root a notification as if the child had sent it, without any mouse input. Id 6 is
    // a press of a button or card. On the create error box 7 means retry and 6 means close.
    void Notify(uint32_t code, uint32_t id) {
        FrameNotify n{Child(code), code, id, nullptr, nullptr};
        Deliver(m_root, FRAME_MSG_NOTIFY, &n, nullptr);
    }
    // The length is passed apart from the data so that a test can claim a payload shorter than the
    // result word.
    void AppMsg(uint32_t bytes, const void* data) {
        FrameMsgAppMsg msg{GC_APP_MSG_CHARACTER_NAME, 0, bytes, data};
        IFrameBroadcast(FRAME_MSG_APP_MSG, &msg, nullptr);
    }
    // The answer starts at 0, so a question nobody answers reads the same as a no.
    static int Query(uint32_t msg) {
        UiMsgQuestion question = {.answer = 0};
        FrameBroadcastMsg(msg, &question, nullptr);
        return question.answer;
    }
    // The note list is shared by all controls, so only the entries sent under the root's own child
    // code are kept, in the order they came.
    std::vector<uint32_t> ParentNotes() const {
        std::vector<uint32_t> ids;
        for (const CtlNote& n : s_ctlNotes)
            if (n.code == UI_GAME_CHILD_CHAR_CREATE)
                ids.push_back(n.id);
        return ids;
    }
    // The pages shown, as a mask of child codes.
    uint32_t ShownMask() const {
        // A page that was not made and one that is hidden both leave their bit clear. In the first
        // state pages 3, 9, 10, 12 and 14 are shown, which gives 0x5608.
        uint32_t mask = 0;
        for (uint32_t code = 0; code < CHARCREATE_PAGES; ++code)
            if (const uint32_t page = Child(code))
                if (FrameIsShown(page))
                    mask |= 1u << code;
        return mask;
    }
    // A fresh root, with Create pressed: one case of a table.
    void Restart() {
        // Assigned in place, so s_rec keeps pointing at it. The shared notes have to be cleared as
        // well, or the previous case's would be counted. The previous root must be destroyed
        // first, because the new one takes the same child code.
        m_rec = Rec{};
        s_ctlNotes.clear();
        Create();
        PressCreate();
    }
    // Goes to the name state and presses Create with a valid name.
    void PressCreate() {
        if (s_context->GetState() != CREATE_STATE_NAME)
            s_context->SetState(CREATE_STATE_NAME);
        // Set before the press, so that the root sees a valid name when the notification arrives.
        s_context->SetNameValid(true);
        Notify(CHARCREATE_CHILD_STATE_CREATE, 6);
    }

    Rec m_rec;
    uint32_t m_scene = 0;
    uint32_t m_root = 0;
};

TEST_F(CharCreateTest, EachStateShowsItsPagesAndNextAndBackStopAtTheEnds) {
    Create();
    ASSERT_NE(s_context, nullptr);
    EXPECT_EQ(s_context->GetState(), uint32_t(CREATE_STATE_CHAPTER));
    // Pages by state: bit n of a mask is child code n.
    const uint32_t want[CREATE_STATES] = {
        1u << 3 | 1u << 9 | 1u << 10 | 1u << 12 | 1u << 14,
        1u << 7 | 1u << 9 | 1u << 12 | 1u << 13 | 1u << 14,
        1u << 8 | 1u << 9 | 1u << 12 | 1u << 13 | 1u << 14,
        1u << 0 | 1u << 4 | 1u << 9 | 1u << 12 | 1u << 13 | 1u << 14,
        1u << 1 | 1u << 4 | 1u << 5 | 1u << 9 | 1u << 12 | 1u << 13 | 1u << 14,
        1u << 2 | 1u << 4 | 1u << 6 | 1u << 9 | 1u << 11 | 1u << 13 | 1u << 14,
    };
    EXPECT_NE(Child(CHARCREATE_CHILD_DOLL), 0u); // made at once, hidden until its states
    Notify(CHARCREATE_CHILD_STATE_PREV, 6);      // back from the first state does nothing
    // The checks come before the press, so pass n sees the state reached after n presses. The
    // sixth press is made in the last state and must not move on.
    for (uint32_t state = 0; state < CREATE_STATES; ++state) {
        SCOPED_TRACE(state);
        EXPECT_EQ(s_context->GetState(), state);
        EXPECT_EQ(ShownMask(), want[state]);
        Notify(CHARCREATE_CHILD_STATE_NEXT, 6);
    }
    EXPECT_EQ(s_context->GetState(), uint32_t(CREATE_STATE_NAME)); // next from the last: no move
    // Five presses of Back lead from state 5 to state 0.
    for (uint32_t state = CREATE_STATE_NAME; state > 0; --state)
        Notify(CHARCREATE_CHILD_STATE_PREV, 6);
    EXPECT_EQ(s_context->GetState(), uint32_t(CREATE_STATE_CHAPTER));
    EXPECT_EQ(ShownMask(), want[0]);
    // The camera follows: close for appearance, full for body, and the select camera for the
    // first states once one of the later ones was shown.
    ASSERT_FALSE(m_rec.cameraModes.empty());
    EXPECT_EQ(m_rec.cameraModes.front(), 0u);
    EXPECT_EQ(m_rec.cameraModes.back(), 3u);
}

TEST_F(CharCreateTest, CardPagesAdvanceAndCancelLeavesWithTheFlagSet) {
    Create();
    // Choosing a card moves on by one state just as Next does, so three cards lead from chapter
    // (0) to appearance (3).
    Notify(CHARCREATE_CHILD_CHAPTER, 6);
    Notify(CHARCREATE_CHILD_PROFESSION, 6);
    Notify(CHARCREATE_CHILD_SEX, 6);
    EXPECT_EQ(s_context->GetState(), uint32_t(CREATE_STATE_APPEARANCE));
    EXPECT_EQ(Query(UI_MSG_CHAR_CREATE_CANCELLED), 0);
    // The cancel button belongs to the pages of the first state only, so the test goes back there
    // before pressing it.
    s_context->SetState(CREATE_STATE_CHAPTER);
    Notify(CHARCREATE_CHILD_STATE_CANCEL, 6);
    EXPECT_EQ(ParentNotes(), std::vector<uint32_t>{CHARCREATE_NOTIFY_CANCEL});
    EXPECT_EQ(Query(UI_MSG_CHAR_CREATE_CANCELLED), 1);
    EXPECT_EQ(Query(UI_MSG_CHAR_CREATE_PENDING), 0);
}

TEST_F(CharCreateTest, CreateButtonFollowsReadiness) {
    Create();
    // Five presses reach the name state, the only one that shows the Create button.
    for (uint32_t i = 0; i < CREATE_STATE_NAME; ++i)
        Notify(CHARCREATE_CHILD_STATE_NEXT, 6);
    const uint32_t create = Child(CHARCREATE_CHILD_STATE_CREATE);
    ASSERT_NE(create, 0u);
    EXPECT_FALSE(FrameIsEnabled(create)); // no valid name yet
    s_context->SetNameValid(true);
    // Compared with IsReady() and not with true, since the button follows the context's whole
    // readiness, of which the name is one part.
    EXPECT_EQ(FrameIsEnabled(create), s_context->IsReady());
    s_context->SetNameValid(false);
    EXPECT_FALSE(FrameIsEnabled(create));
}

TEST_F(CharCreateTest, CreateStoresTheNewCardInNameOrderAndSendsNameAndAppearance) {
    // The stored bytes run in name order, each being a card's slot plus one: {1, 2} puts Alf in
    // slot 0 and Zed in slot 1. The scene offers slot 2 for Newbie, so a 3 goes in between them.
    // The characters are listed out of name order on purpose, so a result that followed the list
    // would fail.
    m_rec.characters = {Character(u"Zed", 0), Character(u"Alf", 0), Character(u"Bob", 3600)};
    m_rec.slotOrder = UiChSavedOrderToPref({1, 2}).data();
    Create();
    PressCreate();
    EXPECT_EQ(m_rec.sentName, u"Newbie");
    EXPECT_EQ(m_rec.sentAppearance, s_context->GetAppearance());
    EXPECT_EQ(m_rec.sentZero, 0u);
    // "Newbie" sorts between Alf and Zed; the deleted Bob is not listed; slot 2 stores 3.
    EXPECT_EQ(UiChSavedOrderFromPref(m_rec.slotOrder.c_str(), 256),
              (std::vector<uint8_t>{1, 3, 2}));
    for (uint32_t code : {CHARCREATE_CHILD_STATE_NEXT, CHARCREATE_CHILD_STATE})
        EXPECT_FALSE(FrameIsEnabled(Child(code)));
    // A readiness change while the request runs does not offer Create a second time.
    s_context->SetNameValid(false);
    s_context->SetNameValid(true);
    EXPECT_FALSE(FrameIsEnabled(Child(CHARCREATE_CHILD_STATE_CREATE)));
}

TEST_F(CharCreateTest, CreatedCharacterIsSelectedThenHandedToTheParent) {
    Create();
    PressCreate();
    CreatedNotice notice;
    // The notice makes the root ask for the new character by name and open the waiting box.
    // Creation is not finished until the selection result arrives, and until then the pending
    // question is answered with 1.
    FrameBroadcastMsg(UI_MSG_MISSION_SRV18E, &notice.words, nullptr);
    EXPECT_EQ(m_rec.nameRequest, u"Newbie");
    EXPECT_EQ(m_rec.securityName, u"Newbie");
    EXPECT_NE(Child(CHARCREATE_CHILD_WAIT), 0u);
    EXPECT_TRUE(s_context->IsCreated());
    EXPECT_EQ(Query(UI_MSG_CHAR_CREATE_PENDING), 1);

    // A second notice is not a second selection.
    FrameBroadcastMsg(UI_MSG_MISSION_SRV18E, &notice.words, nullptr);
    EXPECT_EQ(std::count(m_rec.calls.begin(), m_rec.calls.end(), "select"), 1);

    // Profession requests are no longer sent.
    m_rec.profession = 0;
    s_context->RequestProfession(3);
    // The tick gives a request that is held back until then its chance to go out, so its absence
    // is a real result.
    s_context->OnTick();
    EXPECT_EQ(m_rec.profession, 0u);

    const GcCharacter* played = nullptr;
    UiPlayRequest seen{};
    // Static because a frame procedure cannot capture locals. The request itself is copied during
    // the notification, but the character is only pointed to, so the checks below need its record
    // to outlast the call; the root is still alive at that point.
    static UiPlayRequest* s_seen;
    static const GcCharacter** s_played;
    s_seen = &seen;
    s_played = &played;
    // Capture the play request while the notification runs.
    FrameAddClass(
        m_parent,
        [](const FrameMsgHdr* hdr, void* p1, void* p2) {
            if (hdr->msgId == FRAME_MSG_NOTIFY) {
                const auto* n = static_cast<const FrameNotify*>(p1);
                if (n->notifyId == CHARCREATE_NOTIFY_CREATED && n->param1) {
                    *s_seen = *static_cast<const UiPlayRequest*>(n->param1);
                    *s_played = s_seen->character;
                }
            }
            // Passing the message on lets the parent's earlier class see it too, which is how the
            // note read by ParentNotes() still gets recorded.
            return FrameCallBaseProc(hdr, p1, p2);
        },
        0);
    // Result 0 in a full four-byte word means the selection was done.
    const uint32_t ok = 0;
    AppMsg(sizeof ok, &ok);
    EXPECT_EQ(ParentNotes(), std::vector<uint32_t>{CHARCREATE_NOTIFY_CREATED});
    ASSERT_NE(played, nullptr);
    EXPECT_EQ(std::u16string(played->name), u"Newbie");
    EXPECT_EQ(played->dataBytes, 5u);
    // The last of the five summary bytes; its value shows that the summary was copied to its end.
    EXPECT_EQ(played->data[4], 5u);
    uint32_t key[4];
    memcpy(key, played->id, sizeof key);
    EXPECT_EQ(key[0], 11u);
    EXPECT_EQ(key[3], 14u);
    EXPECT_EQ(seen.mission, 31u);
    EXPECT_EQ(seen.status, 4u);
    EXPECT_EQ(Child(CHARCREATE_CHILD_WAIT), 0u);
    EXPECT_EQ(Query(UI_MSG_CHAR_CREATE_PENDING), 0);
}

// Result 1 and a payload too short to decode both leave at once. Any other error, here 9, first
// shows a box, and the parent is told to leave only when that box is answered. In each case the
// waiting box is gone and the parent hears of it once.
TEST_F(CharCreateTest, SelectionResultsOtherThanDoneLeave) {
    struct Case {
        const char* label;
        std::vector<uint8_t> bytes;
        bool box;
    };
    const Case cases[] = {
        {"cancelled", {1, 0, 0, 0}, false},
        {"error", {9, 0, 0, 0}, true},
        {"short", {0, 0}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Restart();
        CreatedNotice notice;
        FrameBroadcastMsg(UI_MSG_MISSION_SRV18E, &notice.words, nullptr);
        AppMsg(uint32_t(c.bytes.size()), c.bytes.data());
        EXPECT_EQ(Child(CHARCREATE_CHILD_WAIT), 0u);
        if (c.box) {
            EXPECT_TRUE(ParentNotes().empty());
            EXPECT_EQ(m_rec.errorChild, uint32_t(CHARCREATE_CHILD_SELECT_ERROR));
            EXPECT_EQ(m_rec.errorKind, uint32_t(GC_APP_MSG_CHARACTER_NAME));
            EXPECT_EQ(m_rec.errorCode, 9u);
            Notify(CHARCREATE_CHILD_SELECT_ERROR, 7);
        }
        EXPECT_EQ(ParentNotes(), std::vector<uint32_t>{CHARCREATE_NOTIFY_LEAVE});
        // A late answer changes nothing.
        AppMsg(uint32_t(c.bytes.size()), c.bytes.data());
        EXPECT_EQ(ParentNotes().size(), 1u);
        // Frees the root's child code for the root that Restart() makes in the next pass.
        FrameDestroy(m_root);
    }
}

// Each case spoils one field of an otherwise good notice, so the refusal can only come from that
// field. The root must leave without asking for a character by a name it could not read.
TEST_F(CharCreateTest, MalformedCreatedNoticeEndsCreationWithoutSelecting) {
    struct Case {
        const char* label;
        void (*spoil)(CreatedNotice*);
    };
    const Case cases[] = {
        {"summary too long",
         [](CreatedNotice* n) { n->words.summaryBytes = NET_CHARACTER_SUMMARY_MAX + 1; }},
        {"no name", [](CreatedNotice* n) { n->words.name = nullptr; }},
        {"no summary", [](CreatedNotice* n) { n->words.summary = nullptr; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Restart();
        CreatedNotice notice;
        c.spoil(&notice);
        FrameBroadcastMsg(UI_MSG_MISSION_SRV18E, &notice.words, nullptr);
        EXPECT_EQ(m_rec.nameRequest, u"");
        EXPECT_EQ(Child(CHARCREATE_CHILD_WAIT), 0u);
        EXPECT_EQ(ParentNotes(), std::vector<uint32_t>{CHARCREATE_NOTIFY_LEAVE});
        FrameDestroy(m_root);
    }
}

TEST_F(CharCreateTest, RefusalShowsTheCodeAndRetryResendsTheSameName) {
    Create();
    PressCreate();
    EXPECT_FALSE(FrameIsEnabled(Child(CHARCREATE_CHILD_STATE_PREV)));
    const uintptr_t refused[] = {25};
    // The payload is an array of words whose first is the refusal code. The cast is needed only
    // because the broadcast takes a pointer to non-const data.
    FrameBroadcastMsg(UI_MSG_MISSION_SRV191, const_cast<uintptr_t*>(refused), nullptr);
    EXPECT_EQ(m_rec.errorChild, uint32_t(CHARCREATE_CHILD_CREATE_ERROR));
    EXPECT_EQ(m_rec.errorCode, 25u);
    EXPECT_TRUE(FrameIsEnabled(Child(CHARCREATE_CHILD_STATE_PREV)));
    EXPECT_TRUE(FrameIsEnabled(Child(CHARCREATE_CHILD_STATE_CREATE)));
    // Changed after the first send: if a retry asked the name page again, "Changed" would be sent
    // in place of the name first asked for.
    m_rec.typedName = u"Changed";
    Notify(CHARCREATE_CHILD_CREATE_ERROR, 7);
    EXPECT_EQ(std::count(m_rec.calls.begin(), m_rec.calls.end(), "create"), 2);
    EXPECT_EQ(m_rec.sentName, u"Newbie");
    EXPECT_FALSE(FrameIsEnabled(Child(CHARCREATE_CHILD_STATE_PREV)));
    Notify(CHARCREATE_CHILD_CREATE_ERROR, 6);
    EXPECT_TRUE(FrameIsEnabled(Child(CHARCREATE_CHILD_STATE_PREV)));
}

// The box count runs 0, 1, 1, 2. A refusal uses up the request it answers, so a second one finds
// nothing in flight, and a retry puts a new request in flight that can be refused in turn.
TEST_F(CharCreateTest, RefusalCountsOnlyForACreateRequestInFlight) {
    Create();
    const uintptr_t refused[] = {25};
    const auto refuse = [&] {
        FrameBroadcastMsg(UI_MSG_MISSION_SRV191, const_cast<uintptr_t*>(refused), nullptr);
    };
    const auto boxes = [&] { return std::count(m_rec.calls.begin(), m_rec.calls.end(), "error"); };
    refuse(); // nothing asked: no box whose retry would send a request
    EXPECT_EQ(boxes(), 0);
    EXPECT_EQ(Child(CHARCREATE_CHILD_CREATE_ERROR), 0u);
    PressCreate();
    refuse();
    EXPECT_EQ(boxes(), 1);
    refuse(); // the one request was refused already
    EXPECT_EQ(boxes(), 1);
    Notify(CHARCREATE_CHILD_CREATE_ERROR, 7);
    refuse();
    EXPECT_EQ(boxes(), 2);
    EXPECT_EQ(std::count(m_rec.calls.begin(), m_rec.calls.end(), "create"), 2);
}

TEST_F(CharCreateTest, ProfessionNoticeCountsOnlyForTheCreationAgent) {
    Create();
    const uint32_t before = s_context->GetProfession();
    UiMsgProfessionsSet other = {901, 4, 0};
    FrameBroadcastMsg(UI_MSG_AGENT_PROFESSION, &other, nullptr);
    EXPECT_EQ(s_context->GetProfession(), before);
    // The primary profession is the one chosen; the secondary is beside it.
    UiMsgProfessionsSet own = {900, 4, 6};
    FrameBroadcastMsg(UI_MSG_AGENT_PROFESSION, &own, nullptr);
    EXPECT_EQ(s_context->GetProfession(), 4u);
    FrameBroadcastMsg(UI_MSG_AGENT_PROFESSION, nullptr, nullptr); // no payload: ignored
    EXPECT_EQ(s_context->GetProfession(), 4u);
}

// Overlays must be made exactly once, while the two releases are only required to have happened by
// the time the root is destroyed.
TEST_F(CharCreateTest, CreateMakesTheSkillOverlaysAndDestroyReleasesCompositesAndIcons) {
    Create();
    EXPECT_EQ(std::count(m_rec.calls.begin(), m_rec.calls.end(), "overlays on"), 1);
    FrameDestroy(m_root);
    EXPECT_NE(std::find(m_rec.calls.begin(), m_rec.calls.end(), "composites off"),
              m_rec.calls.end());
    EXPECT_NE(std::find(m_rec.calls.begin(), m_rec.calls.end(), "icons off"), m_rec.calls.end());
}

TEST_F(CharCreateTest, StateBarJumpsToAClickedStep) {
    Create();
    const uint32_t bar = Child(CHARCREATE_CHILD_STATE);
    ASSERT_NE(bar, 0u);
    // Both clicks go to the same step, number 4, so the button is the only difference between the
    // one that is ignored and the one that jumps to the body state.
    FrameMsgMouse right{FRAME_MOUSE_BUTTON_RIGHT, 0, 0, 0, 1, 0, 0};
    FrameNotify n{FrameGetChild(bar, 4), 4, FRAME_NOTIFY_MOUSE_DOWN, &right, nullptr};
    Deliver(bar, FRAME_MSG_NOTIFY, &n, nullptr);
    EXPECT_EQ(s_context->GetState(), uint32_t(CREATE_STATE_CHAPTER)); // only the left button
    FrameMsgMouse left{0, 0, 0, 0, 1, 0, 0};
    // The notification is reused and only its mouse record is swapped; the record is read through
    // this pointer when the message is delivered.
    n.param1 = &left;
    Deliver(bar, FRAME_MSG_NOTIFY, &n, nullptr);
    EXPECT_EQ(s_context->GetState(), uint32_t(CREATE_STATE_BODY));
    EXPECT_EQ(ShownMask() & (1u << CHARCREATE_CHILD_BODY_SCALE), 1u << CHARCREATE_CHILD_BODY_SCALE);
    EXPECT_EQ(m_rec.cameraModes.back(), 1u);
    // Only the current step shows its label.
    for (uint32_t i = 0; i < CREATE_STATES; ++i)
        EXPECT_EQ(FrameIsShown(FrameGetChild(FrameGetChild(bar, i), CR_STATE_ITEM_CHILD_LABEL)),
                  i == CREATE_STATE_BODY);
}

TEST_F(CharCreateTest, StepsDrawTheirMarksAndTheCurrentOneItsStrip) {
    Create();
    s_context->SetState(CREATE_STATE_SEX);
    const uint32_t bar = Child(CHARCREATE_CHILD_STATE);
    // Redraws one step by itself and returns what it drew. The list is cleared first so that
    // nothing from another step counts, and the order of drawing matters because the lists are
    // compared element by element.
    const auto drawn = [&](uint32_t step) {
        uiskintest::s_art.clear();
        FrameUpdateContentParams p{0x3, Coord2f{64, 40}, Rect2f{0, 0, 64, 40},
                                   Rect2f{0, 0, 64, 40}};
        FrameSendContent(FrameGetChild(bar, step), &p);
        std::vector<std::pair<uint32_t, unsigned>> art; // {file, layer}
        for (const uiskintest::Art& a : uiskintest::s_art)
            art.push_back({a.fileId, a.layer});
        return art;
    };
    using Drawn = std::vector<std::pair<uint32_t, unsigned>>;
    EXPECT_EQ(drawn(0), (Drawn{{144533, 0}, {144533, 1}})); // passed: the mark and its tick
    EXPECT_EQ(drawn(CREATE_STATE_SEX), (Drawn{{164424, 0}, {164424, 0}, {164424, 0}}));
    EXPECT_EQ(drawn(CREATE_STATE_NAME), (Drawn{{144533, 0}})); // still to come
}

// Only the first three states depend on the flag, which tells whether a later state has been
// shown: they use mode 0 before that and mode 3 after it. The last three give the same mode either
// way.
TEST(CrStateCameraMode, ByState) {
    const uint32_t before[CREATE_STATES] = {0, 0, 0, 2, 1, 3};
    const uint32_t after[CREATE_STATES] = {3, 3, 3, 2, 1, 3};
    for (uint32_t s = 0; s < CREATE_STATES; ++s) {
        EXPECT_EQ(CrStateCameraMode(s, false), before[s]) << s;
        EXPECT_EQ(CrStateCameraMode(s, true), after[s]) << s;
    }
}

TEST(CharCreateDecodeCreated, ChecksEveryLengthAndPointer) {
    CreatedNotice notice;
    CharCreateCreated out{};
    ASSERT_TRUE(CharCreateDecodeCreated(&notice.words, &out));
    EXPECT_EQ(out.key[0], 11u);
    EXPECT_EQ(out.key[3], 14u);
    EXPECT_EQ(std::u16string(out.name), u"Newbie");
    EXPECT_EQ(out.mapId, 31u);
    EXPECT_EQ(out.summaryBytes, 5u);
    EXPECT_EQ(out.summary[0], 1u);

    // The limit itself is allowed: 64 bytes pass, and 65 would be refused.
    notice.words.summaryBytes = NET_CHARACTER_SUMMARY_MAX;
    EXPECT_TRUE(CharCreateDecodeCreated(&notice.words, &out));
    notice.words.summaryBytes = 0;
    notice.words.summary = nullptr;
    EXPECT_TRUE(CharCreateDecodeCreated(&notice.words, &out)); // no summary at all is fine
    EXPECT_EQ(out.summaryBytes, 0u);

    CharCreateCreated kept{};
    // A marker that must still be 99 after all the refusals below, which shows that a failed
    // decode writes nothing to the output.
    kept.mapId = 99;
    CreatedNotice bad;
    bad.words.summaryBytes = 1024;
    EXPECT_FALSE(CharCreateDecodeCreated(&bad.words, &kept));
    // A name without its terminator inside its field is refused, not cut.
    CreatedNotice unterminated;
    // Fills all 20 characters, the last one included, so no terminator is left anywhere in the
    // field.
    for (char16_t& c : unterminated.name)
        c = u'x';
    EXPECT_FALSE(CharCreateDecodeCreated(&unterminated.words, &kept));
    EXPECT_FALSE(CharCreateDecodeCreated(nullptr, &kept));
    EXPECT_EQ(kept.mapId, 99u);
}

TEST(CharCreateDecodeSelection, NeedsTheWholeResultWord) {
    // The first four bytes read as 7 on a little-endian machine. The fifth, 9, shows that bytes
    // after the word are allowed and do not affect the result.
    const uint8_t bytes[] = {7, 0, 0, 0, 9};
    struct Case {
        const void* data;
        uint32_t bytes;
        bool taken;
    };
    const Case cases[] = {
        {bytes, 5, true}, {bytes, 4, true}, {bytes, 3, false}, {bytes, 0, false}, {nullptr, 4, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        // Preset so that a refused payload can be seen to leave the result alone: it stays 99,
        // while an accepted one gives 7.
        uint32_t result = 99;
        EXPECT_EQ(CharCreateDecodeSelection(c.data, c.bytes, &result), c.taken);
        EXPECT_EQ(result, c.taken ? 7u : 99u);
    }
}

} // namespace charcreatetest
} // namespace
