/*
 * Turns a compressed stream into height samples, and shadow bitmaps into run bytes and back. For
 * heights, one bit reader runs through all chunks; each chunk reads its own code table, builds a
 * decoder from it, and puts 64 blocks of coefficients through the integer transform into the
 * caller's array. The decoder keeps a pointer into the table, so a table must be read first and
 * outlive it. Reading past the end gives zero bits instead of an error, so the height decoder asks
 * Exhausted as it goes. The shadow decoder writes its rows through the bit writer.
 */
#include "map/terrain/trncodec.h"

#include "base/rtl/err.h"

#include <cstring>

// ---------------------------------------------------------------------------------------------
// Bit reader

CTrnBitReader::CTrnBitReader(const uint8_t* data, uint32_t bytes)
    : m_cursor(data), m_end(data + bytes), m_totalBits(uint64_t(bytes) * 8) {
    // The window holds the next bits with the first byte on top. The bytes AB CD EF give
    // 0xABCDEF00 with 24 valid bits; the zero fill is what reads past the end return.
    const uint32_t first = bytes < 4 ? bytes : 4;
    for (uint32_t i = 0; i < first; ++i)
        m_window |= uint32_t(data[i]) << (24 - 8 * i);
    m_valid = first * 8;
    m_cursor += first;
    Refill();
}

void CTrnBitReader::Refill() {
    if (m_aheadBits || m_cursor >= m_end)
        return;
    const uint32_t n = uint32_t(m_end - m_cursor) < 4 ? uint32_t(m_end - m_cursor) : 4;
    m_ahead = 0;
    for (uint32_t i = 0; i < n; ++i)
        m_ahead |= uint32_t(m_cursor[i]) << (24 - 8 * i);
    m_aheadBits = n * 8;
    m_cursor += n;
}

void CTrnBitReader::Skip(uint32_t k) {
    ASSERT(k < 32);
    // A round stops where the look-ahead runs dry, so a skip can take several. With 4 bits ahead
    // and k = 7 it moves 4, refills, then moves 3.
    while (k) {
        // Move at most what the look-ahead holds (or all k once the range is used up).
        uint32_t step = k;
        if (m_aheadBits && step > m_aheadBits)
            step = m_aheadBits;
        m_window = step < 32 ? m_window << step : 0;
        if (m_aheadBits) {
            m_window |= m_ahead >> (32 - step);
            m_ahead = step < 32 ? m_ahead << step : 0;
            m_aheadBits -= step;
            Refill();
        } else {
            m_valid = m_valid > step ? m_valid - step : 0;
        }
        k -= step;
        m_consumedBits += step;
        // The cap keeps BytesConsumed within the range even when reads run past the end.
        if (m_consumedBits > m_totalBits)
            m_consumedBits = m_totalBits;
    }
}

uint32_t CTrnBitReader::Read(uint32_t k) {
    ASSERT(k >= 1 && k <= 31);
    const uint32_t value = m_window >> (32 - k);
    Skip(k);
    return value;
}

void CTrnBitReader::Align() {
    if (Exhausted())
        return;
    const uint32_t partial = uint32_t(m_consumedBits % 8);
    if (partial)
        Skip(8 - partial);
}

// ---------------------------------------------------------------------------------------------
// Bit writer

void CTrnBitWriter::Spill(uint32_t bytes) {
    for (uint32_t i = 0; i < bytes; ++i) {
        if (m_cursor < m_limit)
            *m_cursor = uint8_t(m_acc >> (24 - 8 * i));
        ++m_cursor;
    }
    if (m_cursor > m_limit)
        m_cursor = m_limit;
}

void CTrnBitWriter::Write(uint32_t k, uint32_t value) {
    ASSERT(k >= 1 && k <= 31 && value < (1u << k));
    if (k <= m_free) {
        m_free -= k;
        m_acc |= m_free < 32 ? value << m_free : 0;
        if (m_free == 0) {
            Spill(4);
            m_acc = 0;
            m_free = 32;
        }
        return;
    }
    // The value straddles two words. With 5 bits free and k = 8, low is 3: the top 5 bits complete
    // the word, which is spilled, and the other 3 start the next one, leaving 29 free. The left
    // shift pushes the bits already written off the top.
    const uint32_t low = k - m_free;
    m_acc |= value >> low;
    Spill(4);
    m_free = 32 - low;
    m_acc = value << m_free;
}

void CTrnBitWriter::Flush() {
    const uint32_t held = 32 - m_free;
    Spill((held + 7) / 8);
    m_acc = 0;
    m_free = 32;
}

// ---------------------------------------------------------------------------------------------
// Huffman

