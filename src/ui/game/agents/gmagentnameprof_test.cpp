#include "ui/game/agents/gmagentnameprof.h"

#include "base/rtl/array.h"
#include "base/rtl/prop.h"
#include "controls/ctlmarkupctl.h"
#include "event/frame/frameapi.h"
#include "text/coded.h"
#include "agentview/avchardata.h"
#include "game/char/chcliapi.h"
#include "game/char/chcli_local.h"
#include "ui/controls/uictledit_test_util.h"
#include "ui/game/agents/gmprofessiontext.h"

#include <algorithm>
#include <string>

namespace {
namespace gmagentnameproftest {

constexpr uint32_t AGENT = 77;

class GmNameProfTest : public uiskintest::UiCtlTextTest {
  protected:
    void TearDown() override {
        AvCharDataShutdown();
        TextReleaseBuffers();
        UiCtlTextTest::TearDown();
    }
    static std::u16string Coded(uint32_t label, uint32_t code) {
        const uint32_t child = FrameGetChild(label, code);
        if (!child)
            return u"<none>";
        CArray<char16_t> out;
        CtlTextMlGetCodedText(child, &out);
        std::u16string text(out.Ptr(), out.Count());
        while (!text.empty() && text.back() == 0)
            text.pop_back();
        return text;
    }
    static std::u16string Profession(uint32_t label) {
        return Coded(label, GM_NAME_PROF_CHILD_PROFESSION);
    }
    static void Send(uint32_t label, uint32_t msg, uintptr_t value) {
        FrameSendMsg(label, msg, reinterpret_cast<void*>(value), nullptr);
    }
    static std::u16string Text(const char16_t* coded) {
        return coded;
    }
};

} // namespace gmagentnameproftest
} // namespace

using namespace gmagentnameproftest;

// The profession line follows the agent's level and professions, with or without the level as
// the style asks; a suspended label keeps what it showed until it is resumed.
TEST_F(GmNameProfTest, ProfessionLineFollowsTheAgentUnlessSuspended) {
    AvCharDataSetLevel(AGENT, 20);
    AvCharDataSetProfessions(AGENT, 3, 0);
    const uint32_t withLevel = Ctl(GmAgentNameProfProc, GM_NAME_PROF_STYLE_ALL_CHARACTERS, 0, 0,
                                   200, 20, nullptr, 1);
    const uint32_t noLevel =
        Ctl(GmAgentNameProfProc, GM_NAME_PROF_STYLE_ALL_CHARACTERS | GM_NAME_PROF_STYLE_NO_LEVEL,
            0, 20, 200, 20, nullptr, 2);
    for (uint32_t label : {withLevel, noLevel})
        Send(label, GM_NAME_PROF_MSG_SET_AGENT, AGENT);
    EXPECT_EQ(Profession(withLevel), Text(GmFormatProfessionText(3, 0, 20)));
    EXPECT_EQ(Profession(noLevel), Text(GmFormatProfessionText(3, 0, GM_PROFESSION_NO_LEVEL)));

    Send(withLevel, GM_NAME_PROF_MSG_SET_UPDATES, 0);
    AvCharDataSetLevel(AGENT, 21);
    UiMsgAgentLevel notice = {AGENT, 21};
    FrameBroadcastMsg(UI_MSG_AGENT_LEVEL, &notice, nullptr);
    EXPECT_EQ(Profession(withLevel), Text(GmFormatProfessionText(3, 0, 20)));
    Send(withLevel, GM_NAME_PROF_MSG_SET_UPDATES, 1);
    EXPECT_EQ(Profession(withLevel), Text(GmFormatProfessionText(3, 0, 21)));

    // The character data's notice about another agent changes nothing; one about this agent
    // refreshes the line.
    AvCharDataSetProfessions(AGENT + 1, 1, 2);
    EXPECT_EQ(Profession(withLevel), Text(GmFormatProfessionText(3, 0, 21)));
    AvCharDataSetProfessions(AGENT, 3, 5);
    EXPECT_EQ(Profession(withLevel), Text(GmFormatProfessionText(3, 5, 21)));

    // Resetting to no agent empties both lines.
    Send(withLevel, GM_NAME_PROF_MSG_SET_AGENT, 0);
    EXPECT_EQ(Profession(withLevel), Text(TextEncodeId(GM_PROFESSION_TEXT_EMPTY)));
    EXPECT_EQ(Coded(withLevel, GM_NAME_PROF_CHILD_NAME), Text(TextEncodeId(GM_PROFESSION_TEXT_EMPTY)));
}

