/*
 * Checks URL building, escaping, the allow-list, the host and domain settings and the opening
 * calls, mostly by running tables of inputs against exact output strings. A fixture resets the
 * module around each test, sets test hosts and installs an opener that records URLs in shared
 * variables instead of starting a browser. It leaves the language unset, so a test that builds
 * URLs by id sets one first; the death test relies on the assert that fires otherwise. The tests
 * that start a real process put a scripted xdg-open first on PATH and read its arguments back
 * through a named pipe.
 */
#include "base/util/url.h"

#include "base/rtl/log.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// URLs in the order the recorder received them. It lives outside the fixture because UrlOpenProc
// is a plain function pointer and carries no context.
std::vector<std::string> s_opened;
// What the recorder reports back; false plays a browser that did not start.
bool s_openResult = true;

bool RecordOpen(const char* url) {
    s_opened.push_back(url);
    return s_openResult;
}
// Static storage keeps the address given to UrlInstall valid for the whole run.
constexpr UrlProcs s_urlTestRecorder = {.open = RecordOpen};

class UrlTest : public testing::Test {
  protected:
    void SetUp() override {
        // The reset comes first because it also restores the opener and the hosts, and would undo
        // the lines below.
        UrlResetForTest();
        UrlInstall(&s_urlTestRecorder);
        s_opened.clear();
        s_openResult = true;
        ASSERT_TRUE(UrlSetHost(URL_HOST_MAIN, "http://www.game.test"));
        ASSERT_TRUE(UrlSetHost(URL_HOST_ACCOUNT, "https://account.game.test/"));
        ASSERT_TRUE(UrlSetHost(URL_HOST_HELP, "https://help.game.test"));
        ASSERT_TRUE(UrlSetHost(URL_HOST_WIKI, "https://wiki.game.test"));
        ASSERT_TRUE(UrlSetHost(URL_HOST_STORE, "https://store.game.test"));
        ASSERT_TRUE(UrlSetHost(URL_HOST_REGIONAL, "http://regional.test:8080"));
        ASSERT_TRUE(DnsSetBaseName(0, "net.game.test"));
        ASSERT_TRUE(DnsSetBaseName(1, "net2.game.test"));
    }
    void TearDown() override { UrlResetForTest(); }
};

using UrlDeathTest = UrlTest;

// The local buffer holds 256 characters, so chars must not exceed that. The result is copied into
// a string before the buffer goes away.
std::string Build(unsigned id, const char* page = "", unsigned chars = 256) {
    char buffer[256];
    UrlBuild(id, page, chars, buffer);
    return buffer;
}

} // namespace

TEST_F(UrlTest, SetLanguageKeepsKnownIdsAndFallsBackToEnglish) {
    struct Case {
        int argument, used;
    } const cases[] = {{0, 0}, {2, 2}, {10, 10}, {11, 0}, {-5, 0}, {-1, 0}, {1000, 0}};
    // The return value is the argument even when it is replaced: -5 returns -5 while English is
    // used. The language in force therefore has to be read from a built URL, where "lang=" is the
    // last parameter and the text after the last "=" is its abbreviation.
    for (const Case& c : cases) {
        EXPECT_EQ(UrlSetLanguage(c.argument), c.argument);
        // The news page shows the language in use.
        const std::string lang = Build(21).substr(Build(21).rfind('=') + 1);
        // Indexed by language id, so the order must follow the ids: 2 is "fr", 10 is "ru".
        const char* const abbrev[] = {"en",  "kr",  "fr",  "de", "it", "es",
                                      "cht", "chs", "jpn", "pl", "ru"};
        EXPECT_EQ(lang, abbrev[c.used]) << c.argument;
    }
}

