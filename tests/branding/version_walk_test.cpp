// The version walk over crafted images: valid ones, and valid ones with one field damaged. Each
// image is walked from a heap copy of exactly its size, so a read past its end is caught.
#include "branding/version_walk.h"

#include "common/exceptions.h"

#include "version_image.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

using ozm::branding::Brand;
using ozm::branding::CompanyBrandFromImage;
using namespace ozm::version;

// Only the strings differ from a default version_description, so a row's outcome depends on the
// strings it lists.
std::vector<std::uint8_t> image_with(
    std::vector<std::pair<std::u16string, std::u16string>> strings) {
    version_description d;
    d.strings = std::move(strings);
    return build_pe_image(build_version_info(d), d.language);
}

// Takes a tree that the test has already changed, so shapes that a version_description cannot
// express can be tried.
std::vector<std::uint8_t> image_of(const version_block& tree) {
    return build_pe_image(serialize(tree), 0x0409);
}

// The walk's answer, or the error's message in angle brackets.
std::string walk(const std::vector<std::uint8_t>& image) {
    try {
        switch (CompanyBrandFromImage(image)) {
            case Brand::Tarvo:
                return "Tarvo";
            case Brand::Zem:
                return "Zem";
            case Brand::Invalid:
                return "none";
            // A brand the walk is not expected to give, such as Kovo, becomes a text that no row
            // expects, so it fails visibly.
            default:
                return "other";
        }
    } catch (const ozm::exceptions::error& e) {
        // The brackets keep messages apart from answers; the truncation loop relies on the leading
        // < to recognise an error.
        return std::string("<") + e.what() + ">";
    }
}

// Stores the low byte first, as PE images do: 0xFFF0 becomes F0 FF. at throws if the offset is
// outside the image, so a wrong offset in a row cannot write past the buffer.
void put16(std::vector<std::uint8_t>& v, std::size_t at, std::uint16_t x) {
    v.at(at) = static_cast<std::uint8_t>(x);
    v.at(at + 1) = static_cast<std::uint8_t>(x >> 8);
}
void put32(std::vector<std::uint8_t>& v, std::size_t at, std::uint32_t x) {
    put16(v, at, static_cast<std::uint16_t>(x));
    put16(v, at + 2, static_cast<std::uint16_t>(x >> 16));
}