// An agent without a character view shows no professions unless the style counts every agent
// as a character; a stale agent id is not a fault.
TEST_F(GmNameProfTest, NonCharacterHasNoProfessions) {
    AvCharDataSetLevel(AGENT, 12);
    const uint32_t label = Ctl(GmAgentNameProfProc, 0, 0, 0, 200, 20);
    for (uint32_t agent : {AGENT, 0xFFFFFFF0u}) {
        Send(label, GM_NAME_PROF_MSG_SET_AGENT, agent);
        EXPECT_EQ(Profession(label), Text(TextEncodeId(GM_PROFESSION_TEXT_EMPTY))) << agent;
    }
}

// The owner may set both lines itself; without a name child the name message is ignored and
// the name notice is not listened to.
TEST_F(GmNameProfTest, OwnerSetTextsAndProfessionOnlyStyle) {
    const uint32_t label = Ctl(GmAgentNameProfProc, 0, 0, 0, 200, 20, nullptr, 1);
    const uint32_t bare = Ctl(GmAgentNameProfProc, GM_NAME_PROF_STYLE_NO_NAME, 0, 20, 200, 20,
                              nullptr, 2);
    const std::u16string name = TextEncodeId(4321);
    const GmNameProfProfessions p = {1, 3, 9};
    for (uint32_t f : {label, bare}) {
        Send(f, GM_NAME_PROF_MSG_SET_NAME, reinterpret_cast<uintptr_t>(name.c_str()));
        Send(f, GM_NAME_PROF_MSG_SET_PROFESSIONS, reinterpret_cast<uintptr_t>(&p));
        EXPECT_EQ(Profession(f), Text(GmFormatProfessionText(1, 3, 9)));
    }
    EXPECT_EQ(Coded(label, GM_NAME_PROF_CHILD_NAME), name);
    EXPECT_EQ(Coded(bare, GM_NAME_PROF_CHILD_NAME), u"<none>");
    // A name that is not a complete coded string is refused, not shown.
    const char16_t broken[] = {char16_t(0x8101), 0};
    Send(label, GM_NAME_PROF_MSG_SET_NAME, reinterpret_cast<uintptr_t>(broken));
    EXPECT_EQ(Coded(label, GM_NAME_PROF_CHILD_NAME), name);
}

// The measured width is the profession's, the gap and the name's; the height the larger one.
TEST_F(GmNameProfTest, MeasureAddsTheGapOnlyWithAProfessionLine) {
    const uint32_t label = Ctl(GmAgentNameProfProc, 0, 0, 0, 400, 20);
    const GmNameProfProfessions p = {1, 0, 5};
    Send(label, GM_NAME_PROF_MSG_SET_PROFESSIONS, reinterpret_cast<uintptr_t>(&p));
    const uint32_t prof = FrameGetChild(label, GM_NAME_PROF_CHILD_PROFESSION);
    const uint32_t name = FrameGetChild(label, GM_NAME_PROF_CHILD_NAME);
    const Coord2f profSize = FrameMeasure(prof, Coord2f{400, 20});
    const Coord2f nameSize = FrameMeasure(name, Coord2f{400 - profSize.x - 6, 20});
    const Coord2f all = FrameMeasure(label, Coord2f{400, 20});
    EXPECT_FLOAT_EQ(all.x, profSize.x + 6 + nameSize.x);
    EXPECT_FLOAT_EQ(all.y, std::max(profSize.y, nameSize.y));
    FrameShow(prof, false);
    EXPECT_FLOAT_EQ(FrameMeasure(label, Coord2f{400, 20}).x,
                    FrameMeasure(name, Coord2f{400, 20}).x);
}

