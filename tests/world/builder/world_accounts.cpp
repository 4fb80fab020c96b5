// The world's other accounts: a second player to share the outpost with the test account's.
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
    w->manifest.Obj("other_accounts", accounts);
}

} // namespace world
