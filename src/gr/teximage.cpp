/*
 * Decodes image files held in memory into chains of mip levels, encodes such chains back, and
 * converts, scales and fills in levels. Decoding lets each reader probe the data and uses the
 * first that accepts it; encoding picks the writer by file name extension instead. The file
 * functions are thin layers that load or store the bytes around those two. Pixel work goes through
 * the image library, mostly with GR_FORMAT_ARGB8888 as the format in the middle. Chains handed to
 * the caller are released with GrImageFree.
 */
#include "gr/teximage.h"

#include "base/rtl/err.h"
#include "base/rtl/log.h"
#include "base/rtl/mem.h"
#include "base/rtl/str.h"
#include "base/util/file.h"
#include "img/imgblt.h"
#include "img/imgdds.h"
#include "img/imgfile.h"
#include "img/imgfmt.h"
#include "img/imghtex.h"
#include "img/imgjpeg.h"
#include "img/imgmem.h"
#include "img/imgpal.h"
#include "img/imgscale.h"

namespace {

using ProbeProc = bool (*)(const uint8_t* data, uint32_t length, uint32_t* format, Coord2u* dims,
                           uint32_t* levels);
using ReadProc = void (*)(const uint8_t* data, uint32_t length, uint32_t format, Coord2u dims,
                          uint32_t levels, uint8_t* const* bits, uint32_t* palette);

// Fits ImgDdsRead to the ProbeProc signature. The kind is read and dropped here; only
// GrImageDecodeCube looks at it.
bool DdsProbe2d(const uint8_t* data, uint32_t length, uint32_t* format, Coord2u* dims,
                uint32_t* levels) {
    uint32_t kind = 0;
    return ImgDdsRead(data, length, format, dims, levels, &kind);
}

// The two calls work as a pair: read is given the format, size and level count that the probe of
// the same entry found.
struct FileType {
    ProbeProc probe;
    ReadProc read;
};

// In probe order.
constexpr FileType s_readers[] = {
    {
        .probe = ImgHtexRead,
        .read = ImgHtexReadBits,
    },
    {
        .probe = DdsProbe2d,
        .read = ImgDdsReadBits,
    },
    {
        .probe = ImgBmpRead,
        .read = ImgBmpReadBits,
    },
    {
        .probe = ImgDcxRead,
        .read = ImgDcxReadBits,
    },
    {
        .probe = ImgPcxRead,
        .read = ImgPcxReadBits,
    },
    {
        .probe = ImgPsdRead,
        .read = ImgPsdReadBits,
    },
    {
        .probe = ImgTgaRead,
        .read = ImgTgaReadBits,
    },
};

// Zero means the full chain, and so does a count beyond it. If the full chain has 9 levels, 0 and
// 12 both give 9 while 3 stays 3.
uint32_t FullLevels(Coord2u dims, uint32_t levels) {
    const uint32_t full = ImgCalcLevelCount(dims);
    return levels && levels < full ? levels : full;
}

// Each side halves per level but stops at 1: 64x4 at level 3 is 8x1. The test against 32 is needed
// because shifting a 32-bit value by 32 or more is undefined.
Coord2u LevelDims(Coord2u dims, uint32_t level) {
    Coord2u d = {level < 32 ? dims.x >> level : 0, level < 32 ? dims.y >> level : 0};
    if (!d.x)
        d.x = 1;
    if (!d.y)
        d.y = 1;
    return d;
}

// ImgBltLevels without its limit on the level count: the chain of a large image goes over in
// runs, each run starting from its own first level.
void BltLevels(uint8_t* const* destBits, const uint32_t* destPalette, uint32_t destFormat,
               const uint8_t* const* sourceBits, const uint32_t* sourcePalette,
               uint32_t sourceFormat, Coord2u dims, uint32_t levels, uint32_t bltFlags) {
    constexpr uint32_t RUN = MAX_LEVEL_COUNT - 1;
    // If a run were 10 levels, a chain of 14 would go over as 10 and then 4.
    for (uint32_t first = 0; first < levels; first += RUN) {
        const uint32_t count = levels - first < RUN ? levels - first : RUN;
        // The level pointers and the dimensions have to advance together, because the callee takes
        // the dimensions as those of the first level it is handed.
        ImgBltLevels(destBits + first, destPalette, destFormat, nullptr, sourceBits + first,
                     sourcePalette, sourceFormat, nullptr, LevelDims(dims, first), count, bltFlags,
                     nullptr);
    }
}

bool IsPaletted(uint32_t format) {
    return ImgFmtClassify(format) & IMG_FMT_PALETTED;
}

using WriteProc = bool (*)(const uint8_t* const* bits, const uint32_t* palette, uint32_t format,
                           Coord2u dims, uint32_t levels, CArray<uint8_t>* output);

// The palette parameter is there only to match WriteProc. This writer and WriteHttx differ in
// nothing but the magic they pass.
bool WriteHtex(const uint8_t* const* bits, const uint32_t*, uint32_t format, Coord2u dims,
               uint32_t levels, CArray<uint8_t>* output) {
    return ImgHtexWrite(bits, format, dims, levels, HTEX_MAGIC_HTEX, output);
}
bool WriteHttx(const uint8_t* const* bits, const uint32_t*, uint32_t format, Coord2u dims,
               uint32_t levels, CArray<uint8_t>* output) {
    return ImgHtexWrite(bits, format, dims, levels, HTEX_MAGIC_HTTX, output);
}
// Shares ImgBmpWrite with WriteRle; the bool before the output is the only difference between the
// two.
bool WriteBmp(const uint8_t* const* bits, const uint32_t* palette, uint32_t format, Coord2u dims,
              uint32_t levels, CArray<uint8_t>* output) {
    return ImgBmpWrite(bits, palette, format, dims, levels, false, output);
}
bool WriteRle(const uint8_t* const* bits, const uint32_t* palette, uint32_t format, Coord2u dims,
              uint32_t levels, CArray<uint8_t>* output) {
    return ImgBmpWrite(bits, palette, format, dims, levels, true, output);
}

// The extension is stored without its dot, in the form Extension returns.
struct Writer {
    const char16_t* extension;
    WriteProc write;
};

constexpr Writer s_writers[] = {
    {u"htex", WriteHtex},  {u"httx", WriteHttx},  {u"bmp", WriteBmp},     {u"rle", WriteRle},
    {u"dcx", ImgDcxWrite}, {u"dds", ImgDdsWrite}, {u"jpg", ImgJpegWrite}, {u"pcx", ImgPcxWrite},
    {u"psd", ImgPsdWrite}, {u"raw", ImgRawWrite}, {u"tga", ImgTgaWrite},
};

// The text after the last dot of the name part; the whole name part when it has none.
const char16_t* Extension(const char16_t* fileName) {
    // Both kinds of slash end a directory, so a dot in a directory name does not count:
    // "shots.v2/pic" gives "pic". A file named just "tga" gives "tga" and so finds a writer.
    const char16_t* name = fileName;
    for (const char16_t* p = fileName; *p; ++p)
        if (*p == u'/' || *p == u'\\')
            name = p + 1;
    const char16_t* dot = nullptr;
    for (const char16_t* p = name; *p; ++p)
        if (*p == u'.')
            dot = p;
    return dot ? dot + 1 : name;
}

// StrCmpI gives 0 on a match, hence the negation. A null result means that no writer handles the
// extension.
const Writer* FindWriter(const char16_t* fileName) {
    const char16_t* extension = Extension(fileName);
    for (const Writer& w : s_writers)
        if (!StrCmpI(extension, w.extension))
            return &w;
    return nullptr;
}

} // namespace

