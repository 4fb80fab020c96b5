/*
 * Caches packed text records and hands them to the decodes that wait for them. A request queues
 * its decode on an entry; an entry with data goes to the ready list, otherwise its string file
 * goes to the pending list. The update then evicts old entries, polls pending files, stores their
 * records and calls the waiting decodes, so results arrive during an update and not inside the
 * request. Entries sit both in a hash map and in a list ordered by last use. The strings-per-file
 * count must be set before the language files, since id ranges are built from it.
 */
#include "text/strcache.h"

#include <unordered_map>

#include "base/crypt/crypt.h"
#include "base/rtl/bytes.h"
#include "base/rtl/err.h"
#include "base/rtl/log.h"
#include "base/rtl/str.h"
#include "base/util/file.h"
#include "text/text_local.h"

namespace {

// Bounds the evictions of one update, so a large batch of old entries is spread over several.
constexpr unsigned EVICT_PER_UPDATE = 128;
constexpr uint32_t POLL_FAST_LIMIT_MS = 256;

// Alphabet indices 1 to 31: the characters most texts use.
constexpr char16_t s_frequent[32] = {
    0,    u'0', u'1', u'2',  u'3', u'4', u'5', u'6', u's', u't',  u'r',
    u'n', u'u', u'm', u'(',  u')', u'[', u']', u'<', u'>', u'%',  u'#',
    u'/', u':', u'-', u'\'', u'"', u' ', u',', u'.', u'!', u'\n',
};

// Reads byte by byte because records follow each other at whatever offset their sizes give, odd
// ones included.
uint32_t ReadLE16(const uint8_t* p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8);
}

// Stands in when no download function is set, so Poll can call the pointer without a null test.
uint32_t DownloadNotAvailable(uint32_t) {
    return 0;
}

struct CacheEntry {
    uint32_t id;
    uint32_t language;
    // Decodes waiting for this string. Eviction passes over the entry while there are some.
    CArray<TextDecodeRecord*> m_pendingArray{64};
    uint8_t* data = nullptr;
    // Zero means that no record is loaded; the code tests this and not the data pointer.
    uint32_t bytes = 0;
    uint32_t lastUsed = 0;
    CacheEntry* lruPrev = nullptr;
    CacheEntry* lruNext = nullptr;
    bool ready = false;     // in the ready list
    bool notifying = false; // its waiting decodes are being called
};

struct FileRecord {
    // Stays set after the first download request, so reading the file again later does not ask for
    // it again.
    bool requested = false;
    bool pending = false;
    // Milliseconds of polling for the current read; zero makes the next poll due at once.
    uint32_t elapsed = 0;
    char16_t* path = nullptr;
    HFile handle = nullptr;
    uint32_t language = 0;
    // The file covers the ids from first up to, but not including, end.
    uint32_t first = 0;
    uint32_t end = 0;
};

// The language fills the high 32 bits, so equal ids of two languages do not collide: language 2,
// id 5 gives 0x200000005.
uint64_t EntryKey(uint32_t language, uint32_t id) {
    return (uint64_t(language) << 32) | id;
}

} // namespace

class CTextStringCache {
  public:
    ~CTextStringCache() {
        // Decodes still waiting go with the context.
        while (m_lruHead) {
            // Destroy asserts that nobody waits, so the array is emptied first.
            m_lruHead->m_pendingArray.SetCount(0);
            Destroy(m_lruHead);
        }
        for (CArray<FileRecord*>& files : m_fileArray) {
            for (FileRecord* file : files) {
                HandleCloseSafe(file->handle);
                MemFree(file->path);
                delete file;
            }
        }
    }

