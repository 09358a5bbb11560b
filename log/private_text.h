// Scrambling of private message texts, so that a private logger's messages do not appear in
// clear in a log file, and the matching unscrambling for whoever reads such lines back.
//
//   std::string s = scramble_private_text("user name: alice");   // "~..." (base64, no '%')
//   unscramble_private_text(s) == "user name: alice";
//
// The text gets a random prefix of 0 to 4 letters "a" to "y" and a blank, so the same message
// scrambles differently every time. Its line breaks are indented by 64 blanks (the width of a
// line header), each byte is XORed with the 16-byte private-text key, and the result is base64
// with "~" in front: it holds no line break and no "%".
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace ozm::log {

// The key that every private logger and every reader of private lines use.
extern const std::array<std::uint8_t, 16> private_text_key;

// The blanks put after each line break of a private text.
inline constexpr std::size_t private_text_indent = 64;

// Scrambles `text` ("\r\n" is folded to "\n" first). Draws on the process-wide random source.
std::string scramble_private_text(std::string_view text);

// The text that `scramble_private_text` was given (with "\r\n" folded to "\n"). `scrambled` is
// the part of a line from "~" on. Raises ozm::exceptions::error with code 13 (invalid data) when
// it is not a scrambled text: no "~", bad base64, or no prefix.
std::string unscramble_private_text(std::string_view scrambled);

}  // namespace ozm::log