// Each output pointer may be null, but a palette can only be asked for together with the bits: it
// comes from the same allocation as the image and has no free of its own, so it must not outlive
// the image. The outputs get their empty values first, so every return of 0 leaves them defined.
// Without a palette pointer, a paletted image is handed back in direct colour.
uint32_t GrImageDecode(uint32_t bytes, const void* data, uint8_t*** bits, uint32_t** palette,
                       uint32_t* format, Coord2u* dims, uint32_t* levels) {
    ASSERTMSG(bits || !palette, "bits || !palette");
    if (bits)
        *bits = nullptr;
    if (palette)
        *palette = nullptr;
    if (format)
        *format = GR_FORMATS;
    if (dims)
        *dims = {0, 0};
    if (levels)
        *levels = 0;
    if (!bytes || !data)
        return 0;
    const auto* contents = static_cast<const uint8_t*>(data);

    const FileType* type = nullptr;
    uint32_t fmt = GR_FORMATS, count = 0;
    Coord2u size = {0, 0};
    // When more than one probe would accept the data, the order of the table decides.
    for (const FileType& t : s_readers)
        if (t.probe(contents, bytes, &fmt, &size, &count)) {
            type = &t;
            break;
        }
    if (!type)
        return 0;
    // A paletted image given back in direct colour needs a second, four-byte chain.
    if (bits && !palette && IsPaletted(fmt) && !ImgMemFits(GR_FORMAT_ARGB8888, size, 0)) {
        LogMsg(LOG_ERROR, "Image of %ux%u too large to convert to direct colour", size.x, size.y);
        return 0;
    }

    uint8_t** image = nullptr;
    uint32_t* pal = nullptr;
    // Asking for just the format of a paletted file still means decoding it, since the palette's
    // alpha decides which direct format is reported. For other formats the probe has already told
    // enough.
    if (bits || (format && IsPaletted(fmt))) {
        image = ImgMemAlloc(fmt, size, 0, &pal);
        type->read(contents, bytes, fmt, size, count, image, pal);
    }
    // Asked for neither bits nor format, a paletted file was not decoded: no palette to read.
    if (IsPaletted(fmt) && !palette && pal) {
        // The format reported here is the same whether or not the bits are wanted, so a caller can
        // query first and decode later.
        const uint32_t direct = ImgPalHasAlpha(pal) ? GR_FORMAT_ARGB8888 : GR_FORMAT_RGB888;
        if (bits) {
            uint8_t** converted = ImgMemAlloc(direct, size, 0, nullptr);
            // The converted chain replaces the paletted one, which is freed at once. Only the
            // levels present in the file are converted, and that count is what the caller gets in
            // levels.
            BltLevels(converted, nullptr, direct, image, pal, fmt, size, count, 0);
            MemFree(image);
            image = converted;
        }
        // The palette goes with the paletted image and means nothing for direct colour.
        pal = nullptr;
        fmt = direct;
    }
    if (bits)
        *bits = image;
    else
        MemFree(image);
    if (palette)
        *palette = pal;
    if (format)
        *format = fmt;
    if (dims)
        *dims = size;
    if (levels)
        *levels = count;
    return 1;
}

