// The process-wide random source, and the identifiers made from it.
//
//   std::uint64_t r = ozm::random_u64();
//   std::wstring id = ozm::make_guid_text();   // "3f2a9c1e-07b4-4d2e-9a51-6c0e8f7d2b13"
//
// The generator keeps 32 bytes of state, seeded on first use from the system time, the process
// and thread ids, memory and disk figures, processor times, the performance and time-stamp
// counters, and 8 bytes of the cryptographic provider when it is available (any source whose call
// fails is left out). Each call replaces the state with SHA-256(state, time-stamp counter) under
// a lock and returns its first 8 bytes. It is unpredictable, not a replacement for key material.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace ozm {

// A new 64-bit random value; never raises. Any thread.
std::uint64_t random_u64();

// A new random version-4 GUID as 36 lower-case characters without braces.
std::wstring make_guid_text();

namespace detail {
// The bytes the generator is seeded with, gathered now (for tests: the layout of the seed).
std::vector<unsigned char> collect_seed_bytes();
}  // namespace detail

}  // namespace ozm
