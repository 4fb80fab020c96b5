/*
 * Runs UiCharSelectProc inside a host frame and checks what the screen shows, what it asks for and
 * what it reports. The account service, preferences, card row, info panel and dialogs are replaced
 * by small functions that read and record through s_w, which SetUp points at the running test's
 * World. A test fills the World, opens the screen, then plays the part of a button, a child panel
 * or the server by sending the matching notification or message. HostProc, as the screen's parent,
 * copies its notifications into s_told in order of arrival. Replacements must be installed before
 * the screen opens, and the frames must go before the replacements do.
 */
#include "ui/char/uicharselect.h"

#include "base/rtl/str.h"
#include "controls/ctlbutton.h"
#include "controls/ctldropdown.h"
#include "controls/ctltext.h"
#include "text/coded.h"
#include "event/frame/frame_seams.h"
#include "event/frame/frameapi.h"
#include "const/const.h"
#include "net/cli/gcrequest.h"
#include "pref/pref.h"
#include "ui/account/acctoffer.h"
#include "ui/char/chardelete.h"
#include "ui/char/charrename.h"
#include "ui/char/uicharselectslots.h"
#include "ui/char/uichinfo.h"
#include "ui/char/uichselector.h"
#include "ui/controls/uictlbtn.h"
#include "ui/controls/uictledit_test_util.h"
#include "ui/root/uipregame.h"
#include "ui/root/uipregamescreens.h"
#include "ui/root/uistate.h"

#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {
namespace uicharselecttest {

// What the account service, the preferences and the neighbours hold and were asked.
struct World {
    // Position here is the index GetCharacter answers to. A deleted character may stay in the list
    // with its status marked, so the entries behind it keep their indexes.
    std::vector<GcCharacter> list;
    // Empty means that the account has no current character, in which case the screen opens with
    // nothing selected.
    std::u16string current;
    // An id that is missing reads as 0. Id 1 governs the number of cards: 2 gives four of them,
    // and raising it to 4 adds two more.
    std::map<uint16_t, uint16_t> values;
    uint32_t accountCount = 0;
    uint64_t accessA = 1;
    // One bit per chapter, tested as 1 << chapter: 1u << 2 allows chapter 2 and 0xfe allows 1 to 7
    // but not 0.
    uint32_t chapterAccess = 0xff;
    uint32_t pvpAccess = 0;
    int32_t sortPref = 0;
    // The saved card order packs two characters into each unit, low byte first, taking the
    // characters in name order. Each byte is a card position counted from 1, so {0x0302, 0x0001}
    // puts the first name on card 2, the second on card 3 and the third on card 1.
    std::u16string orderPref;
    std::vector<std::u16string> nameRequests, deletions;
    std::vector<uint32_t> cancels, errors, messageBoxes;
    // The slot RowProc reports as selected; -1 stands for no selection.
    int32_t rowSelected = -1;
    std::vector<uint32_t> rowMsgs;
    std::vector<std::u16string> rowSelects;
    // The info panel's answers.
    int32_t valid = 1, pvp = 0, chapter = 1, profession = 1;
};
// The replacements are plain function pointers and cannot capture the fixture, so they reach its
// World through this. It is null outside a test, and calling a replacement then would dereference
// null.
World* s_w = nullptr;

// One notification as HostProc saw it. Which of name and word is filled depends on the id; the
// other keeps its empty or zero value.
struct Told {
    uint32_t id;
    std::u16string name;
    uint32_t word;
};
// Shared by the whole file, so SetUp clears it, and tests clear it again just before the step
// whose notifications they want to count.
std::vector<Told> s_told;
// Starts at 99, a value the tests do not expect, so that a play request which never arrives cannot
// pass for one with status 1.
uint32_t s_playStatus = 99;
std::vector<uint32_t> s_urls;

// The status argument goes into listValue, which decides what Play does. The separate status field
// stays 0 here; tests that need a deleted character set it themselves.
GcCharacter Entry(const char16_t* name, uint32_t status = 0) {
    GcCharacter e{};
    StrCopy(e.name, name, GC_CHAR_NAME_CHARS);
    e.listValue = status;
    return e;
}

// Leaves the entry untouched and returns false once the index passes the end, which is how a
// caller walking the list learns where it stops.
bool GetCharacter(uint32_t index, GcCharacter* entry) {
    if (index >= s_w->list.size())
        return false;
    *entry = s_w->list[index];
    return true;
}
// An unknown name yields an all-zero entry, so a caller recognises a missing character by its
// empty name. If a name occurs twice, the later entry wins, because the loop does not stop at a
// match.
void FindCharacter(const char16_t* name, GcCharacter* entry) {
    std::memset(entry, 0, sizeof *entry);
    for (const GcCharacter& c : s_w->list)
        if (!StrCmp(c.name, name, GC_CHAR_NAME_CHARS))
            *entry = c;
}
// The pointer refers to the World's own string and is good only until a test changes current.
const char16_t* Current() {
    return s_w->current.c_str();
}
void NameRequest(const char16_t* name) {
    s_w->nameRequests.push_back(name);
}
void Delete(const char16_t* name) {
    s_w->deletions.push_back(name);
}
void Cancel(uint32_t kind) {
    s_w->cancels.push_back(kind);
}
void Store() {}
uint16_t Value(uint16_t id) {
    auto it = s_w->values.find(id);
    return it == s_w->values.end() ? 0 : it->second;
}
uint32_t AccountCount() {
    return s_w->accountCount;
}
uint32_t InfoWord() {
    return 0;
}
uint64_t AccessA(uint32_t) {
    return s_w->accessA;
}
uint32_t Home() {
    return 0;
}
uint32_t ChapterAccess() {
    return s_w->chapterAccess;
}
uint32_t PvpAccess() {
    return s_w->pvpAccess;
}
// The preference id is ignored because the World keeps a single enum value, the sort order; the
// two string calls treat the card order in the same way.
int32_t GetEnum(uint32_t) {
    return s_w->sortPref;
}
void SetEnum(uint32_t, int32_t v) {
    s_w->sortPref = v;
}
const char16_t* GetString(uint32_t) {
    return s_w->orderPref.c_str();
}
void SetString(uint32_t, const char16_t* t) {
    s_w->orderPref = t;
}
// Null is an allowed answer meaning that no preview could be made, so these tests run the screen
// without character models.
UiCharModel* NoModel() {
    return nullptr;
}
void ReleaseModel(UiCharModel*) {}
void PlayClick() {}
void Url(uint32_t id) {
    s_urls.push_back(id);
}

// Stands in for the card row. Messages in the range from ADD to RENAMED are recorded and answered
// here, while the rest go to the base procedure so that the frame still behaves as an ordinary
// one. The range test relies on the row's message ids being consecutive.
int RowProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    if (hdr->msgId >= UI_CHAR_SELECTOR_MSG_ADD && hdr->msgId <= UI_CHAR_SELECTOR_MSG_RENAMED) {
        s_w->rowMsgs.push_back(hdr->msgId);
        if (hdr->msgId == UI_CHAR_SELECTOR_MSG_GET_SELECTED)
            *static_cast<int32_t*>(p2) = s_w->rowSelected;
        // A null name means that the selection is being cleared; it is stored as a marker because
        // a string cannot be built from null.
        if (hdr->msgId == UI_CHAR_SELECTOR_MSG_SELECT)
            s_w->rowSelects.push_back(p1 ? static_cast<const char16_t*>(p1) : u"(none)");
        return 1;
    }
    return FrameCallBaseProc(hdr, p1, p2);
}
// Stands in for the details panel, answering each question from the World through the caller's
// int32_t. The screen bases its chapter restriction on these answers, so a test can restrict a
// character without real character data.
int InfoProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    int32_t value = -1;
    switch (hdr->msgId) {
    case UI_CHAR_INFO_MSG_CHAPTER:
        value = s_w->chapter;
        break;
    case UI_CHAR_INFO_MSG_IS_PVP:
        value = s_w->pvp;
        break;
    case UI_CHAR_INFO_MSG_PROF_PRIMARY:
        value = s_w->profession;
        break;
    case UI_CHAR_INFO_MSG_SUMMARY_VALID:
        value = s_w->valid;
        break;
    default:
        return FrameCallBaseProc(hdr, p1, p2);
    }
    *static_cast<int32_t*>(p2) = value;
    return 1;
}
int DialogProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    return FrameCallBaseProc(hdr, p1, p2);
}