TEST_F(UrlTest, EveryKindOfEntryBuilds) {
    struct Case {
        int language;
        unsigned id;
        const char* page;
        const char* url;
    } const cases[] = {
        {0, 4, "", "http://www.game.test/en"},
        {6, 4, "", "http://www.game.test/cht"},
        {0, 11, "", "https://account.game.test/password-reset"},
        {2, 21, "", "http://www.game.test/news/default.php?id=2&lang=fr"},
        {0, 25, "", "http://www.game.test/news/default.php?id=3&lang=en"},
        {3, 40, "any", "http://www.game.test/news/default.php?id=11&lang=de"},
        {0, 51, "", "http://www.game.test/news/default.php?id=23&lang=en"},
        {0, 10, "", "https://account.game.test/"},
        {0, 12, "", "https://account.game.test/modals/change-pw"},
        {0, 15, "", "https://help.game.test/hc/en-us/articles/100000000087"},
        {0, 17, "", "https://help.game.test/hc"},
        {0, 27, "", "http://www.game.test/support/account_create-jpn.html"},
        {0, 29, "", "https://store.game.test/"},
        {0, 33, "", "http://regional.test:8080/cgi-bin/accountManagement.pl"},
        {0, 36, "", "http://www.game.test/support/account_edit_password-cht.html"},
        {0, 37, "", "http://regional.test:8080/login"},
        {2, 13, "", "https://help.game.test/hc/fr/blocked-region"},
        {0, 13, "", "https://help.game.test/hc/en-us/blocked-region"},
        {8, 39, "", "https://help.game.test/hc/jpn/articles/100000000045-Error-Code-45"},
        {0, 3, "", "https://wiki.game.test/wiki/List_of_community_sites"},
        {0, 5, "Main_Page", "https://wiki.game.test/wiki/Main_Page"},
        {0, 5, "", "https://wiki.game.test/wiki/Category:Guides"},
        {0, 20, "", "https://wiki.game.test/wiki/Main_Page"},
        {2, 18, "", "http://www.game.test/support/fr"},
        {8, 18, "", "http://www.game.test/support/jpn"},
        {1, 18, "", "http://www.game.test/support"},
        {0, 18, "", "http://www.game.test/support"},
    };
    // Each row sets its own language, so rows can be added or moved freely. Id 5 shows a default
    // page when the name is empty, id 18 adds a language folder for 2 and 8 but not for 0 and 1,
    // and id 40 accepts a page name that does not appear in the URL.
    for (const Case& c : cases) {
        UrlSetLanguage(c.language);
        EXPECT_EQ(Build(c.id, c.page), c.url) << c.id;
    }
}

TEST_F(UrlTest, EveryIdBuildsOnceTheLanguageIsSet) {
    UrlSetLanguage(0);
    // Starts at 1 because URL_ID_NONE asserts. The upper bound is URL_IDS, so a new id is covered
    // as soon as that constant grows.
    for (unsigned id = 1; id < URL_IDS; ++id) {
        const std::string url = Build(id);
        EXPECT_TRUE(UrlIsAllowed(url.c_str())) << id << " " << url;
    }
}

TEST_F(UrlTest, LongUrlsAreCutAtTheBuffer) {
    UrlSetLanguage(0);
    // 20 counts the terminator, which leaves 19 characters of the URL; with 1 only the terminator
    // fits.
    EXPECT_EQ(Build(13, "", 20), "https://help.game.t");
    EXPECT_EQ(Build(13, "", 1), "");
}

TEST_F(UrlTest, EscapeKeepsWholePieces) {
    struct Case {
        const char* text;
        unsigned chars;
        const char* escaped;
    } const cases[] = {
        {"a b&c", 32, "a+b%26c"},
        {"ab&c", 4, "ab"}, // the three characters of the ampersand no longer fit
        {"ab&c", 5, "ab"},
        {"ab&c", 6, "ab%26"},
        {"ab&c", 7, "ab%26c"},
        {"A_z09", 32, "A_z09"},
        {"-.~/?", 32, "%2D%2E%7E%2F%3F"},
        {"\xC3\xA9\x7F", 32, "%C3%A9%7F"},
        {"abc", 1, ""},
        {"", 8, ""},
    };
    for (const Case& c : cases) {
        char out[64];
        // The filler makes a missing terminator visible, since the array would otherwise hold
        // unknown bytes.
        memset(out, 'x', sizeof out);
        UrlEscape(out, c.text, c.chars);
        EXPECT_STREQ(out, c.escaped) << c.text << " " << c.chars;
        // The "&" in "ab&c" needs 2 + 3 characters and a terminator, so 6 is the first size that
        // shows it. At 5 the output stops at "ab", and the "c" behind it is not pulled forward
        // although it would fit.
        EXPECT_LE(strlen(out) + 1, c.chars);
    }
    // The size depends on the length alone: 3 x 3 + 1 = 10, although "a%26b" needs just 6.
    EXPECT_EQ(UrlEscapeSize("a&b"), 10u);
    EXPECT_EQ(UrlEscapeSize(""), 1u);
}

