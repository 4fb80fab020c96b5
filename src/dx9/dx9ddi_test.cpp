/*
 * Exercises the command entry from outside, by building buffers of records, running them on a DDI
 * id and checking result codes, written answers and leftover state. The fixture supplies a
 * headless window system on top of the shared Direct3D test setup. Its teardown insists on an
 * empty context table and no owning thread, so a test that creates a device must destroy it, and
 * one that only enumerates modes or sends unknown records must end with a display query.
 */
#include "dx9/dx9_test_util.h"
#include "dx9/dx9dev.h"
#include "gr/grreg_test_util.h"
#include "platform/window/window.h"

#include <string>
#include <thread>

namespace {

using dxtest::Buffer;

class DxDdiTest : public dxtest::DxTest {
  protected:
    // The shared setup comes first and the windows second; TearDown undoes them in reverse, after
    // checking the table while both still exist.
    void SetUp() override {
        DxTest::SetUp();
        ASSERT_TRUE(WndInit(WND_BACKEND_HEADLESS));
    }
    void TearDown() override {
        // Every test leaves its devices destroyed.
        EXPECT_EQ(DxContextTableSize(), 0u);
        EXPECT_EQ(DxOwnerThread(), 0u);
        WndShutdown();
        DxTest::TearDown();
    }
    static uint32_t Create(uint32_t ddiId, uint32_t adapter = 0) {
        Buffer b;
        b.Add<DdiCmdCreateDevice>(DDI_CMD_CREATE_DEVICE)->adapter = adapter;
        return b.Run(ddiId);
    }
    static uint32_t Destroy(uint32_t ddiId) {
        Buffer b;
        b.Add<DdiCmdDestroyDevice>(DDI_CMD_DESTROY_DEVICE);
        return b.Run(ddiId);
    }
    // Also serves as cleanup: with no device alive, a display query empties the table and frees
    // the thread claim, whatever result it gives.
    static uint32_t Query(uint32_t adapter, uint32_t* flags, char16_t* name = nullptr,
                          uint32_t chars = 0, uint32_t* videoMemory = nullptr) {
        Buffer b;
        auto* q = b.Add<DdiCmdQueryDisplay>(DDI_CMD_QUERY_DISPLAY);
        q->adapter = adapter;
        q->nameChars = chars;
        q->name = name;
        q->flags = flags;
        q->videoMemory = videoMemory;
        return b.Run(0);
    }
    // Fills out with width, height, colour bits and refresh rate, in that order. The calling
    // thread stays the owner afterwards.
    static uint32_t Mode(uint32_t adapter, uint32_t mode, uint32_t out[4]) {
        Buffer b;
        auto* m = b.Add<DdiCmdEnumModes>(DDI_CMD_ENUM_MODES);
        m->adapter = adapter;
        m->mode = mode;
        m->width = &out[0];
        m->height = &out[1];
        m->colorBits = &out[2];
        m->refreshRate = &out[3];
        return b.Run(0);
    }
};

TEST_F(DxDdiTest, QueryDisplayAnswersTheAdapterRecord) {
    uint32_t flags = 0, memory = 1;
    char16_t name[8];
    EXPECT_EQ(Query(0, &flags, name, 8, &memory), 0u);
    EXPECT_EQ(flags, 0x2C1D5FFu);
    EXPECT_EQ(memory, 0u);
    EXPECT_EQ(std::u16string(name), u"Checkin"); // cut to the buffer, terminated
    EXPECT_EQ(Query(0, nullptr), 0u);            // every pointer may be null
    EXPECT_EQ(Query(1, &flags), uint32_t(DDI_ERR_NO_DEVICE));
    // Ownership ends with the query: another thread may call next.
    EXPECT_EQ(DxOwnerThread(), 0u);
    uint32_t fromThread = 99;
    // Would fail the owner assertion if the first queries had left their claim in place.
    std::thread([&] { fromThread = Query(0, &flags); }).join();
    EXPECT_EQ(fromThread, 0u);
    // The library is unloaded before it is made unavailable, so the next query has to find it
    // again and fails.
    DxBindUnload();
    D9CheckSetAvailable(false);
    EXPECT_EQ(Query(0, &flags), uint32_t(DDI_ERR_NO_D3D));
}

TEST_F(DxDdiTest, OnlyAdapterWithoutRasterisationLeavesAnEmptyList) {
    // With this capability gone the adapter is left out of the list, so index 0 is already past
    // its end for all three commands.
    Adapter()->caps.devCaps &= ~D9_DEVCAPS_HWRASTERIZATION;
    uint32_t flags = 0, out[4];
    EXPECT_EQ(Query(0, &flags), uint32_t(DDI_ERR_NO_DEVICE));
    EXPECT_EQ(Mode(0, 0, out), uint32_t(DDI_ERR_NO_DEVICE));
    EXPECT_EQ(Create(1), uint32_t(DDI_ERR_NO_DEVICE));
    // The failed creation left its context at id 1, and without this the teardown would find two
    // slots in the table.
    EXPECT_EQ(Destroy(1), 0u); // no window: the context stayed hidden
}

TEST_F(DxDdiTest, EnumModes) {
    uint32_t out[4] = {};
    EXPECT_EQ(Mode(0, 1, out), 0u);
    EXPECT_EQ(out[0], 800u);
    EXPECT_EQ(out[1], 600u);
    EXPECT_EQ(out[2], 24u);
    EXPECT_EQ(out[3], 60u);
    EXPECT_EQ(Mode(0, 4, out), 0u);
    EXPECT_EQ(out[0], 1280u);
    // Index 4 is the last mode of this adapter, so 5 is the first one refused.
    EXPECT_EQ(Mode(0, 5, out), uint32_t(DX_RESULT_BAD_MODE));
    // An adapter out of range gives a different code from a mode out of range.
    EXPECT_EQ(Mode(3, 0, out), uint32_t(DDI_ERR_NO_DEVICE));
    // The caller stays the owner until a query or a destruction leaves the table empty.
    EXPECT_NE(DxOwnerThread(), 0u);
    uint32_t flags;
    Query(0, &flags);
}

TEST_F(DxDdiTest, BufferResults) {
    Buffer empty;
    // No record runs, yet the call still claims the thread and makes a slot for id 0.
    EXPECT_EQ(empty.Run(0), 0u);
    uint32_t out[4], flags;
    // Types without a handler answer 9 and the buffer goes on.
    for (uint32_t type : {19u, 25u, 31u, 35u, 200u}) {
        SCOPED_TRACE(type);
        Buffer b;
        // The size in the head is what allows a type nobody handles to be stepped over.
        b.Add<DdiCmdHead>(type, 12);
        EXPECT_EQ(b.Run(0), uint32_t(DDI_ERR_UNKNOWN_COMMAND));
        Buffer after;
        after.Add<DdiCmdHead>(type, 12);
        auto* m = after.Add<DdiCmdEnumModes>(DDI_CMD_ENUM_MODES);
        // All four answers may land in the same place, as only the result code matters here.
        m->width = m->height = m->colorBits = m->refreshRate = out;
        // The success of the second record replaces the error of the first.
        EXPECT_EQ(after.Run(0), 0u);
    }
    // The last result is the buffer's, even after successes.
    Buffer last;
    auto* m = last.Add<DdiCmdEnumModes>(DDI_CMD_ENUM_MODES);
    m->width = m->height = m->colorBits = m->refreshRate = out;
    last.Add<DdiCmdHead>(19, 8);
    EXPECT_EQ(last.Run(0), uint32_t(DDI_ERR_UNKNOWN_COMMAND));
    Query(0, &flags);
}

TEST_F(DxDdiTest, StubRefusesEverything) {
    uint32_t flags = 0;
    DdiCmdQueryDisplay q = {};
    // Filled by hand because the stub is called directly. The record is a valid query, so the
    // refusal comes from the stub and not from the data.
    q.head = {uint32_t(sizeof q), DDI_CMD_QUERY_DISPLAY};
    q.flags = &flags;
    EXPECT_EQ(DdiStubEntry(0, sizeof q, &q), uint32_t(DDI_ERR_UNSUPPORTED));
}

TEST_F(DxDdiTest, CreateAndDestroyDevice) {
    EXPECT_EQ(Create(2), 0u);
    DxDeviceContext* c = DxContextGet(2);
    ASSERT_NE(c, nullptr);
    // Id 2 needs slots 0 to 2, of which the first two stay null.
    EXPECT_EQ(DxContextTableSize(), 3u);
    EXPECT_EQ(c->ddiId, 2u);
    EXPECT_EQ(c->devMode, uint32_t(GR_MODE_WINDOWED));
    EXPECT_EQ(c->frameNumber, 1u);
    EXPECT_EQ(c->devRenderTarget, 0xFFFFFFFFu);
    EXPECT_EQ(c->device, nullptr); // the first settings make the device
    // Whole-number division: 203 / 3 gives 67.
    EXPECT_EQ(c->boneMatrixCount, (256u - 53) / 3);
    EXPECT_NE(c->devWindow, 0u);
    EXPECT_TRUE(WndExists(c->devWindow));
    // Copied out because the destruction below frees the context that holds it.
    uintptr_t window = c->devWindow;
    EXPECT_EQ(s_dxDeviceWindowCount, 1u);
    EXPECT_EQ(DxBindRefCount(), 1u);

    // Description: the vendor name, and whether the driver is outside the flagged versions.
    uint32_t flag = 9;
    char16_t text[4];
    Buffer d;
    auto* g = d.Add<DxCmdGetDescriptionRecord>(DDI_CMD_GET_DESCRIPTION);
    g->flag = &flag;
    // Room for three letters and the terminator, so the vendor name is cut to "nvi".
    g->chars = 4;
    g->text = text;
    EXPECT_EQ(d.Run(2), 0u);
    EXPECT_EQ(flag, 1u);
    EXPECT_EQ(std::u16string(text), u"nvi");

    EXPECT_EQ(Destroy(2), 0u);
    EXPECT_FALSE(WndExists(window));
    EXPECT_EQ(s_dxDeviceWindowCount, 0u);
    EXPECT_EQ(DxContextGet(2), nullptr);
}

TEST_F(DxDdiTest, CreateWithoutDirect3dAnswers5AndKeepsTheReference) {
    D9CheckSetAvailable(false);
    EXPECT_EQ(Create(1), uint32_t(DDI_ERR_NO_D3D));
    // The failed creation still holds its reference to the binding, and only the destruction gives
    // it back.
    EXPECT_EQ(DxBindRefCount(), 1u);
    EXPECT_EQ(Destroy(1), 0u);
    EXPECT_EQ(DxBindRefCount(), 0u);
}

TEST_F(DxDdiTest, BatchItemsOutsideABatchAreFatal) {
    Buffer b;
    b.Add<DdiCmdHead>(DDI_CMD_DRAW_GEOSET, 48);
    // The death test runs the buffer in a child process, so the table of this process stays empty
    // and needs no cleanup.
    EXPECT_DEATH(b.Run(0), "Encountered draw command outside of draw batch");
}

TEST_F(DxDdiTest, AnotherThreadWhileOwnedIsFatal) {
    uint32_t out[4];
    // Makes this thread the owner, which is what the second thread then runs into.
    EXPECT_EQ(Mode(0, 0, out), 0u);
    EXPECT_DEATH(std::thread([&] { Mode(0, 0, out); }).join(), "s_threadId == threadId");
    uint32_t flags;
    // Gives up the claim made by the first call, as the teardown expects no owner.
    Query(0, &flags);
}

} // namespace
