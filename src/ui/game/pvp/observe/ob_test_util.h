// Fixture of the observer window tests: a recording observer service with a game list, flag
// preferences, a clock and a random source the tests set, over the game controls' fixture.
#pragma once

#include "controls/ctltext.h"
#include "event/frame/frameapi.h"
#include "text/coded.h"
#include "ui/controls/uictledit_test_util.h"
#include "ui/game/pvp/observe/obgame.h"
#include "ui/game/pvp/observe/obpicker.h"

#include <map>
#include <string>
#include <vector>

namespace obtest {

// The fake missionInfo answers from these records, looked up by mission id. Games built by Game()
// carry mission 1, so a test that needs the lookup to succeed must add an entry under 1.
struct Mission {
    uint32_t mapType, observerIcon, name;
};

struct World {
    std::vector<ObserveGame> games; // commit order
    std::map<uint32_t, uint32_t> prefs;
    std::map<uint32_t, Mission> missions;
    std::vector<std::string> calls;
    std::vector<uint32_t> randoms; // answered in turn, then 0
    size_t nextRandom = 0;
    // Stands still until a test changes it; adding 60000 makes one minute pass.
    uint32_t clock = 1000;
    uint32_t camMode8 = 0;
};
// The fakes are captureless lambdas, since only those convert to the table's plain function
// pointers, so their state has to live in a global. Being inline, it is one object across all
// sources that include it.
inline World s_world;

inline void Call(std::string call) {
    s_world.calls.push_back(std::move(call));
}

// Designated initializers must keep the order in which ObSvcProcs declares its members.
inline const ObSvcProcs s_fakeSvc = {
    .requestList = [] { Call("requestList"); },
    .listCount = [] { return uint32_t(s_world.games.size()); },
    .listEntry =
        [](uint32_t index, ObserveGame* out) {
            if (index >= s_world.games.size())
                return false;
            *out = s_world.games[index];
            return true;
        },
    .findGame =
        [](uint32_t key, ObserveGame* out) {
            for (const ObserveGame& g : s_world.games)
                if (g.gameKey == key) {
                    *out = g;
                    return true;
                }
            return false;
        },
    .observeGame = [](uint32_t key) { Call("observe " + std::to_string(key)); },
    .prefGetFlag =
        [](uint32_t pref) {
            // Uses find rather than the index operator, so reading an unset preference gives 0
            // without adding an entry.
            auto found = s_world.prefs.find(pref);
            return found == s_world.prefs.end() ? 0u : found->second;
        },
    .prefSetFlag =
        [](uint32_t pref, uint32_t value) {
            // The value is stored as well as recorded: setting 26 to 1 logs "pref 26=1", and later
            // reads return 1.
            s_world.prefs[pref] = value;
            Call("pref " + std::to_string(pref) + "=" + std::to_string(value));
        },
    .randomUnsigned =
        [] {
            return s_world.nextRandom < s_world.randoms.size()
                       ? s_world.randoms[s_world.nextRandom++]
                       : 0u;
        },
    .clockMs = [] { return s_world.clock; },
    .missionInfo =
        [](uint32_t mission, uint32_t* mapType, uint32_t* icon, uint32_t* name) {
            auto found = s_world.missions.find(mission);
            if (found == s_world.missions.end())
                return false;
            *mapType = found->second.mapType;
            *icon = found->second.observerIcon;
            *name = found->second.name;
            return true;
        },
    .teamSecondaryColor = [](uint32_t colorId) { return 0xFF000000u | colorId; },
    .camGetModeSetting = [](uint32_t mode) { return mode == 8 ? s_world.camMode8 : 0u; },
    .camSetMode =
        [](uint32_t mode, bool on) {
            // Only records the call, for example "cam 8=1"; camMode8 keeps whatever the test put
            // there.
            Call("cam " + std::to_string(mode) + "=" + std::to_string(on ? 1 : 0));
        },
    .sendObserveFlag = [](uint32_t flag) { Call("send 0x23 " + std::to_string(flag)); },
};

// A game of the given key, type and sub-type, with two named teams.
inline ObserveGame Game(uint32_t key, uint32_t type, uint32_t subType, uint32_t minutes = 1) {
    ObserveGame g = {};
    g.gameKey = key;
    g.missionId = 1;
    g.minutesRunning = minutes;
    g.type = type;
    g.subType = subType;
    g.teamCount = 2;
    // ObserveGame holds bare name pointers, so the strings are static to outlive each returned
    // copy.
    static const std::u16string first = TextEncodeId(5001), second = TextEncodeId(5002);
    g.teams[0].name = first.c_str();
    g.teams[1].name = second.c_str();
    return g;
}

class ObTest : public uiskintest::UiCtlTextTest {
  protected:
    // The world is emptied and the fakes installed before the picker is reset, so no test sees the
    // calls or games of the one before.
    void SetUp() override {
        UiCtlTextTest::SetUp();
        s_world = World{};
        ObSvcInstall(&s_fakeSvc);
        ObGamePicker().Reset();
    }
    void TearDown() override {
        // Resets the picker while the fakes are still installed; only then do the default services
        // return.
        ObGamePicker().Reset();
        ObSvcInstall(nullptr);
        UiCtlTextTest::TearDown();
    }
    // Matches the whole recorded string and ignores order and repeats.
    static bool Called(const std::string& call) {
        for (const std::string& c : s_world.calls)
            if (c == call)
                return true;
        return false;
    }
    static std::u16string Coded(uint32_t text) {
        CArray<char16_t> coded(32);
        CtlTextGetCodedText(text, &coded);
        // An array without elements gives an empty string instead of passing its pointer to the
        // string constructor, which needs terminated text.
        return coded.Count() ? std::u16string(coded.Ptr()) : std::u16string();
    }
};

} // namespace obtest
