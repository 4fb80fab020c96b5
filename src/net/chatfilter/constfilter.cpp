/*
 * Masks listed words in chat text by walking a trie over a normalised copy of it. A list, built in
 * or parsed from a file, goes through BuildTrie, which sorts it, drops duplicates and lays the
 * nodes out in one array. ConstFilterChatText normalises character for character, so an index in
 * the copy is also an index in the text, and FilterNormalised follows several candidate starts at
 * once. The list in use lives in s_filter under its lock. A file is parsed and built before that
 * lock is taken, so a failed load changes nothing.
 */
#include "net/chatfilter/constfilter.h"

#include "base/rtl/err.h"
#include "base/rtl/log.h"
#include "base/rtl/mem.h"
#include "base/rtl/str.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

namespace {

// Each non-space character opens one slot, so a start is given up when the 17th non-space
// character after it arrives. A match can cover at most 17 characters, not counting spaces.
constexpr unsigned FILTER_SLOTS = 17;
// FilterRec keeps child positions and counts in 16 bits; with this limit even the index one past
// the last node still fits firstChild.
constexpr unsigned FILTER_MAX_NODES = 0xFFFF;
// Counts the terminator, so texts of up to 255 characters use the stack copy.
constexpr unsigned FILTER_STACK_CHARS = 256;
constexpr unsigned NO_MATCH = UINT_MAX;

// Half-width katakana U+FF66..U+FF9F as hiragana. U+FF82 and U+FF70 keep rows of their own.
constexpr char16_t s_halfWidthKana[] = {
    0x3092, 0x3041, 0x3043, 0x3045, 0x3047, 0x3049, 0x3083, 0x3085, 0x3087, 0x3063, 0x309C, 0x3042,
    0x3044, 0x3046, 0x3048, 0x304A, 0x304B, 0x304D, 0x304F, 0x3051, 0x3053, 0x3055, 0x3057, 0x3059,
    0x305B, 0x305D, 0x305F, 0x3061, 0x3063, 0x3066, 0x3068, 0x306A, 0x306B, 0x306C, 0x306D, 0x306E,
    0x306F, 0x3072, 0x3075, 0x3078, 0x307B, 0x307E, 0x307F, 0x3080, 0x3081, 0x3082, 0x3084, 0x3086,
    0x3088, 0x3089, 0x308A, 0x308B, 0x308C, 0x308D, 0x308F, 0x3093, 0x309B, 0x309C,
};
static_assert(sizeof(s_halfWidthKana) / sizeof(s_halfWidthKana[0]) == 0xFF9F - 0xFF66 + 1);

struct FilterWord {
    std::u16string word;
    uint8_t level[CONST_FILTER_LEVELS];
};

// The built-in list; level 3 is the strictest.
struct BuiltInWord {
    // Goes into the trie without ConstFilterNormalize, so entries must be written in normalised
    // form: lower case, no spaces or punctuation.
    const char16_t* word;
    uint8_t level[CONST_FILTER_LEVELS];
};
// Column 0 is level 1. "damn" with {0, 4, 1} is ignored at level 1, masked as a whole word at
// level 2 and masked anywhere at level 3.
constexpr BuiltInWord s_builtIn[] = {
    {u"fuck", {2, 2, 2}},  {u"shit", {1, 1, 2}},    {u"cunt", {2, 2, 2}},
    {u"bitch", {3, 1, 1}}, {u"bastard", {4, 3, 1}}, {u"asshole", {1, 1, 1}},
    {u"damn", {0, 4, 1}},  {u"crap", {0, 0, 4}},    {u"ass", {0, 0, 4}},
};

// The lock guards the other three fields; nodes and rootCount belong together and must change
// under one hold of it.
struct FilterState {
    std::mutex lock;
    std::vector<FilterRec> nodes;
    uint16_t rootCount = 0;
    // Also set by a loaded list that is empty, so that EnsureBuilt does not put the built-in words
    // back.
    bool built = false;
};
FilterState s_filter;

// Lays the words out breadth first so that every node's children are consecutive.
bool BuildTrie(std::vector<FilterWord>* words, std::vector<FilterRec>* nodes, uint16_t* rootCount) {
    // Sorting groups words by prefix and puts "ass" before "asshole"; addChildren relies on both.
    // The sort is stable so that equal words stay in list order and the last one can win below.
    std::stable_sort(words->begin(), words->end(),
                     [](const FilterWord& a, const FilterWord& b) { return a.word < b.word; });
    // A word listed twice keeps its last line.
    std::vector<FilterWord> unique;
    for (FilterWord& w : *words) {
        if (!unique.empty() && unique.back().word == w.word)
            unique.back() = w;
        else
            unique.push_back(w);
    }
    // The caller's vector now holds the distinct words, and ConstFilterLoad reports its size.
    words->swap(unique);
    const std::vector<FilterWord>& list = *words;

    struct Pending {
        size_t begin, end; // words sharing the node's prefix
        size_t depth;      // the node's character is word[depth]
        size_t node;
    };
    std::vector<Pending> queue;
    nodes->clear();
    // Children of a range: the distinct characters at depth among words longer than depth.
    auto addChildren = [&](size_t begin, size_t end, size_t depth) -> bool {
        size_t i = begin;
        // Skips the word that ends at the parent node, which sorts first in the range. The words
        // left are longer than depth, so word[depth] exists for each.
        while (i < end && list[i].word.size() <= depth)
            ++i;
        while (i < end) {
            const char16_t ch = list[i].word[depth];
            size_t j = i;
            while (j < end && list[j].word[depth] == ch)
                ++j;
            if (nodes->size() >= FILTER_MAX_NODES)
                return false;
            FilterRec rec{};
            rec.ch = ch;
            // The shortest word of the run sorts first, so only list[i] can end at this node.
            // Otherwise the levels stay 0, which is FILTER_ACTION_NONE.
            if (list[i].word.size() == depth + 1)
                std::copy(list[i].level, list[i].level + CONST_FILTER_LEVELS, rec.level);
            queue.push_back({i, j, depth, nodes->size()});
            nodes->push_back(rec);
            i = j;
        }
        return true;
    };
    if (!addChildren(0, list.size(), 0))
        return false;
    *rootCount = static_cast<uint16_t>(nodes->size());
    // The queue grows while it is walked. With the built-in list the roots a, b, c, d, f and s are
    // nodes 0 to 5; a then gets its one child at 6, and b gets a and i at 7 and 8, so its
    // firstChild is 7 and its childCount 2.
    for (size_t q = 0; q < queue.size(); ++q) {
        // A copy, because addChildren pushes to the queue and may move its storage.
        const Pending p = queue[q];
        const size_t first = nodes->size();
        if (!addChildren(p.begin, p.end, p.depth + 1))
            return false;
        // Taken only after addChildren, whose push_back may move the nodes.
        FilterRec& rec = (*nodes)[p.node];
        rec.firstChild = static_cast<uint16_t>(first);
        rec.childCount = static_cast<uint16_t>(nodes->size() - first);
    }
    return true;
}

void BuildBuiltIn(std::vector<FilterRec>* nodes, uint16_t* rootCount) {
    std::vector<FilterWord> words;
    for (const BuiltInWord& b : s_builtIn) {
        FilterWord w;
        w.word = b.word;
        std::copy(b.level, b.level + CONST_FILTER_LEVELS, w.level);
        words.push_back(w);
    }
    const bool built = BuildTrie(&words, nodes, rootCount);
    ASSERT(built);
}

// Call with s_filter.lock held, as it may write the shared list.
void EnsureBuilt() {
    if (!s_filter.built) {
        BuildBuiltIn(&s_filter.nodes, &s_filter.rootCount);
        s_filter.built = true;
    }
}

// Binary search over the siblings, which are in character order because the words were sorted. A
// count of 0, as for a leaf or an empty list, gives null at once.
const FilterRec* FindChild(const std::vector<FilterRec>& nodes, unsigned first, unsigned count,
                           char16_t ch) {
    unsigned lo = first;
    unsigned hi = first + count;
    while (lo < hi) {
        const unsigned mid = lo + (hi - lo) / 2;
        if (nodes[mid].ch == ch)
            return &nodes[mid];
        if (nodes[mid].ch < ch)
            lo = mid + 1;
        else
            hi = mid;
    }
    return nullptr;
}

// One candidate start. first and count give the child range in which the next non-space character
// must be found.
struct Slot {
    unsigned start;
    unsigned matchEnd;
    unsigned first;
    unsigned count;
    bool wordStart;
    bool active;
};

// Masks a slot's longest match; spaces inside it stay.
void MaskMatch(char16_t* text, const char16_t* norm, const Slot& slot) {
    if (slot.matchEnd == NO_MATCH)
        return;
    // Looks at the copy, so "f.u.c.k" becomes "-.-.-.-" with its dots kept. The copy is not
    // changed, and overlapping slots still see the original characters.
    for (unsigned q = slot.start; q < slot.matchEnd; ++q)
        if (norm[q] != u' ')
            text[q] = u'-';
}

void FilterNormalised(char16_t* text, const char16_t* norm, unsigned len, unsigned levelIndex) {
    ASSERTMSG(levelIndex < CONST_FILTER_LEVELS, "filterLevelIndex < marrsize(FilterRec, level)");
    const std::vector<FilterRec>& nodes = s_filter.nodes;
    Slot slots[FILTER_SLOTS] = {};
    unsigned next = 0;
    bool wordStart = true;
    // Includes the terminator: 0 occurs in no word, so slots still active at the end fail there
    // and get their matches masked.
    for (unsigned p = 0; p <= len; ++p) {
        const char16_t ch = norm[p];
        // Skipped before any slot moves, so a candidate survives the gap and "fu ck" walks the
        // same nodes as "fuck".
        if (ch == u' ') {
            wordStart = true;
            continue;
        }
        // The ring is full when a word runs longer than it: the oldest slot is reused, and a
        // match it already holds is masked first rather than dropped.
        if (slots[next].active)
            MaskMatch(text, norm, slots[next]);
        // The new slot starts at the roots and takes part in the loop below with this same
        // character.
        slots[next] = {p, NO_MATCH, 0, s_filter.rootCount, wordStart, true};
        next = (next + 1) % FILTER_SLOTS;
        wordStart = false;

        for (Slot& slot : slots) {
            if (!slot.active)
                continue;
            const FilterRec* node = FindChild(nodes, slot.first, slot.count, ch);
            if (!node) {
                // Masking waits until the walk fails, so a longer word can still replace a shorter
                // match in matchEnd.
                MaskMatch(text, norm, slot);
                slot.active = false;
                continue;
            }
            slot.first = node->firstChild;
            slot.count = node->childCount;
            uint8_t action = node->level[levelIndex];
            // Actions are narrowed in steps. For "bastard!" at level 1 the "!" reads as a space,
            // so 4 becomes 3, then 1 at the word start, and matchEnd is 7. In "bastards" the "s"
            // turns 4 into 0.
            if (action == FILTER_ACTION_WHOLE_WORD) {
                const char16_t after = p < len ? norm[p + 1] : 0;
                action =
                    (after == 0 || after == u' ') ? FILTER_ACTION_WORD_START : FILTER_ACTION_NONE;
            }
            if (action == FILTER_ACTION_WORD_START)
                action = slot.wordStart ? FILTER_ACTION_ANYWHERE : FILTER_ACTION_NONE;
            if (action == FILTER_ACTION_ANYWHERE) {
                // The walk ignored spaces, so they are looked for here. If one is found, an
                // earlier and shorter match stays in force.
                bool spaced = false;
                for (unsigned q = slot.start; q <= p && !spaced; ++q)
                    spaced = norm[q] == u' ';
                if (!spaced)
                    slot.matchEnd = p + 1;
            } else if (action == FILTER_ACTION_SPACED) {
                slot.matchEnd = p + 1;
            }
        }
    }
}

// File reading -------------------------------------------------------------------------------

bool DecodeText(const uint8_t* data, size_t bytes, std::u16string* out, unsigned* line) {
    *line = 1;
    out->clear();
    if (bytes >= 2 && data[0] == 0xFF && data[1] == 0xFE) {
        if (bytes % 2)
            return false;
        for (size_t i = 2; i < bytes; i += 2) {
            const char16_t ch = static_cast<char16_t>(data[i] | (data[i + 1] << 8));
            if (!ch || (ch >= 0xD800 && ch <= 0xDFFF))
                return false;
            if (ch == u'\n')
                ++*line;
            out->push_back(ch);
        }
        return true;
    }
    size_t i = 0;
    // Without the skip the mark would become the first character of the first line and hide a
    // section header.
    if (bytes >= 3 && data[0] == 0xEF && data[1] == 0xBB && data[2] == 0xBF)
        i = 3;
    while (i < bytes) {
        const uint8_t b = data[i];
        uint32_t cp;
        size_t extra;
        // The smallest value that needs this many bytes. C0 AF decodes to 0x2F, below 0x80, and is
        // refused as overlong.
        uint32_t minimum;
        if (b < 0x80) {
            cp = b;
            extra = 0;
            minimum = 0;
        } else if ((b & 0xE0) == 0xC0) {
            cp = b & 0x1F;
            extra = 1;
            minimum = 0x80;
        } else if ((b & 0xF0) == 0xE0) {
            cp = b & 0x0F;
            extra = 2;
            minimum = 0x800;
        } else {
            return false; // four-byte forms lie past U+FFFF
        }
        // i is below bytes, so the subtraction cannot wrap; this catches a sequence cut off by the
        // end of the data.
        if (extra > bytes - i - 1)
            return false;
        // Each step adds six bits: E3 81 B0 gives 0x3, then 0xC1, then 0x3070.
        for (size_t k = 1; k <= extra; ++k) {
            if ((data[i + k] & 0xC0) != 0x80)
                return false;
            cp = (cp << 6) | (data[i + k] & 0x3F);
        }
        if (!cp || cp < minimum || (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        if (cp == u'\n')
            ++*line;
        out->push_back(static_cast<char16_t>(cp));
        i += extra + 1;
    }
    return true;
}

// The carriage return is included so that lines ending in CR LF parse like those ending in LF.
bool IsBlank(char16_t ch) {
    return ch == u' ' || ch == u'\t' || ch == u'\r';
}

std::u16string Trim(const std::u16string& s) {
    size_t b = 0;
    size_t e = s.size();
    while (b < e && IsBlank(s[b]))
        ++b;
    while (e > b && IsBlank(s[e - 1]))
        --e;
    return s.substr(b, e - b);
}

// Blank, comment and header lines succeed without adding a word. An entry is added only after its
// last check, so an error leaves words as it was.
EConstFilterError ParseLine(const std::u16string& raw, std::vector<FilterWord>* words) {
    const std::u16string line = Trim(raw);
    if (line.empty() || line[0] == u';' || line[0] == u'#')
        return CONST_FILTER_OK;
    if (line[0] == u'[') {
        if (line.back() != u']')
            return CONST_FILTER_ERR_SECTION;
        // The line begins with "[" and ends with "]", so it has at least two characters and the
        // length cannot wrap. The header is checked but not required before entries.
        const std::u16string name = Trim(line.substr(1, line.size() - 2));
        if (StrCmpI(name.c_str(), u"ChatFilter") != 0)
            return CONST_FILTER_ERR_SECTION;
        return CONST_FILTER_OK;
    }
    const size_t eq = line.find(u'=');
    if (eq == std::u16string::npos)
        return CONST_FILTER_ERR_SYNTAX;
    const std::u16string key = Trim(line.substr(0, eq));
    if (key.empty() || key.size() > CONST_FILTER_MAX_WORD_CHARS)
        return CONST_FILTER_ERR_WORD;
    FilterWord w;
    for (char16_t ch : key) {
        const char16_t n = ConstFilterNormalize(ch);
        // Spaces never reach the trie, so a word holding one could never match.
        if (n == u' ' || n == 0)
            return CONST_FILTER_ERR_WORD;
        w.word.push_back(n);
    }
    const std::u16string values = line.substr(eq + 1);
    unsigned count = 0;
    size_t pos = 0;
    while (true) {
        const size_t comma = values.find(u',', pos);
        const std::u16string v = Trim(
            values.substr(pos, comma == std::u16string::npos ? std::u16string::npos : comma - pos));
        // The count is tested first, which keeps a fourth value from being written past w.level.
        // The size test refuses both "1,,2" and "12".
        if (count >= CONST_FILTER_LEVELS || v.size() != 1 || v[0] < u'0' || v[0] > u'4')
            return CONST_FILTER_ERR_ACTION;
        w.level[count++] = static_cast<uint8_t>(v[0] - u'0');
        if (comma == std::u16string::npos)
            break;
        pos = comma + 1;
    }
    if (count != CONST_FILTER_LEVELS)
        return CONST_FILTER_ERR_ACTION;
    words->push_back(w);
    return CONST_FILTER_OK;
}

ConstFilterLoadResult Fail(EConstFilterError error, unsigned line) {
    LogMsg(LOG_ERROR, "Chat filter list not loaded: %s (line %u)", ConstFilterErrorText(error),
           line);
    return {error, line, 0};
}

} // namespace

// Gives exactly one character for one, which keeps text and copy aligned. File words and chat text
// both pass through it, so they meet in the same form.
char16_t ConstFilterNormalize(char16_t ch) {
    // Comes first so that the result still passes the ASCII rules: U+FF21 becomes "A" and then
    // "a", U+FF01 becomes "!" and then a space.
    if (ch >= 0xFF01 && ch <= 0xFF5E)
        ch = static_cast<char16_t>(ch - 0xFEE0);
    if (ch >= u'A' && ch <= u'Z')
        return static_cast<char16_t>(ch + 0x20);
    if (ch <= 0xFF) {
        if ((ch >= 0x20 && ch <= 0x2F) || (ch >= 0x3A && ch <= 0x40) ||
            (ch >= 0x5B && ch <= 0x60) || (ch >= 0x7B && ch <= 0xBF))
            return u' ';
        return ch;
    }
    if ((ch >= 0x3000 && ch <= 0x301F) || (ch >= 0x2010 && ch <= 0x2670) ||
        (ch >= 0xFF61 && ch <= 0xFF65))
        return u' ';
    if (ch >= 0x30A1 && ch <= 0x30F6)
        return static_cast<char16_t>(ch - 0x60);
    // U+FF71 is entry 11 of the table, U+3042, the same result as for full-width U+30A2.
    if (ch >= 0xFF66 && ch <= 0xFF9F)
        return s_halfWidthKana[ch - 0xFF66];
    return ch;
}

void ConstFilterChatText(char16_t* text, unsigned level) {
    ASSERTMSG(text, "text");
    if (level == 0 || level > CONST_FILTER_LEVELS)
        return;
    const unsigned len = StrLen(text);
    // Chat lines are short; a longer text gets its copy from the heap, never a stack of
    // unbounded size.
    char16_t stackCopy[FILTER_STACK_CHARS];
    char16_t* norm =
        len < FILTER_STACK_CHARS
            ? stackCopy
            : static_cast<char16_t*>(MemAlloc((size_t(len) + 1) * sizeof(char16_t), 0, MEM_HERE));
    for (unsigned i = 0; i < len; ++i)
        norm[i] = ConstFilterNormalize(text[i]);
    norm[len] = 0;
    {
        // Held for the whole walk, since a load on another thread could swap the nodes away.
        std::lock_guard<std::mutex> guard(s_filter.lock);
        EnsureBuilt();
        FilterNormalised(text, norm, len, level - 1);
    }
    if (norm != stackCopy)
        MemFree(norm);
}

ConstFilterLoadResult ConstFilterLoad(const void* data, size_t bytes) {
    if (bytes > CONST_FILTER_MAX_FILE_BYTES)
        return Fail(CONST_FILTER_ERR_TOO_LARGE, 0);
    std::u16string text;
    unsigned line = 0;
    if (bytes && !DecodeText(static_cast<const uint8_t*>(data), bytes, &text, &line))
        return Fail(CONST_FILTER_ERR_ENCODING, line);

    std::vector<FilterWord> words;
    size_t pos = 0;
    line = 0;
    // The bound includes text.size(), so empty text, or the rest after a final newline, is parsed
    // as one blank line.
    while (pos <= text.size()) {
        ++line;
        size_t end = text.find(u'\n', pos);
        if (end == std::u16string::npos)
            end = text.size();
        const EConstFilterError error = ParseLine(text.substr(pos, end - pos), &words);
        if (error != CONST_FILTER_OK)
            return Fail(error, line);
        pos = end + 1;
    }

    std::vector<FilterRec> nodes;
    uint16_t rootCount = 0;
    if (!BuildTrie(&words, &nodes, &rootCount))
        return Fail(CONST_FILTER_ERR_TOO_MANY, 0);
    std::lock_guard<std::mutex> guard(s_filter.lock);
    // Only the swap happens under the lock. The old nodes are now in the local vector, declared
    // before the guard, so they are freed after the lock is released.
    s_filter.nodes.swap(nodes);
    s_filter.rootCount = rootCount;
    s_filter.built = true;
    return {CONST_FILTER_OK, 0, static_cast<unsigned>(words.size())};
}

ConstFilterLoadResult ConstFilterLoadFile(const char* path) {
    ASSERTMSG(path, "path");
    FILE* file = std::fopen(path, "rb");
    if (!file)
        return Fail(CONST_FILTER_ERR_OPEN, 0);
    // Read one byte past the limit to see a file that is too large without trusting its size.
    std::vector<uint8_t> data(CONST_FILTER_MAX_FILE_BYTES + 1);
    const size_t bytes = std::fread(data.data(), 1, data.size(), file);
    // Must be read before fclose, which ends the life of the stream.
    const bool readError = std::ferror(file) != 0;
    std::fclose(file);
    if (readError)
        return Fail(CONST_FILTER_ERR_OPEN, 0);
    return ConstFilterLoad(data.data(), bytes);
}

// Rebuilds the nodes on each call, even when the built-in list is already in use.
void ConstFilterUseBuiltIn() {
    std::lock_guard<std::mutex> guard(s_filter.lock);
    BuildBuiltIn(&s_filter.nodes, &s_filter.rootCount);
    s_filter.built = true;
}

// Returns string literals, so the caller has nothing to free.
const char* ConstFilterErrorText(EConstFilterError error) {
    switch (error) {
    case CONST_FILTER_OK:
        return "no error";
    case CONST_FILTER_ERR_OPEN:
        return "the file could not be read";
    case CONST_FILTER_ERR_TOO_LARGE:
        return "the file is too large";
    case CONST_FILTER_ERR_ENCODING:
        return "the text is not valid UTF-8 or UTF-16";
    case CONST_FILTER_ERR_SECTION:
        return "unknown section";
    case CONST_FILTER_ERR_SYNTAX:
        return "a line without \"=\"";
    case CONST_FILTER_ERR_WORD:
        return "an empty, too long or unmatchable word";
    case CONST_FILTER_ERR_ACTION:
        return "actions must be three values of 0 to 4";
    case CONST_FILTER_ERR_TOO_MANY:
        return "too many words";
    }
    return "unknown error";
}
