// Which groups of the skill lists are expanded, remembered for the whole run per character
// (the controlled character and each active hero), per owner of a list and per grouping. In
// the deck builder's list grouped by attribute, an attribute's group opens by itself when the
// character gets a first level in the attribute and closes when the last one goes. Every
// change is broadcast as UI_MSG_SKILL_LIST_GROUP_STATE; agents, heroes and attributes from the
// services are checked, an unknown one changes nothing.
#pragma once

#include "game/party/pycliparty.h"

#include <cstdint>

struct CharCliActiveHero;

constexpr uint32_t SKILL_LIST_USERS = 39; // the controlled character, then heroes 0 .. 37
constexpr uint32_t SKILL_LIST_HEROES = SKILL_LIST_USERS - 1;
// Owners of a list: 0 capture dialog, 1 deck builder, 2 skill tome, 3 skill trainer, 4 skill
// unlock page; the count itself means a list without an owner.
constexpr uint32_t GM_CTL_SKILL_LIST_PREF_TYPES = 5;
constexpr uint32_t SKILL_LIST_PREF_NONE = GM_CTL_SKILL_LIST_PREF_TYPES;
constexpr uint32_t SKILL_LIST_PREF_DECK_BUILDER = 1;
constexpr uint32_t SKILL_LIST_SORT_METHODS = 8;
constexpr uint32_t SKILL_LIST_SORT_ATTRIBUTE = 0;
constexpr uint32_t SKILL_LIST_ATTRIBUTES = 51; // attribute 51 is "none"
constexpr uint32_t SKILL_LIST_TITLES = 48;     // title 48 is "none"

enum : uint32_t {
    UI_MSG_SKILL_LIST_GROUP_STATE = 0x100001B3, // p1: const SkillListGroupStateMsg*
};
struct SkillListGroupStateMsg {
    uint32_t agent;
    uint32_t prefType;
    uint32_t sortMethod;
    uint32_t groupCode;
    uint32_t state; // 1 expanded, 0 collapsed
    bool operator==(const SkillListGroupStateMsg&) const = default;
};
static_assert(sizeof(SkillListGroupStateMsg) == 20);

// The group code of the attribute grouping: the attribute, 51 for a skill of neither, title +
// 52 for a skill of a title track.
uint32_t SkillListAttribGroupCode(uint32_t attribute, uint32_t title);
bool SkillListIsAttribCode(uint32_t groupCode);
// The state of a group without a record: collapsed only for attribute groups of the deck
// builder's list grouped by attribute.
uint32_t SkillListDefaultState(uint32_t prefType, uint32_t sortMethod, uint32_t groupCode);

// The game screen's calls: an attribute of an agent may have gained or lost its level; the
// party service added a henchman or hero (its notice, read for the entry's agent and owner);
// the in-game context is reset; a map was entered.
void SkillListAttribChanged(uint32_t agent, uint32_t attribute);
void SkillListPartyChanged(const UiMsgPartyHenchmanAdded* notice);
void SkillListResetContext();
void SkillListRefresh();

// The skill lists' calls. A list without an owner or without a character keeps nothing here:
// its groups answer expanded and a toggle changes nothing.
uint32_t SkillListGetGroupState(uint32_t agent, uint32_t prefType, uint32_t sortMethod,
                                uint32_t groupCode);
void SkillListToggleGroupState(uint32_t agent, uint32_t prefType, uint32_t sortMethod,
                               uint32_t groupCode);

// What the context asks of the services. The defaults call them.
// Only tests install their own. The default, `s_ctxDefaults` in `gmctlsklistctx.cpp`, calls the
// real services.
struct SkillListContextProcs {
    uint32_t (*ControlledAgent)();                               // 0 for none
    const CharCliActiveHero* (*HeroFindByAgent)(uint32_t agent); // null: no active hero
    const CharCliActiveHero* (*HeroEnum)(uint32_t index);        // null past the last
    uint32_t (*AttribLevel)(uint32_t agent, uint32_t attribute); // 0 without an entry
    uint32_t (*PlayerId)();
    void (*Broadcast)(const SkillListGroupStateMsg& msg);
};
void SkillListContextInstall(const SkillListContextProcs* procs); // null puts the defaults back
// Tests: the number of records the user of an agent holds (0 without a user).
uint32_t SkillListContextRecordCount(uint32_t agent);
