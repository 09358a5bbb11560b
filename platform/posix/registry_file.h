// The registry file reader: turns the text of a registry export (the version 5 format
// "Windows Registry Editor Version 5.00", or "REGEDIT4") into a tree of keys and values that the
// registry calls serve. The file is a sequence of operations applied from top to bottom: open or
// create a key, set a value, delete a key, delete a value. Key and value names ignore letter case
// and keep the spelling seen first.
//
// Bad input never stops the reader: a file without a valid header is marked damaged as a whole, a
// value line that cannot be read marks the key it belongs to as damaged (so that reading that key
// fails clearly instead of quietly lacking a value), and every problem is listed with its line.
//
//   registry_tree tree;
//   parse_registry_file(bytes, tree);
//   const registry_key* key = tree.find(L"HKEY_LOCAL_MACHINE\\SOFTWARE\\Vendor");
//
// String data (REG_SZ, REG_EXPAND_SZ, REG_MULTI_SZ) is stored in WCHAR units; other types keep the
// bytes as written. A string given as hex bytes in an odd count keeps its last byte raw, so its
// size stays odd and readers can reject it.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace ozm::platform::registry {

// Letter-case folding used for key and value names.
std::wstring fold_name(std::wstring_view name);

struct registry_value {
    std::wstring name;  // as first written; empty for the default value
    DWORD type = REG_NONE;
    std::vector<std::uint8_t> data;
};

struct registry_key {
    std::wstring name;                              // one path element, as first written
    std::map<std::wstring, registry_value> values;  // by folded name
    std::map<std::wstring, std::unique_ptr<registry_key>> subkeys;  // by folded name
    bool damaged = false;  // a line meant for this key could not be read

    const registry_key* child(std::wstring_view element) const;
    registry_key& child_or_create(std::wstring_view element);
};

struct registry_problem {
    std::size_t line = 0;  // 1-based; 0 for the file as a whole
    std::string reason;
};

// The keys of every root named in a file ("HKEY_LOCAL_MACHINE", ...), upper-case root names.
struct registry_tree {
    std::map<std::wstring, registry_key> roots;  // by folded root name
    std::vector<registry_problem> problems;
    bool damaged = false;  // the file as a whole could not be read (no valid header, too large)

    // The key at a path "ROOT\a\b" (ROOT in any accepted spelling), or nullptr.
    const registry_key* find(std::wstring_view path) const;
};

// Largest file the reader accepts; larger files are reported damaged.
inline constexpr std::size_t max_registry_file_size = 64u << 20;

// Reads a whole file's bytes into `tree` (which may already hold keys from another file; the
// operations apply on top). Never throws for bad input; std::bad_alloc may escape.
void parse_registry_file(std::span<const std::uint8_t> bytes, registry_tree& tree);

// Splits "a\b\c" into its elements; false when an element is empty (a doubled or leading
// separator). A single trailing separator is absorbed.
bool split_key_path(std::wstring_view path, std::vector<std::wstring_view>& elements);

// The root name of a key path's first element in its canonical spelling ("HKEY_LOCAL_MACHINE"),
// or empty when it is not a root.
std::wstring canonical_root(std::wstring_view element);

}  // namespace ozm::platform::registry
