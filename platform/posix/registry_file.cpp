// The registry file reader: decoding, line classification, key and value lines, hex lists with
// continuation lines. Every loop moves forward by at least one character, and every index is
// checked against the end of its line.
#include "registry_file.h"

#include <algorithm>
#include <optional>

namespace ozm::platform::registry {

namespace {

// Turns the bytes of a registry text file into a registry_tree. parse_registry_file checks the
// size, decodes the bytes to wide text, splits it into lines and checks the header, then feeds the
// remaining lines in order to a parser, which carries the current key and any unfinished hex list
// from one line to the next. finish must follow the last line, or a list still open there is lost.
// Errors do not stop the reading: each is recorded with its line, and a bad value also marks its
// key damaged, while the tree as a whole is marked damaged only when the file is too large, empty
// or lacks a header.
constexpr std::wstring_view kHeaderV5 = L"Windows Registry Editor Version 5.00";
constexpr std::wstring_view kHeaderV4 = L"REGEDIT4";
constexpr std::size_t kMaxNameLength = 16383;
constexpr std::size_t kMaxKeyDepth = 512;  // levels below a root, as the registry itself allows

// Works by code ranges instead of the locale, so folded names are the same in each process.
// Letters outside ASCII and Latin-1 come back unchanged and so compare by exact case.
wchar_t fold_char(wchar_t c) {
    if (c >= L'A' && c <= L'Z') {
        return static_cast<wchar_t>(c + (L'a' - L'A'));
    }
    // Latin-1 capitals, except the multiplication sign.
    if (c >= 0xC0 && c <= 0xDE && c != 0xD7) {
        return static_cast<wchar_t>(c + 0x20);
    }
    return c;
}

bool is_blank(wchar_t c) {
    return c == L' ' || c == L'\t';
}

std::wstring_view skip_blanks(std::wstring_view s) {
    std::size_t i = 0;
    while (i < s.size() && is_blank(s[i])) {
        ++i;
    }
    return s.substr(i);
}

int hex_digit(wchar_t c) {
    if (c >= L'0' && c <= L'9')
        return c - L'0';
    if (c >= L'a' && c <= L'f')
        return c - L'a' + 10;
    if (c >= L'A' && c <= L'F')
        return c - L'A' + 10;
    return -1;
}

// Strict UTF-8; false on any malformed sequence, overlong form or surrogate.
bool decode_utf8(std::span<const std::uint8_t> in, std::wstring& out) {
    out.clear();
    out.reserve(in.size());
    std::size_t i = 0;
    while (i < in.size()) {
        const std::uint8_t b = in[i];
        std::uint32_t cp = 0;
        std::size_t extra = 0;
        if (b < 0x80) {
            // 0xC0 and 0xC1 fall through to the rejection below, because as lead bytes they could
            // only begin overlong forms of ASCII.
            cp = b;
        } else if (b >= 0xC2 && b <= 0xDF) {
            cp = b & 0x1Fu;
            extra = 1;
        } else if (b >= 0xE0 && b <= 0xEF) {
            cp = b & 0x0Fu;
            extra = 2;
        } else if (b >= 0xF0 && b <= 0xF4) {
            cp = b & 0x07u;
            extra = 3;
        } else {
            return false;
        }
        // `i` is below the size here, so the subtraction cannot wrap. A sequence cut off by the
        // end of the input is refused before its missing bytes are read.
        if (in.size() - i - 1 < extra) {
            return false;
        }
        for (std::size_t k = 1; k <= extra; ++k) {
            const std::uint8_t c = in[i + k];
            if ((c & 0xC0u) != 0x80u) {
                return false;
            }
            // Each continuation byte adds six bits: C3 A9 starts as 3, then (3 << 6) | 0x29 gives
            // 0xE9.
            cp = (cp << 6) | (c & 0x3Fu);
        }
        // The lead byte alone does not settle these cases: E0 80 80 would be an overlong zero, F4
        // 90 80 80 lies above 0x10FFFF, and ED A0 80 is a surrogate.
        if ((extra == 2 && cp < 0x800) || (extra == 3 && (cp < 0x10000 || cp > 0x10FFFF)) ||
            (cp >= 0xD800 && cp <= 0xDFFF)) {
            return false;
        }
        out.push_back(static_cast<wchar_t>(cp));
        i += extra + 1;
    }
    return true;
}

// UTF-16 units to WCHAR: pairs join, a lone surrogate is kept as it is.
void append_utf16(std::wstring& out, const std::uint16_t* units, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint32_t u = units[i];
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < count && units[i + 1] >= 0xDC00 &&
            units[i + 1] <= 0xDFFF) {
            const std::uint32_t low = units[i + 1];
            // For D83D DE00 this is 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, stored as one
            // element, which relies on the four-byte wchar_t of Linux.
            out.push_back(static_cast<wchar_t>(0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00)));
            ++i;
        } else {
            out.push_back(static_cast<wchar_t>(u));
        }
    }
}

