// The process-wide random source: SHA-256 over a 32-byte state, advanced with the time-stamp
// counter at every call, under one critical section.
#include "common/random.h"

#include "common/format_wide.h"
#include "common/sha256.h"

#include <windows.h>
#include <wincrypt.h>

#include <cstring>

namespace ozm {

namespace {

// The generator's lock, made during static initialisation (through the reference below) and
// deleted at exit. A function-local static so that a caller from another translation unit's static
// initialisation still finds it initialised.
class generator_lock {
  public:
    generator_lock() noexcept { InitializeCriticalSection(&section_); }
    ~generator_lock() { DeleteCriticalSection(&section_); }
    generator_lock(const generator_lock&) = delete;
    generator_lock& operator=(const generator_lock&) = delete;
    CRITICAL_SECTION* get() noexcept { return &section_; }

  private:
    CRITICAL_SECTION section_;
};

// The language makes the first call construct the lock exactly once, even when several threads
// arrive together, so callers need no start-up step of their own.
generator_lock& lock() {
    static generator_lock instance;
    return instance;
}
[[maybe_unused]] generator_lock& lock_made_at_start = lock();

// Holds the section for one scope and leaves it on every way out, exceptions included. Copying is
// deleted because a second destructor would leave the section once more than it was entered.
class lock_guard {
  public:
    explicit lock_guard(CRITICAL_SECTION* section) noexcept : section_(section) {
        EnterCriticalSection(section_);
    }
    ~lock_guard() { LeaveCriticalSection(section_); }
    lock_guard(const lock_guard&) = delete;
    lock_guard& operator=(const lock_guard&) = delete;

  private:
    CRITICAL_SECTION* section_;
};

// Generator state, guarded by the lock.
sha256::digest state{};
// Tells an unseeded generator from a seeded one; read and written only with the lock held.
bool state_made = false;

// Appends the value's raw bytes in host order. sizeof(T) decides how many, so callers cast to
// fixed-width types to pin the seed's layout.
template <class T>
void append(std::vector<unsigned char>& out, const T& value) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(&value);
    out.insert(out.end(), bytes, bytes + sizeof(T));
}

std::uint64_t as_u64(const FILETIME& t) {
    // The high half is widened before the shift, since shifting a 32-bit value by 32 is undefined.
    // High 1 and low 2 give 0x100000002.
    return (std::uint64_t{t.dwHighDateTime} << 32) | t.dwLowDateTime;
}

}  // namespace

namespace detail {

std::vector<unsigned char> collect_seed_bytes() {
    std::vector<unsigned char> seed;
    // With every source present the seed is 88 bytes: 16 for time and ids, 16 memory, 8 disk, 24
    // processor times, 8 for each counter and 8 random. The vector therefore never regrows.
    seed.reserve(96);

    FILETIME now{};
    GetSystemTimeAsFileTime(&now);
    append(seed, as_u64(now));
    append(seed, static_cast<std::uint32_t>(GetCurrentProcessId()));
    append(seed, static_cast<std::uint32_t>(GetCurrentThreadId()));

    MEMORYSTATUSEX memory{};
    // The call fails unless the structure's size is filled in first.
    memory.dwLength = sizeof(memory);
    if (GlobalMemoryStatusEx(&memory)) {
        append(seed, static_cast<std::uint64_t>(memory.ullAvailPhys));
        append(seed, static_cast<std::uint64_t>(memory.ullAvailPageFile));
    }

    ULARGE_INTEGER free_to_caller{};
    // A null path means the disk of the current directory.
    if (GetDiskFreeSpaceExW(nullptr, &free_to_caller, nullptr, nullptr)) {
        append(seed, static_cast<std::uint64_t>(free_to_caller.QuadPart));
    }

    FILETIME idle{}, kernel{}, user{};
    if (GetSystemTimes(&idle, &kernel, &user)) {
        for (const FILETIME* t : {&idle, &kernel, &user}) {
            // The high half goes first here, whereas as_u64 values are stored whole in host order.
            append(seed, static_cast<std::uint32_t>(t->dwHighDateTime));
            append(seed, static_cast<std::uint32_t>(t->dwLowDateTime));
        }
    }

    LARGE_INTEGER counter{};
    if (QueryPerformanceCounter(&counter)) {
        append(seed, static_cast<std::int64_t>(counter.QuadPart));
    }

    append(seed, static_cast<std::uint64_t>(ReadTimeStampCounter()));

    HCRYPTPROV provider = 0;
    // The verify-context flag avoids needing a stored key container, and the silent flag keeps the
    // provider from showing any window.
    if (CryptAcquireContextW(&provider, nullptr, MS_DEF_PROV_W, PROV_RSA_FULL,
                             CRYPT_VERIFYCONTEXT | CRYPT_SILENT)) {
        unsigned char random[8];
        if (CryptGenRandom(provider, sizeof(random), random)) {
            seed.insert(seed.end(), random, random + sizeof(random));
        }
        CryptReleaseContext(provider, 0);
    }
    return seed;
}

}  // namespace detail