// The record arrives untyped, so its leading error word is copied out bytewise and the remainder
// is ignored.
uint32_t ErrorShow(uint32_t, uint32_t, uint32_t, const void* record) {
    uint32_t word = 0;
    std::memcpy(&word, record, sizeof word);
    s_w->errors.push_back(word);
    return 0;
}
// Recorded apart from ErrorShow, so a test can tell a plain text message from an error looked up
// by its code.
uint32_t ErrorShowMessageBox(uint32_t, uint32_t, uint32_t text) {
    s_w->messageBoxes.push_back(text);
    return 0;
}

// Records the screen's own notifications, those from FRAME_NOTIFY_EX up, and then hands every
// message to the base procedure. The names are copied into strings because the pointers are owned
// by the sender and need not outlive the call.
int HostProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    if (hdr->msgId == FRAME_MSG_NOTIFY && p1) {
        const auto* n = static_cast<const FrameNotify*>(p1);
        if (n->notifyId >= FRAME_NOTIFY_EX) {
            Told told{n->notifyId, {}, 0};
            switch (n->notifyId) {
            case UICH_SELECT_NOTIFY_CARD_ADDED: {
                const auto* added = static_cast<const PregameCharAdded*>(n->param1);
                // A card without a character is an empty slot, written as "-" so that Added can
                // show it in its place.
                told.name = added->character ? added->character->name : u"-";
                break;
            }
            case UICH_SELECT_NOTIFY_CREATE:
                // The slot index is carried in the pointer value itself, so it is converted and
                // must not be dereferenced.
                told.word = uint32_t(reinterpret_cast<uintptr_t>(n->param1));
                break;
            case UICH_SELECT_NOTIFY_DELETED:
            case UICH_SELECT_NOTIFY_SELECTED:
                told.name = n->param1 ? static_cast<const char16_t*>(n->param1) : u"(none)";
                break;
            case UICH_SELECT_NOTIFY_PLAY: {
                const auto* play = static_cast<const UiPlayRequest*>(n->param1);
                told.name = play->character->name;
                told.word = play->mission;
                s_playStatus = play->status;
                break;
            }
            case UICH_SELECT_NOTIFY_RENAMED: {
                const auto* r = static_cast<const PregameCharRename*>(n->param1);
                // Joins both names into one string: a rename of Al to Ann is kept as "Al>Ann".
                told.name = std::u16string(r->oldName) + u">" + r->newName;
                break;
            }
            default:
                break;
            }
            s_told.push_back(told);
        }
    }
    return FrameCallBaseProc(hdr, p1, p2);
}

