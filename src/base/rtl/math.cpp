#include "base/rtl/math.h"

#include <cmath>

namespace math_detail {

// Mantissas of 2 / (1 + (i + 0.5) / 256): the reciprocal at the middle of each of the 256
// intervals of the top 8 mantissa bits.
// clang-format off
const uint32_t MATH_RECIP_TABLE[256] = {
    0x7F8040, 0x7E823D, 0x7D8631, 0x7C8C16, 0x7B93E6, 0x7A9D9D, 0x79A934, 0x78B6A6,
    0x77C5EE, 0x76D705, 0x75E9E8, 0x74FE91, 0x7414FA, 0x732D1F, 0x7246FB, 0x716289,
    0x707FC4, 0x6F9EA8, 0x6EBF2F, 0x6DE156, 0x6D0518, 0x6C2A70, 0x6B515A, 0x6A79D1,
    0x69A3D2, 0x68CF59, 0x67FC60, 0x672AE4, 0x665AE2, 0x658C54, 0x64BF38, 0x63F389,
    0x632943, 0x626063, 0x6198E5, 0x60D2C6, 0x600E01, 0x5F4A93, 0x5E887A, 0x5DC7B0,
    0x5D0834, 0x5C4A01, 0x5B8D14, 0x5AD16A, 0x5A1700, 0x595DD3, 0x58A5DF, 0x57EF21,
    0x573997, 0x56853D, 0x55D210, 0x55200D, 0x546F32, 0x53BF7C, 0x5310E7, 0x526371,
    0x51B717, 0x510BD7, 0x5061AE, 0x4FB899, 0x4F1095, 0x4E69A0, 0x4DC3B8, 0x4D1ED9,
    0x4C7B02, 0x4BD830, 0x4B3660, 0x4A9590, 0x49F5BF, 0x4956E8, 0x48B90B, 0x481C24,
    0x478032, 0x46E532, 0x464B22, 0x45B201, 0x4519CB, 0x44827F, 0x43EC1A, 0x43569B,
    0x42C1FF, 0x422E45, 0x419B6A, 0x41096D, 0x40784B, 0x3FE803, 0x3F5892, 0x3EC9F8,
    0x3E3C31, 0x3DAF3C, 0x3D2318, 0x3C97C2, 0x3C0D39, 0x3B837B, 0x3AFA86, 0x3A7258,
    0x39EAF0, 0x39644D, 0x38DE6C, 0x38594B, 0x37D4EA, 0x375147, 0x36CE5F, 0x364C32,
    0x35CABE, 0x354A01, 0x34C9FA, 0x344AA7, 0x33CC07, 0x334E19, 0x32D0DA, 0x32544A,
    0x31D867, 0x315D2F, 0x30E2A2, 0x3068BE, 0x2FEF82, 0x2F76EB, 0x2EFEFA, 0x2E87AB,
    0x2E1100, 0x2D9AF5, 0x2D258A, 0x2CB0BD, 0x2C3C8D, 0x2BC8FA, 0x2B5601, 0x2AE3A1,
    0x2A71DA, 0x2A00AA, 0x299010, 0x29200B, 0x28B099, 0x2841BA, 0x27D36C, 0x2765AE,
    0x26F880, 0x268BDF, 0x261FCC, 0x25B445, 0x254948, 0x24DED5, 0x2474EB, 0x240B89,
    0x23A2AD, 0x233A57, 0x22D286, 0x226B39, 0x22046E, 0x219E25, 0x21385D, 0x20D315,
    0x206E4C, 0x200A01, 0x1FA633, 0x1F42E1, 0x1EE00A, 0x1E7DAE, 0x1E1BCB, 0x1DBA61,
    0x1D596E, 0x1CF8F3, 0x1C98ED, 0x1C395D, 0x1BDA41, 0x1B7B99, 0x1B1D63, 0x1ABF9F,
    0x1A624D, 0x1A056A, 0x19A8F7, 0x194CF3, 0x18F15D, 0x189634, 0x183B77, 0x17E126,
    0x178740, 0x172DC4, 0x16D4B2, 0x167C08, 0x1623C7, 0x15CBEC, 0x157478, 0x151D6A,
    0x14C6C2, 0x14707D, 0x141A9D, 0x13C51F, 0x137005, 0x131B4C, 0x12C6F4, 0x1272FC,
    0x121F65, 0x11CC2C, 0x117953, 0x1126D7, 0x10D4B8, 0x1082F7, 0x103191, 0x0FE087,
    0x0F8FD8, 0x0F3F83, 0x0EEF87, 0x0E9FE5, 0x0E509C, 0x0E01AA, 0x0DB310, 0x0D64CC,
    0x0D16DF, 0x0CC948, 0x0C7C05, 0x0C2F18, 0x0BE27E, 0x0B9638, 0x0B4A45, 0x0AFEA5,
    0x0AB356, 0x0A6859, 0x0A1DAC, 0x09D350, 0x098944, 0x093F88, 0x08F61A, 0x08ACFB,
    0x08642A, 0x081BA6, 0x07D36F, 0x078B84, 0x0743E6, 0x06FC93, 0x06B58B, 0x066ECD,
    0x06285A, 0x05E231, 0x059C50, 0x0556B9, 0x05116A, 0x04CC63, 0x0487A3, 0x04432A,
    0x03FEF8, 0x03BB0C, 0x037766, 0x033405, 0x02F0E9, 0x02AE12, 0x026B7F, 0x02292F,
    0x01E723, 0x01A559, 0x0163D3, 0x01228E, 0x00E18B, 0x00A0C9, 0x006048, 0x002008,
};
// clang-format on

// Indexed by the lowest exponent bit and the top 7 mantissa bits. For the largest float x of
// each interval of [0.5, 2), the bits of 1 / sqrt(x) and of sqrt(x) less 0x3F000000, so that
// one exponent step of the input is a half step of the result.
// clang-format off
const uint32_t MATH_RECIP_SQRT_TABLE[256] = {
    0xB450FD, 0xB39F1A, 0xB2EF42, 0xB2416A, 0xB1958A, 0xB0EB96, 0xB04387, 0xAF9D54,
    0xAEF8F3, 0xAE565C, 0xADB588, 0xAD166D, 0xAC7904, 0xABDD46, 0xAB432B, 0xAAAAAB,
    0xAA13C0, 0xA97E63, 0xA8EA8C, 0xA85836, 0xA7C759, 0xA737F0, 0xA6A9F4, 0xA61D60,
    0xA5922D, 0xA50855, 0xA47FD4, 0xA3F8A3, 0xA372BD, 0xA2EE1E, 0xA26ABF, 0xA1E89C,
    0xA167AF, 0xA0E7F5, 0xA06968, 0x9FEC04, 0x9F6FC4, 0x9EF4A4, 0x9E7AA0, 0x9E01B3,
    0x9D89D9, 0x9D130E, 0x9C9D4F, 0x9C2896, 0x9BB4E1, 0x9B422C, 0x9AD073, 0x9A5FB2,
    0x99EFE7, 0x99810C, 0x991320, 0x98A61F, 0x983A06, 0x97CED0, 0x97647C, 0x96FB07,
    0x96926C, 0x962AAA, 0x95C3BD, 0x955DA2, 0x94F858, 0x9493DA, 0x943026, 0x93CD3B,
    0x936B14, 0x9309B0, 0x92A90C, 0x924925, 0x91E9FA, 0x918B87, 0x912DCB, 0x90D0C3,
    0x90746D, 0x9018C7, 0x8FBDCE, 0x8F6381, 0x8F09DD, 0x8EB0E1, 0x8E5889, 0x8E00D5,
    0x8DA9C3, 0x8D534F, 0x8CFD7A, 0x8CA840, 0x8C53A0, 0x8BFF97, 0x8BAC25, 0x8B5948,
    0x8B06FD, 0x8AB544, 0x8A641A, 0x8A137E, 0x89C36E, 0x8973E8, 0x8924EC, 0x88D677,
    0x888889, 0x883B1F, 0x87EE38, 0x87A1D2, 0x8755ED, 0x870A87, 0x86BF9E, 0x867532,
    0x862B40, 0x85E1C8, 0x8598C7, 0x85503E, 0x85082B, 0x84C08B, 0x84795F, 0x8432A5,
    0x83EC5C, 0x83A683, 0x836118, 0x831C1A, 0x82D788, 0x829362, 0x824FA6, 0x820C53,
    0x81C967, 0x8186E3, 0x8144C4, 0x81030A, 0x80C1B5, 0x8080C2, 0x804030, 0x800000,
    0x7F017F, 0x7E05ED, 0x7D0D3F, 0x7C1765, 0x7B2453, 0x7A33FA, 0x79464F, 0x785B43,
    0x7772CC, 0x768CDD, 0x75A96A, 0x74C868, 0x73E9CC, 0x730D8B, 0x72339A, 0x715BF0,
    0x708682, 0x6FB346, 0x6EE233, 0x6E133F, 0x6D4661, 0x6C7B91, 0x6BB2C6, 0x6AEBF6,
    0x6A271A, 0x69642A, 0x68A31E, 0x67E3EE, 0x672692, 0x666B03, 0x65B13A, 0x64F92F,
    0x6442DC, 0x638E3A, 0x62DB42, 0x6229ED, 0x617A36, 0x60CC16, 0x601F87, 0x5F7483,
    0x5ECB05, 0x5E2305, 0x5D7C80, 0x5CD76E, 0x5C33CC, 0x5B9193, 0x5AF0BF, 0x5A514A,
    0x59B330, 0x59166B, 0x587AF7, 0x57E0CF, 0x5747EF, 0x56B051, 0x5619F3, 0x5584CE,
    0x54F0DF, 0x545E23, 0x53CC94, 0x533C2E, 0x52ACEF, 0x521ED1, 0x5191D1, 0x5105EC,
    0x507B1E, 0x4FF162, 0x4F68B6, 0x4EE116, 0x4E5A7F, 0x4DD4EE, 0x4D505E, 0x4CCCCD,
    0x4C4A38, 0x4BC89C, 0x4B47F4, 0x4AC840, 0x4A497B, 0x49CBA2, 0x494EB3, 0x48D2AC,
    0x485788, 0x47DD46, 0x4763E2, 0x46EB5B, 0x4673AD, 0x45FCD6, 0x4586D4, 0x4511A3,
    0x449D43, 0x4429AF, 0x43B6E7, 0x4344E7, 0x42D3AD, 0x426337, 0x41F384, 0x418490,
    0x411659, 0x40A8DE, 0x403C1D, 0x3FD012, 0x3F64BE, 0x3EFA1C, 0x3E902C, 0x3E26EC,
    0x3DBE59, 0x3D5672, 0x3CEF35, 0x3C88A0, 0x3C22B1, 0x3BBD67, 0x3B58C0, 0x3AF4BB,
    0x3A9154, 0x3A2E8C, 0x39CC60, 0x396ACF, 0x3909D6, 0x38A975, 0x3849AB, 0x37EA74,
    0x378BD1, 0x372DBF, 0x36D03D, 0x36734A, 0x3616E4, 0x35BB0A, 0x355FBA, 0x3504F4,
};
// clang-format on

// clang-format off
const uint32_t MATH_SQRT_TABLE[256] = {
    0x35B99D, 0x366D95, 0x3720DC, 0x37D374, 0x388560, 0x3936A0, 0x39E737, 0x3A9728,
    0x3B4673, 0x3BF51A, 0x3CA320, 0x3D5086, 0x3DFD4D, 0x3EA978, 0x3F5509, 0x3FFFFF,
    0x40AA5E, 0x415427, 0x41FD5C, 0x42A5FD, 0x434E0D, 0x43F58C, 0x449C7D, 0x4542E1,
    0x45E8B8, 0x468E05, 0x4732C9, 0x47D705, 0x487ABB, 0x491DEB, 0x49C098, 0x4A62C1,
    0x4B0469, 0x4BA591, 0x4C463A, 0x4CE664, 0x4D8612, 0x4E2544, 0x4EC3FC, 0x4F623A,
    0x4FFFFF, 0x509D4E, 0x513A26, 0x51D689, 0x527277, 0x530DF3, 0x53A8FC, 0x544394,
    0x54DDBC, 0x557774, 0x5610BE, 0x56A99B, 0x57420B, 0x57DA0F, 0x5871A9, 0x5908D8,
    0x599F9F, 0x5A35FD, 0x5ACBF5, 0x5B6185, 0x5BF6B0, 0x5C8B76, 0x5D1FD8, 0x5DB3D7,
    0x5E4773, 0x5EDAAD, 0x5F6D86, 0x5FFFFF, 0x609219, 0x6123D4, 0x61B530, 0x62462F,
    0x62D6D2, 0x636719, 0x63F704, 0x648694, 0x6515CB, 0x65A4A8, 0x66332D, 0x66C15A,
    0x674F2F, 0x67DCAD, 0x6869D6, 0x68F6A8, 0x698326, 0x6A0F50, 0x6A9B26, 0x6B26A8,
    0x6BB1D8, 0x6C3CB7, 0x6CC743, 0x6D517F, 0x6DDB6A, 0x6E6506, 0x6EEE52, 0x6F7750,
    0x6FFFFF, 0x708861, 0x711076, 0x71983E, 0x721FBA, 0x72A6EA, 0x732DCF, 0x73B469,
    0x743AB9, 0x74C0C0, 0x75467D, 0x75CBF2, 0x76511E, 0x76D602, 0x775A9F, 0x77DEF5,
    0x786304, 0x78E6CE, 0x796A52, 0x79ED90, 0x7A708A, 0x7AF33F, 0x7B75B1, 0x7BF7DF,
    0x7C79CA, 0x7CFB72, 0x7D7CD8, 0x7DFDFB, 0x7E7EDE, 0x7EFF7F, 0x7F7FDF, 0x7FFFFF,
    0x807FC0, 0x80FF01, 0x817DC6, 0x81FC0F, 0x8279DE, 0x82F734, 0x837412, 0x83F07B,
    0x846C6E, 0x84E7EE, 0x8562FB, 0x85DD98, 0x8657C4, 0x86D182, 0x874AD2, 0x87C3B6,
    0x883C2E, 0x88B43D, 0x892BE2, 0x89A31F, 0x8A19F6, 0x8A9066, 0x8B0672, 0x8B7C19,
    0x8BF15E, 0x8C6641, 0x8CDAC2, 0x8D4EE4, 0x8DC2A7, 0x8E360B, 0x8EA912, 0x8F1BBC,
    0x8F8E0B, 0x900000, 0x90719A, 0x90E2DB, 0x9153C4, 0x91C456, 0x923490, 0x92A475,
    0x931405, 0x938341, 0x93F228, 0x9460BD, 0x94CF00, 0x953CF1, 0x95AA92, 0x9617E2,
    0x9684E3, 0x96F196, 0x975DFA, 0x97CA11, 0x9835DB, 0x98A159, 0x990C8C, 0x997773,
    0x99E211, 0x9A4C64, 0x9AB66F, 0x9B2031, 0x9B89AB, 0x9BF2DE, 0x9C5BCA, 0x9CC470,
    0x9D2CD0, 0x9D94EC, 0x9DFCC2, 0x9E6454, 0x9ECBA3, 0x9F32AF, 0x9F9978, 0xA00000,
    0xA06645, 0xA0CC4A, 0xA1320E, 0xA19792, 0xA1FCD6, 0xA261DC, 0xA2C6A2, 0xA32B2B,
    0xA38F75, 0xA3F382, 0xA45753, 0xA4BAE6, 0xA51E3E, 0xA5815A, 0xA5E43B, 0xA646E1,
    0xA6A94D, 0xA70B7E, 0xA76D77, 0xA7CF35, 0xA830BC, 0xA89209, 0xA8F31F, 0xA953FD,
    0xA9B4A4, 0xAA1513, 0xAA754D, 0xAAD550, 0xAB351D, 0xAB94B4, 0xABF417, 0xAC5345,
    0xACB23E, 0xAD1103, 0xAD6F95, 0xADCDF3, 0xAE2C1D, 0xAE8A15, 0xAEE7DB, 0xAF456E,
    0xAFA2D0, 0xB00000, 0xB05CFE, 0xB0B9CC, 0xB11669, 0xB172D6, 0xB1CF13, 0xB22B20,
    0xB286FD, 0xB2E2AC, 0xB33E2B, 0xB3997C, 0xB3F49F, 0xB44F93, 0xB4AA5A, 0xB504F3,
};
// clang-format on

} // namespace math_detail

