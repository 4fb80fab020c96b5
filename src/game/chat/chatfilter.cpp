/*
 * Filters chat text in place: a suppressing entry empties the whole text, a censoring one
 * overwrites the matched characters with '-'. ChatFilterText runs the constant filter first, then
 * the lists of the user's file, then those of the archive file when the level is not zero. Each
 * file is read into two packed lists, which ChatFilterWordsBuild turns into an Aho-Corasick
 * automaton, so matching need not search for each key in turn. The entries found are then applied
 * in list order. Loaded words stay in one static record until ChatFilterReset or a reload of the
 * user's file.
 */
#include "game/chat/chatfilter.h"

#include <algorithm>
#include <vector>

#include "os/install/install.h"
#include "os/path.h"
#include "base/rtl/array.h"
#include "base/rtl/err.h"
#include "base/rtl/log.h"
#include "base/rtl/str.h"
#include "base/util/file.h"
#include "base/util/profile.h"
#include "net/chatfilter/constfilter.h"
#include "game/chat/chat.h"
#include "net/cli/gcauth.h"

namespace {

constexpr char16_t CHAT_FILTER_WORD = u'w';
constexpr char16_t CHAT_FILTER_ANYWHERE = u'a';

struct ChatFilterState {
    ChatFilterWords userCensor;
    ChatFilterWords userSuppress;
    bool userLoaded = false;
    uint32_t checkedAt = 0;
    uint64_t userBytes = 0;
    ChatFilterWords archiveCensor;
    ChatFilterWords archiveSuppress;
    bool archiveLoaded = false;
};
ChatFilterState s_chatFilter;

// The terminator counts as a boundary, so a key at the end of the text qualifies; '-' counts too,
// so characters already censored do not block a neighbour.
bool ChatFilterIsBoundary(char16_t ch) {
    switch (ch) {
    case 0:
    case u' ':
    case u'"':
    case u',':
    case u'-':
    case u'.':
    case u':':
    case u';':
    case u'<':
    case u'>':
        return true;
    default:
        return false;
    }
}

constexpr uint32_t CHAT_FILTER_NO_NODE = UINT32_MAX;

// Keys and texts compare with the case of A-Z folded, and nothing else.
char16_t ChatFilterFold(char16_t ch) {
    return ch >= u'A' && ch <= u'Z' ? char16_t(ch - u'A' + u'a') : ch;
}

// Binary search, so a node's edges have to be contiguous and sorted by character;
// ChatFilterWordsBuild sees to both.
uint32_t ChatFilterStep(const ChatFilterWords& words, uint32_t node, char16_t ch) {
    const ChatFilterWordsNode& n = words.nodes.Ptr()[node];
    const ChatFilterWordsEdge* first = words.edges.Ptr() + n.firstEdge;
    const ChatFilterWordsEdge* last = first + n.edgeCount;
    const ChatFilterWordsEdge* at = std::lower_bound(
        first, last, ch, [](const ChatFilterWordsEdge& e, char16_t c) { return e.ch < c; });
    return at != last && at->ch == ch ? at->node : CHAT_FILTER_NO_NODE;
}

// A packed list is a run of entries, each a scope character, the key and a zero, closed by one
// more zero.
void ChatFilterEndList(CArray<char16_t>* list) {
    list->Add(0);
}

// The size of the user's file, false when it cannot be found.
bool ChatFilterUserFileSize(const char16_t* path, uint64_t* bytes) {
    CArray<PathFoundFile> found;
    PathFindFiles(&found, path, PATH_FIND_FILES);
    for (const PathFoundFile& entry : found) {
        if (!StrCmp(entry.path, path)) {
            *bytes = entry.size;
            return true;
        }
    }
    return false;
}

// Both lists of a word-list file, ready for matching.
void ChatFilterLoadWords(const char16_t* path, ChatFilterWords* censor, ChatFilterWords* suppress,
                         bool logFailure) {
    CArray<char16_t> censorList, suppressList;
    ChatFilterLoadList(path, &censorList, &suppressList, logFailure);
    ChatFilterWordsBuild(censorList, censor);
    ChatFilterWordsBuild(suppressList, suppress);
}

void ChatFilterCheckUserFile() {
    const uint32_t now = ChatGetProcs().clockMs();
    // Before the first load every call looks for the file; afterwards the interval applies.
    // Unsigned subtraction survives a wrap of the clock: 0x10 - 0xFFFFFFF0 is 32 ms.
    if (s_chatFilter.userLoaded && now - s_chatFilter.checkedAt < CHAT_FILTER_CHECK_MS)
        return;
    s_chatFilter.checkedAt = now;
    char16_t userData[PATH_MAX_CHARS], path[PATH_MAX_CHARS];
    InstallGetUserDataPath(userData, PATH_MAX_CHARS);
    if (!userData[0])
        return;
    const unsigned length = StrLen(userData);
    StrPrintf(path, PATH_MAX_CHARS,
              length && PathIsSlash(userData[length - 1]) ? u"%sChatFilter.ini"
                                                          : u"%s/ChatFilter.ini",
              userData);
    uint64_t bytes = 0;
    // When the file is gone, words loaded earlier stay in force.
    if (!ChatFilterUserFileSize(path, &bytes))
        return;
    if (s_chatFilter.userLoaded && bytes <= s_chatFilter.userBytes)
        return;
    s_chatFilter.userBytes = bytes;
    ChatFilterLoadWords(path, &s_chatFilter.userCensor, &s_chatFilter.userSuppress, false);
    s_chatFilter.userLoaded = true;
}

// Suppression goes first and sees the text before this pair's censoring; true means the text is
// now empty and nothing more needs to run.
bool ChatFilterApply(char16_t* text, const ChatFilterWords& censor,
                     const ChatFilterWords& suppress) {
    if (ChatFilterMatch(text, suppress, true))
        return true;
    ChatFilterMatch(text, censor, false);
    return false;
}

} // namespace