// Supplies each test with a fresh World, the installed replacements and a host frame. The screen
// is left for the test to open, so that the test can set the account up first.
class UiCharSelectTest : public uiskintest::UiCtlTextTest {
  protected:
    void SetUp() override {
        UiCtlTextTest::SetUp();
        s_w = &m_world;
        s_told.clear();
        s_playStatus = 99;
        s_urls.clear();
        m_world.values[1] = 2; // four slots
        m_procs = {
            .GcGetCharacter = GetCharacter,
            .GcFindCharacter = FindCharacter,
            .GcGetCurrentCharacterName = Current,
            .GcCharacterNameRequest = NameRequest,
            .GcDeleteCharacter = Delete,
            .GcCancelRequests = Cancel,
            .GcStoreRequest25 = Store,
            .GcGetAccountValue = Value,
            .GcGetAccountCount = AccountCount,
            .GcGetAccountInfoWord = InfoWord,
            .GcGetAccountAccessA = AccessA,
            .GcGetHomeTerritory = Home,
            .MissionCliGetChapterAccess = ChapterAccess,
            .MissionCliGetPvpChapterAccess = PvpAccess,
            .PrefGetEnum = GetEnum,
            .PrefSetEnum = SetEnum,
            .PrefGetString = GetString,
            .PrefSetString = SetString,
            .CharModelCreate = NoModel,
            .CharModelRelease = ReleaseModel,
            .PlayClick = PlayClick,
            .UiLaunchUrl = Url,
            .deleteProc = DialogProc,
            .renameProc = DialogProc,
            .paidRenameProc = DialogProc,
            .purchaseProc = nullptr,
            .selectorProc = RowProc,
            .infoProc = InfoProc,
        };
        UiCharSelectInstall(&m_procs);
        // Starts from the current table and changes just the two error calls, leaving the other
        // screen procedures as they were.
        m_screens = UiScreens();
        m_screens.ErrorShow = ErrorShow;
        m_screens.ErrorShowMessageBox = ErrorShowMessageBox;
        UiScreensInstall(&m_screens);
        m_host = Ctl(HostProc, 0, 0, 0, 800, 600, nullptr, 40);
    }
    // The frames go first, while the replacements and s_w still stand, because a call made by a
    // screen being destroyed would otherwise reach a null World.
    void TearDown() override {
        if (FrameIsValid(m_host))
            FrameDestroy(m_host);
        UiScreensInstall(nullptr);
        UiCharSelectInstall(nullptr);
        s_w = nullptr;
        UiCtlTextTest::TearDown();
    }
    // The screen takes the same child code on the host each time, so a test that opens it in a
    // loop destroys it at the end of each pass.
    uint32_t Open() {
        m_screen = FrameCreate(m_host, 128, 1, UiCharSelectProc, nullptr, nullptr);
        return m_screen;
    }
    uint32_t Child(uint32_t code) const { return FrameGetChild(m_screen, code); }
    // A child that does not exist counts as not shown, and Enabled treats it alike, so a false
    // answer alone does not prove that the frame is there.
    bool Shown(uint32_t code) const { return Child(code) && FrameIsShown(Child(code)); }
    bool Enabled(uint32_t code) const { return Child(code) && FrameIsEnabled(Child(code)); }
    // Sends the notification a pressed button would send, without going through mouse input.
    void Click(uint32_t code) {
        FrameNotifyParent(Child(code), CTLBTN_NOTIFY_CLICK, nullptr, nullptr);
    }
    // Delivers a server message straight to the screen. The size is taken from the vector, so a
    // short or empty vector tests how the screen treats a truncated message.
    void App(uint32_t code, const std::vector<uint8_t>& bytes) {
        FrameMsgAppMsg msg{code, 0, uint32_t(bytes.size()), bytes.data()};
        Deliver(m_screen, FRAME_MSG_APP_MSG, &msg, nullptr);
    }
    // Builds the body of a server answer: a four-byte error word, then optionally the name with
    // its terminating zero. Result(0, u"Al") is 4 + 3 * 2 = 10 bytes.
    static std::vector<uint8_t> Result(uint32_t error, const char16_t* name = nullptr) {
        std::vector<uint8_t> b(sizeof error);
        std::memcpy(b.data(), &error, sizeof error);
        if (name) {
            const size_t bytes = (StrLen(name) + 1) * sizeof(char16_t);
            b.resize(b.size() + bytes);
            std::memcpy(b.data() + sizeof error, name, bytes);
        }
        return b;
    }
    std::vector<uint32_t> ToldIds() const {
        std::vector<uint32_t> ids;
        for (const Told& t : s_told)
            ids.push_back(t.id);
        return ids;
    }
    // Lists the cards in the order they were reported, with a comma after each, so "Cy,Al,Bo,-,"
    // stands for three characters and one empty slot.
    std::u16string Added() const {
        std::u16string out;
        for (const Told& t : s_told)
            if (t.id == UICH_SELECT_NOTIFY_CARD_ADDED)
                out += t.name + u",";
        return out;
    }
    size_t Count(uint32_t id) const {
        size_t n = 0;
        for (const Told& t : s_told)
            n += t.id == id;
        return n;
    }

    World m_world;
    UiCharSelectProcs m_procs{};
    UiScreenProcs m_screens{};
    uint32_t m_host = 0;
    uint32_t m_screen = 0;
};

