/*
 * Tests the skill list at two levels: the model by itself, then the popup built from frames. Both
 * run on a small skill table written by the test and reached through the installed procs. The
 * model tests build items and check rows, counts and sort order; the frame test fills a popup by
 * message, delivers the names by hand and reads the shown texts back. The table must exist before
 * the first build or fill and outlive the list.
 */
#include "ui/store/storeskills.h"

#include "controls/ctlframelist.h"
#include "controls/ctltext.h"
#include "event/frame/frametext.h"
#include "ui/dialog/dlg_test_util.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {
namespace storeskillstest {

// A skill table the list walks as the character service does.
struct Skills {
    struct Skill {
        uint32_t id, chapter, profession, flags;
    };
    std::vector<Skill> table;

    // The lambdas below become plain function pointers and so can't capture this; they reach the
    // live table through this one pointer. Only one Skills may therefore exist at a time.
    static Skills*& Current() {
        static Skills* s_skills;
        return s_skills;
    }
    Skills() {
        Current() = this;
        static constexpr StoreSkillProcs PROCS{
            .FindByKeys =
                [](uint32_t chapter, uint32_t profession, uint32_t* index, uint32_t* skill) {
                    const std::vector<Skill>& t = Current()->table;
                    // The walk resumes one past *index. A caller starting at 0xFFFFFFFF wraps to 0
                    // and sees the first entry; one starting at 0 would miss it. A match moves
                    // *index up, so repeating the call yields the next match and finally false.
                    for (uint32_t i = *index + 1; i < t.size(); ++i) {
                        if (t[i].chapter == chapter && t[i].profession == profession) {
                            *index = i;
                            *skill = t[i].id;
                            return true;
                        }
                    }
                    return false;
                },
            .Flags =
                [](uint32_t skill) {
                    for (const Skill& s : Current()->table)
                        if (s.id == skill)
                            return s.flags;
                    return 0u;
                },
            .NameText = [](uint32_t skill) { return 1000 + skill; },
            .IconFile = [](uint32_t) { return 0u; }, // no icon: nothing to fetch
        };
        StoreSkillInstall(&PROCS);
    }
    ~Skills() {
        // The defaults go back in before the pointer is cleared, so that no installed lambda can
        // be called with a null table.
        StoreSkillInstall(nullptr);
        Current() = nullptr;
    }
    void Add(uint32_t id, uint32_t chapter, uint32_t profession, uint32_t flags = 0) {
        table.push_back({id, chapter, profession, flags});
    }
};

std::vector<uint32_t> SkillsOf(const StoreSkillModel& m, uint32_t chapter, uint32_t profession) {
    std::vector<uint32_t> out;
    // Groups lie chapter by chapter, eleven professions each: chapter 1, profession 2 is group 13,
    // and chapter 0, profession 3 is group 3.
    const CArray<StoreSkillEntry>& g = m.Group(chapter * STORE_SKILL_PROFESSIONS + profession);
    for (uint32_t i = 0; i < g.Count(); ++i)
        out.push_back(g[i].skill);
    return out;
}

TEST(StoreSkillModel, GroupsRowsAndCountsByItem) {
    Skills skills;
    skills.Add(10, 0, 1);                            // common skill of profession 1
    skills.Add(11, 1, 1);                            // chapter 1
    skills.Add(12, 1, 1);
    skills.Add(13, 1, 1, STORE_SKILL_FLAG_HIDDEN_A); // never listed
    skills.Add(14, 1, 1, STORE_SKILL_FLAG_HIDDEN_B);
    skills.Add(15, 1, 2);
    skills.Add(16, 1, 7); // profession 7 is not in the chapter 1 packs
    skills.Add(0xFFFF, 1, 2); // does not fit a name key: left out
    StoreSkillModel m;

    struct Case {
        uint32_t item;
        uint32_t groups; // headings
        uint32_t common, other;
    };
    // Item 27 counts skill 10 as common and 11, 12 and 15 as other. Professions without skills get
    // headings too, which is why item 53 has eleven and no skill at all. The last three ids must
    // leave the list empty.
    for (const Case c : {Case{27, 7, 1, 3}, Case{50, 7, 3, 0}, Case{49, 7, 1, 0},
                         Case{28, 9, 1, 0}, Case{53, 11, 0, 0}, Case{26, 0, 0, 0},
                         Case{100, 0, 0, 0}, Case{0xFFFFFFFF, 0, 0, 0}}) {
        // Build adds to the counts, so each case starts from zero; the model itself is reused,
        // which also checks that a build drops the item before it.
        StoreSkillCounts counts{0, 0};
        m.Build(c.item, &counts);
        uint32_t headings = 0;
        for (uint32_t i = 0; i < m.RowCount(); ++i)
            headings += m.RowAt(i).first == StoreSkillModel::HEADING;
        EXPECT_EQ(headings, c.groups) << c.item;
        EXPECT_EQ(counts.common, c.common) << c.item;
        EXPECT_EQ(counts.other, c.other) << c.item;
    }

    // The pack with commons: the profession's commons first, then the chapter's skills.
    StoreSkillCounts counts{0, 0};
    m.Build(27, &counts);
    EXPECT_EQ(SkillsOf(m, 1, 1), (std::vector<uint32_t>{10, 11, 12}));
    EXPECT_EQ(SkillsOf(m, 1, 2), (std::vector<uint32_t>{15}));
    EXPECT_TRUE(SkillsOf(m, 1, 7).empty());
    // Rows: heading 0, then per group a heading and ceil(n / 2) pairs; the last pair of an
    // odd group holds one skill.
    std::vector<uint32_t> pairs;
    for (uint32_t i = 0; i < m.RowCount(); ++i)
        if (m.RowAt(i).first != StoreSkillModel::HEADING)
            pairs.push_back(m.PairCount(m.RowAt(i)));
    EXPECT_EQ(pairs, (std::vector<uint32_t>{2, 1, 1}));
    EXPECT_EQ(m.RowCount(), 7u + 3u);
}

TEST(StoreSkillModel, GroupIsSortedOnceItsLastNameArrives) {
    Skills skills;
    skills.Add(20, 0, 3);
    skills.Add(21, 0, 3);
    skills.Add(22, 0, 3);
    StoreSkillModel m;
    StoreSkillCounts counts{0, 0};
    m.Build(49, &counts);
    EXPECT_EQ(counts.common, 3u);

    EXPECT_FALSE(m.SetName(StoreSkillNameKey(0, 3, 20), u"Zeal"));
    EXPECT_FALSE(m.SetName(StoreSkillNameKey(0, 3, 21), u"")); // an empty name is a name
    EXPECT_EQ(SkillsOf(m, 0, 3), (std::vector<uint32_t>{20, 21, 22})) << "not sorted yet";
    // Keys of no group of this list, or of no skill in it, change nothing.
    EXPECT_FALSE(m.SetName(StoreSkillNameKey(5, 3, 22), u"Aim"));
    EXPECT_FALSE(m.SetName(StoreSkillNameKey(0, 3, 99), u"Aim"));
    EXPECT_FALSE(m.SetName(0xFF000000u | 22, u"Aim"));
    // Null is no name: skill 22 stays open, so the next call can still be the one that completes
    // the group.
    EXPECT_FALSE(m.SetName(StoreSkillNameKey(0, 3, 22), nullptr));
    EXPECT_TRUE(m.SetName(StoreSkillNameKey(0, 3, 22), u"Aim"));
    // Names order the group, not ids: the empty name of 21, then Aim (22), then Zeal (20).
    EXPECT_EQ(SkillsOf(m, 0, 3), (std::vector<uint32_t>{21, 22, 20}));
    EXPECT_EQ(std::u16string(m.Group(3)[1].name), u"Aim");

    // A name longer than the entry holds is cut, terminated.
    const std::u16string longName(300, u'x');
    m.SetName(StoreSkillNameKey(0, 3, 22), longName.c_str());
    // A second name for a skill sorts the group again. The order goes by character code: Z (0x5A)
    // comes before x (0x78), where a comparison ignoring case would put 22 ahead of 20.
    EXPECT_EQ(SkillsOf(m, 0, 3), (std::vector<uint32_t>{21, 20, 22}));
    EXPECT_EQ(std::u16string(m.Group(3)[2].name).size(), STORE_SKILL_NAME_CHARS - 1);

    // A rebuilt list no longer takes the old list's names.
    m.Build(27, &counts);
    EXPECT_FALSE(m.SetName(StoreSkillNameKey(0, 3, 22), u"Aim"));
}

class StoreSkillListTest : public DlgTest {
  protected:
    std::u16string TextOf(uint32_t frame) {
        CArray<char16_t> text;
        CtlTextGetDecodedText(frame, &text);
        return text.Count() ? std::u16string(&text[0]) : std::u16string();
    }
};

TEST_F(StoreSkillListTest, EmptyProfessionsHideTheirHeadingsAndRowsFollowTheSortedNames) {
    Skills skills;
    skills.Add(30, 0, 0);
    skills.Add(31, 0, 0);
    skills.Add(32, 0, 0);
    const uint32_t list = FrameCreate(m_parent, 0, 9, StoreSkillListProc, nullptr, nullptr);
    ASSERT_NE(list, 0u);
    const uint32_t rows = FrameGetChild(list, 0);
    ASSERT_NE(rows, 0u);
    EXPECT_NE(FrameGetChild(list, 1), 0u); // the title

    StoreSkillCounts counts{0, 0};
    FrameSendMsg(list, STORE_SKILLS_MSG_FILL, reinterpret_cast<void*>(uintptr_t(49)), &counts);
    EXPECT_EQ(counts.common, 3u);
    EXPECT_EQ(counts.other, 0u);
    // Heading of profession 0 (code 0), its two pair rows (1, 2), then the empty professions.
    EXPECT_TRUE(CtlFrameListIsItemShown(rows, 0));
    EXPECT_TRUE(CtlFrameListIsItemShown(rows, 1));
    EXPECT_TRUE(CtlFrameListIsItemShown(rows, 2));
    // Item 49 makes seven headings; with the two pair rows that is codes 0 to 8, so 3 to 8 are the
    // six headings without skills.
    for (uint32_t code = 3; code < 9; ++code)
        EXPECT_FALSE(CtlFrameListIsItemShown(rows, code)) << code;

    const struct {
        uint32_t skill;
        const char16_t* name;
    } names[] = {{30, u"Cry"}, {31, u"Bash"}, {32, u"Axe"}};
    // The names arrive in reverse alphabetical order. The third completes the group, and with that
    // the rows take the order Axe, Bash, Cry.
    for (const auto& n : names) {
        FrameMsgTextDecoded msg{StoreSkillNameKey(0, 0, n.skill), n.name};
        Deliver(list, FRAME_MSG_TEXT_DECODED, &msg, nullptr);
    }
    const uint32_t first = CtlFrameListGetItemFrameId(rows, 1);
    const uint32_t last = CtlFrameListGetItemFrameId(rows, 2);
    EXPECT_EQ(TextOf(FrameGetChild(first, 0)), u"Axe");
    EXPECT_EQ(TextOf(FrameGetChild(first, 1)), u"Bash");
    EXPECT_EQ(TextOf(FrameGetChild(last, 0)), u"Cry");
    EXPECT_EQ(TextOf(FrameGetChild(last, 1)), u"") << "the odd skill leaves the half empty";

    // Another item empties the list.
    counts = {0, 0};
    FrameSendMsg(list, STORE_SKILLS_MSG_FILL, reinterpret_cast<void*>(uintptr_t(60)), &counts);
    EXPECT_TRUE(CtlFrameListIsEmpty(rows));
    EXPECT_EQ(counts.common + counts.other, 0u);
    // Destroyed by hand while skills is still in scope, so the list goes before its table does.
    FrameDestroy(list);
}

} // namespace storeskillstest
} // namespace
