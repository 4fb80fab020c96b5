// The world's other accounts: a second player to share the outpost with the test account's, and
// one the servers play themselves.
#include "tests/world/builder/world_build.h"
#include "tests/world/builder/world_content.h"

namespace world {

void BuildOtherAccounts(World* w) {
    Json characters = Json::Array();
    characters.Add(Json::Object()
                       .Str("name", "Cato Ashfield")
                       .Int("profession", PROFESSION_LOREKEEPER)
                       .Int("secondary", 0)
                       .Int("sex", 0)
                       .Int("level", 4)
                       .Int("mission", MISSION_OUTPOST)
                       .Int("campaign", CHAPTER_WORLD)
                       .Text());
    Json accounts = Json::Array();
    accounts.Add(Json::Object()
                     .Str("email", "second@world.test")
                     .Str("password", "loopback-too")
                     .Str("account_name", "second")
                     .Int("chapter_access", 1 << CHAPTER_WORLD)
                     .Int("character_slots", 4)
                     .Obj("characters", characters)
                     .Text());
    // A player the servers play themselves (servers/played.py): it stands in the outpost for
    // whoever logs in, to group, whisper and trade with.
    Json played = Json::Array();
    played.Add(Json::Object()
                   .Str("name", "Wren Hollow")
                   .Int("profession", PROFESSION_VANGUARD)
                   .Int("secondary", 0)
                   .Int("sex", 1)
                   .Int("level", 6)
                   .Int("mission", MISSION_OUTPOST)
                   .Int("campaign", CHAPTER_WORLD)
                   .Text());
    accounts.Add(Json::Object()
                     .Str("email", "wren@world.test")
                     .Str("password", "played-by-the-servers")
                     .Str("account_name", "wren")
                     .Bool("played_by_servers", true)
                     .Int("chapter_access", 1 << CHAPTER_WORLD)
                     .Int("character_slots", 4)
                     .Obj("characters", played)
                     .Text());
    w->manifest.Obj("other_accounts", accounts);
}

} // namespace world
