/*
 * Turns a compact skeleton chunk into the full layout in one pass over the input and one over the
 * output. The input sections come in a fixed order with flags telling which are present; they are
 * checked and parked in separate buffers, because the full layout orders them differently. Between
 * the two passes the lineage files are opened recursively and their sequences and events merged
 * with the skeleton's own. Sound events are resolved last, since their indices refer to the merged
 * sequence table. Section counts are patched into the header by offset once they are known.
 */
#include "model/mdlskelx.h"

#include "base/rtl/log.h"
#include "base/rtl/str.h"
#include "base/util/file.h"
#include "base/util/pathstr.h"
#include "model/mdlfile.h"
#include "model/mdlkeys.h"
#include "model/mdlread.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

// One sequence in a form both layouts convert to. The events are the half-open range firstEvent to
// endEvent in the table of the owning file, until the merge renumbers them. The speed is carried
// as raw bits, so copying cannot change it.
struct Seq {
    uint8_t source;
    uint32_t id, start, end;
    uint8_t firstEvent, endEvent;
    uint32_t loopStart;
    uint32_t speed; // f32 bits
};

// One skeleton taking part in the merge, with its sequences and events copied out of the file.
// There is no destructor, so Release must be called by hand. Moving an entry copies the raw
// handles, so only the moved-to entry may be released afterwards.
struct LineageEntry {
    std::u16string name;
    HFile file = nullptr;
    HRiff riff = nullptr;
    void* locked = nullptr;
    uint32_t skeletonIndex = 0;
    std::vector<uint32_t> eventTimes;
    std::vector<uint8_t> eventCodes;
    std::vector<Seq> sequences;

    // Closes in the reverse order of opening: the container was opened over the locked bytes, and
    // the lock belongs to the file. Clearing the handles makes a second call do nothing, as it
    // does for an entry that never opened a file.
    void Release() {
        if (riff)
            HandleClose(riff);
        if (file && locked)
            FileUnlock(file, locked);
        if (file)
            HandleClose(file);
        riff = file = nullptr;
        locked = nullptr;
    }
};

// A zero size returns early, because the data pointer of an empty vector may be null and memcpy
// must not be given one.
void Append(CArray<uint8_t>* out, const void* data, size_t bytes) {
    if (bytes)
        std::memcpy(out->Extend(unsigned(bytes)), data, bytes);
}
void Append32(CArray<uint8_t>* out, uint32_t v) {
    MdlStore32(out->Extend(4), v);
}

// Rooted paths and drive paths such as "c:x" are not relative. The empty path is answered first,
// so reading path[1] reaches at most the terminator of a one-character path.
bool IsRelative(const char16_t* path) {
    if (!path[0])
        return true;
    if (path[0] == u'/' || path[0] == u'\\')
        return false;
    return !(path[1] == u':');
}

// An empty result means there is no folder; the callers then use the name without joining.
std::u16string FolderOf(const std::u16string& path) {
    char16_t dir[MDL_PATH_CHARS];
    if (!PathGetDir(dir, path.c_str(), MDL_PATH_CHARS))
        return u"";
    return dir;
}

// The path relative to a folder, with "../" steps where they part.
std::u16string MakeRelative(const std::u16string& folder, const std::u16string& path) {
    // Both kinds of slash separate parts and empty parts are dropped, so "a//b" and "a\b" split
    // alike.
    auto split = [](const std::u16string& s) {
        std::vector<std::u16string> parts;
        std::u16string cur;
        for (char16_t c : s) {
            if (c == u'/' || c == u'\\') {
                if (!cur.empty())
                    parts.push_back(cur);
                cur.clear();
            } else {
                cur += c;
            }
        }
        if (!cur.empty())
            parts.push_back(cur);
        return parts;
    };
    const auto from = split(folder), to = split(path);
    size_t common = 0;
    // The last part of the path is never counted as common, so the result keeps at least the file
    // name. Folder "a/b" with path "a/c/m.mdl" shares one part, climbs once and gives
    // "../c/m.mdl".
    while (common < from.size() && common + 1 < to.size() &&
           StrCmpI(from[common].c_str(), to[common].c_str()) == 0)
        ++common;
    std::u16string out;
    for (size_t i = common; i < from.size(); ++i)
        out += u"../";
    for (size_t i = common; i < to.size(); ++i) {
        out += to[i];
        if (i + 1 < to.size())
            out += u'/';
    }
    return out;
}

