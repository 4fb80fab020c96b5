/*
 * Checks the info panel against hand-built list entries instead of a real account. SetUp loads the
 * sample constant data and installs FindCharacter, which answers from s_list; Add fills that list,
 * and Summary with Bits builds the bytes to decode. A test creates a panel through UiCharInfoProc
 * and reads it back two ways: Ask sends the query messages, while Coded and Shown look at the
 * children. The list has to be filled before the panel is created, because creation already looks
 * the name up.
 */
#include "ui/char/uichinfo.h"

#include "base/rtl/bytes.h"
#include "base/rtl/str.h"
#include "controls/ctltext.h"
#include "event/frame/frameapi.h"
#include "game/char/chcliapi.h"
#include "const/const.h"
#include "const/consttext.h"
#include "net/cli/gcaccount.h"
#include "ui/controls/uictledit_test_util.h"
#include "tests/const/const_writer.h"

#include <cstring>
#include <string>
#include <vector>

namespace {
namespace uichinfotest {

std::vector<GcCharacter> s_list;

// As the account's list: names compare up to their terminator.
void FindCharacter(const char16_t* name, GcCharacter* entry) {
    // A name that is not listed leaves a zeroed entry, which the panel must recognise as not
    // found. With duplicates the last one wins, as the loop does not stop at a match.
    std::memset(entry, 0, sizeof *entry);
    for (const GcCharacter& c : s_list)
        if (!StrCmp(c.name, name, GC_CHAR_NAME_CHARS))
            *entry = c;
}

// A version 6 summary: appearance, bits (chapter, level, PvP, secondary), map, guild word.
std::vector<uint8_t> Summary(uint32_t appearance, uint32_t bits, uint16_t map, uint32_t guild = 0) {
    // Zeroed so that the fields not written here, such as the entry count at byte 32, are 0. The
    // rest is little-endian: version at 0, map at 2, appearance at 8, guild word at 12, bits at
    // 28.
    std::vector<uint8_t> b(37, 0);
    ByteStoreLe16(b.data(), 6);
    ByteStoreLe16(b.data() + 2, map);
    ByteStoreLe32(b.data() + 8, appearance);
    ByteStoreLe32(b.data() + 12, guild);
    ByteStoreLe32(b.data() + 28, bits);
    return b;
}
uint32_t Bits(uint32_t chapter, uint32_t level, uint32_t pvp, uint32_t secondary) {
    // Chapter takes bits 0 to 3, level 4 to 8, PvP bit 9 and the secondary profession bit 10
    // upward. Bits(1, 17, 0, 5) is 1 + 272 + 0 + 5120 = 0x1511. Values are not masked, so a level
    // above 31 would spill into the PvP bit.
    return chapter | level << 4 | pvp << 9 | secondary << 10;
}

class UiCharInfoTest : public uiskintest::UiCtlTextTest {
  protected:
    void SetUp() override {
        UiCtlTextTest::SetUp();
        // The panel takes mission, chapter and profession names from the constant data, so it must
        // be loaded before a test creates a panel.
        const consttest::Bytes file = consttest::SampleConstFile();
        ASSERT_TRUE(ConstLoad(file.data(), uint32_t(file.size())));
        s_list.clear();
        // Static because UiCharInfoInstall keeps the pointer and the panel reads through it after
        // SetUp returns.
        static constexpr UiCharInfoProcs procs = {.GcFindCharacter = FindCharacter};
        UiCharInfoInstall(&procs);
    }
    void TearDown() override {
        UiCharInfoInstall(nullptr);
        ConstUnload();
        UiCtlTextTest::TearDown();
    }
    // The name must leave room for its terminator, which the zeroed entry supplies. dataBytes
    // keeps the full size even where the copy is cut to the buffer.
    static void Add(const char16_t* name, const std::vector<uint8_t>& bytes) {
        GcCharacter c = {};
        for (uint32_t i = 0; name[i]; ++i)
            c.name[i] = name[i];
        c.dataBytes = uint32_t(bytes.size());
        std::memcpy(c.data, bytes.data(), std::min(bytes.size(), sizeof c.data));
        s_list.push_back(c);
    }
    static std::u16string Coded(uint32_t panel, uint32_t code) {
        CArray<char16_t> text;
        CtlTextGetCodedText(FrameGetChild(panel, code), &text);
        std::u16string coded(text.Ptr(), text.Count());
        // Drops trailing terminators, so a cleared child compares equal to an empty string.
        while (!coded.empty() && coded.back() == 0)
            coded.pop_back();
        return coded;
    }
    // The panel appends a mark to the texts it sets, so an expected text needs the same one: 10
    // when the sex field is set, 11 when it is clear or unknown.
    static std::u16string Marked(const char16_t* coded, bool sex1 = false) {
        const char16_t* t = TextEncodeAppendId(coded, sex1 ? 10 : 11);
        return std::u16string(t, std::char_traits<char16_t>::length(t));
    }
    static int32_t Ask(uint32_t panel, uint32_t msg) {
        // Differs from the -1 and 11 that mean none, so an unanswered message does not pass for a
        // real answer.
        int32_t out = -99;
        FrameSendMsg(panel, msg, nullptr, &out);
        return out;
    }
    static bool Shown(uint32_t panel, uint32_t code) {
        return FrameIsShown(FrameGetChild(panel, code));
    }
};

TEST_F(UiCharInfoTest, DescribesACharacterFromItsSummary) {
    // Field 3 holds the profession and field 6 the sex, so this is primary profession 2, with mark
    // 10 expected on the texts.
    const uint32_t appearance = CharCliAppearanceMake(3, 2) | CharCliAppearanceMake(6, 1);
    Add(u"Alda Vorn", Summary(appearance, Bits(1, 17, 0, 5), 2));
    const uint32_t panel = Ctl(UiCharInfoProc, 0, 0, 0, 300, 200, u"Alda Vorn");
    EXPECT_EQ(Ask(panel, UI_CHAR_INFO_MSG_CHAPTER), 1);
    EXPECT_EQ(Ask(panel, UI_CHAR_INFO_MSG_IS_PVP), 0);
    EXPECT_EQ(Ask(panel, UI_CHAR_INFO_MSG_PROF_PRIMARY), 2);
    EXPECT_EQ(Ask(panel, UI_CHAR_INFO_MSG_PROF_SECONDARY), 5);
    EXPECT_EQ(Ask(panel, UI_CHAR_INFO_MSG_SUMMARY_VALID), 1);
    EXPECT_EQ(Coded(panel, UI_CHAR_INFO_CHILD_NAME),
              Marked(TextEncode(8, TEXT_PARAM_LITERAL1, u"Alda Vorn", 0), true));
    EXPECT_EQ(Coded(panel, UI_CHAR_INFO_CHILD_LEVEL),
              Marked(TextEncode(458, TEXT_PARAM_NUM1, 17, 0), true));
    EXPECT_EQ(Coded(panel, UI_CHAR_INFO_CHILD_KIND), Marked(TextEncodeId(456), true));
    EXPECT_EQ(Coded(panel, UI_CHAR_INFO_CHILD_CAMPAIGN),
              Marked(TextEncodeId(ConstChapterGetLabel(1)), true));
    // Mission 2 is named by text 5020.
    EXPECT_EQ(Coded(panel, UI_CHAR_INFO_CHILD_LOCATION),
              Marked(TextEncode(455, TEXT_PARAM_CODED1, TextEncodeId(5020), 0), true));
    const char16_t* first = TextEncodeId(ConstCharGetProfessionName(2));
    const char16_t* second = TextEncodeId(ConstCharGetProfessionName(5));
    EXPECT_EQ(
        Coded(panel, UI_CHAR_INFO_CHILD_PROFESSIONS),
        Marked(TextEncode(767, TEXT_PARAM_CODED1, first, TEXT_PARAM_CODED1 + 1, second, 0), true));
    EXPECT_TRUE(Shown(panel, UI_CHAR_INFO_CHILD_PROFESSIONS));
    EXPECT_FALSE(Shown(panel, UI_CHAR_INFO_CHILD_NO_SUMMARY));
}

TEST_F(UiCharInfoTest, ProfessionsKindAndPlaceFollowTheSummary) {
    const uint32_t warrior = CharCliAppearanceMake(3, 1);
    // The guild hall case also carries map 2, which has a mission, to prove that the hall wins.
    // Secondary 12 is past the last profession and must read back as 11; map 900 leaves the place
    // blank.
    const struct {
        const char* what;
        std::vector<uint8_t> bytes;
        int32_t pvp, secondary;
        std::u16string professions, kind, location;
        bool campaignShown;
    } cases[] = {
        {"only a primary profession", Summary(warrior, Bits(2, 3, 0, 0), 0), 0, 11,
         Marked(TextEncodeId(ConstCharGetProfessionName(1))), Marked(TextEncodeId(456)), u"", true},
        {"no profession at all", Summary(0, Bits(2, 3, 0, 12), 0), 0, 11, Marked(TextEncodeId(3)),
         Marked(TextEncodeId(456)), u"", true},
        {"a PvP character in a guild hall", Summary(warrior, Bits(0, 20, 1, 0), 2, 0x55), 1, 11,
         Marked(TextEncodeId(ConstCharGetProfessionName(1))), Marked(TextEncodeId(457)),
         Marked(TextEncode(455, TEXT_PARAM_CODED1, TextEncodeId(511), 0)), false},
        {"a map beyond the missions", Summary(warrior, Bits(1, 3, 0, 0), 900), 0, 11,
         Marked(TextEncodeId(ConstCharGetProfessionName(1))), Marked(TextEncodeId(456)), u"", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        s_list.clear();
        Add(u"Bren", c.bytes);
        const uint32_t panel = Ctl(UiCharInfoProc, 0, 0, 0, 300, 200, u"Bren");
        EXPECT_EQ(Ask(panel, UI_CHAR_INFO_MSG_IS_PVP), c.pvp);
        EXPECT_EQ(Ask(panel, UI_CHAR_INFO_MSG_PROF_SECONDARY), c.secondary);
        EXPECT_EQ(Coded(panel, UI_CHAR_INFO_CHILD_PROFESSIONS), c.professions);
        EXPECT_EQ(Coded(panel, UI_CHAR_INFO_CHILD_KIND), c.kind);
        EXPECT_EQ(Coded(panel, UI_CHAR_INFO_CHILD_LOCATION), c.location);
        EXPECT_EQ(Shown(panel, UI_CHAR_INFO_CHILD_CAMPAIGN), c.campaignShown);
        FrameDestroy(panel);
    }
}

// Without a readable summary only the name and text 460 show.
TEST_F(UiCharInfoTest, CharacterWithoutASummaryShowsOnlyItsName) {
    std::vector<uint8_t> lying = Summary(0, Bits(1, 1, 0, 0), 0);
    lying[32] = 3; // three entries it does not hold
    // The bytes {0} are a single zero, which the panel takes as an empty summary. In the last case
    // the bytes would decode and only the name differs.
    const struct {
        const char* what;
        const char16_t* listed;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"a record that does not decode", u"Cara", lying},
        {"an empty summary", u"Cara", {0}},
        {"a name the list no longer holds", u"Other", Summary(0, Bits(1, 1, 0, 0), 0)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        s_list.clear();
        Add(c.listed, c.bytes);
        const uint32_t panel = Ctl(UiCharInfoProc, 0, 0, 0, 300, 200, u"Cara");
        EXPECT_EQ(Ask(panel, UI_CHAR_INFO_MSG_SUMMARY_VALID), 0);
        EXPECT_EQ(Ask(panel, UI_CHAR_INFO_MSG_CHAPTER), -1);
        EXPECT_EQ(Ask(panel, UI_CHAR_INFO_MSG_PROF_PRIMARY), 11);
        EXPECT_EQ(Coded(panel, UI_CHAR_INFO_CHILD_NAME),
                  Marked(TextEncode(8, TEXT_PARAM_LITERAL1, u"Cara", 0)));
        EXPECT_EQ(Coded(panel, UI_CHAR_INFO_CHILD_NO_SUMMARY), Marked(TextEncodeId(460)));
        EXPECT_TRUE(Shown(panel, UI_CHAR_INFO_CHILD_NAME));
        EXPECT_TRUE(Shown(panel, UI_CHAR_INFO_CHILD_NO_SUMMARY));
        for (uint32_t code : {0u, 1u, 2u, 4u, 6u})
            EXPECT_FALSE(Shown(panel, code)) << code;
        FrameDestroy(panel);
    }
}

// A renamed character's list entry keeps what is left of its old, longer name after the new
// name's terminator; it is still the character asked for.
TEST_F(UiCharInfoTest, RenamedCharacterKeepsItsSummary) {
    Add(u"Alexandra Vorn", Summary(CharCliAppearanceMake(3, 2), Bits(2, 9, 0, 0), 2));
    const char16_t renamed[] = u"Bo";
    // sizeof takes in the terminator, so the array becomes Bo, a zero, then xandra Vorn. A
    // comparison of the full array would not match it.
    std::memcpy(s_list[0].name, renamed, sizeof renamed);
    const uint32_t panel = Ctl(UiCharInfoProc, 0, 0, 0, 300, 200, u"Bo");
    EXPECT_EQ(Ask(panel, UI_CHAR_INFO_MSG_SUMMARY_VALID), 1);
    EXPECT_EQ(Ask(panel, UI_CHAR_INFO_MSG_CHAPTER), 2);
    EXPECT_EQ(Ask(panel, UI_CHAR_INFO_MSG_PROF_PRIMARY), 2);
    EXPECT_FALSE(Shown(panel, UI_CHAR_INFO_CHILD_NO_SUMMARY));
}

TEST_F(UiCharInfoTest, ShowingAnotherCharacterAndStacking) {
    Add(u"Alda", Summary(CharCliAppearanceMake(3, 2), Bits(1, 5, 0, 0), 0));
    Add(u"Bren", {0});
    const uint32_t panel = Ctl(UiCharInfoProc, 0, 0, 0, 300, 200, u"Bren");
    EXPECT_EQ(Ask(panel, UI_CHAR_INFO_MSG_SUMMARY_VALID), 0);
    // The panel starts on a character without a summary, so this message has to replace that
    // state, members and visibility alike.
    FrameSendMsg(panel, UI_CHAR_INFO_MSG_SHOW, const_cast<char16_t*>(u"Alda"), nullptr);
    EXPECT_EQ(Ask(panel, UI_CHAR_INFO_MSG_SUMMARY_VALID), 1);
    FrameLayoutRun();
    // Shown children stack downward from the top, 15 pixels in from the left.
    float previousTop = 201;
    // pos.y is the lower edge and the panel is 200 high, so starting from 201 lets the first child
    // touch the top. After that the strict comparison demands a gap between neighbours. Location
    // (2) is shown but blank for map 0 and is left out.
    for (uint32_t code : {3u, 4u, 6u, 0u, 1u}) {
        Coord2f pos, size;
        FrameGetRect(FrameGetChild(panel, code), &pos, &size, nullptr, nullptr);
        EXPECT_EQ(pos.x, 15.0f) << code;
        EXPECT_LT(pos.y + size.y, previousTop) << code;
        previousTop = pos.y;
    }
    const Coord2f size = Measure(panel, 300, 200);
    EXPECT_GE(size.x, 256.0f);
    EXPECT_GE(size.y, 140.0f);
}

} // namespace uichinfotest
} // namespace
