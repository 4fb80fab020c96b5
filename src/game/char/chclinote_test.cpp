/*
 * Feeds server messages to the character client and checks what comes of them. A test builds a
 * message as a Record, hands it to Deliver, then reads the result through the client's getters,
 * the notices in NoticeRecorder, the messages in SendRecorder and the lines in LogCapture.
 * ui.Watch says which notice ids to catch, how many of their words to copy and which of those are
 * texts. Caught notices and lines pile up within a test, so many tests clear them before counting.
 * Further fixtures build on CharNoteTest for chat, statistics and the observer; the last two
 * replace view hooks with recorders.
 */
#include "game/char/chcli_test_util.h"

#include <cmath>
#include <cstddef>
#include <string>

#include "text/coded.h"
#include "game/cinematic/cicliapi.h"
#include "game/comm/commcli.h"
#include "game/friend/friend.h"
#include "game/mission/mscli_local.h"
#include "game/mission/mscliapi.h"
#include "tests/comm/app_msg.h"

using chclitest::CharCliFixture;
using chclitest::Record;
using svckit::LogCapture;
using svckit::NoticeRecorder;
using svckit::SendRecorder;

namespace {

constexpr uint32_t NOTE_PLAYER = CHAR_CLASS_PLAYER_BASE;

// Null and an empty text compare equal after this, so tests that must tell them apart look at the
// notice's raw word for 0 instead.
std::u16string NoteStr16(const char16_t* text) {
    return text ? std::u16string(text) : std::u16string();
}

// Keeps the terminator as part of the string, so a coded text of three words has size 4; callers
// cut it off with substr when they send pieces. The result is a copy and outlives whatever buffer
// the encoder used.
std::u16string NoteCoded(const char16_t* text) {
    std::u16string s = NoteStr16(text);
    s.push_back(0);
    return s;
}

std::vector<uint32_t> NoteWords(const svckit::Sent& sent) {
    std::vector<uint32_t> words;
    for (const svckit::Field& f : sent.fields)
        words.push_back(f.u);
    return words;
}

// A player entry with an agent and an appearance (slot 6, the text variant, is bit 0).
Record NotePlayerData(uint32_t player, uint32_t agent, uint32_t appearance, const char16_t* name) {
    Record r(0x59);
    r.U32(player).U32(agent).U32(appearance).U32(0).U32(0).U32(0).Str(name, 32);
    return r;
}

// Flags 0, empty summary and detail and a value of 5, which the description test reads back from
// CharCliChallengeDesc.
Record NoteChallengeAdd(uint32_t id, const char16_t* name) {
    Record r(0x50);
    r.U32(id).U32(0).Str(name, 8).Str(u"", 8).Str(u"", 8).U32(5);
    return r;
}

// The messages 0x4d, 0x51 and 0x53 share this layout and differ only in what the client does with
// the point. The plane is fixed at 1.
Record NoteChallengePoint(uint32_t msg, uint32_t id, float x, float y, uint32_t map) {
    Record r(msg);
    r.U32(id).F32(x).F32(y).U32(1).U32(map);
    return r;
}

// Clears vendor state before a test and friend state after it, so one test's vendor or ignored
// sender cannot reach the next, and builds the explored map's two messages.
class CharNoteTest : public CharCliFixture {
  protected:
    void SetUp() override {
        CharCliFixture::SetUp();
        CharCliVendorReset();
    }
    void TearDown() override {
        FriendClear();
        CharCliFixture::TearDown();
    }
    // Lists ids in the order the client enumerates them, which is what lets the tests check
    // sorting. The enumeration keeps its place in index and ends with a negative id, so the loop
    // assigns and tests in one condition.
    static std::vector<uint32_t> ChallengeIds() {
        std::vector<uint32_t> ids;
        uint32_t index = 0;
        for (int32_t id; (id = CharCliChallengeEnum(&index)) >= 0;)
            ids.push_back(uint32_t(id));
        return ids;
    }
    // A map is whole words wide, so x * y / 32 is exact: 32 by 16 gives 16 words. With no map the
    // pointer is null and the result empty.
    static std::vector<uint32_t> MapWords() {
        const CharCliMapDims dims = CharCliGetExploredMapDims();
        const uint32_t* bits = CharCliGetExploredMapBits();
        const uint32_t n = dims.x * dims.y / 32;
        return bits ? std::vector<uint32_t>(bits, bits + n) : std::vector<uint32_t>();
    }
    static void MapBegin(uint32_t x, uint32_t y, uint32_t bytes) {
        Record r(0x8b);
        r.U32(x).U32(y).U32(bytes);
        Deliver(r);
    }
    // The bytes in words of 4 (zero-padded), as 0x8a lists them.
    static void MapData(std::vector<uint8_t> bytes) {
        // Rounds the length up to a multiple of 4: 7 bytes become (7 + 3) / 4 * 4 = 8. The added
        // zero is not run data.
        bytes.resize((bytes.size() + 3) / 4 * 4);
        Record r(0x8a);
        // The list's count comes first and is in words, not bytes, so it has to be written by hand
        // before the raw bytes.
        r.msg.U(uint32_t(bytes.size() / 4));
        r.msg.Blob(bytes);
        Deliver(r);
    }
    // Announces the true byte count before MapData pads it, so the client stops at the last real
    // byte.
    static void Map(uint32_t x, uint32_t y, const std::vector<uint8_t>& bytes) {
        MapBegin(x, y, uint32_t(bytes.size()));
        MapData(bytes);
    }
};

// ---- Titles ----

TEST_F(CharNoteTest, TitleLevelsFormatInTenthsOrWhole) {
    // Flag 1 counts in tenths: 25 splits into 25 / 10 = 2 and 25 % 10 = 5, passed as two number
    // parameters. Flag 0 passes 25 whole under another text id. The 0 at the end closes the
    // parameter list.
    const std::u16string tenths = NoteCoded(CharCliTitleFormat(1, 25));
    EXPECT_EQ(tenths, NoteCoded(TextEncode(33145, TEXT_PARAM_NUM1, 2u, 2u, 5u, 0u)));
    const std::u16string whole = NoteCoded(CharCliTitleFormat(0, 25));
    EXPECT_EQ(whole, NoteCoded(TextEncode(4, TEXT_PARAM_NUM1, 25u, 0u)));

    const std::u16string name = NoteCoded(TextEncodeId(700));
    Record set(0xf4);
    set.U32(2).U32(1).U32(25).Str(name.c_str(), 8);
    Deliver(set);
    ASSERT_NE(CharCliTitleGet(2), nullptr);
    EXPECT_EQ(CharCliTitleGet(0)->name, nullptr); // grown with empty entries
    EXPECT_EQ(NoteStr16(CharCliTitleGetText(2, 0, false)), NoteStr16(name.c_str()));
    // With the level asked for, the name goes in as a coded parameter and the level, itself an
    // encoded text, as the next one. The whole is appended to text 11, so a change in the nesting
    // changes the string.
    const std::u16string expected =
        NoteCoded(TextEncodeAppend(TextEncodeId(11), 33146, TEXT_PARAM_CODED1, name.c_str(), 11u,
                                   TextEncode(33145, TEXT_PARAM_NUM1, 2u, 2u, 5u, 0u), 0u));
    EXPECT_EQ(NoteCoded(CharCliTitleGetText(2, 0, true)), expected);
}

TEST_F(CharNoteTest, PlayerTitlesAndProgressTracks) {
    ui.Watch(UI_MSG_CHAR_PLAYER_TITLE, 2);
    ui.Watch(UI_MSG_CHAR_TITLE_PROGRESS);
    Record player(0xf5);
    player.U32(4).U32(17);
    Deliver(player);
    EXPECT_EQ(CharCliPlayerGetTitle(4), 17u);

    // Track 1 has a description and a value; track 3 none; track 0 value 0.
    for (uint32_t index : {0u, 1u, 3u}) {
        Record r(0xf7);
        r.U32(index);
        // Word 1 of the record is the track's value: 0 for track 0, 41 for track 1 and 43 for
        // track 3. The others stay 0.
        for (uint32_t w = 0; w < 8; ++w)
            r.U32(w == 1 ? (index == 0 ? 0 : 40 + index) : 0);
        r.Str(u"", 8).Str(index == 3 ? u"" : u"\x0105", 8);
        Deliver(r);
    }
    Record value(0xf6);
    value.U32(1).U32(99);
    Deliver(value);
    Record nodesc(0xf6);
    nodesc.U32(3).U32(50);
    Deliver(nodesc);
    EXPECT_EQ(CharCliTitleProgressGetValue(1), 99u);
    EXPECT_EQ(CharCliTitleProgressGetValue(3), 43u); // no description: unchanged
    EXPECT_EQ(CharCliTitleProgressGetValue(9), 0u);

    // Track 0 is left out for its value of 0 and slot 2 because it was never set; track 3 is
    // listed although it has no description.
    std::vector<int32_t> listed;
    uint32_t index = 0;
    for (int32_t i; (i = CharCliTitleProgressEnum(&index)) >= 0;)
        listed.push_back(i);
    EXPECT_EQ(listed, (std::vector<int32_t>{1, 3}));

    // The three sets post 0, 1 and 3, and the update of track 1 posts 1 again. The ignored update
    // of track 3 adds nothing, which is why the list ends there.
    std::vector<uintptr_t> posted;
    for (const svckit::Notice& n : NoticeRecorder::Of(UI_MSG_CHAR_TITLE_PROGRESS))
        posted.push_back(n.value);
    EXPECT_EQ(posted, (std::vector<uintptr_t>{0, 1, 3, 1}));
    ASSERT_EQ(NoticeRecorder::Of(UI_MSG_CHAR_PLAYER_TITLE).size(), 1u);
    EXPECT_EQ(NoticeRecorder::Of(UI_MSG_CHAR_PLAYER_TITLE)[0].words,
              (std::vector<uintptr_t>{4, 17}));

    LogCapture::lines.clear();
    // A name that is no valid coded string refuses the whole title with one log line; nothing is
    // stored at index 5.
    Record malformed(0xf4);
    malformed.U32(5).U32(0).U32(1).Str(u"\x0003", 8);
    Deliver(malformed);
    EXPECT_EQ(CharCliTitleGet(5), nullptr);
    EXPECT_EQ(LogCapture::lines.size(), 1u);

    LogCapture::lines.clear();
    // An index this large would make the table grow to hold it. It is refused before that: index 3
    // still has no entry afterwards.
    Record hostile(0xf4);
    hostile.U32(0x7FFFFFFF).U32(0).U32(1).Str(u"", 8);
    Deliver(hostile);
    EXPECT_EQ(LogCapture::lines.size(), 1u);
    EXPECT_EQ(CharCliTitleGet(3), nullptr);
}

// ---- Server texts ----

class CharNoteChatTest : public CharNoteTest {
  protected:
    void SetUp() override {
        CharNoteTest::SetUp();
        ui.Watch(UI_MSG_CHAT_TEXT, 2, {1});
        ui.Watch(UI_MSG_CHAR_CHAT_PLAYER, 3, {1});
        ui.Watch(UI_MSG_CHAR_CHAT_NAMED, 4, {1, 2, 3});
    }
    // One part of a chat line. The client only gathers it; a line goes out when a chat message
    // such as 0x5e names the sender.
    static void Piece(const std::u16string& piece) {
        Record r(0x5d);
        r.Str(piece.c_str(), 122);
        Deliver(r);
    }
    static void Chat(uint32_t msg, uint32_t player, uint32_t channel) {
        Record r(msg);
        r.U32(player).U32(channel);
        Deliver(r);
    }
    // Puts the name on the ignored list through the friend module's own message, so the chat
    // handlers consult the same list as in play. The struct has to match that message's layout
    // byte for byte.
    static void Ignore(const char16_t* characterName) {
        struct {
            uint32_t error, category;
            uint8_t guid[16];
            char16_t characterName[20], friendName[20];
        } answer = {};
        answer.category = FRIEND_CATEGORY_IGNORED;
        answer.guid[0] = 1;
        // Copies without a terminator; the zeroed struct supplies it, so the name must be shorter
        // than 20 characters.
        std::char_traits<char16_t>::copy(answer.characterName, characterName,
                                         std::char_traits<char16_t>::length(characterName));
        answer.friendName[0] = u'X';
        commtest::DeliverApp(FriendOnAppMessage, 38, &answer, sizeof(answer));
    }
};

// A sender's variant is an extra text id appended to the line: 10 when bit 0 of the appearance is
// set, 11 when it is clear, none when the player has no entry.
TEST_F(CharNoteChatTest, PiecesMakeOneLineWithTheSendersVariant) {
    Deliver(NotePlayerData(3, 0, 1, u"Ann"));
    const std::u16string line = NoteCoded(TextEncodeAppendId(TextEncodeId(5), 6));
    ASSERT_EQ(line.size(), 4u); // three words and the terminator
    // Splits the three words as 2 and 1. The terminator at index 3 is left out of both pieces, as
    // it is no part of the line's content.
    Piece(line.substr(0, 2));
    Piece(line.substr(2, 1));
    Chat(0x5e, 3, 4);
    const auto lines = NoticeRecorder::Of(UI_MSG_CHAT_TEXT);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].words[0], 4u);
    EXPECT_EQ(NoteCoded(lines[0].texts.at(1).c_str()),
              NoteCoded(TextEncodeAppendId(line.c_str(), 10)));
    EXPECT_EQ(Ctx()->notes.pendingChat.Count(), 0u);

    // Player 0 is the own player; with no own player at all, no variant either.
    Piece(line.substr(0, 3));
    Chat(0x5e, 0, 4);
    ASSERT_EQ(NoticeRecorder::Of(UI_MSG_CHAT_TEXT).size(), 2u);
    EXPECT_EQ(NoticeRecorder::Of(UI_MSG_CHAT_TEXT)[1].texts.at(1), NoteStr16(line.c_str()));
    // Without an entry for the own player no variant is appended.
    MissionCliGetContext()->playerId = 7;
    Piece(line.substr(0, 3));
    Chat(0x5e, 0, 4);
    ASSERT_EQ(NoticeRecorder::Of(UI_MSG_CHAT_TEXT).size(), 3u);
    EXPECT_EQ(NoticeRecorder::Of(UI_MSG_CHAT_TEXT)[2].texts.at(1), NoteStr16(line.c_str()));
    // With an own entry whose variant bit is clear, variant 11.
    Deliver(NotePlayerData(7, 0, 0, u"Me"));
    Piece(line.substr(0, 3));
    Chat(0x5e, 0, 4);
    EXPECT_EQ(NoteCoded(NoticeRecorder::Of(UI_MSG_CHAT_TEXT)[3].texts.at(1).c_str()),
              NoteCoded(TextEncodeAppendId(line.c_str(), 11)));
}