bool ChatFilterLoadList(const char16_t* path, CArray<char16_t>* censor, CArray<char16_t>* suppress,
                        bool logFailure) {
    HProfile profile = ProfileCreate();
    bool loaded = false;
    if (!ProfileAddFile(profile, path)) {
        if (logFailure)
            LogMsg(LOG_INFO, "Failed to load message of the day file.");
    } else {
        loaded = true;
        HProfKeyEnum keys = ProfileEnumKeys(profile, u"ChatFilter");
        while (const char16_t* key = ProfileEnumKeysNext(keys)) {
            if (!key[0])
                continue;
            // Field 0 is the action and defaults to censoring; field 1 is the scope. A key with
            // another action is skipped, while a scope other than Word means anywhere.
            const char16_t* action = ProfileGetString(profile, u"ChatFilter", key, u"Censor", 0);
            const char16_t* scope = ProfileGetString(profile, u"ChatFilter", key, u"", 1);
            CArray<char16_t>* list = nullptr;
            if (!StrCmpI(action, u"Censor"))
                list = censor;
            else if (!StrCmpI(action, u"Suppress"))
                list = suppress;
            if (!list)
                continue;
            // The key bad with scope Word is stored as w, b, a, d, 0.
            list->Add(StrCmpI(scope, u"Word") ? CHAT_FILTER_ANYWHERE : CHAT_FILTER_WORD);
            list->AddArray(key, StrLen(key) + 1);
        }
        HandleClose(keys);
    }
    HandleClose(profile);
    ChatFilterEndList(censor);
    ChatFilterEndList(suppress);
    return loaded;
}