TEST_F(UrlTest, SearchEscapesTheUtf8Text) {
    UrlSetLanguage(0);
    char url[512];
    UrlBuildSearch(u"caf\u00e9 & bar", sizeof url, url);
    EXPECT_STREQ(url, "https://wiki.game.test/wiki/?search=caf%C3%A9+%26+bar");

    // A long text is cut before an escape that no longer fits the 256-byte page name.
    std::u16string text(300, u'&');
    // The 512-character buffer is not the limit here; the page name is. After "?search=" and the
    // terminator 247 bytes remain, which hold 82 escapes of 3 bytes, and the one byte left over
    // stays unused.
    UrlBuildSearch(text.c_str(), sizeof url, url);
    const std::string built = url;
    const std::string page = built.substr(built.find("?search="));
    EXPECT_EQ(page.size(), 8u + 82 * 3); // 8 + 246 bytes, one terminator: 255 used
    EXPECT_EQ(page.substr(page.size() - 3), "%26");
}

TEST_F(UrlTest, AllowListTakesOnlyHttpAndHttps) {
    struct Case {
        const char* url;
        bool allowed;
    } const cases[] = {
        {"http://www.game.test/", true},
        {"HTTPS://www.game.test/a?b=c#d", true},
        {"https://host", true},
        {"http://h\xC3\xA9.test/p\xC3\xA9", true},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"mailto:a@b.test", false},
        {"ftp://host/", false},
        {"httpx://host/", false},
        {"http:host", false},
        {"http://", false},
        {"https:///path", false},
        {"http://host/a b", false},
        {"http://host/\n--new-window", false},
        {"http://host/\x7F", false},
        {" http://host/", false},
        {"-http://host/", false},
        {"", false},
    };
    // The scheme matches in either case and must start at the first character, so a leading blank
    // or "-" is refused. Bytes above 0x7F pass, but 0x7F itself counts as a control character.
    for (const Case& c : cases)
        EXPECT_EQ(UrlIsAllowed(c.url), c.allowed) << c.url;
    EXPECT_FALSE(UrlIsAllowed(nullptr));
}

TEST_F(UrlTest, OpenHandsOnlyAllowedUrlsToTheBrowser) {
    UrlSetLanguage(2);
    // UrlOpen returns nothing, so its effect shows only in the recorded list.
    UrlOpen(13);
    EXPECT_TRUE(UrlOpenString("https://wiki.game.test/wiki/Updates"));
    EXPECT_TRUE(UrlOpenStringW(u"http://www.game.test/caf\u00e9"));
    EXPECT_FALSE(UrlOpenString("file:///etc/passwd"));
    EXPECT_FALSE(UrlOpenStringW(u"javascript:alert(1)"));
    EXPECT_FALSE(UrlOpenString("http://host/$(reboot) x"));
    const std::vector<std::string> expected = {"https://help.game.test/hc/fr/blocked-region",
                                               "https://wiki.game.test/wiki/Updates",
                                               "http://www.game.test/caf\xC3\xA9"};
    // Comparing the whole list also proves that the three refused URLs did not reach the opener.
    EXPECT_EQ(s_opened, expected);

    // The URL below is an allowed one, so the false can come only from the opener's result.
    s_openResult = false;
    EXPECT_FALSE(UrlOpenString("https://wiki.game.test/"));
}

TEST_F(UrlTest, HostsMustBeAllowedRoots) {
    EXPECT_FALSE(UrlSetHost(URL_HOST_WIKI, "file:///tmp"));
    EXPECT_FALSE(UrlSetHost(URL_HOST_WIKI, "https://wiki test"));
    // URL_HOSTS is the number of hosts and so the first value out of range.
    EXPECT_FALSE(UrlSetHost(URL_HOSTS, "https://wiki.test"));
    UrlSetLanguage(0);
    EXPECT_EQ(Build(19), "https://wiki.game.test/wiki/Updates"); // the old root stays
    EXPECT_FALSE(DnsSetBaseName(0, "net.test/x"));
    EXPECT_FALSE(DnsSetBaseName(0, ""));
    EXPECT_FALSE(DnsSetBaseName(2, "net.test"));
}