std::wstring decode_utf16(std::span<const std::uint8_t> in, bool big_endian) {
    // The division drops an odd last byte, so the loop below reads only whole pairs.
    std::vector<std::uint16_t> units(in.size() / 2);
    for (std::size_t i = 0; i < units.size(); ++i) {
        const std::uint8_t a = in[2 * i];
        const std::uint8_t b = in[2 * i + 1];
        units[i] = big_endian ? static_cast<std::uint16_t>((a << 8) | b)
                              : static_cast<std::uint16_t>((b << 8) | a);
    }
    std::wstring out;
    out.reserve(units.size());
    append_utf16(out, units.data(), units.size());
    return out;
}

// The whole file as text: the byte order mark decides, else strict UTF-8, else single bytes.
std::wstring decode_text(std::span<const std::uint8_t> bytes) {
    // The marks are removed here, since a mark left in the text would stand before the header and
    // make the comparison with it fail.
    if (bytes.size() >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE) {
        return decode_utf16(bytes.subspan(2), false);
    }
    if (bytes.size() >= 2 && bytes[0] == 0xFE && bytes[1] == 0xFF) {
        return decode_utf16(bytes.subspan(2), true);
    }
    if (bytes.size() >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) {
        bytes = bytes.subspan(3);
    }
    std::wstring text;
    if (decode_utf8(bytes, text)) {
        return text;
    }
    // Each byte becomes the character of the same number, as in Latin-1: 0xE9 turns into U+00E9.
    // assign also replaces whatever the failed UTF-8 attempt left in `text`.
    text.assign(bytes.begin(), bytes.end());
    return text;
}

// Accepts CR, LF and CRLF, and keeps blank lines so that an index still gives the line number:
// "a\r\n\r\nb" yields "a", "" and "b". The views point into `text`, which must outlive them.
std::vector<std::wstring_view> split_lines(std::wstring_view text) {
    std::vector<std::wstring_view> lines;
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == L'\r' || text[i] == L'\n') {
            lines.push_back(text.substr(start, i - start));
            if (text[i] == L'\r' && i + 1 < text.size() && text[i + 1] == L'\n') {
                ++i;
            }
            start = i + 1;
        }
    }
    if (start < text.size()) {
        lines.push_back(text.substr(start));
    }
    return lines;
}

// Stores the characters as they lie in memory, since callers of RegQueryValueExW get these bytes
// copied straight into their buffer. No terminator is added here.
void append_wchar_bytes(std::vector<std::uint8_t>& data, std::wstring_view text) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(text.data());
    data.insert(data.end(), p, p + text.size() * sizeof(WCHAR));
}

