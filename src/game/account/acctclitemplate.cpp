// The local template store: one text file per template below "Templates/Skills" and
// "Templates/Equipment" of the user's data folder. Names given by the player or found on disk
// are cleaned so that no template file can lie outside those folders.
#include "os/install/install.h"
#include "os/path.h"
#include "base/rtl/err.h"
#include "base/rtl/log.h"
#include "base/rtl/str.h"
#include "base/util/bitstream.h"
#include "base/util/file.h"
#include "game/account/acctcli.h"
#include "game/account/acctcli_local.h"
#include "game/account/acctconst.h"
#include "game/svc/svc.h"

#include <cstring>

namespace {

const char16_t* const s_directory[ACCOUNT_TEMPLATE_TYPES] = {u"Templates/Skills",
                                                             u"Templates/Equipment"};

void TmplBroadcast(uint32_t msg, uint32_t value) {
    SvcPostUiValue(msg, value);
}

// Characters listed here are left out of a name instead of making it fail. Dropping the dot makes
// a ".." part impossible, and dropping the slash means a caller with slashes must turn them into
// backslashes first. The backslash is kept because it separates folders.
bool TmplIsDropped(char16_t ch) {
    if (ch < 32)
        return true;
    switch (ch) {
    case u'.':
    case u'*':
    case u':':
    case u'/':
    case u'<':
    case u'>':
    case u'|':
    case u'"':
    case u'?':
        return true;
    default:
        return false;
    }
}

// Names the Windows file system keeps for devices; refused so that a template file saved here
// can be copied to any system.
bool TmplIsDeviceName(const char16_t* part, unsigned chars) {
    static const char16_t* const s_devices[] = {u"CON", u"PRN", u"AUX", u"NUL"};
    // The length has to match as well, so "con" is refused while "Console" passes the three-letter
    // comparison.
    for (const char16_t* device : s_devices)
        if (chars == 3 && !StrCmpI(part, device, 3))
            return true;
    // Covers COM1 to COM9 and LPT1 to LPT9 in either case; the length test comes first, so the
    // fourth character is read only when the part has one.
    if (chars == 4 && (!StrCmpI(part, u"COM", 3) || !StrCmpI(part, u"LPT", 3)) && part[3] >= u'1' &&
        part[3] <= u'9')
        return true;
    return false;
}

// Every part between backslashes must be a plain name.
bool TmplPartsAreSafe(const char16_t* name) {
    const char16_t* part = name;
    for (;;) {
        const char16_t* end = part;
        while (*end && *end != u'\\')
            ++end;
        const unsigned chars = unsigned(end - part);
        // An empty part comes from a leading, trailing or doubled backslash. A device name is
        // refused in any position, so "Builds\nul" fails as a whole.
        if (!chars || TmplIsDeviceName(part, chars))
            return false;
        if (!*end)
            return true;
        part = end + 1;
    }
}

// Slot 0 and freed slots hold null, so id 0 and the ids of removed records fail here too.
bool TmplValidate(const AccountTemplateIds& ids, uint32_t id) {
    return id < ids.records.Count() && ids.records[id];
}

// Puts the record in a freed slot or a new one at the end. Other records keep their slots, so ids
// already handed out stay good.
uint32_t TmplNewId(AccountTemplateIds& ids, AccountTemplateRecord* record) {
    uint32_t id;
    if (ids.freeIds.Count()) {
        id = ids.freeIds.Pop();
    } else {
        id = ids.records.Count();
        ids.records.Add(nullptr);
    }
    ids.records[id] = record;
    record->id = id;
    return id;
}

// Deletes the record but leaves its slot in the array, so callers may free ids while they walk the
// array by index.
void TmplFreeId(AccountTemplateIds& ids, uint32_t id) {
    delete ids.records[id];
    ids.records[id] = nullptr;
    ids.freeIds.Add(id);
}

// A linear search that ignores letter case. Free slots are null and have to be skipped.
AccountTemplateRecord* TmplFind(AccountTemplateIds& ids, const char16_t* path, uint32_t store,
                                uint32_t type) {
    for (AccountTemplateRecord* record : ids.records)
        if (record && record->type == type && record->store == store &&
            !StrCmpI(record->path, path))
            return record;
    return nullptr;
}

AccountTemplateRecord* TmplAdd(AccountTemplateIds& ids, const char16_t* path, uint32_t store,
                               uint32_t type) {
    // The braces zero the data, and TmplLoad takes a zero first word to mean that the file has not
    // been read yet. The id table owns the record until TmplFreeId deletes it.
    auto* record = new AccountTemplateRecord{};
    record->store = store;
    record->type = type;
    StrCopy(record->path, path, ACCOUNT_TEMPLATE_NAME_CHARS);
    TmplNewId(ids, record);
    return record;
}

AccountCliContext* TmplContext() {
    AccountCliContext* context = AccountCliGetContext();
    ASSERTMSG(context, "AccountCliGetContext()");
    return context;
}

// Fails when there is no user data path or the result does not fit. The type indexes s_directory
// directly, so callers must pass a valid one.
bool TmplTypeFolder(uint32_t type, char16_t* path, unsigned chars) {
    char16_t userData[PATH_MAX_CHARS];
    InstallGetUserDataPath(userData, PATH_MAX_CHARS);
    if (!userData[0])
        return false;
    const unsigned length = StrLen(userData);
    const bool slash = length && PathIsSlash(userData[length - 1]);
    // A result that reaches the last usable place counts as cut off: with 260 characters of room,
    // at most 258 are accepted.
    return StrPrintf(path, chars, slash ? u"%s%s" : u"%s/%s", userData, s_directory[type]) > 0 &&
           StrLen(path) + 1 < chars;
}

// <user data>/<type folder>/<path>.txt with the backslashes of the path as slashes.
bool TmplFilePath(uint32_t type, const char16_t* relative, char16_t* path, unsigned chars) {
    char16_t folder[PATH_MAX_CHARS];
    if (!TmplTypeFolder(type, folder, PATH_MAX_CHARS))
        return false;
    if (StrPrintf(path, chars, u"%s/%s.txt", folder, relative) <= 0 || StrLen(path) + 1 >= chars)
        return false;
    // Starts behind the folder, so only the template's own part is changed: "Builds\Monk" ends in
    // "Builds/Monk.txt" and the user data path stays as it was.
    for (char16_t* ch = path + StrLen(folder); *ch; ++ch)
        if (*ch == u'\\')
            *ch = u'/';
    return true;
}

bool TmplWriteFile(uint32_t type, const char16_t* name, const CArray<char16_t>& code,
                   bool overwrite) {
    char16_t path[PATH_MAX_CHARS];
    if (!TmplFilePath(type, name, path, PATH_MAX_CHARS))
        return false;
    // A name may contain folders that do not exist yet, so the parents are made before the file is
    // opened.
    if (PathCreateDirectory(path, PATH_CREATE_PARENTS | PATH_CREATE_HAS_FILE) != PATH_CREATE_OK)
        return false;
    // Only renaming turns overwriting off; an existing file then makes the call fail and keeps its
    // content.
    if (!overwrite && OsFileExists(path))
        return false;
    CArray<char> letters;
    // Stops before the last element, the terminator, which does not belong in the file. Adding 1
    // to the index instead of subtracting from the count keeps an empty array from wrapping
    // around.
    for (unsigned index = 0; index + 1 < code.Count(); ++index)
        letters.Add(char(code[index]));
    HFile file = FileOpen(path, FILE_OPEN_WRITE | FILE_OPEN_SET_LENGTH, nullptr);
    if (!file)
        return false;
    FileWrite(file, letters.Ptr(), letters.Count());
    HandleClose(file);
    return true;
}

// The code letters of a template file.
bool TmplReadFile(uint32_t type, const char16_t* name, CArray<uint8_t>* bytes) {
    char16_t path[PATH_MAX_CHARS];
    if (!TmplFilePath(type, name, path, PATH_MAX_CHARS))
        return false;
    HFile file = FileOpen(path, FILE_OPEN_READ, nullptr);
    if (!file)
        return false;
    uint32_t size = 0;
    const void* data = FileLock(file, &size);
    // With no data the length passed is 0, so nothing is read through the null pointer. Decoding
    // has to finish before the unlock, since the letters are read from the locked data.
    AcctTemplateCodeToBitsN(bytes, static_cast<const char*>(data), data ? size : 0);
    FileUnlock(file, const_cast<void*>(data));
    HandleClose(file);
    return true;
}

// Cleans the name, encodes the data, writes the file and only then touches the records, so a
// failed write leaves the list as it was and posts nothing. The data must be the struct that
// belongs to the type, because it is cast without a check.
bool TmplSave(uint32_t type, uint32_t store, const char16_t* name, const void* data,
              uint32_t* error, bool overwrite) {
    ASSERTMSG(store < ACCOUNT_TEMPLATE_STORES, "store < ACCOUNT_TEMPLATE_STORES");
    ASSERTMSG(name, "name");
    ASSERTMSG(error, "error");
    *error = ACCT_TEMPLATE_ERROR_NONE;
    char16_t clean[ACCOUNT_TEMPLATE_NAME_CHARS];
    if (!AccountCliTemplateCleanName(clean, ACCOUNT_TEMPLATE_NAME_CHARS, name)) {
        *error = ACCT_TEMPLATE_ERROR_NAME;
        return false;
    }
    CArray<char16_t> code;
    if (type == ACCOUNT_TEMPLATE_TYPE_EQUIP)
        AcctTemplateEquipToCode(*static_cast<const AccountTemplateDataEquip*>(data), &code);
    else
        AcctTemplateSkillToCode(*static_cast<const AccountTemplateDataSkill*>(data), &code);
    AccountCliContext* context = TmplContext();
    AccountTemplateIds& ids = context->templates.m_templateIdManager;
    // Names that differ only in letter case are one template: write the file under the
    // spelling its record has, or a second file would appear beside it and the record's data
    // would no longer match its own file.
    AccountTemplateRecord* existing = TmplFind(ids, clean, store, type);
    if (!TmplWriteFile(type, existing ? existing->path : clean, code, overwrite)) {
        *error = ACCT_TEMPLATE_ERROR_FILE;
        return false;
    }
    // The record's data is a union, so the type decides how many bytes may be read from the
    // caller's struct.
    const size_t bytes = type == ACCOUNT_TEMPLATE_TYPE_EQUIP ? sizeof(AccountTemplateDataEquip)
                                                             : sizeof(AccountTemplateDataSkill);
    if (AccountTemplateRecord* record = existing) {
        std::memcpy(&record->data, data, bytes);
        // A replaced template keeps its id, so windows that hold the id only need to refresh.
        TmplBroadcast(UI_MSG_ACCOUNT_TEMPLATE_CHANGED, record->id);
    } else {
        record = TmplAdd(ids, clean, store, type);
        std::memcpy(&record->data, data, bytes);
        TmplBroadcast(UI_MSG_ACCOUNT_TEMPLATE_ADDED, record->id);
    }
    return true;
}

// The path of a found entry relative to the type's folder, cleaned; false when it is not
// inside the folder or nothing is left.
bool TmplRelativeName(const char16_t* found, const char16_t* folder, bool dropExtension,
                      char16_t* dest) {
    const unsigned folderChars = StrLen(folder);
    // The slash after the prefix matters: without that test a neighbour such as
    // "Templates/SkillsOld" would pass as lying inside "Templates/Skills".
    if (StrCmp(found, folder, folderChars) || !PathIsSlash(found[folderChars]))
        return false;
    char16_t relative[PATH_MAX_CHARS];
    StrCopy(relative, found + folderChars + 1, PATH_MAX_CHARS);
    // The extension must go before cleaning, which drops dots and would turn "Monk.txt" into
    // "Monktxt".
    if (dropExtension) {
        const unsigned chars = StrLen(relative);
        if (chars >= 4 && !StrCmpI(relative + chars - 4, u".txt"))
            relative[chars - 4] = 0;
    }
    // Cleaning drops slashes, so "Builds/Monk" would run together as "BuildsMonk" if they were not
    // converted first.
    for (char16_t* ch = relative; *ch; ++ch)
        if (*ch == u'/')
            *ch = u'\\';
    return AccountCliTemplateCleanName(dest, ACCOUNT_TEMPLATE_NAME_CHARS, relative);
}

// Walks the records by index, with *id as the cursor: 0 starts the walk, a hit stores its id, and
// the end sets it back to 0. Results come in slot order, not by name.
bool TmplNext(AccountTemplateIds& ids, uint32_t type, const char16_t* filterPath, uint32_t* id,
              bool localOnly) {
    for (uint32_t next = *id + 1; next < ids.records.Count(); ++next) {
        const AccountTemplateRecord* record = ids.records[next];
        if (!record || record->type != type ||
            (localOnly && record->store != ACCOUNT_TEMPLATE_STORE_LOCAL))
            continue;
        // Finds the filter in the path and accepts the record only if no backslash follows the
        // match. With the filter "Builds\", "Builds\Monk" is found, but "Builds\Old\Monk" is left
        // to a walk of its own folder.
        const char16_t* found = StrStrI(record->path, filterPath);
        if (!found || StrChr(found + StrLen(filterPath), u'\\'))
            continue;
        *id = next;
        return true;
    }
    *id = 0;
    return false;
}

// The pointer belongs to the id table and is good until the template is removed or its type is
// unloaded.
AccountTemplateRecord* TmplGetRecord(uint32_t templateId) {
    AccountCliContext* context = TmplContext();
    AccountTemplateIds& ids = context->templates.m_templateIdManager;
    ASSERTMSG(TmplValidate(ids, templateId), "m_templateIdManager.Validate(templateId)");
    return ids.records[templateId];
}

// Reads a template's file on first use and keeps the result in the record, so later calls are
// answered from memory. The caller's struct is zeroed first and stays so on failure.
bool TmplLoad(uint32_t templateId, uint32_t type, void* data, size_t bytes, uint32_t* error) {
    AccountTemplateRecord* record = TmplGetRecord(templateId);
    ASSERTMSG(data, "data");
    ASSERTMSG(error, "error");
    ASSERTMSG(record->type == type, "recordBase->type == type");
    *error = ACCT_TEMPLATE_ERROR_NONE;
    std::memset(data, 0, bytes);
    uint32_t firstWord;
    // The first word serves as the loaded mark for both types. A template whose first word is zero
    // is simply read from its file again.
    std::memcpy(&firstWord, &record->data, 4);
    if (firstWord) {
        std::memcpy(data, &record->data, bytes);
        return true;
    }
    ASSERTMSG(record->store == ACCOUNT_TEMPLATE_STORE_LOCAL,
              "ACCOUNT_TEMPLATE_STORE_LOCAL == record->store");
    CArray<uint8_t> codeBytes;
    if (!TmplReadFile(type, record->path, &codeBytes)) {
        *error = ACCT_TEMPLATE_ERROR_FILE;
        return false;
    }
    CBitReader reader;
    reader.SetSource(codeBytes);
    const bool valid = type == ACCOUNT_TEMPLATE_TYPE_EQUIP
                           ? AcctTemplateReadEquipHeader(&record->data.equip, &reader)
                           : AcctTemplateReadSkillHeader(&record->data.skill, &reader);
    if (!valid) {
        // The reader writes straight into the record, so a failed read may leave part of a
        // template there. Unless it were cleared, the next call could take it for loaded data.
        std::memset(&record->data, 0, sizeof(record->data));
        *error = ACCT_TEMPLATE_ERROR_DATA;
        return false;
    }
    // Skills that are not listed become empty slots in the kept copy, so later loads get the
    // filtered set as well. The file is not changed.
    if (type == ACCOUNT_TEMPLATE_TYPE_SKILL)
        for (uint32_t& skill : record->data.skill.skill)
            if (skill && !AcctConstSkillIsListed(skill))
                skill = 0;
    std::memcpy(data, &record->data, bytes);
    return true;
}

// Frees a type's folders and local templates. Unloading announces every removed template; clearing
// the whole store does it silently.
void TmplDestroyType(AccountTemplateStore* store, uint32_t type, bool post) {
    AccountTemplateIds& folders = store->m_templateDirIdManager;
    for (uint32_t id = 1; id < folders.records.Count(); ++id)
        if (folders.records[id] && folders.records[id]->type == type)
            TmplFreeId(folders, id);
    AccountTemplateIds& templates = store->m_templateIdManager;
    for (uint32_t id = 1; id < templates.records.Count(); ++id) {
        const AccountTemplateRecord* record = templates.records[id];
        if (record && record->type == type && record->store == ACCOUNT_TEMPLATE_STORE_LOCAL) {
            // The record pointer is dead after this line, so the notice below uses the loop's id,
            // which is already free when it is announced.
            TmplFreeId(templates, id);
            if (post)
                TmplBroadcast(UI_MSG_ACCOUNT_TEMPLATE_REMOVED, id);
        }
    }
    // Back to state 0, which lets AccountCliTemplateLoadStore scan the disk again.
    store->m_state[type] = 0;
}

} // namespace

