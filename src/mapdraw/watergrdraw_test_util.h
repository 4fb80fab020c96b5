// A recording stand-in for the water's renderer record: every object gets a fresh handle,
// every call is kept, metrics and validation are scripted, and a test can see what is still
// open.
#pragma once

#include "map/recorder_test_util.h"
#include "mapdraw/waterdraw.h"
#include "mapdraw/watergrdraw.h"

#include <map>
#include <string>
#include <vector>

namespace watergrtest {

// Plays the renderer in memory, so that drawing code can run with no device and a test can look at
// what it asked for. The Recorder's constructor makes itself the current one and installs a record
// of static procedures, which find it again through Current() because plain function pointers
// carry no context. Creating calls go through Make and leave an Object with copies of what was
// passed; calls that act on existing things mostly go through Log and leave a Call, in order.
// Closing only marks an Object, so it can still be read afterwards. One Recorder can be current at
// a time.
struct Object {
    std::string kind; // "texture", "target", "program", "material", "geoset", "model"
    std::u16string name;
    uint32_t color = 0, flags = 0;
    uint32_t format = 0, width = 0, height = 0, levels = 0;
    std::vector<uint8_t> bytes;      // texels, program code, stored material
    std::vector<uintptr_t> textures; // a material's textures
    std::vector<uint32_t> words;     // a material's arrays, flattened for comparison
    std::vector<WaterVertex> vertices;
    std::vector<uint16_t> indices;
    uint32_t technique = 0; // 1 layers, 2 passes, 3 programs, 4 stored
    uintptr_t material = 0, geoset = 0;
    bool open = true;
};

// One logged call. The meaning of index depends on the call: a slot, a layer, a submodel, a count,
// a constant, or the colour of a refill. The floats a call does not use stay 0.
struct Call {
    std::string what;
    uintptr_t handle;
    uint32_t index;
    float v[6];
};

// Has to be constructed before the code under test reaches the record and has to outlive that use,
// since the installed record is its own member and the procedures write into its containers.
struct Recorder {
    std::map<uintptr_t, Object> objects;
    std::vector<Call> calls;
    // Handles count up from here and are not used again after a close. None is therefore ever 0,
    // which means no object, and closing the same handle twice can be told from closing a newer
    // one.
    uintptr_t next = 0x100;
    // Indexed by the metric's own number; 26 entries reach the highest one named,
    // WATER_METRIC_MEMORY at 25.
    uint32_t metrics[26] = {};
    // Materials of these kinds (technique numbers as above) are refused.
    bool refuse[5] = {};
    bool refusePerturbation = false; // refuses the two-pass material of five stages
    float projScale[2] = {1.5f, 2.0f};
    float projected[2] = {0.25f, -0.5f};
    WaterGrServices services{};

