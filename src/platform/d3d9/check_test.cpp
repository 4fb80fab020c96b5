/*
 * Exercises a checking implementation of the Direct3D 9 interfaces, which validates calls, keeps a
 * call log and can be scripted to fail or lose its device. The fixture resets the shared check
 * state before a test and demands zero live objects after it, so a test has to release what it
 * creates. Most cases go through Open, issue real device calls, then compare result codes and read
 * the recorded state back through the D9Check functions. Many tests are tables whose rows pair
 * arguments with the expected result. Texel storage and format sizes are also tested directly,
 * without a device.
 */
#include "platform/d3d9/check_local.h"
#include "platform/d3d9/d3d9check.h"
#include "platform/d3d9/foreign_test_util.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// The error codes are cast to D9Result so that they compare with method results in EXPECT_EQ and
// fit the result column of the case tables without a change of type.
constexpr D9Result OK = D9_OK;
constexpr D9Result INVALID = D9Result(D9_ERR_INVALIDCALL);
constexpr D9Result LOST = D9Result(D9_ERR_DEVICELOST);
constexpr D9Result NOTRESET = D9Result(D9_ERR_DEVICENOTRESET);

// Builds parameters that CreateDevice accepts on the default adapter, so a test changes just the
// field it is about. Fields not set here stay zero, including backBufferCount, multiSampleType and
// flags. A width and height of 0 leave the size to the platform.
D9PresentParams Windowed(uint32_t width = 800, uint32_t height = 600,
                         uint32_t depth = D9_FMT_D24S8) {
    D9PresentParams p = {};
    p.backBufferWidth = width;
    p.backBufferHeight = height;
    p.backBufferFormat = D9_FMT_X8R8G8B8;
    p.swapEffect = D9_SWAPEFFECT_DISCARD;
    p.deviceWindow = 0x1234;
    p.windowed = 1;
    p.enableAutoDepthStencil = 1;
    p.autoDepthStencilFormat = depth;
    return p;
}

// Owns one D3D object and one device on behalf of a test. Tests that need special adapter tables
// or creation parameters fill m_d3d and m_device themselves instead of calling Open, and TearDown
// releases whatever is there.
class D9CheckTest : public ::testing::Test {
  protected:
    // The reset is fatal while objects are alive, as the death test below shows, so it also
    // depends on the previous test having released everything.
    void SetUp() override { D9CheckReset(); }
    void TearDown() override {
        if (m_device) {
            m_device->Release();
        }
        if (m_d3d) {
            m_d3d->Release();
        }
        // Runs after both releases, so a count above zero means that the test leaked a reference.
        // Reporting it here ties the leak to the test that caused it, before the next reset aborts
        // the program.
        EXPECT_EQ(D9CheckLiveObjects(), 0u);
    }

    // An ASSERT that fails in here returns from Open alone, not from the calling test, which would
    // then carry on with null pointers. Call it after changing the adapter tables if the first
    // device has to see the change.
    void Open(uint32_t behaviour = D9_CREATE_HARDWARE_VERTEXPROCESSING) {
        m_d3d = D9Create();
        ASSERT_NE(m_d3d, nullptr);
        D9PresentParams p = Windowed();
        ASSERT_EQ(m_d3d->CreateDevice(0, D9_DEVTYPE_HAL, 0x1234, behaviour, &p, &m_device), OK);
        ASSERT_NE(m_device, nullptr);
    }

    // A dynamic vertex buffer of n position-only vertices and a declaration or FVF for it.
    ID9VertexBuffer* Vertices(uint32_t count,
                              uint32_t usage = D9_USAGE_WRITEONLY | D9_USAGE_DYNAMIC) {
        ID9VertexBuffer* vb = nullptr;
        // A position is three floats, 12 bytes, so a count of 16 gives 192 bytes. The range checks
        // in the tests count on this size. The caller owns the returned reference, and because the
        // pool is the default one, it has to be released before a device reset.
        EXPECT_EQ(m_device->CreateVertexBuffer(12 * count, usage, 0, D9_POOL_DEFAULT, &vb), OK);
        return vb;
    }

    // Both stay null until a test fills them. A test that releases one early has to set it back to
    // null, or TearDown releases it a second time.
    ID9Object* m_d3d = nullptr;
    ID9Device* m_device = nullptr;
};

TEST_F(D9CheckTest, AdapterTablesAreWhatTheTestConfigured) {
    // Starts from a filled-in default adapter and changes a few fields, so that answers for
    // adapter 1 can be told from those for adapter 0.
    D9CheckAdapter second;
    D9CheckDefaultAdapter(&second);
    second.identifier.vendorId = 0x1002;
    second.caps.vertexShaderVersion = 0;
    second.caps.maxVertexShaderConst = 0;
    second.modeCount = 1;
    second.modes[0] = {1600, 1200, 85, D9_FMT_X8R8G8B8};
    D9CheckAddAdapter(&second);
    m_d3d = D9Create();
    ASSERT_EQ(m_d3d->GetAdapterCount(), 2u);
    D9AdapterIdentifier id;
    ASSERT_EQ(m_d3d->GetAdapterIdentifier(1, &id), OK);
    EXPECT_EQ(id.vendorId, 0x1002u);
    // Two adapters make ordinals 0 and 1 valid; 2 is the first one past the end.
    EXPECT_EQ(m_d3d->GetAdapterIdentifier(2, &id), INVALID);
    D9Caps caps;
    ASSERT_EQ(m_d3d->GetDeviceCaps(1, D9_DEVTYPE_HAL, &caps), OK);
    EXPECT_EQ(caps.vertexShaderVersion, 0u);
    // The test does not set this ordinal itself, so the 1 has to be filled in from the adapter's
    // place in the list.
    EXPECT_EQ(caps.adapterOrdinal, 1u);
    EXPECT_EQ(m_d3d->GetDeviceCaps(0, D9_DEVTYPE_REF, &caps), D9Result(D9_ERR_NOTAVAILABLE));
    EXPECT_EQ(m_d3d->GetAdapterModeCount(1, D9_FMT_X8R8G8B8), 1u);
    EXPECT_EQ(m_d3d->GetAdapterModeCount(1, D9_FMT_R5G6B5), 0u);
    D9DisplayMode mode;
    ASSERT_EQ(m_d3d->EnumAdapterModes(1, D9_FMT_X8R8G8B8, 0, &mode), OK);
    EXPECT_EQ(mode.refreshRate, 85u);
    // The adapter was given modeCount 1, so mode 0 is its last one and index 1 is refused.
    EXPECT_EQ(m_d3d->EnumAdapterModes(1, D9_FMT_X8R8G8B8, 1, &mode), INVALID);
    ASSERT_EQ(m_d3d->GetAdapterDisplayMode(0, &mode), OK);
    EXPECT_EQ(mode.width, 1024u);
    EXPECT_EQ(mode.format, uint32_t(D9_FMT_X8R8G8B8));

    // Format and multisampling queries answer from the tables.
    EXPECT_EQ(m_d3d->CheckDeviceFormat(0, D9_DEVTYPE_HAL, D9_FMT_X8R8G8B8, 0, D9_RTYPE_TEXTURE,
                                       D9_FMT_DXT1),
              OK);
    EXPECT_EQ(m_d3d->CheckDeviceFormat(0, D9_DEVTYPE_HAL, D9_FMT_X8R8G8B8, D9_USAGE_RENDERTARGET,
                                       D9_RTYPE_TEXTURE, D9_FMT_DXT1),
              D9Result(D9_ERR_NOTAVAILABLE));
    EXPECT_EQ(m_d3d->CheckDepthStencilMatch(0, D9_DEVTYPE_HAL, D9_FMT_X8R8G8B8, D9_FMT_A8R8G8B8,
                                            D9_FMT_D24S8),
              OK);
    // The starting value 99 shows that a refused query writes 0 to the level count instead of
    // leaving the variable alone.
    uint32_t levels = 99;
    EXPECT_EQ(m_d3d->CheckDeviceMultiSampleType(0, D9_DEVTYPE_HAL, D9_FMT_X8R8G8B8, 0, 3, &levels),
              D9Result(D9_ERR_NOTAVAILABLE));
    EXPECT_EQ(levels, 0u);
    EXPECT_EQ(m_d3d->CheckDeviceMultiSampleType(0, D9_DEVTYPE_HAL, D9_FMT_X8R8G8B8, 0,
                                                D9_MULTISAMPLE_NONMASKABLE, &levels),
              OK);
    // Two quality levels mean that qualities 0 and 1 are usable. The multisampling test below
    // relies on the same table when it accepts quality 1 and refuses 2.
    EXPECT_EQ(levels, 2u);
}

// Checks two separate ways for D9Create to return null: the platform is switched off, or a failure
// is scripted for the call. Availability is restored before the script is set, so the second null
// can come from the script alone. The third call succeeds because the script covered a single
// call.
TEST_F(D9CheckTest, UnavailablePlatformGivesNoObject) {
    D9CheckSetAvailable(false);
    EXPECT_EQ(D9Create(), nullptr);
    D9CheckSetAvailable(true);
    D9CheckFailCall(D9_CALL_CREATE, 1, D9Result(D9_E_FAIL));
    EXPECT_EQ(D9Create(), nullptr);
    m_d3d = D9Create();
    EXPECT_NE(m_d3d, nullptr);
}

TEST_F(D9CheckTest, DeviceCreationFollowsBehaviourAndDepthRules) {
    // The pointer leads into the table in use, so edits made through it count for devices created
    // later. Both edits are made before the D3D object exists.
    D9CheckAdapter* adapter = D9CheckGetAdapter(0);
    adapter->formats[16].uses = 0; // D24S8 gone: only D16 remains as depth
    adapter->caps.devCaps &= ~D9_DEVCAPS_PUREDEVICE;
    m_d3d = D9Create();
    struct Case {
        uint32_t behaviour;
        uint32_t depth;
        D9Result result;
    };
    // The refused rows, in order: a depth format the adapter no longer has, a pure device without
    // the capability, both kinds of vertex processing at once, and neither kind. The last two rows
    // show that D16 works with either kind alone, so the depth format is not what refuses the rows
    // before them.
    const Case cases[] = {
        {D9_CREATE_HARDWARE_VERTEXPROCESSING, D9_FMT_D24S8, INVALID},
        {D9_CREATE_HARDWARE_VERTEXPROCESSING | D9_CREATE_PUREDEVICE, D9_FMT_D16, INVALID},
        {D9_CREATE_HARDWARE_VERTEXPROCESSING | D9_CREATE_SOFTWARE_VERTEXPROCESSING, D9_FMT_D16,
         INVALID},
        {0, D9_FMT_D16, INVALID},
        {D9_CREATE_SOFTWARE_VERTEXPROCESSING, D9_FMT_D16, OK},
        {D9_CREATE_HARDWARE_VERTEXPROCESSING, D9_FMT_D16, OK},
    };
    for (const Case& c : cases) {
        D9PresentParams p = Windowed(800, 600, c.depth);
        ID9Device* device = nullptr;
        EXPECT_EQ(m_d3d->CreateDevice(0, D9_DEVTYPE_HAL, 1, c.behaviour, &p, &device), c.result)
            << c.behaviour << " " << c.depth;
        // A refused creation has to leave the device pointer null, which also makes the release
        // below correct for both outcomes.
        EXPECT_EQ(device != nullptr, c.result == OK);
        if (device) {
            device->Release();
        }
    }
    // Full screen needs a listed mode; windowed writes back the platform's choices.
    D9PresentParams p = Windowed();
    // Gives a full-screen size of 1000 x 600. The depth format and behaviour are ones accepted
    // above, so the size is the one thing left to refuse.
    p.windowed = 0;
    p.backBufferWidth = 1000;
    p.autoDepthStencilFormat = D9_FMT_D16;
    ID9Device* device = nullptr;
    EXPECT_EQ(
        m_d3d->CreateDevice(0, D9_DEVTYPE_HAL, 1, D9_CREATE_SOFTWARE_VERTEXPROCESSING, &p, &device),
        INVALID);
    // Size 0 x 0, an unknown format and a buffer count of 0 ask the platform to choose.
    // CreateDevice writes its choices back into p, which is what the checks below read: X8R8G8B8,
    // one back buffer and a width of 640.
    p = Windowed(0, 0, D9_FMT_D16);
    p.backBufferFormat = D9_FMT_UNKNOWN;
    ASSERT_EQ(m_d3d->CreateDevice(0, D9_DEVTYPE_HAL, 1, D9_CREATE_SOFTWARE_VERTEXPROCESSING, &p,
                                  &m_device),
              OK);
    EXPECT_EQ(p.backBufferFormat, uint32_t(D9_FMT_X8R8G8B8));
    EXPECT_EQ(p.backBufferCount, 1u);
    EXPECT_EQ(p.backBufferWidth, 640u);
}