// The three chat forms find the sender differently: 0x5e and 0x61 by player number, whose entry
// gives the name Foe, and 0x60 by the name in the message. All three must drop the line, and no
// gathered text may be left.
TEST_F(CharNoteChatTest, IgnoredSendersAndInvalidTextsPostNothing) {
    Deliver(NotePlayerData(3, 0, 0, u"Foe"));
    Ignore(u"Foe");
    ASSERT_TRUE(FriendIsIgnored(u"Foe"));
    const std::u16string line = NoteCoded(TextEncodeId(5));
    Piece(line.substr(0, 1));
    Chat(0x5e, 3, 1);
    Piece(line.substr(0, 1));
    Chat(0x61, 3, 1);
    Record named(0x60);
    Piece(line.substr(0, 1));
    named.U32(1).Str(u"Foe", 32).Str(u"TAG", 6);
    Deliver(named);
    EXPECT_TRUE(NoticeRecorder::notices.empty());
    EXPECT_EQ(Ctx()->notes.pendingChat.Count(), 0u);

    // A word below the value base starts no valid coded string.
    LogCapture::lines.clear();
    // A refused line also empties the gathered text, so the valid one sent next is not joined to
    // it.
    Piece(u"\x0003\x0105");
    Chat(0x61, 4, 1);
    EXPECT_TRUE(NoticeRecorder::notices.empty());
    EXPECT_TRUE(LogCapture::Has("Invalid coded string received from server"));
    EXPECT_EQ(Ctx()->notes.pendingChat.Count(), 0u);

    Piece(line.substr(0, 1));
    Chat(0x61, 4, 2);
    const auto alt = NoticeRecorder::Of(UI_MSG_CHAR_CHAT_PLAYER);
    ASSERT_EQ(alt.size(), 1u);
    EXPECT_EQ(alt[0].words[0], 2u);
    EXPECT_EQ(alt[0].words[2], 4u);
    EXPECT_EQ(alt[0].texts.at(1), NoteStr16(line.c_str()));
}

TEST_F(CharNoteTest, DialogTextsAndFloatingTextsReachTheirWindows) {
    ui.Watch(UI_MSG_CHAR_AGENT_DIALOG, 3, {2});
    ui.Watch(UI_MSG_MISSION_FLOAT_TEXT, 5, {0, 1});
    ui.Watch(UI_MSG_CHAR_NPC_DIALOG, 4, {1});
    ui.Watch(UI_MSG_CHAR_AGENT_BIT, 3);
    const std::u16string text = NoteCoded(TextEncodeAppendId(TextEncodeId(5), 6));
    // Sends the three words as 2 and 1. The last piece also holds the terminator, where the text
    // would end anyway; the bound at + 1 keeps the loop from sending a piece that is only a
    // terminator.
    for (size_t at = 0; at + 1 < text.size(); at += 2) {
        Record r(0x80);
        r.Str(text.substr(at, 2).c_str(), 122);
        Deliver(r);
    }
    Record dialog(0x81);
    dialog.U32(33);
    Deliver(dialog);
    Deliver(dialog); // nothing collected since: no text
    const auto dialogs = NoticeRecorder::Of(UI_MSG_CHAR_AGENT_DIALOG);
    ASSERT_EQ(dialogs.size(), 2u);
    EXPECT_EQ(dialogs[0].words[0], 1u);
    EXPECT_EQ(dialogs[0].words[1], 33u);
    EXPECT_EQ(dialogs[0].texts.at(2), NoteStr16(text.c_str()));
    EXPECT_EQ(dialogs[1].words[2], 0u);

    Record floating(0x3d);
    floating.Str(u"", 8).Str(u"\x0105", 128).U32(2).U32(0xFF00FF);
    Deliver(floating);
    const auto floats = NoticeRecorder::Of(UI_MSG_MISSION_FLOAT_TEXT);
    ASSERT_EQ(floats.size(), 1u);
    EXPECT_EQ(floats[0].words[0], 0u); // an empty text is passed as null
    EXPECT_EQ(floats[0].texts.at(1), u"\x0105");
    EXPECT_EQ(floats[0].words[2], 2u); // the kind
    EXPECT_EQ(svckit::WordFloat(floats[0].words[3]), -1.0f);
    EXPECT_EQ(floats[0].words[4], 0xFF00FFu);

    Record npc(0x7e);
    npc.U32(12).Str(u"\x0105", 128).U32(3).U32(4);
    Deliver(npc);
    const auto npcs = NoticeRecorder::Of(UI_MSG_CHAR_NPC_DIALOG);
    ASSERT_EQ(npcs.size(), 1u);
    EXPECT_EQ(npcs[0].words[0], 12u);
    EXPECT_EQ(npcs[0].words[3], 4u);

    // The third word says whether the skill inventory holds the bit.
    Record inventory(0xdc);
    // Word 1 has bit 3 set, which is bit 1 * 32 + 3 = 35. Of the ids asked below, 35 is held, 36
    // is clear, and 9000 lies past the words sent and must read as clear.
    inventory.List({0, 1u << 3}, 128);
    Deliver(inventory);
    for (uint32_t bit : {35u, 36u, 9000u}) {
        Record r(0x82);
        r.U32(44).U32(bit);
        Deliver(r);
    }
    const auto bits = NoticeRecorder::Of(UI_MSG_CHAR_AGENT_BIT);
    ASSERT_EQ(bits.size(), 3u);
    EXPECT_EQ(bits[0].words, (std::vector<uintptr_t>{35, 44, 1}));
    EXPECT_EQ(bits[1].words[2], 0u);
    EXPECT_EQ(bits[2].words[2], 0u);
}

TEST_F(CharNoteTest, PendingTextIsCappedInsteadOfGrowing) {
    // 40 pieces of 121 words are 4840, more than the cap, while no chat message comes to use them
    // up. The rest must be refused with a log line, since the sender could otherwise make the
    // buffer grow without end.
    std::u16string piece(121, u'\x0105');
    for (int i = 0; i < 40; ++i) {
        Record r(0x5d);
        r.Str(piece.c_str(), 122);
        Deliver(r);
    }
    EXPECT_LE(Ctx()->notes.pendingChat.Count(), CHAR_MAX_PENDING_TEXT);
    EXPECT_TRUE(LogCapture::Has("pending text beyond"));
}