void ChatFilterWordsBuild(const CArray<char16_t>& list, ChatFilterWords* words) {
    words->keys.Clear();
    words->entries.Clear();
    words->nodes.Clear();
    words->edges.Clear();
    words->nodeEntries.Clear();
    words->dashEntries.Clear();

    // The trie of the folded keys, children kept sorted while it grows.
    struct BuildNode {
        std::vector<ChatFilterWordsEdge> children;
        std::vector<uint32_t> entries;
    };
    std::vector<BuildNode> trie(1);
    const char16_t* entry = list.Ptr();
    const char16_t* end = list.End();
    while (entry && entry < end && *entry) {
        const bool word = *entry == CHAT_FILTER_WORD;
        const char16_t* key = entry + 1;
        const char16_t* keyEnd = key;
        while (keyEnd < end && *keyEnd)
            ++keyEnd;
        if (keyEnd == end)
            break; // an unterminated last entry: nothing of it is read
        entry = keyEnd + 1;
        const uint32_t keyChars = uint32_t(keyEnd - key);
        if (!keyChars)
            continue;
        // The index is the entry's place among those kept from the list; ChatFilterMatch sorts by
        // it to restore list order.
        const uint32_t index = words->entries.Count();
        words->entries.Add({words->keys.Count(), keyChars, word});
        words->keys.AddArray(key, keyChars + 1);
        uint32_t node = 0;
        bool dash = false;
        for (const char16_t* k = key; k < keyEnd; ++k) {
            const char16_t ch = ChatFilterFold(*k);
            dash |= ch == u'-';
            std::vector<ChatFilterWordsEdge>& children = trie[node].children;
            auto at =
                std::lower_bound(children.begin(), children.end(), ch,
                                 [](const ChatFilterWordsEdge& e, char16_t c) { return e.ch < c; });
            if (at == children.end() || at->ch != ch) {
                const uint32_t child = uint32_t(trie.size());
                // Insert before the trie grows: children refers into trie, and emplace_back may
                // move the nodes, after which neither children nor at is usable.
                children.insert(at, {ch, child});
                trie.emplace_back();
                node = child;
            } else {
                node = at->node;
            }
        }
        trie[node].entries.push_back(index);
        // Dashes written by censoring can create such a key in the text, so these entries are
        // tried on every match.
        if (dash)
            words->dashEntries.Add(index);
    }

    // Flattened, then the fail and report links breadth first, as a node's links come from
    // shallower nodes'.
    ChatFilterWordsNode* nodes = words->nodes.Extend(uint32_t(trie.size()));
    // All edges must be in place before the link pass below, because ChatFilterStep searches them.
    for (uint32_t n = 0; n < trie.size(); ++n) {
        nodes[n] = {};
        nodes[n].firstEdge = words->edges.Count();
        nodes[n].edgeCount = uint32_t(trie[n].children.size());
        nodes[n].firstEntry = words->nodeEntries.Count();
        nodes[n].entryCount = uint32_t(trie[n].entries.size());
        words->edges.AddArray(trie[n].children.data(), uint32_t(trie[n].children.size()));
        words->nodeEntries.AddArray(trie[n].entries.data(), uint32_t(trie[n].entries.size()));
    }
    std::vector<uint32_t> queue;
    queue.reserve(trie.size());
    // Nodes of depth one keep the root as their fail link; a lookup from the root would lead them
    // to themselves.
    for (const ChatFilterWordsEdge& e : trie[0].children)
        queue.push_back(e.node);
    for (size_t head = 0; head < queue.size(); ++head) {
        const uint32_t parent = queue[head];
        for (const ChatFilterWordsEdge& e : trie[parent].children) {
            // A fail link leads to the longest proper suffix that is also in the trie. With keys
            // she and he, the node for sh fails to h, and she fails to he; he ends an entry, so it
            // becomes the report link of she.
            uint32_t fail = nodes[parent].fail;
            uint32_t next;
            while ((next = ChatFilterStep(*words, fail, e.ch)) == CHAT_FILTER_NO_NODE && fail)
                fail = nodes[fail].fail;
            nodes[e.node].fail = next == CHAT_FILTER_NO_NODE ? 0 : next;
            const ChatFilterWordsNode& f = nodes[nodes[e.node].fail];
            nodes[e.node].report = f.entryCount ? nodes[e.node].fail : f.report;
            queue.push_back(e.node);
        }
    }
}

