#include "ui/game/skills/templates/templatesstoragemenu.h"

#include "event/frame/frame_local.h"
#include "event/frame/frameapi.h"
#include "game/account/acctcli.h"
#include "ui/controls/uictl_test_util.h"
#include "ui/controls/uictldrop.h"
#include "ui/game/chat/gmchatlog.h"

#include <set>
#include <string>
#include <vector>

namespace {
namespace storagemenutest {

using MenuLines = std::vector<std::string>;

// The log shared by the procs, the spy and the screen. It outlives a test, so SetUp clears it.
MenuLines s_menuHeard;
// Dialog indices (GM_INT_TEMPLATES_*) that ScreenProc reports as open when it is asked.
std::set<uint32_t> s_openDialogs;
bool s_inGameMap = false;

void MenuHeard(const std::string& line) {
    s_menuHeard.push_back(line);
}
// Swapping with an empty vector hands the lines over and leaves the log empty, so each check sees
// just what was heard since the previous take.
MenuLines TakeMenuHeard() {
    MenuLines heard;
    heard.swap(s_menuHeard);
    return heard;
}

// The map question is answered without a log line, so the expected lists show the store load and
// the entries but not how often the map was asked about.
const TemplatesStorageProcs s_menuProcs = {
    .loadStore = [](uint32_t kind) { MenuHeard("load store " + std::to_string(kind)); },
    .inGameMap = [] { return s_inGameMap; },
};

// Stacked on the drop menu: hears each entry added ("action icon +/-") and each refill.
int DropSpyProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    // Both messages carry the same record, so the message id alone tells an enabled entry from a
    // disabled one. A disabled load entry gives "entry 1 icon 1 -".
    if (hdr->msgId == UI_DROPMENU_MSG_ADD_ENTRY ||
        hdr->msgId == UI_DROPMENU_MSG_ADD_ENTRY_DISABLED) {
        const auto* r = static_cast<const UiDropMenuEntryRecord*>(p1);
        MenuHeard("entry " + std::to_string(r->userData) + " icon " +
                  std::to_string(reinterpret_cast<uintptr_t>(r->create.iconParam)) +
                  (hdr->msgId == UI_DROPMENU_MSG_ADD_ENTRY ? " +" : " -"));
    } else if (hdr->msgId == UI_DROPMENU_MSG_REFILL &&
               FrameGetChild(hdr->frameId, UI_DROPMENU_CODE_LIST)) {
        MenuHeard("refill"); // an open list is filled again
    }
    // Each message goes on to the drop menu whether it was logged or not, so the spy listens
    // without changing what the menu does.
    return FrameCallBaseProc(hdr, p1, p2);
}

// The game screen: answers which dialogs are open and hears the requests.
int ScreenProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    switch (hdr->msgId) {
    case UI_MSG_TEMPLATES_QUERY: {
        auto* q = static_cast<TemplatesQuery*>(p1);
        // The answer travels back in the sender's own record, so the query has to be a synchronous
        // call that reads `open` afterwards.
        q->open = s_openDialogs.count(q->dialog) ? 1 : 0;
        return 0;
    }
    case UI_MSG_TEMPLATES_LOAD: {
        const auto* l = static_cast<const TemplatesLoadRequest*>(p1);
        MenuHeard("load " + std::to_string(l->kind) + " " + std::to_string(l->agent));
        return 0;
    }
    case UI_MSG_TEMPLATES_MANAGE:
        MenuHeard("manage " + std::to_string(static_cast<const TemplatesManageRequest*>(p1)->kind));
        return 0;
    case UI_MSG_TEMPLATES_SAVE: {
        const auto* s = static_cast<const TemplatesSaveRequest*>(p1);
        // The union is checked byte by byte, whichever member was meant, so a single nonzero byte
        // turns "empty" into "data".
        const auto* bytes = reinterpret_cast<const uint8_t*>(&s->data);
        bool zero = true;
        for (size_t i = 0; i < sizeof(s->data); ++i)
            zero = zero && bytes[i] == 0;
        MenuHeard("save " + std::to_string(s->kind) + " " + std::to_string(s->agent) +
                  (zero ? " empty" : " data"));
        return 0;
    }
    case UI_MSG_TEMPLATES_CODE: {
        const auto* c = static_cast<const UiMsgTemplateLink*>(p1);
        // Only a non-null pointer to an empty string logs "empty"; a null code would log "given".
        // The line "code 50 1 empty" therefore also shows that the pointer was set.
        MenuHeard("code " + std::to_string(c->agent) + " " + std::to_string(c->templateType) +
                  (c->code && !c->code[0] ? " empty" : " given") + (c->name ? " named" : ""));
        return 0;
    }
    default:
        return FrameCallBaseProc(hdr, p1, p2);
    }
}

