/*
 * Reads and writes the list of file names a chunk depends on: a signature, a version byte, then
 * names of 16-bit characters, each ended by a zero. MapPath parses that form and MapPathWrite
 * produces it, and both put names through MapPathCheckName. In memory the names lie back to back
 * with their zeros, and MapPathWrite stops at an empty one.
 */
#include "map/mapdeps.h"

#include "base/rtl/err.h"
#include "base/rtl/log.h"
#include "base/rtl/str.h"
#include "map/mapdata.h"
#include "map/chunk/mschunk.h"

// The length is stored before the check, so the caller gets it for a refused name too.
bool MapPathCheckName(const char16_t* name, unsigned* length) {
    const unsigned chars = StrLen(name);
    if (length)
        *length = chars;
    if (chars >= 1 && chars < MAP_DEPS_NAME_CHARS)
        return true;
    char ref[MAP_DEPS_NAME_CHARS * 3 + 16];
    MapFileRefName(name, ref, sizeof ref);
    LogMsg(LOG_ERROR, "MapPath: Invalid filename '%s'", ref);
    return false;
}

// Appends to names, but doesn't add the empty name that MapPathWrite needs at the end of its list.
bool MapPath(uint32_t bytes, const void* data, CArray<char16_t>* names) {
    ASSERTMSG(bytes, "dataLength");
    ASSERTMSG(data, "data");
    ASSERTMSG(names, "filenames");
    if (bytes < 5) {
        LogMsg(LOG_ERROR, "MapPath: Invalid size");
        return false;
    }
    const uint8_t* p = static_cast<const uint8_t*>(data);
    const uint8_t* end = p + bytes;
    uint32_t signature;
    uint8_t version;
    MsReadU32(&p, end, &signature);
    MsReadU8(&p, end, &version);
    if (signature != MAP_DEPS_SIGNATURE && signature != MAP_DEPS_SIGNATURE_OLD) {
        LogMsg(LOG_ERROR, "MapPath: Invalid signature (expected %x, found %x)", MAP_DEPS_SIGNATURE,
               signature);
        return false;
    }
    if (version != MAP_DEPS_VERSION) {
        LogMsg(LOG_ERROR, "MapPath: Invalid version (found %u, expected %u)", unsigned(version),
               MAP_DEPS_VERSION);
        return false;
    }
    const unsigned entryCount = names->Count();
    char16_t name[MAP_DEPS_NAME_CHARS + 1];
    for (;;) {
        // A name runs to its terminator; a remainder without one ends the list.
        const uint8_t* scan = p;
        unsigned chars = 0;
        bool terminated = false;
        uint16_t ch;
        while (MsReadU16(&scan, end, &ch)) {
            if (!ch) {
                terminated = true;
                break;
            }
            if (chars < MAP_DEPS_NAME_CHARS)
                name[chars] = char16_t(ch);
            // Counting goes on past the buffer, so an overlong name is still measured up to its
            // terminator.
            ++chars;
        }
        if (!terminated)
            return true;
        const bool tooLong = chars >= MAP_DEPS_NAME_CHARS;
        name[tooLong ? MAP_DEPS_NAME_CHARS : chars] = 0;
        if (tooLong || !MapPathCheckName(name, nullptr)) {
            if (tooLong)
                MapPathCheckName(name, nullptr);
            // Drops what this call added and keeps the names that were there before it.
            names->Truncate(entryCount);
            return false;
        }
        names->AddArray(name, chars + 1);
        p = scan;
    }
}

void MapPathWrite(const char16_t* names, CArray<uint8_t>* out) {
    ASSERTMSG(names, "filenames");
    ASSERTMSG(out, "buffer");
    MsWriteU32(out, MAP_DEPS_SIGNATURE);
    MsWriteU8(out, MAP_DEPS_VERSION);
    for (const char16_t* name = names; *name; name += StrLen(name) + 1) {
        unsigned chars;
        ASSERTMSG(MapPathCheckName(name, &chars), "pathValid");
        // Running to chars inclusive writes the zero as well: "ab" takes six bytes.
        for (unsigned i = 0; i <= chars; ++i)
            MsWriteU16(out, uint16_t(name[i]));
    }
}
