/*
 * Turns numbered page ids into URLs, opens URLs and files in the desktop's viewer, and builds
 * numbered DNS names. A table row picks the host and the format; UrlBuild copies the host's root,
 * then adds the path and, for some formats, the language, which UrlSetLanguage must have set
 * before. UrlOpenString hands a URL to the installed opener only after UrlIsAllowed accepts it,
 * while UrlOpenFile tests a path by its own rule and calls LaunchBrowser directly. Host roots and
 * base domains sit in s_url behind its lock and get their defaults on first use.
 */
#include "base/util/url.h"

#include "base/rtl/err.h"
#include "base/rtl/log.h"
#include "base/rtl/mem.h"
#include "base/rtl/str.h"
#include "base/rtl/upcall.h"
#include "base/rtl/utf.h"

#include <atomic>
#include <cerrno>
// The base library lies below the OS layer, so it spawns the opener itself (an argument vector,
// never a shell).
#include <fcntl.h>
#include <mutex>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>

extern char** environ;

namespace {

// Both sizes include the terminator, so a root or a base domain has at most 255 characters.
constexpr unsigned URL_ROOT_CHARS = 256;
constexpr unsigned DNS_BASE_CHARS = 256;

// How an entry's URL is built.
enum UrlType : uint32_t {
    URL_TYPE_SITE,       // main site, {data}/{language} or {language}
    URL_TYPE_ACCOUNT,    // account site, {data}
    URL_TYPE_NEWS,       // main site's news page for id {data}; no page name
    URL_TYPE_FIXED,      // a host's root followed by {data}; no page name
    URL_TYPE_HELP,       // help centre, hc/{language tag}/{data}; no page name
    URL_TYPE_WIKI,       // wiki/{page name, else data, else Main_Page}
    URL_TYPE_SUPPORT,    // main site's support page of the language
    URL_TYPE_NEWS_PAGED, // as the news page, any page name ignored
    URL_TYPE_NONE = 0xFFFFFFFF,
};

// A row's position is its URL id, and the assertion after the table checks only the number of
// rows, not their order. UrlBuild looks up the row's host whatever the type.
struct UrlData {
    uint32_t type;
    const char* data;
    UrlHost host; // fixed URLs only
};

// clang-format off
const UrlData s_urls[] = {
    /*  0 */ {URL_TYPE_NONE, "", URL_HOST_MAIN},
    /*  1 */ {URL_TYPE_HELP, "3d-init-failure", URL_HOST_HELP},
    /*  2 */ {URL_TYPE_HELP, "unsupported-hardware", URL_HOST_HELP},
    /*  3 */ {URL_TYPE_WIKI, "List_of_community_sites", URL_HOST_WIKI},
    /*  4 */ {URL_TYPE_SITE, "", URL_HOST_MAIN},
    /*  5 */ {URL_TYPE_WIKI, "Category:Guides", URL_HOST_WIKI},
    /*  6 */ {URL_TYPE_HELP, "graphics-driver-failure", URL_HOST_HELP},
    /*  7 */ {URL_TYPE_HELP, "hardware-failure", URL_HOST_HELP},
    /*  8 */ {URL_TYPE_HELP, "networknews", URL_HOST_HELP},
    /*  9 */ {URL_TYPE_HELP, "new-player-faq", URL_HOST_HELP},
    /* 10 */ {URL_TYPE_FIXED, "", URL_HOST_ACCOUNT},
    /* 11 */ {URL_TYPE_ACCOUNT, "password-reset", URL_HOST_ACCOUNT},
    /* 12 */ {URL_TYPE_FIXED, "modals/change-pw", URL_HOST_ACCOUNT},
    /* 13 */ {URL_TYPE_HELP, "blocked-region", URL_HOST_HELP},
    /* 14 */ {URL_TYPE_HELP, "gold-buying", URL_HOST_HELP},
    /* 15 */ {URL_TYPE_FIXED, "hc/en-us/articles/100000000087", URL_HOST_HELP},
    /* 16 */ {URL_TYPE_HELP, "open-proxy", URL_HOST_HELP},
    /* 17 */ {URL_TYPE_FIXED, "hc", URL_HOST_HELP},
    /* 18 */ {URL_TYPE_SUPPORT, "", URL_HOST_MAIN},
    /* 19 */ {URL_TYPE_WIKI, "Updates", URL_HOST_WIKI},
    /* 20 */ {URL_TYPE_WIKI, "", URL_HOST_WIKI},
    /* 21 */ {URL_TYPE_NEWS, "2", URL_HOST_MAIN},
    /* 22 */ {URL_TYPE_NEWS, "4", URL_HOST_MAIN},
    /* 23 */ {URL_TYPE_NEWS, "5", URL_HOST_MAIN},
    /* 24 */ {URL_TYPE_NEWS, "1", URL_HOST_MAIN},
    /* 25 */ {URL_TYPE_NEWS, "3", URL_HOST_MAIN},
    /* 26 */ {URL_TYPE_FIXED, "support/account_create-chs.html", URL_HOST_MAIN},
    /* 27 */ {URL_TYPE_FIXED, "support/account_create-jpn.html", URL_HOST_MAIN},
    /* 28 */ {URL_TYPE_FIXED, "support/account_create-kr.html", URL_HOST_MAIN},
    /* 29 */ {URL_TYPE_FIXED, "", URL_HOST_STORE},
    /* 30 */ {URL_TYPE_FIXED, "support/account_create-cht.html", URL_HOST_MAIN},
    /* 31 */ {URL_TYPE_FIXED, "support/account_edit-chs.html", URL_HOST_MAIN},
    /* 32 */ {URL_TYPE_FIXED, "support/account_edit-jpn.html", URL_HOST_MAIN},
    /* 33 */ {URL_TYPE_FIXED, "cgi-bin/accountManagement.pl", URL_HOST_REGIONAL},
    /* 34 */ {URL_TYPE_FIXED, "", URL_HOST_REGIONAL_ACCOUNT},
    /* 35 */ {URL_TYPE_FIXED, "support/account_edit-cht.html", URL_HOST_MAIN},
    /* 36 */ {URL_TYPE_FIXED, "support/account_edit_password-cht.html", URL_HOST_MAIN},
    /* 37 */ {URL_TYPE_FIXED, "login", URL_HOST_REGIONAL},
    /* 38 */ {URL_TYPE_FIXED, "", URL_HOST_OUTSIDE},
    /* 39 */ {URL_TYPE_HELP, "articles/100000000045-Error-Code-45", URL_HOST_HELP},
    /* 40 */ {URL_TYPE_NEWS_PAGED, "11", URL_HOST_MAIN},
    /* 41 */ {URL_TYPE_NEWS_PAGED, "12", URL_HOST_MAIN},
    /* 42 */ {URL_TYPE_NEWS_PAGED, "13", URL_HOST_MAIN},
    /* 43 */ {URL_TYPE_NEWS_PAGED, "14", URL_HOST_MAIN},
    /* 44 */ {URL_TYPE_NEWS_PAGED, "15", URL_HOST_MAIN},
    /* 45 */ {URL_TYPE_NEWS_PAGED, "16", URL_HOST_MAIN},
    /* 46 */ {URL_TYPE_NEWS_PAGED, "17", URL_HOST_MAIN},
    /* 47 */ {URL_TYPE_NEWS_PAGED, "18", URL_HOST_MAIN},
    /* 48 */ {URL_TYPE_FIXED, "", URL_HOST_STORE},
    /* 49 */ {URL_TYPE_NEWS_PAGED, "20", URL_HOST_MAIN},
    /* 50 */ {URL_TYPE_NEWS_PAGED, "21", URL_HOST_MAIN},
    /* 51 */ {URL_TYPE_NEWS_PAGED, "23", URL_HOST_MAIN},
};
// clang-format on
static_assert(sizeof s_urls / sizeof s_urls[0] == URL_IDS);

// Indexed by language number, 0 being English. UrlBuild also compares against some of these
// positions directly, so reordering the list would change which languages get their own support
// page.
const char* const s_languageAbbrev[] = {"en",  "kr",  "fr",  "de", "it", "es",
                                        "cht", "chs", "jpn", "pl", "ru"};
static_assert(sizeof s_languageAbbrev / sizeof s_languageAbbrev[0] == URL_LANGUAGES);

// Installation defaults, under a domain reserved for examples; an installation sets its own.
const char* const s_defaultHosts[] = {
    "http://www.quillvane.example",       "https://account.quillvane.example",
    "https://help.quillvane.example",     "https://wiki.quillvane.example",
    "https://store.quillvane.example",    "http://regional.quillvane.example",
    "https://myaccount.regional.example", "http://community.example",
};
static_assert(sizeof s_defaultHosts / sizeof s_defaultHosts[0] == URL_HOSTS);

const char* const s_defaultDnsBaseNames[] = {"net.quillvane.example", "net2.quillvane.example"};
static_assert(sizeof s_defaultDnsBaseNames / sizeof s_defaultDnsBaseNames[0] == DNS_BASES);

// Declared ahead of its definition because the default procedure table below needs its address.
bool LaunchBrowser(const char* url);

// The language is a lone atomic and is read without the lock. The configured flag belongs with the
// arrays and is read and written under the lock.
struct UrlState {
    std::atomic<int> language{LANGUAGE_INVALID};
    std::mutex lock; // hosts and base domains
    char hosts[URL_HOSTS][URL_ROOT_CHARS];
    char dnsBaseNames[DNS_BASES][DNS_BASE_CHARS];
    bool configured = false;
};
UrlState s_url;
constexpr UrlProcs s_browserUrlProcs = {.open = LaunchBrowser};
// Initialized at compile time, so code running during static initialization already finds the
// default opener.
constinit CUpcall<UrlProcs> s_urlProcs(&s_browserUrlProcs);

// The caller holds the lock. This overwrites every root and base domain, so callers other than the
// reset test configured first; otherwise values set earlier would be lost.
void ConfigureDefaults() {
    for (unsigned i = 0; i < URL_HOSTS; ++i)
        StrCopy(s_url.hosts[i], s_defaultHosts[i], URL_ROOT_CHARS);
    for (unsigned i = 0; i < DNS_BASES; ++i)
        StrCopy(s_url.dnsBaseNames[i], s_defaultDnsBaseNames[i], DNS_BASE_CHARS);
    s_url.configured = true;
}

// Copies a host's root while holding the lock.
void GetHost(UrlHost host, char* root) {
    // The caller gets a copy, so it can format without the lock while another thread changes the
    // host. The buffer must hold URL_ROOT_CHARS bytes.
    std::lock_guard<std::mutex> hold(s_url.lock);
    if (!s_url.configured)
        ConfigureDefaults();
    StrCopy(root, s_url.hosts[host], URL_ROOT_CHARS);
}

int CheckedLanguage() {
    // Loaded once, so both checks and the returned index concern the same value even if another
    // thread sets the language meanwhile. The unsigned cast makes a negative number fail the range
    // check too.
    const int language = s_url.language.load();
    ASSERTMSG(LANGUAGE_INVALID != language, "LANGUAGE_INVALID != language");
    ASSERTMSG((unsigned)language < URL_LANGUAGES, "(unsigned)language < arrsize(s_languageAbbrev)");
    return language;
}

// Spawns xdg-open with the URL as its only argument. The child gets no descriptor of ours
// beyond standard output and error, and is reaped by a thread of its own.
bool LaunchBrowser(const char* url) {
    posix_spawn_file_actions_t actions;
    if (posix_spawn_file_actions_init(&actions) != 0)
        return false;
    // Standard input becomes /dev/null, so the opener cannot read from this program's terminal.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    char program[] = "xdg-open";
    char* argv[] = {program, const_cast<char*>(url), nullptr};
    pid_t pid = 0;
    // The spawn functions return the error number rather than setting errno. Success means that
    // the process was started, not that a page was shown.
    const int error = posix_spawnp(&pid, program, &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0)
        return false;
    // The pid is captured by value because this function returns before the thread is done with
    // it. Detaching keeps the caller from waiting for the viewer to exit.
    std::thread([pid] {
        int status = 0;
        // A signal may interrupt the wait; without the retry the child would stay a zombie after
        // exiting.
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
    return true;
}

// Letters, digits, '-' and '.' only, so a base domain cannot carry a port, a path or a space.
bool IsDnsNameChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.';
}

} // namespace

// Returns the argument, not what was stored: passing -1 stores 0, English, and returns -1.
int UrlSetLanguage(int language) {
    s_url.language = (language >= 0 && language < URL_LANGUAGES) ? language : 0;
    return language;
}

// The page name may not be null and reaches the URL only for wiki rows; the other types either
// assert that it is empty or ignore it. Types whose URL contains a language assert that one was
// set.
void UrlBuild(unsigned urlId, const char* pageName, unsigned chars, char* buffer) {
    ASSERTMSG(urlId != URL_ID_NONE, "urlId != URL_ID_NONE");
    ASSERTMSG(urlId < URL_IDS, "urlId < arrsize(s_urls)");
    ASSERTMSG(pageName, "pageName");
    ASSERTMSG(chars > 0, "chars > 0");
    ASSERTMSG(buffer, "buffer");

    const UrlData& urlData = s_urls[urlId];
    char root[URL_ROOT_CHARS];
    GetHost(urlData.host, root);
    switch (urlData.type) {
    case URL_TYPE_SITE: {
        const char* language = s_languageAbbrev[CheckedLanguage()];
        // Leaving out empty data avoids a double slash: row 4 with language 3 gives the root
        // followed by "/de".
        if (urlData.data[0])
            StrPrintf(buffer, chars, "%s/%s/%s", root, urlData.data, language);
        else
            StrPrintf(buffer, chars, "%s/%s", root, language);
        break;
    }
    case URL_TYPE_ACCOUNT:
        StrPrintf(buffer, chars, "%s/%s", root, urlData.data);
        break;
    case URL_TYPE_NEWS:
        // This check is all that sets the two news types apart. Row 21 with language 3 ends in
        // "/news/default.php?id=2&lang=de".
        ASSERTMSG(!pageName[0], "!pageName[0]");
        [[fallthrough]];
    case URL_TYPE_NEWS_PAGED:
        StrPrintf(buffer, chars, "%s/news/default.php?id=%s&lang=%s", root, urlData.data,
                  s_languageAbbrev[CheckedLanguage()]);
        break;
    case URL_TYPE_FIXED:
        ASSERTMSG(!pageName[0], "!pageName[0]");
        StrPrintf(buffer, chars, "%s/%s", root, urlData.data);
        break;
    case URL_TYPE_HELP: {
        ASSERTMSG(!pageName[0], "!pageName[0]");
        const int language = CheckedLanguage();
        // Only English needs a region in its tag. Row 9 with language 2 gives
        // "/hc/fr/new-player-faq", and with language 0 "/hc/en-us/new-player-faq".
        StrPrintf(buffer, chars, "%s/hc/%s/%s", root,
                  language == 0 ? "en-us" : s_languageAbbrev[language], urlData.data);
        break;
    }
    case URL_TYPE_WIKI: {
        // The caller's page wins over the row's. With no page name, row 19 gives "Updates" and row
        // 20, whose data is empty, gives "Main_Page".
        const char* page = pageName[0] ? pageName : urlData.data[0] ? urlData.data : "Main_Page";
        StrPrintf(buffer, chars, "%s/wiki/%s", root, page);
        break;
    }
    case URL_TYPE_SUPPORT: {
        // French, German, Italian, Spanish and Japanese players have their own page.
        const int language = CheckedLanguage();
        const bool own =
            language == 2 || language == 3 || language == 4 || language == 5 || language == 8;
        if (own)
            StrPrintf(buffer, chars, "%s/support/%s", root, s_languageAbbrev[language]);
        else
            StrPrintf(buffer, chars, "%s/support", root);
        break;
    }
    default:
        ASSERTMSG(false, "No valid case for switch variable 'urlData.type'");
    }
}

void UrlBuildDefault(unsigned urlId, unsigned chars, char* buffer) {
    UrlBuild(urlId, "", chars, buffer);
}

// The query travels as a page name, so URL_ID_WIKI_SEARCH must name a wiki row for it to reach the
// URL. Searching for "red fox" then ends in "/wiki/?search=red+fox".
void UrlBuildSearch(const char16_t* searchText, unsigned chars, char* buffer) {
    ASSERTMSG(searchText[0], "searchText[0]");
    // The page name holds 256 bytes; escaping into what is left after the key keeps every
    // escape whole.
    constexpr char key[] = "?search=";
    char pageName[256];
    char utf8[256];
    Utf16ToUtf8(utf8, searchText, sizeof utf8);
    StrCopy(pageName, key, sizeof pageName);
    // The size of key counts its terminator, so the key takes 8 bytes and 248 remain. Escaping
    // starts on the copied terminator and writes a new one.
    UrlEscape(pageName + sizeof key - 1, utf8, sizeof pageName - (sizeof key - 1));
    UrlBuild(URL_ID_WIKI_SEARCH, pageName, chars, buffer);
}

// Works byte by byte, so a UTF-8 character outside ASCII becomes several escapes. Output that does
// not fit is cut before the first piece that would overflow, and the result is still terminated:
// "a&b" needs 6 bytes for "a%26b", and with 4 it becomes "a".
void UrlEscape(char* out, const char* text, unsigned chars) {
    ASSERTMSG(chars, "chars");
    unsigned used = 0;
    for (const char* p = text; *p; ++p) {
        // Unsigned, so that for bytes above 0x7F the shift below yields a digit from 0 to 15
        // instead of a negative number.
        const unsigned char c = (unsigned char)*p;
        char piece[4];
        unsigned length = 1;
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
            c == '_') {
            piece[0] = char(c);
        } else if (c == ' ') {
            piece[0] = '+';
        } else {
            piece[0] = '%';
            piece[1] = StrHexDigit(c >> 4);
            piece[2] = StrHexDigit(c & 0xF);
            length = 3;
        }
        // The extra 1 reserves the terminator's byte, which is why the final write is always in
        // range.
        if (used + length + 1 > chars)
            break;
        for (unsigned i = 0; i < length; ++i)
            out[used++] = piece[i];
    }
    out[used] = 0;
}

