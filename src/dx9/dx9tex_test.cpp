/*
 * Exercises the device copies of textures from creation to loss of the device, against a Direct3D
 * layer that logs calls and can be told to lack formats, lose the device or fail. A test makes
 * engine textures, turns their handles into ids, and runs command buffers or calls the texture
 * functions directly with those ids. It then compares two views of the result: the renderer's own
 * record of the copy, and what Direct3D was asked to do. The call log is cumulative, so a test
 * clears it just before the step whose calls it counts. Frame accounting matters too: a copy made
 * in the current frame is not counted until a later one, which is why some tests end a frame
 * before binding.
 */
#include "gr/cubetex.h"
#include "dx9/dx9_test_util.h"
#include "dx9/dx9ddi.h"
#include "dx9/dx9tex.h"
#include "gr/gr_test_util.h"
#include "img/imgfmt.h"
#include "img/imgmem.h"
#include "gr/texture.h"

#include <algorithm>
#include <vector>

namespace {

using dxtest::Buffer;

// Keeps the engine textures of a test alive until its end, since the device side knows them only
// by id. The helpers wrap single commands and expect them to succeed, so tests that expect an
// error code build their buffer themselves or go through SetTarget.
class DxTexTest : public dxtest::DxDeviceTest {
  protected:
    void SetUp() override {
        DxDeviceTest::SetUp();
        IGrTextureInstall();
    }
    // The textures are closed before the base class tears down, while the device set up by it can
    // still be there to hear of their release.
    void TearDown() override {
        for (HGrTexture t : m_textures)
            HandleClose(t);
        DxDeviceTest::TearDown();
    }
    // A texture with bits for a full chain of levels.
    uint32_t Make(uint32_t format, uint32_t cx, uint32_t flags = 0) {
        Coord2u dims = {cx, cx};
        uint32_t levels = 1;
        // Counts levels down to 1 x 1: for cx = 16 the shifts give 8, 4, 2, 1 and then 0, so
        // levels ends at 5.
        while ((cx >> levels) > 0)
            ++levels;
        uint8_t** bits = ImgMemAlloc(format, dims, levels, nullptr);
        // With the ownership flag the texture takes over the bits, so they are not freed here.
        HGrTexture t =
            GrTextureCreate(bits, format, dims, levels, flags | GR_TEXTURE_TRANSFER_OWNERSHIP);
        EXPECT_TRUE(t);
        m_textures.push_back(t);
        return grtest::IdOf(t, GR_KEY_TEXTURE);
    }
    uint32_t Target(uint32_t format, uint32_t cx, uint32_t cy) {
        HGrTexture t = GrTextureCreateRenderTargetEx({cx, cy}, format, false);
        EXPECT_TRUE(t);
        m_textures.push_back(t);
        return grtest::IdOf(t, GR_KEY_TEXTURE);
    }
    // Marks each id as one bit in an array of 32-bit words that follows the command. Id 70, for
    // example, is bit 6 of word 2, so the command needs three words. An id given twice sets the
    // same bit and is uploaded once.
    void Upload(DxDeviceContext* c, std::vector<uint32_t> ids) {
        uint32_t words = 0;
        for (uint32_t id : ids)
            words = std::max(words, id / 32 + 1);
        Buffer b;
        // The record is sized for the header and its words together; with the header's size alone
        // the bits written behind it would overrun the record.
        auto* r = b.Add<DdiCmdTextureUpload>(DDI_CMD_TEXTURE_UPLOAD,
                                             uint32_t(sizeof(DdiCmdTextureUpload) + 4 * words));
        r->wordCount = words;
        auto* bits = reinterpret_cast<uint32_t*>(r + 1);
        // Bits are OR-ed in, so several ids can share a word; this needs the words to start out as
        // zero.
        for (uint32_t id : ids)
            bits[id / 32] |= 1u << (id % 32);
        EXPECT_EQ(b.Run(c->ddiId), DDI_OK);
    }
    // Reports a changed rectangle ending at 4, 4, which lies inside the textures the tests use it
    // on. The command must answer DDI_OK even when there is no device copy or the device is lost.
    void TextureOp(DxDeviceContext* c, uint32_t id) {
        Buffer b;
        auto* r = b.Add<DdiCmdTextureOp>(DDI_CMD_TEXTURE_OP);
        r->textureId = id;
        r->x1 = r->y1 = 4;
        EXPECT_EQ(b.Run(c->ddiId), DDI_OK);
    }
    // Takes the given uses away from a format and leaves its other uses, so a format can stay
    // usable for textures while it is refused for render targets. Both callers do this before
    // Open, so that the device never sees the format as supported.
    void DropFormat(uint32_t d3d, uint32_t uses) {
        D9CheckAdapter* a = Adapter();
        for (uint32_t i = 0; i < a->formatCount; ++i)
            if (a->formats[i].format == d3d)
                a->formats[i].uses &= ~uses;
    }
    // A missing copy fails the test without stopping it, and the caller then gets a zeroed record
    // with a null texture.
    DxTextureInfo Info(DxDeviceContext* c, uint32_t id) {
        DxTextureInfo info = {};
        EXPECT_TRUE(IDxTextureGetInfo(c, id, &info));
        return info;
    }
    // Asks the Direct3D texture itself, so it can disagree with the format the renderer recorded.
    // The cast holds for 2D textures only, not for cubes. Returns 0 when there is no texture.
    uint32_t D3dFormat(DxDeviceContext* c, uint32_t id) {
        DxTextureInfo info = Info(c, id);
        D9SurfaceDesc desc = {};
        if (info.texture)
            static_cast<ID9Texture*>(info.texture)->GetLevelDesc(0, &desc);
        return desc.format;
    }