// A file that cannot be opened still passes through GrImageDecode, with no data, so that the
// outputs get their empty values. The locked contents are needed only during the decode; what the
// caller receives is a separate allocation.
uint32_t GrImageLoadFile(const char16_t* fileName, uint8_t*** bits, uint32_t** palette,
                         uint32_t* format, Coord2u* dims, uint32_t* levels) {
    HFile file = FileOpen(fileName, FILE_OPEN_READ, nullptr);
    if (!file)
        return GrImageDecode(0, nullptr, bits, palette, format, dims, levels);
    uint32_t bytes = 0;
    void* contents = FileLock(file, &bytes);
    const uint32_t result = GrImageDecode(bytes, contents, bits, palette, format, dims, levels);
    // A failed lock gives null contents, which GrImageDecode answers with 0; there is then nothing
    // to unlock, but the file must still be closed.
    if (contents)
        FileUnlock(file, contents);
    HandleClose(file);
    return result;
}

// Accepts DDS data of the cube kind and nothing else. With bits null it only checks the header and
// the data size, and allocates nothing.
uint32_t GrImageDecodeCube(uint32_t bytes, const void* data, uint8_t**** bits, uint32_t* format,
                           Coord2u* dims, uint32_t* levels) {
    if (bits)
        *bits = nullptr;
    if (format)
        *format = GR_FORMATS;
    if (dims)
        *dims = {0, 0};
    if (levels)
        *levels = 0;
    if (!bytes || !data)
        return 0;
    const auto* contents = static_cast<const uint8_t*>(data);
    uint32_t fmt = GR_FORMATS, count = 0, kind = 0;
    Coord2u size = {0, 0};
    if (!ImgDdsRead(contents, bytes, &fmt, &size, &count, &kind) || kind != DDS_KIND_CUBE)
        return 0;
    // A file that ends inside its sixth chain is not a cube map; it is refused before the six
    // faces are allocated.
    if (!ImgDdsCubeDataFits(contents, bytes, fmt, size, count))
        return 0;
    if (bits) {
        uint8_t*** faces = ImgMemAllocCube(fmt, size, 0);
        // A file that ends inside its sixth chain is not a cube map.
        if (!ImgDdsReadCube(contents, bytes, fmt, size, count, faces)) {
            MemFree(faces);
            return 0;
        }
        *bits = faces;
    }
    if (format)
        *format = fmt;
    if (dims)
        *dims = size;
    if (levels)
        *levels = count;
    return 1;
}

