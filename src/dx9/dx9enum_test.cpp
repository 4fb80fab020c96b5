/*
 * Describes made-up adapters to a checking Direct3D platform and compares the records the survey
 * makes of them. A test edits the adapter behind Adapter() and then calls Desc(), which yields the
 * record for its current state. Where a loop needs a clean start it also unloads the binding and
 * resets the platform, since edits otherwise carry over from case to case. The video memory figure
 * lasts longer than a survey, and some expectations depend on that. The last tests cover the
 * binding's reference count and its result check.
 */
#include "dx9/dx9_test_util.h"

#include <cstring>
#include <string>

namespace {

using dxtest::Ver;

class DxEnumTest : public dxtest::DxTest {};

TEST_F(DxEnumTest, CompatFlagsFollowChipOsAndDriverRules) {
    // The os word holds the major version in its low byte and the minor in the next, so 0x0A04 is
    // 4.10 and 0x0105 is 5.1.
    struct Case {
        const char* name;
        uint32_t vendor, device;
        uint64_t driver;
        uint32_t os;
        uint32_t flags;
    };
    // All the results contain 0x1. In 0x10801 the other bits are 0x10000 and 0x800, which make the
    // survey drop vertex and pixel shaders. The driver rules stop just below their limit: build
    // 4071 is flagged and 4072 is not.
    const Case cases[] = {
        // Windows 98 loses both shader kinds whatever the chip.
        {"win98 intel", 0x8086, 0x9999, Ver(6, 14, 10, 0), 0x0A04, 0x10801},
        {"win95 unknown vendor", 0x1234, 0x1, Ver(6, 14, 10, 0), 0x0004, 0x10801},
        {"no rule applies", 0x1234, 0x1, Ver(6, 14, 10, 0), 0x0105, 0x1},
        {"nvidia on vista", 0x10DE, 0x0041, Ver(7, 15, 11, 0), 0x0006, 0x2001},
        {"nvidia old driver", 0x10DE, 0x0041, Ver(6, 13, 10, 4071), 0, 0x800001},
        {"nvidia at the rule's limit", 0x10DE, 0x0041, Ver(6, 13, 10, 4072), 0, 0x1},
        {"nvidia locked without flags", 0x10DE, 0x0041, Ver(5, 13, 1, 1240), 0,
         0x100 | 0x4000 | 0x800000 | 0x1},
        {"nvidia on win me", 0x10DE, 0x0041, Ver(6, 14, 10, 0), 0x5A04, 0x10803},
        {"ati flagged driver", 0x1002, 0x9999, Ver(4, 14, 10, 100), 0, 0x400001},
        {"ati driver at the limit", 0x1002, 0x9999, Ver(4, 14, 10, 9137), 0, 0x1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Set before Desc(), because the flags are worked out during the survey.
        DxCompatSetOsVersion(c.os);
        Adapter()->identifier.vendorId = c.vendor;
        Adapter()->identifier.deviceId = c.device;
        Adapter()->identifier.driverVersion = c.driver;
        DxDeviceDesc d = Desc();
        EXPECT_EQ(d.compatFlags, c.flags);
        EXPECT_EQ(d.vendorId, c.vendor);
        EXPECT_EQ(d.deviceId, c.device);
    }
}

TEST_F(DxEnumTest, OsClassesByVersionWord) {
    // Versions 4.0, 4.10, 4.90, 5.0, 5.1 and 6.0 map to classes 1 to 6 in that order. A version
    // outside the list, such as 6.1, falls to 0, as does an empty word.
    EXPECT_EQ(DxCompatOsClass(0x0004), 1u);
    EXPECT_EQ(DxCompatOsClass(0x0A04), 2u);
    EXPECT_EQ(DxCompatOsClass(0x5A04), 3u);
    EXPECT_EQ(DxCompatOsClass(0x0005), 4u);
    EXPECT_EQ(DxCompatOsClass(0x0105), 5u);
    EXPECT_EQ(DxCompatOsClass(0x0006), 6u);
    EXPECT_EQ(DxCompatOsClass(0x0106), 0u);
    EXPECT_EQ(DxCompatOsClass(0), 0u);
}

TEST_F(DxEnumTest, VendorNameAndChipLevels) {
    DxDeviceDesc d = Desc();
    EXPECT_EQ(std::u16string(d.vendorName), u"nvidia");
    EXPECT_EQ(d.chipLevelA, 2u);
    EXPECT_EQ(d.chipLevelB, 2u);
    Adapter()->identifier.vendorId = 0x8086;
    Adapter()->identifier.deviceId = 0x1132; // a chip with its own levels
    d = Desc();
    EXPECT_EQ(std::u16string(d.vendorName), u"intel");
    EXPECT_EQ(d.chipLevelA, 0u);
    EXPECT_EQ(d.chipLevelB, 0u);
    // Bit 0x8000000 would set the memory to 16 MB, but only when the figure is first taken, and
    // the first Desc() above has already done that.
    EXPECT_EQ(d.compatFlags, 0x8000001u);
    EXPECT_EQ(d.videoMemory, 0u);            // the figure was taken before, for the process
    Adapter()->identifier.vendorId = 0x5333; // a vendor class without a name
    d = Desc();
    // A vendor without a name leaves an empty string, not the name from the survey before.
    EXPECT_EQ(d.vendorName[0], 0);
}

TEST_F(DxEnumTest, DefaultAdapterRecord) {
    DxDeviceDesc d = Desc();
    EXPECT_EQ(d.adapterOrdinal, 0u);
    EXPECT_EQ(d.deviceType, uint32_t(D9_DEVTYPE_HAL));
    // In terms of the header's bits: the low byte 0xFF runs from cube filtering to hardware
    // rasterisation, 0x500 is hardware transform with 2 samples, 0xD000 is 4 samples, odd texture
    // sizes and pixel shaders 1.1, 0x10000 is pixel shaders 1.4, 0xC00000 is vertex shaders with
    // constants, and 0x2000000 is always there.
    EXPECT_EQ(d.caps, 0x2C1D5FFu);
    EXPECT_EQ(d.userClipPlanes, 6u);
    EXPECT_EQ(d.vsConstants, 256u);
    EXPECT_EQ(d.vsConstantsMax, 128u);
    EXPECT_EQ(d.nonMaskable, 0u);
    EXPECT_EQ(d.pixelShaderVersion, D9PsVersion(1, 4));
    EXPECT_EQ(d.vertexShaderVersion, D9VsVersion(1, 1));
    EXPECT_EQ(d.textureStages, 8u);
    EXPECT_EQ(d.compatFlags, 0x1u);
}

TEST_F(DxEnumTest, CapabilityWordRules) {
    // Only the bits named in set and clear are checked, so a case says nothing about the rest of
    // the word.
    struct Case {
        const char* name;
        void (*edit)(D9CheckAdapter*);
        uint32_t set, clear;
        uint32_t vsConstants;
    };
    const Case cases[] = {
        {"80 constants record 96", [](D9CheckAdapter* a) { a->caps.maxVertexShaderConst = 80; },
         DX_CAP_VS_11 | DX_CAP_VS_CONSTANTS, 0, 96},
        {"1024 constants record 256",
         [](D9CheckAdapter* a) { a->caps.maxVertexShaderConst = 1024; }, DX_CAP_VS_11, 0, 256},
        {"vertex shaders need pixel shaders 1.1",
         [](D9CheckAdapter* a) { a->caps.pixelShaderVersion = 0; }, 0,
         DX_CAP_VS_11 | DX_CAP_VS_CONSTANTS | DX_CAP_PS_11 | DX_CAP_PS_14, 0},
        {"anisotropy 8", [](D9CheckAdapter* a) { a->caps.maxAnisotropy = 8; },
         DX_CAP_ANISOTROPY_4 | DX_CAP_ANISOTROPY_8, DX_CAP_ANISOTROPY_16, 256},
        {"power-of-two textures only",
         [](D9CheckAdapter* a) { a->caps.textureCaps = D9_PTEXTURECAPS_POW2; }, 0, DX_CAP_NONPOW2,
         256},
        {"ps 2.0", [](D9CheckAdapter* a) { a->caps.pixelShaderVersion = D9PsVersion(2, 0); },
         DX_CAP_PS_11 | DX_CAP_PS_14 | DX_CAP_PS_20, 0, 256},
        {"ati chip without anisotropy",
         [](D9CheckAdapter* a) {
             // The capabilities stay as they were and still offer anisotropy, so it is the
             // compatibility flags of this chip that remove the three bits.
             a->identifier.vendorId = 0x1002;
             a->identifier.deviceId = 0x5144;
         },
         0, DX_CAP_ANISOTROPY_4 | DX_CAP_ANISOTROPY_8 | DX_CAP_ANISOTROPY_16, 256},
        {"software vertex shaders",
         [](D9CheckAdapter* a) {
             // The device reports neither vertex shaders nor hardware transform, yet both bits are
             // expected: the flags of this chip make the survey grant them.
             a->identifier.vendorId = 0x8086;
             a->identifier.deviceId = 0x2572;
             a->caps.vertexShaderVersion = 0;
             a->caps.devCaps &= ~D9_DEVCAPS_HWTRANSFORMANDLIGHT;
         },
         DX_CAP_VS_11 | DX_CAP_HW_TNL | DX_CAP_VS_CONSTANTS, 0, 256},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Back to the default adapter first, so that the edits of different cases don't add up.
        D9CheckReset();
        c.edit(Adapter());
        DxDeviceDesc d = Desc();
        EXPECT_EQ(d.caps & c.set, c.set);
        EXPECT_EQ(d.caps & c.clear, 0u);
        EXPECT_EQ(d.vsConstants, c.vsConstants);
        // Follows from the case's own figure: 128 goes with vertex shaders, 0 without them.
        EXPECT_EQ(d.vsConstantsMax, c.vsConstants ? 128u : 0u);
        DxBindUnload();
    }
}

TEST_F(DxEnumTest, MultisampleLevels) {
    // 2x works: non-maskable levels are never asked for.
    D9CheckLogClear();
    DxDeviceDesc d = Desc();
    // The mask covers the four antialiasing bits; 0x1400 is the first and third, for 2 and 4
    // samples.
    EXPECT_EQ(d.caps & 0x3C00u, 0x1400u);
    for (uint32_t i = 0; i < D9CheckLogCount(); ++i) {
        const D9CallRecord* r = D9CheckLogAt(i);
        if (r->call == D9_CALL_CHECK_MULTISAMPLE) {
            // Argument 4 is the sample type the survey asked for.
            EXPECT_NE(r->args[4], uint32_t(D9_MULTISAMPLE_NONMASKABLE));
        }
    }
    // The bits leave out 0x2000, which the 8-sample level adds in all cases; quality3 is the table
    // entry for level 3. The row with 0 levels takes the first branch in the loop.
    struct Case {
        uint32_t vendor;
        uint32_t levels;
        uint32_t bits;
        uint32_t quality3;
    };
    const Case cases[] = {{0x10DE, 2, 0x1C00, 2},
                          {0x10DE, 1, 0x0C00, 2},
                          {0x1002, 1, 0x1400, 1},
                          {0x1002, 0, 0x0400, 1}};
    for (const Case& c : cases) {
        // Packs vendor and levels into one number, with the levels as last digit: 0x10DE is 4318,
        // so two levels show as 43182.
        SCOPED_TRACE(c.vendor * 10 + c.levels);
        DxBindUnload();
        D9CheckReset();
        Adapter()->identifier.vendorId = c.vendor;
        Adapter()->identifier.deviceId = 0x9999;
        // Bit n stands for n samples. With 2, 3 and 4 refused, the survey goes on to ask for
        // non-maskable levels.
        Adapter()->multiSampleMask = 1u << 8; // 8 samples only
        Adapter()->nonMaskableLevels = c.levels;
        d = Desc();
        if (c.levels == 0) {
            // No non-maskable levels: only the 8-sample level.
            EXPECT_EQ(d.caps & 0x3C00u, 0x2000u);
            EXPECT_EQ(d.nonMaskable, 0u);
        } else {
            EXPECT_EQ(d.caps & 0x3C00u, c.bits | 0x2000u);
            EXPECT_EQ(d.nonMaskable, 1u);
            ASSERT_NE(d.qualityTable, nullptr);
            EXPECT_EQ(d.qualityTable[3], c.quality3);
        }
        DxBindUnload();
    }
}

TEST_F(DxEnumTest, AdaptersWithoutHardwareRasterisationAreLeftOut) {
    // The first adapter loses the one capability the survey insists on, while the second keeps the
    // defaults.
    Adapter()->caps.devCaps &= ~D9_DEVCAPS_HWRASTERIZATION;
    D9CheckAdapter second;
    D9CheckDefaultAdapter(&second);
    second.identifier.vendorId = 0x1002;
    D9CheckAddAdapter(&second);
    // Getting the binding loads it, and that runs the survey over both adapters.
    ASSERT_NE(DxBindGet(), nullptr);
    EXPECT_EQ(DxEnumCount(), 1u);
    DxDeviceDesc d;
    ASSERT_TRUE(DxEnumGetAdapter(0, &d));
    EXPECT_EQ(d.adapterOrdinal, 1u); // the list index differs from the ordinal
    EXPECT_EQ(d.vendorId, 0x1002u);
    // Ordinal 1 exists, but the list has one entry, so index 1 is past its end.
    EXPECT_FALSE(DxEnumGetAdapter(1, &d));
}

TEST_F(DxEnumTest, VideoMemory) {
    EXPECT_EQ(DxDiagParseMemory("256.0 MB"), 256u << 20);
    // The prefix selects base 16, so the text means 64 and not 0.
    EXPECT_EQ(DxDiagParseMemory("0x40 MB"), 64u << 20);
    EXPECT_EQ(DxDiagParseMemory("n/a"), 0u);
    EXPECT_EQ(DxDiagParseMemory("99999 MB"), 0u); // no figure beyond 32 bits
    DxDiagSetProbe([](char* text, unsigned chars) {
        snprintf(text, chars, "%s", "128.0 MB");
        return true;
    });
    EXPECT_EQ(Desc().videoMemory, 128u << 20);
    // Computed once per process: a changed answer is not seen.
    DxDiagSetProbe([](char* text, unsigned chars) {
        snprintf(text, chars, "%s", "512 MB");
        return true;
    });
    EXPECT_EQ(Desc().videoMemory, 128u << 20);
    // Without this the 128 MB would stay. Afterwards the chip's flag decides, and the probe's 512
    // MB is not used.
    DxEnumResetVideoMemory();
    Adapter()->identifier.vendorId = 0x8086;
    Adapter()->identifier.deviceId = 0x2572; // taken as 64 MB
    EXPECT_EQ(Desc().videoMemory, 64u << 20);
}

TEST_F(DxEnumTest, BindingCountsReferences) {
    EXPECT_EQ(DxBindAddRef(), 1u);
    // The result tells whether the platform is there, not the count: it is 1 again while the count
    // goes to 2.
    EXPECT_EQ(DxBindAddRef(), 1u);
    EXPECT_EQ(DxBindRefCount(), 2u);
    DxBindRelease();
    EXPECT_GT(D9CheckLiveObjects(), 0u);
    // The last release frees the Direct3D objects and empties the adapter list with them.
    DxBindRelease();
    EXPECT_EQ(D9CheckLiveObjects(), 0u);
    EXPECT_EQ(DxEnumCount(), 0u);
    // Without the platform the reference still counts.
    D9CheckSetAvailable(false);
    EXPECT_EQ(DxBindAddRef(), 0u);
    EXPECT_EQ(DxBindRefCount(), 1u);
    EXPECT_EQ(DxBindGet(), nullptr);
    // The failed call was counted, so it has to be paired with a release like any other.
    DxBindRelease();
}

TEST_F(DxEnumTest, CheckResultNamesTheResult) {
    DxCheckResult(D9_OK, __FILE__, __LINE__);
    // Runs in a child process, so the test itself lives on. The pattern is a regular expression,
    // hence the escaped brackets.
    EXPECT_DEATH(DxCheckResult(D9Result(D9_ERR_INVALIDCALL), __FILE__, __LINE__),
                 "!FAILED\\(result\\), result = 0x8876086c");
    // The count is 0 here, and a release beyond that has to stop at the assertion.
    EXPECT_DEATH(DxBindRelease(), "m_refCount");
}

} // namespace