    TextDownloadFunc m_downloadFunc = DownloadNotAvailable;
    uint32_t m_stringsPerFile = 0;
    uint32_t m_clock = 0;
    CArray<FileRecord*> m_fileArray[LANGUAGES];
    CArray<FileRecord*> m_pendingFiles{16};
    CArray<CacheEntry*> m_readyList{16};
    std::unordered_map<uint64_t, CacheEntry*> m_hash;
    // The head is the entry unused for longest, the tail the one touched last.
    CacheEntry* m_lruHead = nullptr;
    CacheEntry* m_lruTail = nullptr;

    CacheEntry* Find(uint32_t language, uint32_t id) const {
        auto it = m_hash.find(EntryKey(language, id));
        return it == m_hash.end() ? nullptr : it->second;
    }

    // The caller must have found no entry under this key, or the old one would drop out of the
    // map. Touch has to follow, because lastUsed starts at 0.
    CacheEntry* Create(uint32_t language, uint32_t id) {
        auto* entry = new CacheEntry;
        entry->id = id;
        entry->language = language;
        m_hash[EntryKey(language, id)] = entry;
        LruLinkTail(entry);
        return entry;
    }

    void Destroy(CacheEntry* entry) {
        ASSERTMSG(!entry->m_pendingArray.Count(), "!m_pendingArray.Count()");
        LruUnlink(entry);
        UnlinkReady(entry);
        m_hash.erase(EntryKey(entry->language, entry->id));
        MemFree(entry->data);
        delete entry;
    }

    // The entry must be in the list. One with two null links is taken for the sole element, and
    // both head and tail become null.
    void LruUnlink(CacheEntry* entry) {
        (entry->lruPrev ? entry->lruPrev->lruNext : m_lruHead) = entry->lruNext;
        (entry->lruNext ? entry->lruNext->lruPrev : m_lruTail) = entry->lruPrev;
        entry->lruPrev = entry->lruNext = nullptr;
    }

    void LruLinkTail(CacheEntry* entry) {
        entry->lruPrev = m_lruTail;
        entry->lruNext = nullptr;
        (m_lruTail ? m_lruTail->lruNext : m_lruHead) = entry;
        m_lruTail = entry;
    }

    void Touch(CacheEntry* entry) {
        entry->lastUsed = m_clock;
        LruUnlink(entry);
        LruLinkTail(entry);
    }

    // Unlinking first keeps an entry from being listed twice and moves it to the end.
    void LinkReady(CacheEntry* entry) {
        UnlinkReady(entry);
        m_readyList.Add(entry);
        entry->ready = true;
    }

    void UnlinkReady(CacheEntry* entry) {
        if (!entry->ready)
            return;
        for (unsigned i = 0; i < m_readyList.Count(); ++i) {
            if (m_readyList[i] == entry) {
                m_readyList.RemoveAt(i);
                break;
            }
        }
        entry->ready = false;
    }

    void LinkPending(FileRecord* file) {
        UnlinkPending(file);
        m_pendingFiles.Add(file);
        file->pending = true;
    }

    void UnlinkPending(FileRecord* file) {
        if (!file->pending)
            return;
        for (unsigned i = 0; i < m_pendingFiles.Count(); ++i) {
            if (m_pendingFiles[i] == file) {
                m_pendingFiles.RemoveAt(i);
                break;
            }
        }
        file->pending = false;
    }

    void Request(uint32_t language, uint32_t id, TextDecodeRecord* record) {
        ASSERTMSG(language < LANGUAGES, "language < arrsize(m_fileArray)");
        CacheEntry* entry = Find(language, id);
        if (!entry)
            entry = Create(language, id);
        Touch(entry);
        entry->m_pendingArray.Add(record);
        // Even with the data at hand the decode is not called here; the next pass over the ready
        // list does it.
        if (entry->bytes) {
            LinkReady(entry);
            return;
        }
        // An id beyond the string files (a server may send any id) decodes as the empty
        // string instead of waiting forever.
        const CArray<FileRecord*>& files = m_fileArray[language];
        // The product is taken in 64 bits so that it cannot wrap. With no files or a count of 0
        // the limit is 0, so the check below returns before the division. With 1024 strings in
        // each of two files the limit is 2048, and id 1500 belongs to file 1.
        const uint64_t limit = uint64_t(m_stringsPerFile) * files.Count();
        if (id >= limit) {
            LogMsg(LOG_ERROR, "Text: string %u of language %u lies beyond the string files", id,
                   language);
            LinkReady(entry);
            return;
        }
        LinkPending(files[id / m_stringsPerFile]);
    }

