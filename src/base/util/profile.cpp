/*
 * Keeps a profile in memory as sections, keys and indexed values, filled from queued text files or
 * by direct sets. ProfileAddFile only opens a file and queues its handle; the other calls that
 * take a profile go through GetProfile, which first parses the queue. Parsing and setting both end
 * in CProfile::Set, so the last one wins for a given section, key and index. Reads go through
 * FindValue, and the numeric ones then convert the stored text. Sections and keys sit in a map for
 * lookup and in a list that owns them and keeps their order.
 */
#include "base/util/profile.h"

#include "base/rtl/array.h"
#include "base/rtl/err.h"
#include "base/rtl/log.h"
#include "base/rtl/str.h"
#include "base/util/file.h"

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

constexpr char16_t PROFILE_BOM = 0xFEFF;

// The lookup key: the name with ASCII letters folded.
std::u16string Fold(const char16_t* name) {
    // name must not be null. Letters outside A to Z keep their case, so names that differ only in
    // an accented capital stay distinct.
    std::u16string folded(name);
    for (char16_t& c : folded)
        if (c >= u'A' && c <= u'Z')
            c = char16_t(c + (u'a' - u'A'));
    return folded;
}

// One slot of a key's value list. set stays false in slots created only to reach a higher index:
// setting index 2 of a new key leaves 0 and 1 unset.
struct ProfValue {
    bool set = false;
    std::u16string text;
};

struct ProfKey {
    std::u16string name;
    std::vector<ProfValue> values;
};

// The map points at objects that order owns. Each key has its own allocation, so these pointers
// survive growth of the list.
struct ProfSection {
    std::u16string name;
    std::unordered_map<std::u16string, ProfKey*> keys;
    std::vector<std::unique_ptr<ProfKey>> order;

    ProfKey* Find(const char16_t* keyName) const {
        const auto found = keys.find(Fold(keyName));
        return found == keys.end() ? nullptr : found->second;
    }
    ProfKey* Get(const char16_t* keyName) {
        if (ProfKey* key = Find(keyName))
            return key;
        order.push_back(std::make_unique<ProfKey>());
        ProfKey* key = order.back().get();
        // The first spelling is kept for saving and enumerating; later spellings only find the key
        // through the folded map entry.
        key->name = keyName;
        keys[Fold(keyName)] = key;
        return key;
    }
};

class CProfile : public CRefObject {
  public:
    ~CProfile() override {
        // Files queued but never parsed are still open here; parsed ones were closed and removed
        // by ParseQueued.
        for (unsigned i = 0; i < m_files.Count(); ++i)
            HandleClose(m_files[i]);
    }
    ProfSection* Find(const char16_t* name) const {
        const auto found = m_sections.find(Fold(name));
        return found == m_sections.end() ? nullptr : found->second;
    }
    ProfSection* Get(const char16_t* name) {
        if (ProfSection* section = Find(name))
            return section;
        m_order.push_back(std::make_unique<ProfSection>());
        ProfSection* section = m_order.back().get();
        section->name = name;
        m_sections[Fold(name)] = section;
        return section;
    }
    void Set(const char16_t* sectionName, const char16_t* keyName, const char16_t* value,
             unsigned index) {
        ProfKey* key = Get(sectionName)->Get(keyName);
        // The list only grows. Widening index before the addition keeps the largest index from
        // wrapping to zero where size_t is wider than unsigned.
        if (key->values.size() <= index)
            key->values.resize(size_t(index) + 1);
        key->values[index].set = true;
        key->values[index].text = value;
    }
    void ParseQueued();
    void Parse(const char16_t* text, size_t chars);

    std::unordered_map<std::u16string, ProfSection*> m_sections;
    std::vector<std::unique_ptr<ProfSection>> m_order;
    CArray<HFile> m_files{64};
};

// A position in a section or key list. Whoever fills m_profile must AddRef it first, since the
// destructor releases it; that reference also keeps m_section, which points into the profile,
// alive.
class CProfEnum : public CRefObject {
  public:
    ~CProfEnum() override { m_profile->Release(); }
    CProfile* m_profile = nullptr;
    ProfSection* m_section = nullptr; // keys of this section, or null to list sections
    size_t m_next = 0;
};

bool IsSpace(char16_t c) {
    return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n';
}

bool IsLineEnd(char16_t c) {
    return c == u'\r' || c == u'\n';
}

