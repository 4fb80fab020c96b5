// Writes the first corpus of every fuzz target into OUTDIR/<target>/, from the same writers
// the tests build their fixtures with: well-formed inputs the fuzzer then damages.
#include "base/compress/compress.h"
#include "base/rtl/array.h"
#include "base/rtl/mem.h"
#include "base/util/exefile.h"
#include "event/recording.h"
#include "img/imgfmt.h"
#include "img/imghtex.h"
#include "img/imgmem.h"
#include "gr/teximage.h"
#include "model/mdlfile.h"
#include "net/filecli/fcarchive.h"
#include "net/msg/msgdef.h"
#include "net/proto/protoaccount.h"
#include "net/proto/protoauth.h"
#include "net/proto/protochar.h"
#include "net/proto/protocinematic.h"
#include "net/proto/protocomm.h"
#include "net/proto/protoconn.h"
#include "net/proto/protogadget.h"
#include "net/proto/protoguild.h"
#include "net/proto/protoitem.h"
#include "net/proto/protomission.h"
#include "net/proto/protoparty.h"
#include "net/proto/prototrade.h"
#include "tests/archive/archive_fixture.h"
#include "tests/composite/compdata_writer.h"
#include "tests/const/const_writer.h"
#include "tests/map/env_writer.h"
#include "tests/map/path_writer.h"
#include "tests/map/props_writer.h"
#include "tests/map/shore_writer.h"
#include "tests/map/sight_writer.h"
#include "tests/map/terrain_writer.h"
#include "tests/map/tile_writer.h"
#include "tests/map/zones_writer.h"
#include "tests/material/dx9s_writer.h"
#include "tests/material/hmat_writer.h"
#include "tests/model/combine_writer.h"
#include "tests/model/mdl_writer.h"
#include "tests/model/submodel_writer.h"
#include "tests/riff/riff_writer.h"
#include "tests/text/string_file_writer.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

std::filesystem::path s_root;