TEST_F(UiCharSelectTest, TheSortControlLaysOutItsLabelAndListOnOneRow) {
    ASSERT_NE(Open(), 0u);
    FrameSetRect(m_screen, {0, 0}, {1024, 768});
    // The rectangles read below exist only after a layout pass, so it has to follow the resize.
    FrameLayoutRun();
    const uint32_t sort = Child(UICH_SELECT_CHILD_SORT);
    ASSERT_NE(sort, 0u);
    const Rect2f row = FrameGetClientRect(sort);
    const Rect2f label = FrameGetOuterRect(FrameGetChild(sort, 1));
    const Rect2f list = FrameGetOuterRect(FrameGetChild(sort, 0));
    EXPECT_FLOAT_EQ(label.x0, row.x0);
    EXPECT_GE(list.x0, row.x0);
    // Compares vertical centres rather than edges, since the label and the list may differ in
    // height; half a unit is allowed for rounding.
    for (const Rect2f& r : {label, list})
        EXPECT_NEAR((r.y0 + r.y1) / 2, (row.y0 + row.y1) / 2, 0.5f);
}

TEST_F(UiCharSelectTest, CreationFollowsTheAccountsAccessAndCharacters) {
    struct Case {
        uint32_t access;
        bool characters;
        bool title, restricted, createAsked;
    };
    // Creation is asked for unprompted in the first case alone, where the account has access and
    // no characters. Without access the restriction text takes the title's place, whether or not
    // there are characters.
    const Case cases[] = {
        {0xff, false, true, false, true},
        {0, false, false, true, false},
        {0xff, true, true, false, false},
        {0, true, false, true, false},
    };
    for (const Case& c : cases) {
        m_world.chapterAccess = c.access;
        m_world.list.clear();
        if (c.characters)
            m_world.list = {Entry(u"Bo"), Entry(u"Al")};
        s_told.clear();
        Open();
        EXPECT_EQ(Child(UICH_SELECT_CHILD_TITLE) != 0, c.title) << c.access;
        EXPECT_EQ(Child(UICH_SELECT_CHILD_ACCT_RESTRICT) != 0, c.restricted) << c.access;
        EXPECT_EQ(Count(UICH_SELECT_NOTIFY_CREATE), c.createAsked ? 1u : 0u) << c.access;
        // Four slots whatever the characters.
        EXPECT_EQ(Count(UICH_SELECT_NOTIFY_CARD_ADDED), 4u);
        FrameDestroy(m_screen);
    }
}

TEST_F(UiCharSelectTest, CardsComeInTheSavedOrderAndABadOrderIsRewritten) {
    m_world.list = {Entry(u"Cy"), Entry(u"Al"), Entry(u"Gone"), Entry(u"Bo")};
    // The entry stays in the list but must get no card, so Gone is absent from the expected cards
    // below.
    m_world.list[2].status = GC_CHARACTER_DELETED_STATUS;
    // Bo repeats Al's index: Bo takes the lowest free one after Cy's.
    m_world.orderPref = std::u16string(1, char16_t(0x0202)) + char16_t(0x0001);
    Open();
    // The saved bytes, in name order, are 2 for Al, 2 for Bo and 1 for Cy. Cy takes card 1 and Al
    // card 2; Bo's claim on 2 fails and it moves to 3, leaving card 4 empty.
    EXPECT_EQ(Added(), u"Cy,Al,Bo,-,");
    // The rebuild notice must come ahead of the cards, so that the parent can drop its old ones
    // before the new ones arrive.
    EXPECT_EQ(ToldIds().front(), UICH_SELECT_NOTIFY_REBUILT);
    // Rewritten in name order: Al 2, Bo 3, Cy 1.
    EXPECT_EQ(m_world.orderPref, (std::u16string{char16_t(0x0302), char16_t(0x0001)}));
    // The row is emptied, filled, then told the selection and asked for its slot.
    ASSERT_GE(m_world.rowMsgs.size(), 7u);
    EXPECT_EQ(m_world.rowMsgs.front(), UI_CHAR_SELECTOR_MSG_CLEAR);
    EXPECT_EQ(m_world.rowMsgs.back(), UI_CHAR_SELECTOR_MSG_GET_SELECTED);

    // Another order from the sort control is kept and applied.
    s_told.clear();
    // Plays the drop-down list reporting a choice, with the sort value carried in the pointer
    // parameter.
    FrameNotifyParent(Child(UICH_SELECT_CHILD_SORT), CTL_DROPLIST_NOTIFY_SELECTION,
                      reinterpret_cast<void*>(intptr_t(UICH_SORT_NAME)), nullptr);
    EXPECT_EQ(m_world.sortPref, int32_t(UICH_SORT_NAME));
    EXPECT_EQ(Added(), u"Al,Bo,Cy,-,");
}