    // Closed in TearDown; a test that closes them earlier has to empty the list as well, or they
    // would be closed twice.
    std::vector<HGrTexture> m_textures;
};

TEST_F(DxTexTest, FormatsFallBackAlongTheCandidates) {
    struct Case {
        uint32_t format;
        uint32_t dropped; // a Direct3D format the adapter lacks, 0 none
        uint32_t compat;
        uint32_t chosen;
        uint32_t d3d;
    } cases[] = {
        {GR_FORMAT_ARGB8888, 0, 0, GR_FORMAT_ARGB8888, D9_FMT_A8R8G8B8},
        {GR_FORMAT_RGB888, 0, 0, GR_FORMAT_ARGB8888, D9_FMT_A8R8G8B8}, // no R8G8B8 here
        {GR_FORMAT_AL44, 0, 0, GR_FORMAT_AL88, D9_FMT_A8L8},
        {GR_FORMAT_AL8, 0, 0, GR_FORMAT_AL88, D9_FMT_A8L8}, // no Direct3D format of its own
        {GR_FORMAT_DXTL, 0, 0, GR_FORMAT_DXTL, D9_FMT_DXT5},
        {GR_FORMAT_VU88, 0, 0, GR_FORMAT_VU88, D9_FMT_V8U8},
        {GR_FORMAT_DXT1, D9_FMT_DXT1, 0, GR_FORMAT_DXT3, D9_FMT_DXT3},
        {GR_FORMAT_XRGB8888, 0, COMPAT_TEXTURE_FORMAT_8000, GR_FORMAT_RGB565, D9_FMT_R5G6B5},
    };
    for (const Case& k : cases) {
        // Brings back the format dropped by the case before, so the cases don't build on each
        // other.
        D9CheckReset();
        if (k.dropped)
            DropFormat(k.dropped, D9_CHECK_FORMAT_TEXTURE);
        DxDeviceContext* c = Open();
        // The flag is set on a device that is already open, so the restore has to follow it and
        // come before the first upload for the choice of format to reflect it.
        c->desc.compatFlags |= k.compat;
        IDxTextureRestore(c);
        uint32_t id = Make(k.format, 16);
        Upload(c, {id});
        EXPECT_EQ(Info(c, id).format, k.chosen) << k.format;
        EXPECT_EQ(D3dFormat(c, id), k.d3d) << k.format;
        EXPECT_EQ(Info(c, id).pool, uint32_t(D9_POOL_MANAGED));
        // Each case opens its own device, so textures and device are closed here and their handles
        // forgotten, leaving TearDown nothing stale to close.
        for (HGrTexture t : m_textures)
            HandleClose(t);
        m_textures.clear();
        HandleClose(m_device);
        m_device = nullptr;
    }
}

TEST_F(DxTexTest, FillsEveryLevelAndCountsTheFrameOnce) {
    DxDeviceContext* c = Open();
    uint32_t id = Make(GR_FORMAT_ARGB8888, 64);
    D9CheckLogClear();
    Upload(c, {id});
    DxTextureInfo info = Info(c, id);
    EXPECT_EQ(info.levels, 7u);
    EXPECT_EQ(D9CheckCallCount(D9_CALL_LOCK), 7u);
    // The size is the top level times 4/3 rather than a sum over levels: 16,384 * 4 / 3 = 21,845,
    // one byte above the true sum of 21,844 for the seven levels.
    EXPECT_EQ(info.memBytes, 64u * 64 * 4 * 4 / 3);
    // Made in this frame: counted from the next frame it is used in.
    EXPECT_EQ(c->texFrameBytes, 0u);
    EndFrame(c);
    // The same texture on two samplers must add its bytes to the frame once. The second call
    // passes one id, so sampler 1 is emptied while sampler 0 keeps its texture, and the smaller
    // key 2.0 goes unrecorded.
    const int32_t ids[2] = {int32_t(id), int32_t(id)};
    IDxTextureSetSamplers(c, 2, ids, 5.0f);
    IDxTextureSetSamplers(c, 1, ids, 2.0f);
    EXPECT_EQ(c->texFrameBytes, info.memBytes);
    EXPECT_EQ(Info(c, id).minSortKey, 5.0f); // the slot kept the id: not marked again
    EXPECT_EQ(D9CheckTexture(c->device, 0), info.texture);
    EXPECT_EQ(D9CheckTexture(c->device, 1), nullptr);
    IDxTextureClearSamplers(c);
    EXPECT_EQ(D9CheckTexture(c->device, 0), nullptr);
    EXPECT_EQ(c->texBoundCount, 0u);
}

TEST_F(DxTexTest, UploadGrowsTheTableToEveryWord) {
    DxDeviceContext* c = Open();
    Buffer b;
    auto* r = b.Add<DdiCmdTextureUpload>(DDI_CMD_TEXTURE_UPLOAD, sizeof(DdiCmdTextureUpload) + 12);
    // Three words with no bit set cover ids 0 to 95, so id 96 is the first one past the table. The
    // lookup has to refuse it and still write zero dimensions, as dims is not initialised here.
    r->wordCount = 3;
    EXPECT_EQ(b.Run(c->ddiId), DDI_OK);
    uint32_t dims[2];
    EXPECT_FALSE(IDxTextureGetDims(c, 96, dims));
    EXPECT_EQ(dims[0], 0u);
}

TEST_F(DxTexTest, UploadCreatesTheMarkedTexturesInWordOrderHighestBitFirst) {
    DxDeviceContext* c = Open();
    std::vector<uint32_t> made;
    for (int i = 0; i < 70; ++i)
        made.push_back(Make(GR_FORMAT_ARGB8888, 4));
    std::sort(made.begin(), made.end());
    // Seventy different ids cannot fit into two words of 32, so the range has a first word, a last
    // word and at least one between them.
    ASSERT_GE(made.back() / 32, made.front() / 32 + 2);
    // Both ends of the range, and a whole word of them left out in the middle.
    std::vector<uint32_t> marked, skipped;
    // Leaves out the whole second word and, elsewhere, ids that are not multiples of 3, so the
    // upload meets an empty word as well as gaps inside words.
    for (uint32_t id : made) {
        const bool middle = id / 32 == made.front() / 32 + 1;
        (middle || (id % 3) ? skipped : marked).push_back(id);
    }
    ASSERT_FALSE(marked.empty());
    Upload(c, marked);
    std::vector<uint32_t> expected = marked;
    // Words ascend while bits within a word descend: ids 3, 30 and 66 are expected as 30, 3, 66.
    std::sort(expected.begin(), expected.end(), [](uint32_t a, uint32_t b) {
        return a / 32 != b / 32 ? a / 32 < b / 32 : a % 32 > b % 32;
    });
    // One entry more than the textures made, so a surplus copy would show up in the comparison.
    // Nothing has been bound since the upload, so the least recently used order is still the order
    // of creation.
    std::vector<uint32_t> listed(made.size() + 1);
    listed.resize(IDxTextureListIds(c, listed.data(), uint32_t(listed.size())));
    EXPECT_EQ(listed, expected);
    uint32_t dims[2];
    for (uint32_t id : skipped)
        EXPECT_FALSE(IDxTextureGetDims(c, id, dims)) << id;
}

TEST_F(DxTexTest, RenderTargetsWithoutAFormatBecomePlaceholders) {
    DropFormat(D9_FMT_A8R8G8B8, D9_CHECK_FORMAT_RENDERTARGET);
    DxDeviceContext* c = Open();
    uint32_t id = Target(GR_FORMAT_ARGB4444, 32, 32);
    uint32_t format, dims[2];
    ID9Surface* surface = nullptr;
    // No upload came before, so this request itself has to make the device copy. It leaves a
    // placeholder behind even though it fails, which is what the following checks look at.
    EXPECT_EQ(IDxTextureGetSurface(c, id, false, true, &format, dims, &surface),
              uint32_t(DDI_ERR_UNSUPPORTED));
    EXPECT_EQ(surface, nullptr);
    DxTextureInfo info = Info(c, id);
    EXPECT_EQ(info.format, DX_TEXTURE_NO_FORMAT);
    EXPECT_EQ(info.flags & DDI_TEXTURE_RENDER_TARGET, 0u);
    EXPECT_EQ(D3dFormat(c, id), uint32_t(D9_FMT_A4R4G4B4));
    // A changed rectangle of the real size is not copied into the 4 x 4 placeholder.
    D9CheckLogClear();
    Buffer b;
    auto* r = b.Add<DdiCmdTextureOp>(DDI_CMD_TEXTURE_OP);
    r->textureId = id;
    r->x1 = r->y1 = 32;
    EXPECT_EQ(b.Run(c->ddiId), DDI_OK);
    EXPECT_EQ(D9CheckCallCount(D9_CALL_LOCK), 0u);
}

TEST_F(DxTexTest, LostDeviceCyclesRestoreTextures) {
    DxDeviceContext* c = Open();
    uint32_t target = Target(GR_FORMAT_ARGB8888, 32, 32);
    uint32_t plain = Make(GR_FORMAT_ARGB8888, 16);
    uint32_t kept = Make(GR_FORMAT_ARGB8888, 16);
    Upload(c, {target, plain, kept});
    // The target lives in the default pool, which a reset empties, while the two plain textures
    // are expected to survive it in the managed pool.
    ASSERT_EQ(Info(c, target).pool, uint32_t(D9_POOL_DEFAULT));
    ID9BaseTexture* managed = Info(c, kept).texture;

    // A reset drops default-pool memory and rebuilds it; managed textures stay.
    D9CheckLoseDevice(c->device);
    // The loss is noticed at the end of the frame, not at the moment it happens.
    EndFrame(c);
    EXPECT_EQ(c->devLost, 1);
    // While lost an upload is skipped and a texture op drops the device copy.
    TextureOp(c, plain);
    DxTextureInfo info;
    EXPECT_FALSE(IDxTextureGetInfo(c, plain, &info));
    // From here a reset can succeed, and the next command carries it out: the clear brings the
    // device back before it answers.
    D9CheckAllowReset(c->device);
    Buffer clear;
    clear.Add<DdiCmdClear>(DDI_CMD_CLEAR)->flags = 1;
    EXPECT_EQ(clear.Run(c->ddiId), DDI_OK);
    EXPECT_EQ(c->devLost, 0);
    EXPECT_NE(Info(c, target).texture, nullptr);
    // Its copy was dropped during the loss, so it needs a new upload, whereas the target came back
    // without one.
    Upload(c, {plain});
    EXPECT_NE(Info(c, plain).texture, nullptr);
    EXPECT_EQ(Info(c, kept).texture, managed);
    uint32_t format, dims[2];
    ID9Surface* surface = nullptr;
    EXPECT_EQ(IDxTextureGetSurface(c, target, false, true, &format, dims, &surface), DDI_OK);
    ASSERT_NE(surface, nullptr);
    EXPECT_EQ(dims[0], 32u);
    // The surface is handed out with a reference that the caller has to release.
    surface->Release();
}

TEST_F(DxTexTest, BudgetReducesFarTexturesFirstAndRestoresLater) {
    DxDeviceContext* c = Open();
    const uint32_t full = 512u * 512 * 4 * 4 / 3;    // 1,398,101
    const uint32_t reduced = 256u * 256 * 4 * 4 / 3; // 349,525
    uint32_t a = Make(GR_FORMAT_ARGB8888, 512);
    uint32_t b = Make(GR_FORMAT_ARGB8888, 512);
    uint32_t d = Make(GR_FORMAT_ARGB8888, 512);
    Upload(c, {a, b, d});
    // Copies made in this frame don't count towards its bytes, so the binding has to happen in the
    // next one.
    EndFrame(c);
    // Binds the textures one after another on sampler 0 with sort keys 1, 5 and 3. Clearing at the
    // end matters: a slot that kept its id would not be marked again, and the next call would miss
    // its bytes.
    auto bindAll = [&] {
        const int32_t ids[3] = {int32_t(a), int32_t(b), int32_t(d)};
        IDxTextureSetSamplers(c, 1, ids + 0, 1.0f);
        IDxTextureSetSamplers(c, 1, ids + 1, 5.0f);
        IDxTextureSetSamplers(c, 1, ids + 2, 3.0f);
        IDxTextureClearSamplers(c);
    };
    bindAll();
    ASSERT_EQ(c->texFrameBytes, 3 * full);
    // The three textures take 4,194,303 bytes, just over this budget. Reducing one frees 1,048,576
    // and leaves 3,145,727, so no second reduction is due.
    c->texBudget = 4000000;
    IDxTextureManageBudget(c, 0);
    // The farthest (largest sort key) goes first, and one reduction is enough.
    EXPECT_EQ(Info(c, b).skip, 1u);
    EXPECT_EQ(Info(c, b).memBytes, reduced);
    EXPECT_EQ(D9CheckLod(Info(c, b).texture), 1u);
    EXPECT_EQ(Info(c, a).skip, 0u);
    EXPECT_EQ(Info(c, d).skip, 0u);
    EXPECT_EQ(c->texReducedCount, 1u);

    // Other surfaces of seven eighths of the budget switch it off.
    IDxTextureManageBudget(c, 3500000);
    EXPECT_EQ(Info(c, a).skip, 0u);

    // A restoration waits for 600 quiet frames and 1 MB of headroom.
    c->texBudget = 6000000;
    for (uint32_t wait : {600u, 601u}) {
        c->frameNumber = c->texReduceFrame + wait;
        // The frame number is moved by hand without ending a frame, so the byte count must be
        // cleared by hand too.
        c->texFrameBytes = 0;
        bindAll();
        EXPECT_EQ(c->texFrameBytes, 2 * full + reduced);
        IDxTextureManageBudget(c, 0);
        EXPECT_EQ(Info(c, b).skip, wait == 600 ? 1u : 0u) << wait;
    }
    EXPECT_EQ(c->texReducedCount, 0u);

    // A new device skip resets the count and applies to every texture.
    IDxTextureSetSkipLevels(c, 2);
    EXPECT_EQ(Info(c, a).skip, 2u);
    EXPECT_EQ(c->texReducedCount, 0u);
}

TEST_F(DxTexTest, ModifiedRectanglesAreCopiedAgain) {
    DxDeviceContext* c = Open();
    uint32_t id = Make(GR_FORMAT_ARGB8888, 8);
    Upload(c, {id});
    D9CheckLogClear();
    TextureOp(c, id);
    // All four levels of the 8 x 8 texture are filled again, although the rectangle ends at 4, 4,
    // but the change is reported to Direct3D once.
    EXPECT_EQ(D9CheckCallCount(D9_CALL_LOCK), Info(c, id).levels);
    EXPECT_EQ(D9CheckCallCount(D9_CALL_ADD_DIRTY_RECT), 1u);
    // A texture without a device copy is left alone.
    uint32_t other = Make(GR_FORMAT_ARGB8888, 8);
    D9CheckLogClear();
    TextureOp(c, other);
    EXPECT_EQ(D9CheckCallCount(D9_CALL_LOCK), 0u);
}

// Returns the command's answer instead of expecting success, because one caller provokes a
// failure.
uint32_t SetTarget(DxDeviceContext* c, uint32_t id, uint32_t depth = 1) {
    Buffer b;
    auto* r = b.Add<DdiCmdRenderTarget>(DDI_CMD_RENDER_TARGET);
    r->textureId = id;
    r->useDepthBuffer = depth;
    return b.Run(c->ddiId);
}

TEST_F(DxTexTest, TextureTargetsGetADepthBufferLargeEnough) {
    DxDeviceContext* c = Open(800, 600);
    uint32_t big = Target(GR_FORMAT_ARGB8888, 1024, 1024);
    uint32_t tall = Target(GR_FORMAT_ARGB8888, 512, 2048);
    uint32_t small = Target(GR_FORMAT_ARGB8888, 256, 256);
    struct Case {
        uint32_t id;
        uint32_t depthWidth, depthHeight;
        bool saved; // the back buffer's own depth buffer
    } cases[] = {{big, 1024, 1024, false}, {tall, 1024, 2048, false}, {small, 1024, 2048, true}};
    for (const Case& k : cases) {
        EXPECT_EQ(SetTarget(c, k.id), DDI_OK);
        EXPECT_EQ(c->targetDepthWidth, k.depthWidth);
        EXPECT_EQ(c->targetDepthHeight, k.depthHeight);
        EXPECT_EQ(D9CheckDepthStencil(c->device),
                  k.saved ? c->savedDepthSurface : c->targetDepthSurface);
        EXPECT_NE(D9CheckRenderTarget(c->device), c->backBuffer);
        EXPECT_EQ(c->devRenderTarget, k.id);
    }
    // The viewport follows the target, here the last and smallest of the cases.
    EXPECT_EQ(D9CheckViewport(c->device).width, 256u);
    // Without depth no depth buffer is set.
    EXPECT_EQ(SetTarget(c, big, 0), DDI_OK);
    EXPECT_EQ(D9CheckDepthStencil(c->device), nullptr);
    EXPECT_EQ(c->depthDisabled, 1u);
    // Out of video memory for the depth buffer: 8, and the target is set all the same.
    uint32_t huge = Target(GR_FORMAT_ARGB8888, 4096, 256);
    D9CheckFailCall(D9_CALL_CREATE_DEPTH_STENCIL, 1, D9Result(D9_ERR_OUTOFVIDEOMEMORY));
    EXPECT_EQ(SetTarget(c, huge), uint32_t(DX_RESULT_OUT_OF_VIDEO_MEMORY));
    EXPECT_EQ(c->devRenderTarget, huge);
    // The invalid id stands for the back buffer and also recovers from the failed depth buffer
    // before it.
    EXPECT_EQ(SetTarget(c, DDI_INVALID_ID), DDI_OK);
    EXPECT_EQ(D9CheckRenderTarget(c->device), c->backBuffer);
    EXPECT_EQ(D9CheckViewport(c->device).width, 800u);
}

// What the read-back callback saw, copied out so that it can be checked after the command has run.
struct ReadBackSeen {
    int calls = 0;
    bool pixels = false;
    uint32_t format = 0, width = 0, height = 0;
};
// Notes only whether there were pixels and keeps no pointer to them.
void SeeReadBack(void* user, uint32_t, const uint32_t*, const void* pixels, uint32_t format,
                 const uint32_t* size, uint32_t) {
    auto* seen = static_cast<ReadBackSeen*>(user);
    ++seen->calls;
    seen->pixels = pixels != nullptr;
    seen->format = format;
    seen->width = size[0];
    seen->height = size[1];
}

TEST_F(DxTexTest, CopiesAndReadBacksOfTextureTargets) {
    DxDeviceContext* c = Open(800, 600);
    uint32_t same = Target(GR_FORMAT_XRGB8888, 800, 600); // the back buffer's format
    uint32_t other = Target(GR_FORMAT_ARGB8888, 512, 512);
    uint32_t withAlpha = Target(GR_FORMAT_ARGB8888, 800, 600); // converted by the copy
    // Copies from the 800 x 600 back buffer. A target of equal size takes one StretchRect, even
    // where the format differs; the 512 x 512 one is refused before any Direct3D copy is tried.
    struct Case {
        uint32_t id;
        uint32_t answer;
        uint32_t stretches;
    } cases[] = {{same, DDI_OK, 1}, {other, DDI_ERR_UNSUPPORTED, 0}, {withAlpha, DDI_OK, 1}};
    for (const Case& k : cases) {
        D9CheckLogClear();
        Buffer b;
        b.Add<DdiCmdCopyToTexture>(DDI_CMD_COPY_TO_TEXTURE)->textureId = k.id;
        EXPECT_EQ(b.Run(c->ddiId), k.answer);
        EXPECT_EQ(D9CheckCallCount(D9_CALL_STRETCH_RECT), k.stretches);
    }
    // With a texture as the current target, the read-back must deliver that texture's format and
    // size, not those of the back buffer.
    EXPECT_EQ(SetTarget(c, other), DDI_OK);
    ReadBackSeen seen;
    Buffer r;
    auto* cmd = r.Add<DdiCmdReadBackBuffer>(DDI_CMD_READ_BACK_BUFFER);
    cmd->callback = SeeReadBack;
    // For a read-back with a callback, this pointer reaches the callback as its user argument.
    cmd->bits = &seen;
    EXPECT_EQ(r.Run(c->ddiId), DDI_OK);
    EXPECT_EQ(seen.calls, 1);
    EXPECT_TRUE(seen.pixels);
    EXPECT_EQ(seen.format, uint32_t(GR_FORMAT_ARGB8888));
    EXPECT_EQ(seen.width, 512u);
    EXPECT_EQ(SetTarget(c, DDI_INVALID_ID), DDI_OK);
}

TEST_F(DxTexTest, DetailSettingSkipsTopLevels) {
    DxDeviceContext* c = Open();
    uint32_t plain = Make(GR_FORMAT_ARGB8888, 64);
    uint32_t full = Make(GR_FORMAT_ARGB8888, 64, GR_TEXTURE_NO_REDUCE);
    uint32_t less = Make(GR_FORMAT_ARGB8888, 64, GR_TEXTURE_REDUCE_LESS);
    uint32_t tiny = Make(GR_FORMAT_ARGB8888, 4);
    // Uploaded before the setting changes, so the skip must reach copies that already exist.
    Upload(c, {plain, full, less, tiny});
    GrDeviceSetModeMetric(m_device, GR_MODE_WINDOWED, GR_METRIC_TEXTURE_REDUCE, 2);
    EXPECT_TRUE(GrDeviceValidate(m_device));
    EXPECT_EQ(c->texSkipLevels, 2u);
    struct Case {
        uint32_t id, skip;
    } cases[] = {{plain, 2}, {full, 0}, {less, 1}, {tiny, 0}};
    for (const Case& k : cases) {
        EXPECT_EQ(Info(c, k.id).skip, k.skip) << k.id;
        EXPECT_EQ(D9CheckLod(Info(c, k.id).texture), k.skip) << k.id;
    }
    // Textures made later take the skip at creation.
    uint32_t late = Make(GR_FORMAT_ARGB8888, 64);
    Upload(c, {late});
    EXPECT_EQ(Info(c, late).skip, 2u);
    // Two skipped levels turn 64 into 16, so the copy is counted as 16 * 16 * 4 * 4 / 3 = 1,365
    // bytes.
    EXPECT_EQ(Info(c, late).memBytes, 16u * 16 * 4 * 4 / 3);
}

TEST_F(DxTexTest, CubeFacesAreFilledFaceByFace) {
    DxDeviceContext* c = Open();
    uint8_t*** faces = ImgMemAllocCube(GR_FORMAT_ARGB8888, {8, 8}, 4);
    for (uint32_t face = 0; face < 6; ++face)
        for (uint32_t level = 0; level < 4; ++level) {
            uint32_t edge = 8 >> level;
            // Gives each face its own colour on all levels, face 3 being 0xFF000013, so a face
            // filled from another one's bits would be noticed.
            for (uint32_t t = 0; t < edge * edge; ++t)
                reinterpret_cast<uint32_t*>(faces[face][level])[t] = 0xFF000010u + face;
        }
    HGrTextureCube cube =
        GrTextureCubeCreate(faces, GR_FORMAT_ARGB8888, {8, 8}, 4, GR_TEXTURE_TRANSFER_OWNERSHIP);
    ASSERT_TRUE(cube);
    m_textures.push_back(cube);
    uint32_t id = grtest::IdOf(cube, GR_KEY_TEXTURE);
    // Without mip filtering for cubes the device copy has just the top level, so the expected
    // locks are 6 instead of 24.
    bool mips = (c->desc.caps & DX_CAP_CUBE_MIP_FILTER) != 0;
    D9CheckLogClear();
    Upload(c, {id});
    DxTextureInfo info = Info(c, id);
    EXPECT_EQ(info.levels, mips ? 4u : 1u);
    EXPECT_EQ(D9CheckCallCount(D9_CALL_CREATE_CUBE_TEXTURE), 1u);
    EXPECT_EQ(D9CheckCallCount(D9_CALL_LOCK), 6 * info.levels);
    auto* texture = static_cast<ID9CubeTexture*>(info.texture);
    for (uint32_t face = 0; face < 6; ++face) {
        D9LockedRect locked;
        ASSERT_EQ(texture->LockRect(face, 0, &locked, nullptr, D9_LOCK_READONLY), D9_OK);
        EXPECT_EQ(*static_cast<const uint32_t*>(locked.bits), 0xFF000010u + face) << face;
        texture->UnlockRect(face, 0);
    }
    // Cube textures have no surfaces to hand out.
    uint32_t format, dims[2];
    ID9Surface* surface = nullptr;
    // No render target is required in this call, so the refusal comes from the texture being a
    // cube and not from its missing target flag.
    EXPECT_EQ(IDxTextureGetSurface(c, id, false, false, &format, dims, &surface),
              uint32_t(DX_RESULT_OUT_OF_VIDEO_MEMORY));
}

} // namespace
