#include "net/filecli/fcdep.h"

#include "base/rtl/blockalloc.h"
#include "base/rtl/bytes.h"
#include "base/rtl/err.h"
#include "base/rtl/hash.h"

#include <mutex>
#include <new>
#include <unordered_set>

namespace {

constexpr unsigned DEP_SLOTS = 2048;
constexpr uintptr_t PTRFLAGBIT = 1;

struct LookupFileDepend {
    uint32_t baseId; // first word: the hash table's key
    CHashLink hashLink;
    uint32_t fileId;
    uint32_t depCount;
    uint32_t depFirst; // index into the shared dependency array
};

struct DepState {
    DepState() {
        table.Initialize(LINK_OFFSET(LookupFileDepend, hashLink), DEP_SLOTS);
        table.SetMaxSlots(DEP_SLOTS);
    }
    std::recursive_mutex lock;
    CHashTable<LookupFileDepend> table;
    CBlockAlloc blocks;
    CArray<uint32_t> deps{64};
};

DepState& D() {
    static DepState s;
    return s;
}

LookupFileDepend* Find(uint32_t baseId) {
    return D().table.Find(baseId);
}

// Walks the table format, calling entry(fileId, baseId, deps, count) for each complete entry;
// entry returns false to stop with FCDEP_ERROR_DUPLICATE.
template <class Entry> uint32_t Parse(uint32_t bytes, const void* data, Entry entry) {
    const auto* p = static_cast<const uint8_t*>(data);
    const uint32_t words = bytes / 4;
    if (words < 1)
        return FCDEP_ERROR_SHORT;
    if (ByteLoadLe32(p))
        return FCDEP_ERROR_RESERVED;
    uint32_t i = 1;
    while (i < words) {
        if (i + 2 > words)
            return FCDEP_ERROR_SHORT;
        const uint32_t fileId = ByteLoadLe32(p + 4 * i);
        const uint32_t baseId = ByteLoadLe32(p + 4 * (i + 1));
        if (!fileId)
            return FCDEP_ERROR_FILE_ID;
        if (!baseId)
            return FCDEP_ERROR_BASE_ID;
        uint32_t end = i + 2;
        uint32_t all = fileId | baseId;
        while (end < words && ByteLoadLe32(p + 4 * end))
            all |= ByteLoadLe32(p + 4 * end++);
        if (end >= words)
            return FCDEP_ERROR_UNTERMINATED;
        if (all & 0x80000000)
            return FCDEP_ERROR_ID_RANGE;
        if (!entry(fileId, baseId, p + 4 * (i + 2), end - (i + 2)))
            return FCDEP_ERROR_DUPLICATE;
        i = end + 1;
    }
    // A trailing part of a word: the file was cut.
    return bytes % 4 ? FCDEP_ERROR_SHORT : FCDEP_OK;
}

} // namespace

uint32_t FcDepLoad(uint32_t bytes, const void* data) {
    DepState& d = D();
    std::lock_guard<std::recursive_mutex> guard(d.lock);
    const uint32_t error =
        Parse(bytes, data, [&d](uint32_t fileId, uint32_t baseId, const uint8_t* deps, uint32_t n) {
            // A table is outside data: a base listed twice is refused, not fatal.
            if (Find(baseId))
                return false;
            auto* dep = new (d.blocks.Alloc(sizeof(LookupFileDepend), "FcDep")) LookupFileDepend{};
            ASSERTMSG((reinterpret_cast<uintptr_t>(dep) & PTRFLAGBIT) == 0,
                      "((unsigned_ptr) dep & PTRFLAGBIT) == 0");
            dep->baseId = baseId;
            dep->fileId = fileId;
            dep->depCount = n;
            dep->depFirst = d.deps.Count();
            for (uint32_t k = 0; k < n; ++k)
                d.deps.Add(ByteLoadLe32(deps + 4 * k));
            d.table.Add(dep, HashKey32(&baseId));
            return true;
        });
    if (error)
        return error;
    // Every dependency must be listed, so that an expansion never meets an unknown base.
    for (LookupFileDepend* dep = d.table.Head(); dep; dep = d.table.Next(dep))
        for (uint32_t k = 0; k < dep->depCount; ++k)
            if (!Find(d.deps[dep->depFirst + k]))
                return FCDEP_ERROR_MISSING;
    return FCDEP_OK;
}

