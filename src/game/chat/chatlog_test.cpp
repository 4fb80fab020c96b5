/*
 * Drives the chat log with hand-built application messages and reads the outcome from recorded
 * chat-text notices, played sounds, dump files and the captured log. The ChatLogTest fixture swaps
 * the clock, flag, filter level, sound and file time procs for ones backed by the variables and
 * constants below, so time moves only when a test moves s_clock. The ChatFilterTest cases need no
 * fixture: they build packed word lists and call the matcher directly, once against a plain search
 * written out in the test.
 */
#include "game/chat/chatlog.h"

#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/rtl/array.h"
#include "event/event.h"
#include "text/coded.h"
#include "game/chat/chat.h"
#include "game/chat/chatfilter.h"
#include "game/comm/commcli.h"
#include "game/friend/friend.h"
#include "net/cli/gcgame.h"
#include "tests/comm/app_msg.h"
#include "tests/comm/userdata_fixture.h"

namespace {

using svckit::NoticeRecorder;

// Milliseconds. Tests advance it to make the log forget a whisperer and to make the filter look at
// the user's file again.
uint32_t s_clock;
uint32_t s_flag85;
std::vector<std::u16string> s_sounds;
uint32_t ChatLogTestClock() {
    return s_clock;
}
uint32_t ChatLogTestFlag(uint32_t pref) {
    return pref == 85 ? s_flag85 : 0;
}
// Level 0 keeps the archive's word list out, so the user's file can be tested without a data
// archive.
uint32_t ChatLogTestLevel() {
    return 0;
}
void ChatLogTestSound(const char16_t* path, uint32_t flags) {
    EXPECT_EQ(flags, 64u);
    s_sounds.emplace_back(path);
}
uint64_t ChatLogTestFileTime() {
    return 1000;
}

void DeliverApp(uint32_t code, const void* body, uint32_t bytes) {
    commtest::DeliverApp(ChatLogOnAppMessage, code, body, bytes);
}

// Lays out the body ChatLogOnWhisper expects: 4 bytes of value, 40 of name, then the text from
// byte 44. The zero fill supplies both terminators, so a sender must stay below 20 characters.
// "hello" makes 4 + 40 + 12 = 56 bytes.
void Whisper(const std::u16string& sender, const std::u16string& text) {
    std::vector<uint8_t> body(4 + 40 + (text.size() + 1) * 2, 0);
    std::memcpy(body.data() + 4, sender.data(), sender.size() * 2);
    std::memcpy(body.data() + 44, text.data(), text.size() * 2);
    DeliverApp(45, body.data(), uint32_t(body.size()));
}

class ChatLogTest : public commtest::UserDataTest {
  protected:
    // The procs start as a copy of the current ones, so those not replaced keep working. They are
    // installed before ChatInit, and the filter reset drops lists that an earlier test loaded.
    void SetUp() override {
        UserDataTest::SetUp();
        s_clock = 5000;
        s_flag85 = 0;
        s_sounds.clear();
        m_procs = ChatGetProcs();
        m_procs.clockMs = ChatLogTestClock;
        m_procs.getFlag = ChatLogTestFlag;
        m_procs.getFilterLevel = ChatLogTestLevel;
        m_procs.playSound = ChatLogTestSound;
        m_procs.fileTime = ChatLogTestFileTime;
        ChatSetProcs(&m_procs);
        ChatFilterReset();
        ChatInit();
        ui.Watch(UI_MSG_CHAT_TEXT, 2);
    }
    // The procs are put back only after ChatTerm, since m_procs goes away with the fixture. The
    // friends and filter lists outlive a test, so they are cleared here.
    void TearDown() override {
        ChatTerm();
        FriendClear();
        ChatFilterReset();
        ChatSetProcs(nullptr);
        UserDataTest::TearDown();
    }
    std::string Dumps() const { return Root() + "/ChatDumps/"; }
    // Counts over the whole test so far, the first word of a notice being its channel; later
    // checks therefore expect growing totals.
    static size_t Shown(uint32_t channel) {
        size_t count = 0;
        for (const auto& n : NoticeRecorder::Of(UI_MSG_CHAT_TEXT))
            count += n.words[0] == channel;
        return count;
    }
    ChatProcs m_procs;
};

TEST_F(ChatLogTest, RingKeepsTheLast512Lines) {
    ChatLogAddLine(TextEncodeId(1), COMM_CHANNEL_FRIENDS); // never stored
    for (uint32_t i = 0; i < CHAT_LOG_LINES + 1; ++i)
        ChatLogAddLine(TextEncode(100, TEXT_PARAM_NUM1, i, 0), i % 5);
    uint32_t position = 0, type = 99, count = 0;
    uint64_t time = 0;
    const char16_t* first = ChatLogGetLine(&position, &type, &time);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(std::u16string(first), std::u16string(TextEncode(100, TEXT_PARAM_NUM1, 1u, 0)));
    EXPECT_EQ(type, 1u);
    EXPECT_EQ(time, 1000u);
    // Starts at 1 because the first line has been read already. The call that ends the loop resets
    // type and time.
    for (count = 1; ChatLogGetLine(&position, &type, &time); ++count) {
    }
    EXPECT_EQ(count, CHAT_LOG_LINES);
    EXPECT_EQ(type, COMM_TYPE_NONE);
    EXPECT_EQ(time, 0u);
}

TEST_F(ChatLogTest, DumpFilesAreNumberedAndWrittenAsUtf16WithCrLf) {
    EXPECT_EQ(ChatLogWriteDump(u"a\nb\u00e9"), 1u);
    const uint8_t expectBytes[] = {'a', 0, '\r', 0, '\n', 0, 'b', 0, 0xe9, 0, 0, 0};
    const std::string expect(reinterpret_cast<const char*>(expectBytes), sizeof(expectBytes));
    EXPECT_EQ(Read(Dumps() + "qv001.txt"), expect);
    EXPECT_EQ(Shown(COMM_CHANNEL_INFO), 1u);

    // "qvabc" fits the search pattern but has no digits, so it reads as 0 and does not count. The
    // highest is 7, which makes the next file 8.
    Write(Dumps() + "qv007.txt", "x");
    Write(Dumps() + "qvabc.txt", "x");
    EXPECT_EQ(ChatLogWriteDump(u"next"), 8u);
    // After 999 there is no higher number, so the lowest gap is used: 1 is taken, 2 is free.
    Write(Dumps() + "qv999.txt", "x");
    EXPECT_EQ(ChatLogWriteDump(u"wraps"), 2u);
    EXPECT_TRUE(Exists(Dumps() + "qv002.txt"));

    for (int n = 1; n < 1000; ++n) {
        char name[32];
        snprintf(name, sizeof name, "qv%03d.txt", n % 1000);
        if (!Exists(Dumps() + name))
            Write(Dumps() + name, "x");
    }
    const size_t before = Shown(COMM_CHANNEL_INFO);
    EXPECT_EQ(ChatLogWriteDump(u"full"), 0u);
    EXPECT_EQ(Shown(COMM_CHANNEL_INFO), before + 1); // "no free number"
}

TEST_F(ChatLogTest, WhispersWaitFilterAndRingOnce) {
    Whisper(u"Ann", u"hello");
    EXPECT_EQ(ChatLogPendingWhisperCount(), 1u);
    EXPECT_EQ(Shown(COMM_CHANNEL_WHISPER), 0u);
    ChatLogEnableWhispers();
    EXPECT_EQ(Shown(COMM_CHANNEL_WHISPER), 1u);
    ASSERT_EQ(s_sounds.size(), 1u);
    EXPECT_EQ(ChatLogPendingWhisperCount(), 0u);

    // One millisecond short of forgetting. The second whisper renews Ann's time, so the next step
    // needs the full interval again: heard at 5000, 184999 and 364999, the gaps are 179999, which
    // is silent, and 180000, which plays the sound.
    s_clock += CHAT_WHISPER_FORGET_MS - 1;
    Whisper(u"Ann", u"again"); // within three minutes: no sound
    EXPECT_EQ(s_sounds.size(), 1u);
    s_clock += CHAT_WHISPER_FORGET_MS;
    Whisper(u"Ann", u"later");
    EXPECT_EQ(s_sounds.size(), 2u);
    EXPECT_EQ(Shown(COMM_CHANNEL_WHISPER), 3u);

    // A flood while the game view is away keeps only what the log could show.
    ChatLogDisableWhispers();
    // 515 whispers arrive and 512 are kept; the last three are dropped with a log message.
    for (uint32_t i = 0; i < CHAT_PENDING_WHISPERS_MAX + 3; ++i)
        Whisper(u"Flood", u"x");
    EXPECT_EQ(ChatLogPendingWhisperCount(), CHAT_PENDING_WHISPERS_MAX);
    EXPECT_TRUE(svckit::LogCapture::Has("one more dropped"));
    ChatLogEnableWhispers();
    EXPECT_EQ(Shown(COMM_CHANNEL_WHISPER), 3u + CHAT_PENDING_WHISPERS_MAX);

    // Only friends may whisper while flag 85 is set.
    s_flag85 = 1;
    const size_t shown = Shown(COMM_CHANNEL_WHISPER);
    Whisper(u"Stranger", u"hi");
    EXPECT_EQ(Shown(COMM_CHANNEL_WHISPER), shown);
    // The same whisper now passes, because LOCAL_A is a category that ChatLogShowWhisper accepts
    // without asking about trade.
    FriendAdd(u"Stranger", u"Stranger", FRIEND_CATEGORY_LOCAL_A);
    Whisper(u"Stranger", u"hi");
    EXPECT_EQ(Shown(COMM_CHANNEL_WHISPER), shown + 1);
}

TEST_F(ChatLogTest, WhisperThatTheFilterEmptiesIsDropped) {
    Write(Root() + "/ChatFilter.ini", "[ChatFilter]\r\nspam=Suppress\r\n");
    ChatLogEnableWhispers();
    // An entry without "Word" matches anywhere and without regard to case. The first whisper falls
    // by its text, the second by its sender, "spammer"; neither gets as far as the sound.
    Whisper(u"Ann", u"buy SPAM now");
    Whisper(u"spammer", u"hello");
    EXPECT_EQ(Shown(COMM_CHANNEL_WHISPER), 0u);
    EXPECT_TRUE(s_sounds.empty());
    Whisper(u"Ann", u"fine");
    EXPECT_EQ(Shown(COMM_CHANNEL_WHISPER), 1u);
}

// Messages shorter than their layout, or claiming more than they carry, do no harm.
TEST_F(ChatLogTest, ShortNoticesAreRefused) {
    const uint8_t bytes[8] = {};
    // Two bytes are less than the shortest layout, the 4-byte value, so each of the six codes is
    // refused.
    for (uint32_t code = 45; code <= 50; ++code)
        DeliverApp(code, bytes, 2);
    // The head claims 5000 bytes but the event ends with the head. The handler must cut the length
    // to 0 rather than read past this local.
    EventHdr hdr{};
    hdr.bytes = sizeof(EventAppMsgPayload);
    const EventAppMsgPayload head{46, 0, 5000};
    ChatLogOnAppMessage(&hdr, &head);
    EXPECT_EQ(ChatLogPendingWhisperCount(), 0u);
    // 31 is at least 30, so a second line follows the count. Exactly two in all also proves that
    // the refused messages showed nothing.
    const uint32_t count = 31;
    DeliverApp(50, &count, sizeof(count));
    EXPECT_EQ(Shown(COMM_CHANNEL_INFO), 2u);
}

TEST_F(ChatLogTest, ChatRequestResultsAreShownAndRecordPartners) {
    ChatEditBeginUpdate();
    GcNotice notice{};
    std::char_traits<char16_t>::copy(notice.text1, u"Bo", 3);
    notice.value1 = 3; // no text: nothing
    DeliverApp(46, &notice, sizeof(notice));
    EXPECT_EQ(Shown(COMM_CHANNEL_INFO), 0u);
    notice.value1 = 118; // a whisper sent: two lines and a partner
    DeliverApp(46, &notice, sizeof(notice));
    EXPECT_EQ(Shown(COMM_CHANNEL_INFO), 2u);
    EXPECT_EQ(std::u16string(ChatEditGetActive()), u"Bo");
    const uint32_t value = 1;
    DeliverApp(47, &value, sizeof(value));
    EXPECT_EQ(Shown(COMM_CHANNEL_ACCOUNT), 1u);
    ChatEditEndUpdate();
}

// Words below the first character code are markup inside a coded text: a whisper or a result
// carrying them is shown with blanks in their place rather than breaking the line.
TEST_F(ChatLogTest, MarkupWordsFromTheServerAreShownAsSpaces) {
    ChatEditBeginUpdate();
    ChatLogEnableWhispers();
    Whisper(u"An\x01n", u"hi\x02there\x09");
    EXPECT_EQ(Shown(COMM_CHANNEL_WHISPER), 1u);
    // Only the shown line gets blanks; the partner's name keeps its characters as received.
    EXPECT_EQ(std::u16string(ChatEditGetActive()), u"An\x01n");

    GcNotice notice{};
    std::char_traits<char16_t>::copy(notice.text1, u"B\x03o", 4);
    std::char_traits<char16_t>::copy(notice.text2, u"x\x01y", 4);
    notice.value1 = 118;
    DeliverApp(46, &notice, sizeof(notice));
    EXPECT_EQ(Shown(COMM_CHANNEL_INFO), 2u);
    EXPECT_EQ(std::u16string(ChatEditGetActive()), u"B\x03o");

    // The two leading zeros form the 4-byte code 0, and the name follows. The literal is split
    // because "\x01d" would read as the single character 0x1d.
    const char16_t nameResult[] = u"\0\0C\x01"
                                  u"d";
    DeliverApp(49, nameResult, sizeof(nameResult));
    EXPECT_EQ(Shown(COMM_CHANNEL_INFO), 3u);
    EXPECT_TRUE(svckit::LogCapture::Has("shown as blanks"));
    ChatEditEndUpdate();
}

// A packed list of the given entries (kind character, then the text) made ready for matching.
void ChatFilterTestWords(ChatFilterWords* words, std::initializer_list<std::u16string> entries) {
    CArray<char16_t> list;
    for (const std::u16string& e : entries)
        list.AddArray(e.c_str(), unsigned(e.size() + 1));
    // A 0 where the next kind character would stand ends the list: "wbad" packs as w, b, a, d, 0,
    // 0.
    list.Add(0);
    ChatFilterWordsBuild(list, words);
}

TEST(ChatFilterTest, ListsCensorAndSuppress) {
    struct Case {
        const char16_t* text;
        const char16_t* expect;
    };
    ChatFilterWords word, anywhere;
    ChatFilterTestWords(&word, {u"wbad"});
    ChatFilterTestWords(&anywhere, {u"abad"});
    // "badge" stays because a letter follows the match. "xbad bad" stays too: only the first
    // occurrence is looked at, and it is not a whole word.
    const Case wordCases[] = {
        {u"a bad day", u"a --- day"}, {u"badge", u"badge"},       {u"BAD", u"---"},
        {u"\"bad\".", u"\"---\"."},   {u"xbad bad", u"xbad bad"},
    };
    for (const Case& c : wordCases) {
        std::u16string text = c.text;
        EXPECT_FALSE(ChatFilterMatch(text.data(), word, false));
        EXPECT_EQ(text, c.expect);
    }
    const Case anyCases[] = {{u"badge", u"---ge"}, {u"bad bad", u"--- bad"}};
    for (const Case& c : anyCases) {
        std::u16string text = c.text;
        ChatFilterMatch(text.data(), anywhere, false);
        EXPECT_EQ(text, c.expect);
    }
    std::u16string text = u"so bad";
    EXPECT_TRUE(ChatFilterMatch(text.data(), anywhere, true));
    // Suppression writes a terminator at the front, so the comparison goes through c_str; the
    // string's own length has not changed.
    EXPECT_EQ(std::u16string(text.c_str()), u"");
}

// Entries apply in list order, each to the text as the ones before it left it.
TEST(ChatFilterTest, EntriesSeeEarlierCensoring) {
    struct Case {
        std::initializer_list<std::u16string> entries;
        const char16_t* text;
        const char16_t* expect;
    };
    // In the overlap case "ana" turns "banana" into "b---na", and "na" then finds its first
    // occurrence at index 4, which gives "b-----".
    const Case cases[] = {
        // The first occurrence is gone, so the next one is censored.
        {{u"abad", u"aad"}, u"bad ad", u"--- --"},
        // A hyphen written before makes the whole-word entry's neighbour a boundary.
        {{u"ax", u"wbad"}, u"xbad bad", u"---- bad"},
        // Censoring makes an entry with hyphens appear.
        {{u"aab", u"a--c"}, u"abcx", u"---x"},
        // The same text twice: each takes one occurrence.
        {{u"abad", u"aBAD"}, u"bad Bad", u"--- ---"},
        // Overlapping entries and one inside another.
        {{u"aana", u"ana"}, u"banana", u"b-----"},
        // Case folding is A-Z only.
        {{u"a\u00C4b"}, u"\u00E4b \u00C4B", u"\u00E4b --"},
    };
    for (const Case& c : cases) {
        ChatFilterWords words;
        ChatFilterTestWords(&words, c.entries);
        std::u16string text = c.text;
        EXPECT_FALSE(ChatFilterMatch(text.data(), words, false));
        EXPECT_EQ(text, c.expect) << std::string(text.begin(), text.end());
    }
    // Suppression finds an entry past one whose only occurrence is not a whole word.
    ChatFilterWords suppress;
    ChatFilterTestWords(&suppress, {u"wba", u"aad"});
    std::u16string text = u"bad";
    EXPECT_TRUE(ChatFilterMatch(text.data(), suppress, true));
    EXPECT_EQ(text[0], 0);
}

// The one-pass matcher against each entry searched in turn, on random lists and texts over a
// small alphabet, where overlaps, repeats and hyphens are common.
TEST(ChatFilterTest, SameAsSearchingEachEntry) {
    const char16_t alphabet[] = u"abAB- .";
    // The seed is fixed, so a failing round number leads to the same list and text on the next
    // run.
    uint32_t x = 7;
    auto next = [&x](uint32_t n) {
        // The upper half of the state is used, since the low bits of such a generator repeat after
        // short periods.
        x = x * 1103515245 + 12345;
        return (x >> 16) % n;
    };
    auto random = [&](uint32_t maxChars) {
        std::u16string s;
        for (uint32_t i = next(maxChars) + 1; i; --i)
            s += alphabet[next(7)];
        return s;
    };
    auto boundary = [](char16_t ch) {
        return !ch || std::u16string_view(u" \",-.:;<>").find(ch) != std::u16string_view::npos;
    };
    for (int round = 0; round < 2000; ++round) {
        std::vector<std::u16string> keys;
        std::vector<bool> whole;
        CArray<char16_t> list;
        for (uint32_t i = next(6) + 1; i; --i) {
            keys.push_back(random(4));
            whole.push_back(next(2));
            list.Add(whole.back() ? u'w' : u'a');
            list.AddArray(keys.back().c_str(), unsigned(keys.back().size() + 1));
        }
        list.Add(0);
        ChatFilterWords words;
        ChatFilterWordsBuild(list, &words);
        const std::u16string line = random(16);
        // expect keeps the original case for the comparison, while lower is what gets searched.
        // Both receive the hyphens, so later keys see the text as earlier ones left it.
        std::u16string expect = line, lower = line;
        for (char16_t& ch : lower)
            ch = ch >= u'A' && ch <= u'Z' ? char16_t(ch + 32) : ch;
        for (size_t i = 0; i < keys.size(); ++i) {
            std::u16string key = keys[i];
            for (char16_t& ch : key)
                ch = ch >= u'A' && ch <= u'Z' ? char16_t(ch + 32) : ch;
            // Only the first occurrence counts: a whole-word key that fails there is skipped even
            // if a later one would fit.
            const size_t at = lower.find(key);
            if (at == std::u16string::npos)
                continue;
            const size_t end = at + key.size();
            if (whole[i] && ((at && !boundary(lower[at - 1])) ||
                             !boundary(end < lower.size() ? lower[end] : 0)))
                continue;
            for (size_t k = at; k < end; ++k)
                expect[k] = lower[k] = u'-';
        }
        std::u16string text = line;
        ChatFilterMatch(text.data(), words, false);
        ASSERT_EQ(text, expect) << "round " << round;
    }
}

// The file's size decides whether it is read again. The three contents are 48, 61 and 29 bytes
// long; without its "whatever" entry the second would have 44 and not count as larger. An unknown
// action such as "Frobnicate" leaves its word uncensored.
TEST_F(ChatLogTest, UserFilterFileGrowsIn) {
    const std::string path = Root() + "/ChatFilter.ini";
    Write(path, "[ChatFilter]\r\nbad=Censor,Word\r\nugly=Frobnicate\r\n");
    std::u16string text = u"a bad ugly badge";
    ChatFilterText(text.data(), 0);
    EXPECT_EQ(text, u"a --- ugly badge");

    // A larger file is read again after a second, a smaller one is not.
    Write(path, "[ChatFilter]\r\nbad=Censor,Word\r\nugly=Censor\r\nwhatever=Censor\r\n");
    text = u"ugly";
    ChatFilterText(text.data(), 0);
    EXPECT_EQ(text, u"ugly");
    s_clock += CHAT_FILTER_CHECK_MS;
    ChatFilterText(text.data(), 0);
    EXPECT_EQ(text, u"----");
    // The second has passed, but the file shrank, so the old list still censors; had the new one
    // been read, the text would come back empty.
    Write(path, "[ChatFilter]\r\nugly=Suppress\r\n");
    s_clock += CHAT_FILTER_CHECK_MS;
    text = u"ugly";
    ChatFilterText(text.data(), 0);
    EXPECT_EQ(text, u"----");
}

} // namespace
