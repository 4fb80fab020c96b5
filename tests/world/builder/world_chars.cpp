// Composite characters: for each profession (race 0, both sexes) a skeleton with a few animated
// sequences, a face, hair and four body parts made of boxes, each with a picture painted in the
// profession's colours; and the composite data file that lists them.
#include "composite/data/compdata.h"
#include "tests/composite/compdata_writer.h"
#include "tests/world/builder/world_build.h"
#include "tests/world/builder/world_content.h"
#include "tests/world/builder/world_model.h"
#include "tests/world/builder/world_picture.h"

#include <cmath>

namespace world {

namespace {

// From the soles to the top of the hair (PartMesh draws it PEOPLE_DRAWN_HEIGHT tall).
constexpr float FIGURE_HEIGHT = PEOPLE_HEIGHT;

// Bones of the figure (index = group of the vertices bound to it).
enum Bone : uint32_t { PELVIS, TORSO, HEAD, ARM_L, ARM_R, LEG_L, LEG_R, BONES };

// How a sequence moves the limbs: arms and legs swing, or the sword arm rises and holds for a
// blow, or both arms rise and hold for a cast.
enum class Motion { SWING, STRIKE, CAST };

struct SeqSpec {
    uint32_t id;
    float swing; // limb swing amplitude, radians
    uint32_t period;
    Motion motion = Motion::SWING;
};

// An arm raised from hanging to above the shoulder, a little forward.
constexpr float ARM_RAISED = -2.7f;

// The run's first-stance id is also the one the previews play, and a figure at rest in the
// world may play the walk: stand, walk and run stay (nearly) still, so that the sessions'
// pictures settle; the blow and the cast are what show.
constexpr uint32_t SEQ_RUN = SequenceVariant(0x33E46F23, 'u');
static_assert(SEQ_RUN == 0x8985FC38);

// Sequences every figure carries, under the first stance's ids the agent views ask for: a still
// rest (id 0, the lowest: what a model plays for a name it lacks), stand, walk, run, attack, the
// cast lead-ins and the casts.
constexpr SeqSpec FIGURE_SEQUENCES[] = {
    {0, 0.0f, 1000},
    {SequenceVariant(0x33E48DF5, 'u'), 0.0f, 2000},
    {SequenceVariant(0x33E48D3C, 'u'), 0.05f, 1000},
    {SEQ_RUN, 0.05f, 2000},
    {SequenceVariant(0x3712868A, 'u'), 0, 600, Motion::STRIKE},
    {SequenceVariant(0x30321B82, 'u'), 0, 300, Motion::CAST},
    {SequenceVariant(0x3158BD67, 'u'), 0, 300, Motion::CAST},
    {SequenceVariant(0x36557AF2, 'u'), 0, 300, Motion::CAST},
    {SequenceVariant(0x3719E6E0, 'u'), 0, 300, Motion::CAST},
    {SequenceVariant(0x34249693, 'u'), 0, 800, Motion::CAST},
    {SequenceVariant(0x35621277, 'u'), 0, 800, Motion::CAST},
    {SequenceVariant(0x30398267, 'u'), 0, 800, Motion::CAST},
    {SequenceVariant(0x3160244C, 'u'), 0, 800, Motion::CAST},
    {SequenceVariant(0x305009BE, 'u'), 0, 800, Motion::CAST},
    {SequenceVariant(0x3176ABA3, 'u'), 0, 800, Motion::CAST},
    {SequenceVariant(0x37306E37, 'u'), 0, 800, Motion::CAST},
    {SequenceVariant(0x30500FF1, 'u'), 0, 800, Motion::CAST},
};

std::vector<BoneDef> FigureBones(float scale) {
    std::vector<BoneDef> bones(BONES);
    const auto set = [&](Bone b, Bone parent, bool root, float x, float z) {
        bones[b] = BoneDef{root ? 0u : uint32_t(parent) + 1, x * scale, 0, z * scale, {}};
    };
    // Every bone hangs from the pelvis: the parent word then reads the same as a parent
    // index (composites) and as a hierarchy step (poses).
    set(PELVIS, PELVIS, true, 0, -80);
    set(TORSO, PELVIS, false, 0, -90);
    set(HEAD, PELVIS, false, 0, -135);
    set(ARM_L, PELVIS, false, -24, -128);
    set(ARM_R, PELVIS, false, 24, -128);
    set(LEG_L, PELVIS, false, -10, -78);
    set(LEG_R, PELVIS, false, 10, -78);
    // Every sequence lies one after another on the time line; limbs swing in each.
    uint32_t t = 0;
    for (const SeqSpec& s : FIGURE_SEQUENCES) {
        for (Bone b : {ARM_L, ARM_R, LEG_L, LEG_R}) {
            std::vector<SpinKey>& keys = bones[b].swing;
            const bool raised = (s.motion == Motion::STRIKE && b == ARM_R) ||
                                (s.motion == Motion::CAST && (b == ARM_L || b == ARM_R));
            if (raised) {
                keys.insert(keys.end(), {{t, 0.0f},
                                         {t + s.period / 4, ARM_RAISED},
                                         {t + s.period, ARM_RAISED}});
                continue;
            }
            const float sign = (b == ARM_L || b == LEG_R) ? 1.0f : -1.0f;
            for (uint32_t k = 0; k <= 4; ++k)
                keys.push_back(
                    {t + s.period * k / 4, sign * s.swing * std::sin(float(k) * 1.5707963f)});
        }
        t += s.period + 10;
    }
    return bones;
}

// Where equipped items hang: the off hand (shields, focus items) and the main hand (weapons),
// at the foot of each arm (the arm boxes reach 40 units below the shoulder pivot); the head
// point at the middle of the face (hats hang there, and the portraits of character select and
// creation's face thumbnails aim at it); the chest point, where markers and effects ride and
// creation's sex cards aim; and the hip point the composites also name.
std::vector<ActionPointDef> FigureActionPoints(float scale) {
    return {{0x0932B878, 0, 0, 38 * scale, ARM_L},
            {0x5F19EA9B, 0, 0, 38 * scale, ARM_R},
            {0x00009A20, 0, 0, -10 * scale, HEAD},
            {0x00008EBF, 0, 0, -18 * scale, TORSO},
            {0x002AE38F, 16 * scale, 0, 30 * scale, PELVIS}};
}

std::vector<SequenceDef> FigureSequences() {
    std::vector<SequenceDef> out;
    uint32_t t = 0;
    for (const SeqSpec& s : FIGURE_SEQUENCES) {
        out.push_back({s.id, t, t + s.period, s.motion == Motion::SWING});
        t += s.period + 10;
    }
    return out;
}

// Parts of the figure (composite types): 11 face, 13 hair, 3 torso, 4 arms, 5 legs, 6 feet, with
// the component each type fills (the client's table of components by type).
struct PartSpec {
    uint32_t type;
    const char* what;
    uint32_t component;
};
constexpr PartSpec FIGURE_PARTS[] = {{11, "face", 0}, {13, "hair", 2}, {3, "torso", 3},
                                     {4, "arms", 6},  {5, "legs", 4},  {6, "feet", 5}};

Mesh PartMesh(uint32_t type, uint32_t profession) {
    const float broad = profession == PROFESSION_VANGUARD ? 1.2f : 0.95f;
    Mesh m;
    switch (type) {
    case 11:
        m.Box(0, 0, -145, 9, 9, 11, HEAD);
        break;
    case 13:
        m.Box(0, -2, -157, 10, 10, 4, HEAD);
        break;
    case 3:
        m.Box(0, 0, -108, 16 * broad, 9, 22, TORSO);
        break;
    case 4:
        m.Box(-24 * broad, 0, -108, 5, 5, 20, ARM_L);
        m.Box(24 * broad, 0, -108, 5, 5, 20, ARM_R);
        break;
    case 5:
        m.Box(-9, 0, -45, 6, 6, 38, LEG_L);
        m.Box(9, 0, -45, 6, 6, 38, LEG_R);
        break;
    case 6:
        m.Box(-9, 3, -4, 6, 9, 4, LEG_L);
        m.Box(9, 3, -4, 6, 9, 4, LEG_R);
        break;
    }
    m.Scale(PEOPLE_SCALE);
    return m;
}

Rgba PartColor(uint32_t type, uint32_t profession) {
    const bool vanguard = profession == PROFESSION_VANGUARD;
    switch (type) {
    case 11:
        return {222, 184, 150, 255};
    case 13:
        return vanguard ? Rgba{90, 60, 30, 255} : Rgba{200, 200, 210, 255};
    case 3:
        return vanguard ? Rgba{150, 40, 30, 255} : Rgba{40, 60, 150, 255};
    case 4:
        return vanguard ? Rgba{160, 150, 140, 255} : Rgba{60, 80, 160, 255};
    case 5:
        return vanguard ? Rgba{80, 60, 50, 255} : Rgba{50, 50, 90, 255};
    default:
        return {50, 40, 30, 255};
    }
}

// A part's texture, 64 texels square; `size` 32 gives its half-size companion.
Bytes PartPicture(Rgba c, uint32_t seed, uint32_t size = FIGURE_PART_TEXELS) {
    Canvas p(size, size, c);
    p.Noise(seed, 10);
    p.Frame(size / 32, {uint8_t(c.r / 2), uint8_t(c.g / 2), uint8_t(c.b / 2), 255});
    return p.Tga();
}

// The face's tint mask: clear everywhere, so that the hair colour, which tints the face's
// component, leaves the face as it is.
Bytes ClearMask(uint32_t size = FIGURE_PART_TEXELS) {
    return Canvas(size, size, {0, 0, 0, 0}).Tga();
}

// The mesh reads its component's square of the armour texture, a texel in from its edges.
Mesh InComponentSquare(Mesh m, uint32_t component) {
    const TexelRect r = FigurePartRect(component);
    const float texels = float(FIGURE_BLIT_TEXELS), inset = 1.0f;
    const float w = float(r.x1 - r.x0) - 2 * inset, h = float(r.y1 - r.y0) - 2 * inset;
    for (mdltest::CVertex& v : m.vertices) {
        v.u = (float(r.x0) + inset + v.u * w) / texels;
        v.v = (float(r.y0) + inset + v.v * h) / texels;
    }
    return m;
}

} // namespace

void BuildCharacters(World* w) {
    comptest::CompDataWriter data(1);
    data.Record(0, 0, 0, {}); // record 0 stays empty
    Json figures = Json::Array();
    for (const ProfessionDef& prof : PROFESSIONS) {
        const uint32_t base = FILE_CHAR_FIRST + 0x40 * (prof.id - 1);
        const uint32_t skeleton = base;
        const float scale = (prof.id == PROFESSION_VANGUARD ? 1.05f : 1.0f) * PEOPLE_SCALE;
        const Bytes skeletonFile = SkeletonFile(FigureBones(scale), FigureSequences(),
                                                FIGURE_HEIGHT, FigureActionPoints(scale));
        w->Put(skeleton, "model", std::string(prof.name) + " skeleton", skeletonFile);
        w->PutStream(skeleton, 2, skeletonFile);
        // The same skeleton serves as the alternative one the previews ask for.
        for (uint32_t type : {COMPOSITE_TYPE_SKELETON, COMPOSITE_TYPE_SKELETON_ALT}) {
            const uint32_t skeletonId = data.Record(type, prof.id, 0,
                                                    {{COMPOSITE_FILE_GEOMETRY_SEX0, skeleton},
                                                     {COMPOSITE_FILE_GEOMETRY_SEX1, skeleton}});
            data.List(0, prof.id, type, {uint16_t(skeletonId)});
        }
        Json parts = Json::Array();
        uint32_t next = base + 1;
        for (const PartSpec& part : FIGURE_PARTS) {
            // A part's texture has its half-size companion at the next id, which half-resolution
            // figures (other players) load.
            const uint32_t geometry = next++, picture = next++, companion = next++;
            const Mesh mesh = InComponentSquare(PartMesh(part.type, prof.id), part.component);
            const Bytes file = PartFile(mesh, BONES, picture, FIGURE_BLIT_ID);
            w->Put(geometry, "model", std::string(prof.name) + " " + part.what, file);
            w->PutStream(geometry, 2, file);
            const std::string name = std::string(prof.name) + " " + part.what + " texture";
            const Rgba color = PartColor(part.type, prof.id);
            w->Put(picture, "picture", name, PartPicture(color, geometry));
            w->Put(companion, "picture", name + " at half size", PartPicture(color, geometry, 32));
            // Faces and hair have one type per sex; body parts serve both sexes.
            std::vector<std::pair<uint32_t, std::map<uint32_t, uint32_t>>> records;
            if (part.type == 11) {
                const uint32_t mask = next++, maskCompanion = next++;
                w->Put(mask, "picture", std::string(prof.name) + " face tint mask", ClearMask());
                w->Put(maskCompanion, "picture",
                       std::string(prof.name) + " face tint mask at half size",
                       ClearMask(FIGURE_PART_TEXELS / 2));
                records.push_back(
                    {part.type,
                     {{COMPOSITE_FILE_GEOMETRY_SEX0, geometry}, {1, picture}, {2, mask}}});
                records.push_back(
                    {part.type - 1,
                     {{COMPOSITE_FILE_GEOMETRY_SEX1, geometry}, {6, picture}, {7, mask}}});
            } else if (part.type == 13) {
                records.push_back(
                    {part.type, {{COMPOSITE_FILE_GEOMETRY_SEX0, geometry}, {1, picture}}});
                records.push_back(
                    {part.type - 1, {{COMPOSITE_FILE_GEOMETRY_SEX1, geometry}, {6, picture}}});
            } else {
                records.push_back({part.type,
                                   {{COMPOSITE_FILE_GEOMETRY_SEX0, geometry},
                                    {1, picture},
                                    {COMPOSITE_FILE_GEOMETRY_SEX1, geometry},
                                    {6, picture}}});
            }
            for (auto& [type, files] : records) {
                const uint32_t id = data.Record(type, prof.id, 0, files);
                data.List(0, prof.id, type, {uint16_t(id)});
            }
            parts.Add(Json::Object().Str("part", part.what).Int("model_file", geometry).Text());
        }
        figures.Add(Json::Object()
                        .Int("profession", prof.id)
                        .Int("skeleton_file", skeleton)
                        .Obj("parts", parts)
                        .Text());
    }
    w->Put(COMPOSITE_DATA_FILE_ID, "composite", "composite character catalogue", data.Build());
    w->manifest.Obj("characters", figures);
}

} // namespace world