bool CTrnHuffmanTable::Read(CTrnBitReader* reader, uint32_t firstWidth) {
    const uint32_t width = reader->Read(firstWidth) + 1;
    if (width > 31)
        return false;
    total = 0;
    // Kept in 64 bits, since 18 counts of up to 31 bits could wrap a 32-bit sum and slip under the
    // alphabet check.
    uint64_t sum = 0;
    for (uint32_t l = 1; l <= maxLength; ++l) {
        counts[l] = reader->Read(width);
        sum += counts[l];
    }
    if (reader->Exhausted())
        return false;
    // Refuse counts no code can have: more symbols than the alphabet, or a length holding more
    // codes than its bits allow (which would run the direct table past its end).
    if (sum > alphabet)
        return false;
    // Holds the next free code of each length. Three codes of length 1 give 3 > 2 and are refused;
    // a single one leaves 1, which doubles to 2 for length 2.
    uint64_t code = 0;
    for (uint32_t l = 1; l <= maxLength; ++l) {
        code += counts[l];
        if (code > (1ull << l))
            return false;
        code <<= 1;
    }
    total = uint32_t(sum);
    symbols.SetCount(total);
    for (uint32_t i = 0; i < total; ++i)
        symbols[i] = uint16_t(reader->Read(10));
    return true;
}

void CTrnHuffmanDecoder::Build(const CTrnHuffmanTable& table) {
    std::memset(m_direct, 0, sizeof m_direct);
    m_symbols = table.symbols.Ptr();
    uint32_t code = 0;
    uint32_t index = 0;
    for (uint32_t l = 1; l <= TRN_HUFFMAN_MAX_LENGTH; ++l) {
        m_firstIndex[l] = index;
        m_firstCode[l] = int32_t(code);
        m_lastCode[l] = table.counts[l] ? int32_t(code + table.counts[l] - 1) : -1;
        for (uint32_t i = 0; i < table.counts[l]; ++i, ++index, ++code) {
            if (l <= 8) {
                // A short code fills the entry of each byte that begins with it: code 4 of length
                // 3 has a span of 32 and fills entries 128 to 159.
                const uint32_t span = 1u << (8 - l);
                for (uint32_t e = 0; e < span; ++e)
                    m_direct[code * span + e] = Direct{table.symbols[index], uint8_t(l)};
            }
        }
        code <<= 1;
    }
}