// Drops trailing whitespace, but not below `keep` characters (quoted text is kept whole).
void TrimRight(std::u16string* text, size_t keep = 0) {
    while (text->size() > keep && IsSpace(text->back()))
        text->pop_back();
}

// One pass over the text; `prev` decides whether a ';' starts a comment.
void CProfile::Parse(const char16_t* text, size_t chars) {
    // Without the mark the file adds nothing. chars counts the mark, so the loop below starts at
    // 1.
    if (!chars || text[0] != PROFILE_BOM) {
        LogMsg(LOG_ERROR, "Profile: Invalid unicode file");
        return;
    }
    // LINE means between items, not strictly at the start of a line: it is also entered after ']',
    // so [a]k=v puts k into section a.
    enum State { LINE, COMMENT, SECTION, KEY, VALUE };
    State state = LINE;
    // section starts empty, so keys ahead of the first header go into a section with an empty
    // name.
    std::u16string section, name, value;
    unsigned index = 0;
    bool quoted = false;
    size_t quotedEnd = 0; // value characters up to here came from inside quotes
    char16_t prev = PROFILE_BOM;
    auto commentStart = [&](char16_t c) {
        // A ';' inside a word stays text: x;y is one value, while x ;y is x and a comment. The
        // mark counts like a space so that a file may open with a comment.
        return c == u';' && (prev == PROFILE_BOM || IsSpace(prev));
    };
    // Stores the collected text in the current slot. keepEmpty is true at a comma, where an empty
    // slot is definite: a,,b stores an empty value 1. It is false at the end of the value list, so
    // k= in a later file leaves an earlier value in place.
    auto finishValue = [&](bool keepEmpty) {
        // Only what follows the last quoted character is trimmed: a quoted x and blank, then two
        // blanks outside the quotes, collect four characters, and quotedEnd 2 keeps the first two.
        TrimRight(&value, quotedEnd);
        quotedEnd = 0;
        if (keepEmpty || !value.empty())
            Set(section.c_str(), name.c_str(), value.c_str(), index);
        value.clear();
    };
    for (size_t i = 1; i < chars; ++i) {
        const char16_t c = text[i];
        switch (state) {
        case LINE:
            if (commentStart(c))
                state = COMMENT;
            else if (c == u'[') {
                section.clear();
                state = SECTION;
            } else if (!IsSpace(c)) {
                name.assign(1, c);
                state = KEY;
            }
            break;
        case COMMENT:
            if (IsLineEnd(c))
                state = LINE;
            break;
        case SECTION:
            if (c == u']' || IsLineEnd(c)) {
                // Created even if no key follows, so an empty section is still saved and
                // enumerated. A line end also closes a header that lacks its ']'.
                Get(section.c_str());
                state = LINE;
            } else {
                section.push_back(c);
            }
            break;
        case KEY:
            if (c == u'=' || commentStart(c) || IsLineEnd(c)) {
                TrimRight(&name);
                // The key is created before any value is seen, so a bare name still shows up when
                // keys are enumerated or saved.
                Get(section.c_str())->Get(name.c_str());
                state = c == u'=' ? VALUE : IsLineEnd(c) ? LINE : COMMENT;
                // Each key line starts again at value 0, so a repeated key overwrites values from
                // the first on and leaves those beyond its own list.
                index = 0;
                quoted = false;
                quotedEnd = 0;
                value.clear();
            } else {
                name.push_back(c);
            }
            break;
        case VALUE:
            // Quotes are dropped and switch quoting on or off anywhere in a value. They are tested
            // first because commas, semicolons and line ends are plain text while quoting is on.
            if (c == u'"') {
                quoted = !quoted;
            } else if (quoted) {
                if (c != u'\r')
                    value.push_back(c);
                quotedEnd = value.size();
            } else if (commentStart(c) || IsLineEnd(c)) {
                finishValue(false);
                state = IsLineEnd(c) ? LINE : COMMENT;
            } else if (c == u',') {
                finishValue(true);
                ++index;
            } else if (!value.empty() || !IsSpace(c)) {
                // Blanks are skipped only until the value has a character; inner ones are kept and
                // trailing ones are left to finishValue.
                value.push_back(c);
            }
            break;
        }
        prev = c;
    }
    // The text may stop without a line end, so a name, header or value still being read is
    // completed here.
    if (state == KEY) {
        TrimRight(&name);
        Get(section.c_str())->Get(name.c_str());
    } else if (state == SECTION) {
        Get(section.c_str());
    } else if (state == VALUE) {
        finishValue(false);
    }
}

