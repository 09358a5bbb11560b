// The error types: every constructor's message and code, the catch hierarchy, nesting, copies.
#include "common/exceptions.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

namespace {

using ozm::exceptions::error;
using ozm::exceptions::fatal;

// Builds errors through their constructors, throws some of them through nested handlers, and reads
// back what() and code(). Each test makes its own objects, so no state passes between them and
// their order is free. A constructor called without a code gives -1, and one called without a text
// gives an empty what(). The later tests look at what a catch clause matches, at the cause
// attached to an error, and at the conversion that never refuses its input.
TEST(Exceptions, ConstructorsGiveMessageAndCode) {
    const struct {
        const char* name;
        // The result type is the common base, so each error or fatal is sliced down to it; message
        // and code have to live in the base to pass.
        std::function<ozm::exceptions::detail::base()> make;
        const char* message;
        std::int32_t code;
    } cases[] = {
        {"error(code)", [] { return error(5); }, "", 5},
        {"error(format)", [] { return error("Cannot open %s: %d", "x", 7); }, "Cannot open x: 7",
         -1},
        {"error(code, format)", [] { return error(87, "bad %s", "value"); }, "bad value", 87},
        {"error(wide format)", [] { return error(L"Cannot create %s", L"\u00E9v\u00E9nement"); },
         "Cannot create \xC3\xA9v\xC3\xA9nement", -1},
        {"error(code, wide format)", [] { return error(3, L"%s=%d", L"pid", 0); }, "pid=0", 3},
        {"fatal(format)", [] { return fatal("broken %d", 1); }, "broken 1", -1},
        {"fatal(code, format)", [] { return fatal(6, "twice"); }, "twice", 6},
        {"fatal(code, wide format)", [] { return fatal(7, L"w%c", L'!'); }, "w!", 7},
        {"a format that cannot be formatted", [] { return error(5, "dangling %"); }, "", 5},
        {"an NTSTATUS code", [] { return error(static_cast<std::int32_t>(0xC0000005u)); }, "",
         static_cast<std::int32_t>(0xC0000005u)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto e = c.make();
        EXPECT_STREQ(e.what(), c.message);
        EXPECT_EQ(e.code(), c.code);
    }
}

TEST(Exceptions, OriginIsTheRaisingPlaceAndCopiesKeepEverything) {
    // Code and text are equal on purpose: only the place of the construction is left to make the
    // two origins differ.
    const error first(5, "one");
    const error second(5, "one");
    EXPECT_NE(first.origin(), 0u);
    EXPECT_NE(first.origin(), second.origin());  // two different call sites
    // Copied in a different place from where first was built, so an origin taken anew by the copy
    // would not match.
    const error copy = first;
    EXPECT_EQ(copy.origin(), first.origin());
    EXPECT_EQ(copy.code(), 5);
    EXPECT_STREQ(copy.what(), "one");
}

TEST(Exceptions, CatchHierarchy) {
    // Tells whether a raised exception is matched by a handler for error. The catch-all keeps
    // other types, such as fatal, from escaping and ending the test; the last return serves a
    // callable that throws nothing.
    const auto caught_as_error = [](const std::function<void()>& raise) {
        try {
            raise();
        } catch (const error&) {
            return true;
        } catch (...) {
            return false;
        }
        return false;
    };
    EXPECT_TRUE(caught_as_error([] { throw ozm::mi::load_dll_imports_failed(); }));
    EXPECT_TRUE(caught_as_error([] { throw ozm::lifetime::object_already_destroyed(); }));
    EXPECT_TRUE(caught_as_error([] { throw ozm::lifetime::object_creation_error(); }));
    // fatal does not derive from error, so code that handles error lets it pass through.
    EXPECT_FALSE(caught_as_error([] { throw fatal("not an error"); }));

    EXPECT_STREQ(ozm::mi::load_dll_imports_failed().what(), "Could not load dll imports");
    EXPECT_STREQ(ozm::lifetime::object_already_destroyed().what(), "Object was already destroyed");
    EXPECT_STREQ(ozm::lifetime::object_creation_error().what(), "Object creation failed");
    EXPECT_EQ(ozm::lifetime::object_creation_error().code(), -1);

    // delay_load_failed can be caught on its own, before any other error.
    try {
        // If the clause did not match, the exception would leave the test body, which GoogleTest
        // reports as a failure.
        throw ozm::exceptions::delay_load_failed();
    } catch (const ozm::exceptions::delay_load_failed& e) {
        EXPECT_EQ(e.code(), -1);
    }
}

TEST(Exceptions, NestedErrorCarriesOuterCodeAndInnerCause) {
    try {
        try {
            throw std::runtime_error("unknown option");
        } catch (...) {
            // Has to be called inside the handler: it captures the exception being handled and
            // throws an object that is both an error and a std::nested_exception.
            std::throw_with_nested(error(3, "Argument parsing failed"));
        }
    } catch (const ozm::exceptions::detail::base& outer) {
        EXPECT_EQ(outer.code(), 3);
        EXPECT_STREQ(outer.what(), "Argument parsing failed");
        // The handler names only the base, so the attached cause is found through the runtime type
        // of the thrown object.
        const auto* nested = dynamic_cast<const std::nested_exception*>(&outer);
        ASSERT_NE(nested, nullptr);
        try {
            nested->rethrow_nested();
        } catch (const std::runtime_error& inner) {
            EXPECT_STREQ(inner.what(), "unknown option");
        }
        // Leaves before the FAIL below, which is reached only when nothing was thrown at all.
        return;
    }
    FAIL() << "the nested error was not caught as the base";
}

TEST(Exceptions, SilentConversion) {
    EXPECT_EQ(ozm::to_narrow_silent(L"\u00E9"), "\xC3\xA9");
    EXPECT_EQ(ozm::to_narrow_silent(L""), "");
    // 0xD800 is half of a surrogate pair and has no UTF-8 form of its own, so U+FFFD, the bytes EF
    // BF BD, takes its place.
    EXPECT_EQ(ozm::to_narrow_silent(std::wstring{L'a', wchar_t(0xD800)}), "a\xEF\xBF\xBD");
}

}  // namespace
