// Start-up reaches every other subsystem through one record of procedures per subsystem
// (seams_<subsystem>.h). The defaults call the real operation where it exists and otherwise
// do the least the caller needs; the issue that builds a subsystem puts its real operations
// into that subsystem's defaults, and tests install recording records.
#pragma once

#include <atomic>

// Holds the installed record of one subsystem; null restores the defaults.
template <class Procs> class CMainSeam {
  public:
    constexpr explicit CMainSeam(const Procs* defaults) : m_defaults(defaults), m_procs(defaults) {}
    const Procs& Get() const { return *m_procs.load(std::memory_order_acquire); }
    void Set(const Procs* procs) {
        m_procs.store(procs ? procs : m_defaults, std::memory_order_release);
    }
    const Procs& Defaults() const { return *m_defaults; }

  private:
    const Procs* m_defaults;
    std::atomic<const Procs*> m_procs;
};
