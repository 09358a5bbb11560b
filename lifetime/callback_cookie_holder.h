// The objects with which a registration crosses a module boundary:
//
// - callback_cookie_holder_ifc: what the executable's export returns to a module. The module ends
//   the registration with release(), which also frees the holder in the module that allocated it.
// - callback_cookie_holder: the executable's implementation, owning one cookie.
// - callback_data: the module's callback, owned through a shared pointer; its address is the
//   context the module passes with its registration.
// - callback_cookie_wrapper: the module side's owner of one registration, the holder and the
//   callback data together; destroying it releases the holder.
#pragma once

#include "lifetime/callback_cookie.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

namespace ozm::storage {

class callback_cookie_holder_ifc {
  public:
    virtual ~callback_cookie_holder_ifc() = default;
    // Withdraws the registration and frees the holder; the pointer is invalid afterwards.
    virtual void release() = 0;
    // The registration's id (0 once withdrawn).
    virtual std::int32_t id() const = 0;
};

class callback_cookie_holder final : public callback_cookie_holder_ifc {
  public:
    explicit callback_cookie_holder(callback_cookie cookie) noexcept : cookie_(std::move(cookie)) {}
    ~callback_cookie_holder() override = default;  // the cookie withdraws the registration
    void release() override { delete this; }
    std::int32_t id() const override { return cookie_.id(); }

  private:
    callback_cookie cookie_;
};

struct callback_data {
    std::function<void()> function;
};

class callback_cookie_wrapper {
  public:
    callback_cookie_wrapper(callback_cookie_holder_ifc* holder,
                            std::shared_ptr<callback_data> data) noexcept
        : holder_(holder), data_(std::move(data)) {}
    ~callback_cookie_wrapper() {
        if (callback_cookie_holder_ifc* holder = holder_.exchange(nullptr)) {
            holder->release();
        }
    }
    callback_cookie_wrapper(const callback_cookie_wrapper&) = delete;
    callback_cookie_wrapper& operator=(const callback_cookie_wrapper&) = delete;

    std::int32_t id() const {
        callback_cookie_holder_ifc* holder = holder_.load();
        return holder != nullptr ? holder->id() : 0;
    }

  private:
    std::atomic<callback_cookie_holder_ifc*> holder_;
    std::shared_ptr<callback_data> data_;
};

}  // namespace ozm::storage