// A 20- or 21-byte compact sequence (22 bytes) widened to the full form.
Seq SeqFromCompact(const uint8_t* p) {
    // The compact form has no source byte, so 0 is filled in, which marks a sequence as the
    // skeleton's own.
    Seq s;
    s.source = 0;
    s.id = MdlLoad32(p);
    s.start = MdlLoad32(p + 4);
    s.end = MdlLoad32(p + 8);
    s.firstEvent = p[12];
    s.endEvent = p[13];
    s.speed = MdlLoad32(p + 14);
    s.loopStart = MdlLoad32(p + 18);
    return s;
}

// The full form is 23 bytes, one more than the compact form because of the source byte. The loop
// start comes before the speed here, while the compact form has them the other way round.
void WriteSeq(CArray<uint8_t>* out, const Seq& s) {
    uint8_t* p = out->Extend(23);
    p[0] = s.source;
    MdlStore32(p + 1, s.id);
    MdlStore32(p + 5, s.start);
    MdlStore32(p + 9, s.end);
    p[13] = s.firstEvent;
    p[14] = s.endEvent;
    MdlStore32(p + 15, s.loopStart);
    MdlStore32(p + 19, s.speed);
}

// Opens a lineage file in its full form and copies its events and sequences into the entry. On
// failure whatever was opened stays in the entry, and the caller has to release it.
bool OpenSkeletonOf(const std::u16string& resolved, bool archive, uint32_t fileId,
                    const MdlSkeletonFile& self, LineageEntry* entry) {
    uint32_t error = 0;
    if (archive) {
        entry->file = FileOpenById(nullptr, fileId, MODEL_STREAM_FULL, FILE_OPEN_READ, &error);
        if (!entry->file) {
            LogMsg(LOG_ERROR, "MdlBloat: unable to find anim file 0x%x", fileId);
            return false;
        }
    } else {
        entry->file = FileOpen(resolved.c_str(), FILE_OPEN_READ, &error);
        if (!entry->file) {
            LogMsg(LOG_ERROR, "MdlBloat: unable to find anim file %S", resolved.c_str());
            return false;
        }
    }
    uint32_t bytes = 0;
    entry->locked = FileLock(entry->file, &bytes);
    if (!entry->locked || !bytes) {
        LogMsg(LOG_ERROR, "MdlBloat: unable to lock file %x", fileId);
        return false;
    }
    entry->riff = RiffOpen(RIFF_CREATE_NOCOPY, bytes, entry->locked);
    if (!entry->riff) {
        LogMsg(LOG_ERROR, "failed to create riff");
        return false;
    }
    uint32_t chunkBytes = 0;
    const uint8_t* chunk =
        static_cast<const uint8_t*>(RiffChunkLock(entry->riff, MODEL_CHUNK_SKELETON, &chunkBytes));
    MdlSkeletonFile skel;
    // The key table is the last section of the full layout, so its end must coincide with the end
    // of the chunk; spare bytes after it are refused as well.
    bool ok = chunk && MdlParseSkeleton(chunk, chunkBytes, &skel) == MDL_LOAD_OK &&
              skel.keyTable.offset + skel.keyTable.bytes == chunkBytes;
    if (ok) {
        // Weight lists of the partial skeleton hold at most 65535 entries each.
        MdlReader w(chunk + skel.weights.offset, skel.weights.bytes);
        for (uint32_t i = 0; i < skel.weightListCount && ok; ++i) {
            // A weight list is three words, the middle one being its length n, followed by n
            // entries of 4 bytes.
            uint32_t a, n, b;
            w.U32(&a), w.U32(&n), w.U32(&b), w.Skip(n, 4);
            if (n > 65535) {
                LogMsg(LOG_ERROR, "PartialSkeleton decomp error");
                ok = false;
            }
        }
    }
    if (!ok) {
        if (chunk)
            RiffChunkUnlock(entry->riff, MODEL_CHUNK_SKELETON);
        LogMsg(LOG_ERROR, "MdlBloat: Parse error");
        return false;
    }
    // The event times come first as one array and the one-byte codes follow it. With 3 events the
    // times start at 0, 4 and 8 and the codes at 12, 13 and 14.
    for (uint32_t i = 0; i < skel.eventCount; ++i) {
        entry->eventTimes.push_back(MdlLoad32(chunk + skel.events.offset + 4 * i));
        entry->eventCodes.push_back(chunk[skel.events.offset + 4 * skel.eventCount + i]);
    }
    for (const MdlSequence& s : skel.sequences) {
        Seq q{s.source, s.id, s.start, s.end, s.firstEvent, s.endEvent, s.loopStart, 0};
        std::memcpy(&q.speed, &s.speed, 4);
        entry->sequences.push_back(q);
    }
    // The chunk pointer is given up here, so events and sequences had to be copied before. The
    // comparisons below need just the parsed header values.
    RiffChunkUnlock(entry->riff, MODEL_CHUNK_SKELETON);
    // The values compared against belong to the skeleton being expanded, even for a file reached
    // through another lineage file.
    if (skel.skeletonSignature != self.skeletonSignature) {
        LogMsg(LOG_ERROR, "MdlBloat: Model signatures differ");
        return false;
    }
    if (skel.boneCount != self.boneCount) {
        LogMsg(LOG_ERROR, "MdlBloat: Animation counts differ");
        return false;
    }
    if (skel.visibilitySignature != self.visibilitySignature) {
        LogMsg(LOG_ERROR, "MdlBloat: Vis signatures differ");
        return false;
    }
    return true;
}