TEST_F(CharNoteTest, NoticesCarryTheirFields) {
    ui.Watch(UI_MSG_CHAR_HINT, 5);
    ui.Watch(UI_MSG_CHAR_HENCHMAN_ADDED, 1);
    ui.Watch(UI_MSG_CHAR_EFFECT_KEY, 2);
    // Words copied per event: three for kind 0, one for kind 1, two for kind 2 and none for kinds
    // 3 to 5, which are only counted.
    for (uint32_t kind = 0; kind < 6; ++kind)
        ui.Watch(UI_MSG_CHAR_AGENT_EVENT_40 + kind, kind == 0 ? 3 : kind < 3 ? kind : 0);
    ui.Watch(UI_MSG_CHAR_SCALED_VALUE, 2);

    Record hint(0x7a);
    // 3 seconds become 3 * 1000 + 500 = 3500 ms. The two values land in words 2 and 4, on either
    // side of the time.
    hint.U32(12).Str(u"\x0105", 8).U32(3).U32(8).U32(9);
    Deliver(hint);
    Record clientHint(0x7a);
    // This id posts nothing, so the five hints delivered leave four notices.
    clientHint.U32(0x10000001).Str(u"", 8).U32(3).U32(0).U32(0);
    Deliver(clientHint);
    // Times whose milliseconds pass a word's range: the longest, never a wrapped short time.
    for (uint32_t seconds : {4294966u, 4294967u, 0xFFFFFFFFu}) {
        // 4294966 gives 4294966500, which still fits in 32 bits. 4294967 would give 4294967500,
        // past 4294967295, and is held at UINT32_MAX, as is the largest count.
        Record longHint(0x7a);
        longHint.U32(13).Str(u"", 8).U32(seconds).U32(0).U32(0);
        Deliver(longHint);
    }
    const auto hints = NoticeRecorder::Of(UI_MSG_CHAR_HINT);
    ASSERT_EQ(hints.size(), 4u);
    EXPECT_EQ(hints[0].words[0], 12u);
    EXPECT_EQ(hints[0].words[2], 8u);
    EXPECT_EQ(hints[0].words[3], 3500u);
    EXPECT_EQ(hints[0].words[4], 9u);
    EXPECT_EQ(hints[1].words[3], 4294966500u);
    EXPECT_EQ(hints[2].words[3], uintptr_t(UINT32_MAX));
    EXPECT_EQ(hints[3].words[3], uintptr_t(UINT32_MAX));

    for (uint32_t agent : {30u, 10u, 30u}) {
        Record r(0x71);
        r.U32(agent);
        Deliver(r);
    }
    EXPECT_EQ(NoticeRecorder::Of(UI_MSG_CHAR_HENCHMAN_ADDED).size(), 2u);
    std::vector<uint32_t> listed;
    uint32_t index = 0;
    for (uint32_t agent; (agent = CharCliPartySearchEnum(&index));)
        listed.push_back(agent);
    EXPECT_EQ(listed, (std::vector<uint32_t>{10, 30}));

    for (uint32_t value : {5u, 6u}) {
        Record r(0x94);
        r.U32(40).U32(value);
        Deliver(r);
    }
    EXPECT_EQ(Ctx()->notes.effectKeys.Count(), 1u);
    EXPECT_EQ(CharCliEffectFind(40), 6u);
    Record forget(0xf9);
    forget.U32(40);
    Deliver(forget);
    EXPECT_EQ(CharCliEffectFind(40), 0u);

    // Kinds 0 to 5 each have a notice id of their own, counted on from UI_MSG_CHAR_AGENT_EVENT_40.
    // For kind 0 the value 3 arrives split into the words 1 and 2; for kind 2 it arrives whole.
    for (uint32_t kind = 0; kind < 7; ++kind) {
        Record r(0x83);
        r.U32(50).U32(kind).U32(3);
        Deliver(r);
    }
    EXPECT_EQ(NoticeRecorder::Of(UI_MSG_CHAR_AGENT_EVENT_40)[0].words,
              (std::vector<uintptr_t>{50, 1, 2}));
    EXPECT_EQ(NoticeRecorder::Of(UI_MSG_CHAR_AGENT_EVENT_40 + 2)[0].words,
              (std::vector<uintptr_t>{50, 3}));
    for (uint32_t kind = 1; kind < 6; ++kind)
        EXPECT_EQ(NoticeRecorder::Of(UI_MSG_CHAR_AGENT_EVENT_40 + kind).size(), 1u) << kind;
    // Kind 6 is no event: the notices end with kind 5's.
    EXPECT_EQ(NoticeRecorder::notices.back().id, UI_MSG_CHAR_AGENT_EVENT_40 + 5);

    Record scaled(0x6b);
    scaled.U32(7).U32(4);
    Deliver(scaled);
    ASSERT_EQ(NoticeRecorder::Of(UI_MSG_CHAR_SCALED_VALUE).size(), 1u);
    EXPECT_EQ(NoticeRecorder::Of(UI_MSG_CHAR_SCALED_VALUE)[0].words[0], 4u);
    EXPECT_EQ(svckit::WordFloat(NoticeRecorder::Of(UI_MSG_CHAR_SCALED_VALUE)[0].words[1]), 1.4f);

    ui.Watch(UI_MSG_CHAR_SKILLBAR_PAGE);
    ui.Watch(UI_MSG_CHAR_SKILLBAR_RESET, 1);
    NoticeRecorder::notices.clear();
    Record bar(0xe0);
    bar.U32(60).U32(2);
    Deliver(bar);
    ASSERT_EQ(NoticeRecorder::notices.size(), 2u);
    EXPECT_EQ(NoticeRecorder::notices[0].id, UI_MSG_CHAR_SKILLBAR_PAGE);
    EXPECT_EQ(NoticeRecorder::notices[0].value, 2u);
    EXPECT_EQ(NoticeRecorder::notices[1].id, UI_MSG_CHAR_SKILLBAR_RESET);
    EXPECT_EQ(NoticeRecorder::notices[1].words[0], 60u);

    Record file(0x6a);
    file.U32(555);
    Deliver(file);
    Deliver(file);
    EXPECT_EQ(Ctx()->notes.requestedFiles.Count(), 1u);

    // The vote notice's words are its record's: the value, then the name.
    ui.Watch(UI_MSG_CHAR_NOTICE_6D, sizeof(UiMsgCharNotice6D) / sizeof(uintptr_t),
             {offsetof(UiMsgCharNotice6D, name) / sizeof(uintptr_t)});
    Record vote(0xfe);
    vote.Str(u"Ada", 32).U32(3);
    Deliver(vote);
    const auto votes = NoticeRecorder::Of(UI_MSG_CHAR_NOTICE_6D);
    ASSERT_EQ(votes.size(), 1u);
    EXPECT_EQ(votes[0].words[offsetof(UiMsgCharNotice6D, value) / sizeof(uintptr_t)], 3u);
    EXPECT_EQ(votes[0].texts.at(offsetof(UiMsgCharNotice6D, name) / sizeof(uintptr_t)), u"Ada");
}

// ---- Challenges and objectives ----

TEST_F(CharNoteTest, ChallengesStaySortedAndRemovalsAreAnnounced) {
    ui.Watch(UI_MSG_CHAR_CHALLENGE_ADDED, 7);
    ui.Watch(UI_MSG_CHAR_CHALLENGE_REMOVED, 1);
    // Ids come in the order 9, 3, 7 and must be listed as 3, 7, 9, while the notices keep the
    // order of arrival, so added[2] belongs to 7.
    for (uint32_t id : {9u, 3u, 7u})
        Deliver(NoteChallengeAdd(id, u"\x0105"));
    EXPECT_EQ(ChallengeIds(), (std::vector<uint32_t>{3, 7, 9}));
    const auto added = NoticeRecorder::Of(UI_MSG_CHAR_CHALLENGE_ADDED);
    ASSERT_EQ(added.size(), 3u);
    EXPECT_EQ(added[2].words[0], 7u);
    EXPECT_TRUE(std::isinf(svckit::WordFloat(added[2].words[1])));
    EXPECT_EQ(added[2].words[5], MISSIONS);

    Record remove(0x52);
    remove.U32(7);
    Deliver(remove);
    EXPECT_EQ(ChallengeIds(), (std::vector<uint32_t>{3, 9}));
    ASSERT_EQ(NoticeRecorder::Of(UI_MSG_CHAR_CHALLENGE_REMOVED).size(), 1u);
    EXPECT_EQ(NoticeRecorder::Of(UI_MSG_CHAR_CHALLENGE_REMOVED)[0].words[0], 7u);

    CharCliChallengeInfo info;
    ASSERT_TRUE(CharCliChallengeGetInfo(3, &info));
    EXPECT_EQ(NoteStr16(info.name), u"\x0105");
    EXPECT_EQ(NoteStr16(info.summary), u"");
    EXPECT_FALSE(CharCliChallengeGetInfo(7, &info));
}

TEST_F(CharNoteTest, ActiveChallengeMarkersAndCompletion) {
    ui.Watch(UI_MSG_CHAR_CHALLENGE_MARKER, 7);
    ui.Watch(UI_MSG_CHAR_CHALLENGE_ACTIVE, 7);
    Deliver(NoteChallengeAdd(3, u""));
    Deliver(NoteChallengeAdd(9, u""));
    Deliver(NoteChallengePoint(0x53, 9, 10.0f, 20.0f, 44));
    uint32_t id = 0, map = 0;
    AgentPoint marker;
    ASSERT_TRUE(CharCliChallengeGetActive(&id, &marker, &map));
    EXPECT_EQ(id, 9u);
    EXPECT_EQ(marker.x, 10.0f);
    EXPECT_EQ(map, 44u);
    ASSERT_EQ(NoticeRecorder::Of(UI_MSG_CHAR_CHALLENGE_ACTIVE).size(), 1u);

    // A marker for a challenge that is not active is stored without a notice.
    Deliver(NoteChallengePoint(0x51, 3, 5.0f, 6.0f, 45));
    EXPECT_TRUE(NoticeRecorder::Of(UI_MSG_CHAR_CHALLENGE_MARKER).empty());
    Deliver(NoteChallengePoint(0x51, 9, 7.0f, 8.0f, 46));
    const auto markers = NoticeRecorder::Of(UI_MSG_CHAR_CHALLENGE_MARKER);
    ASSERT_EQ(markers.size(), 1u);
    EXPECT_EQ(svckit::WordFloat(markers[0].words[1]), 7.0f);
    EXPECT_EQ(markers[0].words[5], 46u);

    // Completing the active one sets its bit and leaves no active challenge.
    Record complete(0x4a);
    complete.U32(9);
    Deliver(complete);
    // The getter fails but still writes its outputs, with id 0, an infinite point and MISSIONS, so
    // the values of the earlier call are not left standing.
    EXPECT_FALSE(CharCliChallengeGetActive(&id, &marker, &map));
    EXPECT_EQ(id, 0u);
    EXPECT_TRUE(std::isinf(marker.x) && std::isinf(marker.y));
    EXPECT_EQ(map, MISSIONS);
    uint32_t words = 0;
    const uint32_t* bits = CharCliGetUnlockBits(&words);
    ASSERT_EQ(words, 1u);
    EXPECT_EQ(bits[0], 1u << 9);

    // A completion beyond the id sets' limit still removes, but sets no bit.
    LogCapture::lines.clear();
    // An id so high would ask for about 512 MB of bits, so the set refuses it with a log line and
    // keeps its one word.
    Record far(0x4a);
    far.U32(0xFFFFFF00);
    Deliver(far);
    CharCliGetUnlockBits(&words);
    EXPECT_EQ(words, 1u);
    EXPECT_EQ(LogCapture::lines.size(), 1u);
}

TEST_F(CharNoteTest, MarkRequestPostsOnlyWithAMarker) {
    ui.Watch(UI_MSG_CHAR_CHALLENGE_MARKER, 7);
    Deliver(NoteChallengeAdd(3, u""));
    Deliver(NoteChallengeAdd(4, u""));
    Deliver(NoteChallengePoint(0x4d, 4, 1.0f, 2.0f, 12));
    // The second word sent is 1 when the client has no marker yet and 0 when it has one. Challenge
    // 3 lacks one; 4 got its marker from 0x4d, so its notice can be posted at once.
    CharCliChallengeSendMark(3);
    CharCliChallengeSendMark(4);
    CharCliChallengeSendMark(5); // unknown: refused
    ASSERT_EQ(SendRecorder::Ids(), (std::vector<uint32_t>{0x16, 0x16}));
    EXPECT_EQ(NoteWords(SendRecorder::sent[0]), (std::vector<uint32_t>{3, 1}));
    EXPECT_EQ(NoteWords(SendRecorder::sent[1]), (std::vector<uint32_t>{4, 0}));
    ASSERT_EQ(NoticeRecorder::Of(UI_MSG_CHAR_CHALLENGE_MARKER).size(), 1u);
    EXPECT_EQ(NoticeRecorder::Of(UI_MSG_CHAR_CHALLENGE_MARKER)[0].words[6],
              CHAR_CHALLENGE_FLAG_MARKER);

    SendRecorder::sent.clear();
    CharCliChallengeSendAbandon();
    // Challenge 5 is not in the table, so this sends nothing and leaves the abandoned state in
    // place: three calls, two messages.
    CharCliChallengeSetActive(5);
    CharCliChallengeSendRequest(4);
    EXPECT_EQ(SendRecorder::Ids(), (std::vector<uint32_t>{0x14, 0x13}));
    EXPECT_EQ(Ctx()->notes.activeChallenge, CHAR_CHALLENGE_ABANDONED);

    // Clearing makes challenge 0, none, the active one: the quest stays in the log.
    ui.Watch(UI_MSG_CHAR_CHALLENGE_ABANDONED);
    Deliver(NoteChallengePoint(0x53, 3, 1.0f, 2.0f, 12)); // made the active one
    ASSERT_TRUE(CharCliChallengeGetActive(nullptr, nullptr, nullptr));
    SendRecorder::sent.clear();
    const size_t cleared = NoticeRecorder::Of(UI_MSG_CHAR_CHALLENGE_ABANDONED).size();
    CharCliChallengeClearActive();
    ASSERT_EQ(SendRecorder::Ids(), (std::vector<uint32_t>{0x12}));
    EXPECT_EQ(NoteWords(SendRecorder::sent[0]), (std::vector<uint32_t>{0}));
    EXPECT_EQ(Ctx()->notes.activeChallenge, 0u);
    EXPECT_FALSE(CharCliChallengeGetActive(nullptr, nullptr, nullptr));
    EXPECT_EQ(NoticeRecorder::Of(UI_MSG_CHAR_CHALLENGE_ABANDONED).size(), cleared + 1);
    uint32_t index = 0;
    EXPECT_GE(CharCliChallengeEnum(&index), 0);
}

