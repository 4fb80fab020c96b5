#include "game/chat/chatfilter.h"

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
    CArray<char16_t> userCensor;
    CArray<char16_t> userSuppress;
    bool userLoaded = false;
    uint32_t checkedAt = 0;
    uint64_t userBytes = 0;
    CArray<char16_t> archiveCensor;
    CArray<char16_t> archiveSuppress;
    bool archiveLoaded = false;
};
ChatFilterState s_chatFilter;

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

void ChatFilterCheckUserFile() {
    const uint32_t now = ChatGetProcs().clockMs();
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
    if (!ChatFilterUserFileSize(path, &bytes))
        return;
    if (s_chatFilter.userLoaded && bytes <= s_chatFilter.userBytes)
        return;
    s_chatFilter.userBytes = bytes;
    s_chatFilter.userCensor.Clear();
    s_chatFilter.userSuppress.Clear();
    ChatFilterLoadList(path, &s_chatFilter.userCensor, &s_chatFilter.userSuppress, false);
    s_chatFilter.userLoaded = true;
}

bool ChatFilterApply(char16_t* text, const CArray<char16_t>& censor,
                     const CArray<char16_t>& suppress) {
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
            const char16_t* action = ProfileGetString(profile, u"ChatFilter", key, u"Censor", 0);
            const char16_t* scope = ProfileGetString(profile, u"ChatFilter", key, u"", 1);
            CArray<char16_t>* list = nullptr;
            if (!StrCmpI(action, u"Censor"))
                list = censor;
            else if (!StrCmpI(action, u"Suppress"))
                list = suppress;
            if (!list)
                continue;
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

bool ChatFilterMatch(char16_t* text, const CArray<char16_t>& list, bool suppress) {
    const char16_t* entry = list.Ptr();
    const char16_t* end = list.End();
    while (entry && entry < end && *entry) {
        const bool word = *entry == CHAT_FILTER_WORD;
        const char16_t* key = entry + 1;
        const unsigned keyChars = StrLen(key);
        entry = key + keyChars + 1;
        if (!keyChars)
            continue;
        char16_t* found = StrStrI(text, key);
        if (!found)
            continue;
        if (word && ((found != text && !ChatFilterIsBoundary(found[-1])) ||
                     !ChatFilterIsBoundary(found[keyChars])))
            continue;
        if (suppress) {
            text[0] = 0;
            return true;
        }
        for (unsigned i = 0; i < keyChars; ++i)
            found[i] = u'-';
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
    if (!s_chatFilter.archiveLoaded && !GcGetChatFilterValue()) {
        char16_t path[FILE_ID_PATH_CHARS];
        FileIdToPath(CHAT_FILTER_ARCHIVE_FILE_ID, path);
        s_chatFilter.archiveCensor.Clear();
        s_chatFilter.archiveSuppress.Clear();
        ChatFilterLoadList(path, &s_chatFilter.archiveCensor, &s_chatFilter.archiveSuppress, true);
        s_chatFilter.archiveLoaded = true;
    }
    if (s_chatFilter.archiveLoaded && !GcGetChatFilterValue())
        ChatFilterApply(text, s_chatFilter.archiveCensor, s_chatFilter.archiveSuppress);
}

void ChatFilterReset() {
    s_chatFilter.userCensor.Clear();
    s_chatFilter.userSuppress.Clear();
    s_chatFilter.userLoaded = false;
    s_chatFilter.userBytes = 0;
    s_chatFilter.archiveCensor.Clear();
    s_chatFilter.archiveSuppress.Clear();
    s_chatFilter.archiveLoaded = false;
}