void CProfile::ParseQueued() {
    for (unsigned i = 0; i < m_files.Count(); ++i) {
        uint32_t bytes = 0;
        void* text = FileLockText(m_files[i], &bytes);
        // The division drops an odd trailing byte. Parsing has to finish before the unlock gives
        // the text back; what Set stores is a copy.
        Parse(static_cast<const char16_t*>(text), bytes / sizeof(char16_t));
        FileUnlock(m_files[i], text);
        HandleClose(m_files[i]);
    }
    // Emptied so that no file is parsed twice, which would undo values set since, and so that the
    // destructor does not close these handles again.
    m_files.Clear();
}

// Parsing first gives sets their place in the order: a value set after a file was added overrides
// that file, and a file added later overrides the value.
CProfile* GetProfile(HProfile profile, const char* what) {
    ASSERTMSG(profile, what);
    CProfile* object = HandleGetObjectT<CProfile>(profile, 0);
    object->ParseQueued();
    return object;
}

const ProfValue* FindValue(HProfile profile, const char16_t* section, const char16_t* key,
                           unsigned index) {
    CProfile* object = GetProfile(profile, "profile");
    ASSERTMSG(section, "sectionStr");
    ASSERTMSG(key, "keyStr");
    // Find rather than Get, so that asking for an unknown section or key does not create it.
    const ProfSection* s = object->Find(section);
    const ProfKey* k = s ? s->Find(key) : nullptr;
    if (!k || index >= k->values.size() || !k->values[index].set || k->values[index].text.empty())
        return nullptr;
    return &k->values[index];
}

bool OnlySpaceAfter(const char16_t* end) {
    for (; *end; ++end)
        if (!((*end >= u'\t' && *end <= u'\r') || *end == u' '))
            return false;
    return true;
}

// Logs a value that is not a number (false) or has trailing text (true, the number stands).
bool CheckNumber(const char16_t* section, const char16_t* key, const char16_t* value,
                 const char16_t* end, const char16_t* kind) {
    // The conversion leaves end at the start when it found no number: abc returns false and the
    // caller uses its default, while 12ab logs a notice and counts as 12.
    if (end == value) {
        LogMsg(LOG_ERROR, u"The profile string [%s]:%s:'%s' is not a valid %s.", section, key,
               value, kind);
        return false;
    }
    if (!OnlySpaceAfter(end))
        LogMsg(LOG_INFO,
               u"The profile string [%s]:%s:'%s' contains trailing non-whitespace characters.",
               section, key, value);
    return true;
}

void AppendText(CArray<char16_t>* out, const std::u16string& text) {
    out->AddArray(text.data(), unsigned(text.size()));
}

} // namespace

HProfile ProfileCreate() {
    return HandleCreate(new CProfile, "HProfile", 0, nullptr, nullptr);
}

bool ProfileAddFile(HProfile profile, const char16_t* path) {
    ASSERTMSG(profile, "profile");
    // Fetched directly and not through GetProfile, which leaves the queue unread until another
    // call needs the contents.
    CProfile* object = HandleGetObjectT<CProfile>(profile, 0);
    HFile file = FileOpen(path, FILE_OPEN_READ, nullptr);
    if (!file)
        return false;
    object->m_files.Add(file);
    return true;
}

bool ProfileSave(HProfile profile, const char16_t* path) {
    // Queued files are read and closed before path is opened for writing, so saving over one of
    // them still keeps its values.
    CProfile* object = GetProfile(profile, "prof");
    ASSERTMSG(path, "path");
    HFile file = FileOpen(path, FILE_OPEN_WRITE, nullptr);
    if (!file)
        return false;
    CArray<char16_t> text(65536);
    text.Add(PROFILE_BOM);
    for (const auto& section : object->m_order) {
        text.Add(u'[');
        AppendText(&text, section->name);
        AppendText(&text, u"]\r\n");
        for (const auto& key : section->order) {
            AppendText(&text, key->name);
            text.Add(u'=');
            for (size_t i = 0; i < key->values.size(); ++i) {
                if (i)
                    text.Add(u',');
                // An unset or empty slot writes nothing between its commas, which keeps later
                // values at their index: z alone at index 2 gives ,,z.
                AppendText(&text, key->values[i].text);
            }
            AppendText(&text, u"\r\n");
        }
        AppendText(&text, u"\r\n");
    }
    FileWrite(file, text.Ptr(), text.Count() * uint32_t(sizeof(char16_t)));
    HandleClose(file);
    return true;
}