// The worst case, where each byte turns into three, plus the terminator: a three-byte text asks
// for 10.
unsigned UrlEscapeSize(const char* text) {
    return 3 * StrLen(text) + 1;
}

// Accepts http and https in any letter case, provided a host seems to follow. It looks at the form
// only and does not compare the host with the configured ones.
bool UrlIsAllowed(const char* url) {
    if (!url)
        return false;
    unsigned schemeChars;
    if (StrCmpI(url, "http://", 7) == 0)
        schemeChars = 7;
    else if (StrCmpI(url, "https://", 8) == 0)
        schemeChars = 8;
    else
        return false;
    const char first = url[schemeChars];
    if (!first || first == '/' || first == '\\' || first == '?' || first == '#' || first == '@' ||
        first == ':')
        return false;
    // Refuses control characters, spaces and DEL anywhere in the URL. Bytes from 0x80 up pass, so
    // unescaped UTF-8 is accepted.
    for (const char* p = url; *p; ++p)
        if ((unsigned char)*p <= 0x20 || *p == 0x7F)
            return false;
    return true;
}

void UrlOpen(unsigned urlId) {
    char url[URL_OPEN_CHARS];
    UrlBuild(urlId, "", sizeof url, url);
    ASSERTMSG(url[0], "url[0]");
    UrlOpenString(url);
}