// A string type written as hex bytes: UTF-16LE (or single bytes in REGEDIT4) turned into WCHAR
// units. The last byte of an odd count has no partner and stays raw.
std::vector<std::uint8_t> widen_string_bytes(const std::vector<std::uint8_t>& raw,
                                             bool single_byte) {
    std::wstring text;
    std::vector<std::uint8_t> data;
    if (single_byte) {
        text.assign(raw.begin(), raw.end());
        append_wchar_bytes(data, text);
        return data;
    }
    // Example: 41 00 42 00 gives the units 0x41 and 0x42, hence L"AB" and two WCHARs of data. The
    // stored size therefore differs from the number of bytes listed in the file when WCHAR is
    // wider than two bytes.
    std::vector<std::uint16_t> units(raw.size() / 2);
    for (std::size_t i = 0; i < units.size(); ++i) {
        units[i] = static_cast<std::uint16_t>(raw[2 * i] | (raw[2 * i + 1] << 8));
    }
    append_utf16(text, units.data(), units.size());
    append_wchar_bytes(data, text);
    if (raw.size() % 2 != 0) {
        data.push_back(raw.back());
    }
    return data;
}

// Reads a quoted text starting at s[0] == '"'. Returns the text and sets `rest` to what follows the
// closing quote; nullopt for a missing close quote or a \0 escape.
std::optional<std::wstring> read_quoted(std::wstring_view s, std::wstring_view& rest) {
    std::wstring out;
    // Starts at 1 to step over the opening quote, which the caller has already checked. `rest` is
    // written only on success.
    for (std::size_t i = 1; i < s.size(); ++i) {
        const wchar_t c = s[i];
        if (c == L'"') {
            rest = s.substr(i + 1);
            return out;
        }
        if (c == L'\\') {
            if (i + 1 >= s.size()) {
                return std::nullopt;
            }
            const wchar_t e = s[++i];
            if (e == L'0') {
                return std::nullopt;
            }
            // An escaped character other than n, r or 0 stands for itself, which covers both the
            // quote and the backslash: C:\\x in the file is read as C:\x.
            out.push_back(e == L'n' ? L'\n' : e == L'r' ? L'\r' : e);
            continue;
        }
        out.push_back(c);
    }
    return std::nullopt;
}

// What may follow a complete value: blanks, then nothing or a ';' comment.
bool only_comment_left(std::wstring_view s) {
    s = skip_blanks(s);
    return s.empty() || s.front() == L';';
}

// Tells the parser whether to store the list, wait for another line or drop the value.
enum class hex_state { done, more, bad };

// Reads bytes "de,ad,..." from one line. `more` when the line ends with a comma and a backslash
// (a ';' comment may follow the backslash); `done` at the end of the list.
hex_state read_hex_bytes(std::wstring_view s, std::vector<std::uint8_t>& out, bool continuing) {
    // Trace of "41,0," followed by a backslash: 0x41 is stored, the comma allows another byte, 0
    // is stored from a single digit, and the backslash after the second comma returns `more` with
    // two bytes added.
    std::size_t i = 0;
    bool after_comma = continuing;  // a continuation line starts where a comma left off
    bool any = false;
    while (true) {
        while (i < s.size() && is_blank(s[i])) {
            ++i;
        }
        if (i >= s.size() || s[i] == L';') {
            // A list may end after a comma ("...,41," ends the value); an empty list is valid.
            return hex_state::done;
        }
        if (s[i] == L'\\') {
            // A backslash continues the list only after a comma (or before the first byte).
            if (any && !after_comma) {
                return hex_state::bad;
            }
            return only_comment_left(s.substr(i + 1)) ? hex_state::more : hex_state::bad;
        }
        // Two bytes need a comma between them. This also refuses a third digit: "414" stores 0x41,
        // then finds the 4 with no comma before it.
        if (any && !after_comma) {
            return hex_state::bad;
        }
        const int hi = hex_digit(s[i]);
        if (hi < 0) {
            return hex_state::bad;
        }
        int value = hi;
        ++i;
        // The second digit is optional, so "a" means 0x0A and "a0" means 0xA0.
        if (i < s.size() && hex_digit(s[i]) >= 0) {
            value = value * 16 + hex_digit(s[i]);
            ++i;
        }
        out.push_back(static_cast<std::uint8_t>(value));
        any = true;
        after_comma = false;
        while (i < s.size() && is_blank(s[i])) {
            ++i;
        }
        if (i < s.size() && s[i] == L',') {
            after_comma = true;
            ++i;
        }
    }
}

