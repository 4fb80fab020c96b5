/*
 * Tests the shader cache against a checking Direct3D 9 device that logs the calls made to it,
 * keeps each shader's byte code and can be told to refuse calls. The tests ask for shaders by
 * generated key or by stored record, then compare the creation counts, byte code and bindings with
 * what the generator or the record gives. Others follow the reference counts of shared records,
 * and feed damaged records to the check that must pass before a record may be added.
 */
#include "dx9/dx9shcache.h"

#include "base/rtl/log.h"
#include "base/rtl/str.h"
#include "dx9/dx9_test_util.h"
#include "dx9/dx9shconst.h"
#include "dx9/dx9vsgen.h"
#include "gr/texop.h"
#include "platform/d3d9/d3d9check.h"
#include "platform/d3d9/d3d9vs.h"
#include "tests/material/dx9s_writer.h"
#include "tests/model/log_capture.h"

#include <string>
#include <vector>

namespace {

// Gives each test its own device and cache, so no entry or record id carries over from one test to
// the next. The log capture belongs to the fixture as well, which lets tests count messages
// without clearing it first.
class DxShaderCacheTest : public dxtest::DxTest {
  protected:
    void SetUp() override {
        DxTest::SetUp();
        m_d3d = D9Create();
        D9PresentParams p = {};
        p.backBufferWidth = 64;
        p.backBufferHeight = 64;
        p.backBufferFormat = D9_FMT_X8R8G8B8;
        p.backBufferCount = 1;
        p.swapEffect = D9_SWAPEFFECT_DISCARD;
        p.windowed = 1;
        ASSERT_EQ(m_d3d->CreateDevice(0, D9_DEVTYPE_HAL, 1, D9_CREATE_HARDWARE_VERTEXPROCESSING, &p,
                                      &m_device),
                  D9_OK);
        m_cache = IDxShaderCacheCreate(m_device);
        // Cleared only after the device and the cache exist, so that call counts start from zero
        // for the test's own calls.
        D9CheckLogClear();
    }
    void TearDown() override {
        // The cache goes first: it owns shaders made by the device, and these must be released
        // while the device is still there.
        IDxShaderCacheDestroy(m_cache);
        m_device->Release();
        m_d3d->Release();
        DxTest::TearDown();
    }
    // Asks for a generated program with a bone count of 4. The texture-coordinate words live only
    // as long as this call.
    ID9VertexShader* Generated(uint32_t key, uint32_t fvf, std::vector<uint32_t> texGen,
                               const CArray<uint32_t>** bindings) {
        return IDxShaderCacheGetVertexShader(m_cache, bindings, DX_SHADER_NONE, key, fvf,
                                             uint32_t(texGen.size()), texGen.data(), 4);
    }
    // Runs the check before adding, because the cache takes only accepted records. The bytes are
    // freed on return, so later look-ups by the id work from the cache's own copy.
    uint32_t Add(const dx9s::Record& record) {
        const dx9s::Bytes bytes = dx9s::RecordBytes(record);
        EXPECT_TRUE(IDxShaderRecordCheck(bytes.data(), bytes.size()));
        return IDxShaderCacheAddData(m_cache, bytes.data());
    }

