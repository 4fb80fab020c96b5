#include "ui/game/skills/gmskilldlgs.h"

#include "base/rtl/array.h"
#include "controls/ctlmarkupctl.h"
#include "event/frame/frame_local.h"
#include "event/frame/frameapi.h"
#include "text/coded.h"
#include "game/account/acctcli.h"
#include "game/char/chcliapi.h"
#include "game/char/chclinote.h"
#include "const/const.h"
#include "game/item/itinv.h"
#include "ui/controls/uictl_test_util.h"
#include "ui/game/skills/controls/gmctlskimage.h"
#include "ui/game/skills/controls/gmctlsklist.h"
#include "ui/game/skills/controls/gmctlsklistentry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace {
namespace gmskilldlgtest {

// A skill list that keeps its entries in plain sight.
struct FakeList {
    std::vector<SkillListEntry> entries;
    uint32_t selected = 0, agent = 0, refresh = 0, pref = 5;
    std::u16string caption;
};
std::map<uint32_t, FakeList> s_lists;
std::map<uint32_t, uint32_t> s_iconSkill;    // frame -> skill
std::map<uint32_t, bool> s_iconSelected;     // frame -> selection highlight
uint32_t s_controlled = 7;
CharCliClassRecord s_own{};
std::map<uint32_t, uint32_t> s_known;             // skill -> unlock state
std::map<std::pair<uint32_t, uint32_t>, uint32_t> s_bar; // {agent, slot} -> skill
CBitArray s_unlocked;
bool s_haveUnlocked = true;
std::map<uint32_t, ConstSkillData> s_skills;
std::vector<std::string> s_sent;

int FakeListProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    FakeList& l = s_lists[hdr->frameId];
    const uint32_t v = uint32_t(reinterpret_cast<uintptr_t>(p1));
    switch (hdr->msgId) {
    case SKILL_LIST_MSG_CLEAR:
        l.entries.clear();
        l.selected = 0;
        return 1;
    case SKILL_LIST_MSG_ADD:
        l.entries.push_back(*static_cast<const SkillListEntry*>(p1));
        return 1;
    case SKILL_LIST_MSG_REMOVE:
        for (auto it = l.entries.begin(); it != l.entries.end(); ++it)
            if (it->skillId == v) {
                l.entries.erase(it);
                break;
            }
        if (std::none_of(l.entries.begin(), l.entries.end(),
                         [&](const SkillListEntry& e) { return e.skillId == l.selected; }))
            l.selected = 0;
        return 1;
    case SKILL_LIST_MSG_GET_SELECTED: {
        SkillListEntry out{0, 0};
        for (const SkillListEntry& e : l.entries)
            if (l.selected && e.skillId == l.selected)
                out = e;
        *static_cast<SkillListEntry*>(p2) = out;
        return 1;
    }
    case SKILL_LIST_MSG_GET_COPIES:
        *static_cast<uint32_t*>(p2) = uint32_t(std::count_if(
            l.entries.begin(), l.entries.end(), [&](const SkillListEntry& e) { return e.skillId == v; }));
        return 1;
    case SKILL_LIST_MSG_SELECT_SKILL:
        if (std::any_of(l.entries.begin(), l.entries.end(),
                        [&](const SkillListEntry& e) { return e.skillId == v; }))
            l.selected = v;
        return 1;
    case SKILL_LIST_MSG_SET_AGENT:
        l.agent = v;
        return 1;
    case SKILL_LIST_MSG_SET_REFRESH:
        l.refresh = v;
        return 1;
    case SKILL_LIST_MSG_SET_PREF_TYPE:
        l.pref = v;
        return 1;
    case SKILL_LIST_MSG_SET_CAPTION:
        l.caption = static_cast<const char16_t*>(p1);
        return 1;
    default:
        return FrameCallBaseProc(hdr, p1, p2);
    }
}

int FakeIconProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    if (hdr->msgId == GM_CTL_SKILL_IMAGE_MSG_SET_SKILL)
        s_iconSkill[hdr->frameId] = uint32_t(reinterpret_cast<uintptr_t>(p1));
    if (hdr->msgId == GM_CTL_SKILL_IMAGE_MSG_SET_SELECTED)
        s_iconSelected[hdr->frameId] = p1 != nullptr;
    return FrameCallBaseProc(hdr, p1, p2);
}

const GmSkillDlgProcs s_fake = {
    .controlled = [] { return s_controlled; },
    .ownPlayer = [] { return 3u; },
    .playerData = [](uint32_t player) -> const CharCliClassRecord* {
        return player == 3 ? &s_own : nullptr;
    },
    .agentName = [](uint32_t agent) -> const char16_t* { return TextEncodeId(5000 + agent); },
    .professionName = [](uint32_t profession) { return 100 + profession; },
    .unlockState = [](uint32_t skill) { return s_known.count(skill) ? s_known[skill] : 0u; },
    .barSlot =
        [](uint32_t agent, uint32_t slot, uint32_t* skill, uint32_t* copy) {
            const auto it = s_bar.find({agent, slot});
            *skill = it == s_bar.end() ? 0 : it->second;
            *copy = 0;
        },
    .unlockData = []() -> const CBitArray* { return s_haveUnlocked ? &s_unlocked : nullptr; },
    .skill = [](uint32_t skill) -> const ConstSkillData* {
        const auto it = s_skills.find(skill);
        return it == s_skills.end() ? nullptr : &it->second;
    },
    .captureDecline = [] { s_sent.push_back("decline"); },
    .captureSkill = [](uint32_t skill) { s_sent.push_back("capture " + std::to_string(skill)); },
    .sendPlace = [](uint32_t slot) { s_sent.push_back("place " + std::to_string(int32_t(slot))); },
    .tomeLearn =
        [](uint32_t item, uint32_t skill) {
            s_sent.push_back("tome " + std::to_string(item) + " " + std::to_string(skill));
            return true;
        },
    .listProc = FakeListProc,
    .slotProc = FakeIconProc,
    .imageProc = FakeIconProc,
    .cardProc = FrameCallBaseProc,
};

class GmSkillDlgTest : public uiskintest::UiCtlTextSkinTest {
  protected:
    void SetUp() override {
        UiCtlTextSkinTest::SetUp();
        s_lists.clear();
        s_iconSkill.clear();
        s_iconSelected.clear();
        s_controlled = 7;
        s_own = CharCliClassRecord{};
        s_own.primary = 2;
        s_known.clear();
        s_bar.clear();
        s_unlocked.SetCount(0);
        s_haveUnlocked = true;
        s_skills.clear();
        s_sent.clear();
        GmSkillDlgInstall(&s_fake);
    }
    void TearDown() override {
        GmSkillDlgInstall(nullptr);
        UiCtlTextSkinTest::TearDown();
    }
    static FakeList& ListOf(uint32_t dlg, uint32_t code) {
        return s_lists[FrameGetChild(dlg, code)];
    }
    static void Click(uint32_t dlg, uint32_t code) {
        FrameNotifyParent(FrameGetChild(dlg, code), 6, nullptr, nullptr);
    }
    static void Select(uint32_t dlg, uint32_t code, uint32_t skill) {
        FrameSendMsg(FrameGetChild(dlg, code), SKILL_LIST_MSG_SELECT_SKILL,
                     reinterpret_cast<void*>(uintptr_t(skill)), nullptr);
        FrameNotifyParent(FrameGetChild(dlg, code), SKILL_LIST_NOTIFY_SELECTION, nullptr, nullptr);
    }
    // A mouse down on a slot, as the frame system tells the parent.
    static void Press(uint32_t slot) {
        int handled = 0;
        IFrameNotify(IFrameFromId(slot), 5, nullptr, &handled);
    }
    static bool Enabled(uint32_t dlg, uint32_t code) {
        return FrameIsEnabled(FrameGetChild(dlg, code));
    }
    static void Post(uint32_t msg, std::vector<uintptr_t> words) {
        FrameBroadcastMsg(msg, words.data(), nullptr);
    }
    template <class Notice> static void Post(uint32_t msg, Notice notice) {
        FrameBroadcastMsg(msg, &notice, nullptr);
    }
    uint32_t Capture(std::vector<uint32_t> bosses, std::vector<uint32_t> skills) {
        m_bosses = std::move(bosses);
        m_skills = std::move(skills);
        m_offer = {.count1 = m_bosses.size(),
                   .list1 = m_bosses.data(),
                   .count0 = m_skills.size(),
                   .list0 = m_skills.data()};
        return Ctl(DlgSkillCaptureProc, 0, 0, 0, 400, 400, &m_offer);
    }
    void Skill(uint32_t id, uint8_t profession, bool elite) {
        ConstSkillData d{};
        d.id = id;
        d.profession = profession;
        d.flags = elite ? uint32_t(SKILLFLAG_ELITE) : 0u;
        s_skills[id] = d;
        s_unlocked.SetBit(id);
    }
    std::vector<uint32_t> m_bosses, m_skills;
    UiMsgCharLists m_offer = {};
};