    void Store(uint32_t language, uint32_t id, const uint8_t* record, uint32_t bytes) {
        CacheEntry* entry = Find(language, id);
        if (!entry) {
            // A record without characters gets no entry unless one exists already. A later request
            // for such an id therefore has its file read again.
            if (bytes <= sizeof(StringHeader))
                return;
            entry = Create(language, id);
        }
        Touch(entry);
        // A record that is already loaded stays as it is; reading its file again just renews its
        // age.
        if (entry->bytes)
            return;
        ASSERTMSG(bytes, "data->bytes");
        entry->data = static_cast<uint8_t*>(MemAlloc(bytes, 0, MEM_HERE));
        MemCopy(entry->data, record, bytes);
        entry->bytes = bytes;
    }

    void Notify(CacheEntry* entry) {
        UnlinkReady(entry);
        // A callback may lead back here for the same entry. The inner call then leaves the cleanup
        // to the outer one, which still uses the entry.
        const bool outer = !entry->notifying;
        entry->notifying = true;
        // The count is read afresh each time because a callback can queue more decodes on this
        // entry.
        while (entry->m_pendingArray.Count()) {
            TextDecodeRecord* record = entry->m_pendingArray.Pop();
            TextDecodeStringReady(record, entry->id, entry->data, entry->bytes);
        }
        if (!outer)
            return;
        entry->notifying = false;
        entry->m_pendingArray.Reallocate(0, 0);
        // An entry outside the string files holds nothing worth keeping.
        if (!entry->bytes)
            Destroy(entry);
    }

    // Walks the records of a loaded file; false at the first bad record.
    bool StoreFile(FileRecord* file, const uint8_t* data, uint32_t bytes) {
        uint32_t offset = 0;
        // Records carry no id; their order in the file gives it. The size counts the header too,
        // and checking it against what is left keeps offset within bytes.
        for (uint32_t id = file->first; id < file->end; ++id) {
            const uint32_t left = bytes - offset;
            bool good = left >= sizeof(StringHeader);
            uint32_t size = 0;
            if (good) {
                size = ReadLE16(data + offset);
                const uint8_t bits = data[offset + 4];
                // A bit count of 0 could not be unpacked; such a record is refused as well.
                good = size >= sizeof(StringHeader) && size <= left && bits >= 1 && bits <= 16;
            }
            if (!good) {
                LogMsg(LOG_ERROR, "Invalid text string file data at language %u string %u",
                       file->language, id);
                return false;
            }
            Store(file->language, id, data + offset, size);
            offset += size;
        }
        return true;
    }

