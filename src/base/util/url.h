// Web pages and server host names built from tables: url ids become full URLs in the player's
// language and open in the browser; servers are named by a service prefix, numbers and a base
// domain. The hosts behind both are values of the installation.
#pragma once

#include <cstdint>

constexpr int LANGUAGE_INVALID = -1;
constexpr int URL_LANGUAGES = 11; // language ids 0 English ... 10 Russian

constexpr unsigned URL_ID_NONE = 0;
constexpr unsigned URL_IDS = 52;
constexpr unsigned URL_ID_WIKI_SEARCH = 20;
constexpr unsigned URL_OPEN_CHARS = 256;

// Sets the language of built URLs: 0 to 10 stay, any other value sets English. Returns its
// argument.
int UrlSetLanguage(int language);

// Writes the URL of urlId into buffer (at most chars characters with the terminator; longer
// URLs are cut). pageName may be empty; ids whose page is fixed assert that it is.
void UrlBuild(unsigned urlId, const char* pageName, unsigned chars, char* buffer);
void UrlBuildDefault(unsigned urlId, unsigned chars, char* buffer);
// The wiki's search page for a non-empty text.
void UrlBuildSearch(const char16_t* searchText, unsigned chars, char* buffer);

// Escapes text for a URL: letters, digits and "_" stay, a space becomes "+", any other byte
// "%XX". A piece that does not fit whole ends the output before it; the output always ends
// with a terminator.
void UrlEscape(char* out, const char* text, unsigned chars);
// Room that always suffices for UrlEscape: 3 x length + 1.
unsigned UrlEscapeSize(const char* text);

// True for an http or https URL with a host and no blank or control character: the only URLs
// the browser is ever asked to open.
bool UrlIsAllowed(const char* url);

// Opens the URL of urlId in the browser.
void UrlOpen(unsigned urlId);
// Opens a given URL, which may come from outside data; false (and a log line) when the
// allow-list refuses it or the browser could not be started.
bool UrlOpenString(const char* url);
bool UrlOpenStringW(const char16_t* url);
// Opens a file that the program wrote with the desktop's viewer for it (xdg-open, in the
// user's session, never through a shell). Only an absolute path without control characters
// is opened; false (and a log line) otherwise or when the viewer could not be started.
bool UrlOpenFile(const char16_t* path);

// The browser: `open` starts it on an allowed URL and returns true when it started. A working
// default: before any install, or with a null member, xdg-open runs with the URL as its one
// argument, never through a shell. Null installs the default.
using UrlOpenProc = bool (*)(const char* url);
// Only tests install their own. The default, `s_browserUrlProcs` in `url.cpp`, calls the real
// services.
struct UrlProcs {
    UrlOpenProc open;
};
void UrlInstall(const UrlProcs* procs);

// The sites behind the url ids, each a root "http://host" or "https://host" (an optional port
// may follow the host).
enum UrlHost : unsigned {
    URL_HOST_MAIN,             // the product's main web site
    URL_HOST_ACCOUNT,          // the account site
    URL_HOST_HELP,             // the help centre
    URL_HOST_WIKI,             // the product's wiki
    URL_HOST_STORE,            // the store
    URL_HOST_REGIONAL,         // the regional service's site
    URL_HOST_REGIONAL_ACCOUNT, // the regional service's account-edit page
    URL_HOST_OUTSIDE,          // the outside web site
    URL_HOSTS
};
// Installation values; false (and the old value kept) when the root is not an allowed URL.
bool UrlSetHost(UrlHost host, const char* root);

constexpr unsigned DNS_BASES = 2;           // 0 the main server network, 1 the second one
constexpr uint32_t DNS_NAME_FQDN = 0x1;     // end the name with "."
constexpr uint32_t DNS_NAME_INSTANCE = 0x2; // write the instance even when it is 1

// Writes prefix, number, ".instance" (when the instance is not 1 or DNS_NAME_INSTANCE is set),
// "." and the base domain (at most chars characters; longer names are cut).
void DnsNameBuild(unsigned dnsBase, const char16_t* prefix, unsigned number, int instance,
                  unsigned chars, char16_t* out, uint32_t flags);
// Installation value: a host name of letters, digits, "-" and "."; false when it is not one.
bool DnsSetBaseName(unsigned dnsBase, const char* domain);

// Restores the language, hosts, base domains and opener of a fresh process.
void UrlResetForTest();