using Entries = std::vector<SkillListEntry>;

TEST_F(GmSkillDlgTest, CaptureListsTheOfferAndTagsKnownSkills) {
    s_own.secondary = 4;
    s_known[20] = 1;
    const uint32_t d = Capture({31, 32}, {20, 21, 0, SKILLS});
    const FakeList& l = ListOf(d, GM_SKILL_CAPTURE_CHILD_LIST);
    EXPECT_EQ(l.entries, (Entries{{20, 3}, {21, 0}})); // ids out of range are skipped
    EXPECT_EQ(l.agent, 7u);
    EXPECT_EQ(l.pref, 0u);
    EXPECT_EQ(l.caption, std::u16string(TextEncode(GM_SKILL_CAPTURE_TEXT_LIST_TWO,
                                                   TEXT_PARAM_CODED1, TextEncodeId(102),
                                                   TEXT_PARAM_CODED1 + 1, TextEncodeId(104), 0)));
    std::vector<std::u16string> names;
    const uint32_t bosses = FrameGetChild(d, GM_SKILL_CAPTURE_CHILD_BOSSES);
    for (uint32_t c = FrameGetRelative(bosses, FRAME_REL_FIRST_CHILD, 0); c;
         c = FrameGetRelative(bosses, FRAME_REL_NEXT_CHILD, c)) {
        if (!FrameHasClass(c, CtlTextMlProc))
            continue;
        CArray<char16_t> text(32);
        CtlTextMlGetCodedText(c, &text);
        names.push_back(text.Count() ? std::u16string(text.Ptr()) : std::u16string());
    }
    EXPECT_EQ(names, (std::vector<std::u16string>{TextEncodeId(5031), TextEncodeId(5032)}));
    EXPECT_FALSE(Enabled(d, GM_SKILL_CAPTURE_CHILD_ACCEPT));
    Select(d, GM_SKILL_CAPTURE_CHILD_LIST, 20); // known: cannot be captured
    EXPECT_FALSE(Enabled(d, GM_SKILL_CAPTURE_CHILD_ACCEPT));
    Select(d, GM_SKILL_CAPTURE_CHILD_LIST, 21);
    EXPECT_TRUE(Enabled(d, GM_SKILL_CAPTURE_CHILD_ACCEPT));
    Click(d, GM_SKILL_CAPTURE_CHILD_ACCEPT);
    EXPECT_EQ(s_sent, (std::vector<std::string>{"capture 21"}));
    EXPECT_FALSE(FrameIsValid(d));
}

