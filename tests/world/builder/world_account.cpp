// The test account and its characters, for the authentication server and the tests; and the
// items, the monster and the merchant the game server puts into the maps.
#include "tests/world/builder/world_build.h"
#include "tests/world/builder/world_content.h"

namespace world {

namespace {

// Writes the account and the game's contents into the world's manifest as JSON, in sections for
// the account, items, maps, monster and merchant. Each section is built from the constant tables
// and then stored in the manifest under its own key. Names that have a text id are also registered
// through the world's Text call, under the same id the manifest entry carries. Sections refer to
// each other by number: the portal by mission, the merchant's wares by item index.
Json Spawn(const SpawnDef& s) {
    return Json::Object().Num("x", s.x).Num("y", s.y).Num("facing", s.facing);
}

} // namespace

void BuildAccount(World* w) {
    Json characters = Json::Array();
    // Array elements are added as finished JSON text, so each object is closed with Text() first;
    // a nested Obj takes the Json itself.
    characters.Add(Json::Object()
                       .Str("name", "Ayla Quillstone")
                       .Int("profession", PROFESSION_VANGUARD)
                       .Int("secondary", 0)
                       .Int("sex", 0)
                       .Int("level", 3)
                       .Int("mission", MISSION_OUTPOST)
                       .Int("campaign", CHAPTER_WORLD)
                       .Text());
    characters.Add(Json::Object()
                       .Str("name", "Bram Emberlore")
                       .Int("profession", PROFESSION_LOREKEEPER)
                       .Int("secondary", 0)
                       .Int("sex", 1)
                       .Int("level", 2)
                       .Int("mission", MISSION_OUTPOST)
                       .Int("campaign", CHAPTER_WORLD)
                       .Text());
    // chapter_access is a bit mask with one bit per chapter, hence the shift. Two of the four
    // character slots are taken, which leaves two free.
    w->manifest.Obj("account", Json::Object()
                                   .Str("email", "tester@world.test")
                                   .Str("password", "loopback-only")
                                   .Str("account_name", "tester")
                                   .Int("chapter_access", 1 << CHAPTER_WORLD)
                                   .Int("character_slots", 4)
                                   .Obj("characters", characters));

    // Text and icon ids are derived from the index: index 3 gives TEXT_ITEM_NAME + 3 and icon file
    // FILE_ICON_FIRST + 259. BuildArt stores the icons by the same sum, and skill icons at
    // FILE_ICON_FIRST plus the skill id, so the 0x100 offset must change in both places and skill
    // ids must stay clear of that range.
    Json items = Json::Array();
    for (const ItemDef& i : ITEMS)
        items.Add(Json::Object()
                      .Int("index", i.index)
                      .Str("kind", i.kind)
                      .Str("name", i.name)
                      .Int("name_text", TEXT_ITEM_NAME + i.index)
                      .Int("item_type", i.itemType)
                      .Int("model_file", i.modelFile)
                      .Int("icon_file", FILE_ICON_FIRST + 0x100 + i.index)
                      .Int("value", i.value)
                      .Text());
    // Must use the same sum as name_text above, or an item's entry would point at another text.
    for (const ItemDef& i : ITEMS)
        w->Text(TEXT_ITEM_NAME + i.index, i.name);
    w->manifest.Obj("items", items);
    w->manifest.Int("starting_gold", 100);

    // The portal's to_mission has to equal the explorable map's mission below.
    Json outpost = Json::Object()
                       .Int("mission", MISSION_OUTPOST)
                       .Int("map_file", FILE_MAP_OUTPOST)
                       .Int("map_type", MAP_TYPE_OUTPOST)
                       .Str("name", "Quillstone Outpost")
                       .Obj("spawn", Spawn(OUTPOST_SPAWN))
                       .Obj("portal", Json::Object()
                                          .Num("x", PORTAL_X)
                                          .Num("y", PORTAL_Y)
                                          .Num("radius", PORTAL_RADIUS)
                                          .Int("to_mission", MISSION_EXPLORABLE));
    Json explorable = Json::Object()
                          .Int("mission", MISSION_EXPLORABLE)
                          .Int("map_file", FILE_MAP_EXPLORABLE)
                          .Int("map_type", MAP_TYPE_EXPLORABLE)
                          .Str("name", "Amberfield Reach")
                          .Obj("spawn", Spawn(EXPLORABLE_SPAWN));
    // Two zeros, then MAP_SIZE twice: one square that serves both maps.
    Json bounds = Json::Array();
    bounds.Add("0").Add("0").Add(Json::Number(MAP_SIZE)).Add(Json::Number(MAP_SIZE));
    w->manifest.Obj("maps", Json::Object()
                                .Obj("outpost", outpost)
                                .Obj("explorable", explorable)
                                .Obj("bounds", bounds));

    Json monsterSpawns = Json::Array();
    for (const SpawnDef& s : MONSTER_SPAWNS)
        monsterSpawns.Add(Spawn(s).Text());
    // These join the same array, marked still. The spawns above leave the key out, so its absence
    // has to be read as false.
    for (const SpawnDef& s : MONSTER_WAITING)
        monsterSpawns.Add(Spawn(s).Bool("still", true).Text());
    w->manifest.Obj("monster", Json::Object()
                                   .Str("name", "Bramble Hound")
                                   .Int("name_text", TEXT_MONSTER_NAME)
                                   .Int("model_file", FILE_MONSTER_MODEL)
                                   .Int("level", 2)
                                   .Int("mission", MISSION_EXPLORABLE)
                                   .Obj("spawns", monsterSpawns));
    w->Text(TEXT_MONSTER_NAME, "Bramble Hound");
    // Wares are item indices, not positions in the list: with items 1, 2 and 3, where 2 has type
    // 20, the list is 1, 3.
    Json wares = Json::Array();
    for (const ItemDef& i : ITEMS)
        if (i.itemType != 20)
            wares.Add(std::to_string(i.index));
    w->manifest.Obj("merchant", Json::Object()
                                    .Str("name", "Tamsin the Trader")
                                    .Int("name_text", TEXT_MERCHANT_NAME)
                                    .Int("model_file", FILE_MERCHANT_MODEL)
                                    .Int("mission", MISSION_OUTPOST)
                                    .Obj("spawn", Spawn(MERCHANT_SPAWN))
                                    .Obj("wares", wares));
    w->Text(TEXT_MERCHANT_NAME, "Tamsin the Trader");
}

} // namespace world
