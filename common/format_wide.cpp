// The printf-style formatter shared by format_wide and format_message. A format is walked once;
// literal text is copied and every conversion is parsed, its argument read with the type the
// conversion names (Windows sizes), and formatted on its own with the host's snprintf in the
// host's spelling. Text arguments are converted to the result's character type first.
#include "common/format_wide.h"

#include "common/text.h"

#include <windows.h>
#include <winternl.h>

#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <type_traits>

namespace ozm {

namespace {

enum class size_modifier { none, hh, h, l, ll, w, I64, I32, I, j, L, t, z };

struct conversion {
    char flags[8] = {};  // among " #+-0", each at most once
    int width = -1;      // -1: none
    int precision = -1;  // -1: none
    size_modifier size = size_modifier::none;
    char letter = 0;
};

// A counted narrow string (the layout of the platform's ANSI_STRING).
struct counted_narrow {
    USHORT Length;
    USHORT MaximumLength;
    char* Buffer;
};

struct format_failure {};

template <class Char>
bool is_digit(Char c) {
    return c >= Char('0') && c <= Char('9');
}

template <class Char>
int parse_number(const Char*& p) {
    long long value = 0;
    while (is_digit(*p)) {
        value = value * 10 + (*p - Char('0'));
        if (value > INT_MAX) {
            throw format_failure{};
        }
        ++p;
    }
    return static_cast<int>(value);
}

template <class Char>
bool starts_with(const Char* p, const char* text) {
    for (; *text != '\0'; ++p, ++text) {
        if (*p != Char(*text)) {
            return false;
        }
    }
    return true;
}

// Parses one conversion after its '%', reading "*" widths and precisions from `arguments`.
template <class Char>
conversion parse_conversion(const Char*& p, std::va_list* arguments) {
    conversion c;
    std::size_t flag_count = 0;
    for (;; ++p) {
        const Char ch = *p;
        if (ch != Char(' ') && ch != Char('#') && ch != Char('+') && ch != Char('-') &&
            ch != Char('0')) {
            break;
        }
        if (std::strchr(c.flags, static_cast<char>(ch)) == nullptr && flag_count < 5) {
            c.flags[flag_count++] = static_cast<char>(ch);
        }
    }
    if (*p == Char('*')) {
        ++p;
        c.width = va_arg(*arguments, int);
        if (c.width < 0) {
            // A negative "*" width means left alignment, as printf has it.
            if (std::strchr(c.flags, '-') == nullptr && flag_count < 5) {
                c.flags[flag_count++] = '-';
            }
            c.width = c.width == INT_MIN ? INT_MAX : -c.width;
        }
    } else if (is_digit(*p)) {
        c.width = parse_number(p);
    }
    if (*p == Char('.')) {
        ++p;
        if (*p == Char('*')) {
            ++p;
            c.precision = va_arg(*arguments, int);
            if (c.precision < 0) {
                c.precision = -1;
            }
        } else {
            c.precision = parse_number(p);
        }
    }
    static constexpr struct {
        const char* text;
        size_modifier size;
    } modifiers[] = {
        {"hh", size_modifier::hh},   {"h", size_modifier::h}, {"ll", size_modifier::ll},
        {"l", size_modifier::l},     {"w", size_modifier::w}, {"I64", size_modifier::I64},
        {"I32", size_modifier::I32}, {"I", size_modifier::I}, {"j", size_modifier::j},
        {"L", size_modifier::L},     {"t", size_modifier::t}, {"z", size_modifier::z}};
    for (const auto& m : modifiers) {
        if (starts_with(p, m.text)) {
            c.size = m.size;
            p += std::strlen(m.text);
            break;
        }
    }
    const auto letter = static_cast<std::uint32_t>(static_cast<std::make_unsigned_t<Char>>(*p));
    if (letter == 0 || letter > 0x7f ||
        std::strchr("diouxXcCsSZpeEfFgGaA", static_cast<int>(letter)) == nullptr) {
        throw format_failure{};  // a dangling '%', "%n" or an unknown letter
    }
    c.letter = static_cast<char>(letter);
    ++p;
    return c;
}

// The host's narrow printf specification for `c` with the given size spelling and letter, built
// in a small fixed buffer (flags, two numbers of at most 10 digits, size, letter).
struct host_spec {
    char text[48];
};

char* put_number(char* out, int value) {
    char digits[12];
    int n = 0;
    do {
        digits[n++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value > 0);
    while (n > 0) {
        *out++ = digits[--n];
    }
    return out;
}

host_spec make_spec(const conversion& c, const char* size, char letter) {
    host_spec spec;
    char* out = spec.text;
    *out++ = '%';
    for (const char* f = c.flags; *f != '\0'; ++f) {
        *out++ = *f;
    }
    if (c.width >= 0) {
        out = put_number(out, c.width);
    }
    if (c.precision >= 0) {
        *out++ = '.';
        out = put_number(out, c.precision);
    }
    for (; *size != '\0'; ++size) {
        *out++ = *size;
    }
    *out++ = letter;
    *out = '\0';
    return spec;
}

// Formats one value with the host's snprintf. Short results (nearly all) are measured and
// produced by one call into a stack buffer; longer ones are measured, then written in place.
template <class T>
void append_host(std::string& out, const host_spec& spec, T value) {
    char small[128];
    const int length = std::snprintf(small, sizeof(small), spec.text, value);
    if (length < 0) {
        throw format_failure{};
    }
    if (static_cast<std::size_t>(length) < sizeof(small)) {
        out.append(small, static_cast<std::size_t>(length));
        return;
    }
    const std::size_t start = out.size();
    out.resize(start + static_cast<std::size_t>(length) + 1);
    std::snprintf(out.data() + start, static_cast<std::size_t>(length) + 1, spec.text, value);
    out.resize(start + static_cast<std::size_t>(length));
}

bool is_wide_64(size_modifier s) {
    return s == size_modifier::ll || s == size_modifier::I64 || s == size_modifier::L;
}
bool is_pointer_sized(size_modifier s) {
    return s == size_modifier::I || s == size_modifier::z || s == size_modifier::t;
}

// Formats a numeric or pointer conversion into narrow (ASCII) text.
void append_number(std::string& out, const conversion& c, std::va_list* arguments) {
    const char letter = c.letter;
    if (letter == 'p') {
        conversion hex = c;
        if (hex.precision < 0) {
            hex.precision = 2 * static_cast<int>(sizeof(void*));
        }
        const auto value = reinterpret_cast<std::uintptr_t>(va_arg(*arguments, void*));
        append_host(out, make_spec(hex, "ll", 'X'), static_cast<unsigned long long>(value));
        return;
    }
    if (std::strchr("eEfFgGaA", letter) != nullptr) {
        if (c.size == size_modifier::L) {
            append_host(out, make_spec(c, "L", letter), va_arg(*arguments, long double));
        } else {
            append_host(out, make_spec(c, "", letter), va_arg(*arguments, double));
        }
        return;
    }
    const bool is_signed = letter == 'd' || letter == 'i';
    if (is_wide_64(c.size) || c.size == size_modifier::j || is_pointer_sized(c.size)) {
        if (is_signed) {
            long long value = 0;
            if (c.size == size_modifier::j) {
                value = va_arg(*arguments, std::intmax_t);
            } else if (is_pointer_sized(c.size)) {
                value = va_arg(*arguments, std::ptrdiff_t);
            } else {
                value = va_arg(*arguments, long long);
            }
            append_host(out, make_spec(c, "ll", letter), value);
        } else {
            unsigned long long value = 0;
            if (c.size == size_modifier::j) {
                value = va_arg(*arguments, std::uintmax_t);
            } else if (is_pointer_sized(c.size)) {
                value = va_arg(*arguments, std::size_t);
            } else {
                value = va_arg(*arguments, unsigned long long);
            }
            append_host(out, make_spec(c, "ll", letter), value);
        }
        return;
    }
    // Everything else is 32 bits or narrower ("l" is a Windows long: 32 bits).
    const char* size = c.size == size_modifier::hh ? "hh" : c.size == size_modifier::h ? "h" : "";
    if (is_signed) {
        append_host(out, make_spec(c, size, letter), va_arg(*arguments, int));
    } else {
        append_host(out, make_spec(c, size, letter), va_arg(*arguments, unsigned int));
    }
}

const char null_text[] = "(null)";

// Pads `text` to the conversion's width, left- or right-aligned.
template <class String>
void append_padded(String& out, const String& text, const conversion& c) {
    const bool left = std::strchr(c.flags, '-') != nullptr;
    const std::size_t width = c.width > 0 ? static_cast<std::size_t>(c.width) : 0;
    const std::size_t pad = width > text.size() ? width - text.size() : 0;
    if (!left) {
        out.append(pad, ' ');
    }
    out += text;
    if (left) {
        out.append(pad, ' ');
    }
}

// What kind of text a string or character conversion takes.
enum class text_kind { narrow, wide };

text_kind narrow_format_kind(const conversion& c) {
    switch (c.letter) {
        case 'S':
        case 'C':
            return text_kind::wide;
        case 'Z':
            return c.size == size_modifier::w ? text_kind::wide : text_kind::narrow;
        default:
            return c.size == size_modifier::l || c.size == size_modifier::w ? text_kind::wide
                                                                            : text_kind::narrow;
    }
}

text_kind wide_format_kind(const conversion& c) {
    switch (c.letter) {
        case 'S':
        case 'C':
            return c.size == size_modifier::l || c.size == size_modifier::w ? text_kind::wide
                                                                            : text_kind::narrow;
        case 'Z':
            return c.size == size_modifier::w ? text_kind::wide : text_kind::narrow;
        default:
            return c.size == size_modifier::h || c.size == size_modifier::hh ? text_kind::narrow
                                                                             : text_kind::wide;
    }
}

// The text of a string or character argument, or nullopt-like `is_null` for a null string.
struct text_argument {
    std::string narrow;
    std::wstring wide;
    bool is_null = false;
};

text_argument read_text(const conversion& c, text_kind kind, std::va_list* arguments) {
    text_argument a;
    const char letter = c.letter;
    if (letter == 'c' || letter == 'C') {
        if (kind == text_kind::wide) {
            // wint_t as it travels through "...": promoted to int where it is 16 bits wide.
            a.wide.assign(1, static_cast<wchar_t>(va_arg(*arguments, decltype(+wint_t{}))));
        } else {
            a.narrow.assign(1, static_cast<char>(va_arg(*arguments, int)));
        }
    } else if (letter == 'Z') {
        if (kind == text_kind::wide) {
            const auto* s = va_arg(*arguments, const UNICODE_STRING*);
            if (s == nullptr || (s->Buffer == nullptr && s->Length != 0)) {
                a.is_null = true;
            } else if (s->Buffer != nullptr) {
                a.wide.assign(s->Buffer, s->Length / sizeof(WCHAR));
            }
        } else {
            const auto* s = va_arg(*arguments, const counted_narrow*);
            if (s == nullptr || (s->Buffer == nullptr && s->Length != 0)) {
                a.is_null = true;
            } else if (s->Buffer != nullptr) {
                a.narrow.assign(s->Buffer, s->Length);
            }
        }
    } else if (kind == text_kind::wide) {
        const auto* s = va_arg(*arguments, const wchar_t*);
        if (s == nullptr) {
            a.is_null = true;
        } else {
            a.wide = s;
        }
    } else {
        const auto* s = va_arg(*arguments, const char*);
        if (s == nullptr) {
            a.is_null = true;
        } else {
            a.narrow = s;
        }
    }
    return a;
}

// Applies a string conversion's precision (a count of characters of the result's type).
template <class String>
String cut(String text, const conversion& c) {
    if (c.precision >= 0 && text.size() > static_cast<std::size_t>(c.precision) &&
        c.letter != 'c' && c.letter != 'C') {
        text.resize(static_cast<std::size_t>(c.precision));
    }
    return text;
}

std::string format_narrow(const char* format, std::va_list* arguments) {
    std::string out;
    for (const char* p = format; *p != '\0';) {
        if (*p != '%') {
            const char* next = std::strchr(p, '%');
            const std::size_t n =
                next != nullptr ? static_cast<std::size_t>(next - p) : std::strlen(p);
            out.append(p, n);
            p += n;
            continue;
        }
        ++p;
        if (*p == '%') {
            out += '%';
            ++p;
            continue;
        }
        const conversion c = parse_conversion(p, arguments);
        if (std::strchr("cCsSZ", c.letter) == nullptr) {
            append_number(out, c, arguments);
            continue;
        }
        const text_kind kind = narrow_format_kind(c);
        text_argument a = read_text(c, kind, arguments);
        std::string text;
        if (a.is_null) {
            text = null_text;
        } else if (kind == text_kind::wide) {
            // Embedded zeros of a counted string end the text, as "%s" would.
            text = to_narrow(a.wide.c_str());
        } else {
            text = std::move(a.narrow);
        }
        append_padded(out, cut(std::move(text), c), c);
    }
    return out;
}

std::wstring widen_ascii(const std::string& text) {
    return std::wstring(text.begin(), text.end());
}

std::wstring format_wide_text(const wchar_t* format, std::va_list* arguments) {
    std::wstring out;
    for (const wchar_t* p = format; *p != L'\0';) {
        if (*p != L'%') {
            const wchar_t* next = std::wcschr(p, L'%');
            const std::size_t n =
                next != nullptr ? static_cast<std::size_t>(next - p) : std::wcslen(p);
            out.append(p, n);
            p += n;
            continue;
        }
        ++p;
        if (*p == L'%') {
            out += L'%';
            ++p;
            continue;
        }
        const conversion c = parse_conversion(p, arguments);
        if (std::strchr("cCsSZ", c.letter) == nullptr) {
            std::string number;
            append_number(number, c, arguments);
            out += widen_ascii(number);
            continue;
        }
        const text_kind kind = wide_format_kind(c);
        text_argument a = read_text(c, kind, arguments);
        std::wstring text;
        if (a.is_null) {
            text = widen_ascii(null_text);
        } else if (kind == text_kind::narrow) {
            text = to_wide(a.narrow.c_str());
        } else {
            text = std::move(a.wide);
        }
        append_padded(out, cut(std::move(text), c), c);
    }
    return out;
}

// `format` applied by `format_text` to a copy of `arguments`; empty for a null format or one that
// `format_text` cannot follow, and other exceptions pass on.
template <class Char>
std::basic_string<Char> format_list(std::basic_string<Char> (*format_text)(const Char*,
                                                                           std::va_list*),
                                    const Char* format, std::va_list arguments) {
    if (format == nullptr) {
        return {};
    }
    std::va_list copy;
    va_copy(copy, arguments);
    std::basic_string<Char> result;
    try {
        result = format_text(format, &copy);
    } catch (const format_failure&) {
        result.clear();
    } catch (...) {
        va_end(copy);
        throw;
    }
    va_end(copy);
    return result;
}

}  // namespace

// va_end must run in the function that started the list, on every way out, so the lists here
// are ended by hand around a rethrow.
std::wstring vformat_wide(const wchar_t* format, std::va_list arguments) {
    return format_list(format_wide_text, format, arguments);
}

std::string vformat_message(const char* format, std::va_list arguments) {
    return format_list(format_narrow, format, arguments);
}

namespace detail {

std::wstring format_wide_args(const wchar_t* format, ...) {
    std::va_list arguments;
    va_start(arguments, format);
    std::wstring result;
    try {
        result = vformat_wide(format, arguments);
    } catch (...) {
        va_end(arguments);
        throw;
    }
    va_end(arguments);
    return result;
}

std::string format_message_args(const char* format, ...) {
    std::va_list arguments;
    va_start(arguments, format);
    std::string result;
    try {
        result = vformat_message(format, arguments);
    } catch (...) {
        va_end(arguments);
        throw;
    }
    va_end(arguments);
    return result;
}

}  // namespace detail
}  // namespace ozm
