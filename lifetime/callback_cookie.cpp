#include "lifetime/callback_cookie.h"

namespace ozm::storage {

callback_cookie& callback_cookie::operator=(callback_cookie&& other) noexcept {
    if (this != &other) {
        try {
            reset();
        } catch (...) {
            // The old registration could not be withdrawn; the cookie takes the new one anyway.
        }
        id_ = other.id_;
        store_ = std::move(other.store_);
        other.id_ = 0;
    }
    return *this;
}

callback_cookie::~callback_cookie() {
    try {
        reset();
    } catch (...) {
        // A destructor cannot report; the entry stays in the store until the store goes.
    }
}

void callback_cookie::reset() {
    if (id_ == 0) {
        return;
    }
    struct empty_on_exit {
        callback_cookie& cookie;
        ~empty_on_exit() { cookie.clear(); }
    } empty{*this};
    if (auto store = store_.lock()) {
        store->remove(*this);
        // A store that ran the entry on removal keeps it as done until the cookie lets go:
        // a second removal erases it.
        if (id_ != 0) {
            store->remove(*this);
        }
    }
}

}  // namespace ozm::storage
