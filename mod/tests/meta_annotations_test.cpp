// The editor annotations of the search API (lua/Mods/shared/types/LumoraPalboxSearch.lua)
// against the mod itself: every function the mod registers into a Lua state is declared, nothing
// else is, and each declaration takes the argument counts the function accepts.

#include <cstddef>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>
#include <lua.hpp>

#include "host_model/model.hpp"
#include "lumora/lua_bridge/lua_function.hpp"
#include "lumora/mod/palbox_search_mod.hpp"
#include "lumora/mod/registry.hpp"

#ifndef LUMORA_SEARCH_TYPES_FILE
#error "LUMORA_SEARCH_TYPES_FILE must name the search API's types file"
#endif

namespace {

using lumora::lua::ArgumentRange;
using lumora::lua::kAnyCount;

struct Parameter {
    std::string name;
    bool optional = false;
};

// One `function Name(params) end` of the types file, with what its `---@param` lines say.
struct Declaration {
    std::string name;
    int line = 0;
    std::vector<Parameter> parameters;  // without `...`
    bool variadic = false;
};

// A function the mod registers, with the argument counts it accepts.
struct Registered {
    std::string name;
    ArgumentRange arguments;
};

// Functions the mod registers outside the registry, and what they accept: the settings path
// function reads no argument (lua_bridge/src/bridge_functions.cpp).
const std::map<std::string, ArgumentRange> kOutsideRegistry = {{"LumoraNativeSettingsInputPath", kAnyCount}};

std::string trim(std::string_view text) {
    const auto begin = text.find_first_not_of(" \t\r");
    if (begin == std::string_view::npos) return {};
    const auto end = text.find_last_not_of(" \t\r");
    return std::string(text.substr(begin, end - begin + 1));
}

// The type at the start of `text` (the part of a `---@param` line after the name): it ends at
// the first blank outside brackets, except that `fun(...): R` takes its return type along.
std::string leading_type(std::string_view text) {
    int depth = 0;
    std::size_t i = 0;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '(' || c == '{' || c == '[' || c == '<') ++depth;
        else if (c == ')' || c == '}' || c == ']' || c == '>') --depth;
        else if (depth == 0 && c == ':') {
            while (i + 1 < text.size() && text[i + 1] == ' ') ++i;
        } else if (depth == 0 && (c == ' ' || c == '\t')) break;
    }
    return std::string(text.substr(0, i));
}

// Whether the language server lets a caller leave a parameter of this type out: `T?`, a union
// with nil, or any.
bool nullable_type(const std::string& type) {
    if (type.empty()) return false;
    if (type == "any" || type.back() == '?') return true;
    int depth = 0;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= type.size(); ++i) {
        const char c = i < type.size() ? type[i] : '|';
        if (c == '(' || c == '{' || c == '[' || c == '<') ++depth;
        else if (c == ')' || c == '}' || c == ']' || c == '>') --depth;
        else if (c == '|' && depth == 0) {
            if (trim(type.substr(start, i - start)) == "nil") return true;
            start = i + 1;
        }
    }
    return false;
}

// Reads every top-level declaration of a global function (`function Name(a, b) end` on one
// line) and matches its parameters with the `---@param` lines of the comment block just above
// it. Whatever does not fit (a parameter without its `---@param`, names out of order, a required
// parameter after an optional one) goes to `problems`.
std::vector<Declaration> parse_declarations(std::istream& in, std::vector<std::string>& problems) {
    std::vector<Declaration> declarations;
    std::vector<Parameter> documented;  // the `---@param` lines of the current comment block
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        const std::string text = trim(line);
        if (text.rfind("---", 0) == 0) {
            if (text.rfind("---@param ", 0) == 0) {
                const std::string rest = trim(std::string_view(text).substr(10));
                const auto blank = rest.find_first_of(" \t");
                Parameter p;
                p.name = rest.substr(0, blank);
                const std::string type = blank == std::string::npos ? std::string() : leading_type(trim(rest.substr(blank)));
                if (type.empty()) problems.push_back("line " + std::to_string(number) + ": ---@param " + p.name + " has no type");
                if (!p.name.empty() && p.name.back() == '?') {
                    p.name.pop_back();
                    p.optional = true;
                }
                p.optional = p.optional || nullable_type(type);
                documented.push_back(p);
            }
            continue;
        }
        if (text.rfind("function ", 0) != 0 || line.rfind("function ", 0) != 0) {
            documented.clear();
            continue;
        }
        const auto open = text.find('(');
        const auto close = text.find(')', open == std::string::npos ? 0 : open);
        Declaration d;
        d.line = number;
        d.name = trim(text.substr(9, open == std::string::npos ? std::string::npos : open - 9));
        if (d.name.find_first_of(".:") != std::string::npos) {  // a field or a method, not a global
            documented.clear();
            continue;
        }
        const std::string where = d.name + " (line " + std::to_string(number) + ")";
        if (open == std::string::npos || close == std::string::npos || trim(text.substr(close + 1)) != "end") {
            problems.push_back(where + ": not of the form `function Name(params) end`");
            documented.clear();
            continue;
        }
        std::vector<std::string> names;
        std::stringstream list(text.substr(open + 1, close - open - 1));
        for (std::string item; std::getline(list, item, ',');)
            if (!trim(item).empty()) names.push_back(trim(item));
        if (!names.empty() && names.back() == "...") {
            d.variadic = true;
            names.pop_back();
        }
        // `...` may be documented as a parameter too; it is not one of the named ones.
        std::vector<Parameter> named;
        for (const Parameter& p : documented)
            if (p.name != "...") named.push_back(p);
        if (named.size() != names.size()) {
            problems.push_back(where + ": " + std::to_string(names.size()) + " parameters but " +
                               std::to_string(named.size()) + " ---@param lines");
        }
        // An undocumented parameter counts as required.
        for (std::size_t i = 0; i < names.size(); ++i) {
            const bool optional = i < named.size() && named[i].optional;
            if (i < named.size() && named[i].name != names[i])
                problems.push_back(where + ": parameter " + std::to_string(i + 1) + " is " + names[i] +
                                   " but its ---@param says " + named[i].name);
            if (i > 0 && d.parameters[i - 1].optional && !optional)
                problems.push_back(where + ": required parameter " + names[i] + " after an optional one");
            d.parameters.push_back({names[i], optional});
        }
        declarations.push_back(d);
        documented.clear();
    }
    return declarations;
}