// Each row changes the multisampling fields of otherwise valid parameters. Type 2 has the single
// quality 0, so quality 1 is refused, while the nonmaskable type reports two levels and takes
// quality 1 but not 2. The last row combines multisampling with a lockable back buffer, which is
// not allowed.
TEST_F(D9CheckTest, MultisampledPresentationMustBeSupportedAndDiscard) {
    m_d3d = D9Create();
    struct Case {
        uint32_t type;
        uint32_t quality;
        uint32_t flags;
        D9Result result;
    };
    const Case cases[] = {
        {2, 0, 0, OK},
        {3, 0, 0, INVALID}, // not in the adapter's table
        {2, 1, 0, INVALID},
        {D9_MULTISAMPLE_NONMASKABLE, 1, 0, OK},
        {D9_MULTISAMPLE_NONMASKABLE, 2, 0, INVALID},
        {4, 0, D9_PRESENTFLAG_LOCKABLE_BACKBUFFER, INVALID},
    };
    for (const Case& c : cases) {
        D9PresentParams p = Windowed();
        p.multiSampleType = c.type;
        p.multiSampleQuality = c.quality;
        p.flags = c.flags;
        ID9Device* device = nullptr;
        EXPECT_EQ(m_d3d->CreateDevice(0, D9_DEVTYPE_HAL, 1, D9_CREATE_HARDWARE_VERTEXPROCESSING, &p,
                                      &device),
                  c.result)
            << c.type << " " << c.quality;
        if (device) {
            device->Release();
        }
    }
}

TEST_F(D9CheckTest, BufferLockRules) {
    Open();
    // Both buffers hold 16 x 12 = 192 bytes. They differ in the dynamic usage, which decides
    // whether the discard and no-overwrite flags are accepted.
    ID9VertexBuffer* dynamic = Vertices(16);
    ID9VertexBuffer* fixed = Vertices(16, D9_USAGE_WRITEONLY);
    void* data = nullptr;
    struct Case {
        ID9VertexBuffer* buffer;
        uint32_t offset;
        uint32_t size;
        uint32_t flags;
        D9Result result;
    };
    // Offset 0 with size 0 locks the whole buffer. The range rows sit on either side of the end:
    // 180 + 12 = 192 just fits, while 184 + 12 = 196 does not.
    const Case cases[] = {
        {dynamic, 0, 0, D9_LOCK_DISCARD | D9_LOCK_NOSYSLOCK, OK},
        {dynamic, 12, 24, D9_LOCK_NOOVERWRITE | D9_LOCK_NOSYSLOCK, OK},
        {dynamic, 180, 12, 0, OK},
        {dynamic, 184, 12, 0, INVALID}, // past the end
        {dynamic, 0, 0, D9_LOCK_DISCARD | D9_LOCK_NOOVERWRITE, INVALID},
        {fixed, 0, 0, D9_LOCK_DISCARD, INVALID}, // discard only on dynamic buffers
        {fixed, 0, 0, D9_LOCK_NOOVERWRITE, INVALID},
        {fixed, 0, 0, D9_LOCK_READONLY, INVALID}, // write-only
        {fixed, 0, 0, 0x4, INVALID},              // unknown flag
        {fixed, 0, 0, 0, OK},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.buffer->Lock(c.offset, c.size, &data, c.flags), c.result)
            << c.offset << " " << c.size << " " << c.flags;
        // A refused lock sets the pointer to null, so a caller cannot go on writing through one
        // left from an earlier lock.
        EXPECT_EQ(data != nullptr, c.result == OK);
        if (c.result == OK) {
            // The refused second lock must not disturb the first, which is why the Unlock that
            // follows still succeeds.
            EXPECT_EQ(c.buffer->Lock(0, 0, &data, 0), INVALID); // locked already
            EXPECT_EQ(c.buffer->Unlock(), OK);
        }
    }
    EXPECT_EQ(fixed->Unlock(), INVALID); // not locked

    // Discard hands out fresh memory: what was written before is gone.
    ASSERT_EQ(dynamic->Lock(0, 0, &data, 0), OK);
    // Marks the first vertex so that the next two locks can be compared: no-overwrite still finds
    // 0x11, discard finds the fill value 0xCD.
    memset(data, 0x11, 12);
    ASSERT_EQ(dynamic->Unlock(), OK);
    ASSERT_EQ(dynamic->Lock(0, 12, &data, D9_LOCK_NOOVERWRITE), OK);
    EXPECT_EQ(static_cast<uint8_t*>(data)[0], 0x11);
    ASSERT_EQ(dynamic->Unlock(), OK);
    ASSERT_EQ(dynamic->Lock(0, 12, &data, D9_LOCK_DISCARD), OK);
    EXPECT_EQ(static_cast<uint8_t*>(data)[0], 0xCD);
    ASSERT_EQ(dynamic->Unlock(), OK);
    // Every byte written since the last discard is gone after the next, whichever lock wrote
    // it, and so are the zeros a new buffer starts with.
    ID9VertexBuffer* readable = Vertices(16, D9_USAGE_DYNAMIC);
    // Compares the whole 192-byte buffer with one value. It can lock for reading because this
    // buffer was created without the write-only usage. The ASSERTs return from the lambda alone,
    // so the test goes on after a mismatch.
    const auto expectAll = [&](uint8_t want) {
        ASSERT_EQ(readable->Lock(0, 0, &data, D9_LOCK_READONLY), OK);
        for (uint32_t i = 0; i < 192; ++i)
            ASSERT_EQ(static_cast<uint8_t*>(data)[i], want) << i;
        ASSERT_EQ(readable->Unlock(), OK);
    };
    expectAll(0);
    // Locks just the last 12 bytes, yet the check afterwards expects 0xCD from byte 0 on. A
    // discard replaces the whole buffer, not the locked range.
    ASSERT_EQ(readable->Lock(180, 12, &data, D9_LOCK_DISCARD), OK);
    ASSERT_EQ(readable->Unlock(), OK);
    expectAll(0xCD);
    // Dirties bytes 120 to 131 through a no-overwrite lock and bytes 36 to 47 through a plain one.
    // The discard that follows locks bytes 0 to 11, so it resets both ranges only if writes from
    // either kind of lock are taken into account.
    ASSERT_EQ(readable->Lock(120, 12, &data, D9_LOCK_NOOVERWRITE), OK);
    memset(data, 0x22, 12);
    ASSERT_EQ(readable->Unlock(), OK);
    ASSERT_EQ(readable->Lock(36, 12, &data, 0), OK);
    memset(data, 0x33, 12);
    ASSERT_EQ(readable->Unlock(), OK);
    ASSERT_EQ(readable->Lock(0, 12, &data, D9_LOCK_DISCARD), OK);
    ASSERT_EQ(readable->Unlock(), OK);
    expectAll(0xCD);
    readable->Release();
    dynamic->Release();
    fixed->Release();
}

TEST_F(D9CheckTest, TextureLockRulesAndLayout) {
    Open();
    ID9Texture* managed = nullptr;
    // Zero levels asks for the full mip chain. The larger side goes 64, 32, 16, 8, 4, 2, 1, which
    // makes 7 levels, numbered 0 to 6.
    ASSERT_EQ(m_device->CreateTexture(64, 32, 0, 0, D9_FMT_A8R8G8B8, D9_POOL_MANAGED, &managed),
              OK);
    EXPECT_EQ(managed->GetLevelCount(), 7u);
    D9LockedRect locked;
    // Level 2 measures 64 / 4 by 32 / 4, or 16 x 8 texels, which is where the 16 * 4 packed bytes
    // of the pitch check come from.
    ASSERT_EQ(managed->LockRect(2, &locked, nullptr, 0), OK);
    // The pitch is never the packed width, so code that ignores it is caught.
    EXPECT_GT(locked.pitch, 16 * 4);
    EXPECT_EQ(managed->LockRect(2, &locked, nullptr, 0), INVALID);
    ID9Surface* level2 = nullptr;
    // The surface is a view of the same level and shares its lock. It is refused while the texture
    // holds the lock, and the two can be used in turn once that is released.
    ASSERT_EQ(managed->GetSurfaceLevel(2, &level2), OK);
    EXPECT_EQ(level2->LockRect(&locked, nullptr, 0), INVALID); // the same level
    EXPECT_EQ(managed->UnlockRect(2), OK);
    EXPECT_EQ(managed->UnlockRect(2), INVALID);
    // The rectangle is given as left, top, right and bottom, so this one covers 4 x 4 texels
    // inside the level. The next one has its right edge at 17, one texel too far.
    D9Rect rect = {4, 2, 8, 6};
    ASSERT_EQ(level2->LockRect(&locked, &rect, D9_LOCK_READONLY), OK);
    EXPECT_EQ(level2->UnlockRect(), OK);
    rect = {0, 0, 17, 8};
    EXPECT_EQ(level2->LockRect(&locked, &rect, 0), INVALID); // beyond the 16 x 8 level
    EXPECT_EQ(managed->LockRect(7, &locked, nullptr, 0), INVALID);
    D9SurfaceDesc desc;
    ASSERT_EQ(level2->GetDesc(&desc), OK);
    EXPECT_EQ(desc.width, 16u);
    EXPECT_EQ(desc.pool, uint32_t(D9_POOL_MANAGED));
    level2->Release();

    ID9Texture* dxt = nullptr;
    ASSERT_EQ(m_device->CreateTexture(16, 16, 1, 0, D9_FMT_DXT1, D9_POOL_MANAGED, &dxt), OK);
    // Compressed textures lock in blocks of 4 x 4 texels, so the edges have to be multiples of 4.
    // A 16-texel row holds 4 blocks of 8 bytes, and here the pitch is exactly those 32 bytes,
    // without the padding of the uncompressed level above.
    rect = {4, 4, 8, 8};
    ASSERT_EQ(dxt->LockRect(0, &locked, &rect, 0), OK);
    EXPECT_EQ(locked.pitch, 4 * 8); // a row of blocks
    EXPECT_EQ(dxt->UnlockRect(0), OK);
    rect = {2, 0, 8, 4};
    EXPECT_EQ(dxt->LockRect(0, &locked, &rect, 0), INVALID); // not on a block edge

    ID9Texture* target = nullptr;
    ASSERT_EQ(m_device->CreateTexture(64, 64, 1, D9_USAGE_RENDERTARGET, D9_FMT_A8R8G8B8,
                                      D9_POOL_DEFAULT, &target),
              OK);
    EXPECT_EQ(target->LockRect(0, &locked, nullptr, 0), INVALID); // video memory
    // The refused lock also clears the pointer in the output structure, which still held the
    // address from an earlier lock.
    EXPECT_EQ(locked.bits, nullptr);
    managed->Release();
    dxt->Release();
    target->Release();
}

