/*
 * Assembles a small data world in memory and writes it out as two archives and a JSON manifest.
 * BuildWorld runs the content sections over one shared World, whose Put and PutStream collect
 * files by id while its Json manifest gathers members as finished text. SetClientPort, when
 * wanted, must run between BuildWorld and WriteWorld. WriteWorld then lists the files for the
 * manifest, hands pointers to them to WriteArchive once per archive, and writes world.json last.
 */
#include "tests/world/builder/world_build.h"

#include "base/util/exefile.h"
#include "model/mdlfile.h"
#include "tests/world/builder/world_model.h"

#include <zlib.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace world {

// ---------------------------------------------------------------------------------------------
// JSON

std::string Json::Quote(const std::string& s) {
    std::string out = "\"";
    for (unsigned char c : s) {
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        default:
            if (c < 0x20) {
                char buf[8];
                std::snprintf(buf, sizeof buf, "\\u%04x", c);
                out += buf;
            } else {
                out += char(c);
            }
        }
    }
    return out + "\"";
}

std::string Json::Number(double v) {
    if (!std::isfinite(v))
        return "0";
    char buf[40];
    if (v == std::floor(v) && std::fabs(v) < 1e15)
        std::snprintf(buf, sizeof buf, "%.0f", v);
    else
        std::snprintf(buf, sizeof buf, "%.9g", v);
    return buf;
}

// The value must already be JSON text, as it is stored unescaped. Keys aren't checked for
// duplicates: adding one twice writes it twice.
Json& Json::Add(const std::string& key, const std::string& raw) {
    m_items.push_back(Quote(key) + ": " + raw);
    return *this;
}
Json& Json::Add(const std::string& raw) {
    m_items.push_back(raw);
    return *this;
}
Json& Json::Num(const std::string& key, double value) {
    return Add(key, Number(value));
}
// Skips Number, because a double holds whole numbers exactly only up to 2^53.
Json& Json::Int(const std::string& key, int64_t value) {
    return Add(key, std::to_string(value));
}
Json& Json::Str(const std::string& key, const std::string& value) {
    return Add(key, Quote(value));
}
Json& Json::Bool(const std::string& key, bool value) {
    return Add(key, value ? "true" : "false");
}

std::string Json::Text() const {
    const char close = m_open == '{' ? '}' : ']';
    if (m_items.empty())
        return std::string(1, m_open) + close;
    std::string out(1, m_open);
    for (size_t i = 0; i < m_items.size(); ++i) {
        out += i ? ", " : "";
        out += m_items[i];
    }
    return out + close;
}

// ---------------------------------------------------------------------------------------------
// World

void World::Put(uint32_t id, const std::string& kind, const std::string& what, Bytes data,
                bool inClient) {
    // Id 0 is refused as well as a repeated one; aborting keeps one section from silently
    // replacing another's file.
    if (!id || files.count(id)) {
        std::fprintf(stderr, "qv_testworld_build: file id %#x given twice (%s)\n", id, what.c_str());
        std::abort();
    }
    files[id] = WorldFile{id, kind, what, std::move(data), inClient, {}};
}

void World::PutStream(uint32_t id, uint8_t stream, Bytes data) {
    // Stream 0 is refused because it is the file's own data. The file must have been Put first:
    // without the count test, files[id] would create an empty entry.
    if (!files.count(id) || !stream || files[id].streams.count(stream)) {
        std::fprintf(stderr, "qv_testworld_build: stream %u of file %#x given twice\n", stream, id);
        std::abort();
    }
    files[id].streams[stream] = std::move(data);
}

// The pointer stays valid while further files are added, since a std::map doesn't move its nodes.
const WorldFile* World::Find(uint32_t id) const {
    const auto it = files.find(id);
    return it == files.end() ? nullptr : &it->second;
}

// BuildTexts has to follow the sections that name texts. The collision loop comes after every
// section so that it meets all models; it adds streams, not files, so iterating the map stays
// valid. A section that gave a model this stream itself would make PutStream abort.
World BuildWorld() {
    World w;
    w.manifest.Int("version", 1);
    BuildConstants(&w);
    BuildStartup(&w);
    BuildArt(&w);
    BuildCharacters(&w);
    BuildMaps(&w);
    BuildWorldMap(&w);
    BuildCreatures(&w);
    BuildWaterEffects(&w);
    BuildSounds(&w);
    BuildAccount(&w);
    BuildOtherAccounts(&w);
    BuildTexts(&w);
    BuildWindowFiles(&w);
    // Every model's collision stream, which the client would otherwise make from stream 0.
    for (auto& [id, f] : w.files)
        if (f.kind == "model")
            w.PutStream(id, MODEL_STREAM_COLLISION, CollisionFile());
    return w;
}

