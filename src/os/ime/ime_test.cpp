/*
 * Tests the input-method layer against a simulated system. A test scripts what the input method
 * holds, sends window messages or store calls, then drains the input queue and compares the
 * records and their copied blocks. ImeTest covers the manager back end, started through StartImm;
 * CtfTest reuses its fixture for the text-services back end, started through StartTsf. The
 * simulator, the module, the input queue, the key map and the message script are process-wide
 * state, so SetUp resets them and TearDown shuts the module down. Simulator settings that steer
 * start-up have to be made before StartImm or StartTsf.
 */
#include "os/ime/osime.h"

#include "base/rtl/mem.h"
#include "os/winsys.h"
#include "platform/ime/ime.h"
#include "platform/window/window.h"

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace {

constexpr uintptr_t WINDOW = 0x77;
// The low 16 bits of a layout carry the language, such as 0x0411 for Japanese. In the Chinese
// layouts the low bits of the high word carry the device number: 0xE006 is device 6 and 0xE00E is
// device 14.
constexpr uintptr_t LAYOUT_JPN = 0xE0010411;
constexpr uintptr_t LAYOUT_KOR = 0xE0010412;
constexpr uintptr_t LAYOUT_CHT = 0xE0060404; // device 6
constexpr uintptr_t LAYOUT_CHS = 0xE00E0804;
constexpr uintptr_t LAYOUT_US = 0x04090409;

// Key state words by virtual key, in the form GetKeyState uses: 0x8000 for a key held down, 1 for
// a toggle that is on. A key without an entry reads as 0. It has file scope because the hooks are
// plain function pointers and can capture nothing.
std::map<uint32_t, uint32_t> s_keys;
std::deque<OsWinMsg> s_script;

uint32_t KeyState(uint32_t vk) {
    auto it = s_keys.find(vk);
    return it == s_keys.end() ? 0 : it->second;
}
// Copies the front message but leaves it queued, so the next Get returns that same one. With an
// empty script it returns 0 and leaves *msg untouched.
int Peek(OsWinMsg* msg) {
    if (s_script.empty())
        return 0;
    *msg = s_script.front();
    return 1;
}
// Requires a non-empty script, since front() on an empty deque is undefined. Tests therefore push
// one message for each ImeGetMessage call they make.
int Get(OsWinMsg* msg) {
    *msg = s_script.front();
    s_script.pop_front();
    // Follows the GetMessage convention, where a quit message is still delivered but yields 0.
    return msg->message == OS_WM_QUIT ? 0 : 1;
}
// Has static storage, so the address given to ImeWindowInstall stays valid from one test to the
// next.
constexpr ImeWindowProcs s_procs = {
    .peekMessage = Peek,
    .getMessage = Get,
    .getKeyState = KeyState,
    .isPopup = nullptr,
};

// A record with its block copied out and freed.
struct Taken {
    OsInputRecord record;
    // Sized by MemSize, so it can be longer than what was written into the block. Readers go by
    // the lengths in the head, not by the size of this vector.
    std::vector<uint8_t> block;
};

// Drains the queue in order until OsInputGet reports nothing more. The reader owns each record's
// block, so the block is copied and freed here and callers have nothing to release. Tests also
// call it just to throw away records from start-up.
std::vector<Taken> TakeAll() {
    std::vector<Taken> out;
    OsInputRecord record = {};
    while (OsInputGet(&record)) {
        Taken taken{record, {}};
        if (record.data) {
            const uint8_t* bytes = static_cast<const uint8_t*>(record.data);
            taken.block.assign(bytes, bytes + MemSize(record.data));
            MemFree(record.data);
            // The block is gone by now; a null here keeps the returned record from carrying a
            // dangling pointer.
            taken.record.data = nullptr;
        }
        out.push_back(taken);
        // Drops the old data pointer, so a record that leaves the field unwritten cannot lead to a
        // second free of the same block.
        record = {};
    }
    return out;
}

// The index counts 32-bit words, not bytes: index 3 reads bytes 12 to 15. Copying avoids any
// alignment demand on the byte vector.
uint32_t Word(const std::vector<uint8_t>& block, uint32_t index) {
    uint32_t value = 0;
    std::memcpy(&value, block.data() + 4 * index, 4);
    return value;
}

// Both offset and length are in bytes, while the result counts UTF-16 units, so 8 bytes give 4
// units. Embedded zeros are kept, which is why expected strings in the tests spell out their
// terminators.
std::u16string TextOf(const std::vector<uint8_t>& block, uint32_t offset, uint32_t bytes) {
    std::u16string text(bytes / 2, u'\0');
    std::memcpy(text.data(), block.data() + offset, bytes);
    return text;
}

struct Composition {
    ImeCompositionHead head;
    std::u16string text; // with its terminator
    std::vector<ImeRun> runs;
};

// Takes a block apart by its layout: the head within the first 32 bytes, then textBytes of text
// with its terminator, then the runs with no gap. Five characters and a terminator take 12 bytes,
// which puts the first run at byte 44.
Composition ReadComposition(const std::vector<uint8_t>& block) {
    Composition c{};
    std::memcpy(&c.head, block.data(), sizeof c.head);
    c.text = TextOf(block, 32, c.head.textBytes);
    c.runs.resize(c.head.runCount);
    // An empty vector may return a null data(), which memcpy must not be given. The copy is sized
    // by runBytes but the vector by runCount, so the two head fields have to agree.
    if (c.head.runBytes)
        std::memcpy(c.runs.data(), block.data() + 32 + c.head.textBytes, c.head.runBytes);
    return c;
}

// Candidate strings lie back to back from byte 32, each with its own terminator, so the reader
// steps by length plus one. It loops over head.strings, the number stored for this page, not over
// head.count, which covers the whole list.
std::vector<std::u16string> CandidateStrings(const std::vector<uint8_t>& block) {
    ImeCandidateHead head;
    std::memcpy(&head, block.data(), sizeof head);
    std::vector<std::u16string> out;
    const char16_t* at = reinterpret_cast<const char16_t*>(block.data() + 32);
    for (uint32_t i = 0; i < head.strings; ++i) {
        out.emplace_back(at);
        at += out.back().size() + 1;
    }
    return out;
}

class ImeTest : public ::testing::Test {
  protected:
    // Clears the simulator, the module and the queue before the hooks are installed, so nothing
    // from an earlier run reaches them. Table tests call SetUp and TearDown again for each row, so
    // both run twice in a row around the framework's own calls and have to tolerate that.
    void SetUp() override {
        ImeSimReset();
        ImeResetForTest();
        OsInputResetForTest();
        ImeInstall();
        ImeWindowInstall(&s_procs);
        s_keys.clear();
        s_script.clear();
    }
    // Drains first, so that blocks a test left in the queue are freed through TakeAll before the
    // queue is reset.
    void TearDown() override {
        TakeAll();
        ImeShutdown(WINDOW);
        ImeResetForTest();
        OsInputSetImeProcs(nullptr);
        OsInputResetForTest();
    }
    // The manager back end alone, with the window bound and input enabled.
    void StartImm(uintptr_t layout, bool enable = true) {
        // Availability and layout must be set before ImeInitialize, which chooses the back end.
        // With text services unavailable, the manager back end is what remains.
        ImeSimSetTsfAvailable(false);
        ImeSimSetKeyboardLayout(layout);
        ImeInitialize();
        ImeSetWindow(WINDOW);
        if (enable)
            ImeEnable();
        // The window's activation reports the language; the filter uses it from then on.
        Post(OS_WM_IME_SETCONTEXT, 1, 0);
        // Start-up itself may queue records; dropping them lets a test compare exact record
        // counts.
        TakeAll();
    }
    // Passes on the result of OsInputPost: the tests expect 1 for a composition message the filter
    // takes and 0 for a character that goes on to the application.
    int Post(uint32_t message, uint32_t wParam, int32_t lParam) {
        return OsInputPost(WINDOW, message, wParam, lParam);
    }
};

TEST_F(ImeTest, LanguagesOfLayouts) {
    struct Row {
        uintptr_t layout;
        uint32_t lang;
    };
    // Only the low 16 bits count: 0xE0010412 gives Korean just as 0x0412 does. They are matched as
    // a whole, since 0x0C04 shares its primary language with 0x0404 and 0x0804 yet yields none.
    // The masked entry evaluates to 0x0804 and so repeats the row before it.
    const Row rows[] = {{0x0412, IME_LANG_KOR},  {0x0404, IME_LANG_CHT},
                        {0x0804, IME_LANG_CHS},  {0x0BFF & 0x0804, IME_LANG_CHS},
                        {0x0C04, IME_LANG_NONE}, {0x0411, IME_LANG_JPN},
                        {0x0409, IME_LANG_NONE}, {0xE0010412, IME_LANG_KOR}};
    for (const Row& row : rows)
        EXPECT_EQ(ImeGetLanguage(row.layout), row.lang) << std::hex << row.layout;
}

TEST_F(ImeTest, InputStartsDisabledAndCommandsSwitchTheContext) {
    StartImm(LAYOUT_JPN, false);
    EXPECT_EQ(ImeSimAttachedContext(WINDOW), 0u); // the window's own context is detached
    // Disabling only detaches: the module's own context lives on while no context is attached to
    // the window, and goes away at shutdown.
    EXPECT_EQ(ImeSimLiveContexts(), 1u);
    ImeCommand(IME_CMD_ENABLE, 0, 0);
    EXPECT_NE(ImeSimAttachedContext(WINDOW), 0u);
    EXPECT_TRUE(ImeIsEnabledForTest());
    ImeCommand(IME_CMD_DISABLE, 0, 0);
    EXPECT_EQ(ImeSimAttachedContext(WINDOW), 0u);
    // Shut down here so that the counts after it can be read. TearDown does it again, so a second
    // shutdown must be harmless.
    ImeShutdown(WINDOW);
    EXPECT_EQ(ImeSimLiveContexts(), 0u);
    EXPECT_FALSE(ImeSimImmLoaded());
}

TEST_F(ImeTest, CommandsNotifyTheOwnContext) {
    StartImm(LAYOUT_JPN);
    // Start-up makes calls of its own; clearing them lets the list below be matched by index.
    ImeSimClearCalls();
    ImeCommand(IME_CMD_CLOSE_CANDIDATES, 2, 9);
    ImeCommand(IME_CMD_SELECT_CANDIDATE, 3, 4);
    ImeCommand(IME_CMD_SELECT_CANDIDATE_PAGE, 5, 6);
    ImeCommand(IME_CMD_CANCEL_COMPOSITION, 0, 0);
    ImeCommand(IME_CMD_COMPLETE_COMPOSITION, 0, 0);
    // Five commands make six calls, because selecting a page sends two: first the selection, then
    // the page start with the same arguments. Closing the candidates passes on its first argument
    // only, so the 9 arrives as 0.
    const std::vector<std::string> want = {"notify 0x11 2 0", "notify 0x12 3 4", "notify 0x12 5 6",
                                           "notify 0x16 5 6", "notify 0x15 4 0", "notify 0x15 1 0"};
    ASSERT_EQ(ImeSimCallCount(), want.size());
    for (uint32_t i = 0; i < want.size(); ++i)
        EXPECT_EQ(ImeSimCall(i), want[i]);
}

TEST_F(ImeTest, JapaneseCompositionThenResultReplaceTheSelection) {
    StartImm(LAYOUT_JPN);
    // The length includes the terminator, hence 4 for three characters.
    ImeSetText(u"abc", 4);
    ImeSetSelection(1, 1, 2); // "b" selected
    const uint8_t attrs[] = {1, 1, 9};
    const uint32_t clauses[] = {0, 2, 3};
    // The cursor and the clause bounds count from the start of the composition, while the record
    // counts from the start of the edit text. With the composition placed at 1, cursor 2 becomes
    // caret 3, and bounds 0, 2, 3 become the runs 1 to 3 and 3 to 4. The selected "b" gives way to
    // three characters, so the reported selection is 1 to 4.
    ImeSimSetComposition(u"\u304b\u306a\u6f22", 2, attrs, clauses, 3);
    EXPECT_EQ(Post(OS_WM_IME_COMPOSITION, 0, IMM_GCS_COMPSTR | IMM_GCS_CURSORPOS), 1);
    auto got = TakeAll();
    ASSERT_EQ(got.size(), 1u);
    ASSERT_EQ(got[0].record.type, uint32_t(OS_INPUT_IME_COMPOSITION));
    Composition c = ReadComposition(got[0].block);
    EXPECT_EQ(c.head.selStart, 1u);
    EXPECT_EQ(c.head.selEnd, 4u);
    EXPECT_EQ(c.head.caret, 3u);
    EXPECT_EQ(c.head.composing, 1u);
    EXPECT_EQ(c.head.interim, 0u);
    EXPECT_EQ(c.text, std::u16string(u"a\u304b\u306a\u6f22c") + u'\0');
    ASSERT_EQ(c.runs.size(), 2u);
    EXPECT_EQ(c.runs[0].start, 1u);
    EXPECT_EQ(c.runs[0].end, 3u);
    EXPECT_EQ(c.runs[0].attribute, 1u);
    EXPECT_EQ(c.runs[1].start, 3u);
    EXPECT_EQ(c.runs[1].end, 4u);
    EXPECT_EQ(c.runs[1].attribute, 6u); // out-of-range attributes become 6

    // The result takes the place of the composed text instead of being added to it, and the
    // selection collapses behind it: start 1 plus two characters gives 3. The end message then
    // queues a second record of its own, with no runs.
    ImeSimSetResult(u"\u6f22\u5b57");
    ImeSimSetComposition(u"", 0, nullptr, nullptr, 0);
    Post(OS_WM_IME_COMPOSITION, 0, IMM_GCS_RESULTSTR);
    Post(OS_WM_IME_ENDCOMPOSITION, 0, 0);
    got = TakeAll();
    ASSERT_EQ(got.size(), 2u);
    c = ReadComposition(got[0].block);
    EXPECT_EQ(c.text, std::u16string(u"a\u6f22\u5b57c") + u'\0');
    EXPECT_EQ(c.head.selStart, 3u);
    EXPECT_EQ(c.head.selEnd, 3u);
    EXPECT_EQ(c.head.composing, 0u);
    c = ReadComposition(got[1].block);
    EXPECT_EQ(c.head.composing, 0u);
    EXPECT_EQ(c.head.runCount, 0u);
}

TEST_F(ImeTest, KoreanCompositionIsInterimWithoutRuns) {
    StartImm(LAYOUT_KOR);
    const uint8_t attrs[] = {0};
    const uint32_t clauses[] = {0, 1};
    ImeSimSetComposition(u"\ud55c", 1, attrs, clauses, 2);
    Post(OS_WM_IME_COMPOSITION, 0, IMM_GCS_COMPSTR);
    // The repeated update has to replace the first one. If it were appended, the second record
    // would hold the syllable twice. The clauses set above are left out of the record, because
    // Korean text is marked interim instead of being split into runs.
    Post(OS_WM_IME_COMPOSITION, 0, IMM_GCS_COMPSTR);
    auto got = TakeAll();
    ASSERT_EQ(got.size(), 2u);
    const Composition c = ReadComposition(got[1].block);
    EXPECT_EQ(c.head.interim, 1u);
    EXPECT_EQ(c.head.runCount, 0u);
    EXPECT_EQ(c.text, std::u16string(u"\ud55c") + u'\0');
}

TEST_F(ImeTest, EndCompositionCollapsesTheSelectionToItsEnd) {
    StartImm(LAYOUT_JPN);
    ImeSetText(u"hello", 6);
    // The last two arguments are the start and end of the selection. Ending a composition moves
    // both to the end, 4, and reports the caret as 0 even though 4 is passed here.
    ImeSetSelection(4, 1, 4);
    Post(OS_WM_IME_ENDCOMPOSITION, 0, 0);
    auto got = TakeAll();
    ASSERT_EQ(got.size(), 1u);
    const Composition c = ReadComposition(got[0].block);
    EXPECT_EQ(c.head.selStart, 4u);
    EXPECT_EQ(c.head.selEnd, 4u);
    EXPECT_EQ(c.head.caret, 0u);
    EXPECT_EQ(c.head.composing, 0u);
}

TEST_F(ImeTest, SelectionBeyondTheTextIsKeptInsideIt) {
    StartImm(LAYOUT_JPN);
    ImeSetText(u"ab", 3);
    // All three positions lie past the two characters. They are pulled back to the end of the
    // text, so the result lands behind "ab" and the selection ends at 2 + 1 = 3.
    ImeSetSelection(90, 50, 99);
    ImeSimSetResult(u"x");
    Post(OS_WM_IME_COMPOSITION, 0, IMM_GCS_RESULTSTR);
    auto got = TakeAll();
    ASSERT_EQ(got.size(), 1u);
    const Composition c = ReadComposition(got[0].block);
    EXPECT_EQ(c.text, std::u16string(u"abx") + u'\0');
    EXPECT_EQ(c.head.selEnd, 3u);
}

TEST_F(ImeTest, OverlongResultStringIsDroppedNotStored) {
    StartImm(LAYOUT_JPN);
    // 300 characters are more than the module accepts. The message still queues its record, but
    // the text in it is the unchanged empty one, just a terminator.
    ImeSimSetResult(std::u16string(300, u'x').c_str());
    Post(OS_WM_IME_COMPOSITION, 0, IMM_GCS_RESULTSTR);
    auto got = TakeAll();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(ReadComposition(got[0].block).text, std::u16string(1, u'\0'));
}

// One candidate list as the simulator holds it, followed by the page the record should describe.
// wantSelection is signed because -1 stands for no selection.
struct CandidateCase {
    uintptr_t layout;
    uint32_t count, selection, pageStart, pageSize;
    uint32_t wantStart, wantSize, wantStrings;
    int32_t wantSelection;
};

TEST_F(ImeTest, CandidatePages) {
    // In the second row selection 23 with pages of 9 falls on page 23 / 9 = 2, so the page starts
    // at 18 and shows candidates 18 to 26. In the Korean row the page size stays 9, but only the 5
    // existing candidates are stored.
    const CandidateCase cases[] = {
        // Page size 12 is reported as 10.
        {LAYOUT_JPN, 30, 0, 0, 12, 0, 10, 10, 0},
        // Japanese: the page holds the selection, in multiples of the page size.
        {LAYOUT_JPN, 30, 23, 0, 9, 18, 9, 9, 23},
        // Korean reports no selection.
        {LAYOUT_KOR, 5, 2, 0, 9, 0, 9, 5, -1},
    };
    for (const CandidateCase& k : cases) {
        // Each row starts from a fresh module, so the open state of one list cannot change what
        // the next one reports.
        SetUp();
        StartImm(k.layout);
        std::vector<std::u16string> texts;
        std::vector<const char16_t*> ptrs;
        for (uint32_t i = 0; i < k.count; ++i)
            texts.push_back(u"c" + std::u16string(1, char16_t(u'A' + i)) + u" note");
        // Pointers are collected only after all strings are in place. Growing the vector moves the
        // strings, and short ones keep their characters inside the object, so pointers taken
        // earlier would dangle.
        for (const auto& t : texts)
            ptrs.push_back(t.c_str());
        ImeSimSetCandidates(k.count, ptrs.data(), k.selection, k.pageStart, k.pageSize);
        EXPECT_EQ(Post(OS_WM_IME_NOTIFY, IMM_IMN_OPENCANDIDATE, 1), 1);
        Post(OS_WM_IME_NOTIFY, IMM_IMN_CLOSECANDIDATE, 1);
        auto got = TakeAll();
        ASSERT_EQ(got.size(), 2u);
        // Adds a blank entry in front, so the open record is at index 1 and the close record at
        // index 2 below.
        got.insert(got.begin(), Taken{});
        ASSERT_EQ(got[1].record.type, uint32_t(OS_INPUT_IME_CANDIDATES_OPEN));
        // The heap may round the block up; its fixed size is what the reader relies on.
        ASSERT_GE(got[1].block.size(), IME_CANDIDATE_BLOCK_BYTES);
        ImeCandidateHead head;
        std::memcpy(&head, got[1].block.data(), sizeof head);
        EXPECT_EQ(head.count, k.count);
        EXPECT_EQ(head.pageStart, k.wantStart);
        EXPECT_EQ(head.pageSize, k.wantSize);
        EXPECT_EQ(head.strings, k.wantStrings);
        EXPECT_EQ(head.selection, k.wantSelection);
        // Each string is cut at its first blank.
        const auto strings = CandidateStrings(got[1].block);
        ASSERT_FALSE(strings.empty());
        // The first string shown belongs to the page start: start 18 gives 'A' + 18, so "cS note"
        // is stored as "cS".
        EXPECT_EQ(strings[0], u"c" + std::u16string(1, char16_t(u'A' + k.wantStart)));
        // Two characters and a terminator take 6 bytes for each string.
        EXPECT_EQ(head.stringBytes, head.strings * 6);
        EXPECT_EQ(got[2].record.type, uint32_t(OS_INPUT_IME_CANDIDATES_CLOSE));
        TearDown();
    }
}

TEST_F(ImeTest, LanguageRecordCountsAlphanumericModeAsClosed) {
    struct Row {
        uintptr_t layout;
        bool open;
        uint32_t conversion;
        uint32_t code;
        uint32_t flag;
    };
    // Korean and Chinese report closed, code 0, unless the input method is open and also in native
    // mode. Japanese counts as open whatever its conversion mode. For Traditional Chinese in
    // native mode the device number goes into the high half, so device 6 gives 0x60001; when the
    // mode is alphanumeric the high half is 0 as well.
    const Row rows[] = {
        {LAYOUT_KOR, true, 0, 0, IME_LANG_KOR},
        {LAYOUT_KOR, true, IMM_CMODE_NATIVE, 1, IME_LANG_KOR},
        {LAYOUT_KOR, false, IMM_CMODE_NATIVE, 0, IME_LANG_KOR},
        {LAYOUT_CHT, true, IMM_CMODE_NATIVE, (6u << 16) + 1, IME_LANG_CHT},
        {LAYOUT_CHT, true, 0, 0, IME_LANG_CHT},
        {LAYOUT_JPN, true, 0, 1, IME_LANG_JPN},
    };
    for (const Row& row : rows) {
        SetUp();
        StartImm(row.layout);
        ImeSimSetOpen(row.open, row.conversion);
        Post(OS_WM_IME_NOTIFY, IMM_IMN_SETOPENSTATUS, 0);
        auto got = TakeAll();
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0].record.type, uint32_t(OS_INPUT_IME_LANGUAGE));
        EXPECT_EQ(got[0].record.x, 0);
        EXPECT_EQ(got[0].record.code, row.code) << std::hex << row.layout;
        EXPECT_EQ(got[0].record.flag, row.flag);
        TearDown();
    }
}