// Tries combinations of size, level count, usage, format and pool that creation must refuse, next
// to close neighbours that it accepts. The second half does the same for vertex, index and cube
// resources and checks that a device refuses a texture made by another one.
TEST_F(D9CheckTest, CreationRejectsMismatchedPoolsUsagesAndFormats) {
    Open();
    struct Case {
        uint32_t width;
        uint32_t height;
        uint32_t levels;
        uint32_t usage;
        uint32_t format;
        uint32_t pool;
        D9Result result;
    };
    const Case cases[] = {
        {64, 64, 1, D9_USAGE_RENDERTARGET, D9_FMT_A8R8G8B8, D9_POOL_MANAGED, INVALID},
        {64, 64, 1, D9_USAGE_RENDERTARGET, D9_FMT_A8R8G8B8, D9_POOL_SYSTEMMEM, INVALID},
        {64, 64, 1, D9_USAGE_DYNAMIC, D9_FMT_A8R8G8B8, D9_POOL_MANAGED, INVALID},
        {64, 64, 1, D9_USAGE_RENDERTARGET, D9_FMT_DXT5, D9_POOL_DEFAULT, INVALID},
        {64, 64, 1, 0, D9_FMT_R8G8B8, D9_POOL_MANAGED, INVALID}, // not in the table
        {64, 64, 1, 0, D9_FMT_D16, D9_POOL_MANAGED, INVALID},
        {64, 64, 8, 0, D9_FMT_A8R8G8B8, D9_POOL_MANAGED, INVALID}, // 7 levels at most
        {60, 64, 0, 0, D9_FMT_A8R8G8B8, D9_POOL_MANAGED, INVALID}, // conditional: one level
        {60, 64, 1, 0, D9_FMT_A8R8G8B8, D9_POOL_MANAGED, OK},
        {8192, 64, 1, 0, D9_FMT_A8R8G8B8, D9_POOL_MANAGED, INVALID},
        {64, 64, 1, 0x2, D9_FMT_A8R8G8B8, D9_POOL_DEFAULT, INVALID},
        {64, 64, 1, D9_USAGE_RENDERTARGET, D9_FMT_R5G6B5, D9_POOL_DEFAULT, OK},
    };
    for (const Case& c : cases) {
        // Starts from a pointer that is neither null nor valid. The check below can then tell a
        // creation that sets the output to null on refusal from one that leaves it untouched.
        ID9Texture* texture = reinterpret_cast<ID9Texture*>(uintptr_t(1));
        EXPECT_EQ(m_device->CreateTexture(c.width, c.height, c.levels, c.usage, c.format, c.pool,
                                          &texture),
                  c.result)
            << c.width << "x" << c.height << " " << c.levels << " " << c.usage << " " << c.format
            << " " << c.pool;
        EXPECT_EQ(texture != nullptr, c.result == OK);
        if (texture) {
            texture->Release();
        }
    }
    ID9VertexBuffer* vb = nullptr;
    // Dynamic usage does not go with the managed pool, for buffers as for the textures above.
    EXPECT_EQ(m_device->CreateVertexBuffer(64, D9_USAGE_DYNAMIC, 0, D9_POOL_MANAGED, &vb), INVALID);
    // The buffer has to hold at least one vertex of its FVF: a position takes 12 bytes and only 8
    // are asked for.
    EXPECT_EQ(m_device->CreateVertexBuffer(8, 0, D9_FVF_XYZ, D9_POOL_MANAGED, &vb), INVALID);
    EXPECT_EQ(m_device->CreateVertexBuffer(64, 0, 0x10000 | D9_FVF_XYZ, D9_POOL_MANAGED, &vb),
              INVALID);
    ID9IndexBuffer* ib = nullptr;
    // Index buffers hold whole indices: 63 bytes is not a multiple of 2. The next call has a valid
    // size but a format that is not an index format.
    EXPECT_EQ(m_device->CreateIndexBuffer(63, 0, D9_FMT_INDEX16, D9_POOL_MANAGED, &ib), INVALID);
    EXPECT_EQ(m_device->CreateIndexBuffer(64, 0, D9_FMT_D16, D9_POOL_MANAGED, &ib), INVALID);
    ID9CubeTexture* cube = nullptr;
    // Withdraws mip-mapped cubes from the adapter after the first device exists and then creates a
    // second device, which goes by the reduced capabilities. A level count of 0 asks for a full
    // chain and is refused, while a single level is still accepted.
    D9CheckGetAdapter(0)->caps.textureCaps &= ~D9_PTEXTURECAPS_MIPCUBEMAP;
    ID9Device* second = nullptr;
    D9PresentParams p = Windowed();
    ASSERT_EQ(
        m_d3d->CreateDevice(0, D9_DEVTYPE_HAL, 1, D9_CREATE_HARDWARE_VERTEXPROCESSING, &p, &second),
        OK);
    EXPECT_EQ(second->CreateCubeTexture(64, 0, 0, D9_FMT_A8R8G8B8, D9_POOL_MANAGED, &cube),
              INVALID);
    ASSERT_EQ(second->CreateCubeTexture(64, 1, 0, D9_FMT_A8R8G8B8, D9_POOL_MANAGED, &cube), OK);
    D9LockedRect locked;
    // A cube has six faces, numbered 0 to 5, so face 6 is refused.
    EXPECT_EQ(cube->LockRect(5, 0, &locked, nullptr, 0), OK);
    EXPECT_EQ(cube->LockRect(6, 0, &locked, nullptr, 0), INVALID);
    EXPECT_EQ(cube->UnlockRect(5, 0), OK);
    // A texture belongs to the device that made it.
    EXPECT_EQ(m_device->SetTexture(0, cube), INVALID);
    // The cube goes before the device that made it, and both have to go here because TearDown
    // knows nothing of the second device.
    cube->Release();
    second->Release();
}

// Feeds one table through three state setters and then checks that refused values leave the stored
// state alone. Shader constant ranges and clip plane numbers follow the same pattern, with the
// last valid index next to the first invalid one.
TEST_F(D9CheckTest, StatesOutsideTheirRangesAreRefused) {
    Open();
    struct Case {
        uint32_t kind; // 0 render, 1 sampler, 2 stage
        uint32_t index;
        uint32_t state;
        uint32_t value;
        D9Result result;
    };
    // Rows for the index limits show samplers ending at 15 and texture stages at 7. Bit masks are
    // checked for stray bits: 0x3F covers planes 0 to 5, and 0x40 would be a seventh. Colours and
    // the depth bias take a full 32-bit value.
    const Case cases[] = {
        {0, 0, D9_RS_ZFUNC, 3, OK},
        {0, 0, 10, 0, INVALID}, // no such state
        {0, 0, 300, 0, INVALID},
        {0, 0, D9_RS_CULLMODE, 4, INVALID},
        {0, 0, D9_RS_SRCBLEND, 18, INVALID},
        {0, 0, D9_RS_ALPHAREF, 256, INVALID},
        {0, 0, D9_RS_COLORWRITEENABLE, 0x10, INVALID},
        {0, 0, D9_RS_CLIPPLANEENABLE, 0x3F, OK},
        {0, 0, D9_RS_CLIPPLANEENABLE, 0x40, INVALID}, // six planes
        {0, 0, D9_RS_AMBIENT, 0xFF102030, OK},
        {0, 0, D9_RS_DEPTHBIAS, 0xB7800080, OK},
        {1, 0, D9_SAMP_MINFILTER, D9_TEXF_ANISOTROPIC, OK},
        {1, 16, D9_SAMP_MINFILTER, D9_TEXF_POINT, INVALID},
        {1, 0, 0, 0, INVALID},
        {1, 0, D9_SAMP_MAXANISOTROPY, 17, INVALID},
        {1, 0, D9_SAMP_MIPFILTER, 3, INVALID},
        {2, 7, D9_TSS_COLOROP, D9_TOP_BUMPENVMAP, OK},
        {2, 8, D9_TSS_COLOROP, D9_TOP_MODULATE, INVALID},
        {2, 0, D9_TSS_COLOROP, 0, INVALID},
        {2, 0, D9_TSS_COLORARG1, 2 | 0x10, OK},
        {2, 0, D9_TSS_COLORARG1, 7, INVALID},
        {2, 0, D9_TSS_TEXTURETRANSFORMFLAGS, 0x100, OK},
        {2, 0, 12, 0, INVALID},
    };
    for (const Case& c : cases) {
        const D9Result r = c.kind == 0 ? m_device->SetRenderState(c.state, c.value)
                           : c.kind == 1
                               ? m_device->SetSamplerState(c.index, c.state, c.value)
                               : m_device->SetTextureStageState(c.index, c.state, c.value);
        EXPECT_EQ(r, c.result) << c.kind << " " << c.index << " " << c.state << " " << c.value;
    }
    EXPECT_EQ(D9CheckRenderState(m_device, D9_RS_ZFUNC), 3u);
    EXPECT_EQ(D9CheckRenderState(m_device, D9_RS_CULLMODE), 3u); // the refused value left no mark
    const float four[4 * 4] = {};
    // Four registers starting at 252 end at 255, the last of 256. Starting at 253 would need
    // register 256, so the whole call is refused.
    EXPECT_EQ(m_device->SetVertexShaderConstantF(252, four, 4), OK);
    EXPECT_EQ(m_device->SetVertexShaderConstantF(253, four, 4), INVALID);
    EXPECT_EQ(m_device->SetPixelShaderConstantF(7, four, 1), OK);
    EXPECT_EQ(m_device->SetPixelShaderConstantF(8, four, 1), INVALID); // ps_1_4: 8 registers
    const float plane[4] = {0, 0, 1, 0};
    EXPECT_EQ(m_device->SetClipPlane(5, plane), OK);
    EXPECT_EQ(m_device->SetClipPlane(6, plane), INVALID);
}