bool UrlOpenString(const char* url) {
    if (!UrlIsAllowed(url)) {
        LogMsg(LOG_ERROR, "Refused to open a web page that is not an http or https URL.");
        return false;
    }
    UrlOpenProc open = s_urlProcs.Get().open;
    // An installed table may leave open null, in which case the built-in launcher is used.
    if (!(open ? open : LaunchBrowser)(url)) {
        LogMsg(LOG_ERROR, "The web browser could not be started.");
        return false;
    }
    return true;
}

bool UrlOpenStringW(const char16_t* url) {
    if (!url)
        return false;
    // A UTF-16 unit needs at most 3 bytes of UTF-8, since a surrogate pair takes 4 bytes for its
    // two units. The length is widened first so that the product cannot wrap in 32 bits.
    const size_t bytes = size_t(StrLen(url)) * 3 + 1;
    if (bytes >= MAX_ALLOC)
        return false;
    char* text = static_cast<char*>(MemAlloc(bytes, 0, MEM_HERE));
    Utf16ToUtf8(text, url, unsigned(bytes));
    const bool opened = UrlOpenString(text);
    MemFree(text);
    return opened;
}

// The path skips UrlIsAllowed, which would refuse it for lacking a scheme, and also the installed
// opener. Requiring a leading slash keeps xdg-open from taking the argument for an option or a
// URL.
bool UrlOpenFile(const char16_t* path) {
    // A null path counts as empty, which the next line already treats as not plain, so it is
    // refused without being read.
    const unsigned chars = path ? StrLen(path) : 0;
    bool plain = chars > 0 && path[0] == u'/';
    // Spaces are allowed here, unlike in URLs; control characters and DEL are not.
    for (unsigned i = 0; plain && i < chars; ++i)
        plain = path[i] >= 0x20 && path[i] != 0x7f;
    const size_t bytes = size_t(chars) * 3 + 1;
    if (!plain || bytes >= MAX_ALLOC) {
        LogMsg(LOG_ERROR, "Refused to open a file that is not named by a plain absolute path.");
        return false;
    }
    char* text = static_cast<char*>(MemAlloc(bytes, 0, MEM_HERE));
    Utf16ToUtf8(text, path, unsigned(bytes));
    const bool opened = LaunchBrowser(text);
    MemFree(text);
    if (!opened)
        LogMsg(LOG_ERROR, "The desktop's viewer could not be started.");
    return opened;
}