class parser {
  public:
    // Keeps a reference to the tree, which must outlive the parser. `single_byte` affects only
    // string types written as hex, not quoted strings.
    parser(registry_tree& tree, bool single_byte) : tree_(tree), single_byte_(single_byte) {}

    void line(std::size_t number, std::wstring_view text) {
        line_ = number;
        text = skip_blanks(text);
        // Must come before the tests on the first character: a continuation line such as "de,ad"
        // begins like no other kind of line and would be ignored further down.
        if (pending_) {
            continue_hex(text);
            return;
        }
        if (text.empty()) {
            return;
        }
        if (text.front() == L'[') {
            key_line(text);
        } else if (text.front() == L'@' || text.front() == L'"') {
            value_line(text);
        }
        // Anything else, ';' and '#' comments included, is ignored.
    }

    // Ends a list whose last line promised a continuation that never came: "hex:01," with a
    // backslash at the end of the file is stored as the single byte 01.
    void finish() {
        if (pending_) {
            complete_hex();
        }
    }

  private:
    // A hex value being gathered; its name and type come from the first line, and later lines only
    // add to `bytes`.
    struct pending_hex {
        std::wstring name;
        DWORD type = REG_BINARY;
        bool string_type = false;
        std::vector<std::uint8_t> bytes;
    };

    void problem(std::string reason) { tree_.problems.push_back({line_, std::move(reason)}); }

    // Damage is recorded on the key, which makes RegOpenKeyExW answer kBadDatabase for it instead
    // of serving it with a value missing. The null test is needed because value_line can reject a
    // name before it checks for a current key.
    void bad_value(std::string reason) {
        problem(std::move(reason));
        if (key_ != nullptr) {
            key_->damaged = true;
        }
    }

    void key_line(std::wstring_view text) {
        // Cleared before any check, so values after a rejected or removing key line are reported
        // as outside a key and do not land in the previous one. It also avoids a pointer into a
        // subtree that remove_key is about to free.
        key_ = nullptr;
        // Searching from the end lets a key name contain a closing bracket itself: in
        // "[HKEY_USERS\a]b]" the name runs up to the last one.
        const std::size_t close = text.rfind(L']');
        if (close == std::wstring_view::npos || close < 1) {
            problem("key line without a closing bracket");
            return;
        }
        std::wstring_view name = text.substr(1, close - 1);
        bool remove = false;
        if (!name.empty() && name.front() == L'-') {
            remove = true;
            name.remove_prefix(1);
        }
        // Tested after the minus is stripped, so "[-]" is refused as an empty name.
        if (name.empty() || is_blank(name.front())) {
            problem("key line with an empty name or a blank after the bracket");
            return;
        }
        std::vector<std::wstring_view> elements;
        if (!split_key_path(name, elements)) {
            problem("key path with an empty element");
            return;
        }
        const std::wstring root = canonical_root(elements.front());
        if (root.empty()) {
            problem("key line with an unknown root");
            return;
        }
        if (elements.size() > kMaxKeyDepth) {
            problem("key path deeper than the registry allows");
            return;
        }
        for (const auto& e : elements) {
            if (e.size() > kMaxNameLength) {
                problem("key name too long");
                return;
            }
        }
        // Uses the canonical spelling, so differently cased root names share one entry, the same
        // one that RegOpenKeyExW looks up by the folded root name.
        registry_key& root_key = tree_.roots[fold_name(root)];
        if (root_key.name.empty()) {
            root_key.name = root;
        }
        if (remove) {
            remove_key(root_key, elements);
            return;
        }
        registry_key* key = &root_key;
        // Element 0 is the root. For "HKEY_USERS\A\B" this creates A and then B as needed, so
        // parents exist without a line of their own, and a key listed twice is continued, not
        // replaced.
        for (std::size_t i = 1; i < elements.size(); ++i) {
            key = &key->child_or_create(elements[i]);
        }
        key_ = key;
    }