std::string range_text(ArgumentRange range) {
    const auto bound = [](int n) { return n == kAnyCount.max ? std::string("any") : std::to_string(n); };
    return bound(range.min) + " to " + bound(range.max);
}

// Every difference between the declarations and what the mod registers.
std::vector<std::string> compare(const std::vector<Declaration>& declarations, const std::vector<Registered>& registered) {
    std::vector<std::string> problems;
    std::map<std::string, const Declaration*> declared;
    for (const Declaration& d : declarations)
        if (!declared.emplace(d.name, &d).second)
            problems.push_back(d.name + " is declared twice (again on line " + std::to_string(d.line) + ")");
    std::set<std::string> registered_names;
    for (const Registered& r : registered) {
        registered_names.insert(r.name);
        const auto found = declared.find(r.name);
        if (found == declared.end()) {
            problems.push_back(r.name + " is registered but not declared");
            continue;
        }
        const Declaration& d = *found->second;
        int required = 0;
        for (const Parameter& p : d.parameters) required += p.optional ? 0 : 1;
        const ArgumentRange declared_range{required, d.variadic ? kAnyCount.max : static_cast<int>(d.parameters.size())};
        if (declared_range.min != r.arguments.min || declared_range.max != r.arguments.max)
            problems.push_back(r.name + " accepts " + range_text(r.arguments) + " arguments but is declared with " +
                               range_text(declared_range));
    }
    for (const Declaration& d : declarations)
        if (!registered_names.count(d.name)) problems.push_back(d.name + " is declared but not registered");
    return problems;
}

