/*
 * Keeps one atomic word of live modules and objects, raised by constructors and lowered by
 * destructors. Leftover objects are looked for twice: when the last module is destroyed, and in an
 * at-exit action that the first exportable object registers. Both checks only break into a
 * debugger and change nothing otherwise.
 */
#include "lifetime/interface_object_reference.h"

#include "lifetime/at_exit.h"

#include <windows.h>

#include <atomic>

namespace ozm::mi {

namespace {

constexpr std::uint64_t kOneModule = 1;
constexpr std::uint64_t kOneObject = std::uint64_t{1} << 32;
constexpr std::uint32_t kLiveObjectCheckPriority = 10;

std::atomic<std::uint64_t> live{0};
std::atomic<bool> live_check_registered{false};  // spares later constructions the flag
std::atomic_flag live_check_claimed = ATOMIC_FLAG_INIT;

// Adds `delta` (two's complement for a subtraction) to the whole word.
std::uint64_t add_to_live(std::uint64_t delta) noexcept {
    std::uint64_t current = live.load(std::memory_order_relaxed);
    // A failed exchange reloads `current`, so the sum is recomputed from the latest word and no
    // concurrent change is lost.
    while (!live.compare_exchange_weak(current, current + delta, std::memory_order_acq_rel,
                                       std::memory_order_relaxed)) {
    }
    return current + delta;
}

void break_if_debugged() {
    if (IsDebuggerPresent()) {
        DebugBreak();
    }
}

}  // namespace

InterfaceObjectReference::InterfaceObjectReference() noexcept {
    add_to_live(kOneObject);
}
InterfaceObjectReference::InterfaceObjectReference(const InterfaceObjectReference&) noexcept {
    add_to_live(kOneObject);
}
InterfaceObjectReference::~InterfaceObjectReference() {
    // The negated constant wraps modulo 2^64 and takes one from the high half only:
    // 0x0000000200000001 becomes 0x0000000100000001.
    add_to_live(0 - kOneObject);
}

IExportable::IExportable() {
    // The relaxed load is just a shortcut; test_and_set picks the single thread that registers the
    // check.
    if (!live_check_registered.load(std::memory_order_relaxed) &&
        !live_check_claimed.test_and_set()) {
        live_check_registered.store(true, std::memory_order_relaxed);
        ozm::lifetime::register_at_exit_action(kLiveObjectCheckPriority, [] {
            if (detail::live_object_count() != 0) {
                break_if_debugged();
            }
        });
    }
}

IModule::IModule() noexcept {
    add_to_live(kOneModule);
}

unsigned char& IModule::Descriptor() {
    static unsigned char descriptor = 0;
    return descriptor;
}

IModule::~IModule() {
    const std::uint64_t now = add_to_live(0 - kOneModule);
    // Testing the word returned by this thread's own subtraction lets just the destructor that
    // brought the module count to zero go on to wait.
    if (static_cast<std::uint32_t>(now) != 0) {
        return;
    }
    // The module being destroyed still counts as one object.
    for (int i = 0; i < 10 && detail::live_object_count() > 1; ++i) {
        Sleep(1);
    }
    if (detail::live_object_count() != 1) {
        break_if_debugged();
    }
}

namespace detail {

std::uint64_t live_objects() noexcept {
    return live.load(std::memory_order_acquire);
}

}  // namespace detail

}  // namespace ozm::mi
