// Lasting text copies, from the process heap. Equal texts share one copy, so that detection run
// again and again keeps no more than one copy of each folder; the list of copies is reachable
// until the end, so nothing about them looks lost.
#include "branding/lasting_text.h"

#include <windows.h>

#include <cstring>
#include <cwchar>
#include <mutex>
#include <new>

namespace ozm::branding::detail {
namespace {

struct lasting_node {
    lasting_node* next;
    wchar_t text[1];  // the text and its terminator continue past the node's end
};

std::mutex lasting_lock;          // constant-initialised, never destroyed in effect
lasting_node* lasting = nullptr;  // the copies made so far

}  // namespace

const wchar_t* LastingCopy(const std::wstring& text) {
    if (text.empty()) {
        return nullptr;
    }
    std::lock_guard guard(lasting_lock);
    for (const lasting_node* n = lasting; n != nullptr; n = n->next) {
        if (text == n->text) {
            return n->text;
        }
    }
    const std::size_t bytes = offsetof(lasting_node, text) + (text.size() + 1) * sizeof(wchar_t);
    void* block = HeapAlloc(GetProcessHeap(), 0, bytes);
    if (block == nullptr) {
        throw std::bad_alloc();
    }
    auto* node = static_cast<lasting_node*>(block);
    node->next = lasting;
    std::memcpy(node->text, text.c_str(), (text.size() + 1) * sizeof(wchar_t));
    lasting = node;
    return node->text;
}

}  // namespace ozm::branding::detail
