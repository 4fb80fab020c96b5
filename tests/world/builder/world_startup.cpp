// The files the client reads as it starts and shows its first screens: the window layouts (form
// file), the sound categories and reverb presets, the model effects table, and the models of
// the scene behind the log-in and character screens.
#include "tests/model/effects_writer.h"
#include "tests/world/builder/world_build.h"
#include "tests/world/builder/world_ids.h"
#include "tests/world/builder/world_model.h"
#include "tests/world/builder/world_picture.h"

#include <algorithm>
#include <string>

namespace world {

namespace {

constexpr uint32_t FILE_FORMS = 96337;
constexpr uint32_t FILE_SOUND_REVERB = 175191;
constexpr uint32_t FILE_SOUND_CATEGORIES = 175192;
constexpr uint32_t FILE_MODEL_EFFECTS = 206255;

// The scene's models, by the numbers the pre-game screens ask for.
constexpr uint32_t SCENE_SET = 301007, SCENE_MARK = 301072, SCENE_PLAIN = 300852,
                   SCENE_RICH = 300851, SCENE_MIRROR = 229360, SCENE_STAND = 164377,
                   SCENE_SKY = 301069, SCENE_EXTRA_A = 301016, SCENE_EXTRA_B = 301026;
constexpr uint32_t FILE_SCENE_STONE = WORLD_FILE_BASE + 0x6000;
constexpr uint32_t FILE_SCENE_SKY = WORLD_FILE_BASE + 0x6001;
constexpr uint32_t FILE_SCENE_GOLD = WORLD_FILE_BASE + 0x6002;

const char FORMS[] =
#include "tests/world/builder/forms.inc"
    ;

Bytes Text(const std::string& s) {
    return Bytes(s.begin(), s.end());
}

ModelDef Still(uint32_t texture) {
    ModelDef d;
    d.texture = texture;
    return d;
}

void BuildScene(World* w) {
    Canvas stone(128, 128, {96, 92, 88, 255});
    stone.Noise(7, 14);
    stone.Frame(4, {70, 66, 60, 255});
    w->Put(FILE_SCENE_STONE, "picture", "scene stone", stone.Tga());
    Canvas sky(128, 128);
    sky.Gradient({30, 40, 90, 255}, {150, 120, 90, 255});
    w->Put(FILE_SCENE_SKY, "picture", "scene sky", sky.Tga());
    Canvas gold(64, 64, {200, 168, 96, 255});
    gold.Noise(9, 10);
    w->Put(FILE_SCENE_GOLD, "picture", "scene gold", gold.Tga());

    // The log-in screen's camera turns about the stand (at the origin) with the time since
    // start-up: a round floor looks the same at every turn, so that screen looks the same
    // however long start-up took.
    ModelDef set = Still(FILE_SCENE_STONE);
    set.mesh.Disc(0, 0, 0, 600, 96, 0);
    for (float x : {-400.0f, 400.0f})
        for (float y : {200.0f, 500.0f})
            set.mesh.Box(x, y, -150, 30, 30, 150, 0); // pillars
    PutModel(w, SCENE_SET, "scene: floor and pillars", set);

    ModelDef stand = Still(FILE_SCENE_STONE);
    stand.mesh.Box(0, 0, -4, 60, 60, 4, 0);
    PutModel(w, SCENE_STAND, "scene: character stand", stand);

    // Placed at the selected character's head point, in the face: a small gold stone just over
    // the hair, which tops the figures 7 above that point (less on the broader Vanguard).
    ModelDef mark = Still(FILE_SCENE_GOLD);
    mark.mesh.Box(0, 0, -10, 3, 3, 3, 0);
    PutModel(w, SCENE_MARK, "scene: selected character mark", mark);

    ModelDef skyBox = Still(FILE_SCENE_SKY);
    skyBox.mesh.Box(0, 1500, -600, 1500, 10, 600, 0); // a painted backdrop behind the set
    PutModel(w, SCENE_SKY, "scene: sky", skyBox);

    const struct {
        uint32_t id;
        const char* what;
        float x, y;
    } props[] = {{SCENE_PLAIN, "scene: plain banner", -250, 420},
                 {SCENE_RICH, "scene: rich banner", 250, 420},
                 {SCENE_MIRROR, "scene: mirror", 0, 560},
                 {SCENE_EXTRA_A, "scene: crate", -150, 300},
                 {SCENE_EXTRA_B, "scene: barrel", 150, 300}};
    for (const auto& p : props) {
        ModelDef d = Still(p.id == SCENE_MIRROR ? FILE_SCENE_SKY : FILE_SCENE_GOLD);
        d.mesh.Box(p.x, p.y, -40, 30, 10, 40, 0);
        PutModel(w, p.id, p.what, d);
    }
}

// A key for every variant word the client makes of its material variants, each restyling
// nothing: a model whose variant has no effect draws as the white wireframe fallback.
Bytes ModelEffects() {
    mdltest::EffectsFile effects;
    for (uint32_t key : ModelVariantWords()) {
        effects.keys.push_back(key);
        effects.effects.push_back({0, {}});
        effects.rows.emplace_back();
    }
    return mdltest::EffectsWriter().Write(effects).b;
}

} // namespace

std::vector<uint32_t> ModelVariantWords() {
    // Four variant bytes in descending order, read as one little-endian word.
    std::vector<uint32_t> words;
    constexpr size_t n = sizeof(MODEL_VARIANTS) / sizeof(MODEL_VARIANTS[0]);
    for (uint32_t set = 1; set < (1u << n); ++set) {
        uint32_t word = 0, shift = 0;
        for (size_t i = n; i-- > 0;)
            if (set & (1u << i)) {
                word |= MODEL_VARIANTS[i] << shift;
                shift += 8;
            }
        words.push_back(word);
    }
    std::sort(words.begin(), words.end());
    return words;
}

void BuildStartup(World* w) {
    w->Put(FILE_FORMS, "forms", "window layouts", Text(FORMS));
    w->Put(FILE_SOUND_CATEGORIES, "settings", "sound categories",
           Text("[default]\r\nMinSounds=4\r\nMaxSounds=12\r\n"
                "[ui]\r\nMinSounds=2\r\nMaxSounds=6\r\n"
                "[music]\r\nMinSounds=1\r\nMaxSounds=2\r\n"
                "[steps]\r\nMinSounds=2\r\nMaxSounds=8\r\nVolume=-300\r\n"));
    w->Put(FILE_SOUND_REVERB, "settings", "reverb presets",
           Text("[Generic]\r\nDecayTime=1.49\r\nReverb=200\r\n"
                "[Outdoors]\r\nDecayTime=1.0\r\nReverb=-1000\r\n"));
    w->Put(FILE_MODEL_EFFECTS, "settings", "model effects table", ModelEffects());
    BuildScene(w);
}

} // namespace world