TEST_F(CharNoteTest, DescriptionsNeedTheChallengeAndTextsNeedTheDescription) {
    ui.Watch(UI_MSG_CHAR_CHALLENGE_DESC, 7);
    Deliver(NoteChallengeAdd(3, u""));
    // Sent twice, before and after the description. The first must leave nothing behind; the
    // second replaces description2 and keeps the first description.
    Record text(0x54);
    text.U32(3).Str(u"\x0107", 128);
    Deliver(text); // not described yet: ignored
    CharCliChallengeDesc desc;
    EXPECT_EQ(CharCliChallengeGetDescription(3, &desc), 0u);

    Record description(0x4c);
    description.U32(3).Str(u"\x0105", 128).Str(u"\x0106", 128);
    Deliver(description);
    Deliver(text);
    ASSERT_EQ(CharCliChallengeGetDescription(3, &desc), 1u);
    EXPECT_EQ(NoteStr16(desc.description), u"\x0105");
    EXPECT_EQ(NoteStr16(desc.description2), u"\x0107");
    EXPECT_EQ(desc.value, 5u);
    EXPECT_EQ(NoticeRecorder::Of(UI_MSG_CHAR_CHALLENGE_DESC).size(), 2u);

    LogCapture::lines.clear();
    // A description does not create its challenge: an unknown id is logged and the list stays as
    // it was.
    Record unknown(0x4c);
    unknown.U32(8).Str(u"", 128).Str(u"", 128);
    Deliver(unknown);
    EXPECT_EQ(LogCapture::lines.size(), 1u);
    EXPECT_EQ(ChallengeIds(), (std::vector<uint32_t>{3}));
}

TEST_F(CharNoteTest, ObjectivesKeepTheirFirstTextAndMapResetEmptiesThem) {
    ui.Watch(UI_MSG_CHAR_OBJECTIVE_ADDED, 3, {2});
    ui.Watch(UI_MSG_CHAR_MAP_RESET);
    for (const char16_t* text : {u"\x0105", u"\x0106"}) {
        Record r(0xbc);
        r.U32(2).U32(0).Str(text, 128);
        Deliver(r);
    }
    Record done(0xbd);
    done.U32(2);
    Deliver(done);
    const char16_t* text = nullptr;
    uint32_t flags = 0;
    ASSERT_TRUE(CharCliObjectiveGetInfo(2, &text, &flags));
    EXPECT_EQ(NoteStr16(text), u"\x0105");
    EXPECT_EQ(flags, CHAR_OBJECTIVE_FLAG_DONE);
    ASSERT_EQ(NoticeRecorder::Of(UI_MSG_CHAR_OBJECTIVE_ADDED).size(), 1u);
    EXPECT_EQ(NoticeRecorder::Of(UI_MSG_CHAR_OBJECTIVE_ADDED)[0].texts.at(2), u"\x0105");

    Record named(0xba);
    named.Str(u"Kills", 128).U32(4);
    Deliver(named);
    // The map reset takes the named values along with the objectives, which is why one of each is
    // set up first.
    Deliver(Record(0xac));
    EXPECT_FALSE(CharCliObjectiveGetInfo(2, &text, &flags));
    const char16_t* name = nullptr;
    uint32_t value = 0, index = 0;
    EXPECT_FALSE(CharCliNamedValueEnum(&index, &name, &value));
    EXPECT_EQ(NoticeRecorder::Of(UI_MSG_CHAR_MAP_RESET).size(), 1u);
}

TEST_F(CharNoteTest, QuestRewardNoticesCarryTheItemOnlyWhenThereIsOne) {
    ui.Watch(UI_MSG_CHAR_QUEST_REWARD, 7);
    ui.Watch(UI_MSG_CHAR_QUEST_REWARD3, 9);
    ui.Watch(UI_MSG_CHAR_LOCATION_ADDED, 7);
    ui.Watch(UI_MSG_CHAR_REWARD_LIST, 4, {1});
    Record none(0x4e);
    none.U32(0).U32(0).U32(0);
    Deliver(none);
    Record some(0x4e);
    // Here a, b and c are 1, 2 and 3. The item words end as 4, 1, 3, 2: a leading 4, then a, c and
    // b, so b and c change places.
    some.U32(1).U32(2).U32(3);
    Deliver(some);
    const auto rewards = NoticeRecorder::Of(UI_MSG_CHAR_QUEST_REWARD);
    ASSERT_EQ(rewards.size(), 2u);
    EXPECT_EQ(rewards[0].words[1], 0u);
    EXPECT_EQ(rewards[0].words[2], 0u);
    EXPECT_EQ(rewards[1].words[1], 1u);
    EXPECT_NE(rewards[1].words[2], 0u);
    EXPECT_EQ(std::vector<uintptr_t>(rewards[1].words.begin() + 3, rewards[1].words.end()),
              (std::vector<uintptr_t>{4, 1, 3, 2}));

    Record third(0x97);
    // Only the two low bits of each flag word are passed on: 0xF & 3 = 3 and 0x6 & 3 = 2. b is 9
    // here, yet there is no item, because that hangs on a and c.
    third.U32(0xF).U32(0x6).U32(0).U32(9).U32(0);
    Deliver(third);
    const auto r3 = NoticeRecorder::Of(UI_MSG_CHAR_QUEST_REWARD3);
    ASSERT_EQ(r3.size(), 1u);
    EXPECT_EQ(r3[0].words[1], 0u); // a and c are 0
    EXPECT_EQ(r3[0].words[3], 3u);
    EXPECT_EQ(r3[0].words[4], 2u);

    Record location(0xfc);
    // Location 40 is bit 8 of word 1, so the set grows from empty to two words.
    location.U32(40).U32(7).U32(8);
    Deliver(location);
    uint32_t words = 0;
    const uint32_t* bits = CharCliGetLocationBits(&words);
    ASSERT_EQ(words, 2u);
    EXPECT_EQ(bits[1], 1u << 8);
    const auto located = NoticeRecorder::Of(UI_MSG_CHAR_LOCATION_ADDED);
    ASSERT_EQ(located.size(), 1u);
    EXPECT_EQ(located[0].words[1], 1u);
    EXPECT_EQ(std::vector<uintptr_t>(located[0].words.begin() + 3, located[0].words.end()),
              (std::vector<uintptr_t>{4, 7, 0, 8}));

    for (uint32_t a : {1u, 2u}) {
        Record r(0x99);
        r.U32(a).U32(10).U32(11).U32(12);
        Deliver(r);
    }
    Record flush(0x98);
    flush.U32(3).Str(u"\x0105", 128);
    Deliver(flush);
    const auto list = NoticeRecorder::Of(UI_MSG_CHAR_REWARD_LIST);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].words[0], 3u);
    EXPECT_EQ(list[0].words[2], 2u);
    EXPECT_EQ(Ctx()->notes.rewards.Count(), 0u);
}

// ---- Explored map, markers and id sets ----

TEST_F(CharNoteTest, ExploredMapBandsDecodeToKnownWords) {
    // The data is a row of blocks, each for a band of 16 rows: two bytes give the length of the
    // runs, low byte first, and then the runs follow. In 2, 0, 16, 15 the length is 2 and the runs
    // are 16 and 15. A band 32 wide is 512 bits or 16 words, so a second band starts at word 16.
    const struct {
        uint32_t x, y;
        // Runs switch between clear and set, starting with clear. The first run covers exactly its
        // value, later ones one more, so 16 and 15 are 16 bits each. A byte of 255 adds the byte
        // after it: 255, 45 is 300, or 301 as a later run.
        std::vector<uint8_t> data;
        std::vector<std::pair<uint32_t, uint32_t>> set; // {word, value}, the rest clear
    } cases[] = {
        // 16 clear, then 16 set: the runs end early, the rest stays clear.
        {32, 16, {2, 0, 16, 15}, {{0, 0xFFFF0000}}},
        // A 33rd bit falls in a word that is never completed.
        {32, 16, {2, 0, 16, 16}, {{0, 0xFFFF0000}}},
        // First run 0: set first; 255, 45 as a later run covers 301 bits, then 300 clear.
        {64,
         16,
         {5, 0, 0, 255, 45, 255, 44},
         {{0, ~0u},
          {1, ~0u},
          {2, ~0u},
          {3, ~0u},
          {4, ~0u},
          {5, ~0u},
          {6, ~0u},
          {7, ~0u},
          {8, ~0u},
          {9, 0x1FFF}}},
        // 255, 45 as the first run covers 300 bits.
        {64, 16, {4, 0, 255, 45, 0, 254}, {{9, 0x1000}}},
        // Two bands; the second block is cut at the end of the data.
        {32,
         32,
         {1, 0, 32, 9, 0, 0, 255, 30},
         {{16, ~0u}, {17, ~0u}, {18, ~0u}, {19, ~0u}, {20, ~0u}, {21, ~0u}, {22, ~0u}, {23, ~0u}}},
    };
    for (const auto& c : cases) {
        Map(c.x, c.y, c.data);
        // Words start out clear and are written only once all their 32 bits are known. In the
        // third case 301 set bits fill words 0 to 8, which is 288, and leave 13 for word 9:
        // 0x1FFF. The 300 clear bits that follow complete that word.
        std::vector<uint32_t> expected(c.x * c.y / 32, 0);
        // In the last case the second block claims 9 bytes and has 3. Its runs set 255 + 30 + 1 =
        // 286 bits, which fill words 16 to 23; the 30 left over never complete word 24, so it
        // stays clear.
        for (const auto& [word, value] : c.set)
            expected[word] = value;
        EXPECT_EQ(MapWords(), expected) << c.x << "x" << c.y << " " << c.data.size();
    }
}

TEST_F(CharNoteTest, ExploredMapArrivesInPiecesAndIsCheckedAgainstItsSize) {
    MapBegin(32, 16, 4);
    Record part(0x8a);
    part.msg.U(1);
    part.msg.Blob({2, 0, 16, 15});
    // Nothing decodes until the announced size is complete; longer data is cut.
    Record longer(0x8a);
    // Two words for the 4 bytes announced: the second word of 9s lies past the size and must not
    // be read as runs.
    longer.msg.U(2);
    longer.msg.Blob({2, 0, 16, 15, 9, 9, 9, 9});
    Deliver(longer);
    EXPECT_EQ(MapWords()[0], 0xFFFF0000u);
    EXPECT_EQ(Ctx()->notes.accumMapInitData.Count(), 0u);

    LogCapture::lines.clear();
    Deliver(part); // no size announced
    EXPECT_EQ(LogCapture::lines.size(), 1u);

    // Announcing 0 bytes clears the map to the new size at once.
    MapBegin(64, 32, 0);
    EXPECT_EQ(MapWords(), std::vector<uint32_t>(64, 0));

    // Hostile sizes are refused and leave nothing to fill.
    LogCapture::lines.clear();
    // 33 is no whole number of words, and the other two ask for a map too tall and for far too
    // much data. Each leaves one line, and the 64 by 32 map above stays in place.
    MapBegin(33, 16, 4);
    MapBegin(64, 0x100000, 4);
    MapBegin(64, 32, 0x40000000);
    EXPECT_EQ(LogCapture::lines.size(), 3u);
    EXPECT_EQ(Ctx()->notes.accumMapInitData.Count(), 0u);
    EXPECT_EQ(CharCliGetExploredMapDims().x, 64u);
}

TEST_F(CharNoteTest, MarkingSetsTheCellsAroundAndStaysInsideTheMap) {
    ui.Watch(UI_MSG_CHAR_EXPLORED_CHANGED);
    Record early(0x8c);
    early.U32(0).U32(0);
    Deliver(early); // no map yet: nothing
    EXPECT_TRUE(NoticeRecorder::notices.empty());

    // Announcing 0 bytes gives a blank map, here 2 words per row. Marking (0, 0) sets the 3 by 3
    // cells around it that lie inside: x 0 and 1 in rows 0 and 1, which is the value 3 in words 0
    // and 2.
    MapBegin(64, 32, 0);
    Deliver(early);
    std::vector<uint32_t> expected(64, 0);
    expected[0] = 3;
    expected[2] = 3;
    EXPECT_EQ(MapWords(), expected);

    MapBegin(64, 32, 0);
    Record corner(0x8c);
    corner.U32(63).U32(31);
    Deliver(corner);
    expected.assign(64, 0);
    // At the far corner x 62 and 63 are bits 30 and 31 of the second word in a row, 0xC0000000.
    // Row 30 has it at 30 * 2 + 1 = 61 and row 31 at 63.
    expected[61] = 0xC0000000;
    expected[63] = 0xC0000000;
    EXPECT_EQ(MapWords(), expected);
    EXPECT_EQ(NoticeRecorder::Of(UI_MSG_CHAR_EXPLORED_CHANGED).size(), 2u);

    LogCapture::lines.clear();
    Record outside(0x8c);
    outside.U32(64).U32(3);
    Deliver(outside);
    EXPECT_EQ(LogCapture::lines.size(), 1u);
    EXPECT_EQ(MapWords(), expected);
}

