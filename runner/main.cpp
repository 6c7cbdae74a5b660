// lumora-host: loads the mod library the way the host does and runs a Lua mod script against
// the simulated game.
//
//   lumora-host [--library PATH] [--mod NAME] [--fourth-state] [--update-thread] [--env NAME=VALUE]...
//               [--game-variant register=SHAPE|unregister=SHAPE]... SCRIPT.lua [ARGS...]

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <lua.hpp>

#include "host/mod.hpp"
#include "lumora/sim/actions.hpp"
#include "lumora/sim/environment.hpp"
#include "lumora/sim/game.hpp"
#include "system.hpp"
#include "test_hooks.hpp"
#include "update_thread.hpp"

namespace {

constexpr const char* kUsage =
    "usage: lumora-host [--library PATH] [--mod NAME] [--fourth-state] [--update-thread] [--env NAME=VALUE]...\n"
    "                   [--game-variant register=SHAPE|unregister=SHAPE]... SCRIPT.lua [ARGS...]\n";

// Filled by parse from the command line and then read by main.
struct Options {
    std::string library;
    std::u16string mod_name = u"quillvane-Lumora";
    bool fourth_state = false;
    // Lua start and stop, the script and uninstall_mod on an update thread of their own.
    bool update_thread = false;
    // Each NAME=VALUE is passed to set_environment in order, before the library is loaded.
    std::vector<std::pair<std::string, std::string>> environment;
    // Shapes the world's PalUserWidget functions take before the mod starts.
    std::optional<lumora::sim::RegisterShape> register_shape;
    std::optional<lumora::sim::UnregisterShape> unregister_shape;
    std::string script;
    std::vector<std::string> script_arguments;
};

// Reads options from left to right. The first argument that is not an option, or the one after
// "--", is the script, and the rest become its arguments. It returns false with a message on an
// unknown option, a missing value or no script; a lone "-" counts as a script name.
bool parse(int argc, char** argv, Options& options, std::string& error) {
    int i = 1;
    for (; i < argc; ++i) {
        std::string arg = argv[i];
        // Consumes the next argument by advancing i, so the loop never reads a value as an option.
        auto value = [&](const char* option) -> const char* {
            if (i + 1 >= argc) {
                error = std::string(option) + " needs a value";
                return nullptr;
            }
            return argv[++i];
        };
        if (arg == "--library") {
            const char* v = value("--library");
            if (!v) return false;
            options.library = v;
        } else if (arg == "--mod") {
            const char* v = value("--mod");
            if (!v) return false;
            try {
                // Any exception from widen becomes a usage error instead of ending the program.
                options.mod_name = host_model::widen(v);
            } catch (const std::exception&) {
                error = "--mod takes a name in UTF-8";
                return false;
            }
        } else if (arg == "--fourth-state") {
            options.fourth_state = true;
        } else if (arg == "--update-thread") {
            options.update_thread = true;
        } else if (arg == "--env") {
            const char* v = value("--env");
            if (!v) return false;
            std::string assignment = v;
            auto equals = assignment.find('=');
            // "=NAME" with an empty name is refused; "NAME=" with an empty value is allowed.
            if (equals == std::string::npos || equals == 0) {
                error = "--env takes NAME=VALUE";
                return false;
            }
            options.environment.emplace_back(assignment.substr(0, equals), assignment.substr(equals + 1));
        } else if (arg == "--game-variant") {
            const char* v = value("--game-variant");
            if (!v) return false;
            const std::string variant = v;
            const auto equals = variant.find('=');
            const std::string kind = variant.substr(0, equals);
            // Without an "=", the whole argument is the kind and the shape is empty.
            const std::string shape = equals == std::string::npos ? std::string() : variant.substr(equals + 1);
            if (kind == "register") options.register_shape = lumora::sim::register_shape_named(shape);
            else if (kind == "unregister") options.unregister_shape = lumora::sim::unregister_shape_named(shape);
            // A register variant needs a shape that was found and is not shadowed. An unregister
            // variant only needs a shape that was found. Any other kind is unknown.
            const bool known = kind == "register" ? options.register_shape && *options.register_shape != lumora::sim::RegisterShape::shadowed
                             : kind == "unregister" ? options.unregister_shape.has_value()
                                                    : false;
            if (!known) {
                error = "--game-variant takes register=SHAPE or unregister=SHAPE with a known shape, not " + variant;
                return false;
            }
        } else if (arg == "--") {
            // Steps past "--" itself, so the next argument is the script even if it starts with
            // "-".
            ++i;
            break;
        } else if (arg.size() > 1 && arg[0] == '-') {
            error = "unknown option " + arg;
            return false;
        } else {
            break;
        }
    }
    // The arguments ran out before any script was named.
    if (i >= argc) {
        error = "no script given";
        return false;
    }
    options.script = argv[i++];
    for (; i < argc; ++i) options.script_arguments.emplace_back(argv[i]);
    return true;
}


// Message handler for lua_pcall: it replaces the error with its text plus a stack traceback from
// level 1. A non-string error gets a placeholder text instead.
int traceback(lua_State* L) {
    const char* message = lua_tostring(L, 1);
    luaL_traceback(L, L, message ? message : "(error object is not a string)", 1);
    return 1;
}

// Runs the script in `L` with the arguments as `...`; false with the error on standard error.
bool run_script(lua_State* L, const Options& options) {
    // The handler sits below the chunk, so its index stays valid for lua_pcall; handler - 1 is the
    // original top, restored on every exit.
    lua_pushcfunction(L, traceback);
    const int handler = lua_gettop(L);
    if (luaL_loadfile(L, options.script.c_str()) != LUA_OK) {
        std::fprintf(stderr, "%s\n", lua_tostring(L, -1));
        lua_settop(L, handler - 1);
        return false;
    }
    // Each argument is pushed as a string and reaches the chunk as `...`.
    for (const std::string& argument : options.script_arguments) lua_pushlstring(L, argument.data(), argument.size());
    const bool ok = lua_pcall(L, static_cast<int>(options.script_arguments.size()), 0, handler) == LUA_OK;
    // The error object on top already carries the handler's traceback.
    if (!ok) std::fprintf(stderr, "%s\n", lua_tostring(L, -1));
    lua_settop(L, handler - 1);
    return ok;
}

}  // namespace