TEST_F(ImeTest, KeysTakenByTheImeAreSwallowedByTheTable) {
    StartImm(LAYOUT_JPN);
    struct Row {
        uint32_t vk;
        bool ctrl, shift;
        int swallow;
    };
    // The modifiers decide together with the key: F5 is swallowed alone but not with Ctrl, and 'Y'
    // the other way round. The queued message carries only OS_VK_PROCESSKEY, so the module has to
    // ask the input method which key was really pressed.
    const Row rows[] = {
        {OS_VK_F1 + 4, false, false, 1}, {OS_VK_F1 + 4, true, false, 0},
        {OS_VK_F1 + 9, true, true, 1},   {OS_VK_F1 + 5, true, false, 0},
        {'Y', true, false, 1},           {'Y', false, false, 0},
    };
    for (const Row& row : rows) {
        ImeSimSetVirtualKey(row.vk);
        s_keys[OS_VK_CONTROL] = row.ctrl ? 0x8000 : 0;
        s_keys[OS_VK_SHIFT] = row.shift ? 0x8000 : 0;
        s_script.push_back({WINDOW, OS_WM_KEYDOWN, OS_VK_PROCESSKEY, 0, 0});
        OsWinMsg msg;
        // Starts at a value that is neither answer, so a call that never writes the output fails
        // the check.
        int swallow = -1;
        EXPECT_EQ(ImeGetMessage(&msg, &swallow), 1);
        EXPECT_EQ(swallow, row.swallow) << row.vk;
    }
    // A key the IME did not take is never swallowed.
    ImeSimSetVirtualKey(OS_VK_F1 + 4);
    s_keys.clear();
    s_script.push_back({WINDOW, OS_WM_KEYDOWN, OS_VK_F1 + 4, 0, 0});
    OsWinMsg msg;
    int swallow = -1;
    ImeGetMessage(&msg, &swallow);
    EXPECT_EQ(swallow, 0);
}

