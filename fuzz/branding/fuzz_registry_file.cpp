// Registry files of any bytes: the reader must finish without a crash, and what it built must be
// walkable.
#include "registry_file.h"

#include <cstddef>
#include <cstdint>

namespace {

std::size_t visit(const ozm::platform::registry::registry_key& key, int depth) {
    std::size_t n = key.values.size();
    for (const auto& [name, value] : key.values) {
        n += value.data.size() + name.size();
    }
    if (depth < 64) {
        for (const auto& [name, child] : key.subkeys) {
            n += visit(*child, depth + 1);
        }
    }
    return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    ozm::platform::registry::registry_tree tree;
    ozm::platform::registry::parse_registry_file({data, size}, tree);
    std::size_t n = tree.problems.size();
    for (const auto& [name, root] : tree.roots) {
        n += visit(root, 0);
    }
    tree.find(L"HKEY_LOCAL_MACHINE\\SOFTWARE\\WOW6432Node\\Tarvo Labs\\Tarvo");
    return n == static_cast<std::size_t>(-1) ? 1 : 0;
}