uint32_t CTrnHuffmanDecoder::Decode(CTrnBitReader* reader) const {
    const uint32_t p = reader->Peek8();
    if (m_direct[p].length) {
        reader->Skip(m_direct[p].length);
        return m_direct[p].symbol;
    }
    // No short code begins this byte, so it becomes a prefix that grows bit by bit. If length 10
    // starts at code 768, the byte 192 grows to 384 and then 768, the first symbol of that length.
    reader->Skip(8);
    int32_t code = int32_t(p);
    for (uint32_t l = 9; l <= TRN_HUFFMAN_MAX_LENGTH; ++l) {
        code = 2 * code + int32_t(reader->Read(1));
        if (m_lastCode[l] >= 0 && code <= m_lastCode[l] && code >= m_firstCode[l])
            return m_symbols[m_firstIndex[l] + uint32_t(code - m_firstCode[l])];
    }
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Heights

namespace {

int32_t SignExtend16(uint32_t v) {
    return int32_t(int16_t(uint16_t(v)));
}

// Rebuilds four samples from their mean c: d is half the step between the two pairs, e and f half
// the step inside each. There is no division, so nothing is rounded: c = 100, d = 1 gives 99, 99,
// 101, 101.
void Butterfly(int32_t c, int32_t d, int32_t e, int32_t f, int32_t out[4]) {
    out[0] = c - d - e;
    out[1] = c - d + e;
    out[2] = c + d - f;
    out[3] = c + d + f;
}

} // namespace

// Appends 1024 floats per chunk, one chunk after another rather than in map rows. On failure the
// array is cut back to its length on entry and *cursor stays where it was.
bool TerrainDecodeHeights(TrnDims dims, const uint8_t** cursor, const uint8_t* end,
                          CArray<uint8_t>* out) {
    ASSERT(dims.x % 32 == 0 && dims.y % 32 == 0);
    CTrnBitReader reader(*cursor, uint32_t(end - *cursor));
    const uint32_t chunks = (dims.x / 32) * (dims.y / 32);
    const unsigned start = out->Count();
    for (uint32_t chunk = 0; chunk < chunks; ++chunk) {
        // The header needs no end check of its own: an exhausted reader gives zeros here, and
        // table.Read then returns false.
        const int32_t dcBase = SignExtend16(reader.Read(16));
        const uint32_t dcWidth = reader.Read(4) + 1;
        const int32_t escBase = SignExtend16(reader.Read(16));
        const uint32_t escWidth = reader.Read(4) + 1;
        reader.Align();
        CTrnHuffmanTable table;
        if (!table.Read(&reader)) {
            out->Truncate(start);
            return false;
        }
        CTrnHuffmanDecoder decoder;
        decoder.Build(table);
        float* samples = reinterpret_cast<float*>(out->Extend(32 * 32 * sizeof(float)));
        for (uint32_t block = 0; block < 64; ++block) {
            int32_t c[4][4];
            if (reader.Exhausted()) {
                out->Truncate(start);
                return false;
            }
            c[0][0] = int32_t(reader.Read(dcWidth)) + dcBase;
            for (uint32_t k = 1; k < 16; ++k) {
                if (reader.Exhausted()) {
                    out->Truncate(start);
                    return false;
                }
                const uint32_t s = decoder.Decode(&reader);
                // Symbols 0 to 1022 stand for -512 to 510. The escape is followed by a raw field,
                // which can reach values outside that range.
                c[k / 4][k % 4] = s == TRN_HUFFMAN_ESCAPE ? int32_t(reader.Read(escWidth)) + escBase
                                                          : int32_t(s) - 512;
            }
            int32_t t[4][4];
            for (uint32_t j = 0; j < 4; ++j) {
                int32_t col[4];
                Butterfly(c[0][j], c[1][j], c[2][j], c[3][j], col);
                for (uint32_t i = 0; i < 4; ++i)
                    t[i][j] = col[i];
            }
            const uint32_t bx = block % 8, by = block / 8;
            for (uint32_t i = 0; i < 4; ++i) {
                int32_t row[4];
                Butterfly(t[i][0], t[i][1], t[i][2], t[i][3], row);
                for (uint32_t j = 0; j < 4; ++j)
                    samples[(4 * by + i) * 32 + 4 * bx + j] = float(row[j]);
            }
        }
        reader.Align();
    }
    reader.Align();
    *cursor += reader.BytesConsumed();
    return true;
}

// ---------------------------------------------------------------------------------------------
// Shadows

bool TerrainShadowDecode(const uint8_t* data, uint32_t bytes, uint8_t* dest, uint32_t bitsPerRow,
                         uint32_t destStride, uint32_t rows) {
    const uint8_t* p = data;
    const uint8_t* end = data + bytes;
    // Each row starts clear and is coded on its own: {10, 255, 8} is 10 clear bits, then 254 + 8 =
    // 262 set ones. A false return can leave earlier rows already written.
    for (uint32_t row = 0; row < rows; ++row) {
        uint8_t* rowStart = dest + size_t(row) * destStride;
        CTrnBitWriter writer(rowStart, rowStart + destStride);
        uint32_t done = 0;
        uint32_t value = 0;
        while (done < bitsPerRow) {
            if (p >= end)
                return false;
            const uint8_t b = *p++;
            // 255 stands for 254 bits without a change of value, so the run goes on in the next
            // byte; 0 changes the value without adding bits.
            uint32_t run = b == 255 ? 254 : b;
            if (done + run > bitsPerRow)
                return false;
            done += run;
            while (run) {
                const uint32_t k = run > 31 ? 31 : run;
                writer.Write(k, value ? (1u << k) - 1 : 0);
                run -= k;
            }
            if (b != 255)
                value ^= 1;
        }
        writer.Flush();
    }
    return true;
}

bool TerrainShadowEncode(const uint8_t* source, uint32_t bitsPerRow, uint32_t sourceStride,
                         uint32_t rows, uint8_t* out, uint8_t* limit, uint32_t* written) {
    uint8_t* cursor = out;
    auto put = [&](uint8_t b) {
        if (cursor < limit)
            *cursor++ = b;
    };
    auto putRun = [&](uint32_t run) {
        // The test is strict because 254 fits in one byte. A run of 272 becomes 255, 18, and no
        // run ends on 255, so the decoder changes value after it.
        while (run > 254) {
            put(255);
            run -= 254;
        }
        if (run)
            put(uint8_t(run));
    };
    for (uint32_t row = 0; row < rows; ++row) {
        const uint8_t* bits = source + size_t(row) * sourceStride;
        auto bit = [bits](uint32_t i) { return (bits[i / 8] >> (7 - i % 8)) & 1u; };
        uint32_t current = bit(0);
        // The decoder starts each row clear, so a row that begins set needs an empty clear run
        // first.
        if (current)
            put(0);
        uint32_t run = 0;
        for (uint32_t i = 0; i < bitsPerRow; ++i) {
            if (bit(i) == current) {
                ++run;
                continue;
            }
            putRun(run);
            current ^= 1;
            run = 1;
        }
        putRun(run);
    }
    *written = uint32_t(cursor - out);
    return true;
}
