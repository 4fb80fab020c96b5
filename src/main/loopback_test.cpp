// The loopback world's settings: what they change in the client, and that a malformed file
// changes nothing.
#include "main/loopback.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "net/cli/gcauth.h"
#include "net/msg/msgcrypt.h"
#include "os/exe/lookup.h"
#include "os/param/param.h"
#include "platform/portal/portal.h"

namespace {

// SHA-1 of the UTF-16 units of "pw", as the client writes its digests.
const char* const PW_SHA1 = "e9ba4d338959daa62c64f17c4c695e273eb8897a";

// The loopback world's 512-bit prime, least significant byte first.
constexpr uint8_t WORLD_PRIME[64] = {
    0x07, 0xCB, 0x73, 0xA7, 0x62, 0xB4, 0x02, 0xBD, 0x63, 0xD1, 0x58, 0xA8, 0xFE, 0xEF, 0x2D, 0xD4,
    0x93, 0x32, 0x94, 0x95, 0x51, 0xAA, 0x7B, 0xF6, 0xF4, 0x41, 0x06, 0xF6, 0x6E, 0x03, 0x33, 0x84,
    0x57, 0x0F, 0xAC, 0xB6, 0x61, 0x46, 0x2B, 0x29, 0x58, 0x87, 0x67, 0xE2, 0xCF, 0x27, 0x80, 0x55,
    0x75, 0xA4, 0x6B, 0xCB, 0x70, 0x34, 0x98, 0xCE, 0xB4, 0x4E, 0xD8, 0xF4, 0xA3, 0xE8, 0x9C, 0xE3,
};

// A block that passes every check. The server value's top byte is 63 and the prime's is 0xE3, so
// the value lies well inside 2..p-2.
MsgKeyParams GoodKeys() {
    MsgKeyParams keys{};
    keys.version = 1;
    keys.generator = 5;
    memcpy(keys.prime, WORLD_PRIME, sizeof keys.prime);
    for (uint32_t i = 0; i < 64; ++i)
        keys.serverPublic[i] = uint8_t(i);
    return keys;
}

// Writes the structure's bytes in memory order, the reverse of how the parser fills it, so the
// tests need not know the layout.
std::string KeyHex(const MsgKeyParams& keys) {
    std::string hex;
    const uint8_t* p = reinterpret_cast<const uint8_t*>(&keys);
    for (size_t i = 0; i < sizeof keys; ++i) {
        // Two digits and the terminator.
        char two[3];
        snprintf(two, sizeof two, "%02x", p[i]);
        hex += two;
    }
    return hex;
}

std::string KeyHex(uint32_t version) {
    MsgKeyParams keys = GoodKeys();
    keys.version = version;
    return KeyHex(keys);
}

// Receives the result of one log-in. Both fields start at 99, so that a log-in that never notifies
// is not taken for one that succeeded with error 0.
struct PortalRun {
    uint32_t code = 99;
    uint16_t error = 99;
    static void Notify(uint32_t code, uintptr_t param, const PortalNotifyRecord* rec) {
        // The callback is a plain function, so the object's address travels in `param`.
        auto* self = reinterpret_cast<PortalRun*>(param);
        self->code = code;
        self->error = rec->error;
    }
    // Logs in through the stand-in's exports, as the client does.
    static PortalRun Login(const char16_t* email, const char16_t* password) {
        PortalRun run;
        uint32_t error = 0;
        PortalModule* module = PortalModuleOpen(u"portal", &error);
        auto reg = reinterpret_cast<PortalRegisterNotifyFn>(
            PortalModuleSymbol(module, "PortalRegisterNotify"));
        auto login = reinterpret_cast<PortalLoginFn>(PortalModuleSymbol(module, "PortalLogin"));
        // Registered before the log-in, which notifies before it returns, and unregistered
        // straight after, because the callback holds the address of the local `run`.
        reg(Notify, reinterpret_cast<uintptr_t>(&run));
        login(email, password, "en");
        reg(nullptr, 0);
        PortalModuleClose(module, &error);
        return run;
    }
};

// Waits for one lookup, whose answer may come on another thread; the lock guards the fields below.
struct LookupWait {
    std::mutex lock;
    std::condition_variable done;
    bool finished = false;
    uint32_t count = 0;
    NetAddr addr{};
    static void Proc(uintptr_t param, const char16_t*, uint32_t count, const NetAddr* addrs) {
        auto* self = reinterpret_cast<LookupWait*>(param);
        std::lock_guard<std::mutex> hold(self->lock);
        self->count = count;
        // An empty answer has no first address to read.
        if (count)
            self->addr = addrs[0];
        self->finished = true;
        // Notified with the lock still held: the waiter cannot go on, and destroy this object,
        // before the call is done.
        self->done.notify_all();
    }
};

class MainLoopbackTest : public ::testing::Test {
  protected:
    // Runs after a failed assertion too, so settings that belong to the whole process do not reach
    // the next test.
    void TearDown() override {
        MainLoopbackResetForTest();
        LookupResetForTest();
        // MainLoopbackResetForTest leaves this parameter as it is, so it is emptied here.
        ParamSetString(PARAM_STRING_AUTHSRV, u"");
    }
    // The address comes before the key block, so a refused block also shows that an address
    // already parsed is not applied.
    static std::string Settings(const std::string& keys) {
        return "# comment\n"
               "authsrv 127.0.0.1:4567\n"
               "key_params " + keys + "\n"
               "resolve 127.0.0.1\n"
               "portal_email me@example.com\n"
               "portal_password_sha1 " + std::string(PW_SHA1) + "\n"
               "portal_user_id 000102030405060708090a0b0c0d0e0f\n"
               "portal_game_account solo\n";
    }
    static bool Apply(const std::string& text) {
        return MainLoopbackApplyText(text.data(), uint32_t(text.size()));
    }
    // Refused as a whole: the built-in key block, no address, no portal account.
    static void ExpectRefused(const std::string& text) {
        EXPECT_FALSE(Apply(text));
        uint32_t bytes = 0;
        uint32_t builtInBytes = 0;
        // Compares pointers, not contents: after a refusal the client must use the built-in block
        // itself.
        EXPECT_EQ(GcGetKeyParams(&bytes), MsgGetKeyParams(&builtInBytes));
        EXPECT_EQ(ParamGetString(PARAM_STRING_AUTHSRV)[0], 0);
        EXPECT_EQ(PortalRun::Login(u"me@example.com", u"pw").error, PORTAL_ERROR_UNREACHABLE);
    }
};

TEST_F(MainLoopbackTest, SettingsPointTheClientAtTheLoopbackServers) {
    ASSERT_TRUE(Apply(Settings(KeyHex(1))));
    uint32_t bytes = 0;
    const MsgKeyParams* keys = GcGetKeyParams(&bytes);
    ASSERT_EQ(bytes, sizeof(MsgKeyParams));
    EXPECT_EQ(keys->generator, 5u);
    // The last byte of the server value, which shows that the block arrived in full.
    EXPECT_EQ(keys->serverPublic[63], 63);
    EXPECT_EQ(std::u16string(ParamGetString(PARAM_STRING_AUTHSRV)), u"127.0.0.1:4567");
    // The stand-in knows the account by its password's digest.
    PortalRun good = PortalRun::Login(u"me@example.com", u"pw");
    EXPECT_EQ(good.code, PORTAL_NOTIFY_LOGIN);
    EXPECT_EQ(good.error, 0);
    // The digest is taken over the exact characters, so a change of case is a wrong password.
    EXPECT_EQ(PortalRun::Login(u"me@example.com", u"PW").error, PORTAL_ERROR_BAD_CREDENTIALS);
    // Every host name answers with the loopback address.
    LookupWait wait;
    LookupStart(nullptr, LookupWait::Proc, u"File1.net.quillvane.example", 7130,
                reinterpret_cast<uintptr_t>(&wait));
    std::unique_lock<std::mutex> hold(wait.lock);
    // The condition also covers an answer that came before the wait began.
    wait.done.wait(hold, [&] { return wait.finished; });
    ASSERT_EQ(wait.count, 1u);
    // The resolver hands out host order, while the lookup's answer is in network order.
    EXPECT_EQ(wait.addr.addr, htonl(0x7F000001));
}

TEST_F(MainLoopbackTest, AnAddressGivenOnTheCommandLineStays) {
    // Set before the settings are applied, as the command line would; the call still succeeds and
    // only this address is left alone.
    ParamSetString(PARAM_STRING_AUTHSRV, u"10.0.0.5:7130");
    ASSERT_TRUE(Apply(Settings(KeyHex(1))));
    EXPECT_EQ(std::u16string(ParamGetString(PARAM_STRING_AUTHSRV)), u"10.0.0.5:7130");
}

TEST_F(MainLoopbackTest, MalformedSettingsChangeNothing) {
    const std::string good = Settings(KeyHex(1));
    // Rows built on `good` put the bad line last, after a full set of valid ones, so they fail if
    // settings are applied line by line. Dropping two hex digits shortens the block by one byte,
    // and 64 letters are one more than an account name may have.
    const std::string rows[] = {
        Settings(KeyHex(2)),                                         // a block of another version
        Settings(KeyHex(1).substr(2)),                               // a block one byte short
        good + "resolve localhost\n",                                // not a numeric address
        good + "resolve 10.0.0.5\n",                                 // not this machine
        good + "authsrv somewhere.example\n",                        // not a numeric address
        good + "unknown value\n",                                    // a setting nobody reads
        good + "portal_game_account " + std::string(64, 'a') + "\n", // too long a name
        "portal_email me@example.com\n",                             // a portal account in part
        "authsrv\n",                                                 // no value
    };
    for (const std::string& text : rows) {
        SCOPED_TRACE(text);
        ExpectRefused(text);
    }
}

// A group the key exchange cannot work in is refused when the file is read; the exchange
// ended the program on the big-number arithmetic's assertion.
TEST_F(MainLoopbackTest, AKeyGroupThatIsNoSoundGroupIsRefused) {
    struct Row {
        const char* what;
        // A lambda without captures converts to this plain pointer.
        void (*change)(MsgKeyParams*);
    };
    // Each row changes one field of a good block, so the refusal comes from that change. The odd
    // composite raises the lowest byte from 0x07 to 0x09: still odd and of full size, it gets past
    // the first checks and is left to the Fermat test.
    const Row rows[] = {
        {"a zero prime", [](MsgKeyParams* k) { memset(k->prime, 0, sizeof k->prime); }},
        {"an even prime", [](MsgKeyParams* k) { k->prime[0] &= 0xFE; }},
        {"a tiny prime",
         [](MsgKeyParams* k) {
             memset(k->prime, 0, sizeof k->prime);
             // 23 is a prime, so only its size speaks against it.
             k->prime[0] = 23;
         }},
        {"an odd composite", [](MsgKeyParams* k) { k->prime[0] += 2; }},
        {"generator 0", [](MsgKeyParams* k) { k->generator = 0; }},
        {"generator 1", [](MsgKeyParams* k) { k->generator = 1; }},
        {"a zero server value",
         [](MsgKeyParams* k) { memset(k->serverPublic, 0, sizeof k->serverPublic); }},
        {"a server value of p - 1",
         [](MsgKeyParams* k) {
             memcpy(k->serverPublic, k->prime, sizeof k->serverPublic);
             // The prime's lowest byte is odd, so taking one away needs no borrow from the next
             // byte.
             k->serverPublic[0] -= 1;
         }},
        {"a server value above p",
         [](MsgKeyParams* k) { memset(k->serverPublic, 0xFF, sizeof k->serverPublic); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        MsgKeyParams keys = GoodKeys();
        row.change(&keys);
        ExpectRefused(Settings(KeyHex(keys)));
    }
}

// The file holds a password digest and the servers' key block: one that anybody else may read
// or write, a link, a pipe or a missing file is refused and changes nothing.
TEST_F(MainLoopbackTest, OnlyAFileNobodyElseMayReadOrWriteIsUsed) {
    const char* previous = std::getenv(MAIN_LOOPBACK_ENV);
    // Copied, because a later setenv may invalidate the pointer that getenv gave.
    const std::string saved = previous ? previous : "";
    // mkdtemp writes the final name over the X's, so this must be a writable array.
    char dir[] = "/tmp/qv-loopback-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string path = std::string(dir) + "/settings";
    const std::string link = std::string(dir) + "/link";
    const std::string text = Settings(KeyHex(1));
    FILE* f = std::fopen(path.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
    // The link leads to a file that is itself accepted, so its refusal is due to the link alone.
    ASSERT_EQ(symlink(path.c_str(), link.c_str()), 0);
    // A pipe with no writer held start-up in its open.
    const std::string fifo = std::string(dir) + "/fifo";
    // The pipe has the right owner and mode, so it is refused only for not being a plain file.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    struct Row {
        const char* file;
        mode_t mode;
        bool used;
    };
    // Mode 0400 is enough, because the file is only read. The four refused modes each add a single
    // bit: read or write, for group or for others.
    const Row rows[] = {
        {"settings", 0600, true},  {"settings", 0400, true},  {"settings", 0640, false},
        {"settings", 0604, false}, {"settings", 0620, false}, {"settings", 0602, false},
        {"link", 0600, false},     {"missing", 0600, false},  {"fifo", 0600, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.file) + " " + std::to_string(row.mode));
        // The mode is set on the settings file in every row, also where another name is opened;
        // the link's target therefore has an accepted mode.
        ASSERT_EQ(chmod(path.c_str(), row.mode), 0);
        setenv(MAIN_LOOPBACK_ENV, (std::string(dir) + "/" + row.file).c_str(), 1);
        EXPECT_EQ(MainLoopbackApply(), row.used);
        EXPECT_EQ(PortalRun::Login(u"me@example.com", u"pw").error,
                  row.used ? 0 : PORTAL_ERROR_UNREACHABLE);
        // Without the reset an account from an accepted row would still answer the log-in of a
        // refused one.
        MainLoopbackResetForTest();
        ParamSetString(PARAM_STRING_AUTHSRV, u"");
    }
    if (previous)
        setenv(MAIN_LOOPBACK_ENV, saved.c_str(), 1);
    else
        unsetenv(MAIN_LOOPBACK_ENV);
    // rmdir removes only an empty directory, so its entries go first.
    unlink(link.c_str());
    unlink(fifo.c_str());
    unlink(path.c_str());
    rmdir(dir);
}

} // namespace