    // Removal applies to what has been read so far; a later key line can create the key again. A
    // root loses its values and subkeys but stays in the tree.
    static void remove_key(registry_key& root_key, const std::vector<std::wstring_view>& elements) {
        if (elements.size() < 2) {
            root_key.values.clear();
            root_key.subkeys.clear();
            return;
        }
        registry_key* parent = &root_key;
        // Stops one short of the end to reach the parent: with three elements it visits only index
        // 1, and index 2 is erased below. A missing parent means there is nothing to remove and is
        // no error.
        for (std::size_t i = 1; i + 1 < elements.size(); ++i) {
            auto it = parent->subkeys.find(fold_name(elements[i]));
            if (it == parent->subkeys.end()) {
                return;
            }
            parent = it->second.get();
        }
        parent->subkeys.erase(fold_name(elements.back()));
    }

    void value_line(std::wstring_view text) {
        std::wstring name;
        std::wstring_view rest;
        // `name` stays empty for '@', which makes the empty name the key of the default value.
        if (text.front() == L'@') {
            rest = text.substr(1);
        } else {
            auto quoted = read_quoted(text, rest);
            if (!quoted) {
                bad_value("value name without a closing quote, or with a \\0 escape");
                return;
            }
            name = std::move(*quoted);
        }
        if (name.size() > kMaxNameLength) {
            bad_value("value name too long");
            return;
        }
        rest = skip_blanks(rest);
        if (rest.empty() || rest.front() != L'=') {
            bad_value("value line without '='");
            return;
        }
        rest = skip_blanks(rest.substr(1));
        // From here on key_ is not null, which the helpers below and set rely on.
        if (key_ == nullptr) {
            problem("value line outside a key");
            return;
        }
        if (!rest.empty() && rest.front() == L'"') {
            std::wstring_view after;
            auto data = read_quoted(rest, after);
            if (!data || !only_comment_left(after)) {
                bad_value("string data that is not closed, or followed by more than a comment");
                return;
            }
            std::vector<std::uint8_t> bytes;
            append_wchar_bytes(bytes, *data);
            // The length is given explicitly because a view built from the literal alone would
            // stop at the null and be empty. The terminator is part of the stored data, so "A"
            // takes two WCHARs.
            append_wchar_bytes(bytes, std::wstring_view(L"\0", 1));
            set(std::move(name), REG_SZ, std::move(bytes));
            return;
        }
        // The prefix is matched in lower case only; anything that fits none of these forms reaches
        // the error at the end and damages the key.
        if (rest.starts_with(L"dword:")) {
            dword_value(std::move(name), rest.substr(6));
            return;
        }
        if (rest.starts_with(L"hex")) {
            hex_value(std::move(name), rest.substr(3));
            return;
        }
        // A lone minus deletes a value read earlier, and deleting one that is absent does nothing.
        // "-5" is not a deletion and ends up as an error.
        if (!rest.empty() && rest.front() == L'-' && only_comment_left(rest.substr(1))) {
            key_->values.erase(fold_name(name));
            return;
        }
        bad_value("value data of no known form");
    }

    void dword_value(std::wstring name, std::wstring_view digits) {
        std::uint32_t value = 0;
        std::size_t i = 0;
        while (i < digits.size() && hex_digit(digits[i]) >= 0) {
            // Stops at a ninth digit before it is shifted in, so the value cannot overflow 32
            // bits.
            if (i == 8) {
                bad_value("dword data with more than eight digits");
                return;
            }
            value = value * 16 + static_cast<std::uint32_t>(hex_digit(digits[i]));
            ++i;
        }
        if (i == 0 || !only_comment_left(digits.substr(i))) {
            bad_value("dword data that is not one to eight hex digits");
            return;
        }
        std::vector<std::uint8_t> bytes(4);
        // Writes the lowest byte first: dword:00000102 becomes 02 01 00 00.
        for (int b = 0; b < 4; ++b) {
            bytes[static_cast<std::size_t>(b)] = static_cast<std::uint8_t>(value >> (8 * b));
        }
        set(std::move(name), REG_DWORD, std::move(bytes));
    }