TEST_F(ImeTest, FilterVerdicts) {
    StartImm(LAYOUT_JPN);
    struct Row {
        uint32_t message, wParam;
        int32_t lParam;
        int verdict;
    };
    // Verdict 1 means the filter takes the message, and 0 lets it go on. Notification 4 shows that
    // lParam can decide: 1 is taken, 2 is passed on.
    const Row rows[] = {
        {OS_WM_INPUTLANGCHANGE, 0, 0, 1},    {OS_WM_IME_STARTCOMPOSITION, 0, 0, 1},
        {OS_WM_IME_ENDCOMPOSITION, 0, 0, 1}, {OS_WM_IME_SETCONTEXT, 1, 0, 0},
        {OS_WM_IME_NOTIFY, 6, 0, 0},         {OS_WM_IME_NOTIFY, 7, 0, 1},
        {OS_WM_IME_NOTIFY, 4, 1, 1},         {OS_WM_IME_NOTIFY, 4, 2, 0},
        {OS_WM_IME_NOTIFY, 5, 0, 0},         {OS_WM_IME_NOTIFY, 14, 1, 0},
        {OS_WM_KEYDOWN, 'A', 0, 0},
    };
    for (const Row& row : rows) {
        OsRawMessage raw = {WINDOW, row.message, row.wParam, row.lParam, nullptr};
        EXPECT_EQ(ImeMessageFilter(&raw), row.verdict) << row.message << " " << row.wParam;
        // The filter is called directly here, so no queue record takes over a block it may hang on
        // the message; the test has to free it.
        MemFree(raw.data);
    }
}