TEST_F(CharNoteTest, MarkersFillTheirSlotsAndFreeSlotsStayQuiet) {
    ui.Watch(UI_MSG_CHAR_MARKER_CHANGED);
    Record set(0x8d);
    set.U32(4).F32(1.5f).F32(2.5f).U32(3).U32(7).U32(8).U32(9).Str(u"\x0105", 8);
    Deliver(set);
    CharCliMarker marker;
    ASSERT_TRUE(CharCliMarkerGet(4, &marker));
    EXPECT_EQ(marker.point.x, 1.5f);
    EXPECT_EQ(marker.point.plane, 3u);
    EXPECT_EQ(marker.kind, 7u);
    EXPECT_EQ(marker.value2, 9u);
    EXPECT_FALSE(CharCliMarkerGet(2, &marker));
    // A failed get clears the record it was given, which still held marker 4 from the call above.
    EXPECT_EQ(marker.markerId, 0u);

    uint32_t index = 0;
    ASSERT_TRUE(CharCliMarkerEnum(&index, &marker));
    EXPECT_EQ(marker.markerId, 4u);
    EXPECT_EQ(index, 5u);
    EXPECT_FALSE(CharCliMarkerEnum(&index, &marker));

    // Ids 2 and 5000 are a free slot and one past the table; both are ignored without a notice.
    // For 4 the messages change kind and value2.
    for (uint32_t msg : {0x90u, 0x91u}) {
        for (uint32_t id : {2u, 4u, 5000u}) {
            Record r(msg);
            r.U32(id).U32(11);
            Deliver(r);
        }
    }
    CharCliMarkerGet(4, &marker);
    EXPECT_EQ(marker.kind, 11u);
    EXPECT_EQ(marker.value2, 11u);
    Record remove(0x8f);
    remove.U32(4);
    Deliver(remove);
    Deliver(remove);
    EXPECT_FALSE(CharCliMarkerGet(4, &marker));
    // The set, the two updates and the first removal. Removing marker 4 again finds a free slot
    // and posts nothing.
    std::vector<uintptr_t> ids;
    for (const svckit::Notice& n : NoticeRecorder::Of(UI_MSG_CHAR_MARKER_CHANGED))
        ids.push_back(n.value);
    EXPECT_EQ(ids, (std::vector<uintptr_t>{4, 4, 4, 4}));

    LogCapture::lines.clear();
    Record hostile(0x8d);
    hostile.U32(0x7FFFFFF0).F32(0).F32(0).U32(0).U32(0).U32(0).U32(0).Str(u"", 8);
    Deliver(hostile);
    EXPECT_EQ(LogCapture::lines.size(), 1u);
    EXPECT_LE(Ctx()->notes.markers.Count(), CHAR_MAX_MARKERS);
}

TEST_F(CharNoteTest, MissionBitSetsPairUpAndReadClearBeyondTheirWords) {
    ui.Watch(UI_MSG_CHAR_MISSION_BITS);
    ui.Watch(UI_MSG_CHAR_MISSION_MAP_BIT, 2);
    Record bits(0x95);
    // In order: A holds id 1, B ids 1 and 2, C none, D ids 0 and 32, and the mission-map set none.
    // A test of a pair answers 2 for the first set plus 1 for the second: id 1 gives 3, id 2 gives
    // 1 and id 32 gives 1.
    bits.List({0x2}, 32).List({0x6}, 32).List({}, 32).List({0x1, 0x1}, 32).List({}, 32);
    Deliver(bits);
    EXPECT_EQ(CharCliMissionTestBitsAB(1), 3u);
    EXPECT_EQ(CharCliMissionTestBitsAB(2), 1u);
    EXPECT_EQ(CharCliMissionTestBitsCD(32), 1u);
    EXPECT_EQ(CharCliMissionTestBitsAB(5000), 0u);

    // Bit 2 of the flags picks C and D; bits 0 and 1 set or clear the id in each.
    Record update(0x96);
    // Flags 5: bit 2 picks C and D, bit 0 sets the id in C and the missing bit 1 clears it in D,
    // so the pair reads 2. The next message, flags 2, clears id 1 in A and leaves it in B, which
    // reads 1.
    update.U32(33).U32(4 | 1);
    Deliver(update);
    EXPECT_EQ(CharCliMissionTestBitsCD(33), 2u);
    Record clear(0x96);
    clear.U32(1).U32(2);
    Deliver(clear);
    EXPECT_EQ(CharCliMissionTestBitsAB(1), 1u);

    Record mapBit(0x9a);
    mapBit.U32(70).U32(1);
    Deliver(mapBit);
    uint32_t words = 0;
    const uint32_t* set = CharCliGetMissionMapBits(&words);
    ASSERT_EQ(words, 3u);
    EXPECT_EQ(set[2], 1u << 6);
    EXPECT_EQ(NoticeRecorder::Of(UI_MSG_CHAR_MISSION_BITS).size(), 3u);
    EXPECT_EQ(NoticeRecorder::Of(UI_MSG_CHAR_MISSION_MAP_BIT)[0].words,
              (std::vector<uintptr_t>{70, 1}));
}

TEST_F(CharNoteTest, CompassDrawingKnotsAreSignedHalves) {
    ui.Watch(UI_MSG_CHAR_COMPASS_DRAWING, 4);
    ui.Watch(UI_MSG_CHAR_COMPASS_POINT, 4);
    Record drawing(0x92);
    // A knot packs x in the low half and y in the high half. 0x0005FFFF is x -1 and y 5; reading
    // the halves as unsigned would give 65535.
    drawing.U32(3).U32(9).List({0x0005FFFF, 0xFFFE0004}, 16);
    Deliver(drawing);
    const auto notices = NoticeRecorder::Of(UI_MSG_CHAR_COMPASS_DRAWING);
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].words[2], 2u);
    // The knots live only during the notice; their unpacked values were checked through the
    // helper the handler uses.
    int32_t x = 0, y = 0;
    CharCliCompassUnpackKnot(0x0005FFFF, &x, &y);
    EXPECT_EQ(x, -1);
    EXPECT_EQ(y, 5);

    Record point(0x67);
    point.F32(3.0f).F32(4.0f).U32(2);
    Deliver(point);
    EXPECT_EQ(CharCliGetCompassData().y, 4.0f);
    EXPECT_EQ(NoticeRecorder::Of(UI_MSG_CHAR_COMPASS_POINT)[0].words[2], 2u);
}

TEST_F(CharNoteTest, PointsOfNoPlaceAreDroppedBeforeTheyAreStoredOrShown) {
    const uint32_t posted[] = {UI_MSG_CHAR_CHALLENGE_ADDED,  UI_MSG_CHAR_CHALLENGE_MAP,
                               UI_MSG_CHAR_CHALLENGE_MARKER, UI_MSG_CHAR_CHALLENGE_ACTIVE,
                               UI_MSG_CHAR_COMPASS_POINT,    UI_MSG_CHAR_HERO_MOVE_TO_POINT};
    for (uint32_t id : posted)
        ui.Watch(id, 2);
    ui.Watch(UI_MSG_CHAR_HERO_MOVE_TO_POINT, 5);
    Deliver(NoteChallengeAdd(9, u""));
    Deliver(NoteChallengePoint(0x53, 9, 10.0f, 20.0f, 44));
    Record heroData(0x73);
    // The hero's record comes first; the activation then ties hero 5 to agent 40, by which the
    // point messages name it.
    heroData.U32(5).U32(10).U32(1).U32(2).U32(3).U32(4).U32(5).U32(0);
    Deliver(heroData);
    Record heroActivate(0x72);
    heroActivate.U32(5).U32(40).U32(300).U32(1);
    Deliver(heroActivate);
    Record compass(0x67);
    compass.F32(3.0f).F32(4.0f).U32(0);
    Deliver(compass);
    ASSERT_NE(CharCliHeroFindByAgent(40), nullptr);

    // Six messages that carry a point, aimed at challenge 9, hero agent 40 or the compass, with
    // the same coordinates in each. Returning them as a list lets each be checked for its own log
    // line.
    const auto messages = [](float x, float y) {
        Record update(0x49);
        update.U32(9).F32(x).F32(y).U32(0).U32(45).U32(0);
        update.Str(u"", 8).Str(u"", 8).Str(u"", 8).U32(5);
        Record hero(0x66);
        hero.U32(40).F32(x).F32(y).U32(0);
        Record point(0x67);
        point.F32(x).F32(y).U32(0);
        return std::vector<Record>{update,
                                   NoteChallengePoint(0x4d, 9, x, y, 45),
                                   NoteChallengePoint(0x51, 9, x, y, 45),
                                   NoteChallengePoint(0x53, 9, x, y, 45),
                                   hero,
                                   point};
    };
    // No number, or -infinity, in either coordinate: each message is dropped with one line, and
    // the challenge's marker, the compass point and the hero's point stay as they were.
    const struct {
        float x, y;
    } bad[] = {{NAN, 1.0f}, {1.0f, NAN}, {-INFINITY, 1.0f}, {1.0f, -INFINITY}};
    for (const auto& p : bad) {
        for (const Record& r : messages(p.x, p.y)) {
            ui.notices.clear();
            LogCapture::lines.clear();
            Deliver(r);
            EXPECT_TRUE(ui.notices.empty()) << p.x << ", " << p.y;
            EXPECT_EQ(LogCapture::lines.size(), 1u) << p.x << ", " << p.y;
        }
        // The values are those of the setup: marker 10, 20 on map 44 rather than the 45 of the bad
        // messages, so a message dropped after storing only its map would show here.
        uint32_t active = 0, map = 0;
        AgentPoint marker{};
        ASSERT_TRUE(CharCliChallengeGetActive(&active, &marker, &map));
        EXPECT_EQ(marker.x, 10.0f);
        EXPECT_EQ(marker.y, 20.0f);
        EXPECT_EQ(map, 44u);
        EXPECT_EQ(CharCliGetCompassData().x, 3.0f);
        EXPECT_TRUE(std::isinf(CharCliHeroFindByAgent(40)->point.x));
    }
    // +infinity is no place, and stands.
    ui.notices.clear();
    for (const Record& r : messages(INFINITY, INFINITY))
        Deliver(r);
    for (uint32_t id : posted)
        EXPECT_EQ(NoticeRecorder::Of(id).size(), 1u) << std::hex << id;
    EXPECT_TRUE(std::isinf(CharCliGetCompassData().x));

    // A hero's commanded point travels in its notice's words, beside the agent.
    Record hero(0x66);
    hero.U32(40).F32(7.0f).F32(8.0f).U32(2);
    Deliver(hero);
    const auto heroNotices = NoticeRecorder::Of(UI_MSG_CHAR_HERO_MOVE_TO_POINT);
    ASSERT_EQ(heroNotices.size(), 2u);
    EXPECT_EQ(heroNotices[1].words[0], 40u);
    EXPECT_EQ(svckit::WordFloat(heroNotices[1].words[1]), 7.0f);
    EXPECT_EQ(svckit::WordFloat(heroNotices[1].words[2]), 8.0f);
    EXPECT_EQ(heroNotices[1].words[3], 2u);
}