bool ChatFilterMatch(char16_t* text, const ChatFilterWords& words, bool suppress) {
    if (!words.entries.Count())
        return false;
    // One pass finds every entry that occurs in the text. Censoring only writes '-', so no
    // other entry can occur later on except one that holds a '-'.
    const ChatFilterWordsNode* nodes = words.nodes.Ptr();
    std::vector<uint32_t> found;
    uint32_t node = 0;
    for (const char16_t* p = text; *p; ++p) {
        const char16_t ch = ChatFilterFold(*p);
        uint32_t next;
        while ((next = ChatFilterStep(words, node, ch)) == CHAT_FILTER_NO_NODE && node)
            node = nodes[node].fail;
        node = next == CHAT_FILTER_NO_NODE ? 0 : next;
        // The report chain yields the keys ending at the same character: in the text she both she
        // and he are found. Node 0 can end the chain because empty keys are never added, so the
        // root holds no entry.
        for (uint32_t r = nodes[node].entryCount ? node : nodes[node].report; r;
             r = nodes[r].report)
            found.push_back(r);
    }
    std::sort(found.begin(), found.end());
    found.erase(std::unique(found.begin(), found.end()), found.end());
    std::vector<uint32_t> candidates(words.dashEntries.begin(), words.dashEntries.end());
    for (uint32_t n : found)
        candidates.insert(candidates.end(), words.nodeEntries.Ptr() + nodes[n].firstEntry,
                          words.nodeEntries.Ptr() + nodes[n].firstEntry + nodes[n].entryCount);
    // Sorting the indices restores list order and lets unique drop a dash entry that was found in
    // the text as well.
    std::sort(candidates.begin(), candidates.end());
    candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());

    // The candidates in list order, each against the text as the entries before it left it.
    for (uint32_t index : candidates) {
        const ChatFilterWordsEntry& entry = words.entries.Ptr()[index];
        const char16_t* key = words.keys.Ptr() + entry.keyAt;
        char16_t* at = StrStrI(text, key);
        // An entry before this one may have overwritten the match: after bad, the text badge is
        // ---ge and the key badge no longer occurs.
        if (!at)
            continue;
        // at[-1] is read only past the first character, and at[keyChars] is at worst the
        // terminator.
        if (entry.word && ((at != text && !ChatFilterIsBoundary(at[-1])) ||
                           !ChatFilterIsBoundary(at[entry.keyChars])))
            continue;
        if (suppress) {
            text[0] = 0;
            return true;
        }
        // One dash per character, so the length never changes and the buffer needs no extra room.
        for (uint32_t i = 0; i < entry.keyChars; ++i)
            at[i] = u'-';
    }
    return false;
}

void ChatFilterText(char16_t* text, uint32_t level) {
    ASSERTMSG(text, "text");
    ConstFilterChatText(text, level);
    ChatFilterCheckUserFile();
    if (s_chatFilter.userLoaded &&
        ChatFilterApply(text, s_chatFilter.userCensor, s_chatFilter.userSuppress))
        return;
    if (!level)
        return;
    // The archive is read once until a reset, and archiveLoaded is set even if reading fails, so
    // the failure is not logged for each message.
    if (!s_chatFilter.archiveLoaded && !GcGetChatFilterValue()) {
        char16_t path[FILE_ID_PATH_CHARS];
        FileIdToPath(CHAT_FILTER_ARCHIVE_FILE_ID, path);
        ChatFilterLoadWords(path, &s_chatFilter.archiveCensor, &s_chatFilter.archiveSuppress, true);
        s_chatFilter.archiveLoaded = true;
    }
    if (s_chatFilter.archiveLoaded && !GcGetChatFilterValue())
        ChatFilterApply(text, s_chatFilter.archiveCensor, s_chatFilter.archiveSuppress);
}

// An empty array has no entries to build, so each word list ends up with only a root and matches
// nothing.
void ChatFilterReset() {
    const CArray<char16_t> none;
    ChatFilterWordsBuild(none, &s_chatFilter.userCensor);
    ChatFilterWordsBuild(none, &s_chatFilter.userSuppress);
    // checkedAt can stay as it is: with userLoaded false the next call looks for the file
    // regardless.
    s_chatFilter.userLoaded = false;
    s_chatFilter.userBytes = 0;
    ChatFilterWordsBuild(none, &s_chatFilter.archiveCensor);
    ChatFilterWordsBuild(none, &s_chatFilter.archiveSuppress);
    s_chatFilter.archiveLoaded = false;
}
