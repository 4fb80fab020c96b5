// Path strings: joining a folder and a name, and taking a path apart into its folder, file
// name and extension. Lexical only; nothing is asked of the file system. Every operation
// writes a terminated result into a destination of dstChars characters, which may be one of
// the sources; a result that does not fit is refused (false and an empty destination), never
// cut.
#pragma once

#include <cstddef>
#include <cstdint>

// Appends to a bounded path buffer of `chars` characters, always terminated; `fits` drops once
// a character is left out.
struct PathOut {
    char16_t* dest;
    unsigned chars;
    unsigned used;
    bool fits;

    void Put(char16_t ch) {
        if (used + 1 < chars)
            dest[used++] = ch;
        else
            fits = false;
        if (chars)
            dest[used] = 0;
    }
    void Put(const char16_t* text, size_t count) {
        for (size_t i = 0; i < count; ++i)
            Put(text[i]);
    }
    char16_t Last() const { return used ? dest[used - 1] : 0; }
};
// Copies `count` characters into dest (nothing when dest is null); *fits drops when cut.
void PathCopyPart(char16_t* dest, unsigned destChars, const char16_t* from, size_t count,
                  bool* fits);

// The folder and the file name joined with one slash.
bool PathJoin(char16_t* dst, const char16_t* folder, const char16_t* name, unsigned dstChars);
// The path with `ext` added when its file name has no extension, else the path as it is.
bool PathAddDefaultExtension(char16_t* dst, const char16_t* path, const char16_t* ext,
                             unsigned dstChars);
// The path with its extension replaced by `ext` (a '.' is added when `ext` has none).
bool PathSetExtension(char16_t* dst, const char16_t* path, const char16_t* ext, unsigned dstChars);
// The folder and file name of the path, without the extension.
bool PathRemoveExtension(char16_t* dst, const char16_t* path, unsigned dstChars);
// The file name and extension of the path.
bool PathExtractFileName(char16_t* dst, const char16_t* path, unsigned dstChars);
// The folder of the path with its trailing slash; empty for a bare file name.
bool PathGetDir(char16_t* dst, const char16_t* path, unsigned dstChars);
// The folder of the program's own file, with its trailing slash.
bool PathGetProgramDir(char16_t* dst, unsigned dstChars);

// ---------------------------------------------------------------------------------------------
// The OS layer's path splitting and joining and the program's file come from its record of
// base procedures (base/rtl/osprocs.h). The defaults follow the same rules: the folder is
// everything up to the last slash, the extension runs from the last '.' of the file name, and
// made paths use '/'.
// Builds folder/name.ext lexically: backslashes become '/', one separator between folder and
// name, a '.' before an extension that lacks it. Returns false when the result was cut to fit.
bool PathStrMake(char16_t* path, unsigned pathChars, const char16_t* folder, const char16_t* name,
                 const char16_t* ext);