TEST_F(UrlTest, DnsNamesFromPrefixNumberInstanceAndBase) {
    struct Case {
        unsigned base;
        const char16_t* prefix;
        unsigned number;
        int instance;
        uint32_t flags;
        unsigned chars;
        const char16_t* name;
    } const cases[] = {
        {0, u"Auth", 1, 1, 0, 64, u"Auth1.net.game.test"},
        {0, u"Auth", 1, 1, DNS_NAME_FQDN, 64, u"Auth1.net.game.test."},
        {0, u"Auth", 1, 2, 0, 64, u"Auth1.2.net.game.test"},
        {0, u"Auth", 1, 1, DNS_NAME_INSTANCE, 64, u"Auth1.1.net.game.test"},
        {1, u"File", 12, 34, DNS_NAME_FQDN | DNS_NAME_INSTANCE, 64, u"File12.34.net2.game.test."},
        {0, u"File", 3, 123, 0, 64, u"File3.123.net.game.test"}, // no instance is cut
        {0, u"File", 3, -7, 0, 64, u"File3.-7.net.game.test"},
        {0, u"Auth", 1, 1, 0, 8, u"Auth1.n"},
        {0, u"Auth", 4000000000u, 1, 0, 64, u"Auth4000000000.net.game.test"},
    };
    // Number is written as unsigned (4000000000) and instance as signed (-7). Instance 1 is left
    // out unless the flag asks for it, and a size of 8 leaves 7 characters: "Auth1.n".
    for (const Case& c : cases) {
        char16_t out[64];
        DnsNameBuild(c.base, c.prefix, c.number, c.instance, c.chars, out, c.flags);
        EXPECT_EQ(std::u16string(out), std::u16string(c.name)) << c.number << " " << c.instance;
    }
}

TEST_F(UrlDeathTest, MisuseIsFatal) {
    char buffer[64];
    // Must run before UrlSetLanguage below, while the language is still the unset one from the
    // reset. The patterns match the text of the asserts, so renaming a checked variable or table
    // breaks them.
    EXPECT_DEATH(UrlBuild(4, "", sizeof buffer, buffer), "LANGUAGE_INVALID != language");
    UrlSetLanguage(0);
    EXPECT_DEATH(UrlBuild(URL_ID_NONE, "", sizeof buffer, buffer), "urlId != URL_ID_NONE");
    EXPECT_DEATH(UrlBuild(URL_IDS, "", sizeof buffer, buffer), "urlId < arrsize\\(s_urls\\)");
    EXPECT_DEATH(UrlBuild(4, nullptr, sizeof buffer, buffer), "pageName");
    EXPECT_DEATH(UrlBuild(4, "", 0, buffer), "chars > 0");
    EXPECT_DEATH(UrlBuild(4, "", sizeof buffer, nullptr), "buffer");
    EXPECT_DEATH(UrlBuild(21, "page", sizeof buffer, buffer), "pageName");
    EXPECT_DEATH(UrlBuild(13, "page", sizeof buffer, buffer), "pageName");
    EXPECT_DEATH(UrlBuildSearch(u"", sizeof buffer, buffer), "searchText\\[0\\]");
    EXPECT_DEATH(UrlEscape(buffer, "a", 0), "chars");
    char16_t name[16];
    EXPECT_DEATH(DnsNameBuild(2, u"Auth", 1, 1, 16, name, 0),
                 "\\(unsigned\\)dnsBase < arrsize\\(s_dnsBaseNames\\)");
}

