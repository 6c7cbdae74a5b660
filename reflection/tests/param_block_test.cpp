// The parameter block: size, zero fill, construction, and destruction exactly once.

#include "lumora/reflection/param_block.hpp"

#include <cstdint>
#include <utility>
#include <vector>

#include "fixture.hpp"

namespace reflection_test {
namespace {

using lumora::reflection::ParamBlock;
using lumora::reflection::prepare_call;

using ParamBlockTest = ModelWorld;

// The null receiver is refused first, even for a name that does not exist; only with a real
// receiver does the missing name fail.
TEST_P(ParamBlockTest, NullReceiverIsRefusedBeforeTheLookupAndAMissingFunctionAfterIt) {
    function(u"Present");
    EXPECT_EQ(error_text([&] { prepare_call(nullptr, u"Missing"); }), "function receiver is null");
    EXPECT_EQ(error_text([&] { prepare_call(receiver(), u"Missing"); }), "required reflected function was not found");
    // error_text gives this text when the call throws nothing, so the lowercase name still finds
    // Present.
    EXPECT_EQ(error_text([&] { prepare_call(receiver(), u"present"); }), "<no error>") << "engine names ignore case";
}

// Some parameters own host memory: a string, and a struct holding a string and an array. A
// bitfield is added as well. The initialized and destroyed counts are then tracked through move,
// explicit release, destructor and assignment.
TEST_P(ParamBlockTest, OwnsAZeroFilledConstructedBlockAndDestroysItExactlyOnce) {
    UScriptStruct* entry = define_struct(package, u"Entry");
    add_property<FStrProperty>(entry, u"Label");
    add_array_property(entry, u"Items", make_inner_property<FIntProperty>(u"Items"));
    UFunction* fn = function(u"Store");
    auto* count = add_property<FIntProperty>(fn, u"Count", In);
    auto* label = add_property<FStrProperty>(fn, u"Label", In);
    auto* value = add_struct_property(fn, u"Value", entry, In);
    auto* flags = add_bitfield_property(fn, u"Flag", 0, In);

    {
        ParamBlock block = prepare_call(receiver(), u"Store");
        ASSERT_EQ(block.function(), fn);
        ASSERT_EQ(block.size(), fn->GetStructureSize());
        ASSERT_NE(block.data(), nullptr);
        // Construction leaves every byte of these property types at zero.
        for (int32 i = 0; i < block.size(); ++i) EXPECT_EQ(block.data()[i], 0) << "byte " << i;
        // place is the block start plus the property's offset; for the bitfield it is the byte
        // that holds its bit.
        EXPECT_EQ(block.place(count), block.data() + count->GetOffset_Internal());
        EXPECT_EQ(block.place(flags), block.data() + flags->GetOffset_Internal());
        EXPECT_EQ(parameter_value_counts(fn).initialized, 1);

        // Values that own host memory: a leak or a second destruction shows under the sanitizers.
        value_in<layout::String>(block.data(), label) = layout::String(u"owned");
        // Writes at the start of the Entry value, where Label is its first property.
        value_in<layout::String>(block.data(), value) = layout::String(u"nested");

        // The move hands over both the buffer and the duty to destroy it, and leaves the source
        // with null data.
        ParamBlock moved = std::move(block);
        EXPECT_EQ(block.data(), nullptr);
        EXPECT_EQ(moved.function(), fn);
        EXPECT_EQ(value_in<layout::String>(moved.data(), label).view(), u"owned") << "values move with the block";
        EXPECT_EQ(value_in<layout::String>(moved.data(), value).view(), u"nested");
        // Releasing the moved-from block does nothing, so the destroyed count stays at 0.
        block.release();  // owns nothing now
        EXPECT_EQ(parameter_value_counts(fn).destroyed, 0);

        // release_param_block destroys the values once and empties the block, so the member
        // release and the destructor at scope end add nothing.
        lumora::reflection::release_param_block(moved);
        EXPECT_EQ(moved.data(), nullptr);
        moved.release();
        EXPECT_EQ(parameter_value_counts(fn).destroyed, 1);
    }
    EXPECT_EQ(parameter_value_counts(fn).destroyed, 1) << "the destructor does not destroy a released block again";

    { ParamBlock dropped = prepare_call(receiver(), u"Store"); }
    EXPECT_EQ(parameter_value_counts(fn).initialized, 2);
    EXPECT_EQ(parameter_value_counts(fn).destroyed, 2) << "an unreleased block is released by its destructor";

    ParamBlock target = prepare_call(receiver(), u"Store");
    // The move assignment destroys the old block first, raising destroyed from 2 to 3; the new
    // block lives until the test ends.
    target = prepare_call(receiver(), u"Store");
    EXPECT_EQ(parameter_value_counts(fn).destroyed, 3) << "assigning over a block releases the old one";
}

// A block that fits the inline buffer lives inside the ParamBlock (no heap allocation); a larger
// one does not, and both are zero-filled and released the same way.
TEST_P(ParamBlockTest, SmallBlocksLiveInsideTheCallAndLargeOnesOnTheHeap) {
    // A block counts as inline when its data pointer falls within the ParamBlock object's own
    // bytes.
    auto lies_inside = [](const ParamBlock& block) {
        const auto* begin = reinterpret_cast<const uint8*>(&block);
        return block.data() >= begin && block.data() < begin + sizeof(ParamBlock);
    };
    UFunction* small = function(u"Small");
    add_property<FStrProperty>(small, u"Label", In);
    UFunction* large = function(u"Large");
    // Each string is counted as 16 bytes, so the loop adds kInlineBytes / 16 + 1 of them; for 64
    // inline bytes that is i = 0..4, five strings and 80 bytes.
    for (int i = 0; i * 16 <= static_cast<int>(ParamBlock::kInlineBytes); ++i)
        add_property<FStrProperty>(large, u"Label" + std::u16string(1, static_cast<char16_t>(u'A' + i)), In);
    ASSERT_GT(static_cast<std::size_t>(large->GetStructureSize()), ParamBlock::kInlineBytes);
    {
        ParamBlock a = prepare_call(receiver(), u"Small");
        ParamBlock b = prepare_call(receiver(), u"Large");
        EXPECT_TRUE(lies_inside(a));
        EXPECT_FALSE(lies_inside(b));
        // The heap block must be zero-filled just like the inline one.
        for (int32 i = 0; i < b.size(); ++i) ASSERT_EQ(b.data()[i], 0) << "byte " << i;
        ParamBlock moved = std::move(a);
        // After the move the data sits inside `moved` itself, not in the old `a`.
        EXPECT_TRUE(lies_inside(moved));
    }
    // Inline or heap, each block was destroyed exactly once at scope end, and the moved-from `a`
    // added nothing.
    EXPECT_EQ(parameter_value_counts(small).destroyed, 1);
    EXPECT_EQ(parameter_value_counts(large).destroyed, 1);
}

TEST_P(ParamBlockTest, AFunctionOfSizeZeroHasAnEmptyBlockThatIsNeitherConstructedNorDestroyed) {
    UFunction* fn = function(u"Poke");
    {
        ParamBlock block = prepare_call(receiver(), u"Poke");
        EXPECT_EQ(block.size(), 0);
        // A zero-size block allocates nothing and reports null data, not an inline pointer.
        EXPECT_EQ(block.data(), nullptr);
    }
    // With nothing to construct, neither count moves.
    EXPECT_EQ(parameter_value_counts(fn).initialized, 0);
    EXPECT_EQ(parameter_value_counts(fn).destroyed, 0);
}

// A random 16-aligned address is 256-aligned only one time in 16, so eight blocks make a chance
// pass very unlikely.
TEST_P(ParamBlockTest, HonoursAnAlignmentAboveTheAllocatorDefault) {
    UFunction* fn = function(u"Wide");
    auto* p = add_property<FIntProperty>(fn, u"Value", In);
    // The parameter and the function both require 256-byte alignment.
    set_min_alignment(p, 256);
    set_min_alignment(fn, 256);
    std::vector<ParamBlock> blocks;
    for (int i = 0; i < 8; ++i) blocks.push_back(prepare_call(receiver(), u"Wide"));
    for (const ParamBlock& block : blocks) EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block.data()) % 256, 0u);
}

INSTANTIATE_TEST_SUITE_P(EngineVersions, ParamBlockTest, engine_versions, version_name);

}  // namespace
}  // namespace reflection_test