// Builds the name in one pass and then trims its end. For " .My Build? " the leading space and dot
// are skipped, the question mark is dropped and the last space is cut, leaving "My Build". On
// failure dest holds an empty string.
bool AccountCliTemplateCleanName(char16_t* dest, unsigned destChars, const char16_t* name) {
    ASSERTMSG(destChars, "destChars");
    const char16_t* source = name;
    while (*source && *source <= 32)
        ++source;
    while (*source == u'.')
        ++source;
    unsigned length = 0;
    // Two limits apply, the caller's buffer and the size of a record's path, and both leave room
    // for the terminator. A longer name is cut, not refused.
    for (; *source && length + 1 < destChars && length < ACCOUNT_TEMPLATE_NAME_CHARS - 1; ++source)
        if (!TmplIsDropped(*source))
            dest[length++] = *source;
    // Done after the copy because dropped characters can leave a space at the end.
    while (length && dest[length - 1] <= 32)
        --length;
    dest[length] = 0;
    // An empty result skips this check and fails at the end without a log line.
    if (length && !TmplPartsAreSafe(dest)) {
        LogMsg(LOG_INFO, "Template name refused: it names a folder or device");
        dest[0] = 0;
        return false;
    }
    return length != 0;
}

void AccountCliTemplateStoreInit(AccountTemplateStore* store) {
    std::memset(store->m_state, 0, sizeof(store->m_state));
    store->m_templateDirIdManager.records.Add(nullptr);
    // Fills slot 0 in both tables before any record is added, so real ids start at 1 and 0 can
    // stand for the start of a walk.
    store->m_templateIdManager.records.Add(nullptr);
}