TEST_F(ImeTest, LanguageBarIsHiddenWhileFocused) {
    // Set before start-up, because hiding the bar is what yields this value. The module has to
    // remember it and hand the same 3 back when focus is lost, then hide the bar again when focus
    // returns.
    ImeSimHideToolbarValue(3);
    StartImm(LAYOUT_JPN);
    ImeSimClearCalls();
    Post(OS_WM_KILLFOCUS, 0, 0);
    Post(OS_WM_SETFOCUS, 0, 0);
    TakeAll();
    ASSERT_EQ(ImeSimCallCount(), 2u);
    EXPECT_STREQ(ImeSimCall(0), "restore-toolbar 3");
    EXPECT_STREQ(ImeSimCall(1), "hide-toolbar");
}

TEST_F(ImeTest, MissingEntryPointsYieldNothing) {
    // Removed before start-up, so the back end has to come up with these functions absent.
    // Afterwards the candidate message queues nothing and the cancel command does nothing visible;
    // only the composition message still leaves a record, with no composition in it.
    ImeSimRemoveImmEntry("ImmGetCompositionStringW");
    ImeSimRemoveImmEntry("ImmGetCandidateListW");
    ImeSimRemoveImmEntry("ImmNotifyIME");
    StartImm(LAYOUT_JPN);
    ImeSimSetComposition(u"x", 1, nullptr, nullptr, 0);
    Post(OS_WM_IME_COMPOSITION, 0, IMM_GCS_COMPSTR);
    Post(OS_WM_IME_NOTIFY, IMM_IMN_OPENCANDIDATE, 1);
    ImeCommand(IME_CMD_CANCEL_COMPOSITION, 0, 0);
    auto got = TakeAll();
    ASSERT_EQ(got.size(), 1u); // the composition record of the unchanged state
    EXPECT_EQ(ReadComposition(got[0].block).head.composing, 0u);
}