// State shared by the whole recursion. Entry 0 is the skeleton being expanded and accepted files
// follow, so an entry's position doubles as the source byte written into its sequences.
struct LineageContext {
    std::u16string modelPath;
    MdlSkeletonFile self; // signatures and bone count of the skeleton being expanded
    std::vector<LineageEntry> entries;
    uint32_t lineageCount = 0;
    CArray<char16_t>* names = nullptr;
};

// Walks the lineage depth first: a file is added, then its own lineage, then its next sibling.
// That order matters, since the lower entry wins when two files hold the same id. A file that
// cannot be used is logged and skipped without failing the expansion.
void ReadLineage(LineageContext* ctx, const std::u16string& nameBase, HRiff source, int depth) {
    uint32_t bytes = 0;
    const uint8_t* chunk = static_cast<const uint8_t*>(
        RiffChunkLock(source, MODEL_CHUNK_COMPACT_LINEAGE_FILES, &bytes));
    if (!chunk)
        return;
    MdlReader r(chunk, bytes);
    uint32_t version, count;
    std::vector<std::u16string> names;
    // The list is version 1, a count and zero-terminated 16-bit names. A name cut off by the end
    // of the chunk stops the reading, but the complete names before it are kept.
    if (r.U32(&version) && version == 1 && r.U32(&count)) {
        for (uint32_t i = 0; i < count; ++i) {
            std::u16string name;
            uint16_t ch;
            bool ok = true;
            while ((ok = r.U16(&ch)) && ch)
                name += char16_t(ch);
            if (!ok)
                break;
            names.push_back(name);
        }
    }
    // The names are copies by now, so the chunk need not stay locked through the recursion.
    RiffChunkUnlock(source, MODEL_CHUNK_COMPACT_LINEAGE_FILES);
    const std::u16string modelFolder =
        ExtractArchiveFileId(ctx->modelPath.c_str(), nullptr) ? u"" : FolderOf(ctx->modelPath);
    for (const std::u16string& name : names) {
        uint8_t stream = 0;
        const uint32_t fileId = ExtractArchiveFileId(name.c_str(), &stream);
        std::u16string resolved = name;
        bool ok = true;
        // An ordinary name is resolved against the folder of the file that lists it, which in
        // nested lineage is not the model's folder. Rooted names and joined paths that do not fit
        // the buffer are refused.
        if (!fileId) {
            char16_t joined[MDL_PATH_CHARS];
            const std::u16string base =
                ExtractArchiveFileId(nameBase.c_str(), nullptr) ? u"" : FolderOf(nameBase);
            ok = IsRelative(name.c_str()) &&
                 (base.empty() ? name.size() < MDL_PATH_CHARS
                               : PathJoin(joined, base.c_str(), name.c_str(), MDL_PATH_CHARS));
            if (ok && !base.empty())
                resolved = joined;
        }
        // A file already taking part (a lineage that leads back to itself) is not read again,
        // and skeleton indices are bytes.
        for (const LineageEntry& e : ctx->entries)
            if (StrCmpI(e.name.c_str(), resolved.c_str()) == 0)
                ok = false;
        // With 256 entries present the next index would be 256, which no longer fits the source
        // byte. The depth limit bounds the recursion along a long chain of files.
        if (ctx->entries.size() >= 256 || depth > 32)
            ok = false;
        LineageEntry entry;
        entry.name = resolved;
        if (ok)
            ok = OpenSkeletonOf(resolved, fileId != 0, fileId, ctx->self, &entry);
        if (!ok) {
            // The entry may hold anything from no handle to all of them, and Release copes with
            // each state.
            entry.Release();
            char16_t display[MDL_PATH_CHARS];
            MdlDecompFileName(resolved.c_str(), display, MDL_PATH_CHARS);
            LogMsg(LOG_ERROR, "failed to combine skeleton %S", display);
            continue;
        }
        // The index is taken before the entry is added, so it equals the position the entry is
        // about to get. Refused files use up no index.
        entry.skeletonIndex = uint32_t(ctx->entries.size());
        ctx->entries.push_back(std::move(entry));
        ++ctx->lineageCount;
        // Archive names are kept as written. Ordinary paths are rewritten relative to the model's
        // folder, because a nested name was relative to a different file.
        const std::u16string stored = fileId ? name : MakeRelative(modelFolder, resolved);
        // The extra character is the terminator, which is what separates the names in the output.
        ctx->names->AddArray(stored.c_str(), unsigned(stored.size() + 1));
        // Its own lineage, from its compact form.
        uint32_t error = 0;
        HFile compact =
            fileId ? FileOpenById(nullptr, fileId, MODEL_STREAM_COMPACT, FILE_OPEN_READ, &error)
                   : FileOpen(resolved.c_str(), FILE_OPEN_READ, &error);
        // Without a compact form the file still lends its sequences; it just leads to no further
        // lineage.
        if (!compact)
            continue;
        uint32_t size = 0;
        void* data = FileLock(compact, &size);
        if (data && size) {
            HRiff riff = RiffOpen(RIFF_CREATE_NOCOPY, size, data);
            if (riff) {
                // The resolved path becomes the base for the names found one level down.
                ReadLineage(ctx, resolved, riff, depth + 1);
                HandleClose(riff);
            }
        }
        if (data)
            FileUnlock(compact, data);
        HandleClose(compact);
    }
}