    void Poll(FileRecord* file, uint32_t t) {
        const uint32_t old = file->elapsed;
        const uint32_t now = old + t;
        file->elapsed = now;
        // The first poll is due at once. Later ones are due when the time crosses a multiple of 32
        // ms, or of 128 ms once past the fast limit. Going from 16 to 32 is due, from 32 to 48 is
        // not; from 380 to 396 is due, as 380 >> 7 is 2 and 396 >> 7 is 3.
        const bool due = !old || (old <= POLL_FAST_LIMIT_MS ? (old >> 5) != (now >> 5)
                                                            : (old >> 7) != (now >> 7));
        if (!due)
            return;
        if (!file->requested) {
            if (const uint32_t fileId = ExtractArchiveFileId(file->path, nullptr)) {
                file->requested = true;
                ASSERTMSG(m_downloadFunc, "m_downloadFunc");
                m_downloadFunc(fileId);
            }
        }
        if (!file->handle) {
            file->handle = FileOpen(file->path, FILE_OPEN_READ, nullptr);
            // The file may not have arrived yet; it stays pending and the next due poll tries
            // again.
            if (!file->handle)
                return;
        }
        if (!FileIsReadDone(file->handle))
            return;
        uint32_t bytes = 0;
        void* data = FileLock(file->handle, &bytes);
        const bool good = data && StoreFile(file, static_cast<const uint8_t*>(data), bytes);
        if (data)
            FileUnlock(file->handle, data);
        HandleClose(file->handle);
        file->handle = nullptr;
        file->elapsed = 0;
        // The record is reset and unlinked before decodes are called. A decode may request an id
        // of this same file whose record was not kept, and unlinking afterwards would undo that
        // request.
        UnlinkPending(file);
        if (!good)
            return;
        // Each entry is looked up by id again, as callbacks can add or remove entries. One that is
        // being notified is left to the loop already running for it.
        for (uint32_t id = file->first; id < file->end; ++id) {
            CacheEntry* entry = Find(file->language, id);
            if (entry && !entry->notifying)
                Notify(entry);
        }
    }

    void Update(uint32_t t) {
        m_clock += t;
        for (unsigned n = 0; n < EVICT_PER_UPDATE && m_lruHead; ++n) {
            CacheEntry* entry = m_lruHead;
            // The list is ordered by age, so the first entry that must stay ends the pass. The
            // unsigned difference holds when the clock wraps: 0x10 - 0xFFFFFFF0 is 32 ms.
            if (!entry->bytes || entry->m_pendingArray.Count() || entry->notifying ||
                m_clock - entry->lastUsed <= TEXT_CACHE_EVICT_MS)
                break;
            Destroy(entry);
        }
        // Polling may call decodes, which may start others: work on a copy of the list.
        CArray<FileRecord*> pending(16);
        pending.AddArray(m_pendingFiles.Ptr(), m_pendingFiles.Count());
        // A callback may have finished a file of the copy, hence the second look at pending. File
        // records live as long as the cache, so the copied pointers stay valid.
        for (FileRecord* file : pending)
            if (file->pending)
                Poll(file, t);
        // Notify unlinks its entry first, which lets the loop advance. Entries that callbacks make
        // ready are served in this same update.
        while (m_readyList.Count())
            Notify(m_readyList[0]);
    }
};

CTextStringCache* TextCacheCreate() {
    return new CTextStringCache;
}

void TextCacheDestroy(CTextStringCache* cache) {
    delete cache;
}

void TextCacheRequest(uint32_t language, uint32_t id, TextDecodeRecord* record) {
    TextGetContext()->cache->Request(language, id, record);
}