// Port 5000 gives the line ClientPort=5000. A second call on the same world aborts in Put, as file
// 1 is then taken.
void SetClientPort(World* w, uint32_t port) {
    const std::string text = "[File]\r\nClientPort=" + std::to_string(port) + "\r\n";
    w->Put(1, "profile", "client port setting", Bytes(text.begin(), text.end()));
    w->manifest.Int("client_port", port);
}

// ---------------------------------------------------------------------------------------------
// Output

namespace {

// Widens byte by byte without decoding UTF-8, so paths should be ASCII.
std::u16string Wide(const std::string& s) {
    return std::u16string(s.begin(), s.end());
}

bool WriteText(const std::string& path, const std::string& text, std::string* error) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f || std::fwrite(text.data(), 1, text.size(), f) != text.size() || std::fclose(f) != 0) {
        *error = "cannot write " + path + ": " + std::strerror(errno);
        if (f)
            std::fclose(f);
        return false;
    }
    return true;
}

std::string Hex(uint32_t v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%08x", v);
    return buf;
}

} // namespace

bool WriteArchive(const std::string& path, const std::vector<const WorldFile*>& files,
                  std::string* error) {
    // The old archive is removed first so that none of its content carries over; a path with no
    // file is fine.
    if (unlink(path.c_str()) != 0 && errno != ENOENT) {
        *error = "cannot replace " + path + ": " + std::strerror(errno);
        return false;
    }
    uint32_t code = 0;
    CExeArchive* arc = ExeArchiveOpen(Wide(path).c_str(), EXE_OPEN_WRITE, &code, nullptr);
    if (!arc) {
        *error = "cannot create the archive " + path + " (error " + std::to_string(code) + ")";
        return false;
    }
    const auto write = [arc](uint32_t id, uint8_t stream, const Bytes& data) {
        uintptr_t opened = 0;
        ExeArchiveWriteFile(arc, id, stream, data.data(), uint32_t(data.size()), 0, &opened);
        ExeArchiveCloseFile(arc, id, stream, &opened);
    };
    // Stream 0 goes first, then the further streams in ascending order, so the write order depends
    // only on the list given.
    for (const WorldFile* f : files) {
        write(f->id, 0, f->data);
        for (const auto& [stream, data] : f->streams)
            write(f->id, stream, data);
    }
    // The single writes report nothing here; their outcome is asked for once, while the archive is
    // still held.
    const bool failed = ExeArchiveHasFailed(arc);
    ExeArchiveRelease(arc);
    if (failed) {
        *error = "writing the archive " + path + " failed";
        return false;
    }
    return true;
}

bool WriteWorld(const World& w, const std::string& outDir, std::string* error) {
    // An existing directory is reused. Only the last path component is created, so the parent must
    // exist.
    if (mkdir(outDir.c_str(), 0755) != 0 && errno != EEXIST) {
        *error = "cannot make " + outDir + ": " + std::strerror(errno);
        return false;
    }
    // These pointers lead into w.files, which must stay alive and unchanged until both archives
    // are written.
    std::vector<const WorldFile*> all, client;
    Json files = Json::Array();
    for (const auto& [id, f] : w.files) {
        all.push_back(&f);
        if (f.inClient)
            client.push_back(&f);
        // The id stays the first member: the manifest test searches for the text {"id": N, with
        // this spacing. Size and CRC cover stream 0 alone, while "streams" counts it too, so a
        // file with two further streams says 3.
        files.Add(Json::Object()
                      .Int("id", id)
                      .Str("hex", Hex(id))
                      .Str("kind", f.kind)
                      .Str("what", f.what)
                      .Int("bytes", int64_t(f.data.size()))
                      .Int("crc32", crc32(0, f.data.data(), uInt(f.data.size())))
                      .Bool("in_client", f.inClient)
                      .Int("streams", int64_t(1 + f.streams.size()))
                      .Text());
    }
    // A failed archive returns before world.json is touched.
    if (!WriteArchive(outDir + "/full.dat", all, error) ||
        !WriteArchive(outDir + "/client.dat", client, error))
        return false;
    // Works on a copy, so the const world can be written again without its sections doubling.
    Json manifest = w.manifest;
    manifest.Obj("archives", Json::Object().Str("full", "full.dat").Str("client", "client.dat"));
    manifest.Add("files", files.Text());
    return WriteText(outDir + "/world.json", manifest.Text() + "\n", error);
}

} // namespace world