TEST(VersionWalk, CompanyNamesDecide) {
    // In the row with both words ZEM stands first in the text and the answer is still Tarvo, so
    // the search order decides and not the position. The row without a company has both words in
    // ProductName, which must not count.
    const struct {
        const char* name;
        std::vector<std::pair<std::u16string, std::u16string>> strings;
        const char* expected;
    } rows[] = {
        {"first brand", {{u"CompanyName", u"Tarvo Labs"}}, "Tarvo"},
        {"second brand", {{u"ProductName", u"x"}, {u"CompanyName", u"ZEM Group"}}, "Zem"},
        {"any letter case", {{u"CompanyName", u"the zem group"}}, "Zem"},
        {"both words: the first brand is searched first",
         {{u"CompanyName", u"ZEM and tarvo"}},
         "Tarvo"},
        {"neither", {{u"CompanyName", u"Acme"}}, "none"},
        {"no company", {{u"ProductName", u"ZEM Tarvo"}}, "none"},
        {"key in other letter case", {{u"companyname", u"TARVO"}}, "Tarvo"},
        {"empty company", {{u"CompanyName", u""}}, "none"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(walk(image_with(r.strings)), r.expected);
    }
}

TEST(VersionWalk, TreesOfOtherShapes) {
    version_description d;
    version_block tree = version_tree(d);
    // A second string table holds the company; the first has none.
    version_block& info = tree.children[0];
    // The walk has to go on to the next string table when the first one holds no company.
    info.children.push_back({u"040c04b0", 1, {}, 0, {string_block(u"CompanyName", u"ZEM")}});
    EXPECT_EQ(walk(image_of(tree)), "Zem");
    // Only VarFileInfo, and a StringFileInfo under another name.
    version_block only_var = version_tree(d);
    // The first child is the StringFileInfo block, so erasing it leaves only VarFileInfo.
    only_var.children.erase(only_var.children.begin());
    EXPECT_EQ(walk(image_of(only_var)), "none");
    version_block renamed = version_tree(d);
    // The added X makes the real name a mere prefix of the key, so the key has to match in full.
    // The company is put inside the renamed block to show that it is not reached.
    renamed.children[0].key = u"StringFileInfoX";
    renamed.children[0].children[0].children.push_back(string_block(u"CompanyName", u"Tarvo"));
    EXPECT_EQ(walk(image_of(renamed)), "none");
}

TEST(VersionWalk, DamagedImagesEndTheWalkWithoutReadingOutside) {
    const std::vector<std::uint8_t> valid = image_with({{u"CompanyName", u"Tarvo Labs"}});
    // Without this check, the rows that expect "none" could pass merely because the undamaged
    // image was never readable.
    ASSERT_EQ(walk(valid), "Tarvo");
    // The offsets from v follow the block layout. The root has a 6-byte header, a 32-byte key and
    // padding to 40, then 52 bytes of fixed file information, so StringFileInfo starts at 92, or
    // 0x5C. Its header and key take 36 bytes, which puts the string table at 0x80, and another 24
    // put the string at 0x98. Within a block the length is at 0, the value length at 2 and the
    // type at 4.
    const std::size_t v = image_version_offset;  // the version data
    // The optional header follows the 4-byte signature and the 20-byte file header. In the 64-bit
    // form the directory count is at 108 and the directories start at 112, 8 bytes each. Resources
    // have index 2, hence the 16 added below, and a count of 2 leaves them out.
    const std::size_t opt = 0x58;                // the optional header
    // Each directory is 16 bytes plus one 8-byte entry, so the three levels start at 0, 0x18 and
    // 0x30, and the data entry is at 0x48 with its size at 0x4C. The second half of an entry is
    // its offset, whose top bit marks a subdirectory: 0x18 without that bit turns the type entry
    // into a leaf.
    const std::size_t rsrc = image_resource_rva;
    const struct {
        const char* name;
        std::function<void(std::vector<std::uint8_t>&)> damage;
        const char* expected;
    } rows[] = {
        {"no MZ", [](auto& i) { put16(i, 0, 0); }, "<There is no resource section in module>"},
        {"NT headers past the end", [](auto& i) { put32(i, 0x3C, 0xFFFFFFF0u); },
         "<There is no resource section in module>"},
        {"two directories only", [&](auto& i) { put32(i, opt + 108, 2); },
         "<There is no resource section in module>"},
        {"resource directory of size 0", [&](auto& i) { put32(i, opt + 112 + 16 + 4, 0); },
         "<Resource section is empty>"},
        {"resource directory past the image",
         [&](auto& i) { put32(i, opt + 112 + 16, 0x7FFFFFF0u); }, "none"},
        {"huge entry count: entries past the data are skipped",
         [&](auto& i) { put16(i, rsrc + 14, 0xFFFF); }, "Tarvo"},
        {"type entry that is a leaf", [&](auto& i) { put32(i, rsrc + 0x14, 0x18); }, "none"},
        {"name directory far away", [&](auto& i) { put32(i, rsrc + 0x14, 0xFFFFFFFFu); }, "none"},
        {"language entry that is a directory", [&](auto& i) { put32(i, rsrc + 0x44, 0x80000000u); },
         "none"},
        {"data outside the resources", [&](auto& i) { put32(i, rsrc + 0x48, 0x10); }, "none"},
        {"data size past the resources", [&](auto& i) { put32(i, rsrc + 0x4C, 0xFFFFFFFFu); },
         "Tarvo"},
        {"root block of length 0", [&](auto& i) { put16(i, v, 0); }, "none"},
        {"root block longer than the data", [&](auto& i) { put16(i, v, 0xFFFF); }, "none"},
        {"StringFileInfo past its parent", [&](auto& i) { put16(i, v + 0x5C, 0xFFF0); }, "none"},
        {"StringFileInfo of length 4", [&](auto& i) { put16(i, v + 0x5C, 4); }, "none"},
        {"string table of length 0", [&](auto& i) { put16(i, v + 0x80, 0); }, "none"},
        {"string key without terminator", [&](auto& i) { put16(i, v + 0x98, 22); }, "none"},
        {"value length far too large", [&](auto& i) { put16(i, v + 0x9A, 0xFFFF); }, "Tarvo"},
        {"value without terminator",
         [&](auto& i) {
             put16(i, v + 0x98, 0x2E);  // ends right after "Tarvo Labs", before the NUL
         },
         "Tarvo"},
        {"types out of range", [&](auto& i) { put16(i, v + 0x5C + 4, 7); }, "Tarvo"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        // Each row damages a fresh copy, so exactly one field is wrong and the damage does not add
        // up from row to row.
        std::vector<std::uint8_t> image = valid;
        r.damage(image);
        EXPECT_EQ(walk(image), r.expected);
    }
    // Every truncation of a valid image: an answer or a clear error, never a read past the end.
    for (std::size_t n = 0; n < valid.size(); ++n) {
        // The copy holds exactly n bytes, starting with the empty image at n = 0, so its end is
        // also the end of the buffer.
        const std::vector<std::uint8_t> cut(valid.begin(),
                                            valid.begin() + static_cast<std::ptrdiff_t>(n));
        const std::string answer = walk(cut);
        // Which of the three results appears depends on where the cut falls, so any of them is
        // accepted. "Zem" and "other" would mean that a brand was read which the image does not
        // contain; n is printed to find the length again.
        EXPECT_TRUE(answer == "none" || answer == "Tarvo" || answer.front() == '<') << n;
    }
}

}  // namespace
