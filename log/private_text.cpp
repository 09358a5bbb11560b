/*
 * Scrambles a text and reverses it. Scrambling builds prefix, blank and text, folds and indents
 * the line ends, applies the key, encodes to base64 and puts "~" in front. Unscrambling undoes
 * these steps in the opposite order and checks the form at each stage, raising an error with
 * `invalid_data` at the first mismatch. Both directions share `apply_key` and the key, so changing
 * either makes lines already written unreadable.
 */
#include "log/private_text.h"

#include "common/base64.h"
#include "common/exceptions.h"
#include "common/random.h"
#include "log/line_format.h"
#include "log/log_record.h"

#include <optional>

namespace ozm::log {

const std::array<std::uint8_t, 16> private_text_key = {
    0x5a, 0xc3, 0x17, 0x8e, 0x21, 0xf4, 0x6b, 0x90, 0x3d, 0xa7, 0x0c, 0xe2, 0x49, 0xb8, 0x75, 0x1f};

namespace {

constexpr std::int32_t invalid_data = 13;

// XOR is its own inverse, so this one function both applies and removes the key. The key restarts
// every 16 bytes, counted from the start of the random prefix: byte 17 meets key byte 1.
void apply_key(std::string& bytes) noexcept {
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<char>(static_cast<std::uint8_t>(bytes[i]) ^
                                     private_text_key[i % private_text_key.size()]);
    }
}

int base64_value(char c) noexcept {
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}

// Standard base64 with "=" padding; no result for anything else.
std::optional<std::string> base64_decode(std::string_view text) {
    // Empty input passes this test and decodes to an empty string; `unscramble_private_text` then
    // rejects it for want of a blank.
    if (text.size() % 4 != 0) {
        return std::nullopt;
    }
    std::string bytes;
    bytes.reserve(text.size() / 4 * 3);
    for (std::size_t i = 0; i < text.size(); i += 4) {
        const bool last = i + 4 == text.size();
        int v[4];
        int padding = 0;
        for (int k = 0; k < 4; ++k) {
            const char c = text[i + static_cast<std::size_t>(k)];
            // "=" counts only in the last two places of the last group. "TQ==" gives the values
            // 19, 16, 0, 0 and two paddings; the group is 0x4d0000, and only its top byte, "M", is
            // kept.
            if (c == '=' && last && k >= 2) {
                v[k] = 0;
                ++padding;
                continue;
            }
            // Once a "=" was seen, nothing but "=" may follow, so "TQ=A" is refused.
            if (padding > 0 || (v[k] = base64_value(c)) < 0) {
                return std::nullopt;
            }
        }
        const std::uint32_t group =
            (static_cast<std::uint32_t>(v[0]) << 18) | (static_cast<std::uint32_t>(v[1]) << 12) |
            (static_cast<std::uint32_t>(v[2]) << 6) | static_cast<std::uint32_t>(v[3]);
        bytes += static_cast<char>((group >> 16) & 0xff);
        if (padding < 2)
            bytes += static_cast<char>((group >> 8) & 0xff);
        if (padding < 1)
            bytes += static_cast<char>(group & 0xff);
    }
    return bytes;
}

}  // namespace

std::string scramble_private_text(std::string_view text) {
    std::string bytes;
    const auto letters = random_u64() % 5;
    bytes.reserve(letters + 1 + text.size());
    for (std::uint64_t i = 0; i < letters; ++i) {
        // The remainder by 25 ends at "y", which is the alphabet that `unscramble_private_text`
        // accepts in a prefix.
        bytes += static_cast<char>('a' + random_u64() % 25);
    }
    bytes += ' ';
    bytes += text;
    // Line ends must be folded and indented before the key is applied, since afterwards the bytes
    // no longer show where lines break.
    fold_line_ends(bytes);
    indent_continuation_lines(bytes, private_text_indent);
    apply_key(bytes);
    const std::string encoded = base64_encode(bytes);
    std::string scrambled;
    scrambled.reserve(1 + encoded.size());
    scrambled += '~';
    scrambled += encoded;
    return scrambled;
}

std::string unscramble_private_text(std::string_view scrambled) {
    if (scrambled.empty() || scrambled.front() != '~') {
        throw exceptions::error(invalid_data, "A private text starts with '~'");
    }
    auto bytes = base64_decode(scrambled.substr(1));
    if (!bytes) {
        throw exceptions::error(invalid_data, "A private text is not valid base64");
    }
    apply_key(*bytes);
    // The prefix is at most four letters and one blank.
    const std::size_t blank = bytes->find(' ');
    // The blank is not in the alphabet, so the first foreign character sits at `blank` exactly
    // when the prefix is valid. "abc hi" gives 3 and 3; "aZ hi" gives 1 against 2 and is refused.
    // An empty prefix gives 0 and 0.
    if (blank == std::string::npos || blank > 4 ||
        bytes->find_first_not_of("abcdefghijklmnopqrstuvwxy") < blank) {
        throw exceptions::error(invalid_data, "A private text has no valid prefix");
    }
    std::string text;
    text.reserve(bytes->size() - blank - 1);
    const std::string_view body = std::string_view(*bytes).substr(blank + 1);
    for (std::size_t i = 0; i < body.size(); ++i) {
        text += body[i];
        if (body[i] == '\n') {
            // Each line break must be followed by the full indent, even at the end of the text.
            // The size test comes first, so a short remainder is refused before its blanks are
            // looked at.
            if (body.size() - i - 1 < private_text_indent ||
                body.substr(i + 1, private_text_indent).find_first_not_of(' ') !=
                    std::string_view::npos) {
                throw exceptions::error(invalid_data, "A private text lost its line indents");
            }
            // Skips the indent; the loop's own increment then steps past the line break.
            i += private_text_indent;
        }
    }
    return text;
}

}  // namespace ozm::log
