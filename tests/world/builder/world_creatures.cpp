// The monster (a four-legged hound with stand, walk, run and attack sequences), the merchant (a
// plain figure) and the item models (sword, staff, vest, bag, a pile of coins).
#include "tests/world/builder/world_build.h"
#include "tests/world/builder/world_content.h"
#include "tests/world/builder/world_model.h"
#include "tests/world/builder/world_picture.h"

#include <algorithm>
#include <cmath>

namespace world {

namespace {

constexpr uint8_t MODEL_STREAM_UI_IMAGE = 1;

constexpr uint32_t FILE_MONSTER_TEXTURE = WORLD_FILE_BASE + 0x2180;
constexpr uint32_t FILE_MERCHANT_TEXTURE = WORLD_FILE_BASE + 0x2181;
constexpr uint32_t FILE_ITEM_TEXTURE = WORLD_FILE_BASE + 0x2182;

// Sequences under the first stance's ids the agent views ask for (stand, walk, run, attack),
// how hard the legs swing in each (barely: the sessions' pictures must settle), and whether the front pair (limbs 1 and 2) rises and holds
// (the attack).
struct Gait {
    uint32_t id;
    float swing;
    uint32_t period;
    bool rear = false;
};
constexpr Gait GAITS[] = {{SequenceVariant(0x33E48DF5, 'u'), 0.0f, 2000},
                          {SequenceVariant(0x33E48D3C, 'u'), 0.05f, 900},
                          {SequenceVariant(0x33E46F23, 'u'), 0.05f, 500},
                          {SequenceVariant(0x3712868A, 'u'), 0.0f, 600, true}};

// Bones: 0 the body, then the moving parts, all hanging from the body. A still model has the
// same sequences without motion: it stands whatever the agent views play on it.
ModelDef Animated(const std::vector<std::pair<float, float>>& limbPivots, float pivotZ,
                  bool still = false) {
    ModelDef d;
    d.bones = {BoneDef{0, 0, 0, pivotZ, {}}};
    for (const auto& [x, y] : limbPivots)
        d.bones.push_back(BoneDef{1, x, y, pivotZ, {}});
    // First, at id 0 (the lowest): a still rest, what the model plays for a name it lacks.
    d.sequences = {{0, 0, 1000, true}};
    uint32_t t = 1010;
    for (const Gait& g : GAITS) {
        for (size_t limb = 1; limb < d.bones.size(); ++limb) {
            if (g.rear && limb <= 2 && !still) {
                d.bones[limb].swing.insert(d.bones[limb].swing.end(),
                                           {{t, 0.0f}, {t + g.period / 4, -1.2f},
                                            {t + g.period, -1.2f}});
                continue;
            }
            const float sign = limb % 2 ? 1.0f : -1.0f;
            for (uint32_t k = 0; k <= 4; ++k)
                d.bones[limb].swing.push_back(
                    {t + g.period * k / 4, sign * (still ? 0.0f : g.swing) * std::sin(float(k) * 1.5707963f)});
        }
        d.sequences.push_back({g.id, t, t + g.period, !g.rear});
        t += g.period + 10;
    }
    d.groups = uint32_t(d.bones.size());
    return d;
}

// Death: the name the death animation asks for, in the first stance ('u'); the body tips onto
// its side over the first 600 ms and stays there (lying dead plays it from its end).
constexpr uint32_t SEQ_DEATH = SequenceVariant(0x30213BC4, 'u');
static_assert(SEQ_DEATH == 0x32FC5EAF);

void AddDeath(ModelDef* d, float tipAngle) {
    uint32_t t = 0;
    for (const SequenceDef& s : d->sequences)
        t = std::max(t, s.end + 10);
    d->bones[0].swing = {{t, 0.0f}, {t + 600, tipAngle}, {t + 1000, tipAngle}};
    d->sequences.push_back({SEQ_DEATH, t, t + 1000, false});
}

Bytes Fur(Rgba c, uint32_t seed) {
    Canvas p(64, 64, c);
    p.Noise(seed, 18);
    return p.Tga();
}

} // namespace

void BuildCreatures(World* w) {
    w->Put(FILE_MONSTER_TEXTURE, "picture", "monster texture", Fur({110, 80, 50, 255}, 41));
    w->Put(FILE_MERCHANT_TEXTURE, "picture", "merchant texture", Fur({90, 120, 60, 255}, 42));
    w->Put(FILE_ITEM_TEXTURE, "picture", "item texture", Fur({170, 160, 140, 255}, 43));

    // The hound: a body and head on bone 0, four legs swinging from the hips.
    ModelDef hound = Animated({{-14, 30}, {14, 30}, {-14, -30}, {14, -30}}, -40);
    AddDeath(&hound, 1.4f);
    hound.texture = FILE_MONSTER_TEXTURE;
    hound.mesh.Box(0, 0, -52, 18, 42, 14, 0);
    hound.mesh.Box(0, 50, -66, 11, 14, 11, 0);
    for (uint32_t leg = 0; leg < 4; ++leg)
        hound.mesh.Box(leg % 2 ? 14.0f : -14.0f, leg < 2 ? 30.0f : -30.0f, -20, 5, 5, 20, leg + 1);
    ScaleModel(&hound, PEOPLE_SCALE);
    PutModel(w, FILE_MONSTER_MODEL, "monster: Bramble Hound", hound);

    // The merchant: a figure with two arms and two legs, standing still.
    ModelDef merchant = Animated({{-22, 0}, {22, 0}, {-9, 0}, {9, 0}}, -80, true);
    merchant.texture = FILE_MERCHANT_TEXTURE;
    merchant.mesh.Box(0, 0, -108, 16, 10, 24, 0);
    merchant.mesh.Box(0, 0, -145, 9, 9, 11, 0);
    merchant.mesh.Box(-22, 0, -108, 5, 5, 20, 1);
    merchant.mesh.Box(22, 0, -108, 5, 5, 20, 2);
    merchant.mesh.Box(-9, 0, -42, 6, 6, 40, 3);
    merchant.mesh.Box(9, 0, -42, 6, 6, 40, 4);
    ScaleModel(&merchant, PEOPLE_SCALE);
    PutModel(w, FILE_MERCHANT_MODEL, "merchant: Tamsin the Trader", merchant);

    // What a figure holds or wears is at the figure's scale; the bag and the coins lie on the
    // ground at the props'.
    const struct {
        uint32_t id;
        const char* what;
        float hx, hy, hz;
        float scale;
    } items[] = {{FILE_WEAPON_SWORD, "item: sword", 2, 3, 45, PEOPLE_SCALE},
                 {FILE_WEAPON_STAFF, "item: staff", 2, 2, 70, PEOPLE_SCALE},
                 {FILE_ARMOR_VEST, "item: vest", 16, 8, 20, PEOPLE_SCALE},
                 {FILE_BAG_MODEL, "item: bag", 10, 8, 10, 1},
                 {FILE_GOLD_MODEL, "item: gold coins", 8, 8, 2, 1}};
    for (const auto& i : items) {
        ModelDef d;
        d.texture = FILE_ITEM_TEXTURE;
        d.mesh.Box(0, 0, -i.hz, i.hx, i.hy, i.hz, 0);
        d.mesh.Scale(i.scale);
        PutModel(w, i.id, i.what, d);
        // The picture the windows show for an item is its model's UI image: the item's icon.
        for (const ItemDef& item : ITEMS) {
            const WorldFile* icon = w->Find(FILE_ICON_FIRST + 0x100 + item.index);
            if (item.modelFile == i.id && icon) {
                w->PutStream(i.id, MODEL_STREAM_UI_IMAGE, icon->data);
                break;
            }
        }
    }

    // A plate under an item on the ground, and a brief flat flash where an item appears or a
    // skill ends; a model the views ask for and the world lacks draws as a white placeholder.
    ModelDef plate;
    plate.texture = FILE_ITEM_TEXTURE;
    plate.mesh.Box(0, 0, -0.5f, 18, 18, 0.5f, 0);
    PutModel(w, FILE_ITEM_GROUND_MARKER, "item: ground marker", plate);
    ModelDef flash;
    flash.texture = FILE_ITEM_TEXTURE;
    flash.mesh.Box(0, 0, -0.5f, 8, 8, 0.5f, 0);
    flash.sequences = {{0, 0, 500, false}};
    PutModel(w, FILE_ITEM_SPAWN_EFFECT, "item: spawn effect", flash);
    // The same flash where a character's skill ends.
    PutModel(w, FILE_SKILL_END_GHOST, "skill end ghost", flash);
}

} // namespace world
