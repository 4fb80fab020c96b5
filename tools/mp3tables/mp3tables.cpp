// Developer tool: recovers the layer III Huffman code tables and the polyphase synthesis window
// by black-box probing of libmpg123, and writes them as a C++ source file.
//   mp3tables <out.cpp>
//
// Huffman codes: a one-granule mono frame selects the table with big_values 1 and carries a
// candidate prefix followed by ones and a single zero "marker" bit. The ones run the prefix down
// to a leaf (and read as negative signs, all-ones linbits and zero count1 quadruples); the line
// at which the marker surfaces tells how many bits the leaf, its signs and linbits took, so the
// leaf's length is known and every internal node's zero branch is walked in turn. Values are read
// back by projecting the float output onto measured single-line responses.
//
// Synthesis window: layer I frames put one impulse into subband 0 or 1; each output sample of
// the 16 following slots is then one window coefficient times a known matrixing cosine.
#include <mpg123.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

struct BitWriter {
    std::vector<uint8_t> bytes;
    uint32_t bits = 0;
    void Put(uint32_t value, uint32_t n) {
        for (uint32_t i = n; i-- > 0;) {
            if (bits % 8 == 0)
                bytes.push_back(0);
            if ((value >> i) & 1)
                bytes.back() |= uint8_t(0x80 >> (bits % 8));
            ++bits;
        }
    }
    void PutString(const std::string& s) {
        for (char c : s)
            Put(c == '1', 1);
    }
};

constexpr uint32_t FRAME_BYTES = 417; // MPEG-1, 128 kbit/s, 44.1 kHz, no padding
constexpr int SAMPLES = 3 * 1152;
constexpr int LINES = 64;

struct Granule {
    uint32_t part23 = 0, bigValues = 0, gain = 210, table = 0, count1 = 1;
};

std::vector<uint8_t> LayerThreeFrame(const Granule& g, const std::string& mainBits) {
    BitWriter w;
    w.Put(0xFFFB, 16);
    w.Put(0x90, 8);
    w.Put(0xC0, 8);
    w.Put(0, 9);
    w.Put(0, 5);
    w.Put(0, 4);
    for (int gr = 0; gr < 2; ++gr) {
        Granule z;
        z.gain = 0;
        z.count1 = 0;
        const Granule& s = gr == 0 ? g : z;
        w.Put(s.part23, 12);
        w.Put(s.bigValues, 9);
        w.Put(s.gain, 8);
        w.Put(0, 4);
        w.Put(0, 1);
        for (int i = 0; i < 3; ++i)
            w.Put(s.table, 5);
        w.Put(0, 4);
        w.Put(0, 3);
        w.Put(0, 1);
        w.Put(0, 1);
        w.Put(s.count1, 1);
    }
    w.PutString(mainBits);
    w.bytes.resize(FRAME_BYTES, 0);
    return w.bytes;
}

std::vector<float> Decode(const std::vector<uint8_t>& stream, long rate) {
    int err = 0;
    mpg123_handle* mh = mpg123_new(nullptr, &err);
    mpg123_param(mh, MPG123_ADD_FLAGS, MPG123_QUIET, 0.0);
    mpg123_format_none(mh);
    mpg123_format(mh, rate, MPG123_MONO, MPG123_ENC_FLOAT_32);
    mpg123_open_feed(mh);
    mpg123_feed(mh, stream.data(), stream.size());
    std::vector<float> out;
    for (;;) {
        float buf[4096];
        size_t done = 0;
        int r = mpg123_read(mh, buf, sizeof buf, &done);
        out.insert(out.end(), buf, buf + done / sizeof(float));
        if (r == MPG123_NEW_FORMAT)
            continue;
        if (r != MPG123_OK)
            break;
    }
    mpg123_delete(mh);
    return out;
}