// A vs_1_1 program that reads a position and texture coordinates.
constexpr uint32_t TEXCOORD_PROGRAM[] = {
    0xFFFE0101, 31,         0x80000000, 0x900F0000, // dcl_position v0
    31,         0x80000005, 0x900F0007,             // dcl_texcoord v7
    1,          0xC00F0000, 0x90E40007,             // mov oPos, v7
    0x0000FFFF,
};

// Walks a device through one scene and changes one binding at a time, so that a refused draw has a
// single cause. The order matters: the layout, stream and indices set earlier stay in force for
// later draws, and the checks depend on the stride current at that point.
TEST_F(D9CheckTest, DrawRules) {
    Open();
    // Eight 12-byte vertices make 96 bytes. Later strides read the same bytes as fewer vertices: 6
    // at stride 16 and 4 at stride 20.
    ID9VertexBuffer* vb = Vertices(8);
    ID9IndexBuffer* ib = nullptr;
    ASSERT_EQ(
        m_device->CreateIndexBuffer(12, D9_USAGE_WRITEONLY, D9_FMT_INDEX16, D9_POOL_MANAGED, &ib),
        OK);
    void* data;
    ASSERT_EQ(ib->Lock(0, 0, &data, 0), OK);
    // Six 16-bit indices fill the 12-byte buffer with two triangles whose lowest index is 2 and
    // highest 7. The range checks below are built around these two values.
    const uint16_t indices[6] = {2, 3, 4, 4, 3, 7};
    memcpy(data, indices, sizeof(indices));
    ASSERT_EQ(ib->Unlock(), OK);

    EXPECT_EQ(m_device->DrawPrimitive(D9_PT_TRIANGLELIST, 0, 1), INVALID); // no scene
    ASSERT_EQ(m_device->BeginScene(), OK);
    EXPECT_EQ(m_device->BeginScene(), INVALID);
    ASSERT_EQ(m_device->SetStreamSource(0, vb, 0, 12), OK);
    EXPECT_EQ(m_device->DrawPrimitive(D9_PT_TRIANGLELIST, 0, 1), INVALID); // no layout
    ASSERT_EQ(m_device->SetFVF(D9_FVF_XYZ), OK);
    // The refused FVF leaves the earlier one in force, so the next draw still works with stride
    // 12.
    EXPECT_EQ(m_device->SetFVF(D9_FVF_XYZ | 0x10000), INVALID); // extension bits
    // Two triangles use 6 of the 8 vertices. In the next call, the same two starting at vertex 3
    // need 3 + 6 = 9, one more than there are.
    EXPECT_EQ(m_device->DrawPrimitive(D9_PT_TRIANGLELIST, 0, 2), OK);
    EXPECT_EQ(m_device->DrawPrimitive(D9_PT_TRIANGLELIST, 3, 2), INVALID); // past vertex 8
    // A draw of zero primitives is refused rather than accepted as having no effect.
    EXPECT_EQ(m_device->DrawPrimitive(D9_PT_TRIANGLELIST, 0, 0), INVALID);
    ASSERT_EQ(m_device->SetFVF(D9_FVF_XYZ | D9_FVF_DIFFUSE), OK);
    EXPECT_EQ(m_device->DrawPrimitive(D9_PT_TRIANGLELIST, 0, 1), INVALID); // stride 12 < 16
    ASSERT_EQ(m_device->SetFVF(D9_FVF_XYZ), OK);

    ASSERT_EQ(m_device->SetIndices(ib), OK);
    // The arguments after the type are base vertex, lowest index, vertex count, first index and
    // primitive count. Lowest index 2 with a count of 6 declares vertices 2 to 7, which is just
    // what the indices use.
    EXPECT_EQ(m_device->DrawIndexedPrimitive(D9_PT_TRIANGLELIST, 0, 2, 6, 0, 2), OK);
    // Index 7 lies outside vertices 2..6, index 2 below vertices 3..7, and base 2 moves the
    // range past the buffer.
    EXPECT_EQ(m_device->DrawIndexedPrimitive(D9_PT_TRIANGLELIST, 0, 2, 5, 0, 2), INVALID);
    EXPECT_EQ(m_device->DrawIndexedPrimitive(D9_PT_TRIANGLELIST, 0, 3, 5, 0, 2), INVALID);
    EXPECT_EQ(m_device->DrawIndexedPrimitive(D9_PT_TRIANGLELIST, 2, 2, 6, 0, 2), INVALID);
    // Two triangles read 6 indices, and starting at index 3 that would end at 9 in a buffer of 6.
    EXPECT_EQ(m_device->DrawIndexedPrimitive(D9_PT_TRIANGLELIST, 0, 2, 6, 3, 2), INVALID);
    // The declared range 2 to 4 is enough here because one triangle reads just the indices 2, 3
    // and 4. Indices the draw does not reach are not held against it.
    EXPECT_EQ(m_device->DrawIndexedPrimitive(D9_PT_TRIANGLELIST, 0, 2, 3, 0, 1), OK);

    // A bound buffer that is locked cannot be drawn from.
    ASSERT_EQ(vb->Lock(0, 0, &data, D9_LOCK_NOOVERWRITE), OK);
    // Even a no-overwrite lock counts as locked until Unlock, so the draw is refused whichever
    // flags the lock used.
    EXPECT_EQ(m_device->DrawPrimitive(D9_PT_TRIANGLELIST, 0, 1), INVALID);
    ASSERT_EQ(vb->Unlock(), OK);

    // A declaration works as well, and its layout sets the vertex size.
    const D9VertexElement elements[] = {
        {0, 0, D9_DECLTYPE_FLOAT3, 0, D9_DECLUSAGE_POSITION, 0},
        {0, 12, D9_DECLTYPE_D3DCOLOR, 0, D9_DECLUSAGE_COLOR, 0},
        D9_DECL_END,
    };
    ID9VertexDeclaration* decl = nullptr;
    ASSERT_EQ(m_device->CreateVertexDeclaration(elements, &decl), OK);
    ASSERT_EQ(m_device->SetVertexDeclaration(decl), OK);
    // Setting a declaration replaces the FVF, which then reads back as 0. SetFVF further down
    // replaces the declaration in turn.
    EXPECT_EQ(D9CheckFvf(m_device), 0u);
    EXPECT_EQ(m_device->DrawPrimitive(D9_PT_TRIANGLELIST, 0, 1), INVALID); // stride 12 < 16
    // At stride 16 the 96 bytes hold exactly 6 vertices, enough for the two triangles drawn next.
    ASSERT_EQ(m_device->SetStreamSource(0, vb, 0, 16), OK);
    EXPECT_EQ(m_device->DrawPrimitive(D9_PT_TRIANGLELIST, 0, 2), OK);
    // The position fills bytes 0 to 11, so a colour at offset 8 would overlap it and the
    // declaration is refused.
    const D9VertexElement clash[] = {
        {0, 0, D9_DECLTYPE_FLOAT3, 0, D9_DECLUSAGE_POSITION, 0},
        {0, 8, D9_DECLTYPE_D3DCOLOR, 0, D9_DECLUSAGE_COLOR, 0},
        D9_DECL_END,
    };
    ID9VertexDeclaration* bad = nullptr;
    EXPECT_EQ(m_device->CreateVertexDeclaration(clash, &bad), INVALID);

    // A vertex shader's inputs must come from the layout.
    ID9VertexShader* vs = nullptr;
    ASSERT_EQ(m_device->CreateVertexShader(TEXCOORD_PROGRAM, &vs), OK);
    ASSERT_EQ(m_device->SetVertexShader(vs), OK);
    // The layout in force has a position and a colour but no texture coordinates, which the shader
    // declares as an input. The stride and vertex count were accepted just before, so the missing
    // input is what refuses the draw.
    EXPECT_EQ(m_device->DrawPrimitive(D9_PT_TRIANGLELIST, 0, 1), INVALID);
    // Position plus one pair of texture coordinates takes 12 + 8 = 20 bytes. At that stride the
    // buffer still holds 4 whole vertices, enough for one triangle.
    ASSERT_EQ(m_device->SetFVF(D9_FVF_XYZ | D9_FVF_TEX1), OK);
    ASSERT_EQ(m_device->SetStreamSource(0, vb, 0, 20), OK);
    EXPECT_EQ(m_device->DrawPrimitive(D9_PT_TRIANGLELIST, 0, 1), OK);

    // User-pointer draws leave no stream bound.
    const float quad[3 * 5] = {};
    EXPECT_EQ(m_device->DrawPrimitiveUP(D9_PT_TRIANGLELIST, 1, quad, 20), OK);
    EXPECT_EQ(m_device->DrawPrimitive(D9_PT_TRIANGLELIST, 0, 1), INVALID);
    EXPECT_EQ(m_device->Present(), INVALID); // inside the scene
    ASSERT_EQ(m_device->EndScene(), OK);
    EXPECT_EQ(m_device->EndScene(), INVALID);
    EXPECT_EQ(m_device->Present(), OK);
    // The Present refused inside the scene does not count as a frame, so the total is 1.
    EXPECT_EQ(D9CheckFrames(m_device), 1u);
    decl->Release();
    vs->Release();
    vb->Release();
    ib->Release();
}