// A marker, a ground effect, a projectile's target and flight time, and a sound's place have no
// "none": any of them that is no number or infinite drops its message with one line, before the
// marker table, a view or the sound player sees it.
TEST_F(CharNoteTest, PlacesThatAreNoNumberOrInfiniteAreDroppedBeforeTheyAreStoredOrQueued) {
    // The view hooks write what they are called with as text, so the test can compare whole calls.
    m_views.queueControlledEffect10 = [](const AgentPoint& p, uint32_t agent, uint32_t, uint32_t,
                                         uint32_t) {
        chclitest::ViewNote("ground %g %g %u", double(p.x), double(p.y), agent);
    };
    m_views.queuePointAction = [](uint32_t agent, const AgentPoint& p, float value, uint32_t,
                                  uint32_t, uint32_t) {
        chclitest::ViewNote("launch %u %g %g %g", agent, double(p.x), double(p.y), double(value));
    };
    CharCliViewInstall(&m_views);
    CreateAgent(40, CHAR_CLASS_PLAYER_BASE + 1, 100.0f, 100.0f);
    ui.Watch(UI_MSG_CHAR_MARKER_CHANGED);

    const auto messages = [](float x, float y, float time) {
        Record marker(0x8d);
        marker.U32(4).F32(x).F32(y).U32(0).U32(1).U32(2).U32(3).Str(u"", 8);
        Record ground(0xa2);
        ground.F32(x).F32(y).U32(0).U32(40).U32(5).U32(6).U32(7);
        Record launch(0xa5);
        launch.U32(40).F32(x).F32(y).U32(0).F32(time).U32(5).U32(6).U32(7);
        Record sound(0xa9);
        sound.F32(x).F32(y).U32(0).U32(0x1234);
        return std::vector<Record>{marker, ground, launch, sound};
    };
    const struct {
        float x, y, time;
    } bad[] = {{NAN, 1.0f, 1.0f},       {1.0f, NAN, 1.0f},          {INFINITY, 1.0f, 1.0f},
               {1.0f, -INFINITY, 1.0f}, {INFINITY, INFINITY, 1.0f}, {1.0f, 1.0f, NAN},
               {1.0f, 1.0f, INFINITY}};
    TakeViews();
    for (const auto& b : bad) {
        const std::vector<Record> all = messages(b.x, b.y, b.time);
        // The flight time is read by the projectile alone.
        const bool timeOnly = std::isfinite(b.x) && std::isfinite(b.y);
        for (size_t i = 0; i < all.size(); ++i) {
            // When only the time is bad, just the launch, at index 2, reads it; the other three
            // messages are valid then and are skipped, as they would be carried out.
            if (timeOnly && i != 2)
                continue;
            LogCapture::lines.clear();
            Deliver(all[i]);
            EXPECT_EQ(LogCapture::lines.size(), 1u) << b.x << ", " << b.y << ", " << b.time;
            EXPECT_TRUE(LogCapture::Has("no number")) << i << ": " << b.x << ", " << b.y;
        }
        CharCliMarker marker;
        EXPECT_FALSE(CharCliMarkerGet(4, &marker));
        EXPECT_TRUE(NoticeRecorder::Of(UI_MSG_CHAR_MARKER_CHANGED).empty());
        EXPECT_EQ(TakeViews(), std::vector<std::string>{}) << b.x << ", " << b.y << ", " << b.time;
    }
    // Finite places pass.
    for (const Record& r : messages(1.5f, 2.5f, 0.5f))
        Deliver(r);
    CharCliMarker marker;
    ASSERT_TRUE(CharCliMarkerGet(4, &marker));
    EXPECT_EQ(marker.point.y, 2.5f);
    EXPECT_EQ(TakeViews(),
              (std::vector<std::string>{"ground 1.5 2.5 40", "launch 40 1.5 2.5 0.5"}));
}

// A buff's duration, a camera shake's strengths and a pool's scales have no meaning when they are
// no number or infinite: the message is dropped with one line before it is stored or posted.
TEST_F(CharNoteTest, ValuesThatAreNoNumberOrInfiniteAreDroppedBeforeTheyAreStoredOrPosted) {
    m_views.setBarRange = [](uint32_t agent, uint32_t bar, float a, float b) {
        chclitest::ViewNote("barRange %u %u %g %g", agent, bar, double(a), double(b));
    };
    CharCliViewInstall(&m_views);
    CreateAgent(6, CHAR_CLASS_PLAYER_BASE + 1, 100.0f, 100.0f);
    // Buff 12 with a duration of 8 is the one good record. The bad messages try to add buff 20
    // beside it and to extend 12, so afterwards it must be alone and still at 8.
    Record timed(0x42);
    timed.U32(6).U32(100).U32(7).U32(12).F32(8.0f);
    Deliver(timed);
    const uint32_t posted[] = {UI_MSG_CHAR_BUFF_TARGET_ADD, UI_MSG_CHAR_BUFF_TARGET_EXTEND,
                               UI_MSG_CINE_EVENT_70, UI_MSG_AGENT_FLOAT_SCALED};
    for (uint32_t id : posted)
        ui.Watch(id, 2);

    const auto messages = [](float a, float b) {
        // The one-float messages take whichever of the two is bad.
        const float one = std::isfinite(a) ? b : a;
        Record add(0x42);
        add.U32(6).U32(100).U32(7).U32(20).F32(one);
        Record extend(0x43);
        extend.U32(6).U32(7).U32(12).F32(one);
        Record shake(0x45);
        shake.F32(a).F32(b);
        Record scaled(0x46);
        scaled.F32(a).F32(b).U32(6);
        Record pool(0x9e);
        pool.U32(6).F32(a).F32(b);
        return std::vector<Record>{add, extend, shake, scaled, pool};
    };
    const struct {
        float a, b;
    } bad[] = {{NAN, 0.5f}, {0.5f, NAN}, {INFINITY, 0.5f}, {0.5f, -INFINITY}};
    TakeViews();
    for (const auto& p : bad) {
        for (const Record& r : messages(p.a, p.b)) {
            ui.notices.clear();
            LogCapture::lines.clear();
            Deliver(r);
            EXPECT_TRUE(ui.notices.empty()) << p.a << ", " << p.b;
            EXPECT_EQ(LogCapture::lines.size(), 1u) << p.a << ", " << p.b;
        }
        uint32_t index = 0;
        const CharCliBuffTarget* buff = CharCliBuffEnumTarget(6, &index);
        ASSERT_NE(buff, nullptr);
        EXPECT_EQ(buff->buffId, 12u);
        EXPECT_EQ(buff->duration, 8.0f);
        EXPECT_EQ(CharCliBuffEnumTarget(6, &index), nullptr);
        EXPECT_EQ(TakeViews(), std::vector<std::string>{}) << p.a << ", " << p.b;
    }
    // Finite values pass.
    for (const Record& r : messages(0.5f, 0.25f))
        Deliver(r);
    for (uint32_t id : posted)
        EXPECT_EQ(NoticeRecorder::Of(id).size(), 1u) << std::hex << id;
    EXPECT_EQ(TakeViews(), std::vector<std::string>{"barRange 6 0 0.5 0.25"});
}

// ---- Statistics and vendors ----

class CharNoteStatTest : public CharNoteTest {
  protected:
    // The deferred callback waits here until RunDeferred, so a test decides when the flush
    // happens. It is static because the hook is a lambda without captures.
    static inline void (*s_deferred)() = nullptr;
    void SetUp() override {
        CharNoteTest::SetUp();
        s_deferred = nullptr;
        m_views.runDeferred = [](void (*callback)()) { s_deferred = callback; };
        CharCliViewInstall(&m_views);
        ui.Watch(UI_MSG_CHAR_STAT_CHANGED);
    }
    // A negative delta is sent as its unsigned pattern: -5 is 0xFFFFFFFB, and the sum wraps back
    // to the right value in 32 bits.
    static void Add(uint32_t stat, int32_t delta) {
        Record r(0xef);
        r.U32(stat).U32(uint32_t(delta));
        Deliver(r);
    }
    static void RunDeferred() {
        auto callback = s_deferred;
        // Cleared before the call, so a flush queued during the callback would still be seen
        // afterwards.
        s_deferred = nullptr;
        ASSERT_NE(callback, nullptr);
        callback();
    }
    static std::vector<uintptr_t> Changed() {
        std::vector<uintptr_t> stats;
        for (const svckit::Notice& n : NoticeRecorder::Of(UI_MSG_CHAR_STAT_CHANGED))
            stats.push_back(n.value);
        return stats;
    }
};

TEST_F(CharNoteStatTest, AdditionsAreAnnouncedOnceByTheFlush) {
    Add(4, 1);
    Add(4, 2);
    Add(4, 3);
    Add(6, 5);
    Add(6, -5); // back to the shown value before the flush
    EXPECT_TRUE(Changed().empty());
    EXPECT_EQ(CharCliGetStat(4), 0u);
    RunDeferred();
    EXPECT_EQ(Changed(), (std::vector<uintptr_t>{4}));
    EXPECT_EQ(CharCliGetStat(4), 6u);
    EXPECT_EQ(s_deferred, nullptr);

    LogCapture::lines.clear();
    Add(15, 1);
    EXPECT_EQ(LogCapture::lines.size(), 1u);
    EXPECT_EQ(s_deferred, nullptr);
}

TEST_F(CharNoteStatTest, SettingAllStatisticsAnnouncesOnlyChangesOfShownValues) {
    Record set(0xea);
    // The first set takes statistic 2 from 0 to 7 in silence, because a value still at 0 has not
    // been shown. The second takes it from 7 to 8, which is announced, and 3 from 0 to 1, which is
    // not.
    for (uint32_t stat = 0; stat < CHAR_STATS; ++stat)
        set.U32(stat == 2 ? 7 : 0);
    Deliver(set);
    EXPECT_TRUE(Changed().empty());
    Record again(0xea);
    for (uint32_t stat = 0; stat < CHAR_STATS; ++stat)
        again.U32(stat == 2 ? 8 : stat == 3 ? 1 : 0);
    Deliver(again);
    EXPECT_EQ(Changed(), (std::vector<uintptr_t>{2}));
    EXPECT_EQ(CharCliGetStat(3), 1u);
    EXPECT_EQ(CharCliGuildFactionCompare(), 1u);
}

TEST_F(CharNoteStatTest, StatNineShowsAnInformationLineWithItsStep) {
    ui.Watch(UI_MSG_CHAT_TEXT, 2, {1});
    // In these cases the step is the largest multiple of 5 below the value, not counting the value
    // itself: 10 gives 5, 12 gives 10 and 16 gives 15.
    const struct { uint32_t value, step; } cases[] = {{10, 5}, {12, 10}, {16, 15}};
    uint32_t shown = 0;
    for (const auto& c : cases) {
        NoticeRecorder::notices.clear();
        // Add takes a difference, so the value shown before is taken off: the additions are 10, 2
        // and 4.
        Add(9, int32_t(c.value - shown));
        shown = c.value;
        RunDeferred();
        const auto lines = NoticeRecorder::Of(UI_MSG_CHAT_TEXT);
        ASSERT_EQ(lines.size(), 1u) << c.value;
        EXPECT_EQ(lines[0].words[0], CHAR_CHAT_CHANNEL_INFO);
        EXPECT_EQ(lines[0].texts.at(1),
                  NoteStr16(TextEncode(84410, TEXT_PARAM_NUM1, c.value, 2u, c.step, 0u)))
            << c.value;
    }
}

