// A member name's key is asked of the host once and kept: kept while the host has the name and
// the same host table is installed, asked again otherwise.

#include <gtest/gtest.h>

#include "host/operations.hpp"
#include "host_model/model.hpp"
#include "lumora/snapshot/identity.hpp"

namespace {

using lumora::snapshot::MemberName;

struct ReinstallReplacementHost {
    ~ReinstallReplacementHost() { host::install_operations(lumora_replacement_host_operations()); }
};

TEST(MemberName, KeepsAKeyOnlyWhileTheHostHasTheNameAndTheSameTable) {
    host_model::reset_world();
    static const MemberName name(u"MemberNameOnlyThisTestUses");
    EXPECT_TRUE(name.get().IsNone()) << "the host has no such name yet";
    const host::FName interned(u"MemberNameOnlyThisTestUses", host::FNAME_Add);
    ASSERT_FALSE(interned.IsNone());
    EXPECT_EQ(name.get(), interned) << "a name the host did not have is asked again";

    // A host whose keys differ: the key kept from the first table does not hold for it.
    LumoraHostOperations table = *lumora_replacement_host_operations();
    table.name_key_from_text = [](const char16_t* text, std::size_t length, int add) -> std::uint64_t {
        return lumora_replacement_host_operations()->name_key_from_text(text, length, add) + 1000;
    };
    {
        const ReinstallReplacementHost reinstall;
        ASSERT_TRUE(host::install_operations(&table));
        EXPECT_EQ(name.get().GetKey(), interned.GetKey() + 1000);
    }
    EXPECT_EQ(name.get(), interned);
}

}  // namespace