std::string read_types_file() {
    std::ifstream in(LUMORA_SEARCH_TYPES_FILE, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<std::string> problems_of(const std::string& types_text, const std::vector<Registered>& registered) {
    std::istringstream in(types_text);
    std::vector<std::string> problems;
    const std::vector<Declaration> declarations = parse_declarations(in, problems);
    for (std::string& p : compare(declarations, registered)) problems.push_back(std::move(p));
    return problems;
}

std::set<std::string> global_functions(lua_State* L) {
    std::set<std::string> names;
    lua_pushglobaltable(L);
    lua_pushnil(L);
    while (lua_next(L, -2) != 0) {
        if (lua_type(L, -2) == LUA_TSTRING && lua_type(L, -1) == LUA_TFUNCTION) names.insert(lua_tostring(L, -2));
        lua_pop(L, 1);
    }
    lua_pop(L, 1);
    return names;
}

// What the mod registers into the first state of the main Lua mod, which gets everything: the
// new global functions after its Lua start, each with the counts it accepts (from the registry,
// or kOutsideRegistry). A registered function of neither is reported with an impossible range.
std::vector<Registered> registered_functions() {
    host_model::reset_world();
    host_model::LuaModStates states(false);
    lua_State* L = states.state(0).get_lua_state();
    const std::set<std::string> before = global_functions(L);
    lumora::PalboxSearchMod mod;
    mod.on_lua_start(u"quillvane-Lumora", states.state(0), states.state(1), states.state(2), nullptr);
    std::vector<Registered> registered;
    for (const std::string& name : global_functions(L)) {
        if (before.count(name)) continue;
        ArgumentRange range{-1, -1};
        for (const lumora::lua::LuaFunction& f : lumora::lua_function_registry)
            if (name == f.name) range = f.arguments;
        if (const auto outside = kOutsideRegistry.find(name); outside != kOutsideRegistry.end()) range = outside->second;
        registered.push_back({name, range});
    }
    return registered;
}

TEST(MetaAnnotations, DeclareExactlyTheRegisteredFunctionsWithTheirArgumentCounts) {
    const std::string text = read_types_file();
    ASSERT_FALSE(text.empty()) << "cannot read " << LUMORA_SEARCH_TYPES_FILE;
    const std::vector<Registered> registered = registered_functions();
    ASSERT_EQ(registered.size(), lumora::kSearchFunctionCount + kOutsideRegistry.size())
        << "the mod registers the registry and the functions outside it";
    for (const Registered& r : registered) EXPECT_GE(r.arguments.min, 0) << r.name << " has no known argument range";

    const std::vector<std::string> problems = problems_of(text, registered);
    std::string listing;
    for (const std::string& p : problems) listing += "\n  " + p;
    EXPECT_TRUE(problems.empty()) << LUMORA_SEARCH_TYPES_FILE << ":" << listing;
}

// The function outside the registry is declared with `...`: it must accept any count.
TEST(MetaAnnotations, TheSettingsPathFunctionAcceptsAnyArgumentCount) {
    host_model::reset_world();
    host_model::LuaModStates states(false);
    lumora::PalboxSearchMod mod;
    mod.on_lua_start(u"quillvane-Lumora", states.state(0), states.state(1), states.state(2), nullptr);
    lua_State* L = states.state(0).get_lua_state();
    for (const char* call : {"return LumoraNativeSettingsInputPath()", "return LumoraNativeSettingsInputPath(1, 'x', {}, nil)"}) {
        const int top = lua_gettop(L);
        EXPECT_EQ(luaL_dostring(L, call), LUA_OK) << call << ": " << (lua_isstring(L, -1) ? lua_tostring(L, -1) : "");
        lua_settop(L, top);
    }
}

// The comparison catches each kind of mistake: the types file with one change each.
TEST(MetaAnnotations, CatchMisspeltMissingExtraAndMiscountedDeclarations) {
    struct Case {
        const char* what;
        std::string from, to;
        std::vector<std::string> expected;  // each must be among the problems found
    };
    const std::vector<Case> cases = {
        {"misspelt", "function LumoraSearchNativeQuery(", "function LumoraSearchNativeQeury(",
         {"LumoraSearchNativeQeury is declared but not registered", "LumoraSearchNativeQuery is registered but not declared"}},
        {"missing", "function LumoraSearchNativeStep(generation, budgetMicroseconds, database) end\n", "",
         {"LumoraSearchNativeStep is registered but not declared"}},
        {"extra", "function LumoraSearchNativeInvalidate(...) end\n",
         "function LumoraSearchNativeInvalidate(...) end\nfunction LumoraSearchNativeRebuild() end\n",
         {"LumoraSearchNativeRebuild is declared but not registered"}},
        {"one parameter too few",
         "---@param database UObject the character database object\n---@return LumoraSnapshotStatus\n"
         "function LumoraSearchNativeStep(generation, budgetMicroseconds, database) end",
         "---@return LumoraSnapshotStatus\nfunction LumoraSearchNativeStep(generation, budgetMicroseconds) end",
         {"LumoraSearchNativeStep accepts 3 to 3 arguments but is declared with 2 to 2"}},
        {"optional parameter declared required", "---@param category? LumoraSearchCategory",
         "---@param category LumoraSearchCategory",
         {"LumoraSearchNativeBegin accepts 6 to 7 arguments but is declared with 7 to 7"}},
        {"required parameter declared optional", "---@param page integer 0-based; negative reads as 0",
         "---@param page integer? 0-based; negative reads as 0",
         {"LumoraSearchNativeQuery accepts 4 to 4 arguments but is declared with 3 to 4"}},
        {"any count declared fixed", "---@param ... any ignored\n---@return LumoraCapabilities\nfunction LumoraSearchNativeCapabilities(...) end",
         "---@return LumoraCapabilities\nfunction LumoraSearchNativeCapabilities() end",
         {"LumoraSearchNativeCapabilities accepts 0 to any arguments but is declared with 0 to 0"}},
        {"parameter without its ---@param", "---@param nickname string UTF-8\n", "",
         {"LumoraSearchNativeCaptureNicknameHint (line"}},
    };
    const std::string text = read_types_file();
    const std::vector<Registered> registered = registered_functions();
    for (const Case& c : cases) {
        const auto at = text.find(c.from);
        ASSERT_NE(at, std::string::npos) << c.what << ": the types file no longer holds the text this case changes";
        std::string changed = text;
        changed.replace(at, c.from.size(), c.to);
        const std::vector<std::string> problems = problems_of(changed, registered);
        for (const std::string& expected : c.expected) {
            bool found = false;
            for (const std::string& p : problems) found = found || p.rfind(expected, 0) == 0;
            std::string listing;
            for (const std::string& p : problems) listing += "\n  " + p;
            EXPECT_TRUE(found) << c.what << ": expected \"" << expected << "\" among:" << listing;
        }
    }
}

}  // namespace