std::vector<float> DecodeProbe(const Granule& g, const std::string& mainBits) {
    std::vector<uint8_t> s = LayerThreeFrame(g, mainBits);
    Granule silent;
    silent.gain = 0;
    silent.count1 = 0;
    for (int i = 0; i < 4; ++i) {
        std::vector<uint8_t> f = LayerThreeFrame(silent, "");
        s.insert(s.end(), f.begin(), f.end());
    }
    std::vector<float> out = Decode(s, 44100);
    out.resize(SAMPLES, 0.0f);
    return out;
}

// Single-line responses and the normal equations to project outputs onto them.
std::vector<std::vector<double>> s_basis;
std::vector<double> s_chol; // LINES x LINES lower factor

void MeasureBasis() {
    for (int k = 0; k < LINES; ++k) {
        // Count1 table B: a quadruple's code is its four bits inverted, so ones are zeros.
        std::string bits(size_t(k / 4) * 4, '1');
        std::string quad = "1111";
        quad[size_t(k % 4)] = '0';
        bits += quad + "0" + std::string(8, '1');
        Granule g;
        g.part23 = uint32_t(bits.size());
        std::vector<float> out = DecodeProbe(g, bits);
        s_basis.emplace_back(out.begin(), out.end());
    }
    std::vector<double> a(LINES * LINES);
    for (int i = 0; i < LINES; ++i)
        for (int j = 0; j < LINES; ++j) {
            double s = 0;
            for (int n = 0; n < SAMPLES; ++n)
                s += s_basis[size_t(i)][size_t(n)] * s_basis[size_t(j)][size_t(n)];
            a[size_t(i * LINES + j)] = s;
        }
    s_chol.assign(LINES * LINES, 0.0);
    for (int i = 0; i < LINES; ++i)
        for (int j = 0; j <= i; ++j) {
            double s = a[size_t(i * LINES + j)];
            for (int k = 0; k < j; ++k)
                s -= s_chol[size_t(i * LINES + k)] * s_chol[size_t(j * LINES + k)];
            if (i == j) {
                if (s <= 0) {
                    std::fprintf(stderr, "single-line responses are not independent\n");
                    std::exit(1);
                }
                s_chol[size_t(i * LINES + i)] = std::sqrt(s);
            } else {
                s_chol[size_t(i * LINES + j)] = s / s_chol[size_t(j * LINES + j)];
            }
        }
}

std::vector<double> Project(const std::vector<float>& out) {
    std::vector<double> b(LINES);
    for (int i = 0; i < LINES; ++i) {
        double s = 0;
        for (int n = 0; n < SAMPLES; ++n)
            s += s_basis[size_t(i)][size_t(n)] * out[size_t(n)];
        b[size_t(i)] = s;
    }
    std::vector<double> y(LINES), x(LINES);
    for (int i = 0; i < LINES; ++i) {
        double s = b[size_t(i)];
        for (int k = 0; k < i; ++k)
            s -= s_chol[size_t(i * LINES + k)] * y[size_t(k)];
        y[size_t(i)] = s / s_chol[size_t(i * LINES + i)];
    }
    for (int i = LINES; i-- > 0;) {
        double s = y[size_t(i)];
        for (int k = i + 1; k < LINES; ++k)
            s -= s_chol[size_t(k * LINES + i)] * x[size_t(k)];
        x[size_t(i)] = s / s_chol[size_t(i * LINES + i)];
    }
    return x;
}

// The integer magnitude whose requantised value is c (gain 210: |v|^(4/3)).
int Magnitude(double c) {
    double m = std::pow(std::fabs(c), 0.75);
    int v = int(std::lround(m));
    if (std::fabs(m - v) > 0.02) {
        std::fprintf(stderr, "unclean value %.4f\n", m);
        std::exit(1);
    }
    return v;
}

struct Code {
    int x, y;
    std::string bits;
};

constexpr int MARK = 32;