// Copies a run of count records {skip bytes of words, u32 k at kAt, k x perKey} in place.
bool CopyCurves(MdlReader* r, uint32_t count, unsigned head, unsigned kAt, unsigned perKey,
                std::vector<uint8_t>* out) {
    // Each record is stepped over first to prove that it fits, then the whole run is copied at
    // once. A weight list with head 12 and 4 bytes per entry takes 20 bytes for two entries. When
    // a record is cut short, out is left as it was.
    const uint8_t* start = r->cur;
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* h = r->Take(head);
        if (!h || !r->Skip(MdlLoad32(h + kAt), perKey))
            return false;
    }
    out->assign(start, r->cur);
    return true;
}

} // namespace

void MdlDecompFileName(const char16_t* path, char16_t* dest, unsigned destChars) {
    // An id of 0 means the path does not encode an archive file. The printed width of 8 includes
    // the prefix, so 0x203 appears as 0x000203.
    const uint32_t fileId = ExtractArchiveFileId(path, nullptr);
    if (fileId)
        StrPrintf(dest, destChars, u"%#08x", fileId);
    else
        StrCopy(dest, path, destChars);
}

// Appends to output and bounds as it reads, so after a return of 0 they can hold a partial result
// that the caller must discard.
int MdlDecompExpandSkeleton(const uint8_t* bytes, const uint8_t* end, CArray<uint8_t>* output,
                            const char16_t* modelPath, uint32_t* classFlags, uint32_t* boundsCount,
                            HRiff source, CArray<uint8_t>* bounds, uint32_t* lineageCount,
                            CArray<char16_t>* lineageNames) {
    *classFlags = 0;
    *boundsCount = 0;
    *lineageCount = 0;
    const size_t size = size_t(end - bytes);
    if (size <= 4)
        return 1;
    if (size < MDL_COMPACT_SKELETON_HEADER_BYTES)
        return 0;
    const uint8_t* h = bytes;
    *classFlags = MdlLoad32(h + 28);
    // The flags only say which sections exist. Their order in the chunk is the order of the tests
    // below, which is not the order of the bits.
    const uint32_t fileFlags = MdlLoad32(h + 8);
    const uint32_t boundCount = MdlLoad32(h + 20), seqCount = MdlLoad32(h + 24);
    // The output may already hold data, so header offsets are counted from this position.
    const unsigned hdr = output->Count();
    Append(output, h, MDL_COMPACT_SKELETON_HEADER_BYTES);
    // The header grows from 44 to 88 bytes, and zeros are the right counts for sections that turn
    // out to be absent.
    std::memset(output->Extend(44), 0, 44);
    // These helpers look up the buffer at each call, because appending can move it and a kept
    // pointer would go stale.
    auto hdr8 = [&](unsigned at, uint32_t v) { output->Ptr()[hdr + at] = uint8_t(v); };
    auto hdr16 = [&](unsigned at, uint32_t v) {
        MdlStore16(output->Ptr() + hdr + at, uint16_t(v));
    };
    auto hdr32 = [&](unsigned at, uint32_t v) { MdlStore32(output->Ptr() + hdr + at, v); };

    MdlReader r(bytes + MDL_COMPACT_SKELETON_HEADER_BYTES, end);
    const uint8_t* b = r.Take(boundCount, 16);
    if (!b)
        return 0;
    Append(output, b, size_t(boundCount) * 16);
    Append(bounds, b, size_t(boundCount) * 16);
    *boundsCount = boundCount;
    uint32_t n;
    if (fileFlags & 0x8) {
        const uint8_t* ap = r.U32(&n) ? r.Take(n, 24) : nullptr;
        if (!ap)
            return 0;
        Append(output, ap, size_t(n) * 24);
        hdr32(52, n);
    }
    // Sections kept apart until they are written in full order.
    CArray<uint8_t> bones, pointTracks;
    // A scratch header for the two expanders, which store their counts at 44 and 48 for bones and
    // at 72 and 76 for point tracks. Without bones the word at 44 stays 0 and serves as the bone
    // count in the lineage check.
    CArray<uint8_t> headerCopy;
    headerCopy.SetCount(88);
    std::memset(headerCopy.Ptr(), 0, 88);
    if (fileFlags & 0x10) {
        if (!MdlDecompExpandBones(&r.cur, r.end, &bones, &headerCopy, 44))
            return 0;
        hdr32(44, MdlLoad32(headerCopy.Ptr() + 44));
        hdr32(48, MdlLoad32(headerCopy.Ptr() + 48));
    }
    LineageEntry self;
    if (fileFlags & 0x100) {
        // The limit follows from the 16-bit event count in the full header. The curve counts below
        // are held to 65535 or 255 by the width of their own fields.
        if (!r.U32(&n) || n > 0xFFFF)
            return 0;
        const uint8_t* times = r.Take(n, 4);
        const uint8_t* codes = times ? r.Take(n, 1) : nullptr;
        if (!codes)
            return 0;
        for (uint32_t i = 0; i < n; ++i) {
            self.eventTimes.push_back(MdlLoad32(times + 4 * i));
            self.eventCodes.push_back(codes[i]);
        }
    }
    const uint8_t* seqs = r.Take(seqCount, 22);
    if (!seqs)
        return 0;
    for (uint32_t i = 0; i < seqCount; ++i) {
        Seq s = SeqFromCompact(seqs + 22 * i);
        // The first test keeps endEvent minus firstEvent from going negative, and the second keeps
        // the merge from reading past the table. With 3 events the range 2 to 3 passes and 2 to 4
        // is refused.
        if (s.firstEvent > s.endEvent || s.endEvent > self.eventTimes.size())
            return 0; // events outside the table
        self.sequences.push_back(s);
    }
    std::vector<uint8_t> deformers, materialCurves, set2, set3, set4, weights, scaleCurves;
    uint32_t deformerCount = 0;
    if (fileFlags & 0x4000) {
        if (!r.U32(&deformerCount) || !deformerCount || deformerCount > 0xFFFF ||
            !CopyCurves(&r, deformerCount, 16, 12, 4, &deformers))
            return 0;
    }
    std::vector<uint8_t> soundRecords; // 21-byte form
    std::vector<uint8_t> soundLinks;
    uint32_t soundCount = 0, linkCount = 0;
    if (fileFlags & 0x200) {
        uint32_t w;
        if (!r.U32(&w) || !r.U32(&linkCount))
            return 0;
        // The low 16 bits are the number of records and bit 16 selects the 21-byte form.
        soundCount = w & 0xFFFF;
        const bool wide = (w & 0x10000) != 0;
        const uint8_t* recs = r.Take(soundCount, wide ? 21 : 20);
        const uint8_t* links = recs ? r.Take(linkCount, 12) : nullptr;
        if (!links)
            return 0;
        for (uint32_t i = 0; i < soundCount; ++i) {
            const uint8_t* p = recs + size_t(i) * (wide ? 21 : 20);
            uint8_t rec[21];
            std::memcpy(rec, p, 8);
            if (wide) {
                std::memcpy(rec + 8, p + 8, 13);
            } else {
                // The 20-byte form has one byte for the occurrence. A zero is put in as its high
                // byte and the remaining 11 bytes move up by one, so later code reads a single
                // layout.
                rec[8] = p[8];
                rec[9] = 0;
                std::memcpy(rec + 10, p + 9, 11);
            }
            soundRecords.insert(soundRecords.end(), rec, rec + 21);
        }
        soundLinks.assign(links, links + size_t(linkCount) * 12);
    }
    uint32_t materialCount = 0, set2Count = 0, set3Count = 0, set4Count = 0, keyCount = 0;
    uint32_t weightCount = 0, scaleCount = 0;
    if ((fileFlags & 0x40) && (!r.U32(&materialCount) || materialCount > 0xFFFF ||
                               !CopyCurves(&r, materialCount, 8, 4, 8, &materialCurves)))
        return 0;
    if ((fileFlags & 0x20) && !MdlDecompExpandPointTracks(&r.cur, r.end, &pointTracks, &headerCopy))
        return 0;
    if (fileFlags & 0x20) {
        hdr32(72, MdlLoad32(headerCopy.Ptr() + 72));
        hdr32(76, MdlLoad32(headerCopy.Ptr() + 76));
    }
    if ((fileFlags & 0x800) &&
        (!r.U32(&set2Count) || set2Count > 255 || !CopyCurves(&r, set2Count, 8, 4, 8, &set2)))
        return 0;
    if ((fileFlags & 0x2000) &&
        (!r.U32(&set3Count) || set3Count > 255 || !CopyCurves(&r, set3Count, 8, 4, 5, &set3)))
        return 0;
    if ((fileFlags & 0x1000) &&
        (!r.U32(&set4Count) || set4Count > 255 || !CopyCurves(&r, set4Count, 8, 4, 20, &set4)))
        return 0;
    std::vector<uint8_t> keyTable;
    if (fileFlags & 0x8000) {
        if (!r.U32(&keyCount) || keyCount > 0xFFFF)
            return 0;
        const uint8_t* keys = r.Take(keyCount, 4);
        const uint8_t* ka = keys ? r.Take(keyCount, 1) : nullptr;
        const uint8_t* kb = ka ? r.Take(keyCount, 1) : nullptr;
        if (!kb)
            return 0;
        keyTable.assign(keys, keys + size_t(keyCount) * 4);
        // The compact table keeps two separate byte arrays; the full one wants a pair of words per
        // key. Bytes 3 and 4 become the words 3 and 4, so an entry grows from 6 to 12 bytes.
        for (uint32_t i = 0; i < keyCount; ++i) {
            uint8_t pair[8];
            MdlStore32(pair, ka[i]);
            MdlStore32(pair + 4, kb[i]);
            keyTable.insert(keyTable.end(), pair, pair + 8);
        }
    }
    if ((fileFlags & 0x80) &&
        (!r.U32(&weightCount) || !CopyCurves(&r, weightCount, 12, 4, 4, &weights)))
        return 0;
    if ((fileFlags & 0x400) && (!r.U32(&scaleCount) || scaleCount > 255 ||
                                !CopyCurves(&r, scaleCount, 8, 4, 8, &scaleCurves)))
        return 0;
    // Leftover bytes mean that the flags and the sections disagree, so the chunk is refused.
    if (!r.AtEnd())
        return 0;

    // Lineage.
    LineageContext ctx;
    ctx.modelPath = modelPath ? modelPath : u"";
    ctx.self.skeletonSignature = MdlLoad32(h + 12);
    ctx.self.visibilitySignature = MdlLoad32(h + 16);
    ctx.self.boneCount = MdlLoad32(headerCopy.Ptr() + 44);
    ctx.names = lineageNames;
    // The model's own name goes in first, so a lineage that names it again is caught by the
    // duplicate check.
    self.name = ctx.modelPath;
    ctx.entries.push_back(std::move(self));
    if (source)
        ReadLineage(&ctx, ctx.modelPath, source, 0);
    *lineageCount = ctx.lineageCount;

    std::vector<Seq> sequences;
    std::vector<uint32_t> times;
    std::vector<uint8_t> codes;
    bool ok = true;
    // Without lineage the table is kept in file order, including sequences with id 0, and the
    // sequence count copied with the header remains right.
    if (ctx.entries.size() == 1) {
        sequences = ctx.entries[0].sequences;
        times = ctx.entries[0].eventTimes;
        codes = ctx.entries[0].eventCodes;
    } else {
        struct Item {
            uint32_t entry;
            Seq seq;
        };
        std::vector<Item> all;
        // Only sequences a file holds itself are taken. Those marked with another source are
        // passed over, as are those with id 0.
        for (uint32_t e = 0; e < ctx.entries.size(); ++e)
            for (const Seq& s : ctx.entries[e].sequences)
                if (s.source == 0 && s.id != 0)
                    all.push_back({e, s});
        // Within one id the lower entry comes first, and the stable sort keeps the file order of
        // repeated ids, which the occurrence numbers of sound events count on.
        std::stable_sort(all.begin(), all.end(), [](const Item& a, const Item& b) {
            return a.seq.id != b.seq.id ? a.seq.id < b.seq.id : a.entry < b.entry;
        });
        std::vector<Item> kept;
        for (size_t i = 0; i < all.size(); ++i) {
            // Looks back to the first item with this id and keeps the item only if it comes from
            // the same entry. One file thus supplies all sequences of an id: if entries 1 and 2
            // both hold id 5, those of entry 2 are dropped.
            size_t first = i;
            while (first > 0 && all[first - 1].seq.id == all[i].seq.id)
                --first;
            if (all[i].entry == all[first].entry)
                kept.push_back(all[i]);
        }
        if (kept.size() > 65535) {
            LogMsg(LOG_ERROR, "skeleton exceeds maximum sequences after combination");
            kept.resize(65535);
        }
        // Events are renumbered in the order of the kept sequences. Four sequences with one event
        // each get the ranges 0 to 1, 1 to 2, 2 to 3 and 3 to 4. Events that belong to no kept
        // sequence are left behind.
        uint32_t running = 0;
        for (const Item& k : kept) {
            const LineageEntry& e = ctx.entries[k.entry];
            Seq s = k.seq;
            const uint32_t count = uint32_t(s.endEvent - s.firstEvent);
            s.source = uint8_t(e.skeletonIndex);
            // Event numbers are bytes: a combination past 255 events cannot be stored.
            if (running + count > 255) {
                // Leaves the loop instead of returning, so that the files are still released
                // below.
                ok = false;
                break;
            }
            for (uint32_t i = s.firstEvent; i < s.endEvent; ++i) {
                times.push_back(e.eventTimes[i]);
                codes.push_back(e.eventCodes[i]);
            }
            s.firstEvent = uint8_t(running);
            s.endEvent = uint8_t(running + count);
            running += count;
            sequences.push_back(s);
        }
        // The header still carries the count of the compact chunk, which the merge has changed.
        hdr32(24, uint32_t(sequences.size()));
    }
    // From here on only copies are used, so the files can go before the last failure return.
    for (LineageEntry& e : ctx.entries)
        e.Release();
    if (!ok)
        return 0;
    hdr16(60, uint32_t(times.size()));
    hdr32(56, weightCount);
    hdr16(82, deformerCount);
    hdr16(80, materialCount);
    hdr8(84, scaleCount);
    hdr8(85, set2Count);
    hdr8(86, set3Count);
    hdr8(87, set4Count);
    hdr16(62, keyCount);

    // This is the section order of the full layout: weight lists follow the bones here, although
    // they are read near the end of the compact chunk.
    Append(output, bones.Ptr(), bones.Count());
    Append(output, weights.data(), weights.size());
    for (uint32_t t : times)
        Append32(output, t);
    Append(output, codes.data(), codes.size());
    for (const Seq& s : sequences)
        WriteSeq(output, s);
    Append(output, deformers.data(), deformers.size());

    // Sound events against the sequence table, which is sorted by id.
    struct Sound {
        uint32_t index;
        int32_t time;
        uint8_t rest[14]; // sound name index (u32), f32, three u16
    };
    std::vector<Sound> sounds;
    char16_t display[MDL_PATH_CHARS];
    MdlDecompFileName(ctx.modelPath.c_str(), display, MDL_PATH_CHARS);
    for (uint32_t i = 0; i < soundCount; ++i) {
        const uint8_t* p = soundRecords.data() + 21 * i;
        const uint32_t id = MdlLoad32(p + 4), occurrence = MdlLoad16(p + 8);
        // The binary search relies on ascending ids. The merge sorts them; a table without lineage
        // is used in the order it was read.
        const auto lower = std::lower_bound(sequences.begin(), sequences.end(), id,
                                            [](const Seq& s, uint32_t v) { return s.id < v; });
        // The occurrence counts on from the first sequence with the id. With ids 5, 5, 8,
        // occurrence 1 of id 5 is index 1, while occurrence 2 lands on id 8 and fails the check
        // below.
        const size_t index = size_t(lower - sequences.begin()) + occurrence;
        Sound s;
        // The sound index grows from a byte to a word; the 10 bytes after it are copied unchanged.
        MdlStore32(s.rest, p[10]);
        std::memcpy(s.rest + 4, p + 11, 10);
        if (index < sequences.size() && sequences[index].id == id) {
            s.index = uint32_t(index);
            s.time = int32_t(MdlLoad32(p));
        } else if (id == MDL_SOUND_ANY_SEQUENCE) {
            // This marker is above any index of a merged table, which has at most 65535 sequences,
            // so the sort puts these events behind the others.
            s.index = MDL_SOUND_NO_SEQUENCE;
            s.time = 0;
        } else {
            LogMsg(LOG_ERROR, "Model (%S): Sound effect missing sequence %u:%u", display, id,
                   occurrence);
            continue;
        }
        sounds.push_back(s);
    }
    std::stable_sort(sounds.begin(), sounds.end(), [](const Sound& a, const Sound& b) {
        return a.index != b.index ? a.index < b.index : a.time < b.time;
    });
    // The indices form an array of their own, followed by records of 18 bytes in the same order.
    for (const Sound& s : sounds)
        Append32(output, s.index);
    for (const Sound& s : sounds) {
        Append32(output, uint32_t(s.time));
        Append(output, s.rest, 14);
    }
    Append(output, soundLinks.data(), soundLinks.size());
    if (fileFlags & 0x200) {
        // Counts the events that were written, without those dropped for a missing sequence.
        hdr32(64, uint32_t(sounds.size()));
        hdr32(68, linkCount);
    }
    Append(output, pointTracks.Ptr(), pointTracks.Count());
    Append(output, materialCurves.data(), materialCurves.size());
    Append(output, scaleCurves.data(), scaleCurves.size());
    Append(output, set2.data(), set2.size());
    Append(output, set3.data(), set3.size());
    Append(output, set4.data(), set4.size());
    // The key table has to stay last, since OpenSkeletonOf takes its end for the end of the chunk.
    Append(output, keyTable.data(), keyTable.size());
    return 1;
}