unsigned MathBitCount(uint32_t x) {
    // Counts per 3-bit group, then per 6-bit group, then sums the groups.
    x = x - ((x >> 1) & 0x5B6DB6DB) - ((x >> 2) & 0x09249249);
    x = (x + (x >> 3)) & 0xC71C71C7;
    x = x + (x >> 6);
    return (x + (x >> 12) + (x >> 24)) & 0x3F;
}

uint32_t MathNextMultiplePow2(uint32_t value, uint32_t multiple) {
    ASSERT(multiple);
    ASSERT(MathIsPow2(multiple));
    return (value + multiple - 1) & ~(multiple - 1);
}

uint32_t MathBitMaskCreate(unsigned count) {
    ASSERT(count <= 8 * sizeof(unsigned));
    return count >= 32 ? 0xFFFFFFFFu : (1u << count) - 1;
}

// Vectors -------------------------------------------------------------------------------

void MathVec2Add(Coord2f* out, const Coord2f& a, const Coord2f& b) {
    *out = {a.x + b.x, a.y + b.y};
}

void MathVec2Sub(Coord2f* out, const Coord2f& a, const Coord2f& b) {
    *out = {a.x - b.x, a.y - b.y};
}

void MathVec2Mul(Coord2f* out, const Coord2f& a, const Coord2f& b) {
    *out = {a.x * b.x, a.y * b.y};
}

