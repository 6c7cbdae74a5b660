#pragma once
// A small world for the interceptor tests: a widget class with a script function the game calls
// through the host's dispatch, and helpers that count what the host has registered.

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "host_model/model.hpp"

namespace hooks_test {

using namespace host_model;

// Registered callbacks of `kind` whose hook name is `hook` ("" matches any).
inline std::vector<CallbackInfo> callbacks_named(std::u16string_view kind, std::u16string_view hook = u"") {
    std::vector<CallbackInfo> out;
    for (const CallbackInfo& info : registered_callbacks())
        if (info.kind == kind && (hook.empty() || info.hook_name == hook)) out.push_back(info);
    return out;
}

class HookWorld : public ::testing::Test {
protected:
    void SetUp() override {
        reset_world();
        package = create_package(u"/Script/HookTest");
        widget_class = define_class(package, u"ListWidget");
        refresh = define_function(widget_class, u"Refresh", 0, [this](UObject* self, uint8*) { ran.push_back(self); });
        other_class = define_class(package, u"OtherWidget");
        other_refresh = define_function(other_class, u"Refresh", 0, [this](UObject* self, uint8*) { ran.push_back(self); });
        unrelated = define_function(widget_class, u"Unrelated", 0, [this](UObject* self, uint8*) { ran.push_back(self); });
        first = new_object(widget_class, package, u"First");
        second = new_object(widget_class, package, u"Second");
        third = new_object(widget_class, package, u"Third");
        foreign = new_object(other_class, package, u"Foreign");
    }

    // The game calls `function` on `self` through its own dispatch; true when the body ran.
    bool game_runs(UObject* self, UFunction* function) {
        const std::size_t before = ran.size();
        game_call(self, function, nullptr);
        return ran.size() == before + 1 && ran.back() == self;
    }

    UObject* package = nullptr;
    UClass* widget_class = nullptr;
    UClass* other_class = nullptr;
    UFunction* refresh = nullptr;
    UFunction* other_refresh = nullptr;
    UFunction* unrelated = nullptr;
    UObject* first = nullptr;
    UObject* second = nullptr;
    UObject* third = nullptr;
    UObject* foreign = nullptr;
    std::vector<UObject*> ran;
};

}  // namespace hooks_test