TEST_F(UiCharSelectTest, ButtonsFollowTheSelectionAndTheFreeSlots) {
    struct Case {
        uint32_t characters;
        const char16_t* current;
        bool playShown, createEnabled, deleteEnabled;
    };
    // With four slots, two characters leave room for another and four do not. Play and Delete
    // depend on the selection instead, so they stay available when the slots are full.
    const Case cases[] = {
        {2, u"", false, true, false},
        {2, u"C1", true, true, true},
        // Every slot used.
        {4, u"C1", true, false, true},
    };
    for (const Case& c : cases) {
        m_world.list.clear();
        for (uint32_t i = 0; i < c.characters; ++i)
            m_world.list.push_back(Entry((u"C" + std::u16string(1, char16_t(u'1' + i))).c_str()));
        m_world.current = c.current;
        Open();
        // Each of the two Play buttons is the other's alternative: exactly one is shown, depending
        // on whether a character is selected.
        EXPECT_EQ(Shown(UICH_SELECT_CHILD_PLAY), c.playShown) << c.characters;
        EXPECT_EQ(Shown(UICH_SELECT_CHILD_PLAY_NO_CHAR), !c.playShown);
        EXPECT_EQ(Enabled(UICH_SELECT_CHILD_CREATE), c.createEnabled) << c.characters;
        EXPECT_EQ(Enabled(UICH_SELECT_CHILD_CREATE_NO_CHAR), c.createEnabled);
        EXPECT_EQ(Enabled(UICH_SELECT_CHILD_DELETE), c.deleteEnabled);
        EXPECT_EQ(Enabled(UICH_SELECT_CHILD_PLAY), c.playShown);
        // A disabled screen disables its buttons.
        FrameEnable(m_screen, false);
        EXPECT_FALSE(Enabled(UICH_SELECT_CHILD_LOGOUT));
        EXPECT_FALSE(Enabled(UICH_SELECT_CHILD_CREATE));
        FrameDestroy(m_screen);
    }
}

TEST_F(UiCharSelectTest, PlayChoosesByTheCharactersStatus) {
    struct Case {
        uint32_t status;
        const char16_t* current;
        bool played, renameDialog, asked;
        std::vector<uint32_t> errors;
    };
    // A status of 0 plays at once if the character is already the current one; otherwise the
    // server is first asked to switch to it. Status 107 opens the rename dialog, and 5 is passed
    // on as an error without playing.
    const Case cases[] = {
        {0, u"Al", true, false, false, {}},
        {0, u"Bo", false, false, true, {}},
        {107, u"Al", false, true, false, {}},
        {5, u"Al", false, false, false, {5}},
    };
    for (const Case& c : cases) {
        m_world.list = {Entry(u"Al", c.status), Entry(u"Bo")};
        m_world.current = c.current;
        m_world.errors.clear();
        m_world.nameRequests.clear();
        Open();
        // Al has to be selected explicitly, since in the second case the screen opens on Bo, the
        // current character.
        FrameSendMsg(m_screen, UICH_SELECT_MSG_SELECT, const_cast<char16_t*>(u"Al"), nullptr);
        // Opening and selecting send notifications too; clearing here leaves those caused by the
        // Play click.
        s_told.clear();
        Click(UICH_SELECT_CHILD_PLAY);
        EXPECT_EQ(Count(UICH_SELECT_NOTIFY_PLAY), c.played ? 1u : 0u) << c.status;
        EXPECT_EQ(Child(UICH_SELECT_CHILD_RENAME_DLG) != 0, c.renameDialog) << c.status;
        EXPECT_EQ(m_world.nameRequests.size(), c.asked ? 1u : 0u);
        EXPECT_EQ(Child(UICH_SELECT_CHILD_CHOICE_WAIT) != 0, c.asked);
        // An open dialog disables the screen too.
        EXPECT_EQ(FrameIsEnabled(m_screen), !c.asked && !c.renameDialog);
        EXPECT_EQ(m_world.errors, c.errors);
        if (c.played) {
            EXPECT_EQ(s_told.back().name, u"Al");
            EXPECT_EQ(s_told.back().word, MISSIONS);
            // The first status item: online.
            EXPECT_EQ(s_playStatus, 1u);
        }
        FrameDestroy(m_screen);
    }
}

// The account's list can change under a selection (a deletion elsewhere, a new list): Play with
// a character it no longer holds asks the server for nothing and says so.
TEST_F(UiCharSelectTest, PlayWithACharacterNoLongerListedIsRefusedWithAMessage) {
    m_world.list = {Entry(u"Al"), Entry(u"Bo")};
    m_world.current = u"Bo";
    Open();
    FrameSendMsg(m_screen, UICH_SELECT_MSG_SELECT, const_cast<char16_t*>(u"Al"), nullptr);
    // The selection still names Al, but looking Al up now gives the all-zero entry.
    m_world.list = {Entry(u"Bo")};
    s_told.clear();
    Click(UICH_SELECT_CHILD_PLAY);
    EXPECT_TRUE(m_world.nameRequests.empty());
    EXPECT_EQ(Count(UICH_SELECT_NOTIFY_PLAY), 0u);
    EXPECT_FALSE(Child(UICH_SELECT_CHILD_CHOICE_WAIT));
    EXPECT_TRUE(FrameIsEnabled(m_screen));
    EXPECT_EQ(m_world.messageBoxes, std::vector<uint32_t>{1262});
    FrameDestroy(m_screen);
}