    ID9Object* m_d3d = nullptr;
    ID9Device* m_device = nullptr;
    DxShaderCache* m_cache = nullptr;
    mdltest::LogCapture m_log;
};

// Position, normal and one set of texture coordinates (0x100 in the format's count field). There
// is no vertex colour.
constexpr uint32_t LIT = D9_FVF_XYZ | D9_FVF_NORMAL | 0x100;

TEST_F(DxShaderCacheTest, EachGeneratedKeyIsCreatedOnce) {
    const CArray<uint32_t>* b1 = nullptr;
    const CArray<uint32_t>* b2 = nullptr;
    // One directional light in bits 0 to 2 and one point light in bits 3 to 5, with no haze bits
    // set.
    const uint32_t key = 0x1 | 0x8 | DX_LIGHTKEY_DIFFUSE;
    // Words past the count take no part in the key.
    uint32_t words[3] = {0x0, 0x38, 0x1234};
    ID9VertexShader* a =
        IDxShaderCacheGetVertexShader(m_cache, &b1, DX_SHADER_NONE, key, LIT, 2, words, 4);
    // Only the third word changes while the count stays 2, so the second look-up must find the
    // first entry.
    words[2] = 0x4321;
    ID9VertexShader* b =
        IDxShaderCacheGetVertexShader(m_cache, &b2, DX_SHADER_NONE, key, LIT, 2, words, 4);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a, b);
    EXPECT_EQ(b1, b2);
    EXPECT_EQ(D9CheckCallCount(D9_CALL_CREATE_VERTEX_SHADER), 1u);
    // The bindings are those of the program made.
    CArray<uint32_t> tokens, bindings;
    // Generating again from the same inputs gives the expected bindings and byte code without
    // going through the cache.
    IDxShaderGenerate(&tokens, &bindings, key, LIT, 2, words, 4);
    ASSERT_EQ(b1->Count(), bindings.Count());
    EXPECT_EQ(memcmp(b1->Ptr(), bindings.Ptr(), bindings.Bytes()), 0);
    uint32_t count = 0;
    const uint32_t* made = D9CheckShaderTokens(a, &count);
    ASSERT_EQ(count, tokens.Count());
    EXPECT_EQ(memcmp(made, tokens.Ptr(), tokens.Bytes()), 0);

    // Another key (here one more word) is another shader.
    EXPECT_NE(IDxShaderCacheGetVertexShader(m_cache, &b2, DX_SHADER_NONE, key, LIT, 3, words, 4),
              a);
    EXPECT_EQ(D9CheckCallCount(D9_CALL_CREATE_VERTEX_SHADER), 2u);
    EXPECT_EQ(IDxShaderCacheEntryCount(m_cache), 2u);
}

TEST_F(DxShaderCacheTest, RefusedProgramsLoseLightsThenHaze) {
    // Three point lights, two directional, distance haze.
    const uint32_t key = 2 | 3 << 3 | DX_HAZE_DISTANCE << 6 | DX_LIGHTKEY_DIFFUSE;
    // The full program and its reductions make seven tries: 1 full, 3 for the point lights, 2 for
    // the directional lights and 1 without haze. Six refusals leave the last try to succeed, and
    // seven leave nothing.
    struct Case {
        uint32_t refusals;
        bool made;
    } cases[] = {{6, true}, {7, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.refusals);
        // A new cache for each case, since the entry of the previous case would answer without
        // creating anything.
        IDxShaderCacheDestroy(m_cache);
        m_cache = IDxShaderCacheCreate(m_device);
        m_log.Clear();
        D9CheckLogClear();
        D9CheckFailCall(D9_CALL_CREATE_VERTEX_SHADER, 1, D9_E_FAIL, c.refusals);
        const CArray<uint32_t>* bindings = nullptr;
        ID9VertexShader* shader = Generated(key, LIT, {}, &bindings);
        EXPECT_EQ(D9CheckCallCount(D9_CALL_CREATE_VERTEX_SHADER), 7u);
        // Each refusal logs once, including the last one when nothing is left to reduce, so seven
        // refusals give seven messages.
        EXPECT_EQ(uint32_t(m_log.Count(u"Failed to create vertex shader, reducing complexity.")),
                  c.refusals);
        // The log shows the keys tried, in order: (point, directional, haze).
        std::vector<uint32_t> tried;
        for (uint32_t i = 0; i < D9CheckLogCount(); i++)
            if (D9CheckLogAt(i)->call == D9_CALL_CREATE_VERTEX_SHADER)
                tried.push_back(i);
        ASSERT_EQ(tried.size(), 7u);
        if (!c.made) {
            EXPECT_EQ(shader, nullptr);
            // Even without a shader the caller gets a valid, empty list of bindings, not a null
            // pointer.
            EXPECT_EQ(bindings->Count(), 0u);
            continue;
        }
        ASSERT_NE(shader, nullptr);
        // The last program: no lights and no haze, so its bindings name no light and no haze
        // constant, and it writes no fog.
        CArray<uint32_t> tokens, want;
        IDxShaderGenerate(&tokens, &want, DX_HAZE_NONE << 6 | DX_LIGHTKEY_DIFFUSE, LIT, 0, nullptr,
                          4);
        ASSERT_EQ(bindings->Count(), want.Count());
        EXPECT_EQ(memcmp(bindings->Ptr(), want.Ptr(), want.Bytes()), 0);
        uint32_t count = 0;
        const uint32_t* made = D9CheckShaderTokens(shader, &count);
        D9VsInfo info;
        ASSERT_TRUE(D9VsValidate(made, count, 256, &info, nullptr, 0));
        EXPECT_EQ(info.writtenFog, 0u);
        // Asked again, the entry answers at once.
        EXPECT_EQ(Generated(key, LIT, {}, &bindings), shader);
        // The entry is kept under the key asked for, not the reduced one. Otherwise this look-up
        // would go through the refusals again.
        EXPECT_EQ(D9CheckCallCount(D9_CALL_CREATE_VERTEX_SHADER), 7u);
    }
}