void MathVec2Scale(Coord2f* out, const Coord2f& a, float scale) {
    *out = {a.x * scale, a.y * scale};
}

void MathVec2Lerp(Coord2f* out, const Coord2f& a, const Coord2f& b, float t) {
    *out = {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t};
}

void MathVec2Normalize(Coord2f* out, const Coord2f& v) {
    float r = MathRecipSqrt(v.x * v.x + v.y * v.y);
    *out = {v.x * r, v.y * r};
}

void MathVec2Average(const Coord2f* points, unsigned count, Coord2f* centre, float* maxDistSq) {
    float sx = 0, sy = 0;
    for (unsigned i = 0; i < count; ++i) {
        sx += points[i].x;
        sy += points[i].y;
    }
    Coord2f c = {sx / float(count), sy / float(count)};
    float best = 0;
    for (unsigned i = 0; i < count; ++i) {
        float dx = points[i].x - c.x;
        float dy = points[i].y - c.y;
        float d = dx * dx + dy * dy;
        if (d > best)
            best = d;
    }
    *centre = c;
    *maxDistSq = best;
}

void MathVec3Sub(Coord3f* out, const Coord3f& a, const Coord3f& b) {
    *out = {a.x - b.x, a.y - b.y, a.z - b.z};
}

void MathVec3Scale(Coord3f* out, const Coord3f& a, float scale) {
    *out = {a.x * scale, a.y * scale, a.z * scale};
}

