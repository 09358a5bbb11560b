// SHA-256 (FIPS 180-4), for the random source. Incremental: update with any number of pieces,
// then finish to get the 32-byte digest in the standard byte order.
//
//   ozm::sha256 h; h.update(state, 32); h.update(&tsc, 8); auto digest = h.finish();
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace ozm {

class sha256 {
  public:
    using digest = std::array<std::uint8_t, 32>;

    sha256() noexcept;
    void update(const void* data, std::size_t size) noexcept;
    // The digest of everything given so far; the object must not be updated afterwards.
    digest finish() noexcept;

  private:
    void compress(const std::uint8_t* block) noexcept;

    std::array<std::uint32_t, 8> state_;
    std::array<std::uint8_t, 64> buffer_{};
    std::size_t buffered_ = 0;
    std::uint64_t total_ = 0;
};

}  // namespace ozm