TEST_F(UiCharSelectTest, TheServersChoiceAnswerPlaysOrShowsItsError) {
    struct Case {
        std::vector<uint8_t> bytes;
        bool played;
        std::vector<uint32_t> errors;
    };
    // An answer of 0 plays, 1 ends the wait with neither play nor message, and another code such
    // as 9 is shown as an error. In each case the wait panel must go and the screen must be
    // enabled again, or the player would be stuck.
    const Case cases[] = {
        {Result(0), true, {}},
        {Result(1), false, {}},
        {Result(9), false, {9}},
        // Too short to hold its error: nothing happens, the screen comes back.
        {{1, 0}, false, {}},
    };
    for (const Case& c : cases) {
        m_world.list = {Entry(u"Al"), Entry(u"Bo")};
        m_world.current = u"Bo";
        m_world.errors.clear();
        Open();
        // Selecting a character other than the current one is what makes Play ask the server and
        // open the wait panel used below.
        FrameSendMsg(m_screen, UICH_SELECT_MSG_SELECT, const_cast<char16_t*>(u"Al"), nullptr);
        Click(UICH_SELECT_CHILD_PLAY);
        s_told.clear();
        // The player's cancel cancels the choice.
        FrameNotifyParent(Child(UICH_SELECT_CHILD_CHOICE_WAIT), 7, nullptr, nullptr);
        EXPECT_EQ(m_world.cancels.back(), 17u);
        // The answer arrives after the cancel request and still decides the outcome: a 0 plays
        // even then.
        App(35, c.bytes);
        EXPECT_EQ(Count(UICH_SELECT_NOTIFY_PLAY), c.played ? 1u : 0u);
        EXPECT_EQ(m_world.errors, c.errors);
        EXPECT_EQ(Child(UICH_SELECT_CHILD_CHOICE_WAIT), 0u);
        EXPECT_TRUE(FrameIsEnabled(m_screen));
        FrameDestroy(m_screen);
    }
}

TEST_F(UiCharSelectTest, DeletingTellsTheSceneAndTheLastOneLeadsToCreation) {
    m_world.list = {Entry(u"Al"), Entry(u"Bo")};
    m_world.current = u"Al";
    Open();
    Click(UICH_SELECT_CHILD_DELETE);
    ASSERT_NE(Child(UICH_SELECT_CHILD_DELETE_DLG), 0u);
    // Plays the dialog reporting that the player confirmed. The request goes out at this point,
    // and the screen stays disabled behind its wait panel until the answer comes.
    FrameNotifyParent(Child(UICH_SELECT_CHILD_DELETE_DLG), UICH_DLG_NOTIFY_DONE,
                      const_cast<char16_t*>(u"Al"), nullptr);
    EXPECT_EQ(m_world.deletions, std::vector<std::u16string>{u"Al"});
    EXPECT_NE(Child(UICH_SELECT_CHILD_DELETE_WAIT), 0u);
    EXPECT_FALSE(FrameIsEnabled(m_screen));

    // The list is changed before the answer is delivered, as the screen reads it again when it
    // handles the answer.
    m_world.list[0].status = GC_CHARACTER_DELETED_STATUS;
    m_world.current.clear();
    s_told.clear();
    App(33, Result(0, u"Al"));
    EXPECT_EQ(Child(UICH_SELECT_CHILD_DELETE_WAIT), 0u);
    ASSERT_FALSE(s_told.empty());
    // The parent hears of the deletion before the cards are rebuilt.
    EXPECT_EQ(s_told.front().id, UICH_SELECT_NOTIFY_DELETED);
    EXPECT_EQ(s_told.front().name, u"Al");
    EXPECT_EQ(Count(UICH_SELECT_NOTIFY_CREATE), 0u);
    // The others keep their places.
    EXPECT_EQ(Added(), u"-,Bo,-,-,");

    // The last one.
    m_world.list[1].status = GC_CHARACTER_DELETED_STATUS;
    s_told.clear();
    App(33, Result(0, u"Bo"));
    // With no character left, the screen asks for creation by itself, in slot 0.
    ASSERT_EQ(Count(UICH_SELECT_NOTIFY_CREATE), 1u);
    for (const Told& t : s_told) {
        if (t.id == UICH_SELECT_NOTIFY_CREATE) {
            EXPECT_EQ(t.word, 0u);
        }
    }

    // An error leaves the list; a short message is refused.
    s_told.clear();
    // Error 4 is shown and nothing is rebuilt; the empty message after it adds no second error, so
    // the list of errors still holds one.
    App(33, Result(4));
    App(33, {});
    EXPECT_EQ(m_world.errors, std::vector<uint32_t>{4});
    EXPECT_TRUE(s_told.empty());
}

TEST_F(UiCharSelectTest, ARenameMovesTheSelectionToTheNewName) {
    m_world.list = {Entry(u"Al")};
    m_world.current = u"Al";
    // One rename available on the account lets the Rename button open the paid rename dialog.
    m_world.values[UICH_ACCOUNT_VALUE_RENAMES] = 1;
    Open();
    Click(UICH_SELECT_CHILD_RENAME);
    ASSERT_NE(Child(UICH_SELECT_CHILD_PAID_RENAME_DLG), 0u);
    UiChRenamed names{};
    StrCopy(names.oldName, u"Al", GC_CHAR_NAME_CHARS);
    StrCopy(names.newName, u"Ann", GC_CHAR_NAME_CHARS);
    s_told.clear();
    m_world.rowMsgs.clear();
    FrameNotifyParent(Child(UICH_SELECT_CHILD_PAID_RENAME_DLG), UICH_DLG_NOTIFY_DONE, &names,
                      nullptr);
    // Exactly one notification is expected: a rename updates the existing card and does not
    // rebuild the row, which would have reported every card again.
    ASSERT_EQ(s_told.size(), 1u);
    EXPECT_EQ(s_told[0].name, u"Al>Ann");
    EXPECT_EQ(m_world.rowMsgs, std::vector<uint32_t>{UI_CHAR_SELECTOR_MSG_RENAMED});
    // Starts at 7 so that the 0 expected below proves that the screen wrote an answer.
    int32_t slot = 7;
    FrameSendMsg(m_screen, UICH_SELECT_MSG_GET_SLOT, nullptr, &slot);
    EXPECT_EQ(slot, 0);
}

