#include "main/loopback.h"

#include "base/crypt/bignum.h"
#include "base/rtl/log.h"
#include "base/rtl/str.h"
#include "net/cli/gcauth.h"
#include "net/msg/msgcrypt.h"
#include "os/exe/lookup.h"
#include "os/netaddr.h"
#include "os/param/param.h"
#include "platform/portal/portal.h"

#include <arpa/inet.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// Checked against the size fstat reports before a buffer of that size is made.
constexpr uint32_t LOOPBACK_MAX_BYTES = 16384;

// The flags tell a setting that was given from one whose bytes are all zero; the strings and the
// account list use emptiness for that.
struct LoopbackSettings {
    bool hasKeys = false;
    MsgKeyParams keys{};
    std::u16string authServer;
    bool hasResolve = false;
    uint32_t resolveAddr = 0; // host order
    std::u16string email;
    bool hasDigest = false;
    uint8_t digest[20] = {};
    bool hasUserId = false;
    uint8_t userId[16] = {};
    std::vector<std::u16string> gameAccounts;
};

// Static storage for what is still read after the apply call has returned.
struct LoopbackState {
    MsgKeyParams keys{};
    uint32_t resolveAddr = 0;
};
LoopbackState s_loopback;

bool ParseHex(const std::string& text, uint8_t* out, size_t bytes) {
    // The length must match exactly: a 20-byte digest takes 40 digits, and neither 38 nor 42 will
    // do.
    if (text.size() != bytes * 2)
        return false;
    for (size_t i = 0; i < bytes; ++i) {
        unsigned value = 0;
        for (size_t k = 0; k < 2; ++k) {
            const char c = text[2 * i + k];
            unsigned d;
            if (c >= '0' && c <= '9')
                d = unsigned(c - '0');
            else if (c >= 'a' && c <= 'f')
                d = unsigned(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F')
                d = unsigned(c - 'A' + 10);
            else
                return false;
            // The first digit is the high one: "a7" gives 10, then 10 * 16 + 7 = 167.
            value = value * 16 + d;
        }
        out[i] = uint8_t(value);
    }
    return true;
}

// The key exchange raises numbers modulo this prime: a modulus of the wrong size, an even one
// or one that is not prime, or a generator or server value outside 2..p-2, would end the
// exchange on a fault or make a key anybody can guess. A group that fails is refused.
bool LoopbackGroupSound(const MsgKeyParams& keys) {
    // The number is stored least significant byte first, so p[0] holds the lowest bit and p[63]
    // the highest.
    const uint8_t* p = keys.prime;
    if (!(p[0] & 1) || !(p[63] & 0x80))
        return false; // odd, and a full 512 bits
    CBigNum prime(sizeof keys.prime, keys.prime);
    uint8_t less[64];
    memcpy(less, keys.prime, sizeof less);
    less[0] &= 0xFE; // p - 1 and p - 2 differ from p in the lowest byte only: p is odd
    CBigNum pMinus1(sizeof less, less);
    const auto inRange = [&](uint32_t bytes, const void* data) {
        CBigNum value(bytes, data);
        CBigNum two(2);
        // The upper bound is exclusive, so p - 1 itself is out: its powers are only 1 and p - 1,
        // and the shared key could take just those two values.
        return value.Compare(two) >= 0 && value.Compare(pMinus1) < 0;
    };
    const uint32_t generator = keys.generator;
    if (!inRange(sizeof generator, &generator) ||
        !inRange(sizeof keys.serverPublic, keys.serverPublic))
        return false;
    // Fermat's test to a few small bases: a composite modulus almost always fails one.
    for (const uint32_t base : {2u, 3u, 5u, 7u}) {
        // For a prime p, a to the power p - 1 leaves 1 modulo p. With 15 as the modulus and base
        // 2, 2^14 leaves 4, which shows 15 to be composite.
        CBigNum a(base);
        CBigNum result;
        result.PowMod(a, pMinus1, prime);
        CBigNum one(1);
        if (result.Compare(one) != 0)
            return false;
    }
    return true;
}

std::u16string Wide(const std::string& text) {
    // UTF-8 needs at least one byte for each UTF-16 unit, so the byte count plus a terminator is
    // room enough.
    std::vector<char16_t> buffer(text.size() + 1);
    StrFromUtf8(buffer.data(), text.c_str(), unsigned(buffer.size()));
    return std::u16string(buffer.data());
}

// One "name value" per line; blank lines and lines starting with '#' are skipped.
bool Parse(const char* text, uint32_t bytes, LoopbackSettings* out) {
    std::string all(text, bytes);
    size_t at = 0;
    while (at < all.size()) {
        size_t end = all.find('\n', at);
        // The last line may end without a line break.
        if (end == std::string::npos)
            end = all.size();
        std::string line = all.substr(at, end - at);
        at = end + 1;
        // Trimming the end lets files with CR LF breaks through. Blanks at the start of a line are
        // kept, so an indented name is not recognised.
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t'))
            line.pop_back();
        if (line.empty() || line[0] == '#')
            continue;
        const size_t space = line.find(' ');
        // "authsrv " has already lost its trailing blank here, so it fails like "authsrv" for want
        // of a separator.
        if (space == std::string::npos || space + 1 >= line.size())
            return false;
        const std::string name = line.substr(0, space);
        const std::string value = line.substr(space + 1);
        // The value is passed on as a C string below; a zero byte would make the checks see only
        // its front part.
        if (value.find('\0') != std::string::npos)
            return false;
        if (name == "key_params") {
            uint8_t block[sizeof(MsgKeyParams)];
            if (!ParseHex(value, block, sizeof block))
                return false;
            // The hex digits are the structure's bytes in memory order, so the text must follow
            // the layout of MsgKeyParams.
            memcpy(&out->keys, block, sizeof block);
            if (out->keys.version != 1 || !LoopbackGroupSound(out->keys))
                return false;
            out->hasKeys = true;
        } else if (name == "authsrv") {
            // Parsed only as a check; the text itself is kept, since the parameter takes a string.
            NetAddr addr;
            if (!NetAddrParse(&addr, value.c_str(), 7130))
                return false;
            out->authServer = Wide(value);
        } else if (name == "resolve") {
            in_addr addr;
            // Every host name is this machine: only a loopback address (127.0.0.0/8).
            if (inet_pton(AF_INET, value.c_str(), &addr) != 1 || (ntohl(addr.s_addr) >> 24) != 127)
                return false;
            out->resolveAddr = ntohl(addr.s_addr);
            out->hasResolve = true;
        } else if (name == "portal_email") {
            out->email = Wide(value);
        } else if (name == "portal_password_sha1") {
            if (!ParseHex(value, out->digest, sizeof out->digest))
                return false;
            out->hasDigest = true;
        } else if (name == "portal_user_id") {
            if (!ParseHex(value, out->userId, sizeof out->userId))
                return false;
            out->hasUserId = true;
        } else if (name == "portal_game_account") {
            // The limit counts UTF-8 bytes, not characters.
            if (value.size() > 63)
                return false;
            // This name may be repeated, and each line adds an account; a repeat of another name
            // replaces the earlier value.
            out->gameAccounts.push_back(Wide(value));
        } else {
            return false;
        }
    }
    // A portal account is whole or absent.
    const bool anyPortal = !out->email.empty() || out->hasDigest || out->hasUserId ||
                           !out->gameAccounts.empty();
    if (anyPortal && (out->email.empty() || !out->hasDigest || !out->hasUserId ||
                      out->gameAccounts.empty()))
        return false;
    return true;
}

uint32_t ResolveToLoopback(const char*, uint32_t capacity, uint32_t* addrs) {
    // With no room there must be no write to addrs; otherwise one address is the whole answer,
    // whatever the host name.
    if (!capacity)
        return 0;
    addrs[0] = s_loopback.resolveAddr;
    return 1;
}

void Refuse(const char* why) {
    LogMsg(LOG_ERROR, "Loopback settings (%s) not used: %s", MAIN_LOOPBACK_ENV, why);
    std::fprintf(stderr, "qv: the loopback settings that %s names are not used: %s.\n",
                 MAIN_LOOPBACK_ENV, why);
}

} // namespace

