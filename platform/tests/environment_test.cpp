#include "implementations.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#if defined(_WIN32)
#include <windows.h>
#endif

namespace lumora::platform::testing {
namespace {

// Sets or removes a variable for one test and restores the previous state afterwards. The names
// and values are given in both encodings so that no conversion under test is used to set them.
class ScopedVariable {
public:
    ScopedVariable(std::string name, std::u16string wide_name) : name_(std::move(name)), wide_name_(std::move(wide_name)) {
        unset();
    }
    ~ScopedVariable() { unset(); }
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

    void set(const std::string& utf8_value, const std::u16string& utf16_value) {
#if defined(_WIN32)
        (void)utf8_value;
        ASSERT_TRUE(SetEnvironmentVariableW(reinterpret_cast<LPCWSTR>(wide_name_.c_str()),
                                            reinterpret_cast<LPCWSTR>(utf16_value.c_str())));
#else
        (void)utf16_value;
        ASSERT_EQ(setenv(name_.c_str(), utf8_value.c_str(), 1), 0);
#endif
    }

    const char16_t* wide_name() const { return wide_name_.c_str(); }

private:
    void unset() {
#if defined(_WIN32)
        SetEnvironmentVariableW(reinterpret_cast<LPCWSTR>(wide_name_.c_str()), nullptr);
#else
        unsetenv(name_.c_str());
#endif
    }

