// The host operation table's handshake, and what reaches the host through it.

#include <gtest/gtest.h>

#include <cstddef>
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
const std::u16string kSmaller =
    widen("[Lumora] Host operation table refused: version " + std::to_string(LUMORA_HOST_OPERATIONS_VERSION) + ", size 64; ") +
    kNeed;
// A host of the version before the object layouts were read through the table: its table ends
// where those entries begin.
constexpr std::size_t kWithoutObjectLayoutsSize = offsetof(LumoraHostOperations, object_class);
const std::u16string kWithoutObjectLayouts =
    widen("[Lumora] Host operation table refused: version " + std::to_string(LUMORA_HOST_OPERATIONS_VERSION - 1) +
          ", size " + std::to_string(kWithoutObjectLayoutsSize) + "; ") +
    kNeed;

INSTANTIATE_TEST_SUITE_P(
    Handshake, OperationTableTest,
    ::testing::Values(TableCase{"Older", 0, sizeof(LumoraHostOperations), kOlder.c_str()},
                      TableCase{"Smaller", LUMORA_HOST_OPERATIONS_VERSION, 64, kSmaller.c_str()},
                      TableCase{"WithoutObjectLayouts", LUMORA_HOST_OPERATIONS_VERSION - 1, kWithoutObjectLayoutsSize,
                                kWithoutObjectLayouts.c_str()},
                      TableCase{"TooSmallToLog", LUMORA_HOST_OPERATIONS_VERSION, 8, nullptr}),
    [](const ::testing::TestParamInfo<TableCase>& info) { return std::string(info.param.name); });

TEST(OperationTable, NoTableIsRefusedAndNothingIsCalled) { EXPECT_FALSE(host::install_operations(nullptr)); }

// A host whose objects are laid out unlike the replacement host's answers every read of an
// object's header, a type's layout or an array slot through its table: the host layer must ask
// the table and never read the object's memory itself.
LumoraObject* g_answered_class = nullptr;

struct ReinstallReplacementHost {
    ~ReinstallReplacementHost() { host::install_operations(lumora_replacement_host_operations()); }
};

TEST(OperationTable, ObjectSideReadsAskTheTable) {
    reset_world();
    UClass* cls = define_class(create_package(u"/Script/Reads"), u"Reader");
    UObject* object = new_object(cls, nullptr, u"Read");
    host::FUObjectItem* slot = host::FUObjectArray::IndexToObject(object->GetInternalIndex());
    ASSERT_NE(slot, nullptr);

    LumoraHostOperations table = *lumora_replacement_host_operations();
    g_answered_class = reinterpret_cast<LumoraObject*>(function_class());
    table.object_class = [](const LumoraObject*) { return g_answered_class; };
    table.object_internal_index = [](const LumoraObject*) { return int32_t{-7}; };
    table.struct_size = [](const LumoraObject*) { return int32_t{12345}; };
    table.item_serial_number = [](const LumoraObjectItem*) { return int32_t{99}; };
    const ReinstallReplacementHost reinstall;
    ASSERT_TRUE(host::install_operations(&table));

    EXPECT_EQ(object->GetClassPrivate(), function_class());
    EXPECT_EQ(object->GetInternalIndex(), -7);
    EXPECT_EQ(cls->GetStructureSize(), 12345);
    EXPECT_EQ(slot->GetSerialNumber(), 99);
    EXPECT_EQ(slot->GetUObject(), object) << "the entries left alone still answer the host's own values";
}

}  // namespace