TEST_F(UiCharSelectTest, AChapterTheAccountLacksRestrictsTheCharacter) {
    struct Case {
        int32_t valid, pvp, chapter, profession;
        uint32_t chapterAccess;
        bool restricted;
    };
    // Chapter 2 needs bit 2, so 1 << 2 passes and 1 << 1 restricts; 0xfe lacks bit 0 and restricts
    // chapter 0. Profession 11 and an invalid summary both go unrestricted, even with no chapter
    // bits set.
    const Case cases[] = {
        {1, 0, 2, 1, 1u << 2, false}, {1, 0, 2, 1, 1u << 1, true}, {1, 0, 0, 1, 0xfe, true},
        {1, 0, 2, 11, 0, false},      {0, 0, 2, 1, 0, false},
    };
    for (const Case& c : cases) {
        m_world.valid = c.valid;
        m_world.pvp = c.pvp;
        m_world.chapter = c.chapter;
        m_world.profession = c.profession;
        // The account may play some chapter (PvP access) so that the screen is not restricted.
        m_world.chapterAccess = c.chapterAccess;
        m_world.pvpAccess = 1;
        m_world.list = {Entry(u"Al")};
        m_world.current = u"Al";
        Open();
        const uint32_t box = Child(UICH_SELECT_CHILD_CHAR_RESTRICT);
        EXPECT_EQ(box != 0, c.restricted) << c.chapter << " " << c.chapterAccess;
        FrameDestroy(m_screen);
    }
}

// The restriction and slot-count texts are coded texts: the controls show their decoded words,
// never the raw code words, also when an existing restriction text is re-worded.
TEST_F(UiCharSelectTest, RestrictionAndSlotCountTextsAreDecodedNotShownRaw) {
    // Keeps the table in use so that the last line can put it back; the copy differs from it in
    // the decoder alone.
    const FrameFontTextProcs* host = &FrameFontTextGet();
    FrameFontTextProcs marked = *host;
    // Answers at once with a fixed word for whatever coded text it is given, so a control showing
    // anything else has skipped decoding.
    marked.textDecode = [](const char16_t*, void (*done)(uintptr_t, const char16_t*),
                           uintptr_t param) { done(param, u"decoded"); };
    FrameFontTextInstall(&marked);
    m_world.list = {Entry(u"Al"), Entry(u"Bo")};
    m_world.current = u"Al";
    m_world.chapter = 0;
    m_world.chapterAccess = 0;
    m_world.pvpAccess = 1;
    Open();
    const uint32_t box = Child(UICH_SELECT_CHILD_CHAR_RESTRICT);
    ASSERT_NE(box, 0u);
    m_world.chapter = 7; // re-worded on the next selection, through the existing box
    FrameSendMsg(m_screen, UICH_SELECT_MSG_SELECT, const_cast<char16_t*>(u"Bo"), nullptr);
    // The same frame id shows that the existing text was re-worded and not destroyed and made
    // anew.
    EXPECT_EQ(Child(UICH_SELECT_CHILD_CHAR_RESTRICT), box);
    CArray<char16_t> coded;
    CtlTextGetCodedText(box, &coded);
    EXPECT_EQ(std::u16string(coded.Ptr()), std::u16string(TextEncodeId(1260)));
    const uint32_t count = Child(UICH_SELECT_CHILD_SLOT_COUNT);
    EXPECT_NE(count, 0u);
    // Covers both texts, the one that was re-worded and the slot count set when the screen opened.
    for (const uint32_t text : {box, count}) {
        CArray<char16_t> shown;
        CtlTextGetDecodedText(text, &shown);
        EXPECT_EQ(std::u16string(shown.Ptr()), u"decoded") << text;
    }
    FrameFontTextInstall(host);
}

TEST_F(UiCharSelectTest, PickingACardSelectsAndActivatingItPlays) {
    m_world.list = {Entry(u"Al"), Entry(u"Bo")};
    m_world.current = u"Al";
    Open();
    s_told.clear();
    // The fields are the name, whether the card was activated, and its slot: this is a plain pick
    // of Bo on the second card, which selects without playing.
    UiCharSelectorPick pick{u"Bo", 0, 1};
    FrameNotifyParent(Child(UICH_SELECT_CHILD_SELECTOR), UI_CHAR_SELECTOR_NOTIFY_PICK, &pick,
                      nullptr);
    ASSERT_EQ(s_told.size(), 1u);
    EXPECT_EQ(s_told[0].id, UICH_SELECT_NOTIFY_SELECTED);
    EXPECT_EQ(s_told[0].name, u"Bo");
    int32_t slot = -1;
    FrameSendMsg(m_screen, UICH_SELECT_MSG_GET_SLOT, nullptr, &slot);
    EXPECT_EQ(slot, 1);

    // An empty card activated asks for a character in its slot.
    s_told.clear();
    // The row must agree with the pick that follows, since the screen can ask it for its selected
    // slot.
    m_world.rowSelected = 3;
    UiCharSelectorPick empty{nullptr, 1, 3};
    FrameNotifyParent(Child(UICH_SELECT_CHILD_SELECTOR), UI_CHAR_SELECTOR_NOTIFY_PICK, &empty,
                      nullptr);
    ASSERT_EQ(Count(UICH_SELECT_NOTIFY_CREATE), 1u);
    EXPECT_EQ(s_told.back().word, 3u);
}