// A draw repeated with nothing changed is judged as before; after a write to its indices or a
// new layout or shader it is judged afresh, both ways.
TEST_F(D9CheckTest, RepeatedDrawIsCheckedAgainAfterItsInputsChange) {
    Open();
    ID9VertexBuffer* vb = Vertices(8);
    ID9IndexBuffer* ib = nullptr;
    // The 24 bytes hold 12 indices, of which the test uses two groups of three: bytes 0 to 5 for
    // the first draw and 6 to 11 for the second.
    ASSERT_EQ(m_device->CreateIndexBuffer(24, D9_USAGE_WRITEONLY | D9_USAGE_DYNAMIC, D9_FMT_INDEX16,
                                          D9_POOL_DEFAULT, &ib),
              OK);
    // Replaces three indices at a byte offset. The flags decide what happens to the rest of the
    // buffer: no-overwrite keeps it and discard does not, a difference the checks below depend on.
    auto write = [ib](uint32_t offset, uint16_t a, uint16_t b, uint16_t c, uint32_t flags) {
        void* data = nullptr;
        ASSERT_EQ(ib->Lock(offset, 6, &data, flags), OK);
        const uint16_t indices[3] = {a, b, c};
        memcpy(data, indices, sizeof indices);
        ASSERT_EQ(ib->Unlock(), OK);
    };
    write(0, 0, 1, 2, 0);
    write(6, 3, 4, 5, D9_LOCK_NOOVERWRITE);
    ASSERT_EQ(m_device->BeginScene(), OK);
    ASSERT_EQ(m_device->SetStreamSource(0, vb, 0, 12), OK);
    ASSERT_EQ(m_device->SetFVF(D9_FVF_XYZ), OK);
    ASSERT_EQ(m_device->SetIndices(ib), OK);
    // Draws one triangle from indices 0 to 2, which must lie within vertices 0 to 2.
    auto first = [this] {
        return m_device->DrawIndexedPrimitive(D9_PT_TRIANGLELIST, 0, 0, 3, 0, 1);
    };
    // Draws one triangle from indices 3 to 5, which must lie within vertices 3 to 5. Since it
    // shares the buffer with the first draw but not the range, a write to one group can be checked
    // for its effect on the other.
    auto second = [this] {
        return m_device->DrawIndexedPrimitive(D9_PT_TRIANGLELIST, 0, 3, 3, 3, 1);
    };
    EXPECT_EQ(first(), OK);
    EXPECT_EQ(second(), OK);
    // Repeats the first draw after a different one came between, with no state changed.
    EXPECT_EQ(first(), OK);

    write(0, 0, 1, 7, D9_LOCK_NOOVERWRITE); // index 7 is outside vertices 0..2
    EXPECT_EQ(first(), INVALID);
    EXPECT_EQ(second(), OK);
    // The same three vertices in reverse order are again within range, so a draw that was refused
    // a moment ago has to be accepted.
    write(0, 2, 1, 0, D9_LOCK_NOOVERWRITE);
    EXPECT_EQ(first(), OK);
    write(0, 0, 1, 2, D9_LOCK_DISCARD); // the discard also fills the second range with 0xCDCD
    EXPECT_EQ(first(), OK);
    // The write after the discard covered bytes 0 to 5 alone. The second group now reads 0xCDCD,
    // far outside vertices 3 to 5, until it is written again.
    EXPECT_EQ(second(), INVALID);
    write(6, 3, 4, 5, D9_LOCK_NOOVERWRITE);
    EXPECT_EQ(second(), OK);

    ID9VertexShader* vs = nullptr;
    ASSERT_EQ(m_device->CreateVertexShader(TEXCOORD_PROGRAM, &vs), OK);
    ASSERT_EQ(m_device->SetVertexShader(vs), OK);
    EXPECT_EQ(first(), INVALID); // no texture coordinates in the layout
    // Removing the shader drops its input requirement, and setting it again brings the requirement
    // back, although indices, stream and layout stay the same throughout.
    ASSERT_EQ(m_device->SetVertexShader(nullptr), OK);
    EXPECT_EQ(first(), OK);
    ASSERT_EQ(m_device->SetVertexShader(vs), OK);
    EXPECT_EQ(first(), INVALID);
    // Stride 20 matches the 12 + 8 bytes of the layout set next. Both changes are needed, since
    // the shader wants coordinates and the vertex has to fit the stride.
    ASSERT_EQ(m_device->SetStreamSource(0, vb, 0, 20), OK);
    ASSERT_EQ(m_device->SetFVF(D9_FVF_XYZ | D9_FVF_TEX1), OK);
    EXPECT_EQ(first(), OK);
    ASSERT_EQ(m_device->SetFVF(D9_FVF_XYZ | D9_FVF_TEX1 | D9_FVF_DIFFUSE), OK);
    EXPECT_EQ(first(), INVALID); // stride 20 < 24
    // This layout has the same 20 bytes as the FVF accepted above, so it works at the current
    // stride. The one after it is shorter and would fit, but it lacks the coordinates that the
    // bound shader reads.
    const D9VertexElement withCoords[] = {
        {0, 0, D9_DECLTYPE_FLOAT3, 0, D9_DECLUSAGE_POSITION, 0},
        {0, 12, D9_DECLTYPE_FLOAT2, 0, D9_DECLUSAGE_TEXCOORD, 0},
        D9_DECL_END,
    };
    const D9VertexElement withoutCoords[] = {
        {0, 0, D9_DECLTYPE_FLOAT3, 0, D9_DECLUSAGE_POSITION, 0},
        D9_DECL_END,
    };
    ID9VertexDeclaration* with = nullptr;
    ID9VertexDeclaration* without = nullptr;
    ASSERT_EQ(m_device->CreateVertexDeclaration(withCoords, &with), OK);
    ASSERT_EQ(m_device->CreateVertexDeclaration(withoutCoords, &without), OK);
    ASSERT_EQ(m_device->SetVertexDeclaration(with), OK);
    EXPECT_EQ(first(), OK);
    ASSERT_EQ(m_device->SetVertexDeclaration(without), OK);
    EXPECT_EQ(first(), INVALID);
    ASSERT_EQ(m_device->EndScene(), OK);
    with->Release();
    without->Release();
    vs->Release();
    vb->Release();
    ib->Release();
}

// Collects what a draw callback saw. The three vectors grow together, so index i in them describes
// the same draw.
struct DrawSeen {
    std::vector<uint32_t> zfunc;
    std::vector<uint32_t> calls;
    std::vector<uint32_t> firstVertex;
};

// Runs as the device's draw callback, with the DrawSeen passed in as context. It reads the device
// state during the call, and so sees the values of that draw rather than later ones. With no
// vertex buffer bound it records 0 as the first vertex, which keeps the vectors the same length.
void RecordDraw(ID9Device* device, const D9CallRecord* draw, void* context) {
    DrawSeen* seen = static_cast<DrawSeen*>(context);
    seen->zfunc.push_back(D9CheckRenderState(device, D9_RS_ZFUNC));
    seen->calls.push_back(draw->call);
    uint32_t offset = 0;
    uint32_t stride = 0;
    ID9VertexBuffer* vb = D9CheckStream(device, &offset, &stride);
    float x = 0.0f;
    if (vb) {
        uint32_t size = 0;
        const uint8_t* data = D9CheckVertexData(vb, &size);
        // Finds the x of the first vertex drawn: args[1] is the start vertex of DrawPrimitive. For
        // start 3, stride 12 and offset 0 it reads byte 36, where the test below stored 13. The
        // memcpy avoids assumptions about alignment.
        memcpy(&x, data + offset + size_t(draw->args[1]) * stride, 4);
    }
    seen->firstVertex.push_back(uint32_t(x));
}

TEST_F(D9CheckTest, DrawProcSeesTheStateOfEachAcceptedDraw) {
    Open();
    DrawSeen seen;
    D9CheckSetDrawProc(RecordDraw, &seen);
    ID9VertexBuffer* vb = Vertices(6);
    void* data;
    ASSERT_EQ(vb->Lock(0, 0, &data, D9_LOCK_DISCARD), OK);
    for (uint32_t i = 0; i < 6; i++) {
        // Each x is 10 plus the vertex number, so the value the callback reads tells which vertex
        // the draw started from.
        const float v[3] = {float(10 + i), 0, 0};
        memcpy(static_cast<uint8_t*>(data) + 12 * i, v, 12);
    }
    ASSERT_EQ(vb->Unlock(), OK);
    ASSERT_EQ(m_device->BeginScene(), OK);
    ASSERT_EQ(m_device->SetFVF(D9_FVF_XYZ), OK);
    ASSERT_EQ(m_device->SetStreamSource(0, vb, 0, 12), OK);
    ASSERT_EQ(m_device->SetRenderState(D9_RS_ZFUNC, 3), OK);
    ASSERT_EQ(m_device->DrawPrimitive(D9_PT_TRIANGLELIST, 0, 1), OK);
    ASSERT_EQ(m_device->SetRenderState(D9_RS_ZFUNC, 8), OK);
    // Vertices 5 to 7 would be needed and the buffer has 6. The callback must not run for it, or
    // the lists compared below would have a fourth entry.
    EXPECT_EQ(m_device->DrawPrimitive(D9_PT_TRIANGLELIST, 5, 1), INVALID); // not seen
    ASSERT_EQ(m_device->DrawPrimitive(D9_PT_TRIANGLELIST, 3, 1), OK);
    // Two vertices of a four-float position and a 4-byte colour, 16 + 4 = 20 bytes or five floats
    // each.
    const float line[2 * 5] = {};
    ASSERT_EQ(m_device->SetFVF(D9_FVF_XYZRHW | D9_FVF_DIFFUSE), OK);
    ASSERT_EQ(m_device->DrawPrimitiveUP(D9_PT_LINELIST, 1, line, 20), OK);
    ASSERT_EQ(m_device->EndScene(), OK);
    EXPECT_EQ(seen.zfunc, (std::vector<uint32_t>{3, 8, 8}));
    EXPECT_EQ(seen.calls, (std::vector<uint32_t>{D9_CALL_DRAW_PRIMITIVE, D9_CALL_DRAW_PRIMITIVE,
                                                 D9_CALL_DRAW_PRIMITIVE_UP}));
    EXPECT_EQ(seen.firstVertex[0], 10u);
    EXPECT_EQ(seen.firstVertex[1], 13u);
    // The user-pointer draw has unbound the stream, so there is no buffer to return. The offset
    // and stride pointers may be null when the caller has no use for them.
    EXPECT_EQ(D9CheckStream(m_device, nullptr, nullptr), nullptr);
    // The callback holds the address of a local variable, so it has to be removed before seen goes
    // out of scope.
    D9CheckSetDrawProc(nullptr, nullptr);
    vb->Release();
}

