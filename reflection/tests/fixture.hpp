#pragma once
// A small world on the engine model for the reflection tests, parametrised by the engine version
// so that every test runs on both property chains (and on both sides of the 4.25 boundary).

#include <gtest/gtest.h>

#include <initializer_list>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "lumora/testing/error_text.hpp"
#include "host_model/model.hpp"
#include "lumora/core/error.hpp"

namespace reflection_test {

using namespace host_model;

struct EngineVersion {
    int32 major;
    int32 minor;
};

inline void PrintTo(const EngineVersion& v, std::ostream* os) { *os << v.major << "." << v.minor; }

inline std::string version_name(const ::testing::TestParamInfo<EngineVersion>& info) {
    const bool field_chain = info.param.major < 4 || (info.param.major == 4 && info.param.minor < 25);
    return std::string(field_chain ? "FieldChildren_" : "ChildProperties_") + std::to_string(info.param.major) + "_" +
           std::to_string(info.param.minor);
}

// 5.1 and 4.25 lay properties on the child-property chain, 4.24 and 4.22 on the field chain.
inline const auto engine_versions =
    ::testing::Values(EngineVersion{5, 1}, EngineVersion{4, 25}, EngineVersion{4, 24}, EngineVersion{4, 22});

class ModelWorld : public ::testing::TestWithParam<EngineVersion> {
protected:
    void SetUp() override {
        reset_world(GetParam().major, GetParam().minor);
        package = create_package(u"/Script/ReflectionTest");
        actor_class = define_class(package, u"Actor");
    }

    // A native function on the actor class.
    UFunction* function(std::u16string_view name, FunctionImpl impl = nullptr) {
        UFunction* fn = define_function(actor_class, name, FUNC_Native, std::move(impl));
        functions.push_back(fn);
        return fn;
    }

    // Every parameter block made for a function of this test was destroyed exactly once.
    void expect_every_block_released() const {
        for (const UFunction* fn : functions) {
            StructValueCounts counts = parameter_value_counts(fn);
            EXPECT_EQ(counts.initialized, counts.destroyed) << "blocks of " << narrow(fn->GetName());
        }
    }

    // The object the functions are called on (made on first use; functions may be defined later).
    UObject* receiver() {
        if (!receiver_) receiver_ = new_object(actor_class, package, u"Receiver");
        return receiver_;
    }

    UObject* package = nullptr;
    UClass* actor_class = nullptr;
    std::vector<UFunction*> functions;

private:
    UObject* receiver_ = nullptr;
};

using lumora::testing::error_text;

// Parameter flag combinations used throughout.
inline constexpr EPropertyFlags In = CPF_Parm;
inline constexpr EPropertyFlags Out = CPF_Parm | CPF_OutParm;
inline constexpr EPropertyFlags Ref = CPF_Parm | CPF_OutParm | CPF_ReferenceParm;
inline constexpr EPropertyFlags Ret = CPF_Parm | CPF_OutParm | CPF_ReturnParm;

// Typed access to a parameter's value in a parameter memory block.
template <class T>
T& value_in(uint8* parms, const FProperty* property) {
    return *property->ContainerPtrToValuePtr<T>(parms);
}

// Replaces the elements of an engine array of trivially copyable `T` (host allocator).
template <class T>
void fill_array(layout::ScriptArray& array, std::initializer_list<T> values) {
    array.ResizeAllocation(static_cast<int32>(values.size()), sizeof(T), alignof(T));
    array.ArrayNum = static_cast<int32>(values.size());
    int32 i = 0;
    for (const T& v : values) static_cast<T*>(array.Data)[i++] = v;
}

}  // namespace reflection_test