    // Returns a reference to the pointer, so the constructor and destructor can assign through it.
    // Keeping the static inside the function lets a header hold it without a definition elsewhere.
    // It starts as null.
    static Recorder*& Current() {
        static Recorder* s_current;
        return s_current;
    }
    static uintptr_t Make(const std::string& kind) {
        Recorder* r = Current();
        const uintptr_t h = r->next++;
        // The map's index operator creates the entry with the defaults of Object, so a new object
        // begins open.
        r->objects[h].kind = kind;
        return h;
    }
    // At most six values fit, because they are copied into the fixed array of Call without a
    // check; the texture rectangle uses all six.
    static void Log(const std::string& what, uintptr_t h, uint32_t index,
                    std::initializer_list<float> v = {}) {
        Call c{what, h, index, {}};
        int i = 0;
        for (float f : v)
            c.v[i++] = f;
        Current()->calls.push_back(c);
    }
    static uint32_t Metric(uint32_t m) { return m < 26 ? Current()->metrics[m] : 0; }
    static uintptr_t FromFile(const std::u16string& name) {
        const uintptr_t h = Make("texture");
        Current()->objects[h].name = name;
        return h;
    }
    static uintptr_t Solid(uint32_t color, uint32_t flags) {
        const uintptr_t h = Make("texture");
        Current()->objects[h].color = color;
        Current()->objects[h].flags = flags;
        return h;
    }
    // The object holds the latest colour while the log keeps each colour in turn.
    static void Refill(uintptr_t t, uint32_t color) {
        Current()->objects[t].color = color;
        Log("refill", t, color);
    }
    static uintptr_t Texture(uint32_t format, uint32_t w, uint32_t h, uint32_t levels,
                             const uint8_t* texels, size_t bytes) {
        const uintptr_t t = Make("texture");
        Object& o = Current()->objects[t];
        o.format = format, o.width = w, o.height = h, o.levels = levels;
        // The texels are copied, so a test can compare them after the caller has freed its buffer.
        o.bytes.assign(texels, texels + bytes);
        return t;
    }
    static uintptr_t Target(uint32_t w, uint32_t h) {
        const uintptr_t t = Make("target");
        Current()->objects[t].width = w;
        Current()->objects[t].height = h;
        return t;
    }
    static void Precache(uintptr_t t) { Log("precache", t, 0); }
    // Reuses two fields of Object: flags is 1 for a vertex program and 0 for a pixel program, and
    // levels is the number of constant names. The names themselves are not kept.
    static uintptr_t Program(bool vertex, uint32_t bytes, const void* code, uint32_t names,
                             const char* const*) {
        const uintptr_t p = Make("program");
        Object& o = Current()->objects[p];
        o.bytes.assign(static_cast<const uint8_t*>(code),
                       static_cast<const uint8_t*>(code) + bytes);
        o.flags = vertex;
        o.levels = names;
        return p;
    }
    // Each layer adds four words (operation, mode, value, index) and the material adds its flags
    // and sort order at the end, so one layer gives 6 words.
    static uintptr_t Layers(const MapGrLayers& l) {
        const uintptr_t m = Make("material");
        Object& o = Current()->objects[m];
        o.technique = 1;
        o.textures.assign(l.textures, l.textures + l.count);
        for (uint32_t i = 0; i < l.count; ++i)
            o.words.insert(o.words.end(), {l.texOps[i], l.modes[i], uint32_t(l.values[i]),
                                           uint32_t(l.indices[i])});
        o.words.insert(o.words.end(), {l.materialFlags, l.sortOrder});
        return m;
    }
    // The words are the pass count, a pair for each pass, the stage total, six arrays of one entry
    // a stage, then flags and sort order. Two passes with four stages give 1 + 4 + 1 + 24 + 2 = 32
    // words.
    static uintptr_t Passes(const WaterGrPasses& p) {
        const uintptr_t m = Make("material");
        Object& o = Current()->objects[m];
        o.technique = 2;
        o.textures.assign(p.textures, p.textures + p.stageTotal);
        o.words.push_back(p.passCount);
        for (uint32_t i = 0; i < p.passCount; ++i)
            o.words.insert(o.words.end(), {p.bufferOps[i], p.stageCounts[i]});
        o.words.push_back(p.stageTotal);
        for (const uint32_t* a : {p.stageArgs, p.colorOps, p.alphaOps, p.stageFlags})
            o.words.insert(o.words.end(), a, a + p.stageTotal);
        // Signed entries are stored as their 32-bit pattern, so a -1 is found as 0xFFFFFFFF when
        // words are compared.
        for (const int32_t* a : {p.arrays, p.transforms})
            for (uint32_t i = 0; i < p.stageTotal; ++i)
                o.words.push_back(uint32_t(a[i]));
        o.words.insert(o.words.end(), {p.materialFlags, p.sortOrder});
        return m;
    }
    // The texture total is not passed in, so it is summed from the counts of the passes: counts of
    // 4 and 3 mean 7 entries are read from each texture array. A pixel program is reduced to
    // present or absent, which keeps the words independent of handle numbers, while a vertex
    // program keeps its handle.
    static uintptr_t Programs(const WaterGrProgramPasses& p) {
        const uintptr_t m = Make("material");
        Object& o = Current()->objects[m];
        o.technique = 3;
        uint32_t total = 0;
        o.words.push_back(p.passCount);
        for (uint32_t i = 0; i < p.passCount; ++i) {
            total += p.textureCounts[i];
            o.words.insert(o.words.end(),
                           {p.textureCounts[i], p.frameBlends[i], uint32_t(p.pixelPrograms[i] != 0),
                            uint32_t(p.vertexPrograms[i])});
        }
        o.textures.assign(p.textures, p.textures + total);
        o.words.insert(o.words.end(), p.states, p.states + total);
        for (const int32_t* a : {p.arrays, p.transforms})
            for (uint32_t i = 0; i < total; ++i)
                o.words.push_back(uint32_t(a[i]));
        o.words.insert(o.words.end(), {p.materialFlags, p.sortOrder});
        return m;
    }
    // Only the transforms go into words; the stored data is kept whole in bytes.
    static uintptr_t FromData(uint32_t bytes, const void* data, uint32_t count,
                              const uintptr_t* textures, uint32_t transformCount,
                              const int32_t* transforms) {
        const uintptr_t m = Make("material");
        Object& o = Current()->objects[m];
        o.technique = 4;
        o.bytes.assign(static_cast<const uint8_t*>(data),
                       static_cast<const uint8_t*>(data) + bytes);
        o.textures.assign(textures, textures + count);
        for (uint32_t i = 0; i < transformCount; ++i)
            o.words.push_back(uint32_t(transforms[i]));
        return m;
    }
    // The call is logged before the answer is chosen, so refused attempts are counted too.
    static bool Validate(uintptr_t m) {
        Recorder* r = Current();
        const Object& o = r->objects[m];
        Log("validate", m, o.technique);
        // Five textures single out one two-pass material, so a test can refuse it and still let a
        // two-pass material of four stages through; refuse[2] would turn down both.
        if (o.technique == 2 && o.textures.size() == 5 && r->refusePerturbation)
            return false;
        return !r->refuse[o.technique];
    }
    // The vertex format is ignored and the memory is read as WaterVertex, so callers must pass
    // vertices of that type.
    static uintptr_t Geoset(uint32_t count, uint32_t, const void* v, uint32_t indexCount,
                            const uint16_t* indices) {
        const uintptr_t g = Make("geoset");
        Object& o = Current()->objects[g];
        const WaterVertex* vv = static_cast<const WaterVertex*>(v);
        o.vertices.assign(vv, vv + count);
        o.indices.assign(indices, indices + indexCount);
        return g;
    }
    static uintptr_t Model(uintptr_t geoset, uintptr_t material) {
        const uintptr_t m = Make("model");
        Current()->objects[m].geoset = geoset;
        Current()->objects[m].material = material;
        return m;
    }
    static void Layer(uintptr_t m, uint32_t layer) { Log("layer", m, layer); }
    // The object keeps one material whatever the submodel number is, which is exact for models of
    // one submodel. The log has the submodel but not the material; that is read from the object.
    static void Material(uintptr_t m, uint32_t sub, uintptr_t material) {
        Current()->objects[m].material = material;
        Log("material", m, sub);
    }
    static void SubColor(uintptr_t m, uint32_t sub, uint32_t color) {
        Current()->objects[m].color = color;
        Log("subcolor", m, sub);
    }
    static void World(uintptr_t m, const Coord3f& t) { Log("world", m, 0, {t.x, t.y, t.z}); }
    static void Scroll(uintptr_t m, uint32_t slot, const float o[2], float s) {
        Log("scroll", m, slot, {o[0], o[1], s});
    }
    static void Rect(uintptr_t m, uint32_t slot, const float r[2], const float o[2],
                     const float s[2]) {
        Log("rect", m, slot, {r[0], r[1], o[0], o[1], s[0], s[1]});
    }
    static void Perturbation(uintptr_t m, uint32_t slot, float s) { Log("bump", m, slot, {s}); }
    static void ProjectionScale(float out[2]) {
        out[0] = Current()->projScale[0];
        out[1] = Current()->projScale[1];
    }
    // Succeeds for every point with the scripted result; the point asked about is found in the
    // log.
    static bool Project(const Coord3f& p, float out[2]) {
        Log("project", 0, 0, {p.x, p.y, p.z});
        out[0] = Current()->projected[0];
        out[1] = Current()->projected[1];
        return true;
    }
    static uint32_t ConstantFind(const char* name) {
        Log(std::string("find:") + name, 0, 0);
        // The lookup has just been logged, so the size is at least 1 and grows with each lookup.
        // The first call ever recorded gives 101, and no two lookups return the same number.
        return uint32_t(100 + Current()->calls.size());
    }
    static void ConstantSet(uint32_t id, const float v[4]) {
        Log("constant", 0, id, {v[0], v[1], v[2], v[3]});
    }
    static void RenderTarget(uintptr_t t) { Log("target", t, 0); }
    // Keeps the first plane only. With a count of 0 the pointer is not read, so it may be null.
    static void Planes(uint32_t count, const float* p) {
        if (count)
            Log("planes", 0, count, {p[0], p[1], p[2], p[3]});
        else
            Log("planes", 0, 0);
    }
    // The colour sits in the handle field and the flags in index.
    static void Clear(uint32_t flags, uint32_t color) { Log("clear", color, flags); }
    // Logs the first model and the count, so the list must hold at least one model.
    static void Render(uint32_t count, const uintptr_t* models) { Log("render", models[0], count); }
    // An unknown handle, 0 included, or one already closed is logged as "badclose" instead of
    // stopping the test, which can then check that the count of those is 0.
    static void Close(uintptr_t h) {
        auto it = Current()->objects.find(h);
        if (it == Current()->objects.end() || !it->second.open)
            Log("badclose", h, 0);
        else
            it->second.open = false;
    }

