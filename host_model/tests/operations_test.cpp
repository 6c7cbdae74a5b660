// The host operation table's handshake, and what reaches the host through it.

#include <gtest/gtest.h>

#include <string>

#include "host_model/model.hpp"

namespace {

using namespace host_model;

struct TableCase {
    const char* name;
    uint32_t version;
    std::size_t size;
    const char16_t* line;  // null: no line (the table cannot even carry one)
};

void PrintTo(const TableCase& c, std::ostream* os) { *os << c.name; }

class OperationTableTest : public ::testing::TestWithParam<TableCase> {
protected:
    void SetUp() override { reset_world(); }
};

TEST_P(OperationTableTest, AnOlderOrSmallerTableIsRefusedWithALineAndTheTableInForceStays) {
    const TableCase& c = GetParam();
    LumoraHostOperations table = *lumora_replacement_host_operations();
    table.version = c.version;
    table.size = static_cast<uint32_t>(c.size);
    const std::size_t lines_before = output_lines().size();

    EXPECT_FALSE(host::install_operations(&table));

    if (c.line) {
        ASSERT_EQ(output_lines().size(), lines_before + 1);
        EXPECT_EQ(output_lines().back(), c.line);
    } else {
        EXPECT_EQ(output_lines().size(), lines_before);
    }
    // The replacement host's own table is still the one in force.
    EXPECT_EQ(host::FName(u"StillInForce").ToString(), u"StillInForce");
    EXPECT_EQ(&host::operations(), lumora_replacement_host_operations());
}

std::u16string widen(const std::string& text) { return std::u16string(text.begin(), text.end()); }

const std::u16string kNeed = widen("this library needs version " + std::to_string(LUMORA_HOST_OPERATIONS_VERSION) +
                                   ", size " + std::to_string(sizeof(LumoraHostOperations)) + "\n");
const std::u16string kOlder =
    widen("[Lumora] Host operation table refused: version 0, size " + std::to_string(sizeof(LumoraHostOperations)) + "; ") + kNeed;
const std::u16string kSmaller = u"[Lumora] Host operation table refused: version 1, size 64; " + kNeed;

INSTANTIATE_TEST_SUITE_P(
    Handshake, OperationTableTest,
    ::testing::Values(TableCase{"Older", 0, sizeof(LumoraHostOperations), kOlder.c_str()},
                      TableCase{"Smaller", LUMORA_HOST_OPERATIONS_VERSION, 64, kSmaller.c_str()},
                      TableCase{"TooSmallToLog", LUMORA_HOST_OPERATIONS_VERSION, 8, nullptr}),
    [](const ::testing::TestParamInfo<TableCase>& info) { return std::string(info.param.name); });

TEST(OperationTable, NoTableIsRefusedAndNothingIsCalled) { EXPECT_FALSE(host::install_operations(nullptr)); }

}  // namespace
