// ozm::threading::critical_section: owns one platform critical section (recursive), initialised
// when constructed and deleted when destroyed; `critical_section_lock` holds it for a scope.
//
//   ozm::threading::critical_section lock;
//   {
//       ozm::threading::critical_section_lock hold(lock);
//       ...  // guarded; the owning thread may take the lock again
//   }
#pragma once

#include <windows.h>

namespace ozm::threading {

class critical_section {
  public:
    critical_section() noexcept { InitializeCriticalSection(&section_); }
    ~critical_section() { DeleteCriticalSection(&section_); }
    critical_section(const critical_section&) = delete;
    critical_section& operator=(const critical_section&) = delete;

    void enter() noexcept { EnterCriticalSection(&section_); }
    void leave() noexcept { LeaveCriticalSection(&section_); }
    CRITICAL_SECTION* native() noexcept { return &section_; }

  private:
    CRITICAL_SECTION section_;
};

// Enters a critical section (the class above or a bare platform one) for its own lifetime.
class critical_section_lock {
  public:
    explicit critical_section_lock(critical_section& section) noexcept
        : critical_section_lock(section.native()) {}
    explicit critical_section_lock(CRITICAL_SECTION* section) noexcept : section_(section) {
        EnterCriticalSection(section_);
    }
    ~critical_section_lock() { LeaveCriticalSection(section_); }
    critical_section_lock(const critical_section_lock&) = delete;
    critical_section_lock& operator=(const critical_section_lock&) = delete;

  private:
    CRITICAL_SECTION* section_;
};

}  // namespace ozm::threading
