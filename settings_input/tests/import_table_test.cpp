/*
 * Checks find_get_state_import, which walks the import table of a synthetic PE image and returns a
 * pointer to the import entry that holds the controller get-state function, or null. Each table
 * row builds an image from import descriptors and a header shape, registers loaded modules with a
 * FakePlatform, and compares the returned pointer with the address of the expected (descriptor,
 * entry) slot. The rows show an entry being matched by the name "XInputGetState" (case-sensitive)
 * or by ordinal 2. Without a name table, an entry is matched when its value equals the ordinal-2
 * export of the loaded module its descriptor names, and module names compare without regard to
 * case. Malformed headers, a missing import directory and a null image all give null.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "import_table.h"
#include "test_support.h"

namespace lumora::settings_input::testing {
namespace {

// Values stored in the synthetic entries. In rows with a name table only the entry's position is
// checked; in rows without one the walk compares these values with a module's ordinal-2 export, so
// only kRealGetState can match there.
constexpr std::uint64_t kRealGetState = 0x7FF0'1234'5670;
constexpr std::uint64_t kOtherFunction = 0x7FF0'0000'1000;

ImportedFunction get_state_by_name() { return ImportedFunction::by_name("XInputGetState", kRealGetState, 5); }
// A by-name import holding the non-matching value, so it can be found only if its name alone
// qualifies.
ImportedFunction other(const char* name) { return ImportedFunction::by_name(name, kOtherFunction); }

// One table row: the image's import descriptors in order, where the entry should be found, the
// header shape and the modules the fake platform reports as loaded.
struct WalkCase {
    std::string name;
    std::vector<ImportedModule> modules;
    // (descriptor, entry) expected to be found, or nothing.
    std::optional<std::pair<std::size_t, std::size_t>> expected;
    // Rows give this as the optional-header magic, then whether the MZ signature, the PE signature
    // and the import directory are present; 0x10B is the PE32 magic and 0x20B the PE32+ (64-bit)
    // one.
    PeImageShape shape = {};
    // Loaded modules: name and export with ordinal 2.
    std::vector<std::pair<std::string, std::uint64_t>> loaded = {};

    // Lets gtest name a failing row by its description instead of printing its bytes.
    friend void PrintTo(const WalkCase& c, std::ostream* os) { *os << c.name; }
};

// In the first no-name-table row neither descriptor's entries carry usable names, so only values
// count: descriptor 0 holds kOtherFunction twice, while descriptor 1 entry 1 holds kRealGetState,
// which equals the ordinal-2 export of "XINPUT1_3.dll". The module lookup ignores case, so the
// expected slot is (1, 1).
const std::vector<WalkCase> kWalkCases = {
    {"by name from xinput1_4",
     {{"xinput1_4.dll", {other("XInputSetState"), get_state_by_name()}}},
     std::pair{0u, 1u}},
    {"by name from xinput1_3",
     {{"xinput1_3.dll", {get_state_by_name()}}},
     std::pair{0u, 0u}},
    {"by name from xinput9_1_0",
     {{"xinput9_1_0.dll", {other("XInputGetCapabilities"), get_state_by_name()}}},
     std::pair{0u, 1u}},
    {"by ordinal 2",
     {{"xinput1_4.dll", {ImportedFunction::by_ordinal(3, kOtherFunction), ImportedFunction::by_ordinal(2, kRealGetState)}}},
     std::pair{0u, 1u}},
    {"ordinal other than 2 is not it",
     {{"xinput1_4.dll", {ImportedFunction::by_ordinal(3, kOtherFunction), ImportedFunction::by_ordinal(4, kRealGetState)}}},
     std::nullopt},
    // Without a name table the names given here are not written into the image.
    {"no name table: matched by the module's ordinal-2 export",
     {{"xinput1_4.dll", {ImportedFunction::by_name("XInputGetState", kOtherFunction), other("XInputSetState")}, false},
      {"xinput1_3.dll", {other("XInputSetState"), ImportedFunction::by_name("XInputEnable", kRealGetState)}, false}},
     std::pair{1u, 1u},
     {},
     {{"xinput1_4.dll", kRealGetState}, {"XINPUT1_3.dll", kRealGetState}}},
    {"no name table and no such export: nothing",
     {{"xinput1_4.dll", {ImportedFunction::by_name("XInputGetState", kOtherFunction)}, false}},
     std::nullopt,
     {},
     {{"xinput1_4.dll", kRealGetState}}},
    {"no name table and module not loaded: nothing",
     {{"xinput1_4.dll", {ImportedFunction::by_name("XInputGetState", kRealGetState)}, false}},
     std::nullopt},
    {"several descriptors: the XInput one is found",
     {{"kernel32.dll", {other("GetTickCount64"), other("VirtualProtect")}},
      {"user32.dll", {other("XInputGetState")}},
      {"xinput1_2.dll", {other("XInputGetState")}},
      {"xinput1_3.dll", {other("XInputSetState"), get_state_by_name()}}},
     std::pair{3u, 1u}},
    {"first matching descriptor wins",
     {{"xinput9_1_0.dll", {get_state_by_name()}}, {"xinput1_4.dll", {get_state_by_name()}}},
     std::pair{0u, 0u}},
    {"module name compared without regard to case",
     {{"XInput1_4.DLL", {get_state_by_name()}}},
     std::pair{0u, 0u}},
    {"function name compared with regard to case",
     {{"xinput1_4.dll", {other("xinputgetstate"), other("XINPUTGETSTATE"), other("XInputGetStateEx"),
                         other("XInputGetStat")}}},
     std::nullopt},
    {"no XInput import",
     {{"kernel32.dll", {other("GetTickCount64")}}, {"user32.dll", {other("GetForegroundWindow")}}},
     std::nullopt},
    {"no imports at all", {}, std::nullopt},
    {"not a 64-bit image",
     {{"xinput1_4.dll", {get_state_by_name()}}},
     std::nullopt,
     {0x10B, true, true, true}},
    {"no MZ signature", {{"xinput1_4.dll", {get_state_by_name()}}}, std::nullopt, {0x20B, false, true, true}},
    {"no PE signature", {{"xinput1_4.dll", {get_state_by_name()}}}, std::nullopt, {0x20B, true, false, true}},
    {"no import directory", {{"xinput1_4.dll", {get_state_by_name()}}}, std::nullopt, {0x20B, true, true, false}},
};

class ImportWalkTest : public ::testing::TestWithParam<WalkCase> {};

TEST_P(ImportWalkTest, FindsTheGetStateEntry) {
    const WalkCase& c = GetParam();
    SyntheticPeImage image(c.modules, c.shape);
    FakePlatform platform;
    // The export is a plain number cast to a pointer; it is only compared, never called.
    for (const auto& [name, ordinal_2] : c.loaded) {
        platform.add_module(name, reinterpret_cast<void*>(static_cast<std::uintptr_t>(ordinal_2)));
    }
    std::uint64_t* found = find_get_state_import(image.base(), platform);
    // The check is on identity: the walk must return the address of the slot inside the image, not
    // merely a slot with an equal value.
    if (c.expected) {
        EXPECT_EQ(found, image.entry(c.expected->first, c.expected->second));
    } else {
        EXPECT_EQ(found, nullptr);
    }
}

// gtest test names may hold only letters, digits and underscores, so every other character becomes
// '_': "by name from xinput1_4" gives "by_name_from_xinput1_4".
INSTANTIATE_TEST_SUITE_P(Images, ImportWalkTest, ::testing::ValuesIn(kWalkCases),
                         [](const ::testing::TestParamInfo<WalkCase>& info) {
                             std::string name;
                             // The cast to unsigned char keeps std::isalnum defined for characters
                             // outside the basic range.
                             for (char c : info.param.name) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                             return name;
                         });

// A null base with no modules registered must give null.
TEST(ImportWalkEdgeTest, NullImageFindsNothing) {
    FakePlatform platform;
    EXPECT_EQ(find_get_state_import(nullptr, platform), nullptr);
}

}  // namespace
}  // namespace lumora::settings_input::testing