// Takes only data that starts with HTEX_MAGIC_HTEX; data with the HTTX magic is refused with 0.
// The result, the output and the job come straight from ImgHtexBloat.
uint32_t GrImageDecodeHtex(uint32_t bytes, const void* data, CArray<uint8_t>* output,
                           ImgHtexJob** job) {
    uint32_t magic = 0;
    if (bytes < 4 || !data)
        return 0;
    // The length test above guarantees these four bytes, and copying them avoids reading a word
    // from data that may not be aligned.
    MemCopy(&magic, data, 4);
    if (magic != HTEX_MAGIC_HTEX)
        return 0;
    return ImgHtexBloat(bytes, static_cast<const uint8_t*>(data), output, job);
}

bool GrImageEncode(CArray<uint8_t>* fileData, const char16_t* fileName, const uint8_t* const* bits,
                   const uint32_t* palette, uint32_t format, Coord2u dims, uint32_t levels) {
    ASSERTMSG(fileData, "fileData");
    ASSERTMSG(palette || !IsPaletted(format),
              "palette || !(ImgFmtClassify(format) & IMG_FMT_PALETTED)");
    // The writers take an explicit count, so a 0 from the caller has to be resolved first.
    levels = FullLevels(dims, levels);
    const Writer* writer = FindWriter(fileName);
    if (!writer)
        return false;
    // Cleared only once a writer is found: an unknown extension returns false and leaves the
    // caller's buffer as it was.
    fileData->Clear();
    return writer->write(bits, palette, format, dims, levels, fileData);
}

bool GrImageSaveFile(const char16_t* fileName, const uint8_t* const* bits, const uint32_t* palette,
                     uint32_t format, Coord2u dims, uint32_t levels) {
    CArray<uint8_t> fileData(65536);
    // Encoding finishes in memory before the file is opened, so an unknown extension or a failed
    // writer does not cut short an existing file.
    if (!GrImageEncode(&fileData, fileName, bits, palette, format, dims, levels))
        return false;
    // A shorter image must not leave the tail of an older, longer file behind.
    HFile file = FileOpen(fileName, FILE_OPEN_WRITE | FILE_OPEN_SET_LENGTH, nullptr);
    if (!file)
        return false;
    FileWrite(file, fileData.Ptr(), fileData.Count());
    HandleClose(file);
    return true;
}

void GrImageBlt(uint8_t* const* destBits, const uint32_t* destPalette, uint32_t destFormat,
                const uint8_t* const* sourceBits, const uint32_t* sourcePalette,
                uint32_t sourceFormat, Coord2u dims, uint32_t levels, uint32_t bltFlags) {
    // A paletted format on either side needs its palette; without one nothing is converted.
    if (!destPalette && IsPaletted(destFormat)) {
        ASSERTMSG(false, "destPalette || !(ImgFmtClassify(destFormat) & IMG_FMT_PALETTED)");
        return;
    }
    if (!sourcePalette && IsPaletted(sourceFormat)) {
        ASSERTMSG(false, "sourcePalette || !(ImgFmtClassify(sourceFormat) & IMG_FMT_PALETTED)");
        return;
    }
    // A level count of 0 converts the full chain, so both sides must then hold every level.
    BltLevels(destBits, destPalette, destFormat, sourceBits, sourcePalette, sourceFormat, dims,
              FullLevels(dims, levels), bltFlags);
}