void AccountCliTemplateStoreClear(AccountTemplateStore* store) {
    for (uint32_t type = 0; type < ACCOUNT_TEMPLATE_TYPES; ++type)
        TmplDestroyType(store, type, false);
}

// Scans the type's folder for subfolders and text files and makes records from their names alone;
// the contents are read by TmplLoad when a template is first used.
void AccountCliTemplateLoadStore(uint32_t type) {
    ASSERTMSG(type < ACCOUNT_TEMPLATE_TYPES, "type < ACCOUNT_TEMPLATE_TYPES");
    AccountCliContext* context = TmplContext();
    AccountTemplateStore& store = context->templates;
    // Any state but 0 means that a scan is running or done, so a repeated call does nothing and
    // posts no second notice.
    if (store.m_state[type])
        return;
    store.m_state[type] = 1;
    char16_t folder[PATH_MAX_CHARS], pattern[PATH_MAX_CHARS], name[ACCOUNT_TEMPLATE_NAME_CHARS];
    if (TmplTypeFolder(type, folder, PATH_MAX_CHARS)) {
        CArray<PathFoundFile> found;
        StrPrintf(pattern, PATH_MAX_CHARS, u"%s/*", folder);
        PathFindFiles(&found, pattern, PATH_FIND_FOLDERS | PATH_FIND_RECURSE);
        // Cleaning can make two entries equal, and letter case is ignored, so the search keeps a
        // second record with the same name out. The first one found stays.
        for (const PathFoundFile& entry : found)
            if ((entry.kind & PATH_KIND_FOLDER) &&
                TmplRelativeName(entry.path, folder, false, name) &&
                !TmplFind(store.m_templateDirIdManager, name, ACCOUNT_TEMPLATE_STORE_LOCAL, type))
                TmplAdd(store.m_templateDirIdManager, name, ACCOUNT_TEMPLATE_STORE_LOCAL, type);
        found.Clear();
        StrPrintf(pattern, PATH_MAX_CHARS, u"%s/*.txt", folder);
        PathFindFiles(&found, pattern, PATH_FIND_FILES | PATH_FIND_RECURSE);
        for (const PathFoundFile& entry : found)
            if ((entry.kind & PATH_KIND_FILE) && TmplRelativeName(entry.path, folder, true, name) &&
                !TmplFind(store.m_templateIdManager, name, ACCOUNT_TEMPLATE_STORE_LOCAL, type))
                TmplAdd(store.m_templateIdManager, name, ACCOUNT_TEMPLATE_STORE_LOCAL, type);
    }
    // Set even when the folder could not be determined: the store is then ready but empty. It
    // comes before the notice so that a listener asking AccountCliTemplateIsReady gets true.
    store.m_state[type] = 2;
    TmplBroadcast(UI_MSG_ACCOUNT_TEMPLATES_LOADED, type);
}