void MathVec3Lerp(Coord3f* out, const Coord3f& a, const Coord3f& b, float t) {
    *out = {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t};
}

void MathVec3Normalize(Coord3f* out, const Coord3f& v) {
    float r = MathRecipSqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    *out = {v.x * r, v.y * r, v.z * r};
}

void MathVec3RotateAxis(Coord3f* out, const Coord3f& v, const Coord3f& axis, float angle) {
    float c = std::cos(angle);
    float s = std::sin(angle);
    Coord3f kv;
    MathCrossProduct(&kv, axis, v);
    float k = (axis.x * v.x + axis.y * v.y + axis.z * v.z) * (1.0f - c);
    *out = {v.x * c + kv.x * s + axis.x * k, v.y * c + kv.y * s + axis.y * k,
            v.z * c + kv.z * s + axis.z * k};
}

void MathVec3Blend3(Coord3f* out, const Coord3f& a, const Coord3f& b, const Coord3f& c, float t) {
    float h = 0.75f * t * t - 0.25f * t * t * t;
    float wa = h - t * 0.5f;
    float wb = 1.0f - 2.0f * h;
    float wc = h + t * 0.5f;
    *out = {a.x * wa + b.x * wb + c.x * wc, a.y * wa + b.y * wb + c.y * wc,
            a.z * wa + b.z * wb + c.z * wc};
}