void GrImageBlt(uint8_t* const* destBits, const uint32_t* destPalette, uint32_t destFormat,
                Coord2u destPos, Coord2u destDims, const uint8_t* const* sourceBits,
                const uint32_t* sourcePalette, uint32_t sourceFormat, Rect2u sourceRect,
                Coord2u sourceDims, uint32_t levels, uint32_t bltFlags) {
    if (!destPalette && IsPaletted(destFormat)) {
        ASSERTMSG(false, "destPalette || !(ImgFmtClassify(destFormat) & IMG_FMT_PALETTED)");
        return;
    }
    if (!sourcePalette && IsPaletted(sourceFormat)) {
        ASSERTMSG(false, "sourcePalette || !(ImgFmtClassify(sourceFormat) & IMG_FMT_PALETTED)");
        return;
    }
    // Block sides are powers of two, so size - 1 works as a mask, and joining the values with |
    // tests them all at once. With a block side of 4, position 4 and width 6 give 6 & 3 = 2, which
    // is refused.
    const Coord2u destBlock = ImgFmtGetBlockDims(destFormat);
    if ((destPos.x | destDims.x) & (destBlock.x - 1)) {
        ASSERTMSG(false, "!((destPos.x | destDims.x) & (destBlock.x - 1))");
        return;
    }
    if ((destPos.y | destDims.y) & (destBlock.y - 1)) {
        ASSERTMSG(false, "!((destPos.y | destDims.y) & (destBlock.y - 1))");
        return;
    }
    if ((sourceRect.x0 | sourceRect.x1 | sourceDims.x) & (destBlock.x - 1)) {
        ASSERTMSG(false, "!((sourceRect.x0 | sourceRect.x1 | sourceDims.x) & (destBlock.x - 1))");
        return;
    }
    if ((sourceRect.y0 | sourceRect.y1 | sourceDims.y) & (destBlock.y - 1)) {
        ASSERTMSG(false, "!((sourceRect.y0 | sourceRect.y1 | sourceDims.y) & (destBlock.y - 1))");
        return;
    }
    // Each value is kept with its own text so that one loop can still name the side that failed.
    const struct {
        uint32_t value;
        const char* text;
    } pow2[] = {{destDims.x, "MathIsPow2(destDims.x)"},
                {destDims.y, "MathIsPow2(destDims.y)"},
                {sourceDims.x, "MathIsPow2(sourceDims.x)"},
                {sourceDims.y, "MathIsPow2(sourceDims.y)"}};
    for (const auto& p : pow2)
        if (!MathIsPow2(p.value)) {
            ASSERTMSG(false, p.text);
            return;
        }
    const uint32_t destFull = ImgCalcLevelCount(destDims);
    const uint32_t sourceFull = ImgCalcLevelCount(sourceDims);
    // A level can only be copied if both images have it, so the shorter chain sets the limit, and
    // a nonzero levels can lower it further.
    uint32_t count = destFull < sourceFull ? destFull : sourceFull;
    if (levels && levels < count)
        count = levels;
    // The converter walks at most MAX_LEVEL_COUNT - 1 levels; the rectangle has long vanished
    // by then for any image the engine draws.
    if (count >= MAX_LEVEL_COUNT)
        count = MAX_LEVEL_COUNT - 1;
    ImgBlt(destBits, destPalette, destFormat, destPos, destDims, nullptr, sourceBits, sourcePalette,
           sourceFormat, sourceRect, sourceDims, nullptr, count, bltFlags, nullptr);
}

uint32_t GrImageCalcLevelCount(Coord2u dims) {
    return ImgCalcLevelCount(dims);
}

// The caller owns the chain and gives it back through GrImageFree.
uint8_t** GrImageAlloc(uint32_t format, Coord2u dims, uint32_t levels, uint32_t** palette) {
    return ImgMemAlloc(format, dims, levels, palette);
}

// Takes void* so that it serves the chains of GrImageDecode and GrImageAlloc as well as the six
// faces of GrImageDecodeCube, which have one more level of pointers.
void GrImageFree(void* bits) {
    MemFree(bits);
}