// Frame messages carry plain numbers in their pointer parameters; this packs an id or kind that
// way.
void* MenuWord(uintptr_t v) {
    return reinterpret_cast<void*>(v);
}

// Gives each test a game screen that answers queries, the logging procs, and helpers that act like
// a user on a menu.
class TemplatesStorageTest : public uiskintest::UiCtlTextSkinTest {
  protected:
    void SetUp() override {
        // The base set-up must come first, because the screen below is created under m_parent.
        UiCtlTextSkinTest::SetUp();
        TemplatesStorageInstall(&s_menuProcs);
        s_menuHeard.clear();
        s_openDialogs.clear();
        s_inGameMap = false;
        m_screen = FrameCreate(m_parent, 0, 90, ScreenProc, nullptr, nullptr);
        // The screen signs up for the messages ScreenProc has a case for. UI_MSG_TEMPLATES_CLOSED
        // is left out, since the tests send it for the menus and not for the screen.
        for (uint32_t msg : {UI_MSG_TEMPLATES_QUERY, UI_MSG_TEMPLATES_LOAD, UI_MSG_TEMPLATES_MANAGE,
                             UI_MSG_TEMPLATES_SAVE, UI_MSG_TEMPLATES_CODE})
            FrameRegisterMsg(m_screen, msg);
    }
    void TearDown() override {
        // Null puts the default services back, so the logging procs do not stay installed for
        // tests that run later.
        TemplatesStorageInstall(nullptr);
        UiCtlTextSkinTest::TearDown();
    }
    // A menu of the kind for the agent, with a spy on its drop-down.
    uint32_t Menu(uint32_t kind, uint32_t agent, uint32_t code = 5) {
        // `code` is the menu's child code. A test that keeps two menus alive passes 6 for the
        // second, because the first already holds 5.
        const uint32_t menu = Ctl(TemplatesStorageMenuProc, 0, 10, 10, 23, 23, nullptr, code);
        FrameAddClass(Drop(menu), DropSpyProc, 0);
        FrameSendMsg(menu, TEMPLATES_STORAGE_MSG_SET_KIND, MenuWord(kind), nullptr);
        FrameSendMsg(menu, TEMPLATES_STORAGE_MSG_SET_AGENT, MenuWord(agent), nullptr);
        // Lines caused by setting the kind and the agent are thrown away, so a test hears only
        // what it does itself.
        TakeMenuHeard();
        return menu;
    }
    static uint32_t Drop(uint32_t menu) {
        return FrameGetChild(menu, TEMPLATES_STORAGE_CHILD_DROP);
    }
    // Presses the button by letting it notify its parent, the drop menu, so the list opens along
    // the same path as a click.
    static void Open(uint32_t menu) {
        uint32_t button = 0;
        FrameSendMsg(Drop(menu), UI_DROPMENU_MSG_GET_BUTTON, &button, nullptr);
        FrameNotifyParent(button, UI_DROPMENU_BTN_NOTIFY_PRESS, nullptr, nullptr);
    }
    // Sends the choice in the drop menu's name. No list has to be open and the action is not
    // checked against the entries, which lets a test pass an unknown action.
    static void Choose(uint32_t menu, uint32_t action) {
        FrameNotifyParent(Drop(menu), UI_DROPMENU_NOTIFY_CHOSEN, MenuWord(action), nullptr);
    }
    uint32_t m_screen = 0;
};

} // namespace storagemenutest
} // namespace