TEST_F(ImeTest, SimplifiedChineseIdentifiedImePagesByLength) {
    // Has to be known before start-up, so that the input method is identified when the window is
    // activated. The two records expected later are the open-status one and then the candidate
    // list.
    ImeSimSetImeFile("MSSCIPYA.IME", 0x00050003, 0, nullptr, nullptr);
    StartImm(LAYOUT_CHS);
    ImeSimSetOpen(true, IMM_CMODE_NATIVE);
    Post(OS_WM_IME_NOTIFY, IMM_IMN_SETOPENSTATUS, 0);
    const char16_t* texts[] = {u"aaa", u"bbb", u"ccc", u"ddd", u"eee", u"fff", u"ggg"};
    // The list asks for pages of 9, but for an identified input method the page follows the string
    // lengths, and three strings fit here. Selection 4 is then on page 4 / 3 = 1, which starts at
    // 3 and holds "ddd" to "fff".
    ImeSimSetCandidates(7, texts, 4, 0, 9);
    Post(OS_WM_IME_NOTIFY, IMM_IMN_OPENCANDIDATE, 1);
    auto got = TakeAll();
    ASSERT_EQ(got.size(), 2u);
    // Identified device 14 shows indicator 6.
    EXPECT_EQ(got[0].record.code, (6u << 16) + 1);
    EXPECT_EQ(got[0].record.flag, uint32_t(IME_LANG_CHS));
    ImeCandidateHead head;
    std::memcpy(&head, got[1].block.data(), sizeof head);
    EXPECT_EQ(head.layout, 0u); // an identified input method lists in a row
    EXPECT_EQ(head.pageStart, 3u);
    EXPECT_EQ(head.pageSize, 3u);
    EXPECT_EQ(head.selection, 4);
    EXPECT_EQ(CandidateStrings(got[1].block),
              (std::vector<std::u16string>{u"ddd", u"eee", u"fff"}));
}

TEST_F(ImeTest, SimplifiedChineseCharactersAreRepostedForTheApplication) {
    StartImm(0xE0040804); // device 4, not identified
    struct Row {
        uint32_t capsLock;
        uint32_t padStar;
        uint32_t ch;
        size_t records;
    };
    // A character is re-posted only while Caps Lock is on. '*' is the exception when the keypad
    // star key is down, 0x8000, and then stays a single record. In all rows the original character
    // still goes through, so the post returns 0.
    const Row rows[] = {{1, 0, 'a', 2}, {0, 0, 'a', 1}, {1, 0x8000, '*', 1}, {1, 0, '*', 2}};
    for (const Row& row : rows) {
        s_keys[OS_VK_CAPITAL] = row.capsLock;
        s_keys[OS_VK_MULTIPLY] = row.padStar;
        EXPECT_EQ(Post(OS_WM_CHAR, row.ch, 1), 0);
        auto got = TakeAll();
        ASSERT_EQ(got.size(), row.records) << row.ch;
        // The re-posted character is queued ahead of the message the filter saw.
        EXPECT_EQ(got.back().record.type, uint32_t(OS_INPUT_CHAR));
        if (row.records == 2) {
            EXPECT_EQ(got[0].record.type, uint32_t(OS_INPUT_APP_CHAR));
            EXPECT_EQ(got[0].record.code, row.ch);
        }
    }
}

TEST_F(ImeTest, ReadingStringOfTheImeFileGivesAReadingBlock) {
    // Captures nothing, so it converts to the plain function pointer the simulator takes. It
    // returns the length 2 even without a usable buffer, which lets a caller ask for the size
    // first.
    static constexpr auto reading = [](uintptr_t, uint32_t chars, char16_t* buffer, int32_t* error,
                                       int* vertical, uint32_t* max) -> uint32_t {
        *error = 1;
        *vertical = 0;
        *max = 4;
        if (chars >= 2 && buffer) {
            buffer[0] = u'x';
            buffer[1] = u'y';
        }
        return 2;
    };
    ImeSimSetImeFile("any.ime", 0x00060000, 0, reading, nullptr);
    StartImm(0xE0010404);
    Post(OS_WM_IME_NOTIFY, IMM_IMN_PRIVATE, 1);
    auto got = TakeAll();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].record.type, uint32_t(OS_INPUT_IME_READING));
    // The words are the direction, where 1 is horizontal, then the character count and the error
    // index. The text starts at byte 16.
    EXPECT_EQ(Word(got[0].block, 0), 1u);
    EXPECT_EQ(Word(got[0].block, 1), 2u);
    EXPECT_EQ(Word(got[0].block, 2), 1u);
    // Each character is stored as its own terminated string. The explicit length 4 is needed
    // because the literal would otherwise end at its first zero.
    EXPECT_EQ(TextOf(got[0].block, 16, 8), std::u16string(u"x\0y\0", 4));
}

