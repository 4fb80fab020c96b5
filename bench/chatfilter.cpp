// The chat filter's word lists over 10,000 chat lines: each line censored by a list of 100,
// 1,000 and 2,000 words (whole words and words anywhere), against a plain peer that lowers the
// line once and searches it for each word with std::u16string::find. Time per line is the
// reported time over 10,000; the three sizes show how it grows with the list.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "base/rtl/array.h"
#include "bench/bench_ratio.h"
#include "game/chat/chatfilter.h"

namespace {

constexpr uint32_t CHAT_BENCH_LINES = 10000;

uint32_t ChatBenchNext(uint32_t* x) {
    *x = *x * 214013 + 2531011;
    return (*x >> 16) & 0x7FFF;
}

// Words of 4 to 9 lower-case letters from the C runtime's generator.
std::u16string ChatBenchWord(uint32_t* x) {
    std::u16string word;
    const uint32_t length = 4 + ChatBenchNext(x) % 6;
    for (uint32_t i = 0; i < length; ++i)
        word += char16_t(u'a' + ChatBenchNext(x) % 26);
    return word;
}

struct ChatBenchData {
    std::vector<std::u16string> words; // 2,000; a list of n takes the first n
    std::vector<std::u16string> lines;
};

// Chat lines of 6 to 15 words, one word in twenty taken from the word list, some capitalised.
const ChatBenchData& ChatBenchGet() {
    static const ChatBenchData data = [] {
        ChatBenchData d;
        uint32_t x = 2026;
        for (uint32_t i = 0; i < 2000; ++i)
            d.words.push_back(ChatBenchWord(&x));
        for (uint32_t i = 0; i < CHAT_BENCH_LINES; ++i) {
            std::u16string line;
            const uint32_t count = 6 + ChatBenchNext(&x) % 10;
            for (uint32_t w = 0; w < count; ++w) {
                std::u16string word = ChatBenchNext(&x) % 20 == 0
                                          ? d.words[ChatBenchNext(&x) % d.words.size()]
                                          : ChatBenchWord(&x);
                if (ChatBenchNext(&x) % 8 == 0)
                    word[0] = char16_t(word[0] - u'a' + u'A');
                line += word;
                line += w + 1 < count ? u" " : u".";
            }
            d.lines.push_back(std::move(line));
        }
        return d;
    }();
    return data;
}

// The filter's packed list: a kind ('w' whole word, 'a' anywhere), the word and its
// terminator, ended by a 0 character.
void ChatBenchList(uint32_t count, CArray<char16_t>* list) {
    const ChatBenchData& d = ChatBenchGet();
    for (uint32_t i = 0; i < count; ++i) {
        list->Add(i % 4 ? u'w' : u'a');
        list->AddArray(d.words[i].c_str(), uint32_t(d.words[i].size() + 1));
    }
    list->Add(0);
}

bool ChatBenchBoundary(char16_t ch) {
    return ch == 0 || ch == u' ' || ch == u'"' || ch == u',' || ch == u'-' || ch == u'.' ||
           ch == u':' || ch == u';' || ch == u'<' || ch == u'>';
}

void ChatBenchPlainLine(const std::u16string& line, uint32_t count, std::u16string* text,
                        std::u16string* lower);

// Every line censored by the filter and by the peer, once, before any timing: the texts must
// agree. Prints the first line that differs.
bool ChatBenchSame(uint32_t count) {
    CArray<char16_t> list;
    ChatBenchList(count, &list);
    ChatFilterWords words;
    ChatFilterWordsBuild(list, &words);
    std::vector<char16_t> text;
    std::u16string plain, lower;
    uint32_t censored = 0;
    for (const std::u16string& line : ChatBenchGet().lines) {
        text.assign(line.c_str(), line.c_str() + line.size() + 1);
        ChatFilterMatch(text.data(), words, false);
        ChatBenchPlainLine(line, count, &plain, &lower);
        if (std::u16string(text.data()) != plain) {
            std::printf("%u words: the filter and the plain peer censored a line differently:\n"
                        "  %s\n",
                        count, std::string(line.begin(), line.end()).c_str());
            return false;
        }
        censored += plain != line;
    }
    std::printf("%u words: %u of %u lines censored alike\n", count, censored, CHAT_BENCH_LINES);
    return true;
}

void BM_ChatFilterOurs(benchmark::State& state) {
    const ChatBenchData& d = ChatBenchGet();
    CArray<char16_t> list;
    ChatBenchList(uint32_t(state.range(0)), &list);
    ChatFilterWords words;
    ChatFilterWordsBuild(list, &words);
    std::vector<char16_t> text;
    for (auto _ : state) {
        for (const std::u16string& line : d.lines) {
            text.assign(line.c_str(), line.c_str() + line.size() + 1);
            ChatFilterMatch(text.data(), words, false);
            benchmark::DoNotOptimize(text.data());
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * CHAT_BENCH_LINES);
}

// The plain peer on one line: lowered once, each word searched with find, matches censored.
void ChatBenchPlainLine(const std::u16string& line, uint32_t count, std::u16string* text,
                        std::u16string* lower) {
    const ChatBenchData& d = ChatBenchGet();
    *text = line;
    *lower = line;
    for (char16_t& ch : *lower)
        if (ch >= u'A' && ch <= u'Z')
            ch = char16_t(ch - u'A' + u'a');
    for (uint32_t i = 0; i < count; ++i) {
        const std::u16string& word = d.words[i];
        const size_t at = lower->find(word);
        if (at == std::u16string::npos)
            continue;
        const size_t end = at + word.size();
        if (i % 4 && ((at && !ChatBenchBoundary((*lower)[at - 1])) ||
                      !ChatBenchBoundary(end < lower->size() ? (*lower)[end] : 0)))
            continue;
        for (size_t k = at; k < end; ++k)
            (*text)[k] = (*lower)[k] = u'-';
    }
}

void BM_ChatFilterPlainPeer(benchmark::State& state) {
    const ChatBenchData& d = ChatBenchGet();
    const uint32_t count = uint32_t(state.range(0));
    std::u16string text, lower;
    for (auto _ : state) {
        for (const std::u16string& line : d.lines) {
            ChatBenchPlainLine(line, count, &text, &lower);
            benchmark::DoNotOptimize(text.data());
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * CHAT_BENCH_LINES);
}

BENCHMARK(BM_ChatFilterOurs)->Arg(100)->Arg(1000)->Arg(2000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ChatFilterPlainPeer)->Arg(100)->Arg(1000)->Arg(2000)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    for (uint32_t words : {100u, 1000u, 2000u})
        if (!ChatBenchSame(words))
            return 1;
    benchmark::Initialize(&argc, argv);
    benchratio::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\nTime per line (10,000 lines), and ours / plain peer:\n");
    for (const char* words : {"100", "1000", "2000"}) {
        const std::string ours = std::string("BM_ChatFilterOurs/") + words;
        const std::string peer = std::string("BM_ChatFilterPlainPeer/") + words;
        if (const auto ratio = reporter.Find(ours, peer)) {
            char note[64];
            std::snprintf(note, sizeof note, "%.2f us a line",
                          reporter.Seconds(ours) * 1e6 / CHAT_BENCH_LINES);
            benchratio::Report(ours, peer, *ratio, note);
        }
    }
    if (const auto growth = reporter.Find("BM_ChatFilterOurs/2000", "BM_ChatFilterOurs/100"))
        benchratio::Report("BM_ChatFilterOurs/2000", "BM_ChatFilterOurs/100", *growth,
                           "growth with the list");
    benchmark::Shutdown();
    return 0;
}