void Put(const char* target, const Bytes& bytes) {
    static std::string s_last;
    static int s_count;
    if (s_last != target) {
        s_last = target;
        s_count = 0;
    }
    const std::filesystem::path dir = s_root / target;
    std::filesystem::create_directories(dir);
    char name[32];
    std::snprintf(name, sizeof(name), "seed-%03d", s_count++);
    std::ofstream(dir / name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

void U32(Bytes* b, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b->push_back(uint8_t(v >> (8 * i)));
}

Bytes Text(uint32_t n, uint32_t seed) {
    Bytes t(n);
    for (uint32_t i = 0; i < n; ++i)
        t[i] = uint8_t("the quick brown fox "[(i * 7 + seed) % 20] ^ (i % 97 == 0 ? seed : 0));
    return t;
}

void CompressSeeds() {
    for (uint32_t n : {1u, 40u, 700u, 4000u}) {
        const Bytes text = Text(n, n);
        Bytes packed(n);
        uint32_t packedBytes = 0;
        CmpCompress(packed.data(), &packedBytes, text.data(), n, nullptr, 0, 0);
        Bytes in = {2};
        U32(&in, n - 1); // the output length less one
        in.insert(in.end(), packed.begin(), packed.begin() + packedBytes);
        Put("compress", in);
        // Coded against an older version of the same text.
        const Bytes old = Text(n, n + 1);
        CmpCompress(packed.data(), &packedBytes, text.data(), n, old.data(), n, 0);
        if (n > 0xFFFF)
            continue;
        in = {3};
        U32(&in, n - 1);
        in.push_back(uint8_t(n));
        in.push_back(uint8_t(n >> 8));
        in.insert(in.end(), old.begin(), old.end());
        in.insert(in.end(), packed.begin(), packed.begin() + packedBytes);
        Put("compress", in);
    }
}

void ArchiveSeeds() {
    ExeDiskInstall(&archtest::MemDiskProcs());
    for (int variant = 0; variant < 3; ++variant) {
        archtest::Disk().Reset();
        CExeArchive* arc = ExeArchiveOpen(u"/mem/seed.qv", EXE_OPEN_WRITE, nullptr, nullptr);
        if (!arc)
            continue;
        auto write = [&](uint32_t id, uint8_t stream, const Bytes& data, uint32_t flags) {
            uintptr_t opened = 0;
            ExeArchiveWriteFile(arc, id, stream, data.data(), uint32_t(data.size()), flags,
                                &opened);
            ExeArchiveCloseFile(arc, id, stream, &opened);
        };
        write(1, 0, Text(3000, 1), 0);
        if (variant > 0) {
            write(1, 1, Text(11, 2), EXE_WRITE_STORED);
            write(2, 0, Text(700, 3), 0);
            ExeArchiveLinkFile(arc, 3, 1);
        }
        if (variant > 1) {
            write(FILE_ID_TEMPORARY | 1, 9, Text(9, 4), 0);
            ExeArchiveDeleteFile(arc, 2);
        }
        ExeArchiveRelease(arc);
        Put("archive", archtest::GetFile("/mem/seed.qv"));
    }
    ExeDiskInstall(nullptr);
}

void ImageSeeds() {
    struct Kind {
        const char16_t* name;
        uint32_t format;
        Coord2u dims;
        uint32_t levels;
    };
    const Kind kinds[] = {
        {u"a.tga", GR_FORMAT_ARGB8888, {5, 3}, 1}, {u"a.tga", GR_FORMAT_P8, {6, 4}, 1},
        {u"a.bmp", GR_FORMAT_RGB888, {5, 3}, 1},   {u"a.rle", GR_FORMAT_P8, {9, 4}, 1},
        {u"a.pcx", GR_FORMAT_P8, {7, 3}, 1},       {u"a.pcx", GR_FORMAT_RGB888, {4, 4}, 1},
        {u"a.dcx", GR_FORMAT_RGB888, {8, 8}, 2},   {u"a.psd", GR_FORMAT_ARGB8888, {4, 3}, 1},
        {u"a.psd", GR_FORMAT_P8, {4, 3}, 1},       {u"a.dds", GR_FORMAT_DXT5, {8, 8}, 4},
        {u"a.dds", GR_FORMAT_RGB565, {4, 2}, 2},   {u"a.htex", GR_FORMAT_DXT1, {16, 16}, 1},
        {u"a.htex", GR_FORMAT_DXT5, {8, 4}, 1},    {u"a.httx", GR_FORMAT_DXT3, {256, 256}, 1},
    };
    for (const Kind& k : kinds) {
        uint32_t* palette = nullptr;
        ImgLevels bits = ImgMemAlloc(k.format, k.dims, 0, &palette);
        for (uint32_t l = 0; l < k.levels; ++l) {
            const uint32_t n = ImgFmtCalcLevelSize(k.format, k.dims, l);
            for (uint32_t i = 0; i < n; ++i)
                bits[l][i] = uint8_t(i % 5 == 0 ? 0 : i * 37 + l);
        }
        if (palette)
            for (uint32_t i = 0; i < 256; ++i)
                palette[i] = 0xFF000000u | i * 0x10101u;
        CArray<uint8_t> file;
        if (GrImageEncode(&file, k.name, bits, palette, k.format, k.dims, k.levels)) {
            const bool htex = k.name[2] == u'h';
            for (uint8_t entry : {uint8_t(htex ? 3 : 0), uint8_t(1)}) {
                Bytes in = {entry};
                in.insert(in.end(), file.Ptr(), file.Ptr() + file.Count());
                Put("image", in);
            }
        }
        MemFree(bits);
    }
    // A cube map: six faces of a small chain.
    const Coord2u dims = {4, 4};
    const uint32_t face = ImgFmtCalcLevelSize(GR_FORMAT_ARGB8888, dims, 0) +
                          ImgFmtCalcLevelSize(GR_FORMAT_ARGB8888, dims, 1) +
                          ImgFmtCalcLevelSize(GR_FORMAT_ARGB8888, dims, 2);
    ImgLevels one = ImgMemAlloc(GR_FORMAT_ARGB8888, dims, 0, nullptr);
    CArray<uint8_t> dds;
    if (GrImageEncode(&dds, u"a.dds", one, nullptr, GR_FORMAT_ARGB8888, dims, 3)) {
        Bytes in = {2};
        in.insert(in.end(), dds.Ptr(), dds.Ptr() + 128);
        uint32_t caps2 = 0x200 | 0xFC00;
        std::memcpy(&in[1 + 112], &caps2, 4);
        in.resize(in.size() + 6 * face, 0x5A);
        Put("image", in);
    }
    MemFree(one);
}

// Every message a channel receives, encoded from a zero record: the decoder's paths start from
// well-formed messages of each definition.
void MessageSeeds() {
    struct Channel {
        uint8_t head;
        std::vector<ProtoMsgSet> sets;
    };
    const Channel channels[] = {
        {1, {ProtoAuthGetMsgSet()}},
        {0,
         {ProtoAccountGetMsgSet(), ProtoCharGetMsgSet(), ProtoCinematicGetMsgSet(),
          ProtoCommGetMsgSet(), ProtoConnGetMsgSet(), ProtoGadgetGetMsgSet(), ProtoGuildGetMsgSet(),
          ProtoItemGetMsgSet(), ProtoMissionGetMsgSet(), ProtoPartyGetMsgSet(),
          ProtoTradeGetMsgSet()}},
    };
    for (const Channel& c : channels)
        for (const ProtoMsgSet& set : c.sets)
            for (uint32_t i = 0; i < set.recvCount; ++i) {
                const MsgDef& d = set.recvDefs[i];
                const uint32_t bytes = MsgDefCalcBytes(d.cmds, d.count, MSG_MAX_FIELD_BYTES_RECV);
                std::vector<uint8_t> record(bytes, 0);
                std::memcpy(record.data(), &d.cmds[0], 4);
                Bytes wire = {uint8_t(c.head | (i % 3 == 0 ? 6 : 0))};
                MsgEncode(MsgSendDef{d.cmds, d.count}, record.data(), bytes,
                          MsgWriter{[](uintptr_t context, const void* data, uint32_t n) {
                                        auto* out = reinterpret_cast<Bytes*>(context);
                                        const auto* p = static_cast<const uint8_t*>(data);
                                        out->insert(out->end(), p, p + n);
                                    },
                                    reinterpret_cast<uintptr_t>(&wire)});
                Put("message", wire);
            }
}

// Game connections: a piece size, the frame-rate counter, the closing byte, then plaintext
// server messages: round-trip samples (one beyond the kept range), a performance query, a
// notice, the result of a waiting request and the server's reason.
void GameConnSeeds() {
    const auto id = [](Bytes* b, uint16_t v) {
        b->insert(b->end(), {uint8_t(v), uint8_t(v >> 8)});
    };
    const auto str = [&](Bytes* b, const char* text) {
        const size_t n = std::strlen(text);
        id(b, uint16_t(n));
        for (size_t i = 0; i < n; ++i)
            b->insert(b->end(), {uint8_t(text[i]), 0});
    };
    for (const Bytes head : {Bytes{255, 16, 0}, Bytes{3, 0, 1}, Bytes{0, 7, 2}}) {
        Bytes in = head;
        id(&in, 13), U32(&in, 250);
        id(&in, 13), U32(&in, 5001);
        id(&in, 12);
        id(&in, 14), U32(&in, 7), U32(&in, 8), str(&in, "server going down"), str(&in, "soon");
        id(&in, 10), U32(&in, 2), U32(&in, 0);
        id(&in, 10), U32(&in, 3), U32(&in, 5);
        if (head[2] != 2)
            id(&in, 11), U32(&in, 33);
        Put("gameconn", in);
    }
}

// Item sessions in the item target's step form: a message selector, the body's length, the
// body. An inventory with a basic bag and an equipment bag, items placed, moved, made a bag
// and deleted.
void ItemSeeds() {
    struct Step {
        uint32_t id;
        Bytes body;
    };
    const Bytes item10 = {10, 0, 0, 0, 0, 1, 0, 0x80, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 5, 0, 0, 0};
    const Bytes item11 = {11, 0, 0, 0, 0, 2, 0, 0, 3, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    const std::vector<Step> session = {
        {0x147, {1, 0, 0}},
        {0x142, {1, 0, 1, 0, 5, 0, 4, 0, 0, 0, 0}},
        {0x142, {1, 0, 2, 0, 6, 0, 9, 0, 0, 0, 0}},
        {0x162, item10},
        {0x162, item11},
        {0x141, {1, 0, 10, 0, 0, 0, 5, 0, 1}},
        {0x14E, {1, 0, 10, 0, 0, 0, 6, 0, 0}},
        {0x143, {1, 0, 100, 0, 0, 0}},
        {0x14A, {1, 0, 0, 10, 0, 0, 0, 0, 0, 0, 0}},
        {0x149, {1, 0, 1, 7, 0, 3, 11, 0, 0, 0}},
        {0x157, {1, 0, 11, 0, 0, 0, 5, 0, 0}},
        {0x161, {0, 0, 0, 0, 10, 0, 0, 0}},
        {0x145, {1, 0}},
    };
    for (size_t n : {size_t(3), session.size()}) {
        Bytes in;
        for (size_t i = 0; i < n; ++i) {
            in.push_back(uint8_t(session[i].id - 0x138));
            in.push_back(uint8_t(session[i].body.size()));
            in.insert(in.end(), session[i].body.begin(), session[i].body.end());
        }
        Put("item", in);
    }
}

// A composite: a skeleton file and two parts that share a seam.
void ModelCombineSeeds() {
    using namespace mdltest;
    auto file = [](uint32_t id, const Buf& chunk, bool names) {
        std::vector<std::pair<uint32_t, Buf>> chunks = {{id, chunk}};
        if (names)
            chunks.push_back({MODEL_CHUNK_TEXTURE_NAMES, NameList({u"skin.tex"})});
        return Container(2, chunks);
    };
    auto part = [](uint32_t transform, float x, uint32_t seamKey) {
        CPart p;
        CGeoset g;
        g.vertices = {{x, 0, 0, 0}, {x + 1, 0, 0, 0}, {x + 2, 0, 0, 0}};
        g.groups = {{transform}};
        g.seams = {{2, seamKey, seamKey}};
        p.geosets = {g};
        p.visibility = {{{0, 0}}};
        return p;
    };
    const Buf body =
        file(MODEL_CHUNK_SKELETON, CombineSkeletonChunk({0, 1, 1}, {{7, 0, 0, 1, 2, 1}}), false);
    for (uint8_t flags : {0, 1}) {
        const Buf a = file(MODEL_CHUNK_GEOMETRY, CombinePartChunk(part(1, 10, 5)), true);
        const Buf b = file(MODEL_CHUNK_GEOMETRY, CombinePartChunk(part(2, 20, 5)), true);
        Bytes in = {flags};
        for (const Buf* f : {&body, &a}) {
            in.push_back(uint8_t(f->size()));
            in.push_back(uint8_t(f->size() >> 8));
            in.insert(in.end(), f->b.begin(), f->b.end());
        }
        in.insert(in.end(), b.b.begin(), b.b.end());
        Put("modelcombine", in);
    }
}

// Whole model files whose geometry carries particle clouds, a cloth, lightning and streaks.
void ModelRenderSeeds() {
    using namespace mdltest;
    EffectGeometry all;
    all.materials = {Layered{}, Layered{}};
    all.clouds.resize(2);
    all.clouds[0].obstacles = {WObstacle{{0, 0, 1, 0}, 0.5f, 0}};
    all.clouds[1].bone = 0;
    all.clouds[1].scaleKey = 0x66;
    all.clouds[1].flipbook = {2, 2, 0, 4};
    all.clouds[1].fps = 10;
    all.clouds[1].emitters[0].shape = 4;
    all.clouds[1].emitters[0].extent = {0, 2};
    all.cloths.resize(1);
    all.lightnings.resize(1);
    all.lightnings[0].flags = 0x2;
    all.streakSystems.resize(1);
    all.streaks.resize(1);
    all.streaks[0].curveKey = 0x55;
    const Buf skeleton =
        PointSkeletonChunk({{0, 0, 5}, {0, 30, 5}}, {{0x55, {0, 1000}, {0xFF0000FF, 0x8000FF00}}},
                           {{0x66, {0, 2000}, {0x3F800000, 0x40000000}}});
    EffectGeometry clouds;
    clouds.clouds.resize(1);
    for (const EffectGeometry* g : {&all, &clouds}) {
        const Buf file = EffectModelFile(*g, skeleton);
        Bytes in = {0, 0};
        in.insert(in.end(), file.b.begin(), file.b.end());
        Put("modelrender", in);
    }
    // Visibility tracks over every kind of group entry, one of them waiting on another's bit.
    // The sequence is long enough for the first track to switch between the target's frames.
    all.visibility = {{{0, 0}, {1, 0}, {2, 1}}, {{3, 1}, {4, 0}, {5, 0}}};
    const Buf tracked =
        PointSkeletonChunk({{0, 0, 5}, {0, 30, 5}}, {}, {},
                           {WVisTrack{31, 0, {0, 2000, 6000}}, WVisTrack{0, 1, {}}}, 200000);
    const Buf file = EffectModelFile(all, tracked);
    Bytes in = {0, 0};
    in.insert(in.end(), file.b.begin(), file.b.end());
    Put("modelrender", in);
    // The same under the skinned overlay, whose model holds only copies of the geosets.
    in[0] = 6;
    Put("modelrender", in);
    // A file whose events spawn itself at its start and as its permanent attachment, linked
    // at its own action point.
    Buf self = SkeletonHeader(1, 1);
    self.Set32(36, 0x55);
    self.Set32(52, 1);
    self.Set16(62, 2);
    self.U32(0x55).F32(0).F32(0).F32(5).U32(1).U32(0);
    self.F32(0).F32(0).F32(0).U32(1u << 8);
    self.Add(BoneTracks({{0, 0, 0, 0}, {100000, 0, 0, 1}}, {}, {}));
    self.Add(SequenceRecord(0, 7, 0, 100000));
    self.U32(0).U32(0x7FFFFFFF).U32(0).U32(0).U32(0).U32(0);
    const Buf spawning = Container(2, {{MODEL_CHUNK_GEOMETRY, MinimalGeometry()},
                                       {MODEL_CHUNK_TEXTURE_NAMES, NameList({u"a.tex"})},
                                       {MODEL_CHUNK_SKELETON, self},
                                       {MODEL_CHUNK_SKELETON_NAMES2, NameList({u"m.mdl"})}});
    Bytes events = {0, 0};
    events.insert(events.end(), spawning.b.begin(), spawning.b.end());
    Put("modelrender", events);
}

void ModelSeeds() {
    using namespace mdltest;
    auto put = [](uint8_t mode, uint8_t arg, const Buf& b) {
        Bytes in = {mode, arg};
        in.insert(in.end(), b.b.begin(), b.b.end());
        Put("model", in);
    };
    // A stored container of every compact chunk kind the expansion converts.
    Buf names;
    names.U32(1).Add(NameList({u"a.tex"}));
    Buf extra;
    extra.U32(1);
    Buf skel = CompactSkeletonHeader(0x10, 1, 1);
    skel.U32(0).F32(1).F32(2).F32(3).Add(CompactBones(1)).Add(CompactSequence(4, 0, 9));
    Buf planes;
    planes.U32(1).U32(1).U32(3).U32(1).Zero(16);
    Buf points;
    points.U32(2).U32(1).Zero(16);
    CompactGeoset grid;
    for (unsigned y = 0; y <= 2; ++y)
        for (unsigned x = 0; x <= 2; ++x)
            grid.xyz.insert(grid.xyz.end(), {float(x) / 2, float(y) / 2, 0});
    for (unsigned y = 0; y < 2; ++y)
        for (unsigned x = 0; x < 2; ++x) {
            const uint16_t a = uint16_t(y * 3 + x), b = uint16_t(a + 1), c = uint16_t(a + 3),
                           d = uint16_t(c + 1);
            grid.indices.insert(grid.indices.end(), {a, b, d, a, d, c});
        }
    Buf geometry = CompactGeometryHeader(0x8);
    geometry.Set8(24, 1);
    geometry.Set8(28, 1);
    geometry.Add(LayeredBlock({Layered{}}, false));
    geometry.U32(1).Add(CompactGeosetRecord(grid));
    Buf img;
    img.U32(0x494D4731);
    for (uint8_t type : {2, 5}) {
        std::vector<std::pair<uint32_t, Buf>> chunks = {
            {MODEL_CHUNK_COMPACT_GEOMETRY, geometry},  {MODEL_CHUNK_COMPACT_TEXTURE_NAMES, names},
            {MODEL_CHUNK_COMPACT_EXTRA, extra},        {MODEL_CHUNK_COMPACT_SKELETON, skel},
            {MODEL_CHUNK_COMPACT_PATH_POINTS, points}, {MODEL_CHUNK_COMPACT_PLANES, planes},
        };
        if (type == 5) {
            chunks.push_back({MODEL_CHUNK_UI_IMAGE, img});
            chunks.push_back({MODEL_CHUNK_UI_IMAGE2, img});
        }
        Bytes in = {uint8_t(type == 5)};
        const Buf stored = Container(type, chunks);
        in.insert(in.end(), stored.b.begin(), stored.b.end());
        Put("modelbloat", in);
    }
    put(0, 2, MinimalGeometry());
    put(1, 0, MinimalSkeleton());
    put(2, 1, geometry);
    Cloth cloth;
    cloth.xyz = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    cloth.indices = {0, 1, 2};
    cloth.weights = {{1, 128}, {2, 255}};
    put(3, 1, CompactCloth(cloth));
}

Bytes Utf16(const std::u16string& text, bool mark) {
    Bytes out;
    if (mark)
        out = {0xFF, 0xFE};
    for (char16_t c : text) {
        out.push_back(uint8_t(c));
        out.push_back(uint8_t(c >> 8));
    }
    return out;
}

// The bytes of a literal, zero bytes inside it included.
template <size_t N> Bytes Ascii(const char (&text)[N]) {
    return Bytes(text, text + N - 1);
}

// The small text and table formats, each from its fixture writer or written as its readers
// expect it.
void FileSeeds() {
    Put("riff", rifftest::Image(3, {{1, std::string(40, 'a')}, {2, "bb"}, {77, "z"}}));
    Put("riff", rifftest::Image(5, {{3000, "geometry"}, {3003, std::string(12, 'n')}}));

    Put("profile",
        Utf16(u"[Section]\r\nKey=1,2,3\r\nName=text\r\n; comment\r\n[Other]\r\nF=1.5\r\n", true));
    Put("profile", Utf16(u"[A]\nB=-7\n[A]\nB=,x,\n", true));

    Put("options", Ascii("-mute\0-authsrv=10.0.0.5:7130\0-email=me@example.com\0/lang:3"));
    Put("options", Ascii("-password=secret -windowed \"quoted arg\" @again"));

    Put("registry", Ascii("QVREG 1\ns Text hello%20world\nd Count 42\ns %u00e9 x\n"));
    Put("registry", Ascii("QVREG 1\n"));

    Put("const", consttest::SampleConstFile());
    Put("compdata", comptest::SmallCompData());
    {
        comptest::CompDataWriter one(1);
        one.Record(0, 0, 0, {});
        one.RawRecord(0x7FF | 11u << 22);
        one.List(0, 9, 3, {1, 2});
        Put("compdata", one.Build());
    }
    {
        consttest::ConstFileWriter skills;
        consttest::AddSampleSkills(skills);
        Put("const", skills.Write());
    }

    for (const Bytes& file : {texttest::File({texttest::PlainRecord(u"zero"),
                                              texttest::PlainRecord(u"%str1% and %num1%"),
                                              texttest::PlainRecord(u"[the] king")},
                                             8),
                              texttest::File({texttest::PackedRecord(u"packed 0123", 0, 5)}, 8)}) {
        Bytes in = {uint8_t(file.size()), uint8_t(file.size() >> 8)};
        in.insert(in.end(), file.begin(), file.end());
        Put("strings", in);
    }

    // Glyph records of nibbles: header nibbles, then runs.
    auto nibbles = [](const std::vector<uint8_t>& n) {
        Bytes out((n.size() + 1) / 2, 0);
        for (size_t i = 0; i < n.size(); ++i)
            out[i / 2] |= uint8_t(n[i] << ((i & 1) * 4));
        return out;
    };
    Bytes glyphs = {0, 3, 16};
    for (const Bytes& g : {nibbles({0, 1, 1, 15, 3}), nibbles({0, 0, 0, 1, 9}),
                           nibbles({3, 9, 2, 5, 15, 15, 15, 2, 15, 15, 15, 15, 14})})
        glyphs.insert(glyphs.end(), g.begin(), g.end());
    Put("glyph", glyphs);

    hmattest::Grmt grmt;
    Put("material", hmattest::File({hmattest::GrmtChunk(grmt),
                                    hmattest::GrsnChunk({hmattest::Layer{}, hmattest::Layer{}})}));
    Put("material", hmattest::File({hmattest::GrmtChunk(grmt)}));

    const dx9s::Data shaderData = dx9s::Sample(
        {0xFFFE0101, 31, 0x80000000, 0x900F0000, 1, 0xC00F0000, 0x90E40000, 0x0000FFFF},
        {0xFFFF0101, 0x0000FFFF});
    Put("dx9s", dx9s::Dx9s(shaderData));
    Put("dx9s", dx9s::RecordBytes(shaderData.shaders[1]));
    Put("dx9s", dx9s::RecordBytes({shaderData.shaders[1].tokens,
                                   {{0x10000, "grViewProjT0"},
                                    {0x10003, "grTexTrans7T2"},
                                    {0x10004, "grWorldViewT3"},
                                    {0x40005, "grViewProj"}}}));

    // Input-method windows: the candidate record's eight words, the reading record's four,
    // then the packed texts both records read.
    const auto imeWin = [](std::vector<uint32_t> words, const std::u16string& texts) {
        Bytes out;
        for (uint32_t w : words)
            for (int i = 0; i < 4; ++i)
                out.push_back(uint8_t(w >> (8 * i)));
        const Bytes text = Utf16(texts, false);
        out.insert(out.end(), text.begin(), text.end());
        return out;
    };
    const std::u16string imeTexts(u"a\0bb\0ccc\0", 9);
    Put("imewin", imeWin({0, 23, 1, 21, 20, 10, 3, 18, 0, 3, 1, 18}, imeTexts));
    Put("imewin", imeWin({1, 23, 1, 6, 5, 5, 3, 18, 1, 3, 0, 18}, imeTexts));
    Put("forms", Utf16(u"[Dialog]\r\nDefSize=400,300\r\nOk=10,20,80,24,LT\r\nList=1,2,3,4,S,5\r\n"
                       u"[Loose]\r\nMid=1,2,3,4\r\nBot=1,2,3,4,LB\r\n",
                       true));

    Bytes log = {'r', 't', 'v', 'e', 1, 0, 0, 0};
    log.insert(log.end(), {0x84, 16, 0, 1, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    log.insert(log.end(), {0x81, 9, 0, 0, 0});
    log.insert(log.end(), {0x23, 12, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    Put("recording", log);
    // The same records replayed behind a header the playback target writes itself.
    Put("playback", Bytes(log.begin() + 8, log.end()));

    auto words = [](const std::vector<uint32_t>& w) {
        Bytes out;
        for (uint32_t v : w)
            U32(&out, v);
        return out;
    };
    Put("filedeps", words({0, 0x100, 0x10, 0, 0x101, 0x11, 0x10, 0}));
    Put("filedeps", words({0, 0x100, 0x10, 0x11, 0, 0x101, 0x11, 0}));

    // The archive writer: a download compressed alone, a parked stream with a good trailer,
    // and a download compressed against the old version kept in the archive; then a pass.
    {
        auto u16 = [](Bytes* b, uint32_t v) {
            b->push_back(uint8_t(v));
            b->push_back(uint8_t(v >> 8));
        };
        const uint32_t fileId = 0x3021;
        Bytes content(300), old(300);
        for (size_t i = 0; i < content.size(); ++i) {
            content[i] = uint8_t(i % 11);
            old[i] = uint8_t(i % 13);
        }
        const uint32_t check =
            FcArchiveCheckValue(fileId, content.data(), uint32_t(content.size()));
        auto pack = [&](const Bytes* dict) {
            Bytes out(content.size() + 64);
            uint32_t n = 0;
            CmpCompress(out.data(), &n, content.data(), uint32_t(content.size()),
                        dict ? dict->data() : nullptr, dict ? uint32_t(dict->size()) : 0, 0);
            out.resize(n);
            return out;
        };
        auto arrival = [&](const Bytes& packed, bool againstOld) {
            Bytes b = {1, uint8_t(fileId - 0x3000), 2};
            u16(&b, uint32_t(content.size() - 1));
            U32(&b, check);
            b.push_back(againstOld ? 1 : 0);
            u16(&b, uint32_t(packed.size() - 1));
            b.insert(b.end(), packed.begin(), packed.end());
            return b;
        };
        Bytes alone = arrival(pack(nullptr), false);
        alone.insert(alone.end(), {5, 0, 0});
        Put("fcarchive", alone);

        Bytes parked = content;
        parked.resize((content.size() + 3) & ~size_t(3));
        U32(&parked, check);
        U32(&parked, uint32_t(content.size()));
        U32(&parked, 0);
        Bytes saved = {0, uint8_t(fileId - 0x3000), 1};
        u16(&saved, uint32_t(parked.size()));
        saved.insert(saved.end(), parked.begin(), parked.end());
        saved.insert(saved.end(), {3, 0, 0, 5, 0, 0, 6, 0, 0});
        Put("fcarchive", saved);

        Bytes delta = {2, uint8_t(fileId - 0x3000 - 1), 0};
        u16(&delta, uint32_t(old.size()));
        delta.insert(delta.end(), old.begin(), old.end());
        const Bytes against = arrival(pack(&old), true);
        delta.insert(delta.end(), against.begin(), against.end());
        delta.insert(delta.end(), {4, 1, 0, 5, 0, 0});
        Put("fcarchive", delta);
    }

    // File-server streams: a wanted-file mask and a piece size, then a hello, a NOP, a file in
    // two data packets, a file in one packet longer than is handled in place, a cancel reply.
    auto packet = [](Bytes* out, uint8_t sequence, uint8_t type, const Bytes& body) {
        const uint32_t size = uint32_t(body.size() + 4);
        out->insert(out->end(), {sequence, type, uint8_t(size), uint8_t(size >> 8)});
        out->insert(out->end(), body.begin(), body.end());
    };
    for (uint8_t piece : {0, 1, 7, 200}) {
        Bytes stream = {0xFF, piece};
        packet(&stream, 0xF1, 2, words({0x11, 0x22, 0x33, 0, 0, 0, 0}));
        packet(&stream, 0xF1, 1, words({0}));
        packet(&stream, 0xF1, 5, words({0x501, 40, 12, 0xC0DE}));
        packet(&stream, 0xF1, 6, Text(8, 1));
        packet(&stream, 0xF1, 6, Text(4, 2));
        if (piece != 1) {
            packet(&stream, 0xF2, 5, words({0x502, 3000, 2000, 0xBEEF}));
            packet(&stream, 0xF2, 6, Text(2000, 3));
        }
        packet(&stream, 0xF2, 9, {});
        packet(&stream, 0xF2, 15, words({0x502}));
        Put("fileserver", stream);
    }

    // Server messages of the authentication channel, plaintext: a piece size, then a text
    // reply, a result and an access update with an empty value list.
    Bytes session = {16};
    session.insert(session.end(), {4, 0, 1, 0, 0, 0, 2, 0, 'h', 0, 'i', 0});
    session.insert(session.end(), {3, 0, 1, 0, 0, 0, 0, 0, 0, 0});
    Put("session", session);
}

// Terrain: camera x, camera y, texture quality, map flags and four query bytes, then an
// expanded Terrain chunk.
void TerrainSeeds() {
    const struct {
        uint32_t dx, dy;
        uint8_t quality;
        uint8_t flags;
    } seeds[] = {{64, 64, 2, 0}, {96, 32, 0, 1}, {64, 32, 3, 8}};
    for (const auto& s : seeds) {
        std::string input = {char(90), char(160), char(s.quality), char(s.flags),
                             char(40), char(200), char(128),       char(77)};
        input += maptest::BloatedTerrain(s.dx, s.dy, maptest::HillHeight);
        Put("terrain", Bytes(input.begin(), input.end()));
    }
}

// Tile files: entry 0 expands the image that follows, entry 1 loads the file that follows; a
// plain tile of two colours and an expanded tile written by the tile writer.
void TileFileSeeds() {
    const maptest::BlockFn halves = [](uint32_t, uint32_t x, uint32_t) {
        return maptest::SolidBlock(x < 32 ? 0xF800 : 0x07E0, x < 48 ? 15 : 8);
    };
    const Bytes plain = maptest::PlainHttx(256, 1, halves);
    const Bytes expanded = maptest::ExpandedTile(maptest::PlainHttx(256, 9, halves),
                                                 maptest::DdsDxt3(128, 4, halves), 0x7BEF);
    for (uint8_t entry : {0, 1}) {
        Bytes input = {entry};
        input.insert(input.end(), plain.begin(), plain.end());
        Put("tilefile", input);
    }
    Bytes input = {1};
    input.insert(input.end(), expanded.begin(), expanded.end());
    Put("tilefile", input);
}

// Stored maps: flat terrain with a walled box and a start point, whose path data is built on
// expansion, and the same map without its collision.
void MapBloatSeeds() {
    using maptest::Tag;
    const uint32_t id[4] = {5, 6, 7, 8};
    for (bool walls : {true, false}) {
        std::vector<rifftest::Chunk> chunks = {
            {Tag(0, 0, 1), maptest::Header()},
            {Tag(12, 0, 1), maptest::Params(0, 0, 3072, 3072, 0x02000000, id)},
            {Tag(2, 0, 1),
             maptest::StrippedTerrain(1, 1, 127, [](uint32_t, uint32_t) { return 0; })},
            {Tag(8, 0, 1), maptest::StrippedPath({{300, 300}})}};
        if (walls)
            chunks.push_back({Tag(14, 0, 1),
                              maptest::Collision({{{960, 960, 0},
                                                   {1920, 960, 0},
                                                   {1920, 1920, 0},
                                                   {960, 1920, 0},
                                                   {960, 960, 0}}})});
        Put("mapbloat", rifftest::Image(3, chunks));
    }
}

// Zones: form (bit 0: stored, to be expanded; bit 1: the zones' own population, bits 2-3 the
// lowest level of the placements, bit 4 skip zero sizes), camera x and y, then the chunk.
void ZonesSeeds() {
    std::vector<maptest::ZZone> zones(2);
    zones[0] = {1, 5, 30000, 10, {{100, 100}, {100, 3000}, {3000, 3000}, {3000, 100}}};
    zones[1] = {2, 6, 65535, -20, {{-2500, -2500}, {-2500, 0}, {0, -2500}}};
    const std::vector<maptest::ZDef> defs = {{1, 2, 3}, {2, 1, 1}};
    std::string input = {char(1), char(140), char(120)};
    input += maptest::ZonesStored(defs, zones, {0, 2});
    Put("zones", Bytes(input.begin(), input.end()));
    for (char form : {char(3), char(1 | 2 | 4 | 16)}) {
        input[0] = form;
        Put("zones", Bytes(input.begin(), input.end()));
    }
    zones[0].bounds[2] = 4, zones[0].bounds[3] = 1;
    zones[1].bounds[2] = 4, zones[1].bounds[3] = 1;
    input = {char(0), char(100), char(200)};
    input += maptest::ZonesExpanded(defs, zones, {0xFF, 0x55}, {1});
    Put("zones", Bytes(input.begin(), input.end()));
}

// Path data: start x and y, walk angle, then an expanded Path chunk of a grid with a wall, and
// an obstacle grid.
void PathSeeds() {
    maptest::Grid g{12, 12, 256.0f, 0.0f, 0.0f, std::vector<uint8_t>(144, 0), {}};
    for (int c = 0; c < 10; ++c)
        g.blocked[size_t(5) * 12 + c] = 1;
    maptest::PathChunkOptions o;
    o.obstacles.cellsX = 3;
    o.obstacles.cellsY = 3;
    o.obstacles.cells = {{1, 0}, {0, 1}, {0, 1}, {0, 1}, {1, 1}, {0, 2}, {0, 2}, {0, 2}, {0, 2}};
    o.obstacles.circles = {{500, 2800, 40}, {1500, 1500, 60}};
    std::string input = {char(40), char(30), char(77)};
    input += maptest::PathChunk({maptest::GridMap(&g)}, o);
    Put("pathdata", Bytes(input.begin(), input.end()));
}

// Sight: six u16 segment ends, mask, key and enabled value bytes, then an expanded Sight chunk
// with two keyed boxes, one in each half of the tree.
void SightSeeds() {
    maptest::SightChunkW c;
    c.models = {{maptest::SightBox(40, 40, 40, 8)}, {maptest::SightBox(20, 60, 30, 0x5)}};
    c.placements = {{0, maptest::SightMatrix(1500, 1000, 0), 3}, {1, maptest::SightMatrix(4000, 900, 0, 0.5f), 4}};
    c.nodes = {{1, 2, 3072, {}}, {-1, -1, 3072, {0}}, {-1, -1, 3072, {1}}};
    const std::string chunk = c.Str();
    for (uint8_t key : {3, 4}) {
        Bytes input;
        for (uint32_t v : {1000u, 1900u, 1000u, 6000u, 1900u, 1000u})
            input.insert(input.end(), {uint8_t(v), uint8_t(v >> 8)});
        input.insert(input.end(), {uint8_t(key == 3 ? 0 : 4), key, 1});
        input.insert(input.end(), chunk.begin(), chunk.end());
        Put("sight", input);
    }
}

// Sight build: two models (a box, and a box with a slanted face), three placements, a segment.
void SightBuildSeeds() {
    maptest::Writer w;
    const auto planes = [&](const maptest::SightSolidW& s) {
        w.U8(uint8_t(s.flags)).U8(uint8_t(s.planes.size()));
        for (const auto& p : s.planes)
            w.F32(p[0]).F32(p[1]).F32(p[2]).F32(p[3]);
    };
    maptest::SightSolidW slanted = maptest::SightBox(30, 30, 30, 0xC);
    slanted.planes.push_back({{0.6f, 0.8f, 0, -20}});
    w.U8(1);
    planes(maptest::SightBox(40, 40, 40));
    w.U8(1);
    planes(slanted);
    w.U8(3);
    const float places[3][3] = {{1000, 1000, 0}, {3000, 1000, 0}, {4000, 5000, 0}};
    for (int i = 0; i < 3; ++i) {
        w.U8(uint8_t(i % 2));
        w.F32(places[i][0]).F32(places[i][1]).F32(places[i][2]);
        w.F32(1).F32(0).F32(0).F32(0).F32(0).F32(-1).F32(1.5f).U8(uint8_t(i));
    }
    w.F32(0).F32(1000).F32(0).F32(6000).F32(1000).F32(0);
    Put("sightbuild", w.b);
}

// Occluders: camera x and y (i32), then an Occluders chunk of three squares and a triangle.
void OccluderSeeds() {
    maptest::Writer w;
    w.U32(100).U32(200).U32(0x46554342).U32(1).U8(0).U16(4);
    const float centres[4][2] = {{0, 0}, {3000, 500}, {25000, 0}, {100, 100}};
    for (uint32_t i = 0; i < 4; ++i) {
        const uint32_t corners = i == 3 ? 3 : 4;
        w.U8(corners).U32(i);
        for (uint32_t k = 0; k < corners; ++k)
            w.F32(centres[i][0] + float(k & 1) * 50).F32(centres[i][1] + float(k >> 1) * 50).F32(-10);
    }
    w.U8(255);
    Put("occluders", w.b);
}

// Visibility heights, lights and cube maps: the reader byte, an eye (i16 x, i16 y, u16 height),
// then the chunk payload.
void MapVisSeeds() {
    const auto put = [](uint8_t reader, const maptest::Writer& payload) {
        maptest::Writer w;
        w.U8(reader).U16(100).U16(uint16_t(-200)).U16(600).Raw(payload.b);
        Put("mapvis", w.b);
    };
    maptest::Writer heights;
    for (uint32_t i = 0; i < 16; ++i)
        heights.U32(i == 5 ? 64 : 0xFFFFFFFF);
    heights.F32(0).F32(-100).U8(3).U8(3).U8(200).U8(0).U8(0).U8(52);
    maptest::Writer vis;
    vis.U8('V').U8('I').U8('S').U8('D').U32(0).F32(240).U32(uint32_t(heights.b.size()));
    vis.Raw(heights.b);
    put(0, vis);
    maptest::Writer lights;
    lights.U8('L').U8('I').U8('T').U8('E').U8(2).U16(2);
    for (uint32_t i = 0; i < 2; ++i)
        lights.U32(i * 500).U32(100).U32(uint32_t(-300)).U32(10).U32(800).U8(255).U8(128).U8(0).U8(200);
    put(1, lights);
    maptest::Writer cube;
    cube.U32(0x45425543).U32(2).U8(0).U16(2);
    cube.U32(4).F32(0).F32(0).F32(-100).U32(1).U32(0x20534444);
    cube.U32(0).F32(900).F32(0).F32(-100).U32(0);
    cube.U8(255);
    put(2, cube);
}

// Shore: a move count and the camera's stops (i32 x, y each), then a Shore chunk of an open
// chain across two cells and a closed one.
void ShoreSeeds() {
    maptest::ShoreChainW open, closed;
    open.points = {{-200, 100}, {0, 100}, {200, 150}, {3000, 160}, {3100, 300}};
    open.frequency = 0.5f;
    closed.loop = true;
    closed.points = {{100, 100}, {400, 100}, {400, 400}, {100, 400}};
    closed.texture = 1;
    const std::string chunk = maptest::ShoreChunk({open, closed});
    maptest::Writer w;
    w.U8(3).U32(0).U32(0).U32(3072).U32(0).U32(uint32_t(-20000)).U32(9000);
    w.b.insert(w.b.end(), chunk.begin(), chunk.end());
    Put("shore", w.b);
}

// Props: camera x and y (u16 each, less 1000), then a stored Props chunk of two outlined props
// and one without collision data, with a key and a texture pair.
void PropsSeeds() {
    maptest::StripPropsW s;
    maptest::StripPropW a;
    a.x = 1000;
    a.y = 1200;
    a.footprint = {{5, 5}, {-5, 5}};
    s.props.push_back(a);
    a.x = 1400;
    a.angles[2] = 40;
    a.footprint.clear();
    s.props.push_back(a);
    a.name = 1;
    a.flags = 0x02;
    s.props.push_back(a);
    s.keys = {{9, 1}};
    s.textures = true;
    s.texturePairs = {{0, 2}};
    const std::string chunk = s.Str();
    Bytes input = {0xE8, 0x07, 0xB0, 0x04};
    input.insert(input.end(), chunk.begin(), chunk.end());
    Put("props", input);
}

// Whole maps: form byte (bit 0 stored), then chunks {kind, flags, u16 length, data}. An expanded
// map with terrain, mission, collision and its dependency list, environment, path and sight; a
// stored map with terrain, collision, locations and start points for the path build.
void MapSeeds() {
    auto add = [](std::string* input, uint32_t kind, uint32_t flags, const std::string& data) {
        if (data.size() > 0xFFFF)
            return;
        *input += char(kind);
        *input += char(flags);
        *input += char(data.size() & 0xFF);
        *input += char(data.size() >> 8);
        *input += data;
    };
    const std::string collision = maptest::Collision(
        {{{960, 960, 0}, {1920, 960, 0}, {1920, 1920, 0}, {960, 1920, 0}, {960, 960, 0}}});
    std::string expanded(1, char(0));
    add(&expanded, 2, 0, maptest::BloatedTerrain(64, 64, maptest::HillHeight));
    add(&expanded, 7, 0, maptest::Mission({{100, 200, 3, 1}}, {}, {{50, 60}}));
    add(&expanded, 14, 0, collision);
    add(&expanded, 14, 1, maptest::Deps({u"wall.mdl"}));
    maptest::EChunkOptions env;
    env.zones = {{{1, 1, 1, 1, 0, 1, 1, 1}, 1500, 1500, 200, 900}};
    add(&expanded, 9, 0, maptest::EnvChunk(env));
    maptest::Grid g{12, 12, 256.0f, 0.0f, 0.0f, std::vector<uint8_t>(144, 0), {}};
    for (int c = 0; c < 10; ++c)
        g.blocked[size_t(5) * 12 + c] = 1;
    add(&expanded, 8, 0, maptest::PathChunk({maptest::GridMap(&g)}));
    maptest::SightChunkW sight;
    sight.models = {{maptest::SightBox(40, 40, 40, 8)}};
    sight.placements = {{0, maptest::SightMatrix(1500, 1000, 0), 3}};
    sight.nodes = {{-1, -1, 3072, {0}}};
    add(&expanded, 17, 0, sight.Str());
    Put("map", Bytes(expanded.begin(), expanded.end()));

    std::string stored(1, char(1));
    add(&stored, 2, 0, maptest::StrippedTerrain(1, 1, 127, [](uint32_t, uint32_t) { return 0; }));
    add(&stored, 14, 0, collision);
    add(&stored, 10, 0, maptest::LocationsStripped({{500, 600, 7, 2}}, {{700, 800, 9, 3}}));
    maptest::Writer path;
    path.U32(0xEEFE704C).U8(12).U32(7);
    path.U8(7).U16(1).F32(300).F32(300);
    path.U8(14).U32(0x1234).U8(0);
    path.U8(255);
    add(&stored, 8, 0, path.Str());
    Put("map", Bytes(stored.begin(), stored.end()));
}

// Store replies: an account result, a purchase result and a catalogue in the compact form.
void StoreReplySeeds() {
    auto floats = [](Bytes* b, float f) {
        uint32_t bits;
        std::memcpy(&bits, &f, sizeof bits);
        U32(b, bits);
    };
    Bytes account{0, 1, 0};
    U32(&account, 176);
    Put("storereply", account);
    Bytes purchase{2, 1, 2};
    for (uint32_t v : {0u, 7u, 1u, 1234u})
        U32(&purchase, v);
    for (float f : {9.99f, 9.99f, 2.5f, 0.0f, 0.0f})
        floats(&purchase, f);
    Put("storereply", purchase);
    Bytes catalog{1, 0};
    for (uint32_t v : {0u, 2u, 1u, 2u})
        U32(&catalog, v);
    for (uint32_t slot : {0u, 1u}) {
        catalog.push_back(uint8_t(slot));
        U32(&catalog, slot ? 18 : 1);
        for (int k = 0; k < 12; ++k)
            floats(&catalog, 1.5f + float(k));
    }
    catalog.push_back(0);
    Put("storereply", catalog);
}

// Template records: a build and an equipment set that pass the checks, and one of counts,
// ids and professions all out of range.
void TemplateSeeds() {
    Bytes fits;
    for (uint32_t v : {4u, 1u, 0u, 2u, 0xffffffffu, 10u, 0x14u, 0x10000000u})
        U32(&fits, v);
    fits.push_back(1);
    fits.push_back(11);
    for (uint32_t v : {0x400000u, 23u, 1u, 2u, 2u, 0u, 5u})
        U32(&fits, v);
    for (int k = 0; k < 10; ++k)
        U32(&fits, 0);
    for (uint32_t v : {12u, 3u})
        U32(&fits, v);
    for (int k = 0; k < 10; ++k)
        U32(&fits, 0);
    for (uint32_t v : {12u, 13u, 0u, 0u, 0u, 0u, 0u, 0u, 2u, 2u, 5u, 1u, 30u, 0u, 0u, 3u, 0u, 7u})
        U32(&fits, v);
    Put("templates", fits);
    Bytes hostile;
    for (uint32_t v : {0u, 3u, 0u, 0u, 0u, 0u, 0u, 0u})
        U32(&hostile, v);
    hostile.push_back(3);
    hostile.push_back(3);
    for (uint32_t v : {0u, 3433u, 40u, 40u, 99u})
        U32(&hostile, v);
    for (int k = 0; k < 32; ++k)
        U32(&hostile, 77);
    U32(&hostile, 99);
    for (int k = 0; k < 49; ++k)
        U32(&hostile, 0xffffffffu);
    Put("templates", hostile);
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTDIR\n", argv[0]);
        return 2;
    }
    s_root = argv[1];
    CompressSeeds();
    TemplateSeeds();
    ArchiveSeeds();
    ImageSeeds();
    MessageSeeds();
    GameConnSeeds();
    ItemSeeds();
    ModelSeeds();
    ModelCombineSeeds();
    ModelRenderSeeds();
    FileSeeds();
    TerrainSeeds();
    TileFileSeeds();
    MapBloatSeeds();
    ZonesSeeds();
    PathSeeds();
    SightSeeds();
    SightBuildSeeds();
    OccluderSeeds();
    MapVisSeeds();
    PropsSeeds();
    ShoreSeeds();
    MapSeeds();
    StoreReplySeeds();
    return 0;
}