    std::string name_;
    std::u16string wide_name_;
};

// The Windows build reads the variables through GetEnvironmentVariableW; the portable reader
// there would go through the C runtime's narrow copy of the environment in the ANSI code page,
// which the library never uses, so on Windows only the Windows reader is tested.
template <typename Impl>
class EnvironmentVariableTest : public ::testing::Test {};

#if defined(_WIN32)
using EnvironmentImplementations = ::testing::Types<Windows>;
#else
using EnvironmentImplementations = ::testing::Types<Portable>;
#endif
TYPED_TEST_SUITE(EnvironmentVariableTest, EnvironmentImplementations, ImplementationNames);

TYPED_TEST(EnvironmentVariableTest, UnsetVariableGivesZero) {
    ScopedVariable var("LUMORA_PLATFORM_TEST_UNSET", u"LUMORA_PLATFORM_TEST_UNSET");
    char16_t buffer[16];
    std::fill(std::begin(buffer), std::end(buffer), u'#');
    EXPECT_EQ(TypeParam::environment_variable(var.wide_name(), nullptr, 0), 0u);
    EXPECT_EQ(TypeParam::environment_variable(var.wide_name(), buffer, 16), 0u);
    EXPECT_EQ(buffer[0], u'#');
}

// An empty value still needs room for its terminating zero, so the size query answers 1.
TYPED_TEST(EnvironmentVariableTest, EmptyValueNeedsOneUnitAndReadsAsZero) {
    ScopedVariable var("LUMORA_PLATFORM_TEST_EMPTY", u"LUMORA_PLATFORM_TEST_EMPTY");
    var.set("", u"");
    char16_t buffer[4] = {u'#', u'#', u'#', u'#'};
    EXPECT_EQ(TypeParam::environment_variable(var.wide_name(), nullptr, 0), 1u);
    EXPECT_EQ(TypeParam::environment_variable(var.wide_name(), buffer, 4), 0u);
    EXPECT_EQ(buffer[0], u'\0');
}

struct ValueCase {
    const char* label;
    std::string utf8;
    std::u16string utf16;
};

const ValueCase kValues[] = {
    {"path", "C:\\Mods", u"C:\\Mods"},
    {"single_unit", "x", u"x"},
    {"trailing_separator", "C:\\Mods\\", u"C:\\Mods\\"},
    {"non_ascii", "D:\\Spiele\\Caf\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x90\x98",
     u"D:\\Spiele\\Caf\u00E9 \u65E5\u672C \xD83D\xDC18"},
};

TYPED_TEST(EnvironmentVariableTest, SizeQueryCountsTheTerminatingZero) {
    for (const ValueCase& c : kValues) {
        SCOPED_TRACE(c.label);
        ScopedVariable var("LUMORA_PLATFORM_TEST_VALUE", u"LUMORA_PLATFORM_TEST_VALUE");
        var.set(c.utf8, c.utf16);
        EXPECT_EQ(TypeParam::environment_variable(var.wide_name(), nullptr, 0), c.utf16.size() + 1);
    }
}

TYPED_TEST(EnvironmentVariableTest, ReadsValueIntoLargeEnoughBuffer) {
    for (const ValueCase& c : kValues) {
        SCOPED_TRACE(c.label);
        ScopedVariable var("LUMORA_PLATFORM_TEST_VALUE", u"LUMORA_PLATFORM_TEST_VALUE");
        var.set(c.utf8, c.utf16);
        for (std::size_t room : {c.utf16.size() + 1, c.utf16.size() + 10}) {
            std::u16string buffer(room, u'#');
            const std::uint32_t n =
                TypeParam::environment_variable(var.wide_name(), buffer.data(), static_cast<std::uint32_t>(room));
            ASSERT_EQ(n, c.utf16.size()) << "room " << room;
            EXPECT_EQ(buffer.substr(0, n), c.utf16);
            EXPECT_EQ(buffer[n], u'\0');
        }
    }
}

TYPED_TEST(EnvironmentVariableTest, TooSmallBufferGivesRequiredSize) {
    for (const ValueCase& c : kValues) {
        SCOPED_TRACE(c.label);
        ScopedVariable var("LUMORA_PLATFORM_TEST_VALUE", u"LUMORA_PLATFORM_TEST_VALUE");
        var.set(c.utf8, c.utf16);
        // Room for every unit but not the terminating zero is still too small.
        for (std::size_t room = 1; room <= c.utf16.size(); ++room) {
            std::u16string buffer(room, u'#');
            EXPECT_EQ(TypeParam::environment_variable(var.wide_name(), buffer.data(), static_cast<std::uint32_t>(room)),
                      c.utf16.size() + 1)
                << "room " << room;
            EXPECT_EQ(buffer, std::u16string(room, u'#')) << "room " << room;
        }
    }
}

TYPED_TEST(EnvironmentVariableTest, NonAsciiNameIsFound) {
    ScopedVariable var("LUMORA_PLATFORM_TEST_\xC3\x89T\xC3\x89", u"LUMORA_PLATFORM_TEST_\u00C9T\u00C9");
    var.set("ok", u"ok");
    char16_t buffer[8] = {};
    EXPECT_EQ(TypeParam::environment_variable(var.wide_name(), buffer, 8), 2u);
    EXPECT_EQ(std::u16string(buffer), u"ok");
}

TYPED_TEST(EnvironmentVariableTest, NameWithUnpairedSurrogateIsNotFound) {
    const char16_t name[] = u"LUMORA_PLATFORM_TEST_\xD800";
    char16_t buffer[8] = {};
    EXPECT_EQ(TypeParam::environment_variable(name, buffer, 8), 0u);
}

TYPED_TEST(EnvironmentVariableTest, NullNameGivesZero) {
    char16_t buffer[8] = {};
    EXPECT_EQ(TypeParam::environment_variable(nullptr, buffer, 8), 0u);
}

#if !defined(_WIN32)
// Only the portable reader meets bytes: a value that is not UTF-8 cannot be told to the caller as
// UTF-16, so the variable counts as absent.
TEST(PortableEnvironmentVariable, InvalidUtf8ValueCountsAsAbsent) {
    for (const char* value : {"\xFF", "ok\x80", "\xC3", "\xED\xA0\x80"}) {
        SCOPED_TRACE(::testing::PrintToString(std::string(value)));
        ScopedVariable var("LUMORA_PLATFORM_TEST_BAD", u"LUMORA_PLATFORM_TEST_BAD");
        var.set(value, u"");
        char16_t buffer[16] = {};
        EXPECT_EQ(portable::environment_variable(var.wide_name(), nullptr, 0), 0u);
        EXPECT_EQ(portable::environment_variable(var.wide_name(), buffer, 16), 0u);
    }
}
#endif

}  // namespace
}  // namespace lumora::platform::testing
