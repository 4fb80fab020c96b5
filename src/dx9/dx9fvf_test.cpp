/*
 * Tests the vertex format code against a checking Direct3D device that records calls and bindings.
 * The fixture starts a headless window system and installs the back end, and tests that need a
 * device get one through Open. They cover the translation and size of format words, the caching of
 * declarations including a refused creation and a reset, and whether declared offsets agree with
 * the engine's vertex conversion.
 */
#include "dx9/dx9_test_util.h"
#include "dx9/dx9dev.h"
#include "dx9/dx9fvf.h"
#include "gr/vertex.h"
#include "gr/vertexconv.h"
#include "platform/d3d9/d3d9check.h"
#include "platform/window/window.h"

#include <cstring>

namespace {

class DxFvfTest : public dxtest::DxTest {
  protected:
    void SetUp() override {
        DxTest::SetUp();
        ASSERT_TRUE(WndInit(WND_BACKEND_HEADLESS));
        GrDdiResetChoice();
        DxInstall();
    }
    // Undoes SetUp in reverse: the device closes while its back end is still registered, and the
    // window system goes after both.
    void TearDown() override {
        if (m_device)
            HandleClose(m_device);
        GrDdiSetEntry(GR_INTERFACE_D3D9, nullptr);
        GrDdiResetChoice();
        WndShutdown();
        DxTest::TearDown();
    }
    // Creates the device and takes the last context in the table as its own. The check is an
    // EXPECT because gtest's fatal assertions cannot be used in a function that returns a value.
    DxDeviceContext* Open() {
        m_device = GrDeviceCreate(GR_INTERFACE_D3D9, 0, nullptr);
        DxDeviceContext* c = DxContextGet(DxContextTableSize() - 1);
        EXPECT_TRUE(GrDeviceValidate(m_device));
        return c;
    }
    HGrDevice m_device = nullptr;
};

TEST_F(DxFvfTest, EngineWordsMapToDirect3dWords) {
    struct Case {
        uint32_t gr, d3d, size;
    };
    // Sizes add up by component: the second row is 12 for position, 4 for the group index, 12 for
    // the normal and 8 for one texture set, 36 in all. The tangent frame row is 12 + 12 + 16 = 40.
    const Case cases[] = {
        {0, 0, 0},
        {GR_FVF_POSITION | GR_FVF_GROUP | GR_FVF_NORMAL | GR_FVF_TEXCOORDS(1),
         0x8006 | 0x10 | 0x100, 36},
        {GR_FVF_POSITION | GR_FVF_TANGENT_FRAME | GR_FVF_TEXCOORDS(2), 0x2 | 0x40000 | 0x200, 40},
        {GR_FVF_POSITION | GR_FVF_DIFFUSE, 0x42, 16},
        {GR_FVF_POSITION | GR_FVF_NORMAL | GR_FVF_TANGENT | GR_FVF_BITANGENT, 0x30012, 48},
        // The count is the highest set, not the number of sets.
        {GR_FVF_POSITION | GR_FVF_TEXCOORD0 << 2, 0x302, 36},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.gr);
        EXPECT_EQ(DxFvfFromGrFvf(c.gr), c.d3d);
        EXPECT_EQ(DxFvfSize(c.d3d), c.size);
    }
    // The pattern is a regular expression, so the bars in the assertion's text are escaped.
    EXPECT_DEATH(DxFvfFromGrFvf(GR_FVF_TANGENT_FRAME | GR_FVF_NORMAL),
                 "GR_FVF_NORMAL \\| GR_FVF_TANGENT \\| GR_FVF_BITANGENT");
    // A group bit has no row of its own without position, so it is left over at the end.
    EXPECT_DEATH(DxFvfFromGrFvf(GR_FVF_GROUP), "currFlag");
}