TEST_F(GmSkillDlgTest, CaptureStatusLine) {
    struct Case {
        std::vector<uint32_t> skills;
        std::vector<uint32_t> known;
        uint32_t status;
    } cases[] = {
        {{}, {}, GM_SKILL_CAPTURE_TEXT_NONE},
        {{20, 21}, {20, 21}, GM_SKILL_CAPTURE_TEXT_ALL_KNOWN},
        {{20, 21}, {20}, GM_SKILL_CAPTURE_TEXT_CHOOSE},
    };
    for (const Case& c : cases) {
        s_known.clear();
        for (uint32_t k : c.known)
            s_known[k] = 1;
        const uint32_t d = Capture({31}, c.skills);
        CArray<char16_t> text(32);
        CtlTextMlGetCodedText(FrameGetChild(d, GM_SKILL_CAPTURE_CHILD_STATUS), &text);
        EXPECT_EQ(std::u16string(text.Ptr()), std::u16string(TextEncodeId(c.status)))
            << c.status;
        FrameDestroy(d);
    }
}

TEST_F(GmSkillDlgTest, CaptureAnswersOnceWhicheverWayItEnds) {
    // Cancel refuses; closing refuses; the offer ending sends nothing.
    uint32_t d = Capture({31}, {21});
    Click(d, GM_SKILL_CAPTURE_CHILD_CANCEL);
    EXPECT_FALSE(FrameIsValid(d));
    d = Capture({31}, {21});
    FrameClose(d);
    EXPECT_FALSE(FrameIsValid(d));
    d = Capture({31}, {21});
    Post(0x10000053, {});
    EXPECT_FALSE(FrameIsValid(d));
    EXPECT_EQ(s_sent, (std::vector<std::string>{"decline", "decline"}));
    // A malformed offer (no bosses, or no create parameter) shows empty and can only refuse.
    d = Capture({}, {21});
    EXPECT_TRUE(ListOf(d, GM_SKILL_CAPTURE_CHILD_LIST).entries.empty());
    Select(d, GM_SKILL_CAPTURE_CHILD_LIST, 21);
    Click(d, GM_SKILL_CAPTURE_CHILD_ACCEPT);
    EXPECT_TRUE(FrameIsValid(d));
    FrameDestroy(d);
    d = Ctl(DlgSkillCaptureProc, 0, 0, 0, 400, 400, nullptr);
    EXPECT_TRUE(FrameIsValid(d));
    FrameDestroy(d);
}

TEST_F(GmSkillDlgTest, LearningElsewhereRetagsTheSkillAndDisablesAccept) {
    const uint32_t d = Capture({31}, {21, 22});
    Select(d, GM_SKILL_CAPTURE_CHILD_LIST, 21);
    ASSERT_TRUE(Enabled(d, GM_SKILL_CAPTURE_CHILD_ACCEPT));
    Post(UI_MSG_CHAR_SKILL_COPY_ADDED, {21, 0, 8});
    Post(UI_MSG_CHAR_SKILL_COPY_ADDED, {99, 0, 8}); // not offered: nothing changes
    const FakeList& l = ListOf(d, GM_SKILL_CAPTURE_CHILD_LIST);
    EXPECT_EQ(l.entries, (Entries{{22, 0}, {21, 3}}));
    EXPECT_FALSE(Enabled(d, GM_SKILL_CAPTURE_CHILD_ACCEPT));
}