bool MainLoopbackApplyText(const char* text, uint32_t bytes) {
    LoopbackSettings settings;
    if (!Parse(text, bytes, &settings))
        return false;
    if (settings.hasKeys) {
        // Copied first, because the key exchange is given the address of the static copy and
        // `settings` ends with this call.
        s_loopback.keys = settings.keys;
        GcSetKeyParams(&s_loopback.keys);
    }
    // An address already in the parameter wins over the file's.
    if (!settings.authServer.empty() && !ParamGetString(PARAM_STRING_AUTHSRV)[0])
        ParamSetString(PARAM_STRING_AUTHSRV, settings.authServer.c_str());
    if (settings.hasResolve) {
        // The address is stored before the resolver is set, so that no lookup can be answered with
        // the old one.
        s_loopback.resolveAddr = settings.resolveAddr;
        LookupSetResolver(ResolveToLoopback);
    }
    if (!settings.email.empty()) {
        std::vector<const char16_t*> names;
        for (const std::u16string& n : settings.gameAccounts)
            names.push_back(n.c_str());
        // The account owns no text: its pointers lead into `settings` and `names`, which must both
        // stay alive and unchanged during the call below.
        PortalTestAccount account{};
        account.email = settings.email.c_str();
        memcpy(account.userId, settings.userId, sizeof account.userId);
        account.gameAccounts = names.data();
        account.gameAccountCount = uint32_t(names.size());
        PortalStandInConfigureDigest(&account, settings.digest);
    }
    // explicit_bzero, because the compiler may drop a plain memset of memory that is not read
    // again.
    explicit_bzero(settings.digest, sizeof settings.digest);
    LogMsg(LOG_INFO, "Loopback settings in use%s%s%s", settings.hasKeys ? ": server key" : "",
           settings.hasResolve ? ", every host name on one address" : "",
           settings.email.empty() ? "" : ", a portal account");
    return true;
}