bool AccountCliTemplateIsReady(uint32_t type) {
    ASSERTMSG(type < ACCOUNT_TEMPLATE_TYPES, "type < arrsize(m_state)");
    // State 1, a scan still running, does not count as ready.
    return TmplContext()->templates.m_state[type] == 2;
}

void AccountCliTemplateUnload(uint32_t type) {
    ASSERTMSG(type < ACCOUNT_TEMPLATE_TYPES, "type < ACCOUNT_TEMPLATE_TYPES");
    TmplDestroyType(&TmplContext()->templates, type, true);
}

bool AccountCliTemplateNextDir(uint32_t type, const char16_t* filterPath, uint32_t* dirId) {
    ASSERTMSG(dirId, "dirId");
    ASSERTMSG(filterPath, "filterPath");
    AccountTemplateIds& ids = TmplContext()->templates.m_templateDirIdManager;
    // The cursor must still name a live folder of this type, so unloading the type in the middle
    // of a walk makes the old cursor invalid.
    ASSERTMSG(!*dirId || TmplValidate(ids, *dirId),
              "!*dirId || m_templateDirIdManager.Validate(*dirId)");
    ASSERTMSG(!*dirId || ids.records[*dirId]->type == type, "record->type == type");
    return TmplNext(ids, type, filterPath, dirId, false);
}