TEST_F(GmSkillDlgTest, PlaceChoosesASlotAndSendsIt) {
    s_bar[{7, 0}] = 40;
    s_bar[{7, 7}] = 47;
    UiMsgCharAgentBit offer = {.skill = 55, .agent = 0, .owned = 1};
    const uint32_t d = Ctl(DlgSkillPlaceProc, 0, 0, 0, 400, 400, &offer);
    auto slot = [&](uint32_t i) { return FrameGetChild(d, GM_SKILL_PLACE_CHILD_SLOT0 + i); };
    EXPECT_EQ(s_iconSkill[slot(0)], 40u);
    EXPECT_EQ(s_iconSkill[slot(7)], 47u);
    EXPECT_EQ(FrameGetChild(d, GM_SKILL_PLACE_CHILD_LATER) != 0, true);
    EXPECT_FALSE(Enabled(d, GM_SKILL_PLACE_CHILD_EQUIP));
    EXPECT_FALSE(FrameIsShown(FrameGetChild(d, GM_SKILL_PLACE_CHILD_MARKER)));
    FrameSetRect(slot(2), Coord2f{100, 50}, Coord2f{32, 32});
    FrameLayoutRun();
    Press(slot(2));
    FrameLayoutRun();
    EXPECT_TRUE(s_iconSelected[slot(2)]);
    EXPECT_TRUE(Enabled(d, GM_SKILL_PLACE_CHILD_EQUIP));
    const uint32_t marker = FrameGetChild(d, GM_SKILL_PLACE_CHILD_MARKER);
    EXPECT_TRUE(FrameIsShown(marker));
    Coord2f pos{}, size{}, parent{};
    uint32_t anchor = 0;
    FrameGetRect(marker, &pos, &size, &parent, &anchor);
    EXPECT_EQ(pos.x, 100.0f);
    EXPECT_EQ(pos.y, 84.0f);
    // The same slot again changes nothing; another moves the highlight.
    Press(slot(2));
    EXPECT_TRUE(s_iconSelected[slot(2)]);
    Press(slot(5));
    EXPECT_FALSE(s_iconSelected[slot(2)]);
    EXPECT_TRUE(s_iconSelected[slot(5)]);
    // The bar changes: the slots follow.
    s_bar[{7, 0}] = 41;
    Post(UI_MSG_CHAR_SKILLBAR_RESET, {8});
    EXPECT_EQ(s_iconSkill[slot(0)], 40u);
    Post(UI_MSG_CHAR_SKILLBAR_RESET, {7});
    EXPECT_EQ(s_iconSkill[slot(0)], 41u);
    Click(d, GM_SKILL_PLACE_CHILD_EQUIP);
    EXPECT_FALSE(FrameIsValid(d));
    EXPECT_EQ(s_sent, (std::vector<std::string>{"place 5"}));
}

TEST_F(GmSkillDlgTest, PlaceCancelAndCloseSendNoSlot) {
    UiMsgCharAgentBit offer = {.skill = 55, .agent = 0, .owned = 0};
    uint32_t d = Ctl(DlgSkillPlaceProc, 0, 0, 0, 400, 400, &offer);
    EXPECT_EQ(FrameGetChild(d, GM_SKILL_PLACE_CHILD_LATER), 0u); // not owned
    Click(d, GM_SKILL_PLACE_CHILD_EQUIP); // nothing chosen: nothing happens
    EXPECT_TRUE(FrameIsValid(d));
    Click(d, GM_SKILL_PLACE_CHILD_CANCEL);
    EXPECT_FALSE(FrameIsValid(d));
    d = Ctl(DlgSkillPlaceProc, 0, 0, 0, 400, 400, nullptr);
    FrameClose(d);
    EXPECT_EQ(s_sent, (std::vector<std::string>{"place -1", "place -1"}));
}

