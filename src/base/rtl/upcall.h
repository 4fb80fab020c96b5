// The one form of an upward call: a lower layer that needs a service of an upper one declares
// a record of procedures (or an I-prefixed interface) and keeps one CUpcall<> of it. The record
// starts at the lower layer's null implementation, which fails every call and logs once; the
// program's assembly installs the real one, and tests install their own or reset.
#pragma once

#include <atomic>

template <class Procs> class CUpcall {
  public:
    constexpr explicit CUpcall(const Procs* null) : m_null(null), m_procs(null) {}
    const Procs& Get() const { return *m_procs.load(std::memory_order_acquire); }
    // Null puts the null implementation back.
    void Install(const Procs* procs) {
        m_procs.store(procs ? procs : m_null, std::memory_order_release);
    }
    void Reset() { Install(nullptr); }
    const Procs& Null() const { return *m_null; }
    bool IsInstalled() const { return m_procs.load(std::memory_order_acquire) != m_null; }

  private:
    const Procs* m_null;
    std::atomic<const Procs*> m_procs;
};

// For null implementations: true the first time a given flag is passed, so that a placeholder
// logs its missing service once per process, not once per call.
inline bool UpcallFirstMiss(std::atomic<bool>* logged) {
    return !logged->exchange(true, std::memory_order_relaxed);
}