const char16_t* ProfileGetString(HProfile profile, const char16_t* section, const char16_t* key,
                                 const char16_t* defaultValue, unsigned index) {
    const ProfValue* value = FindValue(profile, section, key, index);
    return value ? value->text.c_str() : defaultValue;
}

int32_t ProfileGetInt(HProfile profile, const char16_t* section, const char16_t* key,
                      int32_t defaultValue, unsigned index) {
    const ProfValue* value = FindValue(profile, section, key, index);
    if (!value)
        return defaultValue;
    const char16_t* end = nullptr;
    // With 0 as the last argument a 0x prefix is understood: 0x10 gives 16.
    const int32_t number = StrToInt(value->text.c_str(), &end, 0);
    return CheckNumber(section, key, value->text.c_str(), end, u"integer") ? number : defaultValue;
}

uint32_t ProfileGetUnsigned(HProfile profile, const char16_t* section, const char16_t* key,
                            uint32_t defaultValue, unsigned index) {
    const ProfValue* value = FindValue(profile, section, key, index);
    if (!value)
        return defaultValue;
    const char16_t* end = nullptr;
    const uint32_t number = StrToUnsigned(value->text.c_str(), &end, 0);
    return CheckNumber(section, key, value->text.c_str(), end, u"unsigned integer") ? number
                                                                                    : defaultValue;
}

float ProfileGetFloat(HProfile profile, const char16_t* section, const char16_t* key,
                      float defaultValue, unsigned index) {
    const ProfValue* value = FindValue(profile, section, key, index);
    if (!value)
        return defaultValue;
    const char16_t* end = nullptr;
    const float number = StrToFloat(value->text.c_str(), &end);
    return CheckNumber(section, key, value->text.c_str(), end, u"float") ? number : defaultValue;
}

void ProfileSetString(HProfile profile, const char16_t* section, const char16_t* key,
                      const char16_t* value, unsigned index) {
    CProfile* object = GetProfile(profile, "profile");
    ASSERTMSG(section, "sectionStr");
    ASSERTMSG(key, "keyStr");
    ASSERTMSG(value, "valuestr");
    object->Set(section, key, value, index);
}

void ProfileSetUnsigned(HProfile profile, const char16_t* section, const char16_t* key,
                        uint32_t value, unsigned index) {
    // The largest value, 4294967295, has ten digits and fits with its terminator.
    char16_t text[16];
    StrPrintf(text, 16, u"%u", value);
    ProfileSetString(profile, section, key, text, index);
}

HProfSectionEnum ProfileEnumSections(HProfile profile) {
    CProfile* object = GetProfile(profile, "prof");
    CProfEnum* e = new CProfEnum;
    object->AddRef();
    e->m_profile = object;
    return HandleCreate(e, "HProfSectionEnum", 0, nullptr, nullptr);
}

const char16_t* ProfileEnumSectionsNext(HProfSectionEnum enumerator) {
    ASSERTMSG(enumerator, "enumerator");
    CProfEnum* e = HandleGetObjectT<CProfEnum>(enumerator, 0);
    if (e->m_next >= e->m_profile->m_order.size())
        return nullptr;
    // An index rather than an iterator, so sections added during the enumeration are still
    // reached. Queued files are not parsed here.
    return e->m_profile->m_order[e->m_next++]->name.c_str();
}

HProfKeyEnum ProfileEnumKeys(HProfile profile, const char16_t* section) {
    CProfile* object = GetProfile(profile, "prof");
    ASSERTMSG(section, "sectionStr");
    CProfEnum* e = new CProfEnum;
    object->AddRef();
    e->m_profile = object;
    // For an unknown section this is null, which ends the enumeration at once.
    e->m_section = object->Find(section);
    return HandleCreate(e, "HProfKeyEnum", 0, nullptr, nullptr);
}

const char16_t* ProfileEnumKeysNext(HProfKeyEnum enumerator) {
    ASSERTMSG(enumerator, "enumerator");
    CProfEnum* e = HandleGetObjectT<CProfEnum>(enumerator, 0);
    if (!e->m_section || e->m_next >= e->m_section->order.size())
        return nullptr;
    return e->m_section->order[e->m_next++]->name.c_str();
}