// Moves the render target and depth buffer through valid and invalid pairings, then checks the
// cleared colour by copying it to system memory. The colour clear happens while no depth surface
// is bound; the later depth clears must leave it intact for the read-back.
TEST_F(D9CheckTest, TargetsClearsAndReadBack) {
    Open();
    D9Viewport viewport = D9CheckViewport(m_device);
    EXPECT_EQ(viewport.width, 800u);
    ID9Texture* target = nullptr;
    ASSERT_EQ(m_device->CreateTexture(1024, 1024, 1, D9_USAGE_RENDERTARGET, D9_FMT_X8R8G8B8,
                                      D9_POOL_DEFAULT, &target),
              OK);
    ID9Surface* surface = nullptr;
    ASSERT_EQ(target->GetSurfaceLevel(0, &surface), OK);
    ASSERT_EQ(m_device->SetRenderTarget(0, surface), OK);
    viewport = D9CheckViewport(m_device); // a new target resets the viewport
    EXPECT_EQ(viewport.width, 1024u);
    // The 800 x 600 depth buffer does not cover the target.
    EXPECT_EQ(m_device->Clear(D9_CLEAR_TARGET, 0, 1.0f, 0), INVALID);
    ASSERT_EQ(m_device->SetDepthStencilSurface(nullptr), OK);
    // With no depth surface bound there is nothing for a depth clear to act on, and it is refused.
    EXPECT_EQ(m_device->Clear(D9_CLEAR_ZBUFFER, 0, 1.0f, 0), INVALID);
    ASSERT_EQ(m_device->Clear(D9_CLEAR_TARGET, 0xFF336699, 1.0f, 0), OK);
    ID9Surface* depth = nullptr;
    // D16 has no stencil bits, so a clear that also asks for stencil is refused as a whole, while
    // the plain depth clear succeeds.
    ASSERT_EQ(m_device->CreateDepthStencilSurface(1024, 1024, D9_FMT_D16, 0, 0, 1, &depth), OK);
    ASSERT_EQ(m_device->SetDepthStencilSurface(depth), OK);
    EXPECT_EQ(m_device->Clear(D9_CLEAR_ZBUFFER | D9_CLEAR_STENCIL, 0, 1.0f, 0), INVALID);
    EXPECT_EQ(m_device->Clear(D9_CLEAR_ZBUFFER, 0, 1.0f, 0), OK);
    // A depth surface cannot serve as a colour target, and target 0 cannot be left empty, unlike
    // the depth slot cleared above.
    EXPECT_EQ(m_device->SetRenderTarget(0, depth), INVALID);
    EXPECT_EQ(m_device->SetRenderTarget(0, nullptr), INVALID);

    // Read back through a system-memory copy of the same size and format.
    ID9Surface* staging = nullptr;
    ASSERT_EQ(m_device->CreateOffscreenPlainSurface(1024, 1024, D9_FMT_X8R8G8B8, D9_POOL_SYSTEMMEM,
                                                    &staging),
              OK);
    ID9Surface* wrong = nullptr;
    ASSERT_EQ(
        m_device->CreateOffscreenPlainSurface(1024, 1024, D9_FMT_R5G6B5, D9_POOL_SYSTEMMEM, &wrong),
        OK);
    EXPECT_EQ(m_device->GetRenderTargetData(surface, wrong), INVALID);
    ASSERT_EQ(m_device->GetRenderTargetData(surface, staging), OK);
    D9LockedRect locked;
    ASSERT_EQ(staging->LockRect(&locked, nullptr, D9_LOCK_READONLY), OK);
    uint32_t pixel;
    // Picks the texel in row 5, column 9. The row step has to use the pitch, because a row may be
    // longer than 1024 x 4 bytes.
    memcpy(&pixel, static_cast<uint8_t*>(locked.bits) + 5 * locked.pitch + 4 * 9, 4);
    EXPECT_EQ(pixel, 0xFF336699u);
    ASSERT_EQ(staging->UnlockRect(), OK);

    ID9Surface* back = nullptr;
    ID9Surface* none = nullptr;
    // The swap chain has one back buffer, so index 0 is the valid one and 1 is refused.
    EXPECT_EQ(m_device->GetBackBuffer(0, 1, &none), INVALID);
    ASSERT_EQ(m_device->GetBackBuffer(0, 0, &back), OK);
    EXPECT_EQ(m_device->StretchRect(back, surface, D9_TEXF_NONE), INVALID); // sizes differ
    // Makes the back buffer the target again, so that the texture surface is no longer bound when
    // the references are dropped.
    ASSERT_EQ(m_device->SetRenderTarget(0, back), OK);
    back->Release();
    surface->Release();
    target->Release();
    depth->Release();
    staging->Release();
    wrong->Release();
}

// Takes a device from loss to recovery: first nothing but LOST, then NOTRESET once a reset is
// allowed, then OK after a reset that succeeds. The resources are chosen for their pools: the
// default-pool buffer has to go before the reset, while the managed texture stays through it.
TEST_F(D9CheckTest, LostDeviceCycle) {
    Open();
    ID9Texture* managed = nullptr;
    ASSERT_EQ(m_device->CreateTexture(8, 8, 1, 0, D9_FMT_A8R8G8B8, D9_POOL_MANAGED, &managed), OK);
    ID9VertexBuffer* vb = Vertices(4);
    // A value other than the default 4, so that the check after the reset can tell that the state
    // was restored.
    ASSERT_EQ(m_device->SetRenderState(D9_RS_ZFUNC, 8), OK);
    ASSERT_EQ(m_device->SetTexture(0, managed), OK);

    D9CheckLoseDevice(m_device);
    EXPECT_EQ(m_device->Present(), LOST);
    EXPECT_EQ(m_device->TestCooperativeLevel(), LOST);
    // A size other than the 800 x 600 used by Open shows later that the reset took on these
    // parameters. Until a reset is allowed, even valid parameters answer LOST.
    D9PresentParams p = Windowed(1024, 768);
    EXPECT_EQ(m_device->Reset(&p), LOST);
    // Drawing on a lost device is accepted and does nothing.
    ASSERT_EQ(m_device->BeginScene(), OK);
    EXPECT_EQ(m_device->Clear(D9_CLEAR_TARGET, 0, 1.0f, 0), OK);
    ASSERT_EQ(m_device->EndScene(), OK);

    D9CheckAllowReset(m_device);
    EXPECT_EQ(m_device->TestCooperativeLevel(), NOTRESET);
    // A default-pool buffer the caller still holds blocks the reset; so does a held back buffer.
    EXPECT_EQ(m_device->Reset(&p), INVALID);
    // The refused reset leaves the device where it was, so the caller can release what blocks it
    // and try again.
    EXPECT_EQ(m_device->TestCooperativeLevel(), NOTRESET);
    vb->Release();
    ID9Surface* back = nullptr;
    ASSERT_EQ(m_device->GetBackBuffer(0, 0, &back), OK);
    EXPECT_EQ(m_device->Reset(&p), INVALID);
    back->Release();
    ASSERT_EQ(m_device->Reset(&p), OK);
    EXPECT_EQ(m_device->TestCooperativeLevel(), OK);
    EXPECT_FALSE(D9CheckIsLost(m_device));
    // The reset brought every state back to its default and unbound everything.
    EXPECT_EQ(D9CheckRenderState(m_device, D9_RS_ZFUNC), 4u);
    EXPECT_EQ(D9CheckTexture(m_device, 0), nullptr);
    EXPECT_EQ(D9CheckPresentParams(m_device).backBufferWidth, 1024u);
    // The viewport follows the new back buffer size without being set.
    EXPECT_EQ(D9CheckViewport(m_device).height, 768u);
    // Managed resources survive.
    D9LockedRect locked;
    EXPECT_EQ(managed->LockRect(0, &locked, nullptr, 0), OK);
    EXPECT_EQ(managed->UnlockRect(0), OK);
    EXPECT_EQ(m_device->Present(), OK);
    managed->Release();
}

// Starts from a working device, where a reset that fails is enough to lose it.
// TestCooperativeLevel then answers NOTRESET straight away, so no D9CheckAllowReset is needed
// before trying again.
TEST_F(D9CheckTest, FailedResetLeavesTheDeviceWaitingForAReset) {
    Open();
    D9PresentParams p = Windowed(800, 600, D9_FMT_D16);
    D9CheckFailCall(D9_CALL_RESET, 1, D9Result(D9_ERR_OUTOFVIDEOMEMORY));
    EXPECT_EQ(m_device->Reset(&p), D9Result(D9_ERR_OUTOFVIDEOMEMORY));
    EXPECT_TRUE(D9CheckIsLost(m_device));
    EXPECT_EQ(m_device->TestCooperativeLevel(), NOTRESET);
    EXPECT_EQ(m_device->Present(), LOST);
    // A number that is no depth format. The reset is refused for its parameters, and the device
    // still accepts a corrected one afterwards.
    p.autoDepthStencilFormat = 12345;
    EXPECT_EQ(m_device->Reset(&p), INVALID);
    p.autoDepthStencilFormat = D9_FMT_D16;
    ASSERT_EQ(m_device->Reset(&p), OK);
    ID9Surface* depth = nullptr;
    ASSERT_EQ(m_device->GetDepthStencilSurface(&depth), OK);
    D9SurfaceDesc desc;
    ASSERT_EQ(depth->GetDesc(&desc), OK);
    // Open used D24S8, so finding D16 proves that the automatic depth surface was made anew from
    // the parameters of the successful reset.
    EXPECT_EQ(desc.format, uint32_t(D9_FMT_D16));
    depth->Release();
}

TEST_F(D9CheckTest, ScriptedFailuresHitTheNthCall) {
    Open();
    // The second argument is the first call to fail and the last one how many fail in a row.
    // Starting at 2 for 2 calls, the four creations below give OK, failure, failure, OK.
    D9CheckFailCall(D9_CALL_CREATE_TEXTURE, 2, D9Result(D9_ERR_OUTOFVIDEOMEMORY), 2);
    std::vector<D9Result> results;
    for (int i = 0; i < 4; i++) {
        ID9Texture* texture = nullptr;
        results.push_back(
            m_device->CreateTexture(8, 8, 1, 0, D9_FMT_A8R8G8B8, D9_POOL_MANAGED, &texture));
        EXPECT_EQ(texture != nullptr, results.back() == OK);
        if (texture) {
            texture->Release();
        }
    }
    const D9Result oom = D9Result(D9_ERR_OUTOFVIDEOMEMORY);
    EXPECT_EQ(results, (std::vector<D9Result>{OK, oom, oom, OK}));

    // A scripted device loss on the next present loses the device.
    D9CheckFailCall(D9_CALL_PRESENT, 1, LOST);
    EXPECT_EQ(m_device->Present(), LOST);
    EXPECT_TRUE(D9CheckIsLost(m_device));
    EXPECT_EQ(m_device->TestCooperativeLevel(), LOST);
    D9CheckAllowReset(m_device);
    D9PresentParams p = Windowed();
    EXPECT_EQ(m_device->Reset(&p), OK);

    // The scripted result comes before the usual checks. The same draw, with no scene or buffers,
    // first returns the driver error and then INVALID once the script is used up.
    D9CheckFailCall(D9_CALL_DRAW_INDEXED_PRIMITIVE, 1, D9Result(D9_ERR_DRIVERINTERNALERROR));
    EXPECT_EQ(m_device->DrawIndexedPrimitive(D9_PT_TRIANGLELIST, 0, 0, 3, 0, 1),
              D9Result(D9_ERR_DRIVERINTERNALERROR));
    EXPECT_EQ(m_device->DrawIndexedPrimitive(D9_PT_TRIANGLELIST, 0, 0, 3, 0, 1), INVALID);
}

TEST_F(D9CheckTest, CallLogReadsBackInOrder) {
    Open();
    // Drops what Open logged, so that the entries below start at index 0.
    D9CheckLogClear();
    ASSERT_EQ(m_device->SetRenderState(D9_RS_ZFUNC, 3), OK);
    // A refused call is logged too, with its result, and takes entry 1.
    EXPECT_EQ(m_device->SetSamplerState(20, 1, 1), INVALID);
    ID9Texture* texture = nullptr;
    ASSERT_EQ(m_device->CreateTexture(16, 8, 2, 0, D9_FMT_DXT5, D9_POOL_MANAGED, &texture), OK);
    // SetLOD returns the level set before, which is 0 on a new texture, so the new value is read
    // back separately.
    EXPECT_EQ(texture->SetLOD(1), 0u);
    EXPECT_EQ(D9CheckLod(texture), 1u);
    // Render state, sampler state, texture creation and SetLOD make four entries. The D9Check
    // functions that query state add none.
    ASSERT_EQ(D9CheckLogCount(), 4u);
    const D9CallRecord* r = D9CheckLogAt(0);
    EXPECT_EQ(r->call, uint32_t(D9_CALL_SET_RENDER_STATE));
    EXPECT_EQ(r->device, D9CheckDeviceSerial(m_device));
    EXPECT_EQ(r->args[0], uint32_t(D9_RS_ZFUNC));
    EXPECT_EQ(r->args[1], 3u);
    EXPECT_EQ(r->result, OK);
    r = D9CheckLogAt(1);
    EXPECT_EQ(r->call, uint32_t(D9_CALL_SET_SAMPLER_STATE));
    EXPECT_EQ(r->result, INVALID);
    r = D9CheckLogAt(2);
    EXPECT_EQ(r->call, uint32_t(D9_CALL_CREATE_TEXTURE));
    // The arguments are stored in call order, which puts the format, the fifth parameter of
    // CreateTexture, at index 4.
    EXPECT_EQ(r->args[4], uint32_t(D9_FMT_DXT5));
    EXPECT_STREQ(D9CallName(D9CheckLogAt(3)->call), "SetLOD");
    EXPECT_EQ(D9CheckLogAt(4), nullptr);
    EXPECT_EQ(D9CheckCallCount(D9_CALL_SET_RENDER_STATE), 1u);
    // Switching the log off stops new entries but not the per-call counters: the log stays at 4
    // while the count goes from 1 to 2.
    D9CheckLogEnable(false);
    ASSERT_EQ(m_device->SetRenderState(D9_RS_ZFUNC, 4), OK);
    EXPECT_EQ(D9CheckLogCount(), 4u);
    EXPECT_EQ(D9CheckCallCount(D9_CALL_SET_RENDER_STATE), 2u);
    texture->Release();
}