bool AccountCliTemplateNextInFolder(uint32_t type, const char16_t* filterPath,
                                    uint32_t* templateId) {
    ASSERTMSG(templateId, "templateId");
    ASSERTMSG(filterPath, "filterPath");
    AccountTemplateIds& ids = TmplContext()->templates.m_templateIdManager;
    // A template removed between two calls cannot serve as the cursor. To delete while walking,
    // fetch the next id first.
    ASSERTMSG(!*templateId || TmplValidate(ids, *templateId),
              "!*templateId || m_templateIdManager.Validate(*templateId)");
    return TmplNext(ids, type, filterPath, templateId, true);
}

const char16_t* AccountCliTemplateGetDirName(uint32_t dirId) {
    AccountTemplateIds& ids = TmplContext()->templates.m_templateDirIdManager;
    ASSERTMSG(TmplValidate(ids, dirId), "m_templateDirIdManager.Validate(dirId)");
    // Gives the whole path relative to the type's folder, not just the last part. The text lies in
    // the record and ends with it.
    return ids.records[dirId]->path;
}

const char16_t* AccountCliTemplateGetName(uint32_t templateId) {
    const AccountTemplateRecord* record = TmplGetRecord(templateId);
    // Only the part behind the last backslash is shown: "Builds\Monk" gives "Monk", and a template
    // at the top gives its whole path.
    const char16_t* slash = StrChrR(record->path, u'\\');
    return slash ? slash + 1 : record->path;
}

