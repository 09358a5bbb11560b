// Cookies: what a callback store hands out for a registration. A cookie holds the registration's
// id (0 = empty) and a weak reference to the store, so it never keeps the store alive; releasing
// it (reset() or destruction) withdraws the registration from the store if the store still
// exists. Cookies move, and a moved-from cookie is empty.
//
//   ozm::storage::callback_cookie cookie = store->add([] { ... }, 0, 5);
//   cookie.reset();   // withdrawn; a no-op when the store is gone
#pragma once

#include <cstdint>
#include <memory>

namespace ozm::storage {

class callback_cookie;

namespace detail {

// What a cookie points back to: a store that can withdraw a registration by its cookie.
class cookie_issuer : public std::enable_shared_from_this<cookie_issuer> {
  public:
    // Withdraws the registration named by `cookie`; see each store for the details.
    virtual void remove(callback_cookie& cookie) = 0;

  protected:
    ~cookie_issuer() = default;
};

}  // namespace detail

class callback_cookie {
  public:
    callback_cookie() noexcept = default;
    callback_cookie(std::int32_t id, std::weak_ptr<detail::cookie_issuer> store) noexcept
        : id_(id), store_(std::move(store)) {}
    callback_cookie(callback_cookie&& other) noexcept
        : id_(other.id_), store_(std::move(other.store_)) {
        other.id_ = 0;
    }
    callback_cookie& operator=(callback_cookie&& other) noexcept;
    ~callback_cookie();

    // Withdraws the registration (when the store still exists) and empties the cookie. What the
    // store raises while withdrawing passes to the caller; the cookie is empty either way.
    void reset();

    std::int32_t id() const noexcept { return id_; }
    explicit operator bool() const noexcept { return id_ != 0; }

    // Empties the cookie without withdrawing anything (used by the stores themselves).
    void clear() noexcept {
        id_ = 0;
        store_.reset();
    }

  private:
    std::int32_t id_ = 0;
    std::weak_ptr<detail::cookie_issuer> store_;
};

}  // namespace ozm::storage