// A stand-in xdg-open first on the path: it writes what it received into a pipe that the
// test reads.
class StandInOpener {
  public:
    // Printed is shell text pasted into the script as the arguments of printf, which writes "|"
    // after each one. The script finds the pipe through an environment variable, so the variable
    // and PATH must be set before anything is opened.
    explicit StandInOpener(const char* printed) {
        char folder[] = "/tmp/qv-url-test-XXXXXX";
        EXPECT_NE(mkdtemp(folder), nullptr);
        m_dir = folder;
        m_fifo = m_dir + "/args";
        EXPECT_EQ(mkfifo(m_fifo.c_str(), 0600), 0);
        const std::string script = m_dir + "/xdg-open";
        FILE* f = fopen(script.c_str(), "w");
        EXPECT_NE(f, nullptr);
        if (f) {
            fprintf(f, "#!/bin/sh\nprintf '%%s|' %s > \"$QV_URL_TEST_FIFO\"\n", printed);
            fclose(f);
        }
        // A file made by fopen is not executable, and the search along PATH would not run it.
        EXPECT_EQ(chmod(script.c_str(), 0700), 0);
        const char* oldPath = getenv("PATH");
        m_savedPath = oldPath ? oldPath : "";
        setenv("PATH", (m_dir + ":" + m_savedPath).c_str(), 1);
        setenv("QV_URL_TEST_FIFO", m_fifo.c_str(), 1);
    }
    ~StandInOpener() {
        setenv("PATH", m_savedPath.c_str(), 1);
        unsetenv("QV_URL_TEST_FIFO");
        EXPECT_EQ(system(("rm -rf '" + m_dir + "'").c_str()), 0);
    }
    // What the stand-in printed; opening the pipe waits for it to open its end.
    std::string Received() {
        // Call this only after an open that started the script: with no writer on the pipe, this
        // open keeps waiting.
        const int fd = open(m_fifo.c_str(), O_RDONLY);
        EXPECT_GE(fd, 0);
        std::string received;
        char chunk[256];
        // Output may arrive in several pieces; read returns 0 once the script has closed its end.
        for (ssize_t n; fd >= 0 && (n = read(fd, chunk, sizeof chunk)) > 0;)
            received.append(chunk, size_t(n));
        if (fd >= 0)
            close(fd);
        return received;
    }

  private:
    std::string m_dir, m_fifo, m_savedPath;
};

// The default opener runs the first xdg-open on the path with the URL as its one argument.
TEST_F(UrlTest, DefaultOpenerPassesTheUrlAsOneArgument) {
    // Prints the argument count and then each argument, so a URL split in two would start with
    // "2|".
    StandInOpener opener("\"$#\" \"$@\"");
    // Removes the fixture's recorder; otherwise the script would not run and Received would wait.
    UrlInstall(nullptr);
    // Full of characters that a shell would expand or split at, but without a blank, so the
    // allow-list accepts it.
    const char* url = "http://host.test/a;b&c=$(touch${IFS}x)`id`|more";
    EXPECT_TRUE(UrlOpenString(url));
    EXPECT_EQ(opener.Received(), std::string("1|") + url + "|");
}

// A file the program wrote opens in the user's session: its path is the one argument and the
// display is the user's. Anything but a plain absolute path is refused.
TEST_F(UrlTest, AFileOpensByItsAbsolutePathOnTheUsersDisplay) {
    StandInOpener opener("\"$#\" \"$@\" \"$DISPLAY\"");
    const char* display = getenv("DISPLAY");
    // Copied before setenv, which may invalidate the text getenv returned. Later the pointer is
    // only tested for null.
    const std::string savedDisplay = display ? display : "";
    setenv("DISPLAY", ":7", 1);
    // The recorder is still installed here, yet the script runs: opening a file does not go
    // through UrlProcs.
    EXPECT_TRUE(UrlOpenFile(u"/tmp/qv test/NetworkDiag.log"));
    EXPECT_EQ(opener.Received(), "1|/tmp/qv test/NetworkDiag.log|:7|");
    for (const char16_t* refused : {u"", u"NetworkDiag.log", u"--help", u"/tmp/a\nb"})
        EXPECT_FALSE(UrlOpenFile(refused));
    EXPECT_FALSE(UrlOpenFile(nullptr));
    // Keeps a variable that was unset apart from one that was empty.
    if (display)
        setenv("DISPLAY", savedDisplay.c_str(), 1);
    else
        unsetenv("DISPLAY");
}