bool MainLoopbackApply() {
    const char* path = std::getenv(MAIN_LOOPBACK_ENV);
    // No file named means nothing to do, which counts as success.
    if (!path || !path[0])
        return true;
    // Non-blocking, so that a pipe without a writer cannot hold start-up; it is refused below
    // as no plain file.
    const int fd = open(path, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) {
        Refuse("the file cannot be opened");
        return false;
    }
    struct stat st;
    // The checks ask the open descriptor, not the path, so the file checked is the file read even
    // if the name is replaced in between. The mask 077 covers the bits of group and others: 0600
    // and 0400 pass, 0640 leaves 040 and does not.
    bool ok = fstat(fd, &st) == 0;
    // The file holds a password digest: nobody else may read it, and a key block nobody else
    // may replace.
    if (ok && (!S_ISREG(st.st_mode) || st.st_uid != geteuid() || (st.st_mode & 077))) {
        close(fd);
        Refuse("it must be a file of yours that nobody else may read or write");
        return false;
    }
    std::vector<char> data;
    if (ok && st.st_size <= off_t(LOOPBACK_MAX_BYTES)) {
        data.resize(size_t(st.st_size));
        // A short read counts as failure, so a file that shrank since fstat is not parsed in part.
        ok = read(fd, data.data(), data.size()) == ssize_t(data.size());
    } else {
        ok = false;
    }
    close(fd);
    if (!ok) {
        Refuse("the file cannot be read, or is larger than 16 KiB");
        return false;
    }
    const bool applied = MainLoopbackApplyText(data.data(), uint32_t(data.size()));
    // The raw text holds the digest as well, so it is wiped whether or not it was applied.
    explicit_bzero(data.data(), data.size());
    if (!applied)
        Refuse("a line is malformed");
    return applied;
}

void MainLoopbackResetForTest() {
    GcSetKeyParams(nullptr);
    PortalStandInConfigure(nullptr, 0);
    LookupSetResolver(nullptr);
    // Cleared last, once neither the key exchange nor the resolver refers to it. The
    // authentication address parameter is not reset here.
    s_loopback = LoopbackState{};
}