using namespace storagemenutest;

// Each expected entry line names the action and its icon: load is 1 with icon 1, save 3 with icon
// 2, manage 2 with icon 3, code 0 with icon 4. Without an agent load and save are missing rather
// than disabled, and without a kind no store is loaded.
TEST_F(TemplatesStorageTest, EntriesFollowTheKindTheAgentAndTheOpenDialogs) {
    struct Case {
        const char* what;
        uint32_t kind, agent;
        std::set<uint32_t> open;
        bool inGameMap;
        MenuLines heard;
    } cases[] = {
        {"no kind: the manager only", 2, 50, {}, false, {"entry 2 icon 3 +"}},
        {"no agent: manager and code",
         1,
         0,
         {},
         false,
         {"load store 1", "entry 2 icon 3 +", "entry 0 icon 4 +"}},
        {"equipment with an agent",
         1,
         50,
         {},
         false,
         {"load store 1", "entry 1 icon 1 +", "entry 3 icon 2 +", "entry 2 icon 3 +",
          "entry 0 icon 4 +"}},
        {"the skill load dialog is open",
         0,
         50,
         {GM_INT_TEMPLATES_LOAD_SKILL},
         false,
         {"load store 0", "entry 1 icon 1 -", "entry 3 icon 2 +", "entry 2 icon 3 +",
          "entry 0 icon 4 +"}},
        {"another kind's load dialog leaves load enabled",
         1,
         50,
         {GM_INT_TEMPLATES_LOAD_SKILL, GM_INT_TEMPLATES_SAVE_SKILL, GM_INT_TEMPLATES_CODE_SKILL},
         false,
         {"load store 1", "entry 1 icon 1 +", "entry 3 icon 2 +", "entry 2 icon 3 +",
          "entry 0 icon 4 +"}},
        {"the manager and the code dialog are open",
         1,
         50,
         {GM_INT_TEMPLATES_MANAGER, GM_INT_TEMPLATES_CODE_EQUIP},
         false,
         {"load store 1", "entry 1 icon 1 +", "entry 3 icon 2 +", "entry 2 icon 3 -",
          "entry 0 icon 4 -"}},
        {"in a game map nothing loads",
         0,
         50,
         {},
         true,
         {"load store 0", "entry 1 icon 1 -", "entry 3 icon 2 +", "entry 2 icon 3 +",
          "entry 0 icon 4 +"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const uint32_t menu = Menu(c.kind, c.agent);
        // The answers are set after the menu exists and before it opens, which shows that the
        // entries are worked out at opening time.
        s_openDialogs = c.open;
        s_inGameMap = c.inGameMap;
        Open(menu);
        EXPECT_EQ(TakeMenuHeard(), c.heard);
        // Frees child code 5 for the next case's menu.
        FrameDestroy(menu);
    }
}

TEST_F(TemplatesStorageTest, ChoosingAnEntryAsksTheGameScreen) {
    const uint32_t equip = Menu(ACCOUNT_TEMPLATE_TYPE_EQUIP, 50);
    // Action 9 is outside the enum. Five choices give four lines, so an unknown action sends no
    // request.
    for (uint32_t action : {0u, 1u, 2u, 3u, 9u})
        Choose(equip, action);
    EXPECT_EQ(TakeMenuHeard(),
              (MenuLines{"code 50 1 empty", "load 1 50", "manage 1", "save 1 50 empty"}));
    // Needs its own child code, as the equipment menu still lives under 5.
    const uint32_t none = Menu(TEMPLATES_KIND_NONE, 0, 6);
    Choose(none, TEMPLATES_ACTION_MANAGE);
    EXPECT_EQ(TakeMenuHeard(), (MenuLines{"manage 2"})); // the manager opens on the skill tab
}

TEST_F(TemplatesStorageTest, AnOpenMenuIsRebuiltWhenItsDialogsOrItsTargetChange) {
    // One list is open at a time: the skill menu's.
    const uint32_t skill = Menu(ACCOUNT_TEMPLATE_TYPE_SKILL, 50);
    Menu(ACCOUNT_TEMPLATE_TYPE_EQUIP, 50, 6);
    Open(skill);
    // Opening fills the list and logs its entries; they are dropped before the counting starts.
    TakeMenuHeard();
    // Counts the "refill" lines and empties the log, so entry lines and requests heard by the
    // screen do not disturb the count.
    auto refills = [] {
        int n = 0;
        for (const std::string& line : TakeMenuHeard())
            n += line == "refill";
        return n;
    };
    // The first word is a dialog index for "closed" and a kind for the other messages; the second
    // is the agent. A skill load {0, 50} touches the skill menu's load entry and gives 1, while
    // {1, 50} gives 0. The manager is shared by the kinds, so opening it for kind 1 still refills
    // the skill menu.
    struct Case {
        const char* what;
        uint32_t msg;
        std::vector<uint32_t> words;
        int refills;
    } cases[] = {
        {"skill load closed", UI_MSG_TEMPLATES_CLOSED, {GM_INT_TEMPLATES_LOAD_SKILL}, 1},
        {"skill code closed", UI_MSG_TEMPLATES_CLOSED, {GM_INT_TEMPLATES_CODE_SKILL}, 1},
        {"equipment code closed", UI_MSG_TEMPLATES_CLOSED, {GM_INT_TEMPLATES_CODE_EQUIP}, 0},
        {"manager closed", UI_MSG_TEMPLATES_CLOSED, {GM_INT_TEMPLATES_MANAGER}, 1},
        {"an unknown dialog closed", UI_MSG_TEMPLATES_CLOSED, {77}, 0},
        {"skill load opened", UI_MSG_TEMPLATES_LOAD, {0, 50}, 1},
        {"equipment load opened", UI_MSG_TEMPLATES_LOAD, {1, 50}, 0},
        {"equipment save opened", UI_MSG_TEMPLATES_SAVE, {1, 50}, 0},
        {"skill save opened", UI_MSG_TEMPLATES_SAVE, {0, 50}, 1},
        {"manager opened from another menu", UI_MSG_TEMPLATES_MANAGE, {1}, 1},
    };
    for (const Case& c : cases) {
        // Each request is the whole record its posters send.
        TemplatesClosed closed = {.dialog = c.words[0]};
        TemplatesManageRequest manage = {.kind = c.words[0]};
        TemplatesLoadRequest load = {};
        TemplatesSaveRequest save = {};
        void* payload = &closed;
        if (c.msg == UI_MSG_TEMPLATES_MANAGE) {
            payload = &manage;
        } else if (c.msg == UI_MSG_TEMPLATES_LOAD) {
            // The second word is read only for load and save, since the other rows hold a single
            // word.
            load = {.kind = c.words[0], .agent = c.words[1]};
            payload = &load;
        } else if (c.msg == UI_MSG_TEMPLATES_SAVE) {
            save.kind = c.words[0];
            save.agent = c.words[1];
            payload = &save;
        }
        // The broadcast returns after the frames have handled it, so the refills can be counted on
        // the next line.
        FrameBroadcastMsg(c.msg, payload, nullptr);
        EXPECT_EQ(refills(), c.refills) << c.what;
    }
    // The code request has a record of its own (agent, type, code, name), so it is tried outside
    // the table.
    for (uintptr_t kind : {ACCOUNT_TEMPLATE_TYPE_EQUIP, ACCOUNT_TEMPLATE_TYPE_SKILL}) {
        UiMsgTemplateLink code = {0, kind, u"x", nullptr};
        FrameBroadcastMsg(UI_MSG_TEMPLATES_CODE, &code, nullptr);
        EXPECT_EQ(refills(), kind == ACCOUNT_TEMPLATE_TYPE_SKILL ? 1 : 0) << "code opened " << kind;
    }

    // A new agent or kind rebuilds; the same one or a kind out of range does not.
    FrameSendMsg(skill, TEMPLATES_STORAGE_MSG_SET_AGENT, MenuWord(50), nullptr);
    FrameSendMsg(skill, TEMPLATES_STORAGE_MSG_SET_KIND, MenuWord(ACCOUNT_TEMPLATE_TYPE_SKILL),
                 nullptr);
    // Kind 3 lies above TEMPLATES_KIND_NONE (2) and must be ignored. The "load store 0" heard
    // further down shows that the skill kind was kept.
    FrameSendMsg(skill, TEMPLATES_STORAGE_MSG_SET_KIND, MenuWord(3), nullptr);
    EXPECT_EQ(refills(), 0);
    // "refill" stands first because the spy logs the message before passing it to the drop menu,
    // which then has the entries added again.
    FrameSendMsg(skill, TEMPLATES_STORAGE_MSG_SET_AGENT, MenuWord(60), nullptr);
    EXPECT_EQ(TakeMenuHeard(),
              (MenuLines{"refill", "load store 0", "entry 1 icon 1 +", "entry 3 icon 2 +",
                         "entry 2 icon 3 +", "entry 0 icon 4 +"}));
    FrameSendMsg(skill, TEMPLATES_STORAGE_MSG_SET_KIND, MenuWord(TEMPLATES_KIND_NONE), nullptr);
    EXPECT_EQ(TakeMenuHeard(), (MenuLines{"refill", "entry 2 icon 3 +"}));
}

// Each icon has two images, so icon 2 gives image 2 * 2 = 4 for part 5 and 5 for part 4, and icon
// 4 gives 8. An icon index of STORAGE_ICONS or an unknown part draws nothing.
TEST(TemplatesStorageButton, PartsPickTheirPictures) {
    struct Case {
        uint32_t part, icon;
        bool drawn;
        uint32_t list, image;
    } cases[] = {
        {1, 0, true, TEMPLATES_IMAGES_BACKGROUND, 1},
        {2, 3, true, TEMPLATES_IMAGES_BACKGROUND, 0},
        {3, 0, true, TEMPLATES_IMAGES_HIGHLIGHT, 0},
        {4, 2, true, TEMPLATES_IMAGES_ICON, 5},
        {5, 2, true, TEMPLATES_IMAGES_ICON, 4},
        {5, 4, true, TEMPLATES_IMAGES_ICON, 8},
        {4, STORAGE_ICONS, false, 0, 0},
        {6, 0, false, 0, 0},
    };
    for (const Case& c : cases) {
        // 99 is no expected value, so an output left unwritten fails the comparison.
        uint32_t list = 99, image = 99;
        EXPECT_EQ(TemplatesStorageButtonImage(c.part, c.icon, &list, &image), c.drawn)
            << c.part << " " << c.icon;
        if (c.drawn) {
            EXPECT_EQ(list, c.list) << c.part << " " << c.icon;
            EXPECT_EQ(image, c.image) << c.part << " " << c.icon;
        }
    }
}

TEST_F(TemplatesStorageTest, TheMenuMeasuresItsButton) {
    const uint32_t menu = Menu(ACCOUNT_TEMPLATE_TYPE_EQUIP, 50);
    // The menu is offered 300 by 300 and still asks for the button's 23 by 23.
    EXPECT_EQ(Measure(menu, 300, 300), (Coord2f{23, 23}));
}

TEST_F(TemplatesStorageTest, TheButtonDrawsItsPicturesFromTheClassLists) {
    const uint32_t menu = Menu(ACCOUNT_TEMPLATE_TYPE_EQUIP, 50);
    uint32_t button = 0;
    FrameSendMsg(Drop(menu), UI_DROPMENU_MSG_GET_BUTTON, &button, nullptr);
    FrameSendMsg(Drop(menu), UI_DROPMENU_MSG_BUTTON, MenuWord(3), nullptr); // icon 3
    struct Case {
        uint32_t mask;
        std::vector<uint32_t> images;
    } cases[] = {
        {0x1, {0}}, // the background, off
        {0x2, {6}}, // icon 3, off
    };
    for (const Case& c : cases) {
        // s_images is global and collects across draws; clearing it leaves the images of this one
        // layer. Icon 3 in its off state is image 3 * 2 = 6.
        uiskintest::s_images.clear();
        Draw(button, c.mask, 23, 23);
        EXPECT_EQ(uiskintest::s_images, c.images) << c.mask;
    }
}