TEST_F(DxFvfTest, PlainWordsBindAsFvfExtendedOnesThroughOneCachedDeclaration) {
    DxDeviceContext* c = Open();
    DxFvfSet(c, 0x8006 | 0x10 | 0x100);
    EXPECT_EQ(D9CheckFvf(c->device), 0x8116u);
    EXPECT_EQ(D9CheckDeclaration(c->device), nullptr);

    // Clearing the log leaves just the two binds below to be counted; the second must find the
    // first one's declaration.
    D9CheckLogClear();
    uint32_t fvf = 0x2 | 0x40000 | 0x200;
    DxFvfSet(c, fvf);
    DxFvfSet(c, fvf);
    EXPECT_EQ(D9CheckCallCount(D9_CALL_CREATE_VERTEX_DECLARATION), 1u);
    EXPECT_NE(D9CheckDeclaration(c->device), nullptr);
    EXPECT_EQ(c->declCount, 1u);

    // A refused declaration leaves the binding and caches nothing; the next bind tries again.
    D9CheckFailCall(D9_CALL_CREATE_VERTEX_DECLARATION, 1, D9Result(D9_E_OUTOFMEMORY));
    // The binding is remembered so that the refused bind can be shown to leave it and the retry to
    // replace it.
    ID9VertexDeclaration* before = D9CheckDeclaration(c->device);
    DxFvfSet(c, 0x10012);
    EXPECT_EQ(D9CheckDeclaration(c->device), before);
    EXPECT_EQ(c->declCount, 1u);
    DxFvfSet(c, 0x10012);
    EXPECT_EQ(c->declCount, 2u);
    EXPECT_NE(D9CheckDeclaration(c->device), before);

    // A reset drops the cache with the device's resources.
    ASSERT_EQ(DxDeviceReset(c), 1u);
    EXPECT_EQ(c->declCount, 0u);
}

// A declaration must read the vertices where the engine's conversion wrote them: every element
// finds its own component, the colour included, which the engine puts before the tangents.
TEST_F(DxFvfTest, DeclarationsReadTheComponentsWhereTheEngineWritesThem) {
    DxDeviceContext* c = Open();
    // Laid out as the engine orders its components, with distinct values so that an element
    // reading the wrong place shows up.
    struct Source {
        float position[3], normal[3];
        uint32_t color;
        float tangent[3], bitangent[3], uv[2];
    };
    // 24 + 4 + 24 + 8 bytes: padding would shift the components away from what sourceFvf
    // describes.
    static_assert(sizeof(Source) == 60);
    const uint32_t sourceFvf = GR_FVF_POSITION | GR_FVF_NORMAL | GR_FVF_DIFFUSE | GR_FVF_TANGENT |
                               GR_FVF_BITANGENT | GR_FVF_TEXCOORDS(1);
    const Source source = {{1, 2, 3}, {0, 0, 1}, 0x80402010u, {4, 5, 6}, {7, 8, 9}, {0.25f, 0.75f}};
    struct Case {
        uint32_t grFvf;
        unsigned elements;
    };
    // The first case drops the normal and bitangent, so the conversion has to move data: colour
    // goes from offset 24 to 12 and tangent from 28 to 16. The second keeps the full 60 byte
    // layout.
    const Case cases[] = {
        {GR_FVF_POSITION | GR_FVF_DIFFUSE | GR_FVF_TANGENT | GR_FVF_TEXCOORDS(1), 4},
        {GR_FVF_POSITION | GR_FVF_NORMAL | GR_FVF_DIFFUSE | GR_FVF_TANGENT | GR_FVF_BITANGENT |
             GR_FVF_TEXCOORDS(1),
         6},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.grFvf);
        uint8_t vertex[64] = {};
        ConvertFvf(vertex, k.grFvf, &source, sourceFvf, 1, nullptr);
        DxFvfSet(c, DxFvfFromGrFvf(k.grFvf));
        unsigned count = 0;
        const D9VertexElement* e =
            D9CheckDeclarationElements(D9CheckDeclaration(c->device), &count);
        // The count leaves out the end marker: position, colour, tangent and one texture set make
        // 4.
        ASSERT_EQ(count, k.elements);
        for (unsigned i = 0; i < count; ++i) {
            SCOPED_TRACE(unsigned(e[i].usage));
            const uint8_t* at = vertex + e[i].offset;
            // Checked before the bytes are compared, so a bad offset ends the test instead of
            // reading past the vertex.
            ASSERT_LT(e[i].offset, GrFvfGetVertexSize(k.grFvf));
            switch (e[i].usage) {
            case D9_DECLUSAGE_POSITION:
                EXPECT_EQ(std::memcmp(at, source.position, 12), 0);
                break;
            case D9_DECLUSAGE_NORMAL:
                EXPECT_EQ(std::memcmp(at, source.normal, 12), 0);
                break;
            case D9_DECLUSAGE_COLOR:
                EXPECT_EQ(std::memcmp(at, &source.color, 4), 0);
                break;
            case D9_DECLUSAGE_TANGENT:
                EXPECT_EQ(std::memcmp(at, source.tangent, 12), 0);
                break;
            case D9_DECLUSAGE_BINORMAL:
                EXPECT_EQ(std::memcmp(at, source.bitangent, 12), 0);
                break;
            case D9_DECLUSAGE_TEXCOORD:
                EXPECT_EQ(std::memcmp(at, source.uv, 8), 0);
                break;
            default:
                ADD_FAILURE() << "unexpected element";
            }
        }
    }
}

} // namespace