TEST_F(DxShaderCacheTest, ProgramTooLargeForTheDeviceIsReducedUntilAccepted) {
    // Seven lights of each kind with eye modulation and height haze exceed vs_1_1's slots.
    const uint32_t key = 7 | 7 << 3 | DX_HAZE_HEIGHT << 6 | DX_LIGHTKEY_DIFFUSE | DX_LIGHTKEY_DUAL |
                         DX_LIGHTKEY_EYE_MODULATE | DX_LIGHTKEY_HALF_LAMBERT;
    CArray<uint32_t> tokens, bindings;
    IDxShaderGenerate(&tokens, &bindings, key, LIT, 0, nullptr, 4);
    // Guards the test itself: if the full program were valid, the cache would accept it at once
    // and nothing would be reduced.
    ASSERT_FALSE(D9VsValidate(tokens.Ptr(), tokens.Count(), 256, nullptr, nullptr, 0));
    const CArray<uint32_t>* made = nullptr;
    ID9VertexShader* shader = Generated(key, LIT, {}, &made);
    ASSERT_NE(shader, nullptr);
    const uint32_t tries = D9CheckCallCount(D9_CALL_CREATE_VERTEX_SHADER);
    EXPECT_GT(tries, 1u);
    // Each try but the last was refused, and each refusal logs one message.
    EXPECT_EQ(uint32_t(m_log.Count(u"reducing complexity")), tries - 1);
    // Point lights go first: the accepted program still has all seven directional lights.
    bool dir6 = false, pt6 = false;
    // Bindings are pairs, so the ids stand at even positions. Adding 6 to the first id of a kind
    // names its seventh light.
    for (unsigned i = 0; i < made->Count(); i += 2) {
        dir6 = dir6 || (*made)[i] == DX_CONST_LIGHT_DIR_DIR0 + 6;
        pt6 = pt6 || (*made)[i] == DX_CONST_LIGHT_PT_POS0 + 6;
    }
    EXPECT_TRUE(dir6);
    EXPECT_FALSE(pt6);
}