    void hex_value(std::wstring name, std::wstring_view rest) {
        DWORD type = REG_BINARY;
        if (!rest.empty() && rest.front() == L'(') {
            std::size_t i = 1;
            std::uint32_t n = 0;
            // Takes at most eight digits, which fit in 32 bits. With a ninth digit the loop ends
            // on it, and the test for the bracket below fails. The type is read as hex, so hex(b)
            // is type 11.
            while (i < rest.size() && hex_digit(rest[i]) >= 0 && i <= 8) {
                n = n * 16 + static_cast<std::uint32_t>(hex_digit(rest[i]));
                ++i;
            }
            if (i == 1 || i >= rest.size() || rest[i] != L')') {
                bad_value("hex type that is not a hex number in brackets");
                return;
            }
            type = n;
            rest = rest.substr(i + 1);
        }
        if (rest.empty() || rest.front() != L':') {
            bad_value("hex data without ':'");
            return;
        }
        pending_hex p;
        p.name = std::move(name);
        p.type = type;
        // Only these types are converted to WCHAR units when the list is complete; for other types
        // the listed bytes are stored as they are.
        p.string_type = type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ;
        // Must be set before hex_line runs, because that appends to pending_->bytes and may
        // already complete or drop the value.
        pending_ = std::move(p);
        hex_line(rest.substr(1), false);
    }

    void hex_line(std::wstring_view text, bool continuing) {
        switch (read_hex_bytes(text, pending_->bytes, continuing)) {
            case hex_state::done:
                complete_hex();
                break;
            case hex_state::more:
                if (pending_->bytes.size() > max_registry_file_size) {
                    pending_.reset();
                    bad_value("hex data too long");
                }
                break;
            case hex_state::bad:
                // Dropped before the error is reported, so the next line is read as an ordinary
                // line and not as more of this list.
                pending_.reset();
                bad_value("hex data that is not a comma-separated list of bytes");
                break;
        }
    }

    // `text` has already lost its leading blanks in line(). Skipped lines leave the list open, so
    // the bytes may resume after them.
    void continue_hex(std::wstring_view text) {
        if (text.empty() || text.front() == L';') {
            return;  // blank and ';' comment lines between continuation lines are skipped
        }
        // read_hex_bytes would refuse a leading comma as well; testing it here gives the problem a
        // more exact reason.
        if (text.front() == L',') {
            pending_.reset();
            bad_value("continuation line starting with a comma");
            return;
        }
        hex_line(text, true);
    }

    void complete_hex() {
        // Moves the value out and clears the pending state, so the next line starts fresh.
        pending_hex p = std::move(*pending_);
        pending_.reset();
        std::vector<std::uint8_t> data =
            p.string_type ? widen_string_bytes(p.bytes, single_byte_) : std::move(p.bytes);
        set(std::move(p.name), p.type, std::move(data));
    }

    // A repeated name overwrites type and data but keeps the spelling seen first. key_ is still
    // the key the value began under, because no key line is read while a hex list is open.
    void set(std::wstring name, DWORD type, std::vector<std::uint8_t> data) {
        registry_value& v = key_->values[fold_name(name)];
        if (v.name.empty()) {
            v.name = std::move(name);
        }
        v.type = type;
        v.data = std::move(data);
    }

    registry_tree& tree_;
    bool single_byte_;
    // Number of the line being read; an error in a continued hex list is therefore reported where
    // it occurs, not where the value began.
    std::size_t line_ = 0;
    registry_key* key_ = nullptr;
    std::optional<pending_hex> pending_;
};

}  // namespace

// Insertions and lookups must both go through this function, because the maps are keyed by the
// folded form; the original spelling is kept in `name`.
std::wstring fold_name(std::wstring_view name) {
    std::wstring out(name);
    std::transform(out.begin(), out.end(), out.begin(), fold_char);
    return out;
}

const registry_key* registry_key::child(std::wstring_view element) const {
    auto it = subkeys.find(fold_name(element));
    return it == subkeys.end() ? nullptr : it->second.get();
}