TEST_F(GmSkillDlgTest, TomeOffersTheProfessionsUnlockedSkillsOfItsKind) {
    Skill(10, 3, false);
    Skill(11, 3, true);
    Skill(12, 4, false);
    Skill(13, 3, false);
    s_known[13] = 1;
    s_skills[14] = s_skills[10]; // not unlocked
    s_skills[14].id = 14;
    UiMsgItemTome param = {900, 3, 0};
    const uint32_t d = Ctl(SkillTomeProc, 0, 0, 0, 400, 400, &param);
    FakeList& l = ListOf(d, GM_SKILL_TOME_CHILD_LIST);
    EXPECT_EQ(l.entries, (Entries{{10, 0}, {13, 3}}));
    EXPECT_EQ(l.pref, 2u);
    EXPECT_EQ(l.refresh, uint32_t(-3));
    EXPECT_EQ(l.caption,
              std::u16string(TextEncode(58899, TEXT_PARAM_CODED1, TextEncodeId(103), 0)));
    Select(d, GM_SKILL_TOME_CHILD_LIST, 13);
    EXPECT_FALSE(Enabled(d, GM_SKILL_TOME_CHILD_LEARN));
    Select(d, GM_SKILL_TOME_CHILD_LIST, 10);
    EXPECT_TRUE(Enabled(d, GM_SKILL_TOME_CHILD_LEARN));
    // A new unlock refills the list and keeps the selection.
    Skill(15, 3, false);
    Post(UI_MSG_ACCOUNT_SKILL_UNLOCKED, UiMsgAcctSkillUnlocked{.skill = 15, .zero = 0});
    EXPECT_EQ(l.entries, (Entries{{10, 0}, {13, 3}, {15, 0}}));
    EXPECT_EQ(l.selected, 10u);
    Click(d, GM_SKILL_TOME_CHILD_LEARN);
    EXPECT_EQ(s_sent, (std::vector<std::string>{"tome 900 10"}));
    EXPECT_FALSE(FrameIsValid(d));
}

TEST_F(GmSkillDlgTest, TomeClosesWhenItsProfessionOrItemGoes) {
    Skill(10, 3, true);
    UiMsgItemTome param = {900, 3, 1};
    uint32_t d = Ctl(SkillTomeProc, 0, 0, 0, 400, 400, &param);
    EXPECT_EQ(ListOf(d, GM_SKILL_TOME_CHILD_LIST).entries, (Entries{{10, 0}}));
    Post(UI_MSG_CHAR_PROFESSIONS, {7, 5, 3}); // keeps the secondary
    Post(UI_MSG_CHAR_PROFESSIONS, {8, 5, 6}); // another agent
    Post(UI_MSG_ITEM_REMOVED_FROM_BAG, UiMsgItemInBag{1, 901, 0, 0});
    EXPECT_TRUE(FrameIsValid(d));
    Post(UI_MSG_CHAR_PROFESSIONS, {7, 5, 6});
    EXPECT_FALSE(FrameIsValid(d));
    d = Ctl(SkillTomeProc, 0, 0, 0, 400, 400, &param);
    Post(UI_MSG_ITEM_REMOVED_FROM_BAG, UiMsgItemInBag{1, 900, 0, 0});
    EXPECT_FALSE(FrameIsValid(d));
    EXPECT_TRUE(s_sent.empty());
}

TEST_F(GmSkillDlgTest, MalformedTomesAndMissingUnlocksLearnNothing) {
    Skill(10, 3, false);
    UiMsgItemTome cases[] = {{0, 3, 0}, {900, CHAR_PROFESSIONS, 0}, {900, 3, 2}};
    for (UiMsgItemTome& param : cases) {
        const uint32_t d = Ctl(SkillTomeProc, 0, 0, 0, 400, 400, &param);
        EXPECT_TRUE(ListOf(d, GM_SKILL_TOME_CHILD_LIST).entries.empty());
        EXPECT_FALSE(Enabled(d, GM_SKILL_TOME_CHILD_LEARN));
        Click(d, GM_SKILL_TOME_CHILD_LEARN);
        EXPECT_TRUE(FrameIsValid(d));
        FrameDestroy(d);
    }
    s_haveUnlocked = false;
    UiMsgItemTome param = {900, 3, 0};
    const uint32_t d = Ctl(SkillTomeProc, 0, 0, 0, 400, 400, &param);
    EXPECT_TRUE(ListOf(d, GM_SKILL_TOME_CHILD_LIST).entries.empty());
    EXPECT_TRUE(s_sent.empty());
}

} // namespace gmskilldlgtest
} // namespace