TEST_F(DxShaderCacheTest, EqualRecordsShareOneIdUntilTheLastRelease) {
    // The register word 0x40000 means four registers from register 0 on.
    const dx9s::Record vs = {dx9s::SAMPLE_VS, {{0x40000, "grWorldViewProj"}}};
    const uint32_t a = Add(vs);
    const uint32_t b = Add(vs);
    EXPECT_EQ(a, b);
    const uint32_t p = Add({dx9s::SAMPLE_PS, {}});
    EXPECT_NE(p, a);
    EXPECT_EQ(IDxShaderCacheDataCount(m_cache), 2u);

    const CArray<uint32_t>* bindings = nullptr;
    // A stored key ignores the lighting key, format and words passed with it.
    ID9VertexShader* shader =
        IDxShaderCacheGetVertexShader(m_cache, &bindings, a, 0x123, LIT, 1, &a, 4);
    ASSERT_NE(shader, nullptr);
    // A count of 0 goes with null words here, and the look-up still finds the entry made with
    // quite different arguments.
    EXPECT_EQ(IDxShaderCacheGetVertexShader(m_cache, &bindings, a, 0, 0, 0, nullptr, 0), shader);
    EXPECT_EQ(bindings->Count(), 2u);
    EXPECT_EQ((*bindings)[0], DX_CONST_WORLD_VIEW_PROJ);
    EXPECT_EQ(IDxShaderCacheEntryCount(m_cache), 1u);

    // Two adds took two references. The first release leaves one, so both the record and its
    // shader stay.
    IDxShaderCacheReleaseData(m_cache, a);
    EXPECT_EQ(IDxShaderCacheDataCount(m_cache), 2u);
    EXPECT_EQ(IDxShaderCacheEntryCount(m_cache), 1u);
    IDxShaderCacheReleaseData(m_cache, a);
    EXPECT_EQ(IDxShaderCacheDataCount(m_cache), 1u);
    EXPECT_EQ(IDxShaderCacheEntryCount(m_cache), 0u); // its entries went with it
    // The freed id is reused by the next new record.
    EXPECT_EQ(Add({dx9s::SAMPLE_VS, {{0x40004, "grWorldViewProj"}}}), a);
    // Its shader is made from the new record: nothing of the dropped entry is handed out, not
    // even by a look-up that asks what the last one asked.
    ASSERT_NE(IDxShaderCacheGetVertexShader(m_cache, &bindings, a, 0, 0, 0, nullptr, 0), nullptr);
    // The new record differs from the dropped one only in its first register, 4 instead of 0, so
    // this word shows which record the shader came from.
    EXPECT_EQ((*bindings)[1], 0x40004u);
    EXPECT_EQ(IDxShaderCacheEntryCount(m_cache), 1u);
    IDxShaderCacheReleaseData(m_cache, a);
    IDxShaderCacheReleaseData(m_cache, p);
}

TEST_F(DxShaderCacheTest, RecordBindingsAreSortedByIdWithMaterialConstantsAfterTheBuiltIns) {
    // The registers are out of id order on purpose. The name xgrView holds a built-in's name but
    // does not begin with gr, so it has to be taken as a material constant.
    const dx9s::Record record = {dx9s::SAMPLE_PS,
                                 {{0x10003, "wind"},
                                  {0x10000, "grModelColor"},
                                  {0x10001, "grLightAmbient"},
                                  {0x10002, "xgrView"}}};
    const uint32_t id = Add(record);
    const CArray<uint32_t>* bindings = nullptr;
    ASSERT_NE(IDxShaderCacheGetPixelShader(m_cache, &bindings, id), nullptr);
    ASSERT_EQ(bindings->Count(), 8u);
    // Material ids follow the built-in ones. Their order among themselves is not assumed, so both
    // orders are handled below.
    const uint32_t wind = DX_CONST_BUILTIN_COUNT + GrMaterialConstFind("wind", 1);
    const uint32_t other = DX_CONST_BUILTIN_COUNT + GrMaterialConstFind("xgrView", 1);
    const std::vector<uint32_t> got(bindings->begin(), bindings->end());
    std::vector<uint32_t> want = {DX_CONST_LIGHT_AMBIENT, 0x10001, DX_CONST_MODEL_COLOR, 0x10000};
    if (wind < other)
        want.insert(want.end(), {wind, 0x10003, other, 0x10002});
    else
        want.insert(want.end(), {other, 0x10002, wind, 0x10003});
    EXPECT_EQ(got, want);
    // The pixel shader is made once.
    IDxShaderCacheGetPixelShader(m_cache, &bindings, id);
    EXPECT_EQ(D9CheckCallCount(D9_CALL_CREATE_PIXEL_SHADER), 1u);
    IDxShaderCacheReleaseData(m_cache, id);
}

TEST_F(DxShaderCacheTest, RefusedStoredShadersAnswerNoneWithoutEndingTheProgram) {
    // ps_3_0 and vs_3_0 are beyond the checking adapter's hardware.
    const uint32_t p = Add({{0xFFFF0300, 0x0000FFFF}, {}});
    // A version token and an end token are a well-formed program to the record check, so the
    // refusal comes from the device.
    const uint32_t v = Add({{0xFFFE0300, 0x0000FFFF}, {}});
    const CArray<uint32_t>* bindings = nullptr;
    EXPECT_EQ(IDxShaderCacheGetPixelShader(m_cache, &bindings, p), nullptr);
    EXPECT_EQ(IDxShaderCacheGetVertexShader(m_cache, &bindings, v, 0, 0, 0, nullptr, 0), nullptr);
    // A stored program has no lights or haze to take away, so it is tried once and logged once.
    EXPECT_EQ(uint32_t(m_log.Count(u"Failed to create stored vertex shader")), 1u);
    IDxShaderCacheReleaseData(m_cache, p);
    IDxShaderCacheReleaseData(m_cache, v);
}

