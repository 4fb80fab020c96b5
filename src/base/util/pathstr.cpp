/*
 * Builds and takes apart UTF-16 paths. Most public functions check their arguments, split the
 * source into folder, name and extension, and join the wanted parts through Make; PathJoin goes
 * straight to Make. Splitting, joining and finding the program file each use the OS layer's
 * procedure when it is set, else the default here. Results are made in scratch memory, so the
 * destination may be the source path, and a failure leaves it empty.
 */
#include "base/util/pathstr.h"

#include "base/rtl/err.h"
#include "base/rtl/mem.h"
#include "base/rtl/osprocs.h"
#include "base/rtl/str.h"
#include "base/rtl/utf.h"

#include <cstring>
#include <unistd.h>

namespace {

bool IsSlash(char16_t ch) {
    return ch == u'/' || ch == u'\\';
}

// The folder keeps its last slash and the extension its dot, so the three parts put together give
// the path again. "a.b/c.tar.gz" splits into "a.b/", "c.tar" and ".gz".
bool DefaultSplit(const char16_t* path, char16_t* folder, unsigned folderChars, char16_t* name,
                  unsigned nameChars, char16_t* ext, unsigned extChars) {
    const char16_t* base = path;
    const char16_t* p = path;
    for (; *p; ++p)
        if (IsSlash(*p))
            base = p + 1;
    const char16_t* end = p;
    // Without a dot in the name this stays at the end, which makes the extension empty. The search
    // starts after the last slash, so dots in folder names do not count.
    const char16_t* dot = end;
    for (p = base; *p; ++p)
        if (*p == u'.')
            dot = p;
    bool fits = true;
    PathCopyPart(folder, folderChars, path, size_t(base - path), &fits);
    PathCopyPart(name, nameChars, base, size_t(dot - base), &fits);
    PathCopyPart(ext, extChars, dot, size_t(end - dot), &fits);
    return fits;
}

} // namespace

// A null destination skips the part. The flag is only ever lowered, so one part that was cut makes
// the whole split fail.
void PathCopyPart(char16_t* dest, unsigned destChars, const char16_t* from, size_t count,
                  bool* fits) {
    if (!dest)
        return;
    PathOut out{dest, destChars, 0, true};
    if (destChars)
        dest[0] = 0;
    out.Put(from, count);
    *fits = *fits && out.fits;
}

// Backslashes become '/', and a slash or dot is put in where it is missing: "a\b", "c" and "txt"
// make "a/b/c.txt".
bool PathStrMake(char16_t* path, unsigned pathChars, const char16_t* folder, const char16_t* name,
                 const char16_t* ext) {
    PathOut out{path, pathChars, 0, true};
    path[0] = 0;
    if (folder && folder[0]) {
        for (const char16_t* p = folder; *p; ++p)
            out.Put(IsSlash(*p) ? u'/' : *p);
        if (out.Last() != u'/')
            out.Put(u'/');
    }
    if (name) {
        const char16_t* p = name;
        // Leading slashes are dropped only after a folder, which already ends in one. With no
        // folder they stay, so an absolute name remains absolute.
        if (out.used)
            while (IsSlash(*p))
                ++p;
        for (; *p; ++p)
            out.Put(IsSlash(*p) ? u'/' : *p);
    }
    if (ext && ext[0]) {
        if (ext[0] != u'.')
            out.Put(u'.');
        for (const char16_t* p = ext; *p; ++p)
            out.Put(IsSlash(*p) ? u'/' : *p);
    }
    return out.fits;
}

namespace {

bool DefaultProgramFile(char16_t* dest, unsigned destChars) {
    char native[4096];
    // readlink writes no terminator, so one byte is held back for it.
    const ssize_t n = readlink("/proc/self/exe", native, sizeof native - 1);
    bool complete = false;
    if (n > 0) {
        native[n] = 0;
        Utf8ToUtf16(dest, native, destChars, &complete);
    }
    // A path that was cut in conversion is not handed out; the caller gets an empty one.
    if (!complete && destChars)
        dest[0] = 0;
    return complete;
}

// Scratch characters, on the stack for the usual sizes.
class CPathScratch {
  public:
    explicit CPathScratch(size_t chars)
        : m_data(chars <= INLINE_CHARS ? m_inline : MemAllocT<char16_t>(chars, 0, MEM_HERE)) {}
    ~CPathScratch() {
        if (m_data != m_inline)
            MemFree(m_data);
    }
    // A copy would share the heap block, which both destructors would then free, or point into the
    // other object's inline array.
    CPathScratch(const CPathScratch&) = delete;
    CPathScratch& operator=(const CPathScratch&) = delete;
    char16_t* Get() { return m_data; }

  private:
    static constexpr size_t INLINE_CHARS = 1024;
    char16_t m_inline[INLINE_CHARS];
    char16_t* m_data;
};

// A path's parts, each in a buffer as long as the whole path, so that none is cut.
struct PathParts {
    CPathScratch buffer;
    char16_t* folder;
    char16_t* name;
    char16_t* ext;
    bool ok;