// The character-created notice carries the agent id itself, not a pointer to it: the one for
// the shown agent redraws the line over what the owner set, another agent's changes nothing.
TEST_F(GmNameProfTest, CharacterCreatedNoticeCarriesTheAgentAsItsValue) {
    AvCharDataSetLevel(AGENT, 15);
    AvCharDataSetProfessions(AGENT, 2, 0);
    const uint32_t label =
        Ctl(GmAgentNameProfProc, GM_NAME_PROF_STYLE_ALL_CHARACTERS, 0, 0, 200, 20);
    Send(label, GM_NAME_PROF_MSG_SET_AGENT, AGENT);
    const GmNameProfProfessions other = {1, 3, 9};
    Send(label, GM_NAME_PROF_MSG_SET_PROFESSIONS, reinterpret_cast<uintptr_t>(&other));
    FrameBroadcastMsg(UI_MSG_AGENT_CHAR_CREATED, reinterpret_cast<void*>(uintptr_t(AGENT + 1)),
                      nullptr);
    EXPECT_EQ(Profession(label), Text(GmFormatProfessionText(1, 3, 9)));
    FrameBroadcastMsg(UI_MSG_AGENT_CHAR_CREATED, reinterpret_cast<void*>(uintptr_t(AGENT)),
                      nullptr);
    EXPECT_EQ(Profession(label), Text(GmFormatProfessionText(2, 0, 15)));
}

// The name notice names its agent by id: one about another agent leaves the label as it is even
// when the shown agent's name has changed meanwhile; one about the label's own agent shows the
// character service's new name.
TEST_F(GmNameProfTest, NameNoticeRetitlesOnlyForTheLabelsOwnAgent) {
    // The character service's state in this test's context, unless the services made one.
    PropContext* const context = PropContextGet();
    const bool own = !context->slots[PROP_SLOT_CHARCLI];
    if (own)
        context->slots[PROP_SLOT_CHARCLI] = CharCliContextCreate();
    const std::u16string first = TextEncodeId(4401), second = TextEncodeId(4402);
    CharCliOnAgentName(AGENT, first.c_str());
    const uint32_t label =
        Ctl(GmAgentNameProfProc, GM_NAME_PROF_STYLE_ALL_CHARACTERS, 0, 0, 200, 20);
    Send(label, GM_NAME_PROF_MSG_SET_AGENT, AGENT);
    EXPECT_EQ(Coded(label, GM_NAME_PROF_CHILD_NAME), first);
    // An agent without a display changes its name without a notice of its own.
    CharCliOnAgentName(AGENT, second.c_str());
    const UiMsgAgentName other = {.agent = AGENT + 1, .name = second.c_str()};
    FrameBroadcastMsg(UI_MSG_CHAR_AGENT_NAME, const_cast<UiMsgAgentName*>(&other), nullptr);
    FrameBroadcastMsg(UI_MSG_CHAR_AGENT_NAME, nullptr, nullptr);
    EXPECT_EQ(Coded(label, GM_NAME_PROF_CHILD_NAME), first);
    const UiMsgAgentName mine = {.agent = AGENT, .name = second.c_str()};
    FrameBroadcastMsg(UI_MSG_CHAR_AGENT_NAME, const_cast<UiMsgAgentName*>(&mine), nullptr);
    EXPECT_EQ(Coded(label, GM_NAME_PROF_CHILD_NAME), second);
    FrameDestroy(label);
    if (own) {
        CharCliContextDestroy(context->slots[PROP_SLOT_CHARCLI]);
        context->slots[PROP_SLOT_CHARCLI] = 0;
    }
}