TEST_F(CharNoteTest, TransactionNoticesCarryTheVendorOnceFlagged) {
    ui.Watch(UI_MSG_CHAR_TRANSACTION, sizeof(UiMsgCharTransaction) / sizeof(uintptr_t));
    Record vendor(0xc5);
    vendor.U32(77);
    Deliver(vendor);
    Record open(0xc4);
    open.U32(1).U32(5);
    Deliver(open);
    // The second opening goes out without the flag: the fourth word is 1 once after a vendor is
    // named and 0 on the next notice.
    Deliver(open);
    const auto notices = NoticeRecorder::Of(UI_MSG_CHAR_TRANSACTION);
    ASSERT_EQ(notices.size(), 2u);
    EXPECT_EQ(std::vector<uintptr_t>(notices[0].words.begin(), notices[0].words.begin() + 4),
              (std::vector<uintptr_t>{1, 77, 5, 1}));
    EXPECT_EQ(std::vector<uintptr_t>(notices[1].words.begin(), notices[1].words.begin() + 4),
              (std::vector<uintptr_t>{1, 77, 5, 0}));

    // Learnable skills: one pair {skill, bit 31} per listed element, copied while valid.
    static std::vector<uint32_t> s_pairs;
    s_pairs.clear();
    // NoticeRecorder copies words, and the pairs are behind a pointer, so a frame of its own
    // catches the notice and copies them. A local class cannot use the function's automatic
    // variables, hence the static vector.
    struct PairCatcher {
        static int Proc(const FrameMsgHdr* hdr, void* p1, void*) {
            const auto* n = static_cast<const UiMsgCharTransaction*>(p1);
            // The fields mark is checked before skills is read, because the record holds a
            // different layout for other kinds.
            if (hdr->msgId == UI_MSG_CHAR_TRANSACTION &&
                n->service == CHAR_TRANSACTION_LEARN_SKILL &&
                n->fields == CHAR_TRANSACTION_FIELDS_SKILLS)
                s_pairs.assign(n->skills.pairs, n->skills.pairs + 2 * n->skills.count);
            return 0;
        }
    };
    const uint32_t frame = FrameCreate(0, 0, 0, PairCatcher::Proc, nullptr, nullptr);
    FrameRegisterMsg(frame, UI_MSG_CHAR_TRANSACTION);
    NoticeRecorder::notices.clear();
    Record list(0x84);
    // Bit 31 of a listed value is taken off and becomes the second of a pair: 0x80000007 gives 7
    // and 1, and 5 gives 5 and 0.
    list.List({5, 0x80000007}, 16);
    Deliver(list);
    Record skills(0xcc);
    skills.U32(CHAR_TRANSACTION_LEARN_SKILL);
    Deliver(skills);
    ASSERT_EQ(NoticeRecorder::Of(UI_MSG_CHAR_TRANSACTION).size(), 1u);
    EXPECT_EQ(NoticeRecorder::Of(UI_MSG_CHAR_TRANSACTION)[0].words[4], 2u);
    EXPECT_EQ(s_pairs, (std::vector<uint32_t>{5, 0, 7, 1}));
    FrameDestroy(frame);
    EXPECT_EQ(Ctx()->notes.accumIntList[0].Count(), 0u);

    // Other kinds post nothing, and trade kinds other than 12 and 13 neither.
    NoticeRecorder::notices.clear();
    Deliver(list);
    Record other(0xcc);
    other.U32(3);
    Deliver(other);
    Record trade(0xce);
    trade.U32(4).U32(1).U32(2).U32(3);
    Deliver(trade);
    EXPECT_TRUE(NoticeRecorder::notices.empty());
    // The list is used up even though nothing was posted, or its values would turn up in the next
    // vendor's list.
    EXPECT_EQ(Ctx()->notes.accumIntList[0].Count(), 0u);
}