    // Three buffers of the path's length plus a terminator are cut from one block. Paths of up to
    // 340 characters (3 x 341 = 1023) stay on the stack.
    explicit PathParts(const char16_t* path) : buffer(3 * (size_t{StrLen(path)} + 1)) {
        const unsigned chars = StrLen(path) + 1;
        folder = buffer.Get();
        name = folder + chars;
        ext = name + chars;
        const auto split = BaseOsGet().pathSplit;
        ok = (split ? split : DefaultSplit)(path, folder, chars, name, chars, ext, chars);
    }
};

// Makes the path in scratch and only then copies it out, so that any source may be the
// destination and a result that does not fit leaves nothing but an empty destination.
bool Make(char16_t* dst, unsigned dstChars, const char16_t* folder, const char16_t* name,
          const char16_t* ext) {
    // The scratch is given the destination's size, so a result too long for the destination
    // already fails here.
    CPathScratch out(dstChars);
    const auto make = BaseOsGet().pathMake;
    if (!(make ? make : PathStrMake)(out.Get(), dstChars, folder, name, ext)) {
        dst[0] = 0;
        return false;
    }
    const unsigned length = StrLen(out.Get());
    ASSERT(length < dstChars);
    std::memcpy(dst, out.Get(), (size_t{length} + 1) * sizeof(char16_t));
    return true;
}

// The size must not be zero because failures write a terminator to the first character.
void CheckArgs(const char16_t* dst, const char16_t* src, unsigned dstChars) {
    ASSERTMSG(dst, "dst");
    ASSERTMSG(src, "src");
    ASSERTMSG(dstChars, "dstChars");
}

// Splits the source and makes the result from the chosen parts.
enum : uint32_t {
    PART_FOLDER = 0x1,
    PART_NAME = 0x2,
    PART_EXT = 0x4,
};
// A new extension takes precedence over PART_EXT. An empty one is still not null, so it replaces
// the old extension with nothing.
bool Rebuild(char16_t* dst, const char16_t* src, unsigned dstChars, uint32_t parts,
             const char16_t* newExt) {
    PathParts p(src);
    if (!p.ok) {
        dst[0] = 0;
        return false;
    }
    return Make(dst, dstChars, (parts & PART_FOLDER) ? p.folder : nullptr,
                (parts & PART_NAME) ? p.name : nullptr,
                newExt               ? newExt
                : (parts & PART_EXT) ? p.ext
                                     : nullptr);
}

} // namespace

bool PathJoin(char16_t* dst, const char16_t* folder, const char16_t* name, unsigned dstChars) {
    CheckArgs(dst, folder, dstChars);
    ASSERTMSG(name, "src");
    return Make(dst, dstChars, folder, name, nullptr);
}

bool PathAddDefaultExtension(char16_t* dst, const char16_t* path, const char16_t* ext,
                             unsigned dstChars) {
    CheckArgs(dst, path, dstChars);
    ASSERTMSG(ext, "ext");
    ASSERTMSG(dst != ext, "dst != ext");
    PathParts p(path);
    if (!p.ok) {
        dst[0] = 0;
        return false;
    }
    // The path's own extension wins, even a bare dot: "a." splits into "a" and "." and so does not
    // get the default.
    return Make(dst, dstChars, p.folder, p.name, p.ext[0] ? p.ext : ext);
}

// Only the last extension is replaced: "a.b.c" with "d" becomes "a.b.d".
bool PathSetExtension(char16_t* dst, const char16_t* path, const char16_t* ext, unsigned dstChars) {
    CheckArgs(dst, path, dstChars);
    ASSERTMSG(ext, "ext");
    ASSERTMSG(dst != ext, "dst != ext");
    return Rebuild(dst, path, dstChars, PART_FOLDER | PART_NAME, ext);
}

bool PathRemoveExtension(char16_t* dst, const char16_t* path, unsigned dstChars) {
    CheckArgs(dst, path, dstChars);
    return Rebuild(dst, path, dstChars, PART_FOLDER | PART_NAME, nullptr);
}

// A path that ends in a slash has no name, which gives an empty result and still returns true.
bool PathExtractFileName(char16_t* dst, const char16_t* path, unsigned dstChars) {
    CheckArgs(dst, path, dstChars);
    return Rebuild(dst, path, dstChars, PART_NAME | PART_EXT, nullptr);
}

// The slash stays at the end: "/a/b.c" gives "/a/".
bool PathGetDir(char16_t* dst, const char16_t* path, unsigned dstChars) {
    CheckArgs(dst, path, dstChars);
    return Rebuild(dst, path, dstChars, PART_FOLDER, nullptr);
}

bool PathGetProgramDir(char16_t* dst, unsigned dstChars) {
    ASSERTMSG(dst, "dst");
    ASSERTMSG(dstChars, "dstChars");
    // Longer than any path the system gives.
    constexpr unsigned PROGRAM_CHARS = 4096;
    // This is more than the inline size, so the buffer comes from the heap and is freed on either
    // return.
    CPathScratch program(PROGRAM_CHARS);
    const auto programFile = BaseOsGet().programFile;
    if (!(programFile ? programFile : DefaultProgramFile)(program.Get(), PROGRAM_CHARS)) {
        dst[0] = 0;
        return false;
    }
    return PathGetDir(dst, program.Get(), dstChars);
}