// --- Text services ------------------------------------------------------------------------

class CtfTest : public ImeTest {
  protected:
    // The US layout has no input method of its own, so the language comes from the text-services
    // setting instead. Unlike StartImm, this neither enables input nor drains the queue; tests
    // that need either do it themselves.
    void StartTsf(uint32_t language = 0x0411) {
        ImeSimSetKeyboardLayout(LAYOUT_US);
        ImeSimSetTsfLanguage(true, language);
        ImeInitialize();
        ImeSetWindow(WINDOW);
    }
};

// A sink that runs a scripted step inside each granted lock.
class CTestSink final : public ITsfTextStoreSink {
  public:
    // Left empty, the sink accepts each lock without doing anything.
    std::function<int32_t(uint32_t)> onGrant;
    std::vector<uint32_t> grants;
    uint32_t layouts = 0;
    int32_t OnLockGranted(uint32_t flags) override {
        // Logged before the step runs, so the step can check that no further lock has been granted
        // inside its own.
        grants.push_back(flags);
        return onGrant ? onGrant(flags) : TSF_S_OK;
    }
    void OnLayoutChange(uint32_t, uint32_t) override { ++layouts; }
    void OnSelectionChange() override {}
    void OnTextChange(const TsfTextChange&) override {}
};

TEST_F(CtfTest, StartsInTextServicesModeAndFilterPassesEverything) {
    StartTsf();
    EXPECT_TRUE(ImeIsTextServicesModeForTest());
    EXPECT_TRUE(ImeSimTsfActive());
    EXPECT_TRUE(ImeSimTsfContextPushed());
    EXPECT_FALSE(ImeSimImmLoaded());
    OsRawMessage raw = {WINDOW, OS_WM_IME_COMPOSITION, 0, IMM_GCS_COMPSTR, nullptr};
    EXPECT_EQ(ImeMessageFilter(&raw), 0);
    raw.message = OS_WM_IME_NOTIFY;
    // The manager back end takes this same notification with verdict 1; here it passes, since text
    // services do the work.
    raw.wParam = 7;
    EXPECT_EQ(ImeMessageFilter(&raw), 0);
}

TEST_F(CtfTest, LayoutChangesSwitchTheBackEnd) {
    StartTsf();
    ImeEnable();
    // The simulated layout has to change before the message is posted, so that the module finds
    // the new layout when it handles the change.
    ImeSimSetKeyboardLayout(LAYOUT_JPN);
    Post(OS_WM_INPUTLANGCHANGE, 0, int32_t(LAYOUT_JPN));
    auto got = TakeAll();
    EXPECT_FALSE(ImeIsTextServicesModeForTest());
    EXPECT_TRUE(ImeSimImmLoaded());
    EXPECT_NE(ImeSimAttachedContext(WINDOW), 0u); // enabled: the own context is attached
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got.back().record.type, uint32_t(OS_INPUT_IME_LANGUAGE));

    ImeSimSetKeyboardLayout(LAYOUT_US);
    Post(OS_WM_INPUTLANGCHANGE, 0, int32_t(LAYOUT_US));
    got = TakeAll();
    EXPECT_TRUE(ImeIsTextServicesModeForTest());
    EXPECT_FALSE(ImeSimImmLoaded());
    EXPECT_EQ(ImeSimLiveContexts(), 0u);
    // Focus went to the store's document: the language is reported by text services.
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].record.type, uint32_t(OS_INPUT_IME_LANGUAGE));
    // x tells the sources apart: 1 for a language reported by text services, 0 for one from the
    // manager back end.
    EXPECT_EQ(got[0].record.x, 1);
    EXPECT_EQ(TsfGetFocus(), TSF_DOC_STORE);
}

TEST_F(CtfTest, LockProtocol) {
    StartTsf();
    ITsfTextStore* store = ImeSimTsfStore();
    ASSERT_NE(store, nullptr);
    // The store has room for a single sink, so the simulator's own must go before the test's can
    // be attached. A second one is refused until then.
    ASSERT_EQ(store->UnadviseSink(ImeSimTsfStoreSink()), TSF_S_OK);
    CTestSink sink;
    ASSERT_EQ(store->AdviseSink(&sink, 1), TSF_S_OK);
    CTestSink other;
    EXPECT_EQ(store->AdviseSink(&other, 1), TSF_CONNECT_E_ADVISELIMIT);
    EXPECT_EQ(store->UnadviseSink(&other), TSF_CONNECT_E_NOCONNECTION);

    // A write requested during a read lock is granted right after it.
    int32_t inner = 0;
    sink.onGrant = [&](uint32_t flags) {
        if (flags == TSF_LF_READ) {
            int32_t sync = 0;
            // The call itself succeeds; the refusal comes back through the second output. A
            // synchronous upgrade cannot be granted while the read lock is still held.
            EXPECT_EQ(store->RequestLock(TSF_LF_READWRITE | TSF_LF_SYNC, &sync), TSF_S_OK);
            EXPECT_EQ(sync, TSF_TS_E_SYNCHRONOUS);
            EXPECT_EQ(store->RequestLock(TSF_LF_READWRITE, &inner), TSF_S_OK);
            // The plain upgrade was only queued at this point: it is granted once this step
            // returns, which is why the final log shows the read lock first and the write lock
            // second.
            EXPECT_EQ(sink.grants.size(), 1u);
        }
        return TSF_S_OK;
    };
    int32_t result = -1;
    ASSERT_EQ(store->RequestLock(TSF_LF_READ, &result), TSF_S_OK);
    EXPECT_EQ(result, TSF_S_OK);
    EXPECT_EQ(inner, TSF_TS_S_ASYNC);
    EXPECT_EQ(sink.grants, (std::vector<uint32_t>{TSF_LF_READ, TSF_LF_READWRITE}));

    // Without a lock nothing is read.
    int32_t end = 0;
    EXPECT_EQ(store->GetEndACP(&end), TSF_TS_E_NOLOCK);
    // The sink is a local object, so it has to be detached before the test returns or the store
    // would keep a dangling pointer.
    store->UnadviseSink(&sink);
}