// The name is set only on creation, so a key keeps the spelling of its first mention.
registry_key& registry_key::child_or_create(std::wstring_view element) {
    auto& slot = subkeys[fold_name(element)];
    if (!slot) {
        slot = std::make_unique<registry_key>();
        slot->name = std::wstring(element);
    }
    return *slot;
}

const registry_key* registry_tree::find(std::wstring_view path) const {
    std::vector<std::wstring_view> elements;
    if (!split_key_path(path, elements)) {
        return nullptr;
    }
    const std::wstring root = canonical_root(elements.front());
    auto it = roots.find(fold_name(root));
    // An unknown root comes back from canonical_root as an empty string and is refused here
    // whatever the lookup found.
    if (root.empty() || it == roots.end()) {
        return nullptr;
    }
    const registry_key* key = &it->second;
    for (std::size_t i = 1; i < elements.size() && key != nullptr; ++i) {
        key = key->child(elements[i]);
    }
    return key;
}

// Drops one trailing backslash and refuses empty elements: "A\B\" gives A and B, while "\A" and
// "A\\B" fail. The views point into the caller's path, and after a failure `elements` may hold the
// parts found so far. Success means at least one element, so callers may use front().
bool split_key_path(std::wstring_view path, std::vector<std::wstring_view>& elements) {
    elements.clear();
    if (!path.empty() && path.back() == L'\\') {
        path.remove_suffix(1);
    }
    if (path.empty()) {
        return false;
    }
    std::size_t start = 0;
    while (true) {
        const std::size_t sep = path.find(L'\\', start);
        const std::wstring_view element = path.substr(
            start, sep == std::wstring_view::npos ? std::wstring_view::npos : sep - start);
        if (element.empty()) {
            return false;
        }
        elements.push_back(element);
        if (sep == std::wstring_view::npos) {
            return true;
        }
        start = sep + 1;
    }
}

// Compares without case and returns the spelling from the table, or an empty string for an unknown
// root. Only the full names are listed, so a short form such as HKLM is unknown.
std::wstring canonical_root(std::wstring_view element) {
    static constexpr std::wstring_view roots[] = {L"HKEY_LOCAL_MACHINE",  L"HKEY_CURRENT_USER",
                                                  L"HKEY_CLASSES_ROOT",   L"HKEY_USERS",
                                                  L"HKEY_CURRENT_CONFIG", L"HKEY_DYN_DATA"};
    const std::wstring folded = fold_name(element);
    for (const auto root : roots) {
        if (fold_name(root) == folded) {
            return std::wstring(root);
        }
    }
    return {};
}

void parse_registry_file(std::span<const std::uint8_t> bytes, registry_tree& tree) {
    // load already limits what it reads; this holds the same limit for a direct caller.
    if (bytes.size() > max_registry_file_size) {
        tree.damaged = true;
        tree.problems.push_back({0, "file too large"});
        return;
    }
    // Must stay alive until the parser is finished, since `lines` holds views into it.
    const std::wstring text = decode_text(bytes);
    const std::vector<std::wstring_view> lines = split_lines(text);
    if (lines.empty()) {
        tree.damaged = true;
        tree.problems.push_back({1, "empty file: no header line"});
        return;
    }
    const std::wstring_view header = skip_blanks(lines.front());
    bool single_byte = false;
    if (header == kHeaderV4) {
        single_byte = true;
    } else if (header != kHeaderV5) {
        // Leaves the tree empty but not damaged: opening a subkey then reports that it is not
        // found, where a missing header makes each open under the root report kBadDatabase.
        if (header.starts_with(L"REGEDIT")) {
            tree.problems.push_back({1, "header of an unsupported version: nothing read"});
            return;
        }
        tree.damaged = true;
        tree.problems.push_back({1, "not a registry file: the header line is missing"});
        return;
    }
    parser p(tree, single_byte);
    for (std::size_t i = 1; i < lines.size(); ++i) {
        p.line(i + 1, lines[i]);
    }
    p.finish();
}

}  // namespace ozm::platform::registry