TEST_F(D9CheckTest, BoundObjectsOutliveTheirLastRelease) {
    Open();
    ID9Texture* texture = nullptr;
    ASSERT_EQ(m_device->CreateTexture(8, 8, 1, 0, D9_FMT_A8R8G8B8, D9_POOL_MANAGED, &texture), OK);
    // Taken while the texture exists, so the same count after its release shows that the binding
    // alone keeps it alive, and one less shows that unbinding destroyed it.
    const uint32_t live = D9CheckLiveObjects();
    ASSERT_EQ(m_device->SetTexture(3, texture), OK);
    // Returns 0 because the caller's references are gone; the device's hold on a bound texture is
    // not part of the count.
    EXPECT_EQ(texture->Release(), 0u);
    EXPECT_EQ(D9CheckLiveObjects(), live); // still bound
    ASSERT_EQ(m_device->SetTexture(3, nullptr), OK);
    EXPECT_EQ(D9CheckLiveObjects(), live - 1);
    // Releasing the device with resources left keeps it until they go.
    ID9VertexBuffer* vb = Vertices(4);
    m_device->Release();
    // Stops TearDown from releasing the device again. The vertex buffer still works at this point,
    // and its own release below lets the device go, which the live count in TearDown confirms.
    m_device = nullptr;
    void* data;
    EXPECT_EQ(vb->Lock(0, 0, &data, 0), OK);
    EXPECT_EQ(vb->Unlock(), OK);
    vb->Release();
}

// Binds textures of several kinds to one sampler. Flat and cube textures from the managed pool are
// accepted, and null unbinds; a system-memory texture and an object this device did not make are
// refused.
TEST_F(D9CheckTest, SamplersTakeOnlyThisDevicesDrawableTextures) {
    Open();
    ID9Texture* flat = nullptr;
    ID9Texture* staging = nullptr;
    ID9CubeTexture* cube = nullptr;
    ASSERT_EQ(m_device->CreateTexture(8, 8, 1, 0, D9_FMT_A8R8G8B8, D9_POOL_MANAGED, &flat), OK);
    ASSERT_EQ(m_device->CreateTexture(8, 8, 1, 0, D9_FMT_A8R8G8B8, D9_POOL_SYSTEMMEM, &staging),
              OK);
    ASSERT_EQ(m_device->CreateCubeTexture(8, 1, 0, D9_FMT_A8R8G8B8, D9_POOL_MANAGED, &cube), OK);
    d9test::ForeignTexture foreign;
    const struct {
        ID9BaseTexture* texture;
        D9Result result;
    } cases[] = {
        {flat, OK}, {cube, OK}, {staging, INVALID}, {&foreign, INVALID}, {nullptr, OK},
    };
    for (const auto& c : cases) {
        // A refused texture leaves the sampler as it was.
        ASSERT_EQ(m_device->SetTexture(1, flat), OK);
        EXPECT_EQ(m_device->SetTexture(1, c.texture), c.result) << c.texture;
        EXPECT_EQ(D9CheckTexture(m_device, 1), c.result == OK ? c.texture : flat) << c.texture;
    }
    flat->Release();
    staging->Release();
    cube->Release();
}

TEST_F(D9CheckTest, DefaultPoolRespectsVideoMemory) {
    // Limits the adapter to 1 MiB before the device is created.
    D9CheckGetAdapter(0)->videoMemory = 1 << 20;
    Open();
    ID9Surface* depth = nullptr;
    // A depth surface of 1024 x 1024 at 4 bytes needs 4 MiB and is refused. One of 256 x 256 takes
    // 256 KiB and fits.
    EXPECT_EQ(m_device->CreateDepthStencilSurface(1024, 1024, D9_FMT_D24S8, 0, 0, 1, &depth),
              D9Result(D9_ERR_OUTOFVIDEOMEMORY));
    ASSERT_EQ(m_device->CreateDepthStencilSurface(256, 256, D9_FMT_D24S8, 0, 0, 1, &depth), OK);
    ID9Texture* managed = nullptr; // managed textures do not count
    ASSERT_EQ(m_device->CreateTexture(1024, 1024, 1, 0, D9_FMT_A8R8G8B8, D9_POOL_MANAGED, &managed),
              OK);
    depth->Release();
    // At 512 x 512 x 4 bytes this is exactly 1 MiB. It fits only if the release above gave its 256
    // KiB back and the 4 MiB managed texture is not counted.
    ASSERT_EQ(m_device->CreateDepthStencilSurface(512, 512, D9_FMT_D24S8, 0, 0, 1, &depth), OK);
    depth->Release();
    managed->Release();
}

// StretchRect converts between colour render-target formats (an X8R8G8B8 back buffer copied
// into an ARGB texture gets opaque alpha); other format changes are refused.
TEST_F(D9CheckTest, StretchRectConvertsBetweenTargetFormats) {
    Open();
    // With no depth surface bound, the clears below depend on the colour target alone.
    ASSERT_EQ(m_device->SetDepthStencilSurface(nullptr), OK);
    // The expected pixels follow from keeping the top bits of each channel. For 0x80FF8000 in
    // R5G6B5, red 0xFF gives 31 << 11 = 0xF800 and green 0x80 gives 32 << 5 = 0x400, together
    // 0xFC00. In A1R5G5B5 alpha 0x80 sets the top bit: 0x8000 + 0x7C00 + 0x200 = 0xFE00. Alpha
    // 0x7F leaves that bit clear.
    const struct {
        uint32_t from;
        uint32_t clear;
        uint32_t to;
        D9Result result;
        uint32_t pixel;
    } cases[] = {
        {D9_FMT_X8R8G8B8, 0x00336699u, D9_FMT_A8R8G8B8, OK, 0xFF336699u},
        {D9_FMT_A8R8G8B8, 0x80FF8000u, D9_FMT_X8R8G8B8, OK, 0x80FF8000u},
        {D9_FMT_A8R8G8B8, 0x80FF8000u, D9_FMT_R5G6B5, OK, 0xFC00u},
        {D9_FMT_A8R8G8B8, 0x80FF8000u, D9_FMT_A1R5G5B5, OK, 0xFE00u},
        {D9_FMT_A8R8G8B8, 0x7FFF8000u, D9_FMT_X1R5G5B5, OK, 0x7E00u},
        {D9_FMT_X8R8G8B8, 0x00336699u, D9_FMT_R32F, INVALID, 0},
    };
    for (const auto& c : cases) {
        ID9Surface* from = nullptr;
        ID9Surface* to = nullptr;
        ID9Surface* staging = nullptr;
        ASSERT_EQ(m_device->CreateRenderTarget(16, 8, c.from, 0, 0, 0, &from), OK);
        ASSERT_EQ(m_device->CreateRenderTarget(16, 8, c.to, 0, 0, 0, &to), OK) << c.to;
        ASSERT_EQ(m_device->SetRenderTarget(0, from), OK);
        ASSERT_EQ(m_device->Clear(D9_CLEAR_TARGET, c.clear, 1.0f, 0), OK);
        EXPECT_EQ(m_device->StretchRect(from, to, D9_TEXF_NONE), c.result) << c.to;
        if (c.result == OK) {
            // The targets are created without being lockable, so the result is read through a
            // system-memory surface of the same format.
            ASSERT_EQ(
                m_device->CreateOffscreenPlainSurface(16, 8, c.to, D9_POOL_SYSTEMMEM, &staging),
                OK);
            ASSERT_EQ(m_device->GetRenderTargetData(to, staging), OK);
            D9LockedRect locked;
            ASSERT_EQ(staging->LockRect(&locked, nullptr, D9_LOCK_READONLY), OK);
            // Looks at the last texel, row 7 and column 15 of 16 x 8, which a copy that stops
            // short would miss. The texel size depends on the format: 2 or 4 bytes here.
            const uint8_t* last = static_cast<const uint8_t*>(locked.bits) + 7 * locked.pitch +
                                  15 * (D9FormatBits(c.to) / 8);
            // Starts at zero because the 16-bit formats fill just the low two bytes.
            uint32_t pixel = 0;
            memcpy(&pixel, last, D9FormatBits(c.to) / 8);
            EXPECT_EQ(pixel, c.pixel) << c.from << " -> " << c.to;
            ASSERT_EQ(staging->UnlockRect(), OK);
            staging->Release();
        }
        from->Release();
        to->Release();
    }
}

