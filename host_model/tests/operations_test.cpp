// The host operation table's handshake, and what reaches the host through it.

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <string>
#include <utility>

#include "host_model/model.hpp"

namespace {

using namespace host_model;

// One handshake case: the version and size written into a copy of the replacement host's table,
// and the single output line its refusal must add, or null when no line may be added.
struct TableCase {
    const char* name;
    uint32_t version;
    std::size_t size;
    const char16_t* line;  // null: no line (the table cannot even carry one)
};

// Google Test calls this to name a case in failure messages, so a failure shows the case's name
// instead of the struct's raw bytes.
void PrintTo(const TableCase& c, std::ostream* os) { *os << c.name; }

class OperationTableTest : public ::testing::TestWithParam<TableCase> {
protected:
    void SetUp() override { reset_world(); }
};

TEST_P(OperationTableTest, AnOlderOrSmallerTableIsRefusedWithALineAndTheTableInForceStays) {
    const TableCase& c = GetParam();
    // The copy keeps every entry of a working table, so only the version and size can cause the
    // refusal.
    LumoraHostOperations table = *lumora_replacement_host_operations();
    table.version = c.version;
    // Every size used here is small, so the narrowing to the table's 32-bit size field loses
    // nothing.
    table.size = static_cast<uint32_t>(c.size);
    const std::size_t lines_before = output_lines().size();

    EXPECT_FALSE(host::install_operations(&table));

    // With a line, exactly one line must be added and it must match whole, trailing newline
    // included. Without one, nothing may be added at all. Lines are counted from lines_before, not
    // from an empty output.
    if (c.line) {
        ASSERT_EQ(output_lines().size(), lines_before + 1);
        EXPECT_EQ(output_lines().back(), c.line);
    } else {
        EXPECT_EQ(output_lines().size(), lines_before);
    }
    // The replacement host's own table is still the one in force.
    EXPECT_EQ(host::FName(u"StillInForce").ToString(), u"StillInForce");
    // Pointer identity shows that the refused copy was not put in force, not even in part.
    EXPECT_EQ(&host::operations(), lumora_replacement_host_operations());
}

// Widens unit by unit, which only works for ASCII text; every expected line here is ASCII.
std::u16string widen(const std::string& text) { return std::u16string(text.begin(), text.end()); }

// The shared tail of every refusal line: the version and the table size this library was built
// with. A full line reads "... refused: version V, size S; this library needs version X, size Y"
// followed by a newline.
const std::u16string kNeed = widen("this library needs version " + std::to_string(LUMORA_HOST_OPERATIONS_VERSION) +
                                   ", size " + std::to_string(sizeof(LumoraHostOperations)) + "\n");
// Version 0 at the full size, so the refusal rests on the version alone.
const std::u16string kOlder =
    widen("[Lumora] Host operation table refused: version 0, size " + std::to_string(sizeof(LumoraHostOperations)) + "; ") + kNeed;
// The current version with only 64 bytes, so the refusal rests on the size alone.
const std::u16string kSmaller =
    widen("[Lumora] Host operation table refused: version " + std::to_string(LUMORA_HOST_OPERATIONS_VERSION) + ", size 64; ") +
    kNeed;
// Hosts of the versions before the object layouts (version 1) and the property layouts
// (version 2) were read through the table: each table ends where those entries begin.
constexpr std::size_t kWithoutObjectLayoutsSize = offsetof(LumoraHostOperations, object_class);
// A version-1 table ends just before object_class, so its size is that entry's offset.
const std::u16string kWithoutObjectLayouts =
    widen("[Lumora] Host operation table refused: version 1, size " + std::to_string(kWithoutObjectLayoutsSize) + "; ") + kNeed;
// A version-2 table ends just before field_class_fname.
constexpr std::size_t kWithoutPropertyLayoutsSize = offsetof(LumoraHostOperations, field_class_fname);
// The version-2 line reports the size as the offset of field_class_fname, in the same form as the
// other lines.
const std::u16string kWithoutPropertyLayouts =
    widen("[Lumora] Host operation table refused: version 2, size " + std::to_string(kWithoutPropertyLayoutsSize) + "; ") +
    kNeed;
// A version-3 host still lends its value types with a layout (8-byte names, ...).
constexpr std::size_t kWithoutValueKeysSize = offsetof(LumoraHostOperations, name_key_from_text);
// A version-3 table ends just before name_key_from_text, where the value-key entries begin.
const std::u16string kWithoutValueKeys =
    widen("[Lumora] Host operation table refused: version 3, size " + std::to_string(kWithoutValueKeysSize) + "; ") + kNeed;

// Each case's name becomes its test name suffix, so names must be unique valid identifiers. The
// expected lines are taken through c_str of strings with static storage, so the pointers stay
// valid for the whole run. TooSmallToLog gives 8 bytes at the current version, and no line is
// expected.
INSTANTIATE_TEST_SUITE_P(
    Handshake, OperationTableTest,
    ::testing::Values(TableCase{"Older", 0, sizeof(LumoraHostOperations), kOlder.c_str()},
                      TableCase{"Smaller", LUMORA_HOST_OPERATIONS_VERSION, 64, kSmaller.c_str()},
                      TableCase{"WithoutObjectLayouts", 1, kWithoutObjectLayoutsSize, kWithoutObjectLayouts.c_str()},
                      TableCase{"WithoutPropertyLayouts", 2, kWithoutPropertyLayoutsSize, kWithoutPropertyLayouts.c_str()},
                      TableCase{"WithoutValueKeys", 3, kWithoutValueKeysSize, kWithoutValueKeys.c_str()},
                      TableCase{"TooSmallToLog", LUMORA_HOST_OPERATIONS_VERSION, 8, nullptr}),
    [](const ::testing::TestParamInfo<TableCase>& info) { return std::string(info.param.name); });

// Only the return value is checked: a null table must be refused before any entry of it could be
// read.
TEST(OperationTable, NoTableIsRefusedAndNothingIsCalled) { EXPECT_FALSE(host::install_operations(nullptr)); }

// A host whose objects are laid out unlike the replacement host's answers every read of an
// object's header, a type's layout or an array slot through its table: the host layer must ask
// the table and never read the object's memory itself.
LumoraObject* g_answered_class = nullptr;

// Reinstalls the replacement host's table when the test leaves, even through a failed ASSERT. A
// test declares this after its local table, so it is destroyed first and the forged table stops
// being in force before its storage goes.
struct ReinstallReplacementHost {
    ~ReinstallReplacementHost() { host::install_operations(lumora_replacement_host_operations()); }
};

TEST(OperationTable, ObjectSideReadsAskTheTable) {
    reset_world();
    UClass* cls = define_class(create_package(u"/Script/Reads"), u"Reader");
    UObject* object = new_object(cls, nullptr, u"Read");
    // The slot is looked up while the replacement table is in force. After the swap the index
    // answers -7, so it could no longer find the slot.
    host::FUObjectItem* slot = host::FUObjectArray::IndexToObject(object->GetInternalIndex());
    ASSERT_NE(slot, nullptr);

    LumoraHostOperations table = *lumora_replacement_host_operations();
    // The forged entries are captureless lambdas, because only those convert to the table's
    // function pointers. What they answer must therefore live in globals like this one.
    g_answered_class = reinterpret_cast<LumoraObject*>(function_class());
    table.object_class = [](const LumoraObject*) { return g_answered_class; };
    table.object_internal_index = [](const LumoraObject*) { return int32_t{-7}; };
    table.struct_size = [](const LumoraObject*) { return int32_t{12345}; };
    table.item_serial_number = [](const LumoraObjectItem*) { return int32_t{99}; };
    table.object_name_key = [](const LumoraObject*) { return host::FName(u"AnsweredName").GetKey(); };
    // Declared after the table, so the reinstall runs before the table goes out of scope.
    const ReinstallReplacementHost reinstall;
    ASSERT_TRUE(host::install_operations(&table));

    // Each expectation must give the forged answer, not what the object holds, which shows the
    // host layer asked the table.
    EXPECT_EQ(object->GetClassPrivate(), function_class());
    EXPECT_EQ(object->GetInternalIndex(), -7);
    EXPECT_EQ(cls->GetStructureSize(), 12345);
    EXPECT_EQ(slot->GetSerialNumber(), 99);
    EXPECT_EQ(object->GetNamePrivate(), host::FName(u"AnsweredName"));
    // item_serial_number is forged but the slot's object entry is not, so the same slot still
    // gives the real object.
    EXPECT_EQ(slot->GetUObject(), object) << "the entries left alone still answer the host's own values";
}

// The property-side counterpart: a host whose fields are laid out unlike the replacement host's
// answers every read of a field, a property's layout or a kind's parts through its table, and
// runs the kinds' value operations itself. Every forged entry answers what the replacement host
// would not; the value operations only note that they ran, so a host layer that touched the
// value itself would leave a trace in it.
struct ForgedFields {
    // Answered both as a field class's name and as a field's name.
    host::FName name;
    LumoraFieldClass* super_class = nullptr;
    LumoraFieldClass* field_class = nullptr;
    LumoraField* next = nullptr;
    LumoraField* underlying = nullptr;
    LumoraField* inner = nullptr;
    LumoraField* key = nullptr;
    LumoraField* value = nullptr;
    LumoraObject* enumeration = nullptr;
    LumoraObject* property_class = nullptr;
    LumoraObject* structure = nullptr;
    LumoraObject* signature = nullptr;
    // The value operations that ran, in order, each with the property and addresses it was given.
    std::string ran;
    // Only the last operation's property and addresses are kept; each note overwrites them.
    const LumoraField* ran_on = nullptr;
    const void* dest = nullptr;
    const void* source = nullptr;
    // The values last handed to the integer and floating-point setters, kept so the test can check
    // they arrived even though no memory was written.
    int64_t int_written = 0;
    double float_written = 0;
};
// Global for the same reason as g_answered_class: the captureless entries can reach nothing else.
ForgedFields g_forged;

// These casts only relabel pointers between the model's types and the table's opaque types, so the
// forged answers can be compared with the model's objects.
template <class T>
LumoraField* c_field(T* field) {
    return reinterpret_cast<LumoraField*>(field);
}
template <class T>
LumoraObject* c_object(T* object) {
    return reinterpret_cast<LumoraObject*>(object);
}
template <class T>
LumoraFieldClass* c_field_class(T* field_class) {
    return reinterpret_cast<LumoraFieldClass*>(field_class);
}
// Appends the operation's name, space-separated, so the order of calls can be compared as one
// string, for example "initialize copy".
void note(const char* operation, const LumoraField* property, const void* dest, const void* source = nullptr) {
    g_forged.ran += g_forged.ran.empty() ? operation : std::string(" ") + operation;
    g_forged.ran_on = property;
    g_forged.dest = dest;
    g_forged.source = source;
}

// Overwrites every field-side and property-side entry of the table with answers unlike the real
// field's. Each answer either comes from g_forged or is a fixed number, and the value operations
// only call note.
void forge_property_side(LumoraHostOperations& t) {
    t.field_class_name_key = [](const LumoraFieldClass*) { return g_forged.name.GetKey(); };
    t.field_class_super = [](const LumoraFieldClass*) { return g_forged.super_class; };
    t.ffield_class = [](const LumoraField*) { return g_forged.field_class; };
    t.ffield_next = [](const LumoraField*) { return g_forged.next; };
    t.ffield_name_key = [](const LumoraField*) { return g_forged.name.GetKey(); };
    t.property_array_dim = [](const LumoraField*) { return int32_t{3}; };
    t.property_element_size = [](const LumoraField*) { return int32_t{24}; };
    t.property_offset = [](const LumoraField*) { return int32_t{1000}; };
    t.property_min_alignment = [](const LumoraField*) { return int32_t{64}; };
    // The integer property used in the test carries neither flag, so reading them shows the flags
    // came from the table.
    t.property_flags = [](const LumoraField*) { return uint64_t{host::CPF_OutParm | host::CPF_ReturnParm}; };
    t.property_initialize_value = [](const LumoraField* p, void* dest) { note("initialize", p, dest); };
    t.property_destroy_value = [](const LumoraField* p, void* dest) { note("destroy", p, dest); };
    t.property_copy_complete_value = [](const LumoraField* p, void* dest, const void* source) { note("copy", p, dest, source); };
    t.property_value_type_hash = [](const LumoraField* p, const void* source) {
        note("hash", p, nullptr, source);
        // A fixed result that the test checks for; nothing is hashed.
        return uint32_t{0xC0FFEEu};
    };
    t.property_identical = [](const LumoraField* p, const void* a, const void* b) {
        note("identical", p, a, b);
        // Answers "identical" even for the two different integers the test passes.
        return 1;
    };
    t.bool_property_byte_offset = [](const LumoraField*) { return uint8_t{7}; };
    t.bool_property_field_mask = [](const LumoraField*) { return uint8_t{0x40}; };
    t.bool_property_byte_mask = [](const LumoraField*) { return uint8_t{0x80}; };
    // The test runs these against an integer property, so answering "floating point, not integer"
    // can only come from the table.
    t.numeric_is_integer = [](const LumoraField*) { return 0; };
    t.numeric_is_floating_point = [](const LumoraField*) { return 1; };
    t.numeric_get_signed_int = [](const LumoraField* p, const void* data) {
        note("get_int", p, nullptr, data);
        return int64_t{4242};
    };
    t.numeric_set_int = [](const LumoraField* p, void* data, int64_t value) {
        note("set_int", p, data);
        g_forged.int_written = value;
    };
    t.numeric_get_floating_point = [](const LumoraField* p, const void* data) {
        note("get_float", p, nullptr, data);
        return 2.5;
    };
    t.numeric_set_floating_point = [](const LumoraField* p, void* data, double value) {
        note("set_float", p, data);
        g_forged.float_written = value;
    };
    t.property_enum = [](const LumoraField*) { return g_forged.enumeration; };
    t.enum_property_underlying = [](const LumoraField*) { return g_forged.underlying; };
    t.object_property_class = [](const LumoraField*) { return g_forged.property_class; };
    t.struct_property_struct = [](const LumoraField*) { return g_forged.structure; };
    t.array_property_inner = [](const LumoraField*) { return g_forged.inner; };
    t.map_property_key = [](const LumoraField*) { return g_forged.key; };
    t.map_property_value = [](const LumoraField*) { return g_forged.value; };
    t.map_property_value_offset = [](const LumoraField*) { return int32_t{77}; };
    t.delegate_property_signature = [](const LumoraField*) { return g_forged.signature; };
}

// Builds one property of each kind the table describes, then checks that every read goes to the
// forged table.
TEST(OperationTable, PropertySideReadsAskTheTable) {
    reset_world();
    UObject* package = create_package(u"/Script/PropertyReads");
    UScriptStruct* type = define_struct(package, u"Reads");
    UScriptStruct* other_type = define_struct(package, u"OtherReads");
    UEnum* enumeration = define_enum(package, u"ReadKind");
    UEnum* other_enumeration = define_enum(package, u"OtherReadKind");
    UClass* cls = define_class(package, u"PropertyReader");
    UFunction* signature = define_function(cls, u"OnRead", FUNC_Native, [](UObject*, uint8*) {});
    FIntProperty* number = add_property<FIntProperty>(type, u"Number");
    FDoubleProperty* real = add_property<FDoubleProperty>(type, u"Real");
    FBoolProperty* flag = add_property<FBoolProperty>(type, u"Flag");
    FByteProperty* byte = add_property<FByteProperty>(type, u"Byte");
    FEnumProperty* kind = add_enum_property(type, u"Kind", enumeration);
    FObjectProperty* object = add_object_property(type, u"Object", cls);
    FStructProperty* nested = add_struct_property(cls, u"Nested", type);
    FArrayProperty* array = add_array_property(type, u"Array", make_inner_property<FIntProperty>(u"Array"));
    FMapProperty* map = add_map_property(type, u"Map", make_inner_property<FIntProperty>(u"Key"),
                                         make_inner_property<FStrProperty>(u"Value"));
    FDelegateProperty* delegate = add_property<FDelegateProperty>(type, u"Delegate");

    // Cleared so nothing from an earlier run of forge_property_side carries over.
    g_forged = ForgedFields{};
    g_forged.name = host::FName(u"ForgedField");
    // Each forged answer names an object other than the true one. For example, the array's inner
    // is answered as the bool property and the enum property's underlying property as the double
    // property.
    g_forged.super_class = c_field_class(FMapProperty::StaticClass());
    g_forged.field_class = c_field_class(FMapProperty::StaticClass());
    g_forged.next = c_field(delegate);
    g_forged.underlying = c_field(real);
    g_forged.inner = c_field(flag);
    g_forged.key = c_field(delegate);
    g_forged.value = c_field(byte);
    g_forged.enumeration = c_object(other_enumeration);
    g_forged.property_class = c_object(function_class());
    g_forged.structure = c_object(other_type);
    g_forged.signature = c_object(signature);
    LumoraHostOperations table = *lumora_replacement_host_operations();
    forge_property_side(table);
    const ReinstallReplacementHost reinstall;
    ASSERT_TRUE(host::install_operations(&table));

    EXPECT_EQ(FIntProperty::StaticClass()->GetFName(), g_forged.name);
    EXPECT_EQ(FIntProperty::StaticClass()->GetSuperClass(), FMapProperty::StaticClass());
    EXPECT_EQ(number->GetClass(), FMapProperty::StaticClass());
    // IsA gives true for an integer property because the kind test uses the class the table
    // answers.
    EXPECT_TRUE(number->IsA<FMapProperty>()) << "the kind test goes by the class the host answers";
    EXPECT_EQ(number->GetNextFFieldUnsafe(), delegate);
    EXPECT_EQ(number->GetFName(), g_forged.name);
    EXPECT_EQ(number->GetName(), u"ForgedField");

    EXPECT_EQ(number->GetOffset_Internal(), 1000);
    EXPECT_EQ(number->GetElementSize(), 24);
    EXPECT_EQ(number->GetArrayDim(), 3);
    // The size is element size times array dimension: 24 × 3 = 72.
    EXPECT_EQ(number->GetSize(), 72);
    EXPECT_EQ(number->GetMinAlignment(), 64);
    EXPECT_EQ(number->GetPropertyFlags(), host::CPF_OutParm | host::CPF_ReturnParm);
    EXPECT_TRUE(number->HasAnyPropertyFlags(host::CPF_ReturnParm));
    // 1200 bytes hold the forged offset plus two elements: 1000 + 2 × 24 = 1048.
    alignas(16) static uint8 container[1200];
    EXPECT_EQ(number->ContainerPtrToValuePtr<uint8>(container, 2), container + 1000 + 2 * 24);

    // Value operations: each reaches the host with its own property and addresses, and the
    // values stay as they were (the replacement host would have zeroed, copied and compared them).
    int32 a = 1;
    int32 b = 2;
    number->InitializeValue(&a);
    EXPECT_EQ(g_forged.dest, &a);
    number->CopyCompleteValue(&a, &b);
    EXPECT_TRUE((g_forged.dest == &a && g_forged.source == &b));
    // The result is true although a holds 1 and b holds 2, so the comparison was the host's.
    EXPECT_TRUE(number->Identical(&a, &b));
    EXPECT_EQ(number->GetValueTypeHash(&a), 0xC0FFEEu);
    number->DestroyValue(&a);
    // All five operations ran once each, in call order, and the last of them was on the integer
    // property itself.
    EXPECT_EQ(g_forged.ran, "initialize copy identical hash destroy");
    EXPECT_EQ(g_forged.ran_on, c_field(number));
    EXPECT_EQ(a, 1);
    EXPECT_EQ(b, 2);

    EXPECT_EQ(flag->GetByteOffset(), 7);
    EXPECT_EQ(flag->GetFieldMask(), 0x40);
    EXPECT_EQ(flag->GetByteMask(), 0x80);

    // Only the record of operations is cleared; ran_on and the addresses are overwritten by the
    // next note.
    g_forged.ran.clear();
    int32 held = 5;
    EXPECT_FALSE(number->IsInteger());
    EXPECT_TRUE(number->IsFloatingPoint());
    EXPECT_EQ(number->GetSignedIntPropertyValue(&held), 4242);
    number->SetIntPropertyValue(&held, 99);
    EXPECT_EQ(g_forged.int_written, 99);
    EXPECT_EQ(number->GetFloatingPointPropertyValue(&held), 2.5);
    number->SetFloatingPointPropertyValue(&held, 0.75);
    EXPECT_EQ(g_forged.float_written, 0.75);
    EXPECT_EQ(g_forged.ran, "get_int set_int get_float set_float");
    EXPECT_EQ(g_forged.dest, &held);
    // held still holds 5 after both setters, so neither write reached the memory.
    EXPECT_EQ(held, 5);

    // The byte property and the enum property both read their enum through the same property_enum
    // entry, so both answer the other enumeration.
    EXPECT_EQ(byte->GetEnum(), other_enumeration);
    EXPECT_EQ(kind->GetEnum(), other_enumeration);
    // The underlying property is compared as a numeric property, the type GetUnderlyingProperty
    // gives.
    EXPECT_EQ(kind->GetUnderlyingProperty(), static_cast<FNumericProperty*>(real));
    EXPECT_EQ(object->GetPropertyClass(), function_class());
    EXPECT_EQ(nested->GetStruct(), other_type);
    EXPECT_EQ(array->GetInner(), flag);
    EXPECT_EQ(map->GetKeyProp(), delegate);
    EXPECT_EQ(map->GetValueProp(), byte);
    EXPECT_EQ(map->GetValueOffset(), 77);
    EXPECT_EQ(delegate->GetSignatureFunction(), signature);
}

// The value-side counterpart: a host whose names, weak pointers, engine arrays, strings, texts
// and delegates are laid out unlike the replacement host's answers every read and write of one
// through its table. The forged entries answer what the replacement host would not and note the
// addresses and keys they were given; the values' memory is a fill pattern that no replacement
// host value has, and must come out untouched, so a host layer that read or wrote a value itself
// fails here.
struct ForgedValues {
    std::u16string interned;  // the last text the host was asked to make a key of
    // -1 means the interning entry has not run; it takes 0 or 1 when it has.
    int interned_add = -1;
    const void* at = nullptr;  // the last value address an entry was given
    uint64_t key_written = 0;
    std::u16string text_written;
    // -1 means array_set_num has not run.
    int32_t count_written = -1;
    LumoraObject* bound_object = nullptr;
    LumoraObject* object = nullptr;  // what weak_resolve and delegate_object answer
};
// Global so the captureless value-side entries can record and answer through it.
ForgedValues g_values;

// Fixed keys that the forged entries answer and the test compares against.
constexpr uint64_t kForgedNameKey = 0x0123456789ABCDEFull;
constexpr uint64_t kForgedWeakKey = 0x00000BAD00C0FFEEull;
// string_view answers only the first 6 of these units, so a view must come out as "forged" and not
// the whole text.
constexpr char16_t kForgedUnits[] = u"forged units";

// Hands the text to the host layer through the sink's own append callback and user pointer, the
// way a host answers with text.
void give(LumoraTextSink* sink, std::u16string_view text) { sink->append(sink->user, text.data(), text.size()); }

// Overwrites every entry for names, weak pointers, arrays, strings, texts, delegates and value
// sizes. Each entry records the address, key, count or text it was given, and none of them touches
// the value's memory.
void forge_value_side(LumoraHostOperations& t) {
    t.name_key_from_text = [](const char16_t* text, size_t length, int add) {
        g_values.interned.assign(text, length);
        g_values.interned_add = add;
        return kForgedNameKey;
    };
    t.name_key_to_string = [](uint64_t key, LumoraTextSink* sink) {
        // Only the forged key is spelled "ForgedName"; any other key is spelled "OtherKey".
        give(sink, key == kForgedNameKey ? u"ForgedName" : u"OtherKey");
    };
    t.name_read = [](const void* at) {
        g_values.at = at;
        return kForgedNameKey;
    };
    t.name_write = [](void* at, uint64_t key) {
        g_values.at = at;
        g_values.key_written = key;
    };
    t.weak_key = [](const LumoraObject*) { return kForgedWeakKey; };
    // Only the forged weak key resolves, and it resolves to the object in g_values.object; every
    // other key gives null.
    t.weak_resolve = [](uint64_t key) { return key == kForgedWeakKey ? g_values.object : nullptr; };
    t.weak_read = [](const void* at) {
        g_values.at = at;
        return kForgedWeakKey;
    };
    t.weak_write = [](void* at, uint64_t key) {
        g_values.at = at;
        g_values.key_written = key;
    };
    t.array_num = [](const void* at) {
        g_values.at = at;
        return int32_t{31};
    };
    t.array_max = [](const void*) { return int32_t{37}; };
    // Answers an address outside the test's memory, so the handle must pass the host's pointer
    // through unchanged.
    t.array_data = [](const void*) { return static_cast<void*>(&g_values); };
    t.array_set_num = [](void* at, int32_t count) {
        g_values.at = at;
        g_values.count_written = count;
    };
    t.string_view = [](const void* at, size_t* length) -> const char16_t* {
        g_values.at = at;
        *length = 6;
        return kForgedUnits;
    };
    t.string_assign = [](void* at, const char16_t* text, size_t length) {
        g_values.at = at;
        g_values.text_written.assign(text, length);
    };
    t.text_to_string = [](const void* at, LumoraTextSink* sink) {
        g_values.at = at;
        give(sink, u"forged text");
    };
    t.text_assign = [](void* at, const char16_t* text, size_t length) {
        g_values.at = at;
        g_values.text_written.assign(text, length);
    };
    t.delegate_object = [](const void* at) {
        g_values.at = at;
        return g_values.object;
    };
    t.delegate_function_name = [](const void*) { return kForgedNameKey; };
    t.delegate_bind = [](void* at, const LumoraObject* object, uint64_t name) {
        g_values.at = at;
        g_values.bound_object = const_cast<LumoraObject*>(object);
        g_values.key_written = name;
    };
    // Answers 12 bytes for names and 40 for every other kind; the test checks both through FName
    // and FString.
    t.kind_value_size = [](LumoraFieldKind kind) { return kind == LUMORA_FIELD_NAME ? int32_t{12} : int32_t{40}; };
}

// Puts the forged value-side table in force and drives each value type through it at addresses
// inside a filled buffer.
TEST(OperationTable, ValueSideReadsAskTheTable) {
    reset_world();
    UClass* cls = define_class(create_package(u"/Script/ValueReads"), u"ValueReader");
    UObject* object = new_object(cls, nullptr, u"Held");
    UObject* answered = new_object(cls, nullptr, u"Answered");
    const host::FName own_name(u"OwnName");  // the replacement host's key, made before the swap

    // Cleared so the -1 markers and null records mean "not yet called".
    g_values = ForgedValues{};
    g_values.object = c_object(answered);
    LumoraHostOperations table = *lumora_replacement_host_operations();
    forge_value_side(table);
    const ReinstallReplacementHost reinstall;
    ASSERT_TRUE(host::install_operations(&table));

    // Every value below lies in memory no replacement host value has.
    alignas(16) uint8 memory[64];
    // Every byte must still hold this pattern at the end.
    std::memset(memory, 0x5A, sizeof memory);
    // Checks the whole buffer for the fill pattern.
    const auto untouched = [&] {
        for (uint8 b : memory)
            if (b != 0x5A) return false;
        return true;
    };

    // Names: made, spelled, read and written by key; compared and hashed by key alone.
    const host::FName made(u"Typed", host::FNAME_Find);
    // FNAME_Find reaches the host as add == 0, the text as given.
    EXPECT_EQ(g_values.interned, u"Typed");
    EXPECT_EQ(g_values.interned_add, 0);
    EXPECT_EQ(made.GetKey(), kForgedNameKey);
    EXPECT_EQ(made.ToString(), u"ForgedName");
    EXPECT_FALSE(made.IsNone());
    // own_name holds the key the replacement host made before the swap, and names compare by key
    // alone, so the two differ.
    EXPECT_NE(made, own_name);
    // Names hash by key alone, so a name made from the same key hashes the same.
    EXPECT_EQ(std::hash<host::FName>{}(made), std::hash<host::FName>{}(host::FName::FromKey(kForgedNameKey)));
    // Reading a name at an address gives the key the host answers; the address is only passed on.
    EXPECT_EQ(host::FName::Read(memory + 8), made);
    EXPECT_EQ(g_values.at, memory + 8);
    EXPECT_EQ(host::FName::ValueSize(), 12) << "the host's own name size";
    // Writing passes the name's own key to the host; nothing is stored at the address.
    own_name.Write(memory + 16);
    EXPECT_EQ(g_values.at, memory + 16);
    EXPECT_EQ(g_values.key_written, own_name.GetKey());

    // Weak pointers: a key of the host's for the object, resolved by the host.
    const host::FWeakObjectPtr weak(object);
    EXPECT_EQ(weak.GetKey(), kForgedWeakKey);
    EXPECT_EQ(weak.Get(), answered) << "the host resolves the key";
    // An empty weak pointer gives null, and weak_resolve would answer null for any key but the
    // forged one anyway.
    EXPECT_EQ(host::FWeakObjectPtr().Get(), nullptr);
    EXPECT_EQ(host::FWeakObjectPtr::Read(memory + 24), weak);
    EXPECT_EQ(g_values.at, memory + 24);
    // A pointer made from key 77 writes exactly that key through the table.
    host::FWeakObjectPtr::FromKey(77).Write(memory + 32);
    EXPECT_EQ(g_values.at, memory + 32);
    EXPECT_EQ(g_values.key_written, 77u);

    // Engine arrays, strings, texts and delegates: handles at the value's address.
    auto* array = layout::handle_of(reinterpret_cast<layout::ScriptArray*>(memory));
    // The array handle sits at the value's own address and answers its count, capacity and data
    // from the table.
    EXPECT_EQ(array->Num(), 31);
    EXPECT_EQ(g_values.at, memory);
    EXPECT_EQ(array->Max(), 37);
    EXPECT_EQ(array->GetData(), &g_values);
    array->SetNum(3);
    EXPECT_EQ(g_values.count_written, 3);

    // This address overlaps the earlier name write. That is allowed only because no entry ever
    // touches the buffer.
    auto* string = layout::handle_of(reinterpret_cast<layout::String*>(memory + 16));
    // The view is exactly the 6 units string_view reports, from the host's storage and not the
    // buffer.
    EXPECT_EQ(string->view(), u"forged");
    EXPECT_EQ(g_values.at, memory + 16);
    string->Assign(u"assigned");
    EXPECT_EQ(g_values.text_written, u"assigned");
    // The string value size is the 40 bytes the host answers for a non-name kind.
    EXPECT_EQ(host::FString::ValueSize(), 40);

    auto* text = layout::handle_of(reinterpret_cast<layout::Text*>(memory + 32));
    EXPECT_EQ(text->ToString(), u"forged text");
    EXPECT_EQ(g_values.at, memory + 32);
    text->Assign(u"shown");
    EXPECT_EQ(g_values.text_written, u"shown");

    auto* delegate = layout::handle_of(reinterpret_cast<layout::ScriptDelegate*>(memory + 48));
    EXPECT_EQ(delegate->GetUObject(), answered);
    EXPECT_EQ(g_values.at, memory + 48);
    // The delegate's function name is the forged key, so it equals made.
    EXPECT_EQ(delegate->GetFunctionName(), made);
    delegate->BindUFunction(object, own_name);
    EXPECT_EQ(g_values.bound_object, c_object(object));
    EXPECT_EQ(g_values.key_written, own_name.GetKey());

    // Shows that none of the reads or writes above used the buffer itself.
    EXPECT_TRUE(untouched()) << "the host layer wrote a value's memory itself";
}

// Read or written as an integer, a floating-point property answers as a shipping engine does:
// 0, and nothing written. The replacement host's own check throws, and an exception must never
// cross the table into the mod.
TEST(OperationTable, AFloatingPointPropertyUsedAsAnIntegerAnswersZeroAndWritesNothing) {
    // Uses the replacement host's own table, with no forging, for a float and a double property.
    reset_world();
    UClass* holder = define_class(create_package(u"/Script/Test"), u"Holder");
    const std::pair<FNumericProperty*, const char*> cases[] = {{add_property<FFloatProperty>(holder, u"Ratio"), "float"},
                                                               {add_property<FDoubleProperty>(holder, u"Scale"), "double"}};
    for (const auto& [number, kind] : cases) {
        SCOPED_TRACE(kind);
        // Zeroed, so a result of 0 can only come from the integer read refusing, not from leftover
        // bytes.
        alignas(8) unsigned char value[8] = {};
        number->SetFloatingPointPropertyValue(value, 2.5);
        EXPECT_EQ(number->GetSignedIntPropertyValue(value), 0);
        // The integer write must leave the 2.5 in place, which the floating-point read then
        // confirms.
        number->SetIntPropertyValue(value, 7);
        EXPECT_EQ(number->GetFloatingPointPropertyValue(value), 2.5);
    }
}

}  // namespace