void UrlInstall(const UrlProcs* procs) {
    s_urlProcs.Install(procs);
}

bool UrlSetHost(UrlHost host, const char* root) {
    // UrlIsAllowed comes before StrLen because it also refuses null. A refused root leaves the
    // current one in place.
    if (host >= URL_HOSTS || !UrlIsAllowed(root) || StrLen(root) >= URL_ROOT_CHARS)
        return false;
    std::lock_guard<std::mutex> hold(s_url.lock);
    // The defaults go in first. Otherwise the first later use would find nothing configured and
    // overwrite the new root.
    if (!s_url.configured)
        ConfigureDefaults();
    StrCopy(s_url.hosts[host], root, URL_ROOT_CHARS);
    // A root names a site, not a page: no trailing slash, so paths join with one.
    unsigned length = StrLen(s_url.hosts[host]);
    // Stops at the host at the latest, since UrlIsAllowed demanded a character other than a slash
    // after the scheme.
    while (length && s_url.hosts[host][length - 1] == '/')
        s_url.hosts[host][--length] = 0;
    return true;
}

// Joins prefix, number, optional instance and base domain: "game", 7 and instance 2 give
// "game7.2." followed by the base. Instance 1 is left out unless DNS_NAME_INSTANCE asks for it,
// and DNS_NAME_FQDN adds a closing dot.
void DnsNameBuild(unsigned dnsBase, const char16_t* prefix, unsigned number, int instance,
                  unsigned chars, char16_t* out, uint32_t flags) {
    ASSERTMSG(dnsBase < DNS_BASES, "(unsigned)dnsBase < arrsize(s_dnsBaseNames)");
    // Room for any instance: a cut suffix would name another server.
    char16_t suffix[16] = u"";
    // The longest result, ".-2147483648", takes 13 characters with its terminator, so 16 are
    // enough.
    if (instance != 1 || (flags & DNS_NAME_INSTANCE))
        StrPrintf(suffix, 16, u".%d", instance);
    char base[DNS_BASE_CHARS];
    {
        // The inner block releases the lock once the base is copied, before the name is formatted.
        std::lock_guard<std::mutex> hold(s_url.lock);
        if (!s_url.configured)
            ConfigureDefaults();
        StrCopy(base, s_url.dnsBaseNames[dnsBase], DNS_BASE_CHARS);
    }
    StrPrintf(out, chars, u"%s%u%s.%S%s", prefix, number, suffix, base,
              (flags & DNS_NAME_FQDN) ? u"." : u"");
}

bool DnsSetBaseName(unsigned dnsBase, const char* domain) {
    // Null, empty and overlong domains are refused before the lock is taken, and the stored domain
    // stays as it was.
    if (dnsBase >= DNS_BASES || !domain || !domain[0] || StrLen(domain) >= DNS_BASE_CHARS)
        return false;
    for (const char* p = domain; *p; ++p)
        if (!IsDnsNameChar(*p))
            return false;
    std::lock_guard<std::mutex> hold(s_url.lock);
    if (!s_url.configured)
        ConfigureDefaults();
    StrCopy(s_url.dnsBaseNames[dnsBase], domain, DNS_BASE_CHARS);
    return true;
}

// Puts the defaults back even when hosts were already configured, and unsets the language, so URLs
// that contain one assert until UrlSetLanguage is called again.
void UrlResetForTest() {
    s_url.language = LANGUAGE_INVALID;
    s_urlProcs.Reset();
    std::lock_guard<std::mutex> hold(s_url.lock);
    ConfigureDefaults();
}
