// A small world for the template windows' tests: the player's character (agent 1) and a hero
// (agent 2), the services the template rules ask, and a log of what they sent.
#pragma once

#include "text/coded.h"
#include "text/text_test_util.h"
#include "game/account/acctcli.h"
#include "game/account/acctconst_test_util.h"
#include "const/const.h"
#include "game/mission/mscliapi.h"
#include "ui/game/skills/templates/templateshelpers.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace templatestest {

constexpr uint32_t PLAYER = 1;
constexpr uint32_t HERO = 2;
constexpr uint32_t INVENTORY_PLAYER = 40;
constexpr uint32_t INVENTORY_HERO = 41;
// Professions of the fake constants: attribute a belongs to a / 5 + 1, skill s to s % 11.
constexpr uint32_t WARRIOR = 1;
constexpr uint32_t RANGER = 2;
constexpr uint32_t MONK = 3;

struct World {
    bool observer = false;
    uint32_t map = MISSION_MAP_OUTPOST;
    bool pvpCharacter = true;
    std::map<uint32_t, uint32_t> primary = {{PLAYER, WARRIOR}, {HERO, WARRIOR}};
    std::map<uint32_t, uint32_t> secondary;
    uint32_t professionBits = 1u << WARRIOR;
    std::map<uint32_t, ConstItemPvpItem> items;
    std::map<uint32_t, ConstItemPvpUnlock> unlocks;
    std::map<uint32_t, ConstSkillData> skills;
    std::vector<std::pair<uint32_t, uint32_t>> attribs; // id, rank
    uint32_t bar[8] = {};
    std::map<uint32_t, uint32_t> equipped; // slot -> item
    std::map<uint32_t, uint32_t> itemFlags;
    std::map<uint32_t, uint32_t> itemPvpIndex;
    std::map<uint32_t, AccountTemplateDataSkill> storedSkills;
    std::map<uint32_t, AccountTemplateDataEquip> storedEquips;
    std::vector<std::string> sent;
};
inline World s_world;

inline std::string Join(uint32_t count, const uint32_t* values) {
    std::string s;
    for (uint32_t i = 0; i < count; ++i)
        s += (i ? "," : "") + std::to_string(values[i]);
    return s;
}

template <class T> inline const T* Find(const std::map<uint32_t, T>& table, uint32_t key) {
    auto it = table.find(key);
    return it == table.end() ? nullptr : &it->second;
}
inline uint32_t Lookup(const std::map<uint32_t, uint32_t>& table, uint32_t key) {
    const uint32_t* v = Find(table, key);
    return v ? *v : 0;
}

inline const TemplatesProcs s_fake = {
    .isObserver = [] { return uint32_t(s_world.observer); },
    .getMap = [] { return s_world.map; },
    .controlledAgent = [] { return PLAYER; },
    .isPvpCharacter = [] { return s_world.pvpCharacter; },
    .primaryProfession = [](uint32_t agent) { return Lookup(s_world.primary, agent); },
    .secondaryProfession = [](uint32_t agent) { return Lookup(s_world.secondary, agent); },
    .professionBits = [](uint32_t) { return s_world.professionBits; },
    .agentName = [](uint32_t agent) { return TextEncodeId(agent == HERO ? 902 : 901); },
    .pvpItem = [](uint32_t index) { return Find(s_world.items, index); },
    .pvpUnlock = [](uint32_t index) { return Find(s_world.unlocks, index); },
    .skill = [](uint32_t skill) { return Find(s_world.skills, skill); },
    .professionName = [](uint32_t profession) { return 1000 + profession; },
    .attribFind =
        [](uint32_t, uint32_t* index) {
            return *index < s_world.attribs.size() ? s_world.attribs[(*index)++].first
                                                   : CHAR_ATTRIBS;
        },
    .attribRank =
        [](uint32_t, uint32_t attrib) {
            for (const auto& a : s_world.attribs)
                if (a.first == attrib)
                    return a.second;
            return 0u;
        },
    .skillBarSlot = [](uint32_t, uint32_t hotKey) { return s_world.bar[hotKey]; },
    .sendSecondary =
        [](uint32_t agent, uint32_t profession) {
            s_world.sent.push_back("secondary " + std::to_string(agent) + " " +
                                   std::to_string(profession));
        },
    .sendAttribs =
        [](uint32_t agent, uint32_t count, const uint32_t* attribs, const uint32_t* ranks) {
            s_world.sent.push_back("attribs " + std::to_string(agent) + " " + Join(count, attribs) +
                                   " / " + Join(count, ranks));
        },
    .sendSkillBar =
        [](uint32_t agent, uint32_t count, const uint32_t* skills) {
            s_world.sent.push_back("bar " + std::to_string(agent) + " " + Join(count, skills));
        },
    .agentInventory =
        [](uint32_t agent) {
            return agent == PLAYER ? INVENTORY_PLAYER : agent == HERO ? INVENTORY_HERO : 0;
        },
    .equippedItem = [](uint32_t, uint32_t slot) { return Lookup(s_world.equipped, slot); },
    .itemFlags = [](uint32_t item) { return Lookup(s_world.itemFlags, item); },
    .itemPvpIndex = [](uint32_t item) { return Lookup(s_world.itemPvpIndex, item); },
    .setPvpItem =
        [](uint32_t inventory, uint32_t index, uint32_t count, const uint32_t* unlocks,
           uint32_t color, uint32_t slot) {
            s_world.sent.push_back("pvp " + std::to_string(inventory) + " item " +
                                   std::to_string(index) + " unlocks " + Join(count, unlocks) +
                                   " color " + std::to_string(color) + " slot " +
                                   std::to_string(slot));
        },
    .templateType =
        [](uint32_t id) {
            return s_world.storedSkills.count(id)   ? uint32_t(ACCOUNT_TEMPLATE_TYPE_SKILL)
                   : s_world.storedEquips.count(id) ? uint32_t(ACCOUNT_TEMPLATE_TYPE_EQUIP)
                                                    : uint32_t(ACCOUNT_TEMPLATE_TYPES);
        },
    .loadEquip =
        [](uint32_t id, AccountTemplateDataEquip* data, uint32_t* error) {
            const AccountTemplateDataEquip* stored = Find(s_world.storedEquips, id);
            *error = stored ? ACCT_TEMPLATE_ERROR_NONE : ACCT_TEMPLATE_ERROR_FILE;
            if (stored)
                *data = *stored;
            return stored != nullptr;
        },
    .loadSkill =
        [](uint32_t id, AccountTemplateDataSkill* data, uint32_t* error) {
            const AccountTemplateDataSkill* stored = Find(s_world.storedSkills, id);
            // Template 99 stands for a file that holds no valid template.
            *error = stored && id != 99 ? ACCT_TEMPLATE_ERROR_NONE : ACCT_TEMPLATE_ERROR_DATA;
            if (stored && id != 99)
                *data = *stored;
            return stored && id != 99;
        },
};

class TemplatesWorldTest : public TextContextTest {
  protected:
    void SetUp() override {
        TextContextTest::SetUp();
        s_world = World{};
        TemplatesInstall(&s_fake);
        AcctConstSetProcsForTest(&ACCT_CONST_FAKE);
    }
    void TearDown() override {
        TemplatesInstall(nullptr);
        AcctConstSetProcsForTest(nullptr);
        TextReleaseBuffers();
        TextContextTest::TearDown();
    }
};

} // namespace templatestest