// Fills the levels from levelsProvided up to levelsWanted, where 0 or too large a count means the
// full chain. bits must already have memory for each wanted level, since nothing is allocated for
// the caller.
void GrImageGenerateMips(uint8_t* const* bits, const uint32_t* palette, uint32_t format,
                         Coord2u dims, uint32_t levelsProvided, uint32_t levelsWanted,
                         float sharpness) {
    if (format >= GR_FORMATS) {
        ASSERTMSG(false, "format < GR_FORMATS");
        return;
    }
    if (!levelsProvided) {
        ASSERTMSG(false, "levelsProvided");
        return;
    }
    const uint32_t full = ImgCalcLevelCount(dims);
    if (!levelsWanted || levelsWanted > full)
        levelsWanted = full;
    if (levelsProvided >= levelsWanted)
        return;
    uint8_t* const* work = bits;
    uint8_t** converted = nullptr;
    // The scaler works on four-byte pixels, so other formats go through a temporary chain with
    // room for the wanted levels too.
    if (format != GR_FORMAT_ARGB8888) {
        converted = ImgMemAlloc(GR_FORMAT_ARGB8888, dims, levelsWanted, nullptr);
        BltLevels(converted, nullptr, GR_FORMAT_ARGB8888, bits, palette, format, dims,
                  levelsProvided, 0);
        work = converted;
    }
    // Each level is made from the one before it, so the order must be upwards: with 1 provided and
    // 4 wanted, level 1 comes from 0, 2 from 1 and 3 from 2.
    for (uint32_t level = levelsProvided; level < levelsWanted; ++level)
        ImgScaleBicubic(reinterpret_cast<uint32_t*>(work[level]), LevelDims(dims, level),
                        reinterpret_cast<const uint32_t*>(work[level - 1]),
                        LevelDims(dims, level - 1), sharpness);
    if (converted) {
        // Only the new levels are converted back. The provided ones keep their exact bits, which a
        // trip through another format could change.
        BltLevels(bits + levelsProvided, palette, format, converted + levelsProvided, nullptr,
                  GR_FORMAT_ARGB8888, LevelDims(dims, levelsProvided),
                  levelsWanted - levelsProvided, 0);
        MemFree(converted);
    }
}

// Scales one level to any nonzero size. When both sides are ARGB8888 the scaler reads and writes
// the caller's memory directly; otherwise each side that differs gets a temporary of its own.
void GrImageScale(uint8_t* destLevel, const uint32_t* destPalette, uint32_t destFormat,
                  Coord2u destDims, const uint8_t* sourceLevel, const uint32_t* sourcePalette,
                  uint32_t sourceFormat, Coord2u sourceDims, float sharpness) {
    const struct {
        bool ok;
        const char* text;
    } checks[] = {{destFormat < GR_FORMATS, "destFormat < GR_FORMATS"},
                  {destDims.x != 0, "destDims.x"},
                  {destDims.y != 0, "destDims.y"},
                  {sourceFormat < GR_FORMATS, "sourceFormat < GR_FORMATS"},
                  {sourceDims.x != 0, "sourceDims.x"},
                  {sourceDims.y != 0, "sourceDims.y"}};
    for (const auto& c : checks)
        if (!c.ok) {
            ASSERTMSG(false, c.text);
            return;
        }
    const uint8_t* source = sourceLevel;
    uint8_t** sourceTemp = nullptr;
    if (sourceFormat != GR_FORMAT_ARGB8888) {
        sourceTemp = ImgMemAlloc(GR_FORMAT_ARGB8888, sourceDims, 1, nullptr);
        // ImgBltLevels expects an array of level pointers, so the single level is wrapped in an
        // array of one.
        const uint8_t* from[1] = {sourceLevel};
        ImgBltLevels(sourceTemp, nullptr, GR_FORMAT_ARGB8888, nullptr, from, sourcePalette,
                     sourceFormat, nullptr, sourceDims, 1, 0, nullptr);
        source = sourceTemp[0];
    }
    uint8_t* dest = destLevel;
    uint8_t** destTemp = nullptr;
    if (destFormat != GR_FORMAT_ARGB8888) {
        destTemp = ImgMemAlloc(GR_FORMAT_ARGB8888, destDims, 1, nullptr);
        // The scaler writes here first, and the result is converted into destLevel afterwards,
        // with destPalette for a paletted format.
        dest = destTemp[0];
    }
    ImgScaleBicubic(reinterpret_cast<uint32_t*>(dest), destDims,
                    reinterpret_cast<const uint32_t*>(source), sourceDims, sharpness);
    if (destTemp) {
        uint8_t* to[1] = {destLevel};
        const uint8_t* from[1] = {destTemp[0]};
        ImgBltLevels(to, destPalette, destFormat, nullptr, from, nullptr, GR_FORMAT_ARGB8888,
                     nullptr, destDims, 1, 0, nullptr);
        MemFree(destTemp);
    }
    // source may point into this temporary, so it has to last until the scaler is done.
    MemFree(sourceTemp);
}