TEST_F(CtfTest, InsertAtSelectionReplacesItAndReportsTheLayout) {
    StartTsf();
    ImeSetText(u"abcdef", 7);
    ImeSetSelection(4, 2, 4);
    ITsfTextStore* store = ImeSimTsfStore();
    store->UnadviseSink(ImeSimTsfStoreSink());
    CTestSink sink;
    store->AdviseSink(&sink, 1);
    TsfTextChange change{};
    TsfSelection sel{};
    char16_t text[16] = {};
    uint32_t copied = 0;
    int32_t next = 0;
    sink.onGrant = [&](uint32_t) {
        int32_t s = 0, e = 0;
        // These two flags contradict each other, so the call must fail and leave the text as it
        // was; otherwise the insert after it would not give the expected string.
        EXPECT_EQ(store->InsertTextAtSelection(TSF_IAS_NOQUERY | TSF_IAS_QUERYONLY, u"x", 1, &s, &e,
                                               &change),
                  TSF_E_INVALIDARG);
        // Replaces "cd", positions 2 to 4, with three characters. The new selection covers them, 2
        // to 5, and the change is reported as old end 4 and new end 5.
        EXPECT_EQ(store->InsertTextAtSelection(0, u"XYZ", 3, &s, &e, &change), TSF_S_OK);
        uint32_t fetched = 0;
        store->GetSelection(TSF_DEFAULT_SELECTION, 1, &sel, &fetched);
        EXPECT_EQ(store->GetText(0, -1, text, 16, &copied, &next), TSF_S_OK);
        // Position 8 lies past the seven characters. The text is read once more afterwards,
        // because a failed call may have altered copied and next, which are checked after the
        // lock.
        EXPECT_EQ(store->GetText(8, -1, text + 10, 1, &copied, &next), TSF_TS_E_INVALIDPOS);
        store->GetText(0, -1, text, 16, &copied, &next);
        return TSF_S_OK;
    };
    int32_t result = 0;
    store->RequestLock(TSF_LF_READWRITE, &result);
    EXPECT_EQ(std::u16string(text, copied), u"abXYZef");
    EXPECT_EQ(next, 7);
    EXPECT_EQ(sel.start, 2);
    EXPECT_EQ(sel.end, 5);
    EXPECT_EQ(change.start, 2);
    EXPECT_EQ(change.oldEnd, 4);
    EXPECT_EQ(change.newEnd, 5);
    EXPECT_EQ(sink.layouts, 1u); // reported when the lock ended
    store->UnadviseSink(&sink);
}

TEST_F(CtfTest, CompositionWithAttributesPostsItsBlock) {
    StartTsf();
    ImeEnable();
    TakeAll();
    // Maps each attribute number used in the ranges to a display value. 0 and 1 can be stored as
    // they are, while 42 is out of range and turns into 6, as it does in the manager back end.
    ImeSimSetAttributeInfo(11, 0);
    ImeSimSetAttributeInfo(12, 1);
    ImeSimSetAttributeInfo(13, 42);
    const TsfAttributeRange ranges[] = {{0, 2, true, 11}, {2, 3, true, 12}, {3, 4, true, 13}};
    ASSERT_TRUE(ImeSimTsfCompose(u"niho", ranges, 3));
    auto got = TakeAll();
    ASSERT_EQ(got.size(), 1u);
    ASSERT_EQ(got[0].record.type, uint32_t(OS_INPUT_IME_COMPOSITION));
    Composition c = ReadComposition(got[0].block);
    EXPECT_EQ(c.head.composing, 1u);
    EXPECT_EQ(c.text, std::u16string(u"niho") + u'\0');
    ASSERT_EQ(c.runs.size(), 3u);
    EXPECT_EQ(c.runs[0].end, 2u);
    EXPECT_EQ(c.runs[1].attribute, 1u);
    EXPECT_EQ(c.runs[2].attribute, 6u);

    // Ending the composition keeps its text as ordinary edit text; only the composing flag and the
    // runs disappear.
    ASSERT_TRUE(ImeSimTsfEndComposition());
    got = TakeAll();
    ASSERT_EQ(got.size(), 1u);
    c = ReadComposition(got[0].block);
    EXPECT_EQ(c.head.composing, 0u);
    EXPECT_EQ(c.head.runCount, 0u);
    EXPECT_EQ(c.text, std::u16string(u"niho") + u'\0');
}

// A system input method's composition, as the window reports it, reaches the focused edit
// through the text-services store: the composed text, then the committed one.
TEST_F(CtfTest, WindowCompositionsReachTheEdit) {
    StartTsf();
    TakeAll();
    WndCompositionInstall(OsWindowCompositionProcs());
    // No edit takes input: nothing composes.
    EXPECT_FALSE(OsWindowCompositionProcs()->compose(u"x"));
    EXPECT_TRUE(TakeAll().empty());
    ImeEnable();
    TakeAll();
    WndFeedComposition(WINDOW, "ni");
    auto got = TakeAll();
    ASSERT_EQ(got.size(), 1u);
    Composition c = ReadComposition(got[0].block);
    EXPECT_EQ(c.head.composing, 1u);
    EXPECT_EQ(c.text, std::u16string(u"ni") + u'\0');
    WndFeedText(WINDOW, "\xE4\xBD\xA0"); // U+4F60
    got = TakeAll();
    // Committing queues two records, and the last one shows the final state: the character has
    // replaced "ni" rather than following it.
    ASSERT_EQ(got.size(), 2u);
    c = ReadComposition(got[1].block);
    EXPECT_EQ(c.head.composing, 0u);
    EXPECT_EQ(c.text, std::u16string(u"\u4F60") + u'\0');
    // Takes the hooks out again, so that later tests do not feed window compositions into this
    // module.
    WndCompositionInstall(nullptr);
}

// Builds a list of one-letter strings starting at 'a', with page starts at multiples of pageSize:
// 20 entries in pages of 12 start at 0 and 12. pageSize must not be 0, or the first loop would
// never advance.
TsfUiElement CandidateElement(uint32_t count, uint32_t pageSize, uint32_t selection) {
    TsfUiElement e{};
    e.kind = TSF_UI_CANDIDATES;
    e.updatedFlags = TSF_CLUIE_STRING;
    e.count = count;
    e.hasSelection = true;
    e.selection = selection;
    for (uint32_t s = 0; s < count; s += pageSize)
        e.pageStarts[e.pageCount++] = s;
    for (uint32_t i = 0; i < count; ++i) {
        e.strings[i][0] = char16_t(u'a' + i);
        e.strings[i][1] = 0;
    }
    return e;
}