void MathCrossProduct(Coord3f* out, const Coord3f& a, const Coord3f& b) {
    *out = {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

void MathNormalize2(Coord2f* out, const Coord2f& v) {
    float lenSq = v.x * v.x + v.y * v.y;
    if (lenSq == 0) {
        *out = v;
        return;
    }
    float r = 1.0f / std::sqrt(lenSq);
    *out = {v.x * r, v.y * r};
}

void MathNormalize3(Coord3f* out, const Coord3f& v) {
    float lenSq = v.x * v.x + v.y * v.y + v.z * v.z;
    if (lenSq == 0) {
        *out = v;
        return;
    }
    float r = 1.0f / std::sqrt(lenSq);
    *out = {v.x * r, v.y * r, v.z * r};
}

// Geometry ------------------------------------------------------------------------------

void MathClosestPointOnSegment(Coord3f* out, const Coord3f& p, const Coord3f& a, const Coord3f& b) {
    Coord3f d = {b.x - a.x, b.y - a.y, b.z - a.z};
    float k = (p.x - a.x) * d.x + (p.y - a.y) * d.y + (p.z - a.z) * d.z;
    if (k <= 0) {
        *out = a;
        return;
    }
    float dd = d.x * d.x + d.y * d.y + d.z * d.z;
    if (k >= dd) {
        *out = b;
        return;
    }
    float t = k / dd;
    *out = {a.x + d.x * t, a.y + d.y * t, a.z + d.z * t};
}

float MathDistSqPointSegment(const Coord2f& p, const Coord2f& a, const Coord2f& b, float* t) {
    Coord2f d = {b.x - a.x, b.y - a.y};
    Coord2f q = {p.x - a.x, p.y - a.y};
    float dd = d.x * d.x + d.y * d.y;
    float u = 0;
    // A zero-length segment is its start point rather than a NaN.
    if (dd != 0) {
        u = (q.x * d.x + q.y * d.y) / dd;
        if (u < 0)
            u = 0;
        else if (u > 1)
            u = 1;
    }
    if (t)
        *t = u;
    float ex = q.x - d.x * u;
    float ey = q.y - d.y * u;
    return ex * ex + ey * ey;
}

float MathDistSqPointSegment(const Coord2f& p, const Coord2f& a, const Coord2f& b) {
    return MathDistSqPointSegment(p, a, b, nullptr);
}

bool MathIntersectRayCircle(const Coord3f& circle, const Coord2f& p, const Coord2f& d, float* t1,
                            float* t2) {
    double qx = double(p.x) - double(circle.x);
    double qy = double(p.y) - double(circle.y);
    double dx = d.x, dy = d.y, r = circle.z;
    double A = dx * dx + dy * dy;
    if (A == 0)
        return false;
    double B = -2.0 * (qx * dx + qy * dy);
    double C = qx * qx + qy * qy - r * r;
    double disc = B * B - 4.0 * A * C;
    if (disc < 0)
        return false;
    double root = std::sqrt(disc);
    *t1 = float((B - root) / (2.0 * A));
    *t2 = float((B + root) / (2.0 * A));
    return true;
}

bool MathIntersectSegmentCircle(const Coord3f& circle, const Coord2f& p, const Coord2f& d,
                                float* t1, float* t2) {
    if (!MathIntersectRayCircle(circle, p, d, t1, t2))
        return false;
    float a = *t1, b = *t2;
    return (a >= 0 && a <= 1) || (b >= 0 && b <= 1) || (a < 0 && b > 1);
}

bool MathIntersectLines(const Coord2f& p0, const Coord2f& d0, const Coord2f& p1, const Coord2f& d1,
                        float* s, float* t) {
    float det = d0.x * d1.y - d0.y * d1.x;
    if (det == 0)
        return false;
    float wx = p1.x - p0.x;
    float wy = p1.y - p0.y;
    *s = (wx * d1.y - wy * d1.x) / det;
    *t = (wx * d0.y - wy * d0.x) / det;
    return true;
}

bool MathIntersectSegments(const Coord2f& p0, const Coord2f& d0, const Coord2f& p1,
                           const Coord2f& d1) {
    float det = d0.x * d1.y - d0.y * d1.x;
    if (det == 0)
        return false;
    float wx = p1.x - p0.x;
    float wy = p1.y - p0.y;
    float sNum = wx * d1.y - wy * d1.x;
    float tNum = wx * d0.y - wy * d0.x;
    if (det > 0)
        return sNum >= 0 && sNum <= det && tNum >= 0 && tNum <= det;
    return sNum <= 0 && sNum >= det && tNum <= 0 && tNum >= det;
}

void MathPlaneFromPoints(Coord4f* out, const Coord3f& a, const Coord3f& b, const Coord3f& c) {
    Coord3f cb = {c.x - b.x, c.y - b.y, c.z - b.z};
    Coord3f ab = {a.x - b.x, a.y - b.y, a.z - b.z};
    Coord3f n;
    MathCrossProduct(&n, cb, ab);
    MathNormalize3(&n);
    *out = {n.x, n.y, n.z, -(n.x * a.x + n.y * a.y + n.z * a.z)};
}

bool MathPointInPolygon(const Coord2f& point, const Coord2f* polygon, unsigned count) {
    ASSERT(count);
    int winding = 0;
    for (unsigned i = 0; i < count; ++i) {
        const Coord2f& a = polygon[i];
        const Coord2f& b = polygon[i + 1 < count ? i + 1 : 0];
        float side = (b.x - a.x) * (point.y - a.y) - (point.x - a.x) * (b.y - a.y);
        // The side value counts after truncation toward zero: |side| < 1 is on the edge.
        if (a.y <= point.y) {
            if (b.y > point.y && side >= 1.0f)
                ++winding;
        } else if (b.y <= point.y && side <= -1.0f) {
            --winding;
        }
    }
    return winding != 0;
}

// Rectangles ----------------------------------------------------------------------------

namespace {

int32_t WrapAdd(int32_t a, int32_t b) {
    return int32_t(uint32_t(a) + uint32_t(b));
}
int32_t WrapSub(int32_t a, int32_t b) {
    return int32_t(uint32_t(a) - uint32_t(b));
}
template <class T> T Larger(T a, T b) {
    return b < a ? a : b;
}
template <class T> T Smaller(T a, T b) {
    return b > a ? a : b;
}

template <class R> void RectIntersect(R* out, const R& a, const R& b) {
    *out = {Larger(a.x0, b.x0), Larger(a.y0, b.y0), Smaller(a.x1, b.x1), Smaller(a.y1, b.y1)};
}
template <class R> void RectUnion(R* out, const R& a, const R& b) {
    *out = {Smaller(a.x0, b.x0), Smaller(a.y0, b.y0), Larger(a.x1, b.x1), Larger(a.y1, b.y1)};
}

} // namespace

void MathRectGetDims(Coord2f* out, const Rect2f& rect) {
    ASSERT(MathRectIsValid(rect));
    *out = {rect.x1 - rect.x0, rect.y1 - rect.y0};
}

void MathRectGetDims(Coord2i* out, const Rect2i& rect) {
    ASSERT(MathRectIsValid(rect));
    *out = {WrapSub(rect.x1, rect.x0), WrapSub(rect.y1, rect.y0)};
}

void MathRectGetDims(Coord2u* out, const Rect2u& rect) {
    ASSERT(MathRectIsValid(rect));
    *out = {rect.x1 - rect.x0, rect.y1 - rect.y0};
}

float MathRectGetArea(const Rect2f& rect) {
    ASSERT(MathRectIsValid(rect));
    return (rect.x1 - rect.x0) * (rect.y1 - rect.y0);
}

uint64_t MathRectGetArea(const Rect2i& rect) {
    ASSERT(MathRectIsValid(rect));
    // Valid, so both differences fit in 32 unsigned bits.
    return uint64_t(uint32_t(rect.x1) - uint32_t(rect.x0)) *
           uint64_t(uint32_t(rect.y1) - uint32_t(rect.y0));
}

uint64_t MathRectGetArea(const Rect2u& rect) {
    ASSERT(MathRectIsValid(rect));
    return uint64_t(rect.x1 - rect.x0) * uint64_t(rect.y1 - rect.y0);
}

void MathRectIntersect(Rect2f* out, const Rect2f& a, const Rect2f& b) {
    RectIntersect(out, a, b);
}
void MathRectIntersect(Rect2i* out, const Rect2i& a, const Rect2i& b) {
    RectIntersect(out, a, b);
}
void MathRectIntersect(Rect2u* out, const Rect2u& a, const Rect2u& b) {
    RectIntersect(out, a, b);
}

void MathRectUnion(Rect2f* out, const Rect2f& a, const Rect2f& b) {
    RectUnion(out, a, b);
}
void MathRectUnion(Rect2i* out, const Rect2i& a, const Rect2i& b) {
    RectUnion(out, a, b);
}
void MathRectUnion(Rect2u* out, const Rect2u& a, const Rect2u& b) {
    RectUnion(out, a, b);
}

void MathRectOffset(Rect2f* out, const Rect2f& a, const Rect2f& b) {
    *out = {a.x0 + b.x0, a.y0 + b.y0, a.x1 + b.x1, a.y1 + b.y1};
}
void MathRectOffset(Rect2i* out, const Rect2i& a, const Rect2i& b) {
    *out = {WrapAdd(a.x0, b.x0), WrapAdd(a.y0, b.y0), WrapAdd(a.x1, b.x1), WrapAdd(a.y1, b.y1)};
}
void MathRectOffset(Rect2u* out, const Rect2u& a, const Rect2u& b) {
    *out = {a.x0 + b.x0, a.y0 + b.y0, a.x1 + b.x1, a.y1 + b.y1};
}

void MathRectFromPosDims(Rect2f* out, const Coord2f& pos, const Coord2f& dims) {
    *out = {pos.x, pos.y, pos.x + dims.x, pos.y + dims.y};
}
void MathRectFromPosDims(Rect2i* out, const Coord2i& pos, const Coord2i& dims) {
    *out = {pos.x, pos.y, WrapAdd(pos.x, dims.x), WrapAdd(pos.y, dims.y)};
}
void MathRectFromPosDims(Rect2u* out, const Coord2u& pos, const Coord2u& dims) {
    *out = {pos.x, pos.y, pos.x + dims.x, pos.y + dims.y};
}

// Colour --------------------------------------------------------------------------------

void ColorAverage(unsigned count, const uint8_t* rgb, uint8_t out[3]) {
    ASSERT(count);
    for (unsigned ch = 0; ch < 3; ++ch) {
        uint64_t sum = 0;
        for (unsigned i = 0; i < count; ++i)
            sum += 255u - rgb[3 * i + ch];
        out[ch] = uint8_t(255u - unsigned(sum / count));
    }
}

namespace {

// The system's own thirds: the single-precision values of 0.333333 and 0.666666.
constexpr float COLOR_THIRD = 0.333333f;
constexpr float COLOR_TWO_THIRDS = 0.666666f;

float HueToChannel(float p, float q, float t) {
    if (t < 0)
        t += 1.0f;
    else if (t > 1)
        t -= 1.0f;
    float v;
    if (6.0f * t < 1.0f)
        v = p + (q - p) * 6.0f * t;
    else if (2.0f * t < 1.0f)
        v = q;
    else if (3.0f * t < 2.0f)
        v = p + (q - p) * (COLOR_TWO_THIRDS - t) * 6.0f;
    else
        v = p;
    return v < 0 ? 0.0f : v > 1 ? 1.0f : v;
}

} // namespace

void ColorHslToRgb(float h, float s, float l, float* r, float* g, float* b) {
    if (s == 0) {
        *r = *g = *b = l;
        return;
    }
    float q = l < 0.5f ? l * (1.0f + s) : l + s - l * s;
    float p = 2.0f * l - q;
    *r = HueToChannel(p, q, h + COLOR_THIRD);
    *g = HueToChannel(p, q, h);
    *b = HueToChannel(p, q, h - COLOR_THIRD);
}

void ColorRgbToHsl(float r, float g, float b, float* h, float* s, float* l) {
    float mx = MathMax(MathMax(r, g), b);
    float mn = MathMin(MathMin(r, g), b);
    float lum = (mx + mn) / 2.0f;
    *l = lum;
    if (mx == mn) {
        *h = *s = 0;
        return;
    }
    float d = mx - mn;
    *s = lum < 0.5f ? d / (mx + mn) : d / (2.0f - mx - mn);
    float dr = ((mx - r) / 6.0f + d / 2.0f) / d;
    float dg = ((mx - g) / 6.0f + d / 2.0f) / d;
    float db = ((mx - b) / 6.0f + d / 2.0f) / d;
    float hue;
    if (r == mx)
        hue = db - dg;
    else if (g == mx)
        hue = COLOR_THIRD + dr - db;
    else
        hue = COLOR_TWO_THIRDS + dg - dr;
    if (hue < 0)
        hue += 1.0f;
    else if (hue > 1)
        hue -= 1.0f;
    *h = hue;
}
