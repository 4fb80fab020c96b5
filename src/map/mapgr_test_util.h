// A recording stand-in for the map's material record: every object gets a fresh handle, a
// close of a handle not open is kept, and a test can see what is still open.
#pragma once

#include "map/mapgr.h"
#include "map/recorder_test_util.h"

#include <array>
#include <map>
#include <string>
#include <vector>

namespace mapgrtest {

// One entry per handle handed out. It stays in the recorder after a close, with open set to false,
// so a test can still inspect what was made and a second close can be recognised.
struct Object {
    std::string kind; // "texture", "program", "material"
    std::u16string name;
    std::vector<uintptr_t> parts; // a material's textures
    MapGrLayers layers{};
    MapGrPrograms programs{};    // a program material (its texture list is in parts)
    std::vector<uint32_t> words; // a program's tokens, or a stored material's bytes
    std::vector<std::string> constants;
    bool isVertex = false;
    bool open = true;
};

// Only bad closes are recorded here, as "badclose" with the offending handle; successful calls
// show up in objects instead.
struct Call {
    std::string what;
    uintptr_t handle;
};

// Building one installs it as the map's material services and destroying it puts the default
// record back. The service slots are plain function pointers without a context argument, so the
// static functions find their recorder through Current(); keep only one alive at a time.
struct Recorder {
    std::map<uintptr_t, Object> objects;
    std::vector<Call> calls;
    // Starts above 0 because 0 means no handle: the first object gets 0x1000, the next 0x1001,
    // whatever its kind.
    uintptr_t next = 0x1000;
    bool validMaterials = true;
    uint32_t caps = 0;              // the device's capability word
    bool makePrograms = true;       // false: program and stored materials are refused
    bool makeVertexPrograms = true; // false: vertex programs alone are refused
    std::map<std::string, std::array<float, 4>> constants;
    // Handed to MapGrInstall by address, so it is a member and lasts until the destructor has
    // uninstalled it.
    MapGrServices services{};

    static Recorder*& Current() {
        static Recorder* s_current;
        return s_current;
    }
    static uintptr_t Make(const std::string& kind) {
        Recorder* r = Current();
        const uintptr_t h = r->next++;
        r->objects[h].kind = kind;
        return h;
    }
    static uintptr_t Layers(const MapGrLayers& l) {
        const uintptr_t h = Make("material");
        Object& o = Current()->objects[h];
        // Copies the struct but not what its values and indices pointers lead to; those can be
        // read later only while the caller's arrays still exist. The textures are held by value,
        // and l.count must not exceed 4.
        o.layers = l;
        o.parts.assign(l.textures, l.textures + l.count);
        return h;
    }
    static bool Validate(uintptr_t) { return Current()->validMaterials; }
    static void Close(uintptr_t h) {
        // A handle never handed out, 0 included, and one closed before both count as bad closes.
        auto it = Current()->objects.find(h);
        if (it == Current()->objects.end() || !it->second.open)
            Current()->calls.push_back({"badclose", h});
        else
            it->second.open = false;
    }

    static uint32_t Caps() { return Current()->caps; }
    static uintptr_t Program(const MapGrProgram& p) {
        // Refusing vertex programs alone lets a test take the path where the pixel program
        // succeeds and its partner does not.
        if (p.isVertex && !Current()->makeVertexPrograms)
            return 0;
        const uintptr_t h = Make("program");
        Object& o = Current()->objects[h];
        o.isVertex = p.isVertex;
        o.words.assign(p.tokens, p.tokens + p.words);
        for (uint32_t i = 0; i < p.constantCount; ++i)
            o.constants.push_back(p.constants[i]);
        return h;
    }
    static uintptr_t Programs(const MapGrPrograms& m) {
        if (!Current()->makePrograms)
            return 0;
        const uintptr_t h = Make("material");
        Object& o = Current()->objects[h];
        o.programs = m;
        // The passes' textures lie one after the other, so the counts of the used passes give the
        // list's length: two passes with 3 and 2 textures make 5 parts.
        uint32_t n = 0;
        for (uint32_t p = 0; p < m.passes; ++p)
            n += m.textureCount[p];
        o.parts.assign(m.textures, m.textures + n);
        return h;
    }
    static uintptr_t FromData(uint32_t bytes, const void* data, uint32_t count,
                              const uintptr_t* textures, uint32_t flags) {
        if (!Current()->makePrograms)
            return 0;
        const uintptr_t h = Make("material");
        Object& o = Current()->objects[h];
        o.name = u"stored";
        o.layers.materialFlags = flags;
        // Each byte becomes one element of words, so words.size() equals bytes.
        o.words.assign(static_cast<const uint8_t*>(data),
                       static_cast<const uint8_t*>(data) + bytes);
        o.parts.assign(textures, textures + count);
        return h;
    }
    static void Constant(const char* name, const float v[4]) {
        // A later value under the same name replaces the earlier one.
        Current()->constants[name] = {v[0], v[1], v[2], v[3]};
    }
    Recorder() {
        Current() = this;
        services = {.materialLayers = Layers,
                    .materialValidate = Validate,
                    .close = Close,
                    .deviceCaps = Caps,
                    .programCreate = Program,
                    .materialPrograms = Programs,
                    .materialFromData = FromData,
                    .setShaderConstant = Constant};
        MapGrInstall(&services);
    }
    ~Recorder() {
        // Uninstalled before Current() is cleared, because the static functions dereference
        // Current() without a test.
        MapGrInstall(static_cast<const MapGrServices*>(nullptr));
        Current() = nullptr;
    }
    size_t Open(const std::string& kind) const { return OpenObjects(objects, &kind); }
    size_t OpenAll() const { return OpenObjects(objects, nullptr); }
    size_t Count(const std::string& what) const { return CountCalls(calls, what); }
};

} // namespace mapgrtest