TEST_F(CtfTest, CandidateElementsAreRepagedAndReported) {
    struct Row {
        uint32_t pageSize;
        uint32_t wantStrings;
    };
    // The element's own paging is not kept: pages of 12 are cut to 10 strings and pages of 5 are
    // rearranged into 9.
    for (const Row& row : {Row{12, 10}, Row{5, 9}}) {
        SetUp();
        StartTsf();
        ImeEnable();
        TakeAll();
        const uint32_t id = ImeSimTsfBeginElement(CandidateElement(20, row.pageSize, 0));
        // The element is kept from being drawn by the system, because the application shows the
        // list from the records.
        EXPECT_FALSE(TsfGetUiElement(id)->shown);
        // Beginning an element queues nothing. The first update opens the list and the second only
        // refreshes it, so four calls leave three records.
        ImeSimTsfUpdateElement(id, CandidateElement(20, row.pageSize, 0));
        ImeSimTsfUpdateElement(id, CandidateElement(20, row.pageSize, 0));
        ImeSimTsfEndElement(id);
        auto got = TakeAll();
        ASSERT_EQ(got.size(), 3u);
        EXPECT_EQ(got[0].record.type, uint32_t(OS_INPUT_IME_CANDIDATES_OPEN));
        EXPECT_EQ(got[1].record.type, uint32_t(OS_INPUT_IME_CANDIDATES));
        EXPECT_EQ(got[2].record.type, uint32_t(OS_INPUT_IME_CANDIDATES_CLOSE));
        ImeCandidateHead head;
        std::memcpy(&head, got[0].block.data(), sizeof head);
        EXPECT_EQ(head.strings, row.wantStrings);
        EXPECT_EQ(head.pageSize, std::max(row.wantStrings, 9u));
        EXPECT_EQ(head.layout, 1u); // Japanese
        TearDown();
    }
}

TEST_F(CtfTest, SecondCandidateElementKeepsTheListOpen) {
    StartTsf();
    ImeEnable();
    TakeAll();
    const uint32_t a = ImeSimTsfBeginElement(CandidateElement(3, 9, 0));
    const uint32_t b = ImeSimTsfBeginElement(CandidateElement(3, 9, 0));
    // The other element is still active, so the close record has to wait until that one ends too.
    // Neither was updated, hence no open record either.
    ImeSimTsfEndElement(a);
    EXPECT_TRUE(TakeAll().empty());
    ImeSimTsfEndElement(b);
    auto got = TakeAll();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].record.type, uint32_t(OS_INPUT_IME_CANDIDATES_CLOSE));
}

TEST_F(CtfTest, SystemUiSuppressesElementRecords) {
    StartTsf();
    ImeEnable();
    TakeAll();
    // Set before the element begins, since that is when it is settled who draws it. The system
    // then shows the list itself, and neither the candidates nor the reading string may reach the
    // queue.
    ImeSetUiLess(0);
    const uint32_t id = ImeSimTsfBeginElement(CandidateElement(3, 9, 0));
    EXPECT_TRUE(TsfGetUiElement(id)->shown);
    ImeSimTsfUpdateElement(id, CandidateElement(3, 9, 0));
    TsfUiElement reading{};
    reading.kind = TSF_UI_READING;
    reading.reading[0] = u'x';
    const uint32_t r = ImeSimTsfBeginElement(reading);
    ImeSimTsfUpdateElement(r, reading);
    ImeSimTsfEndElement(r);
    ImeSimTsfEndElement(id);
    EXPECT_TRUE(TakeAll().empty());
}

TEST_F(CtfTest, ReadingElementGivesAReadingBlock) {
    StartTsf(0x0404);
    ImeEnable();
    TakeAll();
    TsfUiElement reading{};
    reading.kind = TSF_UI_READING;
    // 6 bytes are the two characters and their terminator.
    std::memcpy(reading.reading, u"ab", 6);
    reading.errorIndex = 1;
    const uint32_t id = ImeSimTsfBeginElement(reading);
    ImeSimTsfUpdateElement(id, reading);
    ImeSimTsfEndElement(id);
    auto got = TakeAll();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].record.type, uint32_t(OS_INPUT_IME_READING));
    EXPECT_EQ(Word(got[0].block, 0), 1u); // horizontal
    EXPECT_EQ(Word(got[0].block, 1), 2u);
    EXPECT_EQ(int32_t(Word(got[0].block, 2)), 1);
    // Size of the text in bytes: two characters, each followed by a zero, at 2 bytes a unit.
    EXPECT_EQ(Word(got[0].block, 3), 8u);
    EXPECT_EQ(TextOf(got[0].block, 16, 8), std::u16string(u"a\0b\0", 4));
    EXPECT_EQ(got[1].record.type, uint32_t(OS_INPUT_IME_READING_CLOSE));
}

TEST_F(CtfTest, OpenStateFollowsTheCompartments) {
    StartTsf(0x0412);
    ImeSimSetCompartment(TSF_COMPARTMENT_KOREAN, true, 1);
    ImeEnable();
    ImeSimSetCompartment(TSF_COMPARTMENT_OPENCLOSE, true, 1); // does not count under Korean
    ImeSimSetCompartment(TSF_COMPARTMENT_KOREAN, true, 0);
    ImeDisable();
    ImeSimSetCompartment(TSF_COMPARTMENT_KOREAN, true, 1); // not posted without focus
    // Of all the steps above only two leave a record. Enabling input reports the Korean state set
    // beforehand, code 1, and the later change to 0 reports code 0.
    auto got = TakeAll();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].record.code, 1u);
    EXPECT_EQ(got[0].record.flag, uint32_t(IME_LANG_KOR));
    EXPECT_EQ(got[1].record.code, 0u);
}

TEST_F(CtfTest, EatenKeysAreSwallowed) {
    StartTsf();
    ImeSimSetEatenKey('A', true);
    s_script.push_back({WINDOW, OS_WM_KEYDOWN, 'A', 0, 0});
    s_script.push_back({WINDOW, OS_WM_KEYUP, 'B', 0, 0});
    OsWinMsg msg;
    int swallow = -1;
    ImeGetMessage(&msg, &swallow);
    EXPECT_EQ(swallow, 1);
    // The output still holds 1 from the key before, so this call has to write the 0 itself.
    ImeGetMessage(&msg, &swallow);
    EXPECT_EQ(swallow, 0);
}

TEST_F(CtfTest, FailedStartLeavesTheManagerBackEnd) {
    // The US layout would normally start text services, as StartTsf does; here they are
    // unavailable, so the manager back end has to stay in charge.
    StartImm(LAYOUT_US, false);
    EXPECT_FALSE(ImeIsTextServicesModeForTest());
    EXPECT_TRUE(ImeSimImmLoaded());
    EXPECT_FALSE(ImeSimTsfContextPushed());
}

} // namespace