    // Starts as a 1024 by 768 screen with capabilities and memory set. A test can change the
    // metrics afterwards, as they are read at each call.
    Recorder() {
        Current() = this;
        metrics[WATER_METRIC_WIDTH] = 1024;
        metrics[WATER_METRIC_HEIGHT] = 768;
        metrics[WATER_METRIC_CAPS] = 0x80000 | 0x8000 | 0x800000 | 0x200;
        metrics[WATER_METRIC_MEMORY] = 0x8000000;
        // Designated initialisers must follow the order of the members in WaterGrServices, and a
        // member left out here would be a null pointer.
        services = {.metric = Metric,
                    .textureFromFile = FromFile,
                    .textureSolid = Solid,
                    .textureRefill = Refill,
                    .textureCreate = Texture,
                    .renderTargetCreate = Target,
                    .precache = Precache,
                    .programCreate = Program,
                    .materialLayers = Layers,
                    .materialPasses = Passes,
                    .materialPrograms = Programs,
                    .materialFromData = FromData,
                    .materialValidate = Validate,
                    .geosetCreate = Geoset,
                    .modelCreate = Model,
                    .modelSetLayer = Layer,
                    .modelSetMaterial = Material,
                    .modelSetSubmodelColor = SubColor,
                    .modelSetWorld = World,
                    .modelSetTextureScroll = Scroll,
                    .modelSetTextureRect = Rect,
                    .modelSetPerturbation = Perturbation,
                    .projectionScale = ProjectionScale,
                    .projectPoint = Project,
                    .constantFind = ConstantFind,
                    .constantSet = ConstantSet,
                    .setRenderTarget = RenderTarget,
                    .setClipPlanes = Planes,
                    .clear = Clear,
                    .renderModels = Render,
                    .close = Close};
        WaterGrInstall(&services);
    }
    ~Recorder() {
        // The default record goes back first, while this recorder and its record still exist.
        WaterGrInstall(nullptr);
        Current() = nullptr;
    }
    size_t OpenAll() const { return mapgrtest::OpenObjects(objects, nullptr); }
    size_t Count(const std::string& what) const { return mapgrtest::CountCalls(calls, what); }
    // Searches from the newest call back. The test on i-- also ends the loop for an empty log, and
    // null means no match. The pointer holds only until the next logged call, which may move the
    // vector's storage.
    const Call* Last(const std::string& what, uint32_t index) const {
        for (size_t i = calls.size(); i-- > 0;)
            if (calls[i].what == what && calls[i].index == index)
                return &calls[i];
        return nullptr;
    }
};

} // namespace watergrtest