// Walks the code tree of a big-value table; linbits as the table has them.
void WalkPairs(int table, int linbits, const std::string& prefix, std::vector<Code>* codes) {
    std::string bits = prefix + std::string(MARK, '1') + "0" + std::string(16, '1');
    Granule g;
    g.table = uint32_t(table);
    g.bigValues = 1;
    g.part23 = uint32_t(bits.size());
    std::vector<double> c = Project(DecodeProbe(g, bits));
    int mx = Magnitude(c[0]), my = Magnitude(c[1]);
    int firstLine = -1;
    for (int k = 2; k < LINES; ++k)
        if (std::fabs(c[size_t(k)]) > 0.5) {
            firstLine = k;
            break;
        }
    int lin = linbits ? (1 << linbits) - 1 : 0;
    int x = mx, y = my, used = 0;
    if (linbits && mx >= 15) {
        x = mx - lin;
        used += linbits;
    }
    if (linbits && my >= 15) {
        y = my - lin;
        used += linbits;
    }
    used += (x != 0) + (y != 0);
    int consumed = MARK + 2 - firstLine;
    int tail = consumed - used;
    if (firstLine < 0 || tail < 0 || prefix.size() + size_t(tail) > 24 || x > 15 || y > 15) {
        std::fprintf(stderr, "table %d: prefix %s gives no clean leaf\n", table, prefix.c_str());
        std::exit(1);
    }
    codes->push_back({x, y, prefix + std::string(size_t(tail), '1')});
    for (int i = 0; i < tail; ++i)
        WalkPairs(table, linbits, prefix + std::string(size_t(i), '1') + "0", codes);
}

// Count1 table A: a code followed by ones (zero quadruples of one bit each) and a marker.
void WalkQuads(const std::string& prefix, std::vector<Code>* codes) {
    constexpr int QMARK = 12;
    std::string bits = prefix + std::string(QMARK, '1') + "0" + std::string(16, '1');
    Granule g;
    g.count1 = 0;
    g.part23 = uint32_t(bits.size());
    std::vector<double> c = Project(DecodeProbe(g, bits));
    int v = 0, ones = 0;
    for (int k = 0; k < 4; ++k) {
        int m = Magnitude(c[size_t(k)]);
        if (m > 1) {
            std::fprintf(stderr, "count1: prefix %s gives value %d\n", prefix.c_str(), m);
            std::exit(1);
        }
        v |= m << (3 - k);
        ones += m;
    }
    int quad = -1;
    for (int k = 4; k < LINES; ++k)
        if (std::fabs(c[size_t(k)]) > 0.5) {
            quad = k / 4;
            break;
        }
    int consumed = QMARK + 1 - quad;
    int tail = consumed - ones;
    if (quad < 0 || tail < 0 || prefix.size() + size_t(tail) > 8) {
        std::fprintf(stderr, "count1: prefix %s gives no clean leaf\n", prefix.c_str());
        std::exit(1);
    }
    codes->push_back({v, v, prefix + std::string(size_t(tail), '1')});
    for (int i = 0; i < tail; ++i)
        WalkQuads(prefix + std::string(size_t(i), '1') + "0", codes);
}

// Kraft sum of a code set, which is 1 for a complete prefix code.
double Kraft(const std::vector<Code>& codes) {
    double s = 0;
    for (const Code& c : codes)
        s += std::ldexp(1.0, -int(c.bits.size()));
    return s;
}

std::vector<uint8_t> LayerOneFrame(int subband, bool impulse) {
    BitWriter w;
    w.Put(0xFFFF, 16);
    w.Put(0xE0, 8); // 448 kbit/s, 44.1 kHz
    w.Put(0xC0, 8);
    for (int sb = 0; sb < 32; ++sb)
        w.Put(sb == subband ? 14 : 0, 4); // 15-bit samples
    w.Put(0, 6);                          // scale factor 2.0
    for (int s = 0; s < 12; ++s)
        w.Put(s == 0 && impulse ? 16383 + 8192 : 16383, 15); // 16383 is zero
    w.bytes.resize(484, 0);
    return w.bytes;
}