// Parses the options, sets the environment, builds the game and its variants, sends model output
// to stdout, loads the library, starts the mod and runs Lua through the hooks. Exits with 2 on bad
// usage, 1 on a load or script failure and 0 on success.
int main(int argc, char** argv) {
    Options options;
    std::string error;
    if (!parse(argc, argv, options, error)) {
        std::fprintf(stderr, "lumora-host: %s\n%s", error.c_str(), kUsage);
        return 2;
    }
    for (const auto& [name, value] : options.environment) lumora::sim::set_environment(name, value);
    // Without --library, the mod library is taken from beside the executable.
    if (options.library.empty()) options.library = (runner::executable_directory() / runner::kModLibraryName).string();

    // The world is reset before build_game and again at the end, after the Lua states are gone.
    host_model::reset_world();
    const lumora::sim::Game game = lumora::sim::build_game();
    // The variant shapes are set on the built game before the mod starts.
    if (options.register_shape) lumora::sim::set_base_register_shape(game, *options.register_shape);
    if (options.unregister_shape) lumora::sim::set_base_unregister_shape(game, *options.unregister_shape);
    // Each model output line is converted to UTF-8, written and flushed at once.
    host_model::set_output_listener([](std::u16string_view line) {
        std::string utf8 = host_model::narrow(line);
        std::fwrite(utf8.data(), 1, utf8.size(), stdout);
        std::fflush(stdout);
    });

    runner::Library library;
    if (!library.open(options.library, error)) {
        std::fprintf(stderr, "lumora-host: cannot load %s: %s\n", options.library.c_str(), error.c_str());
        return 1;
    }
    // Both exports are looked up by name and cast to the hook signatures; a missing one comes back
    // null.
    auto start_mod = reinterpret_cast<runner::TestHooks::StartMod>(library.symbol("start_mod"));
    auto uninstall_mod = reinterpret_cast<runner::TestHooks::UninstallMod>(library.symbol("uninstall_mod"));
    if (!start_mod || !uninstall_mod) {
        std::fprintf(stderr, "lumora-host: %s does not export start_mod and uninstall_mod\n", options.library.c_str());
        return 1;
    }
    host::CppUserModBase* mod = start_mod();
    if (!mod) {
        std::fprintf(stderr, "lumora-host: start_mod returned no mod\n");
        return 1;
    }

    bool ok;
    // Outlives the states: their Sim functions point to it.
    runner::TestHooks hooks(mod, start_mod, uninstall_mod, options.mod_name);
    {
        // The states live only in this block, so they are destroyed before the final reset_world
        // and while the hooks still exist.
        host_model::LuaModStates states(options.fourth_state);
        // Every state gets the simulated Lua API before the hooks are installed.
        for (int i = 0; i < states.count(); ++i) lumora::sim::install_lua_api(states.state(i).get_lua_state());
        hooks.install(states);
        // The host's part: Lua start, the script, Lua stop and uninstall_mod.
        const auto part = [&] {
            hooks.start_lua(options.mod_name);
            // Only state 0 runs the script.
            const bool ran = run_script(states.state(0).get_lua_state(), options);
            hooks.finish();
            return ran;
        };
        // With --update-thread, the same sequence runs through run_on_update_thread, and its
        // result becomes the exit status.
        ok = options.update_thread ? runner::run_on_update_thread(hooks, part) : part();
    }
    host_model::reset_world();
    return ok ? 0 : 1;
}
