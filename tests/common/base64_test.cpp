// base64: the RFC 4648 vectors, padding, and bytes above 0x7F.
#include "common/base64.h"

#include <gtest/gtest.h>

namespace {

// Encodes each input and compares the exact text, with lengths that leave zero, one or two padding
// signs, and two zero bytes given by explicit length because a literal would stop at the first.
TEST(Base64, StandardVectors) {
    const struct {
        std::string in;
        std::string out;
    } cases[] = {{"", ""},
                 {"a", "YQ=="},
                 {"ab", "YWI="},
                 {"abc", "YWJj"},
                 {"foob", "Zm9vYg=="},
                 {"foobar", "Zm9vYmFy"},
                 {"\xFF\xFE\xFD", "//79"},
                 {std::string("\0\0", 2), "AAA="}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(ozm::base64_encode(c.in), c.out);
    }
}

}  // namespace