uint32_t AccountCliTemplateGetStore(uint32_t templateId) {
    return TmplGetRecord(templateId)->store;
}

uint32_t AccountCliTemplateGetType(uint32_t templateId) {
    return TmplGetRecord(templateId)->type;
}

void AccountCliTemplateGetDirectoryPath(uint32_t type, char16_t* path, unsigned chars) {
    ASSERTMSG(type < ACCOUNT_TEMPLATE_TYPES, "type < ACCOUNT_TEMPLATE_TYPES");
    // On failure the caller gets an empty string; with no room at all nothing is written.
    if (chars && !TmplTypeFolder(type, path, chars))
        path[0] = 0;
}

bool AccountCliTemplateLoad(uint32_t templateId, AccountTemplateDataEquip* data, uint32_t* error) {
    // The caller may pass no error pointer, but TmplLoad requires one, so a local stands in for
    // it.
    uint32_t localError;
    return TmplLoad(templateId, ACCOUNT_TEMPLATE_TYPE_EQUIP, data, sizeof(*data),
                    error ? error : &localError);
}

bool AccountCliTemplateLoadData(uint32_t templateId, AccountTemplateDataSkill* data,
                                uint32_t* error) {
    uint32_t localError;
    return TmplLoad(templateId, ACCOUNT_TEMPLATE_TYPE_SKILL, data, sizeof(*data),
                    error ? error : &localError);
}

