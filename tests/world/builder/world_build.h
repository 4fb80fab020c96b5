// The loopback world: a small data archive made entirely by code with the project's own fixture
// writers, and the manifest (world.json) that tells the loopback servers and the end-to-end
// tests what the archive holds. Everything is deterministic: the same bytes every run.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace consttest {
class ConstFileWriter;
}

namespace world {

using Bytes = std::vector<uint8_t>;

// One file of the archive (stream 0).
struct WorldFile {
    uint32_t id = 0;
    std::string kind; // "const", "strings", "picture", "model", "map", "sound", ...
    std::string what; // a short description for people and tests
    Bytes data;
    bool inClient = true; // false: only the file server has it (the explorable map's files)
    // Further streams (a model's full form is stream 2).
    std::map<uint8_t, Bytes> streams;
};

// A small JSON value writer: objects keep the order their members were added in.
class Json {
  public:
    static Json Object() { return Json('{'); }
    static Json Array() { return Json('['); }
    Json& Add(const std::string& key, const std::string& raw);
    Json& Add(const std::string& raw); // array element
    Json& Num(const std::string& key, double value);
    Json& Int(const std::string& key, int64_t value);
    Json& Str(const std::string& key, const std::string& value);
    Json& Bool(const std::string& key, bool value);
    Json& Obj(const std::string& key, const Json& value) { return Add(key, value.Text()); }
    std::string Text() const;
    static std::string Quote(const std::string& s);
    static std::string Number(double v);

  private:
    explicit Json(char open) : m_open(open) {}
    char m_open;
    std::vector<std::string> m_items;
};

// Everything the builder made: the files and the manifest's sections.
struct World {
    std::map<uint32_t, WorldFile> files;
    std::map<uint32_t, std::u16string> texts; // text id -> English text, for the string files
    Json manifest = Json::Object();

    void Text(uint32_t id, const std::string& text) {
        texts[id] = std::u16string(text.begin(), text.end());
    }

    // Adds a file; an id given twice is a fault of the builder.
    void Put(uint32_t id, const std::string& kind, const std::string& what, Bytes data,
             bool inClient = true);
    void PutStream(uint32_t id, uint8_t stream, Bytes data);
    const WorldFile* Find(uint32_t id) const;
};

// The keys' names and the game commands' texts, into the constant file.
void AddKeys(World* w, consttest::ConstFileWriter* c);

// The content, section by section (each adds files, texts and manifest members); the string
// files come last, from the texts the other sections named.
void BuildConstants(World* w);
void BuildTexts(World* w);
void BuildStartup(World* w);
void BuildArt(World* w);
void BuildCharacters(World* w);
void BuildMaps(World* w);
void BuildWorldMap(World* w);
void BuildCreatures(World* w);
// The splash and ripple of a character in the maps' water.
void BuildWaterEffects(World* w);
void BuildSounds(World* w);
void BuildAccount(World* w);
void BuildOtherAccounts(World* w);
// The cursors, sounds and pictures the windows ask for that the other parts do not make.
void BuildWindowFiles(World* w);

// A tune of plain tones, one spectral line (0: silence) for each `framesEach` frames.
Bytes Tune(const std::vector<uint32_t>& lines, uint32_t framesEach, uint32_t gain);
// The files BuildWindowFiles makes sure of, by kind ("cursor", "sound", "picture").
struct WindowFile {
    uint32_t id;
    const char* kind;
    const char* what;
};
const std::vector<WindowFile>& WindowFiles();

// The material variants the client sets on models: the character screens' highlight (4), the
// pointer's hover (5), a hit's flash (8) and a body's tint (10); and every variant word a model
// can hold of them, ascending: the model effects table has a key for each.
inline constexpr uint32_t MODEL_VARIANTS[] = {4, 5, 8, 10};
std::vector<uint32_t> ModelVariantWords();

// The whole world in memory.
World BuildWorld();
// Adds the client's port setting (archive file 1: the port of the game and file servers).
void SetClientPort(World* w, uint32_t port);

// Writes OUTDIR/full.dat, OUTDIR/client.dat and OUTDIR/world.json; false with a message when a
// file cannot be written.
bool WriteWorld(const World& w, const std::string& outDir, std::string* error);

// Writes one archive with the given files through the project's archive code (replacing any
// file at the path).
bool WriteArchive(const std::string& path, const std::vector<const WorldFile*>& files,
                  std::string* error);

} // namespace world