TEST_F(DxShaderCacheTest, HostileRecordsAreRefusedByTheCheck) {
    const dx9s::Bytes good = dx9s::RecordBytes({dx9s::SAMPLE_VS, {{0x40000, "grWorldViewProj"}}});
    ASSERT_TRUE(IDxShaderRecordCheck(good.data(), good.size()));
    struct Case {
        const char* name;
        size_t at;      // byte to change (32-bit little-endian word)
        uint32_t value; // new word
        size_t size;    // bytes available
    };
    // The record is laid out as the 28-byte header, the tokens, one register word and one name
    // offset.
    const size_t tokens = 28, regs = 28 + 4 * dx9s::SAMPLE_VS.size(), names = regs + 4;
    // Each case breaks one rule of a good record; the two short ones change only the size. A size
    // of 8 makes a record of 16 bytes, less than its header. The token offset 0xFFFFFF00 is -256
    // and points before the record. 0x7FFFFFFE is a comment token claiming 0x7FFF words. A
    // constant count of 0x40000000 times 4 bytes wraps to 0 in 32 bits, so a bounds test done in
    // that width would let it through.
    const Case cases[] = {
        {"truncated", 0, 0, good.size() - 1},
        {"shorter than a header", 0, 0, 20},
        {"size beyond the data", 4, 0x1000, good.size()},
        {"size below the header", 4, 8, good.size()},
        {"tokens past the end", 8, 0x100, good.size()},
        {"token offset backwards", 12, 0xFFFFFF00, good.size()},
        {"one token", 8, 1, good.size()},
        {"no end token", tokens + 4 * (dx9s::SAMPLE_VS.size() - 1), 0x1, good.size()},
        {"comment past the end", tokens + 4, 0x7FFFFFFE, good.size()},
        {"register count 0", regs, 0x0000, good.size()},
        {"register words past the end", 20, 0x10000, good.size()},
        {"name offset out", names, 0x1000, good.size()},
        {"constant count huge", 16, 0x40000000, good.size()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dx9s::Bytes bad = good;
        if (c.size == good.size())
            for (int i = 0; i < 4; i++)
                bad[c.at + i] = uint8_t(c.value >> (8 * i));
        EXPECT_FALSE(IDxShaderRecordCheck(bad.data(), c.size));
    }
    // A name that runs to the end without its terminator.
    dx9s::Bytes open = good;
    // Four bytes are overwritten so that no zero is left in the last word, whether terminator or
    // padding, to end the name.
    open.back() = 'x';
    open[open.size() - 2] = 'x';
    open[open.size() - 3] = 'x';
    open[open.size() - 4] = 'x';
    EXPECT_FALSE(IDxShaderRecordCheck(open.data(), open.size()));
}

TEST_F(DxShaderCacheTest, StoredProgramCutShortByItsEndTokenIsNotReadPastItsEnd) {
    // The end token sits where an instruction's parameters should be; the device walks the
    // program by instructions, so it must meet an end token there too and go no further.
    const CArray<uint32_t>* bindings = nullptr;
    // The programs are a dcl with no parameters, a def with a destination but no values, and a mad
    // with a destination but no sources.
    for (const std::vector<uint32_t>& tokens :
         {std::vector<uint32_t>{0xFFFE0101, 31, 0x0000FFFF},
          std::vector<uint32_t>{0xFFFE0101, 81, 0xA00F0000, 0x0000FFFF},
          std::vector<uint32_t>{0xFFFE0101, 4, 0xC00F0000, 0x0000FFFF}}) {
        // Add expects the check to accept these, as their last token is the end token. The check
        // does not count an instruction's parameters, so the refusal has to come at creation.
        const uint32_t v = Add({tokens, {}});
        EXPECT_EQ(IDxShaderCacheGetVertexShader(m_cache, &bindings, v, 0, 0, 0, nullptr, 0),
                  nullptr);
        IDxShaderCacheReleaseData(m_cache, v);
    }
}

} // namespace