// A clear reaches every reader of the target's texels: a later lock, a lock already held, and a
// copy; each row's padding keeps what it held.
TEST_F(D9CheckTest, ClearsReachEveryReaderAndSpareThePadding) {
    Open();
    ASSERT_EQ(m_device->SetDepthStencilSurface(nullptr), OK);
    // The 16-bit row has its texels worked out by channel: 0x336699 becomes red 6, green 25 and
    // blue 19, so 0x3000 + 0x320 + 0x13 = 0x3333.
    const struct {
        uint32_t format;
        uint32_t first, second; // clear colours
        uint32_t firstTexel, secondTexel;
    } cases[] = {
        {D9_FMT_X8R8G8B8, 0xFF336699u, 0x80FF8000u, 0xFF336699u, 0x80FF8000u},
        {D9_FMT_R5G6B5, 0xFF336699u, 0x80FF8000u, 0x3333u, 0xFC00u},
    };
    // Small, odd sizes: a packed row is 52 bytes at 4 bytes a texel and 26 at 2, and the pitch is
    // required to be larger, so there is padding to check.
    constexpr uint32_t W = 13, H = 5;
    for (const auto& c : cases) {
        const uint32_t bytes = D9FormatBits(c.format) / 8;
        ID9Surface* target = nullptr;
        ID9Surface* copy = nullptr;
        ASSERT_EQ(m_device->CreateRenderTarget(W, H, c.format, 0, 0, 1, &target), OK);
        ASSERT_EQ(m_device->CreateRenderTarget(W, H, c.format, 0, 0, 1, &copy), OK);
        ASSERT_EQ(m_device->SetRenderTarget(0, target), OK);
        // Every texel of every row holds `texel`, every padding byte 0xA5.
        auto expect = [&](ID9Surface* surface, uint32_t texel) {
            D9LockedRect locked;
            ASSERT_EQ(surface->LockRect(&locked, nullptr, D9_LOCK_READONLY), OK);
            ASSERT_GT(uint32_t(locked.pitch), W * bytes);
            for (uint32_t y = 0; y < H; y++) {
                const uint8_t* row = static_cast<const uint8_t*>(locked.bits) + y * locked.pitch;
                for (uint32_t x = 0; x < W; x++) {
                    uint32_t value = 0;
                    memcpy(&value, row + x * bytes, bytes);
                    ASSERT_EQ(value, texel) << c.format << " at " << x << "," << y;
                }
                for (uint32_t i = W * bytes; i < uint32_t(locked.pitch); i++) {
                    ASSERT_EQ(row[i], 0xA5) << c.format << " padding " << i << " of row " << y;
                }
            }
            ASSERT_EQ(surface->UnlockRect(), OK);
        };
        for (ID9Surface* surface : {target, copy}) {
            D9LockedRect locked;
            ASSERT_EQ(surface->LockRect(&locked, nullptr, 0), OK);
            // Writes the marker over texels and padding alike. Afterwards the texels have to
            // change with the clears while the padding still reads 0xA5.
            memset(locked.bits, 0xA5, size_t(locked.pitch) * H);
            ASSERT_EQ(surface->UnlockRect(), OK);
        }
        // Two clears follow one another with no read between them, and the second must win.
        ASSERT_EQ(m_device->Clear(D9_CLEAR_TARGET, 0xFF000000u, 1.0f, 0), OK);
        ASSERT_EQ(m_device->Clear(D9_CLEAR_TARGET, c.first, 1.0f, 0), OK); // the last clear holds
        expect(target, c.firstTexel);

        // A clear while the caller holds the lock shows through the pointer it holds.
        D9LockedRect held;
        // The lock is taken before the clear and held across it. The new colour has to be visible
        // through that same pointer, without locking again.
        ASSERT_EQ(target->LockRect(&held, nullptr, 0), OK);
        ASSERT_EQ(m_device->Clear(D9_CLEAR_TARGET, c.second, 1.0f, 0), OK);
        uint32_t last = 0;
        // Reads the last texel, row 4 and column 12, so the clear must have reached the end of the
        // surface.
        memcpy(&last,
               static_cast<const uint8_t*>(held.bits) + (H - 1) * held.pitch + (W - 1) * bytes,
               bytes);
        EXPECT_EQ(last, c.secondTexel) << c.format;
        ASSERT_EQ(target->UnlockRect(), OK);

        // The copy is made between two clears with different colours. It must hold the first, so
        // the clear before it has to land before the copy and the one after it must not reach it.
        ASSERT_EQ(m_device->Clear(D9_CLEAR_TARGET, c.first, 1.0f, 0), OK);
        ASSERT_EQ(m_device->StretchRect(target, copy, D9_TEXF_NONE), OK);
        ASSERT_EQ(m_device->Clear(D9_CLEAR_TARGET, c.second, 1.0f, 0), OK);
        expect(copy, c.firstTexel);
        expect(target, c.secondTexel);

        ID9Surface* back = nullptr;
        // Puts the back buffer back as the target, so that the binding no longer keeps this
        // round's surface alive after its release.
        ASSERT_EQ(m_device->GetBackBuffer(0, 0, &back), OK);
        ASSERT_EQ(m_device->SetRenderTarget(0, back), OK);
        back->Release();
        target->Release();
        copy->Release();
    }
}

// Depth and stencil cleared apart over texels that differ, kept until the texels are read, land
// as each clear stored at once would have left them; a locked level takes a clear at once.
TEST(D9CheckLevel, ClearsKeptForLaterLandAsStoredAtOnce) {
    // One clear of a 32-bit texel: the bits in keep survive and value supplies the others. In
    // these cases value has no bits inside keep. For D24S8 the low 8 bits are stencil and the
    // upper 24 are depth.
    struct Step {
        uint32_t value, keep;
    };
    // Later clears may overwrite part of earlier ones. In the fourth case stencil 0x07, depth
    // 0xABCDEF and stencil 0x03 end as 0xABCDEF03. In the last, the whole clear wipes the first
    // stencil value and the depth clear leaves 0xABCDEF11.
    const std::vector<std::vector<Step>> cases = {
        {{0xFFFFFF00u, 0xFFu}},                                             // depth
        {{0x5Au, 0xFFFFFF00u}, {0x12345600u, 0xFFu}},                       // stencil, depth
        {{0xFFFFFF00u, 0}, {0x07u, 0xFFFFFF00u}},                           // both, stencil
        {{0x07u, 0xFFFFFF00u}, {0xABCDEF00u, 0xFFu}, {0x03u, 0xFFFFFF00u}}, // three apart
        {{0x07u, 0xFFFFFF00u}, {0x11111111u, 0}, {0xABCDEF00u, 0xFFu}},     // whole between
    };
    for (size_t i = 0; i < cases.size(); i++) {
        for (bool locked : {false, true}) {
            d9check::Level level = {};
            // Sets the pitch and the size of the store for a 5 x 3 level, which the code below
            // then fills by hand.
            d9check::LevelGeometry(D9_FMT_D24S8, 5, 3, &level);
            memset(level.store.data(), 0xA5, level.store.size());
            std::vector<uint8_t> expected;
            for (uint32_t y = 0; y < 3; y++) {
                for (uint32_t x = 0; x < 5; x++) {
                    // Gives the texels different values, starting with 0x11223344 at the top left.
                    // A clear that keeps some bits must then keep those of the texel itself, not
                    // one common value.
                    const uint32_t texel = 0x01020304u * (x + 1) ^ 0x10203040u * (y + 1);
                    memcpy(level.store.data() + y * level.pitch + 4 * x, &texel, 4);
                }
            }
            // Copies the store with its padding, so the comparisons below also catch a clear that
            // writes outside the texels.
            expected = level.store;
            level.locked = locked;
            for (const Step& step : cases[i]) {
                // The 4 is the texel size in bytes. The loops after it apply the same step to the
                // expected copy at once, as the reference to compare with.
                level.Fill(4, step.value, step.keep);
                for (uint32_t y = 0; y < 3; y++) {
                    for (uint32_t x = 0; x < 5; x++) {
                        uint32_t texel;
                        uint8_t* at = expected.data() + y * level.pitch + 4 * x;
                        memcpy(&texel, at, 4);
                        texel = (texel & step.keep) | step.value;
                        memcpy(at, &texel, 4);
                    }
                }
                // A locked level must be up to date after each Fill, since the holder of the lock
                // reads the store directly. An unlocked one may lag behind, so it is not compared
                // here.
                if (locked) {
                    EXPECT_EQ(level.store, expected) << "case " << i << ", locked";
                }
            }
            // Asking for the texels brings any clears still kept back into the store. After this
            // call the locked and unlocked runs must agree with the reference.
            level.Texels();
            EXPECT_EQ(level.store, expected) << "case " << i << (locked ? ", locked" : "");
        }
    }
}

// Copies differ from clears, which a lost device accepts without effect. The same StretchRect is
// run before the loss to show that the pair of surfaces is valid, so the LOST answers come from
// the device state alone. Size and format match the back buffer from Open for this reason.
TEST_F(D9CheckTest, CopiesOnALostDeviceAnswerDeviceLost) {
    Open();
    ID9Surface* back = nullptr;
    ASSERT_EQ(m_device->GetBackBuffer(0, 0, &back), OK);
    ID9Surface* copy = nullptr;
    ASSERT_EQ(m_device->CreateRenderTarget(800, 600, D9_FMT_X8R8G8B8, 0, 0, 0, &copy), OK);
    ID9Surface* staging = nullptr;
    ASSERT_EQ(m_device->CreateOffscreenPlainSurface(800, 600, D9_FMT_X8R8G8B8, D9_POOL_SYSTEMMEM,
                                                    &staging),
              OK);
    EXPECT_EQ(m_device->StretchRect(back, copy, D9_TEXF_NONE), OK);
    D9CheckLoseDevice(m_device);
    EXPECT_EQ(m_device->StretchRect(back, copy, D9_TEXF_NONE), LOST);
    EXPECT_EQ(m_device->GetRenderTargetData(copy, staging), LOST);
    back->Release();
    copy->Release();
    staging->Release();
}

// Does not use the fixture, as it needs an object left alive on purpose. EXPECT_DEATH runs the
// block in a child process, so neither the object nor the abort touches the test program itself.
// The first reset gives the count in the message a known start of zero.
TEST(D9CheckDeathTest, ObjectsLeftAtResetAreFatal) {
    D9CheckReset();
    EXPECT_DEATH(
        {
            D9Create();
            D9CheckReset();
        },
        "1 objects still live");
}

// Checks the size functions on their own, with no D3D object. Compressed formats count average
// bits per texel, so DXT1 has 4 and DXT3 has 8, and a format the function does not know gives 0.
TEST(D9FormatTest, SizesOfFormatsAndVertexFormats) {
    EXPECT_EQ(D9FormatBits(D9_FMT_R8G8B8), 24u);
    EXPECT_EQ(D9FormatBits(D9_FMT_V16U16), 32u);
    EXPECT_EQ(D9FormatBits(D9_FMT_A8P8), 16u);
    EXPECT_EQ(D9FormatBits(D9_FMT_DXT1), 4u);
    EXPECT_EQ(D9FormatBits(D9_FMT_DXT3), 8u);
    EXPECT_EQ(D9FormatBits(D9_FMT_D24S8), 32u);
    EXPECT_EQ(D9FormatBits(12345), 0u);
    // Position 12, one blend value 4, normal 12 and texture coordinates 8 make 36 bytes. The
    // last-beta flag changes the type of that blend value and adds no size.
    EXPECT_EQ(D9FvfSize(D9_FVF_XYZB1 | D9_FVF_LASTBETA_D3DCOLOR | D9_FVF_NORMAL | D9_FVF_TEX1),
              36u);
    // The transformed position takes four floats, so this is 16 + 4 + 8 = 28, and 20 without the
    // coordinates.
    EXPECT_EQ(D9FvfSize(D9_FVF_XYZRHW | D9_FVF_DIFFUSE | D9_FVF_TEX1), 28u);
    EXPECT_EQ(D9FvfSize(D9_FVF_XYZRHW | D9_FVF_DIFFUSE), 20u);
    // A size of 0 marks an FVF that describes no valid vertex: one with an unsupported bit, one
    // with the last-beta flag but no blend value, and one without a position.
    EXPECT_EQ(D9FvfSize(D9_FVF_XYZ | 0x40000), 0u);
    EXPECT_EQ(D9FvfSize(D9_FVF_XYZ | D9_FVF_LASTBETA_D3DCOLOR), 0u);
    EXPECT_EQ(D9FvfSize(D9_FVF_NORMAL), 0u);
}

} // namespace
