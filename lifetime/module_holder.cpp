#include "lifetime/module_holder.h"

#include <atomic>
#include <new>

namespace ozm::mi::detail {

namespace {

struct kept_node {
    std::shared_ptr<void> kept;
    kept_node* next;
};

// Never freed: what it holds must outlive the process's exit processing.
std::atomic<kept_node*> kept_head{nullptr};

}  // namespace

void keep_forever(std::shared_ptr<void> kept) noexcept {
    auto* node = new (std::nothrow) kept_node{std::move(kept), nullptr};
    if (node == nullptr) {
        return;
    }
    node->next = kept_head.load(std::memory_order_relaxed);
    while (!kept_head.compare_exchange_weak(node->next, node, std::memory_order_release,
                                            std::memory_order_relaxed)) {
    }
}

}  // namespace ozm::mi::detail