bool AccountCliTemplateSaveEquip(uint32_t store, const char16_t* name,
                                 const AccountTemplateDataEquip& data, uint32_t* error) {
    uint32_t localError;
    // Saving overwrites, so an existing template of the same name is replaced and keeps its id.
    return TmplSave(ACCOUNT_TEMPLATE_TYPE_EQUIP, store, name, &data, error ? error : &localError,
                    true);
}

bool AccountCliTemplateSaveSkill(uint32_t store, const char16_t* name,
                                 const AccountTemplateDataSkill& data, uint32_t* error) {
    uint32_t localError;
    return TmplSave(ACCOUNT_TEMPLATE_TYPE_SKILL, store, name, &data, error ? error : &localError,
                    true);
}

bool AccountCliTemplateRemove(uint32_t templateId, uint32_t* error) {
    uint32_t localError;
    if (!error)
        error = &localError;
    AccountTemplateRecord* record = TmplGetRecord(templateId);
    *error = ACCT_TEMPLATE_ERROR_NONE;
    ASSERTMSG(record->type < ACCOUNT_TEMPLATE_TYPES, "record->type < arrsize(s_directory)");
    // The file goes first. If it cannot be deleted, the record stays, so the template remains
    // listed and the caller gets the file error.
    if (record->store == ACCOUNT_TEMPLATE_STORE_LOCAL) {
        char16_t path[PATH_MAX_CHARS];
        if (!TmplFilePath(record->type, record->path, path, PATH_MAX_CHARS) ||
            !OsDeleteFile(path)) {
            *error = ACCT_TEMPLATE_ERROR_FILE;
            return false;
        }
    }
    // Frees the record, so from here on only the id may be used.
    TmplFreeId(TmplContext()->templates.m_templateIdManager, templateId);
    TmplBroadcast(UI_MSG_ACCOUNT_TEMPLATE_REMOVED, templateId);
    return true;
}

// Saves a copy under the new name and then removes the old template, so the id changes. The new
// name is a full path within the type's folder: renaming "Builds\Monk" to "Healer" also moves it
// to the top.
void AccountCliTemplateRename(uint32_t templateId, const char16_t* newName, uint32_t* error) {
    ASSERTMSG(newName, "newName");
    ASSERTMSG(templateId, "templateId");
    uint32_t localError;
    if (!error)
        error = &localError;
    const AccountTemplateRecord* record = TmplGetRecord(templateId);
    const uint32_t type = record->type == ACCOUNT_TEMPLATE_TYPE_EQUIP ? ACCOUNT_TEMPLATE_TYPE_EQUIP
                                                                      : ACCOUNT_TEMPLATE_TYPE_SKILL;
    // A template not loaded yet holds no data in memory: load it first, or the new file would
    // hold an empty template and the old one would be deleted.
    AccountTemplateDataSkill skill;
    AccountTemplateDataEquip equip;
    const void* data = type == ACCOUNT_TEMPLATE_TYPE_EQUIP ? static_cast<const void*>(&equip)
                                                           : static_cast<const void*>(&skill);
    // Goes through TmplLoad, so a file that is missing or cannot be decoded ends the rename here,
    // with its error set and nothing written.
    const bool loaded = type == ACCOUNT_TEMPLATE_TYPE_EQUIP
                            ? TmplLoad(templateId, type, &equip, sizeof(equip), error)
                            : TmplLoad(templateId, type, &skill, sizeof(skill), error);
    if (!loaded)
        return;
    // Overwriting is off, so a name whose file exists fails with the file error, and the old
    // template is still there.
    if (!TmplSave(type, record->store, newName, data, error, false))
        return;
    // Must come last: until the new file is written, the old one is the only copy on disk.
    AccountCliTemplateRemove(templateId, error);
}

// Decodes the code into scratch structs that are thrown away; only the type reported by the reader
// is returned.
uint32_t AccountCliTemplateGetCodeType(const char16_t* templateCode) {
    ASSERTMSG(templateCode, "templateCode");
    CArray<uint8_t> bytes;
    AcctTemplateCodeToBits(&bytes, templateCode);
    CBitReader reader;
    reader.SetSource(bytes);
    AccountTemplateDataSkill skill;
    AccountTemplateDataEquip equip;
    return AcctTemplateReadAny(&reader, &skill, &equip);
}
