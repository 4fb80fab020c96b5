/*
 * Both directions work through a 64-bit rack whose lowest bit is the next one in the stream. The
 * reader adds source bytes at the top of the rack and takes fields from the bottom, while the
 * writer adds fields at the top and stores whole bytes from the bottom. Field widths are not
 * stored, so a reader must ask for the same widths in the same order as they were written.
 */
#include "base/util/bitstream.h"

#include "base/rtl/array.h"
#include "base/rtl/err.h"
#include "base/rtl/math.h"

void CBitReader::SetSourceBytes(const void* data, size_t bytes) {
    ASSERT(data || !bytes);
    m_failed = 0;
    m_rackBitCount = 0;
    m_rackData = 0;
    m_start = static_cast<const uint8_t*>(data);
    m_current = m_start;
    m_end = m_start + bytes;
}

void CBitReader::SetSource(const CArray<uint8_t>& source) {
    SetSourceBytes(source.Ptr(), source.Count());
}

uint32_t CBitReader::Read(uint32_t bitCount) {
    ASSERTMSG(bitCount <= 32, "bitCount <= 32");
    if (!m_rackBitCount && m_current == m_end) {
        if (bitCount)
            m_failed = 1;
        return 0;
    }
    bool shortFill = false;
    while (m_rackBitCount < bitCount) {
        if (m_current == m_end) {
            m_failed = 1;
            shortFill = true;
            break;
        }
        ASSERTMSG(m_rackBitCount + 8 <= 8 * sizeof(m_rackData),
                  "m_rackBitCount + 8 <= 8 * sizeof(m_rackData)");
        // The rack holds at most 31 bits here, so the new byte ends at bit 39 or lower.
        m_rackData |= uint64_t{*m_current++} << m_rackBitCount;
        m_rackBitCount += 8;
    }
    uint32_t value = static_cast<uint32_t>(m_rackData) & MathBitMaskCreate(bitCount);
    m_rackData >>= bitCount;
    // A short read also uses up the leftover bits, so the next nonzero read fails too.
    m_rackBitCount = shortFill ? 0 : m_rackBitCount - bitCount;
    return value;
}

void CBitWriter::Write(uint32_t bitCount, uint32_t value) {
    ASSERTMSG(bitCount <= 8 * sizeof(unsigned), "count <= 8 * sizeof(unsigned)");
    ASSERTMSG(!(value & ~MathBitMaskCreate(bitCount)), "!(value & ~MathBitMaskCreate(bitCount))");
    ASSERTMSG(m_targetArray, "m_targetArray");
    ASSERTMSG(m_rackBitCount + bitCount <= 8 * sizeof(m_rackData),
              "m_rackBitCount + bitCount <= 8 * sizeof(m_rackData)");
    m_rackData |= uint64_t{value} << m_rackBitCount;
    m_rackBitCount += bitCount;
    // At most 7 bits stay behind, so a following 32-bit field needs only 39.
    while (m_rackBitCount >= 8) {
        m_targetArray->Add(static_cast<uint8_t>(m_rackData));
        m_rackData >>= 8;
        m_rackBitCount -= 8;
    }
}

void CBitWriter::Flush() {
    ASSERTMSG(m_targetArray, "m_targetArray");
    ASSERTMSG(m_rackBitCount < 8, "m_rackBitCount < 8");
    if (m_rackBitCount) {
        m_targetArray->Add(static_cast<uint8_t>(m_rackData));
        m_rackData = 0;
        m_rackBitCount = 0;
    }
}