// The window coefficients from impulses into subbands 0 and 1.
std::vector<double> MeasureWindow() {
    const double pi = std::acos(-1.0);
    const double a = 32768.0 / 32767.0;
    std::vector<std::vector<float>> outs;
    for (int k = 0; k < 2; ++k) {
        std::vector<uint8_t> s = LayerOneFrame(k, true);
        for (int i = 0; i < 3; ++i) {
            std::vector<uint8_t> f = LayerOneFrame(-1, false);
            s.insert(s.end(), f.begin(), f.end());
        }
        std::vector<float> out = Decode(s, 44100);
        out.resize(1024, 0.0f);
        outs.push_back(out);
    }
    std::vector<double> d(512, 0.0);
    for (int m = 0; m < 16; ++m)
        for (int j = 0; j < 32; ++j) {
            int row = m % 2 ? 32 + j : j;
            int index = 32 * m + j;
            double num = 0, den = 0;
            for (int k = 0; k < 2; ++k) {
                double n = std::cos((16 + row) * (2 * k + 1) * pi / 64);
                if (std::fabs(n) < 1e-9)
                    n = 0;
                num += outs[size_t(k)][size_t(32 * m + j)] * n;
                den += a * n * n;
            }
            d[size_t(index)] = den > 0 ? num / den : 0.0;
        }
    return d;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: mp3tables out.cpp\n");
        return 2;
    }
    mpg123_init();
    MeasureBasis();
    static const int TABLES[] = {1, 2, 3, 5, 6, 7, 8, 9, 10, 11, 12, 13, 15, 16, 24};
    std::vector<std::pair<int, std::vector<Code>>> tables;
    for (int t : TABLES) {
        std::vector<Code> codes;
        WalkPairs(t, t == 16 ? 1 : t == 24 ? 4 : 0, "", &codes);
        double k = Kraft(codes);
        std::fprintf(stderr, "table %d: %zu codes, Kraft sum %.9f\n", t, codes.size(), k);
        if (std::fabs(k - 1.0) > 1e-12)
            return 1;
        tables.emplace_back(t, codes);
    }
    {
        std::vector<Code> codes;
        WalkQuads("", &codes);
        double k = Kraft(codes);
        std::fprintf(stderr, "count1 A: %zu codes, Kraft sum %.9f\n", codes.size(), k);
        if (std::fabs(k - 1.0) > 1e-12)
            return 1;
        tables.emplace_back(32, codes);
    }
    std::vector<double> window = MeasureWindow();

    FILE* f = std::fopen(argv[1], "w");
    if (!f)
        return 1;
    std::fprintf(f,
                 "// Generated by tools/mp3tables (mp3tables <this file>): the layer III Huffman "
                 "codes and the\n// synthesis window, recovered by probing libmpg123 as a black "
                 "box with crafted frames.\n// Do not edit.\n");
    std::fprintf(f, "#include \"sound/mp3/mp3tables.h\"\n\n");
    for (auto& [t, codes] : tables) {
        std::fprintf(f, "static const Mp3Code s_codes%d[] = {\n", t);
        for (const Code& c : codes) {
            uint32_t v = 0;
            for (char b : c.bits)
                v = v << 1 | uint32_t(b == '1');
            std::fprintf(f, "    {%d, %d, %zu, 0x%X},\n", c.x, c.y, c.bits.size(), v);
        }
        std::fprintf(f, "};\n");
    }
    std::fprintf(f, "\nconst Mp3CodeList g_mp3CodeLists[MP3_CODE_LISTS] = {\n");
    for (auto& [t, codes] : tables)
        std::fprintf(f, "    {%d, s_codes%d, %zu},\n", t, t, codes.size());
    std::fprintf(f, "};\n\n");
    std::fprintf(f, "// D[i] of the polyphase synthesis, in units of full scale.\n");
    std::fprintf(f, "const float g_mp3SynthWindow[512] = {\n");
    for (int i = 0; i < 512; i += 4)
        std::fprintf(f, "    %.9ef, %.9ef, %.9ef, %.9ef,\n", window[size_t(i)],
                     window[size_t(i + 1)], window[size_t(i + 2)], window[size_t(i + 3)]);
    std::fprintf(f, "};\n");
    std::fclose(f);
    return 0;
}
