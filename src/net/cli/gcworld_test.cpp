// The transaction layer against the loopback world's servers (tests/world/servers): the portal
// log-in, the character list, choosing a character, the game log-in and the travel to the game
// server that the log-in names, each through the real connections and key exchange.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "net/cli/gcportal.h"
#include "net/cli/gcrequest.h"
#include "net/cli/gcsession_test_util.h"
#include "platform/portal/portal.h"

namespace {

using gctest::Bytes;
using gctest::PostsOf;
using gctest::U16;

// The stand-in world's account (tests/world/servers/world.json).
const char16_t* const EMAIL = u"tester@world.test";
const char16_t* const PASSWORD = u"loopback-only";
const char16_t* const CHARACTER = u"Ada Loopback";
constexpr uint32_t OUTPOST = 1;

// The servers as a child process: its standard input held open (it ends when it closes), its
// first output line read for the ports and the key-exchange block.
class WorldServers {
  public:
    ~WorldServers() { Stop(); }
    bool Start(const std::string& dir) {
        m_config = dir + "/loopback";
        m_log = dir + "/servers.log";
        int in[2], out[2];
        if (pipe(in) || pipe(out))
            return false;
        const std::string script = QV_TESTS_DIR "/world/servers/world_servers.py";
        m_pid = fork();
        if (m_pid == 0) {
            dup2(in[0], 0);
            dup2(out[1], 1);
            close(in[1]);
            close(out[0]);
            execl("/usr/bin/python3", "python3", script.c_str(), "--stdin-eof", "--client-config",
                  m_config.c_str(), "--log", m_log.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        close(in[0]);
        close(out[1]);
        m_in = in[1];
        std::string line;
        char c;
        while (read(out[0], &c, 1) == 1 && c != '\n')
            line += c;
        close(out[0]);
        // {"auth": N, "game": N, "file": N, "key_params": "HEX"}
        unsigned auth = 0, game = 0;
        char hex[300] = {};
        if (sscanf(line.c_str(), "{\"auth\": %u, \"game\": %u, \"file\": %*u, \"key_params\": \"%299[0-9a-f]",
                   &auth, &game, hex) != 3)
            return false;
        const Bytes params = nettest::FromHex(hex);
        if (params.size() != sizeof(MsgKeyParams))
            return false;
        memcpy(&m_params, params.data(), sizeof m_params);
        m_authPort = uint16_t(auth);
        m_gamePort = uint16_t(game);
        return true;
    }
    void Stop() {
        if (m_in >= 0)
            close(m_in);
        m_in = -1;
        if (m_pid > 0 && !testpeer::WaitChildOrKill(m_pid, std::chrono::seconds(60)))
            ADD_FAILURE() << "the world servers (pid " << m_pid << ") did not end; killed them";
        m_pid = -1;
    }
    // A value of the client settings the servers wrote ("name value" lines).
    std::string Setting(const std::string& name) const {
        std::ifstream f(m_config);
        std::string line;
        while (std::getline(f, line)) {
            if (line.compare(0, name.size() + 1, name + " ") == 0)
                return line.substr(name.size() + 1);
        }
        return "";
    }
    std::string Log() const {
        std::ifstream f(m_log);
        std::stringstream text;
        text << f.rdbuf();
        return text.str();
    }
    uint16_t m_authPort = 0;
    uint16_t m_gamePort = 0;
    MsgKeyParams m_params{};

  private:
    pid_t m_pid = -1;
    int m_in = -1;
    std::string m_config;
    std::string m_log;
};

class GcWorldTest : public gctest::SessionTest {
  protected:
    void TearDown() override {
        GcPortalUnload();
        PortalStandInConfigure(nullptr, 0);
        SessionTest::TearDown();
        m_servers.Stop();
    }
    void Connect() {
        ASSERT_TRUE(m_servers.Start(m_dir));
        GcAuthRegister();
        GcGameRegister();
        GcAccountInstallHandlers();
        GcRequestInstallHandlers();
        GcInstallTransServices();
        GcSetKeyParams(&m_servers.m_params);
        GcConnInitialize(m_servers.m_gamePort);
        ASSERT_TRUE(
            GcSetAuthServer(U16("127.0.0.1:" + std::to_string(m_servers.m_authPort)).c_str()));
        GcConnAuthConnect(0, NetAddr{});
        ASSERT_TRUE(Pump([] { return GcAuthIsReady() == 0; }));
        // The stand-in knows the account as the servers' settings give it.
        PortalTestAccount account{};
        const std::string email = m_servers.Setting("portal_email");
        const std::u16string wideEmail = U16(email);
        const std::u16string gameAccount = U16(m_servers.Setting("portal_game_account"));
        const char16_t* names[] = {gameAccount.c_str()};
        account.email = wideEmail.c_str();
        const Bytes user = nettest::FromHex(m_servers.Setting("portal_user_id"));
        const Bytes digest = nettest::FromHex(m_servers.Setting("portal_password_sha1"));
        ASSERT_EQ(user.size(), 16u);
        ASSERT_EQ(digest.size(), 20u);
        memcpy(account.userId, user.data(), 16);
        account.gameAccounts = names;
        account.gameAccountCount = 1;
        PortalStandInConfigureDigest(&account, digest.data());
        bool elevation = false;
        ASSERT_TRUE(GcPortalLoad(nullptr, &elevation));
    }
    // Pumps the connection events, sending what the client queued before each wait.
    bool Pump(const std::function<bool()>& done) {
        while (!done()) {
            MsgQueueFlush(m_queue);
            if (!PumpOne())
                return false;
        }
        return true;
    }
    bool PumpFor(uint32_t code) {
        return Pump([code] { return !PostsOf(code).empty(); });
    }
    template <typename T> static T Last(uint32_t code) {
        T r{};
        const std::vector<Bytes> posts = PostsOf(code);
        if (!posts.empty() && posts.back().size() >= sizeof r)
            memcpy(&r, posts.back().data(), sizeof r);
        return r;
    }
    WorldServers m_servers;
};

TEST_F(GcWorldTest, LogInChooseACharacterAndReachTheOutpostsGameServer) {
    Connect();
    GcLogin(EMAIL, PASSWORD, nullptr, nullptr);
    ASSERT_TRUE(PumpFor(GC_APP_MSG_LOGIN)) << m_servers.Log();
    const GcLoginResult login = Last<GcLoginResult>(GC_APP_MSG_LOGIN);
    ASSERT_EQ(login.error, 0u);
    EXPECT_NE(login.accessA & 1, 0u); // the world's chapter
    GcCharacter first{};
    ASSERT_TRUE(GcGetCharacter(0, &first));
    EXPECT_EQ(std::u16string(first.name), CHARACTER);
    EXPECT_GE(first.dataBytes, 37u); // a summary the character screen can show

    GcCharacterNameRequest(CHARACTER);
    ASSERT_TRUE(PumpFor(GC_APP_MSG_CHARACTER_NAME));
    EXPECT_EQ(Last<uint32_t>(GC_APP_MSG_CHARACTER_NAME), 0u);

    // Mission 0: the server sends the character to its last outpost.
    const uint8_t none[16] = {};
    GcLoginCharacter(1, 0, 0, GC_TERRITORY_KEEP, CHARACTER, first.id, none, 0);
    ASSERT_TRUE(PumpFor(GC_APP_MSG_GAME_LOGIN));
    const Bytes game = PostsOf(GC_APP_MSG_GAME_LOGIN).back();
    ASSERT_EQ(game.size(), 84u);
    uint32_t error = 1, mission = 0;
    memcpy(&error, game.data(), 4);
    memcpy(&mission, game.data() + 8, 4);
    ASSERT_EQ(error, 0u);
    EXPECT_EQ(mission, OUTPOST);
    NetAddr addr;
    memcpy(&addr, game.data() + 56, sizeof addr);

    GcGameTravel(1, mission, addr, 0, 0, 0);
    ASSERT_TRUE(PumpFor(GC_APP_MSG_GAME_TRAVEL));
    EXPECT_EQ(Last<GcTravelResult>(GC_APP_MSG_GAME_TRAVEL).error, 0u);
    // The game server took the header: this mission and this character.
    const std::string log = m_servers.Log();
    EXPECT_NE(log.find("\"mission\": 1, \"value\": 0, \"character\": \"" +
                       nettest::Hex(first.id, 16) + "\""),
              std::string::npos)
        << log;
}

TEST_F(GcWorldTest, AWrongPasswordNeverReachesTheServer) {
    Connect();
    GcLogin(EMAIL, u"not-the-password", nullptr, nullptr);
    ASSERT_TRUE(PumpFor(GC_APP_MSG_LOGIN));
    EXPECT_NE(Last<GcLoginResult>(GC_APP_MSG_LOGIN).error, 0u);
    EXPECT_EQ(m_servers.Log().find("\"id\": 56"), std::string::npos);
}

} // namespace