std::uint64_t random_u64() {
    // Held across both seeding and stepping, so two threads can neither seed twice nor step from
    // the same state.
    lock_guard guard(lock().get());
    if (!state_made) {
        // Seeding allocates; should memory run out, the state is made from the counter alone.
        sha256 seed_hash;
        try {
            const std::vector<unsigned char> seed = detail::collect_seed_bytes();
            // Reached only once collection has succeeded, and update cannot throw, so the fallback
            // below starts with a hash that has taken no input.
            seed_hash.update(seed.data(), seed.size());
        } catch (...) {
            const std::uint64_t tsc = ReadTimeStampCounter();
            seed_hash.update(&tsc, sizeof(tsc));
        }
        state = seed_hash.finish();
        state_made = true;
    }
    sha256 step;
    step.update(state.data(), state.size());
    const std::uint64_t tsc = ReadTimeStampCounter();
    step.update(&tsc, sizeof(tsc));
    state = step.finish();
    std::uint64_t result = 0;
    // Byte 0 ends up lowest whatever the host's byte order: a state starting 01 02 followed by
    // zeros gives 0x0201.
    for (int i = 7; i >= 0; --i) {
        result = (result << 8) | state[static_cast<std::size_t>(i)];
    }
    return result;
}

std::wstring make_guid_text() {
    GUID guid{};
    const std::uint64_t first = random_u64();
    const std::uint64_t second = random_u64();
    unsigned char bytes[16];
    for (int i = 0; i < 8; ++i) {
        // Splits each value lowest byte first, so 0x0201 gives 01 02 and then zeros.
        bytes[i] = static_cast<unsigned char>(first >> (8 * i));
        bytes[8 + i] = static_cast<unsigned char>(second >> (8 * i));
    }
    // The GUID's fields are little-endian in memory, as the platform lays them out.
    guid.Data1 = static_cast<DWORD>(bytes[0] | (bytes[1] << 8) | (bytes[2] << 16) |
                                    (static_cast<DWORD>(bytes[3]) << 24));
    guid.Data2 = static_cast<WORD>(bytes[4] | (bytes[5] << 8));
    guid.Data3 = static_cast<WORD>(bytes[6] | (bytes[7] << 8));
    std::memcpy(guid.Data4, bytes + 8, 8);
    // Sets the version digit to 4 and keeps the other 12 bits: 0xABCD becomes 0x4BCD.
    guid.Data3 = static_cast<WORD>((guid.Data3 & 0x0FFF) | 0x4000);
    // Sets the top two bits to the variant 10, so 0xFF becomes 0xBF and the fourth group starts
    // with 8, 9, a or b.
    guid.Data4[0] = static_cast<BYTE>((guid.Data4[0] & 0x3F) | 0x80);
    // Zero padding keeps the length at 36, 32 digits and 4 hyphens; a Data1 of 0x1a prints as
    // 0000001a. The formatter reads "l" as 32 bits, which matches Data1.
    return format_wide(L"%08lx-%04hx-%04hx-%02hhx%02hhx-%02hhx%02hhx%02hhx%02hhx%02hhx%02hhx",
                       guid.Data1, guid.Data2, guid.Data3, guid.Data4[0], guid.Data4[1],
                       guid.Data4[2], guid.Data4[3], guid.Data4[4], guid.Data4[5], guid.Data4[6],
                       guid.Data4[7]);
}

}  // namespace ozm
