/*
 * Decodes UTF-8 one sequence at a time and emits UTF-16, putting U+FFFD where a byte cannot start
 * or complete a valid sequence. The lead byte fixes the sequence length and the smallest code
 * point allowed.
 */
#include "minidump/writer/utf16.h"

#include <cstdint>

namespace ozm::minidump {

std::u16string utf8_to_utf16(std::string_view in) {
    std::u16string out;
    out.reserve(in.size());
    std::size_t i = 0;
    while (i < in.size()) {
        const auto lead = static_cast<unsigned char>(in[i]);
        std::uint32_t cp = 0;
        std::size_t extra = 0;
        // Refuses overlong forms: C0 AF decodes to 0x2F, below the 0x80 a two-byte sequence must
        // reach.
        std::uint32_t min = 0;
        if (lead < 0x80) {
            cp = lead;
        } else if ((lead & 0xe0) == 0xc0) {
            cp = lead & 0x1f;
            extra = 1;
            min = 0x80;
        } else if ((lead & 0xf0) == 0xe0) {
            cp = lead & 0x0f;
            extra = 2;
            min = 0x800;
        } else if ((lead & 0xf8) == 0xf0) {
            cp = lead & 0x07;
            extra = 3;
            min = 0x10000;
        } else {
            out.push_back(u'\xfffd');
            ++i;
            continue;
        }
        bool ok = i + extra < in.size();  // every continuation byte is there
        for (std::size_t k = 1; ok && k <= extra; ++k) {
            const auto c = static_cast<unsigned char>(in[i + k]);
            if ((c & 0xc0) != 0x80) {
                ok = false;
            } else {
                cp = (cp << 6) | (c & 0x3f);
            }
        }
        if (!ok || cp < min || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff)) {
            out.push_back(u'\xfffd');
            // Skipping one byte rather than the announced length keeps good text: E2 41 gives
            // U+FFFD, then 'A'.
            ++i;  // resynchronise on the next byte
            continue;
        }
        if (cp >= 0x10000) {
            // Surrogate pair: U+1F600 leaves 0xF600, whose upper bits 0x3D give D83D and lower ten
            // bits 0x200 give DE00.
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xd800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xdc00 + (cp & 0x3ff)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
        i += extra + 1;
    }
    return out;
}

}  // namespace ozm::minidump