// Unpacks a record into a buffer of the context, so the returned text holds until the next call.
// Null data gives the empty string.
const char16_t* TextCacheRecordText(const uint8_t* data, uint32_t bytes, uint64_t key) {
    TextContext* context = TextGetContext();
    CArray<char16_t>& text = context->recordText;
    text.SetCount(0);
    if (!data) {
        text.Add(0);
        return text.Ptr();
    }
    ASSERTMSG(bytes >= sizeof(StringHeader), "data->bytes >= sizeof(StringHeader)");
    const uint32_t base = ReadLE16(data + 2);
    const uint32_t bits = data[4];
    const uint32_t count = bytes - sizeof(StringHeader);
    CArray<uint8_t>& plain = context->decipherArray;
    plain.SetCount(count);
    // Key 0 means that the characters are stored plain. Otherwise the key goes in as eight bytes,
    // lowest first, and the output lands in a separate array, so the cached record stays as it
    // was.
    if (key && count) {
        uint8_t keyBytes[8];
        for (unsigned i = 0; i < 8; ++i)
            keyBytes[i] = uint8_t(key >> (8 * i));
        uint8_t block[CRYPT_KEY_BLOCK_BYTES];
        CryptMakeKeyBlock(CRYPT_ALGORITHM_RC4, 0, sizeof(keyBytes), keyBytes, block);
        CCryptKey* cipher = CryptKeyCreate(CRYPT_ALGORITHM_RC4, sizeof(block), block);
        CryptKeyProcess(cipher, plain.Ptr(), count, data + sizeof(StringHeader));
        CryptKeyDestroy(cipher);
    } else if (count) {
        MemCopy(plain.Ptr(), data + sizeof(StringHeader), count);
    }
    const uint8_t* chars = plain.Ptr();
    // This combination stores plain 16-bit characters, so neither the alphabet nor a zero index
    // applies.
    if (base == 0 && bits == 16 && !(count & 1)) {
        for (uint32_t i = 0; i < count; i += 2)
            text.Add(char16_t(ReadLE16(chars + i)));
        text.Add(0);
        return text.Ptr();
    }
    // Zero bits would divide by zero below.
    if (!bits || bits > 16) {
        text.Add(0);
        return text.Ptr();
    }
    // The extra round takes the bits left over at the end: 3 bytes at 5 bits give 4 whole indices
    // and a fifth from the last 4 bits, filled up with zeros.
    const uint32_t n = count * 8 / bits + 1;
    uint32_t held = 0;
    uint32_t heldBits = 0;
    uint32_t next = 0;
    for (uint32_t k = 0; k < n; ++k) {
        // Bytes are added above the bits still held. At most 15 bits are held before a byte comes
        // in, so 23 is the peak and 32 bits are enough.
        while (heldBits < bits) {
            const uint32_t byte = next < count ? chars[next] : 0;
            ++next;
            held |= byte << heldBits;
            heldBits += 8;
        }
        // The lowest bits come first. At 5 bits, the bytes 0x21, 0x00 give index 1, again 1, then
        // 0, which ends the text "00".
        const uint32_t index = held & ((1u << bits) - 1);
        held >>= bits;
        heldBits -= bits;
        if (!index)
            break;
        // Indices from 32 count up from the record's base: with base 0x61, index 34 is 0x63, the
        // letter c.
        text.Add(index < 32 ? s_frequent[index] : char16_t(base + index - 32));
    }
    text.Add(0);
    return text.Ptr();
}

void TextSetDownloadFunc(TextDownloadFunc func, uint32_t stringsPerFile) {
    CTextStringCache* cache = TextGetContext()->cache;
    cache->m_downloadFunc = func ? func : DownloadNotAvailable;
    cache->m_stringsPerFile = stringsPerFile;
}

void TextSetLanguageFiles(uint32_t language, uint32_t count, const char16_t* const paths[]) {
    CTextStringCache* cache = TextGetContext()->cache;
    ASSERTMSG(language < LANGUAGES, "language < LANGUAGES");
    // Files can be set once per language.
    ASSERTMSG(!cache->m_fileArray[language].Count(), "!m_fileArray[language].Count()");
    ASSERTMSG(cache->m_stringsPerFile, "m_stringsPerFile");
    for (uint32_t i = 0; i < count; ++i) {
        auto* file = new FileRecord;
        file->path = StrDup(paths[i]);
        file->language = language;
        // With 1024 strings per file, file 2 covers ids 2048 to 3071. Nothing is opened here; a
        // file is read when one of its strings is requested.
        file->first = i * cache->m_stringsPerFile;
        file->end = (i + 1) * cache->m_stringsPerFile;
        cache->m_fileArray[language].Add(file);
    }
}

void TextUpdate(uint32_t elapsedMs) {
    TextGetContext()->cache->Update(elapsedMs);
}

// Counts entries that still wait for their data as well.
uint32_t TextCacheEntryCount() {
    return uint32_t(TextGetContext()->cache->m_hash.size());
}