TEST_F(CharNoteTest, EachTransactionNoticeSaysWhichLayoutItCarries) {
    ui.Watch(UI_MSG_CHAR_TRANSACTION, sizeof(UiMsgCharTransaction) / sizeof(uintptr_t));
    Record items(0xc6);
    items.U32(CHAR_TRANSACTION_COLLECT).Str(u"words", 122);
    Record list(0xc8);
    list.U32(CHAR_TRANSACTION_BUY).U32(9).List({4, 5}, 16);
    Record pair(0xc9);
    pair.U32(CHAR_TRANSACTION_LEARN_SKILL).U32(3).U32(0x40);
    Record value(0xca);
    value.U32(CHAR_TRANSACTION_GUILD_ADJUST_FACTION).U32(1);
    Record prices(0xcb);
    prices.U32(CHAR_TRANSACTION_BUY).F32(2.0f);
    Record skills(0xcc);
    skills.U32(CHAR_TRANSACTION_LEARN_SKILL);
    Record trade(0xce);
    trade.U32(CHAR_TRANSACTION_TRADE_BUY).U32(1).U32(2).U32(3);
    Record open(0xc4);
    open.U32(CHAR_TRANSACTION_CUSTOMIZE).U32(50);
    Record accumulate(0x84);
    accumulate.List({11, 12}, 16);
    // One message with the layout its notice must announce. Word 9 of the record says which layout
    // is in use, and words from 4 on hold it, so the same words mean different things from case to
    // case.
    struct Case {
        const Record* record;
        // The goods and skills messages carry no values of their own and use the list gathered by
        // 0x84, so it has to be delivered just before them.
        bool listFirst; // the accumulated list is filled before it
        uintptr_t fields;
        std::vector<uintptr_t> words; // from the fourth word on
    };
    // The goods message without a price passes the factor 1.0, while 0xcb passes its own 2.0. The
    // value message fills one field and leaves the next 0.
    const Case cases[] = {
        {&items, true, CHAR_TRANSACTION_FIELDS_GOODS, {SvcFloatWord(1.0f), 1}},
        {&list, false, CHAR_TRANSACTION_FIELDS_LIST, {2}},
        {&pair, false, CHAR_TRANSACTION_FIELDS_PAIR, {3, 0x40}},
        {&value, false, CHAR_TRANSACTION_FIELDS_VALUE, {1, 0}},
        {&prices, true, CHAR_TRANSACTION_FIELDS_GOODS, {SvcFloatWord(2.0f), 2}},
        {&skills, true, CHAR_TRANSACTION_FIELDS_SKILLS, {2}},
        {&trade, false, CHAR_TRANSACTION_FIELDS_TRADE, {1, 2, 3}},
        {&open, false, CHAR_TRANSACTION_FIELDS_NONE, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        NoticeRecorder::notices.clear();
        if (c.listFirst)
            Deliver(accumulate);
        Deliver(*c.record);
        const auto notices = NoticeRecorder::Of(UI_MSG_CHAR_TRANSACTION);
        ASSERT_EQ(notices.size(), 1u) << c.fields;
        EXPECT_EQ(notices[0].words[9], c.fields);
        EXPECT_EQ(std::vector<uintptr_t>(notices[0].words.begin() + 4,
                                         notices[0].words.begin() + 4 + c.words.size()),
                  c.words)
            << c.fields;
    }
}

TEST_F(CharNoteTest, ListsArePostedAndEmptiedAndMismatchedQuotesDropped) {
    ui.Watch(UI_MSG_CHAR_LISTS, 4);
    ui.Watch(UI_MSG_CHAR_TRADE_QUOTES, 4);
    Record first(0xd8);
    first.List({1, 2, 3}, 8);
    Record second(0xd9);
    second.List({9}, 4);
    Deliver(first);
    Deliver(second);
    Deliver(Record(0xd5));
    const auto lists = NoticeRecorder::Of(UI_MSG_CHAR_LISTS);
    ASSERT_EQ(lists.size(), 1u);
    // The notice lists the values of 0xd9 first, so word 0 is 1 and word 2, the count of 0xd8's
    // values, is 3.
    EXPECT_EQ(lists[0].words[0], 1u);
    EXPECT_EQ(lists[0].words[2], 3u);

    Deliver(first);
    Deliver(second);
    LogCapture::lines.clear();
    Record quotes(0x86);
    // Quotes pair the two lists value by value, so 3 against 1 cannot be matched: the notice is
    // dropped and both lists are emptied.
    quotes.U32(2);
    Deliver(quotes);
    EXPECT_TRUE(NoticeRecorder::Of(UI_MSG_CHAR_TRADE_QUOTES).empty());
    EXPECT_EQ(LogCapture::lines.size(), 1u);
    EXPECT_EQ(Ctx()->notes.accumIntList[0].Count(), 0u);
    EXPECT_EQ(Ctx()->notes.accumIntList[1].Count(), 0u);

    // A list that would pass its cap is refused whole.
    LogCapture::lines.clear();
    Record big(0x84);
    big.List({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}, 16);
    // Appends 16 values a time, once more than the cap has room for. The last append changes
    // nothing, so the count stops exactly at the cap.
    for (uint32_t i = 0; i < CHAR_MAX_LIST_VALUES / 16 + 1; ++i)
        Deliver(big);
    EXPECT_EQ(Ctx()->notes.accumIntList[0].Count(), CHAR_MAX_LIST_VALUES);
    EXPECT_EQ(LogCapture::lines.size(), 1u);
}

// ---- Scores ----

TEST_F(CharNoteTest, ScoreHistoryFillsNamedKindsInOrder) {
    ui.Watch(UI_MSG_CHAR_SCORE_HISTORY);
    ui.Watch(UI_MSG_CHAR_SCORE_DETAIL, 1);
    Record values(0xc0);
    // Two slices of two kinds with three values each need these 12 words. Kind 0 takes the first
    // six, kind 3 the other six, and within a kind slice follows slice.
    values.List({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, 64);
    Deliver(values);
    Record history(0xc2);
    history.U32(2).U32(0x9); // kinds 0 and 3
    Deliver(history);
    EXPECT_EQ(NoticeRecorder::Of(UI_MSG_CHAR_SCORE_HISTORY).size(), 1u);
    EXPECT_EQ(CharCliScoreGetSliceCount(), 2u);
    uint32_t column[8];
    ASSERT_EQ(CharCliScoreSetChoice(0, 1, column, 8), 2u);
    EXPECT_EQ(column[0], 2u);
    EXPECT_EQ(column[1], 5u);
    ASSERT_EQ(CharCliScoreSetChoice(3, 2, column, 8), 2u);
    EXPECT_EQ(column[0], 9u);
    EXPECT_EQ(column[1], 12u);

    // Kinds 1 and 2 were never named: enumeration skips them.
    std::vector<uint32_t> kinds, cursors;
    uint32_t cursor = 0, kind = 0;
    while (CharCliScoreEnum(&cursor, &kind)) {
        kinds.push_back(kind);
        cursors.push_back(cursor);
    }
    EXPECT_EQ(kinds, (std::vector<uint32_t>{0, 3}));
    EXPECT_EQ(cursors, (std::vector<uint32_t>{1, 4}));
    EXPECT_EQ(cursor, 4u);

    // A slice for kind 1, empty so far, zero-fills its first two slices.
    Record slice(0xc0);
    slice.List({20, 21, 22}, 64);
    Deliver(slice);
    Record detail(0xc3);
    // Slice 2 is the next after 0 and 1, and the mask 0x2 names kind 1 alone, so three values are
    // enough. The notice then gives the new number of slices, 3.
    detail.U32(2).U32(0x2);
    Deliver(detail);
    ASSERT_EQ(NoticeRecorder::Of(UI_MSG_CHAR_SCORE_DETAIL).size(), 1u);
    EXPECT_EQ(NoticeRecorder::Of(UI_MSG_CHAR_SCORE_DETAIL)[0].words[0], 3u);
    ASSERT_EQ(CharCliScoreSetChoice(1, 0, column, 8), 3u);
    EXPECT_EQ((std::vector<uint32_t>(column, column + 3)), (std::vector<uint32_t>{0, 0, 20}));
}

TEST_F(CharNoteTest, ScoreValuesThatDoNotFitTheMaskAreDropped) {
    // Each row is a message, its two numbers and the values gathered before it. A full history
    // needs slices * kinds * 3 values, a single slice kinds * 3: for 2 and 0x9 that is 2 * 2 * 3 =
    // 12, and only 3 are there. In the second row 0x40000000 * 2 * 3 passes 32 bits, so a wrapped
    // product must not decide.
    const struct {
        uint32_t msg, a, b;
        std::initializer_list<uint32_t> values;
    } cases[] = {
        {0xc2, 2, 0x9, {1, 2, 3}},   // 12 needed
        {0xc2, 0x40000000, 0x3, {}}, // counts that overflow
        {0xc3, 5, 0x1, {1, 2, 3}},   // not the next slice
        {0xc3, 0, 0x3, {1, 2, 3}},   // too few for two kinds
    };
    for (const auto& c : cases) {
        LogCapture::lines.clear();
        Record values(0xc0);
        values.List(c.values, 64);
        Deliver(values);
        Record r(c.msg);
        r.U32(c.a).U32(c.b);
        Deliver(r);
        EXPECT_EQ(LogCapture::lines.size(), 1u) << c.msg << " " << c.a;
        EXPECT_EQ(CharCliScoreGetSliceCount(), 0u);
        // Refused values are thrown away too, so the next row starts with an empty list.
        EXPECT_EQ(Ctx()->notes.scoreValues.Count(), 0u);
    }
}

// ---- Observer ----

class CharNoteObserverTest : public CharNoteTest {
  protected:
    static inline std::vector<uint32_t> s_targets;
    void SetUp() override {
        CharNoteTest::SetUp();
        s_targets.clear();
        m_views.setTarget = [](uint32_t agent) { s_targets.push_back(agent); };
        m_views.getManualTarget = []() -> uint32_t { return 0; };
        m_views.placeMarker = [](uint32_t) {};
        CharCliViewInstall(&m_views);
        ui.Watch(UI_MSG_CHAR_OBSERVE_TEAMS, 2);
    }
    // A player character of a team at (x, 1000).
    static void Player(uint32_t player, uint32_t agent, uint32_t team, float x) {
        // The observer reaches a character through its player entry, so both are needed: the agent
        // gives team and place, the entry ties the player to the agent.
        CreateAgent(agent, NOTE_PLAYER + player, x, 1000.0f, team);
        Deliver(NotePlayerData(player, agent, 0, u"P"));
    }
};

TEST_F(CharNoteObserverTest, TeamsRankByNearnessAndTheObservedAgentLeads) {
    static std::vector<uint32_t> s_order;
    s_order.clear();
    // Copy the tokens while the notice is valid.
    struct Catcher {
        static int Proc(const FrameMsgHdr* hdr, void* p1, void*) {
            if (hdr->msgId == UI_MSG_CHAR_OBSERVE_TEAMS) {
                const auto* w = static_cast<const uintptr_t*>(p1);
                const auto* tokens = reinterpret_cast<const uint32_t*>(w[1]);
                // Word 0 is the number of teams and word 1 points to their tokens in ranked order.
                s_order.assign(tokens, tokens + w[0]);
            }
            return 0;
        }
    };
    const uint32_t frame = FrameCreate(0, 0, 0, Catcher::Proc, nullptr, nullptr);
    FrameRegisterMsg(frame, UI_MSG_CHAR_OBSERVE_TEAMS);

    // A member counts 1 up to 1250 away, 0.5 up to 2000 and 0.25 at 3000, and a team adds up its
    // members. B has 1 + 0.5 + 1 = 2.5 and A only its own 1, yet A comes first because the
    // observed agent is in it.
    Player(1, 10, 0xA, 1000.0f); // observed
    Player(2, 20, 0xB, 2250.0f); // exactly 1250 away: 1
    Player(3, 30, 0xB, 2260.0f); // 0.5
    Player(4, 40, 0xC, 3000.0f); // exactly 2000 away: 0.5
    Player(5, 50, 0xD, 4000.0f); // 0.25
    Player(6, 60, 0xB, 1010.0f); // near: 1
    // Characters of teams that no player entry names count for nobody.
    CreateAgent(70, CHAR_CLASS_MONSTER_BASE + 1, 1000.0f, 1000.0f, 0xE);
    CreateAgent(80, NOTE_PLAYER + 7, 1000.0f, 1000.0f, 0xF);
    Record observe(0xad);
    observe.U32(10).U32(1);
    Deliver(observe);
    EXPECT_EQ(s_order, (std::vector<uint32_t>{0xA, 0xB, 0xC, 0xD}));
    EXPECT_EQ(s_targets, (std::vector<uint32_t>{10}));
    EXPECT_TRUE(Ctx()->notes.observer.IsQueued());
    EXPECT_EQ(Ctx()->notes.observer.Target(), AgentGetTime() + CHAR_OBSERVE_RANK_MS);
    ASSERT_EQ(NoticeRecorder::Of(UI_MSG_CHAR_OBSERVE_TEAMS).size(), 1u);
    EXPECT_EQ(NoticeRecorder::Of(UI_MSG_CHAR_OBSERVE_TEAMS)[0].words[0], 4u);

    // A marker: the observer follows it and the selection is cleared.
    Record marker(0x8d);
    // From x 5000, D is 1000 away and leads. B's members are 2750, 2740 and 3990 away and C's one
    // is 2000 away: adding up puts B before C, which ranking by the nearest member would not. A,
    // at 4000, comes last.
    marker.U32(2).F32(5000.0f).F32(1000.0f).U32(0).U32(0).U32(0).U32(0).Str(u"", 8);
    Deliver(marker);
    Record observeMarker(0xae);
    observeMarker.U32(2).U32(0);
    Deliver(observeMarker);
    EXPECT_EQ(s_order, (std::vector<uint32_t>{0xD, 0xB, 0xC, 0xA}));
    EXPECT_EQ(s_targets, (std::vector<uint32_t>{10, 0}));
    FrameDestroy(frame);
}

TEST_F(CharNoteObserverTest, TheRankingGoesOutOnTheCodeTheObserverWindowsFollow) {
    constexpr uint32_t TEAM_ORDER = 0x1000010C; // the observed-parties bar's message
    // The number is written out instead of the named constant, so renumbering that notice fails
    // here.
    ui.Watch(TEAM_ORDER, 2);
    Player(1, 10, 0xA, 1000.0f);
    Record observe(0xad);
    observe.U32(10).U32(0);
    Deliver(observe);
    ASSERT_EQ(NoticeRecorder::Of(TEAM_ORDER).size(), 1u);
    EXPECT_EQ(NoticeRecorder::Of(TEAM_ORDER)[0].words[0], 1u);
}

TEST_F(CharNoteObserverTest, RankingRepeatsEveryFiveSecondsOfTheAgentClock) {
    Player(1, 10, 0xA, 1000.0f);
    Player(2, 20, 0xB, 1500.0f);
    Record observe(0xad);
    observe.U32(10).U32(0);
    Deliver(observe);
    EXPECT_TRUE(s_targets.empty()); // no selection without the flag
    // Moves the agent clock by a message, so no real time passes.
    const auto advance = [](uint32_t ms) {
        AgentMsgTime m{AGENT_MSG_TIME_ADVANCE, ms};
        AgentMessage(&m);
    };
    // One millisecond short of the 5000: still only the ranking made on request. After the next
    // one the timer is armed for another 5000, counted from that ranking.
    advance(4999);
    EXPECT_EQ(NoticeRecorder::Of(UI_MSG_CHAR_OBSERVE_TEAMS).size(), 1u);
    advance(1);
    EXPECT_EQ(NoticeRecorder::Of(UI_MSG_CHAR_OBSERVE_TEAMS).size(), 2u);
    advance(5000);
    EXPECT_EQ(NoticeRecorder::Of(UI_MSG_CHAR_OBSERVE_TEAMS).size(), 3u);
    // The reset leaves the timer queue.
    CharCliReset();
    EXPECT_FALSE(Ctx()->notes.observer.IsQueued());
    advance(10000);
    EXPECT_EQ(NoticeRecorder::Of(UI_MSG_CHAR_OBSERVE_TEAMS).size(), 3u);
}

TEST_F(CharNoteObserverTest, NothingToFollowPostsNothingAndArmsNoTimer) {
    Player(1, 10, 0xA, 1000.0f);
    Record observe(0xad);
    // Agent 0 is no agent. Asking for the state afterwards must not start a ranking either.
    observe.U32(0).U32(0);
    Deliver(observe);
    CharCliObserverGetState();
    EXPECT_TRUE(NoticeRecorder::Of(UI_MSG_CHAR_OBSERVE_TEAMS).empty());
    EXPECT_FALSE(Ctx()->notes.observer.IsQueued());
    EXPECT_TRUE(s_targets.empty());

    // A marker the table does not hold is logged, not ranked.
    LogCapture::lines.clear();
    Record observeMarker(0xae);
    observeMarker.U32(9).U32(0);
    Deliver(observeMarker);
    EXPECT_TRUE(NoticeRecorder::Of(UI_MSG_CHAR_OBSERVE_TEAMS).empty());
    EXPECT_EQ(LogCapture::lines.size(), 1u);
}

TEST_F(CharNoteTest, ResetEmptiesTheGameTablesAndKeepsWhatTheServerReplaces) {
    Deliver(NoteChallengeAdd(3, u""));
    Record complete(0x4a);
    // Challenge 5 was never added; completing it still sets bit 5, which is one of the things the
    // reset has to keep.
    complete.U32(5);
    Deliver(complete);
    Map(32, 16, {2, 0, 16, 15});
    Record title(0xf4);
    title.U32(1).U32(0).U32(1).Str(u"", 8);
    Deliver(title);
    Record stats(0xea);
    for (uint32_t stat = 0; stat < CHAR_STATS; ++stat)
        stats.U32(stat);
    Deliver(stats);
    for (uint32_t msg : {0xebu, 0xeeu}) {
        Record faction(msg);
        faction.U32(40);
        Deliver(faction);
    }
    Record bits(0x95);
    bits.List({0x2}, 32).List({}, 32).List({}, 32).List({}, 32).List({}, 32);
    Deliver(bits);
    Record location(0xfc);
    location.U32(4).U32(0).U32(0);
    Deliver(location);
    Record values(0xc0);
    values.List({1, 2, 3}, 64);
    Deliver(values);
    Record history(0xc2);
    history.U32(1).U32(0x1);
    Deliver(history);
    Record marker(0x8d);
    marker.U32(2).F32(1.0f).F32(1.0f).U32(0).U32(0).U32(0).U32(0).Str(u"", 8);
    Deliver(marker);

    CharCliReset();
    EXPECT_TRUE(ChallengeIds().empty());
    EXPECT_EQ(CharCliGetStat(5), 0u);
    EXPECT_EQ(CharCliGetFactionValue(), 0u);
    EXPECT_TRUE(std::isinf(CharCliGetCompassData().x));
    EXPECT_EQ(CharCliMarkerCount(), 0u);
    // Kept until the server replaces them: own titles, the explored map, faction value D, the
    // mission, location and completed-challenge bits and the score table.
    EXPECT_NE(CharCliTitleGet(1), nullptr);
    EXPECT_EQ(MapWords(),
              (std::vector<uint32_t>{0xFFFF0000, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(CharCliGetFactionValue2(), 40u);
    EXPECT_EQ(CharCliMissionTestBitsAB(1), 2u);
    uint32_t words = 0;
    const uint32_t* set = CharCliGetLocationBits(&words);
    ASSERT_EQ(words, 1u);
    EXPECT_EQ(set[0], 1u << 4);
    set = CharCliGetUnlockBits(&words);
    ASSERT_EQ(words, 1u);
    EXPECT_EQ(set[0], 1u << 5);
    EXPECT_EQ(CharCliScoreGetSliceCount(), 1u);
}

TEST_F(CharNoteStatTest, AFlushDroppedByTheResetDoesNotBlockTheNext) {
    Add(4, 1);
    ASSERT_NE(s_deferred, nullptr);
    s_deferred = nullptr; // the views dropped it with the game
    CharCliReset();
    // The reset also dropped the 1 added before it, so the flush shows 2 and not 3.
    Add(4, 2);
    RunDeferred();
    EXPECT_EQ(Changed(), (std::vector<uintptr_t>{4}));
    EXPECT_EQ(CharCliGetStat(4), 2u);
}

} // namespace

// A sound at a point needs the map's ground and an archive file: between maps, or with a file id
// the archive cannot name, it is dropped with a log line.
TEST_F(CharNoteTest, PointSoundsWithoutAMapOrFileAreDropped) {
    // The log text tells which check stopped the sound. 0 and 0xFFFFFFFF fail on the file; 0x1234
    // gets past that and fails only because no map is loaded.
    const struct {
        uint32_t fileId;
        const char* log;
    } cases[] = {{0, "no archive file"}, {0xFFFFFFFF, "no archive file"}, {0x1234, "with no map"}};
    for (const auto& c : cases) {
        LogCapture::lines.clear();
        Record r(0xa9);
        r.F32(10.0f).F32(20.0f).U32(0).U32(c.fileId);
        Deliver(r);
        EXPECT_EQ(LogCapture::lines.size(), 1u) << c.fileId;
        EXPECT_TRUE(LogCapture::Has(c.log)) << c.fileId;
    }
}
