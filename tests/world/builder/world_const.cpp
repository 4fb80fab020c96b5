// The constant file: the tables a session reads, filled for the world's two professions, twelve
// skills, two maps and the string files.
#include "const/const.h"
#include "const/constchar.h"
#include "const/constfile.h"
#include "tests/const/const_writer.h"
#include "tests/world/builder/world_build.h"
#include "tests/world/builder/world_content.h"

namespace world {

namespace {

using consttest::ConstFileWriter;
using consttest::Rec;

constexpr uint32_t NO_SKILL = 3433;
constexpr uint32_t NO_TITLE = 48;
constexpr uint32_t NO_MISSION = 877;
constexpr uint32_t NO_CHALLENGE = 1440;
constexpr uint32_t EFFECT_NONE = 2077;
constexpr uint32_t CHAPTER_ROWS = 6;
constexpr uint32_t CHAR_TERMS = 102;
constexpr uint32_t TEXT_LANGUAGE_ROWS = 18;
constexpr uint32_t TEXT_FILES_PER_ROW = 99;
constexpr uint32_t CHAR_PROFESSION_ROWS = 11;

// The skills that strike a foe (Cleave, Lunge, Ember Bolt, Kindle) need a living enemy as
// their target; one that heals an ally needs a living ally other than the caster.
constexpr uint32_t FOE_SKILLS[] = {2, 4, 7, 8};
constexpr uint32_t ALLY_SKILLS[] = {9};
constexpr uint8_t TARGET_SELF_ALIVE = 1, TARGET_OTHER_ALLY = 4, TARGET_ENEMY = 5;

uint8_t SkillTargetKind(const SkillDef* s) {
    if (!s)
        return 0;
    for (uint32_t id : FOE_SKILLS)
        if (s->id == id)
            return TARGET_ENEMY;
    for (uint32_t id : ALLY_SKILLS)
        if (s->id == id)
            return TARGET_OTHER_ALLY;
    return s->type == 6 ? TARGET_SELF_ALIVE : 0;
}

Rec SkillRecord(const SkillDef* s) {
    const uint32_t id = s ? s->id : 0;
    Rec r;
    // id, carried, chapter, type, flags, requirement, carried x3, weapons (none needed)
    r.Words({id, 0, s ? CHAPTER_WORLD : 0, s ? s->type : 0, 0, 0, 0, 0, 0, 0});
    r.U8(s ? s->profession : 0).U8(s ? s->attribute : 51).U8(NO_TITLE).U8(0);
    r.U32(NO_SKILL);
    // combo state, target kind, carried, listed, cost kind, energy index, health, reserved
    r.U8(0).U8(SkillTargetKind(s)).U8(0).U8(s ? 1 : 0).U8(0).U8(s ? s->energyIndex : 0);
    r.U8(0).U8(0);
    r.U16(0).U16(0);                      // adrenaline, reserved
    r.F32(s ? s->activation : 0).F32(0);  // activation, carried
    r.Words({s ? 5u : 0u, s ? 10u : 0u}); // durations at 0 and 15
    r.U32(s ? s->recharge : 0);
    r.Words({0, 0, 0});
    r.Words({s ? 10u : 0u, s ? 40u : 0u, s ? 5u : 0u, s ? 20u : 0u}); // numbers at 0 and 15
    r.F32(0).F32(0);
    r.Repeat(EFFECT_NONE, 6);
    r.Words({s ? FILE_ICON_FIRST + id : 0, 0}); // icon, alternative icon
    r.Words({s ? TEXT_SKILL_NAME + id : TEXT_NONE, s ? TEXT_SKILL_CONCISE + id : TEXT_NONE,
             s ? TEXT_SKILL_DESC + id : TEXT_NONE});
    return r;
}

void AddSkills(World* w, ConstFileWriter* c) {
    std::vector<Rec> recs = {SkillRecord(nullptr)};
    for (const SkillDef& s : SKILLS_DEF) {
        recs.push_back(SkillRecord(&s));
        w->Text(TEXT_SKILL_NAME + s.id, s.name);
        w->Text(TEXT_SKILL_CONCISE + s.id, s.concise);
        w->Text(TEXT_SKILL_DESC + s.id, s.concise);
    }
    c->Add(CONST_TABLE_SKILL, 160, recs);
}

void AddProfessions(World* w, ConstFileWriter* c) {
    std::vector<Rec> attribs;
    for (const ProfessionDef& p : PROFESSIONS) {
        w->Text(TEXT_PROFESSION_NAME + p.id, p.name);
        w->Text(TEXT_PROFESSION_ABBREV + p.id, p.abbrev);
        for (uint32_t a = 0; a < ATTRIBUTES_PER_PROFESSION; ++a) {
            const uint32_t id = p.attributes[a];
            attribs.push_back(Rec().Words({p.id, id, TEXT_ATTRIBUTE_NAME + id,
                                           TEXT_ATTRIBUTE_DESC + id, a == 0 ? 1u : 0u}));
            w->Text(TEXT_ATTRIBUTE_NAME + id, p.attributeNames[a]);
            w->Text(TEXT_ATTRIBUTE_DESC + id, std::string("The ") + p.name + "'s " +
                                                  p.attributeNames[a] + " attribute.");
        }
    }
    c->Add(CONST_TABLE_ATTRIB, 20, attribs);

    // Character terms: only the professions' names and abbreviations are named.
    std::vector<Rec> terms(CHAR_TERMS, Rec().U32(TEXT_NONE));
    for (const ProfessionDef& p : PROFESSIONS) {
        terms[69 + p.id] = Rec().U32(TEXT_PROFESSION_NAME + p.id);
        terms[80 + p.id] = Rec().U32(TEXT_PROFESSION_NAME + p.id);
        terms[91 + p.id] = Rec().U32(TEXT_PROFESSION_ABBREV + p.id);
    }
    c->Add(CONST_TABLE_CHAR_TEXT, 4, terms);
}

// The record's picture word names a picture, shown by the travel panel's thumbnail; the map's own
// picture serves (the map's stored form is no picture: the server names it for travel).
Rec MissionRecord(uint32_t mapType, uint32_t picture, uint32_t name, uint32_t description) {
    Rec r;
    r.Words({CHAPTER_WORLD, WORLD_INDEX, 1, mapType, 0, picture});
    r.Words({1, 8, 1, 8});       // party sizes: min, max, base, players
    r.Words({0, 4});             // faction threshold, faction (none)
    r.Words({1, 20});            // level range
    r.Words({NO_CHALLENGE, NO_MISSION});
    r.Words({mapType == MAP_TYPE_OUTPOST ? 300u : 420u, 300}); // world-map icon
    r.Words({200, 200, 400, 400});                           // outpost area
    r.Words({200, 200, 500, 420});                           // game area
    r.Words({picture, 0, 0, name, description});
    return r;
}

void AddMissions(World* w, ConstFileWriter* c) {
    // Chapters: the world's chapter has the outpost as its port and world 0.
    const uint32_t worlds = c->Pool({WORLD_INDEX});
    std::vector<Rec> chapters;
    for (uint32_t ch = 0; ch < CHAPTER_ROWS; ++ch) {
        if (ch == CHAPTER_WORLD)
            chapters.push_back(Rec().Words({MISSION_OUTPOST, NO_MISSION, NO_MISSION, 1, worlds}));
        else
            chapters.push_back(Rec().Words({NO_MISSION, NO_MISSION, NO_MISSION, 0, 0}));
    }
    c->Add(CONST_TABLE_MISSION_CHAPTER, 20, chapters);

    // Mission 0 is the empty record; 1 the outpost, 2 the explorable area.
    c->Add(CONST_TABLE_MISSION, 124,
           {MissionRecord(MAP_TYPE_OUTPOST, 0, TEXT_NONE, TEXT_NONE),
            MissionRecord(MAP_TYPE_OUTPOST, FILE_COMPASS_OUTPOST,
                          TEXT_MISSION_NAME + MISSION_OUTPOST, TEXT_MISSION_DESC + MISSION_OUTPOST),
            MissionRecord(MAP_TYPE_EXPLORABLE, FILE_COMPASS_EXPLORABLE,
                          TEXT_MISSION_NAME + MISSION_EXPLORABLE,
                          TEXT_MISSION_DESC + MISSION_EXPLORABLE)});
    w->Text(TEXT_MISSION_NAME + MISSION_OUTPOST, "Quillstone Outpost");
    w->Text(TEXT_MISSION_DESC + MISSION_OUTPOST, "A walled outpost at the edge of the fields.");
    w->Text(TEXT_MISSION_NAME + MISSION_EXPLORABLE, "Amberfield Reach");
    w->Text(TEXT_MISSION_DESC + MISSION_EXPLORABLE, "Rolling fields where wild things roam.");

    const uint32_t missions = c->Pool({MISSION_OUTPOST, MISSION_EXPLORABLE});
    std::vector<Rec> worldMissions(CHAPTER_ROWS, Rec().Words({0, 0}));
    worldMissions[CHAPTER_WORLD] = Rec().Words({2, missions});
    c->Add(CONST_TABLE_WORLD_MISSIONS, 8, worldMissions);

    // World 0's map: chunks and parchment tiles of 512 units, one satellite picture; its bounds
    // hold both maps' rectangles.
    const uint32_t n = WORLDMAP_CHUNKS;
    c->Add(CONST_TABLE_WORLD, 48,
           {Rec().Words({0, n, n, n, n, 512, 1, 1, 0, 0, WORLDMAP_WIDTH, WORLDMAP_HEIGHT})});
    static_assert(WORLDMAP_CHUNKS == 2, "the lists below name 2 x 2 pictures");
    const uint32_t chunks =
        c->Pool({FILE_WORLDMAP_CHUNK_FIRST, FILE_WORLDMAP_CHUNK_FIRST + 1,
                 FILE_WORLDMAP_CHUNK_FIRST + 2, FILE_WORLDMAP_CHUNK_FIRST + 3});
    const uint32_t parchment =
        c->Pool({FILE_WORLDMAP_PARCHMENT_FIRST, FILE_WORLDMAP_PARCHMENT_FIRST + 1,
                 FILE_WORLDMAP_PARCHMENT_FIRST + 2, FILE_WORLDMAP_PARCHMENT_FIRST + 3});
    c->Add(CONST_TABLE_WORLD_MAP, 24,
           {Rec().Words({n * n, chunks, n * n, parchment, 1, c->Pool({FILE_WORLDMAP_SATELLITE})})});
}

// Hair and skin colours of both professions (race 0), both sexes; flag bit 0 offers a colour
// to a new character (creation draws its first looks from those only).
void AddLooks(ConstFileWriter* c) {
    const uint8_t hair[4][5] = {
        {40, 30, 20, 128, 128}, {120, 80, 40, 128, 128}, {200, 170, 90, 128, 128}, {30, 30, 30, 128, 128}};
    const uint8_t skin[3][5] = {{230, 190, 160, 128, 128}, {190, 140, 100, 128, 128}, {110, 80, 60, 128, 128}};
    std::vector<Rec> hairRecs, skinRecs, hairFlags, skinFlags;
    for (const auto& h : hair) {
        hairRecs.push_back(Rec().U8(h[0]).U8(h[1]).U8(h[2]).U8(h[3]).U8(h[4]));
        hairFlags.push_back(Rec().U32(1));
    }
    for (const auto& s : skin) {
        skinRecs.push_back(Rec().U8(s[0]).U8(s[1]).U8(s[2]).U8(s[3]).U8(s[4]));
        skinFlags.push_back(Rec().U32(1));
    }
    c->Add(CONST_TABLE_COLOR_HAIR0, 5, hairRecs);
    c->Add(CONST_TABLE_COLOR_HAIR1, 5, hairRecs);
    c->Add(CONST_TABLE_COLOR_HAIR_FLAGS, 4, hairFlags);
    c->Add(CONST_TABLE_COLOR_SKIN0, 5, skinRecs);
    c->Add(CONST_TABLE_COLOR_SKIN1, 5, skinRecs);
    c->Add(CONST_TABLE_COLOR_SKIN_FLAGS, 4, skinFlags);
    std::vector<Rec> info(CHAR_PROFESSION_ROWS, Rec().Words({0, 0, 0, 0}));
    for (const ProfessionDef& p : PROFESSIONS)
        info[p.id] = Rec().Words({4, 0, 3, 0});
    c->Add(CONST_TABLE_COLOR_INFO, 16, info);
}

// Where each profession's figure paints its parts (both sexes): every component has its square
// in the armour texture; the other blit textures get nothing.
void AddCompositeLayouts(ConstFileWriter* c) {
    // One rectangle a component, appended one after another to the pool.
    uint32_t first = 0;
    for (uint32_t component = 0; component < COMPOSITE_COMPONENTS; ++component) {
        const TexelRect r = FigurePartRect(component);
        const uint32_t at = c->Pool({r.x0, r.y0, r.x1, r.y1});
        if (component == 0)
            first = at;
    }
    Rec armour = Rec().U32(first);
    for (uint32_t boundary = 0; boundary <= COMPOSITE_COMPONENTS; ++boundary)
        armour.U32(boundary * 4);
    const Rec none = Rec().Repeat(0, 1 + COMPOSITE_COMPONENTS + 1);
    std::vector<Rec> rows;
    for (uint32_t profession = 0; profession < CHAR_PROFESSIONS; ++profession)
        for (uint32_t sex = 0; sex < CHAR_APPEARANCE_SEXES; ++sex)
            for (uint32_t blit = 0; blit < COMPOSITE_BLIT_IDS; ++blit)
                rows.push_back(blit == FIGURE_BLIT_ID ? armour : none);
    c->Add(CONST_TABLE_COMPOSITE, 4 * (1 + COMPOSITE_COMPONENTS + 1), rows);
}

// The dyes on every material: dye d turns the hue by d fourteenths of the circle at a brighter
// saturation, dye 0 leaves the colour as it is. Creation's colour pickers show dyes 2 to 9.
void AddDyes(ConstFileWriter* c) {
    std::vector<Rec> colours;
    for (uint32_t material = 0; material < ITEM_MATERIALS; ++material)
        for (uint32_t dye = 0; dye < ITEM_COLORS; ++dye)
            colours.push_back(Rec()
                                  .U8(128)
                                  .U8(64)
                                  .U8(uint8_t(dye * 256 / ITEM_COLORS))
                                  .U8(dye ? 112 : 64)
                                  .U8(128));
    c->Add(CONST_TABLE_ITEM_COLOR_MATERIAL, 5, colours);
}

// Every language reads the same English string files.
void AddTextFiles(ConstFileWriter* c) {
    Rec row;
    for (uint32_t i = 0; i < TEXT_FILES_PER_ROW; ++i)
        row.U32(i < STRING_FILES ? FILE_STRINGS_FIRST + i : 0);
    c->Add(CONST_TABLE_TEXT_FILE_IDS, TEXT_FILES_PER_ROW * 4,
           std::vector<Rec>(TEXT_LANGUAGE_ROWS, row));
}

// The start-up manifest lists files the client must hold before it runs; naming the constant
// file (which every client archive holds) starts the file client without fetching anything.
void AddManifests(ConstFileWriter* c) {
    const uint32_t startup = c->Pool({CONST_FILE_ID});
    c->Add(CONST_TABLE_MANIFEST, 8, {Rec().Words({1, startup}), Rec().Words({0, 0}), Rec().Words({0, 0})});
}

} // namespace

void BuildConstants(World* w) {
    ConstFileWriter c;
    AddProfessions(w, &c);
    AddSkills(w, &c);
    AddMissions(w, &c);
    AddLooks(&c);
    AddCompositeLayouts(&c);
    AddDyes(&c);
    AddTextFiles(&c);
    AddManifests(&c);
    AddKeys(w, &c);
    w->Put(CONST_FILE_ID, "const", "constant tables", c.Write());

    Json professions = Json::Array();
    for (const ProfessionDef& p : PROFESSIONS) {
        Json attributes = Json::Array();
        for (uint32_t a = 0; a < ATTRIBUTES_PER_PROFESSION; ++a)
            attributes.Add(Json::Object()
                               .Int("id", p.attributes[a])
                               .Str("name", p.attributeNames[a])
                               .Bool("primary", a == 0)
                               .Text());
        Json skills = Json::Array();
        for (const SkillDef& s : SKILLS_DEF)
            if (s.profession == p.id)
                skills.Add(std::to_string(s.id));
        professions.Add(Json::Object()
                            .Int("id", p.id)
                            .Str("name", p.name)
                            .Int("name_text", TEXT_PROFESSION_NAME + p.id)
                            .Obj("attributes", attributes)
                            .Obj("skills", skills)
                            .Text());
    }
    w->manifest.Obj("professions", professions);

    Json skills = Json::Array();
    for (const SkillDef& s : SKILLS_DEF)
        skills.Add(Json::Object()
                       .Int("id", s.id)
                       .Str("name", s.name)
                       .Int("profession", s.profession)
                       .Int("attribute", s.attribute)
                       .Int("icon_file", FILE_ICON_FIRST + s.id)
                       .Num("activation", s.activation)
                       .Int("recharge", s.recharge)
                       .Text());
    w->manifest.Obj("skills", skills);
    w->manifest.Int("chapter", CHAPTER_WORLD);
    w->manifest.Int("chapter_access_mask", 1 << CHAPTER_WORLD);
}

} // namespace world