// The title is the game's title text; the info panel of a selected character sits on the panel
// art, which reaches above it.
TEST_F(UiCharSelectTest, TitleAndInfoPanelWearTheirArt) {
    using uiskintest::s_art;
    m_world.list = {Entry(u"Al"), Entry(u"Bo")};
    m_world.current = u"Al";
    Open();
    ASSERT_NE(Child(UICH_SELECT_CHILD_TITLE), 0u);
    EXPECT_TRUE(FrameHasClass(Child(UICH_SELECT_CHILD_TITLE), UiCtlBannerTextProc));
    UiCharSelectorPick pick{u"Bo", 0, 1};
    FrameNotifyParent(Child(UICH_SELECT_CHILD_SELECTOR), UI_CHAR_SELECTOR_NOTIFY_PICK, &pick,
                      nullptr);
    const uint32_t info = Child(UICH_SELECT_CHILD_INFO);
    ASSERT_NE(info, 0u);
    // Drops what was drawn earlier, so that index 0 below is the first piece drawn by the panel
    // itself.
    s_art.clear();
    Draw(info, 1u << 1, 200, 300);
    ASSERT_FALSE(s_art.empty());
    EXPECT_EQ(s_art[0].fileId, 164437u);
    // The panel is 300 high but its art runs to 336, which leaves 36 units standing above the
    // panel's top edge.
    EXPECT_EQ(s_art[0].rect, (Rect2f{0, 0, 200, 336}));
}

TEST_F(UiCharSelectTest, AccountChangesAndOffersFollowTheirMessages) {
    m_world.list = {Entry(u"Al")};
    Open();
    ASSERT_NE(Child(UICH_SELECT_CHILD_TITLE), 0u);
    // The account loses its access and gains two slots.
    m_world.accessA = 0;
    m_world.values[1] = 4;
    s_told.clear();
    // Makes the screen read the account again without being reopened.
    FrameBroadcastMsg(0x10000006, nullptr, nullptr);
    EXPECT_EQ(Child(UICH_SELECT_CHILD_TITLE), 0u);
    EXPECT_NE(Child(UICH_SELECT_CHILD_ACCT_RESTRICT), 0u);
    // Two cards are reported, not six: the row grows at its end and the existing cards are left
    // alone.
    EXPECT_EQ(Added(), u"-,-,");
    EXPECT_FALSE(Enabled(UICH_SELECT_CHILD_CREATE));
    // Access again through the account message.
    m_world.accessA = 1;
    // The message needs no body, as the new access is read through the account calls.
    App(20, {});
    EXPECT_NE(Child(UICH_SELECT_CHILD_TITLE), 0u);
    EXPECT_EQ(Child(UICH_SELECT_CHILD_ACCT_RESTRICT), 0u);
    EXPECT_TRUE(Enabled(UICH_SELECT_CHILD_CREATE));

    // The offer's value is kept from a whole message only.
    uint32_t words[2] = {0, 0x55};
    App(193, std::vector<uint8_t>(reinterpret_cast<uint8_t*>(words),
                                  reinterpret_cast<uint8_t*>(words) + sizeof words));
    // Five bytes fall short of the two whole words, so this message must be dropped and 0x55 from
    // the previous one kept.
    App(193, {1, 2, 3, 4, 5});
    // Filled with 9 so that the zeros expected below can only have been written by the screen.
    uint32_t out[3] = {9, 9, 9};
    FrameBroadcastMsg(0x1000017F, nullptr, out);
    EXPECT_EQ(out[0], 0u);
    EXPECT_EQ(out[1], 0x55u);
    EXPECT_EQ(out[2], 0u);
}

TEST_F(UiCharSelectTest, TheOfferPanelOpensTheStoreSite) {
    // SetUp leaves this null, which makes no panel, so the table is changed and installed again
    // before the screen opens.
    m_procs.purchaseProc = DialogProc;
    UiCharSelectInstall(&m_procs);
    m_world.list = {Entry(u"Al")};
    Open();
    uint32_t words[2] = {0, 0x240};
    // The panel is not there from the start in this test's terms: it is checked once this message
    // with a non-zero second word has arrived.
    App(193, std::vector<uint8_t>(reinterpret_cast<uint8_t*>(words),
                                  reinterpret_cast<uint8_t*>(words) + sizeof words));
    ASSERT_NE(Child(UICH_SELECT_CHILD_PURCHASE), 0u);
    s_told.clear();
    // A click on the panel (or its button) opens the store's web page; the screen tells its
    // parent nothing, so no screen of the game changes.
    FrameNotifyParent(Child(UICH_SELECT_CHILD_PURCHASE), ACCT_OFFER_NOTIFY_CLICK, nullptr,
                      nullptr);
    EXPECT_EQ(s_urls, std::vector<uint32_t>{48});
    EXPECT_EQ(ToldIds(), std::vector<uint32_t>{});
    // Other notifications of the panel open nothing.
    FrameNotifyParent(Child(UICH_SELECT_CHILD_PURCHASE), ACCT_OFFER_NOTIFY_CLICK + 1, nullptr,
                      nullptr);
    EXPECT_EQ(s_urls.size(), 1u);
}

} // namespace uicharselecttest
} // namespace