uint32_t FcDepParsePairs(uint32_t bytes, const void* data, CArray<FcPair>* pairs) {
    return Parse(bytes, data, [pairs](uint32_t fileId, uint32_t baseId, const uint8_t*, uint32_t) {
        pairs->Add(FcPair{fileId, baseId});
        return true;
    });
}

void FcDepExpand(CArray<FcPair>* pairs, bool noDeps) {
    DepState& d = D();
    std::lock_guard<std::recursive_mutex> guard(d.lock);
    // Entries on the stack carry bit 0 once their dependencies have been pushed (or when
    // they are not to be expanded); they are emitted when popped.
    CArray<uintptr_t> stack(512);
    for (unsigned i = pairs->Count(); i-- > 0;) {
        LookupFileDepend* dep = Find((*pairs)[i].baseId);
        if (dep)
            stack.Add(reinterpret_cast<uintptr_t>(dep) | (noDeps ? PTRFLAGBIT : 0));
    }
    CArray<LookupFileDepend*> order(512);
    std::unordered_set<uint32_t> visited;
    // Bases whose dependencies are being expanded: a table that loops is cut there instead
    // of expanding for ever.
    std::unordered_set<uint32_t> open;
    while (stack.Count()) {
        const uintptr_t top = stack.Pop();
        auto* dep = reinterpret_cast<LookupFileDepend*>(top & ~PTRFLAGBIT);
        if (!(top & PTRFLAGBIT) && dep->depCount) {
            if (visited.count(dep->baseId) || !open.insert(dep->baseId).second)
                continue;
            stack.Add(top | PTRFLAGBIT);
            for (uint32_t k = 0; k < dep->depCount; ++k) {
                // A table refused for a missing dependency keeps the entries read before the
                // refusal: an unknown base is skipped here, like a pair naming one.
                if (LookupFileDepend* need = Find(d.deps[dep->depFirst + k]))
                    stack.Add(reinterpret_cast<uintptr_t>(need));
            }
            continue;
        }
        open.erase(dep->baseId);
        if (visited.insert(dep->baseId).second)
            order.Add(dep);
    }
    pairs->Clear();
    for (LookupFileDepend* dep : order)
        pairs->Add(FcPair{dep->fileId, dep->baseId});
}

void FcDepCollectAll(CArray<FcPair>* pairs) {
    DepState& d = D();
    std::lock_guard<std::recursive_mutex> guard(d.lock);
    for (LookupFileDepend* dep = d.table.Head(); dep; dep = d.table.Next(dep))
        pairs->Add(FcPair{dep->fileId, dep->baseId});
}

uint32_t FcDepFind(uint32_t baseId) {
    DepState& d = D();
    std::lock_guard<std::recursive_mutex> guard(d.lock);
    const LookupFileDepend* dep = Find(baseId);
    return dep ? dep->fileId : 0;
}

uint32_t FcDepCount() {
    DepState& d = D();
    std::lock_guard<std::recursive_mutex> guard(d.lock);
    uint32_t n = 0;
    for (LookupFileDepend* dep = d.table.Head(); dep; dep = d.table.Next(dep))
        ++n;
    return n;
}

void FcDepClear() {
    DepState& d = D();
    std::lock_guard<std::recursive_mutex> guard(d.lock);
    d.table.Clear();
    d.table.Initialize(LINK_OFFSET(LookupFileDepend, hashLink), DEP_SLOTS);
    d.blocks.FreeAll();
    d.deps.Clear();
}
